#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive_reader.h"
#include "end_records.h"
#include "hostile_zip_rar.h"
#include "path_safety.h"
#include "test_support.h"
#include "zip_tail.h"

namespace {

using dvh::ArchiveError;
using dvh::test::ExtractEntry;
using dvh::test::FindEntry;
using dvh::test::Fixture;

std::unique_ptr<dvh::ArchiveReader> OpenZip(const char *name, ArchiveError &error,
                                            dvh::ArchiveLimits limits = {}) {
  return dvh::OpenArchive(Fixture(name), limits, error);
}

// Opens a hostile archive under a generous watchdog over a bound of a second (the bench row
// holds the time itself) and checks the verdict; the reader, for an archive that opens.
std::unique_ptr<dvh::ArchiveReader> OpenWatched(const std::filesystem::path &path, const dvh::ArchiveLimits &limits,
                                                ArchiveError want) {
  const auto start = std::chrono::steady_clock::now();
  ArchiveError error = ArchiveError::None;
  auto reader = dvh::OpenArchive(path, limits, error);
  EXPECT_EQ(error, want) << dvh::ArchiveErrorName(error);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  return reader;
}

TEST(ZipReaderTest, ListsNamesKindsAndFlags) {
  ArchiveError error;
  auto reader = OpenZip("basic.zip", error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  struct Row {
    const char *name;
    std::uint64_t size;
    bool directory, symlink, unsupported;
  };
  const Row rows[] = {
      {"readme.txt", 12, false, false, false},
      {"data/", 0, true, false, false},
      {"data/big.bin", 200000, false, false, false},
      {"caf\xC3\xA9.txt", 9, false, false, false},   // stored as UTF-8
      {"caf\xC3\xA9.txt", 11, false, false, false},  // stored as Windows-1252
      {"maps/level1.grf", 14, false, false, false},
      {"folder/", 0, true, false, false},
      {"link", 12, false, true, false},
      {"odd_method.bin", 16, false, false, true},
      {"empty.txt", 0, false, false, false},
  };
  ASSERT_EQ(reader->entries.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto &e = reader->entries[i];
    EXPECT_EQ(e.name, rows[i].name) << "entry " << i;
    EXPECT_EQ(e.size, rows[i].size) << e.name;
    EXPECT_EQ(e.directory, rows[i].directory) << e.name;
    EXPECT_EQ(e.symlink, rows[i].symlink) << e.name;
    EXPECT_EQ(e.unsupported, rows[i].unsupported) << e.name;
  }
}

TEST(ZipReaderTest, ExtractsDeflatedAndStoredEntries) {
  ArchiveError error;
  auto reader = OpenZip("basic.zip", error);
  ASSERT_NE(reader, nullptr);
  auto got = ExtractEntry(*reader, 0);
  EXPECT_EQ(got.error, ArchiveError::None);
  EXPECT_EQ(got.bytes, "hello level\n");
  got = ExtractEntry(*reader, 2);
  EXPECT_EQ(got.error, ArchiveError::None);
  EXPECT_EQ(got.bytes.size(), 200000u);
  EXPECT_LE(got.largest_piece, 1048576u);
  got = ExtractEntry(*reader, 9);
  EXPECT_EQ(got.error, ArchiveError::None);
  EXPECT_EQ(got.calls, 0u);
  // A sink that stops, then a normal extraction of the same entry.
  EXPECT_EQ(ExtractEntry(*reader, 2, 1).error, ArchiveError::Cancelled);
  EXPECT_EQ(ExtractEntry(*reader, 2).bytes.size(), 200000u);
  EXPECT_EQ(ExtractEntry(*reader, 8).error, ArchiveError::Damaged);      // unknown method
  EXPECT_EQ(ExtractEntry(*reader, 7).error, ArchiveError::Unsupported);  // link target is never delivered
  EXPECT_NE(ExtractEntry(*reader, 100).error, ArchiveError::None);
}

TEST(ZipReaderTest, CommonToolArchiveRoundTrips) {
  ArchiveError error;
  auto reader = OpenZip("python.zip", error);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->entries.size(), 2u);
  EXPECT_EQ(reader->entries[1].name, "level/\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(ExtractEntry(*reader, 1).bytes, "summer");
  EXPECT_EQ(ExtractEntry(*reader, 0).bytes.size(), 50000u);
}

TEST(ZipReaderTest, HostileNamesAreFlaggedAndNeverDelivered) {
  ArchiveError error;
  auto reader = OpenZip("hostile.zip", error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    const auto &e = reader->entries[i];
    const bool safe = e.name == "ok.txt" || e.name == "dot/x.txt";
    EXPECT_EQ(e.unsupported, !safe) << e.name;
    const auto got = ExtractEntry(*reader, i);
    if (safe) {
      EXPECT_EQ(got.error, ArchiveError::None) << e.name;
    } else {
      EXPECT_EQ(got.error, ArchiveError::Unsupported) << e.name;
      EXPECT_EQ(got.calls, 0u) << e.name;
    }
  }
  EXPECT_GE(FindEntry(*reader, "dot/x.txt"), 0);  // "./" segments are normalised away
}

TEST(ZipReaderTest, DamagedArchivesAndEntries) {
  ArchiveError error;
  EXPECT_EQ(OpenZip("emptyname.zip", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Damaged);
  EXPECT_EQ(OpenZip("truncated.zip", error), nullptr);
  EXPECT_EQ(error, ArchiveError::Damaged);

  auto crc = OpenZip("crc.zip", error);
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(ExtractEntry(*crc, 0).error, ArchiveError::None);
  const auto bad = ExtractEntry(*crc, 1);
  EXPECT_EQ(bad.error, ArchiveError::Damaged);
  EXPECT_EQ(ExtractEntry(*crc, 0).error, ArchiveError::None);  // still usable

  auto encrypted = OpenZip("encrypted.zip", error);
  ASSERT_NE(encrypted, nullptr);
  ASSERT_EQ(encrypted->entries.size(), 1u);
  EXPECT_TRUE(encrypted->entries[0].unsupported);
  EXPECT_EQ(ExtractEntry(*encrypted, 0).error, ArchiveError::Damaged);
}

// A file cut short after the open (another program truncating it) ends the read as damaged at
// once: the library reads nothing more where it expected bytes, and no read waits for them.
TEST(ZipReaderTest, AFileCutShortAfterTheOpenEndsTheReadAsDamaged) {
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("dvh-zip-cut-" + std::to_string(::getpid()) + ".zip");
  std::filesystem::copy_file(Fixture("basic.zip"), copy, std::filesystem::copy_options::overwrite_existing);
  ArchiveError error;
  auto reader = dvh::OpenArchive(copy, {}, error);
  ASSERT_NE(reader, nullptr);
  std::filesystem::resize_file(copy, 64);
  const auto got = ExtractEntry(*reader, 2);
  EXPECT_NE(got.error, ArchiveError::None) << "read " << got.bytes.size() << " bytes";
  EXPECT_LT(got.bytes.size(), 200000u);
  std::filesystem::remove(copy);
}

TEST(ZipReaderTest, BombNeverDeliversMoreThanItsDeclaredSize) {
  ArchiveError error;
  auto reader = OpenZip("bomb.zip", error);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->entries[0].size, 1000u);
  const auto got = ExtractEntry(*reader, 0);
  EXPECT_EQ(got.error, ArchiveError::Damaged);
  EXPECT_LE(got.bytes.size(), 1000u) << "delivered " << got.bytes.size();
}

TEST(ZipReaderTest, EntryCountLimit) {
  dvh::ArchiveLimits limits;
  limits.max_entries = 5;
  ArchiveError error;
  EXPECT_NE(OpenZip("entries5.zip", error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::None);
  limits.max_entries = 4;
  EXPECT_EQ(OpenZip("entries5.zip", error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
  // The default limit: 8192 entries are allowed, 8193 are not.
  EXPECT_EQ(OpenZip("entries8193.zip", error), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
  limits.max_entries = 8193;
  EXPECT_NE(OpenZip("entries8193.zip", error, limits), nullptr);
  // Over the count, even an archive with a nameless entry fails on the count first.
  limits.max_entries = 1;
  EXPECT_EQ(OpenZip("emptyname.zip", error, limits), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
}

// The end records of a hostile tail: every copy of one record names the same directory, which
// libzip would read again for each. Past the most a writer makes the archive is refused as
// damaged before libzip sees it, at once: the count one under, at and one over the bound, and
// the tail of the case that held the reader for over a minute (4,000 empty files, 2,979 copies).
TEST(ZipReaderTest, ATailOfEndRecordsPastTheMostAWriterMakesIsRefusedAtOnce) {
  namespace er = dvh_test::end_records;
  const dvh::test::TempFolder dir;
  const std::vector<std::pair<std::string, std::string>> files = {{"readme.txt", "hello level\n"}};
  struct Row {
    int empty, copies;
    ArchiveError want;
  } rows[] = {
      {10, 1, ArchiveError::None},
      {10, dvh::zip::kMostZipEndRecords - 1, ArchiveError::None},
      {10, dvh::zip::kMostZipEndRecords, ArchiveError::None},
      {10, dvh::zip::kMostZipEndRecords + 1, ArchiveError::Damaged},
      {4000, 2979, ArchiveError::Damaged},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.empty) + " empty files, " + std::to_string(row.copies) + " end records");
    const std::filesystem::path path = dir.path() / "tail.zip";
    er::Write(path, er::Archive(files, row.empty, row.copies));
    auto reader = OpenWatched(path, {}, row.want);
    if (row.want != ArchiveError::None) continue;
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->entries.size(), 1u + static_cast<std::size_t>(row.empty));
    EXPECT_EQ(ExtractEntry(*reader, 0).bytes, "hello level\n");
  }
}

// A directory is walked as libzip walks it, header after header as far as its recorded size goes,
// whatever its end record counts: one past the entry limit is too large before libzip reads it.
TEST(ZipReaderTest, ADirectoryLongerThanTheEntryLimitIsTooLargeWhateverItsCount) {
  namespace er = dvh_test::end_records;
  const dvh::test::TempFolder dir;
  dvh::ArchiveLimits limits;
  limits.max_entries = 12;
  struct Row {
    int empty;
    std::uint64_t declared;
    ArchiveError want;
  } rows[] = {
      {12, 0, ArchiveError::None},
      {13, 0, ArchiveError::TooLarge},
      {13, 2, ArchiveError::TooLarge},  // libzip alone would read all 13 and call it inconsistent
      {12, 2, ArchiveError::Damaged},   // within the limit: libzip's own answer
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.empty) + " headers, " + std::to_string(row.declared) + " declared");
    const std::filesystem::path path = dir.path() / "long.zip";
    er::Write(path, er::Archive({}, row.empty, 1, row.declared));
    ArchiveError error = ArchiveError::None;
    auto reader = dvh::OpenArchive(path, limits, error);
    EXPECT_EQ(error, row.want) << dvh::ArchiveErrorName(error);
    EXPECT_EQ(reader != nullptr, row.want == ArchiveError::None);
  }
}

// A ZIP64 end record makes libzip set room aside for every entry it declares before it reads
// one: a declared count one past the entry limit is too large, the limit itself is not.
TEST(ZipReaderTest, AZip64RecordDeclaringMoreThanTheEntryLimitIsTooLarge) {
  namespace er = dvh_test::end_records;
  const dvh::test::TempFolder dir;
  dvh::ArchiveLimits limits;
  limits.max_entries = 12;
  const auto put = [](std::string &out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  };
  for (const std::uint64_t declared : {std::uint64_t{12}, std::uint64_t{13}}) {
    SCOPED_TRACE(std::to_string(declared) + " declared");
    std::string archive = er::Archive({}, 12, 1);
    const std::string end = archive.substr(archive.size() - 22);
    archive.resize(archive.size() - 22);
    const std::uint64_t directory_size = (end[12] & 0xFF) | (end[13] & 0xFF) << 8 | (end[14] & 0xFF) << 16;
    const std::uint64_t directory_at = archive.size() - directory_size;
    const std::uint64_t record_at = archive.size();
    std::string record = "PK\x06\x06";
    put(record, 44, 8);
    put(record, 45, 2);
    put(record, 45, 2);
    put(record, 0, 4);
    put(record, 0, 4);
    put(record, declared, 8);
    put(record, declared, 8);
    put(record, directory_size, 8);
    put(record, directory_at, 8);
    std::string locator = "PK\x06\x07";
    put(locator, 0, 4);
    put(locator, record_at, 8);
    put(locator, 1, 4);
    const std::filesystem::path path = dir.path() / "zip64.zip";
    er::Write(path, archive + record + locator + end);
    ArchiveError error = ArchiveError::None;
    auto reader = dvh::OpenArchive(path, limits, error);
    if (declared > limits.max_entries) {
      EXPECT_EQ(error, ArchiveError::TooLarge) << dvh::ArchiveErrorName(error);
    } else {
      EXPECT_NE(error, ArchiveError::TooLarge) << dvh::ArchiveErrorName(error);
    }
  }
}

// The cancel is asked before every read of the listing (the tail, each piece of a directory far
// from it or within it, the local headers): once it answers true, at any ask (the first ones,
// the middle one, the last one), the open ends with Cancelled and reads nothing more.
TEST(ZipReaderTest, ACancelEndsTheOpenAtAnyReadOfTheListing) {
  const dvh::test::TempFolder dir;
  struct Row {
    const char *what;
    int files;
    std::string first;
  } rows[] = {{"a directory of some 110 KB, far from the tail", 2000, std::string(200000, 'x')},
              {"a directory of some 20 KB, within the tail", 400, "hello level\n"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path path = dir.path() / "many.zip";
    dvh_test::end_records::Write(path, dvh_test::end_records::Archive({{"first.bin", row.first}}, row.files, 1));
    int asked = 0;
    ArchiveError error = ArchiveError::None;
    ASSERT_NE(dvh::OpenArchive(path, {}, error, [&] { return ++asked < 0; }), nullptr);
    EXPECT_EQ(error, ArchiveError::None);
    const int total = asked;
    EXPECT_GE(total, 3) << "the tail's read, the directory's and the local headers'";
    for (const int stop_at : {1, 2, 3, total / 2, total}) {
      SCOPED_TRACE(stop_at);
      asked = 0;
      EXPECT_EQ(dvh::OpenArchive(path, {}, error, [&] { return ++asked >= stop_at; }), nullptr);
      EXPECT_EQ(error, ArchiveError::Cancelled) << dvh::ArchiveErrorName(error);
      EXPECT_EQ(asked, stop_at) << "nothing is read after the cancel";
    }
  }
}

// Every end record in the tail counts against the most a writer makes, also one that names no
// directory; and the entries one declares count against the entry limit before libzip sets room
// aside for them. One under and one over each bound, and the case that held the reader for
// 1.6 s (2,979 records at offset 0 declaring 65,535 entries each beside 8 copies of a real one).
TEST(ZipReaderTest, EndRecordsThatNameNoDirectoryCountToo) {
  namespace hz = dvh_test::hostile;
  const dvh::test::TempFolder dir;
  const hz::Files files = {{"readme.txt", "hello level\n"}};
  constexpr int kMost = dvh::zip::kMostZipEndRecords;
  struct Row {
    int records;
    std::uint64_t declared;
    int copies;
    std::uint64_t max_entries;
    ArchiveError want;
  } rows[] = {
      {kMost - 1, 0, 1, 8192, ArchiveError::None},
      {kMost, 0, 1, 8192, ArchiveError::Damaged},
      {1, 0, kMost, 8192, ArchiveError::Damaged},
      {1, 12, 1, 12, ArchiveError::None},
      {1, 13, 1, 12, ArchiveError::TooLarge},
      {2979, 65535, kMost, 8192, ArchiveError::TooLarge},
      {2979, 0, kMost, 8192, ArchiveError::Damaged},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.records) + " empty records declaring " + std::to_string(row.declared) + ", " +
                 std::to_string(row.copies) + " real ones");
    const std::filesystem::path path = dir.path() / "records.zip";
    dvh_test::end_records::Write(path, hz::ZipEmptyEndRecords(files, 10, row.records, row.declared, row.copies));
    dvh::ArchiveLimits limits;
    limits.max_entries = row.max_entries;
    auto reader = OpenWatched(path, limits, row.want);
    if (row.want != ArchiveError::None) continue;
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->entries.size(), 11u);
    EXPECT_EQ(ExtractEntry(*reader, 0).bytes, "hello level\n");
  }
}

