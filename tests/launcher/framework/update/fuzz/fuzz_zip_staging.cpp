// Fuzz target: the update's ZIP staging, over a downloaded package of the fuzzer's bytes, with
// small limits. Whatever the package, a refusal says why; a package it stages leaves only
// folders and regular files below the staging folder, within the limits, each at a safe and
// unprotected path, with the bytes whose CRC-32 the archive records for that entry.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "dvh_hash.h"
#include "fuzz_files.h"
#include "path_safety.h"
#include "update_staging.h"

namespace {

namespace fs = std::filesystem;

// The CRC-32 the archive's directory records for the entry of that normal path.
bool RecordedCrc(zip_t *zip, const std::string &normal, std::uint32_t &crc) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    std::string name;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !zel::update::NormalizeRelativePath(st.name, name, nullptr) || name != normal)
      continue;
    if (!(st.valid & ZIP_STAT_CRC)) return false;
    crc = st.crc;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fs::path scratch = dvh::fuzz::ScratchFolder();
  const fs::path archive = scratch / "update.zip", staging = scratch / "staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  dvh::fuzz::WriteFile(archive.string(), data, size);

  zel::update::ZipLimits limits;
  limits.max_unpacked_bytes = 1 << 20;
  limits.max_entries = 64;
  limits.max_archive_bytes = 1 << 20;
  std::string error;
  if (!zel::update::ExtractZip(archive, staging, limits, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!error.empty()) std::abort();

  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t *source = zip_source_buffer_create(data, size, 0, &zerror);
  zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &zerror) : nullptr;
  zip_error_fini(&zerror);
  if (!zip) std::abort();  // staged, so it opened

  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) std::abort();
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(staging); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) std::abort();
    const std::string relative = zel::update::Utf8Path(fs::relative(it->path(), staging));
    if (!zel::update::IsSafeRelativePath(relative, nullptr) || zel::update::IsProtectedRelativePath(relative))
      std::abort();
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    total += bytes.size();
    std::uint32_t crc = 0;
    if (!RecordedCrc(zip, relative, crc) || dvh_crc32(0, bytes.data(), bytes.size()) != crc) std::abort();
  }
  zip_discard(zip);
  if (total > limits.max_unpacked_bytes) std::abort();

  std::string list_error;
  zel::update::ListStagingFiles(staging, list_error);
  if (!list_error.empty()) std::abort();
  return 0;
}
