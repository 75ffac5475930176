// Texture formats, row conversion to BGRA and the coverage-keeping mip filter. The fast versions
// use SSE2, which every x86-64 processor has, so no path is chosen at run time; on other
// processors the fast names run the reference code.
#include "d3dt_texture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dvh_rgb565.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define D3DT_HAVE_SSE2 1
#else
#define D3DT_HAVE_SSE2 0
#endif

namespace {

// Describes one texture format: its log name, the bytes one stored texel takes, and whether its
// stored alpha means anything. X formats and PAL8 count as having no alpha.
struct format_info {
  const char *name;
  uint32_t bytes;
  bool alpha;
};

// The position in this table is the D3DT_FMT value, so the order must follow those constants.
// Entry 0 doubles as the answer for unknown values.
constexpr format_info k_formats[] = {
    {"unknown", 0, false}, {"RGB565", 2, false},   {"XRGB1555", 2, false},
    {"ARGB1555", 2, true}, {"ARGB4444", 2, true},  {"XRGB8888", 4, false},
    {"ARGB8888", 4, true}, {"XRGB4444", 2, false}, {"PAL8", 1, false},
};

const format_info &info(uint32_t format) {
  // Any value past the table falls back to entry 0, so callers get "unknown", 0 bytes and no alpha
  // instead of a read out of bounds.
  return k_formats[format < 9 ? format : 0];
}

// Each argument must already be 0 to 255, since nothing is masked here and a larger value would
// spill into the next channel.
uint32_t bgra(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// One stored texel of a converted format to BGRA, not keyed.
uint32_t texel_to_bgra(uint32_t format, uint32_t v) {
  switch (format) {
    case D3DT_FMT_RGB565:
      return bgra(255, dvh_widen5(v >> 11 & 31), dvh_widen6(v >> 5 & 63), dvh_widen5(v & 31));
    case D3DT_FMT_XRGB1555:
    case D3DT_FMT_ARGB1555: {
      // XRGB1555 ignores bit 15 and is opaque; ARGB1555 turns that bit into alpha 255 or 0.
      const uint32_t a = format == D3DT_FMT_XRGB1555 || (v & 0x8000) ? 255 : 0;
      return bgra(a, dvh_widen5(v >> 10 & 31), dvh_widen5(v >> 5 & 31), dvh_widen5(v & 31));
    }
    case D3DT_FMT_ARGB4444:
    case D3DT_FMT_XRGB4444: {
      // Multiplying by 17 repeats the four bits in both halves of the byte, so 0 stays 0, 8
      // becomes 136 (0x88) and 15 becomes 255.
      const uint32_t a = format == D3DT_FMT_XRGB4444 ? 255 : (v >> 12 & 15) * 17;
      return bgra(a, (v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17);
    }
    case D3DT_FMT_XRGB8888:
      // The unused top byte may hold anything in the source, so it is replaced by full alpha.
      return 0xFF000000u | (v & 0xFFFFFFu);
    case D3DT_FMT_ARGB8888:
      return v;
    default:
      // PAL8 also ends here, because its texel is only an index and means nothing without a
      // palette.
      return 0;
  }
}

uint32_t alpha_of(uint32_t c) {
  return c >> 24;
}

// ceil(2^32 / n) for n = 1 to 1020, the largest sum of four alphas.
const std::array<uint64_t, 1021> &reciprocals() {
  // Built once, on the first call, and shared afterwards. Entry 0 stays 0 and must not be used as
  // a divisor, so the callers branch away when the alpha sum is 0.
  static const std::array<uint64_t, 1021> table = [] {
    std::array<uint64_t, 1021> t{};
    // Rounding up matters: for n = 3 the entry is 1431655766, and 3 times that shifted right by 32
    // gives 1, while the rounded-down 1431655765 would give 0. Dividends here are at most 255 x
    // 1020 + 510 = 260610, small enough for the excess never to reach the next quotient.
    for (uint64_t n = 1; n < t.size(); ++n) t[n] = ((uint64_t{1} << 32) + n - 1) / n;
    return t;
  }();
  return table;
}

// Sums over one footprint.
struct footprint {
  // n counts the texels added, alpha sums their alphas, and p counts those with alpha of at least
  // 128, the P of the coverage pass.
  uint32_t n = 0, alpha = 0, p = 0;
  uint32_t c[3] = {0, 0, 0};  // blue, green, red
  uint32_t w[3] = {0, 0, 0};  // alpha-weighted
  bool opaque = true;

  void add(uint32_t t) {
    const uint32_t a = alpha_of(t);
    ++n;
    alpha += a;
    // The threshold is the top bit of the alpha byte, which lets filter_2x2 count the same texels
    // from sign bits.
    p += a >= 128;
    opaque = opaque && a == 255;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = t >> (8 * k) & 0xFF;
      c[k] += v;
      w[k] += a * v;
    }
  }

  // The filtered texel; for cut-out pictures its alpha byte holds P for the coverage pass.
  uint32_t result(uint32_t kind, const uint64_t *r) const {
    // Rounds to nearest, halves up. At least one texel must have been added, or this divides by
    // zero.
    const auto mean = [this](uint32_t v) { return (v + n / 2) / n; };
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
      uint32_t v;
      if (n == 4 && opaque) {
        // With all alphas 255 the weighted formula (255c + 510) / 1020 reduces to (c + 2) / 4, so
        // this shortcut gives the same value.
        v = (c[k] + 2) >> 2;
      } else if (alpha > 0) {
        // Weighting by alpha keeps the colour of clear texels from bleeding into edges. One opaque
        // texel of 200 beside three clear ones of 0 gives (51000 + 127) / 255 = 200, where a plain
        // mean would give 50.
        v = static_cast<uint32_t>(((w[k] + alpha / 2) * r[alpha]) >> 32);
      } else {
        // With every alpha 0 there is no weight to divide by, so the hidden colour is a plain
        // mean.
        v = mean(c[k]);
      }
      out |= v << (8 * k);
    }
    uint32_t a;
    if (kind == D3DT_ALPHA_OPAQUE) {
      a = 255;
    } else if (kind == D3DT_ALPHA_CUTOUT) {
      // This is a count of 0 to 4, not a usable alpha; the level is unfinished until coverage_pass
      // has replaced it.
      a = p;
    } else {
      a = mean(alpha);
    }
    return out | a << 24;
  }
};

// Holds each value from 0 to 15 once, scattered so that any range of low values is spread over the
// 4 x 4 tile.
constexpr uint8_t k_dither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Turns the stored P values of a cut-out level into alpha 255 or 0 so that the level keeps the
// share of opaque texels its source had. hist counts destination texels by P.
void coverage_pass(uint32_t *dst, uint32_t dw, uint32_t dh, uint32_t n, const uint64_t hist[5]) {
  // n is the footprint size (1, 2 or 4) and hist must agree with the P values stored in dst, since
  // the target and the choice of texels both rest on it.
  const uint64_t texels = uint64_t{dw} * dh;
  uint64_t s = 0;
  // s becomes the number of source texels with alpha of at least 128 inside the footprints.
  for (uint32_t p = 1; p <= n; ++p) s += p * hist[p];
  // For example, s = 10 with n = 4 asks for (20 + 4) / 8 = 3 opaque destination texels.
  uint64_t target = (2 * s + n) / (2 * n);  // floor(S / n + 0.5)
  // The fullest footprints become opaque first. The target cannot exceed the number of texels with
  // P of at least 1, because each of those adds at most n to s.
  for (uint32_t p = n; p >= 1 && target > 0; --p) {
    const uint64_t h = hist[p];
    if (h == 0) continue;
    if (target >= h) {
      for (uint64_t i = 0; i < texels; ++i) {
        // Finished texels hold 255 while waiting ones hold 0 to 4, so a later round cannot pick a
        // finished one again.
        if (alpha_of(dst[i]) == p) dst[i] |= 0xFF000000u;
      }
      target -= h;
      continue;
    }
    // Only some of them: an ordered dither spreads the opaque ones evenly.
    uint64_t by_value[16] = {};
    // Counts this class by dither value, so that exactly target texels can be chosen rather than
    // roughly that many.
    for (uint32_t y = 0; y < dh; ++y) {
      for (uint32_t x = 0; x < dw; ++x) {
        if (alpha_of(dst[uint64_t{y} * dw + x]) == p) ++by_value[k_dither[y & 3][x & 3]];
      }
    }
    // Texels with a dither value below cut all become opaque, and at_cut of those equal to it.
    // With two texels each at values 0, 2 and 8 and a target of 5, cut ends at 8, below at 4 and
    // at_cut at 1. The search stops within the 16 entries because target is less than h, their
    // sum.
    uint32_t cut = 0;
    uint64_t below = 0;
    while (below + by_value[cut] < target) below += by_value[cut++];
    uint64_t at_cut = target - below;
    for (uint32_t y = 0; y < dh; ++y) {
      for (uint32_t x = 0; x < dw; ++x) {
        uint32_t &t = dst[uint64_t{y} * dw + x];
        if (alpha_of(t) != p) continue;
        const uint32_t d = k_dither[y & 3][x & 3];
        if (d < cut || (d == cut && at_cut > 0)) {
          // The texels at the cut value are taken in row order until the remainder is used up,
          // which makes the total exact.
          if (d == cut) --at_cut;
          t |= 0xFF000000u;
        }
      }
    }
    // The target is met, so the loop ends and the classes with a smaller P stay clear.
    target = 0;
  }
  // Clears the P values left over, including those never reached. The colour stays, as the next
  // level may still average it.
  for (uint64_t i = 0; i < texels; ++i) {
    if (alpha_of(dst[i]) != 255) dst[i] &= 0xFFFFFFu;
  }
}

uint32_t half(uint32_t v) {
  // A side of 1 stays 1. An odd side rounds down, so 5 gives 2 and the last column or row is not
  // read by the filter.
  return v < 2 ? 1 : v / 2;
}

#if D3DT_HAVE_SSE2

// The footprint of destination texel x: the two texels at 2x and 2x + 1 of both source rows, with
// the arithmetic of footprint::result for four texels done on the four channels at once.
uint32_t filter_2x2(const uint32_t *row0, const uint32_t *row1, uint32_t x, uint32_t kind, const uint64_t *r,
                    uint64_t hist[5]) {
  const __m128i z = _mm_setzero_si128();
  // Each load reads exactly two texels, so nothing past 2x + 1 is touched. The upper row lands in
  // the low half of t and the lower row in the high half.
  const __m128i t = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row0 + 2 * x)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row1 + 2 * x)));
  const __m128i lo = _mm_unpacklo_epi8(t, z), hi = _mm_unpackhi_epi8(t, z);  // 16-bit B, G, R, A of 2 + 2
  // Copies each texel's alpha over its four lanes, so one multiply weights all channels. The alpha
  // lane becomes alpha squared, which does no harm because only the colour bytes of the result are
  // kept.
  const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
  const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
  // alpha x channel is at most 65025: exact in 16 bits; the sums of four need 32.
  const __m128i plo = _mm_mullo_epi16(lo, alo), phi = _mm_mullo_epi16(hi, ahi);
  const __m128i w = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, z), _mm_unpackhi_epi16(plo, z)),
                                  _mm_add_epi32(_mm_unpacklo_epi16(phi, z), _mm_unpackhi_epi16(phi, z)));
  const __m128i c2 = _mm_add_epi16(lo, hi);
  const __m128i c = _mm_unpacklo_epi16(_mm_add_epi16(c2, _mm_srli_si128(c2, 8)), z);  // B, G, R sums and N
  // Unlike footprint::n, this n is the sum of the four alphas, 0 to 1020; the texel count here is
  // fixed at 4.
  const uint32_t n = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 12)));
  __m128i v;
  if (n == 0 || n == 4 * 255) {
    v = _mm_srli_epi32(_mm_add_epi32(c, _mm_set1_epi32(2)), 2);  // the plain mean; for opaque the short path
  } else if (n == 1) {
    v = w;  // r[1] is 2^32: the weighted sum itself
  } else {
    const __m128i k = _mm_set1_epi32(static_cast<int>(r[n]));  // below 2^31 from n = 2 on
    const __m128i x2 = _mm_add_epi32(w, _mm_set1_epi32(static_cast<int>(n / 2)));
    // The multiply takes only lanes 0 and 2 and gives 64-bit products, whose high halves are the
    // quotients. Lanes 1 and 3 are shifted down for a second multiply and put back afterwards.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x2, k), 32);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x2, 32), k), 32);
    v = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }
  // Each channel is already at most 255, so neither pack saturates.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), z);
  const uint32_t colour = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) & 0xFFFFFFu;
  uint32_t a;
  if (kind == D3DT_ALPHA_OPAQUE) {
    a = 255;
  } else if (kind == D3DT_ALPHA_CUTOUT) {
    a = static_cast<uint32_t>(__builtin_popcount(_mm_movemask_ps(_mm_castsi128_ps(t))));  // alphas >= 128
    // Must count the same P that goes into the alpha byte, as coverage_pass relies on the two
    // agreeing.
    ++hist[a];
  } else {
    a = (n + 2) >> 2;
  }
  return colour | a << 24;
}

