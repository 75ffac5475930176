#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "desktop.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "settings_store.h"
#include "translate.h"

namespace zel {
namespace {

constexpr const char *kSaveFailed = "Could not save the settings.";
// The same with the store's reason; the reason is translated as a text of its own.
constexpr const char *kSaveFailedBecause = "Could not save the settings: %s";

// The launcher's sizes and colours, in force only inside its own window.
void ApplyLauncherStyle(ImGuiStyle &st, const Theme &t, float s, float base) {
  st.WindowPadding = ImVec2(14 * s, 12 * s);
  st.WindowRounding = 0;
  st.WindowBorderSize = 0;
  st.ChildRounding = 12 * s;
  st.ChildBorderSize = 0;
  st.PopupRounding = 8 * s;
  st.PopupBorderSize = 0;
  st.FramePadding = ImVec2(12 * s, (34 - base) * 0.5f * s);
  st.FrameRounding = 7 * s;
  st.FrameBorderSize = 0;
  st.ItemSpacing = ImVec2(8 * s, 6 * s);
  st.ItemInnerSpacing = ImVec2(8 * s, 6 * s);
  st.CellPadding = ImVec2(0, 8 * s);
  st.ScrollbarSize = 10 * s;
  st.ScrollbarRounding = 8 * s;
  st.GrabMinSize = 14 * s;
  st.GrabRounding = 7 * s;
  st.TabRounding = 7 * s;
  st.SelectableTextAlign = ImVec2(0, 0.5f);

  ImVec4 *c = st.Colors;
  const ImVec4 clear(0, 0, 0, 0);
  c[ImGuiCol_Text] = t.text;
  c[ImGuiCol_TextDisabled] = t.text_muted;
  c[ImGuiCol_WindowBg] = t.background;
  c[ImGuiCol_ChildBg] = t.surface;
  c[ImGuiCol_PopupBg] = Opaque(t.popup);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = c[ImGuiCol_Header] = t.control;
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] =
      c[ImGuiCol_ScrollbarGrab] = t.control_hover;
  c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] =
      c[ImGuiCol_ScrollbarGrabHovered] = c[ImGuiCol_ScrollbarGrabActive] = t.control_active;
  c[ImGuiCol_ScrollbarBg] = c[ImGuiCol_TableRowBg] = c[ImGuiCol_TableRowBgAlt] = clear;
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_TextLink] = c[ImGuiCol_NavCursor] = t.link;
  c[ImGuiCol_SliderGrabActive] = t.action_hover;
  c[ImGuiCol_PlotHistogram] = t.accent;
  c[ImGuiCol_PlotHistogramHovered] = t.accent_hover;
  c[ImGuiCol_TextSelectedBg] = ImVec4(t.accent.x, t.accent.y, t.accent.z, 0.35f);
  c[ImGuiCol_Separator] = c[ImGuiCol_TableBorderLight] = t.line;
  c[ImGuiCol_TableBorderStrong] = t.line_strong;
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.6f);
}

void PushActionColours(const Theme &t) {
  ImGui::PushStyleColor(ImGuiCol_Button, t.action);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.action_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.action_active);
  ImGui::PushStyleColor(ImGuiCol_Text, t.action_text);
}

}  // namespace

int AutoplayFramesFrom(const char *value) {
  if (!value || !*value || value[0] == '0') return -1;
  // Leading digits only: a blank or a sign in front is no number (0), so it waits 120 frames.
  long long n = 0;
  for (const char *p = value; *p >= '0' && *p <= '9'; ++p) n = std::min<long long>(n * 10 + (*p - '0'), INT_MAX);
  return n < 2 ? 120 : static_cast<int>(n);
}

