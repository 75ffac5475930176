#include "update_staging.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "end_records.h"
#include "hostile_zip_rar.h"
#include "temp_files.h"
#include "zip_tail.h"
#include "zip_layout.h"

namespace {

namespace fs = std::filesystem;
using zel::update::ZipLimits;
using zel_test::TempDir;

const fs::path &Zips() {
  static TempDir dir("update-zips");
  static const bool made = [] {
    const std::string command = "python3 '" + std::string(DVH_TEST_SOURCE_DIR) + "/fixtures/update/make_update_zips.py' '" +
                                dir.path().string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot write the update ZIPs");
    return true;
  }();
  (void)made;
  return dir.path();
}

TEST(UpdateStaging, ExtractsOrRefuses) {
  ZipLimits small;
  small.max_unpacked_bytes = 1024;
  small.max_archive_bytes = 1 << 20;
  struct Case {
    std::string zip;
    ZipLimits limits;
    std::string error;
  } cases[] = {
      {"good.zip", {}, ""},
      {"limit.zip", {}, ""},
      {"many.zip", {}, "The update archive holds too many files."},
      {"traversal.zip", {}, "The update archive contains an unsafe path (path traversal)."},
      {"absolute.zip", {}, "The update archive contains an unsafe path (absolute path)."},
      {"protected.zip", {}, "The update archive contains a protected path: Pkg/settings.json."},
      {"saves.zip", {}, "The update archive contains a protected path: saves/slot1."},
      {"twice.zip", {}, "The update archive contains the same path twice: docs."},
      {"link.zip", {}, "The update archive contains a symbolic link: Pkg/link."},
      {"encrypted.zip", {}, "The update archive uses an unsupported entry."},
      {"strong.zip", {}, "The update archive uses an unsupported entry."},
      {"patch-data.zip", {}, "The update archive uses an unsupported entry."},
      // A second directory with an end record of its own, in the archive comment or after the
      // end record: the staging reads the last of equal directories, the copy, and its flags
      // alone decide, whatever the first says.
      {"hidden-strong.zip", {}, ""},
      {"hidden-patch-data.zip", {}, ""},
      {"trailing-strong.zip", {}, ""},
      {"hidden-marked-copy.zip", {}, "The update archive uses an unsupported entry."},
      {"end-in-comment.zip", {}, ""},
      {"flagged-folder.zip", {}, ""},
      {"crc.zip", {}, "The update archive is damaged."},
      {"crc-stored.zip", {}, "The update archive is damaged."},
      {"crc-empty.zip", {}, "The update archive is damaged."},
      {"bzip2.zip", {}, "The update archive uses an unsupported entry."},
      {"big.zip", small, ""},
      {"empty.zip", {}, ""},
      {"not-a-zip.zip", {}, "The downloaded update is not a valid ZIP archive."},
      {"missing.zip", {}, "Cannot read the downloaded update."},
  };
  for (const Case &c : cases) {
    TempDir staging("staging");
    std::string error = "stale";
    EXPECT_EQ(zel::update::ExtractZip(Zips() / c.zip, staging.path() / "s", c.limits, error), c.error.empty()) << c.zip;
    EXPECT_EQ(error, c.error) << c.zip;
  }
  // One byte over each size limit.
  ZipLimits tight = small;
  tight.max_unpacked_bytes = 1023;
  std::string error;
  TempDir staging("staging-tight");
  EXPECT_FALSE(zel::update::ExtractZip(Zips() / "big.zip", staging.path(), tight, error));
  EXPECT_EQ(error, "The update archive is too large when unpacked.");
  tight = {};
  tight.max_archive_bytes = fs::file_size(Zips() / "big.zip") - 1;
  EXPECT_FALSE(zel::update::ExtractZip(Zips() / "big.zip", staging.path(), tight, error));
  EXPECT_EQ(error, "The downloaded update is too large.");

  // The good package: normalised names, an empty file, no folder for an empty folder entry.
  TempDir good("staging-good");
  ASSERT_TRUE(zel::update::ExtractZip(Zips() / "good.zip", good.path(), {}, error)) << error;
  EXPECT_EQ(zel_test::ReadAll(good / "Pkg/readme.txt"), "hello");
  EXPECT_EQ(fs::file_size(good.path() / "Pkg/empty.txt"), 0u);
  EXPECT_FALSE(fs::exists(good.path() / "docs"));
  fs::path root;
  ASSERT_TRUE(zel::update::ResolveStagingRoot(good.path(), {"bin/prog"}, root, error)) << error;
  EXPECT_EQ(root, good.path() / "Pkg");
  EXPECT_TRUE(zel::update::ValidateStaging(root, {"bin/prog"}, error)) << error;
  EXPECT_EQ(zel::update::ListStagingFiles(root, error),
            (std::vector<std::string>{"Case", "bin/prog", "case", "empty.txt", "readme.txt"}));
  EXPECT_FALSE(zel::update::ValidateStaging(root, {"bin/other"}, error));
  EXPECT_EQ(error, "The update is missing bin/other.");
  EXPECT_FALSE(zel::update::ValidateStaging(root, {"../x"}, error));
  EXPECT_EQ(error, "The updater requires an invalid file: ../x.");
}

// What libzip makes of the bytes: "refused", "no entries", or the first entry's comment (the
// hand-laid directories name themselves there), so that each case below shows it lays out what
// it claims.
std::string LibzipReads(const std::string &bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!zip) {
    if (source) zip_source_free(source);
    return "refused";
  }
  std::string seen = "no entries";
  if (zip_get_num_entries(zip, 0) > 0) {
    zip_uint32_t length = 0;
    const char *comment = zip_file_get_comment(zip, 0, &length, ZIP_FL_ENC_RAW);
    seen = comment ? std::string(comment, length) : "";
  }
  zip_discard(zip);
  return seen;
}

