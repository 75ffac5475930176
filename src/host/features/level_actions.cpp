// The level actions' records and factory, their installation, the hint action class's methods
// and the effect of starting each action.
#include "level_actions.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_save.h"
#include "fixes_guest.h"
#include "guest_overrides.h"
#include "level_actions_internal.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace level_actions {
namespace {

using fixes::read_float;
using fixes::read_u32;
using fixes::read_u8;
using fixes::write_float;
using fixes::write_u32;
using fixes::write_u8;

// Runs the extra trigger actions of custom levels. The factory hook lets the game's own factory
// run, reads the action's values through the game's lookup into a Record, and gives the trigger a
// small marked guest object. The start, load and save hooks find the Record by that object's
// address and pass other objects to the game's kept methods. Starting an action dispatches on its
// type to an effect that changes guest memory or the state in live(). undo_tables puts changed
// game values back, and reset_state returns the slots to their first values.
constexpr int kMessageBudget = 63;
// Offset in the trigger of the word that the factory checks to be at most 15 before it adds an
// action.
constexpr uint32_t kTriggerActions = 0x9c;

// The value object, value table and name table of the factory call being served.
struct Values {
  uint32_t table = 0, names = 0;
};
// Set by level_actions_factory for the length of one call and cleared at its end. Each lookup in
// value() is built from it, so the readers below work only while a factory call is being served.
Values s_values;

// ---- Reading world values ----
uint32_t value(uint32_t object, uint32_t offset) {
  // A null object reads as an absent value, so a result of nested() can be passed on unchecked;
  // read_teleport relies on this for its destinations.
  if (!object) return 0;
  const uint32_t args[4] = {s_values.names + offset, object, s_values.table, 0};
  uint32_t found = 0;
  if (!guest_call(dvh_gva[kValue], 0, args, 4, 1, &found)) return 0;
  return found;
}
// The kind word sits at +4. The readers below take 1 as a bool, 3 as an integer, 4 as a float, 5
// as a text and 6 as a nested object. An absent or unreadable value gives 0, which matches none of
// them, so the reader falls back.
uint32_t kind_of(uint32_t v) {
  uint32_t kind = 0;
  return v && read_u32(v + 4, &kind) ? kind : 0;
}
// Kinds are not converted: a value of 5.0 stored as a float (kind 4) gives the fallback here, not
// 5.
int32_t int_value(uint32_t object, uint32_t offset, int32_t fallback) {
  const uint32_t v = value(object, offset);
  uint32_t word;
  return kind_of(v) == 3 && read_u32(v + 40, &word) ? int32_t(word) : fallback;
}
bool has_int(uint32_t object, uint32_t offset) {
  return kind_of(value(object, offset)) == 3;
}
int32_t bool_value(uint32_t object, uint32_t offset, int32_t fallback) {
  const uint32_t v = value(object, offset);
  uint8_t byte;
  return kind_of(v) == 1 && read_u8(v + 40, &byte) ? (byte ? 1 : 0) : fallback;
}
// On failure out keeps what it held. An integer value is refused too, so a whole number stored as
// kind 3 ends in the caller's fallback.
bool float_value(uint32_t object, uint32_t offset, float *out) {
  const uint32_t v = value(object, offset);
  return kind_of(v) == 4 && read_float(v + 40, out);
}
float float_or(uint32_t object, uint32_t offset, float fallback) {
  float f;
  return float_value(object, offset, &f) ? f : fallback;
}
// A present text: its characters' guest address and the text (up to most characters).
uint32_t text_value(uint32_t object, uint32_t offset, std::string *out, size_t most = 511) {
  const uint32_t v = value(object, offset);
  uint32_t present = 0, chars = 0;
  // A text needs kind 5, a nonzero word at +44 and a readable character pointer at +64. The
  // address returned at the end is the game's own, so find_name and particle_key can hand it
  // straight back to guest functions.
  if (kind_of(v) != 5 || !read_u32(v + 44, &present) || !present || !read_u32(v + 64, &chars)) return 0;
  std::string text(most + 1, '\0');
  if (!guest_read_string(chars, text.data(), text.size())) return 0;
  text.resize(std::strlen(text.c_str()));
  // Empty text counts as absent, and out is left as it was.
  if (text.empty()) return 0;
  if (out) *out = text;
  return chars;
}
uint32_t nested(uint32_t object, uint32_t offset) {
  const uint32_t v = value(object, offset);
  return kind_of(v) == 6 ? v : 0;
}
uint32_t find_name(uint32_t chars) {
  if (!chars) return 0;
  const uint32_t args[3] = {chars, 0, 1};
  uint32_t handle = 0;
  return guest_call(dvh_gva[kFind], 0, args, 3, 1, &handle) ? handle : 0;
}
uint32_t handle_named(uint32_t object, uint32_t offset) {
  return find_name(text_value(object, offset, nullptr));
}
uint32_t particle_key(uint32_t object, uint32_t offset) {
  const uint32_t chars = text_value(object, offset, nullptr);
  uint32_t key = 0;
  return chars && guest_call(dvh_gva[kParticleKey], 0, &chars, 1, 1, &key) ? key : 0;
}

void read_guns(Record &r, uint32_t object) {
  r.int1 = int_value(object, 10232, -1);
  r.int2 = int_value(object, 10264, 0);
  // Names lie 8 apart from 1392 and the first absent one ends the list. A name that resolves to no
  // handle is passed over without ending it. An empty list means every gun for type 103, but makes
  // a type 121 record invalid.
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t chars = text_value(object, 1392 + 8 * i, nullptr);
    if (!chars) break;
    if (const uint32_t handle = find_name(chars)) r.guns.push_back(handle);
  }
}

