// Edition descriptors: sizes come from the generated descriptor, never past its end.
#include <gtest/gtest.h>

#include "dvh_game_version.h"
#include "lx_lift_version.h"

namespace {

// Gives the table rows a function pointer that is not null.
void fn(void) {}
const lx_dispatch_row_t k_table[] = {{0x401000, 0, fn}, {0x401010, 0, fn}};
const lx_dispatch_row_t k_smc[] = {{0x63B000, 0, fn}};
const lx_lift_meta_t k_meta = {"lift116", "en-116", "0",      2,        2,       0x401000,
                               0x400000,  0x401000, 0x63B000, 0x63B000, 0x63C000};

TEST(LiftDescriptors, FullDescriptorGivesItsSizes) {
  // The second field is the descriptor's own size. Here it covers the whole struct, so every later
  // field counts as present.
  lx_lift_gen_t gen = {
      LX_CONTRACT_SCHEMA, sizeof(lx_lift_gen_t), &k_meta, k_table, 2, k_smc, 1, nullptr, 81, 29, nullptr, 0};
  const lx_lift_t *l = lx_lift_from_gen(0, &gen);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->name, "lift116");
  EXPECT_EQ(l->count, 2u);
  EXPECT_EQ(l->smc_count, 1u);
  EXPECT_EQ(l->hook_count, 29u);
  EXPECT_EQ(l->override_count, 0u) << "no registry, no entries";
  EXPECT_EQ(l->meta, &k_meta);
}

TEST(LiftDescriptors, ShortDescriptorIsNotReadPastItsEnd) {
  // A generator that knew only the fields up to the self-modifying table's pointer.
  struct short_gen_t {
    uint32_t schema, size;
    const lx_lift_meta_t *meta;
    const lx_dispatch_row_t *table;
    uint64_t count;
    const lx_dispatch_row_t *smc_table;
  };
  // The poison follows the descriptor in memory. A reader that ignored the size would pick up 99
  // for a count where 0 is expected.
  struct {
    short_gen_t gen;
    uint64_t poison[8];
  } block = {{LX_CONTRACT_SCHEMA, sizeof(short_gen_t), &k_meta, k_table, 2, k_smc},
             {99, 99, 99, 99, 99, 99, 99, 99}};
  const lx_lift_t *l = lx_lift_from_gen(1, (const lx_lift_gen_t *)&block.gen);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 2u);
  EXPECT_EQ(l->smc_count, 0u) << "the count lies beyond the descriptor";
  EXPECT_EQ(l->hook_count, 0u);
  EXPECT_EQ(l->dll_count, 0u);
}

TEST(LiftDescriptors, WrongSchemaOrIndexIsRefused) {
  // Everything but the schema is valid, so the schema alone causes the refusal. Once it is
  // corrected below, the index 3 is the only fault left.
  lx_lift_gen_t gen = {LX_CONTRACT_SCHEMA + 1,
                       sizeof(lx_lift_gen_t),
                       &k_meta,
                       k_table,
                       2,
                       nullptr,
                       0,
                       nullptr,
                       0,
                       0,
                       nullptr,
                       0};
  EXPECT_EQ(lx_lift_from_gen(0, &gen), nullptr);
  gen.schema = LX_CONTRACT_SCHEMA;
  EXPECT_EQ(lx_lift_from_gen(3, &gen), nullptr);
  EXPECT_EQ(lx_lift_get(3), nullptr);
  EXPECT_EQ(lx_lift_get(-1), nullptr);
}

TEST(LiftDescriptors, EditionsOfVersions) {
  EXPECT_EQ(lx_lift_index("lift_es117"), 1);
  EXPECT_EQ(lx_lift_index("lift117"), -1);
  EXPECT_EQ(lx_lift_for_version(nullptr), nullptr);
  // A copy, so that the changed lift name does not reach the entry that other lookups return. The
  // new name matches no edition, and the lookup must answer null.
  dvh_game_version_t unknown = *dvh_game_version_by_id("en-116");
  unknown.lift_name = "lift999";
  EXPECT_EQ(lx_lift_for_version(&unknown), nullptr);
  // This test build links no translated edition: the known ones are absent, not broken.
  EXPECT_EQ(lx_lift_for_version(dvh_game_version_by_id("ru-116")), nullptr);
  // With no edition linked the schema reads 0, and an index out of range gives the same answer.
  EXPECT_EQ(lx_lift_linked_schema(0), 0u);
  EXPECT_EQ(lx_lift_linked_schema(7), 0u);
}

}  // namespace
