#include "engine_cull_rules.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "rules_gva.h"

namespace {

std::vector<uint32_t> test_table() {
  std::vector<uint32_t> t(RULES_GVA_SLOT_COUNT);
  for (uint32_t i = 0; i < RULES_GVA_SLOT_COUNT; ++i) t[i] = 0x400000u + 0x100u * i;
  return t;
}

TEST(RulesEngineCull, Distances) {
  EXPECT_FLOAT_EQ(engine_cull_distance(4, 10, 2, 50), 24.0f);    // at least 20 more
  EXPECT_FLOAT_EQ(engine_cull_distance(10, 10, 4, 30), 40.0f);   // at most the limit more
  EXPECT_FLOAT_EQ(engine_cull_distance(10, 10, 4, 100), 50.0f);  // radius counted up to 8
  EXPECT_FLOAT_EQ(engine_object_cull_combined(1), 1.44f);
  EXPECT_FLOAT_EQ(engine_object_cull_combined(0), 1.0f);

  const struct {
    float size, ppm, q, full, back;
  } cases[] = {
      {2, 1251, 0, 25.0f, 22.222223f},
      {10, 1251, 0, 97.734375f, 86.875f},
      {20, 1251, 0, 150.0f, 133.33333f},
      {10, 0, 0, 97.734375f, 86.875f},  // ppm not positive counts as 1251
      {10, 1251, 2, 150.0f, 133.33333f},
      {10, 1251, 0.5f, 48.867188f, 43.4375f},
      {1, 1251, 20, 300.0f, 300.0f},  // 15 q wins
      {0, 1251, 0, 25.0f, 22.222223f},
      {0, 1251, 20, 300.0f, 300.0f},
      {10, 1251, 1000000, 97.734375f, 86.875f},  // q out of range is ignored
  };
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(engine_full_3d_distance(c.size, c.ppm, c.q), c.full) << "size " << c.size << " q " << c.q;
    EXPECT_FLOAT_EQ(engine_return_3d_distance(c.size, c.ppm, c.q), c.back)
        << "size " << c.size << " q " << c.q;
  }
}

TEST(RulesEngineCull, CacheMinDistance) {
  const struct {
    int32_t enabled, never, partition, held;
    float size, q;
    int32_t refused;
    float distance;
  } cases[] = {
      {1, 0, 0, 0, 10, 0, 0, 97.734375f}, {1, 0, 1, 0, 10, 0.5f, 0, 97.734375f},  // divided by q again
      {1, 0, 0, 1, 10, 0, 0, 86.875f},    {1, 0, 2, 0, 10, 0, 1, 15.0f},
      {1, 1, 0, 0, 10, 0, 1, 15.0f},      {0, 0, 0, 0, 10, 0, 0, 15.0f},
  };
  for (const auto &c : cases) {
    const cache_distance_t d =
        engine_cache_min_distance_held(c.enabled, c.never, c.partition, c.held, c.size, 1251, c.q);
    EXPECT_EQ(d.refused, c.refused) << "partition " << c.partition << " never " << c.never;
    EXPECT_FLOAT_EQ(d.distance, c.distance) << "partition " << c.partition << " held " << c.held;
  }
  const cache_distance_t plain = engine_cache_min_distance(1, 0, 0, 10, 1251, 0);
  EXPECT_FLOAT_EQ(plain.distance, 97.734375f);
}

TEST(RulesEngineCull, PartitionsAndProjection) {
  const std::vector<uint32_t> t = test_table();
  const struct {
    uint32_t slot;
    int32_t kind;
  } kinds[] = {{203, 0}, {207, 0}, {208, 0}, {202, 1}, {209, 1}, {204, 2}, {0, 2}};
  for (const auto &k : kinds)
    EXPECT_EQ(engine_partition_kind(t[k.slot], t.data()), k.kind) << "slot " << k.slot;
  EXPECT_EQ(engine_partition_kind(0, t.data()), 2);

  EXPECT_FLOAT_EQ(engine_projected_pixels(1, 100, 1251), 250.2f);
  EXPECT_FLOAT_EQ(engine_projected_pixels(1, 0, 1251), 1e30f);
  EXPECT_EQ(engine_projected_cull(1, 1, 0.001f, 1e6f, 1251), 1);
  EXPECT_EQ(engine_projected_cull(0, 1, 0.001f, 1e6f, 1251), 0);
  EXPECT_EQ(engine_projected_cull(1, 0, 0.001f, 1e6f, 1251), 0);
  EXPECT_EQ(engine_projected_cull(1, 1, 0.0f, 1e6f, 1251), 0);
  EXPECT_EQ(engine_projected_cull(1, 1, 1.0f, 100, 1251), 0);

  const struct {
    float size;
    int32_t cls;
  } classes[] = {{0.5f, 0}, {1.0f, 1}, {3.9f, 1}, {4.0f, 2}, {9.9f, 2}, {10.0f, 3}};
  for (const auto &c : classes) EXPECT_EQ(engine_size_class(c.size), c.cls) << "size " << c.size;
}

