#include "update_staging.h"

#include <zip.h>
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

constexpr std::uint64_t kMaxStagingBytes = 1073741824;

// The relative, '/'-separated text of a file below the root.
std::string RelativeText(const fs::path &path, const fs::path &root) {
  return Utf8Path(path.lexically_relative(root));
}

// Reads a little-endian field of `size` bytes at `at`; false when it lies outside the bytes.
bool Field(const std::string &bytes, std::uint64_t at, int size, std::uint64_t &value) {
  if (at > bytes.size() || bytes.size() - at < static_cast<std::uint64_t>(size)) return false;
  value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return true;
}

// The general-purpose flags of the `count` directory entries from `offset` on, in their order;
// false when they cannot be walked. The directory's recorded size is not consulted: libzip
// refuses a directory whose entries do not fill it exactly, so reading past a wrong size only
// takes in more than libzip could.
bool DirectoryFlags(const std::string &bytes, std::uint64_t offset, std::uint64_t count,
                    std::vector<std::uint16_t> &flags) {
  flags.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t value = 0, name = 0, extra = 0, comment = 0, bits = 0;
    if (!Field(bytes, offset, 4, value) || value != 0x02014b50 || !Field(bytes, offset + 8, 2, bits) ||
        !Field(bytes, offset + 28, 2, name) || !Field(bytes, offset + 30, 2, extra) ||
        !Field(bytes, offset + 32, 2, comment))
      return false;
    flags.push_back(static_cast<std::uint16_t>(bits));
    offset += 46 + name + extra + comment;
  }
  return true;
}

// The general-purpose flags of every entry of the central directory libzip opened, in its order.
// libzip tells neither strong encryption without bit 0 nor patch data, so the directory is read
// here. Which directory libzip took does not show: it looks for end records in the last
// 65,536 + 22 + 20 bytes from the 21st of them on (room for a ZIP64 locator), or in the whole of
// a shorter file, and of several that hold it prefers the one whose entries span the most. An end
// record preceded by a ZIP64 locator names its directory through the ZIP64 end record, whatever
// its 32-bit offset says. So every end record in that reach whose comment is libzip's is read
// both ways, and an entry carries every flag that any directory holding `count` entries gives
// it: no second directory can hide a mark of the one libzip reads. False when none fits.
bool CentralFlags(const std::string &bytes, std::string_view archive_comment, std::uint64_t count,
                  std::vector<std::uint16_t> &flags) {
  constexpr std::uint64_t kEndSize = 22, kLocatorSize = 20, kReach = 65536 + kEndSize + kLocatorSize;
  if (bytes.size() < kEndSize) return false;
  const std::uint64_t lowest = bytes.size() < kReach ? 0 : bytes.size() - kReach + kLocatorSize;
  flags.assign(count, 0);
  bool found = false;
  std::vector<std::uint16_t> one;
  for (std::uint64_t end = bytes.size() - kEndSize;; --end) {
    std::uint64_t value = 0, length = 0;
    if (Field(bytes, end, 4, value) && value == 0x06054b50 && Field(bytes, end + 20, 2, length)) {
      // A comment said to run past the end of the file is compared as far as it goes.
      const std::uint64_t at = end + kEndSize;
      const std::string_view comment =
          std::string_view(bytes).substr(at, std::min<std::uint64_t>(length, bytes.size() - at));
      std::uint64_t offsets[2], record = 0;
      int readings = 0;
      if (Field(bytes, end + 16, 4, offsets[readings])) ++readings;
      if (end >= kLocatorSize && Field(bytes, end - kLocatorSize, 4, value) && value == 0x07064b50 &&
          Field(bytes, end - 12, 8, record) && Field(bytes, record, 4, value) && value == 0x06064b50 &&
          Field(bytes, record + 48, 8, offsets[readings]))
        ++readings;
      for (int r = 0; r < readings && comment == archive_comment; ++r) {
        if (!DirectoryFlags(bytes, offsets[r], count, one)) continue;
        for (std::uint64_t i = 0; i < count; ++i) flags[i] |= one[i];
        found = true;
      }
    }
    if (end == lowest) return found;
  }
}

std::uint32_t Crc32(const std::string &data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < data.size();) {
    const uInt piece = static_cast<uInt>(std::min<std::size_t>(data.size() - at, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data() + at), piece);
    at += piece;
  }
  return static_cast<std::uint32_t>(crc);
}

bool AllUnder(const fs::path &folder, const std::vector<std::string> &required) {
  for (const std::string &entry : required) {
    std::string normal;
    if (!NormalizeRelativePath(entry, normal, nullptr) || !IsRegularFile(folder / PathFromUtf8(normal))) return false;
  }
  return true;
}

// Walks the tree below `root` without following links; `visit` gets each entry with its own
// status and returns false to stop. False when the walk cannot be read.
template <typename Visit>
bool Walk(const fs::path &root, Visit visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return false;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (!visit(it->path(), status)) return true;
  }
  return !ec;
}

}  // namespace

