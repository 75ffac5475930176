// The Bug Report page and My reports in the launcher window, driven as a player would: typed
// text, clicks and keys as input events, the transports held and released by the test, and
// screenshots of what the player sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "dvh_run_program.h"
#include "incident_page.h"
#include "loopback_service.h"
#include "report_history.h"
#include "report_window_fixture.h"

namespace {

using reports_test::DrawnText;
using reports_test::FindText;
using reports_test::HeldTransport;
using reports_test::PageScript;
using reports_test::Reply;
using reports_test::UseTransport;

// The page belongs to the running launcher, so this is called from inside script steps and not
// while the steps are being queued.
dvh::IncidentPage &Page(PageScript &s) {
  return *s.app->incident_page;
}

// Every text the page drew lies across inside its clip rectangle (the shell's sidebar, left of
// the page, is not the page's).
void ExpectNothingClipped(PageScript &s, const std::string &where) {
  // Queues one look at the texts drawn when the step runs. The label is copied because the step
  // runs after this call has returned; the script outlives its steps and is held by reference.
  s.Then(
      [&s, where] {
        for (const DrawnText &t : s.texts)
          if (t.min.x > 200) {
            EXPECT_FALSE(t.clipped) << where << ": \"" << t.text << "\" at " << t.min.x << ".." << t.max.x
                                    << " is cut by " << t.clip.x << ".." << t.clip.z;
          }
        return true;
      },
      "nothing clipped");
}

class BugReportWindow : public reports_test::ReportWindow {};

TEST_F(BugReportWindow, DescriptionNoticeFocusAndCap) {
  GameLog(1, 60, false);
  PageScript s(Shots("description"));
  OpenPage(s);
  FocusDescription(s);
  // Nine characters, one short of the minimum.
  s.Type("123456789");
  s.Click("Open preview");
  s.WaitFor("Please describe the problem, minimum 10 characters");
  s.Frames(2);
  s.Then(
      [&s] {
        dvh::IncidentPage &page = Page(s);
        EXPECT_EQ(page.verdict, dvh::DraftCheck::TooShort);
        EXPECT_EQ(page.preview_package, nullptr) << "nothing is built from a short description";
        // The "0" typed further down is sent without another click, so it reaches the description
        // only if the refused preview moved the focus there.
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field took the keyboard focus";
        EXPECT_FALSE(page.attention) << "the focus is taken once";
        return true;
      },
      "flagged");
  s.Shot("short-flagged");
  ExpectNothingClipped(s, "the flagged form");
  // The notice goes by itself at the tenth character.
  s.Type("0");
  s.WaitGone("Please describe the problem, minimum 10 characters");
  s.Then([&s] { return std::string(Page(s).description) == "1234567890"; }, "ten characters kept");
  // An edit closes an open preview.
  s.Click("Open preview");
  s.WaitFor("Close preview");
  FocusDescription(s);
  // The click leaves the caret wherever it landed in the text. End moves it behind the last
  // character, so that the Backspace below takes away the same mark that was typed.
  s.Key(ImGuiKey_End);
  s.Type("!");
  s.Then([&s] { return Page(s).preview_package == nullptr; }, "preview closed");
  s.Key(ImGuiKey_Backspace);
  s.Then([&s] { return std::string(Page(s).description) == "1234567890"; }, "back to ten");
  // Past the cap: 499 more characters and two two-byte ones leave exactly 500.
  s.Type(std::string(489, 'a') + "\xC3\xA9\xC3\xA9");
  s.WaitFor("500 / 500");
  s.Then(
      [&s] {
        const std::string text = Page(s).description;
        // The ten characters already there, 489 letters and the first accented one make 10 + 489 +
        // 1 = 500 characters in 501 bytes. The second accented letter is dropped whole, so the
        // text stays valid UTF-8.
        EXPECT_EQ(text, "1234567890" + std::string(489, 'a') + "\xC3\xA9");
        EXPECT_EQ(dvh::CountCharacters(text), 500u);
        const DrawnText *counter = FindText(s.texts, "500 / 500");
        EXPECT_EQ(counter->colour, zel::Col(s.app->launcher->config.theme.warn_text))
            << "the counter at the cap warns";
        return true;
      },
      "capped");
  s.Shot("capped");
  // The calls above queued steps, and they are played here while the launcher runs. Checks placed
  // after this line see what the run left behind.
  EXPECT_EQ(Run(s), 1);
}

}  // namespace

