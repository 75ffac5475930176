/*
 * Reads a world file held in memory and answers questions about its objects, properties, shapes
 * and textures. dvh_groff_open runs read_world, which indexes symbols, sections and property
 * values by id, and later calls resolve ids through those hash tables. Names and value tables
 * point into the caller's bytes, so that buffer must outlive the world; dvh_groff_close frees the
 * indexes and leaves the bytes alone. Opening checks that sections and values lie inside the file,
 * while the layout within a shape, mapping or material section is checked by the function that
 * reads it.
 */
#include "dvh_groff.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "dvh_alloc.h"
#include "dvh_groff_internal.h"
#include "dvh_hash.h"

namespace dvh::groff {

namespace {

bool two_digits(const char *s) {
  return s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] == '\0';
}

// The number of "<prefix>NN", or -1 when the name is not that prefix and two digits.
int numbered(const char *name, const char *prefix) {
  size_t n = strlen(prefix);
  if (strncmp(name, prefix, n) != 0 || !two_digits(name + n)) return -1;
  return (name[n] - '0') * 10 + (name[n + 1] - '0');
}

}  // namespace

// Turns a property name into a small number once, while opening, so that property_from compares
// bytes and not strings. The list positions are the codes, "Visible" being 1 and "Normals" 13, so
// their order has to agree with the k_ constants. A name outside the lists, or a number past its
// range as in "Model12", gives 0.
uint8_t property_kind(const char *name) {
  static constexpr const char *k_plain[] = {"Visible", "NumJoints",     "Bumpmaps",   "Diffuse",
                                            "Class",   "File",          "ActionType", "LevelName",
                                            "Curved",  "FireExpression"};
  static constexpr const char *k_more[] = {
      "Normals", "Planted",  "AnimSubMaterial", "MasterObject", "SlaveObject", "Type",    "Mesh",
      "Physics", "BoundVol", "Dinosaur",        "Sample",       "Script",      "ScriptAT"};
  for (int i = 0; i < 10; ++i)
    if (strcmp(name, k_plain[i]) == 0) return uint8_t(1 + i);
  for (int i = 0; i < 13; ++i)
    if (strcmp(name, k_more[i]) == 0) return uint8_t(13 + i);
  if (numbered(name, "Action") >= 0) return k_action;
  if (numbered(name, "A") >= 0) return k_joint_index;
  int n;
  if ((n = numbered(name, "Model")) >= 0) return n <= 11 ? uint8_t(k_model + n) : 0;
  if ((n = numbered(name, "SubMaterial")) >= 0) return uint8_t(k_sub_material + n);
  if ((n = numbered(name, "AnimB")) >= 0) return n <= 29 ? uint8_t(k_anim_b + n) : 0;
  if ((n = numbered(name, "Anim")) >= 0) return n <= 29 ? uint8_t(k_anim + n) : 0;
  return 0;
}

uint32_t ids_slots(uint32_t entries) {
  // At least twice as many slots as entries, and a power of two so that size - 1 works as a mask:
  // 9 entries want 18 and get 32, and no entries still get 16. The slots left free are what ends a
  // probe for an absent key.
  uint64_t want = uint64_t(entries) * 2, size = 16;
  while (size < want) size <<= 1;
  return uint32_t(size);
}

bool ids_init(dvh_groff_ids *ids, uint32_t entries) {
  uint32_t size = ids_slots(entries);
  ids->slots = static_cast<dvh_groff_slot *>(dvh_alloc(size, sizeof(dvh_groff_slot)));
  if (!ids->slots) return false;
  // Bytes of 0xFF mark each slot as free, its index then reading as k_none. The key plays no part
  // in that test, so any 32-bit id can be stored.
  memset(ids->slots, 0xFF, uint64_t(size) * sizeof(dvh_groff_slot));
  ids->mask = size - 1;
  return true;
}

void ids_insert(dvh_groff_ids *ids, uint32_t key, uint32_t index) {
  for (uint32_t at = ids_start(key, ids->mask);; at = (at + 1) & ids->mask) {
    dvh_groff_slot &slot = ids->slots[at];
    if (slot.index == k_none) {
      slot.key = key;
      slot.index = index;
      return;
    }
    // A key already present keeps its first index, so among duplicate ids the earliest entry
    // answers.
    if (slot.key == key) return;
  }
}