// Builds a table of groups by per_group destinations, stored group after group. With 3 objects per
// group, destination 1 of group 2 is at 2 * 3 + 1 = 7. An early return leaves r.valid untouched.
void read_teleport(Record &r, uint32_t object) {
  const uint32_t inner = nested(object, 1392);
  if (!inner) return;
  r.groups = int_value(inner, 5328, 0);
  r.per_group = int_value(inner, 3912, 0);
  // Checked before the sizes are multiplied: the largest table is 199 * 199 = 39601 destinations.
  if (r.groups < 1 || r.groups > 199 || r.per_group < 1 || r.per_group > 199) return;
  for (int32_t i = 0; i < r.per_group; ++i) {
    const uint32_t handle = handle_named(inner, 1400 + 8 * uint32_t(i));
    // One unresolved object ends the whole reading, because objects and destinations are paired by
    // index and a gap would shift the pairs.
    if (!handle) return;
    r.moved.push_back(handle);
  }
  r.weights.assign(size_t(r.groups), 0);
  r.shuffled.assign(size_t(r.groups), 0);
  r.destinations.assign(size_t(r.groups) * size_t(r.per_group), Destination{});
  for (int32_t j = 0; j < r.groups; ++j) {
    const uint32_t group = nested(object, 1400 + 8 * uint32_t(j));
    if (!group) continue;
    r.weights[size_t(j)] = int_value(group, 4008, 0);
    r.shuffled[size_t(j)] = uint8_t(bool_value(group, 5952, 0));
    for (int32_t k = 0; k < r.per_group; ++k) {
      const uint32_t at = nested(group, 1400 + 8 * uint32_t(k));
      Destination &d = r.destinations[size_t(j) * size_t(r.per_group) + size_t(k)];
      d.target = handle_named(at, 4416);
      // An absent flag counts as 1. The check below ties flags[0] to the position and flags[1] to
      // the angles; a destination with neither has nothing to move and is not valid.
      const uint32_t flag_offsets[4] = {4400, 4408, 4392, 4384};
      for (int f = 0; f < 4; ++f) d.flags[f] = uint8_t(bool_value(at, flag_offsets[f], 1));
      d.valid = d.flags[0] || d.flags[1];
      // With a target object the placement is read from it when the teleport happens, so no
      // written coordinates are needed.
      if (d.target) continue;
      bool position = true, angles = true;
      float a[3] = {};
      for (int c = 0; c < 3; ++c) {
        position &= float_value(at, 4600 + 8 * uint32_t(c), &d.position[c]);
        angles &= float_value(at, 4768 + 8 * uint32_t(c), &a[c]);
      }
      // A missing coordinate matters only for the half its flag moves: without the angles a
      // destination stays valid as long as flags[1] is 0.
      if ((d.flags[0] && !position) || (d.flags[1] && !angles)) d.valid = 0;
      la_quaternion(a[0], a[1], a[2], d.orientation);
    }
  }
  // A trial pick with 0 as the random number. A negative answer means that no group can be chosen,
  // the same test that random_teleport makes before it moves anything.
  r.valid = la_pick_group(r.weights.data(), r.groups, 0) >= 0;
}

