// Hand-laid ZIP archives for the staging's tests and its fuzz target: stored entries' local
// headers and data first, then central directories and end records wherever a case puts them,
// which no archiver writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvh_hash.h"

namespace zel_test::zip {

// Appends `value` little-endian in `size` bytes.
inline void Put(std::string &out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// One stored entry; `local` is where its local header stands in the archive.
struct Entry {
  std::string name, data;
  std::uint16_t flags = 0;
  std::string comment;  // the central header's, which libzip gives back and does not compare
  std::uint64_t local = 0;
};

// The local header and data of the entry (the flags are the directory's business).
inline std::string Local(const Entry &e) {
  std::string out = "PK\x03\x04";
  Put(out, 20, 2);  // version needed
  Put(out, 0, 2);   // flags
  Put(out, 0, 2);   // stored
  Put(out, 0, 4);   // time and date
  Put(out, dvh_crc32(0, e.data.data(), e.data.size()), 4);
  Put(out, e.data.size(), 4);
  Put(out, e.data.size(), 4);
  Put(out, e.name.size(), 2);
  Put(out, 0, 2);
  return out + e.name + e.data;
}

// The central headers of the entries, in their order.
inline std::string Directory(const std::vector<Entry> &entries) {
  std::string out;
  for (const Entry &e : entries) {
    out += "PK\x01\x02";
    Put(out, 20, 2);  // version made by
    Put(out, 20, 2);  // version needed
    Put(out, e.flags, 2);
    Put(out, 0, 2);
    Put(out, 0, 4);
    Put(out, dvh_crc32(0, e.data.data(), e.data.size()), 4);
    Put(out, e.data.size(), 4);
    Put(out, e.data.size(), 4);
    Put(out, e.name.size(), 2);
    Put(out, 0, 2);
    Put(out, e.comment.size(), 2);
    Put(out, 0, 2);  // disk
    Put(out, 0, 2);  // internal attributes
    Put(out, 0, 4);  // external attributes
    Put(out, e.local, 4);
    out += e.name + e.comment;
  }
  return out;
}

// The classic end record; `comment_length` is what it says, its bytes follow it or not.
inline std::string End(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                       std::uint16_t comment_length = 0) {
  std::string out = "PK\x05\x06";
  Put(out, 0, 4);  // disks
  Put(out, count, 2);
  Put(out, count, 2);
  Put(out, size, 4);
  Put(out, offset, 4);
  Put(out, comment_length, 2);
  return out;
}

// The ZIP64 end record (56 bytes).
inline std::string Zip64End(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  std::string out = "PK\x06\x06";
  Put(out, 44, 8);  // the record's size after this field
  Put(out, 45, 2);
  Put(out, 45, 2);
  Put(out, 0, 8);  // disks
  Put(out, count, 8);
  Put(out, count, 8);
  Put(out, size, 8);
  Put(out, offset, 8);
  return out;
}

// The ZIP64 locator (20 bytes) naming the ZIP64 end record at `record`.
inline std::string Locator(std::uint64_t record) {
  std::string out = "PK\x06\x07";
  Put(out, 0, 4);
  Put(out, record, 8);
  Put(out, 1, 4);
  return out;
}

}  // namespace zel_test::zip
