/*
 * Classifies on-screen texts and creatures with functions that keep no state.
 */
#include "tools_rules.h"

#include <math.h>

int32_t cp_text_kind(uint32_t id, int32_t is_own_kind, int64_t offset, uint32_t height) {
  if (id == 2) return 0;
  if (is_own_kind) return 1;
  // With height 480 the limit is 144: offset 143 gives 2, offset 144 gives 3.
  return static_cast<double>(offset) < 0.3 * static_cast<double>(height) ? 2 : 3;
}

int32_t cp_text_hides_hud(int32_t kind) {
  return kind == 1 || kind == 2 ? 1 : 0;
}

int32_t minimap_creature_engaged(int32_t active, int32_t player_known, double distance, double range) {
  if (!active) return 0;
  if (player_known && isfinite(distance) && range > 0.0 && range < 1000000.0)
    return distance <= range ? 1 : 0;
  return 1;
}
