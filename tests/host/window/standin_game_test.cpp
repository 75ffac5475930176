// The stand-in edition's game-like main booted headless on the virtual backend: its first
// painted frame ends the run, and a window that is never shown polls until the idle limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_window.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

class StandinGame : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<TempFolder>("dvh-window-boot");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    install_standin(root / "game");
    lx_log_quiet(1);
  }
  void TearDown() override {
    unsetenv("DVH_STANDIN_SCENARIO");
    lx_log_quiet(0);
    temp.reset();
  }
  int boot(const char *scenario) {
    setenv("DVH_STANDIN_SCENARIO", scenario, 1);
    lx_boot_options_t o;
    // Named strings keep the two c_str pointers valid until lx_boot_headless returns; temporaries
    // would be gone once the options were filled in.
    const std::string g = (root / "game").string(), u = (root / "user").string();
    // The null backend argument selects the virtual backend, whose state the cases look at
    // afterwards.
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
    return lx_boot_headless(&o, &result);
  }
  std::unique_ptr<TempFolder> temp;
  fs::path root;
  lx_boot_result_t result{};
};

TEST_F(StandinGame, FirstPaintedFrameEndsTheRun) {
  ASSERT_EQ(boot("game"), LX_BOOT_FRAME_PRESENTED) << result.message;
  EXPECT_STREQ(lx_boot_status_name(result.status), "BOOTSTRAP_FRAME_PRESENTED");
  EXPECT_EQ(lx_boot_exit_code(&result), 0);
  const lx_virtual_state_t *v = lx_virtual_state();
  EXPECT_EQ(v->presents, 1u);
  // Borders take 640 - 632 = 8 pixels across; borders and title bar take 480 - 454 = 26 down.
  EXPECT_EQ(v->last_frame.width, 632) << "the client area of a 640x480 overlapped window";
  EXPECT_EQ(v->last_frame.height, 454);
  EXPECT_EQ(v->last_frame.xrgb, 0);
  EXPECT_STREQ(v->title, "Dravenholt");
  // Copied now, because the second boot below overwrites the state that `v` points to.
  const uint32_t hash = v->last_frame_hash;

  // A plain grey frame of that size has another hash: the text was drawn.
  std::vector<uint16_t> grey(632 * 454, uint16_t((0xC0 >> 3) << 11 | (0xC0 >> 2) << 5 | (0xC0 >> 3)));
  const lx_frame_t plain = {grey.data(), 632, 454, 632 * 2, 0, 0};
  EXPECT_NE(hash, lx_frame_hash(&plain));

  const fs::path ppm = root / "frame.ppm";
  ASSERT_EQ(lx_virtual_dump_ppm(ppm.c_str()), 1);
  std::ifstream in(ppm, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n632 454\n255\n";
  // 15 header bytes and 860784 pixel bytes. This must hold before `px` cuts pieces out by offset.
  ASSERT_EQ(bytes.size(), header.size() + 632 * 454 * 3);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const auto px = [&](int x, int y) { return bytes.substr(header.size() + size_t(y * 632 + x) * 3, 3); };
  EXPECT_EQ(px(0, 0), std::string("\xC6\xC3\xC6", 3)) << "the light grey system brush";
  int reddish = 0;
  for (int y = 20; y < 45; ++y)
    for (int x = 20; x < 140; ++x) {
      const std::string p = px(x, y);
      // The casts matter where char is signed: the background's 0xC6 would read as -58, fall below
      // both limits and count as text.
      reddish += uint8_t(p[0]) < 0xB0 && uint8_t(p[1]) < 0x80;
    }
  EXPECT_GT(reddish, 50) << "the painted text";

  // A second boot in the same process and folder must not be influenced by what the first one left
  // behind.
  ASSERT_EQ(boot("game"), LX_BOOT_FRAME_PRESENTED);
  EXPECT_EQ(lx_virtual_state()->last_frame_hash, hash) << "the same frame every run";
}

TEST_F(StandinGame, ANeverShownWindowPollsUntilIdle) {
  ASSERT_EQ(boot("game-idle"), LX_BOOT_IDLE) << result.message;
  EXPECT_STREQ(result.message, "idle: the guest polls for messages and gets none");
  // Ending idle has its own exit code, so a caller can tell it from the 0 of a run that presented
  // a frame.
  EXPECT_EQ(lx_boot_exit_code(&result), 22);
  EXPECT_EQ(lx_virtual_state()->presents, 0u);
}

}  // namespace
