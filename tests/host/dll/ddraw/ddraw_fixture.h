// A guest with user32, gdi32 and DirectDraw started, an open screen on a recording copy of the
// virtual backend, and calls of the DirectDraw methods through the guest method tables the game
// would read (face, method table, thunk), so argument counts and eax are those of a guest call.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw.h"
#include "lx_spine.h"
#include "user32_fixture.h"

namespace ddtest {

using u32test::User32;

// Results.
constexpr uint32_t DD_OK = 0, E_NOTIMPL = 0x80004001u, E_NOINTERFACE = 0x80004002u,
                   E_INVALIDARG = 0x80070057u, DDERR_INVALIDOBJECT = 0x88760082u,
                   DDERR_INVALIDCAPS = 0x88760064u, DDERR_INVALIDMODE = 0x88760078u,
                   DDERR_INVALIDPIXELFORMAT = 0x88760091u, DDERR_INVALIDRECT = 0x88760096u,
                   DDERR_NOCOOPERATIVELEVELSET = 0x887600D4u, DDERR_NOCOLORKEY = 0x887600D7u,
                   DDERR_NOEXCLUSIVEMODE = 0x887600E1u, DDERR_NOTFOUND = 0x887600FFu,
                   DDERR_SURFACEBUSY = 0x887601AEu, DDERR_SURFACELOST = 0x887601C2u,
                   DDERR_TOOBIGSIZE = 0x887601E0u, DDERR_PRIMARYSURFACEALREADYEXISTS = 0x88760234u,
                   DDERR_NOCLIPPERATTACHED = 0x88760238u, DDERR_NOPALETTEATTACHED = 0x8876023Cu,
                   DDERR_BLTFASTCANTCLIP = 0x8876023Eu, DDERR_NOTFLIPPABLE = 0x88760246u,
                   DDERR_NOTLOCKED = 0x88760248u, DDERR_WRONGMODE = 0x8876024Bu,
                   DDERR_ALREADYINITIALIZED = 0x88760005u, DDERR_CANNOTATTACHSURFACE = 0x8876000Au;

// Method slots.
enum {
  QI = 0,
  ADDREF = 1,
  RELEASE = 2,
  DD_CREATECLIPPER = 4,
  DD_CREATEPALETTE = 5,
  DD_CREATESURFACE = 6,
  DD_ENUMDISPLAYMODES = 8,
  DD_GETCAPS = 11,
  DD_GETDISPLAYMODE = 12,
  DD_RESTOREDISPLAYMODE = 19,
  DD_SETCOOPERATIVELEVEL = 20,
  DD_SETDISPLAYMODE = 21,
  S_BLT = 5,
  S_BLTFAST = 7,
  S_FLIP = 11,
  S_GETATTACHEDSURFACE = 12,
  S_GETCAPS = 14,
  S_GETCLIPPER = 15,
  S_GETCOLORKEY = 16,
  S_GETDC = 17,
  S_GETPALETTE = 20,
  S_GETSURFACEDESC = 22,
  S_ISLOST = 24,
  S_LOCK = 25,
  S_RELEASEDC = 26,
  S_RESTORE = 27,
  S_SETCLIPPER = 28,
  S_SETCOLORKEY = 29,
  S_SETPALETTE = 31,
  S_UNLOCK = 32,
  C_SETHWND = 8,
  P_GETENTRIES = 4,
};

// The IDirect3D3 interface id, in guest byte order: DirectDraw answers it only with the hardware
// renderer.
inline constexpr uint8_t kIDirect3D3[16] = {0x40, 0x32, 0x22, 0xBB, 0x2B, 0xE7, 0xD0, 0x11,
                                            0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E};

// Caps and flags.
constexpr uint32_t kOffscreen = 0x40, kPrimary = 0x200, kFlip = 0x10, kComplex = 0x8, kBackBuffer = 0x4,
                   kZBuffer = 0x20000, kTexture = 0x1000;
constexpr uint32_t kExclusiveFull = 0x11, kNormal = 0x8;
constexpr uint32_t kColorFill = 0x400, kKeySrc = 0x8000, kKeySrcOverride = 0x10000, kRop = 0x20000;

// A surface description in guest layout.
struct Desc {
  std::array<uint8_t, 124> b{};
  explicit Desc(uint32_t size = 108) { set(0, size); }
  Desc &set(uint32_t offset, uint32_t v) {
    std::memcpy(b.data() + offset, &v, 4);
    return *this;
  }
  uint32_t get(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
  }
  Desc &flags(uint32_t f) { return set(4, get(4) | f); }
  Desc &size(uint32_t w, uint32_t h) { return flags(0x6).set(12, w).set(8, h); }
  Desc &caps(uint32_t c) { return flags(0x1).set(104, c); }
  Desc &back_buffers(uint32_t n) { return flags(0x20).set(20, n); }
  // DDPIXELFORMAT: flags, bits, masks.
  Desc &format(uint32_t pf_flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b_) {
    flags(0x1000).set(72, 32).set(76, pf_flags).set(84, bits).set(88, r).set(92, g).set(96, b_);
    return *this;
  }
};

// What the recording backend saw of the last frame.
struct Presented {
  const void *pixels = nullptr;
  int32_t width = 0, height = 0, pitch = 0, xrgb = 0;
  uint32_t count = 0;
  std::vector<uint8_t> copy;
};

inline Presented &presented() {
  static Presented p;
  return p;
}

inline void record_present(const lx_window_backend_t *, const lx_frame_t *f) {
  Presented &p = presented();
  p.pixels = f->pixels, p.width = f->width, p.height = f->height, p.pitch = f->pitch, p.xrgb = f->xrgb;
  ++p.count;
  const size_t row = size_t(f->width) * (f->xrgb ? 4 : 2);
  p.copy.resize(row * size_t(f->height));
  for (int32_t y = 0; y < f->height; ++y)
    std::memcpy(p.copy.data() + row * size_t(y),
                static_cast<const uint8_t *>(f->pixels) + size_t(y) * f->pitch, row);
}

// Guest enumeration callbacks in the translated shape.
constexpr uint32_t kEnumDevice = 0x402000, kEnumMode = 0x402100;

struct DeviceCall {
  uint32_t guid;
  std::string description, name;
  uint32_t context;
};
inline std::vector<DeviceCall> &device_calls() {
  static std::vector<DeviceCall> v;
  return v;
}
// Each description a mode callback saw; it answers 0 (cancel) once it has seen `mode_limit`.
inline std::vector<std::array<uint8_t, 124>> &mode_calls() {
  static std::vector<std::array<uint8_t, 124>> v;
  return v;
}
inline uint32_t &mode_limit() {
  static uint32_t v = 1000;
  return v;
}

// BOOL __stdcall callback(GUID *, LPSTR description, LPSTR name, LPVOID context)
inline void enum_device_402000() {
  GUEST_BEGIN(kEnumDevice);
  const char *d = gp_string(GUEST_ARG(1), 64), *n = gp_string(GUEST_ARG(2), 64);
  device_calls().push_back({GUEST_ARG(0), d ? d : "", n ? n : "", GUEST_ARG(3)});
  eax = 0;
  GUEST_RET(16);
}

// HRESULT __stdcall callback(LPDDSURFACEDESC, LPVOID context)
inline void enum_mode_402100() {
  GUEST_BEGIN(kEnumMode);
  std::array<uint8_t, 124> copy{};
  const uint32_t size = vz_rd32(GUEST_ARG(0));
  std::memcpy(copy.data(), gm_ptr(GUEST_ARG(0), size), size <= 124 ? size : 124);
  mode_calls().push_back(copy);
  eax = mode_calls().size() < mode_limit() ? 1 : 0;
  GUEST_RET(8);
}

inline const lx_dispatch_row_t k_callback_rows[] = {{kEnumDevice, 0, enum_device_402000},
                                                    {kEnumMode, 0, enum_mode_402100}};

class DDraw : public User32 {
 protected:
  void SetUp() override {
    User32::SetUp();
    backend = *lx_virtual_backend();
    backend.present = record_present;
    lx_window_set_backend(&backend);
    presented() = Presented{};
    ASSERT_EQ(lx_screen_window_open("DirectDraw", 640, 480), 1);
    hle_ddraw_init();
    lx_spine_add_table(k_callback_rows, 2);
    device_calls().clear();
    mode_calls().clear();
    mode_limit() = 1000;
  }
  void TearDown() override {
    hle_ddraw_shutdown();
    lx_screen_window_close();
    lx_window_set_backend(nullptr);
    User32::TearDown();
  }

