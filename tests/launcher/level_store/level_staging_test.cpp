// The staging folder of an import and the steps around it, over temporary user-data roots:
// the lock a second launcher respects, the publish that never replaces, the streamed copy that
// writes only beneath the staging folder, the duplicate test, the free space and the free id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "deep_path_fixture.h"
#include "archive_reader.h"
#include "folder_source.h"
#include "level_staging.h"
#include "package_plan.h"
#include "package_manifest.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// UnpackFile beneath a staging folder of its own.
ImportStatus UnpackFile(ArchiveReader &reader, std::size_t index, const std::string &package_path,
                        std::uint64_t size, const fs::path &staging, const ImportHooks &hooks, CopyProgress &copy,
                        std::string &sha256, std::string &text) {
  dvh::file::FilesBeneath beneath(staging);
  return dvh::UnpackFile(reader, index, package_path, size, beneath, hooks, copy, sha256, text);
}

// ListStaged under the folder limit of every import.
void ListStaged(const fs::path &folder, StagedCopy &copy) {
  dvh::ListStaged(folder, copy, ArchiveLimits{}.max_entries);
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Entries of fixed bytes; `extra` more bytes than listed, or an error after the bytes.
class FakeReader : public ArchiveReader {
 public:
  struct Item {
    std::string bytes;
    ArchiveError error = ArchiveError::None;
  };
  explicit FakeReader(std::vector<Item> items) : items_(std::move(items)) {
    for (const auto &item : items_) entries.push_back({"f", item.bytes.size()});
  }
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override {
    const std::string &bytes = items_.at(index).bytes;
    for (std::size_t at = 0; at < bytes.size(); at += 3)
      if (!sink(reinterpret_cast<const unsigned char *>(bytes.data() + at), std::min<std::size_t>(3, bytes.size() - at)))
        return ArchiveError::Cancelled;
    return items_.at(index).error;
  }
  const std::string &Bytes(std::size_t index) const { return items_.at(index).bytes; }

 private:
  std::vector<Item> items_;
};

// A rename that fails waits after every failure, five attempts in all; the folder it waits for
// may appear during a wait.
int g_waits = 0, g_appears_after = 0;
fs::path g_appearing;
void CountedWait() {
  if (++g_waits == g_appears_after) fs::create_directories(g_appearing);
}

TEST(LevelStaging, RenameWaitsAfterEachOfItsFiveFailures) {
  struct Case {
    const char *what;
    int appears_after;  // waits before the source exists; 0: it never does
    bool target_taken, renamed;
    int waits;
  } const cases[] = {
      {"a source that never appears", 0, false, false, 5},
      {"a source there at once", -1, false, true, 0},
      {"a source that appears during the fourth wait", 4, false, true, 4},
      {"a source that appears during the fifth wait, after the last attempt", 5, false, false, 5},
      {"a source that appears during the second wait", 2, false, true, 2},
      {"a taken name, which no wait frees", -1, true, false, 0},
  };
  for (const Case &c : cases) {
    zel_test::TempDir dir("dvh-rename");
    g_appearing = dir / "from";
    g_waits = 0;
    g_appears_after = c.appears_after;
    if (c.appears_after < 0) fs::create_directories(g_appearing);
    if (c.target_taken) fs::create_directories(dir / "to");
    EXPECT_EQ(Rename(g_appearing, dir / "to", CountedWait), c.renamed) << c.what;
    EXPECT_EQ(g_waits, c.waits) << c.what;
  }
}

TEST(LevelStaging, StagingFoldersAreHeldPublishedOnceAndRemovedWhenAbandoned) {
  zel_test::TempDir dir("dvh-staging");
  const fs::path levels = dir.path() / "custom_levels";
  {
    Staging first(levels), second(levels);
    EXPECT_EQ(first.path(), levels / ".import-0");
    EXPECT_EQ(second.path(), levels / ".import-1");
    WriteFile(first.path() / "data/a.scn", "x");
    // Held: a second launcher's clean-up leaves both alone.
    EXPECT_EQ(CleanLevelStaging(dir.path()), 0);
    EXPECT_TRUE(fs::exists(first.path() / "data/a.scn"));
    EXPECT_TRUE(first.Publish(levels / "mylevel"));
    EXPECT_TRUE(first.path().empty());
    // An empty folder that appeared under the id is never replaced.
    fs::create_directory(levels / "taken");
    EXPECT_FALSE(second.Publish(levels / "taken"));
    EXPECT_TRUE(fs::is_empty(levels / "taken"));
  }
  EXPECT_EQ(Names(levels), (std::vector<std::string>{"mylevel", "taken"}));
  EXPECT_TRUE(fs::exists(levels / "mylevel/data/a.scn"));
}

TEST(LevelStaging, CleanUpRemovesOnlyWhatNoLivingOperationHolds) {
  zel_test::TempDir dir("dvh-staging");
  const fs::path levels = dir.path() / "custom_levels";
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A second launcher mid-import, killed without any chance to tidy up.
    Staging staging(levels);
    WriteFile(staging.path() / "world.grf", "partial");
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Leftovers of earlier crashes: a folder without its lock, a removal, a lock without a folder.
  WriteFile(levels / ".import-7/a.txt", "left");
  WriteFile(levels / ".removing-2/b.txt", "left");
  WriteFile(levels / ".import-9.lock", "");
  WriteFile(levels / "mylevel/a.txt", "kept");
  EXPECT_EQ(CleanLevelStaging(dir.path()), 2);
  EXPECT_EQ(Names(levels), (std::vector<std::string>{".import-0", ".import-0.lock", "mylevel"}));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(CleanLevelStaging(dir.path()), 1);
  EXPECT_EQ(Names(levels), (std::vector<std::string>{"mylevel"}));
  // And the next import stages again under the first name.
  Staging again(levels);
  EXPECT_EQ(again.path(), levels / ".import-0");
  for (int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

TEST(LevelStaging, CopiesStreamDigestAndWriteOnlyBeneathTheStagingFolder) {
  zel_test::TempDir dir("dvh-staging");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  Staging staging(dir.path() / "custom_levels");
  fs::create_directory_symlink(outside, staging.path() / "link");
  fs::create_symlink(outside / "victim.txt", staging.path() / "file.txt");
  FakeReader reader({{"hello"},
                     {"hello, more"},
                     {"hel"},
                     {"hel", ArchiveError::Unreadable},
                     {"abcdefgh"},
                     {"hel", ArchiveError::Cancelled}});
  struct Case {
    std::size_t index;
    std::string path;
    std::uint64_t size;
    ImportStatus status;
  } cases[] = {
      {0, "data/a.scn", 5, kImportInstalled},
      {1, "data/b.scn", 5, kImportDamaged},        // more bytes than listed
      {2, "data/c.scn", 5, kImportDamaged},        // fewer
      {3, "data/d.scn", 3, kImportUnreadable},     // the reader's own error
      {0, "../escape.txt", 5, kImportUnsafePath},
      {0, "link/through.txt", 5, kImportWriteFailed},  // a folder link is never followed
      {0, "file.txt", 5, kImportWriteFailed},          // nor a file link
      {0, "data/a.scn", 5, kImportWriteFailed},        // an existing file is not rewritten
  };
  for (const Case &c : cases) {
    CopyProgress copy{0, 100, false};
    std::string sha, text;
    EXPECT_EQ(UnpackFile(reader, c.index, c.path, c.size, staging.path(), {}, copy, sha, text), c.status) << c.path;
    EXPECT_EQ(text, c.path);
  }
  EXPECT_EQ(zel_test::ReadAll((staging.path() / "data/a.scn").string()), "hello");
  // The read of an entry that yields more than listed stops at the piece that would pass it.
  EXPECT_EQ(zel_test::ReadAll((staging.path() / "data/b.scn").string()), "hel");
  EXPECT_TRUE(fs::is_empty(outside));
  {
    // The reader's own cancel (asked while it decodes) is a cancel, not damage.
    CopyProgress copy{0, 100, false};
    std::string sha, text;
    EXPECT_EQ(UnpackFile(reader, 5, "data/g.scn", 5, staging.path(), {}, copy, sha, text), kImportCancelled);
    EXPECT_EQ(text, "");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));

  // The digest is of the bytes written, and the hooks see the running count and can stop it.
  std::vector<std::uint64_t> seen;
  std::uint64_t stop_at = 10;
  ImportHooks hooks;
  hooks.progress = [&](std::uint64_t done, std::uint64_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, 20u);
    return done < stop_at;
  };
  CopyProgress copy{4, 20, false};
  std::string sha, text;
  EXPECT_EQ(UnpackFile(reader, 0, "e.scn", 5, staging.path(), hooks, copy, sha, text), kImportInstalled);
  EXPECT_EQ(sha, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{7, 9}));
  seen.clear();
  stop_at = 5;
  copy = {0, 20, false};
  EXPECT_EQ(UnpackFile(reader, 4, "f.scn", 8, staging.path(), hooks, copy, sha, text), kImportCancelled);
  EXPECT_EQ(text, "");
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{3, 6}));
}

