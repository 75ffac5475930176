// What the DirectDraw layer calls in the Direct3D layer: whether the hardware renderer is on,
// the Direct3D faces' method tables, and the notices that keep a surface that is also a GPU
// render target consistent with its guest pixels.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of CPU access to a surface's pixels.
enum { LX_D3D_ACCESS_LOCK = 0, LX_D3D_ACCESS_DC = 1, LX_D3D_ACCESS_READ = 2, LX_D3D_ACCESS_WRITE = 3 };

typedef struct lx_gpu_ops_t lx_gpu_ops_t;
// Installs the GPU operations table; null removes it (the software path).
void lx_d3d_set_gpu(const lx_gpu_ops_t *ops);
const lx_gpu_ops_t *lx_d3d_gpu(void);

// Nonzero while a GPU operations table is installed and reports itself available.
int32_t lx_d3d_hardware(void);
// The name of the installed GPU operations table; null without one.
const char *lx_d3d_gpu_name(void);
// Guest method table of a Direct3D face: 0 IDirect3D3, 3 IDirect3DTexture2; 0 when none.
uint32_t lx_d3d_vtable(uint32_t which);
// Called by the DirectDraw layer's start and stop.
void lx_d3d_reset(void);
void lx_d3d_log_summary(void);
// Before the CPU touches a surface's pixels; afterwards the guest pixels hold the picture.
void lx_d3d_cpu_access(int32_t slot, uint32_t kind);
// After the CPU wrote the rectangle (left, top, right, bottom; null for the whole surface).
void lx_d3d_cpu_written(int32_t slot, const int32_t *rect);
// Nonzero when the Direct3D layer settles an Unlock of its own lock itself.
int32_t lx_d3d_unlocked(int32_t slot);
// Nonzero when it filled the rectangle of a GPU render target itself.
int32_t lx_d3d_fill(int32_t slot, const int32_t *rect, uint32_t colour);
// Told the chain before its buffers rotate: nonzero when the GPU holds the picture to show.
int32_t lx_d3d_flip(const int32_t *slots, uint32_t count);
// Told after the rotation when lx_d3d_flip answered nonzero.
void lx_d3d_flipped(int32_t front, const int32_t *slots, uint32_t count);
// Before a surface's memory is released: drop every state kept for the slot.
void lx_d3d_surface_freed(int32_t slot);

#ifdef __cplusplus
}
#endif
