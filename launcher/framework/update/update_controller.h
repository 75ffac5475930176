// The launcher's self-updater: checks the release service for a newer build, downloads and
// verifies its package in a private workspace and hands it to the installation. Every network
// step runs as one job on the controller's task; the interface thread polls it every frame and
// draws the banner from the snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "release.h"
#include "task.h"
#include "update_config.h"
#include "version.h"

namespace zel::update {

// Every text the controller puts in the snapshot's message (or names its jobs with), in
// English; the banner shows it translated. "%s" is the package's name.
enum class UpdateMessage : std::int32_t {
  BadLocalVersion,
  Checking,
  NoFixture,
  ReleaseTooLarge,
  InsecureAddress,
  Unreadable,
  NoPackageName,
  NoPackage,
  InsecurePackage,
  BadPackageSize,
  InsecureChecksum,
  CheckNotStarted,
  CheckFailed,
  NoTemporaryFolder,
  WorkspaceInside,
  NoWorkspace,
  NoFreeTemporaryFolder,
  InstallUnavailable,
  Downloading,
  BadTestChecksum,
  ChecksumMismatch,
  BadChecksumFile,
  NoTrustedChecksum,
  Incomplete,
  DigestMismatch,
  NoManifest,
  DownloadNotStarted,
  DownloadFailed,
  WindowsOnly,
  Count
};
const char *UpdateMessageText(UpdateMessage message);
// The text with its "%s" replaced by `value`.
std::string UpdateMessageText(UpdateMessage message, const std::string &value);

enum class UpdateState : std::int32_t {
  Idle = 0,
  Checking = 1,
  NoUpdate = 2,
  Available = 3,
  Downloading = 4,
  Verifying = 5,
  Ready = 6,
  Failed = 7,
};

// What the launcher shows of the updater; only the controller writes it.
struct UpdateSnapshot {
  UpdateState state = UpdateState::Idle;
  std::string current_version;
  std::string latest_version;
  std::string notes_url;  // the release page, when its host is allowed
  std::string package_name;
  std::string message;
  std::string install_note;
  float progress = -1.0f;  // -1 unknown; the job's fraction; exactly 1 when Ready
  bool can_install = false;
  bool can_retry = false;
  bool check_failed = false;  // the failure is a check's ("Update check failed")
  bool user_check = false;    // the check running was asked for by the user
};

class UpdateController {
 public:
  enum class RetryKind : std::int32_t { Check = 0, Download = 1, Install = 2 };

  explicit UpdateController(UpdateConfig config);
  ~UpdateController();
  UpdateController(const UpdateController &) = delete;
  UpdateController &operator=(const UpdateController &) = delete;

  void StartCheck(bool user_requested);
  void StartDownload();
  // True when the new program has been started: the launcher then closes.
  bool BeginInstall();
  bool Retry();
  // Raises the task's cancel flag; its previous value.
  bool Cancel();
  // Once a frame, before the banner is drawn.
  void Poll();

  const UpdateSnapshot &snapshot() const { return snapshot_; }
  RetryKind retry_kind() const { return retry_kind_; }
  bool running() const { return task_.state.load() == Task::State::Running; }
  // The current workspace, empty when there is none (for tests and diagnostics).
  const std::filesystem::path &workspace() const { return workspace_; }

 private:
  struct CheckOutcome {
    std::optional<Release> release;
    std::optional<ReleaseAsset> package;
    std::optional<ReleaseAsset> checksum;
    bool not_installable = false, up_to_date = false, update_available = false;
  };
  // Removes the workspace when the controller ends, after the task has joined its job.
  struct WorkspaceCleanup {
    std::filesystem::path folder;
    bool armed = false;
    ~WorkspaceCleanup();
  };

  void FinishCheck(Task::State state, const std::string &error);
  void FailCheck(std::string message, bool user_requested);
  void Fail(std::string message, RetryKind kind, bool check_failure);
  void FinishDownload(Task::State state, const std::string &error);
  bool MakeWorkspace(std::string &error);
  void CleanupWorkspace();
  void Log(const std::string &line) const;

  // Declaration order is destruction order backwards: the task joins its job before the
  // workspace it used is removed.
  UpdateConfig config_;
  std::optional<SemanticVersion> local_version_;
  UpdateSnapshot snapshot_;
  WorkspaceCleanup workspace_cleanup_;
  std::atomic<std::int32_t> verifying_{0};
  Task task_;
  std::int32_t job_ = 0;  // 0 none, 1 check, 2 download
  RetryKind retry_kind_ = RetryKind::Check;
  std::shared_ptr<CheckOutcome> outcome_;
  std::optional<Release> release_;
  std::optional<ReleaseAsset> package_;
  std::optional<ReleaseAsset> checksum_;
  std::filesystem::path workspace_, package_path_, staging_dir_, manifest_path_;
  std::shared_ptr<std::filesystem::path> staging_root_;
  std::string expected_sha256_;  // the digest the download proved, checked again at install
  std::shared_ptr<std::string> proven_sha256_;
};

}  // namespace zel::update
