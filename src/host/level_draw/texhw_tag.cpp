// The tagging state: flat open-addressed tables allocated once, cleared only when used. Their
// slots hold small indices into dense arrays of the records, so that probing stays within a few
// cache lines and a walk of the records goes through them in the order they were made.
#include "texhw_tag.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include "dvh_edition.h"
#include "dvh_lit.h"
#include "dvh_texhw.h"
#include "gm_memory.h"
#include "lx_contract.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kSlotAmbient = 219, kSlotDirectional = 220, kSlotPlainTexture = 241;
constexpr uint32_t kSlotLighting = 311, kSlotFrustum = 322, kSlotLights = 349;
constexpr uint32_t kLitSlots = 8192, kLitMax = 4096, kVertexMax = 49152;
constexpr uint32_t kPositionSlots = 32768, kPositionMax = 16384, kOwnerSlots = 4096;
constexpr uint32_t kLightNodesMax = 256, kMaterialBits = 6, kSeenBits = 11;
constexpr uint32_t kNotLookedUp = 0xFFFFFFFFu;

using Vec = dvh_lit_vec_t;

struct LitRecord {
  uint32_t first_vertex;
  uint32_t light;  // the material lighting it was made with (MaterialLight::id)
  dvh_lit_record_t draw;
  dvh_lit_material_t material;
  dvh_lit_params_t params;
  dvh_lit_face_t face;
  Vec centre;
  int smooth;
};

// A position's key is kept apart (PositionKey): only the summing looks at it.
struct Position {
  alignas(16) float normal[4];  // the sum; lane 3 stays 0
  // The summed normal made unit, worked out once every polygon is added, and the cosine from
  // this position's light value for the records of one lighting (below).
  dvh_lit_normal_t lit;
  int state;                 // 1: lit's normal holds it, 2: too short, the face normal stands
  uint32_t cosine_lighting;  // 0: none yet
};

// What lit_add keeps of each vertex of a lit polygon for the vertex lighting: the index of its
// summed normal (0: none) and the game's light value.
struct VertexNote {
  uint32_t position;
  float light;
};

// What a polygon's lighting takes from its material's info record, worked out once per info
// record and upload: guest memory does not change while an upload is tagged.
struct MaterialLight {
  uint32_t info;
  uint32_t upload;  // the upload it holds for, 0: none
  uint32_t id;      // new with each filling in an upload
  bool usable;
  uint32_t record;
  dvh_lit_material_t m;
  dvh_lit_params_t params;
};

// A vertex read in this upload: guest memory does not change while an upload is tagged, so a
// vertex shared by neighbouring polygons is checked, read and moved into camera space once,
// and looked up among the positions once.
struct SeenVertex {
  uint32_t address, upload;  // upload: the one it was read in, 0 none
  uint32_t position;         // point_normal's answer, kNotLookedUp before the first smooth use
  uint32_t light;            // its word at 24
  dvh_lit_corner_t corner;   // in camera space
};

struct Owner {
  uint32_t id;
  uint32_t material;  // 0: empty
};

void log_line(const char *line) {
  lx_log("custom-level", "%s", line);
}

const texhw_tag_services_t kDefaults = {
    dvh_texhw_active, dvh_texhw_normals, dvh_texhw_frame, dvh_texhw_generation,
    dvh_texhw_find,   dvh_texhw_normal,  log_line};

struct PositionKey {
  uint32_t words[4];
};

struct State {
  texhw_tag_services_t services = kDefaults;
  LitRecord *lit = nullptr;              // kLitMax records, in the order they were made
  uint16_t *lit_slots = nullptr;         // kLitSlots: 0 empty, else 1 + index into lit
  uint32_t *lit_polygons = nullptr;      // beside lit: what probing compares, in a few pages
  Position *positions = nullptr;         // kPositionMax
  PositionKey *position_keys = nullptr;  // beside positions
  uint16_t *position_slots = nullptr;    // kPositionSlots: 0 empty, else 1 + index into positions
  dvh_lit_vertex_t *vertices = nullptr;
  VertexNote *notes = nullptr;  // beside vertices
  SeenVertex *seen = nullptr;   // 1 << kSeenBits
  uint32_t lit_count = 0, vertex_total = 0, position_count = 0;
  Vec r{}, c{}, u{};
  dvh_lit_sun_t sun{};
  int in_use = 0;
  Owner owners[kOwnerSlots]{};
  uint32_t generation = 0;
  int said_lights = 0, said_padded = 0;
  float floor = 0.0f, scale = 0.0f;  // the game's lighting settings of this upload
  uint32_t upload = 0;
  uint32_t fills = 0;  // material lightings worked out in this upload
  MaterialLight materials[1u << kMaterialBits]{};
  const uint8_t *map = nullptr;  // guest page access, taken at each upload; null: no guest memory
};
State g;

