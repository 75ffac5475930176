// The key table and the rule of every key of the settings file.
#include "dvh_settings.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_l10n.h"
#include "settings_editions.h"
#include "settings_internal.h"

extern "C" {

// Turns the text of single settings into typed fields of dvh_config_t, and stored indexes back
// into their words. This table supplies the defaults: dvh_config_defaults sends each row through
// dvh_config_apply, the same path a line of the file takes, so a default text must pass its own
// key's rule or the field stays zero. dvh_config_load_why starts from those defaults and applies
// the file's lines over them. The language is settled in a second step, when
// dvh_config_select_language is given a version id. The tables here are constant; what changes
// lives in the caller's record.
const dvh_setting_t dvh_settings[DVH_SETTINGS_COUNT] = {
    {"show_launcher", "1"},
    {"display_mode", "windowed"},
    {"monitor", "1"},
    {"window_size", "auto"},
    {"presentation", "letterbox"},
    {"renderer", "auto"},
    {"graphics_card", ""},
    {"render_resolution", "native"},
    {"aspect_ratio", "16:9"},
    {"texture_filter", "anisotropic16"},
    {"msaa", "4"},
    {"vsync", "1"},
    {"ambient_occlusion", "medium"},
    {"show_fps", "1"},
    {"show_frame_counter", "0"},
    {"skip_intro", "0"},
    {"video_subtitles", "1"},
    {"show_resolution_title", "0"},
    {"language", "en"},
    {"game_version", ""},
    {"dual_stow", "1"},
    {"max_object_detail", "0"},
    {"active_ai", "enhanced"},
    {"water_refraction", "1"},
    {"enhanced_sky", "1"},
    {"fog_enabled", "1"},
    {"shadows_enabled", "1"},
    {"minimap", "1"},
    {"compass", "1"},
    {"waypoints", "1"},
    {"quick_save_key", "F7"},
    {"quick_load_key", "F8"},
    {"official_patch_117", "1"},
    {"fov", "75"},
    {"mouse_sensitivity", "1.00"},
    {"cheat_movement_speed", "1"},
    {"cheat_jump_height", "1"},
    {"cheat_invulnerability", "0"},
    {"cheat_infinite_ammo", "0"},
    {"cheat_freeze_dinosaurs", "0"},
    {"cheat_super_health", "0"},
    {"gamepad_glyphs", "automatic"},
    {"gamepad_look_sensitivity_x", "100"},
    {"gamepad_look_sensitivity_y", "100"},
    {"gamepad_invert_y", "0"},
    {"gamepad_stick_deadzone", "15"},
    {"gamepad_trigger_deadzone", "12"},
    {"gamepad_bind_jump", "south"},
    {"gamepad_bind_crouch", "east"},
    {"gamepad_bind_crouch_toggle", "leftstick"},
    {"gamepad_bind_use", "righttrigger"},
    {"gamepad_bind_hand", "lefttrigger"},
    {"gamepad_bind_grab", "west"},
    {"gamepad_bind_throw", "north"},
    {"gamepad_bind_stow", "dpup"},
    {"gamepad_bind_wrist", "leftshoulder"},
    {"gamepad_bind_arm", "rightshoulder"},
};

const char *const dvh_active_ai_keys[2] = {"original", "enhanced"};
// Runs parallel to dvh_active_ai_keys: "original" pairs with 3 and "enhanced" with 6, so both
// arrays must keep the same order.
const int32_t dvh_active_ai_limits[2] = {3, 6};

}  // extern "C"