// Sixteen-bit lanes of 8 texels split into channels 0..255.
struct lanes {
  __m128i b, g, r, a;
};

template <uint32_t Format>
lanes channels(__m128i v) {
  const __m128i m5 = _mm_set1_epi16(31), m4 = _mm_set1_epi16(15), ff = _mm_set1_epi16(0xFF);
  // Widens five bits by repeating the top ones below: 31 gives 248 | 7 = 255 and 16 gives 128 | 4
  // = 132.
  const auto w5 = [](__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 3), _mm_srli_epi16(x, 2)); };
  const auto w4 = [](__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 4), x); };
  lanes l;
  if constexpr (Format == D3DT_FMT_RGB565) {
    const __m128i g6 = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(63));
    // The shift is logical and leaves only the five red bits, so no mask is needed.
    l.r = w5(_mm_srli_epi16(v, 11));
    l.g = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
    l.b = w5(_mm_and_si128(v, m5));
    l.a = ff;
  } else if constexpr (Format == D3DT_FMT_XRGB1555 || Format == D3DT_FMT_ARGB1555) {
    l.r = w5(_mm_and_si128(_mm_srli_epi16(v, 10), m5));
    l.g = w5(_mm_and_si128(_mm_srli_epi16(v, 5), m5));
    l.b = w5(_mm_and_si128(v, m5));
    // The arithmetic shift spreads bit 15 over the whole lane, giving 0xFFFF or 0, and the mask
    // cuts that to 255 or 0.
    l.a = Format == D3DT_FMT_ARGB1555 ? _mm_and_si128(_mm_srai_epi16(v, 15), ff) : ff;
  } else {
    l.r = w4(_mm_and_si128(_mm_srli_epi16(v, 8), m4));
    l.g = w4(_mm_and_si128(_mm_srli_epi16(v, 4), m4));
    l.b = w4(_mm_and_si128(v, m4));
    l.a = Format == D3DT_FMT_ARGB4444 ? w4(_mm_srli_epi16(v, 12)) : ff;
  }
  return l;
}

