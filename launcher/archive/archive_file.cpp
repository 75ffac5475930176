/*
 * Holds one descriptor and the size taken at open, and reads by absolute offset with pread, which
 * neither uses nor moves the file position.
 */
#include "archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dvh_file_open.h"

namespace dvh {

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveFile::Open(const std::filesystem::path &path) {
  // Reopening drops the old file first, so a failed Open leaves the object closed.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // A named pipe put in place of a package is refused, never waited on.
  const int fd = dvh_open_regular(path.c_str(), nullptr, 0);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ArchiveFile::ReadAt(std::uint64_t offset, void *buffer, std::size_t n) const {
  if (fd_ < 0) return false;
  auto *out = static_cast<unsigned char *>(buffer);
  // One pread may return fewer bytes than asked, so the loop continues from where it stopped.
  // Reading 10 bytes at offset 95 of a 100-byte file gets 5, then 0, and fails with the buffer
  // partly filled.
  while (n > 0) {
    const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace dvh
