// The Direct3D interfaces' records and what the layer's parts share: the device and viewport
// records behind the guest COM objects, the statistics, the failure-line budget, the state
// tables and the hooks' pieces the draws call. The render targets (d3d_target.h) read the
// device record.
#pragma once

#include <stdint.h>

#include "d3d_target.h"
#include "ddraw.h"
#include "ddraw_d3d.h"
#include "dvh_vk_draw.h"
#include "lx_gpu_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

// One IDirect3DViewport3; zero-filled at creation.
typedef struct lx_d3d_viewport_t lx_d3d_viewport_t;
struct lx_d3d_viewport_t {
  uint32_t tag;  // "3VP3"
  uint32_t object;
  int32_t refs;
  lx_d3d_device_t *device;
  lx_d3d_viewport_t *next;
  uint32_t data_set;
  // D3DVIEWPORT2: dwSize, dwX, dwY, dwWidth, dwHeight, then six floats (clip x, y, width,
  // height, min z, max z) kept as their bits.
  uint32_t data[11];
};

// One IDirect3DDevice3; zero-filled at creation.
struct lx_d3d_device_t {
  uint32_t tag;  // "3D3D"
  uint32_t object;
  int32_t refs;
  int32_t ddraw;          // slot of the owning DirectDraw object
  int32_t render_target;  // slot of the render-target surface
  uint32_t in_scene;
  lx_d3d_viewport_t *viewports;
  lx_d3d_viewport_t *viewport;  // the current one
  uint32_t render_states[256];
  uint32_t stage_states[8][32];
  float transforms[3][16];  // world, view, projection
  int32_t textures[8];      // surface slot bound to each stage, -1 none
};

typedef struct lx_d3d_stats_t {
  uint32_t devices, viewports;
  lx_d3d_counters_t counters;
} lx_d3d_stats_t;
void lx_d3d_stats(lx_d3d_stats_t *out);

// Kind 0 IDirect3D3, 1 device, 2 viewport, 3 texture; null and 0 for any other.
const lx_com_method_t *lx_d3d_methods(uint32_t kind, uint32_t *count);

// The fog-colour source read at every BeginScene: writes a colour, nonzero when it has one.
typedef int32_t (*lx_d3d_fog_fn)(uint32_t *colour);
void lx_d3d_set_fog_sync(lx_d3d_fog_fn fn);

// Frees a sky layer's texture-cache record (registered with the custom level's sky).
void lx_d3d_sky_free(void *record);

// One more of the 64 failure and notice lines per start of the emulation: 1 while the budget
// lasts, then 0.
int32_t lx_d3d_budget_line(void);

// ---- Render states and texture-stage states ----

void lx_d3d_initial_states(lx_d3d_device_t *device, int32_t has_zbuffer);
// SetRenderState and SetTextureStageState: S_OK, or E_INVALIDARG for a refused state or value.
uint32_t lx_d3d_set_render_state(lx_d3d_device_t *device, uint32_t state, uint32_t value);
uint32_t lx_d3d_set_stage_state(lx_d3d_device_t *device, uint32_t stage, uint32_t state, uint32_t value);
// Forgets which refusals were logged.
void lx_d3d_states_reset(void);
#ifdef __cplusplus
}
#endif
