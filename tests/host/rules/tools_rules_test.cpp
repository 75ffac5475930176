#include "tools_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RulesTools, PromptCardTextKinds) {
  const struct {
    uint32_t id;
    int32_t own;
    int64_t offset;
    uint32_t height;
    int32_t kind;
  } cases[] = {
      {2, 1, 0, 480, 0},               // id 2 counts as kind 0 before anything else
      {0x4A51, 1, 400, 480, 1},        // its own kind wherever it is
      {7, 0, 143, 480, 2},             // above 0.3 x 480 = 144
      {7, 0, 144, 480, 3},             // at the line: below the top part
      {7, 0, -20, 480, 2},             // above the text area's top
      {7, 0, 300000, 0x40000000u, 2},  // no screen record: every text counts as above
      {7, 0, 0, 0, 3},                 // a zero height leaves nothing above
  };
  for (const auto &c : cases) {
    const int32_t kind = cp_text_kind(c.id, c.own, c.offset, c.height);
    EXPECT_EQ(kind, c.kind) << "id " << c.id << " offset " << c.offset << " height " << c.height;
    EXPECT_EQ(cp_text_hides_hud(kind), kind == 1 || kind == 2) << kind;
  }
  EXPECT_EQ(cp_text_hides_hud(3), 0);
  EXPECT_EQ(cp_text_hides_hud(-1), 0);
}

TEST(RulesTools, MinimapEngagement) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct {
    int32_t active, known;
    double distance, range;
    int32_t want;
  } cases[] = {
      {0, 1, 1.0, 50.0, 0},         // inactive: never
      {1, 1, 49.0, 50.0, 1},        // within range
      {1, 1, 50.0, 50.0, 1},        // at the range
      {1, 1, 51.0, 50.0, 0},        // beyond it
      {1, 0, 500.0, 50.0, 1},       // the player's position unknown
      {1, 1, inf, 50.0, 1},         // no finite distance
      {1, 1, nan, 50.0, 1},         //
      {1, 1, 500.0, 0.0, 1},        // no range
      {1, 1, 500.0, 1000000.0, 1},  // a range at the limit counts as none
      {1, 1, 500.0, 999999.0, 1},   //
      {1, 1, 1000000.0, 999999.0, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(minimap_creature_engaged(c.active, c.known, c.distance, c.range), c.want)
        << "active " << c.active << " known " << c.known << " distance " << c.distance << " range "
        << c.range;
}

}  // namespace
