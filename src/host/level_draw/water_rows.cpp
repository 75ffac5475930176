// Water rows as the game's routine does them, each column's pixel alike: the same frame words,
// the same x87 rounding of the colour index, the same registers and flags at the end.
#include "water_rows.h"

#include <emmintrin.h>
#include <string.h>

#include "dvh_edition.h"

namespace {

constexpr uint32_t kSlotRows = 146;
constexpr uint32_t kSlotInverseSqrt = 277;
constexpr uint32_t kSlotBias = 346;
constexpr uint32_t kSlotScale = 347;
constexpr uint32_t kSlotColours = 348;

lx_native_fn g_original = nullptr;
water_observer_fn g_observer = nullptr;

float rdf(uint32_t a) {
  uint32_t u = vz_rd32(a);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
void wrf(uint32_t a, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  vz_wr32(a, u);
}
uint32_t bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
float from_bits(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// When both operands of an SSE operation are NaN the result is the first one, so the operand
// order shows in a NaN frame word. The compiler may swap the operands of an intrinsic; these
// keep them as written.
[[gnu::always_inline]] inline __m128d add(__m128d x, __m128d y) {
  asm("addpd %1, %0" : "+x"(x) : "x"(y));
  return x;
}
[[gnu::always_inline]] inline __m128d mul(__m128d x, __m128d y) {
  asm("mulpd %1, %0" : "+x"(x) : "x"(y));
  return x;
}

// The colour index k of x rounded as the x87 rounding control rc (0 nearest-even, 1 down, 2 up,
// 3 toward zero), or 0x80000000 outside the 32-bit range, as the x87 store leaves it. The SSE2
// conversions give that same value for every out-of-range x and NaN; nearest-even is the host's
// rounding and down and up correct it: adding and taking away 1.5 x 2^52 rounds any x below
// 2^51 to an integer, and a larger one stays out of range however it comes out.
template <uint32_t rc>
[[gnu::always_inline]] inline __m128i colour_index(__m128d x) {
  if constexpr (rc == 0) return _mm_cvtpd_epi32(x);
  if constexpr (rc == 3) return _mm_cvttpd_epi32(x);
  const __m128d magic = _mm_set1_pd(6755399441055744.0), one = _mm_set1_pd(1.0);
  __m128d n = _mm_sub_pd(_mm_add_pd(x, magic), magic);
  if constexpr (rc == 1) n = _mm_sub_pd(n, _mm_and_pd(_mm_cmpgt_pd(n, x), one));
  if constexpr (rc == 2) n = _mm_add_pd(n, _mm_and_pd(_mm_cmplt_pd(n, x), one));
  return _mm_cvttpd_epi32(n);
}

// c with its magnitude limited to 1: the sign kept, the rest 1.0. minps and maxps give their
// second operand when one is NaN, so a NaN c stays as it is.
[[gnu::always_inline]] inline __m128 limit_to_one(__m128 c) {
  return _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), c));
}

struct Row {
  uint32_t h, h_next, dest, colours, inverse_sqrt;
  double m, w, nn, wv, nv, bias, scale;
};
struct Last {
  uint32_t k, pixel;
  float q, r, c;
};

// A row's factors in both lanes, once for its loop.
struct Factors {
  __m128d w, nn, wv, nv, bias, scale;
};
Factors factors(const Row &row) {
  return {_mm_set1_pd(row.w),  _mm_set1_pd(row.nn),   _mm_set1_pd(row.wv),
          _mm_set1_pd(row.nv), _mm_set1_pd(row.bias), _mm_set1_pd(row.scale)};
}

// Two columns in the lanes of SSE2 doubles, each as one column alone: the same operations in
// the same order, each lane rounded as the scalar operation.
struct Lanes {
  __m128d d1, d2;
  __m128 q, r, c;  // the low two lanes
  __m128i k;       // the low two lanes
};

