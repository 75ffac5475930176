// The Controls page over a real settings store on a temporary file, in a windowless Dear ImGui
// context: the connected pad (an SDL virtual joystick), the names its family gives, the binding
// and hotkey swaps, the gamepad reset, and the game's Invert mouse and key map from its registry.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dvh_settings.h"
#include "headless_imgui.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "translate.h"

namespace {

using launcher_test::Folders;
using launcher_test::MakeReadyEdition;

// A test calls Open once the settings text is known, then Draw to render the Controls page to
// plain text, and compares that text or the settings store. The app and the test share one
// LauncherSettings object: a value set through `settings` shows up in what the app names and
// draws, with no save in between. ReadBack goes the other way and looks at the file on disk.
class ControlsPage : public ::testing::Test {
 protected:
  // The settings file is written before LauncherSettings is made from its path. `ini` follows the
  // version line, so a caller passes whole lines, each with its own line feed, and an empty string
  // gives a file with nothing but the version.
  void Open(const std::string &ini) {
    MakeReadyEdition(folders.game, "en-116");
    WriteFile(folders.settings, "settings_version = 3\n" + ini);
    config = folders.Config();
    dvh::SetLauncherLog(launcher_test::Collect);
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
    app->fonts = imgui.fonts;
    app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig());
  }
  // Draws the Controls page once in a window tall enough for every row and returns its text.
  std::string Draw() {
    // Dear ImGui's text log collects what the widgets render. It is started after Begin and copied
    // out before LogFinish, which clears the buffer. Rows outside the window are clipped and not
    // logged, hence the height of 9000. In a table the log puts "|" between cells, which one test
    // below relies on.
    std::string text;
    imgui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1100, 9000));
      ImGui::Begin("page");
      ImGui::LogToBuffer();
      app->launcher->ui.BeginPage();
      // The page is taken by its position in the launcher's list: a page inserted before it would
      // make these tests draw another one.
      app->launcher->config.pages[5].draw(app->launcher->ui);
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    return text;
  }
  std::string ReadBack() {
    // EXPECT and not ASSERT, since GoogleTest's fatal checks can't be used in a function that
    // returns a value.
    EXPECT_TRUE(settings->Save());
    return ReadAll(folders.settings);
  }

  Folders folders;
  dvh_launcher_config_t config;
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;
  zel_test::HeadlessImGui imgui{ImVec2(1100, 9000)};
};

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ControlsPage, ShowsTheConnectedPadAndItsFamily) {
  Open("");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  std::string text = Draw();
  EXPECT_TRUE(Has(text, "None")) << text;
  EXPECT_TRUE(Has(text, "Not connected"));
  EXPECT_TRUE(Has(text, "With Xbox buttons.")) << "automatic glyphs without a pad name Xbox buttons";
  EXPECT_TRUE(Has(text, "D-pad or left stick, A / Cross select, B / Circle back, right stick pointer")) << text;
  EXPECT_TRUE(Has(text, "Quick Save"));

  SDL_VirtualJoystickDesc desc;
  // This macro clears the whole structure and sets its version field, so it has to come before the
  // fields are filled in.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.vendor_id = 0x28DE;
  desc.product_id = 0x1205;
  // The name holds no word of a pad family, so the Steam Deck text expected below can't come from
  // it and must come from the two ids.
  desc.name = "Handheld test pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_UpdateGamepads();
  const std::vector<dvh::ConnectedGamepad> pads = app->host.Gamepads();
  ASSERT_EQ(pads.size(), 1u);
  text = Draw();
  EXPECT_TRUE(Has(text, pads[0].name)) << text;
  // The search is case sensitive: "Not connected" does not contain "Connected", so this and the
  // next check are independent.
  EXPECT_TRUE(Has(text, "Connected")) << text;
  EXPECT_FALSE(Has(text, "Not connected"));
  EXPECT_TRUE(Has(text, "With Steam Deck buttons.")) << "the vendor and product ids give the family";
  EXPECT_TRUE(settings->pending().empty()) << "drawing writes nothing";
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST_F(ControlsPage, FamilyAndControlNamesFollowTheGlyphStyle) {
  // One style setting, the pad if `connected`, and what must follow. A named style beats the pad:
  // "steamdeck" wins over the pad with 4. The values "automatic", "" and "bogus" leave the family
  // to the pad, by its name, its ids or its number (8 alone gives Nintendo), and to Xbox without
  // one. `south` depends on the setting alone: a recognised PlayStation pad under "automatic"
  // still reads "A / Cross".
  struct Case {
    const char *glyphs;
    dvh::ConnectedGamepad pad;
    bool connected;
    dvh_pad_family_t family;
    const char *south;
  };
  const Case cases[] = {
      {"automatic", {}, false, DVH_PAD_XBOX, "A / Cross"},
      {"automatic", {"Some STEAM DECK pad", 0, 0, 0}, true, DVH_PAD_STEAMDECK, "A / Cross"},
      {"automatic", {"Pad", 4, 0x054C, 0x0CE6}, true, DVH_PAD_PLAYSTATION, "A / Cross"},
      {"automatic", {"Pad", 99, 0, 0}, true, DVH_PAD_GENERIC, "A / Cross"},
      {"", {"Pad", 8, 0, 0}, true, DVH_PAD_NINTENDO, "A / Cross"},
      {"bogus", {}, false, DVH_PAD_XBOX, "A / Cross"},
      {"playstation", {}, false, DVH_PAD_PLAYSTATION, "Cross"},
      {"steamdeck", {"Pad", 4, 0, 0}, true, DVH_PAD_STEAMDECK, "A"},
      {"xbox", {"Pad", 4, 0, 0}, true, DVH_PAD_XBOX, "A"},
      {"generic", {}, false, DVH_PAD_GENERIC, "Bottom button"},
  };
  Open("");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.glyphs);
    settings->Set("gamepad_glyphs", c.glyphs);
    std::vector<dvh::ConnectedGamepad> pads;
    if (c.connected) pads.push_back(c.pad);
    EXPECT_EQ(dvh::ShownPadFamily(pads, *settings), c.family);
    EXPECT_EQ(app->ControlName(0), c.south);
  }
}

