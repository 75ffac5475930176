// The level actions over the real runtime: the factory, the effects, the step, the controls,
// the video, Restart Level, hints, map pictures, swaps and the saved state.
#include <cmath>

#include "dvh_play_session.h"
#include "dvh_save.h"
#include "dvh_vpath.h"
#include "hle_binding.h"
#include "level_actions_fixture.h"
#include "lx_guest_ui.h"

namespace la_test {
namespace {

// Searches the live list by the address of the made object. The pointer leads into that list, so
// use it before another action is made or the list is cleared.
const la::Record *record_of(uint32_t object) {
  for (const la::Record &r : la::live().records)
    if (r.object == object) return &r;
  return nullptr;
}

// Each row builds one action from its type and values, passes it through the factory and checks
// the record. Two results are told apart: whether an object is made at all, and whether its record
// is valid. An invalid action is still made, so that it exists and does nothing.
TEST_F(LevelActions, FactoryCaseTable) {
  activate_all("file maps/forest|maps/forest.bmp\n");
  ASSERT_EQ(level_actions_install(), 1);
  place(1, "crate");
  place(2, "gun1");
  place(3, "gun2");
  place(4, "pad");
  g_names["sparks"] = 501;
  using Setup = std::function<void(LevelActions &, uint32_t)>;
  using Check = std::function<void(const la::Record &)>;
  struct Case {
    int32_t type;
    Setup setup;
    bool made, valid;
    Check check;
  };
  const Setup none = [](LevelActions &, uint32_t) {};
  const Check nothing = [](const la::Record &) {};
  const Case cases[] = {
      {99, none, true, false, nothing},
      {100, none, true, true,
       [](const la::Record &r) {
         // These are the defaults for an action without values: factor 0.3, a hold of 4500 ms and
         // two ramps of 1200 ms.
         EXPECT_FLOAT_EQ(r.real[0], 0.3f);
         EXPECT_EQ(r.int1, 4500);
         EXPECT_EQ(r.int2, 1200);
         EXPECT_EQ(r.int3, 1200);
       }},
      {100, [](LevelActions &t, uint32_t o) { t.set_int(o, 4824, 0); }, true, false, nothing},
      // A value of another kind counts as absent: the default hold stays.
      {100, [](LevelActions &t, uint32_t o) { t.set_float(o, 4824, 2.0f); }, true, true,
       [](const la::Record &r) { EXPECT_EQ(r.int1, 4500); }},
      {101, none, true, true, [](const la::Record &r) { EXPECT_FLOAT_EQ(r.real[0], 0.4f); }},
      {102,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 3912, "forest\"map");
         t.set_float(o, 4072, 8.0f);
       },
       true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.text, "forest");
         EXPECT_FLOAT_EQ(r.real[1], 8.0f);
       }},
      {102, [](LevelActions &t, uint32_t o) { t.set_text(o, 3912, std::string(81, 'm')); }, true, false,
       nothing},
      {103,
       [](LevelActions &t, uint32_t o) {
         t.set_int(o, 4008, 3);
         t.set_text(o, 1392, "gun1");
         // A name that is not in the level is skipped without ending the list, whereas the missing
         // text at 1416 ends it. The result is therefore handles 2 and 3, without the crate.
         t.set_text(o, 1400, "nobody");
         t.set_text(o, 1408, "gun2");
         t.set_text(o, 1424, "crate");  // after the first absent text: not read
       },
       true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.guns, (std::vector<uint32_t>{2, 3}));
         EXPECT_EQ(r.int3, 3);
         EXPECT_EQ(r.flags, 1);
       }},
      {104, [](LevelActions &t, uint32_t o) { t.set_float(o, 5328, 25.0f); }, true, true,
       [](const la::Record &r) { EXPECT_FLOAT_EQ(r.real[0], 25.0f); }},
      {105, [](LevelActions &t, uint32_t o) { t.set_text(o, 3912, "cuts/intro"); }, true, true,
       [](const la::Record &r) { EXPECT_EQ(r.text, "cuts\\intro"); }},
      {105, [](LevelActions &t, uint32_t o) { t.set_text(o, 3912, "../intro"); }, true, false, nothing},
      {106,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 3912, "Find");
         t.set_text(o, 5328, "the key");
       },
       true, true, [](const la::Record &r) { EXPECT_EQ(r.text, "Find the key"); }},
      {106, none, true, false, nothing},
      {107, none, false, false, nothing},
      {108, none, false, false, nothing},
      {109,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 3912, "sparks");
         // 300 is clamped to 255, the unset green at 5960 counts as 0 and 16 stays, which gives
         // 0xFF0010.
         t.set_int(o, 5952, 300);
         t.set_int(o, 5968, 16);
       },
       true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.key, 501u);
         EXPECT_EQ(uint32_t(r.int1), 0xFF0010u);
       }},
      {110,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 3912, "crate");
         t.set_text(o, 4416, "pad");
         t.set_float(o, 4616, 3.0f);
       },
       true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.key, 1u);
         EXPECT_EQ(r.target, 4u);
         EXPECT_FLOAT_EQ(r.real[2], 3.0f);
         // Without the 4824 value the duration is -1, a speed that lasts.
         EXPECT_EQ(r.int1, -1);
         EXPECT_EQ(r.int2, 1);
       }},
      {111, [](LevelActions &t, uint32_t o) { t.set_text(o, 3912, "ghost"); }, true, false, nothing},
      {112, [](LevelActions &t, uint32_t o) { t.set_int(o, 5328, 2); }, true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.int1, 2);
         // A value that is absent becomes -1, which leaves the mouse as it is.
         EXPECT_EQ(r.int2, -1);
       }},
      {113, [](LevelActions &t, uint32_t o) { t.set_int(o, 5328, 9); }, true, false, nothing},
      {113, none, true, true, [](const la::Record &r) { EXPECT_EQ(r.int1, 5); }},
      {114,
       [](LevelActions &t, uint32_t o) {
         // The first nested object gives the number of destinations, 2, and of moved objects, 1,
         // with the names from 1400 on. The nested objects from 1400 on in the action itself are
         // the destinations' groups, with their weight at 4008.
         const uint32_t inner = t.set_nested(o, 1392);
         t.set_int(inner, 5328, 2);
         t.set_int(inner, 3912, 1);
         t.set_text(inner, 1400, "crate");
         const uint32_t g0 = t.set_nested(o, 1400), g1 = t.set_nested(o, 1408);
         t.set_int(g0, 4008, 0);
         t.set_int(g1, 4008, 3);
         const uint32_t d = t.set_nested(g1, 1400);
         t.set_float(d, 4600, 1.0f), t.set_float(d, 4608, 2.0f), t.set_float(d, 4616, 3.0f);
         t.set_float(d, 4768, 0.0f), t.set_float(d, 4776, 0.0f), t.set_float(d, 4784, 90.0f);
         // Of the four flags this one alone is set to false; the other three are absent and
         // default to 1.
         t.set_bool(d, 4384, false);
       },
       true, true,
       [](const la::Record &r) {
         ASSERT_EQ(r.destinations.size(), 2u);
         const la::Destination &d = r.destinations[1];
         EXPECT_EQ(d.valid, 1);
         EXPECT_FLOAT_EQ(d.position[2], 3.0f);
         // A turn of 90 degrees about z has sin(45 degrees), about 0.7071, as its z part, which
         // comes last because w is first.
         EXPECT_NEAR(d.orientation[3], std::sin(3.14159265f / 4), 1e-5f);
         EXPECT_EQ(std::vector<uint8_t>(d.flags, d.flags + 4), (std::vector<uint8_t>{1, 1, 1, 0}));
         EXPECT_EQ(r.moved, (std::vector<uint32_t>{1}));
       }},
      {114,
       [](LevelActions &t, uint32_t o) {
         const uint32_t inner = t.set_nested(o, 1392);
         // 200 destinations are refused, and so is the next row, which has a destination but no
         // number of moved objects. Both log the same message, hence the two lines expected at the
         // end.
         t.set_int(inner, 5328, 200);
         t.set_int(inner, 3912, 1);
       },
       true, false, nothing},
      {114, [](LevelActions &t, uint32_t o) { t.set_int(t.set_nested(o, 1392), 5328, 1); }, true, false,
       nothing},
      {115, [](LevelActions &t, uint32_t o) { t.set_text(o, 984, "crate"); }, true, true, nothing},
      {116, [](LevelActions &t, uint32_t o) { t.set_text(o, 984, "crate"); }, true, true, nothing},
      {117,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 3912, "crate");
         t.set_text(o, 1392, "sparks");
       },
       true, true, [](const la::Record &r) { EXPECT_FLOAT_EQ(r.real[1], 0.5f); }},
      {118, [](LevelActions &t, uint32_t o) { t.set_text(o, 1392, "crate"); }, true, true,
       [](const la::Record &r) {
         EXPECT_EQ(r.int1, 0) << "material 0 without the 3912 value";
         EXPECT_EQ(r.int2, 0);
       }},
      {119, none, false, false, nothing},
      {120, [](LevelActions &t, uint32_t o) { t.set_text(o, 1392, "crate"); }, true, false, nothing},
      {120,
       [](LevelActions &t, uint32_t o) {
         t.set_text(o, 1392, "crate");
         t.set_int(o, 3912, 2);
       },
       true, true, [](const la::Record &r) { EXPECT_EQ(r.int2, 100); }},
      {121, [](LevelActions &t, uint32_t o) { t.set_text(o, 1392, "nobody"); }, true, false, nothing},
      {121, [](LevelActions &t, uint32_t o) { t.set_text(o, 1392, "gun2"); }, true, true, nothing},
  };
  for (const Case &c : cases) {
    const uint32_t o = action(c.type);
    c.setup(*this, o);
    // A new trigger per row keeps its action count at 1 for the check below and keeps the rows
    // independent of one another.
    const uint32_t t = trigger();
    const uint32_t made = make(t, o);
    SCOPED_TRACE(c.type);
    // This has to stop the test on a mismatch, because the lines after it read memory through the
    // made object's address.
    ASSERT_EQ(made != 0, c.made);
    if (!made) continue;
    EXPECT_EQ(vz_rd32(made), g_base + 0x3000) << "the hint action class's method table";
    EXPECT_EQ(vz_rd32(made + 4), 1u);
    EXPECT_EQ(vz_rd32(made + 8), 0x4B525631u);
    // The factory adds the action to its trigger itself, raising the count at +0x9c from 0.
    EXPECT_EQ(vz_rd32(t + 0x9c), 1u);
    const la::Record *r = record_of(made);
    // A record is expected for each made object, valid or not, and the next line reads through the
    // pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->valid != 0, c.valid);
    c.check(*r);
  }
  EXPECT_EQ(g_seen.factory, int(std::size(cases))) << "the game's factory runs first every time";
  EXPECT_EQ(lines_with("ActionType 99: a trigger of it lacks a script; it does nothing"), 1);
  EXPECT_EQ(lines_with("ActionType 100: a trigger of it lacks a hold time above 0; it does nothing"), 1);
  EXPECT_EQ(lines_with("ActionType 114: a trigger of it lacks destinations; it does nothing"), 2);
}

