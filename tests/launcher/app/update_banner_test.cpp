#include "update_banner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drawn_text.h"
#include "headless_imgui.h"
#include "http.h"
#include "imgui_internal.h"
#include "launcher_host.h"
#include "launcher_text.h"
#include "translate.h"

namespace {

using zel::update::UpdateSnapshot;
using zel::update::UpdateState;

UpdateSnapshot Snapshot(UpdateState state) {
  UpdateSnapshot s;
  s.state = state;
  s.current_version = "0.1.4";
  s.latest_version = "0.2.0";
  s.notes_url = "https://releases.example/v0.2.0";
  s.can_install = true;
  s.progress = 0.4f;
  s.message = "The downloaded update does not match its SHA-256 checksum.";
  s.can_retry = true;
  return s;
}

ImGuiWindow *Banner() { return ImGui::FindWindowByName("##dvh_update_banner"); }

TEST(UpdateBanner, PlacesItselfAndAnswersItsButton) {
  zel_test::HeadlessImGui imgui(ImVec2(1280, 600));
  const zel::Theme theme = zel::Theme::Midnight();
  int action = -1;
  auto frame = [&](const UpdateSnapshot &s) {
    imgui.Frames(3, [&] { action = zel::update::DrawUpdateBanner(s, theme, imgui.fonts); });
  };
  for (UpdateState quiet : {UpdateState::Idle, UpdateState::NoUpdate, UpdateState::Checking}) {
    UpdateSnapshot s = Snapshot(quiet);
    imgui.Frame([&] { action = zel::update::DrawUpdateBanner(s, theme, imgui.fonts); });
    EXPECT_EQ(action, 0);
    ImGuiWindow *w = Banner();
    EXPECT_TRUE(!w || !w->WasActive) << "drawn in state " << static_cast<int>(quiet);
  }
  frame(Snapshot(UpdateState::Available));
  ImGuiWindow *w = Banner();
  ASSERT_NE(w, nullptr);
  const float S = 1.0f;  // the banner pushes its font at the base size: no scaling
  EXPECT_FLOAT_EQ(w->Size.x, 400 * S);                       // 0.42 x 1280 clamped to 400
  EXPECT_FLOAT_EQ(w->Pos.x, 1280 - 400 * S - 14 * S);
  EXPECT_FLOAT_EQ(w->Pos.y, 8 * S);                          // (88 - 104) / 2 is below 8
  // Each state's button, clicked at the banner's bottom middle, gives its action.
  struct Case {
    UpdateState state;
    int action;
  } cases[] = {{UpdateState::Available, 1}, {UpdateState::Failed, 2}, {UpdateState::Ready, 3}};
  for (const Case &c : cases) {
    const UpdateSnapshot s = Snapshot(c.state);
    frame(s);
    const ImVec2 button(Banner()->Pos.x + Banner()->Size.x / 2, Banner()->Pos.y + Banner()->Size.y - 8 * S - 10 * S);
    imgui.QueueClick(button);
    int pressed = 0;
    imgui.Frames(4, [&] {
      const int a = zel::update::DrawUpdateBanner(s, theme, imgui.fonts);
      if (a) pressed = a;
    });
    EXPECT_EQ(pressed, c.action) << static_cast<int>(c.state);
  }
  UpdateSnapshot no_install = Snapshot(UpdateState::Available);
  no_install.can_install = false;
  frame(no_install);
  imgui.QueueClick(ImVec2(Banner()->Pos.x + Banner()->Size.x / 2, Banner()->Pos.y + Banner()->Size.y - 18));
  int pressed = 0;
  imgui.Frames(4, [&] { pressed |= zel::update::DrawUpdateBanner(no_install, theme, imgui.fonts); });
  EXPECT_EQ(pressed, 0);

  zel_test::HeadlessImGui narrow(ImVec2(500, 600));
  narrow.Frames(2, [&] { zel::update::DrawUpdateBanner(Snapshot(UpdateState::Verifying), theme, narrow.fonts); });
  EXPECT_FLOAT_EQ(Banner()->Size.x, 260);
}

// The words of an English text that must not be left in its Portuguese showing: every word of
// three letters or more, but the names and the loanword Portuguese uses as it is.
std::set<std::string> EnglishWords(const std::string &text) {
  static const std::set<std::string> kept = {"curl", "download", "internet", "web", "GitHub", "SHA", "AppImage", "Windows", "ZIP"};
  std::set<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
      continue;
    }
    if (word.size() >= 3 && !kept.count(word)) words.insert(word);
    word.clear();
  }
  return words;
}

// Whether `word` stands in `text` as a whole word (not inside a longer one).
bool HasWord(const std::string &text, const std::string &word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + word.size();
    const bool after = end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]));
    if (!before && !after) return true;
  }
  return false;
}

