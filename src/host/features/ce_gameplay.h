// The feature hub and the gameplay options. The hub is the one entry of the game fixes into the
// running game: the feature start hands it the session's settings record, then has it install
// the features in a fixed order; the host UI step steps the few that need a per-frame step, and
// the feature stop switches off what must pass through afterwards.
//
// The gameplay options: the world's distance fog and the terrain's object shadows switched off,
// a reserved dark light for the terrain shadows, every object at its most detailed model,
// collision sounds re-armed when the game clock goes back (a save loaded from earlier), the
// Quick Save left out of the Save dialog's list and the game's legacy disk-space check passed.
// Dual stow keeps one object on the belt and one on the back.
//
// Everything runs on the game's main thread under the big guest lock; nothing here locks.
#pragma once

#include <stdint.h>

#include "dvh_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- The hub ----
// Hands each feature its settings from the session's record (null: the defaults).
void guest_features_configure(const dvh_config_t *settings);
// Installs the features in their fixed order; each install reports its own refusals.
void guest_features_install(void);
// Once per host UI frame: gameplay options, level actions, field of view, fog and shadows.
void guest_features_step(void);
// Switches off the features that are read at every call (the Official Patch fixes, Skip Intro).
void guest_features_stop(void);

// ---- Gameplay options ----
// Sets the fog and shadow switches, resets the once-only lines and logs "fog %s, shadows %s".
void scene_options_configure(int32_t fog_enabled, int32_t shadows_enabled);
// Keeps the Dual stow and Maximum Object Detail switches.
void ce_gameplay_configure(int32_t dual_stow, int32_t max_object_detail);
// Replaces the disk-space check, the Save dialog's list filling and, with Dual stow on, the stow
// handler; each refusal is logged once as a warning on "host".
void ce_gameplay_install(void);
// Per UI frame: collision sounds after the clock went back, the object detail.
void ce_gameplay_step(void);
// Per UI frame: fog off and shadows off while they are switched off.
void scene_options_step(void);
// The Direct3D layer's fog callback: runs the fog and shadow steps, then writes the fog colour
// with its alpha forced to 0xFF into colour (and into the second colour global when it
// differs); 0 when the fog colour cannot be read.
int32_t scene_fog_color(uint32_t *colour);

// ---- Terrain shadows (a reserved dark entry in the terrain's lighting ramp) ----
void terrain_shadows_configure(int32_t on);
// Before every terrain update while shadows are on: checks or reserves the ramp's dark entry.
void terrain_shadows_frame(void);
// Before a camera takes new properties: moves the camera's too bright ramp entry to the
// reserved dark one.
void terrain_shadows_camera(uint32_t camera, uint32_t properties);

// ---- The replacements (translated-code contract: no arguments, guest registers) ----
void disk_space_check(void);
void save_list(void);
// Dual stow's replacement of the game's stow handler (a method; one argument, the input record).
void stow(void);

#ifdef __cplusplus
}
#endif
