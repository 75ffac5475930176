// The Bug Report page's sending without a window: the delivery, its outcomes and what stays, the
// report that outlives the page, workers that cannot start, and a log gone after the scan.
#include "incident_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "drawn_text.h"
#include "headless_imgui.h"
#include "launcher.h"
#include "launcher_text.h"
#include "settings_store.h"
#include "report_history.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

const dvh::ReportFacts kFacts{"0.1.4", "English \xC2\xB7 Build 116", "116", "Linux: test"};
const char *kReceipt = "abababababababababababababababababababababababababababababababab";

// A JSON transport that answers every POST with the reply of its path, held until released.
class Service {
 public:
  // A second call for the same path replaces the earlier answer, which lets one test walk through
  // several replies.
  void Answer(const std::string &path, int status, const std::string &body) {
    std::lock_guard<std::mutex> lock(m_);
    answers_[path] = {status, body};
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = false;
    cv_.notify_all();
  }
  // Returns a copy made under the lock, since a worker may add a body while the test reads.
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(m_);
    return bodies_;
  }
  // The body is recorded before the wait, so a test can see that a request has arrived while its
  // reply is still held. Waiting gives up the mutex, which keeps Answer, Release and bodies usable
  // meanwhile.
  dvh::HttpReply Post(const std::string &url, const std::string &body) {
    std::unique_lock<std::mutex> lock(m_);
    bodies_.push_back(body);
    cv_.wait(lock, [this] { return !held_; });
    dvh::HttpReply reply;
    // Cuts off the endpoint's host and leaves, for example, "/v1/incidents", the key that Answer
    // was given. A URL without "/v1/" would make substr throw.
    const std::string path = url.substr(url.find("/v1/"));
    auto it = answers_.find(path);
    if (it == answers_.end()) {
      reply.failure = dvh::HttpFailure::Transport;
      return reply;
    }
    reply.status = it->second.first;
    reply.body = it->second.second;
    return reply;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> bodies_;
};

