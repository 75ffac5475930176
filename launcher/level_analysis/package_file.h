// One file of a level package.
#pragma once

#include <cstdint>
#include <string>

namespace dvh {

struct PackageFile {
  std::string name;        // package-relative path, "/" separators, letter case kept
  std::uint64_t size = 0;  // bytes
};

}  // namespace dvh
