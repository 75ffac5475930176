// The compass and HUD helpers: angles, distances, ticks, projection, route, timers and layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compass.h"
#include "level_actions.h"

namespace {

// Calls the angle, distance, tick, projection, route, reminder and layout helpers with hand-worked
// inputs and compares each result with a literal. Most helpers take what they need as arguments,
// so the tests build their records on the stack and copy a record before a step that changes it.
// The exception is cp_configure, which takes no record: what it sets outlives the call and steers
// the reminder steps that follow it.
TEST(Compass, AnglesAndDistances) {
  // The target comes first, the heading second: 10 - 350 = -340, which wraps to 20, a turn to the
  // right. Swapped, the sign flips.
  EXPECT_FLOAT_EQ(cp_relative(10, 350), 20.0f);
  EXPECT_FLOAT_EQ(cp_relative(350, 10), -20.0f);
  // The wrapped range excludes -180 and includes 180, so the point straight behind has one value:
  // -180 and 540 - 360 both give 180.
  EXPECT_FLOAT_EQ(cp_wrap180(-180), 180.0f);
  EXPECT_FLOAT_EQ(cp_wrap180(540), 180.0f);
  // Adding 360 to -0.00001 lands nearer to 360 than to the float below it, so the sum rounds to
  // 360 itself. It has to be folded to 0 to keep results below 360.
  EXPECT_FLOAT_EQ(cp_wrap360(-0.00001f), 0.0f) << "a result that rounds to 360 is 0";
  EXPECT_FLOAT_EQ(cp_wrap360(725), 5.0f);
  // Yaw comes in radians and grows counterclockwise, while a heading is in degrees and grows
  // clockwise, hence the change of sign from -pi/2 to 90.
  EXPECT_NEAR(cp_heading(-3.14159265f / 2), 90.0f, 1e-4f);
  // x points east, y north and z up. The 9 in east is a height, there to show that bearing and
  // distance ignore it.
  const float o[3] = {0, 0, 0}, east[3] = {5, 0, 9}, south[3] = {0, -3, 0};
  EXPECT_FLOAT_EQ(cp_bearing(o, east), 90.0f);
  EXPECT_FLOAT_EQ(cp_bearing(o, south), 180.0f);
  // Two equal points have no direction, and 0 is the agreed answer.
  EXPECT_FLOAT_EQ(cp_bearing(o, o), 0.0f);
  EXPECT_DOUBLE_EQ(cp_distance_m(o, east), 5.0) << "height does not count";
  // The rounded value picks the unit: 999.4 rounds to 999 and stays in metres, 999.5 rounds to
  // 1000 and becomes 1.0 km. Halves go up (12.5 gives 13), and negative distances count as 0.
  struct Case {
    float metres;
    const char *text;
  } cases[] = {{999.4f, "999 m"}, {999.5f, "1.0 km"}, {0, "0 m"}, {-5, "0 m"}, {12.5f, "13 m"}, {2345, "2.3 km"}};
  for (const Case &c : cases) {
    char text[48];
    ASSERT_EQ(cp_format_distance(text, sizeof text, c.metres), 1);
    EXPECT_STREQ(text, c.text) << c.metres;
  }
  // "120 m" takes five characters and the terminator, six bytes in all, so a buffer of four makes
  // the call return 0.
  char tiny[4];
  EXPECT_EQ(cp_format_distance(tiny, sizeof tiny, 120), 0) << "\"120 m\" does not fit in 4";
  EXPECT_STREQ(cp_direction_name(315), "NW");
  EXPECT_EQ(cp_direction_name(30), nullptr);
}

TEST(Compass, TicksAtHeading350) {
  cp_tick_t t[CP_MAX_TICKS];
  // Ticks stand every 15 degrees. From 350 the first is 255 (offset -95) and the last is 90
  // (offset 100): 195 / 15 + 1 = 14. The next ones out, 240 and 105, would lie at -110 and 115 and
  // are left out.
  const int32_t n = cp_ticks(t, CP_MAX_TICKS, 350);
  ASSERT_EQ(n, 14);
  EXPECT_FLOAT_EQ(t[0].offset, -95.0f);
  EXPECT_EQ(t[0].label, nullptr) << "255 degrees";
  EXPECT_FLOAT_EQ(t[13].offset, 100.0f);
  ASSERT_NE(t[13].label, nullptr);
  EXPECT_STREQ(t[13].label, "E");
  EXPECT_EQ(t[13].cardinal, 1);
  // North is found by its flag, not by a fixed index; -1 stays if no tick has it, and the
  // assertion below then stops the test before t[-1] is read.
  int north = -1;
  for (int32_t i = 0; i < n; ++i)
    if (t[i].north) north = i;
  ASSERT_GE(north, 0);
  EXPECT_FLOAT_EQ(t[north].offset, 10.0f);
  EXPECT_STREQ(t[north].label, "N");
  EXPECT_EQ(cp_ticks(t, 3, 350), 3) << "the caller's room bounds the count";
}

// An all-zero camera stands at the origin; the 1 makes its quaternion, real part first, the
// identity. With focal 0.5 in a view 600 high, a slope of 0.1 comes out as 60 pixels on both axes.
cp_camera_t camera_facing_north() {
  cp_camera_t c = {};
  c.rot[0] = 1;  // camera forward (+y) is north, up (+z) is up
  c.focal = 0.5f;
  return c;
}

TEST(Compass, ProjectionInFrontBehindAndAbove) {
  const cp_camera_t cam = camera_facing_north();
  struct Case {
    const char *what;
    float point[3];
    int32_t on_screen;
    float x, y;
  } cases[] = {
      {"straight ahead", {0, 10, 0}, 1, 400, 300},
      {"right and up", {1, 10, 1}, 1, 460, 240},
      {"straight behind: the bottom edge", {0, -10, 0}, 0, 400, 600 - 20},
      {"high above and behind: also the bottom edge", {0.1f, -10, 8}, 0, 400.0f + 0.1f / 8 * 280, 600 - 20},
      {"far to the right beyond the view: the right edge", {100, 10, 0}, 0, 800 - 20, 300},
  };
  // Off-screen points are pushed to the edge less the 20 pixel margin: 800 - 20 or 600 - 20. For
  // the point above and behind, the sideways share is 0.1 / 8 of the 280 pixels between centre and
  // margin, so x is 403.5.
  for (const Case &c : cases) {
    cp_screen_t s;
    ASSERT_EQ(cp_project_in(&cam, c.point, &s, 0, 0, 800, 600, 20), 1) << c.what;
    EXPECT_EQ(s.on_screen, c.on_screen) << c.what;
    EXPECT_NEAR(s.x, c.x, 0.5f) << c.what;
    EXPECT_NEAR(s.y, c.y, 0.5f) << c.what;
  }
  cp_screen_t s;
  const float p[3] = {0, 10, 0};
  // A focal of 0 gives no usable scale, so the call refuses the camera instead of dividing by it.
  cp_camera_t none = cam;
  none.focal = 0;
  EXPECT_EQ(cp_project_in(&none, p, &s, 0, 0, 800, 600, 20), 0);
  EXPECT_EQ(cp_project_in(&cam, p, &s, 0, 0, 40, 600, 20), 0) << "twice the margin fills the width";
  ASSERT_EQ(cp_project_in(&cam, p, &s, 100, 50, 800, 600, 20), 1);
  EXPECT_FLOAT_EQ(s.x, 500.0f) << "the view's origin is added";
  // A turned camera: facing east (heading 90), a point to the east is ahead.
  cp_camera_t east = cam;
  // Headings turn clockwise but a rotation about +z turns counterclockwise, so heading 90 is an
  // angle of -90. A quaternion holds half the angle, and dividing by 360 instead of 180 does that
  // halving.
  const float half = -90 * 3.14159265f / 360;
  east.rot[0] = std::cos(half), east.rot[3] = std::sin(half);
  const float ahead[3] = {10, 0, 0};
  ASSERT_EQ(cp_project_in(&east, ahead, &s, 0, 0, 800, 600, 0), 1);
  EXPECT_EQ(s.on_screen, 1);
  EXPECT_NEAR(s.x, 400, 0.01f);
  // Depth is measured along the camera's own forward axis, so after the turn the 10 m along x
  // count as depth.
  EXPECT_NEAR(s.depth, 10, 1e-4f);
}

TEST(Compass, RouteStep) {
  // The points are 20 m apart, so between two of them the nearest is at most 10 m off. Within 8 m
  // it counts as reached; from there to 10 m the answer depends on whether the player has passed
  // it.
  const float route[5][3] = {{0, 0, 0}, {0, 20, 0}, {0, 40, 0}, {0, 60, 0}, {0, 80, 0}};
  struct Case {
    float player[3];
    int32_t next;
  } cases[] = {
      {{5, 40, 0}, 3},   // 5 m from the third point: on to the fourth
      {{0, 28, 0}, 2},      // exactly 8 m from the second counts as reached
      {{0, 31, 0}, 2},      // nearest the third (9 m), not yet passed
      {{0, 49.5f, 0}, 3},   // nearest the third (9.5 m), passed it
      {{0, 95, 0}, 4},   // the last point keeps its own index
  };
  for (const Case &c : cases) EXPECT_EQ(cp_route_next(route, 5, c.player), c.next) << c.player[1];
  // An empty route gives 0, which is no valid index here, so a caller has to check the count
  // itself.
  EXPECT_EQ(cp_route_next(route, 0, cases[0].player), 0);
}

TEST(Compass, ReminderAndMapViewFade) {
  ob_goal_t goal = {};
  goal.has_goal = 1;
  std::strcpy(goal.goal_text, "Find the keycard");
  cp_reminder_t rem = {};
  // Pressed at 1000, the text stays full for 3600 ms and then fades evenly over 400 ms: at 4800
  // half of the fade is left, and at 5000 it is gone.
  ASSERT_EQ(cp_reminder_press(&rem, 1000, &goal), 1);
  struct Case {
    uint32_t now;
    float fade;
  } cases[] = {{1000, 1}, {4599, 1}, {4600, 1}, {4800, 0.5f}, {5000, 0}};
  for (const Case &c : cases) {
    // A step can change the record, so each case works on its own copy of the freshly pressed one.
    cp_reminder_t r = rem;
    EXPECT_NEAR(cp_reminder_step(&r, c.now, &goal), c.fade, 1e-5f) << c.now;
  }
  cp_reminder_t gone = rem;
  cp_reminder_step(&gone, 5000, &goal);
  EXPECT_EQ(gone.on, 0);
  // A new goal text restarts the reminder only while waypoints are on.
  ob_goal_t next = goal;
  std::strcpy(next.goal_text, "Open the gate");
  // The second argument switches waypoints. With them on, the changed goal restarts the time at
  // 3000; with them off, below, the same change ends the reminder.
  cp_configure(1, 1);
  cp_reminder_t r = rem;
  EXPECT_FLOAT_EQ(cp_reminder_step(&r, 3000, &next), 1.0f);
  EXPECT_EQ(r.since, 3000u);
  EXPECT_STREQ(r.text, "Open the gate");
  cp_configure(1, 0);
  r = rem;
  EXPECT_FLOAT_EQ(cp_reminder_step(&r, 3000, &next), 0.0f);
  EXPECT_EQ(r.on, 0);
  ob_goal_t empty = {};
  EXPECT_EQ(cp_reminder_press(&r, 0, &empty), 0);

  cp_hud_t hud = {};
  hud.alpha = 1;
  // The fade is handed back as given, 1.5, while the alpha stored for drawing stops at 1.
  EXPECT_FLOAT_EQ(cp_hud_reminder(&hud, &goal, 1.5f), 1.5f);
  EXPECT_STREQ(hud.reminder_text, "Find the keycard");
  EXPECT_FLOAT_EQ(hud.reminder_alpha, 1.0f);

  cp_map_view_t view = {};
  // The last argument says whether there is a map to show; without one the press is refused.
  EXPECT_EQ(cp_map_view_press(&view, 100, 0), 0);
  ASSERT_EQ(cp_map_view_press(&view, 100, 1), 1);
  // Pressed at 100, the view is 3800 ms old at 3900, halfway through the same closing fade as the
  // reminder's.
  EXPECT_NEAR(cp_map_view_step(&view, 3900, 1), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(cp_map_view_step(&view, 3900, 0), 0.0f) << "the map went away";
  EXPECT_EQ(view.on, 0);
}

TEST(Compass, MapCursorAndBox) {
  uint32_t cell = 0;
  const level_actions_map_t map = {{-100, -50, 100, 50}, 1, 1, &cell, 1};
  float cursor[2];
  int32_t clamped = -1;
  ASSERT_EQ(cp_map_cursor(&map, cursor, &clamped, -50, 0), 1);
  // The cursor is a fraction of the rectangle: (-50 + 100) / 200 = 0.25 across and (0 + 50) / 100
  // = 0.5 up.
  EXPECT_FLOAT_EQ(cursor[0], 0.25f);
  EXPECT_FLOAT_EQ(cursor[1], 0.5f);
  EXPECT_EQ(clamped, 0);
  // 300 would give 2.0 and -60 would give -0.1. Both are held to the range 0 to 1, and the flag
  // tells the caller that the player is off the map.
  ASSERT_EQ(cp_map_cursor(&map, cursor, &clamped, 300, -60), 1);
  EXPECT_FLOAT_EQ(cursor[0], 1.0f);
  EXPECT_FLOAT_EQ(cursor[1], 0.0f);
  EXPECT_EQ(clamped, 1);
  EXPECT_EQ(cp_map_cursor(&map, cursor, &clamped, NAN, 0), 0);
  // Both x bounds are 5, so there is no width to divide by and the call refuses.
  const level_actions_map_t flat = {{5, 0, 5, 10}, 1, 1, &cell, 1};
  EXPECT_EQ(cp_map_cursor(&flat, cursor, &clamped, 5, 5), 0);

  cp_layout_t l;
  cp_layout_in(&l, 0, 0, 800, 400);
  float x, y, w, h;
  // The longer side gets 168, which is 0.42 of 400, and the other follows the map's proportions. A
  // map with no columns has none, so its box is a square.
  cp_map_box(&l, 200, 100, &x, &y, &w, 400, &h);
  EXPECT_FLOAT_EQ(w, 168.0f);
  EXPECT_FLOAT_EQ(h, 84.0f);
  EXPECT_FLOAT_EQ(x, 400 - 84.0f);
  EXPECT_FLOAT_EQ(y, l.row3 + 1.6f * l.minor);
  cp_map_box(&l, 100, 200, &x, &y, &w, 400, &h);
  EXPECT_FLOAT_EQ(w, 84.0f);
  EXPECT_FLOAT_EQ(h, 168.0f);
  cp_map_box(&l, 0, 200, &x, &y, &w, 400, &h);
  EXPECT_FLOAT_EQ(w, 168.0f);
  EXPECT_FLOAT_EQ(h, 168.0f);
}

TEST(Compass, LayoutAtHeight400AndPermissions) {
  cp_layout_t l;
  cp_layout_in(&l, 0, 0, 800, 400);
  EXPECT_FLOAT_EQ(l.major, 11.44f);
  EXPECT_FLOAT_EQ(l.minor, 10.0f);
  EXPECT_FLOAT_EQ(l.text, 13.5f);
  EXPECT_FLOAT_EQ(l.outline, 1.0f);
  EXPECT_FLOAT_EQ(l.left, 400 - 110.0f);
  EXPECT_EQ(cp_outline_px(&l), 1);
  // The 5 is a value the call does not return, so the check shows that side is written even when
  // the mark is inside the strip.
  int32_t side = 5;
  // 50 degrees move the mark 55 pixels, 1.1 a degree, so the strip's half width of 110 pixels
  // stands for 100 degrees. At -120 the mark is held at the left end and side tells which way it
  // lies.
  EXPECT_FLOAT_EQ(cp_strip_x(&l, &side, 50), 455.0f);
  EXPECT_EQ(side, 0);
  EXPECT_FLOAT_EQ(cp_strip_x(&l, &side, -120), l.left);
  EXPECT_EQ(side, -1);
  EXPECT_FLOAT_EQ(cp_edge_fade(70), 1.0f);
  // The fade runs from 1 at 70 degrees to 0 at 100 on both sides, so 85 is halfway.
  EXPECT_NEAR(cp_edge_fade(-85), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(cp_edge_fade(100), 0.0f);

  struct Case {
    cp_context_t ctx;
    int32_t hud, minimap;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0}, 1, 1}, {{0, 0, 0, 0, 1, 0}, 0, 0}, {{1, 1, 0, 0, 1, 0}, 0, 0},
      {{1, 0, 1, 0, 1, 0}, 0, 0}, {{1, 0, 0, 1, 1, 0}, 0, 0}, {{1, 0, 0, 0, 1, 1}, 0, 1},  // hint hides the HUD only
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cp_hud_allowed(&c.ctx), c.hud);
    EXPECT_EQ(cp_minimap_allowed(&c.ctx), c.minimap);
    // World markers follow the minimap's rule, not the HUD's, so a hint leaves them visible.
    EXPECT_EQ(cp_world_marker_allowed(&c.ctx), c.minimap);
  }
}

}  // namespace
