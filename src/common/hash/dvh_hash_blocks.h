// The block functions behind dvh_hash.h, exposed for the tests and benchmarks that compare the
// portable path with the processor-specific one. Host code uses dvh_hash.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the SHA-256 compression over count 64-byte blocks, on one path each: portable C, a SIMD
// message schedule on SSSE3 or on AVX2 with BMI1 and BMI2 (two blocks at a time), or the x86 SHA
// extensions. A processor-specific one is only valid where dvh_sha256_path_lacks gives null.
void dvh_sha256_blocks_portable(uint32_t state[8], const uint8_t *data, size_t count);
void dvh_sha256_blocks_ssse3(uint32_t state[8], const uint8_t *data, size_t count);
void dvh_sha256_blocks_avx2(uint32_t state[8], const uint8_t *data, size_t count);
void dvh_sha256_blocks_shani(uint32_t state[8], const uint8_t *data, size_t count);
// Eight messages at once on AVX2 (valid where the "avx2" path is): count blocks from each data[i]
// into state[i].
void dvh_sha256_blocks_avx2x8(uint32_t *const state[8], const uint8_t *const data[8], size_t count);
// Selects the path named "portable", "ssse3", "avx2" or "shani" for every later call, or the
// fastest this processor runs for null or "". 0, with the selection unchanged, when the name is
// unknown or the processor lacks what the path needs; 1 otherwise.
int dvh_sha256_use_path(const char *name);
// The name of the path in use.
const char *dvh_sha256_path_name(void);
// Null when this processor runs the named path; otherwise what it lacks, as text ("SSSE3",
// "the SHA extensions"...).
const char *dvh_sha256_path_lacks(const char *name);

// CRC-32 register steps without the inversions of dvh_crc32: table-driven and carry-less (in
// 128-bit and in 256-bit registers).
uint32_t dvh_crc32_update_table(uint32_t crc, const uint8_t *data, size_t size);
uint32_t dvh_crc32_update_clmul(uint32_t crc, const uint8_t *data, size_t size);
uint32_t dvh_crc32_update_vpclmul(uint32_t crc, const uint8_t *data, size_t size);
// 1 when the processor has carry-less multiplication (and SSE4.1).
int dvh_crc32_have_clmul(void);
// Selects the table path (1) or the fastest available one (0) for every later call.
void dvh_crc32_force_table(int table);
// The paths by name, "table", "clmul" and "vpclmul": selects one for every later call (null: the
// fastest this processor runs), 0 when it cannot run it; the name of the one in use; null when
// this processor runs the named path, otherwise what it lacks, as text.
int dvh_crc32_use_path(const char *name);
const char *dvh_crc32_path_name(void);
const char *dvh_crc32_path_lacks(const char *name);

#ifdef __cplusplus
}
#endif
