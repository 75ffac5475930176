/*
 * Turns level maps and world positions into screen shapes for a round minimap, leaving the actual
 * drawing to the caller. A placement made by minimap_place or minimap_place_facing holds the
 * disc's centre, radius, scale and rotation, and the geometry functions take it as their frame of
 * reference. Land and water runs are rasterised into a cached, blurred grid, traced as contour
 * polygons, moved to the screen and cut to the ring before the callback gets them. The switch, the
 * level source, its last answer and the grids live in one static record used without locking, so
 * calls must not overlap.
 */
#include "minimap.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// r cos(pi/160): the inner radius of the 160-gon the ring clips to.
constexpr float kInner = 0.99980724f;

// A grid is kept for the map it was built from, known by its content: a source hands every
// level's map through one record, so its address says nothing about which map it holds.
struct Grid {
  // The key fields and runs are a copy of the map the cells came from. `known` says that copy is
  // complete, `built` that the cells are blurred as well; only both together make the grid
  // reusable.
  uint16_t cols = 0, rows = 0;
  std::vector<minimap_run_t> runs;
  bool known = false, built = false;
  std::vector<float> cells;
};

struct Minimap {
  int32_t enabled = 0;
  // While this is null, lookups go straight to the built-in table.
  minimap_source_fn source = nullptr;
  minimap_bounds_t source_bounds = {};
  minimap_map_t source_map = {};
  // Slot 1 serves layer 2 and slot 0 the rest, so drawing land and then water in one frame does
  // not evict either grid.
  Grid grids[2];
  bool normals_built = false;
  float normals[MINIMAP_RING_SIDES][2];
};
Minimap s;

// The eleven built-in levels' grid rectangles. Their shapes are data of the game's levels that
// the program does not carry: those levels have bounds (the level guide tells retail levels
// apart by them) and no map.
const minimap_bounds_t kBounds[] = {
    {"BE", -2725, -1749, 901, 344},      {"JR", -2922, -1140, 852, 1518},   {"IJ", -1724, -716, 1089, 1771},
    {"IT", -2014, -1168, 1140, 694},     {"LAB", -893, -177, 2097, 2259},   {"AS", -791, -1081, 3291, 1285},
    {"AS2", -808, -1098, 3652, 1302},    {"SUM", -844, -906, 2186, 906},    {"TESTSCENE", -90, -163, 131, 77},
    {"TESTSCNNGHT", -107, -135, 141, 109}, {"DEMO", -1565, -150, 1684, 1940},
};

const float *normal(int32_t i) {
  if (!s.normals_built) {
    for (int32_t k = 0; k < MINIMAP_RING_SIDES; ++k) {
      const double a = (k + 0.5) * 2 * kPi / double(MINIMAP_RING_SIDES);
      s.normals[k][0] = float(std::cos(a));
      s.normals[k][1] = float(std::sin(a));
    }
    s.normals_built = true;
  }
  return s.normals[i];
}

bool finite_points(const minimap_point_t *p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
  return true;
}

