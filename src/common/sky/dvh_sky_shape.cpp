// Layer meshes around the camera and their projection into the game's sky rectangle.
#include <math.h>

#include <cstring>
#include <initializer_list>

#include "dvh_sky.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kRadius = 3500.0f;

float radians(float degrees) {
  return degrees * kPi / 180.0f;
}
// Keeps the sign of x: 1.25 gives 0.25 and -1.25 gives -0.25.
float frac(float x) {
  return fmodf(x, 1.0f);
}
float clamp(float v, float lo, float hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

struct Vec {
  float x, y, z;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(float s, Vec a) {
  return {s * a.x, s * a.y, s * a.z};
}
float dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Writes one vertex of ten floats: position, u, v, four colour channels, fog. dvh_sky_project
// copies the last seven as one block, so the order must match there. A fog of 1 means no fog and 0
// means full fog.
void put(dvh_sky_mesh_t *mesh, int i, Vec p, float u, float v, const float *colour, float fog) {
  float *out = mesh->vertices[i];
  out[0] = p.x, out[1] = p.y, out[2] = p.z, out[3] = u, out[4] = v;
  std::memcpy(out + 5, colour, 4 * sizeof(float));
  out[9] = fog;
}

void tri(dvh_sky_mesh_t *mesh, int a, int b, int c) {
  mesh->indices[mesh->index_count++] = static_cast<uint16_t>(a);
  mesh->indices[mesh->index_count++] = static_cast<uint16_t>(b);
  mesh->indices[mesh->index_count++] = static_cast<uint16_t>(c);
}

// Both limits are compared with a measure that is 1 at the horizon and falls towards the zenith,
// so fog thickens downwards from start to end.
struct Fog {
  float start, end;
};

// Builds six rings of 24 vertices from the horizon up, joined by bands and closed by a flat cap.
// Colour blends from horizon to top, and the texture is laid out as if on a plane overhead that
// slides with the camera and time.
int dome(const dvh_sky_t *sky, const dvh_sky_layer_t *l, const dvh_sky_view_t *view, Fog fog,
         dvh_sky_mesh_t *mesh) {
  // Sine and cosine of each ring's elevation, from the horizon upwards.
  static const float kRings[6][2] = {{0.0f, 1.0f},           {0.268838f, 0.963185f}, {0.515382f, 0.856961f},
                                     {0.721388f, 0.692532f}, {0.874639f, 0.484775f}, {0.968472f, 0.249121f}};
  // The bias lifts the lowest ring and shrinks the span above it, so the top stays near 1400. With
  // a bias of 0.25, hb is 350 and span is 1050.
  float hb = l->horizon_height_bias * 1400.0f;
  float span = 1400.0f - hb;
  float hc = span * l->curvature + hb;
  float rest = 1400.0f - hc;
  float scale = view->texture_scale * l->uv_scale / 256.0f;
  float h = sky->height_given ? sky->height : view->height;
  // Climbing lowers the cloud height in proportion, but never below 100.
  if (l->absolute_height_strength != 0.0f)
    h = fmaxf(h - view->camera[2] * l->absolute_height_strength, 100.0f);
  float hh = h + l->height_offset;
  float t = view->time * l->uv_scroll_speed;
  // Only whole repeats are dropped from the camera and scroll terms. That changes nothing on a
  // texture that wraps both ways, as the dome's does, and keeps coordinates small far from the
  // origin.
  float ub = frac(scale * view->camera[0]) + frac(view->scroll_u * t / 256.0f) + l->offset_u;
  float vb = frac(scale * view->camera[1]) + frac(t * view->scroll_v / 256.0f) + l->offset_v;
  float rotation = radians(-l->horizon_colour2_rotation);
  float cos_r = cosf(rotation), sin_r = sinf(rotation);
  float around[24][2];  // the same 24 directions on every ring
  for (int i = 0; i < 24; ++i) {
    float a = radians(-15.0f * static_cast<float>(i));
    around[i][0] = cosf(a), around[i][1] = sinf(a);
  }

  for (int k = 0; k < 6; ++k) {
    float s = kRings[k][0], c = kRings[k][1];
    float z = s * span + hb;
    float ring = rest * s + 400.0f - hb + hc;
    // Stretches the texture coordinates by ring; the ratio falls as the ring rises, so the texture
    // repeats more tightly towards the horizon. A zero divisor gives 0 here, and the coordinates
    // below then fall back to the plain offsets.
    float q = ring != 0.0f ? (400.0f + hh - hb) / ring : 0.0f;
    // The divisor is 1 minus the cosine of the top ring, so g runs from 0 at the horizon to
    // exactly 1 at the top ring.
    float g = (1.0f - c) / 0.750879f;
    float f = powf(clamp(g, 0.0f, 1.0f), l->gradient_curve);
    float vertex_fog = 1.0f;
    if (l->fogged) {
      // Testing both ends first means the division is reached only when end is greater than start,
      // so it cannot divide by zero.
      if (c <= fog.start)
        vertex_fog = 1.0f;
      else if (c >= fog.end)
        vertex_fog = 0.0f;
      else
        vertex_fog = 1.0f - (c - fog.start) / (fog.end - fog.start);
    }
    for (int i = 0; i < 24; ++i) {
      float ca = around[i][0], sa = around[i][1];
      Vec p{ca * c * kRadius, sa * c * kRadius, z};
      float u = ring != 0.0f ? q * p.x * scale + ub : ub;
      float v = ring != 0.0f ? q * p.y * scale + vb : vb;
      float m = 0.0f;
      if (l->horizon2_given) {
        // Half the cosine of the angle from the rotated axis, plus a half: 1 along the axis, 0
        // opposite. So m goes from the first horizon colour at 0 to the second at 1. Dividing by c
        // takes out the ring's size.
        float w = ((ca * c) * cos_r - (sa * c) * sin_r) / (c > 0.0f ? c : 1.0f) * 0.5f + 0.5f;
        m = 1.0f - powf(clamp(w, 0.0f, 1.0f), l->horizon_gradient_curve);
      }
      float colour[4];
      for (int ch = 0; ch < 4; ++ch) {
        float horizon = l->colour_horizon[ch] + (l->colour_horizon2[ch] - l->colour_horizon[ch]) * m;
        colour[ch] = horizon + (l->colour_top[ch] - horizon) * f;
      }
      if (l->fog_as_alpha) colour[3] *= vertex_fog;
      put(mesh, 24 * k + i, p, u, v, colour, vertex_fog);
    }
  }
  mesh->vertex_count = 144;
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < 24; ++j) {
      // The modulo joins the last vertex of a ring to its first, so positions close without a
      // doubled column.
      int a = 24 * k + j, b = 24 * k + (j + 1) % 24;
      tri(mesh, a, b, a + 24);
      tri(mesh, b, b + 24, a + 24);
    }
  // Covers the top ring, vertices 120 to 143, with a fan of 22 triangles from its first vertex.
  for (int j = 121; j <= 142; ++j) tri(mesh, 120, j, j + 1);
  return 1;
}

// Builds a rectangle facing the camera at the given elevation and azimuth, and cuts off what lies
// below the horizon. Returns 0 when nothing is left above it.
int body(const dvh_sky_layer_t *l, Fog fog, dvh_sky_mesh_t *mesh, float aspect) {
  if (aspect <= 0.0f) aspect = 1.0f;
  float w = l->width_scale * 250.0f;
  float e = l->height_scale * 250.0f * aspect;
  float el = radians(l->elevation), az = radians(l->azimuth);
  float ce = cosf(el), se = sinf(el), ca = cosf(az), sa = sinf(az);
  // Azimuth 0 at elevation 0 lies along +y, and a growing azimuth turns towards -x. With up and
  // side this forms a perpendicular set, which keeps the rectangle square to the view line.
  Vec centre = kRadius * Vec{-ce * sa, ce * ca, se};
  Vec up{se * sa, -se * ca, ce};
  Vec side{ca, sa, 0.0f};
  Vec corner[4] = {centre + e * up - w * side, centre + e * up + w * side, centre - e * up + w * side,
                   centre - e * up - w * side};
  float v_top = 0.0f, v_bottom = 1.0f;
  // side has no z part, so corners 0 and 1 share one height, as do 2 and 3; testing one of each
  // pair is enough.
  float zt = corner[0].z, zb = corner[3].z;
  if (zt < 0.0f && zb < 0.0f) return 0;
  if (zt < 0.0f) {
    float f = zt / (zt - zb);
    corner[0] = corner[0] + f * (corner[3] - corner[0]);
    corner[1] = corner[1] + f * (corner[2] - corner[1]);
    v_top = f;
  } else if (zb < 0.0f) {
    // Moves the lower corners up to height 0 and cuts the texture by the same share. With zt = 300
    // and zb = -100, f is 0.25, so they rise a quarter of the way and v_bottom becomes 0.75.
    float f = zb / (zb - zt);
    corner[3] = corner[3] + f * (corner[0] - corner[3]);
    corner[2] = corner[2] + f * (corner[1] - corner[2]);
    v_bottom = 1.0f - f;
  }
  static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
  bool burn = l->blend == DVH_SKY_BURN || l->blend == DVH_SKY_2X_BURN;
  for (int i = 0; i < 4; ++i) {
    Vec p = corner[i];
    float vertex_fog = 1.0f;
    if (l->fogged) {
      float length = sqrtf(dot(p, p));
      float s = fmaxf(p.z / length, 0.0f);
      float x = 1.0f - s;
      float amount = x <= fog.start ? 0.0f : x >= fog.end ? 1.0f : (x - fog.start) / (fog.end - fog.start);
      vertex_fog = 1.0f - amount;
    }
    float colour[4] = {l->colour[0], l->colour[1], l->colour[2], l->colour[3]};
    // dvh_sky_pass turns fog off for burn blends, so here the fog fades the layer through its
    // alpha instead.
    if (burn) colour[3] *= vertex_fog;
    put(mesh, i, p, kU[i], i < 2 ? v_top : v_bottom, colour, vertex_fog);
  }
  mesh->vertex_count = 4;
  tri(mesh, 0, 1, 2);
  tri(mesh, 0, 2, 3);
  return 1;
}

// Builds an upright band around the camera from 24 segments, each column a top and a bottom
// vertex. Fog comes straight from the layer's two fog values, not from the sky's fog range.
int strip(const dvh_sky_layer_t *l, const dvh_sky_view_t *view, dvh_sky_mesh_t *mesh) {
  float uo = frac(view->time * l->uv_scroll_speed) + l->offset_u;
  float p = 0.0f;
  if (l->vertical_parallax_range_z > 0.0f)
    p = clamp(view->camera[2] / l->vertical_parallax_range_z, -1.0f, 1.0f) * l->vertical_parallax_amplitude *
        100.0f;
  for (int i = 0; i <= 24; ++i) {
    // Column 24 stands exactly where column 0 does but carries a u that is uv_scale further on.
    // Sharing one column would squeeze the whole texture backwards into the last segment.
    float a = radians(15.0f * static_cast<float>(i % 24));
    float x = cosf(a) * kRadius, y = sinf(a) * kRadius;
    float u = l->uv_scale * static_cast<float>(i) / 24.0f + uo;
    put(mesh, 2 * i, Vec{x, y, l->top_z * 100.0f - p}, u, 0.0f, l->colour_top, 1.0f - l->top_fog);
    put(mesh, 2 * i + 1, Vec{x, y, l->bottom_z * 100.0f - p}, u, 1.0f, l->colour_bottom,
        1.0f - l->bottom_fog);
  }
  mesh->vertex_count = 50;
  for (int i = 0; i < 24; ++i) {
    tri(mesh, 2 * i, 2 * i + 1, 2 * i + 2);
    tri(mesh, 2 * i + 2, 2 * i + 1, 2 * i + 3);
  }
  return 1;
}

// A clip-space vertex: x', y', w', then u, v, red, green, blue, alpha, fog.
constexpr int kAttributes = 10;
// A triangle gains at most one corner per plane, so five planes give at most 8; the checks in
// clip_plane hold the bound in any case.
constexpr int kClipMax = 15;
struct Clip {
  float a[kAttributes];
};

// Zero or more means inside. Plane 0 keeps w at 0.5 or above, so the later division by w is sound;
// the others keep x and y within 2 percent beyond the edges of the rectangle.
inline __attribute__((always_inline)) float plane_distance(int plane, const Clip &v) {
  float x = v.a[0], y = v.a[1], w = v.a[2];
  switch (plane) {
    case 0:
      return w - 0.5f;
    case 1:
      return 1.02f * w - x;
    case 2:
      return 1.02f * w + x;
    case 3:
      return 1.02f * w - y;
    default:
      return 1.02f * w + y;
  }
}

// The planes a clip-space vertex lies outside of, one bit each.
unsigned outside(const Clip &v) {
  unsigned bits = 0;
  // The negated test counts a NaN distance as outside.
  for (int plane = 0; plane < 5; ++plane)
    if (!(plane_distance(plane, v) >= 0.0f)) bits |= 1u << plane;
  return bits;
}

// Cuts a convex polygon by one plane, walking its edges in order and adding a vertex at each
// crossing. in and out must be different arrays, since in is still read while out is written.
int clip_plane(int plane, const Clip *in, int n, Clip *out) {
  float distance[kClipMax];
  for (int i = 0; i < n; ++i) distance[i] = plane_distance(plane, in[i]);
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const int before = i ? i - 1 : n - 1;
    const Clip &prev = in[before];
    const Clip &cur = in[i];
    float dp = distance[before], dc = distance[i];
    if ((dp >= 0.0f) != (dc >= 0.0f) && m < kClipMax) {
      // The two distances lie on opposite sides, so the divisor is not zero. With dp = 3 and dc =
      // -1, t is 0.75. Blending before the division by w keeps texture and colour right in
      // perspective.
      float t = dp / (dp - dc);
      for (int k = 0; k < kAttributes; ++k) out[m].a[k] = prev.a[k] + (cur.a[k] - prev.a[k]) * t;
      ++m;
    }
    if (dc >= 0.0f && m < kClipMax) out[m++] = cur;
  }
  return m;
}