// d1, d2 and q of the lanes from their heights hi = h(i), h1 = h(i + 1), hn = h'(i) and their a.
[[gnu::always_inline]] inline void quotient(const Factors &f, __m128d hi, __m128d h1, __m128d hn, __m128d a,
                                            Lanes *l) {
  l->d1 = _mm_sub_pd(hi, h1);
  l->d2 = _mm_sub_pd(hi, hn);
  l->q = _mm_cvtpd_ps(mul(add(add(mul(l->d1, l->d1), mul(l->d2, l->d2)), f.nn), add(mul(a, a), f.wv)));
}
// The table's byte offsets of both lanes' mantissas, lane 0 in the low half.
[[gnu::always_inline]] inline uint64_t table_offsets(const Lanes &l) {
  const __m128i at = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(l.q), 10), _mm_set1_epi32(0x3FFC));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(at));
}
// r, c and k from the lanes' table mantissas. Observed rows take w x d2 and a x d1 in the other
// order, as they always have; that shows only in which NaN c keeps.
template <uint32_t rc, bool observed>
[[gnu::always_inline]] inline void colour(const Factors &f, __m128d a, __m128i mantissas, Lanes *l) {
  const __m128i qb = _mm_castps_si128(l->q);
  const __m128i exponent =
      _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(0x5F000000),
                                  _mm_and_si128(_mm_srli_epi32(qb, 1), _mm_set1_epi32(0x3FC00000))),
                    _mm_set1_epi32(0x7F800000));
  l->r = _mm_castsi128_ps(_mm_or_si128(mantissas, exponent));
  const __m128d sum = observed ? add(mul(l->d1, a), mul(f.w, l->d2)) : add(mul(l->d2, f.w), mul(l->d1, a));
  l->c = limit_to_one(_mm_cvtpd_ps(mul(add(sum, f.nv), _mm_cvtps_pd(l->r))));
  const __m128d index = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(l->c), f.bias), f.scale);
  l->k = colour_index<rc>(index);
}

uint32_t lane(__m128 v, int i) {
  return static_cast<uint32_t>(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_castps_si128(v))) >> (32 * i));
}
uint32_t lane(__m128i v, int i) {
  return static_cast<uint32_t>(static_cast<uint64_t>(_mm_cvtsi128_si64(v)) >> (32 * i));
}

// The columns first .. end - 1 from a = U - first x M, one after the other, each reading its
// heights and table entry after the texel before it was written, with the guest's 32-bit
// address arithmetic; the observer sees each texel as it is written.
template <uint32_t rc, bool observed>
int32_t columns_in_order(const Row &row, int32_t i, int32_t end, double a, Last *last) {
  uint8_t *const base = g_mem_base;
  const water_observer_fn observer = g_observer;
  auto f32 = [base](uint32_t at) {
    float f;
    memcpy(&f, base + at, 4);
    return _mm_set_sd(f);
  };
  const Factors f = factors(row);
  Lanes l{};
  uint32_t pixel = 0;
  for (; i < end; ++i, a -= row.m) {
    const uint32_t at = row.h + 4 * static_cast<uint32_t>(i);
    const __m128d av = _mm_set_sd(a);
    quotient(f, f32(at), f32(at + 4), f32(row.h_next + 4 * static_cast<uint32_t>(i)), av, &l);
    uint32_t mantissa;
    memcpy(&mantissa,
           base + static_cast<uint32_t>(row.inverse_sqrt + static_cast<uint32_t>(table_offsets(l))), 4);
    colour<rc, observed>(f, av, _mm_cvtsi32_si128(static_cast<int>(mantissa)), &l);
    // 2 x 0x80000000 wraps to 0: an index out of range reads entry 0.
    uint16_t texel_value;
    memcpy(&texel_value, base + static_cast<uint32_t>(row.colours + 2 * lane(l.k, 0)), 2);
    pixel = texel_value;
    const uint32_t texel = row.dest + 2 * static_cast<uint32_t>(i) - 2;
    memcpy(base + texel, &texel_value, 2);
    if (observed)
      observer(base + texel, _mm_cvtss_f32(_mm_cvtpd_ps(l.d1)), _mm_cvtss_f32(_mm_cvtpd_ps(l.d2)));
  }
  *last = {lane(l.k, 0), pixel, from_bits(lane(l.q, 0)), from_bits(lane(l.r, 0)), from_bits(lane(l.c, 0))};
  return i;
}

