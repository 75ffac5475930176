#include "soft_raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

ImDrawCallback imgui_blend_additive_hook = nullptr;
int32_t imgui_software_rgba_additive = 0;

namespace {

struct Texture {
  const uint8_t *pixels = nullptr;
  int w = 0, h = 0, bpp = 0;
};

struct Vertex {
  float x, y, u, v;
  float c[4];  // 0..255
};

// floor for values well inside the int range (callers clamp first).
inline int floor_int(float v) {
  const int i = int(v);
  return v < float(i) ? i - 1 : i;
}

// A byte value 0..255 as 0..1.
constexpr float kByte = 1.0f / 255.0f;

// Four bytes as four floats.
inline __m128 widen(const uint8_t *p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero));
}

// The four texels of the last bilinear footprint: neighbouring pixels of a magnified picture
// share them.
struct Footprint {
  int x0 = INT32_MIN, y0 = INT32_MIN;
  __m128 t00 = _mm_setzero_ps(), t10 = _mm_setzero_ps(), t01 = _mm_setzero_ps(), t11 = _mm_setzero_ps();
  float a00 = 0, a10 = 0, a01 = 0, a11 = 0;  // one-byte textures
};

// R, G, B, A as B, G, R, A (and back).
inline __m128 swap_rb(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2)); }

// Colours in a target's own channel order (Target::kSwapRB: B, G, R, A), so that a blend works
// on the stored pixel without reordering it; each channel's arithmetic is the same in either.
template <class Target>
inline __m128 ordered(__m128 v) {
  return Target::kSwapRB ? swap_rb(v) : v;
}

// Bilinear sample, clamp to edge: R, G, B, A in 0..1 (B, G, R, A when swap). The four channels
// are worked side by side, each with the same operations in the same order as one at a time.
template <bool swap>
__attribute__((always_inline)) inline __m128 sample(const Texture &t, float u, float v, Footprint &f) {
  // Coordinates far outside only ever reach the edge texels: clamp before converting.
  const float x = std::min(std::max(u * float(t.w) - 0.5f, -2.0f), float(t.w) + 1.0f);
  const float y = std::min(std::max(v * float(t.h) - 0.5f, -2.0f), float(t.h) + 1.0f);
  const int x0 = floor_int(x), y0 = floor_int(y);
  const float fx = x - float(x0), fy = y - float(y0);
  if (x0 != f.x0 || y0 != f.y0) {
    f.x0 = x0, f.y0 = y0;
    const int cx0 = std::clamp(x0, 0, t.w - 1), cx1 = std::clamp(x0 + 1, 0, t.w - 1);
    const int cy0 = std::clamp(y0, 0, t.h - 1), cy1 = std::clamp(y0 + 1, 0, t.h - 1);
    if (t.bpp == 1) {
      const uint8_t *p = t.pixels;
      f.a00 = p[cy0 * t.w + cx0], f.a10 = p[cy0 * t.w + cx1];
      f.a01 = p[cy1 * t.w + cx0], f.a11 = p[cy1 * t.w + cx1];
    } else {
      const uint8_t *row0 = t.pixels + size_t(cy0) * size_t(t.w) * 4;
      const uint8_t *row1 = t.pixels + size_t(cy1) * size_t(t.w) * 4;
      f.t00 = widen(row0 + cx0 * 4), f.t10 = widen(row0 + cx1 * 4);
      f.t01 = widen(row1 + cx0 * 4), f.t11 = widen(row1 + cx1 * 4);
      if constexpr (swap) {
        f.t00 = swap_rb(f.t00), f.t10 = swap_rb(f.t10);
        f.t01 = swap_rb(f.t01), f.t11 = swap_rb(f.t11);
      }
    }
  }
  const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  if (t.bpp == 1)
    return _mm_setr_ps(1.0f, 1.0f, 1.0f, (w00 * f.a00 + w10 * f.a10 + w01 * f.a01 + w11 * f.a11) * kByte);
  __m128 sum = _mm_mul_ps(_mm_set1_ps(w00), f.t00);
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w10), f.t10));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w01), f.t01));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w11), f.t11));
  return _mm_mul_ps(sum, _mm_set1_ps(kByte));
}