// The copy keeps the folders of one file open for the next: files in folders entered, left and
// entered again land where their paths say, and a folder that a link replaced between two files
// (the staging folder's own or one above it) fails the later file as a write failure, with
// nothing written where the link points.
TEST(LevelStaging, CopiedFilesLandInTheirFoldersAndALinkPlantedMeanwhileIsRefused) {
  FakeReader reader({{"one"}, {"two"}, {"three"}, {"four"}, {"five"}, {"six"}});
  const std::vector<PlannedFile> planned = {{0, "a/1.scn", 3},   {1, "b/1.scn", 3}, {2, "a/2.scn", 5},
                                            {3, "a/x/1.scn", 4}, {4, "a/3.scn", 4}, {5, "a/x/2.scn", 3}};
  {
    zel_test::TempDir dir("dvh-staging");
    const fs::path levels = dir.path() / "custom_levels";
    Staging staging(levels);
    StagedCopy copy;
    ImportResult result;
    ASSERT_TRUE(CopyPlanned(reader, planned, levels, {}, {}, staging, copy, result)) << result.text;
    for (const PlannedFile &file : planned) {
      EXPECT_EQ(zel_test::ReadAll((staging.path() / file.name).string()), reader.Bytes(file.index)) << file.name;
      EXPECT_EQ(copy.sizes.at(file.name).size, file.size) << file.name;
    }
    ASSERT_EQ(copy.files.size(), planned.size());
    EXPECT_EQ(copy.files[0].name, "a/1.scn");
    EXPECT_EQ(copy.files[3].name, "a/x/1.scn");
    EXPECT_EQ(copy.files[5].name, "b/1.scn");
  }
  // After the file of entry `after`, `folder` below the staging folder is moved outside and a link
  // to it put in its place; the copy then stops at the next file in or below it, or, when no file
  // goes there again, the check finds the first file of it missing.
  struct Case {
    std::size_t after;
    const char *folder;
    const char *refused;
  } cases[] = {{0, "a", "a/2.scn"}, {3, "a/x", "a/x/2.scn"}, {3, "a", "a/3.scn"}, {1, "b", "b/1.scn"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " after " + std::to_string(c.after));
    zel_test::TempDir dir("dvh-staging");
    const fs::path levels = dir.path() / "custom_levels";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    Staging staging(levels);
    std::size_t seen = 0;
    ImportHooks hooks;
    // The progress of the last piece of entry `after` (every entry here is read in pieces of 3).
    hooks.progress = [&](std::uint64_t done, std::uint64_t) {
      std::uint64_t end = 0;
      for (std::size_t i = 0; i <= c.after; ++i) end += planned[i].size;
      if (done == end && seen++ == 0) {
        fs::rename(staging.path() / c.folder, outside / "moved");
        fs::create_directory_symlink(outside / "moved", staging.path() / c.folder);
      }
      return true;
    };
    StagedCopy copy;
    ImportResult result;
    const bool ok = CopyPlanned(reader, planned, levels, hooks, {}, staging, copy, result);
    EXPECT_EQ(seen, 1u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(result.status, kImportWriteFailed);
    EXPECT_EQ(result.text, c.refused);
    std::vector<std::string> outside_files;
    for (const auto &entry : fs::recursive_directory_iterator(outside))
      if (entry.is_regular_file()) outside_files.push_back(entry.path().lexically_relative(outside).string());
    std::sort(outside_files.begin(), outside_files.end());
    // Only what was written before the link was planted is there.
    std::vector<std::string> before;
    for (std::size_t i = 0; i <= c.after; ++i) {
      const std::string name = planned[i].name, prefix = std::string(c.folder) + "/";
      if (name.rfind(prefix, 0) == 0) before.push_back("moved/" + name.substr(prefix.size()));
    }
    std::sort(before.begin(), before.end());
    EXPECT_EQ(outside_files, before);
  }
}

// The staged folder's one listing gives what SizesOf and PackageFiles give, each on its own, for
// every generated package folder and for folders of what a staging folder may come to hold:
// links, a pipe, record names as folders, names no archive may hold, names that clash by case,
// a path of the longest the system opens and one byte past it, more entries than are listed.
TEST(LevelStaging, TheStagedListingIsSizesOfAndPackageFilesAlike) {
  // The number of sizes and files listed.
  const auto expect_alike = [](const fs::path &folder) -> std::size_t {
    SCOPED_TRACE(folder.string());
    StagedCopy copy;
    ListStaged(folder, copy);
    const auto sizes = SizesOf(folder);
    EXPECT_EQ(copy.sizes.size(), sizes.size());
    if (copy.sizes.size() != sizes.size()) return 0;
    for (auto a = copy.sizes.cbegin(), b = sizes.cbegin(); a != copy.sizes.cend(); ++a, ++b) {
      EXPECT_EQ(a->first, b->first);
      EXPECT_EQ(a->second.path, b->second.path);
      EXPECT_EQ(a->second.size, b->second.size);
    }
    const auto files = PackageFiles(folder);
    EXPECT_EQ(copy.files.size(), files.size());
    if (copy.files.size() != files.size()) return 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(copy.files[i].name, files[i].name);
      EXPECT_EQ(copy.files[i].size, files[i].size);
    }
    return copy.sizes.size() + copy.files.size();
  };
  const fs::path packages = DVH_LEVEL_PACKAGES;
  for (const char *kind : {"packages", "hostile"})
    for (const auto &entry : fs::directory_iterator(packages / kind))
      if (entry.is_directory()) expect_alike(entry.path());

  zel_test::TempDir dir("dvh-staging");
  const fs::path folder = dir.path() / "staged";
  WriteFile(folder / "Data/Level1.scn", "scene");
  WriteFile(folder / "data/level1.SCN", "clash");
  WriteFile(folder / "Data/deeper/still/world1.grf", "grf bytes");
  WriteFile(folder / "bad:name.txt", "x");
  WriteFile(folder / "trail.", "x");
  WriteFile(folder / "back\\slash.txt", "x");
  WriteFile(folder / "manifest.json", "{}");
  WriteFile(folder / "Data/runtime.map", "");
  fs::create_directories(folder / "runtime.map");
  fs::create_directories(folder / "empty/folder");
  fs::create_symlink(folder / "Data/Level1.scn", folder / "link.scn");
  fs::create_directory_symlink(folder / "Data", folder / "linked");
  fs::create_symlink(dir.path() / "nowhere", folder / "dangling");
  EXPECT_GT(expect_alike(folder), 10u);
  // The folder itself reached through a link is listed, as the folder reader lists it.
  fs::create_directory_symlink(folder, dir.path() / "link_to_staged");
  EXPECT_GT(expect_alike(dir.path() / "link_to_staged"), 10u);
  expect_alike(dir.path() / "missing");
  expect_alike(folder / "manifest.json");
  {
    // A pipe: SizesOf refuses the folder, PackageFiles leaves it out.
    ASSERT_EQ(::mkfifo((folder / "Data/pipe").c_str(), 0600), 0);
    StagedCopy copy;
    ListStaged(folder, copy);
    EXPECT_TRUE(copy.sizes.empty());
    EXPECT_FALSE(copy.files.empty());
    expect_alike(folder);
    fs::remove(folder / "Data/pipe");
  }
  // Folders of 200-byte names, and a file whose whole path is 4,095 bytes, then 4,096.
  for (const int past : {0, 1}) {
    SCOPED_TRACE(past);
    ASSERT_TRUE(dvh_test::MakeDeepFile(folder / "deep", past));
    EXPECT_EQ(expect_alike(folder) == 0, past == 1);
    // Shortened before it is removed: a path this long cannot be removed by name.
    ASSERT_TRUE(dvh_test::ShortenDeepPath(folder / "deep"));
    fs::remove_all(folder / "deep");
  }
  // As many entries as are listed, then one more.
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++entries;
  fs::create_directories(folder / "many");
  ++entries;
  for (std::size_t i = 0; entries < ArchiveLimits{}.max_entries; ++i, ++entries)
    std::ofstream(folder / "many" / std::to_string(i));
  EXPECT_GT(expect_alike(folder), 8000u);
  std::ofstream(folder / "many/one_more");
  EXPECT_EQ(SizesOf(folder).size(), 0u) << "the folder reader counts the folders too";
  // The staged listing counts the files (and links) against the entry limit and the folders
  // against a limit of their own, the folders its plan made: one under, at and one over each.
  std::uint64_t files = 0, folders = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    ++(it->symlink_status().type() == fs::file_type::directory ? folders : files);
  StagedCopy copy;
  ListStaged(folder, copy, folders);
  EXPECT_FALSE(copy.sizes.empty());
  EXPECT_FALSE(copy.files.empty());
  ListStaged(folder, copy, folders - 1);
  EXPECT_TRUE(copy.sizes.empty() && copy.files.empty());
  for (std::size_t i = 0; files < ArchiveLimits{}.max_entries; ++i, ++files)
    std::ofstream(folder / "many" / ("more" + std::to_string(i)));
  ListStaged(folder, copy, folders);
  EXPECT_FALSE(copy.sizes.empty());
  std::ofstream(folder / "many/past_the_limit");
  ListStaged(folder, copy, folders);
  EXPECT_TRUE(copy.sizes.empty() && copy.files.empty());
}

