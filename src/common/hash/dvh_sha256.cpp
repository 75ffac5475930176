// SHA-256 as FIPS 180-4 defines it: a portable compression function and, chosen at run time,
// x86 ones with a SIMD message schedule (SSSE3, AVX2) or on the SHA extensions.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DVH_SHA256_X86 1
#endif

namespace {

alignas(64) constexpr uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

inline uint32_t load_be32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// The working variables of one block's rounds; bc is b ^ c (see round).
struct round_vars {
  uint32_t a, b, c, d, e, f, g, h, bc;
};

inline round_vars start_rounds(const uint32_t state[8]) {
  return {state[0], state[1], state[2], state[3],           state[4],
          state[5], state[6], state[7], state[1] ^ state[2]};
}

inline void end_rounds(uint32_t state[8], const round_vars &v) {
  state[0] += v.a;
  state[1] += v.b;
  state[2] += v.c;
  state[3] += v.d;
  state[4] += v.e;
  state[5] += v.f;
  state[6] += v.g;
  state[7] += v.h;
}

// One round, given W + K. The sums are ordered so that the terms known early (h, W + K, d) are
// added first and the new e and a wait only on the Sigma terms. Maj(a,b,c) = ((a^b) & (b^c)) ^ b,
// and this round's b^c is the last round's a^b. With BMI1 and BMI2 (Bmi) Ch is taken as two
// halves that have no bit in common, so they can be added; without, as g ^ (e & (f ^ g)). Unrolled, the
// moves between the variables cost nothing.
template <bool Bmi>
[[gnu::always_inline]] inline void round(round_vars &v, uint32_t wk) {
  const uint32_t t = Bmi ? v.h + wk + (v.e & v.f) + (~v.e & v.g) : v.h + wk + (v.g ^ (v.e & (v.f ^ v.g)));
  // Without BMI2's three-operand rotate the nested form needs fewer moves.
  const uint32_t s1 =
      Bmi ? rotr(v.e, 6) ^ rotr(v.e, 11) ^ rotr(v.e, 25) : rotr(rotr(rotr(v.e, 14) ^ v.e, 5) ^ v.e, 6);
  const uint32_t ab = v.a ^ v.b;
  const uint32_t s0 =
      Bmi ? rotr(v.a, 2) ^ rotr(v.a, 13) ^ rotr(v.a, 22) : rotr(rotr(rotr(v.a, 9) ^ v.a, 11) ^ v.a, 2);
  const uint32_t maj = (ab & v.bc) ^ v.b;
  v.bc = ab;
  v.h = v.g;
  v.g = v.f;
  v.f = v.e;
  v.e = (v.d + t) + s1;
  v.d = v.c;
  v.c = v.b;
  v.b = v.a;
  v.a = (t + maj) + s1 + s0;
}

// The 64 rounds of one block; wk(i) gives W[i] + K[i].
template <bool Bmi, class Wk>
[[gnu::always_inline]] inline void rounds(uint32_t state[8], Wk wk) {
  round_vars v = start_rounds(state);
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) round<Bmi>(v, wk(i));
  end_rounds(state, v);
}

#ifdef DVH_SHA256_X86
struct cpu_features {
  bool ssse3 = false, avx2 = false, bmi = false, sha = false, sse41 = false;
};

cpu_features detect() {
  cpu_features f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.ssse3 = (c & bit_SSSE3) != 0;
  f.sse41 = (c & bit_SSE4_1) != 0;
  // AVX2 also needs the operating system to save the YMM registers (OSXSAVE and XCR0).
  bool ymm = false;
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm = (lo & 6) == 6;
  }
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  f.avx2 = ymm && (b & bit_AVX2) != 0;
  f.bmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
  f.sha = (b & bit_SHA) != 0;
  return f;
}

const cpu_features &features() {
  static const cpu_features f = detect();
  return f;
}
#endif

using blocks_fn = void (*)(uint32_t *, const uint8_t *, size_t);

// The paths by name, fastest last; lacks() names what the processor is missing, or is null.
struct path_info {
  const char *name;
  blocks_fn fn;
  const char *(*lacks)();
};

const path_info k_paths[] = {
    {"portable", dvh_sha256_blocks_portable, [] { return static_cast<const char *>(nullptr); }},
#ifdef DVH_SHA256_X86
    {"ssse3", dvh_sha256_blocks_ssse3, [] { return features().ssse3 ? nullptr : "SSSE3"; }},
    {"avx2", dvh_sha256_blocks_avx2,
     [] { return features().avx2 && features().bmi ? nullptr : "AVX2, BMI1 and BMI2"; }},
    {"shani", dvh_sha256_blocks_shani,
     [] { return features().sha && features().ssse3 && features().sse41 ? nullptr : "the SHA extensions"; }},
#else
    {"ssse3", dvh_sha256_blocks_ssse3, [] { return "an x86 processor"; }},
    {"avx2", dvh_sha256_blocks_avx2, [] { return "an x86 processor"; }},
    {"shani", dvh_sha256_blocks_shani, [] { return "an x86 processor"; }},
#endif
};

