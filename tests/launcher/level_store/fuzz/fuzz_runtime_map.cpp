// Fuzz target: the runtime map from the analysis of a package to the game. The package
// (fuzz_package_files.h) is analysed as the store analyses it; when the store would accept its
// placements, the store's "runtime.map" of the analysis is written into a package folder and
// read there by the play side's reader over the package's files. What the play side reads is
// what the store meant: every active placement at its target from its own source and nothing
// else, each ready sound pack, each level script and each scene of the active mod.
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analyze_package.h"
#include "dvh_custom_level_internal.h"
#include "fuzz_files.h"
#include "fuzz_package_files.h"
#include "package_builder.h"
#include "runtime_map.h"

namespace {

dvh_custom_level_t g_level;

void Check(const dvh::PackageAnalysis &a, const dvh_custom_level_t &l) {
  std::size_t active = 0;
  for (const dvh::RuntimeFile &file : a.runtime) {
    if (!file.active) continue;
    ++active;
    bool found = false;
    for (int i = 0; i < l.map_entry_count && !found; ++i)
      found = std::strcmp(l.map_entries[i].target, file.target.c_str()) == 0 &&
              std::strcmp(l.map_entries[i].source, file.source.c_str()) == 0;
    if (!found) std::abort();
  }
  if (static_cast<std::size_t>(l.map_entry_count) != active) std::abort();
  std::size_t ready = 0;
  for (const dvh::AudioPack &pack : a.audio) ready += pack.state == "ready";
  if (static_cast<std::size_t>(l.sound_count) != std::min<std::size_t>(ready, 64)) std::abort();
  if (static_cast<std::size_t>(l.script_file_count) != std::min<std::size_t>(a.scripts.size(), 256))
    std::abort();
  for (int i = 0; i < l.scene_count; ++i) {
    bool listed = false;
    for (const dvh::LevelInfo &level : a.levels)
      listed = listed || (level.in_active_mod && level.scn == l.scenes[i].path);
    if (l.scenes[i].listed != (listed ? 1 : 0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const dvh_test::Package package(dvh::fuzz::PackageOf(data, size));
  const dvh::PackageSource &source = package.source();
  const dvh::PackageAnalysis analysis = dvh::AnalyzePackage(source);
  std::string problem;
  if (!dvh::RuntimeIsSafe(analysis, source.files, problem)) return 0;

  const std::string folder = dvh::fuzz::ScratchFolder();
  const std::string map = dvh::RuntimeMap(analysis, {});
  dvh::fuzz::WriteFile(folder + "/runtime.map", reinterpret_cast<const uint8_t *>(map.data()), map.size());

  // The play side's file list, in the order activation sorts it (any case, then bytes).
  std::vector<std::string> names;
  for (const dvh::PackageFile &file : source.files) names.push_back(file.name);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    const int folded = strcasecmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
  });
  std::vector<char *> list;
  for (std::string &name : names) list.push_back(name.data());

  g_level = dvh_custom_level_t{};
  std::snprintf(g_level.package_dir, sizeof g_level.package_dir, "%s", folder.c_str());
  std::snprintf(g_level.data_root, sizeof g_level.data_root, "%s", folder.c_str());
  g_level.files = list.data();
  g_level.file_count = static_cast<int>(list.size());
  for (const dvh::LevelInfo &level : analysis.levels) {
    if (g_level.scene_count == DVH_CUSTOM_LEVEL_MAX_SCENES) break;
    dvh_custom_level_scene_t &scene = g_level.scenes[g_level.scene_count++];
    scene.path = dvh_custom_level_internal::match_file(&g_level, level.scn.c_str());
    scene.compat = -1;
    if (!scene.path) std::abort();  // a level is one of the package's files
  }
  dvh_custom_level_internal::read_map(&g_level);
  Check(analysis, g_level);
  free(g_level.map_entries);
  free(g_level.map_text);
  return 0;
}
