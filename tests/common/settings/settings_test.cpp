/*
 * Checks the settings code from single values up to the whole file on disk. The first half works
 * in memory: it applies texts to a record filled with defaults and checks what is accepted, how it
 * is rounded or clamped, and that a refusal leaves the output alone. The second half uses the
 * SettingsDir fixture, which supplies the folder, the path and the helpers for writing, reading
 * and listing leftovers. There the tests follow one rule: a save either replaces the file
 * completely or leaves it as it was, with the cause in the "why" text and no temporary file
 * behind. Texts start as "unset" so that an empty reason proves the callee wrote it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dvh_file_open.h"
#include "dvh_settings.h"
#include "settings_test_util.h"

namespace {

// The four indexes fix the position of single keys, so inserting a setting before one of them
// fails here.
TEST(SettingsTable, HasTheKeysInOrderWithValidDefaults) {
  EXPECT_STREQ(dvh_settings[0].key, "show_launcher");
  EXPECT_STREQ(dvh_settings[18].key, "language");
  EXPECT_STREQ(dvh_settings[33].key, "fov");
  EXPECT_STREQ(dvh_settings[56].key, "gamepad_bind_arm");
  for (const dvh_setting_t &s : dvh_settings) {
    EXPECT_EQ(dvh_config_valid(s.key, s.default_text), 1) << s.key << " = " << s.default_text;
    // This compares pointers, not text: the lookup has to hand out the table's own string.
    EXPECT_EQ(dvh_default_value(s.key), s.default_text) << s.key;
  }
  // The version key is written by the rewrite and is not a setting of the table; key names are
  // compared with their case.
  EXPECT_EQ(dvh_default_value("settings_version"), nullptr);
  EXPECT_EQ(dvh_default_value("Minimap"), nullptr);
}

TEST(SettingsDefaults, RecordOfDefaults) {
  dvh_config_t c;
  dvh_config_defaults(&c);
  EXPECT_EQ(c.show_launcher, 1);
  EXPECT_EQ(c.monitor, 1);
  EXPECT_EQ(c.window_width, 0);
  EXPECT_EQ(c.window_height, 0);
  EXPECT_EQ(c.renderer, DVH_RENDERER_AUTO);
  EXPECT_EQ(c.renderer_from_file, 0);
  EXPECT_EQ(c.hardware_renderer, 1);
  EXPECT_EQ(c.render_preset, 5);
  EXPECT_EQ(c.aspect_ratio, 1);
  EXPECT_EQ(c.texture_filter, DVH_FILTER_ANISOTROPIC16);
  EXPECT_EQ(c.msaa, 4);
  EXPECT_EQ(c.ambient_occlusion, DVH_AO_MEDIUM);
  EXPECT_EQ(c.show_fps, 1);
  EXPECT_EQ(c.active_ai, DVH_AI_ENHANCED);
  EXPECT_EQ(c.fov, 75);
  EXPECT_FLOAT_EQ(c.mouse_sensitivity, 1.0f);
  // Movement speed and jump height store an index into their choices, and index 1 is the normal
  // 1.0x. The on/off cheats store 0 or 1.
  EXPECT_EQ(c.cheat_values[0], 1);
  EXPECT_EQ(c.cheat_values[1], 1);
  EXPECT_EQ(c.cheat_values[2], 0);
  EXPECT_STREQ(c.language, "en");
  // The default "en" does not count as a choice, which leaves the edition's own language free to
  // replace it.
  EXPECT_EQ(c.language_chosen, 0);
  EXPECT_STREQ(c.game_version, "");
  EXPECT_EQ(c.quick_save_key, 118);
  EXPECT_EQ(c.quick_load_key, 119);
  // The codes of the digit keys equal their characters, so the eight script keys default to '1' up
  // to '8'.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.script_user_keys[i], '1' + i);
  EXPECT_EQ(c.gamepad.look_sensitivity_x, 100);
  EXPECT_EQ(c.gamepad.trigger_deadzone, 12);
  // Control numbers in the order of the actions. The fourth, 16, is the right trigger for "use",
  // which the cases below change and read back through bindings[3].
  const int bindings[10] = {0, 1, 7, 16, 15, 2, 3, 11, 9, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.gamepad.bindings[i], bindings[i]) << i;
}

// A key, a value, whether it is accepted, and a check of the record afterwards.
struct ApplyCase {
  const char *key;
  const char *value;
  int accepted;
  // A plain function pointer, so the lambdas given for it cannot capture anything.
  int (*field)(const dvh_config_t &);
  // For a refused value this is the default, since the record starts from the defaults in each
  // case.
  int expected;
};

TEST(SettingsApply, ValueRulesOfEveryKind) {
  auto fov = [](const dvh_config_t &c) { return c.fov; };
  auto msaa = [](const dvh_config_t &c) { return c.msaa; };
  auto monitor = [](const dvh_config_t &c) { return c.monitor; };
  // Packs two fields into one number: Vulkan gives 2 * 10 + 1 = 21. Software gives 30 because it
  // also clears hardware_renderer, and the default automatic choice reads 1.
  auto renderer = [](const dvh_config_t &c) { return c.renderer * 10 + c.hardware_renderer; };
  // The width takes the high digits, so 800x600 reads as 80000600 and the automatic size as 0.
  auto width = [](const dvh_config_t &c) { return c.window_width * 100000 + c.window_height; };
  auto aspect = [](const dvh_config_t &c) { return c.aspect_ratio; };
  // A size given in pixels sets the preset to -1, so 1920x1080 reads as -100000 + 1920. The
  // untouched default preset 5 with no width reads as 500000.
  auto preset = [](const dvh_config_t &c) { return c.render_preset * 100000 + c.render_width; };
  auto vsync = [](const dvh_config_t &c) { return c.vsync; };
  auto speed = [](const dvh_config_t &c) { return c.cheat_values[0]; };
  auto jump = [](const dvh_config_t &c) { return c.cheat_values[1]; };
  auto freeze = [](const dvh_config_t &c) { return c.cheat_values[4]; };
  auto quick = [](const dvh_config_t &c) { return c.quick_save_key; };
  auto script3 = [](const dvh_config_t &c) { return c.script_user_keys[2]; };
  auto display = [](const dvh_config_t &c) { return c.display_mode; };
  auto pad = [](const dvh_config_t &c) { return c.gamepad.bindings[3]; };
  // Numbers outside the range are clamped for fov (200 becomes 110), while settings with fixed
  // choices refuse them (msaa 3, monitor 17). Trailing text such as "80deg", "2x" or "800x600x" is
  // refused instead of being read up to the first bad character. Words like "VULKAN" and "OFF"
  // match in any case.
  const ApplyCase cases[] = {
      {"fov", "74.5", 1, fov, 75},
      {"fov", "200", 1, fov, 110},
      {"fov", "-1e300", 1, fov, 60},
      {"fov", "abc", 0, fov, 75},
      {"fov", "80deg", 0, fov, 75},
      {"fov", "inf", 0, fov, 75},
      {"msaa", "0", 1, msaa, 1},
      {"msaa", "8", 1, msaa, 8},
      {"msaa", "3", 0, msaa, 4},
      {"msaa", "", 0, msaa, 4},
      {"monitor", "16", 1, monitor, 16},
      {"monitor", " +2", 1, monitor, 2},
      {"monitor", "17", 0, monitor, 1},
      {"monitor", "2x", 0, monitor, 1},
      {"monitor", "0", 0, monitor, 1},
      {"renderer", "VULKAN", 1, renderer, 21},
      {"renderer", "software", 1, renderer, 30},
      {"renderer", "opengl", 0, renderer, 1},
      {"window_size", "800x600", 1, width, 80000600},
      {"window_size", "AUTO", 1, width, 0},
      {"window_size", "319x600", 0, width, 0},
      {"window_size", "800x600x", 0, width, 0},
      {"window_size", "800x239", 0, width, 0},
      {"aspect_ratio", "21:9", 1, aspect, 3},
      {"aspect_ratio", "16:9 ", 0, aspect, 1},  // the line grammar trims; the value rule does not
      {"render_resolution", "4K", 1, preset, 400000},
      {"render_resolution", "1920x1080", 1, preset, -100000 + 1920},
      {"render_resolution", "huge", 0, preset, 500000},
      {"vsync", "OFF", 1, vsync, 0},
      {"vsync", "1#x", 0, vsync, 1},
      {"cheat_movement_speed", "7.5", 1, speed, 6},
      {"cheat_movement_speed", "1.0", 1, speed, 1},
      {"cheat_movement_speed", "1.25", 0, speed, 1},
      {"cheat_movement_speed", "1x", 0, speed, 1},
      {"cheat_jump_height", "7.5", 0, jump, 1},
      {"cheat_freeze_dinosaurs", "Yes", 1, freeze, 1},
      {"quick_save_key", "pagedown", 1, quick, 34},
      {"quick_save_key", "F1", 0, quick, 118},
      {"script_user3_key", "q", 1, script3, 'Q'},
      {"script_user3_key", "space", 1, script3, 32},
      {"script_user3_key", "F5", 0, script3, '3'},
      {"script_user9_key", "q", 0, script3, '3'},
      {"display_mode", "Borderless", 1, display, 1},
      {"gamepad_bind_use", "DPDown", 1, pad, 12},
      {"gamepad_bind_use", "Start", 0, pad, 16},
      {"settings_version", "3", 0, display, 0},
      {"unknown", "1", 0, display, 0},
  };
  for (const ApplyCase &c : cases) {
    dvh_config_t config;
    dvh_config_defaults(&config);
    // The copy is compared as a whole after a refusal, which also catches a parser that stored the
    // first half of a value before finding the second half bad.
    const dvh_config_t before = config;
    EXPECT_EQ(dvh_config_apply(&config, c.key, c.value), c.accepted) << c.key << " = '" << c.value << "'";
    EXPECT_EQ(c.field(config), c.expected) << c.key << " = '" << c.value << "'";
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&before, &config, sizeof config), 0)
          << "refused " << c.key << " changed the record";
    }
  }
}

TEST(SettingsApply, MouseSensitivity) {
  // Values snap to steps of 0.05, so 1.03 becomes 1.05 and 0.26 becomes 0.25, and are held between
  // 0.25 and 4. The magnitude of -1e39 does not fit a float; it gives the default 1.0 and not the
  // lower bound.
  struct Case {
    const char *value;
    float expected;
  } cases[] = {{"1.03", 1.05f}, {"0.1", 0.25f}, {"5000", 4.0f}, {"-1e39", 1.0f},
               {"2.5", 2.5f},   {"1000", 4.0f}, {"0.26", 0.25f}};
  for (const Case &c : cases) {
    dvh_config_t config;
    dvh_config_defaults(&config);
    ASSERT_EQ(dvh_config_apply(&config, "mouse_sensitivity", c.value), 1) << c.value;
    // Steps of 0.05 have no exact float form, so the comparison allows a small difference.
    EXPECT_NEAR(config.mouse_sensitivity, c.expected, 1e-6) << c.value;
  }
  char text[8];
  // The text form applies the same rounding as the parser, so what is shown matches what would be
  // loaded. NaN is written as the default.
  dvh_mouse_sensitivity_text(text, sizeof text, 1.03f);
  EXPECT_STREQ(text, "1.05");
  dvh_mouse_sensitivity_text(text, sizeof text, NAN);
  EXPECT_STREQ(text, "1.00");
  // Three bytes hold two characters and the terminator: the text is cut, but still terminated.
  dvh_mouse_sensitivity_text(text, 3, 2.0f);
  EXPECT_STREQ(text, "2.");
}

TEST(SettingsApply, BooleanWordsInAnyCase) {
  const char *words[] = {"1", "on", "YES", "True", "0", "Off", "no", "FALSE"};
  for (int i = 0; i < 8; ++i) {
    // The first four words mean on, the rest off. Starting from -1 shows that the parser stored
    // the result.
    int out = -1;
    ASSERT_EQ(dvh_parse_bool(words[i], &out), 1) << words[i];
    EXPECT_EQ(out, i < 4 ? 1 : 0) << words[i];
  }
  // Blanks around the word are refused because trimming belongs to the line parser. The 7 must
  // survive, so a caller may keep its default in the output variable.
  const char *refused[] = {"", "2", "y", "enabled", " 1", "1 "};
  for (const char *word : refused) {
    int out = 7;
    EXPECT_EQ(dvh_parse_bool(word, &out), 0) << "'" << word << "'";
    EXPECT_EQ(out, 7);
  }
  EXPECT_EQ(dvh_parse_bool(nullptr, nullptr), 0);
}

TEST(SettingsApply, LanguagesAndGameVersion) {
  dvh_config_t c;
  dvh_config_defaults(&c);
  // Language codes match with their exact case, unlike the words for on and off.
  EXPECT_EQ(dvh_config_apply(&c, "language", "PT-BR"), 0);
  EXPECT_EQ(c.language_chosen, 0);
  EXPECT_EQ(dvh_config_apply(&c, "language", "pt-BR"), 1);
  EXPECT_STREQ(c.language, "pt-BR");
  EXPECT_EQ(c.language_chosen, 1);
  // The game version is matched without regard to case but kept as it was typed. An empty text is
  // accepted and clears the choice.
  EXPECT_EQ(dvh_config_apply(&c, "game_version", "ES-117"), 1);
  EXPECT_STREQ(c.game_version, "ES-117");
  EXPECT_EQ(dvh_config_apply(&c, "game_version", "es-118"), 0);
  EXPECT_EQ(dvh_config_apply(&c, "game_version", ""), 1);
  // The edition inside the key may also be written in any case. An unknown edition fails just like
  // an unknown language.
  EXPECT_EQ(dvh_config_apply(&c, "language_RU-116", "de"), 1);
  EXPECT_STREQ(c.edition_languages[1], "de");
  EXPECT_EQ(dvh_config_apply(&c, "language_xx-116", "de"), 0);
  EXPECT_EQ(dvh_config_apply(&c, "language_es-117", "xx"), 0);
  // 143 characters are the longest name taken; one more is refused instead of being shortened.
  EXPECT_EQ(dvh_config_apply(&c, "graphics_card", std::string(143, 'g').c_str()), 1);
  EXPECT_EQ(dvh_config_apply(&c, "graphics_card", std::string(144, 'g').c_str()), 0);
}

TEST(SettingsLanguage, EditionChoice) {
  char key[32];
  ASSERT_EQ(dvh_language_key("ru-116", key, sizeof key), 1);
  EXPECT_STREQ(key, "language_ru-116");
  // "language_ru-116" has 15 characters and needs 16 bytes with its terminator, so a buffer of 15
  // is one short.
  EXPECT_EQ(dvh_language_key("ru-116", key, 15), 0);

  // The arguments are the edition, the language chosen for that edition and the general language.
  // The edition's choice comes first, then the edition's own language. The general one counts for
  // the English edition and is ignored if unknown, and without an edition the result is English.
  EXPECT_STREQ(dvh_language_for("es-117", "fr", "de"), "fr");
  EXPECT_STREQ(dvh_language_for("en-116", "", "de"), "de");
  EXPECT_STREQ(dvh_language_for("es-117", "", "de"), "es");
  EXPECT_STREQ(dvh_language_for("ptbr-117", nullptr, nullptr), "pt-BR");
  EXPECT_STREQ(dvh_language_for("en-116", "", "xx"), "en");
  EXPECT_STREQ(dvh_language_for(nullptr, "", "de"), "en");

  dvh_config_t c;
  dvh_config_defaults(&c);
  // Selecting again after a change works the language out anew: first the edition's own "ru", then
  // the "it" stored for this edition.
  dvh_config_select_language(&c, "ru-116");
  EXPECT_STREQ(c.language, "ru");
  dvh_config_apply(&c, "language_ru-116", "it");
  dvh_config_select_language(&c, "ru-116");
  EXPECT_STREQ(c.language, "it");
  dvh_config_apply(&c, "language", "fr");  // an explicit choice wins over the edition's
  dvh_config_select_language(&c, "ru-116");
  EXPECT_STREQ(c.language, "fr");
}

TEST(SettingsKeys, HotkeysAndScriptKeys) {
  // Key names match in any case, and 0 means the key is not on offer, as for F10.
  EXPECT_EQ(dvh_hotkey_vk("f6"), 117);
  EXPECT_EQ(dvh_hotkey_vk("HOME"), 36);
  EXPECT_EQ(dvh_hotkey_vk("F10"), 0);
  EXPECT_EQ(dvh_hotkey_vk(nullptr), 0);
  // The two hotkeys' table agrees with the settings file: its keys, defaults and loaded codes.
  dvh_config_t c;
  dvh_config_defaults(&c);
  // The order must follow dvh_hotkeys, since the loop compares the two by index.
  const int loaded[DVH_HOTKEY_COUNT] = {c.quick_save_key, c.quick_load_key};
  for (int i = 0; i < DVH_HOTKEY_COUNT; ++i) {
    ASSERT_NE(dvh_default_value(dvh_hotkeys[i].key), nullptr) << dvh_hotkeys[i].key;
    EXPECT_STREQ(dvh_default_value(dvh_hotkeys[i].key), dvh_hotkeys[i].default_value);
    EXPECT_EQ(loaded[i], dvh_hotkey_vk(dvh_hotkeys[i].default_value));
  }
  // Every choice offered has to be accepted by the parser and give the code listed beside it,
  // otherwise a choice could be saved but not loaded.
  for (const dvh_hotkey_choice_t &choice : dvh_hotkey_choices) {
    EXPECT_TRUE(dvh_config_apply(&c, "quick_save_key", choice.name)) << choice.name;
    EXPECT_EQ(c.quick_save_key, choice.vk) << choice.name;
  }
  // Letters map to the code of their capital. 0 is a valid answer here, "none" for an unbound key,
  // so refusals need the separate value -1.
  EXPECT_EQ(dvh_script_user_key_vk("a"), 'A');
  EXPECT_EQ(dvh_script_user_key_vk("7"), '7');
  EXPECT_EQ(dvh_script_user_key_vk("none"), 0);
  EXPECT_EQ(dvh_script_user_key_vk("DOWN"), 40);
  EXPECT_EQ(dvh_script_user_key_vk("!"), -1);
  EXPECT_EQ(dvh_script_user_key_vk(""), -1);
  EXPECT_EQ(dvh_script_user_key_vk(nullptr), -1);
}

TEST(SettingsCheats, TableAndParse) {
  int saved = 0;
  // Summing works because the function returns exactly 0 or 1.
  for (const dvh_cheat_info_t &cheat : dvh_cheats) saved += dvh_cheat_is_saved(&cheat);
  EXPECT_EQ(saved, 6);
  EXPECT_EQ(dvh_cheat_is_saved(&dvh_cheats[5]), 0);
  EXPECT_STREQ(dvh_cheats[10].label, "Level Select");
  int32_t out = -1;
  // The result is the index of the choice and not the number typed: "1.00" gives 1 and "10" gives
  // 7. Since "4" is not among the choices, it is refused and not moved to the nearest one.
  EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[0], "1.00", &out), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[0], "10", &out), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[0], "4", &out), 0);
  EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[9], "1", &out), 0) << "actions take no value";
  EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[2], nullptr, &out), 0);
  EXPECT_STREQ(dvh_cheat_kind_name(DVH_CHEAT_ACTION), "action");
}

TEST(SettingsCheats, ParseEdgeCases) {
  struct Case {
    // Index into dvh_cheats: 0 is movement speed, 1 jump height and 4 freeze dinosaurs.
    int cheat;
    const char *text;
    int ok;
    // -1 marks a refusal: the output must keep what it held before the call.
    int32_t value;
  } cases[] = {
      {0, "1.0", 1, 1}, {0, "1.25", 0, -1}, {0, "1x", 0, -1}, {0, "inf", 0, -1},
      {1, "5", 1, 5},   {1, "7.5", 0, -1},  {4, "YES", 1, 1}, {4, "off", 1, 0}, {4, "True", 1, 1},
      {4, "maybe", 0, -1},
  };
  for (const Case &c : cases) {
    int32_t out = -1;
    EXPECT_EQ(dvh_cheat_parse(&dvh_cheats[c.cheat], c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(SettingsCheats, ValueTextsFollowOneRule) {
  struct Case {
    int cheat;
    int32_t v;
    int valid;
    // The text for the settings file and the one shown to the player, such as "10" and "10.0x" for
    // index 7. An invalid value takes both texts from the default.
    const char *saved, *shown;
    // The value one step further. The last choice wraps to the first (7 gives 0), and an invalid
    // value returns to the default: 8 gives 1 for the speed, 2 gives 0 for a switch.
    int32_t next;
  } cases[] = {
      {0, 0, 1, "0.5", "0.5x", 1},   {0, 7, 1, "10", "10.0x", 0},  {0, 8, 0, "1", "1.0x", 1},
      {0, -1, 0, "1", "1.0x", 1},    {1, 5, 1, "5", "5.0x", 0},    {1, 6, 0, "1", "1.0x", 1},
      {2, 1, 1, "1", "On", 0},       {2, 2, 0, "0", "Off", 0},     {2, -3, 0, "0", "Off", 0},
      {5, 1, 0, "0", "Off", 1},  // an action: no value, its default's texts, unchanged by next
  };
  for (const Case &c : cases) {
    const dvh_cheat_info_t *info = &dvh_cheats[c.cheat];
    EXPECT_EQ(dvh_cheat_valid_value(info, c.v), c.valid) << c.cheat << " " << c.v;
    EXPECT_STREQ(dvh_cheat_saved_text(info, c.v), c.saved) << c.cheat << " " << c.v;
    EXPECT_STREQ(dvh_cheat_value_text(info, c.v), c.shown) << c.cheat << " " << c.v;
    EXPECT_EQ(dvh_cheat_next(info, c.v), c.next) << c.cheat << " " << c.v;
  }
}

TEST(SettingsCheats, SessionKeepsSavedValuesAndThisRunsChanges) {
  dvh_cheat_session_t s;
  // Index 0 holds a value out of range, and indexes 7 and 11 hold cheats that are not saved, so
  // the start has to filter all three.
  int32_t values[DVH_CHEAT_COUNT] = {9, 3, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
  dvh_cheat_session_start(&s, values);
  EXPECT_EQ(dvh_cheat_effective(&s, 0), 1) << "a movement value of 9 takes the default";
  EXPECT_EQ(dvh_cheat_effective(&s, 1), 3);
  EXPECT_EQ(dvh_cheat_effective(&s, 7), 0) << "Noclip is never read from the settings";
  EXPECT_EQ(dvh_cheat_effective(&s, 11), 0) << "nor the free camera";
  EXPECT_EQ(dvh_cheat_effective(&s, 12), 0);
  // A session keeps the saved value apart from this run's change, and a change of -1 means there
  // is none. Setting 3 where 3 is saved therefore stores no change.
  EXPECT_EQ(dvh_cheat_set(&s, 1, 3), 3);
  EXPECT_EQ(s.change[1], -1) << "back to the saved value is no change";
  EXPECT_EQ(dvh_cheat_set(&s, 1, 5), 5);
  EXPECT_EQ(s.change[1], 5);
  // The setter returns the value in effect afterwards, so a refused 6 reports the 5 set before.
  EXPECT_EQ(dvh_cheat_set(&s, 1, 6), 5) << "out of range: nothing changes";
  EXPECT_EQ(dvh_cheat_set(&s, 9, 1), 0) << "actions keep no value";
  // Jump height is at 5, its last choice, so one more step gives 0.
  EXPECT_EQ(dvh_cheat_cycle(&s, 1), 0) << "wraps";
  EXPECT_EQ(dvh_cheat_cycle(&s, 7), 1);
  // The saved values come back: 3 for the jump height and 0 for Noclip, which the step above had
  // turned on.
  dvh_cheat_clear_changes(&s);
  EXPECT_EQ(dvh_cheat_effective(&s, 1), 3);
  EXPECT_EQ(dvh_cheat_effective(&s, 7), 0);

  // Starting without values gives the defaults.
  dvh_cheat_session_start(&s, nullptr);
  char text[160];
  ASSERT_EQ(dvh_cheat_format_saved(text, sizeof text, &s), 1);
  // Just the six saved cheats are listed, in table order and with the texts shown to the player.
  const char *defaults = "Movement Speed 1.0x, Jump Height 1.0x, Invulnerability Off, Infinite Ammo Off, "
                         "Freeze Dinosaurs Off, Super Health Off";
  EXPECT_STREQ(text, defaults);
  // The text needs its length and one byte for the terminator. A buffer that is too small is
  // reported as a failure.
  const size_t n = std::strlen(defaults);
  EXPECT_EQ(dvh_cheat_format_saved(text, n + 1, &s), 1) << "exactly the room it needs";
  EXPECT_EQ(dvh_cheat_format_saved(text, n, &s), 0) << "one byte too short";
  EXPECT_EQ(dvh_cheat_format_saved(text, 0, &s), 0);
}

TEST(SettingsGamepad, Rules) {
  dvh_gamepad_settings_t g;
  dvh_gamepad_defaults(&g);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_look_sensitivity_x", "300"), 1);
  // The range ends at 300, and 24 lies below its start. A unit after the number or an empty text
  // is refused too.
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_look_sensitivity_x", "301"), 0);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_look_sensitivity_x", "24"), 0);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_look_sensitivity_x", "100%"), 0);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_look_sensitivity_x", ""), 0);
  // The four refusals after it left the 300 in place.
  EXPECT_EQ(g.look_sensitivity_x, 300);
  // The two deadzones have separate limits: 50 is allowed for the triggers and refused for the
  // sticks.
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_trigger_deadzone", "50"), 1);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_stick_deadzone", "50"), 0);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_bind_use", "NONE"), 1);
  // An unbound action is stored as 255, apart from the control numbers.
  EXPECT_EQ(g.bindings[3], 255);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_bind_use", "RightTrigger"), 1);
  EXPECT_EQ(g.bindings[3], 16);
  EXPECT_EQ(dvh_gamepad_apply(&g, "gamepad_glyphs", "PlayStation"), 1);
  EXPECT_EQ(g.glyph_style, DVH_GLYPH_PLAYSTATION);
  EXPECT_EQ(dvh_gamepad_is_key("GAMEPAD_GLYPHS"), 0);
  // Sixteen keys, 0 to 15: six general ones, then the ten bindings starting at index 6. The index
  // after the last gives null.
  EXPECT_EQ(dvh_gamepad_setting_key(16), nullptr);
  EXPECT_STREQ(dvh_gamepad_setting_key(0), "gamepad_glyphs");
  EXPECT_STREQ(dvh_gamepad_setting_default(6), "south") << "the first action, jump";
  EXPECT_STREQ(dvh_gamepad_setting_key(15), "gamepad_bind_arm");
  // A number past the last control is named "none", and an unknown name gives -1.
  EXPECT_STREQ(dvh_pad_control_key(17), "none");
  EXPECT_EQ(dvh_pad_control_from_key("guide"), 5);
  EXPECT_EQ(dvh_pad_control_from_key("paddle"), -1);
}

// Gives these tests their own suite name; all helpers come from SettingsDir.
class SettingsFileTest : public SettingsDir {};

TEST_F(SettingsFileTest, MissingFileLoadsDefaults) {
  dvh_config_t c;
  EXPECT_EQ(dvh_config_load(path().c_str(), &c), 0);
  dvh_config_t d;
  dvh_config_defaults(&d);
  // Compares the whole record, so a field that a failed load leaves unset would show up.
  EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
  EXPECT_EQ(dvh_config_load(nullptr, &c), 0);
  char why[64] = "unset";
  EXPECT_EQ(dvh_config_load_why(path().c_str(), &c, why, sizeof why), 0);
  EXPECT_STREQ(why, "") << "no file is a first start, not a fault";
  write("fov = 90\n");
  // Set again so that the empty text after the successful load is known to come from that call.
  std::strcpy(why, "unset");
  EXPECT_EQ(dvh_config_load_why(path().c_str(), &c, why, sizeof why), 1);
  EXPECT_STREQ(why, "");
}

// Opening never waits on what the path names; each refusal says what it met, and only what is
// not a regular file gets -2 (the game is told "access denied" for it).
TEST_F(SettingsFileTest, OpenRefusesWhatIsNotAFileWithoutWaiting) {
  write("renderer = vulkan\n");
  const std::string pipe = (dir() / "pipe").string();
  // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string loop = (dir() / "loop").string();
  // A link that names itself never resolves, and the system reports ELOOP.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const std::string folder = dir().string();
  const struct {
    std::string path;
    int flags;
    int result;  // 0: a descriptor
    int error;
    std::string why;
  } cases[] = {
      {path(), O_RDONLY, 0, 0, ""},
      {path(), O_RDWR, 0, 0, ""},
      {(dir() / "new").string(), O_WRONLY | O_CREAT | O_EXCL, 0, 0, ""},
      {pipe, O_RDONLY, -2, EACCES, "is a named pipe"},
      {pipe, O_RDWR, -2, EACCES, "is a named pipe"},
      {pipe, O_WRONLY, -2, EACCES, "is a named pipe"},  // no reader: the open itself is refused
      {pipe, O_WRONLY | O_CREAT | O_TRUNC, -2, EACCES, "is a named pipe"},
      {folder, O_RDONLY, -2, EACCES, "is a folder"},
      {folder, O_WRONLY, -2, EACCES, "is a folder"},
      {"/dev/null", O_RDWR, -2, EACCES, "is a character device"},
      {loop, O_RDONLY, -1, ELOOP, std::strerror(ELOOP)},
      {(dir() / "missing").string(), O_RDONLY, -1, ENOENT, std::strerror(ENOENT)},
      {path() + "/under", O_RDONLY, -1, ENOTDIR, std::strerror(ENOTDIR)},
      {"", O_RDONLY, -1, ENOENT, "no path"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
    char why[128] = "unset";
    // Cleared so that an error left by the previous case cannot satisfy the check below.
    errno = 0;
    const int fd = dvh_open_file(c.path.c_str(), c.flags, 0600, why, sizeof why);
    EXPECT_EQ(why, c.why);
    if (c.flags == O_RDONLY) {
      // The reading form gives the same answer, every failure as -1.
      char read_why[128] = "unset";
      // This form folds -2 into -1, so its callers can tell why it failed from the text alone.
      const int read_fd = dvh_open_regular(c.path.c_str(), read_why, sizeof read_why);
      EXPECT_EQ(read_fd >= 0, c.result == 0);
      EXPECT_EQ(read_why, c.why);
      if (read_fd >= 0) {
        char text[32] = {};
        // "renderer = vulkan\n" is 18 bytes long. Reading it shows that the descriptor starts at
        // the beginning and delivers data.
        EXPECT_EQ(::read(read_fd, text, sizeof text - 1), 18);
        ::close(read_fd);
      } else {
        EXPECT_EQ(read_fd, -1);
      }
      // And the stream form.
      char stream_why[128] = "unset";
      FILE *stream = dvh_fopen_regular(c.path.c_str(), stream_why, sizeof stream_why);
      EXPECT_EQ(stream != nullptr, c.result == 0);
      EXPECT_EQ(stream_why, c.why);
      if (stream) {
        char text[32] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text - 1, stream), 18u);
        std::fclose(stream);
      }
    }
    // For the rows that read, the other two forms have run in the meantime, so errno must come out
    // of them with the same value.
    if (c.result != 0) {
      EXPECT_EQ(fd, c.result);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    const int status = ::fcntl(fd, F_GETFL);
    // The status flags are those of the open descriptor. A caller that inherited non-blocking mode
    // could get short or refused reads it does not expect.
    EXPECT_EQ(status & O_NONBLOCK, 0) << "the descriptor blocks again";
    // Close-on-exec keeps the descriptor out of programs started later.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(status & O_ACCMODE, c.flags & O_ACCMODE);
    ::close(fd);
  }
}

// Ends the test program when a read waits on what the path names instead of refusing it.
class Watchdog {
 public:
  // The default action of SIGALRM ends the process, which turns an endless wait into a visible
  // failure. A process has just one alarm, so two watchdogs at a time would replace each other's.
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  // Cancels the pending alarm; otherwise it would strike a later test.
  ~Watchdog() { ::alarm(0); }
  // Destroying a copy would cancel the alarm while the first object still counts on it.
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
};

// What the path names (lstat's file type), 0 when nothing.
unsigned kind_of(const std::string &path) {
  // lstat does not follow links, so a link is reported as a link even if its target is missing or
  // is itself.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Whatever stands in place of the settings file, every reader refuses it at once, gives the
// defaults and names the cause; no rewrite replaces it, so nothing the player kept is lost.
TEST_F(SettingsFileTest, WhatCannotBeReadGivesTheDefaultsWithItsCause) {
  // One limit for all cases together, in seconds.
  const Watchdog watchdog(30);
  struct Case {
    const char *what;
    std::function<std::string(const std::filesystem::path &)> plant;  // the path to read
    std::string why;
    bool write_too;  // rewrites and migrations are tried on it as well
  };
  const Case cases[] = {
      {"a named pipe",
       [](const std::filesystem::path &folder) {
         const std::string file = (folder / "dravenholt.ini").string();
         EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
         return file;
       },
       "is a named pipe", true},
      {"a folder",
       [](const std::filesystem::path &folder) {
         std::filesystem::create_directory(folder / "dravenholt.ini");
         return (folder / "dravenholt.ini").string();
       },
       "is a folder", true},
      {"a symbolic link to itself",
       [](const std::filesystem::path &folder) {
         const std::string file = (folder / "dravenholt.ini").string();
         EXPECT_EQ(::symlink(file.c_str(), file.c_str()), 0);
         return file;
       },
       std::strerror(ELOOP), true},
      {"a file as its folder",
       [](const std::filesystem::path &folder) {
         // The temporary stream is closed at the end of the statement, so the plain file exists
         // before it is used as a folder in the path.
         std::ofstream(folder / "plain") << "x";
         return (folder / "plain" / "dravenholt.ini").string();
       },
       std::strerror(ENOTDIR), true},
      // A regular file whose first read fails (page 0 of this process is never mapped).
      {"a read error", [](const std::filesystem::path &) { return std::string("/proc/self/mem"); },
       std::strerror(EIO), false},
      // The same in the file's place: a read error is never taken for the end of the file, so no
      // rewrite replaces what it could not read with the lines before the error.
      {"a link to a file whose reads fail",
       [](const std::filesystem::path &folder) {
         const std::string file = (folder / "dravenholt.ini").string();
         EXPECT_EQ(::symlink("/proc/self/mem", file.c_str()), 0);
         return file;
       },
       std::strerror(EIO), true},
  };
  dvh_config_t defaults;
  dvh_config_defaults(&defaults);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty folder, because most of them plant something under the same name.
    // The plant function runs after this, when dir() is the new folder.
    TearDown();
    SetUp();
    const std::string file = c.plant(dir());
    // For the path below a plain file this is 0, and it has to be 0 afterwards as well.
    const unsigned kind = kind_of(file);
    dvh_config_t config;
    char why[128] = "unset";
    EXPECT_EQ(dvh_config_load_why(file.c_str(), &config, why, sizeof why), 0);
    EXPECT_EQ(why, c.why);
    // The record was never initialised here, so equality also proves that the failed load filled
    // it in.
    EXPECT_EQ(std::memcmp(&config, &defaults, sizeof config), 0) << "the defaults, nothing read";
    EXPECT_EQ(dvh_config_load(file.c_str(), &config), 0);
    char value[16];
    EXPECT_EQ(dvh_ini_get(file.c_str(), "minimap", value, sizeof value), 0);
    if (!c.write_too) continue;
    // A migration that took the failure for an empty file would write a new one, so both have to
    // report that nothing was done.
    EXPECT_EQ(dvh_config_migrate(file.c_str()), DVH_MIGRATE_NOTHING);
    EXPECT_EQ(dvh_config_migrate_language(file.c_str()), 0);
    const char *keys[] = {"minimap"};
    const char *values[] = {"0"};
    char set_why[128] = "unset";
    EXPECT_EQ(dvh_ini_set_why(file.c_str(), keys, values, 1, set_why, sizeof set_why), 0);
    EXPECT_EQ(set_why, c.why);
    EXPECT_EQ(kind_of(file), kind) << "still what it was";
    std::vector<std::string> left = leftovers();
    // "plain" was planted by one of the cases and is not a leftover of the rewrite.
    left.erase(std::remove(left.begin(), left.end(), "plain"), left.end());
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << "no temporary file left: " << left.front();
  }
}

// A file larger than the bound is refused as one that cannot be read, whatever the size it
// claims, and never rewritten; one of exactly the bound is read.
TEST_F(SettingsFileTest, AFileLargerThanTheBoundIsReadAsUnreadableAndKept) {
  const Watchdog watchdog(30);
  // The sizes lie exactly on the bound, one byte above it and far beyond it.
  const struct {
    off_t size;
    bool read;
  } cases[] = {
      {DVH_SETTINGS_FILE_MAX, true},
      {DVH_SETTINGS_FILE_MAX + 1, false},
      {off_t(4) << 30, false},  // 4 GiB: refused without reading it whole
  };
  const std::string head = "fov = 90\nminimap = 0\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    TearDown();
    SetUp();
    write(head);
    // Extending with truncate takes hardly any disk space, even for 4 GiB. The zeros follow the
    // last line feed, so the two settings before them stay complete lines.
    ASSERT_EQ(::truncate(path().c_str(), c.size), 0) << "sparse zeros after the lines";
    dvh_config_t config;
    char why[128] = "unset";
    EXPECT_EQ(dvh_config_load_why(path().c_str(), &config, why, sizeof why), c.read ? 1 : 0);
    EXPECT_STREQ(why, c.read ? "" : "is larger than 1 MiB");
    // 90 comes from the file and 75 is the default, so the two outcomes cannot be confused.
    EXPECT_EQ(config.fov, c.read ? 90 : 75);
    char value[16] = "";
    EXPECT_EQ(dvh_ini_get(path().c_str(), "fov", value, sizeof value), c.read ? 1 : 0);
    // The remaining checks expect a refusal, which the readable file would not give.
    if (c.read) continue;
    EXPECT_EQ(dvh_config_migrate(path().c_str()), DVH_MIGRATE_NOTHING);
    EXPECT_EQ(dvh_config_migrate_language(path().c_str()), 0);
    const char *keys[] = {"minimap"};
    const char *values[] = {"1"};
    char set_why[128] = "unset";
    EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 1, set_why, sizeof set_why), 0);
    EXPECT_STREQ(set_why, "is larger than 1 MiB");
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, c.size) << "kept";
    // The size and the first bytes are enough to show that the file was kept; reading 4 GiB back
    // would be slow.
    std::ifstream in(path(), std::ios::binary);
    std::string first(head.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, head);
    EXPECT_TRUE(leftovers().empty());
  }
}

// No rewrite makes a file the readers would refuse: one that grows to exactly the bound is
// written, one that would pass it by a byte is refused and the file stays as it was.
TEST_F(SettingsFileTest, ARewriteNeverPassesTheBound) {
  const std::string tail = "fov = 99\nsettings_version = 3\n";  // "fov = 100" is one byte more
  // The new line adds one byte. Starting one below the bound ends exactly on it, and starting at
  // the bound would pass it.
  for (const size_t before : {size_t(DVH_SETTINGS_FILE_MAX) - 1, size_t(DVH_SETTINGS_FILE_MAX)}) {
    SCOPED_TRACE(std::to_string(before) + " bytes before");
    // The comment line takes up the rest: two characters in front and a line feed make the 3 that
    // are subtracted, so the text has exactly the wanted size. The version line is already there,
    // which leaves the fov line as the sole change.
    const std::string comment = "# " + std::string(before - tail.size() - 3, 'c') + "\n";
    const std::string text = comment + tail;
    ASSERT_EQ(text.size(), before);
    write(text);
    const char *keys[] = {"fov"};
    const char *values[] = {"100"};
    char why[128] = "unset";
    const bool fits = before < DVH_SETTINGS_FILE_MAX;
    EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 1, why, sizeof why), fits ? 1 : 0);
    EXPECT_STREQ(why, fits ? "" : "the file would be larger than 1 MiB");
    const std::string after = read();
    // Compared as a bool so that a failure does not print two texts of a mebibyte each.
    EXPECT_TRUE(after == (fits ? comment + "fov = 100\nsettings_version = 3\n" : text))
        << "the new line in place, or the file as it was (" << after.size() << " bytes)";
    if (fits) {
      EXPECT_EQ(after.size(), size_t(DVH_SETTINGS_FILE_MAX));
    }
    dvh_config_t config;
    EXPECT_EQ(dvh_config_load(path().c_str(), &config), 1) << "what was written is read";
    EXPECT_EQ(config.fov, fits ? 100 : 99);
  }
}

// A read that runs out of memory part-way is an unreadable file: the defaults with the cause,
// never the lines before it, and no rewrite. In a child process under an address-space limit.
TEST_F(SettingsFileTest, AReadShortOfMemoryIsAnUnreadableFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory makes an address-space limit meaningless";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  GTEST_SKIP() << "a sanitizer's shadow memory makes an address-space limit meaningless";
#endif
#endif
  // 900 KiB keeps the file within the size bound, so memory is the one thing that can fail. fov
  // stands before the long line: a reader that kept what it had got so far would report 90.
  const std::string text = "fov = 90\n# " + std::string(900 * 1024, 'x') + "\nminimap = 0\n";
  write(text);
  // The limit stays with the child, so the test program keeps its memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What this process maps now, and 512 KiB more: enough for the reader's small needs, not for
    // a copy of the file.
    long pages = 0;
    // The first number in statm is the process's total mapped size in pages.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(10);
    std::fclose(statm);
    // 512 KiB of room against 900 KiB of text: the copy cannot fit, while small buffers can.
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + 512 * 1024;
    const struct rlimit limit {
      room, room
    };
    // Made before the limit is set, so that the test's own allocation is not the one that fails.
    const std::string file = path();
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
    // Each failed check sets its own bit, so the exit code tells them apart and can show several
    // together: 5 means that the load succeeded and a line was taken.
    int result = 0;
    try {
      dvh_config_t config;
      char why[128] = "unset";
      if (dvh_config_load_why(file.c_str(), &config, why, sizeof why) != 0) result |= 1;
      if (std::strcmp(why, std::strerror(ENOMEM)) != 0) result |= 2;
      if (config.fov != 75) result |= 4;
      const char *keys[] = {"minimap"};
      const char *values[] = {"1"};
      if (dvh_ini_set_why(file.c_str(), keys, values, 1, why, sizeof why) != 0) result |= 8;
    } catch (...) {
      result = 99;  // never back into the test program's own run
    }
    // _exit skips the exit handlers and stream buffers inherited from the test program, which
    // would otherwise run or print a second time.
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this has to hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: read, 2: another cause, 4: a line was taken, 8: rewritten, 99: an exception left the reader";
  EXPECT_TRUE(read() == text) << "the file is kept";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFileTest, AFileWithoutReadPermissionGivesTheDefaultsAndIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads a file of mode 000 all the same";
  write("fov = 90\n");
  // The folder stays writable, so a rewrite by renaming could succeed without ever reading the old
  // file. That is the loss this test guards against.
  ASSERT_EQ(::chmod(path().c_str(), 0), 0);
  dvh_config_t config;
  char why[128] = "unset";
  EXPECT_EQ(dvh_config_load_why(path().c_str(), &config, why, sizeof why), 0);
  EXPECT_STREQ(why, std::strerror(EACCES));
  EXPECT_EQ(config.fov, 75);
  const char *keys[] = {"minimap"};
  const char *values[] = {"0"};
  EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 1, why, sizeof why), 0);
  EXPECT_STREQ(why, std::strerror(EACCES)) << "never replaced by a file of the new key alone";
  // Permission is given back so that the content can be compared.
  ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
  EXPECT_EQ(read(), "fov = 90\n");
}

// The rewrite puts back every byte of a line it does not change, a NUL inside one included.
// A settings file the player linked to a copy elsewhere is saved through the link: the link stays
// and the linked copy holds the new value. A link to nothing or to a folder is refused with what
// it points to, and nothing there changes.
TEST_F(SettingsFileTest, ASaveFollowsALinkToAFileAndRefusesAnyOtherLink) {
  const std::filesystem::path synced = dir() / "synced";
  std::filesystem::create_directories(synced / "folder");
  std::ofstream(synced / "dravenholt.ini") << "fov = 90\n";
  const struct {
    const char *what;
    const char *to;
    // An empty reason marks the one case that must succeed; the expected return value is taken
    // from it.
    std::string why;
  } cases[] = {
      {"a link to a file", "synced/dravenholt.ini", ""},
      {"a link to nothing", "synced/gone.ini", "is a symbolic link to synced/gone.ini, which does not exist"},
      {"a link to a folder", "synced/folder",
       "is a symbolic link to " + std::filesystem::canonical(synced / "folder").string() + ", a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link itself and not the file it points to, so the saved copy survives into the
    // later cases.
    std::filesystem::remove(path());
    // The target is relative to the folder that holds the link, not to the working directory.
    std::filesystem::create_symlink(c.to, path());
    const char *keys[] = {"minimap"};
    const char *values[] = {"0"};
    char why[512] = "unset";
    EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 1, why, sizeof why), c.why.empty() ? DVH_INI_WRITTEN : 0);
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(std::filesystem::is_symlink(path())) << "the link stays";
    EXPECT_EQ(std::filesystem::read_symlink(path()), c.to);
    // Writing through a dangling link would create its target, so the missing file must still be
    // missing.
    EXPECT_FALSE(std::filesystem::exists(synced / "gone.ini"));
    EXPECT_TRUE(std::filesystem::is_empty(synced / "folder"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"synced"}) << "only the link and the linked folder";
  }
  // The first case changed this file and the two refusals after it must not have touched it, so
  // both lines are expected.
  std::ifstream in(synced / "dravenholt.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("fov = 90\n"), std::string::npos) << text;
  EXPECT_NE(text.find("minimap = 0\n"), std::string::npos) << text;
  // A save through the link may place its temporary file beside the target, where leftovers() does
  // not look.
  std::vector<std::string> beside;
  for (const auto &e : std::filesystem::directory_iterator(synced)) beside.push_back(e.path().filename().string());
  // The order of a directory listing is unspecified.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"dravenholt.ini", "folder"})) << "no temporary left";
}

// A save keeps the permission bits of the file it replaces, of the linked copy when the file is a
// link (the link stays); bits the umask would take are kept too. A new file is 0644 less the umask.
TEST_F(SettingsFileTest, ASaveKeepsTheModeOfTheFileItReplaces) {
  // A known mask makes the expected modes fixed numbers. 022 would turn 0664 into 0644, so keeping
  // 0664 takes more than passing the old mode when creating the file.
  const mode_t umask_before = ::umask(022);
  const std::filesystem::path synced = dir() / "synced";
  std::filesystem::create_directories(synced);
  const struct {
    bool linked;
    mode_t mode;  // 0: no file yet
    mode_t after;
  } cases[] = {{false, 0600, 0600}, {false, 0664, 0664}, {false, 0640, 0640},
               {true, 0600, 0600},  {true, 0666, 0666},  {false, 0, 0644}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.linked ? "linked " : "plain ") + std::to_string(c.mode));
    std::filesystem::remove(path());
    // The file whose mode counts: the linked copy if there is a link, otherwise the settings file
    // itself.
    const std::string file = c.linked ? (synced / "dravenholt.ini").string() : path();
    std::filesystem::remove(file);
    if (c.mode) {
      std::ofstream(file) << "fov = 90\n";
      // chmod is not subject to the umask, unlike the mode of a newly created file.
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    if (c.linked) std::filesystem::create_symlink("synced/dravenholt.ini", path());
    ASSERT_EQ(set1("minimap", "0"), DVH_INI_WRITTEN);
    struct stat st {};
    // lstat on the target itself: it must still be a regular file there and not have become a
    // link.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(std::filesystem::is_symlink(path()), c.linked);
  }
  // A new file is only what the umask leaves of 0644.
  std::filesystem::remove(path());
  ::umask(077);
  // 0644 less 077 leaves 0600, so a stricter mask is respected for a new file.
  ASSERT_EQ(set1("minimap", "0"), DVH_INI_WRITTEN);
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
  ::umask(umask_before);
}

TEST_F(SettingsFileTest, SetKeepsTheBytesOfTheLinesItLeaves) {
  // The length is given because the text contains NULs and would otherwise end at the first one.
  // The 24 bytes are 13 for the comment line and 11 for the fov line.
  const std::string kept("# note\0 tail\nfov = 90\0x\n", 24);
  write(kept + "minimap = 1\n");
  char why[64] = "unset";
  const char *keys[] = {"minimap"};
  const char *values[] = {"0"};
  ASSERT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 1, why, sizeof why), 1);
  EXPECT_STREQ(why, "");
  // The changed line stays in its place. The missing version is added at the end, below a blank
  // line and the marker.
  EXPECT_EQ(read(), kept + "minimap = 0\n\n" DVH_SETTINGS_MARKER "\nsettings_version = 3\n");
  dvh_config_t config;
  EXPECT_EQ(dvh_config_load(path().c_str(), &config), 1);
  EXPECT_EQ(config.fov, 90) << "a line is read up to its NUL";
}

TEST_F(SettingsFileTest, LoadsOverDefaults) {
  // Refused lines are mixed with good ones to show that a bad line costs nothing but itself: msaa
  // falls back to its default, and the second window_size does not undo the first. For a key given
  // twice with valid values, the later line wins.
  write(
      "# a comment\r\n"
      "; another\n"
      "fov = 74.5\n"
      "vsync = 0 # trailing comment\n"
      "renderer = VULKAN\n"
      "msaa = 3\n"
      "my key = 1\n"
      "aspect_ratio = 21:9 \n"
      "  minimap=0\n"
      "window_size = 1280x720\n"
      "window_size = 99x99\n"
      "show_fps = 0\n"
      "show_fps = 1\n"
      "settings_version = 3\n"
      "language = de\n"
      "graphics_card = " +
      std::string(2000, 'x') +
      "\n"
      "unknown_key = whatever\n");
  dvh_config_t c;
  ASSERT_EQ(dvh_config_load(path().c_str(), &c), 1);
  EXPECT_EQ(c.fov, 75);
  EXPECT_EQ(c.vsync, 0);
  EXPECT_EQ(c.renderer, DVH_RENDERER_VULKAN);
  EXPECT_EQ(c.renderer_from_file, 1);
  EXPECT_EQ(c.msaa, 4);
  EXPECT_EQ(c.aspect_ratio, 3);
  EXPECT_EQ(c.minimap, 0);
  EXPECT_EQ(c.window_width, 1280);
  EXPECT_EQ(c.window_height, 720);
  EXPECT_EQ(c.show_fps, 1);
  EXPECT_STREQ(c.language, "de");
  EXPECT_STREQ(c.plain_language, "de");
  // A language read from the file fills the plain language but does not count as an explicit
  // choice, unlike one applied directly to the record.
  EXPECT_EQ(c.language_chosen, 0);
  // The overlong value is dropped completely; no shortened name is stored.
  EXPECT_STREQ(c.graphics_card, "");
}

TEST_F(SettingsFileTest, InfersTheLanguageFromTheOldKeys) {
  // The subtitle language is preferred over the game text's, and a line with the newer "language"
  // key beats both.
  write("game_text_language = en\nsubtitle_language = ru\n");
  dvh_config_t c;
  ASSERT_EQ(dvh_config_load(path().c_str(), &c), 1);
  EXPECT_STREQ(c.language, "ru");
  EXPECT_STREQ(c.plain_language, "ru");
  write("game_text_language = es\nsubtitle_language = ru\nlanguage = it\n");
  ASSERT_EQ(dvh_config_load(path().c_str(), &c), 1);
  EXPECT_STREQ(c.language, "it");
}

TEST_F(SettingsFileTest, ParseLineGrammar) {
  struct Case {
    const char *line;
    // With 1 the parser reads a commented-out line as if it were active, which is how a rewrite
    // can find an example to fill in.
    int commented;
    int found;
    const char *key;
    const char *value;
  } cases[] = {
      {"vsync = 1 # comment", 0, 1, "vsync", "1"},
      {"vsync=1#x", 0, 1, "vsync", "1#x"},
      {"  fov\t=\t90  ", 0, 1, "fov", "90"},
      {"key =", 0, 1, "key", ""},
      {"a = b = c", 0, 1, "a", "b = c"},
      {"my key = 1", 0, 0, "", ""},
      {"= 1", 0, 0, "", ""},
      {"no equals", 0, 0, "", ""},
      {"# minimap = 0", 0, 0, "", ""},
      {"# minimap = 0", 1, 1, "minimap", "0"},
      {";  fov = 60", 1, 1, "fov", "60"},
      {"k#ey = 1", 0, 0, "", ""},
  };
  for (const Case &c : cases) {
    char key[128] = "", value[1024] = "";
    EXPECT_EQ(dvh_ini_parse_line(c.line, c.commented, key, sizeof key, value, sizeof value), c.found)
        << c.line;
    if (c.found) {
      EXPECT_STREQ(key, c.key) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    }
  }
  // Four bytes hold three characters and the terminator. A key or value of four characters is
  // refused, since a shortened key could match a different setting.
  char key[4], value[4];
  EXPECT_EQ(dvh_ini_parse_line("abcd = 1", 0, key, sizeof key, value, sizeof value), 0);
  EXPECT_EQ(dvh_ini_parse_line("abc = 1234", 0, key, sizeof key, value, sizeof value), 0);
  EXPECT_EQ(dvh_ini_parse_line(std::string(1024, 'a').c_str(), 0, key, 4, value, 4), 0);
}

TEST_F(SettingsFileTest, GetTakesTheLastActiveLine) {
  write("minimap = 0\n# minimap = 7\nminimap = 1\n;minimap = 5\nlong = 12345\n");
  char value[16];
  ASSERT_EQ(dvh_ini_get(path().c_str(), "minimap", value, sizeof value), 1);
  // The later commented line with 5 does not count, nor does the earlier active one.
  EXPECT_STREQ(value, "1");
  // "12345" needs six bytes with its terminator.
  EXPECT_EQ(dvh_ini_get(path().c_str(), "long", value, 5), 0) << "value does not fit";
  EXPECT_EQ(dvh_ini_get(path().c_str(), "Minimap", value, sizeof value), 0);
  EXPECT_EQ(dvh_ini_get((path() + ".none").c_str(), "minimap", value, sizeof value), 0);
}

TEST_F(SettingsFileTest, SetRewritesInPlace) {
  write("# my settings\nminimap = 0\nfov = 90 # mine\nminimap = 0\nunknown line\n");
  ASSERT_EQ(set1("minimap", "1"), 1);
  // Just the last active minimap line changes, the one the readers use; the earlier one stays
  // although it is overridden.
  EXPECT_EQ(read(),
            "# my settings\nminimap = 0\nfov = 90 # mine\nminimap = 1\nunknown line\n\n" DVH_SETTINGS_MARKER
            "\nsettings_version = 3\n");
  ASSERT_EQ(set1("compass", "0"), 1);
  // The marker and the version exist by now, so the new key simply goes to the end.
  EXPECT_EQ(read(),
            "# my settings\nminimap = 0\nfov = 90 # mine\nminimap = 1\nunknown line\n\n" DVH_SETTINGS_MARKER
            "\nsettings_version = 3\ncompass = 0\n");
  ASSERT_EQ(set1("fov", nullptr), 1);
  // Deleting takes out the whole line, including the player's comment after the value.
  EXPECT_EQ(read(), "# my settings\nminimap = 0\nminimap = 1\nunknown line\n\n" DVH_SETTINGS_MARKER
                    "\nsettings_version = 3\ncompass = 0\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFileTest, SetUsesCommentedExamplesAndKeepsOtherComments) {
  write("# minimap = 0\n# vsync = 1\nsettings_version = 3\n");
  // With no active line, the commented example is turned into the setting at its place and nothing
  // is appended.
  ASSERT_EQ(set1("minimap", "1"), 1);
  EXPECT_EQ(read(), "minimap = 1\n# vsync = 1\nsettings_version = 3\n");
  ASSERT_EQ(set1("vsync", nullptr), DVH_INI_UNCHANGED) << "nothing to delete: not rewritten";
  EXPECT_EQ(read(), "minimap = 1\n# vsync = 1\nsettings_version = 3\n") << "a comment stays";
}

TEST_F(SettingsFileTest, NewFileStartsWithTheMarker) {
  ASSERT_EQ(set1("minimap", "0"), 1);
  // In a new file the marker is the first line, without the blank line that separates it from
  // older content.
  EXPECT_EQ(read(), DVH_SETTINGS_MARKER "\nminimap = 0\nsettings_version = 3\n");
}

TEST_F(SettingsFileTest, RefusesValuesThatWouldAddLines) {
  write("minimap = 1\n");
  const std::string before = read();
  // A line break inside a value would become a second setting in the file, such as a changed
  // show_launcher.
  const char *bad_values[] = {"1\nshow_launcher = 0", "1\r", "\n"};
  for (const char *value : bad_values) EXPECT_EQ(set1("minimap", value), 0) << value;
  // These keys could not be read back: empty, with a blank, an equals sign or a line break, or
  // turned into a comment by the first character.
  const char *bad_keys[] = {"", "my key", "a=b", "k\n", "#k", ";k"};
  for (const char *key : bad_keys) EXPECT_EQ(set1(key, "1"), 0) << key;
  EXPECT_EQ(set1("graphics_card", std::string(1100, 'g').c_str()), 0) << "would be cut";
  EXPECT_EQ(read(), before);
  EXPECT_TRUE(leftovers().empty());
}

// The rewrite tells a file it wrote from one that already held the lines (left as it was).
TEST_F(SettingsFileTest, UnchangedFileIsNotRewritten) {
  ASSERT_EQ(set1("minimap", "0"), DVH_INI_WRITTEN);
  // A rewrite puts a new file in place of the old one, so the inode number tells whether it
  // happened even when the content is equal.
  const auto stamp = inode();
  ASSERT_EQ(set1("minimap", "0"), DVH_INI_UNCHANGED);
  EXPECT_EQ(inode(), stamp);
  ASSERT_EQ(set1("minimap", "1"), DVH_INI_WRITTEN);
  EXPECT_NE(inode(), stamp);
  // Another writer's file that holds the values already, deleting a key that is not there
  // included: nothing is written, and the why says no failure.
  const std::string other = read();
  // Removing the file first gives the other writer's copy an identity of its own.
  std::filesystem::remove(path());
  write(other);
  const auto theirs = inode();
  const char *keys[] = {"minimap", "fov"};
  // A null value asks for a deletion; fov is not in the file, so there is nothing to delete.
  const char *values[] = {"1", nullptr};
  char why[64] = "unset";
  EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 2, why, sizeof why), DVH_INI_UNCHANGED);
  EXPECT_STREQ(why, "");
  EXPECT_EQ(inode(), theirs);
  EXPECT_EQ(read(), other);
  // One byte more in their file (no line feed at its end) is a change: written.
  write(other.substr(0, other.size() - 1));
  EXPECT_EQ(dvh_ini_set_why(path().c_str(), keys, values, 2, why, sizeof why), DVH_INI_WRITTEN);
  EXPECT_EQ(read(), other);
}

TEST_F(SettingsFileTest, FailedRewriteLeavesTheFile) {
  write("minimap = 1\n");
  // Root may write into a locked folder, so this part would prove nothing there.
  if (geteuid() != 0) {
    lock_dir(true);
    EXPECT_EQ(set1("minimap", "0"), 0) << "folder not writable";
    // Unlocked before the comparison so that the folder can be used and cleaned up again.
    lock_dir(false);
    EXPECT_EQ(read(), "minimap = 1\n");
  }
  // A write that fails half-way (a file-size limit, which binds root too), in a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. When it is ignored the write returns an error
    // instead, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes are less than the new text, so the write breaks off in the middle of the temporary
    // file.
    struct rlimit limit {
      16, 16
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    // The child exits with 0 when the rewrite reported failure, so success for the parent means a
    // refused save.
    _exit(set1("graphics_card", std::string(200, 'g').c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rewrite must report the failure";
  EXPECT_EQ(read(), "minimap = 1\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFileTest, DoesNotFollowAPlantedTemporaryLink) {
  // Whatever sits under a temporary-looking name is neither followed nor truncated.
  write("minimap = 1\n");
  const std::string victim = (dir() / "victim").string();
  std::ofstream(victim) << "keep";
  // A writer that opened this fixed name would follow the link and empty the file behind it.
  std::filesystem::create_symlink(victim, path() + ".tmp");
  ASSERT_EQ(set1("minimap", "0"), 1);
  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep");
}

// A record of no bytes (an empty cache, whose buffer may be no pointer at all) is written as an
// empty file; bytes without a buffer are refused, and the file stays.
TEST_F(SettingsFileTest, AnEmptyRecordIsWrittenAndBytesWithoutABufferRefused) {
  write("minimap = 1\n");
  // One byte is announced but there is no buffer to take it from; the check must come before the
  // file is touched.
  EXPECT_EQ(dvh_record_write(path().c_str(), nullptr, 1), 0);
  EXPECT_EQ(read(), "minimap = 1\n");
  EXPECT_EQ(dvh_record_write(path().c_str(), nullptr, 0), 1);
  EXPECT_EQ(read(), "");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFileTest, MigrationOfDisplayDefaults) {
  // Without a version line the file counts as the oldest: display_mode, msaa and vsync are removed
  // so that the defaults apply, while fov stays.
  write("display_mode = borderless\nmsaa = 1\nfov = 90\nvsync = 0\n");
  EXPECT_EQ(dvh_config_migrate(path().c_str()), DVH_MIGRATE_DISPLAY_RESET);
  EXPECT_EQ(read(), "fov = 90\n\n" DVH_SETTINGS_MARKER "\nsettings_version = 3\n");
  // The version written by the first run is what stops the second.
  EXPECT_EQ(dvh_config_migrate(path().c_str()), DVH_MIGRATE_NOTHING) << "runs once";

  // From version 2, the lines that hold a feature off (msaa 1, vsync off, the original filter) are
  // removed, with their words matched in any case.
  write("settings_version = 2\nmsaa = 1\nvsync = off\ntexture_filter = ORIGINAL\nfov = 90\n");
  EXPECT_EQ(dvh_config_migrate(path().c_str()), DVH_MIGRATE_FEATURES_ON);
  EXPECT_EQ(read(), "settings_version = 3\nfov = 90\n");

  // An msaa of 2 is a real choice and stays, so the version number is all that changes.
  write("settings_version = 2\nmsaa = 2\n");
  EXPECT_EQ(dvh_config_migrate(path().c_str()), DVH_MIGRATE_VERSION_ONLY);
  EXPECT_EQ(read(), "settings_version = 3\nmsaa = 2\n");
  // Tells a caller whether settings were reset; a mere change of the version number does not
  // count.
  EXPECT_EQ(dvh_config_migrate_reset_something(DVH_MIGRATE_VERSION_ONLY), 0);
  EXPECT_EQ(dvh_config_migrate_reset_something(DVH_MIGRATE_FEATURES_ON), 1);
  EXPECT_EQ(dvh_config_migrate_reset_something(DVH_MIGRATE_DISPLAY_RESET), 1);

  EXPECT_EQ(dvh_config_migrate((path() + ".none").c_str()), DVH_MIGRATE_NOTHING);
  EXPECT_EQ(dvh_config_migrate(nullptr), DVH_MIGRATE_NOTHING);
}

TEST_F(SettingsFileTest, MigrationOfLanguageKeys) {
  // The old key's value moves to "language" and the old line goes. The marker is added because the
  // file had none.
  write("settings_version = 3\ngame_text_language = de\n");
  EXPECT_EQ(dvh_config_migrate_language(path().c_str()), 1);
  EXPECT_EQ(read(), "settings_version = 3\n\n" DVH_SETTINGS_MARKER "\nlanguage = de\n");
  // An existing language wins, so the two old keys are deleted without being used.
  write("settings_version = 3\nlanguage = fr\ngame_text_language = de\nsubtitle_language = ru\n");
  EXPECT_EQ(dvh_config_migrate_language(path().c_str()), 1);
  EXPECT_EQ(read(), "settings_version = 3\nlanguage = fr\n");
  EXPECT_EQ(dvh_config_migrate_language(path().c_str()), 0) << "nothing left to do";
}

}  // namespace
