// The Direct3D hooks into the running game: installing and removing them, the sky-draw, water
// and polygon-upload replacements, a custom level's sky layers and the cache of GPU textures
// made from its replacement pictures.
#include "d3d_hooks.h"

#include <cstdlib>
#include <cstring>

#include "ce_gameplay.h"
#include "d3d_internal.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_picture.h"
#include "dvh_texhw.h"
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

// Stage states the layers take from the device.
constexpr uint32_t kMagFilter = 16, kMinFilter = 17, kMipFilter = 18;
constexpr uint32_t kOverrideIds = 2048, kOverrideVariants = 4;

lx_native_fn s_sky_lifted = nullptr, s_upload_lifted = nullptr, s_water_lifted = nullptr;
uint64_t s_overrides[kOverrideIds][kOverrideVariants];
uint32_t s_override_generation = 0;

// A sky layer's texture-cache record, owned by the custom level's sky.
struct SkyTexture {
  uint64_t texture;
  uint32_t generation;
};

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

bool uses_mips(const lx_gpu_ops_t *ops, int32_t levels) {
  return ops->uses_mips && ops->uses_mips() && levels >= 2;
}

dvh_vk_texture_desc_t picture_desc(const dvh_picture &p, const lx_gpu_ops_t *ops, uint32_t alpha) {
  dvh_vk_texture_desc_t desc{};
  desc.width = p.width;
  desc.height = p.height;
  desc.pitch = p.width * 4;
  desc.format = DVH_VK_TEX_ARGB8888_PICTURE;
  desc.has_alpha = alpha;
  desc.mip_levels = uses_mips(ops, p.levels) ? uint32_t(p.levels) : 0;
  return desc;
}

}  // namespace

namespace d3d {

uint64_t override_picture(const lx_gpu_ops_t *ops, uint32_t id, uint32_t variant, uint32_t alpha) {
  const uint32_t generation = dvh_texhw_generation();
  if (generation != s_override_generation) {
    for (auto &row : s_overrides)
      for (uint64_t &texture : row) {
        if (texture && ops && ops->texture_alive(texture)) ops->texture_destroy(texture);
        texture = 0;
      }
    s_override_generation = generation;
  }
  if (id < 1 || id > kOverrideIds || variant >= kOverrideVariants) return 0;
  uint64_t &entry = s_overrides[id - 1][variant];
  if (entry) {
    if (ops && ops->texture_alive(entry)) return entry;
    entry = 0;
  }
  if (!ops) return 0;
  dvh_picture picture{};
  if (dvh_texhw_picture(int32_t(id), int(variant), &picture) <= 0) return entry;
  dvh_vk_texture_desc_t desc = picture_desc(picture, ops, alpha);
  // Large pictures get an image of their own instead of a layer of a shared pool.
  desc.own_image = picture.width > 256 || picture.height > 256;
  entry = ops->texture_create(&desc, picture.pixels);
  dvh_picture_free(&picture);
  return entry;
}

void override_forget() {
  std::memset(s_overrides, 0, sizeof s_overrides);
}

void sky_layer(void *context, const dvh_sky_draw_t *layer) {
  static dvh_vk_vertex_t *vertices = nullptr;
  static size_t capacity = 0;
  const auto *c = static_cast<const sky_context_t *>(context);
  if (!c || !c->ops || !layer || !layer->pass || layer->count <= 0) return;
  const size_t count = size_t(layer->count);
  if (count > capacity) {
    auto *grown = static_cast<dvh_vk_vertex_t *>(std::realloc(vertices, count * sizeof *vertices));
    if (!grown) return;
    vertices = grown;
    capacity = count;
  }
  const dvh_sky_pass_t &style = *layer->pass;
  dvh_vk_draw_state_t state{};
  state.blend_enable = state.alpha_test = style.blend != 0;
  state.src_blend = style.blend == 0 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  state.dst_blend = style.blend == 0 ? D3DBLEND_ZERO : style.blend == 2 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
  state.alpha_func = D3DCMP_GREATER;
  state.alpha_ref = 0;
  state.fog_enable = style.fog ? 1 : 0;
  state.fog_colour = c->device ? c->device->render_states[34] : 0;
  state.shade_mode = D3DSHADE_GOURAUD;
  state.cull_mode = D3DCULL_NONE;
  state.fill_mode = D3DFILL_SOLID;
  // 16 is beyond Direct3D's blends: the renderer doubles the modulated colour.
  state.texture_blend = style.doubled ? 16 : D3DTBLEND_MODULATEALPHA;
  state.address_u = style.wrap_u ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  state.address_v = style.wrap_v ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  if (c->device) {
    const uint32_t *st0 = c->device->stage_states[0];
    state.min_filter = st0[kMinFilter];
    state.mag_filter = st0[kMagFilter];
    state.mip_filter = st0[kMipFilter];
  }
  if (layer->picture) {
    if (!layer->texture) return;
    auto *cached = static_cast<SkyTexture *>(*layer->texture);
    if (!cached && !(cached = static_cast<SkyTexture *>(std::calloc(1, sizeof(SkyTexture))))) return;
    *layer->texture = cached;
    const uint32_t generation = c->ops->generation();
    if (!cached->texture || cached->generation != generation || !c->ops->texture_alive(cached->texture)) {
      const dvh_picture &p = *layer->picture;
      const dvh_vk_texture_desc_t desc = picture_desc(p, c->ops, 1);
      cached->texture = c->ops->texture_create(&desc, p.pixels);
      cached->generation = generation;
    }
    if (!cached->texture) return;
    state.textured = 1;
    state.texture = cached->texture;
  }
  for (size_t i = 0; i < count; ++i) {
    vertices[i] = layer->vertices[i];
    vertices[i].x *= c->scale[0];
    vertices[i].y *= c->scale[1];
  }
  c->ops->draw(&state, D3DPT_TRIANGLELIST, vertices, uint32_t(count), nullptr, 0);
}

}  // namespace d3d

extern "C" {

void lx_d3d_sky_free(void *record) {
  auto *cached = static_cast<SkyTexture *>(record);
  if (!cached) return;
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  if (ops && cached->texture && cached->generation == ops->generation())
    ops->texture_destroy(cached->texture);
  std::free(cached);
}

void lx_d3d_guest_install(const dvh_config_t *settings) {
  if (!lx_d3d_hardware() || !settings) return;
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
