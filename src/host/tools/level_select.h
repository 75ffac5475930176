// Level Select and Teleport over the running game: the list of scenes the menu offers, loading a
// scene at the main menu or in play, and moving the object the camera follows to typed
// coordinates. Every guest read and call is checked; a refused scene name never reaches the game.
#pragma once

#include <stdint.h>

#include "menu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_guest_ui_t lx_guest_ui_t;

// 1 with the object's placement (position f32[3], rotation f32[4]) from its method-table entry 6,
// given the scratch memory; 0 when the call fails or the 28 bytes it points to are unreadable.
int32_t debug_menu_placement(uint32_t object, uint32_t scratch, float out[7]);
// Gathers the level list again (the custom level's scenes, then the ".scn" files of the game's
// data folder), replaces the menu's list with it and keeps level_cursor below the new count.
void read_levels(dm_state_t *state);
// 1 when the game accepted the load of an accepted scene name: the world's deferred load in a
// level (scene 2), the main screen's direct load at the main menu (scene 1, probe kind 4).
// The name is copied into the scratch memory (at least 256 bytes).
int32_t load_level(const char *name, int32_t scene, const lx_guest_ui_t *probe, uint32_t scratch);
// The Level Select request: the scene must be one of the list and load_level must succeed; null
// then, with the load on the log, else the English feedback "Level Select failed".
const char *level_select_run(const dm_levels_t *levels, const char *scene_name, int32_t scene,
                             const lx_guest_ui_t *probe, uint32_t scratch);
// The Teleport request: moves mover to target with its rotation kept, through the game's
// pre-teleport call, its move method and the post-teleport call, each required to succeed. Null
// on success (the move logged), else the English feedback "Teleport failed". The scratch memory
// holds the new placement (at least 64 bytes).
const char *teleport_run(uint32_t mover, const float target[3], uint32_t scratch);

#ifdef __cplusplus
}
#endif
