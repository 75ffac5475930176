#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
  EXPECT_EQ(budget.Allocate(1), nullptr);  // one byte over
  budget.Release(sixty);
  void *again = budget.Allocate(60);  // the sixty released are room again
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
  count = 7;
  void *whole[] = {budget.Allocate(60), budget.Allocate(40)};
  EXPECT_NE(whole[0], nullptr) << "everything released is room again";
  EXPECT_NE(whole[1], nullptr) << "everything released is room again";
  for (void *p : whole)
    if (p) budget.Release(p);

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

namespace taken_7z {

// A reader of `name` whose cancel counts its asks (one before every read of the archive).
struct Counted {
  int asked = 0;
  std::unique_ptr<dvh::ArchiveReader> reader;
  ArchiveError error = ArchiveError::None;
};

std::unique_ptr<Counted> OpenCounted(const std::string &name, const dvh::ArchiveLimits &limits = {}) {
  auto run = std::make_unique<Counted>();
  Counted *self = run.get();
  run->reader = dvh::OpenArchive(Fixture(name), limits, run->error, [self] { return ++self->asked, false; });
  return run;
}

// The indices of the entries whose names end in `suffix`.
std::vector<std::size_t> Ending(const dvh::ArchiveReader &reader, const std::string &suffix) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    const std::string &name = reader.entries[i].name;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(i);
  }
  return found;
}

