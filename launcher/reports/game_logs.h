// The game logs a problem report can carry, what each log's run did, and the crash dump beside
// a log. Reads only; nothing here writes, moves or deletes a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

struct CrashDump {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
};

enum class LogSession : std::int32_t { LauncherOnly = 0, GameStarted = 1, Gameplay = 2 };

enum class LogRole : std::int32_t {
  None = 0,
  CurrentLauncher = 1,
  CurrentSession = 2,
  LastGameplay = 3,
  GameplaySession = 4,
  LauncherOnly = 5,
};

enum class DumpCheck : std::int32_t {
  Usable = 0,
  Missing = 1,
  NotThisSession = 2,  // wrong name, another folder, or written over 120 s apart from the log
  NotRegularFile = 3,
  Empty = 4,
  TooLarge = 5,  // over 8 MiB
  NotMinidump = 6,
};

struct GameLog {
  std::filesystem::path path;
  std::string name;            // what a report sends as "log_file"
  std::int64_t modified = 0;   // seconds since the Unix epoch
  std::uint64_t size = 0;
  LogSession session = LogSession::LauncherOnly;
  LogRole role = LogRole::None;
  std::optional<CrashDump> crash_dump;
  DumpCheck dump_check = DumpCheck::Missing;
};

// The newest game logs of `folder` (the running program's own first), at most `limit`, plus
// `wanted_log` in any case.
std::vector<GameLog> FindGameLogs(const std::filesystem::path &folder,
                                  const std::filesystem::path &current_log, std::size_t limit,
                                  const std::filesystem::path &wanted_log);
// "dravenholt_vozeva_007.dmp" for "dravenholt_vozeva_007.log"; empty for a name that is no
// game log's.
std::string DumpNameOf(std::string_view log_name);
DumpCheck CheckCrashDump(const GameLog &log, const std::filesystem::path &dump_path);
bool DefaultAttachCrashReport(const GameLog &log);
std::size_t DefaultGameLog(const std::vector<GameLog> &logs);
std::size_t ChooseGameLog(const std::vector<GameLog> &logs, const std::filesystem::path &wanted_path);
// The log that recorded the custom level's scene being loaded, newest first; empty when none.
std::filesystem::path FindLevelLog(const std::filesystem::path &folder,
                                   const std::filesystem::path &current_log,
                                   const std::string &package_id, const std::string &scene);

// At most `length` bytes of the file from `offset`; empty when it cannot be read there.
std::string ReadPart(const std::filesystem::path &path, std::uint64_t offset, std::uint64_t length);

}  // namespace dvh
