// The sixteen gamepad keys of the settings file: glyph style, look sensitivity, inverted look,
// dead zones and the bindings of the ten game actions to pad controls. Pure tables and
// functions; nothing keeps state.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_GAMEPAD_KEY_COUNT = 16,
  DVH_PAD_ACTION_COUNT = 10,
  DVH_PAD_CONTROL_NONE = 255,  // a binding to no control
};

// Glyph styles of "gamepad_glyphs".
typedef enum dvh_glyph_style_t {
  DVH_GLYPH_AUTOMATIC = 0,
  DVH_GLYPH_XBOX = 1,
  DVH_GLYPH_PLAYSTATION = 2,
  DVH_GLYPH_STEAMDECK = 3,
  DVH_GLYPH_GENERIC = 4,
} dvh_glyph_style_t;

// Sixteen 32-bit fields, in the order of their settings keys.
typedef struct dvh_gamepad_settings_t {
  int32_t glyph_style;                     // dvh_glyph_style_t
  int32_t look_sensitivity_x;              // percent, 25..300
  int32_t look_sensitivity_y;              // percent, 25..300
  int32_t invert_y;                        // 0 or 1
  int32_t stick_deadzone;                  // percent, 5..40
  int32_t trigger_deadzone;                // percent, 5..50
  int32_t bindings[DVH_PAD_ACTION_COUNT];  // pad control 0..16 (not 4, 5, 6) or 255 for none
} dvh_gamepad_settings_t;

// Clears every field, then applies each key's default text in key order.
void dvh_gamepad_defaults(dvh_gamepad_settings_t *settings);
// 1 when key is a gamepad key and the value is accepted (the field is set); 0 otherwise, with
// the record unchanged. Keys are exact, value words any case.
int dvh_gamepad_apply(dvh_gamepad_settings_t *settings, const char *key, const char *value);
// 1 when key is one of the sixteen gamepad keys (exact, case-sensitive).
int dvh_gamepad_is_key(const char *key);
// The key and the default text of index 0..15; null out of range.
const char *dvh_gamepad_setting_key(int index);
const char *dvh_gamepad_setting_default(int index);
// The settings word of a pad control 0..16; "none" above 16.
const char *dvh_pad_control_key(int control);
// Control 0..16 of a settings word (any case), 255 for "none", -1 for an unknown word or null.
int dvh_pad_control_from_key(const char *word);
// 1 for controls that can take a binding: 0..16 except back (4), guide (5) and start (6).
int dvh_pad_bindable(int control);
// The glyph style's settings word ("automatic", ...); "automatic" for any other value.
const char *dvh_glyph_style_name(int style);

#ifdef __cplusplus
}
#endif
