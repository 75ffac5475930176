#include "dvh_log_text.h"

#include <string.h>

#include <string_view>

#include "utf8.h"

namespace {

// Length of the printable UTF-8 character at p (1 to 4 bytes), 0 when the byte there is to be
// escaped: a control, DEL, a C1 control, or no valid sequence (overlong, a surrogate, past
// U+10FFFF, cut short). A terminating NUL is never a continuation byte, so nothing is read past it.
size_t printable_at(const unsigned char *p) {
  const unsigned c = p[0];
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
  if (c == 0xc2 && p[1] < 0xa0) return 0;  // U+0080..U+009F are the C1 controls
  const char *s = reinterpret_cast<const char *>(p);
  return dvh::text::Utf8Size(std::string_view(s, ::strnlen(s, 4)), 0);
}

}  // namespace

extern "C" size_t dvh_log_escape(const char *text, char *out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t length = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(text ? text : "");
  static const char digits[] = "0123456789abcdef";
  while (*p) {
    char piece[4];
    const char *source = piece;
    size_t n = 0;
    if (const size_t size = printable_at(p)) {
      source = reinterpret_cast<const char *>(p);
      n = size;
      p += size;
    } else {
      piece[n++] = '\\';
      if (*p == '\n') {
        piece[n++] = 'n';
      } else if (*p == '\r') {
        piece[n++] = 'r';
      } else if (*p == '\t') {
        piece[n++] = 't';
      } else {
        piece[n++] = 'x';
        piece[n++] = digits[*p >> 4];
        piece[n++] = digits[*p & 15];
      }
      ++p;
    }
    if (length + n >= capacity) break;
    for (size_t i = 0; i < n; ++i) out[length + i] = source[i];
    length += n;
  }
  out[length] = '\0';
  return length;
}
