/*
 * Shows a controls card or a shorter hint over a frame for a span of game time. lx_card_draw
 * compares the clock with two deadlines, gathers what the layout depends on into a Key, and lays
 * out again when that Key differs from the cached one. lay_out hands measure_pass to dvh_card_fit;
 * each pass refills the runs, glyphs and text pool in the shared g_card, and draw_line later
 * paints from them. Text, glyphs, style and translation go through replaceable tables, and
 * replacing any of them except the style drops the cached layout.
 */
#include "lx_card.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dvh_edition.h"
#include "dvh_time.h"
#include "gm_memory.h"
#include "lx_text.h"

namespace {

// ---- Stand-ins until the real pieces are set ---------------------------------------------

// The host text with the embedded font.
void host_metrics(lx_card_metrics_t *out, float scale) {
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  *out = {m.height, m.ascent, m.descent, m.average_width, m.max_width};
}
const lx_card_text_t k_host_text = {lx_text_scale, host_metrics,  lx_text_advance,
                                    lx_text_width, lx_text_glyph, lx_text_codepage};

// Key caps: a dark rounded box with a light rim and the label inside.
int32_t cap_key(int32_t, const char *text, lx_card_glyph_t *out) {
  if (!text || !*text) return 0;
  memset(out, 0, sizeof *out);
  snprintf(out->text, sizeof out->text, "%s", text);
  // The cap widens with the label and is held between 1.0 and 4.2 glyph heights: one character
  // gives 0.95, raised to 1.0, three give 1.75, and fifteen, the most the buffer holds, give 6.55,
  // cut to 4.2.
  float aspect = 0.4f * (float)strlen(out->text) + 0.55f;
  out->aspect = aspect < 1.0f ? 1.0f : (aspect > 4.2f ? 4.2f : aspect);
  out->text_cx = out->aspect / 2;
  out->text_cy = 0.5f;
  // Long labels get smaller text so they stay inside the cap.
  const float fit = 0.85f * out->aspect / (0.55f * (float)strlen(out->text));
  // Three characters would allow 0.90 and get the 0.62 ceiling; fifteen on a 4.2 cap get about
  // 0.43.
  out->text_size = fit < 0.62f ? fit : 0.62f;
  out->layers[0] = 0xD8D8D8;
  out->layers[1] = 0x303030;
  out->text_colour = 0xFFFFFF;
  return 1;
}
int32_t cap_token(const dvh_prompt_token_t *token, int32_t family, lx_card_glyph_t *out) {
  if (token->pad && token->control <= 18) {
    const char *text = dvh_pad_glyph_text(family, (int32_t)token->control);
    // An empty pad text falls back to the token's own label; if that is empty too, cap_key returns
    // 0 and the caller sees no glyph.
    return cap_key(0, *text ? text : token->label, out);
  }
  return cap_key(0, token->label, out);
}
// Coverage of a rounded box inset by `inset` (glyph heights), anti-aliased over one pixel.
float box_coverage(float aspect, float inset, float x, float y, float pixel) {
  const float r = 0.22f - inset * 0.5f;
  const float hx = aspect / 2 - inset, hy = 0.5f - inset;
  const float dx = fabsf(x - aspect / 2) - (hx - r), dy = fabsf(y - 0.5f) - (hy - r);
  const float ox = dx > 0 ? dx : 0, oy = dy > 0 ? dy : 0;
  // Signed distance to the rounded edge: negative inside, zero on the edge, positive outside. The
  // first term handles the corners and the outside, the second the interior.
  const float outside = sqrtf(ox * ox + oy * oy) + (dx > dy ? (dx < 0 ? dx : 0) : (dy < 0 ? dy : 0)) - r;
  // A point on the edge gets 0.5, and half a pixel to either side reaches 1 or 0.
  const float c = 0.5f - outside / (pixel > 0 ? pixel : 1);
  return c < 0 ? 0 : (c > 1 ? 1 : c);
}
// Layer 1 is painted over layer 0 and is inset 0.07 further, so a rim of that width stays visible,
// about 2 pixels at a glyph height of 29. The other layers stay empty.
float cap_coverage(const lx_card_glyph_t *g, int32_t layer, float x, float y, float pixel) {
  if (layer == 0) return box_coverage(g->aspect, 0.02f, x, y, pixel);
  if (layer == 1) return box_coverage(g->aspect, 0.09f, x, y, pixel);
  return 0.0f;
}
const lx_card_glyphs_t k_caps = {cap_token, cap_key, cap_coverage};

void keyboard_style(int32_t *pad, int32_t *family, const dvh_gamepad_settings_t **settings) {
  *pad = 0;
  *family = 0;
  *settings = nullptr;
}
const char *english(const char *text) {
  return text;
}

// The tables in use, held by value, so a caller's table need not outlive the setter call.
lx_card_text_t g_text = k_host_text;
lx_card_glyphs_t g_glyphs = k_caps;
lx_card_style_fn g_style = keyboard_style;
lx_card_translate_fn g_translate = english;

// ---- Card state -------------------------------------------------------------------------

struct Key {
  // The cached layout is checked against these fields with memcmp, so an input that changes the
  // measured text or the area must be part of them. Width and height are those of the area, not of
  // the whole frame.
  int32_t width, height, pad, family, kind, codepage;
  int32_t bindings[DVH_PAD_ACTION_COUNT];
  uint32_t keys[2 * DVH_KEYMAP_PAIRS];
};

struct Run {
  // The line is a row index, or the row count for the title. x counts from the start of the line.
  // A glyph of -1 marks text, found in the pool by start and length; otherwise it indexes the
  // card's glyphs.
  int32_t line, x, width, glyph, start, length;
};

struct Part {
  // A consecutive slice of Card::runs, which holds because template_step appends the runs of one
  // text without a gap.
  int32_t first, count;
};

struct Card {
  // Deadlines in game seconds; each is over once the clock reaches it.
  float card_until, hint_until;
  Key key;
  // Set while the runs, widths and layout below belong to the key above.
  int32_t valid;
  Run runs[LX_CARD_RUNS_MAX];
  int32_t run_count;
  lx_card_glyph_t glyphs[LX_CARD_GLYPHS_MAX];
  int32_t glyph_count;
  char pool[LX_CARD_POOL];
  int32_t pool_used;
  Part title;
  Part keys[DVH_CARD_ROWS_MAX], labels[DVH_CARD_ROWS_MAX];
  // One entry for each row, plus the title's at index row_count.
  int32_t line_width[DVH_CARD_ROWS_MAX + 1];
  dvh_card_widths_t widths;
  dvh_card_layout_t layout;
  lx_card_stats_t stats;
  // Metrics at the em last measured.
  int32_t em, gh, glyph_pad, shadow;
  float scale;
};

Card g_card;
// Kept outside Card so that lx_card_reset does not clear the count.
uint32_t g_layouts;

struct Measuring {
  const dvh_card_t *card;
  dvh_prompt_style_t style;
};

float game_time() {
  const uint32_t address = dvh_gva_or_canonical(LX_GVA_GAME_TIME);
  const void *p = address ? gm_ptr_checked(address, 4, 0) : nullptr;
  if (p) {
    float t;
    memcpy(&t, p, 4);
    // A NaN is not equal to itself, so it fails this test and the host clock is used, as it is
    // when the game's clock cannot be read.
    if (t == t) return t;
  }
  return (float)dvh_time_ms() / 1000.0f;
}

uint32_t guest_u32(uint32_t address) {
  const void *p = address ? gm_ptr_checked(address, 4, 0) : nullptr;
  uint32_t v = 0;
  // An address of 0 or one without readable memory gives 0. The copy makes no demand on alignment.
  if (p) memcpy(&v, p, 4);
  return v;
}

void set_font(Card &c, int32_t em) {
  c.em = em;
  c.scale = g_text.scale(em);
  // Glyphs are 92% of the em, rounded: em 32 gives 2994 / 100 = 29.
  c.gh = (92 * em + 50) / 100;
  // True up to em 16 (1472); em 17 gives 1564. Above it the padding grows with the em: em 32 gives
  // 2994 / 800 = 3, with a shadow of 1 that becomes 2 at em 36.
  if (92 * em <= 1549) {
    c.glyph_pad = 1;
    c.shadow = 1;
  } else {
    c.glyph_pad = (92 * em + 50) / 800;
    c.shadow = em <= 35 ? 1 : em / 18;
  }
}

// Turns one text into runs; its width, or -1.
int32_t template_step(Card &c, const char *text, const dvh_prompt_style_t &style, Part &part) {
  part.first = c.run_count;
  part.count = 0;
  char rendered[256];
  dvh_prompt_token_t tokens[32];
  int32_t count = dvh_prompt_text_render(text, &style, rendered, sizeof rendered, tokens, 32);
  if (count < 0) {
    // A text the renderer rejects is still taken literally if it fits the buffer whole and has no
    // '<', so raw markup never reaches the card.
    if (strlen(text) > 255 || strchr(text, '<')) return -1;
    snprintf(rendered, sizeof rendered, "%s", text);
    count = 0;
  }
  if (!rendered[0]) return 0;
  int32_t x = 0, next_token = 0;
  for (const char *p = rendered; *p;) {
    if (c.run_count >= LX_CARD_RUNS_MAX) return -1;
    Run &r = c.runs[c.run_count];
    r.line = 0;
    r.x = x;
    // Each marker byte in the rendered text stands for the next entry of tokens, so the two must
    // be walked in step.
    if ((uint8_t)*p == DVH_PROMPT_TOKEN_BYTE) {
      if (next_token >= count || c.glyph_count >= LX_CARD_GLYPHS_MAX) return -1;
      const dvh_prompt_token_t &t = tokens[next_token++];
      lx_card_glyph_t &g = c.glyphs[c.glyph_count];
      // A token without a glyph of its own gets a key cap with its label; if that fails too, the
      // whole measurement fails.
      if (!g_glyphs.token(&t, style.glyph_family, &g) && !g_glyphs.key(0, t.label, &g)) return -1;
      r.glyph = c.glyph_count++;
      r.start = r.length = 0;
      // Padding goes on both sides: at em 32 an aspect of 1.75 gives 51 + 2 * 3 = 57 pixels.
      r.width = (int32_t)ceilf((float)c.gh * g.aspect) + 2 * c.glyph_pad;
      ++p;
    } else {
      const char *end = p;
      while (*end && (uint8_t)*end != DVH_PROMPT_TOKEN_BYTE) ++end;
      const int32_t n = (int32_t)(end - p);
      // Room is needed for the bytes and their terminator, so the check comes before the copy.
      if (c.pool_used + n + 1 > LX_CARD_POOL - 1) return -1;
      memcpy(c.pool + c.pool_used, p, (size_t)n);
      c.pool[c.pool_used + n] = '\0';
      r.glyph = -1;
      r.start = c.pool_used;
      r.length = n;
      c.pool_used += n + 1;
      r.width = g_text.width(p, n, 0, c.scale);
      p = end;
    }
    x += r.width;
    ++c.run_count;
    ++part.count;
  }
  return x;
}

int32_t measure_pass(void *user, int32_t em, dvh_card_widths_t *w) {
  const Measuring &m = *static_cast<const Measuring *>(user);
  Card &c = g_card;
  set_font(c, em);
  // Each pass starts from empty, so the runs left behind are those of the last em measured, not a
  // sum over the passes.
  c.run_count = c.glyph_count = c.pool_used = 0;
  memset(w, 0, sizeof *w);
  w->rows = m.card->row_count;
  w->split = m.card->split;
  const char *title = m.card->title ? g_translate(m.card->title) : "";
  w->title = template_step(c, title ? title : "", m.style, c.title);
  // Any text that cannot be turned into runs ends the pass with 0.
  if (w->title < 0) return 0;
  for (int32_t i = 0; i < m.card->row_count; ++i) {
    w->keys[i] = template_step(c, m.card->rows[i].keys, m.style, c.keys[i]);
    if (w->keys[i] < 0) return 0;
    const char *label = g_translate(m.card->rows[i].label);
    w->labels[i] = template_step(c, label ? label : "", m.style, c.labels[i]);
    if (w->labels[i] < 0) return 0;
  }
  return 1;
}

// The right end of the widest-reaching run, counted from the start of the line; 0 for an empty
// part.
int32_t part_width(const Card &c, const Part &p) {
  int32_t w = 0;
  for (int32_t i = p.first; i < p.first + p.count; ++i)
    if (c.runs[i].x + c.runs[i].width > w) w = c.runs[i].x + c.runs[i].width;
  return w;
}

bool lay_out(Card &c, const Key &key, const dvh_keymap_pair_t *pairs) {
  const dvh_card_t *card = key.kind == 1 ? dvh_prompt_card(key.pad) : dvh_prompt_hint_card(key.pad);
  // The arrays in Card hold this many rows, so a longer card must stop here, before measuring
  // writes to them.
  if (card->row_count > DVH_CARD_ROWS_MAX) return false;
  const dvh_gamepad_settings_t *settings = nullptr;
  int32_t pad = 0, family = 0;
  // Called for the settings pointer alone; pad and family come from the key, so that the layout
  // matches what was compared.
  g_style(&pad, &family, &settings);
  Measuring m{card, {key.pad, key.family, settings, pairs, DVH_KEYMAP_PAIRS}};
  // The starting em is 3.75% of the area's height, at least 16: height 453 gives 8154 and stays at
  // 16, 454 gives 17, and 1080 gives 40.
  const int32_t base = 18 * key.height <= 8159 ? 16 : 18 * key.height / 480;
  dvh_card_area_t area;
  int32_t wanted = 0;
  dvh_card_area(0, 0, key.width, key.height, base, dvh_card_band_floor(base), &area, &wanted);
  memset(&c.layout, 0, sizeof c.layout);
  // Counted before the fit, so an attempt that fails counts too.
  ++g_layouts;
  const int32_t fit = dvh_card_fit(measure_pass, &m, wanted, 9, &area, &c.widths, &c.layout);
  if (fit < 0) return false;
  // One line per row and one for the title; labels move into the label column.
  const int32_t rows = card->row_count;
  for (int32_t i = c.title.first; i < c.title.first + c.title.count; ++i) c.runs[i].line = rows;
  c.line_width[rows] = part_width(c, c.title);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t i = c.keys[r].first; i < c.keys[r].first + c.keys[r].count; ++i) c.runs[i].line = r;
    // A whole row is drawn from key_x, so label runs carry the distance to their column: with keys
    // at 40 and labels at 160, a label run at 0 moves to 120.
    const int32_t shift = c.layout.label_x[r] - c.layout.key_x[r];
    for (int32_t i = c.labels[r].first; i < c.labels[r].first + c.labels[r].count; ++i) {
      c.runs[i].line = r;
      c.runs[i].x += shift;
    }
    // Taken after the shift, so the label's width already includes the key column. The keys win
    // when the label is empty.
    const int32_t kw = part_width(c, c.keys[r]), lw = part_width(c, c.labels[r]);
    c.line_width[r] = kw > lw ? kw : lw;
  }
  int32_t glyph_runs = 0;
  for (int32_t i = 0; i < c.run_count; ++i) glyph_runs += c.runs[i].glyph >= 0 ? 1 : 0;
  c.stats = {c.layout.em, c.layout.columns, rows,        fit,       c.layout.x0,
             c.layout.y0, c.layout.x1,      c.layout.y1, glyph_runs};
  return true;
}

