// The world checks against the engine's limits and the facts the package analysis needs.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_groff.h"
#include "dvh_groff_internal.h"

using namespace dvh::groff;

namespace {

void copy_text(char (&to)[128], const char *from, size_t length = 127) {
  size_t n = strnlen(from, std::min<size_t>(length, 127));
  memcpy(to, from, n);
  to[n] = '\0';
}

void fault(dvh_groff_report_t *r, const char *code, const char *subject, uint32_t value, uint32_t limit) {
  for (uint32_t i = 0; i < r->fault_count; ++i)
    if (strcmp(r->faults[i].code, code) == 0) {
      r->faults[i].count += 1;
      return;
    }
  if (r->fault_count == 16) return;
  dvh_groff_fault_t &f = r->faults[r->fault_count++];
  f.code = code;
  copy_text(f.subject, subject);
  f.value = value;
  f.limit = limit;
  f.count = 1;
}

void script(dvh_groff_report_t *r, const char *name, const char *object, uint32_t kind) {
  for (uint32_t i = 0; i < r->script_count; ++i)
    if (r->scripts[i].kind == kind && strncmp(r->scripts[i].script, name, 127) == 0 && strlen(name) <= 127) {
      r->scripts[i].count += 1;
      return;
    }
  if (r->script_count == 32) {
    r->scripts_overflow = 1;
    return;
  }
  dvh_groff_script &s = r->scripts[r->script_count++];
  copy_text(s.script, name);
  copy_text(s.object, object);
  s.kind = kind;
  s.count = 1;
}

bool ends_with_trigger(const char *cls) {
  size_t n = strlen(cls);
  return n > 7 && strcmp(cls + n - 7, "Trigger") == 0;
}

void fire_expression(dvh_groff_report_t *r, const char *subject, const char *text) {
  uint32_t tokens = 0, characters = 0, run = 0, longest = 0;
  for (const char *p = text;; ++p) {
    char c = *p;
    bool op = c && strchr("&|^=!", c);
    bool stop = !c || op || c == '(' || c == ')' || c == ' ' || c == '\t';
    if (c && c != ' ' && c != '\t') ++characters;
    if (stop) {
      if (run) ++tokens;
      longest = std::max(longest, run);
      run = 0;
      if (op) ++tokens;
      if (!c) break;
    } else {
      ++run;
    }
  }
  if (tokens > 16) fault(r, "EXPRESSION_EXCEEDS_LIMIT", subject, tokens, 16);
  if (characters > 255) fault(r, "EXPRESSION_EXCEEDS_LIMIT", subject, characters, 255);
  if (longest > 127) fault(r, "EXPRESSION_EXCEEDS_LIMIT", subject, longest, 127);
}

struct Vec {
  float x, y, z;
};
Vec point_at(const uint8_t *points, uint32_t i) {
  return {rdf(points + 12ull * i), rdf(points + 12ull * i + 4), rdf(points + 12ull * i + 8)};
}

Vec face_normal(const Model &m, uint32_t face) {
  const uint8_t *f = m.faces + 12ull * face;
  Vec a = point_at(m.points, rd32(f)), b = point_at(m.points, rd32(f + 4)),
      c = point_at(m.points, rd32(f + 8));
  Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  Vec n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  float length = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length != 0) n = {n.x / length, n.y / length, n.z / length};
  return n;
}

// The number of normal groups of up to 64 faces around a point.
uint32_t normal_groups(const Model &m, const uint32_t *faces, uint32_t count, float threshold) {
  Vec normals[64];
  uint32_t group[64], groups = 0;
  count = std::min(count, 64u);
  for (uint32_t i = 0; i < count; ++i) {
    normals[i] = face_normal(m, faces[i]);
    uint32_t chosen = groups;
    for (uint32_t g = 0; g < groups && chosen == groups; ++g) {
      bool fits = true;
      for (uint32_t j = 0; j < i && fits; ++j)
        if (group[j] == g) {
          float dot = normals[j].x * normals[i].x + normals[j].y * normals[i].y + normals[j].z * normals[i].z;
          fits = dot > threshold;
        }
      if (fits) chosen = g;
    }
    if (chosen == groups) ++groups;
    group[i] = chosen;
  }
  return groups;
}

