// The object table, guest COM objects and their faces, resolving interface pointers,
// QueryInterface, reference counts and destruction, the two exports, the answer of methods
// without an implementation, and the layer's start, stop, counters and accessors.
#include <cstdlib>
#include <cstring>

#include "ddraw_internal.h"
#include "gm_memory.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace ddraw {

// A record with in_use zero is free. Other records refer to one by slot index, with a negative
// index for no link, so a zeroed link field names slot 0 and must be set to -1 where nothing is
// attached.
Record s_obj[kSlots];
uint32_t s_devices = 0, s_surfaces = 0, s_presents = 0, s_restores = 0;

namespace {

// The search for a free slot starts here, just past the last one handed out, so a freed slot is
// not normally reused at once.
uint32_t s_free_hint = 0;
uint32_t s_generation = 1;
// One flag per hash bucket, not per name: a method whose name shares a bucket with one already
// logged stays silent.
bool s_logged_unsupported[64];

// The offset is the distance in bytes from the start of the guest object to the face, 16 bytes for
// each face before it.
struct Interface {
  Guid guid;
  uint32_t offset;
  int needs;  // 0 always, 1 the hardware renderer, 2 the hardware renderer and a texture
};

// The offsets must follow the order in which new_object lays out faces 1, 2, 4 and 5. IUnknown
// shares the first face, so asking for it through any face yields the same address.
const Interface k_device_faces[] = {
    {{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 0, 0},                     // IUnknown
    {{0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}}, 0, 0},   // IDirectDraw
    {{0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}}, 16, 0},  // 2
    {{0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}}, 32, 0},  // 4
    {{0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}}, 48, 1},  // IDirect3D3
};

const Interface k_surface_faces[] = {
    {{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 0, 0},
    {{0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}}, 0, 0},
    {{0x57805885, 0x6EEC, 0x11CF, {0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E, 0x27}}, 16, 0},
    {{0xDA044E00, 0x69B2, 0x11D0, {0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF, 0xBB}}, 32, 0},
    {{0x0B2B8630, 0xAD35, 0x11D0, {0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}}, 48, 0},
    {{0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}}, 64, 2},  // texture
};

// The lookup of QueryInterface: DD_OK with the face written and the count raised.
uint32_t query(int32_t slot, const Interface *faces, size_t count, uint32_t riid, uint32_t ppv) {
  // The result is cleared first, so a failed query leaves a null pointer behind.
  uint32_t zero = 0;
  write_guest(ppv, &zero, 4);
  Guid wanted;
  // When the identifier cannot be read, wanted holds no value, so the loop is not entered and the
  // answer is that there is no such interface.
  const bool readable = read_guest(riid, &wanted, sizeof wanted);
  for (size_t i = 0; readable && i < count; ++i) {
    const Interface &f = faces[i];
    if (!(f.guid == wanted)) continue;
    // The identifier has already matched, so an unmet need ends the search instead of trying
    // further entries.
    if (f.needs >= 1 && !lx_d3d_hardware()) break;
    if (f.needs == 2 && !(s_obj[slot].caps & DDSCAPS_TEXTURE)) break;
    const uint32_t face = s_obj[slot].object + f.offset;
    if (!write_guest(ppv, &face, 4)) return E_INVALIDARG;
    // The count goes up only after the pointer was delivered; otherwise a failed write would leave
    // a reference nobody can give back.
    ++s_obj[slot].refs;
    return DD_OK;
  }
  return E_NOINTERFACE;
}

uint32_t device_query(int32_t slot, uint32_t riid, uint32_t ppv) {
  const uint32_t r = query(slot, k_device_faces, sizeof k_device_faces / sizeof k_device_faces[0], riid, ppv);
  if (r == E_NOINTERFACE)
    lx_log(kChannel, "QueryInterface on the DirectDraw object: interface not provided%s",
           lx_d3d_hardware() ? ""
                             : " (Direct3D is offered only where the Vulkan renderer draws into the game's "
                               "window: not with the software renderer, nor in a headless boot)");
  return r;
}

