/*
 * Keeps a fixed table of translated guest DLLs and takes them through mapping, binding and
 * attaching, then serves lookups and load counts on them. Mapping fills the table, binding needs
 * the mapped images, and attaching runs guest code that relies on the bound imports, so the three
 * steps go in that order. Afterwards a module is found by name or base, and its load count decides
 * when its entry point is called. All functions share the one table and its count without a lock.
 */
#include "lx_modules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dvh_hash.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "image_file.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "lx_thread.h"

namespace {

constexpr uint32_t kDllProcessDetach = 0;
constexpr uint32_t kDllProcessAttach = 1;

// Lookups hand out pointers into this array; slots do not move, so a pointer keeps naming its
// module until the reset.
lx_module_t s_modules[LX_MAX_MODULES];
uint32_t s_count = 0;

// The result is always 0, the failure value of lx_modules_map, so a caller can report and return
// in one statement.
__attribute__((format(printf, 3, 4))) int fail(char *msg, size_t msg_size, const char *format, ...) {
  if (msg && msg_size) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(msg, msg_size, format, args);
    va_end(args);
  }
  return 0;
}

// Calls the entry point as DllMain, with the image base as the module handle. Callers first check
// that the entry is not 0.
uint32_t dll_main(const lx_module_t *m, uint32_t reason) {
  const uint32_t args[3] = {m->image.base, reason, 0};
  return lx_call_guest(m->image.entry, LX_STDCALL, 3, args, 0, nullptr);
}

// One instance is passed through the resolver's user pointer for all modules, so the numbers are
// totals.
struct BindCounts {
  uint32_t bound = 0, implemented = 0;
};

// Counts each import it is asked for, whatever address comes back. An import by ordinal is never
// counted as implemented, since the table is searched by name only.
uint32_t bind_module_import(const char *dll, const char *name, uint32_t ordinal, void *user) {
  auto *counts = static_cast<BindCounts *>(user);
  ++counts->bound;
  if (name) {
    const hle_entry_t *row = hle_find(dll, name);
    if (row && row->fn) ++counts->implemented;
  }
  return hle_resolve(dll, name, ordinal);
}

}  // namespace

