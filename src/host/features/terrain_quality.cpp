/*
 * Hooks the terrain update with a wrapper that keeps the shadow check outside the timed section,
 * so the measured time is that of the original alone.
 */
#include "terrain_quality.h"

#include "ce_gameplay.h"
#include "dvh_edition.h"
#include "frame_timers.h"
#include "fixes_slots.h"
#include "guest_overrides.h"

namespace {

constexpr int32_t kTerrainSection = 6;  // "terrain preparation (CQuadRootTIN::Update)"

int32_t s_installed = 0;
lx_native_fn s_original = nullptr;

}  // namespace

extern "C" {

int32_t terrain_quality_install(void) {
  s_installed = guest_override_install(dvh_gva[FIXES_SLOT_TERRAIN_UPDATE], quad_root_update, &s_original);
  return s_installed;
}

void quad_root_update(void) {
  // Alias entries go straight to the original, without check or timing.
  if (g_alias_entry) return s_original();
  terrain_shadows_frame();
  const uint64_t start = perf_section_begin();
  s_original();
  perf_section_end(kTerrainSection, start);
}

}  // extern "C"