namespace {

// The launcher against the loopback report service: a stand-in run's log is described,
// previewed and sent; My reports then follows the service's status and the developer's reply.
TEST_F(BugReportWindow, SendsToTheServiceAndFollowsTheReport) {
  // Started before the launcher and declared in the test's own scope, so it answers for the whole
  // run. Its address goes in through the environment variable that the fixture clears before and
  // after a test.
  reports_test::LoopbackService service;
  ::setenv("DVH_BUG_REPORT_URL", service.Url().c_str(), 1);
  // A stand-in run of the program leaves its log in the launcher's logs folder.
  const std::filesystem::path game = std::filesystem::path(folders.game) / "versions/en-116";
  std::filesystem::create_directories(game);
  for (const auto &file : std::filesystem::directory_iterator(DVH_STANDIN_FILES))
    std::filesystem::copy_file(file.path(), game / file.path().filename());
  // The stand-in ends its boot with its own exit code; its log is what counts here.
  dvh_test::RunProgram({DVH_STANDIN_PROGRAM, "--game", folders.game, "--user_data_root", folders.user,
                        "--log-dir", folders.logs, "--skip-launcher"},
                       {"PATH=/usr/bin:/bin", "HOME=" + folders.dir.path().string()}, folders.dir / "stdout",
                       folders.dir / "stderr");
  // The in-process launcher knows the edition by its own install table.
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  const std::string stand_in_log = ReadAll(std::filesystem::path(folders.logs) / "dravenholt_vozeva_001.log");
  ASSERT_NE(stand_in_log.find("[launcher] skipped"), std::string::npos) << stand_in_log;

  PageScript s(Shots("send"));
  std::string previewed;
  OpenPage(s);
  s.WaitFor("dravenholt_vozeva_001.log");
  FocusDescription(s);
  s.Type("The gate froze after the bridge, every time I drive through.");
  s.Click("Open preview");
  s.WaitFor("Close preview");
  // A step that returns false is tried again on a later frame, so this waits until the text is
  // built. The copy lives outside the steps, as it is compared with the service's requests after
  // the run.
  s.Then(
      [&s, &previewed] {
        previewed = Page(s).preview_text;
        return !previewed.empty();
      },
      "the preview");
  s.Shot("preview");
  ExpectNothingClipped(s, "the preview");
  // What is copied from the wrapped box is the text itself, without the box's line breaks.
  s.Then(
      [&s] {
        // Looks for a line short enough to be drawn in one piece; the pieces of a wrapped line
        // would not equal its text.
        for (const DrawnText &t : s.texts)
          if (t.text == "Launcher version: 0.1.4") {
            s.ClickAt(t.Centre());
            return true;
          }
        return false;
      },
      "click into the preview");
  s.Frames(4);
  s.Chord(ImGuiKey_A);
  s.Chord(ImGuiKey_C);
  s.Then(
      [&s, &previewed] {
        // If the box had not wrapped anything, the comparison below would say nothing about its
        // line breaks staying out of the copy.
        EXPECT_FALSE(Page(s).preview_layout.breaks.empty()) << "the box wrapped the long log lines";
        // GetClipboardText can return null, and a std::string must not be built from a null
        // pointer.
        const char *copied = ImGui::GetClipboardText();
        EXPECT_EQ(std::string(copied ? copied : ""), previewed);
        return true;
      },
      "copied exactly");
  s.Click("Send report");
  s.WaitFor("Report sent successfully");
  s.Shot("sent");
  ExpectNothingClipped(s, "the sent card");
  s.Then(
      [&s] {
        EXPECT_EQ(std::string(Page(s).description), "") << "an accepted report empties the description";
        EXPECT_EQ(Page(s).preview_package, nullptr) << "and closes the preview";
        return true;
      },
      "accepted");
  // Away and back: My reports asks the service and shows its answer.
  s.Do([&s] { s.app->launcher->GoToPage(s.app->launcher->FindPage(dvh::PageName(dvh::PageId::Play))); },
       "away");
  s.Frames(3);
  OpenPage(s);
  s.Reveal("A report has a new reply");
  s.Shot("reply-notice");
  s.Click("Show");
  s.WaitFor("Message from developer");
  s.Reveal("Message from developer");
  s.Shot("reply-card");
  ExpectNothingClipped(s, "the card");
  s.WaitFor("Thanks, we are on it");
  s.Then([&s] { return FindText(s.texts, "Investigating") != nullptr; }, "the service's status");
  EXPECT_EQ(Run(s), 1);

  // The service got exactly the package the player previewed.
  const std::vector<dvh::json::Value> requests = service.Requests();
  // Points into requests, which therefore has to stay alive and unchanged through the checks
  // below.
  const dvh::json::Value *report = nullptr;
  for (const dvh::json::Value &r : requests)
    if (r.StringOr("path") == "/v1/incidents") report = r.Find("json");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->StringOr("description"), "The gate froze after the bridge, every time I drive through.");
  EXPECT_EQ(report->StringOr("log_file"), "dravenholt_vozeva_001.log");
  EXPECT_EQ(report->StringOr("game_build"), "English \xC2\xB7 Build 116");
  EXPECT_EQ(report->StringOr("game_version"), "116");
  // An empty log text would be found in any preview, so the check for the "[launcher] skipped"
  // line two statements down is needed to show that a real log was sent.
  EXPECT_NE(previewed.find(report->StringOr("log_text")), std::string::npos)
      << "the log sent is the one shown";
  EXPECT_NE(report->StringOr("log_text").find("[launcher] skipped"), std::string::npos);
  int checks = 0;
  for (const dvh::json::Value &r : requests) checks += r.StringOr("path") == "/v1/incidents/status";
  EXPECT_EQ(checks, 1) << "coming back asks once; staying on the page does not ask again";
  const std::string log = launcher_test::LogText();
  EXPECT_NE(log.find("Bug report: sent as DVH-0001\n"), std::string::npos) << log;
  // Loads the saved file into a new history, so the checks see what reached the disk and not what
  // the page held in memory.
  dvh::ReportHistory history((std::filesystem::path(folders.user) / "bug_reports.json").string());
  history.Load();
  ASSERT_EQ(history.reports.size(), 1u);
  EXPECT_EQ(history.reports[0].ticket, "DVH-0001");
  EXPECT_EQ(history.reports[0].status, "investigating");
  EXPECT_FALSE(history.reports[0].message_unseen) << "the card was opened";
  std::printf("launcher log of the send:\n%s", log.c_str());
}

}  // namespace