const path_info *find_path(const char *name) {
  for (const path_info &p : k_paths)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

const path_info *best_path() {
  const path_info *best = &k_paths[0];
  for (const path_info &p : k_paths)
    if (!p.lacks()) best = &p;
  return best;
}

std::atomic<const path_info *> s_path{nullptr};

const path_info *current_path() {
  const path_info *p = s_path.load(std::memory_order_relaxed);
  if (!p) {
    p = best_path();
    s_path.store(p, std::memory_order_relaxed);
  }
  return p;
}

inline blocks_fn blocks() {
  return current_path()->fn;
}

}  // namespace

extern "C" void dvh_sha256_blocks_portable(uint32_t state[8], const uint8_t *data, size_t count) {
  for (; count > 0; --count, data += 64) {
    // The whole schedule first: measured faster than a rolling window of 16 words.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    rounds<false>(state, [&](int i) { return k_round[i] + w[i]; });
  }
}

#ifdef DVH_SHA256_X86
extern "C" __attribute__((target("sha,sse4.1,ssse3"))) void dvh_sha256_blocks_shani(uint32_t state[8],
                                                                                    const uint8_t *data,
                                                                                    size_t count) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  for (; count > 0; --count, data += 64) {
    const __m128i abef = s0, cdgh = s1;
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * g)), swap);
      __m128i msg =
          _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(k_round + 4 * g)));
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      if (g >= 3 && g <= 14) {
        __m128i &next = w[(g + 1) & 3];
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[g & 3], w[(g + 3) & 3], 4));
        next = _mm_sha256msg2_epu32(next, w[g & 3]);
      }
      s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
      if (g >= 1 && g <= 12) w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], w[g & 3]);
    }
    s0 = _mm_add_epi32(s0, abef);
    s1 = _mm_add_epi32(s1, cdgh);
  }
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), s1);
}

// The message schedule four words at a time in SIMD registers (per 128-bit lane, so a 256-bit
// register expands two blocks at once); the rounds stay scalar, reading W + K from the stack.
// P is the intrinsic prefix (_mm or _mm256) and B the register width.
#define DVH_SHA_XOR(P, B, x, y) P##_xor_si##B(x, y)
// ror r1 ^ ror r2 ^ shr s: the two halves of each rotation have no bit in common, so XOR joins them.
#define DVH_SHA_SIGMA(P, B, x, r1, r2, s)                                                               \
  DVH_SHA_XOR(P, B,                                                                                     \
              DVH_SHA_XOR(P, B, DVH_SHA_XOR(P, B, P##_srli_epi32(x, r1), P##_slli_epi32(x, 32 - (r1))), \
                          DVH_SHA_XOR(P, B, P##_srli_epi32(x, r2), P##_slli_epi32(x, 32 - (r2)))),      \
              P##_srli_epi32(x, s))
// x0..x3 hold W[t-16..t-1]; x0 becomes W[t..t+3]. sigma1 of W[t+2..t+3] needs W[t..t+1], so it
// is added in two halves; the lanes shifted in as zero add nothing, since sigma1(0) is 0.
#define DVH_SHA_STEP(P, B, x0, x1, x2, x3)                                          \
  do {                                                                              \
    const auto w15 = P##_alignr_epi8(x1, x0, 4);                                    \
    const auto w7 = P##_alignr_epi8(x3, x2, 4);                                     \
    x0 = P##_add_epi32(P##_add_epi32(x0, w7), DVH_SHA_SIGMA(P, B, w15, 7, 18, 3));  \
    x0 = P##_add_epi32(x0, DVH_SHA_SIGMA(P, B, P##_srli_si##B(x3, 8), 17, 19, 10)); \
    x0 = P##_add_epi32(x0, DVH_SHA_SIGMA(P, B, P##_slli_si##B(x0, 8), 17, 19, 10)); \
  } while (0)

#define DVH_SHA_SSSE3_INLINE __attribute__((target("ssse3"), always_inline))

extern "C" __attribute__((target("ssse3"))) void dvh_sha256_blocks_ssse3(uint32_t state[8],
                                                                         const uint8_t *data, size_t count) {
  if (count == 0) return;
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // W + K of one block; the next block is expanded into the other buffer while the rounds of
  // this one run, so the vector and the scalar work overlap. The rounds load W + K from memory:
  // taking the words out of the vector registers instead would be slower.
  alignas(16) uint32_t wk_a[64], wk_b[64];
  uint32_t *now = wk_a, *next = wk_b;
  __m128i x[4];
  auto expand = [&](int g, const uint8_t *p, uint32_t *wk) DVH_SHA_SSSE3_INLINE {
    if (g < 4)
      x[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g)), swap);
    else
      DVH_SHA_STEP(_mm, 128, x[g & 3], x[(g + 1) & 3], x[(g + 2) & 3], x[(g + 3) & 3]);
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(k_round + 4 * g));
    _mm_store_si128(reinterpret_cast<__m128i *>(wk + 4 * g), _mm_add_epi32(x[g & 3], k));
  };
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) expand(g, data, now);
  for (;;) {
    const bool more = count > 1;
    __asm__ volatile("" ::: "memory");
    round_vars v = start_rounds(state);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (more) expand(g, data + 64, next);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) round<false>(v, now[4 * g + j]);
    }
    end_rounds(state, v);
    if (--count == 0) break;
    data += 64;
    std::swap(now, next);
  }
}