uint32_t ids_find(const dvh_groff_ids *ids, uint32_t key) {
  if (!ids->slots) return k_none;
  for (uint32_t at = ids_start(key, ids->mask);; at = (at + 1) & ids->mask) {
    const dvh_groff_slot &slot = ids->slots[at];
    if (slot.index == k_none) return k_none;
    if (slot.key == key) return slot.index;
  }
}

// Folds upper case to lower and backslashes to slashes before hashing, so "Map\A" and "map/a" give
// the same value. An empty text returns the seed unchanged, and passing one result as the next
// seed joins two texts.
uint32_t name_hash(uint32_t seed, const char *text) {
  uint8_t chunk[256];
  uint32_t crc = seed;
  size_t n = 0;
  for (const char *p = text; *p; ++p) {
    uint8_t c = uint8_t(*p);
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
    chunk[n++] = c;
    if (n == sizeof chunk) {
      crc = dvh_crc32(crc, chunk, n);
      n = 0;
    }
  }
  return n ? dvh_crc32(crc, chunk, n) : crc;
}

const char *symbol(const dvh_groff *w, uint32_t id) {
  uint32_t i = ids_find(&w->symbol_ids, id);
  return i == k_none ? nullptr : w->symbols[i];
}

const dvh_groff_section *section_by_id(const dvh_groff *w, uint32_t id) {
  uint32_t i = ids_find(&w->section_ids, id);
  return i == k_none ? nullptr : &w->sections[i];
}

const dvh_groff_section *section_named(const dvh_groff *w, const char *text) {
  for (uint32_t i = 0; i < w->section_count; ++i) {
    const char *name = symbol(w, w->sections[i].name_id);
    if (name && strcmp(name, text) == 0) return &w->sections[i];
  }
  return nullptr;
}

const dvh_groff_value *value_by_id(const dvh_groff *w, uint32_t id) {
  uint32_t i = ids_find(&w->value_ids, id);
  return i == k_none ? nullptr : &w->values[i];
}

const dvh_groff_value *member(const dvh_groff *w, const dvh_groff_value *table, uint32_t index) {
  // A table entry is 8 bytes, of which the first four are the value's id. index must be below
  // table->entries, which the callers see to; the result is null when no value has that id.
  return value_by_id(w, rd32(table->payload.table + uint64_t(index) * 8));
}

const dvh_groff_value *property_from(const dvh_groff *w, const dvh_groff_value *table, uint8_t kind) {
  if (!table || table->type != 6) return nullptr;
  for (uint32_t i = 0; i < table->entries; ++i) {
    const dvh_groff_value *v = member(w, table, i);
    if (v && v->kind == kind) return v;
  }
  return nullptr;
}

const char *object_name(const dvh_groff *w, uint32_t index) {
  const char *name = symbol(w, rd32(object_record(w, index) + 4));
  return name ? name : "";
}

bool NameTable::build(const dvh_groff *w) {
  if (!ids_init(&ids, w->object_count)) return false;
  for (uint32_t i = 0; i < w->object_count; ++i) {
    const char *name = object_name(w, i);
    // Objects whose names fold to the same text share one slot, which keeps the lowest index.
    // Nameless ones go under 0, the key the look-ups use for an empty text.
    ids_insert(&ids, *name ? name_hash(0, name) : 0, i);
  }
  return true;
}

void NameTable::release() {
  free(ids.slots);
  ids.slots = nullptr;
}

uint32_t object_named(const dvh_groff *w, const NameTable &names, const char *text) {
  uint32_t i = ids_find(&names.ids, *text ? name_hash(0, text) : 0);
  // Equal hashes do not prove equal names, so the text is compared as well. This also refuses
  // "a/b" for an object called "a\b", since strcasecmp does not fold slashes.
  if (i == k_none || strcasecmp(object_name(w, i), text) != 0) return k_none;
  return i;
}

