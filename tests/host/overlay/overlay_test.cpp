// The host overlay's composition and the guest UI probe.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lx_guest_ui.h"
#include "lx_overlay.h"

namespace {

// With no notice up and the counter not turned on, both compose calls decline: one answers 0, the
// other a null layer. A caller has to test the result before it reads a frame or a layer.
TEST(Overlay, NothingShownLeavesTheFrameAlone) {
  lx_overlay_reset();
  std::vector<uint16_t> px(64 * 48);
  // The fourth value is the pitch in bytes: 64 pixels of 2 bytes make 128.
  const lx_frame_t in = {px.data(), 64, 48, 128, 0, 0};
  lx_frame_t out;
  EXPECT_EQ(lx_overlay_compose(&in, &out, 0), 0);
  EXPECT_EQ(lx_overlay_compose_layer(64, 48, 0), nullptr);
}

TEST(Overlay, NoticeShowsFor2500Ms) {
  lx_overlay_reset();
  std::vector<uint16_t> px(320 * 240, 0);
  const lx_frame_t in = {px.data(), 320, 240, 640, 0, 0};
  lx_frame_t out;
  lx_overlay_notice("Saved", 1000);
  // The notice starts at 1000 and its end is exclusive: 1000 + 2500 = 3500, so 3499 still composes
  // and 3500 no longer does.
  ASSERT_EQ(lx_overlay_compose(&in, &out, 3499), 1);
  EXPECT_EQ(out.xrgb, 1);
  EXPECT_EQ(out.pitch, 320 * 4);
  const uint32_t *p = static_cast<const uint32_t *>(out.pixels);
  int white = 0;
  // The top byte is masked off, so the 24 colour bits alone decide whether a pixel counts as
  // white.
  for (int i = 0; i < 320 * 240; ++i) white += (p[i] & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, 0) << "the notice's text is drawn";
  EXPECT_EQ(lx_overlay_compose(&in, &out, 3500), 0);
}

TEST(Overlay, LayerIsPremultipliedRgba) {
  lx_overlay_reset();
  lx_overlay_notice("Loaded", 0);
  const uint8_t *layer = static_cast<const uint8_t *>(lx_overlay_compose_layer(320, 240, 1));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer[0] | layer[1] | layer[2] | layer[3], 0) << "an untouched pixel is transparent";
  bool white = false, black = false;
  for (int i = 0; i < 320 * 240; ++i) {
    const uint8_t *q = layer + 4 * i;
    white |= q[0] == 255 && q[1] == 255 && q[2] == 255 && q[3] == 255;
    black |= q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 255;
    // A premultiplied colour can't exceed its alpha; a straight-alpha pixel such as 255 with alpha
    // 128 would fail here.
    EXPECT_LE(q[0], q[3]) << i;
  }
  EXPECT_TRUE(white);
  EXPECT_TRUE(black);
}

TEST(Overlay, FrameCounterWaitsForARate) {
  lx_overlay_reset();
  lx_overlay_configure(1);
  char text[32];
  lx_overlay_frame_presented(0);
  EXPECT_EQ(lx_overlay_frame_counter_text(text, sizeof text), 0);
  // One frame gives no interval to measure. These 110 frames, 10 ms apart, carry the clock past
  // one second before the text is asked for again.
  for (int t = 10; t <= 1100; t += 10) lx_overlay_frame_presented(uint64_t(t));
  ASSERT_EQ(lx_overlay_frame_counter_text(text, sizeof text), 1);
  EXPECT_EQ(std::string(text).rfind("FPS: ", 0), 0u) << text;
  lx_overlay_toggle_frame_counter();
  EXPECT_EQ(lx_overlay_frame_counter_on(), 0);
}

// A fake guest memory for the probe.
struct Memory {
  std::map<uint32_t, uint32_t> words;
  static int32_t read(void *user, uint32_t address, uint32_t *out) {
    // The lookup uses find because operator[] would insert a zero word and make every missing
    // address readable.
    auto &w = static_cast<Memory *>(user)->words;
    auto it = w.find(address);
    if (it == w.end()) return 0;
    *out = it->second;
    return 1;
  }
};

// The probe follows a chain: slot 247 gives 0x1000, which holds the root 0x2000; root + 8 holds
// the manager 0x3000; the manager's words at 56 and 60 bound an array of window pointers, and each
// window's first word is its method table.
struct Probe : ::testing::Test {
  uint32_t slots[400] = {};
  Memory mem;
  void SetUp() override {
    slots[247] = 0x1000;
    slots[173] = 0xA173;  // the play window's method table
    slots[188] = 0xA188;
    slots[183] = 0xA183;
    mem.words[0x1000] = 0x2000;  // root
    mem.words[0x2008] = 0x3000;  // manager
  }
  void stack(std::vector<uint32_t> vtables, uint32_t busy = 0) {
    mem.words[0x3000 + 56] = 0x4000;
    // The end is one past the last pointer: two windows give 0x4008. A later, shorter stack leaves
    // old words in the map, but outside these bounds.
    mem.words[0x3000 + 60] = 0x4000 + 4 * uint32_t(vtables.size());
    for (size_t i = 0; i < vtables.size(); ++i) {
      const uint32_t w = 0x5000 + 0x100 * uint32_t(i);
      mem.words[0x4000 + 4 * uint32_t(i)] = w;
      mem.words[w] = vtables[i];
      mem.words[w + 48] = busy;
    }
  }
};

TEST_F(Probe, ScreensAndKinds) {
  lx_guest_ui_t r;
  stack({0xA173});
  ASSERT_EQ(guest_ui_model_probe(slots, Memory::read, &mem, &r), 1);
  EXPECT_EQ(r.screen, 3u);
  EXPECT_EQ(r.class_kind, 1u);
  // The last window decides the answer: 0xA188 lies over the play window, so screen and kind both
  // change to 2.
  stack({0xA173, 0xA188});
  ASSERT_EQ(guest_ui_model_probe(slots, Memory::read, &mem, &r), 1);
  EXPECT_EQ(r.screen, 2u);
  EXPECT_EQ(r.class_kind, 2u);
  EXPECT_EQ(r.count, 2u);
  stack({0xA183});
  ASSERT_EQ(guest_ui_model_probe(slots, Memory::read, &mem, &r), 1);
  EXPECT_EQ(r.screen, 1u);
  EXPECT_EQ(r.class_kind, 4u);
  EXPECT_STREQ(guest_ui_model_class_name(slots, 0xA183), "CMainScreenWnd");
  EXPECT_STREQ(guest_ui_model_class_name(slots, 0x1), "a window of the game");
}

TEST_F(Probe, ImplausibleStacksAnswerZero) {
  lx_guest_ui_t r;
  stack(std::vector<uint32_t>(33, 0xA183));
  EXPECT_EQ(guest_ui_model_probe(slots, Memory::read, &mem, &r), 0);
  stack({0xA183});
  // An end of 0x4002 leaves a span of 2 bytes, not a whole number of four-byte pointers.
  mem.words[0x3000 + 60] = 0x4002;
  EXPECT_EQ(guest_ui_model_probe(slots, Memory::read, &mem, &r), 0);
}

}  // namespace
