/*
 * Checks the byte and call accounting of ScriptHeap against a hard limit, together with its lists
 * of spare blocks and the interpreter's sq_vm_* functions that draw on it. Each test builds its
 * own heap and compares the public counters after every step. A block costs its requested size
 * plus a 32 byte header, so expected values of `used` include that header. Passing nullptr selects
 * the default allocator, with which freed blocks may be kept as spares; the Refusing and Counting
 * tables put test functions in its place. Those two keep their state in statics, so a test that
 * uses them has to set or restore it itself.
 */
#include <gtest/gtest.h>
#include <squirrel.h>

#include <cstring>
#include <vector>

#include "dvh_script_heap.h"

// The interpreter's memory functions, declared by it only in a private header.
void *sq_vm_malloc(SQUnsignedInteger size);
void *sq_vm_realloc(void *pointer, SQUnsignedInteger old_size, SQUnsignedInteger size);
void sq_vm_free(void *pointer, SQUnsignedInteger size);

using dvh::script::ScriptHeap;
using dvh::script::ScriptHeapFailure;
using dvh::script::ScriptHeapScope;

namespace {

// An allocator that can be told to refuse, to see the heap's answer to a refusal by the system.
struct Refusing {
  static inline bool refuse = false;
  static void *Allocate(uint64_t size) { return refuse ? nullptr : std::malloc(size); }
  static void *Reallocate(void *p, uint64_t size) { return refuse ? nullptr : std::realloc(p, size); }
  static void Release(void *p) { std::free(p); }
};
constexpr dvh_script_allocator kRefusing = {Refusing::Allocate, Refusing::Reallocate, Refusing::Release};

// Returns a copy of the failure, so its fields can be checked after the handler has ended. Work
// that throws nothing fails the test and yields a default failure; an exception of another type
// passes through to the test runner.
ScriptHeapFailure Failure(auto &&work) {
  try {
    work();
  } catch (const ScriptHeapFailure &failure) {
    return failure;
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

TEST(ScriptHeap, LimitIsReachedExactlyAndNotPassed) {
  constexpr uint64_t kLimit = 16777216;
  ScriptHeap heap(kLimit, nullptr);
  // Fill to limit - 132 with one block of known size.
  void *filler = heap.Allocate(kLimit - 132 - ScriptHeap::Overhead());
  EXPECT_EQ(heap.used, kLimit - 132);
  // 101 + 32 = 133 bytes are one more than the 132 left; the 100 bytes requested below need
  // exactly 132 and fit. The failure reports the size asked for, without the header.
  const ScriptHeapFailure refused = Failure([&] { heap.Allocate(101); });
  EXPECT_TRUE(refused.over_budget);
  EXPECT_EQ(refused.size, 101u);
  EXPECT_EQ(heap.refused_budget, 1u);
  EXPECT_EQ(heap.used, kLimit - 132) << "a refusal changes nothing but its counter";
  void *last = heap.Allocate(100);
  EXPECT_EQ(heap.used, kLimit);
  EXPECT_EQ(heap.peak, kLimit);
  ScriptHeap::Free(last);
  ScriptHeap::Free(filler);
  EXPECT_EQ(heap.used, 0u);
  EXPECT_EQ(heap.releases, 2u);
  EXPECT_EQ(heap.released, kLimit);
}

TEST(ScriptHeap, SizesAndZeroFill) {
  ScriptHeap heap(1 << 20, nullptr);
  void *empty = heap.Allocate(0);
  EXPECT_EQ(heap.used, 32u);
  EXPECT_EQ(heap.allocations, 1u);
  auto *bytes = static_cast<unsigned char *>(heap.Allocate(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Adding the 32 byte header to this size wraps to 0, which would slip under a limit. The request
  // must be refused as over budget, and the failure then carries the highest value instead of the
  // size asked for.
  const ScriptHeapFailure huge = Failure([&] { heap.Allocate(~uint64_t{0} - 31); });
  EXPECT_TRUE(huge.over_budget);
  EXPECT_EQ(huge.size, ~uint64_t{0});
  ScriptHeap::Free(bytes);
  ScriptHeap::Free(empty);
  EXPECT_EQ(sq_vm_malloc(~0ull - 31), nullptr) << "without a heap a size that cannot be held is a null";
}

TEST(ScriptHeap, CountersSaturate) {
  constexpr uint64_t kMax = ~uint64_t{0};
  ScriptHeap heap(1 << 20, nullptr);
  heap.allocations = kMax - 1;
  heap.releases = kMax - 1;
  heap.released = kMax - 40;
  // 8 + 32 = 40 bytes, the distance left in `released` above. The second block would carry all
  // three counters past the top, where a plain addition would wrap to a small number.
  void *first = heap.Allocate(8);
  EXPECT_EQ(heap.allocations, kMax) << "one below the top reaches it";
  void *second = heap.Allocate(8);
  EXPECT_EQ(heap.allocations, kMax) << "the top is kept";
  ScriptHeap::Free(first);
  EXPECT_EQ(heap.releases, kMax);
  EXPECT_EQ(heap.released, kMax) << "40 bytes released onto 40 below the top reach it";
  ScriptHeap::Free(second);
  EXPECT_EQ(heap.releases, kMax);
  EXPECT_EQ(heap.released, kMax);
  EXPECT_EQ(heap.used, 0u);
  heap.reallocations = kMax;
  // The block is not freed here; it stays linked and goes back when the heap ends.
  heap.Reallocate(heap.Allocate(8), 16);
  EXPECT_EQ(heap.reallocations, kMax);
}

TEST(ScriptHeap, ReallocationRefusals) {
  ScriptHeap heap(1 << 20, &kRefusing);
  void *block = heap.Allocate(100);
  const uint64_t used = heap.used;
  Refusing::refuse = true;
  // The caller may go on using the old block, as it is larger than needed. The accounting stays at
  // 132 bytes, since nothing was resized, and the call is not counted as a reallocation.
  EXPECT_EQ(heap.Reallocate(block, 50), block) << "a refused shrink keeps the block";
  EXPECT_EQ(heap.used, used);
  EXPECT_EQ(heap.reallocations, 0u);
  const ScriptHeapFailure grow = Failure([&] { heap.Reallocate(block, 200); });
  // The flag is static and outlives the test, and the resize to 40 bytes below needs it cleared.
  Refusing::refuse = false;
  EXPECT_FALSE(grow.over_budget);
  EXPECT_EQ(grow.size, 200u);
  EXPECT_EQ(heap.refused_system, 1u);
  EXPECT_EQ(heap.used, used);
  // The header lies directly before the pointer handed out, so one Block back from it is the
  // list's entry.
  EXPECT_EQ(heap.first, static_cast<ScriptHeap::Block *>(block) - 1) << "the old block is still linked";
  block = heap.Reallocate(block, 40);
  EXPECT_EQ(heap.used, 40u + 32u);
  // Shrinking from 100 to 40 adds the difference to `released`; the header stays with the block
  // and is not counted.
  EXPECT_EQ(heap.released, 60u);
  const ScriptHeapFailure over = Failure([&] { heap.Reallocate(block, 2 << 20); });
  EXPECT_TRUE(over.over_budget);
  ScriptHeap::Free(block);
}

TEST(ScriptHeap, BlocksGoBackWhereTheyCameFrom) {
  ScriptHeap a(1 << 20, nullptr), b(1 << 20, nullptr);
  void *from_a;
  {
    ScriptHeapScope scope(&a);
    from_a = sq_vm_malloc(10);
    EXPECT_EQ(ScriptHeap::Current(), &a);
    {
      ScriptHeapScope inner(&b);
      EXPECT_EQ(ScriptHeap::Current(), &b);
    }
    EXPECT_EQ(ScriptHeap::Current(), &a) << "scopes restore the heap they found";
  }
  EXPECT_EQ(ScriptHeap::Current(), nullptr);
  // With no current heap the block comes from malloc, yet it must still be recognised later, when
  // it is freed while b is current.
  void *outside = sq_vm_malloc(10);
  std::memset(outside, 1, 10);
  outside = sq_vm_realloc(outside, 10, 20);
  {
    ScriptHeapScope scope(&b);
    from_a = sq_vm_realloc(from_a, 10, 30);  // grows in its own heap, not the current one
    EXPECT_EQ(a.used, 30u + 32u);
    // The size given is 0, so the accounting has to rest on what the block itself records:
    // `a.used` must still fall by 62.
    sq_vm_free(from_a, 0);
    sq_vm_free(outside, 0);  // taken from malloc: back to free, not to b
  }
  EXPECT_EQ(a.used, 0u);
  // Growing the block did not count as a release; only the free did.
  EXPECT_EQ(a.releases, 1u);
  EXPECT_EQ(b.used, 0u);
  EXPECT_EQ(b.releases, 0u);
}

TEST(ScriptHeap, ReleaseAllEmptiesTheList) {
  ScriptHeap heap(1 << 20, nullptr);
  for (int i = 0; i < 5; ++i) heap.Allocate(static_cast<uint64_t>(i) * 7);
  heap.ReleaseAll();
  EXPECT_EQ(heap.used, 0u);
  EXPECT_EQ(heap.first, nullptr);
  EXPECT_EQ(heap.releases, 5u);
}

// An allocator that counts its calls, to see that a heap on it keeps no spare blocks.
struct Counting {
  static inline uint64_t taken = 0, given = 0;
  static void *Allocate(uint64_t size) { return ++taken, std::malloc(size); }
  static void *Reallocate(void *p, uint64_t size) { return std::realloc(p, size); }
  static void Release(void *p) { ++given, std::free(p); }
};
constexpr dvh_script_allocator kCounting = {Counting::Allocate, Counting::Reallocate, Counting::Release};

// Walks the lists themselves, which makes it an independent check on `spare_count` and SpareBytes.
// Spare blocks are chained through `prev`.
uint64_t SpareCount(const ScriptHeap &heap) {
  uint64_t n = 0;
  for (const ScriptHeap::Block *list : heap.spare)
    for (const ScriptHeap::Block *b = list; b; b = b->prev) ++n;
  return n;
}

TEST(ScriptHeap, SpareBlocksComeBackZeroFilled) {
  // Sizes at both ends of the spare classes and one past the largest.
  struct Case {
    uint64_t size;
    bool spare;
  };
  // The classes are measured with the header included, so the largest payload that can become
  // spare is the header's size below kSpareLargest.
  constexpr uint64_t kSmallest = 0, kLargest = ScriptHeap::kSpareLargest - ScriptHeap::Overhead();
  const Case cases[] = {{kSmallest, true}, {1, true}, {15, true}, {16, true}, {100, true},
                        {kLargest, true},  {kLargest + 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    ScriptHeap heap(1 << 20, nullptr);
    auto *bytes = static_cast<unsigned char *>(heap.Allocate(c.size));
    // Dirties the whole payload, so that a reused block handed out without clearing shows up in
    // the loop below.
    std::memset(bytes, 0xa5, c.size);
    ScriptHeap::Free(bytes);
    EXPECT_EQ(heap.used, 0u);
    EXPECT_EQ(heap.releases, 1u);
    EXPECT_EQ(heap.released, c.size + ScriptHeap::Overhead());
    EXPECT_EQ(SpareCount(heap), c.spare ? 1u : 0u);
    EXPECT_EQ(heap.SpareBytes(), c.spare ? ScriptHeap::Capacity(c.size + ScriptHeap::Overhead()) : 0u);
    auto *again = static_cast<unsigned char *>(heap.Allocate(c.size));
    // Past the largest class the address is left unchecked, because the system allocator may or
    // may not return the same one.
    if (c.spare) {
      EXPECT_EQ(again, bytes) << "the spare block of its class is taken first";
    }
    EXPECT_EQ(heap.SpareBytes(), 0u);
    EXPECT_EQ(heap.used, c.size + ScriptHeap::Overhead()) << "a spare block is counted as any other";
    for (uint64_t i = 0; i < c.size; ++i) ASSERT_EQ(again[i], 0) << i;
    ScriptHeap::Free(again);
  }
}

TEST(ScriptHeap, SpareBlocksStayWithinTheirCount) {
  ScriptHeap heap(1 << 22, nullptr);
  constexpr uint64_t kSize = 100, kCapacity = ScriptHeap::Capacity(kSize + ScriptHeap::Overhead());
  constexpr uint64_t kKept = ScriptHeap::kSparePerClass;
  std::vector<void *> blocks;
  // All of them are held at once: freeing each before the next allocation would reuse a single
  // spare and never fill the class.
  for (uint64_t i = 0; i < kKept + 1; ++i) blocks.push_back(heap.Allocate(kSize));
  void *other = heap.Allocate(8);  // another class: its list has room of its own
  for (void *b : blocks) ScriptHeap::Free(b);
  ScriptHeap::Free(other);
  EXPECT_EQ(heap.spare_count[kCapacity / ScriptHeap::kSpareStep], kKept)
      << "the blocks that fit are kept, the one past them goes back";
  EXPECT_EQ(SpareCount(heap), kKept + 1);
  EXPECT_EQ(heap.SpareBytes(), kKept * kCapacity + ScriptHeap::Capacity(8 + ScriptHeap::Overhead()));
  EXPECT_EQ(heap.used, 0u);
  EXPECT_EQ(heap.releases, kKept + 2);
  heap.Allocate(kSize);
  EXPECT_EQ(heap.spare_count[kCapacity / ScriptHeap::kSpareStep], kKept - 1);
  heap.ReleaseAll();
  EXPECT_EQ(SpareCount(heap), 0u) << "ReleaseAll gives the spare blocks back as well";
  for (uint32_t count : heap.spare_count) EXPECT_EQ(count, 0u);
  EXPECT_EQ(heap.SpareBytes(), 0u);
  EXPECT_EQ(heap.first, nullptr);
}

TEST(ScriptHeap, LimitHoldsWithSpareBlocks) {
  constexpr uint64_t kLimit = 4096;
  ScriptHeap heap(kLimit, nullptr);
  ScriptHeap::Free(heap.Allocate(64));  // a spare of 96 bytes
  void *filler = heap.Allocate(kLimit - 96 - ScriptHeap::Overhead());
  // The filler brings `used` to 4000, leaving 96 bytes. 65 + 32 = 97 is one too many, while 64 +
  // 32 = 96 lands exactly on the limit and takes the spare.
  const ScriptHeapFailure refused = Failure([&] { heap.Allocate(65); });
  EXPECT_TRUE(refused.over_budget) << "a spare block does not lift the limit";
  EXPECT_EQ(SpareCount(heap), 1u) << "a refusal takes no spare block";
  void *last = heap.Allocate(64);
  EXPECT_EQ(heap.used, kLimit);
  EXPECT_EQ(SpareCount(heap), 0u);
  ScriptHeap::Free(last);
  ScriptHeap::Free(filler);
}

TEST(ScriptHeap, ResizedBlocksKeepTheirClassCapacity) {
  ScriptHeap heap(1 << 20, nullptr);
  // Grown and shrunk within the classes, out of them and back: every block can be spare after.
  const uint64_t sizes[] = {8, 100, 200, 1000, 150, 3};
  void *block = heap.Allocate(1);
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    block = heap.Reallocate(block, size);
    std::memset(block, 0x5a, size);  // the address sanitizer checks that the capacity is there
    // `used` follows the size asked for, not the rounded capacity of the class.
    EXPECT_EQ(heap.used, size + ScriptHeap::Overhead());
  }
  ScriptHeap::Free(block);
  EXPECT_EQ(SpareCount(heap), 1u);
  // Asks for the full payload of the class that 3 + 32 bytes fall in. Had the last resize cut the
  // block to its exact size, reusing it here would run past its end. Bytes beyond the third may
  // still hold 0x5a from earlier steps, so clearing has to cover the whole capacity.
  auto *again = static_cast<unsigned char *>(heap.Allocate(ScriptHeap::Capacity(3 + 32) - 32));
  EXPECT_EQ(again, block) << "the shrunk block serves the whole of its class";
  for (uint64_t i = 0; i < ScriptHeap::Capacity(3 + 32) - 32; ++i) ASSERT_EQ(again[i], 0) << i;
  ScriptHeap::Free(again);
}

TEST(ScriptHeap, AnotherAllocatorSeesEveryCall) {
  Counting::taken = Counting::given = 0;
  {
    ScriptHeap heap(1 << 20, &kCounting);
    // With spare lists the second and third rounds would reuse the first block and the allocator
    // would see one call; three of each show that every request is passed on.
    for (int i = 0; i < 3; ++i) ScriptHeap::Free(heap.Allocate(16));
    EXPECT_EQ(SpareCount(heap), 0u);
    EXPECT_EQ(Counting::taken, 3u);
    EXPECT_EQ(Counting::given, 3u);
    // Left allocated on purpose, so that only the heap's destructor can bring the count to 4.
    heap.Allocate(16);
  }
  EXPECT_EQ(Counting::given, 4u) << "the heap's end gives back its last block";
}

}  // namespace
