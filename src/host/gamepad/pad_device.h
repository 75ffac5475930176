// The device side's rules: the roster of connected pads and which one is in use, the tracker
// of the device the player used last, and the activity rule that tells use from drift. Plain
// functions over caller records, so tests drive them without a device.
#pragma once

#include <stdint.h>

#include "lx_gamepad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pad_roster_slot_t {
  uint32_t id;
  int32_t family;
  uint32_t stamp;  // order of last use
  int32_t connected;
} pad_roster_slot_t;

typedef struct pad_roster_t {
  pad_roster_slot_t slots[LX_PAD_SLOTS];
  int32_t active;  // slot of the pad in use, -1 none
  uint32_t counter;
} pad_roster_t;

typedef struct pad_activity_t {
  uint32_t previous;  // buttons at the last reading, triggers cleared
  uint8_t latch[6];   // left x, left y, right x, right y, left trigger, right trigger
} pad_activity_t;

typedef struct pad_tracker_t {
  int32_t device;        // 0 keyboard and mouse, 1 pad
  int32_t motion;        // mouse travel gathered towards a switch, 0..24
  uint32_t motion_time;  // ms of the last counted motion
  int32_t motion_seen;
  uint32_t changes;
} pad_tracker_t;

// The type when 1..11, else 0.
int32_t pad_sdl_type(int32_t type);
// Strengths 0..1 to motor values: below 0 gives 0, above 1 gives 65535, else truncated.
void pad_rumble_motors(uint16_t *low_out, uint16_t *high_out, float low, float high);

void pad_roster_init(pad_roster_t *roster);
// Connected slot holding id, lowest first; -1 none.
int32_t pad_roster_find(const pad_roster_t *roster, uint32_t id);
// Lowest free slot for a new id (active when none was); -1 for a held id or a full roster.
int32_t pad_roster_add(pad_roster_t *roster, uint32_t id, int32_t family);
// Frees the id's slot; 1 when it was the active one (the most recent other takes over).
int32_t pad_roster_remove(pad_roster_t *roster, uint32_t id);
// The slot was used: new stamp; 1 when this made it the active one.
int32_t pad_roster_activity(pad_roster_t *roster, int32_t slot);
int32_t pad_roster_count(const pad_roster_t *roster);

// Each returns 1 when it switched the device.
void pad_tracker_init(pad_tracker_t *tracker);
int32_t pad_tracker_keyboard(pad_tracker_t *tracker);
int32_t pad_tracker_mouse_button(pad_tracker_t *tracker);
int32_t pad_tracker_mouse_motion(pad_tracker_t *tracker, int32_t dx, int32_t dy, uint32_t now_ms);
int32_t pad_tracker_gamepad(pad_tracker_t *tracker);
int32_t pad_tracker_pads_left(pad_tracker_t *tracker, int32_t count);

void pad_activity_reset(pad_activity_t *activity);
// 1 when the reading shows use: a new button, or a stick or trigger pushed past its threshold
// since it last rested inside its dead zone (fractions).
int32_t pad_activity_update(pad_activity_t *activity, const lx_gamepad_state_t *state, float stick_dz,
                            float trigger_dz);

#ifdef __cplusplus
}
#endif
