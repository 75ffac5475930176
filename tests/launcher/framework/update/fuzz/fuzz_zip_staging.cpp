// Fuzz target: the update's ZIP staging, over a downloaded package of the fuzzer's bytes, with
// small limits. Whatever the package, a refusal says why; a package it stages leaves only
// folders and regular files below the staging folder, within the limits, each at a safe and
// unprotected path, with the bytes whose CRC-32 the archive records for that entry.
// The same bytes then lay out a second package: stored entries with two central directories, one
// marking an entry encrypted, strongly encrypted or patch data, in the order, gaps, end records,
// ZIP64 records and sizes (one off or not) they choose. A package staged is never one whose
// marked entry the staging's own walk of the directory read.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "dvh_hash.h"
#include "fuzz_files.h"
#include "path_safety.h"
#include "update_staging.h"
#include "zip_tail.h"
#include "zip_layout.h"

namespace {

namespace fs = std::filesystem;

// The entries of the directory the staging reads, as its walk lists them; false when it lists none.
bool Listed(const std::string &bytes, std::vector<dvh::zip::ZipEntryRecord> &entries) {
  const auto read = [&](std::uint64_t offset, void *buffer, std::size_t n) {
    if (offset > bytes.size() || bytes.size() - offset < n) return false;
    std::copy_n(bytes.data() + offset, n, static_cast<char *>(buffer));
    return true;
  };
  return dvh::zip::ListZipEntries(bytes.size(), read, 1 << 16, dvh::file::kMaxRelativePathBytes, entries) ==
         dvh::zip::ZipListing::Listed;
}

// The CRC-32 the directory records for the entry of that normal path.
bool RecordedCrc(const std::vector<dvh::zip::ZipEntryRecord> &entries, const std::string &normal,
                 std::uint32_t &crc) {
  for (const dvh::zip::ZipEntryRecord &entry : entries) {
    std::string name;
    if (!dvh::file::NormalizeRelativePath(entry.name, name, nullptr) || name != normal) continue;
    crc = entry.crc;
    return true;
  }
  return false;
}

// Small numbers out of the fuzzer's bytes; 0 once they run out.
struct Choices {
  const uint8_t *data;
  size_t size;
  std::uint64_t Get(std::uint64_t max) {
    std::uint64_t value = 0;
    for (std::uint64_t room = max; room > 0 && size > 0; room >>= 8, ++data, --size) value = value << 8 | *data;
    return max == 0 ? 0 : value % (max + 1);
  }
};

// A gap: nothing, a few bytes, or about 64 KiB, where the reach of libzip's search ends.
std::string Gap(Choices &c) {
  switch (c.Get(3)) {
    case 0: return {};
    case 1: return std::string(c.Get(64), '\0');
    case 2: return std::string(65400 + c.Get(200), '\0');
    default: {
      const std::uint64_t length = c.Get(70000);
      return std::string(length, static_cast<char>(c.Get(255)));
    }
  }
}

void CheckLayout(const uint8_t *data, size_t size, const fs::path &scratch) {
  namespace layout = zel_test::zip;
  Choices c{data, size};
  std::vector<layout::Entry> entries(1 + c.Get(2));
  std::string bytes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = "Pkg/f" + std::to_string(i);
    entries[i].data = std::string(c.Get(16), static_cast<char>('a' + i));
    entries[i].local = bytes.size();
    bytes += layout::Local(entries[i]);
  }
  // The marked entry alone carries the comment "marked", which libzip gives back.
  std::vector<layout::Entry> marked = entries;
  const std::size_t which = c.Get(entries.size() - 1);
  static constexpr std::uint16_t kMarks[] = {0x01, 0x20, 0x40, 0x61};
  marked[which].flags = kMarks[c.Get(3)];
  marked[which].comment = "marked";
  const std::string dirs[2] = {layout::Directory(marked), layout::Directory(entries)};
  const bool marked_first = c.Get(1) == 0;
  std::uint64_t at[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    const int d = marked_first ? n : 1 - n;
    bytes += Gap(c);
    at[d] = bytes.size();
    bytes += dirs[d];
  }
  // Up to three end records, each naming one directory (or the other through its ZIP64 record).
  const std::uint64_t records = 1 + c.Get(2);
  for (std::uint64_t r = 0; r < records; ++r) {
    bytes += Gap(c);
    const int d = static_cast<int>(c.Get(1));
    const std::uint64_t count = entries.size() + (c.Get(7) == 0 ? 1 : 0);
    const std::int64_t size_change = static_cast<std::int64_t>(c.Get(2)) - 1;
    const std::uint64_t dir_size = dirs[d].size() + size_change;
    std::uint64_t classic_at = at[d], classic_size = dir_size;
    switch (c.Get(3)) {
      case 1: {  // ZIP64 naming this directory, the 32-bit offset the other one
        const std::uint64_t record = bytes.size();
        bytes += layout::Zip64End(count, dir_size, at[d]) + layout::Locator(record);
        classic_at = at[1 - d];
        classic_size = dirs[1 - d].size();
        break;
      }
      case 2: {  // ZIP64 naming this directory, 0xFFFFFFFF in the classic record
        const std::uint64_t record = bytes.size();
        bytes += layout::Zip64End(count, dir_size, at[d]) + layout::Locator(record);
        classic_at = classic_size = 0xFFFFFFFFu;
        break;
      }
      case 3: {  // a ZIP64 record apart from its locator
        const std::uint64_t record = bytes.size();
        bytes += layout::Zip64End(count, dir_size, at[d]) + Gap(c) + layout::Locator(record);
        break;
      }
      default:
        break;
    }
    const std::uint16_t comment = static_cast<std::uint16_t>(c.Get(3));
    bytes += layout::End(count, classic_size, classic_at, comment) + std::string(c.Get(1) ? comment : 0, 'c');
  }
  bytes += Gap(c);

  const fs::path archive = scratch / "layout.zip", staging = scratch / "layout-staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  dvh::fuzz::WriteFile(archive.string(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  zel::update::ZipLimits limits;
  limits.max_archive_bytes = 1 << 20;
  std::string error;
  if (!zel::update::ExtractZip(archive, staging, limits, error)) {
    if (error.empty()) std::abort();
    return;
  }
  std::vector<dvh::zip::ZipEntryRecord> listed;
  if (!Listed(bytes, listed)) std::abort();  // staged, so it was listed
  for (const dvh::zip::ZipEntryRecord &entry : listed)
    if ((entry.flags & 0x61) != 0) std::abort();  // the marked entry was staged
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fs::path scratch = dvh::fuzz::ScratchFolder();
  CheckLayout(data, size, scratch);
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

  std::vector<dvh::zip::ZipEntryRecord> listed;
  if (!Listed(std::string(reinterpret_cast<const char *>(data), size), listed)) std::abort();  // staged
  if (listed.size() > limits.max_entries) std::abort();
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(staging); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) std::abort();
    const std::string relative = dvh::file::Utf8Path(fs::relative(it->path(), staging));
    if (!dvh::file::IsSafeRelativePath(relative, nullptr) || dvh::file::IsProtectedRelativePath(relative))
      std::abort();
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    total += bytes.size();
    std::uint32_t crc = 0;
    if (!RecordedCrc(listed, relative, crc) || dvh_crc32(0, bytes.data(), bytes.size()) != crc) std::abort();
  }
  if (total > limits.max_unpacked_bytes) std::abort();

  std::string list_error;
  zel::update::ListStagingFiles(staging, list_error);
  if (!list_error.empty()) std::abort();
  return 0;
}
