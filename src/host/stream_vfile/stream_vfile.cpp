// The catalog of restored samples and caption fixes, the virtual files and the merge of a
// custom level's sound packs.
#include "stream_vfile.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_game_version.h"
#include "dvh_l10n.h"
#include "dvh_l10n_tables.h"
#include "dvh_tr.h"
#include "lx_paths.h"
#include "stream_runs.h"

namespace {

// The index is the kind used throughout: 0 stream, 1 effects, 2 ambient.
constexpr const char *k_pack_names[3] = {"stream.kva", "effects.kva", "ambient.kva"};
constexpr uint64_t kMaxPackSize = 0xFFFFFFF0u;
constexpr size_t kMaxSamples = 16, kMaxCaptionBlock = 8192, kLineBuffer = 512;

uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Filled once under the once flag and afterwards read without a lock, so nothing may change the
// samples or fixes later. The counters are atomic because they go on changing as files open and
// close. fixes points into fix_blocks, which owns the bytes.
struct Catalog {
  std::once_flag once;
  stream_log_fn log = nullptr;
  dvh_restored_sample_t samples[kMaxSamples] = {};
  stream_restored_sample restored[kMaxSamples] = {};
  uint32_t restored_count = 0;
  std::vector<stream_caption_fix> fixes;
  std::vector<std::unique_ptr<uint8_t[]>> fix_blocks;
  std::atomic<uint32_t> live{0}, opened{0};
  std::atomic<uint32_t> merges_logged[3] = {};
} s_catalog;

// Does nothing without a log function; text longer than the buffer is cut off.
__attribute__((format(printf, 1, 2))) void say(const char *format, ...) {
  if (!s_catalog.log) return;
  // Room for a level file's whole path (add_extras reads up to 1024 bytes of it) and the words.
  char text[1024 + 256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s_catalog.log(text);
}

// Turns one subtitle of the stream pack into a caption block. Other kinds, a line count out of
// range, or a single line that cannot be converted drop the whole caption, and the player's own
// one stays.
void add_caption(void *, const char *kind, uint32_t id, uint32_t line_count, const uint32_t *values,
                 const char *const *lines) {
  if (std::strcmp(kind, "stream") != 0 || line_count < 1 || line_count > DVH_CAPTION_MAX_LINES) return;
  try {
    // Sized before the loop, because texts points into these strings: if the vector grew, short
    // strings would move and the pointers would dangle.
    std::vector<std::string> converted(line_count);
    std::vector<const char *> texts(line_count);
    for (uint32_t i = 0; i < line_count; ++i) {
      char buffer[kLineBuffer];
      if (dvh_utf8_to_cp(1252, lines[i], buffer, sizeof buffer) < 0) return;
      converted[i] = buffer;
      texts[i] = converted[i].c_str();
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[kMaxCaptionBlock]);
    const uint32_t size = dvh_caption_build(line_count, values, texts.data(), block.get(), kMaxCaptionBlock);
    if (size == 0) return;
    if (s_catalog.fixes.capacity() == 0) s_catalog.fixes.reserve(512);
    s_catalog.fixes.push_back({id, block.get(), size});
    s_catalog.fix_blocks.push_back(std::move(block));
  } catch (const std::bad_alloc &) {
  }
}

// Pairs each manifest row with its embedded record, then reads the English subtitles. A malformed
// manifest gives a negative n, so the loop does not run, but the captions are still built.
void build_catalog() {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  if (restored_audio_asset("restored_audio.manifest.txt", &bytes, &size)) {
    const int n =
        dvh_restored_parse(reinterpret_cast<const char *>(bytes), size, s_catalog.samples, kMaxSamples);
    if (n < 0) say("the restored audio manifest is malformed: nothing is restored");
    for (int i = 0; i < n; ++i) {
      const dvh_restored_sample_t &sample = s_catalog.samples[i];
      const uint8_t *record = nullptr;
      size_t record_size = 0;
      // The size has to agree with the manifest. A sample that fails is left out and the others
      // stay, so restored has no gaps and its indexes may differ from those of samples.
      if (restored_audio_asset(sample.file, &record, &record_size) && record_size == sample.record)
        s_catalog.restored[s_catalog.restored_count++] = {sample.id, record, record_size, sample.replaces};
      else
        say("restored sample %s: its record is missing or the wrong size", sample.name);
    }
  }
  if (l10n_asset("en", "subtitles", &bytes, &size))
    dvh_l10n_read_subtitles(bytes, size, add_caption, nullptr);
}

// Reads through a corrected view: true only when every byte arrives.
int view_read(void *user, uint64_t offset, void *destination, uint64_t length) {
  // stream_pack_read may return fewer bytes at the end of the view, while a stream_read_fn must
  // deliver the full length; comparing the counts turns a short read into a failure.
  return stream_pack_read(static_cast<stream_pack *>(user), offset, destination, length) == int64_t(length);
}

// The file handle itself travels in the user pointer; nothing is dereferenced or owned.
int level_read(void *user, uint64_t offset, void *destination, uint64_t length) {
  return dvh_fs_read_at(dvh_fs_file_t(reinterpret_cast<uintptr_t>(user)), offset, destination,
                        size_t(length));
}

}  // namespace

// ---- The merge --------------------------------------------------------------------------

struct kva_merge {
  // Runs point into directory and impacts, so neither vector may be resized once the runs are
  // laid. The merge copies the source descriptions but does not own what their user pointers stand
  // for: close the merge before those.
  std::vector<stream_source_t> sources;
  std::vector<stream_run> runs;
  std::vector<uint8_t> directory, impacts;
  uint64_t size = 0;
};

namespace {

struct PackInfo {
  // Stays false unless the header and the directory pass; until then the other fields must not be
  // relied on.
  bool readable = false;
  uint8_t header[STREAM_PACK_HEADER];
  uint32_t count = 0;  // by the count at offset 20
  uint32_t impacts = 0, impact_offset = 0;
  std::vector<uint8_t> entries;
};

PackInfo read_pack(const stream_source_t &s) {
  PackInfo p;
  if (!s.read || s.size < STREAM_PACK_HEADER || s.size > kMaxPackSize ||
      !s.read(s.user, 0, p.header, STREAM_PACK_HEADER))
    return p;
  p.count = get32(p.header + 20);
  p.impacts = get32(p.header + 12);
  p.impact_offset = get32(p.header + 16);
  // With 10 impact records, 1520 bytes have to fit from impact_offset on. Without impact records
  // the offset is not looked at. The sums are 64 bits wide, so large 32-bit values cannot wrap
  // past the test.
  if (get32(p.header) != STREAM_PACK_VERSION || get32(p.header + 8) != STREAM_PACK_HEADER || p.count < 1 ||
      p.count > STREAM_PACK_MAX_ENTRIES ||
      s.size < STREAM_PACK_HEADER + uint64_t(STREAM_PACK_ENTRY) * p.count ||
      p.impacts > STREAM_PACK_MAX_IMPACTS ||
      (p.impacts && s.size < uint64_t(p.impact_offset) + uint64_t(STREAM_PACK_IMPACT_RECORD) * p.impacts))
    return p;
  p.entries.resize(size_t(STREAM_PACK_ENTRY) * p.count);
  p.readable = s.read(s.user, STREAM_PACK_HEADER, p.entries.data(), p.entries.size()) != 0;
  return p;
}

// Accepts an entry when its payload starts behind the 36-byte record header, inside the record,
// and the record ends within its own file.
bool entry_valid(const uint8_t *e, uint64_t source_size) {
  const uint32_t payload = get32(e + 28), record_size = get32(e + 8);
  return payload >= STREAM_PACK_RECORD_HEADER && record_size >= payload &&
         uint64_t(get32(e + 4)) + record_size <= source_size;
}

// The merged directory: its entries and where each sample id stands in it.
struct Directory {
  std::vector<uint8_t> entries;
  // Byte positions rather than pointers, since entries is reallocated as it grows. An id maps to a
  // list because the base may hold it more than once.
  std::unordered_map<uint32_t, std::vector<size_t>> at;
  explicit Directory(const std::vector<uint8_t> &base) : entries(base) {
    for (size_t i = 0; i < entries.size(); i += STREAM_PACK_ENTRY) at[get32(&entries[i])].push_back(i);
  }
  uint32_t count() const { return uint32_t(entries.size() / STREAM_PACK_ENTRY); }
};

// Lays one later source's entries over the merged directory: same ids are overwritten, new ids
// appended while the directory has room. The counts of what happened.
void lay_over(Directory &merged, const PackInfo &p, uint64_t source_size, uint32_t shift,
              kva_merge_stats_t &counts) {
  for (uint32_t i = 0; i < p.count; ++i) {
    uint8_t e[STREAM_PACK_ENTRY];
    // Worked on as a copy: open_merge lays the same pack twice and needs its offsets unshifted the
    // second time.
    std::memcpy(e, &p.entries[size_t(i) * STREAM_PACK_ENTRY], STREAM_PACK_ENTRY);
    if (!entry_valid(e, source_size)) {
      ++counts.refused;
      continue;
    }
    // The source's offsets count from its own start. A record at 5000 in a file placed at 2000000
    // ends up at 2005000.
    put32(e + 4, get32(e + 4) + shift);
    std::vector<size_t> &places = merged.at[get32(e)];
    if (!places.empty()) {
      // Every slot with this id is overwritten, so whichever one a lookup finds gives the new
      // sample. It counts as one replacement, and a later source wins over an earlier one.
      for (size_t at : places) std::memcpy(&merged.entries[at], e, STREAM_PACK_ENTRY);
      ++counts.replaced;
    } else if (merged.count() < STREAM_PACK_MAX_ENTRIES) {
      // The position is noted before the insert, while the size is still the new entry's start. A
      // later entry with the same id then replaces this one.
      places.push_back(merged.entries.size());
      merged.entries.insert(merged.entries.end(), e, e + STREAM_PACK_ENTRY);
      ++counts.added;
    } else {
      ++counts.refused;  // an untrusted pack never grows the directory past what the game reads
    }
  }
}

// Source 0 is the base and must be readable. A later source that cannot be read counts as one
// refusal and is left out of the rest.
kva_merge *open_merge(const stream_source_t *sources, uint32_t count, kva_merge_stats_t &stats) {
  if (!sources || count == 0) return nullptr;
  auto merge = std::make_unique<kva_merge>();
  merge->sources.assign(sources, sources + count);
  std::vector<PackInfo> packs;
  for (uint32_t i = 0; i < count; ++i) {
    packs.push_back(read_pack(sources[i]));
    if (i == 0 && !packs[0].readable) return nullptr;
    if (i > 0 && !packs[i].readable) ++stats.refused;
  }
  const PackInfo &base = packs[0];
  // First pass: the final entry count.
  kva_merge_stats_t first{};
  uint32_t total;
  {
    // A trial run with shift 0, because the records' final offsets depend on the directory's size,
    // and that is known only after the ids are compared. Its counts are thrown away.
    Directory merged(base.entries);
    for (uint32_t i = 1; i < count; ++i)
      if (packs[i].readable) lay_over(merged, packs[i], sources[i].size, 0, first);
    total = merged.count();
  }
  // How far the base's data moves: a base of 100 entries and a total of 103 give 3 * 56 = 168
  // bytes.
  const uint64_t growth = uint64_t(STREAM_PACK_ENTRY) * (total - base.count);
  // Second pass: the base's entries moved by the growth, then each later source's whole file.
  Directory merged(base.entries);
  for (size_t at = 0; at < merged.entries.size(); at += STREAM_PACK_ENTRY)
    put32(&merged.entries[at + 4], uint32_t(get32(&merged.entries[at + 4]) + growth));
  const uint64_t base_dir_end = STREAM_PACK_HEADER + uint64_t(STREAM_PACK_ENTRY) * base.count;
  const uint64_t dir_length = STREAM_PACK_HEADER + uint64_t(STREAM_PACK_ENTRY) * total;
  // Where the first later source begins. A 10000-byte base with 100 entries growing to 103 has a
  // directory of 5792 bytes and 4376 bytes of data after it, so this is 10168.
  uint64_t position = dir_length + (sources[0].size - base_dir_end);
  std::vector<uint64_t> starts(count, 0);
  kva_merge_stats_t second{};
  for (uint32_t i = 1; i < count; ++i) {
    if (!packs[i].readable) continue;
    starts[i] = position;
    // The whole file goes in, with its header and directory, so that one shift fits all its
    // records. The embedded directory is not referred to by the merged one.
    position += sources[i].size;
    // Checked before lay_over, whose shifted offsets then stay within 32 bits.
    if (position > kMaxPackSize) return nullptr;
    lay_over(merged, packs[i], sources[i].size, uint32_t(starts[i]), second);
  }
  // Both passes must agree on the count, since growth and dir_length were computed from the first.
  if (merged.count() != total) return nullptr;
  stats.added = second.added;
  stats.replaced = second.replaced;
  // Added to, not assigned: it already holds the sources that could not be read.
  stats.refused += second.refused;

  // Impact records: every readable source's, in order, while the total stays within the cap.
  uint64_t impacts = base.impacts;
  std::vector<uint32_t> taken(count, 0);
  taken[0] = base.impacts;
  for (uint32_t i = 1; i < count; ++i) {
    if (!packs[i].readable || packs[i].impacts == 0) continue;
    // A source's impact records are taken whole or not at all. With 65000 so far, 600 more would
    // pass 65536 and are refused, while a later source with 500 still fits.
    if (impacts + packs[i].impacts > STREAM_PACK_MAX_IMPACTS) {
      ++stats.refused;
      continue;
    }
    taken[i] = packs[i].impacts;
    impacts += packs[i].impacts;
  }
  merge->directory.resize(size_t(dir_length));
  uint8_t *h = merge->directory.data();
  std::memcpy(h, base.header, STREAM_PACK_HEADER);
  // The header carries two counts. This one grows by the added entries and keeps any difference
  // the base had; the one at 20 gives the directory's real length.
  put32(h + 4, get32(base.header + 4) + stats.added);
  put32(h + 20, total);
  put32(h + 12, uint32_t(impacts));
  // Holds when no impact records are added: the base's table merely moves with its data.
  put32(h + 16, uint32_t(base.impact_offset + growth));
  std::memcpy(h + STREAM_PACK_HEADER, merged.entries.data(), merged.entries.size());
  // The header has room for one table offset, so added records need a new table in one piece. It
  // starts with the base's records and goes after the last source; the base's old table stays in
  // the file, no longer referred to.
  if (impacts > base.impacts) {
    if (position + STREAM_PACK_IMPACT_RECORD * impacts > kMaxPackSize) return nullptr;
    merge->impacts.resize(size_t(STREAM_PACK_IMPACT_RECORD * impacts));
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t length = size_t(STREAM_PACK_IMPACT_RECORD) * taken[i];
      // Sources that were unreadable or over the limit have taken at 0 and are not read. A failing
      // read gives up the whole merge.
      if (length && !sources[i].read(sources[i].user, packs[i].impact_offset, &merge->impacts[at], length))
        return nullptr;
      at += length;
    }
    // Replaces the offset written above. position is still the end of the last source, which is
    // where the last run puts the table.
    put32(h + 16, uint32_t(position));
    stats.impacts_added = uint32_t(impacts - base.impacts);
  }

