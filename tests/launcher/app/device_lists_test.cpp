/*
 * Checks the launcher's device labels, size fitting and multisample masks on hand-built values,
 * then the GPU list on the driver the tests really run on. Only the last test needs a graphics
 * driver. The language set for the label test outlives each call, so that test puts English back
 * at its end.
 */
#include "device_lists.h"

#include <gtest/gtest.h>

#include <cstring>

#include "launcher_text.h"

namespace {

// The value-initialised left and top edges stay 0, so the right and bottom edges are also the
// width and height.
dvh_monitor_t Monitor(int w, int h, int usable_w, int usable_h, bool primary, const char *name) {
  dvh_monitor_t m{};
  m.right = w;
  m.bottom = h;
  m.usable_right = usable_w;
  m.usable_bottom = usable_h;
  m.primary = primary;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  return m;
}

TEST(DeviceLists, WindowSizesTableAndFit) {
  const char *keys[] = {"auto", "1280x720", "1600x900", "1920x1080", "2560x1440", "3440x1440", "3840x2160", "5120x1440"};
  for (int i = 0; i < DVH_WINDOW_SIZES; ++i) {
    EXPECT_STREQ(dvh_window_sizes[i].key, keys[i]);
    // Entry 0, "auto", has no numbers in its key. From entry 1 on, the key must spell the size, so
    // 1280 and 720 give "1280x720".
    if (i) {
      EXPECT_EQ(std::to_string(dvh_window_sizes[i].width) + "x" + std::to_string(dvh_window_sizes[i].height), keys[i]);
    }
  }
  const dvh_monitor_t panel = Monitor(2560, 1440, 2560, 1400, true, "");
  const dvh_monitor_t zero = Monitor(0, 0, 0, 0, false, "");
  EXPECT_TRUE(dvh::WindowSizeFits(dvh_window_sizes[0], zero)) << "auto always fits";
  EXPECT_FALSE(dvh::WindowSizeFits({"3840x2160", 3840, 2160}, panel));
  EXPECT_TRUE(dvh::WindowSizeFits({"1920x1080", 1920, 1080}, panel));
  // The fit is measured against the usable area and includes its edge: 1400 rows fit, 1401 do not,
  // although the monitor itself has 1440.
  EXPECT_TRUE(dvh::WindowSizeFits({"exact", 2560, 1400}, panel));
  EXPECT_FALSE(dvh::WindowSizeFits({"one more", 2560, 1401}, panel));
}

TEST(DeviceLists, Labels) {
  dvh::SetLauncherLanguage("en");
  EXPECT_EQ(dvh::WindowSizeLabel({"1920x1080", 1920, 1080}), "1920 \xC3\x97 1080");
  EXPECT_EQ(dvh::WindowSizeLabel(dvh_window_sizes[0]), "Auto (the picture at the monitor's scale)");
  EXPECT_EQ(dvh::ResolutionLabel(0, {640, 480}), "Original   (compatibility size)");
  EXPECT_EQ(dvh::ResolutionLabel(2, {1920, 1080}), "1080p \xE2\x80\x94 1920 \xC3\x97 1080");
  EXPECT_EQ(dvh::ResolutionLabel(5, {0, 0}), "Native");
  const std::vector<dvh_monitor_t> monitors = {Monitor(2560, 1440, 2560, 1400, true, "Studio 27"),
                                               Monitor(1920, 1080, 1920, 1080, false, ""),
                                               Monitor(1920, 1080, 1920, 1080, false, "Generic PnP Monitor"),
                                               Monitor(1920, 1080, 1920, 1080, false, "Generic PnP Monitor 2")};
  // Display numbers start at 1, so with four monitors both 0 and 5 read as not connected. An empty
  // name and exactly "Generic PnP Monitor" are left out, while "Generic PnP Monitor 2" is kept.
  EXPECT_EQ(dvh::MonitorLabel(1, monitors), "Display 1 (primary)   2560 \xC3\x97 1440   Studio 27");
  EXPECT_EQ(dvh::MonitorLabel(2, monitors), "Display 2   1920 \xC3\x97 1080");
  EXPECT_EQ(dvh::MonitorLabel(3, monitors), "Display 3   1920 \xC3\x97 1080");
  EXPECT_EQ(dvh::MonitorLabel(4, monitors), "Display 4   1920 \xC3\x97 1080   Generic PnP Monitor 2");
  EXPECT_EQ(dvh::MonitorLabel(0, monitors), "Display 0 (not connected)");
  EXPECT_EQ(dvh::MonitorLabel(5, monitors), "Display 5 (not connected)");
  dvh::SetLauncherLanguage("pt-BR");
  EXPECT_NE(dvh::MonitorLabel(5, monitors), "Display 5 (not connected)") << "translated";
  dvh::SetLauncherLanguage("en");
}

TEST(DeviceLists, MsaaMaskFromSampleCounts) {
  struct Case {
    std::uint32_t colour, depth;
    unsigned mask;
  };
  // Only counts that colour and depth share survive, and a count of n becomes bit n. In the first
  // case the shared counts are 1, 2 and 4; 1 adds nothing, 2 gives 4 and 4 gives 16. With 0x7F on
  // both sides, 8 adds 256 and the counts above it are dropped.
  for (Case c : {Case{1 | 2 | 4 | 8 | 16, 1 | 2 | 4, 4 + 16}, Case{1, 1, 0}, Case{0x7F, 0x7F, 4 + 16 + 256},
                 Case{8, 8, 256}})
    EXPECT_EQ(dvh::lists_detail::MsaaMask(c.colour, c.depth), c.mask) << c.colour << "/" << c.depth;
}

TEST(DeviceLists, OneProbeFindsTheMachinesCard) {
  std::string reason;
  const std::vector<dvh_gpu_t> gpus = dvh::ListGpus(&reason);
  dvh::ListGpus(nullptr);
  dvh::GpuMsaaMask(0);
  EXPECT_EQ(dvh::lists_detail::ProbeRuns(), 1) << "the probe runs once per process";
  ASSERT_FALSE(gpus.empty()) << reason;
  EXPECT_NE(std::strstr(gpus[0].name, "llvmpipe"), nullptr) << gpus[0].name << " (the tests run on lavapipe)";
  EXPECT_STREQ(gpus[0].label, gpus[0].name);
  EXPECT_EQ(dvh::GpuMsaaMask(0) & 16u, 16u) << "lavapipe has 4x";
  // Indices on either side of the list yield an empty mask.
  EXPECT_EQ(dvh::GpuMsaaMask(-1), 0u);
  EXPECT_EQ(dvh::GpuMsaaMask(static_cast<int>(gpus.size())), 0u);
}

}  // namespace
