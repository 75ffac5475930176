// The Official 1.1 player changes over the real runtime, and every hook of the physics and
// player fixes with its switch off.
#include "patch117_player.h"

#include <cfloat>

#include "patch117_physics.h"
#include "physics_fixture.h"

namespace physics_test {
namespace {

// Pins the player rules and runs their hooks on a scripted guest: a test plants globals, frame
// words and the player's record, runs a hook or invokes a replaced game function, then reads back
// memory, registers and the list of called functions. The fixture turns both switches on before a
// test and off after it. Some hooks keep state between runs, such as the jump window and the saved
// reach, so the order of the runs is part of those tests. The raise tests build on the same
// fixture and pass time by moving the clock in global 343.
class Player117 : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    patch117_player_configure(1);
    patch117_physics_configure(1);
  }
  // The switches are set through free functions and outlive the fixture object, so they go off
  // here, or a later test would start with them on.
  void TearDown() override {
    patch117_player_configure(0);
    patch117_physics_configure(0);
    PhysicsFixture::TearDown();
  }
  uint32_t P() { return base + kPlayer; }
  // The control step's frame: ebp with the input record at ebp+8 and P at ebp-0x1E68.
  Regs control_step(uint32_t held, uint32_t pressed = 0) {
    const uint32_t ebp = frame() + 0x200;
    vz_wr32(ebp + 8, base + kInput);
    vz_wr32(base + kInput + 0x24, held);
    vz_wr32(base + kInput + 0x28, pressed);
    vz_wr32(ebp - 0x1E68, P());
    // esp has to lie below everything the step's frame holds. The pointer to P sits at ebp -
    // 0x1E68, which is frame() - 0x1C68, so frame() - 0x2000 leaves it 0x398 bytes above esp.
    return {.esp = frame() - 0x2000, .ebp = ebp};
  }
};

// Every hook, each run with its switch off over a guest where it would act: no guest byte and
// no register changes.
TEST_F(Player117, WithTheSwitchOffNoHookChangesTheGuest) {
  // What would make each act: a sub-box frame, a deep corner, boxes with extents, a pending jump,
  // a held hand raise, a pickup hold of 1.0, an empty grip.
  vz_wr8(box(0) + 0xCD, 1);
  fput(box(0) + 0x1C8, 0.5f);
  const uint32_t esp = frame() - 0x2000;
  fput(esp + 0x0C, 2.0f);
  fput(esp + 0x88, 0.1f), fput(esp + 0xA0, 1.0f), fput(esp + 0x8C, 1.0f), fput(esp + 0x7C, 1.0f);
  vz_wr32(esp + 0x68, 1), vz_wr32(esp + 0x118, 2);
  fput(global(284), 0.9f);
  fput(global(259), 1.0f);
  fput(global(258), 0.8f);
  vz_wr32(global(267), 0x55);
  vz_wr32(P() + 0xE28, 3);
  // SetUp turned both switches on, so they have to go off here, before the first hook runs.
  patch117_player_configure(0);
  patch117_physics_configure(0);
  const Regs regs = control_step(0x41);
  // The pair-wake and view hooks find their records at their own registers.
  Regs r = regs;
  // One register set serves all the hooks, so each record is planted wherever some hook looks for
  // it, including the two further frame slots for P.
  r.eax = 1, r.ecx = 0, r.esi = box(0), r.edi = box(1), r.ebx = box(1) + 0x104C;
  vz_wr32(r.ebp - 0x59C, P());
  vz_wr32(r.ebp - 0x114, P());
  void (*const hooks[])() = {lift_hook_004EB46B, lift_hook_004EB781, lift_hook_004EBA7B, lift_hook_004EBD85,
                             lift_hook_004EC07C, lift_hook_004EC386, lift_hook_004EC586, lift_hook_004EC5A2,
                             lift_hook_004DDEFD, lift_hook_00455B6B, lift_hook_004569C8, lift_hook_00460CF5,
                             lift_hook_004E78D2, lift_hook_0045125D, lift_hook_004512FF, lift_hook_00451212,
                             lift_hook_004519A1, lift_hook_0044CF9F, lift_hook_004546D7, lift_hook_0045472E,
                             lift_hook_004546E2, lift_hook_00454734, lift_hook_0045B916, lift_hook_0045B91C,
                             lift_hook_00461491, lift_hook_00441D1D, lift_hook_0044C1B2};
  // The number is pinned so that the list and the count change together: a hook added to the list
  // also needs a new count here.
  ASSERT_EQ(sizeof hooks / sizeof hooks[0], 27u) << "every hook of the physics and player fixes";
  const uint32_t stack_low = lx_thread_stack_top(thread) - 0x8000;
  // The copies are taken after the last planted value; anything written later would look like a
  // change made by a hook.
  const std::vector<uint8_t> data(g_mem_base + base, g_mem_base + base + 0x100000);
  const std::vector<uint8_t> stack(g_mem_base + stack_low, g_mem_base + stack_low + 0x8000);
  // Neither memory nor the copies are reset between hooks, so a hook that does write makes the
  // later ones fail as well. The first index reported is the one to look at.
  for (size_t i = 0; i < sizeof hooks / sizeof hooks[0]; ++i) {
    // The floating-point stack must be as deep after the hook as before; one value left on it
    // would shift every later use by the game.
    const int32_t top = g_fp_top;
    const Regs out = run(hooks[i], r);
    EXPECT_EQ(std::memcmp(&out, &r, sizeof r), 0) << "registers, hook " << i;
    EXPECT_EQ(g_fp_top, top) << i;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), g_mem_base + base)) << "data, hook " << i;
    EXPECT_TRUE(std::equal(stack.begin(), stack.end(), g_mem_base + stack_low)) << "stack, hook " << i;
  }
  EXPECT_TRUE(g_script.calls.empty()) << "no game function was called";
  EXPECT_EQ(patch117_jump_window(), 0);
}

