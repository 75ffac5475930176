// The minimap's placement, ring clip, shapes, creature choice, footprints and switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "minimap.h"

namespace {

// Checks the minimap from its placement on the screen through clipping, markers and creature
// choice to the land and water shapes, and last its level tables and switch. A minimap_place_t,
// filled from a view or directly by minimap_frame, carries the centre, radius, scale and heading
// that the drawing helpers read. The level source and the on/off switch are shared by the whole
// process, so the tests that set a source remove it again. The shape tests collect polygons
// through a callback into one global list, which has to be cleared before each use.
TEST(Minimap, PlacementBySize) {
  minimap_place_t p;
  // The ring's diameter d is a quarter of the view's height: 200 / 4 = 50 is too small, 384 / 4 =
  // 96 just enough, and 383 / 4 = 95.75 not.
  const float small[4] = {0, 0, 400, 200};
  EXPECT_EQ(minimap_place_facing(small, &p, 0, 0, 0, 2), 0) << "d = 50 < 96: no minimap";
  const float edge[4] = {0, 0, 1000, 384};
  EXPECT_EQ(minimap_place_facing(edge, &p, 0, 0, 0, 2), 1) << "d = 96 exactly";
  const float below[4] = {0, 0, 1000, 383};
  EXPECT_EQ(minimap_place_facing(below, &p, 0, 0, 0, 2), 0);
  const float hd[4] = {0, 0, 1920, 1080};
  ASSERT_EQ(minimap_place_facing(hd, &p, 10, 20, 90, 2), 1);
  EXPECT_FLOAT_EQ(p.radius, 135.0f);
  // The ring sits in the lower left corner with a margin of 0.0225 * 1080 = 24.3 pixels, so its
  // centre is at 159.3, 920.7.
  EXPECT_FLOAT_EQ(p.cx, 0.0225f * 1080 + 135);
  EXPECT_FLOAT_EQ(p.cy, 1080 - 0.0225f * 1080 - 135);
  // The scale is pixels per metre: 540 / 800 = 0.675, and 135 / 0.675 = 200 m from the centre to
  // the ring.
  EXPECT_FLOAT_EQ(p.scale, 2 * 135 * 2 / 800.0f) << "zoom 2: the ring shows 200 m";
  // Heading 90: east is up.
  const minimap_point_t east = minimap_to_screen(&p, 110, 20);
  // The point is 110 - 10 = 100 m east of the player, so with east up it lies 67.5 pixels above
  // the centre; screen y grows downwards.
  EXPECT_NEAR(east.x, p.cx, 1e-3f);
  EXPECT_NEAR(east.y, p.cy - 100 * p.scale, 1e-3f);
  minimap_place_t q;
  // A heading that is not a number falls back to north up. Otherwise the NaN would spread into
  // each point placed later.
  ASSERT_EQ(minimap_place_facing(hd, &q, 0, 0, NAN, 2), 1);
  EXPECT_EQ(q.sin_h, 0.0f);
  EXPECT_EQ(q.cos_h, 1.0f);
  minimap_frame(&q, 0, 0, 100, 0, 0, 9);
  EXPECT_FLOAT_EQ(q.scale, 2 * 100 * 6 / 800.0f) << "zoom above 6 counts as 6";
}

// A ring of radius 50 around 100, 100 in pixels, so distances in the clip test can be checked by
// eye.
minimap_place_t ring() {
  minimap_place_t p;
  minimap_frame(&p, 100, 100, 50, 0, 0, 2);
  return p;
}

TEST(Minimap, RingClip) {
  const minimap_place_t p = ring();
  minimap_point_t out[MINIMAP_CLIP_MOST];
  const minimap_point_t inside[3] = {{90, 90}, {110, 90}, {100, 110}};
  EXPECT_EQ(minimap_clip_polygon(&p, inside, 3, out), 3) << "kept unchanged";
  EXPECT_EQ(out[1].x, 110.0f);
  // The ring ends at x = 150 and these points start at 151, so nothing is left and the count is 0.
  const minimap_point_t outside[4] = {{151, 0}, {200, 0}, {200, 50}, {151, 50}};
  EXPECT_EQ(minimap_clip_polygon(&p, outside, 4, out), 0);
  // A square half across the ring is cut along it: every point left lies within the ring.
  const float half[4] = {120, 80, 190, 120};
  const int32_t n = minimap_clip_rect(&p, half, out);
  ASSERT_GE(n, 3);
  float most = 0;
  // The farthest point is measured because both sides matter: past 50 the clip leaks, and well
  // below 50 it would cut away too much.
  for (int32_t i = 0; i < n; ++i) most = std::max(most, std::hypot(out[i].x - 100, out[i].y - 100));
  EXPECT_LE(most, 50.001f);
  EXPECT_GT(most, 49.0f) << "it reaches the ring";
  // One bad coordinate drops the whole polygon, since no edge to that point can be clipped.
  const minimap_point_t bad[3] = {{90, 90}, {NAN, 90}, {100, 110}};
  EXPECT_EQ(minimap_clip_polygon(&p, bad, 3, out), 0);
  EXPECT_EQ(minimap_clip_polygon(&p, inside, 2, out), 0);
  minimap_point_t nine[9];
  // The points lie 10 pixels from the centre at steps of 0.7 radians. Nine span 5.6, less than a
  // full turn, so the polygon is simple and inside the ring, and its count is the one reason to
  // refuse it.
  for (int i = 0; i < 9; ++i) nine[i] = {100 + 10 * std::cos(i * 0.7f), 100 + 10 * std::sin(i * 0.7f)};
  EXPECT_EQ(minimap_clip_polygon(&p, nine, 9, out), 0) << "more than 8 points";
  EXPECT_EQ(minimap_clip_polygon(&p, nine, 8, out), 8);
}

TEST(Minimap, FootprintsVehiclesAndWaypoint) {
  minimap_place_t p;
  const float hd[4] = {0, 0, 1920, 1080};
  ASSERT_EQ(minimap_place_facing(hd, &p, 0, 0, 0, 2), 1);
  minimap_point_t c[4];
  // Class 3 seen as a 2 x 2 pixel square is drawn 5 x 5; class 0 at 3 x 3.
  const float side = 2 / p.scale / 2;
  minimap_landmark_t tiny = {{-side, side, side, -side}, {-side, -side, side, side}, 3};
  ASSERT_EQ(minimap_landmark_corners(&p, &tiny, c), 1);
  // Two edges that share a corner are measured, so growth in both directions is checked.
  EXPECT_NEAR(std::hypot(c[1].x - c[0].x, c[1].y - c[0].y), 5.0f, 1e-3f);
  EXPECT_NEAR(std::hypot(c[3].x - c[0].x, c[3].y - c[0].y), 5.0f, 1e-3f);
  tiny.class_ = 0;
  ASSERT_EQ(minimap_landmark_corners(&p, &tiny, c), 1);
  EXPECT_NEAR(std::hypot(c[1].x - c[0].x, c[1].y - c[0].y), 3.0f, 1e-3f);
  // All corners coincide, so there is no edge direction along which to enlarge the shape.
  minimap_landmark_t flat = {{0, 0, 0, 0}, {0, 0, 0, 0}, 0};
  EXPECT_EQ(minimap_landmark_corners(&p, &flat, c), 0);

  // The fields are x, y, the facing as a vector, and the size. Corners 0 and 3 span the length,
  // about 12 pixels for size 2, and corners 0 and 1 the width, about 7.
  minimap_vehicle_t v = {0, 0, 0, 1, 2};
  ASSERT_EQ(minimap_vehicle_corners(&p, &v, c), 1);
  EXPECT_NEAR(std::hypot(c[0].x - c[3].x, c[0].y - c[3].y), 0.089f * 135, 1e-3f) << "length along the facing";
  EXPECT_NEAR(std::hypot(c[0].x - c[1].x, c[0].y - c[1].y), 0.052f * 135, 1e-3f);
  v.size = 7;  // unknown sizes take the small ones' measures
  ASSERT_EQ(minimap_vehicle_corners(&p, &v, c), 1);
  EXPECT_NEAR(std::hypot(c[0].x - c[1].x, c[0].y - c[1].y), 0.037f * 135, 1e-3f);
  // The ring's radius in metres, 200 here. A vehicle at 198 facing east reaches over the edge and
  // is left out whole, not clipped.
  const float r_world = 135 / p.scale;
  minimap_vehicle_t edge = {r_world - 2, 0, 1, 0, 0};
  EXPECT_EQ(minimap_vehicle_corners(&p, &edge, c), 0) << "half outside: not drawn";
  // A facing of 0, 0 gives no direction to lay the length along.
  minimap_vehicle_t still = {0, 0, 0, 0, 0};
  EXPECT_EQ(minimap_vehicle_corners(&p, &still, c), 0);

  minimap_waypoint_t w;
  minimap_waypoint_place(&p, 0, 0, &w);
  EXPECT_EQ(w.inside, 1);
  EXPECT_NEAR(w.x, p.cx, 1e-4f);
  // A waypoint at the player's own position has no direction, so it goes 35.1 pixels up, clear of
  // the centre.
  EXPECT_NEAR(w.y, p.cy - 0.26f * 135, 1e-4f) << "at the player: straight above the centre";
  // 5000 m is far beyond the 200 m shown, so the marker is pinned at 0.84 of the radius in the
  // true direction.
  minimap_waypoint_place(&p, 0, 5000, &w);
  EXPECT_EQ(w.pinned, 1);
  EXPECT_NEAR(w.y, p.cy - 0.84f * 135, 1e-3f);
}

TEST(Minimap, CreatureChoice) {
  // All seven stand 5 m away (3, 4). With equal distances the first six in the list stay and the
  // seventh does not replace one.
  std::vector<minimap_animal_t> seven(7, minimap_animal_t{3, 4, 1, 0});
  for (int i = 0; i < 7; ++i) seven[size_t(i)].size = float(i);  // tells them apart
  minimap_creature_t out[6];
  ASSERT_EQ(minimap_creatures_select(seven.data(), 7, out, 6, 0, 0, 90), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].size_class, minimap_creature_size_class(float(i))) << i;
  // The fields are x, y, size and engaged. The result is sorted by distance, so 5 comes before 10
  // and 90, against the input order.
  const minimap_animal_t mixed[] = {{90, 0, 1, 0}, {90.01f, 0, 1, 0}, {10, 0, 3, 1}, {NAN, 0, 1, 0}, {5, 0, 7, 0}};
  const int32_t n = minimap_creatures_select(mixed, 5, out, 6, 0, 0, 90);
  ASSERT_EQ(n, 3) << "exactly the range is in, past it and non-finite are out";
  EXPECT_FLOAT_EQ(out[0].x, 5.0f);
  EXPECT_EQ(out[0].size_class, 3);
  EXPECT_FLOAT_EQ(out[1].x, 10.0f);
  EXPECT_EQ(out[1].engaged, 1);
  EXPECT_FLOAT_EQ(out[2].x, 90.0f);
  // Full: only a strictly nearer one replaces the last.
  const minimap_animal_t near_last[] = {{1, 0, 1, 0}, {2, 0, 1, 0}, {2, 0, 1, 1}, {0.5f, 0, 1, 1}};
  // With room for two, 1 and 2 go in first. The second creature at 2 is no nearer and is refused;
  // the one at 0.5 moves to the front and pushes 2 out.
  ASSERT_EQ(minimap_creatures_select(near_last, 4, out, 2, 0, 0, 90), 2);
  EXPECT_FLOAT_EQ(out[0].x, 0.5f);
  EXPECT_FLOAT_EQ(out[1].x, 1.0f);
  EXPECT_EQ(minimap_creatures_select(mixed, 5, out, 0, 0, 0, 90), 0);
  EXPECT_EQ(minimap_creatures_select(mixed, 5, out, 6, 0, 0, 0), 0);
  EXPECT_EQ(minimap_creatures_select(nullptr, 5, out, 6, 0, 0, 90), 0);

