// Fuzz target: the analysis of a whole level package, given as the store gives a package's
// folder (fuzz_package_files.h). Whatever the package, the analysis names a known layout, finds
// levels, readmes, settings files, scripts, sound packs and loading pictures among the
// package's own files, keeps its lists within their limits, and places files by unique, sorted
// targets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "analyze_package.h"
#include "fuzz_package_files.h"
#include "package_builder.h"

namespace {

using dvh::fuzz::LowerAscii;

void Check(const dvh::PackageAnalysis &a, const dvh::PackageSource &source) {
  std::set<std::string> files;
  for (const dvh::PackageFile &file : source.files) files.insert(file.name);
  static const std::set<std::string> layouts = {"loose",       "data_folder", "standalone",
                                                "fan_mission", "mod_tree",    "unknown"};
  const auto has = [&](const std::string &path) { return files.count(path) == 1; };
  if (!layouts.count(a.layout_type)) std::abort();
  if (a.levels.size() > 64 || a.install_actions.size() > 256) std::abort();
  bool start_found = a.start_level.empty();
  for (const dvh::LevelInfo &level : a.levels) {
    if (!has(level.scn) || level.worlds.size() > 5 || level.notes.size() > 12) std::abort();
    if (level.auxiliary == level.auxiliary_reason.empty()) std::abort();
    start_found = start_found || level.scn == a.start_level;
  }
  if (!start_found) std::abort();
  for (const std::string &readme : a.readmes)
    if (!has(readme)) std::abort();
  if (!a.readme.empty() && std::find(a.readmes.begin(), a.readmes.end(), a.readme) == a.readmes.end())
    std::abort();
  for (const auto &config : a.configs)
    if (!has(config.file)) std::abort();
  for (const std::string &script : a.scripts)
    if (!has(script)) std::abort();
  for (const dvh::AudioPack &pack : a.audio)
    if ((!pack.file.empty() && !has(pack.file)) || (pack.state == "ready" && pack.file.empty())) std::abort();
  for (const dvh::LoadingImage &image : a.loading_images)
    if (image.state == "ready" && !has(image.file)) std::abort();
  for (std::size_t i = 0; i < a.runtime.size(); ++i) {
    if (!has(a.runtime[i].source)) std::abort();
    if (i && !(LowerAscii(a.runtime[i - 1].target) < LowerAscii(a.runtime[i].target))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const dvh_test::Package package(dvh::fuzz::PackageOf(data, size));
  Check(dvh::AnalyzePackage(package.source()), package.source());
  return 0;
}
