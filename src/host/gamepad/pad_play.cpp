/*
 * Adds the pad to the game's own input read by wrapping that read. Before it, triggers become
 * buttons, the sticks are shaped, and look motion goes out as whole mouse counts through the
 * cursor nudge; after it, movement and command bits are merged into the input object in guest
 * memory. The pad_play_t carries held and suppressed buttons, the crouch latch and the look
 * fractions from one read to the next. pad_play_before must run first, since pad_play_after merges
 * the output and presses it left there.
 */
#include "pad_play.h"

#include <math.h>
#include <string.h>

#include "dvh_bindings.h"
#include "dvh_edition.h"
#include "dvh_hos.h"
#include "dvh_time.h"
#include "gm_memory.h"
#include "pad_internal.h"

namespace {

// One mouse count turns the game's view by this many look units.
constexpr float k_look_unit = 0.005f;

void no_nudge(int32_t, int32_t) {}
// Never null: the setter puts no_nudge back when given null, so the read calls it untested.
lx_cursor_nudge_fn g_nudge = no_nudge;

float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// A binding is a bit number from 0 to 16. Anything else gives 0, which pad_bound takes as unbound,
// and the range test keeps the shift defined.
uint32_t control_bit(int32_t control) {
  return control >= 0 && control <= 16 ? 1u << control : 0;
}

// Turns look motion into whole counts, carrying the fraction.
void counts_from(float *residue, float units, int32_t *count) {
  // No motion drops the carried fraction, so it cannot leak into a later movement.
  if (units == 0.0f) {
    *count = 0;
    *residue = 0.0f;
    return;
  }
  // At 1.4 units a read the counts go 1, 1, 2 as the residue grows from 0.4 to 0.8 and then falls
  // to 0.2. Truncating towards zero treats both directions alike.
  units += *residue;
  *count = (int32_t)truncf(units);
  *residue = units - (float)*count;
}

uint32_t pressed_command_bits(const dvh_gamepad_settings_t *settings, uint32_t pressed) {
  uint32_t bits = 0;
  for (int32_t a = 0; a < DVH_PAD_ACTION_COUNT; ++a)
    if (a != 2 && pad_bound(settings, a, pressed)) bits |= dvh_pad_actions[a].command;
  return bits;
}

float read_f32(uint32_t address) {
  const void *p = gm_ptr_checked(address, 4, 0);
  float v = 0.0f;
  if (p) memcpy(&v, p, 4);
  return v;
}

uint32_t read_u32(uint32_t address) {
  const void *p = gm_ptr_checked(address, 4, 0);
  uint32_t v = 0;
  if (p) memcpy(&v, p, 4);
  return v;
}

// The write is dropped when gm_ptr_checked gives null, just as the reads above then yield 0.
void write_4(uint32_t address, const void *value) {
  void *p = gm_ptr_checked(address, 4, 1);
  if (p) memcpy(p, value, 4);
}

}  // namespace

