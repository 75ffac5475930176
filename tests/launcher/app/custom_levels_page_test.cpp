// The Custom Levels page in a windowless Dear ImGui context, hosted by the launcher shell as the
// launcher hosts it, with recording hooks, a listing that lists packages made here, and the
// store's jobs and play check replaced where a test needs to hold or script them. Tests read
// back the texts a frame drew and click them, and assert hook calls, log lines, notices and
// settings writes.
#include "custom_levels_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "drawn_text.h"
#include "headless_imgui.h"
#include "launcher.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_rules.h"
#include "launcher_text.h"
#include "lx_log.h"
#include "package_link.h"
#include "settings_store.h"
#include "store_folders.h"

namespace {

using launcher_test::LogText;
using reports_test::DrawnText;
using reports_test::FindText;

// Times a line occurs in the collected log.
int LogCount(const std::string &line) {
  // Works on one copy of the log and continues after each match. `line` must not be empty, or the
  // search would never move on. A caller that ends its text with a line feed pins the end of the
  // line; without it, longer lines that contain the text count too.
  const std::string log = LogText();
  int n = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
  return n;
}

// The reason used for a limited level. Its first two strings come back in the page's details and
// in the consent keys as "UNSUPPORTED_FEATURE KRV_JUMPS".
dvh::LevelIssue Limited(const char *feature = "KRV_JUMPS") {
  return {"UNSUPPORTED_FEATURE", feature, "It jumps further than this port can.", dvh::kRejectedUnsupported};
}
dvh::LevelIssue Broken() {
  return {"MALFORMED_WORLD", "world1.grf", "", dvh::kRejectedMalformed};
}

// The file name is what follows the last "/": "levels/a.scn" gives "a.scn". Without a "/" rfind
// returns npos, and npos + 1 wraps to 0, so the whole name is kept. A limited scene is still
// valid; a damaged one is not.
dvh::LevelScene Scene(const std::string &name, dvh::LevelState status, std::vector<dvh::LevelIssue> issues = {}) {
  dvh::LevelScene s;
  s.name = name;
  s.file_name = name.substr(name.rfind('/') + 1);
  s.valid = status != dvh::kLevelDamaged;
  s.status = status;
  s.issues = std::move(issues);
  return s;
}

// A transition from `from` to `to`, as the scene pass records it.
void Leads(dvh::LevelScene &from, const dvh::LevelScene &to) {
  // The transition is stored in `from` alone, so call this before `from` is copied into a package.
  from.resources.push_back({"SCN", to.file_name, to.name, "a trigger loads it"});
}

// `type` decides the origin a row shows: "zip" or "rar" for an archive, "folder" for an imported
// folder, "external" for a linked one. A linked package also needs its `linked` flag and its link
// set by the test.
dvh::LevelPackage Package(const std::string &id, std::vector<dvh::LevelScene> scenes, const std::string &type = "zip") {
  dvh::LevelPackage p;
  p.id = id;
  p.source_type = type;
  p.layout_type = "loose";
  p.scenes = std::move(scenes);
  return p;
}

// Make builds the page over recording hooks and puts it in a shell. Step then runs one frame and
// keeps the texts it drew, and the other helpers read or click those texts. Listing and import
// jobs run on other threads while the test thread steps frames, so a test waits with StepUntil and
// never assumes that a job is done. `packages`, `stats` and `scan_error` are plain fields read by
// the scripted scan: change them while no scan runs or while `gate` holds it.
class CustomLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collected log is shared by the tests of this program, so it is emptied first. The lock
    // is needed because job threads may write to it.
    dvh::SetLauncherLog(launcher_test::Collect);
    std::lock_guard<std::mutex> lock(launcher_test::g_log_mutex);
    launcher_test::g_log.clear();
  }
  void TearDown() override {
    // The gate opens first: a scan held there would never return, and it reads this fixture. The
    // page goes before the shell that hosts it, and the log sink last, so that lines written while
    // closing still have somewhere to go.
    gate = true;
    page.reset();
    launcher.reset();
    dvh::SetLauncherLog(nullptr);
  }

  // The hooks record their calls and do nothing else, apart from browse, which answers from
  // `answer`. They reach the page through `this` when they run, because Hooks() is evaluated
  // before `page` is assigned.
  dvh::CustomLevelsHooks Hooks() {
    dvh::CustomLevelsHooks h;
    h.browse = [this](dvh::LevelPick pick) {
      browsed.push_back(pick);
      if (!answer.empty()) page->Picked(answer, pick);  // the chooser answers at once
    };
    h.can_play = [this] { return can_play; };
    h.game_data = [this] { return game_data; };
    h.play = [this](const dvh_custom_level_request_t &r) { played.push_back(r); };
    h.open_folder = [this](const std::filesystem::path &p) { opened_folders.push_back(p); };
    h.open_file = [this](const std::filesystem::path &p) { opened_files.push_back(p); };
    h.report = [this](const std::string &a, const std::string &b) { reports.emplace_back(a, b); };
    h.load_sort = [this] { return sort; };
    // The value is both recorded and kept, so load_sort gives it back on a later frame as a real
    // settings store would.
    h.save_sort = [this](const std::string &v) {
      saved_sorts.push_back(v);
      sort = v;
    };
    return h;
  }

  // The page over the recording hooks, listing `packages` (held while `gate` is false), inside
  // a shell with a second page to leave to.
  void Make(bool real_listing = false) {
    // With `real_listing` the page keeps its own scan of the folders under `root`. Otherwise the
    // scan below answers from the fields of the fixture.
    page = std::make_unique<dvh::CustomLevelsPage>(root.path(), Hooks());
    if (!real_listing) page->listing.scan = [this](const dvh::ListingRequest &request, const std::atomic<bool> &) {
      // The count goes up before the wait at the gate, so a test can see that a job has started
      // while it is still held. The error flag and the packages are read after the gate, so what a
      // test sets while holding the scan is what this scan returns.
      ++scans;
      last_request = request;
      while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (scan_error) throw std::runtime_error("the folder cannot be read");
      dvh::Listing l;
      l.packages = packages;
      l.stats = stats;
      // Fixed, so that the summary line in the log can be compared word for word.
      l.total_ms = 9;
      return l;
    };
    zel::LauncherConfig c;
    c.fonts = im.fonts;
    c.settings = &settings;
    // The order in `c.pages` matters: Return goes to page 0, the levels, and Leave to page 1,
    // which draws nothing.
    zel::Page levels;
    levels.name = "Custom Levels";
    levels.draw = [this](zel::Ui &ui) { page->Draw(ui); };
    zel::Page other;
    other.name = "Other";
    c.pages = {levels, other};
    launcher = std::make_unique<zel::Launcher>(std::move(c));
  }

  // One launcher frame as the application runs it: the page's poll, then the shell.
  void Step() {
    // Poll takes the results of finished jobs and runs what waits for them, so it comes before the
    // shell draws. `each_frame` runs inside the same frame, where a test can look at that frame's
    // input.
    im.Frame([&] {
      page->Poll(*launcher);
      launcher->Frame();
      if (each_frame) each_frame();
    });
    // This replaces the vector, so a DrawnText pointer taken from it is no longer valid after the
    // next Step.
    texts = reports_test::DrawnTexts(ImGui::GetDrawData());
  }
  // Frames until `done` holds, at most `limit`; whether it did.
  bool StepUntil(const std::function<bool()> &done, int limit = 3000) {
    // The condition is tested before a frame is run, so one that already holds draws nothing. The
    // pause of a millisecond lets the job threads get on; with the default limit the wait is at
    // least three seconds. The condition is tested once more after the last frame.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Whether the frame shows `text`, also across the lines of a wrapped paragraph.
  bool Shows(const std::string &text) const {
    // The runs are joined with spaces so that a sentence broken over several lines is still found.
    // It is a search for a part: Shows("Play") is also true when only "Play Anyway" is drawn. Use
    // ShowsRun to tell such labels apart.
    std::string all;
    for (const DrawnText &r : texts) all += r.text + " ";
    return FindText(texts, text) != nullptr || all.find(text) != std::string::npos;
  }
  // Whether a run of its own (a button, a label) reads `text`.
  bool ShowsRun(const std::string &text) const {
    for (const DrawnText &r : texts)
      if (r.text == text) return true;
    return false;
  }
  bool WaitFor(const std::string &text) {
    // The texts of the last frame are looked at first. A text left over from before an action
    // satisfies this at once, so wait for something the action newly brings.
    return StepUntil([&] { return Shows(text); });
  }
  // Clicks the drawn text (the last run equal to it, else the last holding it).
  void Click(const std::string &text) {
    // The last equal run wins because a dialog or an open combo is drawn after the page under it:
    // with a row's "Delete" and the dialog's "Delete" both drawn, the dialog's is clicked.
    const DrawnText *found = nullptr;
    for (const DrawnText &r : texts)
      if (r.text == text) found = &r;
    if (!found) found = FindText(texts, text);
    // A fatal check in a helper ends the helper, not the test that called it.
    ASSERT_NE(found, nullptr) << "\"" << text << "\" is not drawn";
    im.QueueClick(found->Centre());
    // Dear ImGui may spread queued mouse events over several frames, and the page needs a frame to
    // show the outcome.
    for (int i = 0; i < 3; ++i) Step();
  }
  // Makes the page list, from its first frame.
  void Listed() {
    // Set `packages`, `stats` and `sort` before this call. The text is cut before the number, so
    // it matches for any count, zero included.
    Make();
    ASSERT_TRUE(WaitFor("Installed levels (")) << LogText();
  }
  void Leave() {
    launcher->GoToPage(1);
    // Two frames, so that at least one whole frame passes without the page being drawn.
    Step();
    Step();
  }
  void Return() {
    launcher->GoToPage(0);
    // A single frame, so that the test sees the first thing the page shows on its return.
    Step();
  }

  // Declared first, so the ImGui context is made before the shell and the page and destroyed after
  // them. The temporary folder outlives them in the same way.
  zel_test::HeadlessImGui im{ImVec2(1100, 2000)};
  TempDir root;
  zel::MemorySettings settings;
  std::unique_ptr<zel::Launcher> launcher;
  std::unique_ptr<dvh::CustomLevelsPage> page;
  std::vector<DrawnText> texts;
  std::function<void()> each_frame;

  std::vector<dvh::LevelPackage> packages;
  dvh::ListingStats stats;
  // Atomic because the test thread and the scan's thread both use them.
  std::atomic<bool> gate{true};
  std::atomic<int> scans{0};
  bool scan_error = false;
  dvh::ListingRequest last_request;

  std::string answer;  // what the fake chooser answers; empty: it answers nothing
  std::vector<dvh::LevelPick> browsed;
  bool can_play = true;
  // No such folder is needed: with scripted jobs the path is only handed on and compared. Tests
  // over the real store put another path here, or clear it, before they call Make.
  std::filesystem::path game_data = "/games/versions/en-116/data";
  std::vector<dvh_custom_level_request_t> played;
  std::vector<std::filesystem::path> opened_folders, opened_files;
  std::vector<std::pair<std::string, std::string>> reports;
  std::string sort;
  std::vector<std::string> saved_sorts;
};

