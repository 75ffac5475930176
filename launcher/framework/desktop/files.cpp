#include "files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "dvh_stale.h"
#include "task.h"

namespace zel {
namespace fs = std::filesystem;

std::FILE *OpenFile(const std::string &path, const char *mode) {
  if (!mode) return nullptr;
  // "e": close on exec, so dialog programs and openers never inherit the stream.
  std::string m = std::string(mode) + "e";
  if (mode[0] != 'r' || m.find('+') != std::string::npos) return std::fopen(path.c_str(), m.c_str());
  // A read never waits on a named pipe or a device put where a file belongs. A folder opens as
  // fopen opens it, and its first read fails.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE *file = ::fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}

std::int64_t FileSize(const std::string &path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(fs::path(path), ec);
  if (ec) return -1;
  return static_cast<std::int64_t>(size);
}

bool RemoveFile(const std::string &path) {
  std::error_code ec;
  return fs::remove(fs::path(path), ec) && !ec;
}

bool MoveFileOver(const std::string &from, const std::string &to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string AbsolutePath(const std::string &path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  std::string out = absolute.lexically_normal().generic_string();
  for (char &c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::FILE *CreateFileBeside(const std::string &target, const char *suffix, std::string &temp_path,
                            BesideMode mode) {
  std::string sfx = suffix ? suffix : "";
  std::string name = target + ".XXXXXX" + sfx;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkostemps opens with O_CREAT | O_EXCL: an existing name, a link included, is never used.
  int fd = ::mkostemps(buffer.data(), static_cast<int>(sfx.size()), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The new file is private; a replacement keeps the permissions of the file it replaces.
  struct stat existing {};
  if (mode == BesideMode::LikeTarget && ::stat(target.c_str(), &existing) == 0 &&
      S_ISREG(existing.st_mode))
    ::fchmod(fd, existing.st_mode & 07777);
  if (mode == BesideMode::Readable && ::fchmod(fd, 0644) != 0) {
    ::close(fd);
    ::unlink(buffer.data());
    return nullptr;
  }
  std::FILE *file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(buffer.data());
    return nullptr;
  }
  temp_path.assign(buffer.data());
  return file;
}

void RemoveStaleBeside(const std::string &target, const char *suffix) {
  // One sweep for every writer of the program, the game's registry file included.
  dvh_remove_stale_beside(target.c_str(), suffix);
}

bool CloseSynced(std::FILE *file) {
  if (!file) return false;
  bool ok = std::fflush(file) == 0;
  ok = ::fsync(::fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

std::string CopyFileJob(Task &task, const std::string &from, const std::string &to) {
  std::FILE *source = OpenFile(from, "rb");
  if (!source) return "Cannot read " + from;
  std::string temp;
  std::FILE *target = CreateFileBeside(to, ".part", temp);
  if (!target) {
    std::fclose(source);
    return "Cannot write to " + to + ".part";
  }
  // mkostemps makes the file private; give the copy ordinary permissions and keep the
  // source's execute bits (a copied program stays runnable).
  struct stat info {};
  mode_t mode = 0644;
  if (::fstat(::fileno(source), &info) == 0) mode |= info.st_mode & 0111;
  ::fchmod(::fileno(target), mode);

  const std::int64_t size = FileSize(from);
  std::vector<char> buffer(8u << 20);
  std::string error;
  std::int64_t copied = 0;
  while (!task.cancel.load()) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, got, target) < got) {
      error = "Writing failed: is the disk full?";
      break;
    }
    copied += static_cast<std::int64_t>(got);
    task.done.store(copied);
    task.total.store(size);
  }
  if (error.empty() && std::ferror(source)) error = "Reading " + from + " failed";
  std::fclose(source);
  if (!CloseSynced(target) && error.empty()) error = "Writing failed: is the disk full?";
  if (!error.empty() || task.cancel.load()) {
    RemoveFile(temp);
    return error;
  }
  if (!MoveFileOver(temp, to)) {
    RemoveFile(temp);
    return "Cannot move the copy into place at " + to;
  }
  return {};
}

}  // namespace zel
