// Text of the painter: the embedded TrueType face measured and rendered to coverage, the cache
// of rendered lines, and the layout of texts, labels and control glyphs as ops.
#include <stb_truetype.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dvh_bindings.h"
#include "fe_math.h"
#include "fe_painter.h"
#include "fe_text_source.h"
#include "lx_text.h"

namespace {

stbtt_fontinfo s_font;
// 0 not tried yet, 1 usable, -1 failed. The failure is remembered too, so a bad face is not parsed
// again on later calls.
int s_ready = 0;
char s_name[64];

bool font_ready() {
  if (s_ready == 0) {
    const int offset = stbtt_GetFontOffsetForIndex(lx_font_data, 0);
    s_ready = offset >= 0 && stbtt_InitFont(&s_font, lx_font_data, offset) ? 1 : -1;
  }
  return s_ready == 1;
}

// Converts text in the display codepage to Unicode code points, by way of UTF-8. Returns 0 for
// null, empty, over 1024 bytes or unconvertible text, which the callers treat as nothing to draw;
// out must have room for 1024 entries.
int32_t code_points(const char *text, int32_t len, uint32_t *out) {
  if (!text || len < 1 || len > 1024) return 0;
  // Holds 1024 input bytes at three UTF-8 bytes each, 3072, with four to spare.
  char utf8[3076];
  const size_t n = fe_cp_to_utf8(fe_display_codepage(), text, size_t(len), utf8, sizeof utf8);
  if (n == SIZE_MAX || n == 0) return 0;
  int32_t count = 0;
  for (size_t i = 0; i < n && count < 1024;) {
    const uint8_t b = uint8_t(utf8[i]);
    uint32_t cp;
    size_t extra;
    // The lead byte gives the top bits and the number of continuation bytes, which add six bits
    // each. D0 96 starts as 0x10 with one byte to follow, and 0x10 << 6 | 0x16 gives 0x416.
    if (b < 0xC0)
      cp = b, extra = 0;
    else if (b < 0xE0)
      cp = b & 0x1F, extra = 1;
    else if (b < 0xF0)
      cp = b & 0x0F, extra = 2;
    else
      cp = b & 0x07, extra = 3;
    ++i;
    for (size_t k = 0; k < extra && i < n; ++k, ++i) cp = cp << 6 | (uint8_t(utf8[i]) & 0x3F);
    out[count++] = cp;
  }
  return count;
}

struct Measured {
  float scale;
  int ascent_px;
  int32_t width, height;
  int32_t count;
  uint32_t cps[1024];
};

// Shared first step of measuring and rendering: fills m with code points, scale and pixel size, or
// returns false when the font, the size or the text is unusable. Written as !(size > 0), the test
// also turns away a NaN size.
bool measure(double size, int32_t weight, int32_t spacing, const char *text, int32_t len, Measured &m) {
  if (!font_ready() || !(size > 0)) return false;
  m.count = code_points(text, len, m.cps);
  if (m.count == 0) return false;
  m.scale = stbtt_ScaleForMappingEmToPixels(&s_font, float(size));
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&s_font, &ascent, &descent, &gap);
  int64_t w = 0;
  for (int32_t i = 0; i < m.count; ++i) {
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&s_font, int(m.cps[i]), &adv, &lsb);
    // Advances are rounded one by one, exactly as the pen moves in fe_stb_render; summing first
    // and rounding once would give a width that differs from the drawn line. The spacing is also
    // added after the last character.
    w += spacing + lroundf(float(adv) * m.scale);
  }
  // Bold is drawn as a second pass one pixel to the right, which needs one more column.
  if (weight >= 600) ++w;
  m.ascent_px = int(std::ceil(ascent * m.scale));
  m.width = int32_t(w);
  // The descent from stb_truetype is negative below the baseline, hence the minus sign.
  m.height = m.ascent_px + int32_t(std::ceil(-descent * m.scale));
  return true;
}

}  // namespace