// Fills a new record's values by its type; what it needs when it is made invalid.
const char *read_values(Record &r, uint32_t object) {
  // The text returned completes the factory's "lacks %s" message and matters only for an invalid
  // record. The meaning of an offset depends on the type: 5328 is the once flag for type 100, but
  // the requested AI type for 113.
  switch (r.type) {
    case 100:
      r.real[0] = float_or(object, 10776, 0.3f);
      r.int1 = int_value(object, 4824, 4500);
      r.int2 = int_value(object, 4600, 1200);
      r.int3 = int_value(object, 4608, 1200);
      r.once = bool_value(object, 5328, 0);
      r.valid = r.int1 > 0;
      return "a hold time above 0";
    case 101:
      r.real[0] = float_or(object, 10776, 0.4f);
      r.once = bool_value(object, 5328, 0);
      r.valid = 1;
      return "";
    case 102: {
      std::string text;
      char name[LA_MAP_NAME_BYTES];
      text_value(object, 3912, &text);
      r.valid = la_map_name(text.c_str(), name);
      r.text = name;
      const uint32_t offsets[4] = {4064, 4072, 4600, 4608};
      for (int i = 0; i < 4; ++i) r.real[i] = float_or(object, offsets[i], 0.0f);
      return "a map picture name";
    }
    case 103:
      // int3 becomes the first value of the action's slot, the number of reloads left: the
      // fallback of -1 never runs out. In flags, bit 0 stands for the gun in hand and bit 1 for
      // the two other carried guns.
      r.int3 = int_value(object, 4008, -1);
      r.flags = int_value(object, 5328, 1);
      read_guns(r, object);
      r.valid = 1;
      return "a gun list";
    case 104:
      r.real[0] = float_or(object, 5328, 0.0f);
      r.once = bool_value(object, 4008, 0);
      r.valid = 1;
      return "";
    case 105: {
      std::string text;
      char name[LA_VIDEO_BYTES];
      text_value(object, 3912, &text);
      r.valid = la_video_name(text.c_str(), name);
      r.text = name;
      r.once = bool_value(object, 4008, 0);
      return "a video name";
    }
    case 106: {
      std::string first, second;
      char joined[LA_HINT_BYTES];
      text_value(object, 3912, &first);
      text_value(object, 5328, &second);
      r.valid = la_hint_join(first.c_str(), second.c_str(), joined, sizeof joined);
      r.text = joined;
      return "a hint text";
    }
    case 109:
      r.int1 = int32_t(
          la_colour(int_value(object, 5952, 0), int_value(object, 5960, 0), int_value(object, 5968, 0)));
      r.key = particle_key(object, 3912);
      r.valid = r.key != 0;
      return "particles";
    case 110:
      r.key = handle_named(object, 3912);
      for (int i = 0; i < 3; ++i) r.real[i] = float_or(object, 4600 + 8 * uint32_t(i), 0.0f);
      // real[3] is used only with a target: fixed_speed then replaces the three velocity values by
      // the target's forward direction times this speed.
      r.real[3] = float_or(object, 10776, 0.0f);
      r.int1 = int_value(object, 4824, -1);
      r.int2 = bool_value(object, 5328, 1);
      r.target = handle_named(object, 4416);
      r.valid = r.key != 0;
      return "an object";
    case 111:
      r.key = handle_named(object, 3912);
      r.valid = r.key != 0;
      return "an object";
    case 112:
      r.int1 = int_value(object, 5328, -1);
      r.int2 = int_value(object, 4008, -1);
      r.valid = 1;
      return "";
    case 113:
      r.int1 = int_value(object, 5328, 5);
      r.valid = la_ai_valid(r.int1);
      return "an AI type of -1 to 7";
    case 114:
      read_teleport(r, object);
      return "destinations";
    case 115:
      r.target = handle_named(object, 984);
      r.int1 = bool_value(object, 3912, 0);
      r.int2 = bool_value(object, 4008, 0);
      r.int3 = bool_value(object, 4824, 0);
      r.flags = bool_value(object, 5328, 0);
      r.valid = r.target != 0;
      return "its object";
    case 116:
      r.target = handle_named(object, 984);
      r.real[0] = float_or(object, 10344, 0.0f);
      r.real[1] = float_or(object, 5328, 0.0f);
      r.valid = r.target != 0;
      return "its animal";
    case 117:
      r.target = handle_named(object, 3912);
      r.key = particle_key(object, 1392);
      r.real[0] = float_or(object, 5328, 1.0f);
      r.real[1] = float_or(object, 15584, 0.5f);
      r.valid = r.target && r.key;
      return "an object and particles";
    case 118:
      r.target = handle_named(object, 1392);
      // The level counts from 1 and the record from 0: an absent value gives 0, while a written 0
      // gives -1, which the check below refuses.
      r.int1 = int_value(object, 3912, 1) - 1;
      r.int2 = int_value(object, 5328, 0);
      r.valid = r.target && r.int1 >= 0 && r.int2 >= 0;
      return "an animating mesh";
    case 120:
      r.target = handle_named(object, 1392);
      r.int1 = int_value(object, 3912, 0);
      r.int2 = int_value(object, 4008, 100);
      r.int3 = bool_value(object, 5328, 0);
      // 0 is both the fallback of int1 and a count a level may ask for, so the presence of the
      // integer is tested on its own.
      r.valid = r.target && has_int(object, 3912);
      return "its trigger";
    case 121:
      read_guns(r, object);
      r.valid = !r.guns.empty();
      return "a gun list";
    default:  // 99: action scripts are not run
      return "a script";
  }
}

// Ordinals are indices into the records, so the slot count goes back to 0 with them and the next
// action made takes slot 0.
void free_records() {
  live().records.clear();
  live().records.shrink_to_fit();
  live().state.slot_count = 0;
}

// ---- Effects ----
void reload_gun(const Record &r, uint32_t gun, bool *done) {
  uint32_t table = 0;
  // Only an object whose first word is the gun class's method table is touched, since the offsets
  // used below have their meaning in that class alone.
  if (!gun || !read_u32(gun, &table) || table != dvh_gva[kGunTable]) return;
  if (!r.guns.empty()) {
    bool listed = false;
    for (uint32_t handle : r.guns) listed |= object_of(handle) == gun;
    if (!listed) return;
  }
  uint32_t full = 0;
  if (!read_u32(gun + 0x68, &full)) return;
  // done is set after a successful write and never cleared here, so a caller can pass one flag
  // through several guns and learn whether at least one was reloaded.
  if (write_u32(gun + 0x6c, uint32_t(la_reload_rounds(r.int1, r.int2, int32_t(full))))) *done = true;
}

void reload_carried(const Record &r) {
  int32_t *slot = r.ordinal < LA_SLOTS ? &live().state.slots[r.ordinal] : nullptr;
  // A slot of 0 means the reloads are used up, a positive one counts down and a negative one stays
  // as it is. An action whose ordinal lies beyond the slots has no limit.
  if (slot && *slot == 0) return;
  const uint32_t player = datum(kPlayer);
  uint32_t hand = 0, other[2] = {};
  // The hand must be readable, but the two other reads may fail: their entries then stay 0, which
  // reload_gun passes over.
  if (!player || !read_u32(player + 0xe34, &hand)) return;
  read_u32(player + 0xe38, &other[0]);
  read_u32(player + 0xe3c, &other[1]);
  bool done = false;
  if (r.flags & 1) reload_gun(r, hand, &done);
  // The gun in hand may also stand in one of these two words. Leaving it out keeps it from being
  // reloaded twice when both bits are set, or at all when only bit 1 is.
  if (r.flags & 2)
    for (uint32_t gun : other)
      if (gun != hand) reload_gun(r, gun, &done);
  // One start costs one use however many guns it filled, and none when no gun was written: a slot
  // of 2 goes to 1 even if three guns were reloaded.
  if (done && slot && *slot > 0) --*slot;
}