bool object_exactly(const dvh_groff *w, const NameTable &names, const char *text) {
  uint32_t i = ids_find(&names.ids, *text ? name_hash(0, text) : 0);
  if (i == k_none) return false;
  if (strcmp(object_name(w, i), text) == 0) return true;
  // The table keeps one object per folded name, so the wanted spelling may belong to a later one:
  // with "Rock" before "rock", asking for "rock" finds "Rock" first and needs this scan.
  for (uint32_t j = 0; j < w->object_count; ++j)
    if (strcmp(object_name(w, j), text) == 0) return true;
  return false;
}

bool shares_shape(const dvh_groff *w, const dvh_groff_value *table) {
  static constexpr const char *k_triggers[] = {
      "CLocationTrigger", "CCollisionTrigger", "CStartTrigger",    "CCreatureTrigger", "CSequenceTrigger",
      "CBooleanTrigger",  "CTimerTrigger",     "CVariableTrigger", "CObjectTrigger",   "CMoreMassTrigger"};
  const dvh_groff_value *cls = property_from(w, table, k_class);
  if (!is_text(cls)) return false;
  bool trigger = false;
  for (const char *t : k_triggers) trigger |= strcmp(cls->payload.text, t) == 0;
  if (!trigger) return false;
  const dvh_groff_value *bound = property_from(w, table, k_bound_vol);
  return !is_integer(bound) || bound->payload.integer == 0;
}

View object_at(const dvh_groff *w, uint32_t index) {
  View v;
  v.record = object_record(w, index);
  v.table = value_by_id(w, rd32(v.record + 36));
  const dvh_groff_section *instance = section_by_id(w, rd32(v.record));
  if (instance && instance->size >= 28) {
    const uint8_t *d = section_data(w, instance);
    v.shape = section_by_id(w, rd32(d + 4));
    v.mapping_id = rd32(d + 8);
    v.has_mapping = true;
  }
  // An object with a Mesh text, or a trigger that shares_shape accepts, is given no shape of its
  // own even though its instance section may name one. own_shape leaves this rule out, so the
  // point and mesh calls still see that shape.
  if (is_text(property_from(w, v.table, k_mesh)) || shares_shape(w, v.table)) {
    v.shape = nullptr;
    v.has_mapping = false;
    v.mapping_id = 0;
  }
  return v;
}

bool plain_faces(const dvh_groff *w, const dvh_groff_section *shape, uint32_t *faces) {
  if (!shape || shape->size < 40) return false;
  const uint8_t *d = section_data(w, shape);
  uint64_t p = rd32(d + 12), f = rd32(d + 16), a = rd32(d + 20), b = rd32(d + 24);
  // The exact size is what identifies this layout: 4 points and 2 faces, with a and b at 0, need
  // 40 + 12 * 8 = 136 bytes. The counts are widened to 64 bits so that huge ones cannot wrap round
  // to a matching size.
  if (40 + 12 * (p + 2 * f + a + b) != shape->size) return false;
  if (faces) *faces = uint32_t(f);
  return true;
}

bool mesh_shape(const dvh_groff_section *shape, const dvh_groff *w, Mesh *m) {
  if (!shape || shape->size <= 43) return false;
  const uint8_t *d = section_data(w, shape);
  uint64_t p = rd32(d + 24), v = rd32(d + 28), i = rd32(d + 32), wp = rd32(d + 36), pg = rd32(d + 40);
  // The sum must equal the section's size to the byte, which keeps the pointers below inside it.
  // With 3 points, 3 vertices, 3 indices and nothing else it is 44 + 36 + 96 + 12 = 188. The wrap
  // points get no pointer here; outline_points takes them from the section's end.
  if (44 + 12 * p + 32 * v + 4 * i + 12 * wp + 40 * pg != shape->size) return false;
  m->header = d;
  m->material_id = rd32(d);
  m->point_count = uint32_t(p);
  m->vertex_count = uint32_t(v);
  m->index_count = uint32_t(i);
  m->wrap_count = uint32_t(wp);
  m->polygon_count = uint32_t(pg);
  m->points = d + 44;
  m->vertices = m->points + 12 * p;
  m->indices = m->vertices + 32 * v;
  m->polygons = m->indices + 4 * i;
  return true;
}

