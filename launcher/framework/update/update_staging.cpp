/*
 * Turns a downloaded ZIP into a checked folder of files ready to install. ExtractZip unpacks the
 * archive into a staging folder, ResolveStagingRoot finds the folder in it that holds the required
 * files, ValidateStaging examines the tree from there, and ListStagingFiles returns its files as
 * sorted relative paths. These steps share no state in memory: each reads what the one before left
 * on disk, so they belong in that order. Failures come back as a text in `error`, which each of
 * the four clears on entry.
 */
#include "update_staging.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

#include "path_safety.h"
#include "zip_tail.h"

namespace zel::update {
namespace {

namespace fs = std::filesystem;

// Bounds the sum of the file sizes ValidateStaging finds on disk. It is separate from the
// ZipLimits a caller gives ExtractZip, so raising those alone does not let a bigger update
// through.
constexpr std::uint64_t kMaxStagingBytes = 1073741824;

// The relative, '/'-separated text of a file below the root.
std::string RelativeText(const fs::path &path, const fs::path &root) {
  // Works on the text of the two paths without touching the disk, so links are not resolved here.
  // Callers pass paths the walk built by extending `root`.
  return dvh::file::Utf8Path(path.lexically_relative(root));
}

// The entry's data as it unpacks, stored or DEFLATE; false when it is damaged: the stream ends
// before `size` bytes, holds more, or does not end within its packed bytes.
bool Unpack(const std::string &bytes, const dvh::zip::ZipEntryRecord &entry, std::string &data) {
  // Allocates the declared size up front, so the caller has to bound entry.size first; ExtractZip
  // does this with its unpacked limit.
  data.assign(entry.size, '\0');
  const char *packed = bytes.data() + entry.data;
  if (entry.method == 0) {
    if (entry.packed != entry.size) return false;
    std::memcpy(data.data(), packed, entry.size);
    return true;
  }
  z_stream stream{};
  // Negative window bits select raw DEFLATE, the form ZIP entries use; with a positive value zlib
  // would expect its own header and reject the data.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  std::uint64_t in_left = entry.packed, out_left = entry.size;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed));
  stream.next_out = reinterpret_cast<Bytef *>(data.data());
  int status = Z_OK;
  // One byte of room more than the size shows a stream that holds more.
  char past = 0;
  bool over = false;
  while (status == Z_OK) {
    // zlib counts its buffers in a uInt, so input and output are handed over in pieces of at most
    // 1 GiB while the 64-bit counters hold what is still to be offered.
    if (stream.avail_in == 0 && in_left > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, 1u << 30));
      in_left -= stream.avail_in;
    }
    // Once the whole output buffer has been used, zlib gets the spare byte, which also gives it
    // room to reach the end mark of a stream that fits exactly. An entry of size 0 starts with the
    // spare byte at once.
    if (stream.avail_out == 0) {
      if (out_left == 0) {
        if (over) break;
        over = true;
        stream.next_out = reinterpret_cast<Bytef *>(&past);
        stream.avail_out = 1;
      } else {
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out_left, 1u << 30));
        out_left -= stream.avail_out;
      }
    }
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR means no progress was possible, which is not fatal in itself. With no input left
    // the stream is cut short, and leaving here keeps a status that fails the test below;
    // otherwise the next round refills a buffer and goes on.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && in_left == 0) break;
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  // The spare byte must still be unused: for a 5-byte entry, a sixth byte takes avail_out from 1
  // to 0 and the entry is refused.
  const bool whole = status == Z_STREAM_END && out_left == 0 && (!over || stream.avail_out == 1);
  inflateEnd(&stream);
  return whole;
}

std::uint32_t Crc32(const std::string &data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // Feeds crc32 in pieces that fit its uInt length, carrying the running value along. Empty data
  // skips the loop and keeps the initial value.
  for (std::size_t at = 0; at < data.size();) {
    const uInt piece = static_cast<uInt>(std::min<std::size_t>(data.size() - at, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data() + at), piece);
    at += piece;
  }
  return static_cast<std::uint32_t>(crc);
}

