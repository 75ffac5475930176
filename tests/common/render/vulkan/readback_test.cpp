// Reading the scene back as the game's RGB565 pixels on the pinned driver, headless, with the
// validation layer on: inside a frame (which then goes on) and after it, at 1 and 4 samples,
// rescaled from a larger scene, in rectangles, and the last finished frame.
#include <gtest/gtest.h>

#include <vector>

#include "dvh_vk_readback.h"
#include "dvh_vk_renderer.h"
#include "renderer_fixture.h"

using namespace vk_test;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGrey = 0xFF808080u, kGreen = 0xFF00FF00u;

// This draw call returns 0 when it succeeds, unlike the frame and read calls, which return 1.
void draw_rect(dvh_vk_renderer *r, float x0, float y0, float x1, float y1, uint32_t colour,
               const dvh_vk_draw_state_t &state = solid_state()) {
  const auto v = rectangle(x0, y0, x1, y1, 0.5f, colour);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), uint32_t(v.size()), nullptr, nullptr, 0), 0u);
}

// Three columns: white, red, grey 128.
void draw_columns(dvh_vk_renderer *r) {
  draw_rect(r, 0, 0, 11, kSize, kWhite);
  draw_rect(r, 11, 0, 22, kSize, kRed);
  draw_rect(r, 22, 0, kSize, kSize, kGrey);
}

class ReadFrames : public Renderer, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReadFrames, WhiteRedAndGreyReadInAndAfterTheFrame) {
  dvh_vk_renderer *r = create(kSize, kSize, GetParam());
  ASSERT_NE(r, nullptr);
  // Each 2 x 2 rectangle lies well inside its column, clear of the edges at x 11 and 22, so no
  // blended pixel is read.
  const dvh_vk_rect_t rects[3] = {{4, 4, 2, 2}, {15, 4, 2, 2}, {26, 4, 2, 2}};
  // Grey 128 becomes 16 of 31 in red and blue and 32 of 63 in green: 0x8000 | 0x0400 | 0x0010 =
  // 0x8410.
  const uint16_t want[3] = {0xFFFF, 0xF800, 0x8410};
  // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on.
  auto expect_columns = [&](const char *when) {
    for (int i = 0; i < 3; ++i) {
      uint16_t pixels[4] = {};
      // The last argument is the row length of the destination, counted in pixels.
      ASSERT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &rects[i], kSize, kSize, pixels, 2), 1u) << when;
      for (uint16_t p : pixels) EXPECT_EQ(p, want[i]) << when << ", column " << i;
    }
    // The rectangles are written one after another with no gaps, four pixels each, so pixel i
    // belongs to rectangle i / 4.
    uint16_t packed[12] = {};
    ASSERT_EQ(dvh_vk_renderer_read_scene_rects_rgb565(r, rects, 3, kSize, kSize, packed), 1u) << when;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(packed[i], want[i / 4]) << when << ", packed pixel " << i;
  };
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  draw_columns(r);
  expect_columns("inside the frame");
  // The frame goes on after the reads.
  draw_rect(r, 0, 24, kSize, kSize, kGreen);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> shown(kSize * kSize * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(r, shown.data(), shown.size()), 1);
  // Row 4 keeps the red drawn before the reads and row 28 shows the green drawn after them. The
  // green starts at row 24, below the rectangles, so the second round of reads expects the same
  // values.
  EXPECT_EQ(argb_at(shown, kSize, 15, 4), kRed);
  EXPECT_EQ(argb_at(shown, kSize, 15, 28), kGreen);
  expect_columns("after the frame");
  const dvh_vk_renderer_stats st = stats_of(r);
  // Of the four reads inside the frame only the first has to end the render pass.
  EXPECT_EQ(st.pass_breaks_readback, 1u) << "later reads of the frame found the pass closed";
  // Each round makes three single reads and one read of three rectangles: 2 * 4 calls here, 2 * 3
  // rectangles below.
  EXPECT_EQ(st.scene_readbacks, 8u);
  EXPECT_EQ(st.scene_rect_readbacks, 6u);
  // A round reads 12 pixels singly and 12 packed at 2 bytes each, 48 bytes in all, and there are
  // two rounds.
  EXPECT_EQ(st.scene_rgb565_bytes, 2u * (2 * 4 * 3 + 2 * 12));
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Samples, ReadFrames, ::testing::Values(1u, 4u));

TEST_F(Renderer, AReadOfAHalfSizeTargetTakesTheSceneAtTwiceItsCoordinates) {
  dvh_vk_renderer_options_t o = options(64, 48);
  // The scene is twice the guest's size each way, so a read in guest coordinates has to be scaled.
  o.internal_width = 128;
  o.internal_height = 96;
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Scene pixels: red left of x 64, green right of it; the guest's x 32 is the edge.
  draw_rect(r, 0, 0, 64, 96, kRed);
  draw_rect(r, 64, 0, 128, 96, kGreen);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  // Guest x 28 to 35 covers scene x 56 to 71. The colour changes at scene x 64, which is guest x
  // 32 and so index 4 of each row.
  const dvh_vk_rect_t rect{28, 10, 8, 2};
  std::vector<uint16_t> pixels(8 * 2, 0);
  ASSERT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &rect, 64, 48, pixels.data(), 8), 1u);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[x], x < 4 ? 0xF800 : 0x07E0) << x;
  // The last red pixel of the second row, which shows that rows lie 8 pixels apart.
  EXPECT_EQ(pixels[8 + 3], 0xF800);
  destroy(r);
}

