/*
 * Exercises the client side of bug reporting: the bodies it builds, how each reply becomes an
 * outcome, and how a crash dump travels in pieces and resumes after a failure. Three tests replace
 * the network with FakeService: they queue replies, hand Config() to a dvh function, then compare
 * the recorded calls and log lines with what they expect. The last test drives the same functions
 * through a LoopbackService process, with one failure scripted so that the resume path runs there
 * too. Replies must be queued before the call that uses them, since each is used up once.
 */
#include "incident_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "loopback_service.h"
#include "report_json.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::DumpUpload;
using dvh::HttpFailure;
using dvh::HttpReply;
using dvh::IncidentOutcome;
using dvh::ServiceConfig;

// A service played by the test: each request is recorded and answered from a list per path.
struct FakeService {
  // The time comes from the steady clock, so the waits between attempts can be measured without a
  // change of the system time upsetting them.
  struct Call {
    std::string path, body;
    dvh::HttpHeaders headers;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Call> calls;
  std::vector<std::pair<std::string, HttpReply>> answers;  // path, reply; first unused match
  std::vector<std::string> logged;

  // The callbacks capture this object's address, so the FakeService must stay in place and outlive
  // every use of the config it returns.
  ServiceConfig Config() {
    ServiceConfig config;
    config.endpoint = "https://fake";
    config.post_json = [this](const std::string &url, const std::string &json, const dvh::HttpLimits &) {
      // JSON posts come with no extra headers, so an empty set is recorded; the limits are
      // ignored.
      return Answer(url, json, {});
    };
    config.post_binary = [this](const std::string &url, const unsigned char *data, std::size_t size,
                                const dvh::HttpHeaders &headers, const dvh::HttpLimits &) {
      // The bytes are copied with their explicit size, so zero bytes inside a dump piece are kept
      // and the record does not depend on the caller's buffer afterwards.
      return Answer(url, std::string(reinterpret_cast<const char *>(data), size), headers);
    };
    config.log = [this](const std::string &line) { logged.push_back(line); };
    return config;
  }
  // Records the call before looking for a reply, so requests nobody queued an answer for still
  // show up in `calls` and Paths().
  HttpReply Answer(const std::string &url, const std::string &body, const dvh::HttpHeaders &headers) {
    // The endpoint is cut off by length alone, so the URL has to begin with the one set in
    // Config().
    const std::string path = url.substr(std::string("https://fake").size());
    calls.push_back({path, body, headers, std::chrono::steady_clock::now()});
    for (auto it = answers.begin(); it != answers.end(); ++it) {
      if (it->first != path) continue;
      // Copied out first, because erasing the entry destroys the reply the iterator points to.
      HttpReply reply = it->second;
      answers.erase(it);
      return reply;
    }
    // A path with nothing queued succeeds with an empty object. The upload test relies on this for
    // its later chunk requests and the end request, which it never queues.
    return {HttpFailure::None, 200, "{}"};
  }
  // Replies for one path are served in the order they were queued; replies for different paths do
  // not hold each other up.
  void Queue(const std::string &path, int status, const std::string &body,
             HttpFailure failure = HttpFailure::None) {
    answers.push_back({path, {failure, status, body}});
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Call &c : calls) out.push_back(c.path);
    return out;
  }
};

// 64 lower-case hex digits, the form in which a receipt is kept; FilingOutcomes shows that 64
// capitals are dropped.
const std::string kReceipt(64, 'c');

// Fills two fields by position: 0 is the description and 5 the log file name, as the JSON in
// RequestBodies shows. An attached dump makes the package want one; `wanted` alone gives a package
// that wants a dump but has none. The flag is worked out after the move, from the package's own
// copy, because `dump` has been moved from by then.
dvh::IncidentPackage Package(std::optional<dvh::CrashDump> dump = std::nullopt, bool wanted = false) {
  dvh::IncidentPackage package = dvh::EmptyIncidentPackage();
  package.fields[0].value = "The \"gate\" crashes";
  package.fields[5].value = "dravenholt_vozeva_004.log";
  package.crash_dump = std::move(dump);
  package.crash_dump_wanted = wanted || package.crash_dump.has_value();
  return package;
}

