// CRC-32 (ISO-HDLC, reflected 0xEDB88320): slicing-by-16 tables and, chosen at run time, folding
// with carry-less multiplication for long buffers, in 128-bit or 256-bit registers. All give
// exactly zlib's results.
#include <array>
#include <atomic>
#include <cstring>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DVH_CRC32_X86 1
#endif

namespace {

constexpr uint32_t k_poly = 0xEDB88320u;

using crc_tables = std::array<std::array<uint32_t, 256>, 16>;

// tables[0] is the byte table; tables[k][b] is the CRC of b followed by k zero bytes.
constexpr crc_tables make_tables() {
  crc_tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1) ? k_poly : 0);
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 16; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

alignas(64) constexpr crc_tables s_tables = make_tables();

#ifdef DVH_CRC32_X86
bool detect_clmul() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
}
#endif

using update_fn = uint32_t (*)(uint32_t, const uint8_t *, size_t);

struct crc_path {
  const char *name;
  update_fn update;
  const char *needs;  // what a processor must have, as text; null: any
};

bool runs_here(int index);

const crc_path k_paths[] = {
    {"table", dvh_crc32_update_table, nullptr},
    {"clmul", dvh_crc32_update_clmul, "carry-less multiplication and SSE4.1"},
    {"vpclmul", dvh_crc32_update_vpclmul, "carry-less multiplication in 256-bit registers and AVX2"},
};
constexpr int k_path_count = int(sizeof k_paths / sizeof k_paths[0]);

// The widest path this processor runs.
int best_path() {
  for (int i = k_path_count - 1; i > 0; --i)
    if (runs_here(i)) return i;
  return 0;
}

std::atomic<int> s_path{-1};

int current_path() {
  int i = s_path.load(std::memory_order_relaxed);
  if (i < 0) {
    i = best_path();
    s_path.store(i, std::memory_order_relaxed);
  }
  return i;
}

int find_path(const char *name) {
  for (int i = 0; name && i < k_path_count; ++i)
    if (std::strcmp(k_paths[i].name, name) == 0) return i;
  return -1;
}

}  // namespace

extern "C" uint32_t dvh_crc32_update_table(uint32_t crc, const uint8_t *p, size_t size) {
  const auto &t = s_tables;
  while (size >= 16) {
    uint32_t w0, w1, w2, w3;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + 4, 4);
    std::memcpy(&w2, p + 8, 4);
    std::memcpy(&w3, p + 12, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w0 = __builtin_bswap32(w0);
    w1 = __builtin_bswap32(w1);
    w2 = __builtin_bswap32(w2);
    w3 = __builtin_bswap32(w3);
#endif
    w0 ^= crc;
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    p += 16;
    size -= 16;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#ifdef DVH_CRC32_X86
// Folds 64 bytes at a time into four 128-bit lanes, then into one, then reduces it to 32 bits
// with a Barrett step; the constants are powers of x modulo the polynomial, bit-reflected.
namespace {
__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const uint8_t *q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}
// x times the two fold constants in k (one per half), added to next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}
}  // namespace

namespace {
// The last 16-byte pieces folded into x1, then 128 bits to 64 and to the 32-bit remainder, and
// the last bytes through the tables.
__attribute__((target("pclmul,sse4.1"))) uint32_t finish(__m128i x1, const uint8_t *p, size_t size) {
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  while (size >= 16) {
    x1 = fold(x1, k3k4, load16(p));
    p += 16;
    size -= 16;
  }
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  const uint32_t crc = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
  return dvh_crc32_update_table(crc, p, size);
}
}  // namespace

extern "C" __attribute__((target("pclmul,sse4.1"))) uint32_t dvh_crc32_update_clmul(uint32_t crc,
                                                                                    const uint8_t *p,
                                                                                    size_t size) {
  if (size < 64) return dvh_crc32_update_table(crc, p, size);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i first = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  if (size < 128) return finish(first, p + 16, size - 16);
  // Eight lanes, 128 bytes a step (the constants fold by 1024 bits): a lane's next multiply waits
  // on its last, and eight of them keep the multiplier busy where four left it idle.
  const __m128i k1024 = _mm_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL);
  __m128i x[8] = {first};
#pragma GCC unroll 8
  for (int i = 1; i < 8; ++i) x[i] = load16(p + 16 * i);
  p += 128;
  size -= 128;
  while (size >= 128) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = fold(x[i], k1024, load16(p + 16 * i));
    p += 128;
    size -= 128;
  }
  // The lanes in stream order folded into the first, 128 bits at a time.
  __m128i x1 = x[0];
