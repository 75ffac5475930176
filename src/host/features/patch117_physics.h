// The Official 1.1 corrections of the game's rigid-box physics, for editions whose code lacks
// them: contact vectors turned into a sub-box's own frame, the deep-corner face contacts, the
// edge-edge contact decided by the boxes' smallest half extents (recorded by the box set-up
// replacement) and the wake exchange of two touching boxes. The hooks are called by the
// translated box-collision step at fixed instructions; each passes through while the switch is
// off. Game main thread only, under the big guest lock.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// One deep-corner contact: axis 0 x, 1 y, 2 z; sign +1 or -1.
typedef struct p117_contact_t {
  int32_t axis;
  float sign, depth, weight;
} p117_contact_t;

// The face force of one contact: the force along x, y, z and the two further force terms.
typedef struct p117_force_t {
  float f[3];
  float t1, t2;
} p117_force_t;

// One box's wake record as the pair wake reads it.
typedef struct p117_wake_t {
  int32_t awake;
  int32_t w1, w2, w3, w4;
} p117_wake_t;

// Switch on (nonzero) or off; every call resets the 50 smallest half extents to the largest
// finite float.
void patch117_physics_configure(int32_t on);
// Replaces the box set-up (only with the edition's patch group 4); a refusal logs a warning.
void patch117_physics_install(void);
// The box set-up replacement: a method whose box is the guest ecx.
void box_init(void);
// The smallest half extent recorded for box index (0..49), the largest finite float otherwise.
float patch117_physics_min_half(int32_t index);

// The rules of the corrections, worked with the game's own rounding points.
// v = matrix (row by row) times v, each row's sum in double stored as a float.
void patch117_sub_box_rotate(const float matrix[9], float v[3]);
// The smallest of the first count sub-boxes' half extents (count held within 0..10).
float patch117_min_half(const float *half_extents, int32_t count);
// The sub-box count of a box record's float: truncated, held within 0..10.
int32_t patch117_sub_box_count(float value);
// Contacts of a corner p (box frame) deep inside half extents h; 0 to 3 written to out.
int32_t patch117_deep_corner(const float p[3], const float h[3], p117_contact_t out[3]);
void patch117_face_force(p117_force_t *out, const p117_contact_t *c, const float v[3], const float P[4]);
int32_t patch117_face_code(const p117_contact_t *c);
// 1 when boxes a and b (smallest half extents ha, hb) are in edge contact in this call.
int32_t patch117_edge_contact(int32_t a, int32_t b, float ha, float hb);
// Exchanges the wake state of two touching boxes; t the physics step, a and b the pair's words.
void patch117_pair_wake(p117_wake_t *A, p117_wake_t *B, int32_t a, int32_t b, int32_t t);

// The hooks of the box-collision step (all void(void) on the guest registers).
void lift_hook_004EB46B(void);
void lift_hook_004EB781(void);
void lift_hook_004EBA7B(void);
void lift_hook_004EBD85(void);
void lift_hook_004EC07C(void);
void lift_hook_004EC386(void);
void lift_hook_004EC586(void);
void lift_hook_004EC5A2(void);
void lift_hook_004DDEFD(void);

#ifdef __cplusplus
}
#endif
