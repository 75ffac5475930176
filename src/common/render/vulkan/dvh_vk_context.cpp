/*
 * Builds and destroys the Vulkan state that the renderer keeps in one dvh_vk_context_t.
 * Initialisation goes from loader to instance, window surface, device choice, logical device,
 * allocator and pipeline cache, and a failure on the way hands the half-built context to the
 * shutdown function. Device choice runs over plain records: an inspection fills one per physical
 * device, a requirements check marks it usable or stores a reason, labels are added, and the
 * selection returns an index with a message. Shutdown takes things down in dependency order and
 * can run on a context built to any stage. Without a window the context is headless: no surface,
 * no swapchain extension, and graphics and presentation share one queue family.
 */
#include "dvh_vk_context.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_renderer.h"
#include "vk_internal.h"
#include "vk_text.h"

namespace {

// Formats into last_error, cut to its size. The attribute lets the compiler check the arguments
// against the format; 2 and 3 are the positions of the format and of the first variadic argument.
[[gnu::format(printf, 2, 3)]] void set_error(dvh_vk_context_t *c, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(c->last_error, sizeof c->last_error, format, args);
  va_end(args);
}

// Copies a text cut to the buffer.
void copy_text(char *out, size_t size, const char *text) {
  // The size must be at least 1, because size - 1 would wrap for 0. A null text gives n = 0 and so
  // an empty string; a text of 300 bytes into a 256-byte buffer keeps 255 and the terminator.
  const size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(out, text ? text : "", n);
  out[n] = '\0';
}

// Called by the validation layer with the context as user data. Returns VK_FALSE in every case,
// which lets the Vulkan call that raised the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT *data, void *user) {
  auto *c = static_cast<dvh_vk_context_t *>(user);
  if (!c) return VK_FALSE;
  const bool error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
  // The conditional picks one of two counters and the increment applies to that one; whatever
  // lacks the error bit counts as a warning.
  ++(error ? c->validation_errors : c->validation_warnings);
  if (data && data->pMessage) dvh_vk_log(c, "validation [%s]: %s", error ? "ERROR" : "WARN", data->pMessage);
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties> &list, const char *name) {
  for (const VkExtensionProperties &e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// Kind rank for the automatic choice: discrete 4, integrated 3, virtual 2, CPU 0, others 1.
int kind_rank(uint32_t type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 0;
    default:
      return 1;
  }
}

// Compares kind first, then Vulkan 1.2 support, then device-local memory. A discrete GPU with 4
// GiB thus beats an integrated one with 16 GiB, and of two discrete GPUs one with 1.2 beats a
// larger one with 1.1. Full equality gives false, so a search that replaces its best on true keeps
// the earlier device.
bool ranks_above(const dvh_vk_device_info_t &a, const dvh_vk_device_info_t &b) {
  const int ka = kind_rank(a.device_type), kb = kind_rank(b.device_type);
  if (ka != kb) return ka > kb;
  const bool a12 = a.api_version >= VK_API_VERSION_1_2, b12 = b.api_version >= VK_API_VERSION_1_2;
  if (a12 != b12) return a12;
  return a.device_local_bytes > b.device_local_bytes;
}

}  // namespace

namespace dvh_vk {
// Unset, empty, "0", "false" and "off" (the words in either case) count as off; other text, even
// "no", counts as on.
bool env_flag(const char *name) {
  const char *v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0 && strcasecmp(v, "false") != 0 && strcasecmp(v, "off") != 0;
}
}  // namespace dvh_vk

