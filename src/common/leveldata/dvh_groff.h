// World files (".grf"): the reader, the checks against the engine's limits, the texture list with
// its two repairs, and the object accessors. A world is read in place from bytes the caller keeps
// valid and unchanged until dvh_groff_close; nothing is global, so threads may each use worlds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_groff_section {
  uint32_t name_id, offset, size;
} dvh_groff_section;

typedef struct dvh_groff_name {
  const char *text;  // inside the file bytes
  uint8_t kind;      // the property kind of the name
} dvh_groff_name;

typedef struct dvh_groff_value {
  uint32_t id;
  uint32_t offset;   // file offset of the payload
  const char *name;  // empty when the name id is unknown
  uint8_t kind;      // 0 when the name id is unknown
  uint8_t type;      // 1 flag, 2 small number, 3 integer, 4 real, 5 text, 6 table
  union {
    int32_t integer;
    float real;
    const char *text;
    const uint8_t *table;  // the first entry, inside the file bytes
  } payload;
  uint32_t entries;  // a table's entry count
} dvh_groff_value;

// An open-addressing table from a 32-bit id to an index; index 0xFFFFFFFF marks an empty slot.
typedef struct dvh_groff_slot {
  uint32_t key, index;
} dvh_groff_slot;

typedef struct dvh_groff_ids {
  dvh_groff_slot *slots;
  uint32_t mask;  // slot count - 1
} dvh_groff_ids;

typedef struct dvh_groff {
  const uint8_t *data;  // the caller's bytes, not owned
  uint64_t size;        // never more than 0xFFFFFFFF
  dvh_groff_section *sections;
  const char **symbols;
  dvh_groff_name *names;
  dvh_groff_value *values;
  uint32_t section_count, symbol_count, name_count, value_count;
  dvh_groff_ids section_ids, symbol_ids, name_ids, value_ids;
  const uint8_t *objects;  // the first 44-byte object record
  uint32_t object_count;
  uint32_t mesh_flag;
  char texture_folder[128];
} dvh_groff;

// Opens the world in bytes; name is its file name (only for texture_folder). Null on failure with
// the reason in error (when error_size is not 0; an empty text on success).
dvh_groff *dvh_groff_open(const char *name, const void *bytes, size_t size, char *error, size_t error_size);
// Frees the world and its tables; null allowed.
void dvh_groff_close(dvh_groff *world);

// One fault of a world or texture set against the engine's limits.
typedef struct dvh_groff_fault_t {
  const char *code;  // a constant issue code
  char subject[128];
  uint32_t value, limit;
  int32_t count;
} dvh_groff_fault_t;

typedef struct dvh_groff_action_type {
  int32_t type;
  uint32_t count;
} dvh_groff_action_type;

typedef struct dvh_groff_script {
  char script[128];
  char object[128];
  uint32_t kind;  // 0 object script, 1 action script
  uint32_t count;
} dvh_groff_script;

typedef struct dvh_groff_report_t {
  uint32_t objects, mesh_flag;
  int32_t terrain_placements;
  char terrain_file[128];
  dvh_groff_action_type action_types[64];
  uint32_t action_type_count;
  char level_names[32][128];
  uint32_t level_name_count;
  char map_pictures[32][128];
  uint32_t map_picture_count;
  int32_t animals, triggers, extra_dinosaurs, shapes;
  uint64_t points, vertices, polygons, mesh_bytes;
  uint32_t largest_polygons, largest_mesh;
  char largest_object[128];
  dvh_groff_fault_t faults[16];
  uint32_t fault_count;
  dvh_groff_script scripts[32];
  uint32_t script_count;
  int32_t scripts_overflow;
} dvh_groff_report_t;

// Walks the world once and fills report (cleared first). 0 when an allocation failed.
int dvh_groff_describe(const dvh_groff *world, dvh_groff_report_t *report);

typedef struct dvh_texture_set dvh_texture_set;

// One texture a world uses, with what its texture set holds of it.
typedef struct dvh_groff_texture {
  char name[128];
  char bump[128];
  uint32_t hash;
  uint32_t in_set, has_picture, odd_size;
  uint32_t used;
  char user[128];
  uint32_t bumped;
  uint32_t curved, curved_missing;
} dvh_groff_texture;

typedef struct dvh_groff_texture_list {
  dvh_groff_texture *items;  // owned
  uint32_t count;
  uint32_t curved, curved_missing;
} dvh_groff_texture_list;

// Builds the list sorted by name ignoring case, then hash (set may be null). 0 with an empty list
// when an allocation failed.
int dvh_groff_textures(const dvh_groff *world, const dvh_texture_set *set, dvh_groff_texture_list *list);
void dvh_groff_textures_free(dvh_groff_texture_list *list);
// Lights flat, in bytes (the world's writable file bytes), the curved bump maps set lacks.
// Returns the number of polygons and surfaces changed.
uint32_t dvh_groff_flatten_curved(const dvh_groff *world, const dvh_texture_set *set, uint8_t *bytes);
// Hides from the set, in set_bytes, the textures without a picture of their own whose curved
// bump maps it lacks. 0 when the list could not be built.
int dvh_groff_hide_unusable(const dvh_groff *world, const dvh_texture_set *set, uint8_t *set_bytes,
                            uint32_t *hidden);

// An object as the accessors give it.
typedef struct dvh_groff_object_t {
  const char *name;
  const char *class_name;  // empty when none
  int32_t has_table;
  const dvh_groff_value *table;
  double x, y, z;
  double rx, ry, rz;
  double scale;
} dvh_groff_object_t;

typedef struct dvh_groff_value_t {
  const char *name;
  int32_t type;
  int32_t integer;  // types 1, 2 and 3
  float real;       // type 4
  const char *text;
  const dvh_groff_value *table;
} dvh_groff_value_t;

uint32_t dvh_groff_object_count(const dvh_groff *world);
// Fills object for object index; an index at or past the count gives an empty object.
void dvh_groff_object(const dvh_groff *world, uint32_t index, dvh_groff_object_t *object);
int dvh_groff_value_at(const dvh_groff *world, const dvh_groff_value *table, uint32_t index,
                       dvh_groff_value_t *value);
int dvh_groff_value_named(const dvh_groff *world, const dvh_groff_value *table, const char *name,
                          dvh_groff_value_t *value);
// The outline points of an object's shape (three floats each), a new block freed with free.
int dvh_groff_object_points(const dvh_groff *world, uint32_t index, float **points, uint32_t *count);
// The same points into the caller's room for room points, which a caller reading many shapes
// uses again: 0 when the shape has none; otherwise 1 with *count set, the points copied only when
// *count is at most room (else the caller grows its room and asks again).
int dvh_groff_object_points_into(const dvh_groff *world, uint32_t index, float *room, uint32_t room_points,
                                 uint32_t *count);
// The points and triangle corners of an object's mesh shape.
int dvh_groff_object_mesh(const dvh_groff *world, uint32_t index, float **points, uint32_t *point_count,
                          uint32_t **corners, uint32_t *triangle_count);

#ifdef __cplusplus
}
#endif
