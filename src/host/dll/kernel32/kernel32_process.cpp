// Modules (the guest image, translated guest DLLs and the emulated DLLs as pseudo modules),
// resources of a mapped image, process exit, the system and memory records, and the small
// string and debug calls.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dvh_time.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_log.h"
#include "lx_modules.h"
#include "lz32.h"

namespace {

// Answers the guest's questions about modules, resources, the machine and its memory, and carries
// out process exit and small string calls. A module name is looked up among the loadable modules
// first and then, reduced to a short key, among the emulated DLLs, which have a handle but nothing
// to load. Record-filling calls check the whole guest destination before writing and lay out
// fields by byte offset. The resource calls form a chain in which the address found first is
// handed through unchanged.
constexpr uint32_t kModuleBase = 0x7FF00000u;
constexpr uint32_t kKnownModules = 11;

uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

// The known-DLL key of a name: the part after the last separator, lower-cased, at most 63
// characters, ".dll" added when it has no dot and room remains.
void module_key(const char *name, char *key, size_t capacity) {
  // "C:\WINDOWS\KERNEL32" becomes "kernel32.dll", so a path, its letter case or a left-out
  // extension does not matter to the lookup.
  const char *part = name;
  for (const char *p = name; *p; ++p)
    if (*p == '\\' || *p == '/') part = p + 1;
  size_t n = 0;
  for (; part[n] && n < 63 && n + 1 < capacity; ++n)
    key[n] = (part[n] >= 'A' && part[n] <= 'Z') ? char(part[n] + 32) : part[n];
  key[n] = 0;
  // The five bytes copied include the terminator. With a 64-byte key, a name of up to 59
  // characters gets the suffix; a longer one stays as it is.
  if (!strchr(key, '.') && n + 4 < 64 && n + 5 <= capacity) memcpy(key + n, ".dll", 5);
}

void put16(uint8_t *p, uint16_t v) {
  memcpy(p, &v, 2);
}
void put32(uint8_t *p, uint32_t v) {
  memcpy(p, &v, 4);
}

// Windows-1252 shown as Latin-1: the stand-in of the code-page conversion.
void latin1_to_utf8(const char *text, char *out, size_t capacity) {
  size_t o = 0;
  // Stops while two bytes and the terminator still fit, so a two-byte character is never cut in
  // half.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && o + 3 < capacity; ++p) {
    if (*p < 0x80) {
      out[o++] = char(*p);
    } else {
      // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte and the low six into the
      // second.
      out[o++] = char(0xC0 | (*p >> 6));
      out[o++] = char(0x80 | (*p & 0x3F));
    }
  }
  if (capacity) out[o < capacity ? o : capacity - 1] = 0;
}

}  // namespace