// Gives each test its own folder, log, fake service and ImGui context. A typical test calls
// MakePage, Describe, Send inside InFrame and then Collect. service and sink are shared pointers
// because a delivery's worker can outlive both the page and the fixture.
class IncidentPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "logs");
    log = dir.path() / "logs" / "dravenholt_vozeva_001.log";
    zel_test::Write(log, "[boot] host\n[Linux presentation] first frame\n[gate] stop\n");
  }
  // Builds a page on the temporary folder with the fake service, and looks for logs before it
  // returns, so logs and selected are ready for the test. The history is loaded by then too: a
  // test that wants the page to find a bad file must plant it before this call.
  std::unique_ptr<dvh::IncidentPage> MakePage() {
    dvh::IncidentPage::Places places;
    places.logs_folder = dir.path() / "logs";
    places.records_folder = dir.path();
    // The sink is held by the hook: a filing worker that outlives the page may also outlive
    // this fixture, and still logs.
    places.log = [sink = sink](const std::string &line) {
      std::lock_guard<std::mutex> lock(sink->mutex);
      sink->lines.push_back(line);
    };
    auto page = std::make_unique<dvh::IncidentPage>(places);
    // Copying the shared pointer into the hook keeps the fake alive for a worker that is still
    // posting after the fixture has gone.
    auto fake = service;
    page->service.endpoint = "https://reports.test";
    page->service.post_json = [fake](const std::string &url, const std::string &json,
                                     const dvh::HttpLimits &) { return fake->Post(url, json); };
    page->FindLogs();
    return page;
  }
  // Calls that read ImGui's clock run inside a frame.
  void InFrame(const std::function<void()> &body) { im.Frame(body); }
  void Describe(dvh::IncidentPage &page, const char *text) {
    std::snprintf(page.description, sizeof page.description, "%s", text);
  }
  // Collects until the delivery is taken, at most about five seconds.
  void Collect(dvh::IncidentPage &page) {
    // 500 rounds of 10 ms make the five seconds. CollectDelivery is what clears delivery, on this
    // thread; sleeping alone would not end the loop early.
    for (int i = 0; i < 500 && page.delivery; ++i) {
      page.CollectDelivery();
      if (page.delivery) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A fatal assertion leaves only this helper, so the calling test goes on after it.
    ASSERT_EQ(page.delivery, nullptr) << "the delivery never ended";
  }
  // Reads the file afresh into its own object, so it shows what was saved and not what the page
  // holds in memory.
  dvh::ReportHistory History() {
    dvh::ReportHistory h((dir.path() / "bug_reports.json").string());
    h.Load();
    return h;
  }

  zel_test::HeadlessImGui im;
  zel_test::TempDir dir{"incident-page"};
  fs::path log;
  std::shared_ptr<Service> service = std::make_shared<Service>();
  // Lines may come from a worker thread, so lines is read and changed with mutex held. The mutex
  // isn't recursive: a test must let go of it before it calls into the page, whose log hook locks
  // it too.
  struct LogSink {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<LogSink> sink = std::make_shared<LogSink>();
};

TEST_F(IncidentPageTest, OutcomesKeepTheTextExceptAnAcceptedReport) {
  const std::string accepted = std::string("{\"ticket\":\"DVH-7\",\"receipt\":\"") + kReceipt +
                               "\",\"submitted_at\":1700000000000,\"dump\":\"none\"}";
  struct Case {
    int status;
    std::string body;
    dvh::IncidentOutcome outcome;
    bool kept;
  } cases[] = {
      {429, "{\"error\":\"rate_limited\"}", dvh::IncidentOutcome::RecentLimit, true},
      {400, "{\"error\":\"bad_request\"}", dvh::IncidentOutcome::Rejected, true},
      {500, "{}", dvh::IncidentOutcome::ServiceError, true},
      {201, accepted, dvh::IncidentOutcome::Accepted, false},  // last: the pages share the history file
  };
  // Each case has a page of its own, so receipt and text start fresh. The three refusals save
  // nothing, which leaves the history empty for the accepted case to count one report.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    service->Answer("/v1/incidents", c.status, c.body);
    auto page = MakePage();
    Describe(*page, "The gate froze after the bridge");
    InFrame([&] { page->Send(kFacts); });
    Collect(*page);
    ASSERT_TRUE(page->last_receipt);
    EXPECT_EQ(page->last_receipt->outcome, c.outcome);
    // A failed send leaves the text for another try; an accepted one clears it.
    EXPECT_EQ(std::string(page->description).empty(), !c.kept);
    EXPECT_EQ(page->logs.size(), 1u) << "the log choice stays";
    EXPECT_EQ(page->reports.history.reports.size(), c.kept ? 0u : 1u);
  }
  // The accepted one reached the file.
  EXPECT_EQ(History().reports.at(0).ticket, "DVH-7");
}

TEST_F(IncidentPageTest, SendWithThePreviewOpenSendsThePreviewedPackage) {
  service->Answer("/v1/incidents", 500, "{}");
  auto page = MakePage();
  Describe(*page, "The gate froze after the bridge");
  InFrame([&] { page->TogglePreview(kFacts); });
  ASSERT_NE(page->preview_package, nullptr);
  // Kept so that the object itself can be compared after Send, which must hand on the same package
  // and not build a new one from the log.
  const std::shared_ptr<dvh::IncidentPackage> shown = page->preview_package;
  // The log grows after the preview: the report still carries what the player read.
  zel_test::Write(log, "[boot] host\n[Linux presentation] first frame\n[gate] stop\n[later] more\n");
  InFrame([&] { page->Send(kFacts); });
  ASSERT_NE(page->delivery, nullptr);
  EXPECT_EQ(page->delivery->package, shown);
  Collect(*page);
  const std::vector<std::string> bodies = service->bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].find("[later]"), std::string::npos) << bodies[0];
}

// The log names its own folder, which may lie anywhere (here below the temporary folder, which
// the path masker leaves alone): the report carries "<logs>" in its place.
TEST_F(IncidentPageTest, TheLogFolderIsMaskedInTheLog) {
  zel_test::Write(log, "[boot] log " + log.string() + "\n[Linux presentation] first frame\n");
  auto page = MakePage();
  Describe(*page, "The gate froze after the bridge");
  InFrame([&] { page->TogglePreview(kFacts); });
  ASSERT_NE(page->preview_package, nullptr);
  const std::string &text = page->preview_package->Value("log_text");
  EXPECT_NE(text.find("[boot] log <logs>/dravenholt_vozeva_001.log\n"), std::string::npos) << text;
  EXPECT_EQ(text.find((dir.path() / "logs").string()), std::string::npos) << text;
}

