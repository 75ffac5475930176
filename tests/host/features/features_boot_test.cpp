// The host features in a headless boot of the stand-in edition: installed and checked before
// the entry point runs, counted in the result, taken down at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "guest_overrides.h"
#include "lx_boot.h"
#include "lx_features.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "standin_files.h"
#include "standin_fixes.h"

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
  int boot(int features, const char *settings_file = nullptr) {
    lx_boot_options_t o;
    const std::string g = (root / "game").string(), u = (root / "user").string();
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
    o.features = features;
    o.settings_file = settings_file;
    return lx_boot_headless(&o, &result);
  }
  // Boots the scenario with those settings, its log written to the file; the status and the log.
  int boot_scenario(const char *name, const std::string &settings, const fs::path &log, std::string *logged) {
    const fs::path file = root / "dravenholt.ini";
    std::ofstream(file) << settings;
    lx_log_close();
    if (lx_log_open(nullptr, log.c_str()) != 1) return -1;
    ::setenv("DVH_STANDIN_SCENARIO", name, 1);
    const int status = boot(1, file.c_str());
    ::unsetenv("DVH_STANDIN_SCENARIO");
    lx_log_close();
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    *logged = text.str();
    return status;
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
  EXPECT_EQ(result.overrides_listed, 50u);
  EXPECT_EQ(result.overrides_installed, 33u)
      << "all but Skip Intro's, which is off by default, the text overrides, which wait for a "
         "language with texts, and the level actions' world and trigger functions, which wait for a "
         "custom level, and the nine Direct3D hooks, which wait for the hardware renderer";
  EXPECT_EQ(result.required_installed, 3u) << "the window centring is optional";
  EXPECT_EQ(result.lift_hooks, uint32_t(STANDIN_LIFT_HOOKS)) << "the fixes scenario's hooks";
  expect_untouched();

  EXPECT_EQ(boot(0), LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(result.overrides_installed, 0u) << "without features nothing is installed";
  expect_untouched();
}

// The fixes scenario calls the game functions the fixes replace or call, over synthetic records,
// and leaves with the number of the first step whose result was not what the fixes give.
TEST_F(FeaturesBoot, TheFixesScenarioRunsThroughTheGameFixes) {
  std::string logged;
  const int status =
      boot_scenario("fixes", "fov = 90\naspect_ratio = 21:9\nskip_intro = 1\n", root / "fixes.log", &logged);
  EXPECT_EQ(status, LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(result.exit_code, 0) << "the step that failed";
  EXPECT_EQ(result.overrides_installed, 34u)
      << "Skip Intro is on, the text overrides wait for a language with texts, the level actions' for "
         "a custom level";
  expect_untouched();
  for (const char *line : {
           "[graphics] fog on, shadows on",
           "[widescreen] 21:9: Hor+ (vertical view of the 4:3 original, horizontal x1.7778)",
           "[widescreen] field of view 90 (degrees across the 4:3 view; the game's own is 75)",
           "[host] legacy 100 MB disk-space startup check bypassed",
           "[video] kelvointro.smk skipped (Skip Intro): the game's own no-video path, the main menu follows",
           "[widescreen] main camera 1280x540 (far 2000): field of view 90, horizontal x1.7778, tan 0.7673 "
           "-> "
           "1.7778 (",
           "[audio] game time went back to 40.0 s: 3 collision sounds re-armed",
           "[graphics] terrain shadows: 0.63 of the lit ground (the ramp's darkest light was 0.25)",
           "[dual-stow] retrieving from the back (Rotate Arm or Rotate Wrist held)",
           "[physics-watch] hand-recovery: distance 5.300 m (hand limit 1.600), body 10.00 20.00 1.00, hand "
           "15.30 "
           "20.00 1.00, hand velocity 0.00 0.00 0.00, phase 0, grab 0, arm urgency 0.00, passive (riding the "
           "pelvis), reason beyond any reach; hand now 10.00 20.00 0.65",
       })
    EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  EXPECT_EQ(logged.find("warning:"), std::string::npos) << logged;
}

// The AI scenario builds the game's AI system and eight animals, and leaves with 0 when six
// were active, saved and restored, else with the number of its first step that failed (3: six
// came near). The summary line is logged at the end of the run.
TEST_F(FeaturesBoot, TheAiScenarioRunsActiveAi) {
  const char *summary =
      "[perf-detail] active AI: 9 system updates, active animals average 3.67, max 6 (limit 6); its time "
      "is the AI row of the frame breakdown";
  struct Case {
    const char *setting;
    int exit_code;
    uint32_t installed;
    bool summary;
  } cases[] = {{"enhanced", 0, 33, true}, {"original", 3, 22, false}};
  for (const Case &c : cases) {
    std::string logged;
    const int status = boot_scenario("ai", std::string("active_ai = ") + c.setting + "\n",
                                     root / (std::string("ai_") + c.setting + ".log"), &logged);
    EXPECT_EQ(status, LX_BOOT_EXITED) << c.setting << ": " << result.message;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.setting << ": the step that failed";
    EXPECT_EQ(result.overrides_installed, c.installed) << c.setting;
    expect_untouched();
    EXPECT_EQ(logged.find(summary) != std::string::npos, c.summary) << c.setting << "\n" << logged;
    EXPECT_EQ(logged.find("no stable entry"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("warning:"), std::string::npos) << logged;
  }
}

TEST_F(FeaturesBoot, AMissingRequiredOverrideStopsTheBoot) {
  // The registry no longer lists the control-input read where the address table has it.
  const uint32_t read = dvh_lift_data(0)->addresses[LX_FEATURES_SLOT_CONTROL_READ];
  uint32_t at = 0;
  while (at + 1 < registry->count && registry->entries[at].va != read) ++at;
  override_entry_t &control = registry->entries[at];
  ASSERT_EQ(control.va, read);
  const uint32_t kept = control.va;
  control.va = kept - 0x10;
  const int status = boot(1);
  control.va = kept;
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
