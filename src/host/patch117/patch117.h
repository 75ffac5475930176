// The Official Patch 1.1 fixes of the retail level and world files, applied in memory as the
// game's compressed-file reader opens them, and of the game's insertion into its spatial
// partitions (CPartition::bAddChild), replaced for editions that lack it. A file is corrected
// only when its size and SHA-256 are the retail file's and every expected word is found; any
// other file is read as stored. Game main thread only, under the big guest lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PATCH117_SLOT_ADD_CHILD = 84 };

// A placement correction of a level file: the 32 bytes its section must begin with and the 32
// that replace them.
typedef struct patch117_placement_t {
  const char *section;
  uint32_t expected[8];
  uint32_t replacement[8];
} patch117_placement_t;

// A retail level file: every row gets the terrain correction and its placement corrections.
typedef struct patch117_level_t {
  const char *file;
  const char *code;
  uint32_t size;
  const char *sha256;  // of the stored file, 64 lower-case hexadecimal digits
  const patch117_placement_t *placements;
  uint32_t placement_count;
} patch117_level_t;

// An object placement of a world file at a byte offset of the expanded file: seven words
// (position, three rotation angles, scale) expected and written.
typedef struct patch117_object_t {
  uint32_t offset;
  uint32_t expected[7];
  uint32_t replacement[7];
} patch117_object_t;

typedef struct patch117_world_t {
  const char *file;
  const char *code;
  uint32_t stored_size;
  uint32_t expanded_size;
  const char *sha256;  // of the stored (compressed) file
  const patch117_object_t *objects;
  uint32_t object_count;
} patch117_world_t;

// The expanded copy of the file being read when its expanded size is size (malloc'ed, the
// caller frees it), else null.
typedef uint8_t *(*patch117_expand_fn)(void *context, size_t size);

// The switch (the session setting official_patch_117); logs "official Patch 1.1 fixes: on/off".
void patch117_configure(int on);
// Replaces CPartition::bAddChild when the edition's patch groups have bit 2.
void patch117_install(void);
// 1 when the switch is on and the path's file name is one of the tables' files.
int patch117_file_wanted(const char *path);
// A corrected copy of the file (malloc'ed, its size in out_size), or null to read it as stored.
uint8_t *patch117_level_bytes(const char *path, const uint8_t *bytes, size_t size, patch117_expand_fn expand,
                              void *context, size_t *out_size);
// The tables in use; null (or a count of 0) restores the built-in ones, which are empty: no
// retail digest is known here, and no correction applies without one.
void patch117_set_tables(const patch117_level_t *levels, uint32_t level_count, const patch117_world_t *worlds,
                         uint32_t world_count);
// The replacement of CPartition::bAddChild (a nested insertion passes the outermost flag down
// while the switch is on).
void patch117_add_child(void);
// Back to the state of a new run: switch off, no original, no last correction.
void patch117_reset(void);

#ifdef __cplusplus
}
#endif
