/*
 * Chooses a reader from a file's leading bytes, whatever its extension, and holds the entry-name
 * checks and CRC set-up that readers share. OpenArchive reads the head through a short-lived
 * ArchiveFile, applies the archive size limit, and only then passes the path to the reader for
 * that format. CheckEntryName rewrites or flags a listed name, while IsRefusedEntry repeats the
 * test without changing the entry.
 */
#include "archive_reader.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "7zCrc.h"

#include "archive_file.h"
#include "archive_internal.h"
#include "path_safety.h"
#include "rar/rar_reader.h"
#include "seven_zip_reader.h"

namespace dvh {
namespace {

enum class Format { None, SevenZip, Zip, Rar };

// ZIP is accepted with either of two third bytes: 3 starts a local file header, and 5 the end
// record, with which an archive without entries begins.
Format Detect(const std::array<unsigned char, 6> &head) {
  static constexpr unsigned char k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static constexpr unsigned char kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  if (std::memcmp(head.data(), k7z, 6) == 0) return Format::SevenZip;
  if (head[0] == 0x50 && head[1] == 0x4B && (head[2] == 0x03 || head[2] == 0x05)) return Format::Zip;
  if (std::memcmp(head.data(), kRar, 6) == 0) return Format::Rar;
  return Format::None;
}

// Reads the first six bytes; false when the file cannot be opened, sized or read.
bool ReadHead(const std::filesystem::path &path, std::array<unsigned char, 6> &head, std::uint64_t &size) {
  ArchiveFile file;
  if (!file.Open(path)) return false;
  // Files of five bytes or fewer fail here, so OpenArchive reports them as Unreadable, not
  // Unsupported.
  size = file.size();
  return size > 5 && file.ReadAt(0, head.data(), head.size());
}

}  // namespace

// With no default case, compilers can warn when a new enumerator lacks a name; values outside the
// enum fall through to "Unknown".
const char *ArchiveErrorName(ArchiveError error) {
  switch (error) {
    case ArchiveError::None:
      return "None";
    case ArchiveError::Unreadable:
      return "Unreadable";
    case ArchiveError::Unsupported:
      return "Unsupported";
    case ArchiveError::Damaged:
      return "Damaged";
    case ArchiveError::TooLarge:
      return "TooLarge";
    case ArchiveError::Cancelled:
      return "Cancelled";
    case ArchiveError::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unknown";
}

// Threads that arrive while the table is being built wait until it is finished.
void EnsureLzmaCrcTable() {
  static std::once_flag crc_ready;
  std::call_once(crc_ready, [] { CrcGenerateTable(); });
}

void CheckEntryName(ArchiveEntry &entry) {
  std::string normal;
  // The shared check reads a NUL as a refused control byte as well; test it first
  // so a name cut short at a NUL can never pass.
  if (entry.name.find('\0') != std::string::npos ||
      !dvh::file::NormalizeRelativePath(entry.name, normal, nullptr)) {
    // The name stays as it was, so IsRefusedEntry refuses it later from the name alone.
    entry.unsupported = true;
    return;
  }
  // The slash that marks a folder is put back after normalising.
  if (!entry.name.empty() && entry.name.back() == '/') normal.push_back('/');
  entry.name = std::move(normal);
}

// The unsupported flag is not consulted, so an entry flagged for another reason, such as its
// method, needs its own test.
bool IsRefusedEntry(const ArchiveEntry &entry) {
  std::string normal;
  return entry.symlink || !dvh::file::NormalizeRelativePath(entry.name, normal, nullptr) ||
         entry.name.find('\0') != std::string::npos;
}

std::unique_ptr<ArchiveReader> OpenArchive(const std::filesystem::path &path, const ArchiveLimits &limits,
                                           ArchiveError &error, const ArchiveCancel &cancelled,
                                           const std::atomic<bool> *closing) {
  std::array<unsigned char, 6> head{};
  std::uint64_t size = 0;
  if (!ReadHead(path, head, size)) {
    error = ArchiveError::Unreadable;
    return nullptr;
  }
  // Checked before any reader parses the file; a file of exactly the limit is accepted.
  if (size > limits.max_archive_bytes) {
    error = ArchiveError::TooLarge;
    return nullptr;
  }
  switch (Detect(head)) {
    case Format::SevenZip:
      return OpenSevenZip(path, limits, error, cancelled, closing);
    case Format::Zip:
      return OpenZip(path, limits, error, cancelled);
    case Format::Rar: {
      // The RAR reader is built apart; its names get the same checks here, so an unsafe
      // one is flagged whatever that reader does itself.
      auto reader = OpenRar(path, limits, error, cancelled, closing);
      // The pointer is empty when opening failed, and the reason is then already in error.
      if (reader) {
        for (ArchiveEntry &entry : reader->entries) CheckEntryName(entry);
      }
      return reader;
    }
    case Format::None:
      break;
  }
  error = ArchiveError::Unsupported;
  return nullptr;
}

// Shares ReadHead and Detect with OpenArchive, so both recognise the same files, but a true answer
// does not promise that opening will succeed.
bool IsArchiveKnown(const std::filesystem::path &path) {
  std::array<unsigned char, 6> head{};
  std::uint64_t size = 0;
  return ReadHead(path, head, size) && Detect(head) != Format::None;
}

}  // namespace dvh
