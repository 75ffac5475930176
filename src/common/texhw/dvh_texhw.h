// Replacement textures of a custom level: every world texture the level's worlds name is
// registered by its texture hash (its id) with the package's high-resolution picture and normal
// map; the Direct3D layer looks ids up and loads pictures on demand under a budget of 256 MiB of
// decoded pixels and 16 MiB of decoding per frame. One table for the run, emptied when the
// custom level ends; the generation counter tells the renderer when what it made is stale.
// Used on the game's main thread only: no locking.
#pragma once

#include <stdint.h>

#include "dvh_groff.h"
#include "dvh_picture.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_TEXHW_MAX_ENTRIES = 16384,
  DVH_TEXHW_MAX_NAMES = 2048,
  DVH_TEXHW_MAX_MESSAGES = 16,
};
#define DVH_TEXHW_BUDGET 268435456ull
#define DVH_TEXHW_FRAME_BYTES 16777216ull

// Picture kinds, chosen from the game texture a picture replaces.
enum {
  DVH_TEXHW_OPAQUE = 0,      // the game texture has no alpha
  DVH_TEXHW_BINARY = 1,      // it has one-bit alpha
  DVH_TEXHW_ALPHA = 2,       // it has a full alpha channel
  DVH_TEXHW_NORMAL_MAP = 3,  // the picture is a normal map
};

typedef void (*dvh_texhw_log_fn)(const char *text);

// Registers world texture under id (its hash) when the active level has capability 2 and the
// package or the game has a replacement picture for its name. Registrations past 2048 distinct
// pictures or 16,384 entries are dropped.
void dvh_texhw_name(uint32_t id, const dvh_groff_texture *texture);
// The picture's and the normal map's name ids of a texture id (1-based), 0 when none.
int32_t dvh_texhw_find(uint32_t id);
int32_t dvh_texhw_normal(uint32_t id);
// 1 when any entry exists / when any entry has a normal map.
int dvh_texhw_active(void);
int dvh_texhw_normals(void);
// Loads the picture of a name for a kind into picture (the caller frees it): 1 loaded, 0 not
// available (now or for good), -1 when this frame has decoded its share: ask in a later frame.
int dvh_texhw_picture(int32_t name_id, int kind, dvh_picture *picture);
// A new frame: the per-frame decoding count starts again.
void dvh_texhw_frame(void);
// Grows at every budget reset and table reset.
uint32_t dvh_texhw_generation(void);
// Frees every name and entry and clears the table; the generation grows.
void dvh_texhw_reset(void);
// Where the table's messages go (null: nowhere); at most 16 between two resets.
void dvh_texhw_set_log(dvh_texhw_log_fn log);

// The table's counts, for tests and the run summary.
typedef struct dvh_texhw_counts_t {
  int32_t entries, names, normals, logged;
  uint64_t resident, frame_bytes;
} dvh_texhw_counts_t;
void dvh_texhw_counts(dvh_texhw_counts_t *counts);

#ifdef __cplusplus
}
#endif
