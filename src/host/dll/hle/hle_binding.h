// The import binding: decides the guest address of every function the game and its translated
// guest DLL import, from the row tables of the emulated DLLs, and brackets a game run's emulated
// DLLs as a whole.
#pragma once

#include <stdint.h>

#include "hle_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vpath dvh_vpath;

// Starts the emulated DLLs for one game run; keeps the path layer, the image base (the answer
// of GetModuleHandleA(NULL)) and the module file name.
void hle_init(dvh_vpath *vpath, uint32_t image_base, const char *module_file_name);
// Stops the emulated DLLs and forgets the path layer.
void hle_shutdown(void);
dvh_vpath *hle_vpath(void);
uint32_t hle_image_base(void);
const char *hle_module_file_name(void);

// The first row, in provider order, for the DLL (compared lower-cased) and the export name
// (compared exactly); null when none.
const hle_entry_t *hle_find(const char *dll, const char *name);
// hle_find by name, or by "#" and the decimal ordinal when name is null.
const hle_entry_t *hle_find_import(const char *dll, const char *name, uint32_t ordinal);
uint32_t hle_entry_count(void);
const hle_entry_t *hle_entry_at(uint32_t index);

// The guest address an import binds to: a translated guest DLL's export, else a new host thunk
// for the row, else an msvcrt data export, else a thunk that stops the run when called. 0 only
// when no thunk can be made or 512 distinct missing imports were seen.
uint32_t hle_resolve(const char *dll, const char *name, uint32_t ordinal);
// The distinct missing imports bound since hle_init (each counted once however often it is
// bound), and the logged stubs handed out.
uint32_t hle_missing_count(void);
uint32_t hle_stubbed_count(void);
// Permissive mode hands out logged stubs returning 0 for known signatures; nothing turns it on.
void hle_set_permissive(int on);
int hle_signature(const char *dll, const char *name, uint32_t *argc, uint32_t *convention);

// The host function that missing imports and ExitProcess call instead of ending the process.
typedef void (*hle_exit_handler_t)(uint32_t exit_code);
void hle_set_exit_handler(hle_exit_handler_t handler);
hle_exit_handler_t hle_exit_handler(void);

// The calling guest thread's Win32 last error.
void hle_set_last_error(uint32_t code);
uint32_t hle_last_error(void);

// Pseudo module handle of a known emulated DLL: 0x7FF00000 + 0x1000 x its index; 0 when unknown.
uint32_t hle_module_handle(const char *dll);
// The known DLL name of a pseudo module handle, or null.
const char *hle_module_name(uint32_t handle);

// kernel32's GetProcAddress(module, name or ordinal).
uint64_t k_GetProcAddress(const uint32_t *args, void *user);

// Where the msvcrt data exports live (registered by the C runtime when it starts; 0 = none).
void hle_set_data_export(const char *name, uint32_t address);

#ifdef __cplusplus
}
#endif
