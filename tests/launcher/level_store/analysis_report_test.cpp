/*
 * Compares the text report of a package manifest with expected text: a nearly empty manifest as a
 * whole, a few chosen items by section, and a full fixture manifest against a golden file. A
 * section without items keeps its heading.
 */
#include "analysis_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "manifest_fixture.h"

using namespace dvh;

namespace {

TEST(AnalysisReport, EmptyPackage) {
  PackageManifest m;
  m.package_id = "pkg";
  m.origin.source_type = "folder";
  m.analysis.layout_type = "unknown";
  EXPECT_EQ(AnalysisReport(m),
            "Package: pkg (folder)\nStructure: unknown\nStart level: none\n\nLevels\n\nConfiguration files\n\n"
            "Extra sound files\n\nLoading images\n\nInstall actions\n\nRuntime files\n\nDependencies\n\n"
            "Session overrides\n\nSession limits\n\nSettings\n\nWarnings\n\nRefused files\n");
}

TEST(AnalysisReport, Items) {
  PackageManifest m;
  m.package_id = "pkg";
  // With both middle fields empty, the line shows only a dot between the action and its origin.
  InstallAction keep{"keep", "", "", kOriginReadme, "the readme says so"};
  m.analysis.install_actions = {keep};
  // Files in data/menu and data/texhw are not listed but counted together, whatever their case,
  // here 2. data/menus is a different folder, so its file gets a line.
  m.analysis.runtime = {{"data/menu/a.tga", "a.tga", kOriginArchiveLayout, true},
                        {"Data/TexHW/b.dds", "b.dds", kOriginArchiveLayout, true},
                        {"data/menus/c.tga", "c.tga", kOriginArchiveLayout, false}};
  // The state is matched exactly, so B with "Supported" is not listed beside A.
  m.analysis.features = {{"A", "supported"}, {"B", "Supported"}, {"C", "mapped"}, {"D", "mapped"}};
  const std::string report = AnalysisReport(m);
  EXPECT_NE(report.find("\nInstall actions\n  keep .  [README] the readme says so\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nRuntime files\n  data/menus/c.tga <- c.tga  preserved_not_active\n"
                        "  data/menu and data/texhw: 2 files, preserved_not_active\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nDependencies\n  features supported: A\n  features mapped: C, D\n\n"), std::string::npos)
      << report;
}

TEST(AnalysisReport, FullPackage) {
  const std::string report = AnalysisReport(dvh_test::FullManifest());
  // A golden file that cannot be opened reads as empty text, so the comparison fails.
  std::ifstream in(std::string(DVH_TEST_SOURCE_DIR) + "/launcher/level_store/golden/report_full.txt", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(report, golden.str());
}

}  // namespace
