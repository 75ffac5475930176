/*
 * Checks the client's side of the report service: which address is used, how a reply's status and
 * error code become an outcome, and how the client id file is made, kept, replaced and cleaned up.
 * The first two are tables over plain functions. The client id tests work on real files in a
 * temporary folder, since their rules concern permissions, links, pipes and leftovers on disk. Log
 * lines reach them through a callback and are compared too, so changing a message's wording means
 * changing it here.
 */
#include "report_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/stale_files.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::FeedbackOutcome;
using dvh::HttpFailure;
using dvh::IncidentOutcome;

TEST(ReportService, ResolvesTheEndpoint) {
  const char *builtin = "https://built.in";
  struct Case {
    std::string configured, url, problem;
  } cases[] = {
      {"", "https://built.in", ""},
      {"   ", "", "The bug report service is not configured."},
      {" https://host:8443/ ", "https://host:8443", ""},
      {"https://host///", "https://host", ""},
      {"/", "", "The bug report service is not configured."},
      {"https://host/api", "", "The bug report service address is not valid."},
      {"http://host", "", "The bug report service address is not valid."},
      {"https://host:0", "", "The bug report service address is not valid."},
      {"https://127.0.0.1:00443", "https://127.0.0.1:00443", ""},
  };
  // An empty setting falls back to the built-in address, but blanks or a lone slash count as a
  // setting that names nothing. Blanks around an address and slashes at its end are dropped; a
  // path, plain http or port 0 is refused. The port's text is kept as written, so 00443 is not
  // shortened.
  for (const Case &c : cases) {
    const dvh::ResolvedEndpoint e = dvh::ResolveEndpoint(builtin, c.configured);
    EXPECT_EQ(e.url, c.url) << "'" << c.configured << "'";
    EXPECT_EQ(e.problem, c.problem) << "'" << c.configured << "'";
  }
  // The built-in address is a placeholder that resolves to a usable address.
  EXPECT_NE(dvh::ResolveEndpoint(dvh::kBugReportServiceUrl, "").url, "");
}

TEST(ReportService, Outcomes) {
  struct Filing {
    int status;
    const char *code;
    HttpFailure failure;
    IncidentOutcome outcome;
  } filings[] = {
      {201, "", HttpFailure::None, IncidentOutcome::Accepted},
      {200, "incident_daily_limit", HttpFailure::None, IncidentOutcome::Accepted},
      {500, "incident_daily_limit", HttpFailure::None, IncidentOutcome::DailyLimit},
      {500, "incident_hourly_limit", HttpFailure::None, IncidentOutcome::RecentLimit},
      {403, "limit", HttpFailure::None, IncidentOutcome::RecentLimit},
      {429, "bad_request", HttpFailure::None, IncidentOutcome::RecentLimit},
      {413, "", HttpFailure::None, IncidentOutcome::Rejected},
      {422, "too_large", HttpFailure::None, IncidentOutcome::Rejected},
      {400, "Bad_Request", HttpFailure::None, IncidentOutcome::Rejected},
      {503, "", HttpFailure::None, IncidentOutcome::ServiceError},
      {202, "", HttpFailure::None, IncidentOutcome::ServiceError},
      {0, "", HttpFailure::Timeout, IncidentOutcome::Unreachable},
  };
  // A 200 or 201 is accepted whatever code comes with it. Otherwise a limit code wins over the
  // status: 500 with incident_daily_limit is a daily limit. Status 429 in turn wins over
  // bad_request, and 202 is a service error, not an acceptance.
  for (const Filing &f : filings)
    EXPECT_EQ(dvh::IncidentOutcomeOf(f.status, f.code, f.failure), f.outcome) << f.status << " " << f.code;
  EXPECT_STREQ(dvh::IncidentLimitTitle(IncidentOutcome::RecentLimit), "Too many reports were sent recently");
  EXPECT_STREQ(dvh::IncidentLimitTitle(IncidentOutcome::DailyLimit), "Daily report limit reached");
  EXPECT_EQ(dvh::IncidentLimitTitle(IncidentOutcome::Rejected), nullptr);

  struct Feedback {
    int status;
    const char *code;
    HttpFailure failure;
    FeedbackOutcome outcome;
  } answers[] = {
      {201, "", HttpFailure::None, FeedbackOutcome::Failed},
      {409, "", HttpFailure::None, FeedbackOutcome::Stale},
      {404, "", HttpFailure::None, FeedbackOutcome::Stale},
      {500, "not_found", HttpFailure::None, FeedbackOutcome::Stale},
      {500, "already_answered", HttpFailure::None, FeedbackOutcome::Stale},
      {200, "stale_request", HttpFailure::None, FeedbackOutcome::Sent},
      {0, "", HttpFailure::Certificate, FeedbackOutcome::Unreachable},
  };
  // Unlike a filing, feedback answered with 201 has failed; 200 is the status that means sent.
  // not_found and already_answered make the question stale even under a 500, while stale_request
  // beside a 200 changes nothing.
  for (const Feedback &f : answers)
    EXPECT_EQ(dvh::FeedbackOutcomeOf(f.status, f.code, f.failure), f.outcome) << f.status << " " << f.code;
}

