// Scene draws: the road of one DrawPrimitive from the device to the GPU operations. The draw is
// validated, the frame opened, the scissor set from the viewport, the device's state turned into
// the draw state record, the stage-0 texture bound, the sky, water and bump-lighting extras
// added, the pre-transformed vertices scaled to the 3D size, and the CPU's changes pushed first.
// The custom level's layered sky stands in for the game's sky polygon here too.
#include <cstdlib>
#include <cstring>

#include "d3d_target_internal.h"
#include "d3dt_texture.h"
#include "dvh_lit.h"
#include "fx_water.h"
#include "gm_memory.h"
#include "sky_layers.h"

namespace d3d {

// Surface -1 matches no texture, as water is only added for textures of 0 and up. Clock 0 lies
// below every stamp given out, because the clock is incremented before use and starts at 1, so
// untouched slots are taken before a used one is evicted.
wave_slot_t s_waves[4] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
uint32_t s_wave_clock = 0;

namespace {

// Bounds the byte size handed to the guest check: with at most 0x100000 vertices, count times
// stride fits in 32 bits for every stride under 4096.
constexpr uint32_t kMaxVertices = 0x100000;
constexpr uint32_t kSrcAlpha = 5, kInvSrcAlpha = 6, kBothSrcAlpha = 12, kBothInvSrcAlpha = 13;

grow_buffer_t s_vertex_buf;
grow_buffer_t s_wave_buf;

// Byte offsets within one guest vertex. An offset of 0 means the field is absent, which is
// unambiguous because the position fills the first 16 bytes.
struct layout_t {
  uint32_t stride, diffuse, specular, texture;
};

// The vertices in the renderer's layout, x and y scaled; false when the buffer cannot grow.
bool convert_vertices(const uint8_t *source, uint32_t count, const layout_t &l, float sx, float sy) {
  if (!s_vertex_buf.reserve(size_t(count) * sizeof(dvh_vk_vertex_t))) return false;
  auto *out = static_cast<dvh_vk_vertex_t *>(s_vertex_buf.data);
  for (uint32_t i = 0; i < count; ++i, source += l.stride) {
    dvh_vk_vertex_t &v = out[i];
    // Copies four floats at once, x and the three behind it, so the renderer's vertex must keep
    // them adjacent. Only x and y are scaled afterwards.
    std::memcpy(&v.x, source, 16);
    v.x *= sx;
    v.y *= sy;
    v.diffuse = 0xFFFFFFFFu;
    v.specular = 0xFF000000u;
    v.tu = v.tv = 0.0f;
    if (l.diffuse) std::memcpy(&v.diffuse, source + l.diffuse, 4);
    if (l.specular) std::memcpy(&v.specular, source + l.specular, 4);
    // Eight bytes fill tu and tv together, so tv must directly follow tu.
    if (l.texture) std::memcpy(&v.tu, source + l.texture, 8);
  }
  return true;
}

// Copies the device's states as Direct3D codes; only the blend pair and the alpha reference are
// converted. Texture, sky, water and lighting fields are not touched here, so the caller has to
// pass a zeroed record.
void build_state(const lx_d3d_device_t *d, dvh_vk_draw_state_t *s) {
  const uint32_t *rs = d->render_states;
  const uint32_t *ts = d->stage_states[0];
  s->depth_enable = rs[D3DRENDERSTATE_ZENABLE];
  s->depth_write = rs[D3DRENDERSTATE_ZWRITEENABLE];
  s->depth_func = rs[D3DRENDERSTATE_ZFUNC];
  s->depth_bias = rs[D3DRENDERSTATE_ZBIAS];
  s->blend_enable = rs[D3DRENDERSTATE_ALPHABLENDENABLE];
  s->src_blend = rs[D3DRENDERSTATE_SRCBLEND];
  s->dst_blend = rs[D3DRENDERSTATE_DESTBLEND];
  if (s->src_blend == kBothSrcAlpha || s->src_blend == kBothInvSrcAlpha) {
    // The pipeline knows no BOTH factors: the source names both halves of the pair.
    uint32_t src = 0, dst = 0, alpha_src = 0, alpha_dst = 0;
    // Both factors are replaced together or, if no pair is found, both keep their codes. The
    // separate alpha factors are dropped, since the draw state is given one pair only.
    if (d3dt_blend_pair(s->src_blend, s->dst_blend, &src, &dst, &alpha_src, &alpha_dst)) {
      s->src_blend = src;
      s->dst_blend = dst;
    }
  }
  s->alpha_test = rs[D3DRENDERSTATE_ALPHATESTENABLE];
  s->alpha_ref = d3dt_alpha_ref(rs[D3DRENDERSTATE_ALPHAREF]);
  s->alpha_func = rs[D3DRENDERSTATE_ALPHAFUNC];
  s->fog_enable = rs[D3DRENDERSTATE_FOGENABLE];
  s->fog_colour = rs[D3DRENDERSTATE_FOGCOLOR];
  s->specular_enable = rs[D3DRENDERSTATE_SPECULARENABLE];
  s->shade_mode = rs[D3DRENDERSTATE_SHADEMODE];
  s->cull_mode = rs[D3DRENDERSTATE_CULLMODE];
  s->fill_mode = rs[D3DRENDERSTATE_FILLMODE];
  s->colour_key = rs[D3DRENDERSTATE_COLORKEYENABLE];
  s->texture_blend = rs[D3DRENDERSTATE_TEXTUREMAPBLEND];
  s->address_u = ts[D3DTSS_ADDRESSU];
  s->address_v = ts[D3DTSS_ADDRESSV];
  s->min_filter = ts[D3DTSS_MINFILTER];
  s->mag_filter = ts[D3DTSS_MAGFILTER];
  s->mip_filter = ts[D3DTSS_MIPFILTER];
}

// The wave slot of a water texture: the one holding it, else the least recently used.
wave_slot_t &wave_slot(int32_t surface, uint32_t *index) {
  uint32_t pick = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (s_waves[i].surface == surface) {
      *index = i;
      return s_waves[i];
    }
  // With clocks 7, 3, 9, 5 this picks slot 1; on a tie the lowest index wins. The slot returned
  // still names its old surface, which is how add_water notices that the waves must be filled
  // again.
  for (uint32_t i = 1; i < 4; ++i)
    if (s_waves[i].clock < s_waves[pick].clock) pick = i;
  *index = pick;
  return s_waves[pick];
}

void add_water(const lx_gpu_ops_t *ops, int32_t texture, const d3dt_box_t &scissor, uint32_t w3d,
               uint32_t h3d, dvh_vk_draw_state_t *state) {
  const fx_water_link_t *link = fx_water_link(uint64_t(texture) + 1);
  // Without a usable link the function leaves state->water at 0, and the draw goes on as an
  // ordinary blended one. The buffer takes 8 bytes, two floats, for each cell.
  if (!link || link->width <= 0 || link->height <= 0 ||
      !s_wave_buf.reserve(size_t(link->width) * size_t(link->height) * 8))
    return;
  const uint32_t serial = fx_water_serial();
  uint32_t index = 0;
  wave_slot_t &slot = wave_slot(texture, &index);
  slot.clock = ++s_wave_clock;
  const float *field = nullptr;
  // The field is computed once per surface and serial. A second draw of the same water at the same
  // serial finds its slot current and passes a null field.
  if (slot.surface != texture || slot.serial != serial) {
    fx_water_fill_stats_t stats;
    fx_water_fill(link->pixels, link->pitch, link->width, link->height, static_cast<float *>(s_wave_buf.data),
                  &stats);
    field = static_cast<const float *>(s_wave_buf.data);
    ++s_stats.wave_uploads;
    slot.surface = texture;
    slot.serial = serial;
  }
  float bounds[4];
  fx_water_scene_bounds(scissor.x0, scissor.y0, scissor.x1, scissor.y1, int32_t(w3d), int32_t(h3d), bounds);
  // The slot is selected first, so that the parameters and any new field go with this texture's
  // waves and not with those of the previous water draw.
  ops->select_waves(index);
  ops->water_params(bounds[0], bounds[1], bounds[2], bounds[3], field, uint32_t(link->width),
                    uint32_t(link->height), 0.35f, 0.1f);
  ++s_stats.water_draws;
  state->water = 1;
}

// The replacement normal map of a bump-lit draw, 0 when there is none.
uint64_t normal_map(const lx_gpu_ops_t *ops, int32_t texture, uint64_t bound, const dvh_lit_record_t *lit) {
  lx_ddraw_view_t view;
  if (!lx_ddraw_surface_view(texture, &view)) return 0;
  const uint32_t format = surface_format(view);
  // The normal map belongs to the replacement picture, so it is used only if that very picture is
  // what was bound. If the surface's own texture was bound instead, the ids differ and the draw
  // stays unlit.
  if (override_picture(ops, s_textures[texture].replacement, picture_variant(format),
                       d3dt_format_has_alpha(format)) != bound)
    return 0;
  return override_picture(ops, lit->normal_map_id, 3, 1);
}

}  // namespace

}  // namespace d3d

