// The cheats' values as the game side uses them: the choice multipliers and labels by index
// (limited to the tables, never refused), the values in force copied out of the session, and the
// texts of the log and the feedback line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_cheats.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cheat values block of the cheats state, copied whole into the physics watch.
typedef struct ch_values_t {
  int32_t speed;  // Movement Speed choice 0..7
  int32_t jump;   // Jump Height choice 0..5
  int32_t super_health, stealth, noclip;
  int32_t camera_mode;  // 0 normal, 1 free camera
  char level[16];       // the level of the last application
} ch_values_t;

int32_t ch_speed_clamp(int32_t i);
float ch_speed(int32_t i);
const char *ch_speed_text(int32_t i);
int32_t ch_multiplier_clamp(int32_t i);
float ch_multiplier(int32_t i);
const char *ch_multiplier_text(int32_t i);
// The take-off speed scale that multiplies the jump height by the choice's multiplier.
float ch_jump_speed_scale(int32_t i);
// "Free Camera" for mode 1, else "Normal" (translated).
const char *ch_camera_name(int32_t mode);

// The values in force of the session: speed and jump limited to their tables, the flags 0 or 1.
void ch_from_session(ch_values_t *values, const dvh_cheat_session_t *session);
// Speed and jump at 1.0x, everything else off.
void ch_init(ch_values_t *values);
// 1 when a cheat that acts on the player object is in force.
int32_t ch_any(const ch_values_t *values);

// "Noclip On": the name and "On" or "Off" (untranslated); 1 when it fits.
int32_t ch_format_toggle(char *out, size_t size, const char *name, int32_t on);
// "Invulnerability = On" and the like for the menu's request types (translated); nothing (0) for
// the other types.
int32_t ch_format_change(char *out, size_t size, int32_t request_type, int32_t on, int32_t choice);
// The values in force on one line for the log.
int32_t ch_format_active(char *out, size_t size, const ch_values_t *values, int32_t invulnerable,
                         int32_t infinite_ammo);

#ifdef __cplusplus
}
#endif
