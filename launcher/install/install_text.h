// Text of paths in the installer's messages and log lines.
#pragma once

#include <filesystem>
#include <string>

namespace dvh::installer {

// The path's text as UTF-8 (its bytes unchanged on this platform).
// FIXME: the launcher application's shared path-text helper should replace this one once it
// exists; they must stay the same.
inline std::string Utf8(const std::filesystem::path &path) {
  return path.string();
}

}  // namespace dvh::installer
