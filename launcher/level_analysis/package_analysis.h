// What the analysis of one package found: its layout and mod root, levels, readmes, settings,
// sound packs and loading pictures, the files placed over the game, install actions,
// dependencies, host features and warnings. A plain value owned by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio_pack.h"
#include "config_setting.h"
#include "install_action.h"
#include "level_info.h"
#include "loading_image.h"
#include "need.h"
#include "runtime_file.h"

namespace dvh {

struct PackageAnalysis {
  // One settings file found in the package.
  struct ConfigFile {
    SettingFile kind = kSettingFmIni;
    std::string file;   // package path
    bool used = false;  // chosen, and its settings read
  };
  // A setting of the play session that the package sets.
  struct SessionOverride {
    std::string key;
    std::string value;
    std::string source;  // file name, ": " and the entry's key
  };
  // An engine limit of the play session that the package raises.
  struct SessionLimit {
    std::string key;
    std::int64_t value = 0;
    std::string source;
  };
  struct Dependency {
    std::string name;  // "Dravenholt CE" or "KRV"
    Need need = kNeedNone;
    std::string evidence;
  };
  struct Feature {
    std::string name;
    std::string state;  // "supported", "mapped", "not_required" or "unsupported"
  };
  // One script reference of a level's worlds (the runtime map's "script" lines).
  struct ScriptReference {
    std::string level;         // the level's scene file name
    std::string script_class;  // the script class
    std::string owner;         // the object that names it
    std::uint64_t flag = 0;
  };
  struct Warning {
    std::string code;
    std::string detail;
  };

  std::string layout_type;  // "loose", "data_folder", "standalone", "fan_mission", "mod_tree", "unknown"
  std::string mod_root;     // the folder that stands for the game's (or, loose, its data) folder
  std::string display_name;
  std::string start_level;  // package path of the start scene
  bool skip_win_movie = false;
  std::vector<LevelInfo> levels;  // at most 64
  std::vector<std::string> readmes;
  std::string readme;  // the package's own readme; empty when none
  std::vector<ConfigFile> configs;
  std::vector<ConfigSetting> settings;
  std::vector<SessionOverride> session_overrides;
  std::vector<SessionLimit> session_limits;
  std::vector<AudioPack> audio;
  std::vector<LoadingImage> loading_images;
  std::vector<std::string> directories;  // of "anim", "texhw", "menu", "maps" the runtime files fill
  std::vector<Dependency> dependencies;
  std::vector<Feature> features;
  std::vector<std::string> required_features;
  std::vector<std::string> scripts;  // package paths of the level scripts
  // Filled by the store after the analysis, which leaves them empty:
  bool scripts_refused = false;                      // a level-script file was refused
  std::vector<ScriptReference> script_references;    // the runtime map's "script" lines
  std::vector<std::pair<std::string, std::string>> level_scripts;  // (scene file name, script path)
  std::vector<std::int32_t> action_types;            // ascending, unique, above 35
  std::vector<InstallAction> install_actions;        // at most 256
  std::vector<RuntimeFile> runtime;                  // sorted by lower-case target at the end
  std::vector<Warning> warnings;                     // at most 64 kinds of pair, see Warn

  // Some level is valid.
  bool playable() const;
  // The need of the dependency of exactly that name; none when there is none.
  Need need(const char *name) const;
  // Some warning code begins with "config_".
  bool config_warnings() const;
};

}  // namespace dvh