// The files in the spool folders below `temp`, but the spool's own lock and kept names.
std::vector<fs::path> SpooledFiles(const fs::path &temp) {
  std::vector<fs::path> files;
  for (const auto &spool : fs::directory_iterator(temp)) {
    if (spool.path().filename().string().rfind("dvh-archive-", 0) != 0) continue;
    for (const auto &e : fs::directory_iterator(spool.path()))
      if (e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  return files;
}

}  // namespace taken_7z

// The blocks a caller must decode to reach the entries it takes are summed from what the header
// declares, and judged before anything is decoded: 40 blocks of 128 MiB for 40 texts of 6 bytes,
// five blocks of 768 MiB behind a branch filter, a 4 GiB dictionary in a block of 300 MiB. Each
// beside the 7z tool's archive of the same texts taken (and the same bytes decoded for them),
// which reads; a single filtered block of 768 MiB is streamed, so it is read too.
TEST(SevenZipReaderTest, WhatTheTakenEntriesCostIsJudgedBeforeAnyDecoding) {
  const dvh::test::PrivateTmpdir own_temp;
  const struct {
    const char *name;
    ArchiveError taken;
  } cases[] = {
      {"h7z_blocks_40.7z", ArchiveError::TooLarge},       {"honest_h7z_blocks_40.7z", ArchiveError::None},
      {"h7z_filter_768m_x5.7z", ArchiveError::TooLarge},  {"honest_h7z_filter_768m_x5.7z", ArchiveError::None},
      {"h7z_dict_4g.7z", ArchiveError::TooLarge},         {"honest_h7z_dict_4g.7z", ArchiveError::None},
      {"h7z_filter_768m.7z", ArchiveError::None},         {"honest_h7z_filter_768m.7z", ArchiveError::None},
  };
  for (const auto &c : cases) {
    auto run = taken_7z::OpenCounted(c.name);
    ASSERT_NE(run->reader, nullptr) << c.name << ": " << dvh::ArchiveErrorName(run->error);
    dvh::ArchiveReader &reader = *run->reader;
    const auto texts = taken_7z::Ending(reader, ".txt");
    ASSERT_FALSE(texts.empty()) << c.name;
    const int opened = run->asked;
    EXPECT_EQ(reader.Take(texts), c.taken) << c.name;
    EXPECT_EQ(run->asked, opened) << c.name << ": the judgement read the archive";
    for (const std::size_t i : texts) {
      const auto got = ExtractEntry(reader, i);
      if (c.taken == ArchiveError::None) {
        EXPECT_EQ(got.error, ArchiveError::None) << c.name << " " << reader.entries[i].name;
        EXPECT_EQ(got.bytes, "hello\n") << c.name << " " << reader.entries[i].name;
      } else if (got.error != ArchiveError::TooLarge) {
        // Refused as a whole by the caller; what it still reads is bounded by the budget.
        EXPECT_EQ(got.error, ArchiveError::None) << c.name;
      }
    }
  }
  // Read without naming anything first, the block that declares the dictionary is refused before
  // it is decoded all the same.
  auto dict = taken_7z::OpenCounted("h7z_dict_4g.7z");
  ASSERT_NE(dict->reader, nullptr);
  const int opened = dict->asked;
  EXPECT_EQ(ExtractEntry(*dict->reader, taken_7z::Ending(*dict->reader, ".txt").at(0)).error, ArchiveError::TooLarge);
  EXPECT_EQ(dict->asked, opened);
}

// The bounds of a declared dictionary, judged by what is declared alone: over 256 MiB in a block
// of exactly 256 MiB is read, in one of a byte more it is too large; exactly 256 MiB in a block of
// 1 GiB is read, a byte more is too large.
TEST(SevenZipReaderTest, ADictionaryOver256MiBInABlockOver256MiBIsTooLarge) {
  const struct {
    const char *name;
    ArchiveError taken;
  } cases[] = {{"dict_over_block_at.7z", ArchiveError::None},
               {"dict_over_block_over.7z", ArchiveError::TooLarge},
               {"dict_at_block_big.7z", ArchiveError::None},
               {"dict_over_block_big.7z", ArchiveError::TooLarge},
               // LZMA2's one byte: 256 MiB, 384 MiB and 4 GiB less a byte.
               {"dict_lzma2_at.7z", ArchiveError::None},
               {"dict_lzma2_over.7z", ArchiveError::TooLarge},
               {"dict_lzma2_40.7z", ArchiveError::TooLarge}};
  for (const auto &c : cases) {
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z(c.name, error);
    ASSERT_NE(reader, nullptr) << c.name << ": " << dvh::ArchiveErrorName(error);
    EXPECT_EQ(reader->Take(taken_7z::Ending(*reader, ".txt")), c.taken) << c.name;
  }
}

// Everything decoded counts against max_total_bytes, in memory as in the spool: the sum the
// named entries' blocks declare is judged one byte under and over, and blocks decoded in memory
// use the room up as the spooled ones do.
TEST(SevenZipReaderTest, EveryBlockDecodedCountsAgainstTheTotal) {
  ArchiveError error = ArchiveError::None;
  auto probe = Open7z("nonsolid.7z", error);
  ASSERT_NE(probe, nullptr) << dvh::ArchiveErrorName(error);
  std::vector<std::size_t> all;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < probe->entries.size(); ++i) {
    all.push_back(i);
    if (!probe->entries[i].directory) sum += probe->entries[i].size;  // a link's target is data too
  }
  const std::uint64_t one = probe->entries[FindEntry(*probe, "data/one.txt")].size;
  const std::uint64_t two = probe->entries[FindEntry(*probe, "data/two.bin")].size;
  for (const std::uint64_t room : {sum, sum - 1}) {
    dvh::ArchiveLimits limits;
    limits.max_total_bytes = room;
    auto reader = Open7z("nonsolid.7z", error, limits);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Take(all), room == sum ? ArchiveError::None : ArchiveError::TooLarge) << room;
  }
  dvh::ArchiveLimits limits;
  limits.max_total_bytes = one + two;
  ASSERT_LE(one + two, limits.stream_block_bytes) << "these blocks are decoded in memory";
  auto reader = Open7z("nonsolid.7z", error, limits);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ExtractEntry(*reader, FindEntry(*reader, "data/one.txt")).error, ArchiveError::None);
  EXPECT_EQ(ExtractEntry(*reader, FindEntry(*reader, "data/two.bin")).error, ArchiveError::None);
  EXPECT_EQ(ExtractEntry(*reader, FindEntry(*reader, "data/three.txt")).error, ArchiveError::TooLarge);
  // What was decoded stays readable without decoding again.
  EXPECT_EQ(ExtractEntry(*reader, FindEntry(*reader, "data/one.txt")).bytes.size(), one);
}

