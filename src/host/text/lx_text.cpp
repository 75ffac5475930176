// Host text over stb_truetype and the embedded font.
#define STB_TRUETYPE_IMPLEMENTATION
#include "lx_text.h"

#include <stb_truetype.h>

#include <cmath>
#include <cstring>

#include "dvh_l10n.h"

namespace {

int32_t s_codepage = 1252;
int32_t s_ready = 0;
// Filled in once by ready() and reused by the measuring and drawing functions, which must call
// ready() before they touch it.
stbtt_fontinfo s_font;
// Shared scratch bitmap with rows 192 bytes apart. Its rows are still being read while the pixel
// callback runs, so a callback must not draw another glyph.
unsigned char s_glyph[192 * 192];

// Tries the font on first use and keeps the outcome: a failure is stored as -1, so later calls do
// not parse again.
bool ready() {
  if (s_ready == 0) {
    const int offset = stbtt_GetFontOffsetForIndex(lx_font_data, 0);
    s_ready = offset >= 0 && stbtt_InitFont(&s_font, lx_font_data, offset) ? 1 : -1;
  }
  return s_ready == 1;
}

int32_t round_up(float v) {
  return int32_t(std::ceil(v));
}
int32_t round_near(float v) {
  return int32_t(std::lround(v));
}

// The code point of a byte in a real code page, 0 when the byte is unassigned.
uint32_t convert(uint8_t b, int32_t cp) {
  return dvh_cp_assigned(uint32_t(cp), b) ? dvh_cp_codepoint(uint32_t(cp), b) : 0;
}

// Up to three bytes cover code points below 0x10000. For 0x0401 the lead byte is 0xC0 | 0x10 =
// 0xD0 and the second 0x80 | 0x01 = 0x81.
size_t utf8_encode(uint32_t cp, char out[4]) {
  if (cp < 0x80) return out[0] = char(cp), 1;
  if (cp < 0x800) return out[0] = char(0xC0 | cp >> 6), out[1] = char(0x80 | (cp & 0x3F)), 2;
  out[0] = char(0xE0 | cp >> 12), out[1] = char(0x80 | ((cp >> 6) & 0x3F)), out[2] = char(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

extern "C" {

void lx_text_set_codepage(int32_t cp) {
  s_codepage = cp == 1251 ? 1251 : 1252;
}
int32_t lx_text_codepage(void) {
  return s_codepage;
}
// The translation's display code page comes first; without one, the host text code page.
int32_t lx_text_active_codepage(void) {
  const uint32_t display = dvh_l10n_display_codepage();
  return display ? int32_t(display) : s_codepage;
}
int32_t lx_text_ready(void) {
  return (ready(), s_ready);
}

const char *lx_text_to_utf8(const char *text, int32_t cp, char *buffer, size_t size) {
  if (!text) return "";
  // Valid UTF-8, which includes plain ASCII, comes back as the caller's own pointer with the
  // buffer untouched, so the result may live only as long as the input.
  if (dvh_utf8_valid(text, std::strlen(text))) return text;
  if (!buffer || size == 0) return "";
  size_t at = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    const uint32_t code = convert(*p, cp == 1251 ? 1251 : 1252);
    if (code == 0) break;
    char enc[4];
    const size_t n = utf8_encode(code, enc);
    // The extra 1 keeps room for the final zero. With size 4 a two-byte character fits at 0
    // (0+2+1) but not at 2 (2+2+1), so no sequence is split.
    if (at + n + 1 > size) break;
    std::memcpy(buffer + at, enc, n);
    at += n;
  }
  buffer[at] = 0;
  return buffer;
}

uint32_t lx_text_codepoint(uint8_t b) {
  if (b < 0x80) return b;
  // The font draws 0x80..0x9F by the 1252 table in both pages; unassigned bytes as spaces.
  if (b < 0xA0) return dvh_cp_assigned(1252, b) ? dvh_cp_codepoint(1252, b) : 0x20;
  if (s_codepage == 1251) {
    if (b == 0xA8) return 0x0401;
    if (b == 0xB8) return 0x0451;
    if (b == 0xB9) return 0x2116;
    // The Russian letters are contiguous in both tables: 0xC0 gives 0x410 and 0xFF gives 0x44F.
    if (b >= 0xC0) return b + 0x350u;
  }
  return b;
}

float lx_text_scale(int32_t pixels) {
  if (!ready()) return 1.0f;
  if (pixels < 0) return stbtt_ScaleForMappingEmToPixels(&s_font, float(-pixels));
  return stbtt_ScaleForPixelHeight(&s_font, float(pixels == 0 ? 16 : pixels));
}

void lx_text_metrics(lx_text_metrics_t *m, float scale) {
  std::memset(m, 0, sizeof *m);
  if (!ready()) return;
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&s_font, &ascent, &descent, &gap);
  m->ascent = round_up(float(ascent) * scale);
  // The font reports descent as a negative number below the baseline, so it is negated. Rounding
  // both parts up keeps partly covered rows inside the height.
  m->descent = round_up(float(-descent) * scale);
  m->height = m->ascent + m->descent;
  int adv, lsb;
  stbtt_GetCodepointHMetrics(&s_font, 'x', &adv, &lsb);
  m->average_width = round_near(float(adv) * scale);
  int x0, y0, x1, y1;
  stbtt_GetFontBoundingBox(&s_font, &x0, &y0, &x1, &y1);
  m->max_width = round_up(float(x1 - x0) * scale);
}

int32_t lx_text_unicode_advance(uint32_t codepoint, float scale) {
  if (!ready()) return 0;
  int adv, lsb;
  stbtt_GetCodepointHMetrics(&s_font, int(codepoint), &adv, &lsb);
  return round_near(float(adv) * scale);
}

int32_t lx_text_advance(uint8_t byte, int32_t bold, float scale) {
  return lx_text_unicode_advance(lx_text_codepoint(byte), scale) + (bold ? 1 : 0);
}

// Sums advances already rounded to whole pixels, so the width equals the distance a pen moves when
// stepped by lx_text_advance. Null bytes give 0.
int32_t lx_text_width(const char *bytes, int32_t count, int32_t bold, float scale) {
  int32_t w = 0;
  for (int32_t i = 0; bytes && i < count; ++i) w += lx_text_advance(uint8_t(bytes[i]), bold, scale);
  return w;
}

void lx_text_unicode_glyph(uint32_t codepoint, int32_t x, int32_t y, lx_text_pixel_fn fn, void *user,
                           float scale) {
  if (codepoint == 0x20 || !fn || !ready()) return;
  int x0, y0, x1, y1;
  stbtt_GetCodepointBitmapBox(&s_font, int(codepoint), scale, scale, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  // Empty outlines have nothing to draw, and a box over 192 pixels either way would overrun
  // s_glyph, so that glyph is skipped.
  if (w < 1 || h < 1 || w > 192 || h > 192) return;
  stbtt_MakeCodepointBitmap(&s_font, s_glyph, w, h, 192, scale, scale, int(codepoint));
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const int c = s_glyph[row * 192 + col];
      if (c) fn(user, x + x0 + col, y + y0 + row, c);
    }
}

void lx_text_glyph(uint8_t byte, int32_t bold, int32_t x, int32_t y, lx_text_pixel_fn fn, void *user,
                   float scale) {
  const uint32_t cp = lx_text_codepoint(byte);
  lx_text_unicode_glyph(cp, x, y, fn, user, scale);
  // Bold is the same glyph again one pixel to the right, which is why lx_text_advance adds 1.
  // Overlapping pixels reach the callback twice.
  if (bold) lx_text_unicode_glyph(cp, x + 1, y, fn, user, scale);
}

}  // extern "C"
