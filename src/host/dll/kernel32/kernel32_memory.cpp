// Virtual memory over the guest address space (with the engine-heap sizes) and the few
// Global* calls the game makes on blocks of the guest heap.
#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"

namespace {

// Translates the guest's VirtualAlloc and VirtualFree into whole-page reserve, commit, decommit
// and release calls on guest memory. Requests with no address may first be resized by a hook, and
// failures while a custom level is active are reported through other hooks before the guest sees
// the error. The Global* calls at the end work on guest heap blocks, where the handle and the
// address are the same value.
constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000, kMemRelease = 0x8000;

uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

// 5000 becomes 8192. The sum is made in 64 bits, and a size above 0xFFFFF000 comes out as 0, which
// the general path of k_VirtualAlloc refuses.
uint32_t round_page(uint64_t size) {
  return uint32_t(((size + 4095) & ~uint64_t(4095)) & 0xFFFFFFFFu);
}

int level_active() {
  const hle_kernel32_hooks_t &hooks = k_hooks();
  return hooks.custom_level_active && hooks.custom_level_active();
}

void reservation_failed(uint32_t address, uint32_t size) {
  if (level_active() && k_hooks().allocation_failed)
    k_hooks().allocation_failed("a reservation of the engine", address, size);
}

// Commits the pages covering [address, address + size); 1 on success. A failure during a
// custom level is reported first.
int commit(uint32_t address, uint32_t size, uint32_t protect) {
  // Widens to every page touched: address 0x1FFF with size 2 gives start 0x1000 and end 0x3000,
  // two pages. The end is 64-bit so that a range reaching exactly 4 GiB does not wrap to 0.
  const uint32_t start = address & ~4095u;
  const uint64_t end = (uint64_t(address) + size + 4095) & ~uint64_t(4095);
  const uint32_t length = uint32_t(end - start);
  // The low byte holds the base protection, and modifiers such as the guard bit lie above it. 1 is
  // no access, 2 is read-only, and anything else, execute kinds included, becomes read-write.
  const uint32_t low = protect & 0xFF;
  const int access = low == 1 ? GM_NONE : low == 2 ? GM_READ : GM_READWRITE;
  if (end <= 0x100000000ull && gm_commit(start, length, access)) return 1;
  if (level_active()) {
    const hle_kernel32_hooks_t &hooks = k_hooks();
    uint32_t region = 0, region_size = 0;
    // Tells a commit running past the end of its region from other failures; the hook gets the
    // offset in the region, the length wanted and the region's size.
    if (gm_region(start, &region, &region_size, nullptr) &&
        uint64_t(start) + length > uint64_t(region) + region_size && hooks.limit_exceeded)
      hooks.limit_exceeded("a region of the engine", start, start - region, length, region_size);
    if (hooks.allocation_failed) hooks.allocation_failed("a commit of the engine", start, length);
  }
  return 0;
}

// Reserves size bytes at address (anywhere for 0) and commits them all when asked.
uint64_t reserve(uint32_t address, uint32_t size, int and_commit, uint32_t protect) {
  const uint32_t region = gm_reserve(address, size, "VirtualAlloc");
  if (!region) {
    reservation_failed(address, size);
    return fail(address ? K_ERROR_INVALID_PARAMETER : K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  if (!and_commit) return region;
  if (!commit(region, size, protect)) {
    // Gives the address range back, since the guest never learns of a reservation whose commit
    // failed.
    gm_release(region);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  return region;
}

}  // namespace

extern "C" {

uint64_t k_VirtualAlloc(const uint32_t *args, void *) {
  K_TRACE("VirtualAlloc address %#x, size %#x, type %#x, protect %#x", args[0], args[1], args[2], args[3]);
  const uint32_t address = args[0], type = args[2], protect = args[3];
  uint32_t size = args[1];
  if (size == 0) return fail(K_ERROR_INVALID_PARAMETER, 0);
  const hle_kernel32_hooks_t &hooks = k_hooks();
  // Compared for equality, so any extra flag skips the sizing hook and takes the general path
  // below.
  if (address == 0 && type == kMemReserve) {
    size = round_page(hooks.region_bytes ? hooks.region_bytes(size) : size);
    return reserve(0, size, 0, protect);
  }
  if (address == 0 && type == (kMemCommit | kMemReserve)) {
    size = round_page(hooks.buffer_bytes ? hooks.buffer_bytes(size) : size);
    return reserve(0, size, 1, protect);
  }
  size = round_page(size);
  if (size == 0) return fail(K_ERROR_INVALID_PARAMETER, 0);
  if (type & kMemReserve) return reserve(address, size, (type & kMemCommit) != 0, protect);
  if ((type & kMemCommit) && address != 0) {
    if (!commit(address, size, protect)) return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
    // Returns the address as passed, even when the commit began at a lower page boundary.
    return address;
  }
  k_warn_once("VirtualAlloc type", "VirtualAlloc: type %#x at %#x is not handled; refused", type, address);
  return fail(K_ERROR_INVALID_PARAMETER, 0);
}

uint64_t k_VirtualFree(const uint32_t *args, void *) {
  K_TRACE("VirtualFree address %#x, size %#x, type %#x", args[0], args[1], args[2]);
  const uint32_t address = args[0], size = args[1], type = args[2];
  if (type == kMemRelease && size == 0 && gm_release(address)) return 1;
  if (type == kMemDecommit) {
    const uint32_t start = address & ~4095u;
    const uint64_t end = (uint64_t(address) + size + 4095) & ~uint64_t(4095);
    // end > start turns away an empty range: address 0x2000 with size 0 gives 0x2000 for both.
    if (end > start && end <= 0x100000000ull && gm_decommit(start, uint32_t(end - start))) return 1;
  } else if (type != kMemRelease) {
    k_warn_once("VirtualFree type", "VirtualFree: type %#x is not handled; refused", type);
  }
  return fail(K_ERROR_INVALID_PARAMETER, 0);
}

uint64_t k_GlobalFree(const uint32_t *args, void *) {
  // GlobalFree reports failure by returning the handle it was given and success by returning 0.
  if (!gm_heap_ok(args[0])) return args[0];
  gm_heap_free(args[0]);
  return 0;
}

uint64_t k_GlobalHandle(const uint32_t *args, void *) {
  return args[0];
}
uint64_t k_GlobalUnlock(const uint32_t *, void *) {
  return 0;
}

}  // extern "C"
