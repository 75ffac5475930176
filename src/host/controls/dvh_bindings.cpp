/*
 * Turns pad controls, pad families and virtual keys into text, and moves the keyboard map and
 * gamepad settings between memory and their stored forms. A pad is first reduced to a family,
 * which with the glyph style picks the column read from the name tables. A stored keyboard map is
 * taken whole or replaced by the defaults. Gamepad settings load through the general settings
 * reader and are written only after their texts, applied to a scratch record, reproduce the input.
 * The tables are constant, so calls share no changing state.
 */
#include "dvh_bindings.h"

#include <stdio.h>
#include <string.h>

#include <cctype>

#include "dvh_settings.h"

extern "C" {

// Row i belongs to bindings[i] of the gamepad settings. Both crouch rows raise the same command
// bit 0x2 and differ in key, title and default control (1 and 7), so a command bit alone does not
// identify a row.
const dvh_pad_action_t dvh_pad_actions[DVH_PAD_ACTION_COUNT] = {
    {"gamepad_bind_jump", "Jump", 0x1, 0},
    {"gamepad_bind_crouch", "Crouch", 0x2, 1},
    {"gamepad_bind_crouch_toggle", "Crouch (toggle)", 0x2, 7},
    {"gamepad_bind_use", "Use/Fire", 0x20, 16},
    {"gamepad_bind_hand", "Move Hand", 0x40, 15},
    {"gamepad_bind_grab", "Grab/Drop", 0x80, 2},
    {"gamepad_bind_throw", "Throw", 0x400, 3},
    {"gamepad_bind_stow", "Stow/Retrieve", 0x100, 11},
    {"gamepad_bind_wrist", "Rotate Wrist", 0x10, 9},
    {"gamepad_bind_arm", "Rotate Arm", 0x8, 10},
};

// The words and the labels below are parallel arrays indexed by glyph style. Nintendo has no style
// of its own; its names are reached only through the automatic style.
const char *const dvh_glyph_style_keys[DVH_GLYPH_STYLE_COUNT] = {"automatic", "xbox", "playstation",
                                                                 "steamdeck", "generic"};
const char *const dvh_glyph_style_labels[DVH_GLYPH_STYLE_COUNT] = {"Automatic", "Xbox", "PlayStation",
                                                                   "Steam Deck", "Generic"};

}  // extern "C"

