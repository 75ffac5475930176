// Overlay requests and key arbitration over a fake host-feature table and a fake probe.
#include <gtest/gtest.h>

#include <vector>

#include "lx_guest_ui.h"
#include "lx_overlay_requests.h"

namespace {

// The host features as plain numbers. For menu, 0 is closed, 1 is what menu_f10 opens and 2 is
// what menu_f3 opens; changed counts the overlay_changed calls.
struct Fake {
  int card = 0, menu = 0, changed = 0;
  std::vector<uint32_t> posted;
  // These defaults describe one window, the play window on top, which is the state where requests
  // are let through.
  uint32_t screen = 3, kind = 1, count = 1;
};
// The state is global because the call table holds plain function pointers: the lambdas below
// can't capture the fixture.
Fake f;

int32_t probe(lx_guest_ui_t *r) {
  *r = lx_guest_ui_t{};
  r->screen = f.screen, r->class_kind = f.kind, r->count = f.count;
  return 1;
}

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is renewed for each test, so posted keys and an open card don't leak from the
    // previous one.
    f = Fake{};
    overlay_requests_reset();
    lx_guest_ui_set_probe(probe);
    lx_overlay_calls_t c = {};
    c.card_shown = [] { return int32_t(f.card); };
    c.card_show = [] { f.card = 1; };
    c.card_hide = [] { f.card = 0; };
    c.post_key = [](uint32_t vk) { f.posted.push_back(vk); };
    c.overlay_changed = [] { ++f.changed; };
    c.menu_open = [] { return int32_t(f.menu); };
    c.menu_close = [] { f.menu = 0; };
    c.menu_f3 = [] { f.menu = 2; };
    c.menu_f10 = [] { f.menu = 1; };
    lx_overlay_set_calls(&c);
  }
  void TearDown() override {
    lx_guest_ui_set_probe(nullptr);
    lx_overlay_set_calls(nullptr);
  }
};

TEST(OverlayPlan, Table) {
  struct Case {
    int active, request, blocked, close, open;
  } cases[] = {{0, 1, 0, 0, 1}, {1, 1, 0, 1, 0}, {3, 2, 0, 3, 2}, {2, 0, 1, 2, 0}, {0, 1, 1, 0, 0}};
  for (const Case &c : cases) {
    const ov_plan_t p = ov_plan(c.active, c.request, c.blocked);
    EXPECT_EQ(p.close, c.close) << c.active << c.request << c.blocked;
    EXPECT_EQ(p.open, c.open) << c.active << c.request << c.blocked;
  }
  EXPECT_STREQ(ov_name(4), "hint");
  EXPECT_STREQ(ov_name(9), "?");
}

TEST(OverlayKeys, HeldUntilReleased) {
  ov_keys_t k = {};
  ov_keys_take(&k, 0x1B);
  EXPECT_EQ(ov_keys_filter(&k, 0x1B, 1), 1);
  EXPECT_EQ(ov_keys_filter(&k, 0x1B, 0), 1) << "the release is the last event kept";
  EXPECT_EQ(ov_keys_filter(&k, 0x1B, 0), 0);
  ov_commands_t r = {};
  // The result tells whether the blocked state changed, so the repeated call answers 0. While
  // blocked, no bit passes, not even 0x4, which was not held at the start.
  EXPECT_EQ(ov_commands_block(&r, 1, 0x3), 1);
  EXPECT_EQ(ov_commands_block(&r, 1, 0x3), 0);
  EXPECT_EQ(ov_commands_pass(&r, 0x4), 0u);
  // Unblocking with 0x1 still down latches bit 0. Then 0x3 passes as 0x2 until a call without bit
  // 0 ends the latch, after which 0x3 passes whole.
  EXPECT_EQ(ov_commands_block(&r, 0, 0x1), 1);
  EXPECT_EQ(ov_commands_pass(&r, 0x3), 0x2u) << "a bit held since the block stays suppressed";
  EXPECT_EQ(ov_commands_pass(&r, 0x3), 0x2u);
  EXPECT_EQ(ov_commands_pass(&r, 0x2), 0x2u);
  EXPECT_EQ(ov_commands_pass(&r, 0x3), 0x3u) << "released and pressed again";
}