TEST(Patch117PlayerRules, ConstantRules) {
  EXPECT_EQ(patch117_empty_reach(1), 0.7f);
  EXPECT_EQ(patch117_empty_reach(0), 0.8f);
  EXPECT_EQ(patch117_pickup_hold_seconds(1), 2.0f);
  EXPECT_EQ(patch117_pickup_hold_seconds(0), 1.0f);
  EXPECT_EQ(patch117_pickup_lift(0), 0.0f);
  // In these rows x is 0.9 when forced is set, or when on and pressed are both set; pressed
  // without on gives 0. The flag follows forced alone, and second is 1.0 throughout.
  const struct {
    int32_t on, forced, pressed;
    float x;
    int32_t flag;
  } jumps[] = {{0, 1, 0, 0.9f, 1}, {1, 0, 1, 0.9f, 0}, {1, 0, 0, 0.0f, 0}, {0, 0, 1, 0.0f, 0}};
  for (const auto &j : jumps) {
    const p117_jump_t r = patch117_jump_request(j.on, j.forced, j.pressed);
    EXPECT_EQ(r.x, j.x);
    EXPECT_EQ(r.second, 1.0f);
    EXPECT_EQ(r.flag, j.flag);
  }
  EXPECT_EQ(patch117_held_hand_recentred(1, 1), 0);
  EXPECT_EQ(patch117_held_hand_recentred(1, 0), 1);
  // Either argument can settle the hand: the first at 0.4, the second at -10 but not at -9. NaN
  // settles too, so the comparison must not be turned round in a way that leaves the hand waiting
  // on NaN.
  EXPECT_EQ(patch117_hand_settles(0.4f, 0.0f), 1);
  EXPECT_EQ(patch117_hand_settles(0.1f, -10.0f), 1);
  EXPECT_EQ(patch117_hand_settles(0.1f, NAN), 1);
  EXPECT_EQ(patch117_hand_settles(0.1f, -9.0f), 0);
  // The mode is passed by pointer because the rule may change it: 1 becomes 3 in this call,
  // although the answer is 0.
  int32_t mode = 1;
  EXPECT_EQ(patch117_view_follows_hand(1, &mode, 0), 0);
  EXPECT_EQ(mode, 3);
  mode = 2;
  EXPECT_EQ(patch117_view_follows_hand(1, &mode, 1), 0);
  EXPECT_EQ(patch117_view_follows_hand(0, &mode, 1), 1);
}