// Writes a file of `size` bytes and describes it. The size must be at least 4, because the four
// leading letters are always written and a smaller value would not match the file.
dvh::CrashDump MakeDump(const zel_test::TempDir &dir, std::size_t size) {
  const fs::path path = dir.path() / "dravenholt_vozeva_004.dmp";
  std::string bytes = "MDMP";
  for (std::size_t i = 4; i < size; ++i) bytes.push_back(static_cast<char>(i * 7));
  zel_test::Write(path, bytes);
  return {path, "dravenholt_vozeva_004.dmp", size};
}

// The body of an accepting reply. Both arguments are pasted in unescaped, so they must not hold
// quotes or backslashes; `dump` says whether the service expects an upload.
std::string Accepted(const std::string &receipt, const char *dump = "none") {
  return R"({"ticket":"T-9","receipt":")" + receipt + R"(","submitted_at":1700000000000,"dump":")" +
         dump + "\"}";
}

TEST(IncidentRequests, RequestBodies) {
  // Only the dump's name and size go into the request, not its path. Fields left unset are sent as
  // empty strings instead of being left out.
  dvh::IncidentPackage package = Package(dvh::CrashDump{"/x/d.dmp", "d.dmp", 65537});
  EXPECT_EQ(dvh::IncidentRequestJson(package, "ab"),
            R"({"description":"The \"gate\" crashes","launcher_version":"","game_build":"",)"
            R"("game_version":"","operating_system":"","log_file":"dravenholt_vozeva_004.log",)"
            R"("log_clipped":"","log_text":"","dump_file":"d.dmp","dump_bytes":65537,"client_id":"ab"})");
  EXPECT_EQ(dvh::ClaimJson("T", "r\""), R"({"ticket":"T","receipt":"r\""})");
  const unsigned char bytes[] = {9, 8};
  // A frame is four fixed bytes followed by the piece, so 2 bytes become 6. The body sizes in the
  // upload tests come from this.
  EXPECT_EQ(dvh::BuildDumpFrame(bytes, 2), (std::vector<unsigned char>{0x44, 0x49, 1, 1, 9, 8}));
  // A null pointer is accepted with size 0 and gives the four leading bytes alone.
  EXPECT_EQ(dvh::BuildDumpFrame(nullptr, 0), (std::vector<unsigned char>{0x44, 0x49, 1, 1}));
  dvh::TrackedReport report;
  report.ticket = "T";
  report.receipt = "R";
  // The revision in the feedback is the report's status_updated_at, passed on as it is even when
  // negative.
  report.status_updated_at = -5;
  // Of the four version strings only the first two are sent, and the UTF-8 middle dot goes out as
  // raw bytes, not as an escape.
  EXPECT_EQ(dvh::FeedbackRequestJson(report, "fixed", {"0.1.4", "English \xC2\xB7 Build 116", "116", "Linux"}),
            "{\"ticket\":\"T\",\"receipt\":\"R\",\"revision\":-5,\"result\":\"fixed\",\"launcher_version\":"
            "\"0.1.4\",\"game_build\":\"English \xC2\xB7 Build 116\"}");
}