#pragma GCC unroll 8
  for (int i = 1; i < 8; ++i) x1 = fold(x1, k3k4, x[i]);
  return finish(x1, p, size);
}

// The same with eight 128-bit lanes in four 256-bit registers, 128 bytes a step (the constants
// fold by 1024 bits), where the processor multiplies carry-less in 256-bit registers.
#define DVH_CRC_WIDE __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))
namespace {
DVH_CRC_WIDE inline __m256i fold256(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), next);
}
DVH_CRC_WIDE inline __m256i load32(const uint8_t *q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
}
}  // namespace

extern "C" DVH_CRC_WIDE uint32_t dvh_crc32_update_vpclmul(uint32_t crc, const uint8_t *p, size_t size) {
  if (size < 256) return dvh_crc32_update_clmul(crc, p, size);
  const __m256i k1024 = _mm256_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL, 0x14a7fe880LL, 0x1e88ef372LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m256i y[4] = {
      _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc)))),
      load32(p + 32), load32(p + 64), load32(p + 96)};
  p += 128;
  size -= 128;
  while (size >= 128) {
    y[0] = fold256(y[0], k1024, load32(p));
    y[1] = fold256(y[1], k1024, load32(p + 32));
    y[2] = fold256(y[2], k1024, load32(p + 64));
    y[3] = fold256(y[3], k1024, load32(p + 96));
    p += 128;
    size -= 128;
  }
  // The eight lanes in stream order folded into the first, 128 bits at a time.
  __m128i x1 = _mm256_castsi256_si128(y[0]);
  x1 = fold(x1, k3k4, _mm256_extracti128_si256(y[0], 1));
  for (int i = 1; i < 4; ++i) {
    x1 = fold(x1, k3k4, _mm256_castsi256_si128(y[i]));
    x1 = fold(x1, k3k4, _mm256_extracti128_si256(y[i], 1));
  }
  return finish(x1, p, size);
}

namespace {
bool runs_here(int index) {
  if (index == 0) return true;
  __builtin_cpu_init();
  if (!detect_clmul()) return false;
  return index == 1 || (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2"));
}
}  // namespace
#else
extern "C" uint32_t dvh_crc32_update_clmul(uint32_t crc, const uint8_t *p, size_t size) {
  return dvh_crc32_update_table(crc, p, size);
}
extern "C" uint32_t dvh_crc32_update_vpclmul(uint32_t crc, const uint8_t *p, size_t size) {
  return dvh_crc32_update_table(crc, p, size);
}
namespace {
bool runs_here(int index) {
  return index == 0;
}
}  // namespace
#endif

extern "C" int dvh_crc32_have_clmul(void) {
  return runs_here(1) ? 1 : 0;
}

extern "C" void dvh_crc32_force_table(int table) {
  s_path.store(table ? 0 : best_path(), std::memory_order_relaxed);
}

extern "C" int dvh_crc32_use_path(const char *name) {
  if (!name) {
    s_path.store(best_path(), std::memory_order_relaxed);
    return 1;
  }
  const int i = find_path(name);
  if (i < 0 || !runs_here(i)) return 0;
  s_path.store(i, std::memory_order_relaxed);
  return 1;
}

extern "C" const char *dvh_crc32_path_name(void) {
  return k_paths[current_path()].name;
}

extern "C" const char *dvh_crc32_path_lacks(const char *name) {
  const int i = find_path(name);
  if (i < 0) return "a path of that name";
  return runs_here(i) ? nullptr : k_paths[i].needs;
}

extern "C" uint32_t dvh_crc32(uint32_t previous, const void *data, uint64_t size) {
  if (size == 0) return previous;
  const update_fn fn = k_paths[current_path()].update;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t crc = ~previous;
  // size_t may be narrower than the length on 32-bit hosts: feed it in pieces.
  while (size > 0) {
    const size_t piece = size > (uint64_t(1) << 30) ? size_t(1) << 30 : static_cast<size_t>(size);
    crc = fn(crc, p, piece);
    p += piece;
    size -= piece;
  }
  return ~crc;
}

extern "C" uint32_t dvh_sample_id(const char *name) {
  if (!name || !*name) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    const unsigned char c = (*p >= 'A' && *p <= 'Z') ? static_cast<unsigned char>(*p + 32) : *p;
    crc = (crc >> 8) ^ s_tables[0][(crc ^ c) & 0xFF];
  }
  return ~crc;
}
