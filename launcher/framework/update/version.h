// Semantic versions of the program and of releases (white space and one leading "v" allowed;
// core numbers up to 64 bits).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::update {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
  std::string build;

  // -1, 0 or 1 by precedence; build metadata takes no part.
  static int Compare(const SemanticVersion &a, const SemanticVersion &b);
  // "1.4.0" for 1.4.0-rc.2+b.7.
  std::string CoreString() const;
  std::string ToString() const;
};

std::optional<SemanticVersion> ParseVersion(std::string_view text);

}  // namespace zel::update
