#include "fe_text_source.h"

#include <cstring>

#include "lx_text.h"

int32_t fe_display_codepage(void) {
  return lx_text_active_codepage() == 1251 ? 1251 : 1252;
}

size_t fe_cp_to_utf8(int32_t codepage, const char *text, size_t length, char *out, size_t size) {
  const int32_t cp = codepage == 1251 ? 1251 : 1252;
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    // One byte at a time: a single byte is either ASCII or not UTF-8, so the host text
    // converts it by the code page's table and never passes it through.
    const char one[2] = {text[i], 0};
    char enc[8];
    const char *u = lx_text_to_utf8(one, cp, enc, sizeof enc);
    size_t n = std::strlen(u);
    if (n == 0 && text[i] != 0) u = "?", n = 1;
    if (used + n + 1 > size) return SIZE_MAX;
    std::memcpy(out + used, u, n);
    used += n;
  }
  if (used + 1 > size) return SIZE_MAX;
  out[used] = 0;
  return used;
}

const char *fe_game_text_or(int32_t, const char *fallback) {
  return fallback;
}
