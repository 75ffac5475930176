// The launcher's Custom Levels page: the installed and linked level packages with a row per
// level, the one background job that imports a package or links a folder with its progress
// and outcome, the row actions that wait for the listing to be quiet (start, rescan,
// relocation), and the compatibility warning and the delete and unlink dialogs. Everything
// outside the store (the window, the settings, the choosers, the Bug Report page) is reached
// through the nine hooks. All of it runs on the launcher's interface thread except the job
// bodies, which run on the job's thread and touch only their closure.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "background_listing.h"
#include "dvh_custom_level.h"
#include "imgui.h"
#include "import_request.h"
#include "import_status.h"
#include "import_result.h"
#include "level_link.h"
#include "level_package.h"
#include "level_pick.h"
#include "level_reason.h"
#include "play_request.h"
#include "task.h"

namespace zel {
class Launcher;
class Ui;
}  // namespace zel

namespace dvh {

// The callbacks the launcher hands the page, in this order; the launcher fills all nine.
struct CustomLevelsHooks {
  std::function<void(LevelPick)> browse;  // a chooser whose answer comes back through Picked
  std::function<bool()> can_play;         // the selected edition is installed and playable
  std::function<std::filesystem::path()> game_data;  // its "data" folder, or empty
  std::function<void(const dvh_custom_level_request_t &)> play;
  std::function<void(const std::filesystem::path &)> open_folder;
  std::function<void(const std::filesystem::path &)> open_file;
  // Preselects the log of that level (the running log for an empty package) on the Bug
  // Report page and shows the page.
  std::function<void(const std::string &package, const std::string &scene)> report;
  std::function<std::string()> load_sort;             // "launcher_level_sort"
  std::function<void(const std::string &)> save_sort;  // stores it and saves at once
};

// A start asked for on a row or in the warning.
struct PendingPlay {
  std::string package_id;
  std::string scene;  // the level's scene path
  bool play_anyway = false;
  std::optional<PlayConsent> consent;  // the keys confirmed in the warning; none from a row
};

// What the compatibility warning shows.
struct CompatibilityWarning {
  std::string package_id;
  std::string scene;
  std::string file_name;  // the scene path after its last "/"
  std::vector<LevelReason> reasons;
  std::vector<std::string> keys;  // the consent keys confirming the dialog gives
  bool changed = false;           // the start carried a consent already
};

// The store operations the page's jobs and starts run; tests put their own in place.
struct CustomLevelsStore {
  using Progress = std::function<void(const std::string &, std::int64_t, std::int64_t)>;
  using Cancelled = std::function<bool()>;
  // RunImport, RunLink and CheckBeforePlay unless replaced.
  std::function<ImportResult(const ImportRequest &, const Progress &, const Cancelled &)> import;
  std::function<LinkResult(const ImportRequest &, const Progress &, const Cancelled &)> link;
  std::function<PlayCheck(const std::filesystem::path &, const std::filesystem::path &, const std::string &,
                          const std::string &, const PlayConsent *)>
      check;
};

class CustomLevelsPage {
 public:
  // Lists with ScanLevels and clears the leftovers of earlier runs' imports and removals.
  CustomLevelsPage(std::filesystem::path user_data, CustomLevelsHooks hooks);
  // Asks a running job to stop and waits for it and for the listing.
  ~CustomLevelsPage();
  CustomLevelsPage(const CustomLevelsPage &) = delete;
  CustomLevelsPage &operator=(const CustomLevelsPage &) = delete;

  // The page's drawing callback.
  void Draw(zel::Ui &ui);
  // Once per launcher frame, shown or not: releases and collects the job.
  void Poll(zel::Launcher &launcher);
  // The import job has told its verdict, now shown, and only removes what it left: the rows
  // may act, a new import waits for it.
  bool Tidying() const;
  // The answer of a chooser opened through `browse`; an empty path is no answer.
  void Picked(const std::string &path, LevelPick pick);

  std::filesystem::path user_data;
  CustomLevelsHooks hooks;
  LevelListing listing;
  std::int64_t logged_count = -1;
  std::int32_t last_frame = -2;
  zel::Task task;
  std::shared_ptr<ImportResult> import_result;
  std::shared_ptr<std::atomic<bool>> import_release;
  // Raised by the import job once `import_result` holds a verdict told before the import's
  // temporaries are removed; the page shows it while the job still removes them.
  std::shared_ptr<std::atomic<bool>> import_told;
  Notice notice;  // under the import buttons; an empty title is none, `failed` a problem
  // The packages the notice tells of (installed, linked, or not playable): removing or
  // unlinking one of them takes the notice down, as it no longer holds.
  std::vector<std::string> notice_packages;
  std::optional<PendingPlay> pending_play;
  std::optional<CompatibilityWarning> warning;
  bool open_warning = false;
  std::string delete_id;
  bool open_delete = false;
  std::shared_ptr<LinkResult> link_result;
  std::string unlink_id;
  std::string relocate_id;
  bool open_unlink = false;
  std::optional<std::string> pending_rescan;
  std::optional<std::pair<std::string, std::string>> pending_relocation;
  std::set<std::string> logged_lines;
  // A confirmed delete or unlink, carried out once no listing job reads the package folders.
  std::optional<std::string> pending_delete;
  std::optional<std::string> pending_unlink;
  CustomLevelsStore store;
  std::string status_title;  // a collected job's title, shown on the status line by Poll

 private:
  bool ListingRunning() const;
  // Shows `shown` as the notice, telling of `packages`.
  void Tell(Notice shown, std::vector<std::string> packages = {});
  // Takes an ended job's result, or an import's told verdict, into the notice and the log and
  // refreshes the list.
  void Collect();
  void TakeImport();
  void RunPending(zel::Ui &ui);
  void DrawImport(zel::Ui &ui);
  void DrawNotice(zel::Ui &ui);
  void DrawLoading(zel::Ui &ui);
  void DrawSort(zel::Ui &ui);
  void DrawList(zel::Ui &ui, const std::vector<LevelPackage> &packages);
  void DrawRow(zel::Ui &ui, const LevelPackage &package, const LevelScene *scene);
  void DrawReasons(zel::Ui &ui, const LevelPackage &package, const LevelScene &scene);
  void DrawOrigin(zel::Ui &ui, const LevelPackage &package);
  void ReportLevel(const LevelPackage &package, const LevelScene *scene);
  void OpenReadme(zel::Ui &ui, const LevelPackage &package);
  void LogListing(const Listing &listing);
  void Play(const PendingPlay &pending);
  void DrawWarning(zel::Ui &ui);
  void DrawDelete(zel::Ui &ui);
  void DrawUnlink(zel::Ui &ui);
};

// The amber of limited compatibility.
inline constexpr ImVec4 kLimitedColor(1.0f, 0.8f, 0.25f, 1.0f);

// Wrapped text in a colour, to the right edge of the content region.
void Colored(const ImVec4 &colour, const std::string &text);

// The width each of `count` buttons takes and how many share a line, for labels whose widest
// takes `widest` (frame padding included), in `available` width with `gap` between buttons and
// widths capped at `cap`: ImGui's own size (0) one to a line when nothing fits.
struct ButtonFlow {
  float width = 0;
  int per_line = 1;
};
ButtonFlow FlowButtons(int count, float widest, float available, float gap, float cap);

}  // namespace dvh
