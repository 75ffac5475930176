// The virtual backend: its event queue, frame hash and PPM dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lx_window.h"

namespace {

const lx_window_backend_t *vb() {
  return lx_virtual_backend();
}

// Fields not given stay 0, so a motion is absolute unless asked otherwise. Cases that only need to
// tell events apart use x as a number.
lx_window_event_t ev(int kind, int x = 0, int y = 0, int relative = 0) {
  lx_window_event_t e = {};
  e.kind = kind, e.x = x, e.y = y, e.relative = relative;
  return e;
}

TEST(Virtual, EmptyQueueWritesKindZero) {
  lx_virtual_reset();
  // Starts as a key event, so a kind of 0 afterwards proves that the call wrote to it.
  lx_window_event_t e = ev(LX_EV_KEY);
  EXPECT_EQ(vb()->next_event(vb(), 0, &e), 0);
  EXPECT_EQ(e.kind, 0);
}

// The pointer has no position until an absolute motion has been taken, hence the 0 after the
// relative one. Both motions count as taken.
TEST(Virtual, AbsoluteMotionSetsThePointerRelativeDoesNot) {
  lx_virtual_reset();
  int32_t x = -1, y = -1;
  const lx_window_event_t rel = ev(LX_EV_MOTION, 7, 8, 1), abs = ev(LX_EV_MOTION, 30, 40, 0);
  lx_virtual_queue_event(&rel);
  lx_window_event_t out;
  ASSERT_EQ(vb()->next_event(vb(), 0, &out), 1);
  EXPECT_EQ(vb()->pointer_position(vb(), &x, &y), 0);
  lx_virtual_queue_event(&abs);
  ASSERT_EQ(vb()->next_event(vb(), 0, &out), 1);
  ASSERT_EQ(vb()->pointer_position(vb(), &x, &y), 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(lx_virtual_state()->events_taken, 2u);
}

// The queue holds 64 events. When it is full the new event is lost, not the oldest: x runs from 0
// to 63 and the event numbered 64 never appears.
TEST(Virtual, SixtyFifthEventIsDroppedOthersComeInOrder) {
  lx_virtual_reset();
  for (int i = 0; i < 65; ++i) {
    const lx_window_event_t e = ev(LX_EV_CHAR, i);
    lx_virtual_queue_event(&e);
  }
  lx_window_event_t out;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(vb()->next_event(vb(), 0, &out), 1) << i;
    EXPECT_EQ(out.x, i);
  }
  EXPECT_EQ(vb()->next_event(vb(), 0, &out), 0);
}

TEST(Virtual, HashCoversOnlyTheVisibleRowBytes) {
  uint8_t a[8] = {0x12, 0x34, 0xAA, 0xBB, 0x56, 0x78, 0xCC, 0xDD};
  uint8_t b[8] = {0x12, 0x34, 0x00, 0x00, 0x56, 0x78, 0x11, 0x22};
  // One pixel of 2 bytes per row, but rows 4 bytes apart: the last two bytes of each row are
  // padding and differ between the two pictures.
  lx_frame_t fa = {a, 1, 2, 4, 0, 0}, fb = {b, 1, 2, 4, 0, 0};
  EXPECT_EQ(lx_frame_hash(&fa), lx_frame_hash(&fb));
  // FNV-1a worked out by hand over the four visible bytes, top row first. With no rows nothing is
  // mixed in and the start value itself comes back.
  uint32_t h = 0x811C9DC5u;
  for (uint8_t v : {0x12, 0x34, 0x56, 0x78}) h = (h ^ v) * 0x01000193u;
  EXPECT_EQ(lx_frame_hash(&fa), h);
  lx_frame_t none = {a, 1, 0, 4, 0, 0};
  EXPECT_EQ(lx_frame_hash(&none), 0x811C9DC5u);
}

TEST(Virtual, PpmOfTwoRgb565Pixels) {
  lx_virtual_reset();
  // The process id keeps test runs at the same time from writing to one file.
  std::string path = std::string(DVH_TEST_BINARY_DIR) + "/virtual_dump_" + std::to_string(getpid()) + ".ppm";
  EXPECT_EQ(lx_virtual_dump_ppm(path.c_str()), 0) << "nothing presented yet";
  const uint16_t px[2] = {0xF800, 0x07E0};
  const lx_frame_t f = {px, 2, 1, 4, 0, 0};
  vb()->present(vb(), &f);
  EXPECT_EQ(lx_virtual_state()->presents, 1u);
  ASSERT_EQ(lx_virtual_dump_ppm(path.c_str()), 1);
  std::ifstream in(path, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given because the pixels hold zero bytes, at which a plain C string would end.
  // Full 5 and 6 bit channels widen to 255.
  const std::string want = std::string("P6\n2 1\n255\n") + std::string("\xFF\x00\x00\x00\xFF\x00", 6);
  EXPECT_EQ(got, want);
  std::remove(path.c_str());
  EXPECT_EQ(lx_virtual_dump_ppm("/nonexistent-folder/x.ppm"), 0);
}

TEST(Virtual, CountersFollowTheCalls) {
  lx_virtual_reset();
  vb()->set_cursor_visible(vb(), 0);  // differs from the reset 0? cursor_visible starts 0
  vb()->set_cursor_visible(vb(), 1);
  // Any value but 0 means on and is stored as 1, so 5 followed by 1 is a single change. Grabs are
  // counted per call instead, even when nothing changes.
  vb()->set_relative_mouse(vb(), 5);
  vb()->set_relative_mouse(vb(), 1);
  vb()->set_mouse_grab(vb(), 1);
  vb()->set_mouse_grab(vb(), 1);
  vb()->toggle_fullscreen(vb());
  const lx_virtual_state_t *st = lx_virtual_state();
  EXPECT_EQ(st->cursor_changes, 1u);
  EXPECT_EQ(st->relative_changes, 1u);
  EXPECT_EQ(st->relative_mouse, 1);
  EXPECT_EQ(st->mouse_grab_calls, 2u);
  EXPECT_EQ(st->fullscreen_toggles, 1u);
}

}  // namespace
