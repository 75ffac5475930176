// The level guide's geometry. Bit-exact on every machine: built without floating-point
// contraction, and every rounding goes through locale-free text.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

#include "dvh_alloc.h"
#include "level_guide_internal.h"

namespace dvh::guide {

namespace {

struct FreeBlock {
  void operator()(void *p) const { std::free(p); }
};

double Cross(const Point &o, const Point &a, const Point &b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// Always inline: the sort of each hull's few points called it more than it compared.
[[gnu::always_inline]] inline bool PointBefore(const Point &a, const Point &b) {
  if (Before(a.first, b.first)) return true;
  if (Before(b.first, a.first)) return false;
  return Before(a.second, b.second);
}

// Up to this many points std::sort is an insertion sort, stable: of equal points the first stays.
constexpr std::size_t kFewPoints = 16;

constexpr std::size_t kNotFew = std::size_t(-1);

// What the sort by PointBefore and std::unique give the flat points of a list of at most
// kFewPoints points, into out; returns their count, or kNotFew when a point holds a NaN. Each
// point is inserted in order and a point equal to one already in dropped, so of equal points the
// first stays. A block's eight corners are four points twice, and the sort and the unique pass
// were most of its hull.
std::size_t FewPointsInOrder(const std::vector<Vec3> &points, Point *out) {
  std::size_t kept = 0;
  for (const Vec3 &v : points) {
    const double x = v.x, y = v.y;
    if (std::isnan(x) || std::isnan(y)) return kNotFew;
    std::size_t at = kept;
    while (at > 0 && (x < out[at - 1].first || (x == out[at - 1].first && y < out[at - 1].second))) --at;
    if (at > 0 && out[at - 1].first == x && out[at - 1].second == y) continue;
    for (std::size_t j = kept; j > at; --j) out[j] = out[j - 1];
    out[at] = {x, y};
    ++kept;
  }
  return kept;
}

// The stable order of MergeWalls: the longer side descending, then the sums of x and of y.
struct WallKey {
  double longer, sum_x, sum_y;
};

Piece WallPiece(const Wall &w) {
  auto at = [&](double a, double c) { return Point{w.cx + a * w.ax - c * w.ay, w.cy + a * w.ay + c * w.ax}; };
  return {at(w.along_min, w.across_min), at(w.along_max, w.across_min), at(w.along_max, w.across_max),
          at(w.along_min, w.across_max)};
}

}  // namespace

std::int32_t Trunc32(double value) {
  if (std::isnan(value)) return INT32_MIN;
  if (value <= double(INT32_MIN)) return INT32_MIN;
  if (value >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

Grid::Grid(std::int32_t w, std::int32_t h, double ox, double ty, double cw, double ch)
    : width(w), height(h), origin_x(ox), top_y(ty), cell_w(cw), cell_h(ch) {
  const std::size_t n = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0));
  first_mask.assign(n, 0);
  second_mask.assign(n, 0);
  third_mask.assign(n, 0);
  levels.assign(n, 0.0);
}

Shape ShapeOf(const dvh_groff *world, const Object &object, bool with_mesh) {
  Shape shape;
  ShapeInto(world, object, with_mesh, shape);
  return shape;
}

void ShapeInto(const dvh_groff *world, const Object &object, bool with_mesh, Shape &shape) {
  // The points are resized once they are known, not cleared first: a list kept from the last
  // shape of as many points is filled again as it stands.
  shape.triangles.clear();
  shape.has_mesh = false;
  std::unique_ptr<float, FreeBlock> mesh_points;
  const float *raw = nullptr;
  std::uint32_t count = 0;
  if (with_mesh) {
    float *points = nullptr;
    std::uint32_t *corners = nullptr, triangles = 0;
    if (dvh_groff_object_mesh(world, std::uint32_t(object.index), &points, &count, &corners, &triangles)) {
      std::unique_ptr<std::uint32_t, FreeBlock> hold(corners);
      shape.has_mesh = true;
      mesh_points.reset(points);
      raw = points;
      shape.triangles.resize(triangles);
      for (std::uint32_t t = 0; t < triangles; ++t)
        shape.triangles[t] = {corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]};
    }
  }
  if (!shape.has_mesh) {
    // The outline's points into a list kept for the thread's next shape: a copy of its own a
    // block, taken and given back, was a tenth of a large world's shapes. A copy the reader's
    // ceiling would refuse gives no points, as it always did.
    thread_local std::vector<float> room;
    if (!dvh_groff_object_points_into(world, std::uint32_t(object.index), room.data(),
                                      std::uint32_t(room.size() / 3), &count) ||
        count > DVH_ALLOC_CEILING / 12) {
      shape.points.clear();
      return;
    }
    if (std::size_t(count) * 3 > room.size()) {
      room.resize(std::size_t(count) * 3);
      dvh_groff_object_points_into(world, std::uint32_t(object.index), room.data(), count, &count);
    }
    raw = room.data();
  }
  const double a = object.angles[0], b = object.angles[1], c = object.angles[2];
  // Most objects stand unturned: the sine of a zero is that zero, its cosine 1, both exact, and
  // the library's calls were a tenth of a block's shape.
  const auto cosine = [](double angle) { return angle == 0 ? 1.0 : std::cos(angle); };
  const auto sine = [](double angle) { return angle == 0 ? angle : std::sin(angle); };
  const double ca = cosine(a), sa = sine(a), cb = cosine(b), sb = sine(b), cc = cosine(c), sc = sine(c);
  const double m[3][3] = {{cb * cc, cb * sc, -sb},
                          {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
                          {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb}};
  const double s = object.scale;
  shape.points.resize(count);
  Vec3 *out = shape.points.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    const double px = s * double(raw[3 * i]), py = s * double(raw[3 * i + 1]), pz = s * double(raw[3 * i + 2]);
    out[i] = {object.position.x + (m[0][0] * px + m[0][1] * py + m[0][2] * pz),
              object.position.y + (m[1][0] * px + m[1][1] * py + m[1][2] * pz),
              object.position.z + (m[2][0] * px + m[2][1] * py + m[2][2] * pz)};
  }
}

Hull HullOf(const std::vector<Vec3> &points, double &extent) {
  Hull hull;
  HullInto(points, extent, hull);
  return hull;
}

void HullInto(const std::vector<Vec3> &points, double &extent, Hull &hull) {
  extent = 0;
  hull.clear();
  // A few points are ordered and chained on the stack; more in lists kept for the thread's next
  // hull: one list a block, and the lists' upkeep, were a tenth of a large world's hulls.
  // (Thread's own arrays, not the stack's: a pair is made zero first, and that was a fifth of
  // the hull.)
  thread_local std::vector<Point> many, many_chain;
  thread_local Point few[kFewPoints], few_chain[2 * kFewPoints];
  const Point *p = few;
  Point *chain = few_chain;
  std::size_t n = points.size() <= kFewPoints ? FewPointsInOrder(points, few) : kNotFew;
  if (n == kNotFew) {
    many.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) many[i] = {points[i].x, points[i].y};
    std::sort(many.begin(), many.end(), [](const Point &a, const Point &b) { return PointBefore(a, b); });
    many.erase(std::unique(many.begin(), many.end()), many.end());
    many_chain.resize(2 * many.size());
    p = many.data();
    n = many.size();
    chain = many_chain.data();
  }
  if (n < 3) return;
  // The lower chain, then the upper one in the same array from the lower's last point.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (k >= 2 && Cross(chain[k - 2], chain[k - 1], p[i]) <= 0) --k;
    chain[k++] = p[i];
  }
  for (std::size_t i = n - 1, upper = k + 1; i-- > 0;) {
    while (k >= upper && Cross(chain[k - 2], chain[k - 1], p[i]) <= 0) --k;
    chain[k++] = p[i];
  }
  if (k - 1 < 3) return;
  hull.assign(chain, chain + (k - 1));
  double min_x = hull[0].first, max_x = min_x, min_y = hull[0].second, max_y = min_y;
  for (const Point &q : hull) {
    min_x = std::min(min_x, q.first);
    max_x = std::max(max_x, q.first);
    min_y = std::min(min_y, q.second);
    max_y = std::max(max_y, q.second);
  }
  extent = std::max(max_y - min_y, max_x - min_x);
}

