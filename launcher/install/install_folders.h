// Installation of a known edition from folders: a copy of the disc, an installed game, or both.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game_profile.h"
#include "install_cabinet.h"
#include "install_outcome.h"
#include "install_plan.h"

namespace dvh {

// What identification found in the chosen folders.
struct FolderMatch {
  const GameProfile *profile = nullptr;               // the recognised edition, or null
  InstallStatus status = InstallStatus::NoGameFiles;  // 13, 5 or 14 when not complete
  std::vector<PlannedInstallFile> files;                     // one per install-table row
  std::vector<std::string> missing;                   // targets without a verified copy
  std::vector<std::string> different;                 // of those, present with other contents
  std::vector<std::string> lines;                     // summary, executable notes, fingerprints
  // Keeps the cabinets that planned files' cabinet_file entries point into alive as long as
  // the match is.
  std::vector<std::shared_ptr<const Cabinet>> cabinets;
};

// Installs the edition found in folders into root/"versions"/<id>.
InstallResult InstallFromFolders(const std::vector<std::filesystem::path> &folders,
                                 const std::filesystem::path &root, const InstallHooks &hooks,
                                 std::span<const GameProfile> profiles);

// Identification alone; message says why the result is not a complete recognition.
FolderMatch IdentifyFolders(const std::vector<std::filesystem::path> &folders,
                            std::span<const GameProfile> profiles, std::string &message);

}  // namespace dvh