// One recoloured particle type: before is the colour found at the first change and set the last
// one written here. undo_tables needs both, to tell its own colour from one written later by
// something else.
struct Colour {
  uint32_t key, object, before, set;
};
std::vector<Colour> s_colours;
// The same bookkeeping for a trigger's restart count; record is the trigger's guest address and
// handle the name by which the entry is found again.
struct FireCount {
  uint32_t handle, record;
  int32_t before, set;
};
std::vector<FireCount> s_fire_counts;

uint32_t particle_type(uint32_t key) {
  const uint32_t args[2] = {key, 0};
  uint32_t type = 0;
  return key && guest_call(dvh_gva[kParticle], 0, args, 2, 1, &type) ? type : 0;
}

void particle_colour(const Record &r) {
  const uint32_t type = particle_type(r.key);
  if (!type) return;
  // A type already in the list keeps its first before value: a colour changed from A to B and then
  // to C goes back to A on undo.
  for (Colour &c : s_colours)
    if (c.object == type) {
      c.set = uint32_t(r.int1);
      write_u32(type + 4, c.set);
      return;
    }
  uint32_t before = 0;
  // At most 32 types are noted. Once the list is full, or the old colour cannot be read, the type
  // is not recoloured, since there would be no value to put back.
  if (s_colours.size() >= 32 || !read_u32(type + 4, &before)) return;
  s_colours.push_back({r.key, type, before, uint32_t(r.int1)});
  write_u32(type + 4, uint32_t(r.int1));
}

void fixed_speed(const Record &r) {
  const uint32_t object = object_of(r.key);
  float velocity[3] = {r.real[0], r.real[1], r.real[2]};
  bool ok = object && has_physics(object);
  // With a reference object its present orientation decides the velocity, and the action is
  // refused when that object cannot be placed.
  if (ok && r.target) {
    float position[3], orientation[4];
    const uint32_t reference = object_of(r.target);
    ok = reference && placement(reference, position, orientation);
    if (ok) {
      la_forward(orientation, velocity);
      for (float &v : velocity) v *= r.real[3];
    }
  }
  if (!ok) {
    message("ActionType %d: %s is not in the level, or has no physics", 110, "an object");
    return;
  }
  // Nothing is written to the object here: the state keeps the velocity under the object's handle,
  // and type 111 ends it by the same handle.
  la_fixed_set(&live().state, r.key, velocity, r.int2, la_fixed_seconds(r.int1));
}

void random_teleport(Record &r) {
  const int32_t group = la_pick_group(r.weights.data(), r.groups, la_random(&live().seed));
  if (group < 0) return;
  std::vector<int32_t> list(size_t(r.per_group));
  for (int32_t i = 0; i < r.per_group; ++i) list[size_t(i)] = i;
  for (int32_t i = 0; i < r.per_group; ++i) {
    // In a shuffled group la_shuffle is given the number of entries left, which for 3 objects is
    // 3, then 2, then 1. Otherwise object i goes to destination i. A teleport that fails does not
    // stop the ones after it.
    const int32_t at =
        r.shuffled[size_t(group)] ? la_shuffle(list.data(), r.per_group - i, la_random(&live().seed)) : i;
    teleport(r.moved[size_t(i)], r.destinations[size_t(group) * size_t(r.per_group) + size_t(at)], 114);
  }
}

// A word cleared on the guest stack that a virtual method fills; its answer.
uint32_t fill_word(uint32_t object, uint32_t offset) {
  // Lowering g_esp reserves the word below the guest's live stack, so the called method's own
  // pushes do not overwrite it. It is cleared first so that a failed call answers 0, and read
  // before the stack is given back.
  g_esp -= 4;
  const uint32_t word = g_esp;
  write_u32(word, 0);
  guest_call_virtual(object, offset, &word, 1, nullptr);
  uint32_t answer = 0;
  read_u32(word, &answer);
  g_esp += 4;
  return answer;
}

