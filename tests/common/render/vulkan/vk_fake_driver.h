// A Vulkan driver of the test's own, reached through the loader table, for what a real driver
// cannot show: no device, many devices, a device of Vulkan 1.0, a failing allocation. Only the
// calls the probe, the device choice and the allocator make are answered.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "dvh_vk_loader.h"

namespace fake_vk {

// Holds both the answers a test sets beforehand and the counts it reads afterwards. The fakes are
// plain functions matching Vulkan's signatures, with nowhere to pass a test's own object, so they
// all share this state through g_driver.
struct Driver {
  uint32_t device_count = 1;
  uint32_t api_version = VK_API_VERSION_1_3;
  uint32_t device_type = VK_PHYSICAL_DEVICE_TYPE_CPU;
  bool enumerate_version = true;              // a loader of Vulkan 1.0 lacks vkEnumerateInstanceVersion
  bool create_instance = true;                // offer vkCreateInstance at all
  // Counting goes through operator[], so a device that was not asked has no entry rather than a
  // zero.
  std::map<uintptr_t, int> properties_asked;  // physical device -> vkGetPhysicalDeviceProperties calls
  int instances = 0;
  // Device memory
  VkResult allocate_result = VK_SUCCESS;
  // Starts at 1 because 0 is VK_NULL_HANDLE. It only goes up, so a freed handle does not come back
  // until the driver is reset.
  uint64_t next_memory = 1;
  std::map<uint64_t, uint64_t> live_memory;  // handle -> size
  // Maps minus unmaps over all memory together; 0 means the two are balanced.
  int maps = 0;
};

// One object for the whole test program, so its state lasts from test to test until something
// assigns a new Driver.
inline Driver g_driver;

// Made-up values that are distinct and not null: device 0 is 0x1000, device 2 is 0x1020. They are
// only compared or used as map keys, never dereferenced.
inline VkPhysicalDevice device_handle(uint32_t i) {
  return reinterpret_cast<VkPhysicalDevice>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// Does not depend on Driver::api_version, so a device of Vulkan 1.0 can sit under a loader that
// reports 1.3.
inline VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceVersion(uint32_t *v) {
  *v = VK_API_VERSION_1_3;
  return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char *, uint32_t *n,
                                                                           VkExtensionProperties *) {
  *n = 0;
  return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceLayerProperties(uint32_t *n, VkLayerProperties *) {
  *n = 0;
  return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *,
                                                     const VkAllocationCallbacks *, VkInstance *out) {
  *out = reinterpret_cast<VkInstance>(uintptr_t{0xA000});
  ++g_driver.instances;
  return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance, const VkAllocationCallbacks *) {
  --g_driver.instances;
}
inline VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t *n,
                                                               VkPhysicalDevice *out) {
  // Vulkan's two-call pattern: without an array only the count is given.
  if (!out) {
    *n = g_driver.device_count;
    return VK_SUCCESS;
  }
  // With 3 devices and room for 2, this writes 0x1000 and 0x1010, sets the count to 2 and returns
  // VK_INCOMPLETE.
  const uint32_t given = *n < g_driver.device_count ? *n : g_driver.device_count;
  for (uint32_t i = 0; i < given; ++i) out[i] = device_handle(i);
  *n = given;
  return given < g_driver.device_count ? VK_INCOMPLETE : VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice d,
                                                              VkPhysicalDeviceProperties *p) {
  ++g_driver.properties_asked[reinterpret_cast<uintptr_t>(d)];
  *p = VkPhysicalDeviceProperties{};
  // Every device gets the same properties, so only the handle tells two of them apart.
  p->apiVersion = g_driver.api_version;
  p->deviceType = static_cast<VkPhysicalDeviceType>(g_driver.device_type);
  p->vendorID = 0x10005;
  std::strcpy(p->deviceName, "fakepipe");
  // A mask of sample counts: 5 is 1 | 4, so 1 and 4 samples are offered but not 2 or 8.
  p->limits.framebufferColorSampleCounts = p->limits.framebufferDepthSampleCounts = 5;
}
inline VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice, VkPhysicalDeviceFeatures *f) {
  *f = VkPhysicalDeviceFeatures{};
}
inline VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice,
                                                                    VkPhysicalDeviceMemoryProperties *m) {
  *m = VkPhysicalDeviceMemoryProperties{};
  // One heap of 1 GiB and one memory type, which is device local but not host visible.
  m->memoryHeapCount = 1;
  m->memoryHeaps[0] = {uint64_t{1} << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  m->memoryTypeCount = 1;
  m->memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
}
inline VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice, uint32_t *n,
                                                                         VkQueueFamilyProperties *q) {
  // The caller's room has to be read before the count is overwritten with 1.
  if (q && *n) q[0] = VkQueueFamilyProperties{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}};
  *n = 1;
}
inline VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat f,
                                                                    VkFormatProperties *p) {
  *p = VkFormatProperties{};
  // Other formats keep zero features, so D32 is the only one a search for a depth format can find.
  if (f == VK_FORMAT_D32_SFLOAT) p->optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
}
inline VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice, const char *,
                                                                         uint32_t *n,
                                                                         VkExtensionProperties *) {
  *n = 0;
  return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo *,
                                                   const VkAllocationCallbacks *, VkDevice *) {
  // Device creation ends here, with the output handle left unwritten.
  return VK_ERROR_INITIALIZATION_FAILED;
}
inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char *) {
  return nullptr;
}
inline VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo *info,
                                                     const VkAllocationCallbacks *, VkDeviceMemory *out) {
  // A refused allocation uses up no handle and records nothing, so live_memory still counts only
  // what succeeded.
  if (g_driver.allocate_result != VK_SUCCESS) return g_driver.allocate_result;
  const uint64_t handle = g_driver.next_memory++;
  g_driver.live_memory[handle] = info->allocationSize;
  *out = reinterpret_cast<VkDeviceMemory>(handle);
  return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory m, const VkAllocationCallbacks *) {
  // Erasing a key that is absent does nothing, so freeing the null handle is harmless, as in
  // Vulkan.
  g_driver.live_memory.erase(reinterpret_cast<uint64_t>(m));
}
inline VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory m, VkDeviceSize, VkDeviceSize,
                                                VkMemoryMapFlags, void **out) {
  // The address below is the handle shifted up 32 bits: memory 1 maps at 0x100000000 and memory 2
  // at 0x200000000. Offsets under 4 GiB therefore never overlap between memories. The requested
  // offset is ignored, and the shift needs 64-bit pointers.
  ++g_driver.maps;
  *out = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(m) << 32);  // never dereferenced
  return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory) {
  --g_driver.maps;
}

inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance, const char *name) {
  // Built once, at the first lookup, so only names whose answer never changes belong here.
  // FAKE(CreateDevice) pairs "vkCreateDevice" with the function above.
  static const std::map<std::string, PFN_vkVoidFunction> table = {
#define FAKE(n) {"vk" #n, reinterpret_cast<PFN_vkVoidFunction>(&n)}
      FAKE(EnumerateInstanceExtensionProperties),
      FAKE(EnumerateInstanceLayerProperties),
      FAKE(DestroyInstance),
      FAKE(EnumeratePhysicalDevices),
      FAKE(GetPhysicalDeviceProperties),
      FAKE(GetPhysicalDeviceFeatures),
      FAKE(GetPhysicalDeviceMemoryProperties),
      FAKE(GetPhysicalDeviceQueueFamilyProperties),
      FAKE(GetPhysicalDeviceFormatProperties),
      FAKE(EnumerateDeviceExtensionProperties),
      FAKE(CreateDevice),
      FAKE(GetDeviceProcAddr),
#undef FAKE
  };
  const std::string n = name;
  // This name and vkCreateInstance stay out of the table because their flags are read at each
  // lookup.
  if (n == "vkEnumerateInstanceVersion")
    return g_driver.enumerate_version ? reinterpret_cast<PFN_vkVoidFunction>(&EnumerateInstanceVersion)
                                      : nullptr;
  if (n == "vkCreateInstance")
    return g_driver.create_instance ? reinterpret_cast<PFN_vkVoidFunction>(&CreateInstance) : nullptr;
  // The memory calls are not listed, so looking them up by name gives null; memory_loader sets
  // them directly.
  const auto it = table.find(n);
  return it == table.end() ? nullptr : it->second;
}

// A fresh driver and a loader table bound to it.
inline dvh_vk_loader_t bound_loader(const Driver &driver = Driver()) {
  // Must come before the bind, whose lookups read the flags in g_driver.
  g_driver = driver;
  dvh_vk_loader_t loader{};
  char error[256] = "";
  dvh_vk_loader_bind(&loader, &GetInstanceProcAddr, error, sizeof error);
  return loader;
}

// A loader table whose memory calls are the fake driver's, for the allocator alone.
inline dvh_vk_loader_t memory_loader() {
  // Leaves g_driver as it was, so live memory, handles and a failing allocate_result carry over
  // unless the test resets them. All other entries in the table stay null.
  dvh_vk_loader_t loader{};
  loader.vkAllocateMemory = &AllocateMemory;
  loader.vkFreeMemory = &FreeMemory;
  loader.vkMapMemory = &MapMemory;
  loader.vkUnmapMemory = &UnmapMemory;
  return loader;
}

}  // namespace fake_vk