Piece OrientedRect(const Hull &hull) {
  Piece best({0, 0}, {0, 0}, {0, 0}, {0, 0});
  bool have = false;
  double best_area = 0;
  const std::size_t n = hull.size();
  const Point *h = hull.data();
  for (std::size_t i = 0; i < n; ++i) {
    // Plain locals, not lambdas over references: the compiler kept reloading them through memory
    // in the inner loop, which is most of a block's guide.
    const double ox = h[i].first, oy = h[i].second;
    const Point &e = h[i + 1 < n ? i + 1 : 0];
    const double dx = e.first - ox, dy = e.second - oy, len = Length(dx, dy);
    if (len == 0) continue;
    const double ux = dx / len, uy = dy / len;
    // The first point starts the ranges outside the loop: a test of the index in it cost more
    // than its arithmetic.
    double qx = h[0].first - ox, qy = h[0].second - oy;
    double a_min = ux * qx + uy * qy, a_max = a_min, c_min = qy * ux - qx * uy, c_max = c_min;
    for (std::size_t j = 1; j < n; ++j) {
      qx = h[j].first - ox;
      qy = h[j].second - oy;
      const double a = ux * qx + uy * qy, c = qy * ux - qx * uy;
      a_min = std::min(a_min, a);
      a_max = std::max(a_max, a);
      c_min = std::min(c_min, c);
      c_max = std::max(c_max, c);
    }
    const double area = (a_max - a_min) * (c_max - c_min);
    if (have && !(best_area - 1e-9 > area)) continue;
    have = true;
    best_area = area;
    const auto corner = [ox, oy, ux, uy](double a, double c) {
      return Point{ox + a * ux - c * uy, oy + a * uy + c * ux};
    };
    best = {corner(a_min, c_min), corner(a_max, c_min), corner(a_max, c_max), corner(a_min, c_max)};
  }
  return best;
}