inline uint32_t to_byte(float c) {
  const float r = c + 0.5f;
  return r >= 255.0f ? 255u : r <= 0.0f ? 0u : uint32_t(r);
}

struct XrgbTarget {
  static constexpr bool kSwapRB = true;
  uint32_t *pixels;
  int width, height, pitch;
  bool additive = false;
  void mark(int, int, int, int) {}
  // s: B, G, R (and an unused fourth lane) in 0..255.
  inline void blend(int x, int y, __m128 s, float k) {
    uint32_t &d = pixels[size_t(y) * size_t(pitch) + size_t(x)];
    __m128 c;
    if (k >= 1.0f && !additive) {
      c = s;  // d x 0 + s x 1: the destination does not count
    } else {
      const __m128 dst = widen(reinterpret_cast<const uint8_t *>(&d));  // B, G, R, X
      const __m128 kk = _mm_set1_ps(k);
      c = additive ? _mm_add_ps(dst, _mm_mul_ps(s, kk))
                   : _mm_add_ps(_mm_mul_ps(dst, _mm_set1_ps(1 - k)), _mm_mul_ps(s, kk));
    }
    // + 0.5, truncated and limited to 0..255, as to_byte does.
    const __m128 r = _mm_min_ps(_mm_max_ps(_mm_add_ps(c, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // Back to B, G, R bytes; the top byte is cleared.
    const __m128i i = _mm_cvttps_epi32(r);
    const __m128i words = _mm_packs_epi32(i, i);
    d = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) & 0x00FFFFFFu;
  }
};

struct RgbaTarget {
  static constexpr bool kSwapRB = false;
  uint8_t *rgba;
  int width, height;
  uint8_t *tiles;
  int tiles_w, tiles_h;
  bool additive = false;  // never honoured on this target
  void mark(int x0, int y0, int x1, int y1) {
    if (!tiles) return;
    const int tx1 = std::min(x1 >> 5, tiles_w - 1), ty1 = std::min(y1 >> 5, tiles_h - 1);
    for (int ty = y0 >> 5; ty <= ty1; ++ty)
      for (int tx = x0 >> 5; tx <= tx1; ++tx) tiles[size_t(ty) * size_t(tiles_w) + size_t(tx)] = 1;
  }
  inline void blend(int x, int y, __m128 sv, float k) {
    alignas(16) float s[4];
    _mm_store_ps(s, sv);
    uint8_t *d = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
    const float da = float(d[3]) / 255.0f;
    const float oa = k + da * (1 - k);
    if (oa <= 0.000001f) return;
    for (int i = 0; i < 3; ++i) d[i] = uint8_t(to_byte((float(d[i]) * da * (1 - k) + s[i] * k) / oa));
    d[3] = uint8_t(to_byte(oa * 255.0f));
  }
};

// A row's candidate centres: a range that holds every centre whose rounded weights all come out
// at least 0. Each weight is linear along the row in exact arithmetic, and its rounded value
// (the same float operations as the scan's) lies within a few units of the last place of the
// terms that make it; a centre whose exact weight falls below 0 by more than a bound 64 times
// that error cannot pass, so the range ends there (and one centre further, to spare the bound any
// doubt). Worked in doubles, whose own rounding is far below the bound. Where a weight barely
// changes along the row (an edge close to level) or anything is not finite, that weight leaves
// the range as it was.
struct RowRange {
  int first, last;  // empty when first > last
};

class RowBound {
 public:
  // The scan's weights over the pixel box px0..px1 x py0..py1 (inclusive): w0 = (r0 - e0y (cx -
  // x1)) / D with r0 = e0x (cy - y1), w1 = (r1 - e1y (cx - x2)) / D with r1 = e1x (cy - y2). The
  // bounds are taken over the whole box, so that a row only places them.
  RowBound(float x1, float y1, float x2, float y2, float e0x, float e0y, float e1x, float e1y, float D, int px0,
           int px1, int py0, int py1)
      : x1_(x1), x2_(x2), e0y_(e0y), e1y_(e1y), D_(D), first_(px0), last_(px1), cl_(double(px0) + 0.5) {
    constexpr double kSlack = 1.0 / (1 << 18);
    const double cr = double(px1) + 0.5, ct = double(py0) + 0.5, cb = double(py1) + 0.5;
    const auto reach = [](double lo, double hi, double at) { return std::max(std::abs(lo - at), std::abs(hi - at)); };
    // Largest terms of each numerator, with room for the rounding of r0 and r1 themselves.
    const double m0 =
        std::abs(double(e0x)) * reach(ct, cb, y1) * (1 + 0x1p-20) + std::abs(double(e0y)) * reach(cl_, cr, x1);
    const double m1 =
        std::abs(double(e1x)) * reach(ct, cb, y2) * (1 + 0x1p-20) + std::abs(double(e1y)) * reach(cl_, cr, x2);
    const double aD = std::abs(D_);
    sD_ = D_ > 0 ? 1.0 : -1.0;
    t0_ = kSlack * m0 + 0x1p-120 * aD, t1_ = kSlack * m1 + 0x1p-120 * aD;
    t2_ = kSlack * (1 + (m0 + m1) / aD) + (t0_ + t1_) / aD + 0x1p-120;
    usable_ = std::isfinite(t2_) && aD > 0;
    s0_ = -sD_ * e0y_, s1_ = -sD_ * e1y_, s2_ = (e0y_ + e1y_) / D_;
  }

  RowRange row(float r0f, float r1f) const {
    if (!usable_ || !std::isfinite(r0f) || !std::isfinite(r1f)) return {first_, last_};
    const double r0 = r0f, r1 = r1f;
    const double n0 = r0 - e0y_ * (cl_ - x1_), n1 = r1 - e1y_ * (cl_ - x2_);
    double lo = cl_, hi = double(last_) + 0.5;
    // value + slope (c - cl) >= -tol along the row.
    const auto keep = [&](double value, double slope, double tol) __attribute__((always_inline)) {
      const double room = -tol - value;  // what slope (c - cl) must reach
      if (slope == 0) {
        if (room > 0) hi = lo - 2;  // never reached: nothing on the row
        return;
      }
      const double edge = cl_ + room / slope;
      if (!std::isfinite(edge)) return;
      if (slope > 0)
        lo = std::max(lo, edge);
      else
        hi = std::min(hi, edge);
    };
    keep(sD_ * n0, s0_, t0_);
    keep(sD_ * n1, s1_, t1_);
    keep(1 - (n0 + n1) / D_, s2_, t2_);
    if (hi < lo) return {first_, first_ - 1};
    // lo and hi lie within the row, at least 0.5: truncation is the floor. One centre more on each
    // side.
    return {std::max(first_, int(lo - 0.5) - 1), std::min(last_, int(hi - 0.5) + 2)};
  }

 private:
  double x1_, x2_, e0y_, e1y_, D_;
  int first_, last_;
  double cl_;
  double sD_ = 1, t0_ = 0, t1_ = 0, t2_ = 0, s0_ = 0, s1_ = 0, s2_ = 0;
  bool usable_ = false;
};

template <class Target>
void triangle(Target &t, const Vertex &a, const Vertex &b, const Vertex &c, const float clip[4],
              const Texture *tex) {
  const float x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
  const float D = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  if (D == 0) return;
  const float lo_x = std::max({std::min({x0, x1, x2}), clip[0], 0.0f});
  const float hi_x = std::min({std::max({x0, x1, x2}), clip[2], float(t.width)});
  const float lo_y = std::max({std::min({y0, y1, y2}), clip[1], 0.0f});
  const float hi_y = std::min({std::max({y0, y1, y2}), clip[3], float(t.height)});
  if (!(lo_x < hi_x) || !(lo_y < hi_y)) return;
  const int px0 = int(std::floor(lo_x)), px1 = int(std::ceil(hi_x));
  const int py0 = int(std::floor(lo_y)), py1 = int(std::ceil(hi_y));
  if (px0 >= px1 || py0 >= py1) return;
  t.mark(px0, py0, px1 - 1, py1 - 1);
  // Constant attributes (solid fills sample one texel spot) are taken once per triangle.
  const bool flat_uv = a.u == b.u && a.u == c.u && a.v == b.v && a.v == c.v;
  const bool flat_col = a.c[0] == b.c[0] && a.c[0] == c.c[0] && a.c[1] == b.c[1] && a.c[1] == c.c[1] &&
                        a.c[2] == b.c[2] && a.c[2] == c.c[2] && a.c[3] == b.c[3] && a.c[3] == c.c[3];
  Footprint foot;
  constexpr bool swap = Target::kSwapRB;
  const __m128 flat_texel = tex && flat_uv ? sample<swap>(*tex, a.u, a.v, foot) : _mm_set1_ps(1.0f);
  const __m128 ca = ordered<Target>(_mm_loadu_ps(a.c)), cb = ordered<Target>(_mm_loadu_ps(b.c)),
               cc = ordered<Target>(_mm_loadu_ps(c.c));
  const float e0x = x2 - x1, e0y = y2 - y1, e1x = x0 - x2, e1y = y0 - y2;
  const RowBound bound(x1, y1, x2, y2, e0x, e0y, e1x, e1y, D, px0, px1 - 1, py0, py1 - 1);
  for (int py = py0; py < py1; ++py) {
    const float cy = float(py) + 0.5f;
    if (!(cy >= clip[1] && cy < clip[3])) continue;
    const float r0 = e0x * (cy - y1), r1 = e1x * (cy - y2);
    // A centre is covered when it lies in the clip and w0, w1 and w2 are all at least 0, each
    // worked out at the centre itself: where an edge runs through pixel centres the rounded
    // weights of a row can come and go, so a row may hold more than one covered run.
    float w0 = 0, w1 = 0;
    const auto covered = [&](int px) {
      const float cx = float(px) + 0.5f;
      if (!(cx >= clip[0] && cx < clip[2])) return false;
      w0 = (r0 - e0y * (cx - x1)) / D;
      if (!(w0 >= 0)) return false;
      w1 = (r1 - e1y * (cx - x2)) / D;
      return w1 >= 0 && 1 - w0 - w1 >= 0;
    };
    // The row's first and last covered centres bound the scan; the centres between are each
    // tested again.
    const RowRange range = bound.row(r0, r1);
    int first = range.first, last = range.last;
    while (first <= last && !covered(first)) ++first;
    if (first > last) continue;
    while (last > first && !covered(last)) --last;
    for (int px = first; px <= last; ++px) {
      if (!covered(px)) continue;
      const float w2 = 1 - w0 - w1;
      __m128 col = flat_col ? ca
                            : _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w0), ca), _mm_mul_ps(_mm_set1_ps(w1), cb)),
                                         _mm_mul_ps(_mm_set1_ps(w2), cc));
      float alpha = _mm_cvtss_f32(_mm_shuffle_ps(col, col, _MM_SHUFFLE(3, 3, 3, 3))) * kByte;
      if (tex) {
        const __m128 texel =
            flat_uv ? flat_texel
                    : sample<swap>(*tex, w0 * a.u + w1 * b.u + w2 * c.u, w0 * a.v + w1 * b.v + w2 * c.v, foot);
        col = _mm_mul_ps(col, texel);
        alpha *= _mm_cvtss_f32(_mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 3, 3, 3)));
      }
      if (alpha <= 0) continue;
      t.blend(px, py, col, std::min(alpha, 1.0f));
    }
  }
}