// Converts the whole groups of 8 texels; returns how many texels it did.
template <uint32_t Format, bool Keyed>
uint32_t convert_groups(const uint8_t *src, uint32_t *dst, uint32_t count, uint16_t low, uint16_t high) {
  const __m128i lo = _mm_set1_epi16(static_cast<short>(low)), hi = _mm_set1_epi16(static_cast<short>(high));
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  // The last count % 8 texels are left to the caller, so no read or write goes past the row.
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
    lanes l = channels<Format>(v);
    if constexpr (Keyed) {
      // Unsigned v >= low and v <= high: both saturating differences are zero.
      const __m128i keyed = _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(lo, v), zero),
                                          _mm_cmpeq_epi16(_mm_subs_epu16(v, hi), zero));
      // Clears alpha in the keyed lanes and leaves their colour as converted, like the reference.
      l.a = _mm_andnot_si128(keyed, l.a);
    }
    // Pairs the channels as bytes, blue under green and red under alpha, so that interleaving the
    // two registers yields whole B, G, R, A texels.
    const __m128i bg = _mm_or_si128(l.b, _mm_slli_epi16(l.g, 8));
    const __m128i ra = _mm_or_si128(l.r, _mm_slli_epi16(l.a, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 4), _mm_unpackhi_epi16(bg, ra));
  }
  return i;
}

