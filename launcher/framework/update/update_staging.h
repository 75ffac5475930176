// Turning a downloaded ZIP package into a checked staging folder, and the update manifest's
// list. Used only for archive packages; this program's AppImage packages never reach it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::update {

// Inclusive limits of one extraction.
struct ZipLimits {
  std::uint64_t max_unpacked_bytes = 1073741824;
  std::uint64_t max_entries = 4096;
  std::uint64_t max_archive_bytes = 536870912;
};

bool ExtractZip(const std::filesystem::path &archive, const std::filesystem::path &destination,
                const ZipLimits &limits, std::string &error);
bool ResolveStagingRoot(const std::filesystem::path &staging, const std::vector<std::string> &required,
                        std::filesystem::path &root, std::string &error);
bool ValidateStaging(const std::filesystem::path &root, const std::vector<std::string> &required, std::string &error);
std::vector<std::string> ListStagingFiles(const std::filesystem::path &root, std::string &error);

// The system temporary folder: TMPDIR, TMP, TEMP, TEMPDIR or "/tmp", which must be a folder;
// empty when there is none.
std::filesystem::path TemporaryFolder();

}  // namespace zel::update
