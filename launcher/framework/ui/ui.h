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

  // Rows and layout.
  void BeginRow();
  void Row(const char *label, const char *help);
  void RowEmphasized(const char *label, const char *help);
  void RowLeft(const char *label, const char *help);
  void Info(const char *label, const char *value);
  void InfoGrid(const std::vector<std::pair<std::string, std::string>> &pairs);
  void AddRowLine();
  void DrawRowLines();
  void EndRows();
  void EndPage();
  void Spacer(float units);
  void Paragraph(const char *text);
  void Heading(const char *text);
  bool Section(const char *title, bool default_open);

  // Settings widgets: true in the frame in which a new value was stored.
  bool Toggle(const char *label, const char *help, const char *key, bool def, const char *off_label,
              const char *on_label);
  bool Choice(const char *label, const char *help, const char *key, const char *default_value,
              const std::vector<Option> &options, int max_segments);
  bool Combo(const char *label, const char *help, const char *key, const char *default_value,
             const std::vector<Option> &options);
  bool SliderInt(const char *label, const char *help, const char *key, int def, int min, int max,
                 const char *format, int step);
  bool SliderFloat(const char *label, const char *help, const char *key, float def, float min, float max,
                   const char *format);
  bool InputText(const char *label, const char *help, const char *key, const char *hint);
  bool LauncherVisibilityRow(const char *key);

  // Buttons and dialogs.
  bool ButtonRow(const char *label, const char *help, const char *button_text, bool accent);
  bool ConfirmRow(const char *label, const char *help, const char *button_text, const char *question,
                  const char *yes_text, const char *no_text);
  void ResetAllRow();
  void FolderRow(const char *label, const char *help, const char *button_text, const std::string &folder);
  std::optional<ImGuiKey> KeyBindRow(const char *label, const char *help, const std::string &current_name);
  // Buttons acting as one choice; the newly clicked index, or -1.
  int Segmented(const char *id, const std::vector<std::string> &labels, int selected);

  // Cards.
  void StatusCard(Status status, const char *title, const char *text, float fraction);
  void SponsorCard(const char *title, const char *text);
  void AchievementSummary(int unlocked, int total, int points, int max_points);
  void AchievementCardView(const AchievementCard &card, float width);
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
  float U(float units) const { return units * scale; }
};

// Largest edit buffer of InputText, terminator included.
inline constexpr std::size_t kInputTextBuffer = 2048;

// v snapped to min + the nearest multiple of `step` (halves up), clamped to [min, max]; v
// itself for a step of 1 or less.
int SnapToStep(int v, int min, int max, int step);

}  // namespace zel
