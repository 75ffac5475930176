// A package folder's file list and the reads the analysis makes through it, while the folder
// changes under it: a file swapped for a link, a folder swapped for a link, a file that grew.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "folder_source.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of its statement, so the bytes are on disk before a
// test lists or reads the file. Writing to an existing file replaces its content, which a later
// test uses to make a listed file grow.
void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names are relative to the package folder, with the size of each file. The store's own
// records, .runtime and manifest.json, are not part of the package and stay out.
TEST(FolderSource, TheListIsSortedWithoutLinksOrRecords) {
  zel_test::TempDir dir("dvh-source");
  const fs::path package = dir.path() / "p";
  WriteFile(package / "b.scn", "bb");
  WriteFile(package / "A.txt", "a");
  WriteFile(package / "data/c.grf", "ccc");
  WriteFile(package / ".runtime/worlds.txt", "w");
  WriteFile(package / "manifest.json", "{}");
  fs::create_symlink(package / "b.scn", package / "alias.scn");
  std::vector<std::pair<std::string, std::uint64_t>> names;
  for (const PackageFile &file : PackageFiles(package)) names.emplace_back(file.name, file.size);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::uint64_t>>{{"A.txt", 1}, {"b.scn", 2}, {"data/c.grf", 3}}));
  // A folder that does not exist gives an empty list instead of an exception.
  EXPECT_TRUE(PackageFiles(dir.path() / "none").empty());
  // By the lower case: a capital sorts among the small letters, not before them all.
  const fs::path mixed = dir.path() / "mixed";
  // In lower case data/e.grf comes before data2/d.grf, because the slash (47) is below the digit 2
  // (50). Plain byte order would put C.txt and Data/E.grf first.
  for (const char *name : {"C.txt", "a.txt", "b.scn", "Data/E.grf", "data2/d.grf"}) WriteFile(mixed / name, "x");
  std::vector<std::string> order;
  for (const PackageFile &file : PackageFiles(mixed)) order.push_back(file.name);
  EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "b.scn", "C.txt", "Data/E.grf", "data2/d.grf"}));
}

// What reads as nothing is named, a record's place too, and leaves the rest of the list whole.
TEST(FolderSource, WhatReadsAsNothingIsNamedAndTheListStaysWhole) {
  zel_test::TempDir dir("dvh-source");
  const fs::path package = dir.path() / "p";
  WriteFile(package / "b.scn", "bb");
  WriteFile(package / "data/c.grf", "ccc");
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a listing that
  // opened it that way would hang.
  ASSERT_EQ(::mkfifo((package / "data/notes.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((package / "runtime.map").c_str(), 0600), 0);
  fs::create_directories(package / "manifest.json");
  // The target never ends when read. The entry must be reported as the link it is, not as the
  // device behind it.
  fs::create_symlink("/dev/zero", package / "zero.txt");
  std::vector<UnreadableEntry> unreadable;
  std::vector<std::pair<std::string, std::uint64_t>> names;
  for (const PackageFile &file : PackageFiles(package, &unreadable)) names.emplace_back(file.name, file.size);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::uint64_t>>{{"b.scn", 2}, {"data/c.grf", 3}}));
  // Keyed by name, so the check does not depend on the order in which the entries are reported.
  std::map<std::string, std::string> kinds;
  for (const UnreadableEntry &entry : unreadable) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"data/notes.txt", "a named pipe"},
                                                       {"manifest.json", "a folder"},
                                                       {"runtime.map", "a named pipe"},
                                                       {"zero.txt", "a symbolic link"}}));
}

TEST(FolderSource, ReadsFindOnlyTheListedFilesAsListed) {
  zel_test::TempDir dir("dvh-source");
  const fs::path outside = dir.path() / "outside";
  // These have the same names, sizes and bytes as the listed files. When links lead here later, a
  // check of the size alone would accept them, so the refusal must come from the link.
  WriteFile(outside / "c.grf", "ccc");
  WriteFile(outside / "b.scn", "bb");
  // Declared outside the block on purpose: the path and the list it is made from are gone before
  // the first read, so the source must hold its own copies.
  PackageSource source;
  {
    const fs::path package = dir.path() / "p";
    WriteFile(package / "b.scn", "bb");
    WriteFile(package / "A.txt", "a");
    WriteFile(package / "data/c.grf", "ccc");
    WriteFile(package / "unlisted.txt", "u");
    std::vector<PackageFile> files = PackageFiles(package);
    // The file stays on disk and leaves only the list, so the failing read below shows that the
    // list decides, not the folder.
    files.erase(std::remove_if(files.begin(), files.end(), [](const PackageFile &f) { return f.name == "unlisted.txt"; }),
                files.end());
    source = FolderSource(package, files);
  }
  std::string out;
  EXPECT_TRUE(source.read("data/c.grf", 3, out));
  EXPECT_EQ(out, "ccc");
  EXPECT_FALSE(source.read("data/c.grf", 2, out));  // above the limit
  // With the same limit of 2 for a file of 3 bytes, read refuses and read_head gives the first
  // two.
  EXPECT_TRUE(source.read_head("data/c.grf", 2, out));
  EXPECT_EQ(out, "cc");
  EXPECT_FALSE(source.read("unlisted.txt", 10, out));
  // Names must match the list in case as well.
  EXPECT_FALSE(source.read("DATA/C.GRF", 10, out));

  // The folder changes after it was listed.
  const fs::path package = dir.path() / "p";
  fs::remove(package / "b.scn");
  fs::create_symlink(outside / "b.scn", package / "b.scn");
  // Here the link is in the middle of the path, and data/c.grf behind it is a regular file of the
  // listed size. Looking only at the last part of the path would not notice the swap.
  fs::rename(package / "data", dir.path() / "moved");
  fs::create_directory_symlink(outside, package / "data");
  // Grows from the listed 1 byte to 5, still far below the limit of 100 used next, so it is the
  // changed size that must refuse it.
  WriteFile(package / "A.txt", "grown");
  for (const char *name : {"b.scn", "data/c.grf", "A.txt"}) {
    EXPECT_FALSE(source.read(name, 100, out)) << name;
    EXPECT_FALSE(source.read_head(name, 100, out)) << name;
    // The last successful read left "cc" in out. A failing read must clear it, or a caller could
    // take old bytes for this file's content.
    EXPECT_TRUE(out.empty()) << name;
  }
}

}  // namespace
