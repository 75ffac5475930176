// Stand-ins for the subsystems the host feature start-up calls that are not built yet:
// the game fixes not built yet, the in-game tools and their panel painter, and
// the level scripts. Each does nothing and claims nothing: no
// game function is replaced, no text translated, nothing drawn, no input taken. Later work replaces each call
// site with the real function named beside it and deletes the stand-in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_game_version.h"
#include "dvh_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

// One log line naming what the start-up could not install.
void standin_report(void);

// The cheats of the in-game tools as the game fixes consult them (cheats_before_pelvis,
// cheats_noclip, cheats_speed_factor, cheats_stealth_begin, cheats_stealth_end): every cheat off.
void standin_cheats_before_pelvis(void);
int32_t standin_cheats_noclip(void);
float standin_cheats_speed_factor(void);
// The bytes Stealth Mode changes for one perception call and puts back at its end.
typedef struct cheats_stealth_record_t {
  uint8_t bytes[56];
} cheats_stealth_record_t;
void standin_cheats_stealth_begin(cheats_stealth_record_t *record);
void standin_cheats_stealth_end(const cheats_stealth_record_t *record);

// HD menus (lx_frontend_install, lx_frontend_reset, lx_frontend_ui_frame).

// In-game tools (cheats_start, cheats_take_input, debug_menu_set_hooks, debug_menu_ui_loop,
// debug_menu_visible, debug_menu_pointer, debug_menu_overlay_wanted).
void standin_cheats_start(const int32_t *cheat_values);
int standin_cheats_take_input(uint32_t controls);
void standin_debug_menu_set_hooks(void (*pointer_update)(void), const void *(*hits)(void));
void standin_debug_menu_ui_loop(void);
int standin_debug_menu_visible(void);
int standin_debug_menu_pointer(int press, int32_t x, int32_t y);
int standin_debug_menu_overlay_wanted(int frame);

#ifdef __cplusplus
}
#endif
