// Writes the seeds of the report fuzz targets into OUT: histories saved by the history itself,
// the requests the client writes, service replies in the replies target's framing (request,
// status, failure, body), whole HTTP replies, plain, with a length and chunked, and scrubber
// lines that the log excerpt does not hold.
// Usage: make_report_seeds OUT
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "incident_requests.h"
#include "report_history.h"
#include "report_json.h"

namespace {

std::string ReadAll(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

dvh::TrackedReport Report(const std::string &ticket, std::int64_t at, const std::string &status) {
  dvh::TrackedReport r;
  r.ticket = ticket;
  r.receipt = std::string(64, 'c');
  r.submitted_at = at;
  r.status = status;
  r.description = "The gate \"crashes\" caf\xC3\xA9 \xF0\x9F\x9A\x97\n\ttwice";
  r.log_file = "dravenholt_vozeva_004.log";
  r.launcher_version = "0.1.4";
  r.game_build = "en-116";
  r.operating_system = "Linux: Debian GNU/Linux 12 (bookworm)";
  return r;
}

// The replies target's framing: the request, the status in two bytes, no failure, the body.
std::string Reply(char request, int status, const std::string &body) {
  return std::string{request, static_cast<char>(status >> 8), static_cast<char>(status & 0xff), '\0'} + body;
}

}  // namespace

int main(int argc, char **argv) {
  const std::filesystem::path out = dvh::fuzz::SeedFolder(argc, argv);

  // Histories: one report, several with every field, answered tests and unseen messages.
  std::vector<dvh::TrackedReport> reports = {Report("T-1", 1700000000000, "new")};
  dvh::TrackedReport tested = Report("T-2", 1700000100000, "awaiting_player_test");
  tested.status_updated_at = 7;
  tested.test_feedback = dvh::kTestNotFixed;
  tested.test_feedback_revision = 7;
  tested.unseen = true;
  reports.push_back(tested);
  dvh::TrackedReport answered = Report("T-3", 1700000200000, "fixed");
  answered.fixed_version = "0.1.5";
  answered.player_message = "Thanks \xE2\x80\x94 fixed in 0.1.5";
  answered.message_unseen = true;
  answered.unavailable = true;
  reports.push_back(answered);
  for (std::size_t n = 1; n <= reports.size(); ++n) {
    const std::filesystem::path path = out / "history" / ("reports" + std::to_string(n) + ".json");
    std::filesystem::create_directories(path.parent_path());
    dvh::ReportHistory history(path.string());
    for (std::size_t i = 0; i < n; ++i) history.Add(reports[i]);
    dvh::fuzz::WriteSeed(out / "json" / path.filename(), ReadAll(path));
  }

  // The requests the client sends.
  dvh::IncidentPackage package = dvh::EmptyIncidentPackage();
  for (dvh::IncidentField &f : package.fields) f.value = std::string(f.key) + " \xC3\xA9";
  dvh::fuzz::WriteSeed(out / "json" / "incident.json",
                       dvh::IncidentRequestJson(package, std::string(32, 'b')));
  dvh::fuzz::WriteSeed(
      out / "json" / "feedback.json",
      dvh::FeedbackRequestJson(tested, dvh::kTestFixed, {"0.1.4", "en-116", "116", "Linux"}));

  // Replies to each request, accepted and refused, as the service's tests give them.
  const std::string hex(64, 'a');
  const struct {
    const char *name;
    char request;
    int status;
    std::string body;
  } replies[] = {
      {"filed", 0, 201,
       R"({"ticket":"T-9","receipt":")" + hex + R"(","submitted_at":1700000000000,"dump":"none"})"},
      {"filed_short_receipt", 0, 200, R"({"ticket":"T-9","receipt":"abc"})"},
      {"daily_limit", 0, 429, R"({"error":"incident_daily_limit"})"},
      {"rejected", 0, 400, R"({"error":"bad_request","detail":"description"})"},
      {"statuses", 1, 200,
       R"({"reports":[{"ticket":"T-1","status":"fixed","status_updated_at":7,"fixed_version":"0.1.5",)"
       R"("player_message":"Thanks"},{"ticket":"T-2","status":"awaiting_player_test","status_updated_at":9,)"
       R"("test_feedback":"fixed"},5]})"},
      {"statuses_empty", 1, 200, R"({"reports":[]})"},
      {"read", 2, 200, R"({"report":{"description":"d","log_file":"l","log_text":"a\nb\u00e9"}})"},
      {"feedback", 3, 200, R"({"test_feedback":"fixed"})"},
      {"feedback_stale", 3, 409, R"({"error":"stale_request","detail":")" + std::string(100, 'd') + "\"}"},
  };
  for (const auto &r : replies)
    dvh::fuzz::WriteSeed(out / "replies" / (std::string(r.name) + ".bin"),
                         Reply(r.request, r.status, r.body));

  // Whole HTTP replies as the client receives them.
  const std::string body = R"({"ticket":"T-9","receipt":")" + hex + R"("})";
  dvh::fuzz::WriteSeed(out / "http" / "length.txt",
                       "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
  dvh::fuzz::WriteSeed(
      out / "http" / "chunked.txt",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n3\r\n[1]\r\n1\r\n}\r\n0\r\n\r\n");
  dvh::fuzz::WriteSeed(out / "http" / "unframed.txt",
                       "HTTP/1.0 500 Internal Server Error\r\nServer: x\r\n\r\noops");

  // Scrubber lines: a profile path glued to the fuzz target's install folder, again and again,
  // each link masked a round after the one before, around as many links as the rounds allow
  // and well past them.
  for (int links : {15, 16, 17, 600}) {
    std::string line = "copied kai's levels to ";
    for (int k = 0; k < links; ++k) line += "/home/kai/srv/qjx/games";
    dvh::fuzz::WriteSeed(out / "scrubber" / ("chain_" + std::to_string(links) + ".txt"), line + " done\n");
  }
  return 0;
}
