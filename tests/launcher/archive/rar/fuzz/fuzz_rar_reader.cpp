// Fuzz target: a whole RAR archive through OpenRar and Extract of every entry.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The reader opens a path; an anonymous memory file gives it one without touching the disk.
  int fd = ::memfd_create("rar-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  dvh::ArchiveLimits limits;
  limits.max_entries = 64;  // keeps the header bound within an input's reach
  limits.max_entry_bytes = 16 << 20;
  limits.max_total_bytes = 32 << 20;
  dvh::ArchiveError error;
  auto reader = dvh::OpenRar("/proc/self/fd/" + std::to_string(fd), limits, error);
  if (reader) {
    for (std::size_t i = 0; i < reader->entries.size(); ++i)
      reader->Extract(i, [](const unsigned char *, std::size_t) { return true; });
  }
  reader.reset();
  ::close(fd);
  return 0;
}
