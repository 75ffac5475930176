/*
 * Turns choice indexes into multipliers and labels from the dvh_cheats tables, copies a session's
 * effective settings into a ch_values_t, and formats the texts for the log. The lookups limit
 * their index first, so a stale or negative choice still yields a table entry. The formatters
 * return 1 only when the whole text fitted.
 */
#include "cheat_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_tr.h"

namespace {

// Cheat ids: they index dvh_cheats and are also what dvh_cheat_effective takes. The request types
// in ch_format_change are a different numbering.
constexpr int32_t kSpeed = 0, kJump = 1, kSuperHealth = 6, kNoclip = 7, kStealth = 8, kCamera = 11;

// An index of -1 reads choice 0 and one past the end reads the last. The cheat must have at least
// one choice, or the limits cross.
const dvh_cheat_choice_t &choice_of(int32_t cheat, int32_t i) {
  const dvh_cheat_info_t &info = dvh_cheats[cheat];
  return info.choices[std::clamp(i, 0, info.choice_count - 1)];
}

const char *on_off(int32_t on) {
  return on < 0 ? "?" : dvh_tr(on ? "On" : "Off");
}

// snprintf returns the length it wanted to write, without the final zero: "Noclip On" is 9
// characters and needs a size of at least 10.
bool fits(int n, size_t size) {
  return n >= 0 && size_t(n) < size;
}

}  // namespace

extern "C" {

int32_t ch_speed_clamp(int32_t i) {
  return std::clamp(i, 0, dvh_cheats[kSpeed].choice_count - 1);
}
float ch_speed(int32_t i) {
  return choice_of(kSpeed, i).multiplier;
}
const char *ch_speed_text(int32_t i) {
  return choice_of(kSpeed, i).label;
}
int32_t ch_multiplier_clamp(int32_t i) {
  return std::clamp(i, 0, dvh_cheats[kJump].choice_count - 1);
}
float ch_multiplier(int32_t i) {
  return choice_of(kJump, i).multiplier;
}
const char *ch_multiplier_text(int32_t i) {
  return choice_of(kJump, i).label;
}
// Jump height grows with the square of the take-off speed, so a height multiplier of 4 needs twice
// the speed.
float ch_jump_speed_scale(int32_t i) {
  return std::sqrt(ch_multiplier(i));
}
const char *ch_camera_name(int32_t mode) {
  return dvh_tr(mode == 1 ? "Free Camera" : "Normal");
}

// Leaves v->level alone; cheats_start clears it after this call.
void ch_from_session(ch_values_t *v, const dvh_cheat_session_t *session) {
  if (!v) return;
  v->speed = ch_speed_clamp(dvh_cheat_effective(session, kSpeed));
  v->jump = ch_multiplier_clamp(dvh_cheat_effective(session, kJump));
  v->super_health = dvh_cheat_effective(session, kSuperHealth) ? 1 : 0;
  v->stealth = dvh_cheat_effective(session, kStealth) ? 1 : 0;
  v->noclip = dvh_cheat_effective(session, kNoclip) ? 1 : 0;
  v->camera_mode = dvh_cheat_effective(session, kCamera) ? 1 : 0;
}

void ch_init(ch_values_t *v) {
  if (!v) return;
  *v = ch_values_t{};
  v->speed = 1, v->jump = 1;
}

// Compares multipliers, not indexes. Noclip and stealth are not counted, because they change
// nothing through the apply step in cheats.cpp.
int32_t ch_any(const ch_values_t *v) {
  return v && (ch_speed(v->speed) != 1.0f || ch_multiplier(v->jump) != 1.0f || v->super_health ||
               v->camera_mode == 1)
             ? 1
             : 0;
}

int32_t ch_format_toggle(char *out, size_t size, const char *name, int32_t on) {
  if (!out || !size) return 0;
  return fits(std::snprintf(out, size, "%s %s", name ? name : "", on ? "On" : "Off"), size) ? 1 : 0;
}

// Takes menu request types, not cheat ids: 6 is Invulnerability here, while id 6 is Super Health.
// Types 11 and 12 end in the default case, since their line comes from ch_format_toggle.
int32_t ch_format_change(char *out, size_t size, int32_t type, int32_t on, int32_t choice) {
  if (!out || !size) return 0;
  const char *label = nullptr, *text = nullptr;
  switch (type) {
    case 3: label = "Freeze Dinosaurs", text = on_off(on); break;
    case 6: label = "Invulnerability", text = on_off(on); break;
    case 7: label = "Infinite Ammo", text = on_off(on); break;
    case 9: label = "Super Health", text = on_off(on); break;
    case 4: label = "Movement Speed", text = ch_speed_text(choice); break;
    case 5: label = "Jump Height", text = ch_multiplier_text(choice); break;
    case 10: label = "Camera", text = ch_camera_name(choice); break;
    case 8: return fits(std::snprintf(out, size, "%s", dvh_tr("Heal")), size) ? 1 : 0;
    default: return 0;
  }
  return fits(std::snprintf(out, size, "%s = %s", dvh_tr(label), text), size) ? 1 : 0;
}

// The last two flags may be -1 for unknown and are then shown as "?".
int32_t ch_format_active(char *out, size_t size, const ch_values_t *v, int32_t invulnerable, int32_t infinite_ammo) {
  if (!out || !size || !v) return 0;
  const int n = std::snprintf(out, size,
                              "movement=%s jump=%s super health=%s stealth=%s noclip=%s camera=%s "
                              "invulnerability=%s infinite ammo=%s",
                              ch_speed_text(v->speed), ch_multiplier_text(v->jump), on_off(v->super_health),
                              on_off(v->stealth), on_off(v->noclip), ch_camera_name(v->camera_mode),
                              on_off(invulnerable), on_off(infinite_ammo));
  return fits(n, size) ? 1 : 0;
}

}  // extern "C"