TEST_F(IncidentPageTest, AcceptedReportOutlivesThePage) {
  service->Answer("/v1/incidents", 201,
                  std::string("{\"ticket\":\"DVH-9\",\"receipt\":\"") + kReceipt + "\",\"submitted_at\":5}");
  // Must come before Send: otherwise the reply could arrive and be saved while the page is still
  // there.
  service->Hold();
  auto page = MakePage();
  Describe(*page, "The launcher closed to start the game");
  InFrame([&] { page->Send(kFacts); });
  ASSERT_NE(page->delivery, nullptr);
  // Waits up to one second (200 times 5 ms) until the body is recorded, which shows that the
  // worker is inside Post before the page goes.
  for (int i = 0; i < 200 && service->bodies().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  page.reset();  // the launcher closes while the report is on its way
  EXPECT_TRUE(History().reports.empty());
  service->Release();
  bool found = false;
  // With the page gone there is no object left to ask, so the file is read again every 10 ms. The
  // test for an empty list comes first because reports[0] needs an entry.
  for (int i = 0; i < 500 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const dvh::ReportHistory h = History();
    found = !h.reports.empty() && h.reports[0].ticket == "DVH-9" && h.reports[0].receipt == kReceipt;
  }
  EXPECT_TRUE(found) << "the accepted report reached bug_reports.json after the page had gone";
}

// What the page's files were when it could not take them reaches the log: the history set
// aside (for each kind of thing in its place), and a client id replaced when a report is filed.
TEST_F(IncidentPageTest, ASetAsideHistoryAndAReplacedClientIdAreLogged) {
  const fs::path history = dir.path() / "bug_reports.json";
  const struct {
    const char *what;
    // Runs before the page is made and puts something unusable in the history's place. A null why
    // marks the case in which nothing may be logged.
    std::function<void()> plant;
    const char *why;
  } cases[] = {
      {"damaged", [&] { zel_test::Write(history, "[]"); }, "it holds no report history"},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(history.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [&] { fs::create_directory(history); }, "it is not a regular file"},
      {"no file yet", [] {}, nullptr},  // nothing to say
  };
  for (const auto &c : cases) {
    c.plant();
    {
      // Drops what the previous page logged, as the check below compares the whole list. The inner
      // block frees the mutex before MakePage, whose log hook would otherwise wait for it for
      // ever.
      std::lock_guard<std::mutex> lock(sink->mutex);
      sink->lines.clear();
    }
    auto page = MakePage();
    if (!c.why) {
      EXPECT_EQ(page->reports.history.set_aside, "") << c.what;
      std::lock_guard<std::mutex> lock(sink->mutex);
      EXPECT_EQ(sink->lines, std::vector<std::string>{}) << c.what;
      continue;
    }
    EXPECT_EQ(page->reports.history.set_aside, history.string() + ".damaged") << c.what;
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->lines, std::vector<std::string>{"Bug report: My reports could not take " + history.string() +
                                                    " (" + std::string(c.why) + "); it was set aside as " +
                                                    history.string() + ".damaged"})
        << c.what;
    // Frees the set-aside name for the next case; the history's own name is free already, since
    // the bad file was moved away from it.
    fs::remove(history.string() + ".damaged");
  }

  // Filing is what replaces a bad id, so a reply of 500 serves here as well as an accepted one.
  zel_test::Write(dir.path() / "bug_report_client_id", "not an id");
  service->Answer("/v1/incidents", 500, "{}");
  auto page = MakePage();
  Describe(*page, "The gate froze after the bridge");
  InFrame([&] { page->Send(kFacts); });
  Collect(*page);
  const std::string replaced = "Bug report: the client id in " + (dir.path() / "bug_report_client_id").string() +
                               " was replaced by a new one (it holds no valid id)";
  std::lock_guard<std::mutex> lock(sink->mutex);
  EXPECT_NE(std::find(sink->lines.begin(), sink->lines.end(), replaced), sink->lines.end())
      << "among " << sink->lines.size() << " lines";
}