  // The values follow 300 / zoom, held to 90 at most: 300 / 4 = 75 and 300 / 6 = 50. Zoom 6.5
  // counts as 6, as it does for the scale.
  struct Range {
    float zoom, range;
  } ranges[] = {{0.5f, 90}, {2, 90}, {4, 75}, {6, 50}, {6.5f, 50}};
  for (const Range &r : ranges) EXPECT_FLOAT_EQ(minimap_creature_range(r.zoom), r.range) << r.zoom;
  // Each limit, 2, 4 and 6, belongs to the class above it. A size of zero, below zero or NaN tells
  // nothing and takes class 1.
  struct Size {
    float size;
    int32_t cls;
  } sizes[] = {{1.99f, 0}, {2, 1}, {3.99f, 1}, {4, 2}, {6, 3}, {0, 1}, {-1, 1}, {NAN, 1}};
  for (const Size &z : sizes) EXPECT_EQ(minimap_creature_size_class(z.size), z.cls) << z.size;
  EXPECT_FLOAT_EQ(minimap_creature_marker_radius(3, 100), 4.5f);
  EXPECT_FLOAT_EQ(minimap_creature_marker_radius(9, 100), 3.0f);
  EXPECT_EQ(minimap_creature_kind(1, 1), 0);
  EXPECT_EQ(minimap_creature_kind(0, 1), 2);
  EXPECT_EQ(minimap_creature_kind(0, 0), 1);
}

