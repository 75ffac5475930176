// The pelvis step and the water pacing over the real runtime, with the hand rules recorded in
// the order the step calls them (the test binary links them wrapped).
#include "physics_fixes.h"

#include <string>

#include "hand_rules.h"
#include "lx_features.h"
#include "physics_fixture.h"

namespace physics_test {
// Names of the wrapped rules in call order. The list is shared by the whole binary and keeps
// growing until it is cleared; step() clears it first, so afterwards it holds one step's calls.
inline std::vector<std::string> g_rules;
}

// The linker's wrap option sends calls of a rule to __wrap_ and lets __real_ reach the rule
// itself. The name is pushed before the rule runs, so a caller is listed ahead of any wrapped rule
// it calls. params and args arrive in parentheses so that their commas do not split the macro's
// arguments.
#define WRAP(ret, name, params, args)       \
  extern "C" ret __real_##name params;      \
  extern "C" ret __wrap_##name params {     \
    physics_test::g_rules.push_back(#name); \
    return __real_##name args;              \
  }
WRAP(int32_t, hand_passive, (int32_t a, int32_t b, float c), (a, b, c))
WRAP(float, hand_frame_share, (float f), (f))
WRAP(void, hand_follow_enter,
     (hand_follow_t * f, int32_t w, rules_vec3_t p, rules_vec3_t v, rules_vec3_t *hp, rules_vec3_t *hv),
     (f, w, p, v, hp, hv))
WRAP(void, hand_carrier_step,
     (hand_carrier_t * c, rules_vec3_t p, rules_vec3_t v, rules_vec3_t *hp, rules_vec3_t *hv, float s,
      float dt),
     (c, p, v, hp, hv, s, dt))
WRAP(void, hand_damping_shift, (rules_vec3_t v, rules_vec3_t *t, float s, float k), (v, t, s, k))
WRAP(void, hand_follow_leave, (const hand_follow_t *f, rules_vec3_t *v), (f, v))
WRAP(void, hand_follow_world_velocity, (const hand_follow_t *f, rules_vec3_t v, rules_vec3_t *o), (f, v, o))
WRAP(void, hand_follow_rebase, (hand_follow_t * f, rules_vec3_t p, rules_vec3_t v, rules_vec3_t *o),
     (f, p, v, o))
WRAP(int32_t, hand_recovery_needed, (float d, float r), (d, r))
WRAP(void, hand_rest_position, (rules_vec3_t b, rules_vec3_t o, int32_t h, rules_vec3_t *out), (b, o, h, out))
WRAP(pelvis_pair_t, pelvis_mouth_clamps, (float x, float v, float a, float s, double c, double l, double h),
     (x, v, a, s, c, l, h))
WRAP(float, nc_horizontal_velocity, (float s, float c), (s, c))
WRAP(void, nc_vertical_response, (float *p), (p))
WRAP(float, nc_next_velocity, (float s, float a, float dt), (s, a, dt))
#undef WRAP

