// The edition that runs a game version.
#include "lx_lift_version.h"

#include "dvh_game_version.h"

extern "C" const lx_lift_t *lx_lift_for_version(const dvh_game_version_t *version) {
  if (!version) return nullptr;
  int32_t index = lx_lift_index(version->lift_name);
  return index < 0 ? nullptr : lx_lift_get(index);
}
