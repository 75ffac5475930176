// The physics watch: snapshots of the player's body, hand, camera, cheats and input written as
// blocks of report lines on "physics-watch", on request (F9) and automatically when the state
// goes out of range, the player dies, her human pelvis is lost, the hand is far from the body
// or she is stuck. Game main thread only (host key filter, cheats step, gameplay frame).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's input record of one gameplay frame.
typedef struct pw_input_t {
  float move_x, move_y;
  uint32_t state, hit, pad_buttons;
  int32_t left_trigger, move_hand, mouse_hand, interface_up, not_moving;
  float stick_x, stick_y;
} pw_input_t;

typedef struct pw_snapshot_t {
  char label[48];
  double time;
  char level[16];
  int32_t hint;
  char speed[16], jump[16], camera[32];
  float speed_multiplier;
  int32_t player_found;
  float location[3], yaw, hp, hp_max;
  int32_t pelvis;  // -1 when none
  float pelvis_pos[3], pelvis_vel[3], orientation[4], life, crouch, crouch_vel;
  float jump_request[3];
  int32_t jump_flag;
  int32_t has_input;
  pw_input_t input;
  float hand_pos[3], hand_vel[3];
  int32_t hand_mode, grip, reach_crouch;
  int32_t camera_found;
  float camera_pos[3];
  float stuck_seconds, stuck_distance;
  float drive[6];
  int32_t crouch_flag;
  float right_foot_contact;
  float urgency, target[3], hand_limit;
  int32_t peaks_valid, left_foot_valid;
  float drift_right, drift_left, drift_hand;
} pw_snapshot_t;

// Asks for a snapshot at the next gameplay frame (the F9 host key).
void physics_watch_request(void);
// The per-frame step with the frame's input record, at the host clock's time.
void physics_watch_read(const pw_input_t *input);
// The same at a given time in seconds (the detectors run on it).
void physics_watch_read_at(const pw_input_t *input, double now);
// Logs a camera change on "camera".
void physics_watch_camera(const char *from, const char *to);
// Forgets every detector, cap and request (a new run).
void physics_watch_reset(void);

// The hand's reach limit from five floats of the pelvis record.
float pw_hand_limit(float a, float b, float c, float d, float e);
// Formats line kind 0..14; 0 when the line does not apply or does not fit.
int32_t pw_format(const pw_snapshot_t *s, int32_t kind, char *buffer, size_t size);
// The name of the first value out of range, or null.
const char *pw_invalid(const pw_snapshot_t *s);
// Captures the game's state into s (label, time and input as given; input may be null).
void pw_capture(pw_snapshot_t *s, const char *label, double now, const pw_input_t *input);

#ifdef __cplusplus
}
#endif
