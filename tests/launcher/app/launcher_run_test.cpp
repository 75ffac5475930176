// The launcher's whole run in this process on the test display: it opens its window, draws,
// plays, quits, retries in software, follows the window's placement and hands the request back.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "level_import.h"
#include "png_file.h"
#include "update_controller.h"
#include "update_setup.h"

namespace {

using launcher_test::Folders;
using launcher_test::LogText;
using launcher_test::MakeReadyEdition;

class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
    ::unsetenv("ZEL_LAUNCHER_AUTOPLAY");
  }
  void TearDown() override { ::unsetenv("ZEL_LAUNCHER_AUTOPLAY"); }

  // The log's lines from `first` on, each expected after the one before.
  static void ExpectInOrder(const std::vector<std::string> &lines) {
    const std::string log = LogText();
    std::size_t at = 0;
    for (const std::string &line : lines) {
      const std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "\"" << line << "\" after offset " << at << " in\n" << log;
      at = found + line.size();
    }
  }

  // Runs with the could-not-open box replaced: a test display would show it and wait.
  int Run(const dvh_launcher_config_t &config, dvh::LauncherRunHooks hooks) {
    hooks.show_error = [this](const char *, const char *message) { shown.push_back(message); };
    return dvh::RunLauncher(config, hooks);
  }

  Folders folders;
  std::vector<std::string> shown;
};

// Accent-coloured pixels in the band across the middle of a frame, where the starting text goes.
int AccentPixelsInTheMiddle(const std::string &png) {
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  std::string error;
  if (!zel::ReadPng(png, px, w, h, error)) return -1;
  int count = 0;
  for (int y = h / 2 - 12; y < h / 2 + 12; ++y)
    for (int x = w / 3; x < 2 * w / 3; ++x) {
      const std::uint8_t *p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      if (std::abs(p[0] - 140) < 12 && std::abs(p[1] - 198) < 12 && std::abs(p[2] - 63) < 12) ++count;
    }
  return count;
}

TEST_F(LauncherRun, AutoplayStartsTheGameAndHandsTheRequestBack) {
  MakeReadyEdition(folders.game, "en-116");
  ::setenv("ZEL_LAUNCHER_AUTOPLAY", "20", 1);
  std::memset(&folders.request, 0xAB, sizeof folders.request);
  dvh_launcher_config_t config = folders.Config();
  dvh::LauncherRunHooks hooks;
  int play_frame = 0;
  std::chrono::steady_clock::time_point played, pending;
  hooks.each_frame = [&](dvh::LauncherApp &app, int frame) {
    // The last frame begun before Play was accepted: the wait is measured from there.
    if (!app.play_pending) played = std::chrono::steady_clock::now();
    if (app.play_pending && !play_frame) {
      play_frame = frame;
      // As on a loaded machine, the frame after Play begins later than the whole wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      pending = std::chrono::steady_clock::now();
    }
  };
  // Every frame begun with Play pending is kept, however few a loaded machine draws in the wait.
  int last_frame = 0;
  hooks.capture_path = [&](int frame) {
    last_frame = frame;
    const bool wanted = frame == 10 || (play_frame && frame >= play_frame);
    return wanted ? (folders.dir / ("frame" + std::to_string(frame) + ".png")).string() : std::string();
  };
  EXPECT_EQ(Run(config, hooks), 0);
  const auto waited = std::chrono::steady_clock::now() - played;
  const auto waited_pending = std::chrono::steady_clock::now() - pending;
  const dvh_custom_level_request_t zero{};
  EXPECT_EQ(std::memcmp(&folders.request, &zero, sizeof zero), 0) << "an ordinary Play hands back 2388 zero bytes";
  EXPECT_EQ(sizeof zero, 2388u);
  ExpectInOrder({"game version: English \xC2\xB7 Build 116\n",
                 "opening: game ready, show_launcher on\n",
                 "startup: renderer requested=auto order=accelerated,software\n",
                 "window 1152x720 at 1.00x display scale\n",
                 "renderer=",
                 "startup: gpu enumeration starting\n",
                 "graphics card 0 \"llvmpipe",
                 ", MSAA 4x",
                 "startup: gpu enumeration result=ok usable=1\n",
                 "shown\n",
                 "settings saved to " + folders.settings + ", starting the game\n",
                 "closed, starting the game\n"});
  ASSERT_GT(play_frame, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(390)) << "0.4 s between Play and the start";
  EXPECT_GE(waited_pending, std::chrono::milliseconds(390))
      << "0.4 s from the first frame drawn with Play pending to the start";
  EXPECT_EQ(AccentPixelsInTheMiddle((folders.dir / "frame10.png").string()), 0) << "nothing in the middle before Play";
  int most = -1;
  for (int frame = play_frame; frame <= last_frame; ++frame)
    most = std::max(most, AccentPixelsInTheMiddle((folders.dir / ("frame" + std::to_string(frame) + ".png")).string()));
  EXPECT_GT(most, 200) << "\"Settings saved. Starting game...\" across the middle in a frame after Play (frames "
                       << play_frame << " to " << last_frame << ")";
  const std::string ini = ReadAll(folders.settings);
  EXPECT_NE(ini.find("graphics_card = llvmpipe"), std::string::npos) << "the first frame stored the card: " << ini;
}