TEST(LevelStaging, DuplicatesAreTheSameFilesUnlessTheManifestSaysOtherwise) {
  zel_test::TempDir dir("dvh-staging");
  const fs::path levels = dir.path() / "custom_levels";
  const fs::path staged = dir.path() / "staged";
  WriteFile(staged / "Data/Level1.scn", "scene");
  WriteFile(staged / "readme.txt", "read me");
  const auto sizes = SizesOf(staged);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes.at("data/level1.scn").path, "Data/Level1.scn");

  const auto manifest = [](const std::string &hash) {
    PackageManifest m;
    m.package_id = "x";
    m.origin.source_hash = hash;
    return ManifestJson(m);
  };
  struct Case {
    const char *name;
    std::string scene;
    std::optional<std::string> manifest;  // written when set
    bool duplicate;
  } cases[] = {
      {"no manifest, same files", "scene", std::nullopt, true},
      {"same hash, same files", "scene", manifest("abc"), true},
      {"no hash, same files", "scene", manifest(""), true},
      {"another hash, same files", "scene", manifest("def"), false},
      {"one byte changed", "scenE", std::nullopt, false},
  };
  for (const Case &c : cases) {
    fs::remove_all(levels);
    WriteFile(levels / "mylevel/data/level1.SCN", c.scene);
    WriteFile(levels / "mylevel/readme.txt", "read me");
    if (c.manifest) WriteFile(levels / "mylevel/manifest.json", *c.manifest);
    EXPECT_EQ(FindDuplicate(levels, staged, sizes, "abc"), c.duplicate ? "mylevel" : "") << c.name;
  }
  // A file that cannot be read on both sides proves nothing equal.
  fs::create_directories(dir.path() / "a/x");
  fs::create_directories(dir.path() / "b/x");
  EXPECT_FALSE(SameFile(dir.path() / "a", "x", dir.path() / "b", "x"));
  EXPECT_FALSE(SameFile(staged, "readme.txt", dir.path() / "b", "missing.txt"));
  EXPECT_TRUE(SameFile(staged, "readme.txt", levels / "mylevel", "readme.txt"));
}