namespace {

// In this list and the ones below, a word's position is the number stored in the config, and the
// name functions turn it back into the word. Reordering a list or inserting in its middle changes
// what the stored numbers mean; "borderless", for example, is 1.
const char *const k_display_modes[] = {"windowed", "borderless"};
const char *const k_presentations[] = {"letterbox", "stretch"};
// The position of "software" has to agree with DVH_RENDERER_SOFTWARE, because apply_key compares
// the found index with that constant to set hardware_renderer.
const char *const k_renderers[] = {"auto", "d3d11", "vulkan", "software"};
const char *const k_presets[] = {"original", "720p", "1080p", "1440p", "4k", "native"};
const char *const k_aspects[] = {"4:3", "16:9", "16:10", "21:9", "32:9"};
const char *const k_filters[] = {"original",     "nearest",      "bilinear",
                                 "anisotropic4", "anisotropic8", "anisotropic16"};
const char *const k_ao[] = {"off", "low", "medium", "high", "ultra"};
// A reference to the array, not a pointer, so the length 2 stays part of the type and word_name
// can deduce N from it.
const char *const (&k_active_ai)[2] = dvh_active_ai_keys;

// Position of text in the list, or -1 when no word matches. N is deduced from the array, so a list
// can grow without a count to update here.
template <size_t N>
int word_index(const char *const (&words)[N], const char *text, bool any_case) {
  for (size_t i = 0; i < N; ++i) {
    if ((any_case ? strcasecmp(words[i], text) : std::strcmp(words[i], text)) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The reverse of word_index. An index outside the list gives an empty string and never null, which
// also covers the -1 that render_preset holds for an explicit size.
template <size_t N>
const char *word_name(const char *const (&words)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? words[index] : "";
}

// A decimal number read whole by strtol (leading blanks and a sign allowed).
bool parse_long(const char *text, long *out) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would otherwise reject a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // end equals text when no digit was read, as for an empty value; a remaining character rejects
  // texts such as "12px".
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = value;
  return true;
}

// A number read whole by strtod and finite.
bool parse_number(const char *text, double *out) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // The finite test refuses "nan" and "inf", which strtod reads as numbers, and also "1e999",
  // which overflows to infinity.
  if (end == text || *end != '\0' || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// "%dx%d" with nothing after it, width 320..16384, height 240..16384.
bool parse_size(const char *text, int32_t *width, int32_t *height) {
  int w = 0, h = 0, used = 0;
  // %n stores how many characters were consumed and is not counted in the result, hence the 2.
  // "1280x720" sets used to 8, where the terminator stands; "1280x720p" leaves a 'p' there and
  // fails. The outputs are written only after all checks pass.
  if (std::sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used] != '\0') return false;
  if (w < 320 || w > 16384 || h < 240 || h > 16384) return false;
  *width = w;
  *height = h;
  return true;
}

// Copies whole or not at all: capacity includes the terminator, so a buffer of 8 takes at most 7
// characters, and a longer text returns false with out untouched.
bool copy_text(char *out, size_t capacity, const char *text) {
  const size_t length = std::strlen(text);
  if (length >= capacity) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// Every boolean key and its field.
struct BoolKey {
  const char *key;
  // A pointer to member, so one loop in apply_key can set whichever field the row names.
  int32_t dvh_config_t::*field;
};

// A new boolean key needs a row here to be accepted and a row in dvh_settings for its default;
// without the latter the field starts at 0 from the memset.
const BoolKey k_bool_keys[] = {
    {"show_launcher", &dvh_config_t::show_launcher},
    {"vsync", &dvh_config_t::vsync},
    {"show_fps", &dvh_config_t::show_fps},
    {"show_frame_counter", &dvh_config_t::show_frame_counter},
    {"show_resolution_title", &dvh_config_t::show_resolution_title},
    {"skip_intro", &dvh_config_t::skip_intro},
    {"video_subtitles", &dvh_config_t::video_subtitles},
    {"dual_stow", &dvh_config_t::dual_stow},
    {"max_object_detail", &dvh_config_t::max_object_detail},
    {"water_refraction", &dvh_config_t::water_refraction},
    {"enhanced_sky", &dvh_config_t::enhanced_sky},
    {"fog_enabled", &dvh_config_t::fog_enabled},
    {"shadows_enabled", &dvh_config_t::shadows_enabled},
    {"minimap", &dvh_config_t::minimap},
    {"compass", &dvh_config_t::compass},
    {"waypoints", &dvh_config_t::waypoints},
    {"official_patch_117", &dvh_config_t::official_patch_117},
};

// Every key whose value is one word of a list.
struct WordKey {
  const char *key;
  int32_t dvh_config_t::*field;
  const char *const *words;
  // Must equal the length of words, since the array has become a plain pointer and its size is
  // lost. Too large a count would make words_find read past the list.
  int count;
  bool any_case;
};

const WordKey k_word_keys[] = {
    {"display_mode", &dvh_config_t::display_mode, k_display_modes, 2, true},
    {"presentation", &dvh_config_t::presentation, k_presentations, 2, true},
    {"aspect_ratio", &dvh_config_t::aspect_ratio, k_aspects, 5, false},
    {"texture_filter", &dvh_config_t::texture_filter, k_filters, 6, true},
    {"ambient_occlusion", &dvh_config_t::ambient_occlusion, k_ao, 5, true},
    {"active_ai", &dvh_config_t::active_ai, k_active_ai, 2, true},
};

// Does the work of word_index for a table row, where the list length is known only at run time.
int words_find(const WordKey &row, const char *text) {
  for (int i = 0; i < row.count; ++i) {
    const int cmp = row.any_case ? strcasecmp(row.words[i], text) : std::strcmp(row.words[i], text);
    if (cmp == 0) return i;
  }
  return -1;
}

// The digit of "script_user<d>_key", 1..8; 0 for any other key.
int script_key_digit(const char *key) {
  // The prefix is 11 characters long, so key[11] is the digit's place. If the key ends there, the
  // terminator fails the range test before key + 12 is read. "script_user3_key" gives 3.
  if (std::strncmp(key, "script_user", 11) != 0) return 0;
  const char digit = key[11];
  if (digit < '1' || digit > '8' || std::strcmp(key + 12, "_key") != 0) return 0;
  return digit - '0';
}

// Applies one key to c; false leaves c in an unspecified state (the caller works on a copy).
bool apply_key(dvh_config_t &c, const char *key, const char *value) {
  // Gamepad keys have their own table and rules, and a refused gamepad value ends here without
  // trying the other groups.
  if (dvh_gamepad_is_key(key)) return dvh_gamepad_apply(&c.gamepad, key, value) != 0;
  for (const BoolKey &row : k_bool_keys) {
    if (std::strcmp(row.key, key) != 0) continue;
    int flag = 0;
    // Parsed into a local int first, so the field is assigned only when the word was recognised.
    if (!dvh_parse_bool(value, &flag)) return false;
    c.*row.field = flag;
    return true;
  }
  for (const WordKey &row : k_word_keys) {
    if (std::strcmp(row.key, key) != 0) continue;
    const int index = words_find(row, value);
    if (index < 0) return false;
    c.*row.field = index;
    return true;
  }
  for (const dvh_cheat_info_t &cheat : dvh_cheats) {
    // A cheat that is not saved is passed over, so its key in the file falls through to the end
    // and is refused like an unknown one. The cheat's id is the slot its value takes in
    // cheat_values.
    if (!dvh_cheat_is_saved(&cheat) || std::strcmp(cheat.key, key) != 0) continue;
    return dvh_cheat_parse(&cheat, value, &c.cheat_values[cheat.id]) != 0;
  }
  if (std::strcmp(key, "monitor") == 0) {
    long number = 0;
    // Out of range is refused, not clamped: 0 and 17 both leave the earlier monitor in place.
    if (!parse_long(value, &number) || number < 1 || number > 16) return false;
    c.monitor = static_cast<int32_t>(number);
    return true;
  }
  // "auto" is stored as 0 by 0, a pair parse_size cannot produce because its smallest size is
  // 320x240, so the two cases stay distinct.
  if (std::strcmp(key, "window_size") == 0) {
    if (strcasecmp(value, "auto") == 0) {
      c.window_width = c.window_height = 0;
      return true;
    }
    return parse_size(value, &c.window_width, &c.window_height);
  }
  if (std::strcmp(key, "renderer") == 0) {
    const int index = word_index(k_renderers, value, true);
    if (index < 0) return false;
    c.renderer = index;
    c.hardware_renderer = index != DVH_RENDERER_SOFTWARE;
    return true;
  }
  if (std::strcmp(key, "graphics_card") == 0)
    return copy_text(c.graphics_card, sizeof c.graphics_card, value);
  // A preset and an explicit size exclude each other, and each branch resets the other's fields:
  // "1080p" stores preset 2 with size 0 by 0, while "1600x900" stores that size with preset -1.
  if (std::strcmp(key, "render_resolution") == 0) {
    const int preset = word_index(k_presets, value, true);
    if (preset >= 0) {
      c.render_preset = preset;
      c.render_width = c.render_height = 0;
      return true;
    }
    if (!parse_size(value, &c.render_width, &c.render_height)) return false;
    c.render_preset = -1;
    return true;
  }
  if (std::strcmp(key, "msaa") == 0) {
    long samples = 0;
    if (!parse_long(value, &samples)) return false;
    if (samples != 0 && samples != 1 && samples != 2 && samples != 4 && samples != 8) return false;
    // 0 and 1 are both stored as 1, so the field holds only 1, 2, 4 or 8.
    c.msaa = samples == 0 ? 1 : static_cast<int32_t>(samples);
    return true;
  }
  if (std::strcmp(key, "language") == 0) {
    if (!dvh_language_known(value)) return false;
    copy_text(c.language, sizeof c.language, value);
    // Marks a direct choice, which makes dvh_config_select_language leave the language alone.
    // Defaults and file loading also pass through here and therefore clear the flag afterwards.
    c.language_chosen = 1;
    return true;
  }
  if (std::strcmp(key, "game_version") == 0) {
    // An empty value is accepted and means that no edition is named; any other text must be an
    // edition that dvh_settings_edition_index finds.
    if (*value != '\0' && dvh_settings_edition_index(value) < 0) return false;
    return copy_text(c.game_version, sizeof c.game_version, value);
  }
  // Both keys share one rule and differ first at position 6, 's' in "quick_save_key" and 'l' in
  // "quick_load_key", which picks the field. A third key added to this test would need another way
  // to choose.
  if (std::strcmp(key, "quick_save_key") == 0 || std::strcmp(key, "quick_load_key") == 0) {
    const int vk = dvh_hotkey_vk(value);
    if (vk == 0) return false;
    (key[6] == 's' ? c.quick_save_key : c.quick_load_key) = vk;
    return true;
  }
  // Rounds to the nearest degree with halves going up, then bounds the result instead of refusing
  // it: 74.5 gives 75 and 200 gives 110. Only text that is not a finite number is rejected.
  if (std::strcmp(key, "fov") == 0) {
    double degrees = 0;
    if (!parse_number(value, &degrees)) return false;
    // Clamp in double first: a value far out of range must not overflow the conversion.
    double rounded = std::floor(degrees + 0.5);
    if (rounded < 60) rounded = 60;
    if (rounded > 110) rounded = 110;
    c.fov = dvh_fov_clamp(static_cast<int>(rounded));
    return true;
  }
  if (std::strcmp(key, "mouse_sensitivity") == 0) {
    double number = 0;
    if (!parse_number(value, &number)) return false;
    // A large number goes straight to the upper bound. Converted to float, something like 1e300
    // would not fit, and the clamp answers 1.0 for a value that is not finite.
    c.mouse_sensitivity = number > 1000 ? 4.0f : dvh_mouse_sensitivity_clamp(static_cast<float>(number));
    return true;
  }
  if (const int digit = script_key_digit(key)) {
    const int vk = dvh_script_user_key_vk(value);
    // Only a negative result is an error here, because "None" legitimately gives 0; the hotkeys
    // above refuse 0.
    if (vk < 0) return false;
    c.script_user_keys[digit - 1] = vk;
    return true;
  }
  // The text after the 9 characters of "language_" is the version id, the same form
  // dvh_language_key builds. The plain "language" key was handled earlier and lacks the
  // underscore, so it cannot match here.
  if (std::strncmp(key, "language_", 9) == 0) {
    const int row = dvh_settings_edition_index(key + 9);
    if (row < 0 || row >= DVH_EDITION_COUNT || !dvh_language_known(value)) return false;
    return copy_text(c.edition_languages[row], sizeof c.edition_languages[row], value);
  }
  // "settings_version" and every unknown key.
  return false;
}

}  // namespace

extern "C" {

const char *dvh_display_mode_name(int mode) {
  return word_name(k_display_modes, mode);
}
const char *dvh_presentation_name(int kind) {
  return word_name(k_presentations, kind);
}
const char *dvh_renderer_name(int kind) {
  return word_name(k_renderers, kind);
}
const char *dvh_texture_filter_name(int filter) {
  return word_name(k_filters, filter);
}
const char *dvh_ambient_occlusion_name(int level) {
  return word_name(k_ao, level);
}
const char *dvh_active_ai_name(int mode) {
  return word_name(k_active_ai, mode);
}
const char *dvh_render_preset_name(int preset) {
  return word_name(k_presets, preset);
}
const char *dvh_aspect_name(int index) {
  return word_name(k_aspects, index);
}

// Clears first, so fields without a table row, such as plain_language and edition_languages, start
// as zero bytes.
void dvh_config_defaults(dvh_config_t *config) {
  if (!config) return;
  std::memset(config, 0, sizeof *config);
  for (const dvh_setting_t &setting : dvh_settings)
    dvh_config_apply(config, setting.key, setting.default_text);
  // These keys have no row in dvh_settings. The codes are those of the digit characters, '1' for
  // the first, the same values dvh_script_user_key_vk returns for "1", "2" and so on.
  for (int i = 0; i < DVH_SCRIPT_USER_KEY_COUNT; ++i) config->script_user_keys[i] = '1' + i;
  // Applying the default "language" row has just set this flag, and a default is not a choice.
  config->language_chosen = 0;
}

int dvh_config_apply(dvh_config_t *config, const char *key, const char *value) {
  if (!config || !key || !value) return 0;
  // apply_key may fail after changing part of the record, so it works on a copy that replaces the
  // original only on success. A refused value thus leaves config as it was.
  dvh_config_t copy = *config;
  if (!apply_key(copy, key, value)) return 0;
  *config = copy;
  return 1;
}

// Tries the value on a throwaway record of defaults, so the answer does not depend on the current
// settings. A null key or value gives 0.
int dvh_config_valid(const char *key, const char *value) {
  dvh_config_t config;
  dvh_config_defaults(&config);
  return dvh_config_apply(&config, key, value);
}

// Keys without a table row, such as "settings_version" or "script_user1_key", give null. That
// differs from an empty default like that of "graphics_card".
const char *dvh_default_value(const char *key) {
  if (!key) return nullptr;
  for (const dvh_setting_t &setting : dvh_settings)
    if (std::strcmp(setting.key, key) == 0) return setting.default_text;
  return nullptr;
}

// Leaves *out untouched when the word is unknown, so a caller's preset value survives; case is
// ignored.
int dvh_parse_bool(const char *text, int *out) {
  if (!text || !out) return 0;
  static const char *const k_true[] = {"1", "on", "yes", "true"};
  static const char *const k_false[] = {"0", "off", "no", "false"};
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(text, k_true[i]) == 0) {
      *out = 1;
      return 1;
    }
    if (strcasecmp(text, k_false[i]) == 0) {
      *out = 0;
      return 1;
    }
  }
  return 0;
}

int dvh_fov_clamp(int degrees) {
  return degrees < 60 ? 60 : degrees > 110 ? 110 : degrees;
}

float dvh_mouse_sensitivity_clamp(float value) {
  if (!std::isfinite(value)) return 1.0f;
  if (value < 0.25f) value = 0.25f;
  if (value > 4.0f) value = 4.0f;
  return truncf(value / 0.05f + 0.5f) * 0.05f;
}

// Clamps before printing, so the text shows the stepped value: 1.03 is written as "1.05".
void dvh_mouse_sensitivity_text(char *buffer, size_t size, float value) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, "%.2f", static_cast<double>(dvh_mouse_sensitivity_clamp(value)));
}

