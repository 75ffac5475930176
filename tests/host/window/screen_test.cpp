// The screen: window opening, the present path, the frame limit and point mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest_fixture.h"
#include "lx_window.h"

namespace {

// Runs the screen layer against global state and checks it through what the virtual backend
// recorded: its title, size, present count and last frame. That state outlives a case, so the
// fixture puts back the virtual backend and clears both the backend's record and the screen before
// each one. Presents go through lx_run, whose result tells whether the run went on (0) or the
// frame limit ended it (6). The mapping cases need no pixels of their own except where a frame of
// a new size must arrive.
class Screen : public GuestFixture {
 protected:
  void SetUp() override {
    start(nullptr, 0);
    lx_window_set_backend(nullptr);
    lx_virtual_reset();
    lx_screen_reset();
  }
  std::vector<uint16_t> pixels = std::vector<uint16_t>(640 * 480, 0x1234);
  // The frame borrows the fixture's pixels; 1280 is the row length in bytes, 640 pixels of two
  // bytes.
  lx_frame_t frame() { return {pixels.data(), 640, 480, 1280, 0, 0}; }
};

struct Present {
  lx_frame_t frame;
  static void run(void *data) { lx_screen_present(&static_cast<Present *>(data)->frame); }
};

TEST_F(Screen, VirtualServesUntilABackendIsSelected) {
  EXPECT_EQ(lx_window_backend(), lx_virtual_backend());
  // Only the name is set and the other members are null, so no window may be opened while this
  // backend is selected.
  static const lx_window_backend_t other = {"other"};
  lx_window_set_backend(&other);
  EXPECT_EQ(lx_window_backend(), &other);
  lx_window_set_backend(nullptr);
  EXPECT_EQ(lx_window_backend(), lx_virtual_backend());
}

TEST_F(Screen, PresentBeforeTheWindowOpensIsDropped) {
  Present p{frame()};
  EXPECT_EQ(lx_run(Present::run, &p), 0);
  EXPECT_EQ(lx_screen_frames(), 0u);
  EXPECT_EQ(lx_virtual_state()->presents, 0u);
}

TEST_F(Screen, OpenUsesTheGamesSizeOnTheVirtualBackend) {
  ASSERT_EQ(lx_screen_window_open("Game", 800, 600), 1);
  // A second open succeeds but changes nothing: the title and the 800x600 size stay those of the
  // first.
  EXPECT_EQ(lx_screen_window_open("Again", 1, 1), 1);
  EXPECT_STREQ(lx_virtual_state()->title, "Game");
  int32_t w = 0, h = 0;
  lx_screen_window_client(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  lx_screen_set_client_size(1024, 768);
  EXPECT_EQ(lx_virtual_state()->width, 1024);
  lx_screen_window_close();
  EXPECT_EQ(lx_screen_window_is_open(), 0);
  lx_screen_window_client(&w, &h);
  EXPECT_EQ(w, 640) << "the mode's size while closed";
}

uint32_t s_hook_calls, s_hook_frame;
void hook(uint32_t frame, void *) {
  ++s_hook_calls;
  s_hook_frame = frame;
}

TEST_F(Screen, FrameLimitStopsAfterTheHookRan) {
  ASSERT_EQ(lx_screen_window_open("", 640, 480), 1);
  s_hook_calls = 0;
  lx_screen_set_frame_hook(hook, nullptr);
  lx_screen_set_frame_limit(1);
  Present p{frame()};
  // The present that reaches the limit is still counted, hashed and shown to the hook before the
  // run ends.
  EXPECT_EQ(lx_run(Present::run, &p), 6);
  EXPECT_STREQ(lx_diag()->message, "frame presented");
  EXPECT_EQ(s_hook_calls, 1u);
  EXPECT_EQ(s_hook_frame, 1u);
  EXPECT_EQ(lx_screen_frames(), 1u);
  EXPECT_EQ(lx_virtual_state()->presents, 1u);
  EXPECT_EQ(lx_virtual_state()->last_frame_hash, lx_frame_hash(&p.frame));
}

TEST_F(Screen, ModeChangeMapsOntoTheOldSizeUntilAFrameOfTheNewOne) {
  ASSERT_EQ(lx_screen_window_open("", 640, 480), 1);
  lx_screen_set_mode(800, 600, 16);
  int32_t gx = 0, gy = 0;
  // With the new mode already scaling, 639 would give 639 * 800 / 640 = 798.
  ASSERT_EQ(lx_screen_client_to_guest(639, 479, &gx, &gy), 1);
  EXPECT_EQ(gx, 639);
  EXPECT_EQ(gy, 479);
  std::vector<uint16_t> big(800 * 600);
  Present p{{big.data(), 800, 600, 1600, 0, 0}};
  ASSERT_EQ(lx_run(Present::run, &p), 0);
  // The frame was handed in with zeros; the screen stamps the generation after the mode change.
  EXPECT_EQ(lx_virtual_state()->last_frame.generation, 1u);
  // Now 320 * 800 / 640 = 400 and 240 * 600 / 480 = 300.
  ASSERT_EQ(lx_screen_client_to_guest(320, 240, &gx, &gy), 1);
  EXPECT_EQ(gx, 400);
  EXPECT_EQ(gy, 300);
  // Client columns end at 639, so 640 is outside.
  EXPECT_EQ(lx_screen_client_to_guest(640, 10, &gx, &gy), 0);
}

TEST_F(Screen, PresentViewLetterboxes) {
  struct Case {
    int ow, oh, fw, fh, stretch;
    lx_view_rect_t want;
  } cases[] = {
      {1280, 960, 640, 480, 0, {0, 0, 1280, 960}},
      {1920, 1080, 640, 480, 0, {240, 0, 1440, 1080}},
      {640, 481, 640, 480, 0, {0, 0, 640, 481}},
      {1920, 1080, 640, 480, 1, {0, 0, 1920, 1080}},
  };
  for (const Case &c : cases) {
    // For 1920x1080 the width is 1080 * 640 / 480 = 1440, leaving bars of (1920 - 1440) / 2 = 240.
    // At 640x481 the single spare row is filled instead of becoming a bar.
    const lx_view_rect_t r = lx_present_view(c.ow, c.oh, c.fw, c.fh, c.stretch);
    EXPECT_EQ(r.x, c.want.x) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.y, c.want.y) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.width, c.want.width) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.height, c.want.height) << c.ow << "x" << c.oh;
  }
  int32_t gx, gy;
  // Column 240 is the picture's first; column 100 lies in the left bar and maps to nothing.
  ASSERT_EQ(lx_present_to_guest(1920, 1080, 640, 480, 0, 240, 0, &gx, &gy), 1);
  EXPECT_EQ(gx, 0);
  EXPECT_EQ(lx_present_to_guest(1920, 1080, 640, 480, 0, 100, 0, &gx, &gy), 0);
}

}  // namespace
