// The controls card over gameplay: the keyboard or gamepad card (or the one-line hint card)
// measured, fitted into the frame and drawn into its 32-bit pixels, shown for its time of game
// time. The text, the control glyphs, the translation and the prompt style come through small
// tables set at start-up: the host text with the embedded font is the default text, the
// gamepad layer sets the style when it starts, and the HD menus' control glyphs and the
// translations replace the card's own key caps and English labels once they are set.
// Game main thread only; no locks.
#pragma once

#include <stdint.h>

#include "dvh_card_layout.h"
#include "dvh_prompt.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LX_CARD_SECONDS = 14,
  LX_CARD_HINT_SECONDS = 7,
  LX_CARD_RUNS_MAX = 160,
  LX_CARD_GLYPHS_MAX = 32,
  LX_CARD_POOL = 2048,
  LX_GVA_GAME_TIME = 344,  // the game's clock, f32 seconds
  LX_GVA_KEYMAP = 242,     // the game's fifteen keyboard pairs
};

typedef struct lx_card_metrics_t {
  int32_t height, ascent, descent, average_width, max_width;
} lx_card_metrics_t;

typedef void (*lx_card_pixel_fn)(void *user, int32_t x, int32_t y, int32_t coverage);

// The host text with the embedded font, in the shape of the lx_text_ functions.
typedef struct lx_card_text_t {
  float (*scale)(int32_t pixels);
  void (*metrics)(lx_card_metrics_t *out, float scale);
  int32_t (*advance)(uint8_t byte, int32_t bold, float scale);
  int32_t (*width)(const char *bytes, int32_t count, int32_t bold, float scale);
  void (*glyph)(uint8_t byte, int32_t bold, int32_t x, int32_t y, lx_card_pixel_fn fn, void *user,
                float scale);
  int32_t (*codepage)(void);
} lx_card_text_t;

// A control glyph: its shape parameters, width in glyph heights, the text centre and size in
// glyph heights (size 0 for no text), four layer colours and the text colour (0xRRGGBB).
typedef struct lx_card_glyph_t {
  int32_t shape, param[3];
  float aspect;
  float text_cx, text_cy, text_size;
  uint32_t layers[4];
  uint32_t text_colour;
  char text[16];
} lx_card_glyph_t;

// The control glyphs of the HD menus' painter.
typedef struct lx_card_glyphs_t {
  int32_t (*token)(const dvh_prompt_token_t *token, int32_t family, lx_card_glyph_t *out);
  int32_t (*key)(int32_t kind, const char *text, lx_card_glyph_t *out);
  float (*coverage)(const lx_card_glyph_t *glyph, int32_t layer, float x, float y, float pixel);
} lx_card_glyphs_t;

// The prompt style of the device in use: pad in use, glyph family, gamepad settings.
typedef void (*lx_card_style_fn)(int32_t *pad_in_use, int32_t *family,
                                 const dvh_gamepad_settings_t **settings);
// A label's translation in the game's code page.
typedef const char *(*lx_card_translate_fn)(const char *english);

// Each setter takes null to restore the default: the host text with the embedded font, key
// caps drawn by the card itself, keyboard prompts, English labels.
void lx_card_set_text(const lx_card_text_t *text);
void lx_card_set_glyphs(const lx_card_glyphs_t *glyphs);
void lx_card_set_style(lx_card_style_fn fn);
void lx_card_set_translate(lx_card_translate_fn fn);

typedef struct lx_card_stats_t {
  int32_t em, columns, rows, fit;
  int32_t x0, y0, x1, y1;
  int32_t glyph_runs;
} lx_card_stats_t;

// Nothing shown, no cached layout.
void lx_card_reset(void);
// The card for 14 s of game time; a running hint ends.
void lx_card_show(void);
void lx_card_hide(void);
int32_t lx_card_shown(void);
int32_t lx_card_hint_shown(void);
// 0 while a hint runs; 1 while the card is shown; else starts a 7 s hint and gives 1.
int32_t lx_card_hint(void);
// Draws the card or the hint into 0xAARRGGBB pixels (pitch in pixels, the frame's size as the
// clip) over an area at (ax, ay) of aw x ah; 1 when drawn.
int32_t lx_card_draw(uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, int32_t ax, int32_t ay,
                     int32_t aw, int32_t ah);
void lx_card_stats(lx_card_stats_t *out);
// How many times the card was measured and fitted (a cached layout is not).
uint32_t lx_card_layouts(void);

#ifdef __cplusplus
}
#endif
