/*
 * Creates buffers and images, backs them with device memory cut from a fixed table of blocks, and
 * undoes both on release. Creation makes the Vulkan object first, asks it for its memory
 * requirements, then allocates and binds; destruction runs the other way and returns the range to
 * its block. An allocation remembers its block by table index, which stays valid because blocks
 * never move between slots. The table, the free lists and the live counts are changed without a
 * lock, so calls on one allocator must not overlap.
 */
#include "dvh_vk_alloc.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {
// Null memory marks an allocation as empty, so freeing the same record a second time returns at
// once.
constexpr dvh_vk_allocation_t k_empty{VK_NULL_HANDLE, 0, 0, nullptr, -1};

void free_ranges(dvh_vk_mem_block_t &block) {
  for (dvh_vk_free_range_t *r = block.free_list; r;) {
    dvh_vk_free_range_t *next = r->next;
    delete r;
    r = next;
  }
  block.free_list = nullptr;
}

// Clearing the block at the end sets its memory to null, which is what marks the slot as reusable.
// The live counts are left to the caller.
void release_block(dvh_vk_allocator_t *a, dvh_vk_mem_block_t &block) {
  if (block.mapped && a->loader->vkUnmapMemory) a->loader->vkUnmapMemory(a->device, block.memory);
  if (block.memory && a->loader->vkFreeMemory) a->loader->vkFreeMemory(a->device, block.memory, nullptr);
  free_ranges(block);
  block = dvh_vk_mem_block_t{};
}

// Returns a range to the sorted list, then merges every pair that touches.
bool insert_free_range(dvh_vk_mem_block_t &block, uint64_t offset, uint64_t size) {
  // The node is made before the list is touched, so a failure leaves the list as it was.
  auto *node = new (std::nothrow) dvh_vk_free_range_t{offset, size, nullptr};
  if (!node) return false;
  dvh_vk_free_range_t **at = &block.free_list;
  while (*at && (*at)->offset <= offset) at = &(*at)->next;
  node->next = *at;
  *at = node;
  // After a merge r stays in place, because the grown range may now touch the next one: with 0-256
  // and 512-768 free, returning 256-512 first gives 0-512, then 0-768.
  for (dvh_vk_free_range_t *r = block.free_list; r && r->next;) {
    if (r->offset + r->size == r->next->offset) {
      dvh_vk_free_range_t *gone = r->next;
      r->size += gone->size;
      r->next = gone->next;
      delete gone;
    } else {
      r = r->next;
    }
  }
  return true;
}

// First fit; a gap left by alignment stays a free range in front of the allocation.
bool try_suballoc(dvh_vk_mem_block_t &block, uint64_t size, uint64_t alignment, uint64_t *offset) {
  for (dvh_vk_free_range_t **at = &block.free_list; *at; at = &(*at)->next) {
    dvh_vk_free_range_t *r = *at;
    // Rounds up to a multiple of alignment, which must not be zero: offset 100 with alignment 64
    // gives 163 / 64 * 64 = 128, a gap of 28.
    const uint64_t aligned = (r->offset + alignment - 1) / alignment * alignment;
    const uint64_t gap = aligned - r->offset;
    // The size is compared first so that the unsigned subtraction after it cannot wrap.
    if (r->size < size || r->size - size < gap) continue;
    const uint64_t rest = r->size - gap - size;
    // The range splits in two. Taking 200 bytes at alignment 64 from offset 100, size 1000, leaves
    // 28 bytes at 100 and 772 at 328. The new node is made before r changes, so a failure here
    // loses nothing.
    if (gap && rest) {
      auto *after = new (std::nothrow) dvh_vk_free_range_t{aligned + size, rest, r->next};
      if (!after) return false;
      r->next = after;
      r->size = gap;
    } else if (gap) {
      r->size = gap;
    } else if (rest) {
      // No gap: the allocation is cut from the front, and the list stays sorted since the offset
      // only moves within the old range.
      r->offset += size;
      r->size = rest;
    } else {
      *at = r->next;
      delete r;
    }
    *offset = aligned;
    ++block.allocation_count;
    return true;
  }
  return false;
}

