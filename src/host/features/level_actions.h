// The level actions of custom levels: trigger actions of types 99 to 121 that the game does not
// know, made by a replacement of the game's trigger action factory, started through the game's
// hint action class, stepped every frame and kept in saves. Everything runs on the game's main
// guest thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Installs the replacements (only Restart Level while no custom level is active); 0 when one
// could not be installed, said once on the log.
int32_t level_actions_install(void);
// Once per host UI frame: the pending video, slow motion, the fixed speeds, the scripts' step.
void level_actions_step(void);
// The game's control-input record (its guest address) after the game has filled it.
void level_actions_input(uint32_t record);
// The level's hint text for the game text's string id; 1 when buffer got it.
int level_actions_hint(uint32_t id, char *buffer, size_t size);

// The map picture for Show Objective and the minimap: cells are 0xAARRGGBB words, row by row.
typedef struct level_actions_map_t {
  float rect[4];  // x0, y0, x1, y1 in world units
  uint32_t columns, rows;
  const uint32_t *cells;
  uint32_t generation;  // grows by one at each picture prepared
} level_actions_map_t;
// The record, or null when no map picture is set or readable.
const level_actions_map_t *level_actions_map(void);

// For the script engine: moves the object of handle to position with the orientation
// quaternion (w, x, y, z); 1 when the object exists.
int32_t level_actions_teleport(uint32_t handle, const float position[3], const float orientation[4]);
// For the script engine: a fixed speed for milliseconds (negative: for ever); keep leaves a fixed
// speed the object has. 1 when recorded.
int32_t level_actions_fixed_velocity(uint32_t handle, const float velocity[3], int32_t milliseconds,
                                     int32_t keep);

// What the level actions ask of the level scripts around a restart and in the step. Null slots
// answer source 0 and do nothing. Set by the script session; null clears.
typedef struct level_actions_scripts_t {
  int32_t (*source)(const char *scene);                                // level_session_source
  void (*begin)(int32_t reason, const char *scene, const char *save);  // dvh_level_scripts_begin
  void (*ready)(int32_t ok);                                           // dvh_level_scripts_ready
  void (*step)(float dt);                                              // the scripts' per-frame step
} level_actions_scripts_t;
void level_actions_set_scripts(const level_actions_scripts_t *scripts);

// The level-action state payload of the live state, as the save code asks for it.
uint32_t level_actions_write_state(uint8_t *buffer, uint32_t capacity);

// The replacements themselves (guest contract: arguments on the guest stack, result in g_eax).
void level_actions_factory(void);
void level_actions_hint_start(void);
void level_actions_hint_load(void);
void level_actions_hint_save(void);
void level_actions_load_world(void);
void level_actions_restart(void);

#ifdef __cplusplus
}
#endif
