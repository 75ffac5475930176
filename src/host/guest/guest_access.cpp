/*
 * Gives host code checked access to guest memory and builds the host features' helpers on top of
 * it. Reads and writes go through gm_ptr_checked, which yields null for a range that cannot be
 * used, and the functions turn that into a zero result. Host bytes copied into the guest are
 * packed into shared chunks and found again by host pointer, while scratch buffers are kept by
 * index. Both tables hold plain guest addresses, so lx_host_reset must clear them when guest
 * memory goes away. The window functions at the end use the same checked access on the game's own
 * objects.
 */
#include "guest_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_edition.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "lz32.h"

namespace {

constexpr uint32_t kPage = 4096;

// A null pointer marks a free slot. The host pointer is the identity of an entry; the bytes behind
// it are not compared.
struct Kept {
  const void *pointer;
  uint32_t address;
  uint32_t length;
};
Kept s_kept[GUEST_KEEP_SLOTS];
uint32_t s_chunk = 0, s_chunk_used = 0;

struct Scratch {
  uint32_t size, address;
};
Scratch s_scratch[GUEST_SCRATCH_SLOTS];

char s_game_dir[512];

// Places a copy in the current chunk, taking a new chunk when it has no room.
uint32_t copy_in(const void *pointer, uint32_t length) {
  // Copies start on 16-byte steps: a length of 20 uses 32 bytes. When a copy does not fit, the
  // rest of the old chunk is left unused and earlier copies stay where they are.
  const uint32_t rounded = (length + 15u) & ~15u;
  if (!s_chunk || s_chunk_used + rounded > GUEST_KEEP_CHUNK) {
    const uint32_t chunk = gm_alloc_pages(0, GUEST_KEEP_CHUNK, "host kept bytes");
    if (!chunk) return 0;
    s_chunk = chunk;
    s_chunk_used = 0;
  }
  void *to = gm_ptr_checked(s_chunk + s_chunk_used, length, 1);
  if (!to) return 0;
  std::memcpy(to, pointer, length);
  const uint32_t address = s_chunk + s_chunk_used;
  // Advanced only after the copy was made, so a failed check uses up no room.
  s_chunk_used += rounded;
  return address;
}

}  // namespace

extern "C" {

int guest_readable(uint32_t address, uint32_t length) {
  return length == 0 || gm_ptr_checked(address, length, 0) != nullptr;
}

int guest_writable(uint32_t address, uint32_t length) {
  return length == 0 || gm_ptr_checked(address, length, 1) != nullptr;
}

int guest_read32(uint32_t address, uint32_t *value) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p || !value) return 0;
  std::memcpy(value, p, 4);
  return 1;
}

int guest_write32(uint32_t address, uint32_t value) {
  void *p = gm_ptr_checked(address, 4, 1);
  if (!p) return 0;
  std::memcpy(p, &value, 4);
  return 1;
}

int guest_read_string(uint32_t address, char *buffer, size_t size) {
  if (!buffer || size < 1) return 0;
  size_t n = 0;
  uint32_t at = address;
  for (;;) {
    // One check per run of bytes up to the page's end.
    const uint32_t run = kPage - (at & (kPage - 1));
    const auto *p = static_cast<const char *>(gm_ptr_checked(at, run, 0));
    if (!p) {
      buffer[0] = 0;
      return 0;
    }
    for (uint32_t i = 0; i < run; ++i) {
      // Stops at the terminator or when only the place for it is left. With size 1 the result is
      // an empty string, provided the first page is readable.
      if (p[i] == 0 || n + 1 >= size) {
        buffer[n] = 0;
        return 1;
      }
      buffer[n++] = p[i];
    }
    if (at + run < at) {  // the end of the address space
      buffer[0] = 0;
      return 0;
    }
    at += run;
  }
}