std::pair<double, double> RectSides(const Piece &p) {
  return {Length(p[0].first - p[1].first, p[0].second - p[1].second),
          Length(p[0].first - p[3].first, p[0].second - p[3].second)};
}

namespace {

// Neumaier's compensated sum of the four corners' x (part 0) or y (part 1). A template: through a
// pointer to the member it was not inlined, and a large world sums every rectangle twice.
template <int part>
double CompensatedSum(const Piece &p) {
  double s = 0, k = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double v = std::get<part>(p[i]), t = s + v;
    if (std::fabs(s) >= std::fabs(v))
      k += (s - t) + v;
    else
      k += (v - t) + s;
    s = t;
  }
  return k != 0 && std::isfinite(k) ? s + k : s;
}

}  // namespace

double SumX(const Piece &piece) { return CompensatedSum<0>(piece); }
double SumY(const Piece &piece) { return CompensatedSum<1>(piece); }

double RoundedThroughText(double value, int digits) {
  // std::to_chars prints the double's exact value rounded as printf does, in no locale.
  char text[400];
  const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  if (printed.ec != std::errc()) return value;
  double back = 0;
  const auto read = std::from_chars(text, printed.ptr, back, std::chars_format::general);
  if (read.ec != std::errc()) return value;
  return back;
}

Frame PieceFrame(const Piece &p) {
  Frame f;
  const auto [l1, l2] = RectSides(p);
  double ax, ay;
  if (l1 >= l2) {
    ax = p[1].first - p[0].first;
    ay = p[1].second - p[0].second;
  } else {
    ax = p[3].first - p[0].first;
    ay = p[3].second - p[0].second;
  }
  const double len = Length(ax, ay);
  if (len > 0) {
    f.ax = ax / len;
    f.ay = ay / len;
  }
  f.cx = 0.25 * SumX(p);
  f.cy = 0.25 * SumY(p);
  f.half_length = std::max(l1, l2) / 2;
  f.half_width = l1 == l2 ? l1 / 2 : std::min(l1, l2) / 2;
  return f;
}

std::vector<MapTriangle> Flat(const Shape &shape) {
  std::vector<MapTriangle> out;
  out.reserve(shape.triangles.size());
  for (const auto &t : shape.triangles) {
    MapTriangle m;
    for (int k = 0; k < 3; ++k) m[k] = {shape.points[t[k]].x, shape.points[t[k]].y};
    out.push_back(m);
  }
  return out;
}

