// Installations as the launcher's background job over the real installer and the synthetic
// editions of the installer's fixtures, and the Play page over them, in a windowless context.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "edition_fixture.h"
#include "headless_imgui.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_driver.h"
#include "fake_program.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Folders;
using launcher_test::LogText;

// Draws frames until the installation job has ended and the application has taken its result.
// The bound is wall time, not a frame count, so a loaded machine only makes it slower.
template <typename DrawFrame>
void FramesUntilTaken(dvh::LauncherApp &app, DrawFrame frame) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both conditions are needed: the job can be idle while its result still waits in
  // install_result, and the status, the selection and the error fields are checked after that
  // result has been taken.
  while ((app.install_task.state != zel::Task::State::Idle || app.install_result) &&
         std::chrono::steady_clock::now() < deadline) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // In a helper, ASSERT_EQ returns from the helper alone. After a timeout the test is marked as
  // failed, but its caller runs on.
  ASSERT_EQ(app.install_task.state, zel::Task::State::Idle);
}

// Builds a whole launcher over temporary folders and the synthetic editions, with no window. Tests
// start a job through app, run frames until its result is taken, then read the status, the log and
// the fields of app.
class InstallJobs : public ::testing::Test {
 protected:
  InstallJobs() {
    // The tests compare English texts, so the language is fixed before any of them is made.
    dvh::SetLauncherLanguage("en");
    config = folders.Config();
    // Log lines go to the collector that LogText reads; it is set before the application exists so
    // that lines from its construction are caught too.
    dvh::SetLauncherLog(launcher_test::Collect);
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
    // The synthetic editions have to be in place before Recheck, so that the first check already
    // works with them.
    app->profiles = editions.profiles();
    app->Recheck();
    app->fonts = imgui.fonts;
    // The launcher comes last because its configuration is made from the application. DrawPage and
    // Status both go through it, so no frame may be drawn earlier.
    app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig());
  }
  // Frames until the job has ended and the application has taken its result.
  void Finish() {
    // The frames draw no page; they just call CollectInstall, which takes the result once the job
    // has ended.
    FramesUntilTaken(*app, [&] { imgui.Frame([&] { app->CollectInstall(); }); });
  }
  // One frame of the Play page inside the shell's page area.
  void DrawPage() {
    // The page puts its widgets into the current ImGui window, so it needs the Begin and End pair
    // around it.
    imgui.Frame([&] {
      ImGui::Begin("page");
      app->PagePlay(app->launcher->ui);
      ImGui::End();
    });
  }
  std::string Status() const { return app->launcher->status; }

  // Members are destroyed in reverse order, so app goes before the settings, the configuration and
  // the folders it was built from. Keep this order when adding members.
  dvh::test::Editions editions;
  Folders folders;
  dvh_launcher_config_t config;
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;
  zel_test::HeadlessImGui imgui{ImVec2(1280, 2400)};
};