// 1 when the pixel centre is covered by the triangle (the rule of triangle() below).
bool covers(const Vertex &a, const Vertex &b, const Vertex &c, const float clip[4], int px, int py) {
  const float x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
  const float D = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
  if (D == 0 || !(cx >= clip[0] && cx < clip[2] && cy >= clip[1] && cy < clip[3])) return false;
  const float w0 = ((x2 - x1) * (cy - y1) - (y2 - y1) * (cx - x1)) / D;
  const float w1 = ((x0 - x2) * (cy - y2) - (y0 - y2) * (cx - x2)) / D;
  return w0 >= 0 && w1 >= 0 && 1 - w0 - w1 >= 0;
}

// A picture drawn as Dear ImGui lays out an image: two triangles (a, b, c) and (a, c, d) over an
// upright rectangle from a (top left) to c (bottom right), texture coordinates along its axes,
// one colour. Both triangles together cover the centres within the closed rectangle; those lying
// exactly on the shared diagonal are covered by both and blended twice, as triangle by triangle.
// The texture is sampled as a bilinear blend of its rows first, then of its columns.
struct Quad {
  const Vertex *a, *b, *c, *d;
};

bool as_quad(const Vertex &a, const Vertex &b, const Vertex &c, const Vertex &d, const ImDrawIdx *i) {
  if (!(i[1] == i[0] + 1 && i[2] == i[0] + 2 && i[3] == i[0] && i[4] == i[0] + 2 && i[5] == i[0] + 3)) return false;
  if (!(a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x && a.x < b.x && a.y < d.y)) return false;
  if (!(a.v == b.v && c.v == d.v && a.u == d.u && b.u == c.u)) return false;
  for (int k = 0; k < 4; ++k)
    if (!(a.c[k] == b.c[k] && a.c[k] == c.c[k] && a.c[k] == d.c[k])) return false;
  return true;
}

