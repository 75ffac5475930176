/*
 * Carries the session's cheats into the running game's memory and takes them out again. Speed,
 * super health and the free camera go through one pair: apply saves the values it overwrites,
 * take_off puts them back, and s.applied makes the two alternate so that factors do not stack.
 * cheats_frame drives this from the current player, camera and level, cheats_run changes a setting
 * between a take-off and a new application, and the save calls lift the changes around a save.
 * Invulnerability, ammo and the AI freeze are flag bytes written directly, while noclip and
 * stealth are settings that other calls read. All of it shares the one state s.
 */
#include "cheats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_cheats.h"
#include "dvh_edition.h"
#include "dvh_time.h"
#include "dvh_tr.h"
#include "guest_access.h"
#include "level_names.h"
#include "lx_contract.h"
#include "lx_features.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "physics_watch.h"
#include "tools_slots.h"

namespace {

// Cheat ids of the session (dvh_cheats).
enum { kSpeedId = 0, kJumpId = 1, kInvulnerableId = 2, kAmmoId = 3, kFreezeId = 4, kSuperId = 6,
       kNoclipId = 7, kStealthId = 8, kCameraId = 11 };
// Guest fields.
constexpr uint32_t kHealth = 80, kMaxHealth = 84, kInvulnerableWord = 220, kSpeedLink = 40, kSpeedRecord = 12,
                   kSpeedValue = 112, kStealthFirst = 172, kFreezeWord = 80, kCameraWord = 84,
                   kCameraPlacement = 88, kWorldBusy2 = 68;
constexpr int kWarningsMost = 48;

// The single state behind all calls. The saved fields (base_speed, base_max_health, camera_saved
// and the camera words) mean something only while the matching *_applied flag is set.
struct State {
  ch_values_t values;
  int32_t started, applied, freecam_placed, reapply_invulnerability, reapply_freeze;
  // player and camera are the objects of the last application; last_player and last_ai are those
  // whose flag bytes were last handled, so a new object is noticed.
  uint32_t last_player, last_ai, player, camera;
  uint32_t camera_tag, camera_followed, camera_word;
  uint32_t speed_record;
  // previous_health is the super health level at the last take-off, or -1 when none is remembered
  // and the next application starts at the full raised amount.
  float base_speed, base_max_health, previous_health;
  float camera_saved[7];
  ch_freecam_t freecam;
  // Input gathered by cheats_take_input until the next frame uses it: turns add up, moves hold the
  // latest value.
  float turn_x, turn_y, move_x, move_y;
  // Time of the last free camera step, 0 when there was none to measure from.
  uint32_t last_ms;
  char active_level[16];
  char text[64];
  int32_t warnings;
  // What the last application changed, so that suspending puts back exactly that.
  int32_t speed_applied, health_applied, freecam_applied;
  // Set when cheats_save_begin took the cheats off, so cheats_save_end puts back only what that
  // call removed.
  int32_t save_suspended;
  dvh_cheat_session_t session;
};

// Zero is a real choice index and a real health, so speed, jump and previous_health need their
// neutral values before the first call arrives.
State s = [] {
  State init = {};
  ch_init(&init.values);
  init.previous_health = -1.0f;
  return init;
}();

// The warning lines share one count.
void warn(const char *text) {
  // After 48 lines further warnings are dropped until cheats_start resets the count.
  if (s.warnings >= kWarningsMost) return;
  ++s.warnings;
  host_log("cheats", "%s", text);
}

// Guest addresses are offsets from g_mem_base and 0 counts as null. Copying the bytes avoids any
// need for alignment.
bool read_f32(uint32_t at, float *out) {
  if (!at || !guest_readable(at, 4)) return false;
  std::memcpy(out, g_mem_base + at, 4);
  return true;
}
bool write_f32(uint32_t at, float value) {
  if (!at || !guest_writable(at, 4)) return false;
  std::memcpy(g_mem_base + at, &value, 4);
  return true;
}
// Gives 0 for a null or unreadable address, so pointer chains can be followed with one zero test
// per step. A caller that must tell an unreadable word from a stored 0 uses guest_read32 itself.
uint32_t word_at(uint32_t at) {
  uint32_t v = 0;
  return at && guest_read32(at, &v) ? v : 0;
}
// The slot holds the address of a game variable, and the result is that variable's content. An
// empty slot reads as 0.
uint32_t variable(uint32_t slot) {
  return dvh_gva[slot] ? word_at(dvh_gva[slot]) : 0;
}
uint32_t player_now() {
  return variable(TOOLS_SLOT_PLAYER);
}
uint32_t camera_now() {
  const uint32_t world = variable(TOOLS_SLOT_WORLD);
  return world ? word_at(world + TOOLS_WORLD_CAMERA) : 0;
}
// Sets bits 8-15 of a word to the flag; 0 when it cannot be read or written.
bool set_byte1(uint32_t at, int32_t flag) {
  uint32_t w = 0;
  if (!at || !guest_read32(at, &w)) return false;
  // With flag 1, 0x11223344 becomes 0x11220144: the neighbouring bytes belong to other data and
  // must survive.
  w = (w & ~0xFF00u) | (uint32_t(flag ? 1 : 0) << 8);
  return guest_write32(at, w) != 0;
}

// Lets any entry point run before cheats_start was called with saved values; the session then
// starts from a null list.
void ensure_started() {
  if (s.started) return;
  cheats_start(nullptr);
}
int32_t effective(int32_t id) {
  return dvh_cheat_effective(&s.session, id);
}

// The speed record of the player: through its words at 40 and 12, tagged with the slot 210 tag.
uint32_t speed_record_of(uint32_t player) {
  const uint32_t link = player ? word_at(player + kSpeedLink) : 0;
  const uint32_t record = link ? word_at(link + kSpeedRecord) : 0;
  // The tag is the slot's own value compared with the record's first word, not the content of a
  // variable. Without a match the speed is left alone, since the words may lead to some other kind
  // of object.
  if (!record || !dvh_gva[TOOLS_SLOT_SPEED_TAG] || word_at(record) != dvh_gva[TOOLS_SLOT_SPEED_TAG] ||
      !guest_readable(record + kSpeedValue, 4))
    return 0;
  return record;
}

// The game's placement routine takes a guest address, so the seven floats are first copied to
// scratch, which must be guest memory free for use during the call.
void place_camera(uint32_t camera, uint32_t scratch) {
  float placement[7];
  ch_freecam_placement(&s.freecam, placement);
  if (!guest_writable(scratch, TOOLS_PLACEMENT_BYTES)) return;
  std::memcpy(g_mem_base + scratch, placement, TOOLS_PLACEMENT_BYTES);
  const uint32_t args[2] = {scratch, camera};
  guest_call(dvh_gva[TOOLS_SLOT_PLACEMENT_SET], camera, args, 2, 0, nullptr);
}

// Clears the session, the values and the remembered pose together, so the camera does not come
// back on the next frame. A null why makes it silent.
void freecam_off(const char *why) {
  dvh_cheat_set(&s.session, kCameraId, 0);
  s.values.camera_mode = 0;
  s.freecam_placed = 0;
  if (why) warn(why);
}

// Applies the player-object cheats in force to that player and camera.
void apply(uint32_t player, uint32_t camera, const char *level, uint32_t scratch) {
  // A null or empty level keeps the stored name, which cheats_save_end relies on.
  if (level && level[0]) std::snprintf(s.values.level, sizeof s.values.level, "%s", level);
  s.player = player;
  s.camera = camera;
  // Cleared before anything is written, so take_off undoes just what this application managed to
  // change.
  s.speed_applied = s.health_applied = s.freecam_applied = 0;
  s.speed_record = speed_record_of(player);
  // The base must be read from an untouched record. With a 2x choice, 5 becomes 10; applying again
  // without a take-off would save 10 as the base and write 20.
  if (s.speed_record && s.values.speed != 1 && read_f32(s.speed_record + kSpeedValue, &s.base_speed) &&
      write_f32(s.speed_record + kSpeedValue, s.base_speed * ch_speed(s.values.speed)))
    s.speed_applied = 1;
  float health = 0, most = 0;
  if (s.values.super_health && read_f32(player + kHealth, &health) && read_f32(player + kMaxHealth, &most)) {
    s.base_max_health = most;
    const float raised = 4.0f * most;
    // A first application fills health to the raised maximum. A later one resumes the remembered
    // level: with a maximum of 100, someone suspended at 250 is cut to 100 and gets 250 back,
    // limited to 400. Health at or below 0 is not raised, so a dead player stays dead.
    if (health > 0.0f) {
      health = s.previous_health < 0.0f ? raised : std::fmax(health, s.previous_health);
      if (health > raised) health = raised;
    }
    if (write_f32(player + kMaxHealth, raised) && write_f32(player + kHealth, health)) s.health_applied = 1;
  }
  if (s.values.camera_mode == 1) {
    float view[7];
    // All words are read before any is changed. The first word is kept as a tag by which take_off
    // recognises the same camera, and both follow words must be non-zero, as there would be no
    // attachment to restore otherwise.
    const bool read = camera && guest_read32(camera, &s.camera_tag) &&
                      guest_read32(camera + TOOLS_CAMERA_FOLLOWS, &s.camera_followed) &&
                      guest_read32(camera + kCameraWord, &s.camera_word) && s.camera_followed && s.camera_word &&
                      guest_readable(camera + kCameraPlacement, TOOLS_PLACEMENT_BYTES) &&
                      guest_readable(camera + TOOLS_CAMERA_VIEW, TOOLS_PLACEMENT_BYTES);
    if (!read) {
      freecam_off("Fly / Free Camera off: the camera does not follow the player");
    } else {
      std::memcpy(s.camera_saved, g_mem_base + camera + kCameraPlacement, TOOLS_PLACEMENT_BYTES);
      // The pose is taken from the game's view only the first time. After a pause or a save the
      // camera resumes where the user left it.
      if (!s.freecam_placed) {
        std::memcpy(view, g_mem_base + camera + TOOLS_CAMERA_VIEW, TOOLS_PLACEMENT_BYTES);
        const float *q = view + 3;
        // Inverse of ch_freecam_placement: with its four products this sum reduces to 2 *
        // sin(pitch/2) * cos(pitch/2), the sine of the pitch.
        float sine = 2.0f * (q[2] * q[3] + q[0] * q[1]);
        // Rounding can push the value slightly past 1, where asin gives NaN.
        sine = sine < -1.0f ? -1.0f : sine > 1.0f ? 1.0f : sine;
        s.freecam = {view[0], view[1], view[2], dm_yaw(q), std::asin(sine)};
        s.freecam_placed = 1;
      }
      // Both words are cleared before the camera is placed, so that it no longer follows the
      // player; their old values are already in s.
      guest_write32(camera + TOOLS_CAMERA_FOLLOWS, 0);
      guest_write32(camera + kCameraWord, 0);
      place_camera(camera, scratch);
      s.freecam_applied = 1;
    }
  }
  // Set even when a write failed, so cheats_frame does not try again every frame. The next
  // take-off opens the way for another attempt.
  s.applied = 1;
}

// Takes the player-object cheats off: puts back what they changed on the camera and the player
// when those objects are still the ones they were applied to, else says why they were dropped.
void take_off(const char *dropped) {
  if (!s.applied) return;
  if (s.freecam_applied) {
    uint32_t tag = 0;
    // The address alone does not prove it is the same camera, so the first word must still match.
    // Otherwise nothing is written to it.
    if (guest_read32(s.camera, &tag) && tag == s.camera_tag && guest_writable(s.camera + kCameraPlacement, 28)) {
      guest_write32(s.camera + TOOLS_CAMERA_FOLLOWS, s.camera_followed);
      guest_write32(s.camera + kCameraWord, s.camera_word);
      std::memcpy(g_mem_base + s.camera + kCameraPlacement, s.camera_saved, TOOLS_PLACEMENT_BYTES);
      // Called after the follow words and the placement are back, so the game's attach routine
      // works on the restored camera.
      guest_call(dvh_gva[TOOLS_SLOT_CAMERA_ATTACH], s.camera, nullptr, 0, 0, nullptr);
    }
    s.freecam_applied = 0;
  }
  // The saved values belong to one player object. If another has taken its place they are dropped
  // with a warning, because the old addresses may now hold something else.
  if (player_now() == s.player) {
    if (s.speed_applied) write_f32(s.speed_record + kSpeedValue, s.base_speed);
    float health = 0;
    if (s.health_applied && read_f32(s.player + kHealth, &health)) {
      // Remembered before the cut below, so the next application can give back the health above
      // the normal maximum.
      s.previous_health = health;
      write_f32(s.player + kMaxHealth, s.base_max_health);
      if (health > s.base_max_health) write_f32(s.player + kHealth, s.base_max_health);
    }
  } else {
    warn(dropped);
  }
  s.speed_applied = s.health_applied = 0;
  s.applied = 0;
}

// Applies when not applied, a player-object cheat is in force and there is a player.
void apply_if_wanted(const char *level, uint32_t scratch) {
  // Refusing while applied protects the saved base values from being overwritten by already
  // changed ones.
  if (s.applied || !ch_any(&s.values)) return;
  const uint32_t player = player_now();
  if (player) apply(player, camera_now(), level, scratch);
}

void apply_flags(uint32_t player) {
  // Cleared before the attempts, so a failure warns once and not on each frame. A new player or a
  // busy world asks again.
  s.reapply_invulnerability = 0;
  if (effective(kInvulnerableId) && !set_byte1(player + kInvulnerableWord, 1))
    warn("Invulnerability could not be applied");
  // This flag is a variable of the game, not a field of the player, so it does not depend on the
  // player's address. Both flags are only switched on here; cheats_run switches them off.
  if (effective(kAmmoId) && !set_byte1(dvh_gva[TOOLS_SLOT_INFINITE_AMMO], 1))
    warn("Infinite Ammo could not be applied");
}

const char *feedback(const char *english) {
  return dvh_tr(english);
}

void log_change(int32_t type, int32_t on, int32_t choice) {
  if (ch_format_change(s.text, sizeof s.text, type, on, choice)) host_log("cheats", "%s", s.text);
}

}  // namespace

