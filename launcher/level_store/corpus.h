// The corpus scan: every package found below a folder, analysed without installing, copies
// recognised, totals counted and problems ranked; and the scan's text and JSON reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyze_level.h"
#include "archive_reader.h"

namespace dvh {

struct CorpusLimits {
  std::uint64_t max_depth = 12;
  std::uint64_t max_folders = 20000;
  std::uint64_t max_packages = 4096;
  // For archives the readers do not read: the candidate's name to a folder of its contents.
  std::map<std::string, std::filesystem::path> extracted;
  ArchiveLimits archive_limits;
  // Analyses run at once; 0 for one per core, at most 8.
  unsigned workers = 0;
};

struct CorpusProblem {
  std::string signature;
  bool blocks = false;
  std::uint64_t levels = 0;
  std::uint64_t packages = 0;
  std::vector<std::string> examples;  // at most six "package: level" texts
};

struct CorpusPackage {
  std::string path;          // relative to the scanned folder, "/" between names; "." for itself
  std::string duplicate_of;  // the earlier package this one copies
  AnalysisResult analysis;
  std::string unread;  // why it was not analysed
};

struct CorpusReport {
  std::vector<CorpusPackage> packages;  // in scan order
  std::vector<CorpusProblem> categories;
  std::vector<CorpusProblem> problems;
  std::map<std::string, std::uint64_t> totals;
  std::map<std::int32_t, std::uint64_t> scene_versions;
  std::map<std::int32_t, std::uint64_t> actions;
  std::vector<std::string> notes;
};

// `progress` (may be empty) gets each candidate's name in scan order. The analyses run on
// worker threads; everything else, and all output, keeps scan order whatever their number.
CorpusReport ScanCorpus(const std::filesystem::path &root, const std::filesystem::path &game,
                        const CorpusLimits &limits, const std::function<void(const std::string &)> &progress);

// Names the system's time zone file in TZ when TZ is unset. The ZIP reader converts every entry's
// time through the C library, which without TZ looks at the zone file again on each call, under
// a lock all workers share. Only for a process that has no other thread yet.
void PinTimeZone();

std::string CorpusJson(const CorpusReport &report);
std::string CorpusText(const CorpusReport &report);

// The worst class of a package's levels; READY without levels.
LevelClass PackageClass(const AnalysisResult &analysis);
// "scn 2", "wtd 1", ... for the counted file types a package holds.
std::vector<std::string> Inventory(const CorpusPackage &package);
// The texts with `separator` between non-empty results.
std::string Joined(const std::vector<std::string> &texts, const std::string &separator);

}  // namespace dvh

extern "C" {
// --analyze-custom-levels: the corpus scan's report on standard output, and its two files in
// `report_folder` when given; 2 when `folder` is not a folder, 1 when a report was not written.
int dvh_analyze_custom_levels(const char *folder, const char *game, const char *report_folder, int json);
}