TEST(LevelStaging, InstalledIdsAreRealFoldersWithValidNamesInOrder) {
  zel_test::TempDir dir("dvh-staging");
  const fs::path levels = dir.path() / "custom_levels";
  for (const char *name : {"beta", "Alpha", "gamma-2", ".import-0"}) fs::create_directories(levels / name);
  WriteFile(levels / "file", "");
  fs::create_directory_symlink(levels / "beta", levels / "linked");
  EXPECT_EQ(InstalledIds(levels), (std::vector<std::string>{"Alpha", "beta", "gamma-2"}));
  EXPECT_TRUE(InstalledIds(dir.path() / "none").empty());
}

TEST(LevelStaging, FreeSpaceMustCoverTheNeedAndASpareMargin) {
  const std::uint64_t need = 1000, spare = 67108864;
  struct Case {
    std::optional<std::uint64_t> space;
    bool enough;
  } cases[] = {{need + spare, true}, {need + spare - 1, false}, {0, false}, {std::nullopt, true}};
  for (const Case &c : cases)
    EXPECT_EQ(EnoughSpace("/any", need, [&](const fs::path &) { return c.space; }), c.enough);
  EXPECT_TRUE(dvh::file::AvailableSpace(fs::temp_directory_path()).has_value());
}

TEST(LevelStaging, FreeIdCountsOnFromTwoAndGivesUpAfterNinetyNine) {
  zel_test::TempDir dir("dvh-staging");
  std::string id;
  EXPECT_TRUE(FreeId(dir.path(), "mylevel", id));
  EXPECT_EQ(id, "mylevel");
  fs::create_directory(dir.path() / "mylevel");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "mylevel-2");  // a dangling link is taken too
  EXPECT_TRUE(FreeId(dir.path(), "mylevel", id));
  EXPECT_EQ(id, "mylevel-3");
  for (int n = 3; n <= 99; ++n) fs::create_directory(dir.path() / ("mylevel-" + std::to_string(n)));
  EXPECT_FALSE(FreeId(dir.path(), "mylevel", id));
  EXPECT_EQ(id, "mylevel-99");
}

