// The stand-in program's launcher on the test display: the show rule with its flags, Play by
// autoplay and the boot it hands over to, read from the program's exit, output and log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dvh_run_program.h"
#include "fake_appimage.h"
#include "fake_program.h"
#include "release_service.h"
#include "sha256.h"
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
    std::vector<std::string> args{
        program_,    "--game",     (dir / "game").string(), "--user_data_root", (dir / "user").string(),
        "--log-dir", logs.string()};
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
  std::string program_ = DVH_STANDIN_PROGRAM;  // what Run starts

  // The running child of this test whose program is `program`, or -1.
  static pid_t Child(const std::string &program) {
    for (const auto &e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(e.path() / "exe", ec) != fs::path(program)) continue;
      std::istringstream stat(ReadAll(e.path() / "stat"));
      std::string pid, comm, state;
      pid_t parent = 0;
      stat >> pid >> comm >> state >> parent;
      if (parent == ::getpid()) return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
  }

  // Runs the stand-in as Run does while `player` acts on it from another thread once its window
  // shows (its text: what it did, for the failure message), given the child's id and the X
  // variables for xdotool. A program still running 20 s after the player is done is killed, and
  // the text says so.
  Outcome RunPlayed(const std::vector<std::string> &words, const std::vector<std::string> &env,
                    const std::function<std::string(pid_t, const std::string &x)> &player,
                    std::string &played) {
    const fs::path log = dir / ("logs" + std::to_string(runs_ + 1)) / "dravenholt_vozeva_001.log";
    std::atomic<bool> done{false};
    std::thread thread([&] {
      const std::string x = "DISPLAY=" + display_ + (xauthority_.empty() ? "" : " XAUTHORITY=" + xauthority_);
      for (int i = 0; i < 1200 && !done; ++i) {
        if (ReadAll(log).find("[launcher] shown\n") != std::string::npos) {
          const pid_t child = Child(program_);
          if (child <= 0) return void(played = "the launcher's process was not found");
          played = player(child, x);
          for (int j = 0; j < 400 && Child(program_) == child; ++j)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (Child(program_) == child) {
            ::kill(child, SIGKILL);
            played += " (and the program did not end: killed)";
          }
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      played = "the launcher never showed";
    });
    Outcome r = Run(words, env);
    done = true;
    thread.join();
    return r;
  }

  // Runs as Run does; a program still running after `seconds` is killed, and `watched` says so.
  Outcome RunWatched(const std::vector<std::string> &words, const std::vector<std::string> &env, int seconds,
                     std::string &watched) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < seconds * 20 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (done) return;
      const pid_t child = Child(program_);
      if (child > 0 && ::kill(child, SIGKILL) == 0)
        watched = "still running after " + std::to_string(seconds) + " s: killed";
    });
    Outcome r = Run(words, env);
    done = true;
    watchdog.join();
    return r;
  }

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
  // The sample reports the whole process's CPU time, the renderer's threads with the loop's.
  const std::size_t sample = r.log.find("[launcher] loop sample: ");
  ASSERT_NE(sample, std::string::npos);
  const std::string sampled = r.log.substr(sample, r.log.find('\n', sample) - sample);
  EXPECT_NE(sampled.find(" region_frames="), std::string::npos) << sampled;
  const std::size_t cpu = sampled.find(" process_cpu_pct=");
  ASSERT_NE(cpu, std::string::npos) << sampled;
  EXPECT_GT(std::stoi(sampled.substr(cpu + 17)), 0) << sampled;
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

