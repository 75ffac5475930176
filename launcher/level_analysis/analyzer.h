// The working state of one package analysis and the operations its passes share: the index of
// the package's paths, the recording operations that keep the result's rules (no duplicates,
// caps, which of two values wins) in one place, the lookups against the mod root, the runtime
// placement, and the questions and orderings the passes ask. Private to the analysis: only
// its passes and their tests include this header. One Analyzer serves one call on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config_setting.h"
#include "ini_file.h"
#include "need.h"
#include "package_analysis.h"
#include "package_source.h"
#include "readme_rule.h"

namespace dvh::analysis {

// The path lies below the folder, compared byte by byte; every path lies below the empty folder.
bool Under(std::string_view path, std::string_view folder);
// The two joined by one "/"; either alone when the other is empty.
std::string Join(std::string_view folder, std::string_view rest);
// The path's type is one of the 21 types the game reads from its data folder while a level runs.
bool IsRuntimeType(std::string_view path);

// The results of Resolve and its kin.
enum Lookup : std::int32_t {
  kFound = 0,
  kNoSuchFile = 1,
  kAmbiguous = 2,
};

// Orderings: the first argument comes before the second.
// A folder named "data" (case ignored) first, then fewer "/"; for a stable sort.
bool SceneFolderBefore(const std::string &a, const std::string &b);
// By the lower-case target, byte order.
bool PlacementBefore(const RuntimeFile &f, const RuntimeFile &g);

// Questions about one placement, entry or picture.
bool HasRuntimeType(const RuntimeFile &f, std::string_view type);
// The lower-case target lies in "data/" + name.
bool TargetInData(const RuntimeFile &f, std::string_view name);
// The lower-case target lies in "maps".
bool TargetInMaps(const RuntimeFile &f);
// The entry's key is `key` (case ignored) and its value reads as a non-zero decimal number.
bool KrvSetting(std::string_view key, const IniEntry &entry);
// The picture belongs to the level (by file name, case ignored) and is ready.
bool ReadyPicture(const LevelInfo &level, const LoadingImage &image);
// The path lies in a "maps" folder's subfolder `folder` (with its "/", or empty) and, when
// `type` is given, has that type.
bool PatchFolder(std::string_view folder, std::string_view type, std::string_view path);

class Analyzer {
 public:
  explicit Analyzer(const PackageSource &package_source) : source(package_source) {}

  const PackageSource &source;
  PackageAnalysis result;

  // The index (Index).
  std::vector<std::string> paths;    // every file path, sorted by lower-case form
  std::vector<std::string> folders;  // every folder on a file's path, once, byte order
  std::map<std::string, std::vector<std::string>> by_lower;  // lower-case path to spellings
  std::map<std::string, std::uint64_t> runtime_index;        // lower-case target to runtime entry

  // What the readmes said.
  std::vector<ReadmeRule> readme_rules;
  std::vector<std::string> readme_ini_files;
  std::vector<std::string> readme_not_followed;
  std::vector<std::string> readme_absent;
  Need ce_need = kNeedNone;
  Need krv_need = kNeedNone;
  std::string ce_evidence;
  std::string krv_evidence;
  bool no_restart = false;

  // The root and its settings files.
  std::vector<std::string> uber_layers;  // "UberModPaths" folders, laid before the root
  std::vector<std::string> mod_layers;   // "ModPaths" folders, laid after it
  std::string fm_ini;                    // the chosen fm.ini; empty when none
  IniFile fm_ini_file;
  std::string engine_ini;  // the chosen engine settings file; empty when none
  bool root_chosen = false;
  bool root_is_loose = false;  // the root's files belong straight into the game's data folder

  // Fills paths, folders and by_lower from the source; warns "case_collision" once per
  // lower-case path with several spellings.
  void Index();

  // Recording. A (code, detail) pair is kept once; past 64 pairs only a code not yet stored
  // is kept, so a late serious warning is never lost behind many notes of one kind.
  void Warn(const char *code, const std::string &detail);
  void Require(bool condition, const char *feature);
  void AddFeature(bool condition, const char *feature, const char *state);
  // The largest request of a limit wins; a first request of 0 or less is not kept.
  void Limit(const std::string &key, std::int64_t value, const std::string &source_text);
  // At most 256 actions are kept.
  void Act(const char *action, const std::string &source_path, const std::string &target,
           Origin origin, const std::string &reason);
  bool SetRoot(const std::string &root, Origin origin, const std::string &reason);

  // Placement: true when `source_path` now serves `target`; the first source of a target wins.
  bool AddRuntime(const std::string &target, const std::string &source_path, Origin origin);

  // Lookups (a Lookup value; `out` is set only when found).
  std::int32_t Resolve(const std::string &path, std::string &out) const;
  std::int32_t ResolveInRoot(const std::string &path, std::string &out) const;
  // A file of the community patch: in a "MAPS" folder in the root, else beside it.
  std::int32_t KrvFile(const std::string &name, std::string &out) const;
  // The one folder equal to `path` ignoring case; empty when none or several.
  std::string FolderAt(std::string_view path) const;
  bool InDataFolder(const LevelInfo &level) const;

  // Questions.
  bool HasScene(std::string_view folder) const;
  bool ReplacesMenus() const;
  bool StandaloneProbe(bool enabled, std::string_view folder, std::string_view path) const;
  bool PatchLevel(std::string_view key) const;

  // Reads a package file of at most `limit` bytes as decoded text; `out` untouched on false.
  bool ReadText(const std::string &path, std::uint64_t limit, std::string &out) const;

  // The passes, in the order AnalyzePackage runs them.
  void ReadTexts();    // the readmes, the chosen readme and what they say
  void FindConfigs();  // the settings files and the one engine settings file
  void ChooseRoot();   // the layout, the mod root, its fm.ini and the kv_mod.ini layers
  // Places a folder's files over the game: as its data folder (`loose`) or its own folder.
  void AddLayer(const std::string &folder, bool loose);
  void FindScripts();
  void FollowReadme();
  void PlaceAnimations();
  void PlaceTextures();
  void ReadLevels();
  void ReadFmIni();
  void ReadKrvFiles();
  void FinishLevels();
  void ReadSettings(SettingFile kind, const std::string &path);
  void AddSettings(SettingFile kind, const std::string &path, const IniFile &ini);
  void AddDependencies();
  void AddFeatures();

  // Helpers of the passes.
  // Paths whose file name is `name` (case ignored), outside documentation, shallowest first.
  std::vector<std::string> FilesNamed(std::string_view name) const;
  // The folders one kv_mod.ini value names below `base`, appended to `out`.
  void Layers(const IniEntry *entry, const std::string &base, std::vector<std::string> &out, const char *key);
  // Keeps a declared sound pack, checked against the sound-pack signature when ready.
  void KeepPack(AudioPack pack, const std::string &label);
  // The level of the active mod with this file name, the shallowest on a tie; null when none.
  LevelInfo *LevelNamed(std::string_view name);
};

}  // namespace dvh::analysis
