// The Bug Report page: its construction, the frame, steps 1 to 3 and the log list.
#include "incident_page.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "desktop.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "launcher_text.h"
#include "private_file.h"
#include "private_facts.h"
#include "report_page_texts.h"
#include "theme.h"
#include "ui.h"

namespace dvh {
namespace {

// A UTF-8 character takes at most four bytes, so 500 of them need 2000 bytes; with the closing
// zero that is the 2001 bytes of description. Raising this number means raising that buffer too.
constexpr std::size_t kDescriptionCharacters = 500;
constexpr std::size_t kLogLimit = 5;

// The text is drawn unformatted, so a percent sign in a log name or a translation is shown as it
// stands.
void TextIn(const ImVec4 &colour, const std::string &text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// A wrap position of 0 wraps at the right edge of the content region, so a long translation runs
// on to more lines instead of leaving the page.
void WrappedIn(const ImVec4 &colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace

// A null log stays null in the result, which is why callers test the log function before they call
// it.
ServiceConfig IncidentServiceConfig(std::function<void(const std::string &)> log) {
  const char *configured = std::getenv(kBugReportUrlVariable);
  std::function<void(const std::string &)> safe;
  if (log) {
    // Workers log from their own threads: one line at a time whatever the sink is.
    auto guard = std::make_shared<std::mutex>();
    // The mutex is held through a shared pointer because the config, and this function with it,
    // may be copied: the copies then lock the same mutex. A mutex held by value could not be
    // copied at all, and std::function needs a copyable callable.
    safe = [log = std::move(log), guard](const std::string &line) {
      std::lock_guard<std::mutex> hold(*guard);
      log(line);
    };
  }
  // getenv gives null for an unset variable, and a string must not be built from null, so an unset
  // variable is passed on as an empty text.
  ServiceConfig config =
      MakeServiceConfig(kBugReportServiceUrl, configured ? configured : "", std::move(safe));
  config.limits.connect_ms = 8000;
  config.limits.send_ms = 15000;
  config.limits.receive_ms = 20000;
  config.limits.total_ms = 30000;
  config.limits.max_body_bytes = 262144;
  return config;
}

// Members are built in the order the class declares them: places, then service, then reports. The
// later ones read the earlier ones, so moving these declarations in the header would hand them
// members not yet built.
IncidentPage::IncidentPage(Places p)
    : places(std::move(p)),
      service(IncidentServiceConfig(places.log)),
      reports(places.records_folder / "bug_reports.json", service) {
  // The client id is read only when a report is sent; what its killed saves left goes at the start.
  if (!places.records_folder.empty()) RemoveStalePrivateFiles((places.records_folder / "bug_report_client_id").string());
}

// Finished work is collected before anything is drawn, so the whole frame shows one state. Until
// the first log scan has been collected only the busy card is drawn; the form below can therefore
// rely on logs being the result of a scan, though the list may be empty.
void IncidentPage::Draw(zel::Ui &ui, const ReportFacts &facts) {
  CollectDelivery();
  CollectDumpRetry();
  // Drawn last in frame 40 and now in 41, 41 < 41 is false and nothing is refreshed; drawn now in
  // 60, 41 < 60 is true. The starting value of -2 makes the very first draw count as a return,
  // even in frame 0.
  const int frame = ImGui::GetFrameCount();
  // Drawn again after a frame without it: the player came back, so My reports looks again.
  if (last_frame + 1 < frame) reports.Refresh(false);
  last_frame = frame;
  CollectLogScan();
  if (!scanned) {
    StartLogScan();
    ui.StatusCard(zel::Status::Busy, "Loading Bug Report...", "Scanning recent game logs.", -1);
    return;
  }
  // While either job runs, the inputs of the form are disabled, so the draft cannot change under
  // it.
  const bool busy = delivery || dump_retry;
  // A warning goes as soon as its cause does: with TooShort on record, the edit that makes the
  // draft long enough yields Ready, which differs, and the verdict is cleared. It never raises a
  // warning here; that takes a press, through AcceptDraft.
  if (CheckDraft(description, !logs.empty()) != verdict) verdict = DraftCheck::Ready;

  // Keeps a strip free at the right, 18 pixels at scale 1. Both rectangles are moved because ImGui
  // takes widths and wrap positions from them; it sets them anew when the window begins its next
  // frame, so the strip does not grow.
  const float pull = std::floor(18 * ui.scale);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x -= pull;
  window->ContentRegionRect.Max.x -= pull;

  TextIn(ui.theme().accent, Tr("No personal user data is intentionally included."));
  ui.Paragraph(
      "Before anything is sent, the launcher takes addresses, user and computer names, private folders "
      "and passwords out of the selected log. Automatic filtering cannot promise to catch everything, so "
      "open the preview if you want to check what goes out.");
  if (reports.HasUpdates()) {
    const bool reply = reports.HasNewReply();
    if (ui.ButtonRow(reply ? "A report has a new reply" : "A report has an update",
                     reply ? "The developer replied to one of your reports."
                           : "Its status changed since you last looked.",
                     "Show", false))
      reports.ShowUpdate();
  }
  // The cursor position counts from the top of the scrolled content, not of the visible part, so
  // it can be given to SetScrollY below as it is.
  form_top = ImGui::GetCursorPosY();
  ui.Heading("1. Report the problem");
  DrawDescription(ui, busy);
  ui.Heading("2. Choose one game log");
  DrawLogs(ui, busy);
  ui.Heading("3. Preview what will be sent");
  DrawPreview(ui, facts, busy);
  ui.Heading("4. Send");
  DrawSend(ui, facts, busy);
  ui.EndRows();
  reports.Draw(ui, facts);
  ui.EndRows();
  // Tested after the reports are drawn, so a request made there is met in the same frame. The flag
  // is cleared first, or the page would be pulled back to the form in each frame.
  if (reports.new_report_wanted) {
    reports.new_report_wanted = false;
    ImGui::SetScrollY(form_top);
  }
}

void IncidentPage::DrawDescription(zel::Ui &ui, bool busy) {
  const zel::Theme &theme = ui.theme();
  // Read once, because the colour pushed below must be popped under the same condition.
  const bool flagged = verdict == DraftCheck::TooShort;
  if (flagged) {
    // The focus call applies to the next widget, so it has to come before the editor. Clearing the
    // flag makes it happen once; otherwise the editor would take the focus back in each frame.
    if (attention) {
      attention = false;
      ImGui::SetKeyboardFocusHere(0);
    }
    // Half strength at the press, settling to a steady 16% within 0.9 s.
    const ImVec4 base = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    // e falls from 1 to 0 over 0.9 s. After 0.45 s it is 0.5, which gives a strength of 0.16 +
    // 0.34 * 0.5 = 0.33.
    const double e = 1.0 - (ImGui::GetTime() - verdict_time) / 0.9;
    if (e > 0) zel::NeedFrameWithin(zel::kAnimationInterval);
    const float f = static_cast<float>(e > 0 ? 0.16 + 0.34 * e : 0.16);
    const ImVec4 warn = theme.warn_text;
    ImGui::PushStyleColor(ImGuiCol_FrameBg,
                          ImVec4(base.x + (warn.x - base.x) * f, base.y + (warn.y - base.y) * f,
                                 base.z + (warn.z - base.z) * f, base.w));
  }
  // An edit makes an open preview out of date, so it is closed rather than left showing the old
  // text.
  ImGui::BeginDisabled(busy);
  if (WrappedTextEditor("##description", description, sizeof description, kDescriptionCharacters,
                        ImVec2(-FLT_MIN, 112 * ui.scale), description_layout))
    ForgetPreview();
  ImGui::EndDisabled();
  if (flagged) ImGui::PopStyleColor();

  ImGui::PushFont(nullptr, 15);
  // Counts characters, not bytes: an accented letter stored in two bytes adds one. The colour
  // changes when the count reaches 500, so 499 is still muted.
  const std::uint64_t count = CountCharacters(description);
  TextIn(count < kDescriptionCharacters ? theme.text_muted : theme.warn_text,
         std::to_string(count) + " / " + std::to_string(kDescriptionCharacters));
  if (flagged) {
    ImGui::SameLine();
    TextIn(theme.warn_text, Tr("Please describe the problem, minimum 10 characters"));
  }
  ImGui::PopFont();
  ui.Help("What were you doing, what went wrong, and does it happen every time?");
}

void IncidentPage::DrawLogs(zel::Ui &ui, bool busy) {
  const zel::Theme &theme = ui.theme();
  // The return also protects the code below: SelectedLogSummary and DrawCrashReport index with
  // logs.size() - 1, which would wrap round to a huge number for an empty list.
  if (logs.empty()) {
    ui.Paragraph(
        "No game log is available yet, so a report cannot be sent. Start the game once and try again.");
    if (verdict == DraftCheck::NoLog) {
      WrappedIn(theme.warn_text, Tr("There is no game log to send."));
      if (attention) {
        attention = false;
        ImGui::SetScrollHereY(0.5f);
      }
    }
    return;
  }
  ui.Help("The newest logs of the game, most recent first. Only the one you choose is sent.");
  const bool portuguese = LauncherIsPortuguese();
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const GameLog &log = logs[i];
    const std::string detail = LogDateText(log.modified, portuguese) + kDot + LogSizeText(log.size);
    ui.RowLeft(log.name.c_str(), detail.c_str());
    ImGui::PushFont(nullptr, 15);
    bool any = false;
    if (const char *role = LogRoleText(log.role)) {
      TextIn(theme.accent, Tr(role));
      any = true;
    }
    if (log.crash_dump) {
      if (any) ImGui::SameLine(0, 2 * ImGui::GetStyle().ItemSpacing.x);
      TextIn(theme.warn_text, Tr("Crash detected"));
    }
    ImGui::PopFont();
    ui.RowControl();
    // The radio buttons of all rows have the same label, and ImGui tells widgets apart by their
    // ids; the row index keeps them distinct.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(busy);
    ImGui::AlignTextToFramePadding();
    // A click on the log already chosen does nothing, so it neither closes the preview nor resets
    // the crash report box. A real change also stores the path in wanted_log, because a later
    // FindLogs replaces the list and the index alone would not find the same log again.
    if (ImGui::RadioButton(Tr("Send this log"), i == selected) && i != selected) {
      SelectLog(i);
      wanted_log = log.path;
      ForgetPreview();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ui.EndRows();
  if (log_unreadable) {
    WrappedIn(theme.warn_text, Tr("That log could not be read. Choose another one and try again."));
    if (attention) {
      attention = false;
      ImGui::SetScrollHereY(0.5f);
    }
  }
  SelectedLogSummary(ui);
  DrawCrashReport(ui, busy);
}

// Needs a list that is not empty. Draws two rows in four columns: the name and the date, then the
// size and the button, with a line above and below the second row.
void IncidentPage::SelectedLogSummary(zel::Ui &ui) {
  const zel::Theme &theme = ui.theme();
  const zel::Fonts &fonts = ui.fonts();
  const GameLog &log = logs[std::min(selected, logs.size() - 1)];
  const std::string date = LogDateText(log.modified, LauncherIsPortuguese());
  const std::string size = LogSizeText(log.size);
  const char *labels[3] = {Tr("Selected log"), Tr("Last written"), Tr("Size")};
  const char *view = Tr("View selected log");
  const float s = ui.scale;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorScreenPos().x;
  const float right_edge = left + avail;
  // Never narrower than its own label (a longer translation would be cut).
  const float label_width = ImGui::CalcTextSize(view).x + 2 * ImGui::GetStyle().FramePadding.x;
  // About a third of the width, held between 280 and 360 at scale 1: a width of 900 gives 306, 600
  // gives 280 and 1200 gives 360. A wider label overrides this, and the available width overrides
  // both.
  const float button = std::min(std::max(1.0f, avail),
                                std::max(label_width, std::min(360 * s, std::max(280 * s, 0.34f * avail))));

  // CalcTextSize measures in the current font, so the labels are measured in the same bold font
  // and size in which they are drawn.
  auto bold_width = [&](const char *text) {
    ImGui::PushFont(fonts.bold, 17);
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::PopFont();
    return w;
  };
  // Without cell padding across, a label and the value beside it would touch: each of the
  // first three columns keeps a gap of two item spacings after its widest entry.
  const float gap = 2 * ImGui::GetStyle().ItemSpacing.x;
  // Each width is at least 1, because ImGui fits a fixed column to its contents when it is given
  // no positive width.
  float widths[4] = {
      std::max({1.0f, bold_width(labels[0]), bold_width(labels[2])}) + gap,
      std::max({1.0f, ImGui::CalcTextSize(log.name.c_str()).x, ImGui::CalcTextSize(size.c_str()).x}) + gap,
      std::max(1.0f, bold_width(labels[1])) + gap,
      std::max({1.0f, ImGui::CalcTextSize(date.c_str()).x, button})};
  // Too wide for the page (the first row to its date, the second to its button, which may reach
  // into the empty third cell): the log's name, which wraps, gives up the room.
  const float over = std::max(widths[0] + widths[1] + widths[2] + ImGui::CalcTextSize(date.c_str()).x,
                              widths[0] + widths[1] + button) -
                     avail;
  // With columns of 120, 400 and 130, a date of 140, a button of 280 and 700 available, the rows
  // need 790 and 800. That is 100 too many, and the name column shrinks to 300.
  if (over > 0) widths[1] = std::max(gap + 1.0f, widths[1] - over);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 5 * s));
  // Without NoClip the lines across the whole table and the button that reaches back over the
  // third cell would be cut at their own column.
  if (ImGui::BeginTable("##selected_log", 4, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_NoClip)) {
    for (int c = 0; c < 4; ++c) ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, widths[c]);
    auto label = [&](const char *text) {
      ImGui::PushFont(fonts.bold, 17);
      ImGui::TextUnformatted(text);
      ImGui::PopFont();
    };
    auto value = [&](const std::string &text) {
      ImGui::PushStyleColor(ImGuiCol_Text, theme.text_muted);
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    };
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    label(labels[0]);
    ImGui::TableSetColumnIndex(1);
    value(log.name);
    ImGui::TableSetColumnIndex(2);
    label(labels[1]);
    ImGui::TableSetColumnIndex(3);
    value(date);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImU32 line = zel::Col(theme.line);
    // The cell's vertical padding is taken off again, so the line lies on the border between the
    // rows and not against the text.
    const float top = std::floor(ImGui::GetCursorScreenPos().y - 5 * s);
    draw->AddLine(ImVec2(left, top), ImVec2(right_edge, top), line, 1.0f);
    label(labels[2]);
    ImGui::TableSetColumnIndex(1);
    value(size);
    // The button ends at the right edge; it may reach back over the empty third cell.
    ImGui::TableSetColumnIndex(2);
    // In the example above this cell starts at 120 + 300 = 420, which leaves 280 up to the right
    // edge, just the button's width. With less room the button shrinks rather than pass the start
    // of the cell.
    const float x = ImGui::GetCursorScreenPos().x;
    const float width = std::min(button, std::max(1.0f, right_edge - x));
    ImGui::SetCursorScreenPos(ImVec2(right_edge - width, ImGui::GetCursorScreenPos().y));
    if (ImGui::Button(view, ImVec2(width, 0))) zel::OpenUrl(log.path.string());
    // Refers to the last item drawn, so it must directly follow the button.
    const float bottom = std::floor(ImGui::GetItemRectMax().y);
    draw->AddLine(ImVec2(left, bottom), ImVec2(right_edge, bottom), line, 1.0f);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void IncidentPage::DrawCrashReport(zel::Ui &ui, bool busy) {
  const GameLog &log = logs[std::min(selected, logs.size() - 1)];
  if (!log.crash_dump) return;
  const bool usable = log.dump_check == DumpCheck::Usable;
  // A dump that failed its check still shows the box, disabled, and the help text below says why
  // only the log goes out.
  ImGui::BeginDisabled(busy || !usable);
  if (ImGui::Checkbox(Tr("Attach crash report"), &attach_crash_report)) ForgetPreview();
  ImGui::EndDisabled();
  ui.Help(
      usable
          ? "Includes the crash dump to help diagnose the problem. A crash dump may contain process memory "
            "used for diagnostics, and it is not filtered like the log."
          : "The crash dump of this session cannot be sent, so only the log is.");
}

void IncidentPage::DrawPreview(zel::Ui &ui, const ReportFacts &facts, bool busy) {
  // Taken before the button, so its text matches the state it will toggle; the box below tests the
  // package again and so opens or closes in the same frame.
  const bool open = preview_package != nullptr;
  ImGui::BeginDisabled(busy);
  if (ui.ButtonRow("Preview", "Shows exactly what will be sent, after the privacy filter.",
                   PreviewButtonText(open), false))
    TogglePreview(facts);
  ImGui::EndDisabled();
  ui.EndRows();
  if (preview_package)
    WrappedTextView("##preview", preview_text, ImVec2(-FLT_MIN, 300 * ui.scale), preview_layout);
}

// Closes an open preview, or checks the draft and builds the package whose text is shown. When no
// package comes, the preview stays closed, and the verdict or log_unreadable carries the reason to
// the next draw.
void IncidentPage::TogglePreview(const ReportFacts &facts) {
  if (preview_package) {
    ForgetPreview();
    return;
  }
  if (!AcceptDraft()) return;
  preview_package = BuildPackage(facts);
  if (preview_package) preview_text = IncidentPreviewText(*preview_package);
}

// Records the time so that the warning colour starts at full strength again at each press, and
// raises attention so that the next draw moves the focus or the view to the problem once.
bool IncidentPage::AcceptDraft() {
  verdict = CheckDraft(description, !logs.empty());
  verdict_time = ImGui::GetTime();
  attention = verdict != DraftCheck::Ready;
  return verdict == DraftCheck::Ready;
}

// Called whenever the description, the chosen log or the crash report choice changes, so an open
// preview always belongs to the current draft. The message about an unreadable log goes with it.
void IncidentPage::ForgetPreview() {
  preview_package.reset();
  preview_text.clear();
  log_unreadable = false;
}

// Returns null for an empty list, or when the log gives no package. Reads the log and gathers the
// private facts on the calling thread.
std::shared_ptr<IncidentPackage> IncidentPage::BuildPackage(const ReportFacts &facts) {
  log_unreadable = false;
  if (logs.empty()) return nullptr;
  // The log folder may lie anywhere (a log folder named on the command line), and the log
  // names it in its first lines; a relative one is where the logs are found from here.
  std::error_code ec;
  const std::filesystem::path logs_folder = std::filesystem::absolute(places.logs_folder, ec);
  const PrivateFacts private_facts =
      GatherPrivateFacts(places.private_folders, ec ? std::vector<std::filesystem::path>{}
                                                    : std::vector<std::filesystem::path>{logs_folder});
  const GameLog &log = logs[std::min(selected, logs.size() - 1)];
  // The box alone does not decide: the dump must also exist and have passed its check.
  const bool attach = attach_crash_report && log.crash_dump && log.dump_check == DumpCheck::Usable;
  if (std::optional<IncidentPackage> package =
          BuildIncidentPackage(description, log, facts, private_facts, attach))
    return std::make_shared<IncidentPackage>(std::move(*package));
  // FindLogs replaces the list, so the log reference above must not be used after it. It leaves
  // log_unreadable as set here, and DrawLogs then shows the message beside the fresh list.
  log_unreadable = true;
  attention = true;
  FindLogs();
  return nullptr;
}

// Draw calls this in each frame until a scan has been collected; the test for a running record
// keeps that to one scan at a time.
void IncidentPage::StartLogScan() {
  if (log_scan) return;
  auto record = std::make_shared<LogScan>();
  log_scan = record;
  // The worker gets copies of the paths and a share of the record, never the page itself, so the
  // page may go away while the scan runs.
  auto body = [record, folder = places.logs_folder, current = places.current_log, wanted = wanted_log] {
    record->logs = FindGameLogs(folder, current, kLogLimit, wanted);
    record->done.exchange(true);
  };
  if (!start_worker(body)) {
    // No thread: the scan is done here, once, rather than never.
    if (service.log) service.log("Bug report: could not start the log scan; scanning now");
    record->logs = FindGameLogs(places.logs_folder, places.current_log, kLogLimit, wanted_log);
    record->done.exchange(true);
  }
}

// The worker sets done after it has stored the logs, so once done reads true the list is complete
// and no longer written to, and may be moved out.
void IncidentPage::CollectLogScan() {
  if (!log_scan || !log_scan->done.load()) return;
  logs = std::move(log_scan->logs);
  log_scan.reset();
  scanned = true;
  selected = ChooseGameLog(logs, wanted_log);
  attach_crash_report = !logs.empty() && DefaultAttachCrashReport(logs[std::min(selected, logs.size() - 1)]);
}

// The same scan on the calling thread, for when the new list is needed at once. The index and the
// crash report choice are set again, since the old ones belonged to the old list.
void IncidentPage::FindLogs() {
  logs = FindGameLogs(places.logs_folder, places.current_log, kLogLimit, wanted_log);
  scanned = true;
  selected = ChooseGameLog(logs, wanted_log);
  attach_crash_report = !logs.empty() && DefaultAttachCrashReport(logs[std::min(selected, logs.size() - 1)]);
}

// Leaves wanted_log alone; the caller sets it when the choice is to outlast a new scan. An index
// past the end turns the crash report off.
void IncidentPage::SelectLog(std::size_t index) {
  selected = index;
  attach_crash_report = index < logs.size() && DefaultAttachCrashReport(logs[index]);
}

// Before the first scan is collected only the wish is stored, and CollectLogScan chooses by it;
// afterwards the list is searched again at once.
void IncidentPage::ChooseRunningLog() {
  wanted_log = places.current_log;
  ForgetPreview();
  if (scanned) FindLogs();
}

void IncidentPage::ChooseLevelLog(const std::string &package_id, const std::string &scene) {
  const std::filesystem::path found = FindLevelLog(places.logs_folder, places.current_log, package_id, scene);
  wanted_log = found.empty() ? places.current_log : found;
  ForgetPreview();
  if (scanned) FindLogs();
}

}  // namespace dvh
