// More active animals: the replacements of the game's AI system over six slots, its perception
// with Stealth Mode, its part of a saved game, the animal list and the statistics.
#include "active_ai.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "dvh_edition.h"
#include "cheats.h"
#include "dvh_settings.h"
#include "fixes_calls.h"
#include "fixes_guest.h"
#include "frame_timers.h"
#include "guest_overrides.h"
#include "lx_contract.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "tools_rules.h"

namespace {

using fixes::read_float;
using fixes::read_u32;
using fixes::read_u8;
using fixes::write_float;
using fixes::write_u32;
using fixes::write_u8;

// The address-table slots the feature replaces, calls and reads.
enum Slot : uint32_t {
  // The values are indexes into dvh_gva, not guest addresses. An entry of 0 there means the
  // edition has no such address, which the code tests for the player, the boxes and the system
  // pointer.
  kCtor = 35,
  kDtor = 36,
  kActivate = 37,
  kDeactivate = 38,
  kWithin = 39,
  kSeen = 40,
  kHeard = 41,
  kThinkNext = 42,
  kProcess = 43,
  kPeriodic = 44,
  kSave = 47,
  kLoad = 48,
  kRefill = 49,
  kRecordCtor = 50,
  kNoticeOn = 52,
  kNoticeOff = 53,
  kThink = 54,
  kInfluences = 55,
  kInfluencesTail = 56,
  kHear = 57,
  kDeactivated = 58,
  kInfluenceAdd = 59,
  kRefWrite = 144,
  kRefRead = 145,
  kInactiveCall = 149,
  kNew = 156,
  kThinkIndex = 232,
  kDeactivatedArg = 233,
  kSaveVersion = 238,
  kSystemPointer = 251,
  kPoolEnd = 252,
  kPoolNext = 253,
  kPoolFree = 254,
  kPlayer = 268,
  kUpdateArg = 279,
  kBoxes = 289,
  kNoPeriodic = 306,
};

// The order is shared by Row, k_replacements and State::kept. Moving an entry in one of them alone
// would hook an address with another function's replacement.
constexpr uint32_t k_override_ids[active_ai_override_count] = {
    kCtor,      kDtor,    kActivate, kDeactivate, kWithin,     kSeen,          kHeard,
    kThinkNext, kProcess, kSave,     kLoad,       kInfluences, kInfluencesTail};
enum Row {
  rCtor,
  rDtor,
  rActivate,
  rDeactivate,
  rWithin,
  rSeen,
  rHeard,
  rThinkNext,
  rProcess,
  rSave,
  rLoad,
  rInfluences,
  rTail
};

// Offsets in the AI system object, the animal and its brain.
constexpr uint32_t kProcessing = 0x50, kHold = 0x51, kHold2 = 0x52, kPeriodA = 0x54, kPeriodB = 0x58,
                   kSubObject = 0x60, kTime = 0x3178, kSaved = 0x3180, kSlot0 = 0x3188, kList = 0x3198,
                   kCount = 0x319c, kRecords = 0x31a4, kDue = 0x31cc;
// The first two are field offsets in the animal, but kNever and kLeave are offsets into its
// virtual table and are passed to test().
constexpr uint32_t kBrain = 0xdc, kBoxRefs = 0xac, kNever = 0x1fc, kLeave = 0x200;
constexpr uint32_t kBrainRecord = 0xc, kBrainSub = 0x128, kBrainWord = 0x1ac, kBrainByte = 0x33c,
                   kOnDistance = 0x340, kOffDistance = 0x344;
constexpr int32_t kBoxCount = 50;
// Squared, this radius is 1e10, so a sweep around the origin with it takes in the whole slot range
// and empties the active slots.
constexpr float kEverywhere = 100000.0f;
constexpr int kAiSection = 5;
// A walk of the inactive list ends here even when damaged guest memory closes a loop without its
// sentinel.
constexpr uint32_t kMostNodes = 0x10000;

// The game's object has room for slots 0 to 3 only: slot 3 lies at 0x3194 and the inactive list
// starts right after it at 0x3198. The three added animals and their activity records therefore
// live here on the host, keyed by the system's guest address.
struct System {
  uint32_t system;
  uint32_t animals[3];  // slots 4, 5 and 6
  uint32_t records[3];
};

// The context pair links ai_influences to the tail hook that runs inside the same guest call. The
// kept functions are the game's own, filled by the installation and called by the replacements.
struct State {
  uint32_t enabled, installed, box_refusals;
  System systems[2];
  uint32_t context_object, context_stack;
  lx_native_fn kept[active_ai_override_count];
  uint64_t updates, active_sum;
  uint32_t most;
};
State s;

System *registered(uint32_t system) {
  // Unused entries hold 0, so a null system must be turned away before the search or it would
  // match one of them.
  if (!system) return nullptr;
  for (System &r : s.systems)
    if (r.system == system) return &r;
  return nullptr;
}
int32_t limit_of(uint32_t system) {
  // An unregistered system falls back to three slots, so the replacements still work on it using
  // guest memory alone.
  return registered(system) ? 6 : 3;
}
uint32_t word(uint32_t address) {
  uint32_t v = 0;
  return read_u32(address, &v) ? v : 0;
}
uint8_t byte(uint32_t address) {
  uint8_t v = 0;
  return read_u8(address, &v) ? v : 0;
}
uint32_t occupant(uint32_t system, int32_t slot) {
  // Slots 0 to 3 are guest words, for example slot 2 at 0x3188 + 8 = 0x3190. Slots 4 to 6 map to
  // animals[0] to animals[2].
  if (slot <= 3) return word(system + kSlot0 + 4 * uint32_t(slot));
  const System *r = registered(system);
  return r ? r->animals[slot - 4] : 0;
}
void set_occupant(uint32_t system, int32_t slot, uint32_t animal) {
  if (slot <= 3) {
    write_u32(system + kSlot0 + 4 * uint32_t(slot), animal);
  } else if (System *r = registered(system)) {
    r->animals[slot - 4] = animal;
  }
}
uint32_t activity_record(uint32_t system, int32_t slot) {
  // Records are counted from slot 1, which sits at 0x31a4, so callers must not ask for slot 0.
  if (slot <= 3) return word(system + kRecords + 4 * uint32_t(slot - 1));
  const System *r = registered(system);
  return r ? r->records[slot - 4] : 0;
}
uint32_t brain_of(uint32_t animal) {
  return word(animal + kBrain);
}
bool held(uint32_t system) {
  return byte(system + kHold) || byte(system + kHold2);
}
bool test(uint32_t animal, uint32_t offset) {
  uint32_t answer = 0;
  // Only the low byte is the answer, since a guest function returning a bool may leave anything in
  // the rest of eax. A failed call counts as no.
  return guest_call_virtual(animal, offset, nullptr, 0, &answer) && (answer & 0xFF);
}
void call(uint32_t slot, uint32_t self, const uint32_t *args = nullptr, uint32_t count = 0) {
  guest_call(dvh_gva[slot], self, args, count, 0, nullptr);
}

// Return buffers for the position getters, below the guest stack for the length of one
// replacement.
class Scratch {
 public:
  // Lowering g_esp by 0x40 reserves four buffers of 16 bytes, numbered 0 to 3, that guest calls
  // made meanwhile will not push over. Scopes may nest, but must end in reverse order, because
  // each destructor puts back the esp it found.
  Scratch() : esp_(g_esp) { g_esp -= 0x40; }
  ~Scratch() { g_esp = esp_; }
  uint32_t buffer(int i) const { return esp_ - 0x40 + 0x10 * uint32_t(i); }