TEST_F(LevelActions, TriggerLimitsSlotsAndWhenNothingIsMade) {
  activate({100, 103});
  ASSERT_EQ(level_actions_install(), 1);
  uint32_t t = trigger();
  // The count is written directly instead of adding 16 actions. 16 is full, and 15 leaves room for
  // one more.
  vz_wr32(t + 0x9c, 16);
  EXPECT_EQ(make(t, action(101)), 0u) << "a trigger with 16 actions gets none";
  vz_wr32(t + 0x9c, 15);
  EXPECT_NE(make(t, action(101)), 0u);

  la::live().stale = true;  // as after a world load: the next factory call starts a new list
  const uint32_t reload = action(103);
  set_int(reload, 4008, 3);
  const uint32_t first = make(trigger(), reload);
  ASSERT_NE(first, 0u);
  // The record made just before is gone with the stale list, so numbering begins at 0 again.
  EXPECT_EQ(record_of(first)->ordinal, 0);
  EXPECT_EQ(la::live().state.slots[0], 3) << "runs 3 as the first action";
  // With the reload action this makes 257 records. The state keeps 256 slots, so the last action
  // has ordinal 256 and no slot to save, but it still exists.
  for (int i = 1; i < 257; ++i) ASSERT_NE(make(trigger(), action(100)), 0u);
  EXPECT_EQ(la::live().records.size(), 257u);
  EXPECT_EQ(la::live().state.slot_count, 256u) << "the 257th action has no slot";
  EXPECT_EQ(record_of(g_seen.added.back())->ordinal, 256);

  g_seen.new_fails = true;
  // When the game's allocation fails, the factory returns 0, as it does for a type it does not
  // make.
  EXPECT_EQ(make(trigger(), action(100)), 0u);
  g_seen.new_fails = false;
  g_alias_entry = 0;
  dvh_custom_level_deactivate();
  EXPECT_TRUE(la::live().records.empty()) << "the level's end frees the records";
  EXPECT_EQ(make(trigger(), action(100)), 0u) << "no custom level: the game's factory alone";
}

