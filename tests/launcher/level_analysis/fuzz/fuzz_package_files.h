// The level package of a fuzz input, for the targets that analyse one: per file a name-length
// byte, the name, a 32-bit little-endian size and the bytes, cut at the end of the input. The
// package is given as the store gives a package's folder to the analysis: safe normal names
// only, no store records, one file per name ignoring case, listed by the lower-case name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "package_source.h"
#include "path_safety.h"
#include "record_file.h"

namespace dvh::fuzz {

inline std::string LowerAscii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

using PackageBytes = std::map<std::string, std::string>;

inline std::shared_ptr<const PackageBytes> PackageOf(const uint8_t *data, size_t size) {
  auto files = std::make_shared<PackageBytes>();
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
    const std::string bytes(reinterpret_cast<const char *>(data) + at, file_size);
    at += file_size;
    std::string normal;
    if (!zel::update::NormalizeRelativePath(name, normal, nullptr) || IsGeneratedPath(normal) ||
        !lower.insert(LowerAscii(normal)).second)
      continue;
    files->emplace(normal, bytes);
  }
  return files;
}

// The source the analysis reads the package through; it keeps the bytes alive.
inline PackageSource SourceOf(const std::shared_ptr<const PackageBytes> &files) {
  PackageSource source;
  for (const auto &[name, bytes] : *files) source.files.push_back({name, bytes.size()});
  std::stable_sort(source.files.begin(), source.files.end(), [](const PackageFile &a, const PackageFile &b) {
    return LowerAscii(a.name) < LowerAscii(b.name);
  });
  source.read = [files](const std::string &path, std::uint64_t limit, std::string &out) {
    const auto found = files->find(path);
    if (found == files->end() || found->second.size() > limit) return false;
    out = found->second;
    return true;
  };
  source.read_head = [files](const std::string &path, std::uint64_t count, std::string &out) {
    const auto found = files->find(path);
    if (found == files->end() || found->second.empty()) return false;
    out = found->second.substr(0, count);
    return true;
  };
  return source;
}

}  // namespace dvh::fuzz