// A block is decoded once per reader across passes: texts first, then every file. Each block of
// this archive holds a text, so the first pass decodes them all and the second asks nothing of
// the archive, in memory and streamed alike. An entry never named is still read, by decoding its
// block again.
TEST(SevenZipReaderTest, EachBlockIsDecodedOnceAcrossPasses) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    const bool spooling = limits.stream_block_bytes == 1000;
    auto run = taken_7z::OpenCounted("passes.7z", limits);
    ASSERT_NE(run->reader, nullptr) << dvh::ArchiveErrorName(run->error);
    dvh::ArchiveReader &reader = *run->reader;
    std::vector<std::size_t> all(reader.entries.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    ASSERT_EQ(reader.Take(all), ArchiveError::None);
    // Last block first: each block decoded leaves what the others kept alone.
    const auto texts = taken_7z::Ending(reader, ".txt");
    for (auto i = texts.rbegin(); i != texts.rend(); ++i) ASSERT_EQ(ExtractEntry(reader, *i).bytes, "hello\n") << spooling;
    const int first_pass = run->asked;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto got = ExtractEntry(reader, i);
      EXPECT_EQ(got.error, ArchiveError::None) << reader.entries[i].name;
      EXPECT_EQ(got.bytes.size(), reader.entries[i].size) << reader.entries[i].name;
    }
    EXPECT_EQ(run->asked, first_pass) << (spooling ? "streamed" : "in memory") << ": a block was decoded again";

    // Only the texts named: the other files' bytes are dropped as decoded, and one read later
    // costs its block once more.
    auto texts_only = taken_7z::OpenCounted("passes.7z", limits);
    ASSERT_NE(texts_only->reader, nullptr);
    ASSERT_EQ(texts_only->reader->Take(taken_7z::Ending(*texts_only->reader, ".txt")), ArchiveError::None);
    for (const std::size_t i : taken_7z::Ending(*texts_only->reader, ".txt"))
      ASSERT_EQ(ExtractEntry(*texts_only->reader, i).error, ArchiveError::None);
    const int read = texts_only->asked;
    const long fill = FindEntry(*texts_only->reader, "fill0.bin");
    EXPECT_EQ(ExtractEntry(*texts_only->reader, static_cast<std::size_t>(fill)).bytes, std::string(4096, '\0'));
    if (spooling) {
      EXPECT_GT(texts_only->asked, read) << "the block of a file never named was not decoded again";
    }
  }
}

// The bytes of entries nobody takes are decoded and dropped, never written to the spool: a block
// of 300 MiB of zeros and a 6-byte text leaves one spool file of 6 bytes; and a block decoded in
// memory keeps only the entry named.
TEST(SevenZipReaderTest, EntriesNobodyTakesNeverReachTheSpool) {
  const dvh::test::PrivateTmpdir own_temp;
  for (const char *name : {"honest_h7z_dict_4g.7z", "solid_lzma2.7z"}) {
    {
      ArchiveError error = ArchiveError::None;
      auto reader = Open7z(name, error);
      ASSERT_NE(reader, nullptr) << name << ": " << dvh::ArchiveErrorName(error);
      std::size_t text = SIZE_MAX;
      for (const std::size_t i : taken_7z::Ending(*reader, ".txt"))
        if (text == SIZE_MAX && reader->entries[i].size > 0) text = i;
      ASSERT_NE(text, SIZE_MAX) << name;
      ASSERT_EQ(reader->Take({text}), ArchiveError::None);
      const auto got = ExtractEntry(*reader, text);
      ASSERT_EQ(got.error, ArchiveError::None) << name;
      EXPECT_EQ(got.bytes.size(), reader->entries[text].size) << name;
      const auto spooled = taken_7z::SpooledFiles(own_temp.path());
      ASSERT_EQ(spooled.size(), 1u) << name;
      EXPECT_EQ(spooled[0].filename().string(), std::to_string(text)) << name;
      EXPECT_EQ(fs::file_size(spooled[0]), reader->entries[text].size) << name;
    }
    EXPECT_TRUE(taken_7z::SpooledFiles(own_temp.path()).empty()) << name;
  }
}

