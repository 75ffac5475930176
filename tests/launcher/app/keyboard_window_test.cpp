// A whole visit of the launcher window by keys alone, on SDL's offscreen driver: Tab reaches the
// sidebar, a page's controls and the footer; Space presses what has the focus; Escape closes an
// open list without quitting, and with nothing open leaves the focus where it is; Ctrl+S saves;
// the built-in browser installs from a disc image with the arrows; Play starts the game. Then
// every control of the built-in browser, reached by Tab and pressed by Space. Then, in both
// languages at a small and a large window, a page opened from inside another, a question that
// removes, a control scrolled out of view and the installer's message, by keys alone.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "dvh_game_version.h"
#include "edition_fixture.h"
#include "focus_frame_band.h"
#include "imgui_internal.h"
#include "launcher_app.h"
#include "custom_levels_page.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_script.h"
#include "png_file.h"
#include "report_history.h"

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

// Whether the focus frame shows on a control the last frame drew: a focus left on a control
// that has gone shows nothing, and Tab finds nothing from it.
bool FocusShownOnADrawnControl() {
  const ImGuiContext &g = *GImGui;
  return g.NavId != 0 && g.NavIdIsAlive && g.NavCursorVisible;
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

// Presses `key` until `there` holds (three frames apart, so the focus has moved and been drawn
// before the next look); gives up after `limit` presses, saying where the focus is (`focused`).
void MoveUntil(PageScript &s, const std::string &what, std::function<bool()> there,
               std::function<std::string()> focused, ImGuiKey key, bool shift, int limit) {
  auto state = std::make_shared<int>(0);
  s.Then(
      [what, there, focused, key, shift, limit, state] {
        int &n = *state;
        if (n % 3 == 0) {
          if (there()) return true;
          if (n / 3 >= limit) {
            ADD_FAILURE() << "the keys never reached \"" << what << "\"; the focus is on \"" << focused() << "\"";
            return true;
          }
          Press(key, shift);
        }
        ++n;
        return false;
      },
      "move the focus to \"" + what + "\"");
}
// Presses `key` until the focus stands on `text`.
void MoveTo(PageScript &s, const std::string &text, ImGuiKey key, bool shift = false, int limit = 80) {
  MoveUntil(
      s, text, [&s, text] { return FocusedText(s.texts) == text; }, [&s] { return FocusedText(s.texts); }, key,
      shift, limit);
}
// The texts drawn inside the focused item, top line first, joined by blanks: a sidebar label
// that wraps onto two lines reads as one.
std::string FocusedLines(const std::vector<DrawnText> &texts) {
  ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavId || !g.NavCursorVisible) return "";
  const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  std::vector<const DrawnText *> inside;
  for (const DrawnText &t : texts)
    if (r.Contains(t.Centre())) inside.push_back(&t);
  std::stable_sort(inside.begin(), inside.end(), [](const DrawnText *a, const DrawnText *b) { return a->min.y < b->min.y; });
  std::string joined;
  for (const DrawnText *t : inside) joined += (joined.empty() ? "" : " ") + t->text;
  return joined;
}
// Presses `key` until the focus stands on the sidebar row `label`.
void MoveToRow(PageScript &s, const std::string &label, ImGuiKey key, int limit = 80) {
  MoveUntil(
      s, label, [&s, label] { return FocusedLines(s.texts) == label; }, [&s] { return FocusedLines(s.texts); }, key,
      false, limit);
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
  // The import buttons the installation hid, and its Cancel after it, handed their focus on:
  // the frame shows on a control drawn now, and Tab goes on from it.
  s.Then([&] {
    EXPECT_TRUE(FocusShownOnADrawnControl()) << "the focus is on a control that has gone, at \""
                                             << FocusedText(s.texts) << "\"";
    return true;
  }, "the focus went on");
  s.Shot("after-install-focus");
  // The question of removing the version opens on Cancel: Space twice removes nothing.
  fs::path version_folder;
  MoveTo(s, "Remove this version...", ImGuiKey_Tab);
  s.Do([&] { version_folder = s.app->versions.at(0).folder; }, "the installed version");
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "Space asks first";
    return true;
  }, "asked");
  s.Shot("remove-question-focus");
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "the second Space answered";
    EXPECT_TRUE(fs::is_directory(version_folder)) << "Space twice removed " << version_folder;
    EXPECT_EQ(s.app->check.state, dvh::GameState::Ready);
    return true;
  }, "nothing removed");
  // Escape closes the browser without a choice, and the launcher stays open.
  s.Do([&] { s.app->browser.Open(dvh::test::Fixture("iso"), dvh::kBrowseDisc); }, "the browser once more");
  s.Frames(3);
  Tap(s, ImGuiKey_Escape);
  s.Then([&] {
    EXPECT_FALSE(s.app->browser.open) << "Escape closes the browser";
    return true;
  }, "browser closed");
  // With nothing open, Escape changes nothing: the focus stays, and Tab goes on from there.
  MoveTo(s, "Quit", ImGuiKey_Tab);
  Tap(s, ImGuiKey_Escape);
  s.Then([&] {
    EXPECT_EQ(FocusedText(s.texts), "Quit") << "Escape with nothing open keeps the focus";
    return true;
  }, "the focus stays, the launcher too");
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

