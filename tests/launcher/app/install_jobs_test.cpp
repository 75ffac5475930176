// Installations as the launcher's background job over the real installer and the synthetic
// editions of the installer's fixtures, and the Play page over them, in a windowless context.
#include <gtest/gtest.h>

#include <thread>

#include "edition_fixture.h"
#include "headless_imgui.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Folders;
using launcher_test::LogText;

class InstallJobs : public ::testing::Test {
 protected:
  InstallJobs() {
    config = folders.Config();
    dvh::SetLauncherLog(launcher_test::Collect);
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
    app->profiles = editions.profiles();
    app->Recheck();
    app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig());
  }
  // Frames until the job has ended and the application has taken its result.
  void Finish() {
    for (int i = 0; i < 2000 && (app->install_task.state != zel::Task::State::Idle || app->install_result); ++i) {
      imgui.Frame([&] { app->CollectInstall(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(app->install_task.state, zel::Task::State::Idle);
  }
  // One frame of the Play page inside the shell's page area.
  void DrawPage() {
    imgui.Frame([&] {
      ImGui::Begin("page");
      app->PagePlay(app->launcher->ui);
      ImGui::End();
    });
  }
  std::string Status() const { return app->launcher->status; }

  dvh::test::Editions editions;
  Folders folders;
  dvh_launcher_config_t config;
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;
  zel_test::HeadlessImGui imgui;
};

TEST_F(InstallJobs, DiscImageInstallsSelectsAndReportsAnInstalledOne) {
  DrawPage();
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  EXPECT_EQ(app->install_task.label(), "Reading the disc image...");
  DrawPage();  // the progress row while it runs
  Finish();
  EXPECT_EQ(Status(), "Game installed. Ready to play.");
  ASSERT_EQ(app->selected, 0);
  EXPECT_EQ(app->versions[0].profile->version->id, std::string("syn-en"));
  EXPECT_EQ(settings->pending().at("game_version"), "syn-en");
  EXPECT_NE(LogText().find("importing the game from " + dvh::test::Fixture("iso/en.iso").string() + " into " +
                           folders.game + "\n"),
            std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("game installed: "), std::string::npos);
  DrawPage();
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  Finish();
  EXPECT_EQ(Status(), "This version is already installed: nothing was copied. It is now selected.");
  EXPECT_NE(LogText().find("game version already installed: "), std::string::npos);
}

TEST_F(InstallJobs, FailuresCancelAndTheInjectedOperations) {
  struct Case {
    const char *what;
    std::function<void()> setup;
    const char *status;
    const char *title;
  };
  const Case cases[] = {
      {"not a disc image", [] {}, "Install failed: Not a disc image", "Not a disc image"},
      {"no space", [&] {
         app->install_free_space = [](const fs::path &, std::uint64_t &available) {
           available = 10;
           return true;
         };
       }, "Install failed: Not enough disk space", "Not enough disk space"},
      {"activation", [&] {
         app->install_free_space = nullptr;
         app->install_rename = [](const fs::path &, const fs::path &, std::error_code &ec) {
           ec = std::make_error_code(std::errc::permission_denied);
           return false;
         };
       }, "Install failed: Could not activate the installation", "Could not activate the installation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const fs::path image = std::string(c.what) == "not a disc image" ? dvh::test::Fixture("pe/text.txt")
                                                                     : dvh::test::Fixture("iso/en.iso");
    app->StartInstall(image.string(), false);
    Finish();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(app->install_error_title, c.title);
    EXPECT_TRUE(app->disc_folders.empty());
    EXPECT_NE(LogText().find(std::string("game install failed: ") + c.title), std::string::npos);
    DrawPage();
  }
  app->install_rename = nullptr;
  // A cancel asked at once: the earlier error stays shown.
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  app->install_task.cancel = true;
  Finish();
  EXPECT_EQ(Status(), "Installation cancelled. Nothing was changed.");
  EXPECT_EQ(app->install_error_title, "") << "a cancel is no failure";
  EXPECT_NE(LogText().find("game install cancelled\n"), std::string::npos);
}

TEST_F(InstallJobs, IncompleteFolderImportKeepsItsFoldersUntilTheDiscsFolderIsAdded) {
  const fs::path part = folders.dir.path() / "part";
  fs::copy(dvh::test::Fixture("disc/en"), part, fs::copy_options::recursive);
  fs::remove(part / "data/be.scn");
  fs::remove(part / "Readme.txt");
  app->StartFolderInstall({part}, false);
  Finish();
  EXPECT_EQ(app->install_error_title, "The installation is incomplete") << Status();
  EXPECT_EQ(app->disc_folders, std::vector<fs::path>{part});
  ASSERT_FALSE(app->install_diagnostics.empty());
  DrawPage();
  app->AddDiscFolder(part);
  EXPECT_EQ(app->disc_folders, std::vector<fs::path>{part}) << "a folder already in the list is not added twice";
  Finish();
  const fs::path disc = dvh::test::Fixture("disc/en");
  app->AddDiscFolder(disc);
  EXPECT_EQ(app->disc_folders, (std::vector<fs::path>{part, disc}));
  EXPECT_NE(LogText().find("importing the game from the folder(s) " + part.string() + ", " + disc.string()),
            std::string::npos);
  Finish();
  EXPECT_EQ(Status(), "Game installed. Ready to play.");
  EXPECT_TRUE(app->disc_folders.empty());
  EXPECT_TRUE(app->install_diagnostics.empty());
}

TEST_F(InstallJobs, PageTexts) {
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("f" + std::to_string(i));
  EXPECT_EQ(dvh::MissingFilesText(nine),
            "Missing or different from the retail files (9): f1, f2, f3, f4, f5, f6, f7, f8, .... Add the folder "
            "of the original disc to complete them.");
  EXPECT_EQ(dvh::MissingFilesText({"a", "b"}),
            "Missing or different from the retail files (2): a, b. Add the folder of the original disc to complete "
            "them.");
  DrawPage();  // nothing installed
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  Finish();
  ASSERT_EQ(app->versions.size(), 1u);
  EXPECT_EQ(dvh::VersionName(app->versions[0]), "Synthetic English \xC2\xB7 Build 1");
  dvh::InstalledVersion broken = app->versions[0];
  broken.state = dvh::GameState::InvalidFiles;
  EXPECT_EQ(dvh::VersionName(broken), "Synthetic English \xC2\xB7 Build 1 (Invalid game files)");
  DrawPage();  // a ready edition, then a broken one: the page draws without misuse in each
  app->versions[0].state = dvh::GameState::InvalidFiles;
  app->check.state = dvh::GameState::InvalidFiles;
  DrawPage();
}

}  // namespace
