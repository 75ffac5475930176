// Painting a loading scene: the game's picture cleaned and enlarged once per picture, over a
// backdrop drawn from its colours, in a riveted frame, with the plate of lines and gauges; or
// the one plaque of a screen message.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fe_math.h"
#include "ld_loading.h"

namespace {

using fe::op;

// Catmull-Rom weight of the enlargement.
double cubic(double t) {
  // The weight is 1 at distance 0 and 0 at other whole distances, and negative between 1 and 2. At
  // distances 0.25, 0.75, 1.25 and 1.75 it gives 0.867, 0.227, -0.070 and -0.023, which add up to
  // 1, so flat areas keep their colour.
  t = std::fabs(t);
  if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
  if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
  return 0;
}

int32_t clampi(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// f(y) for every row y from 0 to rows - 1, in runs of eight rows spread over the painter's
// threads; every row is computed as on one thread.
template <typename F>
void for_rows(int32_t threads, int32_t rows, F &&f) {
  // The run count rounds up and the last run is cut short: 60 rows make 8 runs, the last covering
  // rows 56 to 59. Rows may run at the same time, so f must write nothing that another row's call
  // uses.
  constexpr int32_t k_run = 8;
  struct Context {
    F *f;
    int32_t rows;
  } job{&f, rows};
  // The job lives in this stack frame and the runs read it through a pointer, so they must all
  // have ended when run_parallel returns. The second pass of enlarge relies on the same thing.
  fe::run_parallel(
      threads, (rows + k_run - 1) / k_run,
      [](void *context, int32_t run) {
        const Context &c = *static_cast<const Context *>(context);
        const int32_t end = run * k_run + k_run < c.rows ? run * k_run + k_run : c.rows;
        for (int32_t y = run * k_run; y < end; ++y) (*c.f)(y);
      },
      &job);
}

// The components of row y of the game's picture in 0..1, three floats a pixel.
void unpack_row(const uint16_t *src, int32_t w, int32_t stride, int32_t y, float *out) {
  for (int32_t x = 0; x < w; ++x) {
    const uint16_t v = src[size_t(y) * size_t(stride) + size_t(x)];
    float *o = &out[size_t(x) * 3];
    // Red and blue have 5 bits and green 6, so dividing by 31 and 63 brings full strength to 1 in
    // each.
    o[0] = float((v >> 11) & 31) / 31.f, o[1] = float((v >> 5) & 63) / 63.f, o[2] = float(v & 31) / 31.f;
  }
}

// Removes speckle from row y: each pixel is averaged with its near neighbours of about the same
// colour. `rows` are the unpacked rows y - 1, y and y + 1 (the edge repeated).
void clean_row(const float *const rows[3], int32_t w, float *out) {
  for (int32_t x = 0; x < w; ++x) {
    const float *m = &rows[1][size_t(x) * 3];
    // The centre starts with weight 2 and is counted once more in the loop, where it always
    // matches itself. A pixel with no similar neighbour therefore comes out unchanged, and one
    // with eight similar neighbours is divided by 11.
    double sum[3] = {2.0 * m[0], 2.0 * m[1], 2.0 * m[2]}, weight = 2;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const float *q = &rows[dy + 1][size_t(clampi(x + dx, 0, w - 1)) * 3];
        // The limit passes two steps of red or blue (2/31 = 0.065) or four of green (4/63 = 0.063)
        // but not one step more. One component over it rejects the whole neighbour, which keeps
        // edges sharp.
        if (std::fabs(q[0] - m[0]) > 0.07f || std::fabs(q[1] - m[1]) > 0.07f || std::fabs(q[2] - m[2]) > 0.07f)
          continue;
        for (int k = 0; k < 3; ++k) sum[k] += q[k];
        weight += 1;
      }
    float *o = &out[size_t(x) * 3];
    for (int k = 0; k < 3; ++k) o[k] = float(sum[k] / weight);
  }
}

// One component of the enlargement from its four vertical taps: floor(v x 255 + 0.5), clamped.
uint8_t down_one(const double *const line[4], const double wt[4], size_t e) {
  double v = 0;
  for (int32_t j = 0; j < 4; ++j) v += wt[j] * line[j][e];
  // The outer weights are negative, so v can fall below 0 or rise above 1 beside a strong edge.
  // Without the clamp the conversion to a byte would be invalid.
  const double b = std::floor(v * 255 + 0.5);
  return uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
}

// down_one for the components 0 to n - 1, two at a time where the processor has the lanes: each
// lane takes the same multiplications and additions in the same order, so the sums are the same
// bits, and clamping the sum to 0..255 before truncating it gives what flooring and then
// clamping gives (the sums are finite: at most a few times the largest component).
void down(const double *const line[4], const double wt[4], int32_t n, uint8_t *out) {
  int32_t e = 0;
#if defined(__SSE2__)
  const __m128d w0 = _mm_set1_pd(wt[0]), w1 = _mm_set1_pd(wt[1]), w2 = _mm_set1_pd(wt[2]),
                w3 = _mm_set1_pd(wt[3]);
  const __m128d scale = _mm_set1_pd(255), half = _mm_set1_pd(0.5), top = _mm_set1_pd(255);
  for (; e + 2 <= n; e += 2) {
    // Adding to zero first mirrors the start value of down_one, so both paths do the same sequence
    // of operations.
    __m128d v = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(w0, _mm_loadu_pd(line[0] + e)));
    v = _mm_add_pd(v, _mm_mul_pd(w1, _mm_loadu_pd(line[1] + e)));
    v = _mm_add_pd(v, _mm_mul_pd(w2, _mm_loadu_pd(line[2] + e)));
    v = _mm_add_pd(v, _mm_mul_pd(w3, _mm_loadu_pd(line[3] + e)));
    const __m128d t = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_mul_pd(v, scale), half), _mm_setzero_pd()), top);
    // The two results land in the low two 32-bit lanes, and the shift by 4 bytes below brings the
    // second one down.
    const __m128i b = _mm_cvttpd_epi32(t);
    out[e] = uint8_t(_mm_cvtsi128_si32(b)), out[e + 1] = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(b, 4)));
  }
