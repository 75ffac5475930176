// Binding rows of dsound.dll: the one export the game imports.
#include "dsound.h"
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"dsound.dll", "DirectSoundCreate", d_DirectSoundCreate, 3, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_dsound_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
