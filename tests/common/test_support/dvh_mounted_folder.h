// Tests of a save on a full disk or a read-only file system, made for real: in a child process of
// its own mount namespace, a folder is covered by a tiny tmpfs or bound read-only over itself, so
// nothing outside the child sees it. Root makes the namespace; anyone else a user namespace, where
// the machine allows one; where neither can mount, the test does not run, saying so (kNoMount).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

enum class DvhMount { kFullDisk, kReadOnly };

inline constexpr const char *kNoMount =
    "not run: this machine lets a test make no mount namespace (neither as root nor in a user namespace)";

namespace dvh_mount_detail {

inline bool WriteText(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of the child's own, in which its ids stay what they were.
inline bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

}  // namespace dvh_mount_detail

// Runs `plant` and then `fn` in a child whose `folder` is a 64 KiB tmpfs that `plant` fills
// (kFullDisk: what `plant` writes goes onto it first, then the rest is filled), or is `folder`
// itself, planted and then made read-only (kReadOnly). `fn`'s result (0 to 98) is the child's,
// its standard error goes to `log`; 99 when the child could not mount, -1 when it did not end
// by itself.
template <class Plant, class Fn>
int dvh_run_on_mounted_folder(const std::string &folder, DvhMount kind, Plant plant, Fn fn, std::string &log) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pipe_fds[0]);
    using namespace dvh_mount_detail;
    if (!OwnMountNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(99);
    if (kind == DvhMount::kFullDisk) {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(99);
      plant();
      const std::string fill = folder + "/fill";
      const int fd = ::open(fill.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      static const char block[4096] = {};
      while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
      }
      if (fd >= 0) ::close(fd);
    } else {
      plant();
      if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        ::_exit(99);
    }
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[1]);
    const int result = fn();
    std::fflush(stderr);
    ::_exit(result);
  }
  ::close(pipe_fds[1]);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
