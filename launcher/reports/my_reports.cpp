// My reports: its workers and how their results reach the history, the notices, the header and
// the collapsed rows.
#include "my_reports.h"

#include <algorithm>
#include <cfloat>

#include "launcher_text.h"
#include "report_page_texts.h"
#include "report_texts.h"
#include "theme.h"
#include "ui.h"

namespace dvh {

// One tag at most, and unavailable wins: a report that is both unavailable and unseen reads "No
// longer available", not "Updated".
std::string StatusText(const TrackedReport &report) {
  std::string line = ReportStatusLine(report);
  const char *tag = report.unavailable ? "No longer available" : report.unseen ? "Updated" : nullptr;
  if (tag) line += std::string(kDot) + Tr(tag);
  return line;
}

// The three endings are tried in order: a file that was set aside is named with its new place,
// then one left unread, and what remains is a file that could not be moved.
void LogHistoryProblem(const ReportHistory &history, const std::function<void(const std::string &)> &log) {
  if (history.load_problem.empty() || !log) return;
  const std::string head =
      "Bug report: My reports could not take " + history.path() + " (" + history.load_problem + ")";
  if (!history.set_aside.empty())
    log(head + "; it was set aside as " + history.set_aside);
  else if (history.kept_unread())
    log(head + "; it is kept as it is and nothing is saved over it");
  else
    log(head + "; it could not be set aside");
}

MyReports::MyReports(std::filesystem::path history_file, ServiceConfig service)
    : history(history_file.string()), config(std::move(service)) {
  // From here on the log is reached through config, because the service parameter has been moved
  // from.
  history.Load();
  LogHistoryProblem(history, config.log);
}

void LogHistorySaveProblem(const ReportHistory &history, const std::function<void(const std::string &)> &log) {
  if (log) log("Bug report: could not save My reports to " + history.path() + ": " + history.save_problem);
}

bool MyReports::Remember(const IncidentPackage &package, const IncidentReceipt &receipt) {
  // This false, like a failed Add, makes the Bug Report page say that the report was sent but not
  // added to My reports.
  if (receipt.receipt.empty()) return false;
  if (history.Add(TrackedReportOf(package, receipt))) return true;
  LogHistorySaveProblem(history, config.log);
  return false;
}

void MyReports::SaveHistory() {
  if (!history.Save()) LogHistorySaveProblem(history, config.log);
}

void MyReports::Refresh(bool include_unavailable) {
  // A finished check still occupies status_check until it is collected, and would make the next
  // line refuse the new one.
  Collect();
  if (status_check || config.endpoint.empty()) return;
  // The worker gets its own copies, because the interface may add, remove or update entries of
  // history.reports while the request runs.
  std::vector<TrackedReport> asked;
  for (const TrackedReport &r : history.reports)
    if (include_unavailable || !r.unavailable) asked.push_back(r);
  if (asked.empty()) return;
  auto record = std::make_shared<StatusCheck>();
  for (const TrackedReport &r : asked) record->tickets.push_back(r.ticket);
  status_check = record;
  // Kept for Collect, which reports a failure to the player only for a check that included the
  // unavailable reports.
  check_all = include_unavailable;
  auto body = [record, service = config, asked] {
    record->statuses = FetchReportStatuses(service, asked);
    record->done.exchange(true);
  };
  if (!start_worker(body)) {
    if (config.log) config.log("Bug report: could not start the status check");
    record->done.exchange(true);  // a check that failed
  }
}

// Polls the done flags and does not wait, so it can be called on every frame. It changes the
// history and the page state without a lock, so it belongs on the interface thread; the workers
// write only to their own records.
void MyReports::Collect() {
  if (sent_read && sent_read->done.load()) {
    // The player may have closed the card or asked for another report meanwhile. If A was asked
    // for and then closed, sent_ticket is empty, A does not match and its text is dropped.
    if (sent_read->ticket == sent_ticket) {
      sent_missing = !sent_read->package;
      sent_text = sent_read->package ? IncidentPreviewText(*sent_read->package) : std::string();
    }
    sent_read.reset();
  }
  CollectFeedback();
  if (status_check && status_check->done.load()) {
    // A failed check from Refresh(false) sets this to false, so it raises no notice and also takes
    // down an earlier one.
    check_failed = check_all && !status_check->statuses;
    if (status_check->statuses && history.Apply(*status_check->statuses, status_check->tickets))
      SaveHistory();
    status_check.reset();
  }
}

void MyReports::CollectFeedback() {
  if (!feedback_send || !feedback_send->done.load()) return;
  // Taking the record out first frees feedback_send, so whatever the outcome, SendFeedback will
  // accept another answer.
  const std::shared_ptr<FeedbackSend> done = std::move(feedback_send);
  feedback_send.reset();
  switch (done->reply.outcome) {
    case FeedbackOutcome::Sent:
      feedback_failed_ticket.clear();
      // The answer is recorded against the revision it was given for. If the history does not take
      // it, the statuses are fetched again; Draw starts that check.
      if (history.RecordTestFeedback(done->ticket, done->revision, done->answer))
        SaveHistory();
      else
        refresh_wanted = true;
      break;
    // A stale answer is not shown as a failure: the report is refreshed instead.
    case FeedbackOutcome::Stale:
      feedback_failed_ticket.clear();
      refresh_wanted = true;
      break;
    default:
      // The ticket is kept with the outcome, so the failure stays tied to the report it belongs
      // to. The next SendFeedback clears it.
      feedback_failed_ticket = done->ticket;
      feedback_failed_outcome = done->reply.outcome;
      break;
  }
}

void MyReports::SendFeedback(const TrackedReport &report, std::string_view answer) {
  // One answer at a time: a second press while the first is on its way does nothing.
  if (feedback_send) return;
  feedback_failed_ticket.clear();
  auto record = std::make_shared<FeedbackSend>();
  record->ticket = report.ticket;
  record->revision = report.status_updated_at;
  record->answer = std::string(answer);
  feedback_send = record;
  // Although report is a reference, the lambda captures a copy of it. That matters because the
  // entry in the history may move or be removed before the worker is done.
  auto body = [record, service = config, report, facts = facts] {
    record->reply = SendTestFeedback(service, report, record->answer, facts);
    record->done.exchange(true);
  };
  if (!start_worker(body)) {
    if (config.log) config.log("Bug report: could not start sending the answer");
    record->reply.outcome = FeedbackOutcome::Failed;
    record->done.exchange(true);
  }
}

// A read already running is not stopped. Its record is replaced in sent_read, and the old worker
// finishes into a record that nobody collects.
void MyReports::ReadSentReport(const TrackedReport &report) {
  sent_ticket = report.ticket;
  sent_text.clear();
  sent_missing = false;
  auto record = std::make_shared<SentReportRead>();
  record->ticket = report.ticket;
  sent_read = record;
  auto body = [record, service = config, report] {
    record->package = FetchSentReport(service, report);
    record->done.exchange(true);
  };
  if (!start_worker(body)) {
    if (config.log) config.log("Bug report: could not start reading the report");
    record->done.exchange(true);  // read back nothing
  }
}

bool MyReports::HasUpdates() {
  // Collecting here lets the notices change even while the list itself is not being drawn.
  Collect();
  return history.HasUnseen() || history.HasUnseenMessage();
}

bool MyReports::HasNewReply() {
  Collect();
  return history.HasUnseenMessage();
}

void MyReports::ShowUpdate() {
  Collect();
  const std::string ticket = history.NextUnseen();
  if (ticket.empty()) return;
  // Open would close a report that is already open, so in that case the page only scrolls to it.
  if (ticket != expanded)
    Open(ticket);
  else
    scroll_to_expanded = true;
}

// Works as a toggle: with A open, Open(B) switches to B, and a second Open(B) leaves nothing open.
void MyReports::Open(const std::string &ticket) {
  if (ticket != expanded) {
    expanded = ticket;
    reply_shown.clear();
    scroll_to_expanded = true;
  } else {
    expanded.clear();
    reply_shown.clear();
  }
  ForgetSentReport();
}

void MyReports::Collapse() {
  expanded.clear();
  reply_shown.clear();
  ForgetSentReport();
}

// A read still running is left in sent_read; with sent_ticket empty, Collect discards its result.
void MyReports::ForgetSentReport() {
  sent_ticket.clear();
  sent_text.clear();
  sent_missing = false;
}

void MyReports::Draw(zel::Ui &ui, const ReportFacts &given) {
  // Kept for SendFeedback, which sends the facts with the answer. The address test skips copying
  // the member onto itself.
  if (&given != &facts) facts = given;
  Collect();
  // The wish waits for a running check to end. Refresh would return at once while one is running,
  // and the wish would be lost if it had been cleared already.
  if (refresh_wanted && !status_check) {
    refresh_wanted = false;
    Refresh(false);
  }
  // Drawn before the test for an empty list, so the notices about the history file appear even
  // when there are no reports.
  DrawHeader(ui);
  if (history.reports.empty()) {
    ui.Paragraph("No reports sent from this PC");
    return;
  }
  DrawReports(ui);
}

void MyReports::DrawHeader(zel::Ui &ui) {
  const zel::Theme &theme = ui.theme();
  ui.EndRows();
  ImGui::Dummy(ImVec2(0, 10 * ui.scale));
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(ui.fonts().bold, 19);
  const char *title = Tr("My reports");
  ImGui::TextUnformatted(title);
  const float title_width = ImGui::GetItemRectSize().x;
  ImGui::PopFont();
  if (!history.reports.empty()) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const char *checking = Tr("Checking...");
    const char *refresh = Tr("Refresh");
    // Sized for the wider of the two labels, so the button keeps its width when the text changes.
    // With a padding of 8, labels of 70 and 50 and scale 1 it is 16 + 70 + 16 = 102.
    const float button = 2 * style.FramePadding.x +
                         std::max(ImGui::CalcTextSize(checking).x, ImGui::CalcTextSize(refresh).x) +
                         16 * ui.scale;
    const float content = ImGui::GetContentRegionAvail().x;
    // If title, gap and button do not fit side by side, the button stays on the line below the
    // title. With a content width of 400, a title of 100 and a gap of 8, a button of 102 fits: it
    // starts at 108 + 292 - 102 = 298 and ends at the right edge.
    if (content >= title_width + style.ItemSpacing.x + button) {
      ImGui::SameLine();
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - button);
    }
    const bool running = status_check != nullptr;
    ImGui::BeginDisabled(running);
    if (ImGui::Button(running ? checking : refresh, ImVec2(button, 0)) && !running) Refresh(true);
    ImGui::EndDisabled();
  }
  ui.Help("Only reports sent from this PC are listed here.");
  // TextUnformatted prints the note as it is, so a percent sign in a path or an error message is
  // not read as a format.
  const auto warn = [&theme](const std::string &note) {
    ImGui::PushFont(nullptr, 15);
    ImGui::PushStyleColor(ImGuiCol_Text, theme.warn_text);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(note.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  };
  if (!history.set_aside.empty())
    warn(TrMessage("The file of My reports could not be used and was set aside as %s. "
                   "Reports sent from now on are kept in a new file.",
                   {history.set_aside}));
  // Once a save has failed, the notice below takes the place of this one.
  if (history.kept_unread() && !history.load_problem.empty() && history.save_problem.empty())
    warn(TrMessage("My reports could not use %s (%s): it is kept as it is, and reports sent from now on are "
                   "not kept on this PC.",
                   {history.path(), history.load_problem}));
  if (!history.save_problem.empty())
    warn(TrMessage("My reports could not be saved to %s: %s", {history.path(), history.save_problem}));
  if (check_failed) {
    ImGui::PushFont(nullptr, 15);
    ImGui::PushStyleColor(ImGuiCol_Text, theme.warn_text);
    ImGui::TextUnformatted(Tr("Could not check for updates. The last known status is shown."));
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
}

void MyReports::DrawReports(zel::Ui &ui) {
  std::string open_request, remove_request;
  for (std::size_t i = 0; i < history.reports.size(); ++i) {
    const TrackedReport &report = history.reports[i];
    if (report.ticket == expanded)
      DrawExpanded(ui, report, i, open_request, remove_request);
    else
      DrawRow(ui, report, i, open_request);
  }
  ui.EndRows();
  // Must come after the rows, which read closed to place the focus, and before it is set again
  // below for the next frame.
  closed.clear();  // taken by its row in this pass, or gone with it
  // Applied once the whole list is drawn, so it never changes under the loop.
  if (!open_request.empty()) {
    // The request names the open report when its details are being closed; Open then collapses it.
    if (open_request == expanded) closed = open_request;
    Open(open_request);
  }
  if (!remove_request.empty()) {
    // Collapsed before the removal, so expanded does not go on naming a report that is gone.
    if (remove_request == expanded) Collapse();
    history.Remove(remove_request);
    SaveHistory();
  }
}

void MyReports::DrawRow(zel::Ui &ui, const TrackedReport &report, std::size_t index,
                        std::string &open_request) {
  const zel::Theme &theme = ui.theme();
  const std::string preview = ReportPreview(report.description);
  ui.RowLeft(report.ticket.c_str(), preview.c_str());
  ImGui::PushFont(nullptr, 15);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.accent);
  ImGui::TextUnformatted(StatusText(report).c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (report.message_unseen) {
    ImGui::PushFont(ui.fonts().bold, 15);
    // The dot is drawn straight into the draw list and takes up no layout space, so the cursor is
    // moved past it by hand: at scale 1 the text starts 7 + 6 = 13 pixels to the right.
    const float r = 3.5f * ui.scale;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + r, p.y + line / 2), r, zel::Col(theme.accent));
    ImGui::SetCursorScreenPos(ImVec2(p.x + 2 * r + 6 * ui.scale, p.y));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.accent);
    ImGui::TextUnformatted(Tr("New reply"));
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::PushFont(nullptr, 15);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text_muted);
  ImGui::TextUnformatted(LogDateText(report.submitted_at / 1000, LauncherIsPortuguese()).c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ui.RowControl();
  // Every row's button has the same label, and ImGui derives the identity from it; the index keeps
  // the rows apart.
  ImGui::PushID(static_cast<int>(index));
  if (closed == report.ticket) ui.FocusNext();
  // Only noted here: opening at once would change expanded while DrawReports is still going
  // through the list.
  if (ImGui::Button(Tr("View details"), ImVec2(-FLT_MIN, 0))) open_request = report.ticket;
  ImGui::PopID();
}

}  // namespace dvh
