// The physics fixes of the player's skeleton and the water, installed for every edition: the
// wrapped per-pelvis integration step keeps the hand with the body, makes No Clip ignore
// collision impulses, brings a runaway hand back and clamps the crouch height; the water
// advances only in whole steps. Game main thread only, under the big guest lock.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// The in-game tools the pelvis step consults: the cheats and the frame timers.
typedef struct physics_seams_t {
  void (*before_pelvis)(void);
  int32_t (*noclip)(void);
  float (*speed_factor)(void);
  uint64_t (*section_begin)(void);
  void (*section_end)(int32_t section, uint64_t start);
} physics_seams_t;

// What water_cadence answers.
typedef struct water_steps_t {
  int32_t count;
  float step, rest;
} water_steps_t;

// The pelvis step's counters.
typedef struct physics_fixes_counts_t {
  uint64_t passive, controlled, recoveries;
  uint32_t escapes_logged, recoveries_logged;
} physics_fixes_counts_t;

// Replaces the integration step and the water's integration; refusals log a warning each.
void physics_fixes_install(void);
// Forgets every pelvis's records and the counters (a new run).
void physics_fixes_reset(void);
// The seams (null: the in-game tools' own).
void physics_fixes_set_seams(const physics_seams_t *seams);
const physics_fixes_counts_t *physics_fixes_counts(void);

// The replacement of the integration step: stack arguments pelvis index and time step.
void pelvic_idof(void);
// The replacement of the water's integration (the water in ecx).
void water_integrate(void);
// The whole steps of pending time at step length step (0.999 of it, at most 4 steps).
water_steps_t water_cadence(float pending, float step);
// Logs the ring of the pelvis's last 24 steps.
void log_escape(uint32_t pelvis, float limit);

#ifdef __cplusplus
}
#endif
