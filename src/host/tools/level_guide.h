// The level guide of a custom level as the game reads it in play: the text the package store
// writes for each scene ("level-guide 1"), with the world it plays in, the minimap's grid, runs,
// landmarks and vehicles, and up to twelve objectives by hint number.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "minimap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LG_OBJECTIVES = 12, LG_NAME = 64, LG_MOST_ITEMS = 65535 };

typedef struct level_guide_t {
  int32_t world_is_game;  // the level plays in one of the game's own worlds
  int32_t map_usable;     // a map line and at least one run were read
  minimap_bounds_t bounds;
  minimap_map_t map;  // points into the owned arrays below
  minimap_run_t *runs;
  minimap_landmark_t *landmarks;
  minimap_vehicle_t *vehicles;
  int32_t objective_count;
  int32_t objective_ids[LG_OBJECTIVES];
  char objective_names[LG_OBJECTIVES][2][LG_NAME];
} level_guide_t;

// 1 when the text is an accepted guide; otherwise 0 with the guide cleared and its arrays freed.
// A null text clears the guide.
int32_t level_guide_parse(const char *text, level_guide_t *guide);
// The first sentence of a text, cut to size - 1 bytes on a character boundary, without the white
// space around it; nothing when size is 0.
void level_guide_title(const char *text, char *out, size_t size);
// Frees the arrays and clears the guide.
void level_guide_free(level_guide_t *guide);

#ifdef __cplusplus
}
#endif
