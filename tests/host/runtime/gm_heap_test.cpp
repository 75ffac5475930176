// Guest heap size classes, reuse, resizing, bad frees and the scratch areas.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>

#include "gm_memory.h"

namespace {

// Exercises the guest heap through its public calls: class sizes, block headers, reuse after a
// free, resizing, refused frees and the per-thread scratch areas. The fixture drops any window
// left over and opens a new one, so its tests can expect exact guest addresses, the first block
// being at 0x01000010. The class table test needs no window and runs without the fixture. Much of
// the arithmetic rests on a 16-byte header in front of the address handed out.
class GuestHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
  }
  void TearDown() override { gm_shutdown(); }
  // Reads one 32-bit word of the header that ends where the block's data begins: field 0 is at
  // block - 16, field 2, the size class, at block - 8.
  static uint32_t header(uint32_t block, int field) {
    uint32_t v;
    memcpy(&v, gm_base() + block - 16 + 4 * field, 4);
    return v;
  }
};

TEST(GuestHeapClasses, BlockSizesFollowTheTable) {
  struct row_t {
    // The byte counts include the header, so class 6 with 128 bytes holds requests up to 112.
    // Class 39 is past the end of the table and gives 0.
    uint32_t size_class, bytes;
  } rows[] = {{0, 32},   {6, 128},  {7, 160},  {8, 192},  {9, 224},    {10, 256},
              {11, 320}, {12, 384}, {14, 512}, {15, 640}, {38, 32768}, {39, 0}};
  for (const auto &r : rows) EXPECT_EQ(gm_heap_class_size(r.size_class), r.bytes) << "class " << r.size_class;
  for (uint32_t c = 1; c < GM_HEAP_CLASSES; c++)
    EXPECT_GT(gm_heap_class_size(c), gm_heap_class_size(c - 1)) << "class " << c;
}

TEST_F(GuestHeap, EveryRequestGetsTheSmallestClassThatHoldsIt) {
  // Sizes below 600 are tried one by one, later ones in steps of 37. The upper limit is 32752
  // because 32752 + 16 fills the largest class of 32768 bytes.
  for (uint32_t size = 0; size <= 32752; size += (size < 600 ? 1 : 37)) {
    uint32_t a = gm_heap_alloc(size, 0);
    ASSERT_NE(a, 0u) << "size " << size;
    uint32_t c = header(a, 2);
    ASSERT_LT(c, (uint32_t)GM_HEAP_CLASSES) << "size " << size;
    EXPECT_GE(gm_heap_class_size(c), size + 16) << "size " << size;
    // Class 0 has no smaller neighbour to compare with. For the rest, the class below must be too
    // small: 17 bytes need 33 with the header, one more than class 0 holds.
    if (c > 0) {
      EXPECT_LT(gm_heap_class_size(c - 1), size + 16) << "size " << size;
    }
    gm_heap_free(a);
  }
}

TEST_F(GuestHeap, FirstBlockAndClassBoundaries) {
  uint32_t a = gm_heap_alloc(0, 0);
  EXPECT_EQ(a, 0x01000010u);
  EXPECT_EQ(header(a, 0), 0u);
  EXPECT_EQ(header(a, 1), GM_HEAP_TAG);
  EXPECT_EQ(header(a, 2), 0u);
  uint32_t b = gm_heap_alloc(10, 0);
  EXPECT_EQ(b, a + 32) << "consecutive blocks of one class are one block size apart";
  uint32_t c38 = gm_heap_alloc(32752, 0);
  EXPECT_EQ(header(c38, 2), 38u);
  // 32753 + 16 = 32769 is one byte over the largest class, so the block gets a region of its own.
  uint32_t large = gm_heap_alloc(32753, 1);
  ASSERT_NE(large, 0u);
  EXPECT_EQ(header(large, 2), (uint32_t)GM_HEAP_LARGE);
  const char *name = nullptr;
  uint32_t start = 0;
  ASSERT_EQ(gm_region(large, &start, nullptr, &name), 1);
  EXPECT_STREQ(name, "heap-large");
  EXPECT_EQ(start + 16, large);
  // With the header this comes to 0xFFFF0000, which does not wrap in 32 bits but is far larger
  // than the space below the thunk range.
  EXPECT_EQ(gm_heap_alloc(0xFFFEFFF0u, 0), 0u);
}

