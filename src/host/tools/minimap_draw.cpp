// The minimap over a Dear ImGui draw list: disc, land, water, landmarks, vehicles, creatures,
// waypoint, player arrow and rings; or the rings and a message when the level has no map.
#include <algorithm>
#include <cmath>

#include "minimap.h"
#include "painter_internal.h"

namespace dmp {

namespace {

const ImVec4 kMarker(1.0f, 0.84f, 0.22f, 1);

// Context passed through the callback's user pointer. It can live on the stack of draw_minimap
// because the polygons are all emitted before minimap_layer_shapes returns.
struct Fill {
  ImDrawList *dl;
  ImU32 colour;
};

// The cast relies on minimap_point_t being two floats laid out like ImVec2; adding a field to it
// would break the drawing here and in the landmark and vehicle code.
void fill_polygon(void *user, const minimap_point_t *points, int32_t count) {
  const Fill *f = static_cast<const Fill *>(user);
  f->dl->AddConvexPolyFilled(reinterpret_cast<const ImVec2 *>(points), count, f->colour);
}

// Uses the same side count as the clip, so the dark 3-pixel outline follows the cut edges of the
// map shapes.
void rings(ImDrawList *dl, const minimap_place_t &p) {
  const ImVec2 c(p.cx, p.cy);
  dl->AddCircle(c, p.radius, rgba(0.03f, 0.04f, 0.03f, 0.95f), MINIMAP_RING_SIDES, 3);
  dl->AddCircle(c, p.radius - 1.5f, rgba(0.78f, 0.84f, 0.72f, 0.55f), MINIMAP_RING_SIDES, 1);
}

void landmarks(ImDrawList *dl, const minimap_place_t &p, const minimap_map_t *map) {
  // Paint order: class 2 lies at the bottom and class 3 on top. The list is scanned once per
  // class, and a landmark with a class outside 0..3 is not drawn.
  static const int32_t order[4] = {2, 0, 1, 3};
  for (int32_t cls : order)
    for (uint64_t i = 0; i < map->landmark_count; ++i) {
      const minimap_landmark_t &lm = map->landmarks[i];
      if (lm.class_ != cls) continue;
      minimap_point_t corners[4], clipped[MINIMAP_CLIP_MOST];
      if (!minimap_landmark_corners(&p, &lm, corners)) continue;
      const int32_t n = minimap_clip_polygon(&p, corners, 4, clipped);
      if (n < 3) continue;
      const ImVec2 *pts = reinterpret_cast<const ImVec2 *>(clipped);
      const ImU32 fill = cls == 2   ? rgba(0.42f, 0.39f, 0.31f, 1)
                         : cls == 0 ? rgba(0.58f, 0.58f, 0.61f, 1)
                                    : rgba(0.86f, 0.86f, 0.89f, 1);
      dl->AddConvexPolyFilled(pts, n, fill);
      if (cls != 2) dl->AddPolyline(pts, n, rgba(0.07f, 0.07f, 0.08f, 0.85f), ImDrawFlags_Closed, 1);
    }
}

void vehicles(ImDrawList *dl, const minimap_place_t &p, const minimap_map_t *map) {
  for (uint64_t i = 0; i < map->vehicle_count; ++i) {
    minimap_point_t corners[4];
    // No ring clip is needed here, since vehicles that reach past the ring are refused by this
    // call.
    if (!minimap_vehicle_corners(&p, &map->vehicles[i], corners)) continue;
    const ImVec2 *pts = reinterpret_cast<const ImVec2 *>(corners);
    dl->AddConvexPolyFilled(pts, 4, rgba(0.96f, 0.46f, 0.06f, 1));
    dl->AddPolyline(pts, 4, rgba(0, 0, 0, 0.85f), ImDrawFlags_Closed, 1);
  }
}

void creatures(ImDrawList *dl, const minimap_place_t &p, const cp_hud_t *h) {
  // Must match the table in minimap_creature_marker_radius. The ring test below works out the
  // marker's size from this copy, while the drawn size comes from that function.
  static const float factors[4] = {0.75f, 1.0f, 1.25f, 1.5f};
  for (int32_t i = 0; i < std::min<int32_t>(h->creature_count, CP_MAX_CREATURES); ++i) {
    const minimap_creature_t &c = h->creatures[i];
    const float f = c.size_class >= 0 && c.size_class <= 3 ? factors[c.size_class] : 1.0f;
    const minimap_point_t s = minimap_to_screen(&p, c.x, c.y);
    // The marker is shown only if it fits whole, including its 1-pixel border. With radius 100 and
    // factor 1 it is 3 pixels, so the centre may be at most 96 pixels out.
    if (!(std::hypot(s.x - p.cx, s.y - p.cy) <= p.radius - 0.03f * p.radius * f - 1)) continue;
    const float m = minimap_creature_marker_radius(c.size_class, p.radius);
    dl->AddCircleFilled(ImVec2(s.x, s.y), m + 1, rgba(0, 0, 0, 0.85f), 12);
    dl->AddCircleFilled(ImVec2(s.x, s.y), m, c.engaged ? rgba(0.92f, 0.16f, 0.14f, 1) : rgba(0.42f, 0.88f, 0.30f, 1),
                        12);
  }
}

void waypoint(ImDrawList *dl, const minimap_place_t &p, const cp_hud_t *h) {
  minimap_waypoint_t w;
  minimap_waypoint_place(&p, h->map_waypoint[0], h->map_waypoint[1], &w);
  if (w.pinned) {
    const float s = 0.1f * p.radius;
    const ImVec2 d(w.dir_x, w.dir_y), c(w.x, w.y);
    // The tip lies s ahead along the direction and the base corners s/2 behind and s/2 to either
    // side. Pinned at 0.84 of the radius, the tip reaches 0.94 and stays inside the ring.
    const ImVec2 pts[3] = {ImVec2(c.x + d.x * s, c.y + d.y * s),
                           ImVec2(c.x - d.x * s / 2 - d.y * s / 2, c.y - d.y * s / 2 + d.x * s / 2),
                           ImVec2(c.x - d.x * s / 2 + d.y * s / 2, c.y - d.y * s / 2 - d.x * s / 2)};
    dl->AddTriangleFilled(pts[0], pts[1], pts[2], colour(kMarker));
    dl->AddPolyline(pts, 3, rgba(0, 0, 0, 0.8f), ImDrawFlags_Closed, 1.5f);
  } else {
    diamond(dl, ImVec2(w.x, w.y), 0.07f * p.radius, 1.0f, 1.0f);
  }
}

void player(ImDrawList *dl, const minimap_place_t &p) {
  const float s = 0.105f * p.radius;
  // The arrow always points up because the map turns beneath it.
  const ImVec2 c(p.cx, p.cy), d(0, -1), side(d.y, -d.x);
  const ImVec2 tip(c.x + 1.0533f * s * d.x, c.y + 1.0533f * s * d.y);
  const ImVec2 back(c.x - 0.7267f * s * d.x, c.y - 0.7267f * s * d.y);
  const ImVec2 second(back.x + 0.72f * s * side.x, back.y + 0.72f * s * side.y);
  const ImVec2 fourth(back.x - 0.72f * s * side.x, back.y - 0.72f * s * side.y);
  const ImVec2 notch(c.x - 0.3267f * s * d.x, c.y - 0.3267f * s * d.y);
  const ImU32 white = rgba(1, 1, 1, 1);
  // The notch makes the outline concave, so it is filled as two triangles that share the line from
  // tip to notch.
  dl->AddTriangleFilled(tip, second, notch, white);
  dl->AddTriangleFilled(tip, notch, fourth, white);
  const ImVec2 outline[4] = {tip, second, notch, fourth};
  dl->AddPolyline(outline, 4, rgba(0, 0, 0, 0.95f), ImDrawFlags_Closed, 1.6f);
}

}  // namespace

// Paints from back to front: disc, land, water, landmarks, vehicles, creatures, waypoint, player
// and rings. With no map, only the disc, the rings and the level message appear.
void draw_minimap(ImDrawList *dl, const cp_hud_t *h, const float view[4], const cp_layout_t &layout) {
  if (!h->minimap_on) return;
  const minimap_bounds_t *bounds = minimap_bounds(h->level);
  // For a level from the source, this second lookup refills the record `bounds` points to, so both
  // pointers describe the same level as long as the code passed is the same.
  const minimap_map_t *map = bounds ? minimap_map(h->level) : nullptr;
  minimap_place_t p;
  if (bounds && map) {
    if (!minimap_place_facing(view, &p, h->player[0], h->player[1], h->heading, 2)) return;
    dl->AddCircleFilled(ImVec2(p.cx, p.cy), p.radius, rgba(0.04f, 0.06f, 0.05f, 0.62f), MINIMAP_RING_SIDES);
    // Map fills are drawn without anti-aliased edges: neighbouring shapes must meet without seams.
    const ImDrawListFlags flags = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    Fill land{dl, rgba(0.17f, 0.30f, 0.15f, 1)}, water{dl, rgba(0.13f, 0.40f, 0.80f, 1)};
    minimap_layer_shapes(&p, bounds, map, 1, fill_polygon, &land);
    // Drawn after land so that water covers it where the two smoothed shapes overlap.
    minimap_layer_shapes(&p, bounds, map, 2, fill_polygon, &water);
    landmarks(dl, p, map);
    vehicles(dl, p, map);
    // Restored before the creatures so that the round markers and the arrows get the list's usual
    // edge smoothing back.
    dl->Flags = flags;
    creatures(dl, p, h);
    if (h->map_waypoint_on) waypoint(dl, p, h);
    player(dl, p);
    // Last, so that the outline covers the unsmoothed edges where shapes were cut at the ring.
    rings(dl, p);
    return;
  }
  if (!h->map_message[0]) return;
  if (!minimap_place_facing(view, &p, h->player[0], h->player[1], h->heading, 2)) return;
  dl->AddCircleFilled(ImVec2(p.cx, p.cy), p.radius, rgba(0.04f, 0.06f, 0.05f, 0.62f), MINIMAP_RING_SIDES);
  rings(dl, p);
  float z = layout.minor;
  const float w = text_size(z, h->map_message).x;
  // Scales the text down to at most 1.7 radii wide: with radius 100, a message 200 pixels wide is
  // drawn at 0.85 of its size.
  if (w > 1.7f * p.radius) z *= 1.7f * p.radius / w;
  outlined_text(dl, z, p.cx, p.cy - 0.5f * z, rgba(0.85f, 0.88f, 0.82f, 1), 1.0f, h->map_message, layout.outline);
}

}  // namespace dmp
