/*
 * Maps each cheat value between its number and its texts, and keeps one run's values on top of the
 * saved ones. A value is a small integer: a position in the row's choice list, or 0 or 1 for a
 * switch. Parsing, validating, showing and stepping a value all go by the row's kind in the table.
 * A session has to be started before it is read or changed, since starting fills both of its
 * arrays. Setting and cycling then write only the array of changes, and the value in force is
 * looked up there first.
 */
#include "dvh_cheats.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dvh_settings.h"

namespace {

// A value of the row is a position in this list, so inserting or reordering entries shifts what
// the row's default of 1 selects, here "1.0x". The length is repeated as 8 in the table below.
// Each saved text must read as a number within 1e-6 of its multiplier, or dvh_cheat_parse cannot
// find it again.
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

// Each id must equal the row's position: the session functions use an id as index into this table,
// while dvh_cheat_format_saved uses info.id as index into the saved values. A row with a null key
// takes its default at every session start, whatever value is passed for it.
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
    // Parsed into a local first, so a refused word leaves the caller's value untouched.
    if (!dvh_parse_bool(text, &value)) return 0;
    *out = value;
    return 1;
  }
  if (info->kind != DVH_CHEAT_CHOICE || !info->choices || *text == '\0') return 0;
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // Refuses text without a number, text with anything after it such as "2x", and "inf", "nan" or a
  // number too large for a double.
  if (end == text || *end != '\0' || !std::isfinite(value)) return 0;
  // The number is compared, not its spelling: "1.50" matches 1.5 and gives index 2 in both lists,
  // while "4" matches no entry and is refused.
  for (int i = 0; i < info->choice_count; ++i) {
    if (std::fabs(value - static_cast<double>(info->choices[i].multiplier)) < 1e-6) {
      *out = i;
      return 1;
    }
  }
  return 0;
}

int dvh_cheat_valid_value(const dvh_cheat_info_t *info, int32_t v) {
  if (!info || v < 0) return 0;
  if (info->kind == DVH_CHEAT_CHOICE) return v < info->choice_count ? 1 : 0;
  if (info->kind == DVH_CHEAT_SWITCH) return v < 2 ? 1 : 0;
  return 0;
}

namespace {

// The value whose texts are shown for v: v itself when in range, else the default.
int32_t shown_value(const dvh_cheat_info_t *info, int32_t v) {
  if (info->kind == DVH_CHEAT_CHOICE) {
    // The default is checked as well, and position 0 is the last resort, so the result can index a
    // non-empty list. For Movement Speed, 8 is out of range and becomes 1, shown as "1.0x".
    if (v < 0 || v >= info->choice_count) v = info->default_value;
    return v >= 0 && v < info->choice_count ? v : 0;
  }
  if (info->kind == DVH_CHEAT_ACTION || v < 0 || v > 1) v = info->default_value;
  return v == 1 ? 1 : 0;
}

}  // namespace

const char *dvh_cheat_saved_text(const dvh_cheat_info_t *info, int32_t v) {
  if (!info) return "";
  // A choice row without a list falls through to the switch texts instead of indexing nothing.
  if (info->kind == DVH_CHEAT_CHOICE && info->choices && info->choice_count > 0)
    return info->choices[shown_value(info, v)].saved_text;
  return shown_value(info, v) ? "1" : "0";
}

const char *dvh_cheat_value_text(const dvh_cheat_info_t *info, int32_t v) {
  if (!info) return "";
  if (info->kind == DVH_CHEAT_CHOICE && info->choices && info->choice_count > 0)
    return info->choices[shown_value(info, v)].label;
  return shown_value(info, v) ? "On" : "Off";
}

int32_t dvh_cheat_next(const dvh_cheat_info_t *info, int32_t v) {
  if (!info || info->kind == DVH_CHEAT_ACTION) return v;
  const int32_t count = info->kind == DVH_CHEAT_CHOICE ? info->choice_count : 2;
  // Keeps the remainder below from dividing by zero.
  if (count <= 0) return v;
  if (v < 0 || v >= count) return info->default_value;
  // Movement Speed has 8 choices, so 7 ("10.0x") goes to (7 + 1) % 8 = 0 ("0.5x"); a switch goes
  // 0, 1, 0.
  return (v + 1) % count;
}