// An entry that cannot be normalised counts as absent, and an empty list is satisfied by whatever
// folder is given. Gives no reason; the callers word the error.
bool AllUnder(const fs::path &folder, const std::vector<std::string> &required) {
  for (const std::string &entry : required) {
    std::string normal;
    if (!dvh::file::NormalizeRelativePath(entry, normal, nullptr) ||
        !dvh::file::IsRegularFile(folder / dvh::file::PathFromUtf8(normal)))
      return false;
  }
  return true;
}

// Walks the tree below `root` without following links; `visit` gets each entry with its own
// status and returns false to stop. False when the walk cannot be read.
template <typename Visit>
bool Walk(const fs::path &root, Visit visit) {
  // A true result means the tree was readable, not that the visitor approved it: a visitor that
  // stops early also yields true and must leave its own error behind.
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return false;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (!visit(it->path(), status)) return true;
  }
  // A failed increment can leave the end iterator, which ends the loop before the test inside it
  // runs, so the code is looked at once more here.
  return !ec;
}

}  // namespace

fs::path TemporaryFolder() {
  for (const char *name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char *value = std::getenv(name); value && *value) {
      std::error_code ec;
      // The first variable that is set and not empty decides. If TMPDIR names a missing folder,
      // the result is an empty path even when TMP names a good one; /tmp is tried when none of the
      // four is set.
      return fs::is_directory(value, ec) ? fs::path(value) : fs::path();
    }
  }
  std::error_code ec;
  return fs::is_directory("/tmp", ec) ? fs::path("/tmp") : fs::path();
}

