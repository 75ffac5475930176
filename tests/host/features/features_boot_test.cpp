// The host features in a headless boot of the stand-in edition: installed and checked before
// the entry point runs, counted in the result, taken down at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "guest_overrides.h"
#include "lx_boot.h"
#include "lx_features.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

class FeaturesBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<TempFolder>("dvh-features-boot");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    install_standin(root / "game");
    lx_log_quiet(1);
    registry = static_cast<override_registry_t *>(lx_lift_get(0)->override_registry);
    ASSERT_NE(registry, nullptr);
  }
  void TearDown() override {
    lx_log_quiet(0);
    temp.reset();
  }
  int boot(int features) {
    lx_boot_options_t o;
    const std::string g = (root / "game").string(), u = (root / "user").string();
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
    o.features = features;
    return lx_boot_headless(&o, &result);
  }
  void expect_untouched() {
    for (uint32_t i = 0; i < registry->count; ++i) {
      EXPECT_EQ(registry->entries[i].state, 0u) << i;
      EXPECT_EQ(*registry->entries[i].slot, registry->entries[i].body) << i;
    }
    EXPECT_EQ(registry->enabled, 0u);
    EXPECT_EQ(lx_features_running(), 0);
    EXPECT_EQ(dvh_active_lift(), -1);
  }

  std::unique_ptr<TempFolder> temp;
  fs::path root;
  lx_boot_result_t result{};
  override_registry_t *registry = nullptr;
};

TEST_F(FeaturesBoot, InstalledCountedAndTakenDown) {
  EXPECT_EQ(boot(1), LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(result.overrides_listed, 6u);
  EXPECT_EQ(result.overrides_installed, 4u) << "the text overrides wait for a language with texts";
  EXPECT_EQ(result.required_installed, 3u) << "the window centring is optional";
  EXPECT_EQ(result.lift_hooks, 0u);
  expect_untouched();

  EXPECT_EQ(boot(0), LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(result.overrides_installed, 0u) << "without features nothing is installed";
  expect_untouched();
}

TEST_F(FeaturesBoot, AMissingRequiredOverrideStopsTheBoot) {
  // The registry no longer lists the control-input read where the address table has it.
  override_entry_t &control_read = registry->entries[3];
  ASSERT_EQ(control_read.va, dvh_lift_data(0)->addresses[LX_FEATURES_SLOT_CONTROL_READ]);
  const uint32_t kept = control_read.va;
  control_read.va = kept - 0x10;
  const int status = boot(1);
  control_read.va = kept;
  EXPECT_EQ(status, LX_BOOT_SETUP_FAILED);
  EXPECT_STREQ(result.message, "a required override of the lifted game is missing");
  expect_untouched();
}

TEST_F(FeaturesBoot, ARegistryThatIsNotValidRefusesTheFeatures) {
  lx_native_fn *slot = registry->entries[1].slot;
  const lx_native_fn body = *slot;
  *slot = registry->entries[0].body;  // a slot that does not hold its body
  const int status = boot(1);
  *slot = body;
  EXPECT_EQ(status, LX_BOOT_SETUP_FAILED);
  EXPECT_STREQ(result.message, "the host features cannot be installed over the lifted game");
  EXPECT_EQ(lx_features_running(), 0);
  EXPECT_EQ(dvh_active_lift(), -1);
  lx_overrides_reset();
}

}  // namespace
