// The composition of the HD layer over the game frame: the frame scaled into its view of the
// output, black around it, the layer (resampled when its size differs from the view's) and the
// pointer laid over it with premultiplied alpha.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dvh_rgb565.h"
#include "fe_painter.h"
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

// A buffer rewritten whole by each composition likewise, on a cache line's boundary so that rows
// of the usual widths start on whole vectors and no vector load or store splits a line; its old
// contents are not kept (renewed is set when the buffer was made anew). One of several MiB (the
// output) is asked for in 2 MiB pages: written whole every frame, it then misses the address
// cache a few times a frame rather than once every 4 KiB.
template <typename T>
bool grow_aligned(T *&buffer, size_t &capacity, size_t count, int32_t *renewed = nullptr) {
  if (count <= capacity) return true;
  if (count > SIZE_MAX / sizeof(T)) return false;
  constexpr size_t huge = size_t(2) << 20;
  const size_t bytes = count * sizeof(T);
  void *p = nullptr;
  if (posix_memalign(&p, bytes >= 2 * huge ? huge : 64, bytes) != 0) return false;
  if (bytes >= 2 * huge) madvise(p, bytes, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
  free(buffer);
  buffer = static_cast<T *>(p);
  capacity = count;
  if (renewed) *renewed = 1;
  return true;
}

// Pixels rounded up to whole cache lines.
size_t whole_lines(size_t pixels) {
  return (pixels + 15) & ~size_t{15};
}

// A row of up to twice a view's width: the AVX2 path's split lanes, a whole group past the last
// column.
size_t split_row(int32_t width) {
  return whole_lines(2 * (static_cast<size_t>(width) + 8));
}

inline uint32_t component(uint32_t c, int shift) {
  return (c >> shift) & 0xFFu;
}

// The scalar path: the rules as written, the reference every wider path equals bit for bit.

inline uint32_t widen565(uint16_t c) {
  return 0xFF000000u | dvh_rgb565_to_xrgb(c);
}

inline uint32_t over1(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  if (a == 0) return d;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = component(s, shift) + div255_mul(component(d, shift) * (255 - a) + 127);
    result |= std::min<uint32_t>(c, 255) << shift;
  }
  return result;
}

// The first step of the bilinear sample: a layer row blended across at every view column
// (c = (c_left x (256 - fx) + c_right x fx) >> 8 for each of the four components), two
// components at a time in the halves of a 32-bit word: each product stays below 2^16.
inline uint32_t across1(const uint32_t *row, uint32_t e, int32_t layer_w) {
  const int32_t x = static_cast<int32_t>(e & 0xFFFFFFu);
  const uint32_t fx = e >> 24, l = row[x], r = row[x + 1 < layer_w ? x + 1 : x];
  const uint32_t rb = ((l & 0xFF00FFu) * (256 - fx) + (r & 0xFF00FFu) * fx) >> 8 & 0xFF00FFu;
  const uint32_t ag = (((l >> 8) & 0xFF00FFu) * (256 - fx) + ((r >> 8) & 0xFF00FFu) * fx) & 0xFF00FF00u;
  return ag | rb;
}

inline bool premultiplied1(uint32_t c) {
  const uint32_t a = c >> 24;
  return component(c, 16) <= a && component(c, 8) <= a && component(c, 0) <= a;
}

inline uint32_t down1(uint32_t upper, uint32_t lower, uint32_t wu, uint32_t wl) {
  uint32_t c = 0;
  for (int shift = 0; shift < 32; shift += 8)
    c |= ((component(upper, shift) * wu + component(lower, shift) * wl) >> 8) << shift;
  return c;
}

// How a group of eight view columns reads a row of the frame and one of the layer, relative to
// where it reads them: a group reads either two windows of four words (columns 0 to 3 from the
// first, 4 to 7 from the second) through byte picks, or one window of eight through a
// permutation. For the layer, read through windows or gathered: each column's fraction x 128 in
// both 16-bit halves of a word, and the picks of its left texel's red and blue and of its alpha
// and green, the right texels being picked alike from the same windows one texel on. Read from a
// window of eight: each column's nearer texel and its farther one, with -256 x the farther one's
// weight (at most 128) in both halves. Groups of a steady scale share their pattern, so the few
// patterns a row reads stay in the nearest cache.
struct alignas(64) group_pattern {
  uint8_t pick[2][32];
  uint32_t weight[8];
  uint8_t near[8], far[8];  // the layer's part ends here
  uint8_t frame[8];
  alignas(32) uint8_t frame_pick[32];
};

// One group of eight view columns as the AVX2 steps read it, worked out once per frame: its
// pattern, and where it reads the frame's row and (when the layer is resampled) the layer's: the
// first word of its window, and of its second window (-1 when it reads one window of eight).
// A first is -1 when the group's words do not all lie within eight (a shrinking picture), and
// the group gathers them. A run counts the groups from this one on that read the layer's row
// alike (through windows, or each from a window of eight) with one layer pattern, each group's
// step texels after the one before (1 for a group alone): a steady scale, which the across step
// blends with the pattern held in registers.
struct group_plan {
  const group_pattern *pattern;
  int32_t first, second, frame_first, frame_second;
  int32_t run, step;
};

// The across steps also tell whether the row's colour is premultiplied (true only where the
// path has a form that relies on it).
bool across_scalar(const uint32_t *row, const lx_frontend_sample_t *samples, const group_plan *, int32_t n,
                   int32_t layer_w, uint32_t *out) {
  for (int32_t i = 0; i < n; ++i) out[i] = across1(row, samples[i].layer_x, layer_w);
  return false;
}

void over_scalar(const uint32_t *layer, const uint32_t *under, uint32_t *out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = over1(layer[i], under[i]);
}

// The two blended layer rows weighed down, laid over the frame's row.
void down_over_scalar(const uint32_t *upper, const uint32_t *lower, uint32_t wu, uint32_t wl, bool,
                      const uint32_t *under, uint32_t *out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = over1(down1(upper[i], lower[i], wu, wl), under[i]);
}

void spread_scalar(const uint32_t *wide, const lx_frontend_sample_t *samples, const group_plan *, int32_t n,
                   int32_t, uint32_t *out) {
  for (int32_t i = 0; i < n; ++i) out[i] = wide[samples[i].source_x] | 0xFF000000u;
}

