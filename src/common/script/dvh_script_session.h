// The level-script session: holds a custom level's scripts for a whole game run. It scans the
// package's script files once, opens one script VM per level load, attaches and starts the
// scripts when the level is ready, forwards frames, input and player events to them, and keeps
// their state in saves. Every operation runs on the game's main thread, one at a time; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvh_script_draw.h"
#include "dvh_script_heap.h"
#include "dvh_script_vm.h"

struct dvh_script_session;

// Copied by create; the caller keeps its own record. Null means every field zero.
struct dvh_script_session_config {
  void (*log)(void *user, const char *line);  // every line of the session and its VMs; may be null
  void *user;                                 // passed back to log and read
  // One script file of the package in a malloc block the session frees (its length in *length),
  // or null when it cannot be read. Null: every file is unreadable.
  uint8_t *(*read)(void *user, const char *file, size_t *length);
  int64_t instruction_budget;  // 0: the VM's default
  uint64_t memory_limit;       // 0: the VM's default
  const dvh_script_allocator *allocator;
  int32_t uses_only;  // nonzero: a level loads only the files its level-file uses name
  const dvh_script_engine_t *engine;
  int32_t random_seed;  // 0: the VM's default
};

// The scripts' draws of the last paint; valid until the next paint, begin, ready or destroy.
// All zero when nothing was drawn or the screen size was not known.
struct dvh_script_frame_t {
  uint32_t generation;
  int32_t width, height;
  const dvh_draw_cmd_t *draws;
  int32_t draw_count;
  const dvh_draw_texture_t *textures;  // texture 1 first
  int32_t texture_count;
};

// One pass of the game's control input: user-command bits and the two control numbers.
struct dvh_script_input_t {
  uint32_t held, pressed;
  float move_x, move_y;
};
struct dvh_script_input_result_t {
  int32_t modal;   // a modal mode is active after the handlers
  int32_t answer;  // the modal handler answered true or nonzero
};

dvh_script_session *dvh_script_session_create(const dvh_script_session_config *config);
// Ends the VM, logs the session's end when a VM was ever opened and frees everything.
void dvh_script_session_destroy(dvh_script_session *session);
// The package's script files, class references and level-file uses; null or empty inputs are ignored.
void dvh_script_session_add_file(dvh_script_session *session, const char *file);
void dvh_script_session_add_level_file(dvh_script_session *session, const char *level, const char *file);
void dvh_script_session_add_reference(dvh_script_session *session, const char *level, const char *object,
                                      const char *class_name, int from_action);

int dvh_script_session_has_vm(const dvh_script_session *session);
uint32_t dvh_script_session_generation(const dvh_script_session *session);
int dvh_script_session_memory(const dvh_script_session *session, dvh_script_memory_t *out);
// The number of scripts; *stepping (when given) the number of those that step.
size_t dvh_script_session_scripts(const dvh_script_session *session, int *stepping);
// The plan's user-command bits while a VM is open, else 0.
uint32_t dvh_script_session_user_commands(const dvh_script_session *session);
// The save's script block payload in a malloc block the caller frees, or null (nothing to keep).
uint8_t *dvh_script_session_save(dvh_script_session *session, size_t *length);

// How a level was entered.
enum : int32_t {
  DVH_SCRIPT_ENTRY_FRESH = 0,
  DVH_SCRIPT_ENTRY_CHANGE = 1,
  DVH_SCRIPT_ENTRY_RESTART = 2,
  DVH_SCRIPT_ENTRY_SAVE = 3,
};

// The game begins loading a level: ends the previous VM, sets the game scripts' starting state,
// plans the level and opens its VM (awaiting ready). state: a save's script block, or null.
void dvh_script_level_begin(dvh_script_session *session, const char *scene, int entry, const uint8_t *state,
                            size_t state_length);
// The game's load ended (ok nonzero: it succeeded): attaches the object scripts, restores saved
// state and runs the start handlers. Once per begin.
void dvh_script_level_ready(dvh_script_session *session, int ok);

// The per-frame hooks; each does nothing while the level awaits ready or has no live VM.
const dvh_script_frame_t *dvh_script_level_paint(dvh_script_session *session);
const dvh_script_frame_t *dvh_script_level_paint_frame(const dvh_script_session *session);
void dvh_script_level_input(dvh_script_session *session, const dvh_script_input_t *input,
                            dvh_script_input_result_t *result);
// 1 when the modal script took the key (a Windows virtual key).
int dvh_script_level_key(dvh_script_session *session, int key, int down, int shift, int control, int alt);
int dvh_script_level_modal(const dvh_script_session *session);
// 1 when a game script claimed the console command.
int dvh_script_level_console(dvh_script_session *session, const char *command, const char *argument);
int dvh_script_level_drives_player(const dvh_script_session *session);
float dvh_script_level_speed_factor(dvh_script_session *session, uint32_t handle, float speed);
float dvh_script_level_jump_factor(dvh_script_session *session, uint32_t handle);
void dvh_script_level_jump(dvh_script_session *session, uint32_t handle);
void dvh_script_level_act_bite(dvh_script_session *session, uint32_t attacker, uint32_t target,
                               const float position[3], int feint, float value);
void dvh_script_level_step(dvh_script_session *session, float seconds);
