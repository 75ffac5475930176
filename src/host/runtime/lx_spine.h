// The host side of the generated-code contract: registered dispatch tables, the resolution of
// indirect transfers and host calls, the import trampoline, stops, and the edition descriptors.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_MAX_TABLES = 8, LX_MAX_REACHED = 512, LX_DIAG_MESSAGE = 96 };

// Where lx_abort leaves a guest thread's stop.
typedef struct lx_diag_t {
  uint32_t kind;  // LX_STOP_*, 0 while none
  uint32_t va;    // address, or the exit code of kind 1
  uint32_t func;  // g_cur_func at the stop
  char message[LX_DIAG_MESSAGE];
} lx_diag_t;

// Name of a stop kind ("exit", "missing import", ...), "none" for 0 and "unknown" otherwise.
const char *lx_stop_kind_name(uint32_t kind);

// The descriptor of one edition, filled from its generated descriptor.
typedef struct lx_lift_t {
  int32_t index;  // 0..2
  const char *name;
  const lx_lift_meta_t *meta;
  const lx_dispatch_row_t *table;
  uint64_t count;
  const lx_dispatch_row_t *smc_table;
  uint64_t smc_count;
  const lx_lift_dll_t *dlls;
  uint64_t dll_count;
  void *override_registry;
  uint64_t override_count;
  uint64_t hook_count;
} lx_lift_t;

// At each boot: forgets the tables and the reached imports, registers the edition's table and
// its self-modifying unit's, sets g_mem_base and the cacheable range, and makes the big guest
// lock once. 1, or 0 when the lock cannot be made.
int lx_spine_init(const lx_dispatch_row_t *table, uint64_t count, const lx_dispatch_row_t *smc,
                  uint64_t smc_count);
// Registers one more table (a guest DLL's); ignored for count 0 or when 8 are registered.
void lx_spine_add_table(const lx_dispatch_row_t *table, uint64_t count);
uint32_t lx_spine_table_count(void);
// The search of vozeva_lookup for host callers.
lx_native_fn lx_find_entry(uint32_t va);

// The current thread's stop record (a static one when no guest thread is attached).
lx_diag_t *lx_diag(void);
void lx_diag_reset(void);
// The thunk address being dispatched on this host thread.
uint32_t lx_current_import_va(void);
// Number of distinct thunks the guest called (at most 512); the list goes to *list when given.
uint32_t lx_reached_imports(const uint32_t **list);
uint32_t lx_guest_eip(void);

// The descriptor of edition 0, 1 or 2 when that edition is linked in, else null.
const lx_lift_t *lx_lift_get(int32_t index);
// The same from a generated descriptor (what lx_lift_get uses); null for null or a wrong schema.
const lx_lift_t *lx_lift_from_gen(int32_t index, const lx_lift_gen_t *gen);
// The contract schema edition `index` was generated against, 0 when it is not linked in (so
// the boot can tell an absent edition from one of another schema).
uint32_t lx_lift_linked_schema(int32_t index);
// The edition of a translation name ("lift116", ...), -1 when unknown.
int32_t lx_lift_index(const char *lift_name);

// Runs the import trampoline for a thunk address with all state written back.
void lx_invoke_thunk(uint32_t va);

// Hooks of neighbouring subsystems that the trampoline calls when they are set. By default
// they are lx_crash_import, lx_shutdown_state and lx_shutdown_poll when the program links them;
// lx_spine_set_hooks replaces them (null clears all three).
typedef struct lx_spine_hooks_t {
  void (*crash_import)(uint32_t va);  // the crash report names the import being called
  int (*shutdown_state)(void);        // 1 when a close was requested
  void (*shutdown_poll)(void);
} lx_spine_hooks_t;
void lx_spine_set_hooks(const lx_spine_hooks_t *hooks);

#ifdef __cplusplus
}
#endif