// The names of the pipes and links in an installed package folder reach the program's log and
// standard error escaped: a line feed in a name forges no "[launcher] closed" line, and no
// terminal title or screen clear goes out raw.
TEST_F(CustomLevels, NamesInAPackageFolderReachTheLogAndTheTerminalEscaped) {
  // The package folder is made by hand under custom_levels, so the real listing meets these names
  // without an import having looked at them first.
  const std::filesystem::path package = root.path() / "custom_levels/odd", log = root.path() / "run.log";
  std::filesystem::create_directories(package);
  std::ofstream(package / "readme.txt") << "a level\n";
  // If it were written raw, the line feed would end the real log line, and the rest of the name
  // would look like a log line of the launcher itself.
  ASSERT_EQ(::mkfifo((package / "a\n[   0.500] [launcher] closed").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((package / "\x1b[2J").c_str(), 0600), 0);
  std::filesystem::create_symlink("readme.txt", package / "\x1b]0;owned\x07");
  ASSERT_EQ(lx_log_open(nullptr, log.c_str()), 1);
  // The program's sink: every launcher line goes through the run log's writer.
  dvh::SetLauncherLog([](const char *line) {
    // Lines go to the collected log as well, because the wait below looks there.
    launcher_test::Collect(line);
    lx_log("launcher", "%s", line);
  });
  ::testing::internal::CaptureStderr();
  Make(true);
  const bool listed = StepUntil([] { return LogText().find("custom levels: ") != std::string::npos; });
  // The plain sink returns before lx_log_close, so no later line is sent to a closed log. Standard
  // error is also released before the first fatal check, which would otherwise leave it captured.
  dvh::SetLauncherLog(launcher_test::Collect);
  const std::string err = ::testing::internal::GetCapturedStderr();
  lx_log_close();
  ASSERT_TRUE(listed) << LogText();
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same checks run on the log file and on standard error. In the expected text "\\n" is a
  // backslash and an n, two characters, while the forged line searched for further down starts
  // with a real line feed.
  for (const std::string *shown : {&text, &err}) {
    SCOPED_TRACE(shown == &err ? "standard error" : "the log");
    EXPECT_NE(shown->find("] [launcher] custom level odd: a\\n[   0.500] [launcher] closed is a named pipe, "),
              std::string::npos)
        << *shown;
    EXPECT_NE(shown->find("] [launcher] custom level odd: \\x1b[2J is a named pipe, "), std::string::npos) << *shown;
    EXPECT_NE(shown->find("] [launcher] custom level odd: \\x1b]0;owned\\x07 is a symbolic link, "),
              std::string::npos)
        << *shown;
    EXPECT_EQ(shown->find("\n[   0.500] [launcher] closed"), std::string::npos) << "a forged line";
    EXPECT_EQ(shown->find('\x1b'), std::string::npos) << "a raw escape";
    EXPECT_EQ(shown->find('\x07'), std::string::npos) << "a raw bell";
  }
}

TEST_F(CustomLevels, FirstFrameLoadsSecondStartsTheListingAndReturningKeepsTheList) {
  // These folders must exist before the page is made, since making it is what removes those that
  // start with ".import-" or ".removing-". An ordinary package folder stays.
  std::filesystem::create_directories(root / "custom_levels/.import-3/data");
  std::filesystem::create_directories(root / "custom_levels/.removing-old");
  std::filesystem::create_directories(root / "custom_levels/kept");
  packages = {Package("alpha", {Scene("levels/a.scn", dvh::kLevelReady)}),
              Package("beta", {Scene("b.scn", dvh::kLevelLimited, {Limited()})})};
  packages[1].notes = {"its readme names a patch this port lacks"};
  // These numbers, with the 9 ms of the scripted scan, are those expected in the summary line
  // below.
  stats.analysed = 2;
  stats.analysed_ms = 5;
  stats.game_ms = 1;
  Make();
  EXPECT_FALSE(std::filesystem::exists(root / "custom_levels/.import-3")) << "leftovers go when the page is made";
  EXPECT_FALSE(std::filesystem::exists(root / "custom_levels/.removing-old"));
  EXPECT_TRUE(std::filesystem::exists(root / "custom_levels/kept"));

  Step();
  EXPECT_TRUE(Shows("Loading custom levels..."));
  EXPECT_FALSE(Shows("Import ZIP / 7z / RAR")) << "the first frame shows the indicator alone";
  // The pause gives a job started too early the time to raise `scans`. Without it the check could
  // pass just because the thread had not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(scans, 0) << "no listing job in the first frame";
  Step();
  EXPECT_TRUE(StepUntil([&] { return scans == 1; }));
  ASSERT_TRUE(WaitFor("Installed levels (2)"));
  EXPECT_EQ(last_request.root, root.path());
  EXPECT_EQ(last_request.game_data, game_data);
  const std::string summary = "custom levels: 2 package(s) in " + (root / "custom_levels").string() +
                              ", 0 from their listing record (0 ms), 2 analysed (5 ms), game files 1 ms, total 9 ms\n";
  EXPECT_EQ(LogCount(summary), 1) << LogText();
  EXPECT_EQ(LogCount("custom level alpha: levels/a.scn READY, compatibility=ready\n"), 1) << LogText();
  EXPECT_EQ(LogCount("custom level beta: b.scn REJECTED_UNSUPPORTED, compatibility=limited\n"), 1);
  EXPECT_EQ(LogCount("custom level beta: its readme names a patch this port lacks\n"), 1);
  EXPECT_TRUE(Shows("Newest first")) << "the sort combo";
  EXPECT_TRUE(Shows("Ready"));
  EXPECT_TRUE(Shows("Limited Compatibility"));

  // Back on the page: the old list stays while the new one is made.
  stats.analysed = 0;
  // Holding the second listing keeps the page in the state between lists for as long as the checks
  // need.
  gate = false;
  Leave();
  Return();
  EXPECT_TRUE(Shows("Installed levels (2)")) << "no loading indicator with a list held";
  EXPECT_FALSE(Shows("Loading custom levels..."));
  EXPECT_TRUE(StepUntil([&] { return scans == 2; })) << "the refresh starts at once";
  gate = true;
  // That something is not logged can't be waited for, so enough frames are run for the new list to
  // be taken.
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_EQ(LogCount(summary), 1) << "same count, nothing analysed: no second summary";
  EXPECT_EQ(LogCount("custom level alpha: levels/a.scn READY, compatibility=ready\n"), 1) << "each verdict once a run";
  EXPECT_EQ(LogCount("custom level beta: its readme names a patch this port lacks\n"), 1);

  // A level whose verdict changes is logged again.
  packages[0].scenes[0].status = dvh::kLevelLimited;
  // Status and issues change together, as in a real verdict. No scan is running here, so the
  // fields are free to change.
  packages[0].scenes[0].issues = {Limited()};
  Leave();
  Return();
  // The text stops before "compatibility=", so only the level, its scene and its new status are
  // matched.
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level alpha: levels/a.scn REJECTED_UNSUPPORTED") == 1; }))
      << LogText();
}

TEST_F(CustomLevels, AnEmptyFolderAndAFailedListing) {
  Listed();
  EXPECT_TRUE(Shows("Installed levels (0)"));
  EXPECT_TRUE(Shows("No custom levels yet. Import a package to see it here."));
  EXPECT_FALSE(Shows("Newest first")) << "no sort combo without a package";

  // The scripted scan now throws on its own thread. The page has to turn that into a notice and a
  // log line that carries the exception's text.
  scan_error = true;
  Leave();
  Return();
  ASSERT_TRUE(WaitFor("The custom levels could not be listed")) << LogText();
  EXPECT_EQ(LogCount("custom levels could not be listed: the folder cannot be read\n"), 1);
  EXPECT_FALSE(Shows("Installed levels (")) << "the list is not drawn for a failed generation";
  EXPECT_TRUE(Shows("Import ZIP / 7z / RAR")) << "the import area stays usable";
  EXPECT_TRUE(ShowsRun("Bug Report"));
  Click("Bug Report");
  ASSERT_EQ(reports.size(), 1u);
  // Two empty strings ask for a report on the running log and not on a particular level.
  EXPECT_EQ(reports[0], std::make_pair(std::string(), std::string())) << "the running log";
  Click("Close");
  EXPECT_FALSE(Shows("The custom levels could not be listed"));
  // The failure stays the latest outcome after Close, so more frames must neither log it again nor
  // count as a new failure.
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(LogCount("custom levels could not be listed: the folder cannot be read\n"), 1) << "once per failure";
}

TEST_F(CustomLevels, ThePageSpeaksTheLaunchersLanguage) {
  packages = {Package("pkg", {Scene("a.scn", dvh::kLevelLimited, {Limited()})})};
  // Set before the page is made, so that the loading text of the first frame is Portuguese as
  // well.
  dvh::SetLauncherLanguage("pt-BR");
  Make();
  Step();
  EXPECT_TRUE(Shows("Carregando fases personalizadas..."));
  // The escapes are the UTF-8 bytes of the accented i. The second one ends at the "v", which is no
  // hexadecimal digit.
  ASSERT_TRUE(WaitFor("N\xC3\xADveis instalados (1)"));
  EXPECT_TRUE(Shows("Importar ZIP / 7z / RAR"));
  EXPECT_TRUE(Shows("Compatibilidade Limitada")) << "the status is translated too";
  dvh::SetLauncherLanguage("en");
}

TEST_F(CustomLevels, TheSortIsWrittenOnlyOnAChange) {
  packages = {Package("b-pack", {Scene("b.scn", dvh::kLevelReady)}), Package("a-pack", {Scene("a.scn", dvh::kLevelReady)})};
  packages[0].imported_at = 200;
  packages[1].imported_at = 100;
  Listed();
  // Rows are compared by the height at which their ids are drawn: a smaller y is higher on the
  // page. With import times 200 and 100, b-pack comes first here, while the order by name would
  // put a-pack first.
  const float newest_a = FindText(texts, "a-pack")->min.y, newest_b = FindText(texts, "b-pack")->min.y;
  EXPECT_LT(newest_b, newest_a) << "newest first";
  // The first click opens the combo. The second finds the text twice, in the combo and in its
  // list, and Click takes the one drawn last, the item in the list.
  Click("Newest first");
  Click("Newest first");  // the item of the order already chosen
  EXPECT_TRUE(saved_sorts.empty()) << "choosing the current order writes nothing";
  Click("Newest first");
  Click("Name Z to A");
  EXPECT_EQ(saved_sorts, std::vector<std::string>{"name_down"});
  // The click has stored the order through save_sort; another frame lets the page read it back
  // through load_sort.
  Step();
  EXPECT_TRUE(Shows("Name Z to A")) << "read back from the setting";
  Click("Name Z to A");
  Click("Name A to Z");
  EXPECT_EQ(saved_sorts, (std::vector<std::string>{"name_down", "name"}));
  Step();
  EXPECT_LT(FindText(texts, "a-pack")->min.y, FindText(texts, "b-pack")->min.y);
}

TEST_F(CustomLevels, AnImportAnsweredByTheChooserRunsWithTheBarAndEndsInItsNotice) {
  std::atomic<bool> finish{false};
  std::vector<dvh::ImportRequest> requests;
  Listed();
  // The replacement runs on the job's thread and refers to locals of this test. The job must
  // therefore be over before the test body ends, since TearDown destroys the page after those
  // locals are gone.
  page->store.import = [&](const dvh::ImportRequest &r, const dvh::CustomLevelsStore::Progress &progress,
                           const dvh::CustomLevelsStore::Cancelled &) {
    requests.push_back(r);
    // 500 of 1000 is the 50% waited for below. The request is stored before this call, so once the
    // bar is drawn the test can read `requests`.
    progress("Copying the level files...", 500, 1000);
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    progress("Checking the level files...", 1000, 1000);
    dvh::ImportResult result;
    result.status = dvh::kImportInstalled;
    // Two limited levels make the notice use its plural, "2 levels have".
    result.limited = 2;
    result.log = {"custom level import source: zip \"pkg.zip\"", "result: installed"};
    return result;
  };
  answer = "/downloads/pkg.zip";
  Click("Import ZIP / 7z / RAR");
  EXPECT_EQ(browsed, std::vector<dvh::LevelPick>{dvh::kPickArchive});
  ASSERT_TRUE(WaitFor("Copying the level files... 50%")) << LogText();
  EXPECT_TRUE(Shows("Cancel"));
  EXPECT_FALSE(Shows("Import Folder")) << "the bar takes the buttons' place";
  EXPECT_EQ(LogCount("importing a custom level from /downloads/pkg.zip\n"), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].source, "/downloads/pkg.zip");
  EXPECT_EQ(requests[0].user_data, root.path());
  EXPECT_EQ(requests[0].game, game_data);
  EXPECT_FALSE(requests[0].is_folder);

  // A choice while the job runs changes nothing.
  page->notice = {"An earlier notice", "", false};
  // The choice has to be dropped whole: the notice stays as it was and no second request reaches
  // the store.
  page->Picked("/downloads/folder", dvh::kPickFolder);
  EXPECT_EQ(page->notice.title, "An earlier notice");
  EXPECT_EQ(requests.size(), 1u);

  // Taken before the job may finish, so that the listing started by its end can be told from the
  // earlier ones.
  const int scans_before = scans;
  finish = true;
  ASSERT_TRUE(WaitFor("Custom level installed")) << LogText();
  EXPECT_TRUE(Shows("2 levels have limited compatibility: they start only with Play Anyway."));
  EXPECT_FALSE(ShowsRun("Bug Report")) << "an installed notice has Close alone";
  EXPECT_TRUE(Shows("Close"));
  EXPECT_EQ(launcher->status, "Custom level installed");
  // The message in the shell must stay for more than seven seconds from now.
  EXPECT_GT(launcher->status_until - ImGui::GetTime(), 7.0);
  EXPECT_EQ(LogCount("custom level import: custom level import source: zip \"pkg.zip\"\n"), 1);
  EXPECT_EQ(LogCount("custom level import: result: installed\n"), 1);
  EXPECT_TRUE(StepUntil([&] { return scans > scans_before; })) << "the list is made again";
  EXPECT_EQ(page->task.state.load(), zel::Task::State::Idle);

  // A folder import, and a failure with its own title under the problem notice.
  page->store.import = [&](const dvh::ImportRequest &r, const dvh::CustomLevelsStore::Progress &,
                           const dvh::CustomLevelsStore::Cancelled &) {
    requests.push_back(r);
    dvh::ImportResult result;
    // Anything that is not an installation gets the general failure title, and the status adds its
    // own text as the detail.
    result.status = dvh::kImportMissingFiles;
    return result;
  };
  answer = "/downloads/extracted";
  Click("Import Folder");
  ASSERT_TRUE(WaitFor("Could not import this custom level"));
  EXPECT_TRUE(Shows("This level is missing required files"));
  EXPECT_TRUE(ShowsRun("Bug Report"));
  EXPECT_TRUE(requests.back().is_folder);
  EXPECT_EQ(launcher->status, "Could not import this custom level");
}