struct Target {
  // Pitch counts pixels, not bytes. ox and oy move card coordinates into the frame, and width and
  // height clip there.
  uint32_t *pixels;
  int32_t pitch, width, height, ox, oy;
  uint32_t colour;
};

void blend(Target &t, int32_t x, int32_t y, int32_t coverage, uint32_t colour) {
  x += t.ox;
  y += t.oy;
  if (x < 0 || y < 0 || x >= t.width || y >= t.height || coverage <= 0) return;
  if (coverage > 255) coverage = 255;
  // The row offset is computed in 64 bits, so a large frame does not overflow it.
  uint32_t &p = t.pixels[(int64_t)y * t.pitch + x];
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF, old = (p >> shift) & 0xFF;
    // A linear mix per channel: coverage 128 of white over 115 gives (32640 + 14605) / 255 = 185.
    // Alpha always ends up as 0xFF.
    out |= (((uint32_t)coverage * c + (255u - (uint32_t)coverage) * old) / 255u) << shift;
  }
  p = out;
}

void text_pixel(void *user, int32_t x, int32_t y, int32_t coverage) {
  Target &t = *static_cast<Target *>(user);
  blend(t, x, y, coverage, t.colour);
}

void draw_text(Target &t, const char *text, int32_t length, int32_t x, int32_t baseline, float scale) {
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t byte = (uint8_t)text[i];
    g_text.glyph(byte, 0, x, baseline, text_pixel, &t, scale);
    // The pen moves by each byte's advance, so one byte is one character here.
    x += g_text.advance(byte, 0, scale);
  }
}

