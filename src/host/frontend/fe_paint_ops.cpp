// How each kind of op paints the pixels of its rectangle that lie in one band.
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fe_math.h"
#include "fe_painter.h"

namespace fe {

namespace {

// Where an op paints: pixels is the origin of the whole layer, so x and y are layer coordinates
// even inside a band. u and v turn them back into view units, which keeps noise at the same place
// and size in the scene when the scale changes. With origin 240 and scale 2.25, pixel 465 is u =
// 100.
struct Px {
  const fe_painter *p;
  uint32_t *pixels;
  int32_t stride;
  uint32_t *at(int32_t x, int32_t y) const { return pixels + size_t(y) * size_t(stride) + size_t(x); }
  double u(double px) const { return (px - p->view.origin_x) / p->view.scale_x; }
  double v(double py) const { return (py - p->view.origin_y) / p->view.scale_y; }
};

// One noise sample at a scene position. k sets how fine the pattern is, and the seed shifts it so
// that ops don't share the same marks.
float seeded(const float *N, uint32_t seed, double u, double v, double k) {
  return noise_at(N, seed_x(seed, u, k), seed_y(seed, v, k));
}

// Fades black out by the distance d to the rounded rectangle, negative inside. It is full up to
// 0.35 of the edge width inside and gone at the edge width outside. With edge 10 the ramp runs
// from -3.5 to 10, so d = 3.25 gives half.
void paint_shadow(const Px &t, const fe_op &o, fe_rect b) {
  const double lo = -0.35 * o.edge;
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const double d = rrect(&o, nullptr, nullptr, x + 0.5, y + 0.5), s = (d - lo) / (o.edge - lo);
      const double a = s < 0 ? 1 : s > 1 ? 0 : 1 - smooth(s);
      put_black(t.at(x, y), float(a * o.alpha));
    }
}

// First the shape is settled as one distance d (rounded rectangle, ragged edge, cut corner), then
// the material is sampled and multiplied by the shading factors. Work depending on the column or
// the row alone is done outside the inner loop.
void paint_panel(const Px &t, const fe_op &o, fe_rect b) {
  const double S = o.unit;
  // The material's and the ragged edge's noise, their column parts once for all rows.
  struct Column {
    material_axes material;
    noise_axis ragged;
  };
  // A seed of its own keeps the ragged edge from following the material's pattern.
  const uint32_t rag_seed = o.seed + 77;
  const double rag_k = 9.846154;
  std::vector<Column> columns(size_t(b.x1 - b.x0));
  for (int32_t x = b.x0; x < b.x1; ++x) {
    const double u = t.u(x + 0.5);
    columns[size_t(x - b.x0)] = {material_across(o.material, o.seed, u, x),
                                 noise_axis_at(seed_x(rag_seed, u, rag_k))};
  }
  for (int32_t y = b.y0; y < b.y1; ++y) {
    const double v = t.v(y + 0.5);
    const material_axes down = material_down(o.material, o.seed, v, y);
    const noise_axis rag_down = noise_axis_at(seed_y(rag_seed, v, rag_k));
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const Column &col = columns[size_t(x - b.x0)];
      const double px = x + 0.5, py = y + 0.5;
      double nx, ny, d = rrect(&o, &nx, &ny, px, py);
      // Noise eats into the edge by up to o.ragged: a value of 0.64 gives s = 0.5 and moves the
      // edge in by half of it. Pixels deeper than 2.5 times that would stay inside anyway, so
      // their noise is not sampled.
      if (o.ragged > 0 && d > -2.5 * o.ragged) {
        const double s = (noise_at(t.p->noise, col.ragged, rag_down) - 0.42) / 0.44;
        d += o.ragged * smooth01(s);
      }
      if (o.cut > 0) {
        // Bit 0 of the corner number picks the right side and bit 1 the bottom, so 3 is the bottom
        // right corner.
        const int cc = int(o.cut_corner);
        const double cx = (cc & 1) ? o.x1 : o.x0, cy = (cc & 2) ? o.y1 : o.y0;
        // The factor 0.7071 turns the sum of both offsets into a distance square to the diagonal.
        // With cut 10, a pixel 3 and 3 from the corner gets 0.7071 * 4 = 2.83 and is outside.
        // Taking the larger of c and d keeps only what lies inside both shapes.
        const double c = 0.7071 * (o.cut - (std::fabs(px - cx) + std::fabs(py - cy)));
        if (c > d) d = c;
      }
      // Coverage runs over one pixel for a smooth outline: d = -0.5 is full, 0 is half and 0.5 is
      // nothing.
      const double a = clamp01(0.5 - d);
      if (a <= 0) continue;
      const double e = -d;
      float c[3];
      // The last factor tells the material how far in the pixel lies: 0 at the edge, 1 from 7
      // units inward.
      material_at(t.p->noise, o.material, col.material, down, smooth01(e / (7 * S)), c);
      // The bevel: the normal is weighed against a fixed light direction and the effect dies out
      // at o.edge. A normal of (0, -1) gives 0.83 at the very edge, so f is raised by 0.55 * 0.83,
      // about 0.46. Flag 0x0001 swaps the lit and shaded sides.
      double k = e < o.edge ? (nx * -0.55 - ny * 0.83) * (1 - e / o.edge) : 0;
      if (o.flags & 0x0001) k = -k;
      // The second factor falls from 1.06 at the top of the panel to 0.92 at the bottom.
      double f = (0.55 * k + 1) * (1.06 - 0.14 * (py - o.y0) / (o.y1 - o.y0));
      // Flag 0x0200 darkens the rim to 0.62 and eases back to full brightness 14 units inward.
      if (o.flags & 0x0200) {
        const double s = e / (14 * S);
        if (s < 0)
          f *= 0.62;
        else if (s <= 1)
          f *= 0.62 + 0.38 * smooth(s);
      }
      // A dark outline in the last 1.2 pixels, down to 0.55 where d is 0. It is measured in
      // pixels, not units, so it stays thin at every scale.
      if (d > -1.2) f *= 0.55 + 0.45 * e / 1.2;
      f *= o.gain;
      c[0] *= float(f), c[1] *= float(f), c[2] *= float(f);
      put(t.at(x, y), c, float(a * o.alpha));
    }
  }
}

