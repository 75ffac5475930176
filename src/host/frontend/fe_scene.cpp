// The scene record, the view, the scene comparison and the layout rules.
#include "fe_scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_present.h"
#include "fe_text_source.h"

// Holds the menu as flat records, maps its 640 by 480 canvas onto the output layer and works out
// positions for the menu's parts. A scene is filled in order: reset it, open a window, add its
// widgets and list items, then finish the window, since new widgets go to the window opened last.
// Texts live in one shared pool and are referred to by offset. fe_scene_diff compares two filled
// scenes to tell how much must be repainted. The layout functions further down mostly compute from
// their arguments alone, in canvas units.
fe_rect fe_rect_make(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return fe_rect{x0, y0, x1, y1};
}
int fe_rect_empty(fe_rect r) {
  return r.x1 <= r.x0 || r.y1 <= r.y0;
}
// An empty side is ignored, otherwise a rectangle of zeros would stretch the result to the origin.
fe_rect fe_rect_union(fe_rect a, fe_rect b) {
  if (fe_rect_empty(a)) return b;
  if (fe_rect_empty(b)) return a;
  return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
          a.y1 > b.y1 ? a.y1 : b.y1};
}
fe_rect fe_rect_intersect(fe_rect a, fe_rect b) {
  fe_rect r{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
  // Rectangles that do not overlap give plain zeros rather than inverted edges.
  return fe_rect_empty(r) ? fe_rect{0, 0, 0, 0} : r;
}
fe_rect fe_rect_inflate(fe_rect r, int32_t dx, int32_t dy) {
  return {r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy};
}
fe_rect fe_rect_offset(fe_rect r, int32_t dx, int32_t dy) {
  return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}
// The right and bottom edges lie outside, so two touching rectangles never both contain a point.
int fe_rect_contains(fe_rect r, int32_t x, int32_t y) {
  return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
}
int fe_rect_equal(fe_rect a, fe_rect b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

fe_view *fe_view_make_for(fe_view *view, int32_t frame_w, int32_t frame_h, int32_t layer_w, int32_t layer_h) {
  if (!view) return view;
  *view = fe_view{};
  view->layer_w = layer_w, view->layer_h = layer_h, view->frame_w = frame_w, view->frame_h = frame_h;
  dvh_ui_canvas_t c;
  dvh_ui_canvas(&c, frame_w, frame_h);
  // dvh_ui_canvas answers in frame pixels, and these ratios carry the result to the layer. A frame
  // without size gives 0 instead of a division by zero.
  const double rx = frame_w > 0 ? double(layer_w) / frame_w : 0.0,
               ry = frame_h > 0 ? double(layer_h) / frame_h : 0.0;
  view->origin_x = c.left * rx;
  view->origin_y = c.top * ry;
  // If the canvas fills a 1280 by 960 frame and the layer is 2560 by 1920, the ratio is 2 and the
  // scale is 1280 * 2 / 640 = 4.
  view->scale_x = (c.right - c.left) * rx / 640.0;
  view->scale_y = (c.bottom - c.top) * ry / 480.0;
  return view;
}
fe_view *fe_view_make(fe_view *view, int32_t w, int32_t h) {
  return fe_view_make_for(view, w, h, w, h);
}
double fe_view_x(const fe_view *view, double x) {
  return x * view->scale_x + view->origin_x;
}
double fe_view_y(const fe_view *view, double y) {
  return y * view->scale_y + view->origin_y;
}

namespace {
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division in C++ cuts towards zero, so a negative quotient with a remainder goes one lower: -7
  // / 2 gives -3 and becomes -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t ceil_div(int64_t a, int64_t b) {
  return -floor_div(-a, b);
}
}  // namespace

fe_rect fe_view_rect(const fe_view *view, fe_rect r) {
  // Works from a whole-pixel canvas size so that the edges come from integer division and equal
  // inputs land on equal pixels.
  const int64_t W = int64_t(640.0 * view->scale_x + 0.5), H = int64_t(480.0 * view->scale_y + 0.5);
  const int64_t ox = int64_t(std::floor(view->origin_x + 0.5)),
                oy = int64_t(std::floor(view->origin_y + 0.5));
  // Left and top round down, right and bottom round up, so the result covers each pixel the
  // rectangle touches. At scale 1.5, edges 1 and 3 lie at 1.5 and 4.5 and become 1 and 5.
  return {int32_t(ox + floor_div(int64_t(r.x0) * W, 640)), int32_t(oy + floor_div(int64_t(r.y0) * H, 480)),
          int32_t(ox + ceil_div(int64_t(r.x1) * W, 640)), int32_t(oy + ceil_div(int64_t(r.y1) * H, 480))};
}

// Goes from layer pixels to frame pixels and then to the canvas. A result of 0 means there is no
// layer or canvas to map to, and the outputs are left unwritten.
int fe_view_to_canvas(const fe_view *view, int32_t x, int32_t y, int32_t *out_x, int32_t *out_y) {
  if (!view || view->layer_w <= 0 || view->layer_h <= 0) return 0;
  dvh_ui_canvas_t c;
  dvh_ui_canvas(&c, view->frame_w, view->frame_h);
  const int64_t fx = int64_t(x) * view->frame_w / view->layer_w,
                fy = int64_t(y) * view->frame_h / view->layer_h;
  if (c.right <= c.left || c.bottom <= c.top) return 0;
  dvh_ui_to_canvas(&c, int32_t(fx), int32_t(fy), out_x, out_y);
  return 1;
}

void fe_scene_reset(fe_scene *scene, int32_t w, int32_t h) {
  fe_scene_reset_for(scene, w, h, w, h);
}
void fe_scene_reset_for(fe_scene *s, int32_t frame_w, int32_t frame_h, int32_t layer_w, int32_t layer_h) {
  s->frame_w = frame_w, s->frame_h = frame_h, s->layer_w = layer_w, s->layer_h = layer_h;
  // Only the counts are cleared; fe_scene_window and fe_scene_widget wipe each record when they
  // hand it out.
  s->window_count = s->widget_count = s->item_count = s->legend_count = 0;
  // Offset 0 is kept for an empty string, so stored texts start at 1.
  s->text_used = 1;
  s->text[0] = 0;
  s->backdrop = nullptr;
  s->footer_text = -1;
  s->footer_rect = {0, 0, 0, 0};
  s->backdrop_pitch = 0;
  s->backdrop_hash = 0;
}

int32_t fe_scene_text(fe_scene *s, const char *text) {
  if (!text) return -1;
  const size_t n = std::strlen(text);
  // The extra 1 is the terminator. In a fresh scene "OK" goes to offset 1 and the next text to
  // offset 4; a text that does not fit is not stored at all.
  if (n + size_t(s->text_used) + 1 > FE_TEXT_POOL) return -1;
  const int32_t at = s->text_used;
  std::memcpy(s->text + at, text, n + 1);
  s->text_used += int32_t(n + 1);
  return at;
}

// Offsets such as -1, meaning no text, read as an empty string, so callers need no check of their
// own.
const char *fe_scene_str(const fe_scene *s, int32_t offset) {
  if (offset < 1 || offset >= s->text_used) return "";
  return s->text + offset;
}

fe_window *fe_scene_window(fe_scene *s, uint8_t kind, fe_rect rect) {
  if (s->window_count >= FE_MAX_WINDOWS) return nullptr;
  fe_window *w = &s->windows[s->window_count++];
  *w = fe_window{};
  // The window's widgets are a run starting at the current widget count, which holds because later
  // widgets join the newest window.
  w->kind = kind, w->rect = rect, w->plate = rect, w->first_widget = s->widget_count;
  return w;
}

fe_widget *fe_scene_widget(fe_scene *s, uint8_t kind, int32_t id, fe_rect rect) {
  // A widget needs an open window to belong to, so this also refuses when none has been added
  // since the reset.
  if (s->widget_count >= FE_MAX_WIDGETS || s->window_count == 0) return nullptr;
  fe_widget *w = &s->widgets[s->widget_count++];
  *w = fe_widget{};
  // Text and selection start at -1 for none, because 0 would be a valid row.
  w->kind = kind, w->id = id, w->rect = rect, w->text = -1, w->colour = 0xFFFFFF, w->selected = -1;
  s->windows[s->window_count - 1].widget_total++;
  return w;
}

// A list finds its rows at first_item + k, so its items must be added one after another with no
// other list's between them.
int fe_scene_item(fe_scene *s, const char *text) {
  if (s->item_count >= FE_MAX_ITEMS || !text) return 0;
  const int32_t at = fe_scene_text(s, text);
  if (at < 0) return 0;
  s->items[s->item_count++] = at;
  return 1;
}

int fe_scene_legend(fe_scene *s, fe_glyph_ref glyph, const char *text) {
  if (s->legend_count >= FE_MAX_LEGENDS || !text) return 0;
  const int32_t at = fe_scene_text(s, text);
  if (at < 0) return 0;
  // Glyph and text share an index, and the count rises only after the text was stored, so a
  // failure leaves no half-added legend.
  s->legend_glyphs[s->legend_count] = glyph;
  s->legend_texts[s->legend_count++] = at;
  return 1;
}

void fe_scene_finish_window(fe_scene *s, fe_window *w) {
  if (!w || w->kind == 0 || w->kind == 1) {
    if (w) w->plate = w->rect;
    return;
  }
  fe_rect plate = w->rect;
  for (int32_t i = 0; i < w->widget_total; ++i) {
    const fe_widget &g = s->widgets[w->first_widget + i];
    // This picture has a place of its own and must not stretch the window's plate.
    if (g.kind == 7 && g.variant == 2) continue;
    if (fe_rect_empty(plate))
      plate = g.rect;
    else if (!fe_rect_empty(g.rect))
      plate = fe_rect_union(plate, g.rect);
  }
  // A margin of 6 units on each side, added after the union so that it surrounds the widgets too.
  w->plate = fe_rect_inflate(plate, 6, 6);
}

int32_t fe_list_shown(const fe_widget *w) {
  const int32_t top = w->top > 0 ? w->top : 0;
  // With 20 items, top 15 and 8 rows, 5 are left to show. A top past the end makes this negative,
  // and the result is 0.
  int32_t n = w->item_total - top;
  if (w->rows < n) n = w->rows;
  return n > 0 ? n : 0;
}

uint32_t fe_hash(uint32_t seed, const void *bytes, size_t n) {
  // This is FNV-1a with its usual start value for seed 0. Passing an earlier result as the seed
  // continues that hash over more bytes.
  uint32_t h = seed ? seed : 0x811C9DC5u;
  const auto *p = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

uint32_t fe_hash_pixels(const uint16_t *pixels, int32_t w, int32_t h, int32_t pitch, int32_t step) {
  if (!pixels || w <= 0 || h <= 0) return 0;
  const int32_t s = step > 0 ? step : 1;
  uint32_t v = 0x811C9DC5u;
  for (int32_t y = 0; y < h; y += s) {
    // The pitch counts pixels, as the pointer is to 16-bit values.
    const uint16_t *row = pixels + size_t(y) * size_t(pitch);
    // The first column shifts with each sampled row, so a step of 5 starts rows 0, 5 and 10 at
    // columns 0, 1 and 2. A thin vertical line is then harder to miss than with fixed columns.
    for (int32_t x = (y / s) % s; x < w; x += s) v = (v ^ row[x]) * 0x01000193u;
  }
  return v;
}

namespace {

bool same_glyph(const fe_glyph_ref &a, const fe_glyph_ref &b) {
  return a.source == b.source && a.family == b.family && a.control == b.control && a.stick == b.stick &&
         a.direction == b.direction && a.key == b.key;
}

// Compares the characters, since equal texts may lie at different offsets in the two scenes.
bool same_str(const fe_scene *a, int32_t oa, const fe_scene *b, int32_t ob) {
  return std::strcmp(fe_scene_str(a, oa), fe_scene_str(b, ob)) == 0;
}

bool same_content(const fe_scene *pa, const fe_widget &a, const fe_scene *pb, const fe_widget &b) {
  if (a.flags != b.flags || !(a.text_size == b.text_size) || a.text_flags != b.text_flags ||
      a.weight != b.weight || a.colour != b.colour || a.thumb_x != b.thumb_x || a.positions != b.positions ||
      a.top != b.top || a.selected != b.selected || a.row_pitch != b.row_pitch || a.rows != b.rows ||
      a.chars_shown != b.chars_shown || !fe_rect_equal(a.scroll_rect, b.scroll_rect) ||
      a.picture != b.picture || a.alt_picture != b.alt_picture || a.picture_w != b.picture_w ||
      a.picture_h != b.picture_h || a.picture_hash != b.picture_hash || a.lettering != b.lettering ||
      !fe_rect_equal(a.lettering_rect, b.lettering_rect) || !fe_rect_equal(a.label_box, b.label_box) ||
      !same_str(pa, a.text, pb, b.text) || a.item_total != b.item_total)
    return false;
  // Only the rows in view are compared, as only those have texts in the scene.
  const int32_t shown = fe_list_shown(&a);
  if (shown != fe_list_shown(&b)) return false;
  for (int32_t k = 0; k < shown; ++k) {
    const int32_t ia = a.first_item + k, ib = b.first_item + k;
    // A row index outside either scene counts as a change rather than being read.
    if (ia < 0 || ia >= pa->item_count || ib < 0 || ib >= pb->item_count) return false;
    if (!same_str(pa, pa->items[ia], pb, pb->items[ib])) return false;
  }
  return same_glyph(a.glyph, b.glyph);
}

}  // namespace

// Returns 2 when everything must be repainted, 1 when the dirty rectangle is enough and 0 when no
// difference was found. The rectangle is not written when the result is 2.
int fe_scene_diff(const fe_scene *p, const fe_scene *s, fe_rect *dirty) {
  if (!p) return 2;
  // Equal counts are settled first, because the loops below use one index for both scenes.
  if (p->layer_w != s->layer_w || p->layer_h != s->layer_h || p->window_count != s->window_count ||
      p->widget_count != s->widget_count || p->backdrop != s->backdrop ||
      p->backdrop_hash != s->backdrop_hash || p->legend_count != s->legend_count ||
      !same_str(p, p->footer_text, s, s->footer_text))
    return 2;
  for (int32_t i = 0; i < s->legend_count; ++i)
    if (!same_glyph(p->legend_glyphs[i], s->legend_glyphs[i]) ||
        !same_str(p, p->legend_texts[i], s, s->legend_texts[i]))
      return 2;
  for (int32_t i = 0; i < s->window_count; ++i) {
    const fe_window &a = p->windows[i], &b = s->windows[i];
    if (a.kind != b.kind || !fe_rect_equal(a.rect, b.rect) || !fe_rect_equal(a.plate, b.plate) ||
        a.first_widget != b.first_widget || a.widget_total != b.widget_total)
      return 2;
  }
  for (int32_t i = 0; i < s->widget_count; ++i) {
    const fe_widget &a = p->widgets[i], &b = s->widgets[i];
    // A widget that moved or changed its kind forces a full repaint, so the dirty area below need
    // only consider the current rectangle.
    if (a.kind != b.kind || a.variant != b.variant || a.id != b.id || !fe_rect_equal(a.rect, b.rect))
      return 2;
  }
  fe_rect d{0, 0, 0, 0};
  for (int32_t i = 0; i < s->widget_count; ++i) {
    if (same_content(p, p->widgets[i], s, s->widgets[i])) continue;
    // Ten extra units take in what is drawn just outside the widget's own rectangle.
    const fe_rect g = fe_rect_inflate(s->widgets[i].rect, 10, 10);
    d = fe_rect_empty(d) ? g : fe_rect_union(d, g);
  }
  if (dirty) *dirty = d;
  return fe_rect_empty(d) ? 0 : 1;
}

void fe_layout_options(const int32_t *ids, const int32_t *widths, const int32_t *heights, int32_t count,
                       int32_t W, int32_t H, fe_rect *out) {
  // Control 1003 shifts the places of the others, so its presence must be known before the first
  // is placed.
  bool has_1003 = false;
  for (int32_t i = 0; i < count; ++i) has_1003 |= ids[i] == 1003;
  const int32_t half = W / 2;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = widths[i], h = heights[i];
    // Ids without a place of their own are centred and stacked 44 units apart by their index.
    int32_t x0 = (W - w) / 2, y0 = 30 + 44 * i;
    switch (ids[i]) {
      case 1002:
        x0 = has_1003 ? half + 8 - w / 2 : 40, y0 = has_1003 ? 22 : 34;
        break;
      case 1000:
        x0 = has_1003 ? 26 : W - 34 - w, y0 = has_1003 ? 70 : 62;
        break;
      case 1003:
        x0 = W - 24 - w, y0 = 76;
        break;
      case 1004:
        x0 = has_1003 ? half - 6 - w / 2 : half + 4 - w / 2, y0 = H - 12 - h;
        break;
      default:
        break;
    }
    // Keeps 10 units free on the right and then on the left, and the left margin wins when both
    // cannot hold: a width of 295 in a window of 300 gives -5, then 10.
    if (x0 + w >= W - 9) {
      x0 = W - 10 - w;
      if (x0 < 10) x0 = 10;
    } else if (x0 < 10) {
      x0 = 10;
    }
    out[i] = {x0, y0, x0 + w, y0 + h};
  }
}

void fe_layout_rows(int32_t n, int32_t top, int32_t bottom, int32_t row_h, int32_t *out) {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = top;
    return;
  }
  // Rows spread evenly, with the last one ending at bottom: three rows of 20 between 10 and 110
  // have a span of 80 and start at 10, 50 and 90. Without enough room they would all start at top.
  int32_t span = bottom - top - row_h;
  if (span < 0) span = 0;
  for (int32_t i = 0; i < n; ++i) out[i] = top + int32_t(std::floor(double(i) * span / (n - 1) + 0.5));
}

