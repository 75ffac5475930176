// Translated guest DLLs ("modules"): found in the game folder, checked byte for byte against the
// file the translation was made from, laid out at their own base, bound, registered with the
// dispatch spine and attached before the game's entry point. They answer the game's
// LoadLibraryA, GetModuleHandleA, GetProcAddress and FreeLibrary for themselves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gm_pe.h"
#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vpath dvh_vpath;

enum { LX_MAX_MODULES = 8 };

typedef struct lx_module_t {
  char name[32];  // the meta record's module name, "msvcirt"
  const lx_dll_meta_t *meta;
  gm_pe_image_t image;
  const lx_dispatch_row_t *table;
  uint64_t count;
  int32_t loads;     // LoadLibrary references; 1 once mapped
  int32_t attaches;  // DllMain(DLL_PROCESS_ATTACH) calls made
  int32_t detaches;  // DllMain(DLL_PROCESS_DETACH) calls made
} lx_module_t;

void lx_modules_reset(void);
// Maps each DLL of the list from "C:\versions\<version>\<file>" or "C:\<file>"; 0 with a
// message on the first failure (the modules mapped so far stay).
int lx_modules_map(const lx_lift_dll_t *dlls, size_t count, dvh_vpath *paths, const char *version, char *msg,
                   size_t msg_size);
// Binds every module's imports and registers its dispatch table; 1 when every import was bound.
int lx_modules_bind(uint32_t *bound, uint32_t *implemented);
// Runs DllMain(DLL_PROCESS_ATTACH) of each module not attached yet; 0 when one fails. Runs on a
// guest thread inside its run frame.
int lx_modules_attach_imported(void);
uint32_t lx_module_count(void);
lx_module_t *lx_module_at(uint32_t index);
// By module name or DLL path: the last path part, lower-cased, ".dll" dropped.
lx_module_t *lx_module_find(const char *name);
lx_module_t *lx_module_by_base(uint32_t base);
uint32_t lx_module_export(const lx_module_t *module, const char *name, uint32_t ordinal);
// 0 when no module has that name; else *address = its export (possibly 0) and 1.
int lx_module_resolve(const char *dll, const char *name, uint32_t ordinal, uint32_t *address);
uint32_t lx_module_load(lx_module_t *module);
int lx_module_free(lx_module_t *module);

#ifdef __cplusplus
}
#endif