// A close asked as the program asks it on a SIGTERM, while the Custom Levels page imports a
// package that takes seconds to read (256 readmes of 8 MiB each): the job hears the cancel
// inside its read and the launcher closes within a second of the ask (a watchdog of 5 s here;
// the whole read takes about 10).
std::atomic<bool> g_term_asked{false};
const char *TermAsked() { return g_term_asked.load() ? "SIGTERM" : nullptr; }

TEST_F(LauncherRun, ACloseAskedDuringASlowImportEndsTheRunAtOnce) {
  dvh_launcher_config_t config = folders.Config();
  g_term_asked = false;
  config.close_asked = TermAsked;
  dvh::LauncherRunHooks hooks;
  std::chrono::steady_clock::time_point picked, asked;
  hooks.each_frame = [&](dvh::LauncherApp &app, int) {
    if (!app.custom_levels || g_term_asked) return;
    if (picked == std::chrono::steady_clock::time_point{}) {
      app.custom_levels->Picked(std::string(DVH_LEVEL_PACKAGES) + "/hostile/slow_texts.zip", dvh::kPickArchive);
      picked = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - picked > std::chrono::milliseconds(300)) {
      ASSERT_EQ(app.custom_levels->task.state.load(), zel::Task::State::Running) << "the import is still reading";
      asked = std::chrono::steady_clock::now();
      g_term_asked = true;
    }
  };
  Run(config, hooks);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  ASSERT_TRUE(g_term_asked.load()) << LogText();
  EXPECT_LT(seconds, 5.0) << "the run ended " << seconds << " s after the close was asked";
  ExpectInOrder({"importing a custom level from ", "closing: SIGTERM asked the run to end\n", "closed\n"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folders.user) / "custom_levels/slow_texts"));
  g_term_asked = false;
}