TEST_F(Requests, F1OverTheCardClosesItThenPostsF1) {
  EXPECT_EQ(overlay_key_event(0x70, 1, 0, 0, 0, 0), 0) << "nothing open: the game's own F1";
  overlay_request(OV_CONTROLS, "F2");
  overlay_ui_loop();
  EXPECT_EQ(f.card, 1);
  overlay_ui_loop();
  EXPECT_EQ(overlay_active(), OV_CONTROLS);
  // The answer 1 keeps the key from the game; the press over the card becomes a close now and a
  // posted F1 later.
  EXPECT_EQ(overlay_key_event(0x70, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(overlay_key_event(0x70, 0, 0, 0, 0, 0), 1) << "its release is kept too";
  overlay_ui_loop();
  EXPECT_EQ(f.card, 0);
  EXPECT_TRUE(f.posted.empty()) << "the hint waits a step";
  overlay_ui_loop();
  EXPECT_EQ(f.posted, (std::vector<uint32_t>{0x70}));
  // The release above ended the hold on F1. Without that, the overlay would swallow the very key
  // it posted.
  EXPECT_EQ(overlay_key_event(0x70, 1, 0, 0, 0, 0), 0) << "the posted F1 is a fresh press";
}

// A card that still reports itself shown after it was told to close holds the hint back for at
// most eight steps, the closing step included; the ninth posts F1 anyway, once.
TEST_F(Requests, AHintWaitsEightStepsForALingeringCardThenGoesAnyway) {
  overlay_request(OV_CONTROLS, "F2");
  overlay_ui_loop();
  overlay_ui_loop();
  ASSERT_EQ(overlay_active(), OV_CONTROLS);
  // The table is copied and a single call replaced, so card_shown goes on answering 1 after the
  // hide while the other calls still drive the fake.
  lx_overlay_calls_t lingering = *lx_overlay_calls();
  lingering.card_hide = [] {};
  lx_overlay_set_calls(&lingering);
  EXPECT_EQ(overlay_key_event(0x70, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(overlay_key_event(0x70, 0, 0, 0, 0, 0), 1);
  for (int step = 1; step <= 8; ++step) {
    overlay_ui_loop();
    EXPECT_TRUE(f.posted.empty()) << "step " << step << " with the card still shown";
    EXPECT_EQ(overlay_blocks_gameplay(), 1) << "step " << step << ": a waiting hint holds the game";
  }
  overlay_ui_loop();
  EXPECT_EQ(f.posted, (std::vector<uint32_t>{0x70})) << "the ninth step posts F1 anyway";
  overlay_ui_loop();
  EXPECT_EQ(f.posted.size(), 1u) << "and only once";
}

TEST_F(Requests, EscClosesTheCard) {
  overlay_request(OV_CONTROLS, "F2");
  overlay_ui_loop();
  overlay_ui_loop();
  EXPECT_EQ(overlay_key_event(0x1B, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(overlay_key_event(0x1B, 0, 0, 0, 0, 0), 1);
  overlay_ui_loop();
  EXPECT_EQ(f.card, 0);
}

TEST_F(Requests, BlockedRequestsAreDropped) {
  // Two windows with screen 2 on top block the overlay. The state is put back to normal before the
  // second step to show that the request was discarded, not queued.
  f.count = 2;
  f.screen = 2;
  overlay_request(OV_CONTROLS, "F2");
  overlay_ui_loop();
  EXPECT_EQ(f.card, 0);
  EXPECT_EQ(f.changed, 0);
  f.count = 1;
  f.screen = 3;
  overlay_ui_loop();
  EXPECT_EQ(f.card, 0) << "the request did not wait";
}

TEST_F(Requests, ObjectivesReplaceCheatsAndCloseThemselves) {
  f.menu = 1;
  overlay_request(OV_OBJECTIVES, "F3");
  overlay_ui_loop();
  EXPECT_EQ(f.menu, 2);
  overlay_request(OV_OBJECTIVES, "F3");
  overlay_ui_loop();
  EXPECT_EQ(f.menu, 0);
  // Replacing the menu counts as one change although it closes one and opens another; closing the
  // objectives is the second.
  EXPECT_EQ(f.changed, 2);
}

}  // namespace
