// libFuzzer target for the 7z reader, its block streaming and spool. Half the entries are named
// before any is read, so that the bytes of the others are dropped as their blocks are decoded and
// reading them later decodes their blocks again; then every entry is read twice, as an import's
// two passes read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const unsigned char kSignature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  const int fd = ::memfd_create("fuzz-package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // An input that has the signature (every seed) is taken as it is, or its offsets would be off.
  const bool has = size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
  const bool ok = (has || ::write(fd, kSignature, sizeof kSignature) == static_cast<ssize_t>(sizeof kSignature)) &&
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
      std::vector<std::size_t> half;
      for (std::size_t i = 0; i < reader->entries.size(); i += 2) half.push_back(i);
      reader->Take(half);
      for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < reader->entries.size(); ++i) {
          std::uint64_t total = 0;
          reader->Extract(i, [&](const unsigned char *, std::size_t n) {
            total += n;
            return total < (16u << 20);
          });
        }
      }
    }
  }
  ::close(fd);
  return 0;
}
