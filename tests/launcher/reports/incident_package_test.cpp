/*
 * Checks how a description and a log file become a report package, by writing real logs to a
 * temporary folder and reading back the package's named values. LogAt and kFacts supply inputs
 * that the tests share, and PrivateFacts says what has to be masked. A package is optional: a
 * blank description or a log with nothing to send yields none. Smaller text functions, for length
 * limits, log tails and system names, are called directly with short inputs.
 */
#include "incident_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::DraftCheck;
using zel_test::TempDir;

// Sets only the path and name; a test that needs a time or a crash dump adds them itself.
dvh::GameLog LogAt(const fs::path &path) {
  dvh::GameLog log;
  log.path = path;
  log.name = path.filename().string();
  return log;
}

const dvh::ReportFacts kFacts{"0.1.4", "English \xC2\xB7 Build 116", "116", "Linux: Debian GNU/Linux 12"};

TEST(IncidentPackage, DescriptionRules) {
  std::string five_two_byte;
  for (int i = 0; i < 5; ++i) five_two_byte += "\xC3\xA9";
  struct Case {
    std::string text;
    bool have_log;
    DraftCheck check;
  } cases[] = {
      {" \n123456789\t ", true, DraftCheck::TooShort},
      {" \n123456789\t ", false, DraftCheck::TooShort},
      {"1234567890", true, DraftCheck::Ready},
      {"1234567890", false, DraftCheck::NoLog},
      {five_two_byte + "abcde", true, DraftCheck::Ready},
      {five_two_byte + "abcd", true, DraftCheck::TooShort},
  };
  // The limit is 10 characters once blanks at the ends are cut, and length is judged before the
  // log: 9 characters without a log give TooShort, not NoLog. Five two-byte letters plus "abcd"
  // are 14 bytes but 9 characters, so still too short.
  for (const Case &c : cases) EXPECT_EQ(dvh::CheckDraft(c.text, c.have_log), c.check) << c.text;
  EXPECT_EQ(dvh::CountCharacters("\xC3\xA9x"), 2u);
  EXPECT_EQ(dvh::LastBytes("abc\ndef", 10), "abc\ndef");
  EXPECT_EQ(dvh::LastBytes("abc\ndef", 0), "");
  // The last 6 of the 11 bytes are "ef\nghi"; the line cut in half is dropped up to its feed,
  // which leaves "ghi".
  EXPECT_EQ(dvh::LastBytes("abc\ndef\nghi", 6), "ghi");
  EXPECT_EQ(dvh::LastBytes("abcdefgh\n", 5), "efgh\n");  // the only feed is the last byte
  // Without a feed in the tail there is no line start to move to, so the plain 3 bytes stay.
  EXPECT_EQ(dvh::LastBytes("abcdefgh", 3), "fgh");
}

TEST(IncidentPackage, BuildsFromTheLogsEnd) {
  TempDir dir("package");
  const dvh::PrivateFacts none;
  // The second log is 100 + 1 + 262043 = 262144 bytes and the third one byte longer. Both end in
  // one long line of b, so the tail has no feed to cut at and the text keeps the full 65536 bytes.
  struct Case {
    const char *name;
    std::string log;
    bool made;
    std::string clipped;
    std::size_t text_size;
  } cases[] = {
      {"small", std::string(999, 'a') + "\n", true, "no", 1000},
      {"exactly the read", std::string(100, 'a') + "\n" + std::string(262043, 'b'), true, "yes", 65536},
      {"one past the read", std::string(100, 'a') + "\n" + std::string(262044, 'b'), true, "yes", 65536},
      {"blank", " \t\n \n", false, "", 0},
      // The scrubber drops a lone carriage return, so nothing is left to send.
      {"carriage return", "\r", false, "", 0},
      {"empty", "", false, "", 0},
  };
  for (const Case &c : cases) {
    const fs::path path = dir.path() / "dravenholt_vozeva_001.log";
    zel_test::Write(path, c.log);
    const auto package = dvh::BuildIncidentPackage("  It crashes at the gate\n", LogAt(path), kFacts, none, false);
    ASSERT_EQ(package.has_value(), c.made) << c.name;
    // An empty optional must not be dereferenced below.
    if (!c.made) continue;
    EXPECT_EQ(package->Value("log_clipped"), c.clipped) << c.name;
    EXPECT_EQ(package->Value("description"), "It crashes at the gate");
    EXPECT_EQ(package->Value("game_build"), kFacts.game_build);
    EXPECT_EQ(package->Value("game_version"), "116");
    EXPECT_EQ(package->Value("log_file"), "dravenholt_vozeva_001.log");
    EXPECT_EQ(package->Value("unknown"), "");
    EXPECT_EQ(package->Value("log_text").size(), c.text_size) << c.name;
  }
  // Read from its start, the exact-size log keeps its first line; one byte more loses it.
  const fs::path path = dir.path() / "dravenholt_vozeva_002.log";
  zel_test::Write(path, "first\n" + std::string(262138, 'x'));
  EXPECT_EQ(fs::file_size(path), 262144u);
  auto package = dvh::BuildIncidentPackage("0123456789", LogAt(path), kFacts, none, false);
  ASSERT_TRUE(package);
  zel_test::Write(path, "first\n" + std::string(262139, 'x') + "\nlast line\n");
  package = dvh::BuildIncidentPackage("0123456789", LogAt(path), kFacts, none, false);
  EXPECT_EQ(package->Value("log_text").substr(package->Value("log_text").size() - 10), "last line\n");

  // A description of 600 characters goes as its first 500; blanks alone make no package.
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\xC3\xA9";
  package = dvh::BuildIncidentPackage(long_text, LogAt(path), kFacts, none, false);
  // Each letter takes two bytes, so 500 characters are 1000 bytes; a cut counted in bytes would
  // keep only 250 letters.
  EXPECT_EQ(package->Value("description"), long_text.substr(0, 1000));
  EXPECT_FALSE(dvh::BuildIncidentPackage(" \n\t ", LogAt(path), kFacts, none, false));
  EXPECT_FALSE(dvh::BuildIncidentPackage("0123456789", LogAt(dir.path() / "gone.log"), kFacts, none, false));
}