extern "C" {

// Without a context or a log callback nothing is formatted. The line is cut to 511 characters, and
// the callback gets a pointer to a stack buffer, so it must copy text it wants to keep.
void dvh_vk_log(dvh_vk_context_t *c, const char *format, ...) {
  if (!c || !c->log) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  c->log(line, c->log_user);
}

// Does nothing unless dvh_vk_create_instance turned on the debug-utils extension, which happens
// only when validation is asked for, so callers may name objects unconditionally.
void dvh_vk_set_object_name(dvh_vk_context_t *c, VkObjectType type, uint64_t handle, const char *name) {
  if (!c || !c->debug_utils || !c->vk.vkSetDebugUtilsObjectNameEXT || !handle || !name || !c->device) return;
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name;
  c->vk.vkSetDebugUtilsObjectNameEXT(c->device, &info);
}

// Creates the instance and leaves three results in the context: the instance handle,
// validation_layer and debug_utils. The last two tell dvh_vk_context_init whether a messenger can
// be made. Needs the global functions of the loader to be in place already.
VkResult dvh_vk_create_instance(dvh_vk_context_t *c, int32_t windowed, int32_t validation) {
  const dvh_vk_loader_t &vk = c->vk;
  uint32_t version = VK_API_VERSION_1_0;
  // A Vulkan 1.0 loader has no vkEnumerateInstanceVersion, so a missing function, like a failing
  // one, means 1.0.
  if (vk.vkEnumerateInstanceVersion && vk.vkEnumerateInstanceVersion(&version) != VK_SUCCESS)
    version = VK_API_VERSION_1_0;
  uint32_t count = 0;
  std::vector<VkExtensionProperties> offered;
  if (vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) == VK_SUCCESS) {
    offered.resize(count);
    // Error codes are negative, while VK_INCOMPLETE is positive and still delivers a usable part
    // of the list. The second resize trims the list to what was written, or empties it after an
    // error.
    if (vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data()) < 0) count = 0;
    offered.resize(count);
  }
  std::vector<const char *> extensions;
  if (windowed) {
    // A native window handle without an SDL window makes the context non-headless, yet surfaces
    // are made through SDL here, so such a setup is refused before an instance exists.
    if (!c->sdl_window && c->native_window) {
      set_error(c, "native_hwnd surface is only supported on Windows");
      return VK_ERROR_EXTENSION_NOT_PRESENT;
    }
    Uint32 n = 0;
    const char *const *names = SDL_Vulkan_GetInstanceExtensions(&n);
    if (!names || n == 0) {
      set_error(c, "SDL_Vulkan_GetInstanceExtensions failed: %s", SDL_GetError());
      return VK_ERROR_EXTENSION_NOT_PRESENT;
    }
    for (Uint32 i = 0; i < n && i < 28; ++i) extensions.push_back(names[i]);
  }
  std::vector<const char *> layers;
  // Validation is optional: when the layer is absent the instance is still created, just without
  // it. The option and the environment variable are equal ways of asking.
  if (validation || dvh_vk::env_flag("DVH_VK_VALIDATION")) {
    uint32_t layer_count = 0;
    if (vk.vkEnumerateInstanceLayerProperties &&
        vk.vkEnumerateInstanceLayerProperties(&layer_count, nullptr) == VK_SUCCESS) {
      std::vector<VkLayerProperties> list(layer_count);
      if (vk.vkEnumerateInstanceLayerProperties(&layer_count, list.data()) >= 0) {
        list.resize(layer_count);
        for (const VkLayerProperties &l : list)
          if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            c->validation_layer = 1;
            break;
          }
      }
    }
    // Looked up separately from the layer, so object names can work even when the validation layer
    // is not installed.
    if (has_extension(offered, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
      c->debug_utils = 1;
    }
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Quillane Voze: Dravenholt Zuduriraza";
  app.applicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  app.pEngineName = "DVH-VK";
  app.engineVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  // Asks for the highest version up to 1.2 that the loader offers: a 1.3 loader gives 1.2, a 1.1
  // loader 1.1. The version of the device itself is tested later, in
  // dvh_vk_gpu_check_requirements.
  app.apiVersion = version >= VK_API_VERSION_1_2   ? VK_API_VERSION_1_2
                   : version >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1
                                                   : VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  const VkResult result = vk.vkCreateInstance(&info, nullptr, &c->instance);
  if (result != VK_SUCCESS) {
    c->instance = VK_NULL_HANDLE;
    set_error(c, "vkCreateInstance failed: %s (%d)", dvh_vk_result_str(result), static_cast<int>(result));
  }
  return result;
}

