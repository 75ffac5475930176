// FIXME: stand-ins for the pages and the controller that other parts of the launcher build: the
// Custom Levels page and the self-updater. Each says plainly that it is not
// built yet; the launcher hosts them exactly as it will host the real ones.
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
#include "update_config.h"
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

namespace zel::update {

// The updater's state as its notice shows it; kind 7 is the failed state.
struct UpdateSnapshot {
  int kind = 0;
  int failed_step = 0;  // 0 check, 1 download, 2 install
};

class UpdateController {
 public:
  explicit UpdateController(UpdateConfig config);
  void StartCheck(bool forced);
  void StartDownload();
  bool BeginInstall();
  bool Retry();
  void Cancel();
  void Poll();
  const UpdateSnapshot &snapshot() const { return snapshot_; }
  bool running() const { return task_.state == zel::Task::State::Running; }

 private:
  UpdateConfig config_;
  UpdateSnapshot snapshot_;
  zel::Task task_;
};

// The updater's notice: 0 none, 1 download, 2 retry, 3 install. The stand-in draws none.
int DrawUpdateBanner(const UpdateSnapshot &snapshot, const zel::Theme &theme, const zel::Fonts &fonts);

}  // namespace zel::update