uint32_t channel(float c) {
  if (c < 0.0f) return 0;
  if (c > 1.0f) return 255;
  // Adding a half rounds to the nearest step: 0.5 gives 128.
  return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

dvh_vk_vertex_t screen(const Clip &q, const dvh_sky_frustum_t *frustum, float width, float height) {
  float rhw = 1.0f / q.a[2];
  dvh_vk_vertex_t o;
  // Maps -1 to x0 and +1 to x1; y works the same way, with +1 at y1.
  o.x = ((q.a[0] * rhw + 1.0f) * 0.5f) * width + frustum->x0;
  o.y = ((q.a[1] * rhw + 1.0f) * 0.5f) * height + frustum->y0;
  o.z = 0.5f;
  o.rhw = rhw;
  // Packs alpha in the top byte, then red, green and blue. The fog factor travels in the top byte
  // of specular.
  o.diffuse = channel(q.a[8]) << 24 | channel(q.a[5]) << 16 | channel(q.a[6]) << 8 | channel(q.a[7]);
  o.specular = channel(q.a[9]) << 24;
  o.tu = q.a[3];
  o.tv = q.a[4];
  return o;
}

}  // namespace

extern "C" int dvh_sky_drawn(const dvh_sky_layer_t *layer) {
  switch (layer->type) {
    case DVH_SKY_DOME:
      // A dome without a texture is still drawn, while a body or strip needs one. Star and meteor
      // layers are parsed but not drawn.
      return layer->texture[0] != '$';
    case DVH_SKY_BODY:
    case DVH_SKY_STRIP:
      return layer->texture[0] != 0 && layer->texture[0] != '$';
    default:
      return 0;
  }
}

