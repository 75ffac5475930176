// The pad's gameplay input: the left stick walks and strafes, the right stick turns the view
// through mouse counts that move the game's cursor, and the bound buttons raise the game's
// command bits, around the game's own control-input read. Pure rules over caller records;
// lx_gamepad_read_around is the step the game's read replacement calls.
#pragma once

#include <stdint.h>

#include "lx_gamepad.h"

#ifdef __cplusplus
extern "C" {
#endif

// Offsets of the game's control-input object.
enum {
  CINPUT_STRAFE = 0x14,       // f32, -0.6..0.6
  CINPUT_FORWARD = 0x18,      // f32, -0.4..1
  CINPUT_HELD = 0x1C,         // u32 command bits held
  CINPUT_PRESSED = 0x20,      // u32 command bits newly pressed
  LX_GVA_INVERT_MOUSE = 226,  // guest-address slot of the game's invert-mouse byte
};

typedef struct pad_gameplay_t {
  float strafe, forward;
  float yaw, pitch;  // look units: turn right, look up
  uint32_t flags;    // command bits held
} pad_gameplay_t;

typedef struct pad_play_t {
  uint32_t held;
  uint32_t suppressed;
  uint8_t crouch_latch;
  float residue_x, residue_y;
  pad_gameplay_t out;
  uint32_t pressed;
  uint32_t hold_move;
  uint32_t hold_look;
} pad_play_t;

// The four game values a read produces.
typedef struct pad_game_values_t {
  float strafe, forward;
  uint32_t held, pressed;
} pad_game_values_t;

// Trigger latches shared by gameplay and menus.
typedef struct pad_trigger_latches_t {
  uint8_t left, right;
} pad_trigger_latches_t;

// The game's read that the step wraps.
typedef void (*lx_game_read_fn)(uint32_t object);

// The whole gameplay step around the game's read (only the read while the layer is off).
void lx_gamepad_read_around(uint32_t object, lx_game_read_fn game_read);
// The same at a performance-counter time of the given frequency and a millisecond time.
void lx_gamepad_read_around_at(uint32_t object, lx_game_read_fn game_read, uint64_t counter,
                               uint64_t frequency, uint32_t now_ms);

// Buttons with bits 15 and 16 from the held triggers (latched past dz + 0.08, held above dz).
uint32_t pad_buttons_with_trigger_hold(const lx_gamepad_state_t *state, pad_trigger_latches_t *latches,
                                       float trigger_dz);
// The same without hold: a trigger above dz is down.
uint32_t pad_buttons_with_triggers(const lx_gamepad_state_t *state, float trigger_dz);
// 2 restart, 1 resumed, 0 a plain read.
int32_t pad_read_kind(int32_t first, int32_t resumed, int32_t active, float dt);
void pad_play_before(pad_play_t *play, int32_t kind, const lx_gamepad_state_t *state, uint32_t buttons,
                     const dvh_gamepad_settings_t *settings, int32_t game_inverts_mouse, float dt,
                     int32_t *count_x_out, int32_t *count_y_out);
// Adds the pad's movement and commands to the game's values; 1 when they changed.
int32_t pad_play_after(pad_play_t *play, const dvh_gamepad_settings_t *settings, pad_game_values_t *values);
void pad_play_release(pad_play_t *play);
void pad_play_neutral(pad_play_t *play, uint32_t buttons);
void pad_gameplay_from(const lx_gamepad_state_t *state, uint32_t buttons,
                       const dvh_gamepad_settings_t *settings, int32_t crouch, pad_gameplay_t *out, float dt);
uint32_t pad_commands_for(const dvh_gamepad_settings_t *settings, uint32_t buttons);
// 1 when the action (0..9) is bound to a control whose bit is in buttons.
int32_t pad_bound(const dvh_gamepad_settings_t *settings, int32_t action, uint32_t buttons);
// Radial dead zone: 0 inside dz, length 1 at full tilt.
void pad_stick_shape(float *x_out, float *y_out, float x, float y, float dz);
float pad_trigger_shape(float value, float dz);
// (0.65 m + 0.35) m on 0..1.
float pad_look_curve(float m);
void pad_mouse_counts(float residues[2], int32_t invert, int32_t *count_x_out, int32_t *count_y_out,
                      float yaw, float pitch);
void pad_merge_sinput(pad_game_values_t *values, const pad_gameplay_t *out, uint32_t pressed_bits);
int32_t pad_crouch_update(uint8_t *latch, int32_t crouch_held, int32_t toggle_pressed, int32_t crouch_pressed,
                          int32_t jump_pressed);
void pad_crouch_stand(uint8_t *latch);

// The layer's play state and trigger latches (for the menu step and tests).
pad_play_t *lx_gamepad_play_state(void);
pad_trigger_latches_t *lx_gamepad_trigger_latches(void);

// Moves the game's logical cursor by mouse counts; set by the window system at start-up
// (null keeps the default, which does nothing).
typedef void (*lx_cursor_nudge_fn)(int32_t dx, int32_t dy);
void lx_gamepad_set_cursor_nudge(lx_cursor_nudge_fn fn);

#ifdef __cplusplus
}
#endif