// Each record that names a directory has libzip read it, and with more than one every local
// header of it: all of them together may name kMostZipDirectoryReads directories of the entry
// limit. Copies of one end record over a directory of exactly the limit, at and one over.
TEST(ZipReaderTest, DirectoriesReadOnceForEachRecordCountAgainstAFewOfTheEntryLimit) {
  const dvh::test::TempFolder dir;
  dvh::ArchiveLimits limits;
  limits.max_entries = 12;
  const int reads = static_cast<int>(dvh::zip::kMostZipDirectoryReads);
  for (const int copies : {1, reads, reads + 1}) {
    SCOPED_TRACE(std::to_string(copies) + " end records");
    const std::filesystem::path path = dir.path() / "copies.zip";
    dvh_test::end_records::Write(path, dvh_test::end_records::Archive({{"readme.txt", "hello level\n"}}, 11, copies));
    ArchiveError error = ArchiveError::None;
    auto reader = dvh::OpenArchive(path, limits, error);
    const ArchiveError want = copies > reads ? ArchiveError::TooLarge : ArchiveError::None;
    EXPECT_EQ(error, want) << dvh::ArchiveErrorName(error);
    EXPECT_EQ(reader != nullptr, want == ArchiveError::None);
  }
}

// A header, central or local, whose extra field holds more fields than any writer makes is
// damaged before libzip merges the local fields into the central ones (each compared with each,
// for every directory it weighs): one under and one over, in either header, and the case that
// held the reader for 34 s (8 entries of 16,383 fields under 8 copies of the end record).
TEST(ZipReaderTest, AHeaderWithMoreExtraFieldsThanAnyWriterMakesIsDamaged) {
  namespace hz = dvh_test::hostile;
  const dvh::test::TempFolder dir;
  const hz::Files files = {{"readme.txt", "hello level\n"}};
  constexpr int kMost = dvh::zip::kMostZipExtraFields;
  struct Row {
    int marked, central, local, copies;
    ArchiveError want;
  } rows[] = {
      {8, kMost, kMost, 1, ArchiveError::None},
      {8, kMost, kMost, dvh::zip::kMostZipEndRecords, ArchiveError::None},
      {8, kMost + 1, 0, 1, ArchiveError::Damaged},
      {8, 0, kMost + 1, 1, ArchiveError::Damaged},
      {8, 16383, 16383, dvh::zip::kMostZipEndRecords, ArchiveError::Damaged},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.central) + " central fields, " + std::to_string(row.local) + " local, " +
                 std::to_string(row.copies) + " end records");
    const std::filesystem::path path = dir.path() / "fields.zip";
    dvh_test::end_records::Write(path, hz::ZipExtraFields(files, row.marked, row.central, row.local, row.copies));
    auto reader = OpenWatched(path, {}, row.want);
    if (row.want != ArchiveError::None) continue;
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->entries.size(), 9u);
    EXPECT_EQ(ExtractEntry(*reader, 0).bytes, "hello level\n");
    EXPECT_EQ(ExtractEntry(*reader, 8).bytes, "");
  }
}

