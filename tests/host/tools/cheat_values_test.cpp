// The cheats' values on the game side: limited indices, the values in force and the log texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cheat_values.h"

namespace {

// Checks the plain value functions behind the cheats: choice indices are limited to their tables,
// a session is turned into the values in force, and changes are put into words for the log. A
// ch_values_t is a snapshot, so a change to the session shows only after ch_from_session runs
// again. The format functions tested here return 1 when they wrote a text and 0 when they did not.
TEST(CheatValues, IndicesAreLimitedNeverRefused) {
  struct Case {
    int32_t i, speed_index;
    float speed;
    const char *speed_text;
    int32_t jump_index;
    const char *jump_text;
  } cases[] = {
      {-4, 0, 0.5f, "0.5x", 0, "0.5x"}, {1, 1, 1.0f, "1.0x", 1, "1.0x"},  {5, 5, 5.0f, "5.0x", 5, "5.0x"},
      {6, 6, 7.5f, "7.5x", 5, "5.0x"},  {7, 7, 10.0f, "10.0x", 5, "5.0x"}, {8, 7, 10.0f, "10.0x", 5, "5.0x"},
  };
  // One index goes through both tables, which end at different places: speed at 7, jump at 5.
  // Index 6 is therefore 7.5x for speed but 5.0x for jump.
  for (const Case &c : cases) {
    EXPECT_EQ(ch_speed_clamp(c.i), c.speed_index) << c.i;
    EXPECT_FLOAT_EQ(ch_speed(c.i), c.speed) << c.i;
    EXPECT_STREQ(ch_speed_text(c.i), c.speed_text) << c.i;
    EXPECT_EQ(ch_multiplier_clamp(c.i), c.jump_index) << c.i;
    EXPECT_STREQ(ch_multiplier_text(c.i), c.jump_text) << c.i;
  }
  // Jump height grows with the square of the take-off speed, so choice 3, 2.0x, needs a factor of
  // about 1.414.
  EXPECT_FLOAT_EQ(ch_jump_speed_scale(3), std::sqrt(2.0f)) << "twice as high: sqrt 2 the take-off speed";
  EXPECT_FLOAT_EQ(ch_multiplier(0), 0.5f);
  EXPECT_STREQ(ch_camera_name(1), "Free Camera");
  EXPECT_STREQ(ch_camera_name(2), "Normal");
}

TEST(CheatValues, ValuesInForceAndWhetherThePlayerIsTouched) {
  dvh_cheat_session_t s;
  int32_t saved[DVH_CHEAT_COUNT] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  dvh_cheat_session_start(&s, saved);
  ch_values_t v;
  ch_from_session(&v, &s);
  EXPECT_EQ(ch_any(&v), 0);
  dvh_cheat_set(&s, 8, 1);  // Stealth Mode does not act on the player object
  dvh_cheat_set(&s, 7, 1);  // nor Noclip
  ch_from_session(&v, &s);
  EXPECT_EQ(v.stealth, 1);
  EXPECT_EQ(v.noclip, 1);
  EXPECT_EQ(ch_any(&v), 0);
  struct Case {
    int32_t cheat, value;
  } acting[] = {{0, 3}, {1, 0}, {6, 1}, {11, 1}};
  for (const Case &c : acting) {
    // A copy for each case, so that one acting cheat at a time is added to Stealth Mode and
    // Noclip.
    dvh_cheat_session_t t = s;
    dvh_cheat_set(&t, c.cheat, c.value);
    ch_from_session(&v, &t);
    EXPECT_EQ(ch_any(&v), 1) << "cheat " << c.cheat;
  }
  // v still holds the last acting case here, so ch_init has to overwrite it.
  ch_init(&v);
  EXPECT_EQ(v.speed, 1);
  EXPECT_EQ(v.jump, 1);
  EXPECT_EQ(ch_any(&v), 0);
}

TEST(CheatValues, LogTexts) {
  char out[160];
  struct Case {
    // On/off changes read on, where -1 prints as "?"; speed, jump and camera read choice. Choice 9
    // is limited to 7 and prints 10.0x.
    int32_t type, on, choice;
    const char *text;
  } cases[] = {
      {3, 1, 0, "Freeze Dinosaurs = On"}, {6, 0, 0, "Invulnerability = Off"}, {7, -1, 0, "Infinite Ammo = ?"},
      {9, 1, 0, "Super Health = On"},     {4, 0, 9, "Movement Speed = 10.0x"}, {5, 0, 2, "Jump Height = 1.5x"},
      {10, 0, 1, "Camera = Free Camera"}, {10, 0, 0, "Camera = Normal"},      {8, 1, 0, "Heal"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ch_format_change(out, sizeof out, c.type, c.on, c.choice), 1) << c.type;
    EXPECT_STREQ(out, c.text);
  }
  EXPECT_EQ(ch_format_change(out, sizeof out, 2, 1, 0), 0) << "Teleport has no change line";
  EXPECT_EQ(ch_format_change(out, 5, 6, 1, 0), 0) << "does not fit";
  ASSERT_EQ(ch_format_toggle(out, sizeof out, "Noclip", 1), 1);
  EXPECT_STREQ(out, "Noclip On");
  ch_values_t v;
  ch_init(&v);
  v.speed = 2, v.camera_mode = 1;
  // Invulnerability and infinite ammo are passed apart from v: 1 prints On and -1 prints "?".
  ASSERT_EQ(ch_format_active(out, sizeof out, &v, 1, -1), 1);
  EXPECT_STREQ(out, "movement=1.5x jump=1.0x super health=Off stealth=Off noclip=Off camera=Free Camera "
                    "invulnerability=On infinite ammo=?");
}

}  // namespace
