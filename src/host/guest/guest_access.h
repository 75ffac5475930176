// Guest access for host features: every guest page is checked before it is touched, so a stale
// or wrong guest pointer gives a false result instead of a fault. Also copies host data into
// guest memory once, keeps reusable scratch buffers there, and maps game paths to host paths.
// Guest calls of translated functions are guest_call and guest_call_virtual (lx_thread.h).
// Callers hold the big guest lock or run before the guest starts; nothing here locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  GUEST_KEEP_SLOTS = 2048,
  GUEST_KEEP_CHUNK = 65536,
  GUEST_SCRATCH_SLOTS = 4,
};

// 1 when every page of the range is readable (writable); a length of 0 is always 1.
int guest_readable(uint32_t address, uint32_t length);
int guest_writable(uint32_t address, uint32_t length);
// 1 with the u32 read (written), 0 when the four bytes are not accessible.
int guest_read32(uint32_t address, uint32_t *value);
int guest_write32(uint32_t address, uint32_t value);
// Copies a NUL-terminated guest string of at most size - 1 characters (a longer one is cut and
// terminated, result 1); 0 for a null buffer, size 0, or an unreadable page before the end.
int guest_read_string(uint32_t address, char *buffer, size_t size);

// Guest address of a copy of the host bytes, the same copy for the same pointer while the
// length asked is not longer than the one kept (a longer one gets a new copy). 0 for a null
// pointer, a length outside 1..65,536, a full table or no guest pages.
uint32_t guest_keep(const void *pointer, uint32_t length);
// Guest address of scratch buffer 0..3 of at least size bytes; a buffer too small is replaced
// (contents lost). 0 for another index, size 0 or no guest pages.
uint32_t guest_scratch(uint32_t index, uint32_t size);
// Forgets the kept copies and the scratch buffers (their pages go with guest memory).
void lx_host_reset(void);
// 1 when a reservation of size (rounded up to 4 KiB) can be made now.
int guest_reservation_fits(uint32_t size);

// 1 with the host path of a Windows path of the import layer's drives.
int guest_host_path(const char *windows_path, char *out, size_t size);
// The game folder the host features run over (null forgets it).
void guest_set_game_dir(const char *folder);
// "<game folder>/data"; 0 while no folder is set or when it does not fit.
int guest_data_dir(char *out, size_t size);
// String resource id of the running edition's game image as bytes (UTF-16 units above 255
// become '?'), at most size - 1 and terminated; 0 (empty output) when there is no active
// edition, the block is missing or unreadable, or the entry is empty.
int guest_load_string(uint32_t id, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_guest_ui_t lx_guest_ui_t;

// The game's front window (the probe record of the guest UI probe).
int32_t guest_ui_probe(lx_guest_ui_t *record);
// The game's window class name of a method table.
const char *guest_ui_class_name(uint32_t vtable);
// Ends the record's window the way the game ends it (its result value written, its end flag
// set; with quit also the game's own request to quit the level): 1 ended, -1 already ended,
// 0 when there is no window, it is not of the kind that ends so, or a write is not possible.
int32_t guest_ui_end_window(const lx_guest_ui_t *record, uint32_t result, int32_t quit);
// Whether the game's window manager is active (the byte at manager + 4).
int32_t guest_ui_active(const lx_guest_ui_t *record);

// Stops the run from a host feature: logs "stopped by the host: <reason>" on "exit" and ends
// the game the way ExitProcess(6) does (a custom level the engine cannot hold).
void host_stop_level(const char *reason);

#ifdef __cplusplus
}
#endif
