// A subtitled video frame through the screen's present path on the virtual backend, written as
// a PNG to look at.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "guest_fixture.h"
#include "lx_vsub.h"
#include "lx_window.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

// Presents the same 16-bit frame twice, first with no timeline and then with a cue showing, and
// expects the second result to be 32-bit with a different hash. The subtitled result is dumped as
// a PPM, read back to count text pixels and saved as a PNG. The timeline has to be begun before
// lx_vsub_frame, and both calls must name the same record.
const dvs_cue k_cues[] = {{0, 50, "Video::The gate is open. Whoever walks through it walks alone."}};
const dvs_timeline k_timeline = {"test.smk", 60, k_cues, 1, nullptr, 0};

class VsubPresent : public GuestFixture {
 protected:
  void SetUp() override {
    start(nullptr, 0);
    lx_window_set_backend(nullptr);
    lx_virtual_reset();
    lx_screen_reset();
  }
  void TearDown() override {
    // Ends the timeline so that it does not reach a later test.
    lx_vsub_reset();
    GuestFixture::TearDown();
  }
};

struct Present {
  lx_frame_t frame;
  // lx_run takes a plain function and a data pointer, so the frame travels in this struct.
  static void run(void *data) { lx_screen_present(&static_cast<Present *>(data)->frame); }
};

TEST_F(VsubPresent, APresentedVideoFrameCarriesItsLine) {
  ASSERT_EQ(lx_screen_window_open("", 640, 480), 1);
  // A 16-bit frame: a blue-to-green gradient where a video would be.
  std::vector<uint16_t> pixels(640 * 480);
  // RGB565 without red: green rises from 0 to 63 across the row, blue falls from 31 to 2 down the
  // picture.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) pixels[y * 640 + x] = uint16_t((x * 63 / 639) << 5 | (31 - y / 16));
  Present p{{pixels.data(), 640, 480, 1280, 0, 0}};
  ASSERT_EQ(lx_run(Present::run, &p), 0);
  const uint32_t plain = lx_virtual_state()->last_frame_hash;
  EXPECT_EQ(lx_virtual_state()->last_frame.xrgb, 0);

  ASSERT_EQ(lx_vsub_begin_timeline(0x1000, &k_timeline), 1);
  lx_vsub_frame(0x1000, 10, 0, 0, 640, 480);
  ASSERT_EQ(lx_run(Present::run, &p), 0);
  EXPECT_EQ(lx_virtual_state()->last_frame.xrgb, 1);
  EXPECT_NE(lx_virtual_state()->last_frame_hash, plain);

  const std::string ppm = std::string(DVH_TEST_BINARY_DIR) + "/host/video/subtitles/subtitled.ppm";
  ASSERT_EQ(lx_virtual_dump_ppm(ppm.c_str()), 1);
  FILE *f = fopen(ppm.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int w = 0, h = 0, max = 0;
  ASSERT_EQ(fscanf(f, "P6 %d %d %d", &w, &h, &max), 3);
  // Skips the single whitespace byte after the maximum; otherwise the pixels would be read one
  // byte off.
  fgetc(f);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  ASSERT_EQ(fread(rgb.data(), 1, rgb.size(), f), rgb.size());
  fclose(f);
  ASSERT_EQ(w, 640);
  // White text in the lower part of the picture, the gradient above it untouched.
  int bright = 0;
  for (int y = 400; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const uint8_t *px = &rgb[(size_t(y) * w + x) * 3];
      // The gradient has no red, so only text can pass all three limits.
      bright += px[0] > 200 && px[1] > 200 && px[2] > 200;
    }
  EXPECT_GT(bright, 200);
  EXPECT_EQ(rgb[0], 0);
  const std::string png = std::string(DVH_TEST_BINARY_DIR) + "/host/video/subtitles/subtitled.png";
  EXPECT_NE(stbi_write_png(png.c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

}  // namespace
