// The Display, Graphics, Gameplay and Cheats pages over a real settings store on a temporary
// file, in a windowless Dear ImGui context: their choices, their rules and the values they leave.
#include <gtest/gtest.h>

#include "headless_imgui.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"

namespace {

using launcher_test::Folders;
using launcher_test::MakeReadyEdition;

// Zero initialisation leaves left and top at 0, so the right and bottom edges equal the width and
// height, and the usable area is the whole screen.
dvh_monitor_t Screen(int w, int h) {
  dvh_monitor_t m{};
  m.right = m.usable_right = w;
  m.bottom = m.usable_bottom = h;
  m.primary = 1;
  return m;
}

// Reduces the choices to their stored keys, in list order, so that a mismatch prints readably.
std::vector<std::string> Keys(const std::vector<const dvh_window_size_t *> &sizes) {
  std::vector<std::string> keys;
  for (const dvh_window_size_t *s : sizes) keys.push_back(s->key);
  return keys;
}

// Open must run before DrawAll or any use of app and settings, which are null until then. The
// cases that call free functions alone, or build their own app, do without it.
class SettingsPages : public ::testing::Test {
 protected:
  // The launcher's texts in English, whatever language an earlier case of the process left.
  void SetUp() override { dvh::SetLauncherLanguage("en"); }
  void TearDown() override { dvh::SetLauncherLanguage("en"); }
  // The order matters: the edition and the settings file have to be on disk before the store and
  // the app are built, and MakeConfig needs the app. A null edition leaves the game folder without
  // a ready one.
  void Open(const std::string &ini, const char *edition = nullptr) {
    if (edition) MakeReadyEdition(folders.game, edition);
    WriteFile(folders.settings, "settings_version = 3\n" + ini);
    config = folders.Config();
    dvh::SetLauncherLog(launcher_test::Collect);
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
    app->fonts = imgui.fonts;  // as the first frame loads them
    app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig());
  }
  // Draws every page once, as the sidebar would show them in turn.
  void DrawAll() {
    // Each page gets a frame of its own. The skipped indices depend on the page order that
    // MakeConfig gives, so adding or moving a page means checking 1 and 7 again.
    for (std::size_t i = 0; i < app->launcher->config.pages.size(); ++i) {
      if (i == 1 || i == 7) continue;  // hosted pages, drawn by their own subsystems
      imgui.Frame([&] {
        ImGui::Begin("page");
        app->launcher->ui.BeginPage();
        app->launcher->config.pages[i].draw(app->launcher->ui);
        ImGui::End();
      });
    }
  }

  Folders folders;
  dvh_launcher_config_t config;
  // Declared before app, which is built from it, so that on teardown the app is destroyed first.
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;
  zel_test::HeadlessImGui imgui;
};

TEST_F(SettingsPages, WindowSizesFollowTheChosenMonitor) {
  // 1280x720 fits this screen, while 1920x1080 is both too wide and too high.
  const std::vector<dvh_monitor_t> test_screen = {Screen(1280, 1024)};
  EXPECT_EQ(Keys(dvh::WindowSizeChoices("auto", test_screen, 1)), (std::vector<std::string>{"auto", "1280x720"}));
  EXPECT_EQ(Keys(dvh::WindowSizeChoices("1920x1080", test_screen, 1)),
            (std::vector<std::string>{"auto", "1280x720", "1920x1080"}))
      << "the stored size stays although it does not fit";
  EXPECT_EQ(dvh::WindowSizeChoices("auto", {}, 1).size(), 8u) << "no monitor: every size";
  const std::vector<dvh_monitor_t> two = {Screen(1280, 1024), Screen(2560, 1440)};
  // The monitor number counts from 1, so 2 picks the 2560x1440 screen.
  EXPECT_EQ(dvh::WindowSizeChoices("auto", two, 2).size(), 5u) << "auto to 2560x1440 fit the second display";
  EXPECT_EQ(dvh::WindowSizeChoices("auto", two, 3).size(), 2u) << "an unknown monitor fits the first";
  // Keys are compared with their case: 1280X720 neither selects the known size nor adds a third
  // entry.
  EXPECT_EQ(Keys(dvh::WindowSizeChoices("1280X720", test_screen, 1)), (std::vector<std::string>{"auto", "1280x720"}))
      << "another letter case is auto";
}