// The tests pass no context to the callback, so the points gather here. Whoever draws clears it
// first, or the points of an earlier draw would mix in.
std::vector<minimap_point_t> g_shapes;
void collect(void *, const minimap_point_t *p, int32_t n) {
  g_shapes.insert(g_shapes.end(), p, p + n);
  // A NaN point closes each polygon, so the same points split into other polygons do not compare
  // as equal.
  g_shapes.push_back({NAN, NAN});
}

TEST(Minimap, LandShapesStayInTheRing) {
  // One full land row block: smoothing makes its inside full and its edge contoured.
  std::vector<minimap_run_t> runs;
  // Rows and columns 2 to 17 are land, which leaves two empty cells all round, so the block's edge
  // lies inside the map and gets a contour.
  for (uint8_t r = 2; r < 18; ++r) runs.push_back({2, 16, r, 1});
  const minimap_map_t map = {"T", 20, 20, runs.data(), runs.size(), nullptr, 0, nullptr, 0};
  const minimap_bounds_t b = {"T", -100, -100, 100, 100};
  minimap_place_t p;
  minimap_frame(&p, 200, 200, 60, 0, 0, 2);
  g_shapes.clear();
  ASSERT_EQ(minimap_layer_shapes(&p, &b, &map, 1, collect, nullptr), 1);
  ASSERT_FALSE(g_shapes.empty());
  for (const minimap_point_t &q : g_shapes) {
    if (!std::isnan(q.x)) {
      EXPECT_LE(std::hypot(q.x - 200, q.y - 200), 60.01f);
    }
  }
  g_shapes.clear();
  // An empty layer is a success with no polygons, not a failure.
  ASSERT_EQ(minimap_layer_shapes(&p, &b, &map, 2, collect, nullptr), 1);
  EXPECT_TRUE(g_shapes.empty()) << "no water runs, no water";
}

