// One generated package taken from its folder to its records: analysed, its world checked
// twice through the worlds cache, and its manifest, runtime map and report written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "analysis_report.h"
#include "analyze_package.h"
#include "engine_limits.h"
#include "leveldata_fixture.h"
#include "dvh_level_vocab.h"
#include "level_issue.h"
#include "package_manifest.h"
#include "record_file.h"
#include "runtime_map.h"
#include "temp_files.h"
#include "world_checker.h"
#include "world_facts_text.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

TEST(PackageRecords, AGeneratedPackageFromFolderToRecords) {
  zel_test::TempDir dir("dvh-records");
  const fs::path package = dir.path() / "island";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Island/data/level1.scn", dvh_test::Fixture("scene_v22.scn")},
      {"Island/data/world1.grf", dvh_test::Fixture("base.grf")},
      {"Island/data/world1-130.pid", dvh_test::Fixture("base-130.pid")},
      {"Island/data/texhw/rock.tga", std::string(18, '\0')},
      {"Island/readme.txt", "Requires the CE patch."},
  };
  PackageSource source;
  for (const auto &[name, bytes] : files) {
    // An output stream does not create folders, so they are made first.
    fs::create_directories((package / name).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the analysis reads the file.
    std::ofstream(package / name, std::ios::binary) << bytes;
    source.files.push_back({name, bytes.size()});
  }
  // A file above the limit, or one whose size cannot be read, is refused before its bytes are
  // loaded. The lambda holds package by reference, so the source must not outlive it.
  source.read = [&](const std::string &path, std::uint64_t limit, std::string &out) {
    std::error_code ec;
    if (fs::file_size(package / path, ec) > limit || ec) return false;
    out = dvh_test::ReadFileBytes(package / path);
    return true;
  };
  // Here the limit cuts instead of refusing: the first count bytes are returned, and an empty or
  // unreadable head is a failure.
  source.read_head = [&](const std::string &path, std::uint64_t count, std::string &out) {
    out = dvh_test::ReadFileBytes(package / path).substr(0, count);
    return !out.empty();
  };
  const PackageAnalysis analysis = AnalyzePackage(source);
  ASSERT_EQ(analysis.layout_type, "data_folder");
  // Later steps use levels[0], so the test stops here if the level was not found.
  ASSERT_EQ(analysis.levels.size(), 1u);
  ASSERT_EQ(analysis.levels[0].worlds, (std::vector<std::string>{"world1.grf"}));

  // Holds pointers to source and analysis, so both must stay alive while a checker uses it.
  const LevelFiles level_files{&source, &analysis, fs::path(), package, package};
  const WorldRequest request{"world1.grf", "Island/data/world1.grf", "Island/data/world1-130.pid"};
  WorldFacts facts;
  std::uint64_t first_pass = 0, second_pass = 0;
  {
    // Each checker has its own scope, so the first is gone before the second starts. If the second
    // then reads 0 worlds and still gives the same facts, they came from the cache and not from
    // the checker's memory.
    WorldChecker checker(level_files);
    facts = checker.Check(request);
    first_pass = checker.worlds_read();
  }
  {
    WorldChecker checker(level_files);
    EXPECT_EQ(WorldFactsText(checker.Check(request)), WorldFactsText(facts));
    second_pass = checker.worlds_read();
  }
  EXPECT_EQ(first_pass, 1u);
  EXPECT_EQ(second_pass, 0u);
  std::vector<LevelIssue> issues;
  AddWorldIssues("world1.grf", facts, issues);

  PackageManifest manifest;
  manifest.package_id = "island";
  manifest.origin = {"folder", "Island", std::string(64, '0'), {}, 1766102400};
  manifest.analysis = analysis;
  LevelVerdict verdict;
  verdict.scn = analysis.levels[0].scn;
  verdict.status = LevelClassName(ClassOf(issues));
  // Compatibility is 0 for ready, 1 for limited and otherwise invalid. It is worked out apart from
  // the class, which alone decides playable in the next line.
  verdict.compatibility = CompatibilityOf(issues) == 0 ? "ready" : CompatibilityOf(issues) == 1 ? "limited" : "invalid";
  verdict.playable = ClassOf(issues) == kReady;
  for (const LevelIssue &issue : issues) {
    // Each issue is weighed by its code, its subject and whether its class is ready. A result of 2
    // makes it a blocker, 1 a limitation, and with 0 it appears in neither list.
    const std::uint32_t compat = dvh_issue_compat(static_cast<std::uint32_t>(
        dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(), issue.level_class == kReady)));
    if (compat == 2) verdict.blockers.push_back(issue.code + " " + issue.subject);
    if (compat == 1) verdict.limitations.push_back(issue.code + " " + issue.subject);
  }
  // Must be set before the map and the manifest are built, since both take the verdict from here.
  manifest.level_status = {verdict};
  std::string problem;
  ASSERT_TRUE(RuntimeIsSafe(analysis, source.files, problem)) << problem;
  const std::string map = RuntimeMap(analysis, manifest.level_status);
  const std::string json = ManifestJson(manifest);
  ASSERT_TRUE(WriteRecordBeneath(package, "runtime.map", map, false));
  ASSERT_TRUE(WriteRecordBeneath(package, "manifest.json", json, false));
  PackageOrigin origin;
  // Reads the file back from disk rather than the string in memory, so the writing is tested too.
  ASSERT_TRUE(ReadManifestOrigin(dvh_test::ReadFileBytes(package / "manifest.json"), origin));
  EXPECT_EQ(origin.imported_at, 1766102400);
  // A file line gives the path the game asks for, then the path inside the package.
  EXPECT_NE(map.find("file data/level1.scn|Island/data/level1.scn\n"), std::string::npos) << map;
  EXPECT_NE(map.find("compat Island/data/level1.scn|"), std::string::npos) << map;

  // These copies and the printed text are for people to read; no check depends on them.
  const std::string out = std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_store/";
  std::ofstream(out + "island_manifest.json", std::ios::binary) << json;
  std::ofstream(out + "island_runtime.map", std::ios::binary) << map;
  std::ofstream(out + "island_report.txt", std::ios::binary) << AnalysisReport(manifest);
  std::cout << "worlds read: first pass " << first_pass << ", second pass " << second_pass << "\n"
            << "--- runtime.map\n" << map << "--- report\n" << AnalysisReport(manifest) << "--- manifest.json\n" << json;
}

}  // namespace