extern "C" {

// Each trigger has two thresholds, so a finger resting near one does not make the button chatter.
// With a dead zone of 0.12 it goes down above 0.20, stays down at 0.15 and comes up at 0.10.
uint32_t pad_buttons_with_trigger_hold(const lx_gamepad_state_t *state, pad_trigger_latches_t *latches,
                                       float trigger_dz) {
  uint32_t b = state->buttons & ~(LX_PAD_LTRIGGER | LX_PAD_RTRIGGER);
  const float values[2] = {state->left_trigger, state->right_trigger};
  uint8_t *latch[2] = {&latches->left, &latches->right};
  for (int i = 0; i < 2; ++i) {
    if (!*latch[i]) {
      if (values[i] > trigger_dz + 0.08f) *latch[i] = 1;
    } else if (values[i] <= trigger_dz) {
      *latch[i] = 0;
    }
    if (*latch[i]) b |= i == 0 ? LX_PAD_LTRIGGER : LX_PAD_RTRIGGER;
  }
  return b;
}

// Keeps no latch, so a value hovering at the dead zone can switch the button from call to call.
uint32_t pad_buttons_with_triggers(const lx_gamepad_state_t *state, float trigger_dz) {
  uint32_t b = state->buttons & ~(LX_PAD_LTRIGGER | LX_PAD_RTRIGGER);
  if (state->left_trigger > trigger_dz) b |= LX_PAD_LTRIGGER;
  if (state->right_trigger > trigger_dz) b |= LX_PAD_RTRIGGER;
  return b;
}

// 2 is a fresh start, also chosen after a gap of over a quarter second, 1 a resume and 0 an
// ordinary read; a fresh start wins over a resume.
int32_t pad_read_kind(int32_t first, int32_t resumed, int32_t active, float dt) {
  if (first || !active || dt > 0.25f) return 2;
  return resumed ? 1 : 0;
}

int32_t pad_bound(const dvh_gamepad_settings_t *settings, int32_t action, uint32_t buttons) {
  if (!settings || action < 0 || action >= DVH_PAD_ACTION_COUNT) return 0;
  const uint32_t bit = control_bit(settings->bindings[action]);
  return bit && (buttons & bit) ? 1 : 0;
}

// Action 2 is left out because it flips the crouch latch in pad_play_before; it reaches the flags
// as the crouch bit instead.
uint32_t pad_commands_for(const dvh_gamepad_settings_t *settings, uint32_t buttons) {
  uint32_t bits = 0;
  for (int32_t a = 0; a < DVH_PAD_ACTION_COUNT; ++a)
    if (a != 2 && pad_bound(settings, a, buttons)) bits |= dvh_pad_actions[a].command;
  return bits;
}

void pad_stick_shape(float *x_out, float *y_out, float x, float y, float dz) {
  const float m = sqrtf(x * x + y * y);
  // Also catches a centred stick with a zero dead zone, which would otherwise divide by zero
  // below.
  if (dz >= m || dz >= 1.0f) {
    *x_out = 0.0f;
    *y_out = 0.0f;
    return;
  }
  // Scales the length and not each axis, so the direction is kept. With a dead zone of 0.2, a push
  // of 0.6 gives 0.5; lengths above 1 come out as 1.
  const float scale = ((m < 1.0f ? m : 1.0f) - dz) / (1.0f - dz) / m;
  *x_out = x * scale;
  *y_out = y * scale;
}

float pad_trigger_shape(float value, float dz) {
  if (dz >= 1.0f || value <= dz) return 0.0f;
  return (clampf(value, 0.0f, 1.0f) - dz) / (1.0f - dz);
}

// Softens small pushes for fine aim and still reaches 1 at full push: 0.5 gives 0.3375.
float pad_look_curve(float m) {
  if (m < 0.0f) return 0.0f;
  if (m > 1.0f) return 1.0f;
  return (0.65f * m + 0.35f) * m;
}

void pad_gameplay_from(const lx_gamepad_state_t *state, uint32_t buttons,
                       const dvh_gamepad_settings_t *settings, int32_t crouch, pad_gameplay_t *out,
                       float dt) {
  memset(out, 0, sizeof *out);
  // The cap keeps one slow frame from swinging the view far.
  dt = clampf(dt, 0.0f, 0.1f);
  const float dz = settings ? (float)settings->stick_deadzone / 100.0f : 0.0f;
  float x = 0.0f, y = 0.0f;
  pad_stick_shape(&x, &y, state->left_x, state->left_y, dz);
  out->strafe = 0.6f * x;
  // Stick up is negative y: -1 gives full forward 1.0, while +1 gives only -0.4 backward.
  out->forward = y <= 0.0f ? -y : -0.4f * y;

  pad_stick_shape(&x, &y, state->right_x, state->right_y, dz);
  const float m = sqrtf(x * x + y * y);
  if (m > 0.0f) {
    const float k = pad_look_curve(m) / m;
    x *= k;
    y *= k;
  }
  const float yaw_rate = 2.6f * x, pitch_rate = -1.8f * y;
  const float sens_x = settings ? (float)settings->look_sensitivity_x / 100.0f : 1.0f;
  const float sens_y = settings ? (float)settings->look_sensitivity_y / 100.0f : 1.0f;
  // Rate times time, so the turn does not depend on the frame rate: full push for 0.016 s at
  // sensitivity 100 is 0.0416 units, or 8.32 mouse counts.
  out->yaw = yaw_rate * sens_x * dt;
  out->pitch = pitch_rate * sens_y * dt * (settings && settings->invert_y ? -1.0f : 1.0f);
  out->flags = pad_commands_for(settings, buttons) | (crouch ? 0x2u : 0u);
}

// The toggle flips the latch, and a crouch or jump press clears it. If the toggle goes down in the
// same read as either, the latch ends set whatever it was.
int32_t pad_crouch_update(uint8_t *latch, int32_t crouch_held, int32_t toggle_pressed, int32_t crouch_pressed,
                          int32_t jump_pressed) {
  if (crouch_pressed || jump_pressed)
    *latch = toggle_pressed ? 1 : 0;
  else if (toggle_pressed)
    *latch = *latch ? 0 : 1;
  return crouch_held || *latch ? 1 : 0;
}

void pad_crouch_stand(uint8_t *latch) {
  *latch = 0;
}

void pad_mouse_counts(float residues[2], int32_t invert, int32_t *count_x_out, int32_t *count_y_out,
                      float yaw, float pitch) {
  counts_from(&residues[0], yaw / k_look_unit, count_x_out);
  float v = -pitch / k_look_unit;
  // The game's invert-mouse option applies to the mouse; the pad's own setting decides.
  if (invert) v = -v;
  counts_from(&residues[1], v, count_y_out);
}

void pad_play_before(pad_play_t *play, int32_t kind, const lx_gamepad_state_t *state, uint32_t buttons,
                     const dvh_gamepad_settings_t *settings, int32_t game_inverts_mouse, float dt,
                     int32_t *count_x_out, int32_t *count_y_out) {
  *count_x_out = 0;
  *count_y_out = 0;
  // Taken before held is overwritten, as the press edges below compare against it.
  const uint32_t previous = play->held;
  if (kind != 0) {
    // Buttons that went down while gameplay input was not read must be released first.
    play->suppressed = buttons & ~play->held;
    play->held = buttons & play->held;
    play->pressed = 0;
    // A fresh start also forgets the latched crouch and the look fractions; the zero dt makes this
    // read turn nothing.
    if (kind == 2) {
      play->crouch_latch = 0;
      play->residue_x = play->residue_y = 0.0f;
      dt = 0.0f;
    }
  } else {
    play->suppressed &= buttons;
    play->held = buttons & ~play->suppressed;
    play->pressed = play->held & ~previous;
  }

  const int32_t crouch = pad_crouch_update(
      &play->crouch_latch, pad_bound(settings, 1, play->held), pad_bound(settings, 2, play->pressed),
      pad_bound(settings, 1, play->pressed), pad_bound(settings, 0, play->pressed));
  pad_gameplay_from(state, play->held, settings, crouch, &play->out, dt);

  const float dz = settings ? (float)settings->stick_deadzone / 100.0f : 0.0f;
  // Set by pad_play_neutral: a stick still pushed from before moves nothing until both its axes
  // are inside the dead zone.
  if (play->hold_move) {
    if (fabsf(state->left_x) < dz && fabsf(state->left_y) < dz)
      play->hold_move = 0;
    else
      play->out.strafe = play->out.forward = 0.0f;
  }
  if (play->hold_look) {
    if (fabsf(state->right_x) < dz && fabsf(state->right_y) < dz) {
      play->hold_look = 0;
    } else {
      play->out.yaw = play->out.pitch = 0.0f;
      play->residue_x = play->residue_y = 0.0f;
      // The counts were zeroed at the top, so leaving here sends no look motion.
      return;
    }
  }
  float residues[2] = {play->residue_x, play->residue_y};
  pad_mouse_counts(residues, game_inverts_mouse, count_x_out, count_y_out, play->out.yaw, play->out.pitch);
  play->residue_x = residues[0];
  play->residue_y = residues[1];
}

void pad_merge_sinput(pad_game_values_t *values, const pad_gameplay_t *out, uint32_t pressed_bits) {
  values->strafe = clampf(values->strafe + out->strafe, -0.6f, 0.6f);
  values->forward = clampf(values->forward + out->forward, -0.4f, 1.0f);
  values->held |= out->flags;
  values->pressed |= pressed_bits;
}

// Returns 0 with the values untouched when the pad adds nothing, so the caller writes nothing
// back.
int32_t pad_play_after(pad_play_t *play, const dvh_gamepad_settings_t *settings, pad_game_values_t *values) {
  const uint32_t pressed_bits = pressed_command_bits(settings, play->pressed);
  if (play->out.flags == 0 && play->pressed == 0 && play->out.strafe == 0.0f && play->out.forward == 0.0f)
    return 0;
  pad_merge_sinput(values, &play->out, pressed_bits);
  return 1;
}

void pad_play_release(pad_play_t *play) {
  play->crouch_latch = 0;
  play->residue_x = play->residue_y = 0.0f;
}

// Needs the buttons down right now: each must be released before it acts again, and both sticks
// must return to centre first.
void pad_play_neutral(pad_play_t *play, uint32_t buttons) {
  memset(play, 0, sizeof *play);
  play->suppressed = buttons;
  play->hold_move = play->hold_look = 1;
}

pad_play_t *lx_gamepad_play_state(void) {
  return &pad_layer().play;
}

pad_trigger_latches_t *lx_gamepad_trigger_latches(void) {
  return &pad_layer().latches;
}

void lx_gamepad_set_cursor_nudge(lx_cursor_nudge_fn fn) {
  g_nudge = fn ? fn : no_nudge;
}

void lx_gamepad_read_around(uint32_t object, lx_game_read_fn game_read) {
  lx_gamepad_read_around_at(object, game_read, dvh_counter(), dvh_counter_frequency(), dvh_time_ms());
}

void lx_gamepad_read_around_at(uint32_t object, lx_game_read_fn game_read, uint64_t counter,
                               uint64_t frequency, uint32_t now_ms) {
  pad_layer_t &l = pad_layer();
  if (!l.on) {
    if (game_read) game_read(object);
    return;
  }
  float dt = 0.0f;
  // Stays 0 on the first read or with no clock frequency.
  if (l.read_seen && frequency) dt = (float)((double)(counter - l.read_previous) / (double)frequency);
  lx_gamepad_poll_at(now_ms);
  const int32_t kind = pad_read_kind(!l.read_seen, 0, 1, dt);
  l.read_seen = 1;
  l.read_previous = counter;

  const uint8_t *invert =
      static_cast<const uint8_t *>(gm_ptr_checked(dvh_gva_or_canonical(LX_GVA_INVERT_MOUSE), 1, 0));
  const int32_t game_inverts_mouse = invert && *invert ? 1 : 0;
  const uint32_t buttons =
      pad_buttons_with_trigger_hold(&l.state, &l.latches, (float)l.settings.trigger_deadzone / 100.0f);
  int32_t cx = 0, cy = 0;
  pad_play_before(&l.play, kind, &l.state, buttons, &l.settings, game_inverts_mouse, dt, &cx, &cy);
  l.look_moved = cx != 0 || cy != 0;
  // Sent before the game's read, so the motion is already out when that read runs.
  if (l.look_moved) g_nudge(cx, cy);

  // A nested call clears this flag when it finishes, which is how the outer call learns that the
  // merge is done; otherwise movement would be added twice.
  l.read_in_progress = 1;
  if (game_read) game_read(object);
  // A nested read-around already merged: only the innermost call adds the pad's input.
  if (!l.read_in_progress) return;
  l.read_in_progress = 0;

  pad_game_values_t values = {read_f32(object + CINPUT_STRAFE), read_f32(object + CINPUT_FORWARD),
                              read_u32(object + CINPUT_HELD), read_u32(object + CINPUT_PRESSED)};
  if (pad_play_after(&l.play, &l.settings, &values)) {
    write_4(object + CINPUT_STRAFE, &values.strafe);
    write_4(object + CINPUT_FORWARD, &values.forward);
    write_4(object + CINPUT_HELD, &values.held);
    write_4(object + CINPUT_PRESSED, &values.pressed);
    l.stats.gameplay_frames += 1;
  } else if (l.look_moved) {
    // Look motion alone writes nothing to the object but still counts as a gameplay frame.
    l.stats.gameplay_frames += 1;
  }
}

}  // extern "C"
