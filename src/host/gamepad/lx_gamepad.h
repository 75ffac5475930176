// The gamepad layer: up to eight pads opened through a backend table (SDL3's gamepad API),
// the pad in use, its state at each poll, the choice between pad and keyboard/mouse, rumble,
// the pad's gameplay input around the game's control-input read and the pad's navigation of
// menus and host panels. One static state record, game main thread only, no locks; off until
// lx_gamepad_init succeeds, and every operation answers "off" (0, no pad) while off.
#pragma once

#include <stdint.h>

#include "dvh_gamepad_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LX_PAD_SLOTS = 8,
  LX_PAD_LIST_MAX = 16,  // ids asked of the backend per scan
  LX_PAD_SCAN_MS = 200,  // at most one device scan per this many milliseconds
  LX_PAD_NAME_MAX = 64,
};

// Button bits: bit n for SDL gamepad button n (0 south .. 14 d-pad right); 15 and 16 are the
// triggers as buttons, added by the trigger rules, never by the device.
enum {
  LX_PAD_SOUTH = 1u << 0,
  LX_PAD_EAST = 1u << 1,
  LX_PAD_WEST = 1u << 2,
  LX_PAD_NORTH = 1u << 3,
  LX_PAD_BACK = 1u << 4,
  LX_PAD_GUIDE = 1u << 5,
  LX_PAD_START = 1u << 6,
  LX_PAD_LSTICK = 1u << 7,
  LX_PAD_RSTICK = 1u << 8,
  LX_PAD_LSHOULDER = 1u << 9,
  LX_PAD_RSHOULDER = 1u << 10,
  LX_PAD_DPUP = 1u << 11,
  LX_PAD_DPDOWN = 1u << 12,
  LX_PAD_DPLEFT = 1u << 13,
  LX_PAD_DPRIGHT = 1u << 14,
  LX_PAD_LTRIGGER = 1u << 15,
  LX_PAD_RTRIGGER = 1u << 16,
};

// The state of one pad at one poll. Sticks -1..1 (y down), triggers 0..1.
typedef struct lx_gamepad_state_t {
  uint32_t buttons;
  float left_x, left_y, right_x, right_y;
  float left_trigger, right_trigger;
} lx_gamepad_state_t;

// What the backend reports of an opened pad.
typedef struct lx_gamepad_info_t {
  char name[LX_PAD_NAME_MAX];
  int32_t type;     // SDL gamepad type 1..11, 0 unknown
  uint16_t vendor;  // USB ids
  uint16_t product;
  int32_t rumble;  // 1 when the device can rumble
} lx_gamepad_info_t;

// A pad backend. The layer calls every slot on the game's main thread: init once when the
// layer starts (1 ok), quit at its end, update before each poll, list at each device scan
// (ids in the backend's order, at most capacity), open/close a pad by id, read its state,
// describe it, and rumble it (1 ok).
typedef struct lx_gamepad_backend_t {
  int32_t (*init)(void);
  void (*quit)(void);
  void (*update)(void);
  int32_t (*list)(uint32_t *ids, int32_t capacity);
  void *(*open)(uint32_t id);
  void (*close)(void *device);
  void (*read)(void *device, lx_gamepad_state_t *out);
  void (*info)(void *device, lx_gamepad_info_t *out);
  int32_t (*rumble)(void *device, uint16_t low, uint16_t high, uint32_t duration_ms);
  // The backend's last error text, for the log ("" when it has none).
  const char *(*error)(void);
} lx_gamepad_backend_t;

// The SDL3 backend.
const lx_gamepad_backend_t *lx_gamepad_sdl_backend(void);

typedef struct lx_gamepad_stats_t {
  uint32_t connected;
  uint32_t disconnected;
  uint32_t device_changes;
  uint32_t gameplay_frames;  // game input reads that the pad changed
  uint32_t rumble_requests;
} lx_gamepad_stats_t;

// The prompt style the prompt cards and the HD menus use.
typedef struct lx_gamepad_prompts_t {
  int32_t pad_in_use;    // layer on, a pad active and the player on the pad
  int32_t glyph_family;  // dvh_pad_family_t
  const dvh_gamepad_settings_t *settings;
} lx_gamepad_prompts_t;

// Chooses the backend; null chooses the SDL one (also the choice before any call).
const lx_gamepad_backend_t *lx_gamepad_set_backend(const lx_gamepad_backend_t *table);
// The table last chosen (null for the SDL one), so that a caller can put it back.
const lx_gamepad_backend_t *lx_gamepad_backend_choice(void);
// Starts the layer with the session's gamepad settings: 1 on, 0 off (backend failed, logged).
// Once on, the layer is also the controls card's prompt style.
int32_t lx_gamepad_init(const dvh_gamepad_settings_t *settings);
// Closes every pad, quits the backend, the layer goes off.
void lx_gamepad_shutdown(void);
// 1 while the layer is on.
int32_t lx_gamepad_on(void);
// One poll at the millisecond clock: device scan (at most every 200 ms), then every pad read.
void lx_gamepad_poll(void);
// The same at a given time in milliseconds (the clock's value).
void lx_gamepad_poll_at(uint32_t now_ms);
// 1 when the layer is on and a pad is connected.
int32_t lx_gamepad_connected(void);
// The state of the pad in use (all zero without one); valid for the run.
const lx_gamepad_state_t *lx_gamepad_state(void);
// 0 keyboard and mouse, 1 pad.
int32_t lx_gamepad_device(void);
// Real key presses, mouse-button presses and mouse motion, from the event translation.
void lx_gamepad_note_keyboard(void);
void lx_gamepad_note_mouse_button(void);
void lx_gamepad_note_mouse_motion(int32_t dx, int32_t dy);
// The same motion note at a given time in milliseconds.
void lx_gamepad_note_mouse_motion_at(int32_t dx, int32_t dy, uint32_t now_ms);
// Rumbles the pad in use (strengths 0..1); the backend's result, 0 when off or without a pad.
int32_t lx_gamepad_rumble(uint32_t duration_ms, float low, float high);
void lx_gamepad_stats(lx_gamepad_stats_t *out);
// "summary: ..." on the gamepad channel; once at the end of the run.
void lx_gamepad_log_summary(void);
void gamepad_prompts(lx_gamepad_prompts_t *out);
// The layer's copy of the gamepad settings (all zero before the first start).
const dvh_gamepad_settings_t *lx_gamepad_settings(void);

#ifdef __cplusplus
}
#endif