void widen_scalar(const uint16_t *row, int32_t n, uint32_t *out) {
  for (int32_t i = 0; i < n; ++i) out[i] = widen565(row[i]);
}

void fill_scalar(uint32_t *p, size_t count) {
  for (size_t i = 0; i < count; ++i) p[i] = 0xFF000000u;
}

#if defined(__x86_64__) || defined(__i386__)
#define DVH_COMPOSE_X86 1
// Four pixels (SSE2) or eight (AVX2) at a time in 16-bit lanes, the rest through the scalar steps.
// Over: c = s + (d x (255 - a) + 127) / 255 with the division as (t + (t >> 8)) >> 8 over
// t = x + 128, exact for x up to 255 x 255; the pack saturates at 255 as the scalar minimum does.

__attribute__((target("sse2"))) inline __m128i over_sse2(__m128i src, __m128i dst) {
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
  return _mm_or_si128(_mm_and_si128(clear, dst), _mm_andnot_si128(clear, over));
}

__attribute__((target("sse2"))) void over_sse2_row(const uint32_t *layer, const uint32_t *under,
                                                   uint32_t *out, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(layer + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(under + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), over_sse2(s, d));
  }
  over_scalar(layer + i, under + i, out + i, n - i);
}

__attribute__((target("sse2"))) void down_over_sse2(const uint32_t *upper, const uint32_t *lower, uint32_t wu,
                                                    uint32_t wl, bool, const uint32_t *under, uint32_t *out,
                                                    int32_t n) {
  int32_t i = 0;
  const __m128i zero = _mm_setzero_si128(), vu = _mm_set1_epi16(short(wu)), vl = _mm_set1_epi16(short(wl));
  auto half = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, vu), _mm_mullo_epi16(b, vl)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + i));
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(under + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), over_sse2(_mm_packus_epi16(lo, hi), d));
  }
  down_over_scalar(upper + i, lower + i, wu, wl, false, under + i, out + i, n - i);
}

__attribute__((target("sse2"))) void fill_sse2(uint32_t *p, size_t count) {
  size_t i = 0;
  const __m128i black = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), black);
  fill_scalar(p + i, count - i);
}

#define DVH_AVX2 __attribute__((target("avx2")))

// s + (d x inv + 127) / 255 in 16-bit lanes. With t = d x inv + 128 (below 2^16),
// (t + (t >> 8)) >> 8 is the high half of t x 257: one multiply.
DVH_AVX2 inline __m256i over_half_avx2(__m256i s, __m256i d, __m256i inv) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_set1_epi16(128));
  return _mm256_add_epi16(s, _mm256_mulhi_epu16(t, _mm256_set1_epi16(257)));
}

DVH_AVX2 inline __m256i over_avx2(__m256i src, __m256i dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(src, 24), zero);
  // Each pixel's alpha in its four bytes, inverted.
  const __m256i spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3,
                                          7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i inv = _mm256_xor_si256(_mm256_shuffle_epi8(src, spread), _mm256_set1_epi32(-1));
  const __m256i lo = over_half_avx2(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero),
                                    _mm256_unpacklo_epi8(inv, zero));
  const __m256i hi = over_half_avx2(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero),
                                    _mm256_unpackhi_epi8(inv, zero));
  const __m256i over = _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(int32_t(0xFF000000u)));
  return _mm256_blendv_epi8(over, dst, clear);
}

// Pixels before out reaches a 32-byte boundary (all of them when it never does), at most n.
inline int32_t unaligned_head(const uint32_t *out, int32_t n) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(out);
  if (a % 4 != 0) return n;
  return std::min<int32_t>(n, static_cast<int32_t>(((32 - a % 32) % 32) / 4));
}

// Into the output (which is not read again here) the stores go around the caches.
DVH_AVX2 void over_avx2_row(const uint32_t *layer, const uint32_t *under, uint32_t *out, int32_t n) {
  int32_t i = unaligned_head(out, n);
  over_scalar(layer, under, out, i);
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(layer + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(under + i));
    _mm256_stream_si256(reinterpret_cast<__m256i *>(out + i), over_avx2(s, d));
  }
  over_scalar(layer + i, under + i, out + i, n - i);
}

// (a x (256 - w) + b x w) >> 8 in 16-bit lanes, given w x 128 (w below 256): that is
// a + floor((b - a) x w / 256), and 2 (b - a) x 128 w fits the signed high-half multiply, whose
// shift by 16 floors as the scalar shift does. One multiply where the sum of products takes two.
DVH_AVX2 inline __m256i lerp_avx2(__m256i a, __m256i b, __m256i w128) {
  const __m256i d = _mm256_sub_epi16(b, a);
  return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_add_epi16(d, d), w128));
}

// The same from the nearer end, one step less: with the farther end's weight wf at most 128 and
// w = -256 wf as a signed 16-bit word, near plus the high half of (near - far) x w is
// near + floor((far - near) x wf / 256): lerp_avx2's result, whether near is its a or its b.
DVH_AVX2 inline __m256i step_avx2(__m256i near, __m256i far, __m256i w) {
  return _mm256_add_epi16(near, _mm256_mulhi_epi16(_mm256_sub_epi16(near, far), w));
}

// The AVX2 path keeps a blended layer row in split lanes: for each group of eight view columns,
// eight words of red and blue (0x00RR00BB) and then eight of alpha and green (0x00AA00GG), so that
// the step down and the laying over work on 16-bit lanes with no unpacking and packing between.
constexpr uint32_t k_split_mask = 0xFF00FFu;

// The packed word of column j (0 to 7) of a group in split lanes.
inline uint32_t split_word(const uint32_t *group, int32_t j) {
  return group[j] | group[8 + j] << 8;
}

// Over in split lanes: s is the layer sample's (red, blue) and (alpha, green), d the same of eight
// opaque frame words. The result's alpha is a + (255 x (255 - a) + 127) / 255 = 255 with no setting. A sample
// of premultiplied rows has no colour above its alpha, so nothing reaches 256 and alpha 0 leaves
// d as it is: that form needs neither the clamp nor the choice of d.
template <bool premultiplied>
DVH_AVX2 inline __m256i over_split_avx2(__m256i s_rb, __m256i s_ag, __m256i d_rb, __m256i d_ag) {
  const __m256i mask = _mm256_set1_epi32(int32_t(k_split_mask));
  // Each pixel's alpha in both 16-bit halves of its word, and 255 - alpha likewise.
  const __m256i spread = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3,
                                          6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  const __m256i alpha = _mm256_shuffle_epi8(s_ag, spread);
  const __m256i inv2 = _mm256_xor_si256(alpha, mask);
  __m256i rb = over_half_avx2(s_rb, d_rb, inv2);
  __m256i ag = over_half_avx2(s_ag, d_ag, inv2);
  if (!premultiplied) {
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i clear = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    rb = _mm256_blendv_epi8(_mm256_min_epu16(rb, max), d_rb, clear);
    ag = _mm256_blendv_epi8(_mm256_min_epu16(ag, max), d_ag, clear);
  }
  return _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8));
}

