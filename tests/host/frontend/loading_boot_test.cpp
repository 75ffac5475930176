// The stand-in's level scenario booted headless on the virtual backend at 1920x1080: the game's
// level load passes through the host's level-load hook, and each draw of its loading window is
// shown as the HD loading screen composed over the game's frame. The frames of the load are
// checked where only the HD screen draws (its gauges, labels and plaque, placed as the loading
// screen's layout places them) and written as PNG into the build folder to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_temp_folder.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_frontend.h"
#include "lx_window.h"
#include "standin_boot.h"
#include "standin_files.h"
#include "standin_layout.h"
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

// The "level", "loading" and "script" lines of a run in their order, without their time, the
// paint's duration cut off.
std::vector<std::string> load_lines(const std::string &log) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const size_t tag = log.find("] [", at);
    if (tag < end) {
      std::string line = log.substr(tag + 2, end - tag - 2);
      if (const size_t cut = line.find(" (painted in "); cut != std::string::npos) line.resize(cut);
      for (const char *channel : {"[level] ", "[loading] ", "[script] "})
        if (line.rfind(channel, 0) == 0) lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

// The statistics line of a load of the scenario's draws (three, all in HD), with the blank
// presents held.
std::string loaded(const char *level, int held, int updates = 3) {
  return std::string("[loading] level \"") + level + "\" loaded: " + std::to_string(updates) +
         " HD loading screen updates (Loading the world 100%, Waking the creatures 75%); " + std::to_string(held) +
         " blank presents held so far";
}

// The game's 640x480 canvas on the shots: the 1440x1080 view centred in the 1920x1080 window.
constexpr double kScale = 2.25, kViewX = 240;
int px_x(double canvas_x) {
  return int(std::floor(kViewX + canvas_x * kScale));
}
int px_y(double canvas_y) {
  return int(std::floor(canvas_y * kScale));
}

struct Rgb {
  int r, g, b;
};
Rgb rgb_at(const Shot &s, int x, int y) {
  return {s.at(x, y, 0), s.at(x, y, 1), s.at(x, y, 2)};
}
std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}
int distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The scenario's two bars: the world's in the game's orange (RGB565 0xFA00), the creatures' in
// its blue (0x2C1F); their labels white and light yellow (COLORREF 0x0080E0FF).
bool orange(Rgb c) {
  return c.r > 160 && c.b < 100 && c.r > c.g + 60;
}
bool blue(Rgb c) {
  return c.b > 160 && c.b > c.r + 60;
}
bool track(Rgb c) {
  return std::max({c.r, c.g, c.b}) < 50;
}
bool white(Rgb c) {
  return std::min({c.r, c.g, c.b}) > 200;
}
bool yellow(Rgb c) {
  return c.r > 200 && c.g > 180 && c.b < 170 && c.r > c.b + 60;
}

// Two bars and no lines: the plate ends at y 444 and is 36 x 2 + 16 high, so bar k's label spans
// (152, 368 + 36k, 488, 382 + 36k) and its gauge (152, 386 + 36k, 488, 396 + 36k). The fill ends
// at a + (b - a) x fraction, rounded, between a = x of 153 and b = x of 487.
void expect_bar(const Shot &s, int k, double fraction, bool (*fill)(Rgb), bool (*label)(Rgb)) {
  SCOPED_TRACE("bar " + std::to_string(k) + " at " + std::to_string(fraction));
  const double gy0 = 386 + 36 * k, gy1 = gy0 + 10;
  const int y = px_y((gy0 + gy1) / 2);
  const double a = kViewX + 153 * kScale, b = kViewX + 487 * kScale;
  const int right = int(std::floor(a + (b - a) * fraction + 0.5));
  for (int x = px_x(152) + 5; x < right - 3; ++x)
    ASSERT_TRUE(fill(rgb_at(s, x, y))) << "fill at " << x << "," << y << ": " << str(rgb_at(s, x, y));
  for (int x = right + 3; x < px_x(488) - 5; ++x)
    ASSERT_TRUE(track(rgb_at(s, x, y))) << "track at " << x << "," << y << ": " << str(rgb_at(s, x, y));
  // The label's glyphs, centred across the plate (x 320 of the canvas, pixel 960).
  int lit = 0, x0 = s.width, x1 = -1;
  for (int ly = px_y(368 + 36 * k); ly < px_y(382 + 36 * k); ++ly)
    for (int x = px_x(152); x < px_x(488); ++x)
      if (label(rgb_at(s, x, ly))) ++lit, x0 = std::min(x0, x), x1 = std::max(x1, x);
  EXPECT_GT(lit, 200) << "the label's glyphs";
  EXPECT_NEAR((x0 + x1) / 2.0, 960.0, 6.0) << "label from " << x0 << " to " << x1;
}

