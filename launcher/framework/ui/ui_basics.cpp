// The page interface's basic operations: accessors, status, labels, key capture, task rows,
// help and links.
#include <cfloat>
#include <cstdio>

#include "chrome_parts.h"
#include "frame_need.h"
#include "launcher.h"
#include "task.h"
#include "translate.h"

namespace zel {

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

void Ui::BeginPage() {
  in_rows = false;
  table_count = 0;
}

void Ui::RowLabel(const char *label, const char *help, float size, const ImVec4 *colour) {
  if (label && *label) {
    ImGui::PushFont(fonts().bold, size);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, U(3)));
    ImGui::PushStyleColor(ImGuiCol_Text, colour ? *colour : theme().text);
    ImGui::TextUnformatted(Translate(label));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  if (help && *help) {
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
    float gap = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y - row_top;
    ImGui::TableSetColumnIndex(1);
    gap -= ImGui::GetFrameHeight();
    if (gap > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap / 2);
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
}

void Ui::BeginRowLines() {
  row_lines.clear();
  line_left = ImGui::GetCursorScreenPos().x;
  line_right = line_left + ImGui::GetContentRegionAvail().x;
}

bool Ui::AccentButton(const char *text, ImVec2 size) {
  const Theme &t = theme();
  ImGui::PushStyleColor(ImGuiCol_Button, t.action);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.action_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.action_active);
  ImGui::PushStyleColor(ImGuiCol_Text, t.action_text);
  const bool clicked = ImGui::Button(Translate(text), size);
  ImGui::PopStyleColor(4);
  return clicked;
}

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
  const float shown = f >= 0 ? f : -static_cast<float>(ImGui::GetTime());
  const ImGuiStyle &style = ImGui::GetStyle();
  const float bar = ImGui::GetContentRegionAvail().x - U(90) - style.ItemSpacing.x;
  // A label wider than the bar would be cut: it goes on its own line above, the bar keeps the
  // percentage.
  std::string overlay = text;
  if (ImGui::CalcTextSize(text.c_str()).x > bar - 2 * style.FramePadding.x) {
    ImGui::TextWrapped("%s", label.c_str());
    overlay = f >= 0 ? ProgressText("", f).substr(1) : std::string();
  }
  ImGui::ProgressBar(shown, ImVec2(bar, 0), overlay.c_str());
  ImGui::SameLine();
  const bool cancelling = task.cancel.load();
  ImGui::BeginDisabled(cancelling);
  const std::string cancel = std::string(Translate("Cancel")) + "##task";
  if (ImGui::Button(cancel.c_str(), ImVec2(-FLT_MIN, 0))) task.cancel.store(true);
  ImGui::EndDisabled();
  return true;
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
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ts);
  ImGui::PopFont();
}

}  // namespace zel
