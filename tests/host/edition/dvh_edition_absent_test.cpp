// A program linked without any edition's data carries no lift and says so.
#include <gtest/gtest.h>

#include "dvh_edition.h"

TEST(EditionAbsent, RefusesEveryVersionByName) {
  char msg[256];
  EXPECT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "en-116 needs the lift lift116, which this program does not carry");
  EXPECT_EQ(dvh_profile_activate(dvh_game_version_by_id("es-117"), msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "es-117 needs the lift lift_es117, which this program does not carry");
  EXPECT_EQ(dvh_lift_data(0)->addresses, nullptr);
  EXPECT_EQ(dvh_gva_or_canonical(352), 0x741110u) << "the telling slots are known without the edition";
}