// An entry whose local header offset lies in its ZIP64 field (the 32-bit one all ones) has that
// local header's fields counted as well: the most, and one more.
TEST(ZipReaderTest, TheLocalHeaderOfAZip64OffsetHasItsFieldsCountedToo) {
  namespace er = dvh_test::end_records;
  const dvh::test::TempFolder dir;
  // The ZIP64 field alone in the central header, and after two fields of other kinds.
  for (const int leading : {0, 2})
  for (const int fields : {dvh::zip::kMostZipExtraFields, dvh::zip::kMostZipExtraFields + 1}) {
    SCOPED_TRACE(std::to_string(fields) + " local fields, " + std::to_string(leading) + " before the ZIP64 one");
    const std::string name = "readme.txt", bytes = "hello level\n", local_extra = dvh_test::hostile::EmptyFields(fields);
    std::string data = "PK\x03\x04", directory = "PK\x01\x02", zip64 = dvh_test::hostile::EmptyFields(leading);
    for (const std::uint64_t v : {45, 0, 0, 0, 0}) er::Put(data, v, 2);
    er::Put(data, er::Crc32(bytes), 4);
    er::Put(data, bytes.size(), 4);
    er::Put(data, bytes.size(), 4);
    er::Put(data, name.size(), 2);
    er::Put(data, local_extra.size(), 2);
    data += name + local_extra + bytes;
    er::Put(zip64, 0x0001, 2);  // the ZIP64 field with the offset alone: the sizes fit 32 bits
    er::Put(zip64, 8, 2);
    er::Put(zip64, 0, 8);
    for (const std::uint64_t v : {3 << 8 | 45, 45, 0, 0, 0, 0}) er::Put(directory, v, 2);
    er::Put(directory, er::Crc32(bytes), 4);
    er::Put(directory, bytes.size(), 4);
    er::Put(directory, bytes.size(), 4);
    er::Put(directory, name.size(), 2);
    er::Put(directory, zip64.size(), 2);
    for (const std::uint64_t v : {0, 0, 0}) er::Put(directory, v, 2);
    er::Put(directory, 0100644u << 16, 4);
    er::Put(directory, 0xFFFFFFFFu, 4);
    directory += name + zip64;
    std::string end = "PK\x05\x06";
    for (const std::uint64_t v : {0, 0, 1, 1}) er::Put(end, v, 2);
    er::Put(end, directory.size(), 4);
    er::Put(end, data.size(), 4);
    er::Put(end, 0, 2);
    const std::filesystem::path path = dir.path() / "zip64_offset.zip";
    er::Write(path, data + directory + end);
    ArchiveError error = ArchiveError::None;
    auto reader = dvh::OpenArchive(path, {}, error);
    if (fields > dvh::zip::kMostZipExtraFields) {
      EXPECT_EQ(error, ArchiveError::Damaged) << dvh::ArchiveErrorName(error);
      continue;
    }
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    EXPECT_EQ(ExtractEntry(*reader, 0).bytes, bytes);
  }
}

