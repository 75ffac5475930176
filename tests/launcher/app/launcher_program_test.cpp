// The stand-in program's launcher on the test display: the show rule with its flags, Play by
// autoplay and the boot it hands over to, read from the program's exit, output and log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dvh_run_program.h"
#include "fake_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out, log;
  std::string updater;  // the updater's lines of standard output
};

class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    xauthority_ = std::getenv("XAUTHORITY") ? std::getenv("XAUTHORITY") : "";
    if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Installs") !=
        std::string::npos)
      return;  // starts on an empty game folder
    fs::create_directories(dir / "game/versions/en-116");
    for (const auto &file : fs::directory_iterator(DVH_STANDIN_FILES))
      fs::copy_file(file.path(), dir / "game/versions/en-116" / file.path().filename());
  }

  // Runs the stand-in program with the folders of this test; `display` passes the test display on.
  Outcome Run(const std::vector<std::string> &words, const std::vector<std::string> &env, bool display = true,
              const std::string &path = "/usr/bin:/bin") {
    const fs::path logs = dir / ("logs" + std::to_string(++runs_)), out_file = dir / "stdout";
    std::vector<std::string> args{DVH_STANDIN_PROGRAM, "--game", (dir / "game").string(), "--user_data_root",
                                  (dir / "user").string(), "--log-dir", logs.string()};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<std::string> envs{"PATH=" + path, "HOME=" + dir.path().string(),
                                  "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"};
    if (display && !display_.empty()) envs.push_back("DISPLAY=" + display_);
    if (display && !xauthority_.empty()) envs.push_back("XAUTHORITY=" + xauthority_);
    envs.insert(envs.end(), env.begin(), env.end());
    Outcome r;
    r.code = dvh_test::RunProgram(args, envs, out_file, dir / "stderr");
    // The updater's lines ("Updater: ...") share standard output with the boot's status.
    std::istringstream all(ReadAll(out_file));
    for (std::string line; std::getline(all, line);) {
      (line.rfind("Updater: ", 0) == 0 ? r.updater : r.out) += line + "\n";
    }
    r.log = ReadAll(logs / "dravenholt_vozeva_001.log");
    return r;
  }

  int runs_ = 0;  // each run of this test logs to a folder of its own, logs1 first

  void Settings(const std::string &text) {
    fs::create_directories(dir / "user/launcher");
    // The current settings version, so the one-time migrations leave the file alone.
    WriteFile(dir / "user/launcher/dravenholt.ini", "settings_version = 3\n" + text);
  }

  static void ExpectInOrder(const std::string &log, const std::vector<std::string> &lines) {
    std::size_t at = 0;
    for (const std::string &line : lines) {
      const std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "\"" << line << "\" in\n" << log;
      at = found + line.size();
    }
  }

  TempDir dir;
  std::string display_, xauthority_;
};

TEST_F(LauncherProgram, AutoplayPlaysAndTheGameBoots) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const Outcome r = Run({}, {"ZEL_LAUNCHER_AUTOPLAY=700"});
  EXPECT_EQ(r.out, "BOOTSTRAP_EXITED\n") << "the stand-in's entry returns through ExitProcess";
  EXPECT_EQ(r.code, 42);
  ExpectInOrder(r.log, {"[launcher] game version: English \xC2\xB7 Build 116\n",
                        "[launcher] opening: game ready, show_launcher on\n",
                        "[launcher] game version en-116 (selected) in ",
                        "[launcher] window 1152x720 at 1.00x display scale\n",
                        "[launcher] graphics card 0 \"llvmpipe",
                        "[launcher] shown\n",
                        "[launcher] loop sample: renderer=",
                        "[launcher] settings saved to " + (dir / "user/launcher/dravenholt.ini").string() +
                            ", starting the game\n",
                        "[launcher] closed, starting the game\n",
                        "[game-version] English \xC2\xB7 Build 116, build 116",
                        "[boot] BOOTSTRAP_EXITED"});
  // The log's clock runs on across the launcher's close.
  auto stamp = [&](const std::string &line) {
    const std::size_t at = r.log.find(line);
    return at == std::string::npos || at < 12 ? -1.0 : std::stod(r.log.substr(r.log.rfind('[', at - 3) + 1));
  };
  EXPECT_GE(stamp("] [launcher] closed, starting the game"), stamp("] [launcher] shown")) << r.log;
}