// Two directories of one stored entry, one marking it, laid out where libzip may take either.
// The staging reads the directory itself (the last end record whose directory can be walked,
// through its ZIP64 record when a locator stands before it) and extracts from that directory
// alone: its mark refuses the entry, a mark in a directory it does not read changes nothing.
TEST(UpdateStaging, TheMarksOfTheDirectoryReadRefuseItsEntry) {
  namespace zip = zel_test::zip;
  const zip::Entry entry{"Pkg/secret", "x"};
  const std::string local = zip::Local(entry);
  const auto directory = [&](std::uint16_t flags) {
    zip::Entry e = entry;
    e.flags = flags;
    e.comment = flags ? "marked" : "clean";
    return zip::Directory({e});
  };
  const std::string clean = directory(0);
  // A directory and the end record naming it, appended to `bytes`; `size_change` makes the
  // recorded size one off.
  const auto add = [](std::string &bytes, const std::string &dir, int size_change = 0) {
    const std::uint64_t at = bytes.size();
    bytes += dir + zip::End(1, dir.size() + size_change, at);
  };
  // The ZIP64 end record and locator naming `zip64_dir`, then a classic end record whose 32-bit
  // offset names `classic_dir` (0xFFFFFFFF when it is empty).
  const auto zip64 = [&](std::uint16_t zip64_flags, std::int64_t classic_flags) {
    std::string bytes = local;
    const std::string dir64 = directory(zip64_flags);
    std::uint64_t classic_at = 0xFFFFFFFFu, classic_size = 0xFFFFFFFFu;
    if (classic_flags >= 0) {
      classic_at = bytes.size();
      const std::string dir = directory(static_cast<std::uint16_t>(classic_flags));
      classic_size = dir.size();
      bytes += dir;
    }
    const std::uint64_t at64 = bytes.size();
    bytes += dir64;
    const std::uint64_t record = bytes.size();
    bytes += zip::Zip64End(1, dir64.size(), at64) + zip::Locator(record) + zip::End(1, classic_size, classic_at);
    return bytes;
  };
  // A marked directory whose end record stands `distance` bytes before the last 22, and a clean
  // copy named by the last end record.
  const auto far = [&](std::uint16_t flags, std::uint64_t distance) {
    std::string bytes = local;
    add(bytes, directory(flags));
    bytes.resize(bytes.size() - 22 + distance - clean.size(), '\0');
    add(bytes, clean);
    return bytes;
  };
  const auto empty = [](std::size_t zeros) { return zip::End(0, 0, 0) + std::string(zeros, '\0'); };
  // A first end record whose directory's size is one off (libzip refuses it), then a second one.
  const auto one_off = [&](std::uint16_t first_flags, std::uint16_t second_flags, int change) {
    std::string bytes = local;
    add(bytes, directory(first_flags), change);
    add(bytes, directory(second_flags));
    return bytes;
  };
  const std::string refused = "The update archive uses an unsupported entry.";
  const struct Case {
    const char *what;
    std::string bytes, libzip, error;
  } cases[] = {
      {"ZIP64 locator names a strong-encryption mark, the 32-bit offset a clean copy", zip64(0x40, 0), "marked",
       refused},
      {"ZIP64 locator names a patch-data mark, the 32-bit offset a clean copy", zip64(0x20, 0), "marked", refused},
      {"ZIP64 locator names the clean copy, the 32-bit offset a mark", zip64(0, 0x40), "clean", ""},
      {"clean ZIP64, 32-bit offset 0xFFFFFFFF", zip64(0, -1), "clean", ""},
      {"clean ZIP64, its 32-bit offset naming a clean copy", zip64(0, 0), "clean", ""},
      {"marked end record 65,536 bytes before the last 22", far(0x40, 65536), "marked", ""},
      {"marked end record 65,537 bytes before the last 22", far(0x40, 65537), "clean", ""},
      {"marked end record 65,535 bytes before the last 22", far(0x20, 65535), "marked", ""},
      {"empty archive, 65,536 zero bytes after it", empty(65536), "no entries", ""},
      {"empty archive, 65,555 zero bytes after it", empty(65555), "no entries", ""},
      {"empty archive, 65,556 zero bytes after it", empty(65556), "refused",
       "The downloaded update is not a valid ZIP archive."},
      {"first directory clean and its size one short, the second marked", one_off(0, 0x40, -1), "marked", refused},
      {"first directory clean and its size one long, the second marked", one_off(0, 0x40, 1), "marked", refused},
      {"first directory marked and its size one short, the second clean", one_off(0x40, 0, -1), "clean", ""},
      {"both directories clean, the first's size one long", one_off(0, 0, 1), "clean", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LibzipReads(c.bytes), c.libzip) << c.what;
    TempDir dir("staging-layout");
    {
      std::ofstream out(dir.path() / "update.zip", std::ios::binary);
      out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    std::string error = "stale";
    const bool staged = zel::update::ExtractZip(dir.path() / "update.zip", dir.path() / "s", {}, error);
    EXPECT_EQ(staged, c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(fs::exists(dir.path() / "s/Pkg/secret"), c.error.empty() && c.libzip != "no entries") << c.what;
  }
}

// The staging asks the same look at the tail as the package readers before libzip opens the
// update: end records naming its directory one under, at and one over the most a writer makes,
// the 2,979 copies of the hostile tail under a generous watchdog, and a directory longer than
// its count past the entry limit.
TEST(UpdateStaging, ATailOfEndRecordsOrALongDirectoryIsRefusedBeforeLibzip) {
  namespace er = dvh_test::end_records;
  const int most = dvh::zip::kMostZipEndRecords;
  ZipLimits few;
  few.max_entries = 12;
  const struct Case {
    int empty, copies;
    std::uint64_t declared;
    ZipLimits limits;
    std::string error;
  } cases[] = {
      {10, most - 1, 0, {}, ""},
      {10, most, 0, {}, ""},
      {10, most + 1, 0, {}, "The update archive is damaged."},
      {4000, 2979, 0, {}, "The update archive is damaged."},
      {11, 1, 0, few, ""},  // with Pkg/app, exactly the limit
      {12, 1, 2, few, "The update archive holds too many files."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.empty) + " files, " + std::to_string(c.copies) + " end records");
    TempDir dir("staging-tail");
    er::Write(dir.path() / "update.zip", er::Archive({{"Pkg/app", "binary"}}, c.empty, c.copies, c.declared));
    std::string error = "stale";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel::update::ExtractZip(dir.path() / "update.zip", dir.path() / "s", c.limits, error), c.error.empty());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fs::exists(dir.path() / "s/Pkg/app"), c.error.empty());
  }
}

