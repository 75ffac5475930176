// Plain file operations for files outside the game's virtual drives. They report true or false
// and leave errno as the system set it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dvh_file_open.h"
#include "dvh_settings.h"
#include "lx_paths.h"

namespace {

inline int fd_of(dvh_fs_file_t file) {
  return static_cast<int>(file - 1);
}

}  // namespace

extern "C" int dvh_fs_exists(const char *path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

extern "C" int dvh_fs_is_dir(const char *path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

extern "C" int dvh_fs_is_link(const char *path) {
  struct stat st;
  return path && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

extern "C" int dvh_fs_mkdir(const char *path) {
  if (!path || !*path) return 0;
  if (::mkdir(path, 0777) == 0) return 1;
  return errno == EEXIST && dvh_fs_is_dir(path);
}

extern "C" int dvh_fs_replace(const char *from, const char *to) {
  if (!from || !to) return 0;
  // The data must be on disk before the name points at it, or a crash can leave an empty record.
  const int fd = dvh_open_regular(from, nullptr, 0);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return ::rename(from, to) == 0;
}

extern "C" int dvh_fs_remove(const char *path) {
  return path && ::unlink(path) == 0;
}

extern "C" int dvh_fs_remove_dir(const char *path) {
  return path && ::rmdir(path) == 0;
}

extern "C" int dvh_fs_copy_new(const char *source, const char *target) {
  if (!source || !target) return 0;
  const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return 0;
  bool ok = true;
  // A named pipe or a device in the source's place is refused, never waited on or copied.
  const int in = dvh_open_regular(source, nullptr, 0);
  if (in < 0) ok = false;
  char buffer[16384];
  while (ok) {
    const ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    ok = dvh_write_all(out, buffer, static_cast<size_t>(r)) != 0;
  }
  if (in >= 0) ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(target);
  return ok;
}

extern "C" int dvh_fs_from_utf8(const char *text, char *out, size_t capacity) {
  if (!text || !out || capacity == 0) return 0;
  const size_t n = std::strlen(text);
  if (n >= capacity) return 0;
  std::memcpy(out, text, n + 1);
  return 1;
}

extern "C" dvh_fs_file_t dvh_fs_open_read(const char *path, uint64_t *size) {
  if (!path) return 0;
  // What is not a regular file is refused before it can hold the caller up.
  const int fd = dvh_open_regular(path, nullptr, 0);
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return 0;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return static_cast<dvh_fs_file_t>(fd) + 1;
}

extern "C" int dvh_fs_read_at(dvh_fs_file_t file, uint64_t offset, void *buffer, size_t count) {
  if (file == 0 || (!buffer && count > 0)) return 0;
  char *p = static_cast<char *>(buffer);
  while (count > 0) {
    const ssize_t r = ::pread(fd_of(file), p, count, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    p += r;
    offset += static_cast<uint64_t>(r);
    count -= static_cast<size_t>(r);
  }
  return 1;
}

extern "C" void dvh_fs_close(dvh_fs_file_t file) {
  if (file != 0) ::close(fd_of(file));
}

extern "C" int dvh_fs_list(const char *folder, void (*callback)(const char *name, int is_dir, void *user),
                           void *user) {
  if (!folder) return 0;
  DIR *dir = ::opendir(folder);
  if (!dir) return 0;
  while (const dirent *entry = ::readdir(dir)) {
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    char full[LX_PATH_MAX];
    const int n = std::snprintf(full, sizeof full, "%s/%s", folder, name);
    if (n < 0 || n >= LX_PATH_MAX) continue;
    if (callback) callback(name, dvh_fs_is_dir(full), user);
  }
  ::closedir(dir);
  return 1;
}
