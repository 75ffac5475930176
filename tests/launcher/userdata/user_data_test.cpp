/*
 * Checks how the user data root is chosen and how an old folder is moved into it, using real files
 * in temporary folders. Most tests lay out files under a port folder, run SelectUserData once,
 * then compare the outcome, the returned paths and the bytes left on disk. Failures are produced
 * by swapping single functions in the UserDataFileOps table, by links and pipes, or by a file size
 * limit. The last tests go through dvh_user_data_select, which hands the same decision back in a
 * plain record.
 */
#include "user_data.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "dvh_child_limits.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::UserDataOutcome;

// Fixes the name passed to TempDir, so the fixture can hold one as a member and a test can declare
// one without arguments.
class TempFolder : public zel_test::TempDir {
 public:
  TempFolder() : zel_test::TempDir("dvh-userdata-test") {}
};

// Creates the parent folders first, so a test can name a nested path directly. The stream is a
// temporary and closes at the end of the statement, so the bytes are in the file before the
// selection runs.
void Write(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Printed when an outcome check fails: the detail tells which step gave up, which the outcome
// alone does not.
std::string Describe(const dvh::UserDataSelection &s) {
  return std::string(dvh::UserDataOutcomeName(s.outcome)) + " root=" + s.root.string() +
         " detail=" + s.detail;
}

// The old folder and the new root are siblings under port(), and neither exists at the start. What
// a test writes into them decides which side holds data.
class UserDataSelectTest : public ::testing::Test {
 protected:
  fs::path port() const { return temp_.path() / "port"; }
  fs::path user() const { return port() / "user"; }
  fs::path portable() const { return port() / "user_data"; }

  // Leaves explicit_root unset, so the selection has to derive the root from the port folder, and
  // offers user() as the one legacy candidate.
  dvh::UserDataRequest Request() const {
    dvh::UserDataRequest r;
    r.port_folder = port();
    r.legacy_folders = {user()};
    return r;
  }

  void SetUp() override { fs::create_directories(port()); }

  TempFolder temp_;
  // The real file operations. Tests that need a failure copy such a table and replace one
  // function, so everything else still works on the disk.
  dvh::UserDataFileOps ops_ = dvh::DefaultUserDataFileOps();
};

TEST_F(UserDataSelectTest, PortableRootWithoutLegacyData) {
  // A settings file found in saves is expected to end up in launcher. The two checks further down
  // show that it was moved, not copied.
  Write(portable() / "saves" / "dravenholt.ini", "old place");
  fs::create_directories(user() / "empty" / "deeper");  // only empty folders: no data
  const auto s = dvh::SelectUserData(Request(), ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kPortable) << Describe(s);
  EXPECT_EQ(s.root, portable());
  EXPECT_EQ(s.portable_root, portable());
  EXPECT_TRUE(s.legacy_root.empty());
  EXPECT_EQ(Read(portable() / "launcher" / "dravenholt.ini"), "old place");
  EXPECT_FALSE(fs::exists(portable() / "saves" / "dravenholt.ini"));
  // A legacy tree without files is neither reported as legacy data nor removed.
  EXPECT_TRUE(fs::exists(user() / "empty" / "deeper"));
  // The write probe leaves nothing behind.
  for (const auto &e : fs::directory_iterator(portable())) {
    EXPECT_EQ(e.path().filename().string().find(".write_test"), std::string::npos) << e.path();
  }
}

TEST_F(UserDataSelectTest, ExplicitRootAndItsEnvironmentVariable) {
  auto request = Request();
  request.explicit_root = temp_.path() / "chosen";
  auto s = dvh::SelectUserData(request, ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kExplicitRoot) << Describe(s);
  EXPECT_EQ(s.root, temp_.path() / "chosen");
  EXPECT_TRUE(s.from_explicit_root);

  ::setenv("DRAVENHOLT_USER_DATA_ROOT", "/from/env", 1);
  // Null and empty arguments both fall back to the variable, while a given path wins even though
  // the variable is set.
  EXPECT_EQ(dvh::ExplicitUserDataRoot(nullptr), fs::path("/from/env"));
  EXPECT_EQ(dvh::ExplicitUserDataRoot(""), fs::path("/from/env"));
  EXPECT_EQ(dvh::ExplicitUserDataRoot("/given"), fs::path("/given"));
  ::unsetenv("DRAVENHOLT_USER_DATA_ROOT");
  // With neither source the result is an empty path. The variable belongs to the whole process, so
  // it must be unset again before later tests run.
  EXPECT_TRUE(dvh::ExplicitUserDataRoot(nullptr).empty());
}

TEST_F(UserDataSelectTest, LegacyCandidatesThatAreTheRootOrContainItAreSkipped) {
  Write(user() / "save1.sav", "data");
  auto request = Request();
  // The root itself, the root inside the candidate, and a link to the candidate.
  fs::create_directory_symlink(user(), temp_.path() / "user-link");
  request.explicit_root = user() / "nested_root";
  // The link leads to user() under a path that does not spell out the root's parent, so comparing
  // path text alone would not recognise it as containing the root.
  request.legacy_folders = {user() / "nested_root", user(), temp_.path() / "user-link"};
  const auto s = dvh::SelectUserData(request, ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kExplicitRoot) << Describe(s);
  // No candidate was taken although user() holds a file: moving it would have meant moving a
  // folder into its own subfolder.
  EXPECT_TRUE(s.legacy_root.empty());
  EXPECT_EQ(Read(user() / "save1.sav"), "data");
}

TEST_F(UserDataSelectTest, BothHoldDataNothingMoves) {
  Write(portable() / "saves" / "a.sav", "new");
  Write(user() / "b.sav", "old");
  const auto s = dvh::SelectUserData(Request(), ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kBothExist) << Describe(s);
  // With files on both sides nothing is merged. The old folder is only named in the result, with a
  // warning, and both sides stay as they were.
  EXPECT_EQ(s.legacy_root, user());
  EXPECT_TRUE(dvh::DescribeUserData(s).warning);
  EXPECT_EQ(Read(user() / "b.sav"), "old");
  EXPECT_FALSE(fs::exists(portable() / "saves" / "b.sav"));
}

TEST_F(UserDataSelectTest, FastMoveByRename) {
  Write(user() / "b.sav", "old save");
  Write(user() / "dravenholt.ini", "settings");
  const auto s = dvh::SelectUserData(Request(), ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kMigrated) << Describe(s);
  EXPECT_EQ(s.root, portable());
  // The old folder's content becomes saves, so user/b.sav turns into user_data/saves/b.sav, while
  // the settings file goes on to user_data/launcher.
  EXPECT_EQ(Read(portable() / "saves" / "b.sav"), "old save");
  EXPECT_EQ(Read(portable() / "launcher" / "dravenholt.ini"), "settings");
  EXPECT_FALSE(fs::exists(user()));
  const auto paths = dvh::UserDataLayout(s.root, s.legacy_layout);
  EXPECT_EQ(paths.settings_file, portable() / "launcher" / "dravenholt.ini");
  EXPECT_EQ(paths.cache, portable() / "cache");
}

// A rename that fails like one across file systems when it moves the legacy folder itself.
dvh::UserDataFileOps CrossDevice(const fs::path &legacy) {
  auto ops = dvh::DefaultUserDataFileOps();
  // Taken before the member is replaced; otherwise the new function would call itself. The lambda
  // holds copies because the returned table outlives this call.
  auto forward = ops.rename;
  ops.rename = [legacy, forward](const fs::path &from, const fs::path &to, std::error_code &ec) {
    // Only the direct move of the legacy folder to a target named saves fails. Setting that folder
    // aside has another target name and still reaches the real rename, as do the renames that
    // start from any other path.
    if (from == legacy && to.filename() == "saves") {
      ec = std::make_error_code(std::errc::cross_device_link);
      return;
    }
    forward(from, to, ec);
  };
  return ops;
}

TEST_F(UserDataSelectTest, VerifiedCopyKeepsTheOldFolderAside) {
  Write(user() / "sub" / "b.sav", "old save");
  Write(user() / "dravenholt.ini", "settings");
  // No file inside would cause this folder to be created, so it shows that the copy carries over
  // folders as well.
  fs::create_directories(user() / "empty");
  const auto s = dvh::SelectUserData(Request(), CrossDevice(user()));
  EXPECT_EQ(s.outcome, UserDataOutcome::kMigrated) << Describe(s);
  EXPECT_EQ(Read(portable() / "saves" / "sub" / "b.sav"), "old save");
  EXPECT_TRUE(fs::is_directory(portable() / "saves" / "empty"));
  EXPECT_EQ(Read(portable() / "launcher" / "dravenholt.ini"), "settings");
  // The suffix is appended to the root's own name, which makes the staging folder a sibling of the
  // root and not a child. Nothing of it may remain after a successful migration.
  EXPECT_FALSE(fs::exists(fs::path(portable().string() + dvh::kStagingSuffix)));
  EXPECT_FALSE(fs::exists(user()));
  // Not deleted: set aside with everything in it.
  EXPECT_EQ(Read(fs::path(user().string() + dvh::kSetAsideSuffix) / "sub" / "b.sav"), "old save");
}

// The end of a file is never taken for an interrupted read, whatever errno held before it: the
// copy here leaves EINTR behind, as a call that succeeds may.
TEST_F(UserDataSelectTest, AnEmptyFileIsComparedWhateverErrnoHeld) {
  Write(user() / "empty.sav", "");
  Write(user() / "b.sav", "old save");
  auto ops = CrossDevice(user());
  // The capture is initialised before the assignment takes place, so forward holds the original
  // copy function.
  ops.copy_file = [forward = ops.copy_file](const fs::path &from, const fs::path &to, std::error_code &ec) {
    forward(from, to, ec);
    // Set after the real copy, so the value is still there when the comparison starts. Reading the
    // end of a file returns 0 and does not set errno, so only the return value can tell the end
    // from an interruption.
    errno = EINTR;
  };
  ::alarm(60);  // a compare that reads the end again and again ends the program
  const auto s = dvh::SelectUserData(Request(), ops);
  ::alarm(0);
  EXPECT_EQ(s.outcome, UserDataOutcome::kMigrated) << Describe(s);
  EXPECT_EQ(Read(portable() / "saves" / "empty.sav"), "");
}

TEST_F(UserDataSelectTest, CopyFailuresFallBackToTheLegacyFolder) {
  struct Case {
    const char *label;
    bool with_link;
    bool corrupt_copy;
    // Compared for equality below, so it has to be the whole detail text and not just its start.
    std::string detail_prefix;
  };
  const Case cases[] = {
      {"symbolic link", true, false,
       "cannot copy the data: " + std::make_error_code(std::errc::not_supported).message()},
      {"copy differs", false, true, "the copy does not match the original"},
  };
  for (const auto &c : cases) {
    // A new folder for each case, so that nothing left by one case can influence the next.
    TempFolder temp;
    const fs::path port = temp.path();
    const fs::path user = port / "user";
    Write(user / "b.sav", "original bytes");
    // The link points to an existing file in the same folder, so it is refused for being a link
    // and not for being broken.
    if (c.with_link) fs::create_symlink("b.sav", user / "link.sav");
    auto ops = CrossDevice(user);
    if (c.corrupt_copy) {
      // Same size, other bytes: only a digest comparison notices.
      ops.copy_file = [](const fs::path &, const fs::path &to, std::error_code &ec) {
        std::ofstream(to, std::ios::binary) << "ORIGINAL BYTES";
        ec.clear();
      };
    }
    dvh::UserDataRequest request;
    request.port_folder = port;
    request.legacy_folders = {user};
    const auto s = dvh::SelectUserData(request, ops);
    EXPECT_EQ(s.outcome, UserDataOutcome::kLegacyFallback) << c.label << ": " << Describe(s);
    EXPECT_EQ(s.detail, c.detail_prefix) << c.label;
    EXPECT_EQ(s.root, user) << c.label;
    // In the legacy layout launcher, saves and settings share the one old folder, as the paths
    // below show, so falling back needs no file to be moved.
    EXPECT_TRUE(s.legacy_layout) << c.label;
    EXPECT_EQ(Read(user / "b.sav"), "original bytes") << c.label;
    EXPECT_FALSE(fs::exists(port / "user_data.migrating")) << c.label;
    const auto paths = dvh::UserDataLayout(s.root, s.legacy_layout);
    EXPECT_EQ(paths.launcher, user);
    EXPECT_EQ(paths.saves, user);
    EXPECT_EQ(paths.settings_file, user / "dravenholt.ini");
  }
}

TEST_F(UserDataSelectTest, RootThatIsALinkIsNotAFolder) {
  Write(user() / "b.sav", "old");
  fs::create_directories(temp_.path() / "elsewhere");
  // The target exists and is a folder, so a check that followed the link would accept this root.
  fs::create_directory_symlink(temp_.path() / "elsewhere", portable());
  const auto s = dvh::SelectUserData(Request(), ops_);
  EXPECT_EQ(s.outcome, UserDataOutcome::kLegacyFallback) << Describe(s);
  EXPECT_EQ(s.detail, "the user data folder exists and is not a folder");
  EXPECT_EQ(Read(user() / "b.sav"), "old");
}

TEST_F(UserDataSelectTest, OldFolderThatCannotBeSetAsideIsKept) {
  Write(user() / "b.sav", "old");
  auto ops = CrossDevice(user());
  // This is already the CrossDevice function, so two layers are stacked: the inner one fails the
  // move to saves and forces the copy, the outer one fails any other rename of the legacy folder.
  auto forward = ops.rename;
  const fs::path legacy = user();
  ops.rename = [legacy, forward](const fs::path &from, const fs::path &to, std::error_code &ec) {
    if (from == legacy && to.filename() != "saves") {
      ec = std::make_error_code(std::errc::permission_denied);
      return;
    }
    forward(from, to, ec);
  };
  const auto s = dvh::SelectUserData(Request(), ops);
  EXPECT_EQ(s.outcome, UserDataOutcome::kMigratedOldKept) << Describe(s);
  EXPECT_EQ(s.detail, dvh::Reason("cannot set the old folder aside",
                                  std::make_error_code(std::errc::permission_denied)));
  // The copy is complete and in use, and the old folder is still in its place, so the data now
  // exists twice.
  EXPECT_EQ(Read(portable() / "saves" / "b.sav"), "old");
  EXPECT_EQ(Read(user() / "b.sav"), "old");
}

TEST_F(UserDataSelectTest, NotWritableWritesNothing) {
  Write(user() / "b.sav", "old");
  auto ops = ops_;
  // Makes the root look read-only whatever the permissions are, so the test also holds for a user
  // who may write everywhere.
  ops.writable = [](const fs::path &) { return false; };
  const auto s = dvh::SelectUserData(Request(), ops);
  EXPECT_EQ(s.outcome, UserDataOutcome::kNotWritable) << Describe(s);
  EXPECT_EQ(s.root, portable());
  EXPECT_EQ(s.legacy_root, user());
  EXPECT_TRUE(s.detail.empty());
  // Not even the root folder is created. The old folder is still named in the result, but its data
  // stays where it is.
  EXPECT_FALSE(fs::exists(portable()));
  EXPECT_EQ(Read(user() / "b.sav"), "old");
}

// The migration's copy reads through the one opener: a named pipe is refused at once, an
// existing file is never written over, and a copy that fails part-way leaves nothing behind.
TEST(UserDataCopyTest, CopiesARegularFileThroughTheOpener) {
  TempFolder temp;
  const fs::path dir = temp.path();
  const std::string bytes(3 << 20, 's');
  Write(dir / "save.sav", bytes);
  // Opening a pipe for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo((dir / "pipe.sav").c_str(), 0600), 0);
  Write(dir / "taken.sav", "kept");
  const auto copy = dvh::DefaultUserDataFileOps().copy_file;
  std::error_code ec;
  copy(dir / "save.sav", dir / "copy.sav", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(Read(dir / "copy.sav"), bytes);
  ::alarm(60);  // a copy that waits on the pipe ends the program
  copy(dir / "pipe.sav", dir / "from-pipe.sav", ec);
  ::alarm(0);
  EXPECT_EQ(ec, std::error_code(EACCES, std::generic_category()));
  // symlink_status does not follow links, so even a dangling link under this name would count as
  // something left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "from-pipe.sav")));
  copy(dir / "save.sav", dir / "taken.sav", ec);
  EXPECT_EQ(ec, std::error_code(EEXIST, std::generic_category()));
  EXPECT_EQ(Read(dir / "taken.sav"), "kept");
  copy(dir / "missing.sav", dir / "none.sav", ec);
  EXPECT_EQ(ec, std::error_code(ENOENT, std::generic_category()));
  // The source has 3 MiB and the limit is 1 MiB, so the copy fails with part of the file already
  // written. The lambda reports through its return value, and the expectation is made outside it.
  const int result = DvhWithFileSizeLimit(1 << 20, [&] {
    std::error_code child;
    copy(dir / "save.sav", dir / "partial.sav", child);
    if (child != std::error_code(EFBIG, std::generic_category())) return 1;
    return fs::exists(fs::symlink_status(dir / "partial.sav")) ? 2 : 0;
  });
  EXPECT_EQ(result, 0) << "1: another error, 2: the partial copy was left";
}

// A root where not even one byte can be written is not writable, whatever the close says.
TEST_F(UserDataSelectTest, AProbeWhoseWriteFailsIsNotWritable) {
  Write(user() / "b.sav", "old");
  // With a limit of 0 an empty file can still be created and only writing the first byte fails, so
  // a probe that merely created its file would pass.
  const int outcome =
      DvhWithFileSizeLimit(0, [&] { return static_cast<int>(dvh::SelectUserData(Request(), ops_).outcome); });
  EXPECT_EQ(outcome, static_cast<int>(UserDataOutcome::kNotWritable));
  EXPECT_EQ(Read(user() / "b.sav"), "old");
}

TEST(UserDataProceduralTest, FillsTheRecordForAnExplicitRoot) {
  TempFolder temp;
  // Folder "a" does not exist, so the ".." has to be removed from the text of the path; the file
  // system could not resolve it.
  const fs::path root = temp.path() / "a" / ".." / "root";
  dvh_user_data_t record;
  ASSERT_EQ(dvh_user_data_select(root.c_str(), nullptr, &record), 1);
  const fs::path normal = (temp.path() / "root").lexically_normal();
  EXPECT_EQ(std::string(record.root), normal.string());
  EXPECT_EQ(std::string(record.launcher_dir), (normal / "launcher").string());
  EXPECT_EQ(std::string(record.saves_dir), (normal / "saves").string());
  EXPECT_EQ(std::string(record.cache_dir), (normal / "cache").string());
  EXPECT_EQ(std::string(record.settings_path), (normal / "launcher" / "dravenholt.ini").string());
  EXPECT_EQ(record.outcome, static_cast<int>(UserDataOutcome::kExplicitRoot));
  EXPECT_EQ(record.writable, 1);
  EXPECT_EQ(record.warning, 0);
  EXPECT_EQ(record.legacy_layout, 0);
  // rfind with position 0 can match only at the very start, which makes this a test for the
  // prefix.
  EXPECT_EQ(std::string(record.description).rfind("User data: --user_data_root selected: ", 0), 0u)
      << record.description;
  EXPECT_TRUE(fs::is_directory(normal / "launcher"));
  EXPECT_TRUE(fs::is_directory(normal / "saves"));
  // The cache path is filled in, but unlike launcher and saves the folder is not created by the
  // selection.
  EXPECT_FALSE(fs::exists(normal / "cache"));
}

TEST(UserDataProceduralTest, OverlongRootLeavesThePathsEmpty) {
  TempFolder temp;
  const fs::path root = temp.path() / std::string(250, 'x') / "deeper";
  dvh_user_data_t record;
  EXPECT_EQ(dvh_user_data_select(root.c_str(), "", &record), 0);
  // A path that does not fit is left empty and not cut short, since a shortened path would name a
  // different folder. The outcome and the description are still filled in.
  EXPECT_EQ(record.root[0], '\0');
  EXPECT_EQ(record.settings_path[0], '\0');
  EXPECT_EQ(record.outcome, static_cast<int>(UserDataOutcome::kExplicitRoot));
  EXPECT_NE(std::string(record.description).find("deeper"), std::string::npos);
}

TEST(UserDataProceduralTest, ExtraLegacyFolderIsMigratedIntoTheRoot) {
  TempFolder temp;
  const fs::path legacy = temp.path() / "old_user";
  Write(legacy / "slot1.sav", "save one");
  Write(legacy / "dravenholt.ini", "fov = 90");
  const fs::path root = temp.path() / "root";
  dvh_user_data_t record;
  ASSERT_EQ(dvh_user_data_select(root.c_str(), legacy.c_str(), &record), 1);
  // Moving data changes the outcome from kExplicitRoot to kMigrated, even though the root was
  // given explicitly.
  EXPECT_EQ(record.outcome, static_cast<int>(UserDataOutcome::kMigrated)) << record.description;
  EXPECT_EQ(Read(root / "saves" / "slot1.sav"), "save one");
  // Read through the path in the record, which shows that it leads to the settings file that was
  // moved.
  EXPECT_EQ(Read(std::string(record.settings_path)), "fov = 90");
  EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