// Installs one image twice. The second run must recognise the installed edition, copy nothing and
// still select it. The page is drawn before, during and after the first job to cover its three
// looks.
TEST_F(InstallJobs, DiscImageInstallsSelectsAndReportsAnInstalledOne) {
  DrawPage();
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  // The job starts under the disc image's label and may already be at a later stage of its own.
  const std::string label = app->install_task.label();
  const std::set<std::string> stages = {"Reading the disc image...", "Identifying the game version...",
                                        "Copying the game files...", "Checking the installed files...",
                                        "Activating the installation..."};
  EXPECT_TRUE(stages.count(label)) << label;
  DrawPage();  // the progress row while it runs
  Finish();
  EXPECT_EQ(Status(), "Game installed. Ready to play.");
  // This is an ASSERT because the next line reads versions[0], which would be out of range had
  // nothing been installed.
  ASSERT_EQ(app->selected, 0);
  EXPECT_EQ(app->versions[0].profile->version->id, std::string("syn-en"));
  // The installed edition also becomes the game_version setting, found here among the pending
  // values although no Save was asked for.
  EXPECT_EQ(settings->pending().at("game_version"), "syn-en");
  // The line names both the source image and the game folder, so a log shows where the files came
  // from and went.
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
  // The cases run in order on one application and share its hooks: the second sets a free-space
  // hook, and the third must clear it or it would fail for lack of space before reaching
  // activation.
  const Case cases[] = {
      {"not a disc image", [] {}, "Install failed: Not a disc image", "Not a disc image"},
      {"no space", [&] {
         app->install_free_space = [](const fs::path &) { return std::optional<std::uint64_t>(10); };
       }, "Install failed: Not enough disk space", "Not enough disk space"},
      {"activation", [&] {
         app->install_free_space = nullptr;
         // Fails as a real rename does, with false and an error code. Activation follows the
         // copying, so the earlier stages run for real here.
         app->install_rename = [](const fs::path &, const fs::path &, std::error_code &ec) {
           ec = std::make_error_code(std::errc::permission_denied);
           return false;
         };
       }, "Install failed: Could not activate the installation", "Could not activate the installation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    // The text of what also picks the image, so rewording the first case would hand it the good
    // disc image and it would no longer fail.
    const fs::path image = std::string(c.what) == "not a disc image" ? dvh::test::Fixture("pe/text.txt")
                                                                     : dvh::test::Fixture("iso/en.iso");
    app->StartInstall(image.string(), false);
    Finish();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(app->install_error_title, c.title);
    // A failed image import leaves no folder list behind; that list belongs to folder imports,
    // which can be completed.
    EXPECT_TRUE(app->disc_folders.empty());
    EXPECT_NE(LogText().find(std::string("game install failed: ") + c.title), std::string::npos);
    DrawPage();
  }
  app->install_rename = nullptr;
  // A cancel asked at once: the earlier error stays shown.
  app->StartInstall(dvh::test::Fixture("iso/en.iso").string(), false);
  // The flag is a request: the job still has to notice it and end, and a frame has to take the
  // result, so Finish is needed as usual. The title left by the activation case must be empty
  // afterwards.
  app->install_task.cancel = true;
  Finish();
  EXPECT_EQ(Status(), "Installation cancelled. Nothing was changed.");
  EXPECT_EQ(app->install_error_title, "") << "a cancel is no failure";
  EXPECT_NE(LogText().find("game install cancelled\n"), std::string::npos);
}

// A folder import that lacks files keeps its folder list, so the player can add the disc's folder
// and have the files drawn from both.
TEST_F(InstallJobs, IncompleteFolderImportKeepsItsFoldersUntilTheDiscsFolderIsAdded) {
  const fs::path part = folders.dir.path() / "part";
  fs::copy(dvh::test::Fixture("disc/en"), part, fs::copy_options::recursive);
  // Two files are taken out, one in a subfolder and one at the top, so the copy is still
  // recognised as the edition but cannot be completed alone.
  fs::remove(part / "data/be.scn");
  fs::remove(part / "Readme.txt");
  app->StartFolderInstall({part}, false);
  Finish();
  EXPECT_EQ(app->install_error_title, "The installation is incomplete") << Status();
  // The folder stays in the list after the failure; the next AddDiscFolder builds on it.
  EXPECT_EQ(app->disc_folders, std::vector<fs::path>{part});
  ASSERT_FALSE(app->install_diagnostics.empty());
  DrawPage();
  app->AddDiscFolder(part);
  EXPECT_EQ(app->disc_folders, std::vector<fs::path>{part}) << "a folder already in the list is not added twice";
  // Lets any job begun by the repeated folder end before the next one is asked for.
  Finish();
  const fs::path disc = dvh::test::Fixture("disc/en");
  // AddDiscFolder starts the import itself: the log line with both folders, in the order they were
  // added, appears without another start call.
  app->AddDiscFolder(disc);
  EXPECT_EQ(app->disc_folders, (std::vector<fs::path>{part, disc}));
  EXPECT_NE(LogText().find("importing the game from the folder(s) " + part.string() + ", " + disc.string()),
            std::string::npos);
  Finish();
  EXPECT_EQ(Status(), "Game installed. Ready to play.");
  // Success empties both lists, so the page has nothing left to complete.
  EXPECT_TRUE(app->disc_folders.empty());
  EXPECT_TRUE(app->install_diagnostics.empty());
}

TEST_F(InstallJobs, PageTexts) {
  // Nine names are one more than the text shows: the first eight are listed, "..." stands for the
  // rest, and the count still says 9. The fourth dot in the expected text ends the sentence.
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
  // The two escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
  // escape, which would otherwise take the B of "Build" as another digit.
  EXPECT_EQ(dvh::VersionName(app->versions[0]), "Synthetic English \xC2\xB7 Build 1");
  // A copy is changed, so the application's own entry stays ready for the DrawPage below. A ready
  // edition has no suffix; another state adds its text in parentheses.
  dvh::InstalledVersion broken = app->versions[0];
  broken.state = dvh::GameState::InvalidFiles;
  EXPECT_EQ(dvh::VersionName(broken), "Synthetic English \xC2\xB7 Build 1 (Invalid game files)");
  DrawPage();  // a ready edition, then a broken one: the page draws without misuse in each
  // The state is held both in the version list and in the last check. Both are set by hand, since
  // no new check runs here.
  app->versions[0].state = dvh::GameState::InvalidFiles;
  app->check.state = dvh::GameState::InvalidFiles;
  DrawPage();
}

}  // namespace

