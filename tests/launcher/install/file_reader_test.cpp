/*
 * Checks positioned reads through FileReader and all-or-nothing file replacement through
 * PartFileWriter. A writer goes through Open, any number of Write calls, then Commit or Abort, and
 * its data sits under a separate part name until Commit moves it to the target. Each test works in
 * its own scratch folder and inspects the result with the fixture helpers rather than with the
 * class under test.
 */
#include "file_reader.h"

#include <gtest/gtest.h>

#include "edition_fixture.h"

namespace dvh {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

TEST(FileReader, ReadsExactRangesAndRefusesShortOnes) {
  ScratchFolder dir;
  std::vector<uint8_t> bytes(100);
  // Each byte equals its offset, so buffer[0] tells where a read began.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  WriteFile(dir.path() / "f", bytes);
  FileReader reader;
  // The odd starting value shows that a failed Size leaves its argument alone.
  uint64_t size = 7;
  EXPECT_FALSE(reader.Size(size));
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(reader.Open(dir.path() / "f"));
  ASSERT_TRUE(reader.Size(size));
  EXPECT_EQ(size, 100u);
  uint8_t buffer[10] = {};
  EXPECT_TRUE(reader.ReadAt(90, buffer, 10));
  EXPECT_EQ(buffer[0], 90);
  // Only bytes 95 to 99 exist, so a request for ten comes up short and must fail.
  EXPECT_FALSE(reader.ReadAt(95, buffer, 10));
  EXPECT_EQ(buffer[0], 95) << "the bytes read before the end stay in the buffer";
  EXPECT_TRUE(reader.ReadAt(5000, buffer, 0)) << "a zero-length read succeeds when the seek does";
  reader.Close();
  EXPECT_FALSE(reader.ReadAt(0, buffer, 1));
  EXPECT_FALSE(reader.Open(dir.path() / "absent"));
}

TEST(FileReader, EmptyFileHasSizeZero) {
  ScratchFolder dir;
  WriteFile(dir.path() / "empty", {});
  FileReader reader;
  ASSERT_TRUE(reader.Open(dir.path() / "empty"));
  // Starting from 9 proves that Size really stores the zero.
  uint64_t size = 9;
  ASSERT_TRUE(reader.Size(size));
  EXPECT_EQ(size, 0u);
}

TEST(PartFileWriter, TargetAppearsOnlyOnCommit) {
  ScratchFolder dir;
  const auto target = dir.path() / "out.bin";
  WriteFile(target, {1, 2, 3});
  PartFileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  EXPECT_NE(writer.part, target);
  // rfind with position 0 is a prefix test; whatever follows "part" in the name is left open.
  EXPECT_EQ(writer.part.filename().string().rfind("out.bin.part", 0), 0u) << writer.part;
  ASSERT_TRUE(writer.Write("abcd", 4));
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{1, 2, 3})) << "the old target stays until commit";
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // A single entry in the listing shows that the part file is gone as well.
  EXPECT_EQ(test::ListTree(dir.path()), std::vector<std::string>{"out.bin"});
  writer.Abort();  // harmless after a commit
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(writer.Commit()) << "nothing left to commit";
}

TEST(PartFileWriter, AbortAndReopenRemoveThePartFile) {
  ScratchFolder dir;
  PartFileWriter writer;
  EXPECT_FALSE(writer.Write("x", 1));
  ASSERT_TRUE(writer.Open(dir.path() / "a"));
  // Copied because the next Open gives writer.part a new value.
  const auto first = writer.part;
  // Opening again without a commit drops the unfinished first file.
  ASSERT_TRUE(writer.Open(dir.path() / "b"));
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(writer.Write("", 0));
  writer.Abort();
  EXPECT_TRUE(test::ListTree(dir.path()).empty());
  // The writer is usable again after Abort, and a commit with nothing written creates an empty
  // file.
  ASSERT_TRUE(writer.Open(dir.path() / "empty"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty"), 0u);
}

TEST(PartFileWriter, NeverWritesThroughAPlantedLink) {
  ScratchFolder dir;
  const auto victim = dir.path() / "victim";
  WriteFile(victim, {9});
  // A link under the old fixed part name must not be followed.
  std::filesystem::create_symlink(victim, dir.path() / "t.part");
  PartFileWriter writer;
  ASSERT_TRUE(writer.Open(dir.path() / "t"));
  ASSERT_TRUE(writer.Write("new", 3));
  ASSERT_TRUE(writer.Commit());
  // Had the writer opened t.part, the link would have carried "new" into victim.
  EXPECT_EQ(ReadFile(victim), std::vector<uint8_t>{9});
  EXPECT_EQ(ReadFile(dir.path() / "t"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(PartFileWriter, FailedCommitLeavesNoPartFile) {
  ScratchFolder dir;
  PartFileWriter writer;
  // The rename fails: the target is an existing non-empty folder.
  std::filesystem::create_directories(dir.path() / "t" / "inside");
  ASSERT_TRUE(writer.Open(dir.path() / "t"));
  ASSERT_TRUE(writer.Write("x", 1));
  EXPECT_FALSE(writer.Commit());
  // ListTree counts regular files only, so the folders t and inside do not show and zero means the
  // part file was removed.
  EXPECT_EQ(test::ListTree(dir.path()).size(), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "t" / "inside"));
}

TEST(PartFileWriter, FullDiskFailsTheCommitAndKeepsTheTarget) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full accepts opens but every flush fails with ENOSPC; write through a stream on it.
  PartFileWriter writer;
  // The stream, target and part name are set by hand in place of Open, so the data goes to the
  // device while the target lies in the scratch folder.
  writer.file = std::fopen("/dev/full", "wb");
  ASSERT_NE(writer.file, nullptr);
  ScratchFolder dir;
  writer.target = dir.path() / "target";
  writer.part = dir.path() / "target.part.x";
  WriteFile(writer.target, {7});
  // Three bytes fit in the stream's buffer, so Write still succeeds and the error surfaces only
  // when Commit flushes.
  ASSERT_TRUE(writer.Write("abc", 3));
  EXPECT_FALSE(writer.Commit());
  EXPECT_EQ(ReadFile(dir.path() / "target"), std::vector<uint8_t>{7});
}

}  // namespace
}  // namespace dvh