uint32_t up4(uint64_t v) {
  return uint32_t(std::min<uint64_t>((v + 3) / 4, 0xFFFFFFFFu));
}

// Checks a plain shape's corners and normals; false on allocation failure.
bool check_plain(const dvh_groff *w, dvh_groff_report_t *r, const dvh_groff_value *table, const char *name,
                 const dvh_groff_section *shape, uint32_t joints) {
  const uint8_t *d = section_data(w, shape);
  Model m{};
  m.point_count = rd32(d + 12);
  plain_faces(w, shape, &m.face_count);
  m.points = d + 40;
  m.faces = m.points + 12ull * m.point_count;
  uint32_t p = m.point_count, f = m.face_count;
  uint32_t *uses = static_cast<uint32_t *>(dvh_alloc_zero(p, 4));
  if (!uses) return false;
  for (uint64_t i = 0; i < 3ull * f; ++i) {
    uint32_t corner = rd32(m.faces + 4 * i);
    if (corner >= p)
      fault(r, "INVALID_MESH_INDEX", name, corner, p);
    else
      uses[corner] += 1;
  }
  const dvh_groff_value *normals = property_from(w, table, k_normals);
  float threshold = 0.25881901f;
  if (is_integer(normals) && normals->payload.integer == 1) threshold = 0.999f;
  if (is_integer(normals) && normals->payload.integer == 2) threshold = -1.0f;
  uint32_t *around = nullptr;
  bool ok = true;
  for (uint32_t i = 0; i < p && ok; ++i) {
    if (uses[i] > 64) {
      fault(r, "NORMALS_EXCEED_LIMIT", name, uses[i], 64);
    } else if (!joints && uses[i] >= 17) {
      if (!around && !(around = static_cast<uint32_t *>(dvh_alloc(64, 4)))) ok = false;
      uint32_t n = 0;
      for (uint32_t face = 0; face < f && n < 64 && ok; ++face) {
        const uint8_t *c = m.faces + 12ull * face;
        uint32_t a = rd32(c), b = rd32(c + 4), e = rd32(c + 8);
        if (a < p && b < p && e < p && (a == i || b == i || e == i)) around[n++] = face;
      }
      if (ok) {
        uint32_t groups = normal_groups(m, around, n, threshold);
        if (groups > 16) fault(r, "NORMALS_EXCEED_LIMIT", name, groups, 16);
      }
    }
  }
  free(around);
  free(uses);
  if (!joints && is_flag_set(property_from(w, table, k_planted)) && p > 64)
    fault(r, "PLANTED_POINTS_EXCEED_LIMIT", name, p, 64);
  return ok;
}

