/*
 * Finds out whether Vulkan can be used on this machine without opening a window, and serves the
 * startup text and the built-in shader list. The probe builds a temporary headless context from a
 * loader, creates an instance, inspects the physical devices, picks one and shuts the context down
 * again, leaving only the result record. Each stage that fails sets its own status, so the caller
 * can tell how far the probe came. The shader functions share one bundle table, from which the
 * modules are created or destroyed as a complete set.
 */
#include "dvh_vk_probe.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "vk_text.h"

using dvh_vk::fail;

namespace {
// The cases are the values of VkPresentModeKHR.
const char *present_mode_name(uint32_t mode) {
  switch (mode) {
    case 0:
      return "IMMEDIATE";
    case 1:
      return "MAILBOX";
    case 2:
      return "FIFO";
    case 3:
      return "FIFO_RELAXED";
    default:
      return "OTHER";
  }
}

// The cases are VkFormat values; a format outside these four is still usable and merely prints as
// OTHER.
const char *surface_format_name(uint32_t format) {
  switch (format) {
    case 44:
      return "B8G8R8A8_UNORM";
    case 50:
      return "B8G8R8A8_SRGB";
    case 37:
      return "R8G8B8A8_UNORM";
    case 43:
      return "R8G8B8A8_SRGB";
    default:
      return "OTHER";
  }
}

void clear(dvh_vk_probe_result_t *r) {
  std::memset(r, 0, sizeof *r);
  // Zero would name the first device, so "none chosen" has to be -1.
  r->chosen = -1;
}
}  // namespace

extern "C" {

const char *dvh_vk_probe_status_name(uint32_t status) {
  // Indexed by the status value, so the order must follow the DVH_VK_PROBE_ constants. A value of
  // 8 or more reads as "not_run".
  static const char *const names[] = {"not_run",      "ok",          "loader",    "instance",
                                      "entry_points", "enumeration", "no_device", "no_usable_device"};
  return status < 8 ? names[status] : "not_run";
}

int32_t dvh_vk_probe_headless(const char *request, dvh_vk_probe_result_t *result) {
  if (!result) return 0;
  clear(result);
  dvh_vk_loader_t loader;
  // A failed open leaves its reason in the result's message. On success the loader passes to
  // dvh_vk_probe_loader, which clears the result again and takes care of closing.
  if (!dvh_vk_loader_open(&loader, 0, result->message, sizeof result->message)) {
    result->status = DVH_VK_PROBE_LOADER;
    return 0;
  }
  return dvh_vk_probe_loader(&loader, request, result);
}

// Takes over the loader: once both pointers are accepted, the caller's record is zeroed and must
// not be used or closed again.
int32_t dvh_vk_probe_loader(dvh_vk_loader_t *loader, const char *request, dvh_vk_probe_result_t *result) {
  if (!loader || !result) return 0;
  clear(result);
  // The context record is large; the probe may run on an interface thread with a small stack.
  auto context = std::make_unique<dvh_vk_context_t>();
  dvh_vk_context_t *c = context.get();
  std::memset(c, 0, sizeof *c);
  c->headless = 1;
  c->vk = *loader;
  std::memset(loader, 0, sizeof *loader);
  const dvh_vk_loader_t &vk = c->vk;
  // The steps sit in a lambda so that every early return still reaches the shutdown below.
  [&] {
    if (dvh_vk_create_instance(c, 0, 0) != VK_SUCCESS) {
      result->status = DVH_VK_PROBE_INSTANCE;
      // The reason is held in the context, which is about to go, so it is copied into the result.
      fail(result->message, sizeof result->message, "%s", c->last_error);
      return;
    }
    if (!dvh_vk_loader_load_instance(&c->vk, c->instance, result->message, sizeof result->message)) {
      result->status = DVH_VK_PROBE_ENTRY_POINTS;
      return;
    }
    uint32_t count = 0;
    VkResult r = vk.vkEnumeratePhysicalDevices(c->instance, &count, nullptr);
    VkPhysicalDevice devices[DVH_VK_MAX_DEVICES] = {};
    if (r == VK_SUCCESS && count > 0) {
      // Keeps the second call within the fixed array. With more devices than that it answers
      // VK_INCOMPLETE, which is accepted below, and the surplus is ignored.
      if (count > DVH_VK_MAX_DEVICES) count = DVH_VK_MAX_DEVICES;
      r = vk.vkEnumeratePhysicalDevices(c->instance, &count, devices);
    }
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
      result->status = DVH_VK_PROBE_ENUMERATION;
      fail(result->message, sizeof result->message, "vkEnumeratePhysicalDevices failed: %s (%d)",
           dvh_vk_result_str(r), static_cast<int>(r));
      return;
    }
    if (count == 0) {
      result->status = DVH_VK_PROBE_NO_DEVICE;
      fail(result->message, sizeof result->message, "no Vulkan physical devices found");
      return;
    }
    // The null surface means that presentation to a window is not part of this check.
    for (uint32_t i = 0; i < count; ++i)
      dvh_vk_inspect_physical_device(&vk, devices[i], VK_NULL_HANDLE, &result->devices[i]);
    // Labels are given over the complete list, so every device has to be inspected first; the
    // choice follows once they are set.
    dvh_vk_gpu_assign_labels(result->devices, count);
    result->device_count = count;
    result->chosen = dvh_vk_gpu_select(result->devices, count, request, dvh_vk_environment_override(),
                                       result->message, sizeof result->message);
    result->usable = result->chosen >= 0;
    // Devices were found but none qualified: the list stays filled in, so the caller can show why.
    result->status = result->usable ? DVH_VK_PROBE_OK : DVH_VK_PROBE_NO_USABLE_DEVICE;
  }();
  dvh_vk_context_shutdown(c);
  return result->usable;
}