// Starts one action after another on one world, so later steps build on earlier ones: the gun, the
// logged messages and the state are shared. A new step that logs a message also changes the count
// expected at the end.
TEST_F(LevelActions, EffectsByType) {
  activate_all();
  ASSERT_EQ(level_actions_install(), 1);
  const uint32_t player = g_base + kPlayer;
  // The player has 40 of 100 health, so that the damage of 25 below leaves 15 and a second hit
  // would be visible.
  rec::put_float(player + 0x50, 40.0f);
  rec::put_float(player + 0x54, 100.0f);
  place(1, "crate", 5, 6, 7);
  physics(1);
  place(2, "gun1");
  vz_wr32(object_at(2), g_base + 0x3100);  // a gun
  // +0x68 is the number of rounds the gun takes and +0x6c the number it has, as the reload below
  // fills the second from the first. The player's word at +0xe34 points to the gun in hand.
  vz_wr32(object_at(2) + 0x68, 30);
  vz_wr32(player + 0xe34, object_at(2));
  place(3, "switch");
  vz_wr8(object_at(3) + 0x100 + 0xb8, 1);
  vz_wr32(object_at(3) + 0x100 + 0xbc, 9);
  g_names["sparks"] = 501;
  // A starting colour that differs from the wanted one in all three channels shows that the effect
  // replaces the whole word.
  vz_wr32(particle_at(1) + 4, 0x112233);

  auto made = [this](uint32_t o) {
    const uint32_t m = make(trigger(), o);
    EXPECT_NE(m, 0u);
    return m;
  };
  // 101 then 104 (once-only, twice), 106, 112, 120, 110, 109, 103, 114, 115.
  uint32_t o = action(101);
  set_float(o, 10776, 0.5f);
  start_object(made(o));
  EXPECT_FLOAT_EQ(time_scale(), 0.5f);

  o = action(104);
  set_float(o, 5328, 25.0f);
  // The 4008 value makes this action once-only. Its slot then goes to 1 when it has acted, and a
  // saved slot keeps it from acting again after a reload.
  set_bool(o, 4008, true);
  const uint32_t hurt = made(o);
  start_object(hurt);
  start_object(hurt);
  EXPECT_FLOAT_EQ(rec::get_float(player + 0x50), 15.0f) << "a once-only action acts once";
  EXPECT_EQ(la::live().state.slots[record_of(hurt)->ordinal], 1);

  o = action(106);
  set_text(o, 3912, "Find the key");
  start_object(made(o));
  EXPECT_STREQ(la::live().state.hint, "Find the key");
  // This object has no record, so the start goes on to the game's own code. The count of 1 below
  // also shows that the level's actions started so far did not reach that code.
  start_object(g_base + 0x7000);  // a hint of the game's own
  EXPECT_STREQ(la::live().state.hint, "") << "the game's hint ends the level's hint";
  EXPECT_EQ(g_seen.starts, 1);

  o = action(112);
  set_int(o, 5328, 0);
  set_int(o, 4008, 0);
  start_object(made(o));
  EXPECT_EQ(la::live().state.key_mask, 0u);
  EXPECT_EQ(la::live().state.mouse_off, 1u);

  o = action(120);
  set_text(o, 1392, "switch");
  set_int(o, 3912, 2);
  set_int(o, 4008, 50);
  set_bool(o, 5328, true);
  start_object(made(o));
  const uint32_t trig = object_at(3) + 0x100;
  EXPECT_EQ(vz_rd32(trig + 0xa8), 2u);
  // 50 percent as la_probability gives it: 50 * 42949672.
  EXPECT_EQ(vz_rd32(trig + 0xac), 2147483600u);
  // The 9 put there above is replaced by the new count of 2, and the same count goes into the
  // state so that a save can hold it.
  EXPECT_EQ(vz_rd32(trig + 0xbc), 2u);
  ASSERT_EQ(la::live().state.fire_count, 1u);
  EXPECT_EQ(la::live().state.fires[0].count, 2);

  o = action(110);
  set_text(o, 3912, "crate");
  set_float(o, 4600, 1.0f);
  set_int(o, 4824, 500);
  start_object(made(o));
  ASSERT_EQ(la::live().state.fixed_count, 1u);
  EXPECT_FLOAT_EQ(la::live().state.fixed[0].time, 0.5f);
  // The gun was placed without physics, so the action logs a message instead of adding a second
  // fixed speed. This is the first of the two messages the budget check subtracts.
  o = action(110);
  set_text(o, 3912, "gun1");  // no physics
  start_object(made(o));
  EXPECT_EQ(lines_with("ActionType 110: an object is not in the level, or has no physics"), 1);

  o = action(109);
  set_text(o, 3912, "sparks");
  set_int(o, 5952, 255);
  start_object(made(o));
  EXPECT_EQ(vz_rd32(particle_at(1) + 4), 0xFF0000u);

  o = action(103);
  // One run and no gun named: the gun in the player's hand is filled. The first start takes it
  // from 0 to 30, and the second finds the run used up.
  set_int(o, 4008, 1);
  const uint32_t reload = made(o);
  vz_wr32(object_at(2) + 0x6c, 0);
  start_object(reload);
  EXPECT_EQ(vz_rd32(object_at(2) + 0x6c), 30u);
  vz_wr32(object_at(2) + 0x6c, 0);
  start_object(reload);
  EXPECT_EQ(vz_rd32(object_at(2) + 0x6c), 0u) << "no runs left";

  o = action(114);
  {
    const uint32_t inner = set_nested(o, 1392);
    set_int(inner, 5328, 1);
    set_int(inner, 3912, 1);
    set_text(inner, 1400, "crate");
    const uint32_t g = set_nested(o, 1400);
    // A single group with a weight above 0 is picked whatever the random number is, so the
    // teleport can be checked exactly.
    set_int(g, 4008, 1);
    // The destination is named by an object here, in place of the position and angles of the
    // factory table.
    set_text(set_nested(g, 1400), 4416, "switch");
  }
  start_object(made(o));
  ASSERT_EQ(g_seen.teleports.size(), 1u);
  EXPECT_EQ(g_seen.teleports[0][0], g_base + 0x3200);
  EXPECT_EQ(g_seen.teleports[0][2], 1u) << "the crate moves";
  EXPECT_EQ(g_seen.teleports[0][10], 0x01010101u) << "the four flags";

  o = action(115);
  set_text(o, 984, "gun1");
  set_bool(o, 4008, true);
  // With one round left, the use must give -1, the empty mark, and not 0; this is the
  // la_rounds_left(1, 1) case.
  vz_wr32(object_at(2) + 0x6c, 1);
  set_bool(o, 4824, true);
  start_object(made(o));
  EXPECT_EQ(g_seen.uses, (std::vector<uint32_t>{object_at(2), object_at(2)})) << "used, then the request";
  EXPECT_EQ(int32_t(vz_rd32(object_at(2) + 0x6c)), -1) << "one round left is marked empty";
  EXPECT_EQ(vz_rd32(g_base + kUseCount), 1u);

  o = action(118);
  set_text(o, 1392, "crate");  // no animating mesh
  start_object(made(o));
  EXPECT_EQ(lines_with("ActionType 118: there is no animating mesh of that name, material or frame"), 1);

  // The budget: 63 messages, one closing line, then nothing.
  o = action(115);
  set_text(o, 984, "crate");
  const uint32_t use = made(o);
  // The object is removed after the action is made, so the record is valid and each start fails on
  // its own, logging a message.
  g_present.erase(1);
  for (int i = 0; i < 80; ++i) start_object(use);
  // Messages share one budget of 63 across the action types. Two went to types 110 and 118 above,
  // which leaves 61 for these 80 starts.
  EXPECT_EQ(lines_with("ActionType 115: its object is not in the level"), 63 - 2);
  EXPECT_EQ(lines_with("later action messages are not logged"), 1);
}