#undef DVH_SHA_SSSE3_INLINE

#define DVH_SHA_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define DVH_SHA_AVX2_INLINE __attribute__((target("avx2,bmi,bmi2"), always_inline))

extern "C" DVH_SHA_AVX2 void dvh_sha256_blocks_avx2(uint32_t state[8], const uint8_t *data, size_t count) {
  if (count == 0) return;
  const __m256i swap = _mm256_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL, 0x0c0d0e0f08090a0bULL,
                                         0x0405060700010203ULL);
  // Two blocks are expanded at once: group g of four words of W + K holds the first block's at
  // wk[8g] and the second block's at wk[8g + 4]. While the rounds of one pair's first block run,
  // the next pair is expanded into the other buffer, so the vector and the scalar work overlap.
  alignas(32) uint32_t wk_a[128], wk_b[128];
  uint32_t *now = wk_a, *next = wk_b;
  __m256i x[4];
  // Group g of the pair at p and q (q == p expands one block twice).
  auto expand = [&](int g, const uint8_t *p, const uint8_t *q, uint32_t *wk) DVH_SHA_AVX2_INLINE {
    if (g < 4) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16 * g));
      x[g] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap);
    } else {
      DVH_SHA_STEP(_mm256, 256, x[g & 3], x[(g + 1) & 3], x[(g + 2) & 3], x[(g + 3) & 3]);
    }
    const __m256i k =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(k_round + 4 * g)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(wk + 8 * g), _mm256_add_epi32(x[g & 3], k));
  };
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) expand(g, data, count > 1 ? data + 64 : data, now);
  for (;;) {
    const bool more = count > 2;
    const uint8_t *p = data + 128, *q = count > 3 ? data + 192 : data + 128;
    round_vars v = start_rounds(state);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (more) expand(g, p, q, next);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) round<true>(v, now[8 * g + j]);
    }
    end_rounds(state, v);
    if (count == 1) break;
    rounds<true>(state, [&](int i) { return now[(i >> 2) * 8 + 4 + (i & 3)]; });
    if (count == 2) break;
    count -= 2;
    data += 128;
    std::swap(now, next);
  }
}

// Eight independent messages at once, one per 32-bit lane of the AVX2 registers: the rounds
// themselves are vector work, so this outruns any one-message path without the SHA extensions
// when several messages are hashed together.
#define DVH_SHA_ROR8(x, n) _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - (n)))
#define DVH_SHA_XOR3(x, y, z) _mm256_xor_si256(_mm256_xor_si256(x, y), z)

