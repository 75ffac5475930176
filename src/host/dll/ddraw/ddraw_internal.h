// The DirectDraw layer's records, result codes and the helpers its parts share.
#pragma once

#include <stdint.h>

#include <cstring>

#include "ddraw.h"
#include "ddraw_d3d.h"
#include "hle_entry.h"

namespace ddraw {

// A COM interface id as it lies in guest memory.
struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
  bool operator==(const Guid &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(Guid) == 16);

// ---- Results ----
constexpr uint32_t DD_OK = 0;
constexpr uint32_t E_NOTIMPL = 0x80004001u, E_NOINTERFACE = 0x80004002u, E_OUTOFMEMORY = 0x8007000Eu,
                   E_INVALIDARG = 0x80070057u, CLASS_E_NOAGGREGATION = 0x80040110u;
constexpr uint32_t DDERR_ALREADYINITIALIZED = 0x88760005u, DDERR_CANNOTATTACHSURFACE = 0x8876000Au,
                   DDERR_CANNOTDETACHSURFACE = 0x88760014u, DDERR_INVALIDCAPS = 0x88760064u,
                   DDERR_INVALIDMODE = 0x88760078u, DDERR_INVALIDOBJECT = 0x88760082u,
                   DDERR_INVALIDPIXELFORMAT = 0x88760091u, DDERR_INVALIDRECT = 0x88760096u,
                   DDERR_NOCOOPERATIVELEVELSET = 0x887600D4u, DDERR_NOCOLORKEY = 0x887600D7u,
                   DDERR_NOEXCLUSIVEMODE = 0x887600E1u, DDERR_NOTFOUND = 0x887600FFu,
                   DDERR_SURFACEALREADYATTACHED = 0x8876019Au, DDERR_SURFACEBUSY = 0x887601AEu,
                   DDERR_SURFACELOST = 0x887601C2u, DDERR_TOOBIGSIZE = 0x887601E0u,
                   DDERR_PRIMARYSURFACEALREADYEXISTS = 0x88760234u, DDERR_NOCLIPPERATTACHED = 0x88760238u,
                   DDERR_NOPALETTEATTACHED = 0x8876023Cu, DDERR_BLTFASTCANTCLIP = 0x8876023Eu,
                   DDERR_NOTFLIPPABLE = 0x88760246u, DDERR_NOTLOCKED = 0x88760248u,
                   DDERR_CANTCREATEDC = 0x88760249u, DDERR_WRONGMODE = 0x8876024Bu,
                   DDERR_DCALREADYCREATED = 0x8876026Cu;

// ---- Flags ----
constexpr uint32_t DDSCL_FULLSCREEN = 0x1, DDSCL_NORMAL = 0x8, DDSCL_EXCLUSIVE = 0x10,
                   DDSCL_SETFOCUSWINDOW = 0x80, DDSCL_SETDEVICEWINDOW = 0x100;
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_BACKBUFFERCOUNT = 0x20, DDSD_LPSURFACE = 0x800, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_CKDESTBLT = 0x4000, DDSD_CKSRCBLT = 0x10000, DDSD_REFRESHRATE = 0x40000;
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10,
                   DDSCAPS_FRONTBUFFER = 0x20, DDSCAPS_OFFSCREENPLAIN = 0x40, DDSCAPS_OVERLAY = 0x80,
                   DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_SYSTEMMEMORY = 0x800, DDSCAPS_TEXTURE = 0x1000,
                   DDSCAPS_VIDEOMEMORY = 0x4000, DDSCAPS_VISIBLE = 0x8000, DDSCAPS_ZBUFFER = 0x20000,
                   DDSCAPS_MODEX = 0x200000, DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20, DDPF_RGB = 0x40, DDPF_ZBUFFER = 0x400;
constexpr uint32_t DDLOCK_READONLY = 0x10;
constexpr uint32_t DDCKEY_COLORSPACE = 0x1, DDCKEY_DESTBLT = 0x2, DDCKEY_SRCBLT = 0x8;
constexpr uint32_t DDBLT_ASYNC = 0x200, DDBLT_COLORFILL = 0x400, DDBLT_DDFX = 0x800, DDBLT_KEYSRC = 0x8000,
                   DDBLT_KEYSRCOVERRIDE = 0x10000, DDBLT_ROP = 0x20000, DDBLT_WAIT = 0x1000000,
                   DDBLT_DONOTWAIT = 0x8000000;
constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x1, DDBLTFAST_DESTCOLORKEY = 0x2;
constexpr uint32_t SRCCOPY = 0x00CC0020u;

constexpr const char *kChannel = "Linux DDRAW";
constexpr uint32_t kFaceTag = 0x43464444u;  // "DDFC"
constexpr int32_t kSlots = 8192;

enum Kind : uint32_t { K_FREE = 0, K_DDRAW = 1, K_SURFACE = 2, K_CLIPPER = 3, K_PALETTE = 4 };

// A DDPIXELFORMAT image.
struct PixelFormat {
  uint32_t size, flags, fourcc, bits, red, green, blue, alpha;
};
static_assert(sizeof(PixelFormat) == 32);

// One record of the object table; all zero when free.
struct Record {
  uint32_t in_use, kind, faces, generation, object;
  int32_t refs;
  // DirectDraw object
  uint32_t window, coop, mode_width, mode_height, mode_set, primary;  // primary: slot + 1
  int32_t live;
  uint32_t released;
  // surface
  int32_t owner, root, next;
  uint32_t orphaned, lost, locked, dc, src_key_set, dst_key_set;
  int32_t clipper, palette, zbuffer;
  uint32_t caps, back_buffers, width, height, pixels, lock_flags, pitch;
  PixelFormat format;
  uint32_t src_key[2], dst_key[2];
  int32_t lock_rect[4];
  // clipper
  uint32_t clip_window;
  // palette
  uint32_t palette_caps;
  uint8_t *entries;  // 256 PALETTEENTRY values
};

// Layer state.
extern Record s_obj[kSlots];
extern uint32_t s_devices, s_surfaces, s_presents, s_restores;

// ---- Records and faces (ddraw_object.cpp) ----

// A new record of the kind with its guest object of faces x 16 bytes; its slot, or -1.
int32_t new_object(uint32_t kind, uint32_t faces);
// Clears a record and frees its guest object.
void free_object(int32_t slot);
// The slot of the live record of that kind whose face ptr is, else -1; the face number too.
int32_t object_of(uint32_t ptr, uint32_t kind, uint32_t *face = nullptr);
uint32_t face_address(int32_t slot, uint32_t number);
uint32_t release_device(int32_t slot);
uint32_t release_surface(int32_t slot);
// Clippers and palettes: drops one reference, freeing the record at the last.
uint32_t release_small(int32_t slot);
void destroy_chain(int32_t root);
void log_not_provided(const char *format);

// ---- Guest memory ----

// Copies from or to guest memory after an access check; false when the range is not there.
bool read_guest(uint32_t va, void *out, uint32_t size);
bool write_guest(uint32_t va, const void *data, uint32_t size);
uint32_t bytes_per_pixel(const PixelFormat &f);
// The surface's pixel block, checked for the access over pitch x height bytes; null when absent.
uint8_t *pixel_block(const Record &r, bool write);
bool is_primary(const Record &r);

// ---- Modes and surfaces ----

extern const PixelFormat kDisplayFormat;
// Marks lost the members of the object's primary chain that differ from the mode.
void lose_primary_chain(int32_t device, uint32_t width, uint32_t height);
// Creates one surface record with its pixel block; its slot, or -1.
int32_t new_surface(int32_t owner, uint32_t width, uint32_t height, const PixelFormat &format, uint32_t caps);

// ---- Blits and presentation (ddraw_blit.cpp) ----

// A RECT; right and bottom exclusive.
struct Rect {
  int32_t left, top, right, bottom;
};
struct BltFx {
  uint32_t size, ddfx, rop, fill_colour, key_low, key_high;
};
uint32_t blt(int32_t dst, const Rect *dst_rect, int32_t src, const Rect *src_rect, uint32_t flags,
             const BltFx *fx);
void present_surface(int32_t slot);
void free_convert_buffer();

// ---- Method host functions ----
#define DDRAW_METHOD(name) uint64_t name(const uint32_t *args, void *user)
DDRAW_METHOD(unsupported);
DDRAW_METHOD(d_DirectDrawCreate);
DDRAW_METHOD(d_DirectDrawEnumerateA);
DDRAW_METHOD(dd_QueryInterface);
DDRAW_METHOD(dd_AddRef);
DDRAW_METHOD(dd_Release);
DDRAW_METHOD(dd_Initialize);
DDRAW_METHOD(dd_CreateClipper);
DDRAW_METHOD(dd_CreatePalette);
DDRAW_METHOD(dd_CreateSurface);
DDRAW_METHOD(dd4_CreateSurface);
DDRAW_METHOD(dd_EnumDisplayModes);
DDRAW_METHOD(dd4_EnumDisplayModes);
DDRAW_METHOD(dd_FlipToGDISurface);
DDRAW_METHOD(dd_GetCaps);
DDRAW_METHOD(dd_GetDisplayMode);
DDRAW_METHOD(dd4_GetDisplayMode);
DDRAW_METHOD(dd_GetFourCCCodes);
DDRAW_METHOD(dd_GetMonitorFrequency);
DDRAW_METHOD(dd_RestoreDisplayMode);
DDRAW_METHOD(dd_SetCooperativeLevel);
DDRAW_METHOD(dd_SetDisplayMode);
DDRAW_METHOD(dd2_SetDisplayMode);
DDRAW_METHOD(dd_WaitForVerticalBlank);
DDRAW_METHOD(dd2_GetAvailableVidMem);
DDRAW_METHOD(dd4_RestoreAllSurfaces);
DDRAW_METHOD(dd4_TestCooperativeLevel);
DDRAW_METHOD(dd4_GetDeviceIdentifier);
DDRAW_METHOD(s_QueryInterface);
DDRAW_METHOD(s_AddRef);
DDRAW_METHOD(s_Release);
DDRAW_METHOD(s_AddAttachedSurface);
DDRAW_METHOD(s_Blt);
DDRAW_METHOD(s_BltFast);
DDRAW_METHOD(s_DeleteAttachedSurface);
DDRAW_METHOD(s_Flip);
DDRAW_METHOD(s_GetAttachedSurface);
DDRAW_METHOD(s_GetBltStatus);
DDRAW_METHOD(s_GetCaps);
DDRAW_METHOD(s_GetClipper);
DDRAW_METHOD(s_GetColorKey);
DDRAW_METHOD(s_GetDC);
DDRAW_METHOD(s_GetFlipStatus);
DDRAW_METHOD(s_GetPalette);
DDRAW_METHOD(s_GetPixelFormat);
DDRAW_METHOD(s_GetSurfaceDesc);
DDRAW_METHOD(s_Initialize);
DDRAW_METHOD(s_IsLost);
DDRAW_METHOD(s_Lock);
DDRAW_METHOD(s_ReleaseDC);
DDRAW_METHOD(s_Restore);
DDRAW_METHOD(s_SetClipper);
DDRAW_METHOD(s_SetColorKey);
DDRAW_METHOD(s_SetPalette);
DDRAW_METHOD(s_Unlock);
DDRAW_METHOD(s2_GetDDInterface);
DDRAW_METHOD(p_QueryInterface);
DDRAW_METHOD(p_AddRef);
DDRAW_METHOD(p_Release);
DDRAW_METHOD(p_GetCaps);
DDRAW_METHOD(p_GetEntries);
DDRAW_METHOD(p_SetEntries);
DDRAW_METHOD(c_QueryInterface);
DDRAW_METHOD(c_AddRef);
DDRAW_METHOD(c_Release);
DDRAW_METHOD(c_GetHWnd);
DDRAW_METHOD(c_SetHWnd);
#undef DDRAW_METHOD

// ---- Method tables (ddraw_vtables.cpp) ----

// The guest method table of a kind and face number, built once; 0 when it cannot be.
uint32_t vtable_for(uint32_t kind, uint32_t number);
void reset_vtables();

inline uint64_t result(uint32_t value) {
  return value;
}

}  // namespace ddraw
