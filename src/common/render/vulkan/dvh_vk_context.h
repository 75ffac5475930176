// The Vulkan context: loader table, instance, debug messenger, window surface, the choice of
// the physical device, the logical device and its queues, the device-memory allocator, the live
// object counts and the pipeline cache. A context given no window is headless: no surface, no
// swapchain extension, the present family is the graphics family.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "dvh_vk_alloc.h"
#include "dvh_vk_loader.h"
#include "dvh_vk_policy.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_VK_MAX_DEVICES = 16 };

// Depth format bits of a device.
enum {
  DVH_VK_DEPTH_D24S8 = 1,
  DVH_VK_DEPTH_D32S8 = 2,
  DVH_VK_DEPTH_D32 = 4,
  DVH_VK_DEPTH_D16 = 8,
};

typedef void (*dvh_vk_log_fn)(const char *line, void *user);

typedef struct dvh_vk_context_options_t {
  void *sdl_window;         // SDL_Window, none for headless
  void *native_window;      // always none on this platform
  const char *gpu_request;  // the graphics_card setting; empty or "auto" for automatic
  const char *pipeline_cache_path;
  int32_t validation;  // try the validation layer even without DVH_VK_VALIDATION
  dvh_vk_log_fn log;
  void *log_user;
} dvh_vk_context_options_t;

typedef struct dvh_vk_device_info_t {
  char name[128];
  char label[144];  // the name made unique among the listed devices
  char id_text[64];
  uint32_t vendor_id, device_id, device_type, api_version, driver_version;
  char driver_version_text[48];
  char driver_name[64];
  uint8_t device_uuid[16];
  uint64_t device_local_bytes;
  int32_t graphics_family, present_family;  // -1 for none
  int32_t has_swapchain;
  int32_t anisotropy_supported;
  float max_anisotropy;
  int32_t non_solid_fill;
  uint32_t colour_sample_counts, depth_sample_counts;
  uint32_t depth_format_bits;
  uint32_t depth_format;  // VkFormat
  int32_t depth_has_stencil;
  int32_t usable;
  char reason[128];
} dvh_vk_device_info_t;

typedef struct dvh_vk_context_t {
  int32_t initialised, headless;
  void *sdl_window, *native_window;
  dvh_vk_loader_t vk;
  VkInstance instance;
  VkDebugUtilsMessengerEXT messenger;
  int32_t debug_utils, validation_layer;
  VkSurfaceKHR surface;
  VkPhysicalDevice physical_device;
  dvh_vk_device_info_t device_info;
  VkPhysicalDeviceProperties properties;
  VkPhysicalDeviceFeatures features;  // enabled: samplerAnisotropy and fillModeNonSolid at most
  VkPhysicalDeviceMemoryProperties memory_properties;
  VkDevice device;
  uint32_t graphics_family, present_family;
  VkQueue graphics_queue, present_queue;
  VkPipelineCache pipeline_cache;
  char pipeline_cache_path[512];
  dvh_vk_lifetime_t lifetime;
  dvh_vk_allocator_t allocator;
  dvh_vk_log_fn log;
  void *log_user;
  char selection[192];
  char last_error[256];
  uint64_t validation_errors, validation_warnings;
} dvh_vk_context_t;

// 1, or 0 with the reason in `last_error` and the context torn down again.
int32_t dvh_vk_context_init(dvh_vk_context_t *context, const dvh_vk_context_options_t *options);
// Reverse order; safe on a partly built context. Objects made on the device must be gone.
void dvh_vk_context_shutdown(dvh_vk_context_t *context);
// A new window surface after VK_ERROR_SURFACE_LOST_KHR. A surface must outlive the swapchains
// made on it: shut the window swapchain down first and build a new one afterwards.
int32_t dvh_vk_context_recreate_surface(dvh_vk_context_t *context);
void dvh_vk_set_object_name(dvh_vk_context_t *context, VkObjectType type, uint64_t handle, const char *name);
[[gnu::format(printf, 2, 3)]] void dvh_vk_log(dvh_vk_context_t *context, const char *format, ...);
// The instance of a context: 1.2 when the loader offers it, else 1.1, else 1.0.
VkResult dvh_vk_create_instance(dvh_vk_context_t *context, int32_t windowed, int32_t validation);
// Fills one description and judges it; `surface` none when presentation is not needed.
void dvh_vk_inspect_physical_device(const dvh_vk_loader_t *loader, VkPhysicalDevice device,
                                    VkSurfaceKHR surface, dvh_vk_device_info_t *info);
int32_t dvh_vk_gpu_check_requirements(dvh_vk_device_info_t *info, int32_t needs_presentation);
int32_t dvh_vk_pick_depth_format(uint32_t bits, uint32_t *format, int32_t *has_stencil);
void dvh_vk_gpu_assign_labels(dvh_vk_device_info_t *infos, uint32_t count);
// 1 when DRI_PRIME, MESA_VK_DEVICE_SELECT, VK_LOADER_DEVICE_SELECT or __NV_PRIME_RENDER_OFFLOAD
// is set to something other than "0", "false" or "off".
int32_t dvh_vk_environment_override(void);
int32_t dvh_vk_gpu_select(const dvh_vk_device_info_t *infos, uint32_t count, const char *request,
                          int32_t environment_override, char *message, size_t message_size);
// Writes the pipeline cache's data to its file through a fresh temporary; a failed write leaves
// the previous file and one line on the context's log.
void dvh_vk_context_save_pipeline_cache(dvh_vk_context_t *context);

#ifdef __cplusplus
}
#endif