fs::path TemporaryFolder() {
  for (const char *name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char *value = std::getenv(name); value && *value) {
      std::error_code ec;
      return fs::is_directory(value, ec) ? fs::path(value) : fs::path();
    }
  }
  std::error_code ec;
  return fs::is_directory("/tmp", ec) ? fs::path("/tmp") : fs::path();
}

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
  // libzip reads a directory again for every end record in the tail: it is let at none but a
  // tail and a directory within the limits.
  const auto read_at = [&bytes](std::uint64_t offset, void *buffer, std::size_t n) {
    if (offset > bytes.size() || bytes.size() - offset < n) return false;
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  };
  switch (CheckZipTail(bytes.size(), read_at, limits.max_entries)) {
    case ZipTail::Fits:
      break;
    case ZipTail::TooManyEntries:
      error = "The update archive holds too many files.";
      return false;
    case ZipTail::Unreadable:
    case ZipTail::Damaged:
      error = "The update archive is damaged.";
      return false;
  }
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerror);
  zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &zerror) : nullptr;
  zip_error_fini(&zerror);
  if (!zip) {
    if (source) zip_source_free(source);
    error = "The downloaded update is not a valid ZIP archive.";
    return false;
  }
  struct Closer {
    zip_t *zip;
    ~Closer() { zip_discard(zip); }
  } closer{zip};
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) {
    error = "The update archive holds too many files.";
    return false;
  }
  int comment_length = 0;
  const char *comment = zip_get_archive_comment(zip, &comment_length, ZIP_FL_ENC_RAW);
  const std::string_view archive_comment =
      comment ? std::string_view(comment, static_cast<std::size_t>(comment_length)) : std::string_view();
  std::vector<std::uint16_t> flags;
  if (!CentralFlags(bytes, archive_comment, static_cast<std::uint64_t>(count), flags)) {
    error = "The update archive is damaged.";
    return false;
  }
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      error = "The update archive is damaged.";
      return false;
    }
    const std::string name = st.name;
    if (name.empty()) {
      error = "The update archive holds an entry without a name.";
      return false;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    const bool folder = name.back() == '/' || (attributes & 0x10) != 0;
    std::string normal, reason;
    if (!NormalizeRelativePath(name, normal, &reason)) {
      error = "The update archive contains an unsafe path (" + reason + ").";
      return false;
    }
    if (IsProtectedRelativePath(normal)) {
      error = "The update archive contains a protected path: " + normal + ".";
      return false;
    }
    if (!seen.insert(normal).second) {
      error = "The update archive contains the same path twice: " + normal + ".";
      return false;
    }
    if (folder) continue;
    // Bit 0 and bit 6 mark encryption, bit 5 patch data.
    const bool encrypted = ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) ||
                           (flags[static_cast<std::size_t>(i)] & 0x41) != 0;
    const bool supported = (!(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method == ZIP_CM_STORE ||
                            st.comp_method == ZIP_CM_DEFLATE) &&
                           (flags[static_cast<std::size_t>(i)] & 0x20) == 0;
    if (encrypted || !supported) {
      error = "The update archive uses an unsupported entry.";
      return false;
    }
    if (IsSymlinkZipEntry(attributes)) {
      error = "The update archive contains a symbolic link: " + normal + ".";
      return false;
    }
    const std::uint64_t entry_size = st.size;
    if (entry_size > limits.max_unpacked_bytes || entry_size > limits.max_unpacked_bytes - total) {
      error = "The update archive is too large when unpacked.";
      return false;
    }
    total += entry_size;
    std::string data(entry_size, '\0');
    zip_file_t *file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t got = file ? zip_fread(file, data.data(), entry_size) : -1;
    // One more read must find the end of the data (a byte there is data past the size). libzip
    // compares the CRC-32 only on such a read, and not at all for an empty entry: the CRC is
    // worked out here over the whole data as well.
    char past = 0;
    const zip_int64_t more = got >= 0 && file ? zip_fread(file, &past, 1) : -1;
    const int closed = file ? zip_fclose(file) : -1;
    const bool crc_known = (st.valid & ZIP_STAT_CRC) != 0;
    if (got < 0 || static_cast<std::uint64_t>(got) != entry_size || more != 0 || closed != 0 || !crc_known ||
        Crc32(data) != st.crc) {
      error = "The update archive is damaged.";
      return false;
    }
    const fs::path target = destination / PathFromUtf8(normal);
    if (!PathIsWithin(target, destination)) {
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
    out.close();
    if (!out) {
      error = "Cannot write the update file " + normal + ".";
      return false;
    }
  }
  return true;
}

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
    if (fs::is_directory(status))
      folders.push_back(it->path());
    else
      other = true;
  }
  if (!failed && !other && folders.size() == 1 && AllUnder(folders[0], required)) {
    root = folders[0];
    return true;
  }
  error = "The update does not contain " + required.front() + ".";
  return false;
}

bool ValidateStaging(const fs::path &root, const std::vector<std::string> &required, std::string &error) {
  error.clear();
  std::error_code ec;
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
    if (!IsSafeRelativePath(relative, &reason)) {
      error = "The update staging folder contains an unsafe path (" + reason + ").";
      return false;
    }
    if (IsProtectedRelativePath(relative)) {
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
  if (!read) error = "Cannot read the update staging folder.";
  if (!error.empty()) return false;
  if (files == 0) {
    error = "The update archive is empty.";
    return false;
  }
  for (const std::string &entry : required) {
    std::string normal;
    if (!NormalizeRelativePath(entry, normal, nullptr)) {
      error = "The updater requires an invalid file: " + entry + ".";
      return false;
    }
    const fs::path file = root / PathFromUtf8(normal);
    if (!PathIsWithin(file, root) || !IsRegularFile(file)) {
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
    if (!fs::is_regular_file(status)) return true;
    const std::string relative = RelativeText(path, root);
    if (!IsSafeRelativePath(relative, nullptr) || IsProtectedRelativePath(relative)) {
      error = "The update staging folder contains an unsafe path.";
      return false;
    }
    files.push_back(relative);
    return true;
  });
  if (!read) error = "Cannot read the update staging folder.";
  if (!error.empty()) return {};
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace zel::update