  uint32_t rd(uint32_t va) { return User32::rd(va); }
  void wr(uint32_t va, uint32_t v) { std::memcpy(gm_ptr(va, 4), &v, 4); }
  uint32_t put_desc(const Desc &d) { return put(d.b.data(), 124); }

  // Calls method `slot` of the interface through the method table its face names.
  uint32_t m(uint32_t iface, uint32_t slot, std::vector<uint32_t> args) {
    const uint32_t table = rd(iface);
    const uint32_t thunk = rd(table + 4 * slot);
    return thunk_call(thunk, iface, args);
  }
  uint32_t thunk_call(uint32_t thunk, uint32_t self, const std::vector<uint32_t> &args) {
    call_t c = {};
    c.va = thunk;
    c.convention = LX_STDCALL;
    c.count = uint32_t(args.size() + 1);
    c.args[0] = self;
    for (size_t i = 0; i < args.size(); ++i) c.args[i + 1] = args[i];
    stop = GuestFixture::call(c);
    EXPECT_EQ(stop, 0) << lx_diag()->message;
    return c.eax;
  }

  // DirectDrawCreate; the IDirectDraw face.
  uint32_t create_dd() {
    const uint32_t out = buf(4);
    EXPECT_EQ(call("ddraw.dll", "DirectDrawCreate", {0, out, 0}), DD_OK);
    return rd(out);
  }
  uint32_t window() { return create(register_class("DDrawMain"), 0x10CF0000); }
  // A DirectDraw object in exclusive full-screen mode at 640 x 480.
  uint32_t exclusive_dd() {
    const uint32_t dd = create_dd();
    EXPECT_EQ(m(dd, DD_SETCOOPERATIVELEVEL, {window(), kExclusiveFull}), DD_OK);
    EXPECT_EQ(m(dd, DD_SETDISPLAYMODE, {640, 480, 16}), DD_OK);
    return dd;
  }
  // CreateSurface through the given face; the surface's face, or 0 with *result set.
  uint32_t surface(uint32_t dd, const Desc &d, uint32_t *result = nullptr) {
    const uint32_t out = buf(4);
    const uint32_t r = m(dd, DD_CREATESURFACE, {put_desc(d), out, 0});
    if (result) *result = r;
    return r == DD_OK ? rd(out) : 0;
  }
  uint32_t offscreen(uint32_t dd, uint32_t w, uint32_t h) {
    uint32_t r = 0;
    const uint32_t s = surface(dd, Desc().size(w, h).caps(kOffscreen), &r);
    EXPECT_EQ(r, DD_OK);
    return s;
  }
  // A primary flip chain with `backs` back buffers.
  uint32_t flip_chain(uint32_t dd, uint32_t backs) {
    uint32_t r = 0;
    const uint32_t s = surface(dd, Desc().caps(kPrimary | kFlip | kComplex).back_buffers(backs), &r);
    EXPECT_EQ(r, DD_OK);
    return s;
  }
  uint32_t attached(uint32_t s, uint32_t caps) {
    const uint32_t out = buf(4);
    EXPECT_EQ(m(s, S_GETATTACHEDSURFACE, {put(&caps, 4), out}), DD_OK);
    return rd(out);
  }
  // Locks the whole surface; the guest address of its pixels and the pitch.
  uint32_t lock(uint32_t s, uint32_t *pitch = nullptr, uint32_t size = 108) {
    const uint32_t desc = put_desc(Desc(size));
    EXPECT_EQ(m(s, S_LOCK, {0, desc, 1, 0}), DD_OK);
    if (pitch) *pitch = rd(desc + 16);
    return rd(desc + 36);
  }
  uint16_t px16(uint32_t pixels, uint32_t pitch, uint32_t x, uint32_t y) {
    uint16_t v;
    std::memcpy(&v, gm_ptr(pixels + y * pitch + 2 * x, 2), 2);
    return v;
  }
  void set16(uint32_t pixels, uint32_t pitch, uint32_t x, uint32_t y, uint16_t v) {
    std::memcpy(gm_ptr(pixels + y * pitch + 2 * x, 2), &v, 2);
  }
  uint32_t fill(uint32_t s, uint32_t colour, const int32_t *rect = nullptr) {
    uint8_t fx[100] = {};
    const uint32_t size = 100;
    std::memcpy(fx, &size, 4);
    std::memcpy(fx + 80, &colour, 4);
    return m(s, S_BLT, {rect ? put(rect, 16) : 0, 0, 0, kColorFill, put(fx, 100)});
  }
  uint32_t rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    const int32_t v[4] = {l, t, r, b};
    return put(v, 16);
  }

  lx_window_backend_t backend{};
};

}  // namespace ddtest
