/*
 * Drives an update from check to download to install as a state machine that the interface reads
 * through snapshot_. StartCheck and StartDownload each hand a job to the single task_ and mark it
 * in job_; Poll has to be called repeatedly to mirror its progress and, once it ends, to pass the
 * result to FinishCheck or FinishDownload. Jobs work on copied settings and hand results back
 * through shared objects that are read after the task has finished. BeginInstall then applies the
 * downloaded file. Failures go through Fail, which records what Retry should repeat.
 */
#include "update_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "appimage_replace.h"
#include "http.h"
#include "path_safety.h"
#include "process_facts.h"
#include "sha256.h"
#include "update_staging.h"

namespace zel::update {

// The result is a string literal, so it stays valid for the whole run. The banner passes these
// messages through TranslateMessage, so a changed wording also concerns the phrases known there.
const char *UpdateMessageText(UpdateMessage message) {
  switch (message) {
    case UpdateMessage::BadLocalVersion: return "This build's version could not be read.";
    case UpdateMessage::Checking: return "Checking for updates...";
    case UpdateMessage::NoFixture: return "Cannot read the release fixture.";
    case UpdateMessage::ReleaseTooLarge: return "The release response is too large.";
    case UpdateMessage::InsecureAddress: return "The update address is not secure.";
    case UpdateMessage::Unreadable: return "The update response could not be read.";
    case UpdateMessage::NoPackageName: return "The updater has no package name for this build.";
    case UpdateMessage::NoPackage: return "The latest release does not include %s.";
    case UpdateMessage::InsecurePackage: return "The update package address is not secure.";
    case UpdateMessage::BadPackageSize: return "The update package has an invalid size.";
    case UpdateMessage::InsecureChecksum: return "The checksum address is not secure.";
    case UpdateMessage::CheckNotStarted: return "The update check could not start.";
    case UpdateMessage::CheckFailed: return "The update check failed.";
    case UpdateMessage::NoTemporaryFolder: return "Cannot find a temporary folder for the update.";
    case UpdateMessage::WorkspaceInside: return "The update workspace cannot be inside the installation.";
    case UpdateMessage::NoWorkspace: return "Cannot create the update workspace.";
    case UpdateMessage::NoFreeTemporaryFolder: return "Cannot find a free temporary folder for the update.";
    case UpdateMessage::InstallUnavailable: return "Automatic installation is not available in this build.";
    case UpdateMessage::Downloading: return "Downloading update...";
    case UpdateMessage::BadTestChecksum: return "The update test checksum is not valid.";
    case UpdateMessage::ChecksumMismatch: return "The published checksum file does not match its own digest.";
    case UpdateMessage::BadChecksumFile: return "The published checksum file is not valid.";
    case UpdateMessage::NoTrustedChecksum: return "The release does not provide a trusted SHA-256 checksum.";
    case UpdateMessage::Incomplete: return "The update download is incomplete.";
    case UpdateMessage::DigestMismatch: return "The downloaded update does not match its SHA-256 checksum.";
    case UpdateMessage::NoManifest: return "Cannot write the update manifest.";
    case UpdateMessage::DownloadNotStarted: return "The update download could not start.";
    case UpdateMessage::DownloadFailed: return "The update download failed.";
    case UpdateMessage::WindowsOnly: return "The update helper is only used on Windows.";
    case UpdateMessage::Count: break;
  }
  return "";
}

std::string UpdateMessageText(UpdateMessage message, const std::string &value) {
  std::string text = UpdateMessageText(message);
  // Plain text replacement, not printf: percent signs inside value do no harm, and a message
  // without the mark is returned unchanged.
  if (const std::size_t mark = text.find("%s"); mark != std::string::npos) text.replace(mark, 2, value);
  return text;
}

namespace {

namespace fs = std::filesystem;

// 4 MiB for the release metadata and, below, 1 GiB for a package.
constexpr std::int64_t kMaxReleaseBytes = 4194304;
constexpr std::int64_t kMaxPackageBytes = 1073741824;

// Builds the options shared by the three kinds of request. The callbacks capture copies of the
// configuration and the log function, so the options do not point back into the controller.
HttpOptions HttpOptionsFor(const UpdateConfig &config, const char *purpose, std::int32_t timeout_ms,
                           std::int64_t max_bytes) {
  HttpOptions options;
  options.headers = {{"Accept", "application/vnd.github+json"}, {"X-GitHub-Api-Version", "2022-11-28"}};
  options.user_agent = config.user_agent;
  options.connect_timeout_ms = config.connect_timeout_ms;
  options.stall_timeout_ms = config.stall_timeout_ms;
  options.total_timeout_ms = timeout_ms;
  options.max_bytes = max_bytes;
  options.max_redirects = 5;
  options.purpose = purpose;
  // The host rule of IsAllowedHost, without the download prefix: a redirect to the asset
  // storage is allowed by its host alone.
  options.allow_url = [config](const std::string &address) { return IsAllowedHost(config, address); };
  options.log = [log = config.log](const std::string &line) {
    if (log) log(line);
  };
  return options;
}

// The package file's extension: from its last "." when short and plain, else ".bin".
std::string PackageExtension(const std::string &name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return ".bin";
  const std::string extension = name.substr(dot);
  // The limit counts the dot. "tool-1.2.AppImage" gives ".AppImage" and "a.tar.gz" gives ".gz",
  // while a name ending in ".zip?x" gets ".bin" because of the question mark.
  if (extension.size() > 12) return ".bin";
  for (char c : extension) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    if (!ok) return ".bin";
  }
  return extension;
}

}  // namespace

