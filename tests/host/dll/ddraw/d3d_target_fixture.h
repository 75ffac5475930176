// A DirectDraw guest with a primary flip chain whose back buffer is the render target of a
// device record, for the tests of the Direct3D layer's targets and draws.
#pragma once

#include <algorithm>
#include <cstring>

#include "d3d_target_internal.h"
#include "ddraw_fixture.h"
#include "dvh_edition.h"

namespace d3dtest {

using namespace ddtest;

constexpr uint32_t kFvf = 0x1C4;  // XYZRHW | DIFFUSE | SPECULAR | TEX1
constexpr uint32_t kWriteOnly = 0x20, kWait = 0x1;

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float tu, tv;
};

class D3DTargetFixture : public DDraw {
 protected:
  void SetUp() override {
    DDraw::SetUp();
    std::copy(std::begin(dvh_gva), std::end(dvh_gva), saved_gva);
    install_gpu();
    lx_target_reset();
    dd = exclusive_dd();
    front = flip_chain(dd, 1);
    back = attached(front, kBackBuffer);
    front_slot = lx_ddraw_surface_from(front);
    back_slot = lx_ddraw_surface_from(back);
    device = make_device(back_slot);
    ASSERT_EQ(lx_target_attach(&device), 1);
  }
  // Installs the GPU operations the targets draw through.
  virtual void install_gpu() = 0;
  void TearDown() override {
    lx_target_reset();
    lx_d3d_set_view(nullptr, nullptr);
    lx_d3d_set_lock_caller(nullptr);
    lx_d3d_configure_effects(0, 0, 0);
    lx_d3d_set_gpu(nullptr);
    std::copy(std::begin(saved_gva), std::end(saved_gva), dvh_gva);
    DDraw::TearDown();
  }

  // A device record in the scene, with the states CreateDevice gives it (no z-buffer).
  static lx_d3d_device_t make_device(int32_t target) {
    lx_d3d_device_t d{};
    lx_d3d_initial_states(&d, 0);
    d.render_target = target;
    d.in_scene = 1;
    return d;
  }

  // A quad of two triangles over (x0, y0)-(x1, y1) in one colour.
  uint32_t draw_box(float x0, float y0, float x1, float y1, uint32_t colour) {
    const Vertex v[6] = {{x0, y0, 0.5f, 1, colour, 0, 0, 0}, {x1, y0, 0.5f, 1, colour, 0, 1, 0},
                         {x1, y1, 0.5f, 1, colour, 0, 1, 1}, {x0, y0, 0.5f, 1, colour, 0, 0, 0},
                         {x1, y1, 0.5f, 1, colour, 0, 1, 1}, {x0, y1, 0.5f, 1, colour, 0, 0, 1}};
    return lx_target_draw(&device, 4, kFvf, put(v, sizeof v), 6, nullptr, 0);
  }
  uint32_t lock_rect(uint32_t surface, const int32_t r[4], uint32_t flags, uint32_t *pitch) {
    const uint32_t desc = put_desc(Desc());
    EXPECT_EQ(m(surface, S_LOCK, {rect(r[0], r[1], r[2], r[3]), desc, flags, 0}), DD_OK);
    *pitch = rd(desc + 16);
    return rd(desc + 36);  // the rectangle's first pixel
  }
  // Pixel of a surface, through its view.
  uint16_t pixel(int32_t slot, uint32_t x, uint32_t y) {
    lx_ddraw_view_t v;
    EXPECT_EQ(lx_ddraw_surface_view(slot, &v), 1);
    uint16_t p;
    std::memcpy(&p, v.pixels + y * v.pitch + x * 2, 2);
    return p;
  }
  int32_t texture_surface(uint32_t w, uint32_t h, uint32_t *face = nullptr) {
    const uint32_t s = surface(dd, Desc().size(w, h).caps(kTexture));
    if (face) *face = s;
    return lx_ddraw_surface_from(s);
  }
  // Writes one pixel of a surface through Lock and Unlock of the rectangle.
  void write_pixel(uint32_t surface, const int32_t r[4], uint32_t x, uint32_t y, uint16_t v) {
    uint32_t pitch = 0;
    const uint32_t at = lock_rect(surface, r, kWait | kWriteOnly, &pitch);
    set16(at, pitch, x - uint32_t(r[0]), y - uint32_t(r[1]), v);
    ASSERT_EQ(m(surface, S_UNLOCK, {0}), DD_OK);
  }
  lx_d3d_counters_t &stats() { return *lx_target_stats(); }

  uint32_t dd = 0, front = 0, back = 0;
  int32_t front_slot = -1, back_slot = -1;
  lx_d3d_device_t device{};
  uint32_t saved_gva[DVH_GVA_SLOTS] = {};
};

}  // namespace d3dtest
