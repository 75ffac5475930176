// Bump lighting of replacement textures with normal maps: the game's lights folded into one,
// a polygon's tangent frame, the light per vertex in tangent space and the per-pixel formula.
// Pure 32-bit float arithmetic; the only state is the draw record selected for one polygon.
#pragma once

#include <stdint.h>

#include "dvh_vk_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_lit_vec_t {
  float x, y, z;
} dvh_lit_vec_t;

// The vector arithmetic of the lighting, shared with its callers.
static inline dvh_lit_vec_t dvh_lit_add(dvh_lit_vec_t a, dvh_lit_vec_t b) {
  dvh_lit_vec_t r = {a.x + b.x, a.y + b.y, a.z + b.z};
  return r;
}
static inline dvh_lit_vec_t dvh_lit_sub(dvh_lit_vec_t a, dvh_lit_vec_t b) {
  dvh_lit_vec_t r = {a.x - b.x, a.y - b.y, a.z - b.z};
  return r;
}
static inline dvh_lit_vec_t dvh_lit_mul(float s, dvh_lit_vec_t a) {
  dvh_lit_vec_t r = {s * a.x, s * a.y, s * a.z};
  return r;
}
static inline float dvh_lit_dot(dvh_lit_vec_t a, dvh_lit_vec_t b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

#define DVH_LIT_LIGHTS 8

typedef struct dvh_lit_light_t {
  dvh_lit_vec_t direction;  // towards the light
  float intensity;
} dvh_lit_light_t;

// The game's lights of one upload.
typedef struct dvh_lit_lights_t {
  float ambient;
  int32_t count;  // directional lights, at most 8
  dvh_lit_light_t lights[DVH_LIT_LIGHTS];
} dvh_lit_lights_t;

// The one combined light.
typedef struct dvh_lit_sun_t {
  float strength;
  float ambient;
  dvh_lit_vec_t direction;  // unit
} dvh_lit_sun_t;

typedef struct dvh_lit_material_t {
  float gain, specular, threshold, extra;
} dvh_lit_material_t;

typedef struct dvh_lit_params_t {
  float exponent, scale, floor, range;
} dvh_lit_params_t;

typedef struct dvh_lit_face_t {
  dvh_lit_vec_t tangent, bitangent, normal;
} dvh_lit_face_t;

// The fields of the shared per-vertex record (dvh_lit_vertex_t) by their float index.
enum {
  DVH_LIT_LIGHT_X = 0,
  DVH_LIT_LIGHT_Y,
  DVH_LIT_LIGHT_Z,
  DVH_LIT_STRENGTH,
  DVH_LIT_GAIN,
  DVH_LIT_SPECULAR,
  DVH_LIT_THRESHOLD,
  DVH_LIT_AMBIENT,
  DVH_LIT_EXPONENT,
  DVH_LIT_FLOOR,
  DVH_LIT_FIELDS
};
static inline float *dvh_lit_field(dvh_lit_vertex_t *v) {
  return (float *)(void *)v;
}
static inline const float *dvh_lit_cfield(const dvh_lit_vertex_t *v) {
  return (const float *)(const void *)v;
}

// 1 with sun filled; 0 without a directional light or when their directions cancel out.
int dvh_lit_combine(const dvh_lit_lights_t *lights, dvh_lit_sun_t *sun);
// Bends sun's direction towards view (unit, from the polygon to the camera) for shiny materials.
void dvh_lit_specular(dvh_lit_sun_t *sun, const dvh_lit_material_t *material, dvh_lit_vec_t view);
// One corner of a polygon: its camera-relative position and its texture coordinates.
typedef struct dvh_lit_corner_t {
  dvh_lit_vec_t position;
  float u, v;
} dvh_lit_corner_t;

// The tangent frame of a polygon of n corners; 1 with face filled, 0 (face zero) when n < 3 or
// the frame is degenerate.
int dvh_lit_face(const dvh_lit_corner_t *corners, int n, dvh_lit_face_t *face);
// The cosine at which the light meets a vertex of the game light value brightness, in
// 0.001..1, or -1 when it cannot be derived.
float dvh_lit_cosine(const dvh_lit_params_t *params, const dvh_lit_material_t *material,
                     const dvh_lit_sun_t *sun, float brightness);
// Writes the tangent-space light of a vertex with unit normal; cosine < 0 keeps its own angle.
void dvh_lit_towards(const dvh_lit_face_t *face, dvh_lit_vec_t normal, const dvh_lit_sun_t *sun,
                     dvh_lit_vertex_t *vertex, float cosine);
// What the tangent-space light of one vertex starts from: its unit normal and the cosine at
// which the light meets it (below 0: the normal's own angle), as dvh_lit_towards takes them.
typedef struct dvh_lit_normal_t {
  dvh_lit_vec_t normal;
  float cosine;
} dvh_lit_normal_t;

// The records of n vertices of one face, four at a time: the tangent-space light of
// dvh_lit_towards from normals[i], bit for bit, and the lighting's values the pixel formula
// reads (the sun's strength and ambient, the material's gain, specular and threshold, the
// exponent and floor of params).
void dvh_lit_vertices(const dvh_lit_face_t *face, const dvh_lit_normal_t *normals, const dvh_lit_sun_t *sun,
                      const dvh_lit_material_t *material, const dvh_lit_params_t *params,
                      dvh_lit_vertex_t *vertices, int n);
// One face's vertex records to make, as dvh_lit_vertices takes them.
typedef struct dvh_lit_job_t {
  const dvh_lit_face_t *face;
  const dvh_lit_normal_t *normals;
  const dvh_lit_sun_t *sun;
  const dvh_lit_material_t *material;
  const dvh_lit_params_t *params;
  dvh_lit_vertex_t *vertices;
  int n;
} dvh_lit_job_t;
// dvh_lit_vertices for each of count jobs, two faces at a time; the same records.
void dvh_lit_vertices_many(const dvh_lit_job_t *jobs, int count);
// One pixel's lit colour from the interpolated vertex record, the colours at light 0 and 1,
// the texel and the normal-map sample (x, y, z in 0..1, highlight mask).
void dvh_lit_pixel(const dvh_lit_vertex_t *vertex, const float colour0[3], const float colour1[3],
                   const float texel[3], const float sample[4], float out[3]);
// The draw record of the polygon being drawn (null clears it), and the record when its vertex
// count is vertex_count, else null.
void dvh_lit_set_draw(const dvh_lit_record_t *record);
const dvh_lit_record_t *dvh_lit_draw(uint32_t vertex_count);

#ifdef __cplusplus
}
#endif
