// Separable Catmull-Rom resampling whose support widens when a picture shrinks, with the
// treatments of the game's 16-bit pictures, and the cache that keeps the results per frame.
#include "fa_picture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dvh_rgb565.h"

namespace {

float smoothstep(float z) {
  return z < 0 ? 0.f : z > 1 ? 1.f : z * z * (3 - 2 * z);
}

// Scales each field by its own maximum, 31 or 63, so a full field gives exactly 1 and 0xFFFF
// becomes pure white.
void rgb565(uint16_t p, float &r, float &g, float &b) {
  r = float(p >> 11) / 31.f;
  g = float((p >> 5) & 63) / 63.f;
  b = float(p & 31) / 31.f;
}

}  // namespace

// Builds the filter table of one axis: n destination samples spread evenly over lo..hi of a source
// N samples long. Each sample gets a first source index, a tap count and a row of max_taps
// weights. On 0 the axis is empty and owns nothing; on 1 the caller releases it with fa_axis_free.
int fa_axis_build(fa_axis *a, int32_t n, double lo, double hi, int32_t N) {
  *a = fa_axis{};
  if (n <= 0 || N <= 0) return 0;
  // span is the number of source samples per destination sample. s stretches the kernel only when
  // shrinking, so every source sample still contributes; when enlarging it stays 1 and the kernel
  // interpolates.
  const double span = (hi - lo) / n, s = span > 1 ? span : 1;
  // The kernel reaches 2 * s to either side, and rounding both ends outwards adds fewer than three
  // samples, so the extra 4 is enough. Shrinking 100 to 50 gives s = 2 and 12 taps of room.
  const int32_t max_taps = int32_t(std::ceil(4 * s)) + 4;
  a->n = n, a->max_taps = max_taps;
  a->first = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(n)));
  a->taps = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(n)));
  a->weights = static_cast<float *>(std::malloc(sizeof(float) * size_t(n) * size_t(max_taps)));
  if (!a->first || !a->taps || !a->weights) return fa_axis_free(a), 0;
  // The range starts inverted so that the first sample's bounds replace both ends.
  a->lowest = N - 1, a->highest = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Centre of destination sample i in source coordinates, where source pixel k covers k..k+1 and
    // has its centre at k + 0.5. With 100 to 50, sample 0 has c = 1, first = -3, last = 5 and so 9
    // taps.
    const double c = lo + (i + 0.5) * span;
    const int32_t first = int32_t(std::floor(c - 2 * s)), last = int32_t(std::ceil(c + 2 * s));
    int32_t taps = last - first + 1;
    if (taps > max_taps) taps = max_taps;
    float *w = a->weights + size_t(i) * size_t(max_taps);
    double sum = 0;
    for (int32_t k = 0; k < taps; ++k) {
      // Distance from the source pixel's centre to c in kernel units. The two cubics below are the
      // inner and outer pieces of Catmull-Rom; the outer one is negative, so sums can overshoot
      // the source range, and pack has to clamp.
      const float x = float(std::fabs((first + k + 0.5 - c) / s));
      float v = 0;
      if (x < 1)
        v = 1.5f * x * x * x - 2.5f * x * x + 1;
      else if (x < 2)
        v = -0.5f * x * x * x + 2.5f * x * x - 4 * x + 2;
      w[k] = v;
      sum += v;
    }
    // A sum this small cannot be divided by, so the sample falls back to a single tap of full
    // weight.
    if (sum <= 1e-9 || taps < 1) {
      taps = 1;
      w[0] = 1;
    } else {
      // Weights are normalised to a sum of 1, which keeps flat areas at their value. A stretched
      // kernel needs this: with s = 2 the raw weights add up to about 2.
      for (int32_t k = 0; k < taps; ++k) w[k] = float(w[k] / sum);
    }
    // first is stored unclamped and may be negative or run past the end. The reader must clamp
    // every first + k, which repeats the edge pixel; only lowest and highest are clamped here.
    a->first[i] = first, a->taps[i] = taps;
    int32_t f = first < 0 ? 0 : first > N - 1 ? N - 1 : first;
    int32_t l = first + taps - 1;
    l = l < 0 ? 0 : l > N - 1 ? N - 1 : l;
    if (f < a->lowest) a->lowest = f;
    if (l > a->highest) a->highest = l;
  }
  return 1;
}

// Also serves a partly allocated axis, since fa_axis_build clears the struct before its first
// malloc and free accepts null. The reset makes a second call do nothing.
void fa_axis_free(fa_axis *a) {
  std::free(a->first), std::free(a->taps), std::free(a->weights);
  *a = fa_axis{};
}