#endif
  // Finishes an odd last component, or does all of them without SSE2.
  for (; e < n; ++e) out[e] = down_one(line, wt, size_t(e));
}

// The picture cleaned, then twice the size, bicubic, into 0xRRGGBB: each row is cleaned and
// enlarged across in one step (cleaning a row reads only the picture's rows around it), then
// the rows are enlarged down.
void enlarge(const uint16_t *src, int32_t w, int32_t h, int32_t stride, uint32_t *out, int32_t threads) {
  const int32_t W = 2 * w, H = 2 * h;
  // The four taps and weights of each output column, the same for every row.
  std::vector<double> wx(size_t(W) * 4);
  std::vector<int32_t> at_x(size_t(W) * 4);
  for (int32_t x = 0; x < W; ++x) {
    // Pixel centres are aligned: output column 0 lies at -0.25 in the source, so fx is -1 and the
    // taps -2, -1, 0 and 1 clamp to columns 0, 0, 0 and 1. Column 1 lies at 0.25.
    const double sx = (x + 0.5) * 0.5 - 0.5, fx = std::floor(sx);
    for (int32_t i = -1; i <= 2; ++i) {
      wx[size_t(x) * 4 + size_t(i + 1)] = cubic(sx - (fx + i));
      at_x[size_t(x) * 4 + size_t(i + 1)] = clampi(int32_t(fx) + i, 0, w - 1);
    }
  }
  // Left uninitialised because the first pass writes every element before the second reads any. A
  // 640x480 picture needs 1280 x 480 x 3 doubles, about 14.7 MB.
  const auto rows = std::make_unique_for_overwrite<double[]>(size_t(W) * size_t(h) * 3);  // across
  for_rows(threads, h, [&](int32_t y) {
    const size_t n = size_t(w) * 3;
    // Each row has its own scratch space, three unpacked rows followed by the cleaned one, so
    // threads share only the source and the tables. The price is that a source row is unpacked up
    // to three times.
    const auto work = std::make_unique_for_overwrite<float[]>(n * 4);
    const float *unpacked[3] = {&work[0], &work[n], &work[2 * n]};
    for (int32_t j = 0; j < 3; ++j) unpack_row(src, w, stride, clampi(y + j - 1, 0, h - 1), &work[size_t(j) * n]);
    float *cleaned = &work[3 * n];
    clean_row(unpacked, w, cleaned);
    for (int32_t x = 0; x < W; ++x) {
      double acc[3] = {0, 0, 0};
      for (int32_t i = 0; i < 4; ++i) {
        const double wt = wx[size_t(x) * 4 + size_t(i)];
        const float *q = &cleaned[size_t(at_x[size_t(x) * 4 + size_t(i)]) * 3];
        for (int k = 0; k < 3; ++k) acc[k] += wt * q[k];
      }
      for (int k = 0; k < 3; ++k) rows[(size_t(y) * size_t(W) + size_t(x)) * 3 + size_t(k)] = acc[k];
    }
  });
  for_rows(threads, H, [&](int32_t y) {
    // The same alignment as across, with j - 1 running over the offsets -1 to 2. The source rows
    // are only read here, so neighbouring output rows can share them.
    const double sy = (y + 0.5) * 0.5 - 0.5, fy = std::floor(sy);
    double wt[4];
    const double *line[4];
    for (int32_t j = 0; j < 4; ++j)
      wt[j] = cubic(sy - (fy + j - 1)),
      line[j] = &rows[size_t(clampi(int32_t(fy) + j - 1, 0, h - 1)) * size_t(W) * 3];
    // The components of the row in order, then packed.
    const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(W) * 3);
    // The count is 6 x w, always even, so the two-lane loop covers the whole row where it is
    // compiled in.
    down(line, wt, W * 3, bytes.get());
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t *b = &bytes[size_t(x) * 3];
      out[size_t(y) * size_t(W) + size_t(x)] = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    }
  });
}

