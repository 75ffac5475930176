// The cheats in play: Movement Speed and Super Health change fields of the player object, Jump
// Height the jump's take-off speed, Invulnerability and Infinite Ammo set game flags, Freeze
// Dinosaurs the AI system's freeze flag, Stealth Mode hides the player from the AI around each
// perception call, Noclip is read by the physics fixes, and Fly / Free Camera detaches the game
// camera and moves it from the player's input. Values come from the run's cheat session; every
// guest read, write and call is checked. Game thread only.
#pragma once

#include <stdint.h>

#include "cheat_values.h"
#include "menu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The flags bytes Stealth Mode marked for one perception call and their previous values.
typedef struct cheats_stealth_record_t {
  int32_t count;  // 0..8
  uint32_t addresses[8];
  uint8_t previous[8];
} cheats_stealth_record_t;

// Starts the session with the settings record's 12 cheat values (null: the defaults) and logs
// the saved values.
void cheats_start(const int32_t *values);
// The per-frame part: the level-change rules, applying and suspending the player-object cheats,
// the flags, the freeze and the free camera's motion. scratch: the overlay step's guest memory.
void cheats_frame(const dm_world_t *world, uint32_t scratch);
// Carries out a cheat request of the menu; a translated feedback text, or null.
const char *cheats_run(const dm_request_t *request, const char *level, uint32_t scratch);
// Takes the player-object cheats off (before a level start or a teleport).
void cheats_suspend(void);
// 1 when the AI system's freeze bits were set to on (0 or 1) and the value stored.
int32_t cheats_freeze_ai(int32_t on);
// 1 with the AI system's address and its word at offset 80.
int32_t cheats_read_ai(uint32_t *system, uint32_t *word);
// The cheat fields of the scene facts.
void cheats_world(dm_world_t *world);
// 1 when a player-object cheat is in force or applied.
int32_t cheats_busy(void);
// The object the camera followed before the free camera detached it, else 0.
uint32_t cheats_detached_from(uint32_t camera);
// 1 when the free camera takes the game's turn and movement input (the caller clears it).
int32_t cheats_take_input(uint32_t input);
// The Movement Speed multiplier while applied with a speed record, else 1.
float cheats_speed_factor(void);
// Before the player's skeleton step: the jump's take-off scale for Jump Height.
void cheats_before_pelvis(void);
int32_t cheats_noclip(void);
int32_t cheats_stealth(void);
// Around one AI perception call.
void cheats_stealth_begin(cheats_stealth_record_t *record);
void cheats_stealth_end(const cheats_stealth_record_t *record);
// Copies the cheat values block, whether the free camera is applied, and the speed record's
// value (-1 without a player or record, also returned).
float cheats_watch(ch_values_t *watch, int32_t *free_camera, float *speed);
// A save of the game keeps the normal values: the player-object cheats are taken off when the
// save file opens and put back when it is closed.
void cheats_save_begin(void);
void cheats_save_end(void);

// The free camera's step: turn and movement over dt seconds (fast: 16 units a second, else 4).
typedef struct ch_freecam_t {
  float x, y, z, yaw, pitch;
} ch_freecam_t;
void ch_freecam_step(ch_freecam_t *camera, float turn_x, float turn_y, float move_x, float move_y, float rise,
                     float descend, int32_t fast, float dt);
// Its placement: position and rotation in the game's component order.
void ch_freecam_placement(const ch_freecam_t *camera, float out[7]);

#ifdef __cplusplus
}
#endif