TEST_F(Renderer, ReadsRefuseWhatIsNotThere) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  uint16_t pixels[kSize * kSize] = {};
  const dvh_vk_rect_t whole{0, 0, int32_t(kSize), int32_t(kSize)};
  // The rectangle is valid, so it is refused only because there is no scene yet.
  EXPECT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &whole, kSize, kSize, pixels, kSize), 0u)
      << "no frame has been drawn";
  EXPECT_EQ(dvh_vk_renderer_last_frame_valid(r), 0u);
  EXPECT_EQ(dvh_vk_renderer_read_last_frame_rgb565(r, pixels, kSize, kSize, kSize), 0u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  struct Row {
    const char *name;
    dvh_vk_rect_t rect;
  };
  // Each row breaks a single rule. Starting at 1 with the full width, for example, ends one pixel
  // past the edge.
  const Row rows[] = {{"zero width", {0, 0, 0, 4}},
                      {"one pixel past the right edge", {1, 0, int32_t(kSize), 4}},
                      {"one pixel past the bottom", {0, 1, 4, int32_t(kSize)}},
                      {"a negative x", {-1, 0, 4, 4}}};
  for (const Row &row : rows)
    EXPECT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &row.rect, kSize, kSize, pixels, kSize), 0u) << row.name;
  EXPECT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &whole, 0, kSize, pixels, kSize), 0u) << "no guest width";
  // One rectangle more than a single call accepts.
  std::vector<dvh_vk_rect_t> many(129, dvh_vk_rect_t{1, 1, 1, 1});
  // Filled with a marker that no read here produces, so a write can be told from none.
  std::vector<uint16_t> out(129, 0x1234);
  EXPECT_EQ(dvh_vk_renderer_read_scene_rects_rgb565(r, many.data(), 129, kSize, kSize, out.data()), 0u);
  EXPECT_EQ(out[0], 0x1234) << "a refusal leaves the destination alone";
  const uint64_t waits = stats_of(r).readback_waits;
  EXPECT_EQ(dvh_vk_renderer_read_scene_rects_rgb565(r, many.data(), 128, kSize, kSize, out.data()), 1u);
  EXPECT_EQ(stats_of(r).readback_waits, waits + 1) << "128 rectangles in one submission";
  EXPECT_EQ(out[0], 0x0000) << "the cleared black scene";
  // Only 128 pixels were asked for, so the marker in the last element shows that nothing was
  // written past them.
  EXPECT_EQ(out[128], 0x1234);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  destroy(r);
}

TEST_F(Renderer, TheLastFrameIsKeptWithItsSceneLayersAndScaled) {
  dvh_vk_renderer *r = create(kSize, kSize, 4);
  ASSERT_NE(r, nullptr);
  // Layer 1 over the left half of the scene, in the scene pass.
  std::vector<uint8_t> blue(kSize * kSize * 4);
  // Sets the third and fourth bytes of each pixel, blue and alpha, which makes the layer opaque
  // blue.
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  // In fractions of the scene, not in pixels.
  const float left[4] = {0.0f, 0.0f, 0.5f, 1.0f};
  const dvh_vk_layer_options_t options{0, DVH_VK_LAYER_OPAQUE, 0, 0, left};
  // Submitted before the frame begins, so the layer is part of the frame that is kept.
  ASSERT_EQ(dvh_vk_renderer_submit_layer_ex(r, 1, blue.data(), kSize, kSize, &options), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  draw_rect(r, 0, 0, kSize, kSize, kRed);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_last_frame_valid(r), 1u);
  // A new frame is open and draws green: the last frame is still the finished one.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  draw_rect(r, 0, 0, kSize, kSize, kGreen);
  uint16_t half[16 * 16] = {};
  // Read while the green frame is still open; green in the result would mean that the unfinished
  // scene was used.
  ASSERT_EQ(dvh_vk_renderer_read_last_frame_rgb565(r, half, 16, 16, 16), 1u);
  // Column 2 of 16 falls in the half under the layer and column 13 in the half beside it.
  EXPECT_EQ(half[8 * 16 + 2], 0x001F) << "the layer";
  EXPECT_EQ(half[8 * 16 + 13], 0xF800) << "the scene";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const dvh_vk_renderer_stats st = stats_of(r);
  // Each of the two finished frames was copied, whether or not it was read.
  EXPECT_EQ(st.last_frame_copies, 2u);
  EXPECT_EQ(st.last_frame_reads, 1u);
  destroy(r);
}

// At several samples an in-frame read resolves into the scene copy that water refracts: it must
// be shader-read again afterwards, and the next water draw copies the scene anew.
TEST_F(Renderer, WaterAroundAnInFrameReadAtFourSamples) {
  dvh_vk_renderer_options_t o = options(kSize, kSize, 4);
  o.water_refraction = 1;
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_draw_state_t water = solid_state();
  water.water = 1;
  // The second frame starts with the images as the first one left them, so a wrong layout left by
  // the read would come to light there at the latest.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    draw_rect(r, 0, 0, kSize, kSize, kRed);
    draw_rect(r, 0, 0, kSize, 8, 0x800000FFu, water);
    // Rows 16 to 19 lie below both strips of water, so the pixels are pure red whatever the water
    // does.
    const dvh_vk_rect_t rect{0, 16, 4, 4};
    uint16_t pixels[16] = {};
    ASSERT_EQ(dvh_vk_renderer_read_scene_rgb565(r, &rect, kSize, kSize, pixels, 4), 1u);
    EXPECT_EQ(pixels[0], 0xF800);
    // Needs a fresh copy of the scene, because the read has just used the one made for the first
    // strip.
    draw_rect(r, 0, 8, kSize, 16, 0x800000FFu, water);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  }
  EXPECT_EQ(stats_of(r).pass_breaks_copy, 4u) << "two water copies in each frame";
  destroy(r);
}

}  // namespace