// Ring clip of any polygon up to the clip's capacity.
int32_t clip_any(const minimap_place_t *pl, const minimap_point_t *in, int32_t n, minimap_point_t *out) {
  if (!pl || !in || !out || n < 3 || !finite_points(in, n)) return 0;
  const float r = pl->radius, cx = pl->cx, cy = pl->cy;
  float lo_x = in[0].x, hi_x = in[0].x, lo_y = in[0].y, hi_y = in[0].y;
  for (int32_t i = 1; i < n; ++i) {
    lo_x = std::min(lo_x, in[i].x), hi_x = std::max(hi_x, in[i].x);
    lo_y = std::min(lo_y, in[i].y), hi_y = std::max(hi_y, in[i].y);
  }
  // Cheap rejection: a bounding box that misses the ring's square, or only touches it, has nothing
  // to show.
  if (hi_x <= cx - r || lo_x >= cx + r || hi_y <= cy - r || lo_y >= cy + r) return 0;
  // Points within the inner radius lie behind all the sides at once, so a polygon made only of
  // them is copied unchanged and skips the 160 cuts.
  const float e = kInner * r;
  bool all_in = true;
  for (int32_t i = 0; i < n && all_in; ++i) {
    const float dx = in[i].x - cx, dy = in[i].y - cy;
    all_in = dx * dx + dy * dy <= e * e;
  }
  if (all_in) {
    std::copy(in, in + n, out);
    return n;
  }
  minimap_point_t a[MINIMAP_CLIP_MOST], b[MINIMAP_CLIP_MOST];
  int32_t count = n;
  std::copy(in, in + n, a);
  for (int32_t k = 0; k < MINIMAP_RING_SIDES && count >= 3; ++k) {
    const float *nk = normal(k);
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
      const minimap_point_t p = a[i], q = a[(i + 1) % count];
      // Signed distance from the side: zero or less is inside, so a point exactly on the side is
      // kept.
      const float dp = (p.x - cx) * nk[0] + (p.y - cy) * nk[1] - e;
      const float dq = (q.x - cx) * nk[0] + (q.y - cy) * nk[1] - e;
      if (dp <= 0 && m < MINIMAP_CLIP_MOST) b[m++] = p;
      if ((dp <= 0) != (dq <= 0) && m < MINIMAP_CLIP_MOST) {
        // The two distances lie on different sides of zero here, so the divisor cannot be zero.
        // With dp = -1 and dq = 3, t is 0.25, a quarter of the way from p to q.
        const float t = dp / (dp - dq);
        b[m++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
      }
    }
    std::copy(b, b + m, a);
    count = m;
  }
  if (count < 3) return 0;
  std::copy(a, a + count, out);
  return count;
}

bool same_runs(const minimap_run_t &a, const minimap_run_t &b) {
  return a.col == b.col && a.len == b.len && a.row == b.row && a.layer == b.layer;
}

// Compares the whole run list by content. It costs a pass over the runs on each call but catches a
// new level whose map arrives at the same address with the same dimensions.
bool holds_map(const Grid &g, const minimap_map_t *map) {
  return g.known && g.cols == map->cols && g.rows == map->rows && g.runs.size() == map->run_count &&
         std::equal(g.runs.begin(), g.runs.end(), map->runs, same_runs);
}

// Returns the blurred coverage grid of one layer, rebuilding it only when the map's content has
// changed. The pointer refers to a shared slot and holds until that slot is rebuilt. Landmarks and
// vehicles are not part of the comparison because they do not affect the cells.
const Grid *grid_for(const minimap_map_t *map, int32_t layer) {
  Grid &g = s.grids[layer == 2 ? 1 : 0];
  if (g.built && holds_map(g, map)) return &g;
  // Both flags drop before anything is overwritten, so a failed allocation cannot leave a
  // half-filled grid that passes for a finished one.
  g.known = g.built = false;
  const size_t cols = map->cols, rows = map->rows;
  try {
    g.runs.assign(map->runs, map->runs + map->run_count);
    g.cols = map->cols, g.rows = map->rows, g.known = true;
    g.cells.assign(cols * rows, 0.0f);
  } catch (const std::bad_alloc &) {
    g.cells.clear();
    return nullptr;
  }
  for (uint64_t i = 0; i < map->run_count; ++i) {
    const minimap_run_t &run = map->runs[i];
    if (run.layer != layer || run.row >= rows) continue;
    // The sum is taken in size_t so that two 16-bit values cannot wrap, and a run reaching past
    // the east edge is cut there. With 100 columns, col 95 and len 10 fill cells 95 to 99.
    const size_t end = std::min<size_t>(cols, size_t(run.col) + run.len);
    for (size_t c = run.col; c < end; ++c) g.cells[run.row * cols + c] = 1.0f;
  }
  // The blur weighs 1/4, 1/2, 1/4 along rows and then along columns. The separate buffer is needed
  // because writing in place would feed already blurred neighbours into the next cell. Cells off
  // the map count as 0, so a lone filled cell ends at 0.25.
  std::vector<float> row_pass(g.cells.size());
  const auto at = [&](const std::vector<float> &v, long c, long r) {
    return c < 0 || r < 0 || c >= long(cols) || r >= long(rows) ? 0.0f : v[size_t(r) * cols + size_t(c)];
  };
  for (long r = 0; r < long(rows); ++r)
    for (long c = 0; c < long(cols); ++c)
      row_pass[size_t(r) * cols + size_t(c)] =
          0.25f * at(g.cells, c - 1, r) + 0.5f * at(g.cells, c, r) + 0.25f * at(g.cells, c + 1, r);
  for (long r = 0; r < long(rows); ++r)
    for (long c = 0; c < long(cols); ++c)
      g.cells[size_t(r) * cols + size_t(c)] =
          0.25f * at(row_pass, c, r - 1) + 0.5f * at(row_pass, c, r) + 0.25f * at(row_pass, c, r + 1);
  g.built = true;
  return &g;
}