constexpr auto add = dvh_lit_add;
constexpr auto sub = dvh_lit_sub;
constexpr auto mul = dvh_lit_mul;
constexpr auto dot = dvh_lit_dot;

// Every read that can fail is checked, against the live page map (only while there is one).
bool readable(uint32_t address, uint32_t length) {
  return gm_readable_fast(g.map, address, length);
}
bool u32(uint32_t address, uint32_t *value) {
  if (!readable(address, 4)) return false;
  *value = vz_rd32(address);
  return true;
}
bool f32(uint32_t address, float *value) {
  uint32_t bits;
  if (!u32(address, &bits)) return false;
  memcpy(value, &bits, 4);
  return true;
}
float fl(uint32_t address) {
  float f = 0.0f;
  f32(address, &f);
  return f;
}
uint32_t w32(uint32_t address) {
  uint32_t v = 0;
  u32(address, &v);
  return v;
}

// Reads inside a record whose pages were checked with readable() in this upload.
uint32_t raw32(uint32_t address) {
  return vz_rd32(address);
}
float rawf(uint32_t address) {
  uint32_t bits = vz_rd32(address);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

uint32_t lit_slot(uint32_t polygon) {
  return (polygon * 0x9E3779B1u) >> 19;
}
// Vertices lie side by side in guest memory: neighbours take neighbouring entries, and any two
// at least 16 bytes apart within a window of 16 << kSeenBits bytes take different ones.
uint32_t seen_slot(uint32_t vertex) {
  return (vertex >> 4) & ((1u << kSeenBits) - 1);
}

bool tables() {
  if (g.lit) return true;
  g.lit = static_cast<LitRecord *>(calloc(kLitMax, sizeof(LitRecord)));
  g.lit_slots = static_cast<uint16_t *>(calloc(kLitSlots, sizeof(uint16_t)));
  g.lit_polygons = static_cast<uint32_t *>(calloc(kLitMax, sizeof(uint32_t)));
  g.positions = static_cast<Position *>(calloc(kPositionMax, sizeof(Position)));
  g.position_slots = static_cast<uint16_t *>(calloc(kPositionSlots, sizeof(uint16_t)));
  g.vertices = static_cast<dvh_lit_vertex_t *>(calloc(kVertexMax, sizeof(dvh_lit_vertex_t)));
  g.notes = static_cast<VertexNote *>(calloc(kVertexMax, sizeof(VertexNote)));
  g.position_keys = static_cast<PositionKey *>(calloc(kPositionMax, sizeof(PositionKey)));
  g.seen = static_cast<SeenVertex *>(calloc(1u << kSeenBits, sizeof(SeenVertex)));
  if (g.lit && g.lit_slots && g.lit_polygons && g.positions && g.position_slots && g.vertices && g.notes &&
      g.position_keys && g.seen)
    return true;
  free(g.lit), free(g.lit_slots), free(g.positions), free(g.position_slots), free(g.vertices), free(g.notes);
  free(g.position_keys), free(g.seen), free(g.lit_polygons);
  g.lit = nullptr, g.positions = nullptr, g.vertices = nullptr, g.position_keys = nullptr;
  g.lit_slots = g.position_slots = nullptr;
  g.notes = nullptr, g.seen = nullptr, g.lit_polygons = nullptr;
  return false;
}

// The summed normal of a vertex's position and light value (its words at 0, 4, 8 and 24), made
// when new: 1 + its index, or 0 when the table is full.
uint32_t position_slot(const uint32_t k[4]) {
  return (((k[0] * 0x9E3779B1u) ^ (k[1] * 0x85EBCA77u) ^ (k[2] * 0xC2B2AE3Du) ^ k[3]) * 0x9E3779B1u) >> 17;
}
uint32_t point_normal(uint32_t vertex, uint32_t light) {
  const uint32_t k[4] = {raw32(vertex), raw32(vertex + 4), raw32(vertex + 8), light};
  uint32_t slot = position_slot(k);
  for (uint32_t n = 0; n < kPositionSlots; ++n, slot = (slot + 1) % kPositionSlots) {
    uint32_t index = g.position_slots[slot];
    if (!index) {
      if (g.position_count >= kPositionMax) return 0;
      Position &p = g.positions[g.position_count++];
      memcpy(g.position_keys[g.position_count - 1].words, k, sizeof(PositionKey));
      _mm_store_ps(p.normal, _mm_setzero_ps());
      p.cosine_lighting = 0;
      g.position_slots[slot] = static_cast<uint16_t>(g.position_count);
      return g.position_count;
    }
    if (!memcmp(g.position_keys[index - 1].words, k, sizeof(PositionKey))) return index;
  }
  return 0;
}

// The game's lights folded into one; false turns normal maps off for this upload.
bool lighting_setup() {
  if (!tables()) return false;
  float c[12];
  for (int i = 0; i < 12; ++i)
    if (!f32(dvh_gva[kSlotFrustum] + 4 * i, &c[i])) return false;
  Vec c0{c[0], c[1], c[2]}, c1{c[3], c[4], c[5]}, c2{c[6], c[7], c[8]}, c3{c[9], c[10], c[11]};
  g.r = mul(0.5f, sub(c1, c0));
  g.c = mul(0.5f, add(c0, c3));
  g.u = mul(0.5f, sub(c0, c2));
  if (!(dot(g.r, g.r) > 0.0f) || !(dot(g.c, g.c) > 0.0f) || !(dot(g.u, g.u) > 0.0f)) return false;

  dvh_lit_lights_t lights{};
  uint32_t sentinel = 0, node = 0;
  if (!u32(dvh_gva[kSlotLights], &sentinel) || !readable(sentinel, 12) || !u32(sentinel, &node)) return false;
  for (uint32_t walked = 0; node != sentinel; ++walked) {
    if (walked >= kLightNodesMax || !readable(node, 12)) return false;
    uint32_t object = w32(node + 8), word = 0;
    if (!u32(object + 40, &word)) return false;
    uint32_t light = word + 8;
    if (word == 0 || !readable(light, 20)) return false;
    uint32_t methods = w32(light);
    float level = fl(light + 16);
    if (methods == dvh_gva[kSlotAmbient]) {
      lights.ambient = (1.0f - lights.ambient) * level + lights.ambient;
    } else if (methods == dvh_gva[kSlotDirectional] && lights.count < DVH_LIT_LIGHTS) {
      uint32_t frame = w32(light + 8);
      if (!readable(frame, 28)) return false;
      float q0 = fl(frame + 12), q1 = fl(frame + 16), q2 = fl(frame + 20), q3 = fl(frame + 24);
      Vec d{2.0f * (q1 * q3 + q0 * q2), 2.0f * (q2 * q3 - q0 * q1), 2.0f * (q0 * q0 + q3 * q3) - 1.0f};
      lights.lights[lights.count++] = {mul(-0.999f, d), level};
    }
    node = w32(node);
  }
  if (!dvh_lit_combine(&lights, &g.sun)) return false;
  const uint32_t settings = dvh_gva[kSlotLighting];
  g.floor = fl(settings + 0x808), g.scale = 0.4995f * fl(settings + 0x80C);
  if (!g.said_lights) {
    g.said_lights = 1;
    char line[256];
    snprintf(line, sizeof line,
             "texhw: normal maps in use; light of strength %.2f towards %.2f, %.2f, %.2f, ambient %.2f, of "
             "%d light(s)",
             double(g.sun.strength), double(g.sun.direction.x), double(g.sun.direction.y),
             double(g.sun.direction.z), double(g.sun.ambient), lights.count);
    g.services.log(line);
  }
  return true;
}

// The owner check: one material keeps a texture hash while it still shows it.
bool owner_passes(uint32_t id, uint32_t material) {
  uint32_t slot = (id * 0x9E3779B1u) >> 20;
  for (uint32_t n = 0; n < kOwnerSlots; ++n, slot = (slot + 1) % kOwnerSlots) {
    Owner &o = g.owners[slot];
    if (!o.material) {
      o = {id, material};
      return true;
    }
    if (o.id != id) continue;
    if (o.material == material) return true;
    uint32_t still = 0;
    if (readable(o.material, 60) && u32(o.material + 56, &still) && still == id) return false;
    o.material = material;
    return true;
  }
  return false;
}

const MaterialLight &material_light(uint32_t info) {
  MaterialLight &e = g.materials[(info * 0x9E3779B1u) >> (32 - kMaterialBits)];
  if (e.upload == g.upload && e.info == info) return e;
  e.info = info, e.upload = g.upload, e.id = ++g.fills, e.usable = false;
  if (!readable(info, 12)) return e;
  uint32_t record = raw32(info + 8);
  if (!readable(record, 52)) return e;
  uint32_t lighting = raw32(record);
  if (!readable(lighting, 24) || raw32(lighting + 12) > 0xFFFF) return e;
  e.m = {rawf(lighting), rawf(lighting + 4), rawf(lighting + 8), rawf(lighting + 20)};
  e.params = {g.floor, g.scale, rawf(record + 48),
              static_cast<float>(static_cast<int32_t>(raw32(record + 44)))};
  e.record = record;
  e.usable = e.m.gain > 0.0f && e.params.exponent > 0.0f;
  return e;
}

void lit_add(uint32_t polygon, int32_t normal_id) {
  uint32_t flags = raw32(polygon + 8), n = raw32(polygon);
  if ((flags & 0x820000u) != 0x20000u || n < 3 || n > 64 || g.vertex_total + n > kVertexMax) return;
  const MaterialLight &light = material_light(raw32(raw32(polygon + 12) + 44));
  if (!light.usable) return;
  const dvh_lit_material_t &m = light.m;
  const dvh_lit_params_t &params = light.params;
  const uint32_t record = light.record;
  bool smooth = flags & 0x2;
  if (!smooth && !(rawf(polygon + 16) < params.range)) return;

  dvh_lit_corner_t corners[64];
  uint32_t addresses[64], lights[64], known[64];
  SeenVertex *entries[64];
  uint32_t array = raw32(polygon + 4);
  if (!readable(array, 4 * n)) return;
  __m128 centre = _mm_setzero_ps();  // lane 3 is not used
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t vertex = addresses[j] = raw32(array + 4 * j);
    SeenVertex &e = g.seen[seen_slot(vertex)];
    if (e.address != vertex || e.upload != g.upload) {
      if (!readable(vertex, 36)) return;
      e.address = vertex, e.upload = g.upload, e.position = kNotLookedUp, e.light = raw32(vertex + 24);
      Vec p{rawf(vertex), rawf(vertex + 4), rawf(vertex + 8)};
      if (smooth) {  // its position is looked up below: the slot is fetched meanwhile
        const uint32_t k[4] = {raw32(vertex), raw32(vertex + 4), raw32(vertex + 8), e.light};
        __builtin_prefetch(&g.position_slots[position_slot(k)]);
      }
      e.corner = {add(add(mul(p.x, g.r), mul(p.y, g.c)), mul(p.z, g.u)), rawf(vertex + 28),
                  rawf(vertex + 32)};
    }
    // Copied: a later vertex of this polygon may take the same entry.
    entries[j] = &e;
    corners[j] = e.corner;
    lights[j] = e.light;
    known[j] = e.position;
    centre = _mm_add_ps(centre, _mm_loadu_ps(&e.corner.position.x));
  }
  if (g.lit_count >= kLitMax) return;
  LitRecord &r = g.lit[g.lit_count];  // filled only once the polygon is taken
  if (!dvh_lit_face(corners, static_cast<int>(n), &r.face)) return;

  uint32_t slot = lit_slot(polygon);
  for (uint32_t k = 0; g.lit_slots[slot]; ++k, slot = (slot + 1) % kLitSlots)
    if (g.lit_polygons[g.lit_slots[slot] - 1] == polygon || k >= kLitSlots) return;
  g.lit_slots[slot] = static_cast<uint16_t>(g.lit_count + 1);
  g.lit_polygons[g.lit_count] = polygon;
  r.first_vertex = g.vertex_total;
  r.light = light.id;
  r.draw = {static_cast<uint32_t>(normal_id), n, raw32(record + 4) & 0xFFFFFFu, raw32(record + 8) & 0xFFFFFFu,
            g.vertices + g.vertex_total};
  r.material = m;
  r.params = params;
  alignas(16) float c[4];
  _mm_store_ps(c, _mm_mul_ps(_mm_set1_ps(1.0f / static_cast<float>(n)), centre));
  r.centre = {c[0], c[1], c[2]};
  r.smooth = smooth;
  ++g.lit_count;
  VertexNote *notes = g.notes + g.vertex_total;
  g.vertex_total += n;
  const __m128 face_normal = _mm_setr_ps(r.face.normal.x, r.face.normal.y, r.face.normal.z, 0.0f);
  for (uint32_t j = 0; j < n; ++j) {
    memcpy(&notes[j].light, &lights[j], 4);
    uint32_t position = 0;
    if (smooth && (position = known[j]) == kNotLookedUp) {
      position = point_normal(addresses[j], lights[j]);
      if (entries[j]->address == addresses[j]) entries[j]->position = position;
    }
    notes[j].position = position;
    if (position) {
      float *sum = g.positions[position - 1].normal;
      _mm_store_ps(sum, _mm_add_ps(_mm_load_ps(sum), face_normal));
    }
  }
}

