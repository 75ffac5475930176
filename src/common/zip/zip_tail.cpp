#include "zip_tail.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace dvh::zip {
namespace {

constexpr std::uint64_t kEndSize = 22, kLocatorSize = 20, kEnd64Size = 56, kHeaderSize = 46, kLocalSize = 30;
// libzip's reach: the longest comment, the end record and room for a ZIP64 locator before it.
constexpr std::uint64_t kReach = 65535 + kEndSize + kLocatorSize;
// Directories are read a long chunk at a time; local headers, which lie apart, a short one.
constexpr std::size_t kDirectoryChunk = 65536, kLocalChunk = 512;

std::uint64_t Le(const unsigned char *at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A central directory as one reading of an end record gives it.
struct Directory {
  std::uint64_t offset = 0, size = 0, declared = 0;
};

// Reads of the file through one buffer of a chunk, so that walking headers one after another
// costs a read a chunk and not two a header.
class Reader {
 public:
  Reader(std::uint64_t size, const ZipReadAt &read, std::size_t chunk) : size_(size), read_(read), chunk_(chunk) {}

  // The `n` bytes at `offset`, or null when they lie past the file's end (`unreadable` tells a
  // read that failed).
  const unsigned char *At(std::uint64_t offset, std::size_t n) {
    if (offset > size_ || size_ - offset < n) return nullptr;
    if (offset < start_ || offset - start_ > buffer_.size() || buffer_.size() - (offset - start_) < n) {
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, chunk_), size_ - offset)));
      start_ = offset;
      if (!read_(offset, buffer_.data(), buffer_.size())) {
        buffer_.clear();
        unreadable = true;
        return nullptr;
      }
    }
    return buffer_.data() + (offset - start_);
  }

  bool unreadable = false;

 private:
  std::uint64_t size_;
  const ZipReadAt &read_;
  std::size_t chunk_;
  std::uint64_t start_ = 0;
  std::vector<unsigned char> buffer_;
};

// The fields of an extra field as libzip parses it: an id and a length, then that many bytes,
// while four bytes are left. True when there are no more than kMostZipExtraFields. A non-null
// `offset` gets the local header offset of the ZIP64 field, after the `skipped` sizes before it.
bool FewFields(const unsigned char *extra, std::uint64_t length, std::uint64_t *offset, int skipped) {
  int fields = 0;
  for (std::uint64_t at = 0; length - at >= 4;) {
    const std::uint64_t id = Le(extra + at, 2), data = Le(extra + at + 2, 2);
    if (data > length - at - 4) break;  // libzip refuses the header itself
    if (++fields > kMostZipExtraFields) return false;
    // The ZIP64 field holds the 64-bit values in order, of those the header left at all ones.
    if (id == 0x0001 && offset != nullptr && data >= 8u * (skipped + 1)) *offset = Le(extra + at + 4 + 8 * skipped, 8);
    at += 4 + data;
  }
  return true;
}

}  // namespace