void use_object(const Record &r) {
  const uint32_t object = object_of(r.target);
  if (!object) {
    message("ActionType %d: %s is not in the level", 115, "its object");
    return;
  }
  const uint32_t flag = dvh_gva[kUseFlag] + 1;
  uint8_t kept = 0;
  // The slot itself is tested for 0 because flag is one past it: an unset slot would give address
  // 1, which read_u8 does not reject as null.
  const bool flag_ok = dvh_gva[kUseFlag] && read_u8(flag, &kept);
  // The flag is raised only around the virtual call, and the byte found before is put back
  // straight after it.
  if (flag_ok && r.int1) write_u8(flag, 1);
  const uint32_t zero = 0;
  guest_call_virtual(object, 0x170, &zero, 1, nullptr);
  if (flag_ok) write_u8(flag, kept);
  uint32_t table = 0, rounds = 0;
  if (r.int2 && read_u32(object, &table) && table == dvh_gva[kGunTable] && read_u32(object + 0x6c, &rounds))
    write_u32(object + 0x6c, uint32_t(la_rounds_left(int32_t(rounds), r.int3)));
  // A nonzero flags leaves out what follows: the raised use count and the request sent to the
  // object.
  if (r.flags) return;
  uint32_t count = 0;
  if (dvh_gva[kUseCount] && read_u32(dvh_gva[kUseCount], &count)) write_u32(dvh_gva[kUseCount], count + 1);
  // Five words of 4 bytes make the 20 bytes taken from the guest stack; the method gets their
  // address as its one argument, and the same 20 bytes are given back after the call.
  g_esp -= 20;
  const uint32_t request = g_esp;
  const uint32_t words[5] = {dvh_gva[kUseRequest], 0, 0, dvh_gva[kUseTable], object};
  for (int i = 0; i < 5; ++i) write_u32(request + 4 * uint32_t(i), words[i]);
  guest_call_virtual(object, 0xc, &request, 1, nullptr);
  g_esp += 20;
}

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void jump(const Record &r) {
  const uint32_t animal = object_of(r.target);
  const uint32_t body = animal ? fill_word(animal, 0x64) : 0;
  float position[3], orientation[4];
  if (!body || !placement(body, position, orientation)) {
    message("ActionType %d: %s is not in the level", 116, "its animal");
    return;
  }
  float pitched[4], d[3];
  // real[1] tilts the body's own orientation first, so the direction taken from it follows where
  // the animal is facing at this moment.
  la_pitched(orientation, r.real[1], pitched);
  la_forward(pitched, d);
  // Word 6 is the body, words 8 to 10 a point 100 units below its position on the third axis,
  // words 11 to 13 the direction and word 14 real[0]. The order is the request's layout, so the
  // zero words must stay.
  const uint32_t words[16] = {0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              body,
                              1,
                              bits(position[0]),
                              bits(position[1]),
                              bits(position[2] - 100.0f),
                              bits(d[0]),
                              bits(d[1]),
                              bits(d[2]),
                              bits(r.real[0]),
                              0};
  motion_request(words);
}

void particle_effect(const Record &r) {
  const uint32_t object = object_of(r.target);
  // A missing object ends the action without a message, whereas an unknown particle type is
  // logged.
  if (!object) return;
  const uint32_t type = particle_type(r.key);
  float position[3], orientation[4], forward[3];
  if (!type) {
    message("ActionType %d: the game has no %s of that name", 117, "particles");
    return;
  }
  if (!placement(object, position, orientation)) return;
  la_forward(orientation, forward);
  // The particle type is passed as the method's object, followed by eight raw floats: position,
  // forward direction and the two values of the action.
  const uint32_t args[8] = {bits(position[0]), bits(position[1]), bits(position[2]), bits(forward[0]),
                            bits(forward[1]),  bits(forward[2]),  bits(r.real[0]),   bits(r.real[1])};
  guest_call(dvh_gva[kEmit], type, args, 8, 0, nullptr);
}

// Sets a trigger's restart count (when its byte allows one), noting the count before.
void keep_fire_count(uint32_t handle, uint32_t trigger, int32_t count) {
  uint8_t allows = 0;
  if (!read_u8(trigger + 0xb8, &allows) || !allows) return;
  FireCount *entry = nullptr;
  for (FireCount &f : s_fire_counts)
    if (f.handle == handle) entry = &f;
  // The count before is noted at the first change of a handle and kept through later ones. When 32
  // entries are in use or the old count is unreadable, the trigger is left alone.
  if (!entry) {
    uint32_t before = 0;
    if (s_fire_counts.size() >= 32 || !read_u32(trigger + 0xbc, &before)) return;
    s_fire_counts.push_back({handle, trigger, int32_t(before), 0});
    entry = &s_fire_counts.back();
  }
  write_u32(trigger + 0xbc, uint32_t(count));
  // undo_tables compares the trigger with this value, so it must match what was just written.
  entry->set = count;
  la_fire_keep(&live().state, handle, count);
}

void trigger_change(const Record &r) {
  const uint32_t object = object_of(r.target);
  const uint32_t trigger = object ? fill_word(object, 0x44) : 0;
  if (!trigger) {
    message("ActionType %d: %s is not in the level", 120, "its trigger");
    return;
  }
  // The count at +0xa8 and the probability at +0xac change every time; the restart count at +0xbc
  // only when int3 asks for it. Of the three, only the restart count is noted for undo_tables.
  write_u32(trigger + 0xa8, uint32_t(r.int1));
  write_u32(trigger + 0xac, la_probability(r.int2));
  if (r.int3) keep_fire_count(r.target, trigger, r.int1);
}

// ---- The player's AI types ----
struct PlayerAi {
  uint32_t player = 0;
  // The AI type each part had before its first change. Entry k means something only when bit k of
  // saved is set, so a saved type of 0 is not mistaken for none.
  int32_t first[8] = {};
  uint8_t saved = 0;
};
PlayerAi s_player_ai;

// The AI info of a part, 0 when it has none.
uint32_t ai_info(uint32_t part) {
  uint32_t holder = 0, word = 0;
  if (!read_u32(part + 0x28, &holder) || !holder || !read_u32(holder + 0x10, &word) || !word) return 0;
  // With bit 0 of this word clear, the holder's first virtual method is asked for another holder.
  // An answer is stored in the part as well, so later calls start from it; without one the old
  // holder is used.
  if (read_u32(holder + 4, &word) && !(word & 1)) {
    uint32_t answer = 0;
    if (guest_call_virtual(holder, 0, nullptr, 0, &answer) && answer) {
      write_u32(part + 0x28, answer);
      holder = answer;
    }
  }
  uint32_t info = 0;
  return guest_call(dvh_gva[kAiInfo], holder, nullptr, 0, 0, &info) ? info : 0;
}

}  // namespace

// Built at the first call, so it is ready whichever static object or hook asks for it first.
Live &live() {
  static Live s_live;
  return s_live;
}