// The third column repeats the defaults of the same keys in dvh_settings, so a changed default has
// to be changed in both tables.
const dvh_hotkey_t dvh_hotkeys[DVH_HOTKEY_COUNT] = {
    {"quick_save_key", "Quick Save", "F7",
     "Saves the game at once in its own Quick Save slot, without touching your other saves. Works while playing a "
     "level."},
    {"quick_load_key", "Quick Load", "F8", "Loads the Quick Save. Nothing happens when there is none yet."},
};

// The only key names a hotkey setting accepts. No row may use code 0, since dvh_hotkey_vk returns
// 0 for an unknown name.
const dvh_hotkey_choice_t dvh_hotkey_choices[DVH_HOTKEY_CHOICE_COUNT] = {
    {"F6", 117},    {"F7", 118},  {"F8", 119}, {"F9", 120},    {"Insert", 45},
    {"Delete", 46}, {"Home", 36}, {"End", 35}, {"PageUp", 33}, {"PageDown", 34}};

int dvh_hotkey_vk(const char *name) {
  if (!name) return 0;
  for (const dvh_hotkey_choice_t &row : dvh_hotkey_choices)
    if (strcasecmp(row.name, name) == 0) return row.vk;
  return 0;
}

int dvh_script_user_key_vk(const char *name) {
  if (!name) return -1;
  // A single letter or digit is its own name, and its code is the upper-case character: "a" and
  // "A" both give 65. An empty name skips this and ends as -1.
  if (name[0] != '\0' && name[1] == '\0' && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  static const struct {
    const char *name;
    int vk;
  } k_keys[] = {{"None", 0},   {"Shift", 16},    {"Control", 17}, {"Alt", 18},    {"Tab", 9},
                {"Space", 32}, {"Backspace", 8}, {"Enter", 13},   {"PageUp", 33}, {"PageDown", 34},
                {"End", 35},   {"Home", 36},     {"Left", 37},    {"Up", 38},     {"Right", 39},
                {"Down", 40},  {"Insert", 45},   {"Delete", 46}};
  for (const auto &row : k_keys)
    if (strcasecmp(row.name, name) == 0) return row.vk;
  return -1;
}

int dvh_language_known(const char *code) {
  return dvh_l10n_language(code) ? 1 : 0;
}

const char *dvh_language_infer(const char *game_text, const char *subtitles) {
  return dvh_l10n_infer_language(game_text, subtitles);
}

int dvh_language_key(const char *version_id, char *buffer, size_t size) {
  if (!version_id || !buffer || size == 0) return 0;
  const int written = std::snprintf(buffer, size, "language_%s", version_id);
  // snprintf returns the full length without the terminator, so a result equal to size already
  // means a cut key. "language_en-116" has 15 characters and needs 16 bytes. After a 0 the buffer
  // may hold the cut text.
  return written >= 0 && static_cast<size_t>(written) < size ? 1 : 0;
}

// Tries the wanted language first, then the fallback for "en-116" only, then the edition's own
// language, and last "en". A known language is returned as the code of its language record, not as
// the caller's spelling.
const char *dvh_language_for(const char *version_id, const char *wanted, const char *fallback) {
  if (dvh_language_known(wanted)) return dvh_l10n_language(wanted)->code;
  if (!version_id) return "en";
  if (strcasecmp(version_id, "en-116") == 0 && dvh_language_known(fallback))
    return dvh_l10n_language(fallback)->code;
  const char *own = dvh_settings_edition_language(version_id);
  if (dvh_language_known(own)) return dvh_l10n_language(own)->code;
  return "en";
}

void dvh_config_select_language(dvh_config_t *config, const char *version_id) {
  if (!config || !version_id || config->language_chosen) return;
  const int row = dvh_settings_edition_index(version_id);
  const char *edition = row >= 0 && row < DVH_EDITION_COUNT ? config->edition_languages[row] : "";
  // Starts from plain_language, not from language, which the copy below overwrites. Calling this
  // again for another version therefore does not build on the previous result.
  const char *chosen = dvh_language_for(version_id, edition, config->plain_language);
  copy_text(config->language, sizeof config->language, chosen);
}

int dvh_config_load(const char *path, dvh_config_t *config) {
  return dvh_config_load_why(path, config, nullptr, 0);
}

int dvh_config_load_why(const char *path, dvh_config_t *config, char *why, size_t capacity) {
  if (why && capacity > 0) why[0] = '\0';
  if (!config) return 0;
  // Done before the path is looked at, so a return of 0 for a missing or unreadable file still
  // leaves a complete set of defaults.
  dvh_config_defaults(config);
  if (!path) return 0;
  int absent = 0;
  FILE *file = dvh_settings_open(path, &absent, why, capacity);
  if (!file) {
    // No file is a first start; a file as the folder of its path is a fault worth naming.
    if (absent == ENOENT && why && capacity > 0) why[0] = '\0';
    return 0;
  }
  bool language_seen = false;
  char old_game_text[8] = "";
  char old_subtitles[8] = "";
  char key[DVH_INI_KEY_MAX];
  char value[DVH_INI_VALUE_MAX];
  const int error = dvh_settings_for_each_line(file, [&](const char *line) {
    if (!dvh_ini_parse_line(line, 0, key, sizeof key, value, sizeof value)) return;
    if (std::strcmp(key, "language") == 0 && dvh_language_known(value)) language_seen = true;
    // The two old language keys are collected before dvh_config_apply, which does not know them
    // and would end this line's handling.
    if (std::strcmp(key, "game_text_language") == 0) copy_text(old_game_text, sizeof old_game_text, value);
    if (std::strcmp(key, "subtitle_language") == 0) copy_text(old_subtitles, sizeof old_subtitles, value);
    // A refused line changes nothing, and of several accepted lines for a key the last one wins:
    // "fov = 90" followed by "fov = abc" keeps 90.
    if (!dvh_config_apply(config, key, value)) return;
    if (std::strcmp(key, "renderer") == 0) config->renderer_from_file = 1;
    if (std::strcmp(key, "language") == 0) {
      // A language read from the file must not block dvh_config_select_language, so the flag is
      // cleared and the language is kept as plain_language, the fallback that function passes on.
      config->language_chosen = 0;
      copy_text(config->plain_language, sizeof config->plain_language, config->language);
    }
  });
  std::fclose(file);
  if (error) {
    // The lines read before the error are not the player's whole choice.
    dvh_config_defaults(config);
    if (why && capacity > 0) std::snprintf(why, capacity, "%s", dvh_settings_read_cause(error));
    return 0;
  }
  // Reached also when the file has a "language" line with an unknown value. The two old keys then
  // decide the language.
  if (!language_seen) {
    const char *inferred = dvh_language_infer(old_game_text, old_subtitles);
    copy_text(config->language, sizeof config->language, inferred);
    // An inferred "en" is not recorded as the file's plain language, so dvh_config_select_language
    // does not receive it as if the file had named it.
    if (std::strcmp(inferred, "en") != 0)
      copy_text(config->plain_language, sizeof config->plain_language, inferred);
  }
  return 1;
}

}  // extern "C"