uint32_t surface_query(int32_t slot, uint32_t riid, uint32_t ppv) {
  const uint32_t r =
      query(slot, k_surface_faces, sizeof k_surface_faces / sizeof k_surface_faces[0], riid, ppv);
  if (r == E_NOINTERFACE) lx_log(kChannel, "surface QueryInterface: interface not provided");
  return r;
}

// The owner lost its last surface after the game released it: the record goes.
void drop_released_owner(int32_t owner) {
  if (owner < 0 || owner >= kSlots) return;
  Record &d = s_obj[owner];
  // Every condition must hold: the slot still contains a DirectDraw record, the game has dropped
  // its last reference, and no surface is alive. It has to run after free_surface has lowered
  // live.
  if (!d.in_use || d.kind != K_DDRAW || !d.released || d.live > 0) return;
  free_object(owner);
  if (s_devices > 0) --s_devices;
}

void free_surface(int32_t slot) {
  Record &r = s_obj[slot];
  // The links are copied out because free_object zeroes the record, while the attachments may only
  // be released after that.
  const int32_t zbuffer = r.zbuffer, clipper = r.clipper, palette = r.palette, owner = r.owner;
  // The Direct3D side is told while the record is still filled in and its pixels still exist.
  lx_d3d_surface_freed(slot);
  if (r.pixels) gm_heap_free(r.pixels);
  if (owner >= 0 && owner < kSlots && s_obj[owner].live > 0) --s_obj[owner].live;
  free_object(slot);
  if (s_surfaces > 0) --s_surfaces;
  // The surface held one reference on each attachment: give it back, so an attachment the game
  // released already goes with it.
  if (clipper >= 0) release_small(clipper);
  if (palette >= 0) release_small(palette);
  // The slot is checked again before the release, which may itself destroy the attached surface
  // and come back into this function.
  if (zbuffer >= 0 && s_obj[zbuffer].in_use && s_obj[zbuffer].kind == K_SURFACE) release_surface(zbuffer);
}

// The slot of a live record of the kind when ptr is its Direct3D face (number 5), else -1.
int32_t direct3d_face_of(uint32_t ptr, uint32_t kind) {
  uint32_t face = 0;
  const int32_t slot = object_of(ptr, kind, &face);
  return slot >= 0 && face == 5 ? slot : -1;
}

uint32_t hash_class(const char *name) {
  uint32_t h = 0;
  // Masking at each step gives the same result as masking once at the end, and keeps the index
  // within the 64 flags. For the name AB, h is 1 after A and (31 + 66) & 63 = 33 after B.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    h = (h * 31 + *p) & 63;
  return h;
}

}  // namespace

// Copies out of guest memory only if the whole range is readable; on failure out is left
// unchanged. Copying also means the guest address needs no particular alignment.
bool read_guest(uint32_t va, void *out, uint32_t size) {
  const void *p = gm_ptr_checked(va, size, 0);
  if (!p) return false;
  std::memcpy(out, p, size);
  return true;
}

bool write_guest(uint32_t va, const void *data, uint32_t size) {
  void *p = gm_ptr_checked(va, size, 1);
  if (!p) return false;
  std::memcpy(p, data, size);
  return true;
}

// Depth formats above 16 bits take 4 bytes, so a 24-bit depth buffer uses 4, while a 24-bit colour
// format rounds to (24 + 7) / 8 = 3.
uint32_t bytes_per_pixel(const PixelFormat &f) {
  if (f.flags & DDPF_ZBUFFER) return f.bits <= 16 ? 2 : 4;
  return (f.bits + 7) / 8;
}

// Yields null both for a surface without pixel memory and for a block that fails the range check,
// so callers must test the result.
uint8_t *pixel_block(const Record &r, bool write) {
  if (!r.pixels) return nullptr;
  return static_cast<uint8_t *>(gm_ptr_checked(r.pixels, r.pitch * r.height, write ? 1 : 0));
}