  uint64_t start = 0;
  // Adds the next run at the current end; an empty one is dropped, so a merge without new impact
  // records gets no run for them.
  const auto add_run = [&](uint64_t length, const uint8_t *memory, const stream_source_t *source,
                           uint64_t offset) {
    if (length == 0) return;
    merge->runs.push_back(
        {start, length, memory, source ? source->read : nullptr, source ? source->user : nullptr, offset});
    start += length;
  };
  // The runs follow the order in which position was advanced: directory, base data, later sources,
  // impact table. Any other order would break the offsets already written.
  add_run(dir_length, merge->directory.data(), nullptr, 0);
  add_run(sources[0].size - base_dir_end, nullptr, &merge->sources[0], base_dir_end);
  for (uint32_t i = 1; i < count; ++i)
    if (packs[i].readable) add_run(sources[i].size, nullptr, &merge->sources[i], 0);
  add_run(merge->impacts.size(), merge->impacts.data(), nullptr, 0);
  merge->size = start;
  return merge.release();
}

}  // namespace

// ---- Virtual files ----------------------------------------------------------------------

struct stream_vfile {
  // One open handle, in one of three forms: a memory block, a merge, or the corrected view alone.
  // When both view and merge are set, reads go through the merge, which uses the view as its base.
  stream_pack *view = nullptr;
  kva_merge *merge = nullptr;
  dvh_fs_file_t level_files[STREAM_VFILE_MAX_LEVEL_FILES] = {};
  uint32_t level_count = 0;
  // Kept without a lock, so two threads must not read or seek the same handle at once.
  uint64_t position = 0;
  void *memory = nullptr;
  uint64_t memory_size = 0;
  bool is_memory = false;
};

