// The Official 1.1 player changes.
#include "patch117_player.h"

#include <math.h>

#include "dvh_edition.h"
#include "fixes_calls.h"
#include "fixes_guest.h"
#include "guest_overrides.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kHandOffGroup = 1;
// lift_hook_004E78D2 takes one from the window each time it counts and clears the request at zero
// or below, so a request opened with 25 lasts through 24 counts and is wiped by the 25th.
constexpr int32_t kWindowFrames = 25;

// Address-table slots.
enum : uint32_t {
  kSlotInvSqrt = 51,
  kSlotDirToAngles = 65,
  kSlotViewAngles = 66,
  kSlotAnglesToDir = 67,
  kSlotReach = 68,
  kSlotRaise = 70,
  kSlotHeldCentred = 71,
  kSlotQueryOpen = 88,
  kSlotQueryClose = 89,
  kSlotQueryNext = 90,
  kSlotProbeDatum = 94,
  kSlotRotate = 95,
  kSlotHandOff = 99,
  kSlotEmptyReach = 258,
  kSlotHoldTime = 259,
  kSlotReaimCentre = 260,
  kSlotLow0 = 261,
  kSlotLow1 = 262,
  kSlotHigh0 = 263,
  kSlotHigh1 = 264,
  kSlotShoulder = 265,
  kSlotModeAfter = 266,
  kSlotBodyTurn = 267,
  kSlotProbeData = 278,
  kSlotJumpFlag = 283,
  // This slot and the two after it hold the x, y and z addresses; read_request and write_request
  // reach them as kSlotJumpX + 1 and + 2, so the three must stay adjacent in the table.
  kSlotJumpX = 284,
  kSlotClock = 343,
};

// Offsets into the player record.
constexpr uint32_t kPos = 0x30, kRotation = 0x3C, kScale = 0x4C, kSkeleton = 0x90, kViewIn = 0xD88,
                   kTarget = 0xD98, kHandObject = 0xE24, kMode = 0xE28, kGrip = 0xE30, kFollowA = 0xE44,
                   kFollowB = 0xE48, kRaiseByte = 0xE54, kFollowByte = 0xE56, kStart = 0xE58;

struct Player {
  int32_t on = 0;
  int32_t window = 0;
  // These keep the raw words of two game globals between a hook that overwrites one and the later
  // hook that puts it back. The matching flag below is set only after the word was read, so a
  // restore without a save writes nothing.
  uint32_t turn_saved = 0, reach_saved = 0;
  int32_t turn_flag = 0, reach_flag = 0;
  uint32_t room = 1024;  // the hand raise's working room below the guest stack
  lx_native_fn original = nullptr;
};
Player s;

// The jump request of the game's four globals and the window.
struct Request {
  float x, y, z;
  uint8_t flag;
};
// Stops at the first failed read and may leave the request partly filled, so its contents count
// only when this returns true.
bool read_request(Request *r) {
  return fixes::read_u8(dvh_gva[kSlotJumpFlag], &r->flag) && fixes::read_float(dvh_gva[kSlotJumpX], &r->x) &&
         fixes::read_float(dvh_gva[kSlotJumpX + 1], &r->y) &&
         fixes::read_float(dvh_gva[kSlotJumpX + 2], &r->z);
}
void write_request(const Request &r) {
  fixes::write_u8(dvh_gva[kSlotJumpFlag], r.flag);
  fixes::write_float(dvh_gva[kSlotJumpX], r.x);
  fixes::write_float(dvh_gva[kSlotJumpX + 1], r.y);
  fixes::write_float(dvh_gva[kSlotJumpX + 2], r.z);
}

float global_float(uint32_t slot, float fallback = 0.0f) {
  float v = fallback;
  fixes::read_float(dvh_gva[slot], &v);
  return v;
}
uint8_t global_byte(uint32_t slot) {
  uint8_t v = 0;
  fixes::read_u8(dvh_gva[slot], &v);
  return v;
}
uint32_t word_at(uint32_t at) {
  uint32_t v = 0;
  fixes::read_u32(at, &v);
  return v;
}
// The word of the input record whose address is at guest ebp+8.
bool input_word(uint32_t offset, uint32_t *v) {
  // Two reads: the stack slot gives the record's address, then the offset is applied to that
  // address. Both must succeed before the word may be used.
  uint32_t input = 0;
  return fixes::read_u32(g_ebp + 8, &input) && fixes::read_u32(input + offset, v);
}