// A close asked as on a SIGTERM while an import copies: the exit does not wait for the removal
// of the staging folder, which is left with its lock released, and the next start removes it.
TEST_F(LauncherRun, ACloseDuringACopyLeavesTheStagingFolderToTheNextStart) {
  dvh_launcher_config_t config = folders.Config();
  g_term_asked = false;
  config.close_asked = TermAsked;
  const std::filesystem::path levels = std::filesystem::path(folders.user) / "custom_levels";
  const auto staged = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(levels, ec))
      names.push_back(e.path().filename());
    return names;
  };
  bool picked = false;
  std::atomic<bool> copying{false};
  dvh::LauncherRunHooks hooks;
  hooks.each_frame = [&](dvh::LauncherApp &app, int) {
    if (!app.custom_levels) return;
    if (!picked) {
      // The real import, held in its copy until the cancel comes.
      app.custom_levels->store.import = [&](const dvh::ImportRequest &request,
                                            const dvh::CustomLevelsStore::Progress &progress,
                                            const dvh::CustomLevelsStore::Cancelled &cancelled) {
        return dvh::RunImport(
            request,
            [&](const std::string &phase, std::int64_t value, std::int64_t total) {
              progress(phase, value, total);
              if (phase != "Copying the level files...") return;
              copying = true;
              while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            cancelled);
      };
      app.custom_levels->Picked(std::string(DVH_LEVEL_PACKAGES) + "/packages/loose_ready.zip",
                                dvh::kPickArchive);
      picked = true;
    } else if (copying) {
      g_term_asked = true;
    }
  };
  Run(config, hooks);
  ASSERT_TRUE(g_term_asked.load()) << LogText();
  g_term_asked = false;
  EXPECT_EQ(staged(), std::vector<std::string>{".import-0"}) << "left, without its lock file";
  // The next start: its Custom Levels page sweeps what the exit left.
  dvh::LauncherRunHooks next;
  next.each_frame = [](dvh::LauncherApp &app, int frame) {
    if (frame == 3) app.launcher->quit_requested = true;
  };
  Run(config, next);
  EXPECT_EQ(staged(), std::vector<std::string>{}) << LogText();
}

TEST_F(LauncherRun, QuitEscapeAndTheCloseButton) {
  MakeReadyEdition(folders.game, "en-116");
  struct Case {
    const char *what;
    std::function<void(dvh::LauncherApp &, int)> act;
    int frames_at_least;
  };
  auto push_key = [](SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = down;
    e.key.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    SDL_PushEvent(&e);
  };
  const Case cases[] = {
      {"the footer's Quit", [](dvh::LauncherApp &app, int f) {
         if (f == 5) app.launcher->quit_requested = true;
       }, 5},
      {"Escape does not quit; the window's quit does", [&](dvh::LauncherApp &, int f) {
         if (f == 5) push_key(SDLK_ESCAPE, true);
         if (f == 6) push_key(SDLK_ESCAPE, false);
         if (f == 30) {
           SDL_Event e{};
           e.type = SDL_EVENT_QUIT;
           SDL_PushEvent(&e);
         }
       }, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&folders.request, 0xAB, sizeof folders.request);
    dvh::LauncherRunHooks hooks;
    int last = 0;
    hooks.each_frame = [&](dvh::LauncherApp &app, int frame) {
      last = frame;
      c.act(app, frame);
    };
    dvh_launcher_config_t config = folders.Config();
    EXPECT_EQ(Run(config, hooks), 1);
    EXPECT_GE(last, c.frames_at_least);
    const dvh_custom_level_request_t zero{};
    EXPECT_EQ(std::memcmp(&folders.request, &zero, sizeof zero), 0) << "closing zeroes the request";
    EXPECT_NE(LogText().find("closed\n"), std::string::npos);
  }
}

