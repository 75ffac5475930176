#include "zip_tail.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace zel::update {
namespace {

constexpr std::uint64_t kEndSize = 22, kLocatorSize = 20, kEnd64Size = 56, kHeaderSize = 46;
// libzip's reach: the longest comment, the end record and room for a ZIP64 locator before it.
constexpr std::uint64_t kReach = 65535 + kEndSize + kLocatorSize;

std::uint64_t Le(const unsigned char *at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A central directory as one reading of an end record gives it.
struct Directory {
  std::uint64_t offset = 0, size = 0, declared = 0;
};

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

  std::set<std::pair<std::uint64_t, std::uint64_t>> named;
  std::vector<Directory> walks;
  int records = 0;
  // libzip starts past the locator's room in a full window and needs a whole record after a start.
  for (std::uint64_t at = window == kReach ? kLocatorSize : 0; at + kEndSize <= window; ++at) {
    if (std::memcmp(&tail[at], "PK\x05\x06", 4) != 0) continue;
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
          // libzip makes room for every entry such a record declares before it reads one.
          if (d.declared > max_entries) return ZipTail::TooManyEntries;
          readings[count++] = d;
        }
      }
    }
    bool counted = false;
    for (int r = 0; r < count; ++r) {
      if (!names(readings[r])) continue;
      if (!counted && ++records > kMostZipEndRecords) return ZipTail::Damaged;
      counted = true;
      if (named.insert({readings[r].offset, readings[r].size}).second) walks.push_back(readings[r]);
    }
    if (unreadable) return ZipTail::Unreadable;
  }

  // Each directory as libzip reads it: header after header while its recorded size lasts.
  for (const Directory &d : walks) {
    if (d.declared > max_entries) return ZipTail::TooManyEntries;
    std::uint64_t at = d.offset, left = d.size, entries = 0;
    while (left >= kHeaderSize && at <= size && size - at >= kHeaderSize) {
      unsigned char header[kHeaderSize];
      if (!read(at, header, sizeof header)) return ZipTail::Unreadable;
      if (std::memcmp(header, "PK\x01\x02", 4) != 0) break;
      const std::uint64_t length = kHeaderSize + Le(header + 28, 2) + Le(header + 30, 2) + Le(header + 32, 2);
      if (length > left) break;
      if (++entries > max_entries) return ZipTail::TooManyEntries;
      at += length;
      left -= length;
    }
  }
  return ZipTail::Fits;
}

}  // namespace zel::update
