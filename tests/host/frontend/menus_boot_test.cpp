// The stand-in's menus scenario booted headless on the virtual backend at 1920x1080: the game's
// 640x480 menu frames are replaced by the HD layer composed over them, the game's window
// centring is corrected, and the save gets its HD picture. The last frame of every step is
// checked for detail finer than the game's pixels and written as PNG into the build folder to be
// looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_frontend.h"
#include "lx_window.h"
#include "sp_preview.h"
#include "standin_boot.h"
#include "standin_files.h"
#include "standin_menus.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;

const char *const k_steps[STANDIN_MENUS_STEPS] = {"main", "options", "sound", "controls", "save"};

// Neighbouring pixels of the view (1440x1080 at x 240, 2.25 pixels a game pixel) that lie inside
// one pixel of the game's 640x480 frame and still differ clearly. The game's frame scaled up has
// none: all of them come from pictures and text drawn at the display's resolution.
int finer_than_the_game(const Shot &s) {
  const auto cell = [](int p, int origin) { return int(std::floor((p - origin) / 2.25)); };
  const auto differ = [&](int xa, int ya, int xb, int yb) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(s.at(xa, ya, c)) - int(s.at(xb, yb, c)));
    return d > 48;
  };
  int n = 0;
  for (int y = 0; y + 1 < 1080; ++y)
    for (int x = 240; x + 1 < 1680; ++x) {
      if (cell(x, 240) == cell(x + 1, 240) && differ(x, y, x + 1, y)) ++n;
      if (cell(y, 0) == cell(y + 1, 0) && differ(x, y, x, y + 1)) ++n;
    }
  return n;
}

// The shot brought down to the game's 640x480 and scaled up again as a 640x480 frame would be.
Shot game_frame_scaled_up(const Shot &s) {
  Shot out = s;
  for (int y = 0; y < s.height; ++y)
    for (int x = 240; x < 1680; ++x) {
      const int sx = 240 + int(std::ceil(std::floor((x - 240) / 2.25) * 2.25));
      const int sy = int(std::ceil(std::floor(y / 2.25) * 2.25));
      for (int c = 0; c < 3; ++c) out.rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3 + size_t(c)] = s.at(sx, sy, c);
    }
  return out;
}

class MenusScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    // The save the scenario writes is the fixtures' campaign save.
    fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_campaign.scx",
                  install_standin(fs::path(dir.path()) / "game") / "save.tpl");
    setenv("DVH_STANDIN_SCENARIO", "menus", 1);
  }
  void TearDown() override { unsetenv("DVH_STANDIN_SCENARIO"); }

  static void on_frame(void *data) {
    auto *self = static_cast<MenusScenario *>(data);
    const uint32_t n = lx_screen_frames();
    // The player's display: the window's client area is 1920x1080 from the first frame on.
    if (n == 1) lx_screen_set_client_size(1920, 1080);
    if (n % STANDIN_MENUS_STEP_FRAMES == 0) self->shots.push_back(last_frame(self->dir.path()));
    lx_frontend_stats(&self->stats);
  }
  int boot() {
    saves = fs::path(dir.path()) / "saves";
    return boot_standin(dir.path(), on_frame, this, &result);
  }

  TempFolder dir{"dvh-menus-boot"};
  fs::path saves;
  lx_boot_result_t result{};
  std::vector<Shot> shots;
  lx_frontend_stats_t stats{};
};

TEST_F(MenusScenario, TheGamesMenusShowInHDAndTheSaveKeepsItsPicture) {
  LogCapture log;
  ASSERT_EQ(boot(), LX_BOOT_EXITED) << result.message << "\n" << log.text();
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(shots.size(), size_t(STANDIN_MENUS_STEPS)) << log.text();
  const fs::path out = fs::path(DVH_TEST_BINARY_DIR) / "host" / "frontend";
  fs::create_directories(out);
  for (size_t i = 0; i < shots.size(); ++i) {
    const Shot &s = shots[i];
    ASSERT_EQ(s.width, 1920) << k_steps[i];
    ASSERT_EQ(s.height, 1080) << k_steps[i];
    const std::string png = (out / (std::string("menus_") + k_steps[i] + ".png")).string();
    EXPECT_NE(stbi_write_png(png.c_str(), s.width, s.height, 3, s.rgb.data(), s.width * 3), 0) << png;
    // Black bars beside the 1440x1080 view; the HD picture inside it.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.at(100, 540, c), 0) << k_steps[i];
    int lit = 0;
    for (int32_t x = 240; x < 1680; x += 16) lit += s.at(x, 300, 0) + s.at(x, 300, 1) + s.at(x, 300, 2) > 60;
    EXPECT_GT(lit, 45) << k_steps[i];
    EXPECT_GT(finer_than_the_game(s), 2000) << k_steps[i];
    EXPECT_EQ(finer_than_the_game(game_frame_scaled_up(s)), 0) << "the check itself, " << k_steps[i];
  }
  EXPECT_EQ(stats.frames, uint32_t(STANDIN_MENUS_STEPS * STANDIN_MENUS_STEP_FRAMES))
      << "every frame composed";
  EXPECT_EQ(stats.view_x, 240);
  EXPECT_EQ(stats.view_w, 1440);
  EXPECT_EQ(stats.layer_w, 1440);
  EXPECT_TRUE(fs::exists(saves / "previews" / "SAVEGAME.001.png")) << log.text();
  EXPECT_TRUE(fs::exists(saves / "SAVEGAME.001"));
  for (const char *line :
       {"[frontend] HD menus at 1440x1080 over the 640x480 game screen (canvas scale 2.250)",
        "[frontend] Options: the legacy Video entry is hidden, 4 entries laid out again",
        "[frontend] Audio: \"3D Audio Accel. Enabled\" is hidden",
        "[frontend] Controls: laid out 1.8x larger with wider label columns, 34 controls moved "
        "(40,65-600,415)",
        "[frontend] HD picture of D:\\SAVEGAME.001: 640x480 from the 640x480 game picture"})
    EXPECT_GE(log.count(line), 1) << line << "\n" << log.text();
  EXPECT_EQ(log.count("the game's own 640x480 menu is shown"), 0) << log.text();
}

}  // namespace