 private:
  uint32_t esp_;
};

// The object's position; a getter that answers 0 counts as the origin.
void position(uint32_t object, uint32_t buffer, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  uint32_t at = 0;
  // The getter gets the buffer as its argument, yet the coordinates are read from the address it
  // returns, which need not be the buffer.
  if (!guest_call_virtual(object, 0x20, &buffer, 1, &at) || !at) return;
  for (int i = 0; i < 3; ++i) read_float(at + 4 * uint32_t(i), &out[i]);
}
uint32_t player() {
  return dvh_gva[kPlayer] ? word(dvh_gva[kPlayer]) : 0;
}
double distance_to_player(uint32_t animal, const Scratch &scratch) {
  float a[3], p[3];
  position(animal, scratch.buffer(0), a);
  position(player(), scratch.buffer(1), p);
  // The result is a squared distance, so callers compare it with squared ranges.
  return active_ai_dist2_zyx(p, a);
}
float brain_float(uint32_t animal, uint32_t offset) {
  float v = 0.0f;
  read_float(brain_of(animal) + offset, &v);
  return v;
}

// ---- Physics box budget ----
int32_t boxes_of(uint32_t animal) {
  if (!animal) return 0;
  uint32_t refs[8] = {};
  // Eight reference words are read in one go, and the ones that are not 0 are counted as the boxes
  // the animal needs.
  if (!fixes::read_bytes(animal + kBoxRefs, refs, sizeof refs)) return 0;
  return active_ai_count_set(refs, 8);
}
bool boxes_allow(uint32_t animal, uint32_t replaced) {
  int32_t in_use = 0;
  for (int32_t i = 0; i < kBoxCount && dvh_gva[kBoxes]; ++i)
    if (word(dvh_gva[kBoxes] + uint32_t(i) * dvh_layout)) ++in_use;
  const int32_t needed = boxes_of(animal), freed = boxes_of(replaced);
  // The boxes of the animal to be replaced are credited before it is gone. With 48 of 50 in use,
  // an animal needing 5 is refused in a free slot (53), but allowed in place of one that holds 3
  // (50).
  if (active_ai_boxes_allow(in_use, needed, freed, kBoxCount)) return true;
  // Only the first refusal is logged, as the same animal may be refused again on each update.
  if (s.box_refusals++ == 0)
    lx_log("ce",
           "active AI: an animal was left inactive, the physics could not hold it (%d of %d boxes in use, it "
           "needs %d%s)",
           in_use, kBoxCount, needed, replaced ? " less the one it would replace" : "");
  return false;
}

// ---- The inactive list ----
uint32_t take_node(uint32_t system) {
  const uint32_t free_head = dvh_gva[kPoolFree];
  // Nodes given back by remove_inactive are used first. Otherwise the next 12 bytes of the pool
  // block are handed out, after asking the game to refill the pool when the block is used up. The
  // answer is 0 if that yields nothing.
  if (const uint32_t node = word(free_head)) {
    write_u32(free_head, word(node));
    return node;
  }
  uint32_t next = word(dvh_gva[kPoolNext]);
  if (next == word(dvh_gva[kPoolEnd])) {
    call(kRefill, system + kList);
    next = word(dvh_gva[kPoolNext]);
  }
  if (next) write_u32(dvh_gva[kPoolNext], next + 12);
  return next;
}
void append_inactive(uint32_t system, uint32_t animal) {
  const uint32_t sentinel = word(system + kList), node = take_node(system);
  if (!sentinel || !node) return;
  // A node holds next at 0, previous at 4 and the animal at 8, in a ring closed by the sentinel.
  // The old last node must be read before the sentinel's previous link is overwritten. In an empty
  // ring it is the sentinel itself, so the same writes also set the first link.
  const uint32_t last = word(sentinel + 4);
  write_u32(node + 8, animal);
  write_u32(node, sentinel);
  write_u32(node + 4, last);
  write_u32(last, node);
  write_u32(sentinel + 4, node);
  write_u32(system + kCount, word(system + kCount) + 1);
}
void remove_inactive(uint32_t system, uint32_t animal) {
  const uint32_t sentinel = word(system + kList);
  for (uint32_t node = word(sentinel), n = 0; node && node != sentinel && n < kMostNodes;
       node = word(node), ++n) {
    if (word(node + 8) != animal) continue;
    // Both neighbours are read before the node's next word is reused as its link in the free list.
    // The walk ends with the first match, so the count drops by one at most.
    const uint32_t next = word(node), previous = word(node + 4);
    write_u32(previous, next);
    write_u32(next + 4, previous);
    write_u32(node, word(dvh_gva[kPoolFree]));
    write_u32(dvh_gva[kPoolFree], node);
    write_u32(system + kCount, word(system + kCount) - 1);
    return;
  }
}

// ---- Activation and deactivation ----
void deactivate(uint32_t system, uint32_t animal) {
  if (!animal) return;
  int32_t slot = 0;
  // An animal in no active slot is left alone, which keeps it from being appended to the inactive
  // list twice.
  for (int32_t i = limit_of(system); i >= 1 && !slot; --i)
    if (occupant(system, i) == animal) slot = i;
  if (!slot) return;
  // The slot, the list, the record's owner at 0x38 and the brain's record are all settled before
  // the brain is notified, because that call runs guest code that may look at them.
  set_occupant(system, slot, 0);
  append_inactive(system, animal);
  write_u32(activity_record(system, slot) + 0x38, 0);
  const uint32_t brain = brain_of(animal);
  write_u32(brain + kBrainRecord, 0);
  call(kNoticeOff, brain);
}

void activate(uint32_t system, uint32_t animal) {
  for (;;) {
    // Each pass either fills a free slot, gives up, or evicts one animal and tries again, so the
    // slot just freed is found by the next pass. The hold flags are tested again each time, since
    // eviction runs guest code that may have set them.
    if (held(system)) return;
    const Scratch scratch;
    active_ai_pick_t pick;
    active_ai_pick_begin(&pick, float(distance_to_player(animal, scratch)));
    for (int32_t slot = limit_of(system); slot >= 1; --slot) {
      const uint32_t other = occupant(system, slot);
      // An animal that is already active ends the attempt before any slot or list changes.
      if (other == animal) return;
      active_ai_pick_slot(&pick, slot, other != 0, other ? distance_to_player(other, scratch) : 0.0);
    }
    if (pick.free_slot > 0) {
      if (!boxes_allow(animal, 0)) return;
      const int32_t slot = pick.free_slot;
      // This mirrors deactivate: slot and list first, then the links between record, animal and
      // brain, and the notice last.
      set_occupant(system, slot, animal);
      remove_inactive(system, animal);
      const uint32_t record = activity_record(system, slot), brain = brain_of(animal);
      write_u32(record + 0x38, animal);
      write_u32(brain + kBrainRecord, record);
      call(kNoticeOn, brain);
      return;
    }
    // Every slot is taken and no occupant is farther away than the candidate, so it stays
    // inactive. With a squared distance of 100 against occupants at 225, 400 and 64, the one at
    // 400 is chosen for replacement.
    if (pick.farthest <= 0) return;
    const uint32_t replaced = occupant(system, pick.farthest);
    // The budget is tested before the eviction, so a refusal leaves the present occupant in its
    // slot.
    if (!boxes_allow(animal, replaced)) return;
    deactivate(system, replaced);
    // The notice sent during the eviction may have changed the animal's answer, so it is asked
    // again before it gets the slot.
    if (test(animal, kNever)) return;
  }
}

void deactivate_within(uint32_t system, float x, float y, float z, float radius) {
  const float centre[3] = {x, y, z};
  const float r2 = radius * radius;
  const Scratch scratch;
  for (int32_t slot = limit_of(system); slot >= 1; --slot) {
    const uint32_t animal = occupant(system, slot);
    if (!animal) continue;
    float a[3];
    position(animal, scratch.buffer(0), a);
    // The edge of the radius is outside: with a radius of 10, an animal at a squared distance of
    // 100 stays. A distance that is not a number counts as inside, so such an animal is put out
    // too.
    if (active_ai_x87_c0(active_ai_dist2_zyx(a, centre), r2)) deactivate(system, animal);
  }
}

int32_t active_count(uint32_t system) {
  int32_t n = 0;
  for (int32_t slot = 1; slot <= limit_of(system); ++slot)
    if (occupant(system, slot)) ++n;
  return n;
}

// ---- Stealth Mode around one perception call ----
class Stealth {
 public:
  // The constructor and destructor bracket one perception call, so the mode's record is closed on
  // every way out of the scope.
  Stealth() { cheats_stealth_begin(&record_); }
  ~Stealth() { cheats_stealth_end(&record_); }

