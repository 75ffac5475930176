// The device-memory allocator over the test's own memory calls and on lavapipe.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dvh_vk_alloc.h"
#include "vk_fake_driver.h"
#include "vk_test_context.h"

namespace {
// 64 bits wide, so that sizes built from it are computed and compared in the width Vulkan uses for
// memory sizes.
constexpr uint64_t MiB = 1 << 20;
constexpr uint32_t kDeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr uint32_t kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Type 0 is device-local, type 1 host-visible and type 2 host-visible and cached. In a
// requirement's type mask bit n allows type n, so 0x7 allows all three and 0x6 leaves out the
// device-local one.
VkPhysicalDeviceMemoryProperties three_types() {
  VkPhysicalDeviceMemoryProperties p{};
  p.memoryTypeCount = 3;
  p.memoryTypes[0] = {kDeviceLocal, 0};
  p.memoryTypes[1] = {kHost, 0};
  p.memoryTypes[2] = {kHost | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 0};
  p.memoryHeapCount = 1;
  p.memoryHeaps[0] = {uint64_t{4} << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  return p;
}

// Lists the free ranges of a block as offset and size in the order of the list. Comparing the
// whole list checks sorting and merging at once: two neighbours left unmerged would show as an
// extra pair.
std::vector<std::pair<uint64_t, uint64_t>> ranges(const dvh_vk_mem_block_t &b) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const dvh_vk_free_range_t *r = b.free_list; r; r = r->next) out.emplace_back(r->offset, r->size);
  return out;
}

// Runs the allocator against fake_vk, whose g_driver keeps the live memory objects and the number
// of mappings. A test may end with allocations still held: TearDown shuts the allocator down and
// then checks that nothing is left in the driver.
class VkFakeAllocator : public ::testing::Test {
 protected:
  void SetUp() override { reset(1); }
  void TearDown() override {
    dvh_vk_allocator_shutdown(&allocator);
    EXPECT_TRUE(fake_vk::g_driver.live_memory.empty()) << "shutdown frees every block";
    EXPECT_EQ(fake_vk::g_driver.maps, 0) << "shutdown unmaps every block";
  }
  // The driver is global, so it is replaced here to drop what an earlier test left in it. Call
  // this before the first allocation of a test: blocks already held would vanish from the driver's
  // books while allocations still name them.
  void reset(uint64_t granularity) {
    fake_vk::g_driver = fake_vk::Driver();
    const VkPhysicalDeviceMemoryProperties p = three_types();
    dvh_vk_allocator_init(&allocator, reinterpret_cast<VkDevice>(uintptr_t{0xD0}), &loader, &p, granularity,
                          &life);
  }
  // Allows all three memory types and states no preference, so required alone decides. The check
  // is an EXPECT because gtest's ASSERT macros work only in functions returning void; after a
  // failure the test goes on with whatever the call left in the result.
  dvh_vk_allocation_t alloc(uint64_t size, uint64_t alignment = 1, uint32_t required = kDeviceLocal,
                            int mapped = 0) {
    VkMemoryRequirements req{size, alignment, 0x7};
    dvh_vk_allocation_t a;
    EXPECT_EQ(dvh_vk_alloc_mem(&allocator, &req, required, 0, mapped, &a), VK_SUCCESS) << size;
    return a;
  }

  dvh_vk_loader_t loader = fake_vk::memory_loader();
  // Passed to the allocator by address, and the counts the tests read. As members of the fixture,
  // loader and counts are still there when TearDown shuts the allocator down.
  dvh_vk_lifetime_t life{};
  dvh_vk_allocator_t allocator{};
};
}  // namespace

