// The lookups that the world checks, the texture sets and the texture list share.
#pragma once

#include <string.h>

#include "dvh_groff.h"

namespace dvh::groff {

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. Four bytes must be readable at p. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
inline uint32_t rd32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Goes through rd32 for the byte order, then moves the bits with memcpy, because reading an
// integer through a float pointer would break the aliasing rules.
inline float rdf(const uint8_t *p) {
  uint32_t v = rd32(p);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// Index 0 is a valid answer of the lookups, so absence needs a value of its own. Compare with it
// before using a result as an index.
constexpr uint32_t k_none = 0xFFFFFFFFu;

// Property kinds used by name.
enum Kind : uint8_t {
  k_visible = 1,
  k_num_joints,
  k_bumpmaps,
  k_diffuse,
  k_class,
  k_file,
  k_action_type,
  k_level_name,
  k_curved,
  k_fire_expression,
  k_action,
  k_joint_index,
  k_normals,
  k_planted,
  k_anim_sub_material,
  k_master_object,
  k_slave_object,
  k_type,
  k_mesh,
  k_physics,
  k_bound_vol,
  k_dinosaur,
  k_sample,
  k_script,
  k_script_at,
  // The unnumbered names above run on from 1 and reach 25 at k_script_at. One more name there
  // would share the number 26 with this one.
  k_model = 26,
  k_sub_material = 38,
  // The start of a run: the texture list adds 0 to 29 to it, which takes 138 to 167 and ends just
  // below k_anim_b. The run of k_anim_b ends at 197, still within a byte.
  k_anim = 138,
  k_anim_b = 168,
};

uint8_t property_kind(const char *name);

// Id tables: sizes, building and lookups.
uint32_t ids_slots(uint32_t entries);
bool ids_init(dvh_groff_ids *ids, uint32_t entries);
void ids_insert(dvh_groff_ids *ids, uint32_t key, uint32_t index);  // the first of a key stays
uint32_t ids_find(const dvh_groff_ids *ids, uint32_t key);          // k_none when absent
// The low bits of a product depend on the low bits of its factors alone, so the xor first brings
// bits 15 and up down to where the mask can see them. Key 1 with mask 255 starts at slot 177
// (0xB1).
inline uint32_t ids_start(uint32_t key, uint32_t mask) {
  return ((key ^ (key >> 15)) * 0x9E3779B1u) & mask;
}

// The Name hash: CRC-32 of the bytes with "\" as "/" and A-Z lowered.
uint32_t name_hash(uint32_t seed, const char *text);

const char *symbol(const dvh_groff *w, uint32_t id);  // null when unknown
const dvh_groff_section *section_by_id(const dvh_groff *w, uint32_t id);
const dvh_groff_section *section_named(const dvh_groff *w, const char *text);
inline const uint8_t *section_data(const dvh_groff *w, const dvh_groff_section *s) {
  return w->data + s->offset;
}
const dvh_groff_value *value_by_id(const dvh_groff *w, uint32_t id);
const dvh_groff_value *member(const dvh_groff *w, const dvh_groff_value *table, uint32_t index);
const dvh_groff_value *property_from(const dvh_groff *w, const dvh_groff_value *table, uint8_t kind);

inline bool is_text(const dvh_groff_value *v) {
  return v && v->type == 5;
}
inline bool is_integer(const dvh_groff_value *v) {
  return v && v->type == 3;
}
inline bool is_flag(const dvh_groff_value *v) {
  return v && v->type == 1;
}
// Not the opposite of is_flag_set: a missing value or one of another type makes both false. An
// object without a visible property is therefore not taken as hidden.
inline bool is_flag_zero(const dvh_groff_value *v) {
  return is_flag(v) && v->payload.integer == 0;
}
inline bool is_flag_set(const dvh_groff_value *v) {
  return is_flag(v) && v->payload.integer != 0;
}
// Lets callers compare or test the first character without a null check. A missing property and an
// empty text look the same afterwards.
inline const char *text_or_empty(const dvh_groff_value *v) {
  return is_text(v) ? v->payload.text : "";
}

// The index is widened before the multiplication, since 32 bits would wrap from index 97612894 on.
// The index itself is not checked here.
inline const uint8_t *object_record(const dvh_groff *w, uint32_t index) {
  return w->objects + uint64_t(index) * 44;
}
const char *object_name(const dvh_groff *w, uint32_t index);

// Objects by the Name hash of their names; each key keeps the first object with it.
struct NameTable {
  dvh_groff_ids ids{};
  bool build(const dvh_groff *w);
  void release();
};
// The object at the first slot with the text's key, when its name equals text ignoring case.
uint32_t object_named(const dvh_groff *w, const NameTable &names, const char *text);
bool object_exactly(const dvh_groff *w, const NameTable &names, const char *text);

struct View {
  const uint8_t *record = nullptr;
  const dvh_groff_value *table = nullptr;
  const dvh_groff_section *shape = nullptr;
  uint32_t mapping_id = 0;
  bool has_mapping = false;
};
View object_at(const dvh_groff *w, uint32_t index);
bool shares_shape(const dvh_groff *w, const dvh_groff_value *table);
bool plain_faces(const dvh_groff *w, const dvh_groff_section *shape, uint32_t *faces);

// The pointers are to raw bytes, to be read with rd32. A polygon takes 40 bytes, with its surface
// number at 24 and its flags at 28, where bit value 4 marks a curved bump map.
struct Mesh {
  const uint8_t *header, *points, *vertices, *indices, *polygons;
  uint32_t point_count, vertex_count, index_count, wrap_count, polygon_count, material_id;
};
bool mesh_shape(const dvh_groff_section *shape, const dvh_groff *w, Mesh *mesh);  // the formula alone
bool mesh_of(const dvh_groff *w, const View &view, Mesh *mesh);

struct Model {
  const uint8_t *points, *faces, *items, *surfaces;
  uint32_t point_count, face_count, f, g;
};
bool model_of(const dvh_groff *w, const dvh_groff_section *shape, uint32_t mapping_id, bool has_mapping,
              Model *model);

const dvh_groff_section *material_of(const dvh_groff *w, const View &view);

struct Texture {
  const char *name, *bump;
  uint32_t hash;
};
float shade_of(const dvh_groff *w, const dvh_groff_value *table, int surface);
uint32_t texture_hash(const char *name, const char *bump, float shade);
bool surface_of(const dvh_groff *w, const dvh_groff_value *table, const dvh_groff_section *material,
                uint32_t number, Texture *texture);
uint32_t surface_count(const dvh_groff *w, const dvh_groff_section *material);
const dvh_groff_value *submodel(const dvh_groff *w, const dvh_groff_value *table, uint32_t number);

}  // namespace dvh::groff
