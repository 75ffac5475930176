#include "dvh_script_heap.h"

#include <squirrel.h>

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DVH_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DVH_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace dvh::script {

namespace {

thread_local ScriptHeap *g_current = nullptr;

constexpr uint64_t kMax = ~uint64_t{0};
constexpr uint64_t kLargest = kMax - sizeof(ScriptHeap::Block);  // the header still fits

void Add(uint64_t &counter, uint64_t amount) {
  counter = counter > kMax - amount ? kMax : counter + amount;
}

// One more operation, saturating like Add but without its comparison against an amount.
void Count(uint64_t &counter) {
  counter += counter != kMax;
}

ScriptHeap::Block *HeaderOf(void *pointer) {
  return static_cast<ScriptHeap::Block *>(pointer) - 1;
}

// Spare blocks are poisoned for the address sanitizer, so that a use after release is still found.
void Poison(ScriptHeap::Block *block, uint64_t capacity) {
  ASAN_POISON_MEMORY_REGION(&block->prev + 1, capacity - sizeof(block->prev));
}
void Unpoison(ScriptHeap::Block *block, uint64_t capacity) {
  ASAN_UNPOISON_MEMORY_REGION(block, capacity);
}

// Every block of the interpreter passes through these, so they are inlined into the hooks; the
// system's functions are called directly rather than through the heap's pointers.
[[gnu::always_inline]] inline void *Take(const ScriptHeap &heap, uint64_t bytes) {
  return heap.allocate == SystemAllocate ? std::malloc(bytes) : heap.allocate(bytes);
}

[[gnu::always_inline]] inline void *Allocated(ScriptHeap &heap, uint64_t size) {
  if (size > kLargest) [[unlikely]]
    heap.Fail(true, kMax);
  const uint64_t bytes = size + ScriptHeap::Overhead();
  // The same test as limit - used < bytes, and also true when used stands above the limit.
  uint64_t used;
  if (__builtin_add_overflow(heap.used, bytes, &used) || used > heap.limit) [[unlikely]]
    heap.Fail(true, size);
  ScriptHeap::Block *block;
  const bool small = heap.system && bytes <= ScriptHeap::kSpareLargest;
  if (small) [[likely]] {
    const uint64_t capacity = ScriptHeap::Capacity(bytes), c = capacity / ScriptHeap::kSpareStep;
    block = heap.spare[c];
    if (block) {
      Unpoison(block, capacity);
      heap.spare[c] = block->prev;
      --heap.spare_count[c];
    } else {
      block = static_cast<ScriptHeap::Block *>(std::malloc(capacity));
    }
  } else {
    block = static_cast<ScriptHeap::Block *>(Take(heap, bytes));
  }
  if (!block) [[unlikely]]
    heap.Fail(false, size);
  block->heap = &heap;
  block->size = size;
  heap.Link(block);
  heap.used = used;
  if (used > heap.peak) heap.peak = used;
  Count(heap.allocations);
  return std::memset(block + 1, 0, size);
}

// Takes the block out of the heap's list, leaving its own links as they were.
[[gnu::always_inline]] inline void Detach(ScriptHeap &heap, ScriptHeap::Block *block) {
  ScriptHeap::Block *prev = block->prev, *next = block->next;
  if (prev)
    prev->next = next;
  else
    heap.first = next;
  if (next) next->prev = prev;
}

// Its links are not cleared: the block is given back at once.
[[gnu::always_inline]] inline void Released(ScriptHeap &heap, ScriptHeap::Block *block) {
  Detach(heap, block);
  const uint64_t bytes = block->size + ScriptHeap::Overhead();
  heap.used = heap.used > bytes ? heap.used - bytes : 0;
  Count(heap.releases);
  Add(heap.released, bytes);
  if (!heap.system) {
    heap.release(block);
    return;
  }
  const uint64_t capacity = ScriptHeap::Capacity(bytes), c = capacity / ScriptHeap::kSpareStep;
  if (bytes <= ScriptHeap::kSpareLargest && heap.spare_count[c] < ScriptHeap::kSparePerClass) [[likely]] {
    // Kept for reuse, linked through its prev field.
    block->prev = heap.spare[c];
    heap.spare[c] = block;
    ++heap.spare_count[c];
    Poison(block, capacity);
  } else {
    std::free(block);
  }
}

}  // namespace

void *SystemAllocate(uint64_t size) {
  return std::malloc(size);
}
void *SystemReallocate(void *pointer, uint64_t size) {
  return std::realloc(pointer, size);
}
void SystemRelease(void *pointer) {
  std::free(pointer);
}

ScriptHeap::ScriptHeap(uint64_t heap_limit, const dvh_script_allocator *allocator) : limit(heap_limit) {
  const dvh_script_allocator &from = allocator ? *allocator : kSystem;
  allocate = from.allocate;
  reallocate = from.reallocate;
  release = from.release;
  system = allocate == SystemAllocate && reallocate == SystemReallocate && release == SystemRelease;
}

ScriptHeap::~ScriptHeap() {
  ReleaseAll();
}

ScriptHeap *ScriptHeap::Current() {
  return g_current;
}

void ScriptHeap::Link(Block *block) {
  block->prev = nullptr;
  block->next = first;
  if (first) first->prev = block;
  first = block;
}

void ScriptHeap::Unlink(Block *block) {
  Detach(*this, block);
  block->prev = block->next = nullptr;
}

void ScriptHeap::Fail(bool over_budget, uint64_t size) {
  Add(over_budget ? refused_budget : refused_system, 1);
  throw ScriptHeapFailure{over_budget, size};
}

void *ScriptHeap::Allocate(uint64_t size) {
  return Allocated(*this, size);
}

void *ScriptHeap::Reallocate(void *pointer, uint64_t size) {
  if (!pointer) return Allocate(size);
  if (size > kLargest) [[unlikely]]
    Fail(true, kMax);
  Block *block = HeaderOf(pointer);
  const uint64_t old = block->size;
  if (size > old && (limit < used || limit - used < size - old)) [[unlikely]]
    Fail(true, size);
  Unlink(block);
  // A small block on the system's allocator keeps its class's capacity, so that it can be spare.
  auto *moved = static_cast<Block *>(system ? std::realloc(block, Capacity(size + Overhead()))
                                            : reallocate(block, size + Overhead()));
  if (!moved) [[unlikely]] {
    Link(block);
    if (size > old) Fail(false, size);
    return pointer;
  }
  moved->size = size;
  Link(moved);
  if (size >= old) {
    Add(used, size - old);
  } else {
    used -= old - size;
    Add(released, old - size);
  }
  if (used > peak) peak = used;
  Count(reallocations);
  return moved + 1;
}

void ScriptHeap::Release(Block *block) {
  Released(*this, block);
}

void ScriptHeap::ReleaseAll() {
  while (first) Released(*this, first);
  for (uint64_t c = 0; c < kSpareClasses; ++c) {
    while (Block *block = spare[c]) {
      Unpoison(block, c * kSpareStep);
      spare[c] = block->prev;
      std::free(block);
    }
    spare_count[c] = 0;
  }
}

void ScriptHeap::Free(void *pointer) {
  if (!pointer) return;
  Block *block = HeaderOf(pointer);
  if (block->heap) [[likely]]
    Released(*block->heap, block);
  else
    std::free(block);
}

ScriptHeapScope::ScriptHeapScope(ScriptHeap *heap) : previous_(g_current) {
  g_current = heap;
}
ScriptHeapScope::~ScriptHeapScope() {
  g_current = previous_;
}

}  // namespace dvh::script