bool mesh_of(const dvh_groff *w, const View &view, Mesh *m) {
  if (!w->mesh_flag || !view.shape) return false;
  if (is_flag_zero(property_from(w, view.table, k_visible))) return false;
  const dvh_groff_value *joints = property_from(w, view.table, k_num_joints);
  if (is_integer(joints) && joints->payload.integer != 0) return false;
  return mesh_shape(view.shape, w, m);
}

bool model_of(const dvh_groff *w, const dvh_groff_section *shape, uint32_t mapping_id, bool has_mapping,
              Model *m) {
  if (!has_mapping) return false;
  const dvh_groff_section *mapping = section_by_id(w, mapping_id);
  uint32_t faces = 0;
  if (!mapping || mapping->size <= 11 || !plain_faces(w, shape, &faces)) return false;
  const uint8_t *md = section_data(w, mapping);
  uint64_t f = rd32(md + 4), g = rd32(md + 8);
  if (12 + 8 * f + 16 * g > mapping->size) return false;
  const uint8_t *sd = section_data(w, shape);
  m->point_count = rd32(sd + 12);
  m->face_count = faces;
  m->points = sd + 40;
  m->faces = m->points + 12ull * m->point_count;
  m->f = uint32_t(f);
  m->g = uint32_t(g);
  m->items = md + 12;
  // Of the 16 bytes counted for each of the g entries, 12 * g bytes are stepped over and the last
  // 4 * g are the surfaces.
  m->surfaces = md + 12 + 8 * f + 12 * g;
  return true;
}

const dvh_groff_section *material_of(const dvh_groff *w, const View &view) {
  Mesh mesh;
  // A mesh names its material in its own first word; other shapes get it from the first word of
  // their mapping section.
  if (mesh_of(w, view, &mesh)) return section_by_id(w, mesh.material_id);
  if (!view.has_mapping) return nullptr;
  const dvh_groff_section *mapping = section_by_id(w, view.mapping_id);
  if (!mapping || mapping->size < 4) return nullptr;
  return section_by_id(w, rd32(section_data(w, mapping)));
}

uint32_t surface_count(const dvh_groff *w, const dvh_groff_section *material) {
  return material && material->size >= 4 ? rd32(section_data(w, material)) : 0;
}

float shade_of(const dvh_groff *w, const dvh_groff_value *table, int surface) {
  if (surface >= 0 && surface < 99) {
    // Surface 0 uses SubMaterial01, hence the + 1, and the bound of 99 keeps the number within two
    // digits. When that table is there it replaces the object's own, so a Diffuse missing from it
    // gives 1.0 and not the object's value.
    const dvh_groff_value *sub = property_from(w, table, uint8_t(k_sub_material + 1 + surface));
    if (sub && sub->type == 6) table = sub;
  }
  const dvh_groff_value *diffuse = property_from(w, table, k_diffuse);
  if (diffuse && diffuse->type == 4) return diffuse->payload.real;
  if (is_integer(diffuse)) return float(diffuse->payload.integer);
  return 1.0f;
}

uint32_t texture_hash(const char *name, const char *bump, float shade) {
  uint32_t crc = name_hash(name_hash(0, name), bump);
  uint8_t bytes[4];
  memcpy(bytes, &shade, 4);  // little-endian hosts only, as the file format
  return dvh_crc32(crc, bytes, 4);
}

bool surface_of(const dvh_groff *w, const dvh_groff_value *table, const dvh_groff_section *material,
                uint32_t number, Texture *t) {
  uint32_t count = surface_count(w, material);
  // The section holds its count and then three arrays of that many words. With 2 surfaces it needs
  // 28 bytes, and surface 1 has its name at 8 and its bump at 24.
  if (!material || number >= count || material->size < 4 + 12ull * count) return false;
  const uint8_t *d = section_data(w, material);
  const char *name = symbol(w, rd32(d + 4 + 4ull * number));
  if (!name || !*name) return false;
  const char *bump = symbol(w, rd32(d + 4 + 8ull * count + 4ull * number));
  if (!bump || is_flag_zero(property_from(w, table, k_bumpmaps))) bump = "";
  t->name = name;
  t->bump = bump;
  t->hash = texture_hash(name, bump, shade_of(w, table, int(number)));
  return true;
}

