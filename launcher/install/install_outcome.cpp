/*
 * Gives each installation outcome a short fixed title for display; the switch names the
 * enumerators one by one, so the text does not depend on their numeric values.
 */
#include "install_outcome.h"

namespace dvh {

const char *InstallStatusTitle(InstallStatus status) {
  switch (status) {
    case InstallStatus::Installed:
      return "Game installed";
    case InstallStatus::AlreadyInstalled:
      return "Already installed";
    case InstallStatus::Cancelled:
      return "Installation cancelled";
    case InstallStatus::NotADiscImage:
      return "Not a disc image";
    case InstallStatus::UnsupportedDisc:
      return "Unsupported disc";
    case InstallStatus::UnsupportedBuild:
      return "Unsupported Dravenholt build";
    case InstallStatus::DamagedImage:
      return "Damaged disc image";
    case InstallStatus::DiscLacksFile:
      return "The disc lacks a file the game needs";
    case InstallStatus::ImageInsideGameFolder:
      return "Image inside the game folder";
    case InstallStatus::NotEnoughSpace:
      return "Not enough disk space";
    case InstallStatus::CopyFailed:
      return "Copy failed";
    case InstallStatus::InvalidCopies:
      return "The copied files are not valid";
    case InstallStatus::ActivationFailed:
      return "Could not activate the installation";
    case InstallStatus::NoGameFiles:
      return "No Dravenholt game files in this folder";
    case InstallStatus::Incomplete:
      return "The installation is incomplete";
  }
  // Reached only by a number cast to InstallStatus that matches no enumerator. Having the return
  // here and no default label lets a compiler's switch warning point out an enumerator added
  // without a title.
  return "";
}

}  // namespace dvh
