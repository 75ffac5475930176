// Guest calls and register keeping for the hooks and replacements of the game fixes: a hook
// runs at a game instruction with every register written back, so whatever it calls, it puts
// the registers back as it found them.
#pragma once

#include <stdint.h>
#include <string.h>

#include "lx_contract.h"
#include "lx_thread.h"

namespace fixes {

inline uint32_t bits(float v) {
  uint32_t b;
  memcpy(&b, &v, 4);
  return b;
}
inline float from_bits(uint32_t b) {
  float v;
  memcpy(&v, &b, 4);
  return v;
}

// The eight general registers at a hook's entry.
struct Registers {
  uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
  static Registers save() { return {g_eax, g_ecx, g_edx, g_ebx, g_esp, g_ebp, g_esi, g_edi}; }
  void restore() const {
    g_eax = eax, g_ecx = ecx, g_edx = edx, g_ebx = ebx, g_esp = esp, g_ebp = ebp, g_esi = esi, g_edi = edi;
  }
};

// A guest function that answers a float on the x87 stack: 1 with the value when one came back.
inline bool call_float(uint32_t va, uint32_t this_value, const uint32_t *args, uint32_t count, int cdecl,
                       float *value) {
  const int32_t top = g_fp_top;
  if (!guest_call(va, this_value, args, count, cdecl, nullptr)) return false;
  if (g_fp_top != top + 1) return false;
  *value = static_cast<float>(vozeva_fpop());
  return true;
}

}  // namespace fixes
