/*
 * Drives the settings widgets through real launcher frames and checks what they store, return and
 * open. A test sets the body of the fixture's single page, runs a frame so that the widgets are
 * laid out and their rectangles recorded, then queues clicks or keys at those places and steps
 * further frames to let them take effect. Results are read from the store, the launcher's state
 * and ImGui's popup stack. The progress tests also run a worker thread, which is held until the
 * test lets it go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "imgui_internal.h"
#include "launcher_fixture.h"
#include "task.h"
#include "ui.h"

using zel_test::Centre;
using zel_test::LauncherFixture;

namespace {

struct Rect {
  ImVec2 min, max;
};
// Call this straight after the widget, as ImGui only remembers the item submitted last. For a
// widget made of several items that is its last part, such as the rightmost segment or the Cancel
// button.
Rect LastItem() {
  return Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

// A launcher with one page whose body the test sets.
class ZelUi : public LauncherFixture {
 protected:
  void SetUp() override {
    zel::LauncherConfig cfg = Config(1);
    // The page reads `body` anew in each frame, so a test can set it after the launcher is built;
    // while it is unset the page stays blank.
    cfg.pages[0].draw = [this](zel::Ui &ui) {
      if (body) body(ui);
    };
    cfg.on_reset = [this] { ++resets; };
    Make(std::move(cfg));
  }
  // A queued click does nothing until frames run. The default of four leaves time for the press,
  // the release and whatever the click opens or changes.
  void Click(ImVec2 p, int frames = 4) {
    im.QueueClick(p);
    for (int i = 0; i < frames; ++i) Step();
  }

  // Test bodies capture locals by reference, so frames may only run while those locals are alive.
  std::function<void(zel::Ui &)> body;
  int resets = 0;
};

TEST_F(ZelUi, ToggleStoresTheStoresWordsAndIgnoresTheSelectedSegment) {
  // "yes" is not the word the store writes, yet it must be read as on; that makes On the selected
  // segment.
  store.Set("vsync", "yes");
  Rect on{};
  bool changed = false;
  body = [&](zel::Ui &ui) {
    // A widget reports a change only in the frame it happens, and a click takes several frames, so
    // the results are collected with an OR.
    changed |= ui.Toggle("Vertical sync", "Help", "vsync", false, "Off", "On");
    on = LastItem();
  };
  Step();
  const float gap = 6.0f;
  const float width = on.max.x - on.min.x;
  // Only the last segment, On, is recorded. Off lies to its left with the same width and a gap of
  // 6: if On spans 306 to 406, the centre of Off is 306 - 6 - 50 = 250.
  const ImVec2 off_centre(on.min.x - gap - width / 2, (on.min.y + on.max.y) / 2);
  Click(Centre(on.min, on.max));
  EXPECT_FALSE(changed) << "the selected segment stores nothing";
  EXPECT_EQ(store.Get("vsync", ""), "yes");
  store.off_word = "0";
  Click(off_centre);
  EXPECT_TRUE(changed);
  EXPECT_EQ(store.Get("vsync", ""), "0") << "the store's own off word";
  changed = false;
  Click(Centre(on.min, on.max));
  EXPECT_TRUE(changed);
  // Switching back writes the store's on word; the earlier "yes" is not restored.
  EXPECT_EQ(store.Get("vsync", ""), "on");
}

TEST_F(ZelUi, ChoiceDrawsSegmentsUpToTheLimitAndAComboBeyond) {
  const std::vector<zel::Option> three = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  std::vector<zel::Option> four = three;
  four.push_back({"d", "D"});
  // The cast gives both pointers one type, which the braced list needs, because `four` is not
  // const.
  for (const std::vector<zel::Option> *options :
       {&three, static_cast<const std::vector<zel::Option> *>(&four)}) {
    // Without this the "c" stored by the first round would still be there in the second, where the
    // test expects no stored value.
    store.values.clear();
    Rect last{};
    body = [&](zel::Ui &ui) {
      ui.Choice("Mode", nullptr, "mode", "b", *options, 3);
      last = LastItem();
    };
    Step();
    // The last item is the last segment, or the combo's frame.
    Click(ImVec2(last.max.x - 4, (last.min.y + last.max.y) / 2));
    // With the AnyPopupId flag the name is ignored, so this asks whether any popup is open at the
    // current level.
    const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (options->size() > 3) {
      EXPECT_TRUE(popup) << "four options make a combo";
      // Opening the list is not yet a choice, so the key is still absent and the default given
      // here comes back.
      EXPECT_EQ(store.Get("mode", "none"), "none");
      im.QueueTap(ImGuiKey_Escape);
      Step();
      Step();
    } else {
      EXPECT_FALSE(popup) << "three options make segments";
      EXPECT_EQ(store.Get("mode", "none"), "c");
    }
  }
}

TEST_F(ZelUi, ChoiceClickStoresTheOptionsValue) {
  Rect last{};
  bool changed = false;
  body = [&](zel::Ui &ui) {
    // "zzz" matches none of the options, so no segment starts out selected and a click on any of
    // them is a change.
    changed |= ui.Choice("Mode", nullptr, "mode", "zzz", {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}}, 3);
    last = LastItem();
  };
  Step();
  Click(Centre(last.min, last.max));
  EXPECT_TRUE(changed) << "no segment was selected for an unknown value";
  EXPECT_EQ(store.Get("mode", ""), "c");
}

TEST_F(ZelUi, ComboListsOptionsAndStoresTheChosenValue) {
  Rect frame{};
  bool changed = false;
  body = [&](zel::Ui &ui) {
    changed |= ui.Combo("Language", nullptr, "lang", "en", {{"en", "English"}, {"pt", "Portuguese"}});
    frame = LastItem();
  };
  Step();
  Click(Centre(frame.min, frame.max));
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "the list opened";
  // The list opens below the frame; the second entry is one line further down.
  const float line = ImGui::GetFontSize() + 6;
  // With a font of 18 units a line is 24, so the click lands 10 + 36 = 46 units below the frame,
  // in the middle of the second entry.
  Click(ImVec2(frame.min.x + 40, frame.max.y + 10 + line * 1.5f));
  EXPECT_TRUE(changed);
  EXPECT_EQ(store.Get("lang", ""), "pt");
}

TEST(ZelUiStep, SliderStepRounding) {
  struct Case {
    int v, min, max, step, want;
  };
  // Steps count from the minimum, not from zero, and a half rounds up: -8 is 2 above -10, half a
  // step of 4, and becomes -6. The maximum wins over the grid: 100 in [25, 98] is cut to 98
  // although no step ends there. A step of 0 or 1 leaves the value alone.
  for (Case c : {Case{27, 25, 100, 5, 25}, Case{28, 25, 100, 5, 30}, Case{27, 25, 100, 1, 27},
                 Case{99, 25, 100, 5, 100}, Case{100, 25, 98, 5, 98}, Case{-7, -10, 10, 4, -6},
                 Case{-8, -10, 10, 4, -6}, Case{-9, -10, 10, 4, -10}, Case{5, 0, 10, 0, 5}})
    EXPECT_EQ(zel::SnapToStep(c.v, c.min, c.max, c.step), c.want)
        << c.v << " in [" << c.min << ", " << c.max << "] step " << c.step;
}

TEST_F(ZelUi, SliderClickStoresAStepMultipleAsDecimalText) {
  Rect slider{};
  bool changed = false;
  body = [&](zel::Ui &ui) {
    changed |= ui.SliderInt("Field of view", nullptr, "fov", 90, 60, 120, "%d", 5);
    slider = LastItem();
  };
  Step();
  // 37% of the way from 60 to 120 is about 82, which is no multiple of 5, so the value has to be
  // snapped. The exact result depends on the width of the slider's grab, so the checks cover only
  // range and step.
  Click(ImVec2(slider.min.x + (slider.max.x - slider.min.x) * 0.37f, (slider.min.y + slider.max.y) / 2));
  EXPECT_TRUE(changed);
  const int v = store.GetInt("fov", -1);
  EXPECT_GE(v, 60);
  EXPECT_LE(v, 120);
  EXPECT_EQ((v - 60) % 5, 0) << "stored " << store.Get("fov", "");
  EXPECT_EQ(store.Get("fov", ""), std::to_string(v));
}

TEST_F(ZelUi, SliderFloatStoresTwoDecimals) {
  Rect slider{};
  body = [&](zel::Ui &ui) {
    ui.SliderFloat("Gamma", nullptr, "gamma", 1.0f, 0.5f, 2.0f, "%.2f");
    slider = LastItem();
  };
  Step();
  Click(ImVec2(slider.min.x + (slider.max.x - slider.min.x) * 0.8f, (slider.min.y + slider.max.y) / 2));
  const std::string v = store.Get("gamma", "");
  ASSERT_FALSE(v.empty());
  // Counts the characters after the dot, so "1.70" passes and "1.7" would not.
  const auto dot = v.find('.');
  ASSERT_NE(dot, std::string::npos) << v;
  EXPECT_EQ(v.size() - dot - 1, 2u) << v;
}

TEST_F(ZelUi, InputTextCutsLongValuesAndStoresEdits) {
  store.Set("name", std::string(3000, 'x'));
  Rect field{};
  int edits = 0;
  body = [&](zel::Ui &ui) {
    edits += ui.InputText("Name", nullptr, "name", "Type") ? 1 : 0;
    field = LastItem();
  };
  Step();
  Click(Centre(field.min, field.max));
  // The click leaves the cursor wherever it hit the text. End moves it behind the last byte shown,
  // so that Backspace erases exactly one.
  im.QueueTap(ImGuiKey_End);
  // Two frames let ImGui see both the press and the release of the tap.
  Step();
  Step();
  im.QueueTap(ImGuiKey_Backspace);
  Step();
  Step();
  EXPECT_GE(edits, 1);
  // The edit replaces the whole stored value with the text in the field, so the part beyond the
  // limit is gone from then on.
  EXPECT_EQ(store.Get("name", "").size(), 2046u) << "2047 bytes shown, one erased";
}

TEST_F(ZelUi, InputTextNeverStoresAHalfCharacter) {
  // 2046 ASCII bytes and a two-byte character: the character would straddle the limit.
  store.Set("name", std::string(2046, 'a') + "\xC3\xA9" + "tail");
  Rect field{};
  body = [&](zel::Ui &ui) {
    ui.InputText("Name", nullptr, "name", "");
    field = LastItem();
  };
  Step();
  Click(Centre(field.min, field.max));
  im.QueueTap(ImGuiKey_End);
  Step();
  Step();
  // Text reaches ImGui as character events, separate from key events, so the letter is queued
  // directly.
  ImGui::GetIO().AddInputCharacter('z');
  Step();
  Step();
  // The two-byte character would end at byte 2048, one past the limit of 2047, so it is dropped
  // whole. That leaves room for one byte, which the "z" takes; a half character would show up as
  // \xC3 before it.
  EXPECT_EQ(store.Get("name", ""), std::string(2046, 'a') + "z");
}

TEST_F(ZelUi, ConfirmRowIsTrueOnceOnYesAndEscapeCancels) {
  Rect button{};
  int confirms = 0;
  body = [&](zel::Ui &ui) {
    confirms += ui.ConfirmRow("Wipe", nullptr, "Wipe all", "Really?", "Yes", "No") ? 1 : 0;
    button = LastItem();
  };
  Step();
  // The body overwrites `button` in every frame, and with the dialog open the last item may be
  // another one. The copy keeps the place of the row's button for the second click.
  const Rect row_button = button;
  Click(Centre(row_button.min, row_button.max));
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(confirms, 0) << "an open dialog is no answer";
  im.QueueTap(ImGuiKey_Escape);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(), zel::kFrameStay) << "Escape belongs to the dialog";
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(launcher->page, 0);
  Click(Centre(row_button.min, row_button.max));
  // The last entry of the popup stack is the topmost popup. Its window is only known once the
  // dialog has been drawn, which the frames run by Click take care of.
  ImGuiWindow *popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  // Yes is the first of the two 150-unit buttons at the bottom left.
  Click(ImVec2(popup->Pos.x + 24 + 75, popup->Pos.y + popup->Size.y - 20 - 17));
  // More frames ran after the click on Yes, so a count of 1 also shows that the answer is not
  // repeated.
  EXPECT_EQ(confirms, 1);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(ZelUi, ResetAllRowResetsRunsTheHookAndSaysSo) {
  store.Set("a", "1");
  Rect button{};
  body = [&](zel::Ui &ui) {
    ui.ResetAllRow();
    button = LastItem();
  };
  Step();
  const Rect row_button = button;
  Click(Centre(row_button.min, row_button.max));
  ImGuiWindow *popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  // 24 units in from the left plus half of the 150-unit button, and 20 units up from the bottom
  // plus 17 to get inside it.
  Click(ImVec2(popup->Pos.x + 24 + 75, popup->Pos.y + popup->Size.y - 20 - 17));
  // The default differs from the stored "1", so getting it back proves that the key was removed.
  EXPECT_EQ(store.Get("a", "gone"), "gone");
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(launcher->status, "Settings reset to defaults.");
  EXPECT_EQ(store.saves, 0) << "the reset does not save";
}

TEST_F(ZelUi, KeyCaptureStartsOnClickAndTakesTheNextKey) {
  Rect button{};
  std::vector<ImGuiKey> got;
  body = [&](zel::Ui &ui) {
    // The row yields a key only in the frame in which a capture ends with one; in other frames the
    // result is empty.
    if (auto k = ui.KeyBindRow("Jump", nullptr, "Space")) got.push_back(*k);
    button = LastItem();
  };
  Step();
  Click(Centre(button.min, button.max));
  // While a capture runs, `capture_id` holds the label of its row; an empty string means that no
  // capture is active.
  EXPECT_EQ(launcher->ui.capture_id, "Jump");
  EXPECT_TRUE(got.empty()) << "the starting click is no key";
  im.QueueTap(ImGuiKey_GamepadFaceDown);
  Step();
  Step();
  EXPECT_EQ(launcher->ui.capture_id, "Jump") << "a gamepad button does not end the capture";
  im.QueueTap(ImGuiKey_J);
  Step();
  Step();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], ImGuiKey_J);
  EXPECT_TRUE(launcher->ui.capture_id.empty());
  Click(Centre(button.min, button.max));
  im.QueueTap(ImGuiKey_Escape);
  EXPECT_EQ(Step(), zel::kFrameStay) << "Escape belongs to the capture";
  // The second frame is checked as well, so that Escape cannot act on the launcher once the
  // capture has ended.
  EXPECT_EQ(Step(), zel::kFrameStay);
  EXPECT_EQ(got.size(), 1u) << "Escape cancels with no key";
  EXPECT_TRUE(launcher->ui.capture_id.empty());
  EXPECT_EQ(launcher->page, 0);
}

TEST_F(ZelUi, AKeyTakenByACaptureIsNotAlsoAHotkey) {
  Rect button{};
  std::vector<ImGuiKey> got;
  body = [&](zel::Ui &ui) {
    if (auto k = ui.KeyBindRow("Use", nullptr, "E")) got.push_back(*k);
    button = LastItem();
  };
  Step();
  Click(Centre(button.min, button.max));
  ASSERT_EQ(launcher->ui.capture_id, "Use");
  im.QueueTap(ImGuiKey_Enter);
  // The capture ends while this tap is being handled. Both frames must stay, or the same Enter
  // would bind the key and also start the game.
  EXPECT_EQ(Step(), zel::kFrameStay) << "Enter was bound, not played";
  EXPECT_EQ(Step(), zel::kFrameStay);
  EXPECT_EQ(got, std::vector<ImGuiKey>{ImGuiKey_Enter});
  im.QueueTap(ImGuiKey_Enter);
  EXPECT_EQ(Step(), zel::kFramePlay) << "after the capture Enter plays again";
}

TEST_F(ZelUi, RowsShareATableUntilAFreeElement) {
  std::vector<std::size_t> lines;
  int tables = 0;
  body = [&](zel::Ui &ui) {
    // The first row opens a table when none is open, and the second joins it. The heading further
    // down is the free element that forces a new one.
    ui.Row("One", nullptr);
    ImGui::Button("x");
    ui.Row("Two", "Help");
    ImGui::Button("y");
    lines.push_back(ui.row_lines.size());  // the line between the rows
    ui.EndRows();
    lines.push_back(ui.row_lines.size());  // and the one below the last
    ui.Heading("Next");
    ui.Row("Three", nullptr);
    tables = ui.table_count;
  };
  // Exactly one frame: the body appends two counts each time it runs, and the comparison below
  // expects just two.
  Step();
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(tables, 2) << "the row after the heading opens the page's second table";
  EXPECT_FALSE(launcher->ui.in_rows) << "the launcher closed the table left open";
}

TEST_F(ZelUi, InfoGridKeepsTwoPairsToALineAndClosesItsTable) {
  std::size_t lines = 0;
  int tables = 0;
  bool open = true;
  body = [&](zel::Ui &ui) {
    ui.Row("Before", nullptr);
    // The row before leaves its table open, so the grid has to end that one before it starts its
    // own. Five pairs, two to a line, give the lines A B, C D and E.
    ui.InfoGrid({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}});
    lines = ui.row_lines.size();
    tables = ui.table_count;
    open = ui.in_rows;
  };
  Step();
  EXPECT_EQ(lines, 3u) << "lines above the second and third lines of pairs, and one below";
  EXPECT_EQ(tables, 2) << "the grid is the page's second table";
  EXPECT_FALSE(open);
}

TEST_F(ZelUi, LabelsAndControlsOutsideRows) {
  // The start value of -1 makes the check for 0 fail if the body never ran.
  float moved = -1, width = 0, avail = 0;
  body = [&](zel::Ui &ui) {
    const float y = ImGui::GetCursorPosY();
    // Empty strings and null pointers must behave alike: neither may move the cursor.
    ui.RowLabel("", "", 17, nullptr);
    ui.RowLabel(nullptr, nullptr, 17, nullptr);
    moved = ImGui::GetCursorPosY() - y;
    avail = ImGui::GetContentRegionAvail().x;
    ui.RowControl();
    static float value = 0;
    ImGui::SliderFloat("##wide", &value, 0, 1);
    width = ImGui::GetItemRectSize().x;
  };
  Step();
  EXPECT_EQ(moved, 0.0f) << "no label and no help draw nothing";
  EXPECT_NEAR(width, avail, 1.0f) << "outside a table the control still fills the width";
}

TEST_F(ZelUi, SegmentedGivesLongLabelsMoreRoom) {
  std::vector<Rect> buttons;
  body = [&](zel::Ui &ui) {
    buttons.clear();
    // Room for 200 units shared evenly would give each of the two buttons at most 100, so a width
    // above 110 shows that the longer label got more than its half.
    ImGui::PushItemWidth(200);
    ImGui::BeginChild("narrow", ImVec2(220, 60));
    ui.Segmented("seg", {"A", "A much longer label here"}, 0);
    buttons.push_back(LastItem());
    ImGui::EndChild();
    ImGui::PopItemWidth();
    // With no segments there is nothing to click, and -1 stands for no choice.
    EXPECT_EQ(ui.Segmented("none", {}, 0), -1);
  };
  Step();
  ASSERT_EQ(buttons.size(), 1u);
  const float long_width = buttons[0].max.x - buttons[0].min.x;
  EXPECT_GT(long_width, 110.0f) << "the long label's button is wider than half";
}

TEST_F(ZelUi, TaskProgressOnlyWhileRunningAndCancelRequestsIt) {
  zel::Task task;
  bool shown = true;
  Rect cancel{};
  body = [&](zel::Ui &ui) {
    shown = ui.TaskProgress(task);
    cancel = LastItem();
  };
  Step();
  EXPECT_FALSE(shown) << "idle";
  // Holds the worker in its loop, so the task is still running when the frames below are drawn.
  // The worker refers to this local and must have ended before the test returns.
  std::atomic<bool> release{false};
  task.Start("Copying", [&](zel::Task &t) {
    t.total = 2;
    t.done = 1;
    while (!release.load() && !t.cancel.load()) std::this_thread::yield();
    return std::string();
  });
  Step();
  EXPECT_TRUE(shown);
  Click(Centre(cancel.min, cancel.max));
  EXPECT_TRUE(task.cancel.load());
  // Set whether or not the cancel arrived: EXPECT does not stop the test, and without this a
  // missed click would leave the wait below spinning forever.
  release = true;
  while (task.state.load() == zel::Task::State::Running) std::this_thread::yield();
  Step();
  EXPECT_FALSE(shown) << "ended";
  // Called only after the state has left Running, so the worker's function is done by then.
  task.Finish(nullptr);
}

// A stage whose label is too wide for the bar puts it below the bar: the bar and its Cancel stay
// where they were, so a click aimed at Cancel while the stage changes still cancels.
TEST_F(ZelUi, TaskProgressCancelKeepsItsPlaceWhenTheStageGrowsLong) {
  zel::Task task;
  Rect cancel{};
  body = [&](zel::Ui &ui) {
    ui.TaskProgress(task);
    // Keeps the rectangle from the first frame that has one. Later frames must not update it, as
    // the click has to aim at the old place.
    if (cancel.max.x == 0) cancel = LastItem();
  };
  std::atomic<bool> release{false};
  task.Start("Reading the disc image...", [&](zel::Task &t) {
    t.total = 2;
    t.done = 1;
    while (!release.load() && !t.cancel.load()) std::this_thread::yield();
    return std::string();
  });
  Step();
  ASSERT_GT(cancel.max.x, cancel.min.x);
  // Three words of 40 letters make the label far too wide for the bar, while the spaces still
  // allow it to wrap. It changes while the worker is running.
  task.SetLabel("Copying the game files... " + std::string(40, 'x') + " " + std::string(40, 'y') + " " +
                std::string(40, 'z'));
  Step();
  Click(Centre(cancel.min, cancel.max));
  EXPECT_TRUE(task.cancel.load()) << "the click at Cancel's old place found Cancel";
  release = true;
  while (task.state.load() == zel::Task::State::Running) std::this_thread::yield();
  task.Finish(nullptr);
}

// An open list is filled with the theme's popup colour at full alpha: nothing below shows through.
TEST_F(ZelUi, AnOpenListIsOpaque) {
  Rect combo{};
  body = [&](zel::Ui &ui) {
    ui.Combo("Choice", nullptr, "choice", "a", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
    combo = LastItem();
  };
  Step();
  Click(Centre(combo.min, combo.max));
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  const ImGuiWindow *popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  ASSERT_GT(popup->DrawList->VtxBuffer.Size, 0);
  // ImGui draws a window's background before its contents, so the first vertex carries the fill
  // colour of the list.
  const ImU32 background = popup->DrawList->VtxBuffer[0].col;
  EXPECT_EQ((background >> IM_COL32_A_SHIFT) & 0xFF, 255u) << "the list's background " << std::hex << background;
  // Guards the premise: with an opaque theme colour the check above would pass without proving
  // anything.
  EXPECT_LT(launcher->config.theme.popup.w, 1.0f) << "the theme's own colour is translucent; the list is not";
}

TEST_F(ZelUi, CardsMoveTheCursorBelowThemselves) {
  float status_h = 0, empty_sponsor = -1, grid_h = 0, grid_one_line = 0;
  bool closed = false;
  body = [&](zel::Ui &ui) {
    float y = ImGui::GetCursorPosY();
    ui.StatusCard(zel::Status::Busy, "Title", "", -1);
    status_h = ImGui::GetCursorPosY() - y;
    ui.Row("Row", nullptr);
    // Drawn first with a row table open, to see it closed. The second call is the one measured, so
    // that ending the table does not count towards the card's height.
    ui.SponsorCard("Support", "Text");
    closed = !ui.in_rows;
    y = ImGui::GetCursorPosY();
    ui.SponsorCard("Support", "Text");
    empty_sponsor = ImGui::GetCursorPosY() - y;
    y = ImGui::GetCursorPosY();
    std::vector<zel::AchievementCard> cards(3);
    ui.AchievementGrid(cards, 2);
    grid_h = ImGui::GetCursorPosY() - y;
    y = ImGui::GetCursorPosY();
    // A grid of one card gives the height of one line, so the test needs no fixed card size. The
    // factor 1.5 then tells two lines from one.
    ui.AchievementGrid({cards[0]}, 2);
    grid_one_line = ImGui::GetCursorPosY() - y;
  };
  Step();
  // 2 x 10 padding + 17 + item spacing 6 + a 15-unit body, 6 below, and the spacing after
  // the empty item that ends the card.
  EXPECT_NEAR(status_h, 20 + 17 + 6 + 15 + 6 + 6, 1.0f);
  EXPECT_TRUE(closed) << "the empty sponsor card still closes the row table";
  EXPECT_GE(empty_sponsor, 0.0f);
  EXPECT_LT(empty_sponsor, 1.0f) << "an empty sponsor label takes no room";
  EXPECT_GT(grid_h, grid_one_line * 1.5f) << "three cards at this width take two lines";
}

TEST(ZelUiNames, StatusNames) {
  EXPECT_STREQ(zel::StatusName(zel::Status::Success), "Success");
  EXPECT_STREQ(zel::StatusName(zel::Status::Error), "Error");
  EXPECT_STREQ(zel::StatusName(zel::Status::Busy), "Busy");
  // A value outside the enum must get a fallback name. The texts are compared as C strings, since
  // comparing pointers would say nothing about their content.
  EXPECT_STREQ(zel::StatusName(static_cast<zel::Status>(9)), "Unknown");
}

}  // namespace