namespace {

// The merge goes first, because its runs read through the level files and the view. The final
// decrement pairs with the increment made when the file was created.
void free_file(stream_vfile *file) {
  kva_merge_close(file->merge);
  for (uint32_t i = 0; i < file->level_count; ++i) dvh_fs_close(file->level_files[i]);
  stream_pack_close(file->view);
  std::free(file->memory);
  delete file;
  s_catalog.live.fetch_sub(1);
}

// Builds the source list with the corrected view, or the file as it is, in front and the level's
// files after it, then merges them. It reports success through file->merge, which stays null when
// there is nothing to add or the merge fails.
void add_extras(stream_vfile *file, int kind, int own, stream_read_fn read, void *user, uint64_t size) {
  std::vector<stream_source_t> sources;
  if (file->view)
    sources.push_back({view_read, file->view, stream_pack_size(file->view)});
  else
    sources.push_back({read, user, size});
  char path[1024];
  // The limit is on files opened, not on n, so a file that cannot be read takes up no place.
  for (int n = 0; file->level_count < STREAM_VFILE_MAX_LEVEL_FILES; ++n) {
    if (!dvh_custom_level_kva(kind, n, path, sizeof path)) break;
    uint64_t file_size = 0;
    const dvh_fs_file_t f = dvh_fs_open_read(path, &file_size);
    if (!f) {
      say("custom level: %s cannot be read", path);
      continue;
    }
    // Handed to file before the list grows: if push_back throws, free_file still closes the
    // handle.
    file->level_files[file->level_count++] = f;
    sources.push_back({level_read, reinterpret_cast<void *>(uintptr_t(f)), file_size});
  }
  if (file->level_count == 0) return;
  kva_merge_stats_t stats{};
  file->merge = kva_merge_open(sources.data(), uint32_t(sources.size()), &stats);
  // The level files stay open until the handle is closed, and a corrected view, if there is one,
  // goes on serving without them.
  if (!file->merge) {
    say("custom level: its sound files could not be added to %s", k_pack_names[kind]);
    return;
  }
  // One line per kind for the life of the process; later merges of that kind are not reported.
  if (s_catalog.merges_logged[kind].fetch_add(1) == 0)
    say("custom level: %u sound file(s) added to %s%s: %u samples added, %u replaced%s, %u refused",
        file->level_count, own ? "its own " : "", k_pack_names[kind], stats.added, stats.replaced,
        stats.impacts_added ? ", impact sounds too" : "", stats.refused);
}

}  // namespace

