// Small text helpers shared by the rule families (no allocation, no locale).
#pragma once

#include <stddef.h>

namespace rules_text {

// ASCII lower case of one character.
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// 1 when a and b are equal ignoring ASCII letter case.
inline bool equals_nocase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// 1 when text begins with prefix ignoring ASCII letter case.
inline bool starts_nocase(const char *text, const char *prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text == '\0' || lower(*text) != lower(*prefix)) return false;
  return true;
}

// The text after the last backslash (and the last '/' as well when both_slashes), or the whole
// text when there is none.
inline const char *file_part(const char *path, bool both_slashes) {
  const char *part = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '\\' || (both_slashes && *p == '/')) part = p + 1;
  return part;
}

}  // namespace rules_text
