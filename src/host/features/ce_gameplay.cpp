// The gameplay options that replace game functions or step per frame, and Dual stow.
#include "ce_gameplay.h"

#include <cstring>
#include <initializer_list>

#include "dvh_edition.h"
#include "feature_rules.h"
#include "fixes_guest.h"
#include "fixes_slots.h"
#include "guest_overrides.h"
#include "lighting_rules.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

// A save entry is 84 bytes with its name 40 bytes in. The word 60 bytes before the list is what
// save_list compares to recognise the Save dialog.
constexpr uint32_t kSaveEntryBytes = 84, kSaveNameOffset = 40, kSaveListOwner = 60;
// Both limits bound the walk in rearm_sounds: the stack is a fixed array, and the visit count ends
// the walk if the links ever form a loop.
constexpr uint32_t kSoundStack = 64, kSoundVisits = 4096;
constexpr uint32_t kDetailReduction = 51;

// Offsets into the player record and the input record of a stow.
constexpr uint32_t kPose = 0xDB4, kHeldPose = 0xDD0, kGrip = 0xE30, kBelt = 0xE38, kBack = 0xE3C;
// 148 bytes from kPose reach 0xE48, the end of the word at kStowState, so one range check in stow
// covers each player field used here.
constexpr uint32_t kStowSlot = 0xE40, kStowState = 0xE44, kPlayerBytes = 148;
constexpr uint32_t kHeld = 0x24, kPressed = 0x28, kRotateBits = 0x18, kStowBit = 0x100;
constexpr int32_t kStateIdle = 0;