// Returns the first entry of the table whose bit is set, so the table order is the preference:
// formats with stencil come before those without. With D32 and D16 both set the result is D32 and
// no stencil. With no match it returns 0 and zeroes the outputs; both output pointers may be null.
int32_t dvh_vk_pick_depth_format(uint32_t bits, uint32_t *format, int32_t *has_stencil) {
  static const struct {
    uint32_t bit;
    VkFormat format;
    int32_t stencil;
  } order[] = {{DVH_VK_DEPTH_D24S8, VK_FORMAT_D24_UNORM_S8_UINT, 1},
               {DVH_VK_DEPTH_D32S8, VK_FORMAT_D32_SFLOAT_S8_UINT, 1},
               {DVH_VK_DEPTH_D32, VK_FORMAT_D32_SFLOAT, 0},
               {DVH_VK_DEPTH_D16, VK_FORMAT_D16_UNORM, 0}};
  for (const auto &o : order)
    if (bits & o.bit) {
      if (format) *format = o.format;
      if (has_stencil) *has_stencil = o.stencil;
      return 1;
    }
  if (format) *format = 0;
  if (has_stencil) *has_stencil = 0;
  return 0;
}

// Decides whether the renderer can use a device and stores the first requirement that fails in
// reason. It reads only the record, not the device, and also writes the chosen depth format into
// it. On a refusal before the depth test, the depth fields stay as they were.
int32_t dvh_vk_gpu_check_requirements(dvh_vk_device_info_t *info, int32_t needs_presentation) {
  if (!info) return 0;
  info->usable = 0;
  info->reason[0] = '\0';
  auto refuse = [&](const char *text) {
    copy_text(info->reason, sizeof info->reason, text);
    return 0;
  };
  // Packed versions compare as plain integers because the major number sits above the minor. For
  // 1.0 the shifts in the message yield 1 and 0.
  if (info->api_version < VK_API_VERSION_1_1) {
    std::snprintf(info->reason, sizeof info->reason, "Vulkan API %u.%u below minimum 1.1",
                  info->api_version >> 22, (info->api_version >> 12) & 0x3FF);
    return 0;
  }
  if (info->graphics_family < 0) return refuse("no graphics queue family");
  if (needs_presentation && !info->has_swapchain) return refuse("missing VK_KHR_swapchain");
  if (needs_presentation && info->present_family < 0) return refuse("no presentation queue for surface");
  if (!dvh_vk_pick_depth_format(info->depth_format_bits, &info->depth_format, &info->depth_has_stencil))
    return refuse("no supported depth attachment format");
  info->usable = 1;
  return 1;
}

