// Numeric rules of the host's pelvis step of the player's body: keeping a passive hand riding
// along with the pelvis (the carrier), carrying it through sudden body moves under the speed
// cheat, putting an escaped hand back at rest, clamping the pelvis height, and keeping the
// noclip cheat's part speeds steady. The caller keeps one follow and one carrier record per
// player slot and reads and writes the game's memory.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Three f32 values (metres, metres per second).
typedef struct rules_vec3_t {
  float x, y, z;
} rules_vec3_t;

// 1 when all three values are finite (magnitude at most 3.4028235e38).
int32_t rules_vec3_finite(rules_vec3_t v);

// How the hand follows the carrier (32 bytes, as in the caller's table).
typedef struct hand_follow_t {
  int32_t active;
  int32_t following;  // the hand's velocity is held relative to the carrier
  rules_vec3_t anchor_position;
  rules_vec3_t anchor_velocity;
} hand_follow_t;

// The carrier's state at the previous step (32 bytes).
typedef struct hand_carrier_t {
  int32_t valid;
  rules_vec3_t position;
  rules_vec3_t velocity;
  float step_time;
} hand_carrier_t;

// 1 for a passive hand: phase 0, no grab and no arm urgency (a NaN urgency counts as none).
int32_t hand_passive(int32_t phase, int32_t grab, float urgency);
// The share of a step the speed cheat adds: 1 - 1/factor for a factor above 1, else 0.
float hand_frame_share(float factor);
// Carries the hand with the part of the carrier's move its last velocity does not explain
// (jumps of more than 1 m move nothing), then records the carrier; clears it when share, dt
// or any vector is out of range.
void hand_carrier_step(hand_carrier_t *carrier, rules_vec3_t position, rules_vec3_t velocity,
                       rules_vec3_t *hand_position, rules_vec3_t *hand_velocity, float share, float dt);
// target += velocity * (k * 0.25 * t) for t > 0.
void hand_damping_shift(rules_vec3_t velocity, rules_vec3_t *target, float t, float k);
// Starts or keeps the hand following the carrier (wanted), or releases it back to world
// velocity; carrier jumps of more than 4 m never move the hand.
void hand_follow_enter(hand_follow_t *follow, int32_t wanted, rules_vec3_t position, rules_vec3_t velocity,
                       rules_vec3_t *hand_position, rules_vec3_t *hand_velocity);
// Undoes for the step what hand_follow_enter added to a following hand's velocity.
void hand_follow_leave(const hand_follow_t *follow, rules_vec3_t *hand_velocity);
// The hand's world velocity: velocity plus the anchor velocity while following.
void hand_follow_world_velocity(const hand_follow_t *follow, rules_vec3_t velocity, rules_vec3_t *out);
// After a recovery moved the hand: while following, a zero relative velocity and a new anchor;
// otherwise the velocity unchanged.
void hand_follow_rebase(hand_follow_t *follow, rules_vec3_t position, rules_vec3_t velocity,
                        rules_vec3_t *out);
// 1 when the hand must be put back: its distance is not finite or beyond max(2 * reach, 3.5).
int32_t hand_recovery_needed(float distance, float reach);
// The rest position: body + offset when a finite offset is known, else 0.35 m below the body.
void hand_rest_position(rules_vec3_t body, rules_vec3_t offset, int32_t have_offset, rules_vec3_t *out);

// A pelvis height and vertical speed.
typedef struct pelvis_pair_t {
  float x;
  float v;
} pelvis_pair_t;

// Clamps the pelvis height x (speed v) between low and high times (a - c).
pelvis_pair_t pelvis_mouth_clamps(float x, float v, float a, float s, double c, double low, double high);

// The stored horizontal velocity when the current one strays more than 0.05 from it.
float nc_horizontal_velocity(float stored, float current);
// Zeroes the two values of a contact pair.
void nc_vertical_response(float *pair);
// speed + acceleration * dt, in double, rounded to f32.
float nc_next_velocity(float speed, float acceleration, float dt);
// out = (a.x, a.y, b.z).
void nc_vertical_kill(rules_vec3_t a, rules_vec3_t b, rules_vec3_t *out);

#ifdef __cplusplus
}
#endif