// A type must be allowed by the mask and have all required flags; the preferred flags only decide
// among those. With mask 0x7 the cached type 2 wins, with 0x3 it is not allowed and type 1 is
// taken. UINT32_MAX means that no type fits.
TEST(VkAllocator, MemoryTypeChoice) {
  const VkPhysicalDeviceMemoryProperties p = three_types();
  const struct {
    uint32_t bits, required, preferred, expected;
  } rows[] = {
      {0x7, kDeviceLocal, 0, 0},
      {0x7, kHost, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 2},
      {0x3, kHost, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1},  // the preference is dropped, not the need
      {0x6, kDeviceLocal, 0, UINT32_MAX},
      {0x0, 0, 0, UINT32_MAX},
  };
  for (const auto &r : rows)
    EXPECT_EQ(dvh_vk_find_memory_type(&p, r.bits, r.required, r.preferred), r.expected)
        << r.bits << " " << r.required;
  // No types are listed, so the set bits of the mask lead nowhere: the count bounds the search.
  VkPhysicalDeviceMemoryProperties none{};
  EXPECT_EQ(dvh_vk_find_memory_type(&none, 0xFF, 0, 0), UINT32_MAX);
}

// Requests up to 8 MiB are placed in shared blocks of 16 MiB, so a and b fill one exactly. One
// byte more gets a block of just its own size.
TEST_F(VkFakeAllocator, EightMiBSharesABlockAndOneByteMoreGetsItsOwn) {
  dvh_vk_allocation_t a = alloc(8 * MiB), b = alloc(8 * MiB), c = alloc(8 * MiB + 1);
  EXPECT_EQ(a.memory, b.memory);
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(b.offset, 8 * MiB);
  EXPECT_NE(c.memory, a.memory);
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(fake_vk::g_driver.live_memory.at(reinterpret_cast<uint64_t>(a.memory)), 16 * MiB);
  EXPECT_EQ(fake_vk::g_driver.live_memory.at(reinterpret_cast<uint64_t>(c.memory)), 8 * MiB + 1);
  EXPECT_TRUE(allocator.blocks[c.block].dedicated);
  // Allocations are counted, not blocks: three here, although the driver holds two memory objects.
  EXPECT_EQ(life.allocations, 3u);
  EXPECT_EQ(life.bytes, 24 * MiB + 1);
  dvh_vk_free_mem(&allocator, &c);
  EXPECT_EQ(fake_vk::g_driver.live_memory.size(), 1u) << "a dedicated block goes at once";
  // Freeing clears the record as well, so that it no longer names memory which is gone.
  EXPECT_EQ(c.block, -1);
  EXPECT_EQ(c.memory, VK_NULL_HANDLE);
  dvh_vk_free_mem(&allocator, &a);
  dvh_vk_free_mem(&allocator, &b);
  EXPECT_TRUE(fake_vk::g_driver.live_memory.empty()) << "the shared block goes with its last allocation";
  EXPECT_TRUE(dvh_vk_lifetime_is_clean(&life));
}

TEST_F(VkFakeAllocator, AlignmentGapStaysFreeAndMergesOnReturn) {
  dvh_vk_allocation_t a = alloc(100), b = alloc(100, 256);
  EXPECT_EQ(b.offset, 256u);
  // A reference into the allocator's own table, so it shows each later change. It describes this
  // block only while something is allocated in it: a holds it at first, y at the end.
  const dvh_vk_mem_block_t &block = allocator.blocks[a.block];
  using R = std::vector<std::pair<uint64_t, uint64_t>>;
  // a takes 0..100 and b starts at 256, the next multiple of its alignment. The 156 bytes between
  // them stay in the list, and the rest of the block follows from 356.
  EXPECT_EQ(ranges(block), (R{{100, 156}, {356, 16 * MiB - 356}}));
  dvh_vk_free_mem(&allocator, &b);
  // The returned range has a free neighbour on both sides, so gap, range and tail become one.
  EXPECT_EQ(ranges(block), (R{{100, 16 * MiB - 100}}));

  // Freeing the middle of three neighbours, then the first, leaves one range before the third.
  dvh_vk_allocation_t x = alloc(1000), y = alloc(1000);
  EXPECT_EQ(x.offset, 100u);
  EXPECT_EQ(y.offset, 1100u);
  dvh_vk_free_mem(&allocator, &x);
  // y still holds 1100..2100, so x comes back as a range of its own. Freeing a then joins 0..100
  // to it and gives 0..1100.
  EXPECT_EQ(ranges(block), (R{{100, 1000}, {2100, 16 * MiB - 2100}}));
  dvh_vk_free_mem(&allocator, &a);
  EXPECT_EQ(ranges(block), (R{{0, 1100}, {2100, 16 * MiB - 2100}}));
  EXPECT_EQ(block.allocation_count, 1u);
  dvh_vk_free_mem(&allocator, &y);
}

