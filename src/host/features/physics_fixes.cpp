// The pelvis step and the water pacing.
#include "physics_fixes.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dvh_edition.h"
#include "cheats.h"
#include "fixes_guest.h"
#include "frame_timers.h"
#include "guest_overrides.h"
#include "hand_rules.h"
#include "lx_features.h"
#include "lx_log.h"
#include "physics_watch.h"

namespace {

constexpr uint32_t kPelvises = 8, kRing = 24, kParts = 6;
// Each entry is the first of three consecutive degrees of freedom: noclip_before takes the first
// two as sideways and the third as vertical.
constexpr uint32_t kPartDofs[kParts] = {0, 7, 14, 25, 46, 53};
constexpr int32_t kSectionPlayer = 9, kSectionOthers = 10;

enum : uint32_t {
  kSlotPelvis = 100,
  kSlotWater = 147,
  kSlotClampF = 195,
  kSlotClampH = 205,
  kSlotClampG = 212,
  kSlotPlayer = 268,
  kSlotContacts = 287,
  kSlotUsage = 300,
  kSlotPelvisRecords = 301,
  kSlotDofs = 302,
  kSlotUrgency = 303,
};
// The strides from one pelvis to the next: 768 bytes hold 64 degrees of freedom of 12 bytes, and
// 256 bytes hold one contact float for each of the same 64.
constexpr uint32_t kPelvisBytes = 220, kDofBytes = 768, kContactBytes = 256;
constexpr uint32_t kBody = 0, kHand = 25, kCrouch = 21;

struct Hand {
  rules_vec3_t offset;
  int32_t valid, escaped;
  float ring[kRing][4];
  // The slot to be written next, which is also the oldest entry once the ring is full.
  uint32_t next;
};
struct NoClip {
  // Set once predicted holds speeds from a finished No Clip step; until then the current speeds
  // are used.
  int32_t active;
  float predicted[kParts][2];
};

// physics_fixes_reset clears this with memset, so every member must be plain data for which all
// zeros is a valid start.
struct Fixes {
  hand_follow_t follow[kPelvises];
  hand_carrier_t carrier[kPelvises];
  Hand hand[kPelvises];
  NoClip noclip[kPelvises];
  uint32_t noclip_lines;
  physics_fixes_counts_t counts;
  lx_native_fn pelvis, water;
};
Fixes s;

const physics_seams_t kToolSeams = {cheats_before_pelvis, cheats_noclip, cheats_speed_factor, perf_section_begin,
                                    perf_section_end};
physics_seams_t s_seams = kToolSeams;

// One pelvis's degrees of freedom in guest memory.
struct Dofs {
  uint32_t base;
  // Position, speed and acceleration lie side by side, 4 bytes each: the speed of degree 25 is at
  // base + 304.
  uint32_t pos(uint32_t d) const { return base + 12 * d; }
  uint32_t vel(uint32_t d) const { return base + 12 * d + 4; }
  uint32_t acc(uint32_t d) const { return base + 12 * d + 8; }
  rules_vec3_t read3(uint32_t d, uint32_t field) const {
    // Starting from NaN makes a component that could not be read show up as not finite, not as a
    // plausible position at the origin.
    rules_vec3_t v{NAN, NAN, NAN};
    fixes::read_float(base + 12 * d + field, &v.x);
    fixes::read_float(base + 12 * (d + 1) + field, &v.y);
    fixes::read_float(base + 12 * (d + 2) + field, &v.z);
    return v;
  }
  void write3(uint32_t d, uint32_t field, rules_vec3_t v) const {
    fixes::write_float(base + 12 * d + field, v.x);
    fixes::write_float(base + 12 * (d + 1) + field, v.y);
    fixes::write_float(base + 12 * (d + 2) + field, v.z);
  }
};

float read_float_or(uint32_t at, float fallback) {
  float v = fallback;
  return fixes::read_float(at, &v) ? v : fallback;
}
double read_double_or(uint32_t at, double fallback) {
  double v = fallback;
  return fixes::read_bytes(at, &v, 8) ? v : fallback;
}
rules_vec3_t sub(rules_vec3_t a, rules_vec3_t b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float length(rules_vec3_t v) {
  return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

void run_timed(int32_t section) {
  const uint64_t start = s_seams.section_begin();
  s.pelvis();
  s_seams.section_end(section, start);
}

// Called when a slot is not the player's, so that a later player in the same slot does not inherit
// the follow state, carrier or hand offset of an earlier one.
void forget(uint32_t j) {
  s.follow[j].active = s.follow[j].following = 0;
  s.carrier[j].valid = 0;
  s.hand[j].valid = 0;
}

// No Clip: the parts keep their predicted speeds and feel no contact push sideways.
void noclip_before(uint32_t j, const Dofs &dof, uint32_t contacts) {
  NoClip &nc = s.noclip[j];
  for (uint32_t i = 0; i < kParts; ++i) {
    const uint32_t d = kPartDofs[i];
    float contact[3], v[2];
    // If one read fails the whole part is skipped, so a part is not changed on the strength of
    // incomplete values.
    if (!fixes::read_bytes(contacts + 4 * d, contact, sizeof contact) ||
        !fixes::read_float(dof.vel(d), &v[0]) || !fixes::read_float(dof.vel(d + 1), &v[1]))
      continue;
    float w[2] = {v[0], v[1]};
    if (nc.active)
      for (int k = 0; k < 2; ++k) w[k] = nc_horizontal_velocity(nc.predicted[i][k], v[k]);
    // At most 16 changes are counted for each stretch of No Clip, whether or not logging is on;
    // player_step resets the count when it ends.
    if (s.noclip_lines < 16 && (w[0] != v[0] || w[1] != v[1] || contact[0] != 0.0f || contact[1] != 0.0f)) {
      ++s.noclip_lines;
      if (host_perf_logging())
        host_log_perf("perf-detail",
                      "noclip part DOF %u: contact xy %.3f %.3f z %.3f, speed %.3f %.3f -> %.3f %.3f", d,
                      double(contact[0]), double(contact[1]), double(contact[2]), double(v[0]), double(v[1]),
                      double(w[0]), double(w[1]));
    }
    nc_vertical_response(contact);
    fixes::write_bytes(contacts + 4 * d, contact, sizeof contact);
    fixes::write_float(dof.vel(d), w[0]);
    fixes::write_float(dof.vel(d + 1), w[1]);
  }
}

void noclip_after(uint32_t j, const Dofs &dof, float dt) {
  NoClip &nc = s.noclip[j];
  for (uint32_t i = 0; i < kParts; ++i)
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t d = kPartDofs[i] + k;
      // Runs after the original step, whose speeds and accelerations give the speeds that
      // noclip_before applies at the next step.
      nc.predicted[i][k] =
          nc_next_velocity(read_float_or(dof.vel(d), 0.0f), read_float_or(dof.acc(d), 0.0f), dt);
    }
  nc.active = 1;
}

// The escape watch and the recovery of a runaway hand.
void watch_hand(uint32_t j, const Dofs &dof, uint32_t pelvis, bool passive, int32_t mode, int32_t grip,
                float urgency) {
  Hand &h = s.hand[j];
  hand_follow_t &f = s.follow[j];
  // A field that cannot be read enters the limit as NaN.
  const float limit = pw_hand_limit(read_float_or(pelvis + 0x34, NAN), read_float_or(pelvis + 0x94, NAN),
                                    read_float_or(pelvis + 0x98, NAN), read_float_or(pelvis + 0x9C, NAN),
                                    read_float_or(pelvis + 0xA0, NAN));
  const rules_vec3_t body = dof.read3(kBody, 0), body_vel = dof.read3(kBody, 4);
  const rules_vec3_t hand = dof.read3(kHand, 0), hand_vel = dof.read3(kHand, 4);
  rules_vec3_t world;
  hand_follow_world_velocity(&f, hand_vel, &world);
  const rules_vec3_t offset = sub(hand, body);
  const float distance = length(offset);
  // The entry is stored before any escape is logged or recovery made, so the logged history
  // includes the step that went wrong.
  float *entry = h.ring[h.next];
  entry[0] = distance, entry[1] = length(world), entry[2] = length(body_vel), entry[3] = offset.z;
  h.next = (h.next + 1) % kRing;
  // Only an offset within the limit is remembered, as hand_rest_position later uses it to place a
  // runaway hand. A NaN distance fails this test and leaves the last good offset alone.
  if (distance <= limit) {
    h.offset = offset;
    h.valid = 1;
  }
  // Two thresholds keep a hand near the edge from being reported repeatedly: 2.6 reports once, 2.2
  // changes nothing, and only a return below 1.8 allows another report.
  if (distance < 1.8f) {
    h.escaped = 0;
  } else if (distance > 2.5f && !h.escaped) {
    h.escaped = 1;
    if (s.counts.escapes_logged < 8 && host_perf_logging()) {
      ++s.counts.escapes_logged;
      log_escape(j, limit);
    }
  }
  if (!hand_recovery_needed(distance, limit)) return;
  rules_vec3_t rest, velocity;
  hand_rest_position(body, h.offset, h.valid, &rest);
  // The follow state is rebased on the body's current motion and yields the speed for the new
  // position; the two are written together, with zero acceleration, so nothing of the runaway
  // motion remains.
  hand_follow_rebase(&f, body, body_vel, &velocity);
  dof.write3(kHand, 0, rest);
  dof.write3(kHand, 4, velocity);
  dof.write3(kHand, 8, {0.0f, 0.0f, 0.0f});
  // The carrier still describes the hand before it was moved, so it must not be used for the next
  // step.
  s.carrier[j].valid = 0;
  ++s.counts.recoveries;
  // Every recovery is counted, but only the first eight are written to the log.
  if (s.counts.recoveries_logged >= 8) return;
  ++s.counts.recoveries_logged;
  lx_log("physics-watch",
         "hand-recovery: distance %.3f m (hand limit %.3f), body %.2f %.2f %.2f, hand %.2f %.2f %.2f, hand "
         "velocity "
         "%.2f %.2f %.2f, phase %d, grab %d, arm urgency %.2f, %s, reason %s; hand now %.2f %.2f %.2f",
         double(distance), double(limit), double(body.x), double(body.y), double(body.z), double(hand.x),
         double(hand.y), double(hand.z), double(hand_vel.x), double(hand_vel.y), double(hand_vel.z), mode,
         grip, double(urgency), passive ? "passive (riding the pelvis)" : "controlled",
         isfinite(distance) ? "beyond any reach" : "not finite", double(rest.x), double(rest.y),
         double(rest.z));
}

void crouch_clamp(uint32_t j, const Dofs &dof, uint32_t pelvis) {
  // All four inputs must be readable before anything is written, so position and speed are clamped
  // together or not at all.
  float h, v, c, e;
  if (!fixes::read_float(dof.pos(kCrouch), &h) || !fixes::read_float(dof.vel(kCrouch), &v) ||
      !fixes::read_float(pelvis + 0x38, &c) ||
      !fixes::read_float(dvh_gva[kSlotContacts] + kContactBytes * j + 8, &e))
    return;
  const pelvis_pair_t r = pelvis_mouth_clamps(h, v, c, e, read_double_or(dvh_gva[kSlotClampF], 0.0),
                                              read_double_or(dvh_gva[kSlotClampG], 0.0),
                                              read_double_or(dvh_gva[kSlotClampH], 0.0));
  fixes::write_float(dof.pos(kCrouch), r.x);
  fixes::write_float(dof.vel(kCrouch), r.v);
}

void player_step(uint32_t j, float dt) {
  // Comes before every read below, so any change it makes to guest memory is seen by this step.
  s_seams.before_pelvis();
  const Dofs dof{dvh_gva[kSlotDofs] + kDofBytes * j};
  const uint32_t pelvis = dvh_gva[kSlotPelvisRecords] + kPelvisBytes * j;
  const uint32_t contacts = dvh_gva[kSlotContacts] + kContactBytes * j;
  const bool alive = read_float_or(pelvis + 0xC4, 0.0f) > 0.0f;
  const bool noclip = s_seams.noclip() != 0;
  // With No Clip on but the player not alive, neither branch runs and the earlier prediction is
  // kept.
  if (noclip && alive) {
    noclip_before(j, dof, contacts);
  } else if (!noclip) {
    s.noclip[j].active = 0;
    s.noclip_lines = 0;
  }
  // All bits set reads as -1 once signed, which marks a mode or grip that could not be read, as 0
  // is a real mode.
  uint32_t player = 0, mode_word = 0xFFFFFFFFu, grip_word = 0xFFFFFFFFu;
  if (fixes::read_u32(dvh_gva[kSlotPlayer], &player) && player) {
    if (!fixes::read_u32(player + 0xE28, &mode_word)) mode_word = 0xFFFFFFFFu;
    if (!fixes::read_u32(player + 0xE30, &grip_word)) grip_word = 0xFFFFFFFFu;
  }
  const int32_t mode = int32_t(mode_word), grip = int32_t(grip_word);
  const float urgency = read_float_or(dvh_gva[kSlotUrgency], 0.0f);
  const bool passive = alive && hand_passive(mode, grip, urgency);
  ++(passive ? s.counts.passive : s.counts.controlled);

  const rules_vec3_t body = dof.read3(kBody, 0), body_vel = dof.read3(kBody, 4);
  rules_vec3_t hand = dof.read3(kHand, 0), hand_vel = dof.read3(kHand, 4);
  // A share of 0 means none of the body's motion is passed on by the carrier and damping steps;
  // only a living player with a controlled hand gets more.
  const float share = alive && !passive ? hand_frame_share(s_seams.speed_factor()) : 0.0f;
  hand_follow_t &f = s.follow[j];
  hand_carrier_t &carrier = s.carrier[j];
  if (passive || f.following) hand_follow_enter(&f, passive, body, body_vel, &hand, &hand_vel);
  hand_carrier_step(&carrier, body, body_vel, &hand, &hand_vel, share, dt);
  // Shifts the hand's speed for the duration of the original step. The shift is undone below with
  // factor -1 and must use the same body speed and share, or the difference would stay in the
  // hand.
  if (carrier.valid) hand_damping_shift(body_vel, &hand_vel, share, 1.0f);
  dof.write3(kHand, 0, hand);
  dof.write3(kHand, 4, hand_vel);

  s.pelvis();

  // The original has changed the speed, so it is read afresh before the follow or the shift is
  // taken out again.
  hand_vel = dof.read3(kHand, 4);
  if (f.following)
    hand_follow_leave(&f, &hand_vel);
  else if (carrier.valid)
    hand_damping_shift(body_vel, &hand_vel, share, -1.0f);
  dof.write3(kHand, 4, hand_vel);
  if (noclip) noclip_after(j, dof, dt);
  // Read again because the step may have changed the value since the first check.
  if (!(read_float_or(pelvis + 0xC4, 0.0f) > 0.0f)) return;
  watch_hand(j, dof, pelvis, passive, mode, grip, urgency);
  // These two bits are the x87 precision control, where 0 selects single precision; in the other
  // settings the clamp is not applied.
  if ((g_fpu_cw & 0x300) == 0) crouch_clamp(j, dof, pelvis);
}

}  // namespace

extern "C" {

void physics_fixes_install(void) {
  if (!guest_override_install(dvh_gva[kSlotPelvis], pelvic_idof, &s.pelvis))
    lx_log("host", "warning: the pelvis height clamps could not be hooked");
  if (!guest_override_install(dvh_gva[kSlotWater], water_integrate, &s.water))
    lx_log("host", "warning: the water's step pacing could not be hooked");
}

void physics_fixes_reset(void) {
  // The original functions' addresses survive the clearing, because the hooks stay installed and
  // still call through them.
  const lx_native_fn pelvis = s.pelvis, water = s.water;
  memset(&s, 0, sizeof s);
  s.pelvis = pelvis, s.water = water;
}

void physics_fixes_set_seams(const physics_seams_t *seams) {
  s_seams = seams ? *seams : kToolSeams;
}

const physics_fixes_counts_t *physics_fixes_counts(void) {
  return &s.counts;
}

void pelvic_idof(void) {
  uint32_t j = 0;
  float dt = 0.0f;
  // The arguments lie above the return address: index at +4, time step at +8. An index of 8 or
  // more would run past the per-pelvis arrays, so it goes straight to the original.
  if (g_alias_entry || !fixes::read_u32(g_esp + 4, &j) || j >= kPelvises ||
      !fixes::read_float(g_esp + 8, &dt))
    return s.pelvis();
  uint32_t usage = 0;
  // Only a usage of exactly 1 gets the player's treatment; the other pelvises run the original
  // under their own timing section.
  if (!fixes::read_u32(dvh_gva[kSlotUsage] + 4 * j, &usage) || usage != 1) {
    forget(j);
    return run_timed(kSectionOthers);
  }
  const uint64_t start = s_seams.section_begin();
  player_step(j, dt);
  s_seams.section_end(kSectionPlayer, start);
}

water_steps_t water_cadence(float pending, float step) {
  const float used = 0.999f * step;
  // Five or more steps' worth is cut to four and the surplus dropped, so a long frame cannot build
  // up a backlog. With a step of 0.01, each used step is 0.00999 and the cut starts at 0.04995.
  if (pending >= 5.0f * used) return {4, used, 0.0f};
  // Requires a step above zero, which water_integrate checks. A pending 0.025 with a step of 0.01
  // gives two steps and leaves 0.00502; rounding can push the remainder just below zero, hence the
  // clamp to 0.
  const int32_t count = int32_t(pending / used);
  const float rest = pending - float(count) * used;
  return {count, used, rest < 0.0f ? 0.0f : rest};
}

void water_integrate(void) {
  if (g_alias_entry) return s.water();
  // Kept in a local because the original may change the register, and the remainder is written
  // through this address afterwards.
  const uint32_t water = g_ecx;
  float pending = 0.0f, step = 0.0f;
  uint32_t link = 0, steps = 0;
  if (!fixes::read_float(water + 0x9C, &pending)) return s.water();
  if (!fixes::read_u32(water + 0x50, &link) || !fixes::read_u32(link, &steps) ||
      !fixes::read_float(steps + 28, &step))
    step = 0.0f;
  // Written as negated positive tests so that NaN also falls through to the original.
  if (!(pending > 0.0f && isfinite(pending)) || !(step > 0.0f && isfinite(step))) return s.water();
  const water_steps_t w = water_cadence(pending, step);
  if (w.count >= 1) {
    // The original is given a whole number of steps as its pending time; the remainder goes in
    // after it returns, so that it adds to the next frame's time.
    fixes::write_float(water + 0x9C, float(w.count) * w.step);
    s.water();
    fixes::write_float(water + 0x9C, w.rest);
    return;
  }
  // Less than one step is pending, so the original is skipped and the time is kept for a later
  // frame.
  fixes::write_float(water + 0x9C, w.rest);
  fixes::write_u32(water + 0xA0, 2);
  g_esp += 4;  // returns as the method would, without stack arguments
}

void log_escape(uint32_t pelvis, float limit) {
  // A detail line: written only while detail logging is on.
  if (pelvis >= kPelvises || !host_perf_logging()) return;
  const Hand &h = s.hand[pelvis];
  char text[900];
  size_t used = 0;
  text[0] = 0;
  for (uint32_t i = 0; i < kRing; ++i) {
    // Starting at the next slot to be written lists the steps from oldest to newest; slots not yet
    // filled print as zeros.
    const float *e = h.ring[(h.next + i) % kRing];
    char one[96];
    const int n = snprintf(one, sizeof one, "%s%.2f/%.1f/%.1f/%.1f", i ? " " : "", double(e[0]), double(e[1]),
                           double(e[2]), double(e[3]));
    // Stops before an entry that would leave less than the reserve of 48 bytes, so the text ends
    // on a complete entry. The copy below includes the terminator, which the next entry
    // overwrites.
    if (n < 0 || used + size_t(n) + 48 >= sizeof text) break;
    memcpy(text + used, one, size_t(n) + 1);
    used += size_t(n);
  }
  host_log_perf(
      "perf-detail",
      "hand-escape: pelvis %u, hand limit %.3f m, Movement Speed %.1fx; last %u steps as distance m / hand "
      "speed / body speed m/s / hand height over the body m: %s",
      pelvis, double(limit), double(s_seams.speed_factor()), kRing, text);
}

}  // extern "C"
