// Folders, a ready installed edition and a launcher record for the application's tests, and a
// collector of the launcher's log lines.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "dvh_launcher.h"
#include "game_profile.h"
#include "launcher_rules.h"
#include "launcher_text.h"
#include "temp_dir.h"

namespace launcher_test {

inline std::mutex g_log_mutex;
inline std::vector<std::string> g_log;

inline void Collect(const char *line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.emplace_back(line);
}

// The collected lines joined by "\n".
inline std::string LogText() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::string text;
  for (const std::string &line : g_log) text += line + "\n";
  return text;
}

// A copy of the edition that checks as ready: every file of its install table at its size (one
// byte where the table knows none).
inline void MakeReadyEdition(const std::filesystem::path &game_root, const char *id) {
  const dvh::GameProfile *profile = dvh::ProfileById(dvh::KnownProfiles(), id);
  const std::filesystem::path folder = game_root / "versions" / id;
  for (const dvh::InstallFile &row : profile->install_table) {
    const std::filesystem::path file = folder / row.target;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, "x");
    std::filesystem::resize_file(file, row.size ? row.size : 1);
  }
}

// The launcher's folders inside one temporary folder, and the record over them.
struct Folders {
  TempDir dir;
  std::string game = (dir / "game").string(), user = (dir / "user").string(),
              saves = (dir / "user/saves").string(), logs = (dir / "logs").string(),
              log_file = (dir / "logs/run.log").string(), settings = (dir / "user/launcher/dravenholt.ini").string();
  dvh_custom_level_request_t request{};

  Folders() {
    for (const std::string &f : {game, saves, logs, (dir / "user/launcher").string()})
      std::filesystem::create_directories(f);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.clear();
  }
  dvh_launcher_config_t Config() {
    dvh_launcher_config_t c{};
    c.game_dir = game.c_str();
    c.user_data_root = user.c_str();
    c.saves_dir = saves.c_str();
    c.log_dir = logs.c_str();
    c.log_file = log_file.c_str();
    c.settings_file = settings.c_str();
    c.log = Collect;
    c.request_out = &request;
    return c;
  }
};

// A window test's own settings for its lifetime: SDL's offscreen driver, chosen by a hint, not
// the variable (SDL reads the environment once into a copy of its own, so a variable set here
// would choose the driver for every later case of the program), no autoplay; afterwards the
// driver is SDL's choice again and the launcher speaks English.
struct OffscreenWindow {
  OffscreenWindow() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ::unsetenv("ZEL_LAUNCHER_AUTOPLAY");
  }
  ~OffscreenWindow() {
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    dvh::SetLauncherLanguage("en");
  }
  OffscreenWindow(const OffscreenWindow &) = delete;
  OffscreenWindow &operator=(const OffscreenWindow &) = delete;
};

}  // namespace launcher_test