namespace {

// The service's JSON answer to an accepted report. Both arguments are pasted in without escaping,
// so they must hold no quotes or backslashes. The test passes "expected" for the dump, and the
// page then goes on to upload the crash dump.
std::string Accepted(const char *ticket, const char *dump) {
  return std::string("{\"ticket\":\"") + ticket +
         "\",\"receipt\":\"abababababababababababababababababababababababababababababababab\","
         "\"submitted_at\":1700000000000,\"dump\":\"" +
         dump + "\"}";
}

// Every result card, the working cards held while the test holds the transport, and the crash
// dump's retry, in English and in Portuguese.
TEST_F(BugReportWindow, ResultCardsAndTheCrashReportRetry) {
  // The dump is 6 + 200000 = 200006 bytes long, the number the fake's replies carry below; the two
  // have to change together.
  GameLog(3, 30, true);
  for (const char *language : {"en", "pt-BR"}) {
    SCOPED_TRACE(language);
    // The settings file is for the launcher's run. The direct call is for the test's own Tr calls,
    // which are made while the steps are queued, before Run.
    WriteFile(folders.settings, std::string("settings_version = 3\nlanguage = ") + language + "\n");
    dvh::SetLauncherLanguage(language);
    // The answers are shared between the fake and the steps: a step that changes one changes what
    // the fake returns for the next post, while the fake itself stays in place.
    auto incident = std::make_shared<std::pair<int, std::string>>(201, Accepted("DVH-0005", "expected"));
    auto pieces_fail = std::make_shared<bool>(true);
    auto fake =
        std::make_shared<HeldTransport>([incident, pieces_fail](const std::string &url, const std::string &) {
          // Picks the answer by the end of the address. The start of an upload reports nothing
          // stored yet; a piece then either fails as a broken connection or falls through to the
          // last reply, which reports all 200006 bytes stored. The report can thus be accepted
          // while its dump is not.
          if (url.ends_with("/v1/incidents")) return Reply(incident->first, incident->second);
          if (url.ends_with("/dump/start"))
            return Reply(200, "{\"bytes\":200006,\"complete\":false,\"stored\":0}");
          if (url.ends_with("/dump/chunk") && *pieces_fail)
            return dvh::HttpReply{dvh::HttpFailure::Transport, 0, ""};
          return Reply(200, "{\"stored\":200006}");
        });
    const std::string shots = std::string("cards-") + language;
    PageScript s(Shots(shots));
    auto tr = [](const char *text) { return std::string(dvh::Tr(text)); };
    // Done as a step because the page exists only while the launcher runs, and placed before the
    // page is opened so that its posts go to the fake.
    s.Do([&s, fake] { UseTransport(Page(s).service, fake); }, "the held transport");
    OpenPage(s);
    s.Then([&s] { return Page(s).attach_crash_report; }, "the crash report is attached by default");
    FocusDescription(s);
    s.Type("The bridge crashed the game again.");
    s.Click(tr("Send report"));
    // The fake starts out held, so the working card stays up for the text check and the
    // screenshot. With a quick answer it could be gone before those steps ran.
    s.WaitFor(tr("Sending your report..."));
    s.Then([&s] { return FindText(s.texts, dvh::Tr("Sending...")) != nullptr; }, "the send button says so");
    s.Shot("sending");
    s.Do([fake] { fake->Release(); }, "release");
    s.WaitFor(tr("The report was sent, but its crash report could not be uploaded."));
    s.Shot("dump-not-uploaded");
    ExpectNothingClipped(s, "the dump warning");
    // Runs once the warning is up. Both changes are made before the retry is clicked: the pieces
    // must succeed this time, and the renewed hold keeps the uploading card on screen.
    s.Do(
        [fake, pieces_fail] {
          *pieces_fail = false;
          fake->Hold();
        },
        "the pieces will go through");
    s.Click(tr("Retry crash report upload"));
    s.WaitFor(tr("Uploading the crash report..."));
    s.Shot("retrying");
    s.Do([fake] { fake->Release(); }, "release");
    s.WaitFor(tr("The crash report was uploaded with it."));
    s.WaitGone(tr("The report was sent, but its crash report could not be uploaded."));
    s.Shot("dump-uploaded");
    // The other outcomes keep the text; each shows its card.
    struct Card {
      int status;
      const char *body, *title, *name;
    };
    static const Card cards[] = {
        {429, "{\"error\":\"incident_hourly_limit\"}", "Too many reports were sent recently", "recent-limit"},
        {429, "{\"error\":\"incident_daily_limit\"}", "Daily report limit reached", "daily-limit"},
        {400, "{\"error\":\"bad_request\"}", "The report was not accepted", "rejected"},
        {503, "{}", "The online service could not take the report", "service-error"},
    };
    // The accepted report emptied the description, so a new text is needed. It is typed once,
    // because each refusal below has to keep it for the next send.
    FocusDescription(s);
    s.Type("The bridge crashed once more.");
    for (const Card &c : cards) {
      // The fake has not been held since the retry, so this answer is returned as soon as the
      // click below posts the report.
      s.Do([incident, c] { *incident = {c.status, c.body}; }, "the service's answer");
      s.Click(tr("Send report"));
      s.WaitFor(tr(c.title));
      s.Shot(c.name);
      ExpectNothingClipped(s, c.name);
      s.Then([&s] { return std::string(Page(s).description) == "The bridge crashed once more."; },
             "text kept");
    }
    // No usable address: the same card as an unreachable service.
    s.Do([&s] { Page(s).service.endpoint.clear(); }, "no address");
    s.Click(tr("Send report"));
    s.WaitFor(tr("Cannot reach the online service"));
    s.WaitFor(tr("Check your connection and press Send report again; your text is kept."));
    s.Shot("not-configured");
    ExpectNothingClipped(s, "not configured");
    EXPECT_EQ(Run(s), 1);
  }
}

// A history file that could not be used is named under My reports where it was set aside, in the
// page's language, and in the log.
TEST_F(BugReportWindow, MyReportsNamesTheHistoryItSetAside) {
  for (const char *language : {"en", "pt-BR"}) {
    SCOPED_TRACE(language);
    GameLog(1, 60, false);
    const std::string history = (std::filesystem::path(folders.user) / "bug_reports.json").string();
    const std::string moved = history + ".damaged";
    // The first language's run leaves its set-aside file under this name. Clearing it lets the
    // second run use the name again and keeps the last check from reading the older file.
    std::filesystem::remove(moved);
    {
      // The block ends before the run, so the mutex is free again when the launcher starts to log.
      std::lock_guard<std::mutex> lock(launcher_test::g_log_mutex);
      launcher_test::g_log.clear();  // this run's lines alone
    }
    WriteFile(history, "{\"reports\":");
    WriteFile(folders.settings, std::string("settings_version = 3\nlanguage = ") + language + "\n");
    dvh::SetLauncherLanguage(language);
    const std::string note = dvh::TrMessage(
        "The file of My reports could not be used and was set aside as %s. "
        "Reports sent from now on are kept in a new file.",
        {moved});
    // A history set aside is not one kept unread: that note is not shown beside this one.
    const std::string kept_note = dvh::TrMessage(
        "My reports could not use %s (%s): it is kept as it is, and reports sent from now on are not kept on "
        "this PC.",
        {history, "it holds no report history"});
    // Kept outside the step because the step runs on several frames while it scrolls. A sighting
    // on any of those frames stays recorded, and it is judged after the run.
    bool kept_shown = false;
    PageScript s(Shots(std::string("set-aside-") + language));
    OpenPage(s);
    s.Reveal(dvh::Tr("My reports"));
    s.Then(
        [&s, note, kept_note, &kept_shown] {
          // Wrapped, perhaps inside the path (after a dot): compared without the blanks.
          const auto unspaced = [](std::string text) {
            // A wrapped note is drawn in several pieces and a break may swallow a blank. With the
            // blanks removed from both sides, "set aside" matches whether it was drawn as one
            // piece or as "set" and "aside".
            std::erase(text, ' ');
            return text;
          };
          std::string all;
          for (const DrawnText &t : s.texts) all += t.text;
          kept_shown = kept_shown || unspaced(all).find(unspaced(kept_note)) != std::string::npos;
          if (unspaced(all).find(unspaced(note)) != std::string::npos) return true;
          s.ScrollPage(-1.0f);  // down to it
          return false;
        },
        "the note under My reports");
    s.Shot("note");
    ExpectNothingClipped(s, "the note");
    EXPECT_EQ(Run(s), 1);
    EXPECT_FALSE(kept_shown) << "the note of a history kept unread";
    // The log line is expected in the same English words in both runs; only the note on the page
    // is translated.
    EXPECT_NE(launcher_test::LogText().find("Bug report: My reports could not take " + history +
                                            " (it holds no report history); it was set aside as " + moved + "\n"),
              std::string::npos)
        << launcher_test::LogText();
    EXPECT_EQ(ReadAll(moved), "{\"reports\":") << "set aside whole";
  }
}

// A history past its bound (16 GiB, sparse) is kept unread: My reports names it and the cause in
// the page's language, and the log says it is kept; the file stays as it stood.
TEST_F(BugReportWindow, MyReportsNamesTheHistoryItKeepsUnread) {
  for (const char *language : {"en", "pt-BR"}) {
    SCOPED_TRACE(language);
    GameLog(1, 60, false);
    const std::string history = (std::filesystem::path(folders.user) / "bug_reports.json").string();
    {
      std::lock_guard<std::mutex> lock(launcher_test::g_log_mutex);
      launcher_test::g_log.clear();  // this run's lines alone
    }
    // The content is a valid empty history, so the size set on the next line is what makes it
    // unusable.
    WriteFile(history, R"({"version":1,"reports":[]})");
    // Growing a file with truncate leaves a hole that reads as zeros, which on file systems with
    // sparse files takes next to no disk space. The cast comes before the shift because 16 << 30 =
    // 17179869184 does not fit a 32-bit int.
    ASSERT_EQ(::truncate(history.c_str(), off_t(16) << 30), 0);
    WriteFile(folders.settings, std::string("settings_version = 3\nlanguage = ") + language + "\n");
    dvh::SetLauncherLanguage(language);
    const std::string note = dvh::TrMessage(
        "My reports could not use %s (%s): it is kept as it is, and reports sent from now on are not kept on "
        "this PC.",
        {history, dvh::kHistoryTooLarge});
    PageScript s(Shots(std::string("kept-unread-") + language));
    OpenPage(s);
    s.Reveal(dvh::Tr("My reports"));
    s.Then(
        [&s, note] {
          const auto unspaced = [](std::string text) {
            std::erase(text, ' ');
            return text;
          };
          std::string all;
          for (const DrawnText &t : s.texts) all += t.text;
          // Joins the drawn pieces and compares without blanks, since wrapping may split the note
          // anywhere; until it is found, the step scrolls further down and looks again.
          if (unspaced(all).find(unspaced(note)) != std::string::npos) return true;
          s.ScrollPage(-1.0f);
          return false;
        },
        "the note under My reports");
    s.Shot("note");
    ExpectNothingClipped(s, "the note");
    EXPECT_EQ(Run(s), 1);
    EXPECT_NE(launcher_test::LogText().find("Bug report: My reports could not take " + history +
                                            " (it is larger than 16 MiB); it is kept as it is and nothing is "
                                            "saved over it\n"),
              std::string::npos)
        << launcher_test::LogText();
    EXPECT_EQ(std::filesystem::file_size(history), std::uintmax_t(16) << 30) << "kept as it stood";
    std::filesystem::remove(history);
  }
}

// My reports: an unseen reply, the opened card with the test question and its answer, the facts
// and summary columns, and the removal question that Escape cancels.
TEST_F(BugReportWindow, MyReportsCardQuestionAndRemoval) {
  GameLog(1, 60, false);
  // Writes the history file the launcher will load, through the same class the page uses. Both
  // reports have to be added before Run.
  dvh::ReportHistory seed((std::filesystem::path(folders.user) / "bug_reports.json").string());
  dvh::TrackedReport fixed;
  fixed.ticket = "DVH-0001";
  fixed.receipt = std::string(64, 'a');
  fixed.submitted_at = 1700000000000;
  fixed.description = "The sky turned black over the harbour";
  fixed.status = "fixed";
  fixed.fixed_version = "1.2";
  fixed.status_updated_at = 1700000500000;
  // Starts as a copy of the fixed report, so whatever should differ must be set here; the version
  // in particular has to be cleared, as this report is still waiting for a test.
  dvh::TrackedReport asked = fixed;
  asked.ticket = "DVH-0002";
  asked.submitted_at = 1700000100000;
  asked.description = "The gate froze after the bridge\nand the music stopped";
  asked.status = "awaiting_player_test";
  asked.fixed_version.clear();
  asked.status_updated_at = 1700000900000;
  asked.player_message = "Please try the new build and tell us whether the gate still freezes.";
  // These flags bring up the notice at the top of the page and the "New reply" mark on the list.
  asked.unseen = asked.message_unseen = true;
  ASSERT_TRUE(seed.Add(fixed));
  ASSERT_TRUE(seed.Add(asked));
  // Answers the two requests this test is about. Anything else, a status check included, gets a
  // 503, so the states shown are the seeded ones and not news from the service.
  auto fake = std::make_shared<HeldTransport>([](const std::string &url, const std::string &) {
    if (url.ends_with("/v1/incidents/feedback")) return Reply(200, "{\"test_feedback\":\"fixed\"}");
    if (url.ends_with("/v1/incidents/read"))
      return Reply(200,
                   "{\"report\":{\"description\":\"The gate froze after the bridge\",\"log_file\":"
                   "\"dravenholt_vozeva_004.log\",\"log_text\":\"[gate] stop\"}}");
    return Reply(503, "{}");
  });
  fake->Release();
  PageScript s(Shots("reports"));
  // My reports has a transport configuration of its own, apart from the service one that sends new
  // reports.
  s.Do([&s, fake] { UseTransport(Page(s).reports.config, fake); }, "the held transport");
  OpenPage(s);
  s.Reveal("A report has a new reply");
  s.Reveal("New reply");
  s.Wheel(-1.0f);
  s.Shot("unseen-reply");
  s.Click("Show");
  s.WaitFor("Did this fix the issue?");
  s.Reveal("Did this fix the issue?");
  s.Shot("card-question");
  ExpectNothingClipped(s, "the card");
  s.Then(
      [] {
        // The summary's action column and the facts' label column, by the card's content width.
        int seen = 0;
        ImGuiContext &g = *GImGui;
        // ImGui keeps tables in its map after they stop being drawn, and a slot may be empty. A
        // table counts when it has two columns and was active in this frame or the one before, as
        // this step may run before the page is drawn: at frame 100 that means 99 or 100, not 98.
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
          ImGuiTable *table = g.Tables.TryGetMapData(i);
          if (!table || table->ColumnsCount != 2 || table->LastFrameActive < g.FrameCount - 1) continue;
          const float a = table->OuterRect.GetWidth();
          // The column names are what tells the summary and the facts from other two-column
          // tables.
          const std::string second = ImGui::TableGetColumnName(table, 1),
                            first = ImGui::TableGetColumnName(table, 0);
          if (first == "summary" && second == "action") {
            EXPECT_NEAR(table->Columns[1].WidthGiven, dvh::SummaryActionWidth(a, 1.0f), 1.0f)
                << "content " << a;
            ++seen;
          }
          if (first == "label" && second == "value") {
            EXPECT_NEAR(table->Columns[0].WidthGiven, dvh::FactLabelWidth(a, 1.0f), 1.0f) << "content " << a;
            ++seen;
          }
        }
        // The width checks above run only for tables that were found, so without this count a
        // renamed column would pass unnoticed.
        EXPECT_EQ(seen, 2);
        return true;
      },
      "the card's columns");
  s.Click("What was sent");
  s.WaitFor("Hide report");
  // The button changes its text at once, while the report's content comes with the service's
  // answer, so the content is waited for separately.
  s.Then([&s] { return !Page(s).reports.sent_text.empty(); }, "the sent report read back");
  s.Reveal("Hide report");
  s.Shot("what-was-sent");
  s.Click("Hide report");
  s.WaitFor("What was sent");
  s.Reveal("Did this fix the issue?");
  // Held before the click, so that "Sending..." stays on screen for the screenshot.
  s.Do([fake] { fake->Hold(); }, "hold the answer");
  s.Click("Yes, fixed");
  s.WaitFor("Sending...");
  s.Shot("answer-sending");
  s.Do([fake] { fake->Release(); }, "release");
  s.WaitFor("You confirmed that this issue is fixed");
  s.Click("Remove from this PC");
  s.WaitFor("Remove this report from this PC?");
  s.Then(
      [] {
        ImGuiContext &g = *GImGui;
        // A failed EXPECT does not stop the step, so the stack is tested again before it is read;
        // an entry's Window can still be null for a popup that has not been drawn.
        EXPECT_FALSE(g.OpenPopupStack.empty());
        if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window) {
          EXPECT_GE(g.OpenPopupStack.back().Window->Size.x, 320.0f + 48.0f)
              << "never narrower than its least width";
        }
        return true;
      },
      "the popup's width");
  s.Shot("remove-question");
  s.Key(ImGuiKey_Escape);
  s.WaitGone("Remove this report from this PC?");
  s.Then([&s] { return Page(s).reports.history.reports.size() == 2; }, "Escape leaves it");
  s.Click("Remove from this PC");
  s.WaitFor("Remove this report from this PC?");
  s.Click("Remove");
  s.WaitGone("Remove this report from this PC?");
  s.Then([&s] { return Page(s).reports.history.reports.size() == 1; }, "removed");
  EXPECT_EQ(Run(s), 1);
  // Read anew from disk, since seed still holds the two reports it wrote. DVH-0001 is the one
  // left, so the removal took the report whose card was open.
  dvh::ReportHistory saved(seed.path());
  saved.Load();
  ASSERT_EQ(saved.reports.size(), 1u);
  EXPECT_EQ(saved.reports[0].ticket, "DVH-0001");
}

}  // namespace

