// The compass strip, world markers and map view: angle and distance helpers, the HUD layout of a
// view rectangle, the projection of world points into the view, the timers of the objective
// reminder and of the map view, and the rules that decide when the HUD may show. World x is east,
// y north, z up, in metres; a bearing is degrees clockwise from north.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cp_layout_t {
  float left, right, center_x, top, strip_h;
  float major, minor, text, outline;
  float row1, row2, row3;
} cp_layout_t;

typedef struct cp_tick_t {
  float offset;  // degrees from the heading, -100..100
  const char *label;
  int32_t cardinal, north;
} cp_tick_t;

typedef struct cp_screen_t {
  float x, y;
  float dir_x, dir_y;
  float depth;
  int32_t on_screen;
} cp_screen_t;

typedef struct cp_context_t {
  int32_t in_level, menu_open, card_shown, world_busy, player_known, hint_state;
} cp_context_t;

typedef struct cp_reminder_t {
  int32_t on;
  uint32_t since;
  char text[160];
} cp_reminder_t;

typedef struct cp_map_view_t {
  int32_t on;
  uint32_t since;
} cp_map_view_t;

// The current objective as the objectives step holds it.
typedef struct ob_goal_t {
  int32_t has_goal;
  char goal_text[160];
  int32_t target_found;
  float target[3];
  int32_t route_count;
  float route_points[16][3];
} ob_goal_t;

enum { CP_MAX_TICKS = 16 };

float cp_wrap360(float degrees);
float cp_wrap180(float degrees);
// The heading of a yaw in radians: -yaw in degrees, wrapped to [0, 360).
float cp_heading(float yaw_radians);
// Bearing of `to` seen from `from` in x and y; 0 when both differences are 0.
float cp_bearing(const float from[3], const float to[3]);
float cp_relative(float bearing, float heading);
double cp_distance_m(const float a[3], const float b[3]);
// The translated name of a multiple of 45 degrees, else null.
const char *cp_direction_name(float degrees);
// "%d m" below 999.5 m, else "%.1f km"; 1 when it fit.
int32_t cp_format_distance(char *buffer, size_t size, float metres);

void cp_configure(int32_t compass, int32_t waypoints);
int32_t cp_compass_enabled(void);
int32_t cp_waypoints_enabled(void);
int32_t cp_hud_allowed(const cp_context_t *ctx);
int32_t cp_minimap_allowed(const cp_context_t *ctx);
int32_t cp_world_marker_allowed(const cp_context_t *ctx);

int32_t cp_reminder_press(cp_reminder_t *rem, uint32_t now, const ob_goal_t *goal);
float cp_reminder_step(cp_reminder_t *rem, uint32_t now, const ob_goal_t *goal);
float cp_hud_reminder(cp_hud_t *hud, const ob_goal_t *goal, float fade);
int32_t cp_map_view_press(cp_map_view_t *view, uint32_t now, int32_t has_map);
float cp_map_view_step(cp_map_view_t *view, uint32_t now, int32_t has_map);
// The player's place on the map picture, each 0..1; clamped is set when it lies outside.
int32_t cp_map_cursor(const struct level_actions_map_t *map, float cursor[2], int32_t *clamped, float px,
                      float py);

void cp_layout_in(cp_layout_t *layout, float x, float y, float w, float h);
void cp_layout(cp_layout_t *layout, float w, float h);
int32_t cp_outline_px(const cp_layout_t *layout);
// x on the strip of an offset in degrees; side -1 or 1 when it lies beyond 100 degrees.
float cp_strip_x(const cp_layout_t *layout, int32_t *side, float offset);
float cp_edge_fade(float offset);
int32_t cp_ticks(cp_tick_t *ticks, int32_t max, float heading);
void cp_to_camera(const cp_camera_t *camera, const float point[3], float out[3]);
int32_t cp_project_in(const cp_camera_t *camera, const float point[3], cp_screen_t *out, float x, float y,
                      float w, float h, float margin);
int32_t cp_project(const cp_camera_t *camera, const float point[3], cp_screen_t *out, float w, float h,
                   float margin);
void cp_map_box(const cp_layout_t *layout, int32_t pic_w, int32_t pic_h, float *box_x, float *box_y,
                float *box_w, float view_h, float *box_h);
int32_t cp_route_next(const float (*points)[3], int32_t count, const float player[3]);

#ifdef __cplusplus
}
#endif