void draw_line(const Card &c, Target &t, int32_t line, int32_t x, int32_t y) {
  const int32_t width = c.line_width[line];
  if (width < 1) return;
  const int32_t em = c.layout.em;
  // Darkens the line's background to 115/255 of its brightness (200 becomes 90), with a margin
  // that also covers the shadow. It works in place, so it has to come before the line's own text
  // and glyphs.
  for (int32_t py = y - 2; py < y + em + c.shadow + 1; ++py) {
    for (int32_t px = x - 2; px < x + width + c.shadow + 1; ++px) {
      const int32_t fx = px + t.ox, fy = py + t.oy;
      if (fx < 0 || fy < 0 || fx >= t.width || fy >= t.height) continue;
      uint32_t &p = t.pixels[(int64_t)fy * t.pitch + fx];
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) out |= ((((p >> shift) & 0xFF) * 115u) / 255u) << shift;
      p = out;
    }
  }
  lx_card_metrics_t m;
  g_text.metrics(&m, c.scale);
  for (int32_t i = 0; i < c.run_count; ++i) {
    const Run &r = c.runs[i];
    if (r.line != line) continue;
    const int32_t rx = x + r.x;
    if (r.glyph < 0) {
      // Centres the font's height in the em: em 32, height 30 and ascent 24 put the baseline at y
      // + 25.
      const int32_t baseline = y + (em - m.height) / 2 + m.ascent;
      const int32_t s = c.shadow;
      const int32_t offsets[4][2] = {{s, s}, {s, 0}, {0, s}, {0, 0}};
      for (int k = 0; k < 4; ++k) {
        // Three black copies form the shadow; the white one comes last so that it lies on top.
        t.colour = k < 3 ? 0x000000 : 0xFFFFFF;
        draw_text(t, c.pool + r.start, r.length, rx + offsets[k][0], baseline + offsets[k][1], c.scale);
      }
      continue;
    }
    const lx_card_glyph_t &g = c.glyphs[r.glyph];
    const int32_t gh = c.gh;
    const int32_t top = y + (em - gh) / 2, left = rx + c.glyph_pad;
    const int32_t gw = (int32_t)ceilf((float)gh * g.aspect);
    if (gh <= 0) continue;
    const float pixel = 1.0f / (float)gh;
    for (int32_t row = 0; row < gh; ++row)
      for (int32_t col = 0; col < gw; ++col)
        for (int32_t layer = 0; layer < 4; ++layer) {
          // Samples at the pixel's centre, in units of glyph heights. Layers run in ascending
          // order, so a later one covers an earlier one.
          const float cov =
              g_glyphs.coverage(&g, layer, ((float)col + 0.5f) * pixel, ((float)row + 0.5f) * pixel, pixel);
          if (cov > 0) blend(t, left + col, top + row, (int32_t)(cov * 255.0f + 0.5f), g.layers[layer]);
        }
    if (g.text[0] && g.text_size > 0) {
      const float scale = g_text.scale((int32_t)(g.text_size * (float)gh + 0.5f));
      lx_card_metrics_t gm;
      g_text.metrics(&gm, scale);
      const int32_t n = (int32_t)strlen(g.text);
      const int32_t tw = g_text.width(g.text, n, 0, scale) + 1;  // the one-pixel extra width of the measure
      t.colour = g.text_colour;
      // The glyph's text centre becomes a left edge and a baseline: glyph height 29, text_cx 0.875
      // and a width of 21 start the text at left + 25 - 10.
      draw_text(t, g.text, n, left + (int32_t)(g.text_cx * (float)gh) - tw / 2,
                top + (int32_t)(g.text_cy * (float)gh) - gm.height / 2 + gm.ascent, scale);
    }
  }
}

}  // namespace

