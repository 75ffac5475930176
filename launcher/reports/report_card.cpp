// My reports' opened report: the card with its summary, the developer's message, the test
// question, the facts, the actions with the removal question, and what was sent.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "imgui_internal.h"
#include "launcher_text.h"
#include "my_reports.h"
#include "report_page_texts.h"
#include "report_texts.h"
#include "theme.h"
#include "ui.h"

namespace dvh {
namespace {

// The outline of the card and of the message box: about one pixel per UI scale step, at least 2.
float BorderThickness(float scale) {
  // The scale is rounded to the nearest whole number and one is added: 1.0 gives 2, 1.5 gives 3,
  // 2.5 gives 4. Below 0.5 `f` is 0 and the result stays 2.
  const float f = std::floor(scale + 0.5f);
  return f > 1 ? f + 1 : 2;
}

// The null font keeps the current typeface and changes only the size; a wrap position of 0 wraps
// at the right edge of the window or table column.
void TextAt(float size, const ImVec4 &colour, const char *text, bool wrapped) {
  ImGui::PushFont(nullptr, size);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  if (wrapped) ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text);
  if (wrapped) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void BoldLine(zel::Ui &ui, float size, const char *text) {
  ImGui::PushFont(ui.fonts().bold, size);
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

std::string DateOf(std::int64_t milliseconds) {
  return LogDateText(milliseconds / 1000, LauncherIsPortuguese());
}

// One row of a two-column table: the label in bold and the value, each wrapped at its column edge.
void Fact(zel::Ui &ui, const char *label, const std::string &value, bool emphasised) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushFont(ui.fonts().bold, 16);
  // A label longer than its column (Portuguese at the narrow window) wraps instead of being cut.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(Tr(label));
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::TableSetColumnIndex(1);
  ImGui::PushStyleColor(ImGuiCol_Text, emphasised ? ui.theme().text : ui.theme().text_muted);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(value.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace

// The 0.4 share is applied last and so beats the 280 minimum, which keeps the button from crowding
// out the summary. At scale 1, 600 available gives 240, 800 gives 280, 1000 gives 340 and 1200
// stops at 360.
float SummaryActionWidth(float available, float scale) {
  return std::min(0.4f * available, std::min(360 * scale, std::max(280 * scale, 0.34f * available)));
}

// At scale 1, 400 available gives the minimum of 130, 600 gives 168 and 1000 stops at 220.
float FactLabelWidth(float available, float scale) {
  return std::min(220 * scale, std::max(130 * scale, 0.28f * available));
}

// Draws the content first and the card behind it afterwards, because the card's height is known
// only once everything inside is laid out. Presses that close or remove the report are handed back
// as tickets in open_request and remove_request.
void MyReports::DrawExpanded(zel::Ui &ui, const TrackedReport &report, std::size_t index,
                             std::string &open_request, std::string &remove_request) {
  const zel::Theme &theme = ui.theme();
  const float s = ui.scale;
  ui.EndRows();
  // MarkSeen clears message_unseen in the history entry, so the ticket is remembered first;
  // DrawMessage uses it to keep showing "New reply" in later frames. MarkSeen is true only when it
  // cleared a flag, so the history is not saved on each frame.
  if (report.message_unseen) reply_shown = report.ticket;
  if (history.MarkSeen(report.ticket)) SaveHistory();

  ImDrawList *draw = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  // Channel 1 takes the content and channel 0 the background; Merge puts channel 0 underneath even
  // though it is filled last.
  splitter.Split(draw, 2);
  splitter.SetCurrentChannel(draw, 1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (scroll_to_expanded) {
    scroll_to_expanded = false;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // A card whose top is already well in view is not moved: with a view from y 100 to 700 at
    // scale 1, a top at 300 stays, while one at 580 is past 560 and scrolls.
    if (top.y < window->InnerRect.Min.y || top.y > window->InnerRect.Max.y - 140 * s)
      ImGui::SetScrollHereY(0.1f);
  }
  ImGui::PushID(static_cast<int>(index));
  ImGui::Dummy(ImVec2(0, 12 * s));
  ImGui::Indent(12 * s);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  // Indent moves only the left edge, so the right edge is pulled in by hand for tables, wrapping
  // and the available width. The same 12 * s is added back after the content; without that,
  // whatever follows in the window would be narrower.
  window->WorkRect.Max.x -= 12 * s;
  window->ContentRegionRect.Max.x -= 12 * s;

  const float available = ImGui::GetContentRegionAvail().x;
  if (ImGui::BeginTable("##summary", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("summary", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                            SummaryActionWidth(available, s));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const float summary_top = ImGui::GetCursorPosY();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3 * s));
    ImGui::PushFont(ui.fonts().bold, 17);
    ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
    ImGui::TextUnformatted(report.ticket.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopStyleVar();
    TextAt(15, theme.text_muted, ReportPreview(report.description).c_str(), true);
    TextAt(15, theme.accent, StatusText(report).c_str(), true);
    TextAt(15, theme.text_muted, DateOf(report.submitted_at).c_str(), true);
    const float summary_height = ImGui::GetCursorPosY() - summary_top;
    ImGui::TableSetColumnIndex(1);
    // Centres the button against the summary, whose height still includes one trailing item
    // spacing: 104 with spacing 4 and a button of 30 gives (104 - 4 - 30) / 2 = 35. A negative
    // lift is skipped, so the button does not start above its cell.
    const float lift = (summary_height - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight()) / 2;
    if (lift > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + lift);
    if (ImGui::Button(Tr("Close details"), ImVec2(-FLT_MIN, 0))) open_request = report.ticket;
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 8 * s));
  if (report.unavailable) {
    TextAt(15, theme.warn_text,
           Tr("This report was removed from the online service. The last known status is shown."), true);
    ImGui::Dummy(ImVec2(0, 8 * s));
  }
  if (!report.player_message.empty()) {
    DrawMessage(ui, report);
    ImGui::Dummy(ImVec2(0, 8 * s));
  }
  DrawPlayerTest(ui, report);

  if (ImGui::BeginTable("##facts", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                            FactLabelWidth(available, s));
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    // Null for a status that is not in the launcher's table; the row then shows the raw word.
    const char *status = ReportStatusText(report.status);
    Fact(ui, "Report ID", report.ticket, false);
    Fact(ui, "Submitted", DateOf(report.submitted_at), false);
    Fact(ui, "Description", report.description, false);
    Fact(ui, "Selected log", report.log_file, false);
    Fact(ui, "Game build", report.game_build, false);
    Fact(ui, "Launcher version", report.launcher_version, false);
    Fact(ui, "Status", status ? std::string(Tr(status)) : report.status, false);
    Fact(ui, "Status updated", DateOf(report.status_updated_at), false);
    if (report.status == "fixed" && !report.fixed_version.empty())
      Fact(ui, "Fixed in version", report.fixed_version, true);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 8 * s));
  DrawActions(ui, report, remove_request);
  if (sent_ticket == report.ticket) DrawSentReport(ui);
  ImGui::Dummy(ImVec2(0, 12 * s));
  // The last Dummy leaves the cursor one item spacing below the content, and the card should end
  // before that gap.
  const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;

  window->WorkRect.Max.x += 12 * s;
  window->ContentRegionRect.Max.x += 12 * s;
  ImGui::Unindent(12 * s);
  splitter.SetCurrentChannel(draw, 0);
  const float b = BorderThickness(s);
  const ImVec2 a(std::floor(top.x), std::floor(top.y));
  const ImVec2 z(std::floor(top.x + width), std::floor(bottom));
  draw->AddRectFilled(a, z, zel::Col(theme.line_strong), 12 * s);
  // The border is what stays visible of the larger rectangle around the smaller one. The inner
  // radius shrinks by the same `b`, 12 to 10 at scale 1, so the outline keeps its thickness round
  // the corners.
  const ImVec2 ia(a.x + b, a.y + b), iz(z.x - b, z.y - b);
  draw->AddRectFilled(ia, iz, zel::Col(theme.surface), 12 * s - b);
  draw->AddRectFilled(ia, iz, zel::Col(theme.control, 0.35f), 12 * s - b);
  splitter.Merge(draw);
  ImGui::PopID();
}

// Measures the heading, pill and wrapped text first, then paints at computed positions straight
// into the draw list. That does not move the layout cursor, so the closing Dummy reserves the
// box's size; without it the next item would be drawn over the box.
void MyReports::DrawMessage(zel::Ui &ui, const TrackedReport &report) {
  const zel::Theme &theme = ui.theme();
  const zel::Fonts &fonts = ui.fonts();
  const float s = ui.scale;
  const float p = 12 * s, g = 4 * s, r = 8 * s;
  const float w = ImGui::GetContentRegionAvail().x;
  const bool pill = reply_shown == report.ticket;
  const char *pill_text = Tr("New reply");
  ImGui::PushFont(fonts.bold, 15);
  const ImVec2 pill_size_text = ImGui::CalcTextSize(pill_text);
  ImGui::PopFont();
  const float pill_h = g + pill_size_text.y, pill_w = pill_size_text.x + 16 * s;
  ImGui::PushFont(fonts.bold, 17);
  const float head_line = ImGui::GetTextLineHeight();
  ImGui::PopFont();
  const float h = std::max(pill ? pill_h : 0.0f, head_line);
  // Padding on both sides and the accent bar come off the width: 400 at scale 1 leaves 372. The
  // minimum of 1 matters in a very narrow window, since a wrap width of 0 or less turns wrapping
  // off.
  const float wrap = std::max(1.0f, w - 2 * p - g);
  ImGui::PushFont(fonts.regular, 16);
  ImFont *regular = ImGui::GetFont();
  const float regular_size = ImGui::GetFontSize();
  const float t = ImGui::CalcTextSize(report.player_message.c_str(), nullptr, false, wrap).y;
  ImGui::PopFont();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 a(std::floor(o.x), std::floor(o.y));
  const ImVec2 z(std::floor(o.x + w), std::floor(o.y + p + h + 6 * s + t + p));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(a, z, zel::Col(theme.accent, 0.12f), r);
  draw->AddRect(a, z, zel::Col(theme.accent, pill ? 1.0f : 0.45f), r, 0, BorderThickness(s));
  draw->AddRectFilled(a, ImVec2(a.x + g, z.y), zel::Col(theme.accent), r, ImDrawFlags_RoundCornersLeft);
  draw->AddText(fonts.bold, 17, ImVec2(o.x + g + p, o.y + p + (h - head_line) / 2), zel::Col(theme.accent),
                Tr("Message from developer"));
  if (pill) {
    const ImVec2 pa(z.x - p - pill_w, o.y + p + (h - pill_h) / 2);
    draw->AddRectFilled(pa, ImVec2(pa.x + pill_w, pa.y + pill_h), zel::Col(theme.accent), pill_h / 2);
    draw->AddText(fonts.bold, 15, ImVec2(pa.x + 8 * s, pa.y + (pill_h - pill_size_text.y) / 2),
                  zel::Col(theme.accent_text), pill_text);
  }
  draw->AddText(regular, regular_size, ImVec2(o.x + g + p, o.y + p + h + 6 * s), zel::Col(theme.text),
                report.player_message.c_str(), nullptr, wrap);
  ImGui::Dummy(ImVec2(w, z.y - a.y));
}

void MyReports::DrawPlayerTest(zel::Ui &ui, const TrackedReport &report) {
  const zel::Theme &theme = ui.theme();
  const PlayerTest state = PlayerTestOf(report);
  if (state == PlayerTest::None) return;
  if (state == PlayerTest::Asked) {
    BoldLine(ui, 17, Tr("Did this fix the issue?"));
    const ImGuiStyle &style = ImGui::GetStyle();
    // A pending answer disables both buttons whichever report it is for, while "Sending..."
    // appears only under the report it belongs to.
    const bool sending = feedback_send != nullptr;
    ImGui::BeginDisabled(sending);
    const char *yes = Tr("Yes, fixed");
    const char *no = Tr("No, still happening");
    if (ImGui::Button(yes, ImVec2(ImGui::CalcTextSize(yes).x + 2 * style.FramePadding.x, 0)))
      SendFeedback(report, kTestFixed);
    const float no_width = ImGui::CalcTextSize(no).x + 2 * style.FramePadding.x;
    ImGui::SameLine();
    // When the second button does not fit beside the first, NewLine cancels SameLine: 172 left for
    // a button of 190 puts it on its own row.
    if (ImGui::GetContentRegionAvail().x < no_width) ImGui::NewLine();
    if (ImGui::Button(no, ImVec2(no_width, 0))) SendFeedback(report, kTestNotFixed);
    ImGui::EndDisabled();
    if (feedback_send && feedback_send->ticket == report.ticket)
      TextAt(15, theme.text_muted, Tr("Sending..."), false);
    else if (feedback_failed_ticket == report.ticket)
      TextAt(15, theme.warn_text,
             Tr(feedback_failed_outcome == FeedbackOutcome::Unreachable
                    ? "Could not reach the online service. Your answer was not sent."
                    : "Your answer could not be sent. Try again later."),
             true);
  } else if (state == PlayerTest::ConfirmedFixed) {
    TextAt(15, theme.accent, Tr("You confirmed that this issue is fixed"), true);
  } else {
    BoldLine(ui, 17, Tr("The issue is still happening"));
    TextAt(15, theme.text_muted, Tr("Please send a new Bug Report so we can receive fresh logs"), true);
    if (ImGui::Button(Tr("Send a new report"))) new_report_wanted = true;
  }
  ImGui::Dummy(ImVec2(0, 8 * ui.scale));
}

void MyReports::DrawActions(zel::Ui &ui, const TrackedReport &report, std::string &remove_request) {
  const bool open = sent_ticket == report.ticket;
  const bool loading = open && sent_read != nullptr;
  ImGui::BeginDisabled(loading);
  const bool pressed = ImGui::Button(Tr(loading ? "Loading..." : open ? "Hide report" : "What was sent"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ConfirmRemoval(ui)) remove_request = report.ticket;
  TextAt(15, ui.theme().text_muted,
         Tr("Removes it from this list only. The report stays with the developer."), false);
  // `open` still holds the state the button's label was chosen from, so the action matches what
  // the player pressed.
  if (pressed) {
    if (open)
      ForgetSentReport();
    else
      ReadSentReport(report);
  }
}

bool MyReports::ConfirmRemoval(zel::Ui &ui) {
  // ConfirmPopup is called on each frame the row is drawn, as the popup stays open after the
  // press. Both calls need the same ID scope, which the PushID in DrawExpanded sets per report.
  if (ImGui::Button(Tr("Remove from this PC"))) ImGui::OpenPopup("##remove");
  return ui.ConfirmPopup("##remove", "Remove this report from this PC?", "Remove", "Cancel");
}

void MyReports::DrawSentReport(zel::Ui &ui) {
  // With no missing mark and no text, nothing is drawn.
  if (sent_missing) TextAt(15, ui.theme().warn_text, Tr("This report is no longer available online."), false);
  if (!sent_text.empty()) WrappedTextView("##sent", sent_text, ImVec2(-FLT_MIN, 300 * ui.scale), sent_layout);
}

}  // namespace dvh
