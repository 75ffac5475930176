// The Official 1.1 changes of the player's jump, hand raise and aim, pickup and view turn, for
// the UK 1.0.116 edition: hooks at fixed instructions of its player code and the replacement of
// the jump hand-off. Every hook passes through while the switch is off. Game main thread only,
// under the big guest lock.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// What patch117_jump_request answers.
typedef struct p117_jump_t {
  float x, second;
  int32_t flag;
} p117_jump_t;

// Switch on (nonzero) or off; the jump window goes back to 0.
void patch117_player_configure(int32_t on);
// Replaces the jump hand-off (only with the edition's patch group 1); a refusal logs a warning.
void patch117_player_install(void);
// The jump hand-off replacement: its object is the first stack argument.
void jump_handoff(void);
// The hand raise's working room in bytes (0: its own 1024); the tests give it less.
void patch117_raise_room(uint32_t bytes);
// The jump window's frames left (for the tests and the physics watch).
int32_t patch117_jump_window(void);

// The constant rules; given 0 each answers the unpatched value.
float patch117_empty_reach(int32_t on);
float patch117_pickup_hold_seconds(int32_t on);
float patch117_pickup_lift(int32_t on);
p117_jump_t patch117_jump_request(int32_t on, int32_t forced, int32_t pressed);
int32_t patch117_held_hand_recentred(int32_t on, int32_t r);
int32_t patch117_hand_settles(float t, float h);
int32_t patch117_view_follows_hand(int32_t on, int32_t *mode, int32_t moved);

// The hooks of the player code (all void(void) on the guest registers).
void lift_hook_00455B6B(void);
void lift_hook_004569C8(void);
void lift_hook_00460CF5(void);
void lift_hook_004E78D2(void);
void lift_hook_0045125D(void);
void lift_hook_004512FF(void);
void lift_hook_00451212(void);
void lift_hook_004519A1(void);
void lift_hook_0044CF9F(void);
void lift_hook_004546D7(void);
void lift_hook_0045472E(void);
void lift_hook_004546E2(void);
void lift_hook_00454734(void);
void lift_hook_0045B916(void);
void lift_hook_0045B91C(void);
void lift_hook_00461491(void);
void lift_hook_00441D1D(void);
void lift_hook_0044C1B2(void);

#ifdef __cplusplus
}
#endif