void message(const char *format, ...) {
  Live &l = live();
  // The counter runs from 0: 63 messages are logged, the 64th call writes the closing notice and
  // raises the counter to 64, and later calls return here.
  if (l.messages > kMessageBudget) return;
  if (l.messages++ == kMessageBudget) {
    lx_log("custom-level", "later action messages are not logged");
    return;
  }
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lx_log("custom-level", "%s", line);
}

// Two steps: the slot gives an address and the word stored there is the answer. An unset slot, an
// unreadable address and a stored null all give 0.
uint32_t datum(uint32_t slot) {
  uint32_t word = 0;
  return dvh_gva[slot] && read_u32(dvh_gva[slot], &word) ? word : 0;
}

// Records hold handles, so the object's address is looked up afresh whenever an effect needs it. A
// null handle, a missing table or a failed call gives 0.
uint32_t object_of(uint32_t handle) {
  const uint32_t table = datum(kObjects);
  uint32_t object = 0;
  if (!handle || !table || !guest_call(dvh_gva[kHandle], table, &handle, 1, 0, &object)) return 0;
  return object;
}

bool has_physics(uint32_t object) {
  uint32_t record = 0, word = 0;
  return read_u32(object + 0x28, &record) && record && read_u32(record + 0xc, &word) && word != 0;
}

// A failed read can leave the arrays partly filled, so callers use them only after a true result.
bool placement(uint32_t object, float position[3], float orientation[4]) {
  for (int i = 0; i < 3; ++i)
    if (!read_float(object + 0x30 + 4 * uint32_t(i), &position[i])) return false;
  for (int i = 0; i < 4; ++i)
    if (!read_float(object + 0x3c + 4 * uint32_t(i), &orientation[i])) return false;
  return true;
}

bool teleport(uint32_t handle, const Destination &d, int type) {
  if (!d.valid || !object_of(handle)) return false;
  float position[3], orientation[4];
  // The target's placement goes into these copies and not into the record, so the next start reads
  // the target's position again.
  std::memcpy(position, d.position, sizeof position);
  std::memcpy(orientation, d.orientation, sizeof orientation);
  if (d.target) {
    const uint32_t target = object_of(d.target);
    if (!target || !placement(target, position, orientation)) {
      message("ActionType %d: %s is not in the level; nothing is moved there", type, "a destination");
      return false;
    }
  }
  const uint32_t request = guest_scratch(1, 2048);
  if (!request) return false;
  // The request holds its table, a 1 and the handle, then the position at +12, the orientation at
  // +24 and four flag bytes at +40, 44 bytes in all.
  write_u32(request, dvh_gva[kTeleportRequest]);
  write_u32(request + 4, 1);
  write_u32(request + 8, handle);
  for (int i = 0; i < 3; ++i) write_float(request + 12 + 4 * uint32_t(i), position[i]);
  for (int i = 0; i < 4; ++i) write_float(request + 24 + 4 * uint32_t(i), orientation[i]);
  // The flags go in reverse order: flags[3] lands at +40 and flags[0], the one for the position,
  // at +43.
  for (int i = 0; i < 4; ++i) write_u8(request + 40 + uint32_t(i), d.flags[3 - i]);
  return guest_call(dvh_gva[kTeleport], request, nullptr, 0, 0, nullptr) != 0;
}

void motion_request(const uint32_t words[16]) {
  // Sixteen words take 64 bytes. They stay reserved during the call, which gets their address as
  // its object and not as an argument.
  g_esp -= 64;
  const uint32_t request = g_esp;
  for (int i = 0; i < 16; ++i) write_u32(request + 4 * uint32_t(i), words[i]);
  guest_call(dvh_gva[kMotion], request, nullptr, 0, 0, nullptr);
  g_esp += 64;
}

void write_speed() {
  write_float(dvh_gva[kTimeScale], la_speed_factor(&live().state.speed));
  // Tells reset_state that the game's time scale was changed and has to be written again.
  live().speed_set = true;
}

Record *record_of(uint32_t object) {
  uint32_t marker = 0;
  // The marker turns away the game's own hints before the search, and the address must match as
  // well. The pointer returned leads into a vector that the factory may move, so it must not be
  // kept past the current hook.
  if (!read_u32(object + 8, &marker) || marker != kMarker) return nullptr;
  for (Record &r : live().records)
    if (r.object == object) return &r;
  return nullptr;
}

int32_t set_player_ai(int32_t requested) {
  const uint32_t player = datum(kPlayer);
  if (!player) return -2;
  // Another player address drops the saved types, which belonged to the parts of the player
  // before.
  if (s_player_ai.player != player) s_player_ai = PlayerAi{player};
  int32_t first = -2;
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t part = 0;
    if (!read_u32(player + 0xac + 4 * k, &part) || !part) continue;
    const uint32_t info = ai_info(part);
    uint32_t current = 0;
    if (!info || !read_u32(info + 8, &current)) continue;
    // Only the first change saves a part's type, so repeated actions do not overwrite the value
    // that undo_player_ai puts back.
    if (!(s_player_ai.saved >> k & 1)) {
      s_player_ai.first[k] = int32_t(current);
      s_player_ai.saved |= uint8_t(1u << k);
    }
    const int32_t next = la_ai_type(requested, int32_t(current));
    write_u32(info + 8, uint32_t(next));
    // The answer is the type given to the first part that has AI info, or -2 when none has; the
    // types themselves start at -1.
    if (first == -2) first = next;
  }
  live().state.player_ai = first;
  return first;
}