// A flat colour mottled by noise, with an inner shadow on one side and a thin highlight on the
// other. Its bevel has the opposite sign to the panel's, so where a panel is lit by default a
// plate is shaded.
void paint_plate(const Px &t, const fe_op &o, fe_rect b) {
  const double S = o.unit;
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double nx, ny;
      const double d = rrect(&o, &nx, &ny, px, py), a = clamp01(0.5 - d);
      if (a <= 0) continue;
      const double e = -d;
      // A noise value of 0.5 leaves the colour as it is; lower values darken it and higher ones
      // lighten it.
      const double g = 0.3 * seeded(t.p->noise, o.seed, t.u(px), t.v(py), 0.85333335) + 0.85;
      float c[3] = {float(o.colour[0] * g), float(o.colour[1] * g), float(o.colour[2] * g)};
      const double kb = nx * -0.55 - ny * 0.83;
      // The shadow reaches 6 units inward. With kb = 0.83 at the very edge the factor is 1 - 0.581
      // = 0.419.
      if (e < 6 * S) {
        const double f = 1 - (1 - e / (6 * S)) * (kb > 0 ? 0.7 * kb : 0);
        c[0] *= float(f), c[1] *= float(f), c[2] *= float(f);
      }
      // The opposite sides are drawn towards a fixed warm tone within 1.2 units. It is a blend, so
      // a dark plate still gets a visible line.
      if (e < 1.2 * S && kb < 0) {
        const double w = -0.55 * kb * (1 - e / (1.2 * S));
        c[0] += float((0.55 - c[0]) * w), c[1] += float((0.45 - c[1]) * w), c[2] += float((0.3 - c[2]) * w);
      }
      put(t.at(x, y), c, float(a * o.alpha));
    }
}

// Here x0 and y0 are the stud's centre, not a corner. The disc is lit as a half sphere and lies
// over its own shadow.
void paint_stud(const Px &t, const fe_op &o, fe_rect b) {
  const double r = o.radius;
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const double px = x + 0.5, py = y + 0.5, dx = px - o.x0, dy = py - o.y0;
      const double sx = dx - 0.35 * r, sy = dy - 0.45 * r,
                   s = (std::sqrt(sx * sx + sy * sy) - 0.7 * r) / (0.65 * r);
      // The shadow is offset right and down, full within 0.7 of the radius and gone at 1.35. It
      // must be put before the coverage test, because it reaches past the disc, and before the
      // disc, which covers it.
      put_black(t.at(x, y), float(o.alpha * (s < 0 ? 0.55 : s > 1 ? 0 : 0.55 * (1 - smooth(s)))));
      const double D = std::sqrt(dx * dx + dy * dy), a = clamp01(r + 0.5 - D);
      if (a <= 0) continue;
      // The height of a unit sphere over this point. On the smoothed rim nx and ny can reach
      // slightly past 1, which would make the root's argument negative, so z is held at 0 there.
      const double nx = dx / r, ny = dy / r, zz = 1 - nx * nx - ny * ny, z = zz > 0 ? std::sqrt(zz) : 0;
      const double diffuse = clamp01(-0.45 * nx - 0.55 * ny + 0.7 * z);
      // The high power keeps the highlight to a small spot around the light's direction.
      const double spec = std::pow(clamp01(-0.3 * nx - 0.4 * ny + 0.87 * z), 24);
      float c[3];
      // Three times the scene position makes the material's pattern three times finer than on a
      // panel, to suit the small disc.
      material(t.p->noise, o.material, o.seed, 3 * t.u(px), 3 * t.v(py), x, y, 1, c);
      double f = 0.35 + 0.95 * diffuse;
      for (float &ch : c) {
        ch = float(ch * f + 0.45 * spec);
        if (D > r - 1.2) ch *= 0.6f;
        ch *= o.gain;
      }
      put(t.at(x, y), c, float(a * o.alpha));
    }
}