// Two passes of a [1, 2, 1] / 4 blur, each across then down, edges repeated.
void blur(float *g, int32_t w, int32_t h) {
  // The across step writes to t and the down step writes back to g, so no step reads values it has
  // already changed and the result ends up in g. A lone 1 among zeros becomes 0.25, 0.5, 0.25
  // across.
  std::vector<float> t(size_t(w) * size_t(h) * 3);
  auto at = [&](float *b, int32_t x, int32_t y) { return b + (size_t(y) * size_t(w) + size_t(x)) * 3; };
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          at(t.data(), x, y)[k] = (at(g, clampi(x - 1, 0, w - 1), y)[k] + 2 * at(g, x, y)[k] +
                                   at(g, clampi(x + 1, 0, w - 1), y)[k]) /
                                  4;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          at(g, x, y)[k] = (at(t.data(), x, clampi(y - 1, 0, h - 1))[k] + 2 * at(t.data(), x, y)[k] +
                            at(t.data(), x, clampi(y + 1, 0, h - 1))[k]) /
                           4;
  }
}

// The 80x60 and 16x12 colour grids of the prepared picture, the rows of the first spread over
// the painter's threads.
void make_grids(fe_painter *p, int32_t threads) {
  const int32_t W = p->loading_w, H = p->loading_h;
  const uint32_t *px = p->loading_picture;
  for_rows(threads, 60, [&](int32_t cy) {
    for (int32_t cx = 0; cx < 80; ++cx) {
      // Each cell averages a window twice its own size, overlapping its neighbours. At 1280x960 a
      // cell is 16 pixels square and cell 0 covers -8 to 23, where the rows and columns outside
      // the picture repeat its edge.
      const int32_t r0 = int32_t((cy - 0.5) * H / 60), r1 = int32_t((cy + 1.5) * H / 60);
      const int32_t c0 = int32_t((cx - 0.5) * W / 80), c1 = int32_t((cx + 1.5) * W / 80);
      // The step limits the cost for large pictures: a 32-pixel window is sampled every 2 pixels,
      // and no window takes more than 23 samples each way.
      const int32_t nr = r1 - r0 < 24 ? 1 : (r1 - r0) / 12, nc = c1 - c0 < 24 ? 1 : (c1 - c0) / 12;
      double sum[3] = {0, 0, 0};
      int64_t n = 0;
      for (int32_t r = r0; r < r1; r += nr)
        for (int32_t c = c0; c < c1; c += nc) {
          const uint32_t v = px[size_t(clampi(r, 0, H - 1)) * size_t(W) + size_t(clampi(c, 0, W - 1))];
          sum[0] += (v >> 16) & 255, sum[1] += (v >> 8) & 255, sum[2] += v & 255;
          ++n;
        }
      float *o = &p->loading_grid[(size_t(cy) * 80 + size_t(cx)) * 3];
      // A picture less than 30 pixels high or 40 wide can leave a window without a single sample;
      // such a cell becomes black instead of dividing by zero.
      for (int k = 0; k < 3; ++k) o[k] = n ? float(sum[k] / double(n) / 255) : 0.f;
    }
  });
  blur(p->loading_grid, 80, 60);
  // The coarse grid averages 5x5 blocks of the fine one (80 / 16 and 60 / 12), so it must come
  // after the fine grid's blur.
  for (int32_t cy = 0; cy < 12; ++cy)
    for (int32_t cx = 0; cx < 16; ++cx) {
      double sum[3] = {0, 0, 0};
      for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 5; ++i)
          for (int k = 0; k < 3; ++k)
            sum[k] += p->loading_grid[((size_t(cy) * 5 + size_t(j)) * 80 + size_t(cx) * 5 + size_t(i)) * 3 +
                                      size_t(k)];
      for (int k = 0; k < 3; ++k)
        p->loading_soft[(size_t(cy) * 16 + size_t(cx)) * 3 + size_t(k)] = float(sum[k] / 25);
    }
  blur(p->loading_soft, 16, 12);
}

