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
// and this round's b^c is the last round's a^b; Ch(e,f,g) = g ^ (e & (f ^ g)). Without BMI2's
// three-operand rotate the Sigma functions as nested rotations need fewer moves. Unrolled, the
// moves between the variables cost nothing.
[[gnu::always_inline]] inline void round(round_vars &v, uint32_t wk) {
  const uint32_t t = v.h + wk + (v.g ^ (v.e & (v.f ^ v.g)));
  const uint32_t s1 = rotr(rotr(rotr(v.e, 14) ^ v.e, 5) ^ v.e, 6);
  const uint32_t ab = v.a ^ v.b;
  const uint32_t s0 = rotr(rotr(rotr(v.a, 9) ^ v.a, 11) ^ v.a, 2);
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
template <class Wk>
[[gnu::always_inline]] inline void rounds(uint32_t state[8], Wk wk) {
  round_vars v = start_rounds(state);
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) round(v, wk(i));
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
    rounds(state, [&](int i) { return k_round[i] + w[i]; });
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

// The SSSE3 and AVX2 paths are written as inline assembly so that the message schedule's vector
// instructions sit between the scalar ones of the rounds: left to the compiler they come in
// clumps that stall the rounds, which are the cost. Both run the same round: h becomes
// T1 + Maj(a, b, c) and d becomes d + T1; Sigma0(a) is left in s0 and added to the next round's
// a (this round's h), off the path through e. fc holds f on entry and e on exit (the next
// round's f); bc holds b ^ c and ab becomes a ^ b, the next round's b ^ c. v0..v3 are the slots
// for the schedule's instructions.
//
// With BMI1 and BMI2 (the AVX2 path): three-operand rotations and Ch(e, f, g) as the sum of
// e & f and ~e & g, which have no bit in common.
#define DVH_SHA_ROUND_BMI(v0, v1, v2, v3) \
  "add %[wk], %[h]\n\t"                   \
  "and %[e], %[fc]\n\t"                   \
  "rorx $25, %[e], %[t]\n\t"              \
  "rorx $11, %[e], %[ab]\n\t" v0          \
  "add %[s0], %[a]\n\t"                   \
  "add %[fc], %[h]\n\t"                   \
  "andn %[g], %[e], %[fc]\n\t"            \
  "xor %[ab], %[t]\n\t"                   \
  "rorx $6, %[e], %[s0]\n\t" v1           \
  "add %[fc], %[h]\n\t"                   \
  "xor %[s0], %[t]\n\t"                   \
  "mov %[a], %[ab]\n\t"                   \
  "rorx $22, %[a], %[fc]\n\t"             \
  "add %[t], %[h]\n\t" v2                 \
  "xor %[b], %[ab]\n\t"                   \
  "rorx $13, %[a], %[s0]\n\t"             \
  "rorx $2, %[a], %[t]\n\t"               \
  "add %[h], %[d]\n\t"                    \
  "and %[ab], %[bc]\n\t"                  \
  "xor %[fc], %[s0]\n\t" v3               \
  "xor %[b], %[bc]\n\t"                   \
  "xor %[t], %[s0]\n\t"                   \
  "add %[bc], %[h]\n\t"                   \
  "mov %[e], %[fc]\n\t"
// Without them (the SSSE3 path): the Sigma functions as nested rotations, which need the fewest
// moves, and Ch(e, f, g) = g ^ (e & (f ^ g)).
#define DVH_SHA_ROUND_PLAIN(v0, v1, v2, v3) \
  "add %[wk], %[h]\n\t"                     \
  "mov %[e], %[t]\n\t"                      \
  "xor %[g], %[fc]\n\t"                     \
  "ror $14, %[t]\n\t"                       \
  "add %[s0], %[a]\n\t" v0                  \
  "and %[e], %[fc]\n\t"                     \
  "xor %[e], %[t]\n\t"                      \
  "xor %[g], %[fc]\n\t"                     \
  "ror $5, %[t]\n\t"                        \
  "add %[fc], %[h]\n\t" v1                  \
  "xor %[e], %[t]\n\t"                      \
  "mov %[a], %[s0]\n\t"                     \
  "ror $6, %[t]\n\t"                        \
  "ror $9, %[s0]\n\t"                       \
  "add %[t], %[h]\n\t" v2                   \
  "mov %[a], %[ab]\n\t"                     \
  "xor %[a], %[s0]\n\t"                     \
  "xor %[b], %[ab]\n\t"                     \
  "add %[h], %[d]\n\t"                      \
  "ror $11, %[s0]\n\t"                      \
  "and %[ab], %[bc]\n\t" v3                 \
  "xor %[a], %[s0]\n\t"                     \
  "xor %[b], %[bc]\n\t"                     \
  "ror $2, %[s0]\n\t"                       \
  "add %[bc], %[h]\n\t"                     \
  "mov %[e], %[fc]\n\t"
#define DVH_SHA_ROUND_OUT                                                                                \
  [h] "+r"(h), [d] "+r"(d), [a] "+r"(a), [ab] "=&r"(ab), [bc] "+r"(bc), [t] "=&r"(r.t), [s0] "+r"(r.s0), \
      [fc] "+r"(r.fc)
#define DVH_SHA_ROUND_IN [b] "r"(b), [e] "r"(e), [g] "r"(g), [wk] "m"(wk)

// One group of the schedule, W[t..t+3] into x0 from x0..x3 (W[t-16..t-1]), in four parts, one
// per round: W[t-16] + W[t-7] + sigma0(W[t-15]); sigma1 of W[t-2..t-1] for the first two words;
// sigma1 of those two for the last two; then + K, stored. sigma1 of two words at a time comes
// from 64-bit shifts of each word doubled: the low half of (w:w) >> n is w rotated right by n.
// With AVX2 each 128-bit half of the registers holds one block, so two blocks are expanded at
// once; with SSSE3 one.
#define DVH_SHA_VEX_SIGMA0               \
  "vpalignr $4, %[x0], %[x1], %[v0]\n\t" \
  "vpalignr $4, %[x2], %[x3], %[v3]\n\t" \
  "vpaddd %[v3], %[x0], %[x0]\n\t",      \
      "vpsrld $7, %[v0], %[v2]\n\t"      \
      "vpsrld $3, %[v0], %[v3]\n\t"      \
      "vpxor %[v2], %[v3], %[v3]\n\t",   \
      "vpsrld $11, %[v2], %[v2]\n\t"     \
      "vpxor %[v2], %[v3], %[v3]\n\t"    \
      "vpslld $14, %[v0], %[v2]\n\t",    \
      "vpxor %[v2], %[v3], %[v3]\n\t"    \
      "vpslld $11, %[v2], %[v2]\n\t"     \
      "vpxor %[v2], %[v3], %[v3]\n\t"    \
      "vpaddd %[v3], %[x0], %[x0]\n\t"
#define DVH_SHA_VEX_SIGMA1                 \
  "vpshufd %[pick], %[from], %[v2]\n\t"    \
  "vpsrld $10, %[v2], %[v3]\n\t",          \
      "vpsrlq $17, %[v2], %[v2]\n\t"       \
      "vpxor %[v2], %[v3], %[v3]\n\t",     \
      "vpsrlq $2, %[v2], %[v2]\n\t"        \
      "vpxor %[v2], %[v3], %[v3]\n\t",     \
      "vpshufb %[place], %[v3], %[v3]\n\t" \
      "vpaddd %[v3], %[x0], %[x0]\n\t"
#define DVH_SHA_VEX_STORE \
  "vpaddd %[k], %[x0], %[v2]\n\t", "vmovdqa %x[v2], %[lo]\n\t", "vextracti128 $1, %[v2], %[hi]\n\t", ""
#define DVH_SHA_SSE_SIGMA0       \
  "movdqa %[x1], %[v0]\n\t"      \
  "palignr $4, %[x0], %[v0]\n\t" \
  "movdqa %[x3], %[v3]\n\t"      \
  "palignr $4, %[x2], %[v3]\n\t" \
  "paddd %[v3], %[x0]\n\t",      \
      "movdqa %[v0], %[v2]\n\t"  \
      "psrld $7, %[v2]\n\t"      \
      "movdqa %[v0], %[v3]\n\t"  \
      "psrld $3, %[v3]\n\t"      \
      "pxor %[v2], %[v3]\n\t",   \
      "psrld $11, %[v2]\n\t"     \
      "pxor %[v2], %[v3]\n\t"    \
      "movdqa %[v0], %[v2]\n\t"  \
      "pslld $14, %[v2]\n\t",    \
      "pxor %[v2], %[v3]\n\t"    \
      "pslld $11, %[v2]\n\t"     \
      "pxor %[v2], %[v3]\n\t"    \
      "paddd %[v3], %[x0]\n\t"
#define DVH_SHA_SSE_SIGMA1             \
  "pshufd %[pick], %[from], %[v2]\n\t" \
  "movdqa %[v2], %[v3]\n\t"            \
  "psrld $10, %[v3]\n\t",              \
      "psrlq $17, %[v2]\n\t"           \
      "pxor %[v2], %[v3]\n\t",         \
      "psrlq $2, %[v2]\n\t"            \
      "pxor %[v2], %[v3]\n\t",         \
      "pshufb %[place], %[v3]\n\t"     \
      "paddd %[v3], %[x0]\n\t"
#define DVH_SHA_SSE_STORE   \
  "movdqa %[x0], %[v2]\n\t" \
  "paddd %[k], %[v2]\n\t",  \
      "movdqa %[v2], %[lo]\n\t", "", ""
#define DVH_SHA_CALL(f, ...) f(__VA_ARGS__)

namespace {

// The round temporaries carried from round to round.
struct sha_round_state {
  uint32_t t, s0, fc;
};

// Where the 32-bit words 0 and 2 of each 128-bit half go for the first sigma1 part (places 0
// and 1, the rest zero) and for the second (places 2 and 3).
alignas(32) constexpr uint8_t k_sigma1_place[2][32] = {
    {0, 1, 2, 3, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
     0, 1, 2, 3, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 2, 3, 8, 9, 10, 11,
     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 2, 3, 8, 9, 10, 11}};

// K doubled, for the two blocks of an AVX2 schedule group.
alignas(32) constexpr uint32_t k_round_pairs[128] = {
#define DVH_SHA_K2(i) k_round[i], k_round[i + 1], k_round[i + 2], k_round[i + 3]
#define DVH_SHA_K4(i) DVH_SHA_K2(i), DVH_SHA_K2(i)
    DVH_SHA_K4(0),  DVH_SHA_K4(4),  DVH_SHA_K4(8),  DVH_SHA_K4(12), DVH_SHA_K4(16), DVH_SHA_K4(20),
    DVH_SHA_K4(24), DVH_SHA_K4(28), DVH_SHA_K4(32), DVH_SHA_K4(36), DVH_SHA_K4(40), DVH_SHA_K4(44),
    DVH_SHA_K4(48), DVH_SHA_K4(52), DVH_SHA_K4(56), DVH_SHA_K4(60)};
#undef DVH_SHA_K4
#undef DVH_SHA_K2

// The W + K of up to two blocks; one round's (i) at [block][i]. Aligned to 16 only: a wider
// alignment would cost the frame pointer's register, which the rounds need.
struct sha_wk {
  alignas(16) uint32_t w[2][64];
};

namespace sse {
#define DVH_SHA_PATH __attribute__((target("ssse3"), always_inline))
#define DVH_SHA_VEX 0
#include "dvh_sha256_rounds.inc"
#undef DVH_SHA_VEX
#undef DVH_SHA_PATH
}  // namespace sse

namespace vex {
#define DVH_SHA_PATH __attribute__((target("avx2,bmi,bmi2"), always_inline))
#define DVH_SHA_VEX 1
#include "dvh_sha256_rounds.inc"
#undef DVH_SHA_VEX
#undef DVH_SHA_PATH
}  // namespace vex

}  // namespace

extern "C" __attribute__((target("ssse3"))) void dvh_sha256_blocks_ssse3(uint32_t state[8],
                                                                         const uint8_t *data, size_t count) {
#ifdef __OPTIMIZE__
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  sha_round_state r{};
  sha_wk wk;
  for (; count > 0; --count, data += 64) {
    __m128i x[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), swap);
      _mm_store_si128(
          reinterpret_cast<__m128i *>(&wk.w[0][4 * i]),
          _mm_add_epi32(x[i], _mm_load_si128(reinterpret_cast<const __m128i *>(k_round + 4 * i))));
    }
    sse::sha_block<0>(r, wk, state, x);
  }
