// The corrected view of the stream pack, the catalog over the linked fixture tables, the
// virtual files and the merge of a custom level's packs (a fake level's files).
#include "stream_vfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_l10n_tables.h"
#include "dvh_tr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Filled by the callback given to stream_catalog_init, which takes no user pointer and so needs a
// global to write to.
std::vector<std::string> g_log;
// Indexed by the kind that stream_vfile_kind returns: 0 for stream.kva, 1 for effects.kva.
// dvh_custom_level_kva at the end of the file hands these paths to the code under test.
std::vector<std::string> g_level[3];  // the fake level's sound files per pack kind

// A file that cannot be opened gives an empty result and no failure, so a test that relies on
// refusal must check for empty first.
Bytes file(const std::string &name) {
  std::ifstream in(std::string(DVH_SOUND_PACKS_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string path(const std::string &name) {
  return std::string(DVH_SOUND_PACKS_DIR) + "/" + name;
}

// There is no bounds check: `at` + 4 must not pass the end of the bytes.
uint32_t get32(const Bytes &b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// The limit is the real size of the bytes, which may be smaller than the size told to the opener;
// the failing source test relies on that.
int read_bytes(void *user, uint64_t offset, void *out, uint64_t length) {
  const Bytes *b = static_cast<const Bytes *>(user);
  if (offset + length > b->size()) return 0;
  std::memcpy(out, b->data() + offset, length);
  return 1;
}

// Uses EXPECT because a fatal ASSERT can only stand in a function that returns void. After a
// failed read the caller still gets a buffer of full size.
Bytes all_of(stream_pack *view) {
  Bytes out(stream_pack_size(view));
  EXPECT_EQ(stream_pack_read(view, 0, out.data(), out.size()), int64_t(out.size()));
  return out;
}

Bytes all_of(kva_merge *merge) {
  Bytes out(kva_merge_size(merge));
  EXPECT_EQ(kva_merge_read(merge, 0, out.data(), out.size()), int64_t(out.size()));
  return out;
}

// Looks for the part anywhere in any line, so the order of the lines is not checked.
bool logged(const std::string &part) {
  for (const std::string &line : g_log)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// A record as the fixture script writes it: a caption-less header over a payload.
Bytes record(const Bytes &payload) {
  // The 4-byte mark and these eight 4-byte fields make the 36-byte header. The second field, at
  // byte 8 of the record, is where the payload starts: 36, as no caption lies between. A 6-byte
  // payload gives a record of 42 bytes.
  const uint32_t fields[] = {110,   36,    0, uint32_t(payload.size()), uint32_t(payload.size()),
                             22050, 0x110, 36};
  Bytes r(36 + payload.size(), 0);
  std::memcpy(r.data(), "WBOR", 4);
  std::memcpy(r.data() + 4, fields, sizeof fields);
  std::copy(payload.begin(), payload.end(), r.begin() + 36);
  return r;
}

// The catalog is set up once for the suite, while the log and the level's files are emptied before
// each case. Files left in g_level would be merged into the stream pack that a later case opens.
struct StreamPack : ::testing::Test {
  static void SetUpTestSuite() {
    stream_catalog_init([](const char *text) { g_log.push_back(text); });
  }
  void SetUp() override {
    g_log.clear();
    for (auto &k : g_level) k.clear();
  }
  // GoogleTest builds a new fixture object for each case, so a case may change its copy freely.
  Bytes stream = file("stream.kva");
};

TEST_F(StreamPack, MalformedPacksAreRefused) {
  for (const char *name :
       {"bad_version.kva", "bad_directory.kva", "count0.kva", "count8193.kva", "short.kva"}) {
    Bytes b = file(name);
    ASSERT_FALSE(b.empty()) << name;
    EXPECT_EQ(stream_pack_open(read_bytes, &b, b.size(), nullptr, 0, nullptr, 0, nullptr), nullptr) << name;
    EXPECT_EQ(stream_vfile_open(read_bytes, &b, b.size()), nullptr) << name;
  }
  EXPECT_TRUE(logged("Stream.kva is not a readable KVA: it plays as it is"));
  // A refused open must not leave a handle counted.
  EXPECT_EQ(stream_vfile_live(), 0u);
  // A record running past the end: the pack still reads, its caption scan counts it malformed
  // and a merge refuses the entry.
  Bytes cut = file("past_end.kva");
  uint32_t counts[4];
  ASSERT_EQ(dvh_kva_captions(read_bytes, &cut, cut.size(), nullptr, nullptr, counts), 1);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[3], 1u);
  const stream_source_t sources[] = {{read_bytes, &stream, stream.size()}, {read_bytes, &cut, cut.size()}};
  kva_merge_stats_t stats;
  kva_merge *merge = kva_merge_open(sources, 2, &stats);
  ASSERT_NE(merge, nullptr);
  // The broken entry does not stop the others of its pack: two still replace entries of the base,
  // and only the third is refused.
  EXPECT_EQ(stats.replaced, 2u);
  EXPECT_EQ(stats.refused, 1u);
  kva_merge_close(merge);
}

TEST_F(StreamPack, WithoutRowsTheViewIsTheFileByteForByte) {
  stream_pack *view = stream_pack_open(read_bytes, &stream, stream.size(), nullptr, 0, nullptr, 0, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(all_of(view), stream);
  Bytes tail(8);
  // Reading at the end gives 0 and reading across it gives the bytes that are left, 3 of the 8
  // asked for; neither is an error.
  EXPECT_EQ(stream_pack_read(view, stream.size(), tail.data(), 8), 0);
  EXPECT_EQ(stream_pack_read(view, stream.size() - 3, tail.data(), 8), 3);
  stream_pack_close(view);
}

TEST_F(StreamPack, AnAddedSampleMovesEveryRecordAndTheImpactsBy56) {
  const Bytes added = record({1, 2, 3, 4, 5, 6});
  // The pack has no entry with this code, so the row is added and nothing is replaced; the "-"
  // names no sample to replace.
  const stream_restored_sample row = {0xABCD0001u, added.data(), added.size(), "-"};
  stream_pack_stats_t stats;
  stream_pack *view = stream_pack_open(read_bytes, &stream, stream.size(), &row, 1, nullptr, 0, &stats);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(stats.restored_added, 1u);
  const Bytes v = all_of(view);
  const uint32_t n = get32(stream, 4);
  // The entry count is stored twice, at bytes 4 and 20 of the header, and both must grow.
  ASSERT_EQ(get32(v, 4), n + 1);
  EXPECT_EQ(get32(v, 20), n + 1);
  // The directory grows by one 56-byte entry, which pushes everything behind it back. With 3
  // entries it ended at 24 + 3 * 56 = 192 and now ends at 248. The number of impact records stays
  // the same.
  EXPECT_EQ(get32(v, 16), get32(stream, 16) + 56);
  EXPECT_EQ(get32(v, 12), get32(stream, 12));
  // The impact records sit where the header says.
  EXPECT_EQ(0, std::memcmp(&v[get32(v, 16)], &stream[get32(stream, 16)], 152 * get32(stream, 12)));
  // The stored offsets move by 56, while the bytes they lead to and their sizes stay the same.
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = 24 + 56 * i;
    EXPECT_EQ(get32(v, e + 4), get32(stream, e + 4) + 56);
    EXPECT_EQ(0, std::memcmp(&v[get32(v, e + 4)], &stream[get32(stream, e + 4)], get32(stream, e + 8)));
  }
  // The new entry comes after the old ones, which keep their places in the directory.
  const size_t e = 24 + 56 * n;
  EXPECT_EQ(get32(v, e), 0xABCD0001u);
  ASSERT_EQ(get32(v, e + 8), added.size());
  EXPECT_EQ(0, std::memcmp(&v[get32(v, e + 4)], added.data(), added.size()));
  // Bytes 20 to 55 of an entry are a copy of its record's 36-byte header and must agree with it.
  EXPECT_EQ(0, std::memcmp(&v[e + 20], added.data(), 36));
  stream_pack_close(view);
}

TEST_F(StreamPack, ReplacingNeedsTheDigestOfThePlayersSample) {
  const Bytes digest = file("wind_payload.sha256");
  const std::string good(digest.begin(), digest.end()), wrong(64, 'a');
  // The third entry, at 24 + 2 * 56 = 136.
  const uint32_t wind = get32(stream, 24 + 56 * 2);
  const Bytes replacement = record({9, 9, 9, 9});
  struct Case {
    const char *replaces;
    // The code is already in the pack, so "-" is refused just like a digest that does not match.
    // Only the digest of the sample that is there lets the row replace it.
    uint32_t replaced, refused;
  } cases[] = {{"-", 0, 1}, {wrong.c_str(), 0, 1}, {good.c_str(), 1, 0}};
  for (const Case &c : cases) {
    const stream_restored_sample row = {wind, replacement.data(), replacement.size(), c.replaces};
    const uint8_t fix_block[] = {13, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0};
    const stream_caption_fix fix = {wind, fix_block, sizeof fix_block};
    stream_pack_stats_t stats;
    stream_pack *view = stream_pack_open(read_bytes, &stream, stream.size(), &row, 1, &fix, 1, &stats);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(stats.restored_replaced, c.replaced);
    EXPECT_EQ(stats.restored_refused, c.refused);
    // Equal to c.refused because the fix applies exactly when the player's sample stays: 1 for the
    // first two rows, 0 for the third.
    EXPECT_EQ(stats.captions_corrected, c.refused) << "a fix for a replaced entry is ignored";
    const Bytes v = all_of(view);
    EXPECT_EQ(get32(v, 4), 3u) << "nothing added";
    const size_t e = 24 + 56 * 2;
    if (c.replaced) {
      EXPECT_EQ(Bytes(v.begin() + get32(v, e + 4), v.begin() + get32(v, e + 4) + get32(v, e + 8)),
                replacement);
    } else {
      // The player's payload under the fixed caption.
      const uint32_t at = get32(v, e + 4);
      // The caption lies between the header and the payload, so the payload offset at byte 8
      // becomes 36 + 13 = 49.
      EXPECT_EQ(get32(v, at + 8), 36u + sizeof fix_block);
      EXPECT_EQ(0, std::memcmp(&v[at + 36], fix_block, sizeof fix_block));
      // Byte 28 of the entry is byte 8 of the header copy that starts at 20: the old payload
      // offset. The rest of the old record after it is the payload, which must come through
      // unchanged.
      const uint32_t old_at = get32(stream, e + 4), old_payload = get32(stream, e + 28);
      const uint32_t payload = get32(stream, e + 8) - old_payload;
      EXPECT_EQ(get32(v, e + 8), 36u + sizeof fix_block + payload);
      EXPECT_EQ(0, std::memcmp(&v[at + 36 + sizeof fix_block], &stream[old_at + old_payload], payload));
    }
    stream_pack_close(view);
  }
}

TEST_F(StreamPack, AReadSpanningRunsAndAFailingSource) {
  const Bytes added = record({1, 2, 3, 4});
  const stream_restored_sample row = {0x1234u, added.data(), added.size(), ""};
  stream_pack *view = stream_pack_open(read_bytes, &stream, stream.size(), &row, 1, nullptr, 0, nullptr);
  ASSERT_NE(view, nullptr);
  const Bytes whole = all_of(view);
  // From inside the directory (memory) through the player's data (source) into the added record.
  const uint64_t from = 30, length = whole.size() - from - 2;
  Bytes part(length);
  ASSERT_EQ(stream_pack_read(view, from, part.data(), length), int64_t(length));
  EXPECT_EQ(0, std::memcmp(part.data(), &whole[from], length));
  Bytes shorter(stream.begin(), stream.end() - 1);  // the source now fails its last byte
  // Opened with the full size over bytes that are one short. The open still succeeds, since the
  // missing byte is only asked for by the read, which then gives -1 and not a short count.
  stream_pack *cut = stream_pack_open(read_bytes, &shorter, stream.size(), &row, 1, nullptr, 0, nullptr);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(stream_pack_read(cut, 0, part.data(), length), -1);
  stream_pack_close(cut);
  stream_pack_close(view);
}

TEST_F(StreamPack, ServedNames) {
  // The rows show the name being compared without regard to case, with either slash, and as the
  // whole last part of the path: "xstream.kva" and "stream.kva.bak" are not served. An access of
  // 0xC0000000 is served but 0x40000000 alone is not, and the same value among the flags refuses
  // the open as well.
  struct Case {
    const char *path;
    uint32_t access, flags;
    int served;
  } cases[] = {
      {"C:\\DATA\\STREAM.KVA", 0x80000000u, 0, 1}, {"data/Stream.kva", 0xC0000000u, 0, 1},
      {"C:\\DATA\\STREAM.KVA", 0x40000000u, 0, 0}, {"C:\\DATA\\STREAM.KVA", 0x80000000u, 0x40000000u, 0},
      {"stream.kva.bak", 0x80000000u, 0, 0},       {"xstream.kva", 0x80000000u, 0, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(stream_pack_serves_open(c.path, c.access, c.flags), c.served) << c.path;
  // 0 is a kind here, not a refusal; -1 means that the open is not served.
  EXPECT_EQ(stream_vfile_kind("C:\\Stream.kva", 0x80000000u, 0, 0), 0);
  EXPECT_EQ(stream_vfile_kind("C:\\Stream.kva", 0x40000000u, 0, 0), -1);
  EXPECT_EQ(stream_vfile_kind("C:\\Stream.kva", 0x80000000u, 0, 1), -1)
      << "the overlay's own, without level files";
  EXPECT_EQ(stream_vfile_kind("C:\\EFFECTS.KVA", 0x80000000u, 0, 0), -1);
  // The effects pack is only served once the level has files for it. The ambient pack stays
  // unserved, because files for one kind do not open another.
  g_level[1] = {path("level_sounds.kva")};
  EXPECT_EQ(stream_vfile_kind("C:\\EFFECTS.KVA", 0x80000000u, 0, 0), 1);
  EXPECT_EQ(stream_vfile_kind("C:\\ambient.kva", 0x80000000u, 0, 0), -1);
}

// The process's first two opens of the stream pack; the first alone is logged.
void OpenTwice(Bytes stream) {
  EXPECT_EQ(stream_catalog_audio_count(), 1u);
  EXPECT_EQ(stream_catalog_caption_count(), 1u) << "the effects caption is not the stream pack's";
  stream_vfile *file = stream_vfile_open(read_bytes, &stream, stream.size());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(
      logged("Stream.kva: 1 captions corrected, 1 restored samples added, 0 replaced, 0 left as in the "
             "player's file"));
  // The view is longer than the player's file, so the buffer takes its size from the handle and
  // not from `stream`.
  Bytes v(stream_vfile_size(file));
  uint64_t got = 0;
  // The return value only tells success; the number of bytes comes back in `got`.
  ASSERT_EQ(stream_vfile_read(file, v.data(), v.size(), &got), 1);
  EXPECT_EQ(got, v.size());
  // The corrected caption reads back through the pack's caption scan.
  std::vector<std::string> captions;
  uint32_t counts[4];
  ASSERT_EQ(dvh_kva_captions(
                read_bytes, &v, v.size(),
                [](void *u, uint32_t, const void *block, size_t length) {
                  // Two callbacks are nested: the scan hands over one caption block at a time, and
                  // dvh_caption_lines splits it into lines. `u` is passed on so that the inner one
                  // reaches `captions`. The text comes with its length, hence the pair.
                  dvh_caption_lines(
                      block, length,
                      [](void *u2, uint32_t, const char *t, size_t n) {
                        static_cast<std::vector<std::string> *>(u2)->push_back({t, n});
                      },
                      u);
                },
                &captions, counts),
            1);
  // The pack's 3 entries and the restored one.
  EXPECT_EQ(counts[0], 4u);
  // The captions come in directory order, so that of the added sample is last.
  EXPECT_EQ(captions, (std::vector<std::string>{"Hello there", "The wind.", "Restored line."}));
  // Emptied so that the check below sees only what the second open writes.
  g_log.clear();
  stream_vfile *second = stream_vfile_open(read_bytes, &stream, stream.size());
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(logged("Stream.kva:")) << "only the first open of the run is logged";
  EXPECT_EQ(stream_vfile_opened_total(), 2u);
  // Both handles were open at once, so the total is 2 while the live count goes back to 0.
  stream_vfile_close(second);
  stream_vfile_close(file);
  EXPECT_EQ(stream_vfile_live(), 0u);
}

// In a process of its own ("threadsafe" death tests run the case again in a fresh one): the
// counts and the log are the process's, whatever cases of this program opened the pack before.
TEST_F(StreamPack, TheCatalogCorrectsTheStreamPackOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The checks run in a child process, and their failures do not reach the parent by themselves.
  // The child therefore prints a verdict and exits with 0 either way; the pattern decides, as it
  // accepts nothing on stderr but "held". On a failure the collected log lines are printed too and
  // show up in the report.
  EXPECT_EXIT(
      {
        OpenTwice(stream);
        if (::testing::Test::HasFailure())
          for (const std::string &line : g_log) std::fprintf(stderr, "logged: %s\n", line.c_str());
        std::fprintf(stderr, "%s\n", ::testing::Test::HasFailure() ? "failed" : "held");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^held\n$");
}

TEST_F(StreamPack, SeeksMemoryFilesAndTheHandleLimit) {
  // The block is handed over to the virtual file: nothing here frees it after the open.
  char *block = static_cast<char *>(malloc(5));
  std::memcpy(block, "abcde", 5);
  stream_vfile *memory = stream_vfile_open_memory(block, 5);
  ASSERT_NE(memory, nullptr);
  uint64_t position = 0, got = 0;
  char out[8] = {};
  // Origin 2 counts from the end: 5 - 2 = 3, which leaves "de" to read. Asking for 8 bytes gives
  // those 2.
  ASSERT_EQ(stream_vfile_seek(memory, -2, 2, &position), 1);
  EXPECT_EQ(position, 3u);
  ASSERT_EQ(stream_vfile_read(memory, out, 8, &got), 1);
  EXPECT_EQ(std::string(out, got), "de");
  // Seeking past the end is allowed: 5 + 10 = 15. A read there succeeds with 0 bytes.
  EXPECT_EQ(stream_vfile_seek(memory, 10, 2, &position), 1);
  EXPECT_EQ(stream_vfile_read(memory, out, 8, &got), 1);
  EXPECT_EQ(got, 0u);
  // A target before the start is refused and leaves the position at 15; an unknown origin, 3, is
  // refused too.
  EXPECT_EQ(stream_vfile_seek(memory, -1, 0, &position), 0);
  EXPECT_EQ(stream_vfile_position(memory), 15u);
  EXPECT_EQ(stream_vfile_seek(memory, 0, 3, &position), 0);
  EXPECT_EQ(stream_vfile_open_memory(nullptr, 3), nullptr);

  // The memory file counts towards the limit, so 127 stream handles fill it up to 128.
  std::vector<stream_vfile *> open{memory};
  while (open.size() < STREAM_VFILE_MAX_LIVE) {
    open.push_back(stream_vfile_open(read_bytes, &stream, stream.size()));
    ASSERT_NE(open.back(), nullptr);
  }
  EXPECT_EQ(stream_vfile_open(read_bytes, &stream, stream.size()), nullptr)
      << "the 129th reads the real file";
  EXPECT_TRUE(logged("stream.kva: more than 128 handles open, this one reads the player's file as it is"));
  for (stream_vfile *f : open) stream_vfile_close(f);
  EXPECT_EQ(stream_vfile_live(), 0u);
}

TEST_F(StreamPack, LevelPacksReplaceAppendAndRefuse) {
  Bytes level = file("level_sounds.kva");
  const stream_source_t sources[] = {{read_bytes, &stream, stream.size()},
                                     {read_bytes, &level, level.size()}};
  kva_merge_stats_t stats;
  kva_merge *merge = kva_merge_open(sources, 2, &stats);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(stats.added, 1u);
  EXPECT_EQ(stats.replaced, 1u);
  EXPECT_EQ(stats.refused, 1u) << "the entry whose payload offset is 20";
  EXPECT_EQ(stats.impacts_added, 3u);
  const Bytes m = all_of(merge);
  // 3 entries of the base and 1 added; a replacement takes no new place.
  ASSERT_EQ(get32(m, 20), 4u);
  EXPECT_EQ(get32(m, 4), 4u);
  // The base's 2 impact records and the level's 3.
  EXPECT_EQ(get32(m, 12), 5u);
  const uint32_t impacts = get32(m, 16);
  EXPECT_EQ(0, std::memcmp(&m[impacts], &stream[get32(stream, 16)], 2 * 152));
  // The level's impact records follow the base's, 2 * 152 = 304 bytes further on, so the positions
  // of the base's records do not change.
  EXPECT_EQ(0, std::memcmp(&m[impacts + 2 * 152], &level[get32(level, 16)], 3 * 152));
  // Every merged entry points at the record it names.
  for (uint32_t i = 0; i < 4; ++i) {
    const size_t e = 24 + 56 * i;
    // The header copy in the entry must match the record it points to, for kept, replaced and
    // added entries alike.
    EXPECT_EQ(0, std::memcmp(&m[get32(m, e + 4)], &m[e + 20], 36)) << i;
  }
  // The level's first entry has taken the base's second place: a replacement stays where the old
  // entry was.
  EXPECT_EQ(get32(m, 24 + 56 * 1), get32(level, 24)) << "the door is the level's";
  EXPECT_EQ(get32(m, 24 + 56 * 1 + 8), get32(level, 24 + 8));
  kva_merge_close(merge);
  // Without any source there is no base, so no merge opens.
  EXPECT_EQ(kva_merge_open(sources + 1, 0, &stats), nullptr);
  Bytes bad = file("bad_version.kva");
  // An unreadable base refuses the whole merge, while an unreadable later pack only counts as one
  // refusal and is left out.
  const stream_source_t bad_base[] = {{read_bytes, &bad, bad.size()}, sources[1]};
  EXPECT_EQ(kva_merge_open(bad_base, 2, &stats), nullptr);
  const stream_source_t bad_later[] = {sources[0], {read_bytes, &bad, bad.size()}};
  merge = kva_merge_open(bad_later, 2, &stats);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(stats.refused, 1u);
  EXPECT_EQ(all_of(merge), stream) << "nothing merged: the base as it is";
  kva_merge_close(merge);
}

TEST_F(StreamPack, AMergeNeverPassesTheEntryOrImpactLimits) {
  Bytes many = file("level_many.kva"), impacts = file("level_impacts.kva");
  const stream_source_t sources[] = {{read_bytes, &stream, stream.size()},
                                     {read_bytes, &many, many.size()},
                                     {read_bytes, &impacts, impacts.size()}};
  kva_merge_stats_t stats;
  kva_merge *merge = kva_merge_open(sources, 3, &stats);
  ASSERT_NE(merge, nullptr);
  // The base holds 3 entries, so 8,189 fit before the directory is full.
  EXPECT_EQ(stats.added, 8192u - 3u);
  // The impact records of a pack are taken whole or not at all, and a refused set counts once
  // whatever its length.
  EXPECT_EQ(stats.impacts_added, 0u);
  EXPECT_EQ(stats.refused, 3u + 1u + 1u) << "three entries past 8,192, the thud, the impact records";
  Bytes header(24);
  ASSERT_EQ(kva_merge_read(merge, 0, header.data(), 24), 24);
  EXPECT_EQ(get32(header, 20), 8192u);
  EXPECT_EQ(get32(header, 4), 8192u);
  EXPECT_EQ(get32(header, 12), 2u) << "the base's impact records only";
  // Only the larger directory moves the impact records, by 8,189 * 56 = 458,584 bytes. The added
  // sample records lie behind them.
  EXPECT_EQ(get32(header, 16), get32(stream, 16) + 56u * (8192 - 3));
  // The header and directory, the base without its own 192 bytes of them, and the two level packs:
  // nothing may be stored twice.
  EXPECT_LE(kva_merge_size(merge),
            24 + 56ull * 8192 + (stream.size() - 24 - 56 * 3) + many.size() + impacts.size());
  const uint32_t counts_ok = dvh_kva_captions(
      [](void *u, uint64_t o, void *d, uint64_t n) {
        // kva_merge_read returns a byte count but the scan expects 1 or 0, so a short read has to
        // become 0.
        return int(kva_merge_read(static_cast<kva_merge *>(u), o, d, n) == int64_t(n));
      },
      merge, kva_merge_size(merge), nullptr, nullptr, nullptr);
  EXPECT_EQ(counts_ok, 1u) << "the game's own limits still read the merged pack";
  kva_merge_close(merge);
  // The impact records alone: a level pack at the limit over a base that has some.
  const stream_source_t just_impacts[] = {sources[0], sources[2]};
  merge = kva_merge_open(just_impacts, 2, &stats);
  ASSERT_NE(merge, nullptr);
  // With room in the directory the sample of this pack is added, yet its impact records are still
  // refused: the two limits work apart from each other.
  EXPECT_EQ(stats.added, 1u);
  EXPECT_EQ(stats.impacts_added, 0u);
  EXPECT_EQ(stats.refused, 1u);
  kva_merge_close(merge);
}

TEST_F(StreamPack, ALevelsPacksJoinTheVirtualFiles) {
  Bytes effects = file("level_sounds.kva");  // stands for the player's effects pack here
  // The unreadable path comes first to show that it is logged and skipped: the file after it is
  // still merged, and the summary counts 1.
  g_level[1] = {path("missing.kva"), path("level_sounds.kva")};
  // The level's file is merged over the same pack, so its two good entries replace themselves,
  // nothing is added, and the third is refused as before.
  stream_vfile *file1 = stream_vfile_open_kind(1, 0, read_bytes, &effects, effects.size());
  ASSERT_NE(file1, nullptr);
  EXPECT_TRUE(logged("custom level: " + path("missing.kva") + " cannot be read"));
  EXPECT_TRUE(
      logged("custom level: 1 sound file(s) added to effects.kva: 0 samples added, 2 replaced, impact "
             "sounds too, 1 refused"));
  stream_vfile_close(file1);
  g_level[0] = {path("level_sounds.kva")};
  stream_vfile *stream_file = stream_vfile_open(read_bytes, &stream, stream.size());
  ASSERT_NE(stream_file, nullptr);
  EXPECT_TRUE(
      logged("custom level: 1 sound file(s) added to stream.kva: 1 samples added, 1 replaced, impact "
             "sounds too, 1 refused"));
  // The merge lies over the corrected view: its restored sample is still there.
  Bytes header(24);
  uint64_t got;
  ASSERT_EQ(stream_vfile_read(stream_file, header.data(), 24, &got), 1);
  // 3 entries of the player's pack, 1 restored sample and 1 added by the level.
  EXPECT_EQ(get32(header, 20), 5u);
  stream_vfile_close(stream_file);
  g_level[2].clear();
  EXPECT_EQ(stream_vfile_open_kind(2, 0, read_bytes, &stream, stream.size()), nullptr)
      << "no level files: no merge";
  EXPECT_EQ(stream_vfile_live(), 0u);
}

TEST(BuiltInFiles, FoundByLanguageAndKindOrExactName) {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(l10n_asset("fr", "interface", &bytes, &size), 1);
  EXPECT_EQ(dvh_tr_load(bytes, size, 1252), 1);
  EXPECT_STREQ(dvh_tr("Menu::LOAD"), "CHARGER");
  // The loaded table belongs to the process, so it is emptied for whatever runs next.
  dvh_tr_reset();
  // Nothing is built in for this pair, and the same language in capitals is not found either: the
  // names have to match exactly.
  EXPECT_EQ(l10n_asset("fr", "subtitles", &bytes, &size), 0);
  EXPECT_EQ(l10n_asset("FR", "interface", &bytes, &size), 0);
  // A language name of 90 characters is not found, like any other unknown one.
  EXPECT_EQ(l10n_asset(std::string(90, 'x').c_str(), "interface", &bytes, &size), 0);
  EXPECT_EQ(restored_audio_asset("restored_audio.manifest.txt", &bytes, &size), 1);
  EXPECT_EQ(restored_audio_asset("RESTORED_AUDIO.MANIFEST.TXT", &bytes, &size), 0);
}

}  // namespace

// The fake level's files.
extern "C" int dvh_custom_level_kva(int kind, int n, char *out, size_t capacity) {
  // A return of 0 for an `n` past the last path ends the list. `kind` is tested before it is used
  // as an index, and a negative `n` before it is made unsigned.
  if (kind < 0 || kind > 2 || n < 0 || size_t(n) >= g_level[kind].size()) return 0;
  // snprintf cuts a path that is too long for `capacity` and still ends it with a null byte.
  std::snprintf(out, capacity, "%s", g_level[kind][size_t(n)].c_str());
  return 1;
}
