#include "dvh_alloc.h"

#include <stdlib.h>

#include <atomic>

namespace {

// 0: off. Above 0: the allocation that finds it at 2 fails, and the counter then stays at 1,
// where every call fails. Atomic because the launcher's worker threads allocate at the same time.
std::atomic<int64_t> s_fail_counter{0};

// True when the failure switch makes this call fail.
bool switch_fails() {
  int64_t c = s_fail_counter.load(std::memory_order_relaxed);
  while (c > 0) {
    if (c == 1) return true;
    if (s_fail_counter.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) return c == 2;
  }
  return false;
}

// The byte count of a granted request (1 for an empty one), or 0 when it passes the ceiling.
uint64_t granted_bytes(uint64_t count, uint64_t size) {
  if (count == 0 || size == 0) return 1;
  if (count > DVH_ALLOC_CEILING / size) return 0;
  return count * size;
}

}  // namespace

extern "C" void *dvh_alloc(uint64_t count, uint64_t size) {
  if (switch_fails()) return nullptr;
  uint64_t bytes = granted_bytes(count, size);
  return bytes ? malloc(bytes) : nullptr;
}

extern "C" void *dvh_alloc_zero(uint64_t count, uint64_t size) {
  if (switch_fails()) return nullptr;
  uint64_t bytes = granted_bytes(count, size);
  return bytes ? calloc(1, bytes) : nullptr;
}

extern "C" void *dvh_alloc_again(void *block, uint64_t count, uint64_t size) {
  if (switch_fails()) return nullptr;
  uint64_t bytes = granted_bytes(count, size);
  return bytes ? realloc(block, bytes) : nullptr;
}

extern "C" int64_t dvh_alloc_fail_at(int64_t n) {
  int64_t value = n > 0 ? n + 1 : 0;
  s_fail_counter.store(value, std::memory_order_relaxed);
  return value;
}
