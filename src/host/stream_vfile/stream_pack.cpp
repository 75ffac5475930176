// The corrected view of the stream pack.
#include "stream_pack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dvh_hash.h"
#include "stream_runs.h"

namespace {

// Offsets and lengths in the directory are 32 bits wide; this bound, 16 bytes below 4 GiB, keeps
// them from wrapping.
constexpr uint64_t kMaxPackSize = 0xFFFFFFF0u;
// The payload is read into memory to be hashed, so one above 64 MiB counts as no match and the
// player's record stays.
constexpr uint64_t kMaxPayloadDigest = 64ull << 20;

// Little-endian and byte by byte, so neither the alignment of p nor the host's byte order matters:
// 18 00 00 00 in hex gives 24.
uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A sample record placed after the player's data: its bytes in memory, then optionally a part
// of the player's file (the payload under a rebuilt caption header).
struct Item {
  // index is the directory slot the record takes over, or a new slot after the old entries.
  uint32_t id, index;
  // Not owned here: it points into the caller's restored record or into a block the view keeps.
  const uint8_t *bytes;
  uint64_t size;
  uint64_t source_offset, source_length;
};

// Reads 64 characters of digest, so the caller has to check its length first. The comparison is by
// character, so the case of the hex digits counts.
bool payload_matches(stream_read_fn read, void *user, uint64_t offset, uint64_t length, const char *digest) {
  if (length > kMaxPayloadDigest) return false;
  std::vector<uint8_t> payload(static_cast<size_t>(length));
  if (length && !read(user, offset, payload.data(), length)) return false;
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(payload.data(), length, hex);
  return std::memcmp(hex, digest, 64) == 0;
}

}  // namespace

struct stream_pack {
  stream_read_fn read;
  void *user;
  // The runs hold plain pointers into blocks and into the caller's restored records, so those
  // records, and whatever user stands for, have to outlive the view. Moving a block's unique_ptr
  // leaves its bytes where they are.
  std::vector<stream_run> runs;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  uint64_t size = 0;
};

