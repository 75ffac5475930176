// The pointer arrow and the control glyphs, evaluated as anti-aliased distances.
#include "fe_glyph.h"

#include <cmath>
#include <cstring>

#include "dvh_bindings.h"
#include "dvh_prompt.h"
#include "fe_math.h"

namespace {

// Draws a colour with components from 0 to 1 over the pixel at coverage a. Colour and alpha are
// weighted alike, so a pixel that starts at 0 ends up premultiplied: white at 0.5 gives 128 in all
// four channels. Coverage is capped at 1 to keep every channel within its byte.
void blend(uint32_t &px, double r, double g, double b, double a) {
  if (a <= 0) return;
  if (a > 1) a = 1;
  const double cs[3] = {r, g, b};
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const int sh = 16 - 8 * k;
    const double old = double((px >> sh) & 255);
    out |= uint32_t(old * (1 - a) + cs[k] * 255 * a + 0.5) << sh;
  }
  out |= uint32_t(double(px >> 24) * (1 - a) + 255 * a + 0.5) << 24;
  px = out;
}

// The corners are in units of u with the tip at the origin and y growing downwards. The last
// corner joins the first again.
const double k_arrow[7][2] = {{0, 0},      {0, 15.5},   {3.7, 12.1}, {6.3, 18},
                              {8.7, 16.9}, {6.1, 11.3}, {10.9, 11.3}};

// Projects the point on the line and clamps the result to the segment, so past an end the distance
// is to that end point. For a = (0, 0), b = (10, 0) and the point (13, 4), t is cut from 1.3 to 1
// and the distance is 5. A segment of zero length counts as a point.
double segment(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  const double l2 = vx * vx + vy * vy;
  const double t = l2 > 0 ? fe::clamp01((wx * vx + wy * vy) / l2) : 0;
  const double dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

double arrow_distance(double x, double y, double u, int *inside) {
  double best = 1e30;
  int crossings = 0;
  for (int i = 0; i < 7; ++i) {
    const double ax = k_arrow[i][0] * u, ay = k_arrow[i][1] * u;
    const double bx = k_arrow[(i + 1) % 7][0] * u, by = k_arrow[(i + 1) % 7][1] * u;
    const double d = segment(x, y, ax, ay, bx, by);
    if (d < best) best = d;
    // A ray to the right counts the edges it crosses; an odd count means inside. Because one side
    // of the test is strict, a shared corner isn't counted twice and level edges are skipped, so
    // by - ay can't be zero in the division.
    if ((ay > y) != (by > y)) {
      const double cx = ax + (y - ay) / (by - ay) * (bx - ax);
      if (cx > x) ++crossings;
    }
  }
  if (inside) *inside = crossings & 1;
  return best;
}

// The result is the side of the square buffer in pixels, including room for the outline and
// shadow. Scale 1 gives ceil(13.02) + 6 = 20. fe_paint_cursor must be given the same scale, as it
// doesn't check that the arrow fits.
int32_t fe_cursor_size(double scale) {
  return int32_t(std::ceil(scale * 21 * 0.62)) + 6;
}

void fe_paint_cursor(uint32_t *pixels, int32_t size, int32_t *hot_x, int32_t *hot_y, double scale) {
  const double u = scale * 0.62;
  double w = 0.16 * u, pad;
  // The outline never gets thinner than 1.2 pixels, and in both branches the padding is the
  // outline width plus 2.
  if (w > 1.2) {
    pad = w + 2;
  } else {
    pad = 3.2;
    w = 1.2;
  }
  // Without a pixel buffer only the hot spot is reported.
  if (pixels)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) {
        uint32_t &p = pixels[size_t(i) * size_t(size) + size_t(j)];
        p = 0;
        const double px = j + 0.5 - pad, py = i + 0.5 - pad;
        int in = 0, in2 = 0;
        const double d = arrow_distance(px, py, u, &in);
        // The shadow is the same arrow moved right and down. It has strength 0.4 inside and fades
        // out smoothly over 1.2 u outside; halfway through the fade it is 0.2.
        const double d2 = arrow_distance(px - 0.9 * u, py - 1.2 * u, u, &in2);
        double s = 0.4;
        if (!in2) {
          const double t = d2 / (1.2 * u);
          const double ss = t < 0 ? 0 : t > 1 ? 1 : t * t * (3 - 2 * t);
          s = 0.4 * (1 - ss);
        }
        // The outline covers the whole arrow and a band w around it, and the fill starts w inside
        // the edge. With w = 1.2 the fill rises from 0 at depth 0.7 to 1 at depth 1.7, a ramp one
        // pixel wide.
        const double o = in ? 1 : fe::clamp01(w + 0.5 - d);
        const double f = in ? fe::clamp01(d - w + 0.5) : 0;
        const double t = fe::clamp01(py / (18 * u));
        // The order matters: the outline covers the shadow, and the fill covers the middle of the
        // outline. The fill darkens from the tip downwards.
        blend(p, 0, 0, 0, s);
        blend(p, 0.07, 0.05, 0.03, o);
        blend(p, 0.93 - 0.21 * t, 0.90 - 0.24 * t, 0.83 - 0.27 * t, f);
      }
  if (hot_x) *hot_x = int32_t(pad);
  if (hot_y) *hot_y = int32_t(pad);
}