// A block whose coders the spool cannot stream (PPMd) is held in memory up to max_block_bytes, one
// byte more is too large; the 7z tool's branch filters are streamed at any size.
TEST(SevenZipReaderTest, ABlockHeldInMemoryIsBoundedBeforeItIsDecoded) {
  ArchiveError error = ArchiveError::None;
  auto probe = Open7z("ppmd.7z", error);
  ASSERT_NE(probe, nullptr) << dvh::ArchiveErrorName(error);
  std::uint64_t block = 0;
  for (const auto &e : probe->entries) block += e.directory ? 0 : e.size;
  for (const std::uint64_t most : {block, block - 1}) {
    dvh::ArchiveLimits limits;
    limits.stream_block_bytes = 1000;
    limits.max_block_bytes = most;
    auto reader = Open7z("ppmd.7z", error, limits);
    ASSERT_NE(reader, nullptr);
    const auto got = ExtractEntry(*reader, FindEntry(*reader, "data/one.txt"));
    EXPECT_EQ(got.error, most == block ? ArchiveError::None : ArchiveError::TooLarge) << most;
    EXPECT_EQ(reader->Take({static_cast<std::size_t>(FindEntry(*reader, "data/two.bin"))}),
              most == block ? ArchiveError::None : ArchiveError::TooLarge)
        << most;
  }
  EXPECT_EQ(dvh::ArchiveLimits{}.max_block_bytes, 256u << 20);
}

// A plain header is damaged when either checksum is wrong, before its count is judged: 9,000 files
// under the limit of 8,192 are Damaged as 10 are.
TEST(SevenZipReaderTest, ADamagedPlainHeaderIsDamagedWhateverItDeclares) {
  for (const char *name : {"bad_header_crc_9000.7z", "bad_header_crc_10.7z", "bad_start_crc_9000.7z",
                           "bad_start_crc_10.7z"}) {
    ArchiveError error = ArchiveError::None;
    EXPECT_EQ(Open7z(name, error), nullptr) << name;
    EXPECT_EQ(error, ArchiveError::Damaged) << name << ": " << dvh::ArchiveErrorName(error);
  }
}

// A spool file that cannot be written whole (here the process may write no file beyond 64 KiB)
// makes every entry of its block Unreadable, streamed or decoded in memory, and is no cancel: the
// block is not decoded again.
TEST(SevenZipReaderTest, ASpoolFileThatCannotBeWrittenIsUnreadable) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    auto run = taken_7z::OpenCounted("solid_lzma2.7z", limits);
    ASSERT_NE(run->reader, nullptr) << dvh::ArchiveErrorName(run->error);
    const long one = FindEntry(*run->reader, "data/one.txt");
    ASSERT_GT(run->reader->entries[static_cast<std::size_t>(one)].size, 64u << 10);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ArchiveError first = ExtractEntry(*run->reader, static_cast<std::size_t>(one)).error;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(first, ArchiveError::Unreadable) << limits.stream_block_bytes;
    // The block's small file before it was written whole, and went with the block.
    EXPECT_TRUE(taken_7z::SpooledFiles(own_temp.path()).empty()) << limits.stream_block_bytes;
    const int asked = run->asked;
    EXPECT_EQ(ExtractEntry(*run->reader, static_cast<std::size_t>(one)).error, ArchiveError::Unreadable);
    EXPECT_EQ(run->asked, asked) << "the block was decoded again";
  }
}

// A block that fails to decode after another was decoded in memory leaves that one readable, and
// a block that fails leaves nothing of it in the spool; the reader's memory is all given back.
TEST(SevenZipReaderTest, AFailedBlockLeavesTheOthersAndNothingOfItself) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z("bad_second_block.7z", error, limits);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    const auto first = static_cast<std::size_t>(FindEntry(*reader, "readme0.txt"));
    EXPECT_EQ(ExtractEntry(*reader, first).bytes, "hello\n");
    EXPECT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "readme1.txt"))).error,
              ArchiveError::Damaged);
    EXPECT_EQ(ExtractEntry(*reader, first).bytes, "hello\n");
    EXPECT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "fill0.bin"))).bytes.size(), 4096u);
    // Only the first block's two files are in the spool.
    EXPECT_EQ(taken_7z::SpooledFiles(own_temp.path()).size(), 2u) << limits.stream_block_bytes;

    // Damage late in a streamed solid block: none of its files stay spooled.
    auto solid = Open7z("damaged_solid.7z", error, streamed);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(ExtractEntry(*solid, FindEntry(*solid, "data/one.txt")).error, ArchiveError::Damaged);
    EXPECT_EQ(taken_7z::SpooledFiles(own_temp.path()).size(), 2u) << "a damaged block's files stayed";
  }
}

