// The requests of the problem reports: filing a report with its crash dump in resumable
// pieces, the status of sent reports, reading one back and answering a test question. Each
// blocks on its worker thread; none touches the interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "incident_package.h"
#include "report_history.h"
#include "report_service.h"

namespace dvh {

enum class DumpUpload : std::int32_t { None = 0, Uploaded = 1, NotUploaded = 2 };

struct IncidentReceipt {
  IncidentOutcome outcome = IncidentOutcome::ServiceError;
  std::string ticket;   // empty unless accepted
  std::string receipt;  // kept only as 64 lower-case hexadecimal characters
  std::int64_t submitted_at = 0;
  DumpUpload dump = DumpUpload::None;
};

struct FeedbackResult {
  FeedbackOutcome outcome = FeedbackOutcome::Failed;
  std::string stage;   // "connect" without a reply, "call" when the service answered
  std::string error;   // "not_configured", "unreachable", "malformed_reply" or the reply's code
  std::string detail;  // the reply's "detail" (80 bytes at most) or the member that failed
};

std::string IncidentRequestJson(const IncidentPackage &package, const std::string &client_id);
std::string ClaimJson(const std::string &ticket, const std::string &receipt);
// The body of one upload piece: "DI", 1, 1 and the piece's bytes.
std::vector<unsigned char> BuildDumpFrame(const unsigned char *bytes, std::uint64_t count);

IncidentReceipt FileIncident(const ServiceConfig &config, const std::filesystem::path &client_id_folder,
                             const IncidentPackage &package);
// Uploaded or NotUploaded; resumes where the service says it got to, three attempts at most.
DumpUpload UploadCrashDump(const ServiceConfig &config, const std::string &ticket,
                           const std::string &receipt, const CrashDump &dump);

// The statuses of the first 50 reports; nothing when the check failed.
std::optional<std::vector<ReportStatus>> FetchReportStatuses(const ServiceConfig &config,
                                                             const std::vector<TrackedReport> &reports);
std::optional<IncidentPackage> FetchSentReport(const ServiceConfig &config, const TrackedReport &report);
std::string FeedbackRequestJson(const TrackedReport &report, const std::string &answer,
                                const ReportFacts &facts);
FeedbackResult SendTestFeedback(const ServiceConfig &config, const TrackedReport &report,
                                const std::string &answer, const ReportFacts &facts);

// The history's record of a report the service has just accepted.
TrackedReport TrackedReportOf(const IncidentPackage &package, const IncidentReceipt &receipt);

}  // namespace dvh