namespace physics_test {
namespace {

struct Seams {
  int32_t noclip = 0;
  float speed = 1.0f;
  std::vector<std::pair<int32_t, uint64_t>> sections;
  int before = 0;
};
Seams g_seams;

// Lambdas without captures convert to the plain function pointers of the table, which is why their
// state sits in g_seams. The clock always answers 1000, so a section's start can be compared
// exactly.
const physics_seams_t kSeams = {
    [] { ++g_seams.before; },
    [] { return g_seams.noclip; },
    [] { return g_seams.speed; },
    [] { return uint64_t(1000); },
    [](int32_t section, uint64_t start) {
      g_seams.sections.push_back({section, start});
    },
};

class Pelvis : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    g_seams = Seams{};
    g_rules.clear();
    // The fixes remember things between steps, such as the last good hand offset and the counts,
    // so a test must not inherit them from the one before.
    physics_fixes_reset();
    physics_fixes_set_seams(&kSeams);
    physics_fixes_install();
    vz_wr32(base + kUsage + 4 * 2, 1);  // pelvis 2 is the player's
    fput(rec(2) + 0xC4, 1.0f);          // alive
    fput(rec(2) + 0x38, 1.0f);          // standing height
    // Body and hand start 0.3 m apart along x with equal y and z, so a push on the hand's x
    // changes their distance by just that amount.
    set3(dof(2), {10.0f, 20.0f, 1.0f});
    set3(dof(2) + 0x12C, {10.3f, 20.0f, 1.0f});
    g_fpu_cw = 0x027F;
  }
  void TearDown() override {
    physics_fixes_set_seams(nullptr);
    host_perf_logging_set(0);
    g_fpu_cw = 0x027F;
    PhysicsFixture::TearDown();
  }
  uint32_t rec(uint32_t j) { return base + kPelvisRecords + 220 * j; }
  uint32_t dof(uint32_t j) { return base + kDofs + 768 * j; }
  // A degree of freedom takes 12 bytes: position, then speed at 4, then acceleration at 8. The
  // components of a vector are therefore 12 bytes apart, and the hand's x at 0x12C (300) is number
  // 25 of its pelvis.
  void set3(uint32_t at, rules_vec3_t v) { fput(at, v.x), fput(at + 12, v.y), fput(at + 24, v.z); }
  rules_vec3_t get3(uint32_t at) { return {fget(at), fget(at + 12), fget(at + 24)}; }
  // Runs the hooked pelvis function through the runtime, as the game calls it. Guest arguments are
  // 32-bit words, so the time step travels as the bits of its float.
  void step(uint32_t j, float dt = 1.0f / 60.0f) {
    g_rules.clear();
    invoke(fn_address(100), {j, fbits(dt)}, 0, LX_STDCALL);
  }
};

TEST_F(Pelvis, TheRulesRunInTheirOrder) {
  step(2);  // passive: mode and grip 0
  EXPECT_EQ(g_rules, (std::vector<std::string>{"hand_passive", "hand_follow_enter", "hand_carrier_step",
                                               "hand_follow_leave", "hand_follow_world_velocity",
                                               "hand_recovery_needed"}));
  vz_wr32(base + kPlayer + 0xE28, 1);  // raising: controlled, Movement Speed 2x
  g_seams.speed = 2.0f;
  // Only the second controlled step is compared, because step() clears the list between the two.
  step(2);
  step(2);  // the carrier is active from the second controlled step on
  EXPECT_EQ(g_rules, (std::vector<std::string>{"hand_passive", "hand_frame_share", "hand_carrier_step",
                                               "hand_damping_shift", "hand_damping_shift",
                                               "hand_follow_world_velocity", "hand_recovery_needed"}));
  g_seams.noclip = 1;
  step(2);
  std::vector<std::string> noclip(6, "nc_vertical_response");
  for (const char *r :
       {"hand_passive", "hand_frame_share", "hand_carrier_step", "hand_damping_shift", "hand_damping_shift"})
    noclip.push_back(r);
  noclip.insert(noclip.end(), 12, "nc_next_velocity");
  noclip.push_back("hand_follow_world_velocity");
  noclip.push_back("hand_recovery_needed");
  EXPECT_EQ(g_rules, noclip) << "the first No Clip step has no predicted speeds yet";
  // Now the first No Clip step has left predictions, so the horizontal rule runs for the twelve
  // speeds.
  step(2);
  EXPECT_EQ(std::count(g_rules.begin(), g_rules.end(), "nc_horizontal_velocity"), 12);
  // One passive step, then two controlled ones at 2x and two with No Clip: five steps, and the
  // before callback ran once for each.
  const physics_fixes_counts_t *c = physics_fixes_counts();
  EXPECT_EQ(c->passive, 1u);
  EXPECT_EQ(c->controlled, 4u);
  EXPECT_EQ(g_seams.before, 5);
}

TEST_F(Pelvis, FrameTimerSections) {
  step(2);
  step(0);  // not the human pelvis
  step(9);  // above 7: the original only
  // Three steps leave just one pair of entries, yet the game's own function ran in all three.
  EXPECT_EQ(g_seams.sections, (std::vector<std::pair<int32_t, uint64_t>>{{9, 1000}, {10, 1000}}));
  EXPECT_EQ(std::count(g_script.calls.begin(), g_script.calls.end(), 100u), 3);
}