// Over a settings file it cannot read the launcher opens on the defaults and says why on its
// page, in its own language; Play's save there names the same cause and replaces nothing.
TEST_F(LauncherRun, ASettingsFileThatCannotBeReadIsNamedOnThePage) {
  struct Case {
    const char *edition;
    bool play;  // Play's save, else the Save button's
    const char *unread;
    const char *unsaved;
  };
  const Case cases[] = {
      {"en-116", true, "The settings file could not be read (is a named pipe): the defaults are shown.",
       "Could not save the settings: is a named pipe"},
      {"ptbr-117", false,
       "Não foi possível ler o arquivo de configurações (é um pipe nomeado): os valores padrão são "
       "mostrados.",
       "Não foi possível salvar as configurações: é um pipe nomeado"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edition);
    Folders run;
    MakeReadyEdition(run.game, c.edition);
    ASSERT_EQ(::mkfifo(run.settings.c_str(), 0600), 0);
    std::string first, after_save;
    dvh::LauncherRunHooks hooks;
    hooks.each_frame = [&](dvh::LauncherApp &app, int frame) {
      if (frame == 2) {
        first = app.launcher->status;
        if (c.play)
          app.launcher->play_requested = true;
        else
          app.launcher->Save();
      }
      if (frame == 4) {
        after_save = app.launcher->status;
        app.launcher->quit_requested = true;
      }
    };
    ::alarm(120);  // a read that waits on the pipe ends the program rather than hanging it
    EXPECT_EQ(Run(run.Config(), hooks), 1) << "nothing started the game; Quit closed it";
    ::alarm(0);
    EXPECT_EQ(first, c.unread);
    EXPECT_EQ(after_save, c.unsaved);
    const std::string log = LogText();
    EXPECT_NE(log.find("settings file " + run.settings +
                       " cannot be read: is a named pipe; the defaults are shown\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("could not save the settings to " + run.settings + ": is a named pipe\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::filesystem::symlink_status(run.settings).type(), std::filesystem::file_type::fifo);
  }
}

// Over a registry file past its bound (a 1 GiB line) the launcher starts, reads the file once
// (one line names it), has the cause for the Controls page and keeps the file as it is.
TEST_F(LauncherRun, ARegistryFileThatCannotBeReadIsReadOnceAndKept) {
  Folders run;
  MakeReadyEdition(run.game, "en-116");
  const std::filesystem::path file = std::filesystem::path(run.saves) / "vozeva-registry.txt";
  std::filesystem::create_directories(file.parent_path());
  WriteFile(file, "InvertMouse=dword:00000001\n");
  ASSERT_EQ(::truncate(file.c_str(), off_t(1) << 30), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string path, unread;
  bool inverted = true;
  dvh::LauncherRunHooks hooks;
  hooks.each_frame = [&](dvh::LauncherApp &app, int frame) {
    if (frame != 2) return;
    path = app.registry.path_.string();
    unread = app.registry_unread;
    inverted = app.invert_mouse;
    app.launcher->quit_requested = true;
  };
  EXPECT_EQ(Run(run.Config(), hooks), 1) << "the launcher opened and Quit closed it";
  EXPECT_EQ(path, file.string());
  EXPECT_EQ(unread, "is larger than 4 MiB");
  EXPECT_FALSE(inverted);
  const std::string log = LogText(), line = "registry file " + file.string() + " cannot be read";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "the start reads the file once\n" << log;
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "not written";
}

TEST_F(LauncherRun, SoftwareRendererListsNoCardsAndNeverRetries) {
  dvh_launcher_config_t config = folders.Config();
  config.launcher_renderer = "software";
  dvh::LauncherRunHooks hooks;
  hooks.list_gpus = [](std::string *) -> std::vector<dvh_gpu_t> {
    ADD_FAILURE() << "no card listing with the software renderer";
    return {};
  };
  hooks.each_frame = [](dvh::LauncherApp &app, int f) {
    if (f == 3) app.launcher->quit_requested = true;
  };
  EXPECT_EQ(Run(config, hooks), 1);
  ExpectInOrder({"game version: none installed\n", "opening: game files not ready, show_launcher on\n",
                 "startup: renderer requested=software order=software\n", "startup: renderer trying=software\n",
                 "startup: gpu enumeration result=skipped usable=0\n", "shown\n", "closed\n"});
  EXPECT_EQ(ReadAll(folders.settings).find("graphics_card"), std::string::npos);

  hooks.first_frame_fault = [](const std::string &) { return std::optional<std::string>("present: injected"); };
  EXPECT_EQ(Run(config, hooks), 2) << "a failed first frame in software is final";
  const std::string log = LogText();
  EXPECT_EQ(log.find("fallback to software after the first frame"), std::string::npos);
  EXPECT_NE(log.find("The launcher window could not be opened.\nsoftware: present: injected\nThe game was not started."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("--launcher --launcher-renderer software"), std::string::npos) << "no software hint";
}

// The software renderer keeps the last frame's pixels, so a launcher at rest draws again only
// the region that moves (the Play button's pulse of a ready game): the loop's sample, taken
// once the start's frames are past, counts such frames.
TEST_F(LauncherRun, ASoftwareLauncherAtRestDrawsOnlyTheRegionThatMoves) {
  MakeReadyEdition(folders.game, "en-116");
  dvh_launcher_config_t config = folders.Config();
  config.launcher_renderer = "software";
  dvh::LauncherRunHooks hooks;
  const auto started = std::chrono::steady_clock::now();
  hooks.each_frame = [&](dvh::LauncherApp &app, int) {
    if (LogText().find("loop sample: ") != std::string::npos ||
        std::chrono::steady_clock::now() - started > std::chrono::seconds(40))
      app.launcher->quit_requested = true;
  };
  EXPECT_EQ(Run(config, hooks), 1);
  const std::string log = LogText();
  const std::size_t sample = log.find("loop sample: renderer=software");
  ASSERT_NE(sample, std::string::npos) << log;
  const std::size_t regions = log.find(" region_frames=", sample);
  ASSERT_NE(regions, std::string::npos) << log.substr(sample, 300);
  EXPECT_GT(std::stoll(log.substr(regions + 15)), 0) << log.substr(sample, 300);
}

TEST_F(LauncherRun, FailedFirstFrameRetriesInSoftware) {
  MakeReadyEdition(folders.game, "en-116");
  dvh_launcher_config_t config = folders.Config();
  dvh::LauncherRunHooks hooks;
  std::vector<std::string> asked;
  hooks.first_frame_fault = [&](const std::string &renderer) -> std::optional<std::string> {
    asked.push_back(renderer);
    if (renderer == "software") return std::nullopt;
    return "present: injected";
  };
  hooks.each_frame = [](dvh::LauncherApp &app, int f) {
    if (f == 3) app.launcher->quit_requested = true;
  };
  EXPECT_EQ(Run(config, hooks), 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0], "software");
  EXPECT_EQ(asked[1], "software");
  ExpectInOrder({"startup: first frame failed: " + asked[0] + ": present: injected\n",
                 "startup: fallback to software after the first frame\n",
                 "startup: renderer requested=software order=software\n", "shown\n", "closed\n"});
  EXPECT_EQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), nullptr) << "the software hints end with the host";

  // Both first frames fail: the message holds both errors, one per line, and both hints.
  hooks.first_frame_fault = [](const std::string &r) { return std::optional<std::string>("present: broken " + r); };
  EXPECT_EQ(Run(config, hooks), 2);
  const std::string log = LogText();
  // Each line of it is a log line of its own.
  EXPECT_NE(log.find("present: broken " + asked[0] + "\nsoftware: present: broken software\nThe game was not started.\n"
                     "To open the launcher with software rendering, start the program with: --launcher "
                     "--launcher-renderer software\nTo start the game without the launcher, start the program with: "
                     "--skip-launcher\n" + folders.log_file),
            std::string::npos)
      << log;
}

