// The guide's map pass: the map rectangle, the grid of land, water and dry places, and its runs.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include "level_guide_internal.h"

namespace dvh::guide {

namespace {

constexpr std::int32_t kRows = 256;
constexpr std::int32_t kMostColumns = 640;
constexpr double kLargeWater = 150;    // extent above which water is large water
constexpr double kSmallTerrain = 70;   // extent up to which a terrain piece is drawn as land
constexpr std::uint64_t kSmallestLand = 150;

// A disc of a radius on a grid: the reach in cells each side of its centre's cell, worked out
// once for every disc of the radius.
struct Disc {
  double radius = 0, limit = 0;
  std::int64_t dc = 0, dr = 0;

  Disc(const Grid &g, double r)
      : radius(r), limit(r * r), dc(std::int64_t(std::ceil(r / g.cell_w)) + 1),
        dr(std::int64_t(std::ceil(r / g.cell_h)) + 1) {}
};

// The x of every column's centre and the y of every row's, as the cell tests work them out:
// worked out once for a grid's discs, where each disc worked out its own.
struct CellCentres {
  std::vector<double> x, y;

  explicit CellCentres(const Grid &g) : x(std::size_t(std::max(g.width, 0))), y(std::size_t(std::max(g.height, 0))) {
    for (std::size_t col = 0; col < x.size(); ++col) x[col] = g.origin_x + (double(col) + 0.5) * g.cell_w;
    for (std::size_t row = 0; row < y.size(); ++row) y[row] = g.top_y - (double(row) + 0.5) * g.cell_h;
  }
};

// Sets every cell of mask whose centre lies within the disc around (x, y), around cell (c, r).
void StampDisc(const Grid &g, const CellCentres &centres, std::vector<std::uint8_t> &mask, double x, double y,
               std::int32_t c, std::int32_t r, const Disc &disc) {
  const std::int64_t row0 = std::max<std::int64_t>(0, std::int64_t(r) - disc.dr);
  const std::int64_t row1 = std::min<std::int64_t>(g.height - 1, std::int64_t(r) + disc.dr);
  std::int64_t col0 = std::max<std::int64_t>(0, std::int64_t(c) - disc.dc);
  std::int64_t col1 = std::min<std::int64_t>(g.width - 1, std::int64_t(c) + disc.dc);
  const double limit = disc.limit;
  // The squares across a row are the same on every row: worked out once when the row is short.
  double across[64];
  const bool short_row = col1 - col0 < std::int64_t(std::size(across)) && g.cell_w > 0;
  std::int64_t base = 0;  // across[0]'s column
  if (short_row) {
    for (std::int64_t col = col0; col <= col1; ++col) {
      const double dx = centres.x[std::size_t(col)] - x;
      across[col - col0] = dx * dx;
    }
    // A square is never negative and adding one never lowers the sum: a column whose own square
    // is past the limit is within on no row. dx grows with the column, so its square falls and
    // then rises: the columns left are one run.
    base = col0;
    while (col0 <= col1 && !(across[col0 - base] <= limit)) ++col0;
    while (col1 >= col0 && !(across[col1 - base] <= limit)) --col1;
    if (col0 > col1) return;
  }
  for (std::int64_t row = row0; row <= row1; ++row) {
    const double dy = centres.y[std::size_t(row)] - y, down = dy * dy;
    if (!(down <= limit)) continue;
    std::uint8_t *line = mask.data() + std::size_t(row) * std::size_t(g.width);
    if (short_row) {
      // A few columns: each tested and set without a branch, a cell outside or one set already
      // left as it was.
      for (std::int64_t col = col0; col <= col1; ++col)
        line[col] = std::uint8_t(line[col] | std::uint8_t(across[col - base] + down <= limit));
      continue;
    }
    for (std::int64_t col = col0; col <= col1; ++col) {
      const double dx = centres.x[std::size_t(col)] - x;
      if (dx * dx + down <= limit) line[col] = 1;
    }
  }
}

std::vector<Cell> Cover(const Grid &g, std::vector<std::uint8_t> &mask, const Shape &shape, const Hull &hull) {
  return shape.has_mesh ? g.CoverTriangles(mask, Flat(shape)) : g.CoverHull(mask, hull);
}

void AddRuns(const std::vector<std::uint8_t> &mask, std::int32_t columns, std::int32_t kind,
             std::vector<GuideRun> &runs) {
  for (std::int32_t row = 0; row < kRows; ++row) {
    const std::uint8_t *line = mask.data() + std::size_t(row) * std::size_t(columns);
    for (std::int32_t col = 0; col < columns;) {
      if (!line[col]) {
        ++col;
        continue;
      }
      std::int32_t end = col;
      while (end < columns && line[end]) ++end;
      runs.push_back({col, end - col, row, kind});
      col = end;
    }
  }
}

}  // namespace

void BuildMap(const dvh_groff *world, const Reader &reader, const std::vector<Object> &objects, LevelGuide &guide) {
  // Each object's tests, made once: the passes below ask them again and again (a water surface
  // reads the object's properties).
  enum : std::uint8_t { kLand = 1, kSeaTile = 2, kWaterSurface = 4, kWaterTerrain = 8 };
  std::vector<std::uint8_t> tests(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Object &o = objects[i];
    tests[i] = std::uint8_t((IsLand(o) ? kLand : 0) | (IsSeaTile(o) ? kSeaTile : 0) |
                            (IsWaterSurface(reader, o) ? kWaterSurface : 0) |
                            (IsWaterTerrain(reader, o) ? kWaterTerrain : 0));
  }
  const auto is = [&](const Object &o, std::uint8_t test) {
    return (tests[std::size_t(&o - objects.data())] & test) != 0;
  };
  bool any = false;
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (const Object &o : objects) {
    if (!is(o, kLand)) continue;
    if (!any) {
      min_x = max_x = o.position.x;
      min_y = max_y = o.position.y;
      any = true;
      continue;
    }
    min_x = std::min(min_x, o.position.x);
    max_x = std::max(max_x, o.position.x);
    min_y = std::min(min_y, o.position.y);
    max_y = std::max(max_y, o.position.y);
  }
  if (!any) {
    guide.why_no_map = "the world has no playable object";
    return;
  }
  const double margin = 0.05 * std::max(max_y - min_y, max_x - min_x);
  guide.left = std::floor(min_x - margin);
  guide.bottom = std::floor(min_y - margin);
  guide.right = std::ceil(max_x + margin);
  guide.top = std::ceil(max_y + margin);
  const double width = guide.right - guide.left, height = guide.top - guide.bottom;
  if (!(width > 0 && height > 0)) {
    guide.why_no_map = "the playable objects stand in one line";
    return;
  }
  const double ratio = std::nearbyint(width * 256 / height);
  const std::int32_t columns = ratio >= kMostColumns ? kMostColumns : ratio >= 1 ? std::int32_t(ratio) : 1;
  Grid g(columns, kRows, guide.left, guide.top, width / columns, height * 0.00390625);
  const std::size_t cells = std::size_t(columns) * kRows;
  std::vector<std::uint8_t> pond_mask(cells, 0), water_mask(cells, 0);

  for (const Object &o : objects) {
    const bool surface = is(o, kWaterSurface);
    if (!surface && !is(o, kWaterTerrain)) continue;
    const Shape shape = ShapeOf(world, o, true);
    if (shape.points.empty()) continue;
    double extent = 0;
    const Hull hull = HullOf(shape.points, extent);
    if (hull.empty()) continue;
    if (surface && extent > kLargeWater) {
      for (const Cell &cell : Cover(g, g.third_mask, shape, hull))
        g.levels[std::size_t(cell.second) * std::size_t(columns) + std::size_t(cell.first)] = o.position.z;
    } else if (extent <= kLargeWater) {
      Cover(g, pond_mask, shape, hull);
    }
  }

  const CellCentres centres(g);
  const Disc land(g, 26), shore(g, 14);
  for (const Object &o : objects) {
    if (!is(o, kLand) || is(o, kSeaTile | kWaterSurface | kWaterTerrain)) continue;
    ++guide.land_object_count;
    const std::int32_t c = Trunc32((o.position.x - guide.left) / g.cell_w);
    const std::int32_t r = Trunc32((guide.top - o.position.y) / g.cell_h);
    bool in_large_water = false;
    if (c >= 0 && c < columns && r >= 0 && r < kRows) {
      const std::size_t at = std::size_t(r) * std::size_t(columns) + std::size_t(c);
      if (g.third_mask[at]) {
        if (o.position.z < g.levels[at] - 0.5) continue;  // under the water's surface
        in_large_water = true;
      }
    }
    StampDisc(g, centres, g.first_mask, o.position.x, o.position.y, c, r, land);
    if (in_large_water) StampDisc(g, centres, g.second_mask, o.position.x, o.position.y, c, r, shore);
  }

  for (const Object &o : objects) {
    if (o.class_name != "CTerrainObj" || !is(o, kLand) || is(o, kSeaTile | kWaterTerrain)) continue;
    const Shape shape = ShapeOf(world, o, false);
    if (shape.points.empty()) continue;
    double extent = 0;
    const Hull hull = HullOf(shape.points, extent);
    if (hull.empty() || extent > kSmallTerrain) continue;
    g.CoverHull(g.first_mask, hull);
    g.CoverHull(g.second_mask, hull);
  }

  DropSmallBlobs(g.first_mask, columns, kRows, kSmallestLand);
  for (std::size_t i = 0; i < cells; ++i)
    water_mask[i] = pond_mask[i] || (g.third_mask[i] && !g.second_mask[i]) ? 1 : 0;

  guide.landmarks = BuildLandmarks(world, objects);
  guide.vehicles = BuildVehicles(world, objects);

  AddRuns(g.first_mask, columns, 1, guide.runs);
  AddRuns(water_mask, columns, 2, guide.runs);
  std::stable_sort(guide.runs.begin(), guide.runs.end(), [](const GuideRun &a, const GuideRun &b) {
    return std::tie(a.row, a.kind, a.column) < std::tie(b.row, b.kind, b.column);
  });
  guide.columns = columns;
  guide.rows = kRows;
  guide.has_map = !guide.runs.empty();
  if (!guide.has_map) guide.why_no_map = "no land or water could be told from the world";
}

}  // namespace dvh::guide
