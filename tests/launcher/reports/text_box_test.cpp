// The wrapping text boxes: the layout's breaks never change the text, offsets map both ways, and
// editing a wrapped box (typing in the middle, past the cap, deleting) keeps exactly the text.
#include "text_box.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_imgui.h"
#include "my_reports.h"
#include "report_texts.h"

namespace {

TEST(TextBox, LayoutKeepsTheTextAndMapsOffsets) {
  zel_test::HeadlessImGui im;
  im.Frame([] {
    ImFont *font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string long_word(80, 'w');
    struct Case {
      std::string text;
      float width;
      bool wraps;
    } cases[] = {
        {"", 100, false},
        {"short", 400, false},
        {"one two three four five six seven eight nine ten eleven twelve", 120, true},
        {"line one\nline two\n\nline four", 400, false},
        {long_word, 90, true},  // a word wider than the box
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20,
         true},  // never inside a character
        {"ends with spaces    ", 60, true},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.text);
      const dvh::WrappedText w = dvh::WrapText(c.text, font, size, c.width);
      EXPECT_EQ(w.Text(), c.text);
      EXPECT_EQ(!w.breaks.empty(), c.wraps);
      for (std::size_t b : w.breaks) {
        ASSERT_LT(b, w.shown.size());
        EXPECT_EQ(w.shown[b], '\n');
        if (b + 1 < w.shown.size()) {
          EXPECT_NE(static_cast<unsigned char>(w.shown[b + 1]) & 0xC0, 0x80);
        }
      }
      for (std::size_t t = 0; t <= c.text.size(); ++t) EXPECT_EQ(w.TextOffset(w.ShownOffset(t)), t) << t;
    }
  });
}

TEST(TextBox, EditingAWrappedBoxKeepsExactlyTheText) {
  zel_test::HeadlessImGui im;
  char buffer[2001] = {};
  dvh::WrappedText layout;
  ImVec2 box_min, box_max;
  ImGuiID box_id = 0;
  bool changed = false;
  auto frame = [&] {
    im.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 400));
      ImGui::Begin("box");
      changed |= dvh::WrappedTextEditor("##text", buffer, sizeof buffer, 500, ImVec2(220, 200), layout);
      box_min = ImGui::GetItemRectMin();
      box_max = ImGui::GetItemRectMax();
      box_id = ImGui::GetItemID();
      ImGui::End();
    });
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame();
  };
  auto type = [&](const std::string &text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames(2);
  };
  auto tap = [&](ImGuiKey key) {
    im.QueueTap(key);
    frames(3);
  };
  frames(2);
  im.QueueClick(zel_test::Centre(box_min, box_max));
  frames(4);
  const std::string first = "The gate froze after the bridge and the music stopped at once";
  type(first);
  EXPECT_TRUE(changed);
  EXPECT_EQ(std::string(buffer), first);
  EXPECT_FALSE(layout.breaks.empty()) << "the box is narrow enough to wrap";
  // In the middle of the first line, across the breaks after it.
  tap(ImGuiKey_Home);
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  frames(1);
  tap(ImGuiKey_Home);
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
  frames(1);
  type("X");
  EXPECT_EQ(std::string(buffer), "X" + first);
  tap(ImGuiKey_Delete);
  EXPECT_EQ(std::string(buffer), "X" + first.substr(1));
  tap(ImGuiKey_Backspace);
  EXPECT_EQ(std::string(buffer), first.substr(1));
  // Past the cap, in characters.
  type(std::string(500, 'b'));
  EXPECT_EQ(dvh::CountCharacters(buffer), 500u);
  EXPECT_EQ(std::string(buffer).find('\n'), std::string::npos) << "no break of the box reaches the text";
  // Escape leaves the box and keeps what was typed since it was entered.
  const std::string typed = buffer;
  tap(ImGuiKey_Escape);
  EXPECT_NE(ImGui::GetActiveID(), box_id) << "the box is left";
  EXPECT_EQ(std::string(buffer), typed);
  EXPECT_EQ(layout.Text(), typed);
  // The page empties the buffer while the box is not being edited: the box follows.
  ImGui::ClearActiveID();
  buffer[0] = '\0';
  frames(2);
  EXPECT_EQ(layout.Text(), "");
}

// A box entered by a click and left with Escape keeps the focus, and the first Tab goes on to the
// next control instead of entering the box again; a second Tab goes on from there.
TEST(TextBox, TabAfterEscapeGoesOnToTheNextControl) {
  zel_test::HeadlessImGui im;
  char buffer[2001] = {};
  dvh::WrappedText layout;
  ImVec2 box_min, box_max;
  ImGuiID box_id = 0, next_id = 0, last_id = 0;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i)
      im.Frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("box");
        dvh::WrappedTextEditor("##text", buffer, sizeof buffer, 500, ImVec2(220, 120), layout);
        box_min = ImGui::GetItemRectMin();
        box_max = ImGui::GetItemRectMax();
        box_id = ImGui::GetItemID();
        ImGui::Button("Next");
        next_id = ImGui::GetItemID();
        ImGui::Button("Last");
        last_id = ImGui::GetItemID();
        ImGui::End();
      });
  };
  frames(2);
  im.QueueClick(zel_test::Centre(box_min, box_max));
  frames(4);
  ImGui::GetIO().AddInputCharactersUTF8("typed");
  frames(2);
  ASSERT_EQ(ImGui::GetActiveID(), box_id) << "the click entered the box";
  im.QueueTap(ImGuiKey_Escape);
  frames(3);
  EXPECT_NE(ImGui::GetActiveID(), box_id) << "Escape left the box";
  EXPECT_EQ(ImGui::GetFocusID(), box_id) << "and kept the focus on it";
  im.QueueTap(ImGuiKey_Tab);
  frames(3);
  EXPECT_NE(ImGui::GetActiveID(), box_id) << "Tab entered the box again";
  EXPECT_EQ(ImGui::GetFocusID(), next_id);
  im.QueueTap(ImGuiKey_Tab);
  frames(3);
  EXPECT_EQ(ImGui::GetFocusID(), last_id);
  EXPECT_STREQ(buffer, "typed");
}

TEST(TextBox, CardColumnsByContentWidth) {
  struct Case {
    float available, action, label;
  } cases[] = {
      {400, 160, 130},     {464, 185.6f, 130},   {465, 186, 130.2f}, {699, 279.6f, 195.72f},
      {700, 280, 196},     {785, 280, 219.8f},   {786, 280, 220},    {823, 280, 220},
      {824, 280.16f, 220}, {1058, 359.72f, 220}, {1059, 360, 220},   {2000, 360, 220},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(dvh::SummaryActionWidth(c.available, 1), c.action, 0.01f) << c.available;
    EXPECT_NEAR(dvh::FactLabelWidth(c.available, 1), c.label, 0.01f) << c.available;
  }
  EXPECT_NEAR(dvh::SummaryActionWidth(1000, 2), 400, 0.01f) << "0.4 of the width below 700 units";
  EXPECT_NEAR(dvh::FactLabelWidth(1000, 2), 280, 0.01f);
}

}  // namespace