extern "C" {

void cheats_start(const int32_t *values) {
  dvh_cheat_session_start(&s.session, values);
  ch_from_session(&s.values, &s.session);
  s.last_player = s.last_ai = 0;
  s.previous_health = -1.0f;
  // Makes the next suitable frame write the flag cheats into the game again, even for a player or
  // AI system already seen.
  s.reapply_invulnerability = s.reapply_freeze = 1;
  s.started = 1;
  s.applied = 0;
  s.freecam_placed = 0;
  s.warnings = 0;
  s.active_level[0] = '\0';
  s.values.level[0] = '\0';
  s.save_suspended = 0;
  char saved[256];
  if (dvh_cheat_format_saved(saved, sizeof saved, &s.session)) host_log("cheats", "saved: %s", saved);
}

void cheats_world(dm_world_t *world) {
  ensure_started();
  world->speed = s.values.speed;
  world->jump = s.values.jump;
  world->super_health = s.values.super_health;
  world->camera_mode = s.values.camera_mode;
  world->stealth = s.values.stealth;
  world->noclip = s.values.noclip;
  // -1 means not known and stays when the scene is not 2 or a word cannot be read.
  world->invulnerable = world->infinite_ammo = -1;
  world->health = world->max_health = 0.0f;
  world->camera_attached = 0;
  if (world->scene != 2) return;
  const uint32_t player = player_now();
  if (player) {
    uint32_t w = 0;
    if (guest_read32(player + kInvulnerableWord, &w)) world->invulnerable = (w >> 8 & 0xFF) ? 1 : 0;
    float h = 0, m = 0;
    if (read_f32(player + kHealth, &h) && read_f32(player + kMaxHealth, &m)) world->health = h, world->max_health = m;
    if (guest_read32(dvh_gva[TOOLS_SLOT_INFINITE_AMMO], &w)) world->infinite_ammo = (w >> 8 & 0xFF) ? 1 : 0;
  }
  const uint32_t camera = camera_now();
  // The free camera clears this word itself, so a camera detached by it still counts as attached.
  world->camera_attached = camera && (word_at(camera + kCameraWord) != 0 || (s.freecam_applied && camera == s.camera));
}

// Settings stay as they are: unless they are switched off, cheats_frame applies them again once
// its conditions hold.
void cheats_suspend(void) {
  take_off("cheats dropped: the player was replaced");
}

int32_t cheats_read_ai(uint32_t *system, uint32_t *word) {
  const uint32_t ai = variable(TOOLS_SLOT_AI_SYSTEM);
  uint32_t w = 0;
  if (!ai || !guest_read32(ai + kFreezeWord, &w)) return 0;
  if (system) *system = ai;
  if (word) *word = w;
  return 1;
}

// The session is updated after the game accepted the write, so it does not claim a freeze that
// failed. The flag is bits 16 to 23: 0x11223344 becomes 0x11013344 when on.
int32_t cheats_freeze_ai(int32_t on) {
  ensure_started();
  uint32_t ai = 0, w = 0;
  if (!cheats_read_ai(&ai, &w)) return 0;
  w = (w & ~0xFF0000u) | (uint32_t(on ? 1 : 0) << 16);
  if (!guest_write32(ai + kFreezeWord, w)) return 0;
  dvh_cheat_set(&s.session, kFreezeId, on ? 1 : 0);
  return 1;
}

// Order matters: level changes are settled first, then stale applications are taken off, then
// cheats are applied, and the free camera moves last, on the camera that is now in force.
void cheats_frame(const dm_world_t *world, uint32_t scratch) {
  ensure_started();
  const uint32_t player = player_now();
  // Logs once per level name. active_level serves only this line, while values.level decides
  // whether the level has changed.
  if (world->scene == 2 && world->level[0] && player && std::strcmp(world->level, s.active_level) != 0) {
    std::snprintf(s.active_level, sizeof s.active_level, "%s", world->level);
    char line[256];
    if (ch_format_active(line, sizeof line, &s.values, effective(kInvulnerableId), effective(kAmmoId)))
      host_log("cheats", "active in %s: %s", world->level, line);
  }
  // Another level (or the main menu) ends Noclip and the free camera.
  bool changed = false;
  if (world->scene == 1 && s.values.level[0]) {
    s.values.level[0] = '\0';
    changed = true;
  } else if (world->scene == 2 && world->level[0] && std::strcmp(world->level, s.values.level) != 0) {
    // The first level after a start or the main menu has no name before it, so it is not a change
    // and the chosen cheats stay on.
    changed = s.values.level[0] != '\0';
    std::snprintf(s.values.level, sizeof s.values.level, "%s", world->level);
  }
  if (changed) {
    s.values.noclip = 0;
    // A level load may keep the player and camera objects: what the cheats changed on them is
    // taken back, so that applying again in the new level does not stack on it.
    take_off("cheats dropped with their level");
    s.freecam_placed = 0;
    s.previous_health = -1.0f;
    s.reapply_invulnerability = s.reapply_freeze = 1;
    dvh_cheat_set(&s.session, kNoclipId, 0);
    freecam_off(nullptr);
    warn("another level: Fly / Free Camera and Noclip off, the other cheats stay");
  }
  const uint32_t world_object = variable(TOOLS_SLOT_WORLD);
  uint32_t busy = 0, busy2 = 0;
  if (world_object) {
    busy = word_at(world_object + TOOLS_WORLD_BUSY) & 0xFF;
    busy2 = word_at(world_object + kWorldBusy2) & 0xFF;
  }
  // The flag bytes are written again after a busy phase, as the game may reset them while it
  // loads. The second busy word only holds back the player cheats.
  if (busy) s.reapply_invulnerability = s.reapply_freeze = 1;
  const bool may = world->scene == 2 && !busy && !busy2 && player;
  const uint32_t camera = camera_now();
  // Runs before the apply below, so a replaced player or camera is dropped and the new one served
  // in the same frame.
  if (s.applied && (!may || player != s.player || (s.values.camera_mode == 1 && camera != s.camera)))
    cheats_suspend();
  if (!s.applied && may && ch_any(&s.values)) apply(player, camera, world->level, scratch);
  if (may) {
    if (player != s.last_player) {
      s.last_player = player;
      apply_flags(player);
    } else if (s.reapply_invulnerability) {
      apply_flags(player);
    }
  }
  uint32_t ai = 0, freeze = 0;
  // Done for a new AI system or on request, not each frame. The freeze is written only where its
  // byte is still 0.
  if (cheats_read_ai(&ai, &freeze) && (ai != s.last_ai || s.reapply_freeze)) {
    s.last_ai = ai;
    s.reapply_freeze = 0;
    if (effective(kFreezeId) && (freeze >> 16 & 0xFF) == 0 && !cheats_freeze_ai(1))
      warn("Freeze Dinosaurs could not be applied");
  }
  // The free camera moves from the input gathered since the last frame.
  if (!(s.applied && s.freecam_applied && s.values.camera_mode == 1)) {
    // Forgets the time, so the first step after a break has dt 0 and the camera does not leap by
    // the whole pause.
    s.last_ms = 0;
    return;
  }
  const uint32_t now = dvh_time_ms();
  // The unsigned difference stays right when the millisecond counter wraps. The limit below holds
  // a stalled frame to 0.1 s, at most 1.6 units of travel at the fast speed of 16.
  float dt = s.last_ms ? float(now - s.last_ms) / 1000.0f : 0.0f;
  if (dt > 0.1f) dt = 0.1f;
  s.last_ms = now;
  float tx = s.turn_x, ty = s.turn_y, mx = s.move_x, my = s.move_y, rise = 0, descend = 0;
  int32_t fast = 0;
  // Cleared even when the panel is open, so turns gathered meanwhile do not swing the camera when
  // it closes.
  s.turn_x = s.turn_y = s.move_x = s.move_y = 0;
  if (host_panel_visible()) {
    tx = ty = mx = my = 0;
  } else if (host_input_focused()) {
    const uint32_t pad = host_pad_buttons();
    const int d = host_key_held(68) ? 1 : 0, a = host_key_held(65) ? 1 : 0, w = host_key_held(87) ? 1 : 0,
              back = host_key_held(83) ? 1 : 0;
    // Any held movement key replaces the gathered stick movement. Opposite keys cancel: with both
    // d and a held, mx is 0.
    if (d || a || w || back) mx = float(d - a), my = float(w - back);
    rise = host_key_held(32) || (pad & 0x0001) ? 1.0f : 0.0f;
    descend = host_key_held(17) || (pad & 0x0002) ? 1.0f : 0.0f;
    fast = host_key_held(16) || (pad & 0x0200) ? 1 : 0;
  }
  ch_freecam_step(&s.freecam, tx, ty, mx, my, rise, descend, fast, dt);
  place_camera(s.camera, scratch);
}

// Returns null when the request was carried out or its type is unknown, and a translated text for
// the user when it could not be done.
const char *cheats_run(const dm_request_t *request, const char *level, uint32_t scratch) {
  ensure_started();
  if (!request) return nullptr;
  const uint32_t player = player_now();
  switch (request->type) {
    case 6:
    case 7: {
      const int32_t id = request->type == 6 ? kInvulnerableId : kAmmoId;
      // Invulnerability is a field of the player. Without this test the address would be a small
      // offset from 0 instead of null, and set_byte1 would not refuse it as such.
      if (request->type == 6 && !player) return feedback("Not available");
      const uint32_t at = request->type == 6 ? player + kInvulnerableWord : dvh_gva[TOOLS_SLOT_INFINITE_AMMO];
      if (!set_byte1(at, request->flag)) return feedback("Not available");
      // Recorded only after the game's byte was written, so a refused request leaves the session
      // unchanged.
      dvh_cheat_set(&s.session, id, request->flag ? 1 : 0);
      log_change(request->type, request->flag ? 1 : 0, 0);
      return nullptr;
    }
    case 8: {
      float health = 0, most = 0;
      // Health at or below 0 is refused, so healing does not revive. While super health is applied
      // the maximum read here is the raised one.
      if (!player || !read_f32(player + kHealth, &health) || !read_f32(player + kMaxHealth, &most) ||
          health <= 0.0f || most <= 0.0f || !write_f32(player + kHealth, most))
        return feedback("Edda cannot be healed now");
      log_change(8, 0, 0);
      return nullptr;
    }
    case 11:
    case 12: {
      const int32_t on = request->flag ? 1 : 0;
      dvh_cheat_set(&s.session, request->type == 11 ? kNoclipId : kStealthId, on);
      (request->type == 11 ? s.values.noclip : s.values.stealth) = on;
      if (ch_format_toggle(s.text, sizeof s.text, request->type == 11 ? "Noclip" : "Stealth Mode", on))
        host_log("cheats", "%s", s.text);
      return nullptr;
    }
    case 4:
    case 5:
    case 9:
    case 10: {
      // The old effects come off before the values change, so the new choice starts from the
      // game's own numbers. Going from 2x to 4x on a base of 5 writes 20, not 40.
      cheats_suspend();
      int32_t on = request->flag ? 1 : 0, choice = request->value;
      if (request->type == 4) {
        choice = ch_speed_clamp(choice);
        s.values.speed = dvh_cheat_set(&s.session, kSpeedId, choice);
      } else if (request->type == 5) {
        choice = ch_multiplier_clamp(choice);
        s.values.jump = dvh_cheat_set(&s.session, kJumpId, choice);
      } else if (request->type == 9) {
        s.values.super_health = dvh_cheat_set(&s.session, kSuperId, on);
        // Must follow the suspend above, which has just stored the current health. Forgetting it
        // makes a new switch-on begin at the full raised maximum.
        s.previous_health = -1.0f;
      } else {
        const int32_t old = s.values.camera_mode;
        choice = choice == 1 ? 1 : 0;
        s.values.camera_mode = dvh_cheat_set(&s.session, kCameraId, choice);
        // Switching off forgets the pose, so the next switch-on starts from the game's view again.
        if (choice != 1) s.freecam_placed = 0;
        physics_watch_camera(old == 1 ? "Free Camera" : "Normal", choice == 1 ? "Free Camera" : "Normal");
      }
      // Takes effect at once when there is a player; if not, cheats_frame applies it later.
      apply_if_wanted(level, scratch);
      log_change(request->type, on, request->type == 10 ? s.values.camera_mode : choice);
      return nullptr;
    }
    default:
      return nullptr;
  }
}

int32_t cheats_busy(void) {
  return ch_any(&s.values) || s.applied ? 1 : 0;
}

// While the free camera is on, the camera's own follow word is 0, so the saved one is given for
// callers that need the followed object. 0 for any other camera.
uint32_t cheats_detached_from(uint32_t camera) {
  return s.applied && s.freecam_applied && camera && camera == s.camera ? s.camera_followed : 0;
}

// Returns 1 when the free camera took the input. Turns are summed because several may arrive in
// one frame, while moves are a state and the last one counts. Values that are not finite are
// dropped, since one NaN added to the yaw would stay there.
int32_t cheats_take_input(uint32_t input) {
  if (!(s.applied && s.freecam_applied)) return 0;
  float tx = 0, ty = 0, mx = 0, my = 0;
  if (read_f32(input + 4, &tx) && std::isfinite(tx)) s.turn_x += tx;
  if (read_f32(input + 8, &ty) && std::isfinite(ty)) s.turn_y += ty;
  if (read_f32(input + 12, &mx) && std::isfinite(mx)) s.move_x = mx;
  if (read_f32(input + 16, &my) && std::isfinite(my)) s.move_y = my;
  return 1;
}

float cheats_speed_factor(void) {
  return s.applied && s.speed_applied && s.values.speed != 1 ? ch_speed(s.values.speed) : 1.0f;
}

void cheats_before_pelvis(void) {
  if (!s.applied || s.values.jump == 1) return;
  const uint32_t state = dvh_gva[TOOLS_SLOT_JUMP_STATE], scale_at = dvh_gva[TOOLS_SLOT_JUMP_SCALE];
  float scale = 0;
  // Writes only over a scale of exactly 1.0, so repeated calls in one jump do not multiply it
  // again and a scale set by the game is respected.
  if ((word_at(state) >> 8 & 0xFF) && read_f32(scale_at, &scale) && scale == 1.0f)
    write_f32(scale_at, ch_jump_speed_scale(s.values.jump));
}

int32_t cheats_noclip(void) {
  return s.values.noclip;
}
int32_t cheats_stealth(void) {
  return s.values.stealth;
}

// Sets bit 0x02 on flag bytes reached from eight words of the player and notes their former values
// for cheats_stealth_end. The count is cleared first, so ending a record is harmless when stealth
// is off.
void cheats_stealth_begin(cheats_stealth_record_t *record) {
  if (!record) return;
  record->count = 0;
  const uint32_t player = s.values.stealth ? player_now() : 0;
  if (!player) return;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t object = word_at(player + kStealthFirst + 4 * i);
    if (!object || !guest_readable(object, 44)) continue;
    const uint32_t sub = word_at(object + 40);
    if (!sub || !guest_readable(sub, 20)) continue;
    const uint32_t leaf = word_at(sub + 16);
    if (!leaf || !guest_writable(leaf + 12, 1)) continue;
    uint8_t *flags = g_mem_base + leaf + 12;
    // A byte that already has the bit needs no change. This also covers two words leading to the
    // same byte: the second visit would record the changed value and undo the restore.
    if (*flags & 0x02) continue;
    record->addresses[record->count] = leaf + 12;
    record->previous[record->count] = *flags;
    ++record->count;
    *flags |= 0x02;
  }
}

