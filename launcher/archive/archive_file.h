// Read-only access to an archive file by offset, for the archive readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dvh {

// A regular file opened for reading, closed by the destructor. Move-only.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile &) = delete;
  ArchiveFile &operator=(const ArchiveFile &) = delete;

  // Opens `path`, which must be a regular file (a pipe or device is refused
  // without blocking), and takes its size. False when it cannot.
  bool Open(const std::filesystem::path &path);
  // Reads exactly `n` bytes at `offset`; false on a short or failed read.
  bool ReadAt(std::uint64_t offset, void *buffer, std::size_t n) const;
  std::uint64_t size() const { return size_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace dvh
