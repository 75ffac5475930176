/*
 * Checks the pieces that the installation rests on, without running a whole one: result titles,
 * bounded file reads, the names of the sibling folders, the swap that activates a new version, and
 * the test for a source overlapping the install places. New files are prepared in a staging
 * folder, the old version moves to a backup, staging takes its place and the backup is removed.
 * The failure tests pass their own rename function to Activate, which lets them break a chosen
 * move and then look at what is left on disk.
 */
#include "install_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "edition_fixture.h"
#include "install_internal.h"
#include "install_outcome.h"

namespace dvh {
namespace {

using test::ScratchFolder;
using test::WriteFile;

TEST(InstallOutcome, TitlesAndFreshResult) {
  // Raw numbers are cast on purpose, so renumbering the statuses shows up as a wrong title. Values
  // past the last status give an empty string and not null, which EXPECT_STREQ tells apart.
  const std::pair<uint32_t, const char *> titles[] = {
      {0, "Game installed"},
      {1, "Already installed"},
      {2, "Installation cancelled"},
      {3, "Not a disc image"},
      {4, "Unsupported disc"},
      {5, "Unsupported Dravenholt build"},
      {6, "Damaged disc image"},
      {7, "The disc lacks a file the game needs"},
      {8, "Image inside the game folder"},
      {9, "Not enough disk space"},
      {10, "Copy failed"},
      {11, "The copied files are not valid"},
      {12, "Could not activate the installation"},
      {13, "No Dravenholt game files in this folder"},
      {14, "The installation is incomplete"},
      {15, ""},
      {0xFFFFFFFF, ""},
  };
  for (const auto &[value, title] : titles)
    EXPECT_STREQ(InstallStatusTitle(static_cast<InstallStatus>(value)), title) << value;
  InstallResult fresh;
  // A result nobody filled in reads as a failure, so a forgotten assignment cannot pass for
  // Installed, which is 0.
  EXPECT_EQ(fresh.status, InstallStatus::CopyFailed);
  EXPECT_EQ(fresh.profile, nullptr);
  EXPECT_EQ(fresh.files + fresh.repaired + fresh.bytes, 0u);
}

// A whole-file read takes a file of the limit's size and refuses one byte more, reading nothing,
// and what it cannot open, with the cause.
TEST(InstallPlan, WholeFileReadsStopAtTheirLimitAndSayWhyNot) {
  ScratchFolder dir;
  const std::filesystem::path file = dir.path() / "game.exe";
  // One file serves both sides of the limit: its 4097 bytes fit a limit of 4097 and exceed one of
  // 4096 by a single byte.
  WriteFile(file, std::vector<uint8_t>(4097, 0x4D));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(installer::ReadWholeFile(file, 4097, nullptr, bytes, error)) << error;
  EXPECT_EQ(bytes, std::vector<uint8_t>(4097, 0x4D));
  EXPECT_FALSE(installer::ReadWholeFile(file, 4096, nullptr, bytes, error));
  EXPECT_EQ(error, "cannot read " + file.string() + ": the file is too large");
  // bytes still held the 4097 bytes of the successful read, so the refused call must have emptied
  // it; a caller never sees stale contents.
  EXPECT_TRUE(bytes.empty());
  // What cannot be opened is refused with its cause.
  const std::filesystem::path pipe = dir.path() / "pipe.exe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(installer::ReadWholeFile(pipe, 4096, nullptr, bytes, error));
  EXPECT_EQ(error, "cannot read " + pipe.string() + ": is a named pipe");
  EXPECT_FALSE(installer::ReadWholeFile(dir.path() / "missing.exe", 4096, nullptr, bytes, error));
  EXPECT_EQ(error, "cannot read " + (dir.path() / "missing.exe").string() + ": No such file or directory");
}

TEST(InstallPlan, SiblingsSitBesideTheFolder) {
  EXPECT_EQ(StagingFolder("/g/versions/en-116"), "/g/versions/en-116.install-temp");
  // With a trailing slash the path's last component is empty, and appending the suffix directly
  // would name a folder inside the version folder instead of beside it.
  EXPECT_EQ(StagingFolder("/g/versions/en-116/"), "/g/versions/en-116.install-temp");
  EXPECT_EQ(BackupFolder("/g/versions/en-116/"), "/g/versions/en-116.install-backup");
}

TEST(InstallPlan, ActivationSwapsAndRemovesTheBackup) {
  ScratchFolder dir;
  const auto folder = dir.path() / "versions" / "v";
  const auto staging = StagingFolder(folder);
  WriteFile(staging / "new", {1});
  std::string error;
  ASSERT_TRUE(ActivateStaging(staging, folder, error, nullptr)) << error;
  // The list holds files by relative path and not their parent folders, so this single entry also
  // shows that no file is left in staging or backup.
  EXPECT_EQ(test::ListTree(dir.path()), std::vector<std::string>{"versions/v/new"});
  // Over an existing folder, with a leftover backup from an earlier run.
  WriteFile(staging / "newer", {2});
  // A non-empty folder cannot be renamed over, so the stale backup has to be cleared before the
  // current version can take its name.
  WriteFile(BackupFolder(folder) / "stale", {3});
  ASSERT_TRUE(ActivateStaging(staging, folder, error, nullptr)) << error;
  EXPECT_EQ(test::ListTree(dir.path()), std::vector<std::string>{"versions/v/newer"});
}

TEST(InstallPlan, ActivationFailuresKeepThePreviousFolder) {
  ScratchFolder dir;
  const auto folder = dir.path() / "v";
  const auto staging = StagingFolder(folder);
  WriteFile(folder / "old", {1});
  WriteFile(staging / "new", {2});
  std::string error;
  // The version folder cannot be moved aside (in use, a mount point...).
  int calls = 0;
  // Fails without touching the disk. One call is expected: when the first move fails nothing has
  // changed, so there is nothing to undo, and staging remains for the next attempt below.
  RenameOperation busy = [&](const std::filesystem::path &, const std::filesystem::path &,
                             std::error_code &ec) {
    ++calls;
    ec = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  };
  EXPECT_FALSE(installer::Activate(staging, folder, error, nullptr, busy));
  EXPECT_EQ(error, "the version folder is in use (close anything using " + folder.string() + ")");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "old"));
  // The new folder cannot be moved into place: the backup goes back.
  int n = 0;
  // Move 1 takes the folder to the backup, move 2 brings staging in and fails here, move 3 returns
  // the backup.
  RenameOperation second_fails = [&](const std::filesystem::path &from, const std::filesystem::path &to,
                                     std::error_code &ec) {
    if (++n == 2) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    std::filesystem::rename(from, to, ec);
    return !ec;
  };
  EXPECT_FALSE(installer::Activate(staging, folder, error, nullptr, second_fails));
  EXPECT_EQ(error, "the new installation could not be moved into place");
  EXPECT_TRUE(std::filesystem::exists(folder / "old"));
  EXPECT_FALSE(std::filesystem::exists(BackupFolder(folder)));
  // Neither move works: the message says where the previous installation is.
  n = 0;
  // Move 1 succeeds and the later ones fail, so the old files stay in the backup and the message
  // has to say where.
  RenameOperation only_first = [&](const std::filesystem::path &from, const std::filesystem::path &to,
                                   std::error_code &ec) {
    if (++n >= 2) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    std::filesystem::rename(from, to, ec);
    return !ec;
  };
  EXPECT_FALSE(installer::Activate(staging, folder, error, nullptr, only_first));
  EXPECT_EQ(error, "the new installation could not be moved into place; the previous installation is in " +
                       BackupFolder(folder).string());
}