// The picture cleaned and enlarged (or the HD art borrowed) with its grids, once per hash, its
// rows spread over the painter's threads.
int prepare(fe_painter *p, const ld_scene *s, int32_t threads) {
  // Only the hash is compared, not the pointers or the size, so scenes with different pictures
  // must carry different hashes.
  if (p->loading_valid && p->loading_key == s->hash) return 1;
  // Cleared before any work and set again at the very end, so a failure on the way cannot leave a
  // half-made picture that the next call takes as ready.
  p->loading_valid = 0;
  const int32_t w = s->picture_width, h = s->picture_height;
  if (w < 1 || h < 1) return 0;
  if (s->art) {
    std::free(p->loading_pixels);
    p->loading_pixels = nullptr;
    // The art is borrowed, not copied. It must stay alive while its hash is the prepared one,
    // since later calls return early above and still paint from this pointer.
    p->loading_picture = s->art, p->loading_w = w, p->loading_h = h;
  } else {
    // Rows may not overlap, and the side limit bounds the enlarged picture to 4096x4096 pixels, 64
    // MiB. The limit does not apply to art.
    if (!s->picture || w > s->stride || w > 2048 || h > 2048) return 0;
    // Dropped first because realloc may move or free the block it points into. If realloc fails,
    // the old block stays owned by loading_pixels.
    p->loading_picture = nullptr;
    auto *big = static_cast<uint32_t *>(
        std::realloc(p->loading_pixels, size_t(w) * size_t(h) * 4 * sizeof(uint32_t)));
    if (!big) return 0;
    p->loading_pixels = big;
    enlarge(s->picture, w, h, s->stride, big, threads);
    p->loading_picture = big, p->loading_w = 2 * w, p->loading_h = 2 * h;
  }
  make_grids(p, threads);
  p->loading_key = s->hash;
  p->loading_valid = 1;
  return 1;
}

void stud(fe_painter *p, double cx, double cy, double r, uint8_t material, uint32_t seed, float gain) {
  if (fe_op *o = op(p, FE_OP_STUD, cx - r, cy - r, cx + r, cy + r, 0.9 * r + 2))
    o->material = material, o->radius = r, o->seed = seed, o->gain = gain;
}

// The rectangle is shifted by dx and dy, which callers give in scaled pixels. A null return means
// no op was added, and the rest of the scene is still composed.
fe_op *shadow(fe_painter *p, fe_rect r, double dx, double dy, double radius, double edge, float alpha) {
  fe_op *o = op(p, FE_OP_SHADOW, r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy, edge);
  if (o) o->radius = radius, o->edge = edge, o->alpha = alpha;
  return o;
}

// The op is returned so that the caller can set further fields such as the cut corner; it may be
// null and must be tested before use.
fe_op *panel(fe_painter *p, fe_rect r, uint8_t material, uint16_t flags, uint32_t seed, double radius,
             double edge) {
  fe_op *o = op(p, FE_OP_PANEL, r.x0, r.y0, r.x1, r.y1, 1);
  if (o) o->material = material, o->flags = flags, o->seed = seed, o->radius = radius, o->edge = edge;
  return o;
}

