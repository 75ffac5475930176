// The guest window: host reservation with a page map, named regions and translation.
#include "gm_memory.h"

#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>

#include "gm_internal.h"
#include "rt_fast.h"

namespace {

size_t s_window_len;
size_t s_page_map_len;
pthread_rwlock_t s_lock = PTHREAD_RWLOCK_INITIALIZER;

// Half-open range. The bounds are 64-bit because end may be 0x100000000. The name pointer is
// stored without a copy, so the text must outlive the region.
struct region_t {
  uint64_t start;
  uint64_t end;
  const char *name;
};
// Sorted by start and free of overlaps; find_region and the first-fit search both rely on this.
region_t s_regions[GM_MAX_REGIONS];
uint32_t s_region_count;
uint32_t s_bad_va;

uint32_t s_leak_count;
const char *s_leak_label;
const void *s_leak_value;
int32_t s_leak_address;

int prot_of(int access) {
  return access == GM_READWRITE ? PROT_READ | PROT_WRITE : access == GM_READ ? PROT_READ : PROT_NONE;
}

// Index of the region holding address, -1 when none. Caller holds the lock.
int find_region(uint64_t address) {
  // Binary search. An address equal to a region's end is outside it and belongs to the next
  // region, if that one starts there.
  uint32_t lo = 0, hi = s_region_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (s_regions[mid].end <= address)
      lo = mid + 1;
    else if (s_regions[mid].start > address)
      hi = mid;
    else
      return (int)mid;
  }
  return -1;
}

// Range check of commit, decommit and protect: inside one region, length not 0.
int region_range_ok(uint32_t address, uint32_t length) {
  if (length == 0 || !gm_window) return 0;
  hos_rdlock();
  int i = find_region(address);
  // The sum is 64-bit, so a length running past 4 GiB fails instead of wrapping. A range across
  // two adjacent regions fails too.
  int ok = i >= 0 && (uint64_t)address + length <= s_regions[i].end;
  hos_unlock_rd();
  return ok;
}

}  // namespace

uint8_t *gm_window;      // the reservation, 64 KiB aligned
uint8_t *gm_page_state;  // one byte per 4 KiB page of the window

// ---- Host primitives ----