// A pixel column of a picture: its texel column and the weight of the one after it, the same on
// every row.
struct QuadColumn {
  int x;
  float fx;
};

template <class Target>
void quad(Target &t, const Vertex &a, const Vertex &b, const Vertex &c, const Vertex &d, const float clip[4],
          const Texture &tex, std::vector<QuadColumn> &columns) {
  const float lo_x = std::max({a.x, clip[0], 0.0f}), hi_x = std::min({c.x, clip[2], float(t.width)});
  const float lo_y = std::max({a.y, clip[1], 0.0f}), hi_y = std::min({c.y, clip[3], float(t.height)});
  if (!(lo_x < hi_x) || !(lo_y < hi_y)) return;
  const int px0 = int(std::floor(lo_x)), px1 = int(std::ceil(hi_x));
  const int py0 = int(std::floor(lo_y)), py1 = int(std::ceil(hi_y));
  t.mark(px0, py0, px1 - 1, py1 - 1);
  const __m128 colour = ordered<Target>(_mm_loadu_ps(a.c));
  const float alpha0 = a.c[3] * kByte;
  const float du = (c.u - a.u) / (c.x - a.x), dv = (c.v - a.v) / (c.y - a.y);
  const float tw = float(tex.w), th = float(tex.h);
  const size_t stride = size_t(tex.w) * 4;
  const auto shade = [&](int px, int py, __m128 texel) __attribute__((always_inline)) {
    const float alpha = alpha0 * _mm_cvtss_f32(_mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 3, 3, 3)));
    if (alpha <= 0) return;
    t.blend(px, py, _mm_mul_ps(colour, texel), std::min(alpha, 1.0f));
  };
  const auto texel_column = [&](float u) __attribute__((always_inline)) {
    const float x = std::min(std::max(u * tw - 0.5f, -2.0f), tw + 1.0f);
    const int xi = floor_int(x);
    return QuadColumn{xi, x - float(xi)};
  };
  // The centres inside the rectangle and the clip, the same columns on every row, whose texel
  // columns are worked out once (u stepped along the row, as a row would).
  int start = px0, end = px1;
  while (start < end && !(float(start) + 0.5f >= clip[0] && float(start) + 0.5f >= a.x)) ++start;
  while (end > start && !(float(end - 1) + 0.5f < clip[2] && float(end - 1) + 0.5f <= c.x)) --end;
  columns.resize(size_t(end - start));
  float u = a.u + (float(start) + 0.5f - a.x) * du;
  for (int px = start; px < end; ++px, u += du) columns[size_t(px - start)] = texel_column(u);
  for (int py = py0; py < py1; ++py) {
    const float cy = float(py) + 0.5f;
    if (!(cy >= clip[1] && cy < clip[3] && cy >= a.y && cy <= c.y)) continue;
    const float v = a.v + (cy - a.y) * dv;
    const float y = std::min(std::max(v * th - 0.5f, -2.0f), th + 1.0f);
    const int yi = floor_int(y);
    const float fy = y - float(yi);
    const int r0 = std::clamp(yi, 0, tex.h - 1), r1 = std::clamp(yi + 1, 0, tex.h - 1);
    const uint8_t *row0 = tex.pixels + size_t(r0) * stride, *row1 = tex.pixels + size_t(r1) * stride;
    // The row weights carry the byte scale, so a blend of columns is a texel in 0..1.
    const __m128 k0 = _mm_set1_ps((1 - fy) * kByte), k1 = _mm_set1_ps(fy * kByte);
    const auto column = [&](int x) __attribute__((always_inline)) {
      const int cx = std::clamp(x, 0, tex.w - 1);
      return ordered<Target>(_mm_add_ps(_mm_mul_ps(k0, widen(row0 + cx * 4)), _mm_mul_ps(k1, widen(row1 + cx * 4))));
    };
    int last = INT32_MIN;
    __m128 left = _mm_setzero_ps(), right = _mm_setzero_ps();
    const auto texel_of = [&](QuadColumn q) __attribute__((always_inline)) {
      if (q.x != last) {
        left = q.x == last + 1 ? right : column(q.x);
        right = column(q.x + 1);
        last = q.x;
      }
      return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1 - q.fx), left), _mm_mul_ps(_mm_set1_ps(q.fx), right));
    };
    // The centres near the diagonal from a to c are each drawn once for every triangle that covers
    // them, as are those of a row that runs along the top edge: there the weight across that edge
    // is rounded, so the triangle may leave a centre out.
    float cross = std::floor(a.x + (cy - a.y) * (c.x - a.x) / (c.y - a.y));
    if (!(cross > float(px0) - 2)) cross = float(px0) - 2;  // far left, or not a number
    if (!(cross < float(px1) + 2)) cross = float(px1) + 2;
    const bool on_top_edge = cy == a.y;
    const int near0 = on_top_edge ? px0 : int(cross) - 1;
    const int near1 = on_top_edge ? px1 - 1 : int(cross) + 1;
    for (int px = start, to = std::min(end, near0); px < to; ++px) shade(px, py, texel_of(columns[size_t(px - start)]));
    for (int px = std::max(start, near1 + 1); px < end; ++px) shade(px, py, texel_of(columns[size_t(px - start)]));
    last = INT32_MIN;
    for (int qx = std::max(near0, px0); qx <= near1 && qx < px1; ++qx) {
      const int times = int(covers(a, b, c, clip, qx, py)) + int(covers(a, c, d, clip, qx, py));
      for (int k = 0; k < times; ++k) shade(qx, py, texel_of(texel_column(a.u + (float(qx) + 0.5f - a.x) * du)));
    }
  }
}

