// gdi32: objects, device contexts, DIB sections and software drawing.
#include "gdi32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dvh_rgb565.h"
#include "gdi32_rows.h"
#include "gm_memory.h"
#include "lx_log.h"
#include "lx_text.h"
#include "lx_window.h"
#include "user32.h"

namespace {

// 512 slots fit the 12 bits that handle_of gives the slot number. At most eight windows can hold a
// store at one time.
enum { MAX_OBJECTS = 512, MAX_FB = 8 };
enum Kind { K_DC = 1, K_BITMAP = 2, K_BRUSH = 3, K_PEN = 4, K_FONT = 5, K_REGION = 6, K_PALETTE = 7 };
enum Format { F_565 = 0, F_555 = 1, F_8888 = 2, F_888 = 3, F_8 = 4 };

// One record serves every kind, and only the group of fields for its kind means anything.
// new_object and free_object clear it with memset, so it must stay free of members with
// constructors or destructors. Pixels of a window live in Framebuffer for that reason.
struct Object {
  int32_t in_use, kind, stock;
  // Matched against the upper 20 bits of a handle, so a handle kept after its object was freed no
  // longer resolves, even when the slot is in use again.
  uint32_t generation;
  // device context
  int32_t memory;
  uint32_t window;
  // Index into s_fb for a window context, -1 for none. It is an index and not a pointer, so a
  // context follows its window's store when that is replaced after a resize.
  int32_t fb;
  // Handles, not pointers: the game may delete an object that is still selected. Each use looks
  // the handle up again with obj_kind and falls back when it is gone.
  uint32_t bitmap, brush, pen, font, region;
  // The clip rectangle of the selected region, in store pixels, copied at selection (the game
  // may delete the region while it stays selected).
  int32_t clipped, clip[4];
  // Kept in the caller's COLORREF order, red in the low byte, so the setters can return the old
  // value unchanged. colorref_xrgb turns them round at drawing time.
  uint32_t text_colour, bk_colour;
  // The origin is subtracted from logical coordinates to reach store pixels. The current position
  // is kept in logical coordinates, so moving the origin does not change it.
  int32_t bk_mode, map_mode, stretch_mode, align, org_x, org_y, cur_x, cur_y;
  // bitmap
  uint32_t pixels;
  // stride is the positive byte distance between rows in memory; view_of negates it for a
  // bottom-up bitmap. foreign marks pixels that belong to somebody else, which free_object leaves
  // alone.
  int32_t width, height, bits, format, bottom_up, stride, foreign;
  uint32_t palette[256];
  // brush, pen
  uint32_t colour;
  int32_t null_brush, style;
  // font
  float scale;
  int32_t bold;
  // region
  int32_t rgn[4];
};

// A window's RGB565 store, rows packed without padding (width * 2 bytes). It outlives the contexts
// drawn through it, so a window keeps its picture between two device contexts.
struct Framebuffer {
  int32_t in_use;
  uint32_t window;
  int32_t width, height;
  std::vector<uint16_t> pixels;
};

Object s_obj[MAX_OBJECTS];
Framebuffer s_fb[MAX_FB];
// Source of the generations, shared by all slots. It counts up on each new object and starts again
// at 1 in hle_gdi32_init.
uint32_t s_counter = 1;
// Handles of the stock objects, indexed by the number the game passes to GetStockObject, 0 to 20.
uint32_t s_stock[21];
uint32_t s_draws = 0;
int s_rop_logged = 0;

// Splits a handle: 0x3005 is slot 4 with generation 3. Handle 0 makes slot wrap to 0xFFFFFFFF,
// which the range test rejects, so callers may pass 0 or garbage and get null.
Object *obj(uint32_t h) {
  const uint32_t slot = (h & 0xFFF) - 1;
  if (slot >= MAX_OBJECTS) return nullptr;
  Object &o = s_obj[slot];
  return o.in_use && o.generation == (h >> 12) ? &o : nullptr;
}

Object *obj_kind(uint32_t h, int kind) {
  Object *o = obj(h);
  return o && o->kind == kind ? o : nullptr;
}

uint32_t handle_of(const Object *o) {
  return (uint32_t(o - s_obj) + 1) | o->generation << 12;
}

// Takes the first free slot, or gives null when all 512 are in use. The record comes back zeroed
// apart from its kind, generation and fb, so callers set only what differs from zero.
Object *new_object(int kind) {
  for (Object &o : s_obj) {
    if (o.in_use) continue;
    std::memset(&o, 0, sizeof o);
    // The modulo keeps the generation in the 20 bits above the slot. 0 is skipped, so the smallest
    // possible handle is 0x1001 and no object handle can equal a small system brush number.
    uint32_t gen = s_counter++ % (1u << 20);
    if (gen == 0) gen = s_counter++ % (1u << 20);
    o.in_use = 1;
    o.kind = kind;
    o.generation = gen;
    // 0 would name the first framebuffer.
    o.fb = -1;
    return &o;
  }
  return nullptr;
}

// Clearing the record is what invalidates the handle. Contexts that still have the object selected
// are not searched; their lookups simply fail from now on. The pointer must not be used as an
// object afterwards.
void free_object(Object *o) {
  if (o->kind == K_BITMAP && o->pixels && !o->foreign) gm_heap_free(o->pixels);
  std::memset(o, 0, sizeof *o);
}

// Starts a context with the white brush, the black pen and stock font 13, so make_stock must have
// run first. Background mode 2 is opaque: text paints its background until the game changes that.
Object *new_dc(int memory) {
  Object *o = new_object(K_DC);
  if (!o) return nullptr;
  o->memory = memory;
  o->brush = s_stock[0];
  o->pen = s_stock[7];
  o->font = s_stock[13];
  o->text_colour = 0x000000;
  o->bk_colour = 0xFFFFFF;
  o->bk_mode = 2;
  o->map_mode = 1;
  o->stretch_mode = 1;
  return o;
}

// Swaps red and blue: COLORREF 0x0000FF (red) becomes 0xFF0000. All pixel helpers below take and
// return this second order.
uint32_t colorref_xrgb(uint32_t c) {
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The colour a brush handle paints, system colour brushes included.
uint32_t brush_xrgb(uint32_t brush) {
  // A real brush is tried first; 6 and 16 cannot be handles, which start at 0x1001. A deleted or
  // unknown brush paints black.
  if (const Object *b = obj_kind(brush, K_BRUSH)) return colorref_xrgb(b->colour);
  if (brush == 6) return 0xFFFFFF;
  if (brush == 16) return 0xC0C0C0;
  return 0;
}

// A short-lived description of where a context draws. Row y starts at top + y * stride, and stride
// may be negative. It points into the store and the bitmap's palette, so take a new one per
// operation and do not keep it across a free or a resize.
struct View {
  int format = 0;
  int32_t width = 0, height = 0;
  uint8_t *top = nullptr;
  ptrdiff_t stride = 0;
  const uint32_t *palette = nullptr;
  // What drawing may touch: the store, cut to the context's clip region.
  int32_t clip[4] = {0, 0, 0, 0};
  bool ok() const { return top != nullptr; }
  bool inside(int32_t x, int32_t y) const {
    return x >= clip[0] && y >= clip[1] && x < clip[2] && y < clip[3];
  }
};

// Cuts the view's clip to the context's clip region.
void clip_view(View &v, const Object *dc) {
  // The result never reaches outside the store, which is what lets get_px and put_px go without
  // bounds tests. A region that misses the store leaves left >= right or top >= bottom; inside()
  // is then false everywhere and the fill loops do not run.
  v.clip[0] = 0, v.clip[1] = 0, v.clip[2] = v.width, v.clip[3] = v.height;
  if (!dc->clipped) return;
  v.clip[0] = std::max(v.clip[0], dc->clip[0]);
  v.clip[1] = std::max(v.clip[1], dc->clip[1]);
  v.clip[2] = std::min(v.clip[2], dc->clip[2]);
  v.clip[3] = std::min(v.clip[3], dc->clip[3]);
}

// Bytes per pixel, not bits.
int bpp_of(int format) {
  return format == F_8888 ? 4 : format == F_888 ? 3 : format == F_8 ? 1 : 2;
}

View view_of(Object *dc) {
  View v;
  // A null context gives a view that is not ok(), so callers can hand over the result of obj_kind
  // and test once.
  if (!dc) return v;
  if (!dc->memory) {
    // The window is compared as well, because a framebuffer slot can be given to another window.
    if (dc->fb < 0 || !s_fb[dc->fb].in_use || s_fb[dc->fb].window != dc->window) return v;
    Framebuffer &f = s_fb[dc->fb];
    v.format = F_565, v.width = f.width, v.height = f.height;
    v.top = reinterpret_cast<uint8_t *>(f.pixels.data());
    v.stride = f.width * 2;
    clip_view(v, dc);
    return v;
  }
  // A fresh memory context has no bitmap, and a selected one may have been deleted; both end here
  // as a view that cannot be drawn to.
  Object *bm = obj_kind(dc->bitmap, K_BITMAP);
  if (!bm || bm->width <= 0 || bm->height <= 0) return v;
  // Checks the whole pixel block as writable in one go, so the per-pixel code needs no guest
  // memory tests.
  uint8_t *base =
      static_cast<uint8_t *>(gm_ptr_checked(bm->pixels, uint32_t(bm->stride) * uint32_t(bm->height), 1));
  if (!base) return v;
  v.format = bm->format, v.width = bm->width, v.height = bm->height;
  v.palette = bm->palette;
  if (bm->bottom_up) {
    // A bottom-up bitmap stores its last row first. With stride 1280 and 480 rows, top is base +
    // 1280 * 479 and each step down the picture goes back 1280 bytes.
    v.top = base + size_t(bm->stride) * size_t(bm->height - 1);
    v.stride = -ptrdiff_t(bm->stride);
  } else {
    v.top = base;
    v.stride = bm->stride;
  }
  clip_view(v, dc);
  return v;
}

// Gives the pixel as 0xRRGGBB whatever the format. There is no range test: the caller must know
// that (x, y) lies in the store.
uint32_t get_px(const View &v, int32_t x, int32_t y) {
  const uint8_t *p = v.top + ptrdiff_t(y) * v.stride + ptrdiff_t(x) * bpp_of(v.format);
  switch (v.format) {
    case F_565: {
      return dvh_rgb565_to_xrgb(uint32_t(p[0] | p[1] << 8));
    }
    case F_555: {
      const uint32_t c = uint32_t(p[0] | p[1] << 8), r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
      return dvh_widen5(r) << 16 | dvh_widen5(g) << 8 | dvh_widen5(b);
    }
    case F_8888:
      return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    case F_888:
      return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    default:
      // 8-bit pixels are palette indices. Without a palette the byte counts as a grey level, so
      // 0x80 reads as 0x808080.
      return v.palette ? v.palette[p[0]] & 0xFFFFFF : uint32_t(p[0]) * 0x010101u;
  }
}

// The counterpart of get_px, with the same duty on the caller to stay inside. Narrow formats drop
// the low bits: 0xFF8040 in RGB565 becomes 31, 32, 8, stored as 0xFC08.
void put_px(const View &v, int32_t x, int32_t y, uint32_t c) {
  uint8_t *p = v.top + ptrdiff_t(y) * v.stride + ptrdiff_t(x) * bpp_of(v.format);
  const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (v.format) {
    case F_565: {
      const uint16_t w = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
      break;
    }
    case F_555: {
      const uint16_t w = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
      break;
    }
    case F_8888:
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 0;
      break;
    case F_888:
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      break;
    default:
      // Stores the weighted brightness as the byte, which a grey-ramp palette reads back as that
      // grey. The weights add up to 100, so white stays 255; pure red gives 7650 / 100 = 76.
      p[0] = uint8_t((r * 30 + g * 59 + b * 11) / 100);
      break;
  }
}

// Right and bottom are excluded. Any rectangle may be passed: parts outside the clip are cut off,
// and an empty or inverted one paints nothing. Nothing is counted or shown here; that is left to
// drew.
void fill(const View &v, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c) {
  l = std::max(l, v.clip[0]);
  t = std::max(t, v.clip[1]);
  r = std::min(r, v.clip[2]);
  b = std::min(b, v.clip[3]);
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l; x < r; ++x) put_px(v, x, y, c);
}

// Shows the whole store after a drawing call on the main window's own context. Memory contexts and
// other windows change only their pixels.
void present_if_main(Object *dc) {
  if (!dc || dc->memory || dc->window == 0 || dc->window != lx_user32_main_window()) return;
  if (dc->fb < 0 || !s_fb[dc->fb].in_use) return;
  const Framebuffer &f = s_fb[dc->fb];
  const lx_frame_t frame = {f.pixels.data(), f.width, f.height, f.width * 2, 0, 0};
  lx_screen_present(&frame);
}

// The last step of a drawing call. Presenting may leave by a non-local jump, so the count goes up
// first, and a caller must have stored its state and have no object with a destructor alive at
// this point.
void drew(Object *dc) {
  ++s_draws;
  present_if_main(dc);
}

// A deleted or missing font falls back to the regular face at size 16. bold may be null.
float font_scale(const Object *dc, int32_t *bold) {
  const Object *f = dc ? obj_kind(dc->font, K_FONT) : nullptr;
  if (bold) *bold = f ? f->bold : 0;
  return f ? f->scale : lx_text_scale(16);
}

// What run_pixel needs for each glyph pixel. The clip here is the text's own rectangle, applied on
// top of the view's clip.
struct RunTarget {
  const View *view;
  int32_t clip[4];
  uint32_t colour;
};

void run_pixel(void *user, int32_t x, int32_t y, int32_t coverage) {
  RunTarget *t = static_cast<RunTarget *>(user);
  if (x < t->clip[0] || y < t->clip[1] || x >= t->clip[2] || y >= t->clip[3]) return;
  if (!t->view->inside(x, y)) return;
  // Coverage above 255 is cut to 255, since the blend below relies on 255 - c not going under
  // zero.
  const uint32_t old = get_px(*t->view, x, y), c = uint32_t(coverage > 255 ? 255 : coverage);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Blends one colour channel with rounding. Black text at coverage 128 over white gives (0 +
    // 127 * 255 + 127) / 255 = 127.
    const uint32_t a = (t->colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
    out |= ((c * a + (255 - c) * o + 127) / 255) << shift;
  }
  put_px(*t->view, x, y, out);
}

// Draws a run of bytes with its top-left at (x, y).
void draw_run(Object *dc, const View &v, int32_t x, int32_t y, const char *bytes, int32_t n,
              const int32_t clip[4]) {
  int32_t bold = 0;
  const float scale = font_scale(dc, &bold);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  // The background must be laid down before the glyphs, because run_pixel blends with what is
  // already in the store.
  if (dc->bk_mode == 2) {
    const int32_t w = lx_text_width(bytes, n, bold, scale);
    int32_t l = x, t = y, r = x + w, b = y + m.height;
    if (l < clip[0]) l = clip[0];
    if (t < clip[1]) t = clip[1];
    if (r > clip[2]) r = clip[2];
    if (b > clip[3]) b = clip[3];
    fill(v, l, t, r, b, colorref_xrgb(dc->bk_colour));
  }
  RunTarget t = {&v, {clip[0], clip[1], clip[2], clip[3]}, colorref_xrgb(dc->text_colour)};
  int32_t pen = x;
  for (int32_t i = 0; i < n; ++i) {
    // The glyph call takes the baseline, so the ascent is added to the top of the run.
    lx_text_glyph(uint8_t(bytes[i]), bold, pen, y + m.ascent, run_pixel, &t, scale);
    pen += lx_text_advance(uint8_t(bytes[i]), bold, scale);
  }
}

// Creates the 21 stock objects at the indices GetStockObject uses: brushes 0 to 4, null brush 5,
// pens 6 to 8, then fonts with the palette at 15. It runs on a freshly cleared table, so
// new_object cannot come back null here.
void make_stock() {
  const uint32_t brushes[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  for (int i = 0; i < 5; ++i) {
    Object *o = new_object(K_BRUSH);
    o->colour = brushes[i];
    o->stock = 1;
    s_stock[i] = handle_of(o);
  }
  Object *nb = new_object(K_BRUSH);
  nb->null_brush = 1;
  nb->stock = 1;
  s_stock[5] = handle_of(nb);
  // Colour and style of the white, black and null pens. Style 5 is the null pen that pen_xrgb
  // recognises.
  const uint32_t pens[3][2] = {{0xFFFFFF, 0}, {0, 0}, {0, 5}};
  for (int i = 0; i < 3; ++i) {
    Object *o = new_object(K_PEN);
    o->colour = pens[i][0];
    o->style = int32_t(pens[i][1]);
    o->stock = 1;
    s_stock[6 + i] = handle_of(o);
  }
  for (int i = 9; i <= 20; ++i) {
    Object *o = new_object(i == 15 ? K_PALETTE : K_FONT);
    o->stock = 1;
    if (i != 15) o->scale = lx_text_scale(16);
    s_stock[i] = handle_of(o);
  }
}

// Shared body of BitBlt and StretchBlt, whose first eight arguments agree: target context, x, y,
// width, height, source context, source x, source y. The caller supplies the source size and the
// raster operation. Zero or negative sizes return 0.
int32_t blit(const uint32_t *a, int32_t sw, int32_t sh, uint32_t rop) {
  Object *dc = obj_kind(a[0], K_DC);
  const View dv = view_of(dc);
  const int32_t w = int32_t(a[3]), h = int32_t(a[4]);
  if (!dv.ok() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
  const int32_t x = int32_t(a[1]) - dc->org_x, y = int32_t(a[2]) - dc->org_y;
  const int32_t sx = int32_t(a[6]), sy = int32_t(a[7]);
  // BLACKNESS, WHITENESS and PATCOPY read no source, so they are finished before the source handle
  // is looked up; the game may pass 0 there.
  if (rop == 0x00000042u || rop == 0x00FF0062u || rop == 0x00F00021u) {
    const uint32_t c = rop == 0x00000042u ? 0 : rop == 0x00FF0062u ? 0xFFFFFF : brush_xrgb(dc->brush);
    fill(dv, x, y, x + w, y + h, c);
    drew(dc);
    return 1;
  }
  // Logged once per run, however many such calls follow.
  if (rop != 0x00CC0020u && !s_rop_logged) {
    s_rop_logged = 1;
    lx_log("Linux GDI", "raster operation 0x%08X drawn as SRCCOPY", rop);
  }
  Object *src = obj_kind(a[5], K_DC);
  View sv = view_of(src);
  if (!sv.ok()) return 0;
  {
    // The snapshot lives in this scope only: presenting below may stop the run, which leaves
    // by a non-local jump and runs no destructor.
    // A copy within one store reads a snapshot of the source rows, so an overlapping move (a
    // scroll) copies what was there before, not what this copy already wrote.
    std::vector<uint8_t> snapshot;
    // Equal first-row addresses mean one store, also when two contexts have the same bitmap
    // selected.
    if (sv.top == dv.top) {
      const size_t row = size_t(sv.width) * size_t(bpp_of(sv.format));
      snapshot.resize(row * size_t(sv.height));
      for (int32_t r = 0; r < sv.height; ++r)
        std::memcpy(&snapshot[size_t(r) * row], sv.top + ptrdiff_t(r) * sv.stride, row);
      // The snapshot is packed and runs top-down, so the source stride becomes positive even for a
      // bottom-up bitmap, while row numbers keep their meaning.
      sv.top = snapshot.data();
      sv.stride = ptrdiff_t(row);
    }
    // With equal width and format a row is moved as raw bytes, even if the height is scaled. 8-bit
    // indices then pass through unchanged and skip the brightness conversion of put_px.
    const bool fast = sw == w && sv.format == dv.format;
    const int bpp = bpp_of(dv.format);
    for (int32_t i = 0; i < h; ++i) {
      // Picks the nearest earlier source row: 2 rows stretched to 3 use rows 0, 0, 1. The 64-bit
      // product keeps large sizes from overflowing.
      const int32_t ty = y + i, fy = sy + (sh == h ? i : int32_t(int64_t(i) * sh / h));
      if (ty < dv.clip[1] || ty >= dv.clip[3] || fy < 0 || fy >= sv.height) continue;
      if (fast) {
        // k0 to k1 is the span of columns that lie inside both the target's clip and the source.
        // With x = -5 and the clip starting at 0, k0 becomes 5, and the source start moves along
        // by the same 5.
        int32_t k0 = 0, k1 = w;
        if (x + k0 < dv.clip[0]) k0 = dv.clip[0] - x;
        if (sx + k0 < 0) k0 = std::max(k0, -sx);
        if (x + k1 > dv.clip[2]) k1 = dv.clip[2] - x;
        if (sx + k1 > sv.width) k1 = std::min(k1, sv.width - sx);
        if (k1 > k0)
          std::memmove(dv.top + ptrdiff_t(ty) * dv.stride + ptrdiff_t(x + k0) * bpp,
                       sv.top + ptrdiff_t(fy) * sv.stride + ptrdiff_t(sx + k0) * bpp,
                       size_t(k1 - k0) * size_t(bpp));
        continue;
      }
      // The slow path scales and converts pixel by pixel, and tests both sides each time because
      // scaled columns can leave the source anywhere.
      for (int32_t k = 0; k < w; ++k) {
        const int32_t tx = x + k, fx = sx + (sw == w ? k : int32_t(int64_t(k) * sw / w));
        if (!dv.inside(tx, ty) || fx < 0 || fx >= sv.width) continue;
        put_px(dv, tx, ty, get_px(sv, fx, fy));
      }
    }
  }
  drew(dc);
  return 1;
}

// The region (or none) becomes the context's clip; drawing stays inside its rectangle.
void select_clip(Object *dc, const Object *region) {
  dc->region = region ? handle_of(region) : 0;
  dc->clipped = region ? 1 : 0;
  for (int i = 0; i < 4; ++i) dc->clip[i] = region ? region->rgn[i] : 0;
}

// The pen's colour, or false for the null pen (style 5), which draws nothing.
bool pen_xrgb(const Object *dc, uint32_t *colour) {
  // A pen handle that no longer resolves draws in black; it is not treated as the null pen.
  const Object *pen = obj_kind(dc->pen, K_PEN);
  if (pen && pen->style == 5) return false;
  *colour = pen ? colorref_xrgb(pen->colour) : 0;
  return true;
}

// Replaces one field with a[1] and returns its old value. field yields a reference to the member;
// decltype(f + 0) is the member's type without the reference, so signed and unsigned fields share
// the code. A bad context returns 0.
template <class F>
uint64_t set_field(const uint32_t *a, F field) {
  Object *dc = obj_kind(a[0], K_DC);
  if (!dc) return 0;
  auto &f = field(dc);
  const uint32_t old = uint32_t(f);
  f = decltype(f + 0)(a[1]);
  return old;
}

// DrawTextExA's prepared text and lines.
char s_prepared[1016];
// A line's place in s_prepared. DrawText handles at most 64 of them.
struct Line {
  int32_t start, length;
};
Line s_lines[64];
// Each row has room for all 1016 prepared bytes and three dots. These buffers are shared statics,
// so one DrawText must finish before another begins.
char s_ellipsis_lines[64][1028];

}  // namespace

extern "C" {

void hle_gdi32_init(void) {
  // Records are cleared without free_object, so the guest heap is not touched here.
  for (Object &o : s_obj) std::memset(&o, 0, sizeof o);
  for (Framebuffer &f : s_fb) f = Framebuffer{};
  s_counter = 1;
  s_draws = 0;
  s_rop_logged = 0;
  // Comes last, because it fills the table and uses the counter that were just reset. The white
  // brush thus gets handle 0x1001.
  make_stock();
}

// Gives back the host memory of the window stores. Contexts still open find their framebuffer not
// in use and draw nothing.
void hle_gdi32_shutdown(void) {
  for (Framebuffer &f : s_fb) f = Framebuffer{};
}

uint32_t lx_gdi_window_dc(uint32_t hwnd, int32_t width, int32_t height) {
  int slot = -1;
  for (int i = 0; i < MAX_FB && slot < 0; ++i)
    if (s_fb[i].in_use && s_fb[i].window == hwnd) slot = i;
  // A store of the same size is reused with its picture intact. A new size gets a new black store.
  const bool need_new = slot < 0 || s_fb[slot].width != width || s_fb[slot].height != height;
  if (need_new) {
    if (width <= 0 || height <= 0) return 0;
    if (slot < 0)
      for (int i = 0; i < MAX_FB && slot < 0; ++i)
        if (!s_fb[i].in_use) slot = i;
    if (slot < 0) return 0;
    std::vector<uint16_t> pixels;
    try {
      // The new pixels are allocated before the old store is touched, so running out of memory
      // leaves the window's picture and contexts as they were.
      pixels.assign(size_t(width) * size_t(height), 0);
    } catch (...) {
      return 0;
    }
    s_fb[slot] = Framebuffer{1, hwnd, width, height, std::move(pixels)};
  }
  Object *dc = new_dc(0);
  if (!dc) return 0;
  dc->window = hwnd;
  dc->fb = slot;
  return handle_of(dc);
}

// Frees the context alone; the window's framebuffer stays for the next one.
int32_t lx_gdi_release_dc(uint32_t h) {
  Object *dc = obj_kind(h, K_DC);
  if (!dc) return 0;
  free_object(dc);
  return 1;
}

void lx_gdi_window_gone(uint32_t hwnd) {
  for (Framebuffer &f : s_fb)
    if (f.in_use && f.window == hwnd) f = Framebuffer{};
  for (Object &o : s_obj)
    if (o.in_use && o.kind == K_DC && !o.memory && o.window == hwnd) free_object(&o);
}

void lx_gdi_present_window(uint32_t hwnd) {
  // 0 is rejected first, so it cannot match when there is no main window.
  if (hwnd == 0 || hwnd != lx_user32_main_window()) return;
  for (const Framebuffer &f : s_fb)
    if (f.in_use && f.window == hwnd) {
      const lx_frame_t frame = {f.pixels.data(), f.width, f.height, f.width * 2, 0, 0};
      lx_screen_present(&frame);
      return;
    }
}

// Wraps a surface's guest pixels in a bitmap and a memory context, so GDI calls draw straight into
// the surface. The pair takes two object slots until lx_gdi_release_surface_dc. Returns 0 for bad
// sizes, other bit depths or a full table.
uint32_t lx_gdi_surface_dc(uint32_t pixels, int32_t width, int32_t height, int32_t pitch, int32_t bits,
                           uint32_t green_mask) {
  if (!pixels || width <= 0 || height <= 0 || pitch <= 0) return 0;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  Object *bm = new_object(K_BITMAP);
  if (!bm) return 0;
  bm->pixels = pixels, bm->width = width, bm->height = height, bm->bits = bits, bm->stride = pitch;
  // Keeps free_object from handing the surface's memory to the guest heap.
  bm->foreign = 1;
  bm->format = bits == 8    ? F_8
               : bits == 16 ? (green_mask == 0x07E0 ? F_565 : F_555)
               : bits == 24 ? F_888
                            : F_8888;
  // A grey ramp stands as the palette: index 0x40 reads as 0x404040. It is filled for all depths
  // but read for 8-bit pixels alone.
  for (uint32_t i = 0; i < 256; ++i) bm->palette[i] = i * 0x010101u;
  const uint32_t bmh = handle_of(bm);
  Object *dc = new_dc(1);
  if (!dc) {
    // The bitmap would otherwise hold its slot with no context leading to it.
    free_object(obj(bmh));
    return 0;
  }
  dc->bitmap = bmh;
  return handle_of(dc);
}

int32_t lx_gdi_release_surface_dc(uint32_t h) {
  Object *dc = obj_kind(h, K_DC);
  if (!dc || !dc->memory) return 0;
  // The bitmap is found through the context, so it has to go first. A bitmap the game selected
  // itself is not foreign and survives.
  if (Object *bm = obj_kind(dc->bitmap, K_BITMAP))
    if (bm->foreign) free_object(bm);
  free_object(obj_kind(h, K_DC));
  return 1;
}

int32_t lx_gdi_fill_rect(uint32_t h, const int32_t rect[4], uint32_t brush) {
  Object *dc = obj_kind(h, K_DC);
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  // The rectangle is taken in store pixels. The fill is neither counted nor shown;
  // lx_gdi_present_window puts it on the screen.
  fill(v, rect[0], rect[1], rect[2], rect[3], brush_xrgb(brush));
  return 1;
}

// Works in stages: copy the text with prefixes and tabs resolved, cut it into lines, shorten lines
// with an ellipsis, then either measure into rect or draw. format holds the Win32 DT_ bits.
// Returns the text height, or 0 on failure.
int32_t lx_gdi_draw_text(uint32_t h, uint32_t text, int32_t length, int32_t rect[4], uint32_t format,
                         const int32_t *margins) {
  Object *dc = obj_kind(h, K_DC);
  if (!dc || !rect) return 0;
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  const char *src = nullptr;
  int32_t n = 0;
  // A negative length means a terminated string. With length 0 the text address is not read at
  // all.
  if (length < 0) {
    src = gp_string(text, 1024);
    if (!src) return 0;
    n = int32_t(std::strlen(src));
  } else if (length > 0) {
    src = static_cast<const char *>(gm_ptr_checked(text, uint32_t(length), 0));
    if (!src) return 0;
    n = length;
  }
  // Prefixes and tabs.
  int32_t prepared = 0;
  for (int32_t i = 0; i < n && prepared < 1016; ++i) {
    const char c = src[i];
    // Without DT_NOPREFIX an ampersand is dropped and the next byte taken as it is: "&File" gives
    // "File", "&&" gives "&". A lone one at the end vanishes. No underline is drawn.
    if (!(format & 0x800) && c == '&') {
      if (i + 1 < n) s_prepared[prepared++] = src[++i];
      continue;
    }
    if ((format & 0x40) && c == '\t') {
      // One space at least, then more up to a multiple of 8 in the prepared text: a tab after 2
      // bytes fills up to 8, after 8 bytes up to 16.
      s_prepared[prepared++] = ' ';
      while (prepared % 8 != 0 && prepared < 1016) s_prepared[prepared++] = ' ';
      continue;
    }
    s_prepared[prepared++] = c;
  }
  int32_t bold = 0;
  const float scale = font_scale(dc, &bold);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  const int32_t ml = margins ? margins[0] : 0, mr = margins ? margins[1] : 0;
  const int32_t available = rect[2] - rect[0] - ml - mr;
  // DT_SINGLELINE wins over DT_WORDBREAK.
  const bool single = format & 0x20, wrap = (format & 0x10) && !single;
  int32_t lines = 0;
  {
    static int32_t orig[1024];
    int32_t i = 0;
    while (i < prepared && lines < 64) {
      // start and i begin together. Line breaks and carriage returns advance i but not len, so
      // writes at start + len never run ahead of the reading.
      int32_t start = i, len = 0, width = 0, last_space = -1;
      bool ended = false;
      while (i < prepared) {
        const char c = s_prepared[i];
        if (c == '\r') {
          ++i;
          continue;
        }
        if (c == '\n' && !single) {
          ++i;
          ended = true;
          break;
        }
        if (c == '\n') {
          ++i;
          continue;
        }
        const int32_t adv = lx_text_advance(uint8_t(c), bold, scale);
        // len > 0 guarantees at least one byte per line, so the loop moves on even when the
        // rectangle is narrower than a character. With room for five equal characters, "aaa bbb"
        // overflows at the second b and goes back to the space: "aaa", then "bbb".
        if (wrap && len > 0 && width + adv > available) {
          if (last_space > 0) {
            // Break at the last space of the line; the space is dropped.
            i = orig[last_space] + 1;
            len = last_space;
          } else if (c == ' ') {
            // The space that did not fit is dropped, so the next line does not start with it.
            ++i;
          }
          ended = true;
          break;
        }
        if (len >= 1024) break;
        if (c == ' ' && len > 0) last_space = len;
        // A line's bytes stay contiguous: a skipped carriage return moves the rest down.
        s_prepared[start + len] = c;
        orig[len] = i;
        ++len;
        width += adv;
        ++i;
      }
      s_lines[lines++] = {start, len};
      (void)ended;
    }
    // Empty text still counts as one line, so its height is one row and not 0.
    if (lines == 0) s_lines[lines++] = {0, 0};
  }
  const char *line_text[64];
  for (int32_t k = 0; k < lines; ++k) line_text[k] = s_prepared + s_lines[k].start;
  // DT_END_ELLIPSIS applies to text without word wrapping. Bytes are taken off the end until the
  // rest and the dots fit; in a very narrow rectangle the dots alone remain.
  if ((format & 0x8000) && !(format & 0x10)) {
    const int32_t dots = lx_text_width("...", 3, bold, scale);
    for (int32_t k = 0; k < lines; ++k) {
      int32_t len = s_lines[k].length;
      if (lx_text_width(line_text[k], len, bold, scale) <= available) continue;
      while (len > 0 && lx_text_width(line_text[k], len, bold, scale) + dots > available) --len;
      // The shortened line goes to its own buffer, because adding dots in s_prepared could
      // overwrite the start of the next line.
      std::memcpy(s_ellipsis_lines[k], line_text[k], size_t(len));
      std::memcpy(s_ellipsis_lines[k] + len, "...", 3);
      line_text[k] = s_ellipsis_lines[k];
      s_lines[k].length = len + 3;
    }
  }
  const int32_t height = lines * m.height;
  // DT_CALCRECT reports the size and stops: left and top stay, right and bottom are set from the
  // widest line, and no pixel is touched.
  if (format & 0x400) {
    int32_t widest = 0;
    for (int32_t k = 0; k < lines; ++k) {
      const int32_t w = lx_text_width(line_text[k], s_lines[k].length, bold, scale);
      if (w > widest) widest = w;
    }
    rect[3] = rect[1] + height;
    rect[2] = rect[0] + ml + mr + widest;
    return height;
  }
  int32_t top = rect[1];
  // Vertical placement counts for single-line text alone. A 16-pixel line in a rectangle from 10
  // to 50 starts at 10 + (40 - 16) / 2 = 22.
  if (single && (format & 4))
    top = rect[1] + (rect[3] - rect[1] - height) / 2;
  else if (single && (format & 8))
    top = rect[3] - height;
  int32_t clip[4] = {0, 0, v.width, v.height};
  // Without DT_NOCLIP the text is cut to the rectangle, moved to store pixels and limited to the
  // store. The context's clip region applies in both cases, through the view.
  if (!(format & 0x100)) {
    clip[0] = rect[0] - dc->org_x, clip[1] = rect[1] - dc->org_y;
    clip[2] = rect[2] - dc->org_x, clip[3] = rect[3] - dc->org_y;
    if (clip[0] < 0) clip[0] = 0;
    if (clip[1] < 0) clip[1] = 0;
    if (clip[2] > v.width) clip[2] = v.width;
    if (clip[3] > v.height) clip[3] = v.height;
  }
  for (int32_t k = 0; k < lines; ++k) {
    const int32_t w = lx_text_width(line_text[k], s_lines[k].length, bold, scale);
    int32_t x = rect[0] + ml;
    if (format & 1)
      x += (available - w) / 2;
    else if (format & 2)
      x += available - w;
    draw_run(dc, v, x - dc->org_x, top + k * m.height - dc->org_y, line_text[k], s_lines[k].length, clip);
  }
  drew(dc);
  return height;
}

int32_t lx_gdi_draw_edge(uint32_t h, int32_t rect[4], uint32_t edge, uint32_t flags) {
  Object *dc = obj_kind(h, K_DC);
  if (!dc || !rect) return 0;
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  int32_t l = rect[0] - dc->org_x, t = rect[1] - dc->org_y, r = rect[2] - dc->org_x, b = rect[3] - dc->org_y;
  // The middle is filled first, one pixel in from the border; a second, inner ring then paints
  // over its rim.
  if (flags & 0x800) fill(v, l + 1, t + 1, r - 1, b - 1, 0xC0C0C0);
  // Draws a one-pixel ring, c1 on the left and top, c2 on the right and bottom including the
  // shared corners. Then it shrinks the rectangle by one, so the next ring lands inside this one.
  auto frame = [&](uint32_t c1, uint32_t c2) {
    fill(v, l, t, r - 1, t + 1, c1);
    fill(v, l, t + 1, l + 1, b - 1, c1);
    fill(v, l, b - 1, r, b, c2);
    fill(v, r - 1, t, r, b - 1, c2);
    ++l, ++t, --r, --b;
  };
  if (edge & 1)
    frame(0xFFFFFF, 0x000000);
  else if (edge & 2)
    frame(0x808080, 0xFFFFFF);
  if (edge & 4)
    frame(0xDFDFDF, 0x808080);
  else if (edge & 8)
    frame(0x000000, 0xDFDFDF);
  // BF_ADJUST hands back what is left inside the rings: with both drawn, {0, 0, 100, 20} becomes
  // {2, 2, 98, 18}.
  if (flags & 0x2000) {
    rect[0] = l + dc->org_x, rect[1] = t + dc->org_y, rect[2] = r + dc->org_x, rect[3] = b + dc->org_y;
  }
  drew(dc);
  return 1;
}

uint32_t lx_gdi_blit_count(void) {
  return s_draws;
}

uint32_t lx_gdi_object_count(void) {
  uint32_t n = 0;
  // Stock objects are left out, so the count is 0 right after hle_gdi32_init.
  for (const Object &o : s_obj) n += o.in_use && !o.stock ? 1 : 0;
  return n;
}

// ---- The exports ----

uint64_t g_BitBlt(const uint32_t *a, void *) {
  // The source size equals the target size, so blit copies without scaling.
  return uint32_t(blit(a, int32_t(a[3]), int32_t(a[4]), a[8]));
}
uint64_t g_StretchBlt(const uint32_t *a, void *) {
  return uint32_t(blit(a, int32_t(a[8]), int32_t(a[9]), a[10]));
}
uint64_t g_GetStockObject(const uint32_t *a, void *) {
  return a[0] <= 20 ? s_stock[a[0]] : 0;
}

uint64_t g_CreateSolidBrush(const uint32_t *a, void *) {
  Object *o = new_object(K_BRUSH);
  if (!o) return 0;
  o->colour = a[0];
  return handle_of(o);
}

uint64_t g_CreatePen(const uint32_t *a, void *) {
  Object *o = new_object(K_PEN);
  if (!o) return 0;
  // The width in a[1] is not read: LineTo and Ellipse draw lines of one pixel.
  o->style = int32_t(a[0]);
  o->colour = a[2];
  return handle_of(o);
}

uint64_t g_CreateFontA(const uint32_t *a, void *) {
  Object *o = new_object(K_FONT);
  if (!o) return 0;
  o->scale = lx_text_scale(int32_t(a[0]));
  // Weights from 600 up use the bold face; there are no steps between.
  o->bold = int32_t(a[4]) >= 600;
  return handle_of(o);
}

uint64_t g_CreateFontIndirectA(const uint32_t *a, void *) {
  const uint8_t *lf = static_cast<const uint8_t *>(gm_ptr_checked(a[0], 24, 0));
  if (!lf) return 0;
  int32_t height, weight;
  std::memcpy(&height, lf, 4);
  std::memcpy(&weight, lf + 16, 4);
  // Height and weight sit at bytes 0 and 16 of the LOGFONT and go to the positions CreateFontA
  // reads, a[0] and a[4].
  const uint32_t args[5] = {uint32_t(height), 0, 0, 0, uint32_t(weight)};
  return g_CreateFontA(args, nullptr);
}

uint64_t g_CreateRectRgn(const uint32_t *a, void *) {
  Object *o = new_object(K_REGION);
  if (!o) return 0;
  for (int i = 0; i < 4; ++i) o->rgn[i] = int32_t(a[i]);
  return handle_of(o);
}

uint64_t g_DeleteObject(const uint32_t *a, void *) {
  Object *o = obj(a[0]);
  if (!o) return 0;
  // Stock objects report success but stay, since new contexts and the game keep using their
  // handles.
  if (o->stock) return 1;
  free_object(o);
  return 1;
}

uint64_t g_CreateCompatibleDC(const uint32_t *, void *) {
  Object *o = new_dc(1);
  return o ? handle_of(o) : 0;
}

uint64_t g_DeleteDC(const uint32_t *a, void *) {
  Object *o = obj_kind(a[0], K_DC);
  if (!o) return 0;
  free_object(o);
  return 1;
}

uint64_t g_SelectObject(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  Object *o = obj(a[1]);
  if (!dc || !o) return 0;
  uint32_t *slot = nullptr;
  switch (o->kind) {
    case K_BITMAP:
      slot = &dc->bitmap;
      break;
    case K_BRUSH:
      slot = &dc->brush;
      break;
    case K_PEN:
      slot = &dc->pen;
      break;
    case K_FONT:
      slot = &dc->font;
      break;
    case K_REGION:
      // A region is copied into the context and has no previous handle to return; the result is
      // the region type, 2 for a simple rectangle.
      select_clip(dc, o);
      return 2;
    default:
      return 0;
  }
  const uint32_t old = *slot;
  *slot = a[1];
  return old;
}

uint64_t g_SelectClipRgn(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  if (!dc) return 0;
  // Handle 0, or one that is no live region, removes the clip; the result is then 1 instead of 2.
  select_clip(dc, obj_kind(a[1], K_REGION));
  return dc->region ? 2 : 1;
}

uint64_t g_CreateDIBSection(const uint32_t *a, void *) {
  uint8_t hdr[40];
  const void *p = gm_ptr_checked(a[1], 40, 0);
  if (!p) return 0;
  std::memcpy(hdr, p, 40);
  int32_t size, width, height, compression, used;
  uint16_t bits;
  std::memcpy(&size, hdr, 4);
  std::memcpy(&width, hdr + 4, 4);
  std::memcpy(&height, hdr + 8, 4);
  std::memcpy(&bits, hdr + 14, 2);
  std::memcpy(&compression, hdr + 16, 4);
  std::memcpy(&used, hdr + 32, 4);
  if (width <= 0 || height == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return 0;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, rounded up to 128, so 16
  // bytes.
  const int64_t stride = ((int64_t(width) * bits + 31) / 32) * 4;
  // A negative height means the rows run top-down. Negating in 64 bits also covers the smallest
  // 32-bit value.
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  // Keeps the block's size, and with it the stride and row count, within the 32-bit fields of the
  // object.
  if (stride * rows > 0x7FFFFFFF) return 0;
  const uint32_t pixels = gm_heap_alloc(uint32_t(stride * rows), 1);
  if (!pixels) return 0;
  Object *bm = new_object(K_BITMAP);
  if (!bm) {
    // The bitmap would have owned the pixels; without one they must be given back here.
    gm_heap_free(pixels);
    return 0;
  }
  bm->pixels = pixels, bm->width = width, bm->height = int32_t(rows), bm->bits = bits;
  bm->stride = int32_t(stride), bm->bottom_up = height > 0;
  const char *name = "other";
  if (bits == 16) {
    uint32_t green = 0;
    // With BI_BITFIELDS the colour masks follow the 40-byte header, and the green one is second,
    // at byte 44. Six green bits mean RGB565; without a readable mask the format is RGB555.
    const void *mask = compression == 3 ? gm_ptr_checked(a[1] + 44, 4, 0) : nullptr;
    if (mask) std::memcpy(&green, mask, 4);
    bm->format = green == 0x07E0 ? F_565 : F_555;
    name = bm->format == F_565 ? "RGB565" : "RGB555";
  } else if (bits == 32) {
    bm->format = F_8888;
  } else if (bits == 24) {
    bm->format = F_888;
  } else {
    bm->format = F_8;
    // The grey ramp covers entries the game's colour table does not fill, or that cannot be read.
    for (uint32_t i = 0; i < 256; ++i) bm->palette[i] = i * 0x010101u;
    // A count of 0 or out of range means a full table of 256.
    const uint32_t count = used <= 0 || used > 256 ? 256 : uint32_t(used);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *q = static_cast<const uint8_t *>(gm_ptr_checked(a[1] + uint32_t(size) + 4 * i, 4, 0));
      if (!q) break;
      // Table entries are stored blue, green, red.
      bm->palette[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
  }
  if (a[3]) {
    if (void *out = gm_ptr_checked(a[3], 4, 1)) std::memcpy(out, &pixels, 4);
  }
  lx_log("Linux GDI", "framebuffer DIB section %dx%d %d bpp (%s) at guest 0x%08X", width, int(rows),
         int(bits), name, pixels);
  return handle_of(bm);
}

uint64_t g_SetBkMode(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> int32_t & { return d->bk_mode; });
}
uint64_t g_SetTextColor(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> uint32_t & { return d->text_colour; });
}
uint64_t g_SetBkColor(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> uint32_t & { return d->bk_colour; });
}
uint64_t g_SetMapMode(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> int32_t & { return d->map_mode; });
}
uint64_t g_SetStretchBltMode(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> int32_t & { return d->stretch_mode; });
}
uint64_t g_SetTextAlign(const uint32_t *a, void *) {
  return set_field(a, [](Object *d) -> int32_t & { return d->align; });
}

uint64_t g_GetTextColor(const uint32_t *a, void *) {
  const Object *dc = obj_kind(a[0], K_DC);
  // 0 is a valid colour, black, so a bad context is reported as 0xFFFFFFFF.
  return dc ? dc->text_colour : 0xFFFFFFFFu;
}

uint64_t g_SetSystemPaletteUse(const uint32_t *, void *) {
  return 1;
}

uint64_t g_OffsetWindowOrgEx(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  if (!dc) return 0;
  // The old origin is kept before the change because the caller may ask for it through a[3].
  const int32_t old[2] = {dc->org_x, dc->org_y};
  dc->org_x += int32_t(a[1]);
  dc->org_y += int32_t(a[2]);
  if (a[3])
    if (void *p = gm_ptr_checked(a[3], 8, 1)) std::memcpy(p, old, 8);
  return 1;
}

uint64_t g_MoveToEx(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  if (!dc) return 0;
  const int32_t old[2] = {dc->cur_x, dc->cur_y};
  dc->cur_x = int32_t(a[1]);
  dc->cur_y = int32_t(a[2]);
  if (a[3])
    if (void *p = gm_ptr_checked(a[3], 8, 1)) std::memcpy(p, old, 8);
  return 1;
}

uint64_t g_GetDeviceCaps(const uint32_t *a, void *) {
  const lx_screen_mode_t m = lx_screen_mode();
  switch (a[1]) {
    case 2:
    case 14:
    case 36:
      return 1;
    case 4:
      // Millimetres at 96 dots per inch, matching the 96 returned below: 640 pixels give 640 * 254
      // / 960 = 169.
      return uint32_t(m.width * 254 / 960);
    case 6:
      return uint32_t(m.height * 254 / 960);
    case 8:
      return uint32_t(m.width);
    case 10:
      return uint32_t(m.height);
    case 12:
      return uint32_t(m.bits);
    case 24:
      // -1 stands for more colours than a palette holds; 8-bit modes report 256.
      return m.bits <= 8 ? 1u << m.bits : 0xFFFFFFFFu;
    case 104:
      return m.bits <= 8 ? 1u << m.bits : 0;
    case 38:
      return 0x2889;
    case 88:
    case 90:
      return 96;
    default:
      return 0;
  }
}

uint64_t g_GetTextMetricsA(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  uint8_t *p = dc ? static_cast<uint8_t *>(gm_ptr_checked(a[1], 56, 1)) : nullptr;
  if (!p) return 0;
  int32_t bold = 0;
  const float scale = font_scale(dc, &bold);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  // The 11 leading 32-bit fields of TEXTMETRICA, 44 bytes; the single-byte fields start at p[44].
  const int32_t longs[11] = {m.height,    m.ascent,         m.descent, 0,  0, m.average_width,
                             m.max_width, bold ? 700 : 400, 0,         96, 96};
  std::memset(p, 0, 56);
  std::memcpy(p, longs, sizeof longs);
  // First, last, default and break character: space, 0xFF, question mark, space.
  p[44] = 0x20, p[45] = 0xFF, p[46] = 0x3F, p[47] = 0x20;
  return 1;
}

uint64_t g_GetTextExtentPointA(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  const int32_t n = int32_t(a[2]);
  if (!dc || n < 0) return 0;
  // For no characters the text address is not checked, so it may be null.
  const char *text = n ? static_cast<const char *>(gm_ptr_checked(a[1], uint32_t(n), 0)) : "";
  if (!text) return 0;
  int32_t bold = 0;
  const float scale = font_scale(dc, &bold);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  const int32_t size[2] = {lx_text_width(text, n, bold, scale), m.height};
  void *p = gm_ptr_checked(a[3], 8, 1);
  if (!p) return 0;
  std::memcpy(p, size, 8);
  return 1;
}

uint64_t g_TextOutA(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  const int32_t n = int32_t(a[4]);
  if (!dc || n < 0) return 0;
  const char *text = n ? static_cast<const char *>(gm_ptr_checked(a[3], uint32_t(n), 0)) : "";
  if (!text) return 0;
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  int32_t bold = 0;
  const float scale = font_scale(dc, &bold);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  const int32_t w = lx_text_width(text, n, bold, scale);
  int32_t x = int32_t(a[1]), y = int32_t(a[2]);
  // With TA_UPDATECP the text starts at the current position and the given coordinates are
  // ignored.
  if (dc->align & 1) x = dc->cur_x, y = dc->cur_y;
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it has to be tested first and in full.
  // TA_BASELINE (24) and TA_BOTTOM (8) below work the same way.
  if ((dc->align & 6) == 6)
    x -= w / 2;
  else if (dc->align & 2)
    x -= w;
  if ((dc->align & 24) == 24)
    y -= m.ascent;
  else if (dc->align & 8)
    y -= m.height;
  const int32_t clip[4] = {0, 0, v.width, v.height};
  draw_run(dc, v, x - dc->org_x, y - dc->org_y, text, n, clip);
  // Stored before drew, which may not return.
  if (dc->align & 1) dc->cur_x = x + w;
  drew(dc);
  return 1;
}

// The ellipse inside the bounding box (right and bottom excluded): its inside in the brush's
// colour (none for the null brush), its one-pixel outline in the pen's (none for the null pen).
uint64_t g_Ellipse(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  int32_t l = int32_t(a[1]) - dc->org_x, t = int32_t(a[2]) - dc->org_y;
  int32_t r = int32_t(a[3]) - dc->org_x, b = int32_t(a[4]) - dc->org_y;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const Object *brush = obj_kind(dc->brush, K_BRUSH);
  // A brush handle that no longer resolves still fills, in black; the null brush alone leaves the
  // inside open.
  const bool filled = !(brush && brush->null_brush);
  const uint32_t inside_colour = brush_xrgb(dc->brush);
  uint32_t outline_colour = 0;
  const bool outlined = pen_xrgb(dc, &outline_colour);
  // A pixel belongs to the ellipse when its centre does: (2x - cx)^2 ry^2 + (2y - cy)^2 rx^2
  // <= rx^2 ry^2 in doubled coordinates (exact in doubles for any box a store can show).
  const double cx = double(l) + r - 1, cy = double(t) + b - 1, rx = double(r) - l, ry = double(b) - t;
  // In a 4 by 4 box, cx = cy = 3 and rx = ry = 4. Corner (0, 0) gives 144 + 144 = 288, over 256,
  // so it is out; (1, 0) gives 16 + 144 = 160 and is in.
  auto in = [&](int32_t x, int32_t y) {
    if (x < l || x >= r || y < t || y >= b) return false;
    const double dx = 2.0 * x - cx, dy = 2.0 * y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
  };
  // Walks just the visible part of the box, so a huge ellipse costs no more than the store's area.
  const int32_t y0 = std::max(t, v.clip[1]), y1 = std::min(b, v.clip[3]);
  const int32_t x0 = std::max(l, v.clip[0]), x1 = std::min(r, v.clip[2]);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      if (!in(x, y)) continue;
      // A pixel is outline when a direct neighbour lies outside the ellipse. The clip plays no
      // part, so a cut ellipse gets no false edge along the cut. With the null pen these pixels
      // take the brush colour.
      const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      if (edge && outlined)
        put_px(v, x, y, outline_colour);
      else if (filled)
        put_px(v, x, y, inside_colour);
    }
  drew(dc);
  return 1;
}