// Eight words of the step down in split lanes, from the nearer row.
DVH_AVX2 inline __m256i step_down_avx2(const uint32_t *near, const uint32_t *far, __m256i w) {
  return step_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(near)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i *>(far)), w);
}

// Two blended rows in split lanes weighed down and laid over the frame's row; the stores go
// around the caches where the output row starts on a whole vector, as in over_avx2_row.
// One weight serves the whole row, so the step down takes the shorter form from the nearer row
// (step_avx2). Each row is loaded once.
template <bool aligned, bool premultiplied>
DVH_AVX2 void down_over_split_avx2(const uint32_t *upper, const uint32_t *lower, uint32_t wu, uint32_t wl,
                                   const uint32_t *under, uint32_t *out, int32_t n) {
  const bool upper_near = wl <= 128;
  const uint32_t *const near = upper_near ? upper : lower, *const far = upper_near ? lower : upper;
  const __m256i w =
      _mm256_set1_epi16(static_cast<int16_t>(-256 * static_cast<int32_t>(upper_near ? wl : wu)));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t *const a = near + 2 * i, *const b = far + 2 * i;
    const __m256i rb = step_down_avx2(a, b, w), ag = step_down_avx2(a + 8, b + 8, w);
    const __m256i d_rb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(under + 2 * i));
    const __m256i d_ag = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(under + 2 * i + 8));
    const __m256i v = over_split_avx2<premultiplied>(rb, ag, d_rb, d_ag);
    if (aligned)
      _mm256_stream_si256(reinterpret_cast<__m256i *>(out + i), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
  }
  for (int32_t j = 0; i + j < n; ++j)
    out[i + j] = over1(down1(split_word(upper + 2 * i, j), split_word(lower + 2 * i, j), wu, wl),
                       split_word(under + 2 * i, j));
}

DVH_AVX2 void down_over_avx2(const uint32_t *upper, const uint32_t *lower, uint32_t wu, uint32_t wl,
                             bool premultiplied, const uint32_t *under, uint32_t *out, int32_t n) {
  const bool aligned = reinterpret_cast<uintptr_t>(out) % 32 == 0;
  if (aligned && premultiplied)
    down_over_split_avx2<true, true>(upper, lower, wu, wl, under, out, n);
  else if (aligned)
    down_over_split_avx2<true, false>(upper, lower, wu, wl, under, out, n);
  else if (premultiplied)
    down_over_split_avx2<false, true>(upper, lower, wu, wl, under, out, n);
  else
    down_over_split_avx2<false, false>(upper, lower, wu, wl, under, out, n);
}

// Eight samples' two words, gathered from the interleaved table: which = 0 the frame columns,
// 1 the layer columns.
DVH_AVX2 inline __m256i sample_words(const lx_frontend_sample_t *samples, int which) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + 4));
  const __m256i pick =
      which ? _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7) : _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, pick), _mm256_permutevar8x32_epi32(b, pick), 0xF0);
}

// Eight bytes widened to eight 32-bit lanes.
DVH_AVX2 inline __m256i bytes8(const uint8_t *p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// Each byte of eight texels less its pixel's alpha, saturated: all 0 where no colour exceeds its
// alpha (as in premultiplied colour).
DVH_AVX2 inline __m256i above_alpha(const uint32_t *texels) {
  const __m256i spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3,
                                          7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(texels));
  return _mm256_subs_epu8(p, _mm256_shuffle_epi8(p, spread));
}

// Whether no colour of the row's texels exceeds its alpha, sixteen texels a turn into two sums:
// the loop's own work halved.
DVH_AVX2 bool premultiplied_avx2(const uint32_t *row, int32_t n) {
  __m256i above = _mm256_setzero_si256(), above_next = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    above = _mm256_or_si256(above, above_alpha(row + i));
    above_next = _mm256_or_si256(above_next, above_alpha(row + i + 8));
  }
  above = _mm256_or_si256(above, above_next);
  for (; i + 8 <= n; i += 8) above = _mm256_or_si256(above, above_alpha(row + i));
  bool premultiplied = _mm256_testz_si256(above, above) != 0;
  for (; i < n; ++i) premultiplied = premultiplied && premultiplied1(row[i]);
  return premultiplied;
}

// Four words from first in the low lane, four from second in the high one.
DVH_AVX2 inline __m256i windows(const uint32_t *first, const uint32_t *second) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(second),
                             reinterpret_cast<const __m128i *>(first));
}

// A group's texels in split lanes (red and blue, alpha and green) blended across into its sixteen
// words: from its left and right texels with their fractions x 128 (lerp_avx2), or from_near,
// from its nearer and farther ones with the pattern's weights of a window of eight (step_avx2).
template <bool from_near>
DVH_AVX2 inline void store_across(uint32_t *out, __m256i a_rb, __m256i b_rb, __m256i a_ag, __m256i b_ag,
                                  __m256i w) {
  const __m256i rb = from_near ? step_avx2(a_rb, b_rb, w) : lerp_avx2(a_rb, b_rb, w);
  const __m256i ag = from_near ? step_avx2(a_ag, b_ag, w) : lerp_avx2(a_ag, b_ag, w);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), rb);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), ag);
}

