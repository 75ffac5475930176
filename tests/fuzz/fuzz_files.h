// Files for the fuzz targets whose parsers read (and write) paths: one folder per process, in
// memory where the machine has /dev/shm (the writers sync every file they replace), removed
// when the process ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace dvh::fuzz {

inline const std::string &ScratchFolder() {
  // Kept for the whole run (never destroyed): the clean-up at exit still needs it.
  static const std::string *folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                         : std::filesystem::temp_directory_path().string()) +
                          "/dvh-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

// Writes the bytes as the whole file; aborts when the scratch folder cannot take them.
inline void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
}

}  // namespace dvh::fuzz
