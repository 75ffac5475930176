// The guide's geometry: hulls, rectangles, frames, compensated sums, rounding through text, the
// grid covers, blob removal and wall merging, each on the cases where a slip would show.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "level_guide_internal.h"

namespace {

using namespace dvh::guide;

std::vector<Vec3> Points(std::initializer_list<Point> xy) {
  std::vector<Vec3> out;
  for (const Point &p : xy) out.push_back({p.first, p.second, 0});
  return out;
}

// A hull or a piece, its points in order.
template <typename Points>
std::string Text(const Points &p) {
  std::string s;
  char b[64];
  for (const Point &q : p) {
    std::snprintf(b, sizeof b, "(%g,%g)", q.first, q.second);
    s += b;
  }
  return s;
}

Piece Box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(GuideGeometry, HullOfDegenerateInputsIsEmpty) {
  const struct {
    const char *what;
    std::vector<Vec3> points;
  } cases[] = {{"one point", Points({{1, 1}})},
               {"two points", Points({{0, 0}, {3, 1}})},
               {"a repeated point", Points({{2, 2}, {2, 2}, {2, 2}, {2, 2}})},
               {"points on one line", Points({{0, 0}, {1, 1}, {2, 2}, {5, 5}})}};
  for (const auto &c : cases) {
    double extent = -1;
    EXPECT_TRUE(HullOf(c.points, extent).empty()) << c.what;
    EXPECT_EQ(extent, 0) << c.what;
  }
}

TEST(GuideGeometry, HullOfRectangleWithCentreStartsLowerLeftCounterClockwise) {
  double extent = 0;
  const Hull hull = HullOf(Points({{10, 4}, {0, 0}, {5, 2}, {0, 4}, {10, 0}, {5, 0}}), extent);
  EXPECT_EQ(Text(hull), "(0,0)(10,0)(10,4)(0,4)") << "the centre and the collinear (5,0) are dropped";
  EXPECT_EQ(extent, 10);
}

// Of points equal but for the sign of a zero, the first listed stays, as a stable sort and a
// unique pass keep it: up to the sixteen points a list sorts by insertion, a block's corners twice
// over and more.
TEST(GuideGeometry, HullKeepsTheFirstOfEqualPoints) {
  const struct {
    const char *what;
    std::vector<Point> points;
    bool negative_x, negative_y;  // the signs of the hull's first point
  } cases[] = {
      {"-0 before +0", {{-0.0, 0}, {4, 0}, {0.0, 0}, {4, 4}, {0, 4}}, true, false},
      {"+0 before -0", {{0.0, 0}, {4, 0}, {-0.0, 0}, {4, 4}, {0, 4}}, false, false},
      {"y's -0 before +0", {{4, 4}, {0, -0.0}, {4, 0}, {0, 0.0}, {0, 4}}, false, true},
      {"sixteen points, -0 last of its kind first",
       {{4, 4}, {4, 4}, {0, 4}, {4, 0}, {0, 4}, {-0.0, -0.0}, {4, 0}, {0.0, 0.0}, {4, 4}, {0, 4}, {4, 0},
        {0.0, -0.0}, {-0.0, 0.0}, {4, 4}, {0, 4}, {4, 0}},
       true, true},
  };
  for (const auto &c : cases) {
    std::vector<Vec3> points;
    for (const Point &p : c.points) points.push_back({p.first, p.second, 0});
    double extent = 0;
    const Hull hull = HullOf(points, extent);
    ASSERT_EQ(hull, (Hull{{0, 0}, {4, 0}, {4, 4}, {0, 4}})) << c.what << ": " << Text(hull);
    EXPECT_EQ(std::signbit(hull[0].first), c.negative_x) << c.what;
    EXPECT_EQ(std::signbit(hull[0].second), c.negative_y) << c.what;
    EXPECT_EQ(extent, 4) << c.what;
  }
}

TEST(GuideGeometry, OrientedRect) {
  double extent = 0;
  EXPECT_EQ(Text(OrientedRect(HullOf(Points({{0, 0}, {10, 0}, {10, 4}, {0, 4}}), extent))),
            "(0,0)(10,0)(10,4)(0,4)");
  EXPECT_EQ(Text(OrientedRect({{1, 1}, {1, 1}, {1, 1}})), "(0,0)(0,0)(0,0)(0,0)") << "every edge of length 0";
  // A diamond: the rectangle lies along its first edge, and is a square of side sqrt(2).
  const Piece r = OrientedRect(HullOf(Points({{1, 0}, {2, 1}, {1, 2}, {0, 1}}), extent));
  const auto [l1, l2] = RectSides(r);
  EXPECT_NEAR(l1, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(l2, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(r[0].first, 0, 1e-12) << "the hull starts at its smallest x";
  EXPECT_NEAR(r[0].second, 1, 1e-12);
}

// Length skips the library only where its answer is the library's to the bit, the sign of a NaN
// included: zeros of both signs, infinities, NaNs, the smallest and largest doubles.
TEST(GuideGeometry, LengthIsTheLibrarysHypot) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 3.5, -7.25, 1e-310, -4.9e-324, 2.2250738585072014e-308,
                           1.7976931348623157e308, -1.7976931348623157e308, 1e154, 0.1, inf, -inf, nan, -nan};
  std::mt19937_64 random(7);
  std::vector<double> all(std::begin(values), std::end(values));
  for (int i = 0; i < 200; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    all.push_back(v);
  }
  const auto bits_of = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (double x : all) {
    for (double y : {0.0, -0.0, x, 1.0, nan, -nan, inf}) {
      EXPECT_EQ(bits_of(Length(x, y)), bits_of(std::hypot(x, y))) << x << ", " << y;
      EXPECT_EQ(bits_of(Length(y, x)), bits_of(std::hypot(y, x))) << y << ", " << x;
    }
  }
}

TEST(GuideGeometry, SumsAreCompensated) {
  const Piece p = {{1e16, 3}, {1, 0.1}, {-1e16, 0.2}, {1, 0.3}};
  double plain = 0;
  for (const Point &q : p) plain += q.first;
  EXPECT_EQ(plain, 1) << "the plain sum loses one of the ones";
  EXPECT_EQ(SumX(p), 2);
  EXPECT_EQ(SumY(Box(1, 1, 4, 5)), 12);
}

TEST(GuideGeometry, PieceFrame) {
  const Frame square = PieceFrame(Box(0, 0, 2, 2));
  EXPECT_EQ(square.ax, 1);
  EXPECT_EQ(square.ay, 0);
  EXPECT_EQ(square.half_length, 1);
  EXPECT_EQ(square.half_width, 1);
  EXPECT_EQ(square.cx, 1);
  EXPECT_EQ(square.cy, 1);
  const Frame tall = PieceFrame(Box(0, 0, 4, 10));
  EXPECT_EQ(tall.ax, 0);
  EXPECT_EQ(tall.ay, 1) << "the longer side runs from c0 to c3";
  EXPECT_EQ(tall.half_length, 5);
  EXPECT_EQ(tall.half_width, 2);
  const Frame point = PieceFrame(Box(3, 3, 3, 3));
  EXPECT_EQ(point.ax, 0);
  EXPECT_EQ(point.ay, 0);
}

TEST(GuideGeometry, RoundedIsPrintfInTheCLocale) {
  const struct {
    double value;
    int digits;
    double rounded;
  } cases[] = {{0.25, 1, 0.2},    {0.35, 1, 0.3},   {2.5, 0, 2},    {3.5, 0, 4},
               {-0.05, 1, -0.1},  {1.00049, 3, 1.0}, {-7.25, 1, -7.2}, {12.3456789, 4, 12.3457}};
  for (const auto &c : cases) EXPECT_EQ(Rounded(c.value, c.digits), c.rounded) << c.value << " to " << c.digits;
  // Against the C library over many values of every size: the same double back.
  std::setlocale(LC_NUMERIC, "C");
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 20000; ++i) {
    const double v = i % 2 ? spread(random) : spread(random) / 1e6;
    const int digits = i % 7;
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    ASSERT_EQ(Rounded(v, digits), std::strtod(text, nullptr)) << text;
  }
  // Where the quick way and the text part: at and beside halves of the last digit, exact halves in
  // binary, around 2^40 after scaling, zeros of both signs, the widest digits and values that are
  // not numbers.
  std::vector<std::pair<double, int>> hard = {
      {-0.0, 3},          {0.0, 0},           {-1e-9, 4},
      {1e-9, 4},          {0x1p40 / 1e4, 4},  {std::nextafter(0x1p40 / 1e4, 0.0), 4},
      {0x1p40, 0},        {-0x1p40 - 0.5, 0}, {1e300, 2},
      {5e-324, 6},        {0.125, 2},         {0.375, 2},
      {2.675, 2},         {1.0005, 3},        {123.456785, 5},
      {9.87654325, 7},    {1.000000005, 8},   {0.5, 9},
      {1.23456789012, 10}, {-0.0, 12},         {0.0, 9}};
  for (int k = -2000; k <= 2000; ++k)
    for (int digits = 0; digits <= 8; digits += 2) {
      const double half = (k + 0.5) / std::pow(10.0, digits);
      for (double v : {half, std::nextafter(half, 1e9), std::nextafter(half, -1e9), k * 0x1p-7})
        hard.emplace_back(v, digits);
    }
  for (const auto &[v, digits] : hard) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    const double want = std::strtod(text, nullptr), got = Rounded(v, digits);
    ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << text << " gave " << got;
  }
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", 4, v);
    EXPECT_EQ(std::isnan(Rounded(v, 4)), std::isnan(v)) << text;
    if (!std::isnan(v)) {
      EXPECT_EQ(Rounded(v, 4), v) << text;
    }
  }
}