bool is_primary(const Record &r) {
  return (r.caps & DDSCAPS_PRIMARYSURFACE) != 0;
}

// Takes a free slot, allocates one guest block of 16 bytes per face and starts with one reference.
// It returns -1 when the table is full or the guest heap is exhausted. Fields specific to a kind
// stay zero for the caller to fill in, and so do the device and surface counters.
int32_t new_object(uint32_t kind, uint32_t faces) {
  int32_t slot = -1;
  for (int32_t step = 0; step < kSlots; ++step) {
    const int32_t at = int32_t((s_free_hint + uint32_t(step)) % kSlots);
    if (!s_obj[at].in_use) {
      slot = at;
      break;
    }
  }
  if (slot < 0) return -1;
  s_free_hint = uint32_t(slot + 1) % kSlots;
  Record &r = s_obj[slot];
  std::memset(&r, 0, sizeof r);
  // On failure in_use is still zero, so the slot stays free.
  const uint32_t object = gm_heap_alloc(16 * faces, 1);
  if (!object) return -1;
  r.in_use = 1;
  r.kind = kind;
  r.faces = faces;
  r.refs = 1;
  r.object = object;
  // The generation is kept to 16 bits and is never zero. When the counter reaches 65536 the
  // remainder is 0, so the next value is taken, which gives 1.
  uint32_t generation = s_generation % 65536;
  ++s_generation;
  if (generation == 0) {
    generation = s_generation % 65536;
    ++s_generation;
  }
  r.generation = generation;
  // Face numbers: DirectDraw 1, 2, 4, 5; surfaces 1 to 5; clippers and palettes 1.
  static const uint32_t k_device_numbers[4] = {1, 2, 4, 5};
  for (uint32_t i = 0; i < faces; ++i) {
    const uint32_t number = kind == K_DDRAW ? k_device_numbers[i] : i + 1;
    // The vtable pointer comes first, as COM callers expect. The second word packs slot plus one
    // with the generation: slot 4 in generation 3 gives 0x00030005. object_of takes it apart
    // again.
    const uint32_t face[4] = {vtable_for(kind, number), uint32_t(slot + 1) | generation << 16, number,
                              kFaceTag};
    std::memcpy(gm_ptr(object + 16 * i, 16), face, 16);
  }
  return slot;
}

// Frees the guest block and the palette entries and empties the slot. Pixels, attachments and
// counters are not handled here, so surfaces must go through free_surface instead.
void free_object(int32_t slot) {
  Record &r = s_obj[slot];
  if (r.object) gm_heap_free(r.object);
  std::free(r.entries);
  std::memset(&r, 0, sizeof r);
}

// Turns a guest pointer into a slot and accepts any face of the object. The tag rejects foreign
// memory, and the generation rejects a face left over from an earlier object in the same slot. All
// methods taking a guest pointer depend on the -1 for failure.
int32_t object_of(uint32_t ptr, uint32_t kind, uint32_t *face) {
  uint32_t words[4];
  if (!ptr || !read_guest(ptr, words, sizeof words)) return -1;
  if (words[3] != kFaceTag) return -1;
  // The stored slot is one higher than the index, so a zero field becomes -1 and is refused.
  const int32_t slot = int32_t(words[1] & 0xFFFF) - 1;
  if (slot < 0 || slot >= kSlots) return -1;
  const Record &r = s_obj[slot];
  if (!r.in_use || r.generation != (words[1] >> 16) || r.kind != kind) return -1;
  if (face) *face = words[2];
  return slot;
}

