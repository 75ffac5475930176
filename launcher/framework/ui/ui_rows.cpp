// Rows, free elements, settings widgets, buttons and the confirmation dialog of the page
// interface.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop.h"
#include "launcher.h"
#include "settings_store.h"
#include "translate.h"

namespace zel {

// Rounds to the nearest step counted from min, not from zero: with min 2, max 10 and step 3, a v
// of 7 has offset 5, which snaps to 6 and gives 8. A step of 1 or less returns v untouched,
// without clamping.
int SnapToStep(int v, int min, int max, int step) {
  if (step > 1) {
    // The sums run in 64 bits because v - min can overflow an int when the range is wide.
    const long long offset = static_cast<long long>(v) - min;
    const long long snapped = (offset + step / 2) / step * step;
    // Rounding up can pass max when the range is no multiple of step: min 0, max 10, step 4 turns
    // 10 into 12, and the clamp brings it back to 10. So max stays reachable even when it lies off
    // the grid.
    v = static_cast<int>(std::clamp<long long>(min + snapped, min, max));
  }
  return v;
}

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 character.
static std::size_t Utf8Prefix(const std::string &text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[n] is the first byte left out, and it exists because the text is longer than limit. For
  // "aé" (bytes 61 C3 A9) and a limit of 2, text[2] is a continuation byte, so n falls to 1 and
  // only "a" is kept.
  std::size_t n = limit;
  // Step back over continuation bytes to the start of the character the cut would split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Closes the open row table and draws its separators; without an open table it does nothing, so
// callers need not check. Everything that is not a row calls it first, otherwise it would land
// inside a table cell.
void Ui::EndRows() {
  if (!in_rows) return;
  ImGui::EndTable();
  in_rows = false;
  // Must directly follow EndTable: DrawRowLines takes the bottom edge from the last item, which is
  // the table at this point.
  DrawRowLines();
}

void Ui::EndPage() {
  EndRows();
}

// Opens the table on the first row of a run and only adds a row after that, so neighbouring rows
// share one table and line up until EndRows. When ImGui refuses the table, in_rows stays false and
// the next row tries again.
void Ui::BeginRow() {
  bool first = false;
  if (!in_rows) {
    char name[32];
    // Several tables can follow each other on a page, and the counter gives each one its own ImGui
    // id.
    std::snprintf(name, sizeof name, "##rows%d", static_cast<int>(table_count++));
    const float avail = ImGui::GetContentRegionAvail().x;
    // The control column takes 34% of the width, held between U(280) and U(360). If U(x) were x, a
    // width of 700 would give 280, 1000 would give 340 and 1200 would give 360.
    const float control = std::min(U(360), std::max(U(280), 0.34f * avail));
    BeginRowLines();
    in_rows = ImGui::BeginTable(name, 2, ImGuiTableFlags_SizingStretchProp);
    if (!in_rows) {
      row_top = ImGui::GetCursorPosY();
      return;
    }
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                            control);
    first = true;
  }
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // The cursor stands below the cell padding, so subtracting it gives the row's top edge. The
  // first row of a table adds no separator here. The lines are only collected now and drawn once
  // the table is closed.
  if (!first) row_lines.push_back(ImGui::GetCursorScreenPos().y - ImGui::GetStyle().CellPadding.y);
  row_top = ImGui::GetCursorPosY();
}

// Common path of the labelled rows: start the row, write the label, then call RowControl so that
// the caller can place its widget.
void Ui::RowWith(const char *label, const char *help, float size, const ImVec4 *colour,
                 bool align_lone_label) {
  BeginRow();
  // A label without help text is a single line, so it moves down by half the difference between
  // the frame height and its own size to sit level with the control: a frame of 33 and a text of
  // 17 give 8. Null and empty help count the same.
  if (align_lone_label && !(help && *help))
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetFrameHeight() - U(17)) * 0.5f);
  RowLabel(label, help, size, colour);
  RowControl();
}

void Ui::Row(const char *label, const char *help) {
  RowWith(label, help, 17, nullptr, true);
}

void Ui::RowEmphasized(const char *label, const char *help) {
  RowWith(label, help, 19, &theme().accent, false);
}

// Stops after the label and does not call RowControl, unlike Row.
void Ui::RowLeft(const char *label, const char *help) {
  BeginRow();
  RowLabel(label, help, 17, nullptr);
}

