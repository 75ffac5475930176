// msvcrt: the game's C runtime answered natively on guest memory and the guest machine state.
// The core half (start-up, memory, strings, maths on the x87 rings, classes) and the stdio half
// (descriptors, the three standard streams, the printf family, number parsing, folder calls)
// are both started by hle_msvcrt_init, which the import binding's hle_init calls once per run.
//
// Failures answer the C runtime's values (-1, 0, null); errno and the last error are never
// touched. Every guest pointer is read through the checked translation. Callers hold the big
// guest lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bounds of guest strings and of the formatter.
enum {
  MSVCRT_STRING_LIMIT = 4096,   // a string without its terminator inside this bound is unreadable
  MSVCRT_FORMAT_OUTPUT = 4096,  // the printf family's output: at most 4095 characters and a NUL
  MSVCRT_MAX_ATEXIT = 64,
  MSVCRT_MAX_FDS = 64,
  MSVCRT_MAX_STREAMS = 64,
  MSVCRT_MAX_DRIVE = 3,  // bytes _splitpath writes at most into each part, terminator included
  MSVCRT_MAX_DIR = 256,
  MSVCRT_MAX_FNAME = 256,
  MSVCRT_MAX_EXT = 256,
};

// What the runtime asks of the custom levels in play, the save gate, the engine-heap reports
// and the HD menus. Each slot may be null: hle_msvcrt_set_services fills it with a named
// default that behaves as if no custom level is active, no save is guarded and no HD preview
// is kept.
typedef struct msvcrt_services_t {
  // Non-zero while a custom level is active for this run.
  int (*level_active)(void);
  // Non-zero when the guest path names the data file the active level's world cannot be
  // played without; _sopen ends the run when such a file cannot be found.
  int (*level_world_needs)(const char *guest_path);
  // The scene being played and the package id, for log lines ("" when none).
  const char *(*level_scene)(void);
  const char *(*level_package)(void);
  // Reports a failed allocation while a level is active (logs and stops the level).
  void (*level_allocation_failed)(const char *what, uint32_t address, uint32_t size);
  // The save gate: non-zero with the host path of a temporary beside the target that the save
  // is written to instead; 0 when the target is not a guarded save.
  int (*save_begin)(const char *target, char *temporary_out, size_t capacity);
  // Finishes a guarded save: non-zero after the temporary was put in place of the target; 0
  // with a reason when it was refused (the previous save then stays as it was).
  int (*save_end)(const char *target, const char *temporary, char *reason, size_t capacity);
  // A spare temporary beside the gate's, number n (from 0), for a save that finds something
  // other than a regular file standing at the gate's temporary: non-zero with its host path.
  int (*save_spare)(const char *temporary, unsigned n, char *out, size_t capacity);
  // Told when a guarded save is not made because no temporary could be made for it (the
  // previous save stays): the same as a refused save_end, after the line that says why.
  void (*save_not_made)(const char *target);
  // Told after a file was opened with create and truncate (the HD menus keep a save preview).
  void (*file_created)(const char *guest_path);
  // Told when such a file is closed: kept 1 when it now holds what the game wrote, 0 when the
  // save gate refused it (the previous save stays) or the run ended before it was closed.
  void (*file_finished)(const char *guest_path, int32_t kept);
  // Ends the run with the exit code (the kernel's ExitProcess); the default calls the guest's
  // own ExitProcess thunk.
  void (*exit_process)(uint32_t code);
} msvcrt_services_t;

// Installs the services (null restores every default); kept across runs.
void hle_msvcrt_set_services(const msvcrt_services_t *services);

// Starts the runtime for one game run: empties the exit list, resets the control word and the
// seed, makes the guest cells and the command line (a copy of module_name), starts the stdio
// half and registers the data exports with the import binding. Needs guest memory.
void hle_msvcrt_init(const char *module_name);
// Ends the run's runtime: closes the descriptors the game left open, drops an unfinished save
// temporary and unregisters the data exports.
void hle_msvcrt_shutdown(void);
// The guest address of a data export ("_acmdln", "_adjust_fdiv", "_iob", "__pioinfo",
// "__badioinfo"); 0 for other names or before init.
uint32_t hle_msvcrt_data(const char *name);
// The stdio half's own start and data exports (called by hle_msvcrt_init).
void hle_msvcrt_io_init(void);
uint32_t hle_msvcrt_io_data(const char *name);

// Tracing: with it on, each file and folder call logs its arguments and answer on channel
// "msvcrt". Off by default; kept across runs.
void hle_msvcrt_set_trace(int on);
// Guest requests the runtime does not handle (an unknown printf conversion, an open flag it
// ignores): each kind warns once per process on channel "msvcrt"; this counts every one.
uint32_t hle_msvcrt_unhandled_count(void);

// The MSVC control word kept by _controlfp and its x87 translation.
uint32_t msvcrt_control_word(void);
uint16_t msvcrt_x87_control_word(uint32_t msvc_word);

// The formatter of the printf family: formats the host copy of a guest format with the guest's
// 32-bit argument words (consumed left to right, 0 once used up) into out (capacity bytes, at
// most MSVCRT_FORMAT_OUTPUT are used), always terminated. The answer is the length without the
// terminator. The format never reaches the host's printf: each conversion is rebuilt.
uint32_t msvcrt_format(const char *format, const uint32_t *words, uint32_t count, char *out, size_t capacity);

// Guest widths and precisions above this cannot change the visible part of any formatter's
// output, and would have the host pad gigabytes that are cut away anyway: every formatter of
// guest formats caps them here. The clamp keeps the sign; the digits at *text (advanced past
// them) saturate at the limit.
enum { MSVCRT_FIELD_LIMIT = 8192 };
long msvcrt_field_clamp(long value);
long msvcrt_field_digits(const char **text);

// Splits a path as _splitpath does into host buffers of the MSVCRT_MAX_* sizes (any may be
// null); each part is cut to its size, terminator included.
void msvcrt_split_path(const char *path, char *drive, char *dir, char *fname, char *ext);

#ifdef __cplusplus
}
#endif