// Every block decoded in memory is given back, the one held last with the reader, and one that
// failed to decode: the heap in use after readers of three blocks of some 300 KB each and of one
// 3 MiB block cut short were read twice and destroyed is what it was.
TEST(SevenZipReaderTest, TheReaderGivesBackEveryBlockItHeld) {
  const dvh::test::PrivateTmpdir own_temp;
  // Chunks the heap hands out and those it maps on their own alike.
  const auto in_use = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
  };
  {
    ArchiveError error = ArchiveError::None;
    auto warm = Open7z("nonsolid.7z", error);  // the SDK's tables and the spool's first sweep
    ASSERT_NE(warm, nullptr);
    for (std::size_t i = 0; i < warm->entries.size(); ++i) ExtractEntry(*warm, i);
  }
  const long long before = in_use();
  for (const char *name : {"nonsolid.7z", "text_then_fill_cut.7z"}) {  // and a block of 3 MiB that fails
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z(name, error);
    ASSERT_NE(reader, nullptr);
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < reader->entries.size(); ++i) ExtractEntry(*reader, i);
  }
  EXPECT_LT(in_use() - before, 64 << 10);
}

// A block of exactly stream_block_bytes is decoded in memory, and held: an entry of it not named is
// read again from what is held. One byte over, it is streamed, and such an entry costs its block
// once more.
TEST(SevenZipReaderTest, ABlockOfExactlyStreamBlockBytesIsDecodedInMemory) {
  const dvh::test::PrivateTmpdir own_temp;
  const std::uint64_t block = 4096 + 6;  // each block of passes.7z: a fill and a text
  for (const std::uint64_t at : {block, block - 1}) {
    dvh::ArchiveLimits limits;
    limits.stream_block_bytes = at;
    auto run = taken_7z::OpenCounted("passes.7z", limits);
    ASSERT_NE(run->reader, nullptr) << dvh::ArchiveErrorName(run->error);
    ASSERT_EQ(run->reader->Take(taken_7z::Ending(*run->reader, ".txt")), ArchiveError::None);
    ASSERT_EQ(ExtractEntry(*run->reader, static_cast<std::size_t>(FindEntry(*run->reader, "readme0.txt"))).bytes,
              "hello\n");
    const int decoded = run->asked;
    EXPECT_EQ(ExtractEntry(*run->reader, static_cast<std::size_t>(FindEntry(*run->reader, "fill0.bin"))).bytes,
              std::string(4096, '\0'));
    EXPECT_EQ(run->asked > decoded, at < block) << "stream_block_bytes " << at;
  }
}

