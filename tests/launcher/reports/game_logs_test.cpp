#include "game_logs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::DumpCheck;
using dvh::GameLog;
using dvh::LogRole;
using dvh::LogSession;
using zel_test::TempDir;
using zel_test::Write;

// One shared base for the whole run, an hour back, so that offsets of a few minutes stay in the
// past and differences between two files are exact.
const auto kBase = fs::file_time_type::clock::now() - std::chrono::hours(1);

// The time is set after the write, since writing would refresh it. A name may hold a subfolder,
// which must exist beforehand.
fs::path Log(const TempDir &dir, const std::string &name, const std::string &text, int minute) {
  const fs::path path = dir.path() / name;
  Write(path, text);
  fs::last_write_time(path, kBase + std::chrono::minutes(minute));
  return path;
}

std::vector<std::string> Names(const std::vector<GameLog> &logs) {
  std::vector<std::string> out;
  for (const GameLog &l : logs) out.push_back(l.name);
  return out;
}

// The lines that decide a session: a presented frame makes it gameplay, while an entry without a
// frame leaves the role None.
const char *kGameplay = "[   0.419] [Linux presentation] first frame 640x480 RGB565 presented\n";
const char *kStarted = "[   0.416] [Linux guest] entry 00626BE2, SelfMod lifted entries 0\n";
const char *kLauncher = "[   0.001] [launcher] opening\n";