void check_mesh(const dvh_groff *w, dvh_groff_report_t *r, const char *name, const Mesh &m) {
  uint32_t surfaces = surface_count(w, section_by_id(w, m.material_id)) + (rd32(m.header + 4) != 0);
  const char *limit = "MESH_EXCEEDS_LIMIT";
  if (m.polygon_count > 8192) fault(r, limit, name, m.polygon_count, 8192);
  if (m.index_count > 0x20000) fault(r, limit, name, m.index_count, 0x20000);
  if (m.vertex_count > 0x8000) fault(r, limit, name, m.vertex_count, 0x8000);
  if (m.point_count > 0x8000) fault(r, limit, name, m.point_count, 0x8000);
  if (m.wrap_count > 0x8000) fault(r, limit, name, m.wrap_count, 0x8000);
  if (surfaces > 8192) fault(r, limit, name, surfaces, 8192);
  uint32_t largest =
      std::max({r->largest_mesh, m.polygon_count, uint32_t((uint64_t(m.index_count) + 15) / 16),
                up4(m.vertex_count), up4(m.point_count), up4(m.wrap_count), surfaces});
  r->largest_mesh = largest;
  for (uint32_t i = 0; i < m.vertex_count; ++i) {
    uint32_t point = rd32(m.vertices + 32ull * i);
    if (point >= m.point_count) fault(r, "INVALID_MESH_INDEX", name, point, m.point_count);
  }
  for (uint32_t i = 0; i < m.index_count; ++i) {
    uint32_t vertex = rd32(m.indices + 4ull * i);
    if (vertex >= m.vertex_count) fault(r, "INVALID_MESH_INDEX", name, vertex, m.vertex_count);
  }
  for (uint32_t i = 0; i < m.polygon_count; ++i) {
    const uint8_t *pg = m.polygons + 40ull * i;
    uint32_t count = rd32(pg), first = rd32(pg + 4), surface = rd32(pg + 24);
    if (uint64_t(first) + count > m.index_count) fault(r, "INVALID_MESH_INDEX", name, first, m.index_count);
    if (surfaces ? surface >= surfaces : surface != 0)
      fault(r, "INVALID_SURFACE_INDEX", name, surface, surfaces);
    if (count > 58) fault(r, "POLYGON_EXCEEDS_LIMIT", name, count, 58);
  }
  r->mesh_bytes += 4ull * (3ull * m.wrap_count + surfaces + 3ull * m.point_count + 8ull * m.vertex_count +
                           10ull * m.polygon_count + m.index_count + 36);
}

// The lowered text of a name before its first "-", hashed.
uint32_t stem_hash(const char *name, size_t *length) {
  const char *dash = strchr(name, '-');
  size_t n = dash ? size_t(dash - name) : strlen(name);
  char buffer[256];
  size_t k = std::min(n, sizeof buffer - 1);
  memcpy(buffer, name, k);
  buffer[k] = '\0';
  *length = n;
  return name_hash(0x5EED, buffer) ^ uint32_t(n);
}

struct Walk {
  const dvh_groff *w;
  dvh_groff_report_t *r;
  NameTable names;
  dvh_groff_ids shapes{};  // shape section name ids already counted
  dvh_groff_ids stems{};   // stems of objects with a valid plain shape
  uint32_t *parent = nullptr;
  uint32_t *pieces = nullptr;

  ~Walk() {
    names.release();
    free(shapes.slots);
    free(stems.slots);
    free(parent);
    free(pieces);
  }

  bool earlier_plain_stem(const char *name) {
    size_t n;
    uint32_t i = ids_find(&stems, stem_hash(name, &n));
    if (i == k_none) return false;
    const char *other = object_name(w, i);
    const char *dash = strchr(other, '-');
    size_t m = dash ? size_t(dash - other) : strlen(other);
    return m == n && strncasecmp(other, name, n) == 0;
  }

  uint32_t find(uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }

  uint32_t submodel_count(uint32_t object) {
    const dvh_groff_value *table = value_by_id(w, rd32(object_record(w, object) + 36));
    uint32_t n = 0;
    while (n < 12 && submodel(w, table, n)) ++n;
    return std::max(n, 1u);
  }

  bool object(uint32_t index);
  bool magnets();
  void values();
};