// One frame of the official hand raise: its working room below the guest stack and what it
// learnt of the view and the arm.
struct Raise {
  uint32_t P, next, end;
  float V[2], R;
  // Sticky for the whole frame: once set, room, call, method, floats and normalise do no more work
  // and report failure, so a run of steps can be checked once at its end.
  bool failed;

  // Hands out consecutive pieces and takes none back. A refusal returns 0 and makes every later
  // request return 0 too, so callers that take several pieces test just the last one. The longest
  // path, a raise whose probe rotates its offset and opens the query, uses 256 bytes. Sizes are
  // multiples of 16, which keeps the pieces on the 16-byte alignment of the base.
  uint32_t room(uint32_t bytes) {
    if (failed || next + bytes > end) {
      failed = true;
      return 0;
    }
    const uint32_t at = next;
    next += bytes;
    return at;
  }
  bool floats(uint32_t at, float *v, uint32_t n) {
    if (failed || !fixes::read_bytes(at, v, 4 * n)) failed = true;
    return !failed;
  }
  bool call(uint32_t slot, uint32_t this_value, const uint32_t *args, uint32_t count, int cdecl,
            uint32_t *result = nullptr) {
    if (failed || !guest_call(dvh_gva[slot], this_value, args, count, cdecl, result)) failed = true;
    return !failed;
  }
  bool method(uint32_t object, uint32_t offset, const uint32_t *args, uint32_t count, uint32_t *result) {
    if (failed || !guest_call_virtual(object, offset, args, count, result)) failed = true;
    return !failed;
  }

