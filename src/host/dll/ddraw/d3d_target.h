// Render targets, scene draws, CPU access and GPU textures of the Direct3D layer. A render
// target is a DirectDraw surface a Direct3D device draws into: its picture lives in the guest's
// RGB565 pixels and in the renderer's scene image, and the sync record (tsync.h) says which side
// is current. Every GPU use goes through the installed GPU operations (lx_gpu_ops_t); the GPU
// texture of each DirectDraw surface is kept here too. Everything runs on the game's main guest
// thread under the big guest lock.
//
// The DirectDraw-side notices (lx_d3d_cpu_access, _cpu_written, _unlocked, _fill, _flip,
// _flipped, _surface_freed) are declared in ddraw_d3d.h and defined with these files.
#pragma once

#include <stdint.h>

#include "d3dt.h"
#include "ddraw_d3d.h"
#include "dvh_sky.h"
#include "dvh_vk_draw.h"
#include "lx_contract.h"
#include "tsync.h"

#ifdef __cplusplus
extern "C" {
#endif

// The Direct3D interfaces' device record (d3d_internal.h).
typedef struct lx_d3d_device_t lx_d3d_device_t;

// The Direct3D layer's counters, in the order of its summary line.
typedef struct lx_d3d_counters_t {
  uint64_t draws, skipped_draws, clears, refused_states, unsupported_calls;
  uint64_t water_draws, wave_uploads, sky_draws;
  uint64_t texture_uploads, partial_uploads, dynamic_textures;
  uint64_t readbacks, composites, cpu_uploads;
  uint64_t gpu_frames, cpu_frames, software_polygons;
} lx_d3d_counters_t;

enum { LX_TARGETS = 4 };

// One render target; in use while device is set.
typedef struct lx_target_t {
  lx_d3d_device_t *device;
  int32_t surface;  // DirectDraw slot
  uint32_t width, height;
  tsync_t sync;
  uint16_t *shadow;           // width x height: the last picture both sides agree on
  uint32_t *colour;           // width x height 0xAARRGGBB: staging picture of the overlays
  d3dt_dirty_t pending;       // boxes the CPU changed since the last composite
  uint32_t skip_next_unlock;  // a lock left unsynchronised: its unlock reports no write
  uint32_t depth_written;     // a draw wrote depth since the last flip
} lx_target_t;

// The GPU texture made from one DirectDraw surface; all zero when unused.
typedef struct lx_d3d_texture_t {
  uint64_t texture;  // GPU texture id, 0 none
  uint32_t key_low, key_high;
  uint32_t palette_hash;  // FNV-1a of the 256 palette words, 0 without palette
  uint32_t format;        // D3DT_FMT_ code at the last upload
  uint32_t keyed;         // a source colour key was applied
  uint32_t dynamic;       // changes too often: no mip chain from now on
  uint32_t stale;         // the next use uploads the whole surface
  uint32_t mip_levels;
  d3dt_upload_tracker_t history;
  d3dt_box_t pending;    // union of the boxes the CPU changed since the last upload
  uint32_t replacement;  // replacement-picture id 1..2048, 0 none
} lx_d3d_texture_t;

// ---- Render targets and scene draws (called by the Direct3D interfaces) ----

// 1 when the device's render-target surface became a target; 0 for a fifth target, a second
// device on the surface, or a surface without a view.
int32_t lx_target_attach(lx_d3d_device_t *device);
// Reads the GPU picture back into the surface and frees the target.
void lx_target_detach(lx_d3d_device_t *device);
void lx_target_begin_scene(lx_d3d_device_t *device);
// Clear2 of a target surface: rects holds count D3DRECTs (x1, y1, x2, y2). An HRESULT.
uint32_t lx_target_clear(int32_t surface, uint32_t count, const int32_t *rects, uint32_t flags,
                         uint32_t colour, float z);
// One DrawPrimitive or DrawIndexedPrimitive: vertices is the guest address of the vertex array,
// indices a host view of the 16-bit indices or null (index_count 0). An HRESULT.
uint32_t lx_target_draw(lx_d3d_device_t *device, uint32_t primitive, uint32_t vertex_format,
                        uint32_t vertices, uint32_t vertex_count, const uint16_t *indices,
                        uint32_t index_count);
lx_d3d_counters_t *lx_target_stats(void);
// Frees every target, clears every texture record (destroying nothing) and the counters.
void lx_target_reset(void);

// ---- GPU textures of surfaces ----

// IDirect3DTexture2::Load, before the copy: the destination loses its replacement picture and
// both sides are brought to the CPU as a read of source and a write-only use of destination.
void lx_target_texture_loaded(int32_t destination, int32_t source);
// The replacement-picture id of the surface whose IDirect3DTexture2 face is texture.
void lx_d3d_texture_override(uint32_t texture, int32_t id);

// ---- Software polygons and the lock caller ----

// Announces a software polygon of the surface object (a guest face) in its box, moved by a byte
// offset of the lock; store is 1 when the polygon may blend with what lies beneath.
void lx_d3d_cpu_polygon(uint32_t surface, const d3dt_box_t *box, int64_t offset, uint32_t store);
void lx_d3d_cpu_polygon_done(void);
// The guest function that asked for the current lock, or 0.
typedef uint32_t (*lx_d3d_lock_caller_fn)(void);
void lx_d3d_set_lock_caller(lx_d3d_lock_caller_fn fn);

// ---- Effect and view state the draws and flips read (set by the Direct3D hooks) ----

typedef int32_t (*lx_d3d_scene_shown_fn)(void);
typedef float (*lx_d3d_tan_half_height_fn)(void);
// Installs, or with nulls removes, the view callbacks read at each GPU-presented flip.
void lx_d3d_set_view(lx_d3d_scene_shown_fn scene_shown, lx_d3d_tan_half_height_fn tan_half_height);
// Logs the effects line on "video".
void lx_d3d_configure_effects(int32_t water_refraction, int32_t enhanced_sky, int32_t ambient_occlusion);
// The replaced water-row update stored a water texel: the next lock is the water code's.
void lx_d3d_water_row(void);
// Around the game's own sky draw: its five values for the enhanced sky.
void lx_d3d_sky_begin(const float values[5]);
void lx_d3d_sky_end(void);
// While set, the next draw is the game's sky polygon, drawn as the custom level's layers.
void lx_d3d_sky_layers(int32_t on);

#ifdef __cplusplus
}

