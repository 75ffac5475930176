// What the render-target, CPU-access, texture and draw files share: the module state and the
// few steps each of them takes on a target.
#pragma once

#include <stdint.h>

#include <cstddef>

#include "d3d_internal.h"
#include "d3d_target.h"
#include "ddraw.h"
#include "lx_gpu_ops.h"

namespace d3d {

// Texture-stage state numbers the draws read.
enum : uint32_t {
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
};

constexpr uint32_t S_OK = 0, E_FAIL = 0x80004005u, E_INVALIDARG = 0x80070057u, E_OUTOFMEMORY = 0x8007000Eu,
                   D3DERR_SCENE_NOT_IN_SCENE = 0x887602F9u;
constexpr uint32_t kDdscapsTexture = 0x1000;
constexpr uint16_t kMarker = TSYNC_MARKER;
constexpr int32_t kTextureSlots = 8192;

// A growable host buffer; it never shrinks.
struct grow_buffer_t {
  void *data = nullptr;
  size_t size = 0;
  // False when it cannot grow to bytes.
  bool reserve(size_t bytes);
};

// Water-wave slot of the draws.
struct wave_slot_t {
  int32_t surface;
  uint32_t serial;
  uint32_t clock;
};

// ---- Module state ----
extern lx_target_t s_targets[LX_TARGETS];
extern int32_t s_front_from_gpu;
extern grow_buffer_t s_read_buf;
extern lx_d3d_counters_t s_stats;
extern lx_d3d_texture_t s_textures[kTextureSlots];
extern wave_slot_t s_waves[4];
extern uint32_t s_wave_clock;

// Effect and view state set by the hooks.
struct hook_state_t {
  lx_d3d_scene_shown_fn scene_shown;
  lx_d3d_tan_half_height_fn tan_half_height;
  lx_d3d_lock_caller_fn lock_caller;
  uint32_t water_on, sky_on;
  int32_t ao_level;
  float sky[5];
  uint32_t sky_usable, sky_drawing, sky_layers;
  uint32_t water_lock;  // the water-row mark
};
extern hook_state_t s_hooks;

// ---- Targets (d3d_target.cpp) ----

// The box with each edge clamped into 0..w and 0..h.
d3dt_box_t clamp_to(const d3dt_box_t &b, uint32_t w, uint32_t h);

// The target in use whose surface is slot, else null.
lx_target_t *target_of(int32_t slot);
// The surface's view when it is a valid view of the target (live, pixels, 16 bits, its size).
bool target_view(const lx_target_t *t, lx_ddraw_view_t *view);
// The GPU operations with the target's frame open, null when there are none or it cannot open.
const lx_gpu_ops_t *begin(lx_target_t *t);
// Carries out the sync actions; box may be null.
void apply(lx_target_t *t, uint32_t actions, const d3dt_box_t *box);
// Fills a clamped box of surface and shadow with the marker colour.
void mark(lx_target_t *t, const lx_ddraw_view_t &view, const d3dt_box_t &box);
// Forgets the water-wave slots.
void forget_waves();

// ---- CPU access (d3d_target_cpu.cpp) ----

// Clears the software-polygon state; only the locked target when t is given and it is that one.
void polygons_clear(const lx_target_t *t);

// ---- Textures (d3d_surface_texture.cpp) ----

// The texture-format code of a surface's pixel format, 0 for none of them.
uint32_t surface_format(const lx_ddraw_view_t &view);
// The replacement-picture variant that suits a format's alpha: 0 opaque, 1 one-bit, 2 full.
uint32_t picture_variant(uint32_t format);
// The GPU texture to draw the surface with, 0 when it cannot be had.
uint64_t bind_texture(const lx_gpu_ops_t *ops, int32_t slot);
// Every record loses its texture and becomes stale (the GPU objects are gone).
void textures_gone();
void textures_clear();
// The texture part of a CPU write of the slot; box null for the whole surface.
void texture_written(int32_t slot, const lx_ddraw_view_t *view, const d3dt_box_t *box);

}  // namespace d3d