extern "C" {

void lx_card_set_text(const lx_card_text_t *text) {
  g_text = text ? *text : k_host_text;
  g_card.valid = 0;
}
void lx_card_set_glyphs(const lx_card_glyphs_t *glyphs) {
  g_glyphs = glyphs ? *glyphs : k_caps;
  // A table may leave members null; each then gets the card's own version, so drawing can call all
  // three unchecked.
  if (!g_glyphs.token) g_glyphs.token = cap_token;
  if (!g_glyphs.key) g_glyphs.key = cap_key;
  if (!g_glyphs.coverage) g_glyphs.coverage = cap_coverage;
  g_card.valid = 0;
}
// No need to drop the layout here: lx_card_draw asks the style on each draw and compares its pad,
// family and bindings through the key.
void lx_card_set_style(lx_card_style_fn fn) {
  g_style = fn ? fn : keyboard_style;
}
void lx_card_set_translate(lx_card_translate_fn fn) {
  g_translate = fn ? fn : english;
  g_card.valid = 0;
}

// Clears the deadlines, the cached layout and the stats; the tables set by the setters stay.
void lx_card_reset(void) {
  memset(&g_card, 0, sizeof g_card);
}

void lx_card_show(void) {
  const float now = game_time();
  g_card.card_until = now + (float)LX_CARD_SECONDS;
  g_card.hint_until = now;
}

void lx_card_hide(void) {
  // The hint's deadline is left alone.
  g_card.card_until = game_time();
}

int32_t lx_card_shown(void) {
  return game_time() < g_card.card_until ? 1 : 0;
}

int32_t lx_card_hint_shown(void) {
  return game_time() < g_card.hint_until ? 1 : 0;
}

int32_t lx_card_hint(void) {
  const float now = game_time();
  if (now < g_card.hint_until) return 0;
  if (now < g_card.card_until) return 1;
  // Started at 100, the hint runs until 107, and further calls return 0 until then.
  g_card.hint_until = now + (float)LX_CARD_HINT_SECONDS;
  return 1;
}

int32_t lx_card_draw(uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, int32_t ax, int32_t ay,
                     int32_t aw, int32_t ah) {
  Card &c = g_card;
  const float now = game_time();
  // The card takes precedence over the hint.
  const int32_t kind = now < c.card_until ? 1 : (now < c.hint_until ? 2 : 0);
  if (!kind || !pixels || aw <= 0 || ah <= 0) return 0;

  Key key;
  // Without settings the bindings stay zero, so two such keys compare equal instead of differing
  // by leftover stack bytes.
  memset(&key, 0, sizeof key);
  key.width = aw;
  key.height = ah;
  const dvh_gamepad_settings_t *settings = nullptr;
  g_style(&key.pad, &key.family, &settings);
  key.kind = kind;
  key.codepage = g_text.codepage();
  if (settings) memcpy(key.bindings, settings->bindings, sizeof key.bindings);
  // The keyboard card shows the keys the running game uses.
  dvh_keymap_pair_t pairs[DVH_KEYMAP_PAIRS];
  const uint32_t map = dvh_gva_or_canonical(LX_GVA_KEYMAP);
  for (int32_t i = 0; i < DVH_KEYMAP_PAIRS; ++i) {
    // Each pair takes 8 bytes, the key first and the command 4 bytes on: pair 3 is read at map +
    // 24 and map + 28. An unreadable map gives zeros.
    pairs[i].key = key.keys[2 * i] = guest_u32(map ? map + 8 * i : 0);
    pairs[i].command = key.keys[2 * i + 1] = guest_u32(map ? map + 8 * i + 4 : 0);
  }
  if (!c.valid || memcmp(&c.key, &key, sizeof key) != 0) {
    c.key = key;
    // Cleared before the attempt, so a failed layout draws nothing and is tried again on the next
    // draw.
    c.valid = 0;
    if (!lay_out(c, key, pairs)) return 0;
    c.valid = 1;
  }

  Target t{pixels, pitch, width, height, ax, ay, 0xFFFFFF};
  // Scale, glyph height, padding and shadow all follow from the em, so they are set for the one
  // the layout chose.
  set_font(c, c.layout.em);
  const int32_t rows = c.widths.rows;
  // The title's runs carry the row count as their line number.
  if (c.title.count) draw_line(c, t, rows, c.layout.title_x, c.layout.title_y);
  for (int32_t r = 0; r < rows; ++r) draw_line(c, t, r, c.layout.key_x[r], c.layout.y[r]);
  return 1;
}

void lx_card_stats(lx_card_stats_t *out) {
  // Describes the last layout that succeeded; a failed one leaves it unchanged.
  if (out) *out = g_card.stats;
}

uint32_t lx_card_layouts(void) {
  return g_layouts;
}

}  // extern "C"
