// The virtual display: cooperative level, display modes and their enumeration, the driver's
// capabilities and identity, and the small methods of the DirectDraw object that describe it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ddraw_internal.h"
#include "gm_memory.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "lx_window.h"
#include "user32.h"

namespace ddraw {

// The leading 32 is the byte size of the format block itself and the 16 is the pixel depth. The
// masks give 5 bits to red, 6 to green and 5 to blue, so pure red is 0xF800.
const PixelFormat kDisplayFormat = {32, DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};

namespace {

struct Mode {
  uint32_t width, height;
};
// The order here is the order in which modes are reported to an enumeration callback, and a size
// absent from this list cannot be set.
const Mode k_modes[22] = {{320, 200},   {320, 240},   {400, 300},   {512, 384},  {640, 400},  {640, 480},
                          {800, 600},   {1024, 768},  {1152, 864},  {1280, 720}, {1280, 768}, {1280, 800},
                          {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768}, {1600, 900}, {1600, 1200},
                          {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};

// A display-mode description of the form's size (108 or 124 bytes).
void describe_mode(uint8_t *desc, uint32_t size, uint32_t flags, uint32_t width, uint32_t height,
                   uint32_t refresh) {
  // The buffer must hold size bytes. Both forms lay out these leading fields alike, and the pixel
  // format ends at 72 + 32 = 104, which fits even the 108-byte form.
  std::memset(desc, 0, size);
  // Height comes before width in this layout. The fifth word is the pitch in bytes at two bytes a
  // pixel, so a 640 wide mode has a pitch of 1280.
  const uint32_t words[7] = {size, flags, height, width, width * 2, 0, refresh};
  std::memcpy(desc, words, sizeof words);
  std::memcpy(desc + 72, &kDisplayFormat, sizeof kDisplayFormat);
}

// Shared by both SetDisplayMode forms; the refresh rate reaches only the log and never selects or
// rejects a mode.
uint32_t set_display_mode(const uint32_t *args, uint32_t refresh) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  const uint32_t width = args[1], height = args[2], bits = args[3];
  bool listed = false;
  for (const Mode &m : k_modes) listed = listed || (m.width == width && m.height == height);
  // The refusal comes before any state changes, so a failed call leaves the current mode and the
  // surfaces as they were.
  if (bits != 16 || !listed) {
    lx_log(kChannel, "SetDisplayMode %ux%ux%u: not a virtual mode (16 bpp, a listed size)", width, height,
           bits);
    return DDERR_INVALIDMODE;
  }
  Record &d = s_obj[slot];
  // Repeating the mode already set does nothing, which keeps the primary chain from being marked
  // lost for no change. After RestoreDisplayMode has cleared mode_set, even the same size takes
  // this path again.
  if (!d.mode_set || d.mode_width != width || d.mode_height != height) {
    d.mode_width = width, d.mode_height = height, d.mode_set = 1;
    lx_screen_set_mode(int32_t(width), int32_t(height), 16);
    lose_primary_chain(slot, width, height);
  }
  lx_log(kChannel, "SetDisplayMode %ux%ux%u (refresh %u): virtual mode set, RGB565", width, height, 16u,
         refresh);
  return DD_OK;
}

// Offers the listed modes to a guest callback, one call per match. The size selects the 108 or 124
// byte form and must equal the first word of a filter, if one is given.
uint32_t enum_modes(const uint32_t *args, uint32_t size) {
  const uint32_t flags = args[1], filter = args[2], context = args[3], callback = args[4];
  if (!callback) return E_INVALIDARG;
  uint8_t want[124] = {};
  if (filter) {
    if (!read_guest(filter, want, size)) return E_INVALIDARG;
    uint32_t given_size;
    std::memcpy(&given_size, want, 4);
    if (given_size != size) return E_INVALIDARG;
  }
  // These offsets are the same in both forms; 72 + 12 is the bit count inside the pixel format.
  // Without a filter the values stay zero and are not consulted.
  uint32_t want_flags, want_height, want_width, want_bits;
  std::memcpy(&want_flags, want + 4, 4);
  std::memcpy(&want_height, want + 8, 4);
  std::memcpy(&want_width, want + 12, 4);
  std::memcpy(&want_bits, want + 72 + 12, 4);
  // The description has to sit in guest memory, because the callback is guest code and receives a
  // guest address.
  const uint32_t block = gm_heap_alloc(size, 1);
  if (!block) return E_OUTOFMEMORY;
  for (const Mode &m : k_modes) {
    if (filter) {
      // A filter field counts only when its flag is set. With just the width flag and 1280, the
      // five modes from 1280x720 to 1280x1024 are reported.
      if ((want_flags & DDSD_WIDTH) && want_width != m.width) continue;
      if ((want_flags & DDSD_HEIGHT) && want_height != m.height) continue;
      if ((want_flags & DDSD_PIXELFORMAT) && want_bits != 16) continue;
    }
    const bool rates = flags & 0x1;  // DDEDM_REFRESHRATES
    // The block is reused for each mode and refilled in full, so anything the callback wrote into
    // it does not carry over to the next call.
    uint8_t *desc = static_cast<uint8_t *>(gm_ptr(block, size));
    // The extra bit 0x40000 marks the refresh field as valid, so it is set only together with the
    // rate of 60.
    describe_mode(desc, size, rates ? 0x4100E : 0x100E, m.width, m.height, rates ? 60 : 0);
    const uint32_t call_args[2] = {block, context};
    // A callback result of zero ends the enumeration early; the block is still freed and the call
    // still succeeds.
    if (lx_call_guest(callback, LX_STDCALL, 2, call_args, 0, nullptr) == 0) break;
  }
  gm_heap_free(block);
  return DD_OK;
}

// The caller must store the form's size in the first word beforehand. The answer comes from the
// emulated screen rather than from a DirectDraw record, so it does not depend on which object
// asks.
uint32_t get_display_mode(uint32_t out, uint32_t size) {
  uint32_t given_size = 0;
  if (!out || !read_guest(out, &given_size, 4) || given_size != size || !gm_ptr_checked(out, size, 1))
    return E_INVALIDARG;
  const lx_screen_mode_t mode = lx_screen_mode();
  uint8_t desc[124];
  describe_mode(desc, size, 0x4100E, uint32_t(mode.width), uint32_t(mode.height), 60);
  write_guest(out, desc, size);
  return DD_OK;
}

// The DDCAPS image of DirectX 6, 380 bytes.
void caps_image(uint8_t *image) {
  std::memset(image, 0, 380);
  const bool hw = lx_d3d_hardware() != 0;
  // The hardware renderer adds the lowest bit, the 3D capability. In the surface capabilities
  // below it likewise adds the texture, 3D device and z-buffer bits.
  const uint32_t caps = hw ? 0x84400241u : 0x84400240u, key_caps = 0x600, fx_caps = 0x15400;
  const uint32_t surface_caps = hw ? 0x1002FB7Cu : 0x1000CB7Cu, memory = hw ? 0x10000000u : 0x4000000u;
  auto put = [image](uint32_t offset, uint32_t value) { std::memcpy(image + offset, &value, 4); };
  put(0, 380);
  put(4, caps);
  put(12, key_caps);
  put(16, fx_caps);
  put(24, 0x44);
  put(56, hw ? 0x600 : 0);
  // Total and free video memory are reported as equal: 256 MiB with the hardware renderer, 64 MiB
  // without.
  put(60, memory);
  put(64, memory);
  put(132, surface_caps);
  // Three groups of blit capabilities, 44 bytes apart, repeat the general ones, so a blit is
  // described alike whichever memory its surfaces are in.
  for (uint32_t base : {172u, 216u, 260u}) put(base, caps), put(base + 4, key_caps), put(base + 8, fx_caps);
  // The surface capabilities appear twice. A caller whose structure ends before offset 364 still
  // receives the copy at 132.
  put(364, surface_caps);
}

}  // namespace

// Marks the members of the primary chain whose size differs from the new mode as lost. Members
// that already match keep their state, and no lost flag is cleared here.
void lose_primary_chain(int32_t device, uint32_t width, uint32_t height) {
  const uint32_t primary = s_obj[device].primary;
  if (!primary) return;
  // The device stores the slot plus one so that zero can mean no primary; a value of 5 is slot 4.
  const int32_t first = int32_t(primary) - 1;
  int32_t member = first;
  // The chain is a ring through next, so the walk stops on returning to the first member. A
  // negative next ends it too, which handles a single surface after one pass.
  do {
    Record &m = s_obj[member];
    if (m.width != width || m.height != height) m.lost = 1;
    member = m.next;
  } while (member >= 0 && member != first);
}

uint64_t dd_SetCooperativeLevel(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  const uint32_t hwnd = args[1], flags = args[2];
  // Exclusive mode needs the fullscreen flag and a window and excludes the normal flag. Without
  // it, one of the three flags below must be present, so accepted flags are never zero;
  // dd4_TestCooperativeLevel relies on that.
  if (flags & DDSCL_EXCLUSIVE) {
    if (!(flags & DDSCL_FULLSCREEN) || hwnd == 0 || (flags & DDSCL_NORMAL)) return E_INVALIDARG;
  } else if (!(flags & (DDSCL_NORMAL | DDSCL_SETFOCUSWINDOW | DDSCL_SETDEVICEWINDOW))) {
    return E_INVALIDARG;
  }
  // A zero handle is allowed outside exclusive mode and leaves the window recorded earlier in
  // place.
  if (hwnd) {
    if (!lx_user32_window_exists(hwnd)) return E_INVALIDARG;
    s_obj[slot].window = hwnd;
  }
  s_obj[slot].coop = flags;
  lx_log(kChannel, "SetCooperativeLevel(hwnd 0x%08X, flags 0x%X): exclusive mode is emulated, never taken",
         hwnd, flags);
  return DD_OK;
}

uint64_t dd_SetDisplayMode(const uint32_t *args, void *) {
  return set_display_mode(args, 0);
}
uint64_t dd2_SetDisplayMode(const uint32_t *args, void *) {
  return set_display_mode(args, args[4]);
}

// Only a mode that was set counts as a restore; any other call, even on a bad pointer, succeeds
// without effect. The recorded size stays, but mode_set alone decides whether it is valid.
uint64_t dd_RestoreDisplayMode(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  if (slot >= 0 && s_obj[slot].mode_set) {
    s_obj[slot].mode_set = 0;
    ++s_restores;
    lx_log(kChannel, "RestoreDisplayMode: virtual mode cleared");
  }
  return DD_OK;
}

uint64_t dd_EnumDisplayModes(const uint32_t *args, void *) {
  return enum_modes(args, 108);
}
uint64_t dd4_EnumDisplayModes(const uint32_t *args, void *) {
  return enum_modes(args, 124);
}
uint64_t dd_GetDisplayMode(const uint32_t *args, void *) {
  return get_display_mode(args[1], 108);
}
uint64_t dd4_GetDisplayMode(const uint32_t *args, void *) {
  return get_display_mode(args[1], 124);
}

// The driver and the emulation capabilities receive the same image, and either pointer may be
// null, but not both.
uint64_t dd_GetCaps(const uint32_t *args, void *) {
  if (!args[1] && !args[2]) return E_INVALIDARG;
  uint8_t image[380];
  caps_image(image);
  for (uint32_t out : {args[1], args[2]}) {
    if (!out) continue;
    uint32_t size = 0;
    // The caller's size word decides how much it gets. A bad second size fails the call after the
    // first structure has been filled.
    if (!read_guest(out, &size, 4) || size < 116 || size > 512) return E_INVALIDARG;
    // The size word itself is left as the caller wrote it. A size of 316 gets 312 bytes after it,
    // while 512 gets 376 and keeps its tail untouched.
    const uint32_t n = (size < 380 ? size : 380) - 4;
    write_guest(out + 4, image + 4, n);  // an unwritable destination is skipped
  }
  return DD_OK;
}

uint64_t dd4_GetDeviceIdentifier(const uint32_t *args, void *) {
  void *out = gm_ptr_checked(args[1], 1064, 1);
  if (!args[1] || !out) return E_INVALIDARG;
  // Two 512-byte strings, driver and description, are followed by 40 bytes that stay zero.
  char id[1064] = {};
  // A missing adapter name falls back to the software text, so a null string is never formatted.
  const char *gpu = lx_d3d_hardware() ? lx_d3d_gpu_name() : nullptr;
  if (gpu)
    std::snprintf(id, 512, "%s (Dravenholt DirectDraw compatibility layer)", gpu);
  else
    std::snprintf(id, 512, "Linux software DirectDraw compatibility layer");
  std::snprintf(id + 512, 512, "Virtual RGB565 display");
  std::memcpy(out, id, sizeof id);
  return DD_OK;
}

// Total and free get the same fixed 256 MiB; the requested surface capabilities in args[1] do not
// influence it.
uint64_t dd2_GetAvailableVidMem(const uint32_t *args, void *) {
  if (!args[2] && !args[3]) return E_INVALIDARG;
  const uint32_t amount = 0x10000000;
  for (uint32_t out : {args[2], args[3]})
    if (out) write_guest(out, &amount, 4);
  return DD_OK;
}

// Reports a count of zero codes, so the code array the caller may pass is not touched.
uint64_t dd_GetFourCCCodes(const uint32_t *args, void *) {
  const uint32_t zero = 0;
  if (!args[1] || !write_guest(args[1], &zero, 4)) return E_INVALIDARG;
  return DD_OK;
}

uint64_t dd_GetMonitorFrequency(const uint32_t *args, void *) {
  const uint32_t hz = 60;
  if (!args[1] || !write_guest(args[1], &hz, 4)) return E_INVALIDARG;
  return DD_OK;
}

uint64_t dd4_TestCooperativeLevel(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  return slot >= 0 && s_obj[slot].coop ? DD_OK : DDERR_NOCOOPERATIVELEVELSET;
}

uint64_t dd4_RestoreAllSurfaces(const uint32_t *, void *) {
  return DD_OK;  // lost surfaces stay lost until their own Restore
}
uint64_t dd_FlipToGDISurface(const uint32_t *, void *) {
  return DD_OK;
}
uint64_t dd_WaitForVerticalBlank(const uint32_t *, void *) {
  return E_NOTIMPL;
}

// ---- Clippers and palettes ----

uint64_t dd_CreateClipper(const uint32_t *args, void *) {
  if (args[3]) return CLASS_E_NOAGGREGATION;
  if (!args[2]) return E_INVALIDARG;
  const int32_t slot = new_object(K_CLIPPER, 1);
  if (slot < 0) return E_OUTOFMEMORY;
  const uint32_t object = s_obj[slot].object;
  // If the pointer cannot be delivered, the game could never release the object, so it is freed at
  // once.
  if (!write_guest(args[2], &object, 4)) {
    free_object(slot);
    return E_INVALIDARG;
  }
  return DD_OK;
}

uint64_t dd_CreatePalette(const uint32_t *args, void *) {
  const uint32_t flags = args[1], table = args[2], out = args[3];
  if (args[4]) return CLASS_E_NOAGGREGATION;
  if (!out) return E_INVALIDARG;
  const int32_t slot = new_object(K_PALETTE, 1);
  if (slot < 0) return E_OUTOFMEMORY;
  Record &p = s_obj[slot];
  // Zeroed storage for 256 entries of 4 bytes, whatever the flags say. A missing or unreadable
  // table therefore leaves an all-zero palette and creation still succeeds.
  p.entries = static_cast<uint8_t *>(std::calloc(256, 4));
  if (!p.entries) {
    free_object(slot);
    return E_OUTOFMEMORY;
  }
  p.palette_caps = flags;
  if (table) read_guest(table, p.entries, 1024);  // copied whole when readable
  const uint32_t object = p.object;
  if (!write_guest(out, &object, 4)) {
    free_object(slot);
    return E_INVALIDARG;
  }
  return DD_OK;
}

// The window handle is stored as given, without a check that the window exists; the flags in
// args[1] are not read.
uint64_t c_SetHWnd(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_CLIPPER);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  s_obj[slot].clip_window = args[2];
  return DD_OK;
}