namespace {

// Per control: display name and glyph text for Xbox, PlayStation, Steam Deck, Nintendo, Generic.
struct ControlNames {
  // Both arrays are indexed by dvh_pad_family_t, so a new family needs a column here, an entry in
  // k_family_names and a wider range in family_index and dvh_glyph_family.
  const char *name[5];
  const char *glyph[5];
};

// The row number is the control number, and a row stands for a position on the pad, not a letter:
// control 0 is the bottom button, "A" on an Xbox pad but "B" on a Nintendo one.
const ControlNames k_controls[DVH_PAD_CONTROL_COUNT] = {
    {{"A", "Cross", "A", "B", "Bottom button"}, {"A", "", "A", "B", ""}},
    {{"B", "Circle", "B", "A", "Right button"}, {"B", "", "B", "A", ""}},
    {{"X", "Square", "X", "Y", "Left button"}, {"X", "", "X", "Y", ""}},
    {{"Y", "Triangle", "Y", "X", "Top button"}, {"Y", "", "Y", "X", ""}},
    {{"View", "Create", "View", "Minus", "Select"}, {"View", "Create", "View", "-", "Select"}},
    {{"Xbox button", "PS button", "Steam button", "Home", "Home"}, {"Xbox", "PS", "Steam", "Home", "Home"}},
    {{"Menu", "Options", "Menu", "Plus", "Start"}, {"Menu", "Options", "Menu", "+", "Start"}},
    {{"Left stick click (LS)", "L3", "L3", "Left stick click", "L3"}, {"LS", "L3", "L3", "LS", "L3"}},
    {{"Right stick click (RS)", "R3", "R3", "Right stick click", "R3"}, {"RS", "R3", "R3", "RS", "R3"}},
    {{"Left bumper (LB)", "L1", "L1", "L", "L1"}, {"LB", "L1", "L1", "L", "L1"}},
    {{"Right bumper (RB)", "R1", "R1", "R", "R1"}, {"RB", "R1", "R1", "R", "R1"}},
    {{"D-pad up", "D-pad up", "D-pad up", "D-pad up", "D-pad up"}, {"", "", "", "", ""}},
    {{"D-pad down", "D-pad down", "D-pad down", "D-pad down", "D-pad down"}, {"", "", "", "", ""}},
    {{"D-pad left", "D-pad left", "D-pad left", "D-pad left", "D-pad left"}, {"", "", "", "", ""}},
    {{"D-pad right", "D-pad right", "D-pad right", "D-pad right", "D-pad right"}, {"", "", "", "", ""}},
    {{"Left trigger (LT)", "L2", "L2", "ZL", "L2"}, {"LT", "L2", "L2", "ZL", "L2"}},
    {{"Right trigger (RT)", "R2", "R2", "ZR", "R2"}, {"RT", "R2", "R2", "ZR", "R2"}},
    {{"Left stick", "Left stick", "Left stick", "Left stick", "Left stick"}, {"L", "L", "L", "L", "L"}},
    {{"Right stick", "Right stick", "Right stick", "Right stick", "Right stick"}, {"R", "R", "R", "R", "R"}},
};

const char *const k_family_names[5] = {"Xbox", "PlayStation", "Steam Deck", "Nintendo", "Generic"};

// Key first, command second: 0x51 (Q) raises 0x1, the bit of the pad's Jump. The command 0x200 and
// those from 0x1000000 up have no row in dvh_pad_actions. Each pair meets the limits of
// dvh_keymap_parse, so a stored default map reads back.
const dvh_keymap_pair_t k_default_keymap[DVH_KEYMAP_PAIRS] = {
    {0x01, 0x40},      {0x02, 0x80},      {0x10, 0x10},      {0x11, 0x8},       {0x20, 0x20},
    {0x51, 0x1},       {0x5A, 0x2},       {0x45, 0x100},     {0x46, 0x400},     {0x52, 0x200},
    {0x57, 0x1000000}, {0x53, 0x2000000}, {0x58, 0x4000000}, {0x41, 0x8000000}, {0x44, 0x10000000},
};

struct KeyName {
  uint32_t key;
  const char *label;
};

// Holds just the keys whose label cannot be computed; letters, digits, numpad digits and function
// keys are made in dvh_key_label. A key listed here wins over the computed forms.
const KeyName k_key_names[] = {
    {0x01, "Mouse Left"}, {0x02, "Mouse Right"}, {0x04, "Mouse Middle"},
    {0x05, "Mouse 4"},    {0x06, "Mouse 5"},     {0x08, "Backspace"},
    {0x09, "Tab"},        {0x0D, "Enter"},       {0x10, "Shift"},
    {0x11, "Ctrl"},       {0x12, "Alt"},         {0x13, "Pause"},
    {0x14, "Caps Lock"},  {0x1B, "Esc"},         {0x20, "Space"},
    {0x21, "Page Up"},    {0x22, "Page Down"},   {0x23, "End"},
    {0x24, "Home"},       {0x25, "Left"},        {0x26, "Up"},
    {0x27, "Right"},      {0x28, "Down"},        {0x2C, "Print Screen"},
    {0x2D, "Insert"},     {0x2E, "Delete"},      {0x5B, "Win"},
    {0x5C, "Win"},        {0x5D, "Menu"},        {0x6A, "Num *"},
    {0x6B, "Num +"},      {0x6D, "Num -"},       {0x6E, "Num ."},
    {0x6F, "Num /"},      {0x90, "Num Lock"},    {0x91, "Scroll Lock"},
    {0xA0, "Left Shift"}, {0xA1, "Right Shift"}, {0xA2, "Left Ctrl"},
    {0xA3, "Right Ctrl"}, {0xA4, "Left Alt"},    {0xA5, "Right Alt"},
    {0xBA, ";"},          {0xBB, "="},           {0xBC, ","},
    {0xBD, "-"},          {0xBE, "."},           {0xBF, "/"},
    {0xC0, "`"},          {0xDB, "["},           {0xDC, "\\"},
    {0xDD, "]"},          {0xDE, "'"},
};
static_assert(sizeof k_key_names / sizeof k_key_names[0] == 53, "53 named keys");

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The casts come before the shifts because a byte promoted to int could overflow when shifted by
// 24.
uint32_t load_le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Keeps table lookups inside the five columns: 3 stays 3, while -1 or 9 becomes the generic
// family.
int family_index(int32_t family) {
  return family >= 0 && family <= 4 ? family : DVH_PAD_GENERIC;
}

// "steam deck" anywhere in the name, letters in any case.
bool names_steam_deck(const char *name) {
  static const char k_words[] = "steam deck";
  const size_t n = sizeof k_words - 1;
  for (const char *p = name; *p; ++p) {
    // Tries a match at each start position. The p[i] test ends the comparison at the name's
    // terminator, and the unsigned char cast keeps bytes above 127 within what tolower accepts.
    size_t i = 0;
    while (i < n && p[i] && std::tolower((unsigned char)p[i]) == k_words[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// The USB ids and the name are tested before the SDL type, since the type switch has no Steam Deck
// case and would report such a pad as another family. Types not listed, 0 and 1 among them, become
// generic.
int32_t dvh_pad_family_of(int32_t sdl_type, uint16_t vendor, uint16_t product, const char *name) {
  if (vendor == 0x28DE && product == 0x1205) return DVH_PAD_STEAMDECK;
  if (name && names_steam_deck(name)) return DVH_PAD_STEAMDECK;
  switch (sdl_type) {
    case 2:  // Xbox 360
    case 3:  // Xbox One
      return DVH_PAD_XBOX;
    case 4:  // PS3
    case 5:  // PS4
    case 6:  // PS5
      return DVH_PAD_PLAYSTATION;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:  // Switch Pro, Joy-Cons, GameCube
      return DVH_PAD_NINTENDO;
    default:
      return DVH_PAD_GENERIC;
  }
}

const char *dvh_pad_family_name(int32_t family) {
  return k_family_names[family_index(family)];
}

// A fixed style overrides the connected pad. Automatic, like an unknown style, follows the pad's
// family and falls back to Xbox rather than generic: family 3 with has_pad set gives Nintendo,
// family 7 gives Xbox.
int32_t dvh_glyph_family(int32_t style, int32_t has_pad, int32_t pad_family) {
  switch (style) {
    case DVH_GLYPH_XBOX:
      return DVH_PAD_XBOX;
    case DVH_GLYPH_PLAYSTATION:
      return DVH_PAD_PLAYSTATION;
    case DVH_GLYPH_STEAMDECK:
      return DVH_PAD_STEAMDECK;
    case DVH_GLYPH_GENERIC:
      return DVH_PAD_GENERIC;
    default:
      break;
  }
  if (has_pad && pad_family >= 0 && pad_family <= 4) return pad_family;
  return DVH_PAD_XBOX;
}

const char *dvh_pad_glyph_text(int32_t family, int32_t control) {
  if (control < 0 || control >= DVH_PAD_CONTROL_COUNT) return "";
  return k_controls[control].glyph[family_index(family)];
}

// The control is checked but the family is clamped, so family 9 with control 0 still gives "Bottom
// button".
const char *dvh_pad_control_name(int32_t family, int32_t control) {
  if (control < 0 || control >= DVH_PAD_CONTROL_COUNT) return "None";
  return k_controls[control].name[family_index(family)];
}

int32_t dvh_pad_control_free(const dvh_gamepad_settings_t *settings, int32_t control) {
  if (!settings) return 0;
  for (int i = 0; i < DVH_PAD_ACTION_COUNT; ++i)
    if (settings->bindings[i] == control) return 0;
  return 1;
}

void dvh_keymap_default(dvh_keymap_t *map) {
  if (!map) return;
  memcpy(map->pairs, k_default_keymap, sizeof map->pairs);
}

int32_t dvh_keymap_parse(const void *bytes, size_t size, dvh_keymap_t *map) {
  if (!map) return 0;
  // The defaults go in before any check, so each refusal below can simply return.
  dvh_keymap_default(map);
  if (!bytes || size != DVH_KEYMAP_BYTES) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  // Pairs are collected aside and copied only once all fifteen pass; a bad last pair therefore
  // leaves no earlier ones in the map.
  dvh_keymap_t taken;
  for (int i = 0; i < DVH_KEYMAP_PAIRS; ++i) {
    // Pair i starts at byte 8 * i with its command four bytes later; the last pair, 14, covers
    // bytes 112 to 119.
    taken.pairs[i].key = load_le32(p + 8 * i);
    taken.pairs[i].command = load_le32(p + 8 * i + 4);
    // Key 0 is accepted and means that the command has no key: dvh_keymap_key_for skips such
    // pairs.
    if (taken.pairs[i].key >= 256 || taken.pairs[i].command == 0) return 0;
  }
  *map = taken;
  return 1;
}

// Writes the layout dvh_keymap_parse reads, lowest byte first: command 0x400 becomes 00 04 00 00.
// Values are not checked here.
void dvh_keymap_store(const dvh_keymap_t *map, uint8_t out[DVH_KEYMAP_BYTES]) {
  if (!map || !out) return;
  for (int i = 0; i < DVH_KEYMAP_PAIRS; ++i) {
    const uint32_t words[2] = {map->pairs[i].key, map->pairs[i].command};
    for (int w = 0; w < 2; ++w)
      for (int b = 0; b < 4; ++b) out[8 * i + 4 * w + b] = (uint8_t)(words[w] >> (8 * b));
  }
}

uint32_t dvh_keymap_key_for(const dvh_keymap_pair_t *pairs, int32_t count, uint32_t command) {
  if (!pairs) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (pairs[i].command == command && pairs[i].key != 0) return pairs[i].key;
  return 0;
}

// Callers must use the returned pointer, because a label from the table leaves the buffer
// untouched. The buffer is required even then. A made label longer than the buffer is cut; "Key
// E7" needs 7 bytes.
const char *dvh_key_label(uint32_t key, char *buffer, size_t size) {
  if (!buffer || size < 2) return "";
  if (key == 0) return "None";
  for (const KeyName &k : k_key_names)
    if (k.key == key) return k.label;
  // The offsets turn codes into numbers: 0x65 gives "Num 5", 0x70 gives "F1" and 0x87 gives "F24".
  if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A))
    snprintf(buffer, size, "%c", (char)key);
  else if (key >= 0x60 && key <= 0x69)
    snprintf(buffer, size, "Num %u", key - 0x60);
  else if (key >= 0x70 && key <= 0x87)
    snprintf(buffer, size, "F%u", key - 0x6F);
  else
    snprintf(buffer, size, "Key %02X", key);
  return buffer;
}

int32_t dvh_gamepad_settings_load(const char *path, dvh_gamepad_settings_t *out) {
  if (!out) return 0;
  dvh_gamepad_defaults(out);
  if (!path) return 0;
  // The whole file goes through the settings reader so the same lines win as for the game.
  dvh_config_t config;
  // The gamepad part is copied whether or not the read succeeded, so the defaults survive a failed
  // read only if dvh_config_load leaves them in config.
  const int read = dvh_config_load(path, &config);
  *out = config.gamepad;
  return read ? 1 : 0;
}

int32_t dvh_gamepad_settings_save(const char *path, const dvh_gamepad_settings_t *settings) {
  if (!path || !settings) return 0;
  // Slot 0 is the glyph style, slots 1 to 5 the plain numbers and slots 6 to 15 the bindings. This
  // order must match dvh_gamepad_setting_key, which supplies the key for each slot.
  char texts[DVH_GAMEPAD_KEY_COUNT][16];
  const char *keys[DVH_GAMEPAD_KEY_COUNT];
  const char *values[DVH_GAMEPAD_KEY_COUNT];
  const int32_t plain[5] = {settings->look_sensitivity_x, settings->look_sensitivity_y, settings->invert_y,
                            settings->stick_deadzone, settings->trigger_deadzone};
  // Checked before the style is turned into its name.
  if (settings->glyph_style < 0 || settings->glyph_style >= DVH_GLYPH_STYLE_COUNT) return 0;
  snprintf(texts[0], sizeof texts[0], "%s", dvh_glyph_style_name(settings->glyph_style));
  for (int i = 0; i < 5; ++i) snprintf(texts[1 + i], sizeof texts[1 + i], "%d", (int)plain[i]);
  for (int i = 0; i < DVH_PAD_ACTION_COUNT; ++i)
    snprintf(texts[6 + i], sizeof texts[6 + i], "%s", dvh_pad_control_key(settings->bindings[i]));
  // Every value must read back as the same field, so nothing out of range reaches the file.
  dvh_gamepad_settings_t check;
  dvh_gamepad_defaults(&check);
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i) {
    keys[i] = dvh_gamepad_setting_key(i);
    values[i] = texts[i];
    if (!dvh_gamepad_apply(&check, keys[i], values[i])) return 0;
  }
  // Catches a value that was accepted but read back differently. A field added to the record
  // without a slot above would stay at its default in check, and any other value of it would make
  // the save refuse.
  if (memcmp(&check, settings, sizeof check) != 0) return 0;
  return dvh_ini_set(path, keys, values, DVH_GAMEPAD_KEY_COUNT) ? 1 : 0;
}

}  // extern "C"