extern "C" {

void lx_modules_reset(void) {
  std::memset(s_modules, 0, sizeof s_modules);
  s_count = 0;
}

int lx_modules_map(const lx_lift_dll_t *dlls, size_t count, dvh_vpath *paths, const char *version, char *msg,
                   size_t msg_size) {
  for (size_t i = 0; i < count; ++i) {
    const lx_dll_meta_t *meta = dlls[i].meta;
    if (s_count >= LX_MAX_MODULES) return fail(msg, msg_size, "%s", "too many modules");
    const char *file = meta->file_name;
    char game_path[300], host_path[1024];
    std::snprintf(game_path, sizeof game_path, "C:\\versions\\%s\\%s", version ? version : "en-116", file);
    // The version's folder wins over the root: "C:\versions\en-116\x.dll" is tried before
    // "C:\x.dll".
    int found = dvh_vpath_resolve(paths, game_path, 0, host_path, sizeof host_path) == DVH_VPATH_OK;
    if (!found) {
      std::snprintf(game_path, sizeof game_path, "C:\\%s", file);
      found = dvh_vpath_resolve(paths, game_path, 0, host_path, sizeof host_path) == DVH_VPATH_OK;
    }
    if (!found) return fail(msg, msg_size, "%s is not in the game folder", file);
    std::vector<uint8_t> bytes;
    char unread[1200];
    if (read_image_file(host_path, bytes, unread, sizeof unread) != ImageFileRead::Ok)
      return fail(msg, msg_size, "%s is not in the game folder: %s", file, unread);

    char digest[DVH_SHA256_HEX_SIZE];
    dvh_sha256_buffer_hex(bytes.data(), bytes.size(), digest);
    // Checked before mapping, so a differing file never reaches guest memory; a meta record
    // without a hash is refused as well.
    if (!meta->file_sha256 || std::strcmp(digest, meta->file_sha256) != 0)
      return fail(msg, msg_size, "%s is not the DLL this port was lifted from", file);

    // The slot is filled in place but stays out of sight of the lookups until s_count is raised at
    // the end of the pass.
    lx_module_t &m = s_modules[s_count];
    std::memset(&m, 0, sizeof m);
    char why[128] = {};
    if (gm_pe_map_memory(bytes.data(), bytes.size(), GM_PE_AT_PREFERRED, 0, &m.image, why, sizeof why) !=
        GM_PE_OK)
      return fail(msg, msg_size, "%s cannot be mapped at 0x%08X: %s", file, meta->image_base, why);
    // The size test allows for a recorded size that is not a whole number of pages: a mapped
    // 0x5000 passes for up to 0x5FFF and fails for 0x6000.
    if (m.image.base != meta->image_base || uint64_t(m.image.size) + 4095 < meta->image_size ||
        m.image.entry != meta->entry_point) {
      // The release must come before the record is cleared, which would lose the base.
      gm_release(m.image.base);
      std::memset(&m, 0, sizeof m);
      return fail(msg, msg_size, "%s does not sit where the lift expects", file);
    }
    std::snprintf(m.name, sizeof m.name, "%s", meta->module_name ? meta->module_name : "");
    m.meta = meta;
    m.table = dlls[i].table;
    m.count = dlls[i].count;
    // Counts as the first reference, so a later lx_module_load goes from 1 to 2 and does not
    // attach the module a second time.
    m.loads = 1;
    ++s_count;
  }
  return 1;
}

int lx_modules_bind(uint32_t *bound, uint32_t *implemented) {
  BindCounts counts;
  int unbound = 0;
  for (uint32_t i = 0; i < s_count; ++i) {
    const int left = gm_pe_bind(&s_modules[i].image, bind_module_import, &counts, nullptr);
    // Malformed import tables leave the module unusable: count that as an unbound import.
    unbound += left < 0 ? 1 : left;
    // Dispatch tables are registered even when imports are left unbound; the result alone tells
    // the caller.
    lx_spine_add_table(s_modules[i].table, s_modules[i].count);
  }
  if (bound) *bound = counts.bound;
  if (implemented) *implemented = counts.implemented;
  return unbound == 0;
}

int lx_modules_attach_imported(void) {
  for (uint32_t i = 0; i < s_count; ++i) {
    lx_module_t &m = s_modules[i];
    if (m.attaches != 0 || m.image.entry == 0) continue;
    // Set before the call, so a nested or repeated pass does not attach the same module again,
    // even after a failure.
    m.attaches = 1;
    if (dll_main(&m, kDllProcessAttach) == 0) {
      lx_log("modules", "%s: DllMain(DLL_PROCESS_ATTACH) failed", m.name);
      return 0;
    }
  }
  return 1;
}

uint32_t lx_module_count(void) {
  return s_count;
}
lx_module_t *lx_module_at(uint32_t index) {
  return index < s_count ? &s_modules[index] : nullptr;
}

// "C:\WINDOWS\MSVCIRT.DLL" is reduced to "msvcirt". Only the search key is lower-cased, so a
// stored module name must be lower-case to be found.
lx_module_t *lx_module_find(const char *name) {
  if (!name) return nullptr;
  const char *part = name;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') part = p + 1;
  char key[32];
  size_t n = 0;
  for (; part[n] && n < sizeof key - 1; ++n)
    key[n] = (part[n] >= 'A' && part[n] <= 'Z') ? char(part[n] + 32) : part[n];
  key[n] = 0;
  // The length test leaves a bare ".dll" as it is instead of making an empty key.
  if (n > 4 && std::strcmp(key + n - 4, ".dll") == 0) key[n - 4] = 0;
  for (uint32_t i = 0; i < s_count; ++i)
    if (std::strcmp(s_modules[i].name, key) == 0) return &s_modules[i];
  return nullptr;
}

lx_module_t *lx_module_by_base(uint32_t base) {
  for (uint32_t i = 0; i < s_count; ++i)
    if (s_modules[i].image.base == base) return &s_modules[i];
  return nullptr;
}

uint32_t lx_module_export(const lx_module_t *module, const char *name, uint32_t ordinal) {
  return module ? gm_pe_export(&module->image, name, ordinal) : 0;
}

// Keeps "not one of these modules" (0) apart from "module found, export missing" (1 with address
// 0).
int lx_module_resolve(const char *dll, const char *name, uint32_t ordinal, uint32_t *address) {
  const lx_module_t *m = lx_module_find(dll);
  if (!m) return 0;
  *address = lx_module_export(m, name, ordinal);
  return 1;
}

uint32_t lx_module_load(lx_module_t *module) {
  // Only the step from 0 to 1 references attaches. If DllMain refuses, the count returns to 0, so
  // the next load tries again.
  if (module->loads++ == 0 && module->image.entry != 0) {
    ++module->attaches;
    if (dll_main(module, kDllProcessAttach) == 0) {
      module->loads = 0;
      return 0;
    }
  }
  return module->image.base;
}

// The last reference triggers the detach call, but the image stays mapped and its slot filled, so
// a later load only has to attach again. With no references left it returns 0 and changes nothing.
int lx_module_free(lx_module_t *module) {
  if (module->loads <= 0) return 0;
  if (--module->loads == 0 && module->image.entry != 0) {
    ++module->detaches;
    dll_main(module, kDllProcessDetach);
  }
  return 1;
}

}  // extern "C"
