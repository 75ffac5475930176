// The guide's landmarks: which objects give rectangles, how each is shaped (a solid block, a wall,
// the walls of a hollow mesh), the merging of wall strips, and rounding, duplicates and order.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "level_guide_internal.h"

namespace dvh::guide {

namespace {

constexpr std::int32_t kBlock = 0, kWall = 1, kRoad = 2, kGate = 3;

LandmarkPiece OneRectangle(Piece rect, std::int32_t kind) {
  const double e1x = rect[1].first - rect[0].first, e1y = rect[1].second - rect[0].second;
  const double e2x = rect[3].first - rect[0].first, e2y = rect[3].second - rect[0].second;
  const double l1 = Length(e1x, e1y), l2 = Length(e2x, e2y);
  if (l1 >= 2 && l2 >= 2) return {kind, std::move(rect)};
  // The centre only for a piece that is widened: most are not.
  const double cx = SumX(rect) * 0.25, cy = SumY(rect) * 0.25;
  // No side shorter than 2, so a thin piece still shows on the map.
  const double h1 = l1 >= 2 ? l1 / 2 : 1, h2 = l2 >= 2 ? l2 / 2 : 1;
  const double d1x = e1x / std::max(l1, 1e-9) * h1, d1y = e1y / std::max(l1, 1e-9) * h1;
  const double d2x = e2x / std::max(l2, 1e-9) * h2, d2y = e2y / std::max(l2, 1e-9) * h2;
  return {kind,
          {{cx - d1x - d2x, cy - d1y - d2y},
           {cx + d1x - d2x, cy + d1y - d2y},
           {cx + d1x + d2x, cy + d1y + d2y},
           {cx - d1x + d2x, cy - d1y + d2y}}};
}

LandmarkPiece BlockOrWall(Piece rect, double longer, double shorter, bool linear) {
  std::int32_t kind = kBlock;
  if (shorter <= 6) kind = longer / shorter >= 4 || linear ? kWall : kBlock;
  return OneRectangle(std::move(rect), kind);
}

double FlatLength(const Vec3 &a, const Vec3 &b) { return Length(b.x - a.x, b.y - a.y); }

// A hollow mesh (a yard inside walls) gives strips along its steep faces; a solid one, or a mesh
// without steep faces, the block-or-wall rule.
std::vector<LandmarkPiece> MeshPieces(const Shape &shape, const Hull &hull, const Piece &rect, double longer,
                                      double shorter, bool linear) {
  double twice = 0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point &p = hull[i], &q = hull[(i + 1) % hull.size()];
    twice += p.first * q.second - q.first * p.second;
  }
  const double area = std::fabs(twice) / 2;
  const double s = std::max(std::sqrt(area / 5000), 0.8);
  double x0 = hull[0].first, y0 = hull[0].second;
  for (const Point &p : hull) {
    x0 = std::min(x0, p.first);
    y0 = std::min(y0, p.second);
  }
  std::set<Cell> marked;
  for (const MapTriangle &t : Flat(shape)) {
    const auto [xa, ya] = t[0];
    const auto [xb, yb] = t[1];
    const auto [xc, yc] = t[2];
    const double det = (ya - yc) * (xc - xb) + (yb - yc) * (xa - xc);
    if (!(std::fabs(det) >= 1e-12)) continue;
    const std::int64_t k0 = Trunc32((std::min({xa, xb, xc}) - x0) / s);
    const std::int64_t k1 = std::int64_t(Trunc32((std::max({xa, xb, xc}) - x0) / s)) + 1;
    const std::int64_t l0 = Trunc32((std::min({ya, yb, yc}) - y0) / s);
    const std::int64_t l1 = std::int64_t(Trunc32((std::max({ya, yb, yc}) - y0) / s)) + 1;
    for (std::int64_t k = k0; k <= k1; ++k) {
      for (std::int64_t l = l0; l <= l1; ++l) {
        const double px = x0 + (k + 0.5) * s, py = y0 + (l + 0.5) * s;
        const double m1 = ((yb - yc) * (px - xc) + (xc - xb) * (py - yc)) / det;
        const double m2 = ((yc - ya) * (px - xc) + (xa - xc) * (py - yc)) / det;
        if (m1 >= -1e-9 && m2 >= -1e-9 && 1 - m1 - m2 >= -1e-9) marked.insert({int(k), int(l)});
      }
    }
  }
  if (double(marked.size()) * s * s / area >= 0.45) return {BlockOrWall(rect, longer, shorter, linear)};