// Holds the whole archive in memory plus one unpacked entry at a time. Entries are checked and
// written one by one, so a failure midway leaves the earlier files in `destination`; on false the
// folder must not be used.
bool ExtractZip(const fs::path &archive, const fs::path &destination, const ZipLimits &limits, std::string &error) {
  error.clear();
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec || !fs::is_directory(destination, ec)) {
    error = "Cannot create the update staging folder.";
    return false;
  }
  const std::uintmax_t size = fs::file_size(archive, ec);
  if (ec) {
    error = "Cannot read the downloaded update.";
    return false;
  }
  // Comes before the buffer is allocated, so the limit also bounds the memory taken.
  if (size > limits.max_archive_bytes) {
    error = "The downloaded update is too large.";
    return false;
  }
  std::string bytes(size, '\0');
  {
    std::ifstream in(archive, std::ios::binary);
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
      error = "Cannot read the downloaded update.";
      return false;
    }
  }
  // The same look at the tail as the package readers', before the directory is walked: a tail of
  // end records or crowded extra fields is refused as they refuse it.
  const auto read_at = [&bytes](std::uint64_t offset, void *buffer, std::size_t n) {
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90
    // and n 20, 10 remain and the read is refused.
    if (offset > bytes.size() || bytes.size() - offset < n) return false;
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  };
  switch (dvh::zip::CheckZipTail(bytes.size(), read_at, limits.max_entries)) {
    case dvh::zip::ZipTail::Fits:
      break;
    case dvh::zip::ZipTail::TooManyEntries:
      error = "The update archive holds too many files.";
      return false;
    case dvh::zip::ZipTail::Unreadable:
    case dvh::zip::ZipTail::Damaged:
      error = "The update archive is damaged.";
      return false;
  }
  // The directory is read by our own walk, never by a library that indexes its names.
  std::vector<dvh::zip::ZipEntryRecord> entries;
  switch (dvh::zip::ListZipEntries(bytes.size(), read_at, limits.max_entries,
                                   dvh::file::kMaxRelativePathBytes, entries)) {
    case dvh::zip::ZipListing::Listed:
      break;
    case dvh::zip::ZipListing::TooManyEntries:
      error = "The update archive holds too many files.";
      return false;
    case dvh::zip::ZipListing::Damaged:
      error = "The downloaded update is not a valid ZIP archive.";
      return false;
    case dvh::zip::ZipListing::Unreadable:
    case dvh::zip::ZipListing::Overlapping:
      error = "The update archive is damaged.";
      return false;
    case dvh::zip::ZipListing::LongName:
      error = "The update archive contains an unsafe path (path too long).";
      return false;
  }
  // Holds normalised paths, so two spellings of one path collide, as do a folder entry and a file
  // entry of the same path. Without this a later entry would overwrite an earlier one.
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (const dvh::zip::ZipEntryRecord &entry : entries) {
    const std::string &name = entry.name;
    if (name.empty()) {
      error = "The update archive holds an entry without a name.";
      return false;
    }
    // A folder is known by its trailing slash or by the DOS directory attribute, 0x10.
    const bool folder = name.back() == '/' || (entry.attributes & 0x10) != 0;
    std::string normal, reason;
    if (!dvh::file::NormalizeRelativePath(name, normal, &reason)) {
      error = "The update archive contains an unsafe path (" + reason + ").";
      return false;
    }
    if (dvh::file::IsProtectedRelativePath(normal)) {
      error = "The update archive contains a protected path: " + normal + ".";
      return false;
    }
    if (!seen.insert(normal).second) {
      error = "The update archive contains the same path twice: " + normal + ".";
      return false;
    }
    // Folder entries have their paths checked but are not created; parents are made when a file
    // needs them, so an empty folder in the archive does not appear in staging.
    if (folder) continue;
    // Bit 0 and bit 6 mark encryption, method 99 is AES; bit 5 marks patch data.
    const bool encrypted = (entry.flags & 0x41) != 0 || entry.method == 99;
    // Stored (0) and DEFLATE (8) are the methods Unpack can handle; it would treat any other
    // non-zero method as DEFLATE.
    const bool supported = (entry.method == 0 || entry.method == 8) && (entry.flags & 0x20) == 0;
    if (encrypted || !supported) {
      error = "The update archive uses an unsupported entry.";
      return false;
    }
    if (dvh::file::IsSymlinkZipEntry(entry.attributes)) {
      error = "The update archive contains a symbolic link: " + normal + ".";
      return false;
    }
    const std::uint64_t entry_size = entry.size;
    // Compares with what remains instead of adding, which could overflow: with a limit of 100 and
    // 70 already counted, an entry of 40 exceeds the remaining 30. It has to precede Unpack, which
    // allocates the declared size.
    if (entry_size > limits.max_unpacked_bytes || entry_size > limits.max_unpacked_bytes - total) {
      error = "The update archive is too large when unpacked.";
      return false;
    }
    total += entry_size;
    std::string data;
    // The tests stop at the first failure, so the checksum is taken only of data Unpack accepted,
    // and nothing is written before it matches.
    if (!entry.local || !Unpack(bytes, entry, data) || Crc32(data) != entry.crc) {
      error = "The update archive is damaged.";
      return false;
    }
    const fs::path target = destination / dvh::file::PathFromUtf8(normal);
    if (!dvh::file::PathIsWithin(target, destination)) {
      error = "The update archive contains a path outside the staging folder.";
      return false;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      error = "Cannot create the update staging folder.";
      return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so a write that fails late, as on a full disk, shows in the
    // stream state tested next.
    out.close();
    if (!out) {
      error = "Cannot write the update file " + normal + ".";
      return false;
    }
  }
  return true;
}

