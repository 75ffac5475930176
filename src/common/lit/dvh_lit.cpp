// The arithmetic of bump lighting, in 32-bit floats.
#include "dvh_lit.h"

#include <math.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

using Vec = dvh_lit_vec_t;

constexpr auto add = dvh_lit_add;
constexpr auto sub = dvh_lit_sub;
constexpr auto mul = dvh_lit_mul;
constexpr auto dot = dvh_lit_dot;
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(Vec a) {
  return sqrtf(dot(a, a));
}
// A negated comparison, so that a NaN length counts as zero and is not divided by.
bool zero(float len) {
  return !(len > 1e-12f);
}

// Borrowed from whoever called dvh_lit_set_draw; there is one for the whole process and no lock
// around it.
const dvh_lit_record_t *g_draw = nullptr;

}  // namespace

// Folds the lights into one. c joins the intensities so that values up to 1 stay within 1, 0.5 and
// 0.5 giving 0.75, while s adds the directions weighted by intensity. The length of s against w
// tells how far they agree: at right angles len is 0.707 and w is 1, so f is 0.53, and the
// remaining 0.22 of c goes into the ambient part. Lights past DVH_LIT_LIGHTS are ignored.
extern "C" int dvh_lit_combine(const dvh_lit_lights_t *lights, dvh_lit_sun_t *sun) {
  std::memset(sun, 0, sizeof *sun);
  int count = lights->count < DVH_LIT_LIGHTS ? lights->count : DVH_LIT_LIGHTS;
  float c = 0.0f, w = 0.0f;
  Vec s{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < count; ++i) {
    float in = lights->lights[i].intensity;
    c = c + in - in * c;
    s = add(s, mul(in, lights->lights[i].direction));
    w += in;
  }
  float len = length(s);
  // Lights that cancel out, or none at all, leave sun zeroed.
  if (!(w > 0.0f) || zero(len)) return 0;
  sun->direction = mul(1.0f / len, s);
  if (count == 1) {
    sun->strength = (1.0f - lights->ambient) * lights->lights[0].intensity;
    sun->ambient = lights->ambient;
  } else {
    float f = len * c / w;
    sun->strength = (1.0f - lights->ambient) * f;
    sun->ambient = (c - f) + lights->ambient - (c - f) * lights->ambient;
  }
  return 1;
}

// Bends the sun direction towards the halfway vector between view and sun, weighted by gain and
// specular. The direction is changed in place, so a second call would bend it further, and
// dvh_lit_combine has to run first. When a length vanishes the direction stays as it was.
extern "C" void dvh_lit_specular(dvh_lit_sun_t *sun, const dvh_lit_material_t *material, dvh_lit_vec_t view) {
  Vec h = add(view, sun->direction);
  float hl = length(h);
  if (zero(hl)) return;
  Vec d = add(mul(material->gain, sun->direction), mul(material->specular / hl, h));
  float dl = length(d);
  if (!zero(dl)) sun->direction = mul(1.0f / dl, d);
}

namespace {

// A corner's position in lanes 0 to 2 of a register (lane 3, its u, is carried along unused);
// the lane-wise operations round each component exactly as the scalar ones above do.
__m128 load3(const dvh_lit_corner_t &corner) {
  static_assert(offsetof(dvh_lit_corner_t, position) == 0 && offsetof(dvh_lit_corner_t, u) == 12,
                "one load within the corner");
  return _mm_loadu_ps(&corner.position.x);
}
__m128 cross3(__m128 a, __m128 b) {
  const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 a_zxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx));
}
Vec store3(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return {f[0], f[1], f[2]};
}

}  // namespace