  // v scaled by one Newton step of the game's inverse-square-root estimate; s = |v|^2 and the
  // refined estimate come back for the length.
  bool normalise(float v[3], float *s_out = nullptr, float *e_out = nullptr) {
    // The sum is formed in double and rounded to float once, and that float is what both the
    // estimate and the Newton step work from.
    const float s = float(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    const uint32_t arg = fixes::bits(s);
    float e = 0.0f;
    if (failed || !fixes::call_float(dvh_gva[kSlotInvSqrt], 0, &arg, 1, 1, &e)) return !(failed = true);
    // The step is e(3 - s*e*e)/2. With s = 4 and an estimate of 0.49 it gives about 0.4997, close
    // to the exact 0.5; s times that factor then gives the length, about 1.999.
    const float factor = float((3.0 - double(s) * e * e) * 0.5 * e);
    for (int i = 0; i < 3; ++i) v[i] *= factor;
    if (s_out) *s_out = s;
    if (e_out) *e_out = factor;
    return true;
  }

  // The hand's target offset along the view turned by angles, at reach R from the shoulder.
  bool aim(float a0, float a1) {
    const uint32_t in = room(16), out = room(16);
    // The angles given are relative to the view, so the view's own angles are added before the
    // conversion to a direction.
    const float turned[2] = {a0 + V[0], a1 + V[1]};
    if (!out || !fixes::write_bytes(in, turned, sizeof turned)) return !(failed = true);
    const uint32_t args[2] = {in, out};
    float d[3];
    if (!call(kSlotAnglesToDir, 0, args, 2, 1) || !floats(out, d, 3)) return false;
    // The result is an offset from the body, not a world position: the shoulder height goes onto z
    // here, holding takes it off again, and probe adds the body's position.
    const float target[3] = {R * d[0], R * d[1], R * d[2] + global_float(kSlotShoulder)};
    return fixes::write_bytes(P + kTarget, target, sizeof target) || !(failed = true);
  }
  bool aim_centre() {
    const float c0 = (global_float(kSlotLow0) + global_float(kSlotHigh0)) * 0.5f;
    const float c1 = (global_float(kSlotLow1) + global_float(kSlotHigh1)) * 0.5f;
    return aim(c0, c1);
  }
  bool raise() {
    const uint32_t zero = 0;
    return call(kSlotRaise, P, &zero, 1, 0);
  }

  // A held hand that is not centred re-aims; the mode after it.
  int32_t holding() {
    uint32_t centred = 0;
    // The mode is settled before any guest call, so every exit below, including a failed one,
    // returns the same 2 or 3.
    const int32_t after = global_byte(kSlotModeAfter) ? 2 : 3;
    // Only the low byte of the returned word is the answer; the upper bits are masked off.
    if (!call(kSlotHeldCentred, P, nullptr, 0, 0, &centred) || (centred & 0xFF)) return after;
    if (global_byte(kSlotReaimCentre)) {
      aim_centre();
      return after;
    }
    float d[3];
    if (!fixes::read_bytes(P + kTarget, d, sizeof d)) return failed = true, after;
    // Removes the shoulder height that aim added, so that the direction is measured from the
    // shoulder. Without this the angles compared with the limits would be tilted.
    d[2] -= global_float(kSlotShoulder);
    if (!normalise(d)) return after;
    const uint32_t dir = room(16), angles = room(16);
    if (!dir || !fixes::write_bytes(dir, d, sizeof d)) return failed = true, after;
    // The output address comes first here, whereas the opposite conversion in aim takes its input
    // first.
    const uint32_t args[2] = {angles, dir};
    float a[2];
    if (!call(kSlotDirToAngles, 0, args, 2, 1) || !floats(angles, a, 2)) return after;
    // The limits are relative to the view, so its angles come off before the clamp; aim adds them
    // back.
    a[0] -= V[0], a[1] -= V[1];
    const float lo0 = global_float(kSlotLow0), hi0 = global_float(kSlotHigh0);
    const float lo1 = global_float(kSlotLow1), hi1 = global_float(kSlotHigh1);
    const float c0 = a[0] < lo0 ? lo0 : a[0] > hi0 ? hi0 : a[0];
    const float c1 = a[1] < lo1 ? lo1 : a[1] > hi1 ? hi1 : a[1];
    // A hand inside both ranges keeps its target untouched. With an upper limit of 0.5, a first
    // angle of 0.7 is aimed again at 0.5 while the second angle stays as it was.
    if (c0 != a[0] || c1 != a[1]) aim(c0, c1);
    return after;
  }

  // The highest top over the body of what the hand's path from its object to its target hits;
  // -100 when nothing is hit.
  float probe() {
    float offset[3], body[3], T[3];
    if (!fixes::read_bytes(P + kTarget, offset, sizeof offset) ||
        !fixes::read_bytes(P + kPos, body, sizeof body))
      return failed = true, 0.0f;
    float first = 0.0f;
    fixes::read_float(P + kRotation, &first);
    // A first rotation component of exactly 1 means the offset is used unturned, which spares the
    // guest call; a component that could not be read takes the rotating path.
    if (first == 1.0f) {
      for (int i = 0; i < 3; ++i) T[i] = offset[i];
    } else {
      const uint32_t out = room(16), in = room(16);
      if (!in || !fixes::write_bytes(in, offset, sizeof offset)) return failed = true, 0.0f;
      const uint32_t args[2] = {out, in};
      if (!call(kSlotRotate, P + kRotation, args, 2, 0) || !floats(out, T, 3)) return 0.0f;
    }
    for (int i = 0; i < 3; ++i) T[i] += body[i];
    const uint32_t object = word_at(P + kHandObject), start_room = room(16);
    uint32_t start_at = 0;
    float S[3];
    // The start position is read from the address the method returns, not from the room passed to
    // it.
    if (!method(object, 0x20, &start_room, 1, &start_at) || !floats(start_at, S, 3)) return 0.0f;
    float d[3] = {T[0] - S[0], T[1] - S[1], T[2] - S[2]}, sq = 0.0f, e = 0.0f;
    if (!normalise(d, &sq, &e)) return 0.0f;
    // The squared length times the refined inverse root is the length: 0.25 times 2 gives 0.5.
    const float length = sq * e;
    const uint32_t u = room(16), datum = room(16), record = room(32), query = room(48);
    if (!query || !fixes::write_bytes(u, d, sizeof d)) return failed = true, 0.0f;
    const uint32_t datum_args[2] = {dvh_gva[kSlotProbeData], u};
    uint8_t bytes[16];
    if (!call(kSlotProbeDatum, datum, datum_args, 2, 0) || !fixes::read_bytes(datum, bytes, 16))
      return failed = true, 0.0f;
    const float one = 1.0f;
    // The query's 32-byte record is the start position in 12 bytes, the 16 bytes just obtained,
    // and a float 1 at offset 28.
    if (!fixes::write_bytes(record, S, sizeof S) || !fixes::write_bytes(record + 12, bytes, 16) ||
        !fixes::write_bytes(record + 28, &one, 4))
      return failed = true, 0.0f;
    // Float arguments travel as their bit patterns, because guest arguments are passed as 32-bit
    // words.
    const uint32_t open_args[3] = {record, fixes::bits(0.3f), fixes::bits(length)};
    if (!call(kSlotQueryOpen, query, open_args, 3, 0)) return 0.0f;
    const uint32_t word = room(16), corners = room(32);
    // Lies far below the -10 threshold of patch117_hand_settles, so a path without hits lets the
    // hand settle.
    float height = -100.0f;
    // The bound ends the loop even if the query never answers 0.
    for (int hits = 0; hits < 1024 && !failed; ++hits) {
      uint32_t hit = 0, owner = 0, held = 0;
      if (!call(kSlotQueryNext, query, nullptr, 0, 0, &hit) || hit == 0) break;
      const uint32_t target = word_at(hit + 32);
      // The player's own objects do not block the hand. A failed call also comes through here, and
      // the loop condition then ends the search.
      if (!method(target, 0x17C, nullptr, 0, &owner) || owner == P) continue;
      // The word is both input and output of the next call, so it must be loaded again with the
      // target for every hit. A target for which it comes back nonzero is passed over.
      if (!word || !fixes::write_u32(word, target)) break;
      if (!method(target, 0x54, &word, 1, nullptr) || !fixes::read_u32(word, &held) || held != 0) continue;
      const uint32_t corner_args[2] = {corners, corners + 16};
      float top = 0.0f;
      // The two corners take 16 bytes each, so this reads z of the second one. A top at 1.3 over a
      // body at 1.0 counts as a height of 0.3.
      if (!method(target, 0x120, corner_args, 2, nullptr) || !floats(corners + 16 + 8, &top, 1)) break;
      height = fmaxf(height, top - body[2]);
    }
    if (!word) failed = true;
    call(kSlotQueryClose, query, nullptr, 0, 0);
    return height;
  }

  // Modes 0 and 1: the raise begins, runs its probes and settles (the new mode).
  int32_t raising(int32_t mode) {
    float clock = global_float(kSlotClock);
    // The first frame stamps the start time, starts the raise and carries straight on as mode 1,
    // so the first probe happens in the same frame.
    if (mode == 0) {
      fixes::write_float(P + kStart, clock);
      mode = 1;
      if (!raise()) return 2;
    }
    // The target must be set afresh every frame before the probe, which traces towards it; a
    // blocked frame leaves the rest offset there instead.
    if (!aim_centre() || !fixes::write_u8(P + kRaiseByte, 0)) return failed = true, 2;
    float start = clock;
    fixes::read_float(P + kStart, &start);
    // After 0.4 seconds the hand goes up whatever is in the way: a start of 10.0 and a clock of
    // 10.5 skip the probe and end in mode 2.
    if (double(clock) - double(start) >= double(0.4f)) return raise(), 2;
    const float height = probe();
    if (failed) return 2;
    // The time is given as 0 because the limit was tested above, which leaves the decision to the
    // height alone.
    if (!patch117_hand_settles(0.0f, height)) {
      uint32_t skeleton = word_at(P + kSkeleton);
      float rest[3], scale = 1.0f;
      if (!fixes::read_bytes(skeleton + 516, rest, sizeof rest) || !fixes::read_float(P + kScale, &scale))
        return failed = true, 2;
      // While blocked, the hand waits at the skeleton's rest position, scaled to the player and
      // shifted by fixed amounts: a rest x of 0.2 at scale 2 becomes 0.7. Returning 1 makes the
      // next frame probe again.
      const float offset[3] = {rest[0] * scale + 0.3f, rest[1] * scale + 0.1f, rest[2] * scale + 0.2f};
      fixes::write_bytes(P + kTarget, offset, sizeof offset);
      return 1;
    }
    raise();
    return 2;
  }
};

void warn_raise() {
  lx_log("patch117", "warning: the official hand raise could not run this frame");
}

void official_hand_raise() {
  // Guest calls change the registers, and the hooked code continues with them afterwards, so each
  // way out restores this copy.
  const fixes::Registers saved = fixes::Registers::save();
  Raise r{};
  r.P = word_at(saved.ebp - 0x1E68);
  // Rounding down keeps the whole area below the interrupted stack pointer: esp 0x1000F8 with
  // 0x400 bytes gives a base of 0xFFCF0 and an end of 0x1000F0.
  const uint32_t base = (saved.esp - s.room) & ~15u;
  r.next = base;
  r.end = base + s.room;
  // The guest stack pointer moves below the working room, so what the called functions push cannot
  // overwrite the pieces handed out.
  g_esp = base;
  int32_t mode = 0;
  uint32_t grip = 0;
  const uint32_t angles = r.room(16);
  const uint32_t view_args[2] = {angles, r.P + kViewIn};
  const uint32_t reach_args[1] = {0};
  if (!r.P || !fixes::read_u32(r.P + kMode, reinterpret_cast<uint32_t *>(&mode)) ||
      !fixes::read_u32(r.P + kGrip, &grip) || !r.call(kSlotViewAngles, 0, view_args, 2, 1) ||
      !r.floats(angles, r.V, 2) || !fixes::call_float(dvh_gva[kSlotReach], r.P, reach_args, 0, 0, &r.R)) {
    warn_raise();
    saved.restore();
    return;
  }
  int32_t next = mode;
  // A grip above 3 takes precedence, so modes 0 and 1 do not run the raise while it lasts. The
  // grip is compared as a signed number, and a mode above 2 is left alone.
  if (int32_t(grip) > 3 && mode <= 2)
    next = r.holding();
  else if (mode == 0 || mode == 1)
    next = r.raising(mode);
  if (r.failed) warn_raise();
  // The mode is stored after a failure as well; a raise that fails in mode 0 or 1 therefore moves
  // on to 2 and is not tried again on the next frame.
  if (next != mode || r.failed) fixes::write_u32(r.P + kMode, uint32_t(next));
  saved.restore();
}

}  // namespace