const dvh_groff_value *submodel(const dvh_groff *w, const dvh_groff_value *table, uint32_t number) {
  if (number > 11 || !table || table->type != 6) return nullptr;
  const dvh_groff_value *type = property_from(w, table, k_type);
  if (!is_text(type) || strcmp(type->payload.text, "Compound") != 0) return nullptr;
  uint32_t n = table->entries;
  if (!n) return nullptr;
  // Looks first at the position equal to the number and then on round the table, so a table in
  // order is answered at once; number 5 among 4 entries starts at 0. The first member of the
  // wanted kind decides, and if it is not text the search ends with null.
  uint32_t start = number < n ? number : 0;
  for (uint32_t k = 0; k < n; ++k) {
    const dvh_groff_value *v = member(w, table, (start + k) % n);
    if (v && v->kind == k_model + number) return is_text(v) ? v : nullptr;
  }
  return nullptr;
}

namespace {

// A cursor over a section's bytes for the value table.
struct Cursor {
  const uint8_t *p, *end;
  // Steps past a text when its NUL lies before end, so a string handed out by text_at is closed
  // inside the section. On failure p stays where it was.
  bool text() {
    const void *zero = memchr(p, 0, size_t(end - p));
    if (!zero) return false;
    p = static_cast<const uint8_t *>(zero) + 1;
    return true;
  }
  const char *text_at() {
    const char *start = reinterpret_cast<const char *>(p);
    return text() ? start : nullptr;
  }
  uint64_t left() const { return uint64_t(end - p); }
  bool skip(uint64_t n) {
    if (left() < n) return false;
    p += n;
    return true;
  }
  bool u32(uint32_t *v) {
    if (left() < 4) return false;
    *v = rd32(p);
    p += 4;
    return true;
  }
};

void free_world(dvh_groff *w) {
  // Also serves a world that is half built, since the struct came zeroed and free accepts null.
  // w->data belongs to the caller and is not freed.
  free(w->sections);
  free(w->symbols);
  free(w->names);
  free(w->values);
  free(w->section_ids.slots);
  free(w->symbol_ids.slots);
  free(w->name_ids.slots);
  free(w->value_ids.slots);
  free(w);
}

const char *read_symbols(dvh_groff *w) {
  const char *fail = "its symbol table is damaged";
  uint64_t at = rd32(w->data + 20), count = rd32(w->data + 12);
  // Each symbol takes at least 12 bytes, so a count the file has no room for is refused before it
  // sizes an allocation.
  if (at > w->size || count > (w->size - at) / 12) return fail;
  w->symbols = static_cast<const char **>(dvh_alloc(count, sizeof(char *)));
  if (!w->symbols || !ids_init(&w->symbol_ids, uint32_t(count))) return fail;
  for (uint32_t i = 0; i < count; ++i) {
    if (w->size - at < 12) return fail;
    uint32_t id = rd32(w->data + at), length = rd32(w->data + at + 4);
    at += 12;
    // length includes the closing NUL, which must be there because the symbol pointers go straight
    // into the file and are used as C strings.
    if (length < 1 || length > w->size - at || w->data[at + length - 1] != 0) return fail;
    w->symbols[i] = reinterpret_cast<const char *>(w->data + at);
    ids_insert(&w->symbol_ids, id, i);
    at += length;
  }
  w->symbol_count = uint32_t(count);
  return nullptr;
}

const char *read_sections(dvh_groff *w) {
  const char *fail = "its section table is damaged";
  uint64_t count = rd32(w->data + 8);
  if (count > 0x100000 || count > (w->size - 48) / 32) return fail;
  w->sections = static_cast<dvh_groff_section *>(dvh_alloc(count, sizeof(dvh_groff_section)));
  if (!w->sections || !ids_init(&w->section_ids, uint32_t(count))) return fail;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = w->data + 48 + 32ull * i;
    uint32_t offset = rd32(e + 8), size = rd32(e + 12);
    // Subtracting avoids the overflow that offset + size could have. Later readers count on this
    // test when they treat size bytes from section_data as readable.
    if (offset > w->size || size > w->size - offset) return fail;
    w->sections[i] = {rd32(e + 28), offset, size};
    ids_insert(&w->section_ids, w->sections[i].name_id, i);
  }
  w->section_count = uint32_t(count);
  return nullptr;
}