TEST_F(Player117, TheJumpWindowRunsDownAtTheGroundCheck) {
  fput(global(284), 0.9f), fput(global(285), 0.2f), fput(global(286), 0.3f);
  vz_wr8(global(283), 1);
  run(lift_hook_004569C8, {});
  EXPECT_EQ(patch117_jump_window(), 25);
  // The window loses one per ground check. After 24 checks it is 1 and global 284 still holds 0.9;
  // the 25th brings it to 0 and clears globals 284 and 286 in the same run.
  for (int frame = 1; frame <= 25; ++frame) {
    run(lift_hook_004E78D2, {.eax = 0x100});  // al 0: still on the ground
    EXPECT_EQ(patch117_jump_window(), 25 - frame);
    EXPECT_EQ(fget(global(284)), frame < 25 ? 0.9f : 0.0f) << frame;
  }
  EXPECT_EQ(fget(global(286)), 0.0f);
  EXPECT_EQ(vz_rd8(global(283)), 1) << "the flag stays";
  // A second hook opens the same window. With al at 1 the check takes nothing off, so it stays at
  // 25 until configure clears it.
  run(lift_hook_00460CF5, {});
  run(lift_hook_004E78D2, {.eax = 1});  // left the ground
  EXPECT_EQ(patch117_jump_window(), 25);
  patch117_player_configure(1);
  EXPECT_EQ(patch117_jump_window(), 0);
}

TEST_F(Player117, JumpHandOffTakesTheObjectsHeight) {
  patch117_player_install();
  EXPECT_EQ(entries[kHandOff].state, uint32_t(OVERRIDE_REPLACED));
  const uint32_t object = base + 0x7D000;
  // Two different values side by side: global 286 must end up with the 4.5 from 0x88, not with the
  // 1.0 from 0x84.
  fput(object + 0x84, 1.0f), fput(object + 0x88, 4.5f);
  // A nonzero start shows that the 0 read back below was written by the hand-off.
  fput(global(284), 0.9f);
  fput(global(286), 0.0f);
  invoke(fn_address(99), {object}, 0, LX_STDCALL);
  EXPECT_EQ(fget(global(284)), 0.0f);
  EXPECT_EQ(fget(global(286)), 4.5f);
  EXPECT_EQ(vz_rd8(global(283)), 1);
  EXPECT_EQ(patch117_jump_window(), 25);
  // The replacement still runs the game's own function, and exactly once.
  EXPECT_EQ(g_script.calls, std::vector<uint32_t>{99});
}

TEST_F(Player117, WithTheSwitchOffTheHandOffOnlyRunsTheOriginal) {
  patch117_player_install();
  // Install comes first and the switch goes off afterwards, so the call still passes through the
  // replacement, which then must leave the globals and the window alone.
  patch117_player_configure(0);
  const uint32_t object = base + 0x7D000;
  fput(object + 0x84, 1.0f), fput(object + 0x88, 4.5f);
  fput(global(284), 0.9f);
  invoke(fn_address(99), {object}, 0, LX_STDCALL);
  EXPECT_EQ(fget(global(284)), 0.9f);
  EXPECT_EQ(patch117_jump_window(), 0);
  EXPECT_EQ(g_script.calls, std::vector<uint32_t>{99});
}