// The message plaque: "Please wait" is narrow, so the plaque keeps its least half width, 100, and
// spans (220, 214, 420, 266) over the game's sky; its title is set dark, centred.
void expect_plaque(const Shot &s) {
  const int y = px_y(222);
  const Rgb sky = rgb_at(s, px_x(200), y);
  // The plaque's shadow is soft for 8 canvas units about it.
  EXPECT_LT(distance(rgb_at(s, px_x(220) - 20, y), sky), 30) << "left of the plaque";
  EXPECT_GT(distance(rgb_at(s, px_x(220) + 10, y), sky), 60) << "the plate: " << str(rgb_at(s, px_x(220) + 10, y));
  EXPECT_LT(distance(rgb_at(s, 960, px_y(214) - 20), rgb_at(s, px_x(200), px_y(214) - 20)), 30) << "above it";
  int dark = 0, x0 = s.width, x1 = -1;
  for (int ty = px_y(214); ty < px_y(266); ++ty)
    for (int x = px_x(238); x < px_x(402); ++x)
      if (std::max({s.at(x, ty, 0), s.at(x, ty, 1), s.at(x, ty, 2)}) < 70) ++dark, x0 = std::min(x0, x), x1 = std::max(x1, x);
  EXPECT_GT(dark, 300) << "the title's glyphs";
  EXPECT_NEAR((x0 + x1) / 2.0, 960.0, 8.0) << "title from " << x0 << " to " << x1;
}

class LevelScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    install_standin(fs::path(dir.path()) / "game");
    // The saves the scenario loads after the level: a campaign save and a damaged one.
    const fs::path saves = fs::path(dir.path()) / "saves";
    fs::create_directories(saves);
    fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", saves / "SAVEGAME.001");
    fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_reason_cut.scx", saves / "SAVEGAME.002");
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
  int boot(dvh_custom_level_request_t *request = nullptr) {
    return boot_standin(dir.path(), on_frame, this, &result, request);
  }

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
  // From the first loading screen on, through the cleared frame and the message between the
  // loads, every frame presented is the HD layer at the window's size: the cleared frame is held
  // back, and the game's 640x480 loading picture never shows.
  for (size_t i = STANDIN_LOADING_WARMUP_FRAMES; i < shots.size(); ++i) {
    const Shot &s = shots[i].shot;
    EXPECT_EQ(s.width, 1920) << "frame " << i + 1;
    EXPECT_EQ(shots[i].layer_w, 1440) << "the loading layer is up for frame " << i + 1;
    const std::string png =
        (out / ("level_loading_" + std::to_string(i + 1 - STANDIN_LOADING_WARMUP_FRAMES) + ".png")).string();
    EXPECT_NE(stbi_write_png(png.c_str(), s.width, s.height, 3, s.rgb.data(), s.width * 3), 0) << png;
  }
  // The loading screens of be.scn, then the message, then those of ij.scn: the world's bar at a
  // third, two thirds and all, the creatures' at 25, 50 and 75 in a hundred.
  const size_t first = STANDIN_LOADING_WARMUP_FRAMES;
  ASSERT_GE(shots.size(), first + 2 * STANDIN_LOADING_STEPS + 1);
  for (size_t load = 0; load < 2; ++load)
    for (int step = 1; step <= STANDIN_LOADING_STEPS; ++step) {
      const Shot &s = shots[first + load * (STANDIN_LOADING_STEPS + 1) + size_t(step) - 1].shot;
      SCOPED_TRACE("load " + std::to_string(load + 1) + " step " + std::to_string(step));
      expect_bar(s, 0, (step * 100 / STANDIN_LOADING_STEPS) / 100.0, orange, white);
      expect_bar(s, 1, step * 25 / 100.0, blue, yellow);
    }
  expect_plaque(shots[first + STANDIN_LOADING_STEPS].shot);
  // The level, the cleared frame held, the message on a plaque, the next scene, then the save
  // loaded as a save; the damaged save is refused before anything of a load runs, and nothing
  // follows it. The plaque's paint was the next scene's first, so that scene logs no paint line.
  EXPECT_EQ(load_lines(log.text()),
            (std::vector<std::string>{
                "[level] begin reason=new_game scene=be.scn source=retail session=campaign",
                "[loading] level \"be.scn\": HD loading screen at 1440x1080 using li_be_0.tga",
                loaded("be.scn", 0), "[level] ready scene=be.scn source=retail world_generation=1",
                "[loading] a blank present around a level load was held: the loading picture stays up",
                "[loading] \"" STANDIN_MESSAGE_TEXT "\" shown on a plaque at 1440x1080",
                "[level] begin reason=transition scene=ij.scn source=retail session=campaign",
                loaded("ij.scn", 1), "[level] ready scene=ij.scn source=retail world_generation=1",
                "[level] begin reason=load_save scene=be.scn source=retail session=campaign",
                "[loading] level \"be.scn\": HD loading screen at 1440x1080 using li_be_0.tga",
                loaded("be.scn", 1), "[level] ready scene=be.scn source=retail world_generation=1",
                "[loading] BLOCKED_PRECHECK: D:\\SAVEGAME.002 was not loaded: it is cut short"}))
      << log.text();
  EXPECT_EQ(log.count("[session] end type=campaign levels=3 world_generation=1"), 1) << log.text();
  EXPECT_EQ(log.count("the game's own loading screen is shown"), 0) << log.text();
}