// Fills one record from driver queries and ends with the requirements check. An unsuitable device
// still gets a full record, which lets the selection name it and say why it was passed over. A
// null surface means headless: presentation is then neither searched for nor required.
void dvh_vk_inspect_physical_device(const dvh_vk_loader_t *loader, VkPhysicalDevice device,
                                    VkSurfaceKHR surface, dvh_vk_device_info_t *info) {
  if (!loader || !info) return;
  const dvh_vk_loader_t &vk = *loader;
  std::memset(info, 0, sizeof *info);
  // Family 0 is a valid index, so -1 has to mark "not found" after the memset.
  info->graphics_family = info->present_family = -1;
  VkPhysicalDeviceProperties p{};
  VkPhysicalDeviceFeatures f{};
  vk.vkGetPhysicalDeviceProperties(device, &p);
  vk.vkGetPhysicalDeviceFeatures(device, &f);
  copy_text(info->name, sizeof info->name, p.deviceName);
  info->vendor_id = p.vendorID;
  info->device_id = p.deviceID;
  info->device_type = p.deviceType;
  info->api_version = p.apiVersion;
  info->driver_version = p.driverVersion;
  dvh_vk_format_driver_version(p.vendorID, p.driverVersion, info->driver_version_text,
                               sizeof info->driver_version_text);
  info->anisotropy_supported = f.samplerAnisotropy ? 1 : 0;
  info->max_anisotropy = f.samplerAnisotropy ? p.limits.maxSamplerAnisotropy : 1.0f;
  info->non_solid_fill = f.fillModeNonSolid ? 1 : 0;
  info->colour_sample_counts = p.limits.framebufferColorSampleCounts;
  info->depth_sample_counts = p.limits.framebufferDepthSampleCounts;

  if (p.apiVersion >= VK_API_VERSION_1_1 && vk.vkGetPhysicalDeviceProperties2) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    // The driver structure became core in 1.2, so it is chained only for such devices. Otherwise
    // driverName stays empty and the name from the memset is kept.
    if (p.apiVersion >= VK_API_VERSION_1_2) id.pNext = &driver;
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &id};
    vk.vkGetPhysicalDeviceProperties2(device, &p2);
    std::memcpy(info->device_uuid, id.deviceUUID, sizeof info->device_uuid);
    if (driver.driverName[0]) copy_text(info->driver_name, sizeof info->driver_name, driver.driverName);
  }

  uint32_t count = 0;
  std::vector<VkExtensionProperties> extensions;
  if (vk.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) == VK_SUCCESS) {
    extensions.resize(count);
    if (vk.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) < 0) count = 0;
    extensions.resize(count);
  }
  info->has_swapchain = has_extension(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  VkPhysicalDeviceMemoryProperties memory{};
  vk.vkGetPhysicalDeviceMemoryProperties(device, &memory);
  if (has_extension(extensions, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) &&
      vk.vkGetPhysicalDeviceMemoryProperties2) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 m2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &budget};
    vk.vkGetPhysicalDeviceMemoryProperties2(device, &m2);
    // Adds up the device-local heaps, using a heap's budget where the driver reports one and its
    // full size where that is 0. Heaps of 8 GiB with a budget of 7 GiB and 1 GiB with none give 8
    // GiB.
    for (uint32_t i = 0; i < m2.memoryProperties.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
      if (m2.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        info->device_local_bytes +=
            budget.heapBudget[i] ? budget.heapBudget[i] : m2.memoryProperties.memoryHeaps[i].size;
  }
  // Reached with 0 when the budget extension is missing or found no device-local heap; the sum is
  // then made of full heap sizes. This total is the last tie-break in ranks_above.
  if (info->device_local_bytes == 0)
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
      if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        info->device_local_bytes += memory.memoryHeaps[i].size;

  // Position i sets bit i of depth_format_bits, so this order must agree with the DVH_VK_DEPTH_*
  // flags that dvh_vk_pick_depth_format tests.
  static const VkFormat depth[] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                   VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM};
  for (uint32_t i = 0; i < 4; ++i) {
    VkFormatProperties fp{};
    vk.vkGetPhysicalDeviceFormatProperties(device, depth[i], &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
      info->depth_format_bits |= 1u << i;
  }

  uint32_t families = 0;
  vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
  std::vector<VkQueueFamilyProperties> queue(families);
  vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &families, queue.data());
  queue.resize(families);
  // Looks for one family that does both graphics and presentation, keeping the first of each kind
  // as a fallback. If family 0 has graphics only, 1 presents only and 2 does both, the result is 2
  // and 2; without family 2 it is 0 and 1.
  for (uint32_t i = 0; i < families; ++i) {
    const bool graphics = (queue[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    VkBool32 presents = VK_FALSE;
    if (surface && vk.vkGetPhysicalDeviceSurfaceSupportKHR &&
        vk.vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents) != VK_SUCCESS)
      presents = VK_FALSE;
    if (surface && graphics && presents) {
      info->graphics_family = info->present_family = static_cast<int32_t>(i);
      break;
    }
    if (graphics && info->graphics_family < 0) info->graphics_family = static_cast<int32_t>(i);
    if (presents && info->present_family < 0) info->present_family = static_cast<int32_t>(i);
    // Without a surface the first graphics family settles the search, and present_family stays -1.
    if (!surface && info->graphics_family >= 0) break;
  }
  dvh_vk_gpu_check_requirements(info, surface != VK_NULL_HANDLE);
}

