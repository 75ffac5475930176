// The launcher's Bug Report page: describe the problem, choose one game log (and its crash
// dump), preview exactly what goes out and send it; the result of the last send, the crash-dump
// retry, and My reports below the form. The log scan, the delivery and the retry each run on a
// worker of their own and hand their result back through a record the page collects each frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_logs.h"
#include "incident_package.h"
#include "incident_requests.h"
#include "my_reports.h"
#include "report_service.h"
#include "report_workers.h"
#include "text_box.h"

namespace zel {
class Ui;
}

namespace dvh {

class IncidentPage {
 public:
  struct Places {
    std::filesystem::path logs_folder;
    std::filesystem::path current_log;
    std::filesystem::path records_folder;  // "bug_reports.json" and the client id live here
    std::vector<std::filesystem::path> private_folders;
    std::function<void(const std::string &line)> log;
  };
  struct LogScan {
    std::atomic<bool> done{false};
    std::vector<GameLog> logs;
  };
  struct Delivery {
    std::atomic<bool> done{false};
    IncidentReceipt result;
    std::shared_ptr<IncidentPackage> package;
    // Set by whichever of the worker and the leaving page comes second to the end: the
    // accepted report is then remembered by the one that finds it already set.
    std::atomic<bool> handed_over{false};
  };
  struct DumpRetry {
    std::atomic<bool> done{false};
    DumpUpload result = DumpUpload::NotUploaded;
  };

  explicit IncidentPage(Places places);
  // A delivery still running keeps its report: the worker adds it to the history when it ends.
  ~IncidentPage();
  IncidentPage(const IncidentPage &) = delete;
  IncidentPage &operator=(const IncidentPage &) = delete;

  // Collects finished work and draws the page; once per frame while the page is shown.
  void Draw(zel::Ui &ui, const ReportFacts &facts);
  // The running program's log is the one to send.
  void ChooseRunningLog();
  // The log in which that custom level's scene was loaded, else the running program's log.
  void ChooseLevelLog(const std::string &package_id, const std::string &scene);

  void DrawDescription(zel::Ui &ui, bool busy);
  void DrawLogs(zel::Ui &ui, bool busy);
  void DrawCrashReport(zel::Ui &ui, bool busy);
  void DrawPreview(zel::Ui &ui, const ReportFacts &facts, bool busy);
  void DrawSend(zel::Ui &ui, const ReportFacts &facts, bool busy);
  void DrawResult(zel::Ui &ui);

  void StartLogScan();
  void CollectLogScan();
  void FindLogs();
  void SelectLog(std::size_t index);
  bool AcceptDraft();
  void TogglePreview(const ReportFacts &facts);
  void ForgetPreview();
  std::shared_ptr<IncidentPackage> BuildPackage(const ReportFacts &facts);
  void Send(const ReportFacts &facts);
  void CollectDelivery();
  void RetryDump();
  void CollectDumpRetry();

  Places places;
  ServiceConfig service;
  char description[2001] = {};
  std::vector<GameLog> logs;
  bool scanned = false;
  std::size_t selected = 0;
  std::filesystem::path wanted_log;
  DraftCheck verdict = DraftCheck::Ready;
  double verdict_time = 0;
  bool attention = false;
  std::shared_ptr<IncidentPackage> preview_package;
  std::string preview_text;
  bool log_unreadable = false;
  std::shared_ptr<Delivery> delivery;
  std::optional<IncidentReceipt> last_receipt;
  std::shared_ptr<DumpRetry> dump_retry;
  std::optional<CrashDump> last_dump;
  bool attach_crash_report = false;
  bool scroll_to_result = false;
  bool remembered = true;
  MyReports reports;
  int last_frame = -2;
  std::shared_ptr<LogScan> log_scan;
  float form_top = 0;
  // The layouts of the wrapped description and preview boxes.
  WrappedText description_layout;
  WrappedText preview_layout;
  // The starter of the page's workers (and of My reports'); a worker that cannot start ends
  // its record at once as a failure.
  WorkerStart start_worker = StartDetachedWorker;

 private:
  void SelectedLogSummary(zel::Ui &ui);
};

// The service configuration of the page: the built-in address or DVH_BUG_REPORT_URL, the real
// transports, the page's limits and a log function that may be called from any thread.
ServiceConfig IncidentServiceConfig(std::function<void(const std::string &)> log);

}  // namespace dvh
