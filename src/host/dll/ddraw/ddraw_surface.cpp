// Surfaces: creation of primaries, flip chains, offscreen surfaces, textures and z-buffers,
// their descriptions, Lock and Unlock, device contexts, colour keys, attachments, lost surfaces
// and Restore, and the attachment of clippers and palettes.
#include <cstring>

#include "ddraw_internal.h"
#include "gdi32.h"
#include "gm_memory.h"
#include "lx_log.h"
#include "lx_window.h"

namespace ddraw {

namespace {

// Creates DirectDraw surfaces as records in the shared table s_obj, with their pixels in guest
// heap memory, and answers the surface methods that the game calls on them. Each handler takes the
// guest's argument words, turns the this pointer into a slot and, through some methods, a face
// number, then checks the record's state before changing it. Flip chains are rings linked by next,
// with root naming the front. Lock and GetDC exclude each other through locked and dc. Their
// counterparts Unlock and ReleaseDC present the primary. Attachments are slot numbers backed by
// reference counts.
constexpr uint32_t kMemoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;

// Surface descriptions through a face: 124 bytes through IDirectDrawSurface4, else 108.
uint32_t desc_size_of(uint32_t face) {
  // The face number comes from the interface pointer the game called through, so one surface can
  // be described in either size.
  return face == 4 ? 124 : 108;
}

// A surface not asked to be in system memory reports local video memory, although new_surface
// takes the pixels of both sorts from the same guest heap.
uint32_t memory_caps(uint32_t requested) {
  return (requested & DDSCAPS_SYSTEMMEMORY) ? 0 : kMemoryCaps;
}

// Reads a description of the expected size; false when unreadable or of another dwSize.
bool read_desc(uint32_t va, uint32_t size, uint8_t *out) {
  // The description is copied out before its size is judged, so out may hold bytes even when the
  // answer is false. Callers must use it only on true.
  uint32_t given = 0;
  if (!va || !read_guest(va, out, size)) return false;
  std::memcpy(&given, out, 4);
  return given == size;
}

// Fields are copied bytewise, because a description is a plain byte array here and a cast pointer
// could break alignment and aliasing rules.
uint32_t word(const uint8_t *desc, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, desc + offset, 4);
  return v;
}

void put(uint8_t *desc, uint32_t offset, uint32_t value) {
  std::memcpy(desc + offset, &value, 4);
}

// The whole description of a surface, as GetSurfaceDesc writes it.
void describe(const Record &r, uint8_t *desc, uint32_t size) {
  // Clearing first leaves unset fields at zero, including the larger form's extra bytes after the
  // caps at offset 104. It also wipes anything the caller read into the same buffer.
  std::memset(desc, 0, size);
  uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  if (r.back_buffers) flags |= DDSD_BACKBUFFERCOUNT;
  if (r.src_key_set) flags |= DDSD_CKSRCBLT;
  if (r.dst_key_set) flags |= DDSD_CKDESTBLT;
  put(desc, 0, size);
  put(desc, 4, flags);
  put(desc, 8, r.height);
  put(desc, 12, r.width);
  put(desc, 16, r.pitch);
  put(desc, 20, r.back_buffers);
  if (r.dst_key_set) put(desc, 48, r.dst_key[0]), put(desc, 52, r.dst_key[1]);
  if (r.src_key_set) put(desc, 64, r.src_key[0]), put(desc, 68, r.src_key[1]);
  std::memcpy(desc + 72, &r.format, 32);
  put(desc, 104, r.caps);
}

// Edges are half open: on a 640x480 surface right may be 640 but not 641. Empty and inverted
// rectangles fail. The unsigned casts hold because right is already known to exceed a left that is
// not negative.
bool valid_rect(const Record &r, const Rect &rc) {
  return rc.left >= 0 && rc.left < rc.right && uint32_t(rc.right) <= r.width && rc.top >= 0 &&
         rc.top < rc.bottom && uint32_t(rc.bottom) <= r.height;
}

// Works in three stages: check the description, settle size and format, then build a single
// surface or a ring. The face_offset picks which interface pointer of the new object the game
// receives.
uint32_t create_surface(const uint32_t *args, uint32_t desc_size, uint32_t face_offset) {
  const int32_t device = object_of(args[0], K_DDRAW);
  const uint32_t desc_va = args[1], out = args[2];
  uint8_t desc[124];
  if (device < 0 || !desc_va || !out || !read_desc(desc_va, desc_size, desc)) return E_INVALIDARG;
  if (args[3]) return CLASS_E_NOAGGREGATION;
  const uint32_t zero = 0;
  // The result is cleared once the basic arguments pass, so the refusals below leave a null
  // pointer with the game.
  write_guest(out, &zero, 4);
  const uint32_t flags = word(desc, 4);
  // The caps word counts only when its flag is set; without the flag the request is treated as a
  // plain offscreen surface.
  const uint32_t requested = (flags & DDSD_CAPS) ? word(desc, 104) : DDSCAPS_OFFSCREENPLAIN;
  if ((flags & DDSD_CAPS) && ((requested & (DDSCAPS_OVERLAY | DDSCAPS_MODEX)) ||
                              ((requested & DDSCAPS_ZBUFFER) && !lx_d3d_hardware()))) {
    lx_log(kChannel, "CreateSurface caps 0x%08X: overlays, Mode X and z-buffers are not provided", requested);
    return DDERR_INVALIDCAPS;
  }
  Record &d = s_obj[device];
  const bool primary = requested & DDSCAPS_PRIMARYSURFACE;
  uint32_t width, height;
  PixelFormat format = kDisplayFormat;
  if (primary) {
    if (!d.coop) return DDERR_NOCOOPERATIVELEVELSET;
    // The device holds its primary as slot plus one, so 0 means none and slot 0 can still be a
    // primary.
    if (d.primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    // A primary takes its size from the current screen mode and its format from kDisplayFormat, so
    // a description that names any of them is refused.
    if (flags & (DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT)) return E_INVALIDARG;
    const lx_screen_mode_t mode = lx_screen_mode();
    width = uint32_t(mode.width), height = uint32_t(mode.height);
  } else {
    width = word(desc, 12), height = word(desc, 8);
    // Both flags are needed as well as nonzero values, since the words are read whether or not the
    // game filled them in.
    if (!(flags & DDSD_WIDTH) || !(flags & DDSD_HEIGHT) || !width || !height) return E_INVALIDARG;
    PixelFormat given;
    std::memcpy(&given, desc + 72, sizeof given);
    const bool has_format = flags & DDSD_PIXELFORMAT;
    if (requested & DDSCAPS_ZBUFFER) {
      // A z-buffer without a usable format gets 16 bits. The mask 0xFFFF stands where a colour
      // format has its green mask, which is the place of the depth mask in this structure.
      format = {32, DDPF_ZBUFFER, 0, 16, 0, 0xFFFF, 0, 0};
      if (has_format && (given.flags & DDPF_ZBUFFER)) {
        if (given.bits != 16 && given.bits != 24 && given.bits != 32) return DDERR_INVALIDPIXELFORMAT;
        format = given;
      }
    } else if (has_format) {
      const bool rgb = (given.flags & DDPF_RGB) && (given.bits == 16 || given.bits == 24 || given.bits == 32);
      const bool indexed = !(given.flags & DDPF_RGB) && (given.flags & DDPF_PALETTEINDEXED8);
      if (!rgb && !indexed) {
        lx_log(kChannel, "CreateSurface: pixel format flags 0x%X, %u bits is not provided", given.flags,
               given.bits);
        return DDERR_INVALIDPIXELFORMAT;
      }
      format = given;
    }
    format.size = 32;
  }
  // Applies to primaries too, as their size comes from the screen mode and has not been checked
  // before.
  if (width > 8192 || height > 8192) return DDERR_TOOBIGSIZE;

  uint32_t front_caps = requested | memory_caps(requested);
  if (primary) front_caps |= DDSCAPS_VISIBLE;
  int32_t front = -1;
  uint32_t back_count = 0;
  if (requested & DDSCAPS_FLIP) {
    back_count = word(desc, 20);
    // A flip chain must be requested as complex and state at least one back buffer; the count at
    // offset 20 means nothing without its flag.
    if (!(requested & DDSCAPS_COMPLEX) || !(flags & DDSD_BACKBUFFERCOUNT) || back_count == 0)
      return DDERR_INVALIDCAPS;
    if (primary && !(d.coop & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    if (primary) front_caps |= DDSCAPS_FRONTBUFFER;
    front = new_surface(device, width, height, format, front_caps);
    if (front < 0) return E_OUTOFMEMORY;
    // Back buffers share the front's request but drop the bits that mark the visible front, so a
    // later search by caps can tell the members apart.
    const uint32_t back_caps =
        (requested & ~(DDSCAPS_VISIBLE | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) |
        memory_caps(requested);
    int32_t last = front;
    // Links each new buffer behind the last. With the front in slot 3 and two buffers in slots 4
    // and 5, next runs 3, 4, 5 and is closed back to 3 after the loop. Only the first buffer is
    // given the back buffer bit here.
    for (uint32_t i = 0; i < back_count; ++i) {
      const int32_t back =
          new_surface(device, width, height, format, back_caps | (i == 0 ? DDSCAPS_BACKBUFFER : 0));
      if (back < 0) {
        // The last member's next is still -1 at this point, so the ring is closed over the members
        // made so far before destroy_chain gets it.
        s_obj[last].next = front;
        destroy_chain(front);
        return E_OUTOFMEMORY;
      }
      // The game has no pointer to a back buffer yet, so it starts without references;
      // s_GetAttachedSurface adds one when it hands the buffer out.
      s_obj[back].refs = 0;
      s_obj[back].root = front;
      s_obj[last].next = back;
      last = back;
    }
    s_obj[last].next = front;
    // The count is stored on the front alone, so describe reports a back buffer count for the
    // front and not for the other members.
    s_obj[front].back_buffers = back_count;
  } else {
    front = new_surface(device, width, height, format, front_caps);
    if (front < 0) return E_OUTOFMEMORY;
  }
  if (primary) d.primary = uint32_t(front + 1);
  const Record &f = s_obj[front];
  if (!(requested & (DDSCAPS_ZBUFFER | DDSCAPS_TEXTURE)))
    lx_log(kChannel,
           "%s surface %ux%u, %u bpp RGB %X/%X/%X, pitch %d, caps 0x%08X, %u back buffer%s at guest 0x%08X",
           primary ? "primary" : "offscreen", f.width, f.height, f.format.bits, f.format.red, f.format.green,
           f.format.blue, int32_t(f.pitch), f.caps, back_count, back_count == 1 ? "" : "s", f.pixels);
  const uint32_t face = f.object + face_offset;
  write_guest(out, &face, 4);
  return DD_OK;
}

// The surface and the face number of a method's this.
int32_t surface_of(uint32_t ptr, uint32_t *face = nullptr) {
  return object_of(ptr, K_SURFACE, face);
}

}  // namespace

// Returns the new slot, or -1 with nothing left allocated. The owner must be a valid slot, since
// its live count is raised without a check. Linking into a chain is left to the caller.
int32_t new_surface(int32_t owner, uint32_t width, uint32_t height, const PixelFormat &format,
                    uint32_t caps) {
  const uint32_t bpp = bytes_per_pixel(format);
  // Rows are rounded up to a multiple of 4 bytes: width 5 at 3 bytes per pixel gives 15, which
  // becomes 16. The 64-bit arithmetic keeps large sizes from wrapping before the limit is tested.
  const uint64_t pitch = (uint64_t(bpp) * width + 3) & ~uint64_t(3);
  const uint64_t size = pitch * height;
  if (bpp == 0 || size > 0x40000000u) return -1;
  const uint32_t pixels = gm_heap_alloc(uint32_t(size), 1);
  if (!pixels) return -1;
  const int32_t slot = new_object(K_SURFACE, 5);
  if (slot < 0) {
    gm_heap_free(pixels);
    return -1;
  }
  Record &r = s_obj[slot];
  r.owner = owner;
  // Links are slot numbers and 0 is a valid slot, so none has to be -1.
  r.root = r.next = r.clipper = r.palette = r.zbuffer = -1;
  r.caps = caps;
  r.width = width, r.height = height;
  r.format = format;
  r.format.size = 32;
  r.pitch = uint32_t(pitch);
  r.pixels = pixels;
  ++s_surfaces;
  ++s_obj[owner].live;
  return slot;
}

uint64_t dd_CreateSurface(const uint32_t *args, void *) {
  return create_surface(args, 108, 0);
}
uint64_t dd4_CreateSurface(const uint32_t *args, void *) {
  return create_surface(args, 124, 48);
}

uint64_t s_GetSurfaceDesc(const uint32_t *args, void *) {
  uint32_t face = 0;
  const int32_t slot = surface_of(args[0], &face);
  const uint32_t size = desc_size_of(face);
  uint8_t desc[124];
  // The game's description is read only to check its dwSize; describe then overwrites the same
  // buffer.
  if (slot < 0 || !read_desc(args[1], size, desc)) return E_INVALIDARG;
  describe(s_obj[slot], desc, size);
  return write_guest(args[1], desc, size) ? DD_OK : E_INVALIDARG;
}

uint64_t s_GetPixelFormat(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0 || !write_guest(args[1], &s_obj[slot].format, 32)) return E_INVALIDARG;
  return DD_OK;
}

uint64_t s_GetCaps(const uint32_t *args, void *) {
  uint32_t face = 0;
  const int32_t slot = surface_of(args[0], &face);
  if (slot < 0 || !args[1]) return E_INVALIDARG;
  const uint32_t caps[4] = {s_obj[slot].caps, 0, 0, 0};
  // Face 4 takes four words of caps, the last three zero here, and the other faces take one.
  // Writing 16 bytes to an older caller would overrun its variable.
  return write_guest(args[1], caps, face == 4 ? 16 : 4) ? DD_OK : E_INVALIDARG;
}

// Reports the surface's description with a pointer to the rectangle's first pixel. Every check
// comes before the record changes, so a refused Lock leaves no trace. A second Lock is refused
// until s_Unlock, even for a rectangle that does not overlap.
uint64_t s_Lock(const uint32_t *args, void *) {
  uint32_t face = 0;
  const int32_t slot = surface_of(args[0], &face);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  const uint32_t size = desc_size_of(face), desc_va = args[2];
  uint8_t desc[124];
  // The description must also take the answer: a Lock that could not report its pointer would
  // leave the surface locked for good.
  if (!read_desc(desc_va, size, desc) || !gm_ptr_checked(desc_va, size, 1)) return E_INVALIDARG;
  Record &r = s_obj[slot];
  if (r.lost) return DDERR_SURFACELOST;
  if (r.locked || r.dc) return DDERR_SURFACEBUSY;
  Rect rc = {0, 0, int32_t(r.width), int32_t(r.height)};
  if (args[1] && (!read_guest(args[1], &rc, sizeof rc) || !valid_rect(r, rc))) return DDERR_INVALIDRECT;
  // Flags and rectangle are kept for s_Unlock, which uses them to decide whether and where to
  // report a write.
  r.lock_flags = args[3];
  std::memcpy(r.lock_rect, &rc, sizeof rc);
  lx_d3d_cpu_access(slot, LX_D3D_ACCESS_LOCK);
  describe(r, desc, size);
  // This must follow describe, which rewrites the flags and does not know of the pointer.
  put(desc, 4, word(desc, 4) | DDSD_LPSURFACE);
  // With pitch 1280 and 2 bytes per pixel, a rectangle at left 10, top 2 starts 2 * 1280 + 20 =
  // 2580 bytes into the pixels.
  put(desc, 36, r.pixels + uint32_t(rc.top) * r.pitch + uint32_t(rc.left) * bytes_per_pixel(r.format));
  r.locked = 1;
  write_guest(desc_va, desc, size);
  return DD_OK;
}

uint64_t s_Unlock(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  Record &r = s_obj[slot];
  if (!r.locked) return DDERR_NOTLOCKED;
  r.locked = 0;
  // lx_d3d_unlocked is called on every successful Unlock. The written rectangle is reported only
  // when that call answers 0 and the Lock was not read-only.
  if (!lx_d3d_unlocked(slot) && !(r.lock_flags & DDLOCK_READONLY)) lx_d3d_cpu_written(slot, r.lock_rect);
  if (is_primary(r)) present_surface(slot);
  return DD_OK;
}

uint64_t s_GetDC(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  // Checked before a context is made, so none is left out that the game never got.
  if (!args[1] || !gm_ptr_checked(args[1], 4, 1)) return E_INVALIDARG;
  Record &r = s_obj[slot];
  if (r.lost) return DDERR_SURFACELOST;
  if (r.dc) return DDERR_DCALREADYCREATED;
  if (r.locked) return DDERR_SURFACEBUSY;
  lx_d3d_cpu_access(slot, LX_D3D_ACCESS_DC);
  // The green mask goes along because 16 bits alone do not tell 5-5-5 from 5-6-5: their masks are
  // 0x3E0 and 0x7E0.
  const uint32_t dc = lx_gdi_surface_dc(r.pixels, int32_t(r.width), int32_t(r.height), int32_t(r.pitch),
                                        int32_t(r.format.bits), r.format.green);
  if (!dc) return DDERR_CANTCREATEDC;
  r.dc = dc;
  write_guest(args[1], &dc, 4);
  return DD_OK;
}

uint64_t s_ReleaseDC(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  Record &r = s_obj[slot];
  // The test for no context comes first, otherwise a null argument would equal the empty field and
  // count as a match.
  if (!r.dc || args[1] != r.dc) return E_INVALIDARG;
  lx_gdi_release_surface_dc(r.dc);
  r.dc = 0;
  lx_d3d_cpu_written(slot, nullptr);
  if (is_primary(r)) present_surface(slot);
  return DD_OK;
}

// A null key pointer removes the key. The source key is changed between the two Direct3D notices,
// while a destination key changes without them.
uint64_t s_SetColorKey(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  const uint32_t flags = args[1], kind = flags & ~DDCKEY_COLORSPACE;
  if (kind != DDCKEY_SRCBLT && kind != DDCKEY_DESTBLT) {
    lx_log(kChannel, "SetColorKey flags 0x%X: overlay colour keys are not emulated", flags);
    return E_NOTIMPL;
  }
  uint32_t key[2] = {0, 0};
  const bool set = args[2] != 0;
  if (set) {
    if (!read_guest(args[2], key, sizeof key)) return E_INVALIDARG;
    // Without the colour space flag the key is a single colour, so the high end is made equal to
    // the low: a pair 5, 9 is stored as 5, 5.
    if (!(flags & DDCKEY_COLORSPACE)) key[1] = key[0];
  }
  Record &r = s_obj[slot];
  if (kind == DDCKEY_SRCBLT) {
    lx_d3d_cpu_access(slot, LX_D3D_ACCESS_WRITE);
    r.src_key_set = set;
    std::memcpy(r.src_key, key, sizeof key);
    lx_d3d_cpu_written(slot, nullptr);
  } else {
    r.dst_key_set = set;
    std::memcpy(r.dst_key, key, sizeof key);
  }
  return DD_OK;
}

uint64_t s_GetColorKey(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0 || !args[2]) return E_INVALIDARG;
  const Record &r = s_obj[slot];
  const uint32_t *key = nullptr;
  if (args[1] == DDCKEY_SRCBLT && r.src_key_set) key = r.src_key;
  if (args[1] == DDCKEY_DESTBLT && r.dst_key_set) key = r.dst_key;
  if (!key) return DDERR_NOCOLORKEY;
  return write_guest(args[2], key, 8) ? DD_OK : E_INVALIDARG;
}

// Finds a z-buffer or another chain member by caps and returns it through the face the game called
// with. The answer carries a new reference that the game must release.
uint64_t s_GetAttachedSurface(const uint32_t *args, void *) {
  uint32_t face = 0;
  const int32_t slot = surface_of(args[0], &face);
  const uint32_t out = args[2];
  if (slot < 0 || !args[1] || !out) return E_INVALIDARG;
  const uint32_t zero = 0;
  write_guest(out, &zero, 4);
  const Record &r = s_obj[slot];
  uint32_t wanted = 0;
  int32_t answer = -1;
  if (!read_guest(args[1], &wanted, 4)) {
    // Caps that cannot be read name the next member; a surface without chain has none.
    answer = r.next;
  } else if (r.zbuffer >= 0 && (wanted & DDSCAPS_ZBUFFER)) {
    answer = r.zbuffer;
  } else {
    // Walks the ring from the next member until it comes back to the start, so a surface never
    // finds itself. A member must have all wanted bits; wanted 0 therefore matches the first one.
    // Without a chain next is -1 and the loop does not run.
    for (int32_t m = r.next; m >= 0 && m != slot; m = s_obj[m].next)
      if ((s_obj[m].caps & wanted) == wanted) {
        answer = m;
        break;
      }
  }
  if (answer < 0) return DDERR_NOTFOUND;
  ++s_obj[answer].refs;
  const uint32_t address = face_address(answer, face);
  write_guest(out, &address, 4);
  return DD_OK;
}

uint64_t s_AddAttachedSurface(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]), z = surface_of(args[1]);
  if (slot < 0 || z < 0) return E_INVALIDARG;
  if (!lx_d3d_hardware() || !(s_obj[z].caps & DDSCAPS_ZBUFFER)) {
    lx_log(kChannel, "AddAttachedSurface: only z-buffers attach, and the software renderer has none");
    return DDERR_CANNOTATTACHSURFACE;
  }
  Record &r = s_obj[slot];
  if (r.zbuffer >= 0) return DDERR_SURFACEALREADYATTACHED;
  if (r.width != s_obj[z].width || r.height != s_obj[z].height) return DDERR_CANNOTATTACHSURFACE;
  // The surface holds its own reference on the z-buffer, so the game may release its pointer while
  // the buffer stays attached.
  ++s_obj[z].refs;
  r.zbuffer = z;
  return DD_OK;
}

