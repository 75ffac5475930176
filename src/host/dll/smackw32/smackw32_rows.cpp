// Binding rows of smackw32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"smackw32.dll", "_SmackOpen@12", nullptr, 3, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackClose@4", nullptr, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackSoundOnOff@8", nullptr, 2, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackWait@4", nullptr, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferOpen@24", nullptr, 6, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackNextFrame@4", nullptr, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackColorRemapWithTrans@20", nullptr, 5, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackDoFrame@4", nullptr, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackToBufferRect@8", nullptr, 2, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackSoundUseDirectSound@4", nullptr, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackToBuffer@28", nullptr, 7, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferNewPalette@12", nullptr, 3, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferBlit@32", nullptr, 8, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferClose@4", nullptr, 1, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_smack_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