void fa_bitmap_free(fa_bitmap *b) {
  if (!b) return;
  std::free(b->pixels);
  *b = fa_bitmap{};
}

namespace {

// Turns a filtered sum of R, G, B, A floats into a 32-bit pixel with alpha on top. The colours are
// already multiplied by alpha, because transparent source pixels enter the sums as zeros.
inline uint32_t pack(const float *p, bool sharp) {
  float R = p[0], G = p[1], B = p[2], A = p[3];
  uint32_t a;
  if (sharp && A > 0 && A < 1) {
    // Sharpening maps alpha 0.25..0.75 onto 0..1 and eases it, which narrows the soft edge. Alpha
    // 0.375 gives h = 0.25 and al = 0.15625, stored as 40; alpha 0.5 stays 0.5.
    const float h = (A - 0.25f) * 2;
    const float al = h < 0 ? 0.f : h > 1 ? 1.f : h * h * (3 - 2 * h);
    // The colours take the same factor as the alpha, otherwise they would no longer be multiplied
    // by the alpha that is stored.
    const float f = al / A;
    R *= f, G *= f, B *= f;
    if (h < 0)
      a = 0;
    else if (h > 1)
      a = 255;
    else {
      int v = int(al * 255 + 0.5f);
      a = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  } else if (A <= 0 && sharp) {
    a = 0;
  } else if (A > 1) {
    a = 255;
  } else {
    int v = int(A * 255 + 0.5f);
    a = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  // Limits a colour to 0..a. A premultiplied colour above its alpha, possible through the kernel's
  // overshoot, would make the edge too bright when fa_blit_over adds it to the background.
  auto chan = [a](float c) {
    int v = int(c * 255 + 0.5f);
    if (c < 0 || v < 0) v = 0;
    return uint32_t(uint32_t(v) > a ? a : uint32_t(v));
  };
  return a << 24 | chan(R) << 16 | chan(G) << 8 | chan(B);
}

#if defined(__SSE2__)
// Four packed floats per pixel: each lane takes the same multiplications and additions, in the
// same order, as the scalar sums below, so the results are the same bits.
using quad = __m128;
inline quad quad_zero() {
  return _mm_setzero_ps();
}
inline quad quad_load(const float *p) {
  return _mm_loadu_ps(p);
}
// Unaligned on purpose: pack stores into a plain float array that has no 16-byte alignment
// guarantee.
inline void quad_store(float *p, quad q) {
  _mm_storeu_ps(p, q);
}
// The product and the sum are separate operations. A fused multiply-add rounds once instead of
// twice and could change the last bits.
inline quad quad_add_scaled(quad acc, float w, quad v) {
  return _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w), v));
}
#else
struct quad {
  float v[4];
};
inline quad quad_zero() {
  return quad{{0, 0, 0, 0}};
}
inline quad quad_load(const float *p) {
  return quad{{p[0], p[1], p[2], p[3]}};
}
inline void quad_store(float *p, quad q) {
  for (int k = 0; k < 4; ++k) p[k] = q.v[k];
}
inline quad quad_add_scaled(quad acc, float w, quad v) {
  for (int k = 0; k < 4; ++k) acc.v[k] += w * v.v[k];
  return acc;
}
#endif

#if defined(__SSE2__)
// pack without FA_SHARP_ALPHA in four lanes: the same float steps, truncations and clamps.
inline uint32_t pack_plain(quad q) {
  const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(q, _mm_set1_ps(255.f)), _mm_set1_ps(0.5f)));
  // Alpha: 255 above 1, else its value clamped to 0..255 (a value that is not a number truncates
  // to the lowest integer and so to 0, as in the scalar conversion).
  const __m128 A = _mm_shuffle_ps(q, q, 0xFF);
  __m128i a = _mm_shuffle_epi32(v, 0xFF);
  a = _mm_andnot_si128(_mm_cmplt_epi32(a, _mm_setzero_si128()), a);
  const __m128i full = _mm_set1_epi32(255);
  // The float comparison is needed besides the integer one: an alpha too large for 32 bits
  // converts to the lowest integer, which the step above has already turned into 0.
  const __m128i over =
      _mm_or_si128(_mm_cmpgt_epi32(a, full), _mm_castps_si128(_mm_cmpgt_ps(A, _mm_set1_ps(1.f))));
  a = _mm_or_si128(_mm_andnot_si128(over, a), _mm_and_si128(over, full));
  // Colours: 0 when negative (before or after the conversion), at most the alpha.
  const __m128i negative = _mm_or_si128(_mm_castps_si128(_mm_cmplt_ps(q, _mm_setzero_ps())),
                                        _mm_cmplt_epi32(v, _mm_setzero_si128()));
  __m128i c = _mm_andnot_si128(negative, v);
  // SSE2 has no minimum for signed 32-bit lanes, so a comparison and two masks choose the smaller
  // of colour and alpha.
  const __m128i above = _mm_cmpgt_epi32(c, a);
  c = _mm_or_si128(_mm_andnot_si128(above, c), _mm_and_si128(above, a));
  // _mm_store_si128 requires a 16-byte aligned address.
  alignas(16) int32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(out), c);
  return uint32_t(_mm_cvtsi128_si32(a)) << 24 | uint32_t(out[0]) << 16 | uint32_t(out[1]) << 8 |
         uint32_t(out[2]);
}