DVH_AVX2 bool across_avx2(const uint32_t *row, const lx_frontend_sample_t *samples, const group_plan *plan,
                          int32_t n, int32_t layer_w, uint32_t *out) {
  int32_t i = 0;
  const __m256i low24 = _mm256_set1_epi32(0xFFFFFF), last = _mm256_set1_epi32(layer_w - 1);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i rb_mask = _mm256_set1_epi32(int32_t(k_split_mask));
  // Alpha and green to the low bytes of a word's halves in one shuffle.
  const __m256i ag_pick = _mm256_setr_epi8(1, -1, 3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1, 1, -1,
                                           3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1);
  while (i + 8 <= n) {
    const group_pattern &p = *plan->pattern;
    const __m256i weight = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.weight));
    const int32_t step = plan->step, run = plan->run;
    if (plan->second >= 0) {
      // Enlarging a little, the group's texels spanning more than a window of eight: windows of
      // four texels for the left ones and one on for the right ones, each lane's picks from its
      // own, straight into split lanes.
      const __m256i pick_rb = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.pick[0]));
      const __m256i pick_ag = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.pick[1]));
      const uint32_t *first = row + plan->first, *second = row + plan->second;
      for (int32_t k = 0; k < run; ++k, first += step, second += step, out += 16) {
        const __m256i l = windows(first, second), r = windows(first + 1, second + 1);
        store_across<false>(out, _mm256_shuffle_epi8(l, pick_rb), _mm256_shuffle_epi8(r, pick_rb),
                            _mm256_shuffle_epi8(l, pick_ag), _mm256_shuffle_epi8(r, pick_ag), weight);
      }
    } else if (plan->first >= 0) {
      // Enlarging, or the clamped last group (its window ending where the row does): one window
      // of eight, which one load brings, and two permutations, to the nearer and farther texels.
      const __m256i near = bytes8(p.near), far = bytes8(p.far);
      const uint32_t *first = row + plan->first;
      for (int32_t k = 0; k < run; ++k, first += step, out += 16) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first));
        const __m256i a = _mm256_permutevar8x32_epi32(words, near);
        const __m256i b = _mm256_permutevar8x32_epi32(words, far);
        store_across<true>(out, _mm256_and_si256(a, rb_mask), _mm256_and_si256(b, rb_mask),
                           _mm256_shuffle_epi8(a, ag_pick), _mm256_shuffle_epi8(b, ag_pick), weight);
      }
    } else {
      const __m256i x = _mm256_and_si256(sample_words(samples + i, 1), low24);
      const int *texels = reinterpret_cast<const int *>(row);
      const __m256i l = _mm256_i32gather_epi32(texels, x, 4);
      const __m256i r = _mm256_i32gather_epi32(texels, _mm256_min_epi32(_mm256_add_epi32(x, one), last), 4);
      store_across<false>(out, _mm256_and_si256(l, rb_mask), _mm256_and_si256(r, rb_mask),
                          _mm256_shuffle_epi8(l, ag_pick), _mm256_shuffle_epi8(r, ag_pick), weight);
      out += 16;
    }
    i += 8 * run;
    plan += run;
  }
  // The last columns in split lanes too, as one short group.
  for (int32_t j = 0; i + j < n; ++j) {
    const uint32_t w = across1(row, samples[i + j].layer_x, layer_w);
    out[j] = w & k_split_mask;
    out[8 + j] = (w >> 8) & k_split_mask;
  }
  return premultiplied_avx2(row, layer_w);
}

// The frame's eight words of a group, opaque.
DVH_AVX2 inline __m256i spread8(const uint32_t *wide, const lx_frontend_sample_t *samples,
                                const group_plan &plan) {
  __m256i v;
  if (plan.frame_second >= 0) {
    v = _mm256_shuffle_epi8(windows(wide + plan.frame_first, wide + plan.frame_second),
                            _mm256_load_si256(reinterpret_cast<const __m256i *>(plan.pattern->frame_pick)));
  } else if (plan.frame_first >= 0) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(wide + plan.frame_first));
    v = _mm256_permutevar8x32_epi32(words, bytes8(plan.pattern->frame));
  } else {
    v = _mm256_i32gather_epi32(reinterpret_cast<const int *>(wide), sample_words(samples, 0), 4);
  }
  return _mm256_or_si256(v, _mm256_set1_epi32(int32_t(0xFF000000u)));
}

DVH_AVX2 void spread_avx2(const uint32_t *wide, const lx_frontend_sample_t *samples, const group_plan *plan,
                          int32_t n, int32_t, uint32_t *out) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, ++plan)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), spread8(wide, samples + i, *plan));
  spread_scalar(wide, samples + i, nullptr, n - i, 0, out + i);
}

// The frame's row for the step down, in split lanes as the blended rows are.
DVH_AVX2 void spread_split_avx2(const uint32_t *wide, const lx_frontend_sample_t *samples,
                                const group_plan *plan, int32_t n, int32_t, uint32_t *out) {
  const __m256i mask = _mm256_set1_epi32(int32_t(k_split_mask));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, ++plan, out += 16) {
    const __m256i v = spread8(wide, samples + i, *plan);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_and_si256(v, mask));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8),
                        _mm256_and_si256(_mm256_srli_epi32(v, 8), mask));
  }
  for (int32_t j = 0; i + j < n; ++j) {
    const uint32_t w = wide[samples[i + j].source_x] | 0xFF000000u;
    out[j] = w & k_split_mask;
    out[8 + j] = (w >> 8) & k_split_mask;
  }
}

// Sixteen RGB565 words at a time in 16-bit lanes: the bit replication of a 5-bit field f is
// floor(f x 33 / 4) and of a 6-bit one floor(f x 65 / 16), each the high half of the field in
// place (or moved to the top) times 264 or 8320.
DVH_AVX2 void widen_avx2(const uint16_t *row, int32_t n, uint32_t *out) {
  int32_t i = 0;
  const __m256i red = _mm256_set1_epi16(static_cast<int16_t>(0xF800)), green = _mm256_set1_epi16(0x07E0);
  const __m256i times5 = _mm256_set1_epi16(264), times6 = _mm256_set1_epi16(8320);
  const __m256i opaque = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  for (; i + 16 <= n; i += 16) {
    // Quarters 0, 2, 1, 3, so that the interleaving below gives the pixels in order.
    const __m256i c =
        _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i)), 0xD8);
    const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(c, red), times5);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(c, green), times6);
    const __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(c, 11), times5);
    const __m256i gb = _mm256_or_si256(_mm256_slli_epi16(g, 8), b), ar = _mm256_or_si256(r, opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_unpacklo_epi16(gb, ar));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 8), _mm256_unpackhi_epi16(gb, ar));
  }
  widen_scalar(row + i, n - i, out + i);
}