ZipTail CheckZipTail(std::uint64_t size, const ZipReadAt &read, std::uint64_t max_entries) {
  if (size < kEndSize) return ZipTail::Fits;  // libzip refuses it without reading further
  const std::uint64_t window = std::min(size, kReach);
  const std::uint64_t base = size - window;
  std::vector<unsigned char> tail(window);
  if (!read(base, tail.data(), tail.size())) return ZipTail::Unreadable;

  // True when the four bytes at the directory's offset are a directory header's.
  bool unreadable = false;
  const auto names = [&](const Directory &d) {
    unsigned char head[4];
    if (d.offset > size || size - d.offset < sizeof head) return false;
    if (!read(d.offset, head, sizeof head)) {
      unreadable = true;
      return false;
    }
    return std::memcmp(head, "PK\x01\x02", 4) == 0;
  };

  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> named;  // directory to its walk
  std::vector<Directory> walks;
  std::vector<std::vector<std::size_t>> named_by;  // for each record naming any, the walks it names
  int records = 0;
  // libzip starts past the locator's room in a full window and needs a whole record after a start.
  for (std::uint64_t at = window == kReach ? kLocatorSize : 0; at + kEndSize <= window; ++at) {
    if (std::memcmp(&tail[at], "PK\x05\x06", 4) != 0) continue;
    // libzip parses every record it finds, and sets room aside for the entries it declares
    // before it looks at the directory, if there is one at all.
    if (++records > kMostZipEndRecords) return ZipTail::Damaged;
    Directory readings[2];
    int count = 0;
    readings[count++] = Directory{Le(&tail[at + 16], 4), Le(&tail[at + 12], 4), Le(&tail[at + 10], 2)};
    if (at >= kLocatorSize && std::memcmp(&tail[at - kLocatorSize], "PK\x06\x07", 4) == 0) {
      const std::uint64_t record = Le(&tail[at - kLocatorSize + 8], 8);
      unsigned char end64[kEnd64Size];
      if (record <= size && size - record >= kEnd64Size) {
        if (!read(record, end64, sizeof end64)) return ZipTail::Unreadable;
        if (std::memcmp(end64, "PK\x06\x06", 4) == 0) {
          const Directory d{Le(end64 + 48, 8), Le(end64 + 40, 8), Le(end64 + 32, 8)};
          if (d.declared > max_entries) return ZipTail::TooManyEntries;
          readings[count++] = d;
        }
      }
    } else if (Le(&tail[at + 4], 4) == 0 && std::max(Le(&tail[at + 8], 2), readings[0].declared) > max_entries) {
      // The 32-bit record is read for its count only without a locator before it, and only past
      // its disk numbers, which libzip checks first (a comment's bytes seldom get so far).
      return ZipTail::TooManyEntries;
    }
    std::vector<std::size_t> these;
    for (int r = 0; r < count; ++r) {
      if (!names(readings[r])) continue;
      const auto [it, fresh] = named.insert({{readings[r].offset, readings[r].size}, walks.size()});
      if (fresh) walks.push_back(readings[r]);
      these.push_back(it->second);
    }
    if (!these.empty()) named_by.push_back(std::move(these));
    if (unreadable) return ZipTail::Unreadable;
  }

  // Each directory as libzip reads it: header after header while its recorded size lasts. The
  // extra fields of every header and of the local header it names are counted: libzip merges
  // the local ones into the central ones, each compared with each.
  Reader central(size, read, kDirectoryChunk), local(size, read, kLocalChunk);
  std::vector<std::uint64_t> walked(walks.size(), 0);
  for (std::size_t w = 0; w < walks.size(); ++w) {
    const Directory &d = walks[w];
    if (d.declared > max_entries) return ZipTail::TooManyEntries;
    std::uint64_t at = d.offset, left = d.size, entries = 0;
    while (left >= kHeaderSize) {
      const unsigned char *header = central.At(at, kHeaderSize);
      if (header == nullptr) break;
      if (std::memcmp(header, "PK\x01\x02", 4) != 0) break;
      const std::uint64_t name = Le(header + 28, 2), extra = Le(header + 30, 2);
      const std::uint64_t length = kHeaderSize + name + extra + Le(header + 32, 2);
      if (length > left) break;
      if (++entries > max_entries) return ZipTail::TooManyEntries;
      std::uint64_t offset = Le(header + 42, 4);
      int skipped = 0;
      for (const int field : {24, 20}) skipped += Le(header + field, 4) == 0xFFFFFFFFu;
      if (extra > 0) {
        const unsigned char *fields = central.At(at + kHeaderSize + name, static_cast<std::size_t>(extra));
        if (fields == nullptr) break;
        if (!FewFields(fields, extra, offset == 0xFFFFFFFFu ? &offset : nullptr, skipped)) return ZipTail::Damaged;
      }
      if (const unsigned char *head = local.At(offset, kLocalSize);
          head != nullptr && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        const std::uint64_t local_extra = Le(head + 28, 2);
        const unsigned char *fields =
            local_extra > 0 ? local.At(offset + kLocalSize + Le(head + 26, 2), static_cast<std::size_t>(local_extra))
                            : nullptr;
        if (fields != nullptr && !FewFields(fields, local_extra, nullptr, 0)) return ZipTail::Damaged;
      }
      if (central.unreadable || local.unreadable) return ZipTail::Unreadable;
      at += length;
      left -= length;
    }
    if (central.unreadable) return ZipTail::Unreadable;
    walked[w] = entries;
  }

  // With more than one directory libzip reads every local header of each once more to weigh
  // them: all the records that name one may have it read as many entries as kMostZipDirectoryReads
  // directories of the entry limit, whichever directory each names.
  std::uint64_t read_entries = 0;
  for (const std::vector<std::size_t> &these : named_by) {
    std::uint64_t most = 0;
    for (const std::size_t w : these) most = std::max(most, walked[w]);
    read_entries += most;
  }
  if (read_entries > kMostZipDirectoryReads * max_entries) return ZipTail::TooManyEntries;
  return ZipTail::Fits;
}