Launcher::Launcher(LauncherConfig cfg) : config(std::move(cfg)), ui(this) {
  if (config.fonts.size <= 0) config.fonts.size = 16;
  const int n = static_cast<int>(config.pages.size());
  page = n == 0 ? 0 : std::clamp(config.initial_page, 0, n - 1);
  if (config.settings)
    for (const std::string &key : config.restart_keys)
      restart_snapshot.push_back(config.settings->Get(key, ""));
  autoplay_frames = AutoplayFramesFrom(std::getenv("ZEL_LAUNCHER_AUTOPLAY"));
}

Launcher::~Launcher() {
  if (nav_suppressed && ImGui::GetCurrentContext()) ImGui::GetIO().ConfigFlags |= nav_saved;
}

void Launcher::SetStatus(std::string text, double seconds) {
  status = Translate(text.c_str());
  status_until = ImGui::GetTime() + seconds;
}

int Launcher::FindPage(std::string_view name) const {
  for (std::size_t i = 0; i < config.pages.size(); ++i)
    if (config.pages[i].name == name) return static_cast<int>(i);
  return -1;
}

void Launcher::GoToPage(int index) {
  if (index >= 0 && index < static_cast<int>(config.pages.size())) pending_page = index;
}

void Launcher::DropFile(const std::string &path) {
  if (config.on_drop_file) config.on_drop_file(path);
}

bool Launcher::restart_needed() const {
  if (!config.settings) return false;
  for (std::size_t i = 0; i < restart_snapshot.size() && i < config.restart_keys.size(); ++i)
    if (config.settings->Get(config.restart_keys[i], "") != restart_snapshot[i]) return true;
  return false;
}

bool Launcher::Save() {
  const bool stored = config.settings && config.settings->Save();
  bool ok = stored;
  if (config.on_save) {
    const bool hook = config.on_save();
    if (stored && !hook) ok = false;
  }
  if (ok) {
    SetStatus("Settings saved.", 3);
    return true;
  }
  SaveFailed(stored);
  return false;
}

void Launcher::SaveFailed(bool stored) {
  const std::string reason = !stored && config.settings       ? config.settings->save_error
                             : stored && config.on_save_error ? config.on_save_error()
                                                              : std::string();
  if (reason.empty()) {
    SetStatus(kSaveFailed, 6);
    return;
  }
  std::string text = Translate(kSaveFailedBecause);
  const std::size_t mark = text.find("%s");
  if (mark != std::string::npos) text.replace(mark, 2, Translate(reason.c_str()));
  status = std::move(text);
  status_until = ImGui::GetTime() + 6;
}

PlayCheck Launcher::AskPlayCheck() const {
  if (config.play_check) return config.play_check();
  return PlayCheck{true, "", -1};
}

bool Launcher::TryPlay() {
  const PlayCheck check = AskPlayCheck();
  if (!check.ok) {
    if (!check.message.empty()) SetStatus(check.message, 5);
    GoToPage(check.page);
    return false;
  }
  if (!skip_prompt && config.play_prompt) {
    if (std::optional<PlayPrompt> asked = config.play_prompt()) {
      ShowPrompt(std::move(*asked));
      return false;
    }
  }
  skip_prompt = false;
  if (config.save_on_play) {
    const bool stored = config.settings && config.settings->Save();
    const bool hook = config.on_save ? config.on_save() : true;
    if (!stored || !hook) {
      std::fputs("[zel-launcher] could not save the settings\n", stderr);
      // Starting the game would lose the changes the user just made: stay and say so.
      SaveFailed(stored);
      return false;
    }
  }
  return true;
}

void Launcher::ShowPrompt(PlayPrompt p) {
  const bool has_back =
      std::any_of(p.buttons.begin(), p.buttons.end(), [](const PromptButton &b) { return !b.plays; });
  if (!has_back) p.buttons.push_back(PromptButton{"Back", false, false, {}});
  prompt = std::move(p);
  prompt_open_pending = true;
}

