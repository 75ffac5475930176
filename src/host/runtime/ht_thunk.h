// Host thunks (host functions the guest calls at 0x7F000000 + 16 x index) and guest COM
// objects bound to host records. Nothing here logs; results are 1/0, an address or 0.
#pragma once

#include <stdint.h>

#include "hle_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HT_MAX_THUNKS = 0xFF000,
  HT_MAX_OBJECTS = 65536,
  HT_MAX_ARGS = 16,
  HT_OBJECT_TAG = 0x48000000u,
};
#define HT_THUNK_BASE 0x7F000000u

// Thunk kinds: the conventions of hle_entry.h plus thiscall.
enum { HT_STDCALL = 0, HT_CDECL = 1, HT_THISCALL = 2, HT_RAW = 3 };

// One method of a guest method table.
typedef struct ht_method_t {
  const char *name;
  hle_fn_t fn;    // required
  uint32_t argc;  // 32-bit arguments including this
} ht_method_t;

// Allocates the thunk table when it does not exist yet; 1 when it exists.
int ht_init(void);
// Registers a thunk; its address, or 0 (null callback, argc > 16, table full, no memory).
uint32_t ht_register(const char *name, hle_fn_t callback, uint32_t argc, uint32_t kind, void *user);
int ht_is_thunk(uint32_t address);
int ht_is_raw(uint32_t address);
// The thunk's name, null when the address is not a thunk.
const char *ht_name(uint32_t address);
// The thunk's argument count, 0 when the address is not a thunk.
uint32_t ht_argc(uint32_t address);
uint32_t ht_count(void);
// Calls the thunk with its arguments taken from above the return slot at *esp; moves *esp past
// what the convention pops. 0 (nothing called) for a non-thunk or an unreadable stack.
int ht_invoke_ex(uint32_t address, uint32_t *esp, uint32_t this_value, uint32_t *eax, uint32_t *edx);
int ht_invoke(uint32_t address, uint32_t *esp, uint32_t *eax, uint32_t *edx);
// Calls a raw thunk's callback with a null block; nothing for other addresses.
void ht_call_raw(uint32_t address);
// A new guest method table of `count` stdcall thunks, or 0.
uint32_t ht_vtable(const ht_method_t *rows, uint32_t count, void *user);
// A new guest COM object of `size` zero-filled bytes bound to `host`, or 0.
uint32_t ht_object_new(uint32_t vtable, uint32_t size, void *host);
// The host record of a live guest object, null otherwise.
void *ht_object_host(uint32_t object);
// The guest object bound to a host record, 0 when none.
uint32_t ht_object_of(const void *host);
int ht_object_free(uint32_t object);
uint32_t ht_object_count(void);
// Forgets every thunk and every object binding.
void ht_reset(void);

#ifdef __cplusplus
}
#endif
