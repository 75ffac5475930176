// The page interface's basic operations: accessors, status, labels, key capture, task rows,
// help and links.
#include <cfloat>
#include <cstdio>
#include <string_view>

#include "chrome_parts.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "launcher.h"
#include "task.h"
#include "translate.h"

namespace zel {

// Supplies the elements that pages and larger widgets are put together from, reading theme, faces
// and settings from the launcher's configuration on each call. A row draws its label block with
// RowLabel, after which RowControl measures that block and moves to the second column. Key capture
// carries its state from frame to frame in capture_id and capture_frame, while TaskProgress polls
// a task that runs on another thread. FitEnd and FitStart measure in the current font, so the font
// that will draw the text must already be pushed.
const Theme &Ui::theme() const {
  return owner->config.theme;
}
const Fonts &Ui::fonts() const {
  return owner->config.fonts;
}
SettingsStore *Ui::settings() {
  return owner->config.settings;
}
void Ui::SetStatus(std::string text, double seconds) {
  owner->SetStatus(std::move(text), seconds);
}

// Restarting the count gives a page's tables the same names in each frame, and ImGui finds a
// table's kept state by its name. Nothing is closed here, so the previous page must have ended its
// own table.
void Ui::BeginPage() {
  in_rows = false;
  table_count = 0;
}

void Ui::RowLabel(const char *label, const char *help, float size, const ImVec4 *colour) {
  if (label && *label) {
    ImGui::PushFont(fonts().bold, size);
    // ImGui adds the spacing in force when an item is submitted, so this has to be pushed before
    // the label to leave 3 units between it and the help.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, U(3)));
    ImGui::PushStyleColor(ImGuiCol_Text, colour ? *colour : theme().text);
    // A label longer than its column wraps there, as the help below it does.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - U(16));
    ImGui::TextUnformatted(Translate(label));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  if (help && *help) {
    // A null font keeps the current face and changes only its size.
    ImGui::PushFont(nullptr, 15);
    ImGui::PushStyleColor(ImGuiCol_Text, theme().text_muted);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - U(16));
    ImGui::TextUnformatted(Translate(help));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
}

void Ui::RowControl() {
  if (in_rows) {
    // The cursor stands one item spacing below the label block, so this is the block's height. It
    // must be read before the column changes. With a block of 50 pixels and a frame of 30, the
    // control moves down by 10; a block lower than the frame moves nothing.
    float gap = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y - row_top;
    ImGui::TableSetColumnIndex(1);
    gap -= ImGui::GetFrameHeight();
    if (gap > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap / 2);
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
}

// The left and right ends are taken once, in screen pixels, so call this with the cursor at the
// table's left edge and before any line is added.
void Ui::BeginRowLines() {
  row_lines.clear();
  line_left = ImGui::GetCursorScreenPos().x;
  line_right = line_left + ImGui::GetContentRegionAvail().x;
}

void Ui::FocusNext() {
  // SetKeyboardFocusHere without its activation, and with the focus frame left as it is: a
  // text field the focus lands on is not entered, and a player on the mouse gets no frame.
  ImGuiContext &g = *GImGui;
  ImGui::SetNavWindow(ImGui::GetCurrentWindow());
  ImGui::NavMoveRequestSubmit(ImGuiDir_None, ImGuiDir_Down,
                              ImGuiNavMoveFlags_IsTabbing | ImGuiNavMoveFlags_FocusApi |
                                  ImGuiNavMoveFlags_NoSetNavCursorVisible,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  g.NavTabbingDir = 1;
  // The counter runs down over the focusable items that follow, so 1 picks the first of them.
  g.NavTabbingCounter = 1;
}

// Pushes exactly four colours; AccentButton's PopStyleColor(4) depends on that number.
void Ui::PushAccentColours() {
  const Theme &t = theme();
  ImGui::PushStyleColor(ImGuiCol_Button, t.action);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.action_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.action_active);
  ImGui::PushStyleColor(ImGuiCol_Text, t.action_text);
}

bool Ui::AccentButton(const char *text, ImVec2 size) {
  PushAccentColours();
  const bool clicked = ImGui::Button(Translate(text), size);
  ImGui::PopStyleColor(4);
  return clicked;
}

// One capture can wait at a time for the whole Ui: clicking another capture button overwrites
// capture_id, and the first one shows its key name again. Clicking the waiting button cancels, as
// Escape does. The comparison uses the bare `id`, not ImGui's id stack, so ids must differ between
// captures.
std::optional<ImGuiKey> Ui::KeyCapture(const char *id, const std::string &current, float width) {
  std::optional<ImGuiKey> result;
  ImGui::PushID(id);
  if (capture_id != id) {
    const char *label = current.empty() ? Translate("(none)") : Translate(current.c_str());
    if (ImGui::Button(label, ImVec2(width, 0))) {
      capture_id = id;
      capture_frame = ImGui::GetFrameCount();
    }
  } else if (AccentButton("Press a key...  (Esc cancels)", ImVec2(width, 0))) {
    capture_id.clear();
  } else if (ImGui::GetFrameCount() > capture_frame) {
    // Keys are read from the frame after the click, so the click never counts as the key.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      capture_id.clear();
    } else {
      // The range ends before the gamepad keys, and the mouse buttons lie beyond those, so only
      // keyboard keys are taken. If several go down in one frame, the lowest enum value wins.
      for (int k = ImGuiKey_Tab; k < ImGuiKey_GamepadStart; ++k) {
        if (ImGui::IsKeyPressed(static_cast<ImGuiKey>(k), false)) {
          capture_id.clear();
          result = static_cast<ImGuiKey>(k);
          break;
        }
      }
    }
  }
  ImGui::PopID();
  return result;
}

// A negative fraction means the progress is unknown and leaves out the percentage: "Copying" with
// 0.42 gives "Copying 42%", with -1 just "Copying". The result is cut at 159 bytes.
std::string ProgressText(const std::string &label, float fraction) {
  char text[160];
  if (fraction >= 0)
    std::snprintf(text, sizeof text, "%s %.0f%%", label.c_str(), fraction * 100.0);
  else
    std::snprintf(text, sizeof text, "%s", label.c_str());
  return text;
}

bool Ui::TaskProgress(Task &task) {
  if (task.state.load() != Task::State::Running) return false;
  // The job moves the bar from its own thread.
  NeedFrameWithin(kAnimationInterval);
  const float f = task.fraction();
  const std::string label = Translate(task.label().c_str());
  const std::string text = ProgressText(label, f);
  // ImGui draws a negative fraction as a moving, indeterminate bar, and the growing time is what
  // moves it.
  const float shown = f >= 0 ? f : -static_cast<float>(ImGui::GetTime());
  const ImGuiStyle &style = ImGui::GetStyle();
  const float bar = ImGui::GetContentRegionAvail().x - U(90) - style.ItemSpacing.x;
  // A label wider than the bar would be cut: the bar keeps the percentage and the label goes
  // on its own lines below it, so the bar and its Cancel button never move between stages.
  const bool below = ImGui::CalcTextSize(text.c_str()).x > bar - 2 * style.FramePadding.x;
  // With an empty label ProgressText returns " 42%", and substr(1) drops the leading space.
  // Without a known fraction the bar stays blank and the label below says it all.
  const std::string overlay = !below ? text : f >= 0 ? ProgressText("", f).substr(1) : std::string();
  ImGui::ProgressBar(shown, ImVec2(bar, 0), overlay.c_str());
  ImGui::SameLine();
  const bool cancelling = task.cancel.load();
  ImGui::BeginDisabled(cancelling);
  const std::string cancel = std::string(Translate("Cancel")) + "##task";
  // This only raises a flag. The row stays, with the button disabled from the next frame, until
  // the task's state is no longer Running.
  if (ImGui::Button(cancel.c_str(), ImVec2(-FLT_MIN, 0))) task.cancel.store(true);
  ImGui::EndDisabled();
  if (below) ImGui::TextWrapped("%s", label.c_str());
  return true;
}

namespace {

constexpr const char *kEllipsis = "\xE2\x80\xA6";

float TextWidth(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}
// Bytes of the form 10xxxxxx continue a UTF-8 character: 0xA9 & 0xC0 is 0x80, while the lead byte
// 0xC3 gives 0xC0. Both fitters move a cut off such bytes in the direction that shortens the kept
// text.
bool Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string FitEnd(const std::string &text, float width) {
  if (TextWidth(text) <= width) return text;
  // The longest head that fits beside the ellipsis, found by halving over byte counts.
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    // Rounding up is needed because lo = mid must make progress: with lo 3 and hi 4, rounding down
    // would give 3 again and never end.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (TextWidth(std::string_view(text).substr(0, mid)) + TextWidth(kEllipsis) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && lo < text.size() && Continuation(text[lo])) --lo;
  // When no character fits, lo is 0 and the ellipsis stands alone, even if it is wider than
  // `width`.
  return text.substr(0, lo) + kEllipsis;
}

std::string FitStart(const std::string &text, float width) {
  if (TextWidth(text) <= width) return text;
  // The shortest start offset whose tail fits behind the ellipsis.
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    // Rounding down suits this direction: with lo 3 and hi 4, mid is 3, and either branch ends the
    // search.
    const std::size_t mid = (lo + hi) / 2;
    if (TextWidth(kEllipsis) + TextWidth(std::string_view(text).substr(mid)) <= width)
      hi = mid;
    else
      lo = mid + 1;
  }
  while (lo < text.size() && Continuation(text[lo])) ++lo;
  return kEllipsis + text.substr(lo);
}

bool BeginFittedCombo(const char *id, const std::string &preview, ImGuiComboFlags flags) {
  const ImGuiStyle &style = ImGui::GetStyle();
  // The arrow button takes a square of the frame's height, and the text has padding on both sides.
  // CalcItemWidth honours a width set by SetNextItemWidth, so that call must come first.
  const float room = ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - 2 * style.FramePadding.x;
  const std::string shown = FitEnd(preview, room);
  const bool open = ImGui::BeginCombo(id, shown.c_str(), flags);
  if (!open && shown != preview && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
    ImGui::SetTooltip("%s", preview.c_str());
  return open;
}

void Ui::Help(const char *text) {
  ImGui::PushFont(nullptr, 15);
  ImGui::PushStyleColor(ImGuiCol_Text, theme().text_muted);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(Translate(text));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void Ui::Link(const char *text, const std::string &url) {
  ImGui::PushFont(nullptr, 15);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float size = ImGui::GetFontSize();
  ImFont *font = ImGui::GetFont();
  const ImVec2 ts = ImGui::CalcTextSize(text);
  LinkText(ImGui::GetWindowDrawList(), text, pos, font, size, Col(theme().link), text, url);
  // The cursor goes back to the start and the text's area is reserved, so the next element follows
  // below the link whatever LinkText did to the cursor.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ts);
  ImGui::PopFont();
}

}  // namespace zel