namespace {

// One report a month, so every month's name (English) and every first digit of a day
// (Portuguese) leads a date somewhere on the list; the time zone is pinned so the dates do not
// move with the machine's.
class MyReportsDates : public reports_test::ReportWindow, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    reports_test::ReportWindow::SetUp();
    // GTEST_SKIP in the base class returns from that function alone, so the skip has to be noticed
    // here before the time zone is touched.
    if (IsSkipped()) return;
    const char *tz = std::getenv("TZ");
    if (tz) saved_tz = tz, had_tz = true;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Puts the time zone back before the base class does its own clearing, the reverse of the order
  // in SetUp.
  void TearDown() override {
    if (had_tz)
      ::setenv("TZ", saved_tz.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    reports_test::ReportWindow::TearDown();
  }
  std::string saved_tz;
  bool had_tz = false;
};

TEST_P(MyReportsDates, EveryDateIsWholeCollapsedAndExpanded) {
  const std::string language = GetParam();
  WriteFile(folders.settings, "settings_version = 3\nlanguage = " + language + "\n");
  dvh::SetLauncherLanguage(language);
  GameLog(1, 60, false);
  dvh::ReportHistory seed((std::filesystem::path(folders.user) / "bug_reports.json").string());
  // 2026-01-01 00:00 UTC, then 41 days on for each next report (into 2027).
  const std::int64_t first = 1767225600000;
  for (int month = 0; month < 12; ++month) {
    dvh::TrackedReport r;
    char ticket[16];
    std::snprintf(ticket, sizeof ticket, "DVH-%04d", month + 1);
    r.ticket = ticket;
    // Keeps the receipts to the letters a to f, which are hex digits; they repeat after six
    // reports.
    r.receipt = std::string(64, 'a' + month % 6);
    // The LL suffix makes the product 64-bit: 41 days are 3542400000 milliseconds, already too
    // many for a 32-bit int. The second report is thus dated 11 February 2026.
    r.submitted_at = first + month * 41LL * 86400000;
    r.status_updated_at = r.submitted_at + 3600000;
    r.description = "Report number " + std::to_string(month + 1);
    r.status = "new";
    ASSERT_TRUE(seed.Add(r));
  }
  PageScript s(Shots("report-dates-" + language));
  // A set, because the same cut text can be seen on many frames and one mention is enough.
  std::set<std::string> cut;
  int dates = 0;
  // Queues a step that checks one frame. The label is copied, as it is gone when the step runs;
  // the set and the counter are shared by reference and stay alive until Run has returned.
  auto look = [&](const std::string &where) {
    s.Do([&, where] {
      for (const DrawnText &t : s.texts) {
        if (t.min.x <= 200) continue;  // the shell's sidebar is not the page's
        // Matches a year with a blank behind it, which is how a date followed by its time reads in
        // English and in Portuguese alike.
        if (t.text.find("2026 ") != std::string::npos || t.text.find("2027 ") != std::string::npos) ++dates;
        if (t.clipped) cut.insert(where + ": " + reports_test::CutAt(t));
      }
    }, "look");
  };
  OpenPage(s);
  s.Reveal("DVH-0001");
  s.Shot("collapsed");
  // The list is longer than one look may show, so looking and scrolling down alternate.
  for (int step = 0; step < 12; ++step) {
    look("collapsed");
    s.Wheel(-2.0f);
  }
  // Opens the report directly instead of clicking it, since the list has been scrolled away from
  // it by now.
  s.Do([&s] { s.app->incident_page->reports.Open("DVH-0001"); }, "open the oldest report");
  s.WaitFor(dvh::Tr("Close details"));
  s.Reveal(dvh::Tr("Close details"));
  s.Shot("expanded");
  for (int step = 0; step < 8; ++step) {
    look("expanded");
    s.Wheel(-2.0f);
  }
  EXPECT_EQ(Run(s), 1);
  // Counts drawings and not distinct dates: a date seen on three frames adds three. It guards the
  // next check, as an empty set of cut texts would also result from a page that drew no dates.
  EXPECT_GT(dates, 12) << "the dates were drawn";
  EXPECT_EQ(cut, std::set<std::string>{}) << "text cut by its clip rectangle";
}

INSTANTIATE_TEST_SUITE_P(Languages, MyReportsDates, ::testing::Values("en", "pt-BR"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           // GoogleTest allows letters, digits and underscores in a parameter's
                           // name, so "pt-BR" cannot be used with its hyphen.
                           return std::string(p.param[0] == 'p' ? "ptBR" : "en");
                         });

}  // namespace