template <uint32_t Format>
uint32_t convert_groups(const uint8_t *src, uint32_t *dst, uint32_t count, bool keyed, uint16_t low,
                        uint16_t high) {
  // Picks the variant once per call, which keeps the key test out of the loop for rows without a
  // key.
  return keyed ? convert_groups<Format, true>(src, dst, count, low, high)
               : convert_groups<Format, false>(src, dst, count, low, high);
}

__m128i load4(const uint32_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Four destination texels from 4 x 2 footprints whose sixteen alphas are all 255 or all 0: the
// plain rounded mean of each channel, the same value as the per-texel arithmetic. False when the
// alphas are mixed.
bool filter_group(const uint32_t *row0, const uint32_t *row1, uint32_t x, uint32_t kind, uint32_t *out,
                  uint64_t hist[5]) {
  // Reads eight texels of each row from 2x on, so the caller must make sure that x + 4 is at most
  // the destination width.
  const __m128i r0a = load4(row0 + 2 * x), r0b = load4(row0 + 2 * x + 4);
  const __m128i r1a = load4(row1 + 2 * x), r1b = load4(row1 + 2 * x + 4);
  const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // The AND of all alphas is 255 only if each one is 255, and the OR is 0 only if each one is 0.
  const __m128i all = _mm_and_si128(_mm_and_si128(r0a, r0b), _mm_and_si128(r1a, r1b));
  const __m128i any = _mm_or_si128(_mm_or_si128(r0a, r0b), _mm_or_si128(r1a, r1b));
  const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, amask), amask)) == 0xFFFF;
  const bool clear =
      !opaque && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, amask), _mm_setzero_si128())) == 0xFFFF;
  // Leaves before anything is stored or counted, so the caller can redo these four texels without
  // counting them twice in hist.
  if (!opaque && !clear) return false;
  const __m128i z = _mm_setzero_si128();
  // Adds the two rows column by column; s0 holds columns 0 and 1, s1 columns 2 and 3, and so on.
  const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi8(r0a, z), _mm_unpacklo_epi8(r1a, z));
  const __m128i s1 = _mm_add_epi16(_mm_unpackhi_epi8(r0a, z), _mm_unpackhi_epi8(r1a, z));
  const __m128i s2 = _mm_add_epi16(_mm_unpacklo_epi8(r0b, z), _mm_unpacklo_epi8(r1b, z));
  const __m128i s3 = _mm_add_epi16(_mm_unpackhi_epi8(r0b, z), _mm_unpackhi_epi8(r1b, z));
  const __m128i two = _mm_set1_epi16(2);
  // Regroups even and odd columns so that one addition sums each 2 x 2 footprint. Sums reach at
  // most 1020 and fit 16 bits.
  const __m128i d01 = _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
  const __m128i d23 = _mm_add_epi16(_mm_unpacklo_epi64(s2, s3), _mm_unpackhi_epi64(s2, s3));
  __m128i px = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(d01, two), 2),
                                _mm_srli_epi16(_mm_add_epi16(d23, two), 2));
  // The means give alpha 255 or 0; an opaque picture is 255 regardless, a cut-out one stores P.
  if (kind == D3DT_ALPHA_OPAQUE) {
    px = _mm_or_si128(px, amask);
  } else if (kind == D3DT_ALPHA_CUTOUT) {
    px = _mm_or_si128(_mm_andnot_si128(amask, px), opaque ? _mm_set1_epi32(4 << 24) : z);
    // One count for each of the four destination texels, matching the P of 4 or 0 just stored.
    hist[opaque ? 4 : 0] += 4;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), px);
  return true;
}

