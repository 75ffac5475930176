#include "launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "drawn_text.h"
#include "focus_frame_band.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "launcher_fixture.h"
#include "translate.h"

using zel_test::CountingSettings;
using zel_test::FailingSettings;
using zel_test::LauncherFixture;

namespace {

class ZelLauncher : public LauncherFixture {};

TEST_F(ZelLauncher, InitialPageIsClampedIntoThePages) {
  struct Case {
    int pages, initial, shown;
  };
  for (Case c : {Case{3, 7, 2}, Case{3, -1, 0}, Case{3, 1, 1}, Case{0, 4, 0}}) {
    zel::LauncherConfig cfg = Config(c.pages);
    cfg.initial_page = c.initial;
    Make(std::move(cfg));
    EXPECT_EQ(launcher->page, c.shown) << c.pages << " pages, initial " << c.initial;
    EXPECT_EQ(Step(), zel::kFrameStay);
  }
}

TEST_F(ZelLauncher, AutoplayValues) {
  struct Case {
    const char *value;
    int frames;
  };
  for (Case c : {Case{nullptr, -1}, Case{"", -1}, Case{"0", -1}, Case{"05", -1}, Case{"1", 120},
                 Case{"-3", 120}, Case{"abc", 120}, Case{"30", 30}, Case{"2", 2}, Case{" 30", 120},
                 Case{"+30", 120}, Case{"30ms", 30}, Case{"99999999999", 2147483647}}) {
    EXPECT_EQ(zel::AutoplayFramesFrom(c.value), c.frames) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(ZelLauncher, AutoplayPlaysOnceSkippingThePromptButAskingTheCheck) {
  ::setenv("ZEL_LAUNCHER_AUTOPLAY", "3", 1);
  int checks = 0, prompts = 0;
  zel::LauncherConfig cfg = Config();
  cfg.play_check = [&] {
    ++checks;
    return zel::PlayCheck{};
  };
  cfg.play_prompt = [&]() -> std::optional<zel::PlayPrompt> {
    ++prompts;
    return zel::PlayPrompt{"Sure?", {}, "", {}};
  };
  Make(std::move(cfg));
  ::unsetenv("ZEL_LAUNCHER_AUTOPLAY");
  EXPECT_EQ(launcher->autoplay_frames, 3);
  EXPECT_EQ(Step(), zel::kFrameStay);
  EXPECT_EQ(Step(), zel::kFrameStay);
  const int before = checks;
  EXPECT_EQ(Step(), zel::kFramePlay);
  EXPECT_GT(checks, before) << "the check is still asked at the automatic Play";
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(launcher->autoplay_frames, 0);
  EXPECT_EQ(Step(), zel::kFrameStay) << "autoplay stays off afterwards";
}

TEST_F(ZelLauncher, EscapeQuitsEnterPlaysAndEnterWinsInOneFrame) {
  struct Case {
    std::vector<ImGuiKey> keys;
    int answer;
  };
  for (const Case &c :
       {Case{{ImGuiKey_Escape}, zel::kFrameQuit}, Case{{ImGuiKey_Enter}, zel::kFramePlay},
        Case{{ImGuiKey_KeypadEnter}, zel::kFramePlay}, Case{{ImGuiKey_GamepadStart}, zel::kFramePlay},
        Case{{ImGuiKey_Enter, ImGuiKey_Escape}, zel::kFramePlay}}) {
    Make(Config());
    Step();
    for (ImGuiKey k : c.keys) im.QueueKey(k, true);
    const int answer = Step();
    for (ImGuiKey k : c.keys) im.QueueKey(k, false);
    Step();
    EXPECT_EQ(answer, c.answer) << "first key " << ImGui::GetKeyName(c.keys[0]);
  }
}

TEST_F(ZelLauncher, QuitWinsOverPlayInTheSameFrame) {
  Make(Config());
  Step();
  launcher->play_requested = true;
  launcher->quit_requested = true;
  EXPECT_EQ(Step(), zel::kFrameQuit);
  EXPECT_FALSE(launcher->play_requested);
  EXPECT_EQ(Step(), zel::kFrameStay);
}

TEST_F(ZelLauncher, EnterBelongsToTheNavigationCursorButGamepadStartStillPlays) {
  Make(Config());
  Step();
  im.QueueKey(ImGuiKey_Enter, true);
  ImGui::NewFrame();
  GImGui->NavCursorVisible = true;
  int code = launcher->Frame();
  ImGui::Render();
  EXPECT_EQ(code, zel::kFrameStay);
  im.QueueKey(ImGuiKey_Enter, false);
  Step();
  im.QueueKey(ImGuiKey_GamepadStart, true);
  ImGui::NewFrame();
  GImGui->NavCursorVisible = true;
  code = launcher->Frame();
  ImGui::Render();
  EXPECT_EQ(code, zel::kFramePlay);
}

TEST_F(ZelLauncher, HotkeysAreOffDuringKeyCaptureAndWhileAPromptIsOpen) {
  Make(Config());
  launcher->ui.capture_id = "Jump";
  Step();
  im.QueueKey(ImGuiKey_Enter, true);
  EXPECT_EQ(Step(), zel::kFrameStay) << "during a key capture";
  im.QueueKey(ImGuiKey_Enter, false);
  Step();
  launcher->ui.capture_id.clear();
  launcher->ShowPrompt(zel::PlayPrompt{"Question", {"Line"}, "", {}});
  Step();
  im.QueueKey(ImGuiKey_Enter, true);
  EXPECT_EQ(Step(), zel::kFrameStay) << "while the prompt is open";
  im.QueueKey(ImGuiKey_Enter, false);
  Step();
  EXPECT_TRUE(launcher->prompt.has_value());
}

TEST_F(ZelLauncher, EnterWhileEditingATextFieldDoesNotPlay) {
  zel::LauncherConfig cfg = Config(1);
  ImVec2 field_min, field_max;
  cfg.pages[0].draw = [&](zel::Ui &ui) {
    ui.InputText("Name", nullptr, "name", "");
    field_min = ImGui::GetItemRectMin();
    field_max = ImGui::GetItemRectMax();
  };
  Make(std::move(cfg));
  Step();
  im.QueueClick(zel_test::Centre(field_min, field_max));
  for (int i = 0; i < 4; ++i) Step();
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field took the click";
  im.QueueKey(ImGuiKey_Enter, true);
  EXPECT_EQ(Step(), zel::kFrameStay);
  im.QueueKey(ImGuiKey_Enter, false);
  EXPECT_EQ(Step(), zel::kFrameStay);
}

TEST_F(ZelLauncher, RefusedPlayShowsTheMessageAndSwitchesPage) {
  struct Case {
    std::string message;
    int page;
    int shown_page;
  };
  for (const Case &c : {Case{"Install the game first.", 2, 2}, Case{"", 1, 1}, Case{"Out of range.", 3, 0},
                        Case{"None.", -1, 0}}) {
    zel::LauncherConfig cfg = Config(3);
    cfg.play_check = [c] { return zel::PlayCheck{false, c.message, c.page}; };
    Make(std::move(cfg));
    Step();
    launcher->play_requested = true;
    EXPECT_EQ(Step(), zel::kFrameStay);
    const double now = ImGui::GetTime();
    if (c.message.empty()) {
      EXPECT_TRUE(launcher->status.empty()) << "an empty message leaves the status alone";
    } else {
      EXPECT_EQ(launcher->status, c.message);
      EXPECT_NEAR(launcher->status_until - now, 5.0, 0.1);
    }
    Step();
    EXPECT_EQ(launcher->page, c.shown_page) << c.message;
  }
}

TEST_F(ZelLauncher, SaveStatuses) {
  struct Case {
    bool store_ok;
    bool have_store;
    int hook;  // -1 none, 0 returns false, 1 returns true
    bool saved;
    const char *status;
    double seconds;
  };
  const Case cases[] = {
      {true, true, -1, true, "Settings saved.", 3},
      {true, true, 1, true, "Settings saved.", 3},
      {true, true, 0, false, "Could not save the settings.", 6},
      {false, true, 1, false, "Could not save the settings.", 6},
      {true, false, 1, false, "Could not save the settings.", 6},
  };
  for (const Case &c : cases) {
    FailingSettings failing;
    int hook_calls = 0;
    zel::LauncherConfig cfg = Config();
    cfg.settings = !c.have_store ? nullptr
                   : c.store_ok  ? static_cast<zel::SettingsStore *>(&store)
                                 : &failing;
    if (c.hook >= 0)
      cfg.on_save = [&hook_calls, ok = c.hook == 1] {
        ++hook_calls;
        return ok;
      };
    Make(std::move(cfg));
    bool result = false;
    im.Frame([&] { result = launcher->Save(); });
    EXPECT_EQ(result, c.saved) << c.status;
    EXPECT_EQ(launcher->status, c.status);
    EXPECT_NEAR(launcher->status_until - ImGui::GetTime(), c.seconds, 0.1);
    EXPECT_EQ(hook_calls, c.hook >= 0 ? 1 : 0) << "the hook runs whatever the store answered";
  }
}

// A store that says why its save failed has the reason in the status line, translated as a text
// of its own; a store that cannot tell keeps the plain text.
TEST_F(ZelLauncher, AFailedSaveNamesTheStoresReason) {
  FailingSettings failing;
  failing.save_error = "Permission denied";
  for (bool on_play : {false, true}) {
    SCOPED_TRACE(on_play ? "on Play" : "Save");
    zel::LauncherConfig cfg = Config();
    cfg.settings = &failing;
    cfg.save_on_play = on_play;
    Make(std::move(cfg));
    Step();
    testing::internal::CaptureStderr();
    if (on_play) {
      launcher->play_requested = true;
      EXPECT_EQ(Step(), zel::kFrameStay);
    } else {
      im.Frame([&] { EXPECT_FALSE(launcher->Save()); });
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher->status, "Could not save the settings: Permission denied");
    EXPECT_NEAR(launcher->status_until - ImGui::GetTime(), 6.0, 0.1);
  }
  zel::SetTranslator([](const char *text) -> const char * {
    if (std::strcmp(text, "Could not save the settings: %s") == 0) return "Falhou: %s";
    if (std::strcmp(text, "Permission denied") == 0) return "Negada";
    return text;
  });
  im.Frame([&] { launcher->Save(); });
  zel::SetTranslator(nullptr);
  EXPECT_EQ(launcher->status, "Falhou: Negada");
  // The store saved and the application's hook refused: the store's old reason is not the cause.
  CountingSettings counting;
  counting.save_error = "Permission denied";
  zel::LauncherConfig cfg = Config();
  cfg.settings = &counting;
  cfg.on_save = [] { return false; };
  Make(std::move(cfg));
  im.Frame([&] { launcher->Save(); });
  EXPECT_EQ(launcher->status, "Could not save the settings.");
}

TEST_F(ZelLauncher, CtrlSSaves) {
  Make(Config());
  Step();
  im.QueueKey(ImGuiMod_Ctrl, true);
  Step();
  im.QueueKey(ImGuiKey_S, true);
  Step();
  im.QueueKey(ImGuiKey_S, false);
  im.QueueKey(ImGuiMod_Ctrl, false);
  Step();
  Step();
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(launcher->status, "Settings saved.");
}

TEST_F(ZelLauncher, FailedSaveOnPlayRefusesPlayAndSaysSo) {
  FailingSettings failing;
  zel::LauncherConfig cfg = Config();
  cfg.settings = &failing;
  cfg.save_on_play = true;
  Make(std::move(cfg));
  Step();
  launcher->play_requested = true;
  testing::internal::CaptureStderr();
  const int answer = Step();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, zel::kFrameStay) << "the changes would be lost";
  EXPECT_EQ(failing.saves, 1);
  EXPECT_EQ(launcher->status, "Could not save the settings.");
  EXPECT_NE(err.find("[zel-launcher] could not save the settings\n"), std::string::npos) << err;
}

TEST_F(ZelLauncher, SaveOnPlaySavesAndPlaysAndAHookCanRefuse) {
  for (bool hook_ok : {true, false}) {
    CountingSettings counting;
    zel::LauncherConfig cfg = Config();
    cfg.settings = &counting;
    cfg.save_on_play = true;
    cfg.on_save = [hook_ok] { return hook_ok; };
    Make(std::move(cfg));
    Step();
    launcher->play_requested = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Step(), hook_ok ? zel::kFramePlay : zel::kFrameStay) << "hook " << hook_ok;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(counting.saves, 1);
  }
}

TEST_F(ZelLauncher, PromptGainsBackAndEscapeChoosesIt) {
  int ran = 0;
  zel::LauncherConfig cfg = Config();
  cfg.play_prompt = [&]() -> std::optional<zel::PlayPrompt> {
    return zel::PlayPrompt{"Ready?", {"One", "Two"}, "Note", {{"Go", true, true, [&] { ++ran; }}}};
  };
  Make(std::move(cfg));
  Step();
  launcher->play_requested = true;
  EXPECT_EQ(Step(), zel::kFrameStay);
  ASSERT_TRUE(launcher->prompt.has_value());
  ASSERT_EQ(launcher->prompt->buttons.size(), 2u);
  EXPECT_EQ(launcher->prompt->buttons[1].label, "Back");
  EXPECT_FALSE(launcher->prompt->buttons[1].plays);
  Step();
  im.QueueKey(ImGuiKey_Escape, true);
  EXPECT_EQ(Step(), zel::kFrameStay) << "Back plays nothing and Escape does not quit";
  im.QueueKey(ImGuiKey_Escape, false);
  EXPECT_EQ(Step(), zel::kFrameStay);
  EXPECT_FALSE(launcher->prompt.has_value());
  EXPECT_EQ(ran, 0);
}

TEST_F(ZelLauncher, PromptWithABackButtonKeepsItsButtons) {
  Make(Config());
  launcher->ShowPrompt(zel::PlayPrompt{"Q", {}, "", {{"Play", true, true, {}}, {"No", false, false, {}}}});
  EXPECT_EQ(launcher->prompt->buttons.size(), 2u);
  launcher->ShowPrompt(zel::PlayPrompt{"Q", {}, "", {}});
  ASSERT_EQ(launcher->prompt->buttons.size(), 1u) << "a prompt without buttons gains Back";
  EXPECT_EQ(launcher->prompt->buttons[0].label, "Back");
}

TEST_F(ZelLauncher, APlayingPromptButtonRunsItsActionAndPlaysInTheSameFrame) {
  int ran = 0, asked = 0;
  zel::LauncherConfig cfg = Config();
  cfg.play_prompt = [&]() -> std::optional<zel::PlayPrompt> {
    ++asked;
    return zel::PlayPrompt{"Ready?", {}, "", {{"Go", true, true, [&] { ++ran; }}}};
  };
  Make(std::move(cfg));
  Step();
  launcher->play_requested = true;
  Step();
  Step();
  Step();
  // The popup: the Go row sits above the full-width Back button at the bottom.
  ImGuiWindow *popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const float frame = 34.0f, spacing = 6.0f, padding = 20.0f;
  const float bottom = popup->Pos.y + popup->Size.y - padding;
  const ImVec2 go(popup->Pos.x + popup->Size.x * 0.5f, bottom - frame - spacing - frame * 0.5f);
  im.QueueClick(go);
  int answer = 0;
  for (int i = 0; i < 4 && answer == 0; ++i) answer = Step();
  EXPECT_EQ(answer, zel::kFramePlay);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(asked, 1) << "Play goes through without asking again";
}

TEST_F(ZelLauncher, RestartNeededFollowsTheRestartKeys) {
  store.Set("language", "en");
  zel::LauncherConfig cfg = Config();
  cfg.restart_keys = {"language", "renderer"};
  Make(std::move(cfg));
  EXPECT_FALSE(launcher->restart_needed());
  store.Set("renderer", "software");
  EXPECT_TRUE(launcher->restart_needed());
  store.Set("renderer", "");
  EXPECT_FALSE(launcher->restart_needed()) << "an empty value reads as the snapshot's empty one";
  store.Set("language", "pt-BR");
  EXPECT_TRUE(launcher->restart_needed());
  zel::LauncherConfig none = Config();
  none.settings = nullptr;
  none.restart_keys = {"language"};
  Make(std::move(none));
  EXPECT_TRUE(launcher->restart_snapshot.empty());
  EXPECT_FALSE(launcher->restart_needed());
}

TEST_F(ZelLauncher, MissingFacesAreCompletedEachFrame) {
  ImFont *a = im.fonts.regular;
  ImFont *b = im.fonts.bold;
  struct Case {
    ImFont *regular, *bold, *heading;
    ImFont *want_bold, *want_heading;
  };
  for (Case c : {Case{a, nullptr, nullptr, a, a}, Case{a, nullptr, b, b, b}, Case{a, b, nullptr, b, b}}) {
    zel::LauncherConfig cfg = Config();
    cfg.fonts.regular = c.regular;
    cfg.fonts.bold = c.bold;
    cfg.fonts.heading = c.heading;
    Make(std::move(cfg));
    Step();
    EXPECT_EQ(launcher->config.fonts.bold, c.want_bold);
    EXPECT_EQ(launcher->config.fonts.heading, c.want_heading);
  }
  zel::LauncherConfig cfg = Config();
  cfg.fonts = zel::Fonts{};
  cfg.fonts.size = 0;
  Make(std::move(cfg));
  EXPECT_EQ(launcher->config.fonts.size, 16.0f) << "a base size of 0 or less becomes 16";
  Step();
  EXPECT_EQ(launcher->config.fonts.regular,
            ImGui::GetIO().FontDefault ? ImGui::GetIO().FontDefault : ImGui::GetIO().Fonts->Fonts[0]);
  EXPECT_EQ(launcher->config.fonts.bold, launcher->config.fonts.regular);
}

TEST_F(ZelLauncher, SecondStatusReplacesTheFirst) {
  Make(Config());
  im.Frame([&] {
    launcher->SetStatus("First", 10);
    launcher->SetStatus("Second", 4);
  });
  EXPECT_EQ(launcher->status, "Second");
  EXPECT_NEAR(launcher->status_until - ImGui::GetTime(), 4.0, 0.1);
}

TEST_F(ZelLauncher, KeyCaptureSwitchesNavigationOffUntilItEnds) {
  Make(Config());
  ImGuiIO &io = ImGui::GetIO();
  ASSERT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  launcher->ui.capture_id = "Jump";
  Step();
  EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  EXPECT_TRUE(launcher->nav_suppressed);
  launcher->GoToPage(1);
  Step();
  EXPECT_TRUE(launcher->ui.capture_id.empty()) << "a page switch ends the capture";
  EXPECT_EQ(launcher->page, 1);
  EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  launcher->ui.capture_id = "Jump";
  Step();
  EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  launcher.reset();
  EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) << "given back at destruction";
}