DVH_AVX2 void fill_avx2(uint32_t *p, size_t count) {
  size_t i = static_cast<size_t>(unaligned_head(p, static_cast<int32_t>(std::min<size_t>(count, 8))));
  fill_scalar(p, i);
  const __m256i black = _mm256_set1_epi32(int32_t(0xFF000000u));
  for (; i + 8 <= count; i += 8) _mm256_stream_si256(reinterpret_cast<__m256i *>(p + i), black);
  fill_scalar(p + i, count - i);
}

bool cpu_has(const char *feature) {
  __builtin_cpu_init();
  return std::strcmp(feature, "avx2") == 0 ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("sse2");
}
#endif

// A set of the composition's row steps, all computing exactly the scalar results.
struct compose_path {
  const char *name;
  const char *needs;  // the processor feature it runs on; null: any
  bool planned;       // its steps read a plan of the view's column groups
  bool (*across)(const uint32_t *, const lx_frontend_sample_t *, const group_plan *, int32_t, int32_t,
                 uint32_t *);
  void (*down_over)(const uint32_t *, const uint32_t *, uint32_t, uint32_t, bool, const uint32_t *,
                    uint32_t *, int32_t);
  void (*over)(const uint32_t *, const uint32_t *, uint32_t *, int32_t);
  void (*spread)(const uint32_t *, const lx_frontend_sample_t *, const group_plan *, int32_t, int32_t,
                 uint32_t *);
  void (*widen)(const uint16_t *, int32_t, uint32_t *);
  void (*fill)(uint32_t *, size_t);
  // The frame's row as its down_over reads it (null: as spread gives it).
  void (*spread_split)(const uint32_t *, const lx_frontend_sample_t *, const group_plan *, int32_t, int32_t,
                       uint32_t *);
};

const compose_path k_paths[] = {
    {"scalar", nullptr, false, across_scalar, down_over_scalar, over_scalar, spread_scalar, widen_scalar,
     fill_scalar, nullptr},
#ifdef DVH_COMPOSE_X86
    {"sse2", "sse2", false, across_scalar, down_over_sse2, over_sse2_row, spread_scalar, widen_scalar,
     fill_sse2, nullptr},
    {"avx2", "avx2", true, across_avx2, down_over_avx2, over_avx2_row, spread_avx2, widen_avx2, fill_avx2,
     spread_split_avx2},
#endif
};
constexpr int32_t k_path_count = int32_t(sizeof k_paths / sizeof k_paths[0]);

