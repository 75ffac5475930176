// Binding rows of ddraw.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"ddraw.dll", "DirectDrawCreate", nullptr, 3, HLE_CALLEE_POPS},
    {"ddraw.dll", "DirectDrawEnumerateA", nullptr, 2, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_ddraw_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