uint32_t face_address(int32_t slot, uint32_t number) {
  if (s_obj[slot].kind == K_DDRAW) {
    // Indexed by face number, not by position: number 4 is the third face, at 32, and number 5 the
    // fourth, at 48. Numbers above 5 fall back to the first face.
    static const uint32_t k_offsets[6] = {0, 0, 16, 16, 32, 48};  // numbers 1, 2, 4, 5 (3 absent)
    return s_obj[slot].object + k_offsets[number <= 5 ? number : 0];
  }
  return s_obj[slot].object + 16 * (number >= 1 ? number - 1 : 0);
}

// At the last reference the record survives while surfaces still name it as owner. It is only
// marked released, and drop_released_owner removes it when the last of them goes.
uint32_t release_device(int32_t slot) {
  Record &r = s_obj[slot];
  const int32_t before = r.refs;
  r.refs = before - 1;
  if (before >= 2) return uint32_t(r.refs);
  r.mode_set = 0;
  r.released = 1;
  lx_log(kChannel, "DirectDraw object released (%d surfaces still alive)", r.live);
  if (r.live <= 0) {
    free_object(slot);
    if (s_devices > 0) --s_devices;
  }
  return 0;
}

// What happens at zero references depends on the place in the chain. An orphan is freed alone, a
// front surface takes its chain with it, and a back buffer just waits with a count of zero.
uint32_t release_surface(int32_t slot) {
  Record &r = s_obj[slot];
  if (r.refs >= 2) return uint32_t(--r.refs);
  r.refs = 0;
  if (r.orphaned)
    free_surface(slot);
  else if (r.root < 0)
    destroy_chain(slot);
  // Otherwise a back buffer whose front still lives: it dies with its chain.
  return 0;
}

uint32_t release_small(int32_t slot) {
  Record &r = s_obj[slot];
  // A surface may hold the index of an attachment, so an emptied slot has to be tolerated here.
  if (!r.in_use) return 0;
  if (r.refs >= 2) return uint32_t(--r.refs);
  free_object(slot);
  return 0;
}

// Must be given the front surface. Back buffers without references are freed; those the game still
// holds are cut loose as orphans and freed by their own last release.
void destroy_chain(int32_t root) {
  const int32_t owner = s_obj[root].owner;
  int32_t member = s_obj[root].next;
  while (member >= 0 && member != root) {
    Record &m = s_obj[member];
    // The next link is read before the member is cut loose or freed, since either step destroys
    // it.
    const int32_t next = m.next;
    m.next = -1;
    if (m.refs <= 0)
      free_surface(member);
    else
      m.orphaned = 1;
    member = next;
  }
  // The device must forget the primary before its slot is emptied, or a later mode change would
  // walk a dead chain.
  if (owner >= 0 && owner < kSlots && s_obj[owner].in_use && s_obj[owner].primary == uint32_t(root + 1))
    s_obj[owner].primary = 0;
  free_surface(root);
  drop_released_owner(owner);
}

// ---- Methods of this part ----

uint64_t unsupported(const uint32_t *, void *user) {
  const char *name = static_cast<const char *>(user);
  if (name) {
    const uint32_t h = hash_class(name);
    if (!s_logged_unsupported[h]) {
      s_logged_unsupported[h] = true;
      lx_log(kChannel, "%s is not implemented", name);
    }
  }
  return E_NOTIMPL;
}

uint64_t d_DirectDrawCreate(const uint32_t *args, void *) {
  const uint32_t out = args[1];
  if (!out) return E_INVALIDARG;
  if (args[2]) return CLASS_E_NOAGGREGATION;
  // Four faces match the four numbers in new_object and the offsets in k_device_faces.
  const int32_t slot = new_object(K_DDRAW, 4);
  if (slot < 0) return E_OUTOFMEMORY;
  const uint32_t object = s_obj[slot].object;
  if (!write_guest(out, &object, 4)) {
    free_object(slot);
    return E_INVALIDARG;
  }
  // Counted only after the pointer reached the game, so the failure paths above need no decrement.
  ++s_devices;
  lx_log(kChannel, "DirectDrawCreate: DirectDraw object at guest 0x%08X (virtual RGB565 display)", object);
  return DD_OK;
}