TEST_F(Player117, TheReachSwapAndTheBodyTurnArePutBack) {
  const uint32_t ebp = frame() + 0x200;
  vz_wr32(ebp - 0x114, P());
  fput(global(258), 0.8f);
  // Grip values 4 and 5 mean that the hand holds something, and the reach for an empty hand must
  // not apply then.
  for (uint32_t grip : {4u, 5u}) {
    vz_wr32(P() + 0xE30, grip);
    run(lift_hook_0045B916, {.ebp = ebp});
    EXPECT_EQ(fget(global(258)), 0.8f) << "no swap while gripping " << grip;
  }
  // The restore hook runs even when no swap came before it. It must notice that, or it would write
  // an old or zero reach over the 0.5.
  fput(global(258), 0.5f);
  run(lift_hook_0045B91C, {.ebp = ebp});
  EXPECT_EQ(fget(global(258)), 0.5f) << "a restore without a change does nothing";
  vz_wr32(P() + 0xE30, 3);
  // Swapped from 0.5, not from the usual 0.8, so getting 0.5 back shows that the hook saved what
  // it found and does not restore a constant.
  run(lift_hook_0045B916, {.ebp = ebp});
  EXPECT_EQ(fget(global(258)), 0.7f);
  run(lift_hook_0045B91C, {.ebp = ebp});
  EXPECT_EQ(fget(global(258)), 0.5f);

  vz_wr32(global(267), 0x55);
  // The same pattern for global 267: the first hook saves the word and sets it to 0, the second
  // puts it back.
  run(lift_hook_0045472E, {});
  EXPECT_EQ(vz_rd32(global(267)), 0u);
  run(lift_hook_00454734, {});
  EXPECT_EQ(vz_rd32(global(267)), 0x55u);
  // Once restored, the saved 0x55 is used up. A further restore, here through the other restoring
  // hook, must leave the new 0x66 in place.
  vz_wr32(global(267), 0x66);
  run(lift_hook_004546E2, {});
  EXPECT_EQ(vz_rd32(global(267)), 0x66u) << "the flag is down";
}

TEST_F(Player117, SmallHooksOfTheControlStepAndPickup) {
  const struct {
    float before, after;
  } holds[] = {{1.0f, 2.0f}, {1.5f, 1.5f}, {2.0f, 2.0f}, {0.99999994f, 0.99999994f}};
  // Only a hold of exactly 1.0 is changed. 0.99999994 is the closest float below 1.0 and stays,
  // and 2.0 stays as well, so running the hook again does no harm.
  for (const auto &h : holds) {
    fput(global(259), h.before);
    run(lift_hook_00441D1D, {});
    EXPECT_EQ(fget(global(259)), h.after) << h.before;
  }
  EXPECT_EQ(run(lift_hook_004512FF, {.eax = 7}).eax, 0u);
  // Only a zero in ecx is raised to 1; other values pass through.
  EXPECT_EQ(run(lift_hook_004519A1, {.ecx = 0}).ecx, 1u);
  EXPECT_EQ(run(lift_hook_004519A1, {.ecx = 5}).ecx, 5u);
  EXPECT_EQ(run(lift_hook_00461491, {}).eax, fbits(0.7f));
  Regs r = control_step(0);
  fput(P() + 0xDA0, 1.0f);
  run(lift_hook_00451212, r);
  EXPECT_EQ(fget(P() + 0xDA0), 1.0f + 0.1f);
  run(lift_hook_0044CF9F, r);
  EXPECT_EQ(vz_rd32(r.ebp - 0x3FC), 3u);
  r = control_step(0x1, 0);  // jump held, not newly pressed
  run(lift_hook_00455B6B, r);
  EXPECT_EQ(fget(r.ebp - 0x94), 0.9f);
  EXPECT_EQ(fget(r.ebp - 0x90), 1.0f);
  // The run before left 0.9 here. Clearing it makes the missing write of the next run visible.
  fput(r.ebp - 0x94, 0.0f);
  r = control_step(0x1, 0x1);
  run(lift_hook_00455B6B, r);
  EXPECT_EQ(fget(r.ebp - 0x94), 0.0f) << "bit 0 of the pressed word set";
}

TEST_F(Player117, TheViewFollowsTheHand) {
  const uint32_t ebp = frame() + 0x800;
  vz_wr32(ebp - 0x59C, P());
  fput(global(261), -1.0f), fput(global(263), 1.0f);
  vz_wr32(P() + 0xE28, 3);
  fput(ebp - 0x5C, 1.5f);  // 0.5 past the high limit
  fput(ebp - 0x1C, 0.25f), fput(ebp - 0x18, 0.5f);
  fput(ebp - 0x38, 0.75f), fput(ebp - 0x34, 0.5f);
  // The view's 0.25 plus the excess of 0.5 is 0.75, which is just the hand's angle at ebp - 0x38,
  // so the mode can stay at 3.
  run(lift_hook_0044C1B2, {.ebp = ebp});
  EXPECT_EQ(fget(ebp - 0x1C), 0.75f);
  EXPECT_EQ(vz_rd32(P() + 0xE28), 3u) << "the view reached the hand";
  vz_wr32(P() + 0xE28, 2);
  // From 0 the excess alone would only give 0.5, so the 0.75 below has to be the copied hand
  // angle.
  fput(ebp - 0x1C, 0.0f);
  run(lift_hook_0044C1B2, {.ebp = ebp});
  EXPECT_EQ(fget(ebp - 0x1C), 0.75f) << "mode 2 copies the hand's angles";
  EXPECT_EQ(vz_rd32(P() + 0xE28), 2u);
  vz_wr32(P() + 0xE44, 1);
  fput(ebp - 0x1C, 0.0f);
  run(lift_hook_0044C1B2, {.ebp = ebp});
  EXPECT_EQ(fget(ebp - 0x1C), 0.0f) << "a condition word set";
}