TEST_F(Pelvis, OneEscapeLineUntilTheHandIsBackAndARecoveryWithoutAnOffset) {
  host_perf_logging_set(1);
  vz_wr32(base + kPlayer + 0xE28, 1);  // controlled: the hand does not ride
  // The pushes add up in the hand's x: 0.3 + 2.3 = 2.6 m, held for two steps, then 1.6 m for two,
  // then 2.6 m again.
  const float moves[] = {2.3f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f};
  for (float push : moves) {
    g_script.pelvis_push = push;
    step(2);
  }
  // 2.6 m: one line; still out: none; back under 1.8 m, then out again: a second one.
  EXPECT_EQ(
      lines_with(
          "[perf-detail] hand-escape: pelvis 2, hand limit 1.600 m, Movement Speed 1.0x; last 24 steps"),
      2);
  EXPECT_EQ(lines_with("hand-recovery:"), 0);
  host_perf_logging_set(0);
  // The same way back to 1.6 m and out to 2.6 m, which would start a new escape line if detail
  // logging were on.
  g_script.pelvis_push = -1.0f;
  step(2);
  g_script.pelvis_push = 1.0f;
  step(2);
  EXPECT_EQ(lines_with("hand-escape:"), 2) << "a detail line: only with detail logging on";
  // Flung 6 m away: brought back under the body; the last good offset is from the first
  // step's... no step was within the limit after the push, and the first was out already.
  physics_fixes_reset();
  // From 0.3 m the push of 6 leads to the 6.3 m in the report. The step judges the hand after the
  // game has moved it, so the good position set here is not remembered.
  set3(dof(2) + 0x12C, {10.3f, 20.0f, 1.0f});
  g_script.pelvis_push = 6.0f;
  step(2);
  const rules_vec3_t hand = get3(dof(2) + 0x12C);
  EXPECT_EQ(hand.x, 10.0f);
  EXPECT_EQ(hand.z, 1.0f + -0.35f) << "0.35 m under the body";
  EXPECT_EQ(physics_fixes_counts()->recoveries, 1u);
  EXPECT_EQ(
      lines_with("[physics-watch] hand-recovery: distance 6.300 m (hand limit 1.600), body 10.00 20.00 1.00, "
                 "hand 16.30 20.00 1.00, hand velocity 0.00 0.00 0.00, phase 1, grab 0, arm urgency 0.00, "
                 "controlled, reason beyond any reach; hand now 10.00 20.00 0.65"),
      1);
  // With a good offset known, the hand goes back to it.
  g_script.pelvis_push = 0.0f;
  // A step without a push at about 0.54 m makes this offset, 0.5 in x and 0.2 in z, the good one.
  // The push of 7 then takes the hand to 17.5 and the recovery returns it to 10.5.
  set3(dof(2) + 0x12C, {10.5f, 20.0f, 1.2f});
  step(2);
  g_script.pelvis_push = 7.0f;
  step(2);
  EXPECT_EQ(fget(dof(2) + 0x12C), 10.5f);
}

TEST_F(Pelvis, CrouchClampOnlyAtSinglePrecision) {
  // Three doubles the clamp reads from the game's globals. Slots are 16 bytes apart, so 8-byte
  // values do not overlap.
  const double F = 0.25, G = 0.5, H = 0.9;
  std::memcpy(g_mem_base + global(195), &F, 8);
  std::memcpy(g_mem_base + global(212), &G, 8);
  std::memcpy(g_mem_base + global(205), &H, 8);
  fput(dof(2) + 0xFC, 2.0f);  // above hi = 0.9 * 0.75
  g_fpu_cw = 0x027F;          // double precision: skipped
  step(2);
  EXPECT_EQ(fget(dof(2) + 0xFC), 2.0f);
  EXPECT_EQ(std::count(g_rules.begin(), g_rules.end(), "pelvis_mouth_clamps"), 0);
  g_fpu_cw = 0x007F;  // single precision
  step(2);
  // About 0.675. The comparison is exact, so the expression repeats the roundings: the difference
  // to float, the product in double, the result to float.
  EXPECT_EQ(fget(dof(2) + 0xFC), float(0.9 * double(float(1.0 - 0.25))));
  EXPECT_EQ(g_rules.back(), "pelvis_mouth_clamps");
}

