// The HD menu painter: a display list of drawing operations, each clipped to its own pixel
// rectangle, painted in 32-row bands by the calling thread and up to seven worker threads into
// premultiplied 0xAARRGGBB pixels; the menu scene becomes such a list through `fe::build`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cmath>

#include "fa_picture.h"
#include "fe_glyph.h"
#include "fe_scene.h"

enum {
  FE_OP_SHADOW = 4,
  FE_OP_PANEL = 5,
  FE_OP_PLATE = 6,
  FE_OP_STUD = 8,
  FE_OP_TEXT = 9,
  FE_OP_FILL = 12,
  FE_OP_FILL2 = 13,
  FE_OP_BACKDROP = 16,
  FE_OP_PHOTO = 17,
  FE_OP_PICTURE = 18,
  FE_OP_MENU_BACKDROP = 19,
  FE_OP_RECT = 20,
  FE_OP_GLYPH = 21,
};

enum {
  FE_MAX_OPS = 1536,
  FE_GLYPH_RUNS = 192,
  FE_GLYPH_SLOTS = 192,
  FE_NOISE = 256,
  FE_BAND = 32,
  FE_MAX_THREADS = 8,
};

// One rendered line of text: 8-bit coverage with a border of `pad` pixels.
struct fe_glyph_run {
  uint32_t key;
  uint32_t used;
  int32_t w, h;
  int32_t pad;
  int32_t advance;
  int32_t height;
  uint8_t *pixels;
};

struct fe_op {
  uint8_t kind;
  uint8_t material;
  uint16_t flags;
  fe_rect px;
  double x0, y0, x1, y1;
  double radius;
  double edge;
  double unit;
  double ragged, cut, cut_corner, extra;  // kind 16: the picture's rectangle pic_x0..pic_y1
  float colour[3];
  float alpha;
  float gain;
  uint32_t seed;
  const fe_glyph_run *run;
  const uint32_t *bitmap;
  int32_t bitmap_w, bitmap_h, bitmap_stride;
  double src_x0, src_y0, src_x1, src_y1;
  uint8_t background;
  const fa_bitmap *picture;
  const fa_bitmap *picture2;
  int32_t picture_at[2];
  const pad_glyph *slot;
};

struct fe_text_style {
  int32_t face;
  int32_t weight;
  double size;
  double spacing;
  float colour[3];
  int32_t flags;
  double wear;
  double wear_wavelength;
  double shadow;
  double emboss;
  int32_t fit;
  int32_t seed;
  int32_t clip;
  double outline;
  float outline_colour[3];
};

struct fe_label_fit {
  double scale;
  double spacing;
  int32_t rows;
  int32_t split;
};

struct fe_painter {
  float noise[FE_NOISE * FE_NOISE];
  char faces[5][192];
  fe_glyph_run glyph_runs[FE_GLYPH_RUNS];
  uint32_t glyph_clock;
  uint32_t *backdrop_pixels;
  int32_t backdrop_size[2];
  int32_t backdrop_valid;
  uint32_t backdrop_key;
  int32_t background_mode;
  fe_rect clip;
  int32_t clip_on;
  // The loading screen's retained buffers: its picture and its blurred colour grids. The
  // prepared picture is the owned enlargement or borrowed HD art.
  uint32_t *loading_pixels;
  const uint32_t *loading_picture;
  int32_t loading_w, loading_h;
  float loading_grid[80 * 60 * 3];
  float loading_soft[16 * 12 * 3];
  int32_t loading_valid;
  uint32_t loading_key;
  fe_op ops[FE_MAX_OPS];
  int32_t op_count;
  pad_glyph glyph_slots[FE_GLYPH_SLOTS];
  int32_t glyph_slot_count;
  fe_view view;
  fa_cache *pictures;
  // Times the background buffer was painted (for tests and the frame log).
  uint32_t backdrop_paints;
};

fe_painter *fe_painter_create(void);
void fe_painter_destroy(fe_painter *painter);
void fe_painter_trim(fe_painter *painter);
char *fe_painter_face(fe_painter *painter, int32_t i);
const char *fe_painter_face_for(fe_painter *painter, int32_t i);
// The name of the one face every text is set in (the embedded font's own name).
const char *fe_painter_font_name(void);
int fe_paint(fe_painter *painter, const fe_scene *scene, uint32_t *pixels, int32_t stride, fe_rect clip,
             int32_t threads);
double fe_painter_text_width(fe_painter *painter, int32_t face, int32_t weight, const char *text,
                             double size);
double fe_painter_label_fit(fe_painter *painter, int32_t kind, const char *text, int32_t *rows, double cap_h,
                            double box_w, double box_h);

// Text set in the embedded font, in the display code page: measure and render 8-bit coverage.
int fe_stb_measure(double size, int32_t weight, int32_t spacing, const char *text, int32_t len,
                   int32_t *width, int32_t *height);
uint8_t *fe_stb_render(double size, int32_t weight, int32_t spacing, const char *text, int32_t len,
                       int32_t pad, int32_t *width, int32_t *height);