void undo_player_ai() {
  const uint32_t player = datum(kPlayer);
  // The types are written back only while the same player is in place; the saved set is forgotten
  // in either case.
  if (player && player == s_player_ai.player)
    for (uint32_t k = 0; k < 8; ++k) {
      uint32_t part = 0;
      if (!(s_player_ai.saved >> k & 1) || !read_u32(player + 0xac + 4 * k, &part) || !part) continue;
      if (const uint32_t info = ai_info(part)) write_u32(info + 8, uint32_t(s_player_ai.first[k]));
    }
  s_player_ai = PlayerAi{};
}

void set_fire_count(uint32_t handle, int32_t count) {
  const uint32_t object = object_of(handle);
  if (const uint32_t trigger = object ? fill_word(object, 0x44) : 0) keep_fire_count(handle, trigger, count);
}

void undo_tables() {
  undo_swaps();
  undo_player_ai();
  // A count is put back only while the trigger's handle still resolves and the count is the one
  // written here. With 3 before and 5 written, a 5 found now becomes 3, but a 4 set since then
  // stays. The colours below follow the same rule.
  for (const FireCount &f : s_fire_counts) {
    uint32_t count = 0;
    if (object_of(f.handle) && read_u32(f.record + 0xbc, &count) && int32_t(count) == f.set)
      write_u32(f.record + 0xbc, uint32_t(f.before));
  }
  for (const Colour &c : s_colours) {
    uint32_t colour = 0;
    if (particle_type(c.key) == c.object && read_u32(c.object + 4, &colour) && colour == c.set)
      write_u32(c.object + 4, c.before);
  }
  s_fire_counts.clear();
  s_colours.clear();
}

void reset_state() {
  Live &l = live();
  // The records outlive a reset, so the number of slots they use is carried over the clearing, and
  // the map rectangle with it.
  const uint32_t slot_count = l.state.slot_count;
  float rect[4];
  std::memcpy(rect, l.state.map_rect, sizeof rect);
  la_state_clear(&l.state);
  l.state.slot_count = slot_count;
  std::memcpy(l.state.map_rect, rect, sizeof rect);
  // Going back to the first values lets a once action run again and gives a type 103 action its
  // full number of reloads.
  std::memcpy(l.state.slots, l.first, sizeof l.first);
  l.pending_ai = -2;
  l.pending_video[0] = '\0';
  // The speed is written after the state was cleared, so the game gets the cleared state's factor.
  // write_speed sets speed_set itself, which is why the flag is dropped only afterwards.
  if (l.speed_set) {
    write_speed();
    l.speed_set = false;
  }
}

void start_action(Record &r) {
  if (!r.valid || !dvh_custom_level_action(r.type)) return;
  la_state_t &state = live().state;
  // The slot is marked before the effect runs, so a once action whose effect fails is still spent.
  // Beyond LA_SLOTS there is no slot to mark, and the action runs at each start.
  if (r.once && r.ordinal < LA_SLOTS) {
    if (state.slots[r.ordinal] != 0) return;
    state.slots[r.ordinal] = 1;
  }
  switch (r.type) {
    case 100:
      la_speed_slow(&state.speed, r.real[0], r.int1, r.int2, r.int3);
      write_speed();
      break;
    case 101:
      la_speed_set(&state.speed, r.real[0]);
      write_speed();
      break;
    case 102:
      std::snprintf(state.map_name, sizeof state.map_name, "%s", r.text.c_str());
      std::memcpy(state.map_rect, r.real, sizeof state.map_rect);
      break;
    case 103:
      reload_carried(r);
      break;
    case 104: {
      const uint32_t player = datum(kPlayer);
      float health, full;
      if (player && read_float(player + 0x50, &health) && read_float(player + 0x54, &full))
        write_float(player + 0x50, la_health(health, full, r.real[0]));
      break;
    }
    case 105:
      // The video is only noted here by name; this function does not play it.
      std::snprintf(live().pending_video, sizeof live().pending_video, "%s", r.text.c_str());
      break;
    case 106:
      std::snprintf(state.hint, sizeof state.hint, "%s", r.text.c_str());
      break;
    case 109:
      particle_colour(r);
      break;
    case 110:
      fixed_speed(r);
      break;
    case 111:
      la_fixed_end(&state, r.key);
      break;
    case 112:
      la_controls_set(&state, r.int1, r.int2);
      break;
    case 113:
      set_player_ai(r.int1);
      break;
    case 114:
      random_teleport(r);
      break;
    case 115:
      use_object(r);
      break;
    case 116:
      jump(r);
      break;
    case 117:
      particle_effect(r);
      break;
    case 118:
      // The swap enters the state only after it worked on the mesh, so the state holds no swap
      // that failed.
      if (swap_texture(r.target, r.int1, r.int2))
        la_swap_set(&state, r.target, r.int1, r.int2);
      else
        message("ActionType %d: %s of that name, material or frame", 118, "there is no animating mesh");
      break;
    case 120:
      trigger_change(r);
      break;
    case 121: {
      // Required by reload_gun but not used here: type 121 has no limit on its uses, and it
      // reaches the listed guns whether or not the player carries them.
      bool done = false;
      for (uint32_t handle : r.guns) reload_gun(r, object_of(handle), &done);
      break;
    }
    default:
      break;
  }
}

}  // namespace level_actions

using namespace level_actions;

