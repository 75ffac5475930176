// The Vulkan loader table: every Vulkan function the renderer calls, found at run time and
// filled in three stages (global functions when the loader opens, instance functions once an
// instance exists, device functions once a device exists). The program never links the Vulkan
// library; with a window SDL3 loads it, without one it is opened directly. Tests put their own
// entry points in the table for what a real driver cannot show.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#ifdef __cplusplus
extern "C" {
#endif

// X(name): the four global entry points asked for with no instance, after vkGetInstanceProcAddr.
#define DVH_VK_GLOBAL_FUNCS(X)              \
  X(vkEnumerateInstanceVersion)             \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties)     \
  X(vkCreateInstance)

// X(name, required): the instance entry points in loading order.
#define DVH_VK_INSTANCE_FUNCS(X)                  \
  X(vkDestroyInstance, 1)                         \
  X(vkEnumeratePhysicalDevices, 1)                \
  X(vkGetPhysicalDeviceProperties, 1)             \
  X(vkGetPhysicalDeviceProperties2, 0)            \
  X(vkGetPhysicalDeviceFeatures, 1)               \
  X(vkGetPhysicalDeviceFeatures2, 0)              \
  X(vkGetPhysicalDeviceMemoryProperties, 1)       \
  X(vkGetPhysicalDeviceMemoryProperties2, 0)      \
  X(vkGetPhysicalDeviceQueueFamilyProperties, 1)  \
  X(vkGetPhysicalDeviceFormatProperties, 1)       \
  X(vkEnumerateDeviceExtensionProperties, 1)      \
  X(vkCreateDevice, 1)                            \
  X(vkGetDeviceProcAddr, 1)                       \
  X(vkDestroySurfaceKHR, 0)                       \
  X(vkGetPhysicalDeviceSurfaceSupportKHR, 0)      \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, 0) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR, 0)      \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR, 0) \
  X(vkCreateDebugUtilsMessengerEXT, 0)            \
  X(vkDestroyDebugUtilsMessengerEXT, 0)           \
  X(vkSetDebugUtilsObjectNameEXT, 0)

// X(name, required): the device entry points in loading order.
#define DVH_VK_DEVICE_FUNCS(X)         \
  X(vkDestroyDevice, 1)                \
  X(vkGetDeviceQueue, 1)               \
  X(vkDeviceWaitIdle, 0)               \
  X(vkQueueSubmit, 1)                  \
  X(vkQueueWaitIdle, 0)                \
  X(vkCreateSwapchainKHR, 0)           \
  X(vkDestroySwapchainKHR, 0)          \
  X(vkGetSwapchainImagesKHR, 0)        \
  X(vkAcquireNextImageKHR, 0)          \
  X(vkQueuePresentKHR, 0)              \
  X(vkAllocateMemory, 1)               \
  X(vkFreeMemory, 0)                   \
  X(vkMapMemory, 0)                    \
  X(vkUnmapMemory, 0)                  \
  X(vkFlushMappedMemoryRanges, 0)      \
  X(vkInvalidateMappedMemoryRanges, 0) \
  X(vkCreateBuffer, 1)                 \
  X(vkDestroyBuffer, 0)                \
  X(vkGetBufferMemoryRequirements, 0)  \
  X(vkBindBufferMemory, 0)             \
  X(vkCreateImage, 1)                  \
  X(vkDestroyImage, 0)                 \
  X(vkGetImageMemoryRequirements, 0)   \
  X(vkBindImageMemory, 0)              \
  X(vkCreateImageView, 0)              \
  X(vkDestroyImageView, 0)             \
  X(vkCreateSampler, 0)                \
  X(vkDestroySampler, 0)               \
  X(vkCreateShaderModule, 0)           \
  X(vkDestroyShaderModule, 0)          \
  X(vkCreateRenderPass, 0)             \
  X(vkDestroyRenderPass, 0)            \
  X(vkCreateFramebuffer, 0)            \
  X(vkDestroyFramebuffer, 0)           \
  X(vkCreateDescriptorSetLayout, 0)    \
  X(vkDestroyDescriptorSetLayout, 0)   \
  X(vkCreateDescriptorPool, 0)         \
  X(vkDestroyDescriptorPool, 0)        \
  X(vkResetDescriptorPool, 0)          \
  X(vkAllocateDescriptorSets, 0)       \
  X(vkUpdateDescriptorSets, 0)         \
  X(vkCreatePipelineLayout, 0)         \
  X(vkDestroyPipelineLayout, 0)        \
  X(vkCreatePipelineCache, 0)          \
  X(vkDestroyPipelineCache, 0)         \
  X(vkGetPipelineCacheData, 0)         \
  X(vkCreateGraphicsPipelines, 1)      \
  X(vkDestroyPipeline, 0)              \
  X(vkCreateCommandPool, 0)            \
  X(vkDestroyCommandPool, 0)           \
  X(vkResetCommandPool, 0)             \
  X(vkAllocateCommandBuffers, 0)       \
  X(vkFreeCommandBuffers, 0)           \
  X(vkBeginCommandBuffer, 0)           \
  X(vkEndCommandBuffer, 0)             \
  X(vkResetCommandBuffer, 0)           \
  X(vkCreateFence, 0)                  \
  X(vkDestroyFence, 0)                 \
  X(vkWaitForFences, 0)                \
  X(vkResetFences, 0)                  \
  X(vkCreateSemaphore, 0)              \
  X(vkDestroySemaphore, 0)             \
  X(vkCmdBeginRenderPass, 0)           \
  X(vkCmdEndRenderPass, 0)             \
  X(vkCmdBindPipeline, 0)              \
  X(vkCmdSetViewport, 0)               \
  X(vkCmdSetScissor, 0)                \
  X(vkCmdSetDepthBias, 0)              \
  X(vkCmdSetStencilReference, 0)       \
  X(vkCmdBindDescriptorSets, 0)        \
  X(vkCmdPushConstants, 0)             \
  X(vkCmdBindVertexBuffers, 0)         \
  X(vkCmdBindIndexBuffer, 0)           \
  X(vkCmdDraw, 1)                      \
  X(vkCmdDrawIndexed, 0)               \
  X(vkCmdClearAttachments, 0)          \
  X(vkCmdPipelineBarrier, 0)           \
  X(vkCmdCopyBuffer, 0)                \
  X(vkCmdCopyBufferToImage, 0)         \
  X(vkCmdCopyImageToBuffer, 0)         \
  X(vkCmdCopyImage, 0)                 \
  X(vkCmdBlitImage, 0)                 \
  X(vkCmdResolveImage, 0)              \
  X(vkCreateQueryPool, 0)              \
  X(vkDestroyQueryPool, 0)             \
  X(vkCmdResetQueryPool, 0)            \
  X(vkCmdWriteTimestamp, 0)            \
  X(vkGetQueryPoolResults, 0)