// A read that fails anywhere in the look at the tail, at the tail, a directory or a local
// header, makes the file unreadable, never one that fits. The directory (2,001 headers of some
// 80 bytes) and the local headers begin before the tail, which is read apart.
TEST(ZipTailTest, AReadThatFailsPartWayMakesTheFileUnreadable) {
  const std::string bytes =
      dvh_test::hostile::ZipExtraFields({{"readme.txt", "hello level\n"}}, 2000, 3, 3, 2);
  const std::uint64_t directory = bytes.find("PK\x01\x02"), local = bytes.find("PK\x03\x04", 1);
  // The directory's first bytes, read alone to see whether it is one, fail too.
  for (const std::uint64_t failing : {bytes.size() - 1, directory, directory + 50, local + 31, std::uint64_t{0}}) {
    SCOPED_TRACE(failing);
    const auto read = [&](std::uint64_t offset, void *buffer, std::size_t n) {
      if (offset <= failing && failing - offset < n) return false;
      std::memcpy(buffer, bytes.data() + offset, n);
      return true;
    };
    EXPECT_EQ(dvh::zip::CheckZipTail(bytes.size(), read, 8192), dvh::zip::ZipTail::Unreadable);
  }
  const auto whole = [&](std::uint64_t offset, void *buffer, std::size_t n) {
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  };
  EXPECT_EQ(dvh::zip::CheckZipTail(bytes.size(), whole, 8192), dvh::zip::ZipTail::Fits);
}

