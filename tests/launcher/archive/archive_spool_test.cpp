#include "archive_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dvh::ArchiveError;

TEST(ArchiveSpoolTest, WritesReadsAndRemovesItsFolder) {
  fs::path folder;
  {
    dvh::ArchiveSpool spool;
    ASSERT_TRUE(spool.Create());
    folder = spool.folder();
    EXPECT_EQ(folder.filename().string().rfind("dvh-archive-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
      auto out = spool.Write(3);
      ASSERT_TRUE(out.good());
      out << std::string(2500000, 'z');
    }
    // Written once: a second writer for the same entry is refused.
    EXPECT_FALSE(spool.Write(3).good());

    std::string got;
    std::size_t largest = 0;
    auto sink = [&](const unsigned char *d, std::size_t n) {
      got.append(reinterpret_cast<const char *>(d), n);
      largest = std::max(largest, n);
      return true;
    };
    EXPECT_EQ(spool.Read(3, 2500000, sink), ArchiveError::None);
    EXPECT_EQ(got.size(), 2500000u);
    EXPECT_LE(largest, 1048576u);
    got.clear();
    // One byte more expected than is there: the bytes come, then Unreadable.
    EXPECT_EQ(spool.Read(3, 2500001, sink), ArchiveError::Unreadable);
    EXPECT_EQ(got.size(), 2500000u);
    EXPECT_EQ(spool.Read(4, 0, sink), ArchiveError::Unreadable);
    EXPECT_EQ(spool.Read(3, 2500000, [](const unsigned char *, std::size_t) { return false; }),
              ArchiveError::Cancelled);
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A reader removes a cut-short spool file before it reports the cancel: the spool keeps a second
// name of each file, so that removal drops a name and the bytes go with the spool. A file of the
// entry written anew replaces the kept bytes rather than adding to them.
TEST(ArchiveSpoolTest, ARemovedFileDropsOnlyANameUntilTheSpoolGoes) {
  fs::path folder;
  {
    dvh::ArchiveSpool spool;
    ASSERT_TRUE(spool.Create());
    folder = spool.folder();
    const auto write = [&](std::size_t bytes) {
      auto out = spool.Write(3);
      ASSERT_TRUE(out.good());
      out << std::string(bytes, 'z');
    };
    write(300000);
    struct stat st {};
    ASSERT_EQ(::lstat((folder / "3").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "a second name";
    ASSERT_TRUE(fs::remove(folder / "3"));
    std::uintmax_t kept = 0;
    for (const auto &e : fs::directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != ".lock") kept += e.file_size();
    EXPECT_EQ(kept, 300000u) << "the bytes stay with the spool";
    write(1000);
    ASSERT_EQ(::lstat((folder / "3").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    kept = 0;
    for (const auto &e : fs::directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != ".lock") kept += e.file_size();
    EXPECT_EQ(kept, 2000u) << "the new file under both names, the old bytes gone";
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ArchiveSpoolTest, RemoveStaleTakesOnlyFoldersWhoseOwnerIsGone) {
  // Only this test's planted folders, and no other run's spools, are in its temporary folder.
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveSpool live;
  ASSERT_TRUE(live.Create());
  ASSERT_EQ(live.folder().parent_path(), own_temp.path());
  // A folder as a crashed run leaves it: its lock file is there but nobody holds it.
  const fs::path stale = own_temp.path() / "dvh-archive-stale-test";
  ASSERT_EQ(::mkdir(stale.c_str(), 0700), 0);
  dvh::test::WriteFile(stale / ".lock", "");
  dvh::test::WriteFile(stale / "7", "left over");
  // A fresh folder without a lock file may be a spool being created right now, also one whose
  // lock is made but not yet locked and put in place.
  const fs::path fresh = own_temp.path() / "dvh-archive-fresh-test";
  ASSERT_EQ(::mkdir(fresh.c_str(), 0700), 0);
  dvh::test::WriteFile(fresh / ".lock.new", "");

  dvh::ArchiveSpool::RemoveStale();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live.folder()));
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
