// Each settings page driven through the whole launcher frame in a windowless Dear ImGui context,
// as a player uses it: clicks on the drawn segments, combo items and buttons change the real
// settings store at once, and the footer's Save writes the file with the user's comment and an
// unknown line kept.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <map>
#include <thread>

#include "device_lists.h"
#include "fake_program.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_driver.h"
#include "translate.h"

namespace {

using launcher_test::Folders;
using launcher_test::PageDriver;

// Open writes both lines into the settings file and Drive looks for them after saving: a save that
// wrote out just the keys it knows would lose them.
constexpr const char *kComment = "# the player's own note";
constexpr const char *kUnknown = "some_future_key = kept as written";

// One click on a page: `click` in the row `row` (a segment, a button or a combo's preview), then
// `item` in the combo's list when there is one; afterwards `key` holds `value` ("-" for unset).
struct Step {
  // A null `item` means that a single click sets the value; otherwise `click` is the combo's
  // current preview, which must match what earlier steps left there.
  const char *row, *click, *item, *key, *value;
};

// Members are destroyed in reverse order, so `app` goes first, while the settings, config and
// ImGui context it was built on still exist. Keep it declared last.
class DrivenPages : public ::testing::Test {
 protected:
  // Language and translator outlive the fixture. Left in Portuguese, they would hide the English
  // labels that the next test in the same process clicks.
  void TearDown() override {
    dvh::SetLauncherLanguage("en");
    zel::SetTranslator(nullptr);
  }
  // Must run before a test touches `app` or `settings`. `ini` is either empty or ends in a
  // newline, since the unknown line is appended straight after it.
  void Open(const std::string &ini, std::initializer_list<const char *> editions = {"en-116"}) {
    for (const char *id : editions) launcher_test::MakeReadyEdition(folders.game, id);
    WriteFile(folders.settings, std::string("settings_version = 3\n") + kComment + "\n" + ini + kUnknown + "\n");
    config = folders.Config();
    dvh::SetLauncherLog(launcher_test::Collect);
    // The store is made after the file is written, so that it starts from these values; the app
    // then takes the store, and the launcher takes the config the app makes.
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
    app->fonts = imgui.fonts;
    app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig());
  }
  // "-" is the fallback for a key that is not set, which lets a step expect that a click leaves
  // the store without the key.
  std::string Value(const char *key) const { return settings->Get(key, "-"); }