UpdateController::WorkspaceCleanup::~WorkspaceCleanup() {
  // Failure to remove the folder is ignored, as a destructor has nobody to tell.
  if (!armed || folder.empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
}

UpdateController::UpdateController(UpdateConfig config) : config_(std::move(config)) {
  // Workspaces that an earlier run left behind, a day old or more.
  const fs::path temp = TemporaryFolder();
  if (!temp.empty()) {
    // The day's grace spares the workspace of another instance that may still be at work.
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code ec;
    fs::directory_iterator it(temp, ec);
    // An error while listing ends the sweep quietly; trouble with a single entry goes into e
    // instead, so the others still get their turn.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = dvh::file::Utf8Path(it->path().filename());
      std::error_code e;
      // symlink_status does not follow links, so a link that carries the prefix is passed over.
      if (name.size() <= 10 || name.rfind("zel-update-", 0) != 0 || !fs::is_directory(it->symlink_status(e))) continue;
      const auto written = fs::last_write_time(it->path(), e);
      if (!e && written < cutoff) fs::remove_all(it->path(), e);
    }
  }
  snapshot_.current_version = config_.current_version;
  snapshot_.can_install = config_.can_install;
  snapshot_.install_note = config_.install_unavailable_message;
  // Without a readable local version nothing can be compared, so the controller starts out Failed
  // and StartCheck refuses to run.
  local_version_ = ParseVersion(config_.current_version);
  if (!local_version_) {
    snapshot_.state = UpdateState::Failed;
    snapshot_.message = UpdateMessageText(UpdateMessage::BadLocalVersion);
    Log("Update check disabled: invalid local version");
  }
}

// Runs before the members are destroyed, so a job still running is asked to stop first.
UpdateController::~UpdateController() { task_.cancel.store(true); }

void UpdateController::Log(const std::string &line) const {
  if (config_.log) config_.log(line);
}

