// Shared body of the archive fuzz targets: the input becomes an in-memory file
// that is opened through the front door and extracted entry by entry.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive_reader.h"

namespace dvh::fuzz {

inline void OpenAndExtract(const std::uint8_t *data, std::size_t size, const unsigned char *prefix,
                           std::size_t prefix_size) {
  const int fd = ::memfd_create("fuzz-package", MFD_CLOEXEC);
  if (fd < 0) return;
  // The signature is forced so that every input reaches the reader under test; an input that
  // has it (every seed, a whole archive) is taken as it is, or its offsets would all be off.
  const bool has_prefix = size >= prefix_size && std::memcmp(data, prefix, prefix_size) == 0;
  bool ok = (has_prefix || ::write(fd, prefix, prefix_size) == static_cast<ssize_t>(prefix_size)) &&
            (size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
  if (ok) {
    dvh::ArchiveLimits limits;
    limits.max_entries = 64;
    limits.stream_block_bytes = 64 * 1024;
    limits.max_block_bytes = 4 * 1024 * 1024;
    limits.max_total_bytes = 8 * 1024 * 1024;
    dvh::ArchiveError error;
    auto reader = dvh::OpenArchive("/proc/self/fd/" + std::to_string(fd), limits, error);
    if (reader) {
      for (std::size_t i = 0; i < reader->entries.size(); ++i) {
        std::uint64_t total = 0;
        reader->Extract(i, [&](const unsigned char *, std::size_t n) {
          total += n;
          return total < (16u << 20);
        });
      }
    }
  }
  ::close(fd);
}

}  // namespace dvh::fuzz
