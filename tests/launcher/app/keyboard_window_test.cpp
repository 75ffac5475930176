// A whole visit of the launcher window by keys alone, on SDL's offscreen driver: Tab reaches the
// sidebar, a page's controls and the footer; Space presses what has the focus; Escape closes an
// open list without quitting; Ctrl+S saves; the built-in browser installs from a disc image with
// the arrows; Play starts the game.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "edition_fixture.h"
#include "imgui_internal.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_script.h"

namespace {

namespace fs = std::filesystem;
using reports_test::DrawnText;
using reports_test::PageScript;

// The text drawn inside the item that holds the keyboard focus; empty without a visible focus.
std::string FocusedText(const std::vector<DrawnText> &texts) {
  ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavId || !g.NavCursorVisible) return "";
  const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  const DrawnText *best = nullptr;
  for (const DrawnText &t : texts)
    if (r.Contains(t.Centre()) && (!best || t.list > best->list)) best = &t;
  return best ? best->text : "";
}

void Press(ImGuiKey key, bool shift = false, bool ctrl = false) {
  ImGuiIO &io = ImGui::GetIO();
  if (shift) io.AddKeyEvent(ImGuiMod_Shift, true);
  if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
  io.AddKeyEvent(key, true);
  io.AddKeyEvent(key, false);
  if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
  if (shift) io.AddKeyEvent(ImGuiMod_Shift, false);
}

// Presses `key` until the focus stands on `text` (three frames apart, so the focus has moved and
// been drawn before the next look); gives up after `limit` presses.
void MoveTo(PageScript &s, const std::string &text, ImGuiKey key, bool shift = false, int limit = 80) {
  auto state = std::make_shared<int>(0);
  s.Then(
      [&s, text, key, shift, limit, state] {
        int &n = *state;
        if (n % 3 == 0) {
          if (FocusedText(s.texts) == text) return true;
          if (n / 3 >= limit) {
            ADD_FAILURE() << "the keys never reached \"" << text << "\"; the focus is on \"" << FocusedText(s.texts)
                          << "\"";
            return true;
          }
          Press(key, shift);
        }
        ++n;
        return false;
      },
      "move the focus to \"" + text + "\"");
}
void Tap(PageScript &s, ImGuiKey key, bool ctrl = false) {
  s.Do([key, ctrl] { Press(key, false, ctrl); }, "key");
  s.Frames(4);
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KeyboardVisit, EveryPageControlFooterAndTheBrowserAnswerKeysAlone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const launcher_test::OffscreenWindow offscreen;  // put back however the case ends
  ::setenv("DVH_FILE_CHOOSER", "builtin", 1);
  dvh::SetLauncherLanguage("en");
  dvh::test::Editions editions;
  launcher_test::Folders folders;
  WriteFile(folders.settings, "settings_version = 3\nlanguage = en\nlauncher_x = 20\nlauncher_y = 20\n"
                              "launcher_width = 1152\nlauncher_height = 720\n");
  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_keyboard");
  int play_page = -1, graphics_page = -1;
  s.Do([&] {
    s.app->profiles = editions.profiles();
    s.app->Recheck();
    s.app->browser.folder = dvh::test::Fixture("iso");  // where the browser opens
    play_page = s.app->launcher->FindPage("Play");
    graphics_page = s.app->launcher->FindPage("Graphics");
  }, "synthetic editions");
  s.Frames(3);
  // Sidebar: Tab from nothing reaches the rows; Space opens the page.
  MoveTo(s, "Graphics", ImGuiKey_Tab);
  s.Shot("sidebar-focus");
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_EQ(s.app->launcher->page, graphics_page) << "Space on a sidebar row opens its page";
    return true;
  }, "on Graphics");
  // The page's first control, the renderer's list: Space opens it, Escape closes it and only it.
  MoveTo(s, "Auto", ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "Space opens the focused list";
    return true;
  }, "list open");
  s.Shot("list-open");
  Tap(s, ImGuiKey_Escape);
  s.Then([&] {
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "Escape closes the open list";
    return true;
  }, "list closed, the launcher stays");
  // A setting changed by keys: the anti-aliasing's "Off" segment, further down the page.
  MoveTo(s, "Off", ImGuiKey_Tab);
  s.Shot("segment-focus");
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_EQ(s.app->settings.Get("msaa", ""), "0") << "Space on a segment stores it";
    return true;
  }, "changed");
  // The footer, after the page's last control.
  MoveTo(s, "Save", ImGuiKey_Tab, false, 200);
  s.Shot("footer-focus");
  Tap(s, ImGuiKey_S, true);
  s.Then([&] {
    const std::string stored = ReadAll(folders.settings);
    EXPECT_NE(stored.find("msaa = 0"), std::string::npos) << "Ctrl+S wrote the changed setting:\n" << stored;
    return true;
  }, "saved");
  // Ctrl+Tab goes back to the selected sidebar row; Shift+Tab walks up to Play.
  Tap(s, ImGuiKey_Tab, true);
  s.Then([&] {
    EXPECT_EQ(FocusedText(s.texts), "Graphics") << "Ctrl+Tab moves the focus to the selected page's row";
    return true;
  }, "back in the sidebar");
  MoveTo(s, "Play", ImGuiKey_UpArrow);
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_EQ(s.app->launcher->page, play_page);
    return true;
  }, "on Play");
  Tap(s, ImGuiKey_Tab, true);
  s.Then([&] {
    const ImGuiWindow *w = GImGui->NavWindow;
    EXPECT_TRUE(w && std::string(w->Name).find("##page_body") != std::string::npos && GImGui->NavCursorVisible)
        << "Ctrl+Tab from the sidebar moves the focus into the page; it is in " << (w ? w->Name : "no window");
    return true;
  }, "into the page");
  MoveTo(s, "Import Disc Image...", ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] { return s.app->browser.open; }, "the built-in browser opened");
  s.Frames(3);
  s.Shot("browser");
  MoveTo(s, "en.iso", ImGuiKey_DownArrow);
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    return !s.app->browser.open && s.app->install_task.state == zel::Task::State::Idle && !s.app->install_result &&
           s.app->check.state == dvh::GameState::Ready;
  }, "installed from the browser");
  s.Frames(3);
  // Escape closes the browser without a choice, and the launcher stays open.
  s.Do([&] { s.app->browser.Open(dvh::test::Fixture("iso"), dvh::kBrowseDisc); }, "the browser once more");
  s.Frames(3);
  Tap(s, ImGuiKey_Escape);
  s.Then([&] {
    EXPECT_FALSE(s.app->browser.open) << "Escape closes the browser";
    return true;
  }, "browser closed");
  MoveTo(s, "PLAY", ImGuiKey_Tab);
  s.Shot("play-focus");
  Tap(s, ImGuiKey_Space);
  s.Then([] { return false; }, "the launcher ends for Play");
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 2500);
  dvh_launcher_config_t config = folders.Config();
  EXPECT_EQ(dvh::RunLauncher(config, hooks), 0) << "Play, pressed by keys, starts the game";
  EXPECT_EQ(s.failure, "");
  ::unsetenv("DVH_FILE_CHOOSER");
}

}  // namespace
