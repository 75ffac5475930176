// advapi32: the game's registry calls, answered from the registry store of the running
// edition's saves folder ("vozeva-registry.txt"). The game has one key,
// HKEY_LOCAL_MACHINE\Software\Lumenwick Interactive\Dravenholt, always handle 0xA04; ten of
// its values are answered by host rules in place of the store while a rule applies.
//
// Two layers: the typed functions below take guest addresses as a type of their own and can be
// driven without a guest; the row adapters (advapi32_rows.cpp) read the arguments from the
// guest stack. Every call answers a Win32 error code (0 for success); none touches the last
// error. Callers hold the big guest lock.
#pragma once

#include <stdint.h>

#include "dvh_reg.h"

#ifdef __cplusplus
extern "C" {
#endif

// A guest address, kept apart from plain numbers.
typedef struct a_gptr_t {
  uint32_t va;
} a_gptr_t;

static inline a_gptr_t a_gptr(uint32_t va) {
  a_gptr_t p = {va};
  return p;
}

enum {
  A_HKEY_LOCAL_MACHINE = 0x80000002u,
  A_GAME_KEY = 0xA04u,  // the one key handle
  A_NAME_LIMIT = 256,   // value and key names are read up to this many bytes
  A_ERROR_SUCCESS = 0,
  A_ERROR_FILE_NOT_FOUND = 2,
  A_ERROR_ACCESS_DENIED = 5,
  A_ERROR_INVALID_PARAMETER = 87,
  A_ERROR_MORE_DATA = 234,
};

#define A_GAME_SUBKEY "Software\\Lumenwick Interactive\\Dravenholt"

// Facts of other subsystems that the host-answered values depend on. Unset, the hardware
// renderer counts as inactive and videos as not played.
typedef struct a_host_facts_t {
  int (*hardware_renderer)(void);  // non-zero while the hardware renderer is active
  int (*videos_enabled)(void);     // non-zero when the game's videos are to be played
} a_host_facts_t;
void hle_advapi32_set_host_facts(const a_host_facts_t *facts);

// Makes a new store from "<folder>/vozeva-registry.txt" (a missing file is an empty store),
// sets "Installed" to the DWORD 1 unless it is a stored DWORD, sets the strings
// "Installed Directory" and "Data Drive", saves the file and logs the count. A file that is
// there but cannot be read gives an empty store, one line with the cause, and no save of this
// run over it. Lines the store could not take are counted in one line and kept in the file by
// every save. 1 on success; 0 when no store could be made or the path does not fit.
int hle_advapi32_init(const char *folder, const char *data_drive, const char *installed_directory);
// Frees the store.
void hle_advapi32_shutdown(void);
// The run's store (null before init), for the launcher-side tests and the self-check.
dvh_reg *hle_advapi32_store(void);
// Set while the host plays the game's own no-video path: "NoVideo" then answers 1.
void guest_skip_video(int flag);

// The registry calls.
uint32_t a_reg_open_key(uint32_t key, a_gptr_t subkey, uint32_t options, uint32_t access, a_gptr_t result);
uint32_t a_reg_create_key(uint32_t key, a_gptr_t subkey, a_gptr_t result);
uint32_t a_reg_close_key(uint32_t key);
uint32_t a_reg_query_value(uint32_t key, a_gptr_t name, a_gptr_t reserved, a_gptr_t type_out, a_gptr_t data,
                           a_gptr_t size_inout);
uint32_t a_reg_set_value(uint32_t key, a_gptr_t name, uint32_t reserved, uint32_t type, a_gptr_t data,
                         uint32_t size);
uint32_t a_reg_delete_value(uint32_t key, a_gptr_t name);

// The row adapters (arguments from the guest stack, Win32 code in eax).
uint64_t a_RegOpenKeyExA(const uint32_t *args, void *user);
uint64_t a_RegCreateKeyA(const uint32_t *args, void *user);
uint64_t a_RegCloseKey(const uint32_t *args, void *user);
uint64_t a_RegQueryValueExA(const uint32_t *args, void *user);
uint64_t a_RegSetValueExA(const uint32_t *args, void *user);
uint64_t a_RegDeleteValueA(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
