// How the disc's names compare; the text of paths in messages is dvh::Utf8.
#pragma once

#include <cctype>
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

}  // namespace dvh::installer