TEST(ReportService, ClientIdIsMadeOnceAndKeptPrivate) {
  zel_test::TempDir dir("client-id");
  // Nothing in the test makes this folder, so the first load has to create it as well as the file.
  const fs::path folder = dir.path() / "user";
  const fs::path file = folder / "bug_report_client_id";
  EXPECT_EQ(dvh::LoadOrCreateClientId(""), "");

  const std::string id = dvh::LoadOrCreateClientId(folder);
  EXPECT_TRUE(dvh::IsHex64(id)) << id;
  EXPECT_EQ(zel_test::ReadAll(file), id);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dvh::LoadOrCreateClientId(folder), id);
  // Nothing but the id file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A replaced id is told in one line with the reason; a kept one, or the first, in none.
  std::vector<std::string> lines;
  const auto log = [&lines](const std::string &line) { lines.push_back(line); };
  const std::string replaced = "Bug report: the client id in " + file.string() + " was replaced by a new one (";
  struct Case {
    std::string content;
    bool kept;
    std::string why;
  } cases[] = {
      {id + "\r\n", true, ""},
      {"  " + id, true, ""},
      {std::string(64, 'A'), false, "it holds no valid id"},
      {id.substr(1), false, "it holds no valid id"},
      {"", false, "it holds no valid id"},
  };
  // Each row overwrites the file, so the rows do not depend on one another. Blanks and line ends
  // around a good id are tolerated and the file stays byte for byte as it was; 64 capital letters,
  // an id one character short or an empty file lead to a new id.
  for (const Case &c : cases) {
    zel_test::Write(file, c.content);
    lines.clear();
    const std::string got = dvh::LoadOrCreateClientId(folder, log);
    EXPECT_TRUE(dvh::IsHex64(got));
    EXPECT_EQ(zel_test::ReadAll(file), c.kept ? c.content : got) << c.content;
    if (c.kept) {
      EXPECT_EQ(got, id);
    }
    EXPECT_EQ(lines, c.kept ? std::vector<std::string>{} : std::vector<std::string>{replaced + c.why + ")"})
        << c.content;
  }
  // A named pipe in the file's place is replaced unread.
  fs::remove(file);
  // Opening a pipe for reading blocks until something opens it for writing, so a loader that read
  // before checking the file's type would hang here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  lines.clear();
  const std::string after_pipe = dvh::LoadOrCreateClientId(folder, log);
  EXPECT_EQ(zel_test::ReadAll(file), after_pipe);
  EXPECT_EQ(lines, std::vector<std::string>{replaced + "it is not a regular file)"});
  // A folder in the file's place yields a fresh id for this call, and the line says it was not
  // stored.
  fs::remove(file);
  fs::create_directory(file);
  lines.clear();
  EXPECT_TRUE(dvh::IsHex64(dvh::LoadOrCreateClientId(folder, log)));
  EXPECT_EQ(lines, std::vector<std::string>{"Bug report: the client id in " + file.string() +
                                            " was not usable and a new one could not be stored there (it is not a "
                                            "regular file): Is a directory"});
  // With the folder gone there is no earlier id to replace, so the new one is stored without a
  // line.
  fs::remove(file);
  lines.clear();
  EXPECT_TRUE(dvh::IsHex64(dvh::LoadOrCreateClientId(folder, log)));
  EXPECT_EQ(lines, std::vector<std::string>{}) << "a first id is no replacement";
}

