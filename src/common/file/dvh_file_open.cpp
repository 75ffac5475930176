// The one opener: open without waiting, check what was opened, make the descriptor blocking.
#include "dvh_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(char *why, size_t capacity, const char *a, const char *b) {
  if (why && capacity > 0) std::snprintf(why, capacity, "%s%s", a, b);
}

// Fails the open with the cause: closes fd when one is open, keeps errno, returns -1.
int refuse(int fd, int error, char *why, size_t capacity) {
  if (fd >= 0) ::close(fd);
  say(why, capacity, std::strerror(error), "");
  errno = error;
  return -1;
}

// Checks what was opened without waiting: a regular file gets its O_NONBLOCK cleared, so its
// reads block as any file's do; anything else is closed. The descriptor, -1 when fstat or
// fcntl failed (errno kept, its text in why), -2 when it is not a regular file (errno EACCES).
int finish(int fd, char *why, size_t capacity) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(fd, errno, why, capacity);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    say(why, capacity, "is ", dvh_file_kind(st.st_mode));
    errno = EACCES;
    return -2;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(fd, errno, why, capacity);
  say(why, capacity, "", "");
  return fd;
}

int open_at(int at, const char *name, int flags, unsigned mode) {
  int fd;
  do {
    fd = at == AT_FDCWD ? ::open(name, flags, mode) : ::openat(at, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

const char *dvh_file_kind(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a named pipe";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "not a regular file";
  }
}

int dvh_open_file(const char *path, int flags, unsigned mode, char *why, size_t capacity) {
  if (!path || !*path) {
    say(why, capacity, "no path", "");
    errno = ENOENT;
    return -1;
  }
  const int fd = dvh_open_file_at(AT_FDCWD, path, flags, mode, why, capacity);
  if (fd == -1) {
    const int error = errno;
    struct stat st;
    // A pipe with no reader refuses a write-only open, a folder any write: say what is there.
    if ((error == ENXIO || error == EISDIR) && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
      say(why, capacity, "is ", dvh_file_kind(st.st_mode));
      errno = EACCES;
      return -2;
    }
    errno = error;
  }
  return fd;
}

int dvh_open_file_at(int at, const char *name, int flags, unsigned mode, char *why, size_t capacity) {
  // O_NONBLOCK so that a named pipe opens (or fails) at once instead of waiting for its other end.
  const int fd = open_at(at, name, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return refuse(-1, errno, why, capacity);
  return finish(fd, why, capacity);
}

int dvh_open_regular(const char *path, char *why, size_t capacity) {
  const int fd = dvh_open_file(path, O_RDONLY, 0, why, capacity);
  return fd < 0 ? -1 : fd;
}

int dvh_open_regular_beneath(int folder, const char *relative, char *why, size_t capacity) {
  if (folder < 0 || !relative || !*relative || relative[0] == '/') {
    say(why, capacity, "not a path beneath the folder", "");
    errno = EINVAL;
    return -1;
  }
  int at = folder;
  const char *part = relative;
  for (;;) {
    const char *slash = std::strchr(part, '/');
    const std::string component = slash ? std::string(part, slash) : std::string(part);
    if (component.empty() || component == "." || component == "..") {
      if (at != folder) ::close(at);
      say(why, capacity, "not a path beneath the folder", "");
      errno = EINVAL;
      return -1;
    }
    // No link is followed on the way, and the file itself opens without waiting.
    if (!slash) {
      const int fd = dvh_open_file_at(at, component.c_str(), O_RDONLY | O_NOFOLLOW, 0, why, capacity);
      const int error = errno;
      if (at != folder) ::close(at);
      errno = error;
      return fd < 0 ? -1 : fd;
    }
    const int next = open_at(at, component.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY, 0);
    const int error = errno;
    if (at != folder) ::close(at);
    if (next < 0) return refuse(-1, error, why, capacity);
    at = next;
    part = slash + 1;
  }
}

int dvh_path_absent(const char *path) {
  struct stat st;
  return ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR) ? errno : 0;
}

FILE *dvh_fopen_regular(const char *path, char *why, size_t capacity) {
  const int fd = dvh_open_regular(path, why, capacity);
  if (fd < 0) return nullptr;
  FILE *file = ::fdopen(fd, "rb");
  if (!file) refuse(fd, errno, why, capacity);
  return file;
}