uint64_t s_DeleteAttachedSurface(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  Record &r = s_obj[slot];
  // A null argument means the attached z-buffer. A pointer that is no surface gives -1, which
  // cannot match once a z-buffer is known to exist.
  const int32_t named = args[2] ? surface_of(args[2]) : r.zbuffer;
  if (r.zbuffer < 0 || named != r.zbuffer) return DDERR_CANNOTDETACHSURFACE;
  // The link is cleared before the reference is given back, so the surface does not point at a
  // slot that the release may free.
  r.zbuffer = -1;
  release_surface(named);
  return DD_OK;
}

uint64_t s2_GetDDInterface(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0 || !args[1]) return E_INVALIDARG;
  const int32_t owner = s_obj[slot].owner;
  const uint32_t face = s_obj[owner].object;
  if (!write_guest(args[1], &face, 4)) return E_INVALIDARG;
  // The reference is counted only after the pointer reached the game; a failed write would
  // otherwise leave a count that nobody could release.
  ++s_obj[owner].refs;
  return DD_OK;
}

uint64_t s_IsLost(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  return slot >= 0 && s_obj[slot].lost ? DDERR_SURFACELOST : DD_OK;
}

uint64_t s_Restore(const uint32_t *args, void *) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  Record &r = s_obj[slot];
  if (!r.lost) return DD_OK;
  const lx_screen_mode_t mode = lx_screen_mode();
  // The surface stays lost until the screen mode has its size again, so the game can try once more
  // after switching modes.
  if (uint32_t(mode.width) != r.width || uint32_t(mode.height) != r.height) return DDERR_WRONGMODE;
  r.lost = 0;  // the pixels stay as they were
  return DD_OK;
}