void dvh_vk_format_startup_summary(const dvh_vk_context_t *c, uint32_t present_mode, uint32_t surface_format,
                                   uint32_t internal_width, uint32_t internal_height, uint32_t samples,
                                   float anisotropy, char *text, size_t size) {
  if (!c || !text || size == 0) return;
  const dvh_vk_device_info_t &d = c->device_info;
  // Vulkan packs the version as 7 bits major, 10 minor and 12 patch below the variant bits:
  // 0x00403000 prints as 1.3.0. The memory size is shifted down to MiB, so 8 GiB prints as 8192.
  const uint32_t api = d.api_version;
  const bool named = d.driver_name[0] != '\0';
  std::snprintf(text, size,
                "Vulkan %u.%u.%u | GPU: %s (%s, id=%s) | driver: %s%s%s | VRAM: %u MiB | present: %s (%s) | "
                "internal: %ux%u | MSAA: %ux | aniso: %.0fx",
                (api >> 22) & 0x7F, (api >> 12) & 0x3FF, api & 0xFFF, d.label,
                dvh_vk_device_type_str(d.device_type), d.id_text, named ? d.driver_name : "driver",
                named ? " " : "", d.driver_version_text, static_cast<uint32_t>(d.device_local_bytes >> 20),
                present_mode_name(present_mode), surface_format_name(surface_format), internal_width,
                internal_height, samples, static_cast<double>(anisotropy));
}

uint32_t dvh_vk_shader_count(void) {
  return DVH_VK_SHADER_COUNT;
}

const char *dvh_vk_shader_name(uint32_t index) {
  return index < DVH_VK_SHADER_COUNT ? k_vk_spv_bundle[index].name : "";
}

// The size is in bytes, not words, as VkShaderModuleCreateInfo expects. An unknown index gives
// null and size 0.
const uint32_t *dvh_vk_shader_words(uint32_t index, uint32_t *size) {
  const bool known = index < DVH_VK_SHADER_COUNT;
  if (size) *size = known ? k_vk_spv_bundle[index].size : 0;
  return known ? k_vk_spv_bundle[index].words : nullptr;
}

int32_t dvh_vk_shader_is_vertex(uint32_t index) {
  return index < DVH_VK_SHADER_COUNT && k_vk_spv_bundle[index].vertex;
}

const char *dvh_vk_shader_bundle_sha256(void) {
  return k_vk_spv_bundle_sha256;
}

// All or nothing: after a return of 0 every entry of the array is null. The array must have room
// for DVH_VK_SHADER_COUNT handles.
int32_t dvh_vk_shaders_create(dvh_vk_context_t *c, VkShaderModule *modules) {
  if (!modules) return 0;
  // Cleared before anything can fail, so that the destroy call after a partial creation finds null
  // in the entries not reached.
  std::memset(modules, 0, sizeof(VkShaderModule) * DVH_VK_SHADER_COUNT);
  if (!c || !c->device || !c->vk.vkCreateShaderModule) return 0;
  for (uint32_t i = 0; i < DVH_VK_SHADER_COUNT; ++i) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = k_vk_spv_bundle[i].size;
    info.pCode = k_vk_spv_bundle[i].words;
    if (c->vk.vkCreateShaderModule(c->device, &info, nullptr, &modules[i]) != VK_SUCCESS) {
      modules[i] = VK_NULL_HANDLE;
      dvh_vk_shaders_destroy(c, modules);
      return 0;
    }
    dvh_vk_set_object_name(c, VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(modules[i]),
                           k_vk_spv_bundle[i].name);
  }
  return 1;
}

void dvh_vk_shaders_destroy(dvh_vk_context_t *c, VkShaderModule *modules) {
  if (!c || !modules) return;
  for (uint32_t i = 0; i < DVH_VK_SHADER_COUNT; ++i) {
    if (modules[i] && c->vk.vkDestroyShaderModule)
      c->vk.vkDestroyShaderModule(c->device, modules[i], nullptr);
    // Nulling the handle makes a second call on the same array harmless.
    modules[i] = VK_NULL_HANDLE;
  }
}

}  // extern "C"