extern "C" DVH_SHA_AVX2 void dvh_sha256_blocks_avx2x8(uint32_t *const state[8], const uint8_t *const data[8],
                                                      size_t count) {
  if (count == 0) return;
  const __m256i swap = _mm256_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL, 0x0c0d0e0f08090a0bULL,
                                         0x0405060700010203ULL);
  // s[j] holds word j of the eight states, lane i for message i.
  __m256i s[8];
  for (int j = 0; j < 8; ++j)
    s[j] = _mm256_set_epi32(static_cast<int>(state[7][j]), static_cast<int>(state[6][j]),
                            static_cast<int>(state[5][j]), static_cast<int>(state[4][j]),
                            static_cast<int>(state[3][j]), static_cast<int>(state[2][j]),
                            static_cast<int>(state[1][j]), static_cast<int>(state[0][j]));
  for (size_t block = 0; block < count; ++block) {
    __m256i w[16];
    // Eight words of each message, transposed so that w[k] holds word k of all eight.
    for (int half = 0; half < 2; ++half) {
      __m256i r[8];
      for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data[i] + 64 * block + 32 * half));
      __m256i t[8], u[8];
      for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
      }
      for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
      }
      for (int k = 0; k < 4; ++k) {
        w[8 * half + k] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(u[k], u[k + 4], 0x20), swap);
        w[8 * half + k + 4] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(u[k], u[k + 4], 0x31), swap);
      }
    }
    __m256i a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    __m256i bc = _mm256_xor_si256(b, c);
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      __m256i &wi = w[i & 15];
      if (i >= 16) {
        const __m256i w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
        const __m256i s0 =
            DVH_SHA_XOR3(DVH_SHA_ROR8(w15, 7), DVH_SHA_ROR8(w15, 18), _mm256_srli_epi32(w15, 3));
        const __m256i s1 =
            DVH_SHA_XOR3(DVH_SHA_ROR8(w2, 17), DVH_SHA_ROR8(w2, 19), _mm256_srli_epi32(w2, 10));
        wi = _mm256_add_epi32(_mm256_add_epi32(wi, w[(i - 7) & 15]), _mm256_add_epi32(s0, s1));
      }
      const __m256i k = _mm256_set1_epi32(static_cast<int>(k_round[i]));
      const __m256i ch = _mm256_xor_si256(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
      const __m256i t = _mm256_add_epi32(_mm256_add_epi32(h, _mm256_add_epi32(wi, k)), ch);
      const __m256i s1 = DVH_SHA_XOR3(DVH_SHA_ROR8(e, 6), DVH_SHA_ROR8(e, 11), DVH_SHA_ROR8(e, 25));
      const __m256i ab = _mm256_xor_si256(a, b);
      const __m256i s0 = DVH_SHA_XOR3(DVH_SHA_ROR8(a, 2), DVH_SHA_ROR8(a, 13), DVH_SHA_ROR8(a, 22));
      const __m256i maj = _mm256_xor_si256(_mm256_and_si256(ab, bc), b);
      bc = ab;
      h = g;
      g = f;
      f = e;
      e = _mm256_add_epi32(_mm256_add_epi32(d, t), s1);
      d = c;
      c = b;
      b = a;
      a = _mm256_add_epi32(_mm256_add_epi32(t, maj), _mm256_add_epi32(s1, s0));
    }
    s[0] = _mm256_add_epi32(s[0], a);
    s[1] = _mm256_add_epi32(s[1], b);
    s[2] = _mm256_add_epi32(s[2], c);
    s[3] = _mm256_add_epi32(s[3], d);
    s[4] = _mm256_add_epi32(s[4], e);
    s[5] = _mm256_add_epi32(s[5], f);
    s[6] = _mm256_add_epi32(s[6], g);
    s[7] = _mm256_add_epi32(s[7], h);
  }
  for (int j = 0; j < 8; ++j) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), s[j]);
    for (int i = 0; i < 8; ++i) state[i][j] = lanes[i];
  }
}

#undef DVH_SHA_XOR3
#undef DVH_SHA_ROR8

#undef DVH_SHA_AVX2
#undef DVH_SHA_AVX2_INLINE
#undef DVH_SHA_STEP
#undef DVH_SHA_SIGMA
#undef DVH_SHA_XOR
#else
// Never selected off x86 (their paths report the processor missing); they fall back safely.
extern "C" void dvh_sha256_blocks_shani(uint32_t state[8], const uint8_t *data, size_t count) {
  dvh_sha256_blocks_portable(state, data, count);
}
extern "C" void dvh_sha256_blocks_ssse3(uint32_t state[8], const uint8_t *data, size_t count) {
  dvh_sha256_blocks_portable(state, data, count);
}
extern "C" void dvh_sha256_blocks_avx2(uint32_t state[8], const uint8_t *data, size_t count) {
  dvh_sha256_blocks_portable(state, data, count);
}
extern "C" void dvh_sha256_blocks_avx2x8(uint32_t *const state[8], const uint8_t *const data[8],
                                         size_t count) {
  for (int i = 0; i < 8; ++i) dvh_sha256_blocks_portable(state[i], data[i], count);
}
#endif

extern "C" int dvh_sha256_use_path(const char *name) {
  const path_info *p = name && *name ? find_path(name) : best_path();
  if (!p || p->lacks()) return 0;
  s_path.store(p, std::memory_order_relaxed);
  return 1;
}

extern "C" const char *dvh_sha256_path_name(void) {
  return current_path()->name;
}

