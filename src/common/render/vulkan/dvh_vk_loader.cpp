/*
 * Fills a table of Vulkan function pointers in steps, each using a pointer found by the one
 * before. Both ways of opening end in dvh_vk_loader_bind, which sets `loaded`; the instance step
 * refuses to run without it, and the device step needs the vkGetDeviceProcAddr that the instance
 * step fetched. A failure while opening gives the library back and leaves the record empty, but
 * one in the two later steps keeps the library and a partly filled table, so the caller still has
 * to close it.
 */
#include "dvh_vk_loader.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstring>

#include "vk_text.h"

using dvh_vk::fail;

namespace {
// Only the pointers are kept, so the strings must outlive any direct open that uses them.
const char *s_first = nullptr;
const char *s_second = nullptr;

void release(dvh_vk_loader_t *loader) {
  if (loader->through_sdl) SDL_Vulkan_UnloadLibrary();
  if (loader->library) SDL_UnloadObject(static_cast<SDL_SharedObject *>(loader->library));
  // Also clears function pointers that would otherwise point into an unloaded library, and makes a
  // second release do nothing.
  std::memset(loader, 0, sizeof *loader);
}

int open_through_sdl(dvh_vk_loader_t *loader, char *error, size_t error_size) {
  if (!SDL_Vulkan_LoadLibrary(nullptr))
    return fail(error, error_size, "SDL_Vulkan_LoadLibrary failed: %s", SDL_GetError());
  // Set before binding, because a failed bind calls release(), which picks the way to unload from
  // this flag.
  loader->through_sdl = 1;
  auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (!gipa) {
    release(loader);
    return fail(error, error_size, "SDL_Vulkan_GetVkGetInstanceProcAddr returned NULL");
  }
  return dvh_vk_loader_bind(loader, gipa, error, error_size);
}

int open_directly(dvh_vk_loader_t *loader, char *error, size_t error_size) {
  SDL_SharedObject *library = SDL_LoadObject(s_first ? s_first : "libvulkan.so.1");
  if (!library) library = SDL_LoadObject(s_second ? s_second : "libvulkan.so");
  if (!library) return fail(error, error_size, "Vulkan loader library not found (%s)", SDL_GetError());
  auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_LoadFunction(library, "vkGetInstanceProcAddr"));
  if (!gipa) {
    SDL_UnloadObject(library);
    return fail(error, error_size, "vkGetInstanceProcAddr symbol not found in Vulkan loader");
  }
  loader->library = library;
  return dvh_vk_loader_bind(loader, gipa, error, error_size);
}
}  // namespace

extern "C" {

void dvh_vk_loader_set_library_names(const char *first, const char *second) {
  s_first = first;
  s_second = second;
}

int32_t dvh_vk_loader_open(dvh_vk_loader_t *loader, int32_t through_sdl, char *error, size_t error_size) {
  if (!loader) return 0;
  // A handle still in the record is forgotten here without being unloaded, so close an open record
  // first.
  std::memset(loader, 0, sizeof *loader);
  return through_sdl ? open_through_sdl(loader, error, error_size) : open_directly(loader, error, error_size);
}

int32_t dvh_vk_loader_bind(dvh_vk_loader_t *loader, PFN_vkGetInstanceProcAddr gipa, char *error,
                           size_t error_size) {
  if (!loader) return 0;
  loader->vkGetInstanceProcAddr = gipa;
// Vulkan answers only global commands without an instance. A null `gipa` leaves all of them null,
// which ends in the failure below.
#define DVH_VK_BIND(name) \
  loader->name = gipa ? reinterpret_cast<PFN_##name>(gipa(VK_NULL_HANDLE, #name)) : nullptr;
  DVH_VK_GLOBAL_FUNCS(DVH_VK_BIND)
#undef DVH_VK_BIND
  if (!loader->vkCreateInstance || !loader->vkEnumerateInstanceExtensionProperties) {
    release(loader);
    return fail(error, error_size,
                "Vulkan loader missing vkCreateInstance / vkEnumerateInstanceExtensionProperties");
  }
  loader->loaded = 1;
  return 1;
}

int32_t dvh_vk_loader_load_instance(dvh_vk_loader_t *loader, VkInstance instance, char *error,
                                    size_t error_size) {
  if (!loader || !loader->loaded || !loader->vkGetInstanceProcAddr || !instance)
    return fail(error, error_size, "invalid Vulkan loader or instance");
  int missing = 0;
// A gap is counted rather than ending the loop, so the remaining pointers are still filled.
// Entries marked 0 may stay null without an error and must be tested before use.
#define DVH_VK_LOAD(name, required)                                                            \
  loader->name = reinterpret_cast<PFN_##name>(loader->vkGetInstanceProcAddr(instance, #name)); \
  if ((required) && !loader->name) ++missing;
  DVH_VK_INSTANCE_FUNCS(DVH_VK_LOAD)
#undef DVH_VK_LOAD
  if (missing) return fail(error, error_size, "Vulkan instance missing core entry points");
  return 1;
}

int32_t dvh_vk_loader_load_device(dvh_vk_loader_t *loader, VkDevice device, char *error, size_t error_size) {
  if (!loader || !loader->vkGetDeviceProcAddr || !device)
    return fail(error, error_size, "invalid Vulkan loader or device");
  int missing = 0;
#define DVH_VK_LOAD(name, required)                                                        \
  loader->name = reinterpret_cast<PFN_##name>(loader->vkGetDeviceProcAddr(device, #name)); \
  if ((required) && !loader->name) ++missing;
  DVH_VK_DEVICE_FUNCS(DVH_VK_LOAD)
#undef DVH_VK_LOAD
  if (missing) return fail(error, error_size, "Vulkan device missing core entry points");
  return 1;
}

void dvh_vk_loader_close(dvh_vk_loader_t *loader) {
  if (loader) release(loader);
}

}  // extern "C"