struct Pose {
  uint32_t words[7];
  // Compares bits, not numbers, so a pose matches only when it is exactly what was read before.
  bool operator==(const Pose &o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

// State kept between calls. The three function pointers receive the game's own bodies at install,
// and the replacements call through them.
struct Gameplay {
  int32_t dual_stow = 1, max_detail = 0;
  float last_clock = 0.0f;
  bool disk_logged = false, detail_logged = false;
  lx_native_fn disk = nullptr, list = nullptr, stow = nullptr;
  // Dual stow.
  uint32_t player = 0;
  // leave_empty is decided while the handler is idle and must outlive that call, because the stow
  // it belongs to ends in a later one.
  int32_t seen = 0, leave_empty = 0;
  // slots is indexed by the belt and back slot numbers. last is the pose at the end of the
  // previous stow call, used to notice a pose changed elsewhere.
  Pose slots[2] = {}, last = {};
};
Gameplay s;

// Walks the game's binary tree of sounds depth first without recursion, and moves back each
// next-play time that sound_rearm finds unfit for the new clock.
void rearm_sounds(float now) {
  uint32_t record = 0, header = 0, root = 0;
  const uint32_t empty = dvh_gva[FIXES_SLOT_SOUND_EMPTY];
  if (!fixes::read_u32(dvh_gva[FIXES_SLOT_SOUNDS] + 0xC4, &record) ||
      !fixes::read_u32(record + 0x2C, &header) || !fixes::read_u32(header + 4, &root))
    return;
  // The tree marks a missing child with a shared empty node or the header rather than only with 0,
  // so all three end a branch.
  auto followed = [&](uint32_t node) { return node != 0 && node != empty && node != header; };
  if (!followed(root)) return;
  uint32_t stack[kSoundStack], pending = 0, visits = 0;
  int32_t rearmed = 0;
  stack[pending++] = root;
  while (pending > 0 && visits < kSoundVisits) {
    const uint32_t node = stack[--pending];
    ++visits;
    uint32_t left, right, sound;
    // An unreadable node ends the whole walk, not just its branch; sounds re-armed before it stay
    // so.
    if (!fixes::read_u32(node + 8, &left) || !fixes::read_u32(node + 12, &right) ||
        !fixes::read_u32(node + 24, &sound))
      break;
    float interval, again;
    if (fixes::read_float(sound + 4, &interval) && fixes::read_float(sound + 8, &again) &&
        sound_rearm(&again, interval, now) && fixes::write_float(sound + 8, again))
      ++rearmed;
    // Right goes in first so that left is taken first. A node frees one place and fills at most
    // two, so the stack grows by at most one per level; children that find it full are skipped.
    for (const uint32_t child : {right, left})
      if (followed(child) && pending < kSoundStack) stack[pending++] = child;
  }
  if (rearmed > 0)
    lx_log("audio", "game time went back to %.1f s: %d collision sounds re-armed", double(now), rearmed);
}

// Runs every frame while the option is on, and writes only when the byte differs from the wanted
// value, so a value the game sets again is replaced at the next step.
void keep_most_detail() {
  uint32_t record = 0;
  uint8_t reduction = 0;
  if (!fixes::read_u32(dvh_gva[FIXES_SLOT_DETAIL], &record) ||
      !fixes::read_u8(record + kDetailReduction, &reduction))
    return;
  const int32_t wanted = ce_detail_reduce(1, reduction);
  if (reduction == wanted || !fixes::write_u8(record + kDetailReduction, uint8_t(wanted))) return;
  if (!s.detail_logged) {
    s.detail_logged = true;
    lx_log("graphics", "Maximum object detail: every object keeps its most detailed model");
  }
}

bool read_pose(uint32_t at, Pose *pose) {
  return fixes::read_bytes(at, pose->words, sizeof pose->words);
}
bool write_pose(uint32_t at, const Pose &pose) {
  return fixes::write_bytes(at, pose.words, sizeof pose.words);
}
// Drops the read's result, so a caller cannot tell a stored 0 from a failed read. stow checks its
// ranges first for that reason.
uint32_t word(uint32_t at) {
  uint32_t v = 0;
  fixes::read_u32(at, &v);
  return v;
}

}  // namespace

extern "C" {

// Must run before ce_gameplay_install, which hooks the stow handler only if the switch is already
// on. Switching it off later still works, since stow tests it at each call.
void ce_gameplay_configure(int32_t dual_stow, int32_t max_object_detail) {
  s.dual_stow = dual_stow ? 1 : 0;
  s.max_detail = max_object_detail ? 1 : 0;
}

void ce_gameplay_install(void) {
  s.disk_logged = s.detail_logged = false;
  // Makes the next stow call take its poses afresh instead of trusting those of an earlier run.
  s.seen = 0;
  if (!guest_override_install(dvh_gva[FIXES_SLOT_DISK_CHECK], disk_space_check, &s.disk))
    lx_log("host", "warning: the legacy disk-space startup check could not be bypassed");
  if (!guest_override_install(dvh_gva[FIXES_SLOT_SAVE_LIST], save_list, &s.list))
    lx_log("host", "warning: the Save dialog's list could not be hooked; it may show the Quick Save");
  if (s.dual_stow && !guest_override_install(dvh_gva[FIXES_SLOT_STOW], stow, &s.stow))
    lx_log("host", "warning: the stow handler could not be hooked: Dual stow is off");
}

void ce_gameplay_step(void) {
  float now = 0.0f;
  if (fixes::read_float(dvh_gva[FIXES_SLOT_CLOCK], &now)) {
    // Only a strictly smaller clock counts: 120.5 followed by 30.0 re-arms, while a standing clock
    // does nothing.
    if (now < s.last_clock) rearm_sounds(now);
    s.last_clock = now;
  }
  if (s.max_detail) keep_most_detail();
}

void disk_space_check(void) {
  if (g_alias_entry) return s.disk();
  // Answers as the game's check would when it passes, without asking the disk.
  g_eax = uint32_t(startup_disk_check_passes());
  // Pops the return marker alone, as the check takes no arguments; the game's body is not run, so
  // nothing else would pop it.
  g_esp += 4;
  if (!s.disk_logged) {
    s.disk_logged = true;
    lx_log("host", "legacy 100 MB disk-space startup check bypassed");
  }
}

void save_list(void) {
  if (g_alias_entry) return s.list();
  // The argument has to be read before the game's function runs, because that call moves the guest
  // stack.
  const uint32_t list = word(g_esp + 4);
  s.list();
  uint32_t owner = 0, first = 0, end = 0;
  // The first test keeps the subtraction from wrapping below 0. The others accept only the Save
  // dialog's list with a whole number of entries, so other lists pass unchanged.
  if (list < kSaveListOwner || !fixes::read_u32(list - kSaveListOwner, &owner) ||
      owner != dvh_gva[FIXES_SLOT_SAVE_DIALOG] || !owner || !fixes::read_u32(list, &first) ||
      !fixes::read_u32(list + 4, &end) || end < first || (end - first) % kSaveEntryBytes != 0 ||
      !guest_writable(first, end - first))
    return;
  const int32_t count = int32_t((end - first) / kSaveEntryBytes);
  const int32_t kept = qs_filter_entries(g_mem_base + first, count, kSaveEntryBytes, kSaveNameOffset);
  // Shortens the list by moving its end only, relying on the filter to leave the kept entries in
  // front. With 4 of 5 kept, the end goes from first + 420 to first + 336.
  if (kept != count) fixes::write_u32(list + 4, first + uint32_t(kept) * kSaveEntryBytes);
}

void stow(void) {
  const uint32_t player = g_ecx, input = word(g_esp + 4);
  // A call that continues inside the translated body, or whose records cannot be read, goes to the
  // game's handler untouched.
  if (g_alias_entry || !s.dual_stow || !player || !guest_readable(player + kPose, kPlayerBytes) ||
      !guest_readable(input + kHeld, 8))
    return s.stow();
  Pose pose;
  read_pose(player + kPose, &pose);
  // A new player, a first call or a pose changed since the last call makes the remembered poses
  // stale, so both slots restart from the current one.
  if (player != s.player || !s.seen || !(pose == s.last)) {
    s.player = player;
    s.seen = 1;
    s.leave_empty = 0;
    s.slots[0] = s.slots[1] = pose;
  }
  const int32_t state = int32_t(word(player + kStowState));
  ds_facts_t facts = {1,
                      (word(input + kPressed) & kStowBit) != 0,
                      (word(input + kHeld) & kRotateBits) != 0,
                      state,
                      -1,
                      word(player + kBelt) != 0,
                      word(player + kBack) != 0};
  uint32_t choice = 0;
  // The game's chooser is asked only when the rules need it; otherwise, or if the call fails,
  // choice stays -1.
  if (ds_needs_chooser(&facts) &&
      guest_call(dvh_gva[FIXES_SLOT_STOW_CHOOSER], player, nullptr, 0, 0, &choice))
    facts.choice = int32_t(choice);
  const uint64_t plan = ds_plan(&facts);
  if (state == kStateIdle) s.leave_empty = ds_plan_leave_empty(plan);

  // Slot, grip and fullness are taken before the game's handler runs, since it may change them and
  // the steps after it need the old values.
  const int32_t slot = int32_t(word(player + kStowSlot));
  const bool known_slot = slot == DS_SLOT_BELT || slot == DS_SLOT_BACK;
  const bool hand_empty = word(player + kGrip) == 0;
  if (known_slot) {
    const bool other_full = word(player + (slot == DS_SLOT_BELT ? kBack : kBelt)) != 0;
    // A negative answer means the current pose stays; otherwise it names the slot whose remembered
    // pose the handler should start from.
    const int32_t preload = ds_pose_preload(state, slot, other_full, hand_empty);
    if (preload >= 0) write_pose(player + kPose, s.slots[preload]);
  }
  const bool slot_was_full = known_slot && word(player + (slot == DS_SLOT_BELT ? kBelt : kBack)) != 0;

  if (ds_plan_from_back(plan)) {
    // The game takes from the belt when it holds something: empty it for this call.
    const uint32_t belt = word(player + kBelt);
    fixes::write_u32(player + kBelt, 0);
    s.stow();
    // Must follow the call directly: until then the player record shows an empty belt, and the
    // object there would be lost.
    fixes::write_u32(player + kBelt, belt);
    lx_log("dual-stow", "retrieving from the back (Rotate Arm or Rotate Wrist held)");
  } else {
    s.stow();
  }

  const int32_t after = int32_t(word(player + kStowState));
  // known_slot also guards the index into the two-element array.
  if (known_slot && ds_pose_swapped(state, after)) {
    read_pose(player + kPose, &s.slots[slot]);
    if (!slot_was_full) write_pose(player + kHeldPose, s.slots[slot]);
  }
  // Ends the sequence by forcing the idle state, so the handler does not go on to draw the other
  // object into the emptied hand.
  if (ds_stop_after_stow(s.leave_empty, state, after, word(player + kGrip) == 0)) {
    fixes::write_u32(player + kStowState, kStateIdle);
    lx_log("dual-stow", "stowed, hand left empty (belt %s, back %s)", word(player + kBelt) ? "full" : "empty",
           word(player + kBack) ? "full" : "empty");
  }
  if (word(player + kStowState) == uint32_t(kStateIdle)) s.leave_empty = 0;
  // Has to come last, after the pose writes above; otherwise the next call would take them for an
  // outside change and reset both slots.
  read_pose(player + kPose, &s.last);
}

}  // extern "C"
