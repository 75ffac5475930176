// Every page of the launcher window, scrolled from top to bottom, in English and Brazilian
// Portuguese at the four window sizes a player meets: no text that a clip rectangle cut (the
// chrome included), and in Portuguese no drawn text that the translation tables translate left
// in English. Written as PNGs into the build folder. Open lists and prompts are looked at by the
// Play states test.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>

#include "edition_fixture.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_script.h"

namespace {

namespace fs = std::filesystem;
using reports_test::DrawnText;
using reports_test::PageScript;

// Drawn texts that the tables translate, found in English: a whole run that the interface table
// holds, or a run holding one of the phrases (a phrase of two words or more, so a single word
// inside a name does not count).
std::vector<std::string> EnglishLeft(const std::vector<DrawnText> &texts) {
  std::vector<std::string> left;
  for (const DrawnText &t : texts) {
    for (std::size_t i = 0; i < dvh::kPtBrUiTextCount; ++i) {
      const dvh::TextPair &p = dvh::kPtBrUiText[i];
      if (t.text == p.english && std::strcmp(p.english, p.portuguese) != 0) left.push_back(t.text);
    }
    for (std::size_t i = 0; i < dvh::kPtBrPhraseCount; ++i) {
      const dvh::TextPair &p = dvh::kPtBrPhrases[i];
      if (!std::strchr(p.english, ' ') || std::strcmp(p.english, p.portuguese) == 0) continue;
      if (std::string_view(p.english).size() >= 8 && t.text.find(p.english) != std::string::npos)
        left.push_back(t.text);
    }
  }
  return left;
}

struct Case {
  const char *language;
  int width, height;
};
void PrintTo(const Case &c, std::ostream *out) {
  *out << c.language << " " << c.width << "x" << c.height;
}

class PagesWindow : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
    // A hint, not the variable: SDL reads the environment once into a copy of its own, so a
    // variable set here would choose the driver for every later case of the process.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ::unsetenv("ZEL_LAUNCHER_AUTOPLAY");
  }
  void TearDown() override {
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    dvh::SetLauncherLanguage("en");
  }
  dvh::test::Editions editions;
};

TEST_P(PagesWindow, EveryPageIsWholeAndTranslated) {
  const Case c = GetParam();
  const std::string language = c.language;
  const std::string name = language + "-" + std::to_string(c.width);
  launcher_test::Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  WriteFile(folders.settings, "settings_version = 3\nlanguage = " + language +
                                  "\nlauncher_x = 20\nlauncher_y = 20\nlauncher_width = " +
                                  std::to_string(c.width) + "\nlauncher_height = " + std::to_string(c.height) +
                                  "\n");
  dvh::SetLauncherLanguage(language);
  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_pages" / name);
  std::set<std::string> cut, english;
  const bool portuguese = language == "pt-BR";
  auto look = [&](const std::string &where) {
    s.Do([&, where] {
      for (const DrawnText &t : s.texts)
        if (t.clipped) cut.insert(where + ": \"" + t.text + "\"");
      if (portuguese)
        for (const std::string &t : EnglishLeft(s.texts)) english.insert(where + ": \"" + t + "\"");
    }, "look");
  };
  int pages = 0;
  s.Do([&] { pages = static_cast<int>(s.app->launcher->config.pages.size()); }, "count the pages");
  for (int page = 0; page < 10; ++page) {
    s.Do([&, page] {
      if (page < pages) s.app->launcher->GoToPage(page);
    }, "page");
    s.Frames(4);
    const std::string where = "page " + std::to_string(page);
    look(where + " top");
    s.Shot("page" + std::to_string(page));
    // Down the page in steps, each step's texts looked at.
    for (int step = 0; step < 6; ++step) {
      s.Wheel(-4);
      look(where + " scrolled");
    }
  }
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 3000);
  dvh_launcher_config_t config = folders.Config();
  dvh::RunLauncher(config, hooks);
  EXPECT_EQ(s.failure, "");
  EXPECT_EQ(cut, std::set<std::string>{}) << "text cut by its clip rectangle";
  EXPECT_EQ(english, std::set<std::string>{}) << "text the tables translate, drawn in English";
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, PagesWindow,
                         ::testing::Values(Case{"en", 900, 560}, Case{"en", 1152, 720}, Case{"en", 1280, 720},
                                           Case{"en", 1920, 1080}, Case{"pt-BR", 900, 560}, Case{"pt-BR", 1152, 720},
                                           Case{"pt-BR", 1280, 720}, Case{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

}  // namespace
