// ZIP reader: the entry list comes from the central directory as our own walk reads it, and
// each entry is decoded and CRC-checked by libzip from a ZIP of that entry alone, so the library
// never indexes the archive's names nor weighs its directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint64_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;

// One entry as libzip is given it: a ZIP of that entry alone, made of a local header and a
// central one of our own around the entry's data, read by offset on our descriptor. libzip thus
// decodes and checks the data (every method it knows, the CRC-32) but never sees the archive's
// own directory, names or extra fields.
struct OneEntry {
  int fd = -1;
  std::uint64_t data = 0, packed = 0;  // where the entry's data lies in the archive
  unsigned char head[kLocalSize + 1];  // local header and a one-byte name, which libzip skips
  unsigned char tail[kCentralSize + 1 + kEndSize];
  std::uint64_t size = 0, at = 0;  // of the ZIP libzip reads
  zip_error_t error;
};

void Put(unsigned char *at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void MakeOneEntry(OneEntry &one, const dvh::zip::ZipEntryRecord &record) {
  // Only what libzip reads is filled in: of the local header the length of its name, which tells
  // where the data starts; of the central one all but versions and times. The flags kept are the
  // method's options: no descriptor follows the data, nothing is encrypted.
  const std::uint64_t flags = record.flags & 0x0006u;
  unsigned char *h = one.head;
  std::memset(h, 0, sizeof one.head);
  Put(h, 0x04034b50, 4);
  Put(h + 26, 1, 2);  // the name's one byte, left 0, is skipped
  unsigned char *c = one.tail;
  std::memset(c, 0, sizeof one.tail);
  Put(c, 0x02014b50, 4);
  Put(c + 8, flags, 2);
  Put(c + 10, record.method, 2);
  Put(c + 16, record.crc, 4);
  Put(c + 20, record.packed, 4);
  Put(c + 24, record.size, 4);
  Put(c + 28, 1, 2);
  c[kCentralSize] = 'e';
  unsigned char *e = c + kCentralSize + 1;
  Put(e, 0x06054b50, 4);
  Put(e + 8, 1, 2);
  Put(e + 10, 1, 2);
  Put(e + 12, kCentralSize + 1, 4);
  Put(e + 16, kLocalSize + 1 + record.packed, 4);
  one.data = record.data;
  one.packed = record.packed;
  one.size = sizeof one.head + record.packed + sizeof one.tail;
}

// Copies the bytes of the one-entry ZIP at `at` into `out`; false when the archive cannot be read.
bool ReadOneEntry(const OneEntry &one, std::uint64_t at, unsigned char *out, std::uint64_t n) {
  const std::uint64_t head = sizeof one.head, data_end = head + one.packed;
  while (n > 0) {
    std::uint64_t piece = 0;
    if (at < head) {
      piece = std::min(n, head - at);
      std::memcpy(out, one.head + at, static_cast<std::size_t>(piece));
    } else if (at < data_end) {
      piece = std::min(n, data_end - at);
      const ssize_t got = ::pread(one.fd, out, static_cast<std::size_t>(piece), static_cast<off_t>(one.data + at - head));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      piece = static_cast<std::uint64_t>(got);
    } else {
      piece = std::min(n, one.size - at);
      std::memcpy(out, one.tail + (at - data_end), static_cast<std::size_t>(piece));
    }
    at += piece;
    out += piece;
    n -= piece;
  }
  return true;
}

zip_int64_t OneEntryCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  OneEntry &one = *static_cast<OneEntry *>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      one.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t want = std::min<std::uint64_t>(length, one.at < one.size ? one.size - one.at : 0);
      if (!ReadOneEntry(one, one.at, static_cast<unsigned char *>(data), want)) {
        zip_error_set(&one.error, ZIP_ER_READ, EIO);
        return -1;
      }
      one.at += want;
      return static_cast<zip_int64_t>(want);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &one.error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = one.size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof *stat;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&one.error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(one.at, one.size, data, length, &one.error);
      if (to < 0) return -1;
      one.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(one.at);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&one.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

class ZipReader final : public ArchiveReader {
 public:
  ~ZipReader() override {
    if (fd_ >= 0) ::close(fd_);
  }

  ArchiveError Open(const std::filesystem::path &path, const ArchiveLimits &limits, const ArchiveCancel &cancelled);
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;

 private:
  ArchiveError Decode(std::size_t index, const ArchiveSink &sink);

  int fd_ = -1;
  std::vector<dvh::zip::ZipEntryRecord> records_;
  // What was decoded, against the total limit: for each entry the most of it decoded by any call,
  // so a caller reading an entry again (a text, then its copy) is not charged twice.
  std::vector<std::uint64_t> decoded_;
  std::uint64_t total_ = 0, budget_ = 0;
};

ArchiveError ZipReader::Open(const std::filesystem::path &path, const ArchiveLimits &limits,
                             const ArchiveCancel &cancelled) {
  // Opened here, not by name inside the library, so a pipe or device is refused without blocking.
  fd_ = dvh_open_regular(path.c_str(), nullptr, 0);
  if (fd_ < 0) return ArchiveError::Unreadable;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return ArchiveError::Unreadable;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  budget_ = limits.max_total_bytes;

  // The cancel is asked before every read of the listing.
  bool cancel_seen = false;
  const auto read_at = [&](std::uint64_t offset, void *buffer, std::size_t n) {
    if (cancelled && cancelled()) {
      cancel_seen = true;
      return false;
    }
    auto *out = static_cast<char *>(buffer);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  switch (dvh::zip::CheckZipTail(size, read_at, limits.max_entries)) {
    case dvh::zip::ZipTail::Fits:
      break;
    case dvh::zip::ZipTail::Unreadable:
      return cancel_seen ? ArchiveError::Cancelled : ArchiveError::Unreadable;
    case dvh::zip::ZipTail::Damaged:
      return ArchiveError::Damaged;
    case dvh::zip::ZipTail::TooManyEntries:
      return ArchiveError::TooLarge;
  }
  switch (dvh::zip::ListZipEntries(size, read_at, limits.max_entries, dvh::file::kMaxRelativePathBytes,
                                   records_)) {
    case dvh::zip::ZipListing::Listed:
      break;
    case dvh::zip::ZipListing::Unreadable:
      return cancel_seen ? ArchiveError::Cancelled : ArchiveError::Unreadable;
    case dvh::zip::ZipListing::Damaged:
    case dvh::zip::ZipListing::Overlapping:
    case dvh::zip::ZipListing::LongName:
      return ArchiveError::Damaged;
    case dvh::zip::ZipListing::TooManyEntries:
      return ArchiveError::TooLarge;
  }

  entries.reserve(records_.size());
  for (const dvh::zip::ZipEntryRecord &record : records_) {
    if (record.name.empty()) return ArchiveError::Damaged;
    ArchiveEntry entry;
    entry.name = ForwardSlashes(IsUtf8(record.name) ? record.name : FromWindows1252(record.name));
    entry.size = record.size;
    entry.directory = (record.attributes & kDosDirectory) != 0 || entry.name.back() == '/';
    entry.symlink = dvh::file::IsSymlinkZipEntry(record.attributes);
    // Bit 0 and bit 6 mark encryption, method 99 is AES; bit 5 marks patch data.
    const bool encrypted = (record.flags & 0x41u) != 0 || record.method == kAesMethod;
    const bool decodable =
        (record.flags & 0x20u) == 0 && zip_compression_method_supported(record.method, 0) != 0;
    entry.unsupported = encrypted || (!entry.directory && !decodable);
    CheckEntryName(entry);
    entries.push_back(std::move(entry));
  }
  decoded_.assign(entries.size(), 0);
  return ArchiveError::None;
}

ArchiveError ZipReader::Extract(std::size_t index, const ArchiveSink &sink) {
  if (index >= entries.size()) return ArchiveError::Damaged;
  const ArchiveEntry &entry = entries[index];
  if (IsRefusedEntry(entry)) return ArchiveError::Unsupported;
  if (entry.unsupported || !records_[index].local) return ArchiveError::Damaged;
  // More than the total limit is never decoded, nor what a one-entry ZIP cannot say.
  if (entry.size > budget_ || entry.size >= 0xFFFFFFFFu || records_[index].packed >= 0xFFFFFFFFu - kLocalSize)
    return ArchiveError::TooLarge;
  return Decode(index, sink);
}

ArchiveError ZipReader::Decode(std::size_t index, const ArchiveSink &sink) {
  const ArchiveEntry &entry = entries[index];
  OneEntry one;
  one.fd = fd_;
  zip_error_init(&one.error);
  MakeOneEntry(one, records_[index]);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_function_create(OneEntryCallback, &one, &error);
  zip_t *archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    zip_error_fini(&one.error);
    return code == ZIP_ER_MEMORY ? ArchiveError::OutOfMemory : ArchiveError::Damaged;
  }
  zip_file_t *file = zip_fopen_index(archive, 0, 0);
  ArchiveError result = file == nullptr ? ArchiveError::Damaged : ArchiveError::None;
  // A small entry takes a buffer its size and one byte more, which still shows a longer one.
  std::vector<unsigned char> buffer(entry.size < kPiece ? static_cast<std::size_t>(entry.size) + 1 : kPiece);
  std::uint64_t done = 0;
  while (file != nullptr) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      result = ArchiveError::Damaged;
      break;
    }
    if (got == 0) break;
    // The size in the list is what callers check their limits against: never deliver more.
    done += static_cast<std::uint64_t>(got);
    if (done > entry.size) {
      result = ArchiveError::Damaged;
      break;
    }
    if (done > decoded_[index]) {
      total_ += done - decoded_[index];
      decoded_[index] = done;
      if (total_ > budget_) {
        result = ArchiveError::TooLarge;
        break;
      }
    }
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
      result = ArchiveError::Cancelled;
      break;
    }
  }
  if (file != nullptr && zip_fclose(file) != 0 && result == ArchiveError::None) result = ArchiveError::Damaged;
  if (result == ArchiveError::None && done != entry.size) result = ArchiveError::Damaged;
  zip_discard(archive);
  zip_error_fini(&one.error);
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