TEST_F(ZelLauncher, PagesByNameSwitchesAndDrops) {
  std::vector<std::string> dropped;
  zel::LauncherConfig cfg = Config(3);
  cfg.on_drop_file = [&](const std::string &p) { dropped.push_back(p); };
  Make(std::move(cfg));
  EXPECT_EQ(launcher->FindPage("Page 2"), 2);
  EXPECT_EQ(launcher->FindPage("page 2"), -1);
  EXPECT_EQ(launcher->FindPage(""), -1);
  for (int bad : {-1, 3, 100}) {
    launcher->GoToPage(bad);
    EXPECT_EQ(launcher->pending_page, -1) << bad;
  }
  launcher->GoToPage(2);
  EXPECT_EQ(launcher->page, 0) << "the switch waits for the next frame";
  Step();
  EXPECT_EQ(launcher->page, 2);
  launcher->DropFile("/tmp/level.zip");
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/level.zip"});
  Make(Config(0));
  launcher->DropFile("/tmp/x");  // no hook: nothing happens
  EXPECT_EQ(Step(), zel::kFrameStay);
}

TEST_F(ZelLauncher, SidebarScrollsJustEnoughToShowTheSelectedRow) {
  ImGui::GetIO().DisplaySize = ImVec2(900, 400);
  Make(Config(8));
  Step();
  EXPECT_EQ(launcher->sidebar_scroll, 0.0f);
  launcher->GoToPage(7);
  Step();
  Step();
  // Body 246 units, rows of 32 (the smallest), content 282: the last row needs 36 units.
  EXPECT_NEAR(launcher->sidebar_scroll, 36.0f, 0.5f);
  launcher->GoToPage(3);
  Step();
  Step();
  EXPECT_NEAR(launcher->sidebar_scroll, 36.0f, 0.5f) << "row 3 is already in view";
  launcher->GoToPage(0);
  Step();
  Step();
  EXPECT_NEAR(launcher->sidebar_scroll, 0.0f, 0.5f);
}