void Launcher::HandleHotkeys() {
  // A key that ended a capture or closed a dialog earlier in this frame is spent.
  if (keys_taken_ || !ui.capture_id.empty()) return;
  const ImGuiIO &io = ImGui::GetIO();
  if (io.WantTextInput) return;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  if (ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false)) {
    play_requested = true;
    return;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) {
    // The key belongs to the focused or active item then.
    if (!GImGui->NavCursorVisible && !ImGui::IsAnyItemActive()) play_requested = true;
    return;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    quit_requested = true;
    return;
  }
  if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_S, false)) Save();
  // Ctrl+Tab moves between the sidebar and the page, whichever holds the focus.
  if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_Tab, false)) {
    if (sidebar_focused_)
      AskFocusIntoPage(2);
    else
      focus_jump_ = 1;
  }
}

void Launcher::AskFocusIntoPage(int jump) {
  focus_jump_ = jump;
  jump_from_ = GImGui->NavId;
}

void Launcher::DrawPrompt() {
  if (!prompt) return;
  const Theme &t = config.theme;
  const float s = scale;
  if (prompt_open_pending) {
    ImGui::OpenPopup("##zel_prompt");
    prompt_open_pending = false;
  }
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(vp->Size.x - 40 * s, 600 * s), 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24 * s, 20 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, Opaque(t.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, t.warn);
  const bool open =
      ImGui::BeginPopupModal("##zel_prompt", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (!open) {
    prompt.reset();
    return;
  }
  ImGui::PushFont(config.fonts.heading, ImGui::GetStyle().FontSizeBase * 1.2f);
  ImGui::TextWrapped("%s", Translate(prompt->title.c_str()));
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 6 * s));
  ImGui::PushTextWrapPos(0);
  for (const std::string &line : prompt->lines) {
    ImGui::TextUnformatted(Translate(line.c_str()));
    ImGui::Dummy(ImVec2(0, 6 * s));
  }
  if (!prompt->note.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
    ImGui::TextUnformatted(Translate(prompt->note.c_str()));
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 10 * s));

  int chosen = -1;
  const std::vector<PromptButton> &buttons = prompt->buttons;
  int players = 0;
  for (const PromptButton &b : buttons) players += b.plays ? 1 : 0;
  auto button = [&](std::size_t i, ImVec2 size) {
    const PromptButton &b = buttons[i];
    if (b.accent) PushActionColours(t);
    const bool clicked = ImGui::Button(Translate(b.label.c_str()), size);
    if (b.accent) ImGui::PopStyleColor(4);
    if (clicked) chosen = static_cast<int>(i);
  };
  if (players > 0) {
    const float gap = 8 * s;
    const float w = (ImGui::GetContentRegionAvail().x - gap * (players - 1)) / players;
    int k = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (!buttons[i].plays) continue;
      if (k > 0) ImGui::SameLine(0, gap);
      ImGui::PushID(k++);
      button(i, ImVec2(w, 0));
      ImGui::PopID();
    }
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].plays) continue;
    ImGui::PushID(100 + static_cast<int>(i));
    button(i, ImVec2(-FLT_MIN, 0));
    ImGui::PopID();
  }
  if (chosen < 0 && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (!buttons[i].plays) {
        chosen = static_cast<int>(i);
        break;
      }
  }
  if (chosen >= 0) {
    const std::function<void()> action = buttons[chosen].action;
    const bool plays = buttons[chosen].plays;
    ImGui::CloseCurrentPopup();
    prompt.reset();
    if (action) action();
    if (plays) {
      skip_prompt = true;
      play_requested = true;
    }
  }
  ImGui::EndPopup();
}

void Launcher::HideFocusFrameOutOfView() {
  ImGuiContext &g = *GImGui;
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (g.NavId == 0 || g.NavWindow != window) return;
  // The control's place as the last frame laid it out, at this frame's scroll.
  const ImRect r = ImGui::WindowRectRelToAbs(window, window->NavRectRel[g.NavLayer]);
  if (!window->InnerClipRect.Contains(r)) window->DC.NavHideHighlightOneFrame = true;
}

