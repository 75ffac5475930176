// The objectives of the game's levels: the tables, the current objective and the nearer target.
#include <gtest/gtest.h>

#include <cstring>

#include "objectives.h"

namespace {

TEST(Objectives, TablesAndTheCurrentObjective) {
  ASSERT_EQ(ob_level_count(), 8);
  const char *codes[8] = {"BE", "JR", "IJ", "IT", "LAB", "AS", "AS2", "SUM"};
  int32_t entries = 0;
  for (int32_t i = 0; i < 8; ++i) {
    ASSERT_NE(ob_level_at(i), nullptr);
    EXPECT_STREQ(ob_level_at(i)->code, codes[i]);
    // Compares addresses, not contents: looking a level up by its code must give the very record
    // that its index gives.
    EXPECT_EQ(ob_level(codes[i]), ob_level_at(i));
    entries += ob_level_at(i)->count;
  }
  EXPECT_EQ(entries, 26);
  EXPECT_EQ(ob_level_at(8), nullptr);
  EXPECT_EQ(ob_level("be"), nullptr) << "level ids are exact";
  EXPECT_EQ(ob_level("TESTSCENE"), nullptr);
  const ob_level_t *lab = ob_level("LAB");
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(ob_index_of(lab, 603), 2);
  EXPECT_EQ(ob_index_of(lab, 602), -1) << "LAB has no objective 602";
  EXPECT_STREQ(lab->entries[1].near, "FCrdRderGRN00-00");
  EXPECT_STREQ(lab->entries[1].targets[1], "PCardSctyGRN00-02");
  const ob_level_t *jr = ob_level("JR");
  // The bound is tested before the slot, so a route that fills all OB_ROUTE slots and has no null
  // end is not read past.
  int route = 0;
  while (route < OB_ROUTE && jr->entries[0].route[route]) ++route;
  EXPECT_EQ(route, 5);
  struct Case {
    // A hint the level has wins over the current index: 603 gives 2, and 600 gives 0 even from 3.
    // LAB lacks 602, so there a current of 4 stays, while 6 and -1 are out of range and fall back
    // to 0.
    int32_t hint, current, expect;
  } cases[] = {{603, 0, 2}, {602, 4, 4}, {602, 6, 0}, {602, -1, 0}, {600, 3, 0}};
  for (const Case &c : cases) EXPECT_EQ(ob_current(lab, c.hint, c.current), c.expect) << c.hint << " " << c.current;
  EXPECT_EQ(ob_current(nullptr, 600, 0), -1);
  const ob_level_t empty = {"X", nullptr, 0};
  EXPECT_EQ(ob_current(&empty, 600, 0), -1);
  EXPECT_EQ(ob_status(1, 2), 0);
  EXPECT_EQ(ob_status(2, 2), 1);
  EXPECT_EQ(ob_status(3, 2), 2);
}

TEST(Objectives, TheNearerFoundTargetWins) {
  const float player[3] = {0, 0, 0};
  // The third component is height. Places 1 and 2 are both 10 away on the ground; were height
  // counted, place 1 would be some 500 away and place 2 would win.
  const float places[3][3] = {{30, 0, 0}, {10, 0, 500}, {-10, 0, 0}};
  const int32_t all[3] = {1, 1, 1}, last_two[3] = {0, 1, 1}, first[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  EXPECT_EQ(ob_nearest(places, all, 3, player), 1) << "height does not count; the first of equal ones wins";
  EXPECT_EQ(ob_nearest(places, last_two, 3, player), 1);
  EXPECT_EQ(ob_nearest(places, first, 3, player), 0);
  EXPECT_EQ(ob_nearest(places, none, 3, player), -1);
}

}  // namespace
