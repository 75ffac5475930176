// Binding rows of lz32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"lz32.dll", "LZOpenFileA", nullptr, 3, HLE_CALLEE_POPS},
    {"lz32.dll", "LZClose", nullptr, 1, HLE_CALLEE_POPS},
    {"lz32.dll", "LZRead", nullptr, 3, HLE_CALLEE_POPS},
    {"lz32.dll", "LZSeek", nullptr, 3, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_lz32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