// Works from the record and not from the stealth setting, so switching stealth off between the two
// calls still restores the bytes.
void cheats_stealth_end(const cheats_stealth_record_t *record) {
  if (!record) return;
  for (int32_t i = 0; i < record->count && i < 8; ++i)
    if (guest_writable(record->addresses[i], 1)) g_mem_base[record->addresses[i]] = record->previous[i];
}

// The speed is read from the game now, so it includes a multiplier in force. -1 means there is no
// readable speed record.
float cheats_watch(ch_values_t *watch, int32_t *free_camera, float *speed) {
  if (watch) *watch = s.values;
  if (free_camera) *free_camera = s.applied && s.freecam_applied ? 1 : 0;
  float value = -1.0f;
  const uint32_t record = speed_record_of(player_now());
  if (!record || !read_f32(record + kSpeedValue, &value)) value = -1.0f;
  if (speed) *speed = value;
  return value;
}

// Takes the changes off so that the save sees the game's own speed, health and camera. Must be
// paired with cheats_save_end.
void cheats_save_begin(void) {
  if (!s.applied) return;
  cheats_suspend();
  s.save_suspended = 1;
}

void cheats_save_end(void) {
  if (!s.save_suspended) return;
  s.save_suspended = 0;
  // The game is inside its own save call: the scratch memory is borrowed below its stack.
  const uint32_t scratch = g_esp - 256;
  // Moving the stack pointer below the block keeps the guest calls made while applying from
  // pushing over the scratch bytes. It must be put back by the same amount.
  g_esp -= 256;
  apply_if_wanted(nullptr, scratch);
  g_esp += 256;
}

