// My reports: the list of the problem reports sent from this PC below the Bug Report form, their
// status at the service kept current in the background, the notices of changes and replies, and
// the opened report's card (what was sent, the developer's message and test question, removal).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "incident_requests.h"
#include "report_history.h"
#include "report_service.h"
#include "report_workers.h"
#include "text_box.h"

namespace zel {
class Ui;
}

namespace dvh {

class MyReports {
 public:
  struct StatusCheck {
    std::atomic<bool> done{false};
    std::optional<std::vector<ReportStatus>> statuses;
    std::vector<std::string> tickets;
  };
  struct SentReportRead {
    std::atomic<bool> done{false};
    std::string ticket;
    std::optional<IncidentPackage> package;
  };
  struct FeedbackSend {
    std::atomic<bool> done{false};
    std::string ticket;
    std::int64_t revision = 0;
    std::string answer;
    FeedbackResult reply;
  };

  MyReports(std::filesystem::path history_file, ServiceConfig config);

  // Starts a status check of the reports still available (every report when asked).
  void Refresh(bool include_unavailable);
  // Takes the results of finished workers: the sent-report read, the answer, the status check.
  void Collect();
  void CollectFeedback();
  // Adds a report the service accepted and saves the history; false when it was not stored.
  bool Remember(const IncidentPackage &package, const IncidentReceipt &receipt);
  bool HasUpdates();
  bool HasNewReply();
  // Opens the report to look at first among those with a change or a reply.
  void ShowUpdate();
  // Opens `ticket`, or closes it when it is the open one; closes the sent-report view.
  void Open(const std::string &ticket);
  void Collapse();
  void ForgetSentReport();
  void ReadSentReport(const TrackedReport &report);
  void SendFeedback(const TrackedReport &report, std::string_view answer);
  void SaveHistory();
  void Draw(zel::Ui &ui, const ReportFacts &facts);

  ReportHistory history;
  ServiceConfig config;
  std::shared_ptr<StatusCheck> status_check;
  bool check_all = false;
  bool check_failed = false;
  bool scroll_to_expanded = false;
  std::string expanded;
  // The report whose details were just closed: its row's View details takes the focus of
  // Close details.
  std::string closed;
  std::string reply_shown;
  ReportFacts facts;
  std::shared_ptr<FeedbackSend> feedback_send;
  std::string feedback_failed_ticket;
  FeedbackOutcome feedback_failed_outcome = FeedbackOutcome::Failed;
  bool refresh_wanted = false;
  bool new_report_wanted = false;
  std::shared_ptr<SentReportRead> sent_read;
  std::string sent_ticket;
  std::string sent_text;
  bool sent_missing = false;
  WrappedText sent_layout;  // the layout of the sent-report box
  // The starter of the three workers; a worker that cannot start finishes as a failure.
  WorkerStart start_worker = StartDetachedWorker;

 private:
  void DrawHeader(zel::Ui &ui);
  void DrawReports(zel::Ui &ui);
  void DrawRow(zel::Ui &ui, const TrackedReport &report, std::size_t index, std::string &open_request);
  void DrawExpanded(zel::Ui &ui, const TrackedReport &report, std::size_t index, std::string &open_request,
                    std::string &remove_request);
  void DrawMessage(zel::Ui &ui, const TrackedReport &report);
  void DrawActions(zel::Ui &ui, const TrackedReport &report, std::string &remove_request);
  bool ConfirmRemoval(zel::Ui &ui);
  void DrawPlayerTest(zel::Ui &ui, const TrackedReport &report);
  void DrawSentReport(zel::Ui &ui);
};

// Writes the line that names what the history's last Load found in a file it could not take and
// where it set that file aside; nothing when the file was taken or absent.
void LogHistoryProblem(const ReportHistory &history, const std::function<void(const std::string &)> &log);

// Writes the line that names the history file a save could not write and why.
void LogHistorySaveProblem(const ReportHistory &history, const std::function<void(const std::string &)> &log);

// The status line of a report with its tag: " · No longer available" or " · Updated".
std::string StatusText(const TrackedReport &report);

// Widths, in pixels, of the card's summary action column and of its facts' label column for a
// content width `available`, at UI scale `scale`.
float SummaryActionWidth(float available, float scale);
float FactLabelWidth(float available, float scale);

}  // namespace dvh