// Every text the banner and the download client can show, drawn by the banner in pt-BR: each
// state's own texts and every message of the updater's and the download client's lists, walked
// from those lists, so a text added to one of them is walked too. None is left in English.
TEST(UpdateBanner, EveryTextItCanShowIsPortugueseInPtBr) {
  zel_test::HeadlessImGui imgui(ImVec2(1280, 600));
  const zel::Theme theme = zel::Theme::Midnight();
  dvh::SetLauncherLanguage("pt-BR");
  zel::SetTranslator(+[](const char *text) { return dvh::Tr(text); });
  zel::SetMessageTranslator(+[](const std::string &text) { return dvh::TrMessage(text); });
  // What a message's "%s" is filled with: a status and a name without words of their own.
  const std::string value = "404";
  std::vector<std::pair<std::string, UpdateSnapshot>> shown;
  for (int i = 0; i < static_cast<int>(zel::HttpError::Count); ++i) {
    UpdateSnapshot s = Snapshot(UpdateState::Failed);
    s.message = zel::HttpErrorText(static_cast<zel::HttpError>(i), value);
    shown.emplace_back(zel::HttpErrorText(static_cast<zel::HttpError>(i)), s);
  }
  for (int i = 0; i < static_cast<int>(zel::update::UpdateMessage::Count); ++i) {
    const auto m = static_cast<zel::update::UpdateMessage>(i);
    UpdateSnapshot s = Snapshot(UpdateState::Failed);
    s.message = zel::update::UpdateMessageText(m, value);
    shown.emplace_back(zel::update::UpdateMessageText(m), s);
    UpdateSnapshot note = Snapshot(UpdateState::Available);
    note.can_install = false;
    note.install_note = s.message;
    shown.emplace_back(zel::update::UpdateMessageText(m), note);
  }
  // Each state with each of its variants: the banner's own texts.
  for (int state = 0; state <= static_cast<int>(UpdateState::Failed); ++state)
    for (int variant = 0; variant < 4; ++variant) {
      UpdateSnapshot s = Snapshot(static_cast<UpdateState>(state));
      s.user_check = true;
      s.check_failed = variant & 1;
      s.can_install = s.can_retry = variant & 2;
      s.progress = variant == 1 ? -1.0f : 0.5f;
      s.message.clear();
      shown.emplace_back("", s);
    }
  for (const auto &[english, state] : shown) {
    const auto &snapshot = state;  // a lambda may not take a structured binding in clang 14
    imgui.Frames(3, [&] { zel::update::DrawUpdateBanner(snapshot, theme, imgui.fonts); });
    std::string drawn;
    for (const reports_test::DrawnText &t : reports_test::DrawnTexts(ImGui::GetDrawData())) drawn += t.text + "\n";
    // The English of what was drawn: the message, or the texts each state draws in English.
    std::set<std::string> words = EnglishWords(english);
    for (const char *own : {"Checking for updates", "Update available", "Downloading update", "Verifying update",
                            "Update ready", "Update check failed", "Update failed", "Release notes",
                            "Contacting GitHub...", "Version ", " is available", "You are using ", "UPDATE NOW",
                            "Automatic installation is not available.",
                            "Checking the download and preparing the files.", " is ready. The launcher will restart.",
                            "RESTART TO UPDATE", "Check your connection and try again.", "RETRY"})
      for (const std::string &w : EnglishWords(own)) words.insert(w);
    for (const std::string &w : words)
      EXPECT_FALSE(HasWord(drawn, w)) << "\"" << w << "\" is English in what the banner drew for \"" << english
                                      << "\" (state " << static_cast<int>(snapshot.state) << "):\n" << drawn;
  }
  dvh::SetLauncherLanguage("en");
  zel::SetTranslator(nullptr);
  zel::SetMessageTranslator(nullptr);
}

// Every state in the real launcher window, written as PNGs into the build folder.
TEST(UpdateBanner, ScreenshotsOfEveryState) {
  dvh::LauncherHost host;
  dvh::HostOptions options;
  options.title = "update banner";
  options.width = 1280;
  options.height = 720;
  if (!host.Open(options)) GTEST_SKIP() << "no window here: " << host.error;
  host.Show();
  zel::Fonts fonts = zel::LoadSystemFonts(18.0f);
  const zel::Theme theme = zel::Theme::Midnight();
  const std::filesystem::path folder = std::filesystem::path(DVH_TEST_BINARY_DIR) / "launcher/app";
  std::filesystem::create_directories(folder);
  UpdateSnapshot without = Snapshot(UpdateState::Available);
  without.can_install = false;
  without.install_note = "Automatic installation is available in the AppImage build.";
  without.notes_url.clear();
  UpdateSnapshot check = Snapshot(UpdateState::Failed);
  check.check_failed = true;
  const std::pair<const char *, UpdateSnapshot> states[] = {
      {"available", Snapshot(UpdateState::Available)}, {"available_no_install", without},
      {"downloading", Snapshot(UpdateState::Downloading)}, {"verifying", Snapshot(UpdateState::Verifying)},
      {"ready", Snapshot(UpdateState::Ready)}, {"failed", Snapshot(UpdateState::Failed)}, {"check_failed", check}};
  for (const auto &[name, snapshot] : states) {
    const std::string path = (folder / (std::string("update_banner_") + name + ".png")).string();
    for (int i = 0; i < 3; ++i) {
      host.BeginFrame();
      zel::update::DrawUpdateBanner(snapshot, theme, fonts);
      ASSERT_TRUE(host.EndFrame(theme.background, i == 2 ? path.c_str() : nullptr)) << host.error;
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

}  // namespace
