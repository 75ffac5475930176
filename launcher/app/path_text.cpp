/*
 * Forwards both conversions to dvh::file, so the launcher has no conversion rules of its own.
 */
#include "path_text.h"

#include "path_safety.h"

namespace dvh {

std::string Utf8(const std::filesystem::path &path) {
  return dvh::file::Utf8Path(path);
}

std::filesystem::path PathFromUtf8(const std::string &text) {
  return dvh::file::PathFromUtf8(text);
}

}  // namespace dvh
