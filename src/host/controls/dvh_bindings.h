// The vocabulary of controls shared by the gamepad layer, the prompt cards and the launcher's
// Controls page: the ten bindable game actions, the pad families and how a connected pad's
// family is found, the names and glyph texts of the 19 pad controls, the game's keyboard map
// and the labels of virtual keys. Constant tables and pure functions; nothing keeps state.
// The settings keys themselves live with the settings file (dvh_gamepad_settings.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_gamepad_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_PAD_CONTROL_COUNT = 19,  // 0..14 buttons, 15 and 16 triggers, 17 and 18 the sticks
  DVH_PAD_LEFT_STICK = 17,
  DVH_PAD_RIGHT_STICK = 18,
  DVH_KEYMAP_PAIRS = 15,
  DVH_KEYMAP_BYTES = 120,  // the stored "KeyMap" registry value
  DVH_GLYPH_STYLE_COUNT = 5,
};

// Families that decide how controls are named and drawn.
typedef enum dvh_pad_family_t {
  DVH_PAD_XBOX = 0,
  DVH_PAD_PLAYSTATION = 1,
  DVH_PAD_STEAMDECK = 2,
  DVH_PAD_NINTENDO = 3,
  DVH_PAD_GENERIC = 4,
} dvh_pad_family_t;

// One bindable game action: its settings key, the title of the Controls page, the game
// command bit it raises and its default pad control.
typedef struct dvh_pad_action_t {
  const char *key;
  const char *title;
  uint32_t command;
  int32_t default_control;
} dvh_pad_action_t;

// The ten actions in settings order: jump, crouch, crouch (toggle), use, hand, grab, throw,
// stow, wrist, arm.
extern const dvh_pad_action_t dvh_pad_actions[DVH_PAD_ACTION_COUNT];
// The glyph styles' settings words and the launcher's labels, in style order.
extern const char *const dvh_glyph_style_keys[DVH_GLYPH_STYLE_COUNT];
extern const char *const dvh_glyph_style_labels[DVH_GLYPH_STYLE_COUNT];

// The game's keyboard map: fifteen pairs of a Windows virtual key and a game command bit.
typedef struct dvh_keymap_pair_t {
  uint32_t key;
  uint32_t command;
} dvh_keymap_pair_t;
typedef struct dvh_keymap_t {
  dvh_keymap_pair_t pairs[DVH_KEYMAP_PAIRS];
} dvh_keymap_t;

// The family of a pad from its SDL gamepad type, USB ids and name (null allowed).
int32_t dvh_pad_family_of(int32_t sdl_type, uint16_t vendor, uint16_t product, const char *name);
// "Xbox", "PlayStation", "Steam Deck", "Nintendo", "Generic" (any other value: "Generic").
const char *dvh_pad_family_name(int32_t family);
// The family whose names and glyphs prompts use for a glyph style; has_pad says whether
// pad_family is known (a family above 4 counts as none).
int32_t dvh_glyph_family(int32_t style, int32_t has_pad, int32_t pad_family);
// The short text inside a control's glyph ("" for a shape without text or out of range).
const char *dvh_pad_glyph_text(int32_t family, int32_t control);
// The display name of a control in a family; "None" out of range.
const char *dvh_pad_control_name(int32_t family, int32_t control);
// 1 when none of the ten bindings uses the control; 0 without a record.
int32_t dvh_pad_control_free(const dvh_gamepad_settings_t *settings, int32_t control);

// Fills the fifteen default pairs.
void dvh_keymap_default(dvh_keymap_t *map);
// Takes a stored "KeyMap" value (exactly 120 bytes, every key below 256 and every command not
// 0): 1 when taken; otherwise 0 and the map holds the defaults, never a mixture.
int32_t dvh_keymap_parse(const void *bytes, size_t size, dvh_keymap_t *map);
// The stored form of a map: 120 little-endian bytes.
void dvh_keymap_store(const dvh_keymap_t *map, uint8_t out[DVH_KEYMAP_BYTES]);
// The key of the first pair whose command equals the bit and whose key is not 0; 0 for none.
uint32_t dvh_keymap_key_for(const dvh_keymap_pair_t *pairs, int32_t count, uint32_t command);
// The label of a virtual key: a static text, or the buffer holding a made one ("" when the
// buffer is missing or shorter than 2 bytes).
const char *dvh_key_label(uint32_t key, char *buffer, size_t size);

// The gamepad settings of a settings file: defaults, then the file's gamepad lines (a file
// that cannot be read leaves the defaults). 1 when the file was read.
int32_t dvh_gamepad_settings_load(const char *path, dvh_gamepad_settings_t *out);
// Writes the sixteen gamepad keys into a settings file, the player's other lines kept. 1 on
// success; a field out of its range refuses the whole write (file untouched).
int32_t dvh_gamepad_settings_save(const char *path, const dvh_gamepad_settings_t *settings);

#ifdef __cplusplus
}
#endif
