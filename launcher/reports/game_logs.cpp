/*
 * Finds the game's logs in one folder, works out from marker lines near the start of a log how far
 * that run got, and pairs a log with a crash dump beside it. A directory scan yields candidates
 * with the current log first and the rest newest first; both the report list and the search for a
 * custom level's log walk that order. Roles are handed out after the list is built, because they
 * depend on a log's place in it.
 */
#include "game_logs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "dvh_file_open.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

// Bounds the reading in a crowded folder: at most 200 heads of 128 KiB, 25 MiB in all, for the
// list, and 200 times 2 MiB for the level search.
constexpr std::size_t kMaxCandidates = 200;
constexpr std::uint64_t kHeadBytes = 131072;
constexpr std::uint64_t kLevelSearchBytes = 2097152;
constexpr std::int64_t kDumpSkewSeconds = 120;
constexpr std::uint64_t kMaxDumpBytes = 8388608;

struct Candidate {
  fs::path path;
  std::string name;
  fs::file_time_type modified;
  std::uint64_t size = 0;
  bool current = false;
};

struct Marker {
  std::string_view text;
  LogSession session;
};

// The first marker the head holds decides. The window system's first presented frame is a
// sure sign of gameplay: the boot writes no CRT or loader lines of its own.
constexpr std::array<Marker, 5> kMarkers = {{
    {"[guest   ] entering the CRT entry point", LogSession::Gameplay},
    {"[Linux presentation] first frame", LogSession::Gameplay},
    {"[launcher] closed, starting the game", LogSession::GameStarted},
    {"[loader  ] image mapped at", LogSession::GameStarted},
    {"[Linux guest] entry", LogSession::GameStarted},
}};

// Three to ten digits may stand between prefix and ".log", hence 7 to 14 characters with the
// extension: "dravenholt_vozeva_007.log" leaves "007.log", which is 7.
bool IsGameLogName(std::string_view name) {
  if (name.size() <= 3 || name.substr(name.size() - 4) != ".log") return false;
  std::string_view rest;
  if (name.size() > 17 && name.substr(0, 18) == "dravenholt_vozeva_")
    rest = name.substr(18);
  else if (name.substr(0, 17) == "dravenholt_linux_")
    rest = name.substr(17);
  else
    return false;
  if (rest.size() < 7 || rest.size() > 14) return false;
  for (char c : rest.substr(0, rest.size() - 4))
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<Candidate> LogCandidates(const fs::path &folder, const fs::path &current_log) {
  std::vector<Candidate> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened leaves the iterator at its end and gives an empty list; an
  // error midway ends the scan with what was found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry &entry = *it;
    const std::string name = entry.path().filename().string();
    if (!IsGameLogName(name)) continue;
    std::error_code e;
    // is_regular_file follows links, so links have to be ruled out first.
    if (entry.is_symlink(e) || !entry.is_regular_file(e)) continue;
    Candidate c;
    c.path = entry.path();
    c.name = name;
    c.current = !current_log.empty() &&
                (c.path == current_log || fs::equivalent(c.path, current_log, e));
    std::error_code size_error, time_error;
    c.size = fs::file_size(c.path, size_error);
    c.modified = fs::last_write_time(c.path, time_error);
    if (size_error || time_error) continue;
    if (c.size == 0 && !c.current) continue;
    out.push_back(std::move(c));
  }
  std::sort(out.begin(), out.end(), [](const Candidate &a, const Candidate &b) {
    if (a.current != b.current) return a.current;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name > b.name;
  });
  return out;
}

std::int64_t UnixSeconds(fs::file_time_type time) {
  // The file clock may count from another epoch than the system clock, so the time is carried over
  // by its distance from now. The clocks are read a moment apart, which can shift the result by a
  // second.
  const auto system = time - fs::file_time_type::clock::now() + std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

fs::path Normal(const fs::path &path) { return path.lexically_normal(); }

}  // namespace

std::string ReadPart(const fs::path &path, std::uint64_t offset, std::uint64_t length) {
  // A named pipe in a log's place reads as nothing rather than holding the page up.
  std::FILE *file = dvh_fopen_regular(path.c_str(), nullptr, 0);
  if (!file) return {};
  std::string out;
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
    out.resize(length);
    out.resize(std::fread(out.data(), 1, length, file));
  }
  std::fclose(file);
  return out;
}