const compose_path *find_path(const char *name) {
  for (const compose_path &p : k_paths)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

bool runs_here(const compose_path &p) {
#ifdef DVH_COMPOSE_X86
  return p.needs == nullptr || cpu_has(p.needs);
#else
  return p.needs == nullptr;
#endif
}

// The widest path this processor runs.
const compose_path *fastest_path() {
  for (int32_t i = k_path_count - 1; i > 0; --i)
    if (runs_here(k_paths[i])) return &k_paths[i];
  return &k_paths[0];
}

std::atomic<const compose_path *> s_path{nullptr};

const compose_path &path() {
  const compose_path *p = s_path.load(std::memory_order_relaxed);
  if (p == nullptr) {
    p = fastest_path();
    s_path.store(p, std::memory_order_relaxed);
  }
  return *p;
}

// (first + n x step) / divisor for n = 0, 1, 2, ... (none of them negative) with no division
// after the first: the quotient and the remainder stepped along.
class stepped_quotient {
 public:
  stepped_quotient(int64_t first, int64_t step, int64_t divisor)
      : q_(first / divisor), r_(first % divisor), dq_(step / divisor), dr_(step % divisor), d_(divisor) {}
  int64_t next() {
    const int64_t q = q_;
    q_ += dq_;
    r_ += dr_;
    if (r_ >= d_) {
      ++q_;
      r_ -= d_;
    }
    return q;
  }

 private:
  int64_t q_, r_, dq_, dr_, d_;
};

int32_t clamp_index(int64_t v, int32_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
}

// What makes a group's pattern, by which it is found again: each column's words relative to its
// window (layer: left, right; frame), its fractions, and how it reads the two rows.
struct pattern_key {
  uint8_t left[8], right[8], frame[8], fraction[8];
  uint8_t layer_reads, frame_reads;  // k_windows, k_eight or k_gather
  uint8_t padding[6];
};
enum : uint8_t { k_gather, k_eight, k_windows };

// Where a window of eight words that holds the word lo starts: there, or earlier where that would
// pass the row's end (negative for a row of fewer than eight).
int32_t eight_start(int32_t lo, int32_t width) {
  return std::min(lo, width - 8);
}

// How a group reads the frame's row, column i the word at source[i] (rising with i): as the
// layer's, from one window of eight (one load) before two windows of four.
uint8_t frame_reads(const int32_t *source, int32_t width) {
  const int32_t start = eight_start(source[0], width);
  if (start >= 0 && source[7] - start < 8) return k_eight;
  if (source[3] - source[0] < 4 && source[7] - source[4] < 4 && source[4] + 4 <= width) return k_windows;
  return k_gather;
}

// How a group reads the layer's row, column i its texels left[i] and right[i]: from one window
// of eight where they all lie in it (one load; so every group of a row of eight texels or more
// enlarged by 7/6 or more), else through windows when each half's left texels lie in four and
// every right texel is the next one (a row enlarged a little, but for its last column).
uint8_t layer_reads(const int32_t *left, const int32_t *right, int32_t width) {
  const int32_t start = eight_start(left[0], width);
  if (start >= 0 && right[7] - start < 8) return k_eight;
  bool next = true;
  for (int32_t i = 0; i < 8; ++i) next = next && right[i] == left[i] + 1;
  if (next && left[3] - left[0] < 4 && left[7] - left[4] < 4 && left[4] + 5 <= width) return k_windows;
  return k_gather;
}

// Where a group reads a row from: its first window (-1 when it gathers).
int32_t first_read(const int32_t *lo, int32_t width, uint8_t how) {
  return how == k_windows ? lo[0] : how == k_eight ? eight_start(lo[0], width) : -1;
}

// Column i's word relative to where it is read from (first, the group's first read).
uint8_t offset(const int32_t *lo, int32_t i, int32_t word, int32_t first, uint8_t how) {
  return static_cast<uint8_t>(how == k_windows ? word - lo[i & 4] : how == k_eight ? word - first : 0);
}

group_pattern make_pattern(const pattern_key &key) {
  group_pattern p;
  std::memset(&p, 0, sizeof p);
  for (int32_t i = 0; i < 8; ++i) {
    const uint32_t f = key.fraction[i];
    const bool eight = key.layer_reads == k_eight, left_near = f <= 128;
    // A window of eight's weight is the farther texel's, negated and x 256; the others' the fraction x 128.
    const int32_t weight =
        eight ? -256 * static_cast<int32_t>(left_near ? f : 256 - f) : static_cast<int32_t>(f * 128);
    p.weight[i] = uint32_t{static_cast<uint16_t>(weight)} * 0x10001u;
    if (key.layer_reads == k_windows) {
      const uint8_t l = static_cast<uint8_t>(4 * key.left[i]);
      const uint8_t picks[2][4] = {{l, 0x80, uint8_t(l + 2), 0x80},
                                   {uint8_t(l + 1), 0x80, uint8_t(l + 3), 0x80}};
      for (int32_t m = 0; m < 2; ++m) std::memcpy(&p.pick[m][4 * i], picks[m], 4);
    }
    if (eight) {
      p.near[i] = left_near ? key.left[i] : key.right[i];
      p.far[i] = left_near ? key.right[i] : key.left[i];
    }
    p.frame[i] = key.frame[i];
    for (int32_t b = 0; b < 4; ++b)
      p.frame_pick[4 * i + b] = static_cast<uint8_t>(key.frame_reads == k_windows ? 4 * key.frame[i] + b : 0);
  }
  return p;
}

// The plan's layout for n view columns: the groups, then room for a pattern and its key each,
// then the table that finds a pattern again by its key (twice as many slots as groups, a power
// of two); each part on a cache line.
struct plan_layout {
  size_t groups, slots, patterns, keys, table, bytes;
  explicit plan_layout(int32_t n) : groups(static_cast<size_t>(n / 8)) {
    slots = std::bit_ceil(std::max<size_t>(groups, 1) * 2);
    patterns = (groups * sizeof(group_plan) + 63) / 64 * 64;
    keys = patterns + groups * sizeof(group_pattern);
    table = keys + (groups * sizeof(pattern_key) + 63) / 64 * 64;
    bytes = table + slots * sizeof(uint32_t);
  }
};

// Builds the plan of every whole group of eight view columns (the rest go through the scalar
// steps) in a 64-byte aligned buffer of plan_layout(n).bytes.
group_plan *plan_groups(const lx_frontend_sample_t *samples, int32_t n, int32_t frame_w, int32_t layer_w,
                        bool resample, uint8_t *bytes) {
  const plan_layout at(n);
  group_plan *const plan = reinterpret_cast<group_plan *>(bytes);
  group_pattern *const patterns = reinterpret_cast<group_pattern *>(bytes + at.patterns);
  pattern_key *const keys = reinterpret_cast<pattern_key *>(bytes + at.keys);
  uint32_t *const table = reinterpret_cast<uint32_t *>(bytes + at.table);  // pattern + 1; 0 empty
  std::memset(table, 0, at.slots * sizeof(uint32_t));
  uint32_t made = 0;
  for (size_t k = 0; k < at.groups; ++k) {
    const lx_frontend_sample_t *const e = samples + k * 8;
    pattern_key key;
    std::memset(&key, 0, sizeof key);
    int32_t source[8], left[8], right[8];
    for (int32_t i = 0; i < 8; ++i) {
      source[i] = static_cast<int32_t>(e[i].source_x);
      left[i] = static_cast<int32_t>(e[i].layer_x & 0xFFFFFFu);
      right[i] = std::min(left[i] + 1, layer_w - 1);
    }
    key.frame_reads = frame_reads(source, frame_w);
    key.layer_reads = resample ? layer_reads(left, right, layer_w) : uint8_t{k_gather};
    group_plan &q = plan[k];
    q.frame_first = first_read(source, frame_w, key.frame_reads);
    q.frame_second = key.frame_reads == k_windows ? source[4] : -1;
    q.first = first_read(left, layer_w, key.layer_reads);
    q.second = key.layer_reads == k_windows ? left[4] : -1;
    for (int32_t i = 0; i < 8; ++i) {
      key.frame[i] = offset(source, i, source[i], q.frame_first, key.frame_reads);
      if (!resample) continue;
      key.left[i] = offset(left, i, left[i], q.first, key.layer_reads);
      key.right[i] = offset(left, i, right[i], q.first, key.layer_reads);
      key.fraction[i] = static_cast<uint8_t>(e[i].layer_x >> 24);
    }
    uint64_t words[sizeof key / 8], hash = 0;
    std::memcpy(words, &key, sizeof key);
    for (size_t w = 0; w < sizeof key / 8; ++w) hash += words[w] * (0x9E3779B97F4A7C15u + 2 * w);
    size_t slot = (hash ^ (hash >> 32)) & (at.slots - 1);
    while (table[slot] != 0 && std::memcmp(&keys[table[slot] - 1], &key, sizeof key) != 0)
      slot = (slot + 1) & (at.slots - 1);
    if (table[slot] == 0) {
      keys[made] = key;
      patterns[made] = make_pattern(key);
      table[slot] = ++made;
    }
    q.pattern = &patterns[table[slot] - 1];
  }
  // The runs, from the last group back.
  for (size_t k = at.groups; k-- > 0;) {
    group_plan &q = plan[k];
    q.run = 1;
    q.step = 0;
    if (k + 1 == at.groups || q.first < 0) continue;
    const group_plan &next = plan[k + 1];
    const bool windows = q.second >= 0;
    if (next.first < 0 || (next.second >= 0) != windows) continue;
    const int32_t step = next.first - q.first;
    const bool same = next.pattern == q.pattern ||
                      std::memcmp(next.pattern, q.pattern, offsetof(group_pattern, frame)) == 0;
    if (same && (!windows || next.second - next.first == q.second - q.first) &&
        (next.run == 1 || next.step == step)) {
      q.run = next.run + 1;
      q.step = step;
    }
  }
  return plan;
}

// Output rows composed together when bands run on the painter's threads; on one thread the whole
// output is one band, as a band starts with no layer row blended yet.
constexpr int32_t k_band = 64;

struct Compose {
  const compose_path *path;
  const lx_frame_t *frame;
  lx_view_rect_t v;
  uint32_t *dst;
  size_t ow;
  int32_t output_h;
  const uint32_t *layer;
  int32_t lw, lh;
  bool resample;
  const lx_frontend_sample_t *samples;
  const group_plan *plan;  // null unless the path reads one
  uint32_t *scratch;       // one set of row buffers per thread
  size_t scratch_size;
  int32_t band_rows, bands;
  bool fill_bars;             // false: the output's bars are black from an earlier composition
  std::atomic<int32_t> next;  // the next band to compose
};

// A resampled layer's rows are asked for this many rows before they are blended across, into the
// second cache: each row is read in one short burst, too short for the processor's own fetching
// ahead to catch up with (in the first cache they would not stay: the rows laid over in between
// push them out). An unscaled layer is read in one steady stream, a row an output row, and gains
// nothing from it.
constexpr int32_t k_fetch_ahead = 2;  // 1, 3, 5 and 8 were slower

// Given the row and its size: given the Compose instead, GCC dropped the loop as dead code.
void fetch_ahead(const uint32_t *row, size_t bytes) {
  const char *const p = reinterpret_cast<const char *>(row);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 0, 1);
}