#define DVH_VK_FIELD(name, ...) PFN_##name name;

// Plain data: copied by value when the probe hands its loader on; all zero when closed.
typedef struct dvh_vk_loader_t {
  int32_t loaded;       // the global entry points are bound
  int32_t through_sdl;  // loaded by SDL_Vulkan_LoadLibrary, released by SDL_Vulkan_UnloadLibrary
  void *library;        // the SDL_LoadObject handle, none when loaded through SDL
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
  DVH_VK_GLOBAL_FUNCS(DVH_VK_FIELD)
  DVH_VK_INSTANCE_FUNCS(DVH_VK_FIELD)
  DVH_VK_DEVICE_FUNCS(DVH_VK_FIELD)
} dvh_vk_loader_t;

// Empties the record, loads the library (through SDL3's Vulkan library, or directly) and binds
// the global entry points. 1 or 0 with one line in `error`.
int32_t dvh_vk_loader_open(dvh_vk_loader_t *loader, int32_t through_sdl, char *error, size_t error_size);
// Stores `gipa` and asks it for the global entry points; needs vkCreateInstance and
// vkEnumerateInstanceExtensionProperties. A failure releases the library and empties the record.
int32_t dvh_vk_loader_bind(dvh_vk_loader_t *loader, PFN_vkGetInstanceProcAddr gipa, char *error,
                           size_t error_size);
// The instance entry points; 1 when the required ones were found.
int32_t dvh_vk_loader_load_instance(dvh_vk_loader_t *loader, VkInstance instance, char *error,
                                    size_t error_size);
// The device entry points; 1 when the required ones were found.
int32_t dvh_vk_loader_load_device(dvh_vk_loader_t *loader, VkDevice device, char *error, size_t error_size);
// Releases the library the way it was loaded and empties the record.
void dvh_vk_loader_close(dvh_vk_loader_t *loader);

// The shared objects the direct way tries, in order ("libvulkan.so.1", then "libvulkan.so").
// Tests name missing ones to see a machine without a loader; null restores the defaults.
void dvh_vk_loader_set_library_names(const char *first, const char *second);

#ifdef __cplusplus
}
#endif
