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
#include <string>
#include <vector>

namespace dvh::zip {

// Most end records in the tail, whatever directory each names (or none). A writer makes one; a
// writer that appends in place and leaves its old directory behind makes one more per append,
// and a ZIP stored last inside the archive brings its own. libzip parses each and sets room
// aside for the entries it declares before it looks for the directory; eight keeps that to a
// small part of a second (the directories they name are bounded below).
constexpr int kMostZipEndRecords = 8;

// Most directories' worth of entries, by the entry limit, that the records naming a directory may
// have libzip read. With more than one such record libzip reads each directory they name and
// every local header of it, once for each record: eight copies of a directory of the entry
// limit cost it a second. Four keeps that to half of one, and lets through the eight records a
// tail may hold over a directory of half the limit.
constexpr std::uint64_t kMostZipDirectoryReads = 4;

// Most fields in the extra field of one header, central or local. The writers we know put one of
// each kind they use, and all kinds together (ZIP64, NTFS and Unix times, Info-ZIP's owners and
// times, Unicode name and comment, AES, Java's and Android's marks, a few more) are about fifteen.
// libzip merges a local header's fields into the central ones comparing each with each, once for
// every directory it weighs; 32 keeps that to a thousand comparisons an entry.
constexpr int kMostZipExtraFields = 32;

enum class ZipTail {
  Fits = 0,            // libzip may open the file
  Unreadable = 1,      // the tail or a directory could not be read
  Damaged = 2,         // more end records than kMostZipEndRecords, or a header with more extra fields than
                       // kMostZipExtraFields
  TooManyEntries = 3,  // an end record or its directory holds more than the entry limit, or the
                       // records together name more than kMostZipDirectoryReads directories of it
};

// Reads exactly `n` bytes at `offset` of the file; false when it cannot.
using ZipReadAt = std::function<bool(std::uint64_t offset, void *buffer, std::size_t n)>;

// Looks where libzip will look in a file of `size` bytes: counts the end records and the entries
// each declares, and walks every directory one names (the four bytes at the directory offset, by
// the 32-bit record or through its ZIP64 locator, are a directory header's) as libzip would until
// `max_entries` entries are passed, counting the extra fields of each header and of its local one.
ZipTail CheckZipTail(std::uint64_t size, const ZipReadAt &read, std::uint64_t max_entries);

// One entry of a central directory as ListZipEntries reads it.
struct ZipEntryRecord {
  std::string name;  // the stored bytes
  std::uint16_t flags = 0, method = 0;
  std::uint32_t crc = 0, attributes = 0;  // attributes: the external ones
  std::uint64_t packed = 0, size = 0;     // compressed and unpacked sizes
  std::uint64_t header = 0;               // offset of the local header
  std::uint64_t data = 0;                 // offset of the data, when `local`
  bool local = false;  // a local header stands at `header` and the data it leads to lies within the file
};

enum class ZipListing {
  Listed = 0,
  Unreadable = 1,      // a read failed
  Damaged = 2,         // no end record names a directory that can be walked, or a multi-disk archive
  TooManyEntries = 3,  // the directory declares more than the entry limit
  Overlapping = 4,     // the data of two entries overlap
  LongName = 5,        // a name is longer than the limit
};

// The entries of the central directory of a file of `size` bytes, read with this walk alone: no
// library is let at the names (libzip puts every name in a hash table whose chains cost the square
// of their length, and names sharing one value are easily made). Of the end records in the file's
// tail (at most kMostZipEndRecords) whose directory can be walked, header after header filling
// it exactly, with its ZIP64 record when a locator stands before it, the one naming the most
// entries is taken, the last of equals. The entry count is judged before any name is read,
// every name against `max_name`, and each entry's local header is read for where its data
// starts. Entries whose spans (local header to the end of the data) overlap are damaged: no writer makes them, and they
// would have the same bytes decoded once for each.
ZipListing ListZipEntries(std::uint64_t size, const ZipReadAt &read, std::uint64_t max_entries, std::size_t max_name,
                          std::vector<ZipEntryRecord> &entries);

}  // namespace dvh::zip
