// A look at the end of a ZIP file before the ZIP library is let at it. libzip takes every end
// record it finds in the file's last 64 KiB and reads the central directory each one names in
// full (and then every local header of it), and it reads a directory as far as its recorded size
// goes before any entry limit of ours is asked: a hostile tail holding thousands of copies of
// one end record holds the caller for minutes. The archive readers and the update staging both
// ask this first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zel::update {

// Most end records in the tail that may name a central directory of the file. A writer makes
// one; a writer that appends in place and leaves its old directory behind makes one more per
// append. A ZIP stored inside the archive brings its own end record, but that one names no
// directory of the outer file and is not counted. Eight keeps what libzip may do to eight
// directory reads of at most the entry limit, a small part of a second.
constexpr int kMostZipEndRecords = 8;

enum class ZipTail {
  Fits = 0,            // libzip may open the file
  Unreadable = 1,      // the tail or a directory could not be read
  Damaged = 2,         // more end records than kMostZipEndRecords name a directory
  TooManyEntries = 3,  // an end record or its directory holds more than the entry limit
};

// Reads exactly `n` bytes at `offset` of the file; false when it cannot.
using ZipReadAt = std::function<bool(std::uint64_t offset, void *buffer, std::size_t n)>;

// Looks where libzip will look in a file of `size` bytes: counts the end records that name a
// central directory (the four bytes at the directory offset, by the 32-bit record or through
// its ZIP64 locator, are a directory header's), and walks each such directory as libzip would
// until `max_entries` entries are passed.
ZipTail CheckZipTail(std::uint64_t size, const ZipReadAt &read, std::uint64_t max_entries);

}  // namespace zel::update