namespace {

// SetClipper and SetPalette: the surface takes one reference on the new attachment and gives
// back the one it held on the old, which goes when that was the last.
uint32_t attach(const uint32_t *args, uint32_t kind, int32_t Record::*field) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0) return DDERR_INVALIDOBJECT;
  const int32_t attached = args[1] ? object_of(args[1], kind) : -1;
  if (args[1] && attached < 0) return DDERR_INVALIDOBJECT;
  Record &r = s_obj[slot];
  // Palettes fit only 8-bit surfaces. Passing null to detach one is allowed for any format.
  if (kind == K_PALETTE && attached >= 0 && r.format.bits != 8) return DDERR_INVALIDPIXELFORMAT;
  // The new reference is taken before the old one is dropped. Setting the same object again would
  // otherwise destroy it when the surface held its last reference.
  if (attached >= 0) ++s_obj[attached].refs;
  const int32_t previous = r.*field;
  r.*field = attached;
  if (previous >= 0) release_small(previous);
  return DD_OK;
}

// The getter behind GetClipper and GetPalette. It clears the result first, answers with the
// caller's none code when the field is -1, and otherwise hands out the object with one more
// reference.
uint32_t attached(const uint32_t *args, int32_t Record::*field, uint32_t none) {
  const int32_t slot = surface_of(args[0]);
  if (slot < 0 || !args[1]) return E_INVALIDARG;
  const uint32_t zero = 0;
  write_guest(args[1], &zero, 4);
  const int32_t a = s_obj[slot].*field;
  if (a < 0) return none;
  if (!write_guest(args[1], &s_obj[a].object, 4)) return E_INVALIDARG;
  ++s_obj[a].refs;
  return DD_OK;
}

}  // namespace

uint64_t s_SetClipper(const uint32_t *args, void *) {
  return attach(args, K_CLIPPER, &Record::clipper);
}
uint64_t s_SetPalette(const uint32_t *args, void *) {
  return attach(args, K_PALETTE, &Record::palette);
}
uint64_t s_GetClipper(const uint32_t *args, void *) {
  return attached(args, &Record::clipper, DDERR_NOCLIPPERATTACHED);
}
uint64_t s_GetPalette(const uint32_t *args, void *) {
  return attached(args, &Record::palette, DDERR_NOPALETTEATTACHED);
}

}  // namespace ddraw