// The same for a row whose texels lie apart from its heights and the table, and none of whose
// ranges wraps at 4 GiB: two columns at a time, their heights read together. The colour
// entries are still read in column order between the stores, as the colour table may lie
// anywhere.
template <uint32_t rc, bool observed>
int32_t columns_in_pairs(const Row &row, int32_t i, int32_t end, double a, Last *last) {
  uint8_t *const base = g_mem_base;
  const water_observer_fn observer = g_observer;
  const uint8_t *h = base + static_cast<uint32_t>(row.h + 4 * static_cast<uint32_t>(i));
  const uint8_t *hn = base + static_cast<uint32_t>(row.h_next + 4 * static_cast<uint32_t>(i));
  uint8_t *texel = base + static_cast<uint32_t>(row.dest + 2 * static_cast<uint32_t>(i) - 2);
  const uint8_t *table = base + row.inverse_sqrt;
  const uint32_t colours = row.colours;
  const double m = row.m;
  auto pair = [](const uint8_t *at) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at))));
  };
  const Factors f = factors(row);
  Lanes l{};
  uint32_t k = 0, pixel = 0;
  for (; i + 1 < end; i += 2, h += 8, hn += 8, texel += 4) {
    const double a1 = a - m;
    const __m128d av = _mm_set_pd(a1, a);
    a = a1 - m;
    quotient(f, pair(h), pair(h + 4), pair(hn), av, &l);
    const uint64_t offsets = table_offsets(l);
    uint32_t m0, m1;
    memcpy(&m0, table + static_cast<uint32_t>(offsets), 4);
    memcpy(&m1, table + (offsets >> 32), 4);
    colour<rc, observed>(
        f, av,
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(m0)), _mm_cvtsi32_si128(static_cast<int>(m1))),
        &l);
    const uint64_t ks = static_cast<uint64_t>(_mm_cvtsi128_si64(l.k));
    uint16_t t0, t1;
    memcpy(&t0, base + static_cast<uint32_t>(colours + 2 * static_cast<uint32_t>(ks)), 2);
    memcpy(texel, &t0, 2);
    const __m128 d1 = _mm_cvtpd_ps(l.d1), d2 = _mm_cvtpd_ps(l.d2);
    if (observed) observer(texel, _mm_cvtss_f32(d1), _mm_cvtss_f32(d2));
    memcpy(&t1, base + static_cast<uint32_t>(colours + 2 * static_cast<uint32_t>(ks >> 32)), 2);
    memcpy(texel + 2, &t1, 2);
    if (observed)
      observer(texel + 2, _mm_cvtss_f32(_mm_shuffle_ps(d1, d1, 1)), _mm_cvtss_f32(_mm_shuffle_ps(d2, d2, 1)));
    k = static_cast<uint32_t>(ks >> 32), pixel = t1;
  }
  if (i < end) return columns_in_order<rc, observed>(row, i, end, a, last);
  *last = {k, pixel, from_bits(lane(l.q, 1)), from_bits(lane(l.r, 1)), from_bits(lane(l.c, 1))};
  return i;
}

// Whether the row's texels lie apart from the heights and the table that it reads, with no range
// wrapping at 4 GiB, so that its columns can be read ahead of the texel stores.
bool apart(const Row &row, int32_t first, int32_t end) {
  struct Range {
    uint64_t start, end;
  };
  auto range = [](uint32_t start, uint64_t length) { return Range{start, start + length}; };
  const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(end) - first);
  const Range texels = range(row.dest + 2 * static_cast<uint32_t>(first) - 2, 2 * n);
  const Range reads[] = {range(row.h + 4 * static_cast<uint32_t>(first), 4 * n + 4),
                         range(row.h_next + 4 * static_cast<uint32_t>(first), 4 * n),
                         range(row.inverse_sqrt, 0x4000)};
  if (texels.end > 0x100000000ull) return false;
  for (const Range &read : reads)
    if (read.end > 0x100000000ull || (read.start < texels.end && texels.start < read.end)) return false;
  return true;
}

using Columns = int32_t (*)(const Row &, int32_t, int32_t, double, Last *);
constexpr Columns kInOrder[2][4] = {{columns_in_order<0, false>, columns_in_order<1, false>,
                                     columns_in_order<2, false>, columns_in_order<3, false>},
                                    {columns_in_order<0, true>, columns_in_order<1, true>,
                                     columns_in_order<2, true>, columns_in_order<3, true>}};
constexpr Columns kInPairs[2][4] = {{columns_in_pairs<0, false>, columns_in_pairs<1, false>,
                                     columns_in_pairs<2, false>, columns_in_pairs<3, false>},
                                    {columns_in_pairs<0, true>, columns_in_pairs<1, true>,
                                     columns_in_pairs<2, true>, columns_in_pairs<3, true>}};

}  // namespace

extern "C" void water_rows_set(lx_native_fn original, water_observer_fn observer) {
  g_original = original;
  g_observer = observer;
}