TEST(InstallPlan, OverlapWithTheInstallPlaces) {
  ScratchFolder dir;
  const auto folder = dir.path() / "versions" / "v";
  std::filesystem::create_directories(folder);
  WriteFile(dir.path() / "disc.iso", {1});
  EXPECT_TRUE(installer::WithinInstallPlaces(folder / "x.iso", folder));
  EXPECT_TRUE(installer::WithinInstallPlaces(StagingFolder(folder) / "x.iso", folder));
  EXPECT_TRUE(installer::WithinInstallPlaces(BackupFolder(folder) / "a" / "x.iso", folder));
  // Overlap counts in both directions: a source that contains the version folder is as unusable as
  // one within it.
  EXPECT_TRUE(installer::WithinInstallPlaces(dir.path(), folder)) << "a source holding the version folder";
  EXPECT_TRUE(installer::WithinInstallPlaces(folder, folder));
  EXPECT_FALSE(installer::WithinInstallPlaces(dir.path() / "disc.iso", folder));
  // v2 starts with the letters of v but is another path component, so comparing the paths as plain
  // strings would be wrong.
  EXPECT_FALSE(installer::WithinInstallPlaces(dir.path() / "versions" / "v2", folder))
      << "a name prefix only";
  // Inside is strict and excludes the folder itself, unlike WithinInstallPlaces above. Dot-dot
  // parts are resolved first, so v/../v/f counts as v/f.
  EXPECT_FALSE(installer::Inside(folder, folder));
  EXPECT_TRUE(installer::Inside(folder / ".." / "v" / "f", folder));
}

}  // namespace
}  // namespace dvh