Grid UnitGrid(int width, int height) { return Grid(width, height, 0, height, 1, 1); }

TEST(GuideGeometry, CoverHullReachesTheCellPastAnEdge) {
  Grid g = UnitGrid(10, 10);
  const std::vector<Cell> cells = g.CoverHull(g.first_mask, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});
  // Columns 2 to 4 and rows 6 to 8: the square ends on the boundary of column 4 and of row 8,
  // whose boxes touch it.
  std::vector<Cell> expected;
  for (int row = 6; row <= 8; ++row)
    for (int col = 2; col <= 4; ++col) expected.emplace_back(col, row);
  EXPECT_EQ(cells, expected);
  int set = 0;
  for (std::uint8_t b : g.first_mask) set += b;
  EXPECT_EQ(set, 9);
}

TEST(GuideGeometry, CoverTriangles) {
  Grid g = UnitGrid(10, 10);
  // Too small to hold any sample: the cell of its centroid (3.25, 10 - 5.25) still counts.
  const std::vector<Cell> tiny = g.CoverTriangles(g.first_mask, {{{{3.2, 4.7}, {3.3, 4.7}, {3.25, 4.8}}}});
  EXPECT_EQ(tiny, (std::vector<Cell>{{3, 5}}));
  EXPECT_EQ(g.first_mask[5 * 10 + 3], 1);
  // A triangle with an area of 1e-13 counts nothing anywhere and still marks its centroid cell.
  Grid flat = UnitGrid(10, 10);
  EXPECT_EQ(flat.CoverTriangles(flat.first_mask, {{{{1, 1}, {2, 1}, {3, 1 + 1e-13}}}}),
            (std::vector<Cell>{{2, 8}}));
  // Over a whole cell and a corner of its neighbour: the neighbour holds 3 samples or fewer.
  Grid big = UnitGrid(10, 10);
  const std::vector<Cell> two = big.CoverTriangles(big.first_mask, {{{{0, 10}, {1.4, 10}, {0, 8.6}}}});
  EXPECT_EQ(two, (std::vector<Cell>{{0, 0}})) << "cells (1,0) and (0,1) are reached by one sample each";
  EXPECT_EQ(big.first_mask[1], 0);
}