TEST_F(SettingsPages, DrawingLeavesUnknownAndSoftwareOnlyValuesAlone) {
  // Mixes unknown, out-of-range and unusual values, so a page that corrected what it shows while
  // drawing would leave a pending change.
  Open("window_size = 800x600\nrenderer = software\nwater_refraction = 0\ntexture_filter = bilinear\n"
       "fov = 999\nmsaa = 8\nshow_launcher = 1\n",
       "en-116");
  app->monitors = {Screen(1280, 1024)};
  DrawAll();
  // The streamed message is evaluated only when the check fails, so begin() is not dereferenced on
  // an empty collection.
  EXPECT_TRUE(settings->pending().empty()) << "drawing writes nothing: " << settings->pending().begin()->first;
  EXPECT_EQ(settings->Get("window_size", ""), "800x600") << "an unknown size is shown as Auto, not rewritten";
  EXPECT_EQ(settings->Get("water_refraction", ""), "0");
  EXPECT_EQ(settings->Get("texture_filter", ""), "bilinear");
}

TEST_F(SettingsPages, AntiAliasingLevelsFromTheCardsMask) {
  struct Case {
    const char *stored;
    bool card;
    unsigned mask;
    std::vector<std::string> values;
    bool warns;
  };
  // The mask has bit N set for N samples: 4 is 2x, 16 is 4x and 256 is 8x, so 4 + 16 offers 0, 2
  // and 4. Without a card the choices are 0 and 4. A stored 1 gives no warning, and 44 is taken as
  // a whole number, not as 4.
  const Case cases[] = {
      {"8", true, 4 + 16, {"0", "2", "4"}, true},      {"4", true, 16, {"0", "4"}, false},
      {"1", true, 16, {"0", "4"}, false},              {"0", true, 0, {"0"}, false},
      {"4", false, 0, {"0", "4"}, false},              {"16", false, 0, {"0"}, true},
      {"44", true, 4 + 16 + 256, {"0", "2", "4", "8"}, true},
  };
  for (const Case &c : cases) {
    std::string warning;
    // A null mask means the card's levels are not known, which differs from a mask of 0, where the
    // card offers none.
    const std::vector<zel::Option> options = dvh::MsaaOptions(c.stored, c.card ? &c.mask : nullptr, &warning);
    std::vector<std::string> values;
    for (const zel::Option &o : options) values.push_back(o.value);
    EXPECT_EQ(values, c.values) << c.stored;
    EXPECT_EQ(!warning.empty(), c.warns) << c.stored << ": " << warning;
    if (c.warns) {
      EXPECT_NE(warning.find(std::string("The saved ") + c.stored + "x is not supported here"), std::string::npos);
    }
    // The list may hold just 0, in which case there is no second option to check.
    if (values.size() > 1) {
      EXPECT_EQ(options[1].label, values[1] + "x MSAA");
    }
  }
}

TEST_F(SettingsPages, LanguageFollowsTheSelectedEdition) {
  struct Case {
    const char *edition;
    const char *ini;
    const char *language;
  };
  // An edition's own key wins when its value is valid: es-117 with pt-BR ignores the general de.
  // The unknown xx is passed over, and en-116 falls back to it. Without such a key, ru-116 and
  // es-117 use their own language over the general one, while en-116 follows the general one.
  for (const Case &c : {Case{nullptr, "language = de\n", "de"}, Case{"ru-116", "language = fr\n", "ru"},
                        Case{"en-116", "language = de\n", "de"}, Case{"en-116", "language_en-116 = xx\nlanguage = it\n", "it"},
                        Case{"es-117", "language_es-117 = pt-BR\nlanguage = de\n", "pt-BR"},
                        Case{"es-117", "language = de\n", "es"}}) {
    SCOPED_TRACE(std::string(c.edition ? c.edition : "none") + " / " + c.ini);
    // New folders for each case, so an edition made ready earlier cannot be the selected one here.
    Folders fresh;
    if (c.edition) MakeReadyEdition(fresh.game, c.edition);
    WriteFile(fresh.settings, std::string("settings_version = 3\n") + c.ini);
    dvh_launcher_config_t cfg = fresh.Config();
    dvh::LauncherSettings store(fresh.settings);
    dvh::LauncherApp a(cfg, store);
    EXPECT_EQ(a.EffectiveLanguage(), c.language);
  }
}