TEST(RulesEngineCull, RefusalOrder) {
  const uint32_t ok = CACHE_FLAG_CACHEABLE | CACHE_FLAG_VOLUME;
  const cache_settings_t loose = {0, 1.0f, 1.0f, 1.0f};
  const cache_settings_t strict = {1, 1.0f, 1.0f, 1.0f};
  const struct {
    cache_object_t object;
    const cache_settings_t *settings;
    float distance_sq;
    int32_t want;
  } cases[] = {
      {{0, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_NOT_CACHEABLE},
      {{CACHE_FLAG_NEVER, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_NEVER_LEVEL},
      {{ok | CACHE_FLAG_SIMPLE | CACHE_FLAG_FACES_CAMERA, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_SIMPLE},
      {{ok | CACHE_FLAG_FACES_CAMERA, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_FACES_CAMERA},
      // Moving is checked before the volume.
      {{CACHE_FLAG_CACHEABLE, 5, 5, 4, 1, 0, 10}, &loose, 900, CACHE_MOVING},
      {{CACHE_FLAG_CACHEABLE, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_VOLUME},
      {{ok, 0, 5, 4, 1, 0, 10}, &loose, 9, CACHE_TOO_CLOSE},
      {{ok, 0, 5, 4, 1, 0, 10}, &strict, 15, CACHE_TOO_CLOSE},
      {{ok, 0, 5, 4, 1, 0, 10}, &loose, 15, CACHE_GROUP_SMALL},
      {{ok, 0, 5, 4, 100, 0, 10}, &loose, 900, CACHE_TOO_BIG},
      {{ok, 0, 5, 4, 1, 1000, 10}, &loose, 900, CACHE_GROUP_SMALL},
      {{ok | CACHE_FLAG_GROUPED, 0, 5, 4, 1, 0, 10}, &loose, 100, CACHE_PARALLAX},
      {{ok | CACHE_FLAG_GROUPED, 0, 5, 4, 1, 0, 20}, &loose, 100, CACHE_WITHIN_3D},
      {{ok, 0, 5, 4, 1, 0, 10}, &loose, 900, CACHE_PARALLAX},
      {{ok, 0, 5, 4, 1, 0, 40}, &loose, 900, CACHE_WITHIN_3D},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const int32_t got = engine_cache_refusal(&cases[i].object, cases[i].settings, cases[i].distance_sq);
    EXPECT_EQ(got, cases[i].want) << "case " << i << " got " << engine_cache_refusal_name(got);
  }
  EXPECT_STREQ(engine_cache_refusal_name(0),
               "not cacheable (animated, alpha colour, backdrop, water or such a part)");
  EXPECT_STREQ(engine_cache_refusal_name(10), "parallax (shear)");
  EXPECT_STREQ(engine_cache_refusal_name(11), "?");
  for (int32_t r = 0; r <= 10; ++r)
    EXPECT_EQ(engine_refusal_holds_parts(r), (r == 6 || r == 7 || r == 9 || r == 10) ? 1 : 0)
        << "reason " << r;
}

TEST(RulesEngineCull, NeverLiftedAndGroups) {
  const std::vector<uint32_t> t = test_table();
  EXPECT_EQ(engine_cache_never_lifted(1, t[202], CACHE_FLAG_NEVER | CACHE_FLAG_CACHEABLE, t.data()),
            CACHE_FLAG_NEVER);
  EXPECT_EQ(engine_cache_never_lifted(1, t[202], CACHE_FLAG_CACHEABLE, t.data()), 0u);
  EXPECT_EQ(engine_cache_never_lifted(0, t[202], CACHE_FLAG_NEVER, t.data()), 0u);
  EXPECT_EQ(engine_cache_never_lifted(1, t[203], CACHE_FLAG_NEVER, t.data()), 0u);
  EXPECT_EQ(engine_cache_group_objects(1, 10), 40);
  EXPECT_EQ(engine_cache_group_objects(1, 50), 50);
  EXPECT_EQ(engine_cache_group_objects(0, 10), 10);
}

TEST(RulesImpostors, NoteHeldKnown) {
  impostor_slot_t table[8] = {};
  uint32_t since = 12345;
  EXPECT_EQ(engine_impostor_known(table, 8, 5, 100), 0);
  ASSERT_NE(impostor_slot(table, 8, 5, 100, 1), nullptr);
  EXPECT_EQ(engine_impostor_known(table, 8, 5, 100), 0) << "a new slot does not count as seen";

  const struct {
    uint32_t frame;
    int32_t cached, result;
    uint32_t since;
    int32_t held;
  } steps[] = {
      {100, 1, 1, 12345, 1},  // became cached; no earlier change to measure
      {101, 1, 0, 12345, 1},  // same state, seen recently
      {110, 0, 0, 12345, 0},  // unseen for a while and uncached: no event
      {111, 1, 1, 11, 1},     // frames since the change at 100
      {112, 0, 2, 1, 0},
  };
  for (const auto &s : steps) {
    EXPECT_EQ(engine_impostor_note(table, 8, 5, s.frame, s.cached, &since), s.result) << "frame " << s.frame;
    EXPECT_EQ(since, s.since) << "frame " << s.frame;
    EXPECT_EQ(engine_impostor_held(table, 8, 5, s.frame), s.held) << "frame " << s.frame;
  }
  EXPECT_EQ(engine_impostor_note(table, 8, 5, 113, 1, &since), 1);
  EXPECT_EQ(engine_impostor_held(table, 8, 5, 115), 1);
  EXPECT_EQ(engine_impostor_held(table, 8, 5, 116), 0) << "3 frames unseen";
  EXPECT_EQ(engine_impostor_known(table, 8, 5, 115), 1);
  EXPECT_EQ(engine_impostor_note(table, 8, 0, 113, 1, &since), 0) << "object 0";
  EXPECT_EQ(engine_impostor_held(table, 8, 0, 113), 0);
}

TEST(RulesImpostors, ProbingAndReuse) {
  // With capacity 4 the start slot is the object number mod 4, so 1, 5 and 9 collide.
  impostor_slot_t table[4] = {};
  uint32_t since = 0;
  // Noting an object marks its slot as seen, so the next object does not take it.
  EXPECT_EQ(engine_impostor_note(table, 4, 1, 100, 0, &since), 0);
  EXPECT_EQ(engine_impostor_note(table, 4, 5, 100, 0, &since), 0);
  impostor_slot_t *a = impostor_slot(table, 4, 1, 100, 0);
  impostor_slot_t *b = impostor_slot(table, 4, 5, 100, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a - table, 1);
  EXPECT_EQ(b - table, 2);
  EXPECT_EQ(impostor_slot(table, 4, 5, 100, 0), b);
  EXPECT_EQ(impostor_slot(table, 4, 9, 100, 0), nullptr) << "without create";

  // At frame 200 both slots are stale: the first of them is reused.
  impostor_slot_t *c = impostor_slot(table, 4, 9, 200, 1);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->object, 9u);
  EXPECT_EQ(c->last_frame, 197u);
  EXPECT_EQ(impostor_slot(table, 4, 1, 200, 0), nullptr);

  // The probe never passes a free slot.
  impostor_slot_t gap[4] = {};
  gap[2].object = 1;
  gap[2].last_frame = 50;
  EXPECT_EQ(impostor_slot(gap, 4, 1, 50, 0), nullptr);

  // A full table of recently seen objects has nothing to give.
  impostor_slot_t full[64];
  for (uint32_t i = 0; i < 64; ++i) full[i] = {1000 + i, 10, 0, 0};
  EXPECT_EQ(impostor_slot(full, 64, 7, 10, 1), nullptr);
  EXPECT_EQ(impostor_slot(full, 0, 7, 10, 1), nullptr);
}

TEST(RulesFrameSets, AddAndHas) {
  // Capacity 8: the start is the object number mod 8, so 3 and 11 collide.
  frame_set_entry_t set[8] = {};
  engine_frame_set_add(set, 8, 3, 0);  // a zeroed set works from frame 0
  EXPECT_EQ(engine_frame_set_has(set, 8, 3, 0), 1);
  EXPECT_EQ(engine_frame_set_has(set, 8, 4, 0), 0);
  engine_frame_set_add(set, 8, 3, 1);
  engine_frame_set_add(set, 8, 11, 1);
  engine_frame_set_add(set, 8, 3, 1);  // a second add reuses its own entry
  EXPECT_EQ(engine_frame_set_has(set, 8, 3, 1), 1);
  EXPECT_EQ(engine_frame_set_has(set, 8, 11, 1), 1);
  EXPECT_EQ(set[3].object, 3u);
  EXPECT_EQ(set[4].object, 11u);
  EXPECT_EQ(set[5].object, 0u);
  EXPECT_EQ(engine_frame_set_has(set, 8, 3, 2), 0) << "the set empties itself every frame";
  engine_frame_set_add(set, 8, 11, 2);
  EXPECT_EQ(set[3].object, 11u) << "an entry of an earlier frame counts as free";

  frame_set_entry_t small[2] = {};
  engine_frame_set_add(small, 2, 1, 5);
  engine_frame_set_add(small, 2, 2, 5);
  engine_frame_set_add(small, 2, 3, 5);  // no room: dropped
  EXPECT_EQ(engine_frame_set_has(small, 2, 3, 5), 0);
  EXPECT_EQ(engine_frame_set_has(small, 2, 1, 5), 1);
  EXPECT_EQ(engine_frame_set_has(small, 2, 2, 5), 1);
}

TEST(RulesTextureMemory, BudgetsAndMarks) {
  EXPECT_EQ(engine_texture_budget_mb(24, 1, 1), 96);
  EXPECT_EQ(engine_texture_budget_mb(24, 1, 0), 40);
  EXPECT_EQ(engine_texture_budget_mb(24, 0, 1), 24);
  EXPECT_EQ(engine_texture_budget_mb(32, 1, 1), 32);

  const struct {
    int64_t bytes;
    int32_t flag;
    int64_t want;
  } caches[] = {
      {1000, 0, 400},           {1000, 1, 400},           {52428802, 1, 20971520}, {52428803, 1, 20971520},
      {100000000, 1, 20971520}, {100000000, 0, -2949672},  // the 32-bit product wraps as in the 1998 engine
  };
  for (const auto &c : caches)
    EXPECT_EQ(engine_image_cache_bytes(c.bytes, c.flag), c.want) << "bytes " << c.bytes << " flag " << c.flag;

  int64_t total = -1, low = -1, high = -1;
  engine_agp_marks(300000, &total, &low, &high);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  engine_agp_marks(400000, &total, &low, &high);
  EXPECT_EQ(total, 400000);
  EXPECT_EQ(low, 340000);
  EXPECT_EQ(high, 380000);
}

TEST(RulesTextureMemory, Layouts) {
  const struct {
    int32_t mb;
    int64_t limit;
    int32_t flag;
    texture_layout_t want;
  } cases[] = {
      {4, 1LL << 40, 0, {3670016, 1468006, 393216, 1310720, 2621440, 2228224, 2490368, 1, 0}},
      {16, 1LL << 40, 0, {15597568, 6239027, 393216, 1703936, 5950669, 5058068, 5653135, 1, 0}},
      {64, 8 << 20, 0, {7208960, 2883584, 393216, 1310720, 2621440, 2228224, 2490368, 1, 0}},
      {64, 1LL << 40, 1, {65273856, 20971520, 1048576, 1966080, 39321600, 33423360, 37355520, 1, 0}},
      {64, 1LL << 40, 0, {65273856, -16840130, 1048576, 1966080, 77133250, 65563262, 73276587, 1, 1}},
  };
  for (const auto &c : cases) {
    texture_layout_t got;
    memset(&got, 0x55, sizeof got);
    engine_texture_layout(&got, c.mb, c.limit, c.flag);
    SCOPED_TRACE("mb " + std::to_string(c.mb) + " limit " + std::to_string(c.limit) + " flag " +
                 std::to_string(c.flag));
    EXPECT_EQ(got.usable, c.want.usable);
    EXPECT_EQ(got.image_cache, c.want.image_cache);
    EXPECT_EQ(got.small_pool, c.want.small_pool);
    EXPECT_EQ(got.large_pool, c.want.large_pool);
    EXPECT_EQ(got.regular, c.want.regular);
    EXPECT_EQ(got.regular_low, c.want.regular_low);
    EXPECT_EQ(got.regular_high, c.want.regular_high);
    EXPECT_EQ(got.agp_usable, c.want.agp_usable);
    EXPECT_EQ(got.overflow, c.want.overflow);
  }

  texture_layout_t big;
  engine_texture_layout(&big, 64, 1LL << 40, 1);
  EXPECT_EQ(engine_regular_texture_bytes(&big, 1), 24510464);
  EXPECT_EQ(engine_regular_texture_bytes(&big, 0), 39321600);

  // A budget too small for the fixed pools still gives the least regular pool.
  texture_layout_t none;
  engine_texture_layout(&none, 0, 1LL << 40, 1);
  EXPECT_EQ(none.regular, 2621440);
}

TEST(RulesTextureMemory, OtherLimits) {
  EXPECT_EQ(engine_impostor_pages(1 << 20, 16), 0);
  EXPECT_EQ(engine_impostor_pages(1 << 20, 64), 131072);
  EXPECT_EQ(engine_impostor_pages(1 << 20, 23), 1 << 20);
  EXPECT_EQ(engine_texture_dim_policy(1), 256);
  EXPECT_EQ(engine_texture_dim_policy(0), 0);
  const struct { int64_t n, kb; } shadows[] = {{100, 625}, {64, 512}, {2000, 512}, {1024, 65536}, {0, 512}};
  for (const auto &s : shadows) EXPECT_EQ(engine_terrain_shadow_kb(s.n), s.kb) << "n " << s.n;
  EXPECT_EQ(engine_upload_clock(10, 100, 99), 18u);
  EXPECT_EQ(engine_upload_clock(10, 100, 100), 10u);
  EXPECT_DOUBLE_EQ(engine_upload_budget_ms(1), 6.0);
  EXPECT_DOUBLE_EQ(engine_upload_budget_ms(0), 3.0);
}

TEST(RulesTerrainShadowPool, FindsTheAllocationCall) {
  const uint8_t pattern[26] = {0x8B, 0x0D, 0x45, 0x23, 0x71, 0x00,              // mov ecx, [0x712345]
                               0x6A, 0x00, 0x52, 0x68, 0x00, 0x00, 0x80, 0x3F,  // push 0; push edx; push 1.0f
                               0x6A, 0x00, 0x68, 0x00, 0x80, 0x00, 0x00, 0xE8,  // push 0; push 0x8000; call
                               0x00, 0x01, 0x00, 0x00};
  std::vector<uint8_t> code(64, 0x90);
  memcpy(code.data() + 5, pattern, sizeof pattern);
  uint32_t global = 0, target = 0;
  ASSERT_EQ(
      terrain_shadow_pool_call(code.data(), 0x600000, static_cast<uint32_t>(code.size()), &global, &target),
      1);
  EXPECT_EQ(global, 0x712345u);
  EXPECT_EQ(target, 0x600000u + 5 + 26 + 0x100) << std::hex << "target 0x" << target;

  // A backward call.
  code[5 + 22] = 0xF0;
  code[5 + 23] = code[5 + 24] = code[5 + 25] = 0xFF;
  ASSERT_EQ(
      terrain_shadow_pool_call(code.data(), 0x600000, static_cast<uint32_t>(code.size()), &global, &target),
      1);
  EXPECT_EQ(target, 0x600000u + 5 + 26 - 16);

  // Cut one byte short of the displacement: not found.
  EXPECT_EQ(terrain_shadow_pool_call(code.data(), 0x600000, 5 + 25, &global, &target), 0);
  code[5 + 9] = 0x69;  // not the push of 1.0f
  EXPECT_EQ(
      terrain_shadow_pool_call(code.data(), 0x600000, static_cast<uint32_t>(code.size()), &global, &target),
      0);
}

}  // namespace
