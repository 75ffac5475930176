/*
 * Lists an archive by walking its headers from the marker to the end block, then serves entry data
 * from a spool that is filled once. Open picks one of two block parsers by the marker; each call
 * consumes one block, moves the position past its data and hands file headers to Add, which keeps
 * entries and items in step under one index. The first Extract runs Spool, which decodes in
 * archive order because a solid entry needs the window and tables left by the one before it. Later
 * reads use only the stored results and the spool, since the archive file is released by then.
 */
#include "rar_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "7zCrc.h"
#include "archive_file.h"
#include "archive_internal.h"
#include "archive_spool.h"
#include "entry_names.h"
#include "rar_bits.h"
#include "rar_blake2.h"
#include "rar_unpack.h"

namespace dvh {
namespace {

constexpr std::uint64_t kMiB = 1048576;
// An entry that needs a larger window is still listed, but Spool answers TooLarge for it and the
// window is never sized for it.
constexpr std::uint64_t kLargestDictionary = 256 * kMiB;
// Counts UTF-16 units while a RAR 4 name is decoded but bytes in Add, so a long name that grows in
// UTF-8 can still be turned down there.
constexpr std::size_t kMaxName = 4096;

// Put together from single bytes, so alignment and the host's byte order do not matter. Callers
// check first that the bytes are there.
std::uint16_t Get16(const std::uint8_t *p) {
  return std::uint16_t(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a signed
// int at bit 24.
std::uint32_t Get32(const std::uint8_t *p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// A RAR 5 variable-length number inside data[at, end); false when it does not end there.
bool Vint(const std::uint8_t *data, std::size_t end, std::size_t &at, std::uint64_t &value) {
  // Seven bits a byte, lowest group first, with the top bit set on all but the last: 0x96 0x01
  // gives 22 + (1 << 7) = 150. On failure `at` has already moved, so callers do not read on from
  // it.
  value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (at >= end) return false;
    std::uint8_t b = data[at++];
    // The tenth byte lands at bit 63, so the number has to end with it.
    if (i == 9 && (b & 0x80)) return false;
    value |= std::uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The RAR 1.5 to 4.x Unicode name: a legacy name, a zero byte and the
// encoded UTF-16 units. Empty when the encoding runs past its end.
std::string DecodeUnicodeName(const std::string &legacy, const std::uint8_t *enc, std::size_t size) {
  // An empty result is turned down by Add, so each early return here ends the listing as Damaged.
  if (size == 0) return {};
  std::vector<unsigned short> units;
  // This first byte is the high byte shared by codes 1 and 3, which spares repeating it for each
  // unit of a name in one script.
  unsigned high = enc[0];
  std::size_t p = 1;
  unsigned flags = 0, flag_bits = 0;
  // Legacy characters are looked up by the index of the unit being produced, not by a cursor of
  // their own; past the end they read as 0.
  auto legacy_at = [&](std::size_t i) -> unsigned {
    return i < legacy.size() ? std::uint8_t(legacy[i]) : 0u;
  };
  // The cap on units is needed because a run code makes up to 129 units from at most two bytes.
  while (p < size && units.size() < kMaxName) {
    // One flag byte holds four two-bit codes, top pair first: 0x1B stands for codes 0, 1, 2 and 3
    // in turn. Codes left over when the input is used up are ignored.
    if (flag_bits == 0) {
      flags = enc[p++];
      flag_bits = 8;
    }
    flag_bits -= 2;
    switch ((flags >> flag_bits) & 3) {
      case 0:
        if (p >= size) return {};
        units.push_back(enc[p++]);
        break;
      case 1:
        if (p >= size) return {};
        units.push_back((unsigned short)(enc[p++] | (high << 8)));
        break;
      case 2:
        // A full unit, low byte first, for a character outside the shared high byte.
        if (p + 1 >= size) return {};
        units.push_back((unsigned short)(enc[p] | (enc[p + 1] << 8)));
        p += 2;
        break;
      default: {
        if (p >= size) return {};
        unsigned length = enc[p++];
        // With the top bit set, a correction is added to the low byte of each legacy character and
        // the shared high byte is put over it; without it they are copied unchanged. A length byte
        // of 0x83 makes 3 + 2 = 5 units.
        if (length & 0x80) {
          if (p >= size) return {};
          unsigned correction = enc[p++];
          for (unsigned n = (length & 0x7F) + 2; n > 0 && units.size() < kMaxName; --n)
            units.push_back((unsigned short)(((legacy_at(units.size()) + correction) & 0xFF) | (high << 8)));
        } else {
          for (unsigned n = length + 2; n > 0 && units.size() < kMaxName; --n)
            units.push_back((unsigned short)legacy_at(units.size()));
        }
        break;
      }
    }
  }
  if (units.empty()) return {};
  return FromUtf16(units.data(), units.size());
}

// Lets the bit source fetch packed data by absolute archive offset. It holds only a reference, so
// the file must outlive it; in Save both live through one call.
class FileInput : public rar::ByteInput {
 public:
  explicit FileInput(const ArchiveFile &f) : file(f) {}
  bool ReadAt(std::uint64_t offset, void *buffer, std::size_t length) override {
    return length == 0 || file.ReadAt(offset, buffer, length);
  }
  const ArchiveFile &file;
};

// What decoding needs beyond the listed entry; items[i] belongs to entries[i]. The parsers fill
// it, except for `result`, which Spool writes.
struct Item {
  std::uint64_t offset = 0;
  std::uint64_t packed_size = 0;
  // Window size in bytes. It stays 0 for a RAR 5 compression version other than 0 and 1, which
  // also leaves `supported` false.
  std::uint64_t dictionary = 0;
  bool stored = false;
  bool solid = false;
  rar::Method method = rar::Method::Rar50;
  // Whether the unpacker has a decoder for this method and version. Stored entries are spooled
  // without asking it.
  bool supported = false;
  std::uint32_t crc = 0;
  bool has_crc = false;
  rar::Digest blake2 = {};
  bool has_blake2 = false;
  // Index of the earlier entry whose data this one shares; it has a meaning only with `is_copy`.
  std::uint64_t copy_of = 0;
  bool is_copy = false;
  // The data cannot be decoded at all. Apart from `unsupported`, which a refused name sets as
  // well: such an entry is still decoded, so that the solid stream it belongs to goes on.
  bool encrypted = false;
  // Outcome of spooling, repeated by later Extract calls. It stays None for the directories and
  // copies that Spool passes over.
  ArchiveError result = ArchiveError::None;
};

// Open has to return None before Extract is used, which OpenRar ensures. Extract changes the
// reader's state without a lock, so calls on one reader must not overlap.
class RarReader : public ArchiveReader {
 public:
  explicit RarReader(const std::atomic<bool> *closing) : spool(closing) {}
  ArchiveError Open(const std::filesystem::path &path, const ArchiveLimits &caller_limits,
                    const ArchiveCancel &caller_cancelled);
  ArchiveError Extract(std::size_t index,
                       const std::function<bool(const std::uint8_t *, std::size_t)> &sink) override;

 private:
  ArchiveError Read(std::uint64_t offset, void *buffer, std::size_t length) {
    return file->ReadAt(offset, buffer, length) ? ArchiveError::None : ArchiveError::Unreadable;
  }
  // Both parsers take the offset of a block and, on None, have moved it at least past that block's
  // header, so the loop in Open always gets on.
  ArchiveError Block4(std::uint64_t &position, bool &end);
  ArchiveError Block5(std::uint64_t &position, bool &end);
  ArchiveError Add(ArchiveEntry entry, Item item);
  // `written` turns false only when the spool's stream failed. That ends the whole spool, while a
  // bad result concerns this entry and the solid ones that build on it.
  ArchiveError Save(std::size_t index, bool solid, bool keep, bool &written);
  void Spool();

  // Released when spooling ends; nothing may read through it after that.
  std::unique_ptr<ArchiveFile> file = std::make_unique<ArchiveFile>();
  std::uint64_t file_size = 0;
  // Sum of the unpacked sizes of the entries that are not directories, file copies included.
  std::uint64_t total_size = 0;
  // One window serves the whole archive, so it must fit the largest dictionary among the entries
  // to decode. It starts at the 4 MiB that Block4 gives its entries.
  std::uint64_t largest_dictionary = 4 * kMiB;
  ArchiveLimits limits;
  std::vector<Item> items;
  // Finds the source of a RAR 5 file copy by its name with forward slashes.
  std::map<std::string, std::uint64_t> names;
  rar::Unpacker unpacker;
  ArchiveSpool spool;
  // A failure of the spool as a whole; Extract reports it before it looks at the result of an
  // entry.
  ArchiveError spool_result = ArchiveError::None;
  bool spooled = false;
  // Asked before each header while listing and with each piece decoded while spooling.
  ArchiveCancel cancelled;
};

ArchiveError RarReader::Open(const std::filesystem::path &path, const ArchiveLimits &caller_limits,
                             const ArchiveCancel &caller_cancelled) {
  // CrcCalc and CrcUpdate work from a table that has to be built before the first header is
  // checked.
  EnsureLzmaCrcTable();
  limits = caller_limits;
  cancelled = caller_cancelled;
  if (!file->Open(path)) return ArchiveError::Unreadable;
  file_size = file->size();
  // A RAR 4 marker has only seven bytes, but a file of fewer than eight could not hold a block
  // after it.
  if (file_size < 8) return ArchiveError::Damaged;
  std::uint8_t marker[8];
  if (ArchiveError e = Read(0, marker, 8); e != ArchiveError::None) return e;
  static const std::uint8_t kRar5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  static const std::uint8_t kRar4[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  bool rar5 = std::memcmp(marker, kRar5, 8) == 0;
  if (!rar5 && std::memcmp(marker, kRar4, 7) != 0) return ArchiveError::Unsupported;
  // In a RAR 4 archive the eighth byte already belongs to the first block.
  std::uint64_t position = rar5 ? 8 : 7;
  bool end = false;
  // The division keeps the product from wrapping. A limit of 1000 entries allows 1000 * 8 + 64 =
  // 8064 headers.
  const std::uint64_t most_headers = limits.max_entries > (UINT64_MAX - kRarArchiveHeaders) / kRarHeadersPerEntry
                                         ? UINT64_MAX
                                         : limits.max_entries * kRarHeadersPerEntry + kRarArchiveHeaders;
  // Running out of file without an end block is a normal end of the list too, and whatever follows
  // an end block is not looked at.
  for (std::uint64_t headers = 0; position < file_size && !end; ++headers) {
    if (headers == most_headers) return ArchiveError::TooLarge;
    if (cancelled && cancelled()) return ArchiveError::Cancelled;
    ArchiveError e = rar5 ? Block5(position, end) : Block4(position, end);
    if (e != ArchiveError::None) return e;
  }
  return ArchiveError::None;
}

// Checks an entry against the caller's limits, then appends to both vectors together, so that
// their indexes stay equal. An error from here ends the listing.
ArchiveError RarReader::Add(ArchiveEntry entry, Item item) {
  if (entry.name.empty() || entry.name.size() > kMaxName || entry.name.find('\0') != std::string::npos)
    return ArchiveError::Damaged;
  entry.name = ForwardSlashes(std::move(entry.name));
  std::uint64_t n = entries.size();
  if (n >= limits.max_entries) return ArchiveError::TooLarge;
  if (entry.directory) {
    entry.size = 0;
  } else {
    // Compared by subtraction so that no sum can wrap: with a limit of 10 and 7 used, an entry of
    // 4 fails because 4 > 3. The test of total_size before it keeps the difference from going
    // below zero.
    if (entry.size > limits.max_entry_bytes || total_size > limits.max_total_bytes ||
        entry.size > limits.max_total_bytes - total_size)
      return ArchiveError::TooLarge;
    total_size += entry.size;
    // Stored, unsupported and oversized entries never go through the window, so they must not make
    // it larger.
    if (!item.stored && item.supported && item.dictionary <= kLargestDictionary)
      largest_dictionary = std::max(largest_dictionary, item.dictionary);
  }
  // emplace keeps the first index when a name comes again, so a file copy refers to the earliest
  // entry of that name.
  names.emplace(entry.name, n);
  entries.push_back(std::move(entry));
  items.push_back(item);
  return ArchiveError::None;
}

// ---------------------------------------------------------------- RAR 1.5 to 4.x

ArchiveError RarReader::Block4(std::uint64_t &position, bool &end) {
  // Open calls this only with a position below file_size, so the subtraction cannot wrap.
  if (file_size - position < 7) return ArchiveError::Damaged;
  std::uint8_t head[7];
  if (ArchiveError e = Read(position, head, 7); e != ArchiveError::None) return e;
  unsigned type = head[2];
  unsigned flags = Get16(head + 3);
  std::size_t head_size = Get16(head + 5);
  // The size is held against the rest of the file before a buffer of that size is allocated, and
  // the later subtractions from the file size rely on it.
  if (type < 0x72 || type > 0x7B || head_size < 7 || head_size > file_size - position)
    return ArchiveError::Damaged;
  std::vector<std::uint8_t> h(head_size);
  // Read again from the block's start, so that offsets in `h` are offsets in the header.
  if (ArchiveError e = Read(position, h.data(), head_size); e != ArchiveError::None) return e;
  std::uint16_t stored_crc = Get16(h.data());
  // The stored value is the low half of a CRC-32 over the header without the checksum's own two
  // bytes. `upto` is there for headers whose checksum ends early.
  auto crc_ok = [&](std::size_t upto) {
    return std::uint16_t(CrcCalc(h.data() + 2, upto - 2)) == stored_crc;
  };

  if (type == 0x73) {
    // With flag 0x02 the checksum may cover just the first 13 bytes, leaving out what is embedded
    // after them.
    if (!crc_ok(head_size) && !((flags & 0x02) && crc_ok(std::min<std::size_t>(head_size, 13))))
      return ArchiveError::Damaged;
    // With this flag the headers that follow are encrypted, so there is nothing to list.
    if (flags & 0x80) return ArchiveError::Unsupported;
    position += head_size;
    return ArchiveError::None;
  }
  if (type == 0x7B) {
    if (!crc_ok(head_size)) return ArchiveError::Damaged;
    end = true;
    // The archive goes on in another volume, and a partial set is not read.
    if (flags & 0x01) return ArchiveError::Unsupported;
    if ((flags & 0x8000) && head_size < 11) return ArchiveError::Damaged;
    position += head_size;
    return ArchiveError::None;
  }
  // Other blocks are stepped over. Flag 0x8000 announces data behind the header, which has to be
  // skipped too, or the next header would be read from inside it.
  if (type != 0x74 && type != 0x7A) {
    std::uint64_t add = 0;
    if (flags & 0x8000) {
      if (head_size < 11) return ArchiveError::Damaged;
      add = Get32(h.data() + 7);
      if (add > file_size - position - head_size) return ArchiveError::Damaged;
    }
    position += head_size + add;
    return ArchiveError::None;
  }

  // File and service headers.
  if (head_size < 32) return ArchiveError::Damaged;
  std::uint64_t pack_size = Get32(h.data() + 7);
  std::uint64_t unp_size = Get32(h.data() + 11);
  unsigned host = h[15];
  std::uint32_t file_crc = Get32(h.data() + 16);
  unsigned unp_ver = h[24];
  unsigned method = h[25];
  std::size_t name_size = Get16(h.data() + 26);
  std::uint32_t attr = Get32(h.data() + 28);
  std::size_t at = 32;
  // Large files carry the upper halves of both sizes between the fixed fields and the name: a low
  // half of 0x10 with a high half of 1 gives 0x100000010.
  if (flags & 0x100) {
    if (head_size < 40) return ArchiveError::Damaged;
    pack_size |= std::uint64_t(Get32(h.data() + 32)) << 32;
    unp_size |= std::uint64_t(Get32(h.data() + 36)) << 32;
    at = 40;
  }
  if (name_size > head_size - at) return ArchiveError::Damaged;
  std::string field(reinterpret_cast<const char *>(h.data() + at), name_size);
  at += name_size;
  // These eight bytes are not used, but `at` has to pass them, as it marks where a shortened
  // checksum ends.
  if (flags & 0x400) {
    if (head_size - at < 8) return ArchiveError::Damaged;
    at += 8;
  }
  // Tested only now because with flag 0x08 the checksum may stop at `at`, which depends on the
  // name size and the optional fields.
  if (!crc_ok(head_size) && !((flags & 0x08) && crc_ok(at))) return ArchiveError::Damaged;
  std::uint64_t data_start = position + head_size;
  if (pack_size > file_size - data_start) return ArchiveError::Damaged;
  // Service headers have the same layout and pass the same checks, but are not listed.
  if (type == 0x7A) {
    position = data_start + pack_size;
    return ArchiveError::None;
  }
  // Part of this entry's data lies in another volume.
  if (flags & 0x03) return ArchiveError::Unsupported;

  ArchiveEntry entry;
  std::size_t zero = field.find('\0');
  // With the flag and a zero byte the field holds a legacy name and an encoded one. Otherwise it
  // is a single name, taken as UTF-8 when it is valid and as Windows-1252 when not.
  if ((flags & 0x200) && zero != std::string::npos) {
    entry.name = DecodeUnicodeName(field.substr(0, zero),
                                   reinterpret_cast<const std::uint8_t *>(field.data()) + zero + 1,
                                   field.size() - zero - 1);
  } else {
    entry.name = IsUtf8(field) ? field : FromWindows1252(field);
  }
  // All three bits set mean a directory. Older versions are judged by the directory bit of the DOS
  // attributes instead.
  if ((flags & 0xE0) == 0xE0)
    entry.directory = true;
  else if (unp_ver < 20 && host <= 2)
    entry.directory = (attr & 0x10) != 0;
  // Host 3 stores Unix mode bits, where 0xA000 is a symbolic link. Hosts up to 2 store DOS or
  // Windows attributes, where 0x400 is a reparse point.
  if (host == 3)
    entry.symlink = (attr & 0xF000) == 0xA000;
  else if (host <= 2)
    entry.symlink = (attr & 0x400) != 0;
  // Encrypted data: the entry is listed but gives no bytes.
  entry.unsupported = (flags & 0x04) != 0;
  entry.size = unp_size;

  Item item;
  item.offset = data_start;
  item.packed_size = pack_size;
  item.dictionary = 4 * kMiB;
  item.stored = method == 0x30;
  item.solid = (flags & 0x10) != 0;
  item.encrypted = entry.unsupported;
  item.crc = file_crc;
  item.has_crc = true;
  // The method byte only tells stored from packed; the version picks the decoder. With any other
  // version the entry stays listed and is refused when spooled.
  if (item.stored) {
    item.supported = true;
  } else if (method >= 0x31 && method <= 0x35) {
    if (unp_ver == 20 || unp_ver == 26) {
      item.method = rar::Method::Rar20;
      item.supported = true;
    } else if (unp_ver == 29 || unp_ver == 36) {
      item.method = rar::Method::Rar29;
      item.supported = true;
    }
  }
  if (ArchiveError e = Add(std::move(entry), item); e != ArchiveError::None) return e;
  position = data_start + pack_size;
  return ArchiveError::None;
}

// ---------------------------------------------------------------- RAR 5

ArchiveError RarReader::Block5(std::uint64_t &position, bool &end) {
  std::uint64_t left = file_size - position;
  if (left < 5) return ArchiveError::Damaged;
  std::uint8_t head[7];
  // Seven bytes hold the CRC and the longest size field allowed; near the end of the file there
  // may be fewer.
  std::size_t got = std::size_t(std::min<std::uint64_t>(7, left));
  if (ArchiveError e = Read(position, head, got); e != ArchiveError::None) return e;
  std::uint64_t header_size = 0;
  std::size_t size_bytes = 0;
  for (;;) {
    // The size field ends within three bytes and within the bytes that were read, or the block is
    // damaged.
    if (4 + size_bytes >= got || size_bytes == 3) return ArchiveError::Damaged;
    std::uint8_t b = head[4 + size_bytes];
    header_size |= std::uint64_t(b & 0x7F) << (7 * size_bytes);
    ++size_bytes;
    if (!(b & 0x80)) break;
  }
  // Three groups of seven bits reach 0x1FFFFF, so the buffer below stays at about 2 MiB at most.
  if (header_size < 1 || header_size > 0x200000) return ArchiveError::Damaged;
  std::uint64_t total = 4 + size_bytes + header_size;
  if (total > left) return ArchiveError::Damaged;
  std::vector<std::uint8_t> h(total);
  if (ArchiveError e = Read(position, h.data(), total); e != ArchiveError::None) return e;
  // Covers the size field and the body, all but the CRC itself. No field of the body is used
  // before it matches.
  if (CrcCalc(h.data() + 4, total - 4) != Get32(h.data())) return ArchiveError::Damaged;

  const std::uint8_t *body = h.data() + 4 + size_bytes;
  std::size_t size = std::size_t(header_size);
  std::size_t at = 0;
  std::uint64_t type = 0, hflags = 0, extra_size = 0, data_size = 0;
  if (!Vint(body, size, at, type) || !Vint(body, size, at, hflags)) return ArchiveError::Damaged;
  if ((hflags & 0x01) && !Vint(body, size, at, extra_size)) return ArchiveError::Damaged;
  if ((hflags & 0x02) && !Vint(body, size, at, data_size)) return ArchiveError::Damaged;
  if (extra_size > size - at) return ArchiveError::Damaged;
  std::uint64_t data_start = position + total;
  if (data_size > file_size - data_start) return ArchiveError::Damaged;
  // The extra records are the tail of the header. The fields before them are read against
  // extra_start, so none can run into the records.
  std::size_t extra_start = size - std::size_t(extra_size);

  // From this block on the headers are encrypted.
  if (type == 4) return ArchiveError::Unsupported;
  if (type == 5) {
    std::uint64_t end_flags = 0;
    // A missing flags field counts as 0. The bit says that another volume follows.
    if (at < extra_start && Vint(body, extra_start, at, end_flags) && (end_flags & 0x01))
      return ArchiveError::Unsupported;
    end = true;
    position = data_start + data_size;
    return ArchiveError::None;
  }
  if (type != 2) {
    position = data_start + data_size;
    return ArchiveError::None;
  }

  // The data of this block is split over volumes.
  if (hflags & (0x08 | 0x10)) return ArchiveError::Unsupported;
  std::uint64_t file_flags = 0, unp_size = 0, attributes = 0, comp = 0, host = 0, name_length = 0;
  std::uint32_t data_crc = 0;
  if (!Vint(body, extra_start, at, file_flags) || !Vint(body, extra_start, at, unp_size) ||
      !Vint(body, extra_start, at, attributes))
    return ArchiveError::Damaged;
  // This optional field is not kept, but it must be passed to reach the CRC behind it.
  if (file_flags & 0x02) {
    if (extra_start - at < 4) return ArchiveError::Damaged;
    at += 4;
  }
  if (file_flags & 0x04) {
    if (extra_start - at < 4) return ArchiveError::Damaged;
    data_crc = Get32(body + at);
    at += 4;
  }
  if (!Vint(body, extra_start, at, comp) || !Vint(body, extra_start, at, host) ||
      !Vint(body, extra_start, at, name_length))
    return ArchiveError::Damaged;
  if (name_length > extra_start - at) return ArchiveError::Damaged;
  std::string name(reinterpret_cast<const char *>(body + at), std::size_t(name_length));
  // The flag says that the unpacked size is unknown, while the limits and the end of decoding
  // depend on it.
  if (file_flags & 0x08) return ArchiveError::Unsupported;
  if (!IsUtf8(name)) return ArchiveError::Damaged;

  ArchiveEntry entry;
  entry.name = std::move(name);
  entry.directory = (file_flags & 0x01) != 0;
  if (host == 1)
    entry.symlink = (attributes & 0xF000) == 0xA000;
  else if (host == 0)
    entry.symlink = (attributes & 0x400) != 0;
  entry.size = unp_size;

  Item item;
  item.offset = data_start;
  item.packed_size = (hflags & 0x02) ? data_size : 0;
  // One number packs the version in bits 0 to 5, the solid flag in bit 6, the method in bits 7 to
  // 9 and the dictionary size from bit 10 on.
  unsigned version = unsigned(comp & 0x3F);
  unsigned method = unsigned((comp >> 7) & 7);
  item.stored = method == 0;
  item.solid = (comp & 0x40) != 0;
  item.crc = data_crc;
  item.has_crc = (file_flags & 0x04) != 0;
  if (version == 0) {
    // 128 KiB doubled up to 15 times; an exponent of 5 gives 4 MiB.
    item.dictionary = std::uint64_t(131072) << ((comp >> 10) & 15);
    item.supported = method <= 5;
    item.method = rar::Method::Rar50;
  } else if (version == 1) {
    // Version 1 adds up to 31 steps of 1/32 of the base: exponent 5 with 3 steps gives 4194304 + 3
    // * 131072 = 4587520 bytes.
    std::uint64_t base = std::uint64_t(131072) << ((comp >> 10) & 31);
    item.dictionary = base + ((comp >> 15) & 31) * (base / 32);
    item.supported = method <= 5;
    // Bit 20 marks data that keeps the older layout with 64 distance codes instead of 80.
    item.method = (comp & 0x100000) ? rar::Method::Rar50 : rar::Method::Rar70;
  }

  // Each record is a size, a type and a body. The next one starts at rec_end however much was
  // read, so types not handled here are passed over.
  for (std::size_t rec = extra_start; rec < size;) {
    std::uint64_t rec_size = 0, rec_type = 0;
    if (!Vint(body, size, rec, rec_size) || rec_size < 1 || rec_size > size - rec)
      return ArchiveError::Damaged;
    std::size_t rec_end = rec + std::size_t(rec_size);
    std::size_t p = rec;
    if (!Vint(body, rec_end, p, rec_type)) return ArchiveError::Damaged;
    if (rec_type == 1) {
      entry.unsupported = true;
      item.encrypted = true;
    } else if (rec_type == 2) {
      std::uint64_t hash_type = 0;
      if (!Vint(body, rec_end, p, hash_type)) return ArchiveError::Damaged;
      if (hash_type == 0) {
        if (rec_end - p < 32) return ArchiveError::Damaged;
        std::memcpy(item.blake2.data(), body + p, 32);
        item.has_blake2 = true;
      }
    } else if (rec_type == 5) {
      std::uint64_t redir = 0, rflags = 0, target_length = 0;
      if (!Vint(body, rec_end, p, redir) || !Vint(body, rec_end, p, rflags) ||
          !Vint(body, rec_end, p, target_length) || target_length > rec_end - p)
        return ArchiveError::Damaged;
      std::string target =
          ForwardSlashes(std::string(reinterpret_cast<const char *>(body + p), std::size_t(target_length)));
      // Kinds 1 to 4 are links of several sorts, hard links among them; all are listed as links
      // and their target is not kept.
      if (redir >= 1 && redir <= 4) {
        entry.symlink = true;
      } else if (redir == 5) {
        // `names` holds only entries added before, so a copy can refer only backwards. The target
        // has the same size and is no copy itself, which lets Extract get from copy to data in one
        // step.
        auto found = names.find(target);
        if (found == names.end() || entries[found->second].size != entry.size || items[found->second].is_copy)
          return ArchiveError::Damaged;
        item.is_copy = true;
        item.copy_of = found->second;
      }
    }
    rec = rec_end;
  }
  if (ArchiveError e = Add(std::move(entry), item); e != ArchiveError::None) return e;
  position = data_start + data_size;
  return ArchiveError::None;
}

// ---------------------------------------------------------------- extraction

// Without `keep` the bytes are checked and dropped: nothing is written to the spool.
ArchiveError RarReader::Save(std::size_t index, bool solid, bool keep, bool &written) {
  const Item &item = items[index];
  const ArchiveEntry &entry = entries[index];
  std::ofstream out;
  if (keep) out = spool.Write(index);
  // The CRC starts with all bits set and is inverted for the comparison at the end.
  std::uint32_t crc = 0xFFFFFFFFu;
  rar::Blake2sp blake;
  bool stopped = false;
  std::function<bool(const std::uint8_t *, std::size_t)> sink = [&](const std::uint8_t *data, std::size_t n) {
    if (cancelled && cancelled()) {
      // The sink returns false for a failed write as well, so this flag is what tells a cancel
      // from it.
      stopped = true;
      return false;
    }
    crc = CrcUpdate(crc, data, n);
    if (item.has_blake2) blake.Update(data, n);
    if (!keep) return true;
    out.write(reinterpret_cast<const char *>(data), std::streamsize(n));
    return bool(out);
  };
  ArchiveError result = ArchiveError::None;
  // The spool gave no usable stream. `written` comes out false below, and Spool acts on that
  // rather than on this result.
  if (keep && !out) {
    result = ArchiveError::Cancelled;
  } else if (item.stored) {
    // Stored data is the file itself, so the two sizes must agree.
    if (entry.size != item.packed_size) {
      result = ArchiveError::Damaged;
    } else {
      // At most 256 KiB at a time. An empty entry gets an empty buffer and never enters the loop.
      std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(item.packed_size, 262144)));
      for (std::uint64_t done = 0; done < item.packed_size;) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(item.packed_size - done, buffer.size()));
        if (!file->ReadAt(item.offset + done, buffer.data(), n)) {
          result = ArchiveError::Unreadable;
          break;
        }
        if (!sink(buffer.data(), n)) {
          result = ArchiveError::Cancelled;
          break;
        }
        done += n;
      }
    }
  } else {
    FileInput input(*file);
    rar::BitSource source(input, item.offset, item.packed_size);
    rar::Output output(entry.size, &sink);
    result = unpacker.Unpack(item.method, solid, source, output);
  }
  // Closing writes out what is still buffered, so a full disk may show only here; the stream is
  // asked after it, not before.
  if (out.is_open()) out.close();
  written = !keep || bool(out);
  // A cancel wins over the error that the unpacker made of the refused bytes.
  if (stopped) return ArchiveError::Cancelled;
  if (result == ArchiveError::None) {
    if (item.has_crc && ~crc != item.crc) {
      result = ArchiveError::Damaged;
    } else if (item.has_blake2 && blake.Finish() != item.blake2) {
      result = ArchiveError::Damaged;
    } else if (!item.has_crc && !item.has_blake2 && entry.size != 0) {
      // Without any checksum the bytes cannot be verified, so they are not handed out; an empty
      // entry needs none.
      result = ArchiveError::Unsupported;
    }
  }
  return result;
}

void RarReader::Spool() {
  // Set before anything can fail, so a failed spool is not tried again.
  spooled = true;
  if (!spool.Create()) {
    spool_result = ArchiveError::Unreadable;
    file.reset();
    return;
  }
  // Has to be set before the first Unpack, which allocates the window. A match cannot reach back
  // further than the data unpacked so far, so 1 MiB of content needs only 1 MiB of a 4 MiB
  // dictionary.
  unpacker.window_size = std::max<std::uint64_t>(262144, std::min(largest_dictionary, total_size));
  // `previous` is the result of the last packed entry and `fresh` says that there was none yet.
  // Stored entries leave both alone, as they do not touch the solid stream.
  ArchiveError previous = ArchiveError::None;
  bool fresh = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Item &item = items[i];
    const ArchiveEntry &entry = entries[i];
    if (entry.directory || item.is_copy) continue;
    bool written = true;
    if (item.stored) {
      item.result = entry.unsupported ? ArchiveError::Unsupported : Save(i, false, true, written);
    } else {
      // The first packed entry starts anew even when it is marked solid, as there is no earlier
      // state to build on. After a failure the window lacks data, so each solid entry takes over
      // that failure until one that is not solid starts again.
      bool continues = item.solid && !fresh;
      if (item.encrypted)
        item.result = ArchiveError::Unsupported;
      else if (continues && previous != ArchiveError::None)
        item.result = previous;
      else if (!item.supported)
        item.result = ArchiveError::Unsupported;
      else if (item.dictionary > kLargestDictionary)
        item.result = ArchiveError::TooLarge;
      else
        item.result = Save(i, continues, !entry.unsupported, written);
      // Taken before the refusal below replaces the result, so that a refused name does not break
      // the solid stream.
      previous = item.result;
      fresh = false;
      // An entry refused for its name alone was decoded only to carry the stream on.
      if (entry.unsupported) item.result = ArchiveError::Unsupported;
    }
    if (!written) {
      spool_result = ArchiveError::Unreadable;
      break;
    }
    // A cancel ends the spool, and every later read of this reader says so.
    if (item.result == ArchiveError::Cancelled || (!item.stored && previous == ArchiveError::Cancelled)) {
      // `previous` is asked as well because a refused name has already replaced the Cancelled in
      // item.result.
      spool_result = ArchiveError::Cancelled;
      break;
    }
  }
  file.reset();
}

ArchiveError RarReader::Extract(std::size_t index,
                                const std::function<bool(const std::uint8_t *, std::size_t)> &sink) {
  if (index >= entries.size()) return ArchiveError::Damaged;
  if (!spooled) Spool();
  if (spool_result != ArchiveError::None) return spool_result;
  // A refused entry gives nothing, also when it is a file copy of one that is not.
  if (entries[index].unsupported) return ArchiveError::Unsupported;
  // A copy has no spooled data or result of its own; both come from the entry it names.
  std::size_t source = items[index].is_copy ? std::size_t(items[index].copy_of) : index;
  if (items[source].result != ArchiveError::None) return items[source].result;
  return spool.Read(source, entries[source].size, sink);
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenRar(const std::filesystem::path &path, const ArchiveLimits &limits,
                                       ArchiveError &error, const ArchiveCancel &cancelled,
                                       const std::atomic<bool> *closing) {
  auto reader = std::make_unique<RarReader>(closing);
  error = reader->Open(path, limits, cancelled);
  // A reader whose listing failed is dropped whole, so no partial list gets out.
  if (error != ArchiveError::None) return nullptr;
  return reader;
}

}  // namespace dvh
