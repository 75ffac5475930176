/*
 * Turns the findings of a package analysis into issues, feature names and a digest for the level
 * records. AddPackageIssues builds one shared list and copies it to the valid scenes, grading
 * warnings through WarningPolicy and, for files a readme asks for, through a look at the installed
 * game. Lacks notes one missing file on one scene, and MissingOf later flattens those notes into
 * summary lines. RequiredFeatures and HashOf order their data before returning or digesting it, so
 * equal content gives equal results.
 */
#include "level_issues.h"

#include <cctype>
#include <set>

#include "dvh_hash.h"
#include "dvh_level_vocab.h"
#include "engine_limits.h"
#include "need.h"
#include "package_paths.h"
#include "text_helpers.h"
#include "world_checker.h"

namespace dvh {

namespace {

bool StartsWith(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A feature without a row in the vocabulary table still gets a readable sentence, so the issue
// text is not empty for a name this build does not know.
std::string FeatureText(const std::string &name) {
  const dvh_level_feature_t *row = dvh_level_feature(name.c_str());
  if (!row) return "the package uses it and this port does not have it";
  std::string text = row->label;
  if (row->note && row->note[0]) text += std::string(": ") + row->note;
  return text;
}

// A readme that asks for a file the installed game has (or has as ".spz" for a ".swp") asks for
// nothing the level lacks.
LevelClass ReadmeAbsentClass(const std::string &detail, const std::filesystem::path &game) {
  if (!GameFile(game, detail).empty()) return kReady;
  // "x.swp" is looked up a second time as "x.spz", because the game may hold the same file under
  // that extension.
  if (PathType(detail) == ".swp" && !GameFile(game, PathStem(detail) + ".spz").empty()) return kReady;
  return kRejectedMissing;
}

}  // namespace

LevelClass WarningPolicy(const std::string &code) {
  // Left-out levels are reported per scene; the levels kept are not worse for it.
  if (code == "no_restart" || code == "config_level_absent" || code == "config_malformed_lines" ||
      code == "config_start_level_missing" || code == "levels_left_out")
    return kReady;
  if (code == "readme_file_absent") return kRejectedMissing;
  if (code == "texture_unusable") return kRejectedUnsupported;
  // An unlisted code ends up here, so a newly added warning rejects the level until it is given a
  // line above.
  return kRejectedOther;
}

void AddPackageIssues(const PackageAnalysis &analysis, const std::filesystem::path &game,
                      std::vector<LevelScene> &scenes) {
  std::vector<LevelIssue> list;
  for (const PackageAnalysis::Dependency &dependency : analysis.dependencies) {
    std::string detail = NeedName(dependency.need);
    // The evidence is shown only for a hard requirement. Even then the issue stays kReady: naming
    // a dependency does not reject a level by itself.
    if (dependency.need == kNeedRequired) detail += " (" + dependency.evidence + ")";
    detail += "; what of it the package uses is checked on its own";
    list.push_back(
        {dependency.name == "KRV" ? "DEPENDENCY_KRV" : "DEPENDENCY_CE", dependency.name, detail, kReady});
  }
  for (const PackageAnalysis::Feature &feature : analysis.features) {
    // The two states tested here make an issue; a feature in another state passes without a trace
    // in the list.
    if (feature.state == "unsupported")
      list.push_back({"UNSUPPORTED_FEATURE", feature.name, FeatureText(feature.name), kRejectedUnsupported});
    else if (feature.state == "not_required")
      list.push_back({"NOT_REQUIRED", feature.name, FeatureText(feature.name), kReady});
  }
  for (const PackageAnalysis::Warning &warning : analysis.warnings) {
    const std::string &code = warning.code;
    // These three codes must be skipped before the grading below, where they would become
    // kRejectedOther on every valid level of the package.
    if (code == "not_a_scene" || code == "unread_scene" || code == "unreadable_scene") continue;
    // Configuration warnings share one issue code and keep their own code as the subject; the
    // others use their code in upper case and the subject "package".
    if (StartsWith(code, "config_")) {
      list.push_back({"CONFIG_WARNING", code, warning.detail, WarningPolicy(code)});
      continue;
    }
    std::string upper = code;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const LevelClass level_class =
        code == "readme_file_absent" ? ReadmeAbsentClass(warning.detail, game) : WarningPolicy(code);
    list.push_back({upper, "package", warning.detail, level_class});
  }
  for (LevelScene &scene : scenes)
    if (scene.valid) scene.issues.insert(scene.issues.end(), list.begin(), list.end());
}

void Lacks(LevelScene &scene, const std::string &code, const std::string &file, const std::string &detail) {
  // Both records are made together: MissingOf reads only `missing`, while the issue carries the
  // class that rejects the level.
  scene.missing.push_back(file);
  scene.issues.push_back({code, file, detail, kRejectedMissing});
}

std::vector<std::string> MissingOf(const std::vector<LevelScene> &scenes) {
  std::vector<std::string> lines;
  for (const LevelScene &scene : scenes)
    for (const std::string &file : scene.missing) lines.push_back(scene.file_name + ": " + file);
  return lines;
}

std::vector<std::string> RequiredFeatures(const PackageAnalysis &analysis, const LevelScene &scene) {
  std::set<std::string> names(analysis.required_features.begin(), analysis.required_features.end());
  for (const LevelWorld &world : scene.worlds)
    for (std::string &name : RequiredByWorld(world.facts)) names.insert(std::move(name));
  // Version 22 adds nothing, 23 to 25 add CE_SCN_23_25, and 26 or higher adds CE_SCN_26 alone.
  if (scene.scene_version > 22) names.insert(scene.scene_version >= 26 ? "CE_SCN_26" : "CE_SCN_23_25");
  for (const AudioPack &pack : analysis.audio)
    if (pack.state == "ready") names.insert(pack.additive ? "CE_KVA_ADDED" : "CE_KVA_REPLACED");
  for (const LoadingImage &image : analysis.loading_images)
    if (image.state == "ready") names.insert("CE_LOADING_IMAGE");
  if (analysis.skip_win_movie) names.insert("CE_WIN_MOVIE");
  if (scene.scripted) names.insert("CE_SCRIPTS");
  if (!scene.script_required.empty()) names.insert("CE_SCRIPT_API");
  static const std::map<std::string, std::string> kOverrides = {{"dual_stow", "CE_DUAL_STOW"},
                                                                {"enhanced_sky", "CE_ENHANCED_SKY"},
                                                                {"water_refraction", "CE_WATER_REFRACTION"},
                                                                {"active_ai", "CE_MAX_ACTIVE_AI"}};
  // An override whose key is not in the table needs no host feature and is passed over.
  for (const PackageAnalysis::SessionOverride &override : analysis.session_overrides)
    if (const auto it = kOverrides.find(override.key); it != kOverrides.end()) names.insert(it->second);
  for (const PackageAnalysis::SessionLimit &limit : analysis.session_limits) {
    if (limit.key == "terrain_nodes")
      names.insert("CE_TERRAIN_NODES");
    else if (limit.key == "terrain_cull_mm")
      names.insert("CE_TERRAIN_CULL_BIAS");
  }
  return {names.begin(), names.end()};
}

std::string HashOf(const std::map<std::string, std::string> &files) {
  std::map<std::string, std::string> keyed;
  // The line break sorts below every printable character, so "a" comes before "a.scn". Keeping the
  // original path in the key stops "A.scn" and "a.scn" from collapsing into one entry.
  for (const auto &[path, value] : files) keyed.emplace(LowerAscii(path) + "\n" + path, value);
  std::string text;
  // A file "Data/A" with value "v" adds the lines "data/a", "Data/A" and "v". Changing this layout
  // changes the digest of every package with files.
  for (const auto &[key, value] : keyed) text += key + "\n" + value + "\n";
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(text.data(), text.size(), hex);
  return hex;
}

}  // namespace dvh