namespace {

using launcher_test::PageDriver;

// Frames of the whole launcher until the job has ended and its result was taken.
void FinishOn(PageDriver &page, dvh::LauncherApp &app) {
  // The page's own frames take the result here, unlike in Finish. The extra frame afterwards draws
  // the page from the taken result, so Find and Has see its final texts.
  FramesUntilTaken(app, [&] { page.Frame(); });
  page.Frame();
}

// Every installer status as the Play page and the footer show it, and the log lines it leaves.
TEST_F(InstallJobs, EveryStatusReachesTheFooterTheLogAndThePage) {
  // Goes through fifteen installer statuses on one application. The table is ordered by the state
  // each case needs, not by number: 0 installs the edition, 1 finds it there, and 9 installs over
  // it.
  const fs::path en = dvh::test::Fixture("iso/en.iso");
  const fs::path empty = folders.dir.path() / "empty";
  fs::create_directories(empty);
  const fs::path part = folders.dir.path() / "part";
  fs::copy(dvh::test::Fixture("disc/en"), part, fs::copy_options::recursive);
  fs::remove(part / "Readme.txt");
  // A table where two rows write one file: every copy checks, the installed folder does not.
  std::vector<dvh::InstallFile> rows(editions.at(0).install_table.begin(), editions.at(0).install_table.end());
  // Row 3 is added again under the target Readme.txt, which another row also writes. Each copy
  // matches its own row, but one file cannot match both, which gives status 11.
  rows.push_back(rows[3]);
  rows.back().target = "Readme.txt";
  dvh::GameProfile clash = editions.at(0);
  clash.install_table = rows;
  // Undoes what a case injected but keeps a good installation, because case 1 needs the one made
  // by case 0.
  auto restore = [&] {
    app->install_free_space = nullptr;
    app->install_rename = nullptr;
    app->profiles = editions.profiles();
    std::error_code ec;
    // Without recursion this deletes an empty folder or the plain file that case 10 puts there. A
    // folder with an installed edition makes it fail, and the error code is ignored on purpose.
    fs::remove(fs::path(folders.game) / "versions", ec);
    // Case 8 leaves its image inside the edition's folder; that file marks a folder to be deleted
    // whole.
    if (fs::exists(fs::path(folders.game) / "versions/syn-en/disc.iso")) fs::remove_all(fs::path(folders.game) / "versions");
  };
  struct Case {
    // Cast to InstallStatus in the loop, so the numbers in the table must follow that enumeration.
    int status;
    std::function<void()> start;
    // Read for statuses 0 to 2. The footer of a failure is built from the status title, so those
    // rows hold null.
    const char *footer;
    const char *message;  // in the page's notice and the failure's log line; null for no notice
  };
  const Case cases[] = {
      {3, [&] { app->StartInstall(dvh::test::Fixture("pe/text.txt").string(), false); }, nullptr,
       "not an ISO 9660 disc image"},
      {4, [&] { app->StartInstall(dvh::test::Fixture("iso/plain.iso").string(), false); }, nullptr,
       "this is not a Dravenholt disc image (volume \"HOLIDAY\")"},
      {5, [&] { app->StartInstall(dvh::test::Fixture("iso/unknown.iso").string(), false); }, nullptr,
       "Unsupported Dravenholt build (volume \"OTHER\"); its fingerprints are in the log"},
      {6, [&] { app->StartInstall(dvh::test::Fixture("iso/en_nodata.iso").string(), false); }, nullptr,
       "(the disc has no data/menu/amd.tga)"},
      {7, [&] { app->StartInstall(dvh::test::Fixture("iso/en_noexe.iso").string(), false); }, nullptr,
       "the disc lacks setup/kelvop6.exe, the file the guest image is made from"},
      {8,
       [&] {
         // The image lies inside versions/syn-en, the folder named after the edition it contains,
         // so source and destination overlap.
         const fs::path inside = fs::path(folders.game) / "versions/syn-en";
         fs::create_directories(inside);
         fs::copy_file(en, inside / "disc.iso");
         app->StartInstall((inside / "disc.iso").string(), false);
       },
       nullptr, nullptr},
      {0, [&] { app->StartInstall(en.string(), false); }, "Game installed. Ready to play.", nullptr},
      {1, [&] { app->StartInstall(en.string(), false); },
       "This version is already installed: nothing was copied. It is now selected.", nullptr},
      {9,
       [&] {
         // The edition from case 0 is still installed. Passing true makes the installer go on
         // regardless and reach the free-space check; with false it would report status 1, as in
         // the case before.
         app->install_free_space = [](const fs::path &) { return std::optional<std::uint64_t>(10); };
         app->StartInstall(en.string(), true);
       },
       nullptr, nullptr},
      {10,
       [&] {
         // A plain file takes the name of the versions folder, so no folder can be created beneath
         // it.
         fs::remove_all(fs::path(folders.game) / "versions");
         WriteFile(fs::path(folders.game) / "versions", "x");
         app->StartInstall(en.string(), false);
       },
       nullptr, "cannot create "},
      {11,
       [&] {
         fs::remove_all(fs::path(folders.game) / "versions");
         // The span refers to clash, a local of this test, which therefore has to live until
         // restore puts the editions back.
         app->profiles = std::span<const dvh::GameProfile>(&clash, 1);
         app->StartInstall(en.string(), false);
       },
       nullptr, "Readme.txt has "},
      {12,
       [&] {
         app->install_rename = [](const fs::path &, const fs::path &, std::error_code &ec) {
           ec = std::make_error_code(std::errc::permission_denied);
           return false;
         };
         app->StartInstall(en.string(), false);
       },
       nullptr, nullptr},
      {13, [&] { app->StartFolderInstall({empty}, false); }, nullptr, nullptr},
      {14, [&] { app->StartFolderInstall({part}, false); }, nullptr, nullptr},
      {2,
       [&] {
         // The cancel has to stay last: the log is cleared at the start of each case, and the
         // search after the loop looks for its line.
         app->StartInstall(en.string(), true);
         app->install_task.cancel = true;
       },
       "Installation cancelled. Nothing was changed.", nullptr},
  };
  PageDriver page(imgui, *app, 0);
  for (const Case &c : cases) {
    const char *title = dvh::InstallStatusTitle(static_cast<dvh::InstallStatus>(c.status));
    SCOPED_TRACE(std::to_string(c.status) + " " + title);
    // Cleared for each case, so a line left by an earlier failure cannot satisfy a later search.
    launcher_test::g_log.clear();
    c.start();
    FinishOn(page, *app);
    // Runs before the checks because the continue for statuses 0 to 2 would skip it at the end of
    // the loop. The checks read texts and fields in memory, not the folders.
    restore();
    const std::string log = LogText();
    // Installed, already installed and cancelled are no failures: they have a footer of their own
    // and no title, and the page needs no notice.
    if (c.status <= 2) {
      EXPECT_EQ(Status(), c.footer);
      EXPECT_EQ(app->install_error_title, "") << "a start clears the last error; a cancel sets none";
      continue;
    }
    EXPECT_EQ(Status(), std::string("Install failed: ") + title);
    EXPECT_EQ(app->install_error_title, title);
    EXPECT_NE(log.find(std::string("game install failed: ") + title + " ("), std::string::npos) << log;
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    // The notice: the title line, then the message with the reassurance.
    EXPECT_TRUE(page.Find(title)) << page.All();
    EXPECT_TRUE(page.Has("The installed versions were not changed.")) << page.All();
    if (c.status == 5) {
      EXPECT_NE(log.find("unsupported build diagnostics: volume \"OTHER\""), std::string::npos) << log;
    }
    // An incomplete folder import is the one failure another folder can mend, so the button and
    // the list of files belong to status 14 alone. The list holds just Readme.txt, the file
    // removed from part.
    EXPECT_EQ(page.Has("Add the Disc's Folder..."), c.status == 14);
    EXPECT_EQ(app->install_diagnostics, c.status == 14 ? std::vector<std::string>{"Readme.txt"} : std::vector<std::string>{});
  }
  EXPECT_NE(LogText().find("game install cancelled\n"), std::string::npos);
}

}  // namespace

