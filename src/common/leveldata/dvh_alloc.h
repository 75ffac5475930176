// Heap blocks of the level-data readers. Every block a reader takes comes from these functions:
// one ceiling of 512 MiB per request keeps a count read from a damaged file from asking for an
// absurd block, and a failure switch lets a test make the n-th allocation and all later ones
// fail. The blocks are ordinary heap blocks, released with free().
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The largest request, in bytes, that is ever granted.
#define DVH_ALLOC_CEILING 0x20000000ull

// An uninitialised block of count x size bytes, or null (over the ceiling, out of memory or the
// failure switch). An empty request (count or size 0) gives a 1-byte block.
void *dvh_alloc(uint64_t count, uint64_t size);
// The same, zero-filled.
void *dvh_alloc_zero(uint64_t count, uint64_t size);
// Resizes block (null allowed) as realloc does; an empty request resizes to 1 byte. On refusal
// or failure returns null and block stays valid and owned by the caller.
void *dvh_alloc_again(void *block, uint64_t count, uint64_t size);
// Makes the n-th allocation from now and every later one fail; n of 0 or below switches failures
// off. Returns the counter's new value: n + 1, or 0. Shared by all threads.
int64_t dvh_alloc_fail_at(int64_t n);

#ifdef __cplusplus
}
#endif