// Serves two kinds of op in paint_op's table; the flags add a vertical gradient and a sunken edge
// to the flat colour.
void paint_fill(const Px &t, const fe_op &o, fe_rect b) {
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double nx, ny;
      const double d = rrect(&o, &nx, &ny, px, py), a = clamp01(0.5 - d);
      if (a <= 0) continue;
      // s runs from 0 at the top to 1 at the bottom. A fill no taller than one pixel uses the
      // plain offset, which avoids dividing by a tiny or zero height.
      const double H = o.y1 - o.y0, s = H <= 1 ? py - o.y0 : (py - o.y0) / H;
      float c[3] = {o.colour[0], o.colour[1], o.colour[2]};
      if (o.flags & 0x0080)
        for (float &ch : c) {
          // The gradient goes from slightly lighter to clearly darker: 0.5 becomes 0.62 at the top
          // and 0.31 at the bottom.
          const double top = ch + 0.12, bottom = 0.62 * ch;
          ch = float(top + (bottom - top) * s);
        }
      // The sides facing one way are darkened across o.edge, the others get a warm line in the
      // last 1.2 pixels. With kb = 0.83 the darkening at the very edge leaves about 0.46.
      if (o.flags & 0x0001) {
        const double e = -d, kb = nx * -0.55 - ny * 0.83;
        if (e < o.edge && kb > 0) {
          const double f = 1 - 0.65 * kb * (1 - e / o.edge);
          for (float &ch : c) ch *= float(f);
        } else if (d > -1.2 && kb < 0) {
          const double w = -0.6 * kb;
          c[0] += float((0.6 - c[0]) * w), c[1] += float((0.5 - c[1]) * w), c[2] += float((0.35 - c[2]) * w);
        }
      }
      put(t.at(x, y), c, float(a * o.alpha));
    }
}

// Casting to unsigned turns -1 into a huge number, so one comparison covers both ends. Positions
// outside the run count as empty, which lets the soft filter read neighbours past its border.
inline uint32_t coverage(const fe_glyph_run *r, int32_t i, int32_t j) {
  if (uint32_t(i) >= uint32_t(r->w) || uint32_t(j) >= uint32_t(r->h)) return 0;
  return r->pixels[size_t(j) * size_t(r->w) + size_t(i)];
}

// Blends a ready-made coverage run in one colour. The flags can soften it with its four neighbours
// and wear it away with noise.
void paint_text(const Px &t, const fe_op &o, fe_rect b) {
  const fe_glyph_run *r = o.run;
  if (!r || !r->pixels) return;
  // The run is placed on whole pixels, so its coverage is used as rasterised and not resampled.
  const int32_t gx = int32_t(std::floor(o.x0 + 0.5)), gy = int32_t(std::floor(o.y0 + 0.5));
  // radius serves here as the grain size of the wear: the larger it is, the lower the noise
  // frequency.
  const double k = o.radius > 0 ? 256 / o.radius : 0;
  const bool soft = (o.flags & 8) != 0, worn = (o.flags & 4) != 0;
  // Coverage sums stay integers until a pixel is known to be covered: most of a run is empty.
  const float scale = soft ? 1.f / (8 * 255) : 1.f / 255;
  for (int32_t y = b.y0; y < b.y1; ++y) {
    uint32_t *row = t.at(0, y);
    const int32_t j = y - gy;
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const int32_t i = x - gx;
      const uint32_t sum = soft ? 4 * coverage(r, i, j) + coverage(r, i - 1, j) + coverage(r, i + 1, j) +
                                      coverage(r, i, j - 1) + coverage(r, i, j + 1)
                                : coverage(r, i, j);
      if (!sum) continue;
      double c = sum * scale;
      if (worn) {
        // Noise up to 0.18 keeps just 1 - o.edge of the coverage, and from 0.55 on all of it
        // remains. With o.edge = 0.3, noise of 0.365 gives s = 0.5 and leaves 0.85.
        const double n = seeded(t.p->noise, o.seed, t.u(x + 0.5), t.v(y + 0.5), k), s = (n - 0.18) / 0.37;
        c *= (1 - o.edge) + o.edge * smooth01(s);
      }
      if (c > 0) put(row + x, o.colour, float(c * o.alpha));
    }
  }
}

