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