// The layer's row r.
const uint32_t *layer_at(const Compose &c, int32_t r) {
  return c.layer + static_cast<size_t>(r) * static_cast<size_t>(c.lw);
}

// Output rows y0..y1: black outside the view; inside it the frame's row (sampled once for the
// rows that repeat it) with the layer laid over it straight into the output.
void compose_rows(const Compose &c, int32_t y0, int32_t y1, uint32_t *scratch) {
  const compose_path &k = *c.path;
  const lx_view_rect_t &v = c.v;
  const lx_frame_t *frame = c.frame;
  const int32_t output_w = static_cast<int32_t>(c.ow);
  const uint8_t *const src = static_cast<const uint8_t *>(frame->pixels);
  uint32_t *const under = scratch, *const widened = under + split_row(v.width);
  uint32_t *const first_blended = widened + whole_lines(size_t(frame->width));
  uint32_t *const blended[2] = {first_blended, first_blended + split_row(v.width)};
  int32_t cached[2] = {-1, -1};
  bool premultiplied[2] = {false, false};
  int64_t sampled = -1;
  int32_t fetched = -1;  // the layer row last asked for ahead
  // The view's rows from the band's first on: (2j + 1) x frame height / (2 vh) and
  // layer height x (2j + 1) x 128 / vh - 128, stepped along.
  const int64_t j0 = std::max(0, y0 - v.y);
  stepped_quotient frame_row((2 * j0 + 1) * frame->height, 2 * int64_t{frame->height}, 2 * int64_t{v.height});
  stepped_quotient layer_row((2 * j0 + 1) * 128 * int64_t{c.lh}, 256 * int64_t{c.lh}, v.height);
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t *row = c.dst + static_cast<size_t>(y) * c.ow;
    if (y < v.y || y >= v.y + v.height) {
      if (c.fill_bars) k.fill(row, c.ow);
      continue;
    }
    if (c.fill_bars) {
      k.fill(row, static_cast<size_t>(v.x));
      k.fill(row + v.x + v.width, static_cast<size_t>(output_w - v.x - v.width));
    }
    const int32_t j = y - v.y;
    const int64_t sy = frame_row.next(), g = layer_row.next() - 128;
    if (sy != sampled) {
      sampled = sy;
      const uint8_t *source_row = src + sy * frame->pitch;
      // The source row widened once, then spread over the view's columns.
      const uint32_t *wide = reinterpret_cast<const uint32_t *>(source_row);
      if (frame->xrgb == 0) {
        k.widen(reinterpret_cast<const uint16_t *>(source_row), frame->width, widened);
        wide = widened;
      }
      (c.resample && k.spread_split ? k.spread_split : k.spread)(wide, c.samples, c.plan, v.width,
                                                                 frame->width, under);
    }
    uint32_t *d = row + v.x;
    if (!c.resample) {
      k.over(layer_at(c, j), under, d, v.width);
      continue;
    }
    const int64_t ly = g >> 8;
    const uint32_t fy = g < 0 ? 0 : static_cast<uint32_t>(g & 255);
    const uint32_t wu = g < 0 ? 256 : 256 - fy, wl = g < 0 ? 0 : fy;
    // Each layer row is blended across once for the view rows that use it.
    const int32_t rows[2] = {clamp_index(ly, c.lh), clamp_index(ly + 1, c.lh)};
    const uint32_t *across[2];
    bool both = true;
    for (int n = 0; n < 2; ++n) {
      int slot = cached[0] == rows[n] ? 0 : cached[1] == rows[n] ? 1 : -1;
      if (slot < 0) {
        // Never the slot the other row is in (or was just put in).
        slot = n == 0 ? (cached[0] == rows[1] ? 1 : 0) : (across[0] == blended[0] ? 1 : 0);
        premultiplied[slot] = k.across(layer_at(c, rows[n]), c.samples, c.plan, v.width, c.lw, blended[slot]);
        cached[slot] = rows[n];
      }
      across[n] = blended[slot];
      both = both && premultiplied[slot];
    }
    // Asked for while the laying over computes, not while the blending across loads.
    if (const int32_t ahead = clamp_index(ly + k_fetch_ahead, c.lh); ahead != fetched) {
      fetched = ahead;
      fetch_ahead(layer_at(c, ahead), static_cast<size_t>(c.lw) * 4);
    }
    k.down_over(across[0], across[1], wu, wl, both, under, d, v.width);
  }
}

// One thread's share: the bands not yet taken, one at a time (so that a thread the machine holds
// back leaves its bands to the others), with the thread's own row buffers.
void compose_part(void *context, int32_t part) {
  Compose &c = *static_cast<Compose *>(context);
  uint32_t *const scratch = c.scratch + c.scratch_size * static_cast<size_t>(part);
  for (int32_t band; (band = c.next.fetch_add(1, std::memory_order_relaxed)) < c.bands;)
    compose_rows(c, band * c.band_rows, std::min(c.output_h, (band + 1) * c.band_rows), scratch);
#ifdef DVH_COMPOSE_X86
  _mm_sfence();  // the stores that went around the caches are seen before the output is used
#endif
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
  path().over(s, d, d, 4);
}

