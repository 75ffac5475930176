// A custom level's sky layers in the Direct3D draw and the GPU textures of its replacement
// pictures: each layer drawn with the blend of its style and a texture made once per GPU
// generation; each picture made once per replacement-table generation.
#include <cstdlib>
#include <cstring>

#include "d3d_target_internal.h"
#include "dvh_picture.h"
#include "dvh_texhw.h"

namespace {

// Makes, caches and drops two kinds of GPU texture and draws the sky's layers. override_picture
// keeps a table with one handle per picture id and variant, and empties it when the
// replacement-table generation moves. sky_layer turns a layer's style into draw state, finds or
// makes the texture held in the layer's own record, and sends the scaled vertices as one triangle
// list. Both check that a handle is still alive before reuse, and lx_d3d_sky_free releases a
// layer's record with its texture.
constexpr uint32_t kOverrideIds = 2048, kOverrideVariants = 4;

// Handles by [id - 1][variant], 0 where none is made. Ids start at 1, so id 2048 uses the last
// row.
uint64_t s_overrides[kOverrideIds][kOverrideVariants];
uint32_t s_override_generation = 0;
// Shared by successive layers; each draw overwrites it from the start.
d3d::grow_buffer_t s_sky_vertices;

// A sky layer's texture-cache record, owned by the custom level's sky.
struct SkyTexture {
  uint64_t texture;
  // The ops->generation() the texture was made under; the handle means nothing under another one.
  uint32_t generation;
};

// A null uses_mips entry counts as no.
bool uses_mips(const lx_gpu_ops_t *ops, int32_t levels) {
  return ops->uses_mips && ops->uses_mips() && levels >= 2;
}

dvh_vk_texture_desc_t picture_desc(const dvh_picture &p, const lx_gpu_ops_t *ops, uint32_t alpha) {
  dvh_vk_texture_desc_t desc{};
  desc.width = p.width;
  desc.height = p.height;
  // In bytes, four per texel: a picture 300 wide has a pitch of 1200.
  desc.pitch = p.width * 4;
  desc.format = DVH_VK_TEX_ARGB8888_PICTURE;
  desc.has_alpha = alpha;
  // A picture with fewer than two levels passes 0, which stands for no chain.
  desc.mip_levels = uses_mips(ops, p.levels) ? uint32_t(p.levels) : 0;
  return desc;
}

}  // namespace

namespace d3d {

// Returns the cached texture or makes it on first use; 0 sends bind_texture back to the surface's
// own pixels.
uint64_t override_picture(const lx_gpu_ops_t *ops, uint32_t id, uint32_t variant, uint32_t alpha) {
  const uint32_t generation = dvh_texhw_generation();
  if (generation != s_override_generation) {
    for (auto &row : s_overrides)
      for (uint64_t &texture : row) {
        // The flush runs before the id is checked, so even a call for an unknown id releases the
        // old table. Dead handles are just zeroed.
        if (texture && ops && ops->texture_alive(texture)) ops->texture_destroy(texture);
        texture = 0;
      }
    s_override_generation = generation;
  }
  if (id < 1 || id > kOverrideIds || variant >= kOverrideVariants) return 0;
  uint64_t &entry = s_overrides[id - 1][variant];
  if (entry) {
    if (ops && ops->texture_alive(entry)) return entry;
    // A dead handle is dropped here, so the code below makes the picture again.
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
  // Destroys nothing: begin calls this once the renderer has been made again and the handles are
  // void.
  std::memset(s_overrides, 0, sizeof s_overrides);
}

void sky_layer(void *context, const dvh_sky_draw_t *layer) {
  const auto *c = static_cast<const sky_context_t *>(context);
  if (!c || !c->ops || !layer || !layer->pass || layer->count <= 0) return;
  const size_t count = size_t(layer->count);
  if (!s_sky_vertices.reserve(count * sizeof(dvh_vk_vertex_t))) return;
  auto *vertices = static_cast<dvh_vk_vertex_t *>(s_sky_vertices.data);
  const dvh_sky_pass_t &style = *layer->pass;
  dvh_vk_draw_state_t state{};
  // Blend 0 is opaque (ONE, ZERO, no alpha test), 2 adds (SRCALPHA, ONE), and other values mix
  // (SRCALPHA, INVSRCALPHA). With GREATER and a reference of 0 the test drops fully transparent
  // pixels.
  state.blend_enable = state.alpha_test = style.blend != 0;
  state.src_blend = style.blend == 0 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  state.dst_blend = style.blend == 0 ? D3DBLEND_ZERO : style.blend == 2 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
  state.alpha_func = D3DCMP_GREATER;
  state.alpha_ref = 0;
  state.fog_enable = style.fog ? 1 : 0;
  // Index 34 is the fog colour render state.
  state.fog_colour = c->device ? c->device->render_states[34] : 0;
  state.shade_mode = D3DSHADE_GOURAUD;
  state.cull_mode = D3DCULL_NONE;
  state.fill_mode = D3DFILL_SOLID;
  // 16 is beyond Direct3D's blends: the renderer doubles the modulated colour.
  state.texture_blend = style.doubled ? 16 : D3DTBLEND_MODULATEALPHA;
  state.address_u = style.wrap_u ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  state.address_v = style.wrap_v ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  // The filters follow the device's stage 0; without a device they stay zero.
  if (c->device) {
    const uint32_t *st0 = c->device->stage_states[0];
    state.min_filter = st0[D3DTSS_MINFILTER];
    state.mag_filter = st0[D3DTSS_MAGFILTER];
    state.mip_filter = st0[D3DTSS_MIPFILTER];
  }
  if (layer->picture) {
    if (!layer->texture) return;
    auto *cached = static_cast<SkyTexture *>(*layer->texture);
    // calloc leaves texture at 0, so a new record fails the check below and gets its texture in
    // the same call.
    if (!cached && !(cached = static_cast<SkyTexture *>(std::calloc(1, sizeof(SkyTexture))))) return;
    *layer->texture = cached;
    const uint32_t generation = c->ops->generation();
    // The generation is compared first, so texture_alive is not asked about a handle from another
    // generation.
    if (!cached->texture || cached->generation != generation || !c->ops->texture_alive(cached->texture)) {
      const dvh_picture &p = *layer->picture;
      const dvh_vk_texture_desc_t desc = picture_desc(p, c->ops, 1);
      cached->texture = c->ops->texture_create(&desc, p.pixels);
      cached->generation = generation;
    }
    // A failed creation leaves 0 in the record, so the next draw tries again.
    if (!cached->texture) return;
    state.textured = 1;
    state.texture = cached->texture;
  }
  for (size_t i = 0; i < count; ++i) {
    // Scaling works on a copy, so the layer's own vertices stay unscaled for the next draw. With a
    // scale of 2, x 320 becomes 640.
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
  // A handle from an older generation is not passed to the renderer that replaced its maker; the
  // record is freed either way.
  if (ops && cached->texture && cached->generation == ops->generation())
    ops->texture_destroy(cached->texture);
  std::free(cached);
}

}  // extern "C"