void dvh_cheat_session_start(dvh_cheat_session_t *session, const int32_t *values) {
  if (!session) return;
  for (int32_t i = 0; i < DVH_CHEAT_COUNT; ++i) {
    const dvh_cheat_info_t *info = &dvh_cheats[i];
    // A non-null array must hold an entry for every cheat. The numbers used without one repeat the
    // table's default_value column, so a changed default has to be changed in both places.
    if (values)
      session->saved[i] = dvh_cheat_is_saved(info) && dvh_cheat_valid_value(info, values[i])
                              ? values[i]
                              : info->default_value;
    else
      session->saved[i] = i < 2 ? 1 : 0;
    // No valid value is negative, which leaves -1 free to mean "no change".
    session->change[i] = -1;
  }
}

int32_t dvh_cheat_effective(const dvh_cheat_session_t *session, int32_t id) {
  if (!session || id < 0 || id >= DVH_CHEAT_COUNT) return 0;
  // Zero is a real change, such as a saved switch turned off for this run, hence the test for >=
  // 0.
  return session->change[id] >= 0 ? session->change[id] : session->saved[id];
}

int32_t dvh_cheat_set(dvh_cheat_session_t *session, int32_t id, int32_t v) {
  if (!session || id < 0 || id >= DVH_CHEAT_COUNT) return 0;
  const dvh_cheat_info_t *info = &dvh_cheats[id];
  if (info->kind == DVH_CHEAT_ACTION || !dvh_cheat_valid_value(info, v)) return dvh_cheat_effective(session, id);
  // Going back to the saved value drops the change: with 1 saved, setting 4 stores 4 and setting 1
  // again stores -1. In both cases v is then the value in force.
  session->change[id] = v == session->saved[id] ? -1 : v;
  return v;
}

int32_t dvh_cheat_cycle(dvh_cheat_session_t *session, int32_t id) {
  if (!session || id < 0 || id >= DVH_CHEAT_COUNT) return 0;
  const dvh_cheat_info_t *info = &dvh_cheats[id];
  // Steps from the value in force, so repeated calls walk through the whole list instead of
  // returning to the saved value's neighbour.
  const int32_t now = dvh_cheat_effective(session, id);
  if (info->kind == DVH_CHEAT_ACTION) return now;
  const int32_t next = dvh_cheat_next(info, now);
  if (!dvh_cheat_valid_value(info, next)) return now;  // the default is out of range too
  return dvh_cheat_set(session, id, next);
}

void dvh_cheat_clear_changes(dvh_cheat_session_t *session) {
  if (!session) return;
  // The saved values stay, so each cheat falls back to its saved value.
  for (int32_t &c : session->change) c = -1;
}

int dvh_cheat_format_saved(char *out, size_t size, const dvh_cheat_session_t *session) {
  if (!out || size == 0 || !session) return 0;
  out[0] = '\0';
  size_t used = 0;
  const char *separator = "";
  for (const dvh_cheat_info_t &info : dvh_cheats) {
    if (!dvh_cheat_is_saved(&info)) continue;
    const int n = std::snprintf(out + used, size - used, "%s%s %s", separator, info.label,
                                dvh_cheat_value_text(&info, session->saved[info.id]));
    // The count from snprintf leaves out the terminator, so a count equal to the space left
    // already means cut text. "Movement Speed 1.0x" has 19 characters and needs 20 bytes. On this
    // failure the buffer keeps the cut text, still terminated.
    if (n < 0 || size_t(n) >= size - used) return 0;
    used += size_t(n);
    // Empty until the first row is written, so the text never starts with a comma.
    separator = ", ";
  }
  return 1;
}

}  // extern "C"