 private:
  cheats_stealth_record_t record_{};
};

// A replacement's return: pops its arguments and answers eax, with the callee-saved registers
// as it found them.
void finish(const fixes::Registers &at_entry, uint32_t pops, uint32_t eax) {
  g_ebx = at_entry.ebx, g_ebp = at_entry.ebp, g_esi = at_entry.esi, g_edi = at_entry.edi;
  // At entry esp points at the return address, so 4 bytes go for it and the rest for the arguments
  // the callee must pop, for example 8 for two words. A wrong count would shift the caller's
  // stack.
  g_esp = at_entry.esp + 4 + pops;
  g_eax = eax;
}
uint32_t arg(const fixes::Registers &r, int i) {
  // Argument 0 lies just above the return address, at esp + 4. The registers saved at entry are
  // used because Scratch moves g_esp.
  return word(r.esp + 4 + 4 * uint32_t(i));
}

// ---- The replacements ----
void ai_ctor() {
  // An alias entry goes straight to the game's own function, here and in the other replacements.
  if (g_alias_entry) return s.kept[rCtor]();
  const uint32_t self = g_ecx;
  s.kept[rCtor]();
  // The registers as the game's constructor left them are kept and put back at the end, since the
  // allocations below run guest code of their own.
  const fixes::Registers after = fixes::Registers::save();
  System *chosen = nullptr;
  for (System &r : s.systems)
    if (!chosen && (r.system == 0 || r.system == self)) chosen = &r;
  if (!chosen || !self) {
    if (self) lx_log("ce", "active AI: a second AI system kept the original limit");
  } else {
    *chosen = System{};
    for (int i = 2; i >= 0; --i) {
      const uint32_t size = 64;
      uint32_t object = 0, record = 0;
      if (guest_call(dvh_gva[kNew], 0, &size, 1, 1, &object) && object) {
        const uint32_t args[2] = {0, 50};
        guest_call(dvh_gva[kRecordCtor], object, args, 2, 0, &record);
      }
      chosen->records[i] = record;
    }
    // The address is stored last, so the system counts as registered, with six slots, only once
    // its three extra records are in place.
    chosen->system = self;
  }
  after.restore();
}

void ai_dtor() {
  if (g_alias_entry) return s.kept[rDtor]();
  const fixes::Registers entry = fixes::Registers::save();
  // The extra records are destroyed through their own virtual table and the entry is cleared
  // first. The registers are then restored, because the game's destructor still needs its object
  // in ecx and its stack untouched.
  if (System *r = registered(entry.ecx)) {
    for (int i = 2; i >= 0; --i) {
      const uint32_t one = 1;
      if (r->records[i]) guest_call_virtual(r->records[i], 0, &one, 1, nullptr);
    }
    *r = System{};
  }
  entry.restore();
  s.kept[rDtor]();
}

void ai_activate() {
  if (g_alias_entry) return s.kept[rActivate]();
  const fixes::Registers r = fixes::Registers::save();
  const uint32_t animal = arg(r, 0);
  // The animal's own refusal is tested here and not at the start of activate, so other callers of
  // activate must make the same test first.
  if (animal && !test(animal, kNever)) activate(r.ecx, animal);
  finish(r, 4, g_eax);
}

void ai_deactivate() {
  if (g_alias_entry) return s.kept[rDeactivate]();
  const fixes::Registers r = fixes::Registers::save();
  deactivate(r.ecx, arg(r, 0));
  finish(r, 4, g_eax);
}

void ai_deactivate_within() {
  if (g_alias_entry) return s.kept[rWithin]();
  const fixes::Registers r = fixes::Registers::save();
  // The centre and radius arrive as float bit patterns in four stack words, hence the 16 bytes
  // popped below.
  deactivate_within(r.ecx, fixes::from_bits(arg(r, 0)), fixes::from_bits(arg(r, 1)),
                    fixes::from_bits(arg(r, 2)), fixes::from_bits(arg(r, 3)));
  finish(r, 16, g_eax);
}

float ai_time() {
  float t = 0.0f;
  read_float(word(dvh_gva[kSystemPointer]) + kTime, &t);
  return t;
}
void influence(uint32_t list, uint32_t object) {
  // The influence is stamped with the AI system's time, which ai_process sets from the frame's
  // data.
  const uint32_t args[2] = {object, fixes::bits(ai_time())};
  call(kInfluenceAdd, list, args, 2);
}

void ai_seen_by_nearest() {
  if (g_alias_entry) return s.kept[rSeen]();
  const fixes::Registers r = fixes::Registers::save();
  const uint32_t object = arg(r, 0);
  const double range = fixes::from_bits(arg(r, 1));
  {
    const Stealth stealth;
    const Scratch scratch;
    float o[3];
    position(object, scratch.buffer(0), o);
    const double range2 = range * range;
    for (int32_t slot = limit_of(r.ecx); slot >= 1; --slot) {
      const uint32_t animal = occupant(r.ecx, slot);
      if (!animal) continue;
      float a[3];
      position(animal, scratch.buffer(1), a);
      // The range must be greater than the distance: at a range of 10, an animal at a squared
      // distance of 100 does not see the object, nor does one whose distance is not a number.
      if (active_ai_x87_c0c3(range2, active_ai_dist2_zyx(a, o))) continue;
      // Slots are tried from the highest down and the first animal in range takes the influence.
      // The search ends there, so one call informs one animal at most.
      influence(word(brain_of(animal) + 8), object);
      break;
    }
  }
  finish(r, 8, g_eax);
}

void ai_heard_by_near() {
  if (g_alias_entry) return s.kept[rHeard]();
  const fixes::Registers r = fixes::Registers::save();
  const uint32_t at = arg(r, 0);
  const double range = fixes::from_bits(arg(r, 1));
  float p[3] = {};
  for (int i = 0; i < 3; ++i) read_float(at + 4 * uint32_t(i), &p[i]);
  const double range2 = range * range;
  {
    const Scratch scratch;
    for (int32_t slot = limit_of(r.ecx); slot >= 1; --slot) {
      const uint32_t animal = occupant(r.ecx, slot);
      if (!animal) continue;
      float a[3];
      position(animal, scratch.buffer(0), a);
      // Unlike the sight test, this one does not stop at the first animal: each one in range hears
      // the sound and gets the address of its position. The distance is summed in another order
      // than elsewhere, which can change the last bits of the rounding.
      if (!active_ai_x87_c0c3(range2, active_ai_dist2_zxy(a, p))) call(kHear, brain_of(animal), &at, 1);
    }
  }
  finish(r, 8, g_eax);
}

void ai_think_next() {
  if (g_alias_entry) return s.kept[rThinkNext]();
  const fixes::Registers r = fixes::Registers::save();
  uint32_t values[7] = {};
  const int32_t last = limit_of(r.ecx);
  // Slot 0 takes part in the turn as well, so seven values cover slots 0 to 6.
  for (int32_t slot = 0; slot <= last; ++slot) values[slot] = occupant(r.ecx, slot);
  int32_t index = int32_t(word(dvh_gva[kThinkIndex]));
  const int32_t at = active_ai_think_next(values, last, &index);
  write_u32(dvh_gva[kThinkIndex], uint32_t(index));
  uint32_t result = 0;
  // The index is stored in guest memory before the brain runs, so guest code called from here
  // already sees the new turn. When the round is over no brain thinks and the answer is 0.
  if (at >= 0) guest_call(dvh_gva[kThink], brain_of(values[at]), nullptr, 0, 0, &result);
  finish(r, 0, at >= 0 ? result : 0);
}

void ai_process() {
  if (g_alias_entry) return s.kept[rProcess]();
  const fixes::Registers r = fixes::Registers::save();
  const uint64_t started = perf_section_begin();
  const uint32_t self = r.ecx;
  if (byte(self + kProcessing)) {
    // While a hold flag is set, all slots are emptied first, and the inactive animals below are
    // handled as out of range.
    if (held(self)) deactivate_within(self, 0.0f, 0.0f, 0.0f, kEverywhere);
    const Scratch scratch;
    for (int32_t slot = limit_of(self); slot >= 1; --slot) {
      const uint32_t animal = occupant(self, slot);
      if (!animal) continue;
      const double off = brain_float(animal, kOffDistance);
      // An animal leaves when it asks to, or when its squared distance passes the square of its
      // off distance: with 200, a distance of 201 gives 40401 against 40000 and it goes.
      if (test(animal, kLeave) || active_ai_x87_c0(off * off, distance_to_player(animal, scratch))) {
        deactivate(self, animal);
        const uint32_t what = dvh_gva[kDeactivatedArg];
        call(kDeactivated, brain_of(animal), &what, 1);
      }
    }
    float now = 0.0f, a = 0.0f, b = 0.0f;
    read_float(arg(r, 0) + 0x14, &now);
    write_float(self + kTime, now);
    read_float(self + kPeriodA, &a);
    read_float(self + kPeriodB, &b);
    // The periodic work is due once the time is past the sum of both values: with 5 and 2, a time
    // of 7 is not enough but 7.5 is. The due flag is set even when kNoPeriodic holds the call
    // itself back.
    if (!active_ai_x87_c0c3(now, double(a) + double(b))) {
      write_u8(self + kDue, 1);
      if (!byte(dvh_gva[kNoPeriodic])) call(kPeriodic, self);
    }
    // The occupants are read afresh here, because the steps above may have emptied slots.
    for (int32_t slot = limit_of(self); slot >= 1; --slot) {
      const uint32_t animal = occupant(self, slot);
      if (!animal) continue;
      const uint32_t updater = word(word(animal + 0x28) + 0xc);
      const uint32_t args[3] = {animal, 0, dvh_gva[kUpdateArg]};
      guest_call_virtual(updater, 0x18, args, 3, nullptr);
      const uint32_t brain = brain_of(animal);
      guest_call_virtual(brain + kBrainSub, 8, nullptr, 0, nullptr);
      write_u32(brain + kBrainWord, 0);
    }
    const uint32_t sentinel = word(self + kList);
    for (uint32_t node = word(sentinel), n = 0; node && node != sentinel && n < kMostNodes;
         node = word(node), ++n) {
      const uint32_t animal = word(node + 8);
      if (test(animal, kNever)) continue;
      const double on = brain_float(animal, kOnDistance);
      // This pass serves the inactive animals that stay out of reach, at or beyond their on
      // distance, or all that do not refuse activation while the system is held.
      if (held(self) || active_ai_x87_c0c3(on * on, distance_to_player(animal, scratch)))
        call(kInactiveCall, animal);
    }
    for (uint32_t node = word(sentinel), n = 0; node && node != sentinel && n < kMostNodes;
         node = word(node), ++n) {
      const uint32_t animal = word(node + 8);
      const double on = brain_float(animal, kOnDistance);
      if (!held(self) && !test(animal, kNever) &&
          !active_ai_x87_c0c3(on * on, distance_to_player(animal, scratch))) {
        // One animal at most is activated per update, the first in list order that is near enough.
        // The walk must stop after it, since activate may unlink this node and hand it to the free
        // list. Nodes passed before it have their brain byte cleared.
        if (!test(animal, kNever)) activate(self, animal);
        break;
      }
      write_u8(brain_of(animal) + kBrainByte, 0);
    }
  }
  // The statistics count each call, including those where processing is switched off.
  const uint32_t active = uint32_t(active_count(self));
  ++s.updates;
  s.active_sum += active;
  if (active > s.most) s.most = active;
  perf_section_end(kAiSection, started);
  finish(r, 4, g_eax);
}

uint32_t write_reference(uint32_t p, uint32_t object) {
  const uint32_t args[2] = {p, object};
  uint32_t next = p;
  // The game's writer answers the position after the reference. If the call fails, the position
  // stays where it was.
  return guest_call(dvh_gva[kRefWrite], 0, args, 2, 1, &next) ? next : p;
}
uint32_t read_reference(uint32_t p, uint32_t receiver, uint32_t *object) {
  // The receiver is cleared first, so a read that fails gives a null object and not the one read
  // before.
  write_u32(receiver, 0);
  const uint32_t args[2] = {p, receiver};
  uint32_t next = p;
  if (!guest_call(dvh_gva[kRefRead], 0, args, 2, 1, &next)) next = p;
  *object = word(receiver);
  return next;
}

void ai_save() {
  if (g_alias_entry) return s.kept[rSave]();
  const fixes::Registers r = fixes::Registers::save();
  const uint32_t self = r.ecx;
  uint32_t p = arg(r, 0);
  // The saved part is laid out as the hold flag, the sub-object's own data, three words, ten slot
  // references, the inactive count and that many references. ai_load must read it in this order,
  // and the end position goes back in eax.
  write_u32(p, byte(self + kHold) ? 1 : 0);
  const uint32_t after = p + 4;
  uint32_t next = after;
  p = guest_call_virtual(self + kSubObject, 0, &after, 1, &next) ? next : after;
  for (uint32_t offset : {kTime, kPeriodB, kSaved}) {
    write_u32(p, word(self + offset));
    p += 4;
  }
  uint32_t values[7] = {}, saved[10] = {};
  const int32_t limit = limit_of(self);
  for (int32_t slot = 0; slot <= limit; ++slot) values[slot] = occupant(self, slot);
  // Ten references are written whatever the limit, with 0 for slots not in use, so the layout is
  // the same with three slots or six.
  active_ai_save_values(values, limit, saved);
  for (uint32_t v : saved) p = write_reference(p, v);
  write_u32(p, word(self + kCount));
  p += 4;
  const uint32_t sentinel = word(self + kList);
  for (uint32_t node = word(sentinel), n = 0; node && node != sentinel && n < kMostNodes;
       node = word(node), ++n)
    p = write_reference(p, word(node + 8));
  finish(r, 4, p);
}

void ai_load() {
  if (g_alias_entry) return s.kept[rLoad]();
  const fixes::Registers r = fixes::Registers::save();
  const uint32_t self = r.ecx;
  uint32_t p = arg(r, 0);
  // Saves of version 12 and below have no hold word, and reading one would shift everything after
  // it.
  if (int32_t(word(dvh_gva[kSaveVersion])) > 12) {
    write_u8(self + kHold, word(p) != 0);
    p += 4;
  }
  uint32_t next = p;
  p = guest_call_virtual(self + kSubObject, 4, &p, 1, &next) ? next : p;
  for (uint32_t offset : {kTime, kPeriodB, kSaved}) {
    write_u32(self + offset, word(p));
    p += 4;
  }
  // The current animals go back to the inactive list first, so the saved ones are activated into
  // empty slots. If the hold flag just loaded is set, activate does nothing and they remain
  // inactive.
  deactivate_within(self, 0.0f, 0.0f, 0.0f, kEverywhere);
  {
    const Scratch scratch;
    const uint32_t receiver = scratch.buffer(3);
    const int32_t activations = active_ai_load_activations(limit_of(self));
    uint32_t saved[10];
    // All ten references are read even when fewer are used, because the position must end up at
    // the inactive count. With a limit of three, entries 4 to 6 of a save are read and ignored.
    for (int i = 0; i < 10; ++i) p = read_reference(p, receiver, &saved[i]);
    for (int i = 0; i < activations; ++i)
      if (saved[i] && !test(saved[i], kNever)) activate(self, saved[i]);
    const uint32_t count = word(p);
    p += 4;
    // These references are read only to move the position forward. The inactive list already holds
    // the animals that were not activated.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t dropped;
      p = read_reference(p, receiver, &dropped);
    }
  }
  finish(r, 4, p);
}