// A generated package opened, planned and copied: its phases, the digests of what was written,
// the sizes found again, and the failures that stop it with the staging folder then removed.
TEST(LevelStaging, APlannedPackageIsCopiedAndCheckedOrStopsLeavingNothing) {
  const fs::path packages = DVH_LEVEL_PACKAGES;
  const auto stage = [&](const fs::path &archive, const ImportHooks &hooks, const FreeSpaceQuery &space,
                         const fs::path &user_data, ImportResult &result, StagedCopy &copy) {
    ArchiveError error = ArchiveError::None;
    const auto reader = fs::is_directory(archive) ? OpenFolder(archive, ArchiveLimits{}, error)
                                                  : OpenArchive(archive, ArchiveLimits{}, error);
    EXPECT_TRUE(reader) << archive;
    std::vector<PlannedFile> planned;
    if (!reader || !PlanFiles(*reader, ArchiveLimits{}, planned, result)) return false;
    Staging staging(user_data / "custom_levels");
    const bool ok = CopyPlanned(*reader, planned, user_data / "custom_levels", hooks, space, staging, copy, result);
    if (ok) {
      EXPECT_EQ(copy.sizes.size(), planned.size());
      for (const PlannedFile &file : planned)
        EXPECT_EQ(copy.digests.at(file.name), Sha256File(staging.path() / file.name));
      EXPECT_TRUE(staging.Publish(user_data / "custom_levels" / "island"));
    }
    return ok;
  };
  for (const char *name : {"island.zip", "island.7z", "island.rar", "island"}) {
    zel_test::TempDir dir("dvh-staging");
    std::vector<std::string> phases;
    ImportHooks hooks;
    hooks.phase = [&](const char *text) { phases.push_back(text); };
    ImportResult result;
    StagedCopy copy;
    EXPECT_TRUE(stage(packages / "packages" / name, hooks, {}, dir.path(), result, copy)) << name << result.text;
    EXPECT_EQ(phases, (std::vector<std::string>{"Copying the level files...", "Checking the level files..."}));
    EXPECT_EQ(Names(dir.path() / "custom_levels"), (std::vector<std::string>{"island"}));
  }
  struct Failure {
    const char *name;
    std::function<bool(std::uint64_t, std::uint64_t)> progress;
    std::optional<std::uint64_t> space;
    ImportStatus status;
  };
  zel_test::TempDir dir("dvh-staging");
  const fs::path levels = dir.path() / "custom_levels";
  const Failure failures[] = {
      {"no space", {}, 1000, kImportNoDiskSpace},
      {"cancelled", [](std::uint64_t, std::uint64_t) { return false; }, std::nullopt, kImportCancelled},
      // A file that appears in the staging folder meanwhile fails the count on disk.
      {"extra file",
       [&](std::uint64_t, std::uint64_t) {
         WriteFile(levels / ".import-0/stray.txt", "x");
         return true;
       },
       std::nullopt, kImportWriteFailed},
  };
  for (const Failure &f : failures) {
    ImportHooks hooks;
    hooks.progress = f.progress;
    ImportResult result;
    StagedCopy copy;
    EXPECT_FALSE(stage(packages / "packages/island.zip", hooks, [&](const fs::path &) { return f.space; },
                       dir.path(), result, copy));
    EXPECT_EQ(result.status, f.status) << f.name;
    EXPECT_TRUE(fs::is_empty(levels)) << f.name;
  }
  // The hostile packages that pass their plan still write nothing outside the staging folder.
  for (const auto &entry : fs::directory_iterator(packages / "hostile")) {
    ImportResult result;
    StagedCopy copy;
    ArchiveError error = ArchiveError::None;
    const fs::path path = entry.path();
    const auto reader = fs::is_directory(path) ? OpenFolder(path, ArchiveLimits{}, error)
                                               : OpenArchive(path, ArchiveLimits{}, error);
    std::vector<PlannedFile> planned;
    if (!reader || !PlanFiles(*reader, ArchiveLimits{}, planned, result)) continue;
    Staging staging(levels);
    CopyPlanned(*reader, planned, levels, {}, {}, staging, copy, result);
    const std::string own = staging.path().string();
    for (const auto &found : fs::recursive_directory_iterator(dir.path()))
      EXPECT_TRUE(found.path() == levels || found.path().string() == own + ".lock" ||
                  found.path().string().rfind(own + "/", 0) == 0 || found.path() == staging.path())
          << path.filename() << " wrote " << found.path();
  }
}