// Looks the pointer up in an open-addressed table with linear steps. Entries are never removed one
// by one, so the first free slot proves that the pointer is not there. The mask needs
// GUEST_KEEP_SLOTS to be a power of two. A later change of the host bytes does not reach a copy
// already made.
uint32_t guest_keep(const void *pointer, uint32_t length) {
  if (!pointer || length < 1 || length > GUEST_KEEP_CHUNK) return 0;
  const auto key = uint32_t(reinterpret_cast<uintptr_t>(pointer) >> 4);
  uint32_t slot = (key * 0x9E3779B1u) & (GUEST_KEEP_SLOTS - 1);
  for (uint32_t step = 0; step < GUEST_KEEP_SLOTS; ++step, slot = (slot + 1) & (GUEST_KEEP_SLOTS - 1)) {
    Kept &k = s_kept[slot];
    if (k.pointer == pointer) {
      if (length <= k.length) return k.address;
      // A longer copy is asked for: the earlier one would cut it short.
      const uint32_t address = copy_in(pointer, length);
      if (!address) return 0;
      // Only the entry moves to the new copy; the old bytes stay in their chunk, so addresses
      // given out before keep working.
      k.address = address;
      k.length = length;
      return address;
    }
    if (!k.pointer) {
      const uint32_t address = copy_in(pointer, length);
      if (!address) return 0;
      k = Kept{pointer, address, length};
      return address;
    }
  }
  return 0;
}

uint32_t guest_scratch(uint32_t index, uint32_t size) {
  // Sizes above 0xFFFFF000 would wrap to 0 when rounded up to a page.
  if (index >= GUEST_SCRATCH_SLOTS || size == 0 || size > 0xFFFFF000u) return 0;
  Scratch &s = s_scratch[index];
  if (s.address && s.size >= size) return s.address;
  const uint32_t rounded = (size + kPage - 1) & ~(kPage - 1);
  // The new buffer is taken before the old one is released, so a failure leaves the old one in
  // place. The rounded size is stored: after a request for 5000 the slot holds 8192, and a later
  // 8000 reuses it.
  const uint32_t address = gm_alloc_pages(0, rounded, "host scratch");
  if (!address) return 0;
  if (s.address) gm_release(s.address);
  s = Scratch{rounded, address};
  return address;
}

// Releases no pages. Without this call after guest memory is rebuilt, guest_keep and guest_scratch
// would hand out addresses from the old space.
void lx_host_reset(void) {
  std::memset(s_kept, 0, sizeof s_kept);
  s_chunk = s_chunk_used = 0;
  std::memset(s_scratch, 0, sizeof s_scratch);
}

int guest_reservation_fits(uint32_t size) {
  if (size == 0 || size > 0xFFFFF000u) return 0;
  const uint32_t rounded = (size + kPage - 1) & ~(kPage - 1);
  // Tries a real reservation and gives it back at once, so the answer holds only until something
  // else reserves memory.
  const uint32_t address = gm_reserve(0, rounded, "probe");
  if (!address) return 0;
  gm_release(address);
  return 1;
}

int guest_host_path(const char *windows_path, char *out, size_t size) {
  dvh_vpath *paths = hle_vpath();
  if (!paths || !windows_path || !out || size == 0) return 0;
  return dvh_vpath_resolve(paths, windows_path, 0, out, size) == DVH_VPATH_OK;
}

void guest_set_game_dir(const char *folder) {
  // The precision matches the 512-byte buffer with its terminator. An empty result means that no
  // folder is set.
  std::snprintf(s_game_dir, sizeof s_game_dir, "%.511s", folder ? folder : "");
}