// Archives as the usual writers leave them pass the tail and header checks and read whole:
// Info-ZIP's zip and 7-Zip with an entry appended afterwards, a ZIP64 end record, a long
// comment holding the end record's signature, a ZIP stored last inside a ZIP.
TEST(ZipReaderTest, ArchivesOfTheUsualWritersStillRead) {
  struct Row {
    const char *name;
    const char *extra_entry;
  } rows[] = {
      {"writers/infozip_appended.zip", "added.txt"},    {"writers/sevenzip_appended.zip", "added.txt"},
      {"writers/zip64.zip", nullptr},                   {"writers/comment_end_records.zip", nullptr},
      {"writers/nested_last.zip", "extras/inner.zip"}, {"writers/python_bzip2.zip", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (!std::filesystem::exists(Fixture(row.name))) {
      ADD_FAILURE() << "fixture missing (its writer not installed?)";
      continue;
    }
    ArchiveError error = ArchiveError::None;
    auto reader = OpenZip(row.name, error);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    const auto read = [&](const char *name) {
      const long index = FindEntry(*reader, name);
      return index < 0 ? std::string("(missing)") : ExtractEntry(*reader, static_cast<std::size_t>(index)).bytes;
    };
    EXPECT_EQ(read("readme.txt"), "hello level\n");
    EXPECT_EQ(read("maps/level1.grf"), "GRF level data");
    if (row.extra_entry != nullptr) {
      EXPECT_NE(read(row.extra_entry), "(missing)");
    }
  }
}

}  // namespace

