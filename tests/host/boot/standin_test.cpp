// The stand-in edition through the host: its descriptor, meta check, activation and dry run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "lx_dry_run.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "standin_files.h"
#include "standin_menus.h"

namespace {

namespace fs = std::filesystem;

// Only the edition in slot 0 is expected; slots 1 and 2 have to answer null, so linking another
// edition into this test program makes the test fail.
TEST(StandIn, IsEditionZeroAndPassesTheMetaCheck) {
  const lx_lift_t *lift = lx_lift_get(0);
  ASSERT_NE(lift, nullptr);
  EXPECT_STREQ(lift->name, "lift116");
  EXPECT_EQ(lift->dll_count, 1u);
  EXPECT_EQ(lx_lift_get(1), nullptr) << "the other editions are not linked";
  EXPECT_EQ(lx_lift_get(2), nullptr);
  const dvh_lift_row_t *row = dvh_lift_data(0);
  ASSERT_NE(row->addresses, nullptr) << "its address table agrees with the telling slots";
  EXPECT_EQ(dvh_lift_meta_check(&row->expected_meta, lift->meta), 0)
      << dvh_lift_meta_result_text(dvh_lift_meta_check(&row->expected_meta, lift->meta));

  char msg[256];
  // The profile is reset before each activation so that neither result depends on the one before
  // it. The refused case also has to fill msg with the exact reason.
  dvh_profile_reset();
  EXPECT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), msg, sizeof msg), 1) << msg;
  // Each slot is compared with the one before it, so two equal addresses fail as well as two in
  // the wrong order.
  for (uint32_t slot = 1; slot < DVH_GVA_SLOTS; ++slot) EXPECT_LT(dvh_gva[slot - 1], dvh_gva[slot]) << slot;
  dvh_profile_reset();
  EXPECT_EQ(dvh_profile_activate(dvh_game_version_by_id("es-117"), msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "es-117 needs the lift lift_es117, which this program does not carry");
}

TEST(StandIn, DryRunBindsTheGuestDllsImportsToItsExports) {
  const TempFolder temp("dvh-standin");
  ASSERT_FALSE(temp.path().empty());
  const fs::path root = temp.path();
  install_standin(root);
  const fs::path log = root / "dry.log";
  lx_log_quiet(1);
  ASSERT_EQ(lx_log_open(nullptr, log.c_str()), 1);
  EXPECT_EQ(lx_dry_run(root.c_str(), "en-116", 0), 3) << "kernel32 is not answered yet";
  // The log is closed before it is read back, so the text searched below is the finished file.
  lx_log_close();
  lx_log_quiet(0);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("  msvcirt.dll      1 imports:   1 implemented,   0 missing"), std::string::npos)
      << text.str();
  // The image ends with the menus scenario's pictures, whole pages of them.
  char image[96];
  // Adding 0xFFF and clearing the low twelve bits rounds the size up to whole 4 KB pages: 0x1234
  // becomes 0x2233, then 0x2000, while 0x2000 stays as it is.
  const uint32_t end =
      0x400000u + STANDIN_MENUS_RVA + ((standin_menu_picture_offset(SMP_COUNT) + 0xFFF) & ~0xFFFu);
  std::snprintf(image, sizeof image, "guest image 0x00400000-0x%08X, entry 0x00626BE2", end);
  EXPECT_NE(text.str().find(image), std::string::npos) << text.str();
}

}  // namespace