TEST_F(LevelActions, StepSpeedsControlsAndFixedSpeeds) {
  activate({100, 110});
  ASSERT_EQ(level_actions_install(), 1);
  place(1, "crate");
  physics(1);
  const uint32_t slow = make(trigger(), action(100));
  const float v[3] = {0, 0, 2};
  // A duration of -1 ms lasts, so the crate is pushed through the whole test until its object is
  // taken away. The last argument is the keep flag, which the next call sets.
  ASSERT_EQ(level_actions_fixed_velocity(1, v, -1, 0), 1);
  EXPECT_EQ(level_actions_fixed_velocity(1, v, 100, 1), 0) << "keep leaves the one it has";
  EXPECT_EQ(level_actions_fixed_velocity(77, v, 100, 0), 0) << "no such object";
  // A step before the start gives the runtime a clock value to measure the first frame from.
  step_at(1.0f);
  start_object(slow);
  float clock = 1.0f;
  // The clock advances by scaled time, as the game's does: twelve frames of 0.1 s make the 1200 ms
  // of the default slowing ramp.
  for (int i = 0; i < 12; ++i) step_at(clock += 0.1f * time_scale());
  EXPECT_NEAR(time_scale(), 0.3f, 0.02f);
  step_at(clock += 2.0f);  // a frame of more than 0.5 s advances no slow motion
  EXPECT_NEAR(time_scale(), 0.3f, 0.02f);
  // Hold and return take 4.5 + 1.2 = 5.7 s, so 70 frames, 7 s, end slow motion. Had the 2 s jump
  // above counted, the factor check after it could still pass, but not because time stood still.
  for (int i = 0; i < 70; ++i) step_at(clock += 0.1f * time_scale());
  EXPECT_FLOAT_EQ(time_scale(), 1.0f);
  EXPECT_FALSE(la::live().state.speed.on);
  ASSERT_GE(g_seen.motions.size(), 80u) << "the fixed speed pushes every frame";
  // 0x40000000 is 2.0f, the z part of the velocity passed in.
  EXPECT_EQ(g_seen.motions[0][4], 0x40000000u);
  EXPECT_EQ(g_seen.motions[0][6], object_at(1));
  g_present.erase(1);
  step_at(clock += 0.1f);
  EXPECT_EQ(la::live().state.fixed_count, 0u) << "its object is gone: it ends";

  // The control filter.
  la_controls_set(&la::live().state, 2, 0);
  const uint32_t input = g_base + 0x6000;
  // All words start with all bits set, so a cleared bit can only come from the filter. The word at
  // +0x1c must stay untouched.
  for (uint32_t i = 0; i < 8; ++i) vz_wr32(input + 4 * i, 0xFFFFFFFFu);
  level_actions_input(input);
  EXPECT_EQ(vz_rd32(input + 0x14), 0xE0FFFFFEu);
  EXPECT_EQ(vz_rd32(input + 0xc), 0u);
  EXPECT_EQ(vz_rd32(input + 0x4), 0u);
  EXPECT_EQ(vz_rd32(input + 0x1c), 0xFFFFFFFFu);
}

