// Installing a planned file set: staging, verified copies, repair, check and activation.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "game_profile.h"
#include "install_cabinet.h"
#include "iso_image.h"

namespace dvh {

// One file of a plan: its install-table row and where its bytes come from. A kind-2 row's
// source is the executable the strings file is made from.
struct PlannedInstallFile {
  const InstallFile *row = nullptr;
  const IsoFile *disc_file = nullptr;
  const CabinetFile *cabinet_file = nullptr;
  std::filesystem::path source_path;
};

// The staging sibling of a version folder: its path with ".install-temp" appended.
std::filesystem::path StagingFolder(const std::filesystem::path &folder);
// The backup sibling of a version folder: its path with ".install-backup" appended.
std::filesystem::path BackupFolder(const std::filesystem::path &folder);

// Swaps the staged folder into place; the previous version folder, when there was one, is kept
// as the backup sibling until the swap has succeeded. False with a reason in error.
bool ActivateStaging(const std::filesystem::path &staging, const std::filesystem::path &folder,
                     std::string &error, const std::function<void(const std::string &)> &log);

}  // namespace dvh
