#include "update_staging.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.h"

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
      // A second directory with an end record of its own: in the archive comment, the flags are
      // those of the directory the reader opens; after the end record, where the comments cannot
      // tell the two apart, a mark in either refuses the entry.
      {"hidden-strong.zip", {}, "The update archive uses an unsupported entry."},
      {"hidden-patch-data.zip", {}, "The update archive uses an unsupported entry."},
      {"trailing-strong.zip", {}, "The update archive uses an unsupported entry."},
      {"hidden-marked-copy.zip", {}, ""},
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

}  // namespace