// Derives a polygon's normal and texture axes from its triangle fan. The cross products are
// summed, so larger triangles weigh more, while the axes come from the one triangle with the
// largest texture area. face is zeroed first and written after the last test, so a return of 0
// leaves it all zero.
extern "C" int dvh_lit_face(const dvh_lit_corner_t *corners, int n, dvh_lit_face_t *face) {
  std::memset(face, 0, sizeof *face);
  if (n < 3) return 0;
  // Each triangle of the fan shares its second edge with the next one's first.
  const __m128 p0 = load3(corners[0]);
  const float u0 = corners[0].u, v0 = corners[0].v;
  __m128 sum = _mm_setzero_ps(), tangent = sum, bitangent = sum;
  __m128 e1 = _mm_sub_ps(load3(corners[1]), p0);
  float s1 = corners[1].u - u0, t1 = corners[1].v - v0;
  float best = 0.0f;
  for (int k = 1; k + 1 < n; ++k) {
    const __m128 e2 = _mm_sub_ps(load3(corners[k + 1]), p0);
    const float s2 = corners[k + 1].u - u0, t2 = corners[k + 1].v - v0;
    // Twice the signed area in texture space. With texture corners (0, 0), (1, 0) and (1, 1) r is
    // 1, the tangent is e1 and the bitangent is e2 - e1.
    const float r = s1 * t2 - s2 * t1;
    sum = _mm_add_ps(sum, cross3(e1, e2));
    // The first triangle is taken whatever its r, even 0; a later one replaces it if its area is
    // larger, and the test after the loop rejects the face if none was usable.
    if (k == 1 || fabsf(r) > best) {
      best = fabsf(r);
      const __m128 inverse = _mm_set1_ps(1.0f / r);
      tangent =
          _mm_mul_ps(inverse, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(t2), e1), _mm_mul_ps(_mm_set1_ps(t1), e2)));
      bitangent =
          _mm_mul_ps(inverse, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(s1), e2), _mm_mul_ps(_mm_set1_ps(s2), e1)));
    }
    e1 = e2, s1 = s2, t1 = t2;
  }
  if (!(best > 1e-12f)) return 0;
  // The three squared lengths side by side, each summed x, y then z; lane 3 is 1.
  __m128 x = sum, y = tangent, z = bitangent, w = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 lengths =
      _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  // As zero() of each: not above 1e-12, NaN included.
  if ((_mm_movemask_ps(_mm_cmpgt_ps(lengths, _mm_set1_ps(1e-12f))) & 7) != 7) return 0;
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), lengths);
  Vec normal = store3(_mm_mul_ps(_mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0)), sum));
  // Turns the normal to the side of the origin: a corner at (0, 0, 5) with normal (0, 0, 1) gives
  // (0, 0, -1).
  if (dot(corners[0].position, normal) > 0.0f) normal = mul(-1.0f, normal);
  // Four lanes stored at each vector: what spills into the next one is written over next.
  static_assert(offsetof(dvh_lit_face_t, bitangent) == 12 && offsetof(dvh_lit_face_t, normal) == 24,
                "three vectors side by side");
  _mm_storeu_ps(&face->tangent.x,
                _mm_mul_ps(_mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(1, 1, 1, 1)), tangent));
  _mm_storeu_ps(&face->bitangent.x,
                _mm_mul_ps(_mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(2, 2, 2, 2)), bitangent));
  face->normal = normal;
  return 1;
}

extern "C" float dvh_lit_cosine(const dvh_lit_params_t *params, const dvh_lit_material_t *material,
                                const dvh_lit_sun_t *sun, float brightness) {
  if (!(material->specular == 0.0f && material->extra == 0.0f && material->gain > 0.0f &&
        sun->strength > 0.0f && params->range > 0.0f && params->scale > 0.0f && params->exponent > 0.0f))
    return -1.0f;
  float x = brightness / params->range;
  x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
  x = x * (1.0f - params->floor) + params->floor;
  if (x <= params->floor + 0.001f) return -1.0f;
  float y = powf(x / params->scale, 1.0f / params->exponent);
  float cosine = (y / material->gain - sun->ambient) / sun->strength;
  return cosine > 0.001f ? fminf(cosine, 1.0f) : -1.0f;
}

