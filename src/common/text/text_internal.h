// Helpers shared by the text-table readers.
#pragma once

#include <stddef.h>

#include <string>

namespace dvh_text {

// Undoes the tables' escapes in place: "\n", "\t", "\r", a backslash before any other character
// stands for it, and a backslash at the very end stays. The new length.
size_t unescape(char *text, size_t length);

// Walks lines ending at LF; one CR before each LF (and at the end) is dropped.
struct Lines {
  const char *at, *end;
  bool next(std::string &line);
};

}  // namespace dvh_text
