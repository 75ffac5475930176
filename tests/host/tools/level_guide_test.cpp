// The level guide as read in play: which texts are accepted, what they hold, and titles.
#include <gtest/gtest.h>

#include <string>

#include "level_guide.h"

namespace {

// Feeds guide texts to level_guide_parse and checks the record it fills, then checks how
// level_guide_title shortens a text. A parse either fills the record and returns 1 or returns 0
// and leaves it empty, and level_guide_free gives up the run array afterwards. This sample serves
// two tests and mixes a CRLF ending, a blank line and a line with an unknown first word, all of
// which have to pass.
const char *kGuide =
    "level-guide 1\r\n"
    "world game\n"
    "map -100 -50 100 50 40 20\n"
    "run 0 10 0 1\n"
    "run 30 10 19 2\n"
    "\n"
    "landmark 3 0 0 1 0 1 1 0 1\n"
    "vehicle 5 6 0 1 2\n"
    "comment lines of other words are skipped\n"
    "objective 7 keycard gate\n"
    "objective -1\n";

TEST(LevelGuide, AGuideIsReadWhole) {
  level_guide_t g = {};
  ASSERT_EQ(level_guide_parse(kGuide, &g), 1);
  EXPECT_EQ(g.world_is_game, 1);
  EXPECT_EQ(g.map_usable, 1);
  // The map line reads x0, y0, x1, y1, then columns and rows.
  EXPECT_FLOAT_EQ(g.bounds.x0, -100);
  EXPECT_FLOAT_EQ(g.bounds.y1, 50);
  EXPECT_EQ(g.map.cols, 40);
  EXPECT_EQ(g.map.rows, 20);
  ASSERT_EQ(g.map.run_count, 2u);
  // A run is column, length, row, layer. This one sits at both limits: 30 + 10 = 40 columns, and
  // row 19 is the last of 20.
  EXPECT_EQ(g.map.runs[1].col, 30);
  EXPECT_EQ(g.map.runs[1].layer, 2);
  ASSERT_EQ(g.map.landmark_count, 1u);
  EXPECT_EQ(g.map.landmarks[0].class_, 3);
  // After the class come four x y pairs, 0 0, 1 0, 1 1 and 0 1, so the third x and the fourth y
  // are 1.
  EXPECT_FLOAT_EQ(g.map.landmarks[0].x[2], 1);
  EXPECT_FLOAT_EQ(g.map.landmarks[0].y[3], 1);
  ASSERT_EQ(g.map.vehicle_count, 1u);
  EXPECT_EQ(g.map.vehicles[0].size, 2);
  ASSERT_EQ(g.objective_count, 2);
  EXPECT_EQ(g.objective_ids[0], 7);
  EXPECT_STREQ(g.objective_names[0][1], "gate");
  EXPECT_EQ(g.objective_ids[1], -1);
  // An objective may have no names; its entries are then empty strings.
  EXPECT_STREQ(g.objective_names[1][0], "");
  level_guide_free(&g);
  EXPECT_EQ(g.runs, nullptr);
}

TEST(LevelGuide, RefusedTextsLeaveNothing) {
  // One bad line refuses the whole text, even when the lines before it were good. "run 2 3 0 1"
  // would end at column 5 of 4, and rows count from 0, so row 4 of 4 is already outside.
  struct Case {
    const char *what, *text;
  } cases[] = {
      {"version 2", "level-guide 2\nmap 0 0 1 1 1 1\nrun 0 1 0 1\n"},
      {"no header", "map 0 0 1 1 1 1\n"},
      {"a run before the map", "level-guide 1\nrun 0 1 0 1\nmap 0 0 1 1 1 1\n"},
      {"a run past the columns", "level-guide 1\nmap 0 0 1 1 4 4\nrun 2 3 0 1\n"},
      {"a run on row 4 of 4", "level-guide 1\nmap 0 0 1 1 4 4\nrun 0 1 4 1\n"},
      {"layer 3", "level-guide 1\nmap 0 0 1 1 4 4\nrun 0 1 0 3\n"},
      {"257 rows", "level-guide 1\nmap 0 0 1 1 4 257\n"},
      {"an empty rectangle", "level-guide 1\nmap 1 0 1 1 4 4\n"},
      {"a map line short of a number", "level-guide 1\nmap 0 0 1 1 4\n"},
      {"landmark class 4", "level-guide 1\nlandmark 4 0 0 1 0 1 1 0 1\n"},
      {"vehicle size 3", "level-guide 1\nvehicle 0 0 1 0 3\n"},
      {"an objective without its id", "level-guide 1\nobjective keycard\n"},
  };
  for (const Case &c : cases) {
    level_guide_t g = {};
    EXPECT_EQ(level_guide_parse(c.text, &g), 0) << c.what;
    EXPECT_EQ(g.runs, nullptr) << c.what;
    EXPECT_EQ(g.map_usable, 0) << c.what;
  }
  level_guide_t g = {};
  // The guide is filled first, so that the call with no text has something to clear.
  ASSERT_EQ(level_guide_parse(kGuide, &g), 1);
  EXPECT_EQ(level_guide_parse(nullptr, &g), 0) << "no text clears the guide";
  EXPECT_EQ(g.map.run_count, 0u);
}

TEST(LevelGuide, LimitsThatDoNotRefuse) {
  level_guide_t g = {};
  // The run sits at the limits: 3 + 1 = 4 columns, and 255 is the last row a map of 256 can have.
  ASSERT_EQ(level_guide_parse("level-guide 1\nmap 0 0 1 1 4 256\nrun 3 1 255 1\n", &g), 1) << "256 rows, last row";
  EXPECT_EQ(g.map_usable, 1);
  ASSERT_EQ(level_guide_parse("level-guide 1\nmap 0 0 1 1 4 4\n", &g), 1);
  EXPECT_EQ(g.map_usable, 0) << "a map without runs is no usable map";
  std::string text = "level-guide 1\n";
  // The ids run from 100 to 112. Twelve are kept, so index 11 holds 111 and 112 is dropped without
  // failing the parse.
  for (int i = 0; i < 13; ++i) text += "objective " + std::to_string(100 + i) + " a\n";
  ASSERT_EQ(level_guide_parse(text.c_str(), &g), 1) << "a thirteenth objective is ignored";
  EXPECT_EQ(g.objective_count, LG_OBJECTIVES);
  EXPECT_EQ(g.objective_ids[11], 111);
  std::string runs = "level-guide 1\nmap 0 0 1 1 1 1\n";
  // The runs are identical on purpose: repeats are stored one by one, not merged.
  for (int i = 0; i < 100; ++i) runs += "run 0 1 0 1\n";
  ASSERT_EQ(level_guide_parse(runs.c_str(), &g), 1) << "the arrays grow";
  EXPECT_EQ(g.map.run_count, 100u);
  level_guide_free(&g);
}

TEST(LevelGuide, Titles) {
  // A sentence ends at a mark followed by a space or the end of the text, so the dot in "1.2" does
  // not cut the title.
  struct Case {
    const char *text;
    size_t size;
    const char *title;
  } cases[] = {
      {"Find the cave. Then climb.", 64, "Find the cave."},
      {"Version 1.2 is out", 64, "Version 1.2 is out"},
      {"  Run!  Now", 64, "Run!"},
      {"What now?", 64, "What now?"},
      {"Find the cave. Then climb.", 6, "Find"},  // cut to 5 bytes, then the trailing space goes
      {"Caf\xc3\xa9 time", 5, "Caf"},           // never half a character
      {"", 64, ""},
  };
  for (const Case &c : cases) {
    // The "x" shows that an empty title is written too, not just left alone.
    char out[64] = "x";
    // The size counts the terminator. With 5, four bytes are left, and the fourth would be the
    // first half of the two-byte e-acute, so it is dropped as well.
    level_guide_title(c.text, out, c.size);
    EXPECT_STREQ(out, c.title) << c.text;
  }
  char untouched[4] = "abc";
  // With a size of 0 there is no room even for a terminator, so nothing may be written.
  level_guide_title("Text.", untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

}  // namespace