// The built-in browser by keys alone, in both languages at the smallest and the largest window:
// Tab walks Up, Show all files, the places, the parent row, the entries and the bottom row in
// that order (Shift+Tab the other way), and Space on each does what a click does.
struct BrowserCase {
  const char *language;
  int width, height;
};
void PrintTo(const BrowserCase &c, std::ostream *out) {
  *out << c.language << " " << c.width << "x" << c.height;
}

// The launcher's window in the case's language and size, at the display's corner.
void OpenIn(const launcher_test::Folders &folders, const BrowserCase &c) {
  WriteFile(folders.settings, std::string("settings_version = 3\nlanguage = ") + c.language +
                                  "\nlauncher_x = 20\nlauncher_y = 20\nlauncher_width = " + std::to_string(c.width) +
                                  "\nlauncher_height = " + std::to_string(c.height) + "\n");
  dvh::SetLauncherLanguage(c.language);
}

class BrowserKeys : public ::testing::TestWithParam<BrowserCase> {};

// The run of text that begins inside the focused item. A label drawn just before other text on
// its line (the check box before the folder, Cancel before the hint) is one run with it.
std::string FocusedStart(const std::vector<DrawnText> &texts) {
  ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavId || !g.NavCursorVisible) return "";
  const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  const DrawnText *best = nullptr;
  for (const DrawnText &t : texts)
    if (r.Contains(ImVec2(t.min.x + 1, t.Centre().y)) && (!best || t.list > best->list)) best = &t;
  return best ? best->text : "";
}

// Whether a run that begins with the focused item's label shows `label` (drawn runs keep one
// blank where the text has two).
bool Shows(const std::string &run, std::string label) {
  for (std::size_t at; (at = label.find("  ")) != std::string::npos;) label.erase(at, 1);
  return run == label || run.rfind(label + " ", 0) == 0;
}

// Presses Tab (or Shift+Tab) until the browser's focus is on `label`, at most `limit` times.
void Reach(PageScript &s, const std::string &label, int limit, bool back = false) {
  MoveUntil(
      s, label, [&s, label] { return Shows(FocusedStart(s.texts), label); },
      [&s] { return FocusedStart(s.texts); }, ImGuiKey_Tab, back, limit);
}

// Presses Tab (or Shift+Tab) once for each of `labels`, noting after each press the label the
// focus shows (the label itself when it is the one expected there).
void Record(PageScript &s, std::vector<std::string> &seen, const std::vector<std::string> &labels, bool shift) {
  auto state = std::make_shared<std::size_t>(0);
  const std::size_t count = labels.size();
  s.Then(
      [&s, &seen, labels, count, shift, state] {
        std::size_t &n = *state;
        if (n % 3 == 0) {
          if (n > 0) {
            const std::string run = FocusedStart(s.texts), &want = labels[seen.size()];
            seen.push_back(Shows(run, want) ? want : run);
          }
          if (n / 3 == count) return true;
          Press(ImGuiKey_Tab, shift);
        }
        ++n;
        return false;
      },
      std::string(shift ? "Shift+Tab" : "Tab") + " round the browser");
}

