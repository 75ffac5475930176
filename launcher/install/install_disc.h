// Installation of a known edition from its retail disc image.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "game_profile.h"
#include "install_cabinet.h"
#include "install_outcome.h"
#include "install_plan.h"
#include "iso_image.h"

namespace dvh {

// The edition recognised on a disc image.
struct DiscMatch {
  const GameProfile *profile = nullptr;                   // null when none was recognised
  const Disc *disc = nullptr;                             // the disc row reported
  InstallStatus status = InstallStatus::UnsupportedDisc;  // why none was recognised: 4, 5 or 6
  std::vector<std::string> lines;                         // diagnostic lines when none was recognised
};

// Installs the edition on the disc image into root/"versions"/<id>, taking the editions to
// recognise from profiles.
InstallResult InstallFromIso(const std::filesystem::path &image, const std::filesystem::path &root,
                             const InstallHooks &hooks, std::span<const GameProfile> profiles);

// Recognises the edition of an opened image by its marker file; error says why none was.
DiscMatch IdentifyDisc(IsoImage &image, std::span<const GameProfile> profiles, std::string &error);

// root/"versions"/<the edition's id>.
std::filesystem::path VersionFolder(const std::filesystem::path &root, const GameProfile &profile);

// Opens the edition's cabinet from the disc; succeeds at once, leaving cabinet empty, for an
// edition without one.
bool OpenCabinet(IsoImage &image, const GameProfile &profile, Cabinet &cabinet, std::string &error);

// One planned file per install-table row with its disc file or cabinet entry (sizes checked);
// an empty list with error set when a plain file is missing or has another size.
std::vector<PlannedInstallFile> PlanInstall(const IsoImage &image, const Cabinet *cabinet,
                                     const GameProfile &profile, std::string &error);

}  // namespace dvh
