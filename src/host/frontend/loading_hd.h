// The HD loading screen and the level-load hook: the replacements of the game's level load, of
// its loading window's draw and of its screen message, the per-UI-frame step and the two
// questions of the presenting side. Everything runs on the game's main thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ld_loading.h"
#include "lx_contract.h"
#include "shutdown_rules.h"
#include "sp_preview.h"

struct loading_hd_state {
  lx_native_fn game_level_load;
  lx_native_fn game_loader_draw;
  lx_native_fn game_screen_message;
  load_hold_t hold;
  uint32_t level_loading, in_game_loader_draw, in_game_message;
  ld_scene previous;
  uint32_t previous_valid;
  uint32_t *layer;
  int32_t layer_width, layer_height;
  sp_image art;
  char art_slot[32];
  char art_path[1024];
  uint32_t art_looked_up;
  char level_name[64];
  char slot_name[32];
  char last_reason[96];
  uint32_t hd_updates, held_presents, hd_shown, painted_logged, loads_logged, held_logged;
  uint32_t warned;  // 1 a control left out, 2 a bar past the fourth, 4 a line past the second
};

extern loading_hd_state loading_hd;

// Replaces the game's screen message, level load and loading-window draw (features start).
void loading_hd_install(void);
// The host UI step: releases the hold and, outside a load, the loading screen's buffers.
void loading_hd_ui_frame(void);
// 1 during the game's own level load.
int32_t loading_hd_level_loading(void);
// 1 when a blank present around a level load is to be held back.
int32_t loading_hd_present_held(void);
// Frees everything and forgets the game's functions (features stop).
void loading_hd_reset(void);

// The three replacements (guest calling convention), for the install and for tests.
void loading_hd_level_load(void);
void loading_hd_loader_draw(void);
void loading_hd_screen_message(void);

// 1 and the size at which the HD loading screen is painted, else 0.
int loading_hd_screen(int32_t *width, int32_t *height);
// Reads the loading window into the scene; the slot name is filled when one is found.
int loading_hd_read(uint32_t window, int32_t width, int32_t height, ld_scene *scene, char *slot,
                    size_t slot_size);
// The row of the game's picture table for a level name (-1 for no rows).
int ld_select(const char *name, const char *const *names, int32_t count);
// 1 when the path's base name is a slot name (letters, digits, underscores; shorter than size).
int ld_slot_name(const char *path, char *out, int32_t size);
// The game's display size from its display object; 0 when unreadable.
int loading_hd_display_size(int32_t *width, int32_t *height);
// Where the HD art folder lies instead of beside the program (tests; null: beside it).
void loading_hd_set_art_root(const char *folder);

// The load gate, the level session's source and the level scripts as the level load reaches
// them. The defaults, the load gate and the level-script session, are in loading_hd_links.cpp; tests put
// their own in.
struct loading_hd_links {
  int (*gate_load)(const char *host_path, const char *guest_name, char *reason, size_t size);
  const char *(*gate_message)(int code);
  int (*session_source)(const char *level_name);
  void (*scripts_begin)(int reason, const char *level_name, const char *save_path);
  void (*scripts_ready)(int ok);
};

extern loading_hd_links loading_links;