TEST_P(BrowserKeys, TabReachesEveryControlInOrderAndSpacePressesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const BrowserCase c = GetParam();
  const launcher_test::OffscreenWindow offscreen;
  launcher_test::Folders folders;
  const fs::path program = folders.dir / "program", home = folders.dir / "home", downloads = home / "Downloads",
                 older = downloads / "older";
  fs::create_directories(program);
  fs::create_directories(older);
  WriteFile(downloads / "disc.iso", "iso");
  WriteFile(downloads / "notes.txt", "text");
  WriteFile(older / "deep.iso", "iso");
  zel_test::ScopedEnv env("HOME", home.string());
  env.Set("USERPROFILE", std::nullopt);
  OpenIn(folders, c);
  auto tr = [](const char *text) { return std::string(dvh::Tr(text)); };
  // The controls as the browser draws them: the places are the machine's (its mounted media
  // among them), so they are asked for, as the browser asks.
  std::vector<std::string> order = {tr("Up"), tr("Show all files")};
  for (const dvh::Place &p : dvh::StandardPlaces(program)) order.push_back(tr(p.label.c_str()));
  order.insert(order.end(), {tr("../  (parent folder)"), "older/", "disc.iso", tr("Cancel")});
  const int reach = static_cast<int>(order.size()) + 2;  // Tab presses that reach any control

  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_browser" / (std::string(c.language) + "-" +
                                                                       std::to_string(c.width)));
  auto open = [&](const dvh::BrowsePurpose &purpose) {
    s.Do([&s, &program, &purpose] {
      s.app->browser.folder.clear();  // so it starts in the first place holding an image
      s.app->browser.Open(program, purpose);
    }, "open the browser");
    s.Frames(3);
  };
  // Space on the control `text`, reached by Tab (or Shift+Tab), then `check` on what it did.
  auto press = [&](const std::string &text, std::function<void()> check, bool back = false) {
    Reach(s, text, reach, back);
    Tap(s, ImGuiKey_Space);
    s.Do(check, "after \"" + text + "\"");
  };
  auto shows = [&s](const fs::path &folder) {
    return [&s, folder] { EXPECT_EQ(s.app->browser.folder, folder) << "Space opens that folder"; };
  };

  open(dvh::kBrowseDisc);
  s.Then([&] {
    EXPECT_EQ(s.app->browser.folder, downloads) << "it starts in the first place that holds an image";
    EXPECT_EQ(FocusedStart(s.texts), "older/") << "the first entry holds the focus";
    return true;
  }, "in Downloads");
  // The order: from Up once round to Up again, then back the other way.
  std::vector<std::string> forward, back;
  std::vector<std::string> ahead(order.begin() + 1, order.end()), behind(order.rbegin(), order.rend());
  ahead.push_back(order.front());
  MoveUntil(
      s, "Up", [&] { return Shows(FocusedStart(s.texts), order.front()); }, [&] { return FocusedStart(s.texts); },
      ImGuiKey_Tab, true, reach);
  Record(s, forward, ahead, false);
  Record(s, back, behind, true);
  s.Do([&] {
    EXPECT_EQ(forward, ahead) << "Tab from Up goes round every control once, in the order drawn";
    EXPECT_EQ(back, behind) << "Shift+Tab goes round the other way";
  }, "the order");
  // Left and Right go between the entries and the places beside them.
  Reach(s, "older/", reach);
  Tap(s, ImGuiKey_LeftArrow);
  // Whether the focus is on one of order[from, to), counted from the end when negative.
  auto focus_among = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    const std::string run = FocusedStart(s.texts);
    const auto at = [&](std::ptrdiff_t i) { return i < 0 ? order.end() + i : order.begin() + i; };
    return std::any_of(at(from), at(to), [&](const std::string &label) { return Shows(run, label); });
  };
  s.Then([&] {
    EXPECT_TRUE(focus_among(2, -4)) << "Left from an entry reaches a place, not \"" << FocusedStart(s.texts) << "\"";
    return true;
  }, "on a place");
  Tap(s, ImGuiKey_RightArrow);
  s.Then([&] {
    EXPECT_TRUE(focus_among(-4, -1)) << "Right from a place reaches an entry, not \"" << FocusedStart(s.texts)
                                     << "\"";
    return true;
  }, "back on an entry");
  // A place with the focus, beside the selected one and on it: the ring must show on both.
  Reach(s, tr("Home"), reach);
  s.Shot("focus-on-a-place");
  Reach(s, tr("Downloads"), reach);
  s.Shot("focus-on-the-selected-place");
  // Each control pressed.
  press(tr("Show all files"), [&] {
    EXPECT_TRUE(s.app->browser.show_all);
    EXPECT_EQ(s.app->browser.entries.size(), 3u) << "notes.txt is listed too";
  });
  press(tr("Show all files"), [&] { EXPECT_FALSE(s.app->browser.show_all); });
  press(tr("Up"), shows(home));
  press(tr("Program folder"), shows(program));
  press(tr("Home"), shows(home));
  press(tr("Computer"), shows("/"));
  press(tr("Downloads"), shows(downloads), true);  // back: the root's entries are the machine's
  press("older/", shows(older));
  press(tr("../  (parent folder)"), shows(downloads));
  press(tr("Cancel"), [&] {
    EXPECT_FALSE(s.app->browser.open) << "Cancel closes the browser";
    EXPECT_EQ(s.app->install_task.state, zel::Task::State::Idle) << "with no choice";
  });
  open(dvh::kBrowseDisc);
  press("disc.iso", [&] {
    EXPECT_FALSE(s.app->browser.open) << "a file is chosen";
    EXPECT_NE(launcher_test::LogText().find("from " + (downloads / "disc.iso").string() + " into"),
              std::string::npos)
        << "the image goes to the installation:\n" << launcher_test::LogText();
  });
  s.Then([&] { return s.app->install_task.state != zel::Task::State::Running; }, "the installation ended");
  // A folder purpose: no check box after Up, and its own button chooses the folder shown.
  open(dvh::kBrowseDiscFolder);
  s.Then([&] {
    EXPECT_EQ(s.app->browser.folder, program) << "a folder purpose starts in the first place";
    return true;
  }, "in the program folder");
  MoveUntil(
      s, "Up", [&] { return Shows(FocusedStart(s.texts), order.front()); }, [&] { return FocusedStart(s.texts); },
      ImGuiKey_Tab, true, reach);
  Tap(s, ImGuiKey_Tab);
  s.Then([&] {
    EXPECT_TRUE(Shows(FocusedStart(s.texts), tr("Program folder"))) << "Tab from Up reaches the first place, on \""
                                                                    << FocusedStart(s.texts) << "\"";
    return true;
  }, "no check box");
  press(tr("Downloads"), shows(downloads));
  press(tr("Choose this folder"), [&] {
    EXPECT_FALSE(s.app->browser.open) << "the folder is chosen";
    EXPECT_NE(launcher_test::LogText().find("folder(s) " + downloads.string() + " into"), std::string::npos)
        << "the folder goes to the installation:\n" << launcher_test::LogText();
  });
  s.Then([&] { return s.app->install_task.state != zel::Task::State::Running; }, "the installation ended");
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 4000);
  dvh_launcher_config_t config = folders.Config();
  dvh::RunLauncher(config, hooks);
  EXPECT_EQ(s.failure, "");
}