// Returns the thumb's centre, not its left edge. For a slider from 100 to 210 with a 10 wide
// thumb, value 2 of 5 positions gives 105 + 2 / 4 * 100 = 155.
int32_t fe_slider_thumb_x(int32_t x0, int32_t x1, int32_t thumb_w, int32_t value, int32_t count) {
  const int32_t base = x0 + thumb_w / 2, track = x1 - x0 - thumb_w;
  // Fewer than two positions would divide by zero below, so the thumb rests at the start.
  if (count < 2 || track <= 0) return base;
  const int32_t v = value < 0 ? 0 : value > count - 1 ? count - 1 : value;
  return base + int32_t(double(v) / (count - 1) * track);
}

int32_t fe_slider_drag_x(int32_t x0, int32_t x1, int32_t thumb_w, int32_t px) {
  int32_t d = px - thumb_w / 2 - x0;
  const int32_t hi = x1 - x0 - thumb_w;
  // The upper limit may be negative for a slider narrower than its thumb; testing for 0 last then
  // puts the thumb at the start.
  if (d > hi) d = hi;
  if (d < 0) d = 0;
  return x0 + thumb_w / 2 + d;
}

fe_rect fe_list_thumb(fe_rect r, int32_t arrow_h, int32_t top, int32_t shown, int32_t total) {
  const int32_t t = r.y0 + arrow_h, len = r.y1 - arrow_h - t;
  // A list that fits entirely gets an empty thumb. With 200 units between the arrows starting at
  // 10, and rows 10 to 19 of 40 shown, the thumb runs from 60 to 110.
  if (total > (shown > 0 ? shown : 0) && len > 0)
    return {r.x0, t + int32_t(double(top) / total * len), r.x1,
            t + int32_t(double(top + shown) / total * len)};
  return {0, 0, 0, 0};
}