inline uint32_t pack(quad q, bool sharp) {
  if (!sharp) return pack_plain(q);
  float sum[4];
  quad_store(sum, q);
  return pack(sum, sharp);
}
#else
inline uint32_t pack(quad q, bool sharp) {
  return pack(q.v, sharp);
}
#endif

// The shared filter over a working image of four floats per pixel.
int filter(const float *img, int32_t width, int32_t height, const double *rect, int32_t dw, int32_t dh,
           bool sharp, fa_bitmap *out) {
  // The limit bounds the buffer sizes computed below. Every failure path returns 0 with out
  // untouched.
  if (dw <= 0 || dh <= 0 || dw > 32768 || dh > 32768) return 0;
  const double x0 = rect ? rect[0] : 0, y0 = rect ? rect[1] : 0, x1 = rect ? rect[2] : width,
               y1 = rect ? rect[3] : height;
  // Written as a negated comparison so that a rectangle containing NaN is refused along with an
  // empty or reversed one.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return 0;
  fa_axis ax, ay;
  if (!fa_axis_build(&ax, dw, x0, x1, width)) return 0;
  if (!fa_axis_build(&ay, dh, y0, y1, height)) return fa_axis_free(&ax), 0;
  // The horizontal results of the source rows the vertical taps of the current destination row
  // read: a window of at most max_taps rows that only moves down, kept in a ring.
  const int32_t ring = ay.max_taps;
  float *mid = static_cast<float *>(std::malloc(sizeof(float) * 4 * size_t(dw) * size_t(ring)));
  int32_t *held = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(ring)));
  uint32_t *px = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * size_t(dw) * size_t(dh)));
  // The source columns of every tap, clamped into the picture once.
  int32_t *columns = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(dw) * size_t(ax.max_taps)));
  if (!mid || !held || !px || !columns) {
    std::free(mid), std::free(held), std::free(px), std::free(columns), fa_axis_free(&ax), fa_axis_free(&ay);
    return 0;
  }
  for (int32_t i = 0; i < dw; ++i)
    for (int32_t k = 0; k < ax.taps[i]; ++k) {
      const int32_t c = ax.first[i] + k;
      columns[size_t(i) * size_t(ax.max_taps) + size_t(k)] = c < 0 ? 0 : c > width - 1 ? width - 1 : c;
    }
  // held names the source row each ring slot contains; -1 matches no row, so every slot starts out
  // empty.
  for (int32_t k = 0; k < ring; ++k) held[k] = -1;
  auto clamp_row = [height](int32_t r) { return r < 0 ? 0 : r > height - 1 ? height - 1 : r; };
  // The horizontal pass of source row r, into its place in the ring.
  auto across = [&](int32_t r) {
    // Row r lives in slot r % ring. The rows of one window are consecutive and at most ring many,
    // so no two share a slot: with a ring of 8, row 8 replaces row 0, which that window can't also
    // contain.
    float *dst = mid + size_t(r % ring) * size_t(dw) * 4;
    // Neighbouring destination rows share most of their source rows, and clamping at the edges
    // repeats one, so most requests end here without filtering again.
    if (held[r % ring] == r) return dst;
    held[r % ring] = r;
    const float *src = img + size_t(r) * size_t(width) * 4;
    for (int32_t i = 0; i < dw; ++i) {
      const float *w = ax.weights + size_t(i) * size_t(ax.max_taps);
      const int32_t *c = columns + size_t(i) * size_t(ax.max_taps);
      quad s = quad_zero();
      for (int32_t k = 0, taps = ax.taps[i]; k < taps; ++k)
        s = quad_add_scaled(s, w[k], quad_load(src + size_t(c[k]) * 4));
      quad_store(dst + size_t(i) * 4, s);
    }
    return dst;
  };
  std::vector<const float *> src(size_t(ay.max_taps));
  for (int32_t j = 0; j < dh; ++j) {
    const float *w = ay.weights + size_t(j) * size_t(ay.max_taps);
    const int32_t taps = ay.taps[j];
    // All rows are fetched before any pixel is summed. The pointers stay good for the whole
    // destination row because none of its rows can evict another.
    for (int32_t k = 0; k < taps; ++k) src[size_t(k)] = across(clamp_row(ay.first[j] + k));
    uint32_t *row = px + size_t(j) * size_t(dw);
    int32_t i = 0;
    // Two pixels at a time: two independent sums, each tap after tap as for one.
    for (; i + 2 <= dw; i += 2) {
      quad a = quad_zero(), b = quad_zero();
      for (int32_t k = 0; k < taps; ++k) {
        a = quad_add_scaled(a, w[k], quad_load(src[size_t(k)] + size_t(i) * 4));
        b = quad_add_scaled(b, w[k], quad_load(src[size_t(k)] + size_t(i) * 4 + 4));
      }
      row[i] = pack(a, sharp);
      row[i + 1] = pack(b, sharp);
    }
    for (; i < dw; ++i) {
      quad acc = quad_zero();
      for (int32_t k = 0; k < taps; ++k)
        acc = quad_add_scaled(acc, w[k], quad_load(src[size_t(k)] + size_t(i) * 4));
      row[i] = pack(acc, sharp);
    }
  }
  std::free(columns), std::free(held);
  std::free(mid), fa_axis_free(&ax), fa_axis_free(&ay);
  // The pixel buffer passes to the caller, who releases it with fa_bitmap_free.
  out->width = dw, out->height = dh, out->pixels = px;
  return 1;
}

