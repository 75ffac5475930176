// Checks of text that the fuzz targets of the launcher's readers and writers share.
#pragma once

#include <cstddef>
#include <string_view>

#include "utf8.h"

namespace dvh::fuzz {

// Every byte belongs to a well-formed UTF-8 sequence, as the writers of JSON and records see it.
inline bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = dvh::text::Utf8Size(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Equal bytes, A to Z taken as a to z.
inline bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace dvh::fuzz
