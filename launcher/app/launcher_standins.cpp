// FIXME: every body here stands in for a page or controller that is not built yet.
#include "launcher_standins.h"



#include "launcher_rules.h"
#include "launcher_text.h"

namespace dvh {

CustomLevelsPage::CustomLevelsPage(std::filesystem::path folder, CustomLevelsHooks h)
    : user_data(std::move(folder)), hooks(std::move(h)) {}

void CustomLevelsPage::Draw(zel::Ui &) {
  ImGui::TextWrapped("%s", Tr("The Custom Levels page is not built yet: custom levels cannot be imported or "
                              "played from the launcher."));
}

void CustomLevelsPage::Poll(zel::Launcher &) {}

void CustomLevelsPage::Picked(const std::string &answer, LevelPick pick) {
  if (answer.empty()) return;
  Log("custom levels: the page is not built yet, so %s (pick %d) was not used", answer.c_str(),
      static_cast<int>(pick));
}

}  // namespace dvh

namespace zel::update {

UpdateController::UpdateController(UpdateConfig config) : config_(std::move(config)) {}

void UpdateController::StartCheck(bool) {
  dvh::Log("update check: the updater is not built yet");
}

void UpdateController::StartDownload() {}
bool UpdateController::BeginInstall() {
  return false;
}
bool UpdateController::Retry() {
  return false;
}
void UpdateController::Cancel() {
  task_.cancel = true;
}
void UpdateController::Poll() {}

int DrawUpdateBanner(const UpdateSnapshot &, const zel::Theme &, const zel::Fonts &) {
  return 0;
}

}  // namespace zel::update