void ai_influences() {
  if (g_alias_entry) return s.kept[rInfluences]();
  // The outer values are kept on the host stack and put back afterwards, so a nested call does not
  // spoil the context of the one around it.
  const uint32_t object = s.context_object, stack = s.context_stack;
  s.context_object = g_ecx;
  s.context_stack = g_esp;
  {
    const Stealth stealth;
    s.kept[rInfluences]();
  }
  s.context_object = object;
  s.context_stack = stack;
}

void ai_influences_tail() {
  if (g_alias_entry) return s.kept[rTail]();
  const uint32_t object = g_ecx, esp = g_esp;
  // The tail adds its work only when it runs for the same object and exactly 0x68 bytes below the
  // stack pointer ai_influences saw at entry. The offsets read below are valid for that frame
  // alone.
  if (object && s.context_object == object && s.context_stack == esp + 0x68) {
    float at[3] = {}, range = 0.0f;
    for (int i = 0; i < 3; ++i) read_float(esp + 0x20 + 4 * uint32_t(i), &at[i]);
    read_float(esp + 0x10, &range);
    {
      const Scratch scratch;
      for (int32_t slot = 4; slot <= 6; ++slot) {
        // The system is looked up again for each slot, as the influence calls run guest code.
        const uint32_t system = word(dvh_gva[kSystemPointer]);
        if (!registered(system)) break;
        const uint32_t animal = occupant(system, slot);
        if (!animal) continue;
        float a[3];
        position(animal, scratch.buffer(0), a);
        // The value from the frame is compared with a squared distance as it stands, without being
        // squared here.
        if (!active_ai_x87_c0(active_ai_dist2_zyx(a, at), range)) continue;
        // Each of the animal's eight box references is passed on as an influence of its own.
        for (uint32_t i = 0; i < 8; ++i) influence(word(object + 8), word(animal + kBoxRefs + 4 * i));
      }
    }
    // The guest calls above may have changed ecx, and the game's code that follows still expects
    // its object there.
    g_ecx = object;
  }
  s.kept[rTail]();
}

