/*
 * Works out corrections to a hand's position and velocity, and to the pelvis and noclip speeds,
 * from values the caller passes in. hand_frame_share gives the share that hand_carrier_step takes,
 * and the carrier record must survive from one step to the next. The follow functions share one
 * record: hand_follow_enter adds a carrier term and stores the anchor, hand_follow_leave takes the
 * term off again from that anchor, and the other two read or renew it.
 */
#include "hand_rules.h"

#include <math.h>

static_assert(sizeof(hand_follow_t) == 32, "follow record is 32 bytes in the caller's table");
static_assert(sizeof(hand_carrier_t) == 32, "carrier record is 32 bytes in the caller's table");

namespace {

bool finite(float v) {
  return fabsf(v) <= 3.4028235e38f;
}  // false for NaN as well

rules_vec3_t add(rules_vec3_t a, rules_vec3_t b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
rules_vec3_t sub(rules_vec3_t a, rules_vec3_t b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
rules_vec3_t mul(rules_vec3_t a, float k) {
  return {a.x * k, a.y * k, a.z * k};
}
float length_sq(rules_vec3_t a) {
  return a.x * a.x + a.y * a.y + a.z * a.z;
}

}  // namespace

int32_t rules_vec3_finite(rules_vec3_t v) {
  return (finite(v.x) && finite(v.y) && finite(v.z)) ? 1 : 0;
}

int32_t hand_passive(int32_t phase, int32_t grab, float urgency) {
  return (phase == 0 && grab == 0 && !(urgency > 0.0f)) ? 1 : 0;
}

float hand_frame_share(float factor) {
  // Factor 4 gives 0.75. A factor of 1 or less gives 0, which makes hand_carrier_step drop its
  // record.
  return factor > 1.0f ? 1.0f - 1.0f / factor : 0.0f;
}

void hand_carrier_step(hand_carrier_t *carrier, rules_vec3_t position, rules_vec3_t velocity,
                       rules_vec3_t *hand_position, rules_vec3_t *hand_velocity, float share, float dt) {
  if (carrier == nullptr) return;
  // The share and dt tests are negated so that NaN fails them too. With the record dropped, the
  // next good step only records and does not move the hand by a stale difference.
  if (!(share > 0.0f && share < 1.0f) || !(dt > 0.0f) || hand_position == nullptr ||
      hand_velocity == nullptr || !rules_vec3_finite(position) || !rules_vec3_finite(velocity) ||
      !rules_vec3_finite(*hand_position) || !rules_vec3_finite(*hand_velocity)) {
    carrier->valid = 0;
    return;
  }
  if (carrier->valid) {
    // The part of the move that the last velocity does not explain: from height 1.0 at 2 m/s over
    // 0.01 s the carrier is expected at 1.02, so at 1.10 d is 0.08, and a share of 0.5 lifts the
    // hand by 0.04.
    const rules_vec3_t d = sub(sub(position, carrier->position), mul(carrier->velocity, carrier->step_time));
    if (length_sq(d) <= 1.0f) {
      *hand_position = add(*hand_position, mul(d, share));
      *hand_velocity = add(*hand_velocity, mul(sub(velocity, carrier->velocity), share));
    }
  }
  // Recorded even after a jump too long to carry, so the next step measures from the new place.
  carrier->valid = 1;
  carrier->position = position;
  carrier->velocity = velocity;
  carrier->step_time = dt;
}

void hand_damping_shift(rules_vec3_t velocity, rules_vec3_t *target, float t, float k) {
  if (target == nullptr || !(t > 0.0f)) return;
  *target = add(*target, mul(velocity, k * 0.25f * t));
}

void hand_follow_enter(hand_follow_t *follow, int32_t wanted, rules_vec3_t position, rules_vec3_t velocity,
                       rules_vec3_t *hand_position, rules_vec3_t *hand_velocity) {
  if (follow == nullptr || hand_position == nullptr || hand_velocity == nullptr) return;
  const bool all_finite = rules_vec3_finite(position) && rules_vec3_finite(velocity) &&
                          rules_vec3_finite(*hand_position) && rules_vec3_finite(*hand_velocity);
  const bool was_following = follow->active && follow->following;
  const rules_vec3_t moved = sub(position, follow->anchor_position);
  // A wanted follow with a non-finite vector falls through to the release below.
  if (wanted && all_finite) {
    if (was_following && length_sq(moved) <= 16.0f) *hand_position = add(*hand_position, moved);
    // A fresh hand holds a world velocity: less the carrier's, plus 1.25 times the carrier's.
    *hand_velocity = add(*hand_velocity, mul(velocity, follow->following ? 1.25f : 0.25f));
    follow->active = 1;
    follow->following = 1;
    follow->anchor_position = position;
    follow->anchor_velocity = velocity;
    return;
  }
  if (was_following && all_finite && length_sq(moved) <= 16.0f) *hand_position = add(*hand_position, moved);
  // Back to a world velocity, even when the hand's own velocity has gone bad.
  if (follow->following && rules_vec3_finite(velocity)) *hand_velocity = add(*hand_velocity, velocity);
  follow->active = 0;
  follow->following = 0;
}

void hand_follow_leave(const hand_follow_t *follow, rules_vec3_t *hand_velocity) {
  // The factor 1.25 matches hand_follow_enter. A fresh hand at 3 m/s on a carrier at 2 m/s enters
  // with 3 + 0.5 = 3.5 and leaves with 3.5 - 2.5 = 1, its speed relative to the carrier.
  if (follow == nullptr || hand_velocity == nullptr || !follow->following) return;
  *hand_velocity = sub(*hand_velocity, mul(follow->anchor_velocity, 1.25f));
}

void hand_follow_world_velocity(const hand_follow_t *follow, rules_vec3_t velocity, rules_vec3_t *out) {
  if (out == nullptr) return;
  *out = (follow != nullptr && follow->following) ? add(velocity, follow->anchor_velocity) : velocity;
}

void hand_follow_rebase(hand_follow_t *follow, rules_vec3_t position, rules_vec3_t velocity,
                        rules_vec3_t *out) {
  if (out == nullptr) return;
  if (follow != nullptr && follow->following) {
    *out = {0.0f, 0.0f, 0.0f};
    // With the relative velocity at 0, hand_follow_world_velocity now gives exactly the new
    // carrier velocity.
    follow->anchor_position = position;
    follow->anchor_velocity = velocity;
    return;
  }
  *out = velocity;
}

int32_t hand_recovery_needed(float distance, float reach) {
  if (!finite(distance)) return 1;
  float limit = 3.5f;
  // A missing or bad reach keeps the limit at 3.5; a reach of 2 raises it to 4.
  if (finite(reach) && reach > 0.0f) limit = fmaxf(2.0f * reach, 3.5f);
  return distance > limit ? 1 : 0;
}

void hand_rest_position(rules_vec3_t body, rules_vec3_t offset, int32_t have_offset, rules_vec3_t *out) {
  if (out == nullptr) return;
  const rules_vec3_t hanging = {0.0f, 0.0f, -0.35f};
  *out = add(body, (have_offset && rules_vec3_finite(offset)) ? offset : hanging);
}

pelvis_pair_t pelvis_mouth_clamps(float x, float v, float a, float s, double c, double low, double high) {
  const float d = static_cast<float>(static_cast<double>(a) - c);
  const float lo = static_cast<float>(low * static_cast<double>(d));
  const float hi = static_cast<float>(high * static_cast<double>(d));
  // A negative d can put lo above hi, so the smaller of the two is returned. With d 2, low 0.5 and
  // high 0.9 the range is 1 to 1.8, and passing either end stops the vertical speed.
  if (x < lo) return {fminf(lo, hi), 0.0f};
  if (x > hi) return {hi, 0.0f};
  if (s < 0.0f && v > 0.0f) return {x, 0.0f};
  return {x, v};
}

float nc_horizontal_velocity(float stored, float current) {
  // A stored 2.0 replaces a current 1.9, but a current 1.97 is kept.
  return fabsf(current - stored) > 0.05f ? stored : current;
}

void nc_vertical_response(float *pair) {
  if (pair == nullptr) return;
  pair[0] = 0.0f;
  pair[1] = 0.0f;
}

float nc_next_velocity(float speed, float acceleration, float dt) {
  return static_cast<float>(static_cast<double>(speed) +
                            static_cast<double>(acceleration) * static_cast<double>(dt));
}

void nc_vertical_kill(rules_vec3_t a, rules_vec3_t b, rules_vec3_t *out) {
  if (out != nullptr) *out = {a.x, a.y, b.z};
}
