// The Bug Report page's step 4: Send, the delivery on its worker, the result cards and the
// crash-dump retry; and the accepted report that outlives the page.
#include <algorithm>

#include "incident_page.h"
#include "launcher_text.h"
#include "theme.h"
#include "ui.h"

namespace dvh {
namespace {

// The worker's end when the page has gone: the accepted report goes into the history file
// by the history's own rules, as the page would have put it there.
void RememberWithoutThePage(const ServiceConfig &config, const std::filesystem::path &records_folder,
                            const IncidentPage::Delivery &delivery) {
  // A report without a receipt is left out, by the same rule as MyReports::Remember. With no page
  // left to tell the player, trouble with the history file goes to the log.
  if (delivery.result.outcome != IncidentOutcome::Accepted || delivery.result.receipt.empty()) return;
  ReportHistory history((records_folder / "bug_reports.json").string());
  history.Load();
  LogHistoryProblem(history, config.log);
  if (!history.Add(TrackedReportOf(*delivery.package, delivery.result))) LogHistorySaveProblem(history, config.log);
}

// For an accepted report text is null, because DrawResult fills that place with the report ID
// line.
struct ResultCard {
  zel::Status status;
  const char *title;
  const char *text;
};

ResultCard CardOf(const IncidentReceipt &receipt) {
  const char *later = "Please try again later";
  switch (receipt.outcome) {
    case IncidentOutcome::Accepted:
      return {zel::Status::Success, "Report sent successfully", nullptr};
    case IncidentOutcome::RecentLimit:
    case IncidentOutcome::DailyLimit:
      return {zel::Status::Error, IncidentLimitTitle(receipt.outcome), later};
    case IncidentOutcome::Unreachable:
    case IncidentOutcome::NotConfigured:
      return {zel::Status::Error, "Cannot reach the online service",
              "Check your connection and press Send report again; your text is kept."};
    case IncidentOutcome::Rejected:
      return {zel::Status::Error, "The report was not accepted",
              "Change the description or choose another log, then send it again."};
    case IncidentOutcome::ServiceError:
    default:
      return {zel::Status::Error, "The online service could not take the report",
              "This is not your fault. Try again in a few minutes; your text is kept."};
  }
}

}  // namespace

// Both sides call exchange(true) and act on the old value. If the worker came first, the page gets
// true here, and because the worker sets done before handed_over, CollectDelivery finds the result
// ready. If the page comes first it gets false, and the worker later gets true and writes the
// history file itself. Either way one side stores the report.
IncidentPage::~IncidentPage() {
  // Whichever of the worker and this page reaches the hand-over second takes the report.
  if (delivery && delivery->handed_over.exchange(true)) CollectDelivery();
}

void IncidentPage::DrawSend(zel::Ui &ui, const ReportFacts &facts, bool busy) {
  ImGui::BeginDisabled(busy);
  if (ui.ButtonRow("Send report", "Sends the selected log after the privacy filter is applied.",
                   busy ? "Sending..." : "Send report", true))
    Send(facts);
  ImGui::EndDisabled();
  ui.EndRows();
  DrawResult(ui);
  // SetScrollHereY aims at the current cursor position, so this has to come after DrawResult.
  // Clearing the flag makes it a single jump; left set, it would pull the page back here on every
  // frame.
  if (scroll_to_result) {
    scroll_to_result = false;
    ImGui::SetScrollHereY(1.0f);
  }
}

// Running work hides the last result: first a delivery, then a dump upload. After a retry the
// accepted card comes back from last_receipt with its new dump state.
void IncidentPage::DrawResult(zel::Ui &ui) {
  if (delivery) {
    ui.Spacer(4);
    ui.StatusCard(zel::Status::Busy, "Sending your report...", "This takes a few seconds.", -1);
    return;
  }
  if (dump_retry) {
    ui.Spacer(4);
    ui.StatusCard(zel::Status::Busy, "Uploading the crash report...",
                  "This can take a little longer than the report itself.", -1);
    return;
  }
  if (!last_receipt) return;
  const IncidentReceipt &receipt = *last_receipt;
  const ResultCard card = CardOf(receipt);
  ui.Spacer(4);
  if (receipt.outcome != IncidentOutcome::Accepted) {
    ui.StatusCard(card.status, card.title, card.text, -1);
    return;
  }
  const std::string id_line = std::string(Tr("Report ID:")) + " " + receipt.ticket;
  ui.StatusCard(card.status, card.title, id_line.c_str(), -1);
  ui.Spacer(4);
  if (ImGui::Button(Tr("Copy report ID"))) {
    ImGui::SetClipboardText(receipt.ticket.c_str());
    ui.SetStatus("Report ID copied.", 4);
  }
  if (!remembered) ui.Help("The report was sent, but it could not be added to My reports on this PC.");
  if (receipt.dump == DumpUpload::Uploaded) ui.Help("The crash report was uploaded with it.");
  if (receipt.dump == DumpUpload::NotUploaded) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui.theme().warn_text);
    ImGui::TextWrapped("%s", Tr("The report was sent, but its crash report could not be uploaded."));
    ImGui::PopStyleColor();
    // The conditions stand before the button call, so the button is not even drawn when there is
    // no dump or no receipt to upload with.
    if (last_dump && !receipt.receipt.empty() && ImGui::Button(Tr("Retry crash report upload"))) RetryDump();
  }
}

