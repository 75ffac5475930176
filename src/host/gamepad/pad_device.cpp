/*
 * Keeps three separate sets of rules over records the caller owns: which connected pad is in use,
 * whether the player is on the pad or on keyboard and mouse, and whether a pad reading counts as
 * real use. The roster orders its slots by a rising use stamp, the tracker turns notes of input
 * into device switches, and the activity record holds what the previous reading left behind. A
 * roster must go through pad_roster_init first, because an all-zero one would name slot 0 as
 * active.
 */
#include "pad_device.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

uint16_t motor(float strength) {
  if (!(strength >= 0.0f)) return 0;  // NaN counts as off
  if (strength > 1.0f) return 65535;
  return (uint16_t)(strength * 65535.0f);
}

int32_t switch_to_keyboard(pad_tracker_t *t) {
  if (t->device != 1) return 0;
  t->device = 0;
  t->motion = 0;
  t->changes += 1;
  return 1;
}

}  // namespace

extern "C" {

int32_t pad_sdl_type(int32_t type) {
  return type >= 1 && type <= 11 ? type : 0;
}

void pad_rumble_motors(uint16_t *low_out, uint16_t *high_out, float low, float high) {
  if (low_out) *low_out = motor(low);
  if (high_out) *high_out = motor(high);
}

void pad_roster_init(pad_roster_t *roster) {
  memset(roster, 0, sizeof *roster);
  roster->active = -1;
}

int32_t pad_roster_find(const pad_roster_t *roster, uint32_t id) {
  for (int32_t i = 0; i < LX_PAD_SLOTS; ++i)
    if (roster->slots[i].connected && roster->slots[i].id == id) return i;
  return -1;
}

int32_t pad_roster_add(pad_roster_t *roster, uint32_t id, int32_t family) {
  if (pad_roster_find(roster, id) >= 0) return -1;
  for (int32_t i = 0; i < LX_PAD_SLOTS; ++i) {
    pad_roster_slot_t &s = roster->slots[i];
    if (s.connected) continue;
    s.id = id;
    s.family = family;
    s.connected = 1;
    s.stamp = ++roster->counter;
    if (roster->active < 0) roster->active = i;
    return i;
  }
  return -1;
}

int32_t pad_roster_remove(pad_roster_t *roster, uint32_t id) {
  const int32_t slot = pad_roster_find(roster, id);
  if (slot < 0) return 0;
  // The old id stays in the slot but can no longer match, since pad_roster_find looks at connected
  // slots alone.
  roster->slots[slot].connected = 0;
  if (roster->active != slot) return 0;
  int32_t best = -1;
  for (int32_t i = 0; i < LX_PAD_SLOTS; ++i) {
    if (!roster->slots[i].connected) continue;
    // The highest stamp marks the pad used last. With slots 0 and 2 left at stamps 4 and 7, slot 2
    // takes over; with none left, active becomes -1.
    if (best < 0 || roster->slots[i].stamp > roster->slots[best].stamp) best = i;
  }
  roster->active = best;
  return 1;
}

int32_t pad_roster_activity(pad_roster_t *roster, int32_t slot) {
  if (slot < 0 || slot >= LX_PAD_SLOTS || !roster->slots[slot].connected) return 0;
  roster->slots[slot].stamp = ++roster->counter;
  if (roster->active == slot) return 0;
  roster->active = slot;
  return 1;
}

int32_t pad_roster_count(const pad_roster_t *roster) {
  int32_t n = 0;
  for (const pad_roster_slot_t &s : roster->slots) n += s.connected ? 1 : 0;
  return n;
}

void pad_tracker_init(pad_tracker_t *tracker) {
  memset(tracker, 0, sizeof *tracker);
}

int32_t pad_tracker_keyboard(pad_tracker_t *tracker) {
  return switch_to_keyboard(tracker);
}

int32_t pad_tracker_mouse_button(pad_tracker_t *tracker) {
  return switch_to_keyboard(tracker);
}

int32_t pad_tracker_mouse_motion(pad_tracker_t *tracker, int32_t dx, int32_t dy, uint32_t now_ms) {
  if (dx == 0 && dy == 0) return 0;
  // A pause of more than 250 ms starts the count afresh, so small knocks spread over time do not
  // add up. The unsigned subtraction stays right when the millisecond clock wraps.
  if (!tracker->motion_seen || now_ms - tracker->motion_time > 250) tracker->motion = 0;
  tracker->motion_time = now_ms;
  tracker->motion_seen = 1;
  // Moves of (10, 5) and (6, -2) give 15 and then 23, still no switch; one more unit reaches 24
  // and switches.
  const int64_t travel = (int64_t)tracker->motion + llabs((int64_t)dx) + llabs((int64_t)dy);
  if (travel <= 23) {
    tracker->motion = (int32_t)travel;
    return 0;
  }
  tracker->motion = 24;
  return switch_to_keyboard(tracker);
}

int32_t pad_tracker_gamepad(pad_tracker_t *tracker) {
  if (tracker->device == 1) return 0;
  tracker->device = 1;
  // A count left at 24 would send the player back to the mouse at the next tiny motion.
  tracker->motion = 0;
  tracker->changes += 1;
  return 1;
}

int32_t pad_tracker_pads_left(pad_tracker_t *tracker, int32_t count) {
  if (count > 0) return 0;
  return switch_to_keyboard(tracker);
}

void pad_activity_reset(pad_activity_t *activity) {
  memset(activity, 0, sizeof *activity);
}

int32_t pad_activity_update(pad_activity_t *activity, const lx_gamepad_state_t *state, float stick_dz,
                            float trigger_dz) {
  int32_t used = 0;
  const uint32_t buttons = state->buttons & ~(LX_PAD_LTRIGGER | LX_PAD_RTRIGGER);
  if (buttons & ~activity->previous) used = 1;
  activity->previous = buttons;
  const float axes[6] = {state->left_x,  state->left_y,       state->right_x,
                         state->right_y, state->left_trigger, state->right_trigger};
  for (int i = 0; i < 6; ++i) {
    const bool stick = i < 4;
    const float value = stick ? fabsf(axes[i]) : axes[i];
    const float dz = stick ? stick_dz : trigger_dz;
    const float threshold = dz + (stick ? 0.2f : 0.15f);
    // Two limits keep a wavering axis from counting again and again. With a stick dead zone of 0.2
    // the axis counts once at 0.4 and must drop below 0.2 before it can count again.
    if (!activity->latch[i]) {
      if (value >= threshold) {
        activity->latch[i] = 1;
        used = 1;
      }
    } else if (value < dz) {
      activity->latch[i] = 0;
    }
  }
  return used;
}

}  // extern "C"
