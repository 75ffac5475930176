/*
 * Keeps the path index and the growing result of one package analysis, and answers the questions
 * its passes ask of them. Index turns the source's file list into the sorted paths, the folder
 * list and the lower-case map, so it has to run before any lookup: Resolve and FolderAt see only
 * what it built. ResolveInRoot, KrvFile and InDataFolder also depend on the mod root that SetRoot
 * stores. Placements, features and warnings are recorded in call order with the first one kept, so
 * the order of the passes shapes the result.
 */
#include "analyzer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "package_paths.h"
#include "text_decoding.h"
#include "text_helpers.h"

namespace dvh::analysis {

namespace {

constexpr std::size_t kMaxWarnings = 64;
constexpr std::size_t kMaxActions = 256;

// Entries are compared as exact text with what PathType returns, so a new one is written like
// these. The count has to match the list: a larger one would leave null entries for the search to
// compare with.
const std::array<const char *, 21> kRuntimeTypes = {
    ".scn", ".grf", ".wtd", ".pid", ".swp", ".spz", ".spp", ".asa", ".asb", ".kva", ".sky",
    ".ddf", ".smk", ".bmp", ".tga", ".dds", ".png", ".jpg", ".jpeg", ".gif", ".pcx"};

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

bool Under(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  // The "/" test keeps "data2/a.scn" out of "data"; the size test comes first so that the index
  // stays inside the path, and it keeps the folder itself out.
  return path.size() > folder.size() && path[folder.size()] == '/' && StartsWith(path, folder);
}

std::string Join(std::string_view folder, std::string_view rest) {
  if (folder.empty()) return std::string(rest);
  if (rest.empty()) return std::string(folder);
  std::string out(folder);
  out += '/';
  out += rest;
  return out;
}

bool IsRuntimeType(std::string_view path) {
  const std::string type = PathType(path);
  return !type.empty() && std::find(kRuntimeTypes.begin(), kRuntimeTypes.end(), type) != kRuntimeTypes.end();
}

bool SceneFolderBefore(const std::string &a, const std::string &b) {
  const bool a_data = SameText(PathName(a), "data");
  const bool b_data = SameText(PathName(b), "data");
  // The name outranks the depth: "a/b/data" comes before "scenes" although it lies deeper.
  if (a_data != b_data) return a_data;
  return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
}

bool PlacementBefore(const RuntimeFile &f, const RuntimeFile &g) {
  return LowerAscii(f.target) < LowerAscii(g.target);
}

bool HasRuntimeType(const RuntimeFile &f, std::string_view type) {
  return PathType(f.target) == type;
}

bool TargetInData(const RuntimeFile &f, std::string_view name) {
  // Under compares bytes, so the target is lowered here and `name` has to arrive in lower case.
  return Under(LowerAscii(f.target), Join("data", name));
}

bool TargetInMaps(const RuntimeFile &f) {
  return Under(LowerAscii(f.target), "maps");
}

bool KrvSetting(std::string_view key, const IniEntry &entry) {
  if (!SameText(entry.key, key)) return false;
  // Leading digits after optional blanks and sign, as a 32-bit number; no digits read as 0.
  const long number = std::strtol(entry.value.c_str(), nullptr, 10);
  // "2abc" reads as 2 and counts as set; "on" and an empty value read as 0 and do not.
  return static_cast<std::int32_t>(number) != 0;
}

bool ReadyPicture(const LevelInfo &level, const LoadingImage &image) {
  return SameText(image.level, level.name) && image.state == "ready";
}

bool PatchFolder(std::string_view folder, std::string_view type, std::string_view path) {
  // The added "/" lets a top-level "MAPS/x/a.ini" match too. `folder` is searched for as given, so
  // it has to be in lower case.
  const std::string probe = "/" + LowerAscii(path);
  if (probe.find("/maps/" + std::string(folder)) == std::string::npos) return false;
  return type.empty() || PathType(path) == type;
}

void Analyzer::Index() {
  std::set<std::string> folder_set;
  for (const PackageFile &file : source.files) {
    paths.push_back(file.name);
    by_lower[LowerAscii(file.name)].push_back(file.name);
    // "a/b/c.scn" adds "a" and "a/b". A file at the top adds nothing, so the package's top folder
    // is not in the list.
    for (std::size_t slash = file.name.find('/'); slash != std::string::npos;
         slash = file.name.find('/', slash + 1)) {
      folder_set.insert(file.name.substr(0, slash));
    }
  }
  folders.assign(folder_set.begin(), folder_set.end());
  std::sort(paths.begin(), paths.end(),
            [](const std::string &a, const std::string &b) { return LowerAscii(a) < LowerAscii(b); });
  for (const auto &[lower, spellings] : by_lower) {
    if (spellings.size() > 1) Warn("case_collision", spellings[0] + " / " + spellings[1]);
  }
}

void Analyzer::Warn(const char *code, const std::string &detail) {
  bool code_stored = false;
  for (const PackageAnalysis::Warning &warning : result.warnings) {
    if (warning.code == code && warning.detail == detail) return;
    if (warning.code == code) code_stored = true;
  }
  // With 64 stored, another "target_taken" is dropped but a first "config_unreadable" still goes
  // in, so the list can grow past 64 by one entry per new code.
  if (result.warnings.size() >= kMaxWarnings && code_stored) return;
  result.warnings.push_back({code, detail});
}

void Analyzer::Require(bool condition, const char *feature) {
  if (!condition) return;
  auto &list = result.required_features;
  if (std::find(list.begin(), list.end(), feature) == list.end()) list.emplace_back(feature);
}

// The first state recorded for a feature stays; a later call with another state changes nothing.
void Analyzer::AddFeature(bool condition, const char *feature, const char *state) {
  if (!condition) return;
  for (const PackageAnalysis::Feature &known : result.features) {
    if (known.name == feature) return;
  }
  result.features.push_back({feature, state});
}

void Analyzer::Limit(const std::string &key, std::int64_t value, const std::string &source_text) {
  for (PackageAnalysis::SessionLimit &limit : result.session_limits) {
    if (limit.key != key) continue;
    // On equal values the earlier source stays: 10 from one file, then 10 from another, keeps the
    // first; a later 20 replaces value and source together.
    if (limit.value < value) {
      limit.value = value;
      limit.source = source_text;
    }
    return;
  }
  if (value > 0) result.session_limits.push_back({key, value, source_text});
}

void Analyzer::Act(const char *action, const std::string &source_path, const std::string &target,
                   Origin origin, const std::string &reason) {
  if (result.install_actions.size() >= kMaxActions) return;
  result.install_actions.push_back({action, source_path, target, origin, reason});
}

bool Analyzer::SetRoot(const std::string &root, Origin origin, const std::string &reason) {
  result.mod_root = root;
  Act("root", root, "", origin, reason);
  // Tells an empty mod_root that means the package's top folder from no root at all.
  root_chosen = true;
  return true;
}

bool Analyzer::AddRuntime(const std::string &target, const std::string &source_path, Origin origin) {
  const std::string lower = LowerAscii(target);
  if (const auto found = runtime_index.find(lower); found != runtime_index.end()) {
    // Asking again for the same pair counts as success, so a caller may still record its action
    // for a file the layout had already placed.
    if (result.runtime[found->second].source == source_path) return true;
    // Overlaps within the archive layout are expected and stay silent; a readme or heuristic
    // placement that loses its target is reported.
    if (origin != kOriginArchiveLayout) Warn("target_taken", target + ": " + source_path);
    return false;
  }
  // The index stores positions in result.runtime, so it is set just before the append, and code
  // that removes or reorders placements has to rebuild it.
  runtime_index[lower] = result.runtime.size();
  bool active;
  if (StartsWith(lower, "data/menu/") || lower == "data/menu.kva") {
    active = false;
  } else if (StartsWith(lower, "data/texhw/")) {
    active = true;
  } else {
    // "data/a.dds" starts inactive while "data/texhw/a.dds" starts active. PlaceTextures decides
    // again for the texture folders.
    active = PathType(lower) != ".dds";
  }
  result.runtime.push_back({target, source_path, origin, active});
  return true;
}

std::int32_t Analyzer::Resolve(const std::string &path, std::string &out) const {
  const auto found = by_lower.find(LowerAscii(path));
  if (found == by_lower.end()) return kNoSuchFile;
  const std::vector<std::string> &spellings = found->second;
  // An exact spelling wins even among several. With "Data/a.scn" and "data/a.scn" present,
  // "data/a.scn" is found but "DATA/A.SCN" is ambiguous.
  if (std::find(spellings.begin(), spellings.end(), path) != spellings.end()) {
    out = path;
    return kFound;
  }
  if (spellings.size() > 1) return kAmbiguous;
  out = spellings.front();
  return kFound;
}

std::int32_t Analyzer::ResolveInRoot(const std::string &path, std::string &out) const {
  const std::int32_t first = Resolve(Join(result.mod_root, path), out);
  // An ambiguous match ends the search as well; the data folder is tried only when the root has no
  // such file.
  if (first != kNoSuchFile) return first;
  return Resolve(Join(result.mod_root, "data/" + path), out);
}

std::int32_t Analyzer::KrvFile(const std::string &name, std::string &out) const {
  const std::int32_t first = Resolve(Join(result.mod_root, "MAPS/" + name), out);
  if (first != kNoSuchFile) return first;
  return Resolve(Join(PathFolder(result.mod_root), "MAPS/" + name), out);
}

std::string Analyzer::FolderAt(std::string_view path) const {
  std::string found;
  bool seen = false;
  for (const std::string &folder : folders) {
    if (!SameText(folder, path)) continue;
    // Unlike Resolve, an exact spelling does not help here: with "Mods" and "mods" both present,
    // either request gives empty.
    if (seen) return std::string();
    found = folder;
    seen = true;
  }
  return found;
}

bool Analyzer::InDataFolder(const LevelInfo &level) const {
  const std::string folder = PathFolder(level.scn);
  if (root_is_loose) return folder == result.mod_root;
  return SameText(folder, Join(result.mod_root, "data"));
}

bool Analyzer::HasScene(std::string_view folder) const {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string &p) { return PathType(p) == ".scn" && Under(p, folder); });
}