bool Walk::object(uint32_t index) {
  const char *name = object_name(w, index);
  View view = object_at(w, index);
  const dvh_groff_value *table = view.table;
  const dvh_groff_value *cls_value = property_from(w, table, k_class);
  const char *cls = text_or_empty(cls_value);
  const dvh_groff_value *joints_value = property_from(w, table, k_num_joints);
  uint32_t joints = is_integer(joints_value) ? uint32_t(joints_value->payload.integer) : 0;
  if (cls_value) {
    if (strcmp(cls, "CAnimal") == 0) r->animals += 1;
    if (ends_with_trigger(cls)) r->triggers += 1;
  }
  const char *object_script = text_or_empty(property_from(w, table, k_script));
  if (*object_script) script(r, object_script, name, 0);
  bool has_table = table && table->type == 6;
  if (has_table)
    for (uint32_t i = 0; i < table->entries; ++i) {
      const dvh_groff_value *m = member(w, table, i);
      if (!m || m->kind != k_action || m->type != 6) continue;
      const dvh_groff_value *type = property_from(w, m, k_action_type);
      const char *at = text_or_empty(property_from(w, m, k_script_at));
      if (is_integer(type) && type->payload.integer == 99 && *at) script(r, at, name, 1);
    }
  if (strcmp(cls, "TerrainPlacement") == 0) {
    if (r->terrain_placements++ == 0)
      copy_text(r->terrain_file, text_or_empty(property_from(w, table, k_file)));
  }

  uint32_t p = 0, v = 0, f = 0;
  Mesh mesh;
  bool is_mesh = mesh_of(w, view, &mesh);
  bool invisible = is_flag_zero(property_from(w, table, k_visible));
  uint32_t faces = 0;
  bool plain = view.shape && plain_faces(w, view.shape, &faces);
  if (is_mesh) {
    p = mesh.point_count;
    v = mesh.vertex_count;
    f = mesh.polygon_count;
  } else if (view.shape && !invisible && plain) {
    p = rd32(section_data(w, view.shape) + 12);
    f = faces;
    v = f > 0x55555555u ? 0xFFFFFFFFu : 3 * f;
  }

  size_t name_length = strlen(name);
  if (name_length > 95) fault(r, "NAME_EXCEEDS_LIMIT", name, uint32_t(name_length), 95);

  if (has_table) {
    const char *expression = text_or_empty(property_from(w, table, k_fire_expression));
    if (*expression) fire_expression(r, name, expression);
    const dvh_groff_value *anim = property_from(w, table, k_anim_sub_material);
    const dvh_groff_section *material = is_integer(anim) ? material_of(w, view) : nullptr;
    if (material && !ends_with_trigger(cls)) {
      uint32_t count = surface_count(w, material);
      int32_t n = anim->payload.integer;
      if (n < 0 || uint32_t(n) > count) fault(r, "INVALID_SURFACE_INDEX", name, uint32_t(n), count);
    }
    uint32_t actions = 0;
    for (uint32_t i = 0; i < table->entries; ++i) {
      const dvh_groff_value *m = member(w, table, i);
      if (!m) continue;
      if (m->kind == k_dinosaur && is_integer(m) && m->payload.integer > 6) r->extra_dinosaurs += 1;
      if (m->kind == k_action) ++actions;
    }
    if (shares_shape(w, table)) {
      if (actions > 16) fault(r, "TRIGGER_ACTIONS_EXCEED_LIMIT", name, actions, 16);
    } else {
      uint32_t s = 0;
      if (!is_text(property_from(w, table, k_physics))) {
        for (const dvh_groff_value *sub; (sub = submodel(w, table, s)); ++s)
          if (!object_exactly(w, names, sub->payload.text))
            fault(r, "INVALID_MODEL_REFERENCE", sub->payload.text, 0, 0);
      }
      for (uint8_t kind : {uint8_t(k_mesh), uint8_t(k_physics)}) {
        const dvh_groff_value *ref = property_from(w, table, kind);
        if (is_text(ref) && !object_exactly(w, names, ref->payload.text))
          fault(r, "INVALID_MODEL_REFERENCE", ref->payload.text, 0, 0);
      }
      if (actions > 16) fault(r, "TRIGGER_ACTIONS_EXCEED_LIMIT", name, actions, 16);
      if (s > 10) fault(r, "SUBMODELS_EXCEED_LIMIT", name, s, 10);
    }
  }

  if (joints >= 1 && p != 0) {
    if (joints > 32) fault(r, "SKELETON_EXCEEDS_LIMIT", name, joints, 32);
    if (name_length <= 95) {
      int stem = int(name_length);
      if (name_length >= 4 && strcmp(name + name_length - 3, "-00") == 0) stem -= 3;
      for (uint32_t j = 0; j < joints && j <= 31; ++j) {
        char joint[128];
        snprintf(joint, sizeof joint, "$J%.*s%02u", stem, name, j);
        uint32_t o = object_named(w, names, joint);
        if (o == k_none) continue;
        const dvh_groff_value *jt = value_by_id(w, rd32(object_record(w, o) + 36));
        if (!jt || jt->type != 6 || !jt->entries) continue;
        for (uint32_t i = 0; i < jt->entries; ++i) {
          const dvh_groff_value *m = member(w, jt, i);
          if (m && m->kind == k_joint_index && is_integer(m) &&
              (m->payload.integer < 0 || uint32_t(m->payload.integer) >= p))
            fault(r, "INVALID_SKELETON_INDEX", name, uint32_t(m->payload.integer), p);
        }
      }
    }
    if (has_table) {
      uint32_t limit = std::min(p, 1636u);
      for (uint32_t i = 0; i < table->entries; ++i) {
        const dvh_groff_value *m = member(w, table, i);
        if (!m || m->kind != k_joint_index || !is_text(m)) continue;
        uint32_t o = object_named(w, names, m->payload.text);
        if (o == k_none) continue;
        const dvh_groff_section *instance = section_by_id(w, rd32(object_record(w, o)));
        if (!instance || instance->size < 28) continue;
        const dvh_groff_section *sub = section_by_id(w, rd32(section_data(w, instance) + 4));
        if (!plain_faces(w, sub, nullptr)) continue;
        uint32_t q = rd32(section_data(w, sub) + 12);
        if (q && q > limit) fault(r, "SUBSTITUTE_EXCEEDS_LIMIT", m->payload.text, q, limit);
      }
    }
  }

  bool remember = plain;
  bool skip_shape = false;
  if (view.shape && !invisible) {
    Mesh any;
    bool valid = plain || (w->mesh_flag && mesh_shape(view.shape, w, &any));
    if (!valid) {
      fault(r, "MALFORMED_MESH", name, view.shape->size, 0);
      skip_shape = true;
    } else if (joints >= 1 && p == 0 && !earlier_plain_stem(name)) {
      fault(r, "MALFORMED_MESH", name, view.shape->size, 0);
    }
  }
  if (!skip_shape && view.shape && (p || f) && ids_find(&shapes, view.shape->name_id) == k_none) {
    ids_insert(&shapes, view.shape->name_id, index);
    r->shapes += 1;
    r->points += p;
    r->vertices += v;
    r->polygons += f;
    if (is_mesh) {
      check_mesh(w, r, name, mesh);
    } else {
      if ((joints || !w->mesh_flag) && !check_plain(w, r, table, name, view.shape, joints)) return false;
      r->largest_mesh = std::max({r->largest_mesh, f, up4(v), up4(p)});
      if (f > 8192) fault(r, "MESH_EXCEEDS_LIMIT", name, f, 8192);
      r->mesh_bytes += 32ull * v + 52ull * f + 12ull * p + 144;
    }
    if (f > r->largest_polygons) {
      r->largest_polygons = f;
      copy_text(r->largest_object, name);
    }
  }
  if (remember) {
    size_t n;
    ids_insert(&stems, stem_hash(name, &n), index);
  }
  return true;
}