// Take refuses an index outside the list, as Extract does, and names nothing then.
TEST(SevenZipReaderTest, TakeRefusesAnIndexOutsideTheList) {
  ArchiveError error = ArchiveError::None;
  auto reader = Open7z("passes.7z", error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  EXPECT_EQ(reader->Take({0, reader->entries.size()}), ArchiveError::Unsupported);
  EXPECT_EQ(reader->Take({reader->entries.size() - 1}), ArchiveError::None);
}

// The ARM64 filter is streamed from the position its property gives, as the SDK decodes it whole;
// the position changes what the branch instructions become.
TEST(SevenZipReaderTest, TheArm64FilterStreamsFromItsStartPosition) {
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  std::string at[2];
  for (int i = 0; i < 2; ++i) {
    const char *name = i == 0 ? "arm64_at_0.7z" : "arm64_at_4k.7z";
    ArchiveError error = ArchiveError::None;
    auto memory = Open7z(name, error);
    ASSERT_NE(memory, nullptr) << name << ": " << dvh::ArchiveErrorName(error);
    auto stream = Open7z(name, error, streamed);
    ASSERT_NE(stream, nullptr) << name;
    const auto whole = ExtractEntry(*memory, 0);
    const auto piecewise = ExtractEntry(*stream, 0);
    ASSERT_EQ(whole.error, ArchiveError::None) << name;
    ASSERT_EQ(piecewise.error, ArchiveError::None) << name;
    EXPECT_TRUE(whole.bytes == piecewise.bytes) << name;
    at[i] = piecewise.bytes;
  }
  EXPECT_NE(at[0], at[1]);
}

// A cancel that comes once the block's first file is whole, while its second is still decoding,
// leaves nothing kept: the first file is read afterwards by decoding the block afresh.
TEST(SevenZipReaderTest, ACancelMidBlockKeepsNothingOfIt) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  int asked = 0;
  int stop_at = 0;
  ArchiveError error = ArchiveError::None;
  auto reader = dvh::OpenArchive(Fixture("text_then_fill.7z"), streamed, error,
                                 [&] { return ++asked, stop_at > 0 && asked >= stop_at; });
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  const auto text = static_cast<std::size_t>(FindEntry(*reader, "readme.txt"));
  stop_at = asked + 2;  // the second piece of the block: the text is whole by then
  EXPECT_EQ(ExtractEntry(*reader, text).error, ArchiveError::Cancelled);
  EXPECT_TRUE(taken_7z::SpooledFiles(own_temp.path()).empty());
  stop_at = 0;
  EXPECT_EQ(ExtractEntry(*reader, text).bytes, "hello\n");
}

// A block checked as a whole and not file by file reads when its checksum is right, streamed and
// in memory.
TEST(SevenZipReaderTest, ABlockChecksumThatMatchesReads) {
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z("block_crc_ok.7z", error, limits);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    const auto got = ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "readme.txt")));
    EXPECT_EQ(got.error, ArchiveError::None) << limits.stream_block_bytes;
    EXPECT_EQ(got.bytes, "hello\n") << limits.stream_block_bytes;
  }
}

// A spool file that cannot even be opened (no descriptor left) fails its block as Unreadable too,
// in memory and streamed; and a streamed block whose file cannot be written stops decoding there:
// it asks the cancel before it starts and for the one piece, where its 3 MiB would take three.
TEST(SevenZipReaderTest, ASpoolThatCannotTakeAFileStopsTheBlock) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    ArchiveError error = ArchiveError::None;
    auto reader = Open7z("passes.7z", error, limits);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    // The first block makes the spool; the second finds no descriptor for its files.
    ASSERT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "readme0.txt"))).bytes, "hello\n");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const ArchiveError second = ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "readme1.txt"))).error;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(second, ArchiveError::Unreadable) << limits.stream_block_bytes;
  }
  auto run = taken_7z::OpenCounted("text_then_fill.7z", streamed);
  ASSERT_NE(run->reader, nullptr);
  const auto fill = static_cast<std::size_t>(FindEntry(*run->reader, "fill.bin"));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int before = run->asked;
  const ArchiveError got = ExtractEntry(*run->reader, fill).error;
  const int asked = run->asked - before;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(got, ArchiveError::Unreadable);
  EXPECT_EQ(asked, 2) << "the block went on decoding after its file could not be written";
}

// Once the cancel answers true, an entry whose block is still to be decoded is Cancelled before
// any work on it: no spool is made, nothing is read.
TEST(SevenZipReaderTest, ACancelComesBeforeAnyWorkOnTheNextBlock) {
  const dvh::test::PrivateTmpdir own_temp;
  dvh::ArchiveLimits streamed;
  streamed.stream_block_bytes = 1000;
  for (const auto &limits : {dvh::ArchiveLimits{}, streamed}) {
    bool stop = false;
    ArchiveError error = ArchiveError::None;
    auto reader = dvh::OpenArchive(Fixture("passes.7z"), limits, error, [&stop] { return stop; });
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    stop = true;
    EXPECT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(FindEntry(*reader, "readme1.txt"))).error,
              ArchiveError::Cancelled);
    EXPECT_TRUE(SpoolFolders().empty()) << limits.stream_block_bytes;
  }
}