namespace d3d {

// The scene callback the hooks install: 1 while the game shows its own play view.
int32_t scene_shown();

// The guest replacements the hooks install (slot 103, 130, 134, 135, 132, 133, 131), the
// lock-caller function, and the places that keep the game's own translated bodies.
void raster_lock();
void draw_polygon();
void store_only_0();
void store_only_1();
void store_only_2();
void store_only_3();
void store_only_4();
uint32_t lock_caller();
extern lx_native_fn s_lock_lifted;
extern lx_native_fn s_draw_lifted;
extern lx_native_fn s_store_only_lifted[5];  // store_only_0 to store_only_4

// Context of the custom sky's layer draws: what the draw hands to sky_layers_emit.
struct sky_context_t {
  const lx_gpu_ops_t *ops;
  lx_d3d_device_t *device;
  float scale[2];
};

// Defined by the Direct3D hooks: the GPU texture of a replacement picture (variant 0 opaque,
// 1 one-bit alpha, 2 full alpha, 3 normal map), 0 when none; and one layer of the custom sky,
// the callback given to sky_layers_emit with a sky_context_t.
uint64_t override_picture(const lx_gpu_ops_t *ops, uint32_t id, uint32_t variant, uint32_t alpha);
// Empties the replacement-picture cache without destroying anything (the GPU objects are gone).
void override_forget();
void sky_layer(void *context, const dvh_sky_draw_t *layer);

}  // namespace d3d
#endif