// A sign of -1 relies on unsigned wraparound: cast to uint32_t it is 4294967295, and adding that
// to a 32-bit count of 5 gives 4.
void count_allocation(dvh_vk_allocator_t *a, uint64_t size, int sign) {
  if (!a->lifetime) return;
  a->lifetime->allocations += static_cast<uint32_t>(sign);
  a->lifetime->bytes += sign > 0 ? size : -size;
}

// What buffers and images share once vkCreate* answered: memory for the object, the bind and
// the live count; a failure undoes it all and leaves the caller's outputs empty.
template <typename Handle, typename Requirements, typename Bind, typename Destroy>
VkResult back_with_memory(dvh_vk_allocator_t *a, VkResult created, Handle *handle, Requirements requirements,
                          Bind bind, Destroy destroy, uint32_t required, uint32_t preferred, int32_t mapped,
                          dvh_vk_allocation_t *allocation, uint32_t dvh_vk_lifetime_t::*counter) {
  if (created != VK_SUCCESS) {
    *handle = VK_NULL_HANDLE;
    return created;
  }
  VkMemoryRequirements req{};
  requirements(a->device, *handle, &req);
  VkResult result = dvh_vk_alloc_mem(a, &req, required, preferred, mapped, allocation);
  if (result == VK_SUCCESS) result = bind(a->device, *handle, allocation->memory, allocation->offset);
  if (result != VK_SUCCESS) {
    // When the allocation itself failed it is still empty and this does nothing; when the bind
    // failed it gives the range back.
    dvh_vk_free_mem(a, allocation);
    destroy(a->device, *handle, nullptr);
    *handle = VK_NULL_HANDLE;
    return result;
  }
  // Counted only once everything has succeeded, so the failure path has no count to undo and each
  // decrement in release matches one increment.
  if (a->lifetime) ++(a->lifetime->*counter);
  return VK_SUCCESS;
}

// The object goes before the memory it is bound to. Handle and allocation are checked separately
// and both end up empty, so a repeated call does nothing.
template <typename Handle, typename Destroy>
void release(dvh_vk_allocator_t *a, Handle *handle, Destroy destroy, dvh_vk_allocation_t *allocation,
             uint32_t dvh_vk_lifetime_t::*counter) {
  if (handle && *handle) {
    destroy(a->device, *handle, nullptr);
    *handle = VK_NULL_HANDLE;
    if (a->lifetime) --(a->lifetime->*counter);
  }
  if (allocation && allocation->memory) dvh_vk_free_mem(a, allocation);
}
}  // namespace