// Writes the sun direction in the vertex's own tangent frame and leaves the other fields alone.
// four_vertices does the same sums four at a time, so a change here has to be made there too.
extern "C" void dvh_lit_towards(const dvh_lit_face_t *face, dvh_lit_vec_t normal, const dvh_lit_sun_t *sun,
                                dvh_lit_vertex_t *vertex, float cosine) {
  Vec t = sub(face->tangent, mul(dot(face->tangent, normal), normal));
  float tl = length(t);
  // Removing the normal's share made t perpendicular to it. If nothing is left, the tangent ran
  // along the normal and the face's own is used.
  t = zero(tl) ? face->tangent : mul(1.0f / tl, t);
  Vec b = cross(normal, t);
  // A mirrored texture gives a left-handed frame, so b is turned round to follow the bitangent.
  if (dot(cross(face->normal, face->tangent), face->bitangent) < 0.0f) b = mul(-1.0f, b);
  float *f = dvh_lit_field(vertex);
  float lx = dot(t, sun->direction), ly = dot(b, sun->direction), lz = dot(normal, sun->direction);
  // A given cosine replaces the height, and the flat part is rescaled to keep a unit vector at
  // length 1: (0.6, 0, 0.8) with cosine 0.6 becomes (0.8, 0, 0.6). With h = 0 there is no sideways
  // direction to stretch.
  if (cosine >= 0.0f) {
    float h = sqrtf(lx * lx + ly * ly);
    if (h != 0.0f) {
      float k = sqrtf(1.0f - cosine * cosine) / h;
      lx *= k;
      ly *= k;
    }
    lz = cosine;
  }
  f[DVH_LIT_LIGHT_X] = lx;
  f[DVH_LIT_LIGHT_Y] = ly;
  f[DVH_LIT_LIGHT_Z] = lz;
}