TEST(GuideGeometry, DropSmallBlobsAtTheLimit) {
  for (int cells : {149, 150}) {
    std::vector<std::uint8_t> mask(200 * 256, 0);
    for (int i = 0; i < cells; ++i) mask[std::size_t(10 * 200 + i)] = 1;
    DropSmallBlobs(mask, 200, 256, 150);
    EXPECT_EQ(mask[10 * 200], cells == 150 ? 1 : 0) << cells << " cells";
  }
  // Two blocks of 100 that touch at a corner only are two groups, both too small.
  std::vector<std::uint8_t> mask(40 * 256, 0);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      mask[std::size_t(r * 40 + c)] = 1;
      mask[std::size_t((r + 10) * 40 + c + 10)] = 1;
    }
  DropSmallBlobs(mask, 40, 256, 150);
  for (std::uint8_t b : mask) ASSERT_EQ(b, 0);
}

TEST(GuideGeometry, MergeWallsAtItsLimits) {
  const double turn = 10 * M_PI / 180;
  const Piece turned = {{12, 0}, {12 + 10 * std::cos(turn), 10 * std::sin(turn)},
                        {12 + 10 * std::cos(turn) - std::sin(turn), 10 * std::sin(turn) + std::cos(turn)},
                        {12 - std::sin(turn), std::cos(turn)}};
  const struct {
    const char *what;
    std::vector<Piece> pieces;
    std::size_t walls;
  } cases[] = {{"ends 2.5 apart on one line", {Box(0, 0, 10, 1), Box(12.5, 0, 22.5, 1)}, 1},
               {"ends 2.6 apart", {Box(0, 0, 10, 1), Box(12.6, 0, 22.6, 1)}, 2},
               {"side by side 1 apart", {Box(0, 0, 10, 1), Box(0, 2, 10, 3)}, 1},
               {"side by side 1.1 apart", {Box(0, 0, 10, 1), Box(0, 2.1, 10, 3.1)}, 2},
               {"turned by 10 degrees", {Box(0, 0, 10, 1), turned}, 2},
               {"nothing", {}, 0}};
  for (const auto &c : cases) EXPECT_EQ(MergeWalls(c.pieces).size(), c.walls) << c.what;
  const std::vector<Piece> one = MergeWalls({Box(0, 0, 10, 1), Box(12.5, 0, 22.5, 1)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Text(one[0]), "(0,0)(22.5,0)(22.5,1)(0,1)");
}

TEST(GuideGeometry, MergeWallsThatJoinNothingComeLongestFirstAlongTheirLength) {
  const std::vector<Piece> out = MergeWalls({Box(50, 0, 54, 1), Box(0, 20, 1, 30), Box(0, 0, 4, 1)});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Text(out[0]), "(1,20)(1,30)(0,30)(0,20)") << "the 10 long piece, c0 to c1 along it";
  EXPECT_EQ(Text(out[1]), "(0,0)(4,0)(4,1)(0,1)") << "then the smaller sum of x";
  EXPECT_EQ(Text(out[2]), "(50,0)(54,0)(54,1)(50,1)");
}

}  // namespace