// End records that name no directory count against the most a writer makes, and their declared
// entries against the entry limit; a header whose extra field holds more fields than any writer
// makes is damaged: each one under and one over, and the cases that held the staging for
// seconds (2,979 records declaring 65,535 entries; 8 entries of 16,383 fields under 8 copies).
TEST(UpdateStaging, EndRecordsOfNoDirectoryAndCrowdedExtraFieldsAreRefusedBeforeLibzip) {
  namespace hz = dvh_test::hostile;
  const int most = dvh::zip::kMostZipEndRecords, fields = dvh::zip::kMostZipExtraFields;
  const hz::Files files = {{"Pkg/app", "binary"}};
  ZipLimits few;
  few.max_entries = 12;
  const std::string damaged = "The update archive is damaged.", many = "The update archive holds too many files.";
  const struct Case {
    const char *what;
    std::string bytes;
    ZipLimits limits;
    std::string error;
  } cases[] = {
      {"records of no directory, the most", hz::ZipEmptyEndRecords(files, 10, most - 1, 0, 1), {}, ""},
      {"records of no directory, one more", hz::ZipEmptyEndRecords(files, 10, most, 0, 1), {}, damaged},
      {"a record declaring the limit", hz::ZipEmptyEndRecords(files, 10, 1, 12, 1), few, ""},
      {"a record declaring one more", hz::ZipEmptyEndRecords(files, 10, 1, 13, 1), few, many},
      {"2,979 records declaring 65,535", hz::ZipEmptyEndRecords(files, 10, 2979, 65535, most), {}, many},
      {"four records over a directory of the limit", hz::ZipEmptyEndRecords(files, 11, 0, 0, 4), few, ""},
      {"five records over it", hz::ZipEmptyEndRecords(files, 11, 0, 0, 5), few, many},
      {"the most extra fields", hz::ZipExtraFields(files, 8, fields, fields, most), {}, ""},
      {"one more central field", hz::ZipExtraFields(files, 8, fields + 1, 0, 1), {}, damaged},
      {"one more local field", hz::ZipExtraFields(files, 8, 0, fields + 1, 1), {}, damaged},
      {"16,383 fields under 8 records", hz::ZipExtraFields(files, 8, 16383, 16383, most), {}, damaged},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("staging-records");
    dvh_test::end_records::Write(dir.path() / "update.zip", c.bytes);
    std::string error = "stale";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel::update::ExtractZip(dir.path() / "update.zip", dir.path() / "s", c.limits, error), c.error.empty());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fs::exists(dir.path() / "s/Pkg/app"), c.error.empty());
  }
}