void lx_frontend_release_buffers(void) {
  free(lx_frontend_state.output);
  free(lx_frontend_state.samples);
  free(lx_frontend_state.row);
  free(lx_frontend_state.plan);
  lx_frontend_state.output = nullptr;
  lx_frontend_state.samples = nullptr;
  lx_frontend_state.row = nullptr;
  lx_frontend_state.plan = nullptr;
  lx_frontend_state.output_capacity = lx_frontend_state.sample_capacity = lx_frontend_state.row_capacity = 0;
  lx_frontend_state.plan_capacity = 0;
  lx_frontend_state.bars_filled = 0;
}

const char *lx_frontend_compose_path(void) {
  return path().name;
}

const char *lx_frontend_compose_path_lacks(const char *name) {
  const compose_path *p = name ? find_path(name) : nullptr;
  if (p == nullptr) return "a path of that name";
  return runs_here(*p) ? nullptr : p->needs;
}

int32_t lx_frontend_compose_use_path(const char *name) {
  if (name == nullptr) {
    s_path.store(fastest_path(), std::memory_order_relaxed);
    return 1;
  }
  if (lx_frontend_compose_path_lacks(name) != nullptr) return 0;
  s_path.store(find_path(name), std::memory_order_relaxed);
  return 1;
}

void lx_frontend_compose_threads(int32_t threads) {
  lx_frontend_state.threads = threads;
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
  // One set of row buffers per band that runs at once.
  const int32_t threads =
      std::max(1, std::min({st.threads, int32_t(FE_MAX_THREADS), (output_h + k_band - 1) / k_band}));
  const int32_t band_rows = threads > 1 ? k_band : output_h;
  const int32_t bands = (output_h + band_rows - 1) / band_rows;
  const compose_path &k = path();
  // The frame's row, a widened source row, and two blended layer rows.
  const size_t scratch = 3 * split_row(v.width) + whole_lines(static_cast<size_t>(frame->width));
  int32_t renewed = 0;
  const bool grown =
      grow_aligned(st.output, st.output_capacity, ow * static_cast<size_t>(output_h), &renewed);
  if (renewed) st.bars_filled = 0;
  if (!grown || !grow(st.samples, st.sample_capacity, static_cast<size_t>(std::max(v.width, v.height))) ||
      !grow_aligned(st.row, st.row_capacity, scratch * static_cast<size_t>(threads)))
    return 0;

  // The frame's and the layer's columns, once per frame: (2i + 1) x frame width / (2 vw) and
  // layer width x (2i + 1) x 128 / vw - 128.
  const int32_t lw = st.layer_w, lh = st.layer_h;
  const bool resample = lw != v.width || lh != v.height;
  stepped_quotient source(frame->width, 2 * int64_t{frame->width}, 2 * int64_t{v.width});
  stepped_quotient layer(128 * int64_t{lw}, 256 * int64_t{lw}, v.width);
  for (int32_t i = 0; i < v.width; ++i) {
    lx_frontend_sample_t &e = st.samples[i];
    e.source_x = static_cast<uint32_t>(source.next());
    if (resample) {
      const int64_t g = layer.next() - 128;
      const int32_t x = clamp_index(g >> 8, lw);
      const uint32_t fx = g < 0 ? 0 : static_cast<uint32_t>(g & 255);
      e.layer_x = static_cast<uint32_t>(x) | (fx << 24);
    }
  }
  const group_plan *plan = nullptr;
  if (k.planned) {
    if (!grow_aligned(st.plan, st.plan_capacity, plan_layout(v.width).bytes)) return 0;
    plan = plan_groups(st.samples, v.width, frame->width, lw, resample, st.plan);
  }
  // Nothing but the composition writes the output, and it writes the bars only black.
  const bool fill_bars =
      !(st.bars_filled && st.bars_w == output_w && st.bars_h == output_h && st.bars_view.x == v.x &&
        st.bars_view.y == v.y && st.bars_view.width == v.width && st.bars_view.height == v.height);
  Compose job{&k,       frame,      v,    st.output, ow,      output_h,  st.layer, lw,        lh,
              resample, st.samples, plan, st.row,    scratch, band_rows, bands,    fill_bars, {0}};
  if (threads > 1)
    fe::run_parallel(threads, threads, compose_part, &job);
  else
    compose_part(&job, 0);
  uint32_t *const dst = st.output;
  st.bars_filled = 1;
  st.bars_w = output_w;
  st.bars_h = output_h;
  st.bars_view = v;

  // The pointer, one output pixel for each of its pixels inside the layer: the rows and the
  // columns inside it, each column's output column lx x vw / lw stepped along.
  int32_t pointer_drawn = 0;
  if (st.pointer != nullptr && st.pointer_size > 0) {
    const int32_t ps = st.pointer_size;
    const int64_t r0 = std::max<int64_t>(0, -int64_t{st.pointer_y});
    const int64_t r1 = std::min<int64_t>(ps, int64_t{lh} - st.pointer_y);
    const int64_t c0 = std::max<int64_t>(0, -int64_t{st.pointer_x});
    const int64_t c1 = std::min<int64_t>(ps, int64_t{lw} - st.pointer_x);
    const auto out_row_at = [&](int64_t r) {
      return dst + static_cast<size_t>(v.y + (st.pointer_y + r) * v.height / lh) * ow + v.x;
    };
    // The composition's stores went around the caches, so the pointer's output pixels are asked
    // for all at once first: one after the other, each row's would wait on memory in turn.
    for (int64_t r = r0; r < r1 && c0 < c1; ++r) {
      const uint32_t *const out_row = out_row_at(r);
      const uintptr_t first = reinterpret_cast<uintptr_t>(out_row + (st.pointer_x + c0) * v.width / lw);
      const uintptr_t last = reinterpret_cast<uintptr_t>(out_row + (st.pointer_x + c1 - 1) * v.width / lw);
      for (uintptr_t line = first & ~uintptr_t{63}; line <= last; line += 64)
        __builtin_prefetch(reinterpret_cast<const void *>(line), 1);
    }
    for (int64_t r = r0; r < r1; ++r) {
      uint32_t *const out_row = out_row_at(r);
      const uint32_t *const in_row = st.pointer + static_cast<size_t>(r) * static_cast<size_t>(ps);
      stepped_quotient column((int64_t{st.pointer_x} + c0) * v.width, v.width, lw);
      for (int64_t c = c0; c < c1; ++c) {
        const int64_t ox = column.next();
        const uint32_t p = in_row[c];
        if ((p >> 24) == 0) continue;
        out_row[ox] = over1(p, out_row[ox]);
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