// Stealth Mode alone, with the game's limit of three.
void stealth_seen_by_nearest() {
  if (g_alias_entry) return s.kept[rSeen]();
  const Stealth stealth;
  s.kept[rSeen]();
}
void stealth_influences() {
  if (g_alias_entry) return s.kept[rInfluences]();
  const Stealth stealth;
  s.kept[rInfluences]();
}

constexpr lx_native_fn k_replacements[active_ai_override_count] = {ai_ctor,
                                                                   ai_dtor,
                                                                   ai_activate,
                                                                   ai_deactivate,
                                                                   ai_deactivate_within,
                                                                   ai_seen_by_nearest,
                                                                   ai_heard_by_near,
                                                                   ai_think_next,
                                                                   ai_process,
                                                                   ai_save,
                                                                   ai_load,
                                                                   ai_influences,
                                                                   ai_influences_tail};

}  // namespace

extern "C" {

void active_ai_configure(int32_t flag) {
  // The flag selects which hooks active_ai_install sets, so it has to be given before the
  // installation.
  s.enabled = flag != 0;
}

void active_ai_install(void) {
  if (!s.enabled) {
    // Both entries are checked before either is hooked, so Stealth Mode does not end up covering
    // only one of them.
    if (!fixes::replaceable(kInfluences) || !fixes::replaceable(kSeen)) {
      lx_log("cheats", "Stealth Mode: the perception entries have no stable entry, the mode does nothing");
      return;
    }
    guest_override_install(dvh_gva[kInfluences], stealth_influences, &s.kept[rInfluences]);
    guest_override_install(dvh_gva[kSeen], stealth_seen_by_nearest, &s.kept[rSeen]);
    return;
  }
  // Every row is checked before the first hook is set. The replacements depend on each other, and
  // a game function left in place would know nothing of slots 4 to 6.
  for (uint32_t row = 0; row < active_ai_override_count; ++row) {
    const uint32_t va = dvh_gva[k_override_ids[row]];
    if (va != active_ai_override_va(row) || !fixes::replaceable(k_override_ids[row])) {
      lx_log("ce", "active AI: sub_%08X has no stable entry: original limit kept", va);
      return;
    }
  }
  uint32_t count = 0;
  for (uint32_t row = 0; row < active_ai_override_count; ++row)
    count += guest_override_install(dvh_gva[k_override_ids[row]], k_replacements[row], &s.kept[row]) != 0;
  // The feature counts as installed only when every row was hooked.
  s.installed = count == active_ai_override_count;
  if (!s.installed)
    lx_log("ce", "active AI: %u of %u hooks installed", count, unsigned(active_ai_override_count));
}

uint32_t active_ai_installed(void) {
  return s.installed;
}
uint32_t active_ai_override_va(uint32_t row) {
  return row < active_ai_override_count ? dvh_gva[k_override_ids[row]] : 0;
}
int32_t active_ai_overrides(uint32_t va) {
  // An address missing from the table is 0 too, so a zero must not be looked up.
  if (!va) return 0;
  for (uint32_t slot : k_override_ids)
    if (dvh_gva[slot] == va) return 1;
  return 0;
}
int32_t active_ai_limit(int32_t flag) {
  return dvh_active_ai_limits[flag ? 1 : 0];
}

int32_t active_ai_think_next(const uint32_t *values, int32_t last, int32_t *index) {
  // The search starts after the last turn and does not wrap within a call. With slots 1 and 4
  // occupied and an index of 1 it gives 4, the next call gives -1, and the one after starts again
  // at slot 0.
  int32_t at = *index + 1;
  if (at >= 0)
    for (; at <= last; ++at)
      if (values[at]) return *index = at;
  return *index = -1;
}
void active_ai_pick_begin(active_ai_pick_t *pick, float own) {
  *pick = {own, -1, -1};
}
void active_ai_pick_slot(active_ai_pick_t *pick, int32_t slot, int32_t occupied, double d) {
  if (!occupied) {
    // A later free slot overwrites an earlier one, so with slots offered from the highest down,
    // free slots 5 and 2 end in 2.
    pick->free_slot = slot;
  } else if (d > double(pick->best)) {
    pick->farthest = slot;
    pick->best = float(d);
  }
}
double active_ai_dist2_zyx(const float *a, const float *b) {
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  // The order of the additions is part of the result, since it decides the rounding. Do not
  // regroup the terms or merge this with the function below.
  return (dz * dz + dy * dy) + dx * dx;
}
double active_ai_dist2_zxy(const float *a, const float *b) {
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  return (dz * dz + dx * dx) + dy * dy;
}
int32_t active_ai_x87_c0(double a, double b) {
  // This answers as the x87 compare sets C0: true for less, and also for unordered operands. A
  // plain a < b would treat a NaN the other way.
  return std::isnan(a) || std::isnan(b) || a < b;
}
int32_t active_ai_x87_c0c3(double a, double b) {
  // C0 or C3 adds equality to that, and a NaN is again true. Callers that negate the answer
  // therefore get a strict greater-than that a NaN fails.
  return std::isnan(a) || std::isnan(b) || a <= b;
}
int32_t active_ai_count_set(const uint32_t *values, int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) count += values[i] != 0;
  return count;
}
int32_t active_ai_boxes_allow(int32_t in_use, int32_t needed, int32_t freed, int32_t capacity) {
  // The sum is made in 64 bits so that large counts cannot overflow before the comparison.
  return int64_t(in_use) + needed - freed <= capacity;
}
int32_t active_ai_descending(int32_t n, int32_t *out) {
  if (n < 1) return 0;
  const int32_t m = n < 6 ? n : 6;
  // An n of 4 gives 4, 3, 2, 1, while 9 is cut to six values from 6 down to 1. The caller's array
  // needs room for six.
  for (int32_t i = 0; i < m; ++i) out[i] = m - i;
  return m;
}
void active_ai_save_values(const uint32_t *src, int32_t limit, uint32_t *dst) {
  // With a limit of 3, entries 4 to 9 are 0. With 6, entries 0 to 6 are copied and 7 to 9 are 0.
  // The source is not read past index 6.
  for (int32_t i = 0; i < 10; ++i) dst[i] = i < 4 || (i < 7 && limit >= i) ? src[i] : 0;
}
int32_t active_ai_load_activations(int32_t limit) {
  // The limit is held between 3 and 6, and one is added for slot 0: 3 gives 4 and 6 gives 7.
  return (limit < 3 ? 3 : limit > 6 ? 6 : limit) + 1;
}

