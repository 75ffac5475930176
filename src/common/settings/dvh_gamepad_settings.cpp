/*
 * Turns the gamepad texts of the settings file into numbers and gives the words for controls and
 * glyph styles. A key's position in its block of the key table decides how its value is read, and
 * the defaults go through the same path as values from the file. A refused value leaves the
 * settings as they were.
 */
#include "dvh_gamepad_settings.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dvh_settings.h"

namespace {

// The sixteen gamepad keys are the last rows of the settings file's key table, in this
// module's index order: the six plain settings, then the ten actions.
const dvh_setting_t *const k_keys = dvh_settings + (int(DVH_SETTINGS_COUNT) - int(DVH_GAMEPAD_KEY_COUNT));

// The position is the stored glyph_style, and the first word also stands for any style out of
// range.
const char *const k_glyph_words[] = {"automatic", "xbox", "playstation", "steamdeck", "generic"};

// The position is the control number; dvh_pad_bindable excludes 4, 5 and 6, so the order must stay
// in step with it.
const char *const k_control_words[17] = {
    "south",  "east",      "west",       "north",        "back",          "guide",
    "start",  "leftstick", "rightstick", "leftshoulder", "rightshoulder", "dpup",
    "dpdown", "dpleft",    "dpright",    "lefttrigger",  "righttrigger",
};

// Keys must match in exact case, unlike the glyph and control words. An unknown key gives -1.
int key_index(const char *key) {
  if (!key) return -1;
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i)
    if (std::strcmp(k_keys[i].key, key) == 0) return i;
  return -1;
}

// A decimal integer that is the whole text, within [low, high].
bool parse_ranged(const char *text, int low, int high, int32_t *out) {
  if (*text == '\0') return false;
  char *end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  // Checked while still a long, so the narrowing below cannot change the value.
  if (value < low || value > high) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

extern "C" {

void dvh_gamepad_defaults(dvh_gamepad_settings_t *settings) {
  if (!settings) return;
  // A default text that dvh_gamepad_apply refuses leaves its field at zero.
  std::memset(settings, 0, sizeof *settings);
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i)
    dvh_gamepad_apply(settings, k_keys[i].key, k_keys[i].default_text);
}

int dvh_gamepad_apply(dvh_gamepad_settings_t *settings, const char *key, const char *value) {
  if (!settings || !key || !value) return 0;
  const int index = key_index(key);
  switch (index) {
    case 0:
      for (int i = 0; i < 5; ++i) {
        if (strcasecmp(value, k_glyph_words[i]) == 0) {
          settings->glyph_style = i;
          return 1;
        }
      }
      return 0;
    case 1:
      return parse_ranged(value, 25, 300, &settings->look_sensitivity_x) ? 1 : 0;
    case 2:
      return parse_ranged(value, 25, 300, &settings->look_sensitivity_y) ? 1 : 0;
    case 3: {
      int flag = 0;
      if (!dvh_parse_bool(value, &flag)) return 0;
      settings->invert_y = flag;
      return 1;
    }
    case 4:
      return parse_ranged(value, 5, 40, &settings->stick_deadzone) ? 1 : 0;
    case 5:
      return parse_ranged(value, 5, 50, &settings->trigger_deadzone) ? 1 : 0;
    default:
      break;
  }
  // Stops the -1 of an unknown key before it becomes an array index. Key 6 then fills bindings[0]
  // and key 15 bindings[9].
  if (index < 6) return 0;
  const int control = dvh_pad_control_from_key(value);
  // "none" has its own test, so an action can be left without a control. "start" is control 6 and
  // is refused. Other bindings are not looked at, so two actions may share a control.
  if (control == DVH_PAD_CONTROL_NONE || dvh_pad_bindable(control)) {
    settings->bindings[index - 6] = control;
    return 1;
  }
  return 0;
}

int dvh_gamepad_is_key(const char *key) {
  return key_index(key) >= 0 ? 1 : 0;
}

const char *dvh_gamepad_setting_key(int index) {
  return index >= 0 && index < DVH_GAMEPAD_KEY_COUNT ? k_keys[index].key : nullptr;
}

const char *dvh_gamepad_setting_default(int index) {
  return index >= 0 && index < DVH_GAMEPAD_KEY_COUNT ? k_keys[index].default_text : nullptr;
}

const char *dvh_pad_control_key(int control) {
  // Any number outside 0 to 16 reads as "none".
  return control >= 0 && control <= 16 ? k_control_words[control] : "none";
}

int dvh_pad_control_from_key(const char *word) {
  if (!word) return -1;
  if (strcasecmp(word, "none") == 0) return DVH_PAD_CONTROL_NONE;
  for (int i = 0; i <= 16; ++i)
    if (strcasecmp(word, k_control_words[i]) == 0) return i;
  return -1;
}

int dvh_pad_bindable(int control) {
  return control >= 0 && control <= 16 && control != 4 && control != 5 && control != 6 ? 1 : 0;
}

const char *dvh_glyph_style_name(int style) {
  return style >= 0 && style < 5 ? k_glyph_words[style] : k_glyph_words[0];
}

}  // extern "C"
