// The byte-budgeted heap of one script VM. Every block the interpreter asks for goes through
// three hooks into the heap current on the calling thread; each block carries a 32-byte header
// and is linked into its heap's list, so an abandoned VM gives all its memory back at once.
#pragma once

#include <cstdint>

// How a heap takes memory from the system. Null results are refusals.
struct dvh_script_allocator {
  void *(*allocate)(uint64_t size);
  void *(*reallocate)(void *pointer, uint64_t size);  // on null the old block stays valid
  void (*release)(void *pointer);
};

namespace dvh::script {

void *SystemAllocate(uint64_t size);
void *SystemReallocate(void *pointer, uint64_t size);
void SystemRelease(void *pointer);
inline constexpr dvh_script_allocator kSystem = {SystemAllocate, SystemReallocate, SystemRelease};

// Thrown instead of returning null: the limit refused the request (over_budget), or the
// allocator did. size is the size asked for, or 2^64 - 1 when the header would not fit.
struct ScriptHeapFailure {
  bool over_budget;
  uint64_t size;
};

class ScriptHeap {
 public:
  struct Block {
    Block *prev;  // nearer the head; null at the head
    Block *next;
    ScriptHeap *heap;  // null for a block taken from malloc with no heap current
    uint64_t size;     // the size the caller asked for
  };
  static_assert(sizeof(Block) == 32);

  ScriptHeap(uint64_t limit, const dvh_script_allocator *allocator);
  ~ScriptHeap();
  ScriptHeap(const ScriptHeap &) = delete;
  ScriptHeap &operator=(const ScriptHeap &) = delete;

  static constexpr uint64_t Overhead() { return sizeof(Block); }
  static ScriptHeap *Current();

  void Link(Block *block);
  void Unlink(Block *block);
  // A zero-filled area; throws ScriptHeapFailure.
  void *Allocate(uint64_t size);
  // Resizes an area of this heap; grown bytes are not zeroed; throws on a refused growth.
  void *Reallocate(void *pointer, uint64_t size);
  void Release(Block *block);
  // Gives back every block of the list, and the spare blocks to the system.
  void ReleaseAll();
  // Gives back any area the hooks handed out: to the heap in its header, or to free().
  static void Free(void *pointer);
  [[noreturn, gnu::cold]] void Fail(bool over_budget, uint64_t size);

  void *(*allocate)(uint64_t);
  void *(*reallocate)(void *, uint64_t);
  void (*release)(void *);
  uint64_t used = 0;  // headers included
  uint64_t peak = 0;
  uint64_t limit;
  uint64_t allocations = 0;
  uint64_t reallocations = 0;
  uint64_t releases = 0;
  uint64_t released = 0;
  uint64_t refused_budget = 0;
  uint64_t refused_system = 0;
  Block *first = nullptr;

  // Blocks on the system's allocator given back with at most kSpareLargest bytes (header
  // included) are kept for reuse in lists by size class, steps of kSpareStep bytes, up to
  // kSparePerClass blocks a class: the interpreter makes and drops small blocks all the time (a
  // string a coroutine switch), and a pop from a list costs less than malloc and free. Few a
  // class, so that a burst (a compile) goes back to the system and the blocks in use stay close
  // together. They are not in `used` and go back to the system in ReleaseAll.
  // A heap on another allocator keeps none: it sees every call.
  static constexpr uint64_t kSpareStep = 16;
  static constexpr uint64_t kSpareLargest = 256;
  static constexpr uint32_t kSparePerClass = 8;
  static constexpr uint64_t kSpareClasses = kSpareLargest / kSpareStep + 1;
  // The bytes a block of that many bytes (header included) takes from the system: rounded up to
  // its class when it is small enough for the lists.
  static constexpr uint64_t Capacity(uint64_t bytes) {
    return bytes <= kSpareLargest ? (bytes + kSpareStep - 1) & ~(kSpareStep - 1) : bytes;
  }
  Block *spare[kSpareClasses] = {};  // by Capacity / kSpareStep, linked by prev
  uint32_t spare_count[kSpareClasses] = {};
  // The bytes the spare blocks hold, from their counts.
  uint64_t SpareBytes() const {
    uint64_t bytes = 0;
    for (uint64_t c = 0; c < kSpareClasses; ++c) bytes += spare_count[c] * c * kSpareStep;
    return bytes;
  }
  bool system;  // all three functions are kSystem's
};

// Makes a heap current on this thread for its lifetime; scopes nest strictly.
class ScriptHeapScope {
 public:
  explicit ScriptHeapScope(ScriptHeap *heap);
  ~ScriptHeapScope();
  ScriptHeapScope(const ScriptHeapScope &) = delete;
  ScriptHeapScope &operator=(const ScriptHeapScope &) = delete;

 private:
  ScriptHeap *previous_;
};

}  // namespace dvh::script
