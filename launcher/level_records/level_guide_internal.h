// The working parts of the level guide builder, shared by its source files and its tests: the
// geometry (shapes in world space, hulls, rectangles, the minimap grid and its covers, blob
// removal, wall merging, rounding through text), the builder's object list and its object tests.
// Everything is a pure function of its arguments; the name patterns are built once and only read.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dvh_groff.h"
#include "level_guide.h"

namespace dvh::guide {

using Point = std::pair<double, double>;
// The four corners c0..c3 of a rectangle, in order around it: held in place, where a list of its
// own was a heap block for every block of a large world.
struct Piece {
  std::array<Point, 4> corners = {};

  Piece() = default;
  Piece(const Point &c0, const Point &c1, const Point &c2, const Point &c3) : corners{c0, c1, c2, c3} {}
  Point &operator[](std::size_t i) { return corners[i]; }
  const Point &operator[](std::size_t i) const { return corners[i]; }
  Point *begin() { return corners.data(); }
  Point *end() { return corners.data() + corners.size(); }
  const Point *begin() const { return corners.data(); }
  const Point *end() const { return corners.data() + corners.size(); }
  static constexpr std::size_t size() { return 4; }
};
using Hull = std::vector<Point>;   // convex, counter-clockwise, no three consecutive collinear
using Cell = std::pair<int, int>;  // (col, row)
using MapTriangle = std::array<Point, 3>;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Shape {
  std::vector<Vec3> points;                           // world space
  std::vector<std::array<std::uint32_t, 3>> triangles;  // only from a mesh
  bool has_mesh = false;
};

// One world object as the builder keeps it: read once, shared by every step. Its texts are the
// opened world's, valid until it is closed.
struct Object {
  std::int32_t index = 0;
  std::string_view name;
  std::string_view class_name;  // empty when none
  bool has_properties = false;
  const dvh_groff_value *properties = nullptr;
  Vec3 position;                         // each rounded to 4 decimals
  std::array<double, 3> angles = {};     // radians, each rounded to 6 decimals
  double scale = 0;                      // rounded to 6 decimals
};

// The read-only view of the opened world that the property tests receive.
struct Reader {
  const dvh_groff *world = nullptr;
};

struct Frame {
  double cx = 0, cy = 0;  // centre
  double ax = 0, ay = 0;  // unit axis along the longer side
  double half_length = 0, half_width = 0;
};

struct Wall {
  double cx = 0, cy = 0, ax = 0, ay = 0;
  double along_min = 0, along_max = 0, across_min = 0, across_max = 0;
};

// The minimap raster: row 0 is the north edge; cell (col, row) is element row * width + col.
struct Grid {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> first_mask, second_mask, third_mask;
  std::vector<double> levels;
  double origin_x = 0, top_y = 0, cell_w = 0, cell_h = 0;

  Grid(std::int32_t width, std::int32_t height, double origin_x, double top_y, double cell_w, double cell_h);