using dvh::script::ScriptHeap;

namespace {

// With no heap current (the interpreter used outside any VM of ours) blocks come from malloc with
// a header naming no heap, and refusals are nulls. Kept out of the hooks' path with a heap.
[[gnu::noinline, gnu::cold]] void *MallocWithoutHeap(SQUnsignedInteger size) {
  if (size > ~uint64_t{0} - ScriptHeap::Overhead()) return nullptr;
  auto *block = static_cast<ScriptHeap::Block *>(std::malloc(size + ScriptHeap::Overhead()));
  if (!block) return nullptr;
  block->heap = nullptr;
  block->size = size;
  return block + 1;
}

[[gnu::noinline, gnu::cold]] void *ReallocWithoutHeap(ScriptHeap::Block *block, SQUnsignedInteger size) {
  if (size > ~uint64_t{0} - ScriptHeap::Overhead()) return nullptr;
  auto *moved = static_cast<ScriptHeap::Block *>(std::realloc(block, size + ScriptHeap::Overhead()));
  if (!moved) return nullptr;
  moved->size = size;
  return moved + 1;
}

}  // namespace

// The interpreter's three memory functions.
void *sq_vm_malloc(SQUnsignedInteger size) {
  if (ScriptHeap *heap = dvh::script::g_current) [[likely]]
    return dvh::script::Allocated(*heap, size);
  return MallocWithoutHeap(size);
}

void *sq_vm_realloc(void *pointer, SQUnsignedInteger, SQUnsignedInteger size) {
  if (!pointer) return sq_vm_malloc(size);
  auto *block = static_cast<ScriptHeap::Block *>(pointer) - 1;
  if (block->heap) [[likely]]
    return block->heap->Reallocate(pointer, size);
  return ReallocWithoutHeap(block, size);
}

void sq_vm_free(void *pointer, SQUnsignedInteger) {
  ScriptHeap::Free(pointer);
}
