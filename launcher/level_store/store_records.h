// The records the store writes into a package folder: its converted loading pictures, the
// runtime map and the manifest, each written beneath the existing folder through no link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "package_manifest.h"

namespace dvh {

// Reads `relative` below `root` (no link followed on the way) whole when it is a regular file of
// at most `limit` bytes.
bool ReadBeneath(const std::filesystem::path &root, std::string_view relative, std::uint64_t limit,
                 std::string &out);

// Stores `text` as `relative` below the existing folder `root`, untouched when it already holds
// exactly that text. False when `root` is missing or a link, or the write fails. What stood at
// the temporary's name gives a line in `lines` (WriteRecordBeneath).
bool WriteRecord(const std::filesystem::path &root, std::string_view relative, const std::string &text,
                 std::vector<std::string> *lines = nullptr);

// The ready loading pictures of the analysis, read from `source_root` and converted, then the
// runtime map and the manifest, into `records_root`; false at the first failure. Lines as
// WriteRecord gives them.
bool WriteRecords(const std::filesystem::path &source_root, const std::filesystem::path &records_root,
                  const PackageManifest &manifest, std::vector<std::string> *lines = nullptr);

}  // namespace dvh