namespace zip_forms {

const std::filesystem::path kForms = DVH_ZIP_FORMS;

// Each form of what libzip once did with honest-looking structures beside its twin by Python's
// zipfile: names that share one value of libzip's name hash and names that do not read alike;
// a name one over the import's path limit and one at it; three entries on one stream and three
// of their own; files without folder entries at the entry limit and one past it.
TEST(ZipReaderTest, EachFormIsAnsweredAtOnceAndItsTwinReads) {
  struct Row {
    const char *form;
    ArchiveError want;
    std::size_t entries;
  } rows[] = {
      {"names_colliding.zip", ArchiveError::None, 8192},   {"names_distinct.zip", ArchiveError::None, 8192},
      {"name_over_limit.zip", ArchiveError::Damaged, 0},   {"name_at_limit.zip", ArchiveError::None, 5},
      {"overlap.zip", ArchiveError::Damaged, 0},           {"overlap_twin.zip", ArchiveError::None, 7},
      {"no_folders_8192.zip", ArchiveError::None, 8192},   {"no_folders_8193.zip", ArchiveError::TooLarge, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.form);
    const auto reader = OpenWatched(kForms / row.form, {}, row.want);
    if (row.want != ArchiveError::None) continue;
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->entries.size(), row.entries);
    // Every entry reads whole: the last one, and the longest name.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < reader->entries.size(); ++i)
      if (reader->entries[i].name.size() > reader->entries[longest].name.size()) longest = i;
    for (const std::size_t index : {reader->entries.size() - 1, longest}) {
      const auto got = ExtractEntry(*reader, index);
      EXPECT_EQ(got.error, ArchiveError::None) << reader->entries[index].name;
      EXPECT_EQ(got.bytes.size(), reader->entries[index].size);
    }
  }
  ArchiveError error = ArchiveError::None;
  const auto at_limit = dvh::OpenArchive(kForms / "name_at_limit.zip", {}, error);
  ASSERT_NE(at_limit, nullptr);
  std::size_t longest = 0;
  for (const auto &entry : at_limit->entries) longest = std::max(longest, entry.name.size());
  EXPECT_EQ(longest, dvh::file::kMaxRelativePathBytes);
}

// What the reader decodes counts against the total limit, each entry's bytes once however often
// it is read: the twin's three entries of 16 MiB read within a limit of 48 MiB, again and again,
// and the third fails too large one byte under; a part read counts as far as it went.
TEST(ZipReaderTest, WhatIsDecodedCountsAgainstTheTotalLimitOnce) {
  constexpr std::uint64_t kBig = 16 << 20;
  for (const std::uint64_t under : {std::uint64_t{0}, std::uint64_t{1}}) {
    SCOPED_TRACE(under);
    dvh::ArchiveLimits limits;
    limits.max_total_bytes = 3 * kBig - under;
    ArchiveError error = ArchiveError::None;
    const auto reader = dvh::OpenArchive(kForms / "overlap_twin.zip", limits, error);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    std::vector<std::size_t> big;
    for (std::size_t i = 0; i < reader->entries.size(); ++i)
      if (reader->entries[i].size == kBig) big.push_back(i);
    ASSERT_EQ(big.size(), 3u);
    EXPECT_EQ(ExtractEntry(*reader, big[0], 1).error, ArchiveError::Cancelled);
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(ExtractEntry(*reader, big[0]).error, ArchiveError::None);
      EXPECT_EQ(ExtractEntry(*reader, big[1]).error, ArchiveError::None);
    }
    EXPECT_EQ(ExtractEntry(*reader, big[2]).error, under == 0 ? ArchiveError::None : ArchiveError::TooLarge);
    // An entry larger than the whole limit is not begun.
    limits.max_total_bytes = kBig - 1;
    const auto small = dvh::OpenArchive(kForms / "overlap_twin.zip", limits, error);
    ASSERT_NE(small, nullptr);
    int calls = 0;
    EXPECT_EQ(small->Extract(big[0], [&](const unsigned char *, std::size_t) { return ++calls > 0; }),
              ArchiveError::TooLarge);
    EXPECT_EQ(calls, 0);
  }
}

