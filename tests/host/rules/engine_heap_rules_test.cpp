#include "engine_heap_rules.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "rules_gva.h"

namespace {

std::vector<uint32_t> test_table() {
  std::vector<uint32_t> t(RULES_GVA_SLOT_COUNT);
  for (uint32_t i = 0; i < RULES_GVA_SLOT_COUNT; ++i) t[i] = 0x400000u + 0x100u * i;
  return t;
}

TEST(RulesEngineHeap, Plans) {
  const std::vector<uint32_t> t = test_table();
  const struct {
    uint32_t bytes, variable, capacity, factor;
  } cases[] = {
      {1758600, 0, 0, 4},         {543400, 0, 0, 4},
      {160000, 0, 0, 4},          {3200000, t[324], 80000, 4},
      {320000, t[327], 80000, 4}, {2480000, t[326], 20000, 4},
      {80000, t[325], 20000, 4},  {996520, 0, 0, 1},  // the query nodes are not enlarged by default
      {12345, 0, 0, 1},
  };
  for (const auto &c : cases) {
    const engine_heap_plan_t p = engine_heap_for(c.bytes, t.data());
    EXPECT_EQ(p.size, c.bytes);
    EXPECT_EQ(p.capacity_variable, c.variable) << "bytes " << c.bytes;
    EXPECT_EQ(p.capacity, c.capacity) << "bytes " << c.bytes;
    EXPECT_EQ(p.factor, c.factor) << "bytes " << c.bytes;
  }
}

TEST(RulesEngineHeap, CapacitiesFitTheirHeaps) {
  // Each enlarged scene heap holds its 1998 capacity of elements: pointers of 4 bytes, vertices
  // of 40 and polygons of 124.
  const std::vector<uint32_t> t = test_table();
  const struct {
    uint32_t bytes, element;
  } heaps[] = {{3200000, 40}, {320000, 4}, {2480000, 124}, {80000, 4}};
  for (const auto &h : heaps) {
    const engine_heap_plan_t p = engine_heap_for(h.bytes, t.data());
    EXPECT_EQ(uint64_t(p.capacity) * h.element, h.bytes) << "bytes " << h.bytes;
    EXPECT_NE(p.capacity_variable, 0u) << "bytes " << h.bytes;
    EXPECT_STRNE(engine_heap_name(h.bytes), "a heap of the engine") << "bytes " << h.bytes;
  }
}

TEST(RulesEngineHeap, Names) {
  const struct {
    uint32_t bytes;
    const char *name;
  } cases[] = {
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
      {4096, "a heap of the engine"},
  };
  for (const auto &c : cases) EXPECT_STREQ(engine_heap_name(c.bytes), c.name) << "bytes " << c.bytes;
}

TEST(RulesEngineHeap, SessionTerrainAndMeshHeaps) {
  session_limits_t lim = {1, 64, 300, 0, 0};
  const struct {
    uint32_t bytes, factor;
    uint64_t want;
  } cases[] = {
      {1758600, 1, 1758600ull * 21},  {160000, 1, 160000ull * 15},
      {996520, 1, 996520ull * 23},     // (300 * 500 + 13999) / 7000
      {543400, 1, 543400ull * 22},     // (300 * 1500 + 43999) / 22000
      {1758600, 40, 1758600ull * 40},  // the factor when it is larger
      {33554432, 1, 64ull << 20},     {12345, 3, 12345ull * 3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(engine_session_heap_bytes(&lim, c.bytes, c.factor), c.want) << "bytes " << c.bytes;

  lim.mesh_heap_mb = 32;
  EXPECT_EQ(engine_session_heap_bytes(&lim, 33554432, 1), 33554432u) << "32 MB or less keeps the heap";
  lim.mesh_heap_mb = 8192;
  EXPECT_EQ(engine_session_heap_bytes(&lim, 33554432, 1), 8192ull << 20) << "no 32-bit wrap";

  session_limits_t inactive = {0, 64, 300, 0, 5000};
  EXPECT_EQ(engine_session_heap_bytes(&inactive, 1758600, 4), 1758600ull * 4);
  EXPECT_EQ(engine_session_heap_bytes(&inactive, 81920, 1), 81920u);
  EXPECT_EQ(inactive.mesh_sequence, 0u);
}

TEST(RulesEngineHeap, SessionScalesChangeWhereTheirDivisionsStep) {
  // k = (n x 1000 + 29,999) / 15,000 for the nodes, (n x 500 + 13,999) / 7,000 for the query
  // nodes, (n x 1500 + 43,999) / 22,000 for the scaling arrays and (n x 1000 + 43,999) / 22,000
  // for the triangles: each steps up between the two level sizes of its rows.
  const struct {
    uint32_t bytes;
    int32_t nodes;
    uint64_t k;
  } cases[] = {
      {1758600, 285, 20}, {1758600, 286, 21}, {1758600, 0, 1},  //
      {996520, 28, 3},    {996520, 29, 4},                      //
      {543400, 14, 2},    {543400, 15, 3},                      //
      {160000, 22, 2},    {160000, 23, 3},   {160000, 0, 1},
  };
  for (const auto &c : cases) {
    session_limits_t lim = {1, 0, c.nodes, 0, 0};
    EXPECT_EQ(engine_session_heap_bytes(&lim, c.bytes, 1), c.bytes * c.k)
        << "bytes " << c.bytes << " nodes " << c.nodes;
    EXPECT_EQ(engine_session_heap_bytes(&lim, c.bytes, uint32_t(c.k + 1)), c.bytes * (c.k + 1))
        << "a larger factor wins, bytes " << c.bytes << " nodes " << c.nodes;
  }
  // The mesh heap follows the level's size only above 32 MB.
  session_limits_t mesh = {1, 33, 0, 0, 0};
  EXPECT_EQ(engine_session_heap_bytes(&mesh, 33554432, 1), 33ull << 20);
  mesh.mesh_heap_mb = 32;
  EXPECT_EQ(engine_session_heap_bytes(&mesh, 33554432, 2), 33554432ull * 2);
  // The mesh builder's heaps grow by whole multiples of 2048 faces, rounded up.
  const struct {
    int32_t faces;
    uint64_t k;
  } faces[] = {{2048, 1}, {2049, 2}, {4096, 2}, {4097, 3}};
  for (const auto &f : faces) {
    session_limits_t lim = {1, 0, 0, 0, f.faces};
    EXPECT_EQ(engine_session_heap_bytes(&lim, 81920, 1), 81920u * f.k) << "faces " << f.faces;
  }
}

TEST(RulesEngineHeap, SessionMeshBuilderSequence) {
  session_limits_t lim = {1, 0, 0, 0, 5000};
  const uint32_t order[] = {81920, 131072, 262144, 98304, 98304, 8192};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(engine_session_heap_bytes(&lim, order[i], 4), static_cast<uint64_t>(order[i]) * 3)
        << "heap " << i << " position " << lim.mesh_sequence;
    EXPECT_EQ(lim.mesh_sequence, i + 1);
  }
  // A seventh heap of the run is out of order: not scaled by the faces, sequence reset.
  EXPECT_EQ(engine_session_heap_bytes(&lim, 8192, 1), 8192u);
  EXPECT_EQ(lim.mesh_sequence, 0u);

  // Out of order from the start.
  EXPECT_EQ(engine_session_heap_bytes(&lim, 131072, 1), 131072u);
  // The first heap always restarts the run, even in the middle of one.
  EXPECT_EQ(engine_session_heap_bytes(&lim, 81920, 1), 81920u * 3);
  EXPECT_EQ(engine_session_heap_bytes(&lim, 131072, 1), 131072u * 3);
  EXPECT_EQ(engine_session_heap_bytes(&lim, 81920, 1), 81920u * 3);
  EXPECT_EQ(lim.mesh_sequence, 1u);
  // Another heap in between breaks the run.
  EXPECT_EQ(engine_session_heap_bytes(&lim, 1758600, 1), 1758600u);
  EXPECT_EQ(engine_session_heap_bytes(&lim, 131072, 1), 131072u);

  // 2048 faces or fewer: the mesh builder's heaps keep their size, and the factor is not applied.
  session_limits_t few = {1, 0, 0, 0, 2048};
  EXPECT_EQ(engine_session_heap_bytes(&few, 81920, 4), 81920u);
  few.mesh_faces = 2049;
  EXPECT_EQ(engine_session_heap_bytes(&few, 81920, 4), 81920u * 2);
}

TEST(RulesEngineHeap, CommitAndOverflow) {
  const struct {
    uint32_t at, size, end, page, commit, overflow;
  } cases[] = {
      {0, 12000, 10000, 4096, 8192, 2000},
      {0, 8000, 10000, 4096, 8000, 0},  // 8192 fits in 10,000
      {0, 9000, 10000, 4096, 8192, 0},  // 12,288 does not
      {10000, 100, 10000, 4096, 0, 100},
      {20000, 100, 10000, 4096, 0, 100},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 4096, 0xFFFFF000u, 0},  // no wrap in the rounding
      {0, 100, 10000, 0, 100, 0},
      {0, 8000, 8192, 4096, 8000, 0},    // rounded up to 8192: exactly the room
      {0, 8000, 8191, 4096, 4096, 0},    // a byte less: the room's whole pages
      {0, 10000, 10000, 4096, 8192, 0},  // a commit of exactly the room overflows nothing
      {0, 10001, 10000, 4096, 8192, 1},
      {9999, 5, 10000, 4096, 0, 4},      // less than a page of room
  };
  for (const auto &c : cases) {
    EXPECT_EQ(engine_heap_commit_bytes(c.at, c.size, c.end, c.page), c.commit)
        << "at " << c.at << " size " << c.size << " end " << c.end;
    EXPECT_EQ(engine_heap_overflow(c.at, c.size, c.end), c.overflow)
        << "at " << c.at << " size " << c.size << " end " << c.end;
  }
}

TEST(RulesEngineView, PixelsPerMetre) {
  EXPECT_FLOAT_EQ(engine_view_pixels_per_metre(1280.0f, 0.5f), 1280.0f);
  EXPECT_FLOAT_EQ(engine_view_pixels_per_metre(0.0f, 0.5f), 1251.0f);
  EXPECT_FLOAT_EQ(engine_view_pixels_per_metre(640.0f, -1.0f), 1251.0f);
  EXPECT_FLOAT_EQ(engine_view_pixels_per_metre(640.0f, NAN), 1251.0f);
}

}  // namespace
