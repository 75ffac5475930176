// SHA-256 as FIPS 180-4 defines it: a portable compression function and, chosen at run time,
// one on the x86 SHA extensions.
#include <atomic>
#include <cstring>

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

#ifdef DVH_SHA256_X86
bool detect_shani() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}
#endif

using blocks_fn = void (*)(uint32_t *, const uint8_t *, size_t);

blocks_fn best_blocks() {
#ifdef DVH_SHA256_X86
  if (detect_shani()) return dvh_sha256_blocks_shani;
#endif
  return dvh_sha256_blocks_portable;
}

std::atomic<blocks_fn> s_blocks{nullptr};

inline blocks_fn blocks() {
  blocks_fn fn = s_blocks.load(std::memory_order_relaxed);
  if (!fn) {
    fn = best_blocks();
    s_blocks.store(fn, std::memory_order_relaxed);
  }
  return fn;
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
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Maj(a,b,c) = ((a^b) & (b^c)) ^ b, and this round's b^c is the last round's a^b.
    uint32_t bc = b ^ c;
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + k_round[i] + w[i];
      const uint32_t ab = a ^ b;
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((ab & bc) ^ b);
      bc = ab;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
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

extern "C" int dvh_sha256_have_shani(void) {
  return detect_shani() ? 1 : 0;
}
#else
extern "C" void dvh_sha256_blocks_shani(uint32_t state[8], const uint8_t *data, size_t count) {
  dvh_sha256_blocks_portable(state, data, count);
}
extern "C" int dvh_sha256_have_shani(void) {
  return 0;
}
#endif

extern "C" void dvh_sha256_force_portable(int portable) {
  s_blocks.store(portable ? dvh_sha256_blocks_portable : best_blocks(), std::memory_order_relaxed);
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