TEST(IncidentPackage, ScrubsTheLogAndTheDescription) {
  TempDir dir("package-scrub");
  const fs::path path = dir.path() / "dravenholt_vozeva_003.log";
  zel_test::Write(path, "[boot] game /home/kai/games, peer 1234567\n");
  dvh::PrivateFacts facts;
  facts.home_folders = {"/home/kai"};
  facts.user_names = {"kai"};
  // "kai" stands in three places: alone it becomes <user>, in the home folder it goes into <home>,
  // and in the mail address the whole address becomes <email>. Masking the name first would break
  // up the two longer matches.
  const auto package = dvh::BuildIncidentPackage("kai here: mail me at kai@example.org", LogAt(path), kFacts, facts, false);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->Value("log_text"), "[boot] game <home>/games, peer <player>\n");
  EXPECT_EQ(package->Value("description"), "<user> here: mail me at <email>");
}

TEST(IncidentPackage, AttachesOnlyADumpThatStillPasses) {
  TempDir dir("package-dump");
  const fs::path path = dir.path() / "dravenholt_vozeva_004.log";
  zel_test::Write(path, "[boot] line\n");
  dvh::GameLog log = LogAt(path);
  // Whole seconds since the epoch, taken now, put the log close in time to the dump written below.
  log.modified = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  const fs::path dump = dir.path() / "dravenholt_vozeva_004.dmp";
  zel_test::Write(dump, "MDMP" + std::string(60, 'z'));
  log.crash_dump = dvh::CrashDump{dump, "dravenholt_vozeva_004.dmp", 64};
  log.dump_check = dvh::DumpCheck::Usable;
  auto package = dvh::BuildIncidentPackage("0123456789", log, kFacts, {}, true);
  ASSERT_TRUE(package && package->crash_dump);
  EXPECT_EQ(package->crash_dump->size, 64u);
  EXPECT_TRUE(package->crash_dump_wanted);
  package = dvh::BuildIncidentPackage("0123456789", log, kFacts, {}, false);
  EXPECT_FALSE(package->crash_dump);
  EXPECT_FALSE(package->crash_dump_wanted);
  // dump_check still says Usable, so the missing attachment shows that the build looks at the file
  // again. The package is made all the same, and the wish for a dump stays recorded.
  fs::remove(dump);
  package = dvh::BuildIncidentPackage("0123456789", log, kFacts, {}, true);
  EXPECT_FALSE(package->crash_dump);
  EXPECT_TRUE(package->crash_dump_wanted);
}

TEST(IncidentPackage, OperatingSystemText) {
  struct Case {
    const char *pretty, *vendor, *product, *text;
  } cases[] = {
      {"", "", "", "Linux"},
      {"", "Valve", "Galileo", "Steam Deck"},
      {"SteamOS", "Valve", "Jupiter", "Steam Deck: SteamOS"},
      {"", "Valve", "Other", "Linux"},
      {"Debian GNU/Linux 12 (bookworm)", "QEMU", "Standard PC", "Linux: Debian GNU/Linux 12 (bookworm)"},
  };
  // A Steam Deck is told by vendor and product together: Valve with Jupiter or Galileo counts,
  // Valve with Other does not. An empty system name leaves the label alone, without a colon.
  for (const Case &c : cases)
    EXPECT_EQ(dvh::FormatLinuxOperatingSystem(c.pretty, c.vendor, c.product), c.text);
  TempDir dir("dmi");
  zel_test::Write(dir / "product", "Jupiter \r\n\nignored");
  EXPECT_EQ(dvh::ReadDmiLine((dir / "product").c_str()), "Jupiter");
  EXPECT_EQ(dvh::ReadDmiLine((dir / "missing").c_str()), "");
  EXPECT_EQ(dvh::OperatingSystemText().rfind("Linux", 0), 0u);
}

}  // namespace