#endif

}  // namespace

extern "C" {

const char *d3dt_format_name(uint32_t format) {
  return info(format).name;
}
uint32_t d3dt_format_bytes(uint32_t format) {
  return info(format).bytes;
}
bool d3dt_format_has_alpha(uint32_t format) {
  return info(format).alpha;
}

// Only exact mask sets match; anything else gives 0, the unknown format. A 565 layout with an
// alpha mask is refused too, as no bits are left for one.
uint32_t d3dt_format_from_masks(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  if (bits == 16) {
    if (red == 0xF800 && green == 0x07E0 && blue == 0x001F) return alpha == 0 ? D3DT_FMT_RGB565 : 0;
    if (red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
      return alpha == 0x8000 ? D3DT_FMT_ARGB1555 : alpha == 0 ? D3DT_FMT_XRGB1555 : 0;
    }
    if (red == 0x0F00 && green == 0x00F0 && blue == 0x000F) {
      return alpha == 0xF000 ? D3DT_FMT_ARGB4444 : alpha == 0 ? D3DT_FMT_XRGB4444 : 0;
    }
    return 0;
  }
  if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
    return alpha == 0xFF000000u ? D3DT_FMT_ARGB8888 : alpha == 0 ? D3DT_FMT_XRGB8888 : 0;
  }
  return 0;
}

