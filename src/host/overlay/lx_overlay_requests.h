// Overlay requests and key arbitration: one pending request for what covers gameplay (the
// controls card, the debug menu's Objectives and Cheats panels, the game's own F1 window),
// settled once per host UI step, and the keys that opened or closed a host overlay held back
// from the game until released.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Overlay kinds.
enum { OV_NONE = 0, OV_CONTROLS = 1, OV_OBJECTIVES = 2, OV_CHEATS = 3, OV_HINT = 4 };

// What the requests call in the host features. A null slot answers 0 or does nothing.
typedef struct lx_overlay_calls_t {
  int32_t (*card_shown)(void);    // tutorial_prompts_card_shown
  void (*card_show)(void);        // tutorial_prompts_show_card
  void (*card_hide)(void);        // tutorial_prompts_hide_card
  void (*post_key)(uint32_t vk);  // host_post_key: a synthetic press and release
  void (*overlay_changed)(void);  // host_overlay_changed
  int32_t (*menu_open)(void);     // debug_menu_open_menu: 0 none, 1 Cheats, 2 Objectives
  void (*menu_close)(void);       // debug_menu_close
  void (*menu_f3)(void);          // debug_menu_f3: Objectives
  void (*menu_f10)(void);         // debug_menu_f10: Cheats
  int32_t (*menu_visible)(void);  // debug_menu_visible
  int32_t (*menu_blocks_gameplay)(void);
  int32_t (*script_key)(int32_t vk, int32_t down, int32_t repeat);  // script_engine_key
  int32_t (*features_running)(void);           // lx_features_running: the host keys' running column
  void (*toggle_minimap)(const char *source);  // lx_features_toggle_minimap
  // The in-game panels composed by the host overlay: lx_panel_wanted and lx_panel_draw (XRGB
  // pixels, pitch in pixels, the frame-rate text or null).
  int32_t (*panel_wanted)(int32_t frame_counter_on);
  int32_t (*panel_draw)(void *pixels, int32_t width, int32_t height, int32_t pitch, const char *fps_text);
  // The event translation's host filters while the features run: 1 when the debug menu took
  // the character or the pointer event (debug_menu_char, lx_features_pointer_move and _button).
  int32_t (*menu_char)(int32_t code);
  int32_t (*pointer_move)(int32_t x, int32_t y);
  int32_t (*pointer_button)(int32_t button, int32_t down, int32_t x, int32_t y);
  void (*physics_watch_request)(void);  // physics_watch_request: the F9 host key
  // The in-game tools' key handling (debug_menu_key_event): 1 when the game must not see the key.
  int32_t (*menu_key)(uint32_t vk, int32_t down, int32_t repeat, int32_t shift, int32_t control);
  void (*show_objective)(void);          // debug_menu_show_objective: the F4 host key
  int32_t (*start_holds_present)(void);  // debug_menu_start_holds_present: 1 holds frames back
} lx_overlay_calls_t;
// The table in use (never null; its slots may be).
const lx_overlay_calls_t *lx_overlay_calls(void);

// Keeps a copy of the table; null clears it.
void lx_overlay_set_calls(const lx_overlay_calls_t *calls);
// Clears the requests' state.
void overlay_requests_reset(void);
// Asks for an overlay (0 closes the one in front); source names who asked.
void overlay_request(int32_t kind, const char *source);
// Settles the pending request; once per host UI step.
void overlay_ui_loop(void);
// 1 when the key event is the host's and must be kept from the game. menu_first: the host keys
// leave the key to the in-game tools' menu, which sees it (presses, repeats and releases) after
// the host overlay's own keys.
int32_t overlay_key_event(int32_t vk, int32_t down, int32_t repeat, int32_t shift, int32_t control,
                          int32_t menu_first);
// 1 while the card is shown, a hint is pending or the debug menu takes the game's input.
int32_t overlay_blocks_gameplay(void);
int32_t overlay_active(void);

// "none", "controls", "objectives", "cheats", "hint"; "?" otherwise.
const char *ov_name(int32_t kind);
typedef struct ov_plan_t {
  int32_t close, open;
} ov_plan_t;
ov_plan_t ov_plan(int32_t active, int32_t request, int32_t blocked);
// 256 held-back keys, one bit each.
typedef struct ov_keys_t {
  uint32_t bits[8];
} ov_keys_t;
void ov_keys_take(ov_keys_t *keys, int32_t vk);
// The key's bit; a release with the bit set also clears it.
int32_t ov_keys_filter(ov_keys_t *keys, int32_t vk, int32_t down);
typedef struct ov_commands_t {
  uint32_t blocked, saved;
} ov_commands_t;
int32_t ov_commands_block(ov_commands_t *record, int32_t block, uint32_t bits);
int32_t ov_commands_resume(ov_commands_t *record, uint32_t bits);
uint32_t ov_commands_pass(ov_commands_t *record, uint32_t bits);

#ifdef __cplusplus
}
#endif
