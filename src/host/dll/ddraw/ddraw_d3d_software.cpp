// FIXME: stands in for the render targets, their CPU access and the GPU textures of surfaces
// until they are built: a target is any device's surface, a scene start opens the GPU frame,
// clears and draws go straight to the GPU operations (untextured, at the guest's size), and
// nothing of the CPU picture is kept in step.
#include <cstdlib>
#include <cstring>

#include "d3d_internal.h"
#include "d3dt.h"
#include "gm_memory.h"
#include "lx_log.h"

namespace {
lx_d3d_counters_t s_stats;
}  // namespace

namespace d3d {
lx_native_fn s_lock_lifted = nullptr;
lx_native_fn s_draw_lifted = nullptr;
lx_native_fn s_store_only_lifted[5] = {};
int32_t scene_shown() {
  return 1;
}
void raster_lock() {
  s_lock_lifted();
}
void draw_polygon() {
  s_draw_lifted();
}
void store_only_0() {
  s_store_only_lifted[0]();
}
void store_only_1() {
  s_store_only_lifted[1]();
}
void store_only_2() {
  s_store_only_lifted[2]();
}
void store_only_3() {
  s_store_only_lifted[3]();
}
void store_only_4() {
  s_store_only_lifted[4]();
}
uint32_t lock_caller() {
  return 0;
}
}  // namespace d3d

extern "C" {

int32_t lx_target_attach(lx_d3d_device_t *) {
  return 1;
}
void lx_target_detach(lx_d3d_device_t *) {}
void lx_target_begin_scene(lx_d3d_device_t *d) {
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  lx_ddraw_view_t view;
  if (ops && lx_ddraw_surface_view(d->render_target, &view)) ops->begin(view.width, view.height);
}
uint32_t lx_target_clear(int32_t, uint32_t, const int32_t *, uint32_t flags, uint32_t colour, float z) {
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  if (!ops) return 0x80004005u;
  ++s_stats.clears;
  ops->clear(flags & 1, colour, flags & 2, z);
  return 0;
}
uint32_t lx_target_draw(lx_d3d_device_t *d, uint32_t type, uint32_t fvf, uint32_t vertices, uint32_t count,
                        const uint16_t *indices, uint32_t index_count) {
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  uint32_t stride = 0, diffuse = 0, specular = 0, texture = 0;
  if (!d->in_scene || !ops || !d3dt_fvf_layout(fvf, &stride, &diffuse, &specular, &texture) || count > 4096) {
    ++s_stats.skipped_draws;
    return 0x80070057u;
  }
  const uint8_t *in = static_cast<const uint8_t *>(gm_ptr_checked(vertices, count * stride, 0));
  if (!in) return 0x80070057u;
  static dvh_vk_vertex_t out[4096];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *v = in + i * stride;
    std::memcpy(&out[i], v, 16);
    out[i].diffuse = 0xFFFFFFFFu, out[i].specular = 0xFF000000u, out[i].tu = out[i].tv = 0.0f;
    if (diffuse) std::memcpy(&out[i].diffuse, v + diffuse, 4);
    if (specular) std::memcpy(&out[i].specular, v + specular, 4);
    if (texture) std::memcpy(&out[i].tu, v + texture, 8);
  }
  dvh_vk_draw_state_t state{};
  lx_d3d_draw_state(d, &state);
  ++s_stats.draws;
  ops->draw(&state, type, out, count, indices, index_count);
  return 0;
}
lx_d3d_counters_t *lx_target_stats(void) {
  return &s_stats;
}
void lx_target_reset(void) {
  s_stats = {};
}
void lx_target_texture_loaded(int32_t, int32_t) {}
void lx_d3d_texture_override(uint32_t, int32_t) {}
void lx_d3d_cpu_polygon(uint32_t, const d3dt_box_t *, int64_t, uint32_t) {}
void lx_d3d_cpu_polygon_done(void) {}
void lx_d3d_set_lock_caller(lx_d3d_lock_caller_fn) {}
void lx_d3d_set_view(lx_d3d_scene_shown_fn, lx_d3d_tan_half_height_fn) {}
void lx_d3d_configure_effects(int32_t water, int32_t sky, int32_t) {
  lx_log("video", "water refraction: %s, enhanced sky: %s (Vulkan)", water ? "on" : "off",
         sky ? "on" : "off");
}
void lx_d3d_water_row(void) {}
void lx_d3d_sky_begin(const float *) {}
void lx_d3d_sky_end(void) {}
void lx_d3d_sky_layers(int32_t) {}

void lx_d3d_cpu_access(int32_t, uint32_t) {}
void lx_d3d_cpu_written(int32_t, const int32_t *) {}
int32_t lx_d3d_unlocked(int32_t) {
  return 0;
}
int32_t lx_d3d_fill(int32_t, const int32_t *, uint32_t) {
  return 0;
}
int32_t lx_d3d_flip(const int32_t *, uint32_t) {
  return 0;
}
void lx_d3d_flipped(int32_t, const int32_t *, uint32_t) {}
void lx_d3d_surface_freed(int32_t) {}

}  // extern "C"