using namespace d3d;

extern "C" {

uint32_t lx_target_draw(lx_d3d_device_t *device, uint32_t primitive, uint32_t vertex_format,
                        uint32_t vertices, uint32_t vertex_count, const uint16_t *indices,
                        uint32_t index_count) {
  lx_target_t *t = target_of(device->render_target);
  // The comma expression counts the skipped draw and then returns the error. A target attached to
  // another device is refused as well.
  if (!t || t->device != device) return ++s_stats.skipped_draws, E_INVALIDARG;
  layout_t l{};
  if (primitive < D3DPT_POINTLIST || primitive > D3DPT_TRIANGLEFAN ||
      !d3dt_fvf_layout(vertex_format, &l.stride, &l.diffuse, &l.specular, &l.texture))
    return ++s_stats.skipped_draws, E_INVALIDARG;
  if (!device->in_scene) return ++s_stats.skipped_draws, D3DERR_SCENE_NOT_IN_SCENE;
  if (!indices) index_count = 0;
  // Too few vertices for one primitive, such as two for a triangle list, is a success that draws
  // nothing and is not counted as skipped.
  if (vertex_count == 0 || d3dt_primitive_count(primitive, indices ? index_count : vertex_count) == 0)
    return S_OK;
  const auto *source =
      vertex_count <= kMaxVertices
          ? static_cast<const uint8_t *>(gm_ptr_checked(vertices, vertex_count * l.stride, 0))
          : nullptr;
  bool indices_ok = source != nullptr;
  // Each index must lie below vertex_count: with 4 vertices, 3 passes and 4 refuses the whole
  // draw. This runs before the frame is opened, so a refused draw has no effect on the target.
  for (uint32_t i = 0; indices_ok && i < index_count; ++i) indices_ok = indices[i] < vertex_count;
  if (!indices_ok) return ++s_stats.skipped_draws, E_INVALIDARG;
  const lx_gpu_ops_t *ops = begin(t);
  uint32_t w3d = 0, h3d = 0;
  if (ops) ops->target_size(&w3d, &h3d);
  if (!ops || !w3d || !h3d) return ++s_stats.skipped_draws, E_FAIL;
  // A 640x480 target with a 1280x960 scene gives 2.0 on both axes.
  const float sx = float(w3d) / float(t->width), sy = float(h3d) / float(t->height);

  d3dt_box_t scissor = {0, 0, w3d, h3d};
  if (const lx_d3d_viewport_t *vp = device->viewport; vp && vp->data_set) {
    uint32_t v[5];
    // The first five words of the viewport structure are its size, x, y, width and height, so v[0]
    // is skipped. A viewport that scales to an empty box leaves the scissor at the full scene.
    std::memcpy(v, &vp->data, sizeof v);
    d3dt_box_t scaled;
    d3dt_scale_rect(&scaled, v[1], v[2], v[3], v[4], t->width, t->height, w3d, h3d);
    if (!d3dt_rect_empty(&scaled)) scissor = scaled;
  }
  ops->scissor(1, uint32_t(scissor.x0), uint32_t(scissor.y0), uint32_t(scissor.x1 - scissor.x0),
               uint32_t(scissor.y1 - scissor.y0));

  if (s_hooks.sky_layers) {
    // The game's sky polygon: the custom level's layers are drawn in its place.
    s_hooks.sky_layers = 0;
    float rect[4];
    // Converted at scale 1 so that the rectangle is found in the target's own coordinates; the
    // scale travels in the context instead. If no rectangle is found, nothing is drawn and the
    // call still succeeds.
    if (convert_vertices(source, vertex_count, l, 1.0f, 1.0f) &&
        sky_layers_rect(static_cast<const dvh_vk_vertex_t *>(s_vertex_buf.data), int(vertex_count), rect)) {
      apply(t, tsync_gpu_draw(&t->sync), nullptr);
      ++s_stats.sky_draws;
      sky_context_t context = {ops, device, {sx, sy}};
      sky_layers_emit(rect, sky_layer, &context);
    }
    return S_OK;
  }

  dvh_vk_draw_state_t state{};
  build_state(device, &state);
  const int32_t texture = device->textures[0];
  if (texture >= 0) {
    state.texture = bind_texture(ops, texture);
    // The game sees success although the draw is dropped; only the counter records it.
    if (!state.texture) return ++s_stats.skipped_draws, S_OK;
    state.textured = 1;
    // Lighting needs a non-indexed draw, a replaced texture, a record from dvh_lit_draw and a
    // normal map. state.lit is set last, so it is never set without its map.
    if (!indices && s_textures[texture].replacement)
      if (const dvh_lit_record_t *lit = dvh_lit_draw(vertex_count))
        if ((state.normal_map = normal_map(ops, texture, state.texture, lit))) state.lit = lit;
  }
  // Sky takes precedence over water. The water test reads the device's raw factors, so a draw
  // using a BOTH code does not count as water even after build_state has split it.
  if (s_hooks.sky_drawing && s_hooks.sky_on && s_hooks.sky_usable) {
    ops->sky_params(s_hooks.sky);
    ++s_stats.sky_draws;
    state.sky = 1;
  } else if (s_hooks.water_on && texture >= 0 && state.blend_enable &&
             device->render_states[D3DRENDERSTATE_SRCBLEND] == kSrcAlpha &&
             device->render_states[D3DRENDERSTATE_DESTBLEND] == kInvSrcAlpha) {
    add_water(ops, texture, scissor, w3d, h3d, &state);
  }
  // Done before the sync record is told of a GPU draw: if memory runs out, the record does not
  // claim a picture that was never drawn.
  if (!convert_vertices(source, vertex_count, l, sx, sy)) return ++s_stats.skipped_draws, E_OUTOFMEMORY;
  apply(t, tsync_gpu_draw(&t->sync), nullptr);
  ++s_stats.draws;
  ops->draw(&state, primitive, static_cast<const dvh_vk_vertex_t *>(s_vertex_buf.data), vertex_count, indices,
            index_count);
  if (state.depth_write) t->depth_written = 1;
  return S_OK;
}

}  // extern "C"
