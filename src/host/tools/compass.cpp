/*
 * Turns world positions, angles and elapsed times into what a compass strip, waypoint markers, a
 * map view and a goal reminder need to be drawn; no drawing happens here. A yaw becomes a heading
 * and two points a bearing, cp_relative turns the pair into a signed offset, and the strip
 * functions place and fade that offset inside a cp_layout_t. Markers in the world go through
 * cp_project_in instead, which pins those out of view to an edge. Timers and results live in
 * structures the caller passes in. The only state kept here is the pair of switches set by
 * cp_configure, one of which changes how cp_reminder_step treats a new goal.
 */
#include "compass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_tr.h"
#include "level_actions.h"

namespace {

struct Compass {
  int32_t compass = 0, waypoints = 0;
};
Compass s;

constexpr double kDegrees = 57.29577951308232;
constexpr uint32_t kShowMs = 4000, kFadeMs = 400;

// A translated format is used only when it holds the English one's conversion once and no
// other: the translation file must not be able to change what the value is read as.
const char *checked_format(const char *key, const char *english, const char *conversion) {
  const char *t = dvh_tr(key);
  // Only this first match may contain a percent sign, so "%d %s", a repeated "%d" and even a
  // literal "%%" fall back to the English format.
  const char *at = std::strstr(t, conversion);
  if (!at) return english;
  for (const char *p = t; *p; ++p)
    if (*p == '%' && p != at) return english;
  return t;
}

// The fade of a four-second display that fades out over its last 0.4 s; -1 once it is over.
float fade_at(uint32_t elapsed) {
  // The two pieces meet without a jump: 3600 ms gives 400/400 = 1, 3800 ms gives 0.5, and 4000 ms
  // is over.
  if (elapsed >= kShowMs) return -1;
  if (elapsed < kShowMs - kFadeMs) return 1;
  return float(kShowMs - elapsed) / float(kFadeMs);
}

void copy_text(char *out, size_t size, const char *text) {
  // Passing the text through "%s" keeps percent signs in it literal; text that is too long is cut
  // but still terminated.
  std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

extern "C" {

float cp_wrap360(float degrees) {
  // fmod keeps the sign of its input, so -90 stays -90 here and needs the added turn to become
  // 270.
  long double r = std::fmod((long double)degrees, 360.0L);
  if (r < 0) r += 360.0L;
  const float f = float(r);
  // A tiny negative angle plus 360 can round up to exactly 360 as a float; returning 0 keeps the
  // range at 0 up to but excluding 360.
  return f >= 360.0f ? 0.0f : f;
}

// The result lies above -180 and up to 180: 190 becomes -170, and -180 becomes 180.
float cp_wrap180(float degrees) {
  long double r = std::fmod((long double)degrees, 360.0L);
  if (r > 180.0L) r -= 360.0L;
  if (r <= -180.0L) r += 360.0L;
  return float(r);
}

// Yaw grows against the compass direction, hence the minus sign: a yaw of pi/2 gives -90, wrapped
// to 270.
float cp_heading(float yaw_radians) {
  return cp_wrap360(float(-double(yaw_radians) * kDegrees));
}

float cp_bearing(const float from[3], const float to[3]) {
  const double dx = double(to[0]) - from[0], dy = double(to[1]) - from[1];
  if (dx == 0 && dy == 0) return 0;
  // With dx as the first argument the angle starts at +y and grows towards +x, so a target
  // straight along +x has bearing 90. Height plays no part.
  return cp_wrap360(float(std::atan2(dx, dy) * kDegrees));
}

float cp_relative(float bearing, float heading) {
  // Wrapping picks the shorter way round: bearing 10 with heading 350 gives -340, then 20, to the
  // right.
  return cp_wrap180(bearing - heading);
}

double cp_distance_m(const float a[3], const float b[3]) {
  const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
  return std::sqrt(dx * dx + dy * dy);
}

const char *cp_direction_name(float degrees) {
  static const char *const keys[8] = {"Compass::N", "Compass::NE", "Compass::E", "Compass::SE",
                                      "Compass::S", "Compass::SW", "Compass::W", "Compass::NW"};
  const float a = cp_wrap360(degrees);
  const float step = a / 45.0f;
  // Only exact multiples of 45 have a name; other angles return null, so callers must round first.
  if (step != std::floor(step)) return nullptr;
  return dvh_tr(keys[int(step) % 8]);
}

int32_t cp_format_distance(char *buffer, size_t size, float metres) {
  if (!buffer || !size) return 0;
  int n;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Written as a negation so that NaN lands in the metres branch, where it becomes 0 as negatives
  // do. The limit matches the rounding: 999.4 prints as 999 m, while 999.5 already prints as 1.0
  // km.
  if (!(metres >= 999.5f)) {
    const int whole = metres > 0 ? int(std::lround(metres)) : 0;
    n = std::snprintf(buffer, size, checked_format("HUD::%d m", "%d m", "%d"), whole);
  } else {
    n = std::snprintf(buffer, size, checked_format("HUD::%.1f km", "%.1f km", "%.1f"), double(metres) / 1000.0);
  }
#pragma GCC diagnostic pop
  // A cut-off text counts as failure, though the buffer still holds the shortened string.
  return n >= 0 && size_t(n) < size ? 1 : 0;
}

void cp_configure(int32_t compass, int32_t waypoints) {
  s.compass = compass ? 1 : 0;
  s.waypoints = waypoints ? 1 : 0;
}
int32_t cp_compass_enabled(void) {
  return s.compass;
}
int32_t cp_waypoints_enabled(void) {
  return s.waypoints;
}

int32_t cp_hud_allowed(const cp_context_t *c) {
  // Unlike the minimap and world markers, this one also gives way while hint_state is set.
  return c && c->in_level && !c->menu_open && !c->card_shown && !c->world_busy && !c->hint_state ? 1 : 0;
}
int32_t cp_minimap_allowed(const cp_context_t *c) {
  return c && c->in_level && !c->menu_open && !c->card_shown && !c->world_busy ? 1 : 0;
}
int32_t cp_world_marker_allowed(const cp_context_t *c) {
  return cp_minimap_allowed(c);
}

int32_t cp_reminder_press(cp_reminder_t *rem, uint32_t now, const ob_goal_t *goal) {
  if (!rem) return 0;
  if (goal && goal->has_goal && goal->goal_text[0]) {
    rem->on = 1;
    rem->since = now;
    // The text is copied so that cp_reminder_step can later notice that the goal has changed.
    copy_text(rem->text, sizeof rem->text, goal->goal_text);
    return 1;
  }
  *rem = cp_reminder_t{};
  return 0;
}

float cp_reminder_step(cp_reminder_t *rem, uint32_t now, const ob_goal_t *goal) {
  if (!rem || !rem->on) return 0;
  if (!goal || !goal->has_goal || !goal->goal_text[0]) {
    *rem = cp_reminder_t{};
    return 0;
  }
  if (std::strcmp(goal->goal_text, rem->text) == 0) {
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps past
    // zero.
    const float f = fade_at(now - rem->since);
    if (f < 0) {
      *rem = cp_reminder_t{};
      return 0;
    }
    return f;
  }
  // The goal changed while its reminder was showing: with waypoints on, the new text starts a
  // fresh four seconds at full strength; otherwise the reminder ends.
  if (cp_waypoints_enabled()) return float(cp_reminder_press(rem, now, goal));
  *rem = cp_reminder_t{};
  return 0;
}

float cp_hud_reminder(cp_hud_t *hud, const ob_goal_t *goal, float fade) {
  if (hud && hud->alpha > 0 && fade > 0 && goal && goal->goal_text[0]) {
    copy_text(hud->reminder_text, sizeof hud->reminder_text, goal->goal_text);
    hud->reminder_alpha = std::min(fade, 1.0f);
  }
  return fade;
}

int32_t cp_map_view_press(cp_map_view_t *view, uint32_t now, int32_t has_map) {
  if (!view) return 0;
  view->on = has_map ? 1 : 0;
  view->since = now;
  return view->on;
}

float cp_map_view_step(cp_map_view_t *view, uint32_t now, int32_t has_map) {
  if (!view) return 0;
  if (view->on && has_map) {
    const float f = fade_at(now - view->since);
    if (f >= 0) return f;
  }
  // Switching off here means a map that comes back later does not resume the old display; it takes
  // a new press.
  view->on = 0;
  return 0;
}

int32_t cp_map_cursor(const level_actions_map_t *map, float cursor[2], int32_t *clamped, float px, float py) {
  if (clamped) *clamped = 0;
  // Equal opposite edges would divide by zero. Reversed edges are accepted and simply flip that
  // axis.
  if (!map || !cursor || !std::isfinite(px) || !std::isfinite(py) || map->rect[0] == map->rect[2] ||
      map->rect[1] == map->rect[3])
    return 0;
  const float c[2] = {(px - map->rect[0]) / (map->rect[2] - map->rect[0]),
                      (py - map->rect[1]) / (map->rect[3] - map->rect[1])};
  int32_t any = 0;
  for (int i = 0; i < 2; ++i) {
    // A point outside is pinned to the border and flagged: with edges 100 and 300, 350 gives 1.25,
    // stored as 1.
    cursor[i] = std::clamp(c[i], 0.0f, 1.0f);
    if (cursor[i] != c[i]) any = 1;
  }
  if (clamped) *clamped = any;
  return 1;
}

void cp_layout_in(cp_layout_t *l, float x, float y, float w, float h) {
  if (!l) return;
  // Height normally sets the width, and 0.4 of the width caps it in narrow views: 1920 by 1080
  // gives min(540, 768) * 0.55 = 297 either side of the centre.
  const float half = std::min(0.5f * h, 0.4f * w) * 1.1f * 0.5f;
  l->center_x = x + w / 2;
  l->left = l->center_x - half;
  l->right = l->center_x + half;
  l->top = y;
  l->strip_h = 0.036f * 1.1f * h;
  l->major = std::max(11.0f, 0.026f * 1.1f * h);
  l->minor = std::max(10.0f, 0.019f * 1.1f * h);
  l->text = 1.35f * l->minor;
  l->outline = std::max(1.0f, h / 540.0f);
  l->row1 = l->top + l->strip_h + 0.008f * h;
  l->row2 = l->row1 + 1.6f * l->minor;
  l->row3 = l->row2 + 1.45f * l->text;
}

void cp_layout(cp_layout_t *l, float w, float h) {
  cp_layout_in(l, 0, 0, w, h);
  if (!l) return;
  // The whole-frame form keeps the strip off the top edge.
  const float top = 0.025f * h;
  l->row1 += top, l->row2 += top, l->row3 += top, l->top = top;
}

int32_t cp_outline_px(const cp_layout_t *l) {
  return l ? std::max(1, int32_t(std::lround(l->outline))) : 1;
}

float cp_strip_x(const cp_layout_t *l, int32_t *side, float offset) {
  int32_t sd = 0;
  float x;
  if (std::fabs(offset) <= 100.0f) {
    // The strip covers 100 degrees each way, so with a half-width of 297 an offset of 50 lies
    // 148.5 right of centre. Larger offsets stick to an end, and side tells which.
    x = l->center_x + (l->right - l->left) / 2 * offset / 100.0f;
  } else if (offset > 0) {
    x = l->right, sd = 1;
  } else {
    x = l->left, sd = -1;
  }
  if (side) *side = sd;
  return x;
}

float cp_edge_fade(float offset) {
  const float t = std::fabs(offset) / 100.0f;
  if (t <= 0.7f) return 1;
  if (t >= 1) return 0;
  // Falls from 1 at 70 degrees to 0 at 100; an offset of 85 gives 0.5.
  return 1 - (t - 0.7f) / 0.3f;
}

int32_t cp_ticks(cp_tick_t *ticks, int32_t max, float heading) {
  if (!ticks || max <= 0) return 0;
  int32_t n = 0;
  // Starts at the first multiple of 15 inside the strip and leaves the angle unwrapped, so it may
  // be negative or pass 360. Heading 0 runs from -90 to 90, which is 13 ticks.
  for (float a = std::ceil((heading - 100.0f) / 15.0f) * 15.0f; a <= heading + 100.0f && n < max; a += 15.0f) {
    const float offset = cp_wrap180(a - heading);
    if (std::fabs(offset) > 100.0f) continue;
    const int32_t whole = int32_t(cp_wrap360(a) + 0.5f) % 360;
    cp_tick_t &t = ticks[n++];
    t.offset = offset;
    t.label = whole % 45 == 0 ? cp_direction_name(float(whole)) : nullptr;
    t.cardinal = whole % 90 == 0 ? 1 : 0;
    t.north = whole == 0 ? 1 : 0;
  }
  return n;
}

// Results are right, depth and up, in that order, as cp_project_in reads them. The rotation must
// be a unit quaternion with w first; the pointers are not checked here.
void cp_to_camera(const cp_camera_t *c, const float p[3], float out[3]) {
  const float v[3] = {p[0] - c->pos[0], p[1] - c->pos[1], p[2] - c->pos[2]};
  // Rotation by the conjugate: v' = q* v q, with q = (w, x, y, z).
  const float w = c->rot[0], qx = -c->rot[1], qy = -c->rot[2], qz = -c->rot[3];
  // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
  const float tx = 2 * (qy * v[2] - qz * v[1]);
  const float ty = 2 * (qz * v[0] - qx * v[2]);
  const float tz = 2 * (qx * v[1] - qy * v[0]);
  out[0] = v[0] + w * tx + (qy * tz - qz * ty);
  out[1] = v[1] + w * ty + (qz * tx - qx * tz);
  out[2] = v[2] + w * tz + (qx * ty - qy * tx);
}

int32_t cp_project_in(const cp_camera_t *c, const float point[3], cp_screen_t *out, float x, float y, float w,
                      float h, float m) {
  // The margin m must leave some room inside the view, since the edge placement below divides up
  // that remaining half-size. On failure the output is left untouched.
  if (!c || !point || !out || !(c->focal > 0) || 2 * m >= w || 2 * m >= h) return 0;
  *out = cp_screen_t{};
  const float hx = w / 2 - m, hy = h / 2 - m;
  float cam[3];
  cp_to_camera(c, point, cam);
  const float px = cam[0], depth = cam[1], pz = cam[2];
  out->depth = depth;
  float dx, dy;
  if (depth > 0.25f) {
    // Focal length is measured in half view heights: with h 1080 and focal 1, a point 5 right at
    // depth 10 lands 270 pixels right of centre.
    const float k = (h / 2) / c->focal;
    const float sx = px * k / depth, sy = -pz * k / depth;
    if (std::fabs(sx) <= hx && std::fabs(sy) <= hy) {
      out->on_screen = 1;
      out->x = x + w / 2 + sx;
      out->y = y + h / 2 + sy;
      return 1;
    }
    dx = sx, dy = sy;
  } else {
    // Too close or behind, dividing by depth would blow up or swap left and right, so the raw
    // direction is used. A point directly behind, or behind and mostly above, is sent to the
    // bottom edge.
    dx = px, dy = -pz;
    if (std::fabs(px) < 0.0001f && std::fabs(pz) < 0.0001f)
      dx = px, dy = 1;
    else if (std::fabs(px) < std::fabs(pz) * 0.25f && pz > 0)
      dx = px, dy = pz;
  }
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len > 0) dx /= len, dy /= len;
  out->dir_x = dx, out->dir_y = dy;
  const float sy = dy != 0 ? hy / std::fabs(dy) : 1e9f;
  const float sx = dx != 0 ? hx / std::fabs(dx) : 1e9f;
  // The nearer border wins: with hx 900, hy 480 and direction (0.6, 0.8) the scales are 1500 and
  // 600, so the marker sits at (360, 480) from the centre.
  const float k = std::min(sy, sx);
  out->x = x + w / 2 + dx * k;
  out->y = y + h / 2 + dy * k;
  return 1;
}

int32_t cp_project(const cp_camera_t *c, const float point[3], cp_screen_t *out, float w, float h, float m) {
  return cp_project_in(c, point, out, 0, 0, w, h, m);
}

void cp_map_box(const cp_layout_t *l, int32_t pic_w, int32_t pic_h, float *box_x, float *box_y, float *box_w,
                float view_h, float *box_h) {
  const float side = 0.42f * view_h;
  float w = side, h = side;
  // The longer side keeps the full size: a 200 by 100 picture in a view 1000 high gets 420 by 210.
  // An unknown picture size leaves a square.
  if (pic_w >= 1 && pic_h >= 1) {
    const float aspect = float(pic_w) / float(pic_h);
    if (aspect >= 1)
      h = side / aspect;
    else
      w = side * aspect;
  }
  if (box_w) *box_w = w;
  if (box_h) *box_h = h;
  if (box_x) *box_x = l->center_x - w / 2;
  if (box_y) *box_y = l->row3 + 1.6f * l->minor;
}

int32_t cp_route_next(const float (*pts)[3], int32_t count, const float player[3]) {
  if (!pts || count <= 0 || !player) return 0;
  int32_t best = 0;
  double best_d = cp_distance_m(pts[0], player);
  for (int32_t i = 1; i < count; ++i) {
    const double d = cp_distance_m(pts[i], player);
    if (d < best_d) best = i, best_d = d;
  }
  // Within 8 units the point counts as reached. At the last point this returns count, one past the
  // end, so callers must check before indexing.
  if (best_d <= 8.0) return best + 1;
  // The last point has no successor, so this must come before the pts[best + 1] read below.
  if (best == count - 1) return best;
  // Passed it: the nearest point lies farther from the next one than the player does.
  return cp_distance_m(pts[best], pts[best + 1]) > cp_distance_m(player, pts[best + 1]) ? best + 1 : best;
}

}  // extern "C"