  // Runs the steps on `page`, then saves with the footer's button and reads the file back.
  void Drive(PageDriver &page, const std::vector<Step> &steps) {
    // Holds the final value of each key, since the file is read once at the end. In the Display
    // test display_mode goes to borderless and then windowed, and only windowed is looked for.
    std::map<std::string, std::string> last;
    for (const Step &s : steps) {
      SCOPED_TRACE(std::string(s.row) + ": " + s.click + (s.item ? std::string(" > ") + s.item : ""));
      // A click that finds no text has already reported its failure, so the value check is skipped
      // and the remaining steps still run.
      if (s.item ? page.Pick(s.row, s.click, s.item) : page.Click(s.click, s.row)) {
        EXPECT_EQ(Value(s.key), s.value);
      }
      last[s.key] = s.value;
    }
    // The button is found by its English label, so the launcher must still be in English here. A
    // failed ASSERT leaves Drive but not the test that called it.
    ASSERT_TRUE(page.Click("Save"));
    const std::string file = ReadAll(folders.settings);
    for (const auto &[key, value] : last)
      if (value != std::string("-")) {
        // The newlines on both sides demand the whole line: "msaa = 0" cannot be satisfied by a
        // longer key or value that contains it.
        EXPECT_NE(file.find("\n" + key + " = " + value + "\n"), std::string::npos) << key << "\n" << file;
      }
    EXPECT_NE(file.find(std::string("\n") + kComment + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find(std::string("\n") + kUnknown + "\n"), std::string::npos) << file;
  }

  // A display with its top at 0 and its usable area equal to its full area. Screen(2560, 1440,
  // 1280) spans 1280 to 3840 across and is not primary, because only a display at left 0 is.
  static dvh_monitor_t Screen(int w, int h, int left = 0) {
    dvh_monitor_t m{};
    m.left = m.usable_left = left;
    m.right = m.usable_right = left + w;
    m.bottom = m.usable_bottom = h;
    m.primary = left == 0;
    return m;
  }

  // PageDriver never scrolls, so a row has to be drawn within this height to be found and clicked.
  zel_test::HeadlessImGui imgui{ImVec2(1280, 3200)};
  Folders folders;
  dvh_launcher_config_t config;
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;
};

TEST_F(DrivenPages, Display) {
  Open("window_size = 800x600\n");
  app->monitors = {Screen(1280, 1024), Screen(2560, 1440, 1280)};
  PageDriver page(imgui, *app, 2);
  page.Frame();
  EXPECT_TRUE(page.Find("Auto (the picture at the monitor's scale)", "Window size")) << "800x600 shows as Auto";
  EXPECT_EQ(Value("window_size"), "800x600") << "and is not rewritten";
  // On the first display only Auto and 1280x720 fit; the second offers up to 2560x1440.
  ASSERT_TRUE(page.Click("Auto (the picture at the monitor's scale)", "Window size"));
  EXPECT_TRUE(page.Find("1280 \xC3\x97 720")) << page.All();
  // 1600 is wider than the first display's 1280, so the size must be missing from the open list.
  EXPECT_FALSE(page.Find("1600 \xC3\x97 900"));
  page.Click("Window size");  // closes the list
  // The monitor step has to come before the size step: 2560 × 1440 is offered only once the second
  // display is chosen.
  Drive(page, {
                  {"Display mode", "Borderless Fullscreen", nullptr, "display_mode", "borderless"},
                  {"Monitor", "Display 1 (primary) 1280 \xC3\x97 1024", "Display 2 2560 \xC3\x97 1440", "monitor", "2"},
                  {"Window size", "Auto (the picture at the monitor's scale)", "2560 \xC3\x97 1440", "window_size",
                   "2560x1440"},
                  {"Aspect ratio", "16:9", "21:9 Ultrawide", "aspect_ratio", "21:9"},
                  {"Presentation", "Stretch", nullptr, "presentation", "stretch"},
                  {"Display mode", "Windowed", nullptr, "display_mode", "windowed"},
              });
}

TEST_F(DrivenPages, GraphicsOverTheRealCardProbe) {
  // The saved 8x is a level the detected card lacks, and the refraction and filter values give the
  // later clicks a known start.
  Open("renderer = vulkan\nmsaa = 8\nwater_refraction = 0\ntexture_filter = bilinear\n");
  app->monitors = {Screen(1280, 1024)};
  app->DetectGraphics(dvh::ListGpus, dvh::GpuMsaaMask);
  ASSERT_FALSE(app->graphics.labels.empty()) << "lavapipe is listed: " << app->graphics.reason;
  const std::string card = app->graphics.labels[0];
  EXPECT_NE(card.find("llvmpipe"), std::string::npos) << card;
  // The card's name comes from the probe, so the saved choice matches a listed card whatever its
  // full label is.
  settings->Set("graphics_card", card);
  PageDriver page(imgui, *app, 3);
  page.Frame();
  EXPECT_TRUE(page.Has("saved 8x is not supported here: choose another level.")) << page.All();
  EXPECT_TRUE(page.Find("4x MSAA", "Anti-aliasing")) << "lavapipe's own level";
  EXPECT_FALSE(page.Find("2x MSAA", "Anti-aliasing"));
  EXPECT_TRUE(page.Find("Native \xE2\x80\x94 1280 \xC3\x97 720", "Render resolution")) << "16:9 on the monitor" << page.All();
  // The last column is what is stored, not what is shown: the segment 75° stores 85 and Default
  // stores 75. Renderer must change to Software before the second refraction step, whose click on
  // Off is then expected to leave 1.
  Drive(page, {
                  {"Anti-aliasing", "4x MSAA", nullptr, "msaa", "4"},
                  {"Anti-aliasing", "Off", nullptr, "msaa", "0"},
                  {"Field of view", "75\xC2\xB0", nullptr, "fov", "85"},
                  {"Field of view", "Default", nullptr, "fov", "75"},
                  {"Fog", "Off", nullptr, "fog_enabled", "0"},
                  {"Water refraction", "On", nullptr, "water_refraction", "1"},
                  {"Renderer", "Vulkan", "Software", "renderer", "software"},
                  // The software renderer greys the Vulkan effects: clicks keep their values.
                  {"Water refraction", "Off", nullptr, "water_refraction", "1"},
                  {"Texture filtering", "Bilinear", nullptr, "texture_filter", "bilinear"},
                  {"VSync", "Off", nullptr, "vsync", "0"},
              });
  EXPECT_FALSE(page.Find("Nearest (Unfiltered)")) << "the greyed list did not open";
  EXPECT_TRUE(page.Has("Available with the Vulkan renderer."));
  // Both notes without a card.
  app->graphics.labels.clear();
  // The page reads the probe's result anew, so clearing the list takes one more frame to show. The
  // status set next selects the other note while the list is still empty.
  page.Frame();
  EXPECT_TRUE(page.Has("Graphics card unavailable. The saved choice is kept.")) << page.All();
  app->graphics.status = 1;
  page.Frame();
  EXPECT_TRUE(page.Has("Graphics card detection is off in software recovery mode. The saved choice is kept."));
  EXPECT_EQ(Value("graphics_card"), card) << "the saved choice is kept";
}

TEST_F(DrivenPages, GameplayAndTheLauncherLanguage) {
  Open("", {"en-116"});
  zel::SetTranslator(dvh::TranslateLauncherText);  // as the launcher's run does
  PageDriver page(imgui, *app, 4);
  Drive(page, {
                  {"Enable Minimap", "Off", nullptr, "minimap", "0"},
                  {"Skip Intro", "On", nullptr, "skip_intro", "1"},
                  {"Dual stow", "Off", nullptr, "dual_stow", "0"},
                  {"Active AI", "Enhanced", "Original", "active_ai", "original"},
                  {"Patch 1.1 fixes", "Off", nullptr, "official_patch_117", "0"},
                  {"Frame counter", "On", nullptr, "show_frame_counter", "1"},
              });
  // Picked after Drive, because Save loses its English label once the language changes.
  ASSERT_TRUE(page.Pick("Language", "English", "Brazilian Portuguese"));
  EXPECT_EQ(Value("language_en-116"), "pt-BR");
  // The launcher's own texts follow from the next frame on.
  page.Frame();
  EXPECT_TRUE(page.Find("Salvar")) << page.All();
  EXPECT_TRUE(page.Find("Ativar minimapa"));
  EXPECT_FALSE(page.Find("Save"));
}

TEST_F(DrivenPages, ControlsBindingsHotkeysAndReset) {
  // Crouch starts on the button that Jump is about to take, which forces a conflict between the
  // two bindings.
  Open("gamepad_bind_crouch = east\n");
  PageDriver page(imgui, *app, 5);
  ASSERT_TRUE(page.Click("Gamepad bindings"));  // a section that starts closed
  // Invert mouse expects "-" because it is not kept in the settings store; Drive skips it in the
  // file, and the registry file is checked for it below.
  Drive(page, {
                  {"Jump", "A / Cross", "B / Circle", "gamepad_bind_jump", "east"},
                  {"Quick Save", "F7", "F8", "quick_save_key", "F8"},
                  {"Invert mouse", "On", nullptr, "InvertMouse", "-"},
              });
  // The conflict ends in a swap: Jump goes from south to east, and Crouch, which had east,
  // receives south. The hotkeys do the same with F7 and F8.
  EXPECT_EQ(Value("gamepad_bind_crouch"), "south") << "Crouch got Jump's old button";
  EXPECT_EQ(Value("quick_load_key"), "F7") << "Quick Load got Quick Save's old key";
  EXPECT_TRUE(app->invert_mouse);
  EXPECT_FALSE(app->invert_mouse_changed) << "the save hook wrote it and cleared the mark";
  EXPECT_NE(ReadAll(app->registry.path_).find("InvertMouse=dword:00000001"), std::string::npos)
      << ReadAll(app->registry.path_);
  ASSERT_TRUE(page.Click("Reset to defaults"));
  // Find wants the exact text, so this hits the button in the question and not "Reset to defaults"
  // behind it.
  ASSERT_TRUE(page.Click("Reset"));
  EXPECT_EQ(Value("gamepad_bind_jump"), "south");
  EXPECT_EQ(app->launcher->status, "Gamepad settings reset to defaults.");
  EXPECT_EQ(Value("quick_save_key"), "F8") << "the hotkeys are not the gamepad's";
}

TEST_F(DrivenPages, CheatsFromTheTable) {
  Open("cheat_movement_speed = 4\n");
  PageDriver page(imgui, *app, 6);
  page.Frame();
  // The expected labels come from the launcher's own list, so a cheat added there must also appear
  // on the page.
  for (const dvh_cheat_info_t *c : dvh::LauncherCheats()) EXPECT_TRUE(page.Find(c->label)) << c->label;
  for (const char *menu_only : {"Heal", "Noclip", "Stealth Mode"}) EXPECT_FALSE(page.Find(menu_only)) << menu_only;
  // Super Health is switched on and off again to show that Off is stored as 0 and written to the
  // file, rather than the key being removed.
  Drive(page, {
                  {"Jump Height", "1.0x", "3.0x", "cheat_jump_height", "3"},
                  {"Invulnerability", "On", nullptr, "cheat_invulnerability", "1"},
                  {"Super Health", "On", nullptr, "cheat_super_health", "1"},
                  {"Super Health", "Off", nullptr, "cheat_super_health", "0"},
              });
}

TEST_F(DrivenPages, AboutOpensFoldersThroughTheDesktop) {
  Open("renderer = software\n");
  fake::Bin bin;
  bin.Add("xdg-open", "", 0);
  bin.UseOnly();
  PageDriver page(imgui, *app, 8);
  page.Frame();
  EXPECT_TRUE(page.Find("Software", "Renderer")) << page.All();
  const std::string libraries = dvh::LibrariesText(SDL_GetVersion());
  EXPECT_TRUE(page.Has(std::string("Dear ImGui ") + IMGUI_VERSION)) << page.All();
  // What the button had xdg-open open; `patience` is how long a run is waited for.
  auto opened = [&](const char *button, int patience_ms = 5000) {
    // The record of an earlier run is deleted first, or its arguments would be taken for this
    // click's.
    std::filesystem::remove(bin.dir() / "xdg-open.args");
    if (!page.Click(button)) return std::string("(no button)");
    // Polls every 10 ms, so the default patience of 5000 gives up to 500 rounds. Where nothing
    // should open, the whole time is spent, which is why those calls pass 1000.
    for (int i = 0; i < patience_ms / 10 && !bin.Ran("xdg-open"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A short pause after the program is seen to have run, before its arguments are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> args = bin.ArgsOf("xdg-open");
    // A single argument is returned bare to compare with a path; with no run the result is the
    // empty string that the failure cases expect.
    return args.size() == 1 ? args[0] : fake::Join(args);
  };
  EXPECT_EQ(opened("Open game folder"), (std::filesystem::path(folders.game) / "versions/en-116").string());
  EXPECT_EQ(opened("Open user data folder"), folders.user);
  // Changed in memory only, so finding it in the file afterwards shows that the button itself
  // saved.
  settings->Set("vsync", "0");
  EXPECT_EQ(opened("Show settings file"), (std::filesystem::path(folders.user) / "launcher").string());
  EXPECT_NE(ReadAll(folders.settings).find("\nvsync = 0\n"), std::string::npos) << "saved before it is shown";
  // A save that fails (a folder where the file goes) shows nothing.
  std::filesystem::remove(folders.settings);
  // The folder gets a child so that it is not empty: a plain remove cannot clear it out of the
  // save's way.
  std::filesystem::create_directories(std::filesystem::path(folders.settings) / "in-the-way");
  settings->Set("vsync", "1");
  EXPECT_EQ(opened("Show settings file", 1000), "") << "nothing is opened after a failed save";
  std::filesystem::remove_all(folders.settings);
  // Saved from inside a frame, once the obstacle is gone, so that the file exists again and holds
  // the current values before the reset below compares against it.
  page.Frame([&] { EXPECT_TRUE(app->launcher->Save()); });
  std::filesystem::remove_all(folders.logs);
  EXPECT_EQ(opened("Open logs folder"), folders.logs);
  EXPECT_TRUE(std::filesystem::is_directory(folders.logs)) << "a missing logs folder is made";
  // Changed after the app was built: this works because the app reads the fixture's config rather
  // than values fixed at the start.
  config.log_dir = "";
  EXPECT_EQ(opened("Open logs folder", 1000), "");
  EXPECT_EQ(app->launcher->status, "Could not open the logs folder.");
  EXPECT_NE(launcher_test::LogText().find("could not open the logs folder: no logs directory is configured\n"),
            std::string::npos);
  // Reset all settings, answered Reset in its question; the game's Invert mouse goes with it.
  app->invert_mouse = true;
  // Taken before the reset, so the comparison at the end can show that resetting alone leaves the
  // file untouched.
  const std::string before = ReadAll(folders.settings);
  ASSERT_TRUE(page.Click("Reset all settings"));
  ASSERT_TRUE(page.Click("Reset"));
  // Open saved software, so auto can only come from the reset.
  EXPECT_EQ(Value("renderer"), "auto");
  EXPECT_FALSE(app->invert_mouse);
  EXPECT_EQ(app->launcher->status, "Settings reset to defaults. Save or press Play to keep them.");
  EXPECT_EQ(ReadAll(folders.settings), before) << "only in memory until saved";
}

}  // namespace
