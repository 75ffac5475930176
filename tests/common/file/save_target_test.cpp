// Where a save of a player's file writes when the file is a link, and the one sweep of what
// killed saves left, by every name the saves give their temporaries.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_file_target.h"
#include "dvh_other_user.h"
#include "dvh_stale.h"
#include "dvh_temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(SaveTarget, ALinkToAFileIsFollowedAndAnyOtherLinkRefused) {
  TempFolder dir("save-target");
  fs::create_directories(dir / "synced");
  dir.write("synced/file.txt", "x");
  const std::string real = fs::canonical(dir / "synced/file.txt").string();
  const std::string folder = fs::canonical(dir / "synced").string();
  fs::create_symlink("synced/file.txt", dir / "linked");
  fs::create_symlink("linked", dir / "twice");
  fs::create_symlink("synced/gone.txt", dir / "dangling");
  fs::create_symlink("synced", dir / "to-folder");
  fs::create_symlink(dir / "loop", dir / "loop");
  dir.write("plain", "y");
  const struct {
    const char *name;
    int ok;
    std::string target_or_why;
  } cases[] = {
      {"plain", 1, dir / "plain"},
      {"absent", 1, dir / "absent"},
      {"linked", 1, real},
      {"twice", 1, real},
      {"dangling", 0, "is a symbolic link to synced/gone.txt, which does not exist"},
      {"to-folder", 0, "is a symbolic link to " + folder + ", a folder"},
      {"loop", 0, "Too many levels of symbolic links"},
  };
  for (const auto &c : cases) {
    char target[PATH_MAX] = "", why[PATH_MAX + 160] = "unset";
    EXPECT_EQ(dvh_save_target((dir / c.name).c_str(), target, sizeof target, why, sizeof why), c.ok) << c.name;
    EXPECT_EQ(c.ok ? std::string(target) : std::string(why), c.target_or_why) << c.name;
    if (c.ok) {
      EXPECT_STREQ(why, "") << c.name;
    }
  }
  char small[8], why[64];
  EXPECT_EQ(dvh_save_target((dir / "linked").c_str(), small, sizeof small, why, sizeof why), 0) << "no room";
}

// Plants the temporaries of every writer of the player's files beside `file` in `folder`, day-old
// and young, of a writer that is gone and of one that runs, and what only looks like them.
struct Plant {
  std::string name;
  int hours;
  bool folder;
  bool kept;
};

std::vector<Plant> PlantTemporaries(const std::string &folder, const std::string &file) {
  const std::string gone = "2147483000";  // above any pid_max: no such process
  const std::string mine = std::to_string(::getpid());
  const std::vector<Plant> plants = {
      {file + ".tmp." + gone + ".0", 25, false, false},  // a killed record writer's, a day old
      {file + ".tmp." + gone + ".1", 23, false, true},   // younger
      {file + ".tmp.1.0", 48, false, true},              // of a process that runs
      {file + ".tmp." + mine + ".7", 48, false, true},   // of this one
      {file + ".tmp." + gone, 48, false, true},          // no count
      {file + ".tmp." + gone + ".", 48, false, true},
      {file + ".tmp." + gone + ".x", 48, false, true},
      {file + ".tmp.x" + gone + ".0", 48, false, true},
      {file + ".tmp." + gone + ".2", 48, true, true},    // a folder so named
      {"other.tmp." + gone + ".0", 48, false, true},
      {file + ".aB3xYz.new", 25, false, false},           // the private writer's
      {file + ".aB3xYz.tmp", 25, false, false},           // earlier launchers'
      {file + ".Qw12er.new", 23, false, true},
      {file + ".Qw12er.tmp", 23, false, true},
      {file + ".aB3xYz.old", 48, false, true},
  };
  for (const Plant &p : plants) {
    const fs::path path = fs::path(folder) / p.name;
    if (p.folder)
      fs::create_directory(path);
    else
      std::ofstream(path) << "partial";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(p.hours));
  }
  return plants;
}

std::string Wrong(const std::string &folder, const std::vector<Plant> &plants) {
  std::string wrong;
  for (const Plant &p : plants) {
    const bool there = fs::exists(fs::symlink_status(fs::path(folder) / p.name));
    if (there != p.kept) wrong += p.name + (there ? " kept; " : " removed; ");
  }
  return wrong;
}