bool Walk::magnets() {
  uint32_t n = w->object_count;
  parent = static_cast<uint32_t *>(dvh_alloc(n, 4));
  pieces = static_cast<uint32_t *>(dvh_alloc_zero(n, 4));
  if (!parent || !pieces) return false;
  for (uint32_t i = 0; i < n; ++i) parent[i] = i;
  bool any = false;
  for (uint32_t i = 0; i < n; ++i) {
    const dvh_groff_value *table = value_by_id(w, rd32(object_record(w, i) + 36));
    if (strcmp(text_or_empty(property_from(w, table, k_class)), "CMagnet") != 0) continue;
    uint32_t found[2];
    int count = 0;
    for (uint8_t kind : {uint8_t(k_master_object), uint8_t(k_slave_object)}) {
      const char *text = text_or_empty(property_from(w, table, kind));
      uint32_t o = *text ? object_named(w, names, text) : k_none;
      if (o != k_none) found[count++] = o;
    }
    for (int k = 0; k < count; ++k) {
      if (!pieces[found[k]]) pieces[found[k]] = submodel_count(found[k]);
      any = true;
    }
    if (count == 2) parent[find(found[0])] = find(found[1]);
  }
  if (!any) return true;
  // Sums per group root, in a second array so the first member met names the group.
  uint32_t *sum = static_cast<uint32_t *>(dvh_alloc_zero(n, 4));
  uint32_t *first = static_cast<uint32_t *>(dvh_alloc(n, 4));
  if (!sum || !first) {
    free(sum);
    free(first);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) first[i] = k_none;
  for (uint32_t i = 0; i < n; ++i)
    if (pieces[i]) {
      uint32_t root = find(i);
      sum[root] += pieces[i];
      if (first[root] == k_none) first[root] = i;
    }
  for (uint32_t i = 0; i < n; ++i)
    if (pieces[i] && first[find(i)] == i && sum[find(i)] > 10)
      fault(r, "MAGNET_GROUP_EXCEEDS_LIMIT", object_name(w, i), sum[find(i)], 10);
  free(sum);
  free(first);
  return true;
}