namespace fe {

// Compositing (inline: every painted pixel goes through it) and the procedural pieces.
inline void put(uint32_t *px, const float c[3], float a) {
  if (a <= 0) return;
  if (a > 1) a = 1;
  const uint32_t o = *px;
  const float ia = 1 - a;
  auto ch = [&](float v, int sh) {
    v = v < 0 ? 0.f : v > 1 ? 1.f : v;
    return uint32_t(v * 255 * a + float((o >> sh) & 255) * ia + 0.5f) << sh;
  };
  *px = ch(c[0], 16) | ch(c[1], 8) | ch(c[2], 0) | uint32_t(255 * a + float(o >> 24) * ia + 0.5f) << 24;
}

inline void put_black(uint32_t *px, float a) {
  static const float k_black[3] = {0, 0, 0};
  put(px, k_black, a);
}

inline void put_opaque(uint32_t *px, const float c[3]) {
  auto ch = [](float v) {
    v = v < 0 ? 0.f : v > 1 ? 1.f : v;
    return uint32_t(v * 255 + 0.5f);
  };
  *px = 0xFF000000u | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
}

void build_noise(float *noise);
// The noise at (x, y), in two steps for loops that keep one axis's step for a whole row or
// column (inline: the materials take several samples of every pixel they paint).
struct noise_axis {
  int i, i1;  // the two lattice indexes
  float f;    // the fraction between them
};
inline noise_axis noise_axis_at(double v) {
  const double v0 = std::floor(v);
  const int i = int(int64_t(v0) & 255);
  return {i, (i + 1) & 255, float(v - v0)};
}
inline float noise_at(const float *N, noise_axis x, noise_axis y) {
  const float a = N[y.i * FE_NOISE + x.i], b = N[y.i * FE_NOISE + x.i1], c = N[y.i1 * FE_NOISE + x.i],
              d = N[y.i1 * FE_NOISE + x.i1];
  const float top = a + (b - a) * x.f, bottom = c + (d - c) * x.f;
  return top + (bottom - top) * y.f;
}
inline float noise_at(const float *N, double x, double y) {
  return noise_at(N, noise_axis_at(x), noise_axis_at(y));
}
// Where a seeded noise sample lies: a start taken from the seed, then u (or v) at frequency k.
inline double seed_x(uint32_t s, double u, double k) {
  return double(s & 255) * 13.7 + u * k;
}
inline double seed_y(uint32_t s, double v, double k) {
  return double((s >> 8) & 255) * 7.3 + v * k;
}
void material(const float *noise, int32_t kind, uint32_t seed, double u, double v, int32_t x, int32_t y,
              double shade, float out[3]);
// material in steps, for loops that keep a column's or a row's part: where each of the kind's
// noise samples lies across (from the column's u and x) and down (from the row's v and y).
struct material_axes {
  noise_axis t[7];
};
material_axes material_across(int32_t kind, uint32_t seed, double u, int32_t x);
material_axes material_down(int32_t kind, uint32_t seed, double v, int32_t y);
void material_at(const float *noise, int32_t kind, const material_axes &across, const material_axes &down,
                 double shade, float out[3]);
double rrect(const fe_op *op, double *nx, double *ny, double px, double py);

// The display list.
fe_op *op(fe_painter *painter, uint8_t kind, double x0, double y0, double x1, double y1, double margin);
void execute(fe_painter *painter, uint32_t *pixels, int32_t stride, fe_rect clip, int32_t mode,
             int32_t threads);
// Worker threads that `execute` offered its last call to (the caller not counted).
int32_t last_thread_count(void);
// Runs work(context, i) for every i from 0 to count - 1 on up to `threads` threads, the caller's
// among them, each taking the next index; returns when every call has returned (the painter's
// threads: `execute`, the loading picture's preparation, the layer's composition). Returns the
// worker threads the call was offered to beside the caller; a worker that comes late finds the
// indices taken and is not waited for.
int32_t run_parallel(int32_t threads, int32_t count, void (*work)(void *context, int32_t index),
                     void *context);

// Text layout.
const fe_glyph_run *glyphs(fe_painter *painter, int32_t face, int32_t size, int32_t weight, int32_t spacing,
                           const char *text, int32_t length);
fe_op *add_text_line(fe_painter *painter, int32_t face, int32_t weight, const char *text, int32_t length,
                     uint16_t treatment, double size, double spacing, double x, double y,
                     const float colour[3], float opacity, double wear, uint32_t seed, double wavelength);
void cap_rows(fe_painter *painter, int32_t face, double size, int32_t weight, const char *text, double *top,
              double *bottom);
void game_text_style(fe_painter *painter, const fe_widget *widget, fe_text_style *style);
void add_text(fe_painter *painter, fe_text_style *style, const char *text, double x0, double y0, double x1,
              double y1);
void add_label(fe_painter *painter, const fe_scene *scene, const fe_widget *widget);
fe_label_fit fit_spaced(fe_painter *painter, const fe_text_style *style, const char *text, double box_w,
                        double box_h, double cap_h);
fe_label_fit fit_label(fe_painter *painter, const fe_text_style *style, const char *text, double box_w,
                       double box_h, double cap_h);
double glyph_text(fe_painter *painter, pad_glyph *record, int32_t phase, double x, double y, double h);
void add_glyph(fe_painter *painter, const fe_glyph_ref *glyph, double x, double y, double h);

// Pictures, lists and the menu list.
void add_picture(fe_painter *painter, const fe_widget *widget, int32_t x, int32_t y);
void add_photo(fe_painter *painter, const fe_scene *scene, const fe_widget *widget, int framed);
void add_list(fe_painter *painter, const fe_scene *scene, const fe_widget *widget);
void sample_bitmap(int32_t width, int32_t height, const uint32_t *pixels, double x, double y, float out[3]);
int build(fe_painter *painter, const fe_scene *scene);

// Per-kind painting of one op over the rows y0..y1 of the band (used by `execute`).
void paint_op(const fe_painter *painter, const fe_op *op, uint32_t *pixels, int32_t stride, fe_rect band);

}  // namespace fe
