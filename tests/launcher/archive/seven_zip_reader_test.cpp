#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "archive_reader.h"
#include "seven_zip_reader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dvh::ArchiveError;
using dvh::test::ExtractEntry;
using dvh::test::FindEntry;
using dvh::test::Fixture;
using dvh::test::ReadFile;

std::unique_ptr<dvh::ArchiveReader> Open7z(const std::string &name, ArchiveError &error,
                                           dvh::ArchiveLimits limits = {}) {
  return dvh::OpenArchive(Fixture(name), limits, error);
}

// The spool folders of this process's readers that exist right now.
std::set<fs::path> SpoolFolders() {
  std::set<fs::path> found;
  for (const auto &e : fs::directory_iterator(fs::temp_directory_path())) {
    if (e.path().filename().string().rfind("dvh-archive-", 0) == 0) found.insert(e.path());
  }
  return found;
}

void ExpectTreeContents(dvh::ArchiveReader &reader, const std::string &label) {
  const struct {
    const char *name;
    const char *expect;
  } files[] = {{"data/one.txt", "one.txt"}, {"data/two.bin", "two.bin"}, {"data/three.txt", "three.txt"}};
  for (const auto &f : files) {
    const long index = FindEntry(reader, f.name);
    ASSERT_GE(index, 0) << label << ": " << f.name;
    const auto got = ExtractEntry(reader, static_cast<std::size_t>(index));
    EXPECT_EQ(got.error, ArchiveError::None)
        << label << ": " << f.name << " " << dvh::ArchiveErrorName(got.error);
    EXPECT_TRUE(got.bytes == ReadFile(Fixture("expect") / f.expect)) << label << ": " << f.name;
    EXPECT_LE(got.largest_piece, 1048576u) << label;
  }
}

