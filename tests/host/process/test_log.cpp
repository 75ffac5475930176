/*
 * Drives the run log through its C interface and reads the resulting files back. Opening a folder
 * picks the next numbered name, and each message becomes one line in the file and, unless quiet,
 * on standard error. The log is a single state shared by the whole process, and opening while one
 * is open keeps the first, so the fixture closes it around each test and tests that open again for
 * a new name close in between. Files are read while the log is still open, so a line must have
 * reached the file by the time its call returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dvh_temp_folder.h"
#include "lx_log.h"

namespace {

// Starts each test with no open log and standard error silenced. TearDown runs before the members
// are destroyed, so the log is closed before dir removes the folder that holds it.
class RunLog : public ::testing::Test {
 protected:
  void SetUp() override {
    lx_log_close();
    lx_log_quiet(1);
  }
  void TearDown() override {
    lx_log_close();
    lx_log_quiet(0);
  }
  std::string opened_name() const {
    const std::string path = lx_log_path();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept;
    // a closed log yields an empty name.
    return path.substr(path.find_last_of('/') + 1);
  }
  TempFolder dir;
};

TEST_F(RunLog, NumberFollowsTheHighestCountedName) {
  // The next number is the highest counted one plus 1. In the second case 007, 012 and 9 count, so
  // 013 follows: dumps, the linux name, a further number after the first and a missing zero fill
  // are all accepted. In the third case nothing counts, because of the extension, a letter before
  // the digits, an underscore with nothing after it, a second ending or another prefix. Three
  // digits are a minimum width, so 999 leads to 1000.
  struct Case {
    std::vector<std::string> present;
    const char *expected;
  } cases[] = {
      {{}, "dravenholt_vozeva_001.log"},
      {{"dravenholt_vozeva_007.log", "dravenholt_linux_012_3.dmp", "dravenholt_9.log"},
       "dravenholt_vozeva_013.log"},
      {{"dravenholt_vozeva_7.txt", "dravenholt_vozeva_x7.log", "dravenholt_vozeva_7_.dmp",
        "dravenholt_vozeva_7.log.old", "other_50.log"},
       "dravenholt_vozeva_001.log"},
      {{"dravenholt_vozeva_041.dmp"}, "dravenholt_vozeva_042.log"},
      {{"dravenholt_vozeva_999.log"}, "dravenholt_vozeva_1000.log"},
  };
  for (const Case &c : cases) {
    // A folder per case keeps one case's names from raising the next one's number.
    TempFolder folder;
    for (const std::string &name : c.present) folder.write(name, "old\n");
    ASSERT_EQ(lx_log_open(folder.path().c_str(), nullptr), 1);
    EXPECT_EQ(opened_name(), c.expected) << "first present: " << (c.present.empty() ? "" : c.present[0]);
    // Without this close the next open would keep the present log, and opened_name would give the
    // old name again.
    lx_log_close();
  }
}

TEST_F(RunLog, StrayTopNumberWrapsToLowestUnusedNumber) {
  dir.write("dravenholt_vozeva_001.log", "");
  dir.write("dravenholt_vozeva_002.dmp", "");
  // No number follows 99999, so the search falls back to the lowest unused one. 001 is taken by a
  // log and 002 by a dump, which leaves 003.
  dir.write("dravenholt_vozeva_99999.log", "");
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1) << "a stray log numbered 99999 blocked the start";
  EXPECT_EQ(opened_name(), "dravenholt_vozeva_003.log");
  lx_log_close();
  // A number beyond the range (a hand-made name) must not block either.
  TempFolder other;
  // This value is larger than a signed 32-bit integer can hold. It is not counted at all, so
  // numbering starts at 001.
  other.write("dravenholt_vozeva_4000000000.log", "");
  ASSERT_EQ(lx_log_open(other.path().c_str(), nullptr), 1);
  EXPECT_EQ(opened_name(), "dravenholt_vozeva_001.log");
}

TEST_F(RunLog, OpenFromSkipsTakenNumbersAndWraps) {
  dir.write("dravenholt_vozeva_005.log", "taken");
  // The start number is a wish: 5 is taken, so 006 is opened and the existing file keeps its text.
  // A start of 0 below gives 001.
  ASSERT_EQ(lx_log_open_from(dir.path().c_str(), 5), 1);
  EXPECT_EQ(opened_name(), "dravenholt_vozeva_006.log");
  EXPECT_EQ(dir.read("dravenholt_vozeva_005.log"), "taken");
  lx_log_close();
  ASSERT_EQ(lx_log_open_from(dir.path().c_str(), 0), 1);
  EXPECT_EQ(opened_name(), "dravenholt_vozeva_001.log");
  lx_log_close();
  dir.write("dravenholt_vozeva_99999.log", "");
  // The top number is taken, so the search wraps to the start. 001 exists since the open just
  // above, hence 002.
  ASSERT_EQ(lx_log_open_from(dir.path().c_str(), 99999), 1);
  EXPECT_EQ(opened_name(), "dravenholt_vozeva_002.log");
}

TEST_F(RunLog, LinesCarryTimeAndChannelAndReachTheFile) {
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  lx_log("boot", "hello %d", 42);
  host_log("d3d", "second");
  host_log_perf("perf", "%s", "third");
  const std::string text = dir.read("dravenholt_vozeva_001.log");
  // regex_match has to cover the whole text, so an extra, missing or reordered line fails too. The
  // bracket positions below pin the width: "[" at 0 and "]" at 9 leave 8 characters, as in "
  // 0.001".
  const std::regex shape(R"(\[ {0,4}\d+\.\d{3}\] \[boot\] hello 42\n\[ {0,4}\d+\.\d{3}\] \[d3d\] second\n)"
                         R"(\[ {0,4}\d+\.\d{3}\] \[perf\] third\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  EXPECT_EQ(text.find('['), 0u);
  EXPECT_EQ(text.find(']'), 9u) << "time field is not 8 characters wide: " << text;
}

TEST_F(RunLog, StandardErrorGetsTheSameLinesUnlessQuiet) {
  // SetUp silenced standard error, so it is switched back on here. No log is open in this test,
  // which shows that the lines do not depend on a file.
  lx_log_quiet(0);
  ::testing::internal::CaptureStderr();
  lx_log("quit", "visible");
  // The capture goes on across the switch, so a second line that still came through would be
  // found.
  lx_log_quiet(1);
  lx_log("quit", "hidden");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[quit] visible\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
}

TEST_F(RunLog, LongLinesAreCutNeverSplit) {
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  const std::string long_text(5000, 'x');
  lx_log("boot", "%s", long_text.c_str());
  // The channel alone is longer than a line, so the cut falls inside the prefix and no room is
  // left for the message.
  const std::string channel(3000, 'c');
  lx_log(channel.c_str(), "lost");
  const std::string text = dir.read("dravenholt_vozeva_001.log");
  const size_t first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // A line holds at most 2048 bytes with its line feed, so the feed sits at index 2047. The cut
  // must keep it, or the next message would continue on the same line.
  EXPECT_EQ(first_end, 2047u);
  const std::string second = text.substr(first_end + 1);
  EXPECT_EQ(second.size(), 2048u) << "the cut prefix alone and a line feed";
  EXPECT_EQ(second.find("lost"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// A name's line feed, terminal title and screen clear reach neither the log nor standard error
// raw: each message stays one line, its controls escaped, its UTF-8 kept.
TEST_F(RunLog, ControlsOfANameAreEscapedInTheLogAndOnStandardError) {
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  lx_log_quiet(0);
  ::testing::internal::CaptureStderr();
  // After its line feed the name imitates a log line. Written raw, it would read as an entry of
  // its own. The bytes c3 a9 are one UTF-8 letter and must come through unescaped.
  lx_log("launcher", "custom level %s: not a regular file", "caf\xc3\xa9\n[   0.001] [launcher] closed");
  lx_log("launcher", "link %s", "\x1b]0;title\x07\x1b[2J");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string text = dir.read("dravenholt_vozeva_001.log");
  // The same checks run on both outputs. Two calls must give exactly two line feeds: the one
  // inside the name shows as a backslash and n, the other controls as \x with two hex digits.
  for (const std::string &shown : {err, text}) {
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
    EXPECT_NE(shown.find("] [launcher] custom level caf\xc3\xa9\\n[   0.001] [launcher] closed: not a regular file\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("] [launcher] link \\x1b]0;title\\x07\\x1b[2J\n"), std::string::npos) << shown;
  }
}

TEST_F(RunLog, GivenLogFileIsAppendedAndNeverNumbered) {
  dir.write("mine.log", "before\n");
  const std::string file = dir / "mine.log";
  ASSERT_EQ(lx_log_open(dir.path().c_str(), file.c_str()), 1);
  EXPECT_EQ(std::string(lx_log_path()), file);
  lx_log("boot", "after");
  // rfind with position 0 can match only at the start, so this checks that the old text still
  // leads the file.
  EXPECT_EQ(dir.read("mine.log").rfind("before\n", 0), 0u);
  EXPECT_NE(dir.read("mine.log").find("[boot] after\n"), std::string::npos);
  EXPECT_FALSE(dir.exists("dravenholt_vozeva_001.log"));
  lx_log_close();
  // Null and empty differ here: a null file asks for a numbered name, while an empty one is an
  // error and does not fall back to numbering.
  EXPECT_EQ(lx_log_open(dir.path().c_str(), ""), 0) << "an empty log file text must fail";
  EXPECT_EQ(lx_log_open("", nullptr), 0);
  EXPECT_EQ(lx_log_open(nullptr, nullptr), 0);
}

TEST_F(RunLog, SecondOpenKeepsTheFirstAndCloseForgetsIt) {
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  const std::string first = lx_log_path();
  const int fd = lx_log_fd();
  EXPECT_GE(fd, 0);
  // The second open reports success although it opens nothing new; the unchanged path and the
  // absent 002 file show it.
  EXPECT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  EXPECT_EQ(first, lx_log_path());
  EXPECT_FALSE(dir.exists("dravenholt_vozeva_002.log"));
  lx_log_close();
  EXPECT_STREQ(lx_log_path(), "");
  EXPECT_EQ(lx_log_fd(), -1);
  // Nothing is checked after this call; it must merely cope with a closed log.
  lx_log("boot", "after close goes to standard error only");
}

TEST_F(RunLog, LinesOfManyThreadsNeverInterleave) {
  ASSERT_EQ(lx_log_open(dir.path().c_str(), nullptr), 1);
  // The padding makes each line over 300 characters long, which gives a line written in pieces
  // more chance to be mixed with another thread's.
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < 200; ++i) lx_log("audio", "thread %d line %d %s end", t, i, padding.c_str());
    });
  for (auto &th : threads) th.join();
  std::istringstream lines(dir.read("dravenholt_vozeva_001.log"));
  const std::regex whole(R"(\[ {0,4}\d+\.\d{3}\] \[audio\] thread \d line \d+ p{300} end)");
  int count = 0;
  // Four threads with 200 lines each make 800. The pattern catches a torn or mixed line, the final
  // count a lost one.
  for (std::string line; std::getline(lines, line); ++count)
    ASSERT_TRUE(std::regex_match(line, whole)) << "line " << count << ": " << line;
  EXPECT_EQ(count, 800);
}

TEST_F(RunLog, MissingFolderIsCreatedOneLevel) {
  // Only the last part of the path is missing; its parent is the fixture's folder.
  const std::string sub = dir / "logs";
  ASSERT_EQ(lx_log_open(sub.c_str(), nullptr), 1);
  EXPECT_TRUE(dir.exists("logs/dravenholt_vozeva_001.log"));
}

}  // namespace