// The name is worked out once and kept in s_name, as is the fallback used when the font or its
// name cannot be read.
const char *fe_painter_font_name(void) {
  if (s_name[0]) return s_name;
  if (font_ready()) {
    int len = 0;
    const char *n = stbtt_GetFontNameString(&s_font, &len, STBTT_PLATFORM_ID_MICROSOFT,
                                            STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, 1);
    size_t at = 0;
    // Starting at 1 and stepping by 2 picks the low byte of each big-endian pair. Spaces are
    // dropped, and the bound on at keeps a byte free for the terminator.
    for (int i = 1; n && i < len && at + 1 < sizeof s_name; i += 2)  // UTF-16BE, the face names are ASCII
      if (n[i] != ' ') s_name[at++] = n[i];
    s_name[at] = 0;
  }
  if (!s_name[0]) std::strcpy(s_name, "Embedded");
  return s_name;
}

int fe_stb_measure(double size, int32_t weight, int32_t spacing, const char *text, int32_t len,
                   int32_t *width, int32_t *height) {
  // One record per thread: its array of code points takes 4 KB, which stays off the stack and is
  // not shared between threads.
  static thread_local Measured m;
  if (!measure(size, weight, spacing, text, len, m)) return 0;
  if (width) *width = m.width;
  if (height) *height = m.height;
  return 1;
}

// Renders one line into a new buffer of one coverage byte per pixel, with pad empty pixels around
// the measured box. The caller owns the result and releases it with free; width and height receive
// the padded size. Returns null, leaving them untouched, when measuring, the size limits or the
// allocation fail.
uint8_t *fe_stb_render(double size, int32_t weight, int32_t spacing, const char *text, int32_t len,
                       int32_t pad, int32_t *width, int32_t *height) {
  static thread_local Measured m;
  if (!measure(size, weight, spacing, text, len, m)) return nullptr;
  // Computed in 64 bits so that a large width or pad cannot overflow before the limits are
  // checked. These limits hold the buffer to 8192 * 2048 bytes, 16 MB.
  const int64_t W = int64_t(m.width) + 2 * int64_t(pad), H = int64_t(m.height) + 2 * int64_t(pad);
  if (W > 8192 || H > 2048 || W <= 0 || H <= 0) return nullptr;
  auto *out = static_cast<uint8_t *>(std::calloc(size_t(W) * size_t(H), 1));
  if (!out) return nullptr;
  // Glyph boxes are relative to the baseline with y growing downwards, so y0 is negative for parts
  // above it and baseline + y0 is the glyph's top row.
  const int baseline = pad + m.ascent_px;
  int64_t pen = pad;
  for (int32_t i = 0; i < m.count; ++i) {
    const int cp = int(m.cps[i]);
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&s_font, cp, &adv, &lsb);
    if (cp != 32) {
      int x0, y0, x1, y1;
      stbtt_GetCodepointBitmapBox(&s_font, cp, m.scale, m.scale, &x0, &y0, &x1, &y1);
      const int gw = x1 - x0, gh = y1 - y0;
      // An empty box has nothing to draw. A glyph skipped here, or for lack of memory below, still
      // moves the pen, so the rest of the line keeps its place.
      if (gh >= 1 && gh <= 2047 && gw >= 1 && gw <= 4095) {
        auto *g = static_cast<uint8_t *>(std::calloc(size_t(gw) * size_t(gh), 1));
        if (g) {
          stbtt_MakeCodepointBitmap(&s_font, g, gw, gh, gw, m.scale, m.scale, cp);
          for (int k = 0; k < (weight >= 600 ? 2 : 1); ++k)
            for (int r = 0; r < gh; ++r) {
              const int64_t oy = baseline + y0 + r;
              if (oy < 0 || oy >= H) continue;
              for (int c = 0; c < gw; ++c) {
                const int64_t ox = pen + x0 + k + c;
                if (ox < 0 || ox >= W) continue;
                uint8_t &d = out[size_t(oy) * size_t(W) + size_t(ox)];
                const uint8_t v = g[size_t(r) * size_t(gw) + size_t(c)];
                // Keeps the stronger coverage where neighbouring glyphs or the two bold passes
                // overlap; adding could wrap past 255, and plain writing would let a faint edge
                // erase a solid stroke.
                if (v > d) d = v;
              }
            }
          std::free(g);
        }
      }
    }
    // Must stay the same step as in measure, or the line would no longer fit the buffer sized from
    // it.
    pen += spacing + lroundf(float(adv) * m.scale);
  }
  if (width) *width = int32_t(W);
  if (height) *height = int32_t(H);
  return out;
}

