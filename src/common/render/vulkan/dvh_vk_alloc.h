// Device memory for every buffer and image: requests up to 8 MiB share 16 MiB blocks through
// first-fit sub-allocation over a sorted list of free ranges; larger requests get an
// allocation of their own. Host-visible blocks asked for mapped stay mapped, whole, for their
// lifetime. The allocator keeps the live counts of images, buffers, allocations and bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "dvh_vk_loader.h"
#include "dvh_vk_policy.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_VK_MAX_BLOCKS = 128,
  DVH_VK_BLOCK_SIZE = 0x1000000,      // 16 MiB
  DVH_VK_DEDICATED_ABOVE = 0x800000,  // 8 MiB: exactly this much still shares a block
};

typedef struct dvh_vk_free_range_t {
  uint64_t offset, size;
  struct dvh_vk_free_range_t *next;
} dvh_vk_free_range_t;

typedef struct dvh_vk_mem_block_t {
  VkDeviceMemory memory;  // none for an empty slot
  uint64_t size;
  uint32_t type_index;
  int32_t dedicated;
  int32_t host_visible;
  void *mapped;
  dvh_vk_free_range_t *free_list;  // sorted by offset
  uint32_t allocation_count;
} dvh_vk_mem_block_t;

typedef struct dvh_vk_allocation_t {
  VkDeviceMemory memory;
  uint64_t offset, size;
  void *mapped;
  int32_t block;  // -1 for none
} dvh_vk_allocation_t;

typedef struct dvh_vk_allocator_t {
  VkDevice device;
  const dvh_vk_loader_t *loader;
  VkPhysicalDeviceMemoryProperties memory_properties;
  uint64_t min_alignment;
  dvh_vk_lifetime_t *lifetime;  // may be none
  dvh_vk_mem_block_t blocks[DVH_VK_MAX_BLOCKS];
  uint32_t block_count;  // slots in use so far; empty slots below it are reused
} dvh_vk_allocator_t;

void dvh_vk_allocator_init(dvh_vk_allocator_t *allocator, VkDevice device, const dvh_vk_loader_t *loader,
                           const VkPhysicalDeviceMemoryProperties *memory_properties, uint64_t granularity,
                           dvh_vk_lifetime_t *lifetime);
// Releases every block, whatever allocations remain; the live counts stay as they are.
void dvh_vk_allocator_shutdown(dvh_vk_allocator_t *allocator);
// First type allowed by `type_bits` with required and preferred flags, else with the required
// ones; UINT32_MAX when none fits.
uint32_t dvh_vk_find_memory_type(const VkPhysicalDeviceMemoryProperties *properties, uint32_t type_bits,
                                 uint32_t required, uint32_t preferred);
VkResult dvh_vk_alloc_mem(dvh_vk_allocator_t *allocator, const VkMemoryRequirements *requirements,
                          uint32_t required, uint32_t preferred, int32_t mapped, dvh_vk_allocation_t *out);
void dvh_vk_free_mem(dvh_vk_allocator_t *allocator, dvh_vk_allocation_t *allocation);
VkResult dvh_vk_create_buffer(dvh_vk_allocator_t *allocator, VkDeviceSize size, VkBufferUsageFlags usage,
                              uint32_t required, uint32_t preferred, int32_t mapped, VkBuffer *buffer,
                              dvh_vk_allocation_t *allocation);
void dvh_vk_destroy_buffer(dvh_vk_allocator_t *allocator, VkBuffer *buffer, dvh_vk_allocation_t *allocation);
// Image memory is never mapped.
VkResult dvh_vk_create_image(dvh_vk_allocator_t *allocator, const VkImageCreateInfo *info, uint32_t required,
                             uint32_t preferred, VkImage *image, dvh_vk_allocation_t *allocation);
void dvh_vk_destroy_image(dvh_vk_allocator_t *allocator, VkImage *image, dvh_vk_allocation_t *allocation);

#ifdef __cplusplus
}
#endif
