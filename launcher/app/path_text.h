// Paths as the launcher shows and reads them: a path's text as UTF-8 and UTF-8 text as a path,
// byte for byte on this platform. Used for every path in the launcher's, the installer's and
// the level store's messages and log lines.
#pragma once

#include <filesystem>
#include <string>

namespace dvh {

// The path's bytes as UTF-8 text; an empty path gives "".
std::string Utf8(const std::filesystem::path &path);
// The text's bytes as a path, without any locale conversion.
std::filesystem::path PathFromUtf8(const std::string &text);

}  // namespace dvh