void ch_freecam_step(ch_freecam_t *c, float turn_x, float turn_y, float move_x, float move_y, float rise,
                     float descend, int32_t fast, float dt) {
  const float speed = fast ? 16.0f : 4.0f;
  c->yaw -= turn_x;
  c->pitch += turn_y;
  // 1.5 radians is just short of straight up or down (about 1.571), so the view cannot tip over.
  c->pitch = c->pitch < -1.5f ? -1.5f : c->pitch > 1.5f ? 1.5f : c->pitch;
  const float length = std::sqrt(move_x * move_x + move_y * move_y);
  // Keeps diagonals from being faster: (1, 1) becomes about (0.71, 0.71). Shorter stick movements
  // keep their length and stay slower.
  if (length > 1.0f) move_x /= length, move_y /= length;
  // Keeps the angle within one turn, so it does not lose precision as turns add up.
  c->yaw = std::fmod(c->yaw, 6.2831855f);
  const float sn = std::sin(c->yaw), cs = std::cos(c->yaw), d = speed * dt;
  // Moves in the horizontal plane by yaw alone: at yaw 0 forward is +y, at a quarter turn it is
  // -x. Pitch does not change the height; only rise and descend do.
  c->x += (cs * move_x - sn * move_y) * d;
  c->y += (sn * move_x + cs * move_y) * d;
  c->z += (rise - descend) * d;
}

// Position, then a quaternion with w first: the pitch about x followed by the yaw about z, hence
// the half angles. Yaw and pitch 0 give (1, 0, 0, 0), and half a turn of yaw gives about (0, 0, 0,
// 1).
void ch_freecam_placement(const ch_freecam_t *c, float out[7]) {
  out[0] = c->x, out[1] = c->y, out[2] = c->z;
  const float cy = std::cos(c->yaw / 2), sy = std::sin(c->yaw / 2), cp = std::cos(c->pitch / 2),
              sp = std::sin(c->pitch / 2);
  out[3] = cy * cp;
  out[4] = cy * sp;
  out[5] = sp * sy;
  out[6] = sy * cp;
}

}  // extern "C"
