// The mouse layer's decisions and the host keys, over the virtual backend.
#include <utility>

#include "input_rules.h"
#include "lx_guest_ui.h"
#include "lx_hostkeys.h"
#include "lx_mouse.h"
#include "lx_overlay.h"
#include "lx_quick.h"
#include "lx_shutdown.h"
#include "user32_fixture.h"

namespace u32test {
namespace {

// The screen number the fake probe reports to the mouse layer: 1 stands for a menu and 3 for
// gameplay in these tests. It outlives a test, so SetUp puts it back to 1.
uint32_t s_screen = 1;
int32_t fake_probe(lx_guest_ui_t *r) {
  *r = lx_guest_ui_t{};
  r->screen = s_screen;
  r->count = 1;
  return 1;
}

class Mouse : public User32 {
 protected:
  void SetUp() override {
    User32::SetUp();
    lx_shutdown_reset();
    lx_guest_ui_set_probe(fake_probe);
    s_screen = 1;
    // The size matters to the expected positions: the centre of 640 by 480 is (320, 240). ASSERT
    // ends SetUp here if the window fails to open.
    ASSERT_EQ(lx_screen_window_open("", 640, 480), 1);
  }
  void TearDown() override {
    // The probe is a process-wide hook. Taking it out keeps the fake screen number from reaching
    // tests that do not use this fixture.
    lx_guest_ui_set_probe(nullptr);
    User32::TearDown();
  }
};

TEST_F(Mouse, GameplayCapturesAndRecentres) {
  lx_mouse_update();  // a menu: the first application
  EXPECT_EQ(lx_virtual_state()->relative_mouse, 0);
  EXPECT_EQ(lx_virtual_state()->cursor_visible, 1);
  // Parks the cursor away from the centre, so that the (320, 240) read below can only come from
  // the switch to gameplay.
  lx_user32_cursor_set(5, 5);
  s_screen = 3;
  lx_mouse_update();
  EXPECT_EQ(lx_virtual_state()->relative_mouse, 1);
  EXPECT_EQ(lx_virtual_state()->cursor_visible, 0);
  int32_t x, y;
  lx_user32_cursor_get(&x, &y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  uint32_t stats[6];
  lx_mouse_stats(stats);
  EXPECT_EQ(stats[5], 1u) << "one context switch";
  EXPECT_EQ(lx_mouse_cursor_virtual(), 1);

  // The screen is still 3 here. Losing focus gives the host pointer back, but the game's cursor
  // stays virtual, so the two states are checked separately.
  lx_mouse_set_focus(0);
  EXPECT_EQ(lx_virtual_state()->relative_mouse, 0) << "released without focus";
  EXPECT_EQ(lx_virtual_state()->cursor_visible, 1);
  EXPECT_EQ(lx_mouse_cursor_virtual(), 1) << "absolute motion still does not reach the game";
}

TEST_F(Mouse, TheGamesShowCursorCounterHidesThePointerInMenus) {
  lx_mouse_update();
  // ShowCursor moves a counter that starts at 0, and the pointer shows while it is not negative: 0
  // takes it to -1 and hides it, 1 brings it back to 0.
  u("ShowCursor", {0});
  EXPECT_EQ(lx_virtual_state()->cursor_visible, 0);
  u("ShowCursor", {1});
  EXPECT_EQ(lx_virtual_state()->cursor_visible, 1);
}

TEST_F(Mouse, SensitivityCarriesFractions) {
  s_screen = 3;
  lx_mouse_update();
  lx_mouse_set_sensitivity(0.5f);
  int32_t x = 0, y = 0;
  // At sensitivity 0.5 one count is half a pixel, so nothing is reported and the half is kept. The
  // second count completes 1.0, and the call answers 1 with x = 1.
  EXPECT_EQ(lx_mouse_motion(1, 0, &x, &y), 0);
  EXPECT_EQ(lx_mouse_motion(1, 0, &x, &y), 1);
  EXPECT_EQ(x, 1);
  lx_mouse_set_sensitivity(1.0f);
  EXPECT_EQ(lx_mouse_motion(0, 0, &x, &y), 0) << "no motion, no message";
  lx_window_event_t rel = {};
  // With sensitivity back at 1.0 the event moves the recentred cursor by whole counts: (320 + 3,
  // 240 - 2) = (323, 238).
  rel.kind = LX_EV_MOTION, rel.relative = 1, rel.dx = 3, rel.dy = -2;
  const uint32_t before = lx_user32_queue_length();
  lx_user32_inject_event(&rel);
  int32_t cx, cy;
  lx_user32_cursor_get(&cx, &cy);
  EXPECT_EQ(cx, 323);
  EXPECT_EQ(cy, 238);
  EXPECT_EQ(lx_user32_queue_length(), before) << "no window to take WM_MOUSEMOVE";
}

// ClipCursor keeps the logical cursor inside its rectangle (right and bottom excluded) on every
// path that moves it, the player's motion included, until it is released.
TEST_F(Mouse, ClipCursorConfinesTheLogicalCursor) {
  s_screen = 3;
  lx_mouse_update();
  // Starts outside the rectangle on both axes, so ClipCursor itself has to move the cursor: x from
  // 10 to 100, y from 5 to 50.
  lx_user32_cursor_set(10, 5);
  const int32_t clip[4] = {100, 50, 200, 150};
  ASSERT_EQ(u("ClipCursor", {put(clip, 16)}), 1u);
  auto at = [] {
    int32_t x = 0, y = 0;
    lx_user32_cursor_get(&x, &y);
    return std::make_pair(x, y);
  };
  EXPECT_EQ(at(), std::make_pair(100, 50)) << "clipping pulls the cursor inside";
  lx_window_event_t rel = {};
  // x would reach 600 and stops at 199, the last column before the excluded right edge 200; y
  // moves freely from 50 to 80.
  rel.kind = LX_EV_MOTION, rel.relative = 1, rel.dx = 500, rel.dy = 30;
  lx_user32_inject_event(&rel);
  EXPECT_EQ(at(), std::make_pair(199, 80)) << "the player's motion";
  u("SetCursorPos", {5, 900});
  EXPECT_EQ(at(), std::make_pair(100, 149)) << "SetCursorPos";
  // From (100, 149) the nudge asks for (80, -51), and both axes stop at the rectangle's left and
  // top edges.
  lx_user32_cursor_nudge(-20, -200);
  EXPECT_EQ(at(), std::make_pair(100, 50)) << "the pad's nudge";
  lx_user32_cursor_set(150, 100);
  EXPECT_EQ(at(), std::make_pair(150, 100)) << "inside stays put";
  // A null rectangle releases the clip. The same (5, 900) that was confined above is then stored
  // as it is, even though 900 lies below the 480 lines of the window.
  ASSERT_EQ(u("ClipCursor", {0}), 1u);
  EXPECT_EQ(lx_user32_clipped(), 0);
  u("SetCursorPos", {5, 900});
  EXPECT_EQ(at(), std::make_pair(5, 900)) << "released";
}

TEST_F(Mouse, HostKeysWithoutTheFeatures) {
  lx_hostkeys_reset();
  lx_hostkeys_set_quick_keys(0x76, 0x77);
  // Messages are the Win32 numbers: 0x100 key down, 0x101 key up, 0x104 system key down. A taken
  // value of 1 means the host keeps the key and the game does not see it. The rows run in order
  // and share the counters read afterwards, so the F7 release must be swallowed without counting a
  // second Quick Save.
  struct Case {
    uint32_t message;
    int32_t key, repeat, alt;
    int32_t taken;
  } cases[] = {
      {0x100, 0x74, 0, 0, 1},  // F5, the minimap: not running
      {0x100, 0x76, 0, 0, 1},  // F7, Quick Save
      {0x101, 0x76, 0, 0, 1},  // its release
      {0x100, 0x75, 0, 0, 1},  // F6, the frame counter
      {0x104, 0x73, 0, 1, 1},  // Alt+F4
      {0x100, 0x41, 0, 0, 0},  // A goes to the game
  };
  for (const Case &c : cases)
    EXPECT_EQ(lx_hostkeys_filter(c.message, c.key, c.repeat, 0, 0, c.alt), c.taken) << std::hex << c.key;
  const lx_hostkeys_counts_t *n = lx_hostkeys_counts();
  EXPECT_EQ(n->not_running, 1u);
  EXPECT_EQ(n->quick_saves, 1u);
  EXPECT_EQ(lx_quick_pending(), 1) << "the Quick Save waits for the next frame";
  lx_quick_reset();
  EXPECT_EQ(n->frame_counter_toggles, 1u);
  EXPECT_EQ(n->close_requests, 1u);
  EXPECT_EQ(lx_overlay_frame_counter_on(), 1);
  EXPECT_EQ(lx_shutdown_reason(), 2);
  // F6 left the frame counter on and Alt+F4 left a shutdown reason. Both outlive the test, so they
  // are undone here; a second toggle switches the counter off again.
  lx_overlay_toggle_frame_counter();
  lx_shutdown_reset();
  lx_hostkeys_reset();
}

}  // namespace
}  // namespace u32test

#include "dvh_settings.h"

namespace u32test {
namespace {

// Runs without the fixture, so it resets the session itself at both ends.
TEST(WindowSession, ConfiguresTheOverlayKeysAndMouse) {
  lx_window_session_reset();
  dvh_config_t session = {};
  session.show_frame_counter = 1;
  session.quick_save_key = 0x76;
  session.quick_load_key = 0x77;
  session.mouse_sensitivity = 2.0f;
  lx_window_session_configure(&session);
  EXPECT_EQ(lx_overlay_frame_counter_on(), 1);
  EXPECT_EQ(key_policy(0x100, 0x76, 0, 0, 0), KEY_QUICK_SAVE);
  EXPECT_EQ(key_policy(0x100, 0x77, 0, 0, 0), KEY_QUICK_LOAD);
  // The reset must also drop the key bindings: 0x76 was Quick Save a moment ago and now passes to
  // the game.
  lx_window_session_reset();
  EXPECT_EQ(lx_overlay_frame_counter_on(), 0);
  EXPECT_EQ(key_policy(0x100, 0x76, 0, 0, 0), KEY_PASS);
}

}  // namespace
}  // namespace u32test
