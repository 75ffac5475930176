// Host feature start-up and the host UI step: everything the host adds to the running game is
// installed in one place, in a fixed order, after the edition's profile is active and its
// override registry enabled, and taken down again at the end. The UI step runs once per game
// frame inside the game's own frame loop. Also the bridge through which host features read host
// input and inject input into the game, the replacement of the game's control-input read, and
// the entry points of the in-game panel layer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_settings.h"
#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the features ask of the window system (user32 emulation, mouse, gamepad, host overlay,
// controls card, host text). The window system fills it at start; a null slot answers "nothing
// there": 0, no window, no cursor, nothing done.
typedef struct lx_features_window_t {
  int32_t (*key_held)(uint32_t virtual_key);  // lx_user32_key_held
  // lx_user32_inject_event of an lx_window_event_t of that kind (2 key, 3 character), code and
  // down flag, marked synthetic.
  void (*inject_event)(int32_t kind, uint32_t code, int32_t down);
  int32_t (*post)(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);  // lx_user32_post
  uint32_t (*main_window)(void);                  // lx_user32_main_window
  int32_t (*cursor_get)(int32_t *x, int32_t *y);  // lx_user32_cursor_get
  void (*cursor_set)(int32_t x, int32_t y);       // lx_user32_cursor_set
  int32_t (*input_focused)(void);                 // the mouse layer's focus
  void (*mouse_update)(void);                     // lx_mouse_update
  uint32_t (*pad_buttons)(void);                  // lx_gamepad_state's buttons
  void (*pad_overlay_changed)(void);              // lx_gamepad_overlay_changed
  void (*pad_ui_loop)(void);                      // lx_gamepad_ui_loop
  // lx_gamepad_read_around: calls game_read (the game's own read of that object) once.
  void (*pad_read_around)(uint32_t object, void (*game_read)(uint32_t object));
  void (*overlay_ui_loop)(void);                                                  // overlay_ui_loop
  int32_t (*overlay_blocks_gameplay)(void);                                       // overlay_blocks_gameplay
  void (*overlay_toggle_minimap)(const char *source, const char *settings_file);  // overlay_toggle_minimap
  int32_t (*card_shown)(void);                                                    // lx_card_shown
  void (*card_show)(void);                                                        // lx_card_show
  void (*card_hide)(void);                                                        // lx_card_hide
  int32_t (*card_hint)(void);                                                     // lx_card_hint
  void (*card_reset)(void);                                                       // lx_card_reset
  void (*text_set_codepage)(int32_t codepage);                                    // lx_text_set_codepage
} lx_features_window_t;
// Keeps a copy of the table; null clears it.
void lx_features_set_window(const lx_features_window_t *window);
// The table over the window system of this program (user32, the mouse layer, the gamepad layer,
// the host text, the overlay and the minimap key). In dvh_features_window.
const lx_features_window_t *lx_features_window_system(void);

enum { LX_FEATURES_SLOT_CONTROL_READ = 137 };

// Installs the host features over the running edition; 0 (nothing installed) when the version
// has no profile, the profile cannot be activated or the override registry refuses.
int lx_features_start(const dvh_config_t *settings, const char *game_dir, const char *version,
                      const char *settings_file, const char *cache_dir);
// Takes the features down and puts every replaced game function back; nothing when not started.
void lx_features_stop(void);
int lx_features_running(void);
// Installs the control-input replacement again; the registry's answer.
int lx_features_install_cinput(void);
// The host UI step, once per game frame (the emulated GetCursorPos's UI-loop hook).
void lx_host_ui_loop(void);
// The replacement of the game's control-input read (thiscall, the object in ecx).
void cinput_read(void);

// The pointer of the window-event translation: 1 when the in-game debug menu takes it.
int lx_features_pointer_move(int32_t x, int32_t y);
int lx_features_pointer_button(int32_t button, int32_t down, int32_t x, int32_t y);
// The minimap key: toggles the minimap and saves the setting.
void lx_features_toggle_minimap(const char *source);

// Panel layer, composed by the host overlay.
int lx_panel_wanted(int frame);
// The panels' UI scale for a frame height: height / 480 x 1.2, kept between 1 and 4.
float lx_panel_scale(int32_t height);
int lx_panel_draw(void *pixels, int32_t width, int32_t height, int32_t pitch, const char *notice);
const void *lx_panel_hits(void);
void lx_panel_release(void);

// Input bridge for the gamepad menus, the in-game tools and the level scripts.
int host_key_held(uint32_t virtual_key);
uint32_t host_pad_buttons(void);
int host_input_focused(void);
int host_panel_visible(void);
// Tells the gamepad's menus that a host overlay opened or closed.
void host_overlay_changed(void);
// A synthetic key press and release, a release alone, a character.
void host_post_key(uint32_t virtual_key);
void host_post_key_up(uint32_t virtual_key);
void host_post_char(uint32_t character);
// 0 button down, 1 up, 2 double click, 3 move: posted to the main window at the game's cursor.
void host_post_mouse(int kind);
void host_pad_cursor_set(int32_t x, int32_t y);
int host_game_cursor(int32_t *x, int32_t *y);
int tutorial_prompts_card_shown(void);
void tutorial_prompts_show_card(void);
void tutorial_prompts_hide_card(void);
int tutorial_prompts_hint(void);
void tutorial_prompts_overlay_state(int *shown, int *second);
// 1 while detail logging is on (per-frame performance and watch lines); off by default.
int host_perf_logging(void);
void host_perf_logging_set(int on);

#ifdef __cplusplus
}
#endif
