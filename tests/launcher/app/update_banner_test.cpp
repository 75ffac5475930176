#include "update_banner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless_imgui.h"
#include "imgui_internal.h"
#include "launcher_host.h"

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
