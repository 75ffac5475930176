// The level guide of a custom level in play: for the level in front it decides where the minimap
// and the objectives come from (the package's guide, the game's own data, or nothing) and hands
// the guide's map to the minimap and its objectives to the objectives step.
#pragma once

#include <stdint.h>

#include "minimap.h"
#include "objectives.h"

#ifdef __cplusplus
extern "C" {
#endif

// At the install of the game features: with a custom level active, the guide's state is
// forgotten at the level's end and the minimap takes its map from minimap_source.
void level_guide_install(void);
// 0 when the minimap is to use the game's own data; else 1 with bounds and map in the guide, or
// both null when the guide has no usable map ("No map information").
int32_t minimap_source(const char *level, minimap_bounds_t *bounds, minimap_map_t *map);
int32_t level_guide_minimap(const char *level, const minimap_bounds_t **bounds, const minimap_map_t **map);
// 1 when the objectives come from the guide, with its table (null when it has none); 0 when the
// game's table is to be used.
int32_t level_guide_objectives(const char *level, const ob_level_t **table);

#ifdef __cplusplus
}
#endif
