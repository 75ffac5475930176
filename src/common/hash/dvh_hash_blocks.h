// The block functions behind dvh_hash.h, exposed for the tests and benchmarks that compare the
// portable path with the processor-specific one. Host code uses dvh_hash.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the SHA-256 compression over count 64-byte blocks.
void dvh_sha256_blocks_portable(uint32_t state[8], const uint8_t *data, size_t count);
// The same on the x86 SHA extensions; only valid when dvh_sha256_have_shani() is 1.
void dvh_sha256_blocks_shani(uint32_t state[8], const uint8_t *data, size_t count);
// 1 when the processor has the SHA extensions (and the SSE levels they need).
int dvh_sha256_have_shani(void);
// Selects the portable path (1) or the fastest available one (0) for every later call.
void dvh_sha256_force_portable(int portable);

// CRC-32 register steps without the inversions of dvh_crc32: table-driven and carry-less.
uint32_t dvh_crc32_update_table(uint32_t crc, const uint8_t *data, size_t size);
uint32_t dvh_crc32_update_clmul(uint32_t crc, const uint8_t *data, size_t size);
// 1 when the processor has carry-less multiplication (and SSE4.1).
int dvh_crc32_have_clmul(void);
// Selects the table path (1) or the fastest available one (0) for every later call.
void dvh_crc32_force_table(int table);

#ifdef __cplusplus
}
#endif