// Evaluates the glyph's shape at each pixel instead of scaling a bitmap.
void paint_glyph(const Px &t, const fe_op &o, fe_rect b) {
  const pad_glyph *g = o.slot;
  if (!g) return;
  const double H = o.y1 - o.y0;
  if (H <= 0) return;
  float cols[4][3];
  for (int l = 0; l < 4; ++l)
    for (int k = 0; k < 3; ++k) cols[l][k] = float((g->colours[l] >> (16 - 8 * k)) & 255) / 255.f;
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      // Both axes are divided by the height, so the glyph keeps its proportions and x may pass 1
      // in a wide box. The 1 / H passed below is the size of one pixel in these units.
      const float gx = float((x + 0.5 - o.x0) / H), gy = float((y + 0.5 - o.y0) / H);
      // The layers are blended in index order, so a later one covers an earlier one.
      for (int l = 0; l < 4; ++l) {
        const float c = pad_glyph_coverage(g, l, gx, gy, float(1 / H));
        if (c > 0) put(t.at(x, y), cols[l], c * o.alpha);
      }
    }
}

void paint_rect(const Px &t, const fe_op &o, fe_rect b) {
  for (int32_t y = b.y0; y < b.y1; ++y) {
    uint32_t *row = t.at(0, y);
    // An opaque colour is packed once and stored as it is, since nothing beneath shows through.
    // The rectangle is taken as whole pixels, without smoothed edges.
    if (o.alpha >= 1) {
      uint32_t v;
      put_opaque(&v, o.colour);
      for (int32_t x = b.x0; x < b.x1; ++x) row[x] = v;
    } else {
      for (int32_t x = b.x0; x < b.x1; ++x) put(row + x, o.colour, o.alpha);
    }
  }
}

// The picture itself is copied where it lies. Beyond its sides, on wide views, the backdrop is
// continued from the picture's own columns, growing softer and darker with the distance.
void paint_menu_backdrop(const Px &t, const fe_op &o, fe_rect b) {
  const fa_bitmap *A = o.picture, *B = o.picture2;
  if (!A || !B || !A->pixels || !B->pixels) return;
  const fe_view &vw = t.p->view;
  const int32_t ax = o.picture_at[0], ay = o.picture_at[1];
  for (int32_t y = b.y0; y < b.y1; ++y) {
    double v = t.v(y + 0.5);
    v = v < 0 ? 0 : v > 480 ? 480 : v;
    for (int32_t x = b.x0; x < b.x1; ++x) {
      uint32_t *px = t.at(x, y);
      // Inside the placed picture the pixels are copied without sampling, so it stays exact. This
      // relies on the picture having been scaled for this view beforehand.
      if (x >= ax && x < ax + A->width && y >= ay && y < ay + A->height) {
        *px = A->pixels[size_t(y - ay) * size_t(A->width) + size_t(x - ax)];
        continue;
      }
      const double u = t.u(x + 0.5);
      double d = 0, us = u, vs = v;
      // Both sides draw on columns 178 to 640, a span of 462, and fmod repeats it on very wide
      // views. On the left u = -10 reads column 188; on the right 650 reads 630, a mirror image.
      if (u < 0)
        d = -u, us = 178 + std::fmod(d, 462.0);
      else if (u > 640)
        d = u - 640, us = 640 - std::fmod(d, 462.0);
      // Beside the picture the rows stop at 438, so what lies lower in the picture is not repeated
      // there.
      if (u < 0 || u > 640) vs = v < 438 ? v : 438;
      float a[3], bb[3];
      // The first picture is sampled at the view's scale; the second is addressed as an 80 by 60
      // version of the same 640 by 480 scene.
      sample_bitmap(A->width, A->height, A->pixels, us * vw.scale_x, vs * vw.scale_y, a);
      sample_bitmap(B->width, B->height, B->pixels, us * 80 / 640, vs * 60 / 480, bb);
      // 45 units out only the second picture is left, with an even mix at 22.5. The brightness
      // falls from 1 to 0.4 over 320 units and is 0.7 at 160.
      const double mix = d / 45 > 1 ? 1 : smooth(d / 45);
      const double bright = d / 320 > 1 ? 0.4 : 1 - 0.6 * smooth(d / 320);
      float c[3];
      for (int k = 0; k < 3; ++k) c[k] = float((a[k] + (bb[k] - a[k]) * mix) * bright);
      put_opaque(px, c);
    }
  }
}

