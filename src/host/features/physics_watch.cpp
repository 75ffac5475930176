// The physics watch.
#include "physics_watch.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "cheats.h"
#include "dvh_edition.h"
#include "fixes_guest.h"
#include "level_names.h"
#include "lx_features.h"
#include "lx_log.h"

namespace {

// The number of line kinds log_block asks pw_format for, so it has to match the cases there, 0 to
// 14. A kind added to the switch without raising this does not reach the log blocks.
constexpr int32_t kKinds = 15;
// Caps per run, which keep a flickering state from flooding the log. The eight automatic blocks
// are one budget shared by death, far hand and stuck, while invalid episodes and lost pelvises
// have their own. Manual snapshots count against none of them.
constexpr uint32_t kInvalidEpisodes = 4, kAutoBlocks = 8, kLostBlocks = 8, kPelvises = 8;
const char *const kChannel = "physics-watch";

// Indexes into dvh_gva, which holds guest addresses. Several are bases of per-pelvis arrays,
// reached by adding the pelvis index times a stride: 1 byte for the crouch flags, 4 for the usage,
// 24 for the drive, 220 for the records, 256 for the contacts and 768 for the dofs.
enum : uint32_t {
  kSlotLevel = 250,
  kSlotHint = 269,
  kSlotPlayer = 268,
  kSlotCrouchFlags = 280,
  kSlotDrive = 281,
  kSlotJumpFlag = 283,
  kSlotJumpX = 284,
  kSlotContacts = 287,
  kSlotUsage = 300,
  kSlotPelvisRecords = 301,
  kSlotDofs = 302,
  kSlotUrgency = 303,
  kSlotTarget = 304,
  kSlotWorld = 345,
};

// Maxima of the current second and of the one before.
struct Peak {
  // Start time of the current window; negative until the first feed, which is how fill_peaks knows
  // there is nothing to report.
  double window = -1.0;
  // Entries 0 to 3 are the speeds of body, right foot, left foot and hand; 4 to 6 are the
  // distances of right foot, left foot and hand from the pelvis. feed_peaks fills them in this
  // order.
  float now[7] = {}, before[7] = {};
  // The window rolls only when a sample arrives at least one second after its start. With samples
  // at 10.0, 10.9 and 11.0, the third moves the maxima of the first two into before and opens a
  // new window at 11.0.
  void feed(double t, const float *v) {
    if (window < 0.0 || t - window >= 1.0) {
      memcpy(before, now, sizeof now);
      memset(now, 0, sizeof now);
      window = t;
    }
    for (int i = 0; i < 7; ++i) {
      // A NaN would lose every comparison and vanish from the maximum, so a value that is not
      // finite is kept as infinity and stays visible in the report.
      const float x = isfinite(v[i]) ? v[i] : INFINITY;
      if (x > now[i]) now[i] = x;
    }
  }
  // Taking both windows keeps a peak visible just after a roll; with one sample per frame the
  // result covers between one and two seconds.
  float top(int i) const { return fmaxf(now[i], before[i]); }
};

// Detects a player who pushes the stick but stays in place. It fires once per spot: after firing
// she must get 1 m away from that point before it can fire again. Example: armed, pushing from t =
// 5.0 at x = 2.00 and still at x = 2.03 at t = 5.5 fires with 0.5 s and 0.03 m; it arms again once
// she is 1 m from x = 2.03.
struct Stuck {
  bool armed = false, tracking = false;
  double start = 0.0;
  float at[2] = {}, last[2] = {};
  float seconds = 0.0f, distance = 0.0f;
  // 1 when it fires.
  bool feed(double t, bool moving, float strength, float x, float y) {
    // Arming is checked before the input test, so distance covered without any stick input counts
    // too.
    if (!armed && hypotf(x - last[0], y - last[1]) >= 1.0f) armed = true;
    if (!(moving && strength >= 0.25f)) {
      tracking = false;
      return false;
    }
    const float moved = hypotf(x - at[0], y - at[1]);
    // A move of 5 cm from the anchor restarts the timing there, so slow progress does not count as
    // stuck and the reported distance stays below 0.05 m.
    if (!tracking || moved >= 0.05f) {
      tracking = true;
      start = t;
      at[0] = x, at[1] = y;
      return false;
    }
    // While unarmed the anchor and start time are kept, so time already spent pushing counts as
    // soon as the detector is armed.
    if (!armed || t - start < 0.5) return false;
    armed = tracking = false;
    last[0] = x, last[1] = y;
    seconds = float(t - start);
    distance = moved;
    return true;
  }
};

// Everything the detectors remember between frames. last is meaningful only after a frame with a
// pelvis, which had_pelvis records, and life keeps the last value seen with a pelvis.
struct Watch {
  bool started = false, request = false, invalid_now = false, had_pelvis = false, hand_armed = false;
  uint32_t invalid_episodes = 0, auto_blocks = 0, lost_blocks = 0;
  float life = 0.0f;
  Stuck stuck;
  Peak peak;
  pw_snapshot_t last;
};
Watch s;

// Seconds since the first call, on the steady clock, so changes of the system time cannot disturb
// the intervals measured by the detectors.
double host_seconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float rd(uint32_t at, float fallback = 0.0f) {
  float v = fallback;
  return fixes::read_float(at, &v) ? v : fallback;
}
// The stride is in bytes. The dof table holds 12 bytes per dof with the position at 0 and the
// velocity at 4, so a stride of 12 collects the same field of three dofs in a row. Reading stops
// at the first failure and leaves the remaining elements as they were.
bool rd3(uint32_t at, float *v, uint32_t stride = 4) {
  return fixes::read_float(at, &v[0]) && fixes::read_float(at + stride, &v[1]) &&
         fixes::read_float(at + 2 * stride, &v[2]);
}
float dist3(const float *a, const float *b) {
  return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
float len3(const float *a) {
  return sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
// Infinities and NaN count as out of range; the explicit test is needed because a NaN compares
// false with any limit.
bool bad(float v, float limit) {
  return !isfinite(v) || fabsf(v) > limit;
}
bool bad3(const float *v, float limit) {
  return bad(v[0], limit) || bad(v[1], limit) || bad(v[2], limit);
}

// The level id of the scene in play by Level Select's rule, "?" when unknown.
void level_id(char out[16]) {
  char name[21] = {};
  // Twenty bytes go into a zeroed buffer of 21, so the name is terminated even when the guest's
  // text fills all twenty.
  const bool read = dvh_gva[kSlotLevel] && fixes::read_bytes(dvh_gva[kSlotLevel], name, 20);
  if (!read || !dm_level_id(name, out, 16)) strcpy(out, "?");
}

void log_block(const pw_snapshot_t &snap, const char *label) {
  // The label is changed in a copy, so one snapshot can be logged under several labels in the same
  // frame.
  pw_snapshot_t labelled = snap;
  snprintf(labelled.label, sizeof labelled.label, "%s", label);
  char line[512];
  for (int32_t kind = 0; kind < kKinds; ++kind)
    if (pw_format(&labelled, kind, line, sizeof line)) lx_log(kChannel, "%s", line);
}

// Needs a snapshot with a pelvis, since a negative index would give a wrong table address. The
// four dof numbers are the first of three consecutive ones for body, right foot, left foot and
// hand; 12 * 25 is 0x12C, the hand offset used in pw_capture.
void feed_peaks(const pw_snapshot_t &snap, double now) {
  const uint32_t base = dvh_gva[kSlotDofs] + 768 * uint32_t(snap.pelvis);
  float v[4][3], p[4][3];
  static const uint32_t kDofs[4] = {0, 7, 14, 25};
  for (int i = 0; i < 4; ++i) {
    // An unreadable vector becomes NaN, which carries through the length and distance and ends up
    // as infinity in the peaks instead of a harmless looking zero.
    if (!rd3(base + 12 * kDofs[i] + 4, v[i], 12)) v[i][0] = v[i][1] = v[i][2] = NAN;
    if (!rd3(base + 12 * kDofs[i], p[i], 12)) p[i][0] = p[i][1] = p[i][2] = NAN;
  }
  const float values[7] = {len3(v[0]),        len3(v[1]),        len3(v[2]),       len3(v[3]),
                           dist3(p[1], p[0]), dist3(p[2], p[0]), dist3(p[3], p[0])};
  s.peak.feed(now, values);
}

void fill_peaks(pw_snapshot_t *snap) {
  if (snap->pelvis < 0 || s.peak.window < 0.0) return;
  snap->peaks_valid = 1;
  snap->left_foot_valid = 1;
  snap->drift_right = s.peak.top(4);
  snap->drift_left = s.peak.top(5);
  snap->drift_hand = s.peak.top(6);
}

// Takes one block from the shared budget. Callers ask it before testing the detail setting, so the
// budget is spent the same way whether or not the block is written.
bool auto_block() {
  if (s.auto_blocks >= kAutoBlocks) return false;
  ++s.auto_blocks;
  return true;
}

}  // namespace

extern "C" {

// The limit is the length of the vector (a + b, c, d) plus one and a half times e. With a = 0.3, b
// = 0.1, c = 0, d = 0.3 and e = 0.6 that is 0.5 + 0.9 = 1.4 m. Values that are not finite or lie
// outside the accepted ranges give the fixed 1.6 m.
float pw_hand_limit(float a, float b, float c, float d, float e) {
  const float sum = sqrtf((a + b) * (a + b) + c * c + d * d);
  if (!isfinite(sum) || !isfinite(e) || e <= 0.1f || e > 3.0f || sum > 3.0f) return 1.6f;
  return sum + 1.5f * e;
}

// Reads the guest state without touching the detectors' memory. The record is zeroed first, so a
// failed read leaves 0 unless a fallback is set, and the found flags and the pelvis index tell
// real values from missing ones.
void pw_capture(pw_snapshot_t *snap, const char *label, double now, const pw_input_t *input) {
  memset(snap, 0, sizeof *snap);
  snprintf(snap->label, sizeof snap->label, "%s", label ? label : "");
  snap->time = now;
  level_id(snap->level);
  uint32_t hint = 0xFFFFFFFFu;
  snap->hint = fixes::read_u32(dvh_gva[kSlotHint], &hint) ? int32_t(hint) : -1;
  ch_values_t cheats = {};
  int32_t free_camera = 0;
  cheats_watch(&cheats, &free_camera, &snap->speed_multiplier);
  snprintf(snap->speed, sizeof snap->speed, "%s", ch_speed_text(cheats.speed));
  snprintf(snap->jump, sizeof snap->jump, "%s", ch_multiplier_text(cheats.jump));
  snprintf(snap->camera, sizeof snap->camera, "%s", ch_camera_name(free_camera ? 1 : 0));
  snap->pelvis = -1;
  snap->hand_mode = snap->grip = -1;
  if (input) {
    snap->has_input = 1;
    snap->input = *input;
  }
  uint32_t player = 0;
  if (fixes::read_u32(dvh_gva[kSlotPlayer], &player) && player && rd3(player + 0x30, snap->location)) {
    snap->player_found = 1;
    // The identity rotation stands in for components that cannot be read.
    float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i) fixes::read_float(player + 0x3C + 4 * i, &rotation[i]);
    snap->yaw = dm_yaw(rotation);
    snap->hp = rd(player + 0x50);
    snap->hp_max = rd(player + 0x54);
    uint32_t w = 0;
    if (fixes::read_u32(player + 0xE28, &w)) snap->hand_mode = int32_t(w);
    if (fixes::read_u32(player + 0xE30, &w)) snap->grip = int32_t(w);
    uint8_t b = 0;
    if (fixes::read_u8(player + 0xE55, &b)) snap->reach_crouch = b;
  }
  // The first pelvis whose usage word is exactly 1 is taken as the player's; the index stays -1
  // when there is none.
  for (uint32_t j = 0; j < kPelvises && dvh_gva[kSlotUsage]; ++j) {
    uint32_t usage = 0;
    if (fixes::read_u32(dvh_gva[kSlotUsage] + 4 * j, &usage) && usage == 1) {
      snap->pelvis = int32_t(j);
      break;
    }
  }
  if (snap->pelvis >= 0) {
    const uint32_t j = uint32_t(snap->pelvis), dof = dvh_gva[kSlotDofs] + 768 * j;
    const uint32_t rec = dvh_gva[kSlotPelvisRecords] + 220 * j;
    rd3(dof, snap->pelvis_pos, 12);
    rd3(dof + 4, snap->pelvis_vel, 12);
    rd3(dof + 0x12C, snap->hand_pos, 12);
    rd3(dof + 0x130, snap->hand_vel, 12);
    for (int i = 0; i < 4; ++i) snap->orientation[i] = rd(dof + 12 * uint32_t(3 + i));
    snap->life = rd(rec + 0xC4);
    snap->crouch = rd(dof + 0xFC);
    snap->crouch_vel = rd(dof + 0x100);
    for (uint32_t i = 0; i < 6; ++i) snap->drive[i] = rd(dvh_gva[kSlotDrive] + 24 * j + 4 * i);
    uint8_t flag = 0;
    if (fixes::read_u8(dvh_gva[kSlotCrouchFlags] + j, &flag)) snap->crouch_flag = flag;
    snap->right_foot_contact = rd(dvh_gva[kSlotContacts] + 256 * j + 36);
    // The NaN fallback makes one unreadable float reject the whole sum, so the limit becomes 1.6 m
    // and not a number built on zeros.
    snap->hand_limit = pw_hand_limit(rd(rec + 0x34, NAN), rd(rec + 0x94, NAN), rd(rec + 0x98, NAN),
                                     rd(rec + 0x9C, NAN), rd(rec + 0xA0, NAN));
  } else {
    snap->hand_limit = 1.6f;
  }
  uint8_t flag = 0;
  if (fixes::read_u8(dvh_gva[kSlotJumpFlag], &flag)) snap->jump_flag = flag;
  rd3(dvh_gva[kSlotJumpX], snap->jump_request);
  snap->urgency = rd(dvh_gva[kSlotUrgency]);
  rd3(dvh_gva[kSlotTarget], snap->target);
  uint32_t world = 0, camera = 0;
  // Each pointer is checked before it is followed, and the camera counts as found only once its
  // position has been read.
  if (fixes::read_u32(dvh_gva[kSlotWorld], &world) && world && fixes::read_u32(world + 0x14, &camera) &&
      camera && rd3(camera + 0x30, snap->camera_pos))
    snap->camera_found = 1;
}

// The checks run in a fixed order and the first hit is named. Positions may reach 100000 and
// velocities 200 per axis; parts that were not found are skipped.
const char *pw_invalid(const pw_snapshot_t *p) {
  if (p->player_found && bad3(p->location, 100000.0f)) return "player position";
  if (p->pelvis >= 0) {
    if (bad3(p->pelvis_pos, 100000.0f)) return "pelvis position";
    if (bad3(p->pelvis_vel, 200.0f)) return "pelvis velocity";
    if (bad3(p->hand_pos, 100000.0f)) return "hand position";
    if (bad3(p->hand_vel, 200.0f)) return "hand velocity";
  }
  if (p->camera_found && bad3(p->camera_pos, 100000.0f)) return "camera position";
  const float m = p->speed_multiplier;
  // A multiplier of -1 is accepted as it is; otherwise it must lie strictly between 0 and 100.
  // Writing the test as a negation makes NaN fail as well.
  if (!(m == -1.0f || (isfinite(m) && m > 0.0f && m < 100.0f))) return "rSpeedMultiplier";
  return nullptr;
}

int32_t pw_format(const pw_snapshot_t *p, int32_t kind, char *out, size_t size) {
  if (!p || !out || size == 0) return 0;
  const bool pelvis = p->pelvis >= 0;
  const char *invalid = nullptr;
  const uint32_t st = p->input.state;
  int n = -1;
  switch (kind) {
    case 0:
      n = snprintf(out, size, "%s at %.3f s, level %s, hint %d", p->label, p->time, p->level, p->hint);
      break;
    case 1:
      n = p->player_found ? snprintf(out, size, "location %s X=%.3f Y=%.3f Z=%.3f yaw=%.3f", p->level,
                                     double(p->location[0]), double(p->location[1]), double(p->location[2]),
                                     double(p->yaw))
                          : snprintf(out, size, "location %s: player not found", p->level);
      break;
    case 2:
      n = snprintf(out, size,
                   "cheats: Movement Speed %s, Jump Height %s, camera %s; player rSpeedMultiplier %.3f",
                   p->speed, p->jump, p->camera, double(p->speed_multiplier));
      break;
    case 3:
      n = pelvis ? snprintf(
                       out, size,
                       "pelvis %d: pos %.3f %.3f %.3f, vel %.3f %.3f %.3f (%.2f m/s), orientation %.3f %.3f "
                       "%.3f %.3f, alive %.2f, hp %.1f/%.1f",
                       p->pelvis, double(p->pelvis_pos[0]), double(p->pelvis_pos[1]),
                       double(p->pelvis_pos[2]), double(p->pelvis_vel[0]), double(p->pelvis_vel[1]),
                       double(p->pelvis_vel[2]), double(len3(p->pelvis_vel)), double(p->orientation[0]),
                       double(p->orientation[1]), double(p->orientation[2]), double(p->orientation[3]),
                       double(p->life), double(p->hp), double(p->hp_max))
                 : snprintf(out, size, "pelvis: no human pelvis");
      break;
    case 4:
      n = snprintf(out, size, "crouch height %.3f (vel %.3f), jump request %.3f %.3f %.3f, voluntary %d",
                   double(p->crouch), double(p->crouch_vel), double(p->jump_request[0]),
                   double(p->jump_request[1]), double(p->jump_request[2]), p->jump_flag);
      break;
    case 5:
      if (!p->has_input) return 0;
      // The flags are single bits of the state word: 0x41 has bits 0 and 6 set and prints jump 1
      // and hand 1.
      n = snprintf(
          out, size,
          "input: move x %.2f y %.2f, state 0x%08X, hit 0x%08X (jump %d, crouch %d, hand %d, wrist %d, arm "
          "%d, grab %d, use %d)",
          double(p->input.move_x), double(p->input.move_y), st, p->input.hit, int(st & 1), int(st >> 1 & 1),
          int(st >> 6 & 1), int(st >> 4 & 1), int(st >> 3 & 1), int(st >> 7 & 1), int(st >> 5 & 1));
      break;
    case 6:
      if (!p->has_input) return 0;
      n = snprintf(
          out, size,
          "hand input: LT %d, Move Hand seen by the game %d, mouse hand button %d, right stick %.2f %.2f, "
          "pad buttons 0x%05X, host interface up %d",
          p->input.left_trigger, p->input.move_hand, p->input.mouse_hand, double(p->input.stick_x),
          double(p->input.stick_y), p->input.pad_buttons, p->input.interface_up);
      break;
    case 7:
      n = pelvis
              ? snprintf(out, size,
                         "hand: pos %.3f %.3f %.3f, vel %.3f %.3f %.3f, phase %d, grab %d, reach crouch %d",
                         double(p->hand_pos[0]), double(p->hand_pos[1]), double(p->hand_pos[2]),
                         double(p->hand_vel[0]), double(p->hand_vel[1]), double(p->hand_vel[2]), p->hand_mode,
                         p->grip, p->reach_crouch)
              : snprintf(out, size, "hand: no pelvis");
      break;
    case 8: {
      // A distance of -1 means that one of its two ends was not found.
      const float ph = pelvis ? dist3(p->pelvis_pos, p->hand_pos) : -1.0f;
      const float ch = pelvis && p->camera_found ? dist3(p->camera_pos, p->hand_pos) : -1.0f;
      const float cp = pelvis && p->camera_found ? dist3(p->camera_pos, p->pelvis_pos) : -1.0f;
      const float pp = pelvis && p->player_found ? dist3(p->location, p->pelvis_pos) : -1.0f;
      n = snprintf(
          out, size,
          "distances: pelvis->hand %.3f, camera->hand %.3f, camera->pelvis %.3f, player->pelvis %.3f",
          double(ph), double(ch), double(cp), double(pp));
      break;
    }
    case 9:
      n = p->camera_found
              ? snprintf(out, size, "camera %s at %.3f %.3f %.3f", p->camera, double(p->camera_pos[0]),
                         double(p->camera_pos[1]), double(p->camera_pos[2]))
              : snprintf(out, size, "camera %s: not found", p->camera);
      break;
    case 10:
      // Only physics_watch_read_at sets these seconds, after the stuck detector has fired, so
      // other blocks go without this line.
      if (!(p->stuck_seconds > 0.0f)) return 0;
      n = snprintf(out, size, "stuck: trying to move for %.2f s, moved %.3f m", double(p->stuck_seconds),
                   double(p->stuck_distance));
      break;
    case 11:
      invalid = pw_invalid(p);
      if (!invalid) return 0;
      n = snprintf(out, size, "out of range: %s", invalid);
      break;
    case 12:
      if (!pelvis) return 0;
      n = snprintf(
          out, size,
          "pelvis drive (Kontrol) move %.2f %.2f %.2f turn %.2f %.2f %.2f, crouch flag %d, right foot "
          "contact %.3f",
          double(p->drive[0]), double(p->drive[1]), double(p->drive[2]), double(p->drive[3]),
          double(p->drive[4]), double(p->drive[5]), p->crouch_flag, double(p->right_foot_contact));
      break;
    case 13:
      n = p->urgency > 0.0f
              ? snprintf(
                    out, size,
                    "hand target (ControlArm, body frame): urgency %.2f at %.3f %.3f %.3f; hand limit %.3f m",
                    double(p->urgency), double(p->target[0]), double(p->target[1]), double(p->target[2]),
                    double(p->hand_limit))
              : snprintf(out, size, "hand target (ControlArm): unused (rest pose); hand limit %.3f m",
                         double(p->hand_limit));
      break;
    case 14: {
      if (!pelvis || !p->peaks_valid) return 0;
      char left[24];
      if (p->left_foot_valid)
        snprintf(left, sizeof left, "%.3f m", double(p->drift_left));
      else
        snprintf(left, sizeof left, "unused");
      n = snprintf(
          out, size,
          "max relative drift (from the pelvis, last 1-2 s): hand=%.3f m, right_foot=%.3f m, left_foot=%s",
          double(p->drift_hand), double(p->drift_right), left);
      break;
    }
    default:
      return 0;
  }
  // snprintf returns the length the full text needs, so a result equal to size already means a cut
  // line, which is reported as 0.
  return n >= 0 && size_t(n) < size ? 1 : 0;
}

// Only sets a flag, so several requests before the next frame yield one snapshot.
void physics_watch_request(void) {
  s.request = true;
  lx_log(kChannel, "F9: snapshot at the next gameplay frame");
}

// Restores the caps and disarms the detectors. The next frame counts as the first again and takes
// a new starting location.
void physics_watch_reset(void) {
  s = Watch{};
}

void physics_watch_read(const pw_input_t *input) {
  physics_watch_read_at(input, host_seconds());
}

// The order of the steps matters: the peaks are fed before they are copied into the snapshot, and
// the detectors compare with the previous frame's state before it is replaced. The detail setting
// silences the automatic reports but not a requested one, and the detectors keep their state
// either way.
void physics_watch_read_at(const pw_input_t *input, double now) {
  const bool detail = host_perf_logging() != 0;
  pw_snapshot_t snap;
  pw_capture(&snap, "MANUAL SNAPSHOT", now, input);
  if (!s.started) {
    s.started = true;
    // The starting location serves as the last reported spot, so the stuck detector stays quiet
    // until she has gone 1 m from it.
    s.stuck.last[0] = snap.location[0], s.stuck.last[1] = snap.location[1];
    if (detail)
      lx_log(kChannel, "watching Edda: automatic snapshots when she cannot move (at most %d), F9 for one now",
             int(kAutoBlocks));
  }
  if (snap.pelvis >= 0) feed_peaks(snap, now);
  fill_peaks(&snap);
  if (s.request) {
    s.request = false;
    log_block(snap, "MANUAL SNAPSHOT");
  }
  const bool invalid = pw_invalid(&snap) != nullptr;
  // Only the change from valid to invalid counts, so a state that stays out of range for many
  // frames is one episode.
  if (invalid && !s.invalid_now && s.invalid_episodes < kInvalidEpisodes) {
    ++s.invalid_episodes;
    if (detail) log_block(snap, "INVALID PLAYER STATE");
  }
  s.invalid_now = invalid;
  const float life = snap.pelvis >= 0 ? snap.life : 0.0f;
  // Fires on the step from positive life to zero or below. Since life is stored only on frames
  // with a pelvis, a short loss of the pelvis is not taken for a death.
  if (s.life > 0.0f && snap.pelvis >= 0 && life <= 0.0f && auto_block() && detail)
    log_block(snap, "EDDA DIED");
  if (snap.pelvis >= 0) s.life = life;
  if (s.had_pelvis && snap.pelvis < 0 && s.lost_blocks < kLostBlocks) {
    ++s.lost_blocks;
    // This is still the last frame that had a pelvis, so its index is valid and its values show
    // the state just before the loss.
    const pw_snapshot_t &l = s.last;
    uint32_t usage = 0;
    fixes::read_u32(dvh_gva[kSlotUsage] + 4 * uint32_t(l.pelvis), &usage);
    if (detail) {
      lx_log(
          kChannel,
          "human pelvis lost: pelvis %d no longer human (Pel_Usage %u) at %.3f s; player at %.3f %.3f %.3f",
          l.pelvis, usage, now, double(snap.location[0]), double(snap.location[1]), double(snap.location[2]));
      lx_log(kChannel,
             "last integrated state: body %.3f %.3f %.3f vel %.2f %.2f %.2f, hand %.3f %.3f %.3f vel %.2f "
             "%.2f %.2f",
             double(l.pelvis_pos[0]), double(l.pelvis_pos[1]), double(l.pelvis_pos[2]),
             double(l.pelvis_vel[0]), double(l.pelvis_vel[1]), double(l.pelvis_vel[2]), double(l.hand_pos[0]),
             double(l.hand_pos[1]), double(l.hand_pos[2]), double(l.hand_vel[0]), double(l.hand_vel[1]),
             double(l.hand_vel[2]));
      lx_log(kChannel,
             "fastest in the last 1-2 s (m/s): body %.1f, right foot %.1f, left foot %.1f, hand %.1f; the "
             "engine "
             "deactivates a pelvis whose box passes %.0f m/s or whose query region reaches %.0f m",
             double(s.peak.top(0)), double(s.peak.top(1)), double(s.peak.top(2)), double(s.peak.top(3)),
             100.0, 60.0);
      log_block(l, "LAST SNAPSHOT WITH THE PELVIS");
    }
  }
  s.had_pelvis = snap.pelvis >= 0;
  if (snap.pelvis >= 0) {
    s.last = snap;
    const float distance = dist3(snap.pelvis_pos, snap.hand_pos);
    // The 1 m arming distance keeps a hand hovering at the limit from reporting again and again.
    // With a limit of 1.4, the distances 0.5, 1.5, 1.2, 1.6 report once, at 1.5; the hand must
    // come back under 1 m first.
    if (distance < 1.0f) {
      s.hand_armed = true;
    } else if (s.hand_armed && distance > snap.hand_limit) {
      s.hand_armed = false;
      if (auto_block() && detail) log_block(snap, "HAND FAR FROM BODY");
    }
  }
  const bool alive = snap.pelvis >= 0 && snap.life > 0.0f;
  // Without an input record this can still be true, but the strength is then 0 and the stuck
  // detector does not fire.
  const bool moving = alive && !(input && input->not_moving);
  const float strength = input ? sqrtf(input->move_x * input->move_x + input->move_y * input->move_y) : 0.0f;
  if (s.stuck.feed(now, moving, strength, snap.location[0], snap.location[1])) {
    // Filled in before the block is logged, because the stuck line is left out while these are
    // zero.
    snap.stuck_seconds = s.stuck.seconds;
    snap.stuck_distance = s.stuck.distance;
    if (auto_block() && detail) log_block(snap, "PLAYER STUCK");
  }
}

// Logs nothing when a name is null or both are equal. It captures a snapshot of its own and leaves
// the watch's state and caps alone.
void physics_watch_camera(const char *from, const char *to) {
  if (!from || !to || strcmp(from, to) == 0) return;
  pw_snapshot_t snap;
  pw_capture(&snap, "camera change", host_seconds(), nullptr);
  lx_log("camera", "%s -> %s: player %.3f %.3f %.3f, camera %.3f %.3f %.3f, hand %.3f %.3f %.3f", from, to,
         double(snap.location[0]), double(snap.location[1]), double(snap.location[2]),
         double(snap.camera_pos[0]), double(snap.camera_pos[1]), double(snap.camera_pos[2]),
         double(snap.hand_pos[0]), double(snap.hand_pos[1]), double(snap.hand_pos[2]));
  char line[512];
  if (pw_format(&snap, 7, line, sizeof line)) lx_log("camera", "%s", line);
}

}  // extern "C"
