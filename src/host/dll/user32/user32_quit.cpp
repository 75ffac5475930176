// The orderly shutdown's quit step: ends the game's modal window in front so the game leaves
// by its own way, or asks the message pump to hand its video loop an Escape release.
#include <initializer_list>

#include "dvh_edition.h"
#include "lx_log.h"
#include "user32_internal.h"

using namespace u32;

namespace {

// Limits the reactivations to three until lx_guest_quit_reset, however often the step is polled.
int32_t s_reactivations = 0;
int32_t s_windows_ended = 0;

}  // namespace

extern "C" {

int32_t lx_guest_quit_step(uint32_t running) {
  uint32_t slots[DVH_GVA_SLOTS];
  // Only these slots are filled and the rest of the array is indeterminate, so a slot newly read
  // by lx_guest_quit_step_over must be added here.
  for (uint32_t slot : {29u, 30u, 34u, 173u, 183u, 184u, 186u, 188u, 191u, 246u, 247u})
    slots[slot] = dvh_gva_or_canonical(slot);
  return lx_guest_quit_step_over(slots, running);
}

// Follows guest pointers from slot 247 to the manager and its list of windows, takes the last
// entry as the front one and tells its kind by vtable. Any unreadable or null link gives 0, so a
// later poll can try again.
int32_t lx_guest_quit_step_over(const uint32_t *slots, uint32_t running) {
  auto slot_of = [slots](uint32_t slot) { return slots[slot]; };
  const uint32_t loop30 = slot_of(30), loop34 = slot_of(34);
  const bool from30 = running != 0 && running == loop30, from34 = running != 0 && running == loop34;
  if (!from30 && !from34) return 0;
  uint32_t root = 0, manager = 0, begin = 0, end = 0, front = 0, vtable = 0;
  const uint32_t slot247 = slot_of(247);
  if (!slot247 || !rd32(slot247, &root) || !root) return 0;
  if (!rd32(root + 8, &manager) || !manager) return 0;
  if (!rd32(manager + 0x38, &begin) || !rd32(manager + 0x3C, &end)) return 0;
  // The list must be non-empty, made of whole 4-byte entries and at most 32 long: 128 bytes pass,
  // 132 do not.
  if (!(begin < end) || (end - begin) % 4 != 0 || end - begin > 131) return 0;
  if (!rd32(end - 4, &front) || !front || !rd32(front, &vtable)) return 0;
  auto is = [&](uint32_t slot) { return vtable == slot_of(slot); };
  if (from34) return is(191) ? 2 : 0;
  const uint8_t *active = static_cast<const uint8_t *>(gm_ptr_checked(manager + 4, 1, 0));
  if ((!active || *active == 0) && s_reactivations < 3 && g.main) {
    ++s_reactivations;
    lx_user32_send(g.main, WM_ACTIVATEAPP, 1, 0);
  }
  int32_t result = 0;
  bool quit_flags = false;
  if (is(173))
    result = -1, quit_flags = true;
  else if (is(188) || is(183))
    result = -1;
  else if (is(186))
    result = 1;
  else if (is(191) || is(184))
    return 0;
  uint32_t modal = 0;
  if (!rd32(vtable + 0x4C, &modal) || modal != slot_of(29)) return 0;
  uint8_t *record = static_cast<uint8_t *>(gm_ptr_checked(front + 8, 8, 1));
  // A window already marked as ended is left alone, so repeated polls neither overwrite its result
  // nor count it twice.
  if (!record || record[0] != 0) return 0;
  if (quit_flags) {
    // Both targets are checked before either is written, so the flags are set together or not at
    // all.
    if (!gm_ptr_checked(manager + 0x20, 4, 1) || !gm_ptr_checked(slot_of(246), 4, 1)) return 0;
    wr32(manager + 0x20, 1);
    wr32(slot_of(246), 1);
  }
  // The result is in place before the byte that marks the window as ended.
  wr32(front + 12, uint32_t(result));
  record[0] = 1;
  ++s_windows_ended;
  lx_log("quit", "the game's window in front ended with EndModal(%d)%s", result,
         quit_flags ? " and the in-game Quit's flags" : "");
  return 1;
}

void lx_guest_quit_reset(void) {
  s_reactivations = 0;
  s_windows_ended = 0;
}

int32_t lx_guest_quit_windows_ended(void) {
  return s_windows_ended;
}

}  // extern "C"