TEST_F(LauncherRun, PlacementFollowsAMovedWindowAndIconsAreMadeOncePerSize) {
  MakeReadyEdition(folders.game, "en-116");
  dvh_launcher_config_t config = folders.Config();
  dvh::LauncherRunHooks hooks;
  std::size_t icons = 0, made = 0;
  hooks.each_frame = [&](dvh::LauncherApp &app, int f) {
    SDL_Window *window = SDL_GetKeyboardFocus();
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    if (windows && count > 0) window = windows[0];
    SDL_free(windows);
    if (f == 5 && window) {
      SDL_SetWindowPosition(window, 40, 50);
      SDL_SetWindowSize(window, 1000, 640);
      SDL_SyncWindow(window);
    }
    if (f == 90) {
      icons = app.icons.size();
      for (const auto &[key, texture] : app.icons) made += texture != ImTextureID{};
      app.launcher->quit_requested = true;
    }
  };
  EXPECT_EQ(Run(config, hooks), 1);
  const std::string ini = ReadAll(folders.settings);
  for (const char *line : {"launcher_x = 40\n", "launcher_y = 50\n", "launcher_width = 1000\n", "launcher_height = 640\n",
                           "launcher_maximized = 0\n", "launcher_fullscreen = 0\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in\n" << ini;
  EXPECT_EQ(icons, 9u) << "one size for each of the nine pages";
  EXPECT_EQ(made, 9u);
  EXPECT_EQ(LogText().find("sidebar icon unavailable"), std::string::npos);

  // The next opening uses the stored placement.
  hooks.each_frame = [](dvh::LauncherApp &app, int f) {
    if (f == 3) app.launcher->quit_requested = true;
  };
  EXPECT_EQ(Run(config, hooks), 1);
  EXPECT_NE(LogText().find("window 1000x640 at 1.00x display scale\n"), std::string::npos) << LogText();
}

// A launcher host of the test's own, open and shown, logging into the test's collection.
::testing::AssertionResult OpenShown(dvh::LauncherHost &host) {
  dvh::SetLauncherLog(launcher_test::Collect);
  dvh::HostOptions options;
  options.title = "test";
  if (!host.Open(options)) return ::testing::AssertionFailure() << host.error;
  host.Show();
  return ::testing::AssertionSuccess();
}

TEST_F(LauncherRun, F11RuleCloseRequestsAndTextures) {
  struct Case {
    const char *what;
    Uint32 type;
    SDL_Keycode key;
    Uint16 mod;
    bool repeat, toggles;
  };
  for (const Case &c : {Case{"F11", SDL_EVENT_KEY_DOWN, SDLK_F11, SDL_KMOD_NONE, false, true},
                        Case{"Ctrl+F11", SDL_EVENT_KEY_DOWN, SDLK_F11, SDL_KMOD_LCTRL, false, false},
                        Case{"right Ctrl+F11", SDL_EVENT_KEY_DOWN, SDLK_F11, SDL_KMOD_RCTRL, false, false},
                        Case{"a repeated F11", SDL_EVENT_KEY_DOWN, SDLK_F11, SDL_KMOD_NONE, true, false},
                        Case{"Shift+F11", SDL_EVENT_KEY_DOWN, SDLK_F11, SDL_KMOD_LSHIFT, false, true},
                        Case{"F11 released", SDL_EVENT_KEY_UP, SDLK_F11, SDL_KMOD_NONE, false, false},
                        Case{"F10", SDL_EVENT_KEY_DOWN, SDLK_F10, SDL_KMOD_NONE, false, false}}) {
    SDL_Event e{};
    e.type = c.type;
    e.key.key = c.key;
    e.key.mod = c.mod;
    e.key.repeat = c.repeat;
    EXPECT_EQ(dvh::TogglesFullscreen(e), c.toggles) << c.what;
  }

  dvh::LauncherHost host;
  ASSERT_TRUE(OpenShown(host));
  int count = 0;
  SDL_Window **windows = SDL_GetWindows(&count);
  ASSERT_EQ(count, 1);
  const SDL_WindowID id = SDL_GetWindowID(windows[0]);
  SDL_free(windows);
  SDL_Event other{};
  other.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  other.window.windowID = id + 100;
  SDL_PushEvent(&other);
  EXPECT_TRUE(host.PumpEvents()) << "another window's close request is ignored";
  other.window.windowID = id;
  SDL_PushEvent(&other);
  EXPECT_FALSE(host.PumpEvents());
  EXPECT_FALSE(host.WaitForFrame()) << "the quit stays";
  EXPECT_EQ(host.CreateTexture(nullptr, 4, 4), ImTextureID{});
  const std::uint8_t px[16] = {};
  EXPECT_EQ(host.CreateTexture(px, 0, 4), ImTextureID{});
  const ImTextureID made = host.CreateTexture(px, 2, 2);
  EXPECT_NE(made, ImTextureID{});
  host.DestroyTexture(static_cast<ImTextureID>(12345));  // unknown: ignored
  host.DestroyTexture(made);
  host.ReleaseWindow();
  host.ReleaseWindow();
  EXPECT_FALSE(host.State());
  EXPECT_TRUE(host.Gamepads().empty());
}

// A loop at rest waits for input and answers it at once: a key pushed while the loop waits for
// its next resting frame (a second away, as nothing asks for frames) ends the wait well before
// that frame is due.
TEST_F(LauncherRun, ARestingLoopAnswersAKeyAtOnce) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  dvh::LauncherHost host;
  ASSERT_TRUE(OpenShown(host));
  SDL_Window *window = SDL_GetKeyboardFocus();
  int count = 0;
  if (SDL_Window **windows = SDL_GetWindows(&count)) {
    if (count > 0) window = windows[0];
    SDL_free(windows);
  }
  ASSERT_NE(window, nullptr);
  auto draw = [&] {
    host.BeginFrame();
    host.EndFrame(ImVec4(0, 0, 0, 1), nullptr);
  };
  draw();
  // A round counts when the key was pushed within half a second of the resting frame, so the
  // next one was still about half a second away; a loaded machine that ran the pusher later
  // (or an event of the window's own that ended the wait first) gets another round.
  bool judged = false;
  for (int round = 0; round < 6 && !judged; ++round) {
    // Frames at 60 a second settle for a second after the last event; a wait of half a second or
    // more was a resting one.
    Clock::time_point rested{};
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (rested == Clock::time_point{} && Clock::now() < give_up) {
      const Clock::time_point asked = Clock::now();
      ASSERT_TRUE(host.WaitForFrame());
      if (Clock::now() - asked >= milliseconds(500)) rested = Clock::now();
      draw();
    }
    ASSERT_NE(rested, Clock::time_point{}) << "the loop never came to rest";
    Clock::time_point pushed{};
    std::thread pusher([&] {
      std::this_thread::sleep_for(milliseconds(50));
      SDL_Event key{};
      key.type = SDL_EVENT_KEY_DOWN;
      key.key.key = SDLK_A;
      key.key.scancode = SDL_SCANCODE_A;
      key.key.down = true;
      key.key.windowID = SDL_GetWindowID(window);
      pushed = Clock::now();
      SDL_PushEvent(&key);
    });
    ASSERT_TRUE(host.WaitForFrame());
    const Clock::time_point answered = Clock::now();
    pusher.join();
    draw();
    if (pushed - rested > milliseconds(500) || answered < pushed) continue;
    judged = true;
    const auto late = std::chrono::duration_cast<milliseconds>(answered - pushed);
    EXPECT_LT(late, milliseconds(250)) << "a key pushed " << (pushed - rested) / milliseconds(1)
                                       << " ms after the resting frame was answered " << late.count()
                                       << " ms later";
  }
  EXPECT_TRUE(judged) << "no round pushed its key within half a second of a resting frame";
  host.Close();
}

// Every test program gives the launcher's updater a local release file that is never newer
// (tests/common/test_support/offline_updater.cpp): a launcher opened by a test checks for
// updates as a real start does, ends with no update, and asks no host for anything.
TEST(LauncherTestRuns, TheUpdaterReadsTheLocalReleaseFileAndAsksNoHost) {
  zel::update::UpdateConfig config = dvh::MakeUpdateConfig("/opt/program");
  ASSERT_TRUE(config.test_release_json.has_value()) << "the check would ask " << config.release_url;
  std::atomic<int> addresses{0};  // the job's address checks, each the start of a request
  config.url_allowed = [&addresses](const std::string &) {
    addresses.fetch_add(1);
    return false;
  };
  zel::update::UpdateController controller(std::move(config));
  controller.StartCheck(false);
  while (controller.running() || controller.snapshot().state == zel::update::UpdateState::Checking) {
    controller.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(controller.snapshot().state, zel::update::UpdateState::NoUpdate) << controller.snapshot().message;
  EXPECT_EQ(addresses.load(), 0);
}

}  // namespace

namespace {

// Every page once, in English at the default size and in Brazilian Portuguese at the smallest
// window, written to the build folder for looking at (launcher_pages/<language>-<width>/<n>.png).
TEST_F(LauncherRun, EveryPageDrawsAndIsWrittenForLooking) {
  MakeReadyEdition(folders.game, "en-116");
  struct Case {
    const char *language;
    const char *ini;
    int width, height;
  };
  for (const Case &c : {Case{"en", "", 1280, 720}, Case{"en", "", 900, 560}, Case{"pt-BR", "language = pt-BR\n", 1280, 720},
                        Case{"pt-BR", "language = pt-BR\n", 900, 560}}) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.width));
    WriteFile(folders.settings, std::string("settings_version = 3\n") + c.ini + "launcher_x = 20\nlauncher_y = 20\n" +
                                    "launcher_width = " + std::to_string(c.width) + "\nlauncher_height = " +
                                    std::to_string(c.height) + "\n");
    dvh_launcher_config_t config = folders.Config();
    const std::filesystem::path out = std::filesystem::path(DVH_TEST_BINARY_DIR) / "launcher_pages" /
                                      (std::string(c.language) + "-" + std::to_string(c.width));
    std::filesystem::create_directories(out);
    dvh::LauncherRunHooks hooks;
    int pages = 0;
    hooks.each_frame = [&](dvh::LauncherApp &app, int f) {
      pages = static_cast<int>(app.launcher->config.pages.size());
      if (f % 4 == 1) app.launcher->GoToPage(f / 4);
      if (f / 4 >= pages) app.launcher->quit_requested = true;
    };
    hooks.capture_path = [&](int f) {
      return f % 4 == 3 && f / 4 < 9 ? (out / (std::to_string(f / 4) + ".png")).string() : std::string();
    };
    EXPECT_EQ(Run(config, hooks), 1);
    EXPECT_EQ(pages, 9);
    for (int i = 0; i < 9; ++i) {
      std::vector<std::uint8_t> px;
      int w = 0, h = 0;
      std::string error;
      EXPECT_TRUE(zel::ReadPng((out / (std::to_string(i) + ".png")).string(), px, w, h, error)) << i << ": " << error;
      EXPECT_EQ(w, c.width) << i;
      EXPECT_EQ(h, c.height) << i;
    }
  }
}

