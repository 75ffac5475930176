// Pieces shared by the two installation roads; not part of the installer's interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dvh_file_hash.h"
#include "game_profile.h"
#include "install_cabinet.h"
#include "install_outcome.h"
#include "install_plan.h"
#include "install_text.h"
#include "iso_image.h"

namespace dvh::installer {

// The cancel test of the reads that have no bytes of the copy to report (opening, walking,
// identifying, hashing, repairing): it asks the progress hook with the fixed done and total
// (0 of 0 before the copy) and keeps a "stop" once given. Without a progress hook nothing
// stops.
class CancelCheck {
 public:
  explicit CancelCheck(const InstallHooks &hooks_, uint64_t done_ = 0, uint64_t total_ = 0)
      : hooks(hooks_), done(done_), total(total_) {}
  // True while the installation goes on.
  bool operator()() {
    if (!stopped && hooks.progress && !hooks.progress(done, total)) stopped = true;
    return !stopped;
  }
  // The check as the readers take it.
  std::function<bool()> Function() {
    return [this] { return (*this)(); };
  }

  const InstallHooks &hooks;
  uint64_t done, total;
  bool stopped = false;
};

// The whole file in memory, read through the one opener in steps of 1 MiB; keep_going as
// dvh::HashFile takes it. A file larger than limit is refused. The reason of a failure names the
// file and the cause.
bool ReadWholeFile(const std::filesystem::path &path, uint64_t limit, const std::function<bool()> &keep_going,
                   std::vector<uint8_t> &bytes, std::string &error);

// Produces the bytes of a plan's files.
class PlanSource {
 public:
  virtual ~PlanSource() = default;
  // Writes the file's bytes to target, calling progress with each step's byte count (false
  // cancels), and sets digest to the SHA-256 of the bytes written.
  virtual bool Extract(const PlannedInstallFile &file, const std::filesystem::path &target,
                       const std::function<bool(uint64_t)> &progress, std::string &digest,
                       std::string &error) = 0;
  // The file's bytes in memory.
  virtual bool ReadAll(const PlannedInstallFile &file, std::vector<uint8_t> &bytes, std::string &error) = 0;
  // Extract for n files, digests[i] for files[i]; a source that can hash several files
  // together does so. By default one after the other.
  virtual bool ExtractTogether(const PlannedInstallFile *const *files, const std::filesystem::path *const *targets,
                               size_t n, const std::function<bool(uint64_t)> &progress, std::string *digests,
                               std::string &error);
};

// The disc road's source: files of the image and entries of the edition's cabinet.
class IsoSource : public PlanSource {
 public:
  IsoSource(IsoImage &image_, const Cabinet &cabinet_) : image(image_), cabinet(cabinet_) {}
  bool Extract(const PlannedInstallFile &file, const std::filesystem::path &target,
               const std::function<bool(uint64_t)> &progress, std::string &digest,
               std::string &error) override;
  bool ReadAll(const PlannedInstallFile &file, std::vector<uint8_t> &bytes, std::string &error) override;
  bool ExtractTogether(const PlannedInstallFile *const *files, const std::filesystem::path *const *targets, size_t n,
                       const std::function<bool(uint64_t)> &progress, std::string *digests,
                       std::string &error) override;

  IsoImage &image;
  const Cabinet &cabinet;
};

// Where a plan goes: the game folder, the version folder to fill, and the known editions that
// may hold repair copies.
struct Destination {
  std::filesystem::path root;
  std::filesystem::path folder;
  std::span<const GameProfile> profiles;
};

// Installs files into the destination's version folder through its staging sibling.
InstallResult InstallPlan(PlanSource &source, const std::vector<PlannedInstallFile> &files,
                          const GameProfile &profile, const Destination &destination, uint64_t total,
                          const InstallHooks &hooks, InstallStatus damagedStatus,
                          const std::function<std::string(const std::string &)> &damagedMessage);

// ActivateStaging with the rename operation to use (empty: the system's).
bool Activate(const std::filesystem::path &staging, const std::filesystem::path &folder, std::string &error,
              const std::function<void(const std::string &)> &log, const RenameOperation &rename);

// path with suffix appended to its last component.
std::filesystem::path Sibling(const std::filesystem::path &path, const std::string &suffix);

// Copies a file through a part file while hashing it.
bool CopyHashed(const std::filesystem::path &from, const std::filesystem::path &to,
                const std::function<bool(uint64_t)> &progress, std::string &digest, std::string &error);
// CopyHashed for n files at once (CopyTogether), digests[i] for from[i]; none is committed
// unless all are complete.
bool CopyHashedTogether(const std::filesystem::path *const *from, const std::filesystem::path *const *to,
                        size_t n, const std::function<bool(uint64_t)> &progress, std::string *digests,
                        std::string &error);
// Writes one cabinet entry, unpacked.
bool ExtractCabinet(const Cabinet &cabinet, const CabinetFile &entry, const std::filesystem::path &to,
                    const std::function<bool(uint64_t)> &progress, std::string &digest, std::string &error);
// Writes bytes to a new file through a part file.
bool WriteBytes(const std::filesystem::path &to, const std::vector<uint8_t> &bytes, std::string &error);
// Removes a file or folder tree, ignoring every error.
void Remove(const std::filesystem::path &path);

// The installed-and-ready result for profile, unless hooks.reinstall is set.
std::optional<InstallResult> AlreadyInstalled(const std::filesystem::path &root,
                                              std::span<const GameProfile> profiles,
                                              const GameProfile &profile, const InstallHooks &hooks);
// Whether source overlaps the version folder or its staging or backup sibling.
bool WithinInstallPlaces(const std::filesystem::path &source, const std::filesystem::path &folder);
// The diagnostic line for an edition whose table lacks digests.
std::string UnverifiableLine(const GameProfile &profile);
// False, with a plain reason, when a row of the profile has no digest to verify its copy by.
bool Verifiable(const GameProfile &profile, std::string &error);
// Whether child lies strictly inside parent, after making both weakly canonical.
bool Inside(const std::filesystem::path &child, const std::filesystem::path &parent);

}  // namespace dvh::installer