template <class Target>
void render(ImDrawData *data, Target &t, bool rgba) {
  imgui_software_update_textures(data);
  const ImVec2 pos = data->DisplayPos, scale = data->FramebufferScale;
  std::vector<QuadColumn> columns;  // room for quad(), kept from picture to picture
  for (const ImDrawList *list : data->CmdLists) {
    t.additive = false;
    const ImDrawVert *verts = list->VtxBuffer.Data;
    const ImDrawIdx *idx = list->IdxBuffer.Data;
    for (const ImDrawCmd &cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == imgui_blend_additive) {
          if (rgba)
            ++imgui_software_rgba_additive;
          else
            t.additive = true;
        } else if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          t.additive = false;
        }
        continue;
      }
      const float clip[4] = {(cmd.ClipRect.x - pos.x) * scale.x, (cmd.ClipRect.y - pos.y) * scale.y,
                             (cmd.ClipRect.z - pos.x) * scale.x, (cmd.ClipRect.w - pos.y) * scale.y};
      if (clip[0] >= clip[2] || clip[1] >= clip[3]) continue;
      Texture texture;
      const Texture *tex = nullptr;
      if (ImTextureData *td = imgui_software_texture_of(&cmd); td && td->Pixels && td->Width > 0 && td->Height > 0) {
        texture = {td->Pixels, td->Width, td->Height, td->BytesPerPixel};
        tex = &texture;
      }
      const auto vertex = [&](ImDrawIdx i) {
        const ImDrawVert &v = verts[size_t(i) + cmd.VtxOffset];
        return Vertex{(v.pos.x - pos.x) * scale.x,
                      (v.pos.y - pos.y) * scale.y,
                      v.uv.x,
                      v.uv.y,
                      {float(v.col & 0xFF), float(v.col >> 8 & 0xFF), float(v.col >> 16 & 0xFF), float(v.col >> 24)}};
      };
      for (unsigned int e = 0; e + 3 <= cmd.ElemCount; e += 3) {
        const ImDrawIdx *tri = idx + cmd.IdxOffset + e;
        const Vertex va = vertex(tri[0]), vb = vertex(tri[1]), vc = vertex(tri[2]);
        // Pictures of four-byte textures are drawn a rectangle at a time.
        if (tex && tex->bpp == 4 && e + 6 <= cmd.ElemCount && !(va.u == vb.u && va.u == vc.u)) {
          const Vertex vd = vertex(tri[5]);
          if (as_quad(va, vb, vc, vd, tri)) {
            quad(t, va, vb, vc, vd, clip, *tex, columns);
            e += 3;
            continue;
          }
        }
        triangle(t, va, vb, vc, clip, tex);
      }
    }
  }
}

}  // namespace

