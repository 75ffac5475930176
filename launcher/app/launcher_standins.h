// FIXME: stand-in for the page that another part of the launcher builds: the Custom Levels page.
// It says plainly that it is not built yet; the launcher hosts it exactly as it will host the real
// one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "launcher.h"
#include "task.h"
#include "theme.h"
#include "ui.h"
#include "update_banner.h"
#include "update_config.h"
#include "update_controller.h"
#include "update_setup.h"

namespace dvh {

// What a Custom Levels chooser is asked for.
enum class LevelPick : int { Archive = 0, Folder = 1, Link = 2, Relocate = 3 };

// The callbacks the launcher hands the Custom Levels page.
struct CustomLevelsHooks {
  std::function<void(LevelPick)> browse;
  std::function<bool()> can_play;
  std::function<std::filesystem::path()> game_data;
  std::function<void(const dvh_custom_level_request_t &)> play;
  std::function<void(const std::filesystem::path &)> open_folder;
  std::function<void(const std::filesystem::path &)> open_file;
  std::function<void(const std::string &, const std::string &)> report;
  std::function<std::string()> load_sort;
  std::function<void(const std::string &)> save_sort;
};

class CustomLevelsPage {
 public:
  CustomLevelsPage(std::filesystem::path user_data, CustomLevelsHooks hooks);
  void Draw(zel::Ui &ui);
  void Poll(zel::Launcher &launcher);
  void Picked(const std::string &answer, LevelPick pick);

  std::filesystem::path user_data;
  CustomLevelsHooks hooks;
  zel::Task task;  // never started by the stand-in
};

}  // namespace dvh


