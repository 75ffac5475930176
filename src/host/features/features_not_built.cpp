// FIXME: every function here stands in for a subsystem that is not built yet. Replace each call
// with the function named in features_not_built.h as its subsystem lands.
#include "features_not_built.h"

#include <string>

#include "dvh_custom_level.h"
#include "dvh_play_session.h"
#include "lx_log.h"

namespace {

void session_line(const char *channel, const char *line) {
  lx_log(channel, "%s", line);
}

// One line per stand-in and run.
void not_built(int index, const char *what) {
  static bool said[10];
  if (said[index]) return;
  said[index] = true;
  lx_log("host", "not built yet: %s; the game runs without it", what);
}

}  // namespace

extern "C" {

void standin_level_session_start(const char *edition, const char *renderer, const char *language) {
  dvh_session_set_log(session_line);
  std::string capabilities;
  for (uint32_t bit = 0; bit <= 17; ++bit)
    if (dvh_custom_level_requires(bit))
      capabilities += (capabilities.empty() ? "" : ",") + std::string(dvh_custom_level_cap_name(bit));
  dvh_session_info_t info = {};
  info.type = dvh_custom_level_active() ? 2 : 1;
  info.game_build = edition && *edition ? edition : "en-116";
  info.renderer = renderer;
  info.language = language;
  info.package = dvh_custom_level_package();
  info.layout = dvh_custom_level_layout();
  info.start_level = dvh_custom_level_scene();
  info.capabilities = capabilities.c_str();
  info.compatibility = dvh_custom_level_compat_name();
  info.experimental = dvh_custom_level_experimental();
  dvh_session_begin(&info);
}

void standin_report(void) {
  lx_log("host", "not built yet: the Direct3D hooks and the in-game tools; the game runs without them");
}

int standin_level_actions_hint(uint32_t, char *, size_t) {
  return 0;
}

void standin_level_actions_input(uint32_t) {}

void standin_active_ai_configure(int32_t) {}
void standin_patch117_player_configure(int32_t) {}
void standin_patch117_physics_configure(int32_t) {}
void standin_script_engine_configure(const int32_t *) {}
void standin_level_actions_step(void) {}

void standin_physics_fixes_install(void) {
  not_built(0, "the physics fixes of the player's skeleton and the water");
}
void standin_ai_vocals_install(void) {
  not_built(1, "the AI vocal table bounds");
}
void standin_scene_scripts_install(void) {
  not_built(2, "the scene script state");
}
void standin_level_actions_install(void) {
  not_built(3, "the level actions");
}
void standin_script_engine_install(void) {
  not_built(4, "the script engine bindings");
}
void standin_level_guide_install(void) {
  not_built(5, "the level guide");
}
void standin_active_ai_install(void) {
  not_built(6, "Active AI");
}
void standin_patch117_player_install(void) {
  not_built(8, "the Official 1.1 player fixes");
}
void standin_patch117_physics_install(void) {
  not_built(9, "the Official 1.1 physics fixes");
}

void standin_cheats_before_pelvis(void) {}
int32_t standin_cheats_noclip(void) {
  return 0;
}
float standin_cheats_speed_factor(void) {
  return 1.0f;
}
void standin_cheats_stealth_begin(uint8_t *) {}
void standin_cheats_stealth_end(const uint8_t *) {}

uint64_t standin_perf_section_begin(void) {
  return 0;
}
void standin_perf_section_end(int32_t, uint64_t) {}

void standin_d3d_guest_install(const dvh_config_t *) {}
void standin_d3d_guest_remove(void) {}

void standin_cheats_start(const int32_t *) {}
int standin_cheats_take_input(uint32_t) {
  return 0;
}
void standin_minimap_configure(int) {}
void standin_cp_configure(int, int) {}
void standin_debug_menu_set_hooks(void (*)(void), const void *(*)(void)) {}
void standin_debug_menu_ui_loop(void) {}
int standin_debug_menu_visible(void) {
  return 0;
}
int standin_debug_menu_pointer(int, int32_t, int32_t) {
  return 0;
}
int standin_debug_menu_overlay_wanted(int) {
  return 0;
}
const void *standin_dmp_hits(void) {
  return nullptr;
}
void standin_dmp_release(void) {}

void standin_script_engine_input(uint32_t) {}

}  // extern "C"