TEST_F(VkFakeAllocator, GranularityAlignsEverySubAllocation) {
  // Takes the place of the granularity of 1 from SetUp; nothing has been allocated yet.
  reset(1024);
  // The allocations are not freed inside the loop, so each one has to be placed behind the others.
  // The alignment of 16 is raised to 1024: the request for 1025 bytes ends at 4097 and the next
  // one starts at 5120. The reported size is the requested one, not a rounded one.
  for (uint64_t size : {1u, 100u, 1000u, 1025u, 0u}) {
    dvh_vk_allocation_t a = alloc(size, 16);
    EXPECT_EQ(a.offset % 1024, 0u) << size;
    EXPECT_EQ(a.size, size ? size : 1) << "size 0 asks for 1 byte";
  }
}

TEST_F(VkFakeAllocator, EmptiedSlotIsReusedAndTheHundredAndTwentyNinthBlockFails) {
  std::vector<dvh_vk_allocation_t> blocks;
  // 9 MiB is above the sharing limit, so each request takes a block and a slot of its own. All of
  // them together stay well below the 4 GiB heap: the table runs out, not the memory.
  for (int i = 0; i < DVH_VK_MAX_BLOCKS; ++i) blocks.push_back(alloc(9 * MiB));
  VkMemoryRequirements req{9 * MiB, 1, 0x7};
  dvh_vk_allocation_t extra;
  EXPECT_EQ(dvh_vk_alloc_mem(&allocator, &req, kDeviceLocal, 0, 0, &extra), VK_ERROR_TOO_MANY_OBJECTS);
  EXPECT_EQ(extra.block, -1);
  EXPECT_EQ(extra.memory, VK_NULL_HANDLE);
  // The refused request is not counted, and its result is left empty.
  EXPECT_EQ(life.allocations, 128u);
  // Earlier blocks keep working: free one and its slot serves the next block.
  const int32_t slot = blocks[40].block;
  dvh_vk_free_mem(&allocator, &blocks[40]);
  EXPECT_EQ(dvh_vk_alloc_mem(&allocator, &req, kDeviceLocal, 0, 0, &extra), VK_SUCCESS);
  EXPECT_EQ(extra.block, slot);
  // The table did not grow: the new block went into the emptied slot.
  EXPECT_EQ(allocator.block_count, 128u);
}