void set_rgb(float out[3], float r, float g, float b) {
  out[0] = r, out[1] = g, out[2] = b;
}

void loading_text(fe_painter *p, const char *text, uint32_t colour, fe_rect canvas) {
  const double s = p->view.scale_y;
  fe_text_style st{};
  // Sizes are canvas units times the vertical scale: at 2.25 the text is 25.9 pixels high. The
  // shadow never goes below one pixel, which matters at scales under about 1.43.
  st.face = 1, st.weight = 400, st.size = 11.5 * s, st.flags = 5, st.shadow = std::fmax(0.7 * s, 1.0),
  st.fit = 1;
  fe::rgb_of(colour, st.colour);
  const fe_rect r = fe_view_rect(&p->view, canvas);
  fe::add_text(p, &st, text, r.x0, r.y0, r.x1, r.y1);
}

void compose_loading(fe_painter *p, const ld_scene *sc, const ld_layout &l) {
  const double s = p->view.scale_y;
  const fe_rect F = fe_view_rect(&p->view, l.frame), P = fe_view_rect(&p->view, l.picture);
  double crop[4], dest[4];
  fe_photo_fit(p->loading_w, p->loading_h, crop, dest, P.x1 - P.x0, P.y1 - P.y0);
  // The fitted rectangle is relative to the picture's area, so its corner is added to give layer
  // pixels.
  const double d0 = P.x0 + dest[0], d1 = P.y0 + dest[1], d2 = P.x0 + dest[2], d3 = P.y0 + dest[3];
  // The backdrop op carries the photo's left, top, right and bottom in fields that panels use for
  // their ragged edge and cut corner.
  if (fe_op *o = op(p, FE_OP_BACKDROP, 0, 0, p->view.layer_w, p->view.layer_h, 0))
    o->ragged = d0, o->cut = d1, o->cut_corner = d2, o->extra = d3;
  shadow(p, F, 3 * s, 6 * s, 4 * s, 16 * s, 0.8f);
  panel(p, F, 0, 0, 4269, 2.5 * s, 3 * s);
  const double g = 1.5;
  const fe_view &v = p->view;
  if (fe_op *o = op(p, FE_OP_PLATE, fe_view_x(&v, l.picture.x0 - g), fe_view_y(&v, l.picture.y0 - g),
                    fe_view_x(&v, l.picture.x1 + g), fe_view_y(&v, l.picture.y1 + g), 1))
    o->seed = 4270, o->radius = 1.5 * s, set_rgb(o->colour, 0.015f, 0.015f, 0.015f);
  if (fe_op *o = op(p, FE_OP_PHOTO, d0, d1, d2, d3, 0)) {
    // The op keeps a pointer to the prepared picture, which must therefore stay in place until the
    // ops are executed.
    o->bitmap = p->loading_picture, o->bitmap_w = p->loading_w, o->bitmap_h = p->loading_h;
    o->bitmap_stride = p->loading_w;
    o->src_x0 = crop[0], o->src_y0 = crop[1], o->src_x1 = crop[2], o->src_y1 = crop[3];
  }
  // The border between frame and picture is 8 canvas units wide, so a stud centred 3.6 in with
  // radius 2.2 ends at 5.8, clear of the plate that starts at 6.5.
  const double in = 3.6 * s;
  stud(p, F.x0 + in, F.y0 + in, 2.2 * s, 0, 4271, 1.05f);
  stud(p, F.x1 - in, F.y0 + in, 2.2 * s, 0, 4272, 1.05f);
  stud(p, F.x0 + in, F.y1 - in, 2.2 * s, 0, 4273, 1.05f);
  stud(p, F.x1 - in, F.y1 - in, 2.2 * s, 0, 4274, 1.05f);
  // Edges: 0 top, 1 bottom, 2 left, 3 right.
  static const struct {
    int edge;
    double at;
  } k_bolts[10] = {{0, 0.25}, {0, 0.5},  {0, 0.75}, {1, 0.25}, {1, 0.5},
                   {1, 0.75}, {2, 0.33}, {2, 0.67}, {3, 0.33}, {3, 0.67}};
  // The sequence restarts from the same value on each paint, so the bolts come out identical every
  // time. A repaint of one gauge's rectangle would otherwise not match the pixels around it.
  uint32_t state = 0x2545BF69u;
  for (const auto &b : k_bolts) {
    state += 0x30A5F0BDu;
    uint32_t h = (state ^ (state >> 15)) * 0x846CA68Bu;
    h ^= h >> 16;
    // Leaves out about one bolt in five. The state has already advanced, so a skipped bolt does
    // not alter the ones after it.
    if ((h >> 16) % 5 == 0) continue;
    // The low byte moves the bolt along its edge, from -3 canvas units at 0 to +3 at 255.
    const double shift = (double(h & 255) / 255 - 0.5) * 6 * s;
    double x, y;
    if (b.edge < 2)
      x = F.x0 + (F.x1 - F.x0) * b.at + shift, y = b.edge == 0 ? F.y0 + in : F.y1 - in;
    else
      x = b.edge == 2 ? F.x0 + in : F.x1 - in, y = F.y0 + (F.y1 - F.y0) * b.at + shift;
    stud(p, x, y, 1.8 * s, 0, h, 1.05f);
  }
  if (l.bar_count == 0 && l.line_count == 0) return;
  const fe_rect Q = fe_view_rect(&v, l.panel);
  shadow(p, Q, 2 * s, 4.5 * s, 3 * s, 12 * s, 0.75f);
  if (fe_op *o = panel(p, Q, 2, 0, 27142, 2.5 * s, 3.2 * s))
    o->ragged = 1.2 * s, o->cut = 7 * s, o->cut_corner = 1;
  const fe_rect inner = fe_view_rect(&v, {l.panel.x0 + 7, l.panel.y0 + 6, l.panel.x1 - 7, l.panel.y1 - 6});
  panel(p, inner, 1, 0x201, 27143, 2 * s, 2.2 * s);
  // Three corners get a stud; the top right one does not, and its seed 27145 is passed over.
  stud(p, Q.x0 + 4 * s, Q.y0 + 4 * s, 1.8 * s, 2, 27144, 1);
  stud(p, Q.x0 + 4 * s, Q.y1 - 4 * s, 1.8 * s, 2, 27146, 1);
  stud(p, Q.x1 - 4 * s, Q.y1 - 4 * s, 1.8 * s, 2, 27147, 1);
  for (int32_t k = 0; k < l.line_count; ++k) loading_text(p, sc->lines[k], sc->line_colours[k], l.lines[k]);
  for (int32_t k = 0; k < l.bar_count; ++k) {
    const ld_bar &bar = sc->bars[k];
    const fe_rect G = fe_view_rect(&v, l.gauges[k]);
    // This is the same function ld_scene_diff compares with. If the drawn end were worked out
    // differently, a visible change could go without a repaint.
    const int32_t r = ld_fill_right(&l, k, bar.fraction);
    loading_text(p, bar.label, bar.label_colour, l.labels[k]);
    if (fe_op *o = op(p, FE_OP_FILL, G.x0, G.y0, G.x1, G.y1, 1))
      o->flags = 1, o->radius = 3 * s, o->edge = 2.5 * s, set_rgb(o->colour, 0.03f, 0.03f, 0.028f);
    // The fill starts at G.x0 + s, so a smaller r would give a sliver or an inverted rectangle. At
    // fraction 0 the end is about one unit in and nothing is drawn.
    if (r > G.x0 + 1.5 * s)
      if (fe_op *o = op(p, FE_OP_FILL2, G.x0 + s, G.y0 + s, r, G.y1 - s, 1)) {
        o->flags = 0x80, o->radius = 2 * s, o->alpha = 0.95f;
        fe::rgb_of(bar.colour, o->colour);
      }
    // Eleven ticks mark the tenths, with longer ones at 0, 5 and 10. They lie below the gauge and
    // do not depend on the fraction, so a gauge repaint need not cover them fully.
    for (int32_t t = 0; t <= 10; ++t) {
      const double x = G.x0 + t * (G.x1 - G.x0) / 10.0;
      const double bottom = G.y1 + (t % 5 == 0 ? 5 : 3.5) * s;
      if (fe_op *o = op(p, FE_OP_FILL2, x - 0.35 * s, G.y1 + 1.5 * s, x + 0.35 * s, bottom, 1))
        o->alpha = 0.5f, set_rgb(o->colour, 0.85f, 0.78f, 0.62f);
    }
  }
}

