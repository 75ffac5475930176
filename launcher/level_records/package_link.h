// The record of a linked package, kept in "external.link" in the package's own folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dvh {

struct PackageLink {
  std::filesystem::path path;      // the linked folder, absolute
  std::vector<std::string> scope;  // folders or files inside path that make up the package; empty for all
  std::string fm;                  // the fan-mission folder inside path; empty when none
  std::string name;                // the name found when the folder was linked
  std::string identity;            // the identity of the folder's level files, or empty
};

}  // namespace dvh
