// Level Select's names: the scene-name rule, level ids, ranks, row texts and the ordered list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "level_names.h"

namespace {

// Runs scene file names through the naming rules, then builds the ordered Level Select list from
// them, and last checks teleport bounds and yaw. The validity rule comes first: a refused name
// gets no id and no title and cannot enter the list. Rank then decides the list's order, and the
// level number and name decide the text of a row.
TEST(LevelNames, SceneNamesIdsRanksAndTexts) {
  // Rank counts from 0 and the displayed number from 1, so LAB has rank 4 and number 5. Names
  // outside the game's own share rank 10 and number 0. Test Scene Night has a rank but no number,
  // so its row shows the name alone.
  struct Case {
    const char *name;
    int32_t valid;
    const char *id;
    int32_t rank, number;
    const char *row, *title;
  } cases[] = {
      {"be.SCN", 1, "BE", 0, 1, "1 - Beach", "BE - Beach"},
      {"b.scn", 1, "B", 10, 0, "B", "B"},
      {"SUM.scn", 1, "SUM", 7, 8, "8 - Summit", "SUM - Summit"},
      {"testscnnght.scn", 1, "TESTSCNNGHT", 9, 0, "Test Scene Night", "TESTSCNNGHT - Test Scene Night"},
      {"my-level_2.scn", 1, "MY-LEVEL_2", 10, 0, "MY-LEVEL_2", "MY-LEVEL_2"},
      {"abcdefghijklmno.scn", 1, "ABCDEFGHIJKLMNO", 10, 0, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},  // 19
      {"abcdefghijklmnop.scn", 0, "", 10, 0, "abcdefghijklmnop.scn", ""},                          // 20
      {".scn", 0, "", 10, 0, ".scn", ""},
      {"my level.scn", 0, "", 10, 0, "my level.scn", ""},
      {"be.scn.bak", 0, "", 10, 0, "be.scn.bak", ""},
      {"LAB.scn", 1, "LAB", 4, 5, "5 - Research Laboratory", "LAB - Research Laboratory"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dm_scene_valid(c.name), c.valid) << c.name;
    // The "x" shows that a refused name clears the buffer. Sixteen bytes hold the longest id: 19
    // characters less ".scn" is 15, plus the terminator.
    char id[16] = "x";
    EXPECT_EQ(dm_level_id(c.name, id, sizeof id), c.valid) << c.name;
    EXPECT_STREQ(id, c.id) << c.name;
    EXPECT_EQ(retail_rank(c.name), c.rank) << c.name;
    EXPECT_EQ(dm_level_number(c.name), c.number) << c.name;
    char row[64];
    // The row text succeeds for refused names too, falling back to the file name, while the title
    // below fails for them.
    ASSERT_EQ(dm_level_row_text(c.name, row, sizeof row), 1) << c.name;
    EXPECT_STREQ(row, c.row) << c.name;
    char title[64] = "x";
    EXPECT_EQ(dm_level_title(c.name, title, sizeof title), c.valid) << c.name;
    EXPECT_STREQ(title, c.title) << c.name;
  }
  // "LAB" needs four bytes with its terminator. It is not cut to fit; the buffer ends up empty.
  char small[3];
  EXPECT_EQ(dm_level_id("LAB.scn", small, sizeof small), 0) << "the id does not fit";
  EXPECT_STREQ(small, "");
  EXPECT_EQ(dm_level_id("BE.scn", small, sizeof small), 1) << "two characters and the end fit in three";
  EXPECT_STREQ(dm_level_name("jr.scn"), "Jungle Road");
  EXPECT_EQ(dm_level_name("xx.scn"), nullptr);
  EXPECT_EQ(dm_scene_valid(nullptr), 0);
}

TEST(LevelNames, TheListKeepsTheGamesOrderThenNames) {
  dm_levels_t list = {};
  for (const char *name : {"zeta.scn", "SUM.scn", "alpha.scn", "be.scn", "testscene.scn", "LAB.scn", "AS2.scn",
                           "jr.scn", "Beta.scn", "as.scn", "IJ.scn", "it.scn", "testscnnght.scn"})
    EXPECT_EQ(dm_levels_add(&list, name), 1) << name;
  // Duplicates are found without regard to case, and the spelling added first stays in the list.
  EXPECT_EQ(dm_levels_add(&list, "BE.scn"), 0) << "the package's BE.scn and the folder's be.scn are one row";
  EXPECT_EQ(dm_levels_add(&list, "bad name.scn"), 0);
  // The ten ranked scenes come first, whatever order they were added in. The other three follow by
  // name without regard to case; a plain byte comparison would put Beta before alpha.
  const std::string expect[] = {"be.scn", "jr.scn", "IJ.scn", "it.scn", "LAB.scn", "as.scn", "AS2.scn",
                                "SUM.scn", "testscene.scn", "testscnnght.scn", "alpha.scn", "Beta.scn", "zeta.scn"};
  ASSERT_EQ(list.count, 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(list.names[i], expect[i]) << i;
  // Counting from the present size to the limit gives each filler a new name and fills the list
  // exactly.
  for (int i = list.count; i < DM_LEVELS_MOST; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "extra%02d.scn", i);
    EXPECT_EQ(dm_levels_add(&list, name), 1) << name;
  }
  EXPECT_EQ(list.count, DM_LEVELS_MOST);
  // This name would sort ahead of the other unranked ones, yet a full list refuses it and pushes
  // nothing out.
  EXPECT_EQ(dm_levels_add(&list, "aaa.scn"), 0) << "a full list takes no more";
}

TEST(LevelNames, TeleportBoundsAndYaw) {
  struct Case {
    // The bound of 100000 is inclusive. Floats of this size can still hold the extra half metre,
    // so 100000.5 really is past it.
    float x, y, z;
    int32_t valid;
  } cases[] = {{100000, -100000, 0, 1}, {100000.5f, 0, 0, 0}, {0, -100000.5f, 0, 0}, {0, 0, NAN, 0}, {0, 0, INFINITY, 0}};
  for (const Case &c : cases) {
    const float xyz[3] = {c.x, c.y, c.z};
    EXPECT_EQ(dm_teleport_valid(xyz), c.valid) << c.x << " " << c.y << " " << c.z;
  }
  const float identity[4] = {1, 0, 0, 0};
  EXPECT_FLOAT_EQ(dm_yaw(identity), 0.0f);
  const float quarter[4] = {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};  // a quarter turn about the up axis
  // With real part and z both sqrt(0.5), the sine term 2wz is 1 and the cosine term 1 - 2zz is
  // about 0, so the angle is pi/2 up to rounding, hence the tolerance.
  EXPECT_NEAR(dm_yaw(quarter), 3.14159265f / 2, 1e-5f);
  const float zero[4] = {0, 0, 0, 0};
  EXPECT_FLOAT_EQ(dm_yaw(zero), 0.0f) << "1 - 0 is not 0: atan2(0, 1)";
}

}  // namespace
