/*
 * Turns a level package into a PackageAnalysis by driving one Analyzer through a fixed sequence.
 * AnalyzePackage indexes the source, chooses a root, layers its folders, reads levels and
 * settings, and finally derives dependencies and features. The steps communicate through the
 * Analyzer's members and its result, so their order matters. Settings files pass through
 * AddSettings, which records the entries and their meanings; AddFeatures later turns those records
 * into features and requirements.
 */
#include "analyze_package.h"

#include <algorithm>
#include <cstdlib>

#include "analyzer.h"
#include "dvh_level_vocab.h"
#include "package_paths.h"
#include "settings_catalogue.h"
#include "text_helpers.h"

namespace dvh {

namespace analysis {

namespace {

// The 1 MiB limit passed to ReadText for the settings and sky files read here.
constexpr std::uint64_t kIniLimit = 1048576;

// The community patch's rules and the values that leave them as the game has them.
struct KrvRule {
  const char *key;
  // A value equal to either number counts as unchanged. Gravity accepts 0 and 10; a rule with a
  // single neutral value repeats it.
  double first, second;
};
constexpr KrvRule kKrvRules[] = {
    {"GameDifficulty", 2, 2},         {"MaxActiveDinos", 0, 0},        {"EnableInstanceRandomizer", 0, 0},
    {"EnableNightMode", 0, 0},        {"Gravity", 0, 10},              {"NormalGameSpeed", 0, 1},
    {"EnableMXTOnActBite", 0, 0},     {"AllowDinosInBuildings", 0, 0}, {"ForceNoStayNearTarget", 0, 0},
    {"ForceNoStayAwayTarget", 0, 0},  {"AddHitPointsToAllDinos", 0, 0}, {"AddFreezeDistanceToAllDinos", 0, 0},
    {"OverrideGameFogValues", 0, 0},
};

// The added leading slash lets "maps/hud/a.tga" match as well as "x/maps/hud/a.tga", while
// "mymaps/hud/a.tga" does not. Only path is lower-cased, so folder must be given in lower case,
// with its closing slash.
bool LiesUnderMaps(const std::string &path, std::string_view folder) {
  return ("/" + LowerAscii(path)).find("/maps/" + std::string(folder)) != std::string::npos;
}

}  // namespace

// An empty path means there is no such file and passes silently; a file that exists but cannot be
// read leaves a warning.
void Analyzer::ReadSettings(SettingFile kind, const std::string &path) {
  if (path.empty()) return;
  std::string text;
  if (!ReadText(path, kIniLimit, text)) {
    Warn("config_unreadable", path);
    return;
  }
  AddSettings(kind, path, ParseIni(text));
}

// Within one file the first value of a key counts, compared without regard to case in section and
// key. Append entries are exempt: they are recorded each time and do not mark their key as seen.
void Analyzer::AddSettings(SettingFile kind, const std::string &path, const IniFile &ini) {
  std::map<std::string, std::string> seen;  // lower-case "section|key" to its first value
  const std::string source_name = SettingFileName(kind);
  for (const IniEntry &entry : ini.entries) {
    const std::string id = LowerAscii(entry.section + "|" + entry.key);
    const std::string source_text = source_name + ": " + entry.key;
    const bool structural = IsStructuralSetting(kind, entry);
    if (!entry.append) {
      if (const auto found = seen.find(id); found != seen.end()) {
        // An exact repeat changes nothing and is dropped without a warning.
        if (found->second == entry.value) continue;
        // A repeat with another value is interpreted only for its side effects: a session limit is
        // still passed to Limit, and a warning is given where the choice of value matters. It does
        // not reach result.settings.
        const SettingMeaning again = structural ? SettingMeaning{kUseApplied, "", "", ""} : MeaningOf(kind, path, entry);
        if (!structural && again.use == kUseSessionLimit) {
          Limit(again.target, std::strtol(again.value.c_str(), nullptr, 10), source_text);
        }
        if (structural || again.use == kUseRequired || again.use == kUseInvalid || again.use == kUseMapped) {
          Warn("config_twice", path + ": " + entry.key);
        }
        continue;
      }
      seen.emplace(id, entry.value);
    }
    ConfigSetting setting{kind, path, entry.section, entry.key, entry.value, entry.append, entry.line};
    SettingMeaning meaning;
    if (structural) {
      // Structural entries bypass MeaningOf. MenuKVA is marked as required so that AddFeatures
      // later calls Require with CE_MENU_KVA.
      meaning = SameText(entry.key, "MenuKVA") ? SettingMeaning{kUseRequired, "CE_MENU_KVA", "", "the menus keep the original sounds"}
                                               : SettingMeaning{kUseApplied, "", "", ""};
    } else {
      meaning = MeaningOf(kind, path, entry);
    }
    setting.use = meaning.use;
    setting.target = meaning.target;
    setting.target_value = meaning.value;
    setting.note = meaning.note;
    if (meaning.use == kUseInvalid) Warn("config_invalid_value", path + ": " + entry.key + "=" + entry.value);
    if (meaning.use == kUseMapped) {
      // The first override of a target stays, also across files, because the list belongs to the
      // result. The order in which AnalyzePackage reads the settings files is therefore their
      // precedence.
      const bool taken = std::any_of(result.session_overrides.begin(), result.session_overrides.end(),
                                     [&](const PackageAnalysis::SessionOverride &o) { return o.key == meaning.target; });
      if (!taken) result.session_overrides.push_back({meaning.target, meaning.value, source_text});
    }
    if (meaning.use == kUseSessionLimit) Limit(meaning.target, std::strtol(meaning.value.c_str(), nullptr, 10), source_text);
    result.settings.push_back(std::move(setting));
  }
}

// A need established earlier is reported with its own evidence. Otherwise weaker signs count as a
// mention, tried in order: the mission's ini, another configuration file, a texhw directory. A
// kelvo.ini alone is no sign.
void Analyzer::AddDependencies() {
  Need need = ce_need;
  std::string evidence = ce_evidence;
  if (need == kNeedNone) {
    const auto config = std::find_if(result.configs.begin(), result.configs.end(),
                                     [](const PackageAnalysis::ConfigFile &c) { return c.kind != kSettingKelvoIni; });
    const bool texhw = std::find(result.directories.begin(), result.directories.end(), "texhw") != result.directories.end();
    if (!fm_ini.empty()) {
      need = kNeedMentioned;
      evidence = fm_ini;
    } else if (config != result.configs.end()) {
      need = kNeedMentioned;
      evidence = config->file;
    } else if (texhw) {
      need = kNeedMentioned;
      evidence = "texhw";
    }
  }
  // This relies on kNeedNone being the lowest value of the enumeration.
  if (need > kNeedNone) result.dependencies.push_back({"Dravenholt CE", need, evidence});
  if (krv_need > kNeedNone) result.dependencies.push_back({"KRV", krv_need, krv_evidence});
}

// Needs the finished settings, runtime list and krv_need. The loop over result.required_features
// comes last so that requirements raised further up also get a feature row.
void Analyzer::AddFeatures() {
  auto has_directory = [&](const char *name) {
    return std::find(result.directories.begin(), result.directories.end(), name) != result.directories.end();
  };
  AddFeature(fm_ini_file.Find("General", "StartLevel") != nullptr, "StartLevel", "supported");
  AddFeature(std::any_of(result.audio.begin(), result.audio.end(), [](const AudioPack &p) { return p.state == "ready"; }),
             "extra sound files (KVA)", "supported");
  AddFeature(std::any_of(result.loading_images.begin(), result.loading_images.end(),
                         [](const LoadingImage &i) { return i.state == "ready"; }),
             "LoadingImage", "supported");
  AddFeature(result.skip_win_movie, "WinMovie", "supported");
  AddFeature(!uber_layers.empty() || !mod_layers.empty(), "ModPaths", "supported");
  AddFeature(has_directory("anim"), "anim scripts", "supported");
  // Converts each recorded use into a feature state. Required settings go through Require instead,
  // with the target name rather than the key.
  for (const ConfigSetting &setting : result.settings) {
    if (setting.use == kUseMapped || setting.use == kUseSessionLimit) AddFeature(true, setting.key.c_str(), "mapped");
    if (setting.use == kUseBuiltIn) AddFeature(true, setting.key.c_str(), "supported");
    if (setting.use == kUseNotActive) AddFeature(true, setting.key.c_str(), "unsupported");
    if (setting.use == kUseRequired) Require(true, setting.target.c_str());
  }
  Require(has_directory("menu") && ReplacesMenus(), "CE_MENU_FILES");
  Require(has_directory("maps"), "KRV_MAP");
  Require(std::any_of(result.runtime.begin(), result.runtime.end(),
                      [](const RuntimeFile &f) { return HasRuntimeType(f, ".smk"); }),
          "CE_VIDEOS");
  auto some_path = [&](auto test) { return std::any_of(paths.begin(), paths.end(), test); };
  Require(some_path([](const std::string &p) { return LiesUnderMaps(p, "hud/"); }), "KRV_HUD");

  // The patch's own settings file: read once for the rain switch and the rule table.
  IniFile krv_config;
  bool krv_config_read = false;
  if (const std::vector<std::string> krv = FilesNamed("KRVconfig.ini"); !krv.empty()) {
    std::string text;
    // If the file cannot be read, krv_config stays empty: the rain test then rests on the map
    // folders alone and the rule loop finds nothing.
    if (ReadText(krv[0], kIniLimit, text)) {
      krv_config = ParseIni(text);
      krv_config_read = true;
    }
  }
  // Either sign is enough: files in a maps/rne/ folder, or an entry in the patch's settings that
  // KrvSetting accepts for FeatureEnabled.
  const bool rain = some_path([](const std::string &p) { return LiesUnderMaps(p, "rne/"); }) ||
                    (krv_config_read && std::any_of(krv_config.entries.begin(), krv_config.entries.end(),
                                                    [](const IniEntry &e) { return KrvSetting("FeatureEnabled", e); }));
  Require(rain, "KRV_RAIN");
  Require(some_path([](const std::string &p) { return PatchFolder("", ".ddf", p); }), "KRV_MENU_TEXTS");
  Require(PatchLevel("RAN"), "KRV_RANDOMIZER");
  Require(PatchLevel("NMD"), "KRV_NIGHT_MODE");
  // These features are requirements only when the package is known to need KRV; otherwise they are
  // listed as not required.
  auto krv_step = [&](bool present, const char *feature) {
    if (krv_need == kNeedRequired) {
      Require(present, feature);
    } else {
      AddFeature(present, feature, "not_required");
    }
  };
  krv_step(PatchLevel("JMP"), "KRV_JUMPS");
  krv_step(PatchLevel("SPT"), "KRV_PROJECTILES");
  krv_step(some_path([](const std::string &p) { return LiesUnderMaps(p, "plg/"); }), "KRV_PLUGIN");
  bool rule_changed = false;
  for (const IniEntry &entry : krv_config.entries) {
    for (const KrvRule &rule : kKrvRules) {
      if (!SameText(entry.key, rule.key)) continue;
      const double value = std::strtod(entry.value.c_str(), nullptr);
      // Gravity=10 equals the second value and changes nothing, Gravity=5 sets the flag. Text that
      // is not a number reads as 0.
      if (value != rule.first && value != rule.second) rule_changed = true;
    }
  }
  krv_step(rule_changed, "KRV_SETTINGS");

  // The loop runs over a copy, so it stays valid even if a call in its body alters result.runtime.
  for (const RuntimeFile &file : std::vector<RuntimeFile>(result.runtime)) {
    if (PathType(file.target) != ".sky") continue;
    std::string text;
    // A sky file that cannot be read raises no requirement, not even CE_SKY.
    if (!ReadText(file.source, kIniLimit, text)) continue;
    Require(true, "CE_SKY");
    for (const IniEntry &entry : ParseIni(text).entries) {
      const std::string value = LowerAscii(entry.value);
      Require(SameText(entry.key, "Type") && (value == "stars" || value == "meteors"), "CE_SKY_STARS");
      // rfind with position 0 tests the start only, so "2x_add" matches and "add_2x_" does not.
      // The value is already in lower case.
      Require(SameText(entry.key, "BlendMode") && value.rfind("2x_", 0) == 0, "CE_SKY_2X");
    }
  }
  for (const std::string &name : std::vector<std::string>(result.required_features)) {
    const dvh_level_feature_t *row = dvh_level_feature(name.c_str());
    // A name missing from the feature table counts as unsupported, as does a row with any status
    // other than the two tested here.
    const char *state = !row                                        ? "unsupported"
                        : row->status == DVH_FEATURE_FULLY_SUPPORTED ? "supported"
                        : row->status == DVH_FEATURE_NOT_REQUIRED    ? "not_required"
                                                                     : "unsupported";
    AddFeature(true, name.c_str(), state);
  }
}

}  // namespace analysis

// The steps use what earlier ones left in the Analyzer, so a new step belongs after those whose
// members it reads.
PackageAnalysis AnalyzePackage(const PackageSource &source) {
  analysis::Analyzer a(source);
  a.Index();
  a.ReadTexts();
  a.FindConfigs();
  a.ChooseRoot();
  // Without a chosen root no folder is layered, but the later steps still run, so settings and
  // dependencies are reported anyway.
  if (a.root_chosen) {
    // Layers are added from first to last: the UberModPaths folders, the mission's own root, then
    // the ModPaths folders. Changing this order changes which layer comes before another.
    for (const std::string &folder : a.uber_layers) {
      a.AddLayer(folder, false);
      a.Act("layer", folder, "", kOriginKvModIni, "UberModPaths: before the active fan mission");
    }
    a.AddLayer(a.result.mod_root, a.root_is_loose);
    for (const std::string &folder : a.mod_layers) {
      a.AddLayer(folder, false);
      a.Act("layer", folder, "", kOriginKvModIni, "ModPaths: after the active fan mission");
    }
  }
  a.FindScripts();
  a.FollowReadme();
  a.PlaceAnimations();
  a.PlaceTextures();
  a.ReadLevels();
  a.ReadFmIni();
  a.ReadKrvFiles();
  a.FinishLevels();
  // The mission's ini is passed on already parsed, without a second read through ReadSettings.
  // Coming first, its overrides win over those of the files below.
  if (!a.fm_ini.empty()) a.AddSettings(kSettingFmIni, a.fm_ini, a.fm_ini_file);
  a.ReadSettings(kSettingDravenholtIni, a.engine_ini);
  for (const PackageAnalysis::ConfigFile &config : std::vector<PackageAnalysis::ConfigFile>(a.result.configs)) {
    // Only configuration files marked as used contribute settings; the others remain listed in
    // result.configs.
    if (config.kind == kSettingKvModIni && config.used) a.ReadSettings(kSettingKvModIni, config.file);
  }
  if (const std::vector<std::string> kelvo = a.FilesNamed("kelvo.ini"); !kelvo.empty()) {
    a.ReadSettings(kSettingKelvoIni, kelvo[0]);
  }
  a.AddDependencies();
  a.AddFeatures();
  // Sorting waits until AddFeatures has finished, so the list is put in order once, after the last
  // step.
  std::sort(a.result.runtime.begin(), a.result.runtime.end(), analysis::PlacementBefore);
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // result would be copied.
  return std::move(a.result);
}

}  // namespace dvh
