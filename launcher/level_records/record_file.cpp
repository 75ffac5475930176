/*
 * Replaces and reads whole record files through descriptors, and tells the program's own paths in
 * a package from the rest. A write goes to a temporary beside the record, is flushed and closed,
 * and only then renamed over the old one, so the record's name never shows half a text. Reads
 * check the size before taking any bytes and hand over the text only when all of it arrived.
 */
#include "record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "dvh_file_open.h"
#include "path_safety.h"
#include "text_helpers.h"

namespace dvh {

namespace {

// write may take fewer bytes than offered: if 6 of 10 go out, the next round offers the remaining
// 4. A call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteRecordBeneath(const std::filesystem::path &folder, std::string_view relative, std::string_view text,
                        bool create_folders, std::vector<std::string> *lines) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) return false;
  // What stands in a record's place and is no record the launcher reads is not the launcher's to
  // replace.
  const std::filesystem::file_status target = std::filesystem::symlink_status(folder / relative, ec);
  // A missing target passes, since a first write has nothing to replace.
  if (std::filesystem::exists(target) && !std::filesystem::is_regular_file(target)) return false;
  const std::string temporary = std::string(relative) + ".new";
  // The temporary is made anew: a stale one of a stopped writer, a link or a pipe in its place is
  // removed first, never written through or waited on; a folder there is refused.
  unsigned found = 0;
  const int fd = dvh::file::CreateFileBeneath(folder, temporary, 0644, create_folders, nullptr, &found);
  // A stale regular temporary is the ordinary trace of a stopped writer and earns no line; other
  // kinds are reported, whether replaced or not.
  if (found != 0 && !S_ISREG(found) && lines) {
    lines->push_back(temporary + (fd >= 0 ? " was " : " is ") + dvh_file_kind(found) +
                     ", not a record the launcher wrote: " +
                     (fd >= 0 ? "it was replaced" : std::string(relative) + " is not written while it stands"));
  }
  if (fd < 0) return false;
  // The flush comes before the rename so that the new name does not reach the disk ahead of its
  // contents. The descriptor is closed even when writing failed, and an error from close also
  // counts as a failure.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return false;
  if (!dvh::file::RenameBeneath(folder, temporary, relative, nullptr)) {
    // The temporary is of no use once the rename has failed; the result of removing it is ignored.
    std::filesystem::remove(folder / temporary, ec);
    return false;
  }
  return true;
}

bool IsGeneratedPath(std::string_view path) {
  // The slash in the prefix test keeps ".runtimes" out, and whole-name comparison keeps out
  // "sub/manifest.json".
  const std::string lower = LowerAscii(path);
  return lower == "manifest.json" || lower == "runtime.map" || lower == "external.link" || lower == ".runtime" ||
         lower.rfind(".runtime/", 0) == 0;
}

bool IsRecordTemporary(std::string_view path) {
  const std::string lower = LowerAscii(path);
  // The suffix test runs first, so at least four characters are there to cut: "Runtime.map.new" is
  // tested as "runtime.map".
  return lower.ends_with(".new") && IsGeneratedPath(std::string_view(lower).substr(0, lower.size() - 4));
}

bool ReadRecordFile(const std::filesystem::path &path, std::uint64_t limit, std::string &text) {
  const int fd = dvh_open_file(path.c_str(), O_RDONLY | O_NOFOLLOW, 0, nullptr, 0);
  if (fd < 0) return false;
  struct stat st;
  // The limit is checked before memory is set aside for the text. An empty file passes and gives
  // an empty text.
  bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= limit;
  std::string bytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 bytes means the file became shorter than the size measured above, so the read
      // fails instead of returning a text padded with zeros.
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // The caller's text changes only on success.
  if (ok) text = std::move(bytes);
  return ok;
}

int OpenRegularBeneath(const std::filesystem::path &root, std::string_view relative, std::string *why) {
  std::string normal, error;
  // Paths that can't be normalised are refused before anything is opened.
  if (!dvh::file::NormalizeRelativePath(relative, normal, &error)) {
    if (why) *why = error;
    return -1;
  }
  // The root itself may be reached through a link; what lies below it may not.
  const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (why) *why = std::strerror(errno);
    return -1;
  }
  char cause[256] = "";
  const int fd = dvh_open_regular_beneath(folder, normal.c_str(), cause, sizeof cause);
  // close may overwrite errno, so the opener's value is kept and put back for the caller.
  const int saved = errno;
  ::close(folder);
  errno = saved;
  if (fd < 0 && why) *why = cause;
  return fd;
}

}  // namespace dvh