// The play window is in front; the word at +4 of the window is the video target.
int32_t play_window(lx_guest_ui_t *ui) {
  *ui = {};
  ui->screen = 3, ui->class_kind = 1, ui->count = 1, ui->window = g_base + 0x6100;
  // 0x77 is 119, the number expected in the begin call below.
  vz_wr32(ui->window + 4, 0x77);
  return 1;
}

TEST_F(LevelActions, VideoCallsInOrder) {
  file("cuts/intro.smk", "smk");
  activate({105});
  ASSERT_EQ(level_actions_install(), 1);
  lx_guest_ui_set_probe(play_window);
  uint32_t o = action(105);
  set_text(o, 3912, "cuts/intro");
  start_object(make(trigger(), o));
  o = action(105);
  set_text(o, 3912, "cuts/missing");
  const uint32_t missing = make(trigger(), o);
  step_at(1.0f);
  const std::vector<std::string> order = {"open", "begin 119", "play cuts\\intro", "end", "close 1"};
  // The order matters: the video is opened before it begins on the window's target, and the
  // closing calls come after playing has ended.
  EXPECT_EQ(g_seen.calls, order);
  g_seen.calls.clear();
  start_object(missing);
  step_at(2.0f);
  // For a video without a file in the level the folder is asked for and nothing is opened or
  // begun.
  EXPECT_EQ(g_seen.calls, std::vector<std::string>{"folder"});
  EXPECT_EQ(lines_with("ActionType 105: the video cuts\\missing could not be played"), 1);
  // The request is dropped after the failure, so the following frames do not try it again.
  EXPECT_STREQ(la::live().pending_video, "");
  // The probe is set for the whole process; left in place, it would answer for later tests too.
  lx_guest_ui_set_probe(nullptr);
}

void session_line(const char *channel, const char *line) {
  // The line is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  lx_log(channel, "%s", line);
}