#else
  // The assembly needs more registers than an unoptimised build leaves free.
  dvh_sha256_blocks_portable(state, data, count);
#endif
}

#define DVH_SHA_AVX2 __attribute__((target("avx2,bmi,bmi2")))

extern "C" DVH_SHA_AVX2 void dvh_sha256_blocks_avx2(uint32_t state[8], const uint8_t *data, size_t count) {
#ifdef __OPTIMIZE__
  const __m256i swap = _mm256_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL, 0x0c0d0e0f08090a0bULL,
                                         0x0405060700010203ULL);
  sha_round_state r{};
  sha_wk wk;
  // Two blocks at a time (the second a copy of the first when one is left): the schedule of
  // both runs beside the first one's rounds, then the second one's rounds read theirs.
  for (; count > 0; count = count > 2 ? count - 2 : 0, data += 128) {
    const uint8_t *second = count > 1 ? data + 64 : data;
    __m256i x[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + 16 * i));
      x[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap);
      const __m256i sum =
          _mm256_add_epi32(x[i], _mm256_load_si256(reinterpret_cast<const __m256i *>(k_round_pairs + 8 * i)));
      _mm_store_si128(reinterpret_cast<__m128i *>(&wk.w[0][4 * i]), _mm256_castsi256_si128(sum));
      _mm_store_si128(reinterpret_cast<__m128i *>(&wk.w[1][4 * i]), _mm256_extracti128_si256(sum, 1));
    }
    vex::sha_block<0>(r, wk, state, x);
    if (count > 1) vex::sha_block<1>(r, wk, state, x);
  }