// Starts from Idle or Failed only: once an update is available, or none was found, the call does
// nothing. user_requested decides whether a failure is shown or just logged.
void UpdateController::StartCheck(bool user_requested) {
  if (!local_version_ || job_ != 0 ||
      (snapshot_.state != UpdateState::Idle && snapshot_.state != UpdateState::Failed))
    return;
  snapshot_.user_check = user_requested;
  snapshot_.state = UpdateState::Checking;
  snapshot_.message.clear();
  snapshot_.can_retry = snapshot_.check_failed = false;
  snapshot_.progress = -1;
  retry_kind_ = RetryKind::Check;
  // A fresh object for each check, shared with the job, so results of an earlier check cannot leak
  // into this one.
  outcome_ = std::make_shared<CheckOutcome>();
  job_ = 1;
  const bool started = task_.Start(
      UpdateMessageText(UpdateMessage::Checking),
      [config = config_, local = *local_version_, outcome = outcome_](Task &task) -> std::string {
        std::string text;
        // The fixture replaces the network request, but the parsing and the checks below still
        // apply to it.
        if (config.test_release_json) {
          std::ifstream in(*config.test_release_json, std::ios::binary);
          if (!in) return UpdateMessageText(UpdateMessage::NoFixture);
          // In pieces up to one byte past the bound: the size the file claims is not trusted.
          char piece[1 << 16];
          // The last read usually comes up short and fails, yet gcount still holds its bytes,
          // hence the second condition.
          while (in.read(piece, sizeof piece) || in.gcount() > 0) {
            // text stays within the bound, so the subtraction cannot wrap. Exactly 4194304 bytes
            // pass; one more is refused.
            if (static_cast<std::size_t>(in.gcount()) > static_cast<std::size_t>(kMaxReleaseBytes) - text.size())
              return UpdateMessageText(UpdateMessage::ReleaseTooLarge);
            text.append(piece, static_cast<std::size_t>(in.gcount()));
          }
        } else {
          // The first address is checked here; redirects are checked through allow_url.
          if (!IsAllowedHost(config, config.release_url)) return UpdateMessageText(UpdateMessage::InsecureAddress);
          const std::string error = HttpGet(config.release_url, text, &task,
                                            HttpOptionsFor(config, "release metadata", 30000, kMaxReleaseBytes));
          if (!error.empty()) return error;
        }
        std::string error;
        std::optional<Release> release = ParseRelease(text, error);
        if (!release) return error.empty() ? UpdateMessageText(UpdateMessage::Unreadable) : error;
        outcome->release = release;
        if (!IsInstallableRelease(*release)) {
          outcome->not_installable = true;
          return "";
        }
        // An equal or older release counts as up to date, so the updater does not downgrade: with
        // 1.4.0 installed, a published 1.3.9 is not offered.
        if (SemanticVersion::Compare(release->version, local) <= 0) {
          outcome->up_to_date = true;
          return "";
        }
        const std::string name = config.asset_name ? config.asset_name(release->version) : "";
        if (name.empty()) return UpdateMessageText(UpdateMessage::NoPackageName);
        const ReleaseAsset *asset = FindAsset(*release, name);
        if (!asset) return UpdateMessageText(UpdateMessage::NoPackage, name);
        if (!IsAllowedDownload(config, asset->download_url)) return UpdateMessageText(UpdateMessage::InsecurePackage);
        // The size comes from the metadata and later sets the download's limits, so it is bounded
        // before use.
        if (asset->size < 1 || asset->size > kMaxPackageBytes) return UpdateMessageText(UpdateMessage::BadPackageSize);
        outcome->package = *asset;
        const std::string checksum_name =
            config.checksum_asset_name ? config.checksum_asset_name(release->version) : "";
        if (!checksum_name.empty()) {
          // A missing checksum asset is no error at this stage. The download job fails later if no
          // other digest is available.
          if (const ReleaseAsset *checksum = FindAsset(*release, checksum_name)) {
            if (!IsAllowedDownload(config, checksum->download_url)) return UpdateMessageText(UpdateMessage::InsecureChecksum);
            outcome->checksum = *checksum;
          }
        }
        outcome->update_available = true;
        return "";
      });
  // The marks set above have to be undone, or Poll would wait on a job that does not exist.
  if (!started) {
    snapshot_.user_check = false;
    job_ = 0;
    FailCheck(UpdateMessageText(UpdateMessage::CheckNotStarted), user_requested);
  }
}

// Takes the running job one step further for the interface; without these calls a finished job is
// not noticed and no new one can start.
void UpdateController::Poll() {
  if (job_ == 0) return;
  if (task_.state.load() == Task::State::Running) {
    if (job_ == 1)
      snapshot_.state = UpdateState::Checking;
    else
      snapshot_.state = verifying_.load() ? UpdateState::Verifying : UpdateState::Downloading;
    // An unknown total reads as no progress yet.
    snapshot_.progress = std::max(0.0f, task_.fraction());
    return;
  }
  const std::int32_t ended = job_;
  // Cleared before the finish handlers run, so the controller already counts as free when they set
  // the next state.
  job_ = 0;
  std::string error;
  const Task::State state = task_.Finish(&error);
  if (ended == 1)
    FinishCheck(state, error);
  else
    FinishDownload(state, error);
}