// The official hand raise against the scripted game functions.
class HandRaise : public Player117 {
 protected:
  // The view limits are symmetric, so their centre is (0, 0) and the raise's target depends on the
  // view angles alone. The body stands at height 1.0 with scale 2, which the waiting position and
  // the hit heights below are measured against.
  void SetUp() override {
    Player117::SetUp();
    fput(global(261), -1.0f), fput(global(263), 1.0f), fput(global(262), -0.5f), fput(global(264), 0.5f);
    fput(global(265), 1.4f);
    fput(global(343), 10.0f);
    vz_wr32(P() + 0xE24, base + kHandObject);
    fput(base + kHandObject + 0x40, 0.0f), fput(base + kHandObject + 0x44, 0.0f);
    fput(base + kHandObject + 0x48, 1.0f);
    fput(P() + 0x30, 5.0f), fput(P() + 0x34, 6.0f), fput(P() + 0x38, 1.0f);
    fput(P() + 0x3C, 0.5f);  // a rotation of its own: slot 95 turns the offset
    fput(P() + 0x4C, 2.0f);
    vz_wr32(P() + 0x90, base + kSkeleton);
    fput(base + kSkeleton + 516, 0.1f), fput(base + kSkeleton + 520, 0.2f),
        fput(base + kSkeleton + 524, 0.3f);
  }
  // One frame of the raise; the registers it leaves must be the ones it got.
  void frame_of_raise() {
    const Regs in = control_step(0x40);
    Regs r = in;
    // Four different markers, so that a register which is lost or swapped during the calls into
    // the game shows up by its value.
    r.eax = 0x11, r.ebx = 0x22, r.esi = 0x33, r.edi = 0x44;
    const Regs out = run(lift_hook_0045125D, r);
    EXPECT_EQ(out.esp, r.esp);
    EXPECT_EQ(out.eax, 0x11u);
    EXPECT_EQ(out.ebx, 0x22u);
    EXPECT_EQ(out.esi, 0x33u);
    EXPECT_EQ(out.edi, 0x44u);
    EXPECT_EQ(out.ebp, r.ebp);
  }
  uint32_t mode() { return vz_rd32(P() + 0xE28); }
  int count(uint32_t what) { return int(std::count(g_script.calls.begin(), g_script.calls.end(), what)); }
};

TEST_F(HandRaise, ARaiseThatSettles) {
  frame_of_raise();  // nothing hit: the raise finishes at once
  EXPECT_EQ(mode(), 2u);
  EXPECT_EQ(fget(P() + 0xE58), 10.0f) << "the start time";
  EXPECT_EQ(count(70), 2) << "begun and finished";
  EXPECT_EQ(count(88), 1);
  EXPECT_EQ(count(89), 1) << "the query is closed";
  // The target: the centre of the view limits (0, 0) plus the view angles, at reach 0.8.
  EXPECT_FLOAT_EQ(fget(P() + 0xD98), 0.8f * cosf(0.1f));
  // 0.8 x -0.2 + 1.4 = 1.24, where 1.4 is global 265. The hook and the test may round in different
  // steps, so the comparison allows a few units in the last place.
  EXPECT_FLOAT_EQ(fget(P() + 0xDA0), 0.8f * -0.2f + 1.4f);
  EXPECT_EQ(lines_with("warning:"), 0);
}