// The gamepad help names the button that shows the controls list as the guide's row for it
// does, in either language.
TEST_F(ControlsPage, TheHelpNamesTheControlsButtonAsItsRowDoes) {
  for (const char *language : {"en", "pt-BR"}) {
    SCOPED_TRACE(language);
    // A fixed style gives the button a single name; under the automatic style the names are pairs
    // such as "A / Cross".
    Open("gamepad_glyphs = xbox\n");
    dvh::SetLauncherLanguage(language);
    const std::string button = app->ControlName(4);  // the View button of an Xbox pad
    const std::string text = Draw();
    // The row is built with the launcher's own translation while the language is still set, so the
    // same check serves both languages. The language is shared by the whole process, so it goes
    // back to English before the checks.
    const std::string row = "| " + dvh::TrMessage("Show these controls in the game") + " | " + button + " |";
    dvh::SetLauncherLanguage("en");
    EXPECT_TRUE(Has(text, row)) << "the guide's row: " << text;
    EXPECT_TRUE(Has(text, " " + button + " (F2 ")) << text;
  }
}

TEST_F(ControlsPage, BindingsAndHotkeysNeverShareAKey) {
  Open("gamepad_bind_crouch = east\nquick_load_key = F8\n# kept comment\n");
  // The rows run on one store and build on each other. Crouch starts on east. Row 1 moves jump
  // from south to east, so crouch gets south. Row 2 sets crouch to none, which is no button to
  // fight over, so jump keeps east. Row 3 moves throw from north to dpup, and stow, which held
  // dpup, gets north.
  struct Case {
    int action;
    const char *old_value, *chosen;
    std::vector<std::pair<const char *, const char *>> expect;
  };
  const Case cases[] = {
      {0, "south", "east", {{"gamepad_bind_jump", "east"}, {"gamepad_bind_crouch", "south"}}},
      {1, "south", "none", {{"gamepad_bind_crouch", "none"}, {"gamepad_bind_jump", "east"}}},
      {6, "north", "dpup", {{"gamepad_bind_throw", "dpup"}, {"gamepad_bind_stow", "north"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen);
    // The new value is stored first. BindPadAction then finds another action with the same button
    // and gives it `old_value`, so a caller must remember the old value before it sets the new
    // one.
    settings->Set(dvh_pad_actions[c.action].key, c.chosen);
    dvh::BindPadAction(*settings, c.action, c.old_value);
    for (const auto &[key, value] : c.expect) EXPECT_EQ(settings->Get(key, ""), value) << key;
  }
  settings->Set("quick_save_key", "f8");
  // Index 0 is the quick save key and "F7" its value before the change. Quick load held "F8",
  // equal to the new "f8" apart from case, so it takes F7.
  dvh::SwapHotkey(*settings, 0, "F7");
  EXPECT_EQ(settings->Get("quick_load_key", ""), "F7") << "any case of the other key swaps";
  settings->Set("quick_load_key", "Home");
  dvh::SwapHotkey(*settings, 1, "F7");
  EXPECT_EQ(settings->Get("quick_save_key", ""), "f8") << "a free key swaps nothing";
  const std::string file = ReadBack();
  for (const char *line : {"gamepad_bind_jump = east", "gamepad_bind_crouch = none", "gamepad_bind_stow = north",
                           "quick_save_key = f8", "quick_load_key = Home", "# kept comment"})
    EXPECT_TRUE(Has(file, line)) << line << "\n" << file;
}

TEST_F(ControlsPage, ResetPutsOnlyTheGamepadBack) {
  Open("gamepad_glyphs = xbox\ngamepad_look_sensitivity_x = 200\ngamepad_invert_y = 1\ngamepad_stick_deadzone = 30\n"
       "gamepad_bind_jump = west\ngamepad_bind_arm = none\nmouse_sensitivity = 2.50\nquick_save_key = Home\n");
  app->invert_mouse = true;
  dvh::ResetGamepadSettings(*settings);
  // The loop goes through the launcher's own table of gamepad keys, so a key added there is
  // covered here too. The fallback "?" makes a key that is missing after the reset differ from one
  // that holds its default.
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i)
    EXPECT_EQ(settings->Get(dvh_gamepad_setting_key(i), "?"), dvh_gamepad_setting_default(i));
  EXPECT_EQ(settings->Get("mouse_sensitivity", ""), "2.50");
  EXPECT_EQ(settings->Get("quick_save_key", ""), "Home");
  EXPECT_TRUE(app->invert_mouse);
  const std::string file = ReadBack();
  EXPECT_TRUE(Has(file, "gamepad_bind_arm = rightshoulder")) << file;
  EXPECT_TRUE(Has(file, "gamepad_glyphs = automatic")) << file;
}

// Two lower case digits a byte with no separator: 0x00 and 0x51 give "0051". The buffer holds the
// two digits and the terminator.
std::string Hex(const std::uint8_t *bytes, std::size_t size) {
  std::string out;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

TEST_F(ControlsPage, GameRegistryGivesInvertMouseAndTheKeyboardGuide) {
  Open("");
  dvh_keymap_t map;
  dvh_keymap_default(&map);
  // The reference text is drawn with the default map, before the first key of `map` is changed to
  // Q below. The loop compares its drawings with it.
  const std::string default_text = [&] {
    app->keymap = map;
    return Draw();
  }();
  map.pairs[0].key = 'Q';
  std::uint8_t bytes[DVH_KEYMAP_BYTES];
  dvh_keymap_store(&map, bytes);
  // `custom` tells whether the stored map is taken. It must have exactly DVH_KEYMAP_BYTES bytes:
  // one byte less or one more leaves the whole default map, not a part of the stored one. The two
  // values are read apart, so a KeyMap that is refused does not stop InvertMouse from being read.
  struct Case {
    std::string registry;
    bool invert;
    bool custom;
  };
  const Case cases[] = {
      {"InvertMouse=dword:00000001\nKeyMap=hex(3):" + Hex(bytes, sizeof bytes) + "\n", true, true},
      {"InvertMouse=dword:00000000\nKeyMap=hex(3):" + Hex(bytes, sizeof bytes - 1) + "\n", false, false},
      {"KeyMap=hex(3):" + Hex(bytes, sizeof bytes) + "00\n", false, false},
      // A line the game does not read ("hex" without its type) is not shown either.
      {"InvertMouse=dword:00000001\nKeyMap=hex:" + Hex(bytes, sizeof bytes) + "\n", true, false},
      {"", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.registry);
    std::filesystem::create_directories(app->registry.path_.parent_path());
    WriteFile(app->registry.path_, c.registry);
    app->ReadGameRegistry();
    EXPECT_EQ(app->invert_mouse, c.invert);
    dvh_keymap_t expected;
    dvh_keymap_default(&expected);
    if (c.custom) expected = map;
    EXPECT_EQ(std::memcmp(&app->keymap, &expected, sizeof expected), 0);
    const std::string text = Draw();
    EXPECT_EQ(text == default_text, !c.custom) << "the keyboard guide shows the key map";
    EXPECT_FALSE(app->invert_mouse_changed) << "showing Invert mouse changes nothing";
  }
  imgui.Frame([&] { EXPECT_TRUE(app->launcher->Save()); });
  // The last row left the registry file empty, so anything written by this save would show.
  EXPECT_EQ(ReadAll(app->registry.path_), "") << "a save without a change leaves the registry alone";
}

// A registry file the launcher cannot read (past its bound here: a 1 GiB line) leaves the
// defaults on the page with the cause, in either language, and one log line; the Save of a
// changed Invert mouse names the cause and keeps the file.
TEST_F(ControlsPage, ARegistryFileThatCannotBeReadIsNamedOnThePage) {
  Open("");
  const std::filesystem::path file = app->registry.path_;
  std::filesystem::create_directories(file.parent_path());
  WriteFile(file, "InvertMouse=dword:00000001\n");
  // Truncating to a larger size extends the file with zero bytes, so there is no second line feed
  // and the rest is one huge line. Where the file system supports sparse files it takes next to no
  // disk space.
  ASSERT_EQ(::truncate(file.c_str(), off_t(1) << 30), 0);
  app->ReadGameRegistry();
  EXPECT_FALSE(app->invert_mouse) << "the default";
  const std::string text = Draw();
  EXPECT_TRUE(Has(text, "The game's registry file could not be read (is larger than 4 MiB): Invert mouse and the "
                        "keyboard guide show the defaults, and Save leaves the file as it is."))
      << text;
  const std::string log = launcher_test::LogText();
  const std::string line = "registry file " + file.string() +
                           " cannot be read: is larger than 4 MiB; Invert mouse and the key map show their defaults\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The second search starts one character past the first match, so it finds a repeat if there is
  // one.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one read, one line";
  // The value and its changed flag are set together, as a save without the flag leaves the
  // registry alone.
  app->invert_mouse = true;
  app->invert_mouse_changed = true;
  imgui.Frame([&] { EXPECT_FALSE(app->launcher->Save()); });
  EXPECT_EQ(app->launcher->status, "Could not save the settings: cannot read the registry file: is larger than 4 MiB");
  EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t(1) << 30) << "kept";
  // The translator and the language are process-wide. Both are put back before the text is
  // checked, so a failed check leaves nothing behind for the next test.
  zel::SetTranslator(dvh::TranslateLauncherText);
  dvh::SetLauncherLanguage("pt-BR");
  const std::string ptbr = Draw();
  dvh::SetLauncherLanguage("en");
  zel::SetTranslator(nullptr);
  EXPECT_TRUE(Has(ptbr, "Não foi possível ler o arquivo do registro do jogo (tem mais de 4 MiB): Inverter mouse e o "
                        "guia do teclado mostram os valores padrão, e Salvar deixa o arquivo como está."))
      << ptbr;
  // Once the file reads again, the page says nothing of it.
  WriteFile(file, "InvertMouse=dword:00000001\n");
  // A successful read must clear the error of the earlier one as well as take the value.
  app->ReadGameRegistry();
  EXPECT_TRUE(app->invert_mouse);
  EXPECT_FALSE(Has(Draw(), "registry file"));
}

}  // namespace