void Ui::Info(const char *label, const char *value) {
  BeginRow();
  RowLabel(label, nullptr, 17, nullptr);
  RowControl();
  ImGui::PushStyleColor(ImGuiCol_Text, theme().text_muted);
  // A wrap position of 0 wraps at the end of the current column, so a long value grows downwards.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(Translate(value ? value : ""));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Lays the pairs out two to a line in four columns: label, value, label, value. It uses a table of
// its own, so an open row table is closed first.
void Ui::InfoGrid(const std::vector<std::pair<std::string, std::string>> &pairs) {
  EndRows();
  char name[32];
  std::snprintf(name, sizeof name, "##rows%d", static_cast<int>(table_count++));
  BeginRowLines();
  // The padding stays pushed until after EndTable because the separator position below reads it
  // back from the style; the early return has to pop it too.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, U(5)));
  if (!ImGui::BeginTable(name, 4, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::PopStyleVar();
    return;
  }
  // Column weights are the widest text found in each column, so space is shared in proportion to
  // content. Pair i feeds columns (i % 2) * 2 and the one after it: pair 3 goes to columns 2 and
  // 3. Starting at 1 keeps a column without text at a positive weight.
  float weight[4] = {1, 1, 1, 1};
  // Labels are measured in the bold font they are drawn with; the values below are measured in the
  // normal one.
  ImGui::PushFont(fonts().bold, 17);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    weight[(i % 2) * 2] =
        std::max(weight[(i % 2) * 2], ImGui::CalcTextSize(Translate(pairs[i].first.c_str())).x);
  ImGui::PopFont();
  for (std::size_t i = 0; i < pairs.size(); ++i)
    weight[(i % 2) * 2 + 1] =
        std::max(weight[(i % 2) * 2 + 1], ImGui::CalcTextSize(Translate(pairs[i].second.c_str())).x);
  for (int c = 0; c < 4; ++c) {
    char column[8];
    std::snprintf(column, sizeof column, "c%d", c);
    ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthStretch, weight[c]);
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ImGui::TableNextColumn();
    // An even index starts a new table line, and the first line (pairs 0 and 1) gets no separator
    // above it.
    if (i > 1 && i % 2 == 0)
      row_lines.push_back(ImGui::GetCursorScreenPos().y - ImGui::GetStyle().CellPadding.y);
    ImGui::PushFont(fonts().bold, 17);
    ImGui::TextUnformatted(Translate(pairs[i].first.c_str()));
    ImGui::PopFont();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, theme().text_muted);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(Translate(pairs[i].second.c_str()));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
  DrawRowLines();
}

void Ui::AddRowLine() {
  row_lines.push_back(ImGui::GetCursorScreenPos().y - ImGui::GetStyle().CellPadding.y);
}

// Adds the closing line at the bottom of the last item, then draws every collected line one pixel
// high from line_left to line_right. Flooring y puts each line on whole pixels, so it is not
// smeared over two.
void Ui::DrawRowLines() {
  row_lines.push_back(ImGui::GetItemRectMax().y);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 colour = Col(theme().line);
  for (float y : row_lines)
    dl->AddRectFilled(ImVec2(line_left, std::floor(y)), ImVec2(line_right, std::floor(y) + 1), colour);
}

void Ui::Spacer(float units) {
  EndRows();
  ImGui::Dummy(ImVec2(0, U(units)));
}

void Ui::Paragraph(const char *text) {
  EndRows();
  ImGui::PushStyleColor(ImGuiCol_Text, theme().text_muted);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(Translate(text));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void Ui::Heading(const char *text) {
  EndRows();
  ImGui::Dummy(ImVec2(0, U(10)));
  ImGui::PushFont(fonts().bold, 19);
  ImGui::TextUnformatted(Translate(text));
  ImGui::PopFont();
}

// Returns whether the section is unfolded; the caller submits the contents only then. No closing
// call belongs to it.
bool Ui::Section(const char *title, bool default_open) {
  EndRows();
  ImGui::Dummy(ImVec2(0, U(10)));
  ImGui::PushFont(fonts().bold, 19);
  const bool open =
      ImGui::CollapsingHeader(Translate(title), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
  ImGui::PopFont();
  return open;
}

// Draws one button per label and returns the index of a newly pressed one. The result is -1 when
// nothing was pressed, when the selected button was pressed again, or when there are no labels. A
// selected index outside the list highlights nothing.
int Ui::Segmented(const char *id, const std::vector<std::string> &labels, int selected) {
  if (labels.empty()) return -1;
  ImGui::PushID(id);
  const float g = U(6);
  const int n = static_cast<int>(labels.size());
  // Equal share per button after the gaps: a width of 312 with three labels and gaps of 6 gives
  // (312 - 12) / 3 = 100.
  const float e = (ImGui::GetContentRegionAvail().x - (n - 1) * g) / n;
  std::vector<const char *> texts;
  std::vector<float> widths;
  float widest = 0, sum = 0;
  for (const std::string &label : labels) {
    texts.push_back(Translate(label.c_str()));
    widths.push_back(ImGui::CalcTextSize(texts.back()).x);
    widest = std::max(widest, widths.back());
    sum += widths.back();
  }
  const bool even = widest + 2 * ImGui::GetStyle().FramePadding.x <= e;
  const Theme &t = theme();
  int result = -1;
  for (int i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0, g);
    // If the widest label does not fit an equal share, each button gets its text width plus an
    // equal part of the spare room. With shares of 100 and texts of 20, 30 and 100, the average is
    // 50, so the buttons become 70, 80 and 150, again 300 in total.
    const float w = even ? e : std::max(0.0f, e - sum / n) + widths[i];
    const bool on = i == selected;
    if (on) {
      ImGui::PushStyleColor(ImGuiCol_Button, t.action);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.action_hover);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.action_active);
      ImGui::PushStyleColor(ImGuiCol_Text, t.action_text);
    }
    // The index serves as id, so labels with the same text remain separate buttons.
    ImGui::PushID(i);
    // ImGui reads a width of 0 as "fit the text" and a negative one as "measure from the right
    // edge", hence the minimum of 1.
    const bool clicked = ImGui::Button(texts[i], ImVec2(std::max(w, 1.0f), 0));
    ImGui::PopID();
    if (on) ImGui::PopStyleColor(4);
    if (clicked && !on) result = i;
  }
  ImGui::PopID();
  return result;
}