// Fits a picture into a box by cropping it, changing its shape by at most a factor of 1.34 and
// centring what is left. A 640 by 480 source in a 200 by 100 box wants a ratio of 2 but gets
// 1.787: about 61 rows go from top and bottom, and the result is about 179 wide and 100 high. The
// sizes must be above zero, as they are divisors.
void fe_photo_fit(double src_w, double src_h, double crop[4], double dest[4], double box_w, double box_h) {
  const double a = src_w / src_h, t = box_w / box_h;
  double k = t;
  if (k > a * 1.34) k = a * 1.34;
  if (k < a / 1.34) k = a / 1.34;
  if (a == t) k = a;
  if (a > k) {
    const double c = (src_w - src_h * k) / 2;
    crop[0] = c, crop[1] = 0, crop[2] = src_w - c, crop[3] = src_h;
  } else {
    const double c = (src_h - src_w / k) / 2;
    crop[0] = 0, crop[1] = c, crop[2] = src_w, crop[3] = src_h - c;
  }
  double w, h;
  if (box_w / k > box_h)
    w = box_h * k, h = box_h;
  else
    w = box_w, h = box_w / k;
  dest[0] = (box_w - w) / 2, dest[1] = (box_h - h) / 2, dest[2] = dest[0] + w, dest[3] = dest[1] + h;
}