extern "C" void *hos_reserve(void *hint, size_t length, int exact) {
  // One window at a time: a second reservation is refused until hos_release.
  if (gm_window || length == 0) return nullptr;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  uint8_t *base = nullptr;
  if (hint) {
    // The flag makes mmap fail where a mapping already exists, rather than replace it.
    void *p = mmap(hint, length, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED && p != hint) {
      munmap(p, length);  // an old kernel placed it elsewhere
      p = MAP_FAILED;
    }
    if (p != MAP_FAILED)
      base = (uint8_t *)p;
    else if (exact)
      return nullptr;
  }
  if (!base) {
    const size_t align = 0x10000;
    // mmap promises page alignment only, so 64 KiB more is reserved and both ends are trimmed.
    void *p = mmap(nullptr, length + align, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t raw = (uintptr_t)p;
    uintptr_t aligned = (raw + align - 1) & ~(uintptr_t)(align - 1);
    if (aligned > raw) munmap(p, aligned - raw);
    // If raw ends in 0x3000, the aligned base lies 0xD000 higher; that much is unmapped in front
    // and 0x3000 behind.
    uintptr_t tail = raw + length + align;
    if (tail > aligned + length) munmap((void *)(aligned + length), tail - (aligned + length));
    base = (uint8_t *)aligned;
  }
  size_t map_len = (length + 4095) / 4096;
  // Fresh anonymous memory reads as zero, so every page starts out as not accessible, matching the
  // PROT_NONE reservation.
  void *map = mmap(nullptr, map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    munmap(base, length);
    return nullptr;
  }
  gm_page_state = (uint8_t *)map;
  s_page_map_len = map_len;
  s_window_len = length;
  // Set once the map and lengths are in place, since other functions take a non-null gm_window as
  // the sign that the rest is usable.
  gm_window = base;
  return base;
}

// A length of 0 means the whole window. Any pointer but the window base is ignored.
extern "C" void hos_release(void *pointer, size_t length) {
  if (!gm_window || pointer != gm_window) return;
  munmap(gm_window, length ? length : s_window_len);
  munmap(gm_page_state, s_page_map_len);
  gm_window = nullptr;
  gm_page_state = nullptr;
  s_window_len = s_page_map_len = 0;
}

namespace {
// Compares with the space left instead of adding pointer and length, which could overflow. Length
// 0 at the very end passes.
int in_window(const void *pointer, size_t length) {
  const uint8_t *p = (const uint8_t *)pointer;
  return gm_window && p >= gm_window && (size_t)(p - gm_window) <= s_window_len &&
         length <= s_window_len - (size_t)(p - gm_window);
}
// Expects a pointer on a page boundary and rounds the length up: 5000 bytes mark two pages.
void set_pages(const void *pointer, size_t length, uint8_t state) {
  size_t first = (size_t)((const uint8_t *)pointer - gm_window) / 4096;
  size_t pages = (length + 4095) / 4096;
  if (first + pages > s_page_map_len) pages = s_page_map_len - first;
  // Relaxed byte stores: the checked translation reads the map without a lock.
  for (size_t i = 0; i < pages; i++)
    std::atomic_ref<uint8_t>(gm_page_state[first + i]).store(state, std::memory_order_release);
}
}  // namespace

// The access value, 0 to 2, is stored directly as the page state that hos_accessible compares
// against.
extern "C" int hos_commit(void *pointer, size_t length, int access) {
  if (!in_window(pointer, length) || access < 0 || access > 2) return 0;
  // The host protection changes first, so a failed call leaves the map as it was, and newly
  // granted access is not announced too early.
  if (mprotect(pointer, length, prot_of(access)) != 0) return 0;
  set_pages(pointer, length, (uint8_t)access);
  return 1;
}

extern "C" int hos_protect(void *pointer, size_t length, int access) {
  return hos_commit(pointer, length, access);
}

extern "C" int hos_decommit(void *pointer, size_t length) {
  if (!in_window(pointer, length)) return 0;
  // Clear the map first so a concurrent checked read never trusts a page being dropped.
  set_pages(pointer, length, 0);
  // Discards the contents of the private mapping; pages committed again later read as zero.
  if (madvise(pointer, length, MADV_DONTNEED) != 0) return 0;
  return mprotect(pointer, length, PROT_NONE) == 0;
}

extern "C" int hos_accessible(const void *pointer, size_t length, int write) {
  if (!in_window(pointer, length)) return 0;
  if (length == 0) length = 1;
  size_t first = (size_t)((const uint8_t *)pointer - gm_window) / 4096;
  size_t last = ((size_t)((const uint8_t *)pointer - gm_window) + length - 1) / 4096;
  // Reached with length 0 at the window's end, where the byte to test would lie past the map.
  if (last >= s_page_map_len) return 0;
  uint8_t need = write ? 2 : 1;
  // The acquire load pairs with the release store in set_pages.
  for (size_t i = first; i <= last; i++)
    if (std::atomic_ref<uint8_t>(gm_page_state[i]).load(std::memory_order_acquire) < need) return 0;
  return 1;
}

extern "C" void hos_rdlock(void) {
  pthread_rwlock_rdlock(&s_lock);
}
// Not recursive: a holder must not call gm_reserve, gm_release or gm_region, which take the lock
// themselves. The heap therefore uses reserve_locked and gm_release_locked.
extern "C" void hos_wrlock(void) {
  pthread_rwlock_wrlock(&s_lock);
}
extern "C" void hos_unlock_rd(void) {
  pthread_rwlock_unlock(&s_lock);
}
extern "C" void hos_unlock_wr(void) {
  pthread_rwlock_unlock(&s_lock);
}
extern "C" uint32_t hos_atomic_inc(uint32_t *counter) {
  return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

// ---- Window ----

extern "C" int gm_init(void *hint, int exact) {
  // A second call succeeds without looking at hint or exact.
  if (gm_window) return 1;
  if (!hos_reserve(hint, GM_WINDOW_SIZE, exact)) return 0;
  hos_wrlock();
  s_region_count = 0;
  gm_heap_reset_locked();
  hos_unlock_wr();
  return 1;
}

extern "C" void gm_shutdown(void) {
  if (!gm_window) return;
  hos_wrlock();
  s_region_count = 0;
  gm_heap_reset_locked();
  hos_unlock_wr();
  // Comes after the tables are emptied, because hos_release clears gm_window and the lengths.
  hos_release(gm_window, s_window_len);
}

extern "C" int gm_ready(void) {
  return gm_window != nullptr;
}
extern "C" uint8_t *gm_base(void) {
  return gm_window;
}
extern "C" uint32_t gm_region_count(void) {
  return s_region_count;
}
extern "C" uint32_t gm_bad_va_count(void) {
  return __atomic_load_n(&s_bad_va, __ATOMIC_RELAXED);
}

// ---- Regions ----

extern "C" uint32_t reserve_locked(uint32_t address, uint32_t size, const char *name) {
  // The caller holds the write lock. The count test also guarantees the spare slot that the
  // insertion below shifts into.
  if (!gm_window || size == 0 || s_region_count >= GM_MAX_REGIONS) return 0;
  uint64_t start, end;
  if (address) {
    // Both ends widen to 64 KiB: address 0x12345678 with size 0x1000 takes 0x12340000 to
    // 0x12350000. The returned start can therefore lie below the address asked for.
    start = address & ~0xFFFFull;
    end = ((uint64_t)address + size + 0xFFFF) & ~0xFFFFull;
    if (start < GM_MIN_VA || end > 0x100000000ull) return 0;
    // A fixed request that touches the thunk range is refused, even in part.
    if (start < GM_THUNK_HI && end > GM_THUNK_LO) return 0;
    for (uint32_t i = 0; i < s_region_count; i++)
      if (start < s_regions[i].end && s_regions[i].start < end) return 0;
  } else {
    // First fit: candidate moves past each region in turn until the gap before the next one is
    // long enough.
    uint64_t length = ((uint64_t)size + 0xFFFF) & ~0xFFFFull;
    uint64_t candidate = GM_FIRST_FIT_LO;
    int found = 0;
    for (uint32_t i = 0; i < s_region_count; i++) {
      // Regions above the thunk range count as starting at GM_THUNK_LO, so no gap is measured
      // across it.
      uint64_t rs = s_regions[i].start < GM_THUNK_LO ? s_regions[i].start : (uint64_t)GM_THUNK_LO;
      if (candidate < rs && rs - candidate >= length) {
        found = 1;
        break;
      }
      if (s_regions[i].end > candidate) candidate = s_regions[i].end;
      if (candidate > 0x7EFFFFFFull) return 0;
    }
    // The space after the last region examined is the final chance, again ending at the thunk
    // range.
    if (!found && !(candidate <= GM_THUNK_LO && GM_THUNK_LO - candidate >= length)) return 0;
    start = candidate;
    end = candidate + length;
  }
  uint32_t pos = 0;
  while (pos < s_region_count && s_regions[pos].start < start) pos++;
  // Opens a slot at the sorted position, which keeps the table fit for binary search.
  memmove(&s_regions[pos + 1], &s_regions[pos], (s_region_count - pos) * sizeof(region_t));
  s_regions[pos] = region_t{start, end, name ? name : ""};
  s_region_count++;
  return (uint32_t)start;
}

extern "C" uint32_t gm_reserve(uint32_t address, uint32_t size, const char *name) {
  hos_wrlock();
  uint32_t r = reserve_locked(address, size, name);
  hos_unlock_wr();
  return r;
}

extern "C" int gm_commit(uint32_t address, uint32_t length, int access) {
  if (!region_range_ok(address, length)) return 0;
  return hos_commit(gm_window + address, length, access);
}

extern "C" int gm_decommit(uint32_t address, uint32_t length) {
  if (!region_range_ok(address, length)) return 0;
  return hos_decommit(gm_window + address, length);
}

extern "C" int gm_protect(uint32_t address, uint32_t length, int access) {
  if (!region_range_ok(address, length)) return 0;
  return hos_protect(gm_window + address, length, access);
}

// Takes only the exact start of a region and removes it whole; an address inside it returns 0.
int gm_release_locked(uint32_t address) {
  int i = find_region(address);
  if (i < 0 || s_regions[i].start != address) return 0;
  // Runs while the entry is still in the table, so the range becomes free for reservation only
  // after its pages are dropped.
  hos_decommit(gm_window + s_regions[i].start, (size_t)(s_regions[i].end - s_regions[i].start));
  memmove(&s_regions[i], &s_regions[i + 1], (s_region_count - (uint32_t)i - 1) * sizeof(region_t));
  s_region_count--;
  return 1;
}

extern "C" int gm_release(uint32_t address) {
  if (!gm_window) return 0;
  hos_wrlock();
  int r = gm_release_locked(address);
  hos_unlock_wr();
  return r;
}

extern "C" uint32_t gm_alloc_pages(uint32_t address, uint32_t size, const char *name) {
  uint32_t start = gm_reserve(address, size, name);
  if (!start) return 0;
  // Commits from the rounded-down start to the page holding the last requested byte. For address
  // 0x12345678 and size 0x1000 that is 0x12340000 to 0x12347000, not the whole region.
  uint64_t end = (address ? (uint64_t)address : start) + size;
  end = (end + 4095) & ~4095ull;
  uint32_t region_start = 0, region_size = 0;
  if (!gm_region(start, &region_start, &region_size, nullptr) || end > (uint64_t)region_start + region_size ||
      !hos_commit(gm_window + start, (size_t)(end - start), GM_READWRITE)) {
    // Gives the reservation back, so a failed call leaves no region behind.
    gm_release(start);
    return 0;
  }
  return start;
}

extern "C" int gm_region(uint32_t address, uint32_t *start, uint32_t *size, const char **name) {
  if (!gm_window) return 0;
  hos_rdlock();
  int i = find_region(address);
  // Without a match the outputs stay untouched, so read them only when the result is 1.
  if (i >= 0) {
    if (start) *start = (uint32_t)s_regions[i].start;
    if (size) *size = (uint32_t)(s_regions[i].end - s_regions[i].start);
    if (name) *name = s_regions[i].name;
  }
  hos_unlock_rd();
  return i >= 0;
}

// ---- Translation ----

extern "C" void *gm_ptr(uint32_t address, uint32_t length) {
  return gm_ptr_fast(gm_window, address, length);
}

extern "C" const uint8_t *gm_page_map(void) {
  return gm_window ? gm_page_state : nullptr;
}

extern "C" void *gm_ptr_checked(uint32_t address, uint32_t length, int write) {
  return rt_ptr_checked(address, length, write);
}

extern "C" int gm_contains(const void *pointer, size_t length) {
  const uint8_t *p = (const uint8_t *)pointer;
  if (!gm_window || !p || p < gm_window) return 0;
  size_t off = (size_t)(p - gm_window);
  return off <= 0x100000000ull && length <= 0x100000000ull - off;
}

// Null gives 0 without being counted. A pointer outside the window also gives 0 but raises the
// bad-address count.
extern "C" uint32_t gm_va(const void *pointer) {
  if (!pointer) return 0;
  const uint8_t *p = (const uint8_t *)pointer;
  if (gm_window && p >= gm_window && (size_t)(p - gm_window) < 0x100000000ull)
    return (uint32_t)(p - gm_window);
  hos_atomic_inc(&s_bad_va);
  return 0;
}

// The limit includes the terminator: a text of 4 characters needs a limit of at least 5, else the
// result is null.
extern "C" const char *gp_string(uint32_t address, uint32_t limit) {
  if (limit == 0 || !gm_ptr_checked(address, 1, 0)) return nullptr;
  uint64_t end = (uint64_t)address + limit;
  if (end > 0x100000000ull) end = 0x100000000ull;
  uint64_t a = address;
  while (a < end) {
    // Test each page once, then scan the part of it inside the limit.
    if (!gm_ptr_checked((uint32_t)a, 1, 0)) return nullptr;
    // The first address of the next page: 0x12FF0 gives 0x13000.
    uint64_t page_end = (a | 4095) + 1;
    uint64_t stop = page_end < end ? page_end : end;
    const void *nul = memchr(gm_window + a, 0, (size_t)(stop - a));
    if (nul) return (const char *)(gm_window + address);
    a = stop;
  }
  return nullptr;
}

// ---- Diagnostics ----

extern "C" uint32_t gm_scan_qwords(uint32_t address, uint32_t length, uint64_t low, uint64_t high,
                                   uint32_t *out, uint32_t capacity) {
  if (!gm_window || (uint64_t)address + length > 0x100000000ull) return 0;
  uint64_t end = (uint64_t)address + length;
  // Starts at the next multiple of 8, so only aligned values are found and none crosses a page
  // boundary.
  uint64_t a = ((uint64_t)address + 7) & ~7ull;
  uint32_t found = 0;
  while (a + 8 <= end) {
    uint64_t page_end = (a | 4095) + 1;
    if (a < GM_MIN_VA || !hos_accessible(gm_window + a, 8, 0)) {
      // One test covers a page; an unreadable one is skipped whole.
      a = page_end;
      continue;
    }
    for (; a + 8 <= end && a < page_end; a += 8) {
      uint64_t v;
      memcpy(&v, gm_window + a, 8);
      if (v >= low && v < high) {
        if (out && found < capacity) out[found] = (uint32_t)a;
        // Counts matches beyond capacity too, so a result above capacity tells the caller that out
        // was too small. A null out only counts.
        found++;
      }
    }
  }
  return found;
}

// Keeps just the newest leak. The label and value pointers are stored as given, so the label must
// stay valid until it is read.
extern "C" void gp_note_leak(const char *label, const void *value, int32_t address) {
  hos_atomic_inc(&s_leak_count);
  s_leak_label = label;
  s_leak_value = value;
  s_leak_address = address;
}

extern "C" const char *gp_last_leak(const void **value, int32_t *address) {
  if (value) *value = s_leak_value;
  if (address) *address = s_leak_address;
  return s_leak_label;
}

extern "C" uint32_t gp_leak_count(void) {
  return __atomic_load_n(&s_leak_count, __ATOMIC_RELAXED);
}

// Clears the count and the record, after which gp_last_leak returns null until the next note.
extern "C" void gp_leak_reset(void) {
  __atomic_store_n(&s_leak_count, 0, __ATOMIC_RELAXED);
  s_leak_label = nullptr;
  s_leak_value = nullptr;
  s_leak_address = 0;
}
