// The composition of the HD layer over the game frame: the frame scaled into its view of the
// output, black around it, the layer (resampled when its size differs from the view's) and the
// pointer laid over it with premultiplied alpha.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dvh_rgb565.h"
#include "lx_frontend.h"

lx_frontend_state_t lx_frontend_state = {.enabled = 1};

namespace {

// (v + 127) / 255 for the v that occur (v <= 255 x 255 + 127) without a division.
inline uint32_t div255_mul(uint32_t v) {
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * 0x80808081u) >> 39);
}

// Grows a buffer to hold count items of size bytes; false (buffer kept) on failure.
template <typename T>
bool grow(T *&buffer, size_t &capacity, size_t count) {
  if (count <= capacity) return true;
  if (count > SIZE_MAX / sizeof(T)) return false;
  void *p = realloc(buffer, count * sizeof(T));
  if (p == nullptr) return false;
  buffer = static_cast<T *>(p);
  capacity = count;
  return true;
}

inline uint32_t component(uint32_t c, int shift) {
  return (c >> shift) & 0xFFu;
}

// The first step of the bilinear sample: a layer row blended across at every view column
// (c = (c_left x (256 - fx) + c_right x fx) >> 8 for each of the four components), two
// components at a time in the halves of a 32-bit word: each product stays below 2^16.
void across_row(const uint32_t *row, const lx_frontend_sample_t *samples, int32_t n, int32_t layer_w,
                uint32_t *out) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t e = samples[i].layer_x;
    const int32_t x = static_cast<int32_t>(e & 0xFFFFFFu);
    const uint32_t fx = e >> 24, l = row[x], r = row[x + 1 < layer_w ? x + 1 : x];
    const uint32_t rb = ((l & 0xFF00FFu) * (256 - fx) + (r & 0xFF00FFu) * fx) >> 8 & 0xFF00FFu;
    const uint32_t ag = (((l >> 8) & 0xFF00FFu) * (256 - fx) + ((r >> 8) & 0xFF00FFu) * fx) & 0xFF00FF00u;
    out[i] = ag | rb;
  }
}

// The second step: two rows blended across, blended down with weights wu + wl = 256.
void down_row(const uint32_t *upper, const uint32_t *lower, uint32_t wu, uint32_t wl, uint32_t *out,
              int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), vu = _mm_set1_epi16(short(wu)), vl = _mm_set1_epi16(short(wl));
  auto half = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, vu), _mm_mullo_epi16(b, vl)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + i));
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    uint32_t c = 0;
    for (int shift = 0; shift < 32; shift += 8)
      c |= ((component(upper[i], shift) * wu + component(lower[i], shift) * wl) >> 8) << shift;
    out[i] = c;
  }
}

inline uint32_t widen565(uint16_t c) {
  return 0xFF000000u | dvh_rgb565_to_xrgb(c);
}

inline uint32_t over1(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  if (a == 0) return d;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = component(s, shift) + (component(d, shift) * (255 - a) + 127) / 255;
    result |= std::min<uint32_t>(c, 255) << shift;
  }
  return result;
}

// s over d into out (which may be d).
inline void over4(const uint32_t *s, const uint32_t *d, uint32_t *out) {
#if defined(__SSE2__)
  // Two pixels per register half in 16-bit lanes: c = s + (d x (255 - a) + 127) / 255 with the
  // division as (t + (t >> 8)) >> 8 over t = x + 128, exact for x up to 255 x 255; the pack
  // saturates at 255 as the scalar path's minimum does.
  const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
  const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
  const __m128i zero = _mm_setzero_si128();
  __m128i alpha = _mm_srli_epi32(src, 24);
  const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
  alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
  alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
  const __m128i inv = _mm_xor_si128(alpha, _mm_set1_epi32(-1));
  const __m128i bias = _mm_set1_epi16(128);
  auto half = [&](__m128i sv, __m128i dv, __m128i iv) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(dv, iv), bias);
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    return _mm_add_epi16(sv, t);
  };
  const __m128i lo =
      half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(inv, zero));
  const __m128i hi =
      half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(inv, zero));
  const __m128i over = _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int32_t(0xFF000000u)));
  const __m128i result = _mm_or_si128(_mm_and_si128(clear, dst), _mm_andnot_si128(clear, over));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
#else
  uint32_t inv[4];
  for (int k = 0; k < 4; ++k) inv[k] = 255 - (s[k] >> 24);
  uint32_t result[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  for (int shift = 0; shift < 24; shift += 8) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t c = component(s[k], shift) + div255_mul(component(d[k], shift) * inv[k] + 127);
      result[k] |= std::min<uint32_t>(c, 255) << shift;
    }
  }
  for (int k = 0; k < 4; ++k) out[k] = (s[k] >> 24) == 0 ? d[k] : result[k];
#endif
}

// Opaque black over count pixels (four stores at a time: this build does not vectorise loops).
inline void fill_black(uint32_t *p, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i black = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), black);
#endif
  for (; i < count; ++i) p[i] = 0xFF000000u;
}