void add_text(char (*list)[128], uint32_t *count, const char *text, size_t length) {
  if (!length) return;
  char value[128];
  copy_text(value, text, length);
  for (uint32_t i = 0; i < *count; ++i)
    if (strcasecmp(list[i], value) == 0) return;
  if (*count < 32) copy_text(list[(*count)++], value);
}

void Walk::values() {
  for (uint32_t i = 0; i < w->value_count; ++i) {
    const dvh_groff_value *v = &w->values[i];
    if (v->kind == k_action_type && v->type == 3) {
      uint32_t k = 0;
      while (k < r->action_type_count && r->action_types[k].type != v->payload.integer) ++k;
      if (k < r->action_type_count)
        r->action_types[k].count += 1;
      else if (k < 64)
        r->action_types[r->action_type_count++] = {v->payload.integer, 1};
    }
    if (v->type != 6) continue;
    const dvh_groff_value *type = property_from(w, v, k_action_type);
    if (!is_integer(type)) continue;
    if (type->payload.integer == 16) {
      const char *level = text_or_empty(property_from(w, v, k_level_name));
      add_text(r->level_names, &r->level_name_count, level, strlen(level));
    } else if (type->payload.integer == 102) {
      const char *sample = text_or_empty(property_from(w, v, k_sample));
      add_text(r->map_pictures, &r->map_picture_count, sample, strcspn(sample, "\""));
    }
  }
  std::sort(r->action_types, r->action_types + r->action_type_count,
            [](const dvh_groff_action_type &a, const dvh_groff_action_type &b) { return a.type < b.type; });
}

}  // namespace

extern "C" int dvh_groff_describe(const dvh_groff *world, dvh_groff_report_t *report) {
  memset(report, 0, sizeof *report);
  if (!world) return 0;
  Walk walk{world, report, {}};
  if (!walk.names.build(world) || !ids_init(&walk.shapes, world->object_count) ||
      !ids_init(&walk.stems, world->object_count))
    return 0;
  report->objects = world->object_count;
  report->mesh_flag = world->mesh_flag;
  if (world->object_count > 0x20000) fault(report, "OBJECTS_EXCEED_LIMIT", "", world->object_count, 0x20000);
  for (uint32_t i = 0; i < world->object_count; ++i)
    if (!walk.object(i)) return 0;
  if (!walk.magnets()) return 0;
  walk.values();
  return 1;
}
