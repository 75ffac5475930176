// The window host's pacing: 60 frames a second after an event, the rate the last frame asked
// for at rest, and region-only frames only where the last whole frame and the asks allow them.
#include <gtest/gtest.h>

#include "launcher_host.h"

namespace {

// Times in these tests are whole nanoseconds, so this is one millisecond.
constexpr std::int64_t kMs = 1000000;

// Builds a frame's ask: `within` is in seconds, and a negative value means nothing was asked. The
// rectangle is the same for every case, since these tests vary only the timing and the
// whole-or-region choice.
zel::FrameNeed Asked(double within, bool region_only) {
  zel::FrameNeed need;
  need.within = within;
  need.region_only = region_only;
  need.min = ImVec2(100, 100);
  need.max = ImVec2(200, 150);
  return need;
}

// At rest the ask is held between two bounds: 0.1 s gives 100 ms, 0 is raised to kFrameInterval,
// and 5 s is cut to kRestInterval. The settling second excludes its end, so an event exactly
// kSettle old already counts as rest.
TEST(LauncherPacing, IntervalFollowsEventsAndAsks) {
  const std::int64_t now = 50000 * kMs;
  struct Case {
    const char *what;
    bool rest;
    std::int64_t since_event;
    zel::FrameNeed last;
    std::int64_t interval;
  } cases[] = {
      {"an event just now", true, 0, Asked(-1, true), dvh::kFrameInterval},
      {"the settling second's last nanosecond", true, dvh::kSettle - 1, Asked(-1, true), dvh::kFrameInterval},
      {"the settling second over, nothing asked", true, dvh::kSettle, Asked(-1, true), dvh::kRestInterval},
      {"at rest, the pulse's tenth of a second", true, 5000 * kMs, Asked(0.1, true), 100 * kMs},
      {"at rest, a spinner at 60 a second", true, 5000 * kMs, Asked(1.0 / 60, false), dvh::kFrameInterval},
      {"at rest, an ask of at once", true, 5000 * kMs, Asked(0, false), dvh::kFrameInterval},
      {"at rest, an ask of 5 s", true, 5000 * kMs, Asked(5, false), dvh::kRestInterval},
      {"never resting", false, 5000 * kMs, Asked(-1, true), dvh::kFrameInterval},
  };
  for (const Case &c : cases) {
    // The case's age becomes a point in time here, because Pacing takes when the last event and
    // the last whole frame happened, not how long ago.
    const dvh::Pacing pacing{c.rest, now - c.since_event, now - 10 * kMs, c.last};
    EXPECT_EQ(pacing.Interval(now), c.interval) << c.what;
  }
}

TEST(LauncherPacing, RegionOnlyFramesNeedRestRegionsAndARecentWholeFrame) {
  const std::int64_t now = 50000 * kMs;
  // Five seconds without an event is well past kSettle, so rows using this value can fail only on
  // another condition.
  const std::int64_t rested = now - 5000 * kMs;
  struct Case {
    const char *what;
    bool rest;
    std::int64_t last_event, last_whole;
    // `last` is what the previous frame asked and `need` what the current one asks; both must
    // allow a region for the result to be true.
    zel::FrameNeed last, need;
    bool keeps_pixels, region_only;
  } cases[] = {
      {"the pulse at rest", true, rested, now - 500 * kMs, Asked(0.1, true), Asked(0.1, true), true, true},
      {"the renderer keeps no pixels", true, rested, now - 500 * kMs, Asked(0.1, true), Asked(0.1, true),
       false, false},
      {"an event within the second", true, now - dvh::kSettle + 1, now - 500 * kMs, Asked(0.1, true),
       Asked(0.1, true), true, false},
      {"the event a second ago", true, now - dvh::kSettle, now - 500 * kMs, Asked(0.1, true),
       Asked(0.1, true), true, true},
      {"the whole frame just under a second ago", true, rested, now - dvh::kRestInterval + 1,
       Asked(0.1, true), Asked(0.1, true), true, true},
      {"the whole frame a second ago", true, rested, now - dvh::kRestInterval, Asked(0.1, true),
       Asked(0.1, true), true, false},
      {"no whole frame since shown", true, rested, 0, Asked(0.1, true), Asked(0.1, true), true, false},
      {"this frame asks whole", true, rested, now - 500 * kMs, Asked(0.1, true), Asked(0.1, false), true,
       false},
      {"the last frame asked whole (a job just ended)", true, rested, now - 500 * kMs, Asked(0.1, false),
       Asked(0.1, true), true, false},
      {"nothing asked: drawn whole", true, rested, now - 500 * kMs, Asked(0.1, true), Asked(-1, true), true,
       false},
      {"never resting", false, rested, now - 500 * kMs, Asked(0.1, true), Asked(0.1, true), true, false},
  };
  for (const Case &c : cases) {
    const dvh::Pacing pacing{c.rest, c.last_event, c.last_whole, c.last};
    EXPECT_EQ(pacing.RegionOnly(c.need, now, c.keeps_pixels), c.region_only) << c.what;
  }
}

TEST(LauncherPacing, ClipNarrowsEveryCommandAndEmptiesThoseOutside) {
  ImDrawList list(nullptr);
  struct Case {
    // Both hold min x, min y, max x, max y, not a width and height.
    ImVec4 clip, expected;
  } cases[] = {
      {ImVec4(0, 0, 1152, 720), ImVec4(100, 100, 200, 150)},     // the whole window
      {ImVec4(150, 0, 400, 120), ImVec4(150, 100, 200, 120)},    // overlapping a corner
      {ImVec4(120, 110, 130, 120), ImVec4(120, 110, 130, 120)},  // inside
      {ImVec4(300, 300, 400, 400), ImVec4(300, 300, 300, 300)},  // outside: empty
  };
  for (const Case &c : cases) {
    ImDrawCmd cmd;
    cmd.ClipRect = c.clip;
    list.CmdBuffer.push_back(cmd);
  }
  ImDrawData draw;
  draw.CmdLists.push_back(&list);
  // Clipping takes the larger min and the smaller max: (150, 0, 400, 120) becomes (150, 100, 200,
  // 120). For the clip starting at 300, the region's max of 200, 150 would fall below the min, so
  // the expected max equals the min instead.
  dvh::ClipDrawData(draw, ImVec2(100, 100), ImVec2(200, 150));
  for (int i = 0; i < list.CmdBuffer.Size; ++i) {
    const ImVec4 &r = list.CmdBuffer[i].ClipRect;
    const ImVec4 &e = cases[i].expected;
    // Exact comparison works because float holds these small whole numbers without rounding.
    EXPECT_TRUE(r.x == e.x && r.y == e.y && r.z == e.z && r.w == e.w)
        << "command " << i << ": " << r.x << "," << r.y << " " << r.z << "," << r.w;
    EXPECT_TRUE(r.z >= r.x && r.w >= r.y) << "command " << i << " is an empty or real rectangle";
  }
  // The draw data only borrows the list, which lives on this function's stack.
  draw.CmdLists.clear();
  list.CmdBuffer.clear();
}

}  // namespace
