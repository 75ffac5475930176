// The frame-need record: the shortest ask wins, regions join, a whole-frame ask spoils the
// region, and a take forgets.
#include "frame_need.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameNeed, JoinsTheAsksOfAFrameAndForgetsThemOnTake) {
  (void)zel::TakeFrameNeed();
  const zel::FrameNeed none = zel::TakeFrameNeed();
  EXPECT_LT(none.within, 0) << none.within;
  EXPECT_TRUE(none.region_only);

  zel::NeedRegionWithin(0.1, ImVec2(10, 20), ImVec2(30, 40));
  zel::NeedRegionWithin(0.5, ImVec2(5, 25), ImVec2(25, 60));
  zel::FrameNeed regions = zel::TakeFrameNeed();
  EXPECT_DOUBLE_EQ(regions.within, 0.1);
  EXPECT_TRUE(regions.region_only);
  EXPECT_EQ(regions.min.x, 5);
  EXPECT_EQ(regions.min.y, 20);
  EXPECT_EQ(regions.max.x, 30);
  EXPECT_EQ(regions.max.y, 60);
  EXPECT_LT(zel::TakeFrameNeed().within, 0) << "the take forgot the asks";

  // A whole-frame ask before or after a region's makes the frame whole.
  struct Case {
    const char *what;
    bool whole_first;
  } cases[] = {{"whole, then a region", true}, {"a region, then whole", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.whole_first) zel::NeedFrameWithin(0.3);
    zel::NeedRegionWithin(0.2, ImVec2(0, 0), ImVec2(1, 1));
    if (!c.whole_first) zel::NeedFrameWithin(0.3);
    const zel::FrameNeed whole = zel::TakeFrameNeed();
    EXPECT_DOUBLE_EQ(whole.within, 0.2);
    EXPECT_FALSE(whole.region_only);
  }
  // A negative ask counts as "at once".
  zel::NeedFrameWithin(-4);
  EXPECT_EQ(zel::TakeFrameNeed().within, 0);
}

}  // namespace