extern "C" void dvh_sky_pass(const dvh_sky_layer_t *layer, dvh_sky_pass_t *pass) {
  int b = layer->blend;
  if (b == DVH_SKY_BURN || b == DVH_SKY_2X_BURN) {
    pass->blend = 2;
    pass->fog = 0;
  } else {
    pass->blend = b == DVH_SKY_2X_ALPHA ? 1 : b;
    // A strip takes fog whatever its fogged flag says. Fog is off with fog_as_alpha, because
    // dome() has already multiplied it into the alpha.
    pass->fog = (layer->type == DVH_SKY_STRIP || layer->fogged) && !layer->fog_as_alpha;
  }
  pass->wrap_u = layer->type != DVH_SKY_BODY;
  pass->wrap_v = layer->type == DVH_SKY_DOME;
  pass->doubled = b == DVH_SKY_2X_ALPHA || b == DVH_SKY_2X_BURN;
}

// Empties the mesh first, so a layer that yields nothing leaves both counts at 0. Fog limits given
// by the sky win over those of the view, each on its own.
extern "C" int dvh_sky_shape(const dvh_sky_t *sky, const dvh_sky_layer_t *layer, const dvh_sky_view_t *view,
                             dvh_sky_mesh_t *mesh, float aspect) {
  mesh->vertex_count = 0;
  mesh->index_count = 0;
  if (!dvh_sky_drawn(layer)) return 0;
  Fog fog{sky->fog_near_given ? sky->fog_near : view->fog_near,
          sky->fog_far_given ? sky->fog_far : view->fog_far};
  int made = 0;
  switch (layer->type) {
    case DVH_SKY_DOME:
      made = dome(sky, layer, view, fog, mesh);
      break;
    case DVH_SKY_BODY:
      made = body(layer, fog, mesh, aspect);
      break;
    case DVH_SKY_STRIP:
      made = strip(layer, view, mesh);
      break;
    default:
      break;
  }
  if (!made) mesh->vertex_count = mesh->index_count = 0;
  return made;
}