  std::set<std::pair<Point, Point>> segments;
  for (const auto &tri : shape.triangles) {
    const Vec3 &p = shape.points[tri[0]], &q = shape.points[tri[1]], &r = shape.points[tri[2]];
    const double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
    const double vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len < 1e-9 || std::fabs(nz) / len > 0.3) continue;
    const Vec3 *a = &p, *b = &q;
    if (FlatLength(q, r) > FlatLength(p, q)) a = &q, b = &r;
    if (FlatLength(p, r) > FlatLength(*a, *b)) a = &p, b = &r;
    if (FlatLength(*a, *b) < 1.5) continue;
    Point e1{Rounded(a->x, 1), Rounded(a->y, 1)}, e2{Rounded(b->x, 1), Rounded(b->y, 1)};
    if (e2 < e1) std::swap(e1, e2);
    segments.insert({e1, e2});
  }
  if (segments.empty()) return {BlockOrWall(rect, longer, shorter, linear)};
  std::vector<LandmarkPiece> strips;
  for (const auto &[a, b] : segments) {
    const double dx = b.first - a.first, dy = b.second - a.second, l = Length(dx, dy);
    const double ux = dx / l, uy = dy / l, ext = std::max((2 - l) / 2, 0.0);
    const Point a2{a.first - ext * ux, a.second - ext * uy}, b2{b.first + ext * ux, b.second + ext * uy};
    const double wx = -uy, wy = ux;
    strips.push_back({kWall,
                      {{a2.first + wx, a2.second + wy},
                       {b2.first + wx, b2.second + wy},
                       {b2.first - wx, b2.second - wy},
                       {a2.first - wx, a2.second - wy}}});
  }
  return strips;
}

}  // namespace

std::int32_t ProposedKind(const Object &o) {
  return ProposedKind(o, o.name.empty() ? 0 : PatternsIn(o.name));
}

std::int32_t ProposedKind(const Object &o, std::uint32_t found) {
  if (o.name.empty()) return -1;
  if (found & 1u << int(NamePattern::Helper) || IsNoEntryName(o.name)) return -1;
  if (o.class_name == "CTerrainObj") {
    if (Has(o.name, "sound")) return -1;
    if (found & 1u << int(NamePattern::RoadTerrain)) return kRoad;
    return found & 1u << int(NamePattern::BuiltTerrain) ? kBlock : -1;
  }
  if (!o.class_name.empty()) {
    if (o.class_name != "CInstance") return -1;
    if (std::string_view("VTABROo$W").find(o.name[0]) != std::string_view::npos) return -1;
  } else if (o.name[0] != 'F' && o.name[0] != 'S') {
    return -1;
  }
  if (found & 1u << int(NamePattern::Natural)) return -1;
  if (found & 1u << int(NamePattern::Gate)) return found & 1u << int(NamePattern::Linear) ? kBlock : kGate;
  return kBlock;
}

namespace {

// A rounded piece's place in the guide's order: its kind, the sums of its y and of its x, then its
// corners. It points at the piece, where a copy of the corners in each key was megabytes more of
// a large world's memory to take and fill.
struct LandmarkKey {
  std::int32_t kind;
  double sum_y, sum_x;
  const Piece *corners;
};

struct KeyBefore {
  bool operator()(const LandmarkKey &a, const LandmarkKey &b) const {
    if (a.kind != b.kind) return a.kind < b.kind;
    const double da[] = {a.sum_y, a.sum_x}, db[] = {b.sum_y, b.sum_x};
    for (int i = 0; i < 2; ++i) {
      if (Before(da[i], db[i])) return true;
      if (Before(db[i], da[i])) return false;
    }
    const Piece &pa = *a.corners, &pb = *b.corners;
    for (std::size_t i = 0; i < 4; ++i) {
      if (Before(pa[i].first, pb[i].first)) return true;
      if (Before(pb[i].first, pa[i].first)) return false;
      if (Before(pa[i].second, pb[i].second)) return true;
      if (Before(pb[i].second, pa[i].second)) return false;
    }
    return false;
  }
};

}  // namespace

