// The level package of a fuzz input, for the targets that analyse one: per file a name-length
// byte, the name, a 32-bit little-endian size and the bytes, cut at the end of the input. The
// package is given as the store gives a package's folder to the analysis: safe normal names
// only, no store records, one file per name ignoring case, listed by the lower-case name; the
// analysis tests' Package (package_builder.h) reads them as the store's readers would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "path_safety.h"
#include "record_file.h"

namespace dvh::fuzz {

inline std::string LowerAscii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// The package's files with their bytes, listed by the lower-case name.
inline std::vector<std::pair<std::string, std::string>> PackageOf(const uint8_t *data, size_t size) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> lower;
  size_t at = 0;
  while (at < size) {
    const size_t declared_name = data[at++];
    const size_t name_size = std::min(declared_name, size - at);
    const std::string name(reinterpret_cast<const char *>(data) + at, name_size);
    at += name_size;
    size_t file_size = 0;
    if (size - at >= 4) {
      const size_t declared =
          data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (size_t(data[at + 3]) << 24);
      at += 4;
      file_size = std::min(declared, size - at);
    } else {
      at = size;
    }
    std::string bytes(reinterpret_cast<const char *>(data) + at, file_size);
    at += file_size;
    std::string normal;
    if (!dvh::file::NormalizeRelativePath(name, normal, nullptr) || IsGeneratedPath(normal) ||
        !lower.insert(LowerAscii(normal)).second)
      continue;
    files.emplace_back(std::move(normal), std::move(bytes));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto &a, const auto &b) { return LowerAscii(a.first) < LowerAscii(b.first); });
  return files;
}

}  // namespace dvh::fuzz
