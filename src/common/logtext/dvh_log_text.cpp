#include "dvh_log_text.h"

namespace {

// Length of the printable UTF-8 character at p (1 to 4 bytes), 0 when the byte there is to be
// escaped: a control, DEL, a C1 control, or no valid sequence (overlong, a surrogate, past
// U+10FFFF, cut short). A terminating NUL is never a continuation byte, so nothing is read past it.
size_t printable_at(const unsigned char *p) {
  const unsigned c = p[0];
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
  size_t n = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    if (c == 0xc2) low = 0xa0;  // U+0080..U+009F are the C1 controls
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((p[i] & 0xc0) != 0x80) return 0;
  return n;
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