namespace {

// The ZIP64 extra field's values for the fields a header left at all ones, in their order
// (unpacked size, packed size, local header offset); false when one is missing.
bool Zip64Values(const unsigned char *extra, std::uint64_t length, std::uint64_t *fields[], int count) {
  int wanted = 0;
  for (int i = 0; i < count; ++i) wanted += *fields[i] == 0xFFFFFFFFu;
  if (wanted == 0) return true;
  for (std::uint64_t at = 0; length - at >= 4;) {
    const std::uint64_t id = Le(extra + at, 2), data = Le(extra + at + 2, 2);
    if (data > length - at - 4) return false;
    if (id == 0x0001) {
      if (data < 8u * static_cast<std::uint64_t>(wanted)) return false;
      const unsigned char *value = extra + at + 4;
      for (int i = 0; i < count; ++i) {
        if (*fields[i] != 0xFFFFFFFFu) continue;
        *fields[i] = Le(value, 8);
        value += 8;
      }
      return true;
    }
    at += 4 + data;
  }
  return false;
}

// Walks the `count` headers of the directory at `offset` of `bytes` bytes; Damaged when they do
// not fit it, with Unreadable and TooManyEntries kept apart for the caller.
ZipListing WalkDirectory(Reader &central, std::uint64_t offset, std::uint64_t bytes, std::uint64_t count,
                         std::size_t max_name, std::vector<ZipEntryRecord> &entries) {
  entries.clear();
  std::uint64_t at = offset, left = bytes;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char *header = left >= kHeaderSize ? central.At(at, kHeaderSize) : nullptr;
    if (header == nullptr) return central.unreadable ? ZipListing::Unreadable : ZipListing::Damaged;
    if (std::memcmp(header, "PK\x01\x02", 4) != 0) return ZipListing::Damaged;
    const std::uint64_t name = Le(header + 28, 2), extra = Le(header + 30, 2);
    const std::uint64_t length = kHeaderSize + name + extra + Le(header + 32, 2);
    if (length > left) return ZipListing::Damaged;
    // A name no caller could take is judged here, before it is kept anywhere.
    if (name > max_name) return ZipListing::LongName;
    ZipEntryRecord entry;
    entry.flags = static_cast<std::uint16_t>(Le(header + 8, 2));
    entry.method = static_cast<std::uint16_t>(Le(header + 10, 2));
    entry.crc = static_cast<std::uint32_t>(Le(header + 16, 4));
    entry.packed = Le(header + 20, 4);
    entry.size = Le(header + 24, 4);
    std::uint64_t disk = Le(header + 34, 2);
    entry.attributes = static_cast<std::uint32_t>(Le(header + 38, 4));
    entry.header = Le(header + 42, 4);
    const unsigned char *rest = central.At(at + kHeaderSize, static_cast<std::size_t>(name + extra));
    if (rest == nullptr) return central.unreadable ? ZipListing::Unreadable : ZipListing::Damaged;
    entry.name.assign(reinterpret_cast<const char *>(rest), static_cast<std::size_t>(name));
    std::uint64_t *fields[] = {&entry.size, &entry.packed, &entry.header};
    if (!Zip64Values(rest + name, extra, fields, 3)) return ZipListing::Damaged;
    if (disk != 0 && disk != 0xFFFF) return ZipListing::Damaged;  // another disk's entry
    entries.push_back(std::move(entry));
    at += length;
    left -= length;
  }
  // The headers fill the directory exactly, as every writer leaves it.
  return left == 0 ? ZipListing::Listed : ZipListing::Damaged;
}

}  // namespace