namespace {

// Works in three stages: it checks the pack and reads its directory, collects an Item for each
// record to be replaced or added, then writes a new directory and lays out the runs. An allocation
// failure leaves as an exception, which stream_pack_open catches.
stream_pack *open_view(stream_read_fn read, void *user, uint64_t size, const stream_restored_sample *restored,
                       uint32_t restored_count, const stream_caption_fix *fixes, uint32_t fix_count,
                       stream_pack_stats_t &stats) {
  uint8_t header[STREAM_PACK_HEADER];
  if (!read || size < STREAM_PACK_HEADER || size > kMaxPackSize || !read(user, 0, header, sizeof header))
    return nullptr;
  const uint32_t n = get32(header + 4);
  if (get32(header) != STREAM_PACK_VERSION || get32(header + 8) != STREAM_PACK_HEADER || n < 1 ||
      n > STREAM_PACK_MAX_ENTRIES || size < STREAM_PACK_HEADER + uint64_t(STREAM_PACK_ENTRY) * n)
    return nullptr;
  std::vector<uint8_t> old_dir(size_t(STREAM_PACK_ENTRY) * n);
  if (!read(user, STREAM_PACK_HEADER, old_dir.data(), old_dir.size())) return nullptr;
  const auto entry = [&](uint32_t i) { return &old_dir[size_t(i) * STREAM_PACK_ENTRY]; };
  const auto find = [&](uint32_t id) -> int64_t {
    for (uint32_t i = 0; i < n; ++i)
      if (get32(entry(i)) == id) return i;
    return -1;
  };

  auto view = std::make_unique<stream_pack>();
  view->read = read;
  view->user = user;
  std::vector<Item> items;
  uint32_t added = 0;
  for (uint32_t r = 0; r < restored_count; ++r) {
    const stream_restored_sample &row = restored[r];
    if (!row.bytes || row.size <= STREAM_PACK_RECORD_HEADER) continue;
    // The record's own payload offset. The directory entry repeats the record header from byte 20
    // on, so the same field is read there at 20 + 8 = 28.
    const uint32_t payload_offset = get32(row.bytes + 8);
    if (payload_offset < STREAM_PACK_RECORD_HEADER || payload_offset > row.size) continue;
    const int64_t at = find(row.id);
    if (at < 0) {
      // Leaves room for this one entry: with 8191 entries the sample still fits, with 8192 it is
      // skipped.
      if (uint64_t(n) + added > STREAM_PACK_MAX_ENTRIES - 1) continue;
      items.push_back({row.id, n + added, row.bytes, row.size, 0, 0});
      ++added;
      ++stats.restored_added;
      continue;
    }
    const uint8_t *e = entry(uint32_t(at));
    const uint32_t record_offset = get32(e + 4), record_size = get32(e + 8), old_payload = get32(e + 28);
    const bool has_digest = row.replaces && std::strlen(row.replaces) == 64;
    // The size test comes first because the subtraction is unsigned. The digest covers the payload
    // alone, so a differing caption in the player's record does not prevent the replacement.
    if (has_digest && record_size >= old_payload &&
        payload_matches(read, user, uint64_t(record_offset) + old_payload, record_size - old_payload,
                        row.replaces)) {
      items.push_back({row.id, uint32_t(at), row.bytes, row.size, 0, 0});
      ++stats.restored_replaced;
    } else {
      ++stats.restored_refused;
    }
  }
  for (uint32_t f = 0; f < fix_count; ++f) {
    const stream_caption_fix &fix = fixes[f];
    const int64_t at = find(fix.id);
    if (at < 0 || !fix.block || fix.size < 8 || get32(fix.block) != fix.size) continue;
    // A slot that already has an item keeps it: a restored record wins over a caption fix, and the
    // first fix for an id wins over a second.
    if (std::any_of(items.begin(), items.end(), [&](const Item &i) { return i.index == uint32_t(at); }))
      continue;
    const uint8_t *e = entry(uint32_t(at));
    const uint32_t record_offset = get32(e + 4), record_size = get32(e + 8), old_payload = get32(e + 28);
    if (record_size < old_payload || uint64_t(record_offset) + record_size > size) continue;
    // The caption block lies between the record header and the payload. When it already equals the
    // fix, no item is made and the record is served from the player's file.
    if (old_payload == STREAM_PACK_RECORD_HEADER + fix.size) {
      std::vector<uint8_t> current(size_t(fix.size));
      if (read(user, uint64_t(record_offset) + STREAM_PACK_RECORD_HEADER, current.data(), fix.size) &&
          std::memcmp(current.data(), fix.block, size_t(fix.size)) == 0)
        continue;
    }
    const size_t length = STREAM_PACK_RECORD_HEADER + size_t(fix.size);
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    // The first 32 header bytes come from the entry's copy, then two offsets are set. A 100-byte
    // block gives a payload offset of 36 + 100 = 136 and a block offset of 36.
    std::memcpy(record.get(), e + 20, 32);
    put32(record.get() + 8, uint32_t(length));
    put32(record.get() + 32, STREAM_PACK_RECORD_HEADER);
    std::memcpy(record.get() + STREAM_PACK_RECORD_HEADER, fix.block, size_t(fix.size));
    // The item takes the raw pointer before the record moves into blocks. The payload stays in the
    // player's file and is named by offset and length.
    items.push_back({fix.id, uint32_t(at), record.get(), length, uint64_t(record_offset) + old_payload,
                     uint64_t(record_size) - old_payload});
    view->blocks.push_back(std::move(record));
    ++stats.captions_corrected;
  }

  // The new directory: everything after the old one moves by the growth.
  const uint32_t total = n + added;
  const uint64_t growth = uint64_t(STREAM_PACK_ENTRY) * added;
  const size_t dir_length = STREAM_PACK_HEADER + size_t(STREAM_PACK_ENTRY) * total;
  // Zeroed because a new entry's bytes 12 to 19 are not written below; a replaced entry keeps its
  // old ones.
  std::unique_ptr<uint8_t[]> dir(new uint8_t[dir_length]());
  std::memcpy(dir.get(), header, STREAM_PACK_HEADER);
  put32(dir.get() + 4, total);
  if (get32(header + 20) == n) put32(dir.get() + 20, total);
  if (get32(header + 16) + growth > kMaxPackSize) return nullptr;
  put32(dir.get() + 16, uint32_t(get32(header + 16) + growth));
  std::memcpy(dir.get() + STREAM_PACK_HEADER, old_dir.data(), old_dir.size());
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t *e = dir.get() + STREAM_PACK_HEADER + size_t(i) * STREAM_PACK_ENTRY;
    if (get32(e + 4) + growth > kMaxPackSize) return nullptr;
    put32(e + 4, uint32_t(get32(e + 4) + growth));
  }
  const uint64_t old_end = STREAM_PACK_HEADER + uint64_t(STREAM_PACK_ENTRY) * n;
  // The first free offset after the old data. For a 10000-byte pack with 100 entries and 2 added,
  // the directory ends at 5736, the remaining 4376 bytes follow and the first item lands at 10112.
  uint64_t at = dir_length + (size - old_end);
  for (const Item &item : items) {
    const uint64_t length = item.size + item.source_length;
    if (at + length > kMaxPackSize) return nullptr;
    uint8_t *e = dir.get() + STREAM_PACK_HEADER + size_t(item.index) * STREAM_PACK_ENTRY;
    put32(e, item.id);
    put32(e + 4, uint32_t(at));
    put32(e + 8, uint32_t(length));
    std::memcpy(e + 20, item.bytes, STREAM_PACK_RECORD_HEADER);
    at += length;
  }

