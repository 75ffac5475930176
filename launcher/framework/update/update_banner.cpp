/*
 * Draws one frame of the update panel from a snapshot and returns the button pressed in that
 * frame. It keeps no state between frames: the snapshot's state picks the title, the lines below
 * it and the button, and acting on the returned number is left to the caller. The release notes
 * link is the exception and is opened directly. Measures are scaled by the current font size, so
 * the panel grows with the interface. ImGui's font, colour and style stacks are shared with the
 * rest of the frame, so each push needs its pop before the function returns.
 */
#include "update_banner.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "desktop.h"
#include "translate.h"

namespace zel::update {
namespace {

const char *Tr(const char *text) { return Translate(text); }

bool AccentButton(const char *label, const Theme &theme, ImVec2 size) {
  // The pressed colour is the accent at 85 percent: a component of 0.8 becomes 0.68.
  const ImVec4 held(theme.accent.x * 0.85f, theme.accent.y * 0.85f, theme.accent.z * 0.85f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, theme.accent);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.accent_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, held);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.accent_text);
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleColor(4);
  return pressed;
}

// wrap is an x position inside the window, as ImGui expects, not a width. The text is drawn
// unformatted, so a percent sign in a message appears as it is.
void WrappedText(const std::string &text, float wrap, ImFont *font, const ImVec4 &colour, float size) {
  ImGui::PushFont(font, size);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

const char *Title(const UpdateSnapshot &s) {
  switch (s.state) {
    case UpdateState::Checking: return "Checking for updates";
    case UpdateState::Available: return "Update available";
    case UpdateState::Downloading: return "Downloading update";
    case UpdateState::Verifying: return "Verifying update";
    case UpdateState::Ready: return "Update ready";
    // Idle and NoUpdate do not get this far, because DrawUpdateBanner returns first.
    default: return s.check_failed ? "Update check failed" : "Update failed";
  }
}

}  // namespace

int DrawUpdateBanner(const UpdateSnapshot &s, const Theme &theme, const Fonts &fonts) {
  // Returns before anything is pushed, so the stacks stay balanced.
  if (s.state == UpdateState::Idle || s.state == UpdateState::NoUpdate ||
      (s.state == UpdateState::Checking && !s.user_check))
    return 0;
  // The fallback also keeps the division for S away from zero.
  const float base = fonts.size > 0 ? fonts.size : 16.0f;
  ImFont *regular = fonts.regular ? fonts.regular : ImGui::GetFont();
  ImFont *bold = fonts.bold ? fonts.bold : regular;
  ImGui::PushFont(regular, base);
  // The ratio of the font size in effect to the one asked for: 24 pixels at a base of 16 gives
  // 1.5. The floor keeps margins and buttons usable at small scales.
  const float S = std::max(ImGui::GetFontSize() / base, 0.75f);
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  // H only helps to place the panel; its real height follows the content. At S = 1 a viewport 1080
  // high gives 156.6, clamped to 140, so the panel starts (140 - 104) / 2 = 18 below the top.
  const float H = std::clamp(0.145f * viewport->Size.y, 88 * S, 140 * S);
  const float W = std::clamp(0.42f * viewport->Size.x, 260 * S, 400 * S);
  // At S = 1 a viewport 1280 wide gives W = 400 and a left edge at 1280 - 400 - 14 = 866. The
  // position is set every frame, so the panel follows a resized window.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - W - 14 * S,
                                 viewport->Pos.y + std::max((H - 104 * S) / 2, 8 * S)),
                          ImGuiCond_Always, ImVec2(0, 0));
  // Fixes the width and leaves the height free for the automatic resize.
  ImGui::SetNextWindowSizeConstraints(ImVec2(W, 0), ImVec2(W, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * S, 8 * S));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10 * S);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1 * S);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7 * S);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6 * S, 2 * S));
  ImVec4 background = theme.surface, border = theme.accent;
  background.w = 0.96f;
  border.w = 0.55f;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  ImGui::PushStyleColor(ImGuiCol_Border, border);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
  ImGui::PushStyleColor(ImGuiCol_TextLink, theme.accent);
  int action = 0;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##dvh_update_banner", nullptr, flags)) {
    ImGui::PushFont(bold, 16);
    ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
    ImGui::TextUnformatted(Tr(Title(s)));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (s.state == UpdateState::Available && !s.notes_url.empty()) {
      ImGui::PushFont(regular, 11.5f);
      const char *notes = Tr("Release notes");
      const float L = ImGui::CalcTextSize(notes).x;
      ImGui::SameLine();
      // Puts the link at the right end of the title's row, but not left of the padding when the
      // translated text is long.
      ImGui::SetCursorPosX(std::max(W - 14 * S - L, 14 * S));
      if (ImGui::TextLink(notes)) OpenUrl(s.notes_url);
      ImGui::PopFont();
    }
    const float wrap = W - 28 * S;
    auto line = [&](const std::string &text) { WrappedText(text, wrap, regular, theme.text_muted, 13); };
    const float full = ImGui::GetContentRegionAvail().x;
    switch (s.state) {
      case UpdateState::Checking:
        line(Tr("Contacting GitHub..."));
        break;
      case UpdateState::Available:
        line(std::string(Tr("Version ")) + s.latest_version + Tr(" is available"));
        line(std::string(Tr("You are using ")) + s.current_version);
        ImGui::Dummy(ImVec2(0, 4 * S));
        if (s.can_install) {
          if (AccentButton(Tr("UPDATE NOW"), theme, ImVec2(full, 28 * S))) action = 1;
        } else {
          // The note is one of the updater's messages, which the phrase table holds.
          line(s.install_note.empty() ? std::string(Tr("Automatic installation is not available."))
                                      : TranslateMessage(s.install_note));
        }
        break;
      case UpdateState::Downloading: {
        const float p = s.progress;
        if (p < 0) {
          line(Tr("Downloading update"));
        } else {
          // Rounds to the nearest whole percent: 0.426 gives 43. Values above 1 show as 100.
          const int n = p > 1 ? 100 : static_cast<int>(p * 100.0f + 0.5f);
          line(std::string(Tr("Downloading update ")) + std::to_string(n) + "%");
        }
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme.accent);
        // The empty overlay suppresses the percentage ImGui would draw on the bar itself.
        ImGui::ProgressBar(p < 0 ? 0.0f : std::min(p, 1.0f), ImVec2(full, 6 * S), "");
        ImGui::PopStyleColor();
        break;
      }
      case UpdateState::Verifying:
        line(Tr("Checking the download and preparing the files."));
        break;
      case UpdateState::Ready:
        line(std::string(Tr("Version ")) + s.latest_version + Tr(" is ready. The launcher will restart."));
        ImGui::Dummy(ImVec2(0, 4 * S));
        if (AccentButton(Tr("RESTART TO UPDATE"), theme, ImVec2(full, 28 * S))) action = 3;
        break;
      default:
        // The banner's own text is in the interface table; the updater's message goes by phrases.
        line(s.check_failed ? std::string(Tr("Check your connection and try again.")) : TranslateMessage(s.message));
        // A failure marked as not retryable shows its message without a button.
        if (s.can_retry) {
          ImGui::Dummy(ImVec2(0, 4 * S));
          if (AccentButton(Tr("RETRY"), theme, ImVec2(full, 28 * S))) action = 2;
        }
        break;
    }
  }
  // ImGui wants End even when Begin returned false, so this and the pops stand outside the if. The
  // counts 4 and 5 must follow any change to the pushes above.
  ImGui::End();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(5);
  ImGui::PopFont();
  return action;
}

}  // namespace zel::update