extern "C" {

void dvh_vk_allocator_init(dvh_vk_allocator_t *a, VkDevice device, const dvh_vk_loader_t *loader,
                           const VkPhysicalDeviceMemoryProperties *properties, uint64_t granularity,
                           dvh_vk_lifetime_t *lifetime) {
  if (!a) return;
  // Zeroing makes every slot empty. On an allocator that still holds blocks it would drop their
  // handles without freeing them.
  std::memset(a, 0, sizeof *a);
  a->device = device;
  a->loader = loader;
  if (properties) a->memory_properties = *properties;
  // A lower limit for the alignment of each sub-allocation; at least 1, because try_suballoc
  // divides by the alignment.
  a->min_alignment = granularity ? granularity : 1;
  a->lifetime = lifetime;
}

void dvh_vk_allocator_shutdown(dvh_vk_allocator_t *a) {
  if (!a) return;
  // Slots emptied earlier pass through harmlessly, as their handles are null. With block_count at
  // 0 afterwards, freeing a leftover allocation touches no block and only adjusts the counts.
  for (uint32_t i = 0; i < a->block_count; ++i) release_block(a, a->blocks[i]);
  a->block_count = 0;
}

uint32_t dvh_vk_find_memory_type(const VkPhysicalDeviceMemoryProperties *p, uint32_t type_bits,
                                 uint32_t required, uint32_t preferred) {
  if (!p || p->memoryTypeCount == 0) return UINT32_MAX;
  // The first pass wants both sets of flags, the second only the required ones. With host-visible
  // required and device-local preferred, a later type having both beats an earlier one that is
  // merely host-visible.
  for (const uint32_t wanted : {required | preferred, required})
    for (uint32_t i = 0; i < p->memoryTypeCount && i < 32; ++i)
      if ((type_bits & (1u << i)) && (p->memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  return UINT32_MAX;
}

VkResult dvh_vk_alloc_mem(dvh_vk_allocator_t *a, const VkMemoryRequirements *req, uint32_t required,
                          uint32_t preferred, int32_t mapped, dvh_vk_allocation_t *out) {
  if (out) *out = k_empty;
  if (!a || !req || !out || !a->loader) return VK_ERROR_INITIALIZATION_FAILED;
  if (mapped) required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  const uint32_t type =
      dvh_vk_find_memory_type(&a->memory_properties, req->memoryTypeBits, required, preferred);
  if (type == UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // An empty request still takes one byte, so it never yields a zero-length range.
  const uint64_t size = req->size ? req->size : 1;
  uint64_t alignment = req->alignment ? req->alignment : 1;
  if (alignment < a->min_alignment) alignment = a->min_alignment;
  const bool dedicated = size > DVH_VK_DEDICATED_ABOVE;

  // The mapped pointer is the block's address plus the offset, given only when the caller asked
  // for it, even if the block happens to be mapped.
  auto hand_out = [&](int32_t index, uint64_t offset) {
    const dvh_vk_mem_block_t &b = a->blocks[index];
    *out =
        dvh_vk_allocation_t{b.memory, offset, size,
                            mapped && b.mapped ? static_cast<uint8_t *>(b.mapped) + offset : nullptr, index};
    count_allocation(a, size, 1);
    return VK_SUCCESS;
  };

  if (!dedicated) {
    for (uint32_t i = 0; i < a->block_count; ++i) {
      dvh_vk_mem_block_t &b = a->blocks[i];
      // A mapped block may serve an unmapped request, but not the reverse, since mapping is done
      // only when a block is created.
      if (!b.memory || b.dedicated || b.type_index != type || (mapped && !b.mapped)) continue;
      uint64_t offset = 0;
      if (try_suballoc(b, size, alignment, &offset)) return hand_out(static_cast<int32_t>(i), offset);
    }
  }

  // Stops at the first emptied slot, or at block_count when there is none; only in that second
  // case does the table grow below.
  uint32_t slot = 0;
  while (slot < a->block_count && a->blocks[slot].memory) ++slot;
  if (slot == DVH_VK_MAX_BLOCKS) return VK_ERROR_TOO_MANY_OBJECTS;
  const uint64_t block_size = dedicated ? size : uint64_t{DVH_VK_BLOCK_SIZE};
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, block_size, type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkResult result = a->loader->vkAllocateMemory(a->device, &info, nullptr, &memory);
  if (result != VK_SUCCESS) return result;
  void *address = nullptr;
  if (mapped) {
    result = a->loader->vkMapMemory ? a->loader->vkMapMemory(a->device, memory, 0, block_size, 0, &address)
                                    : VK_ERROR_MEMORY_MAP_FAILED;
    if (result != VK_SUCCESS) {
      // The block is not in the table yet, so freeing the memory is all the cleanup needed.
      a->loader->vkFreeMemory(a->device, memory, nullptr);
      return result;
    }
  }
  if (slot == a->block_count) ++a->block_count;
  dvh_vk_mem_block_t &b = a->blocks[slot];
  const bool host_visible =
      (a->memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  b = dvh_vk_mem_block_t{memory, block_size, type, dedicated, host_visible, address, nullptr, 0};
  if (dedicated) {
    // A dedicated block has no free list; its single allocation covers it all, and freeing that
    // releases the block.
    b.allocation_count = 1;
    return hand_out(static_cast<int32_t>(slot), 0);
  }
  uint64_t offset = 0;
  // The whole new block becomes one free range, and the request is cut from offset 0. It always
  // fits, being at most half the block, so a failure here means the list node could not be made.
  if (!insert_free_range(b, 0, block_size) || !try_suballoc(b, size, alignment, &offset)) {
    release_block(a, b);
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  }
  return hand_out(static_cast<int32_t>(slot), offset);
}

void dvh_vk_free_mem(dvh_vk_allocator_t *a, dvh_vk_allocation_t *allocation) {
  if (!a || !allocation || !allocation->memory) return;
  const int32_t index = allocation->block;
  if (index >= 0 && static_cast<uint32_t>(index) < a->block_count && a->blocks[index].memory) {
    dvh_vk_mem_block_t &b = a->blocks[index];
    if (b.allocation_count) --b.allocation_count;
    // An emptied block goes back to the driver at once instead of being kept for later requests.
    if (b.dedicated || b.allocation_count == 0)
      release_block(a, b);
    else  // a node that cannot be made loses the range until the block empties
      (void)insert_free_range(b, allocation->offset, allocation->size);
  }
  count_allocation(a, allocation->size, -1);
  *allocation = k_empty;
}

VkResult dvh_vk_create_buffer(dvh_vk_allocator_t *a, VkDeviceSize size, VkBufferUsageFlags usage,
                              uint32_t required, uint32_t preferred, int32_t mapped, VkBuffer *buffer,
                              dvh_vk_allocation_t *allocation) {
  if (allocation) *allocation = k_empty;
  if (buffer) *buffer = VK_NULL_HANDLE;
  if (!a || !a->loader || !buffer || !allocation) return VK_ERROR_INITIALIZATION_FAILED;
  const dvh_vk_loader_t &vk = *a->loader;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The create call is evaluated as an argument, so the handle is already filled in, or the error
  // known, when back_with_memory starts.
  return back_with_memory(a, vk.vkCreateBuffer(a->device, &info, nullptr, buffer), buffer,
                          vk.vkGetBufferMemoryRequirements, vk.vkBindBufferMemory, vk.vkDestroyBuffer,
                          required, preferred, mapped, allocation, &dvh_vk_lifetime_t::buffers);
}

void dvh_vk_destroy_buffer(dvh_vk_allocator_t *a, VkBuffer *buffer, dvh_vk_allocation_t *allocation) {
  if (a && a->loader) release(a, buffer, a->loader->vkDestroyBuffer, allocation, &dvh_vk_lifetime_t::buffers);
}

VkResult dvh_vk_create_image(dvh_vk_allocator_t *a, const VkImageCreateInfo *info, uint32_t required,
                             uint32_t preferred, VkImage *image, dvh_vk_allocation_t *allocation) {
  if (allocation) *allocation = k_empty;
  if (image) *image = VK_NULL_HANDLE;
  if (!a || !a->loader || !info || !image || !allocation) return VK_ERROR_INITIALIZATION_FAILED;
  const dvh_vk_loader_t &vk = *a->loader;
  return back_with_memory(a, vk.vkCreateImage(a->device, info, nullptr, image), image,
                          vk.vkGetImageMemoryRequirements, vk.vkBindImageMemory, vk.vkDestroyImage, required,
                          preferred, 0, allocation, &dvh_vk_lifetime_t::images);
}

void dvh_vk_destroy_image(dvh_vk_allocator_t *a, VkImage *image, dvh_vk_allocation_t *allocation) {
  if (a && a->loader) release(a, image, a->loader->vkDestroyImage, allocation, &dvh_vk_lifetime_t::images);
}

}  // extern "C"