  uint64_t position = 0;
  // Appends in file order without gaps. Empty runs are dropped, so the starts strictly increase,
  // as the search in stream_runs_read needs.
  const auto add_run = [&](uint64_t length, const uint8_t *memory, uint64_t source_offset) {
    if (length == 0) return;
    view->runs.push_back({position, length, memory, read, user, source_offset});
    position += length;
  };
  view->runs.reserve(16);
  add_run(dir_length, dir.get(), 0);
  view->blocks.push_back(std::move(dir));
  add_run(size - old_end, nullptr, old_end);
  // Same order as the loop that assigned the offsets; otherwise the directory would point at the
  // wrong records.
  for (const Item &item : items) {
    add_run(item.size, item.bytes, 0);
    add_run(item.source_length, nullptr, item.source_offset);
  }
  view->size = position;
  return view.release();
}

}  // namespace

// Needs runs sorted by start, without gaps, from 0. With runs of 100 and 50 bytes, a read of 30 at
// offset 90 takes 10 bytes from the first and 20 from the second. After a failed source read the
// destination may be partly written.
int64_t stream_runs_read(const std::vector<stream_run> &runs, uint64_t offset, void *destination,
                         uint64_t length) {
  if (length == 0 || runs.empty() || offset >= runs.back().start + runs.back().length) return 0;
  size_t r = size_t(std::upper_bound(runs.begin(), runs.end(), offset,
                                     [](uint64_t o, const stream_run &run) { return o < run.start; }) -
                    runs.begin()) -
             1;
  uint8_t *out = static_cast<uint8_t *>(destination);
  uint64_t done = 0;
  for (; r < runs.size() && done < length; ++r) {
    const stream_run &run = runs[r];
    const uint64_t within = offset + done - run.start;
    const uint64_t n = std::min(run.length - within, length - done);
    if (run.memory)
      std::memcpy(out + done, run.memory + within, size_t(n));
    else if (!run.read(run.user, run.source_offset + within, out + done, n))
      return -1;
    done += n;
  }
  return int64_t(done);
}

extern "C" {

stream_pack *stream_pack_open(stream_read_fn read, void *user, uint64_t size,
                              const stream_restored_sample *restored, uint32_t restored_count,
                              const stream_caption_fix *fixes, uint32_t fix_count,
                              stream_pack_stats_t *stats) {
  // The counts reach the caller only with a finished view; after a failure stats holds zeros.
  stream_pack_stats_t counts{};
  if (stats) *stats = counts;
  try {
    stream_pack *view = open_view(read, user, size, restored, restored_count, fixes, fix_count, counts);
    if (view && stats) *stats = counts;
    return view;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int64_t stream_pack_read(stream_pack *view, uint64_t offset, void *destination, uint64_t length) {
  if (!view || offset >= view->size) return 0;
  return stream_runs_read(view->runs, offset, destination, length);
}

uint64_t stream_pack_size(const stream_pack *view) {
  return view ? view->size : 0;
}

void stream_pack_close(stream_pack *view) {
  delete view;
}

int stream_pack_serves_named(const char *path, const char *name, uint32_t access, uint32_t flags) {
  if (!path || !name || !(access & 0x80000000u) || (flags & 0x40000000u)) return 0;
  const char *last = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  for (; *last && *name; ++last, ++name) {
    const char c = *last >= 'A' && *last <= 'Z' ? char(*last + 32) : *last;
    if (c != *name) return 0;
  }
  // Both have to end together, so "stream.kva.bak" does not match "stream.kva".
  return *last == 0 && *name == 0;
}

int stream_pack_serves_open(const char *path, uint32_t access, uint32_t flags) {
  return stream_pack_serves_named(path, "stream.kva", access, flags);
}

}  // extern "C"
