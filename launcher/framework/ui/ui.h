// The drawing interface every launcher page draws itself with: rows of a label column and a
// control column, free elements (headings, sections, paragraphs, cards), settings widgets
// bound to keys of the launcher's settings store, buttons, a confirmation dialog and key
// capture. Widgets keep no state between frames: each frame they read the store and write a
// changed value at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"

namespace zel {

class Launcher;
class SettingsStore;
class Task;
struct Theme;
struct Fonts;

// One choice of Choice or Combo: what is stored and what is shown (translated).
struct Option {
  std::string value;
  std::string label;
};

// Kind of a status card.
enum class Status : std::int32_t { Success = 0, Error = 1, Busy = 2 };
// "Success", "Error", "Busy"; "Unknown" otherwise.
const char *StatusName(Status status);

// One unlockable goal as a card shows it.
struct AchievementCard {
  ImTextureID icon = ImTextureID{};
  std::string title;
  std::string description;
  std::string locked_text;  // shown instead of the description while locked, when not empty
  std::int32_t points = 0;
  bool unlocked = false;
};

class Ui {
 public:
  explicit Ui(Launcher *launcher) : owner(launcher) {}
  Ui(const Ui &) = delete;
  Ui &operator=(const Ui &) = delete;

  // Accessors to the owning launcher.
  const Theme &theme() const;
  // The faces as completed for the current frame.
  const Fonts &fonts() const;
  // The configuration's store; may be null.
  SettingsStore *settings();
  // Shows the translated text in the status line for `seconds`.
  void SetStatus(std::string text, double seconds);

  // Starts a page: no table open, tables numbered from 0.
  void BeginPage();
  // Label column of a row: the label in bold at `size` (colour or `text`), help below it.
  void RowLabel(const char *label, const char *help, float size, const ImVec4 *colour);
  // Moves to the control column, centred against the label block; next item fills it.
  void RowControl();
  // Starts a new set of separator lines at the cursor.
  void BeginRowLines();
  // Moves the keyboard focus to the first control drawn after this call in the current window,
  // without pressing it and with the focus frame shown or hidden as it is: for a control that
  // takes the place of the focused one that an action removed.
  void FocusNext();
  // A button in the action colours; true when clicked.
  bool AccentButton(const char *text, ImVec2 size);
  // A button that, once clicked, waits for a key; the key pressed on a later frame is the
  // result, Escape cancels.
  std::optional<ImGuiKey> KeyCapture(const char *id, const std::string &current, float width);
  // A progress row with a Cancel button for a running task; false (nothing drawn) otherwise.
  bool TaskProgress(Task &task);
  // A muted, wrapped help paragraph.
  void Help(const char *text);
  // Coloured text (untranslated) that opens `url` when clicked; plain text with no address.
  void Link(const char *text, const std::string &url);

  // Rows and layout. Row tables are named "##rows0", "##rows1", ... in the order a page opens
  // them; a free element (spacer, paragraph, heading, section, grid, card) closes the open one.
  // Starts a row, opening a row table when none is open.
  void BeginRow();
  // A row whose control column is ready for one control that fills it.
  void Row(const char *label, const char *help);
  // Row with a larger label in the accent colour.
  void RowEmphasized(const char *label, const char *help);
  // A row with the label block only.
  void RowLeft(const char *label, const char *help);
  // A row with a label and a wrapped muted value.
  void Info(const char *label, const char *value);
  // Label and value pairs, two pairs to a line, in a table of their own.
  void InfoGrid(const std::vector<std::pair<std::string, std::string>> &pairs);
  // A separator line at the cursor in the current table.
  void AddRowLine();
  // Draws the table's separator lines and one below its last item.
  void DrawRowLines();
  // Closes an open row table and draws its lines; EndPage does the same.
  void EndRows();
  void EndPage();
  // Empty space of `units` times the scale.
  void Spacer(float units);
  // Muted text wrapped at the content edge.
  void Paragraph(const char *text);
  // A bold heading with space above it.
  void Heading(const char *text);
  // A collapsing header; whether it is open.
  bool Section(const char *title, bool default_open);

