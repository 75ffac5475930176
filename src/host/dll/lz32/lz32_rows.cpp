// Binding rows of lz32.dll:
// one row per export the game imports (name, host function, argument count, convention).
#include "hle_rows.h"
#include "lz32.h"

namespace {

const hle_entry_t k_rows[] = {
    {"lz32.dll", "LZOpenFileA", z_LZOpenFileA, 3, HLE_CALLEE_POPS},
    {"lz32.dll", "LZClose", z_LZClose, 1, HLE_CALLEE_POPS},
    {"lz32.dll", "LZRead", z_LZRead, 3, HLE_CALLEE_POPS},
    {"lz32.dll", "LZSeek", z_LZSeek, 3, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_lz32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
