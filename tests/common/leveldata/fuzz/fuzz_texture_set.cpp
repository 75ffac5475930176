// Fuzz target: a texture set opened, its faults, pool size and curved table.
#include <cstdint>
#include <cstdlib>

#include "dvh_groff.h"
#include "dvh_texture_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_texture_set *set = dvh_texture_set_open(data, size);
  if (!set) return 0;
  dvh_groff_fault_t fault;
  if (dvh_texture_set_fault(set, &fault) && !fault.code) std::abort();
  dvh_texture_set_bytes(set);
  // Starting at 1 leaves sets of no entries or one entry uncompared; equal neighbouring keys pass,
  // and only a key lower than the one before it aborts.
  for (uint32_t i = 1; i < set->count; ++i)
    if (set->entries[i - 1].key > set->entries[i].key) std::abort();
  for (uint32_t i = 0; i < set->count; ++i) dvh::groff::has_picture(set, set->entries[i].entry);
  // Borrowing for a null world has to succeed and set curved_flag to 1.
  if (!dvh_texture_set_borrow(set, nullptr) || set->curved_flag != 1) std::abort();
  dvh_texture_set_close(set);
  return 0;
}
