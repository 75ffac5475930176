#include "dvh_script_heap.h"

#include <squirrel.h>

#include <cstdlib>
#include <cstring>

namespace dvh::script {

namespace {

thread_local ScriptHeap *g_current = nullptr;

constexpr uint64_t kMax = ~uint64_t{0};
constexpr uint64_t kLargest = kMax - sizeof(ScriptHeap::Block);  // the header still fits

void Add(uint64_t &counter, uint64_t amount) {
  counter = counter > kMax - amount ? kMax : counter + amount;
}

ScriptHeap::Block *HeaderOf(void *pointer) {
  return static_cast<ScriptHeap::Block *>(pointer) - 1;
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
  if (block->prev)
    block->prev->next = block->next;
  else
    first = block->next;
  if (block->next) block->next->prev = block->prev;
  block->prev = block->next = nullptr;
}

void ScriptHeap::Fail(bool over_budget, uint64_t size) {
  Add(over_budget ? refused_budget : refused_system, 1);
  throw ScriptHeapFailure{over_budget, size};
}

void *ScriptHeap::Allocate(uint64_t size) {
  if (size > kLargest) Fail(true, kMax);
  if (limit < used || limit - used < size + Overhead()) Fail(true, size);
  auto *block = static_cast<Block *>(allocate(size + Overhead()));
  if (!block) Fail(false, size);
  block->heap = this;
  block->size = size;
  Link(block);
  Add(used, size + Overhead());
  if (used > peak) peak = used;
  Add(allocations, 1);
  std::memset(block + 1, 0, size);
  return block + 1;
}

void *ScriptHeap::Reallocate(void *pointer, uint64_t size) {
  if (!pointer) return Allocate(size);
  if (size > kLargest) Fail(true, kMax);
  Block *block = HeaderOf(pointer);
  const uint64_t old = block->size;
  if (size > old && (limit < used || limit - used < size - old)) Fail(true, size);
  Unlink(block);
  auto *moved = static_cast<Block *>(reallocate(block, size + Overhead()));
  if (!moved) {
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
  Add(reallocations, 1);
  return moved + 1;
}

void ScriptHeap::Release(Block *block) {
  Unlink(block);
  const uint64_t bytes = block->size + Overhead();
  used = used > bytes ? used - bytes : 0;
  Add(releases, 1);
  Add(released, bytes);
  release(block);
}

void ScriptHeap::ReleaseAll() {
  while (first) Release(first);
}

void ScriptHeap::Free(void *pointer) {
  if (!pointer) return;
  Block *block = HeaderOf(pointer);
  if (block->heap)
    block->heap->Release(block);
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

// The interpreter's three memory functions. With no heap current (the interpreter used outside
// any VM of ours) blocks come from malloc with a header naming no heap, and refusals are nulls.
void *sq_vm_malloc(SQUnsignedInteger size) {
  if (ScriptHeap *heap = ScriptHeap::Current()) return heap->Allocate(size);
  if (size > ~uint64_t{0} - ScriptHeap::Overhead()) return nullptr;
  auto *block = static_cast<ScriptHeap::Block *>(std::malloc(size + ScriptHeap::Overhead()));
  if (!block) return nullptr;
  block->heap = nullptr;
  block->size = size;
  return block + 1;
}

void *sq_vm_realloc(void *pointer, SQUnsignedInteger, SQUnsignedInteger size) {
  if (!pointer) return sq_vm_malloc(size);
  auto *block = static_cast<ScriptHeap::Block *>(pointer) - 1;
  if (block->heap) return block->heap->Reallocate(pointer, size);
  if (size > ~uint64_t{0} - ScriptHeap::Overhead()) return nullptr;
  auto *moved = static_cast<ScriptHeap::Block *>(std::realloc(block, size + ScriptHeap::Overhead()));
  if (!moved) return nullptr;
  moved->size = size;
  return moved + 1;
}

void sq_vm_free(void *pointer, SQUnsignedInteger) {
  ScriptHeap::Free(pointer);
}
