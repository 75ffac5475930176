// The software renderer's side of the Direct3D interfaces: no hardware and no Direct3D faces.
// It keeps the GPU operations table it is given. FIXME: the Direct3D interfaces replace this file.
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

}  // extern "C"
