/*
 * Sorts a settings entry by walking constant tables until the first match. Entries of kelvo.ini
 * are looked up by key in kRegistry alone; for the other files the key is sought in kRows and then
 * the section in kSections, so a key's own row wins over its section. A matching row either
 * answers outright or sends the value through the reading its Check names, where text that cannot
 * be read mostly gives kUseInvalid. An entry found nowhere comes back as a default SettingMeaning,
 * kUseUnknown with empty texts. MeaningOf does not consult IsStructuralSetting, so a caller that
 * needs that distinction has to ask for it separately.
 */
#include "settings_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dvh_settings.h"
#include "package_paths.h"
#include "text_helpers.h"

namespace dvh {

namespace {

// How an entry's value is read.
enum Check {
  // The value is not looked at: the row's use and note are the answer whatever the entry says.
  kNotRead = 0,
  kSwitch = 1,        // a boolean, mapped to "1" or "0"
  kActiveAi = 2,      // a count of active animals, mapped to "original" or "enhanced"
  kMeshHeap = 3,      // MiB, 40 to 128
  kTerrainNodes = 4,  // 0 to 300
  kCullBias = 5,      // metre units, mapped to millimetres 1 to 10000
  kEngineSwitch = 6,  // on only in the engine settings file's own section (in `note`)
};

// `target` holds a session key in mapped and session_limit rows and a feature name in required
// ones. `note` is the text for the player, except in kEngineSwitch rows, where it is the section
// the entry must stand in and is not shown.
struct Row {
  const char *key;
  SettingUse use;
  Check check;
  const char *target;
  const char *note;
};

constexpr const char *kLauncherChoice = "renderer, GPU, resolution and display are chosen in the launcher";
constexpr const char *kOpeningVideos = "a custom level starts without the opening videos";
constexpr const char *kFilters = "the port filters its textures";
constexpr const char *kFieldOfView = "the player's field of view stays";
constexpr const char *kSession = "for this session";
constexpr const char *kAudio = "the audio device and format are the port's own";
constexpr const char *kDetail = "draw distances and detail are the port's own";

// Matched by key without regard to the section, engine switches apart: "FOV" under "Render" gets
// the field of view note, not the one kSections has for "Render".
const Row kRows[] = {
    {"EnableDualStow", kUseMapped, kSwitch, "dual_stow", ""},
    {"EnhancedSky", kUseMapped, kSwitch, "enhanced_sky", "with a hardware renderer"},
    {"WaterRefraction", kUseMapped, kSwitch, "water_refraction", "with a hardware renderer"},
    {"MaxActiveAi", kUseMapped, kActiveAi, "active_ai", ""},
    {"NewGameMovie", kUseBuiltIn, kNotRead, "", kOpeningVideos},
    {"StartMovie", kUseBuiltIn, kNotRead, "", kOpeningVideos},
    {"EnableQuickSaveKey", kUseBuiltIn, kNotRead, "", "Quick Save is always available"},
    {"TryIncompleteInstall", kUseBuiltIn, kNotRead, "", "the port has no installation check"},
    {"SavesShotsDirs", kUseBuiltIn, kNotRead, "", "each package keeps its own saves"},
    {"PixelShaderBump", kUseBuiltIn, kNotRead, "", "the hardware renderers bump-map objects"},
    {"MipMapMode", kUseBuiltIn, kNotRead, "", kFilters},
    {"AutoMipMap", kUseBuiltIn, kNotRead, "", kFilters},
    {"ForceMaxObjectDetail", kUseRecommended, kNotRead, "", "Max Object Detail is the player's setting"},
    {"FOV", kUseUserChoice, kNotRead, "", kFieldOfView},
    {"LockHorizFOV", kUseUserChoice, kNotRead, "", kFieldOfView},
    {"DisableSimpleLevelRestart", kUseRequired, kEngineSwitch, "CE_FULL_RESTART", "General"},
    {"EnableAiActivityEx", kUseRequired, kEngineSwitch, "CE_EXTENDED_AI", "Game"},
    {"MaxAiActivateOnRenderDist", kUseRequired, kEngineSwitch, "CE_AI_ACTIVATE_DISTANCE", "Game"},
    {"EnableWoodSapParticles", kUseRequired, kEngineSwitch, "CE_WOOD_SAP", "Game"},
    {"EndGameDDF", kUseRequired, kNotRead, "CE_END_GAME_DDF", ""},
    {"HWTextureOverrides", kUseBuiltIn, kNotRead, "", "texhw pictures are used where the level has them"},
    {"UseDummyForMissingTextures", kUseBuiltIn, kNotRead, "", "a grey picture keeps a missing texture from ending the game"},
    {"TerrainBackfaceCullBias", kUseSessionLimit, kCullBias, "terrain_cull_mm", kSession},
    {"MeshHeapSize", kUseSessionLimit, kMeshHeap, "mesh_heap_mb", kSession},
    {"ExtraTerrainNodes", kUseSessionLimit, kTerrainNodes, "terrain_nodes", kSession},
    {"UseRecommendedQuality", kUseUserChoice, kNotRead, "", "quality is chosen in the launcher"},
    {"Language", kUseUserChoice, kNotRead, "", "the language is chosen in the launcher"},
    {"TimestampScreenshots", kUseObsolete, kNotRead, "", ""},
    {"UseDX9", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"MultiSamplingLevel", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"EnableVSync", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"MaxFramerate", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"TexFilterD3D", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"FullscreenRefreshRate", kUseUserChoice, kNotRead, "", kLauncherChoice},
    {"32bitHardwareTextures", kUseObsolete, kNotRead, "", "the hardware renderers draw in 32 bits"},
    {"ForceNoBlendTrans", kUseObsolete, kNotRead, "", ""},
    {"RenderHardwareOnly", kUseObsolete, kNotRead, "", ""},
    {"UseAL", kUseObsolete, kNotRead, "", kAudio},
};

struct SectionRow {
  const char *section;
  SettingUse use;
  const char *note;
};

// Reached when no row of kRows has the entry's key, so these are the answers for whole sections of
// otherwise unlisted keys.
const SectionRow kSections[] = {
    {"Debug", kUseObsolete, "engine debugging, not part of the level"},
    {"Controls", kUseUserChoice, "the player's own controls stay"},
    {"Display", kUseObsolete, kLauncherChoice},
    {"DisplayDX9", kUseObsolete, kLauncherChoice},
    {"Sound", kUseObsolete, kAudio},
    {"SoundOpenAL", kUseObsolete, kAudio},
    {"Memory", kUseObsolete, "engine limits are the port's own"},
    {"Render", kUseObsolete, kDetail},
    {"MaxQualityParams", kUseObsolete, kDetail},
    {"RecommendedQuality", kUseObsolete, kDetail},
};

// Keys of kelvo.ini, compared ignoring ASCII case; the section they stand in plays no part.
const char *const kRegistry[] = {
    "Safemode",     "Auto Settings", "RenderQuality",  "Width",         "Height",          "AutoLoad Temp",
    "XView",        "YView",         "Registry Init",  "Max Recommended Tex Dim",          "Z Buffer Bitdepth",
    "Hardware Water", "Page Managed", "Triple Buffer", "Dither",        "PlaySFX",         "PlayAmbient",
    "PlayVoiceOver", "PlayMusic",    "UseSubTitles",   "AudioEnable3D", "DX9 Adapter",     "Gamma",
    "MasterVolume", "Gore",          "Use D3D",        "InvertMouse",   "KeyMap",          "KeyMapEx",
    "Full Screen",  "Bitdepth",      "System Memory",  "DetailLevel",   "D3D Device",      "Driver",
    "Installed Directory", "Data Drive", "Sound Options", "MigrateFromRegistryNextRun",
};

constexpr const char *kNotAValue = "not a value of this key";
constexpr const char *kOff = "off, as in the original game";

bool OneOf(std::string_view key, std::initializer_list<const char *> names) {
  for (const char *name : names) {
    if (SameText(key, name)) return true;
  }
  return false;
}

// Called for kUseSessionLimit rows alone, so a check that is neither kCullBias nor kMeshHeap is
// kTerrainNodes here. Numbers out of range are pulled to the nearest bound rather than refused.
SettingMeaning Limited(const Row &row, const IniEntry &entry) {
  if (row.check == kCullBias) {
    const std::string text = TrimText(entry.value);
    char *end = nullptr;
    const double metres = std::strtod(text.c_str(), &end);
    // strtod stops at the first character that is not part of a number, so "0.05 m" reads as 0.05
    // and becomes 50 mm. Refused is text that does not begin with a number, an empty value
    // included.
    if (end == text.c_str()) return {kUseInvalid, "", "", kNotAValue};
    // Written as a negation so that NaN, which strtod accepts as text, counts as off together with
    // zero and negative numbers.
    if (!(metres > 0)) return {kUseBuiltIn, "", "", kOff};
    std::int64_t mm = 10000;
    // Above 1000 metres the product is not formed, because llround has no defined result for
    // infinity or a number too large for its type; such values keep the 10000 set above. Below
    // that, 12.5 gives 12500 and is cut to 10000, while 0.0002 rounds to 0 and is raised to 1.
    if (metres <= 1000) mm = std::clamp<std::int64_t>(std::llround(metres * 1000.0), 1, 10000);
    return {kUseSessionLimit, row.target, std::to_string(mm), row.note};
  }
  const std::int64_t least = row.check == kMeshHeap ? 40 : 0;
  const std::int64_t most = row.check == kMeshHeap ? 128 : 300;
  std::int64_t number = 0;
  // A negative number is invalid, not raised to the least value.
  if (!ParseIniInt(entry.value, number) || number < 0) return {kUseInvalid, "", "", kNotAValue};
  const std::int64_t value = std::clamp(number, least, most);
  std::string note = row.note;
  // A mesh heap of 200 becomes 128 and one of 20 becomes 40, and the note then tells the player
  // the number used. Within the range the row's own note stays.
  if (number > most) note = "more than this port reserves: " + std::to_string(value);
  if (number < least) note = "the least there is: " + std::to_string(value);
  return {kUseSessionLimit, row.target, std::to_string(value), note};
}

}  // namespace

const char *SettingFileName(std::int32_t file) {
  static const char *const kNames[] = {"fm.ini", "kv_mod.ini", "dravenholt.ini", "kelvo.ini"};
  return file >= 0 && file < 4 ? kNames[file] : "";
}

// The position in the list is the number of the use, and the bound is written out: a name added at
// the end needs the 11 raised as well.
const char *SettingUseName(std::int32_t use) {
  static const char *const kNames[] = {"applied",   "mapped",   "session_limit", "built_in",
                                       "recommended", "user_choice", "obsolete", "not_active",
                                       "required",  "ineffective", "invalid"};
  return use >= 0 && use < 11 ? kNames[use] : "unknown";
}

bool IsStructuralSetting(SettingFile file, const IniEntry &entry) {
  // In kv_mod.ini the key alone decides, in whatever section it stands.
  if (file == kSettingKvModIni) return OneOf(entry.key, {"FMPath", "ModPaths", "UberModPaths", "ActiveFM"});
  if (file != kSettingFmIni) return false;
  // The length test asks for a name before ".scn". Such a section is judged by this list alone, so
  // "StartLevel" counts under "General" but not here, and "LoadingImage" the other way round.
  if (entry.section.size() > 4 && PathType(entry.section) == ".scn") {
    return OneOf(entry.key, {"LoadingImage", "StreamKVA", "EffectsKVA", "AmbientKVA", "MenuKVA"});
  }
  return SameText(entry.section, "General") &&
         OneOf(entry.key, {"StreamKVA", "EffectsKVA", "AmbientKVA", "MenuKVA", "StartLevel", "WinMovie"});
}

SettingMeaning MeaningOf(SettingFile file, std::string_view path, const IniEntry &entry) {
  // Leaves before the other tables are tried: "Language" in kelvo.ini is unknown, although kRows
  // has a row for that key.
  if (file == kSettingKelvoIni) {
    for (const char *name : kRegistry) {
      if (SameText(entry.key, name)) return {kUseUserChoice, "", "", "the player's own game settings stay"};
    }
    return {};
  }
  for (const Row &row : kRows) {
    if (!SameText(entry.key, row.key)) continue;
    // Required rows alone hand on their target. EndGameDDF therefore asks for CE_END_GAME_DDF
    // without its file, section or value being looked at.
    if (row.check == kNotRead) return {row.use, row.use == kUseRequired ? row.target : "", "", row.note};
    if (row.check == kEngineSwitch) {
      bool on = true;
      std::int64_t number = 1;
      // Off is settled before the place is checked, so a switch turned off in the wrong file is
      // built_in, not ineffective. The integer reading is tried when the boolean one fails, and
      // text that neither can read counts as on.
      if (ParseIniBool(entry.value, on)) {
        if (!on) return {kUseBuiltIn, "", "", kOff};
      } else if (ParseIniInt(entry.value, number) && number == 0) {
        return {kUseBuiltIn, "", "", kOff};
      }
      // row.note is the section name here. The right section in a file named dravenholt.ini makes
      // the feature required; in a settings file of the same kind under another name it is a
      // recommendation, since the player would have to take that file over.
      if (file == kSettingDravenholtIni && SameText(entry.section, row.note)) {
        if (SameText(PathName(path), "dravenholt.ini")) return {kUseRequired, row.target, "", ""};
        return {kUseRecommended, "", "", "in a settings file that the player may take over by hand"};
      }
      return {kUseIneffective, "", "", "Dravenholt CE does not read it here"};
    }
    // Past this line the row is a mapped one, with kSwitch or kActiveAi as its check.
    if (row.use == kUseSessionLimit) return Limited(row, entry);
    std::string value;
    if (row.check == kSwitch) {
      bool on = false;
      if (ParseIniBool(entry.value, on)) value = on ? "1" : "0";
    } else {
      std::int64_t count = 0;
      // A count equal to the limit still takes the first key; one more takes the second.
      if (ParseIniInt(entry.value, count)) value = dvh_active_ai_keys[count > dvh_active_ai_limits[0] ? 1 : 0];
    }
    // An empty value means the text could not be read. One that was read must also be accepted by
    // dvh_config_valid for its session key, or the entry is invalid.
    if (!value.empty() && dvh_config_valid(row.target, value.c_str())) return {row.use, row.target, value, row.note};
    return {kUseInvalid, "", "", kNotAValue};
  }
  for (const SectionRow &row : kSections) {
    if (SameText(entry.section, row.section)) return {row.use, "", "", row.note};
  }
  return {};
}

}  // namespace dvh
