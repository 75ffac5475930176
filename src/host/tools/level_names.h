// The names of the game's scenes as Level Select takes them: which scene names are accepted, the
// level id, the game's own levels with their rank, number and display name, the ordered list of
// scenes, the Teleport bounds and the heading of a rotation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DM_LEVELS_MOST = 32, DM_SCENE_NAME = 20, DM_OTHER_RANK = 10 };

// The scenes Level Select offers, in order of rank, then of the name compared without case.
typedef struct dm_levels_t {
  int32_t count;
  char names[DM_LEVELS_MOST][DM_SCENE_NAME];
} dm_levels_t;

// 1 for a file name of 5 to 19 characters ending in ".scn" (any case) whose characters before it
// are letters, digits, "-" or "_".
int32_t dm_scene_valid(const char *name);
// 1 with the level id (the name before ".scn", upper case) when the name is accepted and the id
// fits in size; else 0 with out empty.
int32_t dm_level_id(const char *name, char *out, size_t size);
// 0..9 for the game's own levels and test scenes by level id, 10 for any other name.
int32_t retail_rank(const char *name);
// The translated display name of a level of the game's table, or null.
const char *dm_level_name(const char *name);
// 1..8 for the game's levels, 0 for test scenes and others.
int32_t dm_level_number(const char *name);
// "1 - Beach" for a level of the game, the display name of a test scene, the level id of another
// accepted name, the name itself when refused; 1 when it fits.
int32_t dm_level_row_text(const char *name, char *out, size_t size);
// "BE - Beach", or the level id alone for other levels; 0 for a refused name.
int32_t dm_level_title(const char *name, char *out, size_t size);
// Inserts an accepted name in its place; 0 for a refused name, a full list or a name already
// listed (equal without case, same rank).
int32_t dm_levels_add(dm_levels_t *list, const char *name);
// 1 when each value is finite and at most 100000 in magnitude.
int32_t dm_teleport_valid(const float xyz[3]);
// The heading in radians of a rotation q0..q3 in the game's component order; 0 when undefined.
float dm_yaw(const float q[4]);

#ifdef __cplusplus
}
#endif