// Covers three ways through a restart: the direct one, with purge and load; the game's own when
// the folder is unknown; and the game's own when there is no current scene.
TEST_F(LevelActions, RestartBothPaths) {
  activate({100});
  ASSERT_EQ(level_actions_install(), 1);
  dvh_session_set_log(session_line);
  dvh_session_info_t info = {};
  info.type = 2;
  info.package = "pkg";
  dvh_session_begin(&info);
  rec::put_text(g_base + kSceneHolder + 10, "A.SCN");
  g_seen.restart_result = 1;
  // The third argument of invoke is the object the function is called on; the restart needs no
  // real one here.
  EXPECT_EQ(invoke(fn(la::kRestart), {}, 0x99), 1u);
  EXPECT_EQ(g_seen.calls,
            (std::vector<std::string>{"folder", "purge", "load C:\\DRAVENHOLT\\DATA\\A.SCN|A.SCN"}));
  g_seen.calls.clear();
  // With the folder refused, no path to the scene can be built. The attempt therefore ends after
  // the folder call and goes to the game's restart, which still reports 1.
  g_seen.folder_ok = 0;
  EXPECT_EQ(invoke(fn(la::kRestart), {}, 0x99), 1u);
  EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"folder", "game restart"}));
  EXPECT_EQ(lines_with(
                "the level's folder is unknown: the world is purged and read again without a loading screen"),
            1);
  rec::put_text(g_base + kSceneHolder + 10, "");
  g_seen.calls.clear();
  invoke(fn(la::kRestart), {}, 0x99);
  // An empty scene name is noticed first, so not even the folder is asked for.
  EXPECT_EQ(g_seen.calls, std::vector<std::string>{"game restart"});
  EXPECT_EQ(lines_with("requested without a current scene: the game's own Restart Level"), 1);
  EXPECT_EQ(lines_with("[restart] result=ready old_world_generation=0 new_world_generation=1"), 1)
      << "the direct path purged and read the world again";
  EXPECT_EQ(lines_with("[level] begin reason=restart scene=A.SCN"), 1)
      << "the game's own path is a level load";
  dvh_session_end();
  dvh_session_set_log(nullptr);
}

}  // namespace
}  // namespace la_test

