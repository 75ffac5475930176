// Layered skies of custom levels: the reader of ".sky" files and the per-frame geometry built
// from its layers. Pure 32-bit float arithmetic on caller-owned records, no state of its own.
// Output vertices use the renderer vertex of dvh_vk_draw.h (the transformed-and-lit layout).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_vk_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DVH_SKY_LAYERS 12

enum { DVH_SKY_DOME = 0, DVH_SKY_BODY, DVH_SKY_STRIP, DVH_SKY_STARS, DVH_SKY_METEORS };
enum { DVH_SKY_OPAQUE = 0, DVH_SKY_ALPHA, DVH_SKY_BURN, DVH_SKY_2X_ALPHA, DVH_SKY_2X_BURN };

// One layer; colours are red, green, blue, alpha in 0..1.
typedef struct dvh_sky_layer_t {
  int32_t number;          // the section's layer number, 1..12
  int32_t type;            // DVH_SKY_DOME.., -1 unset
  int32_t blend;           // DVH_SKY_OPAQUE..
  int32_t fogged;          // 0 or 1
  int32_t fog_as_alpha;    // 0 or 1
  int32_t horizon2_given;  // 1 once a "ColorHorizon2" channel was set
  char texture[260];
  float colour_top[4];
  float colour_horizon[4];
  float colour_horizon2[4];
  float colour_bottom[4];
  float colour[4];
  float gradient_curve;
  float horizon_gradient_curve;
  float horizon_colour2_rotation;
  float uv_scale;
  float offset_u;
  float offset_v;
  float uv_scroll_speed;
  float curvature;
  float height_offset;
  float horizon_height_bias;
  float absolute_height_strength;
  float width_scale;
  float height_scale;
  float elevation;
  float azimuth;
  float top_z;
  float bottom_z;
  float top_fog;
  float bottom_fog;
  float vertical_parallax_range_z;
  float vertical_parallax_amplitude;
} dvh_sky_layer_t;

// A parsed sky file: the sky section's values and the kept layers, without gaps.
typedef struct dvh_sky_t {
  int32_t fog_near_given;
  int32_t fog_far_given;
  int32_t height_given;
  float fog_near;
  float fog_far;
  float height;
  dvh_sky_layer_t layers[DVH_SKY_LAYERS];
  int32_t count;
} dvh_sky_t;

// Clears sky and reads length bytes of text (not terminated) into it. 1 when a layer with a type
// was kept; 0 otherwise, and 0 with sky all zero when the working memory cannot be had. Never
// fails on content: what it does not understand is skipped.
int dvh_sky_parse(const char *text, size_t length, dvh_sky_t *sky);
// "DOME", "BODY", "STRIP", "STARS", "METEORS" for 0..4, else "".
const char *dvh_sky_type_name(int32_t type);

// The game's values captured for one sky draw.
typedef struct dvh_sky_view_t {
  float camera[3];
  float height;
  float fog_near;
  float fog_far;
  float texture_scale;
  float scroll_u;
  float scroll_v;
  float time;
} dvh_sky_view_t;

// The camera frustum's corners (camera-relative; c1 - c0 spans the width, c2 - c0 the height)
// and the target rectangle in the game's screen coordinates.
typedef struct dvh_sky_frustum_t {
  float c[4][3];
  float x0, y0, x1, y1;
} dvh_sky_frustum_t;

#define DVH_SKY_MESH_VERTICES 144
#define DVH_SKY_MESH_INDICES 786

// One layer's camera-centred mesh: x, y, z, u, v, red, green, blue, alpha, fog per vertex.
typedef struct dvh_sky_mesh_t {
  float vertices[DVH_SKY_MESH_VERTICES][10];
  uint16_t indices[DVH_SKY_MESH_INDICES];
  int32_t vertex_count;
  int32_t index_count;
} dvh_sky_mesh_t;

// How a layer is blended: blend 0 opaque, 1 alpha, 2 additive scaled by alpha.
typedef struct dvh_sky_pass_t {
  int32_t blend;
  int32_t fog;
  int32_t wrap_u;
  int32_t wrap_v;
  int32_t doubled;
} dvh_sky_pass_t;

// 1 when the layer can be drawn at all.
int dvh_sky_drawn(const dvh_sky_layer_t *layer);
void dvh_sky_pass(const dvh_sky_layer_t *layer, dvh_sky_pass_t *pass);
// Builds the layer's mesh; aspect is the picture's height / width (1 without a picture). 1 with
// a mesh, 0 (counts 0) when there is nothing to draw.
int dvh_sky_shape(const dvh_sky_t *sky, const dvh_sky_layer_t *layer, const dvh_sky_view_t *view,
                  dvh_sky_mesh_t *mesh, float aspect);
// Projects and clips the mesh into a triangle list of at most capacity vertices; returns how many.
int dvh_sky_project(const dvh_sky_mesh_t *mesh, const dvh_sky_frustum_t *frustum, dvh_vk_vertex_t *out,
                    int capacity);

// One layer's draw as handed to the Direct3D layer. Pictures are dvh_picture records (pixels
// blue, green, red, alpha); the texture slot holds the renderer's texture handle for the
// picture, created by the Direct3D layer in place and released by the sky's owner.
struct dvh_picture;
typedef struct dvh_sky_draw_t {
  const dvh_sky_pass_t *pass;
  const struct dvh_picture *picture;  // null: a dome drawn in its colours alone
  void **texture;
  const dvh_vk_vertex_t *vertices;
  int32_t count;  // a multiple of 3
} dvh_sky_draw_t;

#ifdef __cplusplus
}
#endif