// An archive cut short after it was opened (another program rewrote it): the entries whose data
// is gone are damaged, read to where the file ends, and the others still read.
TEST(ZipReaderTest, AnArchiveCutShortAfterItsOpenIsDamagedWhereItEnds) {
  const dvh::test::TempFolder dir;
  const std::filesystem::path path = dir.path() / "cut.zip";
  std::filesystem::copy_file(kForms / "overlap_twin.zip", path);
  ArchiveError error = ArchiveError::None;
  const auto reader = dvh::OpenArchive(path, {}, error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  const long last = FindEntry(*reader, "docs/big3.txt"), first = FindEntry(*reader, "level1.scn");
  ASSERT_GE(last, 0);
  ASSERT_GE(first, 0);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 30000);
  EXPECT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(last)).error, ArchiveError::Damaged);
  EXPECT_EQ(ExtractEntry(*reader, static_cast<std::size_t>(first)).error, ArchiveError::None);
}

// Entries whose spans overlap are damaged however they meet: one local header named twice, a
// header inside another entry's data, data running into the next header; entries that only
// touch, an empty one among them, read.
TEST(ZipReaderTest, EntriesWhoseDataOverlapAreDamaged) {
  namespace er = dvh_test::end_records;
  const dvh::test::TempFolder dir;
  const std::string honest = er::Stored({{"a.txt", "first file"}, {"b.txt", "second"}, {"c.txt", ""}});
  const std::uint64_t directory = honest.find("PK\x01\x02");
  // The central headers' local offsets are at 42 of each; the second header follows the first.
  const std::uint64_t first_header = directory, second_header = honest.find("PK\x01\x02", directory + 1);
  const auto with = [&](std::uint64_t header, std::uint64_t offset, std::uint64_t packed_change = 0) {
    std::string bytes = honest;
    for (int k = 0; k < 4; ++k) bytes[header + 42 + k] = static_cast<char>(offset >> (8 * k));
    if (packed_change != 0) {
      std::uint64_t packed = 0;
      for (int k = 3; k >= 0; --k) packed = packed << 8 | static_cast<unsigned char>(bytes[header + 20 + k]);
      packed += packed_change;
      for (int k = 0; k < 4; ++k) bytes[header + 20 + k] = static_cast<char>(packed >> (8 * k));
    }
    return bytes;
  };
  struct Row {
    const char *what;
    std::string bytes;
    ArchiveError want;
  } rows[] = {
      {"honest", honest, ArchiveError::None},
      {"the second entry on the first's header", with(second_header, 0), ArchiveError::Damaged},
      {"the second entry's header inside the first's data", with(second_header, 40), ArchiveError::Damaged},
      {"the first entry's data one byte into the next header", with(first_header, 0, 1), ArchiveError::Damaged},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path path = dir.path() / "overlap.zip";
    er::Write(path, row.bytes);
    const auto reader = OpenWatched(path, {}, row.want);
    if (reader != nullptr) {
      EXPECT_EQ(ExtractEntry(*reader, 0).bytes, "first file");
    }
  }
}

// The generator's small forms, as the fuzz targets get them: a name one over the path limit is
// damaged and one at it read; one stream named by two or three central headers is damaged.
TEST(ZipReaderTest, TheSmallFormsAreAnsweredAsTheLargeOnes) {
  namespace hz = dvh_test::hostile;
  const dvh::test::TempFolder dir;
  const hz::Files files = {{"readme.txt", "hello level\n"}, {"docs/big.txt", std::string(4096, 'z')}};
  struct Row {
    const char *what;
    std::string bytes;
    ArchiveError want;
  } rows[] = {
      {"a name of 1,025 bytes", hz::ZipNamesOfOneHash(files, 1, 1025, true), ArchiveError::Damaged},
      {"a name of 1,024 bytes", hz::ZipNamesOfOneHash(files, 1, 1024, true), ArchiveError::None},
      {"30 names of one hash value", hz::ZipNamesOfOneHash(files, 30, 800, true), ArchiveError::None},
      {"one stream, one header", hz::ZipSharedData(files, 1), ArchiveError::None},
      {"one stream, two headers", hz::ZipSharedData(files, 2), ArchiveError::Damaged},
      {"one stream, three headers", hz::ZipSharedData(files, 3), ArchiveError::Damaged},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path path = dir.path() / "small.zip";
    dvh_test::end_records::Write(path, row.bytes);
    const auto reader = OpenWatched(path, {}, row.want);
    if (reader != nullptr) {
      EXPECT_EQ(ExtractEntry(*reader, reader->entries.size() - 1).error, ArchiveError::None);
    }
  }
}

