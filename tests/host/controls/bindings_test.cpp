/*
 * Checks the gamepad settings, the pad and glyph families, the keyboard map and the key labels,
 * mostly by running tables of inputs against expected answers. The settings tests start from the
 * defaults and change single fields, so an untouched field must still hold its default. The file
 * tests go through a settings file in a temporary folder, where a save has to keep foreign lines
 * and a refused save has to leave the text unchanged. The keyboard map makes a similar round trip
 * through a byte array.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "dvh_bindings.h"
#include "dvh_settings.h"
#include "dvh_temp_folder.h"

namespace {

TEST(Bindings, DefaultsAndActionTable) {
  dvh_gamepad_settings_t s;
  dvh_gamepad_defaults(&s);
  // Indexed by action, each entry is the number of a control: action 3 has control 16, the right
  // trigger. The defaults and the action table must both agree with it. The loop runs to
  // DVH_PAD_ACTION_COUNT, so a new action needs an entry here too. The setting keys of the
  // bindings start at index 6, in action order.
  const int32_t want[10] = {0, 1, 7, 16, 15, 2, 3, 11, 9, 10};
  for (int i = 0; i < DVH_PAD_ACTION_COUNT; ++i) {
    EXPECT_EQ(s.bindings[i], want[i]) << "action " << i;
    EXPECT_EQ(dvh_pad_actions[i].default_control, want[i]) << "action " << i;
    EXPECT_STREQ(dvh_pad_actions[i].key, dvh_gamepad_setting_key(6 + i));
  }
  EXPECT_EQ(dvh_pad_actions[2].command, 0x2u);
  EXPECT_EQ(dvh_pad_actions[6].command, 0x400u);
  EXPECT_STREQ(dvh_glyph_style_labels[3], "Steam Deck");
}

// Vendor and product can decide without a name, and a name can decide with unknown ids, as the
// words may stand anywhere inside it. Type 1 alone says nothing and ends as Generic, as do types 0
// and 12. A null name has to be accepted.
TEST(Bindings, PadFamilyOf) {
  struct Case {
    int32_t type;
    uint16_t vendor, product;
    const char *name;
    int32_t family;
  } cases[] = {
      {1, 0x28DE, 0x1205, nullptr, DVH_PAD_STEAMDECK},
      {1, 0x1234, 0x1, "Valve STEAM  DECK", DVH_PAD_GENERIC},  // two blanks: not the words
      {1, 0x1234, 0x1, "My Steam Deck Controller", DVH_PAD_STEAMDECK},
      {6, 0x054C, 0x0CE6, "DualSense", DVH_PAD_PLAYSTATION},
      {2, 0, 0, "X360", DVH_PAD_XBOX},
      {3, 0, 0, nullptr, DVH_PAD_XBOX},
      {7, 0, 0, "Pro", DVH_PAD_NINTENDO},
      {11, 0, 0, "GC", DVH_PAD_NINTENDO},
      {0, 0, 0, "Anything", DVH_PAD_GENERIC},
      {1, 0, 0, "Standard pad", DVH_PAD_GENERIC},
      {12, 0, 0, nullptr, DVH_PAD_GENERIC},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dvh_pad_family_of(c.type, c.vendor, c.product, c.name), c.family)
        << "type " << c.type << " name " << (c.name ? c.name : "(none)");
  EXPECT_STREQ(dvh_pad_family_name(3), "Nintendo");
  EXPECT_STREQ(dvh_pad_family_name(9), "Generic");
}

// A fixed style wins over the pad in use. The automatic style takes the pad's family only when a
// pad is present and the family is known: family 7 falls back to Xbox. Style 99 behaves as
// automatic.
TEST(Bindings, GlyphFamilyAndNames) {
  EXPECT_EQ(dvh_glyph_family(DVH_GLYPH_AUTOMATIC, 0, 0), DVH_PAD_XBOX);
  EXPECT_EQ(dvh_glyph_family(DVH_GLYPH_AUTOMATIC, 1, DVH_PAD_NINTENDO), DVH_PAD_NINTENDO);
  EXPECT_EQ(dvh_glyph_family(DVH_GLYPH_AUTOMATIC, 1, 7), DVH_PAD_XBOX);
  EXPECT_EQ(dvh_glyph_family(DVH_GLYPH_PLAYSTATION, 1, DVH_PAD_NINTENDO), DVH_PAD_PLAYSTATION);
  EXPECT_EQ(dvh_glyph_family(DVH_GLYPH_GENERIC, 0, 0), DVH_PAD_GENERIC);
  EXPECT_EQ(dvh_glyph_family(99, 1, DVH_PAD_STEAMDECK), DVH_PAD_STEAMDECK);
  // Each control has a long name and a short glyph text. The glyph text may be empty while the
  // name is not, as for Cross. Controls outside the range, 19 and -1 here, give "None" and an
  // empty glyph.
  struct Case {
    int32_t family, control;
    const char *name, *glyph;
  } cases[] = {
      {DVH_PAD_NINTENDO, 0, "B", "B"},
      {DVH_PAD_PLAYSTATION, 0, "Cross", ""},
      {DVH_PAD_XBOX, 7, "Left stick click (LS)", "LS"},
      {DVH_PAD_GENERIC, 3, "Top button", ""},
      {DVH_PAD_NINTENDO, 4, "Minus", "-"},
      {DVH_PAD_STEAMDECK, 5, "Steam button", "Steam"},
      {DVH_PAD_XBOX, 13, "D-pad left", ""},
      {DVH_PAD_NINTENDO, 16, "ZR", "ZR"},
      {DVH_PAD_PLAYSTATION, 17, "Left stick", "L"},
      {DVH_PAD_GENERIC, 18, "Right stick", "R"},
      {DVH_PAD_XBOX, 19, "None", ""},
      {DVH_PAD_XBOX, -1, "None", ""},
      {8, 0, "Bottom button", ""},  // an unknown family names as Generic
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(dvh_pad_control_name(c.family, c.control), c.name) << c.family << "/" << c.control;
    EXPECT_STREQ(dvh_pad_glyph_text(c.family, c.control), c.glyph) << c.family << "/" << c.control;
  }
}

// By default control 13 belongs to no action and 11 belongs to action 7. Binding action 4 to 13
// takes it. Null settings count as not free, so a caller never gets a yes without data.
TEST(Bindings, ControlFree) {
  dvh_gamepad_settings_t s;
  dvh_gamepad_defaults(&s);
  EXPECT_EQ(dvh_pad_control_free(&s, 13), 1);
  EXPECT_EQ(dvh_pad_control_free(&s, 11), 0);
  s.bindings[4] = 13;
  EXPECT_EQ(dvh_pad_control_free(&s, 13), 0);
  EXPECT_EQ(dvh_pad_control_free(nullptr, 13), 0);
}

// The cases run in order on the same settings, and the checks after the loop depend on that. The
// sensitivity of 300 must survive the four refused values that follow it, and the use binding goes
// to none and then to 16. Values are matched without regard to case ("NONE", "PlayStation"), but
// the upper-case key is refused.
TEST(Bindings, SettingsValues) {
  dvh_gamepad_settings_t s;
  dvh_gamepad_defaults(&s);
  struct Case {
    const char *key, *value;
    int accepted;
  } cases[] = {
      {"gamepad_look_sensitivity_x", "300", 1},
      {"gamepad_look_sensitivity_x", "301", 0},
      {"gamepad_look_sensitivity_x", "24", 0},
      {"gamepad_look_sensitivity_x", "100%", 0},
      {"gamepad_look_sensitivity_x", "", 0},
      {"gamepad_trigger_deadzone", "50", 1},
      {"gamepad_stick_deadzone", "50", 0},
      {"gamepad_bind_use", "Start", 0},
      {"gamepad_bind_use", "NONE", 1},
      {"gamepad_bind_use", "RightTrigger", 1},
      {"GAMEPAD_GLYPHS", "xbox", 0},
      {"gamepad_glyphs", "PlayStation", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dvh_gamepad_apply(&s, c.key, c.value), c.accepted) << c.key << "=" << c.value;
  EXPECT_EQ(s.bindings[3], 16);
  EXPECT_EQ(s.glyph_style, DVH_GLYPH_PLAYSTATION);
  EXPECT_EQ(s.look_sensitivity_x, 300);
}

TEST(Bindings, Keymap) {
  dvh_keymap_t map;
  dvh_keymap_default(&map);
  EXPECT_EQ(dvh_keymap_key_for(map.pairs, DVH_KEYMAP_PAIRS, 0x1), 0x51u);
  EXPECT_EQ(dvh_keymap_key_for(map.pairs, DVH_KEYMAP_PAIRS, 0x10000000), 0x44u);
  // Command 0x4 has no pair in the default map, and 0 is the answer for "no key", the same as for
  // a null map.
  EXPECT_EQ(dvh_keymap_key_for(map.pairs, DVH_KEYMAP_PAIRS, 0x4), 0u);
  EXPECT_EQ(dvh_keymap_key_for(nullptr, 15, 0x1), 0u);

  uint8_t stored[DVH_KEYMAP_BYTES];
  dvh_keymap_t changed = map;
  changed.pairs[5].key = 0x4A;  // jump on J
  dvh_keymap_store(&changed, stored);
  // A stored pair takes eight bytes, the key first and the command four bytes later, low byte
  // first. Pair 5 therefore starts at 5 * 8 = 40, and its command 0x1 shows at 44.
  EXPECT_EQ(stored[40], 0x4A);
  EXPECT_EQ(stored[44], 0x01);
  dvh_keymap_t read;
  EXPECT_EQ(dvh_keymap_parse(stored, sizeof stored, &read), 1);
  EXPECT_EQ(read.pairs[5].key, 0x4Au);

  // Refused whole: the defaults, never a mixture.
  EXPECT_EQ(dvh_keymap_parse(stored, 119, &read), 0);
  // The failed parse has overwritten the 0x4A read before with the default key 0x51, so the caller
  // can use the result even when 0 is returned.
  EXPECT_EQ(read.pairs[5].key, 0x51u);
  uint8_t bad[DVH_KEYMAP_BYTES];
  memcpy(bad, stored, sizeof bad);
  memset(bad + 8 * 10 + 4, 0, 4);  // eleventh pair's command 0
  EXPECT_EQ(dvh_keymap_parse(bad, sizeof bad, &read), 0);
  EXPECT_EQ(read.pairs[5].key, 0x51u);
  // The good bytes are copied back so that the key is the only thing wrong. Byte 25 is the second
  // byte of pair 3's key, which adds 0x100 to its value.
  memcpy(bad, stored, sizeof bad);
  bad[8 * 3 + 1] = 1;  // key 0x111
  EXPECT_EQ(dvh_keymap_parse(bad, sizeof bad, &read), 0);
  EXPECT_EQ(dvh_keymap_parse(nullptr, 120, &read), 0);
}

// A code without a name of its own is shown as "Key" and its two hex digits, and code 0 as "None".
TEST(Bindings, KeyLabels) {
  struct Case {
    uint32_t key;
    const char *label;
  } cases[] = {{0x41, "A"},      {0x39, "9"},      {0x63, "Num 3"},    {0x7B, "F12"}, {0x87, "F24"},
               {0x88, "Key 88"}, {0xDD, "]"},      {0, "None"},        {0xDC, "\\"},  {0xDE, "'"},
               {0x1B, "Esc"},    {0xFF, "Key FF"}, {0xA5, "Right Alt"}};
  for (const Case &c : cases) {
    char buffer[16];
    EXPECT_STREQ(dvh_key_label(c.key, buffer, sizeof buffer), c.label) << std::hex << c.key;
  }
  // A label that does not fit is cut and still terminated: one byte holds only the terminator,
  // three bytes hold "Ke" and the terminator.
  char tiny[1];
  EXPECT_STREQ(dvh_key_label(0x41, tiny, sizeof tiny), "");
  char small[3];
  EXPECT_STREQ(dvh_key_label(0x88, small, sizeof small), "Ke");
}

// Gives each test a folder of its own and the path of a settings file in it, which does not exist
// until the test writes or saves it.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("dvh-bindings");
    ASSERT_FALSE(folder.empty());
    path = folder + "/" DVH_SETTINGS_FILE_NAME;
  }
  // Runs even when SetUp failed. The file has to go first, because rmdir removes only an empty
  // folder; a test that leaves other files there must delete them itself.
  void TearDown() override {
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
  // Replaces the whole file. A failed assertion here leaves only this helper, not the test that
  // called it.
  void write(const char *text) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails instead of crashing.
  std::string read() {
    std::string out;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
  }
  std::string folder, path;
};

TEST_F(SettingsFile, ReadWrittenBindingsBack) {
  write("# my settings\nfov=90\ngamepad_bind_jump=north\ngamepad_invert_y=yes\n");
  dvh_gamepad_settings_t s;
  ASSERT_EQ(dvh_gamepad_settings_load(path.c_str(), &s), 1);
  EXPECT_EQ(s.bindings[0], 3);
  EXPECT_EQ(s.invert_y, 1);
  // The file has no line for this action, so it keeps its default, while "north" became control 3
  // and "yes" became 1.
  EXPECT_EQ(s.bindings[1], 1);

  s.bindings[3] = DVH_PAD_CONTROL_NONE;
  s.glyph_style = DVH_GLYPH_STEAMDECK;
  s.stick_deadzone = 40;
  ASSERT_EQ(dvh_gamepad_settings_save(path.c_str(), &s), 1);
  const std::string text = read();
  EXPECT_NE(text.find("# my settings"), std::string::npos) << text;
  EXPECT_NE(text.find("fov=90"), std::string::npos) << text;
  char value[64];
  ASSERT_EQ(dvh_ini_get(path.c_str(), "gamepad_bind_use", value, sizeof value), 1);
  EXPECT_STREQ(value, "none");
  ASSERT_EQ(dvh_ini_get(path.c_str(), "gamepad_glyphs", value, sizeof value), 1);
  EXPECT_STREQ(value, "steamdeck");

  dvh_gamepad_settings_t again;
  ASSERT_EQ(dvh_gamepad_settings_load(path.c_str(), &again), 1);
  // The comparison covers the whole struct, so fields that were not in the file at the start have
  // to survive the round trip too.
  EXPECT_EQ(memcmp(&again, &s, sizeof s), 0);
}

TEST_F(SettingsFile, OutOfRangeRefusesWholeWrite) {
  write("gamepad_bind_jump=north\n");
  dvh_gamepad_settings_t s;
  dvh_gamepad_defaults(&s);
  const dvh_gamepad_settings_t good = s;
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing; one that captures
    // would not convert.
    void (*spoil)(dvh_gamepad_settings_t *);
  } cases[] = {
      {"binding to start", [](dvh_gamepad_settings_t *x) { x->bindings[0] = 6; }},
      {"binding 17", [](dvh_gamepad_settings_t *x) { x->bindings[2] = 17; }},
      {"look 301", [](dvh_gamepad_settings_t *x) { x->look_sensitivity_y = 301; }},
      {"invert 2", [](dvh_gamepad_settings_t *x) { x->invert_y = 2; }},
      {"style 5", [](dvh_gamepad_settings_t *x) { x->glyph_style = 5; }},
  };
  for (const Case &c : cases) {
    // Every case starts again from the good settings, so the single spoiled field is what causes
    // the refusal. The file must be the same afterwards, which means the values are checked before
    // anything is written.
    s = good;
    c.spoil(&s);
    EXPECT_EQ(dvh_gamepad_settings_save(path.c_str(), &s), 0) << c.what;
    EXPECT_EQ(read(), "gamepad_bind_jump=north\n") << c.what;
  }
  // The last case left s with glyph style 5, so equality with the defaults shows that loading a
  // missing file fills them in although it returns 0.
  EXPECT_EQ(dvh_gamepad_settings_load((folder + "/missing.ini").c_str(), &s), 0);
  EXPECT_EQ(memcmp(&s, &good, sizeof s), 0);
}

}  // namespace