// The staging folder's size bound on both sides, with sparse files that take no room: one file
// of exactly 1 GiB is taken, one byte more is too large, and two files that pass it together are.
TEST(UpdateStaging, TheStagingFolderHoldsAtMostOneGibibyte) {
  constexpr std::uintmax_t kGiB = 1073741824;
  const struct Case {
    std::vector<std::uintmax_t> sizes;
    std::string error;
  } cases[] = {
      {{kGiB}, ""},
      {{kGiB + 1}, "The update staging folder is too large."},
      {{kGiB - 1, 1}, ""},
      {{kGiB, 1}, "The update staging folder is too large."},
  };
  for (const Case &c : cases) {
    TempDir dir("staging-size");
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const fs::path file = dir.path() / ("part" + std::to_string(i));
      std::ofstream(file, std::ios::binary).put('x');
      fs::resize_file(file, c.sizes[i]);
    }
    std::string error = "stale";
    EXPECT_EQ(zel::update::ValidateStaging(dir.path(), {}, error), c.error.empty()) << c.sizes.size();
    EXPECT_EQ(error, c.error) << c.sizes.size();
  }
}

TEST(UpdateStaging, RootsAndChecks) {
  TempDir dir("staging-trees");
  fs::path root;
  std::string error;
  ASSERT_TRUE(zel::update::ResolveStagingRoot(dir.path(), {}, root, error));
  EXPECT_EQ(root, dir.path());
  fs::create_directories(dir.path() / "only/bin");
  zel_test::Write(dir / "only/bin/prog", "x");
  zel_test::Write(dir / "beside.txt", "x");
  EXPECT_FALSE(zel::update::ResolveStagingRoot(dir.path(), {"bin/prog", "x"}, root, error));
  EXPECT_EQ(error, "The update does not contain bin/prog.");

  TempDir empty("staging-empty");
  fs::create_directories(empty.path() / "a/b");
  EXPECT_FALSE(zel::update::ValidateStaging(empty.path(), {}, error));
  EXPECT_EQ(error, "The update archive is empty.");
  EXPECT_FALSE(zel::update::ValidateStaging(empty.path() / "missing", {}, error));
  EXPECT_EQ(error, "The update staging folder is missing.");

  TempDir linked("staging-link");
  zel_test::Write(linked / "a", "x");
  fs::create_symlink(linked.path() / "a", linked.path() / "l");
  EXPECT_FALSE(zel::update::ValidateStaging(linked.path(), {}, error));
  EXPECT_EQ(error, "The update staging folder contains a symbolic link.");
  EXPECT_EQ(zel::update::ListStagingFiles(linked.path(), error), std::vector<std::string>{"a"});

  TempDir sorted("staging-sorted");
  fs::create_directory(sorted.path() / "a");
  for (const char *name : {"b", "a/z", "A"}) zel_test::Write(sorted / name, "x");
  EXPECT_EQ(zel::update::ListStagingFiles(sorted.path(), error), (std::vector<std::string>{"A", "a/z", "b"}));
  zel_test::Write(sorted / "notes.log", "x");
  EXPECT_FALSE(zel::update::ValidateStaging(sorted.path(), {}, error));
  EXPECT_EQ(error, "The update staging folder contains a protected path: notes.log.");
  EXPECT_TRUE(zel::update::ListStagingFiles(sorted.path(), error).empty());
  EXPECT_EQ(error, "The update staging folder contains an unsafe path.");
}

// The ZIP forms beside their twins by Python's zipfile: 4,096 names of one value of libzip's name
// hash stage as fast as 4,096 that do not (the staging gives libzip no names at all), a name one
// over the path limit is refused for it and one at it staged, three entries on one stream are
// damaged and three of their own staged.
TEST(UpdateStaging, EachZipFormIsAnsweredAtOnceAndItsTwinStaged) {
  const fs::path forms = DVH_ZIP_FORMS;
  const struct Row {
    const char *form, *error;
  } rows[] = {
      {"names_colliding_4096.zip", ""},
      {"names_distinct_4096.zip", ""},
      {"name_over_limit.zip", "The update archive contains an unsafe path (path too long)."},
      {"name_at_limit.zip", ""},
      {"overlap.zip", "The update archive is damaged."},
      {"overlap_twin.zip", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.form);
    TempDir dir("staging-forms");
    std::string error = "stale";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel::update::ExtractZip(forms / row.form, dir.path() / "s", {}, error), *row.error == '\0');
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