TEST_F(GuestHeap, FreeRecyclesAndRefusesBadFrees) {
  uint32_t a = gm_heap_alloc(40, 1);
  ASSERT_TRUE(gm_heap_ok(a));
  EXPECT_EQ(gm_heap_size(a), 40u);
  gm_heap_free(a);
  EXPECT_FALSE(gm_heap_ok(a));
  EXPECT_EQ(gm_heap_size(a), 0u);
  uint32_t before = gm_heap_refused_frees();
  gm_heap_free(a);  // a second free must not put the block on the list again
  EXPECT_EQ(gm_heap_refused_frees(), before + 1);
  uint32_t other = gm_heap_alloc(40, 0);
  EXPECT_EQ(other, a) << "the next block of the class is the freed one";
  // Had the second free linked the block again, this allocation would return the same address as
  // the one before it.
  EXPECT_NE(gm_heap_alloc(40, 0), a) << "a double free handed the block out twice";
  // Foreign pointers: inside a block, unmapped, below 64 KiB; null is no error.
  uint32_t refused = gm_heap_refused_frees();
  gm_heap_free(other + 4);
  gm_heap_free(0x00900000);
  gm_heap_free(0x1000);
  gm_heap_free(0);
  EXPECT_TRUE(gm_heap_ok(other));
  EXPECT_EQ(gm_heap_refused_frees(), refused + 3);
  uint32_t large = gm_heap_alloc(100000, 0);
  uint32_t regions = gm_region_count();
  gm_heap_free(large);
  EXPECT_EQ(gm_region_count(), regions - 1) << "a large block's region goes away";
}

TEST_F(GuestHeap, ReallocInPlaceOrByMove) {
  uint32_t a = gm_heap_alloc(10, 0);
  memcpy(gm_base() + a, "abcdefghij", 10);
  // 16 + 16 still fits the 32-byte class, so the block stays. At 17 bytes it needs 33 and has to
  // move, which frees the old block.
  EXPECT_EQ(gm_heap_realloc(a, 16, 1), a);
  EXPECT_EQ(gm_heap_size(a), 16u);
  EXPECT_EQ(memcmp(gm_base() + a + 10, "\0\0\0\0\0\0", 6), 0) << "grown tail zeroed";
  uint32_t b = gm_heap_realloc(a, 17, 0);
  ASSERT_NE(b, a);
  EXPECT_EQ(memcmp(gm_base() + b, "abcdefghij", 10), 0);
  EXPECT_FALSE(gm_heap_ok(a));
  EXPECT_EQ(gm_heap_realloc(a, 8, 0), 0u) << "a freed block cannot be resized";

  uint32_t large = gm_heap_alloc(40000, 0);
  // A large block grows in place up to its last whole page: 40000 + 16 rounds up to 40960, and
  // 40960 - 16 = 40944. One byte more forces a move.
  EXPECT_EQ(gm_heap_realloc(large, 40944, 0), large);
  uint32_t moved = gm_heap_realloc(large, 40945, 0);
  EXPECT_NE(moved, large);
  EXPECT_EQ(gm_heap_size(moved), 40945u);
  EXPECT_NE(gm_heap_realloc(0, 8, 0), 0u) << "address 0 allocates";
}

TEST_F(GuestHeap, FullChunkOpensANewOne) {
  // 1 MiB / 32 KiB = 32 blocks of class 38; the 33rd needs a new chunk.
  for (int i = 0; i < 32; i++) ASSERT_NE(gm_heap_alloc(32752, 0), 0u);
  uint32_t small_regions = gm_region_count();
  uint32_t next = gm_heap_alloc(32752, 0);
  EXPECT_EQ(gm_region_count(), small_regions + 1);
  EXPECT_EQ(next, 0x01100010u);
}

TEST_F(GuestHeap, ScratchIsABumpAllocatorPerThread) {
  uint32_t a = gm_scratch(5);
  uint32_t b = gm_scratch(1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(b, a + 16);
  // Releasing to 0 empties the area and returns its start, so the full-size request below fits
  // again.
  EXPECT_EQ(gm_scratch_release(0), a);
  uint32_t whole = gm_scratch(GM_SCRATCH_SIZE);
  EXPECT_EQ(whole, a);
  EXPECT_EQ(gm_scratch(1), 0u);
  uint32_t mark = gm_scratch_mark();
  EXPECT_EQ(mark, a + GM_SCRATCH_SIZE);
  gm_scratch_release(0);
  uint32_t copied = gm_scratch_copy("hello", 6);
  EXPECT_STREQ((const char *)gm_base() + copied, "hello");
  uint32_t other = 0;
  // The join comes before the checks because the thread writes its result into a local of this
  // test.
  std::thread([&] { other = gm_scratch(16); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, copied) << "each host thread has its own area";
}

TEST_F(GuestHeap, ScratchAreaOfAnEarlierWindowIsForgotten) {
  ASSERT_NE(gm_scratch(64), 0u);
  // The thread's scratch area lies in the window closed here; an address kept across the restart
  // would point at memory the new window has not committed.
  gm_shutdown();
  ASSERT_EQ(gm_init(nullptr, 0), 1);
  EXPECT_EQ(gm_scratch_mark(), 0u) << "no area in the new window yet";
  uint32_t fresh = gm_scratch(64);
  ASSERT_NE(fresh, 0u);
  EXPECT_NE(gm_ptr_checked(fresh, 64, 1), nullptr);
}

}  // namespace
