// Stand-ins for the subsystems the host feature start-up calls that are not built yet:
// the game fixes and enhancements, the Direct3D hooks, the HD menus, the in-game tools and their panel
// painter, and the level scripts. Each does nothing and claims nothing: no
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

// A custom level's hint texts for the game text (level_actions_hint): none.
int standin_level_actions_hint(uint32_t id, char *out, size_t size);

// Game fixes and enhancements (guest_features_configure, _install, _step, _stop,
// widescreen_install_camera, terrain_quality_install, skip_intro_install, level_actions_input,
// overlay_text_state).
void standin_guest_features_configure(const dvh_config_t *settings);
void standin_guest_features_install(void);
void standin_guest_features_step(void);
void standin_guest_features_stop(void);
void standin_widescreen_install_camera(int aspect_ratio);
void standin_terrain_quality_install(void);
void standin_skip_intro_install(void);
void standin_level_actions_input(uint32_t controls);
void standin_overlay_text_state(int *shown, int *second);

// Direct3D hooks (lx_d3d_guest_install, lx_d3d_guest_remove).
void standin_d3d_guest_install(const dvh_config_t *settings);
void standin_d3d_guest_remove(void);

// HD menus (lx_frontend_install, lx_frontend_reset, lx_frontend_ui_frame).

// In-game tools (cheats_start, cheats_take_input, minimap_configure, cp_configure,
// debug_menu_set_hooks, debug_menu_ui_loop, debug_menu_visible, debug_menu_pointer,
// debug_menu_overlay_wanted) and their painter (dmp_hits, dmp_release, dmp_draw_software).
void standin_cheats_start(const int32_t *cheat_values);
int standin_cheats_take_input(uint32_t controls);
void standin_minimap_configure(int on);
void standin_cp_configure(int compass, int waypoints);
void standin_debug_menu_set_hooks(void (*pointer_update)(void), const void *(*hits)(void));
void standin_debug_menu_ui_loop(void);
int standin_debug_menu_visible(void);
int standin_debug_menu_pointer(int press, int32_t x, int32_t y);
int standin_debug_menu_overlay_wanted(int frame);
const void *standin_dmp_hits(void);
void standin_dmp_release(void);

#ifdef __cplusplus
}
#endif
