// The launcher's game installations as its one background job: started from the Play page or
// the built-in browser, relayed to the progress row, and collected by the application's frame.
#include <algorithm>

#include "install_disc.h"
#include "install_folders.h"
#include "launcher_app.h"
#include "launcher_text.h"

namespace dvh {
namespace {

// The task's answer for an installer's result: empty for installed or already installed.
std::string JobAnswer(const InstallResult &result) {
  // Already installed counts as success here, in step with CollectInstall, which handles both as a
  // good end.
  const bool ok = result.status == InstallStatus::Installed || result.status == InstallStatus::AlreadyInstalled;
  return ok ? std::string() : InstallStatusTitle(result.status);
}

std::string JoinedPaths(const std::vector<std::filesystem::path> &folders) {
  std::string text;
  for (const std::filesystem::path &f : folders) text += (text.empty() ? "" : ", ") + Utf8(f);
  return text;
}

}  // namespace

// The stage and progress callbacks hold the task by reference, so it must outlive the job that
// runs them. Both callers pass the member install_task.
InstallHooks LauncherApp::TaskHooks(zel::Task &task, bool again) {
  InstallHooks hooks;
  // A new stage zeroes both counters, so its label does not appear beside the previous stage's
  // progress. A null label shows as empty text.
  hooks.stage = [&task](const char *label) {
    task.SetLabel(label ? label : "");
    task.done = 0;
    task.total = 0;
  };
  hooks.progress = [&task](std::uint64_t done, std::uint64_t total) {
    task.done = static_cast<std::int64_t>(done);
    task.total = static_cast<std::int64_t>(total);
    // False tells the installer to stop: a cancel request is passed on at its next progress
    // report.
    return !task.cancel;
  };
  hooks.log = [](const std::string &line) { Log("%s", line.c_str()); };
  hooks.reinstall = again;
  hooks.free_space = install_free_space;
  hooks.rename = install_rename;
  return hooks;
}

// Returns silently for an empty path, a running job or an accepted Play. Past that check the last
// job's error texts are cleared before the new one starts.
void LauncherApp::StartInstall(const std::string &image, bool again) {
  if (image.empty() || install_task.state == zel::Task::State::Running || play_pending) return;
  install_error_title.clear();
  install_error.clear();
  install_diagnostics.clear();
  // An image has no folder sources, so a later AddDiscFolder starts from an empty list.
  disc_folders.clear();
  install_result = std::make_shared<InstallResult>();
  // The job and the application share this record. The job fills it on its own thread, and
  // CollectInstall reads it once the task has ended, so nothing here may look into it before then.
  auto record = install_result;
  const std::filesystem::path path = PathFromUtf8(image), root = game_root;
  // The span copies a pointer and a length, not the profiles, so the array behind it must stay
  // alive while the job runs.
  const std::span<const GameProfile> known = profiles;
  // The job holds its own copies; the hooks reach only the task.
  const InstallHooks hooks = TaskHooks(install_task, again);
  const bool started = install_task.Start("Reading the disc image...", [record, path, root, known, hooks](zel::Task &) {
    *record = InstallFromIso(path, root, hooks, known);
    return JobAnswer(*record);
  });
  if (started)
    Log("importing the game%s from %s into %s", again ? " (reinstall)" : "", image.c_str(), Utf8(game_root).c_str());
}

// Follows the same steps as StartInstall, but remembers the folders so that an incomplete set can
// be extended by AddDiscFolder.
void LauncherApp::StartFolderInstall(const std::vector<std::filesystem::path> &folders, bool again) {
  if (folders.empty() || install_task.state == zel::Task::State::Running || play_pending) return;
  install_error_title.clear();
  install_error.clear();
  install_diagnostics.clear();
  disc_folders = folders;
  install_result = std::make_shared<InstallResult>();
  auto record = install_result;
  const std::filesystem::path root = game_root;
  const std::span<const GameProfile> known = profiles;
  const InstallHooks hooks = TaskHooks(install_task, again);
  const bool started = install_task.Start("Reading the folders...", [record, folders, root, known, hooks](zel::Task &) {
    *record = InstallFromFolders(folders, root, hooks, known);
    return JobAnswer(*record);
  });
  if (started)
    Log("importing the game%s from the folder(s) %s into %s", again ? " (reinstall)" : "",
        JoinedPaths(folders).c_str(), Utf8(game_root).c_str());
}

void LauncherApp::AddDiscFolder(const std::filesystem::path &folder) {
  // Works on a copy, so disc_folders stays as it was when StartFolderInstall refuses to start.
  // With {A} remembered, adding B runs {A, B}, and adding A again runs {A} once more without a
  // duplicate.
  std::vector<std::filesystem::path> sources = disc_folders;
  if (std::find(sources.begin(), sources.end(), folder) == sources.end()) sources.push_back(folder);
  StartFolderInstall(sources, reinstall);
}

bool LauncherApp::InstallBlocked() {
  if (TaskRunning()) {
    if (launcher) launcher->SetStatus("Wait for the current install to finish.", 5);
    return true;
  }
  if (OtherProcessRunning(CurrentExecutablePath())) {
    if (launcher) launcher->SetStatus("Close the game before installing the update.", 6);
    return true;
  }
  return false;
}

// Called from each Frame. Any answer but Idle from Finish is taken as an ended job, whose result
// is then handled on the frame's thread.
void LauncherApp::CollectInstall() {
  if (install_task.Finish(nullptr) == zel::Task::State::Idle) return;
  // The record leaves the member before it is used, so one result is acted on once.
  const std::shared_ptr<InstallResult> result = std::move(install_result);
  install_result.reset();
  if (!result) return;
  // The comparisons below depend on the order of InstallStatus: 0 and 1 are the successes, with 1
  // for already installed, and 2 is a cancel. Reordering the enum would send results down the
  // wrong branch.
  const auto status = static_cast<int>(result->status);
  if (status <= 1) {
    disc_folders.clear();
    install_diagnostics.clear();
    // Must come before Recheck, which reads this setting to choose the edition; set afterwards,
    // the new edition would not be selected by this call.
    if (result->profile && result->profile->version) settings.Set("game_version", result->profile->version->id);
    Recheck();
    if (status == 1) {
      Log("game version already installed: %s", result->message.c_str());
      SetStatus(Tr("This version is already installed: nothing was copied. It is now selected."), 8);
    } else {
      Log("game installed: %s in %s, %zu files, %llu bytes, %zu repaired", result->message.c_str(),
          Utf8(result->folder).c_str(), static_cast<std::size_t>(result->files),
          static_cast<unsigned long long>(result->bytes), static_cast<std::size_t>(result->repaired));
      SetStatus(Tr(Playable(Selected()) ? "Game installed. Ready to play."
                                        : "Game installed. This version cannot be played yet: see the Play page."),
                8);
    }
    return;
  }
  // The editions are listed again after a cancel or failure as well, so the selection reflects
  // what is on disk now.
  Recheck();
  if (status == 2) {
    Log("game install cancelled");
    SetStatus(Tr("Installation cancelled. Nothing was changed."), 6);
    return;
  }
  for (const std::string &line : result->lines) Log("unsupported build diagnostics: %s", line.c_str());
  const char *title = InstallStatusTitle(result->status);
  Log("game install failed: %s (%s)", title, result->message.c_str());
  install_error_title = title;
  install_error = result->message;
  install_diagnostics = result->missing;
  // Only an incomplete result keeps the folders, so that AddDiscFolder can add the next disc to
  // them. After another failure the next added folder starts a new list.
  if (result->status != InstallStatus::Incomplete) disc_folders.clear();
  SetStatus(std::string(Tr("Install failed: ")) + Tr(title), 8);
}

void LauncherApp::SetStatus(const std::string &text, double seconds) {
  if (launcher) launcher->SetStatus(text, seconds);
}

}  // namespace dvh