// Both layers' shapes of a map as the painter would get them, one NaN point after each polygon.
std::vector<minimap_point_t> layer_picture(const minimap_place_t &p, const minimap_bounds_t &b,
                                           const minimap_map_t &map) {
  // One clear before both layers gives a single list, land first and then water, that can be
  // compared as a whole.
  g_shapes.clear();
  EXPECT_EQ(minimap_layer_shapes(&p, &b, &map, 1, collect, nullptr), 1);
  EXPECT_EQ(minimap_layer_shapes(&p, &b, &map, 2, collect, nullptr), 1);
  return g_shapes;
}

bool same_picture(const std::vector<minimap_point_t> &a, const std::vector<minimap_point_t> &b) {
  // NaN is unequal to itself, so separators need their own rule. Other points must match exactly,
  // since the same input has to give the same floats, and lists of different length are unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](minimap_point_t x, minimap_point_t y) {
    return (std::isnan(x.x) && std::isnan(y.x)) || (x.x == y.x && x.y == y.y);
  });
}

// A level guide hands every custom level's map through the one record of the minimap's source,
// so two levels share its address: the smoothed grids must follow what the record holds.
struct PlayedLevel {
  minimap_bounds_t bounds;
  std::vector<minimap_run_t> runs;
  uint16_t cols, rows;
  float wx, wy;
  // The returned record points into runs, so it is good only while this level exists and its
  // vector is not changed.
  minimap_map_t map() const { return {"L", cols, rows, runs.data(), runs.size(), nullptr, 0, nullptr, 0}; }
};
// The source callback has no context argument, so the level it should serve is passed through this
// pointer.
const PlayedLevel *g_level = nullptr;