// Must run before dvh_vk_gpu_select, which matches requests against the labels and puts them in
// its messages. The ids are written for the whole list first, then the labels are made over the
// list in one call.
void dvh_vk_gpu_assign_labels(dvh_vk_device_info_t *infos, uint32_t count) {
  if (!infos) return;
  for (uint32_t i = 0; i < count; ++i) {
    dvh_vk_device_info_t &d = infos[i];
    dvh_gpu_id_format(d.vendor_id, d.device_id, d.device_uuid, d.id_text, sizeof d.id_text);
  }
  dvh_gpu_label_records(infos, count);
}

int32_t dvh_vk_environment_override(void) {
  return dvh_vk::env_flag("DRI_PRIME") || dvh_vk::env_flag("MESA_VK_DEVICE_SELECT") ||
         dvh_vk::env_flag("VK_LOADER_DEVICE_SELECT") || dvh_vk::env_flag("__NV_PRIME_RENDER_OFFLOAD");
}

// Returns the index of the device to use, or -1 when none is usable. A usable match for the
// request wins; otherwise the choice falls back to the automatic ranking rather than failing. The
// message is written on success as well as on failure and says which path was taken.
int32_t dvh_vk_gpu_select(const dvh_vk_device_info_t *infos, uint32_t count, const char *request,
                          int32_t environment_override, char *message, size_t message_size) {
  if (message && message_size) message[0] = '\0';
  if (!infos || count == 0) {
    dvh_vk::fail(message, message_size, "no Vulkan physical devices found");
    return -1;
  }
  const bool automatic = dvh_gpu_request_is_auto(request) != 0;
  const dvh_vk_device_info_t *named_unusable = nullptr;
  if (!automatic) {
    for (uint32_t i = 0; i < count; ++i) {
      const dvh_vk_device_info_t &d = infos[i];
      if (!dvh_gpu_match_request(request, d.label, d.name, d.vendor_id, d.device_id, d.device_uuid)) continue;
      if (d.usable) {
        dvh_vk::fail(message, message_size, "selected requested GPU '%s'", d.label);
        return static_cast<int32_t>(i);
      }
      // The search goes on after an unusable match, since a later device may match the same
      // request and be usable. If none is, this one is named in the message.
      named_unusable = &d;
    }
  }
  // Two answers from one pass: first is the first usable device in the order Vulkan listed them,
  // best the highest by ranks_above. With an integrated GPU at 0 and a discrete one at 1, first is
  // 0 and best is 1.
  int32_t first = -1, best = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!infos[i].usable) continue;
    if (first < 0)
      first = best = static_cast<int32_t>(i);
    else if (ranks_above(infos[i], infos[best]))
      best = static_cast<int32_t>(i);
  }
  if (best < 0) {
    if (named_unusable && named_unusable->reason[0])
      dvh_vk::fail(message, message_size,
                   "requested GPU '%s' is unusable (%s) and no other usable GPU exists",
                   named_unusable->label, named_unusable->reason);
    else
      dvh_vk::fail(message, message_size, "no Vulkan device meets minimum requirements");
    return -1;
  }
  // The override variables steer the device order from outside, so the listed order is followed
  // instead of the ranking. This applies only to an automatic request; a named one that was not
  // found still gets best.
  if (automatic && environment_override) {
    dvh_vk::fail(message, message_size, "selected loader-preferred GPU '%s' (environment override)",
                 infos[first].label);
    return first;
  }
  const dvh_vk_device_info_t &chosen = infos[best];
  if (named_unusable)
    dvh_vk::fail(message, message_size, "requested GPU '%s' unusable (%s); auto-selected '%s'",
                 named_unusable->label, named_unusable->reason, chosen.label);
  else if (automatic)
    dvh_vk::fail(message, message_size, "auto-selected %s GPU '%s'",
                 dvh_vk_device_type_str(chosen.device_type), chosen.label);
  else
    dvh_vk::fail(message, message_size, "requested GPU '%s' not found; auto-selected '%s'", request,
                 chosen.label);
  return best;
}

