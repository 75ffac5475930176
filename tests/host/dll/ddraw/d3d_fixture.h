// The Direct3D interfaces over the DirectDraw fixture with the fake GPU operations installed:
// an exclusive DirectDraw object, its IDirect3D3 face, a flip chain whose back buffer carries a
// 16-bit z-buffer, and a device on it, all called through the guest method tables.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "d3d_internal.h"
#include "ddraw_fixture.h"
#include "fake_gpu.h"

namespace d3dtest {

using namespace ddtest;

constexpr uint32_t D3DERR_SCENE_IN_SCENE = 0x887602F8u, D3DERR_SCENE_NOT_IN_SCENE = 0x887602F9u,
                   D3DERR_NOVIEWPORTS = 0x88760304u, D3DERR_VIEWPORTDATANOTSET = 0x88760305u,
                   D3DERR_VIEWPORTHASNODEVICE = 0x88760306u, D3DERR_NOCURRENTVIEWPORT = 0x88760307u,
                   E_FAIL = 0x80004005u, CLASS_E_NOAGGREGATION = 0x80040110u;

const uint8_t kIDirect3DTexture2[16] = {0x02, 0x15, 0x28, 0x93, 0xF8, 0x8C, 0xD0, 0x11,
                                        0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29};
const uint8_t kHalDevice[16] = {0xE0, 0x3D, 0xE6, 0x84, 0xAA, 0x46, 0xCF, 0x11,
                                0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E};
const uint8_t kRgbDevice[16] = {0x60, 0x5C, 0x66, 0xA4, 0x73, 0x26, 0xCF, 0x11,
                                0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56};

// Method slots.
enum {
  D3_ENUMDEVICES = 3,
  D3_CREATELIGHT = 4,
  D3_CREATEVIEWPORT = 6,
  D3_CREATEDEVICE = 8,
  D3_ENUMZBUFFERFORMATS = 10,
  DV_ADDVIEWPORT = 5,
  DV_DELETEVIEWPORT = 6,
  DV_NEXTVIEWPORT = 7,
  DV_BEGINSCENE = 9,
  DV_ENDSCENE = 10,
  DV_SETCURRENTVIEWPORT = 12,
  DV_GETCURRENTVIEWPORT = 13,
  DV_GETRENDERSTATE = 21,
  DV_SETRENDERSTATE = 22,
  DV_MULTIPLYTRANSFORM = 27,
  DV_GETTRANSFORM = 26,
  DV_SETTRANSFORM = 25,
  DV_DRAWPRIMITIVE = 28,
  DV_DRAWINDEXEDPRIMITIVE = 29,
  DV_GETTEXTURE = 37,
  DV_SETTEXTURE = 38,
  DV_GETTEXTURESTAGESTATE = 39,
  DV_SETTEXTURESTAGESTATE = 40,
  VP_INITIALIZE = 3,
  VP_GETVIEWPORT = 4,
  VP_SETVIEWPORT = 5,
  VP_GETVIEWPORT2 = 16,
  VP_SETVIEWPORT2 = 17,
  VP_CLEAR2 = 20,
  TX_LOAD = 5,
};

// HRESULT __stdcall callback(GUID *, LPSTR description, LPSTR name, D3DDEVICEDESC *hw,
// D3DDEVICEDESC *sw, LPVOID context)
constexpr uint32_t kEnumD3D = 0x402200, kEnumFormat = 0x402300;
struct D3DDeviceCall {
  std::vector<uint8_t> guid, hardware;
  std::string description, name;
  uint32_t context;
};
inline std::vector<D3DDeviceCall> &d3d_calls() {
  static std::vector<D3DDeviceCall> v;
  return v;
}
inline std::vector<std::vector<uint32_t>> &format_calls() {
  static std::vector<std::vector<uint32_t>> v;
  return v;
}
inline void enum_d3d_402200() {
  GUEST_BEGIN(kEnumD3D);
  const uint8_t *guid = static_cast<const uint8_t *>(gm_ptr(GUEST_ARG(0), 16));
  const uint8_t *hw = static_cast<const uint8_t *>(gm_ptr(GUEST_ARG(3), 252));
  const char *d = gp_string(GUEST_ARG(1), 96), *n = gp_string(GUEST_ARG(2), 64);
  d3d_calls().push_back({std::vector<uint8_t>(guid, guid + 16), std::vector<uint8_t>(hw, hw + 252),
                         d ? d : "", n ? n : "", GUEST_ARG(5)});
  eax = 1;
  GUEST_RET(24);
}
// HRESULT __stdcall callback(DDPIXELFORMAT *, LPVOID context): answers 0 once it saw context.
inline void enum_format_402300() {
  GUEST_BEGIN(kEnumFormat);
  const uint32_t *f = static_cast<const uint32_t *>(gm_ptr(GUEST_ARG(0), 32));
  format_calls().emplace_back(f, f + 8);
  eax = format_calls().size() < GUEST_ARG(1) ? 1 : 0;
  GUEST_RET(8);
}
inline const lx_dispatch_row_t k_d3d_rows[] = {{kEnumD3D, 0, enum_d3d_402200},
                                               {kEnumFormat, 0, enum_format_402300}};

// A D3DTLVERTEX (FVF 0x1C4): x, y, z, rhw, diffuse, specular, tu, tv.
struct TLVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float tu, tv;
};

