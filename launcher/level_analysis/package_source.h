// What the analysis reads a package through: its file list and two readers. The archive reader
// or folder the readers use must outlive the source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package_file.h"

namespace dvh {

struct PackageSource {
  std::vector<PackageFile> files;
  // (package path, byte limit, out bytes): the whole file; false when it is missing or larger.
  std::function<bool(const std::string &, std::uint64_t, std::string &)> read;
  // (package path, count, out bytes): the first count bytes or fewer; true when one was read.
  std::function<bool(const std::string &, std::uint64_t, std::string &)> read_head;
  // The fan mission chosen when the package was linked; empty from every other builder.
  std::string fan_mission;
};

}  // namespace dvh
