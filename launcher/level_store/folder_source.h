// A package read from a folder: its canonical file list and the source the analysis reads it
// through. The folder can change while it is read (a linked folder is the user's own), so every
// read goes beneath it through no link and must find the type and size the list holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "package_file.h"
#include "package_source.h"

namespace dvh {

// An entry of a package folder that is read as nothing: a link, a named pipe, a device, a socket,
// or a folder where one of the store's records belongs.
struct UnreadableEntry {
  std::string name;  // package path
  std::string kind;  // what it is: "a named pipe", "a symbolic link", ...
};

// The files below `folder` that are neither links nor the store's records, sorted by their
// ASCII-lower-case names; empty when the folder cannot be listed. A pipe, device or socket in
// the folder is left out and does not stop the listing; with `unreadable` given, it and every
// other entry read as nothing (records included) are added there in the folder's order. With
// `error` given, the folder reader's error lands there (None when the folder was listed whole).
std::vector<PackageFile> PackageFiles(const std::filesystem::path &folder,
                                      std::vector<UnreadableEntry> *unreadable = nullptr,
                                      ArchiveError *error = nullptr);

// PackageFiles of `folder` from `entries`, its listing as OpenFolder with OddFiles::List makes it.
std::vector<PackageFile> ListedPackageFiles(const std::vector<ArchiveEntry> &entries,
                                            const std::filesystem::path &folder,
                                            std::vector<UnreadableEntry> *unreadable = nullptr);

// The note of a package folder whose listing failed with `error`, naming the limit it passed:
// more entries than the listing reads, or a path longer than the system opens (a folder nested
// too deep); else that it could not be read.
std::string ListingFailureNote(const std::filesystem::path &folder, ArchiveError error);

// The first entry below `folder`, in the folder's order, that a folder package may not hold and
// that no link or record explains: a named pipe, a device or a socket. Empty `name` when none.
UnreadableEntry OddFileOf(const std::filesystem::path &folder);
// What such an entry is: "NAME is a named pipe; a level folder holds only files and folders".
std::string OddFileText(const UnreadableEntry &entry);
// The import log's line for such an entry: "refused: " and OddFileText.
std::string OddFileLine(const UnreadableEntry &entry);

// Reads the listed `files` from `folder`; a name not listed, a link on the way, or a file whose
// type or size no longer matches the list reads as missing.
PackageSource FolderSource(const std::filesystem::path &folder, const std::vector<PackageFile> &files);

}  // namespace dvh
