// SZDD files (the COMPRESS tool's format): the header test and the expansion in memory.
// Stateless; any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when size is at least 14, the magic matches and the compression mode is "A".
int dvh_szdd_is(const void *bytes, size_t size);
// An owned buffer (free) with the expanded bytes and their number in out_size, or null when the
// bytes are not SZDD, when the whole input is smaller than the expanded size / 9, or when the
// expanded size cannot be allocated. A truncated input gives a shorter result.
uint8_t *dvh_szdd_expand(const void *bytes, size_t size, size_t *out_size);

#ifdef __cplusplus
}
#endif