bool Analyzer::ReplacesMenus() const {
  for (const RuntimeFile &f : result.runtime) {
    if (!StartsWith(LowerAscii(f.target), "data/menu/")) continue;
    // A ready loading picture may lie in the menu folder without counting as a replaced menu; one
    // other file there is enough.
    const bool ready_picture =
        std::any_of(result.loading_images.begin(), result.loading_images.end(),
                    [&](const LoadingImage &image) { return image.state == "ready" && image.file == f.source; });
    if (!ready_picture) return true;
  }
  return false;
}

bool Analyzer::StandaloneProbe(bool enabled, std::string_view folder, std::string_view path) const {
  // With an empty mod_root every path lies under the root, so the answer is then false.
  return enabled && Under(path, Join(folder, "data")) && !Under(path, result.mod_root) &&
         PathType(path) == ".kva";
}

bool Analyzer::PatchLevel(std::string_view key) const {
  for (const LevelInfo &level : result.levels) {
    if (!level.valid || !level.in_active_mod) continue;
    std::string found;
    // An ambiguous file does not count, and neither do invalid levels or those outside the active
    // mod.
    if (KrvFile(std::string(key) + "/" + PathStem(level.name) + ".ini", found) == kFound) return true;
  }
  return false;
}

bool Analyzer::ReadText(const std::string &path, std::uint64_t limit, std::string &out) const {
  std::string bytes;
  // A source without a read function is treated like a failed read.
  if (!source.read || !source.read(path, limit, bytes)) return false;
  out = DecodeText(bytes);
  return true;
}

}  // namespace dvh::analysis
