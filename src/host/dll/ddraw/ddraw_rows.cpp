// Binding rows of ddraw.dll: one row per export the game imports.
#include "ddraw_internal.h"
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"ddraw.dll", "DirectDrawCreate", ddraw::d_DirectDrawCreate, 3, HLE_CALLEE_POPS},
    {"ddraw.dll", "DirectDrawEnumerateA", ddraw::d_DirectDrawEnumerateA, 2, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_ddraw_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