// Returns 1 with a ready context, or 0 with the cause in last_error. The context is zeroed first
// without releasing its contents, so one already in use must be shut down before. It must also
// stay at the same address afterwards: the messenger keeps a pointer to it, and the allocator is
// handed pointers to its members.
int32_t dvh_vk_context_init(dvh_vk_context_t *c, const dvh_vk_context_options_t *options) {
  if (!c) return 0;
  std::memset(c, 0, sizeof *c);
  if (!options) {
    set_error(c, "no Vulkan context options");
    return 0;
  }
  c->sdl_window = options->sdl_window;
  c->native_window = options->native_window;
  c->headless = !c->sdl_window && !c->native_window;
  c->log = options->log;
  c->log_user = options->log_user;
  if (options->pipeline_cache_path && *options->pipeline_cache_path)
    copy_text(c->pipeline_cache_path, sizeof c->pipeline_cache_path, options->pipeline_cache_path);
  // Shared exit for the failing steps. Shutdown skips handles that are still null, which is why
  // each failing step resets its own handle before coming here.
  auto fail = [c]() {
    dvh_vk_context_shutdown(c);
    return 0;
  };
  dvh_vk_loader_t &vk = c->vk;
  if (!dvh_vk_loader_open(&vk, !c->headless, c->last_error, sizeof c->last_error)) return fail();
  if (dvh_vk_create_instance(c, !c->headless, options->validation) != VK_SUCCESS) return fail();
  if (!dvh_vk_loader_load_instance(&vk, c->instance, c->last_error, sizeof c->last_error)) return fail();
  if (c->validation_layer && c->debug_utils && vk.vkCreateDebugUtilsMessengerEXT) {
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity = 0x1100;
    info.messageType = 7;
    info.pfnUserCallback = debug_callback;
    info.pUserData = c;
    if (vk.vkCreateDebugUtilsMessengerEXT(c->instance, &info, nullptr, &c->messenger) != VK_SUCCESS)
      c->messenger = VK_NULL_HANDLE;
  }
  if (!c->headless) {
    if (!c->sdl_window) {
      set_error(c, "no window handle for Vulkan surface");
      return fail();
    }
    // The surface has to exist before the devices are inspected, because each queue family is
    // asked whether it can present to this very surface.
    if (!SDL_Vulkan_CreateSurface(static_cast<SDL_Window *>(c->sdl_window), c->instance, nullptr,
                                  &c->surface)) {
      c->surface = VK_NULL_HANDLE;
      set_error(c, "SDL_Vulkan_CreateSurface failed: %s", SDL_GetError());
      return fail();
    }
  }
  uint32_t count = 0;
  VkResult result = vk.vkEnumeratePhysicalDevices(c->instance, &count, nullptr);
  if (result != VK_SUCCESS || count == 0) {
    set_error(c, "vkEnumeratePhysicalDevices found no Vulkan GPU (%s)", dvh_vk_result_str(result));
    return fail();
  }
  // Devices beyond the array are ignored. The second call then returns VK_INCOMPLETE, which is
  // accepted below for that reason.
  if (count > DVH_VK_MAX_DEVICES) count = DVH_VK_MAX_DEVICES;
  VkPhysicalDevice devices[DVH_VK_MAX_DEVICES] = {};
  result = vk.vkEnumeratePhysicalDevices(c->instance, &count, devices);
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    set_error(c, "vkEnumeratePhysicalDevices failed: %s", dvh_vk_result_str(result));
    return fail();
  }
  // The list is big; keep it off the stack of the game's thread.
  std::vector<dvh_vk_device_info_t> infos(count);
  for (uint32_t i = 0; i < count; ++i) dvh_vk_inspect_physical_device(&vk, devices[i], c->surface, &infos[i]);
  dvh_vk_gpu_assign_labels(infos.data(), count);
  const int32_t chosen = dvh_vk_gpu_select(infos.data(), count, options->gpu_request,
                                           dvh_vk_environment_override(), c->selection, sizeof c->selection);
  if (chosen < 0) {
    set_error(c, "%s", c->selection);
    return fail();
  }
  c->physical_device = devices[chosen];
  c->device_info = infos[chosen];
  vk.vkGetPhysicalDeviceProperties(c->physical_device, &c->properties);
  vk.vkGetPhysicalDeviceMemoryProperties(c->physical_device, &c->memory_properties);
  c->graphics_family = static_cast<uint32_t>(c->device_info.graphics_family);
  // A headless record has present_family -1, which would turn into a huge index in the cast, so
  // the graphics family stands in.
  c->present_family = c->headless ? c->graphics_family : static_cast<uint32_t>(c->device_info.present_family);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queues[2] = {{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO},
                                       {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO}};
  queues[0].queueFamilyIndex = c->graphics_family;
  queues[0].queueCount = 1;
  queues[0].pQueuePriorities = &priority;
  queues[1] = queues[0];
  queues[1].queueFamilyIndex = c->present_family;
  // Requests a feature only where the device reported it, since vkCreateDevice fails when asked
  // for an unsupported one.
  c->features.samplerAnisotropy = c->device_info.anisotropy_supported ? VK_TRUE : VK_FALSE;
  c->features.fillModeNonSolid = c->device_info.non_solid_fill ? VK_TRUE : VK_FALSE;
  const char *swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // Vulkan wants each family listed once, so the second entry, a copy of the first with the other
  // index, counts only when the families differ.
  info.queueCreateInfoCount = c->present_family != c->graphics_family ? 2 : 1;
  info.pQueueCreateInfos = queues;
  info.pEnabledFeatures = &c->features;
  info.enabledExtensionCount = c->headless ? 0 : 1;
  info.ppEnabledExtensionNames = c->headless ? nullptr : &swapchain;
  result = vk.vkCreateDevice(c->physical_device, &info, nullptr, &c->device);
  if (result != VK_SUCCESS) {
    c->device = VK_NULL_HANDLE;
    set_error(c, "vkCreateDevice on '%s' failed: %s (%d)", c->device_info.label, dvh_vk_result_str(result),
              static_cast<int>(result));
    return fail();
  }
  if (!dvh_vk_loader_load_device(&vk, c->device, c->last_error, sizeof c->last_error)) return fail();
  // With a shared family both calls return the same queue, so graphics_queue and present_queue may
  // be equal.
  vk.vkGetDeviceQueue(c->device, c->graphics_family, 0, &c->graphics_queue);
  vk.vkGetDeviceQueue(c->device, c->present_family, 0, &c->present_queue);
  dvh_vk_allocator_init(&c->allocator, c->device, &c->vk, &c->memory_properties,
                        c->properties.limits.bufferImageGranularity, &c->lifetime);
  // The pipeline cache only saves time, so no failure here stops initialisation. If creation fails
  // with data from disk, it is tried again empty; if that fails too, the handle stays null, which
  // Vulkan accepts when pipelines are created.
  if (vk.vkCreatePipelineCache) {
    const std::vector<uint8_t> initial =
        c->pipeline_cache_path[0] ? dvh_vk::read_pipeline_cache(c->pipeline_cache_path, c->properties)
                                  : std::vector<uint8_t>();
    VkPipelineCacheCreateInfo cache{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    cache.initialDataSize = initial.size();
    cache.pInitialData = initial.empty() ? nullptr : initial.data();
    if (vk.vkCreatePipelineCache(c->device, &cache, nullptr, &c->pipeline_cache) != VK_SUCCESS) {
      c->pipeline_cache = VK_NULL_HANDLE;
      if (!initial.empty()) {
        cache.initialDataSize = 0;
        cache.pInitialData = nullptr;
        if (vk.vkCreatePipelineCache(c->device, &cache, nullptr, &c->pipeline_cache) != VK_SUCCESS)
          c->pipeline_cache = VK_NULL_HANDLE;
      }
    }
  }
  // Set last, so dvh_vk_context_recreate_surface refuses a context that is only partly built.
  c->initialised = 1;
  return 1;
}

