// A package read from a folder: its canonical file list and the source the analysis reads it
// through. The folder can change while it is read (a linked folder is the user's own), so every
// read goes beneath it through no link and must find the type and size the list holds.
#pragma once

#include <filesystem>
#include <vector>

#include "package_file.h"
#include "package_source.h"

namespace dvh {

// The files below `folder` that are neither links nor the store's records, sorted by their
// ASCII-lower-case names; empty when the folder cannot be listed.
std::vector<PackageFile> PackageFiles(const std::filesystem::path &folder);

// Reads the listed `files` from `folder`; a name not listed, a link on the way, or a file whose
// type or size no longer matches the list reads as missing.
PackageSource FolderSource(const std::filesystem::path &folder, const std::vector<PackageFile> &files);

}  // namespace dvh
