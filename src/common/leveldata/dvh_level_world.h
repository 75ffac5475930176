// A custom level's worlds at game time: when the game opens a package world, it is described,
// its texture set is found (in the package, else in the installed game), its textures are
// registered for replacement pictures, and a set made for another build of the world is repaired
// with it in memory. One prepared record is kept for the length of the custom level: the terrain
// data the world needs and the prepared set the game opens next. The stateless helpers (set name,
// loading, file hash, checked read) serve the load gates and the launcher's worker threads; the
// state is used on the game's thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DVH_LEVEL_WORLD_MAX_BYTES 0x8000000u

// One prepared world.
typedef struct dvh_level_world_t {
  char world[260];    // the world file's base name
  char set[260];      // the texture set used, empty when none
  char terrain[260];  // the terrain data file, empty without a terrain placement
  char error[128];    // empty unless the preparation failed
  int32_t failed;
  int32_t game_set;  // 1 when the set came from the installed game
  uint32_t textures, not_in_set;
  uint32_t curved, curved_missing;
  uint32_t lit_flat, hidden;
} dvh_level_world_t;

// "%.*s-130.pid" with the base name of path up to its last dot; 1 when there is a base name
// before the extension and the result fits.
int dvh_level_world_set_name(const char *path, char *out, size_t size);
// A host file of 1 byte to 128 MiB read whole, SZDD expanded; a dvh_alloc block (free) and its
// size, or null with size 0.
uint8_t *dvh_level_world_load(const char *path, size_t *size);
// The CRC-32 of the file as stored, continued from seed; seed when it is missing, empty, larger
// than 128 MiB or unreadable.
uint32_t dvh_level_world_file_hash(const char *path, uint32_t seed);
// The load gates' read: 1 when the world was read (an empty error: it passed, else the limit it
// breaks as "%s %s, %u where %u fit"), 0 with the reason when it could not be read. terrain gets
// its terrain data file, empty when none.
int dvh_level_world_read(const char *path, char *terrain, size_t terrain_size, char *error,
                         size_t error_size);
// Prepares the package world the game opens: bytes (expanded) may be changed in place. record may
// be null. 1 when it can be played, 0 when the preparation failed.
int dvh_level_world_prepare(const char *path, uint8_t *bytes, size_t size, dvh_level_world_t *record);
// Report line n (from 0) of a prepared record; 0 when there are no more lines.
int dvh_level_world_line(const dvh_level_world_t *record, int n, char *text, size_t size);
// One of the installed game's worlds, opened while a custom level with replacement textures
// plays: its textures are registered. Failures are silent.
void dvh_level_world_original(const char *path);
// The prepared set, handed over once when path's base name is its name: the block (free) and its
// size; null otherwise.
uint8_t *dvh_level_world_take_set(const char *path, size_t *size);
// 1 when path's base name is the prepared world's terrain data file, ignoring case.
int dvh_level_world_needs(const char *path);
// Forgets the prepared world (run when the custom level ends).
void dvh_level_world_forget(void);

#ifdef __cplusplus
}
#endif