void Launcher::AskFrameForFocus() {
  const ImGuiContext &g = *GImGui;
  // A launcher at rest is drawn again only where something moves (the Play button's pulse): a
  // focus that moved, showed or hid without a key in this frame (a job that ended, a page that
  // loaded) is drawn whole now, and a move still to come asks the frame it lands in.
  const FocusSeen seen{g.NavId, g.NavWindow, g.NavCursorVisible && g.NavIdIsAlive};
  if (seen.id != focus_seen_.id || seen.window != focus_seen_.window || seen.shown != focus_seen_.shown)
    NeedFrameWithin(0);
  focus_seen_ = seen;
  if (g.NavMoveSubmitted) NeedFrameWithin(0);
}

void Launcher::NoteLostFocus() {
  const ImGuiContext &g = *GImGui;
  const ImGuiWindow *root = ImGui::GetCurrentWindowRead();
  const bool lost = g.NavId != 0 && g.NavId == focus_at_start_ && !g.NavIdIsAlive && g.NavWindow &&
                    g.NavWindow->Active && g.NavWindow->RootWindow == root && g.NavLayer == ImGuiNavLayer_Main &&
                    g.ActiveId == 0 && ui.capture_id.empty() && !prompt &&
                    !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (!lost) {
    if (g.NavId != lost_focus_) lost_focus_ = 0;
    return;
  }
  if (lost_focus_ != g.NavId) {
    lost_focus_ = g.NavId;
    handed_over_ = false;
  }
}

void Launcher::HandOverFocus() {
  ImGuiContext &g = *GImGui;
  // Only while the focus frame shows: a player on the mouse sees no focus, and the page must
  // not scroll to one; Tab from a focus not shown starts at the window's first control anyway.
  // Not while a control is held either.
  if (lost_focus_ == 0 || handed_over_ || g.NavId != lost_focus_ || !g.NavWindow || !g.NavCursorVisible ||
      g.ActiveId != 0)
    return;
  page_moves_only_ = InPage(g.NavWindow);
  // A page still loading has no control to take the focus: it waits for one, and Tab meanwhile
  // starts from the window's first control (SettleMoves).
  if (page_moves_only_ && !(page_body_->DC.NavLayersActiveMask & (1 << ImGuiNavLayer_Main))) {
    page_moves_only_ = false;
    return;
  }
  handed_over_ = true;
  // Scored from the lost control's top edge, the control standing in its place now, or else
  // the nearest one below it, wins; for a control of the page, the sidebar's and the footer's
  // are out of reach (Chrome), and with none SettleMoves gives the page's first control.
  const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  g.NavScoringRect = ImRect(r.Min.x, r.Min.y - 1, r.Max.x, r.Min.y - 1);
  g.NavScoringNoClipRect = g.NavScoringRect;
  // A press that begins before the move lands (a click of the mouse) is not cancelled by it.
  ImGui::NavMoveRequestSubmit(ImGuiDir_Down, ImGuiDir_Down, ImGuiNavMoveFlags_NoClearActiveId,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
}

bool Launcher::InPage(const ImGuiWindow *window) const {
  return page_body_ && window &&
         (window == page_body_ || ImGui::IsWindowChildOf(const_cast<ImGuiWindow *>(window), page_body_, false));
}

template <typename Draw>
void Launcher::Chrome(Draw draw) {
  if (page_moves_only_) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  draw();
  if (page_moves_only_) ImGui::PopItemFlag();
}

void Launcher::SettleMoves() {
  ImGuiContext &g = *GImGui;
  const bool found = g.NavMoveResultLocal.ID != 0 || g.NavMoveResultOther.ID != 0;
  if (!g.NavMoveScoringItems || found) return;
  if ((g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) && !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi)) {
    // Tab from a focus whose control is not drawn (one owed to a page still loading) met no
    // control to go on from: it starts at the first, as Tab from no focus does.
    const bool ours = g.NavWindow && g.NavWindow->RootWindowForNav == ImGui::GetCurrentWindow()->RootWindowForNav;
    if (ours && !g.NavIdIsAlive && g.NavTabbingDir == 1 && g.NavTabbingCounter < 0) g.NavTabbingCounter = 1;
  } else if (page_moves_only_) {
    // Nothing of the page stands in the lost control's place or below it.
    ImGui::NavMoveRequestCancel();
    AskFocusIntoPage(2);
  } else if (g.NavMoveDir == ImGuiDir_Left && moved_from_page_) {
    // A control below the sidebar's last row, or with none level with it, has nothing on its
    // left: the page's own row is where Left leads.
    ImGui::NavMoveRequestCancel();
    focus_jump_ = 1;
  } else if (g.NavMoveDir == ImGuiDir_Right && moved_from_sidebar_) {
    // A row with no control of the page level with it.
    ImGui::NavMoveRequestCancel();
    AskFocusIntoPage(2);
  }
}