// The rectangle of the control that holds the keyboard focus; empty without a visible focus.
ImRect FocusedRect() {
  const ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavId || !g.NavCursorVisible) return ImRect();
  return ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
}

// The page's view: where its body shows controls.
ImRect PageView() {
  for (const ImGuiWindow *w : GImGui->Windows)
    if (w->WasActive && std::string(w->Name).find("##page_body") != std::string::npos) return w->InnerClipRect;
  return ImRect();
}

// Vertices of the focus frame's colour in the band between the page's title and its view.
int FrameOverTheTitleRow(const zel::Theme &theme) {
  return zel_test::FocusFrameVerticesAbove(PageView(), theme);
}

class PageKeys : public ::testing::TestWithParam<BrowserCase> {};

// By keys alone: a failed import's Bug Report opens the Bug Report page on its description box
// (one more Space types, it never quits); My reports' removal opens on Cancel, and after Cancel
// the focus shows on the button that asked; "Show" of a report's update scrolls to its card and
// the button cut by the page's top shows no frame over the title; the installer's message of an
// incomplete folder names the version in the page's language.
TEST_P(PageKeys, AskedPagesQuestionsCutControlsAndTheInstallersMessage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const BrowserCase c = GetParam();
  const launcher_test::OffscreenWindow offscreen;
  launcher_test::Folders folders;
  const fs::path home = folders.dir / "home", downloads = home / "Downloads", discs = folders.dir / "discs",
                 incomplete = discs / "incomplete";
  fs::create_directories(downloads);
  WriteFile(downloads / "broken.zip", "not an archive");
  fs::create_directories(discs);
  fs::copy(dvh::test::Fixture("disc/en"), incomplete, fs::copy_options::recursive);
  fs::remove(incomplete / "Readme.txt");
  zel_test::ScopedEnv env("HOME", home.string());
  env.Set("USERPROFILE", std::nullopt);
  env.Set("DVH_FILE_CHOOSER", "builtin");
  OpenIn(folders, c);
  auto tr = [](const char *text) { return std::string(dvh::Tr(text)); };
  // The synthetic English edition under the real English version's record.
  dvh::test::Editions editions;
  std::vector<dvh::GameProfile> profiles(editions.profiles().begin(), editions.profiles().end());
  profiles[0].version = dvh_game_version_by_id("en-116");

  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_page_keys" /
               (std::string(c.language) + "-" + std::to_string(c.width)));
  s.Do([&] {
    s.app->profiles = profiles;
    s.app->Recheck();
    s.app->incident_page->reports.config.post_json = [](const std::string &, const std::string &,
                                                        const dvh::HttpLimits &) {
      dvh::HttpReply r;
      r.status = 503;
      r.body = "{}";
      return r;
    };
  }, "editions and a service that answers nothing");
  s.Frames(3);
  // Custom Levels, its import chooser and an archive that cannot be read.
  MoveToRow(s, tr("Custom Levels"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  Tap(s, ImGuiKey_Tab, true);
  MoveTo(s, tr("Import ZIP / 7z / RAR"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] { return s.app->browser.open; }, "the chooser opened");
  s.Frames(3);
  MoveTo(s, "broken.zip", ImGuiKey_DownArrow);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("Could not import this custom level"));
  MoveTo(s, tr("Bug Report"), ImGuiKey_Tab);
  s.Then([&] {
    EXPECT_NE(std::string(GImGui->NavWindow->Name).find("##page_body"), std::string::npos)
        << "the notice's Bug Report, not the sidebar's row";
    return true;
  }, "on the notice's Bug Report");
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("1. Report the problem"));
  s.Frames(3);
  s.Then([&] {
    const DrawnText *above = s.Rightmost(tr("1. Report the problem")), *below = s.Rightmost(tr("2. Choose one game log"));
    const ImRect r = FocusedRect();
    EXPECT_TRUE(above && below && r.Min.y > above->max.y && r.Max.y < below->min.y)
        << "the focus is not on the description box but on \"" << FocusedText(s.texts) << "\" in "
        << (GImGui->NavWindow ? GImGui->NavWindow->Name : "no window");
    EXPECT_EQ(GImGui->ActiveId, 0u) << "the box was entered without a key";
    return true;
  }, "the description box holds the focus");
  s.Shot("bug-report-focus");
  Tap(s, ImGuiKey_Space);
  s.Then([&] {
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "Space enters the box";
    return true;
  }, "typing in the box");
  Tap(s, ImGuiKey_Escape);
  // My reports: two reports with an update the player has not seen (so the row with Show stays
  // once the first is seen); Show, then the card's removal, answered by Space twice.
  s.Do([&] {
    dvh::MyReports &reports = s.app->incident_page->reports;
    dvh::TrackedReport report;
    report.receipt = std::string(64, 'b');
    report.description = "The gate froze after the bridge";
    report.status = "fixed";
    report.status_updated_at = 1700000500000;
    report.unseen = true;
    report.submitted_at = 1700000000000;
    for (const char *ticket : {"DVH-0007", "DVH-0008"}) {
      report.ticket = ticket;
      report.submitted_at += 1000;
      ASSERT_TRUE(reports.history.Add(report));
    }
    reports.SaveHistory();
  }, "two reports with an update");
  s.WaitFor(tr("A report has an update"));
  MoveTo(s, tr("Show"), ImGuiKey_Tab, true);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("Close details"));
  s.Frames(3);
  // The page scrolled to the card, away from Show; the wheel cuts Show by the page's top edge.
  auto cut = std::make_shared<int>(0);
  s.Then([&s, cut] {
    const ImRect r = FocusedRect(), view = PageView();
    if (r.Min.y < view.Min.y && r.Max.y > view.Min.y) return true;
    if ((*cut)++ % 3 == 0) s.ScrollPage(r.Max.y <= view.Min.y ? 0.1f : -0.1f);
    return *cut > 300;
  }, "Show cut by the page's top edge");
  s.Frames(2);
  s.Then([&] {
    EXPECT_EQ(FrameOverTheTitleRow(s.app->launcher->config.theme), 0) << "a frame is drawn over the title row";
    return true;
  }, "no frame over the title");
  s.Shot("cut-control");
  MoveTo(s, tr("Remove from this PC"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("Remove this report from this PC?"));
  s.Frames(2);
  s.Then([&] {
    EXPECT_EQ(FocusedText(s.texts), tr("Cancel")) << "the question opens on the answer that removes nothing";
    return true;
  }, "on Cancel");
  s.Shot("remove-question");
  Tap(s, ImGuiKey_Space);
  s.WaitGone(tr("Remove this report from this PC?"));
  s.Frames(3);
  s.Then([&] {
    EXPECT_EQ(s.app->incident_page->reports.history.reports.size(), 2u) << "Space twice removed a report";
    EXPECT_TRUE(FocusShownOnADrawnControl()) << "after Cancel no frame shows where the focus is";
    EXPECT_EQ(FocusedText(s.texts), tr("Remove from this PC"));
    return true;
  }, "nothing removed, the focus shown");
  s.Shot("after-cancel");
  // The Play page's import of a folder short of a file.
  Tap(s, ImGuiKey_Tab, true);
  MoveToRow(s, tr("Play"), ImGuiKey_UpArrow);
  Tap(s, ImGuiKey_Space);
  s.Do([&] { s.app->browser.folder = discs; }, "the chooser opens by the folders");
  Tap(s, ImGuiKey_Tab, true);
  MoveTo(s, tr("Import Existing Installation..."), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] { return s.app->browser.open; }, "the folder chooser opened");
  s.Frames(3);
  MoveTo(s, "incomplete/", ImGuiKey_DownArrow);
  Tap(s, ImGuiKey_Space);
  Reach(s, tr("Choose this folder"), 20);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("The installation is incomplete"));
  s.Frames(3);
  s.Then([&] {
    bool named = false;
    for (const DrawnText &t : s.texts) {
      named = named || t.text.find(tr("English \xC2\xB7 Build 116")) != std::string::npos;
      if (c.language[0] == 'p') {
        EXPECT_EQ(t.text.find("English \xC2\xB7 Build 116"), std::string::npos) << "English left: " << t.text;
      }
    }
    EXPECT_TRUE(named) << "the message names no version";
    return true;
  }, "the message names the version");
  s.Shot("installer-message");
  bool finished = false;
  s.Do([&] { finished = true; }, "the end");
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 4000);
  dvh_launcher_config_t config = folders.Config();
  dvh::RunLauncher(config, hooks);
  EXPECT_TRUE(finished) << "the launcher closed before the script's end";
  EXPECT_EQ(s.failure, "");
}