void UpdateController::FinishCheck(Task::State state, const std::string &error) {
  // Moving the pointer out drops the controller's hold on the outcome, so it is used once.
  const std::shared_ptr<CheckOutcome> outcome = std::move(outcome_);
  // Remembered before the reset, because FailCheck needs to know who asked.
  const bool user = snapshot_.user_check;
  snapshot_.user_check = false;
  if (state == Task::State::Failed || state == Task::State::Cancelled || !outcome) {
    FailCheck(error.empty() ? UpdateMessageText(UpdateMessage::CheckFailed) : error, user);
    return;
  }
  // A job that succeeded without leaving a release is treated as a failed check.
  if (!outcome->release) {
    FailCheck(UpdateMessageText(UpdateMessage::CheckFailed), user);
    return;
  }
  release_ = outcome->release;
  if (outcome->not_installable || outcome->up_to_date || !outcome->update_available) {
    // Forgets the package of an earlier check, which makes StartDownload a no-op.
    package_.reset();
    checksum_.reset();
    snapshot_.state = UpdateState::NoUpdate;
    snapshot_.progress = -1;
    snapshot_.message.clear();
    snapshot_.can_retry = false;
    Log("No update available");
    return;
  }
  package_ = outcome->package;
  checksum_ = outcome->checksum;
  snapshot_.state = UpdateState::Available;
  snapshot_.latest_version = release_->version.ToString();
  // The page link comes from the response, so it gets the host check before the banner may open
  // it. A refused link is left empty and the banner then shows none.
  snapshot_.notes_url = IsAllowedHost(config_, release_->html_url) ? release_->html_url : "";
  snapshot_.package_name = package_ ? package_->name : "";
  snapshot_.progress = -1;
  snapshot_.message.clear();
  snapshot_.can_retry = false;
  Log("Update available: " + snapshot_.latest_version + " (current " + snapshot_.current_version + ")");
}

// An automatic check fails silently: the state returns to Idle, from where another check can
// start, and the message reaches the log alone.
void UpdateController::FailCheck(std::string message, bool user_requested) {
  if (user_requested) {
    Fail(std::move(message), RetryKind::Check, true);
    return;
  }
  snapshot_.state = UpdateState::Idle;
  Log("Update check failed: " + message);
}

// The common end of failed steps. kind is what Retry will run next, and check_failure makes the
// banner show its general connection hint in place of message.
void UpdateController::Fail(std::string message, RetryKind kind, bool check_failure) {
  snapshot_.user_check = false;
  snapshot_.state = UpdateState::Failed;
  snapshot_.message = message;
  retry_kind_ = kind;
  snapshot_.can_retry = true;
  snapshot_.progress = -1;
  snapshot_.check_failed = check_failure;
  Log("Update error: " + message);
}

// True only when an install was started. A repeated check or download returns false at once and
// goes on through Poll.
bool UpdateController::Retry() {
  if (snapshot_.state != UpdateState::Failed) return false;
  switch (retry_kind_) {
    case RetryKind::Check:
      StartCheck(true);
      return false;
    case RetryKind::Download:
      StartDownload();
      return false;
    case RetryKind::Install:
      return BeginInstall();
  }
  return false;
}

// Only raises the flag and returns its earlier value, so true means a cancel was already pending.
// The state changes when Poll sees the job end.
bool UpdateController::Cancel() { return task_.cancel.exchange(true); }

// Creates a new private folder with "staging" and "backup" inside it. The members are set after
// everything exists, so a failure leaves no workspace recorded.
bool UpdateController::MakeWorkspace(std::string &error) {
  CleanupWorkspace();
  const fs::path temp = TemporaryFolder();
  if (temp.empty()) {
    error = UpdateMessageText(UpdateMessage::NoTemporaryFolder);
    return false;
  }
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Process id and time make a clash unlikely, and a counter settles the rest: zel-update-4321-99,
  // then zel-update-4321-99-1. The constructor's sweep looks for the same prefix, so the two must
  // change together.
  const std::string base = "zel-update-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(stamp);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate = temp / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
    // Checked both ways round: neither may contain the other, since replacing or deleting one
    // would then touch the other.
    if (!config_.install_dir.empty() && (dvh::file::PathIsWithin(candidate, config_.install_dir) ||
                                         dvh::file::PathIsWithin(config_.install_dir, candidate))) {
      error = UpdateMessageText(UpdateMessage::WorkspaceInside);
      return false;
    }
    // One mkdir that fails on an existing name, private from the start: in the shared
    // temporary folder nobody else's planted folder is ever taken for ours.
    if (::mkdir(candidate.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      error = UpdateMessageText(UpdateMessage::NoWorkspace);
      return false;
    }
    std::error_code ec;
    if (!fs::create_directory(candidate / "staging", ec) || !fs::create_directory(candidate / "backup", ec)) {
      // Removes the half-made folder, because the cleanup guard is not armed yet.
      fs::remove_all(candidate, ec);
      error = UpdateMessageText(UpdateMessage::NoWorkspace);
      return false;
    }
    workspace_ = candidate;
    workspace_cleanup_.folder = candidate;
    workspace_cleanup_.armed = true;
    return true;
  }
  error = UpdateMessageText(UpdateMessage::NoFreeTemporaryFolder);
  return false;
}