int32_t level_source(const char *, minimap_bounds_t *b, minimap_map_t *m) {
  *b = g_level->bounds;
  *m = g_level->map();
  return 1;
}

// Fills the middle half of the map: for 20 by 20, columns 5 to 14 in rows 5 to 14. The row counter
// is 16 bits wide because rows can be 256, which does not fit in 8.
PlayedLevel block_level(uint16_t cols, uint16_t rows, uint8_t layer, float x1, float y1, float wx, float wy) {
  PlayedLevel level{{"L", 0, 0, x1, y1}, {}, cols, rows, wx, wy};
  for (uint16_t r = uint16_t(rows / 4); r < rows - rows / 4; ++r)
    level.runs.push_back({uint16_t(cols / 4), uint16_t(cols / 2), uint8_t(r), layer});
  return level;
}

TEST(Minimap, EachLevelInTurnIsDrawnAsAFreshDrawDrawsIt) {
  // A small unrelated map, drawn to push any kept grids out before each fresh picture is made.
  const PlayedLevel flush = block_level(8, 8, 2, 50, 50, 25, 25);
  // Of one size and one run count, so only the runs themselves tell the two apart.
  PlayedLevel west = block_level(20, 20, 1, 200, 200, 100, 100);
  PlayedLevel east = west;
  // Land from column 5 moves to column 10 and still ends within the 20 columns.
  for (minimap_run_t &run : east.runs) run.col = uint16_t(run.col + 5);
  west.runs.push_back({0, 3000, 2, 1});  // the run the loop below adds to the second level
  struct Visit {
    const char *what;
    std::vector<PlayedLevel> levels;
  } visits[] = {
      {"a 20x20 land level, then a 40x10 water and land level",
       {block_level(20, 20, 1, 200, 200, 100, 100), block_level(40, 10, 2, 200, 200, 100, 100)}},
      {"a 1x1 level, then a 65535x256 one",
       {PlayedLevel{{"L", 0, 0, 1, 1}, {{0, 1, 0, 1}}, 1, 1, 0.5f, 0.5f},
        block_level(65535, 256, 1, 65535, 256, 16400, 100)}},
      {"two 20x20 land levels of one run count, the second's land further east", {west, east}},
  };
  for (Visit &visit : visits) {
    // At 3000 cells the run is longer than the 20 and 40 column maps are wide but fits the 65535
    // one. It also gives the water level some land.
    visit.levels[1].runs.push_back({0, 3000, 2, 1});
    std::vector<std::vector<minimap_point_t>> fresh;
    for (const PlayedLevel &level : visit.levels) {
      minimap_place_t p;
      minimap_frame(&p, 200, 200, 60, level.wx, level.wy, 2);
      layer_picture(p, flush.bounds, flush.map());  // the grids now hold another map
      fresh.push_back(layer_picture(p, level.bounds, level.map()));
    }
    // If both pictures were the same, grids left over from the first level would go unnoticed in
    // the second, so the pair must differ for the test to mean anything.
    EXPECT_FALSE(same_picture(fresh[0], fresh[1])) << visit.what << ": the two levels look alike";
    // Now the levels are drawn in turn through the source under the one code "L", with nothing
    // drawn between them to replace the grids.
    minimap_set_source(level_source);
    for (size_t i = 0; i < visit.levels.size(); ++i) {
      g_level = &visit.levels[i];
      const minimap_map_t *map = minimap_map("L");
      const minimap_bounds_t *bounds = minimap_bounds("L");
      ASSERT_NE(map, nullptr);
      ASSERT_NE(bounds, nullptr);
      minimap_place_t p;
      minimap_frame(&p, 200, 200, 60, g_level->wx, g_level->wy, 2);
      const std::vector<minimap_point_t> played = layer_picture(p, *bounds, *map);
      // A single smoothed cell stays below both iso levels; the larger levels show shapes.
      if (i == 1) {
        EXPECT_FALSE(fresh[i].empty()) << visit.what;
      }
      EXPECT_TRUE(same_picture(played, fresh[i]))
          << visit.what << ", level " << i << ": " << played.size() << " points played, "
          << fresh[i].size() << " drawn fresh";
    }
    // Removed here because the source reads g_level, whose level goes away with visits, and later
    // tests ask for the built-in tables.
    minimap_set_source(nullptr);
    g_level = nullptr;
  }
}

