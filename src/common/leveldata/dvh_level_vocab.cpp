/*
 * Holds the fixed vocabulary for judging a custom level: which features the port supports, what
 * kind of problem an issue code stands for, and how far that problem limits play. A code and its
 * subject go through dvh_level_issue_kind, which looks in the code tables and, for features and
 * actions, finds the feature row first. The resulting kind goes through dvh_issue_compat to one of
 * three levels, and dvh_compat_worst joins the levels of several issues. The tables are constant
 * and no state is kept, so calls may come in any order. Returned rows and names are static and
 * must not be freed.
 */
#include "dvh_level_vocab.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Hashed by the launcher as it stands: change nothing in these rows without meaning to.
constexpr dvh_level_feature_t k_features[] = {
    {"KRV_ACTION_99", "Scripted action", DVH_FEATURE_NOT_SUPPORTED, "",
     "an ActionType script (ScriptAT): the port does not run action scripts yet"},
    {"KRV_ACTION_100", "Slow motion for a while", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "the interval is the time between its transitions; kept in saves"},
    {"KRV_ACTION_101", "Set game speed", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "kept in saves, back to normal at each load"},
    {"KRV_ACTION_102", "Set map picture", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "Show Objective shows the picture below the title with Edda's place, instead of KRV's MAP cheat; kept "
     "in saves"},
    {"KRV_ACTION_103", "Reload carried guns", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "the runs left are kept in saves"},
    {"KRV_ACTION_104", "Change health", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "the once-only run is kept in saves"},
    {"KRV_ACTION_105", "Play a video", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "in the game's own video window, the game paused; the run is kept in saves"},
    {"KRV_ACTION_106", "Show hint text", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "menu/hint_strings.txt, kept in saves, ended by the game's own hints"},
    {"KRV_ACTION_107", "Reserved by KRV", DVH_FEATURE_NOT_REQUIRED, "", "KRV makes no action of it"},
    {"KRV_ACTION_108", "Reserved by KRV", DVH_FEATURE_NOT_REQUIRED, "", "KRV makes no action of it"},
    {"KRV_ACTION_109", "Particle colour", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "at each load of the level, as the particles had it when the level ends"},
    {"KRV_ACTION_110", "Fixed speed of an object", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "kept in saves"},
    {"KRV_ACTION_111", "End a fixed speed", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions", ""},
    {"KRV_ACTION_112", "Keyboard and mouse on or off", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "kept in saves, all on at each load"},
    {"KRV_ACTION_113", "AI type of the player", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "of the player's parts alone, kept in saves, as it was at each load"},
    {"KRV_ACTION_114", "Randomized teleport", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "through the game's own teleport"},
    {"KRV_ACTION_115", "Use an object, fire a gun", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "through the game's own use"},
    {"KRV_ACTION_116", "Make an animal jump", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "through the game's own impulse"},
    {"KRV_ACTION_117", "Particle effect", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "through the game's own particles"},
    {"KRV_ACTION_118", "Swap a texture", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "kept in saves, as it was at each load"},
    {"KRV_ACTION_119", "Rain", DVH_FEATURE_NOT_REQUIRED, "",
     "an option of KRV's, off unless its settings turn it on; Dravenholt CE has none"},
    {"KRV_ACTION_120", "Fire count and probability of a trigger", DVH_FEATURE_FULLY_SUPPORTED,
     "src/host/level_actions",
     "the game's saves keep both, the mark of a save the count it starts again with"},
    {"KRV_ACTION_121", "Reload guns", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "carried or not"},
    {"KRV_MAP", "Map picture files (MAPS)", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_custom_level", ""},
    {"KRV_LOADING_PICTURE", "Loading pictures (MAPS/LBG)", DVH_FEATURE_FULLY_SUPPORTED,
     "launcher/level_analysis", "a LoadingImage of fm.ini holds over them"},
    {"KRV_LEVEL_SOUNDS", "Sound files of a level (MAPS/LVL)", DVH_FEATURE_FULLY_SUPPORTED,
     "launcher/level_analysis", "added as Dravenholt CE adds its own"},
    {"KRV_DINOSAUR_SOUNDS", "Sounds of more than 7 kinds of animals", DVH_FEATURE_FULLY_SUPPORTED,
     "src/host/ai_vocals", "30 kinds, as KRV's default"},
    {"KRV_HUD", "Health and ammunition pictures (MAPS/HUD)", DVH_FEATURE_NOT_REQUIRED, "",
     "an option of KRV's, off by default"},
    {"KRV_RANDOMIZER", "Places drawn by lot (MAPS/RAN)", DVH_FEATURE_NOT_REQUIRED, "",
     "an option of KRV's, off by default"},
    {"KRV_NIGHT_MODE", "Night mode (MAPS/NMD)", DVH_FEATURE_NOT_REQUIRED, "",
     "an option of KRV's, off by default"},
    {"KRV_RAIN", "Rain or snow of particles (MAPS/RNE)", DVH_FEATURE_NOT_REQUIRED, "",
     "an option of KRV's, off by default; Dravenholt CE has none, and a level whose package turns it on is "
     "played without it"},
    {"KRV_MENU_TEXTS", "Texts of KRV's menus", DVH_FEATURE_NOT_REQUIRED, "", "the port has its own menus"},
    {"KRV_JUMPS", "Animals that jump as they bite (MAPS/JMP)", DVH_FEATURE_NOT_SUPPORTED, "",
     "Dravenholt CE does not have them"},
    {"KRV_PROJECTILES", "Animals that throw objects (MAPS/SPT)", DVH_FEATURE_NOT_SUPPORTED, "",
     "Dravenholt CE does not have them"},
    {"KRV_PLUGIN", "KRV plugins (MAPS/PLG)", DVH_FEATURE_NOT_SUPPORTED, "",
     "programs of a package are never run"},
    {"KRV_SETTINGS", "Rules changed in KRVconfig.ini", DVH_FEATURE_NOT_SUPPORTED, "",
     "KRV's own settings of the animals, the gravity and the fog"},
    {"CE_START_LEVEL", "StartLevel", DVH_FEATURE_FULLY_SUPPORTED, "launcher/level_analysis", ""},
    {"CE_MOD_PATHS", "ModPaths, UberModPaths", DVH_FEATURE_FULLY_SUPPORTED, "launcher/level_analysis", ""},
    {"CE_KVA_ADDED", "Sound files added (+=)", DVH_FEATURE_FULLY_SUPPORTED, "src/host/stream_vfile", ""},
    {"CE_KVA_REPLACED", "Sound files replaced (=)", DVH_FEATURE_FULLY_SUPPORTED,
     "src/common/dvh_custom_level", ""},
    {"CE_MENU_KVA", "Menu sounds", DVH_FEATURE_NOT_REQUIRED, "", "frontend sound only"},
    {"CE_LOADING_IMAGE", "LoadingImage", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_custom_level", ""},
    {"CE_WIN_MOVIE", "WinMovie", DVH_FEATURE_FULLY_SUPPORTED, "src/host/skip_intro", ""},
    {"CE_MENU_FILES", "Menu replacements", DVH_FEATURE_NOT_REQUIRED, "",
     "the launcher and the game's own Level Select start every level of a package"},
    {"CE_VIDEOS", "Replacement videos", DVH_FEATURE_NOT_REQUIRED, "",
     "opening and ending videos of the frontend; a session starts in its level"},
    {"CE_END_GAME_DDF", "EndGameDDF", DVH_FEATURE_NOT_SUPPORTED, "", "the end screen is the original game's"},
    {"CE_ANIM_SCRIPTS", "Animation scripts", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_custom_level", ""},
    {"CE_SCN_23_25", "Scenes of version 23 to 25", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_scene", ""},
    {"CE_SCN_26", "Scenes of version 26", DVH_FEATURE_FULLY_SUPPORTED, "src/host/scene_scripts",
     "marks of object scripts are read past"},
    {"CE_SCRIPTS", "Object scripts (Squirrel)", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_script_session",
     "a VM for the levels whose scripts act in them: lifecycle, frame and nvram"},
    {"CE_SCRIPT_API", "Dravenholt CE script functions", DVH_FEATURE_NOT_SUPPORTED, "",
     "a function, class or handler of CE's scripting API the port does not have yet "
     "(src/common/dvh_script_registry lists those it has)"},
    {"CE_SCRIPT_FILES", "Object scripts left out", DVH_FEATURE_NOT_SUPPORTED, "",
     "an earlier version left the package's scripts out when it installed it: import it again"},
    {"CE_FULL_RESTART", "DisableSimpleLevelRestart", DVH_FEATURE_FULLY_SUPPORTED, "src/host/level_actions",
     "Restart Level and loads purge the world first"},
    {"CE_DUAL_STOW", "EnableDualStow", DVH_FEATURE_FULLY_SUPPORTED, "src/host/ce_gameplay", ""},
    {"CE_ENHANCED_SKY", "EnhancedSky", DVH_FEATURE_FULLY_SUPPORTED, "src/host/ce_graphics", ""},
    {"CE_WATER_REFRACTION", "WaterRefraction", DVH_FEATURE_FULLY_SUPPORTED, "src/host/ce_graphics", ""},
    {"CE_MAX_ACTIVE_AI", "MaxActiveAi", DVH_FEATURE_FULLY_SUPPORTED, "src/host/active_ai",
     "6 animals, Dravenholt CE's documented most"},
    {"CE_EXTENDED_AI", "EnableAiActivityEx", DVH_FEATURE_NOT_SUPPORTED, "",
     "14 activity classes that the 1998 engine does not have"},
    {"CE_AI_ACTIVATE_DISTANCE", "MaxAiActivateOnRenderDist", DVH_FEATURE_NOT_SUPPORTED, "", ""},
    {"CE_WOOD_SAP", "EnableWoodSapParticles", DVH_FEATURE_NOT_SUPPORTED, "", ""},
    {"CE_MESH_HEAP", "MeshHeapSize", DVH_FEATURE_FULLY_SUPPORTED, "src/host/engine_heaps",
     "by the size of the content"},
    {"CE_MESH_FACES", "Meshes past 2048 polygons", DVH_FEATURE_FULLY_SUPPORTED, "src/host/engine_heaps",
     "by the size of the content, up to 8192"},
    {"CE_TERRAIN_NODES", "ExtraTerrainNodes", DVH_FEATURE_FULLY_SUPPORTED, "src/host/engine_heaps", ""},
    {"CE_TEXTURE_POOL", "Texture sets past 128 MB", DVH_FEATURE_FULLY_SUPPORTED, "src/host/engine_heaps",
     "by the size of the content, up to 256 MB"},
    {"CE_TEXHW_BMP", "texhw colour textures, BMP", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_texhw",
     "8, 24 and 32 bits; hardware renderers"},
    {"CE_TEXHW_TGA", "texhw colour textures, TGA", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_texhw",
     "hardware renderers"},
    {"CE_TEXHW_DDS", "texhw colour textures, DDS", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_texhw",
     "DXT1 to DXT5 and uncompressed, with their mips; hardware renderers"},
    {"CE_TEXHW_ODD_SIZE", "texhw over a texture whose sides are no powers of two", DVH_FEATURE_NOT_SUPPORTED,
     "", "the engine's surface is larger than the texture"},
    {"CE_TEXHW_BUMPED", "texhw textures of meshes the original game bump-maps", DVH_FEATURE_NOT_SUPPORTED, "",
     "the engine draws those meshes on the CPU"},
    {"CE_NORMAL_MAPS", "texhw normal maps of other meshes", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_lit",
     "hardware renderers; a vertex's normal is told from its own light and the faces around it"},
    {"CE_SKY", "Custom sky: DOME, BODY, STRIP", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_sky",
     "hardware renderers"},
    {"CE_SKY_2X", "Custom sky: 2X blend modes", DVH_FEATURE_FULLY_SUPPORTED, "src/common/dvh_sky",
     "hardware renderers"},
    {"CE_SKY_STARS", "Custom sky: STARS, METEORS", DVH_FEATURE_NOT_SUPPORTED, "",
     "no level of the corpus has them"},
    {"CE_TERRAIN_CULL_BIAS", "TerrainBackfaceCullBias", DVH_FEATURE_FULLY_SUPPORTED, "src/host/engine_heaps",
     "of the hardware renderers' terrain"},
};
// Adding or removing a row stops the build until this number is changed too, so the table cannot
// grow or shrink unnoticed.
static_assert(sizeof k_features / sizeof k_features[0] == 74);

// One exact issue code with its kind. Codes that follow a pattern need no row, since
// dvh_level_issue_kind tests for those after the table.
struct CodeKind {
  const char *code;
  dvh_issue_kind_t kind;
};

// Searched before the patterns, so a row here wins over them. MALFORMED_WORLD would get the same
// kind from its prefix, while codes such as NOT_A_SCENE or CASE_COLLISION match no pattern and
// would be unclassified without their row.
constexpr CodeKind k_codes[] = {
    {"MISSING_REQUIRED_WORLD", DVH_ISSUE_MISSING_FILE},
    {"MISSING_REQUIRED_TERRAIN", DVH_ISSUE_MISSING_FILE},
    {"MISSING_REQUIRED_TEXTURE_SET", DVH_ISSUE_MISSING_FILE},
    {"MISSING_TEXTURES", DVH_ISSUE_MISSING_FILE},
    {"CURVED_BUMP_NOT_IN_SET", DVH_ISSUE_INCOMPATIBLE},
    {"UNSUPPORTED_SCENE_FORMAT", DVH_ISSUE_INCOMPATIBLE},
    {"MALFORMED_WORLD", DVH_ISSUE_DAMAGED_FILE},
    {"MALFORMED_SCENE", DVH_ISSUE_DAMAGED_FILE},
    {"NOT_A_SCENE", DVH_ISSUE_DAMAGED_FILE},
    {"UNREAD_SCENE", DVH_ISSUE_DAMAGED_FILE},
    {"CASE_COLLISION", DVH_ISSUE_DAMAGED_FILE},
    {"README_FILE_ABSENT", DVH_ISSUE_UNCONFIRMED},
    {"README_NOT_FOLLOWED", DVH_ISSUE_UNCONFIRMED},
    {"TARGET_TAKEN", DVH_ISSUE_UNCONFIRMED},
    {"TEXTURE_UNUSABLE", DVH_ISSUE_UNCONFIRMED},
};
// The same guard as for the features: a new code has to be counted here as well.
static_assert(sizeof k_codes / sizeof k_codes[0] == 15);

// Features whose absence leaves a level playable with less; every other unsupported one makes
// it incompatible.
constexpr const char *k_missing_features[] = {
    "KRV_ACTION_99",           "KRV_JUMPS",   "KRV_PROJECTILES",   "KRV_PLUGIN",      "KRV_SETTINGS",
    "CE_END_GAME_DDF",         "CE_SCRIPTS",  "CE_SCRIPT_API",     "CE_SCRIPT_FILES", "CE_EXTENDED_AI",
    "CE_AI_ACTIVATE_DISTANCE", "CE_WOOD_SAP", "CE_TEXHW_ODD_SIZE", "CE_TEXHW_BUMPED", "CE_SKY_STARS",
};

// Configuration warnings that leave a level in doubt but playable. config_unsafe_path is not among
// them because it has its own, graver kind, and a warning in neither place is unclassified.
constexpr const char *k_unconfirmed_warnings[] = {
    "config_active_fm_missing",    "config_invalid_value",
    "config_loading_image",        "config_mod_path_missing",
    "config_several_engine_files", "config_several_fan_missions",
    "config_several_kv_mod",       "config_kva_twice",
    "config_kva_unusable",         "config_twice",
    "config_unreadable",
};

// N is taken from the array itself, so a list can grow without a count to keep in step. The match
// is exact and case-sensitive, and text must not be null.
template <size_t N>
bool listed(const char *const (&list)[N], const char *text) {
  for (const char *entry : list)
    if (strcmp(entry, text) == 0) return true;
  return false;
}

// Goes by the row's name and does not look at its status. KRV_JUMPS gives a missing feature, while
// KRV_MAP would give incompatible although it is supported, so ask this for features already
// reported as a problem.
dvh_issue_kind_t feature_kind(const dvh_level_feature_t *feature) {
  // An unknown feature or action arrives here as null and stays unclassified, rather than being
  // called incompatible.
  if (!feature) return DVH_ISSUE_UNCLASSIFIED;
  return listed(k_missing_features, feature->name) ? DVH_ISSUE_MISSING_FEATURE : DVH_ISSUE_INCOMPATIBLE;
}

// The action row of "ActionType <decimal number>", nothing after the digits.
const dvh_level_feature_t *action_subject(const char *subject) {
  static constexpr char k_prefix[] = "ActionType ";
  // sizeof counts the terminator, so 1 is taken off: the 11 characters of the prefix are compared,
  // the space included. The same sum finds the first digit below.
  if (!subject || strncmp(subject, k_prefix, sizeof k_prefix - 1) != 0) return nullptr;
  const char *digits = subject + sizeof k_prefix - 1;
  char *end = nullptr;
  // Base 10 is given outright, so "010" is read as 10 and not as octal 8.
  long number = strtol(digits, &end, 10);
  // The first test catches a subject with no number after the prefix, the second anything left
  // behind it: "ActionType 104x" stops at the x and gives null.
  if (end == digits || *end != '\0') return nullptr;
  // long can be wider than 32 bits, so the range is tested before the cast; otherwise 4294967395
  // would be cut to 99 and find a real action. The lower bound is written as a difference because
  // 2147483648 does not fit a 32-bit long.
  if (number < -2147483647L - 1 || number > 2147483647L) return nullptr;
  // "ActionType 104" ends at the row KRV_ACTION_104. A number without a row gives null, the same
  // as a subject that cannot be read.
  return dvh_level_action_feature(int32_t(number));
}

}  // namespace

// Null past either end lets a caller walk the table from 0 until it gets null, without knowing the
// number of rows.
extern "C" const dvh_level_feature_t *dvh_level_feature_at(int32_t index) {
  // The row count is cast to a signed type, so that both tests compare signed values and a
  // negative index is not turned into a huge one.
  if (index < 0 || index >= int32_t(sizeof k_features / sizeof k_features[0])) return nullptr;
  return &k_features[index];
}

// Compares names exactly, upper and lower case apart, from the first row on. A null name and an
// unknown one both give null, so callers test one result.
extern "C" const dvh_level_feature_t *dvh_level_feature(const char *name) {
  if (!name) return nullptr;
  for (const dvh_level_feature_t &row : k_features)
    if (strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

// Makes the row's name from the number and looks that up, so a new action needs a row in the table
// and no change here. Rows exist for 99 to 121; other numbers give null.
extern "C" const dvh_level_feature_t *dvh_level_action_feature(int32_t type) {
  // Room enough for any value: 11 characters of prefix, up to 11 for -2147483648 and the
  // terminator make 23.
  char name[32];
  snprintf(name, sizeof name, "KRV_ACTION_%d", type);
  return dvh_level_feature(name);
}

// A feature that is not required counts as playable, since the level does without it. Partial
// support does not count, and neither does an unknown or null name, for which the lookup gives no
// row.
extern "C" int dvh_level_feature_playable(const char *name) {
  const dvh_level_feature_t *row = dvh_level_feature(name);
  return row && (row->status == DVH_FEATURE_FULLY_SUPPORTED || row->status == DVH_FEATURE_NOT_REQUIRED);
}

// Takes a plain integer, so a value outside the enum can come in; it gets "UNKNOWN" instead of a
// null pointer.
extern "C" const char *dvh_feature_status_name(int32_t status) {
  switch (status) {
    case DVH_FEATURE_FULLY_SUPPORTED:
      return "FULLY_SUPPORTED";
    case DVH_FEATURE_PARTIALLY_SUPPORTED:
      return "PARTIALLY_SUPPORTED";
    case DVH_FEATURE_NOT_SUPPORTED:
      return "NOT_SUPPORTED";
    case DVH_FEATURE_NOT_REQUIRED:
      return "NOT_REQUIRED";
    default:
      return "UNKNOWN";
  }
}

// The order of the tests matters: readiness first, then the codes that need their subject, then
// exact codes, then patterns. A code that passes through them all is unclassified.
extern "C" dvh_issue_kind_t dvh_level_issue_kind(const char *code, const char *subject, int ready) {
  // Comes before the code is looked at: for a level that is ready, even an unknown or null code is
  // a mere note.
  if (ready) return DVH_ISSUE_NOTE;
  if (!code || !*code) return DVH_ISSUE_UNCLASSIFIED;
  // The subject is the feature's name here. A null subject finds no row and so ends as
  // unclassified.
  if (strcmp(code, "UNSUPPORTED_FEATURE") == 0) return feature_kind(dvh_level_feature(subject));
  // The subject is text such as "ActionType 99", which leads to KRV_ACTION_99 and so to a missing
  // feature.
  if (strcmp(code, "UNSUPPORTED_ACTION") == 0) return feature_kind(action_subject(subject));
  if (strcmp(code, "CONFIG_WARNING") == 0) {
    // Tested here because strcmp and listed below cannot take null.
    if (!subject) return DVH_ISSUE_UNCLASSIFIED;
    // Tested apart from the list, so that an unsafe path is reported as a security matter and
    // makes the level invalid, not just limited.
    if (strcmp(subject, "config_unsafe_path") == 0) return DVH_ISSUE_SECURITY;
    return listed(k_unconfirmed_warnings, subject) ? DVH_ISSUE_UNCONFIRMED : DVH_ISSUE_UNCLASSIFIED;
  }
  for (const CodeKind &row : k_codes)
    if (strcmp(row.code, code) == 0) return row.kind;
  // Matches anywhere in the code, so forms such as EXCEEDS and EXCEEDED count too. It stands
  // before the prefixes, so a code that begins with INVALID_ and also has EXCEED in it is an
  // engine limit.
  if (strstr(code, "EXCEED")) return DVH_ISSUE_ENGINE_LIMIT;
  // 8 and 10 are the lengths of the two prefixes, underscore included, and must change with them.
  if (strncmp(code, "INVALID_", 8) == 0 || strncmp(code, "MALFORMED_", 10) == 0)
    return DVH_ISSUE_DAMAGED_FILE;
  return DVH_ISSUE_UNCLASSIFIED;
}

extern "C" const char *dvh_issue_kind_name(uint32_t kind) {
  // The position is the kind's number, so the order must follow the values of dvh_issue_kind_t. A
  // new kind needs its name here and a new bound below.
  static constexpr const char *k_names[] = {"note",         "missing feature", "unconfirmed",
                                            "missing file", "damaged file",    "incompatible",
                                            "engine limit", "security",        "unclassified"};
  // The kind is unsigned, so one comparison covers the range. 9 and above get the last name,
  // "unclassified".
  return kind < 9 ? k_names[kind] : k_names[8];
}

// Relies on the numeric order of the kinds: 0 is a note, 1 and 2 are a missing feature and an
// unconfirmed matter. From 3 up, unclassified and unknown numbers included, the level is invalid,
// so a doubtful kind is not taken for a playable one.
extern "C" dvh_compat_t dvh_issue_compat(uint32_t kind) {
  if (kind == 0) return DVH_COMPAT_READY;
  if (kind <= 2) return DVH_COMPAT_LIMITED;
  return DVH_COMPAT_INVALID;
}

// Works because a higher number is a worse level: ready is 0, limited 1, invalid 2. To judge
// several issues, start from 0 and join them one by one; levels 0, 1 and 0 give 1.
extern "C" dvh_compat_t dvh_compat_worst(uint32_t a, uint32_t b) {
  return dvh_compat_t(a > b ? a : b);
}

// The short words that dvh_compat_parse reads back, so a change here also changes what it accepts.
// Numbers above 1 give "invalid".
extern "C" const char *dvh_compat_name(uint32_t level) {
  return level == 0 ? "ready" : level == 1 ? "limited" : "invalid";
}

// The wording for display, with the same limits as dvh_compat_name; keep the two in step. These
// titles are not read back by dvh_compat_parse.
extern "C" const char *dvh_compat_title(uint32_t level) {
  return level == 0 ? "READY" : level == 1 ? "LIMITED COMPATIBILITY" : "INVALID / UNSAFE";
}

// Reads a level by comparing the text with what dvh_compat_name gives for 0, 1 and 2, so the words
// are kept in one place. The match is exact: "limited" gives level 1, "LIMITED" gives 0 as a
// failure.
extern "C" int dvh_compat_parse(const char *text, dvh_compat_t *out) {
  if (!text) return 0;
  for (uint32_t level = 0; level < 3; ++level)
    if (strcmp(text, dvh_compat_name(level)) == 0) {
      // out may be null when the caller just wants to know whether the word is valid. On failure
      // it is not written, so a default set beforehand stays.
      if (out) *out = dvh_compat_t(level);
      return 1;
    }
  return 0;
}
