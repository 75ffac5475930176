// How large the engine's fixed heaps are made, what they are called in messages, how much of a
// commit still fits, and the one view rule of the widescreen fix. Heaps are recognised by the
// byte size the game asks for, which is unique among them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What engine_heap_for answers for a heap.
typedef struct engine_heap_plan_t {
  uint32_t size;               // the requested bytes
  uint32_t capacity_variable;  // guest address of the game's element count for it, 0 for none
  uint32_t capacity;           // the count that variable holds in the 1998 engine
  uint32_t factor;             // how many times larger the heap is made
} engine_heap_plan_t;

// The plan for a heap of the requested size; capacity variables come from the address table.
engine_heap_plan_t engine_heap_for(uint32_t bytes, const uint32_t *gva);
// The heap's name for messages ("the terrain's nodes" ...; "a heap of the engine" otherwise).
const char *engine_heap_name(uint32_t bytes);

// The active custom level's engine limits as the heaps see them.
typedef struct session_limits_t {
  int32_t active;
  int32_t mesh_heap_mb;
  int32_t terrain_nodes;
  uint32_t mesh_sequence;  // position (0-6) in the mesh builder's run of heaps
  int32_t mesh_faces;
} session_limits_t;

// The bytes to reserve for a heap under the session's limits (factor from engine_heap_for).
// Advances the mesh-builder sequence of the record. 64-bit so a large level limit cannot wrap;
// the caller refuses what does not fit the guest.
uint64_t engine_session_heap_bytes(session_limits_t *limits, uint32_t bytes, uint32_t factor);

// The bytes of a commit of size at at that do not fit before end.
uint32_t engine_heap_overflow(uint32_t at, uint32_t size, uint32_t end);
// The bytes to commit: all when the whole pages of the commit fit, else the whole pages that do.
uint32_t engine_heap_commit_bytes(uint32_t at, uint32_t size, uint32_t end, uint32_t page);

// The projection scale width / 2 / tangent, 1251 when either is not positive.
float engine_view_pixels_per_metre(float width, float tangent);

#ifdef __cplusplus
}
#endif