// The listing's reads failing anywhere (the tail, the directory's first bytes, a piece of it, a
// local header) make the archive unreadable, never one of fewer entries.
TEST(ZipTailTest, AListingWhoseReadFailsPartWayIsUnreadable) {
  const std::string bytes = dvh_test::hostile::ZipExtraFields({{"readme.txt", "hello level\n"}}, 2000, 3, 3, 1);
  const std::uint64_t directory = bytes.find("PK\x01\x02"), local = bytes.find("PK\x03\x04", 1);
  std::vector<dvh::zip::ZipEntryRecord> entries;
  for (const std::uint64_t failing : {bytes.size() - 1, directory, directory + 70000, local + 3}) {
    SCOPED_TRACE(failing);
    const auto read = [&](std::uint64_t offset, void *buffer, std::size_t n) {
      if (offset <= failing && failing - offset < n) return false;
      std::memcpy(buffer, bytes.data() + offset, n);
      return true;
    };
    EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), read, 8192, 1024, entries),
              dvh::zip::ZipListing::Unreadable);
    EXPECT_TRUE(entries.empty());
  }
  const auto whole = [&](std::uint64_t offset, void *buffer, std::size_t n) {
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  };
  EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), whole, 8192, 1024, entries), dvh::zip::ZipListing::Listed);
  EXPECT_EQ(entries.size(), 2001u);
  EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), whole, 2000, 1024, entries),
            dvh::zip::ZipListing::TooManyEntries);
  EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), whole, 2001, 1024, entries), dvh::zip::ZipListing::Listed);
  // "Pkg/marked/00000.txt" is 20 bytes.
  EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), whole, 8192, 19, entries), dvh::zip::ZipListing::LongName);
  EXPECT_EQ(dvh::zip::ListZipEntries(bytes.size(), whole, 8192, 20, entries), dvh::zip::ZipListing::Listed);
}

// The listing's own bounds, one under and one over each: end records in the tail (also when no
// look at the tail came first), a directory of another disk, an entry's data that ends at the
// file's last byte and one byte past it (that entry alone damaged).
TEST(ZipTailTest, TheListingsBoundsOneUnderAndOneOver) {
  namespace hz = dvh_test::hostile;
  namespace er = dvh_test::end_records;
  const hz::Files files = {{"readme.txt", "hello level\n"}};
  std::vector<dvh::zip::ZipEntryRecord> entries;
  const auto list = [&](const std::string &bytes) {
    const auto read = [&](std::uint64_t offset, void *buffer, std::size_t n) {
      if (offset > bytes.size() || bytes.size() - offset < n) return false;
      std::memcpy(buffer, bytes.data() + offset, n);
      return true;
    };
    return dvh::zip::ListZipEntries(bytes.size(), read, 8192, 1024, entries);
  };
  const int most = dvh::zip::kMostZipEndRecords;
  EXPECT_EQ(list(hz::ZipEmptyEndRecords(files, 0, most - 1, 0, 1)), dvh::zip::ZipListing::Listed);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(list(hz::ZipEmptyEndRecords(files, 0, most, 0, 1)), dvh::zip::ZipListing::Damaged);
  // The end record's disk numbers.
  for (const int field : {4, 6}) {
    std::string other_disk = er::Stored(files);
    other_disk[other_disk.size() - 22 + field] = 1;
    EXPECT_EQ(list(other_disk), dvh::zip::ZipListing::Damaged) << field;
  }
  // A ZIP64 end record's disk numbers, which stand for the 32-bit record's.
  const auto zip64 = [&](std::uint64_t disk, std::uint64_t directory_disk) {
    std::string archive = er::Stored(files);
    const std::string end = archive.substr(archive.size() - 22);
    archive.resize(archive.size() - 22);
    const std::uint64_t directory_size = 46 + files[0].first.size();
    std::string record = "PK\x06\x06";
    er::Put(record, 44, 8);
    er::Put(record, 45, 2);
    er::Put(record, 45, 2);
    er::Put(record, disk, 4);
    er::Put(record, directory_disk, 4);
    er::Put(record, 1, 8);
    er::Put(record, 1, 8);
    er::Put(record, directory_size, 8);
    er::Put(record, archive.size() - directory_size, 8);
    std::string locator = "PK\x06\x07";
    er::Put(locator, 0, 4);
    er::Put(locator, archive.size(), 8);
    er::Put(locator, 1, 4);
    return archive + record + locator + end;
  };
  EXPECT_EQ(list(zip64(0, 0)), dvh::zip::ZipListing::Listed);
  EXPECT_EQ(list(zip64(1, 0)), dvh::zip::ZipListing::Damaged);
  EXPECT_EQ(list(zip64(0, 1)), dvh::zip::ZipListing::Damaged);
  // An empty entry's local header after the end record, the file's last bytes: its data (none)
  // ends at the file's end. Its central header says where; one byte of data more lies past it.
  std::string archive = er::Stored({{"a.txt", ""}});
  const std::uint64_t header = archive.find("PK\x03\x04"), central = archive.find("PK\x01\x02");
  const std::string local = archive.substr(header, 30 + 5);
  for (int k = 0; k < 4; ++k) archive[central + 42 + k] = static_cast<char>(archive.size() >> (8 * k));
  archive += local;
  ASSERT_EQ(list(archive), dvh::zip::ZipListing::Listed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].local);
  EXPECT_EQ(entries[0].data, archive.size());
  archive[central + 20] = 1;  // packed 1
  ASSERT_EQ(list(archive), dvh::zip::ZipListing::Listed);
  EXPECT_FALSE(entries[0].local);
}

}  // namespace zip_forms