namespace la_test {
namespace {

// Saves on drive D: of the import layer, over a temporary folder.
class LevelActionSaves : public LevelActions {
 protected:
  void SetUp() override {
    // The base class must come first, because run_log.folder() is used on the next line.
    LevelActions::SetUp();
    saves = run_log.folder() + "/saves";
    std::filesystem::create_directories(saves);
    layer = dvh_vpath_new();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(dvh_vpath_mount(layer, 'D', saves.c_str()), 1);
    hle_init(layer, 0x00400000, "C:\\dravholt.exe");
  }
  void TearDown() override {
    // The order reverses SetUp: the runtime was given the layer and must let go of it before the
    // layer is freed, and the base class goes last.
    hle_shutdown();
    dvh_vpath_free(layer);
    LevelActions::TearDown();
  }
  // The game's save of the fixture's level, closed by the save gate with the host's blocks.
  void save(const std::string &name) {
    const std::string tmp = saves + "/~save.tmp", final_path = saves + "/" + name;
    std::filesystem::copy_file(std::string(DVH_LEVELDATA_FIXTURES) + "/save_campaign.scx", tmp,
                               std::filesystem::copy_options::overwrite_existing);
    char message[256] = "";
    // A failed assertion in this helper leaves the helper only, and the test goes on. The callback
    // gives the same answer, 1, whatever save it is shown.
    ASSERT_EQ(dvh_save_finish(
                  final_path.c_str(), tmp.c_str(), "pkg", [](const dvh_save_info_t *) { return 1u; }, message,
                  sizeof message),
              1)
        << message;
  }
  // The game's world load of path; the made actions' loads each read from words, and advanced is
  // how far the load pointers moved in all.
  int32_t load(const std::string &path) {
    // The path goes through guest memory, since the function called takes a guest address. Each
    // call overwrites the path before it.
    rec::put_text(g_base + 0x6800, path.c_str());
    return int32_t(invoke(fn(la::kWorldLoad), {g_base + 0x6800}, 0x55));
  }
  // The host folder behind drive D:, so "D:\\X" in the guest is saves + "/X" here.
  std::string saves;
  // Owned by the fixture: made in SetUp and freed in TearDown.
  dvh_vpath *layer = nullptr;
};

// Written by the world build of the save test, whose lambda captures nothing and so needs a global
// to report through.
uint32_t g_advanced = 0;

TEST_F(LevelActionSaves, AVersion25LevelSavesAndReloadsItsActionSlots) {
  activate({101, 104, 105, 113});
  // The package scene read last is of version 25.
  std::string scene(8, '\0');
  // 0x19 is 25, written as four little-endian bytes at offset 8. The explicit length is needed
  // because the literal contains zero bytes.
  scene += std::string("\x19\0\0\0", 4) + "w.grf";
  char host[1024];
  ASSERT_TRUE(dvh_custom_level_find("a.scn", host, sizeof host));
  size_t adapted = 0;
  // The adapted scene itself is not wanted and is freed at once; the call is made for the version
  // it records, checked next.
  std::free(dvh_custom_level_adapt_scene(host, scene.data(), scene.size(), &adapted, nullptr));
  ASSERT_EQ(dvh_custom_level_scene_version(), 25);
  ASSERT_EQ(level_actions_install(), 1);

  // The lambda below has no captures, so it reaches the fixture through this static pointer. It is
  // set anew on each run.
  static LevelActionSaves *self;
  self = this;
  g_seen.world_build = [] {
    // Three actions of one trigger, then the scene's bytes of each: 104 and 105 once-only
    // (bit 1 set: already done), 113 asking for AI type 3.
    const uint32_t t = self->trigger();
    uint32_t o = self->action(104);
    self->set_float(o, 5328, 10.0f);
    self->set_bool(o, 4008, true);
    uint32_t objects[4] = {self->make(t, o)};
    o = self->action(105);
    self->set_text(o, 3912, "cuts/intro");
    self->set_bool(o, 4008, true);
    objects[1] = self->make(t, o);
    objects[2] = self->make(t, self->action(113));
    o = self->action(101);
    self->set_float(o, 10776, 0.5f);
    objects[3] = self->make(t, o);
    // One word per object in the order made: 2 for action 104, 0 for 105, 3 for 113 and 0 for 101.
    const uint32_t words = g_base + 0x6900;
    vz_wr32(words, 2), vz_wr32(words + 4, 0), vz_wr32(words + 8, 3), vz_wr32(words + 12, 0);
    uint32_t at = words;
    // Each load returns the address after what it read, and the next one starts there. Four
    // actions of 4 bytes move it by 16; one wrong size would shift the words of the actions after
    // it.
    for (uint32_t object : objects) at = self->invoke(fn(la::kHintLoad), {at}, object);
    g_advanced = at - words;
  };
  EXPECT_EQ(load("C:\\DATA\\A.SCN"), 0);
  EXPECT_EQ(g_advanced, 16u) << "a package scene of version 25 holds 4 bytes per action of these types";
  EXPECT_EQ(la::live().state.slots[0], 1) << "104 was done already";
  EXPECT_EQ(la::live().state.slots[1], 0);
  EXPECT_EQ(la::live().pending_ai, 3);

  // Play: the game at half speed; save; the state goes into the save's host block.
  start_object(g_seen.added[3]);
  ASSERT_FLOAT_EQ(time_scale(), 0.5f);
  // The scene's word for this slot was 0, so a 1 after the reload can only have come from the
  // saved state.
  la::live().state.slots[1] = 1;
  save("SAVEGAME.001");
  uint8_t payload[4096];
  const uint32_t length = dvh_save_read_state((saves + "/SAVEGAME.001").c_str(), payload, sizeof payload);
  // The hint is empty and there are four slots, no fixed speeds, swaps or fire counts: 4 + 32 + 12
  // + 4 + 4 + 16 + 81 + 16 + 4 * 4 = 185 bytes.
  EXPECT_EQ(length, 4u + 32 + 12 + 4 + 4 + 4 * 4 + 81 + 16 + 4 + 4 + 4 + 4);
  std::printf("the saved game's DVHSTATE block holds %u bytes\n", length);

  // Reloading the save reads no scene bytes and restores the slots and the speed.
  rec::put_float(g_base + kTimeScale, 1.0f);
  EXPECT_EQ(load("D:\\SAVEGAME.001"), 0);
  // The world build runs again with the same words, but the loads must leave the address where it
  // was, as a saved game has nothing there to read.
  EXPECT_EQ(g_advanced, 0u) << "a saved game holds none of the scene's bytes";
  EXPECT_EQ(la::live().state.slots[1], 1);
  EXPECT_FLOAT_EQ(time_scale(), 0.5f) << "the half speed is back at once";

  // The temporary save is read back as well.
  std::filesystem::copy_file(saves + "/SAVEGAME.001", saves + "/TEMP.SCX");
  rec::put_float(g_base + kTimeScale, 1.0f);
  // The slot is cleared first, otherwise the value left by the load before would satisfy the
  // check.
  la::live().state.slots[1] = 0;
  EXPECT_EQ(load("D:\\TEMP.SCX"), 0);
  EXPECT_EQ(la::live().state.slots[1], 1);
  EXPECT_FLOAT_EQ(time_scale(), 0.5f);

  // A failed load neither restores nor applies.
  g_seen.load_result = -1;
  rec::put_float(g_base + kTimeScale, 1.0f);
  EXPECT_EQ(load("D:\\SAVEGAME.001"), -1);
  EXPECT_FLOAT_EQ(time_scale(), 1.0f);

  // After the level ends the save code gets no state from the level actions.
  dvh_custom_level_deactivate();
  save("SAVEGAME.002");
  EXPECT_EQ(dvh_save_read_state((saves + "/SAVEGAME.002").c_str(), payload, sizeof payload), 0u);
}

TEST_F(LevelActions, HintsMapsAndSwapsUndoneAtTheNextLoad) {
  // A 4 x 2 BMP of 32 bits: the map cells keep its words.
  std::string bmp(54, '\0');
  // Writes the low n bytes of v, lowest first, the byte order of BMP fields.
  auto put = [&bmp](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp[at + size_t(i)] = char(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  // 54 bytes of header and 4 * 2 * 4 = 32 bytes of pixels, then 4 columns, 2 rows, one plane and
  // 32 bits.
  put(2, 54 + 32, 4), put(10, 54, 4), put(14, 40, 4), put(18, 4, 4), put(22, 2, 4), put(26, 1, 2),
      put(28, 32, 2);
  // The bytes are blue 0x10, green 0x20, red 0x30 and alpha 0xFF, which read as one little-endian
  // word give 0xFF302010.
  for (uint32_t i = 0; i < 8; ++i) bmp += std::string("\x10\x20\x30\xFF", 4);
  file("maps/forest.bmp", bmp);
  file("menu/hint_strings.txt", "  \"Find the key\" = \"Trouvez la clef\"\nbroken = \"no end\n");
  activate({102, 106, 118}, "file maps/forest|maps/forest.bmp\n");
  ASSERT_EQ(level_actions_install(), 1);
  // The current hint has id 7, so string 18007, which is 18000 + 7, is the one answered with the
  // level's text.
  vz_wr32(g_base + kHintId, 7);

  char text[64];
  EXPECT_EQ(level_actions_hint(18007, text, sizeof text), 0) << "no level hint";
  uint32_t o = action(106);
  set_text(o, 3912, "Find the key");
  start_object(make(trigger(), o));
  EXPECT_EQ(level_actions_hint(18006, text, sizeof text), 0) << "another string id";
  ASSERT_EQ(level_actions_hint(18007, text, sizeof text), 1);
  EXPECT_STREQ(text, "Trouvez la clef");
  o = action(106);
  set_text(o, 3912, "broken");
  start_object(make(trigger(), o));
  ASSERT_EQ(level_actions_hint(18007, text, sizeof text), 1);
  // The level's own text is the fallback when the file gives no translation for it.
  EXPECT_STREQ(text, "broken") << "a line without its closing quote is skipped";

  EXPECT_EQ(level_actions_map(), nullptr);
  o = action(102);
  set_text(o, 3912, "forest");
  set_float(o, 4600, 100.0f), set_float(o, 4608, 50.0f);
  start_object(make(trigger(), o));
  const level_actions_map_t *map = level_actions_map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->columns, 4u);
  EXPECT_EQ(map->rows, 2u);
  EXPECT_EQ(map->cells[0], 0xFF302010u) << "the decoder's 0xAARRGGBB words";
  EXPECT_EQ(map->generation, 1u);
  // Asking again returns the prepared picture; a generation that rose here would mean it had been
  // built a second time.
  EXPECT_EQ(level_actions_map()->generation, 1u) << "prepared once";
  o = action(102);
  set_text(o, 3912, "nowhere");
  start_object(make(trigger(), o));
  // A picture that cannot be read also hides the one shown before. The second call must fail
  // without logging again.
  EXPECT_EQ(level_actions_map(), nullptr);
  EXPECT_EQ(level_actions_map(), nullptr);
  EXPECT_EQ(lines_with("ActionType 102: the map picture nowhere cannot be read"), 1)
      << "one message per name";

  // An animated mesh of two materials and three frames; textures count references at +4.
  const uint32_t crate = place(1, "crate");
  const uint32_t mesh = g_base + 0x7000, materials = mesh + 0x200, frames = mesh + 0x280;
  vz_wr32(crate + 0x300 + 8, mesh);
  vz_wr32(mesh, g_base + kVtable);
  // Two materials listed at +0x3c and three frames listed at +0xac. Materials start with textures
  // 0 and 1, frames hold textures 2 to 4, and each texture begins with one reference.
  vz_wr32(mesh + 0x38, 2), vz_wr32(mesh + 0x3c, materials);
  vz_wr32(mesh + 0xa8, 3), vz_wr32(mesh + 0xac, frames);
  auto texture = [](uint32_t i) { return g_base + 0x7800 + i * 0x20; };
  for (uint32_t i = 0; i < 5; ++i) vz_wr32(texture(i), g_base + kVtable), vz_wr32(texture(i) + 4, 1);
  vz_wr32(materials, texture(0)), vz_wr32(materials + 4, texture(1));
  for (uint32_t i = 0; i < 3; ++i) vz_wr32(frames + 4 * i, texture(2 + i));
  auto swap = [&](int32_t material, int32_t frame) {
    const uint32_t a = action(118);
    set_text(a, 1392, "crate");
    // The action counts materials from 1, so the index is raised by one; frames are passed as they
    // are.
    set_int(a, 3912, material + 1);
    set_int(a, 5328, frame);
    start_object(make(trigger(), a));
  };
  swap(0, 1);
  EXPECT_EQ(vz_rd32(materials), texture(3));
  // The material's reference to texture 0 passes to the undo entry, so its count does not drop.
  // Frame 1 is texture 3, which gains a reference for the material.
  EXPECT_EQ(vz_rd32(texture(0) + 4), 1u) << "the texture before stays alive for the undo";
  EXPECT_EQ(vz_rd32(texture(3) + 4), 2u);
  swap(0, 2);
  EXPECT_EQ(vz_rd32(materials), texture(4));
  // The second swap releases texture 3, an intermediate one. The undo entry keeps texture 0, the
  // one from before the first swap.
  EXPECT_EQ(vz_rd32(texture(3) + 4), 1u);
  ASSERT_EQ(la::live().state.swap_count, 1u) << "one entry per material";
  EXPECT_EQ(la::live().state.swaps[0].frame, 2);
  // The frames are 0 to 2, so frame 3 is refused with a message and leaves the material alone.
  swap(1, 3);  // no such frame
  EXPECT_EQ(lines_with("ActionType 118: there is no animating mesh of that name, material or frame"), 1);

  // The undo runs as part of the next world load and has to give back the exact references:
  // texture 0 returns to the material and texture 4 loses the one it gained.
  invoke(fn(la::kWorldLoad), {g_base + 0x6800}, 0x55);
  EXPECT_EQ(vz_rd32(materials), texture(0)) << "the next load puts the texture before back";
  EXPECT_EQ(vz_rd32(texture(0) + 4), 1u);
  EXPECT_EQ(vz_rd32(texture(4) + 4), 1u);
  // No count reached 0 on the way, so no texture's destructor may have run.
  EXPECT_TRUE(g_seen.destroyed.empty());
  EXPECT_STREQ(la::live().state.hint, "") << "the load resets the state";
  EXPECT_EQ(la::live().state.swap_count, 0u);
}

}  // namespace
}  // namespace la_test
