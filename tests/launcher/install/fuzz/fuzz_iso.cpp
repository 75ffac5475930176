// Fuzz target: the ISO 9660 reader on an arbitrary image held in a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "iso_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The reader opens by path, so the descriptor is passed as its /proc/self/fd name and must stay
  // open until then.
  const int fd = memfd_create("iso", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  dvh::IsoImage image;
  std::string error;
  if (image.Open("/proc/self/fd/" + std::to_string(fd), error)) {
    for (const dvh::IsoFile &file : image.files) {
      if (file.path.empty() || file.path.find("/../") != std::string::npos ||
          file.path.rfind("../", 0) == 0 || file.path.find('\\') != std::string::npos)
        std::abort();
      std::vector<uint8_t> bytes;
      // A small image can claim huge files, so contents above 16 MiB are not read. A failed read
      // is an acceptable outcome.
      if (file.size <= (1u << 24)) image.ReadAll(file, bytes, error);
    }
  }
  close(fd);
  return 0;
}
