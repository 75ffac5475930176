/*
 * Checks the movement rules for a hand that rides on a carrier, plus the pelvis clamps and the
 * noclip velocity rules. Most of the hand functions change a record and the hand's position and
 * velocity through pointers, so the tests run as sequences in which each call starts from what the
 * one before it left. Reordering the calls in such a test changes the expected numbers. Values
 * that are not finite are passed in on purpose, because one NaN could otherwise spread through
 * later steps.
 */
#include "hand_rules.h"

#include <gtest/gtest.h>
#include <math.h>

#include <ostream>

// It stays outside the unnamed namespace because gtest's templates find a printing operator
// through the namespace of the type, here the global one.
std::ostream &operator<<(std::ostream &os, const rules_vec3_t &v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace {

// The comparison allows a few units of float rounding, but a NaN equals nothing, not even another
// NaN. Vectors with a NaN part must be checked part by part instead.
void expect_vec(const rules_vec3_t &got, rules_vec3_t want, const char *what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what << " " << got;
  EXPECT_FLOAT_EQ(got.y, want.y) << what << " " << got;
  EXPECT_FLOAT_EQ(got.z, want.z) << what << " " << got;
}

TEST(RulesHand, PassiveAndShare) {
  // The hand is passive if phase and grab are both 0 and the urgency is not above 0. A NaN urgency
  // counts as passive because it does not compare above 0.
  const struct {
    int32_t phase, grab;
    float urgency;
    int32_t want;
  } passive[] = {{0, 0, 0.0f, 1}, {0, 0, NAN, 1},  {0, 0, -1.0f, 1}, {0, 0, 0.1f, 0},
                 {1, 0, 0.0f, 0}, {0, 1, 0.0f, 0}, {-1, -1, 0.0f, 0}};
  for (const auto &c : passive)
    EXPECT_EQ(hand_passive(c.phase, c.grab, c.urgency), c.want)
        << "phase " << c.phase << " grab " << c.grab << " urgency " << c.urgency;

  // The share is 1 - 1 / factor, so a factor of 4 gives 0.75. Factors of 1 or below, and NaN, give
  // 0 and not a negative share.
  const struct {
    float factor, share;
  } shares[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {4.0f, 0.75f}, {2.0f, 0.5f}, {NAN, 0.0f}};
  for (const auto &c : shares) EXPECT_FLOAT_EQ(hand_frame_share(c.factor), c.share) << "factor " << c.factor;
}

TEST(RulesHand, CarrierStep) {
  const rules_vec3_t zero = {0, 0, 0};
  // Out of range share or step time: the carrier is cleared and nothing moves.
  const struct { float share, dt; } refused[] = {{0.0f, 0.1f}, {1.0f, 0.1f}, {0.5f, 0.0f}, {NAN, 0.1f}};
  for (const auto &r : refused) {
    // With a usable share and step time this carrier would move the hand, since d is 2 - 2 * 0.5 =
    // 1. The unchanged vectors therefore come from the refusal and not from a lack of motion.
    hand_carrier_t carrier = {1, zero, {2, 0, 0}, 0.5f};
    rules_vec3_t hp = {1, 1, 1}, hv = {1, 1, 1};
    hand_carrier_step(&carrier, {2, 0, 0}, {4, 0, 0}, &hp, &hv, r.share, r.dt);
    EXPECT_EQ(carrier.valid, 0) << "share " << r.share << " dt " << r.dt;
    expect_vec(hp, {1, 1, 1}, "hand position");
    expect_vec(hv, {1, 1, 1}, "hand velocity");
  }

  // A first step only records the carrier.
  hand_carrier_t carrier = {0, zero, zero, 0};
  rules_vec3_t hp = zero, hv = zero;
  hand_carrier_step(&carrier, zero, {2, 0, 0}, &hp, &hv, 0.5f, 0.5f);
  EXPECT_EQ(carrier.valid, 1);
  expect_vec(hp, zero, "first step");

  // |d|^2 exactly 1 (moved 2, of which the last velocity explains 1) still carries the hand.
  hand_carrier_step(&carrier, {2, 0, 0}, {4, 0, 0}, &hp, &hv, 0.5f, 0.25f);
  // The explained part uses the velocity and step time recorded by the previous step: d = 2 - 2 *
  // 0.5 = 1. The hand takes the share of it, 0.5.
  expect_vec(hp, {0.5f, 0, 0}, "hand position");
  // The hand's velocity takes the same share of the carrier's change in velocity: (4 - 2) * 0.5 =
  // 1.
  expect_vec(hv, {1.0f, 0, 0}, "hand velocity");
  expect_vec(carrier.velocity, {4, 0, 0}, "carrier velocity");
  EXPECT_FLOAT_EQ(carrier.step_time, 0.25f);

  // A jump (d = 10 - 2 - 4 * 0.25 = 7) moves nothing but is recorded.
  hand_carrier_step(&carrier, {10, 0, 0}, {4, 0, 0}, &hp, &hv, 0.5f, 0.25f);
  expect_vec(hp, {0.5f, 0, 0}, "after a jump");
  expect_vec(carrier.position, {10, 0, 0}, "carrier position");

  // A vector that is not finite clears the carrier.
  hand_carrier_step(&carrier, {INFINITY, 0, 0}, {4, 0, 0}, &hp, &hv, 0.5f, 0.25f);
  EXPECT_EQ(carrier.valid, 0);
  EXPECT_EQ(rules_vec3_finite({1, NAN, 0}), 0);
  // The largest finite floats must pass. A test on the squared length in float would overflow to
  // infinity and reject them.
  EXPECT_EQ(rules_vec3_finite({3.4028235e38f, -3.4028235e38f, 0}), 1);
}

TEST(RulesHand, DampingShift) {
  // The target is carried through all three calls. With t 0.5 and k 1 the shift is an eighth of
  // the vector, so 4 adds 0.5 and -8 takes 1 away.
  rules_vec3_t target = {1, 1, 1};
  hand_damping_shift({4, 0, -8}, &target, 0.5f, 1.0f);
  expect_vec(target, {1.5f, 1, 0}, "k +1");
  hand_damping_shift({4, 0, -8}, &target, 0.5f, -1.0f);
  expect_vec(target, {1, 1, 1}, "k -1 undoes it");
  hand_damping_shift({4, 0, -8}, &target, 0.0f, 1.0f);
  expect_vec(target, {1, 1, 1}, "t 0");
}

TEST(RulesHand, FollowEnterLeave) {
  hand_follow_t follow = {};
  rules_vec3_t hp = {0, 0, 0}, hv = {0, 0, 0};
  // A fresh record: 0.25 x the carrier velocity, and the anchor is stored.
  hand_follow_enter(&follow, 1, {1, 2, 3}, {4, 0, 0}, &hp, &hv);
  expect_vec(hv, {1, 0, 0}, "fresh");
  expect_vec(hp, {0, 0, 0}, "fresh position");
  EXPECT_EQ(follow.active, 1);
  EXPECT_EQ(follow.following, 1);
  expect_vec(follow.anchor_position, {1, 2, 3}, "anchor");
  hand_follow_leave(&follow, &hv);
  expect_vec(hv, {-4, 0, 0}, "leave removes 1.25 x the anchor velocity");

  // Following: 1.25 x the velocity, and the hand rides the carrier's move.
  hand_follow_enter(&follow, 1, {1.5f, 2, 3}, {4, 0, 0}, &hp, &hv);
  // Leave took off 1.25 * 4 = 5 and this enter adds the same 5 back, so -4 becomes 1. Leave does
  // not end the following, and a matched pair of calls keeps the first gain of 0.25 x the velocity
  // from building up.
  expect_vec(hv, {1, 0, 0}, "following");
  expect_vec(hp, {0.5f, 0, 0}, "rides the move");
  hand_follow_leave(&follow, &hv);
  expect_vec(hv, {-4, 0, 0}, "leave");

  // A carrier jump of more than 4 m does not move the hand.
  hand_follow_enter(&follow, 1, {6.0f, 2, 3}, {4, 0, 0}, &hp, &hv);
  // The carrier went from 1.5 to 6.0, which is 4.5 m. The anchor still advances to 6.0, so the
  // next call measures its move from there.
  expect_vec(hp, {0.5f, 0, 0}, "jump");

  // Released: the carrier velocity once, flags cleared, the anchor kept.
  rules_vec3_t before = hv;
  hand_follow_enter(&follow, 0, {6.5f, 2, 3}, {4, 0, 0}, &hp, &hv);
  // The hand holds 1 at this point and gets the full carrier velocity once, giving 5. It rides 6.5
  // - 6.0 = 0.5 for the last time.
  expect_vec(hv, {before.x + 4, 0, 0}, "release");
  expect_vec(hp, {1.0f, 0, 0}, "release rides the last move");
  EXPECT_EQ(follow.active, 0);
  EXPECT_EQ(follow.following, 0);
  expect_vec(follow.anchor_position, {6.0f, 2, 3}, "anchor kept");
  before = hv;
  hand_follow_enter(&follow, 0, {7, 2, 3}, {4, 0, 0}, &hp, &hv);
  expect_vec(hv, before, "released again changes nothing");
  expect_vec(hp, {1.0f, 0, 0}, "released again");
  hand_follow_leave(&follow, &hv);
  expect_vec(hv, before, "leave while not following");
}

TEST(RulesHand, ReleaseWithBadHandVelocity) {
  // Following is on and the move of 0.5 is well inside the jump limit, so only the NaN can cause
  // the release. The finite parts still gain the carrier's 2, giving 3 and 4.
  hand_follow_t follow = {1, 1, {0, 0, 0}, {2, 2, 2}};
  rules_vec3_t hp = {0, 0, 0}, hv = {NAN, 1, 2};
  hand_follow_enter(&follow, 1, {0.5f, 0, 0}, {2, 2, 2}, &hp, &hv);  // wanted, but not all finite
  EXPECT_TRUE(isnan(hv.x));
  EXPECT_FLOAT_EQ(hv.y, 3.0f) << "the carrier velocity still reaches the hand";
  EXPECT_FLOAT_EQ(hv.z, 4.0f);
  expect_vec(hp, {0, 0, 0}, "no move without finite vectors");
  EXPECT_EQ(follow.following, 0);
}

TEST(RulesHand, WorldVelocityAndRebase) {
  hand_follow_t follow = {1, 1, {0, 0, 0}, {1, 2, 3}};
  rules_vec3_t out = {};
  hand_follow_world_velocity(&follow, {1, 1, 1}, &out);
  expect_vec(out, {2, 3, 4}, "following");
  // While following, the hand's velocity is relative to the anchor. After the rebase it is 0, and
  // 0 plus the new anchor velocity of 5 is the world velocity passed in. Without following, the 5
  // goes straight into the output.
  hand_follow_rebase(&follow, {9, 9, 9}, {5, 5, 5}, &out);
  expect_vec(out, {0, 0, 0}, "rebase while following");
  expect_vec(follow.anchor_position, {9, 9, 9}, "new anchor");
  expect_vec(follow.anchor_velocity, {5, 5, 5}, "new anchor velocity");

  hand_follow_t idle = {};
  hand_follow_world_velocity(&idle, {1, 1, 1}, &out);
  expect_vec(out, {1, 1, 1}, "not following");
  hand_follow_rebase(&idle, {9, 9, 9}, {5, 5, 5}, &out);
  expect_vec(out, {5, 5, 5}, "rebase while not following");
  expect_vec(idle.anchor_position, {0, 0, 0}, "anchor untouched");
}

TEST(RulesHand, RecoveryAndRest) {
  // The limit is max(2 x reach, 3.5), exceeded strictly: reach 2 allows up to 4 m.
  const struct {
    float distance, reach;
    int32_t want;
  } cases[] = {{3.5f, 1.0f, 0}, {3.6f, 1.0f, 1},  {4.0f, 2.0f, 0},    {4.01f, 2.0f, 1},
               {5.0f, 2.0f, 1}, {5.0f, 3.0f, 0},  {NAN, 1.0f, 1},     {INFINITY, 1.0f, 1},
               {3.6f, NAN, 1},  {3.4f, -1.0f, 0}, {3.6f, INFINITY, 1}};
  // A distance that is not finite always needs recovery in these cases. A reach that is NaN,
  // infinite or negative leaves the limit at 3.5, so an infinite reach cannot switch the recovery
  // off.
  for (const auto &c : cases)
    EXPECT_EQ(hand_recovery_needed(c.distance, c.reach), c.want)
        << "distance " << c.distance << " reach " << c.reach;

  rules_vec3_t out = {};
  hand_rest_position({1, 2, 3}, {0.5f, 0, 0}, 1, &out);
  expect_vec(out, {1.5f, 2, 3}, "kept offset");
  hand_rest_position({1, 2, 3}, {0.5f, 0, 0}, 0, &out);
  // Without a usable offset the hand hangs 0.35 below the given position: 3 - 0.35 = 2.65.
  expect_vec(out, {1, 2, 2.65f}, "hanging");
  hand_rest_position({1, 2, 3}, {NAN, 0, 0}, 1, &out);
  expect_vec(out, {1, 2, 2.65f}, "bad offset");
}

TEST(RulesPelvis, MouthClamps) {
  // The limits are low and high times d, where d = a - c. In the last case d is 4 - 2 = 2, the
  // limits are 1 and 2, and x 3 is cut to 2. Hitting a limit also sets v to 0, whichever sign it
  // had.
  const struct {
    float x, v, a, s;
    double c, low, high;
    float want_x, want_v;
  } cases[] = {
      {0.5f, 1.0f, 1.0f, -1.0f, 0.0, 0.2, 0.9, 0.5f, 0.0f},  // sinking target stops the rise
      {0.5f, 1.0f, 1.0f, 1.0f, 0.0, 0.2, 0.9, 0.5f, 1.0f},
      {0.1f, 1.0f, 1.0f, 1.0f, 0.0, 0.2, 0.9, 0.2f, 0.0f},
      {0.95f, 1.0f, 1.0f, 1.0f, 0.0, 0.2, 0.9, 0.9f, 0.0f},
      {0.1f, 1.0f, 1.0f, 1.0f, 0.0, 0.8, 0.5, 0.5f, 0.0f},   // low above high: min(lo, hi)
      {3.0f, -1.0f, 4.0f, 1.0f, 2.0, 0.5, 1.0, 2.0f, 0.0f},  // d = 2
  };
  for (const auto &c : cases) {
    const pelvis_pair_t got = pelvis_mouth_clamps(c.x, c.v, c.a, c.s, c.c, c.low, c.high);
    EXPECT_FLOAT_EQ(got.x, c.want_x) << "x " << c.x << " low " << c.low << " high " << c.high;
    EXPECT_FLOAT_EQ(got.v, c.want_v) << "x " << c.x << " s " << c.s;
  }
}

TEST(RulesNoclip, Rules) {
  // The current velocity is taken when it is close to the stored one (0.04 away) and the stored
  // one is kept when they differ more (0.1 or 0.2 away).
  const struct {
    float stored, current, want;
  } cases[] = {{1.0f, 1.2f, 1.0f}, {1.0f, 0.9f, 1.0f}, {1.0f, 1.04f, 1.04f}, {1.0f, 0.96f, 0.96f}};
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(nc_horizontal_velocity(c.stored, c.current), c.want)
        << "stored " << c.stored << " current " << c.current;

  // The third element guards against a write past the two that belong to the rule.
  float pair[3] = {5.0f, 6.0f, 7.0f};
  nc_vertical_response(pair);
  EXPECT_EQ(pair[0], 0.0f);
  EXPECT_EQ(pair[1], 0.0f);
  EXPECT_EQ(pair[2], 7.0f) << "only the pair";

  EXPECT_FLOAT_EQ(nc_next_velocity(1.0f, 2.0f, 0.5f), 2.0f);
  // The expected value is worked out in double and rounded to float once, at the end. Multiplying
  // in float first could round differently.
  EXPECT_FLOAT_EQ(nc_next_velocity(-3.0f, -9.8f, 0.1f),
                  static_cast<float>(-3.0 + static_cast<double>(-9.8f) * static_cast<double>(0.1f)));

  rules_vec3_t out = {};
  nc_vertical_kill({1, 2, 3}, {4, 5, 6}, &out);
  // The horizontal parts come from the first vector and z from the second.
  expect_vec(out, {1, 2, 6}, "vertical kill");
}

}  // namespace
