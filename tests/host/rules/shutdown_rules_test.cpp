/*
 * Checks the shutdown phase machine, the quit actions that feed it, and the rules that hold back
 * presents. A shutdown moves forward through numbered phases, and the first step out of Running
 * fixes the reason for good; later calls may raise the phase but not rewrite why it began. The
 * load hold is a small state of its own: it must be armed first, then each present asks whether to
 * wait, and the hold ends by count, by time or by release.
 */
#include "shutdown_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RulesShutdownPhase, Names) {
  // The position in this list is the phase number used bare in the tests below, so inserting a
  // phase shifts their expectations too.
  const char *const want[] = {"Running",          "CloseRequested", "GuestQuitRequested",
                              "ModalClosing",     "GameWndClosing", "MainScreenClosing",
                              "WinMainReturning", "CRTExiting",     "GuestStopped",
                              "HostCleanup",      "Exited"};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_STREQ(shutdown_phase_name(i), want[i]) << "phase " << i;
  EXPECT_STREQ(shutdown_phase_name(11), "?");
  EXPECT_STREQ(shutdown_phase_name(0xFFFFFFFFu), "?");
}

TEST(RulesShutdownPhase, RequestOnlyOnce) {
  shutdown_phase_t s;
  shutdown_init(&s);
  EXPECT_EQ(shutdown_active(&s), 0);
  EXPECT_EQ(shutdown_request(&s, "Alt+F4"), 1);
  EXPECT_EQ(s.phase, 1u);
  EXPECT_STREQ(s.reason, "Alt+F4");
  EXPECT_EQ(s.host_driven, 1u);
  // A snapshot, so that the refused second request can be compared with the state before it.
  const shutdown_phase_t before = s;
  EXPECT_EQ(shutdown_request(&s, "SIGTERM"), 0);
  EXPECT_EQ(s.phase, before.phase);
  EXPECT_STREQ(s.reason, "Alt+F4") << "the second request changes nothing";
  EXPECT_EQ(s.steps, before.steps);
  EXPECT_EQ(shutdown_active(&s), 1);
  EXPECT_EQ(shutdown_host_driving(&s), 1);

  // The game asks to quit as the host asked: the reason stays the host's.
  EXPECT_EQ(shutdown_quit_requested(&s), 1);
  EXPECT_EQ(s.phase, 2u);
  EXPECT_STREQ(s.reason, "Alt+F4");
  EXPECT_EQ(shutdown_quit_requested(&s), 0) << "only from phases 0 and 1";

  // A long reason is cut, never overrun.
  shutdown_init(&s);
  const std::string long_reason(300, 'r');
  EXPECT_EQ(shutdown_request(&s, long_reason.c_str()), 1);
  // The last byte is kept for the terminator, which std::string relies on here to find the end.
  EXPECT_EQ(std::string(s.reason).size(), SHUTDOWN_REASON_SIZE - 1);
}

TEST(RulesShutdownPhase, AdvanceAndExit) {
  shutdown_phase_t s;
  shutdown_init(&s);
  EXPECT_EQ(shutdown_advance(&s, 0, "x"), 0) << "not to an equal phase";
  // Phases may be skipped, here from 0 straight to 10. A null reason is replaced by the default
  // text, and without a host request the shutdown is not host-driven.
  EXPECT_EQ(shutdown_advance(&s, 10, nullptr), 1);
  EXPECT_STREQ(s.reason, "the game's own menu");
  EXPECT_EQ(s.steps, 1u);
  EXPECT_EQ(shutdown_host_driving(&s), 0);

  shutdown_init(&s);
  EXPECT_EQ(shutdown_advance(&s, 4, "the window closed"), 1);
  EXPECT_STREQ(s.reason, "the window closed");
  EXPECT_EQ(shutdown_advance(&s, 3, "later"), 0) << "not backwards";
  EXPECT_EQ(shutdown_advance(&s, 4, "later"), 0);
  EXPECT_EQ(shutdown_advance(&s, 11, "later"), 0) << "no phase past Exited";
  EXPECT_EQ(shutdown_advance(&s, 7, "later"), 1);
  EXPECT_STREQ(s.reason, "the window closed") << "the reason is set only when leaving Running";
  shutdown_note_progress(&s);
  // Two accepted advances, to 4 and to 7, and one progress note make 3; the refused calls add
  // nothing.
  EXPECT_EQ(s.steps, 3u);

  shutdown_init(&s);
  EXPECT_EQ(shutdown_quit_requested(&s), 1);
  EXPECT_STREQ(s.reason, "the game's own menu");
  EXPECT_EQ(s.host_driven, 0u);

  shutdown_init(&s);
  EXPECT_EQ(shutdown_exited(&s), 1);
  EXPECT_EQ(s.phase, 10u);
  EXPECT_STREQ(s.reason, "the game's own menu");
  EXPECT_EQ(shutdown_exited(&s), 0) << "already exited";
}