// Turns the mesh into a plain list of screen triangles, three vertices each, and returns the
// number of vertices written. When out is full it stops at a whole triangle and returns what it
// has.
extern "C" int dvh_sky_project(const dvh_sky_mesh_t *mesh, const dvh_sky_frustum_t *frustum,
                               dvh_vk_vertex_t *out, int capacity) {
  const float *c0 = frustum->c[0], *c1 = frustum->c[1], *c2 = frustum->c[2], *c3 = frustum->c[3];
  // Half the width, half the height and the centre of the rectangle that the four corners span. If
  // these are perpendicular to one another, corner 0 maps to x = -1, y = -1, w = 1, so w is the
  // depth relative to that rectangle.
  Vec r{(c1[0] - c0[0]) / 2.0f, (c1[1] - c0[1]) / 2.0f, (c1[2] - c0[2]) / 2.0f};
  Vec d{(c2[0] - c0[0]) / 2.0f, (c2[1] - c0[1]) / 2.0f, (c2[2] - c0[2]) / 2.0f};
  Vec c{(c0[0] + c3[0]) / 2.0f, (c0[1] + c3[1]) / 2.0f, (c0[2] + c3[2]) / 2.0f};
  float rr = dot(r, r), dd = dot(d, d), cc = dot(c, c);
  // Written so that NaN corners are refused along with a flat or empty frustum.
  if (!(rr > 0.0f) || !(dd > 0.0f) || !(cc > 0.0f)) return 0;
  float width = frustum->x1 - frustum->x0, height = frustum->y1 - frustum->y0;

  // Each mesh vertex is taken into clip space once. A triangle inside every plane is its three
  // vertices as they are, whose screen forms are then kept too; one outside a single plane with
  // all three is dropped; only the rest are clipped.
  const int count = mesh->vertex_count < DVH_SKY_MESH_VERTICES ? mesh->vertex_count : DVH_SKY_MESH_VERTICES;
  Clip clip[DVH_SKY_MESH_VERTICES];
  unsigned out_of[DVH_SKY_MESH_VERTICES];
  dvh_vk_vertex_t on_screen[DVH_SKY_MESH_VERTICES];
  bool screened[DVH_SKY_MESH_VERTICES] = {};
  for (int i = 0; i < count; ++i) {
    const float *v = mesh->vertices[i];
    Vec p{v[0], v[1], v[2]};
    Clip &q = clip[i];
    q.a[0] = dot(p, r) / rr;
    q.a[1] = dot(p, d) / dd;
    q.a[2] = dot(p, c) / cc;
    std::memcpy(q.a + 3, v + 3, 7 * sizeof(float));
    out_of[i] = outside(q);
  }

  int written = 0;
  for (int t = 0; t + 2 < mesh->index_count; t += 3) {
    const int corner[3] = {mesh->indices[t], mesh->indices[t + 1], mesh->indices[t + 2]};
    if (corner[0] >= count || corner[1] >= count || corner[2] >= count) continue;
    // A bit common to all three means one plane has the whole triangle on its outer side.
    if (out_of[corner[0]] & out_of[corner[1]] & out_of[corner[2]]) continue;
    if (!(out_of[corner[0]] | out_of[corner[1]] | out_of[corner[2]])) {
      if (capacity - written < 3) return written;
      for (int i : corner) {
        if (!screened[i]) on_screen[i] = screen(clip[i], frustum, width, height), screened[i] = true;
        out[written++] = on_screen[i];
      }
      continue;
    }
    Clip poly[2][kClipMax];
    for (int k = 0; k < 3; ++k) poly[0][k] = clip[corner[k]];
    int n = 3, cur = 0;
    for (int plane = 0; plane < 5 && n >= 3; ++plane) {
      // The two buffers swap roles after each plane, and cur names the one that holds the latest
      // polygon.
      n = clip_plane(plane, poly[cur], n, poly[cur ^ 1]);
      cur ^= 1;
    }
    if (n < 3) continue;
    // The clipped polygon is convex, so a fan from vertex 0 fills it: five corners give the
    // triangles 0 1 2, 0 2 3 and 0 3 4.
    for (int k = 1; k + 1 < n; ++k) {
      if (capacity - written < 3) return written;
      for (int idx : {0, k, k + 1}) out[written++] = screen(poly[cur][idx], frustum, width, height);
    }
  }
  return written;
}
