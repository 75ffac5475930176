// The passes that choose the settings files and the mod root and place the package's files
// over the game: layers, scripts, readme rules, animations, textures and sound packs.
#include <algorithm>
#include <set>

#include "analyzer.h"
#include "dvh_custom_level.h"
#include "package_paths.h"
#include "path_safety.h"
#include "text_helpers.h"

namespace dvh::analysis {

namespace {

// The most that is read of kv_mod.ini; when the read fails, ChooseRoot warns "config_unreadable"
// and goes on to its next rule.
constexpr std::uint64_t kIniLimit = 1048576;

std::size_t Depth(const std::string &path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// Stable, so paths of equal depth keep the lower-case name order they have in `paths`, and the
// first entry does not depend on the order of the package's file list.
void StableByDepth(std::vector<std::string> &list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string &a, const std::string &b) { return Depth(a) < Depth(b); });
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Compares exact text, so callers lower the word first.
bool OneOf(std::string_view word, std::initializer_list<const char *> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A value an ini file gives as a place, trimmed and normalised; false when it is unsafe. An
// empty value is safe and stays empty.
bool SafePlace(const IniEntry *entry, std::string &out) {
  out.clear();
  if (!entry) return true;
  const std::string trimmed = TrimmedPath(entry->value);
  if (trimmed.empty()) return true;
  return dvh::file::NormalizeRelativePath(trimmed, out, nullptr);
}

}  // namespace

std::vector<std::string> Analyzer::FilesNamed(std::string_view name) const {
  std::vector<std::string> found;
  for (const std::string &path : paths) {
    if (SameText(PathName(path), name) && !IsDocumentation(path)) found.push_back(path);
  }
  StableByDepth(found);
  return found;
}

// Lists the settings files, shallowest first for each kind. fm.ini and kv_mod.ini go in as unused,
// and ChooseRoot marks the ones it takes, so this pass has to come first. The engine settings file
// is settled here and needs readme_ini_files filled by then.
void Analyzer::FindConfigs() {
  for (const std::string &path : FilesNamed("fm.ini")) result.configs.push_back({kSettingFmIni, path, false});
  for (const std::string &path : FilesNamed("kv_mod.ini")) result.configs.push_back({kSettingKvModIni, path, false});
  std::vector<std::string> candidates;
  for (const std::string &path : paths) {
    // The dot belongs to the prefix: "dravenholt.low.ini" is a candidate, "dravenholt2.ini" is
    // not.
    if (LowerAscii(PathName(path)).rfind("dravenholt.", 0) == 0 && PathType(path) == ".ini") candidates.push_back(path);
  }
  StableByDepth(candidates);
  for (const std::string &candidate : candidates) {
    if (std::find(readme_ini_files.begin(), readme_ini_files.end(), candidate) != readme_ini_files.end()) {
      engine_ini = candidate;
      Act("settings", candidate, "", kOriginReadme,
          "the readme installs it as dravenholt.ini: read for this package only, never copied");
      break;
    }
  }
  if (engine_ini.empty()) {
    std::vector<std::string> list;
    for (const std::string &candidate : candidates) {
      if (SameText(PathName(candidate), "dravenholt.ini")) list.push_back(candidate);
    }
    // Files with the exact name shut out the variants, which compete only when there is no exact
    // one.
    if (list.empty()) list = candidates;
    // The list is sorted by depth, so its first two entries show whether the shallowest is unique.
    // "dravenholt.ini" wins over "x/dravenholt.ini", but "a/dravenholt.ini" and "b/dravenholt.ini"
    // tie: that warns and leaves engine_ini empty.
    if (list.size() > 1 && Depth(list[0]) == Depth(list[1])) {
      Warn("config_several_engine_files", list[0] + ", " + list[1]);
    } else if (!list.empty()) {
      engine_ini = list[0];
      Act("settings", engine_ini, "", kOriginDravenholtIni, "read for this package only, never copied");
    }
  }
  // Listed only after the choice, because the `used` flag comes from comparing with engine_ini.
  for (const std::string &candidate : candidates) {
    result.configs.push_back({kSettingDravenholtIni, candidate, candidate == engine_ini});
  }
  for (const std::string &path : FilesNamed("kelvo.ini")) result.configs.push_back({kSettingKelvoIni, path, false});
}

// Tries four rules in order and keeps the first root found; each one accepts only a folder with a
// .scn file at or below it. Rules A to C share the end step, which looks for the root's fm.ini and
// names the layout. Rule D names its own layout and returns before that step. A package without
// scenes leaves root_chosen false.
void Analyzer::ChooseRoot() {
  enum { kNone, kFromKvMod, kFromReadme, kFromFmIni } from = kNone;
  const std::vector<std::string> kv_mods = FilesNamed("kv_mod.ini");
  std::string text;
  // A. The mod manager's file.
  if (!kv_mods.empty()) {
    const std::string &kv_mod = kv_mods[0];
    if (kv_mods.size() > 1) Warn("config_several_kv_mod", kv_mods[0] + ", " + kv_mods[1]);
    if (!ReadText(kv_mod, kIniLimit, text)) {
      Warn("config_unreadable", kv_mod);
    } else {
      const IniFile ini = ParseIni(text);
      const std::string folder = PathFolder(kv_mod);
      for (PackageAnalysis::ConfigFile &config : result.configs) {
        if (config.kind == kSettingKvModIni && config.file == kv_mod) config.used = true;
      }
      std::string fm_path, active;
      // One unsafe place discards the whole file: neither its layers nor its mission is used, and
      // the next rules decide.
      if (!SafePlace(ini.Find("Paths", "FMPath"), fm_path) || !SafePlace(ini.Find("FM", "ActiveFM"), active)) {
        Warn("config_unsafe_path", kv_mod);
      } else {
        // The layers are collected before the mission is looked up, so they stay even when the
        // root then comes from a later rule.
        Layers(ini.Find("Paths", "UberModPaths"), folder, uber_layers, "UberModPaths");
        Layers(ini.Find("Paths", "ModPaths"), folder, mod_layers, "ModPaths");
        // A mission given by the source replaces ActiveFM. If its folder is missing or has no
        // scene, ActiveFM is not tried instead; the later rules take over.
        if (!source.fan_mission.empty()) {
          const std::string found = FolderAt(Join(folder, source.fan_mission));
          if (!found.empty() && HasScene(found)) {
            from = kFromKvMod;
            SetRoot(found, kOriginKvModIni,
                    "the fan mission " + source.fan_mission + " of kv_mod.ini, chosen when it was linked");
          } else {
            Warn("config_active_fm_missing", source.fan_mission);
          }
        } else if (!active.empty()) {
          std::string reason = "kv_mod.ini: ActiveFM=" + active;
          if (!fm_path.empty()) reason += ", FMPath=" + fm_path;
          // With kv_mod.ini in "game", FMPath "FMs" and ActiveFM "x", this tries "game/FMs/x" and
          // then "game/x".
          for (const std::string &place : {Join(Join(folder, fm_path), active), Join(folder, active)}) {
            const std::string found = FolderAt(place);
            if (!found.empty() && HasScene(found)) {
              from = kFromKvMod;
              SetRoot(found, kOriginKvModIni, reason);
              break;
            }
          }
          if (from == kNone) {
            // Neither place exists, so the last part of the name is looked for anywhere in the
            // package: for "FMs/x", a folder called "x" that holds a scene.
            const std::string last = PathName(active);
            std::vector<std::string> candidates;
            for (const std::string &f : folders) {
              if (SameText(PathName(f), last) && HasScene(f)) candidates.push_back(f);
            }
            if (candidates.empty()) {
              const std::vector<std::string> fm_inis = FilesNamed("fm.ini");
              const bool top_fm = !fm_inis.empty() && fm_inis[0].find('/') == std::string::npos;
              // The package may be the mission folder itself. The folder of kv_mod.ini then has to
              // carry the mission's name; at the top of the package it has no name, so an fm.ini
              // beside it serves as the sign instead. The list is shallowest first, so its first
              // entry is enough to check.
              if (folder.empty() ? top_fm : SameText(PathName(folder), last)) {
                if (HasScene(folder)) candidates.push_back(folder);
              }
            }
            // Several folders of that name are as useless as none: both warn and leave the choice
            // to the next rule.
            if (candidates.size() == 1) {
              from = kFromKvMod;
              SetRoot(candidates[0], kOriginKvModIni, "kv_mod.ini: ActiveFM=" + active);
            } else {
              Warn("config_active_fm_missing", active);
            }
          }
        }
      }
    }
  }
  // B. The readme.
  if (from == kNone) {
    // A set, so that several readme rules naming one folder count once; two different folders
    // choose nothing.
    std::set<std::string> chosen;
    for (const ReadmeRule &rule : readme_rules) {
      if (rule.target == kReadmeMods && !rule.folder.empty() && HasScene(rule.folder)) chosen.insert(rule.folder);
    }
    if (chosen.size() == 1) {
      from = kFromReadme;
      SetRoot(*chosen.begin(), kOriginReadme, "the readme installs this folder as a fan mission");
    }
  }
  // C. The fan mission's file.
  if (from == kNone) {
    std::vector<std::string> kept;
    for (const std::string &path : FilesNamed("fm.ini")) {
      if (HasScene(PathFolder(path))) kept.push_back(PathFolder(path));
    }
    // Two or more mission folders choose none of them; after the warning the scene folders decide.
    if (kept.size() > 1) {
      Warn("config_several_fan_missions", Join(kept[0], "fm.ini") + ", " + Join(kept[1], "fm.ini"));
    } else if (kept.size() == 1) {
      from = kFromFmIni;
      SetRoot(kept[0], kOriginFmIni, "the folder of fm.ini");
    }
  }
  // D. The scene folders.
  if (from == kNone) {
    std::vector<std::string> scene_folders;
    for (const std::string &path : paths) {
      if (PathType(path) == ".scn") scene_folders.push_back(PathFolder(path));
    }
    if (scene_folders.empty()) return;
    // Only the first folder matters, so repeats for several scenes in one folder do no harm. The
    // stable sort leaves ties in path order.
    std::stable_sort(scene_folders.begin(), scene_folders.end(), SceneFolderBefore);
    const std::string &first = scene_folders[0];
    // "x/data/a.scn" gives the root "x" and "data/a.scn" the empty root, while "x/a.scn" gives the
    // loose root "x" itself.
    if (SameText(PathName(first), "data")) {
      root_is_loose = false;
      result.layout_type = "data_folder";
      SetRoot(PathFolder(first), kOriginArchiveLayout, "the folder that holds data");
    } else {
      root_is_loose = true;
      result.layout_type = "loose";
      SetRoot(first, kOriginArchiveLayout, "the folder of the level files");
    }
    return;
  }
  // The end step of rules A to C.
  std::string found;
  // A missing or ambiguous fm.ini leaves fm_ini empty. `found` is the package's own spelling, so
  // it can be compared directly with the listed files.
  if (Resolve(Join(result.mod_root, "fm.ini"), found) == kFound) {
    fm_ini = found;
    for (PackageAnalysis::ConfigFile &config : result.configs) {
      if (config.kind == kSettingFmIni && config.file == found) config.used = true;
    }
  }
  if (from == kFromKvMod) {
    const std::string game_data = Join(PathFolder(kv_mods[0]), "data");
    // A .kva file in the data folder beside kv_mod.ini, outside the mission, marks a package that
    // brings the whole game. When the root is the folder of kv_mod.ini or one above it, that data
    // folder lies inside the root and this stays false.
    const bool own_game = std::any_of(paths.begin(), paths.end(), [&](const std::string &p) {
      return Under(p, game_data) && !Under(p, result.mod_root) && PathType(p) == ".kva";
    });
    if (own_game) {
      result.layout_type = "standalone";
      Act("ignore", game_data, "", kOriginKvModIni,
          "the package's own copy of the game: the installed game version is used instead");
    } else {
      result.layout_type = "mod_tree";
    }
  } else {
    result.layout_type = "fan_mission";
  }
}

void Analyzer::Layers(const IniEntry *entry, const std::string &base, std::vector<std::string> &out,
                      const char *key) {
  if (!entry) return;
  // Each part is judged alone: a bad or missing one is warned about and skipped, and the others
  // keep their written order.
  for (const std::string &part : SplitPlus(entry->value)) {
    std::string normal;
    if (!dvh::file::NormalizeRelativePath(part, normal, nullptr)) {
      Warn("config_unsafe_path", std::string(key) + "=" + part);
      continue;
    }
    const std::string found = FolderAt(Join(base, normal));
    if (found.empty()) {
      Warn("config_mod_path_missing", std::string(key) + "=" + part);
    } else {
      out.push_back(found);
    }
  }
}

// First gives each file of the folder a target, then places them sweep by sweep. AddRuntime keeps
// the first source of a target, so earlier sweeps win, and so does a layer added before this one.
void Analyzer::AddLayer(const std::string &folder, bool loose) {
  struct Placement {
    std::string target, path;
    int sweep;
  };
  std::vector<Placement> placements;
  for (const std::string &path : paths) {
    if (!Under(path, folder)) continue;
    const std::string rel = folder.empty() ? path : path.substr(folder.size() + 1);
    const std::size_t slash = rel.find('/');
    const std::string first = LowerAscii(rel.substr(0, slash));
    // `rest` keeps its leading "/", so "maps" + rest gives "maps/a.bmp" without a join.
    const std::string rest = slash == std::string::npos ? std::string() : rel.substr(slash);
    const bool runtime = IsRuntimeType(rel);
    std::string target;
    bool from_data = false;
    if (slash == std::string::npos) {
      static const std::set<std::string> kLevelTypes = {".scn", ".grf", ".wtd", ".pid", ".swp",
                                                        ".spz", ".spp", ".sky", ".asa", ".kva"};
      // Beside a data folder only level types are taken from the top, so a stray "cover.png" is
      // left out; in a loose folder each runtime type belongs to the data folder.
      if (runtime && (loose || kLevelTypes.count(PathType(rel)))) target = "data/" + rel;
    } else if (!runtime) {
      continue;
    } else if (first == "maps") {
      target = "maps" + rest;
    } else if (OneOf(first, {"anim", "texhw", "menu"})) {
      // "Anim/x.asa" becomes "data/anim/x.asa" in both kinds of layer.
      target = "data/" + first + rest;
    } else if (OneOf(first, {"animb", "saves", "screenshots"})) {
      continue;
    } else if (loose) {
      // Has to come before the "data" and "map" cases: in a loose folder those are ordinary
      // subfolders, so "map/a.bmp" becomes "data/map/a.bmp".
      target = "data/" + rel;
    } else if (first == "data") {
      target = "data" + rest;
      from_data = true;
    } else if (first == "map") {
      target = "data/Map" + rest;
    } else if (OneOf(first, {"mods", "fms", "doc", "docs", "source", "src", "tools", "backup"})) {
      continue;
    } else {
      // Other folders keep their place relative to the game folder.
      target = rel;
    }
    if (target.empty()) continue;
    int sweep = 0;
    if (!loose) {
      const std::string lower = LowerAscii(target);
      // "texhw/a.dds" (sweep 1) and "data/texhw/a.dds" (sweep 2) share a target, and the first
      // wins. from_data is tested first, or both would fall into sweep 1. A top-level "a.scn" is
      // in sweep 3 and loses to "data/a.scn".
      sweep = from_data ? 2 : (StartsWith(lower, "data/texhw/") || StartsWith(lower, "data/map/")) ? 1 : 3;
    }
    placements.push_back({target, path, sweep});
  }
  // A game-folder layer lets its texture folders win over the same files in its data folder.
  for (const int sweep : loose ? std::vector<int>{0} : std::vector<int>{1, 2, 3}) {
    for (const Placement &p : placements) {
      if (p.sweep == sweep) AddRuntime(p.target, p.path, kOriginArchiveLayout);
    }
  }
}

void Analyzer::FindScripts() {
  // Tests the flag and not mod_root, because an empty root is a valid one.
  if (!root_chosen) return;
  // The search order is the mod layers from last to first, then the root, then the uber layers
  // from last to first; the scripts are listed in that order.
  std::vector<std::string> roots(mod_layers.rbegin(), mod_layers.rend());
  roots.push_back(result.mod_root);
  roots.insert(roots.end(), uber_layers.rbegin(), uber_layers.rend());
  for (const std::string &root : roots) {
    const std::string folder = Join(root, "scripts");
    std::vector<std::string> found;
    for (const std::string &path : paths) {
      // Compares the file's own folder, so scripts in subfolders of "scripts" are not taken.
      if (PathType(path) == ".nut" && !IsDocumentation(path) && SameText(PathFolder(path), folder)) {
        found.push_back(path);
      }
    }
    std::sort(found.begin(), found.end(),
              [](const std::string &a, const std::string &b) { return LowerAscii(a) < LowerAscii(b); });
    for (const std::string &path : found) {
      // A folder can appear as layer and as root; a script keeps the place of its first mention.
      if (std::find(result.scripts.begin(), result.scripts.end(), path) == result.scripts.end()) {
        result.scripts.push_back(path);
      }
    }
  }
}

void Analyzer::FollowReadme() {
  for (const ReadmeRule &rule : readme_rules) {
    // ChooseRoot has already used these rules to pick the mission folder.
    if (rule.target == kReadmeMods) continue;
    if (!rule.file.empty()) {
      const std::string target = Join(ReadmeTargetFolder(rule.target), PathName(rule.file));
      const auto before = result.runtime.size();
      // Takes the file back from other targets first, so it is not served in two places. One
      // already at the right target stays, and AddRuntime then returns true for it.
      std::erase_if(result.runtime, [&](const RuntimeFile &f) {
        return f.source == rule.file && !SameText(f.target, target);
      });
      if (result.runtime.size() != before) {
        // The placements after a taken-back one moved up: index them again.
        runtime_index.clear();
        for (std::size_t i = 0; i < result.runtime.size(); ++i) runtime_index[LowerAscii(result.runtime[i].target)] = i;
      }
      if (AddRuntime(target, rule.file, kOriginReadme)) Act("move", rule.file, target, kOriginReadme, rule.cite);
    } else if (rule.whole) {
      // Records the readme's word only; nothing is placed here.
      Act("keep", result.mod_root, "data", kOriginReadme, rule.cite);
    } else {
      const std::string name = LowerAscii(PathName(rule.folder));
      // Only these folder names have a known place below "data"; a rule for another folder is
      // passed over without an action.
      if (!OneOf(name, {"anim", "texhw", "menu"})) continue;
      for (const std::string &path : paths) {
        if (!Under(path, rule.folder) || !IsRuntimeType(path)) continue;
        const std::string rel = rule.folder.empty() ? path : path.substr(rule.folder.size() + 1);
        // A file the layout already put there is accepted silently; a target held by a different
        // file keeps it and gives a "target_taken" warning.
        AddRuntime("data/" + name + "/" + rel, path, kOriginReadme);
      }
      Act("keep", rule.folder, "data/" + name, kOriginReadme, rule.cite);
    }
  }
}

void Analyzer::PlaceAnimations() {
  std::vector<std::string> sources;
  for (const RuntimeFile &f : result.runtime) {
    // One "/" means directly in a top folder: "data/x.asa" is picked and "data/anim/x.asa" is not.
    // The sources are copied out first because AddRuntime appends to the list this loop walks.
    if (PathType(f.target) == ".asa" && std::count(f.target.begin(), f.target.end(), '/') == 1) {
      sources.push_back(f.source);
    }
  }
  for (const std::string &source_path : sources) {
    const std::string target = "data/anim/" + PathName(source_path);
    // An animation already in the anim folder wins quietly; without this test a different file
    // there would cause a "target_taken" warning.
    if (runtime_index.count(LowerAscii(target))) continue;
    if (AddRuntime(target, source_path, kOriginHeuristic)) {
      Act("move", source_path, target, kOriginHeuristic, "the game reads animation scripts from the anim folder only");
    }
  }
  // Built from the placements made so far: each folder is named once, and only when something lies
  // in it.
  for (const char *name : {"anim", "texhw", "menu"}) {
    if (std::any_of(result.runtime.begin(), result.runtime.end(),
                    [&](const RuntimeFile &f) { return TargetInData(f, name); })) {
      result.directories.emplace_back(name);
    }
  }
  if (std::any_of(result.runtime.begin(), result.runtime.end(), TargetInMaps)) result.directories.emplace_back("maps");
}

// Decides again which files of the two texture folders are active. Files in "data/texhw" end up
// active either way; in "data/map" only a .bmp that passes the texture check does.
void Analyzer::PlaceTextures() {
  std::size_t count = 0;
  std::string first;
  for (RuntimeFile &f : result.runtime) {
    const std::string lower = LowerAscii(f.target);
    if (!StartsWith(lower, "data/texhw/") && !StartsWith(lower, "data/map/")) continue;
    const bool bmp = PathType(f.target) == ".bmp";
    if (bmp) {
      const auto file = std::find_if(source.files.begin(), source.files.end(),
                                     [&](const PackageFile &p) { return p.name == f.source; });
      std::string head;
      // The check gets the first 54 bytes and the file's listed size, so the picture is not read
      // whole. A source without read_head counts as a failed check.
      if (file != source.files.end() && source.read_head && source.read_head(f.source, 54, head) &&
          dvh_custom_level_texture_ok(head.data(), head.size(), file->size)) {
        f.active = true;
        continue;
      }
    }
    f.active = StartsWith(lower, "data/texhw/");
    // The counter moves only for an inactive .bmp, so `first` keeps the first of them; an inactive
    // .dds is not counted.
    if (bmp && !f.active && count++ == 0) first = f.source;
  }
  if (count > 0) Warn("texture_unusable", std::to_string(count) + " not 8 bit uncompressed BMP, first " + first);
}

// Takes the pack by value, because its state and file may be changed before it is moved into the
// result.
void Analyzer::KeepPack(AudioPack pack, const std::string &label) {
  if (pack.state == "ready") {
    std::string head;
    // The length 4 is needed because the signature contains zero bytes: without it the string
    // would end after two. A head shorter than 4 bytes fails as well.
    const bool kva = PathType(pack.file) == ".kva" && source.read_head && source.read_head(pack.file, 4, head) &&
                     head.size() >= 4 && head.compare(0, 4, std::string("\x50\x01\x00\x00", 4)) == 0;
    if (!kva) pack.state = "not_a_kva";
  }
  // An unusable pack is still kept with its state, but without its file, so the result shows that
  // it was declared and points to nothing.
  if (pack.state != "ready") {
    pack.file.clear();
    Warn("config_kva_unusable", label + " (" + pack.state + ")");
  }
  result.audio.push_back(std::move(pack));
}

}  // namespace dvh::analysis