#else
  dvh_sha256_blocks_portable(state, data, count);
#endif
}

// Eight independent messages at once, one per 32-bit lane of the AVX2 registers: the rounds
// themselves are vector work, so this outruns any one-message path without the SHA extensions
// when several messages are hashed together.
// Rotations cost two shifts each and are what limits this path, so the three terms of a Sigma
// function are taken as nested shifts: the right-shifted halves of ror r1 ^ ror r2 ^ ror r3
// (r1 < r2 < r3) are ((x >> (r3 - r2) ^ x) >> (r2 - r1) ^ x) >> r1, the left-shifted ones
// alike. That keeps one temporary per half alive, so the compiler spills less.
#define DVH_SHA_SR8(x, n) _mm256_srli_epi32(x, n)
#define DVH_SHA_SL8(x, n) _mm256_slli_epi32(x, n)
#define DVH_SHA_XOR8(x, y) _mm256_xor_si256(x, y)
#define DVH_SHA_SIGMA8(x, r1, r2, r3)                                                                      \
  DVH_SHA_XOR8(                                                                                            \
      DVH_SHA_SR8(DVH_SHA_XOR8(DVH_SHA_SR8(DVH_SHA_XOR8(DVH_SHA_SR8(x, (r3) - (r2)), x), (r2) - (r1)), x), \
                  r1),                                                                                     \
      DVH_SHA_SL8(DVH_SHA_XOR8(DVH_SHA_SL8(DVH_SHA_XOR8(DVH_SHA_SL8(x, (r2) - (r1)), x), (r3) - (r2)), x), \
                  32 - (r3)))