namespace {

// Four lanes of the same single-precision operations as the scalar code, in the same order, so
// each lane rounds as it would alone.
struct Lanes {
  __m128 x, y, z;
};
__m128 dot4(const Lanes &a, const Lanes &b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
// Both sides are computed beforehand; the mask then discards the infinity or NaN that a division
// by zero left in a lane not chosen.
__m128 pick(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
Lanes splat(Vec v) {
  return {_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)};
}

// What a face's vertex records share: the tangent and the light in every lane, the constant
// fields, and the sign of a left-handed frame's bitangent (negated as -1 x b compiles, by its
// sign bit).
struct Frame {
  Lanes tangent, light;
  // middle fills record fields 4 to 7 and last fields 8 and 9; the two upper lanes of last are not
  // stored.
  __m128 strength, middle, last, sign;
};
Frame frame_of(const dvh_lit_face_t *face, const dvh_lit_sun_t *sun, const dvh_lit_material_t *material,
               const dvh_lit_params_t *params) {
  static_assert(DVH_LIT_STRENGTH == 3 && DVH_LIT_GAIN == 4 && DVH_LIT_AMBIENT == 7 && DVH_LIT_EXPONENT == 8 &&
                    DVH_LIT_FLOOR == 9,
                "the stores below follow the record's layout");
  const bool flip = dot(cross(face->normal, face->tangent), face->bitangent) < 0.0f;
  return {splat(face->tangent),
          splat(sun->direction),
          _mm_set1_ps(sun->strength),
          _mm_setr_ps(material->gain, material->specular, material->threshold, sun->ambient),
          _mm_setr_ps(params->exponent, params->floor, 0.0f, 0.0f),
          _mm_set1_ps(flip ? -0.0f : 0.0f)};
}

// The records of up to four vertices from normals, lane i being vertex i (lanes past the count
// are zero and not stored).
inline __attribute__((always_inline)) void four_vertices(const Frame &f, const dvh_lit_normal_t *normals,
                                                         int lanes, dvh_lit_vertex_t *vertices) {
  static_assert(sizeof(dvh_lit_normal_t) == 16, "loaded as one register");
  const __m128 zero4 = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-12f);
  const Lanes &tangent = f.tangent, &light = f.light;
  // x, y, z and the cosine side by side.
  __m128 x = _mm_loadu_ps(&normals[0].normal.x), y = zero4, z = zero4, cosine = zero4;
  // Reads just the records that exist, so a short batch does not touch memory past the array.
  // After the transpose the fourth register holds the cosines.
  if (lanes > 1) y = _mm_loadu_ps(&normals[1].normal.x);
  if (lanes > 2) z = _mm_loadu_ps(&normals[2].normal.x);
  if (lanes > 3) cosine = _mm_loadu_ps(&normals[3].normal.x);
  _MM_TRANSPOSE4_PS(x, y, z, cosine);
  const Lanes normal{x, y, z};
  const __m128 along = dot4(tangent, normal);
  Lanes t{_mm_sub_ps(tangent.x, _mm_mul_ps(along, normal.x)),
          _mm_sub_ps(tangent.y, _mm_mul_ps(along, normal.y)),
          _mm_sub_ps(tangent.z, _mm_mul_ps(along, normal.z))};
  const __m128 tl = _mm_sqrt_ps(dot4(t, t));
  const __m128 keep = _mm_cmpgt_ps(tl, tiny), inverse = _mm_div_ps(one, tl);
  t = {pick(keep, _mm_mul_ps(inverse, t.x), tangent.x), pick(keep, _mm_mul_ps(inverse, t.y), tangent.y),
       pick(keep, _mm_mul_ps(inverse, t.z), tangent.z)};
  Lanes b{_mm_sub_ps(_mm_mul_ps(normal.y, t.z), _mm_mul_ps(normal.z, t.y)),
          _mm_sub_ps(_mm_mul_ps(normal.z, t.x), _mm_mul_ps(normal.x, t.z)),
          _mm_sub_ps(_mm_mul_ps(normal.x, t.y), _mm_mul_ps(normal.y, t.x))};
  b = {_mm_xor_ps(b.x, f.sign), _mm_xor_ps(b.y, f.sign), _mm_xor_ps(b.z, f.sign)};
  __m128 lx = dot4(t, light), ly = dot4(b, light), lz = dot4(normal, light);
  // A negative cosine fails this test and leaves its lane with the real light vector, as in
  // dvh_lit_towards.
  const __m128 derived = _mm_cmpge_ps(cosine, zero4);
  const __m128 h = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(lx, lx), _mm_mul_ps(ly, ly)));
  const __m128 scaled = _mm_and_ps(derived, _mm_cmpneq_ps(h, zero4));
  const __m128 k = _mm_div_ps(_mm_sqrt_ps(_mm_sub_ps(one, _mm_mul_ps(cosine, cosine))), h);
  lx = pick(scaled, _mm_mul_ps(lx, k), lx);
  ly = pick(scaled, _mm_mul_ps(ly, k), ly);
  lz = pick(derived, cosine, lz);
  // Lane i becomes vertex i's first four fields.
  __m128 v0 = lx, v1 = ly, v2 = lz, v3 = f.strength;
  _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
  auto put = [&](int i, __m128 first) {
    float *out = dvh_lit_field(&vertices[i]);
    _mm_storeu_ps(out, first);
    _mm_storeu_ps(out + 4, f.middle);
    // Stores two floats and not four, so the write ends with field 9.
    _mm_storel_pi(reinterpret_cast<__m64 *>(out + 8), f.last);
  };
  put(0, v0);
  if (lanes > 1) put(1, v1);
  if (lanes > 2) put(2, v2);
  if (lanes > 3) put(3, v3);
}

}  // namespace

extern "C" void dvh_lit_vertices(const dvh_lit_face_t *face, const dvh_lit_normal_t *normals,
                                 const dvh_lit_sun_t *sun, const dvh_lit_material_t *material,
                                 const dvh_lit_params_t *params, dvh_lit_vertex_t *vertices, int n) {
  const Frame f = frame_of(face, sun, material, params);
  for (int at = 0; at < n; at += 4) four_vertices(f, normals + at, n - at < 4 ? n - at : 4, vertices + at);
}