// Pins the number in a name to 3 to 10 digits at its tested edges: "001" and "1234567890" pass,
// "01" and "12345678901" do not. Case matters in both prefix and extension, and an empty dump name
// is how a name that is no game log is reported.
TEST(GameLogs, NamesAndDumpNames) {
  struct Case {
    std::string name;
    bool log;
  } cases[] = {
      {"dravenholt_vozeva_001.log", true},   {"dravenholt_vozeva_1234567890.log", true},
      {"dravenholt_linux_007.log", true},    {"dravenholt_vozeva_01.log", false},
      {"dravenholt_vozeva_12345678901.log", false}, {"dravenholt_vozeva_0 1.log", false},
      {"dravenholt_vozeva_-01.log", false},  {"dravenholt_vozeva_001.LOG", false},
      {"Dravenholt_vozeva_001.log", false},  {"other_001.log", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dvh::DumpNameOf(c.name).empty(), !c.log) << c.name;
  EXPECT_EQ(dvh::DumpNameOf("dravenholt_vozeva_007.log"), "dravenholt_vozeva_007.dmp");
}

// Each file stands for one rule of the listing, and the minutes give the expected order, newest
// first. Log 002 is left out because its launcher closed without starting a game; 003 closed too,
// but started one.
TEST(GameLogs, ListsSessionsWithTheirRoles) {
  TempDir dir("logs");
  Log(dir, "dravenholt_vozeva_001.log", kGameplay, 1);
  Log(dir, "dravenholt_vozeva_002.log", std::string(kLauncher) + "[launcher] closed\n", 2);
  Log(dir, "dravenholt_vozeva_003.log", std::string(kLauncher) + "[launcher] closed, starting the game\n", 3);
  Log(dir, "dravenholt_vozeva_004.log", kGameplay, 4);
  Log(dir, "dravenholt_vozeva_005.log", kLauncher, 5);
  Log(dir, "dravenholt_vozeva_009.log", kStarted, 6);
  Log(dir, "dravenholt_vozeva_010.log", kStarted, 6);  // same time: the greater name first
  Log(dir, "dravenholt_vozeva_011.log", "", 7);        // empty: not offered
  Log(dir, "dravenholt_vozeva_12.log", kGameplay, 8);  // not a game-log name
  fs::create_directory(dir.path() / "sub");
  // Neither a log in a subfolder nor a link to a log is listed, even though both have valid names
  // and gameplay behind them.
  Log(dir, "sub/dravenholt_vozeva_013.log", kGameplay, 9);
  fs::create_symlink(dir.path() / "dravenholt_vozeva_004.log", dir.path() / "dravenholt_vozeva_014.log");
  // A marker beyond the head is not seen.
  Log(dir, "dravenholt_vozeva_006.log", std::string(131072, 'x') + kGameplay, 0);

  std::vector<GameLog> logs = dvh::FindGameLogs(dir.path(), "", 10, "");
  EXPECT_EQ(Names(logs), (std::vector<std::string>{"dravenholt_vozeva_010.log", "dravenholt_vozeva_009.log",
                                                   "dravenholt_vozeva_005.log", "dravenholt_vozeva_004.log",
                                                   "dravenholt_vozeva_003.log", "dravenholt_vozeva_001.log",
                                                   "dravenholt_vozeva_006.log"}));
  std::vector<LogRole> roles;
  for (const GameLog &l : logs) roles.push_back(l.role);
  // LastGameplay goes to the newest gameplay log, 004; the older 001 is a plain GameplaySession.
  // Log 006 has its frame line after 131072 other bytes, so it counts as LauncherOnly.
  EXPECT_EQ(roles, (std::vector<LogRole>{LogRole::None, LogRole::None, LogRole::LauncherOnly, LogRole::LastGameplay,
                                         LogRole::None, LogRole::GameplaySession, LogRole::LauncherOnly}));
  EXPECT_EQ(logs[4].session, LogSession::GameStarted);
  // The default is the newest entry here, a started game without a frame, and not the LastGameplay
  // log at index 3.
  EXPECT_EQ(dvh::DefaultGameLog(logs), 0u);

  // The running program's log comes first, even empty; the closed launcher log only when wanted.
  const fs::path current = dir.path() / "dravenholt_vozeva_011.log";
  // With a limit of 2 three logs come back: the current one and 010 fill the limit, and the wanted
  // 002 is added past it. The "./" in its path must not keep it from matching.
  logs = dvh::FindGameLogs(dir.path(), current, 2, dir.path() / "./dravenholt_vozeva_002.log");
  EXPECT_EQ(Names(logs), (std::vector<std::string>{"dravenholt_vozeva_011.log", "dravenholt_vozeva_010.log",
                                                   "dravenholt_vozeva_002.log"}));
  EXPECT_EQ(logs[0].role, LogRole::CurrentLauncher);
  EXPECT_EQ(dvh::ChooseGameLog(logs, dir.path() / "sub/../dravenholt_vozeva_002.log"), 2u);
  // A path that is not listed falls back to the default, which is index 1 because index 0 is the
  // running launcher's own log.
  EXPECT_EQ(dvh::ChooseGameLog(logs, dir.path() / "nothing.log"), 1u);

  // A current gameplay log takes the place of the last gameplay.
  Write(current, kGameplay);
  logs = dvh::FindGameLogs(dir.path(), current, 10, "");
  EXPECT_EQ(logs[0].role, LogRole::CurrentSession);
  // Log 004 held LastGameplay in the first listing and must lose it now that the current log shows
  // a frame.
  for (const GameLog &l : logs) EXPECT_NE(l.role, LogRole::LastGameplay) << l.name;

  EXPECT_TRUE(dvh::FindGameLogs(dir.path() / "missing", "", 5, "").empty());
  // An empty list also gives 0, so a caller has to check for emptiness before using the index.
  EXPECT_EQ(dvh::DefaultGameLog({}), 0u);
}

// The running launcher's log is passed over when another log exists, even one that is
// LauncherOnly, and chosen when it stands alone.
TEST(GameLogs, DefaultOfLauncherOnlyLogs) {
  GameLog current, other;
  current.role = LogRole::CurrentLauncher;
  other.role = LogRole::LauncherOnly;
  EXPECT_EQ(dvh::DefaultGameLog({current, other}), 1u);
  EXPECT_EQ(dvh::DefaultGameLog({current}), 0u);
}

// A dump belongs to a log by folder, name and write time, and is then judged by its size and first
// bytes. The same cases run through CheckCrashDump, which gives the precise reason, and through
// FindGameLogs, which keeps fewer of them.
TEST(GameLogs, ChecksTheDumpBesideALog) {
  TempDir dir("dumps");
  const fs::path log_path = Log(dir, "dravenholt_vozeva_004.log", kGameplay, 10);
  const GameLog log = dvh::FindGameLogs(dir.path(), "", 5, "").at(0);
  const fs::path dump = dir.path() / "dravenholt_vozeva_004.dmp";
  // Replaces the dump with one of exactly the given size: the magic counts towards it, so 32 bytes
  // are "MDMP" and 28 of filler. The time is relative to the log's minute 10 and is set last,
  // after the write.
  auto make = [&](std::size_t size, int seconds_after, const char *magic = "MDMP") {
    fs::remove(dump);
    std::string bytes = size >= 4 ? std::string(magic) + std::string(size - 4, 'z') : std::string(size, 'M');
    Write(dump, bytes);
    fs::last_write_time(dump, kBase + std::chrono::minutes(10) + std::chrono::seconds(seconds_after));
  };
  // The rows sit on the edges: 32 bytes is enough and 31 is not, 8388608 bytes (8 MiB) is accepted
  // and one more is too large, and 120 seconds from the log still match where 121 in either
  // direction do not.
  struct Case {
    std::size_t size;
    int seconds;
    const char *magic;
    DumpCheck check;
  } cases[] = {
      {32, 0, "MDMP", DumpCheck::Usable},
      {8388608, 120, "MDMP", DumpCheck::Usable},
      {8388609, 0, "MDMP", DumpCheck::TooLarge},
      {31, 0, "MDMP", DumpCheck::NotMinidump},
      {64, 0, "PK\x03\x04", DumpCheck::NotMinidump},
      {0, 0, "MDMP", DumpCheck::Empty},
      {64, 121, "MDMP", DumpCheck::NotThisSession},
      {64, -121, "MDMP", DumpCheck::NotThisSession},
  };
  for (const Case &c : cases) {
    make(c.size, c.seconds, c.magic);
    EXPECT_EQ(dvh::CheckCrashDump(log, dump), c.check) << c.size << " at +" << c.seconds;
    const GameLog listed = dvh::FindGameLogs(dir.path(), "", 5, "").at(0);
    // An empty dump or one from another session is listed as Missing, as if there were none. A
    // dump that is too large or no minidump stays in the listing with its reason, but is not
    // attached by default.
    const bool kept = c.check == DumpCheck::Usable || c.check == DumpCheck::TooLarge || c.check == DumpCheck::NotMinidump;
    EXPECT_EQ(listed.crash_dump.has_value(), kept) << c.size;
    EXPECT_EQ(listed.dump_check, kept ? c.check : DumpCheck::Missing);
    EXPECT_EQ(dvh::DefaultAttachCrashReport(listed), c.check == DumpCheck::Usable);
    if (kept) {
      EXPECT_EQ(listed.crash_dump->size, c.size);
    }
  }
  make(64, 0);
  fs::create_directory(dir.path() / "sub");
  EXPECT_EQ(dvh::CheckCrashDump(log, dir.path() / "sub/../dravenholt_vozeva_004.dmp"), DumpCheck::Usable);
  // Neither this path nor the 005 one below exists, yet the answer is NotThisSession and not
  // Missing: folder and name are compared before the file is looked for.
  EXPECT_EQ(dvh::CheckCrashDump(log, dir.path() / "sub/dravenholt_vozeva_004.dmp"), DumpCheck::NotThisSession);
  EXPECT_EQ(dvh::CheckCrashDump(log, dir.path() / "dravenholt_vozeva_005.dmp"), DumpCheck::NotThisSession);
  fs::remove(dump);
  EXPECT_EQ(dvh::CheckCrashDump(log, dump), DumpCheck::Missing);
  // The link leads to a regular file, so this result shows that the link itself is examined and
  // not its target.
  fs::create_symlink(log_path, dump);
  EXPECT_EQ(dvh::CheckCrashDump(log, dump), DumpCheck::NotRegularFile);
}

// Logs 001 and 002 both match, so the newer wins unless the older is passed as the current log,
// which is tried first. Log 003 is the newest of all but names another scene, so the level name
// alone is not enough. No match gives an empty path.
TEST(GameLogs, FindsTheLogOfACustomLevel) {
  TempDir dir("level-logs");
  const std::string line = "[   1.000] [custom-level] jungle, scene data/levels/ij.scn loaded as IJ.SCN\n";
  Log(dir, "dravenholt_vozeva_001.log", line, 1);
  Log(dir, "dravenholt_vozeva_002.log", line, 2);
  Log(dir, "dravenholt_vozeva_003.log", "[   1.000] [custom-level] jungle, scene data/levels/be.scn loaded as BE\n", 3);
  EXPECT_EQ(dvh::FindLevelLog(dir.path(), "", "jungle", "data/levels/ij.scn"), dir.path() / "dravenholt_vozeva_002.log");
  EXPECT_EQ(dvh::FindLevelLog(dir.path(), dir.path() / "dravenholt_vozeva_001.log", "jungle", "data/levels/ij.scn"),
            dir.path() / "dravenholt_vozeva_001.log");
  EXPECT_EQ(dvh::FindLevelLog(dir.path(), "", "jungle", "data/levels/xx.scn"), fs::path());
}

// The roles follow what the boot really writes: logs of real runs of the stand-in edition.
TEST(GameLogs, RolesOfRealStandInRuns) {
  TempDir dir("standin-runs");
  const fs::path game = dir.path() / "game/versions/en-116";
  fs::create_directories(game);
  for (const auto &entry : fs::directory_iterator(std::string(DVH_TEST_BINARY_DIR) + "/fixtures/edition/files"))
    fs::copy_file(entry.path(), game / entry.path().filename());
  const std::string program = std::string(DVH_TEST_BINARY_DIR) + "/fixtures/edition/dravenholt_vozeva_standin";
  // The order matters: "ddraw" runs second, so its log is the newer one and comes first in the
  // listing.
  for (const char *scenario : {"return", "ddraw"}) {
    const std::string command = "DVH_STANDIN_SCENARIO=" + std::string(scenario) + " SDL_AUDIODRIVER=dummy '" +
                                program + "' --bootstrap-headless --game '" + (dir.path() / "game").string() +
                                "' --user_data_root '" + (dir.path() / "user").string() + "' --log-dir '" +
                                (dir.path() / "logs").string() + "' >/dev/null 2>&1";
    // The exit status is not looked at; a run that left no log shows up in the count below, which
    // must hold before the entries are indexed.
    std::system(command.c_str());
  }
  const std::vector<GameLog> logs = dvh::FindGameLogs(dir.path() / "logs", "", 5, "");
  ASSERT_EQ(logs.size(), 2u);
  // The newer run drew a frame: gameplay; the ordinary ending entered the game only.
  EXPECT_EQ(logs[0].session, LogSession::Gameplay);
  EXPECT_EQ(logs[0].role, LogRole::LastGameplay);
  EXPECT_EQ(logs[1].session, LogSession::GameStarted);
  EXPECT_EQ(logs[1].role, LogRole::None);
}

}  // namespace
