// The Direct3D hooks into the running game: installing and removing them, and the sky-draw,
// water and polygon-upload replacements.
#include "d3d_hooks.h"

#include "ce_gameplay.h"
#include "d3d_internal.h"
#include "d3d_target_internal.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "fixes_guest.h"
#include "fx_water.h"
#include "lx_log.h"
#include "sky_layers.h"
#include "texhw_tag.h"
#include "water_rows.h"
#include "widescreen.h"

namespace {

enum : uint32_t {
  kSlotRasterLock = 103,
  kSlotSkyDraw = 120,
  kSlotUpload = 128,
  kSlotPolygonDraw = 130,
  kSlotWaterRows = 146,
  kSlotCamera = 323,
};
// The store-only drawing functions in the order they are replaced, and the replacement of each.
constexpr uint32_t k_store_only_slots[5] = {134, 135, 132, 133, 131};
constexpr lx_native_fn k_store_only_fns[5] = {d3d::store_only_0, d3d::store_only_1, d3d::store_only_2,
                                              d3d::store_only_3, d3d::store_only_4};

lx_native_fn s_sky_lifted = nullptr, s_upload_lifted = nullptr, s_water_lifted = nullptr;

// Replaces the function of a slot the edition lists as replaceable; false (nothing asked) for
// any other, so a missing slot is not counted as a refused replacement.
bool replace(uint32_t slot, lx_native_fn fn, lx_native_fn *lifted) {
  return fixes::replaceable(slot) && guest_override_install(dvh_gva[slot], fn, lifted);
}

void warn(const char *line) {
  host_log("host", "%s", line);
}

// The water-row observer: the texel's wave pair for the refraction, and the mark that makes
// the game's next lock the water code's.
void water_texel(void *texel, float d1, float d2) {
  fx_water_store(texel, d1, d2);
  lx_d3d_water_row();
}

float float_at(uint32_t address) {
  float v = 0.0f;
  fixes::read_float(address, &v);
  return v;
}

// The game's sky-draw method (thiscall, the sky object in ecx).
void sky_draw() {
  const uint32_t sky = g_ecx, camera = dvh_gva[kSlotCamera];
  if (g_alias_entry || !sky || !guest_readable(sky + 44, 36) || !camera || !guest_readable(camera, 12))
    return s_sky_lifted();
  if (sky_layers_ready()) {
    sky_layers_begin(sky);
    lx_d3d_sky_layers(1);
    s_sky_lifted();
    lx_d3d_sky_layers(0);
    sky_layers_end(sky);
    return;
  }
  // The single-precision value nearest 0.0001 scales the camera into the sky's units.
  const float k = 0.0001f;
  const float cx = float_at(camera), cy = float_at(camera + 4), cz = float_at(camera + 8);
  const float values[5] = {cx * k + 1.5f + float_at(sky + 72), cy * k + float_at(sky + 76),
                           (float_at(sky + 68) - cz) * k, float_at(sky + 48), float_at(sky + 44)};
  lx_d3d_sky_begin(values);
  s_sky_lifted();
  lx_d3d_sky_end();
}

// The game's polygon upload for the hardware renderer: its polygons' textures are tagged with
// their replacement pictures afterwards.
void upload_polygons() {
  uint32_t first = 0, second = 0;
  if (!g_alias_entry) {
    fixes::read_u32(g_esp + 4, &first);
    fixes::read_u32(g_esp + 8, &second);
  }
  s_upload_lifted();
  texhw_tag_polygons(first, second, lx_d3d_texture_override);
}

}  // namespace

extern "C" {

void lx_d3d_guest_install(const dvh_config_t *settings) {
  if (!lx_d3d_hardware() || !settings) return;
  d3d::polygons_clear(nullptr);  // no polygon lock, no store-only or polygon-draw nesting
  lx_d3d_configure_effects(settings->water_refraction, settings->enhanced_sky, settings->ambient_occlusion);
  lx_d3d_set_fog_sync(scene_fog_color);
  lx_d3d_set_view(d3d::scene_shown, widescreen_view_tan_half_height);
  lx_d3d_set_lock_caller(d3d::lock_caller);
  sky_layers_install(lx_d3d_sky_free);

  if (replace(kSlotWaterRows, water_rows, &s_water_lifted))
    water_rows_set(s_water_lifted, water_texel);
  else
    warn("warning: the water's rows could not be hooked: water refraction is not available");
  if (!replace(kSlotSkyDraw, sky_draw, &s_sky_lifted))
    warn("warning: the sky's Direct3D draw could not be hooked: Enhanced sky is not available");
  if (replace(kSlotPolygonDraw, d3d::draw_polygon, &d3d::s_draw_lifted) &&
      replace(kSlotRasterLock, d3d::raster_lock, &d3d::s_lock_lifted)) {
    for (int i = 0; i < 5; ++i)
      replace(k_store_only_slots[i], k_store_only_fns[i], &d3d::s_store_only_lifted[i]);
  } else {
    warn("warning: the game's software polygons could not be hooked: each one reads the whole screen back");
  }
  if (dvh_custom_level_requires(2)) replace(kSlotUpload, upload_polygons, &s_upload_lifted);
}

void lx_d3d_guest_remove(void) {
  water_rows_set(s_water_lifted, nullptr);
  lx_d3d_set_fog_sync(nullptr);
  lx_d3d_set_view(nullptr, nullptr);
  lx_d3d_set_lock_caller(nullptr);
}

}  // extern "C"