uint64_t d_DirectDrawEnumerateA(const uint32_t *args, void *) {
  const uint32_t callback = args[0], context = args[1];
  if (!callback) return E_INVALIDARG;
  const uint32_t block = gm_heap_alloc(30, 1);
  if (!block) return E_OUTOFMEMORY;
  // Description and name share one block: 21 characters and a terminator fill bytes 0 to 21, so
  // the name starts at 22 and ends with its terminator at byte 29.
  std::memcpy(gm_ptr(block, 30), "Linux virtual display\0display", 30);
  // The leading zero is a null identifier, which stands for the primary display. Only one driver
  // exists, so the callback's answer is not needed.
  const uint32_t call_args[4] = {0, block, block + 22, context};
  lx_call_guest(callback, LX_STDCALL, 4, call_args, 0, nullptr);
  gm_heap_free(block);
  return DD_OK;
}

uint64_t dd_QueryInterface(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  if (slot < 0 || !args[2]) return E_INVALIDARG;
  return device_query(slot, args[1], args[2]);
}

uint64_t s_QueryInterface(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_SURFACE);
  if (slot < 0 || !args[2]) return E_INVALIDARG;
  return surface_query(slot, args[1], args[2]);
}

// Palettes and clippers have a single face and refuse every identifier, IUnknown included, without
// writing the result pointer.
uint64_t p_QueryInterface(const uint32_t *, void *) {
  return E_NOINTERFACE;
}
uint64_t c_QueryInterface(const uint32_t *, void *) {
  return E_NOINTERFACE;
}

namespace {
// An invalid pointer yields a count of zero and changes nothing.
uint64_t add_ref(uint32_t ptr, uint32_t kind) {
  const int32_t slot = object_of(ptr, kind);
  return slot < 0 ? 0 : uint32_t(++s_obj[slot].refs);
}
}  // namespace

uint64_t dd_AddRef(const uint32_t *args, void *) {
  return add_ref(args[0], K_DDRAW);
}
uint64_t s_AddRef(const uint32_t *args, void *) {
  return add_ref(args[0], K_SURFACE);
}
uint64_t p_AddRef(const uint32_t *args, void *) {
  return add_ref(args[0], K_PALETTE);
}
uint64_t c_AddRef(const uint32_t *args, void *) {
  return add_ref(args[0], K_CLIPPER);
}

uint64_t dd_Release(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_DDRAW);
  return slot < 0 ? 0 : release_device(slot);
}
uint64_t s_Release(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_SURFACE);
  return slot < 0 ? 0 : release_surface(slot);
}
uint64_t p_Release(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_PALETTE);
  return slot < 0 ? 0 : release_small(slot);
}
uint64_t c_Release(const uint32_t *args, void *) {
  const int32_t slot = object_of(args[0], K_CLIPPER);
  return slot < 0 ? 0 : release_small(slot);
}

uint64_t dd_Initialize(const uint32_t *, void *) {
  return DDERR_ALREADYINITIALIZED;
}
uint64_t s_Initialize(const uint32_t *, void *) {
  return DDERR_ALREADYINITIALIZED;
}

}  // namespace ddraw

using namespace ddraw;

