// Edition activation and the guest-address table, over address tables that stand in for the
// three editions' generated data.
#include "dvh_edition.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Ascending addresses through the telling slots, with the Part's gaps of each edition.
std::array<uint32_t, DVH_GVA_SLOTS> table_for(int index) {
  // Each row is a slot followed by its address in the uk, es and ptbr tables. A zero means the
  // edition has no such address.
  const uint32_t telling[][4] = {{0, 0x403520, 0x403560, 0x403530},
                                 {1, 0x40BCC0, 0x40BDE0, 0x40BFD0},
                                 {84, 0x475F60, 0x45B6F0, 0},
                                 {99, 0x4F0960, 0, 0},
                                 {260, 0x66ED67, 0, 0},
                                 {267, 0x66EF20, 0, 0},
                                 {352, 0x741110, 0x743D30, 0x7454E8}};
  std::array<uint32_t, DVH_GVA_SLOTS> t{};
  for (uint32_t slot = 0; slot < DVH_GVA_SLOTS; ++slot)
    t[slot] = 0x410000 + 0x1000 * slot + 0x10 * uint32_t(index);
  // Runs after the filler, because the real rows, zeros included, have to replace it.
  for (const auto &row : telling) t[row[0]] = row[1 + index];
  return t;
}

// The exported records below keep pointers into these arrays, so they must live as long as the
// program.
const std::array<uint32_t, DVH_GVA_SLOTS> k_uk = table_for(0), k_es = table_for(1), k_ptbr = table_for(2);

}  // namespace

// These three definitions provide the lift data by C name. Without extern a const object would be
// local to this file, and the edition code could not link to it.
extern "C" const dvh_lift_addresses_t lift116_addresses = {"uk", k_uk.data()};
extern "C" const dvh_lift_addresses_t lift_es117_addresses = {"es", k_es.data()};
extern "C" const dvh_lift_addresses_t lift_ptbr117_addresses = {"ptbr", k_ptbr.data()};

namespace {

// The active profile is global to the process and is refused a change once set, so it is cleared
// before and after each test.
class Edition : public ::testing::Test {
 protected:
  void SetUp() override { dvh_profile_reset(); }
  void TearDown() override { dvh_profile_reset(); }
  char msg[256] = {};
};

TEST_F(Edition, FindsLiftsByExactName) {
  int32_t index = 7;
  EXPECT_EQ(dvh_lift_find("lift116", &index), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(dvh_lift_find("lift_ptbr117", &index), 1);
  EXPECT_EQ(index, 2);
  // Put back to a value no lift has, to show that a failed search does not write the index.
  index = 7;
  EXPECT_EQ(dvh_lift_find("LIFT116", &index), 0);
  EXPECT_EQ(dvh_lift_find(nullptr, &index), 0);
  EXPECT_EQ(index, 7) << "untouched when not found";
  EXPECT_EQ(dvh_guest_reservation_size(), 0x34D000u);
}

TEST_F(Edition, ActivationFillsTheRunState) {
  // The bits in groups go with the addresses: ptbr-117 has none set and may lack slots 84 and 99,
  // while es-117 has slot 84 but not 99. Both 116 versions share one lift and so expect the same
  // values.
  struct Case {
    const char *version;
    uint32_t groups, layout, slot0, slot84, slot99;
  } cases[] = {
      {"en-116", 15, 4240, 0x403520, 0x475F60, 0x4F0960},
      {"ru-116", 15, 4240, 0x403520, 0x475F60, 0x4F0960},
      {"es-117", 6, 4240, 0x403560, 0x45B6F0, 0},
      {"ptbr-117", 0, 4196, 0x403530, 0, 0},
  };
  for (const Case &c : cases) {
    // Needed on each round, since the version of the previous round would otherwise block this
    // one.
    dvh_profile_reset();
    EXPECT_EQ(dvh_gva_or_canonical(0), 0x403520u) << "canonical before activation";
    EXPECT_EQ(dvh_gva[0], 0u);
    const dvh_game_version_t *v = dvh_game_version_by_id(c.version);
    ASSERT_NE(v, nullptr) << c.version;
    ASSERT_EQ(dvh_profile_activate(v, msg, sizeof msg), 1) << c.version << ": " << msg;
    EXPECT_EQ(dvh_patch_groups, c.groups) << c.version;
    EXPECT_EQ(dvh_layout, c.layout) << c.version;
    EXPECT_EQ(dvh_gva[0], c.slot0) << c.version;
    EXPECT_EQ(dvh_gva_or_canonical(0), c.slot0) << c.version;
    EXPECT_EQ(dvh_gva[84], c.slot84) << c.version;
    EXPECT_EQ(dvh_gva[99], c.slot99) << c.version;
    EXPECT_EQ(dvh_active_profile(), v);
  }
}

TEST_F(Edition, TheProfileIsChosenOncePerRun) {
  const dvh_game_version_t *en = dvh_game_version_by_id("en-116"), *es = dvh_game_version_by_id("es-117");
  ASSERT_EQ(dvh_profile_activate(en, msg, sizeof msg), 1);
  EXPECT_EQ(dvh_profile_activate(en, msg, sizeof msg), 1) << "the same version again";
  EXPECT_EQ(dvh_profile_activate(es, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "en-116 is active: the profile is chosen once per run, not es-117");
  EXPECT_EQ(dvh_active_lift(), 0) << "a refusal changes nothing";
  dvh_profile_reset();
  EXPECT_EQ(dvh_active_lift(), -1);
  EXPECT_EQ(dvh_profile_activate(es, msg, sizeof msg), 1);
  // A null version is refused with its own message, even though es-117 is active at this point.
  EXPECT_EQ(dvh_profile_activate(nullptr, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "no game version to run");
}

TEST_F(Edition, MissingAddressesFollowTheGates) {
  for (int32_t i = 0; i < DVH_LIFT_COUNT; ++i)
    EXPECT_EQ(dvh_lift_missing_address(dvh_lift_data(i)), 0xFFFFFFFFu) << i;
  std::array<uint32_t, DVH_GVA_SLOTS> gap = k_uk;
  gap[84] = 0;
  // Works on a copy of the row and of the table, so the shared lift data stays whole for the other
  // tests.
  dvh_lift_row_t row = *dvh_lift_data(0);
  row.addresses = gap.data();
  row.patch_groups = DVH_PATCH_ADD_CHILD;
  EXPECT_EQ(dvh_lift_missing_address(&row), 84u);
  row.patch_groups = DVH_PATCH_BOX_SETUP;
  EXPECT_EQ(dvh_lift_missing_address(&row), 0xFFFFFFFFu) << "slot 84 is needed only with the bAddChild fix";
  // Slot 5 has gate 0 and is needed whatever patch groups are on, so it is reported although
  // BOX_SETUP alone is set.
  gap[5] = 0;
  EXPECT_EQ(dvh_lift_missing_address(&row), 5u);
  EXPECT_EQ(dvh_gva_gate(99), DVH_PATCH_JUMP_HANDOFF);
  EXPECT_EQ(dvh_gva_gate(5), 0);
}

}  // namespace