// Averages each opaque pixel with those of its eight neighbours that are opaque and nearly the
// same colour, which evens out small colour steps and leaves real edges alone. Alpha is not
// changed. Without memory for the copy the picture simply stays as it was.
void smooth_image(float *img, const uint8_t *mask, int32_t w, int32_t h) {
  float *copy = static_cast<float *>(std::malloc(sizeof(float) * 4 * size_t(w) * size_t(h)));
  if (!copy) return;
  std::memcpy(copy, img, sizeof(float) * 4 * size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (!mask[i]) continue;
      const float *p = img + i * 4;
      // The pixel itself counts twice, so the total is never zero even when no neighbour
      // qualifies.
      float sr = 2 * p[0], sg = 2 * p[1], sb = 2 * p[2], total = 2;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t j = size_t(ny) * size_t(w) + size_t(nx);
          if (!mask[j]) continue;
          // Neighbours are read from img while results go to copy; in place, pixels already
          // smoothed would feed into later ones.
          const float *q = img + j * 4;
          float d = std::fabs(q[0] - p[0]);
          d = std::fmax(d, std::fabs(q[1] - p[1]));
          d = std::fmax(d, std::fabs(q[2] - p[2]));
          // The largest channel difference decides. For plain 16-bit colours this admits one step
          // of red or blue (1/31, about 0.032) or two of green, but not two of red (about 0.065).
          if (d > 0.045f) continue;
          sr += q[0], sg += q[1], sb += q[2], total += 1;
        }
      copy[i * 4] = sr / total, copy[i * 4 + 1] = sg / total, copy[i * 4 + 2] = sb / total;
    }
  std::memcpy(img, copy, sizeof(float) * 4 * size_t(w) * size_t(h));
  std::free(copy);
}

}  // namespace