TEST_F(LauncherProgram, LauncherFlagsFollowTheShowRule) {
  struct Case {
    const char *what;
    std::vector<std::string> words;
    const char *settings;
    const char *line;
    bool opens;
  };
  const Case cases[] = {
      {"--skip-launcher", {"--skip-launcher"}, "", "[launcher] skipped (show_launcher on, skip requested)\n", false},
      {"both flags", {"--launcher", "--skip-launcher"}, "", "[launcher] skipped (show_launcher on, skip requested)\n",
       false},
      {"the setting off", {}, "show_launcher = 0\n", "[launcher] skipped (show_launcher off)\n", false},
      {"--launcher over the setting", {"--launcher"}, "show_launcher = 0\n",
       "[launcher] opening: game ready, Shift held or --launcher\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.opens && display_.empty()) continue;
    Settings(c.settings);
    const Outcome r = Run(c.words, {"ZEL_LAUNCHER_AUTOPLAY=5"});
    EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("[launcher] shown\n") != std::string::npos, c.opens) << r.log;
    EXPECT_EQ(r.out, "BOOTSTRAP_EXITED\n") << "the game starts either way";
  }
  // Without a ready edition the launcher opens even with --skip-launcher; with no display it
  // cannot, and the start ends with 1.
  fs::remove(dir / "game/versions/en-116/MSVCIRT.DLL");
  Settings("show_launcher = 0\n");
  const Outcome r = Run({"--skip-launcher"}, {}, false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  ExpectInOrder(r.log, {"[launcher] game version: none ready\n", "[launcher] opening: game files not ready\n",
                        "[launcher] could not open its window; the game was not started\n",
                        "[boot] the launcher could not open: the game was not started\n"});
}

// The stand-in program on an empty game folder installs its own edition from a disc image that
// genisoimage makes of its files, chosen through a stand-in zenity after a click on the Play
// page, and Play then boots it: the clicks and keys come from xdotool on the test display.
TEST_F(LauncherProgram, InstallsItsEditionFromADiscImageAndPlays) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  if (std::system("command -v genisoimage >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "genisoimage or xdotool missing (scripts/setup.sh installs them)";
  fs::create_directories(dir / "disc");
  for (const char *name : {"guest.img", "MSVCIRT.DLL"})
    fs::copy_file(fs::path(DVH_STANDIN_FILES) / name, dir / "disc" / name);
  const fs::path iso = dir / "standin.iso";
  ASSERT_EQ(std::system(("genisoimage -quiet -J -V DVH_STANDIN -o '" + iso.string() + "' '" +
                         (dir / "disc").string() + "'")
                            .c_str()),
            0);
  fake::Bin bin;
  bin.Add("zenity", iso.string() + "\\n", 0);
  Settings("launcher_x = 0\nlauncher_y = 0\nlauncher_width = 1280\nlauncher_height = 720\n");
  const fs::path log = dir / "logs1" / "dravenholt_vozeva_001.log";
  std::atomic<bool> done{false};
  std::string driver;  // what the player's side saw, for the failure message
  std::thread player([&] {
    const std::string x = "DISPLAY=" + display_ + (xauthority_.empty() ? "" : " XAUTHORITY=" + xauthority_);
    auto logged = [&](const char *line) { return ReadAll(log).find(line) != std::string::npos; };
    auto wait = [&](const std::function<bool()> &what, int seconds) {
      for (int i = 0; i < seconds * 20 && !done; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    if (!wait([&] { return logged("[launcher] shown\n"); }, 60)) return void(driver = "the launcher never showed");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // "Import Disc Image..." on the Play page of a 1280x720 window at the screen's corner.
    const std::string click = x + " xdotool search --sync --name 'Quillane Voze' windowactivate --sync 2>/dev/null; " +
                              x + " xdotool mousemove 1064 253 sleep 0.3 click 1";
    if (std::system(click.c_str()) != 0) return void(driver = "xdotool could not click");
    if (!wait([&] { return logged("game installed: ") || logged("game install failed"); }, 60))
      return void(driver = "no installation outcome");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::system((x + " xdotool mousemove 1170 690 sleep 0.3 click 1").c_str());  // PLAY
    driver = "played";
  });
  const Outcome r = Run({}, {"DVH_FILE_CHOOSER=native"}, true, bin.dir().string() + ":/usr/bin:/bin");
  done = true;
  player.join();
  EXPECT_EQ(driver, "played");
  EXPECT_EQ(bin.ArgsOf("zenity").empty() ? "" : bin.ArgsOf("zenity")[0], "--file-selection");
  ExpectInOrder(r.log, {"[launcher] opening: game files not ready, show_launcher on\n",
                        "[launcher] importing the game from " + iso.string() + " into " + (dir / "game").string() + "\n",
                        "[launcher] game installed: ", "[launcher] closed, starting the game\n",
                        "[boot] BOOTSTRAP_EXITED"});
  EXPECT_EQ(r.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(r.code, 42);
  EXPECT_TRUE(fs::exists(dir / "game/versions/en-116/guest.img"));
}

}  // namespace