// A history that cannot be saved (a folder in its place) is named with its cause in the log, and
// My reports says so in the page's language until a save writes the file again.
TEST_F(IncidentPageTest, AHistoryThatCannotBeSavedIsNamedWithItsCause) {
  const fs::path history = dir.path() / "bug_reports.json";
  auto page = MakePage();
  dvh::MyReports &reports = page->reports;
  dvh::TrackedReport report;
  report.ticket = "DVH-1";
  report.receipt = kReceipt;
  reports.history.reports.push_back(report);
  // Made after the page has loaded its history. Planted earlier, the folder would be set aside, as
  // in the test above, and the save would not run into it.
  ASSERT_TRUE(fs::create_directory(history));
  reports.SaveHistory();
  EXPECT_EQ(reports.history.save_problem, std::strerror(EISDIR));
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->lines, std::vector<std::string>{"Bug report: could not save My reports to " + history.string() +
                                                    ": " + std::strerror(EISDIR)});
  }
  // A report the service accepted is not remembered either: Remember says so, with the line.
  dvh::IncidentReceipt receipt;
  receipt.outcome = dvh::IncidentOutcome::Accepted;
  receipt.ticket = "DVH-2";
  receipt.receipt = kReceipt;
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->lines.clear();
  }
  EXPECT_FALSE(reports.Remember(dvh::IncidentPackage{}, receipt));
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->lines, std::vector<std::string>{"Bug report: could not save My reports to " + history.string() +
                                                    ": " + std::strerror(EISDIR)});
  }
  // config keeps a pointer to settings, so settings is declared before the launcher and outlives
  // it.
  zel::MemorySettings settings;
  zel::LauncherConfig config;
  config.fonts = im.fonts;
  config.settings = &settings;
  zel::Page mine;
  mine.name = "Bug Report";
  mine.draw = [&](zel::Ui &ui) { reports.Draw(ui, kFacts); };
  config.pages = {mine};
  zel::Launcher launcher(std::move(config));
  // Draws one frame and joins its text. Wrapping can split a sentence at a space, so the spaces
  // are taken out here and from the expected note; "could not be saved" is then looked for as
  // "couldnotbesaved".
  const auto shown = [&] {
    std::string all;
    im.Frame([&] { launcher.Frame(); });
    for (const reports_test::DrawnText &t : reports_test::DrawnTexts(ImGui::GetDrawData())) all += t.text + " ";
    std::erase(all, ' ');  // wrapped where it had to be
    return all;
  };
  for (const char *language : {"en", "pt-BR"}) {
    SCOPED_TRACE(language);
    dvh::SetLauncherLanguage(language);
    std::string note =
        dvh::TrMessage("My reports could not be saved to %s: %s", {history.string(), std::strerror(EISDIR)});
    std::erase(note, ' ');
    EXPECT_NE(shown().find(note), std::string::npos) << note;
  }
  // The check for the vanished note searches for English words, so the language has to be English
  // again; left in Portuguese it would pass without proving anything.
  dvh::SetLauncherLanguage("en");
  fs::remove(history);
  reports.SaveHistory();
  EXPECT_EQ(reports.history.save_problem, "");
  EXPECT_EQ(shown().find("couldnotbesaved"), std::string::npos) << "the note goes with the failure";
  // DVH-1 was pushed by hand, and DVH-2 was kept in memory by Remember although it returned false.
  EXPECT_EQ(History().reports.size(), 2u) << "the one Remember could not save is kept in the list";
}