// Strengthens the red glow of a picture where it is redder than its companion. The first pass
// gives each pixel a weight, the second spreads the weights over the neighbourhood and blends the
// colours towards a brighter red. comp must hold h rows of cstride pixels, aligned with the
// picture.
void fa_hover_lift(float *img, const uint8_t *mask, int32_t w, int32_t h, const uint16_t *comp,
                   int32_t cstride, uint16_t key, int32_t keyed) {
  if (!img || !mask || !comp || w <= 0 || h <= 0 || cstride < w) return;
  std::vector<float> wt(size_t(w) * size_t(h), 0.f);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (!mask[i]) continue;
      const float R = img[i * 4], G = img[i * 4 + 1], B = img[i * 4 + 2];
      // Redness is how far red exceeds the stronger of green and blue. o below is the part of it
      // the companion lacks; where the companion is transparent, all of it counts.
      const float hr = R - std::fmax(G, B);
      const uint16_t c = comp[size_t(y) * size_t(cstride) + size_t(x)];
      float o;
      if (keyed && c == key) {
        o = hr;
      } else {
        float cr, cg, cb;
        rgb565(c, cr, cg, cb);
        o = hr - (cr - std::fmax(cg, cb));
      }
      // Runs from 0 at a green to red ratio of 0.3 to 1 at 0.46, fading out orange and yellow
      // tones. A pixel without red gets a value above 1 and so no weight.
      const float t = R > 0 ? (G / R - 0.3f) / 0.16f : 4.375f;
      int32_t d = x;
      if (w - 1 - x < d) d = w - 1 - x;
      if (y < d) d = y;
      if (h - 1 - y < d) d = h - 1 - y;
      // All four conditions must hold, since any factor of 0 cancels the weight. The last one uses
      // the distance to the nearest border: nothing up to 2 pixels away, half at 4, full from 6.
      wt[i] = smoothstep((o - 0.045f) / 0.095f) * smoothstep((hr - 0.07f) / 0.09f) * (1 - smoothstep(t)) *
              smoothstep((float(d) - 2) * 0.25f);
    }
  // Needs the finished weights of pixels to the right and below, and changes img, from which the
  // weights are computed, so the two passes can't be merged.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (!mask[i]) continue;
      float s5 = 0, s3 = 0, best = 0;
      int32_t n5 = 0, n3 = 0;
      for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const float v = wt[size_t(ny) * size_t(w) + size_t(nx)];
          s5 += v, ++n5;
          if (std::abs(dx) <= 1 && std::abs(dy) <= 1) s3 += v, ++n3;
          const float cheb = float(std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy));
          // The strongest weight nearby, reduced by distance: in full for the pixel itself, 0.75
          // in the first ring, 0.5 in the second.
          best = std::fmax(best, v * (1 - 0.25f * cheb));
        }
      const float m5 = n5 ? s5 / n5 : 0, m3 = n3 ? s3 / n3 : 0;
      // The 5x5 mean gates everything, so isolated red pixels have little effect. With m5 = 0.145
      // and m3 = 0.5, b is 0.5 and u is 0.5 * 0.8 = 0.4.
      const float b = smoothstep((m5 - 0.07f) / 0.15f), g = b * best, u = b * std::fmin(1.f, 1.6f * m3);
      float *p = img + i * 4;
      // The target colour follows the pixel's own red, from a dark red at 0.1 to a bright one at
      // 0.55, so shading survives the lift.
      const float t = (p[0] - 0.1f) / 0.45f;
      float tr, tg, tb;
      if (t < 0)
        tr = 0.8f, tg = 0.1f, tb = 0.06f;
      else if (t > 1)
        tr = 1.f, tg = 0.26f, tb = 0.14f;
      else
        tr = 0.8f + 0.2f * t, tg = 0.1f + 0.16f * t, tb = 0.06f + 0.08f * t;
      p[0] += (tr - p[0]) * u, p[1] += (tg - p[1]) * u, p[2] += (tb - p[2]) * u;
      // Beside a strong pixel the peak can exceed the local mean; 35 percent of the excess then
      // adds a weaker pull towards a fixed red.
      if (g > u) {
        const float f = (g - u) * 0.35f;
        p[0] += (0.85f - p[0]) * f, p[1] += (0.2f - p[1]) * f, p[2] += (0.08f - p[2]) * f;
      }
    }
}

int fa_resample16(const fa_picture *pic, const double *rect, int32_t dw, int32_t dh, unsigned flags,
                  fa_bitmap *out) {
  if (!pic || !out || !pic->pixels || pic->width <= 0 || pic->height <= 0) return 0;
  // The width may not exceed the stride, or rows would run into each other.
  if (pic->width > (pic->stride < 8192 ? pic->stride : 8192) || pic->height > 8192) return 0;
  const int32_t w = pic->width, h = pic->height;
  float *img = static_cast<float *>(std::malloc(sizeof(float) * 4 * size_t(w) * size_t(h)));
  uint8_t *mask = static_cast<uint8_t *>(std::malloc(size_t(w) * size_t(h)));
  if (!img || !mask) {
    std::free(img), std::free(mask);
    return 0;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t p = pic->pixels[size_t(y) * size_t(pic->stride) + size_t(x)];
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      float *o = img + i * 4;
      // The key is compared as the raw 16-bit value, before conversion. Such pixels become all
      // zeros, alpha included, so their key colour can't bleed into the edges during filtering.
      if (pic->keyed && p == pic->key) {
        mask[i] = 0, o[0] = o[1] = o[2] = o[3] = 0;
      } else {
        mask[i] = 1;
        rgb565(p, o[0], o[1], o[2]);
        o[3] = 1;
      }
    }
  if ((flags & FA_HOVER_LIFT) && pic->companion && pic->companion_stride >= w)
    fa_hover_lift(img, mask, w, h, pic->companion, pic->companion_stride, pic->key, pic->keyed);
  // Runs after the hover lift, so the lifted colours are smoothed too.
  if (flags & FA_SMOOTH) smooth_image(img, mask, w, h);
  // Without a key every alpha is 1 and there is no edge to sharpen, so the plain packing is used.
  if (!pic->keyed) flags &= ~FA_SHARP_ALPHA;
  const int ok = filter(img, w, h, rect, dw, dh, (flags & FA_SHARP_ALPHA) != 0, out);
  std::free(img), std::free(mask);
  return ok;
}

