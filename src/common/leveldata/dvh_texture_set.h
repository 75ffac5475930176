// Swap texture sets: the index ("-130.pid") of a world's texture pool, its faults against the
// engine's pool limit, and the curved bump maps the engine keys by geometry. A set is used by one
// thread at a time; nothing is global.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_groff.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_texture_set_entry {
  uint64_t key;
  const uint8_t *entry;  // the 56-byte entry inside the index bytes
} dvh_texture_set_entry;

struct dvh_texture_set {
  const uint8_t *bytes;  // the index bytes, not owned
  uint32_t count;
  dvh_texture_set_entry *entries;  // sorted by key
  dvh_groff_ids curved;            // curved-model key to object number
  uint32_t curved_flag;            // 1 once dvh_texture_set_borrow built the table
};

// Null when the bytes are not an index (or on allocation failure).
dvh_texture_set *dvh_texture_set_open(const void *bytes, size_t size);
void dvh_texture_set_close(dvh_texture_set *set);
uint32_t dvh_texture_set_count(const dvh_texture_set *set);
// The pool bytes the set needs: the header's pool size or the largest texture extent.
uint64_t dvh_texture_set_bytes(const dvh_texture_set *set);
// 1 with the first fault when the set breaks a limit, else 0 with fault untouched.
int dvh_texture_set_fault(const dvh_texture_set *set, dvh_groff_fault_t *fault);
// Builds the curved table from the world the set was made for (null: an empty table).
int dvh_texture_set_borrow(dvh_texture_set *set, const dvh_groff *world);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace dvh::groff {
struct Mesh;
struct Model;
// The entry with exactly this key, else null.
const uint8_t *set_find(const dvh_texture_set *set, uint64_t key);
bool has_picture(const dvh_texture_set *set, const uint8_t *entry);
// 0 no curved bump map to look for, 1 the set holds it, 2 it does not.
int curved_state(const dvh_texture_set *set, const Mesh &mesh, uint32_t polygon, uint32_t texture,
                 const uint8_t *entry);
uint32_t geometry_hash(const Model &model);
uint32_t curved_model_key(uint32_t geometry, uint32_t texture);
}  // namespace dvh::groff
#endif
