// Private helper of the Vulkan modules: one line of text into a caller's buffer.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace dvh_vk {

// Formats into `out` when it exists and has room; always answers 0 so a failure path can
// `return fail(...)`.
[[gnu::format(printf, 3, 4)]] inline int fail(char *out, size_t size, const char *format, ...) {
  if (!out || size == 0) return 0;
  va_list args;
  va_start(args, format);
  vsnprintf(out, size, format, args);
  va_end(args);
  return 0;
}

}  // namespace dvh_vk