// A client id file the player linked to a copy elsewhere is written through the link (the link
// stays, the copy holds the id); a link to nothing or to a folder is never replaced: the call
// still yields an id, and one line says where it could not be stored and why.
TEST(ReportService, AClientIdIsStoredThroughALinkAndNeverOverAnyOtherLink) {
  zel_test::TempDir dir("client-id");
  const fs::path folder = dir.path(), file = folder / "bug_report_client_id";
  fs::create_directories(folder / "synced/folder");
  // The message names the link's resolved target, and the temporary folder may itself lie behind a
  // link, so the expected path is made canonical. That works once the folder exists, hence the
  // order.
  const std::string inner = fs::canonical(folder / "synced/folder").string();
  const struct {
    const char *what;
    const char *to;
    std::string line;
  } cases[] = {
      {"a link to a file", "synced/id", ""},
      {"a link to nothing", "synced/gone",
       "Bug report: a new client id could not be stored in " + file.string() +
           ": is a symbolic link to synced/gone, which does not exist"},
      {"a link to a folder", "synced/folder",
       "Bug report: the client id in " + file.string() +
           " was not usable and a new one could not be stored there (it is not a regular file): is a symbolic "
           "link to " + inner + ", a folder"},
  };
  zel_test::Write((folder / "synced/id").string(), "not an id");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link and not its target, so what the earlier rows did inside synced is still
    // there for the checks after the loop.
    fs::remove(file);
    fs::create_symlink(c.to, file);
    std::vector<std::string> lines;
    const std::string id = dvh::LoadOrCreateClientId(folder, [&lines](const std::string &l) { lines.push_back(l); });
    EXPECT_TRUE(dvh::IsHex64(id)) << id;
    EXPECT_EQ(fs::read_symlink(file), c.to) << "the link stays";
    // An empty line marks the row whose target is a real file. Its old text was no valid id, so
    // the load reports one replacement, and a second load finds the same id.
    if (c.line.empty()) {
      EXPECT_EQ(zel_test::ReadAll((folder / "synced/id").string()), id);
      EXPECT_EQ(dvh::LoadOrCreateClientId(folder), id) << "read back through the link";
      ASSERT_EQ(lines.size(), 1u);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
  }
  EXPECT_FALSE(fs::exists(folder / "synced/gone"));
  EXPECT_TRUE(fs::is_empty(folder / "synced/folder"));
  // The two entries are the id file and the folder named folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "synced"), fs::directory_iterator()), 2) << "no temporary";
}

// A save of the id killed before its rename leaves its new file beside it; the next load
// removes it once it is a day old, and nothing that only looks like one.
TEST(ReportService, ClientIdLoadRemovesTheNewFilesOfKilledSaves) {
  zel_test::TempDir dir("client-id");
  const std::string id = dvh::LoadOrCreateClientId(dir.path());
  ASSERT_TRUE(dvh::IsHex64(id)) << id;
  // Planted after a valid id is stored, so the second load has no id to save: leftovers are
  // cleared on a plain read too, and the id itself is untouched.
  const std::vector<zel_test::Planted> planted =
      zel_test::PlantBeside(dir.path(), "bug_report_client_id", ".new");
  EXPECT_EQ(dvh::LoadOrCreateClientId(dir.path()), id);
  EXPECT_EQ(zel_test::StaleFilesLeft(dir.path(), planted), "");
}

}  // namespace
