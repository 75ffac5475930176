// Binding rows of smackw32.dll: one row per export the game imports, each answered by the
// host's Smacker player.
#include "hle_rows.h"
#include "smackw32.h"

namespace {

// The number after @ in a stdcall name is the size of the arguments in bytes, so the count beside
// it is that number divided by 4: _SmackOpen@12 takes 3 and _SmackBufferBlit@32 takes 8. The
// callee pops them, so a wrong count would leave the guest's stack pointer off after the call.
const hle_entry_t k_rows[] = {
    {"smackw32.dll", "_SmackOpen@12", sm_SmackOpen, 3, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackClose@4", sm_SmackClose, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackSoundOnOff@8", sm_SmackSoundOnOff, 2, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackWait@4", sm_SmackWait, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferOpen@24", sm_SmackBufferOpen, 6, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackNextFrame@4", sm_SmackNextFrame, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackColorRemapWithTrans@20", sm_SmackColorRemapWithTrans, 5, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackDoFrame@4", sm_SmackDoFrame, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackToBufferRect@8", sm_SmackToBufferRect, 2, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackSoundUseDirectSound@4", sm_SmackSoundUseDirectSound, 1, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackToBuffer@28", sm_SmackToBuffer, 7, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferNewPalette@12", sm_SmackBufferNewPalette, 3, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferBlit@32", sm_SmackBufferBlit, 8, HLE_CALLEE_POPS},
    {"smackw32.dll", "_SmackBufferClose@4", sm_SmackBufferClose, 1, HLE_CALLEE_POPS},
};

}  // namespace

// count must not be null, as it is written without a check.
extern "C" const hle_entry_t *hle_smack_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The rows are static, so the pointer stays valid for the whole run and the caller must not free
  // it.
  return k_rows;
}