uint32_t d3dt_format_from_pixelformat(uint32_t flags, uint32_t bits, uint32_t red, uint32_t green,
                                      uint32_t blue, uint32_t alpha) {
  enum { alpha_pixels = 0x1, palette_indexed8 = 0x20, rgb = 0x40 };
  // Tested before the RGB flag, since a palettised format may carry both and its colour masks say
  // nothing.
  if (flags & palette_indexed8) return bits == 8 ? D3DT_FMT_PAL8 : 0;
  if (!(flags & rgb)) return 0;
  // The alpha mask counts only when its flag is set; otherwise a leftover value could turn an X
  // format into an A format or get it refused.
  return d3dt_format_from_masks(bits, red, green, blue, (flags & alpha_pixels) ? alpha : 0);
}

uint32_t d3dt_rgb565_to_bgra(uint16_t v) {
  return texel_to_bgra(D3DT_FMT_RGB565, v);
}

uint16_t d3dt_bgra_to_rgb565(uint32_t c) {
  // Scales to 31 or 63 steps with rounding to nearest: 128 gives (3968 + 127) / 255 = 16. Alpha is
  // dropped.
  const uint32_t r = (c >> 16 & 0xFF) * 31 + 127, g = (c >> 8 & 0xFF) * 63 + 127, b = (c & 0xFF) * 31 + 127;
  return static_cast<uint16_t>((r / 255) << 11 | (g / 255) << 5 | b / 255);
}

void d3dt_convert_row_reference(uint32_t format, const void *source, uint32_t *destination, uint32_t count,
                                bool key_enabled, uint32_t low, uint32_t high) {
  // PAL8 is treated like an unknown format and yields zeros; its rows go through
  // d3dt_convert_row_pal8.
  const uint32_t bytes = format == D3DT_FMT_PAL8 ? 0 : info(format).bytes;
  const uint8_t *src = static_cast<const uint8_t *>(source);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    if (bytes == 2) {
      uint16_t s;
      // Copying the bytes allows a source row at any alignment.
      std::memcpy(&s, src + 2 * i, 2);
      v = s;
    } else if (bytes == 4) {
      std::memcpy(&v, src + 4 * i, 4);
    } else {
      destination[i] = 0;
      continue;
    }
    uint32_t out = texel_to_bgra(format, v);
    // The key is compared with the stored value, not the converted colour, and both ends are
    // inclusive. In 32-bit formats the top byte takes part as well. A low above high keys nothing.
    if (key_enabled && v >= low && v <= high) out &= 0xFFFFFFu;
    destination[i] = out;
  }
}