namespace fe {

namespace {

// Letter spacing is given as a fraction of the text size: 0.05 at size 40 makes 2 pixels.
int32_t spacing_px(double size, double spacing) {
  return int32_t(rnd(rnd(size) * spacing));
}

// Returns 0 for text that cannot be measured as well as for empty text, so callers treat both as
// taking no room.
double width_of(const fe_text_style *s, const char *text, int32_t len) {
  if (!text || len <= 0) return 0;
  int32_t w = 0;
  if (!fe_stb_measure(rnd(s->size), s->weight, spacing_px(s->size, s->spacing), text, len, &w, nullptr))
    return 0;
  return w;
}

// The height comes from the ascent and descent of the face, not from the letters, so a fixed
// sample serves for any text; it just must not be empty. If measuring fails, the rounded size
// stands in.
double line_height(int32_t weight, double size) {
  int32_t h = 0;
  const double p = rnd(size);
  return fe_stb_measure(p, weight, 0, "Hg", 2, nullptr, &h) ? h : p;
}

}  // namespace

// Looks up a rendered line in the painter's cache and renders it on a miss, replacing the least
// recently used entry when no slot is free. The cache keeps ownership of the run and its pixels,
// and a later miss may reuse the slot, so callers must not free it.
const fe_glyph_run *glyphs(fe_painter *p, int32_t face, int32_t size, int32_t weight, int32_t spacing,
                           const char *text, int32_t length) {
  if (!p || size <= 3 || length <= 0 || !text) return nullptr;
  // The codepage belongs to the key because the same bytes stand for different letters under
  // another one.
  const int32_t record[5] = {face, size, weight, spacing, fe_display_codepage()};
  const uint32_t key = fe_hash(fe_hash(0, text, size_t(length)), record, sizeof record);
  fe_glyph_run *victim = nullptr, *empty = nullptr;
  for (auto &e : p->glyph_runs) {
    if (e.pixels && e.key == key) {
      e.used = ++p->glyph_clock;
      return &e;
    }
    if (!e.pixels)
      empty = &e;
    else if (!victim || e.used < victim->used)
      victim = &e;
  }
  if (empty) victim = empty;
  int32_t w, h, bw, bh;
  // Measuring and rendering come before the victim is touched, so a failure leaves the cached
  // lines as they were.
  if (!fe_stb_measure(size, weight, spacing, text, length, &w, &h)) return nullptr;
  // The margin grows with the size: 40 gives 10 + 2 = 12 pixels on each side.
  const int32_t pad = (size >> 2) + 2;
  uint8_t *px = fe_stb_render(size, weight, spacing, text, length, pad, &bw, &bh);
  if (!px) return nullptr;
  std::free(victim->pixels);
  *victim = fe_glyph_run{key, ++p->glyph_clock, bw, bh, pad, w, h, px};
  return victim;
}

// Adds one line as a text op, with x and y at the top left of the unpadded text. Returns null when
// the line cannot be rendered or the op cannot be added.
fe_op *add_text_line(fe_painter *p, int32_t face, int32_t weight, const char *text, int32_t length,
                     uint16_t treatment, double size, double spacing, double x, double y,
                     const float colour[3], float opacity, double wear, uint32_t seed, double wavelength) {
  const double s = rnd(size);
  // Rounds size and spacing the same way as width_of, so a line that was centred or fitted by its
  // measured width is drawn at that width.
  const fe_glyph_run *r = glyphs(p, face, int32_t(s), weight, int32_t(rnd(s * spacing)), text, length);
  if (!r) return nullptr;
  // Steps back by the margin of the bitmap, so that the letters and not the padding start at x, y.
  const double x0 = x - r->pad, y0 = y - r->pad;
  fe_op *o = op(p, FE_OP_TEXT, x0, y0, x0 + r->w, y0 + r->h, 2);
  if (!o) return nullptr;
  // The op has no fields of its own for wear here: edge carries the amount and radius the
  // wavelength.
  o->flags = treatment, o->run = r, o->alpha = opacity, o->edge = wear, o->radius = wavelength,
  o->seed = seed;
  o->colour[0] = colour[0], o->colour[1] = colour[1], o->colour[2] = colour[2];
  return o;
}

// Finds the rows a capital covers by rendering the first capital in the text, or H if there is
// none, and scanning its bitmap. The rows include the padding of the run, so the difference of
// bottom and top is the useful figure.
void cap_rows(fe_painter *p, int32_t face, double size, int32_t weight, const char *text, double *top,
              double *bottom) {
  char probe = 'H';
  // In codepage 1251 the bytes C0 to DF are Cyrillic capitals; elsewhere they are not tested.
  const bool cyr = fe_display_codepage() == 1251;
  for (const char *c = text; c && *c; ++c) {
    const uint8_t b = uint8_t(*c);
    if ((b >= 'A' && b <= 'Z') || (cyr && b >= 0xC0 && b <= 0xDF)) {
      probe = *c;
      break;
    }
  }
  const fe_glyph_run *r = glyphs(p, face, int32_t(rnd(size)), weight, 0, &probe, 1);
  int32_t first = -1, last = -1;
  for (int32_t y = 0; r && y < r->h; ++y)
    for (int32_t x = 0; x < r->w; ++x)
      if (r->pixels[size_t(y) * size_t(r->w) + size_t(x)] >= 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  if (first < 0) {
    *top = 0.25 * size, *bottom = 0.95 * size;
  } else {
    *top = first, *bottom = last + 1;
  }
}

// Setting clip selects the plain branch of add_text, which draws the text over an optional offset
// copy and skips the emboss and wear. Here outline is the offset of that copy, in pixels.
void game_text_style(fe_painter *p, const fe_widget *w, fe_text_style *s) {
  *s = fe_text_style{};
  s->face = 3;
  s->weight = w->weight >= 100 && w->weight <= 900 ? w->weight : 500;
  s->size = double(w->text_size) * p->view.scale_y;
  rgb_of(w->colour, s->colour);
  s->flags = w->text_flags;
  s->clip = 1;
  if (w->shadow_offset) {
    s->outline = w->shadow_offset * p->view.scale_y;
    rgb_of(w->shadow_colour, s->outline_colour);
  }
}

// Splits the text into at most 32 lines, shrinks a single one if asked, sets the clip, then places
// and emits the lines. Fitting changes st->size in the caller's style, so a style used again
// starts from the reduced size.
void add_text(fe_painter *p, fe_text_style *st, const char *text, double x0, double y0, double x1,
              double y1) {
  if (!p || !text || !*text) return;
  const double bw = x1 - x0;
  struct Line {
    int32_t at, len;
  } lines[32];
  int32_t n = 0;
  const int32_t total = int32_t(std::strlen(text));
  int32_t at = 0;
  while (at < total && n < 32) {
    int32_t end = at;
    while (end < total && text[end] != '\r' && text[end] != '\n') ++end;
    int32_t len = end - at, next;
    bool wrapped = false;
    // Breaks at the last space before which the text still fits. If no space qualifies, the line
    // keeps its full length and runs over the box.
    if ((st->flags & 0x10) && width_of(st, text + at, len) > bw) {
      int32_t best = -1;
      for (int32_t k = 0; k < len; ++k)
        if (text[at + k] == ' ' && (k == 0 || width_of(st, text + at, k) <= bw)) best = k;
      if (best >= 0) len = best, wrapped = true;
    }
    lines[n++] = {at, len};
    if (wrapped) {
      // Skips the space at the break, so the next line does not start with it.
      next = at + len + 1;
    } else {
      next = end;
      if (next < total) {
        // CR LF counts as one break. Two breaks in a row leave a line of length 0, which draws
        // nothing but still takes up its height.
        if (text[next] == '\r' && next + 1 < total && text[next + 1] == '\n') ++next;
        ++next;
      }
    }
    at = next;
  }
  if (st->fit && n == 1) {
    const double w = width_of(st, text + lines[0].at, lines[0].len);
    if (w > 0 && w > bw) {
      // The size drops to 0.7 of the original at most: a box of 80 scales a width of 100 by 0.8,
      // while a width of 160 would need 0.5, gets 0.7 and is left to the clip.
      st->size *= bw / w > 0.7 ? bw / w : 0.7;
      p->clip = {int32_t(std::floor(x0)), int32_t(std::floor(y0 - st->shadow)),
                 int32_t(std::ceil(x1 + st->shadow + 1)), int32_t(std::ceil(y1 + st->shadow + 1))};
      p->clip_on = 1;
    }
  }
  if (st->clip) {
    p->clip = {int32_t(std::floor(x0)), int32_t(std::floor(y0)), int32_t(std::ceil(x1 + st->outline)),
               int32_t(std::ceil(y1 + st->outline))};
    p->clip_on = 1;
  }
  // Measured after the fit, so that a shrunk line is placed by its new height.
  const double lh = line_height(st->weight, st->size);
  double y = y0;
  if (st->flags & 0x04)
    y = (y0 + y1 - n * lh) / 2;
  else if (st->flags & 0x08)
    y = y1 - n * lh;
  static const float k_black[3] = {0, 0, 0}, k_light[3] = {1, 0.96f, 0.88f};
  const uint32_t seed = uint32_t(st->seed);
  for (int32_t k = 0; k < n; ++k) {
    const char *t = text + lines[k].at;
    const int32_t len = lines[k].len;
    const double w = width_of(st, t, len);
    double x = x0;
    if (st->flags & 0x01)
      x = (x0 + x1 - w) / 2;
    else if (st->flags & 0x02)
      x = x1 - w;
    x = rnd(x);
    const double ly = rnd(y + k * lh);
    if (len <= 0) continue;
    if (st->clip) {
      // Shadow copies go in before the face, which has to come last to lie on top.
      if (st->outline > 0)
        add_text_line(p, st->face, st->weight, t, len, 0, st->size, st->spacing, x + st->outline,
                      ly + st->outline, st->outline_colour, 1, 0, seed, 0);
      add_text_line(p, st->face, st->weight, t, len, 0, st->size, st->spacing, x, ly, st->colour, 1, 0, seed,
                    0);
    } else {
      if (st->shadow > 0) {
        add_text_line(p, st->face, st->weight, t, len, 8, st->size, st->spacing, x + st->shadow,
                      ly + st->shadow, k_black, 0.85f, 0, seed, 0);
        add_text_line(p, st->face, st->weight, t, len, 0, st->size, st->spacing, x + st->shadow / 2,
                      ly + st->shadow / 2, k_black, 0.6f, 0, seed, 0);
      }
      if (st->emboss > 0)
        add_text_line(p, st->face, st->weight, t, len, 8, st->size, st->spacing, x + 0.6 * st->emboss,
                      ly + st->emboss, k_light, 0.3f, 0, seed, 0);
      if (st->wear > 0)
        add_text_line(p, st->face, st->weight, t, len, 4, st->size, st->spacing, x, ly, st->colour, 1,
                      st->wear, seed, st->wear_wavelength);
      else
        add_text_line(p, st->face, st->weight, t, len, 0, st->size, st->spacing, x, ly, st->colour, 1, 0,
                      seed, 0);
    }
  }
  // Turned off again so the clip of this text does not carry over to what is added next.
  p->clip_on = 0;
}

void add_label(fe_painter *p, const fe_scene *s, const fe_widget *w) {
  const fe_view &v = p->view;
  double x0 = fe_view_x(&v, w->rect.x0), y0 = fe_view_y(&v, w->rect.y0), x1 = fe_view_x(&v, w->rect.x1),
         y1 = fe_view_y(&v, w->rect.y1);
  if (w->filled) {
    const fe_rect r = fe_view_rect(&v, w->rect);
    if (fe_op *o = op(p, FE_OP_RECT, r.x0, r.y0, r.x1, r.y1, 0)) rgb_of(w->fill_colour, o->colour);
  }
  fe_text_style st;
  game_text_style(p, w, &st);
  if (w->text_flags & 0x100) {
    // Applied to both sides: at a scale_x of 2 with no inset_scale, the text loses 5 pixels left
    // and right.
    const double inset = (w->inset_scale > 0 ? 2.5 * w->inset_scale : 2.5) * v.scale_x;
    x0 += inset, x1 -= inset;
    st.fit = 1;
  }
  add_text(p, &st, fe_scene_str(s, w->text), x0, y0, x1, y1);
}

// Chooses between one row and two for a label at a fixed letter spacing. The result holds the
// scale, the spacing, the rows and, for two rows, the index where the second begins; split stays
// -1 for one row.
fe_label_fit fit_spaced(fe_painter *, const fe_text_style *st, const char *text, double box_w, double box_h,
                        double cap_h) {
  fe_label_fit r{1, st->spacing, 1, -1};
  const int32_t n = text ? int32_t(std::strlen(text)) : 0;
  int32_t split = -1;
  double best = 0;
  if (n >= 3)
    for (int32_t i = 1; i <= n - 2; ++i) {
      if (text[i] != ' ') continue;
      const double a = width_of(st, text, i), b = width_of(st, text + i + 1, n - i - 1);
      const double wider = a > b ? a : b;
      // Of all spaces, keeps the one whose longer half is shortest, since the wider row limits the
      // scale.
      if (split < 0 || wider < best) split = i, best = wider;
    }
  const double W1 = width_of(st, text, n);
  if (W1 <= box_w || (W1 == 0 && box_w >= 0)) return r;
  const double f = box_w / W1;
  // One row is kept as long as it needs no less than 0.68 of the size: a box of 300 for a width of
  // 400 gives 0.75 and no split is considered.
  if (f >= 0.68) {
    r.scale = f;
    return r;
  }
  if (split < 0) {
    r.scale = f > 0.55 ? f : 0.55;
    return r;
  }
  // Two rows are reckoned as 2.45 cap heights, so the scale must satisfy the height as well as the
  // width. With box 200 by 40, cap height 20 and a wider row of 220, the width allows 0.91 but the
  // height 40 / 49 = 0.82.
  const double W2 = best, H2 = 2.45 * cap_h;
  double g;
  if (W2 > box_w) {
    g = box_w / W2;
    if (box_h < g * H2) g = box_h / H2;
  } else {
    g = H2 > box_h ? box_h / H2 : 1;
  }
  // Two rows must reach 0.62 and beat one row. The split moves past the space, so the second row
  // starts at a letter.
  if (g >= 0.62 && f < g) {
    r.scale = g, r.rows = 2, r.split = split + 1;
    return r;
  }
  // Falls back to one row at f, but no smaller than 0.55; text may then be wider than the box.
  r.scale = g < 0.62 && f < 0.55 ? 0.55 : f;
  return r;
}

fe_label_fit fit_label(fe_painter *p, const fe_text_style *st, const char *text, double box_w, double box_h,
                       double cap_h) {
  fe_label_fit a = fit_spaced(p, st, text, box_w, box_h, cap_h);
  // When the label would shrink below the one-row limit, tries again with tighter letters and
  // keeps that only if it allows a larger scale. The spacing in the result tells the caller which
  // attempt won.
  if (a.scale < 0.68 && st->spacing > 0.03) {
    fe_text_style s2 = *st;
    s2.spacing = 0.03;
    const fe_label_fit b = fit_spaced(p, &s2, text, box_w, box_h, cap_h);
    if (b.scale > a.scale) return b;
  }
  return a;
}

// Called twice per glyph: phase 0 settles the width before the op is sized, the other phase draws
// the caption. Width and centre are in units of the glyph height h, and the width is returned
// unchanged when there is no caption to render.
double glyph_text(fe_painter *p, pad_glyph *g, int32_t phase, double x, double y, double h) {
  const int32_t cs = int32_t(rnd(g->caption_size * h));
  const int32_t len = int32_t(std::strlen(g->caption));
  if (len == 0 || cs <= 3) return g->width;
  const fe_glyph_run *r = glyphs(p, 3, cs, 700, 0, g->caption, len);
  if (!r) return g->width;
  if (phase == 0) {
    if (g->shape == 4 || g->shape == 8) {
      // Shapes 4 and 8 stretch with their caption down to a minimum width. For shape 4, an advance
      // of 40 at h 50 gives 0.8 + 0.6 = 1.4, above the minimum of 1.2.
      const double m = r->advance / h + (g->shape == 4 ? 0.6 : 0.5), lo = g->shape == 4 ? 1.2 : 1.0;
      g->width = float(m > lo ? m : lo);
      g->centre_x = g->width / 2;
    }
  } else {
    float c[3];
    rgb_of(g->caption_colour, c);
    add_text_line(p, 3, 700, g->caption, len, 0, cs, 0,
                  std::floor(g->centre_x * h + x - r->advance / 2.0 + 0.5),
                  std::floor(g->centre_y * h + y - r->height / 2.0 + 0.5), c, 1, 0, 0, 0);
  }
  return g->width;
}

// Fills the next free slot and counts it only once its op exists, so a failed glyph leaves the
// slot for the next call. The caption is added after the op to lie over the shape, and the op
// points into the slot, which must stay unchanged until painting.
void add_glyph(fe_painter *p, const fe_glyph_ref *ref, double x, double y, double h) {
  if (!p || !ref || p->glyph_slot_count >= FE_GLYPH_SLOTS || h < 6) return;
  pad_glyph *g = &p->glyph_slots[p->glyph_slot_count];
  int ok = 0;
  if (ref->source == 1) {
    ok = pad_glyph_control(ref->family, ref->control, ref->stick, ref->direction, g);
  } else if (ref->source == 2) {
    char label[64];
    ok = pad_glyph_key(ref->key, dvh_key_label(uint32_t(ref->key), label, sizeof label), g);
  }
  if (!ok) return;
  const double w = glyph_text(p, g, 0, x, y, h);
  fe_op *o = op(p, FE_OP_GLYPH, x, y, x + w * h, y + h, 1);
  if (!o) return;
  o->slot = g;
  ++p->glyph_slot_count;
  glyph_text(p, g, 1, x, y, h);
}

}  // namespace fe

// Width in pixels without letter spacing, or 0 for empty or unmeasurable text. The face is ignored
// because there is a single embedded one.
double fe_painter_text_width(fe_painter *p, int32_t face, int32_t weight, const char *text, double size) {
  (void)face;
  if (!p || !text || !*text) return 0;
  int32_t w = 0;
  return fe_stb_measure(std::floor(size + 0.5), weight, 0, text, int32_t(std::strlen(text)), &w, nullptr) ? w
                                                                                                          : 0;
}

// Returns the scale at which a label fits its box, and the rows it then takes. A return of 0 means
// unusable input, and rows is not written in that case.
double fe_painter_label_fit(fe_painter *p, int32_t kind, const char *text, int32_t *rows, double cap_h,
                            double box_w, double box_h) {
  if (!p || !text || !*text || cap_h < 3) return 0;
  fe_text_style st{};
  const bool title = kind == 2;
  st.face = title ? 4 : 0, st.weight = title ? 700 : 400, st.spacing = title ? 0.14 : 0.05;
  double t, b;
  fe::cap_rows(p, st.face, 100, st.weight, text, &t, &b);
  // Turns the wanted cap height into a text size by measuring capitals at size 100: if they cover
  // 72 rows, a cap height of 36 needs size 50.
  st.size = b - t > 1 ? 100 * cap_h / (b - t) : 100 * cap_h;
  const fe_label_fit f = fe::fit_label(p, &st, text, box_w, box_h, cap_h);
  if (rows) *rows = f.rows;
  return f.scale;
}
