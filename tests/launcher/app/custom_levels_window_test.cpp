// The Custom Levels page in the launcher's real window on the test display: three generated
// packages imported through the page's chooser answer, with frames written while the bar runs,
// after the imports and with the compatibility warning open
// (tests/custom_levels_window/<name>.png in the build folder, for looking at).
#include <gtest/gtest.h>

#include <cstdlib>

#include "custom_levels_page.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "png_file.h"

namespace {

using launcher_test::Folders;
using launcher_test::LogText;

// Pixels of the frame in the amber of limited compatibility.
int AmberPixels(const std::string &png) {
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  std::string error;
  if (!zel::ReadPng(png, px, w, h, error)) return -1;
  int count = 0;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4)
    if (std::abs(px[i] - 255) < 6 && std::abs(px[i + 1] - 204) < 6 && std::abs(px[i + 2] - 64) < 6) ++count;
  return count;
}

TEST(CustomLevelsWindow, ImportsShowTheirBarRowsAndWarning) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  WriteFile(folders.settings, "launcher_level_sort = name_down\n");  // the limited package on top
  const std::filesystem::path generated = DVH_LEVEL_PACKAGES;
  const std::filesystem::path out = std::filesystem::path(DVH_TEST_BINARY_DIR) / "custom_levels_window";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  const char *imports[] = {"data_folder_ready.zip", "loose_limited.7z", "fan_mission_invalid.rar"};
  std::size_t next = 0;
  int bar_frames = 0, step = 0, wait_until = 0;
  std::string capture;
  dvh::LauncherRunHooks hooks;
  hooks.each_frame = [&](dvh::LauncherApp &app, int frame) {
    capture.clear();
    dvh::CustomLevelsPage &page = *app.custom_levels;
    if (frame > 3000) {  // a step that never came: the checks below say which
      app.launcher->quit_requested = true;
      return;
    }
    if (frame == 2) app.launcher->GoToPage(app.launcher->FindPage("Custom Levels"));
    const bool running = page.task.state.load() == zel::Task::State::Running;
    if (running && bar_frames++ == 0) capture = (out / "bar.png").string();
    if (frame < wait_until || running || page.listing.listed_generation == 0) return;
    if (step == 0 && next < 3) {
      page.Picked((generated / "packages" / imports[next++]).string(), dvh::kPickArchive);
      wait_until = frame + 3;
    } else if (step == 0) {
      // Until the list holds both installed packages, and a few frames more for the page to show it.
      if (page.listing.JobRunning() || page.listing.current.packages.size() != 2) return;
      step = 1;
      wait_until = frame + 5;
    } else if (step == 1) {
      capture = (out / "rows.png").string();
      step = 2;
    } else if (step == 2) {
      page.pending_play = dvh::PendingPlay{"loose_limited", "level1.scn", true, std::nullopt};
      step = 3;
      wait_until = frame + 20;
    } else if (step == 3) {
      if (!page.warning) return;
      capture = (out / "warning.png").string();
      step = 4;
    } else {
      app.launcher->quit_requested = true;
    }
  };
  hooks.capture_path = [&](int) { return capture; };
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  dvh_launcher_config_t config = folders.Config();
  EXPECT_EQ(dvh::RunLauncher(config, hooks), 1);
  EXPECT_GT(bar_frames, 0) << "the bar was drawn";
  for (const char *shot : {"bar.png", "rows.png", "warning.png"}) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(zel::ReadPng((out / shot).string(), px, w, h, error)) << shot << ": " << error;
    EXPECT_EQ(w, 1152) << shot;
    EXPECT_EQ(h, 720) << shot;
  }
  EXPECT_EQ(AmberPixels((out / "bar.png").string()), 0) << "nothing limited is listed yet";
  EXPECT_GT(AmberPixels((out / "rows.png").string()), 10) << "\"Limited Compatibility\" in amber";
  EXPECT_GT(AmberPixels((out / "warning.png").string()), AmberPixels((out / "rows.png").string()))
      << "the warning's title and reasons in amber";
  const std::string log = LogText();
  for (const char *line : {"custom level import: installed; levels ready 1, limited 0, invalid 0\n",
                           "custom level import: installed; levels ready 0, limited 1, invalid 0\n",
                           "custom level loose_limited: level1.scn REJECTED_UNSUPPORTED, compatibility=limited\n",
                           "custom level loose_limited: Compatibility Warning shown for level1.scn, 3 reason(s)\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  EXPECT_NE(log.find("custom level import: rejected, This level is missing required files"), std::string::npos);
}

}  // namespace
