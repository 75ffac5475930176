// Fuzz target: the service's replies as the report requests read them. The first byte picks
// the request (filing a report, the statuses, reading a report back, a test answer), the next
// two the HTTP status and the fourth a transport failure; the rest is the reply's body, given
// through a stand-in transport. Whatever the reply, the outcome agrees with the status, an
// accepted report has its ticket and a receipt that is 64 hexadecimal digits or none, the
// statuses applied to a history keep it a history, and no detail runs past its 80 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "fuzz_text.h"
#include "incident_requests.h"
#include "report_json.h"

namespace {

using dvh::HttpFailure;
using dvh::HttpReply;

dvh::TrackedReport Report(const char *ticket, std::int64_t at, const char *status) {
  dvh::TrackedReport r;
  r.ticket = ticket;
  r.receipt = std::string(64, 'a');
  r.submitted_at = at;
  r.status = status;
  return r;
}

void CheckFiling(const dvh::ServiceConfig &config, const HttpReply &reply) {
  dvh::IncidentPackage package = dvh::EmptyIncidentPackage();
  const dvh::IncidentReceipt receipt = dvh::FileIncident(config, dvh::fuzz::ScratchFolder(), package);
  if (reply.failure != HttpFailure::None && receipt.outcome != dvh::IncidentOutcome::Unreachable)
    std::abort();
  const bool accepted = receipt.outcome == dvh::IncidentOutcome::Accepted;
  if (accepted && (reply.failure != HttpFailure::None || (reply.status != 200 && reply.status != 201)))
    std::abort();
  if (accepted == receipt.ticket.empty()) std::abort();
  if (!receipt.receipt.empty() && (!accepted || !dvh::IsHex64(receipt.receipt))) std::abort();
  if (receipt.dump != dvh::DumpUpload::None) std::abort();
  if (accepted && dvh::TrackedReportOf(package, receipt).ticket != receipt.ticket) std::abort();
}

void CheckStatuses(const dvh::ServiceConfig &config, const HttpReply &reply) {
  dvh::ReportHistory history(dvh::fuzz::ScratchFolder() + "/unused.json");
  history.reports = {Report("T-3", 30, "new"), Report("T-2", 20, "awaiting_player_test"),
                     Report("T-1", 10, "fixed")};
  const auto statuses = dvh::FetchReportStatuses(config, history.reports);
  if (!statuses) return;
  if (reply.failure != HttpFailure::None || reply.status != 200) std::abort();
  for (const dvh::ReportStatus &s : *statuses)
    if (!s.test_feedback.empty() && s.test_feedback != dvh::kTestFixed &&
        s.test_feedback != dvh::kTestNotFixed)
      std::abort();
  history.Apply(*statuses, {"T-3", "T-2", "T-1"});
  if (history.reports.size() != 3) std::abort();
  for (const dvh::TrackedReport &r : history.reports) {
    if (!dvh::ReportStatusText(r.status)) std::abort();
    // A ticket the reply did not answer is marked unavailable; one it answered is not.
    bool answered = false;
    for (const dvh::ReportStatus &s : *statuses) answered = answered || s.ticket == r.ticket;
    if (r.unavailable == answered) std::abort();
  }
}

void CheckRead(const dvh::ServiceConfig &config, const HttpReply &reply) {
  const auto package = dvh::FetchSentReport(config, Report("T-1", 10, "new"));
  if (!package) return;
  if (reply.failure != HttpFailure::None || reply.status != 200) std::abort();
  if (package->fields.size() != dvh::EmptyIncidentPackage().fields.size()) std::abort();
  for (const dvh::IncidentField &f : package->fields)
    if (!dvh::fuzz::ValidUtf8(f.value)) std::abort();
}

void CheckFeedback(const dvh::ServiceConfig &config, const HttpReply &reply) {
  const dvh::FeedbackResult result =
      dvh::SendTestFeedback(config, Report("T-2", 20, "awaiting_player_test"), dvh::kTestFixed, {});
  if (reply.failure != HttpFailure::None) {
    if (result.outcome != dvh::FeedbackOutcome::Unreachable || result.stage != "connect") std::abort();
    return;
  }
  if (result.stage != "call" || result.detail.size() > 80) std::abort();
  if (result.outcome == dvh::FeedbackOutcome::Sent && reply.status != 200) std::abort();
  if (result.outcome == dvh::FeedbackOutcome::Unreachable) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  HttpReply reply;
  reply.status = ((data[1] << 8) | data[2]) % 600;
  const int failure = data[3] % 16;
  reply.failure = failure < 5 ? static_cast<HttpFailure>(failure) : HttpFailure::None;
  if (reply.failure != HttpFailure::None) {
    reply.status = 0;
  } else {
    reply.body.assign(reinterpret_cast<const char *>(data) + 4, size - 4);
  }

  dvh::ServiceConfig config;
  config.endpoint = "https://reports.invalid";
  config.post_json = [&reply](const std::string &, const std::string &json, const dvh::HttpLimits &) {
    // Every request the client sends is one JSON object.
    const auto request = dvh::json::Parse(json);
    if (!request || request->kind != dvh::json::Kind::Object) std::abort();
    return reply;
  };
  switch (data[0] % 4) {
    case 0:
      CheckFiling(config, reply);
      break;
    case 1:
      CheckStatuses(config, reply);
      break;
    case 2:
      CheckRead(config, reply);
      break;
    default:
      CheckFeedback(config, reply);
      break;
  }
  return 0;
}
