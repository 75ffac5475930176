// The reusable launcher window: one full-viewport Dear ImGui window with a header, a sidebar
// of pages, the current page, a footer with key hints, notes, the status line, Quit, Save and
// Play, and a modal prompt. It owns no operating-system window, renderer or ImGui context:
// the host starts each ImGui frame, calls Frame once inside it, renders, and acts on the
// result.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "theme.h"
#include "ui.h"

struct ImGuiWindow;

namespace zel {

class SettingsStore;

// One piece of the header's subtitle line; a piece with an address is a link.
struct SubtitleSegment {
  std::string text;
  std::string url;
};

// What the header shows.
struct Branding {
  std::string title;  // drawn as it stands, not translated
  std::string subtitle = "PC PORT   \xC2\xB7   LAUNCHER";
  std::vector<SubtitleSegment> subtitle_segments;
  ImTextureID logo = ImTextureID{};
  HeaderPainter painter;  // empty: the default gradient
  bool shade_left = true;
  bool shade_bottom = true;
  std::optional<ImVec4> subtitle_color;  // empty: the theme's accent
  ImU32 title_shadow = IM_COL32(0, 0, 0, 150);
};

// The footer's sponsor button; no button while `url` is empty.
struct SponsorLink {
  std::string label;
  std::string url;
  ImTextureID icon = ImTextureID{};
};

// One entry of the sidebar.
struct Page {
  std::string name;      // label and title, translated; the key FindPage compares
  std::string subtitle;  // muted line by the title, translated; may be empty
  std::function<void(Ui &)> draw;
  std::function<bool()> marker;          // true: an attention dot
  std::function<int()> badge;            // a count shown as a pill
  std::function<ImTextureID(int)> icon;  // the picture at a size in physical pixels
};

// The answer of the play check.
struct PlayCheck {
  bool ok = true;
  std::string message;  // why Play was refused; shown translated for 5 s
  int page = -1;        // page to switch to on a refusal; -1 for none
};

// One button of a prompt.
struct PromptButton {
  std::string label;
  bool accent = false;
  bool plays = false;  // after its action, Play proceeds without asking again
  std::function<void()> action;
};

// A modal question asked before playing.
struct PlayPrompt {
  std::string title;
  std::vector<std::string> lines;
  std::string note;
  std::vector<PromptButton> buttons;
};

// The launcher's description, moved into the launcher at construction.
struct LauncherConfig {
  Branding branding;
  SponsorLink sponsor;
  Theme theme = Theme::Midnight();
  Fonts fonts;
  SettingsStore *settings = nullptr;  // not owned
  std::vector<Page> pages;
  int initial_page = 0;
  std::function<PlayCheck()> play_check;
  std::function<bool()> on_save;  // after the store saved; false: the save failed
  // Why on_save last answered false, for the status line; "" or unset gives the plain text.
  std::function<std::string()> on_save_error;
  std::function<void()> on_reset;
  std::function<void(const std::string &)> on_drop_file;
  std::function<std::optional<PlayPrompt>()> play_prompt;
  std::vector<std::string> restart_keys;
  std::string key_hints = "Enter  Play        Esc  Quit        Ctrl+S  Save";
  std::string footer_note = "Settings are saved when you press Play.";
  bool save_on_play = false;
};

namespace layout {
// One footer key hint; both views live for one frame.
struct KeyHint {
  std::string_view key;
  std::string_view label;
};
// Splits key hints: hints are apart by three or more spaces, a key from its label by two.
std::vector<KeyHint> ParseKeyHints(std::string_view text);
// Splits a note after each ". " (the period stays with its line).
std::vector<std::string_view> SplitNoteLines(std::string_view text);
}  // namespace layout

// Frame's results.
inline constexpr int kFrameStay = 0;
inline constexpr int kFramePlay = 1;
inline constexpr int kFrameQuit = 2;

class Launcher {
 public:
  explicit Launcher(LauncherConfig config);
  // Gives back ImGui's keyboard navigation when a key capture had switched it off.
  ~Launcher();
  Launcher(const Launcher &) = delete;
  Launcher &operator=(const Launcher &) = delete;

  // Draws one frame inside the host's ImGui frame: 0 stay, 1 Play accepted, 2 Quit.
  int Frame();
  // Saves the settings now; true on success. Shows the outcome in the status line, with the
  // store's save_error when it gives one (on_save_error when the store saved and the hook
  // refused).
  bool Save();
  // Shows the translated text in the status line for `seconds`.
  void SetStatus(std::string text, double seconds);
  // Index of the first page of that name, -1 when none.
  int FindPage(std::string_view name) const;
  // Shows the page from the next frame on; other values are ignored.
  void GoToPage(int index);
  // Hands a dropped path to the configuration's hook.
  void DropFile(const std::string &path);
  // Whether a setting that needs a restart changed since the launcher opened.
  bool restart_needed() const;
  // Shows a prompt (a "Back" button is added when every button plays).
  void ShowPrompt(PlayPrompt prompt);