extern "C" void water_rows(void) {
  if (g_alias_entry && g_original) {
    g_original();
    return;
  }
  g_cur_func = dvh_gva[kSlotRows];
  const uint32_t esp = g_esp;
  vz_wr32(esp - 4, g_ebp);
  vz_wr32(esp - 0x48, g_ebx);
  vz_wr32(esp - 0x4C, g_esi);
  vz_wr32(esp - 0x50, g_edi);

  const uint32_t d = vz_rd32(g_ecx);
  const uint32_t dest = vz_rd32(esp + 8), row = vz_rd32(esp + 12);
  const float u = rdf(esp + 16), w = rdf(esp + 20), v = rdf(esp + 24);
  const uint32_t spans = vz_rd32(d + 0x98);
  const int32_t width = static_cast<int32_t>(vz_rd32(d + 0x38));
  const uint32_t distance = vz_rd32(d + 0x3C);
  const uint32_t heights = vz_rd32(d + 0x44);
  const uint32_t stride = vz_rd32(d + 0x50);
  const float m = rdf(d + 0x2C), n = rdf(d + 0x18);
  const float bias = rdf(dvh_gva[kSlotBias]), scale = rdf(dvh_gva[kSlotScale]);
  const uint32_t colours = vz_rd32(dvh_gva[kSlotColours]);
  const uint32_t inverse_sqrt = dvh_gva[kSlotInverseSqrt];

  int32_t first = static_cast<int32_t>(vz_rd32(spans + row * 8)) - 4;
  if (first < 1) first = 1;
  int32_t end = static_cast<int32_t>(vz_rd32(spans + row * 8 + 4)) + 4;
  if (end > width - 2) end = width - 2;
  vz_wr32(esp + 8, static_cast<uint32_t>(first));
  vz_wr32(esp + 12, static_cast<uint32_t>(end));
  const uint32_t h = heights + row * stride * 4;
  const uint32_t h_next = h + 4 * distance;

  const float wv = static_cast<float>(static_cast<double>(w) * w + static_cast<double>(v) * v);
  const float nn = static_cast<float>(static_cast<double>(n) * n);
  const float nv = static_cast<float>(static_cast<double>(n) * v);
  vz_wr32(esp - 0x24, h);
  vz_wr32(esp - 0x28, distance);
  wrf(esp - 0x18, m);
  wrf(esp - 0x14, n);
  wrf(esp - 0x10, bias);
  wrf(esp - 8, scale);
  vz_wr32(esp - 0x1C, colours);
  vz_wr32(esp - 0x20, dest - 2);
  wrf(esp - 0xC, 1.0f);
  wrf(esp - 0x44, wv);
  wrf(esp - 0x40, nn);
  wrf(esp - 0x3C, nv);

  // The frame words of q, r, c and k are written once after the loop: each column overwrites
  // them, and nothing reads them in between, so the guest state left is the same.
  const Row each{h, h_next, dest, colours, inverse_sqrt, m, w, nn, wv, nv, bias, scale};
  Last last{};
  const double a = static_cast<double>(u) - static_cast<double>(first) * m;
  const uint32_t rc = (g_fpu_cw >> 10) & 3;
  const bool observed = g_observer != nullptr;
  const Columns columns =
      first < end && apart(each, first, end) ? kInPairs[observed][rc] : kInOrder[observed][rc];
  const int32_t i = columns(each, first, end, a, &last);
  const uint32_t k = last.k, pixel = last.pixel;
  const float q = last.q, r = last.r, c = last.c;
  if (first < end) {
    wrf(esp - 0x38, q);
    wrf(esp - 0x34, r);
    wrf(esp - 0x30, c);
    vz_wr32(esp - 0x2C, k);
  }

  if (first < end) {
    g_eax = (k & 0xFFFF0000u) | pixel;
    g_ecx = static_cast<uint32_t>(i);
    g_edx = h_next;
  } else {
    g_eax = bits(bias);
    g_ecx = static_cast<uint32_t>(first);
    g_edx = static_cast<uint32_t>(end);
  }
  // The last comparison: the next column (or the first, for an empty span) against the end.
  g_flag_k = LX_FLAGS_SUB + 1;
  g_flag_a = static_cast<uint32_t>(i);
  g_flag_b = static_cast<uint32_t>(end);
  g_flag_cf = static_cast<uint32_t>(i) < static_cast<uint32_t>(end);
  g_ebp = vz_rd32(esp - 4);
  g_ebx = vz_rd32(esp - 0x48);
  g_esi = vz_rd32(esp - 0x4C);
  g_edi = vz_rd32(esp - 0x50);
  g_esp = esp + 40;
}
