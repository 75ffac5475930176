// The Play page in each of its states and the built-in browser, in the real launcher window on
// SDL's offscreen driver, in English and Brazilian Portuguese at two window sizes: written as
// PNGs into the build folder for looking, and checked for text that a clip rectangle cut.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "edition_fixture.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_script.h"

namespace {

namespace fs = std::filesystem;
using reports_test::DrawnText;
using reports_test::PageScript;

// The members are built before SetUp runs, so the offscreen window object and the synthetic
// editions already exist when the DISPLAY check decides. The skip then keeps the test body from
// starting.
class PlayStates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  }
  launcher_test::OffscreenWindow offscreen;
  dvh::test::Editions editions;
};

// Texts that their clip rectangle cut, anywhere in the window: header, sidebar, page, footer,
// open lists and popups.
std::vector<std::string> CutTexts(const std::vector<DrawnText> &texts) {
  std::vector<std::string> cut;
  // Keeps the drawing order, so a failure lists the cut texts as the window drew them.
  for (const DrawnText &t : texts)
    if (t.clipped) cut.push_back(reports_test::CutAt(t));
  return cut;
}

TEST_F(PlayStates, EveryStateAndTheBrowserAreWrittenForLooking) {
  struct Case {
    const char *language;
    int width, height;
  };
  // The name, such as pt-BR-900, is also the output folder. It holds the language and width but
  // not the height, so two cases that differ in height alone would write into the same folder.
  for (const Case &c : {Case{"en", 1280, 720}, Case{"en", 900, 560}, Case{"pt-BR", 1280, 720}, Case{"pt-BR", 900, 560}}) {
    const std::string name = std::string(c.language) + "-" + std::to_string(c.width);
    SCOPED_TRACE(name);
    launcher_test::Folders folders;
    const std::string language = c.language;
    // The two synthetic editions get the run's language under their own keys too, because the
    // effective language can follow the selected edition instead of the plain language key.
    WriteFile(folders.settings, "settings_version = 3\nlanguage = " + language + "\nlanguage_syn-en = " + language +
                                    "\nlanguage_syn-ru = " + language + "\nlauncher_x = 20\nlauncher_y = 20\nlauncher_width = " + std::to_string(c.width) +
                                    "\nlauncher_height = " + std::to_string(c.height) + "\n");
    const fs::path part = folders.dir.path() / "part";
    fs::copy(dvh::test::Fixture("disc/en"), part, fs::copy_options::recursive);
    // Taking two files out of the copy makes the folder incomplete for the later folder install
    // and leaves the shared fixture intact.
    fs::remove(part / "Readme.txt");
    fs::remove(part / "data/be.scn");
    dvh::SetLauncherLanguage(c.language);  // the script's texts in the run's language
    // The calls on s below queue steps that run inside RunLauncher, so what their lambdas capture
    // by reference has to live until it returns.
    PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_play" / name);
    // Atomic because the free-space callback waits on it while a later script step, which needs
    // the window to keep running, clears it.
    std::atomic<bool> held{false};
    std::vector<std::string> cut;
    // An idle task is not enough: the wait goes on until install_result has been emptied as well.
    auto finished = [&s] {
      return s.app->install_task.state == zel::Task::State::Idle && !s.app->install_result;
    };
    // Copies state into the step, since the parameter is gone by the time the step runs.
    auto shot = [&](const std::string &state) {
      s.Frames(3);
      s.Do([&, state] {
        for (const std::string &t : CutTexts(s.texts)) cut.push_back(state + ": " + t);
      }, "look");
      s.Shot(state);
    };
    s.Do([&] {
      s.app->profiles = editions.profiles();
      s.app->Recheck();
    }, "synthetic editions");
    shot("not-installed");
    s.Do([&] {
      // Has to be set before StartInstall, or the installation could pass the callback before the
      // picture is taken.
      held = true;
      s.app->install_free_space = [&held](const fs::path &) {
        while (held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::optional<std::uint64_t>(10);
      };
      s.app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
    }, "start an installation that waits");
    shot("installing");
    s.Do([&] { held = false; }, "let it fail for space");
    s.Then(finished, "failed");
    shot("failed");
    s.Do([&] {
      // Drops the fake answer of 10, which would make the installs below fail for space again.
      s.app->install_free_space = nullptr;
      s.app->StartFolderInstall({part}, false);
    }, "an incomplete folder");
    s.Then(finished, "incomplete");
    shot("incomplete");
    s.Do([&] { s.app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false); }, "install");
    s.Then(finished, "ready");
    shot("ready");
    s.Do([&] { s.app->StartInstall(dvh::test::Fixture("iso/ru.iso").string(), false); }, "a second edition");
    s.Then(finished, "two");
    s.Click("Synthetic Russian \xC2\xB7 Build 1");
    shot("two-editions-list");
    // Closes the open list before the next click.
    s.Key(ImGuiKey_Escape);
    s.Click(dvh::Tr("Remove this version..."));
    shot("remove-question");
    // Cancelling leaves both editions installed.
    s.Click(dvh::Tr("Cancel"));
    // A folder of more than 300 characters whatever the checkout's path: its row shows the end.
    fs::path deep = folders.dir.path();
    // Each name has 34 + 1 + 30 = 65 characters, so with its separator it adds 66, and five levels
    // add 330 to the temporary folder's path.
    for (int i = 0; i < 5; ++i) deep /= "disc-images-kept-for-the-launcher-" + std::to_string(i) + std::string(30, 'x');
    fs::create_directories(deep);
    fs::copy_file(dvh::test::Fixture("iso/en.iso"), deep / "en.iso");
    ASSERT_GE(deep.string().size(), 300u);
    s.Do([&] {
      s.app->browser.folder.clear();
      s.app->browser.Open(deep, dvh::kBrowseDisc);
      s.app->browser.Go(deep);
    }, "the built-in browser in a deep folder");
    s.WaitFor(dvh::Tr("Show all files"));
    shot("browser");
    s.Then([&] {
      for (const DrawnText &t : s.texts) {
        // The ellipsis takes three UTF-8 bytes, hence at + 3. Requiring more than 10 bytes after
        // it rules out an empty rest, which would match the end of the path trivially.
        const std::size_t at = t.text.find("\xE2\x80\xA6");
        const std::string end = at == std::string::npos ? std::string() : t.text.substr(at + 3);
        if (end.size() > 10 && deep.string().size() > end.size() &&
            deep.string().compare(deep.string().size() - end.size(), end.size(), end) == 0)
          return true;
      }
      return false;
    }, "the folder row shows the folder's end behind a leading ellipsis");
    s.Do([&] { s.app->browser.open = false; }, "close the browser");
    s.Frames(2);
    dvh::LauncherRunHooks hooks;
    hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
    // Has to come before RunLauncher, which gets the same hooks.
    s.Install(hooks);
    dvh_launcher_config_t config = folders.Config();
    dvh::RunLauncher(config, hooks);
    EXPECT_EQ(s.failure, "");
    // One for each shot call above, from not-installed to browser.
    EXPECT_EQ(s.shots.size(), 8u);
    for (const std::string &shot_path : s.shots) EXPECT_TRUE(fs::exists(shot_path)) << shot_path;
    EXPECT_EQ(cut, std::vector<std::string>{}) << "text cut by its clip rectangle";
  }
}

}  // namespace