// One axis of a photo's bilinear sample: the two texels and the fraction between them.
struct bilinear_axis {
  int32_t i, i1;
  double f;
};

// Texel centres lie at halves, hence the shift: 50.75 becomes 50.25, texel 50 with fraction 0.25.
// At the far end the position is held just below the last texel, so with n = 4 the largest result
// is texel 2 with fraction 0.999. i1 falls back to i for a picture one texel wide.
bilinear_axis bilinear_at(double v, int32_t n) {
  bilinear_axis a;
  v -= 0.5;
  if (v < 0)
    a.i = 0, a.f = 0;
  else if (v > n - 1.001)
    a.i = int32_t(n - 1.001), a.f = (n - 1.001) - a.i;
  else
    a.i = int32_t(v), a.f = v - a.i;
  a.i1 = a.i + 1 < n ? a.i + 1 : a.i;
  return a;
}

// A bilinear sample in two halves: across one picture row at the column, each component ...
void bilinear_across(const uint32_t *line, bilinear_axis x, double out[3]) {
  const uint32_t p0 = line[x.i], p1 = line[x.i1];
  for (int k = 0; k < 3; ++k) {
    const int sh = 16 - 8 * k;
    const double a = (p0 >> sh) & 255, bq = (p1 >> sh) & 255;
    out[k] = a + (bq - a) * x.f;
  }
}

// ... then down between the two rows' values, added to the component.
inline void bilinear_down(double top, double bottom, bilinear_axis y, float &acc) {
  // The result is added, so several samples can be summed; the caller must start acc at 0.
  // Dividing by 255 brings the component to 0 to 1.
  acc += float((top + (bottom - top) * y.f) / 255);
}

// bilinear_down of n components onto 0, two at a time where the processor has the lanes: each
// lane takes the scalar steps in the same order, so the results are the same bits.
void bilinear_down_row(const double *top, const double *bottom, bilinear_axis y, size_t n, float *out) {
  size_t e = 0;
#if defined(__SSE2__)
  const __m128d f = _mm_set1_pd(y.f), full = _mm_set1_pd(255);
  for (; e + 2 <= n; e += 2) {
    const __m128d t = _mm_loadu_pd(top + e), b = _mm_loadu_pd(bottom + e);
    const __m128d v = _mm_div_pd(_mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(b, t), f)), full);
    // Adding to zero repeats the scalar path's accumulation onto 0, which keeps the bits equal
    // even for a negative zero. The store writes two floats.
    _mm_storel_pi(reinterpret_cast<__m64 *>(out + e), _mm_add_ps(_mm_setzero_ps(), _mm_cvtpd_ps(v)));
  }
#endif
  // Takes the odd component left over, or the whole row where SSE2 is missing.
  for (; e < n; ++e) {
    out[e] = 0;
    bilinear_down(top[e], bottom[e], y, out[e]);
  }
}

void bilinear32(const fe_op &o, bilinear_axis x, bilinear_axis y, float acc[3]) {
  // The photo's own stride: sample through a row-major view of it.
  const size_t st = size_t(o.bitmap_stride);
  double top[3], bottom[3];
  bilinear_across(o.bitmap + size_t(y.i) * st, x, top);
  bilinear_across(o.bitmap + size_t(y.i1) * st, x, bottom);
  for (int k = 0; k < 3; ++k) bilinear_down(top[k], bottom[k], y, acc[k]);
}

void bilinear32(const fe_op &o, double x, double y, float acc[3]) {
  bilinear32(o, bilinear_at(x, o.bitmap_w), bilinear_at(y, o.bitmap_h), acc);
}

