// FIXME: every function here stands in for a subsystem that is not built yet. Replace each call
// with the function named in features_not_built.h as its subsystem lands.
#include "features_not_built.h"

#include "lx_log.h"

extern "C" {

void standin_report(void) {
  lx_log("host",
         "not built yet: the game fixes and enhancements, the Direct3D hooks and the in-game tools; "
         "the game runs without them");
}

int standin_level_actions_hint(uint32_t, char *, size_t) {
  return 0;
}

void standin_guest_features_configure(const dvh_config_t *) {}
void standin_guest_features_install(void) {}
void standin_guest_features_step(void) {}
void standin_guest_features_stop(void) {}
void standin_widescreen_install_camera(int) {}
void standin_terrain_quality_install(void) {}
void standin_skip_intro_install(void) {}
void standin_level_actions_input(uint32_t) {}
void standin_overlay_text_state(int *shown, int *second) {
  if (shown) *shown = 0;
  if (second) *second = 0;
}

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

}  // extern "C"