namespace {

struct CellRange {
  std::int32_t col0, col1, row0, row1;
};

CellRange RangeOf(const Grid &g, double min_x, double max_x, double min_y, double max_y) {
  return {std::max(0, Trunc32((min_x - g.origin_x) / g.cell_w)),
          std::min(g.width - 1, Trunc32((max_x - g.origin_x) / g.cell_w)),
          std::max(0, Trunc32((g.top_y - max_y) / g.cell_h)),
          std::min(g.height - 1, Trunc32((g.top_y - min_y) / g.cell_h))};
}

}  // namespace

std::vector<Cell> Grid::CoverHull(std::vector<std::uint8_t> &mask, const Hull &hull) const {
  std::vector<Cell> out;
  if (hull.empty()) return out;
  double min_x = hull[0].first, max_x = min_x, min_y = hull[0].second, max_y = min_y;
  for (const Point &q : hull) {
    min_x = std::min(min_x, q.first);
    max_x = std::max(max_x, q.first);
    min_y = std::min(min_y, q.second);
    max_y = std::max(max_y, q.second);
  }
  const CellRange r = RangeOf(*this, min_x, max_x, min_y, max_y);
  struct Edge {
    double a, b, c;
  };
  std::vector<Edge> edges;
  const std::size_t n = hull.size();
  for (std::size_t j = 0; j < n; ++j) {
    const Point &p = hull[j], &q = hull[(j + 1) % n];
    const double a = q.second - p.second, b = p.first - q.first;
    edges.push_back({a, b, p.first * a + p.second * b});
  }
  const double hx = cell_w / 2, hy = cell_h / 2;
  for (std::int32_t row = r.row0; row <= r.row1; ++row) {
    for (std::int32_t col = r.col0; col <= r.col1; ++col) {
      const double cx = origin_x + (col + 0.5) * cell_w, cy = top_y - (row + 0.5) * cell_h;
      bool inside = true;
      for (const Edge &e : edges) {
        if (!(e.a * cx + e.b * cy - (std::fabs(e.a) * hx + std::fabs(e.b) * hy) <= e.c + 1e-9)) {
          inside = false;
          break;
        }
      }
      if (!inside) continue;
      mask[std::size_t(row) * std::size_t(width) + std::size_t(col)] = 1;
      out.emplace_back(col, row);
    }
  }
  return out;
}

std::vector<Cell> Grid::CoverTriangles(std::vector<std::uint8_t> &mask,
                                       const std::vector<MapTriangle> &triangles) const {
  std::map<Cell, std::uint64_t> counts;
  std::vector<Cell> listed;
  auto count_cell = [&](const Cell &cell, std::uint64_t n, bool set) {
    auto [it, added] = counts.emplace(cell, 0);
    it->second = set ? n : it->second + n;
    if (added) listed.push_back(cell);
  };
  for (const MapTriangle &t : triangles) {
    const auto [x0, y0] = t[0];
    const auto [x1, y1] = t[1];
    const auto [x2, y2] = t[2];
    const CellRange r = RangeOf(*this, std::min({x0, x1, x2}), std::max({x0, x1, x2}), std::min({y0, y1, y2}),
                                std::max({y0, y1, y2}));
    const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    bool counted = false;
    if (std::fabs(det) >= 1e-12) {
      for (std::int32_t row = r.row0; row <= r.row1; ++row) {
        for (std::int32_t col = r.col0; col <= r.col1; ++col) {
          const double cx = origin_x + (col + 0.5) * cell_w, cy = top_y - (row + 0.5) * cell_h;
          std::uint64_t n = 0;
          for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
              const double px = cx + i * cell_w / 3, py = cy + j * cell_h / 3;
              const double l0 = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / det;
              const double l1 = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / det;
              if (l0 >= -1e-9 && l1 >= -1e-9 && 1 - l0 - l1 >= -1e-9) ++n;
            }
          }
          if (n == 0) continue;
          count_cell({col, row}, n, false);
          counted = true;
        }
      }
    }
    if (counted) continue;
    const std::int32_t col = Trunc32(((x0 + x1 + x2) / 3 - origin_x) / cell_w);
    const std::int32_t row = Trunc32((top_y - (y0 + y1 + y2) / 3) / cell_h);
    if (col >= 0 && col < width && row >= 0 && row < height) count_cell({col, row}, 9, true);
  }
  std::vector<Cell> out;
  for (const Cell &cell : listed)
    if (counts[cell] > 3) out.push_back(cell);
  if (out.empty() && !counts.empty()) {
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
      if (it->second > best->second) best = it;
    out.push_back(best->first);
  }
  for (const Cell &cell : out) mask[std::size_t(cell.second) * std::size_t(width) + std::size_t(cell.first)] = 1;
  return out;
}

