// ZIP reader over libzip: the entry list comes from the central directory,
// entries are decoded and CRC-checked by the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "archive_reader.h"
#include "dvh_file_open.h"
#include "entry_names.h"
#include "path_safety.h"

namespace dvh {
namespace {

constexpr std::size_t kPiece = 262144;
constexpr std::uint32_t kDosDirectory = 0x10;

class ZipReader final : public ArchiveReader {
 public:
  ~ZipReader() override {
    if (archive_ != nullptr) zip_discard(archive_);
  }

  ArchiveError Open(const std::filesystem::path &path, const ArchiveLimits &limits);
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;

 private:
  zip_t *archive_ = nullptr;
};

ArchiveError ZipReader::Open(const std::filesystem::path &path, const ArchiveLimits &limits) {
  // Opened here, not by name inside the library, so a pipe or device is refused without blocking.
  const int fd = dvh_open_regular(path.c_str(), nullptr, 0);
  if (fd < 0) return ArchiveError::Unreadable;
  int code = 0;
  // On success the library owns the descriptor (it closes it itself); on failure we do.
  archive_ = zip_fdopen(fd, 0, &code);
  if (archive_ == nullptr) {
    ::close(fd);
    return code == ZIP_ER_MEMORY ? ArchiveError::OutOfMemory : ArchiveError::Damaged;
  }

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
                                       ArchiveError &error) {
  auto reader = std::make_unique<ZipReader>();
  error = reader->Open(path, limits);
  if (error != ArchiveError::None) return nullptr;
  return reader;
}

}  // namespace dvh