// The last cosine worked out: many vertices share a light value under one lighting.
struct LastCosine {
  uint32_t lighting = 0, light = 0;
  float cosine = 0.0f;
  float get(uint32_t now, const LitRecord &r, const dvh_lit_sun_t &sun, float brightness) {
    uint32_t bits;
    memcpy(&bits, &brightness, 4);
    if (now != lighting || bits != light) {
      cosine = dvh_lit_cosine(&r.params, &r.material, &sun, brightness);
      lighting = now, light = bits;
    }
    return cosine;
  }
};

// Each record's vertices depend only on that record and the finished sums, so the records are
// taken in the order they were made rather than in slot order.
void vertex_lighting() {
  // What a smooth vertex's cosine depends on besides its light value is the record's material
  // lighting and, for a shiny material, its sun: records in a row that share them share one
  // number, so that a position met again under it keeps its cosine.
  uint32_t lighting = 0, last_light = 0;
  dvh_lit_sun_t last_sun{};
  LastCosine cosines_of;
  // The sums are finished: each is made unit once, independently of the others.
  for (uint32_t i = 0; i < g.position_count; ++i) {
    Position &p = g.positions[i];
    const Vec sum{p.normal[0], p.normal[1], p.normal[2]};
    const float length2 = dot(sum, sum);
    p.state = length2 > 1e-6f ? 1 : 2;
    if (p.state == 1) p.lit.normal = mul(1.0f / sqrtf(length2), sum);
  }
  // The normals of a run of records are gathered first, then their vertices are made two records
  // at a time.
  constexpr uint32_t kRunRecords = 32, kRunVertices = 512;
  dvh_lit_normal_t normals[kRunVertices];
  dvh_lit_sun_t suns[kRunRecords];
  dvh_lit_job_t jobs[kRunRecords];
  uint32_t run_records = 0, run_vertices = 0;
  for (uint32_t s = 0; s < g.lit_count; ++s) {
    const LitRecord &r = g.lit[s];
    if (run_records == kRunRecords || run_vertices + r.draw.vertex_count > kRunVertices) {
      dvh_lit_vertices_many(jobs, static_cast<int>(run_records));
      run_records = run_vertices = 0;
    }
    dvh_lit_sun_t &sun = suns[run_records] = g.sun;
    const bool shiny = r.material.specular > 0.0f;
    if (shiny) {
      float length = sqrtf(dot(r.centre, r.centre));
      Vec view = length > 0.0f ? mul(-1.0f / length, r.centre) : Vec{0.0f, 0.0f, 0.0f};
      dvh_lit_specular(&sun, &r.material, view);
    }
    if (!lighting || r.light != last_light || (shiny && memcmp(&sun, &last_sun, sizeof sun)))
      ++lighting, last_light = r.light, last_sun = sun;
    const VertexNote *notes = g.notes + r.first_vertex;
    const uint32_t count = r.draw.vertex_count;
    const bool smooth = r.smooth;
    dvh_lit_normal_t *const out = normals + run_vertices;
    jobs[run_records++] = {
        &r.face, out, &sun, &r.material, &r.params, g.vertices + r.first_vertex, static_cast<int>(count)};
    run_vertices += count;
    for (uint32_t j = 0; j < count; ++j) {
      const Vec *normal = &r.face.normal;
      float cosine = -1.0f;
      if (smooth && notes[j].position) {
        Position &p = g.positions[notes[j].position - 1];
        if (p.cosine_lighting != lighting) {
          p.lit.cosine = cosines_of.get(lighting, r, sun, notes[j].light);
          p.cosine_lighting = lighting;
        }
        if (p.state == 1) {
          out[j] = p.lit;
          continue;
        }
        cosine = p.lit.cosine;
      } else if (smooth) {
        cosine = cosines_of.get(lighting, r, sun, notes[j].light);
      }
      // One store of all four, which the vector load of them can take straight from.
      _mm_storeu_ps(&out[j].normal.x, _mm_setr_ps(normal->x, normal->y, normal->z, cosine));
    }
  }
  dvh_lit_vertices_many(jobs, static_cast<int>(run_records));
}

}  // namespace