extern "C" {

void level_actions_factory(void) {
  Live &l = live();
  const uint32_t esp = g_esp;
  uint32_t trigger = 0, object = 0;
  // The arguments are read before the game's factory runs, because that call moves g_esp. The
  // return address is at esp, so the first argument is at +4, the third at +12.
  guest_read32(esp + 4, &trigger);
  guest_read32(esp + 12, &object);
  Values values;
  guest_read32(esp + 16, &values.table);
  guest_read32(esp + 20, &values.names);
  l.kept[kKeptFactory]();
  if (g_alias_entry || !dvh_custom_level_active()) return;
  // The guest calls below change these registers. Both are put back at the end, so the caller sees
  // exactly what the game's own factory left.
  const uint32_t eax = g_eax, esp_after = g_esp;
  s_values = values;
  if (l.stale) {
    free_records();
    l.stale = false;
  }
  const int32_t type = int_value(object, 3904, -1);
  uint32_t actions = 0;
  if (la_creates(type) && read_u32(trigger + kTriggerActions, &actions) && actions <= 15) {
    uint32_t made = 0;
    const uint32_t size = 12;
    try {
      // Room is made before the game allocates the object, so push_back does not have to grow the
      // vector afterwards. The requests go 64, 128, 256.
      if (l.records.size() == l.records.capacity())
        l.records.reserve(l.records.empty() ? 64 : l.records.size() * 2);
      if (guest_call(dvh_gva[kNew], 0, &size, 1, 1, &made) && made) {
        // The game reused freed memory: the older record of that address is cleared.
        for (Record &r : l.records)
          if (r.object == made) r = Record{};
        Record r;
        r.object = made;
        r.type = type;
        // The ordinal is the order of creation and also picks the slot. Records cleared above stay
        // in the vector, so the ordinals of later ones do not shift.
        r.ordinal = int32_t(l.records.size());
        const char *needs = read_values(r, object);
        if (!r.valid && dvh_custom_level_action(type))
          message("ActionType %d: a trigger of it lacks %s; it does nothing", type, needs);
        // An invalid record is kept too and its object still joins the trigger; start_action then
        // returns without an effect.
        l.records.push_back(std::move(r));
      }
    } catch (const std::bad_alloc &) {
      // Running out of memory while the record is filled leaves made at 0, so no object without a
      // record is given to the trigger.
      made = 0;
    }
    if (made) {
      const Record &r = l.records.back();
      // With the hint class's method table the game treats the object as a hint, which leads its
      // start, load and save to the hooks below. These three words fill the 12 bytes asked for.
      write_u32(made, dvh_gva[kHintClass]);
      write_u32(made + 4, 1);
      write_u32(made + 8, kMarker);
      if (r.ordinal < LA_SLOTS) {
        const int32_t first = r.type == 103 ? r.int3 : 0;
        l.state.slots[r.ordinal] = l.first[r.ordinal] = first;
        l.state.slot_count = uint32_t(r.ordinal) + 1;
      }
      guest_call(dvh_gva[kAddAction], trigger, &made, 1, 0, nullptr);
    }
  }
  s_values = Values{};
  g_eax = eax;
  g_esp = esp_after;
}

void level_actions_hint_start(void) {
  Live &l = live();
  Record *r = g_alias_entry ? nullptr : record_of(g_ecx);
  if (!r) {
    // A hint of the game's own ends the level's hint.
    if (!g_alias_entry) l.state.hint[0] = '\0';
    return l.kept[kKeptStart]();
  }
  const uint32_t esp = g_esp;
  start_action(*r);
  // The method takes no argument, so only the 4-byte return address is popped, counted from the
  // esp at entry because the effect may have made guest calls.
  g_esp = esp + 4;
}

void level_actions_hint_load(void) {
  Live &l = live();
  Record *r = g_alias_entry ? nullptr : record_of(g_ecx);
  if (!r) return l.kept[kKeptLoad]();
  const uint32_t esp = g_esp;
  uint32_t pointer = 0;
  guest_read32(esp + 4, &pointer);
  // A particle colour applies as soon as the scene is read, without waiting for its trigger.
  if (r->type == 109) start_action(*r);
  // A saved game holds none of a package scene's bytes for these actions.
  const uint32_t n = la_scene_bytes(r->type, l.reading_save ? 0 : dvh_custom_level_scene_version());
  uint32_t word = 0;
  if (n == 4 && read_u32(pointer, &word)) {
    // Bit 1 of the stored word is the used mark: 2 gives 1, so a once action counts as spent,
    // while 1 gives 0.
    if ((r->type == 104 || r->type == 105) && r->ordinal < LA_SLOTS)
      l.state.slots[r->ordinal] = int32_t(word >> 1 & 1);
    // A stored type is not applied here but left in pending_ai; negative words are passed over.
    if (r->type == 113 && dvh_custom_level_action(113) && int32_t(word) >= 0 && la_ai_valid(int32_t(word)))
      l.pending_ai = int32_t(word);
  }
  // The answer in eax is the read position moved past the n bytes that belong to this action, so
  // the next reader starts at the right place. The 8 bytes popped are the return address and the
  // one argument.
  g_eax = pointer + n;
  g_esp = esp + 8;
}

void level_actions_hint_save(void) {
  Live &l = live();
  if (g_alias_entry || !record_of(g_ecx)) return l.kept[kKeptSave]();
  const uint32_t esp = g_esp;
  uint32_t pointer = 0;
  guest_read32(esp + 4, &pointer);
  // The write position goes back unchanged, as these actions store nothing in a saved game;
  // loading one must therefore read nothing for them either.
  g_eax = pointer;
  g_esp = esp + 8;
}

}  // extern "C"