int32_t active_ai_animals(uint32_t scratch, active_ai_animal_t *out, int32_t max) {
  const uint32_t system = dvh_gva[kSystemPointer] ? word(dvh_gva[kSystemPointer]) : 0;
  // 12752 bytes reach just past kDue at 0x31cc, the last field used here, so one test covers all
  // reads of the system object.
  if (!system || !guest_readable(system, 12752) || !out || max <= 0) return 0;
  // The getters below run guest code, so the caller's registers are saved and put back before the
  // return.
  const fixes::Registers registers = fixes::Registers::save();
  bool known = false;
  float me[3] = {};
  const uint32_t who = player();
  if (who && guest_readable(who, 8)) {
    position(who, scratch + 32, me);
    known = true;
  }
  int32_t filled = 0;
  auto add = [&](uint32_t animal, int32_t active) {
    // 224 bytes end right after the brain pointer at 0xdc. An animal that is skipped takes no
    // entry, so the output stays packed.
    if (!guest_readable(animal, 224) || test(animal, kNever)) return;
    float a[3];
    position(animal, scratch, a);
    // With no known player these are distances from the origin, and the known flag tells the
    // engagement rule so.
    const float dx = a[0] - me[0], dy = a[1] - me[1], dz = a[2] - me[2];
    const float distance = std::sqrt((dx * dx + dy * dy) + dz * dz);
    active_ai_animal_t &e = out[filled++];
    e.x = a[0];
    e.y = a[1];
    e.extra = 0.0f;
    read_float(animal + 0x4c, &e.extra);
    e.engaged =
        uint32_t(minimap_creature_engaged(active, known, distance, brain_float(animal, kOffDistance)));
  };
  for (int32_t slot = 1; slot <= limit_of(system) && filled < max; ++slot)
    if (const uint32_t animal = occupant(system, slot)) add(animal, 1);
  const uint32_t sentinel = word(system + kList);
  if (sentinel && guest_readable(sentinel, 12)) {
    uint32_t node = word(sentinel);
    // This walk stops after 64 nodes and checks each one for readability, so a broken list costs
    // little and is not followed into unmapped memory.
    for (int n = 0; n < 64 && filled < max && node && node != sentinel && guest_readable(node, 12); ++n) {
      add(word(node + 8), 0);
      node = word(node);
    }
  }
  registers.restore();
  return filled;
}

void active_ai_summary(void) {
  // Without updates there is no average, and the division below would be by zero. With 1000
  // updates and a sum of 2500 it prints 2.50.
  if (!s.updates) return;
  lx_log("perf-detail",
         "active AI: %llu system updates, active animals average %.2f, max %d (limit %d); its time is the AI "
         "row "
         "of the frame breakdown",
         static_cast<unsigned long long>(s.updates), double(s.active_sum) / double(s.updates), int(s.most),
         s.enabled ? 6 : 3);
}

void active_ai_reset(void) {
  // This also drops the registered systems and the kept game functions, so no replacement may run
  // after it until the hooks are installed again.
  s = State{};
}

}  // extern "C"