// Accepts a package with its files at the top or wrapped in one folder. If "bin/app" is required,
// staging/bin/app gives staging itself and staging/pkg/bin/app gives staging/pkg. On failure
// `root` is left as it was.
bool ResolveStagingRoot(const fs::path &staging, const std::vector<std::string> &required, fs::path &root,
                        std::string &error) {
  error.clear();
  if (required.empty() || AllUnder(staging, required)) {
    root = staging;
    return true;
  }
  std::vector<fs::path> folders;
  bool other = false, failed = false;
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  failed = static_cast<bool>(ec);
  for (; !failed && it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      failed = true;
      break;
    }
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      failed = true;
      break;
    }
    // The status is that of the entry itself, so a link to a folder counts as `other`. Any such
    // entry or loose file beside the wrapper rules the wrapper out.
    if (fs::is_directory(status))
      folders.push_back(it->path());
    else
      other = true;
  }
  if (!failed && !other && folders.size() == 1 && AllUnder(folders[0], required)) {
    root = folders[0];
    return true;
  }
  // An empty list returned earlier, so front() exists. It names the first required file even if a
  // different one is absent.
  error = "The update does not contain " + required.front() + ".";
  return false;
}

bool ValidateStaging(const fs::path &root, const std::vector<std::string> &required, std::string &error) {
  error.clear();
  std::error_code ec;
  // Looks at the root without following it, so a link that points to a folder is refused too.
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    error = "The update staging folder is missing.";
    return false;
  }
  std::uint64_t total = 0, files = 0;
  const bool read = Walk(root, [&](const fs::path &path, const fs::file_status &status) {
    if (fs::is_symlink(status)) {
      error = "The update staging folder contains a symbolic link.";
      return false;
    }
    if (fs::is_directory(status)) return true;
    if (!fs::is_regular_file(status)) {
      error = "The update staging folder contains an unsupported file.";
      return false;
    }
    const std::string relative = RelativeText(path, root);
    std::string reason;
    if (!dvh::file::IsSafeRelativePath(relative, &reason)) {
      error = "The update staging folder contains an unsafe path (" + reason + ").";
      return false;
    }
    if (dvh::file::IsProtectedRelativePath(relative)) {
      error = "The update staging folder contains a protected path: " + relative + ".";
      return false;
    }
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(path, size_error);
    if (size_error) {
      error = "Cannot read the update staging folder.";
      return false;
    }
    if (size > kMaxStagingBytes || size > kMaxStagingBytes - total) {
      error = "The update staging folder is too large.";
      return false;
    }
    total += size;
    ++files;
    return true;
  });
  // A visitor that stopped has set `error` while Walk returned true, so its more precise text is
  // not overwritten here.
  if (!read) error = "Cannot read the update staging folder.";
  if (!error.empty()) return false;
  // Folders are not counted, so a tree of nothing but folders is empty.
  if (files == 0) {
    error = "The update archive is empty.";
    return false;
  }
  for (const std::string &entry : required) {
    std::string normal;
    if (!dvh::file::NormalizeRelativePath(entry, normal, nullptr)) {
      error = "The updater requires an invalid file: " + entry + ".";
      return false;
    }
    const fs::path file = root / dvh::file::PathFromUtf8(normal);
    if (!dvh::file::PathIsWithin(file, root) || !dvh::file::IsRegularFile(file)) {
      error = "The update is missing " + normal + ".";
      return false;
    }
  }
  return true;
}

std::vector<std::string> ListStagingFiles(const fs::path &root, std::string &error) {
  error.clear();
  std::vector<std::string> files;
  const bool read = Walk(root, [&](const fs::path &path, const fs::file_status &status) {
    // Links and other special entries are passed over silently here, whereas ValidateStaging
    // refuses them; run that first if they must not go unnoticed.
    if (!fs::is_regular_file(status)) return true;
    const std::string relative = RelativeText(path, root);
    if (!dvh::file::IsSafeRelativePath(relative, nullptr) || dvh::file::IsProtectedRelativePath(relative)) {
      error = "The update staging folder contains an unsafe path.";
      return false;
    }
    files.push_back(relative);
    return true;
  });
  if (!read) error = "Cannot read the update staging folder.";
  // Drops the partial list. An empty result can also mean a tree without files, so callers tell
  // the two apart by `error`.
  if (!error.empty()) return {};
  // Directory iteration has no fixed order; sorting makes the list the same for the same tree.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace zel::update