// Segment 0 is off and segment 1 is on. Returns true only when a new value was stored; without a
// settings store the row shows def and a press changes nothing.
bool Ui::Toggle(const char *label, const char *help, const char *key, bool def, const char *off_label,
                const char *on_label) {
  Row(label, help);
  SettingsStore *st = settings();
  const bool value = st ? st->GetBool(key, def) : def;
  const int clicked = Segmented(key, {off_label ? off_label : "", on_label ? on_label : ""}, value ? 1 : 0);
  if (clicked < 0 || !st) return false;
  st->Set(key, clicked == 1 ? st->on_word : st->off_word);
  return true;
}

bool Ui::Choice(const char *label, const char *help, const char *key, const char *default_value,
                const std::vector<Option> &options, int max_segments) {
  // The switch to a drop-down comes before Row, since Combo starts a row itself.
  if (static_cast<int>(options.size()) > max_segments) return Combo(label, help, key, default_value, options);
  Row(label, help);
  SettingsStore *st = settings();
  const std::string current = st ? st->Get(key, default_value) : std::string(default_value);
  // A stored value that matches no option leaves this at -1: no segment is lit and a press on any
  // of them is a change.
  int selected = -1;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == current) selected = static_cast<int>(i);
    labels.push_back(options[i].label);
  }
  const int clicked = Segmented(key, labels, selected);
  if (clicked < 0 || !st) return false;
  st->Set(key, options[clicked].value);
  return true;
}

