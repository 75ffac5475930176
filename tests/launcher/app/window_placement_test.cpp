/*
 * Checks how the launcher window's rectangle is stored, when it is written, and where the window
 * opens next time. A placement holds edges, while the settings hold a position and a size, so
 * reading adds and writing subtracts; many cases sit at the ends of the 32-bit range, where such
 * sums would overflow. The tracker tests pass in their own times in seconds, so nothing waits on a
 * clock and the order of the Observe calls matters. The planning tests pass in display lists and a
 * point lookup, so no real screen is needed.
 */
#include "window_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display_list.h"
#include "launcher_settings.h"
#include "temp_dir.h"

namespace {

using dvh::WindowPlacement;

TEST(WindowPlacement, KeysRoundTripThroughTheStore) {
  TempDir dir;
  const auto file = dir / "dravenholt.ini";
  {
    dvh::LauncherSettings store(file);
    // The edges become sizes in the file: 1160 - (-40) = 1200 wide and 750 - 30 = 720 high.
    const WindowPlacement p{-40, 30, 1160, 750, true, false};
    ASSERT_TRUE(store.SaveNow(dvh::PlacementValues(p)));
    EXPECT_TRUE(store.pending().empty()) << "placement writes leave nothing pending";
  }
  const std::string text = ReadAll(file);
  for (const char *line : {"launcher_x = -40", "launcher_y = 30", "launcher_width = 1200", "launcher_height = 720",
                           "launcher_maximized = 1", "launcher_fullscreen = 0"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // A second store on the same file has to take its values from what was written, not from the
  // first store's memory. The right edge comes back as -40 + 1200 = 1160.
  dvh::LauncherSettings again(file);
  EXPECT_EQ(dvh::ReadPlacement(again), (WindowPlacement{-40, 30, 1160, 750, true, false}));
  // No such file was written, so reading without any keys must give the default placement.
  dvh::LauncherSettings empty(dir / "none.ini");
  EXPECT_EQ(dvh::ReadPlacement(empty), WindowPlacement{});
}

// The smallest size worth saving is 320 by 240, both included; one pixel less on either side is
// refused.
TEST(WindowPlacement, WorthSavingBoundsOnBothSides) {
  EXPECT_TRUE(dvh::PlacementWorthSaving({0, 0, 320, 240}));
  EXPECT_FALSE(dvh::PlacementWorthSaving({0, 0, 319, 240}));
  EXPECT_FALSE(dvh::PlacementWorthSaving({0, 0, 320, 239}));
}

// Edges and sizes are summed in 64 bits: a far edge past 32 bits gives an empty side, so the
// window opens at its default size instead of from an overflowed sum.
TEST(WindowPlacement, DamagedSizesNeverOverflowTheEdges) {
  struct Case {
    const char *x, *width;
    int32_t left, right;
    bool used;
  } const cases[] = {
      {"2147482000", "1000", 2147482000, 2147483000, true},
      {"2147483000", "647", 2147483000, INT32_MAX, true},  // the far edge on the last column
      {"2147483000", "648", 2147483000, 2147483000, false},
      {"2147483000", "1000", 2147483000, 2147483000, false},
      {"-2147483000", "-648", -2147483000, INT32_MIN, false},  // on the first column
      {"-2147483000", "-649", -2147483000, -2147483000, false},
      {"99999999999", "1000", INT32_MAX, INT32_MAX, false},
      {"-2147483648", "-1", INT32_MIN, INT32_MIN, false},
      {"-2147483648", "2147483647", INT32_MIN, -1, true},
      {"100", "-2147483648", 100, 100 - 2147483647 - 1, false},
  };
  // launcher_y is left unset and counts as 0, so the bottom edge is the height, 600. That height
  // is above the lower bound, so `used` depends on the width alone.
  for (const Case &c : cases) {
    zel::MemorySettings store;
    store.Set("launcher_x", c.x);
    store.Set("launcher_width", c.width);
    store.Set("launcher_height", "600");
    // The template argument is named so that the values are read through the SettingsStore type
    // rather than through MemorySettings.
    const WindowPlacement p = dvh::ReadPlacement<zel::SettingsStore>(store);
    EXPECT_EQ(p.left, c.left) << c.x << " + " << c.width;
    EXPECT_EQ(p.right, c.right) << c.x << " + " << c.width;
    EXPECT_EQ(p.bottom, 600);
    EXPECT_EQ(dvh::PlacementWorthSaving(p), c.used) << c.x << " + " << c.width;
  }
  // The widest rectangle 32-bit edges hold is written back with its whole width.
  const zel::SettingsMap values = dvh::PlacementValues({INT32_MIN, 0, INT32_MAX, 600});
  // INT32_MAX - INT32_MIN is 4294967295, which a signed 32-bit width could not hold.
  EXPECT_EQ(values.at("launcher_width"), "4294967295");
}

TEST(PlacementTracker, WritesOnceAfterHalfASecondOfRest) {
  dvh::PlacementTracker t;
  // Start gives the tracker the rectangle already stored, so observing the same one again is no
  // change.
  t.Start(WindowPlacement{0, 0, 1000, 700});
  const WindowPlacement opened{0, 0, 1000, 700};
  EXPECT_FALSE(t.Observe(opened, false, false, 1.0)) << "an unchanged window writes nothing";
  // A continuous move: each frame a new rectangle, nothing written.
  for (int i = 1; i <= 10; ++i)
    EXPECT_FALSE(t.Observe({i * 10, 0, 1000 + i * 10, 700}, false, false, 1.0 + i * 0.1)) << i;
  // This is the rectangle of the loop's last step, seen first at 2.0, so the rest is counted from
  // there: 2.4 is too early and 2.5 is just enough.
  const WindowPlacement rest{100, 0, 1100, 700};
  EXPECT_FALSE(t.Observe(rest, false, false, 2.4)) << "0.4 s of rest";
  const auto written = t.Observe(rest, false, false, 2.5);
  ASSERT_TRUE(written) << "0.5 s of rest";
  EXPECT_EQ(*written, rest);
  EXPECT_FALSE(t.Observe(rest, false, false, 3.5)) << "written once";
  // Flush gives only what has not been handed out yet, and the write at 2.5 already covered this
  // rectangle.
  EXPECT_FALSE(t.Flush()) << "nothing new at close";
}

TEST(PlacementTracker, MaximizedMinimizedAndFullScreenKeepTheNormalRectangle) {
  dvh::PlacementTracker t;
  t.Start(std::nullopt);
  const WindowPlacement normal{50, 60, 1050, 760};
  EXPECT_FALSE(t.Observe(normal, false, false, 0.0)) << "the first observation counts as written";
  // The first call starts the rest and the second, 0.6 s later, ends it. The observed 1280 x 1024
  // rectangle must not replace the normal one, or leaving the maximized state after a restart
  // would have no smaller size to go back to.
  const auto max = [&] {
    t.Observe({0, 0, 1280, 1024, true}, false, false, 1.0);
    return t.Observe({0, 0, 1280, 1024, true}, false, false, 1.6);
  }();
  ASSERT_TRUE(max);
  EXPECT_EQ(*max, (WindowPlacement{50, 60, 1050, 760, true, false}));
  // The rectangle equals the normal one kept all along, but the maximized flag has changed since
  // the last write, and that alone is enough for a new one.
  t.Observe(normal, false, false, 2.0);
  const auto restored = t.Observe(normal, false, false, 2.6);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, normal);
  // The third argument from the end marks a minimized window. Its empty rectangle is observed for
  // a whole second, longer than the rest needed, and still gives nothing to write.
  EXPECT_FALSE(t.Observe({0, 0, 0, 0}, true, false, 3.0));
  EXPECT_FALSE(t.Observe({0, 0, 0, 0}, true, false, 4.0)) << "a minimized window keeps the stored rectangle";
  // Only the full screen argument differs from the last write; after 0.6 s the flag is written
  // together with the normal rectangle.
  t.Observe(normal, false, true, 5.0);
  const auto full = t.Observe(normal, false, true, 5.6);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (WindowPlacement{50, 60, 1050, 760, false, true}));
}

TEST(PlacementTracker, SmallWindowsAreNeverWrittenAndACloseAfterAMoveWrites) {
  dvh::PlacementTracker t;
  t.Start(WindowPlacement{0, 0, 1000, 700});
  // One pixel below the smallest width: neither eight seconds of rest nor the close may write it.
  t.Observe({0, 0, 319, 500}, false, false, 1.0);
  EXPECT_FALSE(t.Observe({0, 0, 319, 500}, false, false, 9.0)) << "319 wide";
  EXPECT_FALSE(t.Flush());
  // Seen once and never at rest, so only Flush can give it. Without that, a move just before
  // closing would be lost.
  t.Observe({10, 10, 1010, 710}, false, false, 10.0);
  const auto flushed = t.Flush();  // closed 0.2 s after the move
  ASSERT_TRUE(flushed);
  EXPECT_EQ(*flushed, (WindowPlacement{10, 10, 1010, 710}));
  EXPECT_FALSE(t.Flush()) << "flushed once";
}

TEST(WindowPlan, DefaultSizeSavedPlacementAndTheirBounds) {
  // An area is an id, x, y, width, height and scale. The id, here 7, is what the point lookup
  // answers with, while a plan's `display` is an index into the list.
  const std::vector<dvh::DisplayArea> screen = {{7, 0, 0, 1280, 1024, 1.0f}};
  // Answers 0, an id that none of these lists contains, for the plans whose display does not
  // depend on the lookup.
  auto no_point = [](std::int32_t, std::int32_t) { return 0u; };
  const dvh::WindowPlan test_screen = dvh::PlanWindow(screen, 1280, 720, 900, 560, std::nullopt, no_point);
  EXPECT_TRUE(test_screen.centred);
  EXPECT_EQ(test_screen.width, 1152) << "90 % of 1280";
  EXPECT_EQ(test_screen.height, 720);
  EXPECT_EQ(test_screen.min_width, 900);

  // At scale 2 the default 1280 x 720 becomes 2560 x 1440, then is cut to 90 % of the display:
  // 1728 x 972. The minimum is scaled as well, and must be capped by the result, or it would be
  // larger than the window itself.
  const std::vector<dvh::DisplayArea> hidpi = {{1, 0, 0, 1920, 1080, 2.0f}};
  const dvh::WindowPlan big = dvh::PlanWindow(hidpi, 1280, 720, 900, 560, std::nullopt, no_point);
  EXPECT_EQ(big.width, 1728);
  EXPECT_EQ(big.height, 972);
  EXPECT_EQ(big.min_width, 1728) << "1800 capped by the window";
  EXPECT_EQ(big.min_height, 972) << "1120 capped by the window";

  // A display that reports no size can't limit the window; 90 % of 0 would leave it without any
  // width.
  const std::vector<dvh::DisplayArea> unknown = {{1, 0, 0, 0, 0, 1.0f}};
  EXPECT_EQ(dvh::PlanWindow(unknown, 1280, 720, 900, 560, std::nullopt, no_point).width, 1280) << "no cap";

  // Overlaps and sizes are summed in 64 bits: edges of a damaged file and a display's far edge
  // reach past 32 bits, on both sides.
  auto beside = [](dvh::DisplayArea second) {
    return std::vector<dvh::DisplayArea>{{1, 0, 0, 1920, 1080, 1.0f}, second};
  };
  const std::vector<dvh::DisplayArea> right_of = beside({2, 1920, 0, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> below = beside({2, 0, 1080, 1920, 1080, 1.0f});
  // These displays start so close to INT32_MAX that their far edge lies beyond it. A window ending
  // on INT32_MAX overlaps the first by exactly 100 columns and the next by 99.
  const std::vector<dvh::DisplayArea> ending_past_max = beside({2, INT32_MAX - 100, 0, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> ending_further = beside({2, INT32_MAX - 99, 0, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> ending_on_max = beside({2, INT32_MAX - 1920, 0, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> ending_below_max = beside({2, 0, INT32_MAX - 1080, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> ending_past_max_down = beside({2, 0, INT32_MAX - 50, 1920, 1080, 1.0f});
  const std::vector<dvh::DisplayArea> ending_further_down = beside({2, 0, INT32_MAX - 49, 1920, 1080, 1.0f});
  struct Case {
    WindowPlacement saved;
    bool used;
    const std::vector<dvh::DisplayArea> *displays = nullptr;  // `screen` when none
    const char *what = "";
  };
  // A saved rectangle is used when it is at least 320 x 240, no side is longer than INT32_MAX, and
  // some display shows at least 100 columns and 50 rows of it. On the 1280 x 1024 screen, a left
  // edge of 1180 leaves 100 columns and 1181 leaves 99; a top of 974 leaves 50 rows and 975 leaves
  // 49. In the cases one below INT32_MIN, a 32-bit overlap would wrap round to a large positive
  // number and pass.
  for (const Case &c :
       {Case{{100, 100, 900, 700}, true}, Case{{0, 0, 319, 600}, false}, Case{{0, 0, 600, 239}, false},
        Case{{1180, 500, 1680, 900}, true}, Case{{1181, 500, 1681, 900}, false}, Case{{200, 974, 800, 1300}, true},
        Case{{200, 975, 800, 1300}, false},
        Case{{INT32_MIN, 100, INT32_MIN + 400, 700}, false, &right_of, "x -2147483648, 400 wide"},
        Case{{INT32_MIN, 100, INT32_MIN + 1920, 700}, false, &right_of, "overlap of exactly INT32_MIN"},
        Case{{INT32_MIN, 100, INT32_MIN + 1919, 700}, false, &right_of, "overlap one below INT32_MIN"},
        Case{{100, INT32_MIN, 900, INT32_MIN + 1080}, false, &below, "overlap down of exactly INT32_MIN"},
        Case{{100, INT32_MIN, 900, INT32_MIN + 1079}, false, &below, "overlap down one below INT32_MIN"},
        Case{{INT32_MAX - 400, 100, INT32_MAX, 700}, true, &ending_on_max, "a display ending on INT32_MAX"},
        Case{{INT32_MAX - 400, 100, INT32_MAX, 700}, true, &ending_past_max, "100 across a display past INT32_MAX"},
        Case{{INT32_MAX - 400, 100, INT32_MAX, 700}, false, &ending_further, "99 across a display past INT32_MAX"},
        Case{{100, INT32_MAX - 300, 900, INT32_MAX}, true, &ending_below_max, "a display ending on INT32_MAX down"},
        Case{{100, INT32_MAX - 300, 900, INT32_MAX}, true, &ending_past_max_down, "50 down a display past INT32_MAX"},
        Case{{100, INT32_MAX - 300, 900, INT32_MAX}, false, &ending_further_down, "49 down a display past INT32_MAX"},
        Case{{0, 100, INT32_MAX, 700}, true, &right_of, "INT32_MAX wide"},
        Case{{-1, 100, INT32_MAX, 700}, false, &right_of, "one wider than INT32_MAX"},
        Case{{100, -1, 900, INT32_MAX}, false, &right_of, "one higher than INT32_MAX"},
        Case{{INT32_MIN, 100, INT32_MAX, 700}, false, &right_of, "INT32_MIN to INT32_MAX across"},
        Case{{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false, &right_of, "INT32_MIN to INT32_MAX both ways"}}) {
    const dvh::WindowPlan plan =
        dvh::PlanWindow(c.displays ? *c.displays : screen, 1280, 720, 900, 560, c.saved, no_point);
    EXPECT_EQ(plan.placement.has_value(), c.used)
        << c.what << ": " << c.saved.left << "," << c.saved.top << " " << c.saved.right << "," << c.saved.bottom;
    EXPECT_EQ(plan.centred, !c.used) << c.what;
    if (c.used) {
      EXPECT_EQ(plan.x, c.saved.left) << c.what;
      // Widened before subtracting, so that the expected value can't overflow either.
      EXPECT_EQ(plan.width, int64_t(c.saved.right) - c.saved.left) << c.what;
      EXPECT_EQ(plan.height, int64_t(c.saved.bottom) - c.saved.top) << c.what;
    } else {
      EXPECT_EQ(plan.display, 0u) << c.what << ": centred on the first display";
      // 90 % of a 1920 wide display is 1728, so the default 1280 fits; on the 1280 wide screen it
      // is cut to 1152.
      EXPECT_EQ(plan.width, c.displays ? 1280 : 1152) << c.what << ": the default size";
    }
  }

  const std::vector<dvh::DisplayArea> two = {{1, 0, 0, 1920, 1080, 1.0f}, {2, 1920, 0, 2560, 1440, 1.5f}};
  // The centre of 2000 to 2800 is 2400, which the lookup places on id 2, the list's index 1. The
  // minimum takes that display's scale, 900 x 1.5 = 1350, and is then capped.
  const dvh::WindowPlan second = dvh::PlanWindow(two, 1280, 720, 900, 560, WindowPlacement{2000, 100, 2800, 700},
                                                 [](std::int32_t x, std::int32_t) { return x >= 1920 ? 2u : 1u; });
  EXPECT_EQ(second.display, 1u);
  EXPECT_FLOAT_EQ(second.scale, 1.5f);
  EXPECT_EQ(second.min_width, 800) << "1350 capped by the 800 wide window";

  // A damaged file's rectangle that reaches the last 32-bit column: its centre is asked for in
  // 64-bit arithmetic, not from an overflowed sum.
  std::int32_t asked_x = 0;
  // The lookup records the x it is asked for. 1000 + 2147483647 is past 32 bits, but half of it,
  // 1073742323, fits again.
  const dvh::WindowPlan wide =
      dvh::PlanWindow(screen, 1280, 720, 900, 560, WindowPlacement{1000, 0, INT32_MAX, 600}, [&](std::int32_t x, std::int32_t) {
        asked_x = x;
        return 7u;
      });
  EXPECT_TRUE(wide.placement.has_value());
  EXPECT_EQ(asked_x, static_cast<std::int32_t>((1000 + int64_t(INT32_MAX)) / 2));
}

TEST(DisplayList, PrimaryFirstAndScales) {
  std::vector<dvh::Display> sdl(3);
  sdl[0].id = 2;  // B
  sdl[1].id = 1;  // A, primary
  sdl[1].primary = true;
  sdl[2].id = 3;  // C
  // The primary display moves to the front and the others keep their order: 2, 1, 3 becomes 1, 2,
  // 3.
  const std::vector<dvh::Display> ordered = dvh::display_detail::PrimaryFirst(sdl);
  EXPECT_EQ(ordered[0].id, 1u);
  EXPECT_EQ(ordered[1].id, 2u);
  EXPECT_EQ(ordered[2].id, 3u);
  sdl[1].primary = false;
  EXPECT_EQ(dvh::display_detail::PrimaryFirst(sdl)[0].id, 2u) << "no primary: SDL's order";
  // A scale that is zero, negative or not a number is replaced by 1, as sizes are multiplied by
  // it. NaN is a case of its own because every ordered comparison with it is false.
  for (float bad : {0.0f, -1.0f, std::nanf("")}) EXPECT_EQ(dvh::display_detail::KeptScale(bad), 1.0f) << bad;
  EXPECT_EQ(dvh::display_detail::KeptScale(1.25f), 1.25f);
}

}  // namespace
