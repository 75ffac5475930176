// Small rules and helpers of the launcher: whether it opens before the game, its log line
// and sink, its page names, the cheats it keeps in the settings file, and the running
// program's path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dvh_cheats.h"

namespace dvh {

// The launcher's pages.
enum class PageId : std::int32_t {
  Play = 0,
  CustomLevels = 1,
  Display = 2,
  Graphics = 3,
  Gameplay = 4,
  Controls = 5,
  Cheats = 6,
  BugReport = 7,
  About = 8,
};

// Whether the launcher opens: always when the game is not ready; else never with `skip`;
// else when the "show_launcher" setting is on or it was asked for (`--launcher`).
bool LauncherWanted(bool ready, bool show_launcher, bool asked, bool skip);

// Sets the function that receives the lines of Log (null switches logging off). The sink
// must accept calls from several threads at once.
void SetLauncherLog(void (*sink)(const char *line));
// Formats a printf-style line (cut to 1023 bytes) and hands it to the sink, if any, as one log
// line: the sink shows a line feed in it escaped, never as a line of its own.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A text of the launcher's own of several lines (the could-not-open box), one log line for each
// of its lines; blank lines are left out.
void LogLines(const std::string &text);

// "Play", "Custom Levels", ... as the sidebar names the pages (untranslated); "" otherwise.
const char *PageName(PageId page);

// The rows of the cheat table that keep a launcher setting, in table order.
std::vector<const dvh_cheat_info_t *> LauncherCheats();
// The settings text of the cheat's value read from `text` ("0"/"1" for a switch, the
// choice's own text for a choice); the cheat's default when the text does not parse.
std::string CanonicalCheatValue(const dvh_cheat_info_t &cheat, const std::string &text);

// False only for the renderer setting "software" (exact); Direct3D-only effects need the
// GPU renderer.
bool Direct3DEffectsAvailable(const std::string &renderer);

// The running program's path ("/proc/self/exe" resolved); empty when it cannot be read.
std::filesystem::path CurrentExecutablePath();
// Whether another process runs the program file; never detected on this platform.
bool OtherProcessRunning(const std::filesystem::path &program);

}  // namespace dvh
