// The translated edition of a game version.
#pragma once

#include "dvh_game_version.h"
#include "lx_spine.h"

#ifdef __cplusplus
extern "C" {
#endif

// lx_lift_get of the version's translation; null for null, an unknown translation name or an
// edition that is not linked in.
const lx_lift_t *lx_lift_for_version(const dvh_game_version_t *version);

#ifdef __cplusplus
}
#endif
