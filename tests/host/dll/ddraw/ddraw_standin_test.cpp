// The stand-in's DirectDraw scenario booted headless: its flips reach the virtual backend, and
// the frame there is the picture the scenario's draws must make (fill, keyed sprite, 2x stretch).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ddraw.h"
#include "dvh_temp_folder.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_window.h"
#include "standin_ddraw.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

// The RGB565 picture of frame n, computed from the scenario's description alone.
std::vector<uint16_t> expected_frame(uint32_t n) {
  // Every pixel starts as the fill colour, and the two loops then paint over it in the order of
  // the scenario's draws, so where areas overlap the later one wins.
  std::vector<uint16_t> px(640 * 480, STANDIN_DDRAW_FILL);
  const uint32_t sx = standin_ddraw_sprite_x(n);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint16_t v = standin_ddraw_sprite(x, y);
      // The sprite's top row is screen row 32, so texel (0, 0) lands at index 32 * 640 + sx. A
      // key-coloured texel is skipped and leaves the fill visible.
      if (v != STANDIN_DDRAW_KEY) px[(32 + y) * 640 + sx + x] = v;
    }
  // Integer halving repeats each sprite texel over a 2 x 2 block: x = 126 and x = 127 both read
  // column 63. There is no key test here, so key-coloured texels are painted too.
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      px[(STANDIN_DDRAW_STRETCH_Y + y) * 640 + STANDIN_DDRAW_STRETCH_X + x] =
          standin_ddraw_sprite(x / 2, y / 2);
  return px;
}

std::string as_ppm(const std::vector<uint16_t> &px) {
  std::string out = "P6\n640 480\n255\n";
  for (uint16_t v : px) {
    const uint8_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    // The top bits are repeated at the bottom so that full intensity becomes 255 and not 248: red
    // 31 gives 248 | 7, and green 63 gives 252 | 3.
    out.push_back(char(r << 3 | r >> 2));
    out.push_back(char(g << 2 | g >> 4));
    out.push_back(char(b << 3 | b >> 2));
  }
  return out;
}

class DDrawStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("dvh-ddraw-standin");
    ASSERT_FALSE(root.empty());
    install_standin(root / "game");
    setenv("DVH_STANDIN_SCENARIO", "ddraw", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the scenario choice would otherwise reach
    // later tests.
    unsetenv("DVH_STANDIN_SCENARIO");
    fs::remove_all(root);
  }
  int boot(int32_t frames) {
    lx_boot_options_t o;
    // These strings are named so that the pointers taken from them stay valid until the boot call
    // has returned.
    const std::string g = (root / "game").string(), u = (root / "user").string();
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
    o.frame_limit = frames;
    return lx_boot_headless(&o, &result);
  }
  std::string frame_file() {
    const fs::path ppm = root / "frame.ppm";
    // A failed dump gives an empty string, which the tests then report as a size difference.
    if (lx_virtual_dump_ppm(ppm.c_str()) != 1) return {};
    std::ifstream in(ppm, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path root;
  lx_boot_result_t result{};
};

// The first pixel where two pictures differ, for the failure message.
std::string first_difference(const std::string &got, const std::string &want) {
  // Equal sizes keep the index below inside both strings.
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  const size_t header = std::string("P6\n640 480\n255\n").size();
  for (size_t i = header; i < got.size(); ++i)
    if (got[i] != want[i]) {
      // Three bytes make a pixel after the 15 header bytes: byte 1935 gives p = 640, which is
      // pixel (0, 1). A difference inside the header itself ends as "none".
      const size_t p = (i - header) / 3;
      return "pixel (" + std::to_string(p % 640) + ", " + std::to_string(p / 640) + ")";
    }
  return "none";
}

TEST_F(DDrawStandin, TheFirstFlipEndsTheHeadlessRunWithThePicture) {
  LogCapture log;
  ASSERT_EQ(boot(0), LX_BOOT_FRAME_PRESENTED) << result.message;
  EXPECT_STREQ(lx_boot_status_name(result.status), "BOOTSTRAP_FRAME_PRESENTED");
  const lx_virtual_state_t *v = lx_virtual_state();
  EXPECT_EQ(v->presents, 1u) << "the window painted nothing: the first frame is the flip's";
  EXPECT_EQ(v->last_frame.width, 640);
  EXPECT_EQ(v->last_frame.height, 480);
  EXPECT_EQ(v->last_frame.xrgb, 0) << "RGB565 as the primary holds it";
  const std::string got = frame_file(), want = as_ppm(expected_frame(0));
  EXPECT_TRUE(got == want) << "first difference at " << first_difference(got, want);
  // The fragments stop before object addresses and window handles, whose values the test does not
  // fix.
  for (const char *line :
       {"DirectDrawCreate: DirectDraw object at guest 0x", "SetCooperativeLevel(hwnd 0x",
        "flags 0x11): exclusive mode is emulated, never taken",
        "SetDisplayMode 640x480x16 (refresh 0): virtual mode set, RGB565",
        "primary surface 640x480, 16 bpp RGB F800/7E0/1F, pitch 1280, caps 0x1000C238, 1 back buffer",
        "offscreen surface 64x64, 16 bpp RGB F800/7E0/1F, pitch 128"})
    EXPECT_EQ(log.count(line), 1) << line;
}

TEST_F(DDrawStandin, LaterFramesMoveTheSprite) {
  // Three frames are numbered 0 to 2, so the last one on show is frame 2.
  ASSERT_EQ(boot(3), LX_BOOT_FRAME_PRESENTED) << result.message;
  EXPECT_EQ(lx_virtual_state()->presents, 3u);
  const std::string got = frame_file(), want = as_ppm(expected_frame(2));
  EXPECT_TRUE(got == want) << "first difference at " << first_difference(got, want);
  // Frames 2 and 0 must differ, or the comparison above would also pass with a sprite that stands
  // still.
  EXPECT_FALSE(got == as_ppm(expected_frame(0)));
}

}  // namespace
