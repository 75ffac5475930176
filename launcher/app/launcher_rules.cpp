/*
 * Holds the launcher's opening rule, its logging, and small lookups for page names, cheats and the
 * program's path. LogLines cuts a text into lines and passes them to Log, which formats into a
 * fixed buffer and calls the sink stored by SetLauncherLog. That sink pointer is the one piece of
 * changeable state here, and log calls do nothing until it is set.
 */
#include "launcher_rules.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace dvh {
namespace {

using LogSink = void (*)(const char *);
// Atomic because Log may run on other threads while the sink is replaced; Log loads it once, so
// its null test and its call use the same pointer.
std::atomic<LogSink> g_log{nullptr};

}  // namespace

bool LauncherWanted(bool ready, bool show_launcher, bool asked, bool skip) {
  // Tested before `skip`, so a game that is not ready opens the launcher even when skipping was
  // requested.
  if (!ready) return true;
  if (skip) return false;
  return show_launcher || asked;
}

void SetLauncherLog(LogSink sink) {
  g_log.store(sink);
}

void Log(const char *format, ...) {
  LogSink sink = g_log.load();
  if (!sink || !format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Whole: a line feed here comes from a name or a text, and the log shows it escaped.
  sink(buffer);
}

void LogLines(const std::string &text) {
  std::size_t begin = 0;
  // With "a\n\nb" (size 4), begin goes 0, 2, 3, 5: "a" and "b" are logged and the empty piece at 2
  // is dropped.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) Log("%s", text.substr(begin, end - begin).c_str());
    begin = end + 1;
  }
}

const char *PageName(PageId page) {
  switch (page) {
    case PageId::Play:
      return "Play";
    case PageId::CustomLevels:
      return "Custom Levels";
    case PageId::Display:
      return "Display";
    case PageId::Graphics:
      return "Graphics";
    case PageId::Gameplay:
      return "Gameplay";
    case PageId::Controls:
      return "Controls";
    case PageId::Cheats:
      return "Cheats";
    case PageId::BugReport:
      return "Bug Report";
    case PageId::About:
      return "About";
  }
  return "";
}

// The pointers refer to entries of the dvh_cheats table itself, so the caller must not free them.
std::vector<const dvh_cheat_info_t *> LauncherCheats() {
  std::vector<const dvh_cheat_info_t *> rows;
  for (const dvh_cheat_info_t &cheat : dvh_cheats) {
    if (dvh_cheat_is_saved(&cheat)) rows.push_back(&cheat);
  }
  return rows;
}

std::string CanonicalCheatValue(const dvh_cheat_info_t &cheat, const std::string &text) {
  std::int32_t index = cheat.default_value;
  dvh_cheat_parse(&cheat, text.c_str(), &index);
  return dvh_cheat_saved_text(&cheat, index);
}

bool Direct3DEffectsAvailable(const std::string &renderer) {
  return renderer != "software";
}

std::filesystem::path CurrentExecutablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

bool OtherProcessRunning(const std::filesystem::path &) {
  return false;
}

}  // namespace dvh
