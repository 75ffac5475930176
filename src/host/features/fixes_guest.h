// Checked guest reads and writes of the game's records for the game fixes: every access checks
// its pages first, so a stale or unexpected pointer gives a false result instead of a fault.
#pragma once

#include <stdint.h>
#include <string.h>

#include "dvh_edition.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_contract.h"

namespace fixes {

inline bool read_u32(uint32_t address, uint32_t *value) {
  return address != 0 && guest_read32(address, value) != 0;
}
inline bool write_u32(uint32_t address, uint32_t value) {
  return address != 0 && guest_write32(address, value) != 0;
}
inline bool read_float(uint32_t address, float *value) {
  uint32_t bits;
  if (!read_u32(address, &bits)) return false;
  memcpy(value, &bits, 4);
  return true;
}
inline bool write_float(uint32_t address, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return write_u32(address, bits);
}
inline bool read_u8(uint32_t address, uint8_t *value) {
  if (address == 0 || !guest_readable(address, 1)) return false;
  *value = vz_rd8(address);
  return true;
}
inline bool write_u8(uint32_t address, uint8_t value) {
  if (address == 0 || !guest_writable(address, 1)) return false;
  vz_wr8(address, value);
  return true;
}
// Copies length guest bytes into out after the page check.
inline bool read_bytes(uint32_t address, void *out, uint32_t length) {
  if (address == 0 || !guest_readable(address, length)) return false;
  memcpy(out, g_mem_base + address, length);
  return true;
}
inline bool write_bytes(uint32_t address, const void *bytes, uint32_t length) {
  if (address == 0 || !guest_writable(address, length)) return false;
  memcpy(g_mem_base + address, bytes, length);
  return true;
}

// Only a function the edition lists as replaceable is asked for: a refusal of any other would
// count against the boot's required replacements.
inline bool replaceable(uint32_t slot) {
  return dvh_gva[slot] && guest_override_lifted(dvh_gva[slot]);
}

}  // namespace fixes
