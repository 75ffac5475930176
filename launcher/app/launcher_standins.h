// FIXME: stand-ins for the pages that other parts of the launcher build: the Custom Levels page
// and the Bug Report page. Each says plainly that it is not built yet; the launcher hosts them
// exactly as it will host the real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "incident_package.h"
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

class MyReports {
 public:
  void Refresh(bool force);
};

class IncidentPage {
 public:
  struct Places {
    std::filesystem::path logs_folder, log_file, user_data;
    std::vector<std::filesystem::path> folders;
    std::function<void(const std::string &)> log;
  };
  explicit IncidentPage(Places places);
  void Draw(zel::Ui &ui, const ReportFacts &facts);
  void ChooseRunningLog();
  void ChooseLevelLog(const std::string &level, const std::string &text);

  Places places;
  MyReports reports;
};

}  // namespace dvh