// Destroys children before parents: device objects, device, surface, messenger, instance, then the
// loader. Handles are nulled on the way, so a repeated call finds none of them to destroy.
// last_error is not cleared here, which keeps the cause of a failed initialisation readable.
void dvh_vk_context_shutdown(dvh_vk_context_t *c) {
  if (!c) return;
  dvh_vk_loader_t &vk = c->vk;
  if (c->device) {
    // The GPU may still be working on submitted frames; nothing it uses may be destroyed before it
    // is idle.
    if (vk.vkDeviceWaitIdle) vk.vkDeviceWaitIdle(c->device);
    if (c->pipeline_cache) {
      // Saving reads the data out of the live cache object, so it has to come before the destroy
      // call.
      dvh_vk_context_save_pipeline_cache(c);
      if (vk.vkDestroyPipelineCache) vk.vkDestroyPipelineCache(c->device, c->pipeline_cache, nullptr);
      c->pipeline_cache = VK_NULL_HANDLE;
    }
    dvh_vk_allocator_shutdown(&c->allocator);
    if (vk.vkDestroyDevice) vk.vkDestroyDevice(c->device, nullptr);
    c->device = VK_NULL_HANDLE;
  }
  if (c->surface) {
    if (c->sdl_window)
      SDL_Vulkan_DestroySurface(c->instance, c->surface, nullptr);
    else if (vk.vkDestroySurfaceKHR)
      vk.vkDestroySurfaceKHR(c->instance, c->surface, nullptr);
    c->surface = VK_NULL_HANDLE;
  }
  // Kept until after the device and surface are gone, so validation messages about their
  // destruction are still counted and logged. It belongs to the instance and must go before it.
  if (c->messenger && vk.vkDestroyDebugUtilsMessengerEXT)
    vk.vkDestroyDebugUtilsMessengerEXT(c->instance, c->messenger, nullptr);
  c->messenger = VK_NULL_HANDLE;
  if (c->instance && vk.vkDestroyInstance) vk.vkDestroyInstance(c->instance, nullptr);
  c->instance = VK_NULL_HANDLE;
  // Comes last because the destroy calls above go through the function pointers in this loader.
  dvh_vk_loader_close(&vk);
  c->initialised = 0;
}