  // Settings widgets: true in the frame in which a new value was stored. Each reads its key
  // every frame and writes a change at once; without a store they show their defaults.
  // Two segments; stores the store's on or off word.
  bool Toggle(const char *label, const char *help, const char *key, bool def, const char *off_label,
              const char *on_label);
  // Segments for up to `max_segments` options, a combo beyond; stores the option's value.
  bool Choice(const char *label, const char *help, const char *key, const char *default_value,
              const std::vector<Option> &options, int max_segments);
  // A drop-down list; an unknown stored value shows as itself.
  bool Combo(const char *label, const char *help, const char *key, const char *default_value,
             const std::vector<Option> &options);
  // An integer slider snapped to `step` from `min`; stores decimal text.
  bool SliderInt(const char *label, const char *help, const char *key, int def, int min, int max,
                 const char *format, int step);
  // A float slider; stores two decimals.
  bool SliderFloat(const char *label, const char *help, const char *key, float def, float min, float max,
                   const char *format);
  // A one-line text field of at most 2047 bytes; stores the whole text on every edit.
  bool InputText(const char *label, const char *help, const char *key, const char *hint);
  // The "Show this launcher" toggle.
  bool LauncherVisibilityRow(const char *key);

  // Buttons and dialogs.
  // A full-width button; true when clicked.
  bool ButtonRow(const char *label, const char *help, const char *button_text, bool accent);
  // A button that asks `question`; true only in the frame in which yes was chosen.
  bool ConfirmRow(const char *label, const char *help, const char *button_text, const char *question,
                  const char *yes_text, const char *no_text);
  // The modal question of the popup `popup` (opened by the caller in the same id scope): yes in
  // the action colours, then no, which holds the focus when it opens and answers Escape; true
  // only in the frame in which yes was chosen.
  bool ConfirmPopup(const char *popup, const char *question, const char *yes_text, const char *no_text);
  // Asks, then puts every setting back to its default (not saved) and says so; true in the
  // frame in which it did, so a page can say more.
  bool ResetAllRow();
  // A button that opens `folder` in the file manager.
  void FolderRow(const char *label, const char *help, const char *button_text, const std::string &folder);
  // A key capture filling the control column; the key captured in this frame, if any.
  std::optional<ImGuiKey> KeyBindRow(const char *label, const char *help, const std::string &current_name);
  // Buttons acting as one choice; the newly clicked index, or -1.
  int Segmented(const char *id, const std::vector<std::string> &labels, int selected);

  // Cards: each closes an open row table and leaves the cursor below itself.
  // The outcome or progress of an operation; a fraction of 0 or more shows a bar instead of
  // the text.
  void StatusCard(Status status, const char *title, const char *text, float fraction);
  // The configuration's sponsor link as a card; nothing without a sponsor label.
  void SponsorCard(const char *title, const char *text);
  // "n / m unlocked", with the points when there are any to win.
  void AchievementSummary(int unlocked, int total, int points, int max_points);
  // One goal's card, `width` wide (0 or less: the available width).
  void AchievementCardView(const AchievementCard &card, float width);
  // The cards in one column, or two when there is room and `columns` asks for it.
  void AchievementGrid(const std::vector<AchievementCard> &cards, int columns);

  Launcher *owner;
  float scale = 1.0f;
  bool in_rows = false;
  std::int32_t table_count = 0;
  float row_top = 0;
  float line_left = 0;
  float line_right = 0;
  std::vector<float> row_lines;
  std::string capture_id;
  std::int32_t capture_frame = 0;

 private:
  void RowWith(const char *label, const char *help, float size, const ImVec4 *colour, bool align_lone_label);
  // The action colours of AccentButton, for a button drawn with ImGui's own; pop four.
  void PushAccentColours();
  float U(float units) const { return units * scale; }
};

// The text as it fits `width` pixels in the current face: whole when it fits, else cut at a
// character boundary and ended with "\xE2\x80\xA6" (FitEnd), or its end behind a leading one
// (FitStart), so no clip rectangle ever cuts a glyph.
std::string FitEnd(const std::string &text, float width);
std::string FitStart(const std::string &text, float width);
// BeginCombo with the preview fitted to the combo's frame by FitEnd; a shortened preview shows
// the whole text in a tooltip while hovered.
bool BeginFittedCombo(const char *id, const std::string &preview, ImGuiComboFlags flags = 0);

// Largest edit buffer of InputText, terminator included.
inline constexpr std::size_t kInputTextBuffer = 2048;

// v snapped to min + the nearest multiple of `step` (halves up), clamped to [min, max]; v
// itself for a step of 1 or less.
int SnapToStep(int v, int min, int max, int step);

}  // namespace zel
