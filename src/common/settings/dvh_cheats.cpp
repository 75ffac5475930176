#include "dvh_cheats.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "dvh_settings.h"

namespace {

const dvh_cheat_choice_t k_speed_choices[] = {
    {"0.5", "0.5x", 0.5f}, {"1", "1.0x", 1.0f}, {"1.5", "1.5x", 1.5f}, {"2", "2.0x", 2.0f},
    {"3", "3.0x", 3.0f},   {"5", "5.0x", 5.0f}, {"7.5", "7.5x", 7.5f}, {"10", "10.0x", 10.0f},
};

const dvh_cheat_choice_t k_jump_choices[] = {
    {"0.5", "0.5x", 0.5f}, {"1", "1.0x", 1.0f}, {"1.5", "1.5x", 1.5f},
    {"2", "2.0x", 2.0f},   {"3", "3.0x", 3.0f}, {"5", "5.0x", 5.0f},
};

}  // namespace

extern "C" {

const dvh_cheat_info_t dvh_cheats[DVH_CHEAT_COUNT] = {
    {0, DVH_CHEAT_CHOICE, "cheat_movement_speed", "Movement Speed",
     "Multiplies how fast Edda walks and runs. 1.0x is the original speed.", 1, k_speed_choices, 8},
    {1, DVH_CHEAT_CHOICE, "cheat_jump_height", "Jump Height",
     "Multiplies how high Edda's jumps go. Gravity and falls are unchanged. 1.0x is the original "
     "height.",
     1, k_jump_choices, 6},
    {2, DVH_CHEAT_SWITCH, "cheat_invulnerability", "Invulnerability",
     "Edda takes no damage from hits, bites, shots or falls. Level-scripted deaths still happen.", 0, nullptr,
     0},
    {3, DVH_CHEAT_SWITCH, "cheat_infinite_ammo", "Infinite Ammo", "Guns do not use up ammunition.", 0,
     nullptr, 0},
    {4, DVH_CHEAT_SWITCH, "cheat_freeze_dinosaurs", "Freeze Dinosaurs", "Dinosaurs sleep and stop updating.",
     0, nullptr, 0},
    {5, DVH_CHEAT_ACTION, nullptr, "Heal", "Edda's health back to her maximum, once.", 0, nullptr, 0},
    {6, DVH_CHEAT_SWITCH, "cheat_super_health", "Super Health",
     "Four times Edda's normal maximum health, and full. Saves keep the normal maximum.", 0, nullptr, 0},
    {7, DVH_CHEAT_SWITCH, nullptr, "Noclip", "Walk through walls and geometry. Edda stays where Noclip ends.",
     0, nullptr, 0},
    {8, DVH_CHEAT_SWITCH, nullptr, "Stealth Mode", "Creatures keep acting but no longer notice Edda.", 0,
     nullptr, 0},
    {9, DVH_CHEAT_ACTION, nullptr, "Teleport", "Moves Edda to the coordinates entered.", 0, nullptr, 0},
    {10, DVH_CHEAT_ACTION, nullptr, "Level Select", "Loads another level.", 0, nullptr, 0},
    {11, DVH_CHEAT_SWITCH, nullptr, "Fly / Free Camera",
     "A camera that moves on its own while Edda stays where she is.", 0, nullptr, 0},
};

const char *dvh_cheat_kind_name(int kind) {
  switch (kind) {
    case DVH_CHEAT_SWITCH:
      return "switch";
    case DVH_CHEAT_CHOICE:
      return "choice";
    case DVH_CHEAT_ACTION:
      return "action";
    default:
      return "?";
  }
}

int dvh_cheat_is_saved(const dvh_cheat_info_t *info) {
  return info && info->key && info->kind != DVH_CHEAT_ACTION ? 1 : 0;
}

int dvh_cheat_parse(const dvh_cheat_info_t *info, const char *text, int32_t *out) {
  if (!info || !text || !out) return 0;
  if (info->kind == DVH_CHEAT_SWITCH) {
    int value = 0;
    if (!dvh_parse_bool(text, &value)) return 0;
    *out = value;
    return 1;
  }
  if (info->kind != DVH_CHEAT_CHOICE || !info->choices || *text == '\0') return 0;
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) return 0;
  for (int i = 0; i < info->choice_count; ++i) {
    if (std::fabs(value - static_cast<double>(info->choices[i].multiplier)) < 1e-6) {
      *out = i;
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