TEST(IncidentRequests, FilingOutcomes) {
  zel_test::TempDir dir("filing");
  // Each row is one reply and what must come of it. Both 200 and 201 accept a report, but without
  // a ticket the result is ServiceError. A malformed receipt does not undo the acceptance; it is
  // only left empty. A wanted but absent dump counts as NotUploaded only once the report is
  // accepted: the "limit" row wants one too and stays at None.
  struct Case {
    const char *name;
    int status;
    std::string body;
    HttpFailure failure;
    bool dump_wanted;
    IncidentOutcome outcome;
    DumpUpload dump;
    std::string receipt;
  } cases[] = {
      {"accepted", 201, Accepted(kReceipt), HttpFailure::None, false, IncidentOutcome::Accepted,
       DumpUpload::None, kReceipt},
      {"wanted without a dump", 200, Accepted(kReceipt), HttpFailure::None, true,
       IncidentOutcome::Accepted, DumpUpload::NotUploaded, kReceipt},
      {"no ticket", 201, R"({"receipt":"x"})", HttpFailure::None, false, IncidentOutcome::ServiceError,
       DumpUpload::None, ""},
      {"not an object", 201, "[]", HttpFailure::None, false, IncidentOutcome::ServiceError,
       DumpUpload::None, ""},
      {"upper-case receipt", 201, Accepted(std::string(64, 'C')), HttpFailure::None, false,
       IncidentOutcome::Accepted, DumpUpload::None, ""},
      {"limit", 429, R"({"error":"incident_daily_limit"})", HttpFailure::None, true,
       IncidentOutcome::DailyLimit, DumpUpload::None, ""},
      {"too large", 413, "", HttpFailure::None, false, IncidentOutcome::Rejected, DumpUpload::None, ""},
      {"no reply", 0, "", HttpFailure::Timeout, false, IncidentOutcome::Unreachable, DumpUpload::None, ""},
  };
  for (const Case &c : cases) {
    FakeService fake;
    fake.Queue("/v1/incidents", c.status, c.body, c.failure);
    const dvh::IncidentReceipt r = dvh::FileIncident(fake.Config(), dir.path(), Package(std::nullopt, c.dump_wanted));
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.dump, c.dump) << c.name;
    EXPECT_EQ(r.receipt, c.receipt) << c.name;
    // Exactly one request per row: filing is not repeated, not even after a timeout.
    EXPECT_EQ(fake.calls.size(), 1u) << c.name;
    const auto sent = dvh::json::Parse(fake.calls[0].body);
    // Must stop the test here, since the next line dereferences the parsed body.
    ASSERT_TRUE(sent) << c.name;
    EXPECT_TRUE(dvh::IsHex64(sent->StringOr("client_id"))) << c.name;
    if (c.outcome == IncidentOutcome::Accepted) {
      // at() throws if nothing was logged, so a missing line fails the test instead of reading
      // past the end.
      EXPECT_EQ(fake.logged.at(0), "Bug report: sent as T-9");
    }
  }

  // Nothing configured: nothing sent and no client id made.
  zel_test::TempDir empty("filing-none");
  ServiceConfig none;
  EXPECT_EQ(dvh::FileIncident(none, empty.path(), Package()).outcome, IncidentOutcome::NotConfigured);
  EXPECT_FALSE(fs::exists(empty.path() / "bug_report_client_id"));

  // An attached dump is not uploaded when the receipt was dropped or no dump is expected.
  const dvh::CrashDump dump = MakeDump(dir, 100);
  // Each body fails just one of the two conditions, so either alone must be enough to prevent the
  // upload.
  for (const std::string &body : {Accepted(std::string(64, 'C'), "expected"), Accepted(kReceipt, "none")}) {
    FakeService fake;
    fake.Queue("/v1/incidents", 201, body);
    EXPECT_EQ(dvh::FileIncident(fake.Config(), dir.path(), Package(dump)).dump, DumpUpload::NotUploaded);
    EXPECT_EQ(fake.Paths(), std::vector<std::string>{"/v1/incidents"});
  }
}