void DropSmallBlobs(std::vector<std::uint8_t> &mask, int width, int height, std::uint64_t min_cells) {
  if (width <= 0 || height <= 0) return;
  const std::size_t w = std::size_t(width), n = w * std::size_t(height);
  std::vector<std::uint8_t> visited(n, 0);
  // The group is its own queue: cells join it in the order they are reached and are taken from
  // it in that order, where a deque beside it cost a third of the pass.
  std::vector<std::size_t> group;
  for (std::size_t start = 0; start < n; ++start) {
    if (!mask[start] || visited[start]) continue;
    group.clear();
    visited[start] = 1;
    group.push_back(start);
    for (std::size_t head = 0; head < group.size(); ++head) {
      const std::size_t at = group[head];
      const std::size_t col = at % w, row = at / w;
      auto visit = [&](std::size_t next) {
        if (mask[next] && !visited[next]) {
          visited[next] = 1;
          group.push_back(next);
        }
      };
      if (col + 1 < w) visit(at + 1);
      if (col > 0) visit(at - 1);
      if (row + 1 < std::size_t(height)) visit(at + w);
      if (row > 0) visit(at - w);
    }
    if (group.size() < min_cells)
      for (std::size_t at : group) mask[at] = 0;
  }
}

std::vector<Piece> MergeWalls(std::vector<Piece> pieces) {
  std::vector<Wall> walls;
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<std::pair<WallKey, const Piece *>> order;
    order.reserve(pieces.size());
    for (const Piece &p : pieces) {
      const auto [l1, l2] = RectSides(p);
      order.push_back({{Rounded(std::max(l1, l2), 3), Rounded(SumX(p), 3), Rounded(SumY(p), 3)}, &p});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
      if (Before(b.first.longer, a.first.longer)) return true;
      if (Before(a.first.longer, b.first.longer)) return false;
      if (Before(a.first.sum_x, b.first.sum_x)) return true;
      if (Before(b.first.sum_x, a.first.sum_x)) return false;
      return Before(a.first.sum_y, b.first.sum_y);
    });
    walls.clear();
    for (const auto &entry : order) {
      const Frame f = PieceFrame(*entry.second);
      bool taken = false;
      for (Wall &w : walls) {
        const double s = f.ay * w.ax - f.ax * w.ay;
        if (std::fabs(s) > 0.14) continue;
        const double k = 1 - s * s > 0 ? std::sqrt(1 - s * s) : 0;
        const double t = w.ax * (f.cx - w.cx) + w.ay * (f.cy - w.cy);
        const double e = f.half_length * k + std::fabs(s) * f.half_width;
        const double lo = t - e, hi = t + e;
        if (std::max(lo - w.along_max, w.along_min - hi) > 2.5) continue;
        const double u = w.ax * (f.cy - w.cy) - w.ay * (f.cx - w.cx);
        const double e2 = f.half_width * k + std::fabs(s) * f.half_length;
        const double lo2 = u - e2, hi2 = u + e2;
        if (std::max(lo2 - w.across_max, w.across_min - hi2) > 1) continue;
        w.along_min = std::min(w.along_min, lo);
        w.along_max = std::max(w.along_max, hi);
        w.across_min = std::min(w.across_min, lo2);
        w.across_max = std::max(w.across_max, hi2);
        taken = true;
        break;
      }
      if (!taken)
        walls.push_back({f.cx, f.cy, f.ax, f.ay, -f.half_length, f.half_length, -f.half_width, f.half_width});
    }
    const bool settled = walls.size() == pieces.size();
    std::vector<Piece> next;
    next.reserve(walls.size());
    for (const Wall &w : walls) next.push_back(WallPiece(w));
    pieces = std::move(next);
    if (settled) break;
  }
  return pieces;
}

}  // namespace dvh::guide