// ror r1 ^ ror r2 ^ shr s (s < r1 < r2), the message schedule's sigma functions.
#define DVH_SHA_SMALL_SIGMA8(x, r1, r2, s)                                                                \
  DVH_SHA_XOR8(                                                                                           \
      DVH_SHA_SR8(DVH_SHA_XOR8(DVH_SHA_SR8(DVH_SHA_XOR8(DVH_SHA_SR8(x, (r2) - (r1)), x), (r1) - (s)), x), \
                  s),                                                                                     \
      DVH_SHA_SL8(DVH_SHA_XOR8(DVH_SHA_SL8(x, (r2) - (r1)), x), 32 - (r2)))

namespace {

// K broadcast to eight lanes, one vector per round, so a round adds it from memory.
struct k_round_x8_table {
  uint32_t k[64][8];
};
constexpr k_round_x8_table make_k_round_x8() {
  k_round_x8_table t{};
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 8; ++j) t.k[i][j] = k_round[i];
  return t;
}
alignas(32) constexpr k_round_x8_table k_round_x8 = make_k_round_x8();

}  // namespace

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
        const __m256i s0 = DVH_SHA_SMALL_SIGMA8(w15, 7, 18, 3);
        const __m256i s1 = DVH_SHA_SMALL_SIGMA8(w2, 17, 19, 10);
        wi = _mm256_add_epi32(_mm256_add_epi32(wi, w[(i - 7) & 15]), _mm256_add_epi32(s0, s1));
      }
      const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i *>(k_round_x8.k[i]));
      const __m256i ch = _mm256_xor_si256(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
      const __m256i t = _mm256_add_epi32(_mm256_add_epi32(h, _mm256_add_epi32(wi, k)), ch);
      const __m256i s1 = DVH_SHA_SIGMA8(e, 6, 11, 25);
      const __m256i ab = _mm256_xor_si256(a, b);
      const __m256i s0 = DVH_SHA_SIGMA8(a, 2, 13, 22);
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

#undef DVH_SHA_SMALL_SIGMA8
#undef DVH_SHA_SIGMA8
#undef DVH_SHA_XOR8
#undef DVH_SHA_SL8
#undef DVH_SHA_SR8

#undef DVH_SHA_AVX2
#undef DVH_SHA_CALL
#undef DVH_SHA_SSE_STORE
#undef DVH_SHA_SSE_SIGMA1
#undef DVH_SHA_SSE_SIGMA0
#undef DVH_SHA_VEX_STORE
#undef DVH_SHA_VEX_SIGMA1
#undef DVH_SHA_VEX_SIGMA0
#undef DVH_SHA_ROUND_IN
#undef DVH_SHA_ROUND_OUT
#undef DVH_SHA_ROUND_PLAIN
#undef DVH_SHA_ROUND_BMI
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
