// Host text: one TrueType font embedded in the program, the game's single-byte code pages
// (1251 and 1252) mapped to Unicode, measuring and glyph rasterisation into a caller's pixel
// callback, and code-page text to UTF-8 for the desktop.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t lx_font_data[];
extern const size_t lx_font_size;

typedef struct lx_text_metrics_t {
  int32_t height, ascent, descent, average_width, max_width;
} lx_text_metrics_t;

// Receives one covered pixel of a glyph (coverage 1..255).
typedef void (*lx_text_pixel_fn)(void *user, int32_t x, int32_t y, int32_t coverage);

// The host text code page: 1251 when cp is 1251, else 1252.
void lx_text_set_codepage(int32_t cp);
int32_t lx_text_codepage(void);
// The code page the game's strings are written in.
int32_t lx_text_active_codepage(void);
// The text as UTF-8: itself when already valid UTF-8, else converted into buffer (cut before
// a byte that does not fit or convert). Never null.
const char *lx_text_to_utf8(const char *text, int32_t cp, char *buffer, size_t size);
// The byte's code point under the host text code page (as the font draws it).
uint32_t lx_text_codepoint(uint8_t byte);
// Negative: em square of -pixels; 0: a 16-pixel height; else that pixel height. 1.0 unusable.
float lx_text_scale(int32_t pixels);
void lx_text_metrics(lx_text_metrics_t *metrics, float scale);
int32_t lx_text_unicode_advance(uint32_t codepoint, float scale);
int32_t lx_text_advance(uint8_t byte, int32_t bold, float scale);
int32_t lx_text_width(const char *bytes, int32_t count, int32_t bold, float scale);
// Draws one glyph with its pen at (x, y) on the baseline.
void lx_text_unicode_glyph(uint32_t codepoint, int32_t x, int32_t y, lx_text_pixel_fn fn, void *user,
                           float scale);
void lx_text_glyph(uint8_t byte, int32_t bold, int32_t x, int32_t y, lx_text_pixel_fn fn, void *user,
                   float scale);
// 1 ready, -1 the font could not be read, 0 not tried.
int32_t lx_text_ready(void);

#ifdef __cplusplus
}
#endif
