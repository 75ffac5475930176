// FIXME: every function here stands in for a subsystem that is not built yet. Replace each call
// with the function named in features_not_built.h as its subsystem lands.
#include "features_not_built.h"

#include "lx_log.h"

extern "C" {

void standin_report(void) {
  lx_log("host", "not built yet: the in-game tools; the game runs without them");
}

void standin_cheats_before_pelvis(void) {}
int32_t standin_cheats_noclip(void) {
  return 0;
}
float standin_cheats_speed_factor(void) {
  return 1.0f;
}
void standin_cheats_stealth_begin(cheats_stealth_record_t *) {}
void standin_cheats_stealth_end(const cheats_stealth_record_t *) {}

void standin_cheats_start(const int32_t *) {}
int standin_cheats_take_input(uint32_t) {
  return 0;
}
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

}  // extern "C"