// The plaque's half width in canvas units for a title (100 to 300).
double plaque_half(const char *title, double size, double s) {
  int32_t w = 0;
  if (!title || !*title || !fe_stb_measure(size, 400, 0, title, int32_t(std::strlen(title)), &w, nullptr))
    return 100;
  // The measured pixels go back to canvas units, plus 64 for the margins: 400 pixels at scale 2
  // give 264 and a half width of 132. A missing, empty or unmeasurable title gets the minimum.
  const double m = w / s + 64;
  return m < 200 ? 100 : m > 600 ? 300 : m / 2;
}

void compose_plaque(fe_painter *p, const ld_scene *sc, const ld_layout &l) {
  const double s = p->view.scale_y;
  const double size = (l.plaque.y1 - l.plaque.y0) * 0.4 * s;
  const double half = plaque_half(sc->title, size, s);
  const fe_view &v = p->view;
  const double cx = (l.plaque.x0 + l.plaque.x1) / 2.0;
  // Only the centre of the layout's plaque is used across, so the width follows the title: 220 to
  // 420 on the canvas at least, 20 to 620 at most.
  const fe_rect R{
      int32_t(std::lround(fe_view_x(&v, cx - half))), int32_t(std::lround(fe_view_y(&v, l.plaque.y0))),
      int32_t(std::lround(fe_view_x(&v, cx + half))), int32_t(std::lround(fe_view_y(&v, l.plaque.y1)))};
  shadow(p, R, 1.5 * s, 3 * s, 3 * s, 8 * s, 0.7f);
  if (fe_op *o = panel(p, R, 2, 0, 15957, 2.5 * s, 3.6 * s))
    o->ragged = 2 * s, o->cut = 8 * s, o->cut_corner = 3;
  const double in = 7.5 * s;
  stud(p, R.x0 + in, R.y0 + in, 2.4 * s, 2, 15958, 1);
  stud(p, R.x1 - in, R.y0 + in, 2.4 * s, 2, 15959, 1);
  stud(p, R.x1 - in, R.y1 - in, 2.4 * s, 2, 15961, 1);
  fe_text_style st{};
  st.face = 0, st.weight = 400, st.size = size, st.spacing = 0.04, st.flags = 5, st.wear = 0.22;
  st.wear_wavelength = 40, st.emboss = 0.5 * s, st.fit = 1, st.seed = 15957;
  set_rgb(st.colour, 0.12f, 0.1f, 0.08f);
  // The text area is 18 units in from each end, which leaves 28 units more than the measured title
  // while the width is not clamped.
  fe::add_text(p, &st, sc->title, fe_view_x(&v, cx - half + 18), R.y0, fe_view_x(&v, cx + half - 18), R.y1);
}

}  // namespace