std::vector<GameLog> FindGameLogs(const fs::path &folder, const fs::path &current_log,
                                  std::size_t limit, const fs::path &wanted_log) {
  std::vector<Candidate> candidates = LogCandidates(folder, current_log);
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  std::vector<GameLog> logs;
  for (const Candidate &c : candidates) {
    const bool wanted = !wanted_log.empty() && Normal(wanted_log) == Normal(c.path);
    // Goes on instead of stopping, since the wanted log may come after the limit is reached.
    if (logs.size() >= limit && !wanted) continue;
    const std::string head = ReadPart(c.path, 0, kHeadBytes);
    LogSession session = LogSession::LauncherOnly;
    bool matched = false;
    // Table order decides, not position in the log: a head with both the "starting the game" and
    // the CRT line counts as Gameplay, because the Gameplay markers come first.
    for (const Marker &m : kMarkers) {
      if (head.find(m.text) == std::string::npos) continue;
      session = m.session;
      matched = true;
      break;
    }
    // A launcher that closed without starting a game is left out of the list and does not use up
    // the limit.
    const bool closed_launcher = !matched && head.find("[launcher] closed") != std::string::npos;
    if (closed_launcher && !c.current && !wanted) continue;
    GameLog log;
    log.path = c.path;
    log.name = c.name;
    log.size = c.size;
    log.modified = UnixSeconds(c.modified);
    log.session = session;
    if (c.current) log.role = session == LogSession::Gameplay ? LogRole::CurrentSession : LogRole::CurrentLauncher;
    const std::string dump_name = DumpNameOf(log.name);
    if (!dump_name.empty()) {
      const fs::path dump_path = log.path.parent_path() / dump_name;
      // The check reads the entry's name, path and modified time, so these have to be set before
      // it.
      const DumpCheck check = CheckCrashDump(log, dump_path);
      // Dumps that are too large or no minidump are kept with their verdict; for the other
      // failures dump_check stays at Missing, whatever the check returned.
      if (check == DumpCheck::Usable || check == DumpCheck::TooLarge || check == DumpCheck::NotMinidump) {
        std::error_code e;
        const std::uintmax_t size = fs::file_size(dump_path, e);
        log.crash_dump = CrashDump{dump_path, dump_name, e ? std::numeric_limits<std::uint64_t>::max() : size};
        log.dump_check = check;
      }
    }
    logs.push_back(std::move(log));
  }
  bool first_gameplay = true;
  for (GameLog &log : logs) {
    if (log.session != LogSession::Gameplay) continue;
    // If the current log is itself the first gameplay log, it keeps its role and no older one
    // becomes LastGameplay.
    if (first_gameplay && log.role == LogRole::None) log.role = LogRole::LastGameplay;
    first_gameplay = false;
  }
  for (GameLog &log : logs) {
    if (log.role != LogRole::None) continue;
    if (log.session == LogSession::Gameplay) log.role = LogRole::GameplaySession;
    if (log.session == LogSession::LauncherOnly) log.role = LogRole::LauncherOnly;
  }
  return logs;
}

std::string DumpNameOf(std::string_view log_name) {
  if (!IsGameLogName(log_name)) return {};
  return std::string(log_name.substr(0, log_name.size() - 4)) + ".dmp";
}

DumpCheck CheckCrashDump(const GameLog &log, const fs::path &dump_path) {
  const std::string expected = DumpNameOf(log.name);
  if (expected.empty() || dump_path.filename().string() != expected) return DumpCheck::NotThisSession;
  if (Normal(log.path).parent_path() != Normal(dump_path).parent_path()) return DumpCheck::NotThisSession;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link ends as NotRegularFile even when it points
  // to a proper dump.
  const fs::file_status status = fs::symlink_status(dump_path, ec);
  if (ec || !fs::exists(status)) return DumpCheck::Missing;
  if (!fs::is_regular_file(status)) return DumpCheck::NotRegularFile;
  const fs::file_time_type time = fs::last_write_time(dump_path, ec);
  if (ec) return DumpCheck::Missing;
  // Both directions count: 120 s before or after the log's last write still passes, 121 s does
  // not.
  const std::int64_t skew = UnixSeconds(time) - log.modified;
  if (skew > kDumpSkewSeconds || skew < -kDumpSkewSeconds) return DumpCheck::NotThisSession;
  const std::uintmax_t size = fs::file_size(dump_path, ec);
  if (ec || size == 0) return DumpCheck::Empty;
  if (size > kMaxDumpBytes) return DumpCheck::TooLarge;
  if (size < 32) return DumpCheck::NotMinidump;
  return ReadPart(dump_path, 0, 4) == "MDMP" ? DumpCheck::Usable : DumpCheck::NotMinidump;
}

bool DefaultAttachCrashReport(const GameLog &log) {
  return log.crash_dump.has_value() && log.dump_check == DumpCheck::Usable;
}

// Prefers the first log whose run started a game, then the first that is not the current one. An
// empty list gives 0 as well, so the caller has to check before indexing.
std::size_t DefaultGameLog(const std::vector<GameLog> &logs) {
  for (std::size_t i = 0; i < logs.size(); ++i)
    if (logs[i].session != LogSession::LauncherOnly) return i;
  for (std::size_t i = 0; i < logs.size(); ++i)
    if (logs[i].role != LogRole::CurrentLauncher && logs[i].role != LogRole::CurrentSession) return i;
  return 0;
}

std::size_t ChooseGameLog(const std::vector<GameLog> &logs, const fs::path &wanted_path) {
  if (!wanted_path.empty()) {
    for (std::size_t i = 0; i < logs.size(); ++i)
      if (Normal(logs[i].path) == Normal(wanted_path)) return i;
  }
  return DefaultGameLog(logs);
}

fs::path FindLevelLog(const fs::path &folder, const fs::path &current_log,
                      const std::string &package_id, const std::string &scene) {
  // The words after the scene name close it off: scene "Cave" does not match a line about "Cave2".
  const std::string needle = "[custom-level] " + package_id + ", scene " + scene + " loaded as ";
  std::vector<Candidate> candidates = LogCandidates(folder, current_log);
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  for (const Candidate &c : candidates)
    if (ReadPart(c.path, 0, kLevelSearchBytes).find(needle) != std::string::npos) return c.path;
  return {};
}

}  // namespace dvh