extern "C" {

// Brings the layer back to its starting state, so it can run again in the same process. The
// palette entries are freed before each record is wiped, because the wipe loses the pointer; on a
// first start they are null and the free does nothing.
void hle_ddraw_init(void) {
  for (Record &r : s_obj) {
    std::free(r.entries);
    std::memset(&r, 0, sizeof r);
  }
  s_generation = 1;
  reset_vtables();
  s_restores = s_presents = s_surfaces = s_devices = 0;
  std::memset(s_logged_unsupported, 0, sizeof s_logged_unsupported);
  s_free_hint = 0;
  lx_d3d_reset();
}

void hle_ddraw_shutdown(void) {
  lx_d3d_log_summary();
  free_convert_buffer();
}

uint32_t lx_ddraw_device_count(void) {
  return s_devices;
}
uint32_t lx_ddraw_surface_count(void) {
  return s_surfaces;
}
uint32_t lx_ddraw_restore_count(void) {
  return s_restores;
}
uint32_t lx_ddraw_present_count(void) {
  return s_presents;
}

// Accepts only the Direct3D face of a device; a pointer to another face of the same object gives
// -1.
int32_t lx_ddraw_device_from(uint32_t ptr) {
  return direct3d_face_of(ptr, K_DDRAW);
}
// 48 is the offset of face number 5. The slot is not checked, so it must come from a successful
// lookup.
uint32_t lx_ddraw_direct3d_face(int32_t slot) {
  return s_obj[slot].object + 48;
}
uint32_t lx_ddraw_device_query(int32_t slot, uint32_t riid, uint32_t ppv) {
  return ppv ? device_query(slot, riid, ppv) : E_INVALIDARG;
}
uint32_t lx_ddraw_device_addref(int32_t slot) {
  return uint32_t(++s_obj[slot].refs);
}
uint32_t lx_ddraw_device_release(int32_t slot) {
  return release_device(slot);
}

// Any surface face is accepted here, whereas the texture lookup below insists on face number 5.
int32_t lx_ddraw_surface_from(uint32_t ptr) {
  return object_of(ptr, K_SURFACE);
}
int32_t lx_ddraw_texture_from(uint32_t ptr) {
  return direct3d_face_of(ptr, K_SURFACE);
}
uint32_t lx_ddraw_surface_face(int32_t slot, uint32_t number) {
  return face_address(slot, number);
}
uint32_t lx_ddraw_surface_query(int32_t slot, uint32_t riid, uint32_t ppv) {
  return ppv ? surface_query(slot, riid, ppv) : E_INVALIDARG;
}
uint32_t lx_ddraw_surface_addref(int32_t slot) {
  return uint32_t(++s_obj[slot].refs);
}
uint32_t lx_ddraw_surface_release(int32_t slot) {
  return release_surface(slot);
}
void lx_ddraw_surface_set_src_key(int32_t slot, const uint32_t key[2]) {
  s_obj[slot].src_key_set = 1;
  s_obj[slot].src_key[0] = key[0];
  s_obj[slot].src_key[1] = key[1];
}

// Fills a snapshot and returns 1, or returns 0 for a bad slot or null view. The pixel and palette
// pointers refer to live storage, so they must not be used after the surface or palette is freed.
int32_t lx_ddraw_surface_view(int32_t slot, lx_ddraw_view_t *view) {
  if (slot < 0 || slot >= kSlots || !view) return 0;
  const Record &r = s_obj[slot];
  if (!r.in_use || r.kind != K_SURFACE) return 0;
  std::memset(view, 0, sizeof *view);
  view->width = r.width;
  view->height = r.height;
  view->caps = r.caps;
  view->bytes_per_pixel = bytes_per_pixel(r.format);
  view->pitch = r.pitch;
  view->pixels = pixel_block(r, true);
  std::memcpy(view->pixel_format, &r.format, 32);
  // Without a living palette the pointer stays null from the clearing above.
  if (r.palette >= 0 && s_obj[r.palette].in_use) view->palette = s_obj[r.palette].entries;
  view->src_key_set = r.src_key_set;
  view->locked = r.locked;
  // A surface counts as busy while it is locked or has a device context out.
  view->busy = r.locked || r.dc;
  view->zbuffer_attached = r.zbuffer >= 0;
  view->root = r.root;
  view->src_key[0] = r.src_key[0];
  view->src_key[1] = r.src_key[1];
  view->lock_flags = r.lock_flags;
  std::memcpy(view->lock_rect, r.lock_rect, sizeof view->lock_rect);
  return 1;
}

}  // extern "C"