// Draws part of a photo scaled into the op's rectangle, then applies a tone curve, darker edges
// and fine grain. Near its own size each pixel takes one sample from cached row blends; when
// clearly reduced it averages four.
void paint_photo(const Px &t, const fe_op &o, fe_rect b) {
  if (!o.bitmap || o.bitmap_w <= 0 || o.bitmap_h <= 0 || o.x1 <= o.x0 || o.y1 <= o.y0) return;
  // Source pixels per painted pixel: above 1 the photo is being reduced. The empty rectangles
  // refused above would divide by zero here.
  const double sx = (o.src_x1 - o.src_x0) / (o.x1 - o.x0), sy = (o.src_y1 - o.src_y0) / (o.y1 - o.y0);
  const double S = o.unit;
  const bool four = sx > 1.25 || sy > 1.25;
  // What depends on the column alone, once for all rows.
  // Reduced, each pixel takes four samples a quarter of the step either side.
  // The shade of the edge, at the distance to the nearest edge: that is the column's distance or
  // the row's, so each is shaded once and a pixel takes the one of the nearer.
  const auto edge_shade = [S](double e) {
    // The shade rises from 0.8 at the edge to 1 at 26 units inward, passing 0.9 at 13.
    const double s = e / (26 * S);
    const double shade = s < 0 ? 0.8 : 0.8 + 0.2 * smooth(s > 1 ? 1 : s);
    return shade > 1 ? 1.0 : shade;
  };
  struct Column {
    bilinear_axis at, quarter[2];
    noise_axis grain;
    double edge, shade;
  };
  std::vector<Column> columns(size_t(b.x1 - b.x0));
  for (int32_t x = b.x0; x < b.x1; ++x) {
    const double qx = o.src_x0 + sx * (x + 0.5 - o.x0), px = x + 0.5;
    columns[size_t(x - b.x0)] = {
        bilinear_at(qx, o.bitmap_w),
        {bilinear_at(qx + -0.25 * sx, o.bitmap_w), bilinear_at(qx + 0.25 * sx, o.bitmap_w)},
        noise_axis_at(2.3 * x + 17), std::fmin(px - o.x0, o.x1 - px), 0};
    // The shade needs the edge distance just stored, so it is filled in afterwards.
    columns[size_t(x - b.x0)].shade = edge_shade(columns[size_t(x - b.x0)].edge);
  }
  // Unreduced, a sample blends down between two picture rows each blended across at the
  // column: those blends are kept per picture row, for the pixel rows that share it.
  struct Across {
    int32_t row = -1;
    std::vector<double> at;
  } across[2];
  // The row's blends, made in place of the older ones unless those are `keep`.
  const auto blend_across = [&](int32_t r, const Across *keep) -> const Across & {
    for (const Across &a : across)
      if (a.row == r) return a;
    // Without a row to keep, the lower row number is replaced: source rows normally rise with y,
    // so that one is done with first. The reference handed out earlier stays intact while `keep`
    // points at it.
    Across &a = keep == &across[0]                 ? across[1]
                : keep == &across[1]               ? across[0]
                : across[0].row < across[1].row ? across[0]
                                                   : across[1];
    a.row = r, a.at.resize(columns.size() * 3);
    const uint32_t *line = o.bitmap + size_t(r) * size_t(o.bitmap_stride);
    for (size_t i = 0; i < columns.size(); ++i) bilinear_across(line, columns[i].at, &a.at[i * 3]);
    return a;
  };
  std::vector<float> blended(four ? 0 : columns.size() * 3);  // the row's samples
  for (int32_t y = b.y0; y < b.y1; ++y) {
    const double py = y + 0.5, qy = o.src_y0 + sy * (py - o.y0);
    const bilinear_axis row = bilinear_at(qy, o.bitmap_h);
    const bilinear_axis quarter[2] = {bilinear_at(qy + -0.25 * sy, o.bitmap_h),
                                      bilinear_at(qy + 0.25 * sy, o.bitmap_h)};
    const noise_axis grain_y = noise_axis_at(2.3 * y + 5);
    const double row_edge = std::fmin(py - o.y0, o.y1 - py), row_shade = edge_shade(row_edge);
    if (!four) {
      // The first result is passed as `keep`, so fetching the second row can't overwrite the
      // blends still being read. At the bottom edge both may be the same row, and the lookup
      // returns the same slot.
      const Across &t0 = blend_across(row.i, nullptr);
      bilinear_down_row(t0.at.data(), blend_across(row.i1, &t0).at.data(), row, blended.size(), blended.data());
    }
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const Column &col = columns[size_t(x - b.x0)];
      float c[3] = {0, 0, 0};
      if (four) {
        // Bit 0 of k chooses the left or right quarter point and bit 1 the upper or lower one,
        // which gives the four combinations.
        for (int k = 0; k < 4; ++k) bilinear32(o, col.quarter[k & 1], quarter[(k & 2) >> 1], c);
        for (float &ch : c) ch /= 4;
      } else {
        const size_t i = size_t(x - b.x0) * 3;
        for (int k = 0; k < 3; ++k) c[k] = blended[i + size_t(k)];
      }
      // The nearer edge decides, so a corner is not darkened twice.
      const double shade = col.edge <= row_edge ? col.shade : row_shade;
      const double grain = (noise_at(t.p->noise, col.grain, grain_y) - 0.5) * 0.035;
      for (float &ch : c) {
        if (ch < 0)
          ch = 0;
        else if (ch > 1)
          ch = float(shade);
        else
          ch = float((0.07 * ch + 0.93) * ch * shade);
        ch += float(grain);
      }
      put_opaque(t.at(x, y), c);
    }
  }
}

// One axis of a colour grid's sample: the cell and the smoothed weight of the next one.
struct grid_axis {
  int32_t i;
  double w;
};