bool Ui::Combo(const char *label, const char *help, const char *key, const char *default_value,
               const std::vector<Option> &options) {
  Row(label, help);
  SettingsStore *st = settings();
  const std::string v = st ? st->Get(key, default_value) : std::string(default_value);
  // A value that matches no option is shown as it is stored.
  std::string preview = v;
  for (const Option &o : options)
    if (o.value == v) preview = o.label;
  bool changed = false;
  ImGui::PushID(key);
  if (BeginFittedCombo("##combo", Translate(preview.c_str()), ImGuiComboFlags_HeightLarge)) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      const bool selected = options[i].value == v;
      ImGui::PushID(static_cast<int>(i));
      // Picking the current entry again is not reported as a change.
      if (ImGui::Selectable(Translate(options[i].label.c_str()), selected) && !selected && st) {
        st->Set(key, options[i].value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return changed;
}

bool Ui::SliderInt(const char *label, const char *help, const char *key, int def, int min, int max,
                   const char *format, int step) {
  Row(label, help);
  SettingsStore *st = settings();
  int v = st ? st->GetInt(key, def) : def;
  ImGui::PushID(key);
  const bool changed = ImGui::SliderInt("##slider", &v, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  if (!changed || !st) return false;
  // Snapping happens only after the slider moved, so a stored value off the grid is left alone
  // until then. True means the slider moved, not that the number differs: from 20 with step 10 and
  // min 0, moving to 23 stores 20 again.
  v = SnapToStep(v, min, max, step);
  st->Set(key, std::to_string(v));
  return true;
}

bool Ui::SliderFloat(const char *label, const char *help, const char *key, float def, float min, float max,
                     const char *format) {
  Row(label, help);
  SettingsStore *st = settings();
  float v = st ? st->GetFloat(key, def) : def;
  ImGui::PushID(key);
  const bool changed = ImGui::SliderFloat("##slider", &v, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  if (!changed || !st) return false;
  st->SetFloat(key, v, 2);
  return true;
}

// The buffer is filled from the store on each call, and an edit is written back at once, so no
// text is kept in between.
bool Ui::InputText(const char *label, const char *help, const char *key, const char *hint) {
  Row(label, help);
  SettingsStore *st = settings();
  const std::string stored = st ? st->Get(key, "") : std::string();
  char buffer[kInputTextBuffer];
  // One byte is reserved for the terminator, and a longer text is cut between characters so the
  // field never shows half of one.
  const std::size_t n = Utf8Prefix(stored, kInputTextBuffer - 1);
  std::memcpy(buffer, stored.data(), n);
  buffer[n] = '\0';
  ImGui::PushID(key);
  const bool edited = ImGui::InputTextWithHint("##text", Translate(hint ? hint : ""), buffer, sizeof buffer);
  ImGui::PopID();
  if (!edited || !st) return false;
  st->Set(key, std::string(buffer));
  return true;
}

bool Ui::LauncherVisibilityRow(const char *key) {
  return Toggle("Show this launcher",
                "Off starts the game directly. Hold Shift while starting to bring it back.", key, true, "Off",
                "At startup");
}

bool Ui::ButtonRow(const char *label, const char *help, const char *button_text, bool accent) {
  Row(label, help);
  // The button id after ### is the same in each row, so the label is what tells the rows apart.
  ImGui::PushID(label);
  // The row's button keeps one id whatever it says: a text that changes with a press ("Send
  // report", then "Sending...") leaves the focus on it.
  const std::string shown = std::string(Translate(button_text)) + "###button";
  if (accent) PushAccentColours();
  const bool clicked = ImGui::Button(shown.c_str(), ImVec2(-FLT_MIN, 0));
  // The count has to equal the number of colours PushAccentColours pushes.
  if (accent) ImGui::PopStyleColor(4);
  ImGui::PopID();
  return clicked;
}

bool Ui::ConfirmRow(const char *label, const char *help, const char *button_text, const char *question,
                    const char *yes_text, const char *no_text) {
  Row(label, help);
  ImGui::PushID(label);
  if (ImGui::Button(Translate(button_text), ImVec2(-FLT_MIN, 0))) ImGui::OpenPopup("##confirm");
  // Runs on every call, not just after the press, because the dialog must be submitted each frame
  // while it is open. It stays within the same PushID as OpenPopup, since ImGui derives popup ids
  // from the id stack.
  const bool confirmed = ConfirmPopup("##confirm", question, yes_text, no_text);
  ImGui::PopID();
  return confirmed;
}

// Returns true only in the frame in which the yes button is pressed; a closed dialog returns
// false.
bool Ui::ConfirmPopup(const char *popup, const char *question, const char *yes_text, const char *no_text) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(U(24), U(20)));
  const bool open = ImGui::BeginPopupModal(
      popup, nullptr,
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  // The window takes its padding when it begins, so the style is restored here for both outcomes,
  // and the contents are not affected.
  ImGui::PopStyleVar();
  if (!open) return false;
  ImGui::PushFont(fonts().bold, 0);
  ImGui::TextUnformatted(Translate(question));
  ImGui::PopFont();
  // Besides the gap, this sets a minimum width for the auto-sized dialog when the question is
  // short.
  ImGui::Dummy(ImVec2(U(320), U(6)));
  bool confirmed = false;
  if (AccentButton(yes_text, ImVec2(U(150), 0))) {
    ImGui::CloseCurrentPopup();
    confirmed = true;
  }
  ImGui::SameLine();
  const bool no = ImGui::Button(Translate(no_text), ImVec2(U(150), 0));
  // The dialog opens on the answer that changes nothing: Space pressed twice never confirms.
  ImGui::SetItemDefaultFocus();
  if (no || (!confirmed && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return confirmed;
}

bool Ui::ResetAllRow() {
  if (!ConfirmRow("Reset settings", "Put every setting back to its default.", "Reset all settings",
                  "Put every setting back to its default?", "Reset", "Cancel"))
    return false;
  // The store is reset before the callback, so on_reset already sees the defaults. The callback
  // runs even without a store.
  if (SettingsStore *st = settings()) st->ResetToDefaults();
  if (owner->config.on_reset) owner->config.on_reset();
  SetStatus("Settings reset to defaults.", 4);
  return true;
}

void Ui::FolderRow(const char *label, const char *help, const char *button_text, const std::string &folder) {
  Row(label, help);
  ImGui::PushID(label);
  if (ImGui::Button(Translate(button_text), ImVec2(-FLT_MIN, 0))) OpenInFileManager(folder);
  ImGui::PopID();
}

// The result is whatever KeyCapture returns; nothing is stored here, so saving the key is up to
// the caller.
std::optional<ImGuiKey> Ui::KeyBindRow(const char *label, const char *help, const std::string &current_name) {
  Row(label, help);
  return KeyCapture(label, current_name, -FLT_MIN);
}

}  // namespace zel