const char *fe_level_picture(const char *level) {
  static const struct {
    const char *name, *picture;
  } k_pictures[] = {{"as", "li_a1_0.tga"},   {"as2", "li_a2_0.tga"}, {"be", "li_be_0.tga"},
                    {"ij", "li_ij_0.tga"},   {"it", "li_it_0.tga"},  {"jr", "li_jr_0.tga"},
                    {"lab", "li_lab_0.tga"}, {"pv", "li_pv_0.tga"},  {"sum", "li_sum_0.tga"}};
  if (!level) return "li_other_0.tga";
  char name[32];
  size_t n = 0;
  // Takes the name up to the first dot, at most 31 characters, in lower case. The whole name must
  // match, so "AS2.x" finds as2 and not as.
  for (; level[n] && level[n] != '.' && n < 31; ++n) {
    const char c = level[n];
    name[n] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  name[n] = 0;
  for (const auto &e : k_pictures)
    if (std::strcmp(e.name, name) == 0) return e.picture;
  return "li_other_0.tga";
}

int32_t fe_layout_direct_dx(int32_t x0, int32_t x1) {
  const int32_t d = x0 - x1 + 420;
  // Moves the left edge to half of 420 minus the width: a window from 160 to 480 has d = 100 and
  // goes to 50, a shift of -110. Windows wider than 421 units stay where they are.
  return d < -1 ? 0 : d / 2 - x0;
}

// The result is 212 by 159 units, a 4:3 shape. Its left edge follows x, while its top follows the
// window.
fe_rect fe_layout_direct_photo(fe_rect window_rect, int32_t x) {
  return {x + 8, window_rect.y0 + 10, x + 220, window_rect.y0 + 169};
}

fe_rect fe_controls_window(fe_rect r, int32_t limit_w, int32_t limit_h) {
  // Keeps the old centre: 160,140 to 480,340 becomes 40,65 to 600,415. The limits are applied next
  // and 0 last, so a limit that is too small still leaves the top left corner visible.
  int32_t x = (r.x0 + r.x1 - 560) / 2, y = (r.y0 + r.y1 - 350) / 2;
  if (x + 560 > limit_w) x = limit_w - 560;
  if (y + 350 > limit_h) y = limit_h - 350;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  return {x, y, x + 560, y + 350};
}

namespace {
// Needs at least two points with rising x. Values beyond either end continue along the nearest
// segment instead of being clamped.
double piecewise(const double (*pts)[2], int n, double x) {
  int i = 0;
  while (i < n - 2 && x > pts[i + 1][0]) ++i;
  const double t = (x - pts[i][0]) / (pts[i + 1][0] - pts[i][0]);
  return pts[i][1] + t * (pts[i + 1][1] - pts[i][1]);
}
int32_t round_i(double v) {
  // Halves round up for negative values too: -2.5 becomes -2.
  return int32_t(std::floor(v + 0.5));
}
}  // namespace

fe_rect fe_controls_rect(fe_rect r, int direct) {
  // Left and right edges have separate tables, so a control can change its width as well as its
  // place. A left edge of 50 lies between 10 and 94, maps to about 46.86 and scales to 82.
  static const double k_left[][2] = {{0, 0}, {10, 4}, {94, 94}, {164, 162}, {248, 230}, {320, 318}};
  static const double k_right[][2] = {{0, 0}, {90, 90}, {164, 158}, {246, 226}, {320, 318}};
  double x0 = r.x0, x1 = r.x1;
  if (!direct) x0 = piecewise(k_left, 6, x0), x1 = piecewise(k_right, 5, x1);
  return {round_i(x0 * 1.75), round_i(r.y0 * 1.75), round_i(x1 * 1.75), round_i(r.y1 * 1.75)};
}

// The point cx, cy stays in place and the rest moves away from it by the factor k.
fe_rect zoom_about(fe_rect r, double cx, double cy, double k) {
  return {round_i((r.x0 - cx) * k + cx), round_i((r.y0 - cy) * k + cy), round_i((r.x1 - cx) * k + cx),
          round_i((r.y1 - cy) * k + cy)};
}

void fe_controls_polish(fe_scene *s, fe_window *win, float k) {
  if (!s || !win) return;
  fe_widget *replay = nullptr, *voice = nullptr;
  const char *replay_text = fe_game_text_or(10033, "Replay");
  const char *voice_text = fe_game_text_or(10034, "voice over");
  for (int32_t i = 0; i < win->widget_total; ++i) {
    fe_widget &w = s->widgets[win->first_widget + i];
    w.text_size *= k;
    w.inset_scale = k;
    if (w.lettering) {
      // Lettering and label box are first enlarged about their own top left corners, which leaves
      // the lettering off the centre of the enlarged picture.
      w.lettering_rect = zoom_about(w.lettering_rect, w.lettering_rect.x0, w.lettering_rect.y0, k);
      w.label_box = zoom_about(w.label_box, w.label_box.x0, w.label_box.y0, k);
      const fe_rect &l = w.lettering_rect;
      // The distance from the lettering's centre to that of the enlarged picture; the label box
      // takes the same shift so that it follows the lettering.
      const int32_t dx = round_i(w.picture_w * k / 2.0 + w.rect.x0 - (l.x0 + l.x1) / 2.0);
      const int32_t dy = round_i(w.picture_h * k / 2.0 + w.rect.y0 - (l.y0 + l.y1) / 2.0);
      w.lettering_rect = fe_rect_offset(w.lettering_rect, dx, dy);
      w.label_box = fe_rect_offset(w.label_box, dx, dy);
    }
    if (w.kind == 3 || w.kind == 4) {
      w.text_flags = uint16_t((w.text_flags & ~0x10u) | 0x4u | 0x100u);
      const char *t = fe_scene_str(s, w.text);
      // Only the first widget with each text is taken, and both must be found before anything is
      // joined.
      if (!replay && replay_text && std::strcmp(t, replay_text) == 0)
        replay = &w;
      else if (!voice && voice_text && std::strcmp(t, voice_text) == 0)
        voice = &w;
    }
  }
  if (replay && voice) {
    char joined[128];
    std::snprintf(joined, sizeof joined, "%s %s", fe_scene_str(s, replay->text),
                  fe_scene_str(s, voice->text));
    // The joined text is a new pool entry, because the old one has no room to grow in place. The
    // second widget then gets -1, so it draws no words.
    const int32_t at = fe_scene_text(s, joined);
    if (at >= 0) replay->text = at;
    voice->text = -1;
  }
}

// Null means the release's label needs no correction. The literal is split because the D after the
// escape is a hexadecimal digit and would be read as part of it.
const char *fe_release_label_fix(const char *edition, int32_t window_kind, int32_t id) {
  if (edition && std::strcmp(edition, "ptbr-117") == 0 && window_kind == 2 && id == 1003)
    return "CR\xC9"
           "DITOS";
  return nullptr;
}

const char *fe_button_text(int release_first, const char *translated, const char *release) {
  // The release's text also stands in when there is no translation, whatever release_first says.
  return release_first || !translated ? release : translated;
}