TEST(StaleTemporaries, TheSweepTakesEveryWritersDayOldTemporariesAndNothingElse) {
  TempFolder dir("stale");
  fs::create_directories(dir / "synced");
  dir.write("synced/file.txt", "x");
  fs::create_symlink("synced/file.txt", dir / "linked.txt");
  dir.write("plain.txt", "y");
  const std::vector<Plant> beside_plain = PlantTemporaries(dir.path(), "plain.txt");
  const std::vector<Plant> beside_link = PlantTemporaries(dir.path(), "linked.txt");
  const std::vector<Plant> beside_file = PlantTemporaries(dir / "synced", "file.txt");
  dvh_remove_stale_temporaries((dir / "plain.txt").c_str());
  EXPECT_EQ(Wrong(dir.path(), beside_plain), "");
  dvh_remove_stale_temporaries((dir / "linked.txt").c_str());
  EXPECT_EQ(Wrong(dir.path(), beside_link), "") << "beside the link";
  EXPECT_EQ(Wrong(dir / "synced", beside_file), "") << "beside the file it leads to";
  dvh_remove_stale_temporaries((dir / "missing/file").c_str());  // a folder that cannot be listed
  // A link to a folder is no file that a save writes through: nothing beside the folder goes.
  fs::create_directories(dir / "synced/saves");
  fs::create_symlink("synced/saves", dir / "foldered.txt");
  const std::string day_old = dir / "synced/saves.tmp.2147483000.0";
  std::ofstream(day_old) << "the player's";
  fs::last_write_time(day_old, fs::file_time_type::clock::now() - std::chrono::hours(25));
  dvh_remove_stale_temporaries((dir / "foldered.txt").c_str());
  EXPECT_TRUE(fs::exists(day_old)) << "beside the folder a link leads to";
}

// A pid of a process of another user that runs (kill answers EPERM for it), 0 when none.
pid_t OtherUsersProcess() {
  for (const auto &e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (::stat(e.path().c_str(), &st) == 0 && st.st_uid != ::getuid() && ::kill(pid, 0) != 0 &&
        errno == EPERM)
      return pid;
  }
  return 0;
}

// A writer of another user that runs still runs: kill() answers EPERM for it, not ESRCH, and its
// day-old temporary stays; only that of a writer that is gone goes. As root the sweep runs as
// nobody in a child, and this test's own process is the other user's writer; as anyone else, a
// process of another user stands for it.
TEST(StaleTemporaries, AWriterOfAnotherUserThatRunsKeepsItsTemporary) {
  const bool root = ::geteuid() == 0;
  if (root && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  const pid_t living = root ? ::getpid() : OtherUsersProcess();
  if (!living)
    GTEST_SKIP() << "not run: not root, and no process of another user runs here to name a temporary after";
  TempFolder dir("stale-other-user");
  dir.write("file.txt", "x");
  const std::string kept = "file.txt.tmp." + std::to_string(living) + ".0",
                    gone = "file.txt.tmp.2147483000.0";
  for (const std::string &name : {kept, gone}) {
    dir.write(name, "partial");
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(25));
  }
  // 0 when the sweeper met EPERM for the living writer and swept; 1 when it met something else.
  const auto sweep = [&] {
    errno = 0;
    if (::kill(living, 0) == 0 || errno != EPERM) return 1;
    if (dvh_stale_record_name(kept.c_str(), "file.txt") != 0) return 2;
    dvh_remove_stale_temporaries("file.txt");
    return 0;
  };
  int result = -1;
  if (root) {
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);  // the sweeper may remove what is in it
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::chdir(dir.path().c_str()) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(dropped ? sweep() : 99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
  } else {
    const std::string here = fs::current_path().string();
    fs::current_path(dir.path());
    result = sweep();
    fs::current_path(here);
  }
  EXPECT_EQ(result, 0)
      << "1: kill did not answer EPERM, 2: the living writer's name was taken for a dead one, "
         "99: the child could not become nobody";
  EXPECT_TRUE(dir.exists(kept)) << "the living writer's temporary";
  EXPECT_FALSE(dir.exists(gone)) << "the gone writer's temporary: the sweep ran";
}

}  // namespace
