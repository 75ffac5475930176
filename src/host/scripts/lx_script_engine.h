// The script engine bindings: the engine callback table over the game's objects in guest memory
// and its own functions, the scripts' user-command keys and the hand-over of the game's control
// input. Nothing acts unless a custom level is active. Game's main thread only; no locks.
#pragma once

#include <stdint.h>

#include "dvh_script_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// The eight user-command keys (Windows virtual keys, 0 unset), from the session settings.
void script_engine_configure(const int32_t keys[8]);
// With a custom level active: fills the callback table and hands it to the level scripts.
void script_engine_install(void);
// A key event the overlay did not take; 1 when the scripts took it (the game does not see it).
int32_t script_engine_key(int32_t vk, int32_t down, int32_t repeat);
// The game's control-input record at guest address `record`, each time the game reads it.
void script_engine_input(uint32_t record);
// Lift hooks: the player's control step (speed and jump factors on the frame at ebp) and the jump
// hand-off (the pending jump factor into the jump request's global).
void lift_hook_00455C9E(void);
void lift_hook_004F0C00(void);
// Fills the callback table and returns it; the install hands it to the level scripts.
const dvh_script_engine_t *script_engine_fill(void);

#ifdef __cplusplus
}
#endif