// A line in the pen's colour from the current position to (x, y), the end point excluded;
// the end point becomes the current position.
uint64_t g_LineTo(const uint32_t *a, void *) {
  Object *dc = obj_kind(a[0], K_DC);
  const View v = view_of(dc);
  if (!v.ok()) return 0;
  const int32_t to_x = int32_t(a[1]), to_y = int32_t(a[2]);
  uint32_t colour = 0;
  if (pen_xrgb(dc, &colour)) {
    // 64-bit values keep the differences and the doubled error from overflowing for any 32-bit end
    // points.
    int64_t x = int64_t(dc->cur_x) - dc->org_x, y = int64_t(dc->cur_y) - dc->org_y;
    const int64_t ex = int64_t(to_x) - dc->org_x, ey = int64_t(to_y) - dc->org_y;
    const int64_t dx = ex > x ? ex - x : x - ex, dy = ey > y ? ey - y : y - ey;
    const int64_t step_x = x < ex ? 1 : -1, step_y = y < ey ? 1 : -1;
    int64_t error = dx - dy;
    while (x != ex || y != ey) {
      // The walk continues outside the clip and just skips the pixels, so the visible part keeps
      // the slope of the full line.
      if (x >= v.clip[0] && x < v.clip[2] && y >= v.clip[1] && y < v.clip[3])
        put_px(v, int32_t(x), int32_t(y), colour);
      // Both tests must use the error from before either step. From (0, 0) to (3, 1) the pixels
      // are (0, 0), (1, 0), (2, 1), and the loop stops on reaching (3, 1).
      const int64_t twice = 2 * error;
      if (twice > -dy) error -= dy, x += step_x;
      if (twice < dx) error += dx, y += step_y;
    }
  }
  // The position moves even with the null pen, and before drew, which may not return.
  dc->cur_x = to_x;
  dc->cur_y = to_y;
  drew(dc);
  return 1;
}

}  // extern "C"
