// The stand-in's level scenario booted headless on the virtual backend at 1920x1080: the game's
// level load passes through the host's level-load hook, and each draw of its loading window is
// shown as the HD loading screen composed over the game's frame. The frames of the load are
// written as PNG into the build folder to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_frontend.h"
#include "lx_window.h"
#include "standin_boot.h"
#include "standin_files.h"
#include "standin_loading.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;

struct LoadingShot {
  Shot shot;
  int32_t layer_w = 0;
};

class LevelScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    install_standin(fs::path(dir.path()) / "game");
    setenv("DVH_STANDIN_SCENARIO", "level", 1);
  }
  void TearDown() override { unsetenv("DVH_STANDIN_SCENARIO"); }

  static void on_frame(void *data) {
    auto *self = static_cast<LevelScenario *>(data);
    if (lx_screen_frames() == 1) lx_screen_set_client_size(1920, 1080);
    lx_frontend_stats_t stats;
    lx_frontend_stats(&stats);
    self->shots.push_back({last_frame(self->dir.path()), stats.layer_w});
  }
  int boot() { return boot_standin(dir.path(), on_frame, this, &result); }

  TempFolder dir{"dvh-level-boot"};
  lx_boot_result_t result{};
  std::vector<LoadingShot> shots;
};

TEST_F(LevelScenario, TheGamesLevelLoadShowsTheHdLoadingScreen) {
  LogCapture log;
  ASSERT_EQ(boot(), LX_BOOT_EXITED) << result.message << "\n" << log.text();
  EXPECT_EQ(result.exit_code, 0) << log.text();
  ASSERT_GE(shots.size(), size_t(STANDIN_LOADING_WARMUP_FRAMES + STANDIN_LOADING_STEPS)) << log.text();
  const fs::path out = fs::path(DVH_TEST_BINARY_DIR) / "host" / "frontend";
  fs::create_directories(out);
  for (int i = 0; i < STANDIN_LOADING_STEPS; ++i) {
    const Shot &s = shots[size_t(STANDIN_LOADING_WARMUP_FRAMES + i)].shot;
    ASSERT_EQ(s.width, 1920);
    EXPECT_EQ(shots[size_t(STANDIN_LOADING_WARMUP_FRAMES + i)].layer_w, 1440)
        << "the loading layer is up for the load's frame " << i;
    const std::string png = (out / ("level_loading_" + std::to_string(i + 1) + ".png")).string();
    EXPECT_NE(stbi_write_png(png.c_str(), s.width, s.height, 3, s.rgb.data(), s.width * 3), 0) << png;
  }
  for (const char *line :
       {"[loading] level \"be.scn\": HD loading screen at 1440x1080 using li_be_0.tga (painted in ",
        "[level] begin reason=new_game scene=be.scn source=retail session=campaign",
        "[level] ready scene=be.scn source=retail world_generation=1",
        "[loading] level \"be.scn\" loaded: 3 HD loading screen updates (Loading the world 100%, Waking the "
        "creatures 75%); 0 blank presents held so far"})
    EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  EXPECT_EQ(log.count("the game's own loading screen is shown"), 0) << log.text();
}

}  // namespace
