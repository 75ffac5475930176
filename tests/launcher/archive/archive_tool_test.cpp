/*
 * Runs the archive tool as a child process on fixture archives and checks its exit status and its
 * tab-separated standard output. Each test builds an argument string, with fixture paths put in
 * quotes by Quoted, and RunTool passes it through the shell and returns a ToolRun. The expected
 * statuses tell the outcomes apart: 0 for success, 1 for bad use, 2 for an archive refused as a
 * whole by the entry count, and 3 when an entry fails or the cost of a take is refused.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

struct ToolRun {
  // Stays -1 when the pipe cannot be opened or the child does not exit normally; an exit status is
  // 0 to 255, so the two cannot be confused.
  int status = -1;
  std::string out;
};

ToolRun RunTool(const std::string &args) {
  ToolRun run;
  // The shell splits args, so callers quote paths themselves. Standard error is dropped, which
  // leaves only standard output to compare.
  const std::string command = std::string("'") + DVH_ARCHIVE_TOOL + "' " + args + " 2>/dev/null";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // The pipe has been read to its end by now, so closing it does not cut the child off in
  // mid-write; pclose then waits for the child and returns its wait status.
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string Quoted(const std::string &name) {
  return "'" + dvh::test::Fixture(name).string() + "'";
}

TEST(ArchiveToolTest, ListsStreamsAndTests) {
  ToolRun run = RunTool("list " + Quoted("python.zip"));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("1\t6\t---\tlevel/\xC3\xA9t\xC3\xA9.txt\n"), std::string::npos) << run.out;

  run = RunTool("cat " + Quoted("python.zip") + " 1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "summer");

  run = RunTool("--stream-block-bytes=1000 test " + Quoted("x86.7z"));
  EXPECT_EQ(run.status, 3) << run.out;  // the link entry is refused
  // One refused entry does not stop the run: this one, far longer than the 1000-byte block
  // setting, is still read in full.
  EXPECT_NE(run.out.find("300000\tddb904e9\tNone\tdata/one.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Unsupported\tlink"), std::string::npos) << run.out;
}

// "take" names the entries of a suffix and reads them in two passes, as an import does; what
// reaching them costs is judged first.
TEST(ArchiveToolTest, TakesTheNamedEntriesInTwoPasses) {
  ToolRun run = RunTool("take " + Quoted("passes.7z") + " .txt");
  EXPECT_EQ(run.status, 0);
  std::string expected = "take\t3\tNone\n";
  for (const char *pass : {"1", "2"})
    for (const char *entry : {"1\t6\t363a3020\tNone\treadme0.txt", "3\t6\t363a3020\tNone\treadme1.txt",
                              "5\t6\t363a3020\tNone\treadme2.txt"})
      expected += std::string(pass) + "\t" + entry + "\n";
  // The whole output is compared, so all three entries of pass 1 must come before those of pass 2.
  EXPECT_EQ(run.out, expected);

  run = RunTool("take " + Quoted("crc_copy.7z") + " three.txt");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "take\t1\tNone\n1\t4\t0\t00000000\tDamaged\tdata/three.txt\n2\t4\t0\t00000000\tDamaged\tdata/three.txt\n");

  run = RunTool("take " + Quoted("h7z_blocks_40.7z") + " .txt");
  EXPECT_EQ(run.status, 3);
  // Nothing follows the verdict line: no entry is read once the cost is judged too large.
  EXPECT_EQ(run.out, "take\t40\tTooLarge\n");
  EXPECT_EQ(RunTool("take " + Quoted("passes.7z")).status, 1);
  // A suffix that is the whole name.
  run = RunTool("take " + Quoted("passes.7z") + " readme1.txt");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "take\t1\tNone") << run.out;
}

TEST(ArchiveToolTest, ReportsLimitsAndBadUse) {
  // Two limits that look alike: a count that is exceeded gives 2, a count that is not a number
  // gives 1.
  EXPECT_EQ(RunTool("--max-entries=2 list " + Quoted("entries5.zip")).status, 2);
  EXPECT_EQ(RunTool("--max-entries=x list " + Quoted("entries5.zip")).status, 1);
  EXPECT_EQ(RunTool("frobnicate " + Quoted("entries5.zip")).status, 1);
  EXPECT_EQ(RunTool("cat " + Quoted("crc.zip") + " 1").status, 3);
  const ToolRun big = RunTool("--max-entry-bytes=100000 test " + Quoted("basic.zip"));
  EXPECT_EQ(big.status, 3);
  EXPECT_NE(big.out.find("0\t00000000\tTooLarge\tdata/big.bin"), std::string::npos) << big.out;
  EXPECT_EQ(RunTool("--max-total-bytes=1000 test " + Quoted("basic.zip")).status, 3);
  // Entry 1 holds the six bytes of "summer", so a limit of 5 is one byte short.
  EXPECT_EQ(RunTool("--max-entry-bytes=5 cat " + Quoted("python.zip") + " 1").status, 3);
}

}  // namespace
