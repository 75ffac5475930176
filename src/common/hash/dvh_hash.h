// SHA-256 and CRC-32 helpers shared by the whole host. Plain functions without global state:
// they allocate nothing and never fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Digest text: 64 lower-case hexadecimal digits and a NUL.
enum { DVH_SHA256_HEX_SIZE = 65 };

// One incremental SHA-256 computation, owned by the caller (usually on its stack).
typedef struct dvh_sha256_t {
  uint32_t state[8];  // the working hash words H0..H7
  uint64_t count;     // message bytes taken in so far
  uint8_t block[64];  // the partial input block; its first count % 64 bytes are filled
} dvh_sha256_t;

// Sets the initial hash words and a count of 0.
void dvh_sha256_init(dvh_sha256_t *ctx);
// Appends size bytes of data; a size of 0 does nothing.
void dvh_sha256_update(dvh_sha256_t *ctx, const void *data, uint64_t size);
// Appends size bytes to each of n computations: data[i] to ctx[i]. The same as n calls of
// dvh_sha256_update, but where the processor lacks the SHA extensions, up to eight messages
// are compressed at once.
void dvh_sha256_update_lanes(dvh_sha256_t *const *ctx, const void *const *data, size_t n, uint64_t size);
// How many messages dvh_sha256_update_lanes compresses at once on this processor (1 or 8).
int dvh_sha256_lanes(void);
// Finishes the computation and writes the digest text into out (65 bytes). The context is used
// up and must be initialised again before reuse.
void dvh_sha256_hex(dvh_sha256_t *ctx, char out[DVH_SHA256_HEX_SIZE]);
// Finishes the computation and writes the 32 digest bytes; the context is used up.
void dvh_sha256_final(dvh_sha256_t *ctx, uint8_t digest[32]);
// Digest text of one buffer.
void dvh_sha256_buffer_hex(const void *data, uint64_t size, char out[DVH_SHA256_HEX_SIZE]);

// CRC-32 (reflected polynomial 0xEDB88320, as zlib and PNG use it) of the data that gave
// previous (0 to start) followed by these bytes; chains the way zlib's crc32 does.
uint32_t dvh_crc32(uint32_t previous, const void *data, uint64_t size);
// The sound-sample id of a NUL-terminated name: the CRC-32 of the name with only A-Z lowered;
// 0 for an empty or null name.
uint32_t dvh_sample_id(const char *name);

#ifdef __cplusplus
}
#endif