extern "C" {

void hle_exit_process(uint32_t code) {
  // An installed handler replaces the host's exit. If it returns, so does this function, and
  // callers must cope with that.
  if (hle_exit_handler_t handler = hle_exit_handler()) {
    handler(code);
    return;
  }
  exit(int(code));
}

uint64_t k_ExitProcess(const uint32_t *args, void *) {
  lx_log("hle", "ExitProcess(%u)", args[0]);
  hle_exit_process(args[0]);
  return 0;
}

uint64_t k_GetTickCount(const uint32_t *, void *) {
  return dvh_time_ms();
}
uint64_t k_GetLastError(const uint32_t *, void *) {
  return hle_last_error();
}

uint64_t k_OutputDebugStringA(const uint32_t *args, void *) {
  const char *text = k_guest_text(args[0]);
  if (!text) return 0;
  char utf8[2048];
  if (k_hooks().text_to_utf8)
    k_hooks().text_to_utf8(text, utf8, sizeof utf8);
  else
    latin1_to_utf8(text, utf8, sizeof utf8);
  lx_log("guest", "%s", utf8);
  return 0;
}

uint64_t k_lstrlenA(const uint32_t *args, void *) {
  const char *text = k_guest_text(args[0]);
  return text ? strlen(text) : 0;
}

uint64_t k_lstrcpyA(const uint32_t *args, void *) {
  const char *source = k_guest_text(args[1]);
  if (!source) return 0;
  // Counts the terminator, so the destination is checked for everything that will be written.
  const uint32_t length = uint32_t(strlen(source)) + 1;
  void *target = args[0] ? gm_ptr_checked(args[0], length, 1) : nullptr;
  if (!target) return 0;
  // Source and target are both guest addresses and may overlap, which memcpy does not allow.
  memmove(target, source, length);
  return args[0];
}

uint64_t k_GetSystemInfo(const uint32_t *args, void *) {
  uint8_t *out = static_cast<uint8_t *>(args[0] ? gm_ptr_checked(args[0], 36, 1) : nullptr);
  if (!out) return 0;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // Kept within 1 to 32 because the affinity mask below has one bit per processor.
  const uint32_t n = online < 1 ? 1 : online > 32 ? 32 : uint32_t(online);
  memset(out, 0, 36);
  put32(out + 4, 4096);
  put32(out + 8, 0x00010000u);
  put32(out + 12, 0x7FFEFFFFu);
  // Four processors give 0xF. 32 needs its own case, as shifting a 32-bit value by 32 is
  // undefined.
  put32(out + 16, n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
  put32(out + 20, n);
  put32(out + 24, 586);
  put32(out + 28, 0x10000u);
  put16(out + 32, 6);
  return 0;
}

uint64_t k_GlobalMemoryStatus(const uint32_t *args, void *) {
  uint8_t *out = static_cast<uint8_t *>(args[0] ? gm_ptr_checked(args[0], 32, 1) : nullptr);
  if (!out) return 0;
  const long page = sysconf(_SC_PAGESIZE), pages = sysconf(_SC_PHYS_PAGES),
             free_pages = sysconf(_SC_AVPHYS_PAGES);
  const uint64_t total = page > 0 && pages > 0 ? uint64_t(page) * uint64_t(pages) : 0;
  // Capped just below 2 GiB so that the figures stay positive for a guest that reads them as
  // signed. An unknown total counts as 1 GiB, so the division for the load figure never meets a
  // zero.
  const uint64_t capped = total == 0 ? 0x40000000ull : total > 0x7FFF0000ull ? 0x7FFF0000ull : total;
  uint64_t available = page > 0 && free_pages >= 0 ? uint64_t(page) * uint64_t(free_pages) : total / 2;
  if (total == 0 && free_pages < 0) available = capped / 2;
  // Keeps the load within 0 to 100: with half of the capped total available, it comes out as 50.
  if (available > capped) available = capped;
  put32(out, 32);
  put32(out + 4, uint32_t(100 - available * 100 / capped));
  put32(out + 8, uint32_t(capped));
  put32(out + 12, uint32_t(available));
  // The page file is given the same total and available figures as physical memory.
  put32(out + 16, uint32_t(capped));
  put32(out + 20, uint32_t(available));
  put32(out + 24, 0x7FFE0000u);
  put32(out + 28, 0x7F7E0000u);
  return 0;
}

uint64_t k_GetStartupInfoA(const uint32_t *args, void *) {
  uint8_t *out = static_cast<uint8_t *>(args[0] ? gm_ptr_checked(args[0], 68, 1) : nullptr);
  if (!out) return 0;
  memset(out, 0, 68);
  // The size is the one field set; zero flags tell the guest that no other start-up value applies.
  put32(out, 68);
  return 0;
}

uint64_t k_GetModuleHandleA(const uint32_t *args, void *) {
  // A null name means the program itself.
  if (args[0] == 0) return hle_image_base();
  const char *name = k_guest_text(args[0]);
  if (!name) return fail(K_ERROR_MOD_NOT_FOUND, 0);
  // Reports the base without loading anything, unlike k_LoadLibraryA, which calls lx_module_load.
  if (lx_module_t *m = lx_module_find(name)) return m->image.base;
  char key[64];
  module_key(name, key, sizeof key);
  const uint32_t pseudo = hle_module_handle(key);
  return pseudo ? pseudo : fail(K_ERROR_MOD_NOT_FOUND, 0);
}

uint64_t k_DisableThreadLibraryCalls(const uint32_t *, void *) {
  return 1;
}

uint64_t k_LoadLibraryA(const uint32_t *args, void *) {
  const char *name = k_guest_text(args[0]);
  if (name) {
    if (lx_module_t *m = lx_module_find(name)) {
      const uint32_t base = lx_module_load(m);
      return base ? base : fail(K_ERROR_MOD_NOT_FOUND, 0);
    }
    char key[64];
    module_key(name, key, sizeof key);
    const uint32_t pseudo = hle_module_handle(key);
    if (pseudo) return pseudo;
  }
  lx_log("hle", "LoadLibraryA(\"%s\") -> not found", name ? name : "?");
  return fail(K_ERROR_MOD_NOT_FOUND, 0);
}

uint64_t k_FreeLibrary(const uint32_t *args, void *) {
  const uint32_t h = args[0];
  if (lx_module_t *m = lx_module_by_base(h)) return lx_module_free(m) ? 1 : fail(K_ERROR_INVALID_HANDLE, 0);
  // Pseudo modules sit one per 0x1000 bytes and are never unloaded, so a handle in range simply
  // succeeds: 0x7FF0A000 is index 10 and accepted, 0x7FF0B000 is 11 and refused.
  return h >= kModuleBase && (h - kModuleBase) / 0x1000 < kKnownModules ? 1 : 0;
}

uint64_t k_GetModuleFileNameA(const uint32_t *args, void *) {
  const uint32_t module = args[0], buffer = args[1], size = args[2];
  if (module != 0 && module != hle_image_base()) return fail(K_ERROR_MOD_NOT_FOUND, 0);
  // Must come before the length is worked out, where size - 1 would wrap to a huge value.
  if (size == 0) return 0;
  const char *name = hle_module_file_name();
  // Cuts the name to leave room for the terminator: 12 characters into a buffer of 8 stores 7 and
  // returns 7.
  const uint32_t length = uint32_t(strlen(name)) < size - 1 ? uint32_t(strlen(name)) : size - 1;
  char *out = static_cast<char *>(buffer ? gm_ptr_checked(buffer, length + 1, 1) : nullptr);
  if (!out) return fail(K_ERROR_INVALID_PARAMETER, 0);
  memcpy(out, name, length);
  out[length] = 0;
  return length;
}

uint64_t k_FindResourceA(const uint32_t *args, void *) {
  const uint32_t base = args[0] ? args[0] : hle_image_base();
  uint32_t address = 0, size = 0;
  // The guest passes the name before the type, while the lookup takes the type first, hence the
  // swapped arguments.
  if (!lx_resource_find(base, args[2], args[1], &address, &size))
    return fail(K_ERROR_RESOURCE_NAME_NOT_FOUND, 0);
  return address;
}

// k_FindResourceA already returned the address of what it found, so this call and k_LockResource
// pass it on, and there is nothing for k_FreeResource to release.
uint64_t k_LoadResource(const uint32_t *args, void *) {
  return args[1];
}
uint64_t k_LockResource(const uint32_t *args, void *) {
  return args[0];
}
uint64_t k_FreeResource(const uint32_t *, void *) {
  return 0;
}

}  // extern "C"