ZipListing ListZipEntries(std::uint64_t size, const ZipReadAt &read, std::uint64_t max_entries, std::size_t max_name,
                          std::vector<ZipEntryRecord> &entries) {
  entries.clear();
  if (size < kEndSize) return ZipListing::Damaged;
  const std::uint64_t window = std::min(size, kReach);
  const std::uint64_t base = size - window;
  std::vector<unsigned char> tail(window);
  if (!read(base, tail.data(), tail.size())) return ZipListing::Unreadable;

  Reader central(size, read, kDirectoryChunk);
  int records = 0;
  ZipListing last = ZipListing::Damaged;  // Listed once `entries` holds a directory
  for (std::uint64_t at = window - kEndSize + 1; at-- > 0;) {
    if (std::memcmp(&tail[at], "PK\x05\x06", 4) != 0) continue;
    // The same bound as the look at the tail: a writer leaves one, an append a few more.
    if (++records > kMostZipEndRecords) return ZipListing::Damaged;
    const std::uint64_t end = base + at;
    if (Le(&tail[at + 20], 2) > size - end - kEndSize) continue;  // its comment runs past the file
    std::uint64_t disk = Le(&tail[at + 4], 2), directory_disk = Le(&tail[at + 6], 2);
    std::uint64_t count = Le(&tail[at + 10], 2), bytes = Le(&tail[at + 12], 4), offset = Le(&tail[at + 16], 4);
    std::uint64_t limit = end;  // the directory lies before its end records
    if (at >= kLocatorSize && std::memcmp(&tail[at - kLocatorSize], "PK\x06\x07", 4) == 0) {
      const std::uint64_t record = Le(&tail[at - kLocatorSize + 8], 8);
      unsigned char end64[kEnd64Size];
      if (record > end - kLocatorSize || end - kLocatorSize - record < kEnd64Size) continue;
      if (!read(record, end64, sizeof end64)) return ZipListing::Unreadable;
      if (std::memcmp(end64, "PK\x06\x06", 4) != 0) continue;
      disk = Le(end64 + 16, 4);
      directory_disk = Le(end64 + 20, 4);
      count = Le(end64 + 32, 8);
      bytes = Le(end64 + 40, 8);
      offset = Le(end64 + 48, 8);
      limit = record;
    } else if (Le(&tail[at + 8], 2) != count) {
      continue;  // a split archive's record, or no record at all
    }
    if (disk != 0 || directory_disk != 0) {
      last = ZipListing::Damaged;
      continue;
    }
    if (count > max_entries) return ZipListing::TooManyEntries;
    if (offset > limit || bytes > limit - offset) continue;
    std::vector<ZipEntryRecord> walked;
    const ZipListing listing = WalkDirectory(central, offset, bytes, count, max_name, walked);
    if (listing == ZipListing::Unreadable || listing == ZipListing::LongName) return listing;
    // Of the directories that can be walked the one of most entries, and of those the last: an
    // end record that a comment happens to hold names none, or fewer.
    if (listing == ZipListing::Listed && (last != ZipListing::Listed || walked.size() > entries.size())) {
      entries = std::move(walked);
      last = ZipListing::Listed;
    } else if (last != ZipListing::Listed) {
      last = listing;
    }
  }
  if (last != ZipListing::Listed) {
    entries.clear();
    return last;
  }

  // Where each entry's data starts, from its local header; the spans must not overlap.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(entries.size());
  Reader local(size, read, kLocalChunk);
  for (ZipEntryRecord &entry : entries) {
    // A header said to lie past the file spans nothing: its entry only fails to extract.
    std::uint64_t span_end = entry.header < size ? std::min(size, entry.header + kLocalSize) : entry.header;
    if (const unsigned char *head = local.At(entry.header, kLocalSize);
        head != nullptr && std::memcmp(head, "PK\x03\x04", 4) == 0) {
      entry.data = entry.header + kLocalSize + Le(head + 26, 2) + Le(head + 28, 2);
      entry.local = entry.data <= size && entry.packed <= size - entry.data;
      if (entry.local) span_end = entry.data + entry.packed;
    }
    if (local.unreadable) {
      entries.clear();
      return ZipListing::Unreadable;
    }
    spans.emplace_back(entry.header, span_end);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      entries.clear();
      return ZipListing::Overlapping;
    }
  }
  return ZipListing::Listed;
}

}  // namespace dvh::zip