int guest_data_dir(char *out, size_t size) {
  if (!out || size == 0 || !s_game_dir[0]) return 0;
  const size_t base = std::strlen(s_game_dir);
  const bool slash = s_game_dir[base - 1] == '/';
  const int n = std::snprintf(out, size, slash ? "%sdata" : "%s/data", s_game_dir);
  // A path that was cut is cleared rather than returned, so the caller never opens a wrong folder.
  if (n < 0 || size_t(n) >= size || n > 1023) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int guest_load_string(uint32_t id, char *out, size_t size) {
  if (!out || size < 1) return 0;
  out[0] = 0;
  const lx_lift_t *lift = lx_lift_get(dvh_active_lift());
  if (!lift || !lift->meta || id > 0xFFFFFu) return 0;
  uint32_t block = 0, length = 0;
  // Type 6 is the Windows string table, whose blocks hold 16 strings each. Id 1000 is in block
  // 1000 / 16 + 1 = 63, entry 1000 & 15 = 8.
  if (!lx_resource_find(lift->meta->image_base, 6, id / 16 + 1, &block, &length)) return 0;
  // Sixteen entries, each a u16 count and that many UTF-16 units.
  uint32_t at = block;
  const uint32_t end = block + length;
  uint16_t count = 0;
  for (uint32_t entry = 0;; ++entry) {
    // Entries have no index, so the walk steps over each one by its count. Each count must lie
    // inside the block, which stops a bad count from leading the walk outside.
    const void *p = at + 2 <= end ? gm_ptr_checked(at, 2, 0) : nullptr;
    if (!p) return 0;
    std::memcpy(&count, p, 2);
    at += 2;
    if (entry == (id & 15)) break;
    at += 2u * count;
  }
  // An unused id has a count of 0, which gives the same result as a missing string.
  if (count == 0 || at + 2u * count > end) return 0;
  const auto *units = static_cast<const uint8_t *>(gm_ptr_checked(at, 2u * count, 0));
  if (!units) return 0;
  size_t n = 0;
  for (uint32_t i = 0; i < count && n + 1 < size; ++i) {
    const uint16_t unit = uint16_t(units[2 * i] | units[2 * i + 1] << 8);
    out[n++] = unit < 256 ? char(unit) : '?';
  }
  out[n] = 0;
  return 1;
}

}  // extern "C"

namespace {
// Slots of the guest-address table: the routine that tells the kind of window the callers end,
// and the game's request to quit the level.
constexpr uint32_t kSlotEndsKind = 29, kSlotQuitLevel = 246;
}  // namespace

extern "C" int32_t guest_ui_probe(lx_guest_ui_t *record) {
  return lx_guest_ui_probe(record);
}

extern "C" const char *guest_ui_class_name(uint32_t vtable) {
  return guest_ui_model_class_name(dvh_gva_table(), vtable);
}

extern "C" int32_t guest_ui_end_window(const lx_guest_ui_t *record, uint32_t result, int32_t quit) {
  if (!record || !record->window) return 0;
  uint32_t kind = 0;
  // Offset 76 in the method table must hold the edition's known routine. This keeps the writes
  // below away from windows with another layout, and an edition without that address ends no
  // window.
  if (!dvh_gva[kSlotEndsKind] || !guest_read32(record->vtable + 76, &kind) || kind != dvh_gva[kSlotEndsKind])
    return 0;
  auto *state = static_cast<uint8_t *>(gm_ptr_checked(record->window + 8, 8, 1));
  if (!state) return 0;
  // A window that has already ended keeps its first result.
  if (state[0] != 0) return -1;
  if (quit) {
    const uint32_t quit_level = dvh_gva[kSlotQuitLevel];
    // Both quit targets are checked before either is written, so a refusal leaves the game's state
    // as it was.
    if (!quit_level || !guest_writable(record->manager + 32, 4) || !guest_writable(quit_level, 4)) return 0;
    guest_write32(record->manager + 32, 1);
    guest_write32(quit_level, 1);
  }
  // The result is stored before the end flag, so a set flag goes with a finished result.
  std::memcpy(state + 4, &result, 4);
  state[0] = 1;
  return 1;
}

extern "C" int32_t guest_ui_active(const lx_guest_ui_t *record) {
  if (!record || !record->manager) return 0;
  const auto *flag = static_cast<const uint8_t *>(gm_ptr_checked(record->manager + 4, 1, 0));
  return flag && *flag ? 1 : 0;
}

extern "C" void host_stop_level(const char *reason) {
  host_log("exit", "stopped by the host: %s", reason ? reason : "");
  // An installed exit handler takes over and may return, so callers must cope with control coming
  // back. Without one the process ends here.
  if (hle_exit_handler_t handler = hle_exit_handler()) {
    handler(6);
    return;
  }
  std::exit(6);
}