// A custom level "demo" whose start scene be.scn (a version-25 scene over its world) has a game
// script, and whose next scene ij.scn has one that never ends, with the two saves in the
// package's own saves folder.
void install_level_package(const fs::path &folder) {
  const fs::path package = folder / "user" / "custom_levels" / "demo";
  fs::create_directories(package / "levels");
  fs::create_directories(package / "scripts");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/scene_v25.scn", package / "levels" / "be.scn");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/scene_v25.scn", package / "levels" / "ij.scn");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/curved.grf", package / "levels" / "world1.grf");
  std::ofstream(package / "scripts" / "hello.nut")
      << "class Hello extends GameScript {\n"
         "  function OnLevelStart() { print(\"hello from be.scn\"); }\n"
         "}\n";
  std::ofstream(package / "scripts" / "forever.nut") << "class Forever extends GameScript {\n"
                                                        "  function OnLevelStart() { while (true) {} }\n"
                                                        "}\n";
  std::ofstream(package / "runtime.map")
      << "dravenholt-runtime 1\nscene levels/be.scn\ncompat levels/be.scn|ready\n"
         "scene levels/ij.scn\ncompat levels/ij.scn|ready\n"
         "nut scripts/hello.nut\nuses be.scn|scripts/hello.nut\n"
         "nut scripts/forever.nut\nuses ij.scn|scripts/forever.nut\n";
  const fs::path saves = folder / "saves" / "custom_levels" / "demo";
  fs::create_directories(saves);
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", saves / "SAVEGAME.001");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_reason_cut.scx", saves / "SAVEGAME.002");
}

TEST_F(LevelScenario, ACustomLevelsScriptsBeginAndStartWithItsLoad) {
  install_level_package(dir.path());
  dvh_custom_level_request_t request{};
  std::snprintf(request.package, sizeof request.package, "demo");
  std::snprintf(request.scene, sizeof request.scene, "levels/be.scn");
  std::snprintf(request.layout, sizeof request.layout, "data-root");
  LogCapture log;
  ASSERT_EQ(boot(&request), LX_BOOT_EXITED) << result.message << "\n" << log.text();
  EXPECT_EQ(result.exit_code, 0) << log.text();
  // The run's log stays in the build folder.
  const fs::path out = fs::path(DVH_TEST_BINARY_DIR) / "host" / "frontend";
  fs::create_directories(out);
  std::ofstream(out / "level_custom_boot.log") << log.text();
  // The scene's load begins the package's scripts, which start once the world is ready. The next
  // scene's script never ends: stopped at its budget, it is disabled and the game goes on, to
  // both saves stopped by the gate (the campaign save because its world is not the package's).
  std::vector<std::string> lines = load_lines(log.text());
  for (std::string &line : lines)
    if (line.rfind("[script] vm destroy ", 0) == 0) line.resize(std::min(line.size(), line.find(" peak=")));
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "[level] begin reason=initial scene=be.scn source=package session=custom",
          "[script] vm create level=be.scn generation=1 scripts=1 files=1 memory_limit=16777216",
          "[script] loaded file=scripts/hello.nut",
          // The queued start of the level held the frames before its load back, so the first
          // frame shown (where the window takes the player's size) is the load's first draw.
          "[loading] the game's own loading screen is shown: the screen is no larger than the game's 640x480",
          "[loading] level \"be.scn\": HD loading screen at 1440x1080 using li_be_0.tga",
          loaded("be.scn", 0, 1),
          "[level] ready scene=be.scn source=package world_generation=1",
          "[script] print: hello from be.scn",
          "[script] callback level_start level=be.scn scripts=1",
          "[loading] a blank present around a level load was held: the loading picture stays up",
          "[loading] \"" STANDIN_MESSAGE_TEXT "\" shown on a plaque at 1440x1080",
          "[level] begin reason=transition scene=ij.scn source=package session=custom",
          "[script] callback level_end level=be.scn scripts=1",
          "[script] vm destroy level=be.scn generation=1",
          "[script] vm create level=ij.scn generation=2 scripts=1 files=1 memory_limit=16777216",
          "[script] loaded file=scripts/forever.nut",
          loaded("ij.scn", 1),
          "[level] ready scene=ij.scn source=package world_generation=1",
          "[script] level=ij.scn script=Forever file=scripts/forever.nut callback=OnLevelStart line=2 "
          "result=disabled error=instruction budget exceeded (1000000)",
          "[script] callback level_start level=ij.scn scripts=1",
          "[loading] BLOCKED_PRECHECK: D:\\SAVEGAME.001 was not loaded, custom level demo: its world "
          "terrain.grf is neither in the package nor in the installed game",
          "[loading] BLOCKED_PRECHECK: D:\\SAVEGAME.002 was not loaded, custom level demo: it is cut short",
          "[script] vm destroy level=ij.scn generation=2",
          "[script] session end vms=2"}))
      << log.text();
  EXPECT_EQ(dvh_custom_level_active(), 0) << "the level ends with the run";
}

}  // namespace