// The top byte of the source pixels is ignored and each counts as opaque.
int fa_resample32(const uint32_t *pixels, int32_t width, int32_t height, int32_t stride, const double *rect,
                  int32_t dw, int32_t dh, fa_bitmap *out) {
  if (!pixels || !out || height < 1 || height > 8192 || width <= 0 || width > (stride < 8192 ? stride : 8192))
    return 0;
  float *img = static_cast<float *>(std::malloc(sizeof(float) * 4 * size_t(width) * size_t(height)));
  if (!img) return 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(stride) + size_t(x)];
      float *o = img + (size_t(y) * size_t(width) + size_t(x)) * 4;
      o[0] = float((p >> 16) & 255) / 255.f, o[1] = float((p >> 8) & 255) / 255.f,
      o[2] = float(p & 255) / 255.f;
      o[3] = 1;
    }
  const int ok = filter(img, width, height, rect, dw, dh, false, out);
  std::free(img);
  return ok;
}

// Decodes an uncompressed (2) or run-length (10) true-colour TGA without a colour map into opaque
// pixels, top row first. The outputs are set only on success, and the caller then owns the
// malloc'd pixels.
int fa_tga_decode(const uint8_t *d, size_t size, uint32_t **out_pixels, int32_t *out_w, int32_t *out_h) {
  if (!d || !out_pixels || !out_w || !out_h || size < 18) return 0;
  if (d[1] != 0 || (d[2] != 2 && d[2] != 10)) return 0;
  const int32_t w = d[12] | d[13] << 8, h = d[14] | d[15] << 8, bpp = d[16];
  if (w < 1 || w > 8192 || h < 1 || h > 8192) return 0;
  if (bpp != 16 && bpp != 24 && bpp != 32) return 0;
  const bool top_first = (d[17] & 0x20) != 0;
  const size_t bytes = size_t(bpp / 8), total = size_t(w) * size_t(h);
  // The pixel data follows the 18-byte header and an identification field whose length is the
  // first byte.
  size_t at = 18 + size_t(d[0]);
  auto read = [&](const uint8_t *p) -> uint32_t {
    if (bytes == 2) {
      const uint32_t v = uint32_t(p[0] | p[1] << 8);
      return 0xFF000000u | dvh_widen5(v >> 10 & 31) << 16 | dvh_widen5(v >> 5 & 31) << 8 | dvh_widen5(v & 31);
    }
    // TGA stores blue first. A fourth byte, if there is one, is skipped and the pixel is made
    // opaque.
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  uint32_t *px = static_cast<uint32_t *>(std::malloc(total * 4));
  if (!px) return 0;
  size_t n = 0;
  if (d[2] == 2) {
    // at is checked first because size - at is unsigned and would wrap. Dividing instead of
    // multiplying keeps the comparison free of overflow.
    if (at > size || (size - at) / bytes < total) return std::free(px), 0;
    for (; n < total; ++n, at += bytes) px[n] = read(d + at);
  } else {
    while (n < total) {
      if (at >= size) return std::free(px), 0;
      const uint8_t p = d[at++];
      // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats one
      // pixel 4 times, 0x03 is followed by 4 separate pixels.
      const size_t count = size_t(p & 0x7F) + 1;
      // Refuses a packet that would write past the end of px.
      if (count > total - n) return std::free(px), 0;
      if (p & 0x80) {
        if (size - at < bytes) return std::free(px), 0;
        const uint32_t v = read(d + at);
        at += bytes;
        for (size_t k = 0; k < count; ++k) px[n++] = v;
      } else {
        if ((size - at) / bytes < count) return std::free(px), 0;
        for (size_t k = 0; k < count; ++k, at += bytes) px[n++] = read(d + at);
      }
    }
  }
  // Rows stored bottom first are swapped pairwise; the middle row of an odd height stays in place.
  if (!top_first)
    for (int32_t y = 0; y < h / 2; ++y) {
      uint32_t *a = px + size_t(y) * size_t(w), *b = px + size_t(h - 1 - y) * size_t(w);
      for (int32_t x = 0; x < w; ++x) std::swap(a[x], b[x]);
    }
  *out_pixels = px, *out_w = w, *out_h = h;
  return 1;
}

// Draws a premultiplied bitmap over dst with its corner at x, y. clip must lie inside dst, as
// nothing else bounds the writes.
void fa_blit_over(uint32_t *dst, int32_t stride, fe_rect clip, const fa_bitmap *bm, int32_t x, int32_t y) {
  if (!dst || !bm || !bm->pixels) return;
  const fe_rect r = fe_rect_intersect({x, y, x + bm->width, y + bm->height}, clip);
  if (fe_rect_empty(r)) return;
  for (int32_t j = r.y0; j < r.y1; ++j) {
    const uint32_t *s = bm->pixels + size_t(j - y) * size_t(bm->width) + size_t(r.x0 - x);
    uint32_t *o = dst + size_t(j) * size_t(stride) + size_t(r.x0);
    for (int32_t i = r.x0; i < r.x1; ++i, ++s, ++o) {
      const uint32_t v = *s, a = v >> 24;
      if (a == 255) {
        *o = v;
      } else if (a) {
        const uint32_t f = *o, inv = 255 - a;
        uint32_t res = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          // Source plus background times the remaining alpha, rounded. Source 128 at alpha 128
          // over 255 gives 128 + (255 * 127 + 127) / 255 = 255. The cap below keeps an overflow
          // out of the next channel.
          uint32_t c = ((v >> sh) & 255) + (((f >> sh) & 255) * inv + 127) / 255;
          if (c > 255) c = 255;
          res |= c << sh;
        }
        *o = res;
      }
    }
  }
}