// A named pipe in place of the settings file holds no start up: with the launcher skipped and in
// the headless boot the game boots on the defaults at once, one line naming the file and what it
// is; the launcher opens on the defaults and says so, and one signal closes it. Nothing replaces
// the pipe.
TEST_F(LauncherProgram, ANamedPipeInPlaceOfTheSettingsFileHoldsNothingUp) {
  fs::create_directories(dir / "user/launcher");
  const fs::path ini = dir / "user/launcher/dravenholt.ini";
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  struct Case {
    const char *what;
    std::vector<std::string> words;
  };
  for (const Case &c : {Case{"the ordinary start with the launcher skipped", {"--skip-launcher"}},
                        Case{"the headless boot", {"--bootstrap-headless"}}}) {
    SCOPED_TRACE(c.what);
    std::string watched;
    const Outcome r = RunWatched(c.words, {}, 60, watched);
    EXPECT_EQ(watched, "");
    EXPECT_EQ(r.out, "BOOTSTRAP_EXITED\n") << r.log;
    EXPECT_EQ(r.code, 42);
    std::size_t named = 0;
    for (std::size_t at = r.log.find(ini.string()); at != std::string::npos;
         at = r.log.find(ini.string(), at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << "one line names the file: " << r.log;
    EXPECT_NE(r.log.find("[Linux settings] cannot read the settings file " + ini.string() +
                         ": is a named pipe; the defaults are used\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("[Linux settings] defaults: renderer "), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("[Linux settings] read: "), std::string::npos) << r.log;
    EXPECT_EQ(fs::symlink_status(ini).type(), fs::file_type::fifo);
  }
  if (display_.empty()) GTEST_SKIP() << "the launcher's window needs the test display (xvfb-run)";
  std::string played;
  const Outcome r = RunPlayed(
      {"--launcher"}, {},
      [](pid_t child, const std::string &) {
        return ::kill(child, SIGTERM) == 0 ? std::string("signalled") : std::string("kill failed");
      },
      played);
  EXPECT_EQ(played, "signalled");
  EXPECT_EQ(r.code, 0) << r.log;
  ExpectInOrder(r.log, {"[launcher] settings file " + ini.string() +
                            " cannot be read: is a named pipe; the defaults are shown\n",
                        "[launcher] shown\n", "[launcher] closing: SIGTERM asked the run to end\n",
                        "[boot] the launcher was closed without starting the game\n"});
  EXPECT_EQ(fs::symlink_status(ini).type(), fs::file_type::fifo);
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

// One SIGTERM or SIGINT ends the launcher as its Quit does: the window closes, the placement is
// written whole and the game does not start.
TEST_F(LauncherProgram, OneSignalClosesTheLauncherAsQuitDoes) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  struct Case {
    int signal_number;
    const char *name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Settings("launcher_x = 0\nlauncher_y = 0\nlauncher_width = 1200\nlauncher_height = 700\n");
    std::string played;
    const Outcome r = RunPlayed(
        {"--launcher"}, {},
        [&](pid_t child, const std::string &) {
          // Past the settling second, so the signal meets a resting loop.
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          return ::kill(child, c.signal_number) == 0 ? std::string("signalled") : std::string("kill failed");
        },
        played);
    EXPECT_EQ(played, "signalled");
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_EQ(r.out, "") << "the game did not start";
    ExpectInOrder(
        r.log,
        {"[launcher] shown\n", std::string("[launcher] closing: ") + c.name + " asked the run to end\n",
         "[launcher] closed\n", "[boot] the launcher was closed without starting the game\n"});
    const std::string settings = ReadAll(dir / "user/launcher/dravenholt.ini");
    EXPECT_NE(settings.find("launcher_width = "), std::string::npos) << settings;
    for (const auto &e : fs::directory_iterator(dir / "user/launcher"))
      EXPECT_EQ(e.path().filename(), "dravenholt.ini") << "nothing half-written is left";
  }
}

// The launcher's start removes what saves of the player's files killed a day ago or more left, by
// the names those saves write: the settings file's, the history's and the client id's; a young one
// and one of a process that runs stay.
TEST_F(LauncherProgram, TheStartSweepsWhatKilledSavesLeft) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  Settings("launcher_x = 0\nlauncher_y = 0\n");
  const fs::path launcher = dir / "user/launcher", user = dir / "user";
  const struct {
    fs::path file;
    int hours;
    bool kept;
  } plants[] = {
      {launcher / "dravenholt.ini.tmp.2147483000.0", 48, false},
      {launcher / "dravenholt.ini.tmp.1.0", 48, true},  // pid 1 runs
      {launcher / "dravenholt.ini.aB3xYz.tmp", 48, false},
      {user / "bug_reports.json.aB3xYz.new", 48, false},
      {user / "bug_reports.json.Qw12er.new", 1, true},
      {user / "bug_reports.json.tmp.2147483000.4", 48, false},
      {user / "bug_report_client_id.aB3xYz.new", 48, false},
      {user / "bug_report_client_id.Qw12er.new", 1, true},
  };
  for (const auto &p : plants) {
    std::ofstream(p.file) << "partial";
    fs::last_write_time(p.file, fs::file_time_type::clock::now() - std::chrono::hours(p.hours));
  }
  std::string played;
  const Outcome r = RunPlayed(
      {"--launcher"}, {},
      [](pid_t child, const std::string &) { return ::kill(child, SIGTERM) == 0 ? "signalled" : "kill failed"; },
      played);
  EXPECT_EQ(played, "signalled");
  EXPECT_EQ(r.code, 0) << r.log;
  for (const auto &p : plants) EXPECT_EQ(fs::exists(p.file), p.kept) << p.file;
}

// A report history of 16 GiB (sparse) is read only up to its bound: the launcher shows at once,
// names the file it keeps unread, and one SIGTERM still ends it.
TEST_F(LauncherProgram, AHugeReportHistoryHoldsNeitherTheStartNorTheEnd) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const fs::path history = dir / "user/bug_reports.json";
  fs::create_directories(history.parent_path());
  { std::ofstream(history) << R"({"version":1,"reports":[]})"; }
  ASSERT_EQ(::truncate(history.c_str(), off_t(16) << 30), 0);
  std::string played;
  double ended_after = -1;
  const Outcome r = RunPlayed(
      {"--launcher"}, {},
      [&](pid_t child, const std::string &) {
        if (::kill(child, SIGTERM) != 0) return std::string("kill failed");
        const auto start = std::chrono::steady_clock::now();
        while (Child(program_) == child && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return std::string("signalled");
      },
      played);
  EXPECT_EQ(played, "signalled");
  EXPECT_EQ(r.code, 0) << r.log;
  RecordProperty("sigterm_to_exit_seconds", std::to_string(ended_after));
  ExpectInOrder(r.log, {"Bug report: My reports could not take " + history.string() +
                            " (it is larger than 16 MiB); it is kept as it is and nothing is saved over it\n",
                        "[launcher] closing: SIGTERM asked the run to end\n"});
  EXPECT_EQ(fs::file_size(history), std::uintmax_t(16) << 30) << "kept as it stands";
}

// The README's run command starts the player's program with no option: on a game folder without
// the game its launcher opens first, and one SIGTERM closes it.
TEST_F(LauncherProgram, ThePlayersProgramOpensItsLauncherFirst) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  program_ = DVH_PLAYER_PROGRAM;
  std::string played;
  const Outcome r = RunPlayed(
      {}, {},
      [](pid_t child, const std::string &) {
        return ::kill(child, SIGTERM) == 0 ? "signalled" : "kill failed";
      },
      played);
  EXPECT_EQ(played, "signalled");
  EXPECT_EQ(r.code, 0) << r.log;
  ExpectInOrder(r.log, {"[launcher] opening: game files not ready, show_launcher on\n", "[launcher] shown\n",
                        "[launcher] closing: SIGTERM asked the run to end\n",
                        "[boot] the launcher was closed without starting the game\n"});
}

// The window destroyed from outside closes the launcher as Quit does; its X connection closed by
// the server ends the run with the cause in the log and exit 1, not in Xlib's own exit.
TEST_F(LauncherProgram, AWindowGoneFromOutsideEndsWithItsCauseInTheLog) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  if (std::system("command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xdotool missing (scripts/setup.sh installs it)";
  struct Case {
    const char *command, *line;
    int code;
  } cases[] = {
      {"windowclose", "[launcher] window: X error ", 0},
      {"windowkill", "[launcher] window: the connection to the X server was lost: closing with exit code 1\n",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    std::string played;
    const Outcome r = RunPlayed(
        {"--launcher"}, {},
        [&](pid_t, const std::string &x) {
          const std::string command = x + " xdotool search --sync --name 'Quillane Voze' " + c.command;
          return std::system(command.c_str()) == 0 ? std::string("done") : std::string("xdotool failed");
        },
        played);
    EXPECT_EQ(played, "done");
    EXPECT_EQ(r.code, c.code) << r.log;
    EXPECT_EQ(r.out, "");
    ExpectInOrder(r.log, {"[launcher] shown\n", c.line});
  }
}

// The banner's button: the last line of its window, the content's full width and 28 px high.
struct BannerButton {
  int x = -1, y = -1;
};

// The last "stand-in banner: STATE X Y W H PERCENT" line for `state` in the program's output;
// `percents` gets the percentages of every such line in turn.
BannerButton ButtonOf(const std::string &out, const std::string &state,
                      std::vector<int> *percents = nullptr) {
  BannerButton b;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string a, b2, name;
    int x = 0, y = 0, w = 0, h = 0, percent = 0;
    if (!(words >> a >> b2 >> name >> x >> y >> w >> h >> percent) || a != "stand-in" || name != state)
      continue;
    b.x = x + w / 2;
    b.y = y + h - 8 - 14;  // the window's bottom padding, then half the button
    if (percents) percents->push_back(percent);
  }
  return b;
}

// The stand-in launcher run as an AppImage runtime starts it (a type-2 AppImage file named by
// APPIMAGE, its mount in APPDIR), with the tests' loopback release service: the banner offers
// the served release, UPDATE NOW downloads it with the bar moving, RESTART TO UPDATE replaces the
// file and starts it with the launcher's arguments while the launcher closes. A checksum file
// that states another digest leaves the old file whole and the banner says why. Each banner
// state is written as a picture of the launcher window, in English and Brazilian Portuguese.
TEST_F(LauncherProgram, UpdatesItsAppImageFromTheBanner) {
  if (display_.empty()) GTEST_SKIP() << "needs the test display (xvfb-run)";
  if (std::system("command -v xdotool >/dev/null && command -v python3 >/dev/null") != 0)
    GTEST_SKIP() << "xdotool or python3 missing (scripts/setup.sh installs them)";
  const std::string package_name = "QuillaneParkDravenholtVozevailed-v0.2.0-x86_64.AppImage";
  // The served one is long enough that the download streams past the client's first buffer, so
  // the bar has steps to show.
  const std::string old_bytes = zel_test::FakeAppImage() + "installed",
                    new_bytes = zel_test::FakeAppImage() + "served" + std::string(1 << 20, 's');
  struct Case {
    const char *what, *language;
    bool wrong_digest;
  } cases[] = {
      {"served whole", "en", false},
      {"a wrong digest", "en", true},
      {"served whole, in Portuguese", "pt-BR", false},
      {"a wrong digest, in Portuguese", "pt-BR", true},
  };
  const fs::path shots = fs::path(DVH_TEST_BINARY_DIR) / "launcher/app/update_banner_shots";
  fs::create_directories(shots);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path app = dir / ("app" + std::to_string(++n)), image = app / "Dravenholt.AppImage";
    fs::create_directories(app / "mnt");
    WriteFile(image, old_bytes);
    fs::permissions(image, fs::perms(0755));
    WriteFile(dir / "served.AppImage", new_bytes);
    std::vector<std::string> extra{"--package",         (dir / "served.AppImage").string(),
                                   "--package-name",    package_name,
                                   "--package-pace-ms", "150"};
    if (c.wrong_digest) extra.insert(extra.end(), {"--package-digest", std::string(64, 'a')});
    zel_test::ReleaseService service("good", "", false, extra);
    Settings("launcher_x = 0\nlauncher_y = 0\nlauncher_width = 1152\nlauncher_height = 720\nlanguage = " +
             std::string(c.language) + "\n");
    const std::string ca = (zel_test::TestPki() / "ca.pem").string();
    const std::vector<std::string> env{"DVH_STANDIN_RELEASE_SERVICE=" + service.Url(""),
                                       "SSL_CERT_FILE=" + ca,
                                       "CURL_CA_BUNDLE=" + ca,
                                       "APPIMAGE=" + image.string(),
                                       "APPDIR=" + (app / "mnt").string(),
                                       "ARGV0=" + image.string(),
                                       "OWD=" + dir.path().string(),
                                       "DVH_STANDIN_BANNER_SHOTS=" + shots.string()};
    const fs::path out = dir / "stdout";
    std::string played;
    const Outcome r = RunPlayed(
        {"--launcher"}, env,
        [&](pid_t child, const std::string &x) -> std::string {
          auto wait_for = [&](const std::string &state) {
            for (int i = 0; i < 600; ++i) {
              const BannerButton b = ButtonOf(ReadAll(out), state);
              if (b.x >= 0) return b;
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return BannerButton{};
          };
          auto press = [&](const BannerButton &b) {
            // The window lies at the screen's corner (its saved placement), so its pixels are the screen's.
            const std::string command =
                x + " xdotool search --sync --name 'Quillane Voze' windowactivate --sync 2>/dev/null; " + x +
                " xdotool mousemove " + std::to_string(b.x) + " " + std::to_string(b.y) +
                " sleep 0.3 click 1";
            return std::system(command.c_str()) == 0;
          };
          const BannerButton update = wait_for("available");
          if (update.x < 0) return "no banner offered the update";
          std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the banner's height settles
          if (!press(ButtonOf(ReadAll(out), "available"))) return "xdotool could not press UPDATE NOW";
          if (wait_for("downloading").x < 0) return "the download never showed";
          if (c.wrong_digest) {
            if (wait_for("failed").x < 0) return "no failure shown";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(child, SIGTERM);
            return "failed";
          }
          if (wait_for("ready").x < 0) return "the update was never ready";
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (!press(ButtonOf(ReadAll(out), "ready"))) return "xdotool could not press RESTART TO UPDATE";
          return "restarted";
        },
        played);
    EXPECT_EQ(played, c.wrong_digest ? "failed" : "restarted") << r.updater << r.log;
    EXPECT_EQ(r.code, 0) << r.log;
    ExpectInOrder(r.updater, {"Updater: Update available: 0.2.0 (current 0.1.4)\n"});
    // The bar moved: the download's percentages rose through at least three values.
    std::vector<int> percents;
    ButtonOf(r.out, "downloading", &percents);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << r.out;
    EXPECT_GE(std::set<int>(percents.begin(), percents.end()).size(), 3u) << r.out;
    const fs::path ran = image.string() + ".ran";
    if (c.wrong_digest) {
      EXPECT_EQ(ReadAll(image), old_bytes) << "the installed file is whole";
      EXPECT_FALSE(fs::exists(ran));
      EXPECT_NE(r.updater.find("Updater: Update error: "), std::string::npos) << r.updater;
      continue;
    }
    ExpectInOrder(r.updater, {"Updater: Update downloaded and verified: 0.2.0\n",
                              "Updater: Updated AppImage started\n"});
    EXPECT_EQ(zel::update::Sha256Hex(ReadAll(image)), zel::update::Sha256Hex(new_bytes));
    for (int i = 0; i < 200 && !fs::exists(ran); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string args = ReadAll(ran);
    const std::string expected = "arg --game\narg " + (dir / "game").string() +
                                 "\narg --user_data_root\narg " + (dir / "user").string() +
                                 "\narg --log-dir\narg " + (dir / ("logs" + std::to_string(runs_))).string() +
                                 "\narg --launcher\n";
    EXPECT_EQ(args.substr(0, args.find("env ")), expected);
    ExpectInOrder(r.log,
                  {"[launcher] closed\n", "[boot] the launcher was closed without starting the game\n"});
  }
}

}  // namespace