// A hidden window draws nothing: after it is hidden no frame begins until the quit that a timer
// pushes ends the run.
TEST_F(LauncherRun, AHiddenWindowDrawsNothing) {
  MakeReadyEdition(folders.game, "en-116");
  dvh_launcher_config_t config = folders.Config();
  dvh::LauncherRunHooks hooks;
  bool hidden = false, seen_hidden = false;
  int drawn_hidden = 0;
  SDL_TimerID timer = 0;
  hooks.each_frame = [&](dvh::LauncherApp &, int frame) {
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    SDL_Window *window = windows && count > 0 ? windows[0] : nullptr;
    SDL_free(windows);
    if (!window) return;
    if (hidden) {
      drawn_hidden += (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
      return;
    }
    if (frame != 5) return;
    SDL_HideWindow(window);
    SDL_SyncWindow(window);
    hidden = true;
    seen_hidden = (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
    timer = SDL_AddTimer(
        1500,
        [](void *, SDL_TimerID, Uint32) -> Uint32 {
          SDL_Event quit{};
          quit.type = SDL_EVENT_QUIT;
          SDL_PushEvent(&quit);
          return 0;
        },
        nullptr);
  };
  EXPECT_EQ(Run(config, hooks), 1);
  EXPECT_TRUE(seen_hidden) << "the window was hidden";
  EXPECT_NE(timer, 0u);
  EXPECT_EQ(drawn_hidden, 0) << "frames begun while the window was hidden";
}

}  // namespace