// Finds where the value crosses `level` between two corners. The caller passes only pairs with one
// value below the level and one not below it, which keeps va and vb different.
minimap_point_t lerp(minimap_point_t a, minimap_point_t b, float va, float vb, float level) {
  const float t = (level - va) / (vb - va);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Takes at most 8 points, the size of `screen`. The points handed to `emit` sit on this function's
// stack, so the callback must use or copy them before it returns.
void emit_world(const minimap_place_t *pl, const minimap_point_t *world, int32_t n, minimap_polygon_fn emit,
                void *user) {
  minimap_point_t screen[8], clipped[MINIMAP_CLIP_MOST];
  for (int32_t i = 0; i < n; ++i) screen[i] = minimap_to_screen(pl, world[i].x, world[i].y);
  const int32_t m = clip_any(pl, screen, n, clipped);
  if (m >= 3) emit(user, clipped, m);
}

}  // namespace

extern "C" {

void minimap_configure(int32_t on) {
  s.enabled = on ? 1 : 0;
}
int32_t minimap_enabled(void) {
  return s.enabled;
}
int32_t minimap_toggle(void) {
  s.enabled = !s.enabled;
  return s.enabled;
}
int32_t minimap_toggle_allowed(int32_t gameplay, int32_t menu_open, int32_t card_shown) {
  return gameplay && !menu_open && !card_shown ? 1 : 0;
}

void minimap_set_source(minimap_source_fn source) {
  s.source = source;
}

// Matches the whole code without regard to case, so "as" finds AS but not AS2.
const minimap_bounds_t *minimap_retail_bounds(const char *code) {
  if (!code) return nullptr;
  for (const minimap_bounds_t &b : kBounds)
    if (strcasecmp(b.code, code) == 0) return &b;
  return nullptr;
}

const minimap_map_t *minimap_retail_map(const char *) {
  return nullptr;
}

// 1 when the source speaks for the level; its records then hold its map, or stay empty (no
// code) when it has none for the level.
static bool from_source(const char *code) {
  s.source_bounds = minimap_bounds_t{};
  s.source_map = minimap_map_t{};
  return s.source && s.source(code, &s.source_bounds, &s.source_map);
}

// A source that claims the level is final: if it leaves the code null the result is null, and the
// built-in table is not tried. The returned pointer may refer to a shared record that the next
// bounds or map lookup rewrites.
const minimap_bounds_t *minimap_bounds(const char *code) {
  if (!code) return nullptr;
  if (from_source(code)) return s.source_bounds.code ? &s.source_bounds : nullptr;
  return minimap_retail_bounds(code);
}

const minimap_map_t *minimap_map(const char *code) {
  if (!code) return nullptr;
  if (from_source(code)) return s.source_map.code ? &s.source_map : nullptr;
  return minimap_retail_map(code);
}

void minimap_frame(minimap_place_t *out, float cx, float cy, float radius, float wx, float wy, float zoom) {
  if (!out) return;
  // Zoom is held to 1..6. At zoom 1 the disc's diameter spans 800 world units; with radius 100 and
  // zoom 2 the scale is 0.5 pixels per unit, so 400 units fit across.
  const float z = zoom > 6 ? 6 : zoom < 1 ? 1 : zoom;
  *out = minimap_place_t{cx, cy, radius, 2 * radius * z / 800.0f, wx, wy, 0.0f, 1.0f};
}

// Sets the rotation for a heading counted clockwise from north; a non-finite heading leaves north
// up. Call it after minimap_frame, which resets the rotation.
void minimap_face(minimap_place_t *pl, float heading) {
  if (!pl) return;
  if (!std::isfinite(heading)) {
    pl->sin_h = 0, pl->cos_h = 1;
    return;
  }
  const double a = double(heading) * kPi / 180.0;
  pl->sin_h = float(std::sin(a));
  pl->cos_h = float(std::cos(a));
}

int32_t minimap_place(const float view[4], minimap_place_t *out, float wx, float wy, float zoom) {
  if (!view || !out) return 0;
  const float w = view[2], h = view[3];
  // A 1920 by 1080 view gives min(486, 270) = 270, so the radius is 135. The height term usually
  // decides; the other takes over in views narrower than about 0.56 of their height.
  const float d = std::min(0.45f * std::min(w, h), 0.25f * h);
  // Written as a negated comparison so that a NaN size is refused too. `out` is left untouched in
  // that case.
  if (!(d >= 96)) return 0;
  const float radius = d / 2;
  minimap_frame(out, view[0] + 0.0225f * h + radius, view[1] + h - 0.0225f * h - radius, radius, wx, wy, zoom);
  return 1;
}

int32_t minimap_place_facing(const float view[4], minimap_place_t *out, float wx, float wy, float heading,
                             float zoom) {
  if (!minimap_place(view, out, wx, wy, zoom)) return 0;
  minimap_face(out, heading);
  return 1;
}

// Rotates the offset from the map's centre so that the heading points up, then scales it. World y
// grows north while screen y grows down, hence the minus for y. At heading 90 a point due east has
// its offset entirely in the upward direction.
minimap_point_t minimap_to_screen(const minimap_place_t *pl, float px, float py) {
  const float dx = px - pl->wx, dy = py - pl->wy;
  return {pl->cx + (dx * pl->cos_h - dy * pl->sin_h) * pl->scale,
          pl->cy - (dx * pl->sin_h + dy * pl->cos_h) * pl->scale};
}

// Needs non-zero cols and rows, which the caller must check. Rows count down from the north edge:
// with 10 rows over y 0 to 100, row 0 covers 90 to 100.
void minimap_run_world(const minimap_bounds_t *b, const minimap_map_t *map, const minimap_run_t *run,
                       float out[4]) {
  const float cw = (b->x1 - b->x0) / float(map->cols), ch = (b->y1 - b->y0) / float(map->rows);
  out[0] = b->x0 + float(run->col) * cw;
  out[2] = b->x0 + float(run->col + run->len) * cw;
  out[1] = b->y1 - float(run->row + 1) * ch;
  out[3] = b->y1 - float(run->row) * ch;
}

int32_t minimap_clip_polygon(const minimap_place_t *pl, const minimap_point_t *points, int32_t count,
                             minimap_point_t *out) {
  // The limit of 8 is what the clip's buffer size is worked out from; raising it means raising
  // MINIMAP_CLIP_MOST as well.
  if (count < 3 || count > 8) return 0;
  return clip_any(pl, points, count, out);
}

int32_t minimap_clip_rect(const minimap_place_t *pl, const float r[4], minimap_point_t *out) {
  const minimap_point_t p[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
  return minimap_clip_polygon(pl, p, 4, out);
}

int32_t minimap_picture_run(const minimap_place_t *pl, const minimap_bounds_t *b, const minimap_map_t *map,
                            const minimap_run_t *run, minimap_point_t *out) {
  if (!pl || !b || !map || !run || !map->cols || !map->rows) return 0;
  float w[4];
  minimap_run_world(b, map, run, w);
  const minimap_point_t p[4] = {minimap_to_screen(pl, w[0], w[3]), minimap_to_screen(pl, w[2], w[3]),
                                minimap_to_screen(pl, w[2], w[1]), minimap_to_screen(pl, w[0], w[1])};
  return minimap_clip_polygon(pl, p, 4, out);
}

// Traces the blurred grid by squares whose corners are the centres of four neighbouring cells.
// Squares wholly above the level are merged along a row into one rectangle, and mixed ones yield a
// polygon cut along the level. A result of 1 means the grid was available, even if nothing was
// emitted.
int32_t minimap_layer_shapes(const minimap_place_t *pl, const minimap_bounds_t *b, const minimap_map_t *map,
                             int32_t layer, minimap_polygon_fn emit, void *user) {
  if (!pl || !b || !map || !emit || !map->cols || !map->rows || !(pl->scale > 0)) return 0;
  const Grid *g = grid_for(map, layer);
  if (!g) return 0;
  const long cols = map->cols, rows = map->rows;
  const float cw = (b->x1 - b->x0) / float(cols), ch = (b->y1 - b->y0) / float(rows);
  // A straight edge blurs to 0.75 inside and 0.25 outside, so 0.5 puts the outline on the true
  // cell border. A strip one cell wide peaks at 0.5 with 0.25 beside it: at level 0.5 it has no
  // area, while 0.38 keeps it about 0.96 cells wide.
  const float level = layer == 2 ? 0.38f : 0.5f;
  const float R = pl->radius / pl->scale;
  // Only squares touching the disc's world bounding box are visited; a circle's box is the same at
  // any heading. Indexes start at -1 because the square between the border and the first cell
  // centre also needs an outline.
  const long i0 = std::max(-1L, long(std::floor((pl->wx - R - b->x0) / cw - 0.5f)));
  const long i1 = std::min(cols - 1, long(std::floor((pl->wx + R - b->x0) / cw - 0.5f)));
  const long j0 = std::max(-1L, long(std::floor((b->y1 - (pl->wy + R)) / ch - 0.5f)));
  const long j1 = std::min(rows - 1, long(std::floor((b->y1 - (pl->wy - R)) / ch - 0.5f)));
  const auto value = [&](long i, long j) {
    return i < 0 || j < 0 || i >= cols || j >= rows ? 0.0f : g->cells[size_t(j) * size_t(cols) + size_t(i)];
  };
  const auto point = [&](long i, long j) {
    return minimap_point_t{b->x0 + (float(i) + 0.5f) * cw, b->y1 - (float(j) + 0.5f) * ch};
  };
  for (long j = j0; j <= j1; ++j) {
    // -2 means no open run, as -1 is a valid square index.
    long run_start = -2;
    const auto flush = [&](long last) {
      if (run_start < -1) return;
      // Squares run_start to last reach from the first one's left centres to the last one's right
      // centres, so squares 3 to 5 span the centres of cells 3 to 6.
      const minimap_point_t nw = point(run_start, j), se = point(last + 1, j + 1);
      const minimap_point_t rect[4] = {nw, {se.x, nw.y}, se, {nw.x, se.y}};
      emit_world(pl, rect, 4, emit, user);
      run_start = -2;
    };
    for (long i = i0; i <= i1; ++i) {
      const float v[4] = {value(i, j), value(i + 1, j), value(i + 1, j + 1), value(i, j + 1)};
      const minimap_point_t c[4] = {point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)};
      const bool full = v[0] >= level && v[1] >= level && v[2] >= level && v[3] >= level;
      if (full) {
        if (run_start < -1) run_start = i;
        continue;
      }
      flush(i - 1);
      if (v[0] < level && v[1] < level && v[2] < level && v[3] < level) continue;
      minimap_point_t poly[8];
      int32_t n = 0;
      for (int k = 0; k < 4; ++k) {
        const int next = (k + 1) % 4;
        if (v[k] >= level) poly[n++] = c[k];
        // When only two opposite corners are filled, they and the four crossings make a single
        // six-point polygon, joining the two corners.
        if ((v[k] >= level) != (v[next] >= level)) poly[n++] = lerp(c[k], c[next], v[k], v[next], level);
      }
      if (n >= 3) emit_world(pl, poly, n, emit, user);
    }
    // Emits a run still open at the right end of the window, which no later square would close.
    flush(i1);
  }
  return 1;
}

int32_t minimap_landmark_corners(const minimap_place_t *pl, const minimap_landmark_t *lm, minimap_point_t out[4]) {
  if (!pl || !lm || !out) return 0;
  minimap_point_t p[4];
  for (int i = 0; i < 4; ++i) p[i] = minimap_to_screen(pl, lm->x[i], lm->y[i]);
  if (!finite_points(p, 4)) return 0;
  const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, bx = p[3].x - p[0].x, by = p[3].y - p[0].y;
  const float t = std::hypot(ax, ay), v = std::hypot(bx, by);
  // A collapsed side has no direction to grow along, and dividing by its length below would fail.
  if (t <= 0.000001f || v <= 0.000001f) return 0;
  const float least = lm->class_ == 3 ? 5.0f : 3.0f;
  // Short sides are stretched about the middle of the diagonal while their directions are kept. A
  // class 0 footprint of 2 by 10 pixels becomes 3 by 10.
  if (t < least || v < least) {
    const float cx = (p[0].x + p[2].x) / 2, cy = (p[0].y + p[2].y) / 2;
    const float ht = std::max(t, least) / 2, hv = std::max(v, least) / 2;
    const float ux = ax / t, uy = ay / t, wx = bx / v, wy = by / v;
    p[0] = {cx - ux * ht - wx * hv, cy - uy * ht - wy * hv};
    p[1] = {cx + ux * ht - wx * hv, cy + uy * ht - wy * hv};
    p[2] = {cx + ux * ht + wx * hv, cy + uy * ht + wy * hv};
    p[3] = {cx - ux * ht + wx * hv, cy - uy * ht + wy * hv};
  }
  std::copy(p, p + 4, out);
  return 1;
}

int32_t minimap_vehicle_corners(const minimap_place_t *pl, const minimap_vehicle_t *vh, minimap_point_t out[4]) {
  struct Size {
    float width_k, min_width, length_k, min_length;
  };
  static const Size sizes[3] = {{0.037f, 3.5f, 0.059f, 6}, {0.044f, 4.5f, 0.067f, 7}, {0.052f, 5.0f, 0.089f, 9}};
  if (!pl || !vh || !out) return 0;
  if (!std::isfinite(vh->x) || !std::isfinite(vh->y) || !std::isfinite(vh->dir_x) || !std::isfinite(vh->dir_y))
    return 0;
  if (std::hypot(vh->dir_x, vh->dir_y) <= 0.000001f) return 0;
  const Size &z = sizes[vh->size >= 0 && vh->size <= 2 ? vh->size : 0];
  float fx = vh->dir_x * pl->cos_h - vh->dir_y * pl->sin_h;
  // Negated because screen y grows downwards. Only the direction matters, so the scale is left out
  // and the vector is normalised afterwards.
  float fy = -(vh->dir_x * pl->sin_h + vh->dir_y * pl->cos_h);
  const float len = std::hypot(fx, fy);
  fx /= len, fy /= len;
  const float hl = std::max(z.length_k * pl->radius, z.min_length) / 2;
  const float hw = std::max(z.width_k * pl->radius, z.min_width) / 2;
  const minimap_point_t c = minimap_to_screen(pl, vh->x, vh->y);
  const float px = -fy, py = fx;
  out[0] = {c.x + fx * hl + px * hw, c.y + fy * hl + py * hw};
  out[1] = {c.x + fx * hl - px * hw, c.y + fy * hl - py * hw};
  out[2] = {c.x - fx * hl - px * hw, c.y - fy * hl - py * hw};
  out[3] = {c.x - fx * hl + px * hw, c.y - fy * hl + py * hw};
  // A vehicle is dropped whole instead of being cut at the ring. `out` has already been written by
  // then, so it means something only when the result is 1.
  const float limit = pl->radius - 1;
  for (int i = 0; i < 4; ++i)
    if (!(std::hypot(out[i].x - pl->cx, out[i].y - pl->cy) <= limit)) return 0;
  return 1;
}

void minimap_waypoint_place(const minimap_place_t *pl, float wx, float wy, minimap_waypoint_t *out) {
  if (!pl || !out) return;
  *out = minimap_waypoint_t{};
  const minimap_point_t p = minimap_to_screen(pl, wx, wy);
  float dx = p.x - pl->cx, dy = p.y - pl->cy;
  const float t = std::hypot(dx, dy);
  if (t > 0.001f)
    dx /= t, dy /= t;
  else
    dx = 0, dy = -1;
  out->dir_x = dx, out->dir_y = dy;
  // With radius 100, a target 90 pixels out is pinned at 84 and one at 50 stays at 50. One at 10
  // is pushed out to 26, clear of the player's arrow; a target at the centre itself is shown
  // straight above it.
  if (t > 0.84f * pl->radius) {
    out->pinned = 1;
    out->x = pl->cx + dx * 0.84f * pl->radius;
    out->y = pl->cy + dy * 0.84f * pl->radius;
  } else {
    out->inside = 1;
    const float r = std::max(0.26f * pl->radius, t);
    out->x = pl->cx + dx * r;
    out->y = pl->cy + dy * r;
  }
}

// Keeps `out` sorted by insertion, with `dist` moving in step. With room for two, distances 30,
// 10, 20 give 30, then 10 and 30, then 10 and 20. Equal distances keep their input order.
int32_t minimap_creatures_select(const minimap_animal_t *entries, int32_t n, minimap_creature_t *out, int32_t max,
                                 float px, float py, float range) {
  if (!entries || !out || max <= 0 || !(range > 0)) return 0;
  const int32_t cap = std::min<int32_t>(max, CP_MAX_CREATURES);
  float dist[CP_MAX_CREATURES];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const minimap_animal_t &e = entries[i];
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) continue;
    const float d = std::hypot(e.x - px, e.y - py);
    if (!(d <= range)) continue;
    if (count == cap) {
      if (!(d < dist[count - 1])) continue;
      // When full, a nearer creature takes the place of the farthest; dropping the last entry
      // first also keeps the shift below within the arrays.
      --count;
    }
    int32_t at = count;
    while (at > 0 && dist[at - 1] > d) {
      dist[at] = dist[at - 1];
      out[at] = out[at - 1];
      --at;
    }
    dist[at] = d;
    out[at] = minimap_creature_t{e.x, e.y, minimap_creature_kind(0, int32_t(e.engaged != 0)) == 2 ? 1 : 0,
                                 minimap_creature_size_class(e.size)};
    ++count;
  }
  return count;
}

// The range shrinks with zoom from 90 down to 50 world units: zoom 2 gives 90, zoom 4 gives 75 and
// zoom 6 gives 50, which meets the fixed value used beyond it.
float minimap_creature_range(float zoom) {
  if (zoom < 1) return 90;
  if (zoom > 6) return 50;
  return std::min(300.0f / zoom, 90.0f);
}

int32_t minimap_creature_kind(int32_t first, int32_t second) {
  return first ? 0 : second ? 2 : 1;
}

// Lower limits are inclusive, so a size of exactly 2 is class 1. Unusable sizes also become class
// 1, whose marker factor is 1.
int32_t minimap_creature_size_class(float size) {
  if (!std::isfinite(size) || !(size > 0)) return 1;
  return size < 2 ? 0 : size < 4 ? 1 : size < 6 ? 2 : 3;
}

float minimap_creature_marker_radius(int32_t size_class, float radius) {
  static const float factors[4] = {0.75f, 1.0f, 1.25f, 1.5f};
  const float f = size_class >= 0 && size_class <= 3 ? factors[size_class] : 1.0f;
  return radius * 0.03f * f;
}

}  // extern "C"