const char *read_values(dvh_groff *w, const dvh_groff_section *table) {
  const char *fail = "its properties are damaged";
  if (!table) return fail;
  Cursor c{section_data(w, table), section_data(w, table) + table->size};
  if (!c.text() || !c.text() || !c.skip(13) || !c.text()) return fail;
  if (c.left() < 4) return fail;
  uint64_t names = rd32(c.p);
  // The smallest name record is 9 bytes: the NUL of an empty text, a 4-byte id and 4 bytes
  // skipped.
  if (names > (c.left() - 4) / 9) return fail;
  c.p += 4;
  w->names = static_cast<dvh_groff_name *>(dvh_alloc(names, sizeof(dvh_groff_name)));
  if (!w->names || !ids_init(&w->name_ids, uint32_t(names))) return fail;
  for (uint32_t i = 0; i < names; ++i) {
    const char *text = c.text_at();
    uint32_t id;
    if (!text || !c.u32(&id) || !c.skip(4)) return fail;
    w->names[i] = {text, property_kind(text)};
    ids_insert(&w->name_ids, id, i);
  }
  w->name_count = uint32_t(names);
  if (!c.text() || c.left() < 17) return fail;
  uint64_t values = rd32(c.p + 13);
  // The smallest value takes 36 bytes: 27 before the payload, 1 for a one-byte payload or an empty
  // text, and 8 after it.
  if (values > 0x400000 || values > (c.left() - 17) / 36) return fail;
  c.p += 17;
  w->values = static_cast<dvh_groff_value *>(dvh_alloc_zero(values, sizeof(dvh_groff_value)));
  if (!w->values || !ids_init(&w->value_ids, uint32_t(values))) return fail;
  for (uint32_t i = 0; i < values; ++i) {
    if (c.left() < 27) return fail;
    dvh_groff_value &v = w->values[i];
    v.type = c.p[0];
    uint32_t name_id = rd32(c.p + 11);
    c.p += 27;
    v.offset = uint32_t(c.p - w->data);
    switch (v.type) {
      case 1:
      case 2:
        if (c.left() < 1) return fail;
        v.payload.integer = *c.p++;
        break;
      case 3:
        if (!c.u32(reinterpret_cast<uint32_t *>(&v.payload.integer))) return fail;
        break;
      case 4:
        if (c.left() < 4) return fail;
        v.payload.real = rdf(c.p);
        c.p += 4;
        break;
      case 5:
        if (!(v.payload.text = c.text_at())) return fail;
        break;
      case 6:
        // Dividing what is left by 8 checks the whole table without a product. The ids in it are
        // not looked up yet, because they may belong to values further on.
        if (!c.u32(&v.entries) || c.left() / 8 < v.entries) return fail;
        v.payload.table = c.p;
        c.p += 8ull * v.entries;
        break;
      default:
        return fail;
    }
    // The id follows the payload, so a value can be indexed only once its type has been decoded.
    // That is why an unknown type ends the reading: where its id lies cannot be told.
    if (!c.u32(&v.id) || !c.skip(4)) return fail;
    uint32_t n = ids_find(&w->name_ids, name_id);
    v.name = n == k_none ? "" : w->names[n].text;
    v.kind = n == k_none ? 0 : w->names[n].kind;
    ids_insert(&w->value_ids, v.id, i);
  }
  w->value_count = uint32_t(values);
  return nullptr;
}

const char *read_world(dvh_groff *w) {
  // The size test comes first, as the header words read here, in read_symbols and in read_sections
  // lie within the first 48 bytes.
  if (w->size < 48 || rd32(w->data) != 0x0ACEBABE) return "not a world file";
  if (const char *e = read_symbols(w)) return e;
  if (const char *e = read_sections(w)) return e;
  const dvh_groff_section *header = section_named(w, ".header"), *region = section_named(w, ".region");
  if (!header || header->size < 8 || !region || region->size < 8) return "it has no header or no region";
  w->mesh_flag = rd32(section_data(w, header) + 4) >> 31;
  const uint8_t *r = section_data(w, region);
  uint32_t count = rd32(r);
  // The 8 bytes are the count in front of the 44-byte records and the value table's section id
  // behind them; with 2 objects that id is at r + 92.
  if (count > (region->size - 8) / 44) return "its list of objects is damaged";
  w->objects = r + 4;
  w->object_count = count;
  return read_values(w, section_by_id(w, rd32(r + 4 + 44ull * count)));
}

