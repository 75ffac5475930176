// The four Direct3D interfaces the game uses: IDirect3D3 (a face of the DirectDraw object),
// IDirect3DDevice3 and IDirect3DViewport3 (guest COM objects of their own) and
// IDirect3DTexture2 (a face of a texture surface). The device keeps the game's state; scene
// starts, clears and draws go to its render target. Also the GPU operations switch, the
// counters and their summary line, and the guest method tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d_internal.h"
#include "ddraw_internal.h"
#include "d3dt.h"
#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

// In all the failure values here the top bit is set, so the draw and clear methods can tell
// failure from success by testing the result as a signed number below zero.
constexpr uint32_t S_OK = 0, E_NOTIMPL = 0x80004001u, E_NOINTERFACE = 0x80004002u, E_FAIL = 0x80004005u,
                   E_OUTOFMEMORY = 0x8007000Eu, E_INVALIDARG = 0x80070057u,
                   CLASS_E_NOAGGREGATION = 0x80040110u, DDERR_ALREADYINITIALIZED = 0x88760005u,
                   DDERR_SURFACEBUSY = 0x887601AEu, D3DERR_SCENE_IN_SCENE = 0x887602F8u,
                   D3DERR_SCENE_NOT_IN_SCENE = 0x887602F9u, D3DERR_NOVIEWPORTS = 0x88760304u,
                   D3DERR_VIEWPORTDATANOTSET = 0x88760305u, D3DERR_VIEWPORTHASNODEVICE = 0x88760306u,
                   D3DERR_NOCURRENTVIEWPORT = 0x88760307u;
// Each record type carries its own tag, so a viewport passed where a device is expected resolves
// to null instead of being read as the wrong structure.
constexpr uint32_t kDeviceTag = 0x44334433u, kViewportTag = 0x33505633u;
constexpr uint32_t kDescSize = 252, kViewportSize = 44;
// Both limits are tested before a count is multiplied into a byte size, so the 32-bit product
// cannot wrap: 0x100000 indices at 2 bytes make 2 MiB and 65536 rectangles at 16 bytes make 1 MiB.
constexpr uint32_t kMaxIndices = 0x100000, kMaxClearRects = 65536;

using ddraw::Guid;
using ddraw::read_guest;
using ddraw::write_guest;

