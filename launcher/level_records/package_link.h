// The record of a linked package, kept in "external.link" in the package's own folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

struct PackageLink {
  std::filesystem::path path;      // the linked folder, absolute
  std::vector<std::string> scope;  // folders or files inside path that make up the package; empty for all
  std::string fm;                  // the fan-mission folder inside path; empty when none
  std::string name;                // the name found when the folder was linked
  std::string identity;            // the identity of the folder's level files, or empty
};

// The record's text: the head, "path", then "scope", "fm", "name" and "identity" lines.
std::string PackageLinkText(const PackageLink &link);
// Writes folder/"external.link"; refuses a field holding a line break, more than 32 scopes, a
// linked folder or record, and a folder that does not exist. The old record stays on failure.
// What stood at the temporary's name gives a line in `lines` (WriteRecordBeneath).
bool WritePackageLink(const std::filesystem::path &folder, const PackageLink &link,
                      std::vector<std::string> *lines = nullptr);
// Parses a record: an absolute path, normalised scope and fan-mission paths. On false `link`
// is left as it was.
bool ParsePackageLink(std::string_view text, PackageLink &link);
// Reads folder/"external.link" (a regular file of at most 64 KiB, not a link) and parses it.
bool ReadPackageLink(const std::filesystem::path &folder, PackageLink &link);
// The same folder (the same object, else the same comparable text), the same scopes and the
// same fan mission, both ignoring ASCII case; names and identities do not count.
bool SameLink(const PackageLink &a, const PackageLink &b);
// The linked folder exists and is a folder, not a link to one.
bool LinkAvailable(const PackageLink &link);
// The status, taken without following links, is a symbolic link.
bool IsReparsePoint(const std::filesystem::path &path, const std::filesystem::file_status &status);
// The game side can open files by this folder's path (its UTF-8 text fits 1024 bytes).
bool GameCanOpen(const std::filesystem::path &folder);

}  // namespace dvh