void set_error(char *error, size_t size, const char *text) {
  if (size) snprintf(error, size, "%s", text);
}

}  // namespace

}  // namespace dvh::groff

using namespace dvh::groff;

extern "C" dvh_groff *dvh_groff_open(const char *name, const void *bytes, size_t size, char *error,
                                     size_t error_size) {
  dvh_groff *w = static_cast<dvh_groff *>(dvh_alloc_zero(1, sizeof(dvh_groff)));
  if (!w) {
    set_error(error, error_size, "out of memory");
    return nullptr;
  }
  if (!name) name = "";
  const char *dot = strrchr(name, '.');
  int stem = int(dot ? dot - name : strlen(name));
  snprintf(w->texture_folder, sizeof w->texture_folder, "Map\\%.*s\\", stem, name);
  w->data = static_cast<const uint8_t *>(bytes);
  // Offsets in the file are 32 bits, so a larger buffer is read as its first 0xFFFFFFFF bytes.
  // Null bytes count as size 0, which read_world refuses before it touches data.
  w->size = bytes ? (uint64_t(size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : size) : 0;
  if (const char *e = read_world(w)) {
    set_error(error, error_size, e);
    free_world(w);
    return nullptr;
  }
  set_error(error, error_size, "");
  return w;
}

extern "C" void dvh_groff_close(dvh_groff *world) {
  if (world) free_world(world);
}

extern "C" uint32_t dvh_groff_object_count(const dvh_groff *world) {
  return world ? world->object_count : 0;
}

extern "C" void dvh_groff_object(const dvh_groff *w, uint32_t index, dvh_groff_object_t *o) {
  // Filled with empty values first, so a null world or an index past the end still leaves strings
  // that can be read.
  memset(o, 0, sizeof *o);
  o->name = "";
  o->class_name = "";
  if (!w || index >= w->object_count) return;
  const uint8_t *r = object_record(w, index);
  o->name = object_name(w, index);
  o->table = value_by_id(w, rd32(r + 36));
  o->has_table = o->table && o->table->type == 6;
  o->class_name = text_or_empty(property_from(w, o->table, k_class));
  o->x = rdf(r + 8);
  o->y = rdf(r + 12);
  o->z = rdf(r + 16);
  o->rx = rdf(r + 20);
  o->ry = rdf(r + 24);
  o->rz = rdf(r + 28);
  o->scale = rdf(r + 32);
}

static void fill_value(const dvh_groff_value *v, dvh_groff_value_t *out) {
  out->name = v->name;
  out->type = v->type;
  if (v->type >= 1 && v->type <= 3) out->integer = v->payload.integer;
  if (v->type == 4) out->real = v->payload.real;
  if (v->type == 5) out->text = v->payload.text;
  if (v->type == 6) out->table = v;
}

extern "C" int dvh_groff_value_at(const dvh_groff *w, const dvh_groff_value *table, uint32_t index,
                                  dvh_groff_value_t *value) {
  memset(value, 0, sizeof *value);
  if (!w || !table || table->type != 6 || index >= table->entries) return 0;
  // An entry whose id has no value still returns 1, with *value left zeroed: its name is then null
  // and its type 0.
  if (const dvh_groff_value *v = member(w, table, index)) fill_value(v, value);
  return 1;
}

extern "C" int dvh_groff_value_named(const dvh_groff *w, const dvh_groff_value *table, const char *name,
                                     dvh_groff_value_t *value) {
  memset(value, 0, sizeof *value);
  if (!w || !table || table->type != 6 || !name) return 0;
  for (uint32_t i = 0; i < table->entries; ++i) {
    const dvh_groff_value *v = member(w, table, i);
    if (v && strcmp(v->name, name) == 0) {
      fill_value(v, value);
      return 1;
    }
  }
  return 0;
}

// The shape section named by an object's instance section, whatever its Mesh property.
static const dvh_groff_section *own_shape(const dvh_groff *w, uint32_t index) {
  if (!w || index >= w->object_count) return nullptr;
  const dvh_groff_section *instance = section_by_id(w, rd32(object_record(w, index)));
  if (!instance || instance->size < 28) return nullptr;
  return section_by_id(w, rd32(section_data(w, instance) + 4));
}

static float *copy_floats(const uint8_t *from, uint64_t count) {
  // count is in points of three floats, 12 bytes each. The block passes to the caller, who has to
  // free it.
  float *out = static_cast<float *>(dvh_alloc(count, 12));
  if (out) memcpy(out, from, count * 12);
  return out;
}

// Where an object's outline points lie in the world's bytes, and how many: null when none.
static const uint8_t *outline_points(const dvh_groff *w, uint32_t index, uint32_t *count) {
  *count = 0;
  const dvh_groff_section *shape = own_shape(w, index);
  if (!shape) return nullptr;
  const uint8_t *d = section_data(w, shape);
  if (plain_faces(w, shape, nullptr) && rd32(d + 12)) {
    *count = rd32(d + 12);
    return d + 40;
  }
  if (shape->size >= 44) {
    uint64_t l = rd32(d + 24), wrap = rd32(d + 36);
    // Wrap points, when there are some, are returned in place of the ordinary ones and are found
    // from the section's end: l = 8 and wrap = 4 need 44 + 144 = 188 bytes, and the result starts
    // 48 bytes before the end.
    if (l && shape->size >= 44 + 12 * (l + wrap)) {
      *count = uint32_t(wrap ? wrap : l);
      return wrap ? d + shape->size - 12 * wrap : d + 44;
    }
  }
  return nullptr;
}

extern "C" int dvh_groff_object_points(const dvh_groff *w, uint32_t index, float **points, uint32_t *count) {
  *points = nullptr;
  *count = 0;
  uint32_t n = 0;
  const uint8_t *from = outline_points(w, index, &n);
  if (!from || !(*points = copy_floats(from, n))) return 0;
  *count = n;
  return 1;
}

extern "C" int dvh_groff_object_points_into(const dvh_groff *w, uint32_t index, float *room, uint32_t room_points,
                                            uint32_t *count) {
  const uint8_t *from = outline_points(w, index, count);
  if (!from) {
    *count = 0;
    return 0;
  }
  // *count is set even when room is too small, and nothing is copied then, so a caller can compare
  // the two and come back with more room.
  if (*count <= room_points && *count) memcpy(room, from, uint64_t(*count) * 12);
  return 1;
}

extern "C" int dvh_groff_object_mesh(const dvh_groff *w, uint32_t index, float **points,
                                     uint32_t *point_count, uint32_t **corners, uint32_t *triangle_count) {
  *points = nullptr;
  *corners = nullptr;
  *point_count = *triangle_count = 0;
  const dvh_groff_section *shape = own_shape(w, index);
  if (!shape || shape->size < 44 || plain_faces(w, shape, nullptr)) return 0;
  const uint8_t *d = section_data(w, shape);
  uint64_t l = rd32(d + 24), v = rd32(d + 28), wrap = rd32(d + 36);
  // Three vertices make a triangle, so v must be a multiple of 3. The first size test covers the
  // vertices read below, the second the points together with the wrap points.
  if (!l || !v || v % 3 || shape->size < 44 + 12 * l + 32 * v || shape->size < 44 + 12 * (l + wrap)) return 0;
  const uint8_t *vertices = d + 44 + 12 * l;
  // The corners are checked before anything is allocated, so the index list handed out stays below
  // *point_count.
  for (uint64_t i = 0; i < v; ++i)
    if (rd32(vertices + 32 * i) >= l) return 0;
  float *p = copy_floats(d + 44, l);
  uint32_t *c = static_cast<uint32_t *>(dvh_alloc(v, 4));
  if (!p || !c) {
    free(p);
    free(c);
    return 0;
  }
  for (uint64_t i = 0; i < v; ++i) c[i] = rd32(vertices + 32 * i);
  *points = p;
  *corners = c;
  *point_count = uint32_t(l);
  *triangle_count = uint32_t(v / 3);
  return 1;
}