void d3dt_convert_row(uint32_t format, const void *source, uint32_t *destination, uint32_t count,
                      bool key_enabled, uint32_t low, uint32_t high) {
  uint32_t done = 0;
#if D3DT_HAVE_SSE2
  // A low key above 65535 keys no 16-bit texel; a high one above it is no limit.
  const bool keyed = key_enabled && low <= 0xFFFF;
  const uint16_t lo = static_cast<uint16_t>(keyed ? low : 0),
                 hi = static_cast<uint16_t>(std::min(high, 0xFFFFu));
  using groups_fn = uint32_t (*)(const uint8_t *, uint32_t *, uint32_t, bool, uint16_t, uint16_t);
  // Indexed by D3DT_FMT value like k_formats. A null entry leaves the whole row to the reference
  // code.
  static constexpr groups_fn groups[] = {nullptr,
                                         convert_groups<D3DT_FMT_RGB565>,
                                         convert_groups<D3DT_FMT_XRGB1555>,
                                         convert_groups<D3DT_FMT_ARGB1555>,
                                         convert_groups<D3DT_FMT_ARGB4444>,
                                         nullptr,
                                         nullptr,
                                         convert_groups<D3DT_FMT_XRGB4444>,
                                         nullptr};
  if (format < sizeof groups / sizeof groups[0] && groups[format]) {
    done = groups[format](static_cast<const uint8_t *>(source), destination, count, keyed, lo, hi);
  }
#endif
  // The reference finishes what the groups left, with the original 32-bit key limits. Of 19 RGB565
  // texels, 16 are done in groups and 3 here; formats without a group function start at 0.
  const uint32_t bytes = info(format).bytes;
  d3dt_convert_row_reference(format, static_cast<const uint8_t *>(source) + done * bytes, destination + done,
                             count - done, key_enabled, low, high);
}

void d3dt_convert_row_pal8(const uint8_t *indices, uint32_t *destination, uint32_t count,
                           const uint32_t *palette, bool key_enabled, uint32_t low, uint32_t high) {
  for (uint32_t i = 0; i < count; ++i) {
    // The key range applies to the index, not to the palette colour. The palette must have an
    // entry for every index the row uses.
    const uint32_t index = indices[i];
    const uint32_t c = palette[index];
    destination[i] = key_enabled && index >= low && index <= high ? c & 0xFFFFFFu : c;
  }
}

uint32_t d3dt_alpha_kind_reference(const uint32_t *texels, size_t count) {
  bool cut = false;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = alpha_of(texels[i]);
    if (a == 0) {
      cut = true;
    } else if (a != 255) {
      // One partial alpha settles the answer, so the scan stops. An empty picture counts as
      // opaque.
      return D3DT_ALPHA_BLENDED;
    }
  }
  return cut ? D3DT_ALPHA_CUTOUT : D3DT_ALPHA_OPAQUE;
}

uint32_t d3dt_alpha_kind(const uint32_t *texels, size_t count) {
  size_t i = 0;
#if D3DT_HAVE_SSE2
  const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  int cut = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i a = _mm_and_si128(load4(texels + i), amask);
    const __m128i clear = _mm_cmpeq_epi32(a, zero);
    const __m128i full = _mm_cmpeq_epi32(a, amask);
    if (_mm_movemask_epi8(_mm_or_si128(clear, full)) != 0xFFFF) return D3DT_ALPHA_BLENDED;
    // Only remembers that a clear texel was seen; a later partial alpha can still make the picture
    // blended.
    cut |= _mm_movemask_epi8(clear);
  }
  // Checks the last 0 to 3 texels; with none left it reports opaque, which does not change the
  // result.
  const uint32_t rest = d3dt_alpha_kind_reference(texels + i, count - i);
  if (rest == D3DT_ALPHA_BLENDED) return rest;
  return cut || rest == D3DT_ALPHA_CUTOUT ? D3DT_ALPHA_CUTOUT : D3DT_ALPHA_OPAQUE;
#else
  return d3dt_alpha_kind_reference(texels + i, count - i);
#endif
}

uint32_t d3dt_mip_count(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return 0;
  // Counts the halvings of the longer side down to 1: 256 x 64 has 9 levels and 5 x 3 has 3.
  uint32_t v = std::max(w, h), levels = 1;
  while (v >>= 1) ++levels;
  return levels;
}

void d3dt_mip_size(uint32_t w, uint32_t h, uint32_t level, uint32_t *out_w, uint32_t *out_h) {
  // Shifting a 32-bit value by 32 or more is undefined, so deep levels stop at 31, where the sides
  // are clamped to 1 anyway.
  const uint32_t shift = std::min(level, 31u);
  *out_w = std::max(w >> shift, 1u);
  *out_h = std::max(h >> shift, 1u);
}