TEST_F(HandRaise, ARaiseThatKeepsProbingAndSkipsHits) {
  g_script.hits = {{base + kPlayer, 0, 50.0f},  // the player herself: skipped
                   {0, 1, 50.0f},               // held by something: skipped
                   {0, 0, 2.0f}};               // 1 m over the body: the hand waits
  frame_of_raise();
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(count(1000 + 0x120), 1) << "only the third hit's box is asked";
  EXPECT_EQ(count(70), 1) << "begun, not finished";
  // While the hand waits it takes its place from the skeleton's rest offset, not from the aim: 0.1
  // x 2 + 0.3 = 0.5 here, and 0.3 x 2 + 0.2 = 0.8 for the height.
  EXPECT_FLOAT_EQ(fget(P() + 0xD98), 0.1f * 2.0f + 0.3f) << "the rest offset times the scale";
  EXPECT_FLOAT_EQ(fget(P() + 0xDA0), 0.3f * 2.0f + 0.2f);
  fput(global(343), 10.2f);
  // The script hands out its hits from this index, so it goes back to 0 for the second frame to
  // meet the same obstacle; with nothing hit the raise would finish at once.
  g_script.next_hit = 0;
  frame_of_raise();
  EXPECT_EQ(mode(), 1u) << "still probing within 0.4 s";
  // The raise began at 10.0: the frame at 10.2 was 0.2 s in, this one is 0.5 s in and past the
  // limit.
  fput(global(343), 10.5f);
  frame_of_raise();
  EXPECT_EQ(mode(), 2u) << "0.4 s passed";
}

TEST_F(HandRaise, FailingCallsWarnAndEndTheRaise) {
  dvh_gva[66] = 0x00400010u;  // the view angles cannot be had: the mode stays
  frame_of_raise();
  EXPECT_EQ(mode(), 0u);
  EXPECT_EQ(lines_with("[patch117] warning: the official hand raise could not run this frame"), 1);
  // The first slot is repaired before the second is broken, so the next warning can only come from
  // the query. The two failures differ: without view angles the raise never begins and the mode
  // stays 0, while a failed query ends it in mode 2.
  dvh_gva[66] = fn_address(66);
  dvh_gva[88] = 0x00400010u;  // the query fails: the warning, then mode 2
  frame_of_raise();
  EXPECT_EQ(mode(), 2u);
  // The lines add up over the test: one warning per failing frame.
  EXPECT_EQ(lines_with("[patch117] warning: the official hand raise could not run this frame"), 2);
}

TEST_F(HandRaise, RunningOutOfWorkingRoom) {
  patch117_raise_room(96);  // the view angles and the first aim, not the probe's rooms
  frame_of_raise();
  // The limit is set by a free function that TearDown does not call, so the test puts it back
  // itself, right after the one frame that needs it.
  patch117_raise_room(0);
  EXPECT_EQ(mode(), 2u);
  EXPECT_EQ(count(88), 0) << "the query was never opened";
  EXPECT_EQ(lines_with("[patch117] warning: the official hand raise could not run this frame"), 1);
}

TEST_F(HandRaise, AHeldHandReaims) {
  // Grip 4 means a held object, so the frame aims the hand again and does not probe for obstacles
  // from scratch.
  vz_wr32(P() + 0xE30, 4);
  vz_wr32(P() + 0xE28, 1);
  g_script.centred = 0;
  vz_wr8(global(266), 1);
  // With 0 forward and 5 sideways the offset points a quarter turn away, about 1.57, beyond the
  // view limit of 1.0, so the angle is clamped and a new aim is needed. The height equals global
  // 265, so the offset is level.
  fput(P() + 0xD98, 0.0f), fput(P() + 0xD9C, 5.0f), fput(P() + 0xDA0, 1.4f);  // far off to the side
  frame_of_raise();
  EXPECT_EQ(count(65), 1) << "the offset's direction turned into angles";
  EXPECT_EQ(count(67), 1) << "clamped: aimed again";
  EXPECT_EQ(mode(), 2u);
  // With the hand reported as centred and global 266 cleared, the same held grip ends in mode 3
  // instead of 2.
  g_script.centred = 1;
  vz_wr8(global(266), 0);
  frame_of_raise();
  EXPECT_EQ(mode(), 3u);
}

}  // namespace
}  // namespace physics_test