TEST(Minimap, SwitchAndTables) {
  // The switch is set first because it belongs to the process; two toggles, each returning the new
  // setting, leave it on.
  minimap_configure(1);
  EXPECT_EQ(minimap_enabled(), 1);
  EXPECT_EQ(minimap_toggle(), 0);
  EXPECT_EQ(minimap_toggle(), 1);
  struct Case {
    int32_t gameplay, menu, card, allowed;
  } cases[] = {{1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}};
  for (const Case &c : cases) EXPECT_EQ(minimap_toggle_allowed(c.gameplay, c.menu, c.card), c.allowed);
  const minimap_bounds_t *be = minimap_bounds("be");
  ASSERT_NE(be, nullptr) << "codes compare without regard to case";
  EXPECT_FLOAT_EQ(be->x0, -2725);
  EXPECT_FLOAT_EQ(be->y1, 344);
  EXPECT_NE(minimap_retail_bounds("TestScnNght"), nullptr);
  EXPECT_EQ(minimap_retail_bounds("XYZ"), nullptr);
  EXPECT_EQ(minimap_bounds(nullptr), nullptr);
  EXPECT_EQ(minimap_map("BE"), nullptr) << "the built-in levels carry no map shapes";
  // A return of 0 passes the level on to the built-in table, and 1 means the source has answered.
  // For 'J' it answers without filling the records, which hides the table's entry.
  minimap_set_source([](const char *code, minimap_bounds_t *b, minimap_map_t *m) -> int32_t {
    if (code[0] == 'J') return 1;  // speaks for the level and has no map for it
    if (code[0] != 'Q') return 0;
    *b = {"Q", 0, 0, 1, 1};
    *m = {"Q", 1, 1, nullptr, 0, nullptr, 0, nullptr, 0};
    return 1;
  });
  ASSERT_NE(minimap_map("Q"), nullptr);
  EXPECT_FLOAT_EQ(minimap_bounds("Q")->x1, 1);
  EXPECT_FLOAT_EQ(minimap_bounds("BE")->x0, -2725) << "the source is asked first, the table after";
  // Shows that the table itself knows JR, so the null below can only come from the source.
  ASSERT_NE(minimap_retail_bounds("JR"), nullptr);
  EXPECT_EQ(minimap_bounds("JR"), nullptr) << "a source without a map for the level hides the table's";
  EXPECT_EQ(minimap_map("JR"), nullptr);
  minimap_set_source(nullptr);
  // With the source gone its earlier answer must not linger, and Q is in no table.
  EXPECT_EQ(minimap_map("Q"), nullptr);
}

}  // namespace