// last_use orders entries for eviction, while last_frame protects those used in the current frame.
struct fa_cache_entry {
  uint8_t key[64];
  fa_bitmap bitmap;
  uint64_t last_use, last_frame;
  int32_t in_use;
};

struct fa_cache {
  fa_cache_entry entries[256];
  uint64_t budget, bytes, clock, frame, hits, misses;
  int32_t count;
};

// calloc leaves every slot unused and all counters at zero. The budget is in bytes of pixels.
fa_cache *fa_cache_create(uint64_t budget) {
  auto *c = static_cast<fa_cache *>(std::calloc(1, sizeof(fa_cache)));
  if (c) c->budget = budget;
  return c;
}

// Frees every bitmap, so pointers handed out earlier become invalid. The clock, the frame number
// and the hit and miss counts carry on.
void fa_cache_clear(fa_cache *c) {
  if (!c) return;
  for (auto &e : c->entries)
    if (e.in_use) fa_bitmap_free(&e.bitmap), e.in_use = 0;
  c->bytes = 0, c->count = 0;
}

void fa_cache_destroy(fa_cache *c) {
  fa_cache_clear(c);
  std::free(c);
}

// Starts a new frame, which makes the entries of earlier frames evictable. Pointers from the
// previous frame may dangle after the next insertion, so they must be fetched again.
void fa_cache_begin(fa_cache *c) {
  if (c) ++c->frame;
}