TEST(SevenZipReaderTest, ListsNamesKindsAndLinks) {
  ArchiveError error;
  auto reader = Open7z("solid_lzma2.7z", error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  ASSERT_EQ(reader->entries.size(), 7u);
  const long data = FindEntry(*reader, "data");
  ASSERT_GE(data, 0);
  EXPECT_TRUE(reader->entries[data].directory);
  const long unicode = FindEntry(*reader, "caf\xC3\xA9 \xF0\x9F\x98\x80.txt");
  ASSERT_GE(unicode, 0);
  EXPECT_EQ(ExtractEntry(*reader, unicode).bytes, "unicode name");
  const long link = FindEntry(*reader, "link");
  ASSERT_GE(link, 0);
  EXPECT_TRUE(reader->entries[link].symlink);
  EXPECT_EQ(ExtractEntry(*reader, link).error, ArchiveError::Unsupported);
  for (const auto &e : reader->entries) EXPECT_FALSE(e.unsupported) << e.name;

  const auto empty = ExtractEntry(*reader, FindEntry(*reader, "empty.txt"));
  EXPECT_EQ(empty.error, ArchiveError::None);
  EXPECT_EQ(empty.calls, 0u);
  const auto folder = ExtractEntry(*reader, data);
  EXPECT_EQ(folder.error, ArchiveError::None);
  EXPECT_EQ(folder.calls, 0u);
}

TEST(SevenZipReaderTest, EveryChainDecodesInMemoryAndStreamed) {
  const char *archives[] = {"solid_lzma2.7z", "solid_lzma.7z", "copy.7z",    "x86.7z",
                            "delta.7z",       "ppmd.7z",       "nonsolid.7z"};
  for (const char *name : archives) {
    ArchiveError error;
    auto memory = Open7z(name, error);
    ASSERT_NE(memory, nullptr) << name << ": " << dvh::ArchiveErrorName(error);
    ExpectTreeContents(*memory, std::string(name) + " in memory");

    dvh::ArchiveLimits small;
    small.stream_block_bytes = 1000;  // every block of these archives takes the spool path
    auto streamed = Open7z(name, error, small);
    ASSERT_NE(streamed, nullptr) << name;
    ExpectTreeContents(*streamed, std::string(name) + " streamed");
  }
}

TEST(SevenZipReaderTest, StreamedBlockIsSpooledOnceIntoAPrivateFolder) {
  // Spools of other test processes running at the same time must not be counted: this case
  // spools into a temporary folder of its own.
  const dvh::test::PrivateTmpdir own_temp;
  const auto before = SpoolFolders();
  fs::path spool;
  {
    dvh::ArchiveLimits limits;
    limits.stream_block_bytes = 1000;
    ArchiveError error;
    auto reader = Open7z("solid_lzma2.7z", error, limits);
    ASSERT_NE(reader, nullptr);
    const long one = FindEntry(*reader, "data/one.txt");
    ASSERT_EQ(ExtractEntry(*reader, one).error, ArchiveError::None);
    const auto during = SpoolFolders();
    ASSERT_EQ(during.size(), before.size() + 1);
    for (const auto &p : during) {
      if (!before.count(p)) spool = p;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Every data file of the block is in the spool after the first extraction.
    std::size_t files = 0;
    for (const auto &e : fs::directory_iterator(spool)) {
      if (e.path().filename().string()[0] != '.') ++files;
    }
    EXPECT_EQ(files, 5u);  // the link's target text is a data file of the block too
    // A spool file removed behind the reader's back shows the entry is served from it.
    fs::remove(spool / std::to_string(FindEntry(*reader, "data/two.bin")));
    EXPECT_EQ(ExtractEntry(*reader, FindEntry(*reader, "data/two.bin")).error, ArchiveError::Unreadable);
    EXPECT_EQ(ExtractEntry(*reader, one, 1).error, ArchiveError::Cancelled);
    EXPECT_EQ(ExtractEntry(*reader, one).bytes.size(), 300000u);
  }
  EXPECT_FALSE(fs::exists(spool)) << spool;
}

TEST(SevenZipReaderTest, BlockLimits) {
  ArchiveError error;
  // Not streamable (PPMd) and above the in-memory limit.
  dvh::ArchiveLimits limits;
  limits.stream_block_bytes = 1000;
  limits.max_block_bytes = 1000;
  auto ppmd = Open7z("ppmd.7z", error, limits);
  ASSERT_NE(ppmd, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(ExtractEntry(*ppmd, FindEntry(*ppmd, "data/one.txt")).error, ArchiveError::TooLarge);

  // Streamable, but over the spool budget: every entry of the block.
  limits = {};
  limits.stream_block_bytes = 1000;
  limits.max_total_bytes = 400000;
  auto lzma2 = Open7z("solid_lzma2.7z", error, limits);
  ASSERT_NE(lzma2, nullptr);
  for (const char *name : {"data/one.txt", "data/two.bin"}) {
    EXPECT_EQ(ExtractEntry(*lzma2, FindEntry(*lzma2, name)).error, ArchiveError::TooLarge) << name;
  }
  // A second streamed block of another archive is budgeted separately; within one reader
  // the first block counts against the next.
  limits.max_total_bytes = 450000;
  auto nonsolid = Open7z("nonsolid.7z", error, limits);
  ASSERT_NE(nonsolid, nullptr);
  EXPECT_EQ(ExtractEntry(*nonsolid, FindEntry(*nonsolid, "data/one.txt")).error, ArchiveError::None);
  EXPECT_EQ(ExtractEntry(*nonsolid, FindEntry(*nonsolid, "data/two.bin")).error, ArchiveError::None);
  EXPECT_EQ(ExtractEntry(*nonsolid, FindEntry(*nonsolid, "data/three.txt")).error, ArchiveError::TooLarge);
}

// The spool's room is a bound like any other: a block of exactly the room left is spooled and
// read whole, one byte more is too large.
TEST(SevenZipReaderTest, ABlockOfExactlyTheSpoolsRoomIsReadWhole) {
  ArchiveError error;
  auto probe = Open7z("nonsolid.7z", error);
  ASSERT_NE(probe, nullptr) << dvh::ArchiveErrorName(error);
  const std::uint64_t size = probe->entries[FindEntry(*probe, "data/one.txt")].size;
  ASSERT_GT(size, 1000u) << "the block must take the spool path";
  for (const std::uint64_t room : {size, size - 1}) {
    dvh::ArchiveLimits limits;
    limits.stream_block_bytes = 1000;
    limits.max_total_bytes = room;
    auto reader = Open7z("nonsolid.7z", error, limits);
    ASSERT_NE(reader, nullptr);
    const auto one = ExtractEntry(*reader, FindEntry(*reader, "data/one.txt"));
    EXPECT_EQ(one.error, room == size ? ArchiveError::None : ArchiveError::TooLarge) << "room " << room;
    EXPECT_EQ(one.bytes.size(), room == size ? size : 0u) << "room " << room;
  }
}

TEST(SevenZipReaderTest, DeclaredSizesBeyondTheDataAreRefused) {
  ArchiveError error;
  auto raw = Open7z("raw_copy.7z", error);
  ASSERT_NE(raw, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(ExtractEntry(*raw, 0).bytes, "0123456789");

  // A terabyte declared for ten bytes: over the spool budget before anything is decoded.
  auto huge = Open7z("huge_copy.7z", error);
  ASSERT_NE(huge, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(huge->entries[0].size, 1ull << 40);
  EXPECT_EQ(ExtractEntry(*huge, 0).error, ArchiveError::TooLarge);

  // 600 MiB declared for ten bytes: streamed with fixed buffers until the data runs out.
  auto big = Open7z("big_copy.7z", error);
  ASSERT_NE(big, nullptr);
  const auto got = ExtractEntry(*big, 0);
  EXPECT_EQ(got.error, ArchiveError::Damaged);
  EXPECT_EQ(got.calls, 0u);
}

TEST(SevenZipReaderTest, OversizedDictionaryIsNotNeededToStream) {
  dvh::ArchiveLimits limits;
  limits.stream_block_bytes = 1000;
  for (const auto &l : {dvh::ArchiveLimits{}, limits}) {
    ArchiveError error;
    auto reader = Open7z("lzma_dict.7z", error, l);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    const auto got = ExtractEntry(*reader, 0);
    EXPECT_EQ(got.error, ArchiveError::None) << dvh::ArchiveErrorName(got.error);
    EXPECT_TRUE(got.bytes == ReadFile(Fixture("expect") / "one.txt"));
  }
}

TEST(SevenZipReaderTest, DamagedArchives) {
  ArchiveError error;
  EXPECT_EQ(Open7z("truncated.7z", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Damaged);

  auto crc = Open7z("crc_copy.7z", error);
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(ExtractEntry(*crc, FindEntry(*crc, "data/three.txt")).error, ArchiveError::Damaged);
  EXPECT_EQ(ExtractEntry(*crc, FindEntry(*crc, "data/one.txt")).error, ArchiveError::None);

  // A block checksum that does not match, in memory and streamed.
  dvh::ArchiveLimits tiny;
  tiny.stream_block_bytes = 1;
  for (const auto &l : {dvh::ArchiveLimits{}, tiny}) {
    auto block_crc = Open7z("block_crc.7z", error, l);
    ASSERT_NE(block_crc, nullptr) << dvh::ArchiveErrorName(error);
    EXPECT_EQ(ExtractEntry(*block_crc, 0).error, ArchiveError::Damaged);
  }

  // Damage late in a streamed solid block fails every entry of the block, the first ones too.
  dvh::ArchiveLimits limits;
  limits.stream_block_bytes = 1000;
  auto solid = Open7z("damaged_solid.7z", error, limits);
  ASSERT_NE(solid, nullptr);
  for (const char *name : {"data/one.txt", "data/two.bin", "data/three.txt"}) {
    EXPECT_EQ(ExtractEntry(*solid, FindEntry(*solid, name)).error, ArchiveError::Damaged) << name;
  }
}

TEST(SevenZipReaderTest, NameAndCountLimits) {
  ArchiveError error;
  EXPECT_EQ(Open7z("long_name.7z", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Damaged);
  auto longest = Open7z("max_name.7z", error);
  ASSERT_NE(longest, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(longest->entries[0].name.size(), 4095u);
  // Listed, but no single path component may be that long where it would be written.
  EXPECT_TRUE(longest->entries[0].unsupported);

  dvh::ArchiveLimits limits;
  limits.max_entries = 7;
  EXPECT_NE(Open7z("solid_lzma2.7z", error, limits), nullptr);
  limits.max_entries = 6;
  EXPECT_EQ(Open7z("solid_lzma2.7z", error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
}

// The SDK decodes a block in memory in one call and comes back only to read: the reads are short
// (4 KiB), so that it asks the cancel at least once for each 4 KiB of packed data it decodes.
TEST(SevenZipReaderTest, TheSdkAsksTheCancelForEachFewKilobytesItDecodes) {
  ArchiveError error = ArchiveError::None;
  int asked = 0;
  auto reader = dvh::OpenArchive(Fixture("solid_lzma2.7z"), {}, error, [&asked] { return ++asked, false; });
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  const long one = FindEntry(*reader, "data/one.txt");
  ASSERT_GE(one, 0);
  asked = 0;
  ASSERT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(one)).error, ArchiveError::None);
  // The block's packed data: the archive less its headers, which are well under a tenth of it.
  const auto packed = fs::file_size(Fixture("solid_lzma2.7z")) * 9 / 10;
  EXPECT_GE(static_cast<std::uint64_t>(asked), packed / 4096) << packed << " packed bytes";
}

// Headers are judged by what they declare before the SDK decodes or parses them: an encoded
// header whose unpacked size exceeds the bound on header bytes is never decoded (its packed
// bytes are never read, so the cancel, asked before every read, is asked but a few times), and a
// file count above the entry limit is refused before the SDK allocates anything for the files.
// The boundary archives read: 8,192 files and a header of exactly the bound.
TEST(SevenZipReaderTest, HeadersAreJudgedByWhatTheyDeclare) {
  ASSERT_EQ(dvh::HeaderBytesBound({}, 1u << 30), (64u << 10) + 8192u * 640u);
  ASSERT_EQ(dvh::HeaderBytesBound({}, 512), 512u * 4096u);
  ASSERT_EQ(dvh::HeaderBytesBound({}, 10), 64u << 10);
  // The largest bound is the whole budget, reached from either side exactly.
  dvh::ArchiveLimits most;
  most.max_entries = ((64u << 20) - (64u << 10)) / 640;
  EXPECT_EQ(dvh::HeaderBytesBound(most, 1u << 30), 64u << 20);
  most.max_entries -= 1;
  EXPECT_EQ(dvh::HeaderBytesBound(most, 1u << 30), (64u << 10) + most.max_entries * 640);
  EXPECT_EQ(dvh::HeaderBytesBound({}, 1295), 1295u * 4096u);
  EXPECT_EQ(dvh::HeaderBytesBound({}, 1296), (64u << 10) + 8192u * 640u);
  const struct {
    const char *name;
    ArchiveError error;
    std::size_t entries;
    bool decoded;  // the packed header is read (a few KB and more)
  } cases[] = {
      {"files_8192.7z", ArchiveError::None, 8192, true},
      {"files_8193.7z", ArchiveError::TooLarge, 0, true},
      {"header_at_bound.7z", ArchiveError::None, 3, true},
      {"header_over_bound.7z", ArchiveError::TooLarge, 0, false},
      {"header_at_ratio.7z", ArchiveError::None, 3, true},  // 4,096 times its 1,024 bytes
      {"header_over_ratio.7z", ArchiveError::TooLarge, 0, false},
      {"h7z_many_names.7z", ArchiveError::TooLarge, 0, false},  // 100.6 million files, 428 MB of header
      {"h7z_many_empty.7z", ArchiveError::TooLarge, 0, false},  // the same count in 12.6 MB
      {"h7z_many_empty_room.7z", ArchiveError::TooLarge, 0, true},  // 40 million where it may
      {"h7z_huge_header.7z", ArchiveError::TooLarge, 0, false},  // declares 1 TiB
      {"h7z_bare_count.7z", ArchiveError::TooLarge, 0, false},   // two billion files of nothing
      {"h7z_repeated_room.7z", ArchiveError::Damaged, 0, true},   // one vector 5,000 times
      {"repeated_encoded.7z", ArchiveError::Damaged, 0, true},    // which the SDK alone reads
      {"repeated_plain.7z", ArchiveError::Damaged, 0, false},
      {"once_encoded.7z", ArchiveError::None, 8, true},
      {"no_names.7z", ArchiveError::Damaged, 0, false},
  };
  for (const auto &c : cases) {
    ArchiveError error = ArchiveError::None;
    int asked = 0;
    const auto counting = [&asked] { return ++asked, false; };
    auto reader = dvh::OpenArchive(Fixture(c.name), {}, error, counting);
    EXPECT_EQ(error, c.error) << c.name << ": " << dvh::ArchiveErrorName(error);
    EXPECT_EQ(reader ? reader->entries.size() : 0u, c.entries) << c.name;
    if (c.decoded)
      EXPECT_GE(asked, 3) << c.name;
    else
      EXPECT_LE(asked, 2) << c.name << ": the packed header was read";
  }
  // The honest archives of the hostile ones' sizes read.
  for (const char *name : {"honest_h7z_many_names.7z", "honest_h7z_many_empty.7z", "honest_h7z_many_empty_room.7z",
                           "honest_h7z_huge_header.7z", "honest_dense_8191.7z"}) {
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z(name, error);
    ASSERT_NE(reader, nullptr) << name << ": " << dvh::ArchiveErrorName(error);
    for (std::size_t i = 0; i < reader->entries.size(); ++i)
      EXPECT_EQ(ExtractEntry(*reader, i).error, ArchiveError::None) << name << " " << reader->entries[i].name;
  }
}

// The budget of one archive's headers: a request is refused when it is larger than the largest
// allowed or than the room left; what is released is room again; a watched count above its most
// refuses every request.
TEST(SevenZipReaderTest, HeaderBudgetCountsEveryAllocation) {
  dvh::HeaderBudget budget(100, 60);
  void *sixty = budget.Allocate(60);
  ASSERT_NE(sixty, nullptr);
  EXPECT_EQ(budget.Allocate(61), nullptr);  // over the largest
  EXPECT_TRUE(budget.refused());
  void *forty = budget.Allocate(40);
  ASSERT_NE(forty, nullptr);  // exactly the budget
  EXPECT_EQ(budget.used(), 100u);
  EXPECT_EQ(budget.Allocate(1), nullptr);  // one byte over
  budget.Release(sixty);
  EXPECT_EQ(budget.used(), 40u);
  void *again = budget.Allocate(60);
  EXPECT_NE(again, nullptr);
  std::uint32_t count = 7;
  budget.Release(again);
  budget.Watch(&count, 7);
  void *small = budget.Allocate(1);
  EXPECT_NE(small, nullptr);
  count = 8;
  EXPECT_EQ(budget.Allocate(1), nullptr);
  budget.Release(small);
  budget.Release(forty);
  EXPECT_EQ(budget.used(), 0u);

  dvh::HeaderBudget fresh(100, 60);
  EXPECT_EQ(fresh.Allocate(0), nullptr);
  EXPECT_FALSE(fresh.refused()) << "a request of nothing is no refusal";
}

}  // namespace

namespace cancel_7z {

// One open and the read of every entry, with a cancel that answers true from its `at`-th ask
// on (never when 0). The first Cancelled met, or None, and how often the cancel was asked.
struct CancelRun {
  ArchiveError result = ArchiveError::None;
  int asked = 0;
};

CancelRun OpenAndReadAll(const std::string &name, const dvh::ArchiveLimits &limits, int at) {
  CancelRun run;
  const auto cancelled = [&run, at] { return ++run.asked >= at && at > 0; };
  ArchiveError error = ArchiveError::None;
  auto reader = dvh::OpenArchive(Fixture(name), limits, error, cancelled);
  if (!reader) {
    run.result = error;
    return run;
  }
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    if (ExtractEntry(*reader, i).error == ArchiveError::Cancelled) {
      run.result = ArchiveError::Cancelled;
      return run;
    }
  }
  return run;
}

}  // namespace cancel_7z

// The cancel is asked while the header is read and each entry listed, and while a block is
// decoded in memory or streamed into the spool: whichever ask answers true first ends the
// read with Cancelled, and nothing asks again after it.
TEST(SevenZipReaderTest, ACancelEndsTheOpenAndEveryBlockRead) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  const struct {
    const char *what;
    const char *name;
    dvh::ArchiveLimits limits;
  } cases[] = {{"in memory", "solid_lzma2.7z", {}},
               {"streamed", "solid_lzma2.7z", streamed},
               {"non-solid", "nonsolid.7z", {}}};
  for (const auto &c : cases) {
    const auto whole = cancel_7z::OpenAndReadAll(c.name, c.limits, 0);
    ASSERT_EQ(whole.result, ArchiveError::None) << c.what;
    int listed = 0;
    {
      ArchiveError error = ArchiveError::None;
      const auto counting = [&listed] { return ++listed, false; };
      ASSERT_NE(dvh::OpenArchive(Fixture(c.name), c.limits, error, counting), nullptr) << c.what;
    }
    // More asks than the open's: the reads ask too.
    ASSERT_GT(whole.asked, listed) << c.what;
    ASSERT_GT(listed, 1) << c.what;
    for (const int at : {1, listed, listed + 1, whole.asked}) {
      const auto run = cancel_7z::OpenAndReadAll(c.name, c.limits, at);
      EXPECT_EQ(run.result, ArchiveError::Cancelled) << c.what << " at ask " << at << " of " << whole.asked;
      EXPECT_EQ(run.asked, at) << c.what << " at ask " << at;
    }
  }
  // A block cut short by a cancel is read whole on the next try.
  ArchiveError error = ArchiveError::None;
  bool stop = true;
  auto reader = dvh::OpenArchive(Fixture("solid_lzma2.7z"), streamed, error, [&stop] { return stop; });
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(error, ArchiveError::Cancelled);
  const dvh::ArchiveLimits in_memory{};
  const dvh::ArchiveLimits *const choices[] = {&streamed, &in_memory};
  for (const dvh::ArchiveLimits *limits : choices) {
    const char *what = limits == &streamed ? "streamed" : "in memory";
    stop = false;
    reader = dvh::OpenArchive(Fixture("solid_lzma2.7z"), *limits, error, [&stop] { return stop; });
    ASSERT_NE(reader, nullptr) << what;
    const long one = FindEntry(*reader, "data/one.txt");
    stop = true;
    EXPECT_EQ(ExtractEntry(*reader, one).error, ArchiveError::Cancelled) << what;
    stop = false;
    EXPECT_TRUE(ExtractEntry(*reader, one).bytes == ReadFile(Fixture("expect") / "one.txt")) << what;
  }
}
