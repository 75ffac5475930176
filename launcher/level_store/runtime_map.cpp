/*
 * Turns a package analysis into the text of the runtime record, and checks beforehand that what it
 * would place is acceptable. RuntimeMap walks the analysis group by group and appends lines
 * through Directive, which cleans the fields so that none can break the line format. RuntimeIsSafe
 * goes over the same placements, sound packs and loading pictures against the package's file list
 * and changes nothing but `problem`. The two don't call each other, so a caller has to run the
 * check itself.
 */
#include "runtime_map.h"

#include <algorithm>
#include <set>

#include "dvh_custom_level.h"
#include "package_paths.h"
#include "path_safety.h"
#include "text_helpers.h"

namespace dvh {

namespace {

// No field may split a line or its fields for the play side's reader.
std::string Clean(std::string text) {
  for (char &c : text) {
    if (c == '|' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

// The script texts name world objects: every control character goes.
std::string CleanScript(std::string text) {
  for (char &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  }
  return text;
}

// A space sets off the first field and '|' each later one: word "file" with "data/a.bmp" and
// "b.bmp" gives "file data/a.bmp|b.bmp". Only the fields are cleaned, so `word` must be a plain
// literal.
void Directive(std::string &out, const std::string &word, std::initializer_list<std::string> fields) {
  out += word;
  bool first = true;
  for (const std::string &field : fields) {
    out += first ? ' ' : '|';
    out += Clean(field);
    first = false;
  }
  out += '\n';
}

bool Needs(const PackageAnalysis &a, const char *feature) {
  return std::find(a.required_features.begin(), a.required_features.end(), feature) != a.required_features.end();
}

}  // namespace

std::string RuntimeMap(const PackageAnalysis &a, const std::vector<LevelVerdict> &verdicts) {
  std::string out = "dravenholt-runtime 1\n";
  for (const LevelInfo &level : a.levels) {
    if (level.in_active_mod) Directive(out, "scene", {level.scn});
  }
  for (const LevelVerdict &verdict : verdicts) Directive(out, "compat", {verdict.scn, verdict.compatibility});
  for (const RuntimeFile &file : a.runtime) {
    if (file.active) Directive(out, "file", {file.target, file.source});
  }
  for (const AudioPack &pack : a.audio) {
    if (pack.state != "ready") continue;
    // An empty level is written as "*", so the middle field is never blank.
    Directive(out, pack.additive ? "kva+" : "kva=",
              {AudioKindName(pack.kind), pack.level.empty() ? "*" : pack.level, pack.file});
  }
  for (std::size_t i = 0; i < a.loading_images.size(); ++i) {
    // The index counts pictures that are not ready too: with 0 and 2 ready, the lines name
    // loading0 and loading2, as WriteRecords stores them.
    if (a.loading_images[i].state == "ready") Directive(out, "loading", {a.loading_images[i].level, LoadingPictureFile(i)});
  }
  for (const auto &o : a.session_overrides) Directive(out, "set", {o.key, o.value});
  for (const auto &l : a.session_limits) Directive(out, "limit", {l.key, std::to_string(l.value)});
  if (a.skip_win_movie) Directive(out, "skip", {"win"});
  for (const std::string &script : a.scripts) Directive(out, "nut", {script});
  for (const auto &r : a.script_references) {
    Directive(out, "script", {PathName(r.level), CleanScript(r.script_class), CleanScript(r.owner), r.flag ? "1" : "0"});
  }
  for (const auto &[scene, script] : a.level_scripts) Directive(out, "uses", {PathName(scene), script});
  for (const std::int32_t action : a.action_types) Directive(out, "action", {std::to_string(action)});
  if (Needs(a, "CE_FULL_RESTART")) Directive(out, "need", {dvh_custom_level_cap_name(16)});
  if (Needs(a, "CE_SKY")) Directive(out, "need", {dvh_custom_level_cap_name(17)});
  return out;
}

// `problem` is set before each test, so an early return leaves the offending path in it; success
// clears it. Inactive placements are checked as well.
bool RuntimeIsSafe(const PackageAnalysis &a, const std::vector<PackageFile> &files, std::string &problem) {
  std::set<std::string> names;
  for (const PackageFile &file : files) names.insert(file.name);
  std::set<std::string> targets;
  for (const RuntimeFile &file : a.runtime) {
    problem = file.target;
    std::string normal;
    // The target must already be in normal form, not merely normalisable. The insert stands last
    // because it changes `targets`; "Data/A.bmp" and "data/a.bmp" collide there.
    if (!dvh::file::NormalizeRelativePath(file.target, normal, nullptr) || normal != file.target ||
        normal.empty() || file.target.find('/') == std::string::npos || !IsGamePath(file.target) ||
        !names.count(file.source) || !targets.insert(LowerAscii(file.target)).second) {
      return false;
    }
  }
  for (const AudioPack &pack : a.audio) {
    problem = pack.file;
    // An empty path passes, since it names no file to look up.
    if (!pack.file.empty() && !names.count(pack.file)) return false;
  }
  for (const LoadingImage &image : a.loading_images) {
    problem = image.file;
    if (!image.file.empty() && !names.count(image.file)) return false;
  }
  problem.clear();
  return true;
}

bool IsGamePath(const std::string &path) {
  static const std::set<std::string> kRefused = {".exe", ".dll", ".bat", ".cmd", ".ini", ".com", ".scr", ".img"};
  const std::string type = PathType(path);
  return !type.empty() && !kRefused.count(type);
}

std::string LoadingPictureFile(std::uint64_t n) {
  return ".runtime/loading" + std::to_string(n) + ".tga";
}

}  // namespace dvh