// A verdict told before the import's temporaries are removed is shown at once, logged once, and
// the job still runs until the removal ends; the import buttons wait for it.
TEST_F(CustomLevels, AToldVerdictIsShownWhileTheJobStillRemovesItsTemporaries) {
  Listed();
  std::atomic<bool> removed{false};
  page->store.import = [&](const dvh::ImportRequest &request, const dvh::CustomLevelsStore::Progress &progress,
                           const dvh::CustomLevelsStore::Cancelled &) {
    progress("Copying the level files...", 120, 1000);
    dvh::ImportResult result;
    result.status = dvh::kImportCancelled;
    result.log = {"cancelled"};
    // The verdict callback is optional, so it is tested before the call. The same result is also
    // returned at the end, and the single log line checked below shows that the page does not take
    // it twice.
    if (request.verdict) request.verdict(result);
    while (!removed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
  };
  page->Picked("/downloads/big.7z", dvh::kPickArchive);
  ASSERT_TRUE(WaitFor("Import cancelled. Nothing was changed."));
  // The notice is already on the page while the job goes on. In this state the page reports
  // Tidying and draws no bar, as there is nothing left to cancel.
  EXPECT_EQ(page->task.state.load(), zel::Task::State::Running) << "still removing";
  EXPECT_TRUE(page->Tidying());
  EXPECT_FALSE(Shows("Cancel")) << "no bar while it only removes";
  removed = true;
  ASSERT_TRUE(StepUntil([&] { return page->task.state.load() == zel::Task::State::Idle; }));
  EXPECT_FALSE(page->Tidying());
  EXPECT_EQ(page->notice.title, "Import cancelled. Nothing was changed.");
  EXPECT_EQ(LogCount("custom level import: cancelled\n"), 1) << LogText();
}

TEST_F(CustomLevels, CancelAndTheReleaseOfAFinishedImport) {
  Listed();
  // Cancel while it copies: the store reports the cancel.
  page->store.import = [](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &progress,
                          const dvh::CustomLevelsStore::Cancelled &cancelled) {
    // 120 of 1000 is drawn as 12%. The job then waits until the page's Cancel reaches it through
    // `cancelled`; nothing else ends it.
    progress("Copying the level files...", 120, 1000);
    while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dvh::ImportResult result;
    result.status = dvh::kImportCancelled;
    return result;
  };
  page->Picked("/downloads/big.zip", dvh::kPickArchive);
  ASSERT_TRUE(WaitFor("Copying the level files... 12%"));
  Click("Cancel");
  ASSERT_TRUE(WaitFor("Import cancelled. Nothing was changed."));
  EXPECT_EQ(launcher->status, "Import cancelled. Nothing was changed.");

  // An installed import holds its bar until released. Drawn below 100 % it stays running...
  std::atomic<bool> returned{false};
  page->store.import = [&](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &progress,
                           const dvh::CustomLevelsStore::Cancelled &) {
    // 900 of 1000 keeps the bar at 90%. The import function returns straight after, yet the job
    // has to stay Running, because an installation waits until its bar has been seen full or the
    // page is out of sight.
    progress("Checking the level files...", 900, 1000);
    dvh::ImportResult result;
    result.status = dvh::kImportInstalled;
    returned = true;
    return result;
  };
  page->Picked("/downloads/small.zip", dvh::kPickArchive);
  ASSERT_TRUE(StepUntil([&] { return returned.load(); }));
  // Thirty frames would be ample for a release, so a state that is still Running shows that the
  // job is being held.
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(page->task.state.load(), zel::Task::State::Running) << "shown below 100 %: not released";
  // ... and off screen for a whole frame it is released.
  Leave();
  EXPECT_TRUE(StepUntil([&] { return page->task.state.load() == zel::Task::State::Idle; }));
  EXPECT_EQ(page->notice.title, "Custom level installed");

  // Cancelled while it waits for its release, it stops at once and stays installed.
  Return();
  // The same replacement runs again, so its flag is cleared before the second import starts.
  returned = false;
  page->Picked("/downloads/small.zip", dvh::kPickArchive);
  ASSERT_TRUE(StepUntil([&] { return returned.load(); }));
  Step();
  // By now the files are installed and the job only waits for its release. Cancel ends that wait
  // and must not turn the result into a cancelled one.
  Click("Cancel");
  EXPECT_TRUE(StepUntil([&] { return page->task.state.load() == zel::Task::State::Idle; }));
  EXPECT_EQ(page->notice.title, "Custom level installed");
  EXPECT_FALSE(page->notice.failed);
}

TEST_F(CustomLevels, AJobThatEndedWhileTheChooserWasOpenIsNotLost) {
  Listed();
  int imports = 0;
  page->store.import = [&](const dvh::ImportRequest &r, const dvh::CustomLevelsStore::Progress &,
                           const dvh::CustomLevelsStore::Cancelled &) {
    dvh::ImportResult result;
    // Neither status is an installation, so the job does not hold for its bar and can end without
    // a frame being drawn.
    result.status = r.source == "/downloads/first.zip" ? dvh::kImportDamaged : dvh::kImportAlreadyInstalled;
    result.log = {"result of " + r.source.string()};
    ++imports;
    return result;
  };
  page->Picked("/downloads/first.zip", dvh::kPickArchive);
  while (page->task.state.load() == zel::Task::State::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int scans_before = scans;
  // Poll has not run since the first job ended, so its result is still waiting. Picked has to take
  // that result before it reuses the task, or the log line checked next would be lost.
  page->Picked("/downloads/second.zip", dvh::kPickArchive);  // no frame in between
  EXPECT_EQ(LogCount("custom level import: result of /downloads/first.zip\n"), 1);
  ASSERT_TRUE(StepUntil([&] { return page->notice.detail == "This level is already installed"; }));
  EXPECT_EQ(imports, 2);
  EXPECT_EQ(LogCount("custom level import: result of /downloads/second.zip\n"), 1);
  EXPECT_TRUE(StepUntil([&] { return scans > scans_before; }));
}

TEST_F(CustomLevels, ALoadingPageReleasesAFinishedImport) {
  // Closed before the page is made, so the first listing never ends and the page keeps showing its
  // loading indicator.
  gate = false;
  Make();
  page->store.import = [](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &,
                          const dvh::CustomLevelsStore::Cancelled &) {
    dvh::ImportResult result;
    result.status = dvh::kImportInstalled;
    return result;
  };
  page->Picked("/downloads/small.zip", dvh::kPickArchive);
  // No bar is drawn while the page is loading, so a job waiting for a full bar would wait as long
  // as the listing does.
  EXPECT_TRUE(StepUntil([&] { return page->task.state.load() == zel::Task::State::Idle; }))
      << "the loading indicator releases it";
  EXPECT_TRUE(Shows("Loading custom levels..."));
  gate = true;
}

TEST_F(CustomLevels, ALinkEndsInItsNotice) {
  Listed();
  struct Case {
    // The number of entries in `linked` gives the package count of the notice and `limited` the
    // level count, and each picks its singular or plural by itself: two packages and one level
    // give "Their files stay" together with "it starts".
    dvh::ImportStatus status;
    std::vector<std::string> linked;
    std::uint64_t limited;
    const char *title, *detail;
  };
  for (const Case &c : {Case{dvh::kImportLinked, {"one", "two"}, 1, "External folder linked",
                             "2 packages linked. Their files stay where they are. 1 level has limited "
                             "compatibility: it starts only with Play Anyway."},
                        Case{dvh::kImportLinked, {"one"}, 0, "External folder linked",
                             "1 package linked. Its files stay where they are."},
                        Case{dvh::kImportLinked, {"one"}, 2, "External folder linked",
                             "1 package linked. Its files stay where they are. 2 levels have limited "
                             "compatibility: they start only with Play Anyway."},
                        Case{dvh::kImportAlreadyLinked, {}, 0, "This folder is already linked", ""},
                        Case{dvh::kImportUnsafePath, {}, 0, "Could not link this folder", "Unsafe path in archive"}}) {
    SCOPED_TRACE(c.title);
    std::vector<dvh::ImportRequest> requests;
    page->store.link = [&](const dvh::ImportRequest &r, const dvh::CustomLevelsStore::Progress &progress,
                           const dvh::CustomLevelsStore::Cancelled &) {
      requests.push_back(r);
      progress("Checking the level files...", 1, 2);
      dvh::LinkResult result;
      result.status = c.status;
      result.linked_ids = c.linked;
      result.limited = c.limited;
      result.log = {"link /mnt/levels: 2 package(s)"};
      return result;
    };
    answer = "/mnt/levels";
    Click("Link External Folder");
    ASSERT_TRUE(StepUntil([&] { return page->notice.title == c.title; })) << page->notice.title;
    EXPECT_EQ(page->notice.detail, c.detail);
    // A folder that is already linked has a title of its own and is not a failure.
    EXPECT_EQ(page->notice.failed, c.status == dvh::kImportUnsafePath);
    EXPECT_EQ(launcher->status, c.title);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source, "/mnt/levels");
    // A link is told apart by the store function that is called, so this flag stays false although
    // a folder was picked.
    EXPECT_FALSE(requests[0].is_folder);
  }
  // The log is not emptied between the rows: five rows, one line each, whatever their outcome.
  EXPECT_EQ(LogCount("linking custom levels in /mnt/levels\n"), 5);
  EXPECT_EQ(LogCount("custom level link: link /mnt/levels: 2 package(s)\n"), 5);
}

// The counts of a link's notice take their singular and their plural in Portuguese too.
TEST_F(CustomLevels, ALinksCountsTakeTheirPluralInPortuguese) {
  struct English {
    // A destructor, so that the language also goes back to English when a fatal check leaves the
    // test early.
    ~English() { dvh::SetLauncherLanguage("en"); }
  } english;  // however the case ends
  dvh::SetLauncherLanguage("pt-BR");
  Make();
  ASSERT_TRUE(WaitFor("N\xC3\xADveis instalados (")) << LogText();
  struct Case {
    std::size_t linked;
    std::uint64_t limited;
    const char *detail;
  };
  for (const Case &c : {Case{1, 1,
                             "1 pacote vinculado. Seus arquivos ficam onde estão. 1 fase tem compatibilidade "
                             "limitada: só inicia com Jogar Mesmo Assim."},
                        Case{2, 2,
                             "2 pacotes vinculados. Seus arquivos ficam onde estão. 2 fases têm compatibilidade "
                             "limitada: só iniciam com Jogar Mesmo Assim."}}) {
    SCOPED_TRACE(c.detail);
    // Both rows end in the same title, so the old notice is removed first. Otherwise the wait
    // below could end on it.
    page->notice = {};
    page->store.link = [&](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &,
                           const dvh::CustomLevelsStore::Cancelled &) {
      dvh::LinkResult result;
      result.status = dvh::kImportLinked;
      // `linked` copies of one name: only the number of ids matters for the text.
      result.linked_ids = std::vector<std::string>(c.linked, "pack");
      result.limited = c.limited;
      return result;
    };
    answer = "/mnt/levels";
    Click(dvh::Tr("Link External Folder"));
    // The notice keeps its title in English and translates it when drawn, while the detail, with
    // its counts, is already in Portuguese.
    ASSERT_TRUE(StepUntil([&] { return page->notice.title == "External folder linked"; })) << page->notice.title;
    EXPECT_EQ(page->notice.detail, c.detail);
  }
}

TEST_F(CustomLevels, APendingStartWaitsForTheListingThread) {
  packages = {Package("pkg", {Scene("levels/a.scn", dvh::kLevelReady)})};
  packages[0].layout_type = "data_folder";
  Listed();
  std::vector<std::string> checked;
  page->store.check = [&](const std::filesystem::path &user, const std::filesystem::path &game, const std::string &id,
                          const std::string &scene, const dvh::PlayConsent *consent) {
    // The check gets the user folder and the game files separately, both as the hooks and the page
    // hold them.
    EXPECT_EQ(user, root.path());
    EXPECT_EQ(game, game_data);
    EXPECT_EQ(consent, nullptr) << "a start from a row carries no consent";
    checked.push_back(id + " " + scene);
    dvh::PlayCheck check;
    check.allowed = true;
    check.status = dvh::kImportInstalled;
    check.compatibility = 0;
    check.layout_type = "data_folder";
    check.log = {"  [custom-level] compatibility=ready, origin imported archive", "  result: started"};
    return check;
  };
  // This holds the second listing, so that a job is still reading the packages when Play is
  // clicked on the old list.
  gate = false;
  Leave();
  Return();
  ASSERT_TRUE(StepUntil([&] { return page->listing.JobRunning(); }));
  Click("Play");
  // The click does not start the level; it leaves a request that Poll runs when the listing is
  // quiet.
  ASSERT_TRUE(page->pending_play.has_value());
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_TRUE(checked.empty()) << "no play check while the listing job reads the packages";
  EXPECT_TRUE(played.empty());
  gate = true;
  // As soon as the listing ends, the request goes through the check and on to the play hook, with
  // the layout the check reported.
  ASSERT_TRUE(StepUntil([&] { return !played.empty(); }));
  EXPECT_EQ(checked, std::vector<std::string>{"pkg levels/a.scn"});
  EXPECT_STREQ(played[0].package, "pkg");
  EXPECT_STREQ(played[0].scene, "levels/a.scn");
  EXPECT_STREQ(played[0].layout, "data_folder");
  EXPECT_EQ(played[0].play_anyway, 0);
  EXPECT_EQ(LogCount("custom level:   [custom-level] compatibility=ready, origin imported archive\n"), 1);
  EXPECT_EQ(LogCount("custom level:   result: started\n"), 1);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(played.size(), 1u) << "a pending start runs once";

  // Play waits while the edition cannot be played.
  can_play = false;
  // A frame is needed for the row to be drawn with Play disabled. The click still finds the label,
  // but it must leave no request.
  Step();
  Click("Play");
  EXPECT_FALSE(page->pending_play.has_value()) << "Play is disabled";
}

TEST_F(CustomLevels, ARefusedStartSaysWhyInItsNotice) {
  packages = {Package("pkg", {Scene("levels/a.scn", dvh::kLevelReady)})};
  Listed();
  for (const dvh::ImportStatus status : {dvh::kImportFolderUnavailable, dvh::kImportMissingFiles,
                                         dvh::kImportNotFullySupported, dvh::kImportUnsafeToLoad}) {
    SCOPED_TRACE(dvh::ImportStatusTitle(status));
    page->store.check = [&](const std::filesystem::path &, const std::filesystem::path &, const std::string &,
                            const std::string &, const dvh::PlayConsent *) {
      // `allowed` is left as it is by default, which the page must treat as a refusal.
      dvh::PlayCheck check;
      check.status = status;
      check.log = {std::string("  result: BLOCKED_PRECHECK, not started, ") + dvh::ImportStatusTitle(status)};
      return check;
    };
    const int scans_before = scans;
    Click("Play");
    ASSERT_TRUE(WaitFor("This custom level cannot be played"));
    EXPECT_TRUE(Shows(dvh::ImportStatusTitle(status))) << "the detail is the check's own status";
    EXPECT_TRUE(page->notice.failed);
    EXPECT_EQ(LogCount(std::string("custom level:   result: BLOCKED_PRECHECK, not started, ") +
                       dvh::ImportStatusTitle(status) + "\n"),
              1);
    // A refusal can mean that the package has changed since it was listed, so it has to bring a
    // new listing.
    EXPECT_TRUE(StepUntil([&] { return scans > scans_before; })) << "the row is refreshed";
    // The notice is closed so that the next round waits for its own and not for this one.
    Click("Close");
  }
  EXPECT_TRUE(played.empty());
}

// The three roads into the warning, its confirmation that checks again, and its cancels.
TEST_F(CustomLevels, TheCompatibilityWarning) {
  // Package "camp" has a ready level that leads to a limited one, and "odd" has one limited level.
  // The transition is recorded before the scenes are copied into the package.
  dvh::LevelScene entry = Scene("levels/entry.scn", dvh::kLevelReady);
  dvh::LevelScene next = Scene("levels/next.scn", dvh::kLevelLimited, {Limited()});
  Leads(entry, next);
  packages = {Package("camp", {entry, next}), Package("odd", {Scene("odd.scn", dvh::kLevelLimited, {Limited()})})};
  // A consent names the reasons it covers, one string each: the scene, the code and the feature.
  const std::vector<std::string> keys = {"odd.scn UNSUPPORTED_FEATURE KRV_JUMPS"};
  Listed();
  std::vector<const dvh::PlayConsent *> consents;
  // The keys are copied while the check runs. The pointers in `consents` are kept just to tell a
  // consent from none and are not followed later.
  std::vector<std::vector<std::string>> consent_keys;
  bool covers = true;  // a consent covers the level's reasons
  page->store.check = [&](const std::filesystem::path &, const std::filesystem::path &, const std::string &id,
                          const std::string &scene, const dvh::PlayConsent *consent) {
    consents.push_back(consent);
    consent_keys.push_back(consent ? consent->keys : std::vector<std::string>{});
    dvh::PlayCheck check;
    const dvh::LevelReason reason{1, 1, "UNSUPPORTED_FEATURE", "KRV_JUMPS", "It jumps further than this port can."};
    check.reasons = {reason};
    check.consent_keys = {scene + " UNSUPPORTED_FEATURE KRV_JUMPS"};
    // Only "odd" is refused without a consent, or with one while `covers` is false, which plays a
    // level that changed after the user agreed. A start of "camp" is allowed at once, yet its
    // reasons are filled in as well.
    if (id == "odd" && (!consent || !covers)) {
      check.needs_consent = true;
      check.status = dvh::kImportNotFullySupported;
      return check;
    }
    check.allowed = true;
    check.status = dvh::kImportInstalled;
    check.play_anyway = consent != nullptr;
    check.play_anyway_scenes = {scene};
    return check;
  };

  // A ready level leading to a limited one offers both buttons and lists that level's reasons.
  EXPECT_TRUE(Shows("Leads to levels with limited compatibility: Play Anyway covers them."));
  im.QueueClick(FindText(texts, "Compatibility details (1)")->Centre());  // the first row's
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(Shows("Missing feature \xC2\xB7 next.scn: UNSUPPORTED_FEATURE KRV_JUMPS")) << "prefixed by its level";

  // 1: a limited level's Play Anyway without a confirmation.
  const float odd_y = FindText(texts, "odd.scn")->min.y;
  // Both rows have a Play Anyway, so the button is looked for below the scene name of "odd".
  const DrawnText *anyway = nullptr;
  for (const DrawnText &r : texts)
    if (r.text == "Play Anyway" && r.min.y > odd_y) anyway = &r;
  ASSERT_NE(anyway, nullptr);
  im.QueueClick(anyway->Centre());
  ASSERT_TRUE(WaitFor("Compatibility Warning")) << LogText();
  EXPECT_EQ(consents.back(), nullptr);
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning shown for odd.scn, 1 reason(s)\n"), 1);
  EXPECT_TRUE(Shows("Missing feature: UNSUPPORTED_FEATURE KRV_JUMPS"));
  EXPECT_TRUE(Shows("It jumps further than this port can."));
  EXPECT_TRUE(Shows("Would you like to continue?"));
  EXPECT_FALSE(Shows("The level changed since you last confirmed it."));
  // Confirmed, it is checked again with the consent and starts.
  Click("Play Anyway");
  // The confirmation queues the start again, this time with the keys the first check returned.
  // That is why the check has run twice by now, the second time with a consent.
  ASSERT_TRUE(StepUntil([&] { return !played.empty(); }));
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning for odd.scn: Play Anyway\n"), 1);
  ASSERT_EQ(consents.size(), 2u);
  EXPECT_NE(consents[1], nullptr);
  EXPECT_EQ(consent_keys[1], keys);
  EXPECT_EQ(played[0].play_anyway, 1);
  EXPECT_STREQ(played[0].play_anyway_scenes, "odd.scn");

  // 2: the level changed between the two checks: the warning opens again, saying so.
  covers = false;
  // Queued directly, as if the user had just confirmed. The check refuses the consent it is given,
  // and that makes the page add the sentence about a changed level.
  page->pending_play = dvh::PendingPlay{"odd", "odd.scn", true, dvh::PlayConsent{keys}};
  ASSERT_TRUE(WaitFor("The level changed since you last confirmed it."));
  // Escape cancels; so does the gamepad's right face button.
  im.QueueTap(ImGuiKey_Escape);
  ASSERT_TRUE(StepUntil([&] { return !page->warning.has_value(); }));
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning for odd.scn: cancelled\n"), 1);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_FALSE(Shows("Compatibility Warning"));
  EXPECT_EQ(played.size(), 1u);
  // Without a consent the same refusal opens the plain warning.
  page->pending_play = dvh::PendingPlay{"odd", "odd.scn", true, std::nullopt};
  ASSERT_TRUE(WaitFor("Compatibility Warning"));
  im.QueueTap(ImGuiKey_GamepadFaceRight);
  ASSERT_TRUE(StepUntil([&] { return !page->warning.has_value(); }));
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning for odd.scn: cancelled\n"), 2);

  // Cancel wins when Escape and the Play Anyway click come in one frame.
  page->pending_play = dvh::PendingPlay{"odd", "odd.scn", true, std::nullopt};
  ASSERT_TRUE(WaitFor("Compatibility Warning"));
  // One more frame, so the button's position is taken from a dialog that has been drawn before.
  Step();
  const DrawnText *go = nullptr;
  for (const DrawnText &r : texts)
    if (r.text == "Play Anyway") go = &r;
  ASSERT_NE(go, nullptr);
  bool together = false;
  // Records that the Escape press and the mouse release, which completes the click, were seen in
  // one frame. Without this the test could pass with the two a frame apart and prove nothing about
  // which one wins.
  each_frame = [&] { together = together || (ImGui::IsKeyPressed(ImGuiKey_Escape, false) && ImGui::IsMouseReleased(0)); };
  ImGuiIO &io = ImGui::GetIO();
  // The order is deliberate. Dear ImGui spreads queued events over frames and keeps the press and
  // the release of one button apart. With the Escape press queued between them, it can arrive
  // together with the release.
  io.AddMousePosEvent(go->Centre().x, go->Centre().y);
  io.AddMouseButtonEvent(0, true);
  io.AddKeyEvent(ImGuiKey_Escape, true);
  io.AddMouseButtonEvent(0, false);
  io.AddKeyEvent(ImGuiKey_Escape, false);
  ASSERT_TRUE(StepUntil([&] { return !page->warning.has_value(); }, 20));
  // The lambda refers to a local variable, so it is removed as soon as it is no longer needed.
  each_frame = nullptr;
  EXPECT_TRUE(together) << "the click and Escape landed in one frame";
  // Cancelled a third time, while the count of confirmations is still the one from the first
  // start.
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning for odd.scn: cancelled\n"), 3);
  EXPECT_EQ(LogCount("custom level odd: Compatibility Warning for odd.scn: Play Anyway\n"), 1);

  // 3: a ready level leading to a limited one, started with Play Anyway without a confirmation.
  Step();
  // The first Play Anyway below the entry level's name is the one of "camp"; the test for null
  // keeps a later row's button from replacing it.
  const float entry_y = FindText(texts, "entry.scn")->min.y;
  const DrawnText *camp_anyway = nullptr;
  for (const DrawnText &r : texts)
    if (r.text == "Play Anyway" && r.min.y > entry_y && !camp_anyway) camp_anyway = &r;
  ASSERT_NE(camp_anyway, nullptr);
  im.QueueClick(camp_anyway->Centre());
  ASSERT_TRUE(WaitFor("Compatibility Warning"));
  // The scripted check allows this level without a consent, so it is the page that opens the
  // warning: the start came from Play Anyway and the check listed reasons.
  EXPECT_EQ(LogCount("custom level camp: Compatibility Warning shown for levels/entry.scn, 1 reason(s)\n"), 1);
  EXPECT_TRUE(Shows("entry.scn")) << "the file name";
  EXPECT_EQ(played.size(), 1u);
}

TEST_F(CustomLevels, TheWarningsFileNameAndNarrowButtons) {
  packages = {Package("odd", {Scene("odd.scn", dvh::kLevelLimited, {Limited()})})};
  Listed();
  page->store.check = [&](const std::filesystem::path &, const std::filesystem::path &, const std::string &,
                          const std::string &, const dvh::PlayConsent *) {
    // The check gives no reasons and no keys; needing a consent is enough to open the warning.
    dvh::PlayCheck check;
    check.needs_consent = true;
    return check;
  };
  // The window is resized through ImGui's display size, which the shell and its dialogs follow
  // from the next frame.
  ImGui::GetIO().DisplaySize = ImVec2(640, 2000);
  page->pending_play = dvh::PendingPlay{"odd", "odd.scn", true, std::nullopt};
  ASSERT_TRUE(WaitFor("Compatibility Warning"));
  EXPECT_EQ(page->warning->file_name, "odd.scn") << "a path without \"/\" is its own file name";
  const DrawnText *cancel = nullptr, *go = nullptr;
  for (const DrawnText &r : texts) {
    if (r.text == "Cancel") cancel = &r;
    if (r.text == "Play Anyway") go = &r;
  }
  ASSERT_TRUE(cancel && go);
  EXPECT_NEAR(cancel->min.y, go->min.y, 1.0f) << "side by side in a wide enough dialog";
  ImGui::GetIO().DisplaySize = ImVec2(300, 2000);
  // Two frames let the dialog take its new width before positions are read. The loop below also
  // replaces both pointers, because the old ones pointed into texts that are gone.
  Step();
  Step();
  for (const DrawnText &r : texts) {
    if (r.text == "Cancel") cancel = &r;
    if (r.text == "Play Anyway") go = &r;
  }
  EXPECT_GT(go->min.y, cancel->min.y + 10) << "one above the other in a narrow one";
}

TEST_F(CustomLevels, RowButtonsShareLinesAndStackWhenNarrow) {
  struct Case {
    // The inputs are the number of buttons, the widest label, the width available, the gap and the
    // cap; then come the expected width and number per line. In the last row (150 + 8) / (60 + 8)
    // = 2.3 gives two per line, and (150 - 8) / 2 = 71 is cut to the cap of 40, then raised to 60
    // so the label fits. With no buttons or no width the answer is width 0 and one per line, so a
    // caller never divides by zero.
    int count;
    float widest, available, gap, cap;
    float width;
    int per_line;
  };
  for (const Case &c : {Case{0, 80, 500, 8, 128, 0, 1}, Case{3, 80, 0, 8, 128, 0, 1},
                        Case{3, 80, 500, 8, 128, 128, 3},   // (500 - 16) / 3 = 161, capped at 128
                        Case{5, 100, 500, 8, 128, 119, 4},  // four fit: (500 + 8) / 108 = 4.7, (500 - 24) / 4
                        Case{2, 100, 208, 8, 128, 100, 2},  // exactly two: (208 + 8) / 108 = 2
                        Case{2, 100, 207, 8, 128, 128, 1},  // one less: one to a line, A capped
                        Case{4, 150, 120, 8, 128, 120, 1},  // wider than the page: b' = A
                        Case{3, 60, 150, 8, 40, 60, 2}}) {  // raised to the widest label
    SCOPED_TRACE(std::to_string(c.count) + " buttons in " + std::to_string(c.available));
    const dvh::ButtonFlow flow = dvh::FlowButtons(c.count, c.widest, c.available, c.gap, c.cap);
    EXPECT_FLOAT_EQ(flow.width, c.width);
    EXPECT_EQ(flow.per_line, c.per_line);
  }

  dvh::LevelPackage pkg = Package("pkg", {Scene("odd.scn", dvh::kLevelLimited, {Limited()})});
  pkg.readme = "readme.txt";
  packages = {pkg};
  Listed();
  // In the order in which the row draws them, which the check of the narrow page needs: each must
  // lie below the one before it.
  const char *labels[] = {"Play Anyway", "Readme", "Bug Report", "Open Folder", "Delete"};
  auto tops = [&] {
    std::vector<float> y;
    for (const char *label : labels) {
      const DrawnText *found = nullptr;
      for (const DrawnText &r : texts)
        if (r.text == label) found = &r;
      // -1 stands for a label that was not drawn.
      y.push_back(found ? found->min.y : -1);
    }
    return y;
  };
  const std::vector<float> wide = tops();
  for (float y : wide) EXPECT_NEAR(y, wide[0], 1.0f) << "one line on a wide page";
  ImGui::GetIO().DisplaySize = ImVec2(420, 2000);
  Step();
  Step();
  const std::vector<float> narrow = tops();
  // More than ten pixels apart, so a small shift within a line does not pass for a new line.
  for (std::size_t i = 1; i < narrow.size(); ++i) EXPECT_GT(narrow[i], narrow[i - 1] + 10) << labels[i];
  const DrawnText *zip = FindText(texts, "Import ZIP"), *folder = FindText(texts, "Import Folder");
  ASSERT_TRUE(zip && folder);
  EXPECT_GT(folder->min.y, zip->min.y + 10) << "the import buttons stack too";
}

TEST_F(CustomLevels, RowsOfImportedAndLinkedPackages) {
  dvh::LevelPackage ready = Package("ready", {Scene("a.scn", dvh::kLevelReady)}, "folder");
  ready.readme = "readme.txt";
  ready.root = root / "custom_levels/ready";
  dvh::LevelScene limited = Scene("levels/b.scn", dvh::kLevelLimited, {Limited()});
  // Unlike the reasons made by Limited and Broken, this issue carries kReady. The row tells of it
  // in a sentence of its own about where the level ends.
  limited.issues.push_back({"MISSING_TRANSITION_LEVEL", "gone.scn", "", dvh::kReady});
  dvh::LevelPackage link = Package("linked", {limited}, "external");
  link.linked = true;
  link.link.path = "/mnt/levels/Campaign";
  link.link.fm = "Chapter One";
  dvh::LevelPackage away = Package("away", {Scene("c.scn", dvh::kLevelReady)}, "external");
  away.linked = true;
  away.available = false;
  away.link.path = "/media/usb/levels";
  dvh::LevelPackage broken = Package("broken", {Scene("d.scn", dvh::kLevelDamaged, {Broken()})}, "rar");
  packages = {ready, link, away, broken};
  // By name the rows are away, broken, linked, ready. The helpers below need this order, as they
  // are given the id of the following row.
  sort = "name";
  Listed();
  // There are four scenes in the four packages. The damaged one of "broken" is not counted; the
  // one in the unavailable folder is.
  EXPECT_TRUE(Shows("Installed levels (3)")) << "the unavailable package's level counts too";
  EXPECT_TRUE(Shows("Imported Folder"));
  EXPECT_TRUE(Shows("Imported Archive"));
  EXPECT_TRUE(Shows("External Folder: /mnt/levels/Campaign \xC2\xB7 Chapter One"));
  EXPECT_TRUE(Shows("External Folder: /media/usb/levels"));
  EXPECT_TRUE(Shows("Folder unavailable"));
  EXPECT_TRUE(Shows("The folder was moved, renamed or is on a drive that is not connected. Relocate it or connect the drive."));
  EXPECT_TRUE(Shows("Leads to gone.scn, which is not included: the level ends there"));
  EXPECT_TRUE(Shows("Invalid / Unsafe"));
  EXPECT_TRUE(Shows("Compatibility details (1)"));

  // The buttons of each row, top to bottom, between its id and the next row's.
  auto buttons_of = [&](const std::string &id, const std::string &next) {
    // A row reaches from its id down to the next row's id, or without end for the last one. Labels
    // are compared whole, so "Play" does not match "Play Anyway". The result follows the order of
    // the label list, not the positions on the page.
    const float top = FindText(texts, id)->min.y;
    const float bottom = next.empty() ? 1e9f : FindText(texts, next)->min.y;
    std::vector<std::string> found;
    for (const char *label : {"Play", "Play Anyway", "Readme", "Bug Report", "Open Folder", "Rescan", "Relocate Folder",
                              "Unlink", "Delete"})
      for (const DrawnText &r : texts)
        if (r.text == label && r.min.y > top && r.min.y < bottom) found.push_back(label);
    return found;
  };
  // Without its folder a linked package can be relocated or unlinked and nothing else. The damaged
  // one below has no Play of either kind, and a linked one has Unlink in the place of Delete.
  EXPECT_EQ(buttons_of("away", "broken"), (std::vector<std::string>{"Relocate Folder", "Unlink"}));
  EXPECT_EQ(buttons_of("broken", "linked"), (std::vector<std::string>{"Bug Report", "Open Folder", "Delete"}));
  EXPECT_EQ(buttons_of("linked", "ready"), (std::vector<std::string>{"Play Anyway", "Bug Report", "Open Folder",
                                                                     "Rescan", "Unlink"}));
  EXPECT_EQ(buttons_of("ready", ""), (std::vector<std::string>{"Play", "Readme", "Open Folder", "Delete"}));

  // Open Folder, a readme that is not a file of the package, and a row's Bug Report.
  auto click_in = [&](const std::string &id, const std::string &next, const std::string &label) {
    const float top = FindText(texts, id)->min.y;
    const float bottom = next.empty() ? 1e9f : FindText(texts, next)->min.y;
    for (const DrawnText &r : texts)
      if (r.text == label && r.min.y > top && r.min.y < bottom) {
        im.QueueClick(r.Centre());
        for (int i = 0; i < 3; ++i) Step();
        return;
      }
    // A missing button is recorded as a failure and the test goes on, so the check after the call
    // fails as well.
    ADD_FAILURE() << label << " in " << id;
  };
  click_in("ready", "", "Open Folder");
  EXPECT_EQ(opened_folders, std::vector<std::filesystem::path>{root / "custom_levels/ready"});
  click_in("ready", "", "Readme");
  // The test never creates readme.txt on disk. The page looks for the file before it calls the
  // hook, so a name in the listing alone opens nothing.
  EXPECT_TRUE(opened_files.empty());
  EXPECT_EQ(LogCount("custom level ready: readme readme.txt is not an openable file of the package\n"), 1);
  EXPECT_EQ(launcher->status, "The readme could not be opened.");
  click_in("broken", "linked", "Bug Report");
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
  EXPECT_EQ(LogCount("custom level broken: compatibility report"), 1) << LogText();

  // Rescan and relocation wait for a quiet listing and say how they went.
  click_in("linked", "ready", "Rescan");
  // The scripted listing shows "linked", but there is no such package under custom_levels, so the
  // rescan is refused. The relocation of "away" fails in the same way.
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level linked: rescan not possible\n") == 1; })) << LogText();
  answer = (root / "moved").string();
  click_in("away", "broken", "Relocate Folder");
  EXPECT_EQ(browsed, std::vector<dvh::LevelPick>{dvh::kPickRelocate});
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level away not relocated to " + answer + ": ") == 1; }))
      << LogText();
  // rfind from position 0 tests for a prefix; the reason that follows is left open.
  EXPECT_EQ(launcher->status.rfind("The folder could not be relocated: ", 0), 0u) << launcher->status;

  // A relocation answer with no package chosen clears the notice and queues nothing.
  page->relocate_id.clear();
  page->notice = {"Old", "", false};
  // With `relocate_id` empty the answer belongs to no package, as the page remembers which row
  // asked.
  page->Picked("/somewhere", dvh::kPickRelocate);
  EXPECT_TRUE(page->notice.title.empty());
  EXPECT_FALSE(page->pending_relocation.has_value());
}

TEST_F(CustomLevels, DeleteAndUnlinkAskFirstAndWaitForTheListing) {
  // The listing is scripted but the removal works on the disk, so the packages that are to be
  // removed get real folders. "ghost" gets none on purpose.
  const std::filesystem::path levels = dvh::CustomLevelsDir(root.path());
  std::filesystem::create_directories(levels / "three/data");
  std::filesystem::create_directories(levels / "one");
  std::filesystem::create_directories(levels / "lnk");
  std::filesystem::create_directories(root / "outside");
  dvh::PackageLink record;
  record.path = root / "outside";
  record.name = "lnk";
  // The link record is what makes the folder a linked package on disk, so that Unlink has
  // something to remove.
  ASSERT_TRUE(dvh::WritePackageLink(levels / "lnk", record));
  dvh::LevelPackage lnk = Package("lnk", {Scene("l.scn", dvh::kLevelReady)}, "external");
  lnk.linked = true;
  lnk.link = record;
  packages = {Package("three", {Scene("x.scn", dvh::kLevelReady), Scene("y.scn", dvh::kLevelReady),
                                Scene("z.scn", dvh::kLevelReady)}),
              Package("one", {Scene("o.scn", dvh::kLevelReady)}), Package("ghost", {Scene("g.scn", dvh::kLevelReady)}),
              lnk};
  // By name the rows are ghost, lnk, one, three, and the helper below takes the first Delete or
  // Unlink under an id.
  sort = "name";
  Listed();
  auto click_delete_of = [&](const std::string &id) {
    const float top = FindText(texts, id)->min.y;
    for (const DrawnText &r : texts)
      if ((r.text == "Delete" || r.text == "Unlink") && r.min.y > top) {
        im.QueueClick(r.Centre());
        for (int i = 0; i < 3; ++i) Step();
        return;
      }
    ADD_FAILURE() << id;
  };

  click_delete_of("three");
  ASSERT_TRUE(WaitFor("Delete this custom level?"));
  EXPECT_TRUE(Shows("All 3 levels of this package are removed."));
  EXPECT_TRUE(Shows("Saves and the other packages are kept."));
  Click("Cancel");
  EXPECT_FALSE(Shows("Delete this custom level?"));
  EXPECT_TRUE(std::filesystem::exists(levels / "three"));

  click_delete_of("one");
  ASSERT_TRUE(WaitFor("Delete this custom level?"));
  // The sentence with the count is for packages with more than one level.
  EXPECT_FALSE(Shows("levels of this package are removed.")) << "no count for one level";
  im.QueueTap(ImGuiKey_Escape);
  EXPECT_TRUE(StepUntil([&] { return !Shows("Delete this custom level?"); }));
  EXPECT_TRUE(std::filesystem::exists(levels / "one"));

  // Confirmed while a listing job runs, the removal waits for it.
  gate = false;
  Leave();
  Return();
  ASSERT_TRUE(StepUntil([&] { return page->listing.JobRunning(); }));
  click_delete_of("three");
  ASSERT_TRUE(WaitFor("Delete this custom level?"));
  // Click takes the last equal run, the dialog's button and not the one in a row.
  Click("Delete");
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_TRUE(std::filesystem::exists(levels / "three")) << "not while the listing reads the folders";
  // "three" leaves the scripted list before the gate opens, so the listing that follows agrees
  // with the disk.
  packages.erase(packages.begin());
  gate = true;
  ASSERT_TRUE(StepUntil([&] { return !std::filesystem::exists(levels / "three"); }));
  EXPECT_EQ(LogCount("custom level three removed\n"), 1) << LogText();
  EXPECT_EQ(launcher->status, "Custom level removed. Saves were kept.");
  Step();
  EXPECT_FALSE(Shows("x.scn")) << "the row went at once";

  // A package that is not on disk is not removed and says why.
  click_delete_of("ghost");
  Click("Delete");
  // The page asks as usual; the store then finds no folder, and its reason ends up in the log and
  // in the status.
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level ghost not removed: not an installed package\n") == 1; }));
  EXPECT_EQ(launcher->status, "The custom level could not be removed: not an installed package");
  Step();
  EXPECT_TRUE(Shows("ghost")) << "a failed removal keeps the row";

  click_delete_of("lnk");
  ASSERT_TRUE(WaitFor("Unlink this external folder?"));
  EXPECT_TRUE(Shows("Nothing in the folder is deleted. Saves are kept."));
  Click("Unlink");
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level lnk unlinked\n") == 1; })) << LogText();
  EXPECT_FALSE(std::filesystem::exists(levels / "lnk"));
  // Unlinking removes the record under custom_levels, not the folder the record points to.
  EXPECT_TRUE(std::filesystem::exists(root / "outside")) << "the linked folder is never touched";
  EXPECT_EQ(launcher->status, "Folder unlinked. Its files and your saves were kept.");
}

// By keys alone: Tab to a row's Delete (or Unlink), Space asks, and a second Space answers with
// Cancel, on which the question opens, so two presses never remove a package.
TEST_F(CustomLevels, SpaceTwiceOnDeleteOrUnlinkRemovesNothing) {
  const std::filesystem::path levels = dvh::CustomLevelsDir(root.path());
  std::filesystem::create_directories(levels / "one/data");
  std::filesystem::create_directories(levels / "lnk");
  std::filesystem::create_directories(root / "outside");
  dvh::PackageLink record;
  record.path = root / "outside";
  record.name = "lnk";
  ASSERT_TRUE(dvh::WritePackageLink(levels / "lnk", record));
  dvh::LevelPackage lnk = Package("lnk", {Scene("l.scn", dvh::kLevelReady)}, "external");
  lnk.linked = true;
  lnk.link = record;
  packages = {Package("one", {Scene("o.scn", dvh::kLevelReady)}), lnk};
  sort = "name";
  Listed();
  // The text drawn inside the control that has the focus, when the focus frame shows.
  auto focused = [&]() -> std::string {
    const ImGuiContext &g = *GImGui;
    // No window, no item or no visible focus frame means that there is no focus to speak of, and
    // the empty string matches no button.
    if (!g.NavWindow || !g.NavId || !g.NavCursorVisible) return "";
    // The navigation rectangle is kept relative to its window, while the drawn texts are in screen
    // coordinates, so it is converted first.
    const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
    for (const DrawnText &t : texts)
      if (r.Contains(t.Centre())) return t.text;
    return "";
  };
  auto press = [&](ImGuiKey key) {
    im.QueueTap(key);
    // Several frames for one key, since the press, the release and the move of the focus do not
    // fall in the same frame.
    for (int i = 0; i < 5; ++i) Step();
  };
  for (const char *button : {"Delete", "Unlink"}) {
    SCOPED_TRACE(button);
    // Tab is pressed until the button has the focus, at most 40 times, so the test does not depend
    // on how many controls come before it.
    for (int i = 0; i < 40 && focused() != button; ++i) press(ImGuiKey_Tab);
    ASSERT_EQ(focused(), button);
    press(ImGuiKey_Space);
    ASSERT_TRUE(Shows(std::string(button) + " this")) << "Space asks first";
    press(ImGuiKey_Space);
    for (int i = 0; i < 10; ++i) Step();
    // With this flag the id is ignored and any open popup counts, so the question must really be
    // closed.
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "the second Space answered";
    // A confirmation would leave the package's id in one of these until it is carried out, so both
    // are checked besides the folders.
    EXPECT_FALSE(page->pending_delete || page->pending_unlink) << "the second Space confirmed";
  }
  EXPECT_TRUE(std::filesystem::exists(levels / "one"));
  EXPECT_TRUE(std::filesystem::exists(levels / "lnk"));
  EXPECT_EQ(LogCount(" removed\n") + LogCount(" unlinked\n"), 0) << LogText();
}

// The real store under the page: imports of generated packages through the chooser, their
// rows from the real listing, and starts through the real play check and its rehearsal.
TEST_F(CustomLevels, GeneratedPackagesImportListAndStart) {
  // A path fixed when the tests are built; it holds the packages and a game folder.
  const std::filesystem::path generated = DVH_LEVEL_PACKAGES;
  // Set before the first frame, because the listing and the play check both ask the hook for the
  // game files.
  game_data = generated / "game/versions/en-116/data";
  Make(true);
  ASSERT_TRUE(WaitFor("Installed levels (0)"));
  struct Case {
    const char *file, *title, *detail;
  };
  for (const Case &c : {Case{"data_folder_ready.zip", "Custom level installed", ""},
                        Case{"loose_limited.7z", "Custom level installed",
                             "1 level has limited compatibility: it starts only with Play Anyway."},
                        Case{"fan_mission_invalid.rar", "Could not import this custom level", nullptr}}) {
    SCOPED_TRACE(c.file);
    answer = (generated / "packages" / c.file).string();
    Click("Import ZIP / 7z / RAR");
    ASSERT_TRUE(StepUntil([&] { return page->notice.title == c.title; })) << page->notice.title << "\n" << LogText();
    // A null detail means that the exact reason is not fixed here; after the loop it is only
    // checked that there is one.
    if (c.detail) {
      EXPECT_EQ(page->notice.detail, c.detail);
    }
    EXPECT_EQ(LogCount("importing a custom level from " + answer + "\n"), 1);
  }
  EXPECT_FALSE(page->notice.detail.empty()) << "a refused package says why";
  // Three were picked and one was refused, so two remain.
  ASSERT_TRUE(WaitFor("Installed levels (2)")) << LogText();
  EXPECT_TRUE(Shows("data_folder_ready"));
  EXPECT_TRUE(Shows("loose_limited"));
  EXPECT_TRUE(Shows("Limited Compatibility"));
  EXPECT_TRUE(Shows("Imported Archive"));
  EXPECT_EQ(LogCount("custom level import: installed; levels ready 1, limited 0, invalid 0\n"), 1) << LogText();
  EXPECT_EQ(LogCount("custom level data_folder_ready: Pack/data/level1.scn READY, compatibility=ready\n"), 1)
      << LogText();
  EXPECT_TRUE(std::filesystem::is_directory(root / "custom_levels/data_folder_ready"));
  EXPECT_FALSE(std::filesystem::exists(root / "custom_levels/fan_mission_invalid")) << "nothing of a refused one";

  // Play on the ready level: the real check, then the request.
  const float ready_y = FindText(texts, "data_folder_ready")->min.y;
  // The first run that reads exactly "Play" below the id belongs to this package's row, so the
  // loop stops there.
  for (const DrawnText &r : texts)
    if (r.text == "Play" && r.min.y > ready_y) {
      im.QueueClick(r.Centre());
      break;
    }
  ASSERT_TRUE(StepUntil([&] { return !played.empty(); })) << LogText();
  EXPECT_STREQ(played[0].package, "data_folder_ready");
  EXPECT_STREQ(played[0].scene, "Pack/data/level1.scn");
  EXPECT_EQ(played[0].play_anyway, 0);
  EXPECT_EQ(LogCount("custom level:   result: started\n"), 1) << LogText();

  // Play Anyway on the limited one: the warning, then the start with the consent.
  Step();
  const float limited_y = FindText(texts, "loose_limited")->min.y;
  for (const DrawnText &r : texts)
    if (r.text == "Play Anyway" && r.min.y > limited_y) {
      im.QueueClick(r.Centre());
      break;
    }
  ASSERT_TRUE(WaitFor("Compatibility Warning")) << LogText();
  // Neither the number of reasons nor the line's end is part of the text, so the test does not
  // depend on how many the real check finds.
  EXPECT_EQ(LogCount("custom level loose_limited: Compatibility Warning shown for level1.scn"), 1) << LogText();
  Click("Play Anyway");
  // Two requests: the ready level from before and this one, which carries the consent and names
  // the scene it covers.
  ASSERT_TRUE(StepUntil([&] { return played.size() == 2; })) << LogText();
  EXPECT_STREQ(played[1].package, "loose_limited");
  EXPECT_EQ(played[1].play_anyway, 1);
  EXPECT_STREQ(played[1].play_anyway_scenes, "level1.scn");
  EXPECT_EQ(LogCount("custom level:   result: started with Play Anyway\n"), 1) << LogText();
}

// A notice tells of what the import or the link left installed or linked, and goes once that
// package is deleted or unlinked: an installation, a package already installed, a link and a
// folder already linked. A notice of another package, or of a refusal, stays.
TEST_F(CustomLevels, ANoticeGoesWithThePackageItToldOf) {
  const std::filesystem::path generated = DVH_LEVEL_PACKAGES;
  game_data = generated / "game/versions/en-116/data";
  // A second temporary folder, as a folder that is linked must not lie in the user data.
  TempDir outside;
  const std::filesystem::path folder = outside / "levels/Campaign";
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::copy(generated / "packages/data_folder_ready", folder, std::filesystem::copy_options::recursive);
  Make(true);
  ASSERT_TRUE(WaitFor("Installed levels (0)"));
  const auto quiet = [&] {
    // Both jobs have to be over: an import that ends starts a new listing, so the end of the
    // import alone is too early for the next step.
    return page->task.state.load() != zel::Task::State::Running && !page->listing.JobRunning();
  };
  // Picks `file` (under the generated packages) or the folder, and waits for the notice.
  const auto pick = [&](const std::string &file, dvh::LevelPick how, const std::string &title) {
    // An empty file name picks the folder to link.
    answer = file.empty() ? folder.string() : (generated / "packages" / file).string();
    Click(how == dvh::kPickLink ? "Link External Folder" : "Import ZIP / 7z / RAR");
    EXPECT_TRUE(StepUntil([&] { return quiet() && page->notice.title == title; }))
        << file << ": " << page->notice.title << "\n" << LogText();
  };
  // Deletes or unlinks `id` once the listing is quiet.
  const auto remove = [&](const std::string &id, bool unlink) {
    (unlink ? page->pending_unlink : page->pending_delete) = id;
    // The request was put in place directly, without the dialog. This first wait sees it taken up;
    // the second waits until a list without the id has arrived.
    EXPECT_TRUE(StepUntil([&] { return quiet() && !page->pending_unlink && !page->pending_delete; }));
    EXPECT_TRUE(StepUntil([&] {
      return quiet() && std::none_of(page->listing.current.packages.begin(), page->listing.current.packages.end(),
                                     [&](const dvh::LevelPackage &p) { return p.id == id; });
    })) << id << " was not removed\n" << LogText();
    Step();
  };
  pick("data_folder_ready.zip", dvh::kPickArchive, "Custom level installed");
  pick("loose_limited.7z", dvh::kPickArchive, "Custom level installed");
  remove("data_folder_ready", false);
  // The last import was loose_limited, so the notice is about that package and outlives the
  // deletion of the other one.
  EXPECT_EQ(page->notice.title, "Custom level installed") << "the notice of another package went";
  remove("loose_limited", false);
  EXPECT_EQ(page->notice.title, "") << "the notice of a deleted package stays";
  pick("data_folder_ready.zip", dvh::kPickArchive, "Custom level installed");
  pick("data_folder_ready.zip", dvh::kPickArchive, "Could not import this custom level");
  // This notice reports a failure, yet it tells of a package that is installed, so it has to go
  // with that package too.
  EXPECT_EQ(page->notice.detail, dvh::ImportStatusTitle(dvh::kImportAlreadyInstalled));
  remove("data_folder_ready", false);
  EXPECT_EQ(page->notice.title, "") << "the notice of a package already installed stays after its deletion";
  pick("", dvh::kPickLink, "External folder linked");
  ASSERT_EQ(page->listing.current.packages.size(), 1u);
  // The store chooses the id of a link, so it is read from the list and not assumed.
  const std::string linked = page->listing.current.packages[0].id;
  pick("", dvh::kPickLink, "This folder is already linked");
  remove(linked, true);
  EXPECT_EQ(page->notice.title, "") << "the notice of a folder already linked stays after its unlink";
  pick("", dvh::kPickLink, "External folder linked");
  // The same folder was linked again and is expected under the same id.
  remove(linked, true);
  EXPECT_EQ(page->notice.title, "") << "the notice of an unlinked folder stays";
  pick("loose_limited.7z", dvh::kPickArchive, "Custom level installed");
  pick("fan_mission_invalid.rar", dvh::kPickArchive, "Could not import this custom level");
  // The refused package left nothing behind, so no deletion can make its notice out of date.
  remove("loose_limited", false);
  EXPECT_EQ(page->notice.title, "Could not import this custom level") << "a refusal's notice went";
}

// A folder holding a named pipe, picked for Import Folder and for Link External Folder, in
// English and in Portuguese: refused with a notice that names the pipe as one (never the
// archive's text), one log line naming it, and nothing installed or linked.
TEST_F(CustomLevels, AFolderHoldingANamedPipeIsRefusedNamingThePipe) {
  const std::filesystem::path generated = DVH_LEVEL_PACKAGES;
  TempDir outside;
  const std::filesystem::path folder = outside / "Piped";
  std::filesystem::copy(generated / "packages/loose_ready", folder, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(folder / "docs");
  // The rest of the folder is a copy of a good package, so the pipe is the one thing to refuse it
  // for. It lies in a subfolder, and the texts must give its path from the picked folder.
  ASSERT_EQ(::mkfifo((folder / "docs/pipe").c_str(), 0600), 0);
  game_data.clear();
  Make(true);
  ASSERT_TRUE(WaitFor("Installed levels (0)"));
  // The title is kept in English in either language, the detail is translated, and the log line
  // stays English. Import and link differ in the title and in the start of the log line.
  struct Case {
    const char *language;
    dvh::LevelPick pick;
    const char *title, *detail, *line;
  } cases[] = {
      {"en", dvh::kPickFolder, "Could not import this custom level",
       "docs/pipe is a named pipe. A level folder can hold only files and folders.",
       "custom level import: refused: docs/pipe is a named pipe; a level folder holds only files and folders\n"},
      {"pt-BR", dvh::kPickFolder, "Could not import this custom level",
       "docs/pipe \xC3\xA9 um pipe nomeado (FIFO). Uma pasta de fase s\xC3\xB3 pode conter arquivos e pastas.",
       "custom level import: refused: docs/pipe is a named pipe; a level folder holds only files and folders\n"},
      {"en", dvh::kPickLink, "Could not link this folder",
       "docs/pipe is a named pipe. A level folder can hold only files and folders.",
       "custom level link: refused: docs/pipe is a named pipe; a level folder holds only files and folders\n"},
      {"pt-BR", dvh::kPickLink, "Could not link this folder",
       "docs/pipe \xC3\xA9 um pipe nomeado (FIFO). Uma pasta de fase s\xC3\xB3 pode conter arquivos e pastas.",
       "custom level link: refused: docs/pipe is a named pipe; a level folder holds only files and folders\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.pick == dvh::kPickLink ? " link" : " import"));
    dvh::SetLauncherLanguage(c.language);
    {
      // Rows repeat the same log line, so the log is emptied to keep the count of one meaningful.
      // The lock is needed as a job thread may be writing.
      std::lock_guard<std::mutex> lock(launcher_test::g_log_mutex);
      launcher_test::g_log.clear();
    }
    // The wait below takes any title as the answer, so the notice of the row before must be gone.
    page->notice = {};
    page->Picked(folder.string(), c.pick);
    ASSERT_TRUE(StepUntil([&] { return !page->notice.title.empty(); })) << LogText();
    EXPECT_EQ(page->notice.title, c.title);
    EXPECT_EQ(page->notice.detail, c.detail);
    EXPECT_TRUE(page->notice.failed);
    EXPECT_EQ(LogCount(c.line), 1) << LogText();
    // A search for the path alone, so a second line that names the pipe in other words would be
    // counted too.
    EXPECT_EQ(LogCount("docs/pipe"), 1) << "one line names the pipe\n" << LogText();
    EXPECT_EQ(LogCount("Unsupported archive"), 0) << LogText();
  }
  dvh::SetLauncherLanguage("en");
  EXPECT_FALSE(std::filesystem::exists(root / "custom_levels/Piped"));
  EXPECT_TRUE(page->listing.current.packages.empty()) << "nothing installed or linked";
}

// A linked folder through the real store: linked, rescanned, moved away, relocated, unlinked.
TEST_F(CustomLevels, ALinkedFolderIsRescannedRelocatedAndUnlinked) {
  const std::filesystem::path generated = DVH_LEVEL_PACKAGES;
  TempDir outside;  // linked folders lie outside the user data
  // `moved` is where the folder will lie later. Its parent is made now, because rename does not
  // create folders.
  const std::filesystem::path first = outside / "levels/Campaign", moved = outside / "elsewhere/Campaign";
  std::filesystem::create_directories(first.parent_path());
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::copy(generated / "packages/data_folder_ready", first, std::filesystem::copy_options::recursive);
  game_data.clear();
  sort = "name";
  Make(true);
  ASSERT_TRUE(WaitFor("Installed levels (0)"));
  answer = first.string();
  Click("Link External Folder");
  ASSERT_TRUE(StepUntil([&] { return page->notice.title == "External folder linked"; })) << LogText();
  EXPECT_EQ(page->notice.detail, "1 package linked. Its files stay where they are.");
  EXPECT_EQ(LogCount("linking custom levels in " + first.string() + "\n"), 1);
  // The package found in the picked folder is its "Pack" folder, which the link names.
  ASSERT_TRUE(WaitFor("External Folder: " + (first / "Pack").string())) << LogText();
  ASSERT_EQ(page->listing.current.packages.size(), 1u);
  // Kept for the log lines below: the relocation must change the path and not the id.
  const std::string id = page->listing.current.packages[0].id;
  EXPECT_TRUE(Shows("Rescan"));

  Click("Rescan");
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level " + id + ": rescan requested\n") == 1; })) << LogText();

  // Renaming stands for a folder moved while the launcher runs. Leaving the page and returning
  // starts the listing that notices it.
  std::filesystem::rename(first, moved);
  Leave();
  Return();
  ASSERT_TRUE(WaitFor("Folder unavailable")) << LogText();
  EXPECT_TRUE(Shows("Relocate Folder"));
  EXPECT_FALSE(Shows("Open Folder"));
  // The folder given has to be the package itself, "Pack", just as the link named it, and not the
  // folder above it.
  answer = (moved / "Pack").string();
  Click("Relocate Folder");
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level " + id + " relocated to " + answer + "\n") == 1; }))
      << LogText();
  EXPECT_EQ(launcher->status, "Folder relocated. Saves were kept.");
  ASSERT_TRUE(WaitFor("External Folder: " + answer)) << LogText();
  EXPECT_FALSE(Shows("Folder unavailable"));

  Click("Unlink");
  ASSERT_TRUE(WaitFor("Unlink this external folder?"));
  // The first click opened the question, and this one hits the button in the dialog, which is
  // drawn last.
  Click("Unlink");
  EXPECT_TRUE(StepUntil([&] { return LogCount("custom level " + id + " unlinked\n") == 1; })) << LogText();
  EXPECT_TRUE(WaitFor("Installed levels (0)"));
  EXPECT_TRUE(std::filesystem::is_regular_file(moved / "Pack/data/level1.scn")) << "the linked files stay";
}

}  // namespace

namespace {

// The page as the launcher makes and hosts it.
TEST(CustomLevelsInTheLauncher, ThePagesJobHoldsPlayAndTheSortHookSaves) {
  zel_test::HeadlessImGui imgui;
  launcher_test::Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  dvh_launcher_config_t config = folders.Config();
  dvh::SetLauncherLog(launcher_test::Collect);
  dvh::LauncherSettings settings(folders.settings);
  dvh::LauncherApp app(config, settings);
  // A leftover of an import, put there before the page is made, to show that the page gets the
  // launcher's real user folder.
  std::filesystem::create_directories(std::filesystem::path(folders.user) / "custom_levels/.import-0");
  app.custom_levels = std::make_unique<dvh::CustomLevelsPage>(app.user_data, app.MakeCustomLevelsHooks());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folders.user) / "custom_levels/.import-0"));
  app.launcher = std::make_unique<zel::Launcher>(app.MakeConfig());
  EXPECT_EQ(app.custom_levels->hooks.game_data(), std::filesystem::path(folders.game) / "versions/en-116/data");
  EXPECT_TRUE(app.custom_levels->hooks.can_play());

  std::atomic<bool> finish{false};
  // The job waits for `finish`, so the launcher can be looked at while an import is certain to be
  // running.
  app.custom_levels->store.import = [&](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &,
                                        const dvh::CustomLevelsStore::Cancelled &) {
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A default result is not an installation, so the job needs no drawn bar to end and the page
    // gives the failure notice.
    return dvh::ImportResult{};
  };
  app.custom_levels->Picked("/downloads/pkg.zip", dvh::kPickArchive);
  EXPECT_TRUE(app.TaskRunning());
  // The request to play must be refused on the spot, not kept for later, with the same message
  // that the shell's play check gives.
  imgui.Frame([&] { app.RequestPlay({}); });
  EXPECT_FALSE(app.play_pending);
  EXPECT_EQ(app.launcher->status, "Wait for the installation to finish.");
  EXPECT_EQ(app.launcher->config.play_check().message, "Wait for the installation to finish.");
  finish = true;
  while (app.custom_levels->task.state.load() == zel::Task::State::Running)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The job is over, but its result is taken by Poll, here called alone without drawing the page.
  imgui.Frame([&] { app.custom_levels->Poll(*app.launcher); });
  EXPECT_EQ(app.custom_levels->notice.title, "Could not import this custom level");
  EXPECT_TRUE(app.launcher->config.play_check().ok) << "the job is over";

  EXPECT_EQ(app.custom_levels->hooks.load_sort(), "");
  app.custom_levels->hooks.save_sort("oldest");
  // The file is read without a Save from the test, so the hook must have written it.
  EXPECT_NE(ReadAll(folders.settings).find("launcher_level_sort = oldest"), std::string::npos) << "saved at once";
  EXPECT_EQ(app.custom_levels->hooks.load_sort(), "oldest");
  // The page goes first, while the log sink still collects, and the sink is removed before the
  // next test.
  app.custom_levels.reset();
  dvh::SetLauncherLog(nullptr);
}

}  // namespace