uint64_t d3dt_mip_chain_texels(uint32_t w, uint32_t h, uint32_t levels) {
  uint64_t total = 0;
  for (uint32_t k = 0; k < levels; ++k) {
    uint32_t lw, lh;
    d3dt_mip_size(w, h, k, &lw, &lh);
    // Widened before multiplying so that large levels do not overflow. A 4 x 2 picture with 3
    // levels needs 8 + 2 + 1 = 11 texels.
    total += uint64_t{lw} * lh;
  }
  return total;
}

void d3dt_mip_downsample_reference(const uint32_t *source, uint32_t w, uint32_t h, uint32_t alpha_kind,
                                   uint32_t *destination) {
  if (w == 0 || h == 0) return;
  const uint64_t *r = reciprocals().data();
  // A side of 1 is not halved, so its footprint is one texel wide there and holds 1, 2 or 4 texels
  // in all.
  const uint32_t dw = half(w), dh = half(h), fx = w < 2 ? 1 : 2, fy = h < 2 ? 1 : 2;
  uint64_t hist[5] = {};
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      footprint f;
      for (uint32_t j = 0; j < fy; ++j) {
        for (uint32_t i = 0; i < fx; ++i) f.add(source[uint64_t{y * fy + j} * w + x * fx + i]);
      }
      if (alpha_kind == D3DT_ALPHA_CUTOUT) ++hist[f.p];
      destination[uint64_t{y} * dw + x] = f.result(alpha_kind, r);
    }
  }
  // Runs after the whole level is written, since the target depends on the counts of every texel.
  if (alpha_kind == D3DT_ALPHA_CUTOUT) coverage_pass(destination, dw, dh, fx * fy, hist);
}

void d3dt_mip_downsample(const uint32_t *source, uint32_t w, uint32_t h, uint32_t alpha_kind,
                         uint32_t *destination) {
#if D3DT_HAVE_SSE2
  // Footprints of one or two texels (a side of 1) are rare and small: the reference does them.
  if (w >= 2 && h >= 2) {
    const uint64_t *r = reciprocals().data();
    const uint32_t dw = w / 2, dh = h / 2;
    uint64_t hist[5] = {};
    for (uint32_t y = 0; y < dh; ++y) {
      const uint32_t *row0 = source + uint64_t{2 * y} * w;
      const uint32_t *row1 = row0 + w;
      uint32_t *out = destination + uint64_t{y} * dw;
      uint32_t x = 0;
      for (; x + 4 <= dw; x += 4) {
        if (!filter_group(row0, row1, x, alpha_kind, out + x, hist)) {
          // Mixed alphas: these four one by one; an opaque picture goes on texel by texel.
          for (uint32_t k = x; k < x + 4; ++k) out[k] = filter_2x2(row0, row1, k, alpha_kind, r, hist);
          if (alpha_kind == D3DT_ALPHA_OPAQUE) {
            // Steps past the four texels just written before leaving the loop. The next row tries
            // the group path again.
            x += 4;
            break;
          }
        }
      }
      // Finishes the last dw % 4 texels, or the rest of the row after the early exit above.
      for (; x < dw; ++x) out[x] = filter_2x2(row0, row1, x, alpha_kind, r, hist);
    }
    if (alpha_kind == D3DT_ALPHA_CUTOUT) coverage_pass(destination, dw, dh, 4, hist);
    return;
  }
#endif
  d3dt_mip_downsample_reference(source, w, h, alpha_kind, destination);
}

// chain starts with the full-size level and must have room for d3dt_mip_chain_texels(w, h, levels)
// texels, as the smaller levels are written right behind it.
void d3dt_build_mips(uint32_t *chain, uint32_t w, uint32_t h, uint32_t levels, uint32_t alpha_kind) {
  if (levels < 2 || w == 0 || h == 0) return;
  uint32_t *level = chain;
  for (uint32_t k = 1; k < levels; ++k) {
    uint32_t lw, lh;
    // The size of the source level, k - 1; halving it gives the same size that d3dt_mip_size
    // reports for level k.
    d3dt_mip_size(w, h, k - 1, &lw, &lh);
    uint32_t *next = level + uint64_t{lw} * lh;
    // One alpha kind serves the whole chain, because a cut-out level leaves the coverage pass with
    // alphas of only 0 and 255.
    d3dt_mip_downsample(level, lw, lh, alpha_kind, next);
    level = next;
  }
}

}  // extern "C"
