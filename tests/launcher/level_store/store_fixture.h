// Helpers of the store's install, listing and kill tests: the generated packages, snapshots of
// a folder tree to prove what an operation wrote, and a child process killed at many points of
// an operation.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "temp_files.h"

namespace dvh_test {

namespace fs = std::filesystem;

inline const fs::path kPackages = DVH_LEVEL_PACKAGES;

inline void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> Entries(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What an entry of a tree is: enough to see any write, rename or replacement.
struct Seen {
  fs::file_type type = fs::file_type::none;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const Seen &o) const {
    return type == o.type && size == o.size && mtime_ns == o.mtime_ns && inode == o.inode;
  }
};

// Every entry below `root` (links not followed), keyed by its relative path.
inline std::map<std::string, Seen> Snapshot(const fs::path &root) {
  std::map<std::string, Seen> seen;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    Seen s;
    s.type = it->symlink_status().type();
    s.size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
    // A folder's own time changes with its entries, which are listed themselves.
    s.mtime_ns = S_ISDIR(st.st_mode) ? 0 : st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    seen[it->path().lexically_relative(root).string()] = s;
  }
  return seen;
}

// The entries that differ between two snapshots, one per line, for a failure message.
inline std::string Changes(const std::map<std::string, Seen> &before, const std::map<std::string, Seen> &after) {
  std::string text;
  for (const auto &[name, seen] : after) {
    const auto old = before.find(name);
    if (old == before.end()) text += "+ " + name + "\n";
    else if (!(old->second == seen)) text += "~ " + name + "\n";
  }
  for (const auto &[name, seen] : before)
    if (after.count(name) == 0) text += "- " + name + "\n";
  return text;
}

// A copy of a generated folder package with every file's time set to `seconds`.
inline void CopyPackage(const fs::path &from, const fs::path &to, std::int64_t seconds = 946684800) {
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto &entry : fs::recursive_directory_iterator(to))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::from_sys(
                                          std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Runs `operation` in a child process killed with SIGKILL at `points` moments spread over the
// time the operation takes in a child of its own (measured first), each in a fresh tree made by
// `setup`. The child stays alive after the operation until killed, so every child dies by the
// signal. `check` judges what each kill left, given whether the operation had ended; the test
// must have seen both an interrupted and a finished operation.
inline void KillAtManyPoints(int points, const std::function<void(const fs::path &)> &setup,
                             const std::function<bool(const fs::path &)> &operation,
                             const std::function<void(const fs::path &, bool finished, int point)> &check) {
  const auto run_child = [&](const fs::path &root, int pipe_write) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = operation(root);
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t report = ok ? ns : -1;
    if (::write(pipe_write, &report, sizeof report) != sizeof report) ::_exit(3);
    for (;;) ::pause();
  };
  // Point -1 is the timing run; like the last point, it waits for the operation to end.
  std::int64_t took = 0;
  int interrupted = 0, finished = 0;
  for (int point = -1; point < points; ++point) {
    zel_test::TempDir dir("dvh-kill");
    setup(dir.path());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      run_child(dir.path(), fds[1]);
    }
    ::close(fds[1]);
    // Spread over the operation's own time and a little past its end; the last kill waits for
    // the operation to end, so a finished one is always among them.
    std::int64_t report = 0;
    bool done = false;
    if (point < 0 || point + 1 == points) {
      done = ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    } else {
      const std::int64_t wait_ns = took * point * 6 / (points * 5);
      const struct timespec pause = {static_cast<time_t>(wait_ns / 1000000000),
                                     static_cast<long>(wait_ns % 1000000000)};
      ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "point " << point;
    if (!done) done = ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(fds[0]);
    EXPECT_TRUE(!done || report > 0) << "the operation failed at point " << point;
    if (point < 0) {
      ASSERT_TRUE(done && report > 0) << "the operation failed in its timing run";
      took = report;
      continue;
    }
    (done ? finished : interrupted)++;
    check(dir.path(), done, point);
  }
  EXPECT_GT(interrupted, 0) << "no kill fell inside the operation";
  EXPECT_GT(finished, 0) << "no kill fell after the operation";
}

}  // namespace dvh_test