TEST_F(SettingsPages, CheatsPageRowsComeFromTheTable) {
  Open("cheat_jump_height = 2\n");
  std::vector<std::string> keys;
  // Compared in order, so moving a row of the table fails the test as surely as adding one.
  for (const dvh_cheat_info_t *c : dvh::LauncherCheats()) keys.push_back(c->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cheat_movement_speed", "cheat_jump_height", "cheat_invulnerability",
                                            "cheat_infinite_ammo", "cheat_freeze_dinosaurs", "cheat_super_health"}));
  // Draws the page function directly, then checks that showing a stored 2 neither changes it nor
  // queues a write.
  imgui.Frame([&] {
    ImGui::Begin("page");
    dvh::DrawCheatsPage(app->launcher->ui);
    ImGui::End();
  });
  EXPECT_TRUE(settings->pending().empty());
  EXPECT_EQ(settings->Get("cheat_jump_height", ""), "2");
}

}  // namespace

namespace {

TEST_F(SettingsPages, AboutPageTexts) {
  // The number packs major * 1000000 + minor * 1000 + patch, so 3002010 reads as 3.2.10.
  const std::string libraries = dvh::LibrariesText(3002010);
  EXPECT_EQ(libraries, std::string("SDL 3.2.10  \xC2\xB7  Dear ImGui ") + IMGUI_VERSION + "  \xC2\xB7  ZEL Launcher 1.1.0");
  // Pins the version, so an update of Dear ImGui has to change this text too.
  EXPECT_NE(libraries.find("1.92.2b"), std::string::npos) << "the linked Dear ImGui, not a constant";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check. Three digits in each part are the longest that the packing allows for minor and patch.
  EXPECT_EQ(dvh::LibrariesText(123456789).rfind("SDL 123.456.789", 0), 0u) << "never cut";
  // The opengl and empty rows show that a value without a word of its own reads as Vulkan.
  for (const auto &[stored, word] : std::vector<std::pair<const char *, const char *>>{
           {"software", "Software"}, {"auto", "Auto"}, {"vulkan", "Vulkan"}, {"opengl", "Vulkan"}, {"", "Vulkan"}})
    EXPECT_EQ(dvh::RendererWord(stored), word) << stored;
  const auto credits = dvh::CreditRows();
  // An ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(credits.size(), 7u) << "every row of the credits table, named or not";
  EXPECT_EQ(credits[0].first, "Brazilian Portuguese (game text)");
  EXPECT_EQ(credits[0].second, "Lumenwick Interactive (official)");
  EXPECT_EQ(credits[3].first, "Spanish (game text)");
  EXPECT_EQ(credits[4].first, "Russian (game text and subtitles)");
  EXPECT_EQ(credits[4].second, "Community translators (community)") << "a row whose people this build does not name";
  EXPECT_EQ(credits[5].first, "Italian (subtitles)");
  EXPECT_EQ(credits[6].first, "English (caption timings, restored dialogue and its audio)");

  // The checks above need no app; drawing the page does.
  Open("renderer = vulkan\n");
  imgui.Frame([&] {
    ImGui::Begin("page");
    app->PageAbout(app->launcher->ui);
    ImGui::End();
  });
  EXPECT_TRUE(settings->pending().empty());
  app->invert_mouse = true;
  // Calls the callback that MakeConfig put into the launcher, without a click. It has to turn the
  // flag off and also mark it as changed.
  app->launcher->config.on_reset();
  EXPECT_FALSE(app->invert_mouse) << "Reset all settings also resets the game's Invert mouse";
  EXPECT_TRUE(app->invert_mouse_changed);
}

}  // namespace
