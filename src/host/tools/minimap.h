// The minimap: a round, heading-up map in the bottom-left corner of the game view. This header
// holds its records, the placement and world-to-screen transform, the clip to the ring, the
// smoothed land and water shapes, the creature choice and the switch the minimap key flips. The
// drawing over a Dear ImGui draw list is minimap_draw (painter side).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct minimap_point_t {
  float x, y;
} minimap_point_t;

typedef struct minimap_bounds_t {
  const char *code;
  float x0, y0, x1, y1;  // world rectangle of the grid; y grows northwards
} minimap_bounds_t;

typedef struct minimap_run_t {
  uint16_t col, len;
  uint8_t row, layer;  // layer 1 land, 2 water
} minimap_run_t;

typedef struct minimap_landmark_t {
  float x[4], y[4];  // corners in order around the footprint
  int32_t class_;    // 0..3
} minimap_landmark_t;

typedef struct minimap_vehicle_t {
  float x, y;
  float dir_x, dir_y;
  int32_t size;  // 0 small, 1 medium, 2 large
} minimap_vehicle_t;

typedef struct minimap_map_t {
  const char *code;
  uint16_t cols, rows;  // rows counted from the north edge
  const minimap_run_t *runs;
  uint64_t run_count;
  const minimap_landmark_t *landmarks;
  uint64_t landmark_count;
  const minimap_vehicle_t *vehicles;
  uint64_t vehicle_count;
} minimap_map_t;

typedef struct minimap_place_t {
  float cx, cy, radius, scale;
  float wx, wy;
  float sin_h, cos_h;
} minimap_place_t;

typedef struct minimap_waypoint_t {
  int32_t pinned, inside;
  float x, y;
  float dir_x, dir_y;
} minimap_waypoint_t;

// A custom level's map: non-zero when the source speaks for the level, with both records
// filled, or left empty (a null code) when the level has no map ("No map information").
typedef int32_t (*minimap_source_fn)(const char *code, minimap_bounds_t *bounds, minimap_map_t *map);

enum { MINIMAP_RING_SIDES = 160, MINIMAP_CLIP_MOST = 168 };

void minimap_configure(int32_t on);
int32_t minimap_enabled(void);
// Flips the switch; the new state.
int32_t minimap_toggle(void);
// 1 when gameplay is in front, no overlay menu is open and no controls card is shown.
int32_t minimap_toggle_allowed(int32_t gameplay, int32_t menu_open, int32_t card_shown);
void minimap_set_source(minimap_source_fn source);
// The source's map first, then the built-in tables; null for an unknown or null code.
const minimap_bounds_t *minimap_bounds(const char *code);
const minimap_map_t *minimap_map(const char *code);
const minimap_bounds_t *minimap_retail_bounds(const char *code);
const minimap_map_t *minimap_retail_map(const char *code);

// Placement in the bottom-left of the view rectangle (x, y, w, h), heading in degrees; 0 when
// the view is too small for a minimap.
int32_t minimap_place_facing(const float view[4], minimap_place_t *out, float wx, float wy, float heading,
                             float zoom);
int32_t minimap_place(const float view[4], minimap_place_t *out, float wx, float wy, float zoom);
void minimap_frame(minimap_place_t *out, float cx, float cy, float radius, float wx, float wy, float zoom);
void minimap_face(minimap_place_t *place, float heading);
minimap_point_t minimap_to_screen(const minimap_place_t *place, float px, float py);
// The world rectangle (x0, y0, x1, y1) of a run.
void minimap_run_world(const minimap_bounds_t *bounds, const minimap_map_t *map, const minimap_run_t *run,
                       float out[4]);
// Clips a screen polygon of 3..8 points to the ring; the number of points left (0: nothing).
int32_t minimap_clip_polygon(const minimap_place_t *place, const minimap_point_t *points, int32_t count,
                             minimap_point_t *out);
// A screen rectangle (x0, y0, x1, y1) clipped to the ring.
int32_t minimap_clip_rect(const minimap_place_t *place, const float rect[4], minimap_point_t *out);
// A run's world rectangle placed and clipped, without smoothing.
int32_t minimap_picture_run(const minimap_place_t *place, const minimap_bounds_t *bounds,
                            const minimap_map_t *map, const minimap_run_t *run, minimap_point_t *out);
// Emits the smoothed shapes of one layer (1 land, 2 water) under the ring, placed and clipped,
// one polygon per call; 0 when the layer's grid could not be built.
typedef void (*minimap_polygon_fn)(void *user, const minimap_point_t *points, int32_t count);
int32_t minimap_layer_shapes(const minimap_place_t *place, const minimap_bounds_t *bounds,
                             const minimap_map_t *map, int32_t layer, minimap_polygon_fn emit, void *user);
// A landmark's footprint on screen, raised to the minimum size; 0 when it is skipped.
int32_t minimap_landmark_corners(const minimap_place_t *place, const minimap_landmark_t *landmark,
                                 minimap_point_t out[4]);
// A vehicle's rectangle on screen; 0 when it is skipped or reaches past the ring.
int32_t minimap_vehicle_corners(const minimap_place_t *place, const minimap_vehicle_t *vehicle,
                                minimap_point_t out[4]);
// Where the waypoint shows: inside the ring, or pinned to it as an arrow.
void minimap_waypoint_place(const minimap_place_t *place, float wx, float wy, minimap_waypoint_t *out);

// A creature as the AI lists it: position, size and whether it is engaged.
typedef struct minimap_animal_t {
  float x, y;
  float size;
  int32_t engaged;
} minimap_animal_t;

// The nearest creatures within range, nearest first, at most min(max, 6); the count.
int32_t minimap_creatures_select(const minimap_animal_t *entries, int32_t n, minimap_creature_t *out,
                                 int32_t max, float px, float py, float range);
float minimap_creature_range(float zoom);
int32_t minimap_creature_kind(int32_t first, int32_t second);
int32_t minimap_creature_size_class(float size);
float minimap_creature_marker_radius(int32_t size_class, float radius);

#ifdef __cplusplus
}
#endif