// An import killed anywhere between staging and publish leaves the package whole or absent;
// the next clean-up clears its staging folder and the import then works.
TEST(LevelStaging, AnImportKilledAnywhereLeavesNoHalfPackage) {
  const fs::path archive = fs::path(DVH_LEVEL_PACKAGES) / "packages/island.zip";
  const auto import = [&](const fs::path &user_data) {
    ArchiveError error = ArchiveError::None;
    const auto reader = OpenArchive(archive, ArchiveLimits{}, error);
    ImportResult result;
    std::vector<PlannedFile> planned;
    if (!reader || !PlanFiles(*reader, ArchiveLimits{}, planned, result)) return false;
    const fs::path levels = user_data / "custom_levels";
    Staging staging(levels);
    StagedCopy copy;
    return CopyPlanned(*reader, planned, levels, {}, {}, staging, copy, result) && staging.Publish(levels / "island");
  };
  zel_test::TempDir whole("dvh-staging");
  ASSERT_TRUE(import(whole.path()));
  const auto expected = SizesOf(whole.path() / "custom_levels/island");
  for (int round = 0; round < 16; ++round) {
    zel_test::TempDir dir("dvh-staging");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(import(dir.path()) ? 0 : 1);
    ::usleep(static_cast<useconds_t>(round * 300));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const fs::path island = dir.path() / "custom_levels/island";
    if (fs::exists(island)) {
      const auto found = SizesOf(island);
      EXPECT_EQ(found.size(), expected.size()) << round;
      for (const auto &[key, file] : expected) {
        ASSERT_EQ(found.count(key), 1u) << key;
        EXPECT_TRUE(SameFile(island, found.at(key).path, whole.path() / "custom_levels/island", file.path)) << key;
      }
    }
    CleanLevelStaging(dir.path());
    if (fs::exists(dir.path() / "custom_levels")) {
      for (const auto &entry : fs::directory_iterator(dir.path() / "custom_levels"))
        EXPECT_EQ(entry.path().filename(), "island") << round;
    }
    if (!fs::exists(island)) {
      EXPECT_TRUE(import(dir.path())) << round;
    }
  }
}

}  // namespace

