// The flat interface of the level scripts: the boot starts and ends a run's script session, the
// level loads begin levels and report them ready, the overlay paints, and the engine bindings
// pass player, creature and input events. With no custom level there is no session and every
// operation answers neutrally. Game's main thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvh_script_session.h"

extern "C" {

// The play-session log's begin for the run, then the scripts' session of a custom-level run.
void level_session_start(const char *game_build, const char *renderer, const char *language);
// 1 when a custom level is active and its package holds the scene's file.
int level_session_source(const char *scene);

// Ends an open session; opens one when kind is 2 (a custom-level run) and a custom level is active.
void dvh_level_scripts_start(int kind, void (*log)(const char *text));
// Withdraws the save provider, then destroys the session. Safe to call at any end of a run.
void dvh_level_scripts_end(void);

// reason: the play session's level-start reason (0 new game, 1 initial, 2 transition, 3 restart,
// 4 load of a save); save_path: the host path of a save being loaded, or null.
void dvh_level_scripts_begin(int reason, const char *scene, const char *save_path);
void dvh_level_scripts_ready(int ok);
void dvh_level_scripts_step(float dt);
void dvh_level_scripts_paint(void);
// The last paint's frame, null when it had no draws.
const dvh_script_frame_t *dvh_level_scripts_frame(void);
int dvh_level_scripts_console(const char *command, const char *argument);
dvh_script_session *dvh_level_scripts_session(void);

// The engine table the next session is given.
void dvh_level_scripts_set_engine(const dvh_script_engine_t *engine);
void dvh_level_scripts_input(const dvh_script_input_t *input, int32_t out[2]);
int dvh_level_scripts_key(int vk, int down, int shift, int control, int alt);
// 1 while a script holds the modal mode.
int dvh_level_scripts_modal(void);
uint32_t dvh_level_scripts_user_commands(void);
int dvh_level_scripts_drives_player(void);
float dvh_level_scripts_speed_factor(uint32_t player, float speed);
float dvh_level_scripts_jump_factor(uint32_t player);
void dvh_level_scripts_jump(uint32_t player);
void dvh_level_scripts_act_bite(uint32_t animal, uint32_t target, const float position[3], int feint,
                                float value);

}  // extern "C"

// Reads one script file of the package folder `dir` (at most 1 MiB) into a malloc block with its
// length, or null. Refuses absolute names and empty or ".." components, and follows no link on
// the way below dir.
uint8_t *dvh_level_scripts_read(const char *dir, const char *name, size_t *length);