// Lays count layer pixels over the row under them into out, four at a time and the rest one
// by one.
inline void over_row(const uint32_t *layer, const uint32_t *under, uint32_t *out, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) over4(layer + i, under + i, out + i);
  for (; i < count; ++i) out[i] = over1(layer[i], under[i]);
}

int32_t clamp_index(int64_t v, int32_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
}

}  // namespace

extern "C" {

uint32_t lx_frontend_widen565(uint16_t c) {
  return widen565(c);
}

uint32_t lx_frontend_over(uint32_t s, uint32_t d) {
  return over1(s, d);
}

void lx_frontend_over4(const uint32_t s[4], uint32_t d[4]) {
  over4(s, d, d);
}

void lx_frontend_release_buffers(void) {
  free(lx_frontend_state.output);
  free(lx_frontend_state.samples);
  free(lx_frontend_state.row);
  lx_frontend_state.output = nullptr;
  lx_frontend_state.samples = nullptr;
  lx_frontend_state.row = nullptr;
  lx_frontend_state.output_capacity = lx_frontend_state.sample_capacity = lx_frontend_state.row_capacity = 0;
}

int32_t lx_frontend_enable(int32_t on) {
  lx_frontend_state.enabled = on != 0 ? 1 : 0;
  return lx_frontend_state.enabled;
}

int32_t lx_frontend_enabled(void) {
  return lx_frontend_state.enabled;
}

void lx_frontend_stats(lx_frontend_stats_t *out) {
  if (out != nullptr) *out = lx_frontend_state.stats;
}

void fe_host_layer(const uint32_t *pixels, int32_t w, int32_t h, const void *) {
  lx_frontend_state.layer = pixels;
  lx_frontend_state.layer_w = pixels != nullptr ? w : 0;
  lx_frontend_state.layer_h = pixels != nullptr ? h : 0;
}

void fe_host_pointer(const uint32_t *pixels, int32_t size, uint32_t, int32_t x, int32_t y) {
  lx_frontend_state.pointer = pixels;
  lx_frontend_state.pointer_size = pixels != nullptr ? size : 0;
  lx_frontend_state.pointer_x = x;
  lx_frontend_state.pointer_y = y;
}

void fe_host_layer_release(void) {
  lx_frontend_state.layer = nullptr;
  lx_frontend_state.layer_w = lx_frontend_state.layer_h = 0;
  lx_frontend_state.pointer = nullptr;
}

int32_t fe_host_layer_failed(void) {
  return 0;
}

int32_t fe_host_layer_available(void) {
  return lx_frontend_state.enabled;
}

int32_t lx_frontend_compose(const lx_frame_t *frame, lx_frame_t *out, int32_t output_w, int32_t output_h,
                            int32_t stretch) {
  lx_frontend_state_t &st = lx_frontend_state;
  if (st.enabled == 0 || st.layer == nullptr || frame == nullptr || out == nullptr ||
      frame->pixels == nullptr || frame->width <= 0 || frame->height <= 0 || output_w <= 0 || output_h <= 0 ||
      st.layer_w <= 0 || st.layer_h <= 0)
    return 0;
  const lx_view_rect_t v = lx_present_view(output_w, output_h, frame->width, frame->height, stretch);
  if (v.width <= 0 || v.height <= 0 || v.x < 0 || v.y < 0 || int64_t{v.x} + v.width > output_w ||
      int64_t{v.y} + v.height > output_h)
    return 0;
  const size_t ow = static_cast<size_t>(output_w);
  if (output_w > INT32_MAX / 4 || ow > SIZE_MAX / static_cast<size_t>(output_h)) return 0;
  if (!grow(st.output, st.output_capacity, ow * static_cast<size_t>(output_h)) ||
      !grow(st.samples, st.sample_capacity, static_cast<size_t>(std::max(v.width, v.height))) ||
      !grow(st.row, st.row_capacity, 4 * static_cast<size_t>(v.width) + static_cast<size_t>(frame->width)))
    return 0;

  uint32_t *const dst = st.output;
  // Black around the view only: every view pixel is written below.
  fill_black(dst, ow * static_cast<size_t>(v.y));
  fill_black(dst + ow * static_cast<size_t>(v.y + v.height),
             ow * static_cast<size_t>(output_h - v.y - v.height));
  for (int32_t j = 0; j < v.height; ++j) {
    uint32_t *row = dst + static_cast<size_t>(v.y + j) * ow;
    fill_black(row, static_cast<size_t>(v.x));
    fill_black(row + v.x + v.width, static_cast<size_t>(output_w - v.x - v.width));
  }

  // The game frame by nearest sampling at pixel centres.
  const int32_t lw = st.layer_w, lh = st.layer_h;
  const bool resample = lw != v.width || lh != v.height;
  for (int32_t i = 0; i < v.width; ++i) {
    lx_frontend_sample_t &e = st.samples[i];
    e.source_x = static_cast<uint32_t>((2 * int64_t{i} + 1) * frame->width / (2 * int64_t{v.width}));
    if (resample) {
      const int64_t g = int64_t{lw} * (2 * int64_t{i} + 1) * 128 / v.width - 128;
      const int32_t x = clamp_index(g >> 8, lw);
      const uint32_t fx = g < 0 ? 0 : static_cast<uint32_t>(g & 255);
      e.layer_x = static_cast<uint32_t>(x) | (fx << 24);
    }
  }
  // Row by row: the frame's row, sampled once for the output rows that repeat it, and the layer
  // laid over it straight into the output.
  const uint8_t *const src = static_cast<const uint8_t *>(frame->pixels);
  uint32_t *const under = st.row, *const widened = st.row + v.width;
  uint32_t *const blended[2] = {widened + frame->width, widened + frame->width + v.width};
  uint32_t *const sampled_layer = blended[1] + v.width;
  int32_t cached[2] = {-1, -1};
  int64_t sampled = -1;
  for (int32_t j = 0; j < v.height; ++j) {
    const int64_t sy = (2 * int64_t{j} + 1) * frame->height / (2 * int64_t{v.height});
    if (sy != sampled) {
      sampled = sy;
      const uint8_t *source_row = src + sy * frame->pitch;
      // The source row widened once, then spread over the view's columns.
      const uint32_t *wide = reinterpret_cast<const uint32_t *>(source_row);
      if (frame->xrgb == 0) {
        const uint16_t *r16 = reinterpret_cast<const uint16_t *>(source_row);
        for (int32_t i = 0; i < frame->width; ++i) widened[i] = widen565(r16[i]);
        wide = widened;
      }
      for (int32_t i = 0; i < v.width; ++i) under[i] = wide[st.samples[i].source_x] | 0xFF000000u;
    }
    uint32_t *d = dst + static_cast<size_t>(v.y + j) * ow + static_cast<size_t>(v.x);
    if (!resample) {
      over_row(st.layer + static_cast<size_t>(j) * static_cast<size_t>(lw), under, d, v.width);
      continue;
    }
    const int64_t g = int64_t{lh} * (2 * int64_t{j} + 1) * 128 / v.height - 128;
    const int64_t y = g >> 8;
    const uint32_t fy = g < 0 ? 0 : static_cast<uint32_t>(g & 255);
    const uint32_t wu = g < 0 ? 256 : 256 - fy, wl = g < 0 ? 0 : fy;
    // Each layer row is blended across once for the view rows that use it.
    const int32_t rows[2] = {clamp_index(y, lh), clamp_index(y + 1, lh)};
    const uint32_t *across[2];
    for (int k = 0; k < 2; ++k) {
      int slot = cached[0] == rows[k] ? 0 : cached[1] == rows[k] ? 1 : -1;
      if (slot < 0) {
        // Never the slot the other row is in (or was just put in).
        slot = k == 0 ? (cached[0] == rows[1] ? 1 : 0) : (across[0] == blended[0] ? 1 : 0);
        across_row(st.layer + static_cast<size_t>(rows[k]) * static_cast<size_t>(lw), st.samples, v.width, lw,
                   blended[slot]);
        cached[slot] = rows[k];
      }
      across[k] = blended[slot];
    }
    down_row(across[0], across[1], wu, wl, sampled_layer, v.width);
    over_row(sampled_layer, under, d, v.width);
  }

  // The pointer, one output pixel for each of its pixels inside the layer.
  int32_t pointer_drawn = 0;
  if (st.pointer != nullptr && st.pointer_size > 0) {
    const int32_t ps = st.pointer_size;
    for (int32_t r = 0; r < ps; ++r) {
      const int64_t ly = int64_t{st.pointer_y} + r;
      if (ly < 0 || ly >= lh) continue;
      for (int32_t c = 0; c < ps; ++c) {
        const int64_t lx = int64_t{st.pointer_x} + c;
        const uint32_t p =
            st.pointer[static_cast<size_t>(r) * static_cast<size_t>(ps) + static_cast<size_t>(c)];
        if (lx < 0 || lx >= lw || (p >> 24) == 0) continue;
        const int64_t ox = v.x + lx * v.width / lw, oy = v.y + ly * v.height / lh;
        uint32_t &o = dst[static_cast<size_t>(oy) * ow + static_cast<size_t>(ox)];
        o = over1(p, o);
        pointer_drawn = 1;
      }
    }
  }

  ++st.stats.frames;
  ++st.stats.frames_composed;
  st.stats.layer_w = lw;
  st.stats.layer_h = lh;
  st.stats.view_x = v.x;
  st.stats.view_y = v.y;
  st.stats.view_w = v.width;
  st.stats.view_h = v.height;
  st.stats.pointer_drawn = pointer_drawn;

  *out = *frame;
  out->pixels = dst;
  out->width = output_w;
  out->height = output_h;
  out->pitch = output_w * 4;
  out->xrgb = 1;
  return 1;
}

}  // extern "C"
