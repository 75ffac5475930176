// Text of paths in the installer's messages and log lines, and how the disc's names compare.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

namespace dvh::installer {

// The path's text as UTF-8 (its bytes unchanged on this platform).
// FIXME: the launcher application's shared path-text helper should replace this one once it
// exists; they must stay the same.
inline std::string Utf8(const std::filesystem::path &path) {
  return path.string();
}

// Names on the disc compare without regard to ASCII case, as the disc's own file system does.
inline bool SameNameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace dvh::installer
