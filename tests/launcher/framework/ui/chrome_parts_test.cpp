/*
 * Checks the small texts and drawing helpers of the launcher's chrome. The text helpers are
 * compared by their exact results, while the drawing ones run inside a headless ImGui frame and
 * are judged by the width they return and by how many vertices they add to the window's draw list.
 */
#include "chrome_parts.h"

#include <gtest/gtest.h>

#include "headless_imgui.h"

namespace {

TEST(ZelChromeParts, BadgeTexts) {
  struct Case {
    int count;
    const char *text;
  };
  // 99 is the last count shown exactly; from 100 on the text stays "99+".
  for (Case c : {Case{5, "5"}, Case{42, "42"}, Case{99, "99"}, Case{100, "99+"}, Case{12345, "99+"}})
    EXPECT_EQ(zel::BadgeText(c.count), c.text) << c.count;
}

TEST(ZelChromeParts, ProgressTexts) {
  EXPECT_EQ(zel::ProgressText("Copying", 0.5f), "Copying 50%");
  EXPECT_EQ(zel::ProgressText("Copying", 0.0f), "Copying 0%");
  EXPECT_EQ(zel::ProgressText("Copying", 1.0f), "Copying 100%");
  // A negative fraction means the progress is unknown, so the label stands without a percentage.
  EXPECT_EQ(zel::ProgressText("Waiting", -1.0f), "Waiting");
  EXPECT_EQ(zel::ProgressText(std::string(300, 'x'), 0.5f).size(), 159u) << "cut at 159 bytes";
}

TEST(ZelChromeParts, CountsGoIntoTheFormatWithoutPrintf) {
  EXPECT_EQ(zel::FormatCounts("%d / %d unlocked", {2, 3}), "2 / 3 unlocked");
  EXPECT_EQ(zel::FormatCounts("%d / %d unlocked     %d / %d G", {2, 3, 30, 60}),
            "2 / 3 unlocked     30 / 60 G");
  // Only %d and %% are interpreted: the first %d takes 7, %% becomes %, and the last %d stays as
  // written because no count is left. %s and %n pass through untouched.
  EXPECT_EQ(zel::FormatCounts("%s %n %d%% %d", {7}), "%s %n 7% %d")
      << "a translated format cannot make printf read what is not there";
  EXPECT_EQ(zel::FormatCounts("", {1}), "");
}

TEST(ZelChromeParts, LinksAreUnderlinedOnlyWithAnAddress) {
  zel_test::HeadlessImGui im;
  int plain = 0, linked = 0;
  im.Frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("links");
    ImDrawList *dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    const float w =
        zel::LinkText(dl, "a", ImVec2(20, 20), im.fonts.regular, 15, IM_COL32_WHITE, "Project", "");
    plain = dl->VtxBuffer.Size - before;
    EXPECT_GT(w, 0.0f);
    before = dl->VtxBuffer.Size;
    // Same text, font and size as above, so any extra vertices come from the address and not from
    // the glyphs.
    zel::LinkText(dl, "b", ImVec2(20, 60), im.fonts.regular, 15, IM_COL32_WHITE, "Project",
                  "https://example.org");
    linked = dl->VtxBuffer.Size - before;
    ImGui::End();
  });
  EXPECT_GT(plain, 0);
  EXPECT_GT(linked, plain) << "the address adds the underline";
}

TEST(ZelChromeParts, KeyHintWidthsMeasureWhatIsDrawn) {
  zel_test::HeadlessImGui im;
  const zel::Theme theme = zel::Theme::Midnight();
  im.Frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("hints");
    const auto hints = zel::layout::ParseKeyHints("Enter  Play        Esc  Quit");
    // A null draw list only measures, which lets a caller place the hints before drawing them.
    const float measured = zel::DrawKeyHints(nullptr, hints, im.fonts, theme, ImVec2(0, 50), 1);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    const float drawn = zel::DrawKeyHints(dl, hints, im.fonts, theme, ImVec2(0, 50), 1);
    EXPECT_GT(dl->VtxBuffer.Size, before);
    EXPECT_NEAR(measured, drawn, 2.0f) << "only the flooring differs";
    // No hints take no width at all.
    EXPECT_EQ(zel::DrawKeyHints(nullptr, {}, im.fonts, theme, ImVec2(0, 50), 1), 0.0f);
    ImGui::End();
  });
}

}  // namespace
