// The identity of a linked folder's levels, and the search of a folder tree for packages that
// can be linked: level folders, folders whose "data" holds levels, and the fan missions of a
// mod tree. Reads the file system only; symbolic links are never followed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "package_file.h"
#include "package_link.h"

namespace dvh {

// One linkable package found by the search.
struct LinkCandidate {
  PackageLink link;      // the record to write; its identity is left empty
  std::string relative;  // where it was found below the searched folder; "." for that folder
};

// SHA-256 hex of the package's level-file paths, lower-cased, sorted, each ended by a line feed.
std::string LinkIdentity(const std::vector<PackageFile> &files);
// The packages below `folder` in search order; remarks for the user (folders not searched,
// archives that are not linked) are appended to `notes`, each text once.
std::vector<LinkCandidate> FindLinkCandidates(const std::filesystem::path &folder, std::vector<std::string> &notes);

}  // namespace dvh