// Deletes the workspace and forgets the paths into it, and disarms the guard, whose folder is
// gone. Calling it with no workspace does nothing harmful, which MakeWorkspace relies on.
void UpdateController::CleanupWorkspace() {
  std::error_code ec;
  if (!workspace_.empty()) fs::remove_all(workspace_, ec);
  workspace_.clear();
  package_path_.clear();
  staging_dir_.clear();
  manifest_path_.clear();
  staging_root_.reset();
  workspace_cleanup_.folder.clear();
  workspace_cleanup_.armed = false;
}

// Needs the release and package from a successful check. It discards any earlier workspace, so a
// download that was already complete is fetched again.
void UpdateController::StartDownload() {
  if (job_ != 0 || !release_ || !package_) return;
  if (!config_.can_install) {
    Fail(config_.install_unavailable_message.empty() ? UpdateMessageText(UpdateMessage::InstallUnavailable)
                                                     : config_.install_unavailable_message,
         RetryKind::Check, false);
    return;
  }
  std::string error;
  if (!MakeWorkspace(error)) {
    Fail(error, RetryKind::Download, false);
    return;
  }
  // The file gets a fixed name and takes just the filtered extension from the release, so an asset
  // name cannot steer the path.
  package_path_ = workspace_ / ("update" + PackageExtension(package_->name));
  staging_dir_ = workspace_ / "staging";
  manifest_path_ = workspace_ / "manifest.txt";
  staging_root_ = std::make_shared<fs::path>();
  proven_sha256_ = std::make_shared<std::string>();
  // Reset before the job starts, or a second download would show as Verifying from the beginning.
  verifying_.exchange(0);
  snapshot_.state = UpdateState::Downloading;
  snapshot_.progress = 0;
  snapshot_.message.clear();
  snapshot_.can_retry = false;
  job_ = 2;
  // The job works on copies and shared pointers; this is captured for verifying_ alone, which Poll
  // reads while the job runs.
  const bool started = task_.Start(UpdateMessageText(UpdateMessage::Downloading), [this, config = config_, package = *package_, checksum = checksum_,
                                          package_path = package_path_, staging_dir = staging_dir_,
                                          manifest_path = manifest_path_, staging_root = staging_root_,
                                          proven = proven_sha256_](Task &task) -> std::string {
    std::string expected;
    // The expected digest is settled before the package is fetched. The test value comes first,
    // then the digest in the asset's metadata, then the checksum file; with none of them the job
    // stops without downloading.
    if (config.test_asset_sha256 && !config.test_asset_sha256->empty()) {
      if (!IsValidSha256(*config.test_asset_sha256)) return UpdateMessageText(UpdateMessage::BadTestChecksum);
      expected = NormalizeSha256(*config.test_asset_sha256);
    } else if (const auto digest = package.sha256()) {
      expected = *digest;
    } else if (checksum) {
      std::string body;
      const std::string fetch_error =
          HttpGet(checksum->download_url, body, &task, HttpOptionsFor(config, "checksum", 20000, 65536));
      if (!fetch_error.empty()) return fetch_error;
      // If the metadata also gives a digest for the checksum file, the file has to match it before
      // its contents count.
      if (const auto own = checksum->sha256(); own && Sha256Hex(body) != *own)
        return UpdateMessageText(UpdateMessage::ChecksumMismatch);
      const auto parsed = ParseSha256File(body);
      if (!parsed) return UpdateMessageText(UpdateMessage::BadChecksumFile);
      expected = *parsed;
    } else {
      return UpdateMessageText(UpdateMessage::NoTrustedChecksum);
    }
    HttpOptions options = HttpOptionsFor(config, "update package", 1800000, kMaxPackageBytes);
    // Tightens the general 1 GiB cap to the announced size plus 1 MiB: a package of 50000000 bytes
    // may send at most 51048576. The exact size is checked after the download.
    options.max_bytes = package.size + 1048576;
    options.expected_bytes = package.size;
    const std::string download_error =
        DownloadFile(task, package.download_url, dvh::file::Utf8Path(package_path), options);
    if (!download_error.empty()) return download_error;
    std::error_code ec;
    const std::uintmax_t stored = fs::file_size(package_path, ec);
    // A cheap test that reports a short or overlong file as incomplete before the whole file is
    // hashed.
    if (ec || stored != static_cast<std::uintmax_t>(package.size)) return UpdateMessageText(UpdateMessage::Incomplete);
    std::string hash_error;
    const std::string digest = Sha256FileHex(package_path, hash_error);
    if (digest.empty()) return hash_error;
    // Both sides are lower case by now, so a plain string comparison is enough.
    if (digest != expected) return UpdateMessageText(UpdateMessage::DigestMismatch);
    *proven = digest;
    // Set after the digest matched, so the hashing itself still shows as Downloading.
    verifying_.exchange(1);
    if (config.test_verified_hold) config.test_verified_hold();
    // An AppImage is a single file with nothing to unpack, so the job is done.
    if (config.package_kind == PackageKind::AppImage) return "";
    std::string staging_error;
    ZipLimits limits;
    if (!ExtractZip(package_path, staging_dir, limits, staging_error)) return staging_error;
    fs::path root;
    // The files may not sit directly in the staging folder, so the root found here is what gets
    // validated, listed and handed back.
    if (!ResolveStagingRoot(staging_dir, config.required_files, root, staging_error)) return staging_error;
    if (!ValidateStaging(root, config.required_files, staging_error)) return staging_error;
    const std::vector<std::string> files = ListStagingFiles(root, staging_error);
    if (!staging_error.empty()) return staging_error;
    *staging_root = root;
    std::ofstream manifest(manifest_path, std::ios::binary | std::ios::trunc);
    for (const std::string &file : files) manifest << file << '\n';
    // Closed before the test so that an error in the final flush, such as a full disk, is also
    // caught.
    manifest.close();
    if (!manifest) return UpdateMessageText(UpdateMessage::NoManifest);
    return "";
  });
  if (!started) {
    job_ = 0;
    // The workspace was made before the job, so it has to go when no job will fill it.
    CleanupWorkspace();
    Fail(UpdateMessageText(UpdateMessage::DownloadNotStarted), RetryKind::Download, false);
  }
}

