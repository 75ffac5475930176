// What an installation reports: its outcome, the caller's callbacks and the result record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "free_space.h"
#include "game_profile.h"

namespace dvh {

// Outcome of an installation; the numbers are shown and stored by the launcher.
enum class InstallStatus : uint32_t {
  Installed = 0,
  AlreadyInstalled = 1,
  Cancelled = 2,
  NotADiscImage = 3,
  UnsupportedDisc = 4,
  UnsupportedBuild = 5,
  DamagedImage = 6,
  DiscLacksFile = 7,
  ImageInsideGameFolder = 8,
  NotEnoughSpace = 9,
  CopyFailed = 10,
  InvalidCopies = 11,
  ActivationFailed = 12,
  NoGameFiles = 13,
  Incomplete = 14,
};

// The title shown for a status ("Game installed", ...); "" for values outside the enumeration.
const char *InstallStatusTitle(InstallStatus status);

using dvh::file::FreeSpaceQuery;

// Renames a file or folder; false with the system's reason in the error code.
using RenameOperation = std::function<bool(const std::filesystem::path &from, const std::filesystem::path &to,
                                           std::error_code &ec)>;

// The caller's callbacks; each may be empty and is then skipped.
struct InstallHooks {
  std::function<void(const char *)> stage;                      // each stage as it begins
  std::function<bool(uint64_t done, uint64_t total)> progress;  // false cancels
  std::function<void(const std::string &)> log;                 // one diagnostic line per call
  bool reinstall = false;  // install even when the edition is installed and ready
  // Injected system operations; empty means the real ones (statvfs and rename).
  FreeSpaceQuery free_space;
  RenameOperation rename;
};

// The result of either installation road.
struct InstallResult {
  InstallStatus status = InstallStatus::CopyFailed;
  std::string message;
  const GameProfile *profile = nullptr;
  const Disc *disc = nullptr;        // disc road only
  std::filesystem::path folder;      // the version folder installed or found
  std::vector<std::string> lines;    // diagnostic lines
  std::vector<std::string> missing;  // folder road only: targets without a verified copy
  uint64_t files = 0;
  uint64_t repaired = 0;
  uint64_t bytes = 0;
};

}  // namespace dvh