  // Cells whose box reaches the inner side of every edge of a non-empty hull, in row-major
  // order; each is set to 1 in mask (width * height bytes).
  std::vector<Cell> CoverHull(std::vector<std::uint8_t> &mask, const Hull &hull) const;
  // Cells holding more than 3 of nine samples over the triangles (or the best one), in the order
  // they were first counted; each is set to 1 in mask.
  std::vector<Cell> CoverTriangles(std::vector<std::uint8_t> &mask, const std::vector<MapTriangle> &triangles) const;
};

// Geometry.
Shape ShapeOf(const dvh_groff *world, const Object &object, bool with_mesh);
Hull HullOf(const std::vector<Vec3> &points, double &extent);
// The same into lists kept by the caller, whose room is used again: a large world's blocks each
// took and gave back both lists.
void ShapeInto(const dvh_groff *world, const Object &object, bool with_mesh, Shape &shape);
void HullInto(const std::vector<Vec3> &points, double &extent, Hull &hull);
// std::hypot(dx, dy), which is the other's magnitude exactly when one is a zero: a side along an
// axis, most of a tool-made world's, skips the library's call. A NaN keeps the library's answer
// and its sign.
inline double Length(double dx, double dy) {
  if (dy == 0 && !std::isnan(dx)) return std::fabs(dx);
  if (dx == 0 && !std::isnan(dy)) return std::fabs(dy);
  return std::hypot(dx, dy);
}
Piece OrientedRect(const Hull &hull);
std::pair<double, double> RectSides(const Piece &piece);
double SumX(const Piece &piece);
double SumY(const Piece &piece);
// value brought to digits decimals by printing it as "%.*f" does in the C locale and reading the
// text back.
double RoundedThroughText(double value, int digits);
// The same value, worked out without the text where that gives the same double. Inline: a large
// world rounds a million values, and the text's buffer made each call cost twice the arithmetic.
inline double Rounded(double value, int digits) {
  // Away from a half, the printed text is the integer n nearest value x 10^digits over 10^digits,
  // and reading it back gives the double nearest to that quotient, which n / 10^digits is: both
  // are exact doubles and a division rounds to nearest. Below 2^40 the product is off by at most
  // 2^-13, so a product within 1/1024 of a half, too large or not a number takes the text.
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  // A zero (most objects' angles) prints as a zero of its sign and reads back as it was.
  if (value == 0) return value;
  if (digits >= 0 && digits < int(std::size(kScale))) {
    const double scale = kScale[digits], scaled = value * scale;
    if (std::fabs(scaled) < 0x1p40) {
      const double n = std::nearbyint(scaled);
      if (std::fabs(std::fabs(scaled - n) - 0.5) > 1.0 / 1024) return n / scale;
    }
  }
  return RoundedThroughText(value, digits);
}
Frame PieceFrame(const Piece &piece);
std::vector<MapTriangle> Flat(const Shape &shape);
void DropSmallBlobs(std::vector<std::uint8_t> &mask, int width, int height, std::uint64_t min_cells);
std::vector<Piece> MergeWalls(std::vector<Piece> pieces);
// A strict weak order on doubles that puts NaN after every number, so a hostile world's values
// cannot break a sort or a set. Inline: the sorts of a large world call it millions of times.
inline bool Before(double a, double b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}
// A double quotient truncated toward zero into 32 bits, clamped; NaN gives INT32_MIN.
std::int32_t Trunc32(double value);

// The case-blind name patterns: each a list of words, found anywhere in a name with only A to Z
// folded to lower case.
enum class NamePattern : int { Natural, RoadTerrain, BuiltTerrain, Gate, Linear, Helper, Count };
// The patterns a name holds, one bit each (1 << NamePattern), from one reading of it.
std::uint32_t PatternsIn(std::string_view text);
bool Found(NamePattern pattern, std::string_view text);

// Object tests.
// Whether text holds word (lower case) with only A to Z folded.
bool Has(std::string_view text, std::string_view word);
bool IsLand(const Object &object);
bool IsSeaTile(const Object &object);
bool IsWaterTerrain(const Reader &reader, const Object &object);
bool IsWaterSurface(const Reader &reader, const Object &object);
bool IsHelperName(std::string_view name);
// "No" and a capital at the start, after an "F" or not: the helper names no pattern's word finds.
bool IsNoEntryName(std::string_view name);
// The size class of a vehicle body's name (0 small, 1 medium, 2 large); -1 when it names none.
std::int32_t VehicleKindOf(std::string_view name);
// The landmark kind the landmark step proposes for an object (0 block, 2 road, 3 gate); -1 none.
std::int32_t ProposedKind(const Object &object);
// The same from the patterns already found in the object's name.
std::int32_t ProposedKind(const Object &object, std::uint32_t found);

// The builder's steps.
std::vector<Object> ReadObjects(const dvh_groff *world);
void BuildMap(const dvh_groff *world, const Reader &reader, const std::vector<Object> &objects, LevelGuide &guide);
std::vector<GuideLandmark> BuildLandmarks(const dvh_groff *world, const std::vector<Object> &objects);
std::vector<GuideVehicle> BuildVehicles(const dvh_groff *world, const std::vector<Object> &objects);
std::vector<GuideObjective> BuildObjectives(const Reader &reader, const std::vector<Object> &objects);

// A landmark piece: its kind and its four corners.
struct LandmarkPiece {
  std::int32_t kind = 0;
  Piece corners;
};
std::vector<LandmarkPiece> LandmarkPieces(const dvh_groff *world, const Object &object, std::int32_t kind);

}  // namespace dvh::guide
