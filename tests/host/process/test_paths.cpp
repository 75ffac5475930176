/*
 * Checks how the program's folders are chosen, created and proved writable. lx_paths_resolve_for
 * works out the names from the program path, the AppImage path, the options and the environment,
 * and lx_paths_prepare then creates the folders on disk, so prepare needs a resolved lx_paths_t.
 * Both answer 1 or 0 and explain a failure in msg. The FolderEnv tests run with the three folder
 * variables cleared, since a value from the user's shell would change the results; the PortFolder
 * and PortEnvironment tests call the smaller rules directly, mostly through tables of input and
 * expected answer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "lx_paths.h"

namespace {

// Clears the three folder variables for the test and puts them back afterwards.
class FolderEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : k_names) {
      const char *v = std::getenv(name);
      // The text is copied because the pointer from getenv may not survive a change of the
      // environment. nullopt keeps an unset variable apart from an empty one, so TearDown can
      // restore either.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Entry i of saved_ belongs to entry i of k_names, as SetUp pushes in that order. Going by the
    // size of saved_ touches only the variables that were really saved.
    for (size_t i = 0; i < saved_.size(); ++i)
      if (saved_[i])
        ::setenv(k_names[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(k_names[i]);
  }
  static constexpr const char *k_names[] = {"DRAVENHOLT_GAME_DIR", "DRAVENHOLT_USER_DATA_ROOT",
                                            "DRAVENHOLT_LOG_DIR"};
  std::vector<std::optional<std::string>> saved_;
  lx_paths_t paths{};
  // Wide enough for the longest message expected below, a 1024-character name behind its
  // explanation, so that whole texts can be compared.
  char msg[2200] = "";
};

TEST_F(FolderEnv, DefaultsBesideTheProgram) {
  // After the program path come the AppImage path, then the game, user data and log options. The
  // empty user data option must act like the null ones beside it.
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/opt/dv/bin/prog", nullptr, nullptr, "", nullptr, msg, sizeof msg),
            1)
      << msg;
  EXPECT_STREQ(paths.program_dir, "/opt/dv/bin");
  EXPECT_STREQ(paths.game_dir, "/opt/dv/bin/game");
  EXPECT_STREQ(paths.user_data_root, "/opt/dv/bin/user_data");
  EXPECT_STREQ(paths.launcher_dir, "/opt/dv/bin/user_data/launcher");
  EXPECT_STREQ(paths.saves_dir, "/opt/dv/bin/user_data/saves");
  EXPECT_STREQ(paths.cache_dir, "/opt/dv/bin/user_data/cache");
  EXPECT_STREQ(paths.log_dir, "/opt/dv/bin/logs");
  EXPECT_EQ(paths.log_dir_given, 0);
  EXPECT_STREQ(paths.appimage, "");
}

TEST_F(FolderEnv, RootProgramFolderGetsNoDoubleSlash) {
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/prog", nullptr, nullptr, nullptr, nullptr, msg, sizeof msg), 1)
      << msg;
  EXPECT_STREQ(paths.program_dir, "/");
  // Joining "/" and "game" with a slash of its own would give "//game".
  EXPECT_STREQ(paths.game_dir, "/game");
  EXPECT_STREQ(paths.log_dir, "/logs");
}

TEST_F(FolderEnv, OptionBeatsVariableAndEmptyOptionCountsAsAbsent) {
  ::setenv("DRAVENHOLT_GAME_DIR", "/env/game", 1);
  ::setenv("DRAVENHOLT_USER_DATA_ROOT", "/env/data/", 1);
  ::setenv("DRAVENHOLT_LOG_DIR", "/env/logs", 1);
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/p/prog", nullptr, "/opt/game", "", nullptr, msg, sizeof msg), 1);
  EXPECT_STREQ(paths.game_dir, "/opt/game");
  // The root is kept as given, trailing slash included, while the folders below it are joined with
  // a single slash.
  EXPECT_STREQ(paths.user_data_root, "/env/data/");
  EXPECT_STREQ(paths.saves_dir, "/env/data/saves");
  EXPECT_STREQ(paths.log_dir, "/env/logs");
  // A log folder from the variable counts as given, just like one from the option, and a given
  // folder gets no fallback in lx_paths_prepare.
  EXPECT_EQ(paths.log_dir_given, 1);
}

TEST_F(FolderEnv, AppImageFolderIsTheProgramFolder) {
  // Inside an AppImage the running program lies in a temporary mount, so the folder of the image
  // file is used in place of the program's own.
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/tmp/.mount_x/usr/bin/prog", "/home/u/Apps/dv.AppImage", nullptr,
                                 nullptr, nullptr, msg, sizeof msg),
            1);
  EXPECT_STREQ(paths.program_dir, "/home/u/Apps");
  EXPECT_STREQ(paths.appimage, "/home/u/Apps/dv.AppImage");
}

TEST_F(FolderEnv, NamesThatDoNotFitAreRefusedWithTheirPath) {
  const std::string root = "/" + std::string(1014, 'r');  // 1015 characters; "/launcher" does not fit
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/p/prog", nullptr, nullptr, root.c_str(), nullptr, msg, sizeof msg),
            0);
  // The message repeats the root as it was passed and not the longer launcher path that failed.
  // The root has 1015 characters, and "/launcher" adds 9 for 1024, the same length that is refused
  // for the names below.
  EXPECT_EQ(std::string(msg), "user data folder name too long: " + root);
  const std::string huge(1024, 'g');
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/p/prog", nullptr, huge.c_str(), nullptr, nullptr, msg, sizeof msg),
            0);
  EXPECT_EQ(std::string(msg), "game folder name too long: " + huge);
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/p/prog", nullptr, nullptr, nullptr, huge.c_str(), msg, sizeof msg),
            0);
  EXPECT_EQ(std::string(msg), "log folder name too long: " + huge);
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/p/prog", huge.c_str(), nullptr, nullptr, nullptr, msg, sizeof msg),
            0);
  EXPECT_EQ(std::string(msg), "AppImage file name too long: " + huge);
}

TEST_F(FolderEnv, PrepareCreatesAndProvesTheFolders) {
  TempFolder dir;
  const std::string exe = dir / "prog";
  // No file named prog is ever created; only the folder part of the path matters.
  ASSERT_EQ(lx_paths_resolve_for(&paths, exe.c_str(), nullptr, nullptr, nullptr, nullptr, msg, sizeof msg),
            1);
  ASSERT_EQ(lx_paths_prepare(&paths, msg, sizeof msg), 1) << msg;
  for (const char *sub : {"user_data/launcher", "user_data/saves", "user_data/cache", "logs"})
    EXPECT_TRUE(dvh_fs_is_dir((dir / sub).c_str())) << sub;
  EXPECT_FALSE(dir.exists("game")) << "the game folder is never created";
  // A write probe is a file, so any entry that is not a folder gives away a leftover at whatever
  // depth.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_TRUE(entry.is_directory()) << "probe left behind: " << entry.path();
}

TEST_F(FolderEnv, AppImageLogsFallBackToUserDataButGivenFolderNeverDoes) {
  TempFolder dir;
  // This file takes the name of the default logs folder, so creating that folder has to fail.
  dir.write("logs", "a file where the logs folder should be");
  const std::string image = dir / "dv.AppImage";
  ASSERT_EQ(
      lx_paths_resolve_for(&paths, "/x/prog", image.c_str(), nullptr, nullptr, nullptr, msg, sizeof msg), 1);
  ASSERT_EQ(lx_paths_prepare(&paths, msg, sizeof msg), 1) << msg;
  // lx_paths_prepare changes log_dir in the struct, so callers must read it after prepare and not
  // keep the resolved value.
  EXPECT_EQ(std::string(paths.log_dir), dir / "user_data/logs");
  EXPECT_TRUE(dvh_fs_is_dir(paths.log_dir));

  const std::string given = dir / "logs";
  ASSERT_EQ(lx_paths_resolve_for(&paths, "/x/prog", image.c_str(), nullptr, nullptr, given.c_str(), msg,
                                 sizeof msg),
            1);
  // The same blocked folder as before, but now asked for by the user: the start fails and names it
  // instead of moving the logs elsewhere.
  EXPECT_EQ(lx_paths_prepare(&paths, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), "cannot create folder: " + given + ": Not a directory");
}

// The start's message names the folder and the cause, on a read-only and on a full disk. A
// tmpfs of two pages mounted in a mount namespace of the test's own stands for both disks.
TEST_F(FolderEnv, AFolderThatCannotBeWrittenIsNamedWithItsCause) {
  struct Case {
    const char *what;
    bool full;
    const char *cause;
  };
  for (const Case &c : {Case{"a read-only disk", false, "Read-only file system"},
                        Case{"a full disk", true, "No space left on device"}}) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string disk = dir / "disk";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    // The child has its own copy of memory, so its message can reach the parent only through this
    // pipe.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The namespace and its mount belong to the child and vanish when it ends, so the parent's
    // view of disk stays an ordinary empty folder that TempFolder can remove.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      // A privileged user may make the mount namespace directly; others need a user namespace
      // along with it. Code 77 tells the parent that the system allows neither, and _exit ends the
      // child without flushing output buffers inherited from the parent.
      if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
      // The mounts are made private first, as a shared mount tree would pass the new tmpfs on to
      // the system outside.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0)
        ::_exit(77);
      const std::string exe = disk + "/prog";
      lx_paths_t paths;
      char msg[2048] = "";
      if (!lx_paths_resolve_for(&paths, exe.c_str(), nullptr, nullptr, nullptr, nullptr, msg, sizeof msg) ||
          !lx_paths_prepare(&paths, msg, sizeof msg))
        ::_exit(3);  // the folders must be made while the disk takes them
      if (c.full) {
        const int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string page(4096, 'x');
        // Writes whole pages until one fails, which leaves no room for the probe of the second
        // prepare.
        while (fd >= 0 && ::write(fd, page.data(), page.size()) > 0) {
        }
      } else if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::_exit(77);
      }
      // The folders already exist at this point, so what fails now is the write into the first of
      // them, not its creation.
      const int result = lx_paths_prepare(&paths, msg, sizeof msg);
      const ssize_t n = ::write(out[1], msg, std::strlen(msg));
      ::_exit(result == 0 && n >= 0 ? 0 : 4);
    }
    ::close(out[1]);
    std::string msg;
    char buffer[512];
    // read returns 0 only when no write end is left open, which is why the parent closes its own
    // copy first.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) msg.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The skip leaves the whole test, so the second disk is not tried either.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for the test";
    // Code 3 means the folders could not be set up, code 4 that prepare wrongly succeeded or its
    // message could not be sent.
    ASSERT_EQ(WEXITSTATUS(status), 0) << msg;
    EXPECT_EQ(msg, "folder cannot be written: " + disk + "/user_data/launcher: " + c.cause);
  }
}

// Trailing separators are dropped first, then the last part with the separators before it:
// "a//b//" becomes "a//b" and then "a". Backslashes count as separators, the root is its own
// parent, and a name without a folder gives ".".
TEST(PortFolder, ParentFolderRule) {
  struct Case {
    const char *exe, *parent;
  } cases[] = {{"prog", "."}, {"/x", "/"}, {"a//b//", "a"}, {"/a/b/c", "/a/b"}, {"C:\\g\\p.exe", "C:\\g"},
               {"", "."}};
  for (const Case &c : cases) {
    char out[64];
    ASSERT_EQ(dvh_port_folder(c.exe, nullptr, out, sizeof out), 1) << c.exe;
    EXPECT_STREQ(out, c.parent) << "parent of '" << c.exe << "'";
  }
  // Two bytes hold "/" and its terminator but not "/abc", so the call fails instead of cutting the
  // name.
  char tiny[2];
  EXPECT_EQ(dvh_port_folder("/abc/def", nullptr, tiny, sizeof tiny), 0);
  EXPECT_EQ(dvh_port_folder("/abc/def", nullptr, nullptr, 10), 0);
}

// The folder must end at a separator within the path, so "/gamesx" is not inside "/games", though
// a folder is inside itself. A backslash counts as a separator, letter case matters, the root
// takes only absolute paths and an empty folder contains nothing.
TEST(PortFolder, PathInsideRule) {
  struct Case {
    const char *path, *folder;
    int inside;
  } cases[] = {{"/games/x", "/games/", 1},
               {"/gamesx", "/games", 0},
               {"/games", "/games", 1},
               {"/any/path", "/", 1},
               {"rel", "/", 0},
               {"/a\\b", "/a", 1},
               {"/a", "", 0},
               {"/A/b", "/a", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(dvh_port_path_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  EXPECT_EQ(dvh_port_path_inside(nullptr, "/"), 0);
}

TEST(PortFolder, RelaunchVector) {
  char a0[] = "old", a1[] = "--run", a2[] = "--x";
  char *argv[] = {a0, a1, a2, nullptr};
  char *vector[8];
  // The program path replaces "old", the two arguments follow and the extra one comes last: 1 + 2
  // + 1 = 4. The closing null is written but not counted.
  ASSERT_EQ(dvh_port_relaunch(nullptr, "/bin/prog", 3, argv, "--extra", vector, 8), 4);
  EXPECT_STREQ(vector[0], "/bin/prog");
  EXPECT_STREQ(vector[1], "--run");
  EXPECT_STREQ(vector[3], "--extra");
  EXPECT_EQ(vector[4], nullptr);
  // With a count of 1 only the program name is taken from argv, and the AppImage path goes before
  // the program path.
  ASSERT_EQ(dvh_port_relaunch("/a/dv.AppImage", "/bin/prog", 1, argv, nullptr, vector, 8), 1);
  EXPECT_STREQ(vector[0], "/a/dv.AppImage");
  EXPECT_EQ(vector[1], nullptr);
  EXPECT_EQ(dvh_port_relaunch(nullptr, "", 3, argv, nullptr, vector, 8), -1);
  EXPECT_EQ(dvh_port_relaunch(nullptr, "/p", 0, argv, nullptr, vector, 8), -1);
  // Four entries and the closing null need five places, so room for four is refused.
  EXPECT_EQ(dvh_port_relaunch(nullptr, "/p", 3, argv, "--e", vector, 4), -1);
}

TEST(PortFolder, LogsFolderChoice) {
  lx_paths_t paths{};
  // The trailing slash is deliberate input: the default below must still come out as "/p/logs".
  std::strcpy(paths.program_dir, "/p/");
  char out[LX_PATH_MAX];
  // A given log file decides by its own folder, ahead of the default beside the program.
  ASSERT_EQ(dvh_port_logs_folder(&paths, "/u", "/var/log/dv/run.log", 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "/var/log/dv");
  ASSERT_EQ(dvh_port_logs_folder(&paths, "/u", nullptr, 0, out, sizeof out), 1);
  EXPECT_STREQ(out, "/p/logs");
  EXPECT_EQ(dvh_port_logs_folder(nullptr, "/u", nullptr, 0, out, sizeof out), 0);
}

TEST(PortEnvironment, AppImageAndGamescopeValues) {
  EXPECT_EQ(dvh_port_in_appimage(nullptr), 0);
  EXPECT_EQ(dvh_port_in_appimage(""), 0);
  EXPECT_EQ(dvh_port_in_appimage("/a.AppImage"), 1);
  EXPECT_EQ(dvh_port_is_gamescope("gamescope-0", 0), 1);
  // A nonzero second argument overrules a matching name.
  EXPECT_EQ(dvh_port_is_gamescope("gamescope-0", 1), 0);
  EXPECT_EQ(dvh_port_is_gamescope("", 0), 0);
}

}  // namespace