int Launcher::Frame() {
  ImGuiContext &g = *GImGui;
  page_moves_only_ = false;
  // Where a move of the keys starts; the shell itself never moves left or right.
  moved_from_page_ = InPage(g.NavWindow);
  moved_from_sidebar_ = sidebar_ && g.NavWindow == sidebar_;
  if (pending_page >= 0) {
    // The player who changed the page from inside it stays in the page area: the focus goes to
    // the new page's first control, not to whatever ImGui falls back on.
    if (InPage(g.NavWindow) && pending_page != page) AskFocusIntoPage(3);
    page = pending_page;
    pending_page = -1;
    ui.capture_id.clear();
  }
  // A focus still owed to a page that has drawn no control yet is dropped as soon as the player
  // moves the focus: a key's move, or a click elsewhere (a sidebar row among them).
  if (focus_jump_ >= 2 && (g.NavMoveSubmitted || g.NavId != jump_from_)) focus_jump_ = 0;
  focus_at_start_ = g.NavId;
  if (focus_jump_ < 2) HandOverFocus();
  keys_taken_ = !ui.capture_id.empty() || popup_seen_ ||
                ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // Ctrl+Tab is the launcher's own key between sidebar and page, not ImGui's window switcher.
  GImGui->ConfigNavWindowingKeyNext = GImGui->ConfigNavWindowingKeyPrev = ImGuiKey_None;
  Fonts &f = config.fonts;
  if (!f.regular) f.regular = ImGui::GetFont();
  if (!f.heading && !f.bold) f.heading = f.bold = f.regular;
  if (!f.heading) f.heading = f.bold;
  if (!f.bold) f.bold = f.heading;

  const ImGuiStyle saved_style = ImGui::GetStyle();
  ImGui::PushFont(f.regular, f.size);
  scale = ImGui::GetFontSize() / f.size;
  ui.scale = scale;
  const float s = scale;
  ApplyLauncherStyle(ImGui::GetStyle(), config.theme, s, f.size);

  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("##zel_launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar();

  const float X = vp->Pos.x, Y = vp->Pos.y, W = vp->Size.x, H = vp->Size.y;
  const float m = 14 * s;
  const float F = 60 * s;
  const float h = std::min(140 * s, std::max(88 * s, 0.145f * H));
  Chrome([&] { DrawHeader(ImVec2(X, Y), W, h); });
  const float top = h + 6 * s;
  const float b = std::max(100 * s, H - top - F);
  const float w = SidebarWidth(W);
  ImGui::SetCursorPos(ImVec2(m, top));
  Chrome([&] { DrawSidebar(ImVec2(w, b)); });
  ImGui::SetCursorPos(ImVec2(w + 2 * m, top));
  DrawContent(ImVec2(W - w - 3 * m, b));
  Chrome([&] { DrawFooter(ImVec2(X + m, Y + H - F), W - 2 * m, F); });
  SettleMoves();

  HandleHotkeys();
  DrawPrompt();
  popup_seen_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  NoteLostFocus();
  AskFrameForFocus();

  ImGui::End();
  ImGui::PopFont();
  ImGui::GetStyle() = saved_style;

  ImGuiIO &io = ImGui::GetIO();
  if (!ui.capture_id.empty() && !nav_suppressed) {
    nav_saved = io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    nav_suppressed = true;
  } else if (ui.capture_id.empty() && nav_suppressed) {
    io.ConfigFlags |= nav_saved;
    nav_suppressed = false;
  }

  if (quit_requested) {
    quit_requested = false;
    play_requested = false;
    return kFrameQuit;
  }
  if (autoplay_frames > 0) {
    if (--autoplay_frames == 0) {
      skip_prompt = true;
      play_requested = false;
      return TryPlay() ? kFramePlay : kFrameStay;
    }
  }
  if (play_requested) {
    play_requested = false;
    return TryPlay() ? kFramePlay : kFrameStay;
  }
  return kFrameStay;
}

bool ShouldShowLauncher(const SettingsStore &store, std::string_view key, bool skippable, bool forced) {
  if (!skippable || forced || ShiftHeld()) return true;
  return store.GetBool(key, true);
}

int ImGuiKeyToVirtualKey(ImGuiKey key) {
  if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return 65 + (key - ImGuiKey_A);
  if (key >= ImGuiKey_0 && key <= ImGuiKey_9) return 48 + (key - ImGuiKey_0);
  if (key >= ImGuiKey_F1 && key <= ImGuiKey_F24) return 112 + (key - ImGuiKey_F1);
  if (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9) return 96 + (key - ImGuiKey_Keypad0);
  switch (key) {
    case ImGuiKey_Tab:
      return 9;
    case ImGuiKey_LeftArrow:
      return 37;
    case ImGuiKey_RightArrow:
      return 39;
    case ImGuiKey_UpArrow:
      return 38;
    case ImGuiKey_DownArrow:
      return 40;
    case ImGuiKey_PageUp:
      return 33;
    case ImGuiKey_PageDown:
      return 34;
    case ImGuiKey_Home:
      return 36;
    case ImGuiKey_End:
      return 35;
    case ImGuiKey_Insert:
      return 45;
    case ImGuiKey_Delete:
      return 46;
    case ImGuiKey_Backspace:
      return 8;
    case ImGuiKey_Space:
      return 32;
    case ImGuiKey_Enter:
      return 13;
    case ImGuiKey_Escape:
      return 27;
    case ImGuiKey_LeftCtrl:
      return 162;
    case ImGuiKey_RightCtrl:
      return 163;
    case ImGuiKey_LeftShift:
      return 160;
    case ImGuiKey_RightShift:
      return 161;
    case ImGuiKey_LeftAlt:
      return 164;
    case ImGuiKey_RightAlt:
      return 165;
    case ImGuiKey_LeftSuper:
      return 91;
    case ImGuiKey_RightSuper:
      return 92;
    case ImGuiKey_Menu:
      return 93;
    case ImGuiKey_Apostrophe:
      return 222;
    case ImGuiKey_Comma:
      return 188;
    case ImGuiKey_Minus:
      return 189;
    case ImGuiKey_Period:
      return 190;
    case ImGuiKey_Slash:
      return 191;
    case ImGuiKey_Semicolon:
      return 186;
    case ImGuiKey_Equal:
      return 187;
    case ImGuiKey_LeftBracket:
      return 219;
    case ImGuiKey_Backslash:
      return 220;
    case ImGuiKey_RightBracket:
      return 221;
    case ImGuiKey_GraveAccent:
      return 192;
    case ImGuiKey_CapsLock:
      return 20;
    case ImGuiKey_KeypadDecimal:
      return 110;
    case ImGuiKey_KeypadDivide:
      return 111;
    case ImGuiKey_KeypadMultiply:
      return 106;
    case ImGuiKey_KeypadSubtract:
      return 109;
    case ImGuiKey_KeypadAdd:
      return 107;
    case ImGuiKey_KeypadEnter:
      return 13;
    default:
      return 0;
  }
}

}  // namespace zel
