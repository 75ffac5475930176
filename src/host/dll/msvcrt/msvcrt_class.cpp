// C++ support: run-time type casts over the game's own type information, the structured
// exception frame prologue, and the two ways a C++ program gives up.
#include <cstring>

#include "gm_memory.h"
#include "lx_contract.h"
#include "lx_log.h"
#include "msvcrt_internal.h"

namespace {

constexpr uint32_t kNameOffset = 8;  // a type descriptor's decorated name
constexpr uint32_t kNameLimit = 256;
constexpr uint32_t kNotVisible = 0x1 | 0x2 | 0x4;

// Reads `count` consecutive words from va; 0 when any is unreadable.
int read_words(uint32_t va, uint32_t *out, uint32_t count) {
  const uint8_t *p = c_buf(va, 4 * count, 0);
  if (!p) return 0;
  std::memcpy(out, p, 4 * count);
  return 1;
}

bool same_type(uint32_t a, uint32_t b) {
  if (a == b) return true;
  const char *x = a ? gp_string(a + kNameOffset, kNameLimit) : nullptr;
  const char *y = b ? gp_string(b + kNameOffset, kNameLimit) : nullptr;
  return x && y && std::strcmp(x, y) == 0;
}

// The cast itself; 0 for a failed cast or an unreadable word on the way.
uint32_t dynamic_cast_of(uint32_t object, uint32_t target_type, bool *matched) {
  *matched = false;
  uint32_t vftable = 0, locator_va = 0, locator[5];
  if (!object || !c_read32(object, &vftable) || !c_read32(vftable - 4, &locator_va) ||
      !read_words(locator_va, locator, 5))
    return 0;
  // locator: signature, offset, constructor displacement offset, type, hierarchy
  uint32_t complete = object - locator[1];
  if (locator[2]) {
    uint32_t displacement = 0;
    if (!c_read32(object - locator[2], &displacement)) return 0;
    complete -= displacement;
  }
  if (!target_type) {
    *matched = true;
    return complete;
  }
  uint32_t hierarchy[4];  // signature, attributes, base count, base array
  if (!read_words(locator[4], hierarchy, 4)) return 0;
  for (uint32_t i = 0; i < hierarchy[2]; ++i) {
    uint32_t descriptor_va = 0, base[6];  // type, contained, mdisp, pdisp, vdisp, attributes
    if (!c_read32(hierarchy[3] + 4 * i, &descriptor_va) || !read_words(descriptor_va, base, 6)) return 0;
    if ((base[5] & kNotVisible) || !same_type(base[0], target_type)) continue;
    *matched = true;
    uint32_t result = complete + base[2];
    if (static_cast<int32_t>(base[3]) >= 0) {
      uint32_t vbtable = 0, offset = 0;
      if (!c_read32(complete + base[3], &vbtable) || !c_read32(vbtable + base[4], &offset)) return 0;
      result += base[3] + offset;
    }
    return result;
  }
  return 0;
}

}  // namespace

extern "C" {

uint64_t m___RTDynamicCast(const uint32_t *args, void *) {
  bool matched = false;
  const uint32_t result = dynamic_cast_of(args[0], args[3], &matched);
  if (args[0] && !matched && args[4])
    lx_log("msvcrt", "dynamic_cast to a reference failed: std::bad_cast would be thrown");
  return result;
}

uint64_t m__EH_prolog(const uint32_t *, void *) {
  const uint32_t s = g_esp;
  uint32_t head = 0, return_address = 0;
  if (!c_read32(g_fs_base, &head) || !c_read32(s, &return_address) || !c_write32(s - 4, 0xFFFFFFFFu) ||
      !c_write32(s - 8, g_eax) || !c_write32(s - 12, head) || !c_write32(s, g_ebp) ||
      !c_write32(g_fs_base, s - 12))
    lx_abort(LX_STOP_ABI, g_cur_func, "_EH_prolog: the guest stack or thread block is not writable");
  g_ebp = s;
  g_esp = s - 12;
  g_eax = return_address;
  return 0;
}

uint64_t m__purecall(const uint32_t *, void *) {
  lx_abort(LX_STOP_ABI, g_cur_func, "pure virtual function call");
}

uint64_t m_terminate(const uint32_t *, void *) {
  lx_abort(LX_STOP_ABI, g_cur_func, "terminate: an unhandled guest C++ exception");
}

}  // extern "C"