// Pixels of `colour` in the ring of a few pixels round `r` in a PNG: the focus frame drawn.
int RingPixels(const std::string &png, const ImRect &r, const ImVec4 &colour) {
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  std::string error;
  if (!zel::ReadPng(png, px, w, h, error)) return -1;
  ImRect outer = r, inner = r;
  outer.Expand(4.0f);
  inner.Expand(-3.0f);
  const auto near = [](std::uint8_t got, float want) { return std::abs(got - want * 255.0f) < 12.0f; };
  int count = 0;
  for (int y = std::max(0, int(outer.Min.y)); y < std::min(h, int(outer.Max.y)); ++y)
    for (int x = std::max(0, int(outer.Min.x)); x < std::min(w, int(outer.Max.x)); ++x) {
      if (inner.Contains(ImVec2(float(x), float(y)))) continue;
      const std::uint8_t *p = &px[(std::size_t(y) * w + x) * 4];
      count += near(p[0], colour.x) && near(p[1], colour.y) && near(p[2], colour.z);
    }
  return count;
}

class CancelFocus : public ::testing::TestWithParam<BrowserCase> {};

// By keys alone, in the software renderer that draws only a region at rest: Cancel of an import
// whose read in flight keeps it 1.6 s more (the launcher at rest by then) hands the focus to the
// button in Cancel's place (the row's last), and the frame the window shows draws the focus there.
TEST_P(CancelFocus, AFocusHandedOnWhenAJobEndsLongAfterCancelShowsOnTheScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const BrowserCase c = GetParam();
  const launcher_test::OffscreenWindow offscreen;
  launcher_test::Folders folders;
  OpenIn(folders, c);
  auto tr = [](const char *text) { return std::string(dvh::Tr(text)); };
  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_cancel_focus" /
               (std::string(c.language) + "-" + std::to_string(c.width)));
  s.Do([&] {
    s.app->custom_levels->store.import = [](const dvh::ImportRequest &, const dvh::CustomLevelsStore::Progress &,
                                            const dvh::CustomLevelsStore::Cancelled &cancelled) {
      while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the read in flight
      dvh::ImportResult result;
      result.status = dvh::kImportCancelled;
      return result;
    };
  }, "an import whose read outlasts its Cancel");
  s.Frames(3);
  MoveToRow(s, tr("Custom Levels"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Do([&] { s.app->custom_levels->Picked((folders.dir / "slow.zip").string(), dvh::kPickArchive); }, "import");
  s.Frames(3);
  MoveTo(s, tr("Cancel"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] { return s.app->custom_levels->task.state.load() != zel::Task::State::Running; }, "the job ended");
  s.Frames(4);
  ImRect focused;
  s.Then([&] {
    EXPECT_TRUE(FocusShownOnADrawnControl()) << "the focus is on no drawn control";
    EXPECT_EQ(FocusedText(s.texts), tr("Link External Folder")) << "the focus is not in Cancel's place";
    focused = FocusedRect();
    return true;
  }, "the focus in Cancel's place");
  s.Shot("after-cancel");
  bool finished = false;
  s.Do([&] { finished = true; }, "the end");
  dvh::LauncherRunHooks hooks;
  hooks.shots_as_shown = true;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 4000);
  dvh_launcher_config_t config = folders.Config();
  config.launcher_renderer = "software";
  dvh::RunLauncher(config, hooks);
  EXPECT_TRUE(finished) << "the launcher closed before the script's end";
  EXPECT_EQ(s.failure, "");
  ASSERT_EQ(s.shots.size(), 1u);
  EXPECT_GT(RingPixels(s.shots[0], focused, dvh::LauncherTheme().link), 40)
      << "the window shows no focus frame round the focused button (" << s.shots[0] << ")";
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, CancelFocus,
                         ::testing::Values(BrowserCase{"en", 900, 560}, BrowserCase{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<BrowserCase> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, PageKeys,
                         ::testing::Values(BrowserCase{"en", 900, 560}, BrowserCase{"en", 1920, 1080},
                                           BrowserCase{"pt-BR", 900, 560}, BrowserCase{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<BrowserCase> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, BrowserKeys,
                         ::testing::Values(BrowserCase{"en", 900, 560}, BrowserCase{"en", 1920, 1080},
                                           BrowserCase{"pt-BR", 900, 560}, BrowserCase{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<BrowserCase> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

}  // namespace

namespace {

// Where the keyboard focus stands: "page", "sidebar", "footer" (the launcher window's own
// controls), "none" (no focus shown, or one on a control no longer drawn) or the name of the
// window that holds it (a popup).
std::string FocusPlace() {
  const ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavId || !g.NavCursorVisible || !g.NavIdIsAlive) return "none";
  const std::string name = g.NavWindow->Name;
  if (name.find("##page_body") != std::string::npos) return "page";
  if (name.find("##sidebar") != std::string::npos) return "sidebar";
  if (name == "##zel_launcher") return "footer";
  return name;
}

// Whether the frame's texts, joined by blanks in drawing order (a wrapped line reads whole),
// hold `part`.
bool Drawn(const std::vector<DrawnText> &texts, const std::string &part) {
  std::string all;
  for (const DrawnText &t : texts) all += t.text + " ";
  return all.find(part) != std::string::npos;
}

class StayOnPage : public ::testing::TestWithParam<BrowserCase> {};

// By keys alone, in both languages at the smallest and a large window: Unlink, the removal of
// the last level, Send report and Close details leave the focus on a control of their page
// (Send report's own button while it sends and after; Close details' row's View details), never
// on the sidebar or the footer, and the notice of a link goes with the folder it told of. Left
// from a page control with nothing on its left reaches the sidebar, Right from any sidebar row
// the page.
TEST_P(StayOnPage, ActionsKeepTheFocusOnTheirPageAndTheArrowsCrossToTheSidebar) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  const BrowserCase c = GetParam();
  const launcher_test::OffscreenWindow offscreen;
  launcher_test::Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  const fs::path generated = DVH_LEVEL_PACKAGES, outside = folders.dir / "outside/Campaign";
  fs::create_directories(outside.parent_path());
  fs::copy(generated / "packages/data_folder_ready", outside, fs::copy_options::recursive);
  WriteFile(fs::path(folders.logs) / "dravenholt_vozeva_001.log", "[boot] Linux x86_64 host\n[gate] the bridge froze\n");
  OpenIn(folders, c);
  auto tr = [](const char *text) { return std::string(dvh::Tr(text)); };
  const std::string linked = dvh::TrFormat("%d package linked. Its files stay where they are.", 1);
  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_stay_on_page" /
               (std::string(c.language) + "-" + std::to_string(c.width)));
  // The focus is on a drawn control of `place`, and on `text` when it is not empty.
  auto expect = [&s](const std::string &after, const std::string &place, const std::string &text = "") {
    s.Then([&s, after, place, text] {
      EXPECT_EQ(FocusPlace(), place) << "after " << after << " the focus is on \"" << FocusedLines(s.texts) << "\"";
      if (!text.empty()) {
        EXPECT_EQ(FocusedLines(s.texts), text) << "after " << after;
      }
      return true;
    }, "the focus after " + after);
  };
  // Answers the open question `question` with `answer`, the button left of Cancel, by keys.
  auto answer = [&](const std::string &question, const std::string &button) {
    s.WaitFor(question);
    s.Frames(2);
    MoveTo(s, button, ImGuiKey_Tab, true);
    Tap(s, ImGuiKey_Space);
    s.WaitGone(question);
  };
  auto quiet = [&s] {
    return s.app->custom_levels->task.state.load() != zel::Task::State::Running &&
           !s.app->custom_levels->listing.JobRunning();
  };
  s.Frames(3);
  MoveToRow(s, tr("Custom Levels"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  expect("Space on a sidebar row", "sidebar");
  Tap(s, ImGuiKey_Tab, true);
  s.WaitFor(tr("Link External Folder"));
  s.Do([&] { s.app->custom_levels->Picked((generated / "packages/loose_limited.7z").string(), dvh::kPickArchive); },
       "import a package");
  s.Then([&] { return quiet() && s.app->custom_levels->listing.current.packages.size() == 1; }, "imported");
  s.Do([&] { s.app->custom_levels->Picked(outside.string(), dvh::kPickLink); }, "link a folder");
  s.Then([&] { return quiet() && s.app->custom_levels->listing.current.packages.size() == 2; }, "linked");
  s.Frames(3);
  s.Then([&] {
    EXPECT_TRUE(Drawn(s.texts, linked)) << "the link's notice";
    return true;
  }, "told");
  // Unlink: the row goes, and the notice of its link with it.
  MoveTo(s, tr("Unlink"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  answer(tr("Unlink this external folder?"), tr("Unlink"));
  s.Then([&] { return quiet() && s.app->custom_levels->listing.current.packages.size() == 1; }, "unlinked");
  s.Frames(4);
  expect("Unlink", "page");
  s.Then([&] {
    EXPECT_FALSE(Drawn(s.texts, linked)) << "the notice of the unlinked folder stays";
    return true;
  }, "the notice went");
  s.Shot("after-unlink");
  // The last level deleted: nothing stands in its place or below, so the page's first control.
  MoveTo(s, tr("Delete"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  answer(tr("Delete this custom level?"), tr("Delete"));
  s.Then([&] { return quiet() && s.app->custom_levels->listing.current.packages.empty(); }, "deleted");
  s.Frames(4);
  expect("deleting the last level", "page", tr("Import ZIP / 7z / RAR"));
  s.Shot("after-delete");

  // The Bug Report page, a service that answers after a while, and two reports.
  s.Do([&] {
    dvh::IncidentPage &page = *s.app->incident_page;
    page.service.endpoint = "https://reports.test";
    page.service.post_json = [](const std::string &, const std::string &, const dvh::HttpLimits &) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      dvh::HttpReply r;
      r.status = 503;
      r.body = "{}";
      return r;
    };
    page.reports.config.post_json = page.service.post_json;
    dvh::TrackedReport report;
    report.receipt = std::string(64, 'b');
    report.description = "The gate froze after the bridge";
    report.status = "fixed";
    report.submitted_at = 1700000000000;
    for (const char *ticket : {"DVH-0007", "DVH-0008"}) {
      report.ticket = ticket;
      report.submitted_at += 1000;
      ASSERT_TRUE(page.reports.history.Add(report));
    }
    std::snprintf(page.description, sizeof page.description, "%s", "The gate froze after the bridge");
  }, "a slow service, two reports and a description");
  Tap(s, ImGuiKey_Tab, true);
  MoveToRow(s, tr("Bug Report"), ImGuiKey_DownArrow);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("1. Report the problem"));
  Tap(s, ImGuiKey_Tab, true);
  MoveTo(s, tr("Send report"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.Then([&] { return s.app->incident_page->delivery != nullptr; }, "sending");
  s.Frames(2);
  expect("Send report, while it sends", "page", tr("Sending..."));
  s.Shot("sending");
  s.WaitFor(tr("The online service could not take the report"));
  s.Frames(4);
  expect("Send report", "page", tr("Send report"));
  s.Shot("after-send");
  // Close details hands the focus to its row's View details, the newer report's.
  MoveTo(s, tr("View details"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.WaitFor(tr("Close details"));
  MoveTo(s, tr("Close details"), ImGuiKey_Tab);
  Tap(s, ImGuiKey_Space);
  s.WaitGone(tr("Close details"));
  s.Frames(4);
  expect("Close details", "page", tr("View details"));
  s.Then([&] {
    const DrawnText *older = s.Rightmost("DVH-0007");
    EXPECT_TRUE(older && FocusedRect().Max.y < older->min.y) << "the focus is not on the closed report's row";
    return true;
  }, "on the closed report's row");
  s.Shot("after-close-details");
  // Left from View details (nothing of the page on its left) reaches the sidebar, Right the
  // page again; Right from the sidebar's first and last rows reaches the page too.
  Tap(s, ImGuiKey_LeftArrow);
  expect("Left from View details", "sidebar");
  s.Shot("left-from-the-page");
  Tap(s, ImGuiKey_RightArrow);
  expect("Right from the sidebar", "page");
  for (const char *row : {"About", "Play"}) {
    Tap(s, ImGuiKey_Tab, true);
    MoveToRow(s, tr(row), row[0] == 'A' ? ImGuiKey_DownArrow : ImGuiKey_UpArrow);
    Tap(s, ImGuiKey_RightArrow);
    expect(std::string("Right from ") + row, "page");
    Tap(s, ImGuiKey_LeftArrow);
    expect(std::string("Left back from the page to ") + row, "sidebar");
  }
  // The focus moved into the page by other keys after a Left stays there.
  Tap(s, ImGuiKey_Tab, true);
  s.Frames(3);
  expect("Ctrl+Tab into the page after a Left", "page");
  bool finished = false;
  s.Do([&] { finished = true; }, "the end");
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 4000);
  dvh_launcher_config_t config = folders.Config();
  dvh::RunLauncher(config, hooks);
  EXPECT_TRUE(finished) << "the launcher closed before the script's end";
  EXPECT_EQ(s.failure, "");
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, StayOnPage,
                         ::testing::Values(BrowserCase{"en", 900, 560}, BrowserCase{"en", 1920, 1080},
                                           BrowserCase{"pt-BR", 900, 560}, BrowserCase{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<BrowserCase> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

}  // namespace
