// How the disc's names compare; the text of paths in messages is dvh::Utf8.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

#include "path_text.h"

namespace dvh::installer {

// Names on the disc compare without regard to ASCII case, as the disc's own file system does.
inline bool SameNameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A count and its noun in the number the count takes: "1 file", "2 files", "0 files".
inline std::string Counted(size_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace dvh::installer
