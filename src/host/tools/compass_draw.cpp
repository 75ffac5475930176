// The HUD over the game view: world markers, the compass strip, the reminder, the notice and the
// Show Objective map view, then the minimap.
#include <algorithm>
#include <cmath>

#include "compass.h"
#include "level_actions.h"
#include "painter_internal.h"

namespace dmp {

namespace {

// Shared by the route chevrons, the target's edge arrow, the strip marker and the reminder text,
// so that all guidance has one colour.
const ImVec4 kMarker(1.0f, 0.84f, 0.22f, 1);

// A zero vector comes back unchanged instead of being divided by zero; (3, 4) becomes (0.6, 0.8).
ImVec2 norm(ImVec2 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y);
  return l > 0 ? ImVec2(v.x / l, v.y / l) : v;
}

// Draws the route chevrons first and the target last, so the target lies on top where they meet. v
// is the view rectangle as x, y, width, height, and everything is sized from the layout, so
// markers scale with the view.
void world_markers(ImDrawList *dl, const cp_hud_t *h, const float *v, const cp_layout_t &l) {
  const float a = h->alpha, o = l.outline;
  const float *target = h->waypoint;
  for (int32_t k = 0; k < std::min<int32_t>(h->route_count, CP_MAX_ROUTE); ++k) {
    cp_screen_t p, q;
    // A route point outside the view is skipped, not pinned to the edge; only the target gets an
    // edge arrow.
    if (!cp_project_in(&h->camera, h->route[k], &p, v[0], v[1], v[2], v[3], 0) || !p.on_screen) continue;
    // The last route point aims at the target itself, so the chevrons lead up to it.
    const float *next = k + 1 < h->route_count ? h->route[k + 1] : target;
    if (!cp_project_in(&h->camera, next, &q, v[0], v[1], v[2], v[3], 0)) continue;
    ImVec2 d(q.x - p.x, q.y - p.y);
    // Projections less than a pixel apart give no usable direction, nor does a next point at depth
    // 0.25 or less; the chevron then points straight up the screen. Writing the depth test as a
    // negation sends a NaN depth the same way.
    if (std::hypot(d.x, d.y) < 1 || !(q.depth > 0.25f))
      d = ImVec2(0, -1);
    else
      d = norm(d);
    const float s = 0.2f * l.strip_h;
    const ImVec2 pt(p.x, p.y);
    const ImVec2 tip(pt.x + d.x * s, pt.y + d.y * s);
    const ImVec2 base(pt.x - 0.3f * d.x * s, pt.y - 0.3f * d.y * s);
    const ImVec2 side(-d.y * s, d.x * s);
    // With d = (0, -1) and s = 10 the tip is 10 px above the point, and the arms end 3 px below
    // it, 10 px to each side.
    const ImVec2 line[3] = {ImVec2(base.x + side.x, base.y + side.y), tip, ImVec2(base.x - side.x, base.y - side.y)};
    // Each further chevron loses 8% of the HUD's opacity: the first has all of it, the sixth 60%.
    const float f = (1 - 0.08f * float(k)) * a;
    // The black line is twice as wide as the coloured one drawn over it, which leaves a rim of one
    // outline width on each side.
    dl->AddPolyline(line, 3, rgba(0, 0, 0, 0.6f * f), 0, 4 * o);
    dl->AddPolyline(line, 3, colour(kMarker, f), 0, 2 * o);
  }
  cp_screen_t w;
  if (!cp_project_in(&h->camera, target, &w, v[0], v[1], v[2], v[3], 2.5f * l.minor)) return;
  const float m = 0.26f * l.strip_h;
  if (w.on_screen) {
    diamond(dl, ImVec2(w.x, w.y), m, a, o);
    outlined_text(dl, l.minor, w.x, w.y + 1.4f * m, colour(kObjective), a, h->distance_text, o);
    return;
  }
  const ImVec2 p(w.x, w.y), d(w.dir_x, w.dir_y);
  // With d = (1, 0) and m = 10 the tip lies 12 px right of p and the base corners 10 px above and
  // below it.
  const ImVec2 tip(p.x + d.x * 1.2f * m, p.y + d.y * 1.2f * m);
  const ImVec2 b1(p.x - d.y * m, p.y + d.x * m), b2(p.x + d.y * m, p.y - d.x * m);
  dl->AddTriangleFilled(tip, b1, b2, colour(kMarker, a));
  const ImVec2 tri[3] = {tip, b1, b2};
  dl->AddPolyline(tri, 3, rgba(0, 0, 0, 0.8f * a), ImDrawFlags_Closed, 1.5f * o);
  const float z = l.minor;
  // The label goes behind the arrow, against its direction, which keeps it on the inner side of
  // the view edge.
  outlined_text(dl, z, p.x - d.x * 2.2f * m, p.y - d.y * 2.2f * m - 0.5f * z, colour(kObjective), a,
                h->distance_text, o);
}

void compass_strip(ImDrawList *dl, const cp_hud_t *h, const cp_layout_t &l) {
  const float a = h->alpha, o = l.outline, sh = l.strip_h, top = l.top;
  const ImU32 clear = rgba(0, 0, 0, 0), dark = rgba(0, 0, 0, 0.3f * a);
  // Colours run clockwise from the upper left corner, so the two halves are darkest where they
  // meet at the centre and fade out towards the ends.
  dl->AddRectFilledMultiColor(ImVec2(l.left, top), ImVec2(l.center_x, top + sh), clear, dark, dark, clear);
  dl->AddRectFilledMultiColor(ImVec2(l.center_x, top), ImVec2(l.right, top + sh), dark, clear, clear, dark);
  cp_tick_t ticks[CP_MAX_TICKS];
  const int32_t n = cp_ticks(ticks, CP_MAX_TICKS, h->heading);
  for (int32_t i = 0; i < n; ++i) {
    const cp_tick_t &t = ticks[i];
    const float op = a * cp_edge_fade(t.offset);
    if (op <= 0.01f) continue;
    // Tick offsets stay within 100 degrees of the heading, so the side result is not needed.
    const float x = cp_strip_x(&l, nullptr, t.offset);
    if (t.label) {
      const float z = t.cardinal ? l.major : l.minor;
      outlined_text(dl, z, x, top + (sh - z) / 2, colour(t.north ? kNorth : kWhite), op, t.label, o);
    } else {
      // Unlabelled ticks take the lower part of the strip: at a height of 50 px they run from 34
      // to 45 px below its top.
      const ImVec2 p0(x, top + sh - 0.32f * sh), p1(x, top + sh - 0.10f * sh);
      dl->AddLine(p0, p1, rgba(0, 0, 0, 0.7f * op), 3 * o);
      dl->AddLine(p0, p1, rgba(1, 1, 1, op), o);
    }
  }
  const float cx = l.center_x;
  dl->AddTriangleFilled(ImVec2(cx - 0.252f * sh, top - 0.036f * sh), ImVec2(cx + 0.252f * sh, top - 0.036f * sh),
                        ImVec2(cx, top + 0.234f * sh), rgba(0, 0, 0, 0.7f * a));
  dl->AddTriangleFilled(ImVec2(cx - 0.18f * sh, top), ImVec2(cx + 0.18f * sh, top), ImVec2(cx, top + 0.18f * sh),
                        rgba(1, 1, 1, a));
  if (!h->waypoint_on) return;
  int32_t side = 0;
  // The bearing is already relative to the heading when navigate stores it, so it serves directly
  // as a strip offset.
  const float x = cp_strip_x(&l, &side, h->waypoint_bearing);
  const float yc = top + sh - 0.072f * sh, m = 0.24f * sh;
  ImVec2 pts[4];
  int count;
  // A target within the strip's range gets a diamond; beyond it, a triangle points off the end it
  // lies past. For side 1 and m = 10 the back edge is at x - 7 and the tip at x + 9.
  if (side == 0) {
    pts[0] = ImVec2(x, yc - m), pts[1] = ImVec2(x + m, yc), pts[2] = ImVec2(x, yc + m), pts[3] = ImVec2(x - m, yc);
    count = 4;
  } else {
    const float sd = float(side);
    pts[0] = ImVec2(x - sd * 0.7f * m, yc - m), pts[1] = ImVec2(x + sd * 0.9f * m, yc);
    pts[2] = ImVec2(x - sd * 0.7f * m, yc + m);
    count = 3;
  }
  dl->AddConvexPolyFilled(pts, count, colour(kMarker, a));
  dl->AddPolyline(pts, count, rgba(0, 0, 0, 0.8f * a), ImDrawFlags_Closed, 1.5f * o);
  if (h->distance_text[0]) {
    const float half = text_size(l.minor, h->distance_text).x / 2;
    // Keeps the whole label within the strip: with edges 100 and 500 and a half width of 30, x =
    // 490 becomes 470. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires, when the text is wider than the strip.
    const float tx = std::clamp(x, l.left + half, std::max(l.left + half, l.right - half));
    outlined_text(dl, l.minor, tx, l.row1, colour(kObjective), a, h->distance_text, o);
  }
}

void reminder(ImDrawList *dl, const cp_hud_t *h, const cp_layout_t &l) {
  const float z = l.text, a = h->reminder_alpha;
  const ImVec2 size = text_size(z, h->reminder_text);
  const float left = std::floor(l.center_x - size.x / 2), top = std::floor(l.row2);
  const float px = float(cp_outline_px(&l));
  // The outline is 16 black copies of the text on a circle around its place, one every 22.5
  // degrees; the coloured copy must come after them.
  for (int i = 0; i < 16; ++i) {
    const double ang = double(i) * 22.5 * 3.14159265358979323846 / 180.0;
    dl->AddText(main_font(), z, ImVec2(left + px * float(std::cos(ang)), top + px * float(std::sin(ang))),
                rgba(0, 0, 0, a), h->reminder_text);
  }
  dl->AddText(main_font(), z, ImVec2(left, top), colour(kMarker, a), h->reminder_text);
}

void map_view(ImDrawList *dl, const cp_hud_t *h, const cp_layout_t &l, float view_h) {
  const level_actions_map_t *m = h->map_view;
  if (!m || !m->cells || m->columns < 1 || m->rows < 1) return;
  // The picture fills the top left part of a 256 by 256 texture, so sizes are capped there and the
  // texture coordinates divide by 256: 128 columns end at u = 0.5.
  const int32_t pw = int32_t(std::min<uint32_t>(m->columns, 256)), ph = int32_t(std::min<uint32_t>(m->rows, 256));
  float bx, by, bw, bh;
  cp_map_box(&l, pw, ph, &bx, &by, &bw, view_h, &bh);
  const float a = h->map_view_alpha, o = float(cp_outline_px(&l));
  dl->AddRectFilled(ImVec2(bx - 2 * o, by - 2 * o), ImVec2(bx + bw + 2 * o, by + bh + 2 * o), rgba(0, 0, 0, 0.75f * a));
  dl->AddImage(map_texture(m), ImVec2(bx, by), ImVec2(bx + bw, by + bh), ImVec2(0, 0),
               ImVec2(float(pw) / 256.0f, float(ph) / 256.0f), rgba(1, 1, 1, a));
  dl->AddRect(ImVec2(bx - o, by - o), ImVec2(bx + bw + o, by + bh + o), rgba(0.78f, 0.84f, 0.72f, 0.7f * a),
              0, 0, o);
  const ImVec2 c(bx + h->map_cursor[0] * bw, by + h->map_cursor[1] * bh);
  const float r = std::max(0.025f * bh, 4.0f);
  // A hollow ring marks a player outside the map, held at its edge; a filled disc marks the true
  // place.
  if (h->map_cursor_clamped) {
    dl->AddCircle(c, r, rgba(0, 0, 0, 0.95f * a), 16, 3 * o);
    dl->AddCircle(c, r, rgba(1, 1, 1, a), 16, 1.5f * o);
  } else {
    dl->AddCircleFilled(c, r, rgba(1, 1, 1, a), 16);
    dl->AddCircle(c, r, rgba(0, 0, 0, 0.95f * a), 16, 1.5f * o);
  }
}

}  // namespace

void draw_hud(ImDrawList *dl, const cp_hud_t *h, const float view[4]) {
  cp_layout_t l;
  cp_layout_in(&l, view[0], view[1], view[2], view[3]);
  if (h->waypoint_on && h->camera_valid) world_markers(dl, h, view, l);
  if (h->compass_on) compass_strip(dl, h, l);
  // The controls hint is drawn over the HUD under the strip: the texts below the strip move down
  // past it, with the map view under them.
  const float past_hint = view[1] + h->hint_bottom - l.row2;
  // Both rows move by the same amount, which keeps their spacing: with the view at y = 0, row2 at
  // 90 and the hint ending at 120, each moves down 30 px. The distance label in row1 stays put.
  if (h->hint_bottom > 0 && past_hint > 0) l.row2 += past_hint, l.row3 += past_hint;
  if (h->reminder_text[0]) reminder(dl, h, l);
  if (h->notice[0]) outlined_text(dl, l.minor, l.center_x, l.row3, colour(kFeedback), 1.0f, h->notice, l.outline);
  if (h->map_view) map_view(dl, h, l, view[3]);
  draw_minimap(dl, h, view, l);
}

}  // namespace dmp