int fe_paint_loading(fe_painter *p, const ld_scene *sc, uint32_t *pixels, int32_t stride, fe_rect dirty,
                     int32_t threads) {
  if (!sc || !pixels || !p || sc->width <= 0 || sc->height <= 0 || sc->kind == 0) return 0;
  const fe_rect clip = fe_rect_intersect(dirty, {0, 0, sc->width, sc->height});
  // Nothing to paint counts as success, and the painter has not been touched yet.
  if (fe_rect_empty(clip)) return 1;
  ld_layout l;
  ld_layout_scene(&l, sc);
  // The view must be set before composing, because the compose functions take their scale and
  // positions from the painter.
  p->view = l.view;
  // The painter is reused between calls, so the previous scene's ops are dropped here; the
  // prepared picture and its grids are kept.
  p->op_count = 0, p->clip_on = 0, p->background_mode = 0;
  if (sc->kind == LD_KIND_LOADING) {
    if (!prepare(p, sc, threads)) return 0;
    compose_loading(p, sc, l);
  } else if (sc->title[0]) {
    compose_plaque(p, sc, l);
  }
  // The whole scene is composed even for a small change, and clip limits which pixels are painted.
  // A plaque without a title arrives here with no ops.
  fe::execute(p, pixels, stride, clip, 0, threads);
  return 1;
}