TEST(IncidentRequests, DumpUploadResumesAndGivesUp) {
  zel_test::TempDir dir("dump");
  // One byte more than a full piece of 65536, the smallest dump that needs two pieces.
  const dvh::CrashDump dump = MakeDump(dir, 65537);
  const std::string start0 = R"({"bytes":65537,"complete":false,"stored":0})";
  {
    // Two pieces; the first answered 500 once, so the second attempt starts where the
    // service says it got to, after a quarter second.
    FakeService fake;
    fake.Queue("/v1/incidents/dump/start", 200, start0);
    fake.Queue("/v1/incidents/dump/chunk", 500, "");
    fake.Queue("/v1/incidents/dump/start", 200, start0);
    EXPECT_EQ(dvh::UploadCrashDump(fake.Config(), "T", kReceipt, dump), DumpUpload::Uploaded);
    // The failed chunk leads back to a start request, not straight to another chunk, because the
    // offset to go on from is taken from the service's reply.
    EXPECT_EQ(fake.Paths(), (std::vector<std::string>{"/v1/incidents/dump/start", "/v1/incidents/dump/chunk",
                                                      "/v1/incidents/dump/start", "/v1/incidents/dump/chunk",
                                                      "/v1/incidents/dump/chunk", "/v1/incidents/dump/end"}));
    // Call 1 is the failed chunk and call 2 the new start. Only a lower bound is checked, so a
    // slow machine cannot fail it.
    EXPECT_GE(fake.calls[2].at - fake.calls[1].at, std::chrono::milliseconds(250));
    // 65536 dump bytes plus the 4 of the frame make 65540; the last piece is 1 + 4 = 5.
    EXPECT_EQ(fake.calls[3].body.size(), 65540u);
    EXPECT_EQ(fake.calls[4].body.size(), 5u);
    // The offset counts dump bytes only, so it is 65536 and not the 65540 sent before.
    EXPECT_EQ(fake.calls[4].headers, (dvh::HttpHeaders{{"X-DVH-Ticket", "T"},
                                                       {"X-DVH-Receipt", kReceipt},
                                                       {"X-DVH-Dump-Offset", "65536"}}));
    EXPECT_EQ(fake.logged.back(), "Bug report: crash report dravenholt_vozeva_004.dmp uploaded for T");
  }
  // Replies that settle the upload without a retry. A complete dump needs no end request, while
  // one fully stored but not complete (65537 of 65537) needs only that. A differing size or a
  // stored count above the dump's size ends it after the start. The refusals 404 and 413 are
  // final, unlike the 500 above.
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, HttpReply>> answers;
    DumpUpload result;
    std::vector<std::string> paths;
  } cases[] = {
      {"complete already", {{"/v1/incidents/dump/start", {HttpFailure::None, 200, R"({"bytes":65537,"complete":true})"}}},
       DumpUpload::Uploaded, {"/v1/incidents/dump/start"}},
      {"size disagrees", {{"/v1/incidents/dump/start", {HttpFailure::None, 200, R"({"bytes":65536})"}}},
       DumpUpload::NotUploaded, {"/v1/incidents/dump/start"}},
      {"all stored", {{"/v1/incidents/dump/start", {HttpFailure::None, 200, R"({"bytes":65537,"stored":65537})"}}},
       DumpUpload::Uploaded, {"/v1/incidents/dump/start", "/v1/incidents/dump/end"}},
      {"more stored than there is",
       {{"/v1/incidents/dump/start", {HttpFailure::None, 200, R"({"bytes":65537,"stored":65538})"}}},
       DumpUpload::NotUploaded, {"/v1/incidents/dump/start"}},
      {"piece too large",
       {{"/v1/incidents/dump/start", {HttpFailure::None, 200, start0}},
        {"/v1/incidents/dump/chunk", {HttpFailure::None, 413, ""}}},
       DumpUpload::NotUploaded, {"/v1/incidents/dump/start", "/v1/incidents/dump/chunk"}},
      {"start refused", {{"/v1/incidents/dump/start", {HttpFailure::None, 404, ""}}}, DumpUpload::NotUploaded,
       {"/v1/incidents/dump/start"}},
  };
  for (const Case &c : cases) {
    FakeService fake;
    fake.answers = c.answers;
    EXPECT_EQ(dvh::UploadCrashDump(fake.Config(), "T", kReceipt, dump), c.result) << c.name;
    EXPECT_EQ(fake.Paths(), c.paths) << c.name;
  }
  {
    // Never reaching the service: three attempts, 250 and 500 ms apart.
    FakeService fake;
    // A fourth attempt would get the default 200 reply, but the count of three calls below would
    // then fail.
    for (int i = 0; i < 3; ++i) fake.Queue("/v1/incidents/dump/start", 0, "", HttpFailure::Transport);
    EXPECT_EQ(dvh::UploadCrashDump(fake.Config(), "T", kReceipt, dump), DumpUpload::NotUploaded);
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_GE(fake.calls[1].at - fake.calls[0].at, std::chrono::milliseconds(250));
    EXPECT_GE(fake.calls[2].at - fake.calls[1].at, std::chrono::milliseconds(500));
    EXPECT_EQ(fake.logged.back(), "Bug report: crash report dravenholt_vozeva_004.dmp was not uploaded for T");
  }
  {
    // The dump grew since it was checked: nothing is sent.
    FakeService fake;
    // The file still has 65537 bytes while the record says 100, and the mismatch has to be noticed
    // before the start request.
    dvh::CrashDump stale = dump;
    stale.size = 100;
    EXPECT_EQ(dvh::UploadCrashDump(fake.Config(), "T", kReceipt, stale), DumpUpload::NotUploaded);
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(IncidentRequests, StatusReadAndFeedbackWithFakes) {
  // One more than the 50 reports a single status request carries; the body check below expects the
  // last to be left out.
  std::vector<dvh::TrackedReport> reports(51);
  for (std::size_t i = 0; i < reports.size(); ++i) reports[i].ticket = "T" + std::to_string(i);
  {
    FakeService fake;
    // The bare 5 is skipped without spoiling the rest of the list, and the unknown answer "maybe"
    // is read as empty while its entry is kept.
    fake.Queue("/v1/incidents/status", 200,
               R"({"reports":[5,{"ticket":"T0","status":"fixed","status_updated_at":7,"test_feedback":"maybe"}]})");
    const auto statuses = dvh::FetchReportStatuses(fake.Config(), reports);
    ASSERT_TRUE(statuses);
    ASSERT_EQ(statuses->size(), 1u);
    EXPECT_EQ((*statuses)[0].status_updated_at, 7);
    EXPECT_EQ((*statuses)[0].test_feedback, "");
    EXPECT_EQ(dvh::json::Parse(fake.calls[0].body)->Find("reports")->items.size(), 50u);
  }
  // Anything but a 200 holding a `reports` array gives no result at all; even 201, which filing
  // accepts, is refused here.
  for (const auto &[status, body] : std::vector<std::pair<int, std::string>>{
           {201, R"({"reports":[]})"}, {200, "[]"}, {200, R"({"reports":{}})"}}) {
    FakeService fake;
    fake.Queue("/v1/incidents/status", status, body);
    EXPECT_FALSE(dvh::FetchReportStatuses(fake.Config(), {})) << status << body;
  }
  {
    FakeService fake;
    fake.Queue("/v1/incidents/status", 200, R"({"reports":[]})");
    // An empty list is still sent to the service, and its empty answer is a success, distinct from
    // the missing result of a failed request.
    const auto statuses = dvh::FetchReportStatuses(fake.Config(), {});
    ASSERT_TRUE(statuses);
    EXPECT_TRUE(statuses->empty());
    EXPECT_EQ(fake.calls[0].body, R"({"reports":[]})");
  }
  {
    FakeService fake;
    // The first reply serves the first fetch; the second, whose report is no object, serves the
    // last one and must give nothing.
    fake.Queue("/v1/incidents/read", 200, R"({"report":{"description":"d","log_file":"l"}})");
    fake.Queue("/v1/incidents/read", 200, R"({"report":[]})");
    const auto package = dvh::FetchSentReport(fake.Config(), reports[0]);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->Value("description"), "d");
    // A field the reply leaves out reads as empty.
    EXPECT_EQ(package->Value("log_text"), "");
    EXPECT_FALSE(package->crash_dump_wanted);
    EXPECT_FALSE(dvh::FetchSentReport(fake.Config(), reports[0]));
  }
  // A 200 counts as Sent only if the service echoes the same answer; "fixed" for a sent
  // "not_fixed" is a malformed reply whose detail names the field. Stale comes from the status 409
  // or from the error word "stale_request", even under a 500. The detail is cut to 80 characters,
  // here from 100.
  struct Answer {
    int status;
    std::string body, answer;
    dvh::FeedbackOutcome outcome;
    std::string error, detail;
  } answers[] = {
      {200, R"({"test_feedback":"fixed"})", "fixed", dvh::FeedbackOutcome::Sent, "", ""},
      {200, R"({"test_feedback":"fixed"})", "not_fixed", dvh::FeedbackOutcome::Failed, "malformed_reply",
       "test_feedback"},
      {409, R"({"test_feedback":"fixed"})", "fixed", dvh::FeedbackOutcome::Stale, "", ""},
      {500, R"({"error":"stale_request","detail":")" + std::string(100, 'd') + "\"}", "fixed",
       dvh::FeedbackOutcome::Stale, "stale_request", std::string(80, 'd')},
  };
  for (const Answer &a : answers) {
    FakeService fake;
    fake.Queue("/v1/incidents/feedback", a.status, a.body);
    const dvh::FeedbackResult r = dvh::SendTestFeedback(fake.Config(), reports[0], a.answer, {});
    EXPECT_EQ(r.outcome, a.outcome) << a.body;
    EXPECT_EQ(r.stage, "call");
    EXPECT_EQ(r.error, a.error);
    EXPECT_EQ(r.detail, a.detail);
  }
  // Feedback has no outcome of its own for a missing configuration: it is Unreachable, and only
  // the error word tells it from a network failure.
  const dvh::FeedbackResult unconfigured = dvh::SendTestFeedback(ServiceConfig{}, reports[0], "fixed", {});
  EXPECT_EQ(unconfigured.outcome, dvh::FeedbackOutcome::Unreachable);
  EXPECT_EQ(unconfigured.error, "not_configured");
}

