// The pure rules of the overlay step and the cheats: which item a request needs, and the free
// camera's step and placement.
#include <gtest/gtest.h>

#include <cmath>

#include "cheats.h"
#include "debug_menu.h"
#include "menu_state.h"

namespace {

// Checks two pieces of logic that need no running game: the menu item each request number belongs
// to, and the free camera's arithmetic. ch_freecam_step moves a camera in place from turn, move,
// rise and descend inputs. ch_freecam_placement turns its position and two angles into seven
// floats, the position first and then a quaternion with its scalar part in front.
TEST(CheatRules, EachRequestNeedsItsItem) {
  const int32_t items[][2] = {{0, -1}, {1, DM_LEVEL_SELECT}, {2, DM_TELEPORT_GO}, {3, DM_FREEZE}, {4, DM_SPEED},
                              {5, DM_JUMP}, {6, DM_INVULNERABLE}, {7, DM_AMMO}, {8, DM_HEAL},
                              {9, DM_SUPER_HEALTH}, {10, DM_CAMERA}, {11, DM_NOCLIP}, {12, DM_STEALTH},
                              {13, -1}, {-1, -1}};
  // Only 1 to 12 have an item; 0, 13 and -1 give -1.
  for (const auto &c : items) EXPECT_EQ(dm_request_item(c[0]), c[1]) << "request " << c[0];
}

TEST(CheatRules, TheFreeCameraStep) {
  struct Case {
    const char *name;
    // Turns are added whole, not multiplied by dt: the turning cases run with dt 0 and still
    // change the angles.
    float turn_x, turn_y, move_x, move_y, rise, descend;
    // Raises the speed from 4 to 16 a second: descending for half a second takes z from 10 to 2.
    int32_t fast;
    float dt;
    ch_freecam_t start, end;
  } cases[] = {
      {"forward at 4 a second", 0, 0, 0, 1, 0, 0, 0, 0.5f, {0, 0, 0, 0, 0}, {0, 2, 0, 0, 0}},
      {"sideways fast", 0, 0, 1, 0, 0, 0, 1, 0.25f, {1, 1, 1, 0, 0}, {5, 1, 1, 0, 0}},
      {"a diagonal is cut to length 1", 0, 0, 1, 1, 0, 0, 0, 1.0f, {0, 0, 0, 0, 0},
       {4 / std::sqrt(2.0f), 4 / std::sqrt(2.0f), 0, 0, 0}},
      {"rise and descend cancel", 0, 0, 0, 0, 1, 1, 0, 1.0f, {0, 0, 3, 0, 0}, {0, 0, 3, 0, 0}},
      {"descend", 0, 0, 0, 0, 0, 1, 1, 0.5f, {0, 0, 10, 0, 0}, {0, 0, 2, 0, 0}},
      {"turning right takes from yaw", 0.5f, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 1, 0}, {0, 0, 0, 0.5f, 0}},
      {"pitch stops at 1.5", 0, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1.5f}},
      {"and at -1.5", 0, -4, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, -1.5f}},
      {"yaw keeps its remainder", -7, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 7 - 6.2831855f, 0}},
      {"a quarter turn moves forward along -x", 0, 0, 0, 1, 0, 0, 0, 1, {0, 0, 0, 1.5707964f, 0},
       {-4, 0, 0, 1.5707964f, 0}},
  };
  for (const Case &c : cases) {
    ch_freecam_t cam = c.start;
    // Forward is +y at yaw 0 and -x at a quarter turn. A move of (1, 1) is cut to length 1 before
    // the speed applies, giving about 2.83 on each axis after one second.
    ch_freecam_step(&cam, c.turn_x, c.turn_y, c.move_x, c.move_y, c.rise, c.descend, c.fast, c.dt);
    EXPECT_NEAR(cam.x, c.end.x, 1e-4f) << c.name;
    EXPECT_NEAR(cam.y, c.end.y, 1e-4f) << c.name;
    EXPECT_NEAR(cam.z, c.end.z, 1e-4f) << c.name;
    // Yaw wraps at a full turn: a turn of -7 from 0 gives 7, kept as about 0.717.
    EXPECT_NEAR(cam.yaw, c.end.yaw, 1e-4f) << c.name;
    EXPECT_NEAR(cam.pitch, c.end.pitch, 1e-4f) << c.name;
  }
}

TEST(CheatRules, TheFreeCameraPlacementIsAUnitRotationInTheGamesOrder) {
  const ch_freecam_t level = {1, 2, 3, 0, 0};
  float p[7];
  ch_freecam_placement(&level, p);
  const float identity[7] = {1, 2, 3, 1, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(p[i], identity[i]) << i;
  const ch_freecam_t turned = {0, 0, 0, 1.2f, -0.4f};
  ch_freecam_placement(&turned, p);
  EXPECT_NEAR(p[3] * p[3] + p[4] * p[4] + p[5] * p[5] + p[6] * p[6], 1.0f, 1e-6f);
  // Half angles: yaw 1.2 gives 0.6 and pitch -0.4 gives -0.2. This is the yaw rotation about z
  // times the pitch rotation about x; the opposite order would flip the sign of p[5].
  EXPECT_NEAR(p[3], std::cos(0.6f) * std::cos(-0.2f), 1e-6f);
  EXPECT_NEAR(p[4], std::cos(0.6f) * std::sin(-0.2f), 1e-6f);
  EXPECT_NEAR(p[5], std::sin(-0.2f) * std::sin(0.6f), 1e-6f);
  EXPECT_NEAR(p[6], std::sin(0.6f) * std::cos(-0.2f), 1e-6f);
}

}  // namespace