extern "C" void texhw_tag_set_services(const texhw_tag_services_t *services) {
  g.services = services ? *services : kDefaults;
  g.said_lights = g.said_padded = 0;
  memset(g.owners, 0, sizeof g.owners);
}

extern "C" int texhw_tag_polygons(uint32_t count, uint32_t list, texhw_tag_fn tag) {
  // The slots are emptied with the counts, so that records of an upload before an inactive one
  // cannot come back.
  if (g.lit_count) memset(g.lit_slots, 0, kLitSlots * sizeof(uint16_t));
  if (g.position_count) memset(g.position_slots, 0, kPositionSlots * sizeof(uint16_t));
  g.lit_count = g.vertex_total = g.position_count = g.fills = 0;
  if (!++g.upload) {  // after 2^32 uploads a held material or vertex could look current again
    memset(g.materials, 0, sizeof g.materials);
    if (g.seen) memset(g.seen, 0, sizeof(SeenVertex) << kSeenBits);
    g.upload = 1;
  }
  if (!g.services.active()) return 0;
  g.map = gm_page_map();
  g.services.frame();
  g.in_use = g.services.normals() && g.map && lighting_setup();
  uint32_t generation = g.services.generation();
  if (generation != g.generation) {
    memset(g.owners, 0, sizeof g.owners);
    g.generation = generation;
  }

  if (!g.map) return 0;  // nothing is readable
  // The list is checked whole when it can be, else entry by entry.
  const bool whole = count <= 0x40000000u && readable(list, 4 * count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t polygon = 0;
    if (whole)
      polygon = raw32(list + 4 * i);
    else if (!u32(list + 4 * i, &polygon))
      continue;
    if (!readable(polygon, 120)) continue;
    uint32_t kind = raw32(polygon + 116), material = raw32(polygon + 12);
    if (kind < 6 || kind > 8 || !readable(material, 60)) continue;
    uint32_t id = raw32(material + 56);
    int32_t picture = g.services.find(id);
    if (!picture || !owner_passes(id, material)) continue;
    uint32_t frames = raw32(material + 32), frame = raw32(polygon + 48);
    if (frames < 1 || frames > 6 || (frames > 1 && frame >= frames)) continue;
    uint32_t texture = raw32(material + 8 + 4 * (frames == 1 ? 0 : frame));
    if (!readable(texture, 76) || texture == dvh_gva[kSlotPlainTexture]) continue;
    uint32_t hardware = raw32(texture + 72);
    if (!readable(hardware, 96)) continue;
    uint32_t handle = raw32(hardware + 92);
    if (!handle) continue;
    if (raw32(texture + 8) != raw32(hardware + 8) || raw32(texture + 12) != raw32(hardware + 12)) {
      if (!g.said_padded) {
        g.said_padded = 1;
        g.services.log("texhw: a texture whose sides are not powers of two keeps the level's own picture");
      }
      continue;
    }
    tag(handle, picture);
    int32_t normal_id = g.in_use ? g.services.normal(id) : 0;
    if (!normal_id) continue;
    lit_add(polygon, normal_id);
  }
  if (g.lit_count) vertex_lighting();
  return 0;
}

extern "C" void texhw_lit_begin(uint32_t polygon) {
  if (!g.lit_count) return;
  uint32_t slot = lit_slot(polygon);
  for (uint32_t k = 0; k < kLitSlots && g.lit_slots[slot]; ++k, slot = (slot + 1) % kLitSlots)
    if (const uint32_t index = g.lit_slots[slot] - 1u; g.lit_polygons[index] == polygon) {
      dvh_lit_set_draw(&g.lit[index].draw);
      return;
    }
}

extern "C" void texhw_lit_end(void) {
  dvh_lit_set_draw(nullptr);
}