void IncidentPage::Send(const ReportFacts &facts) {
  if (!AcceptDraft()) return;
  // With the preview open the package is the one the player read.
  std::shared_ptr<IncidentPackage> package = preview_package ? preview_package : BuildPackage(facts);
  // Leaving before last_receipt is reset keeps the previous result card on the page when no
  // package could be built.
  if (!package) return;
  last_receipt.reset();
  auto record = std::make_shared<Delivery>();
  record->package = package;
  delivery = record;
  last_dump = package->crash_dump;
  scroll_to_result = true;
  // The worker can outlive the page, so it captures copies of the configuration and folder and
  // shares the record, but not this.
  auto body = [record, config = service, folder = places.records_folder] {
    record->result = FileIncident(config, folder, *record->package);
    // Set after the result is complete: the page reads result without a lock as soon as it sees
    // done.
    record->done.exchange(true);
    if (record->handed_over.exchange(true)) RememberWithoutThePage(config, folder, *record);
  };
  // No worker will finish this record, so it is finished here. A default receipt means
  // ServiceError, and the next CollectDelivery shows that card like any other failure.
  if (!start_worker(body)) {
    if (service.log) service.log("Bug report: could not start the delivery");
    record->result = IncidentReceipt{};
    record->handed_over.exchange(true);
    record->done.exchange(true);
  }
}

void IncidentPage::CollectDelivery() {
  if (!delivery || !delivery->done.load()) return;
  last_receipt = delivery->result;
  const bool accepted = last_receipt->outcome == IncidentOutcome::Accepted;
  if (accepted) remembered = reports.Remember(*delivery->package, *last_receipt);
  delivery.reset();
  scroll_to_result = true;
  // Other outcomes leave the description alone, since their cards tell the player to send again.
  if (accepted) {
    description[0] = '\0';
    ForgetPreview();
  }
}

void IncidentPage::RetryDump() {
  if (!last_receipt || last_receipt->ticket.empty() || last_receipt->receipt.empty() || !last_dump ||
      dump_retry)
    return;
  auto record = std::make_shared<DumpRetry>();
  dump_retry = record;
  scroll_to_result = true;
  // The ticket, receipt and dump are copied because Send can reset last_receipt and replace
  // last_dump on the page.
  auto body = [record, config = service, ticket = last_receipt->ticket, receipt = last_receipt->receipt,
               dump = *last_dump] {
    record->result = UploadCrashDump(config, ticket, receipt, dump);
    record->done.exchange(true);
  };
  if (!start_worker(body)) {
    if (service.log) service.log("Bug report: could not start the crash report upload");
    // NotUploaded brings the warning and the retry button back.
    record->result = DumpUpload::NotUploaded;
    record->done.exchange(true);
  }
}

void IncidentPage::CollectDumpRetry() {
  if (!dump_retry || !dump_retry->done.load()) return;
  // Send clears last_receipt, so there may be no card left to update.
  if (last_receipt) last_receipt->dump = dump_retry->result;
  dump_retry.reset();
  scroll_to_result = true;
}

}  // namespace dvh