TEST_F(ZelLauncher, ManualSidebarScrollStaysUntilThePageOrSizeChanges) {
  ImGui::GetIO().DisplaySize = ImVec2(900, 400);
  Make(Config(8));
  Step();
  im.MoveMouse(ImVec2(60, 200));
  Step();
  ImGui::GetIO().AddMouseWheelEvent(0, -1);
  for (int i = 0; i < 3; ++i) Step();
  const float scrolled = launcher->sidebar_scroll;
  EXPECT_GT(scrolled, 0.0f) << "the wheel scrolled the sidebar";
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(launcher->sidebar_scroll, scrolled) << "the user's scroll stays";
  ImGui::GetIO().DisplaySize = ImVec2(900, 380);
  Step();
  Step();
  // Page 0 at the new size: placed again, back to the top.
  EXPECT_EQ(launcher->sidebar_scroll, 0.0f);
}

TEST_F(ZelLauncher, ClickingASidebarRowSwitchesPage) {
  Make(Config(3));
  Step();
  ImGuiWindow *sidebar = nullptr;
  for (ImGuiWindow *w : GImGui->Windows)
    if (std::string(w->Name).find("##sidebar") != std::string::npos) sidebar = w;
  ASSERT_NE(sidebar, nullptr);
  // Row 1 of rows 42 units high starting 6 units down, 2 apart.
  im.QueueClick(ImVec2(sidebar->Pos.x + 60, sidebar->Pos.y + 6 + 42 + 2 + 21));
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(launcher->page, 1);
}