extern "C" const char *dvh_sha256_path_lacks(const char *name) {
  const path_info *p = name ? find_path(name) : nullptr;
  return p ? p->lacks() : "a path of that name";
}

extern "C" void dvh_sha256_init(dvh_sha256_t *ctx) {
  static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, initial, sizeof initial);
  ctx->count = 0;
  std::memset(ctx->block, 0, sizeof ctx->block);
}

extern "C" void dvh_sha256_update(dvh_sha256_t *ctx, const void *data, uint64_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (size == 0) return;
  const blocks_fn run = blocks();
  size_t used = static_cast<size_t>(ctx->count % 64);
  ctx->count += size;
  if (used != 0) {
    const size_t take = size < 64 - used ? static_cast<size_t>(size) : 64 - used;
    std::memcpy(ctx->block + used, p, take);
    p += take;
    size -= take;
    if (used + take < 64) return;
    run(ctx->state, ctx->block, 1);
  }
  // Whole blocks are compressed straight from the caller's buffer.
  if (size >= 64) {
    const size_t whole = static_cast<size_t>(size / 64);
    run(ctx->state, p, whole);
    p += whole * 64;
    size -= static_cast<uint64_t>(whole) * 64;
  }
  if (size > 0) std::memcpy(ctx->block, p, static_cast<size_t>(size));
}

extern "C" void dvh_sha256_update_lanes(dvh_sha256_t *const *ctx, const void *const *data, size_t n,
                                        uint64_t size) {
  // Eight at a time on the AVX2 path; on the others (the SHA extensions outrun eight lanes of
  // AVX2 on one message) and for a lone message, one after the other.
  const bool lanes = dvh_sha256_lanes() > 1;
  for (size_t first = 0; first < n; first += 8) {
    const size_t m = n - first < 8 ? n - first : 8;
    if (!lanes || m < 2 || size < 64) {
      for (size_t i = first; i < first + m; ++i) dvh_sha256_update(ctx[i], data[i], size);
      continue;
    }
    const uint8_t *p[8];
    uint64_t left[8];
    uint64_t whole = UINT64_MAX;
    for (size_t i = 0; i < m; ++i) {
      // A partly filled block is completed on its own first.
      dvh_sha256_t *c = ctx[first + i];
      const uint64_t head = (64 - c->count % 64) % 64 < size ? (64 - c->count % 64) % 64 : size;
      dvh_sha256_update(c, data[first + i], head);
      p[i] = static_cast<const uint8_t *>(data[first + i]) + head;
      left[i] = size - head;
      whole = std::min(whole, left[i] / 64);
    }
    if (whole > 0) {
      // Unused lanes repeat the first message into a state of their own.
      uint32_t spare[8][8] = {};
      uint32_t *states[8];
      for (size_t i = 0; i < 8; ++i) {
        states[i] = i < m ? ctx[first + i]->state : spare[i];
        if (i >= m) p[i] = p[0];
      }
      dvh_sha256_blocks_avx2x8(states, p, static_cast<size_t>(whole));
      for (size_t i = 0; i < m; ++i) {
        ctx[first + i]->count += whole * 64;
        p[i] += whole * 64;
        left[i] -= whole * 64;
      }
    }
    for (size_t i = 0; i < m; ++i) dvh_sha256_update(ctx[first + i], p[i], left[i]);
  }
}

extern "C" int dvh_sha256_lanes(void) {
  return current_path()->fn == dvh_sha256_blocks_avx2 ? 8 : 1;
}

extern "C" void dvh_sha256_final(dvh_sha256_t *ctx, uint8_t digest[32]) {
  const uint64_t bits = ctx->count * 8;
  uint8_t pad[72] = {0x80};
  const size_t pad_size = static_cast<size_t>((55 - ctx->count % 64 + 64) % 64) + 1;
  for (int i = 0; i < 8; ++i) pad[pad_size + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  dvh_sha256_update(ctx, pad, pad_size + 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i + 0] = static_cast<uint8_t>(ctx->state[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
  }
}

extern "C" void dvh_sha256_hex(dvh_sha256_t *ctx, char out[DVH_SHA256_HEX_SIZE]) {
  static constexpr char digits[] = "0123456789abcdef";
  uint8_t digest[32];
  dvh_sha256_final(ctx, digest);
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  out[64] = '\0';
}

extern "C" void dvh_sha256_buffer_hex(const void *data, uint64_t size, char out[DVH_SHA256_HEX_SIZE]) {
  dvh_sha256_t ctx;
  dvh_sha256_init(&ctx);
  dvh_sha256_update(&ctx, data, size);
  dvh_sha256_hex(&ctx, out);
}