// Replaces the window surface while instance, device and queues stay. A swapchain made from the
// old surface must be destroyed by the caller first, as Vulkan requires. Returns 0 for a headless
// or uninitialised context.
int32_t dvh_vk_context_recreate_surface(dvh_vk_context_t *c) {
  if (!c || !c->initialised || c->headless) return 0;
  if (!c->sdl_window) {
    if (c->surface && c->vk.vkDestroySurfaceKHR) {
      c->vk.vkDestroySurfaceKHR(c->instance, c->surface, nullptr);
      c->surface = VK_NULL_HANDLE;
      set_error(c, "no window handle for Vulkan surface");
    }
    return 0;
  }
  if (c->surface) SDL_Vulkan_DestroySurface(c->instance, c->surface, nullptr);
  // Nulled before the new attempt, so a failure leaves no stale handle: shutdown then skips the
  // surface, and this function can be called again later.
  c->surface = VK_NULL_HANDLE;
  if (!SDL_Vulkan_CreateSurface(static_cast<SDL_Window *>(c->sdl_window), c->instance, nullptr,
                                &c->surface)) {
    c->surface = VK_NULL_HANDLE;
    set_error(c, "SDL_Vulkan_CreateSurface failed: %s", SDL_GetError());
    return 0;
  }
  return 1;
}

}  // extern "C"
