#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive_reader.h"
#include "folder_walk.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dvh::ArchiveError;
using dvh::test::ExtractEntry;
using dvh::test::FindEntry;
using dvh::test::TempFolder;
using dvh::test::WriteFile;

std::unique_ptr<dvh::ArchiveReader> Open(const fs::path &folder, ArchiveError &error,
                                         dvh::ArchiveLimits limits = {}) {
  return dvh::OpenFolder(folder, limits, error);
}

TEST(FolderReaderTest, ListsFilesFoldersAndLinksWithoutFollowing) {
  TempFolder temp;
  const fs::path root = temp.path() / "pkg";
  WriteFile(root / "a.txt", "alpha");
  WriteFile(root / "data" / "b.bin", std::string(3000000, 'b'));
  WriteFile(root / "data" / "empty.txt", "");
  fs::create_directories(root / "real");
  WriteFile(root / "real" / "hidden.txt", "below a linked folder");
  fs::create_directory_symlink("real", root / "linked");

  ArchiveError error = ArchiveError::Cancelled;
  auto reader = Open(root, error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(error, ArchiveError::None);
  EXPECT_EQ(reader->entries.size(), 7u);

  const long link = FindEntry(*reader, "linked");
  ASSERT_GE(link, 0);
  EXPECT_TRUE(reader->entries[link].symlink);
  EXPECT_FALSE(reader->entries[link].directory);
  EXPECT_EQ(reader->entries[link].size, 0u);
  EXPECT_EQ(FindEntry(*reader, "linked/hidden.txt"), -1);
  EXPECT_EQ(ExtractEntry(*reader, link).error, ArchiveError::Unsupported);

  const long data = FindEntry(*reader, "data");
  ASSERT_GE(data, 0);
  EXPECT_TRUE(reader->entries[data].directory);
  EXPECT_LT(data, FindEntry(*reader, "data/b.bin"));  // a folder before its contents

  const long big = FindEntry(*reader, "data/b.bin");
  ASSERT_GE(big, 0);
  EXPECT_EQ(reader->entries[big].size, 3000000u);
  auto got = ExtractEntry(*reader, big);
  EXPECT_EQ(got.error, ArchiveError::None);
  EXPECT_EQ(got.bytes, std::string(3000000, 'b'));
  EXPECT_LE(got.largest_piece, 1048576u);
  EXPECT_EQ(got.calls, 3u);

  got = ExtractEntry(*reader, FindEntry(*reader, "data/empty.txt"));
  EXPECT_EQ(got.error, ArchiveError::None);
  EXPECT_EQ(got.calls, 0u);
}

TEST(FolderReaderTest, CancelledExtractionLeavesTheReaderUsable) {
  TempFolder temp;
  WriteFile(temp.path() / "a.txt", "alpha");
  ArchiveError error;
  auto reader = Open(temp.path(), error);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ExtractEntry(*reader, 0, 1).error, ArchiveError::Cancelled);
  const auto again = ExtractEntry(*reader, 0);
  EXPECT_EQ(again.error, ArchiveError::None);
  EXPECT_EQ(again.bytes, "alpha");
  EXPECT_NE(ExtractEntry(*reader, 99).error, ArchiveError::None);
}

