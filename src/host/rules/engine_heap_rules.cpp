/*
 * Sizes the engine's heaps by recognising each from its requested byte count, and works out how
 * much of a commit fits. engine_heap_for supplies the usual growth factor, which the caller hands
 * to engine_session_heap_bytes; that function replaces it where an active level needs more. It
 * also tracks the mesh builder's run of requests in the caller's record, so it must be called once
 * per heap, in the order the game asks.
 */
#include "engine_heap_rules.h"

#include "rules_gva.h"

namespace {

constexpr uint32_t kMeshHeap = 33554432;
constexpr uint32_t kTerrainNodes = 1758600;
constexpr uint32_t kQueryNodes = 996520;
constexpr uint32_t kScalingArrays = 543400;
constexpr uint32_t kTerrainTriangles = 160000;
constexpr uint32_t kSceneVertices = 3200000;
constexpr uint32_t kSceneVertexPointers = 320000;
constexpr uint32_t kScenePolygons = 2480000;
constexpr uint32_t kScenePolygonPointers = 80000;

// The mesh builder asks for its heaps in this order.
constexpr uint32_t kMeshBuilderOrder[6] = {81920, 131072, 262144, 98304, 98304, 8192};

struct HeapName {
  uint32_t bytes;
  const char *name;
};

constexpr HeapName kNames[] = {
    {33554432, "the heap of loaded meshes"},
    {81920, "the mesh builder's polygons"},
    {131072, "the mesh builder's vertex pointers"},
    {262144, "the mesh builder's vertices"},
    {98304, "the mesh builder's points"},
    {8192, "the mesh builder's surfaces"},
    {1758600, "the terrain's nodes"},
    {996520, "the nodes of the terrain's queries"},
    {543400, "the terrain's scaling arrays"},
    {160000, "the terrain's triangles"},
    {4000, "the terrain's query rectangles"},
    {3200000, "the scene's vertices"},
    {320000, "the scene's vertex pointers"},
    {2480000, "the scene's polygons"},
    {80000, "the scene's polygon pointers"},
    {16777216, "a 16 MB heap of objects"},
    {8388608, "the picture loader's heap"},
    {1048576, "the occlusion's heap"},
};

// The comparison is signed, so a negative k yields the factor instead of a huge unsigned number.
uint64_t at_least(int64_t k, uint32_t factor) {
  return k > static_cast<int64_t>(factor) ? static_cast<uint64_t>(k) : factor;
}

}  // namespace

engine_heap_plan_t engine_heap_for(uint32_t bytes, const uint32_t *gva) {
  switch (bytes) {
    case kTerrainNodes:
    case kScalingArrays:
    case kTerrainTriangles:
      return {bytes, 0, 0, 4};
    case kSceneVertices:
      // Size and capacity together give the element size: 3,200,000 / 80,000 is 40 bytes per
      // vertex.
      return {bytes, rules_gva_slot(gva, 324), 80000, 4};
    case kSceneVertexPointers:
      return {bytes, rules_gva_slot(gva, 327), 80000, 4};
    case kScenePolygons:
      return {bytes, rules_gva_slot(gva, 326), 20000, 4};
    case kScenePolygonPointers:
      return {bytes, rules_gva_slot(gva, 325), 20000, 4};
    default:
      // The heap of query nodes lands here with factor 1, so it grows only through a level's
      // terrain_nodes.
      return {bytes, 0, 0, 1};
  }
}

const char *engine_heap_name(uint32_t bytes) {
  for (const HeapName &row : kNames)
    if (row.bytes == bytes) return row.name;
  return "a heap of the engine";
}

uint64_t engine_session_heap_bytes(session_limits_t *limits, uint32_t bytes, uint32_t factor) {
  const uint64_t plain = static_cast<uint64_t>(bytes) * factor;
  if (limits == nullptr || !limits->active) return plain;

  bool mesh_builder = false;
  if (bytes == kMeshBuilderOrder[0]) {
    limits->mesh_sequence = 1;  // the first heap of the run always starts it again
    // The position in the run matters because a size alone does not prove that the mesh builder is
    // asking.
    mesh_builder = true;
  } else if (limits->mesh_sequence < 6 && bytes == kMeshBuilderOrder[limits->mesh_sequence]) {
    // The test for less than 6 keeps the index inside the array; after the sixth heap only the
    // first size can start a new run.
    limits->mesh_sequence += 1;
    mesh_builder = true;
  } else {
    limits->mesh_sequence = 0;
  }
  if (mesh_builder) {
    const int32_t faces = limits->mesh_faces;
    if (faces <= 2048) return bytes;
    // The count of 2,048-face blocks is rounded up: 5,000 faces give 3, so 81,920 bytes become
    // 245,760. The factor plays no part for these heaps.
    return static_cast<uint64_t>(bytes) * ((static_cast<uint64_t>(faces) + 2047) / 2048);
  }

  const int64_t n = limits->terrain_nodes;
  switch (bytes) {
    case kMeshHeap:
      return limits->mesh_heap_mb > 32 ? static_cast<uint64_t>(limits->mesh_heap_mb) << 20 : plain;
    case kTerrainNodes:
      // The added 29,999 rounds up and then adds one more unit. With terrain_nodes 60 the result
      // is 5, with 45 it is 4. The three cases below follow the same pattern.
      return bytes * at_least((n * 1000 + 29999) / 15000, factor);
    case kQueryNodes:
      return bytes * at_least((n * 500 + 13999) / 7000, factor);
    case kScalingArrays:
      return bytes * at_least((n * 1500 + 43999) / 22000, factor);
    case kTerrainTriangles:
      return bytes * at_least((n * 1000 + 43999) / 22000, factor);
    default:
      return plain;
  }
}

uint32_t engine_heap_overflow(uint32_t at, uint32_t size, uint32_t end) {
  // Testing at against end first keeps the unsigned subtraction from wrapping.
  const uint32_t room = at < end ? end - at : 0;
  return size > room ? size - room : 0;
}

uint32_t engine_heap_commit_bytes(uint32_t at, uint32_t size, uint32_t end, uint32_t page) {
  if (at >= end) return 0;
  const uint64_t unit = page == 0 ? 1 : page;
  const uint64_t room = end - at;
  // Computed in 64 bits because rounding up a size near 4 GiB would wrap. With page 4,096, a size
  // of 5,000 needs 8,192 bytes of room; with only 6,000 left, 4,096 are committed.
  const uint64_t whole = (static_cast<uint64_t>(size) + unit - 1) / unit * unit;
  if (room >= whole) return size;
  return static_cast<uint32_t>(room / unit * unit);
}

float engine_view_pixels_per_metre(float width, float tangent) {
  // A width of 1,920 and a tangent of 0.75 give 960 / 0.75 = 1,280.
  if (width > 0.0f && tangent > 0.0f) return width * 0.5f / tangent;
  return 1251.0f;
}