class D3D : public DDraw {
 protected:
  void SetUp() override {
    fakegpu::gpu() = fakegpu::Gpu{};
    lx_d3d_set_gpu(&fakegpu::k_fake_ops);
    DDraw::SetUp();
    lx_spine_add_table(k_d3d_rows, 2);
    d3d_calls().clear();
    format_calls().clear();
  }
  void TearDown() override {
    DDraw::TearDown();
    lx_d3d_set_gpu(nullptr);
  }

  uint32_t query(uint32_t iface, const uint8_t (&iid)[16]) {
    const uint32_t out = buf(4);
    EXPECT_EQ(m(iface, QI, {put(iid, 16), out}), DD_OK);
    return rd(out);
  }
  // The exclusive DirectDraw object, its IDirect3D3 face and the back buffer of a flip chain
  // with a z-buffer attached.
  void scene_objects() {
    dd = exclusive_dd();
    d3 = query(dd, kIDirect3D3);
    primary = flip_chain(dd, 1);
    back = attached(primary, kBackBuffer);
    uint32_t r = 0;
    zbuffer = surface(dd, Desc().size(640, 480).caps(kZBuffer), &r);
    ASSERT_EQ(r, DD_OK);
    ASSERT_EQ(m(back, 3, {zbuffer}), DD_OK);
  }
  uint32_t create_device(uint32_t target, const uint8_t (&iid)[16] = kHalDevice, uint32_t *result = nullptr) {
    const uint32_t out = buf(4);
    const uint32_t r = m(d3, D3_CREATEDEVICE, {put(iid, 16), target, out, 0});
    if (result) *result = r;
    return rd(out);
  }
  uint32_t viewport() {
    const uint32_t out = buf(4);
    EXPECT_EQ(m(d3, D3_CREATEVIEWPORT, {out, 0}), DD_OK);
    return rd(out);
  }
  // A 64 x 64 RGB565 texture surface and its IDirect3DTexture2 face.
  uint32_t texture_face(uint32_t *surface_out = nullptr) {
    uint32_t r = 0;
    const uint32_t s =
        surface(dd, Desc().size(64, 64).caps(kTexture).format(0x40, 16, 0xF800, 0x07E0, 0x001F), &r);
    EXPECT_EQ(r, DD_OK);
    if (surface_out) *surface_out = s;
    return query(s, kIDirect3DTexture2);
  }
  uint32_t render_state(uint32_t state) {
    const uint32_t out = buf(4);
    EXPECT_EQ(m(device, DV_GETRENDERSTATE, {state, out}), DD_OK);
    return rd(out);
  }
  uint32_t stage_state(uint32_t stage, uint32_t state) {
    const uint32_t out = buf(4);
    EXPECT_EQ(m(device, DV_GETTEXTURESTAGESTATE, {stage, state, out}), DD_OK);
    return rd(out);
  }
  uint32_t put_vertices(const std::vector<TLVertex> &v) {
    return put(v.data(), uint32_t(v.size() * sizeof v[0]));
  }

  uint32_t dd = 0, d3 = 0, primary = 0, back = 0, zbuffer = 0, device = 0;
};

}  // namespace d3dtest