extern "C" {

void patch117_player_configure(int32_t on) {
  s.on = on != 0;
  s.window = 0;
}

void patch117_player_install(void) {
  if (!(dvh_patch_groups & kHandOffGroup)) return;
  if (!guest_override_install(dvh_gva[kSlotHandOff], jump_handoff, &s.original))
    lx_log("patch117", "warning: the jump hand-off could not be hooked: its official fix is off");
}

void patch117_raise_room(uint32_t bytes) {
  s.room = bytes ? bytes : 1024;
}

int32_t patch117_jump_window(void) {
  return s.window;
}

void jump_handoff(void) {
  if (g_alias_entry || !s.on) return s.original();
  const uint32_t object = word_at(g_esp + 4);
  // The object's values and the pending request are taken before the original runs, since the
  // decision below needs them as they were on entry.
  float h = 0.0f, z = 0.0f;
  uint8_t b = 0;
  Request r{};
  const bool ok = fixes::read_float(object + 0x84, &h) && fixes::read_u8(object + 0x8C, &b) &&
                  fixes::read_float(object + 0x88, &z) && read_request(&r);
  int32_t window = s.window;
  s.original();
  if (!ok) return;
  // A new request is made only when the object's first value is nonzero and either its byte is set
  // or no z is pending. Otherwise the request and the window from before the call are put back,
  // undoing whatever the original did to them.
  if (h != 0.0f && (b != 0 || r.z == 0.0f)) {
    r = {0.0f, 0.0f, z, 1};
    window = kWindowFrames;
  }
  write_request(r);
  s.window = window;
}

float patch117_empty_reach(int32_t on) {
  return on ? 0.7f : 0.8f;
}
float patch117_pickup_hold_seconds(int32_t on) {
  return on ? 2.0f : 1.0f;
}
float patch117_pickup_lift(int32_t on) {
  return on ? 0.1f : 0.0f;
}
p117_jump_t patch117_jump_request(int32_t on, int32_t forced, int32_t pressed) {
  if (forced) return {0.9f, 1.0f, 1};
  // An x of 0 stands for no jump, and lift_hook_00455B6B tests for exactly that. A forced jump was
  // answered above without regard to the switch.
  return {on && pressed ? 0.9f : 0.0f, 1.0f, 0};
}
int32_t patch117_held_hand_recentred(int32_t on, int32_t r) {
  return !(on && r) ? 1 : 0;
}
int32_t patch117_hand_settles(float t, float h) {
  if (t >= 0.4f) return 1;
  // A height that is not a number counts as nothing in the way, like the probe's -100; a top at
  // -9.9 still blocks.
  return (h <= -10.0f || isnan(h)) ? 1 : 0;
}
int32_t patch117_view_follows_hand(int32_t on, int32_t *mode, int32_t moved) {
  // The rule turns round with the switch: off, a moved view follows only in mode 2; on, it follows
  // in every mode but 2, and an unmoved view also sets the mode to 3.
  if (!on) return moved && *mode == 2;
  if (!moved) {
    *mode = 3;
    return 0;
  }
  return *mode != 2;
}

void lift_hook_00455B6B(void) {
  uint32_t pressed = 0, held = 0;
  // A set low bit in the word at 0x28 leaves the frame's values as they are; the hook acts only
  // when that bit is clear and the one at 0x24 is set.
  if (!s.on || !input_word(0x28, &pressed) || (pressed & 1) || !input_word(0x24, &held)) return;
  if (patch117_jump_request(1, 0, int32_t(held & 1)).x == 0.0f) return;
  fixes::write_float(g_ebp - 0x94, 0.9f);
  fixes::write_float(g_ebp - 0x90, 1.0f);
  fixes::write_u8(g_ebp - 0x8C, 0);
}

void lift_hook_004569C8(void) {
  if (s.on) s.window = kWindowFrames;
}
void lift_hook_00460CF5(void) {
  if (s.on) s.window = kWindowFrames;
}

void lift_hook_004E78D2(void) {
  Request r{};
  if (!s.on || (g_eax & 0xFF) != 0 || !read_request(&r)) return;
  s.window -= 1;
  // Only the three floats are cleared; the flag is written back as read. The count may run below
  // zero, and the request then goes on being cleared until a new window opens.
  if (s.window <= 0) r.x = r.y = r.z = 0.0f;
  write_request(r);
}

void lift_hook_0045125D(void) {
  uint32_t held = 0;
  if (s.on && input_word(0x24, &held) && (held & 0x40)) official_hand_raise();
}

void lift_hook_004512FF(void) {
  if (s.on) g_eax = 0;
}

void lift_hook_00451212(void) {
  const uint32_t P = s.on ? word_at(g_ebp - 0x1E68) : 0;
  float z = 0.0f;
  if (P && fixes::read_float(P + kTarget + 8, &z))
    fixes::write_float(P + kTarget + 8, z + patch117_pickup_lift(1));
}

void lift_hook_004519A1(void) {
  if (s.on && g_ecx == 0) g_ecx = 1;
}

void lift_hook_0044CF9F(void) {
  if (s.on) fixes::write_u32(g_ebp - 0x3FC, 3);
}

void lift_hook_004546D7(void) {
  if (!s.on || !fixes::read_u32(dvh_gva[kSlotBodyTurn], &s.turn_saved)) return;
  // The global stays 0 until lift_hook_004546E2 or its twin restores it. Both pairs share one
  // saved word, so one pair must close before the other opens, or the zero itself would be saved.
  fixes::write_u32(dvh_gva[kSlotBodyTurn], 0);
  s.turn_flag = 1;
}
void lift_hook_0045472E(void) {
  lift_hook_004546D7();
}
void lift_hook_004546E2(void) {
  if (!s.on || !s.turn_flag) return;
  fixes::write_u32(dvh_gva[kSlotBodyTurn], s.turn_saved);
  s.turn_flag = 0;
}
void lift_hook_00454734(void) {
  lift_hook_004546E2();
}

void lift_hook_0045B916(void) {
  uint32_t grip = 0;
  const uint32_t P = s.on ? word_at(g_ebp - 0x114) : 0;
  // Grips 4 and 5 keep the game's own reach; for the others the shorter one holds until
  // lift_hook_0045B91C puts the saved word back.
  if (!P || !fixes::read_u32(P + kGrip, &grip) || grip == 4 || grip == 5) return;
  if (!fixes::read_u32(dvh_gva[kSlotEmptyReach], &s.reach_saved)) return;
  fixes::write_float(dvh_gva[kSlotEmptyReach], patch117_empty_reach(1));
  s.reach_flag = 1;
}
void lift_hook_0045B91C(void) {
  if (!s.on || !s.reach_flag) return;
  fixes::write_u32(dvh_gva[kSlotEmptyReach], s.reach_saved);
  s.reach_flag = 0;
}

void lift_hook_00461491(void) {
  if (s.on) g_eax = fixes::bits(patch117_empty_reach(1));
}

void lift_hook_00441D1D(void) {
  float hold = 0.0f;
  // Only the exact unpatched value of 1 second is replaced, so a different setting survives and a
  // second pass changes nothing.
  if (s.on && fixes::read_float(dvh_gva[kSlotHoldTime], &hold) && hold == patch117_pickup_hold_seconds(0))
    fixes::write_float(dvh_gva[kSlotHoldTime], patch117_pickup_hold_seconds(1));
}

void lift_hook_0044C1B2(void) {
  const uint32_t ebp = g_ebp, P = s.on ? word_at(ebp - 0x59C) : 0;
  uint32_t m = 0, a = 0, b = 0;
  uint8_t byte = 0;
  if (!P || !fixes::read_u32(P + kMode, &m) || int32_t(m) < 2 || !fixes::read_u32(P + kFollowB, &b) ||
      !fixes::read_u32(P + kFollowA, &a) || !fixes::read_u8(P + kFollowByte, &byte) || a || b || byte)
    return;
  float view[2], wanted[2];
  if (!fixes::read_bytes(ebp - 0x1C, view, 8) || !fixes::read_bytes(ebp - 0x38, wanted, 8)) return;
  if (m != 2) {
    float c = 0.0f;
    const float low = global_float(kSlotLow0), high = global_float(kSlotHigh0);
    if (fixes::read_float(ebp - 0x5C, &c)) {
      // Outside mode 2, the view's first angle moves by the amount the angle at ebp-0x5C passes
      // its limit: with an upper limit of 0.5, a value of 0.7 adds 0.2. Below the lower limit the
      // difference is negative.
      if (c < low) view[0] = float(double(view[0]) + (double(c) - double(low)));
      if (c > high) view[0] = float(double(view[0]) + (double(c) - double(high)));
      fixes::write_float(ebp - 0x1C, view[0]);
    }
  }
  // Compared bit by bit, so 0 and -0 count as different. A match sets mode 3; a mismatch in mode 2
  // copies the wanted angles into the view, so the next comparison can match.
  if (fixes::bits(view[0]) == fixes::bits(wanted[0]) && fixes::bits(view[1]) == fixes::bits(wanted[1]))
    m = 3;
  else if (m == 2)
    fixes::write_bytes(ebp - 0x1C, wanted, 8);
  fixes::write_u32(P + kMode, m);
}

}  // extern "C"