namespace {

// The pieces of LandmarkPieces, appended to pieces: one vector for a whole world's, where one a
// block and the copies of its rectangle into it were a tenth of a large world's guide.
void AddLandmarkPieces(const dvh_groff *world, const Object &object, std::int32_t kind, bool linear,
                       std::vector<LandmarkPiece> &pieces) {
  thread_local Shape shape;
  thread_local Hull hull;
  ShapeInto(world, object, true, shape);
  if (shape.points.empty()) return;
  double extent = 0;
  HullInto(shape.points, extent, hull);
  if (hull.empty()) return;
  Piece rect = OrientedRect(hull);
  const auto [l1, l2] = RectSides(rect);
  const double longer = std::max(l1, l2), shorter = std::max(std::min(l1, l2), 0.01);
  const auto add_mesh = [&] {
    for (LandmarkPiece &p : MeshPieces(shape, hull, rect, longer, shorter, linear))
      pieces.push_back(std::move(p));
  };
  if (kind == kGate) {
    if (!(longer >= 3 && longer <= 300)) return;  // NaN sides give nothing either
    if (longer <= 25) {
      pieces.push_back(OneRectangle(std::move(rect), kGate));
    } else if (shape.has_mesh) {
      add_mesh();
    } else {
      pieces.push_back(BlockOrWall(std::move(rect), longer, shorter, linear));
    }
    return;
  }
  if (!(longer >= (linear ? 2 : 8) && longer <= 300)) return;
  if (kind == kRoad) {
    pieces.push_back(OneRectangle(std::move(rect), kRoad));
  } else if (shape.has_mesh && longer >= 15) {
    add_mesh();
  } else {
    pieces.push_back(BlockOrWall(std::move(rect), longer, shorter, linear));
  }
}

}  // namespace

std::vector<LandmarkPiece> LandmarkPieces(const dvh_groff *world, const Object &object, std::int32_t kind) {
  std::vector<LandmarkPiece> pieces;
  AddLandmarkPieces(world, object, kind, Found(NamePattern::Linear, object.name), pieces);
  return pieces;
}

std::vector<GuideLandmark> BuildLandmarks(const dvh_groff *world, const std::vector<Object> &objects) {
  std::vector<LandmarkPiece> candidates;
  candidates.reserve(objects.size());
  for (const Object &o : objects) {
    // The name is read once for the kind and the linear test.
    const std::uint32_t found = o.name.empty() ? 0 : PatternsIn(o.name);
    const std::int32_t kind = ProposedKind(o, found);
    if (kind < 0) continue;
    AddLandmarkPieces(world, o, kind, (found & 1u << int(NamePattern::Linear)) != 0, candidates);
  }
  std::vector<Piece> walls;
  for (const LandmarkPiece &p : candidates)
    if (p.kind == kWall) walls.push_back(p.corners);
  std::vector<LandmarkPiece> merged;
  for (Piece &wall : MergeWalls(std::move(walls))) {
    const auto [l1, l2] = RectSides(wall);
    merged.push_back({std::min(l1, l2) <= 6 ? kWall : kBlock, wall});
  }

  // In key order, the first of equal keys kept, as a set would keep them: sorted in place, where
  // a set's nodes cost a quarter of a large world's guide. The merged walls come first, then the
  // other pieces in their order, each rounded where it lies.
  std::vector<LandmarkKey> keys;
  keys.reserve(merged.size() + candidates.size());
  const auto add_key = [&](LandmarkPiece &p) {
    for (Point &c : p.corners) c = {Rounded(c.first, 1), Rounded(c.second, 1)};
    keys.push_back({p.kind, SumY(p.corners), SumX(p.corners), &p.corners});
  };
  for (LandmarkPiece &p : merged) add_key(p);
  for (LandmarkPiece &p : candidates)
    if (p.kind != kWall) add_key(p);
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return KeyBefore()(keys[a], keys[b]); };
  // A world made by a tool often lists its blocks row by row, already in this order.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  const auto same = [&](std::uint32_t a, std::uint32_t b) { return !before(a, b) && !before(b, a); };
  order.erase(std::unique(order.begin(), order.end(), same), order.end());
  std::vector<GuideLandmark> landmarks;
  landmarks.reserve(order.size());
  for (const std::uint32_t at : order) {
    const LandmarkKey &key = keys[at];
    GuideLandmark l;
    l.kind = key.kind;
    for (int i = 0; i < 4; ++i) {
      l.x[i] = (*key.corners)[i].first;
      l.y[i] = (*key.corners)[i].second;
    }
    landmarks.push_back(l);
  }
  return landmarks;
}

}  // namespace dvh::guide