TEST_F(IncidentPageTest, APageGoneAfterTheWorkerEndedStillKeepsTheReport) {
  service->Answer("/v1/incidents", 201,
                  std::string("{\"ticket\":\"DVH-10\",\"receipt\":\"") + kReceipt + "\",\"submitted_at\":5}");
  auto page = MakePage();
  Describe(*page, "Finished before the page went");
  InFrame([&] { page->Send(kFacts); });
  // CollectDelivery isn't called here, so delivery stays set and can be polled, and the finished
  // result waits in it for the destructor.
  for (int i = 0; i < 500 && !page->delivery->done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // done can turn true before the worker's function has returned; the pause gives the thread time
  // to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  page.reset();  // never drawn again: the destructor collects it
  const dvh::ReportHistory h = History();
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(h.reports[0].ticket, "DVH-10");
}

// The worker that outlives its page names the history it could not save and why, as the page does.
TEST_F(IncidentPageTest, APageGoneBeforeAHistoryThatCannotBeSavedNamesItsCause) {
  // Its records folder lies under a file: the history can be neither read nor written there.
  zel_test::Write(dir.path() / "file", "x");
  // "file" is a regular file, so a path below it fails with ENOTDIR, the cause expected in the log
  // line.
  const fs::path history = dir.path() / "file" / "records" / "bug_reports.json";
  service->Answer("/v1/incidents", 201,
                  std::string("{\"ticket\":\"DVH-11\",\"receipt\":\"") + kReceipt + "\",\"submitted_at\":5}");
  auto page = MakePage();
  // Changed after MakePage has used the normal folder, so the page starts without trouble and the
  // delivery sent below takes the bad path.
  page->places.records_folder = dir.path() / "file" / "records";
  Describe(*page, "Finished after the page went");
  service->Hold();
  InFrame([&] { page->Send(kFacts); });
  // The test needs a reference of its own, because done has to be watched after the page is
  // destroyed.
  const std::shared_ptr<dvh::IncidentPage::Delivery> delivery = page->delivery;
  page.reset();  // the worker, still waiting for the service, takes the report
  service->Release();
  for (int i = 0; i < 500 && !delivery->done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string line = "Bug report: could not save My reports to " + history.string() + ": " + std::strerror(ENOTDIR);
  // done says nothing about the log line, which may come a moment later, so this polls for it. The
  // lock ends before the sleep, or the worker could not log meanwhile.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(sink->mutex);
      if (std::find(sink->lines.begin(), sink->lines.end(), line) != sink->lines.end()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(sink->mutex);
  EXPECT_NE(std::find(sink->lines.begin(), sink->lines.end(), line), sink->lines.end())
      << "among " << ::testing::PrintToString(sink->lines);
  for (const std::string &l : sink->lines) EXPECT_NE(l, "Bug report: could not save My reports") << "no line without its cause";
}

// A crash report upload needs the ticket and the receipt it belongs to: without either, nothing starts.
TEST_F(IncidentPageTest, ACrashReportRetryNeedsItsTicketAndReceipt) {
  auto page = MakePage();
  int started = 0;
  // Counts the starts and reports success without running the body, so nothing is uploaded and
  // dump_retry stays pending.
  page->start_worker = [&started](std::function<void()>) { return ++started, true; };
  // A dump is set so that the refusals below come from the missing ticket or receipt and not from
  // its absence.
  page->last_dump = dvh::CrashDump{};
  for (const auto &[ticket, receipt] : {std::pair<const char *, const char *>{"", kReceipt}, {"DVH-3", ""}}) {
    dvh::IncidentReceipt r;
    r.outcome = dvh::IncidentOutcome::Accepted;
    r.ticket = ticket;
    r.receipt = receipt;
    page->last_receipt = r;
    page->RetryDump();
    EXPECT_EQ(page->dump_retry, nullptr) << "ticket '" << ticket << "'";
  }
  // The loop's last entry has the ticket DVH-3 and an empty receipt, so filling it in completes
  // the pair. The count of 1 covers the refused tries too: neither started a worker.
  page->last_receipt->receipt = kReceipt;
  page->RetryDump();
  EXPECT_NE(page->dump_retry, nullptr);
  EXPECT_EQ(started, 1);
}

TEST_F(IncidentPageTest, WorkersThatCannotStartEndAsFailures) {
  auto page = MakePage();
  page->start_worker = [](std::function<void()>) { return false; };
  page->reports.start_worker = page->start_worker;
  Describe(*page, "No thread can be had");
  InFrame([&] { page->Send(kFacts); });
  // One call is enough, without waiting: a start that fails leaves a delivery that is already
  // finished.
  page->CollectDelivery();
  EXPECT_EQ(page->delivery, nullptr) << "no \"Sending...\" for ever";
  ASSERT_TRUE(page->last_receipt);
  EXPECT_EQ(page->last_receipt->outcome, dvh::IncidentOutcome::ServiceError);
  EXPECT_STREQ(page->description, "No thread can be had") << "the text is kept";
  EXPECT_TRUE(service->bodies().empty());
  // The log scan is done at once instead.
  page->scanned = false;
  page->logs.clear();
  page->StartLogScan();
  page->CollectLogScan();
  EXPECT_TRUE(page->scanned);
  EXPECT_EQ(page->logs.size(), 1u);
  // My reports' check ends as a failed explicit check.
  dvh::TrackedReport r;
  r.ticket = "DVH-1";
  r.receipt = kReceipt;
  page->reports.history.reports.push_back(r);
  page->reports.Refresh(true);
  page->reports.Collect();
  EXPECT_EQ(page->reports.status_check, nullptr);
  EXPECT_TRUE(page->reports.check_failed);
  std::lock_guard<std::mutex> lock(sink->mutex);
  EXPECT_NE(std::find(sink->lines.begin(), sink->lines.end(), "Bug report: could not start the delivery"),
            sink->lines.end());
}

// A worker that starts is left to end by itself: nothing is taken for a start that failed.
TEST_F(IncidentPageTest, WorkersThatStartAreNotTakenForFailures) {
  auto page = MakePage();
  std::vector<std::function<void()>> held;
  page->reports.start_worker = [&held](std::function<void()> body) {
    held.push_back(std::move(body));
    return true;
  };
  dvh::TrackedReport r;
  r.ticket = "DVH-1";
  r.receipt = kReceipt;
  r.status = "awaiting_player_test";
  page->reports.history.reports.push_back(r);
  page->reports.ReadSentReport(r);
  page->reports.SendFeedback(r, dvh::kTestFixed);
  // One body is for the read and one for the feedback. Neither has run, so done has to be false in
  // both; true would mean that a good start was handled as a failed one.
  ASSERT_EQ(held.size(), 2u);
  ASSERT_NE(page->reports.sent_read, nullptr);
  EXPECT_FALSE(page->reports.sent_read->done) << "the read waits for its worker";
  ASSERT_NE(page->reports.feedback_send, nullptr);
  EXPECT_FALSE(page->reports.feedback_send->done) << "the answer waits for its worker";
  std::lock_guard<std::mutex> lock(sink->mutex);
  for (const std::string &line : sink->lines) EXPECT_EQ(line.find("could not start"), std::string::npos) << line;
}

TEST_F(IncidentPageTest, ALogDeletedAfterTheScanSendsNothing) {
  zel_test::Write(dir.path() / "logs" / "dravenholt_vozeva_002.log",
                  "[boot] older\n[Linux presentation] first frame\n");
  // An hour older than the other log, so the page selects 001, the newest, and the deletion below
  // hits the log that would be sent.
  fs::last_write_time(dir.path() / "logs" / "dravenholt_vozeva_002.log",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto page = MakePage();
  ASSERT_EQ(page->logs.size(), 2u);
  ASSERT_EQ(page->logs[page->selected].path, log);
  fs::remove(log);
  Describe(*page, "The log went away before Send");
  // Send finds the chosen file gone, scans again and stops. The older log is still listed, but it
  // isn't sent in place of the chosen one.
  InFrame([&] { page->Send(kFacts); });
  EXPECT_EQ(page->delivery, nullptr);
  EXPECT_TRUE(page->log_unreadable);
  EXPECT_TRUE(page->attention);
  ASSERT_EQ(page->logs.size(), 1u) << "the list was scanned again";
  EXPECT_EQ(page->logs[0].name, "dravenholt_vozeva_002.log");
  EXPECT_TRUE(service->bodies().empty());
  page->ForgetPreview();
  EXPECT_FALSE(page->log_unreadable);
}

TEST_F(IncidentPageTest, LevelLogChosenBeforeTheFirstScanIsKeptByIt) {
  auto page = MakePage();
  // Puts the page back to the state before its first scan, since MakePage has already done one.
  page->scanned = false;
  page->logs.clear();
  page->places.current_log = log;
  // No level log exists for this package and scene, so the choice falls back to current_log. With
  // no list to select from yet, it is kept in wanted_log until the scan applies it.
  page->ChooseLevelLog("no.such.package", "scene.scn");
  EXPECT_EQ(page->wanted_log, log) << "no level log: the running program's";
  EXPECT_TRUE(page->logs.empty()) << "only recorded before the first scan";
  page->StartLogScan();
  // The scan may end on a worker, and CollectLogScan takes its result on this thread; 500 times 5
  // ms gives it 2.5 seconds.
  for (int i = 0; i < 500 && !page->scanned; ++i) {
    page->CollectLogScan();
    if (!page->scanned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(page->scanned);
  EXPECT_EQ(page->logs[page->selected].path, log);
}

TEST_F(IncidentPageTest, WithoutLogsNothingIsBuiltAndTheNoticeNamesIt) {
  fs::remove(log);
  auto page = MakePage();
  ASSERT_TRUE(page->logs.empty());
  struct Case {
    const char *text;
    dvh::DraftCheck verdict;
  } cases[] = {{"short", dvh::DraftCheck::TooShort}, {"Long enough to send", dvh::DraftCheck::NoLog}};
  // "short" has 5 characters and there is no log either, yet the length is reported first. The
  // second text has 19 characters, so NoLog is what remains.
  for (const Case &c : cases) {
    Describe(*page, c.text);
    InFrame([&] { page->Send(kFacts); });
    EXPECT_EQ(page->verdict, c.verdict) << c.text;
    EXPECT_TRUE(page->attention);
    EXPECT_EQ(page->delivery, nullptr);
  }
  EXPECT_TRUE(service->bodies().empty());
}

TEST_F(IncidentPageTest, AnswersThatComeBackStaleOrRefusedAskAgain) {
  auto page = MakePage();
  dvh::MyReports &reports = page->reports;
  dvh::TrackedReport r;
  r.ticket = "DVH-3";
  r.receipt = kReceipt;
  r.status = "awaiting_player_test";
  // The revision of the question as the page knows it; an answer sent for another revision is out
  // of date.
  r.status_updated_at = 50;
  reports.history.reports.push_back(r);
  struct Case {
    dvh::FeedbackOutcome outcome;
    std::int64_t revision;
    bool refresh;
    const char *failed_ticket;
    const char *recorded;
  } cases[] = {
      {dvh::FeedbackOutcome::Stale, 50, true, "", ""},
      {dvh::FeedbackOutcome::Sent, 49, true, "", ""},  // taken, but the question moved on meanwhile
      {dvh::FeedbackOutcome::Unreachable, 50, false, "DVH-3", ""},
      {dvh::FeedbackOutcome::Sent, 50, false, "", "fixed"},
  };
  // An answer is recorded only if it was Sent and its revision still equals 50: Sent with 49 asks
  // for a refresh and records nothing. Unreachable notes the failed ticket without a refresh. The
  // recorded case has to come last, as test_feedback would stay "fixed" for cases after it.
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    reports.refresh_wanted = false;
    // An old ticket is planted so that an empty result proves Collect cleared it.
    reports.feedback_failed_ticket = "DVH-old";
    // Filled in by hand as a finished send; with done already set, one Collect takes it without a
    // thread or a wait.
    auto done = std::make_shared<dvh::MyReports::FeedbackSend>();
    done->ticket = "DVH-3";
    done->revision = c.revision;
    done->answer = "fixed";
    done->reply.outcome = c.outcome;
    done->done = true;
    reports.feedback_send = done;
    reports.Collect();
    EXPECT_EQ(reports.feedback_send, nullptr);
    EXPECT_EQ(reports.refresh_wanted, c.refresh);
    EXPECT_EQ(reports.feedback_failed_ticket, c.failed_ticket);
    EXPECT_EQ(reports.history.reports[0].test_feedback, c.recorded);
  }
}

}  // namespace