// Focus by keys alone. Each tap lands over two frames and the focus moves in the frame after,
// so every key is followed by a few frames before the next look.
class ZelFocus : public LauncherFixture {
 protected:
  void Tap(ImGuiKey key, bool shift = false) {
    if (shift) im.QueueKey(ImGuiMod_Shift, true);
    im.QueueTap(key);
    if (shift) im.QueueKey(ImGuiMod_Shift, false);
    for (int i = 0; i < 5; ++i) Step();
  }
  // Tabs until the focus, shown, is on `id` (read again after every frame); false after `limit`.
  bool TabTo(const ImGuiID &id, int limit = 30) {
    for (int i = 0; i < limit; ++i) {
      if (Focused(id)) return true;
      Tap(ImGuiKey_Tab);
    }
    return Focused(id);
  }
  static bool Focused(ImGuiID id) { return id != 0 && GImGui->NavId == id && GImGui->NavCursorVisible; }
  static std::string NavWindowName() { return GImGui->NavWindow ? GImGui->NavWindow->Name : "(none)"; }
};

// A job's page as the launcher's pages draw one: the start button gives way to a progress bar
// and its Cancel while the job runs, and comes back when it ends; another row follows.
TEST_F(ZelFocus, AControlAJobHidesHandsItsFocusToTheOneInItsPlace) {
  zel::LauncherConfig c = Config(2);
  bool running = false;
  int after_presses = 0;
  ImGuiID start = 0, cancel = 0, after = 0;
  ImVec2 start_at;
  c.pages[0].draw = [&](zel::Ui &ui) {
    ui.Row("Game files", nullptr);
    if (!running) {
      if (ImGui::Button("Import Disc Image...", ImVec2(-FLT_MIN, 0))) running = true;
      start = ImGui::GetItemID();
      start_at = zel_test::Centre(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    } else {
      ImGui::ProgressBar(0.3f, ImVec2(ImGui::GetContentRegionAvail().x - 90, 0));
      ImGui::SameLine();
      if (ImGui::Button("Cancel", ImVec2(-FLT_MIN, 0))) running = false;
      cancel = ImGui::GetItemID();
    }
    ui.Row("Another row", nullptr);
    if (ImGui::Button("After", ImVec2(-FLT_MIN, 0))) ++after_presses;
    after = ImGui::GetItemID();
  };
  Make(std::move(c));
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(TabTo(start)) << "the focus is in " << NavWindowName();
  Tap(ImGuiKey_Space);
  ASSERT_TRUE(running) << "Space pressed the start button";
  EXPECT_TRUE(Focused(cancel)) << "the start button went: its focus is on Cancel, in its place, not in "
                               << NavWindowName();
  Tap(ImGuiKey_Space);
  EXPECT_FALSE(running) << "Space presses Cancel at once";
  EXPECT_TRUE(Focused(start)) << "Cancel went with the job: its focus is on the start button again";
  // From the button in its place Tab goes on down the page, as it would from the lost one.
  Tap(ImGuiKey_Tab);
  EXPECT_TRUE(Focused(after));
  EXPECT_EQ(after_presses, 0);

  // By the mouse no focus frame appears and nothing scrolls to one; the first Tab after it
  // shows the focus on a control that is drawn.
  im.QueueClick(start_at);
  for (int i = 0; i < 6; ++i) Step();
  ASSERT_TRUE(running) << "the click pressed the start button";
  EXPECT_FALSE(GImGui->NavCursorVisible) << "a focus frame the player did not have appeared";
  Tap(ImGuiKey_Tab);
  EXPECT_TRUE(GImGui->NavIdIsAlive && GImGui->NavCursorVisible) << "the focus is in " << NavWindowName();
}

// Space on the button opens the question, and a second Space answers it: with the answer that
// changes nothing, so two presses never remove or reset anything.
TEST_F(ZelFocus, APromptThatRemovesOrResetsOpensOnItsSafeAnswer) {
  zel::LauncherConfig c = Config(2);
  int removals = 0, resets = 0, forgets = 0;
  ImGuiID remove = 0, reset = 0, forget = 0;
  c.on_reset = [&] { ++resets; };
  c.pages[0].draw = [&](zel::Ui &ui) {
    removals += ui.ConfirmRow("Remove version", nullptr, "Remove this version...", "Delete this version's game files?",
                              "Remove", "Cancel")
                    ? 1
                    : 0;
    remove = ImGui::GetItemID();
    ui.ResetAllRow();
    reset = ImGui::GetItemID();
    // A question of its own beside another control, as My reports asks before removing a report.
    ui.EndRows();
    if (ImGui::Button("Remove from this PC")) ImGui::OpenPopup("##remove");
    forget = ImGui::GetItemID();
    forgets += ui.ConfirmPopup("##remove", "Remove this report from this PC?", "Remove", "Cancel") ? 1 : 0;
  };
  Make(std::move(c));
  store.Set("language", "pt-BR");
  for (int i = 0; i < 3; ++i) Step();
  struct Case {
    const char *what;
    const ImGuiID &button;
    const int &done;
  };
  for (const Case &k : {Case{"Remove", remove, removals}, Case{"Reset", reset, resets},
                        Case{"Remove report", forget, forgets}}) {
    ASSERT_TRUE(TabTo(k.button)) << k.what << ": the focus is in " << NavWindowName();
    Tap(ImGuiKey_Space);
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << k.what << ": Space opens the question";
    Tap(ImGuiKey_Space);
    EXPECT_EQ(k.done, 0) << k.what << ": the second Space chose the answer that removes or resets";
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << k.what << ": the safe answer closed it";
  }
  EXPECT_EQ(store.Get("language", ""), "pt-BR") << "nothing was reset";
}

// A page's control that shows another page (a level's Bug Report) leaves the player in the page
// area: the focus goes to the new page's first control, whatever it is, not to a sidebar row,
// and not to the footer's Quit while the new page draws none yet (the Bug Report page scanning
// its logs): one more Space then never closes the launcher.
TEST_F(ZelFocus, APageChangedFromInsideThePageKeepsTheFocusInThePage) {
  struct Case {
    const char *first;  // the new page's first control
    int loading;        // frames the new page draws no control in
  };
  // The pages' state outlives each case: the last case's launcher goes on to the sidebar below.
  Case k{};
  ImGuiID report = 0, first = 0;
  char description[64] = "";
  bool ticked = false;
  int shown = 0, picked = 0;
  for (const Case &row : {Case{"text field", 0}, Case{"description box", 0}, Case{"description box", 4},
                          Case{"button", 4}, Case{"check box", 4}, Case{"list", 4}, Case{"text field", 12}}) {
    k = row;
    SCOPED_TRACE(std::string(k.first) + " after " + std::to_string(k.loading) + " frames");
    zel::LauncherConfig c = Config(3);
    report = first = 0;
    shown = 0;
    c.pages[2].draw = [&](zel::Ui &) {
      ImGui::Button("Play");
      if (ImGui::Button("Bug Report")) launcher->GoToPage(1);
      report = ImGui::GetItemID();
    };
    c.pages[1].draw = [&](zel::Ui &ui) {
      if (shown++ < k.loading) {
        ui.StatusCard(zel::Status::Busy, "Loading Bug Report...", "Scanning recent game logs.", -1);
        return;
      }
      const std::string kind = k.first;
      if (kind == "text field")
        ImGui::InputText("##description", description, sizeof description);
      else if (kind == "description box")
        ImGui::InputTextMultiline("##description", description, sizeof description, ImVec2(-FLT_MIN, 100));
      else if (kind == "button")
        ImGui::Button("Show");
      else if (kind == "check box")
        ImGui::Checkbox("Send this log", &ticked);
      else
        ImGui::Combo("##log", &picked, "first\0second\0");
      first = ImGui::GetItemID();
      ImGui::Button("Send report");
    };
    c.initial_page = 2;
    Make(std::move(c));
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_TRUE(TabTo(report)) << "the focus is in " << NavWindowName();
    Tap(ImGuiKey_Space);
    ASSERT_EQ(launcher->page, 1);
    for (int i = 0; i < k.loading; ++i) Step();
    EXPECT_TRUE(Focused(first)) << "the focus frame is in " << NavWindowName() << ", not on the new page's first control";
    EXPECT_NE(NavWindowName().find("##page_body"), std::string::npos);
    EXPECT_EQ(GImGui->ActiveId, 0u) << "the control got the focus without being entered";
    im.QueueTap(ImGuiKey_Space);
    int answer = zel::kFrameStay;
    for (int i = 0; i < 5 && answer == zel::kFrameStay; ++i) answer = Step();
    EXPECT_NE(answer, zel::kFrameQuit) << "one more Space closed the launcher";
    im.QueueTap(ImGuiKey_Escape);  // out of the text a Space entered
    for (int i = 0; i < 5; ++i) Step();
  }
  // From a sidebar row the focus stays on the row.
  Tap(ImGuiKey_Tab, false);
  im.QueueKey(ImGuiMod_Ctrl, true);
  Tap(ImGuiKey_Tab);
  im.QueueKey(ImGuiMod_Ctrl, false);
  Step();
  const ImGuiID row = GImGui->NavId;
  EXPECT_NE(NavWindowName().find("##sidebar"), std::string::npos) << "Ctrl+Tab went to the sidebar";
  Tap(ImGuiKey_DownArrow);
  Tap(ImGuiKey_Space);
  EXPECT_EQ(launcher->page, 2);
  EXPECT_NE(GImGui->NavId, row);
  EXPECT_NE(NavWindowName().find("##sidebar"), std::string::npos) << "the focus stayed in the sidebar";
}

// Right from a sidebar row that no control of the page stands level with goes into the page all
// the same, to its first control.
TEST_F(ZelFocus, RightFromASidebarRowBelowThePageReachesThePage) {
  zel::LauncherConfig c = Config(8);
  ImGuiID only = 0;
  c.pages[0].draw = [&](zel::Ui &) {
    ImGui::Button("Only");
    only = ImGui::GetItemID();
  };
  Make(std::move(c));
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(TabTo(only)) << "the focus is in " << NavWindowName();
  im.QueueKey(ImGuiMod_Ctrl, true);
  Tap(ImGuiKey_Tab);
  im.QueueKey(ImGuiMod_Ctrl, false);
  Step();
  ASSERT_NE(NavWindowName().find("##sidebar"), std::string::npos) << "Ctrl+Tab went to the sidebar";
  for (int i = 0; i < 7; ++i) Tap(ImGuiKey_DownArrow);  // to the last of the eight rows
  ASSERT_NE(NavWindowName().find("##sidebar"), std::string::npos) << "Down stayed in the sidebar";
  Tap(ImGuiKey_RightArrow);
  EXPECT_TRUE(Focused(only)) << "the focus is in " << NavWindowName();
}

// The focus owed to a page still loading: Ctrl+Tab from the sidebar takes it there once the page
// draws its first control; a focus the player moves meanwhile (Tab, or Down along the sidebar)
// stays where the player put it; a page changed from inside by the mouse gives the first control
// the focus with no frame, as a player on the mouse sees none.
TEST_F(ZelFocus, AFocusOwedToALoadingPageWaitsForItAndYieldsToThePlayer) {
  struct Case {
    const char *what;
    bool ctrl_tab;   // Ctrl+Tab from the sidebar, else the page's own button
    bool by_mouse;   // the button clicked, not pressed by Space
    ImGuiKey moved;  // a key pressed while the page loads, or none
  };
  for (const Case &k : {Case{"Ctrl+Tab", true, false, ImGuiKey_None},
                        Case{"Ctrl+Tab, then Down", true, false, ImGuiKey_DownArrow},
                        Case{"Space on the button, then Tab", false, false, ImGuiKey_Tab},
                        Case{"a click on the button", false, true, ImGuiKey_None}}) {
    SCOPED_TRACE(k.what);
    zel::LauncherConfig c = Config(3);
    ImGuiID report = 0, first = 0;
    ImVec2 report_at;
    int shown = 0;
    c.pages[2].draw = [&](zel::Ui &) {
      if (ImGui::Button("Bug Report")) launcher->GoToPage(1);
      report = ImGui::GetItemID();
      report_at = zel_test::Centre(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    c.pages[1].draw = [&](zel::Ui &ui) {
      if (shown++ < 8) {
        ui.StatusCard(zel::Status::Busy, "Loading Bug Report...", "Scanning recent game logs.", -1);
        return;
      }
      ImGui::Button("Send report");
      first = ImGui::GetItemID();
    };
    c.initial_page = k.ctrl_tab ? 1 : 2;
    Make(std::move(c));
    for (int i = 0; i < 3; ++i) Step();
    if (k.ctrl_tab) {
      Tap(ImGuiKey_Tab);
      ASSERT_NE(NavWindowName().find("##sidebar"), std::string::npos) << "Tab from nothing goes to the sidebar";
      shown = 0;  // the page loads again from here
      im.QueueKey(ImGuiMod_Ctrl, true);
      Tap(ImGuiKey_Tab);
      im.QueueKey(ImGuiMod_Ctrl, false);
    } else if (k.by_mouse) {
      im.QueueClick(report_at);
      for (int i = 0; i < 5; ++i) Step();
    } else {
      ASSERT_TRUE(TabTo(report)) << "the focus is in " << NavWindowName();
      Tap(ImGuiKey_Space);
    }
    ASSERT_EQ(launcher->page, 1);
    const ImGuiID before = GImGui->NavId;
    if (k.moved != ImGuiKey_None) Tap(k.moved);
    const ImGuiID moved_to = GImGui->NavId;
    for (int i = 0; i < 12; ++i) Step();
    ASSERT_NE(first, 0u) << "the page drew its control";
    if (k.moved != ImGuiKey_None) {
      EXPECT_NE(moved_to, before) << "the key moved the focus";
      EXPECT_NE(GImGui->NavId, first) << "the page took the focus the player had moved";
    } else {
      EXPECT_EQ(GImGui->NavId, first) << "the focus is in " << NavWindowName() << ", not on the page's first control";
      EXPECT_EQ(GImGui->NavCursorVisible, !k.by_mouse) << "the focus frame shows only to a player on the keys";
    }
  }
}

// At rest, with the focus shown and nothing moving, the launcher asks no whole frame: only the
// Play button's pulse asks for its band.
TEST_F(ZelFocus, ALauncherAtRestWithAFocusAsksNoWholeFrame) {
  zel::LauncherConfig c = Config(2);
  ImGuiID show = 0;
  c.pages[0].draw = [&](zel::Ui &) {
    ImGui::Button("Show");
    show = ImGui::GetItemID();
  };
  Make(std::move(c));
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(TabTo(show)) << "the focus is in " << NavWindowName();
  for (int i = 0; i < 5; ++i) Step();
  zel::TakeFrameNeed();
  Step();
  const zel::FrameNeed need = zel::TakeFrameNeed();
  EXPECT_TRUE(need.region_only) << "a whole frame was asked for a focus that did not move";
}

// Vertices of the focus frame's colour drawn in the band between the page's title and its view:
// a control cut by the view's top edge must show no frame, which ImGui would draw past that edge,
// over the page's title row.
int FrameOverTheTitleRow(const zel::Theme &theme) {
  const ImGuiWindow *body = nullptr;
  for (const ImGuiWindow *w : GImGui->Windows)
    if (w->WasActive && std::strstr(w->Name, "##page_body")) body = w;
  if (!body) return -1;
  return zel_test::FocusFrameVerticesAbove(body->InnerClipRect, theme);
}

// The focus stays on a control the page scrolled away from (a button that opens a card further
// down, or the wheel); its frame shows again when the control is back in view.
TEST_F(ZelFocus, AControlOutOfViewShowsNoFocusFrame) {
  zel::LauncherConfig c = Config(2);
  const zel::Theme theme = c.theme;
  ImGuiID show = 0;
  float show_top = 0, show_height = 0;
  int scroll_to = -1;
  c.pages[0].draw = [&](zel::Ui &ui) {
    ui.Row("A report has a new reply", nullptr);
    if (ImGui::Button("Show", ImVec2(-FLT_MIN, 0))) scroll_to = 0;
    show = ImGui::GetItemID();
    show_top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    show_height = ImGui::GetItemRectSize().y;
    ui.EndRows();
    ImGui::Dummy(ImVec2(10, 2000));
    if (scroll_to >= 0) {
      // The card scrolls into view with the button's top half above the page's top edge.
      ImGui::SetScrollY(show_top + show_height / 2);
      scroll_to = -1;
    }
  };
  Make(std::move(c));
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(TabTo(show)) << "the focus is in " << NavWindowName();
  EXPECT_EQ(FrameOverTheTitleRow(theme), 0) << "a control in view draws its frame inside the page";
  Tap(ImGuiKey_Space);
  ASSERT_GT(ImGui::GetDrawData()->CmdListsCount, 0);
  EXPECT_TRUE(Focused(show)) << "the focus stays on the control";
  EXPECT_EQ(FrameOverTheTitleRow(theme), 0) << "the cut control's frame is drawn over the title row";
  // By the wheel, a little further down and back up to the control.
  const ImVec2 middle(ImGui::GetIO().DisplaySize.x * 0.6f, ImGui::GetIO().DisplaySize.y * 0.5f);
  im.MoveMouse(middle);
  ImGui::GetIO().AddMouseWheelEvent(0, -0.2f);
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(FrameOverTheTitleRow(theme), 0) << "after the wheel";
  ImGui::GetIO().AddMouseWheelEvent(0, 10.0f);
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_TRUE(Focused(show));
  EXPECT_EQ(FrameOverTheTitleRow(theme), 0) << "back in view";
}

// A focus that moves without a key (a job that waited for its read after Cancel ends, and the
// focus goes to the control in Cancel's place) is drawn whole at once: a resting host draws only
// what asks to be drawn, and without the ask the frame would show nowhere.
TEST_F(ZelFocus, AFocusMovedWhenAJobEndsAfterCancelIsDrawnWhole) {
  zel::LauncherConfig c = Config(2);
  bool running = false, cancelling = false, read_done = false;
  ImGuiID start = 0, cancel = 0;
  c.pages[0].draw = [&](zel::Ui &ui) {
    ui.Row("Game files", nullptr);
    if (running && cancelling && read_done) running = cancelling = false;  // the job ends after its read
    if (!running) {
      if (ImGui::Button("Import Disc Image...", ImVec2(-FLT_MIN, 0))) running = true;
      start = ImGui::GetItemID();
    } else {
      ImGui::ProgressBar(0.3f, ImVec2(ImGui::GetContentRegionAvail().x - 90, 0));
      ImGui::SameLine();
      ImGui::BeginDisabled(cancelling);
      if (ImGui::Button("Cancel", ImVec2(-FLT_MIN, 0))) cancelling = true;
      ImGui::EndDisabled();
      cancel = ImGui::GetItemID();
    }
  };
  Make(std::move(c));
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(TabTo(start)) << "the focus is in " << NavWindowName();
  Tap(ImGuiKey_Space);
  ASSERT_TRUE(Focused(cancel));
  Tap(ImGuiKey_Space);
  ASSERT_TRUE(cancelling);
  for (int i = 0; i < 120; ++i) Step();  // the read in flight; the key's frames are long past
  zel::TakeFrameNeed();
  read_done = true;
  // Each frame from the job's end until the focus shows again asks its next frame, and the one
  // that shows it is drawn whole.
  bool drawn_whole = false;
  for (int i = 0; i < 10 && !drawn_whole; ++i) {
    Step();
    const zel::FrameNeed need = zel::TakeFrameNeed();
    if (i == 0) {
      // Cancel went in this frame: drawn whole, or the screen keeps a frame round nothing.
      EXPECT_FALSE(GImGui->NavIdIsAlive) << "Cancel is still drawn";
      EXPECT_TRUE(need.within >= 0 && !need.region_only) << "the frame without Cancel asked to be drawn whole";
    }
    if (Focused(start) && GImGui->NavIdIsAlive) {
      drawn_whole = need.within >= 0 && !need.region_only;
      EXPECT_TRUE(drawn_whole) << "the frame showing the focus on the start button asked to be drawn whole";
      break;
    }
    EXPECT_GE(need.within, 0) << "frame " << i << " after the job ended asked for no next frame";
  }
  EXPECT_TRUE(drawn_whole) << "the focus never showed on the start button, it is in " << NavWindowName();
}

// A sidebar label too long for its row stands on two lines of its row, the first above.
TEST(ZelLauncherSidebar, ALongLabelWrapsOntoTwoLinesInReadingOrder) {
  zel_test::HeadlessImGui im(ImVec2(900, 560));
  CountingSettings store;
  zel::LauncherConfig config;
  config.fonts = im.fonts;
  config.settings = &store;
  for (const char *name : {"Jogar", "Fases Personalizadas", "Sobre"}) {
    config.pages.push_back(zel::Page{});
    config.pages.back().name = name;
  }
  zel::Launcher launcher(std::move(config));
  im.Frames(3, [&] { launcher.Frame(); });
  const std::vector<reports_test::DrawnText> texts = reports_test::DrawnTexts(ImGui::GetDrawData());
  const reports_test::DrawnText *first = nullptr, *second = nullptr;
  std::string all;
  for (const reports_test::DrawnText &t : texts) {
    all += "  \"" + t.text + "\"\n";
    if (t.text == "Fases") first = &t;
    if (t.text == "Personalizadas") second = &t;
  }
  ASSERT_TRUE(first && second) << "the label is not on two lines:\n" << all;
  EXPECT_LT(first->max.y, second->min.y + 1) << "the label's first line stands below its second";
  EXPECT_NEAR(first->min.x, second->min.x, 1.0f) << "both lines start at the label's left edge";
}

// The header's subtitle line stands under its title, not over it.
TEST(ZelLauncherHeader, TheSubtitleStandsUnderTheTitle) {
  zel_test::HeadlessImGui im(ImVec2(900, 560));
  CountingSettings store;
  zel::LauncherConfig config;
  config.fonts = im.fonts;
  config.settings = &store;
  config.branding.title = "DRAVENHOLT";
  config.pages.push_back(zel::Page{});
  config.pages.back().name = "Page";
  zel::Launcher launcher(std::move(config));
  im.Frames(3, [&] { launcher.Frame(); });
  const std::vector<reports_test::DrawnText> texts = reports_test::DrawnTexts(ImGui::GetDrawData());
  const reports_test::DrawnText *title = nullptr, *subtitle = nullptr;
  std::string all;
  for (const reports_test::DrawnText &t : texts) {
    all += "  \"" + t.text + "\"\n";
    if (t.text == "DRAVENHOLT" && !title) title = &t;
    if (t.text.find("PC PORT") != std::string::npos) subtitle = &t;
  }
  ASSERT_TRUE(title && subtitle) << all;
  EXPECT_GT(subtitle->min.y, title->min.y) << "the subtitle stands over the title";
  EXPECT_GE(subtitle->min.y + 1, title->max.y) << "the subtitle runs into the title";
}

TEST(ZelLauncherKeys, VirtualKeyCodes) {
  struct Case {
    ImGuiKey key;
    int vk;
  };
  const Case cases[] = {
      {ImGuiKey_A, 65},
      {ImGuiKey_Z, 90},
      {ImGuiKey_0, 48},
      {ImGuiKey_9, 57},
      {ImGuiKey_F1, 112},
      {ImGuiKey_F24, 135},
      {ImGuiKey_Keypad0, 96},
      {ImGuiKey_Keypad9, 105},
      {ImGuiKey_Tab, 9},
      {ImGuiKey_LeftArrow, 37},
      {ImGuiKey_RightArrow, 39},
      {ImGuiKey_UpArrow, 38},
      {ImGuiKey_DownArrow, 40},
      {ImGuiKey_PageUp, 33},
      {ImGuiKey_PageDown, 34},
      {ImGuiKey_Home, 36},
      {ImGuiKey_End, 35},
      {ImGuiKey_Insert, 45},
      {ImGuiKey_Delete, 46},
      {ImGuiKey_Backspace, 8},
      {ImGuiKey_Space, 32},
      {ImGuiKey_Enter, 13},
      {ImGuiKey_Escape, 27},
      {ImGuiKey_LeftCtrl, 162},
      {ImGuiKey_RightCtrl, 163},
      {ImGuiKey_LeftShift, 160},
      {ImGuiKey_RightShift, 161},
      {ImGuiKey_LeftAlt, 164},
      {ImGuiKey_RightAlt, 165},
      {ImGuiKey_LeftSuper, 91},
      {ImGuiKey_RightSuper, 92},
      {ImGuiKey_Menu, 93},
      {ImGuiKey_Apostrophe, 222},
      {ImGuiKey_Comma, 188},
      {ImGuiKey_Minus, 189},
      {ImGuiKey_Period, 190},
      {ImGuiKey_Slash, 191},
      {ImGuiKey_Semicolon, 186},
      {ImGuiKey_Equal, 187},
      {ImGuiKey_LeftBracket, 219},
      {ImGuiKey_Backslash, 220},
      {ImGuiKey_RightBracket, 221},
      {ImGuiKey_GraveAccent, 192},
      {ImGuiKey_CapsLock, 20},
      {ImGuiKey_KeypadDecimal, 110},
      {ImGuiKey_KeypadDivide, 111},
      {ImGuiKey_KeypadMultiply, 106},
      {ImGuiKey_KeypadSubtract, 109},
      {ImGuiKey_KeypadAdd, 107},
      {ImGuiKey_KeypadEnter, 13},
      {ImGuiKey_ScrollLock, 0},
      {ImGuiKey_NumLock, 0},
      {ImGuiKey_PrintScreen, 0},
      {ImGuiKey_Pause, 0},
      {ImGuiKey_KeypadEqual, 0},
      {ImGuiKey_Oem102, 0},
      {ImGuiKey_GamepadStart, 0},
      {ImGuiKey_MouseLeft, 0},
      {ImGuiKey_None, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zel::ImGuiKeyToVirtualKey(c.key), c.vk) << "ImGui key " << static_cast<int>(c.key);
}

TEST(ZelLauncherKeys, ShouldShowLauncher) {
  zel::MemorySettings store;
  EXPECT_TRUE(zel::ShouldShowLauncher(store, "show_launcher", true, false)) << "default on";
  store.Set("show_launcher", "off");
  EXPECT_FALSE(zel::ShouldShowLauncher(store, "show_launcher", true, false));
  EXPECT_TRUE(zel::ShouldShowLauncher(store, "show_launcher", false, false)) << "not skippable";
  EXPECT_TRUE(zel::ShouldShowLauncher(store, "show_launcher", true, true)) << "forced";
  store.Set("show_launcher", "garbage");
  EXPECT_TRUE(zel::ShouldShowLauncher(store, "show_launcher", true, false));
}

// A status too long for the room left of Quit ends in an ellipsis before it and shows whole in a
// tooltip while hovered; one that fits is drawn whole with no tooltip. At the smallest window.
TEST(ZelLauncherFooter, ALongStatusIsCutBeforeTheButtonsWithATooltip) {
  zel_test::HeadlessImGui im(ImVec2(900, 560));
  zel::MemorySettings store;
  zel::LauncherConfig config;
  config.fonts = im.fonts;
  config.settings = &store;
  config.pages.push_back(zel::Page{});
  config.pages.back().name = "Page";
  zel::Launcher launcher(std::move(config));
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string long_status =
      "Falha na instala\xC3\xA7\xC3\xA3o: Nenhum arquivo do Dravenholt nesta pasta: "
      "/home/player/Jogos/Dravenholt";
  const std::string fits = "Settings saved.";
  for (const std::string &status : {long_status, fits}) {
    SCOPED_TRACE(status);
    std::vector<reports_test::DrawnText> texts;
    auto frame = [&] {
      im.Frame([&] { launcher.Frame(); });
      texts = reports_test::DrawnTexts(ImGui::GetDrawData());
    };
    im.Frame([&] {
      launcher.Frame();
      launcher.SetStatus(status, 60);
    });
    im.MoveMouse(ImVec2(450, 280));
    frame();
    // The status ends its run: the key hints may stand before it on the same line.
    const reports_test::DrawnText *shown = nullptr, *quit = nullptr;
    std::string all, drawn;
    for (const reports_test::DrawnText &t : texts) {
      all += "  \"" + t.text + "\"\n";
      if (const std::size_t at = t.text.find(status.substr(0, 10)); at != std::string::npos) {
        shown = &t;
        drawn = t.text.substr(at);
      }
      if (t.text == "Quit") quit = &t;
    }
    ASSERT_NE(shown, nullptr) << all;
    ASSERT_NE(quit, nullptr) << all;
    const bool cut = status == long_status;
    if (cut) {
      EXPECT_TRUE(drawn.ends_with(ellipsis)) << drawn;
      EXPECT_EQ(long_status.rfind(drawn.substr(0, drawn.size() - ellipsis.size()), 0), 0u) << drawn;
    } else {
      EXPECT_EQ(drawn, fits);
    }
    // The button is 108 units wide around its centred label.
    const float quit_left = quit->Centre().x - 54 * launcher.scale;
    EXPECT_LT(shown->max.x, quit_left) << "the status runs under Quit";
    // Hovered, a cut status shows whole in a tooltip.
    im.MoveMouse(ImVec2(shown->max.x - 20, shown->Centre().y));
    frame();
    frame();
    int whole = 0;
    for (const reports_test::DrawnText &t : texts)
      if (t.text == status) ++whole;
    EXPECT_EQ(whole, cut ? 1 : 0) << "the whole status on a line of its own";
    bool tooltip = false;
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && std::string(w->Name).rfind("##Tooltip", 0) == 0) tooltip = true;
    EXPECT_EQ(tooltip, cut);
  }
}

TEST(ZelLauncherFooter, KeyHintsSplitIntoKeysAndLabels) {
  struct Case {
    const char *text;
    std::vector<std::pair<std::string, std::string>> hints;
  };
  const Case cases[] = {
      {"Enter  Play     Alt+F4  Quit     Ctrl+S  Save",
       {{"Enter", "Play"}, {"Alt+F4", "Quit"}, {"Ctrl+S", "Save"}}},
      {"Enter  Play        Esc  Quit        Ctrl+S  Save",
       {{"Enter", "Play"}, {"Esc", "Quit"}, {"Ctrl+S", "Save"}}},
      {"Settings", {{"", "Settings"}}},
      {"F1  ", {{"F1", ""}}},
      {"   Tab  Next   ", {{"Tab", "Next"}}},
      {"", {}},
      {"Enter  Play    now", {{"Enter", "Play"}, {"", "now"}}},
  };
  for (const Case &c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const zel::layout::KeyHint &h : zel::layout::ParseKeyHints(c.text))
      got.emplace_back(std::string(h.key), std::string(h.label));
    EXPECT_EQ(got, c.hints) << '"' << c.text << '"';
  }
}

TEST(ZelLauncherFooter, NoteLinesSplitAfterEachSentence) {
  struct Case {
    const char *text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Play applies the changes. Save keeps them without starting.",
       {"Play applies the changes.", "Save keeps them without starting."}},
      {"Settings are saved when you press Play.", {"Settings are saved when you press Play."}},
      {"One. ", {"One."}},
      {"A. B. C", {"A.", "B.", "C"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got;
    for (std::string_view l : zel::layout::SplitNoteLines(c.text)) got.emplace_back(l);
    EXPECT_EQ(got, c.lines) << '"' << c.text << '"';
  }
}

}  // namespace
