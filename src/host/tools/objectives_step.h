// The objectives step over the running game: once per frame it follows the game's hint number to
// the current objective, finds its target object and the trail towards it, keeps the goal the
// HUD draws, and fills the Objectives panel's facts.
#pragma once

#include <stdint.h>

#include "compass.h"
#include "menu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The step of one frame; "Objective updated" (translated) when the current objective changed
// after the level's first frame, else null. The scratch memory must hold 128 bytes.
const char *objectives_frame(dm_world_t *world, int32_t panel_open, uint32_t scratch);
// Forgets the level, the goal and the log count, as at the start of a run.
void objectives_reset(void);
// The goal while one is held, else null.
const ob_goal_t *objectives_goal(void);
// 1 with the position of the game object of that name (shorter than 64 characters).
int32_t locate(const char *name, uint32_t scratch, float out[3]);
// Places the marker of the current objective: the nearer found target, or the near object once
// the player is within 2.5 m of it.
void aim(const dm_world_t *world, uint32_t scratch);

#ifdef __cplusplus
}
#endif