namespace {

// Copies four doubles. A null rectangle leaves the bytes at the zeros the caller put there.
void put_rect(uint8_t *k, const double *rect) {
  if (rect) std::memcpy(k, rect, 32);
}

const fa_bitmap *lookup(fa_cache *c, const uint8_t key[64]) {
  for (auto &e : c->entries)
    if (e.in_use && std::memcmp(e.key, key, 64) == 0) {
      // A hit also moves the entry into the current frame, so insert won't evict it before the
      // next fa_cache_begin.
      e.last_use = ++c->clock, e.last_frame = c->frame, ++c->hits;
      return &e.bitmap;
    }
  ++c->misses;
  return nullptr;
}

// Takes ownership of bm: it is either stored or freed. Each round evicts the least recently used
// entry of an earlier frame, until there is a free slot and the budget fits. With a budget of
// 1000, 900 in use and 200 wanted, evicting 400 is enough.
const fa_bitmap *insert(fa_cache *c, const uint8_t key[64], fa_bitmap bm) {
  const uint64_t B = uint64_t(bm.width) * uint64_t(bm.height) * 4;
  for (;;) {
    fa_cache_entry *free_slot = nullptr, *victim = nullptr;
    for (auto &e : c->entries) {
      if (!e.in_use) {
        if (!free_slot) free_slot = &e;
      } else if (e.last_frame != c->frame && (!victim || e.last_use < victim->last_use)) {
        victim = &e;
      }
    }
    if (free_slot && c->budget >= c->bytes + B) {
      victim = nullptr;
    } else if (victim) {
      c->bytes -= uint64_t(victim->bitmap.width) * uint64_t(victim->bitmap.height) * 4;
      fa_bitmap_free(&victim->bitmap);
      victim->in_use = 0, --c->count;
      // Scans again, as one eviction may not free enough bytes. Each round removes an entry, so
      // the loop ends.
      continue;
    } else if (!free_slot) {
      // All 256 slots are in use by the current frame, so the bitmap can't be kept. With a slot
      // free but nothing to evict, the code below stores it even over the budget.
      fa_bitmap_free(&bm);
      return nullptr;
    }
    std::memcpy(free_slot->key, key, 64);
    free_slot->bitmap = bm;
    free_slot->last_use = ++c->clock, free_slot->last_frame = c->frame, free_slot->in_use = 1;
    ++c->count, c->bytes += B;
    return &free_slot->bitmap;
  }
}

}  // namespace

void fa_cache_key16(uint8_t k[64], const fa_picture *p, const double *rect, int32_t dw, int32_t dh,
                    unsigned flags) {
  // lookup compares all 64 bytes, so the unused ones need a fixed value too.
  std::memset(k, 0, 64);
  const int32_t f = int32_t(flags);
  // The pixels and the companion are not part of the key, so the caller must change the identity
  // when either changes, or the old result is returned.
  std::memcpy(k, &p->identity, 4);
  std::memcpy(k + 4, &p->width, 4);
  std::memcpy(k + 8, &p->height, 4);
  std::memcpy(k + 12, &dw, 4);
  std::memcpy(k + 16, &dh, 4);
  std::memcpy(k + 20, &f, 4);
  std::memcpy(k + 24, &p->key, 2);
  k[26] = p->keyed ? 1 : 0;
  // The pixel depth keeps these keys apart from those of fa_cache_get32, which writes 32 at the
  // same place.
  k[27] = 16;
  put_rect(k + 32, rect);
}

// The returned bitmap belongs to the cache and must not be freed by the caller. A failed
// resampling is not remembered, so the next call tries again and counts another miss.
const fa_bitmap *fa_cache_get16(fa_cache *c, const fa_picture *p, const double *rect, int32_t dw, int32_t dh,
                                unsigned flags) {
  if (!c || !p) return nullptr;
  uint8_t key[64];
  fa_cache_key16(key, p, rect, dw, dh, flags);
  if (const fa_bitmap *hit = lookup(c, key)) return hit;
  fa_bitmap bm{};
  if (!fa_resample16(p, rect, dw, dh, flags, &bm)) return nullptr;
  return insert(c, key, bm);
}

const fa_bitmap *fa_cache_get32(fa_cache *c, uint32_t identity, const uint32_t *pixels, int32_t width,
                                int32_t height, int32_t stride, const double *rect, int32_t dw, int32_t dh) {
  if (!c || !pixels) return nullptr;
  uint8_t key[64] = {};
  std::memcpy(key, &identity, 4);
  std::memcpy(key + 4, &width, 4);
  std::memcpy(key + 8, &height, 4);
  std::memcpy(key + 12, &stride, 4);
  std::memcpy(key + 16, &dw, 4);
  std::memcpy(key + 20, &dh, 4);
  key[27] = 32;
  put_rect(key + 32, rect);
  if (const fa_bitmap *hit = lookup(c, key)) return hit;
  fa_bitmap bm{};
  if (!fa_resample32(pixels, width, height, stride, rect, dw, dh, &bm)) return nullptr;
  return insert(c, key, bm);
}

// Counts pixel bytes only, and can exceed the budget when a single frame needs more.
uint64_t fa_cache_bytes(const fa_cache *c) {
  return c ? c->bytes : 0;
}
int32_t fa_cache_entries(const fa_cache *c) {
  return c ? c->count : 0;
}
uint64_t fa_cache_hits(const fa_cache *c) {
  return c ? c->hits : 0;
}
uint64_t fa_cache_misses(const fa_cache *c) {
  return c ? c->misses : 0;
}
