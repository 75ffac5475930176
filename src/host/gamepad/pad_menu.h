// The pad's navigation outside gameplay: the game's menu windows (read from guest memory and
// driven only through injected keys, characters and mouse input), the host's panels, and the
// gameplay shortcuts (Menu, View, the d-pad, the L3 + R3 chord). Runs once per host UI frame.
#pragma once

#include <stdint.h>

#include "lx_gamepad.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PAD_UP = 0,
  PAD_DOWN = 1,
  PAD_LEFT = 2,
  PAD_RIGHT = 3,  // directions, -1 none
  PAD_TARGETS_MAX = 96,
  PAD_LISTS_MAX = 4,
  PAD_QUEUE_MAX = 6,
  PAD_CHILDREN_MAX = 160,
  PAD_REPEAT_FIRST_MS = 380,
  PAD_REPEAT_NEXT_MS = 110,
  PAD_CHORD_MS = 50,
  PAD_TAP_MS = 80,
  PAD_CHORD_MASK = LX_PAD_LSTICK | LX_PAD_RSTICK,
};

// Mouse messages of post_mouse.
enum { PAD_MOUSE_DOWN = 0, PAD_MOUSE_UP = 1, PAD_MOUSE_DOUBLE = 2, PAD_MOUSE_MOVE = 3 };
// Overlay requests of overlay_request: 0 close the open panel, 1 controls card, 2 objectives,
// 4 the hint.
enum { PAD_OVERLAY_CLOSE = 0, PAD_OVERLAY_CONTROLS = 1, PAD_OVERLAY_OBJECTIVES = 2, PAD_OVERLAY_HINT = 4 };

// Which game window is in front (the guest UI probe): screen 1 a game window on top, 2 the
// play window under others, 3 the play window on top; class kind 5 video and 6 loader count
// as no probe.
typedef struct lx_pad_probe_t {
  uint32_t screen;
  uint32_t class_kind;
  uint32_t window;  // guest address of the front window
} lx_pad_probe_t;

// What the menu step acts through. Every slot may be left null: a named default takes its
// place, the host's own piece where one exists (the guest UI probe, the overlay's requests,
// host_post_key and the minimap toggle of the overlay's calls, the debug menu's visibility,
// the controls card), else nothing done or 0. Set by the host UI at start-up.
typedef struct lx_pad_host_t {
  int32_t (*probe)(lx_pad_probe_t *out);  // 1 when filled
  void (*post_key)(uint32_t vk);          // press and release
  void (*post_key_up)(uint32_t vk);
  void (*post_char)(uint32_t ch);
  void (*post_mouse)(int32_t message, int32_t x, int32_t y);
  void (*cursor_set)(int32_t x, int32_t y);        // game window coordinates
  int32_t (*game_cursor)(int32_t *x, int32_t *y);  // 1 when known
  void (*overlay_request)(int32_t kind, const char *label);
  int32_t (*debug_menu_visible)(void);
  int32_t (*debug_menu_open_menu)(void);  // 2 the objectives panel
  void (*debug_menu_pad)(uint32_t held, uint32_t pressed);
  void (*debug_menu_show_objective)(void);
  int32_t (*card_shown)(void);                   // the controls card is up
  int32_t (*hint)(void);                         // asks for the hint card; 1 when handled
  void (*chord_action)(const char *label);       // the L3 + R3 chord (the minimap)
  void (*local_time)(char *out, uint32_t size);  // "%Y-%m-%d %H:%M"
} lx_pad_host_t;

// Installs the host table (null restores the defaults).
void lx_gamepad_set_host(const lx_pad_host_t *host);

typedef struct pad_edges_t {
  uint32_t held, suppressed;
} pad_edges_t;

typedef struct pad_chord_t {
  uint32_t previous, pending, passed, fired, tapped;
  uint32_t pending_since, tapped_since;
} pad_chord_t;

typedef struct pad_ui_t {
  pad_edges_t edges;
  uint32_t mode;    // 0 none, 1 gameplay, 2 menus, 3 video
  uint32_t screen;  // front window at the last mode decision
  uint32_t hint_checked;
} pad_ui_t;

typedef struct pad_ui_input_t {
  lx_gamepad_state_t state;
  const dvh_gamepad_settings_t *settings;
  uint32_t buttons;
  uint32_t now;
  float dt;
  uint32_t pad_in_use;
  uint32_t chord_fired;
  float stick_dz;
  void (*chord_action)(const char *label);
} pad_ui_input_t;

typedef struct pad_repeat_t {
  int32_t direction;
  uint32_t next;
} pad_repeat_t;

typedef struct pad_rect_t {
  int32_t x0, y0, x1, y1;
} pad_rect_t;

// Once per host UI frame (clock values), and at given times.
void lx_gamepad_ui_loop(void);
void lx_gamepad_ui_loop_at(uint32_t now_ms, uint64_t counter, uint64_t frequency);
// A host overlay opened or closed: the press that did it does not act again.
void lx_gamepad_overlay_changed(void);
void gamepad_ui_overlay_changed(pad_ui_t *ui, uint32_t buttons);
void gamepad_ui_step(pad_ui_t *ui, const pad_ui_input_t *input);
void gamepad_ui_video(pad_ui_t *ui, uint32_t buttons);
void gamepad_menu_frame(const lx_gamepad_state_t *state, uint32_t held, uint32_t pressed, uint32_t released,
                        uint32_t pad_in_use, uint32_t now, float dt, float stick_dz);
void gamepad_menu_reset(void);
// The menus, the screen last seen and the chord as at the process's start: each layer started
// begins there, not in the mode a previous boot of the process ended in.
void gamepad_ui_reset(void);
void gamepad_menu_forget_focus(void);
uint32_t gamepad_menu_pointer_free(void);
// 1 when the HD menus should draw their focus highlight.
uint32_t gamepad_menu_focus(void);

void pad_edges_reset(pad_edges_t *edges, uint32_t buttons);
uint32_t pad_edges_update(pad_edges_t *edges, uint32_t buttons, uint32_t *pressed_out);
void pad_edges_resume(pad_edges_t *edges, uint32_t buttons);
// The L3 + R3 chord filter; 1 when the chord fired this call.
int32_t pad_chord_update(pad_chord_t *chord, uint32_t mask, uint32_t buttons, uint32_t now,
                         uint32_t *buttons_out);
int32_t pad_nav_direction(uint32_t held, int32_t previous, float x, float y);
void pad_repeat_reset(pad_repeat_t *repeat);
int32_t pad_repeat_update(pad_repeat_t *repeat, int32_t direction, uint32_t now);
int32_t pad_nav_pick(const pad_rect_t *rects, int32_t count, const pad_rect_t *focused, int32_t direction);

// The UI state (tests).
pad_ui_t *lx_gamepad_ui_state(void);

#ifdef __cplusplus
}
#endif
