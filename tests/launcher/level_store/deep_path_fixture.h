// A file whose whole path is 4,095 bytes, the longest the system opens, or one byte more: made
// under a folder in folders of 200-byte names, through descriptors, as no path this long opens.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace dvh_test {

inline const std::string kDeepFolderName(200, 'd');

// Makes `deep` and the file beneath it, its path 4,095 bytes plus `past`; false when a step fails.
inline bool MakeDeepFile(const std::filesystem::path &deep, int past) {
  const std::size_t base = deep.string().size();
  const std::size_t levels = (4095 - base - 2) / (kDeepFolderName.size() + 1);
  const std::size_t name = 4095 - base - levels * (kDeepFolderName.size() + 1) - 1 + past;
  if (name < 1 || name > 255) return false;
  std::filesystem::create_directories(deep);
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t i = 0; fd >= 0 && i < levels; ++i) {
    const int next = ::mkdirat(fd, kDeepFolderName.c_str(), 0700) == 0
                         ? ::openat(fd, kDeepFolderName.c_str(), O_RDONLY | O_DIRECTORY)
                         : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  const int file = ::openat(fd, std::string(name, 'f').c_str(), O_WRONLY | O_CREAT, 0600);
  ::close(fd);
  if (file < 0) return false;
  ::close(file);
  return true;
}

// Shortens the tree under `deep`, which cannot be removed by name while its paths are this long.
inline bool ShortenDeepPath(const std::filesystem::path &deep) {
  return ::rename((deep / kDeepFolderName).c_str(), (deep / "d").c_str()) == 0;
}

}  // namespace dvh_test