  LauncherConfig config;
  Ui ui;
  float scale = 1.0f;
  int page = 0;
  int pending_page = -1;
  float sidebar_scroll = 0;
  int scroll_page = -1;
  float scroll_height = 0;
  bool play_requested = false;
  bool quit_requested = false;
  std::string status;
  double status_until = 0;
  bool nav_suppressed = false;
  int nav_saved = 0;
  std::optional<PlayPrompt> prompt;
  bool prompt_open_pending = false;
  bool skip_prompt = false;
  std::vector<std::string> restart_snapshot;
  int autoplay_frames = -1;

 private:
  bool TryPlay();
  // "Could not save the settings." in the status line for 6 s; with the store's reason when
  // the store itself failed (`stored` false) and gives one.
  void SaveFailed(bool stored);
  void HandleHotkeys();
  void DrawPrompt();
  void DrawHeader(ImVec2 position, float width, float height);
  void OutlinePanel(ImVec2 size);
  // The sidebar's width: wide enough for its longest label, between the shell's limits.
  float SidebarWidth(float window_width);
  void DrawSidebar(ImVec2 size);
  void DrawContent(ImVec2 size);
  void DrawFooter(ImVec2 position, float width, float height);
  void DrawPlayButton(ImVec2 size, bool enabled);
  PlayCheck AskPlayCheck() const;
  bool StatusActive() const;
  // A control that stopped being drawn (a job hid it, a row went) leaves ImGui's focus on an id
  // nothing draws, from which Tab finds nothing. NoteLostFocus, after the frame, sees that;
  // HandOverFocus, before the next, moves the focus to the control now standing in the lost
  // one's place, or else the nearest one below it.
  void NoteLostFocus();
  void HandOverFocus();
  // Asks the host for the frames that show where the focus went.
  void AskFrameForFocus();
  // Owes the focus to the page's first control (2 after Ctrl+Tab, 3 after a page change from
  // inside the page), from the control that has it now.
  void AskFocusIntoPage(int jump);
  // A control scrolled wholly or partly out of the page's view keeps its focus but shows no
  // frame: ImGui draws the frame of a cut control outside the view, over the page's title.
  void HideFocusFrameOutOfView();
  // Whether `window` is the page body drawn last or lies inside it.
  bool InPage(const ImGuiWindow *window) const;
  // Draws a part of the chrome; while a focus lost in the page is handed over, its controls
  // are out of the move's reach.
  template <typename Draw>
  void Chrome(Draw draw);
  // After the frame's controls, for a move that found none: Left from the page reaches the
  // selected page's row, Right from the sidebar the page's first control, and a focus lost in
  // the page that has nothing in its place or below goes to the page's first control.
  void SettleMoves();

  // A key capture or a popup was running when this frame began.
  bool keys_taken_ = false;
  // A popup was open when the last frame ended: a key that closed it in between is spent.
  bool popup_seen_ = false;
  // A sidebar row held the keyboard focus in this frame.
  bool sidebar_focused_ = false;
  // The focus is to move: 1 to the selected sidebar row and 2 into the page (Ctrl+Tab), 3 into
  // the new page after a control of the old one changed the page. A move into the page waits
  // for the page's first control, as a page may draw none while it loads.
  int focus_jump_ = 0;
  // The focus when the move into the page was asked; a focus moved since drops the move.
  ImGuiID jump_from_ = 0;
  // The page body drawn last; the focus in it follows a page change into the new page.
  ImGuiWindow *page_body_ = nullptr;
  // The sidebar drawn last.
  ImGuiWindow *sidebar_ = nullptr;
  // The move handed over in this frame a focus lost in the page: it lands in the page or
  // nowhere, and from nowhere on the page's first control.
  bool page_moves_only_ = false;
  // The focus was in the page, or on a sidebar row, when this frame began: where a move to
  // the left or the right the keys asked for starts.
  bool moved_from_page_ = false;
  bool moved_from_sidebar_ = false;
  // ImGui's focus when this frame began; a focus that moved during the frame is not lost.
  ImGuiID focus_at_start_ = 0;
  // The focus lost with its control, and whether it was handed over once already.
  ImGuiID lost_focus_ = 0;
  bool handed_over_ = false;
  // The focus as the last frame showed it.
  struct FocusSeen {
    ImGuiID id = 0;
    const ImGuiWindow *window = nullptr;
    bool shown = false;
  };
  FocusSeen focus_seen_;
};

// Whether to show the launcher: always when not skippable, forced or Shift is held; else
// the store's boolean under `key` (default on).
bool ShouldShowLauncher(const SettingsStore &store, std::string_view key, bool skippable, bool forced);
// The Windows virtual-key code of an ImGui key; 0 when there is none.
int ImGuiKeyToVirtualKey(ImGuiKey key);
// Frames until an automatic Play for a value of the autoplay variable; -1 for none.
int AutoplayFramesFrom(const char *value);

}  // namespace zel