namespace {

// The Play page's rows driven by clicks: the chooser each way, the disc's folder added to an
// incomplete import, the edition combo, removal after its question and the show switch.
TEST_F(InstallJobs, PlayPageRowsDriven) {
  fake::Bin bin;
  const fs::path en = dvh::test::Fixture("iso/en.iso");
  // The fake zenity answers with the image's path and exit code 0, as when a player picks that
  // file. The doubled backslash passes on a backslash and an n, not a line feed.
  bin.Add("zenity", en.string() + "\\n", 0);
  bin.UseOnly();
  zel_test::ScopedEnv chooser("DVH_FILE_CHOOSER", "native");
  PageDriver page(imgui, *app, 0);
  page.Frame();
  EXPECT_TRUE(page.Has("Import the game from your Dravenholt disc image.")) << page.All();
  EXPECT_FALSE(page.Find("Game version"));
  EXPECT_FALSE(page.Find("Remove version"));
  // "native" asks zenity, whose answer is installed.
  ASSERT_TRUE(page.Click("Import Disc Image..."));
  EXPECT_FALSE(app->browser.open);
  // Checked with ASSERT because the next line reads the first argument.
  ASSERT_FALSE(bin.ArgsOf("zenity").empty()) << page.All();
  EXPECT_EQ(bin.ArgsOf("zenity")[0], "--file-selection");
  FinishOn(page, *app);
  EXPECT_EQ(Status(), "Game installed. Ready to play.");

  // An incomplete folder import; the disc's folder added by the native chooser, once twice.
  const fs::path part = folders.dir.path() / "part", disc = dvh::test::Fixture("disc/ru");
  // This is the disc of another edition than the one installed above, so completing it gives the
  // two editions the combo needs further down.
  fs::copy(disc, part, fs::copy_options::recursive);
  fs::remove(part / "README.TXT");
  // Adding the program again replaces its answer, so the next click gets a folder instead of the
  // image.
  bin.Add("zenity", part.string() + "\\n", 0);
  ASSERT_TRUE(page.Click("Import Existing Installation..."));
  FinishOn(page, *app);
  ASSERT_EQ(app->install_error_title, "The installation is incomplete") << Status() << "\n" << LogText();
  EXPECT_TRUE(page.Has("Missing or different from the retail files (")) << page.All();
  ASSERT_TRUE(page.Click("Add the Disc's Folder..."));  // the same folder again
  FinishOn(page, *app);
  // Choosing the same folder again leaves one entry, and the import stays incomplete until the
  // disc's own folder is chosen.
  EXPECT_EQ(app->disc_folders, std::vector<fs::path>{part});
  bin.Add("zenity", disc.string() + "\\n", 0);
  ASSERT_TRUE(page.Click("Add the Disc's Folder..."));
  FinishOn(page, *app);
  EXPECT_NE(LogText().find("importing the game from the folder(s) " + part.string() + ", " + disc.string()),
            std::string::npos);
  EXPECT_EQ(Status(), "Game installed. Ready to play.") << LogText();
  EXPECT_FALSE(page.Has("Add the Disc's Folder..."));

  // Nine missing files: eight names and ", ...".
  app->install_diagnostics = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"};
  // The notice is drawn from these fields, so setting them by hand shows nine missing files
  // without a job.
  app->disc_folders = {part};
  page.Frame();
  EXPECT_TRUE(page.Has("(9): f1, f2, f3, f4, f5, f6, f7, f8, ...")) << page.All();
  app->install_diagnostics.clear();

  // Two editions: the combo picks the other one.
  ASSERT_EQ(app->versions.size(), 2u);
  const std::string first = dvh::VersionName(*app->Selected());
  const dvh::InstalledVersion &other = app->versions[app->selected == 0 ? 1 : 0];
  // The name and id are copied because other refers into app->versions, which the removal below
  // changes, and other_id is still needed after that.
  const std::string other_name = dvh::VersionName(other), other_id = other.profile->version->id;
  ASSERT_TRUE(page.Pick("Game version", first, other_name));
  EXPECT_EQ(settings->Get("game_version", ""), other_id);
  EXPECT_EQ(dvh::VersionName(*app->Selected()), other_name);

  // Removal: Cancel keeps it, Remove deletes it, a failure says why.
  ASSERT_TRUE(page.Click("Remove this version..."));
  ASSERT_TRUE(page.Click("Cancel"));
  EXPECT_EQ(app->versions.size(), 2u);
  // Read while the edition is still selected; once it is removed, Selected() can no longer give
  // its folder.
  const fs::path folder = app->Selected()->folder;
  ASSERT_TRUE(page.Click("Remove this version..."));
  ASSERT_TRUE(page.Click("Remove"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Status(), "Version removed. Saves and settings were kept.");
  EXPECT_NE(LogText().find("remove " + other_id + " from " + folder.string() + ": done\n"), std::string::npos);
  ASSERT_EQ(app->versions.size(), 1u);
  EXPECT_FALSE(page.Find("Game version")) << "one edition: no combo";
  // The hook deletes nothing and reports a reason, which must reach both the footer and the log
  // while the edition stays in the list.
  app->remove_version = [](const dvh::InstalledVersion &, std::string &error) {
    error = "Permission denied";
    return false;
  };
  ASSERT_TRUE(page.Click("Remove this version..."));
  ASSERT_TRUE(page.Click("Remove"));
  EXPECT_EQ(Status(), "The version could not be removed: Permission denied");
  EXPECT_NE(LogText().find(": failed: Permission denied\n"), std::string::npos);
  EXPECT_EQ(app->versions.size(), 1u);

  // The show switch writes "0" and "1"; Save keeps them.
  ASSERT_TRUE(page.Click("Off", "Show this launcher"));
  // The switch changes the setting at once, but the file is checked after Save has been clicked.
  EXPECT_EQ(settings->Get("show_launcher", ""), "0");
  ASSERT_TRUE(page.Click("Save"));
  EXPECT_NE(ReadAll(folders.settings).find("show_launcher = 0\n"), std::string::npos);
  ASSERT_TRUE(page.Click("On", "Show this launcher"));
  ASSERT_TRUE(page.Click("Save"));
  EXPECT_NE(ReadAll(folders.settings).find("show_launcher = 1\n"), std::string::npos) << ReadAll(folders.settings);

  // "native" with neither zenity nor kdialog on the PATH: the footer says so, nothing opens.
  const std::string path_with_zenity = ::getenv("PATH");
  const fs::path no_pickers = folders.dir.path() / "no-pickers";
  fs::create_directories(no_pickers);
  // The folder is empty, so the search for a picker finds neither program. PATH is put back after
  // the checks, so zenity can be found again for the last step.
  chooser.Set("PATH", no_pickers.string());
  ASSERT_TRUE(page.Click("Import Disc Image..."));
  EXPECT_FALSE(app->browser.open);
  EXPECT_EQ(Status(), "No file picker was found. Install zenity or kdialog to choose the disc image.");
  EXPECT_NE(LogText().find("no file picker: neither zenity nor kdialog is on the PATH\n"), std::string::npos);
  chooser.Set("PATH", path_with_zenity);

  chooser.Set("DVH_FILE_CHOOSER", "builtin");
  // The record of the earlier zenity runs is deleted, so that Ran tells whether this click started
  // it.
  fs::remove(bin.dir() / "zenity.args");
  // "builtin" opens the built-in browser although zenity is there.
  ASSERT_TRUE(page.Click("Import Disc Image..."));
  EXPECT_TRUE(app->browser.open);
  EXPECT_FALSE(bin.Ran("zenity"));
}

}  // namespace
