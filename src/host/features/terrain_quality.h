// The replacement of the game's terrain preparation (CQuadRootTIN::Update, once per rendered
// frame): the terrain shadows' ramp is checked right before every update, and the update is
// timed for the frame timers. The terrain keeps the game's own detail settings.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the terrain update; 1 when installed. A refusal is not logged: the game then
// updates its terrain unchanged.
int32_t terrain_quality_install(void);
// The replacement (a method of the terrain root).
void quad_root_update(void);

#ifdef __cplusplus
}
#endif