extern "C" void dvh_lit_vertices_many(const dvh_lit_job_t *jobs, int count) {
  int i = 0;
  for (; i + 1 < count; i += 2) {
    const dvh_lit_job_t &a = jobs[i], &b = jobs[i + 1];
    const Frame fa = frame_of(a.face, a.sun, a.material, a.params);
    const Frame fb = frame_of(b.face, b.sun, b.material, b.params);
    // Side by side: the two faces' dependent chains of square roots and divisions overlap.
    for (int at = 0; at < a.n || at < b.n; at += 4) {
      // The shorter job drops out while the longer runs on: with 3 and 9 vertices the first takes
      // part in one round, the second in three.
      if (at < a.n) four_vertices(fa, a.normals + at, a.n - at < 4 ? a.n - at : 4, a.vertices + at);
      if (at < b.n) four_vertices(fb, b.normals + at, b.n - at < 4 ? b.n - at : 4, b.vertices + at);
    }
  }
  if (i < count) {
    const dvh_lit_job_t &a = jobs[i];
    dvh_lit_vertices(a.face, a.normals, a.sun, a.material, a.params, a.vertices, a.n);
  }
}

extern "C" void dvh_lit_pixel(const dvh_lit_vertex_t *vertex, const float colour0[3], const float colour1[3],
                              const float texel[3], const float sample[4], float out[3]) {
  const float *f = dvh_lit_cfield(vertex);
  Vec l{f[DVH_LIT_LIGHT_X], f[DVH_LIT_LIGHT_Y], f[DVH_LIT_LIGHT_Z]};
  float ll = length(l);
  float d = 0.0f;
  if (!zero(ll)) {
    // Maps the sample from 0..1 to -1..1, so 0.5 contributes nothing on its axis.
    Vec n{2.0f * sample[0] - 1.0f, 2.0f * sample[1] - 1.0f, 2.0f * sample[2] - 1.0f};
    d = dot(mul(1.0f / ll, l), n);
  }
  if (d < 0.0f) d = 0.0f;
  float specular = f[DVH_LIT_SPECULAR];
  float a = d * f[DVH_LIT_STRENGTH] + f[DVH_LIT_AMBIENT];
  float b = f[DVH_LIT_GAIN] * a;
  if (specular > 0.0f) {
    float k = f[DVH_LIT_THRESHOLD] * 0.9987492f;
    // s rises from 0 where a equals k to 1, and moves b towards specular in proportion to the
    // sample's fourth value.
    float s = (a - k) / (0.9987492f - k);
    s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
    b = b + (specular - b) * s * sample[3];
  }
  float p = b >= 1.0f ? 1.0f : powf(b, f[DVH_LIT_EXPONENT]);
  float q = fmaxf(f[DVH_LIT_FLOOR], p);
  for (int i = 0; i < 3; ++i) {
    float base = (colour1[i] - colour0[i]) * q + colour0[i];
    // The light beyond 1 is added as colour1, weighted by what the texel leaves over: b = 1.25,
    // base and colour1 at 1 and texel 0.4 give 0.75 * 0.4 + 0.25 = 0.55 instead of 0.4.
    if (specular > 0.0f && b >= 1.0f) {
      float e = b - 1.0f;
      out[i] = (base - e * colour1[i]) * texel[i] + e * colour1[i];
    } else {
      out[i] = base * texel[i];
    }
  }
}

// Keeps the pointer without a copy, so the record must stay alive until another one or null is
// set.
extern "C" void dvh_lit_set_draw(const dvh_lit_record_t *record) {
  g_draw = record;
}

extern "C" const dvh_lit_record_t *dvh_lit_draw(uint32_t vertex_count) {
  // The count is compared so that a record set for a draw of another size is not applied.
  return g_draw && g_draw->vertex_count == vertex_count ? g_draw : nullptr;
}
