// Gameplay input: the rules of movement, look, commands and crouch, and the read-around over a
// control-input object in guest memory with a fake pad.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "dvh_edition.h"
#include "fake_pads.h"
#include "gm_memory.h"
#include "log_capture.h"
#include "pad_play.h"

namespace {

dvh_gamepad_settings_t defaults() {
  dvh_gamepad_settings_t s;
  dvh_gamepad_defaults(&s);
  return s;
}

// A result of 2 is a restart, 0 an ordinary read and 1 a read inside another. The first argument
// forces a restart even with no time passed; otherwise a gap of 0.3 s does and 0.2 s does not. A
// zero third argument also restarts, even for an inner read.
TEST(PadPlay, ReadKindAndTriggers) {
  EXPECT_EQ(pad_read_kind(1, 0, 1, 0.0f), 2);
  EXPECT_EQ(pad_read_kind(0, 0, 1, 0.3f), 2);
  EXPECT_EQ(pad_read_kind(0, 0, 1, 0.2f), 0);
  EXPECT_EQ(pad_read_kind(0, 1, 1, 0.2f), 1);
  EXPECT_EQ(pad_read_kind(0, 1, 0, 0.0f), 2);

  const float dz = 0.12f;
  // Remembers which triggers count as held between calls, so pressing and letting go can have
  // different limits.
  pad_trigger_latches_t l{};
  lx_gamepad_state_t s{};
  s.buttons = LX_PAD_LTRIGGER | LX_PAD_SOUTH;  // trigger bits of a reading are cleared
  s.left_trigger = dz + 0.05f;
  EXPECT_EQ(pad_buttons_with_trigger_hold(&s, &l, dz), (uint32_t)LX_PAD_SOUTH);
  // A pull of 0.05 past the dead zone is not yet a press, but 0.09 is. After that 0.001 past it is
  // enough to keep the press, and only the dead zone value itself ends it.
  s.left_trigger = dz + 0.09f;
  EXPECT_EQ(pad_buttons_with_trigger_hold(&s, &l, dz), (uint32_t)(LX_PAD_SOUTH | LX_PAD_LTRIGGER));
  s.left_trigger = dz + 0.001f;
  EXPECT_EQ(pad_buttons_with_trigger_hold(&s, &l, dz) & LX_PAD_LTRIGGER, (uint32_t)LX_PAD_LTRIGGER);
  s.left_trigger = dz;
  EXPECT_EQ(pad_buttons_with_trigger_hold(&s, &l, dz) & LX_PAD_LTRIGGER, 0u);
  // The variant without latches has a single limit: anything above the dead zone is a press.
  s.right_trigger = dz + 0.01f;
  EXPECT_EQ(pad_buttons_with_triggers(&s, dz), (uint32_t)(LX_PAD_SOUTH | LX_PAD_RTRIGGER));
}

TEST(PadPlay, MovementFromTheLeftStick) {
  dvh_gamepad_settings_t s = defaults();
  // Negative y is forward. Full tilt gives 1 forward but 0.4 backward and 0.6 sideways, and 0.1 on
  // both axes stays inside the default dead zone.
  struct Case {
    float x, y, strafe, forward;
  } cases[] = {{0, -1, 0, 1}, {0, 1, 0, -0.4f}, {1, 0, 0.6f, 0}, {0.1f, 0.1f, 0, 0}, {-1, 0, -0.6f, 0}};
  for (const Case &c : cases) {
    lx_gamepad_state_t st{};
    st.left_x = c.x;
    st.left_y = c.y;
    pad_gameplay_t out;
    pad_gameplay_from(&st, 0, &s, 0, &out, 0.016f);
    EXPECT_NEAR(out.strafe, c.strafe, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(out.forward, c.forward, 1e-6) << c.x << "," << c.y;
  }
  // The game's walk key also held: the sum is clamped.
  pad_gameplay_t out{0.6f, 1.0f, 0, 0, 0};
  // Keyboard and pad both give full speed: 0.6 + 0.6 is cut back to 0.6 and 1 + 1 to 1, so using
  // both is no faster.
  pad_game_values_t v{0.6f, 1.0f, 0, 0};
  pad_merge_sinput(&v, &out, 0);
  EXPECT_FLOAT_EQ(v.strafe, 0.6f);
  EXPECT_FLOAT_EQ(v.forward, 1.0f);
  float x, y;
  // The dead zone is measured on the length of the stick vector: 0.3 and 0.4 make exactly 0.5,
  // which still counts as inside.
  pad_stick_shape(&x, &y, 0.3f, 0.4f, 0.5f);
  EXPECT_EQ(x, 0.0f);
  pad_stick_shape(&x, &y, 3.0f, 4.0f, 0.0f);
  EXPECT_NEAR(sqrtf(x * x + y * y), 1.0f, 1e-6) << "full tilt is length 1";
  // Input outside 0 to 1 is clamped before it can give a negative or too fast turn.
  EXPECT_FLOAT_EQ(pad_look_curve(-1), 0.0f);
  EXPECT_FLOAT_EQ(pad_look_curve(2), 1.0f);
  EXPECT_FLOAT_EQ(pad_trigger_shape(0.1f, 0.12f), 0.0f);
}

TEST(PadPlay, LookCountsCarryTheirFraction) {
  dvh_gamepad_settings_t s = defaults();
  s.stick_deadzone = 0;  // below the settings range, as the worked example takes it
  lx_gamepad_state_t st{};
  st.right_x = 0.5f;
  pad_gameplay_t out;
  // Half tilt comes out of the look curve as 0.3375, so the yaw is 2.6 * 0.3375 * 0.05 = 0.043875.
  pad_gameplay_from(&st, 0, &s, 0, &out, 0.05f);
  EXPECT_NEAR(out.yaw, 0.043875f, 1e-6);
  // The fraction of a count that each call cannot send is kept here for the next one. Without it
  // slow turns would lose motion in every frame.
  float residues[2] = {0, 0};
  int32_t cx = 0, cy = 0;
  // This yaw is worth 8.775 counts: 8 are sent and 0.775 is kept. The next call starts from 9.55
  // and sends 9.
  pad_mouse_counts(residues, 0, &cx, &cy, out.yaw, out.pitch);
  EXPECT_EQ(cx, 8);
  EXPECT_NEAR(residues[0], 0.775f, 1e-3);
  EXPECT_EQ(cy, 0);
  pad_mouse_counts(residues, 0, &cx, &cy, out.yaw, 0);
  EXPECT_EQ(cx, 9) << "8.775 + 0.775";

  // dt is clamped to 0.1 s.
  pad_gameplay_from(&st, 0, &s, 0, &out, 0.5f);
  EXPECT_NEAR(out.yaw, 2.6f * 0.3375f * 0.1f, 1e-6);

  // Right stick up looks up; the game's invert-mouse option does not turn it over, the pad's does.
  st = {};
  st.right_y = -1.0f;
  pad_gameplay_from(&st, 0, &s, 0, &out, 0.1f);
  EXPECT_GT(out.pitch, 0.0f);
  float r2[2] = {0, 0};
  pad_mouse_counts(r2, 0, &cx, &cy, 0, out.pitch);
  EXPECT_LT(cy, 0) << "mouse up looks up";
  // Starts from its own zero fractions, so the inverted count can be compared exactly with the
  // first.
  float r3[2] = {0, 0};
  int32_t cy_inverted = 0;
  pad_mouse_counts(r3, 1, &cx, &cy_inverted, 0, out.pitch);
  EXPECT_EQ(cy_inverted, -cy);
  s.invert_y = 1;
  pad_gameplay_t inverted;
  pad_gameplay_from(&st, 0, &s, 0, &inverted, 0.1f);
  EXPECT_FLOAT_EQ(inverted.pitch, -out.pitch);
}

TEST(PadPlay, CommandsAndCrouch) {
  dvh_gamepad_settings_t s = defaults();
  // South and the right trigger give bits 0x1 and 0x20. The left stick button drives the crouch
  // toggle, which is handled apart from the command bits.
  EXPECT_EQ(pad_commands_for(&s, LX_PAD_SOUTH | LX_PAD_RTRIGGER | LX_PAD_LSTICK), 0x21u)
      << "the toggle has no bit";
  EXPECT_EQ(pad_commands_for(&s, LX_PAD_DPUP | LX_PAD_LSHOULDER | LX_PAD_RSHOULDER), 0x118u);
  s.bindings[6] = DVH_PAD_CONTROL_NONE;
  // Every button is down at once, so the bit could only be missing because the action has no
  // control.
  EXPECT_EQ(pad_commands_for(&s, 0x1FFFF) & 0x400u, 0u) << "an unbound action never raises its bit";
  EXPECT_EQ(pad_bound(&s, 6, 0x1FFFF), 0);
  EXPECT_EQ(pad_bound(&s, 10, 0x1FFFF), 0);

  struct Step {
    int held, toggle, crouch, jump, want;
  } steps[] = {
      {0, 1, 0, 0, 1},                   // toggle on
      {0, 0, 0, 0, 1}, {0, 1, 0, 0, 0},  // toggle off
      {0, 1, 0, 0, 1},                   // on again
      {0, 0, 0, 1, 0},                   // jump ends it
      {0, 1, 0, 1, 1},                   // toggle and jump together leave crouch on
      {1, 0, 1, 0, 1},                   // plain crouch: held, latch off
      {0, 0, 0, 0, 0},
  };
  // The latch carries over from row to row, so the rows only make sense in this order. The plain
  // crouch row also clears it, which is why the idle row after it expects standing.
  uint8_t latch = 0;
  int i = 0;
  for (const Step &st : steps)
    EXPECT_EQ(pad_crouch_update(&latch, st.held, st.toggle, st.crouch, st.jump), st.want) << "step " << i++;
  pad_crouch_stand(&latch);
  EXPECT_EQ(latch, 0);
}

TEST(PadPlay, RestartSuppressesHeldButtons) {
  dvh_gamepad_settings_t s = defaults();
  pad_play_t play{};
  lx_gamepad_state_t st{};
  int32_t cx, cy;
  st.right_x = 1.0f;
  // A restart takes the buttons now down as already held and sends no look counts, even with the
  // stick at full tilt.
  pad_play_before(&play, 2, &st, LX_PAD_SOUTH, &s, 0, 0.3f, &cx, &cy);
  EXPECT_EQ(cx, 0) << "a restart gives no look motion";
  EXPECT_EQ(play.pressed, 0u);
  pad_game_values_t v{};
  EXPECT_EQ(pad_play_after(&play, &s, &v), 0);
  // Look motion returns with the first ordinary read, but South needs a release and a new press
  // before it counts.
  pad_play_before(&play, 0, &st, LX_PAD_SOUTH, &s, 0, 0.016f, &cx, &cy);
  EXPECT_EQ(play.pressed, 0u) << "held through the pause: ignored until released";
  EXPECT_GT(cx, 0);
  pad_play_before(&play, 0, &st, 0, &s, 0, 0.016f, &cx, &cy);
  pad_play_before(&play, 0, &st, LX_PAD_SOUTH, &s, 0, 0.016f, &cx, &cy);
  EXPECT_EQ(play.pressed, (uint32_t)LX_PAD_SOUTH);
  // The pad's values are merged into what v already holds, so it is emptied first.
  v = {};
  EXPECT_EQ(pad_play_after(&play, &s, &v), 1);
  EXPECT_EQ(v.pressed, 0x1u);
  EXPECT_EQ(v.held, 0x1u);

  pad_play_neutral(&play, LX_PAD_WEST);
  EXPECT_EQ(play.suppressed, (uint32_t)LX_PAD_WEST);
  st = {};
  st.left_y = -1.0f;
  st.right_x = 1.0f;
  // After going neutral, a tilted stick is ignored for movement and look alike. The centred read
  // further down is what releases it; tilting again then works at once.
  pad_play_before(&play, 0, &st, 0, &s, 0, 0.016f, &cx, &cy);
  EXPECT_EQ(play.out.forward, 0.0f) << "sticks held until they return inside the dead zone";
  EXPECT_EQ(cx, 0);
  st = {};
  pad_play_before(&play, 0, &st, 0, &s, 0, 0.016f, &cx, &cy);
  st.left_y = -1.0f;
  pad_play_before(&play, 0, &st, 0, &s, 0, 0.016f, &cx, &cy);
  EXPECT_FLOAT_EQ(play.out.forward, 1.0f);
}

// The read-around over a guest control-input object.
class PadReadAround : public ::testing::Test {
 protected:
  static constexpr uint64_t k_freq = 1000000;  // counter ticks per second
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    // Mapped at a fixed place, so that guest addresses found by table lookup, such as the
    // invert-mouse byte, can be read and written.
    ASSERT_NE(gm_alloc_pages(0x400000, 0x200000, "image"), 0u);
    object = gm_alloc_pages(0, 0x1000, "cinput");
    ASSERT_NE(object, 0u);
    FakePads::reset();
    lx_gamepad_set_backend(FakePads::table());
    dvh_gamepad_settings_t s;
    dvh_gamepad_defaults(&s);
    ASSERT_EQ(lx_gamepad_init(&s), 1);
    FakePads::pads[0].plugged = true;
    lx_gamepad_set_cursor_nudge(nudge);
    // These counters are static and would otherwise carry over from the test before.
    nudges_x = nudges_y = 0;
    game_reads = 0;
  }
  void TearDown() override {
    lx_gamepad_set_cursor_nudge(nullptr);
    lx_gamepad_shutdown();
    lx_gamepad_set_backend(nullptr);
    gm_shutdown();
  }
  // Sums all nudges, so a test proves that no motion was sent by comparing the total before and
  // after a read.
  static void nudge(int32_t dx, int32_t dy) {
    nudges_x += dx;
    nudges_y += dy;
  }
  // The game's own read: the keyboard held W (forward 1) and nothing else.
  static void game_read(uint32_t obj) {
    // Overwrites movement and clears 8 bytes from CINPUT_HELD on each call, so whatever the pad
    // adds must be merged after the game's read to survive.
    ++game_reads;
    const float forward = keyboard_forward, strafe = 0.0f;
    memcpy(gm_ptr(obj + CINPUT_FORWARD, 4), &forward, 4);
    memcpy(gm_ptr(obj + CINPUT_STRAFE, 4), &strafe, 4);
    memset(gm_ptr(obj + CINPUT_HELD, 8), 0, 8);
  }
  // Enters the layer again for the same object and the same counter value, so one outer read
  // counts two game reads here.
  static void nested_read(uint32_t obj) {
    ++game_reads;
    lx_gamepad_read_around_at(obj, game_read, counter_now, k_freq, 0);
  }
  // Turns seconds into both clocks the layer takes. Times within a test must rise, since the gap
  // between reads decides whether one is a restart.
  void read(double at_seconds, lx_game_read_fn fn = game_read) {
    counter_now = (uint64_t)(at_seconds * k_freq);
    lx_gamepad_read_around_at(object, fn, counter_now, k_freq, (uint32_t)(at_seconds * 1000) + 1000);
  }
  uint32_t u32(uint32_t offset) { return *(uint32_t *)gm_ptr(object + offset, 4); }
  float f32(uint32_t offset) { return *(float *)gm_ptr(object + offset, 4); }

  uint32_t object = 0;
  LogCapture log;
  static int32_t nudges_x, nudges_y;
  static int game_reads;
  // SetUp does not reset this, so a test that changes it has to set it back to zero before it
  // ends.
  static float keyboard_forward;
  static uint64_t counter_now;
};
int32_t PadReadAround::nudges_x, PadReadAround::nudges_y;
int PadReadAround::game_reads;
float PadReadAround::keyboard_forward = 0.0f;
uint64_t PadReadAround::counter_now;

TEST_F(PadReadAround, FirstReadAndPausesGiveNoLookOrPress) {
  FakePads::pads[0].state.right_x = 1.0f;
  FakePads::pads[0].state.buttons = LX_PAD_SOUTH;
  read(1.0);
  EXPECT_EQ(game_reads, 1);
  EXPECT_EQ(nudges_x, 0) << "the first read";
  EXPECT_EQ(u32(CINPUT_PRESSED), 0u);
  read(1.016);
  EXPECT_GT(nudges_x, 0);
  EXPECT_EQ(u32(CINPUT_PRESSED), 0u) << "held since the restart";
  const int32_t before = nudges_x;
  // The gap makes this read a restart, so the stick adds no counts although it is still at full
  // tilt.
  read(1.316);  // a 0.3 s pause
  EXPECT_EQ(nudges_x, before);
  FakePads::pads[0].state.buttons = 0;
  read(1.332);
  FakePads::pads[0].state.buttons = LX_PAD_SOUTH;
  // The release was seen at 1.332 and the gap is short enough for an ordinary read, so this press
  // goes through.
  read(1.532);  // 0.2 s later: no restart
  EXPECT_EQ(u32(CINPUT_PRESSED), 0x1u);
  EXPECT_EQ(u32(CINPUT_HELD), 0x1u);
  lx_gamepad_stats_t st;
  lx_gamepad_stats(&st);
  EXPECT_GE(st.gameplay_frames, 3u);
}

TEST_F(PadReadAround, MovementAddsToTheKeyboardAndNestingMergesOnce) {
  keyboard_forward = 1.0f;
  FakePads::pads[0].state.left_y = -1.0f;
  FakePads::pads[0].state.left_x = 1.0f;
  // Movement is merged even on a first read; only look motion and presses are held back.
  read(2.0);
  EXPECT_FLOAT_EQ(f32(CINPUT_FORWARD), 1.0f) << "clamped";
  EXPECT_FLOAT_EQ(f32(CINPUT_STRAFE), 0.6f * 0.70710677f) << "the stick's diagonal";
  keyboard_forward = 0.0f;
  FakePads::pads[0].state.left_x = 0.0f;
  FakePads::pads[0].state.left_y = 1.0f;
  // One read before and two here make three game reads. Merging at both levels would add the
  // backward speed twice and give -0.8 instead of -0.4.
  read(2.016, nested_read);
  EXPECT_EQ(game_reads, 3);
  EXPECT_FLOAT_EQ(f32(CINPUT_FORWARD), -0.4f) << "merged once, by the innermost call";
}

TEST_F(PadReadAround, GameInvertsMouseByteIsRead) {
  const uint32_t invert_at = dvh_gva_or_canonical(LX_GVA_INVERT_MOUSE);
  ASSERT_NE(invert_at, 0u);
  *(uint8_t *)gm_ptr(invert_at, 1) = 1;
  FakePads::pads[0].state.right_y = -1.0f;
  // The first read never gives look motion, so it takes the second, 50 ms later, to show the
  // direction.
  read(3.0);
  read(3.05);
  EXPECT_GT(nudges_y, 0) << "with the game's invert-mouse on, counts go the other way to look up";
}

TEST_F(PadReadAround, OffOnlyCallsTheGame) {
  // With the layer shut down the stick must leave no trace: forward stays at the keyboard's zero
  // while the game's read still runs on each call.
  lx_gamepad_shutdown();
  FakePads::pads[0].state.left_y = -1.0f;
  read(4.0);
  read(4.016);
  EXPECT_EQ(game_reads, 2);
  EXPECT_FLOAT_EQ(f32(CINPUT_FORWARD), 0.0f);
}

}  // namespace