TEST_F(Pelvis, NoClipKeepsThePartsPredictedSpeeds) {
  host_perf_logging_set(1);
  g_seams.noclip = 1;
  // Contacts are one float per degree of freedom, 256 bytes per pelvis, so index 7 here and in the
  // block below is the same part.
  fput(base + kContacts + 256 * 2 + 4 * 7, 0.5f);  // a push on the right foot
  fput(dof(2) + 12 * 7 + 4, 1.0f);
  fput(dof(2) + 12 * 7 + 8, 6.0f);  // accelerating: predicted 1.1 at dt 1/60
  step(2);
  EXPECT_EQ(fget(base + kContacts + 256 * 2 + 4 * 7), 0.0f);
  fput(dof(2) + 12 * 7 + 4, 3.0f);  // a collision impulse the game added
  step(2);
  // The impulse to 3.0 is replaced by the first step's prediction, 1 + 6/60 = 1.1. This call goes
  // through the wrapper too and adds to g_rules, which this test does not read.
  EXPECT_EQ(fget(dof(2) + 12 * 7 + 4), nc_next_velocity(1.0f, 6.0f, 1.0f / 60.0f));
  // This is the first step's line: it shows the contact as it was before being zeroed, and a speed
  // left alone because no prediction existed yet.
  EXPECT_EQ(
      lines_with("[perf-detail] noclip part DOF 7: contact xy 0.500 0.000 z 0.000, speed 1.000 0.000 -> "
                 "1.000 0.000"),
      1);
}

TEST(Water, Cadence) {
  // The step in use is slightly shorter than the nominal one: 0.999 * 0.02 = 0.01998.
  const float s = 0.02f, used = 0.999f * s;
  const struct {
    float pending;
    int32_t count;
    float rest;
  } cases[] = {{10 * s, 4, 0.0f},
               {5 * used, 4, 0.0f},
               {2.5f * used, 2, 2.5f * used - 2.0f * used},
               {0.5f * used, 0, 0.5f * used}};
  for (const auto &c : cases) {
    const water_steps_t w = water_cadence(c.pending, s);
    EXPECT_EQ(w.count, c.count) << c.pending;
    EXPECT_EQ(w.step, used);
    EXPECT_EQ(w.rest, c.rest) << c.pending;
  }
}

TEST_F(Pelvis, WaterAdvancesInWholeSteps) {
  const uint32_t w = base + kWaterRecord;
  // The step length is reached through two pointers: the record's word at 0x50, then the first
  // word of that block, then offset 28.
  vz_wr32(w + 0x50, w + 0x100);
  vz_wr32(w + 0x100, w + 0x200);
  fput(w + 0x200 + 28, 0.02f);
  fput(w + 0x9C, 0.2f);  // ten steps: four integrated, the rest dropped
  invoke(fn_address(147), {}, w, LX_THISCALL);
  EXPECT_EQ(g_script.water_pending_seen, 4.0f * (0.999f * 0.02f));
  // The scripted water function does not touch the pending time, so this 0 was written by the
  // hook.
  EXPECT_EQ(fget(w + 0x9C), 0.0f);
  fput(w + 0x9C, 0.01f);  // less than a step: kept, the state 2, the game's integration not run
  g_script.calls.clear();
  invoke(fn_address(147), {}, w, LX_THISCALL);
  EXPECT_TRUE(g_script.calls.empty());
  EXPECT_EQ(fget(w + 0x9C), 0.01f);
  EXPECT_EQ(vz_rd32(w + 0xA0), 2u);
  fput(w + 0x200 + 28, 0.0f);  // a step of 0: left to the game
  invoke(fn_address(147), {}, w, LX_THISCALL);
  EXPECT_EQ(g_script.water_pending_seen, 0.01f);
  // A negative pending time also passes through unchanged. The value seen before was 0.01, so the
  // check cannot succeed on an old result.
  fput(w + 0x9C, -1.0f);
  fput(w + 0x200 + 28, 0.02f);
  invoke(fn_address(147), {}, w, LX_THISCALL);
  EXPECT_EQ(g_script.water_pending_seen, -1.0f);
}

TEST_F(Pelvis, RefusedInstallsWarn) {
  lx_overrides_reset();
  // Four bytes past the registered entries there is no override to attach to, so both installs are
  // refused, with one warning each.
  dvh_gva[100] = fn_address(100) + 4;
  dvh_gva[147] = fn_address(147) + 4;
  physics_fixes_install();
  EXPECT_EQ(lines_with("[host] warning: the pelvis height clamps could not be hooked"), 1);
  EXPECT_EQ(lines_with("[host] warning: the water's step pacing could not be hooked"), 1);
}

}  // namespace
}  // namespace physics_test
