// Pieces shared by the concrete readers; not for callers of the readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "archive_reader.h"

namespace dvh {

// Normalises `entry.name` when it is a safe relative path (a folder keeps its
// trailing "/"), and marks the entry `unsupported` when it is not: empty,
// absolute, drive-qualified, traversing, holding NUL or control bytes. The
// readers refuse to extract such an entry, so a package cannot deliver a file
// outside its root.
void CheckEntryName(ArchiveEntry &entry);

// True when the reader must not hand out the entry's bytes: an unsafe name or a
// symbolic link (whose bytes would be its target).
bool IsRefusedEntry(const ArchiveEntry &entry);

// What one reader may decode in its life, the bytes of entries taken or not, in memory or
// spooled: `max_total_bytes`. A decoding reserves what it declares before it starts and is refused
// (TooLarge) when that does not fit; a decoding cut short by a cancel gives its bytes back, since
// it is done afresh. A reader whose entries decode one by one (ZIP) reserves each entry's listed
// size before extracting it, and stops the entry that yields more.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t limit = 0) : limit_(limit) {}
  void set_limit(std::uint64_t limit) { limit_ = limit; }
  std::uint64_t room() const { return limit_ > used_ ? limit_ - used_ : 0; }
  std::uint64_t used() const { return used_; }
  bool Fits(std::uint64_t bytes) const { return bytes <= room(); }
  bool Reserve(std::uint64_t bytes) {
    if (!Fits(bytes)) return false;
    used_ += bytes;
    return true;
  }
  void GiveBack(std::uint64_t bytes) { used_ -= std::min(bytes, used_); }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// Builds the LZMA SDK's CRC-32 table, which the 7z and the RAR readers share, once per process
// and thread-safely; every reader calls it before its first CRC.
void EnsureLzmaCrcTable();

std::unique_ptr<ArchiveReader> OpenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                       ArchiveError &error, const ArchiveCancel &cancelled);

}  // namespace dvh
