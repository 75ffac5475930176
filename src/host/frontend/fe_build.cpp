// The menu scene as a display list: the main menu's backdrop and footer into the background,
// the window in front with its controls, focus frames and caret, and the pad legends.
#include <cmath>
#include <cstring>

#include "dvh_bindings.h"
#include "fe_math.h"
#include "fe_painter.h"

namespace fe {

namespace {

void grey(float c[3], float v) {
  c[0] = c[1] = c[2] = v;
}

// Emptiness is tested in canvas units and again after mapping to the view. Either case queues
// nothing and gives null, as does a refused op, so a caller that wants to use the result must
// check it.
fe_op *rect_op(fe_painter *p, fe_rect canvas, const float c[3], float alpha) {
  const fe_rect r = fe_view_rect(&p->view, canvas);
  if (fe_rect_empty(canvas) || fe_rect_empty(r)) return nullptr;
  fe_op *o = op(p, FE_OP_RECT, r.x0, r.y0, r.x1, r.y1, 0);
  if (o) o->colour[0] = c[0], o->colour[1] = c[1], o->colour[2] = c[2], o->alpha = alpha;
  return o;
}

// The source borrows the widget's pixel pointer and leaves the companion fields zero. add_picture
// fills those in itself when it asks for the hover lift.
fa_picture source_of(const fe_widget *w) {
  fa_picture s{};
  s.pixels = w->picture, s.width = w->picture_w, s.height = w->picture_h, s.stride = w->picture_pitch;
  s.keyed = w->keyed, s.key = w->key_colour, s.identity = w->picture_hash;
  return s;
}

// Empty text and a failed measurement both give 0, so callers must not divide by the result
// without a test.
int32_t text_width(const char *t, int32_t len, double size, int32_t weight, int32_t spacing) {
  int32_t w = 0;
  if (len <= 0 || !fe_stb_measure(size, weight, spacing, t, len, &w, nullptr)) return 0;
  return w;
}

// The footer is drawn only when its text holds a newline: line one is what precedes the first
// newline, line two is everything after it. Each line gets half the height of the footer rectangle
// and is centred across its width.
void footer(fe_painter *p, const fe_scene *s) {
  const char *text = fe_scene_str(s, s->footer_text);
  const char *br = std::strchr(text, '\n');
  if (!*text || !br) return;
  const fe_view &v = p->view;
  const double cx0 = fe_view_x(&v, s->footer_rect.x0), cy0 = fe_view_y(&v, s->footer_rect.y0);
  const double cx1 = fe_view_x(&v, s->footer_rect.x1), cy1 = fe_view_y(&v, s->footer_rect.y1);
  const double half = (cy1 - cy0) / 2;
  static const float k_black[3] = {0, 0, 0}, k_light[3] = {0.92f, 0.92f, 0.9f};
  for (int line = 0; line < 2; ++line) {
    const char *t = line == 0 ? text : br + 1;
    const int32_t len = line == 0 ? int32_t(br - text) : int32_t(std::strlen(br + 1));
    if (len <= 0) continue;
    double size = rnd(0.82 * half);
    int32_t w = text_width(t, len, size, 600, 0);
    // A line wider than the footer is scaled down by the ratio of the widths: 400 wide in a space
    // of 300 gives 0.75 of the normal size. It is then measured again, because the centring below
    // needs the width at the new size. The w > 0 test also protects the division.
    if (w > 0 && w > cx1 - cx0) {
      size = rnd((cx1 - cx0) / w * 0.82 * half);
      w = text_width(t, len, size, 600, 0);
    }
    const double x = std::floor((cx0 + cx1 - w) / 2 + 0.5);
    int32_t lh = 0;
    // If the line height can't be measured, the font size stands in for it, so the line is still
    // placed.
    if (!fe_stb_measure(size, 600, 0, "Hg", 2, nullptr, &lh)) lh = int32_t(size);
    const double y = std::floor((half - lh) / 2 + line * half + cy0 + 0.5);
    // The dark copy is queued before the light one so that it lies underneath. Its offset follows
    // the view's scale, which keeps the shadow in proportion to the text.
    add_text_line(p, 3, 600, t, len, 8, size, 0, x + 0.6 * v.scale_y, y + 0.6 * v.scale_y, k_black, 0.8f, 0,
                  0, 0);
    add_text_line(p, 3, 600, t, len, 0, size, 0, x, y, k_light, 1, 0, 0, 0);
  }
}

// background_mode stays 1 just while the backdrop and footer are queued. Both exits put it back to
// 0, otherwise the ops of the front window would be queued in background mode too. A 0 result
// makes build fail as a whole.
int main_backdrop(fe_painter *p, const fe_scene *s) {
  p->background_mode = 1;
  const fe_rect B = fe_view_rect(&p->view, {0, 0, 640, 480});
  fa_picture src{};
  src.pixels = s->backdrop, src.width = 640, src.height = 480, src.stride = s->backdrop_pitch;
  src.identity = s->backdrop_hash;
  // The same 640x480 source is requested twice: once smoothed at the size the canvas has in the
  // view, and once at 80x60, an eighth of each side, without flags. The op is queued only if both
  // bitmaps exist. It covers the whole layer, while picture_at records where the large bitmap
  // starts.
  const fa_bitmap *large = fa_cache_get16(p->pictures, &src, nullptr, B.x1 - B.x0, B.y1 - B.y0, FA_SMOOTH);
  const fa_bitmap *small = fa_cache_get16(p->pictures, &src, nullptr, 80, 60, 0);
  fe_op *o = large && small ? op(p, FE_OP_MENU_BACKDROP, 0, 0, s->layer_w, s->layer_h, 0) : nullptr;
  if (!o) {
    p->background_mode = 0;
    return 0;
  }
  o->picture = large, o->picture2 = small, o->picture_at[0] = B.x0, o->picture_at[1] = B.y0;
  footer(p, s);
  p->background_mode = 0;
  return 1;
}

// The lettering rectangle sets the height and centre of the text, and label_box is the space it
// must stay within. The text is measured at a trial size, scaled to the lettering height, fitted
// to the box, and measured again at the final size before it is placed.
void picture_label(fe_painter *p, const fe_scene *s, const fe_widget *w) {
  const char *text = fe_scene_str(s, w->text);
  const fe_view &v = p->view;
  const double L0 = fe_view_y(&v, w->lettering_rect.y0), L1 = fe_view_y(&v, w->lettering_rect.y1);
  const double Lx0 = fe_view_x(&v, w->lettering_rect.x0), Lx1 = fe_view_x(&v, w->lettering_rect.x1);
  const double Rx0 = fe_view_x(&v, w->label_box.x0), Rx1 = fe_view_x(&v, w->label_box.x1);
  const double Ry0 = fe_view_y(&v, w->label_box.y0), Ry1 = fe_view_y(&v, w->label_box.y1);
  const double Lh = L1 - L0;
  // Empty text, or lettering less than 3 view pixels high, draws nothing.
  if (!*text || Lh < 3) return;
  const bool title = w->lettering == 2;
  fe_text_style st{};
  st.face = title ? 4 : 0, st.weight = title ? 700 : 400, st.spacing = title ? 0.14 : 0.05;
  // The seed depends only on the widget's id, so a label keeps its seed from one build to the
  // next. The multiplication is unsigned so that it wraps instead of overflowing, and as the
  // factor is odd, different ids give different seeds.
  st.seed = int32_t(uint32_t(w->id) * 0x9E3779B1u);
  double t, b;
  cap_rows(p, st.face, 100, st.weight, text, &t, &b);
  // The trial at size 100 tells how many rows the capitals cover. If they span 70 rows and the
  // lettering is 21 high, the size becomes 100 * 21 / 70 = 30.
  st.size = b - t > 1 ? 100 * Lh / (b - t) : 100 * Lh;
  const fe_label_fit fit = fit_label(p, &st, text, Rx1 - Rx0, Ry1 - Ry0, Lh);
  const double size = rnd(fit.scale * st.size);
  double t2, b2;
  cap_rows(p, st.face, size, st.weight, text, &t2, &b2);
  const double ch = b2 - t2;
  const double cx = (Lx0 + Lx1) / 2;
  double cy = (L0 + L1) / 2;
  // Two rows need one capital height plus a row step of 1.35 of it. With ch = 20, H is 47 and the
  // row centres computed below fall 13.5 above and 13.5 below cy.
  const double H = fit.rows == 2 ? 2.35 * ch : ch;
  // The block is shifted to stay inside the label box. The bottom test runs last, so a block
  // taller than the box is aligned to the bottom edge. The horizontal clamp in the row loop works
  // the same way and favours the right edge.
  if (cy - H / 2 < Ry0) cy = Ry0 + H / 2;
  if (cy + H / 2 > Ry1) cy = Ry1 - H / 2;
  float colour[3];
  // A title takes the widget's own colour. For the rest the flag bits are tested in the order 4,
  // 2, 1 and the first one set decides, so flags 6 gives the colour of bit 4.
  if (title)
    rgb_of(w->colour, colour);
  else if (w->flags & 4)
    colour[0] = 0.11f, colour[1] = 0.11f, colour[2] = 0.1f;
  else if (w->flags & 2)
    colour[0] = 1, colour[1] = 0.86f, colour[2] = 0.5f;
  else if (w->flags & 1)
    colour[0] = 0.86f, colour[1] = 0.15f, colour[2] = 0.08f;
  else
    colour[0] = 0.05f, colour[1] = 0.05f, colour[2] = 0.045f;
  const int32_t n = int32_t(std::strlen(text));
  const int32_t sp = int32_t(rnd(size * fit.spacing));
  // Shadow and glow offsets are multiples of a tenth of the capital height, so they grow with the
  // lettering.
  const double u = ch / 10;
  const uint32_t seed = uint32_t(st.seed);
  static const float k_black[3] = {0, 0, 0}, k_warm[3] = {1, 0.93f, 0.8f}, k_glow[3] = {1, 0.62f, 0.18f};
  for (int32_t r = 0; r < fit.rows; ++r) {
    const char *row = text;
    int32_t len = n;
    // The character just before the split belongs to neither row. For "NEW GAME" with split 4, row
    // 0 has length 3, "NEW", and row 1 starts at index 4, "GAME".
    if (fit.rows == 2) {
      if (r == 0)
        len = fit.split - 1;
      else
        row = text + fit.split, len = n - fit.split;
    }
    const double w_row = text_width(row, len, size, st.weight, sp);
    double mx = cx;
    if (mx - w_row / 2 < Rx0) mx = Rx0 + w_row / 2;
    if (mx + w_row / 2 > Rx1) mx = Rx1 - w_row / 2;
    const double my = fit.rows == 1 ? cy : cy - H / 2 + (1.35 * r + 0.5) * ch;
    const fe_glyph_run *run = glyphs(p, st.face, int32_t(size), st.weight, sp, row, len);
    if (!run) continue;
    const double gx = std::floor(mx - run->advance / 2.0 + 0.5);
    // The middle of the capital rows, not the middle of the glyph bitmap, is put on the row
    // centre. That is why t2 and b2 had to be measured at the final size.
    const double gy = std::floor(my - (t2 + b2) / 2 + run->pad + 0.5);
    const double spacing = fit.spacing;
    if (title) {
      add_text_line(p, st.face, st.weight, row, len, 8, size, spacing, gx + 0.4 * u, gy + 0.6 * u, k_warm,
                    0.45f, 0, seed, 0);
      add_text_line(p, st.face, st.weight, row, len, 8, size, spacing, gx - 0.3 * u, gy - 0.3 * u, k_black,
                    0.35f, 0, seed, 0);
      add_text_line(p, st.face, st.weight, row, len, 4, size, spacing, gx, gy, colour, 0.92f, 0.25, seed, ch);
    } else {
      if (w->flags & 2) {
        // The glow is eight faint copies set 45 degrees apart on a circle of radius 1.4 u, queued
        // before the lettering so that they lie behind it.
        for (int k = 0; k < 8; ++k) {
          const double a = k * M_PI / 4;
          add_text_line(p, st.face, st.weight, row, len, 8, size, spacing, gx + 1.4 * u * std::cos(a),
                        gy + 1.4 * u * std::sin(a), k_glow, 0.16f, 0, seed, 0);
        }
      } else {
        add_text_line(p, st.face, st.weight, row, len, 8, size, spacing, gx, gy + 0.35 * u, k_black, 0.25f, 0,
                      seed, 0);
      }
      add_text_line(p, st.face, st.weight, row, len, 4, size, spacing, gx, gy, colour, 0.95f, 0.22, seed, ch);
    }
  }
}

// Two nested rings, each one canvas unit thick, are dark at the top and left and light at the
// right and bottom, which makes the control look sunken. Within a ring the four strips share no
// corner: the side strips start one unit below the top strip, and the bottom strip runs between
// them.
void focus_frame(fe_painter *p, fe_rect rect) {
  static const float k_dark[2] = {128 / 255.f, 64 / 255.f}, k_light[2] = {1.f, 212 / 255.f};
  for (int k = 0; k < 2; ++k) {
    const fe_rect r = fe_rect_inflate(rect, -k, -k);
    float d[3], l[3];
    grey(d, k_dark[k]), grey(l, k_light[k]);
    rect_op(p, {r.x0, r.y0, r.x1, r.y0 + 1}, d, 1);
    rect_op(p, {r.x0, r.y0 + 1, r.x0 + 1, r.y1}, d, 1);
    rect_op(p, {r.x1 - 1, r.y0 + 1, r.x1, r.y1}, l, 1);
    rect_op(p, {r.x0 + 1, r.y1 - 1, r.x1 - 1, r.y1}, l, 1);
  }
}

void text_box(fe_painter *p, const fe_scene *s, const fe_widget *w) {
  const fe_view &v = p->view;
  fe_text_style st;
  game_text_style(p, w, &st);
  st.flags |= 4;
  const double x0 = fe_view_x(&v, w->rect.x0), y0 = fe_view_y(&v, w->rect.y0), x1 = fe_view_x(&v, w->rect.x1),
               y1 = fe_view_y(&v, w->rect.y1);
  const char *text = fe_scene_str(s, w->text);
  add_text(p, &st, text, x0, y0, x1, y1);
  // Bit 0x40 of the flags asks for the caret; without it the text alone is drawn.
  if (!(w->flags & 0x40)) return;
  const double size = rnd(st.size);
  int32_t ch = 0;
  if (!fe_stb_measure(size, st.weight, 0, "Hg", 2, nullptr, &ch)) ch = int32_t(size);
  const double tw =
      text_width(text, int32_t(std::strlen(text)), size, st.weight, int32_t(rnd(size * st.spacing)));
  // The caret stands after the measured width of the text, so with empty text it sits at the left
  // edge of the box.
  const double x = std::floor(x0 + tw + 0.5);
  // The caret is one canvas unit wide, but never less than one view pixel, so it stays visible in
  // a small view.
  const double unit = v.scale_y > 1 ? v.scale_y : 1;
  if (fe_op *o = op(p, FE_OP_RECT, x, (y0 + y1 - ch) / 2, x + unit, (y0 + y1 + ch) / 2, 0))
    rgb_of(w->colour, o->colour);
}

// Legends are laid out from the right edge of the layer towards the left, which is why the loop
// starts with the last entry. X is the right edge available to the next entry.
void legends(fe_painter *p, const fe_scene *s) {
  const double LH = s->layer_h, LW = s->layer_w;
  const double sz = rnd(0.034 * LH);
  // These are the smallest sizes used. A layer 480 high gives 0.034 * 480 = 16.32, below 18, so
  // the glyph stays 18 high and its text 10; larger layers scale both.
  double G = 18, ps = 10;
  if (sz >= 18) G = sz, ps = rnd(0.56 * sz);
  const double m = 0.9 * sz, y = LH - m - G;
  double X = LW - m;
  static const float k_black[3] = {0, 0, 0}, k_white[3] = {1, 1, 1};
  for (int32_t i = s->legend_count - 1; i >= 0; --i) {
    const fe_glyph_ref &ref = s->legend_glyphs[i];
    const char *text = fe_scene_str(s, s->legend_texts[i]);
    const int32_t len = int32_t(std::strlen(text));
    const fe_glyph_run *run = len ? glyphs(p, 3, int32_t(ps), 700, 0, text, len) : nullptr;
    pad_glyph record;
    int ok = 0;
    if (ref.source == 1) {
      ok = pad_glyph_control(ref.family, ref.control, ref.stick, ref.direction, &record);
    } else if (ref.source == 2) {
      char label[64];
      ok = pad_glyph_key(ref.key, dvh_key_label(uint32_t(ref.key), label, sizeof label), &record);
    }
    // An entry without a glyph is skipped before X moves, so it leaves no gap, and its text isn't
    // drawn either.
    if (!ok) continue;
    const double gw = glyph_text(p, &record, 0, 0, 0, G);
    double tw = 0;
    if (run) {
      tw = run->advance;
      const double tx = std::floor(X - tw + 0.5), ty = std::floor(y + G / 2 - run->height / 2.0 + 0.5);
      add_text_line(p, 3, 700, text, len, 8, ps, 0, tx + 2, ty + 2, k_black, 0.75f, 0, 0, 0);
      add_text_line(p, 3, 700, text, len, 0, ps, 0, tx, ty, k_white, 1, 0, 0, 0);
    }
    // The glyph goes left of the text with a gap of 0.3 sz; gw is a multiple of the height G. With
    // X = 1000, tw = 80, gw = 1 and G = sz = 40, gx is 1000 - 80 - 52 = 868, and the next entry
    // ends at 868 - 36 = 832.
    const double gx = X - tw - (gw * G + 0.3 * sz);
    add_glyph(p, &ref, rnd(gx), rnd(y), G);
    X = gx - m;
  }
}

}  // namespace

// The position is passed separately because a widget of kind 2 is drawn at a place worked out from
// thumb_x, not at its rectangle's corner. An inset scale of zero or less counts as 1.
void add_picture(fe_painter *p, const fe_widget *w, int32_t x, int32_t y) {
  if (!w->picture || !w->picture_w || !w->picture_h) return;
  const double k = w->inset_scale > 0 ? w->inset_scale : 1;
  const int32_t dw = int32_t(rnd(w->picture_w * k)), dh = int32_t(rnd(w->picture_h * k));
  const fe_rect P = fe_view_rect(&p->view, {x, y, x + dw, y + dh});
  if (fe_rect_empty(P)) return;
  fa_picture src = source_of(w);
  unsigned flags = FA_SMOOTH | (w->keyed ? FA_SHARP_ALPHA : 0u);
  // The hover lift needs a released picture and exactly bit 1 among the low three flags. Flags
  // 0x41 qualify, flags 3 don't.
  if (w->released_picture && (w->flags & 7) == 1) {
    src.companion = w->released_picture, src.companion_stride = w->released_pitch;
    flags |= FA_HOVER_LIFT;
  }
  const fa_bitmap *bm = fa_cache_get16(p->pictures, &src, nullptr, P.x1 - P.x0, P.y1 - P.y0, flags);
  if (!bm) return;
  if (fe_op *o = op(p, FE_OP_PICTURE, P.x0, P.y0, P.x1, P.y1, 0))
    o->picture = bm, o->picture_at[0] = P.x0, o->picture_at[1] = P.y0;
}

// The frame is queued before the picture is checked, so a framed photo without pixels still shows
// its frame. The caption comes after those checks and is left out in that case.
void add_photo(fe_painter *p, const fe_scene *s, const fe_widget *w, int framed) {
  if (framed) {
    static const float k_black[3] = {0, 0, 0}, k_frame[3] = {0.78f, 0.72f, 0.6f};
    rect_op(p, fe_rect_inflate(w->rect, 4, 4), k_black, 0.62f);
    rect_op(p, fe_rect_inflate(w->rect, 1, 1), k_frame, 0.85f);
  }
  if (!w->picture && !w->alt_picture) return;
  if (w->picture_w <= 0 || w->picture_h <= 0) return;
  double crop[4], dest[4];
  fe_photo_fit(w->picture_w, w->picture_h, crop, dest, w->rect.x1 - w->rect.x0, w->rect.y1 - w->rect.y0);
  // The fitted area is rounded outwards to whole canvas units, so no part of it is cut off: edges
  // at 12.3 and 107.6 become 12 and 108.
  const fe_rect canvas{int32_t(std::floor(w->rect.x0 + dest[0])), int32_t(std::floor(w->rect.y0 + dest[1])),
                       int32_t(std::ceil(w->rect.x0 + dest[2])), int32_t(std::ceil(w->rect.y0 + dest[3]))};
  const fe_rect D = fe_view_rect(&p->view, canvas);
  if (fe_rect_empty(D)) return;
  const fa_bitmap *bm;
  // The 32-bit picture is preferred when there is one. It shares the width, height, pitch and hash
  // fields with the 16-bit picture, so those must describe whichever is used.
  if (w->alt_picture) {
    bm = fa_cache_get32(p->pictures, w->picture_hash, w->alt_picture, w->picture_w, w->picture_h,
                        w->picture_pitch, crop, D.x1 - D.x0, D.y1 - D.y0);
  } else {
    const fa_picture src = source_of(w);
    bm = fa_cache_get16(p->pictures, &src, crop, D.x1 - D.x0, D.y1 - D.y0, FA_SMOOTH);
  }
  if (bm)
    if (fe_op *o = op(p, FE_OP_PICTURE, D.x0, D.y0, D.x1, D.y1, 0))
      o->picture = bm, o->picture_at[0] = D.x0, o->picture_at[1] = D.y0;
  if (framed && w->text > 0) {
    // This zeroed widget is never drawn. It only carries the caption's settings into
    // game_text_style, and the text then goes into a strip from 5 to 22 units below the photo.
    fe_widget caption{};
    caption.text_size = 12, caption.weight = 500, caption.colour = 0xFFFFFF, caption.text_flags = 0x81;
    fe_text_style st;
    game_text_style(p, &caption, &st);
    const fe_view &v = p->view;
    add_text(p, &st, fe_scene_str(s, w->text), fe_view_x(&v, w->rect.x0), fe_view_y(&v, w->rect.y1 + 5),
             fe_view_x(&v, w->rect.x1), fe_view_y(&v, w->rect.y1 + 22));
  }
}

void add_list(fe_painter *p, const fe_scene *s, const fe_widget *w) {
  const fe_view &v = p->view;
  // h serves twice: as the width kept free at the right of the rows and as the height left out at
  // each end of the scroll bar. Values below 1 become 16.
  const int32_t h = w->bar_width < 1 ? 16 : w->bar_width, pitch = w->row_pitch;
  const int32_t shown = fe_list_shown(w);
  for (int32_t i = 0; i < w->rows && i < shown; ++i) {
    const fe_rect row{w->rect.x0, w->rect.y0 + i * pitch, w->rect.x1 - h, w->rect.y0 + i * pitch + pitch};
    const int32_t index = w->first_item + i;
    // An index outside the scene's items gives an empty string instead of a read past the array,
    // and the row can still show its highlight.
    const char *text = index >= 0 && index < s->item_count ? fe_scene_str(s, s->items[index]) : "";
    fe_text_style st;
    game_text_style(p, w, &st);
    // Selection is compared with the position in the list, top + i, while the text is looked up
    // through first_item + i. With top = 10 and selected = 12, the third visible row is
    // highlighted.
    if (w->top + i == w->selected) {
      float c[3];
      rgb_of(w->colour, c);
      // The selected row is filled with the widget's normal text colour and its text takes the
      // highlight colour. The fill must be queued before the text or it would cover it.
      rect_op(p, row, c, 1);
      rgb_of(w->highlight_colour, st.colour);
    }
    add_text(p, &st, text, fe_view_x(&v, row.x0 + 5), fe_view_y(&v, row.y0), fe_view_x(&v, row.x1 - 5),
             fe_view_y(&v, row.y1));
  }
  const fe_rect sr = w->scroll_rect;
  // There is no scroll bar when the rows can hold the whole list.
  if (fe_rect_empty(sr) || w->rows >= w->item_total) return;
  float c[3];
  grey(c, 107 / 255.f);
  rect_op(p, {sr.x0, sr.y0 + h, sr.x1, sr.y1 - h}, c, 1);
  const fe_rect T = fe_list_thumb(sr, h, w->top, w->rows, w->item_total);
  if (fe_rect_empty(T)) return;
  grey(c, 148 / 255.f);
  rect_op(p, T, c, 1);
  float white[3], black[3];
  grey(white, 1), grey(black, 0);
  // Light top and left edges and dark right and bottom edges make the thumb look raised. The dark
  // strips come last, so they take the two corners they share with the light ones.
  rect_op(p, {T.x0, T.y0, T.x1, T.y0 + 1}, white, 1);
  rect_op(p, {T.x0, T.y0, T.x0 + 1, T.y1}, white, 1);
  rect_op(p, {T.x1 - 1, T.y0, T.x1, T.y1}, black, 1);
  rect_op(p, {T.x0, T.y1 - 1, T.x1, T.y1}, black, 1);
}

// Each call starts the display list over, then queues the backdrop, the front window and the
// legends in that order, so later parts lie over earlier ones. A 0 result means that a backdrop
// was present but couldn't be queued, and the list is then incomplete.
int build(fe_painter *p, const fe_scene *s) {
  p->op_count = 0;
  p->glyph_slot_count = 0;
  p->background_mode = 0;
  p->clip_on = 0;
  // All windows are searched for kind 1, though only the last window has its widgets drawn, so the
  // menu's backdrop still shows behind a window in front of it. A scene without backdrop pixels
  // skips this step and doesn't fail.
  for (int32_t i = 0; i < s->window_count; ++i)
    if (s->windows[i].kind == 1 && s->backdrop && !main_backdrop(p, s)) return 0;
  if (s->window_count > 0) {
    const fe_window &win = s->windows[s->window_count - 1];
    if (win.kind != 0) {
      if (win.kind == 10) {
        static const float k_black[3] = {0, 0, 0};
        rect_op(p, fe_rect_inflate(win.rect, 4, 4), k_black, 0.62f);
      }
      for (int32_t i = 0; i < win.widget_total; ++i) {
        const int32_t at = win.first_widget + i;
        // A widget range that leaves the scene's array ends the loop, so the widgets before that
        // point are still drawn.
        if (at < 0 || at >= s->widget_count) break;
        const fe_widget *w = &s->widgets[at];
        switch (w->kind) {
          case 0:
          case 1:
          case 7:
            if (w->kind == 7 && w->variant == 2)
              add_photo(p, s, w, win.kind == 10);
            else
              add_picture(p, w, w->rect.x0, w->rect.y0);
            // The label is queued after the picture so that the lettering lies on top of it.
            if (w->lettering) picture_label(p, s, w);
            break;
          case 2:
            add_picture(p, w, w->thumb_x - w->picture_w / 2, w->rect.y0);
            break;
          case 3:
            add_label(p, s, w);
            break;
          case 4:
            if (w->glyph.source) {
              const double y0 = fe_view_y(&p->view, w->rect.y0), y1 = fe_view_y(&p->view, w->rect.y1);
              // The glyph takes 86% of the row's height, and the space left above it is repeated
              // at its left plus two canvas units. A row from 100 to 150 gives h = 43 and a margin
              // of 3.5, so the glyph's top is at 103.5 before rounding.
              const double x0 = fe_view_x(&p->view, w->rect.x0), h = 0.86 * (y1 - y0);
              add_glyph(p, &w->glyph, rnd((y1 - y0 - h) / 2 + x0 + 2 * p->view.scale_y),
                        rnd((y0 + y1 - h) / 2), rnd(h));
            } else {
              add_label(p, s, w);
            }
            if (w->framed) focus_frame(p, w->rect);
            break;
          case 5:
            add_list(p, s, w);
            break;
          case 6:
            text_box(p, s, w);
            break;
          default:
            break;
        }
      }
    }
  }
  if (s->legend_count > 0) legends(p, s);
  return 1;
}

}  // namespace fe
