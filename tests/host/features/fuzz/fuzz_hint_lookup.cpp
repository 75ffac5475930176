// Fuzz target: the hint file lookup. The first line is the key, the rest the file; a value found
// fits the buffer, is terminated and holds no line feed or double quote.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "level_actions_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  const char *end = static_cast<const char *>(std::memchr(text, '\n', size));
  if (!end) return 0;
  const std::string key(text, size_t(end - text));
  const char *file = end + 1;
  const size_t length = size - size_t(file - text);
  for (size_t capacity : {size_t(1), size_t(8), size_t(512)}) {
    char out[512];
    std::memset(out, 'x', sizeof out);
    if (!la_hint_lookup(file, length, key.c_str(), out, capacity)) continue;
    const void *terminator = std::memchr(out, '\0', capacity);
    if (!terminator) std::abort();
    const size_t n = size_t(static_cast<const char *>(terminator) - out);
    if (std::memchr(out, '\n', n) || std::memchr(out, '"', n)) std::abort();
  }
  return 0;
}