TEST(IncidentRequests, TrackedReportOfAPackage) {
  dvh::IncidentPackage package = Package();
  package.fields[1].value = "0.1.4";
  dvh::IncidentReceipt receipt;
  receipt.ticket = "T-1";
  receipt.receipt = kReceipt;
  receipt.submitted_at = 1234;
  const dvh::TrackedReport r = dvh::TrackedReportOf(package, receipt);
  EXPECT_EQ(r.ticket, "T-1");
  EXPECT_EQ(r.description, "The \"gate\" crashes");
  EXPECT_EQ(r.launcher_version, "0.1.4");
  EXPECT_EQ(r.log_file, "dravenholt_vozeva_004.log");
  EXPECT_EQ(r.status, "new");
  // A fresh report has had no status change yet, so its revision starts as the time it was
  // submitted.
  EXPECT_EQ(r.status_updated_at, 1234);
  EXPECT_FALSE(r.unseen || r.message_unseen || r.unavailable);
}

// The whole road against the loopback service over real TLS: a report with a dump of two
// pieces, its status, the read-back and a test answer.
TEST(IncidentRequests, EndToEndAgainstTheLoopbackService) {
  reports_test::ServiceOptions options;
  // The first chunk request is answered 500 once, which forces one resume.
  options.script = R"([{"path":"/v1/incidents/dump/chunk","status":500,"body":{},"times":1}])";
  reports_test::LoopbackService service(options);
  zel_test::TempDir dir("end-to-end");
  std::vector<std::string> logged;
  ServiceConfig config = dvh::MakeServiceConfig(dvh::kBugReportServiceUrl, service.Url(),
                                                [&](const std::string &line) { logged.push_back(line); });
  // Stops the test if the loopback address did not take the place of the default one, before any
  // report could be sent there.
  ASSERT_EQ(config.endpoint, service.Url());
  const dvh::CrashDump dump = MakeDump(dir, 65537);
  const dvh::IncidentReceipt receipt = dvh::FileIncident(config, dir.path(), Package(dump));
  EXPECT_EQ(receipt.outcome, IncidentOutcome::Accepted);
  EXPECT_EQ(receipt.ticket, "DVH-0001");
  EXPECT_EQ(receipt.dump, DumpUpload::Uploaded);
  std::vector<std::string> paths;
  std::vector<std::string> offsets;
  for (const dvh::json::Value &r : service.Requests()) {
    paths.push_back(r.StringOr("path"));
    if (r.StringOr("path") == "/v1/incidents/dump/chunk")
      offsets.push_back(r.Find("headers")->StringOr("X-DVH-Dump-Offset") + "/" + std::to_string(r.NumberOr("bytes")));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/incidents", "/v1/incidents/dump/start", "/v1/incidents/dump/chunk",
                                             "/v1/incidents/dump/start", "/v1/incidents/dump/chunk",
                                             "/v1/incidents/dump/chunk", "/v1/incidents/dump/end"}));
  // Offset and body size of each chunk: the first piece goes twice, since the service had stored
  // nothing after its 500, then the single remaining byte.
  EXPECT_EQ(offsets, (std::vector<std::string>{"0/65540", "0/65540", "65536/5"}));
  // The list is exact, so the retried chunk must not leave a log line of its own.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Bug report: sent as DVH-0001",
                        "Bug report: crash report dravenholt_vozeva_004.dmp uploaded for DVH-0001"}));

  const dvh::TrackedReport tracked = dvh::TrackedReportOf(Package(dump), receipt);
  const auto statuses = dvh::FetchReportStatuses(config, {tracked});
  ASSERT_TRUE(statuses);
  ASSERT_EQ(statuses->size(), 1u);
  EXPECT_EQ((*statuses)[0].status, "investigating");
  EXPECT_EQ((*statuses)[0].player_message, "Thanks, we are on it");
  const auto sent = dvh::FetchSentReport(config, tracked);
  ASSERT_TRUE(sent);
  // This differs from the description filed above, which shows that the text is taken from the
  // service's reply and not from the local report.
  EXPECT_EQ(sent->Value("description"), "It crashed at the gate");
  const dvh::FeedbackResult answer = dvh::SendTestFeedback(config, tracked, "fixed", {"0.1.4", "Not installed", "", "Linux"});
  EXPECT_EQ(answer.outcome, dvh::FeedbackOutcome::Sent);
}

}  // namespace