grid_axis grid_at(double v, int32_t n) {
  if (v < 0) return {0, 0};
  // The cell stops at n - 2 so that the next one exists: with 80 cells the last start is 78. The
  // weight is smooth(0.999), so there is no step where the clamp begins.
  if (v > (n - 1) - 0.001) return {n - 2, 0.999997};
  const int32_t i = int32_t(v);
  return {i, smooth(v - i)};
}

// The folded position (0 to 1, mirrored every unit) of a coordinate across the picture.
double fold(double u) {
  // Mirroring joins the repeats without a seam: 1.25 gives 0.75 and -0.25 gives 0.25.
  double m = std::fmod(std::fabs(u), 2.0);
  if (m > 1) m = 2 - m;
  return m;
}

// The blend across of one grid row at a column, each component: a sample of the grid is the blend
// down between two of these, so they are kept for the rows of pixels that share the grid rows.
void grid_across(const float *grid, int32_t cw, grid_axis x, int32_t row, double out[3]) {
  for (int k = 0; k < 3; ++k) {
    // Cells are stored row by row with three floats each. x.i + 1 stays in the row because grid_at
    // stops one cell short.
    const float a = grid[(size_t(row) * size_t(cw) + size_t(x.i)) * 3 + size_t(k)];
    const float bq = grid[(size_t(row) * size_t(cw) + size_t(x.i + 1)) * 3 + size_t(k)];
    out[k] = a + (bq - a) * x.w;
  }
}

// Fills the area around the loading picture with a blurred, mirrored continuation of it. Further
// out it moves from a sharper colour grid to a softer one, darkens, and gets a vignette and grain.
void paint_loading_backdrop(const Px &t, const fe_op &o, fe_rect b) {
  // The picture's rectangle rides in the four kind-specific fields: x0, y0, x1, y1.
  const double W = o.cut_corner - o.ragged, H = o.extra - o.cut;
  // Both sizes are divisors below, so an empty picture rectangle paints nothing.
  if (W <= 0 || H <= 0) return;
  const double LW = t.p->view.layer_w, LH = t.p->view.layer_h;
  const double half_diag = std::sqrt(LW * LW + LH * LH) / 2;
  // The mix towards the soft grid and the darkening, at the distance q from the picture.
  const auto mix_at = [](double q) { return smooth01(q / 0.2); };
  const auto dim_at = [](double q) { return 0.56 - 0.24 * smooth01(q / 0.9); };
  // What depends on the column alone, once for all rows; the grids' rows are blended across
  // once per grid row (sharp_top..soft_bottom, refreshed when a row of pixels moves to the next
  // grid row), and the distance terms once per column for the rows level with the picture.
  struct Column {
    double dx, ex2;
    grid_axis sharp, soft;
    noise_axis grain;
    double level_mix, level_dim;
    double sharp_top[3], sharp_bottom[3], soft_top[3], soft_bottom[3];
  };
  std::vector<Column> columns(size_t(b.x1 - b.x0));
  for (int32_t x = b.x0; x < b.x1; ++x) {
    const double px = x + 0.5, u = (px - o.ragged) / W, mu = fold(u);
    Column &col = columns[size_t(x - b.x0)];
    // The horizontal distance is converted to picture heights too, so both axes compare. For an
    // 800 by 600 picture, 60 pixels to the left is u = -0.075 and dx = -0.1.
    col.dx = u < 0 ? u * W / H : u > 1 ? (u - 1) * W / H : 0;
    const double ex = px - LW / 2;
    col.ex2 = ex * ex;
    // The sharp grid is 80 by 60 cells and the soft one 16 by 12. The half cell shift puts the
    // colours at cell centres.
    col.sharp = grid_at(80 * mu - 0.5, 80), col.soft = grid_at(16 * mu - 0.5, 16);
    col.grain = noise_axis_at(1.9 * x + 33);
    const double q = std::sqrt(col.dx * col.dx + 0.0);
    col.level_mix = mix_at(q), col.level_dim = dim_at(q);
  }
  const float *sharp_grid = t.p->loading_grid, *soft_grid = t.p->loading_soft;
  // grid_at gives no negative cell, so -1 makes the first row fill both sets of blends.
  int32_t sharp_row = -1, soft_row = -1;
  for (int32_t y = b.y0; y < b.y1; ++y) {
    const double py = y + 0.5, v = (py - o.cut) / H, mv = fold(v);
    const double dy = v < 0 ? v : v > 1 ? v - 1 : 0, ey = py - LH / 2, ey2 = ey * ey;
    const grid_axis sharp_y = grid_at(60 * mv - 0.5, 60), soft_y = grid_at(12 * mv - 0.5, 12);
    const noise_axis grain_y = noise_axis_at(1.9 * y + 71);
    // Many pixel rows fall between the same two grid rows, so the blends across are redone only
    // when the upper one changes.
    if (sharp_y.i != sharp_row) {
      sharp_row = sharp_y.i;
      for (Column &col : columns) {
        grid_across(sharp_grid, 80, col.sharp, sharp_row, col.sharp_top);
        grid_across(sharp_grid, 80, col.sharp, sharp_row + 1, col.sharp_bottom);
      }
    }
    if (soft_y.i != soft_row) {
      soft_row = soft_y.i;
      for (Column &col : columns) {
        grid_across(soft_grid, 16, col.soft, soft_row, col.soft_top);
        grid_across(soft_grid, 16, col.soft, soft_row + 1, col.soft_bottom);
      }
    }
    // Columns level with the picture, at this row's distance.
    const double row_q = std::sqrt(0.0 + dy * dy), row_mix = mix_at(row_q), row_dim = dim_at(row_q);
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const Column &col = columns[size_t(x - b.x0)];
      double m, f;
      // Level with the picture the distance depends on the column alone, and above or below it on
      // the row alone. Just the corner areas need a square root per pixel.
      if (dy == 0)
        m = col.level_mix, f = col.level_dim;
      else if (col.dx == 0)
        m = row_mix, f = row_dim;
      else {
        const double q = std::sqrt(col.dx * col.dx + dy * dy);
        m = mix_at(q), f = dim_at(q);
      }
      float c[3];
      for (int k = 0; k < 3; ++k) {
        const float sharp = float(col.sharp_top[k] + (col.sharp_bottom[k] - col.sharp_top[k]) * sharp_y.w);
        const float soft = float(col.soft_top[k] + (col.soft_bottom[k] - col.soft_top[k]) * soft_y.w);
        c[k] = float(sharp + (soft - sharp) * m);
      }
      // Each component moves a quarter of the way to the pixel's grey. Green and blue aim slightly
      // lower than red, which warms the result.
      const double grey = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
      c[0] = float((c[0] + (grey - c[0]) / 4) * f);
      c[1] = float((c[1] + (0.97 * grey - c[1]) / 4) * f);
      c[2] = float((c[2] + (0.9 * grey - c[2]) / 4) * f);
      // The vignette starts at 0.45 of the half diagonal and would reach its full 0.6 at 1.1, past
      // the corners, so a corner keeps about 0.63 of its brightness.
      const double s = (std::sqrt(col.ex2 + ey2) / half_diag - 0.45) / 0.65;
      const double vig = s > 1 ? 0.6 : s >= 0 ? 1 - 0.4 * smooth(s) : 1;
      const double grain = (noise_at(t.p->noise, col.grain, grain_y) - 0.5) * 0.03;
      for (float &ch : c) ch = float(ch * vig + grain);
      put_opaque(t.at(x, y), c);
    }
  }
}

