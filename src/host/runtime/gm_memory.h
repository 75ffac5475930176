// Guest memory: the 4 GiB + 64 KiB window of host address space that holds the guest's 32-bit
// address space, its named regions and page access, checked and unchecked translation, the
// guest heap and the per-thread scratch areas. Nothing here stops the run: results are 1/0, a
// guest address or 0, a host pointer or null; only a refused heap free is logged.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Page access.
enum { GM_NONE = 0, GM_READ = 1, GM_READWRITE = 2 };

enum {
  GM_MIN_VA = 0x10000u,  // addresses below are never valid
  GM_FIRST_FIT_LO = 0x01000000u,
  GM_THUNK_LO = 0x7F000000u,  // host thunks: never reserved
  GM_THUNK_HI = 0x7FFF0000u,
  GM_MAX_REGIONS = 8192,
  GM_SCRATCH_SIZE = 262144,
};
#define GM_WINDOW_SIZE (0x100000000ull + 0x10000ull)

// ---- Host primitives: one reservation with a byte map of page access ----

// Reserves `length` bytes with no access and no swap reservation, at `hint` when given (null
// when that fails and `exact` is set), else anywhere 64 KiB aligned; also maps the page map.
// Only one window exists: a second call returns null.
void *hos_reserve(void *hint, size_t length, int exact);
// Unmaps the window and the page map.
void hos_release(void *pointer, size_t length);
// Sets the pages' protection to `access` (GM_*) and records it in the page map.
int hos_commit(void *pointer, size_t length, int access);
int hos_protect(void *pointer, size_t length, int access);
// Discards the pages' contents (zero when committed again) and removes all access.
int hos_decommit(void *pointer, size_t length);
// 1 when the range lies in the window and every page is readable (writable when `write`).
// Reads the page map without a lock.
int hos_accessible(const void *pointer, size_t length, int write);
void hos_rdlock(void);
void hos_wrlock(void);
void hos_unlock_rd(void);
void hos_unlock_wr(void);
uint32_t hos_atomic_inc(uint32_t *counter);

// ---- Window ----

// Reserves the window (once; 1 at once when it exists) and empties regions and heap state.
int gm_init(void *hint, int exact);
// Releases the window and forgets every region, the heap and the scratch areas.
void gm_shutdown(void);
int gm_ready(void);
uint8_t *gm_base(void);
uint32_t gm_region_count(void);
uint32_t gm_bad_va_count(void);

// ---- Regions and pages ----

// Reserves a region at `address` (rounded to 64 KiB granules) or first-fit when 0; the start.
uint32_t gm_reserve(uint32_t address, uint32_t size, const char *name);
// The same for a caller that holds the table's write lock.
uint32_t reserve_locked(uint32_t address, uint32_t size, const char *name);
// Page access inside one region; the range must lie wholly inside it and length not be 0.
int gm_commit(uint32_t address, uint32_t length, int access);
int gm_decommit(uint32_t address, uint32_t length);
int gm_protect(uint32_t address, uint32_t length, int access);
// Decommits and removes the region that starts at `address`.
int gm_release(uint32_t address);
// Reserves and commits read-write the pages up to address + size (start + size for 0).
uint32_t gm_alloc_pages(uint32_t address, uint32_t size, const char *name);
// The region holding `address`; each output may be null.
int gm_region(uint32_t address, uint32_t *start, uint32_t *size, const char **name);

// ---- Translation ----

// g_mem_base + address when address > 0xFFFF and address + length <= 4 GiB; no access check.
static inline void *gm_ptr_fast(uint8_t *base, uint32_t address, uint32_t length) {
  if (!base || address < GM_MIN_VA || (uint64_t)address + length > 0x100000000ull) return 0;
  return base + address;
}
void *gm_ptr(uint32_t address, uint32_t length);
// The page map: one byte of access (GM_*) per 4 KiB page of the window, read without a lock;
// null while there is no window.
const uint8_t *gm_page_map(void);
// Whether every page of [address, address + length) in the window has at least the access
// `need` (GM_READ or GM_READWRITE), read from a page map without a lock; length is at least 1.
static inline int gm_pages_allow(const uint8_t *map, uint32_t address, uint32_t length, uint8_t need) {
  const uint64_t end = (uint64_t)address + length;
  if (address < GM_MIN_VA || end > 0x100000000ull) return 0;
  const uint32_t last = (uint32_t)((end - 1) >> 12);
  if (length <= 4096)  // on its first page and its last
    return (int)(__atomic_load_n(&map[address >> 12], __ATOMIC_ACQUIRE) >= need) &
           (int)(__atomic_load_n(&map[last], __ATOMIC_ACQUIRE) >= need);
  for (uint32_t page = address >> 12; page <= last; page++)
    if (__atomic_load_n(&map[page], __ATOMIC_ACQUIRE) < need) return 0;
  return 1;
}
// The read check of gm_ptr_checked inline, over a map taken once with gm_page_map() (not
// null), for loops that check many small ranges: the same answer (a length of 0 is readable).
static inline int gm_readable_fast(const uint8_t *map, uint32_t address, uint32_t length) {
  return length == 0 || gm_pages_allow(map, address, length, GM_READ);
}
// As gm_ptr, and every page must be committed readable (writable when `write`).
void *gm_ptr_checked(uint32_t address, uint32_t length, int write);
// 1 when the host range lies inside [base, base + 4 GiB].
int gm_contains(const void *pointer, size_t length);
// Guest address of a host pointer in the window; 0 for null, 0 and a counted bad address else.
uint32_t gm_va(const void *pointer);
// The guest string at `address` when its terminator lies within `limit` readable bytes.
const char *gp_string(uint32_t address, uint32_t limit);

// ---- Diagnostics ----

// Counts aligned qwords v with low <= v < high in the readable pages of the range.
uint32_t gm_scan_qwords(uint32_t address, uint32_t length, uint64_t low, uint64_t high, uint32_t *out,
                        uint32_t capacity);
void gp_note_leak(const char *label, const void *value, int32_t address);
const char *gp_last_leak(const void **value, int32_t *address);
uint32_t gp_leak_count(void);
void gp_leak_reset(void);

// ---- Guest heap ----

enum { GM_HEAP_TAG = 0x48454150u, GM_HEAP_CLASSES = 39, GM_HEAP_LARGE = 255 };

// A 16-byte aligned block of `size` bytes (zero-filled when `zero`), or 0.
uint32_t gm_heap_alloc(uint32_t size, int zero);
// Frees a live block. Anything else (a second free, a pointer the heap did not hand out) is
// refused: the heap is left untouched, the refusal counted and logged on channel "heap".
void gm_heap_free(uint32_t address);
// Number of refused frees since the process started.
uint32_t gm_heap_refused_frees(void);
// Resizes in place when the block's capacity allows, else moves; 0 keeps the old block.
uint32_t gm_heap_realloc(uint32_t address, uint32_t size, int zero);
int gm_heap_ok(uint32_t address);
uint32_t gm_heap_size(uint32_t address);
// Block size (header included) of a small size class, 0 for another class.
uint32_t gm_heap_class_size(uint32_t size_class);

// ---- Scratch area of the calling host thread ----

// The next 16-byte aligned zero-filled piece, or 0 when it does not fit.
uint32_t gm_scratch(uint32_t size);
uint32_t gm_scratch_copy(const void *source, uint32_t size);
uint32_t gm_scratch_mark(void);
// Sets the cursor back to `mark` (the start for 0); 0 when the thread has no area.
uint32_t gm_scratch_release(uint32_t mark);

#ifdef __cplusplus
}
#endif