extern "C" {

// The first call decides the log function for good, and later ones change nothing. The opening
// functions call this with null, so a caller that wants messages has to come before them.
void stream_catalog_init(stream_log_fn log) {
  std::call_once(s_catalog.once, [log] {
    s_catalog.log = log;
    build_catalog();
  });
}

stream_pack *stream_catalog_open_pack(stream_read_fn read, void *user, uint64_t size) {
  stream_catalog_init(nullptr);
  return stream_pack_open(read, user, size, s_catalog.restored, s_catalog.restored_count,
                          s_catalog.fixes.data(), uint32_t(s_catalog.fixes.size()), nullptr);
}

uint32_t stream_catalog_audio_count(void) {
  return s_catalog.restored_count;
}
uint32_t stream_catalog_caption_count(void) {
  return uint32_t(s_catalog.fixes.size());
}

// Returns the kind to open virtually, or -1 to leave the file alone. The player's own stream pack
// qualifies without any level file, because its captions and samples are corrected anyway; the
// others need at least one sound file from the level.
int stream_vfile_kind(const char *path, uint32_t access, uint32_t flags, int from_overlay) {
  for (int kind = 0; kind < 3; ++kind) {
    if (!stream_pack_serves_named(path, k_pack_names[kind], access, flags)) continue;
    if (kind == 0 && !from_overlay) return 0;
    char level_path[1024];
    return dvh_custom_level_kva(kind, 0, level_path, sizeof level_path) ? kind : -1;
  }
  return -1;
}

// A null result means the caller should read the original file; that covers a bad kind, the handle
// limit, lack of memory and having nothing to add.
stream_vfile *stream_vfile_open_kind(int kind, int from_overlay, stream_read_fn read, void *user,
                                     uint64_t size) {
  if (kind < 0 || kind > 2) return nullptr;
  stream_catalog_init(nullptr);
  if (s_catalog.live.load() >= STREAM_VFILE_MAX_LIVE) {
    say("%s: more than %d handles open, this one reads the player's file as it is", k_pack_names[kind],
        STREAM_VFILE_MAX_LIVE);
    return nullptr;
  }
  stream_vfile *file = new (std::nothrow) stream_vfile;
  if (!file) return nullptr;
  // Counted before the work starts, because the failure path ends in free_file, which counts down.
  s_catalog.live.fetch_add(1);
  try {
    // Effects, ambient and a level's own stream pack get no corrections, so without a merge there
    // is nothing to serve and the handle is dropped.
    if (kind != 0 || from_overlay) {
      add_extras(file, kind, from_overlay, read, user, size);
      if (file->merge) return file;
    } else {
      stream_pack_stats_t stats{};
      file->view = stream_pack_open(read, user, size, s_catalog.restored, s_catalog.restored_count,
                                    s_catalog.fixes.data(), uint32_t(s_catalog.fixes.size()), &stats);
      if (!file->view)
        say("Stream.kva is not a readable KVA: it plays as it is");
      else
        add_extras(file, 0, 0, read, user, size);
      // The view alone is enough here: a failed merge costs the level's sounds but keeps the
      // corrections.
      if (file->view || file->merge) {
        if (s_catalog.opened.fetch_add(1) == 0)
          say("Stream.kva: %u captions corrected, %u restored samples added, %u replaced, %u left as in the "
              "player's file",
              stats.captions_corrected, stats.restored_added, stats.restored_replaced,
              stats.restored_refused);
        return file;
      }
    }
  } catch (const std::bad_alloc &) {
  }
  // Reached when there is nothing to serve and after a failed allocation alike; it releases
  // whatever was opened so far.
  free_file(file);
  return nullptr;
}

stream_vfile *stream_vfile_open(stream_read_fn read, void *user, uint64_t size) {
  return stream_vfile_open_kind(0, 0, read, user, size);
}

// Takes over block, which has to come from malloc, and frees it even when the handle cannot be
// made. These handles count as live but are not held to the limit.
stream_vfile *stream_vfile_open_memory(void *block, uint64_t size) {
  if (!block) return nullptr;
  stream_vfile *file = new (std::nothrow) stream_vfile;
  if (!file) {
    std::free(block);
    return nullptr;
  }
  s_catalog.live.fetch_add(1);
  file->memory = block;
  file->memory_size = size;
  file->is_memory = true;
  return file;
}

// Returns 1 with got at 0 at the end of the file, and 0 for a failure, which leaves the position
// alone. With 100 bytes and the position at 90, a read of 50 gives 10, and the next one gives 0.
int stream_vfile_read(stream_vfile *file, void *destination, uint64_t length, uint64_t *got) {
  if (got) *got = 0;
  if (!file) return 0;
  const uint64_t size = stream_vfile_size(file);
  if (file->position >= size || length == 0) return 1;
  int64_t n;
  if (file->is_memory) {
    n = int64_t(std::min(length, size - file->position));
    std::memcpy(destination, static_cast<uint8_t *>(file->memory) + file->position, size_t(n));
  } else if (file->merge) {
    n = kva_merge_read(file->merge, file->position, destination, length);
  } else {
    n = stream_pack_read(file->view, file->position, destination, length);
  }
  if (n < 0) return 0;
  file->position += uint64_t(n);
  if (got) *got = uint64_t(n);
  return 1;
}

// whence 0 counts from the start, 1 from the current position and 2 from the end. A target below 0
// is refused and the position stays; one past the end is accepted, and reads there give no bytes.
int stream_vfile_seek(stream_vfile *file, int64_t distance, int whence, uint64_t *new_position) {
  if (!file || whence < 0 || whence > 2) return 0;
  const int64_t from = whence == 0   ? 0
                       : whence == 1 ? int64_t(file->position)
                                     : int64_t(stream_vfile_size(file));
  const int64_t target = from + distance;
  if (target < 0) return 0;
  file->position = uint64_t(target);
  if (new_position) *new_position = file->position;
  return 1;
}

// A merge is asked before the view, in the same order as in stream_vfile_read, so that both speak
// of the same contents.
uint64_t stream_vfile_size(const stream_vfile *file) {
  if (!file) return 0;
  if (file->is_memory) return file->memory_size;
  return file->merge ? kva_merge_size(file->merge) : stream_pack_size(file->view);
}

uint64_t stream_vfile_position(const stream_vfile *file) {
  return file ? file->position : 0;
}

void stream_vfile_close(stream_vfile *file) {
  if (file) free_file(file);
}

uint32_t stream_vfile_live(void) {
  return s_catalog.live.load();
}
// Counts successful opens of the player's stream pack; other kinds, a level's own pack and memory
// files are not included.
uint32_t stream_vfile_opened_total(void) {
  return s_catalog.opened.load();
}

kva_merge *kva_merge_open(const stream_source_t *sources, uint32_t count, kva_merge_stats_t *stats) {
  kva_merge_stats_t counts{};
  if (stats) *stats = counts;
  // An allocation failure ends here as a null result, so no exception crosses the C interface;
  // stats then holds zeros.
  try {
    kva_merge *merge = open_merge(sources, count, counts);
    if (merge && stats) *stats = counts;
    return merge;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int64_t kva_merge_read(kva_merge *merge, uint64_t offset, void *destination, uint64_t length) {
  return merge ? stream_runs_read(merge->runs, offset, destination, length) : 0;
}

uint64_t kva_merge_size(const kva_merge *merge) {
  return merge ? merge->size : 0;
}

// Frees the directory, the impact table and the runs; the sources stay open and remain the
// caller's to close.
void kva_merge_close(kva_merge *merge) {
  delete merge;
}

}  // extern "C"
