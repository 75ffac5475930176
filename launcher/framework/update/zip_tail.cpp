#include "zip_tail.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace zel::update {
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

}  // namespace zel::update
