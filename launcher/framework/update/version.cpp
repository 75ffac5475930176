/*
 * Reads version texts into their parts, ranks them and writes them back. Parsing is strict and
 * yields nothing at the first malformed part, and the ranking leans on that: it compares numeric
 * identifiers as text, which holds only while they carry no leading zeros. Build metadata is
 * checked and kept for printing but never ranked.
 */
#include "version.h"

namespace zel::update {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsNumeric(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// Splits at dots and refuses empty identifiers, so "rc..1" and "rc." both fail. On failure, out
// may already hold the identifiers before the bad one.
bool ParseIdentifiers(std::string_view text, std::vector<std::string> &out, bool numeric_check) {
  if (text.empty()) return false;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!letter && !IsDigit(c) && c != '-') return false;
    }
    // Refuses "01" but takes "0" and "01a". Build metadata is parsed without this check, so "+001"
    // passes.
    if (numeric_check && IsNumeric(id) && id.size() > 1 && id[0] == '0') return false;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

bool ParseCoreNumber(std::string_view text, std::uint64_t &out) {
  if (!IsNumeric(text) || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: 18446744073709551615 is accepted, while a
    // last digit of 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

std::optional<SemanticVersion> ParseVersion(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text[0] == 'v' || text[0] == 'V') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const std::size_t dash = text.find('-'), plus = text.find('+');
  // The core ends at whichever mark comes first; npos is the largest value, so a missing mark
  // loses the min and with neither the whole text is core.
  const std::string_view core = text.substr(0, std::min(dash, plus));
  SemanticVersion v;
  std::uint64_t *parts[3] = {&v.major, &v.minor, &v.patch};
  std::string_view rest = core;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    if (!ParseCoreNumber(rest.substr(0, dot), *parts[i])) return std::nullopt;
    if (i < 2) rest.remove_prefix(dot + 1);
  }
  // A dash after the plus belongs to the build text: "1.0.0+a-b" has no pre-release.
  if (dash != std::string_view::npos && (plus == std::string_view::npos || dash < plus)) {
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    if (!ParseIdentifiers(text.substr(dash + 1, end - dash - 1), v.prerelease, true)) return std::nullopt;
  }
  if (plus != std::string_view::npos) {
    std::vector<std::string> build;
    if (!ParseIdentifiers(text.substr(plus + 1), build, false)) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
  }
  return v;
}

int SemanticVersion::Compare(const SemanticVersion &a, const SemanticVersion &b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() && b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string &x = a.prerelease[i], &y = b.prerelease[i];
    if (x == y) continue;
    const bool xn = IsNumeric(x), yn = IsNumeric(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger, so "9" ranks below "10" and numbers
      // of any length compare without overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return Sign(x.compare(y));
    }
    // A numeric identifier ranks below one with letters or dashes: "1" before "alpha".
    if (xn != yn) return xn ? -1 : 1;
    return Sign(x.compare(y));
  }
  // All shared identifiers are equal here, so the longer list wins: "rc" ranks below "rc.1".
  if (a.prerelease.size() != b.prerelease.size()) return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
  return 0;
}

std::string SemanticVersion::CoreString() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string SemanticVersion::ToString() const {
  std::string text = CoreString();
  for (std::size_t i = 0; i < prerelease.size(); ++i) text += (i ? "." : "-") + prerelease[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace zel::update