namespace {

void set_caption(pad_glyph *g, const char *text) {
  if (!text) return;
  // strncpy adds no terminator when the text fills all 15 bytes, so the last byte is set by hand.
  // Longer text is cut.
  std::strncpy(g->caption, text, 15);
  g->caption[15] = 0;
}

void pad_colours(pad_glyph *g) {
  g->colours[0] = 0x24272B, g->colours[1] = 0x6E737A, g->colours[2] = 0xF4F4F4, g->colours[3] = 0xD8DBDF;
  g->caption_colour = 0xF4F4F4;
}

// An index of 1 or 2 lights the left or right button, 3 lights the wheel, and 0 lights nothing;
// pad_glyph_coverage does this in layer 3.
void mouse(pad_glyph *g, uint8_t index) {
  *g = pad_glyph{};
  g->shape = 9, g->width = 0.8f, g->centre_x = 0.4f, g->centre_y = 0.5f, g->index = index;
  g->colours[0] = 0xEDEDED, g->colours[1] = 0x8C8C8C, g->colours[2] = 0x8C8C8C, g->colours[3] = 0x3C7FD8;
  g->caption_colour = 0xF4F4F4;
}

}  // namespace

// The record is built in a local and copied at the end, so a control outside 0 to 18 returns 0 and
// leaves *out as it was. The range of the control picks the shape, and the family changes only the
// look of controls 0 to 3 and the texts.
int pad_glyph_control(int32_t family, int32_t control, int32_t direction, int32_t level, pad_glyph *out) {
  if (!out || control < 0 || control > 18) return 0;
  pad_glyph g{};
  pad_colours(&g);
  g.width = 1, g.centre_x = 0.5f, g.centre_y = 0.5f;
  const char *text = dvh_pad_glyph_text(family, control);
  if (control <= 3) {
    if (family == 4) {
      // The index names the dot that is filled in layer 2; layer 3 draws the other three as rings.
      g.shape = 1, g.index = uint8_t(control), g.colours[3] = 0x9AA0A6;
    } else if (family == 1) {
      static const uint32_t k_marks[4] = {0x8FB8F0, 0xF0646E, 0xE59AD0, 0x4FD8B0};
      // Symbols count from 1, because 0 means a face without a drawn mark, as in the captioned
      // branch below.
      g.shape = 0, g.symbol = uint8_t(control + 1), g.caption_size = 0.52f, g.colours[2] = k_marks[control];
    } else {
      static const uint32_t k_captions[4] = {0x6CC24A, 0xE5483B, 0x3D8FE0, 0xF2C230};
      g.shape = 0, g.caption_size = 0.52f;
      set_caption(&g, text);
      if (family == 0) g.caption_colour = k_captions[control];
    }
  } else if (control <= 6) {
    const float n = float(text ? std::strlen(text) : 0);
    // The key widens with its text between two limits: five characters give 2.25, one character
    // gives 0.89 and is raised to 1.2. A null text counts as zero characters.
    float w = 0.34f * n + 0.55f;
    w = w < 1.2f ? 1.2f : w > 3.4f ? 3.4f : w;
    g.shape = 4, g.width = w, g.centre_x = w / 2, g.caption_size = 0.36f;
    set_caption(&g, text);
  } else if (control <= 8) {
    g.shape = 7, g.caption_size = 0.34f;
    set_caption(&g, text);
  } else if (control <= 10) {
    g.shape = 2, g.width = 1.5f, g.centre_x = 0.75f, g.caption_size = 0.42f;
    set_caption(&g, text);
  } else if (control <= 14) {
    // Controls 11 to 14 become indices 1 to 4, which are up, down, left and right in k_dirs.
    g.shape = 5, g.index = uint8_t(control - 10);
  } else if (control <= 16) {
    g.shape = 3, g.width = 1.3f, g.centre_x = 0.65f, g.caption_size = 0.42f;
    set_caption(&g, text);
  } else {
    g.shape = 6, g.caption_size = 0.30f, g.caption_colour = 0x1C1C1C;
    set_caption(&g, text);
    // A tilted stick moves its cap towards the direction. Direction 4 at level 2 puts centre_x at
    // 0.65. Other directions keep the cap centred and index 0, so no arc is drawn either.
    if (direction >= 1 && direction <= 4) {
      static const float k_dir[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
      g.index = uint8_t(direction);
      g.level = uint8_t(level <= 0 ? 1 : level > 2 ? 2 : level);
      const float k = g.level == 1 ? 0.075f : 0.15f;
      g.centre_x = 0.5f + k_dir[direction][0] * k, g.centre_y = 0.5f + k_dir[direction][1] * k;
    }
  }
  *out = g;
  return 1;
}

int pad_glyph_key(int32_t vk, const char *text, pad_glyph *out) {
  if (!out) return 0;
  // Mouse buttons need no text, so they are handled before the text is checked. Code 4, the middle
  // button, becomes index 3.
  if (vk == 1 || vk == 2 || vk == 4) {
    mouse(out, uint8_t(vk == 4 ? 3 : vk));
    return 1;
  }
  if (!text || !*text) return 0;
  pad_glyph g{};
  // The length is capped at the 15 characters a caption can hold. Three characters give a width of
  // 1.75; one gives 0.95 and is raised to 1.
  const float n = float(std::strlen(text) > 15 ? 15 : std::strlen(text));
  float w = 0.4f * n + 0.55f;
  w = w < 1.f ? 1.f : w > 4.2f ? 4.2f : w;
  g.shape = 8, g.width = w, g.centre_x = w / 2, g.centre_y = 0.5f, g.caption_size = 0.44f;
  g.colours[0] = 0xEDEDED, g.colours[1] = 0x8C8C8C, g.colours[2] = 0xF4F4F4, g.colours[3] = 0xD8DBDF;
  g.caption_colour = 0x1C1C1C;
  set_caption(&g, text);
  *out = g;
  return 1;
}

// A pad control takes precedence over the mouse, and the mouse over a key. A mouse token shows the
// mouse with no button lit.
int pad_glyph_token(const dvh_prompt_token_t *t, int32_t family, pad_glyph *out) {
  if (!t || !out) return 0;
  if (t->pad)
    return pad_glyph_control(family, int32_t(t->control), int32_t(t->direction), int32_t(t->push), out);
  if (t->mouse) {
    mouse(out, 0);
    return 1;
  }
  return pad_glyph_key(int32_t(t->key), t->label, out);
}

namespace {

// Turns a signed distance, negative inside, into coverage over a ramp one pixel wide: 0.5 on the
// edge, 1 from half a pixel inside.
float F(float d, float p) {
  const float v = 0.5f - d / p;
  return v < 0 ? 0.f : v > 1 ? 1.f : v;
}

// Signed distance to a box with half sizes hx and hy and corner radius c, measured from its
// centre. With hx = 0.46, hy = 0.16, c = 0.06 and the point (0.5, 0), qx is 0.1 and the result
// 0.04. The radius must not exceed either half size.
float rbox(float dx, float dy, float hx, float hy, float c) {
  const float qx = std::fabs(dx) - (hx - c), qy = std::fabs(dy) - (hy - c);
  const float mx = qx > 0 ? qx : 0, my = qy > 0 ? qy : 0;
  const float in = qx > qy ? qx : qy;
  return std::sqrt(mx * mx + my * my) + (in < 0 ? in : 0) - c;
}

float seg(float px, float py, float ax, float ay, float bx, float by) {
  return float(segment(px, py, ax, ay, bx, by));
}

// Signed distance to the silhouette, where the glyph is 1 high and g->width wide. An unknown shape
// is 1 away everywhere, so at small pixel sizes it covers nothing.
float outline(const pad_glyph *g, float x, float y) {
  const float cx = g->width / 2, dx = x - cx, dy = y - 0.5f, r = std::sqrt(dx * dx + dy * dy);
  switch (g->shape) {
    case 0:
    case 1:
    case 6:
    case 7:
      return r - 0.46f;
    case 2:
      return rbox(dx, dy, cx - 0.05f, 0.30f, 0.18f);
    case 3:
      return rbox(dx, dy, cx - 0.05f, 0.40f, y < 0.5f ? 0.30f : 0.12f);
    case 4:
      return seg(x, y, 0.34f, 0.5f, g->width - 0.34f, 0.5f) - 0.3f;
    case 5: {
      // The cross is the union of an upright and a level bar, hence the smaller of the two
      // distances.
      const float a = rbox(dx, dy, 0.16f, 0.46f, 0.06f), b = rbox(dx, dy, 0.46f, 0.16f, 0.06f);
      return a < b ? a : b;
    }
    case 8:
      return rbox(dx, dy, cx - 0.03f, 0.40f, 0.14f);
    case 9:
      return rbox(dx, dy, 0.30f, 0.46f, 0.28f);
    default:
      return 1.f;
  }
}

const float k_dirs[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};

}  // namespace

// Layer 0 is the silhouette, 1 its rim, and 2 and 3 the marks that depend on the shape. p is the
// size of one output pixel in glyph units and sets how soft the edges are.
float pad_glyph_coverage(const pad_glyph *g, int32_t layer, float x, float y, float p) {
  if (!g || layer < 0 || layer > 3) return 0;
  if (p <= 0) p = 0.01f;
  const float R = outline(g, x, y);
  const float cx = g->width / 2, dx = x - cx, dy = y - 0.5f, r = std::sqrt(dx * dx + dy * dy);
  if (layer == 0) return F(R, p);
  if (layer == 1) {
    const float f = F(R, p);
    if (f <= 0) return 0;
    // The rim is the silhouette minus a copy of it shrunk by the rim's thickness.
    return f - F(R + (g->shape == 5 ? 0.0525f : 0.075f), p);
  }
  if (layer == 2) {
    switch (g->shape) {
      case 0:
        switch (g->symbol) {
          case 1: {
            const float a = seg(x, y, cx - 0.16f, 0.34f, cx + 0.16f, 0.66f),
                        b = seg(x, y, cx - 0.16f, 0.66f, cx + 0.16f, 0.34f);
            return F((a < b ? a : b) - 0.035f, p);
          }
          case 2:
            // Taking the absolute value turns a filled outline into a stroke: here a ring of
            // radius 0.17, 0.035 to each side.
            return F(std::fabs(r - 0.17f) - 0.035f, p);
          case 3:
            return F(std::fabs(rbox(dx, dy, 0.155f, 0.155f, 0.02f)) - 0.035f, p);
          case 4: {
            float d = seg(x, y, cx, 0.31f, cx - 0.19f, 0.63f);
            d = std::fmin(d, seg(x, y, cx - 0.19f, 0.63f, cx + 0.19f, 0.63f));
            d = std::fmin(d, seg(x, y, cx + 0.19f, 0.63f, cx, 0.31f));
            return F(d - 0.035f, p);
          }
          default:
            return 0;
        }
      case 1: {
        static const float k_dots[4][2] = {{0, 0.72f}, {0.22f, 0.5f}, {-0.22f, 0.5f}, {0, 0.28f}};
        if (g->index > 3) return 0;
        const float ex = x - (cx + k_dots[g->index][0]), ey = y - k_dots[g->index][1];
        return F(std::sqrt(ex * ex + ey * ey) - 0.095f, p);
      }
      case 6: {
        // The centre is excluded because the next step divides by r.
        if (g->index == 0 || g->index > 4 || r == 0) return 0;
        // c is the cosine of the angle between the point and the tilt direction. The arc is full
        // from 0.88 upwards, half at 0.84 and gone at 0.8, about 37 degrees to either side.
        const float c = (dx * k_dirs[g->index][0] + dy * k_dirs[g->index][1]) / r;
        float arc = (c - 0.8f) / 0.08f;
        arc = arc < 0 ? 0 : arc > 1 ? 1 : arc;
        return F(std::fabs(r - 0.4225f) - 0.0375f, p) * arc;
      }
      case 9: {
        const float d =
            std::fmin(seg(x, y, cx, 0, cx, 0.44f), seg(x, y, cx - 0.32f, 0.44f, cx + 0.32f, 0.44f));
        // The lines between the buttons are clipped to the body inside its rim.
        return F(R + 0.075f, p) * F(d - 0.022f, p);
      }
      default:
        return 0;
    }
  }
  switch (g->shape) {
    case 1: {
      static const float k_dots[4][2] = {{0, 0.72f}, {0.22f, 0.5f}, {-0.22f, 0.5f}, {0, 0.28f}};
      float best = 0;
      for (int i = 0; i < 4; ++i) {
        // The chosen dot is left to layer 2, which fills it.
        if (i == g->index) continue;
        const float ex = x - (cx + k_dots[i][0]), ey = y - k_dots[i][1];
        best = std::fmax(best, F(std::fabs(std::sqrt(ex * ex + ey * ey) - 0.095f) - 0.02f, p));
      }
      return best;
    }
    case 5: {
      if (g->index == 0 || g->index > 4) return 0;
      const float ox = k_dirs[g->index][0] * 0.27f, oy = k_dirs[g->index][1] * 0.27f;
      const bool vertical = g->index <= 2;
      // The mark on the lit arm is longer along the direction it points in, so its half sizes swap
      // between vertical and level arms.
      return F(rbox(dx - ox, dy - oy, vertical ? 0.06f : 0.11f, vertical ? 0.11f : 0.06f, 0.04f), p);
    }
    case 6: {
      const float ex = x - g->centre_x, ey = y - g->centre_y;
      return F(std::sqrt(ex * ex + ey * ey) - 0.24f, p);
    }
    case 7:
      return F(std::fabs(r - 0.32f) - 0.025f, p);
    case 9:
      if (g->index == 3) return F(rbox(dx, y - 0.27f, 0.05f, 0.09f, 0.04f), p);
      // The lit button is the half of the body above the dividing line at 0.44. side rises from 0
      // to 1 over one pixel from the centre line, which keeps that edge smooth.
      if ((g->index == 1 || g->index == 2) && y < 0.44f) {
        float side = (g->index == 1 ? cx - x : x - cx) / p;
        side = side < 0 ? 0 : side > 1 ? 1 : side;
        return F(R + 0.075f, p) * side;
      }
      return 0;
    default:
      return 0;
  }
}
