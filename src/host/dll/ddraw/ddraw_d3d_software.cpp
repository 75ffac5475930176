// The software renderer's side of the Direct3D layer: no hardware, no Direct3D faces, and
// nothing to keep in step, since the guest pixels are the only picture there is. It keeps the
// GPU operations table it is given, unused. FIXME: the Direct3D layer replaces this file.
#include "ddraw_d3d.h"

namespace {
const lx_gpu_ops_t *s_gpu = nullptr;
}  // namespace

extern "C" {

void lx_d3d_set_gpu(const lx_gpu_ops_t *ops) {
  s_gpu = ops;
}
const lx_gpu_ops_t *lx_d3d_gpu(void) {
  return s_gpu;
}

int32_t lx_d3d_hardware(void) {
  return 0;
}
const char *lx_d3d_gpu_name(void) {
  return nullptr;  // no hardware here, whatever table is kept
}
uint32_t lx_d3d_vtable(uint32_t) {
  return 0;
}
void lx_d3d_reset(void) {}
void lx_d3d_log_summary(void) {}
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