void imgui_software_init(ImGuiIO &io) {
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

void imgui_software_update_textures(ImDrawData *data) {
  if (!data || !data->Textures) return;
  for (ImTextureData *tex : *data->Textures) {
    if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
      tex->SetTexID(ImTextureID(uintptr_t(tex)));
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0) {
      tex->SetTexID(ImTextureID_Invalid);
      tex->SetStatus(ImTextureStatus_Destroyed);
      if (!tex->WantDestroyNextFrame && tex->Pixels) tex->SetStatus(ImTextureStatus_WantCreate);
    }
  }
}

ImTextureData *imgui_software_texture_of(const ImDrawCmd *cmd) {
  if (!cmd) return nullptr;
  if (cmd->TexRef._TexData) return cmd->TexRef._TexData;
  if (cmd->TexRef._TexID == ImTextureID_Invalid) return nullptr;
  return reinterpret_cast<ImTextureData *>(uintptr_t(cmd->TexRef._TexID));
}

void imgui_software_render(ImDrawData *data, uint32_t *pixels, int width, int height, int pitch) {
  if (!data || !pixels || width <= 0 || height <= 0) return;
  XrgbTarget t{pixels, width, height, pitch};
  render(data, t, false);
}

void imgui_software_render_rgba(ImDrawData *data, uint8_t *rgba, int width, int height, uint8_t *tiles,
                                int tiles_w, int tiles_h) {
  if (!data || !rgba || width <= 0 || height <= 0) return;
  RgbaTarget t{rgba, width, height, tiles, tiles_w, tiles_h};
  render(data, t, true);
}

void imgui_blend_additive(const ImDrawList *list, const ImDrawCmd *cmd) {
  if (imgui_blend_additive_hook) imgui_blend_additive_hook(list, cmd);
}
