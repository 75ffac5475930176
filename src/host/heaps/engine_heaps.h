// Engine heaps: replacements of the game's heap reserve and commit functions. During a custom
// level's session each reservation gets the session's size and a 64 KiB guard area behind it,
// every commit is kept inside its heap, and a heap that is full stops the level in order. Also
// answers the emulated memory calls about the texture pool and the 1 MiB engine buffers, and
// serves a substitute for a custom level's missing texture. Runs on the guest thread that calls
// the game's heap functions, with the big guest lock held.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ENGINE_HEAP_RECORDS = 256,
  ENGINE_HEAP_GUARD = 0x10000,
  ENGINE_TEXTURE_REPORTS = 128,
  // Slots of the guest-address table.
  ENGINE_SLOT_RESERVE = 138,
  ENGINE_SLOT_COMMIT = 139,
  ENGINE_SLOT_TERRAIN_CULL = 237,
};

// One place where a missing texture was looked for.
typedef struct engine_texture_try_t {
  int32_t package;  // 0 the game's root, 1 the package's
  char path[260];
  int32_t state;  // 0 not there, 1 there but not an 8-bit uncompressed BMP, 2 found
  char detail[160];
} engine_texture_try_t;

// What the heaps ask of the active custom level. A null slot answers "no custom level": 0,
// false or "". The custom-level layer fills it when it starts.
typedef struct engine_heaps_level_t {
  int (*active)(void);
  uint32_t (*limit)(const char *key);
  int (*requires_capability)(int capability);
  void (*on_end)(void (*ended)(void));
  const char *(*current_scene)(void);
  const char *(*package)(void);
  const char *(*dir)(void);
  const char *(*gate_message)(int which);
  void (*save_set_buffer)(uint32_t bytes);
  int (*is_texture_request)(const char *path);
  const void *(*missing_texture)(int bump, uint32_t *size);
  int (*texture_try)(const char *path, int index, engine_texture_try_t *result);
  int (*texture_other)(const char *path, char *out, size_t size);
} engine_heaps_level_t;
// Keeps the table (copied); null clears it.
void engine_heaps_set_level(const engine_heaps_level_t *level);

// One reservation as the heaps record it.
typedef struct engine_heap_record_t {
  uint32_t start, end;
  const char *name;
  uint32_t count_address;  // guest address of the game's element count of the heap, 0 for none
  uint32_t element_size;
} engine_heap_record_t;

// Installs the reserve and commit replacements and starts the session's limits (feature start).
void engine_heaps_install(void);
// The replacements (guest calls, arguments on the guest stack).
void heap_reserve(void);
void heap_commit(void);
// The size a VirtualAlloc reservation (of a 1 MiB engine buffer) of the game gets.
uint32_t engine_heaps_region_bytes(uint32_t size);
uint32_t engine_heaps_buffer_bytes(uint32_t size);
// 1 when the address lies in a guard area and in no reservation during a custom-level session.
int engine_heaps_guard(uint32_t guest_address);
// 1 when the reservations are enlarged: never while the original engine limits are kept.
int engine_heaps_enlarged(void);
// Log the overrun and stop the level (exit code 6).
void level_limit_exceeded(const char *heap, uint32_t start, uint32_t in_use, uint32_t asked,
                          uint32_t capacity);
void level_allocation_failed(const char *what, uint32_t address, uint32_t size);
// 1 when the path is a custom level's missing texture (then *texture may hold the substitute).
int missing_texture_attempt(const char *path, const void **texture, uint32_t *size);
// Logs the scene heaps' capacities on "graphics".
void engine_heaps_log(void);

// The records, for tests and the crash reporter.
uint32_t engine_heaps_record_count(void);
const engine_heap_record_t *engine_heaps_record(uint32_t index);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The engine limits kept: the original ones (1), never the modern ones (0).
int engine_limits_original(void);
int engine_limits_modern(void);
void engine_limits_keep_original(void);

#ifdef __cplusplus
}
#endif