TEST_F(VkFakeAllocator, MappedBlocksAndFailures) {
  dvh_vk_allocation_t mapped = alloc(4096, 1, kHost, 1);
  // An assertion, because the next lines compute with this address.
  ASSERT_NE(mapped.mapped, nullptr);
  dvh_vk_allocation_t next = alloc(4096, 1, kHost, 1);
  // Both addresses come from one mapping, so they lie as far apart as the offsets in the block.
  EXPECT_EQ(static_cast<char *>(next.mapped) - static_cast<char *>(mapped.mapped), 4096);
  EXPECT_EQ(fake_vk::g_driver.maps, 1) << "a block is mapped once, whole";
  dvh_vk_allocation_t plain = alloc(4096, 1, kHost, 0);
  EXPECT_EQ(plain.memory, mapped.memory) << "an unmapped request may share a mapped block";
  EXPECT_EQ(plain.mapped, nullptr) << "but reports no mapped address";

  // Kept to compare with after the failures below: a failed request must leave the counts as they
  // were.
  const dvh_vk_lifetime_t before = life;
  fake_vk::g_driver.allocate_result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // Above the sharing limit, so a new block is needed and the driver is really asked. A small host
  // request could be served from the block that is already there and would not fail.
  VkMemoryRequirements big{9 * MiB, 1, 0x7};
  dvh_vk_allocation_t failed{};
  EXPECT_EQ(dvh_vk_alloc_mem(&allocator, &big, kDeviceLocal, 0, 0, &failed), VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_EQ(failed.block, -1);
  EXPECT_EQ(life.allocations, before.allocations);
  EXPECT_EQ(life.bytes, before.bytes);
  // No memory type is allowed at all. This gives the same error as a driver that has run out,
  // while missing arguments give a different one.
  VkMemoryRequirements nowhere{64, 1, 0x0};
  EXPECT_EQ(dvh_vk_alloc_mem(&allocator, &nowhere, 0, 0, 0, &failed), VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_EQ(dvh_vk_alloc_mem(&allocator, nullptr, 0, 0, 0, &failed), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(dvh_vk_alloc_mem(nullptr, &big, 0, 0, 0, &failed), VK_ERROR_INITIALIZATION_FAILED);
  dvh_vk_free_mem(&allocator, &failed);  // an empty allocation is ignored
  EXPECT_EQ(life.allocations, before.allocations);
}

// The same rules on a real Vulkan driver, through the calls that create a buffer or image, give it
// memory and bind the two. 8 and 4 MiB fit into one 16 MiB block, 8 MiB + 1 gets its own.
TEST(VkAllocatorLavapipe, BuffersAndImagesShareBlocksAndBind) {
  VkTestContext context;
  ASSERT_TRUE(context.made());
  dvh_vk_allocator_t *a = &context->allocator;
  VkBuffer first = VK_NULL_HANDLE, second = VK_NULL_HANDLE, big = VK_NULL_HANDLE;
  dvh_vk_allocation_t m1, m2, m3;
  ASSERT_EQ(dvh_vk_create_buffer(a, 8 * MiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost, 0, 1, &first, &m1),
            VK_SUCCESS);
  ASSERT_EQ(dvh_vk_create_buffer(a, 4 * MiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost, 0, 1, &second, &m2),
            VK_SUCCESS);
  ASSERT_EQ(dvh_vk_create_buffer(a, 8 * MiB + 1, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost, 0, 1, &big, &m3),
            VK_SUCCESS);
  EXPECT_EQ(m1.memory, m2.memory);
  EXPECT_NE(m3.memory, m1.memory);
  EXPECT_TRUE(a->blocks[m3.block].dedicated);
  // The mapped addresses are real memory of the device.
  static_cast<uint8_t *>(m2.mapped)[4 * MiB - 1] = 0x5A;
  // The last byte of the buffer: it is 8 MiB + 1 long, so index 8 MiB is still inside.
  static_cast<uint8_t *>(m3.mapped)[8 * MiB] = 0xA5;
  EXPECT_EQ(context->lifetime.buffers, 3u);
  // The fields not set below stay zero, which in Vulkan means exclusive sharing and an undefined
  // initial layout.
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {256, 256, 1};
  info.mipLevels = info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  VkImage image = VK_NULL_HANDLE;
  dvh_vk_allocation_t mi;
  ASSERT_EQ(dvh_vk_create_image(a, &info, kDeviceLocal, 0, &image, &mi), VK_SUCCESS);
  // The image lies in device-local memory and no mapping was asked for, so there is no address.
  EXPECT_EQ(mi.mapped, nullptr);
  EXPECT_EQ(context->lifetime.images, 1u);
  // Resource and memory record go together through one call, and the handle is set to null. The
  // shared block stays until its last buffer, here first, is destroyed; after that slot 0 holds no
  // memory.
  dvh_vk_destroy_image(a, &image, &mi);
  dvh_vk_destroy_buffer(a, &big, &m3);
  dvh_vk_destroy_buffer(a, &second, &m2);
  dvh_vk_destroy_buffer(a, &first, &m1);
  EXPECT_EQ(first, VK_NULL_HANDLE);
  EXPECT_EQ(a->blocks[0].memory, VK_NULL_HANDLE);
}
