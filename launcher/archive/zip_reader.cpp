// ZIP reader over libzip: the entry list comes from the central directory,
// entries are decoded and CRC-checked by the library. The file's tail is looked at
// first, so that libzip is never let at more end records, a longer directory or more
// extra fields in a header than the limits allow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "archive_reader.h"
#include "dvh_file_open.h"
#include "entry_names.h"
#include "path_safety.h"
#include "zip_tail.h"

namespace dvh {
namespace {

constexpr std::size_t kPiece = 262144;
constexpr std::uint32_t kDosDirectory = 0x10;

// The archive file as libzip reads it: by offset on our descriptor, asking the caller's cancel
// before every read, so a cancel ends even a read that is inside the library.
struct ZipFile {
  int fd = -1;
  std::uint64_t size = 0, at = 0;
  ArchiveCancel cancelled;
  bool cancel_seen = false;
  zip_error_t error;
};

zip_int64_t ZipFileCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  ZipFile &file = *static_cast<ZipFile *>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      file.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (file.cancelled && file.cancelled()) {
        file.cancel_seen = true;
        zip_error_set(&file.error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      const std::uint64_t want = std::min<std::uint64_t>(length, file.at < file.size ? file.size - file.at : 0);
      std::uint64_t done = 0;
      while (done < want) {
        const ssize_t got = ::pread(file.fd, static_cast<char *>(data) + done, want - done,
                                    static_cast<off_t>(file.at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          zip_error_set(&file.error, ZIP_ER_READ, got < 0 ? errno : EIO);
          return -1;
        }
        done += static_cast<std::uint64_t>(got);
      }
      file.at += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &file.error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = file.size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof *stat;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(file.at, file.size, data, length, &file.error);
      if (to < 0) return -1;
      file.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(file.at);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

class ZipReader final : public ArchiveReader {
 public:
  ZipReader() { zip_error_init(&file_.error); }
  ~ZipReader() override {
    if (archive_ != nullptr) zip_discard(archive_);
    if (file_.fd >= 0) ::close(file_.fd);
    zip_error_fini(&file_.error);
  }

  ArchiveError Open(const std::filesystem::path &path, const ArchiveLimits &limits, const ArchiveCancel &cancelled);
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;

 private:
  ArchiveError List(const ArchiveLimits &limits);

  ZipFile file_;
  zip_t *archive_ = nullptr;
};

ArchiveError ZipReader::Open(const std::filesystem::path &path, const ArchiveLimits &limits,
                             const ArchiveCancel &cancelled) {
  // Opened here, not by name inside the library, so a pipe or device is refused without blocking.
  file_.fd = dvh_open_regular(path.c_str(), nullptr, 0);
  if (file_.fd < 0) return ArchiveError::Unreadable;
  struct stat st {};
  if (::fstat(file_.fd, &st) != 0 || st.st_size < 0) return ArchiveError::Unreadable;
  file_.size = static_cast<std::uint64_t>(st.st_size);

  // What libzip would make of the tail is bounded before it is let at it.
  const auto read_at = [this](std::uint64_t offset, void *buffer, std::size_t n) {
    auto *out = static_cast<char *>(buffer);
    while (n > 0) {
      const ssize_t got = ::pread(file_.fd, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  switch (zel::update::CheckZipTail(file_.size, read_at, limits.max_entries)) {
    case zel::update::ZipTail::Fits:
      break;
    case zel::update::ZipTail::Unreadable:
      return ArchiveError::Unreadable;
    case zel::update::ZipTail::Damaged:
      return ArchiveError::Damaged;
    case zel::update::ZipTail::TooManyEntries:
      return ArchiveError::TooLarge;
  }

  // The cancel is asked while the library reads the directory; extraction has the sink for it.
  file_.cancelled = cancelled;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_function_create(ZipFileCallback, &file_, &error);
  archive_ = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (archive_ == nullptr) {
    if (source != nullptr) zip_source_free(source);
    if (file_.cancel_seen) return ArchiveError::Cancelled;
    return code == ZIP_ER_MEMORY ? ArchiveError::OutOfMemory : ArchiveError::Damaged;
  }
  const ArchiveError listed = List(limits);
  file_.cancelled = nullptr;
  return listed;
}

ArchiveError ZipReader::List(const ArchiveLimits &limits) {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) return ArchiveError::Damaged;
  if (static_cast<std::uint64_t>(count) > limits.max_entries) return ArchiveError::TooLarge;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr || stat.name[0] == '\0') {
      return ArchiveError::Damaged;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(i), 0, &system, &attributes) !=
        0)
      return ArchiveError::Damaged;

    const std::string raw(stat.name);
    ArchiveEntry entry;
    entry.name = ForwardSlashes(IsUtf8(raw) ? raw : FromWindows1252(raw));
    entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    entry.directory = (attributes & kDosDirectory) != 0 || entry.name.back() == '/';
    entry.symlink = zel::update::IsSymlinkZipEntry(attributes);
    const bool encrypted =
        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    const bool decodable = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                           zip_compression_method_supported(stat.comp_method, 0) != 0;
    entry.unsupported = encrypted || (!entry.directory && !decodable);
    CheckEntryName(entry);
    if (file_.cancelled && file_.cancelled()) return ArchiveError::Cancelled;
    entries.push_back(std::move(entry));
  }
  return ArchiveError::None;
}

ArchiveError ZipReader::Extract(std::size_t index, const ArchiveSink &sink) {
  if (index >= entries.size()) return ArchiveError::Damaged;
  const ArchiveEntry &entry = entries[index];
  if (IsRefusedEntry(entry)) return ArchiveError::Unsupported;
  zip_file_t *file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return ArchiveError::Damaged;
  // A small entry takes a buffer its size and one byte more, which still shows a longer one.
  std::vector<unsigned char> buffer(entry.size < kPiece ? static_cast<std::size_t>(entry.size) + 1 : kPiece);
  ArchiveError result = ArchiveError::None;
  std::uint64_t total = 0;
  while (true) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      result = ArchiveError::Damaged;
      break;
    }
    if (got == 0) break;
    // The size in the list is what callers check their limits against: never deliver more.
    total += static_cast<std::uint64_t>(got);
    if (total > entry.size) {
      result = ArchiveError::Damaged;
      break;
    }
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
      result = ArchiveError::Cancelled;
      break;
    }
  }
  if (zip_fclose(file) != 0 && result == ArchiveError::None) result = ArchiveError::Damaged;
  if (result == ArchiveError::None && total != entry.size) result = ArchiveError::Damaged;
  return result;
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                       ArchiveError &error, const ArchiveCancel &cancelled) {
  auto reader = std::make_unique<ZipReader>();
  error = reader->Open(path, limits, cancelled);
  if (error != ArchiveError::None) return nullptr;
  return reader;
}

}  // namespace dvh