TEST(RulesShutdownPhase, PhasePredicates) {
  // Permissions end one phase apart: the guest stops at 8, the renderer at 9, so phase 8 may still
  // draw. Host driving needs the flag and ends after phase 6.
  const struct {
    uint32_t phase;
    uint32_t host_driven;
    int32_t active, host_driving, guest_may_run, renderer_allowed;
  } cases[] = {
      {0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {6, 1, 1, 1, 1, 1}, {6, 0, 1, 0, 1, 1},
      {7, 1, 1, 0, 1, 1}, {8, 1, 1, 0, 0, 1}, {9, 1, 1, 0, 0, 0}, {10, 1, 1, 0, 0, 0},
  };
  for (const auto &c : cases) {
    shutdown_phase_t s;
    shutdown_init(&s);
    // The fields are set directly to reach pairs such as phase 0 with host_driven set, which tests
    // each predicate alone.
    s.phase = c.phase;
    s.host_driven = c.host_driven;
    SCOPED_TRACE("phase " + std::to_string(c.phase) + " host " + std::to_string(c.host_driven));
    EXPECT_EQ(shutdown_active(&s), c.active);
    EXPECT_EQ(shutdown_host_driving(&s), c.host_driving);
    EXPECT_EQ(shutdown_guest_may_run(&s), c.guest_may_run);
    EXPECT_EQ(shutdown_renderer_allowed(&s), c.renderer_allowed);
  }
}

TEST(RulesShutdownPhase, StallThresholds) {
  // From phase 1 the limit doubles: phase 3 gives 1000 * 4 = 4000 and phase 8 gives 1000 * 128 =
  // 128000. Later and invalid phases stay at that cap.
  const struct {
    uint32_t phase, ms;
  } cases[] = {{0, 250},     {1, 1000},    {2, 2000},
               {3, 4000},    {8, 128000},  {9, 128000},
               {10, 128000}, {77, 128000}, {0xFFFFFFFFu, 128000}};
  for (const auto &c : cases) EXPECT_EQ(shutdown_stall_threshold(c.phase), c.ms) << "phase " << c.phase;
}

TEST(RulesShutdownPhase, QuitActions) {
  // All zeros means no action. Kind 5 acts only with video set, while kinds 1 and 7 act only
  // without it.
  const struct {
    int32_t kind, video;
    quit_action_t want;
  } cases[] = {
      {1, 0, {1, -1, 1, 4}}, {2, 0, {1, -1, 0, 3}}, {3, 0, {1, 1, 0, 3}}, {4, 0, {1, -1, 0, 5}},
      {5, 0, {0, 0, 0, 0}},  {6, 0, {0, 0, 0, 0}},  {7, 0, {1, 0, 0, 3}}, {0, 0, {0, 0, 0, 0}},
      {8, 0, {0, 0, 0, 0}},  {5, 1, {2, 0, 0, 3}},  {1, 1, {0, 0, 0, 0}}, {7, 1, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    const quit_action_t got = quit_action_for(c.kind, c.video);
    EXPECT_TRUE(got.how == c.want.how && got.value == c.want.value && got.flag == c.want.flag &&
                got.next_phase == c.want.next_phase)
        << "kind " << c.kind << " video " << c.video << " got {" << got.how << ", " << got.value << ", "
        << got.flag << ", " << got.next_phase << "}";
  }
}

TEST(RulesPresentHold, UiPresent) {
  EXPECT_EQ(ui_present_held(0, 1, 1), 1);
  EXPECT_EQ(ui_present_held(0, 1, 7), 1);
  EXPECT_EQ(ui_present_held(1, 1, 1), 0);
  EXPECT_EQ(ui_present_held(0, 0, 1), 0);
  EXPECT_EQ(ui_present_held(0, 1, 0), 0);
  EXPECT_EQ(ui_present_held(0, 1, 5), 0);
  EXPECT_EQ(ui_present_held(0, 1, 6), 0);
}

TEST(RulesPresentHold, LoadHoldAtMostFourPresents) {
  // Left uninitialised on purpose of the test's order: arming must set every field a present
  // reads.
  load_hold_t h;
  load_hold_arm(&h, 1000);
  // All times are far inside the time limit, so the fifth present is released by the count alone.
  const uint32_t times[] = {1000, 1016, 1033, 1050, 1066};
  const int32_t want[] = {1, 1, 1, 1, 0};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(load_hold_present(&h, 0, times[i]), want[i]) << "present at " << times[i];
  EXPECT_EQ(h.armed, 0) << "the fifth present released the hold";
  EXPECT_EQ(load_hold_present(&h, 0, 1070), 0);
}

TEST(RulesPresentHold, LoadHoldTimeLimitSkipAndWrap) {
  load_hold_t h;
  load_hold_arm(&h, 1000);
  EXPECT_EQ(load_hold_present(&h, 0, 9000), 1) << "8000 ms still holds";
  // Armed again because the held present above left its mark; 9001 - 1000 = 8001 ms is the first
  // value past the limit.
  load_hold_arm(&h, 1000);
  EXPECT_EQ(load_hold_present(&h, 0, 9001), 0);
  EXPECT_EQ(h.armed, 0);

  load_hold_arm(&h, 1000);
  EXPECT_EQ(load_hold_present(&h, 1, 1001), 0) << "skipped presents are not held";
  // A skipped present neither ends the hold nor uses up one of its four presents.
  EXPECT_EQ(h.armed, 1);
  EXPECT_EQ(h.held, 0);
  load_hold_release(&h);
  EXPECT_EQ(load_hold_present(&h, 0, 1002), 0);

  // The millisecond clock wraps between arming and the present.
  load_hold_arm(&h, 0xFFFFFFF0u);
  // Unsigned subtraction survives the wrap: 0x10 - 0xFFFFFFF0 = 0x20, so 32 ms have passed.
  // Comparing against a stored end time would fail here.
  EXPECT_EQ(load_hold_present(&h, 0, 0x10u), 1);
}

}  // namespace