void UpdateController::FinishDownload(Task::State state, const std::string &error) {
  snapshot_.user_check = false;
  if (state == Task::State::Succeeded && error.empty()) {
    // The job could not write staging_dir_ itself, as that belongs to the controller; the resolved
    // root is taken over now that the task has finished.
    if (config_.package_kind == PackageKind::Archive && staging_root_ && !staging_root_->empty())
      staging_dir_ = *staging_root_;
    // Kept for BeginInstall, which passes it along with the package path.
    expected_sha256_ = proven_sha256_ ? *proven_sha256_ : "";
    snapshot_.state = UpdateState::Ready;
    snapshot_.progress = 1;
    snapshot_.message.clear();
    snapshot_.can_retry = false;
    Log("Update downloaded and verified: " + snapshot_.latest_version);
    return;
  }
  // A failed or cancelled download keeps nothing; a retry starts with a new workspace.
  CleanupWorkspace();
  Fail(error.empty() ? UpdateMessageText(UpdateMessage::DownloadFailed) : error, RetryKind::Download, false);
}

// Allowed from Ready, or again after a failed install. True means that the new AppImage was
// started.
bool UpdateController::BeginInstall() {
  if (!(snapshot_.state == UpdateState::Ready ||
        (snapshot_.state == UpdateState::Failed && retry_kind_ == RetryKind::Install)))
    return false;
  if (!config_.can_install) {
    // Set by hand instead of through Fail, which would offer a retry that could not succeed.
    snapshot_.state = UpdateState::Failed;
    snapshot_.message = config_.install_unavailable_message.empty()
                            ? UpdateMessageText(UpdateMessage::InstallUnavailable)
                            : config_.install_unavailable_message;
    snapshot_.can_retry = false;
    return false;
  }
  if (config_.package_kind != PackageKind::AppImage) {
    Fail(UpdateMessageText(UpdateMessage::WindowsOnly), RetryKind::Install, false);
    return false;
  }
  std::string error;
  if (ApplyAppImageUpdate(package_path_, config_.app_image_path, config_.relaunch_arguments, error, expected_sha256_)) {
    Log("Updated AppImage started");
    return true;
  }
  // The workspace is kept, so a retry can install the same file without another download.
  Fail(error, RetryKind::Install, false);
  return false;
}

}  // namespace zel::update
