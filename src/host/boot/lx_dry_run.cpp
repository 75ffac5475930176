#include "lx_dry_run.h"

#include <cstdio>
#include <cstring>

#include "dvh_game_version.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "gm_pe.h"
#include "hle_binding.h"
#include "ht_thunk.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_modules.h"
#include "lx_spine.h"

namespace {

lx_dry_row_t *row_for(lx_dry_table_t *t, const char *dll) {
  char lower[64];
  size_t n = 0;
  for (; dll[n] && n < sizeof lower - 1; ++n)
    lower[n] = (dll[n] >= 'A' && dll[n] <= 'Z') ? char(dll[n] + 32) : dll[n];
  lower[n] = 0;
  for (int32_t i = 0; i < t->count; ++i)
    if (std::strcmp(t->rows[i].dll, lower) == 0) return &t->rows[i];
  if (t->count >= LX_DRY_RUN_MAX_ROWS) return nullptr;
  lx_dry_row_t *r = &t->rows[t->count++];
  std::memset(r, 0, sizeof *r);
  std::memcpy(r->dll, lower, n + 1);
  return r;
}

// Maps the edition's translated guest DLLs so the imports that name them count as bound. The
// files are checked against the edition's digests; a mismatch is reported and leaves those
// imports unbound.
void map_translated_dlls(dvh_vpath *paths, const dvh_game_version_t *version, const char *version_id) {
  const int32_t index = version ? lx_lift_index(version->lift_name) : -1;
  const lx_lift_t *lift = index >= 0 ? lx_lift_get(index) : nullptr;
  if (!lift) {
    lx_log("boot", "this build carries no translated edition for %s: its guest DLLs are not mapped",
           version_id);
    return;
  }
  char msg[256];
  if (!lx_modules_map(lift->dlls, size_t(lift->dll_count), paths, version_id, msg, sizeof msg))
    lx_log("boot", "%s", msg);
}

}  // namespace

extern "C" uint32_t lx_dry_resolve_counting(const char *dll, const char *name, uint32_t ordinal, void *user) {
  auto *t = static_cast<lx_dry_table_t *>(user);
  lx_dry_row_t *row = row_for(t, dll);
  const uint32_t missing_before = hle_missing_count();
  const uint32_t address = hle_resolve(dll, name, ordinal);
  if (!row) return address;
  ++row->imports;
  const hle_entry_t *entry = name ? hle_find(dll, name) : hle_find_import(dll, nullptr, ordinal);
  if (hle_missing_count() != missing_before || !address) {
    ++row->missing;
    ++t->missing_total;
  } else if (!ht_is_thunk(address) || (entry && entry->fn)) {
    // Bound to a host function, a translated guest DLL's export or a C runtime data cell.
    ++row->implemented;
  } else {
    // The same missing import bound a second time: missing again, but counted once in the total.
    ++row->missing;
  }
  return address;
}

extern "C" int lx_dry_run(const char *game_dir, const char *version_id, int run) {
  dvh_vpath *paths = dvh_vpath_new();
  const dvh_game_version_t *version = dvh_game_version_by_id(version_id);
  char drive_c[1024];
  if (!version || !dvh_game_version_installed(game_dir, version, drive_c, sizeof drive_c))
    std::snprintf(drive_c, sizeof drive_c, "%s", game_dir);
  if (!paths || !dvh_vpath_mount(paths, 'C', drive_c)) {
    lx_log("boot", "cannot map the game folder");
    dvh_vpath_free(paths);
    return 1;
  }
  // Drive C: is the edition's folder when installed, so its own guest.img comes first.
  char image_path[1024] = {};
  const int found = lx_boot_find_guest_image(paths, version_id, image_path, sizeof image_path);
  if (found < 0) {
    lx_log("boot", "no guest image for %s under %s (versions/%s/guest.img)", version_id, game_dir,
           version_id);
    dvh_vpath_free(paths);
    return 1;
  }
  if (found == 2)
    lx_log("boot", "no guest.img under %s: using dravholt.exe as a development input", game_dir);

  if (!gm_init(nullptr, 0) || !ht_init()) {
    lx_log("boot", "cannot reserve the guest's 4 GB address space");
    dvh_vpath_free(paths);
    return 1;
  }
  gm_pe_image_t image;
  char why[128];
  if (gm_pe_map(image_path, GM_PE_AT_PREFERRED, 0, &image, why, sizeof why) != GM_PE_OK) {
    lx_log("boot", "cannot map %s: %s", image_path, why);
    dvh_vpath_free(paths);
    gm_shutdown();
    return 1;
  }
  lx_log("boot", "guest image 0x%08X-0x%08X, entry 0x%08X, guest window at host %p", image.base,
         image.base + image.size, image.entry, static_cast<void *>(gm_base()));

  hle_init(paths, image.base, "C:\\dravholt.exe");
  lx_modules_reset();
  map_translated_dlls(paths, version, version_id);
  lx_dry_table_t table;
  std::memset(&table, 0, sizeof table);
  uint32_t bound = 0;
  const int unbound = gm_pe_bind(&image, lx_dry_resolve_counting, &table, &bound);

  lx_log("bind", "%u imports bound to thunks, %d without a Linux HLE", bound, table.missing_total);
  int implemented = 0, imports = 0;
  for (int32_t i = 0; i < table.count; ++i) {
    const lx_dry_row_t &r = table.rows[i];
    lx_log("bind", "  %-14s %3d imports: %3d implemented, %3d missing", r.dll, r.imports, r.implemented,
           r.missing);
    implemented += r.implemented;
    imports += r.imports;
  }
  lx_log("bind", "%d of %d imports implemented", implemented, imports);
  if (unbound) lx_log("bind", "%d imports could not be bound at all", unbound < 0 ? 1 : unbound);

  const bool complete = unbound == 0 && table.missing_total == 0;
  if (run)
    lx_log(
        "boot",
        "--run needs the lifted guest and the SDL3 video subsystem: configure with DVH_LINUX_LIFTED=ON and "
        "DVH_LINUX_SDL_VIDEO=ON (docs/LINUX.md)");
  else if (complete)
    lx_log("boot", "dry run complete: every import is bound, the guest can run");
  else
    lx_log("boot", "dry run complete: %d imports have no Linux HLE yet, so the guest cannot run",
           table.missing_total);
  // Every way out gives the guest's address space back, so a later run in the process can map
  // its image at the preferred base again.
  hle_shutdown();
  lx_modules_reset();
  dvh_vpath_free(paths);
  gm_shutdown();
  lx_log_close();
  return run ? 4 : complete ? 0 : 3;
}