constexpr Guid kIUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIDirect3D3 = {0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
constexpr Guid kIDevice3 = {0xB0AB3B60, 0x33D7, 0x11D1, {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};
constexpr Guid kIViewport3 = {0xB0AB3B61, 0x33D7, 0x11D1, {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};
constexpr Guid kHalDevice = {0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};

// Null until lx_d3d_set_gpu is called. Only the pointer is kept, so the table must stay valid for
// as long as it is set here.
const lx_gpu_ops_t *s_gpu = nullptr;
lx_d3d_fog_fn s_fog_sync = nullptr;
// These counts serve lx_d3d_stats only. lx_d3d_reset zeroes them without walking the records, so
// the release paths decrement only above zero; otherwise a late release would wrap the count
// round.
uint32_t s_devices = 0, s_viewports = 0;
// Guest addresses of the method tables, indexed by interface kind as in lx_d3d_methods: 0
// Direct3D, 1 device, 2 viewport, 3 texture. Zero means the table has not been built yet.
uint32_t s_vtable[4];
uint32_t s_log_lines = 0;

// ---- Guest memory ----

bool readable(uint32_t va, uint32_t size) {
  return va && gm_ptr_checked(va, size, 0);
}
bool writable(uint32_t va, uint32_t size) {
  return va && gm_ptr_checked(va, size, 1);
}
bool write32(uint32_t va, uint32_t v) {
  return write_guest(va, &v, 4);
}
bool read_guid(uint32_t va, Guid *out) {
  return read_guest(va, out, sizeof *out);
}

// ---- Failure lines ----

// A failure result, logged within the budget of 64 lines per start of the emulation.
uint64_t fail(void *name, uint32_t result) {
  // The result is handed back unchanged so that a method can fail in one return statement. The
  // name is the method's text from its table row, which reaches the handlers as their user
  // argument.
  if (lx_d3d_budget_line()) lx_log("d3d", "%s failed: 0x%08X", static_cast<const char *>(name), result);
  return result;
}

const char *gpu_name() {
  return s_gpu && s_gpu->name ? s_gpu->name : "Vulkan";
}

// ---- Records behind the guest objects ----

template <typename T>
T *record_of(uint32_t object, uint32_t tag) {
  // The object address comes from the guest and may be anything, so its first 8 bytes are checked
  // before the host record is looked up. An unknown object or a tag of the other kind gives null.
  if (!readable(object, 8)) return nullptr;
  T *r = static_cast<T *>(ht_object_host(object));
  return r && r->tag == tag ? r : nullptr;
}
lx_d3d_device_t *device_of(uint32_t object) {
  return record_of<lx_d3d_device_t>(object, kDeviceTag);
}
lx_d3d_viewport_t *viewport_of(uint32_t object) {
  return record_of<lx_d3d_viewport_t>(object, kViewportTag);
}

void free_viewport(lx_d3d_viewport_t *v) {
  // The guest object goes first because its address is read from the record that the next line
  // frees.
  ht_object_free(v->object);
  std::free(v);
  if (s_viewports > 0) --s_viewports;
}
// Drops one reference; the record goes at the last.
uint32_t release_viewport(lx_d3d_viewport_t *v) {
  // A result of 0 means the record has been freed, so the caller must not touch the viewport
  // afterwards. Membership in a device's list counts as one reference.
  if (--v->refs > 0) return uint32_t(v->refs);
  free_viewport(v);
  return 0;
}
void unlink_viewport(lx_d3d_device_t *d, lx_d3d_viewport_t *v) {
  // The walk keeps the address of the link rather than of the viewport, so removing the head and
  // removing a later entry are the same assignment.
  for (lx_d3d_viewport_t **p = &d->viewports; *p; p = &(*p)->next)
    if (*p == v) {
      *p = v->next;
      break;
    }
  v->device = nullptr;
  v->next = nullptr;
  // The current viewport is a plain pointer without a reference of its own. Left in place, it
  // would dangle once the viewport is freed.
  if (d->viewport == v) d->viewport = nullptr;
}

// ---- Descriptions ----

void put32(uint8_t *b, uint32_t offset, uint32_t v) {
  std::memcpy(b + offset, &v, 4);
}
void putf(uint8_t *b, uint32_t offset, float v) {
  std::memcpy(b + offset, &v, 4);
}

void fill_primcaps(uint8_t *p) {
  // Fourteen 32-bit values make 56 bytes, and the first value is that size. The block therefore
  // exactly fills the space from offset 44 to 100, and again from 100 to 156, in the device
  // description.
  const uint32_t caps[] = {56,      0x72, 0x200B1,    0xFF, 0x1FFF, 0x1FFF, 0xFF,
                           0xC528A, 0xF,  0x03000303, 0xCF, 0x17,   0,      0};
  std::memcpy(p, caps, sizeof caps);
}

void fill_device_desc(uint8_t *b) {
  // Clearing first makes every field that is not set below read as zero, whatever the guest's
  // block held before.
  std::memset(b, 0, kDescSize);
  put32(b, 0, kDescSize);
  put32(b, 4, 0x7FF);
  put32(b, 8, 2);
  put32(b, 12, 0x83E51);
  put32(b, 16, 8);
  put32(b, 28, 16);
  fill_primcaps(b + 44);
  fill_primcaps(b + 100);
  put32(b, 156, 0x400);
  put32(b, 160, 0x600);
  put32(b, 168, 65535);
  put32(b, 172, 1);
  put32(b, 176, 1);
  put32(b, 180, 2048);
  put32(b, 184, 2048);
  put32(b, 204, 2048);
  put32(b, 208, 2048);
  put32(b, 212, 16);
  putf(b, 216, -2048.0f);
  putf(b, 220, -2048.0f);
  putf(b, 224, 2047.0f);
  putf(b, 228, 2047.0f);
  put32(b, 240, 1);
  put32(b, 244, 0x104F);
  // Two 16-bit fields fill the last four bytes, 248 to 251, and so end exactly at the 252-byte
  // size.
  const uint16_t stages[2] = {1, 1};
  std::memcpy(b + 248, stages, 4);
}

void fill_software_desc(uint8_t *b) {
  // The software half reports nothing but its size; with every capability zero, only the hardware
  // description offers anything.
  std::memset(b, 0, kDescSize);
  put32(b, 0, kDescSize);
}

// Calls a stdcall guest callback once per pixel format in a 32-byte guest block, stopping when
// it answers 0.
uint32_t enumerate_formats(uint32_t callback, uint32_t context, const uint32_t (*formats)[8], size_t count) {
  // The callback is guest code and needs an address it can reach, so the formats are passed
  // through guest memory rather than from the host's constant tables.
  const uint32_t block = gm_heap_alloc(32, 1);
  if (!block) return E_OUTOFMEMORY;
  for (size_t i = 0; i < count; ++i) {
    // The whole block is written again for each format, so whatever the callback did to it does
    // not leak into the next one.
    std::memcpy(gm_ptr(block, 32), formats[i], 32);
    const uint32_t call_args[2] = {block, context};
    // Stopping early is a normal outcome: the block is still freed and the result is still
    // success.
    if (lx_call_guest(callback, LX_STDCALL, 2, call_args, 0, nullptr) == 0) break;
  }
  gm_heap_free(block);
  return S_OK;
}

}  // namespace

// ---- IDirect3D3 ----

#define D3D_METHOD(name) uint64_t name(const uint32_t *args, void *user)

namespace {

// Stands in for every table row without a handler. Each call is counted, but logged only while the
// line budget lasts.
D3D_METHOD(unsupported) {
  (void)args;
  ++lx_target_stats()->unsupported_calls;
  if (lx_d3d_budget_line())
    lx_log("d3d", "%s is not implemented (the game was not seen calling it)",
           static_cast<const char *>(user));
  return E_NOTIMPL;
}

D3D_METHOD(d3_QueryInterface) {
  const int32_t dd = lx_ddraw_device_from(args[0]);
  if (dd < 0 || !writable(args[2], 4)) return fail(user, E_INVALIDARG);
  // The output is cleared before the interface is looked up, so the game does not find a stale
  // pointer there after a refusal.
  write32(args[2], 0);
  Guid riid;
  if (read_guid(args[1], &riid) && (riid == kIUnknown || riid == kIDirect3D3)) {
    lx_ddraw_device_addref(dd);
    write32(args[2], args[0]);
    return S_OK;
  }
  // Any other interface, and an identifier that cannot be read, is put to the DirectDraw object,
  // because this interface is only another face of it and shares its reference count.
  const uint32_t r = lx_ddraw_device_query(dd, args[1], args[2]);
  return r ? fail(user, r) : S_OK;
}
D3D_METHOD(d3_AddRef) {
  (void)user;
  const int32_t dd = lx_ddraw_device_from(args[0]);
  return dd < 0 ? 0 : lx_ddraw_device_addref(dd);
}
D3D_METHOD(d3_Release) {
  (void)user;
  const int32_t dd = lx_ddraw_device_from(args[0]);
  return dd < 0 ? 0 : lx_ddraw_device_release(dd);
}

D3D_METHOD(d3_EnumDevices) {
  const uint32_t callback = args[1], context = args[2];
  if (!callback || lx_ddraw_device_from(args[0]) < 0) return fail(user, E_INVALIDARG);
  // One guest block holds everything the callback sees: the class identifier at 0, the hardware
  // description at 16, the software description at 268 (16 + 252), the description text at 520
  // (268 + 252) and the name at 616 (520 + 96).
  const uint32_t block = gm_heap_alloc(645, 1);
  if (!block) return fail(user, E_OUTOFMEMORY);
  uint8_t *b = static_cast<uint8_t *>(gm_ptr(block, 645));
  std::memcpy(b, &kHalDevice, 16);
  fill_device_desc(b + 16);
  fill_software_desc(b + 268);
  // The text has 96 bytes up to the name at 616. A long GPU name is cut at 95 characters and still
  // terminated.
  std::snprintf(reinterpret_cast<char *>(b + 520), 96, "%s hardware (Dravenholt compatibility layer)",
                gpu_name());
  // Thirteen bytes are the twelve characters and the terminating zero.
  std::memcpy(b + 616, "Direct3D HAL", 13);
  const uint32_t call_args[6] = {block, block + 520, block + 616, block + 16, block + 268, context};
  // The callback's answer is ignored: only one device is offered, so there is no further step for
  // it to stop.
  lx_call_guest(callback, LX_STDCALL, 6, call_args, 0, nullptr);
  gm_heap_free(block);
  return S_OK;
}

D3D_METHOD(d3_CreateViewport) {
  const uint32_t out = args[1];
  if (!writable(out, 4)) return fail(user, E_INVALIDARG);
  write32(out, 0);
  if (args[2]) return fail(user, CLASS_E_NOAGGREGATION);
  // The allocations form a chain: without a record no table is asked for, and without a table no
  // object is made. One test of the object then covers all three failures, and freeing a null
  // record is harmless.
  auto *v = static_cast<lx_d3d_viewport_t *>(std::calloc(1, sizeof(lx_d3d_viewport_t)));
  const uint32_t vtable = v ? lx_d3d_vtable(2) : 0;
  const uint32_t object = vtable ? ht_object_new(vtable, 16, v) : 0;
  if (!object) {
    std::free(v);
    return fail(user, E_OUTOFMEMORY);
  }
  v->tag = kViewportTag;
  v->object = object;
  // This single reference belongs to the game. The viewport has no device until AddViewport, and
  // until then Clear2 is refused.
  v->refs = 1;
  ++s_viewports;
  write32(out, object);
  return S_OK;
}

D3D_METHOD(d3_CreateDevice) {
  const uint32_t riid = args[1], surface = args[2], out = args[3], outer = args[4];
  const int32_t dd = lx_ddraw_device_from(args[0]);
  if (dd < 0 || !writable(out, 4)) return fail(user, E_INVALIDARG);
  write32(out, 0);
  if (outer) return fail(user, CLASS_E_NOAGGREGATION);
  const int32_t slot = lx_ddraw_surface_from(surface);
  lx_ddraw_view_t view;
  if (slot < 0 || !lx_ddraw_surface_view(slot, &view)) return fail(user, E_INVALIDARG);
  if (!lx_d3d_hardware()) return fail(user, E_FAIL);
  Guid wanted;
  // A missing, unreadable or different device class does not fail the call; it only causes a log
  // line. The budget test stands last so that a matching class does not use up a line.
  if ((!riid || !read_guid(riid, &wanted) || !(wanted == kHalDevice)) && lx_d3d_budget_line())
    lx_log("d3d", "CreateDevice for another device class: answered with the %s hardware device", gpu_name());

  auto *d = static_cast<lx_d3d_device_t *>(std::calloc(1, sizeof(lx_d3d_device_t)));
  const uint32_t vtable = d ? lx_d3d_vtable(1) : 0;
  const uint32_t object = vtable ? ht_object_new(vtable, 16, d) : 0;
  // The record is completed before lx_target_attach receives it below. It is filled in even when
  // the object could not be made, in which case the next test discards it.
  if (d) {
    d->tag = kDeviceTag;
    d->object = object;
    d->refs = 1;
    d->ddraw = dd;
    d->render_target = slot;
    // The starting states depend on whether the render target has a z-buffer attached at this
    // moment.
    lx_d3d_initial_states(d, view.zbuffer_attached != 0);
  }
  // Attaching is tried only with a valid object. On failure the object and the record are both
  // undone here, and no surface or DirectDraw reference has been taken yet.
  if (!object || !lx_target_attach(d)) {
    if (object) ht_object_free(object);
    std::free(d);
    return fail(user, E_OUTOFMEMORY);
  }
  // The device holds its render target and the DirectDraw object alive. Both references are taken
  // only once nothing can fail any more, and the last dv_Release gives them back.
  lx_ddraw_surface_addref(slot);
  lx_ddraw_device_addref(dd);
  ++s_devices;
  lx_log("d3d", "CreateDevice: IDirect3DDevice3 at guest 0x%08X draws into a %ux%u surface%s through %s",
         object, view.width, view.height, view.zbuffer_attached ? " with its z-buffer" : "", gpu_name());
  write32(out, object);
  return S_OK;
}

D3D_METHOD(d3_EnumZBufferFormats) {
  if (!args[2] || lx_ddraw_device_from(args[0]) < 0) return fail(user, E_INVALIDARG);
  // Each row is a 32-byte pixel format whose first value is its own size. The two rows offer 16
  // bits of depth with mask 0xFFFF and 24 bits with mask 0xFFFFFF; the device class in args[1] is
  // not looked at.
  static const uint32_t formats[2][8] = {{32, 0x400, 0, 16, 0, 0xFFFF, 0, 0},
                                         {32, 0x400, 0, 24, 0, 0xFFFFFF, 0, 0}};
  const uint32_t r = enumerate_formats(args[2], args[3], formats, 2);
  return r ? fail(user, r) : S_OK;
}

D3D_METHOD(d3_EvictManagedTextures) {
  // Only the object is checked; no texture is touched.
  return lx_ddraw_device_from(args[0]) < 0 ? fail(user, E_INVALIDARG) : S_OK;
}

// ---- IDirect3DDevice3 ----

#define DEVICE_OR_FAIL()                   \
  lx_d3d_device_t *d = device_of(args[0]); \
  if (!d) return fail(user, E_INVALIDARG)

D3D_METHOD(dv_QueryInterface) {
  // The macro declares d and returns from the method when the object is not a live device, so it
  // has to be the first statement of each method that uses it.
  DEVICE_OR_FAIL();
  if (!writable(args[2], 4)) return fail(user, E_INVALIDARG);
  write32(args[2], 0);
  Guid riid;
  if (!read_guid(args[1], &riid) || !(riid == kIUnknown || riid == kIDevice3))
    return fail(user, E_NOINTERFACE);
  ++d->refs;
  write32(args[2], args[0]);
  return S_OK;
}
D3D_METHOD(dv_AddRef) {
  (void)user;
  lx_d3d_device_t *d = device_of(args[0]);
  return d ? uint32_t(++d->refs) : 0;
}
D3D_METHOD(dv_Release) {
  (void)user;
  lx_d3d_device_t *d = device_of(args[0]);
  if (!d) return 0;
  if (--d->refs >= 1) return uint32_t(d->refs);
  // The target layer is told first, while the record, its textures and its render target are still
  // intact.
  lx_target_detach(d);
  for (lx_d3d_viewport_t *v = d->viewports; v;) {
    // The next link is saved because release_viewport may free the viewport. One that the game
    // still holds survives without a device, and its Clear2 then answers
    // D3DERR_VIEWPORTHASNODEVICE.
    lx_d3d_viewport_t *next = v->next;
    v->device = nullptr;
    v->next = nullptr;
    release_viewport(v);
    v = next;
  }
  d->viewports = d->viewport = nullptr;
  // Each bound texture holds a surface reference taken by SetTexture. A slot of -1 is empty and
  // owns nothing.
  for (int32_t &t : d->textures)
    if (t >= 0) lx_ddraw_surface_release(t), t = -1;
  // These two releases balance the references taken in CreateDevice. The record is still needed
  // for both and for the log line, so it is freed after them.
  lx_ddraw_surface_release(d->render_target);
  lx_ddraw_device_release(d->ddraw);
  lx_log("d3d", "IDirect3DDevice3 at guest 0x%08X released", d->object);
  ht_object_free(d->object);
  std::free(d);
  if (s_devices > 0) --s_devices;
  return 0;
}

D3D_METHOD(dv_GetCaps) {
  DEVICE_OR_FAIL();
  (void)d;
  uint32_t hw_size = 0, sw_size = 0;
  // The game must have set the size field of both blocks. Both are validated before either is
  // filled, so a bad second block leaves the first untouched.
  if (!read_guest(args[1], &hw_size, 4) || !read_guest(args[2], &sw_size, 4) || hw_size != kDescSize ||
      sw_size != kDescSize || !writable(args[1], kDescSize) || !writable(args[2], kDescSize))
    return fail(user, E_INVALIDARG);
  fill_device_desc(static_cast<uint8_t *>(gm_ptr(args[1], kDescSize)));
  fill_software_desc(static_cast<uint8_t *>(gm_ptr(args[2], kDescSize)));
  return S_OK;
}

D3D_METHOD(dv_AddViewport) {
  DEVICE_OR_FAIL();
  lx_d3d_viewport_t *v = viewport_of(args[1]);
  // A viewport has a single next link and can therefore belong to only one device at a time.
  if (!v || (v->device && v->device != d)) return fail(user, E_INVALIDARG);
  // Adding it twice succeeds without doing anything. Linking it again at the head would make its
  // next link point to itself, and the list would never end.
  if (v->device == d) return S_OK;
  v->device = d;
  v->next = d->viewports;
  d->viewports = v;
  ++v->refs;
  return S_OK;
}
D3D_METHOD(dv_DeleteViewport) {
  DEVICE_OR_FAIL();
  lx_d3d_viewport_t *v = viewport_of(args[1]);
  if (!v || v->device != d) return fail(user, E_INVALIDARG);
  // Unlinking has to come before the release, which may free the viewport while the list still
  // points to it.
  unlink_viewport(d, v);
  release_viewport(v);
  return S_OK;
}
D3D_METHOD(dv_NextViewport) {
  DEVICE_OR_FAIL();
  const uint32_t out = args[2], flags = args[3];
  if (!writable(out, 4)) return fail(user, E_INVALIDARG);
  write32(out, 0);
  const lx_d3d_viewport_t *answer = nullptr;
  // Flag 1 asks for the viewport after the given one, 2 for the head and 4 for the tail. New
  // viewports go in at the head, so after adding A and then B the head is B, the next after B is
  // A, and the tail is A.
  if (flags == 1) {
    const lx_d3d_viewport_t *v = viewport_of(args[1]);
    if (!v) return fail(user, E_INVALIDARG);
    answer = v->next;
  } else if (flags == 2) {
    answer = d->viewports;
  } else if (flags == 4) {
    for (answer = d->viewports; answer && answer->next; answer = answer->next) {
    }
  } else {
    return fail(user, E_INVALIDARG);
  }
  // Both an empty list and the step past the last viewport end here, with the output left at null.
  if (!answer) return fail(user, D3DERR_NOVIEWPORTS);
  write32(out, answer->object);
  return S_OK;
}

D3D_METHOD(dv_BeginScene) {
  DEVICE_OR_FAIL();
  if (d->in_scene) return fail(user, D3DERR_SCENE_IN_SCENE);
  d->in_scene = 1;
  uint32_t colour = 0;
  // Render state 34 is Direct3D's fog colour. It is refreshed at every scene start when the
  // callback supplies one, with the alpha byte forced on: 0x00406080 is stored as 0xFF406080. This
  // precedes lx_target_begin_scene so that the new colour is already in the device's states there.
  if (s_fog_sync && s_fog_sync(&colour)) d->render_states[34] = colour | 0xFF000000u;
  lx_target_begin_scene(d);
  return S_OK;
}
D3D_METHOD(dv_EndScene) {
  DEVICE_OR_FAIL();
  if (!d->in_scene) return fail(user, D3DERR_SCENE_NOT_IN_SCENE);
  // Ending a scene only clears the flag that makes BeginScene and EndScene alternate; no drawing
  // work is started here.
  d->in_scene = 0;
  return S_OK;
}

D3D_METHOD(dv_GetDirect3D) {
  DEVICE_OR_FAIL();
  if (!writable(args[1], 4)) return fail(user, E_INVALIDARG);
  lx_ddraw_device_addref(d->ddraw);
  write32(args[1], lx_ddraw_direct3d_face(d->ddraw));
  return S_OK;
}
D3D_METHOD(dv_SetCurrentViewport) {
  DEVICE_OR_FAIL();
  lx_d3d_viewport_t *v = viewport_of(args[1]);
  if (!v || v->device != d) return fail(user, E_INVALIDARG);
  // Only a viewport already added to this device can become current. No reference is taken, which
  // is why unlink_viewport clears this pointer.
  d->viewport = v;
  return S_OK;
}
D3D_METHOD(dv_GetCurrentViewport) {
  DEVICE_OR_FAIL();
  if (!writable(args[1], 4)) return fail(user, E_INVALIDARG);
  write32(args[1], 0);
  if (!d->viewport) return fail(user, D3DERR_NOCURRENTVIEWPORT);
  // The game receives its own reference and has to release it, unlike the uncounted pointer that
  // the device keeps.
  ++d->viewport->refs;
  write32(args[1], d->viewport->object);
  return S_OK;
}
D3D_METHOD(dv_GetRenderTarget) {
  DEVICE_OR_FAIL();
  if (!writable(args[1], 4)) return fail(user, E_INVALIDARG);
  lx_ddraw_surface_addref(d->render_target);
  write32(args[1], lx_ddraw_surface_face(d->render_target, 4));
  return S_OK;
}

D3D_METHOD(dv_GetRenderState) {
  DEVICE_OR_FAIL();
  // The index comes straight from the guest and is bounded before it reaches the state array. It
  // is unsigned, so the upper limit is enough.
  if (args[1] > 255 || !writable(args[2], 4)) return fail(user, E_INVALIDARG);
  write32(args[2], d->render_states[args[1]]);
  return S_OK;
}
D3D_METHOD(dv_SetRenderState) {
  DEVICE_OR_FAIL();
  // The result is returned as it is, without passing through fail, so this method writes no
  // failure line of its own.
  return lx_d3d_set_render_state(d, args[1], args[2]);
}
D3D_METHOD(dv_GetTextureStageState) {
  DEVICE_OR_FAIL();
  if (args[1] > 7 || args[2] > 31 || !writable(args[3], 4)) return fail(user, E_INVALIDARG);
  write32(args[3], d->stage_states[args[1]][args[2]]);
  return S_OK;
}
D3D_METHOD(dv_SetTextureStageState) {
  DEVICE_OR_FAIL();
  return lx_d3d_set_stage_state(d, args[1], args[2], args[3]);
}

D3D_METHOD(dv_SetTransform) {
  DEVICE_OR_FAIL();
  // The guest's numbers 1 to 3 map to slots 0 to 2. The range test must stay in front, because the
  // address of the slot is formed for the read that follows it. Each matrix is 16 floats, 64
  // bytes.
  if (args[1] < 1 || args[1] > 3 || !read_guest(args[2], d->transforms[args[1] - 1], 64))
    return fail(user, E_INVALIDARG);
  return S_OK;
}
D3D_METHOD(dv_GetTransform) {
  DEVICE_OR_FAIL();
  if (args[1] < 1 || args[1] > 3 || !write_guest(args[2], d->transforms[args[1] - 1], 64))
    return fail(user, E_INVALIDARG);
  return S_OK;
}
D3D_METHOD(dv_MultiplyTransform) {
  DEVICE_OR_FAIL();
  float given[16];
  if (args[1] < 1 || args[1] > 3 || !read_guest(args[2], given, 64)) return fail(user, E_INVALIDARG);
  float *stored = d->transforms[args[1] - 1];
  // The stored matrix is an input to the multiplication, so the product is built aside and copied
  // over it afterwards.
  float product[16];
  d3dt_matrix_multiply(given, stored, product);
  std::memcpy(stored, product, sizeof product);
  return S_OK;
}

D3D_METHOD(dv_DrawPrimitive) {
  DEVICE_OR_FAIL();
  if (!args[3]) return fail(user, E_INVALIDARG);
  const uint32_t r = lx_target_draw(d, args[1], args[2], args[3], args[4], nullptr, 0);
  // Only negative results count as failures and are logged; any other value goes back to the game
  // unchanged.
  return int32_t(r) < 0 ? fail(user, r) : r;
}
D3D_METHOD(dv_DrawIndexedPrimitive) {
  DEVICE_OR_FAIL();
  const uint32_t vertices = args[3], indices = args[5], index_count = args[6];
  if (!vertices || !indices || index_count > kMaxIndices) return fail(user, E_INVALIDARG);
  // An empty index list succeeds without drawing, but only after the two pointers have passed the
  // null test.
  if (index_count == 0) return S_OK;
  const void *host = gm_ptr_checked(indices, index_count * 2, 0);
  if (!host) return fail(user, E_INVALIDARG);
  // The indices are handed over as a checked host pointer, while the vertices stay a guest
  // address. The unindexed draw uses the same function with a null index pointer and a count of 0.
  const uint32_t r = lx_target_draw(d, args[1], args[2], vertices, args[4],
                                    static_cast<const uint16_t *>(host), index_count);
  return int32_t(r) < 0 ? fail(user, r) : r;
}

D3D_METHOD(dv_GetTexture) {
  DEVICE_OR_FAIL();
  if (args[1] > 7 || !writable(args[2], 4)) return fail(user, E_INVALIDARG);
  // An empty stage is not an error: the game gets a null texture and success.
  write32(args[2], 0);
  const int32_t t = d->textures[args[1]];
  if (t >= 0) {
    lx_ddraw_surface_addref(t);
    write32(args[2], lx_ddraw_surface_face(t, 5));
  }
  return S_OK;
}
D3D_METHOD(dv_SetTexture) {
  DEVICE_OR_FAIL();
  const uint32_t stage = args[1];
  if (stage > 7) return fail(user, E_INVALIDARG);
  int32_t &bound = d->textures[stage];
  // A null texture unbinds the stage and drops the reference its old texture held.
  if (!args[2]) {
    if (bound >= 0) lx_ddraw_surface_release(bound);
    bound = -1;
    return S_OK;
  }
  const int32_t t = lx_ddraw_texture_from(args[2]);
  if (t < 0) return fail(user, E_INVALIDARG);
  // Binding the same texture again must return before the reference is taken, or each repeat would
  // leave one extra on the surface.
  if (t == bound) return S_OK;
  // The new texture is referenced and stored before the old one is released, so the slot does not
  // name a surface whose reference has already gone.
  lx_ddraw_surface_addref(t);
  const int32_t old = bound;
  bound = t;
  if (old >= 0) lx_ddraw_surface_release(old);
  return S_OK;
}

D3D_METHOD(dv_ValidateDevice) {
  DEVICE_OR_FAIL();
  (void)d;
  // Every combination of states is reported as possible in one pass; the device's states are not
  // examined.
  return write32(args[1], 1) ? S_OK : fail(user, E_INVALIDARG);
}

D3D_METHOD(dv_EnumTextureFormats) {
  DEVICE_OR_FAIL();
  (void)d;
  if (!args[1]) return fail(user, E_INVALIDARG);
  // By their masks the three formats are 5-6-5 without alpha, 1-5-5-5 with one alpha bit at the
  // top, and 4-4-4-4 with four alpha bits. The game is offered them in this order.
  static const uint32_t formats[3][8] = {{32, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
                                         {32, 0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
                                         {32, 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}};
  const uint32_t r = enumerate_formats(args[1], args[2], formats, 3);
  return r ? fail(user, r) : S_OK;
}

// ---- IDirect3DViewport3 ----

#define VIEWPORT_OR_FAIL()                     \
  lx_d3d_viewport_t *v = viewport_of(args[0]); \
  if (!v) return fail(user, E_INVALIDARG)

D3D_METHOD(vp_QueryInterface) {
  VIEWPORT_OR_FAIL();
  if (!writable(args[2], 4)) return fail(user, E_INVALIDARG);
  write32(args[2], 0);
  Guid riid;
  if (!read_guid(args[1], &riid) || !(riid == kIUnknown || riid == kIViewport3))
    return fail(user, E_NOINTERFACE);
  ++v->refs;
  write32(args[2], args[0]);
  return S_OK;
}
D3D_METHOD(vp_AddRef) {
  (void)user;
  lx_d3d_viewport_t *v = viewport_of(args[0]);
  return v ? uint32_t(++v->refs) : 0;
}
D3D_METHOD(vp_Release) {
  (void)user;
  lx_d3d_viewport_t *v = viewport_of(args[0]);
  return v ? release_viewport(v) : 0;
}
D3D_METHOD(vp_Initialize) {
  VIEWPORT_OR_FAIL();
  (void)v;
  // A viewport is ready for use from its creation, so this call is refused for every valid
  // viewport.
  return fail(user, DDERR_ALREADYINITIALIZED);
}

// D3DVIEWPORT: size, x, y, width, height, scale x, scale y, max x, max y, min z, max z.
struct Viewport1 {
  uint32_t size, x, y, width, height;
  float scale_x, scale_y, max_x, max_y, min_z, max_z;
};
// These structures are copied byte for byte to and from guest memory, so the host layout has to
// match exactly: eleven 4-byte fields, 44 bytes.
static_assert(sizeof(Viewport1) == kViewportSize);
// D3DVIEWPORT2: size, x, y, width, height, clip x, clip y, clip width, clip height, min z, max z.
struct Viewport2 {
  uint32_t size, x, y, width, height;
  float clip_x, clip_y, clip_width, clip_height, min_z, max_z;
};
static_assert(sizeof(Viewport2) == kViewportSize && sizeof(lx_d3d_viewport_t::data) == kViewportSize);

// The stored viewport, or null (with the failure result in *result) when the guest's block is
// not a writable D3DVIEWPORT2-sized one or no data was set.
const Viewport2 *stored_viewport(const lx_d3d_viewport_t *v, uint32_t out, uint32_t *result) {
  uint32_t size = 0;
  *result = E_INVALIDARG;
  // The game sets the size field even when it only wants to read, so the block's size is checked
  // as input before the whole block is tested for writing.
  if (!read_guest(out, &size, 4) || size != kViewportSize || !writable(out, kViewportSize)) return nullptr;
  *result = D3DERR_VIEWPORTDATANOTSET;
  if (!v->data_set) return nullptr;
  return reinterpret_cast<const Viewport2 *>(v->data);
}

D3D_METHOD(vp_SetViewport2) {
  VIEWPORT_OR_FAIL();
  Viewport2 data;
  // The block is read into a local first, so a refused call leaves the previously stored viewport
  // as it was.
  if (!read_guest(args[1], &data, kViewportSize) || data.size != kViewportSize) return fail(user, E_INVALIDARG);
  std::memcpy(v->data, &data, kViewportSize);
  v->data_set = 1;
  return S_OK;
}
D3D_METHOD(vp_GetViewport2) {
  VIEWPORT_OR_FAIL();
  uint32_t r = 0;
  const Viewport2 *s = stored_viewport(v, args[1], &r);
  if (!s) return fail(user, r);
  write_guest(args[1], s, kViewportSize);
  return S_OK;
}
// The scale fields are not kept: GetViewport derives them from the size.
D3D_METHOD(vp_SetViewport) {
  VIEWPORT_OR_FAIL();
  Viewport1 in;
  if (!read_guest(args[1], &in, kViewportSize) || in.size != kViewportSize) return fail(user, E_INVALIDARG);
  // Both viewport forms are kept as one. The maxima are stored doubled as the clip size: max x 1.0
  // and max y 0.75 become a clip width of 2.0 and a height of 1.5, and GetViewport halves them
  // again. The clip origin is stored as zero and is not used on that way back.
  const Viewport2 data = {kViewportSize,   in.x,     in.y,    in.width,
                          in.height,       0.0f,     0.0f,    2.0f * in.max_x,
                          2.0f * in.max_y, in.min_z, in.max_z};
  std::memcpy(v->data, &data, kViewportSize);
  v->data_set = 1;
  return S_OK;
}
D3D_METHOD(vp_GetViewport) {
  VIEWPORT_OR_FAIL();
  uint32_t r = 0;
  const Viewport2 *s = stored_viewport(v, args[1], &r);
  if (!s) return fail(user, r);
  // The older form is rebuilt from the stored one, whichever setter filled it. The scales are half
  // the size in pixels, so a 640 by 480 viewport reports 320 and 240.
  const Viewport1 out = {kViewportSize,
                         s->x,
                         s->y,
                         s->width,
                         s->height,
                         float(s->width) * 0.5f,
                         float(s->height) * 0.5f,
                         s->clip_width * 0.5f,
                         s->clip_height * 0.5f,
                         s->min_z,
                         s->max_z};
  write_guest(args[1], &out, kViewportSize);
  return S_OK;
}
D3D_METHOD(vp_Clear2) {
  VIEWPORT_OR_FAIL();
  const uint32_t count = args[1], rects = args[2], flags = args[3], colour = args[4];
  float z;
  // The arguments arrive as raw 32-bit words, so the depth is copied by its bits. A numeric
  // conversion would turn 1.0, which arrives as 0x3F800000, into 1065353216.
  std::memcpy(&z, &args[5], 4);
  if (!v->device) return fail(user, D3DERR_VIEWPORTHASNODEVICE);
  // At least one of the three lowest flag bits must be set, otherwise there is nothing to clear.
  if (!(flags & 7) || count > kMaxClearRects) return fail(user, E_INVALIDARG);
  const void *host = nullptr;
  // Each rectangle is four 32-bit integers, 16 bytes. With a count of 0 the pointer is not
  // examined and a null goes on to lx_target_clear.
  if (count > 0 && !(host = gm_ptr_checked(rects, count * 16, 0))) return fail(user, E_INVALIDARG);
  const uint32_t r =
      lx_target_clear(v->device->render_target, count, static_cast<const int32_t *>(host), flags, colour, z);
  return int32_t(r) < 0 ? fail(user, r) : r;
}

// ---- IDirect3DTexture2 ----

D3D_METHOD(tx_QueryInterface) {
  const int32_t t = lx_ddraw_texture_from(args[0]);
  if (t < 0) return fail(user, E_INVALIDARG);
  const uint32_t r = lx_ddraw_surface_query(t, args[1], args[2]);
  return r ? fail(user, r) : S_OK;
}
D3D_METHOD(tx_AddRef) {
  (void)user;
  const int32_t t = lx_ddraw_texture_from(args[0]);
  // A texture has no count of its own: its references are those of the surface behind it.
  return t < 0 ? 0 : lx_ddraw_surface_addref(t);
}
D3D_METHOD(tx_Release) {
  (void)user;
  const int32_t t = lx_ddraw_texture_from(args[0]);
  return t < 0 ? 0 : lx_ddraw_surface_release(t);
}

D3D_METHOD(tx_Load) {
  const int32_t dst = lx_ddraw_texture_from(args[0]), src = lx_ddraw_texture_from(args[1]);
  if (dst < 0 || src < 0) return fail(user, E_INVALIDARG);
  if (dst == src) return S_OK;
  lx_ddraw_view_t to, from;
  // Both surfaces must have the same size and pixel format. The comparison skips the format's own
  // size field (bytes 0 to 3) and its four-character code (bytes 8 to 11); flags, bit count and
  // masks must match.
  if (!lx_ddraw_surface_view(dst, &to) || !lx_ddraw_surface_view(src, &from) || to.width != from.width ||
      to.height != from.height || std::memcmp(to.pixel_format + 4, from.pixel_format + 4, 4) != 0 ||
      std::memcmp(to.pixel_format + 12, from.pixel_format + 12, 20) != 0)
    return fail(user, E_INVALIDARG);
  if (to.busy || from.busy) return fail(user, DDERR_SURFACEBUSY);
  // This has to come before the pixels are touched, and the views obtained above must not be used
  // for the copy.
  lx_target_texture_loaded(dst, src);
  // The notice may have brought pixels in from the GPU; the views are read again.
  if (!lx_ddraw_surface_view(dst, &to) || !lx_ddraw_surface_view(src, &from) || !to.pixels || !from.pixels)
    return fail(user, E_INVALIDARG);
  bool key_changed = false;
  if (from.src_key_set) {
    // The comparison is made before the destination's key is overwritten. A source without a key
    // leaves the destination's key as it is.
    key_changed = !to.src_key_set || to.src_key[0] != from.src_key[0] || to.src_key[1] != from.src_key[1];
    lx_ddraw_surface_set_src_key(dst, from.src_key);
  }
  d3dt_box_t box;
  // The copy also reports whether anything differed and the box that encloses the differences,
  // which limits what has to be announced below.
  const bool changed = d3dt_copy_changed(to.pixels, to.pitch, from.pixels, from.pitch, to.width, to.height,
                                         to.bytes_per_pixel, &box);
  // A new colour key can alter how every pixel counts, not just the copied ones, so the notice
  // then carries no rectangle. If neither key nor pixels changed, no notice is sent.
  if (key_changed) {
    lx_d3d_cpu_written(dst, nullptr);
  } else if (changed) {
    const int32_t rect[4] = {int32_t(box.x0), int32_t(box.y0), int32_t(box.x1), int32_t(box.y1)};
    lx_d3d_cpu_written(dst, rect);
  }
  return S_OK;
}

#undef DEVICE_OR_FAIL
#undef VIEWPORT_OR_FAIL

// The rows stand in the interface's method order, since the game calls by position. A method
// without a handler keeps its row, or all later ones would shift. The number counts the 32-bit
// arguments including the object itself: CreateDevice has 5, read as args[0] to args[4]. COM
// methods remove their own arguments from the stack, so it matters for rows without a handler too.
const lx_com_method_t k_direct3d3[] = {
    {"IDirect3D3::QueryInterface", d3_QueryInterface, 3},
    {"IDirect3D3::AddRef", d3_AddRef, 1},
    {"IDirect3D3::Release", d3_Release, 1},
    {"IDirect3D3::EnumDevices", d3_EnumDevices, 3},
    {"IDirect3D3::CreateLight", nullptr, 3},
    {"IDirect3D3::CreateMaterial", nullptr, 3},
    {"IDirect3D3::CreateViewport", d3_CreateViewport, 3},
    {"IDirect3D3::FindDevice", nullptr, 3},
    {"IDirect3D3::CreateDevice", d3_CreateDevice, 5},
    {"IDirect3D3::CreateVertexBuffer", nullptr, 5},
    {"IDirect3D3::EnumZBufferFormats", d3_EnumZBufferFormats, 4},
    {"IDirect3D3::EvictManagedTextures", d3_EvictManagedTextures, 1},
};

#define DV(name) "IDirect3DDevice3::" name
const lx_com_method_t k_device3[] = {
    {DV("QueryInterface"), dv_QueryInterface, 3},
    {DV("AddRef"), dv_AddRef, 1},
    {DV("Release"), dv_Release, 1},
    {DV("GetCaps"), dv_GetCaps, 3},
    {DV("GetStats"), nullptr, 2},
    {DV("AddViewport"), dv_AddViewport, 2},
    {DV("DeleteViewport"), dv_DeleteViewport, 2},
    {DV("NextViewport"), dv_NextViewport, 4},
    {DV("EnumTextureFormats"), dv_EnumTextureFormats, 3},
    {DV("BeginScene"), dv_BeginScene, 1},
    {DV("EndScene"), dv_EndScene, 1},
    {DV("GetDirect3D"), dv_GetDirect3D, 2},
    {DV("SetCurrentViewport"), dv_SetCurrentViewport, 2},
    {DV("GetCurrentViewport"), dv_GetCurrentViewport, 2},
    {DV("SetRenderTarget"), nullptr, 3},
    {DV("GetRenderTarget"), dv_GetRenderTarget, 2},
    {DV("Begin"), nullptr, 4},
    {DV("BeginIndexed"), nullptr, 6},
    {DV("Vertex"), nullptr, 2},
    {DV("Index"), nullptr, 2},
    {DV("End"), nullptr, 2},
    {DV("GetRenderState"), dv_GetRenderState, 3},
    {DV("SetRenderState"), dv_SetRenderState, 3},
    {DV("GetLightState"), nullptr, 3},
    {DV("SetLightState"), nullptr, 3},
    {DV("SetTransform"), dv_SetTransform, 3},
    {DV("GetTransform"), dv_GetTransform, 3},
    {DV("MultiplyTransform"), dv_MultiplyTransform, 3},
    {DV("DrawPrimitive"), dv_DrawPrimitive, 6},
    {DV("DrawIndexedPrimitive"), dv_DrawIndexedPrimitive, 8},
    {DV("SetClipStatus"), nullptr, 2},
    {DV("GetClipStatus"), nullptr, 2},
    {DV("DrawPrimitiveStrided"), nullptr, 6},
    {DV("DrawIndexedPrimitiveStrided"), nullptr, 8},
    {DV("DrawPrimitiveVB"), nullptr, 6},
    {DV("DrawIndexedPrimitiveVB"), nullptr, 6},
    {DV("ComputeSphereVisibility"), nullptr, 6},
    {DV("GetTexture"), dv_GetTexture, 3},
    {DV("SetTexture"), dv_SetTexture, 3},
    {DV("GetTextureStageState"), dv_GetTextureStageState, 4},
    {DV("SetTextureStageState"), dv_SetTextureStageState, 4},
    {DV("ValidateDevice"), dv_ValidateDevice, 2},
};
#undef DV

#define VP(name) "IDirect3DViewport3::" name
const lx_com_method_t k_viewport3[] = {
    {VP("QueryInterface"), vp_QueryInterface, 3},
    {VP("AddRef"), vp_AddRef, 1},
    {VP("Release"), vp_Release, 1},
    {VP("Initialize"), vp_Initialize, 2},
    {VP("GetViewport"), vp_GetViewport, 2},
    {VP("SetViewport"), vp_SetViewport, 2},
    {VP("TransformVertices"), nullptr, 5},
    {VP("LightElements"), nullptr, 3},
    {VP("SetBackground"), nullptr, 2},
    {VP("GetBackground"), nullptr, 3},
    {VP("SetBackgroundDepth"), nullptr, 2},
    {VP("GetBackgroundDepth"), nullptr, 3},
    {VP("Clear"), nullptr, 4},
    {VP("AddLight"), nullptr, 2},
    {VP("DeleteLight"), nullptr, 2},
    {VP("NextLight"), nullptr, 4},
    {VP("GetViewport2"), vp_GetViewport2, 2},
    {VP("SetViewport2"), vp_SetViewport2, 2},
    {VP("SetBackgroundDepth2"), nullptr, 2},
    {VP("GetBackgroundDepth2"), nullptr, 3},
    {VP("Clear2"), vp_Clear2, 7},
};
#undef VP

const lx_com_method_t k_texture2[] = {
    {"IDirect3DTexture2::QueryInterface", tx_QueryInterface, 3},
    {"IDirect3DTexture2::AddRef", tx_AddRef, 1},
    {"IDirect3DTexture2::Release", tx_Release, 1},
    {"IDirect3DTexture2::GetHandle", nullptr, 3},
    {"IDirect3DTexture2::PaletteChanged", nullptr, 3},
    {"IDirect3DTexture2::Load", tx_Load, 2},
};

}  // namespace

#undef D3D_METHOD

extern "C" {

void lx_d3d_set_gpu(const lx_gpu_ops_t *ops) {
  s_gpu = ops;
}
const lx_gpu_ops_t *lx_d3d_gpu(void) {
  return s_gpu;
}
int32_t lx_d3d_hardware(void) {
  // The renderer is asked anew on each call, so the answer can change while the same table stays
  // set.
  return s_gpu && s_gpu->available && s_gpu->available() ? 1 : 0;
}
const char *lx_d3d_gpu_name(void) {
  // Unlike the internal name, which falls back to a default text, this gives null when no GPU
  // table is set.
  return s_gpu ? gpu_name() : nullptr;
}
void lx_d3d_set_fog_sync(lx_d3d_fog_fn fn) {
  s_fog_sync = fn;
}

int32_t lx_d3d_budget_line(void) {
  // Asking spends a line, so this should be the last condition before a log call. The 64th request
  // still succeeds and the 65th is refused until lx_d3d_reset.
  if (s_log_lines >= 64) return 0;
  ++s_log_lines;
  return 1;
}

void lx_d3d_reset(void) {
  s_devices = s_viewports = 0;
  s_log_lines = 0;
  // Forgetting the guest addresses makes lx_d3d_vtable build each table anew at its next use
  // instead of handing out one from before the reset.
  std::memset(s_vtable, 0, sizeof s_vtable);
  lx_d3d_states_reset();
  lx_target_reset();
}

void lx_d3d_stats(lx_d3d_stats_t *out) {
  if (!out) return;
  out->devices = s_devices;
  out->viewports = s_viewports;
  out->counters = *lx_target_stats();
}

void lx_d3d_log_summary(void) {
  const lx_d3d_counters_t &c = *lx_target_stats();
  // A run that neither drew nor cleared anything writes no summary.
  if (!c.draws && !c.clears) return;
  using ull = unsigned long long;
  lx_log(
      "d3d",
      "%llu GPU frames, %llu CPU frames, %llu draws (%llu skipped), %llu clears; textures: %llu uploads "
      "(%llu "
      "partial), %llu dynamic; water %llu draws, %llu wave uploads; sky %llu draws; software polygons %llu; "
      "%llu readbacks, %llu composites, %llu uploads of the CPU picture; %llu refused states, %llu "
      "unsupported calls",
      ull(c.gpu_frames), ull(c.cpu_frames), ull(c.draws), ull(c.skipped_draws), ull(c.clears),
      ull(c.texture_uploads), ull(c.partial_uploads), ull(c.dynamic_textures), ull(c.water_draws),
      ull(c.wave_uploads), ull(c.sky_draws), ull(c.software_polygons), ull(c.readbacks), ull(c.composites),
      ull(c.cpu_uploads), ull(c.refused_states), ull(c.unsupported_calls));
}

const lx_com_method_t *lx_d3d_methods(uint32_t kind, uint32_t *count) {
  static const struct {
    const lx_com_method_t *rows;
    uint32_t count;
  } k_tables[4] = {{k_direct3d3, 12}, {k_device3, 42}, {k_viewport3, 21}, {k_texture2, 6}};
  // The counts are written out by hand in the table above; adding or removing a row without
  // adjusting them stops the build.
  static_assert(
      sizeof k_direct3d3 / sizeof k_direct3d3[0] == 12 && sizeof k_device3 / sizeof k_device3[0] == 42 &&
      sizeof k_viewport3 / sizeof k_viewport3[0] == 21 && sizeof k_texture2 / sizeof k_texture2[0] == 6);
  if (kind > 3) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = k_tables[kind].count;
  return k_tables[kind].rows;
}

uint32_t lx_d3d_vtable(uint32_t kind) {
  uint32_t count = 0;
  const lx_com_method_t *rows = lx_d3d_methods(kind, &count);
  if (!rows) return 0;
  // A table is built on first use and shared by all objects of its kind. If building gives 0,
  // nothing is remembered and the next call tries again; the creating methods report that 0 as out
  // of memory.
  if (!s_vtable[kind]) s_vtable[kind] = lx_ddraw_build_vtable(rows, count, unsupported);
  return s_vtable[kind];
}

}  // extern "C"