uint64_t c_GetHWnd(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_CLIPPER);
  if (slot < 0 || !args[1] || !write_guest(args[1], &s_obj[slot].clip_window, 4)) return E_INVALIDARG;
  return DD_OK;
}

uint64_t p_GetCaps(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_PALETTE);
  if (slot < 0 || !args[1] || !write_guest(args[1], &s_obj[slot].palette_caps, 4)) return E_INVALIDARG;
  return DD_OK;
}

namespace {
// GetEntries and SetEntries: the range of count entries from base between palette and guest.
uint32_t palette_entries(const uint32_t *args, bool set) {
  const int32_t slot = object_of(args[0], K_PALETTE);
  const uint32_t base = args[2], count = args[3], entries = args[4];
  // Subtracting keeps the test from wrapping on a huge count. Base 250 allows 6 entries but not 7,
  // and base 256 passes only with a count of zero.
  if (slot < 0 || !entries || base > 256 || count > 256 - base) return E_INVALIDARG;
  uint8_t *mine = s_obj[slot].entries + 4 * base;
  const bool ok = set ? read_guest(entries, mine, 4 * count) : write_guest(entries, mine, 4 * count);
  return ok ? DD_OK : E_INVALIDARG;
}
}  // namespace

uint64_t p_GetEntries(const uint32_t *args, void *) {
  return palette_entries(args, false);
}
uint64_t p_SetEntries(const uint32_t *args, void *) {
  return palette_entries(args, true);
}

}  // namespace ddraw