TEST(FolderReaderTest, EntryCountLimitCountsEveryKind) {
  TempFolder temp;
  WriteFile(temp.path() / "f.txt", "x");
  fs::create_directory(temp.path() / "d");
  fs::create_symlink("f.txt", temp.path() / "l");
  dvh::ArchiveLimits limits;
  limits.max_entries = 3;
  ArchiveError error;
  EXPECT_NE(Open(temp.path(), error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::None);
  limits.max_entries = 2;
  EXPECT_EQ(Open(temp.path(), error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
}

TEST(FolderReaderTest, RefusesPipesAndNonFolders) {
  TempFolder temp;
  WriteFile(temp.path() / "deep" / "er" / "x.txt", "x");
  ASSERT_EQ(::mkfifo((temp.path() / "deep" / "er" / "pipe").c_str(), 0600), 0);
  ArchiveError error;
  EXPECT_EQ(Open(temp.path(), error), nullptr);
  EXPECT_EQ(error, ArchiveError::Unsupported);
  EXPECT_EQ(Open(temp.path() / "deep" / "er" / "x.txt", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Unreadable);
  EXPECT_EQ(Open(temp.path() / "absent", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Unreadable);
}

// Asked to, the reader lists a pipe as an entry that cannot be extracted, and extracting it
// neither waits on it nor reads it; the files beside it read as before.
TEST(FolderReaderTest, ListsPipesAsUnextractableWhenAsked) {
  TempFolder temp;
  WriteFile(temp.path() / "deep" / "er" / "x.txt", "x");
  ASSERT_EQ(::mkfifo((temp.path() / "deep" / "er" / "pipe").c_str(), 0600), 0);
  ::alarm(60);  // an extraction that waits on the pipe ends the program instead of hanging it
  ArchiveError error = ArchiveError::Cancelled;
  auto reader = dvh::OpenFolder(temp.path(), {}, error, dvh::OddFiles::List);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(error, ArchiveError::None);
  const long pipe = FindEntry(*reader, "deep/er/pipe");
  ASSERT_GE(pipe, 0);
  EXPECT_TRUE(reader->entries[pipe].unsupported);
  EXPECT_FALSE(reader->entries[pipe].directory);
  EXPECT_FALSE(reader->entries[pipe].symlink);
  EXPECT_EQ(reader->entries[pipe].size, 0u);
  EXPECT_EQ(ExtractEntry(*reader, pipe).error, ArchiveError::Unsupported);
  const long file = FindEntry(*reader, "deep/er/x.txt");
  ASSERT_GE(file, 0);
  EXPECT_FALSE(reader->entries[file].unsupported);
  EXPECT_EQ(ExtractEntry(*reader, file).bytes, "x");
  ::alarm(0);
}

TEST(FolderReaderTest, BackslashNamesKeepTheirOwnFile) {
  TempFolder temp;
  WriteFile(temp.path() / "a\\b.txt", "backslash file");
  WriteFile(temp.path() / "a" / "b.txt", "real subfolder file");
  WriteFile(temp.path() / "..\\escape.txt", "dots in a name");
  ArchiveError error;
  auto reader = Open(temp.path(), error);
  ASSERT_NE(reader, nullptr);
  // Both list as "a/b.txt", and each still delivers its own bytes.
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    if (reader->entries[i].name == "a/b.txt") seen.push_back(ExtractEntry(*reader, i).bytes);
  }
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "backslash file");
  EXPECT_EQ(seen[1], "real subfolder file");
  // A name that reads as a traversal once its backslash is turned is never delivered.
  const long escape = FindEntry(*reader, "../escape.txt");
  ASSERT_GE(escape, 0);
  EXPECT_TRUE(reader->entries[escape].unsupported);
  EXPECT_EQ(ExtractEntry(*reader, escape).error, ArchiveError::Unsupported);
}

TEST(FolderReaderTest, TreeChangedAfterListingCannotLeadOutside) {
  TempFolder temp;
  const fs::path root = temp.path() / "pkg";
  WriteFile(temp.path() / "outside" / "secret.txt", "outside the package");
  WriteFile(root / "sub" / "secret.txt", "inside");
  WriteFile(root / "file.txt", "listed");
  ArchiveError error;
  auto reader = Open(root, error);
  ASSERT_NE(reader, nullptr);
  const long nested = FindEntry(*reader, "sub/secret.txt");
  const long file = FindEntry(*reader, "file.txt");
  ASSERT_GE(nested, 0);
  ASSERT_GE(file, 0);

  // A listed folder swapped for a link to outside.
  fs::remove_all(root / "sub");
  fs::create_directory_symlink(temp.path() / "outside", root / "sub");
  auto got = ExtractEntry(*reader, nested);
  EXPECT_EQ(got.error, ArchiveError::Unreadable);
  EXPECT_EQ(got.bytes, "");

  // A listed file swapped for a link, and then for another file of the same size. A second
  // name keeps the listed file alive so that its inode cannot be handed out again.
  fs::create_hard_link(root / "file.txt", temp.path() / "keep");
  fs::remove(root / "file.txt");
  fs::create_symlink(temp.path() / "outside" / "secret.txt", root / "file.txt");
  EXPECT_EQ(ExtractEntry(*reader, file).error, ArchiveError::Unreadable);
  // Written beside and renamed over, so it cannot reuse the listed file's inode.
  WriteFile(root / "file.new", "LISTED");
  fs::rename(root / "file.new", root / "file.txt");
  EXPECT_EQ(ExtractEntry(*reader, file).error, ArchiveError::Unreadable);
}

TEST(FolderReaderTest, FileThatChangedSizeIsNotDelivered) {
  TempFolder temp;
  WriteFile(temp.path() / "grow.txt", "short");
  ArchiveError error;
  auto reader = Open(temp.path(), error);
  ASSERT_NE(reader, nullptr);
  {
    std::ofstream out(temp.path() / "grow.txt", std::ios::app | std::ios::binary);
    out << " and longer";
  }
  EXPECT_EQ(ExtractEntry(*reader, 0).error, ArchiveError::Unreadable);
}

}  // namespace

namespace {

// The descriptors of open files, as /proc/self/fd lists them.
int OpenDescriptors() {
  int count = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) count += entry.is_symlink() ? 1 : 0;
  return count;
}

// The walk closes the descriptor it is given and every folder it opens, however it ends: walked
// through, cancelled, past its budget, at a refused pipe, or given a descriptor that is no folder.
TEST(FolderWalkTest, EveryEndClosesWhatTheWalkHolds) {
  TempFolder temp;
  const fs::path root = temp.path() / "pkg";
  WriteFile(root / "a" / "b" / "c" / "deep.txt", "x");
  WriteFile(root / "a" / "b" / "side.txt", "y");
  ASSERT_EQ(::mkfifo((root / "a" / "b" / "c" / "pipe").c_str(), 0600), 0);
  struct Row {
    const char *what;
    dvh::OddFiles odd;
    std::uint64_t budget;
    int cancel_at;  // the ask that answers true; 0 for none
    bool folder;
    ArchiveError expected;
  } rows[] = {
      {"walked through", dvh::OddFiles::List, 100, 0, true, ArchiveError::None},
      {"cancelled deep inside", dvh::OddFiles::List, 100, 5, true, ArchiveError::Cancelled},
      {"past its budget", dvh::OddFiles::List, 3, 0, true, ArchiveError::TooLarge},
      {"at a refused pipe", dvh::OddFiles::Refuse, 100, 0, true, ArchiveError::Unsupported},
      {"given no folder", dvh::OddFiles::List, 100, 0, false, ArchiveError::Unreadable},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const int before = OpenDescriptors();
    const fs::path opened = row.folder ? root : root / "a" / "b" / "side.txt";
    const int dir = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::uint64_t budget = row.budget;
    int asks = 0;
    const ArchiveError walked = dvh::WalkFolder(
        dir, root.native(), row.odd, budget, budget, [&] { return ++asks == row.cancel_at; },
        [](dvh::ArchiveEntry &, const std::string &, const struct stat &) {});
    EXPECT_EQ(walked, row.expected) << dvh::ArchiveErrorName(walked);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