void paint_picture(const Px &t, const fe_op &o, fe_rect b) {
  fa_blit_over(t.pixels, t.stride, b, o.picture, o.picture_at[0], o.picture_at[1]);
}

}  // namespace

// Wraps the pixels in a temporary op so the photo sampler can be reused, with packed rows. out is
// zeroed first because the sampler adds to it.
void sample_bitmap(int32_t w, int32_t h, const uint32_t *pixels, double x, double y, float out[3]) {
  fe_op o{};
  o.bitmap = pixels, o.bitmap_w = w, o.bitmap_h = h, o.bitmap_stride = w;
  out[0] = out[1] = out[2] = 0;
  bilinear32(o, x, y, out);
}

void paint_op(const fe_painter *p, const fe_op *o, uint32_t *pixels, int32_t stride, fe_rect band) {
  using Paint = void (*)(const Px &, const fe_op &, fe_rect);
  // The index is the op kind's number, so the order must follow the enumeration, and a new kind
  // needs its entry at its own place. Null entries are kinds that paint nothing here.
  static const Paint k_paint[FE_OP_GLYPH + 1] = {nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 paint_shadow,
                                                 paint_panel,
                                                 paint_plate,
                                                 nullptr,
                                                 paint_stud,
                                                 paint_text,
                                                 nullptr,
                                                 nullptr,
                                                 paint_fill,
                                                 paint_fill,
                                                 nullptr,
                                                 nullptr,
                                                 paint_loading_backdrop,
                                                 paint_photo,
                                                 paint_picture,
                                                 paint_menu_backdrop,
                                                 paint_rect,
                                                 paint_glyph};
  // The band must already be clipped to the layer: the painters write to each pixel of it without
  // checking bounds.
  if (o->kind <= FE_OP_GLYPH && k_paint[o->kind]) k_paint[o->kind](Px{p, pixels, stride}, *o, band);
}

}  // namespace fe
