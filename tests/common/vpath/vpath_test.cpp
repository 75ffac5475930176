/*
 * Runs the virtual drive layer against real folders in a temporary directory, with C: and D: as
 * siblings below one root. Most tests pass a Windows path through resolve and compare the host
 * path or the error code that comes back. The layer keeps a current directory, cached folder
 * listings and overlays, so the order of calls within a test matters. The fixture builds a new
 * layer and new folders each time, and nothing carries over between its tests. Mount limits are
 * checked on layers of their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dvh_temp_folder.h"
#include "dvh_vpath.h"

namespace fs = std::filesystem;

namespace {

class VpathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_folder("dvh-vpath");
    ASSERT_FALSE(root_.empty());
    // c and d share a parent on purpose: a path that climbed out of D: would find a real c beside
    // it.
    c_ = root_ / "c";
    d_ = root_ / "d";
    fs::create_directories(c_ / "Data" / "Levels");
    fs::create_directories(c_ / "save");
    fs::create_directories(d_);
    // The mixed case of the names is what the lookups have to match and give back.
    touch(c_ / "Data" / "Levels" / "be.GRF");
    touch(c_ / "README.txt");
    layer_ = dvh_vpath_new();
    ASSERT_NE(layer_, nullptr);
    // C is mounted first and so becomes the current drive. The lower-case d below checks that a
    // mount letter may have either case.
    ASSERT_EQ(dvh_vpath_mount(layer_, 'C', c_.c_str()), 1);
    ASSERT_EQ(dvh_vpath_mount(layer_, 'd', d_.c_str()), 1);
  }
  void TearDown() override {
    dvh_vpath_free(layer_);
    fs::remove_all(root_);
  }
  static void touch(const fs::path &p) { std::ofstream(p) << "x"; }

  // The resolved host path, or the result code as text.
  std::string resolve(const char *path, int create = 0) {
    // Errors come back as text such as "error -1", which cannot be mistaken for an absolute host
    // path, so one comparison serves both outcomes.
    char out[1024];
    const int r = dvh_vpath_resolve(layer_, path, create, out, sizeof out);
    return r == DVH_VPATH_OK ? std::string(out) : "error " + std::to_string(r);
  }

  fs::path root_, c_, d_;
  dvh_vpath *layer_ = nullptr;
};

TEST_F(VpathTest, ResolvesWindowsPathsInAnyCase) {
  // The result carries the host's spelling, not the caller's. Dots are removed before the host is
  // asked, which is why "missing\\.." works though no such folder exists.
  struct Case {
    const char *path;
    std::string expected;
  } cases[] = {
      {"C:", c_.string()},
      {"C:\\", c_.string()},
      {"c:\\DATA\\levels\\BE.grf", (c_ / "Data/Levels/be.GRF").string()},
      {"C:/data//LEVELS\\\\be.grf", (c_ / "Data/Levels/be.GRF").string()},
      {"C:\\missing\\..\\readme.TXT", (c_ / "README.txt").string()},
      {"C:\\.\\Data\\.\\Levels", (c_ / "Data/Levels").string()},
      {"\\readme.txt", (c_ / "README.txt").string()},
      {"D:\\", d_.string()},
  };
  for (const Case &c : cases) EXPECT_EQ(resolve(c.path), c.expected) << "path " << c.path;
}

TEST_F(VpathTest, RelativePathsFollowTheCurrentDirectory) {
  EXPECT_STREQ(dvh_vpath_cwd(layer_), "C:\\");
  ASSERT_EQ(dvh_vpath_chdir(layer_, "data"), 1);
  // The current directory keeps the caller's spelling, "data" and not the host's "Data", and ends
  // with a backslash.
  EXPECT_STREQ(dvh_vpath_cwd(layer_), "C:\\data\\");
  // A drive letter without a backslash is still relative: from C:\data, "C:levels" means
  // C:\data\levels, whereas a leading backslash starts from the drive's root.
  EXPECT_EQ(resolve("C:levels\\be.grf"), (c_ / "Data/Levels/be.GRF").string());
  EXPECT_EQ(resolve("levels"), (c_ / "Data/Levels").string());
  EXPECT_EQ(resolve("D:"), d_.string());  // another drive starts from its root
  EXPECT_EQ(resolve("\\README.TXT"), (c_ / "README.txt").string());
  EXPECT_EQ(resolve("..\\save"), (c_ / "save").string());
  ASSERT_EQ(dvh_vpath_chdir(layer_, "D:\\"), 1);
  EXPECT_STREQ(dvh_vpath_cwd(layer_), "D:\\");
  // A refused change leaves the current directory as it was.
  EXPECT_EQ(dvh_vpath_chdir(layer_, "Q:\\"), 0);  // not mounted
  EXPECT_STREQ(dvh_vpath_cwd(layer_), "D:\\");
}

TEST_F(VpathTest, DotDotNeverClimbsAboveTheDriveRoot) {
  // Climbing is an error, not clamped to the root. "C:\\Data\\..\\..\\README.txt" is refused
  // although README.txt exists in the root, and the D: row although the file exists beside that
  // drive.
  const char *paths[] = {"..\\x",
                         "C:\\..",
                         "C:\\Data\\..\\..\\README.txt",
                         "C:..\\..\\etc\\passwd",
                         "\\..\\c\\README.txt",
                         "D:\\..\\c\\README.txt"};
  for (const char *path : paths)
    EXPECT_EQ(resolve(path), "error " + std::to_string(DVH_VPATH_ABOVE_ROOT)) << path;
  ASSERT_EQ(dvh_vpath_chdir(layer_, "Data\\Levels"), 1);
  // Two levels down, two ".." just reach the root and the third goes above it.
  EXPECT_EQ(resolve("..\\..\\README.txt"), (c_ / "README.txt").string());
  EXPECT_EQ(resolve("..\\..\\..\\README.txt"), "error " + std::to_string(DVH_VPATH_ABOVE_ROOT));
  EXPECT_EQ(dvh_vpath_chdir(layer_, "..\\..\\.."), 0);
}

TEST_F(VpathTest, MalformedPathsAreRefused) {
  std::string deep = "C:";
  // Together with the line below this sets the depth limit: 64 components are accepted, 65 are
  // not.
  for (int i = 0; i < 64; ++i) deep += "\\a";
  std::string too_deep = deep + "\\a";
  // The limit on one name is 255 characters. The pair differs by one, so the error code shows
  // whether the name was refused or merely not found.
  std::string long_name = "C:\\" + std::string(256, 'n');
  std::string long_ok = "C:\\" + std::string(255, 'n');
  EXPECT_EQ(resolve(""), "error -3");
  EXPECT_EQ(resolve("C:\\a\tb"), "error -3");
  EXPECT_EQ(resolve("Q:\\x"), "error -3");
  EXPECT_EQ(resolve(too_deep.c_str()), "error -3");
  EXPECT_EQ(resolve(deep.c_str()), "error -1");  // accepted, then not found on the host
  EXPECT_EQ(resolve(long_name.c_str()), "error -3");
  EXPECT_EQ(resolve(long_ok.c_str()), "error -1");
  EXPECT_EQ(resolve(std::string(1024, 'a').c_str()), "error -3");
  char out[8];
  // A host path that does not fit is reported, never cut. Having no room at all is a bad call
  // instead.
  EXPECT_EQ(dvh_vpath_resolve(layer_, "C:\\README.txt", 0, out, sizeof out), DVH_VPATH_TOO_LONG);
  EXPECT_EQ(dvh_vpath_resolve(layer_, nullptr, 0, out, sizeof out), DVH_VPATH_BAD);
  EXPECT_EQ(dvh_vpath_resolve(layer_, "C:\\", 0, out, 0), DVH_VPATH_BAD);

  // Without a mounted drive there is no current directory, so absolute and relative paths are both
  // bad.
  dvh_vpath *empty = dvh_vpath_new();
  EXPECT_EQ(dvh_vpath_resolve(empty, "C:\\x", 0, out, sizeof out), DVH_VPATH_BAD);
  EXPECT_EQ(dvh_vpath_resolve(empty, "x", 0, out, sizeof out), DVH_VPATH_BAD);
  EXPECT_STREQ(dvh_vpath_cwd(empty), "");
  dvh_vpath_free(empty);
}

TEST_F(VpathTest, CreateAllowsOnlyTheLastComponentToBeMissing) {
  // The existing folder takes the host's spelling, "save", while the new last name keeps the
  // caller's, "NEW.SAV". A missing folder on the way stays an error even with create set.
  EXPECT_EQ(resolve("C:\\SAVE\\NEW.SAV", 1), (c_ / "save/NEW.SAV").string());
  EXPECT_EQ(resolve("C:\\SAVE\\NEW.SAV", 0), "error -1");
  EXPECT_EQ(resolve("C:\\nothere\\NEW.SAV", 1), "error -1");
}

TEST_F(VpathTest, DuplicateSpellingsPreferTheExactName) {
  // Needs a case-sensitive host file system; elsewhere both calls would name the same folder.
  fs::create_directories(c_ / "Dup" / "DATA");
  fs::create_directories(c_ / "Dup" / "Data");
  // With two spellings the exact one wins; a third spelling takes whichever the host lists
  // first, which must be one of them.
  EXPECT_EQ(resolve("C:\\dup\\DATA"), (c_ / "Dup/DATA").string());
  EXPECT_EQ(resolve("C:\\dup\\Data"), (c_ / "Dup/Data").string());
  const std::string any = resolve("C:\\dup\\data");
  EXPECT_TRUE(any == (c_ / "Dup/DATA").string() || any == (c_ / "Dup/Data").string()) << any;
}

TEST(VpathMount, RefusesBadMounts) {
  dvh_vpath *layer = dvh_vpath_new();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(dvh_vpath_mount(layer, '1', "/tmp"), 0);
  EXPECT_EQ(dvh_vpath_mount(layer, 'C', ""), 0);
  EXPECT_EQ(dvh_vpath_mount(layer, 'C', nullptr), 0);
  // Trailing slashes are trimmed, as the resolved "/tmp" below shows. Drive letters ignore case,
  // so the next mount of C is refused as a duplicate.
  EXPECT_EQ(dvh_vpath_mount(layer, 'c', "/tmp///"), 1);
  EXPECT_EQ(dvh_vpath_mount(layer, 'C', "/tmp"), 0);
  // D to J are seven drives, which with C makes the limit of eight.
  for (char letter = 'D'; letter <= 'J'; ++letter)
    EXPECT_EQ(dvh_vpath_mount(layer, letter, "/tmp"), 1) << letter;
  EXPECT_EQ(dvh_vpath_mount(layer, 'K', "/tmp"), 0);  // a ninth drive
  EXPECT_STREQ(dvh_vpath_cwd(layer), "C:\\");
  char out[64];
  ASSERT_EQ(dvh_vpath_resolve(layer, "C:\\", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "/tmp");
  dvh_vpath_free(layer);
}

TEST(VpathMount, RootDriveGivesSingleSlashes) {
  dvh_vpath *layer = dvh_vpath_new();
  // The root's only slash must survive the trimming, and joining a name to it must not give
  // "//tmp".
  ASSERT_EQ(dvh_vpath_mount(layer, 'C', "/"), 1);
  char out[64];
  ASSERT_EQ(dvh_vpath_resolve(layer, "C:\\TMP", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "/tmp");
  ASSERT_EQ(dvh_vpath_resolve(layer, "C:\\", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "/");
  dvh_vpath_free(layer);
}

TEST_F(VpathTest, CacheServesRepeatedLookupsWithoutRereading) {
  int listings = 0, hits = 0;
  ASSERT_EQ(resolve("C:\\data\\levels\\be.grf"), (c_ / "Data/Levels/be.GRF").string());
  dvh_vpath_stats(layer_, &listings, &hits);
  EXPECT_EQ(listings, 3) << "one listing per folder on the way";
  // Expects the temporary folder to lie under /tmp.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(resolve("C:\\DATA\\Levels\\BE.GRF").substr(0, 5), "/tmp/");
  int listings_after = 0, hits_after = 0;
  dvh_vpath_stats(layer_, &listings_after, &hits_after);
  EXPECT_EQ(listings_after, listings) << "cached folders must not be read again";
  // Each lookup passes three folders, the drive's root, Data and Levels, and takes one hit for
  // each: 1000 * 3.
  EXPECT_EQ(hits_after, hits + 3000);
}

TEST_F(VpathTest, MissingNamesRereadAndInvalidationForgets) {
  // This puts the listing of save into the cache without the file. A name absent from a cached
  // listing makes the folder be read again, so the file created next is found.
  ASSERT_EQ(resolve("C:\\save\\a.sav"), "error -1");
  touch(c_ / "save" / "A.SAV");  // created behind the cache's back
  EXPECT_EQ(resolve("C:\\save\\a.sav"), (c_ / "save/A.SAV").string());
  fs::remove(c_ / "save" / "A.SAV");
  // A name that is in the listing is believed without asking the host, so a deleted file still
  // resolves until its folder is invalidated. The invalidation takes the host path, not the drive
  // path.
  EXPECT_EQ(resolve("C:\\save\\a.sav"), (c_ / "save/A.SAV").string()) << "still cached";
  dvh_vpath_invalidate(layer_, (c_ / "save").c_str());
  EXPECT_EQ(resolve("C:\\save\\a.sav"), "error -1");
}

TEST_F(VpathTest, CacheCyclesThroughItsSlots) {
  // More folders than the cache holds: every lookup still resolves.
  for (int i = 0; i < 140; ++i) fs::create_directories(c_ / "many" / ("F" + std::to_string(i)));
  // The second round asks for the same names after the first has gone through all 140.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 140; ++i) {
      const std::string path = "C:\\MANY\\f" + std::to_string(i) + "\\..\\F" + std::to_string(i);
      EXPECT_EQ(resolve(path.c_str()), (c_ / "many" / ("F" + std::to_string(i))).string());
    }
  }
}

// Overlay lookups of a custom level: serve one file each way.
int g_overlay_calls = 0;
// A lookup returns 1 after writing the host path to use, or 0 to pass. It gets the path below the
// overlay folder, joined with '/': C:\DATA\levels\be.grf arrives as "levels/be.grf".
int overlay_lookup(const char *path, char *out, size_t capacity) {
  ++g_overlay_calls;
  if (std::string(path) != "levels/be.grf") return 0;
  std::snprintf(out, capacity, "/pkg/be.grf");
  return 1;
}
// Serves the whole drive, so its path starts at the drive's root, with neither letter nor leading
// slash.
int components_lookup(const char *path, char *out, size_t capacity) {
  if (std::string(path) != "sky/a.sky") return 0;
  std::snprintf(out, capacity, "/pkg/a.sky");
  return 1;
}
// Gets the caller's text untouched, with backslashes and ".." still in it.
int text_lookup(const char *path, char *out, size_t capacity) {
  if (std::string(path) != "..\\odd\\name") return 0;
  std::snprintf(out, capacity, "/pkg/odd");
  return 1;
}

TEST_F(VpathTest, ReadOverlaysServeFirst) {
  char out[1024];
  // Starts at -1 so that the first call must really write 0.
  int served = -1;
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "C:\\data\\levels\\be.grf", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(std::string(out), (c_ / "Data/Levels/be.GRF").string());

  dvh_vpath_set_overlay(layer_, 'c', "data", overlay_lookup);
  // The /pkg paths come back just as the lookups wrote them.
  dvh_vpath_set_drive_overlay(layer_, components_lookup, text_lookup);
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "C:\\DATA\\levels\\be.grf", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 1);
  EXPECT_STREQ(out, "/pkg/be.grf");
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "C:\\sky\\a.sky", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 1);
  EXPECT_STREQ(out, "/pkg/a.sky");
  ASSERT_EQ(dvh_vpath_chdir(layer_, "C:\\save"), 1);
  // From C:\save this means C:\odd\name, which the components lookup does not know. Only the
  // lookup by text matches it.
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "..\\odd\\name", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 1);
  EXPECT_STREQ(out, "/pkg/odd");
  // Not served: the game's own file.
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "C:\\README.TXT", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(std::string(out), (c_ / "README.txt").string());
  // The overlay folder itself is not offered to the lookups.
  g_overlay_calls = 0;
  ASSERT_EQ(dvh_vpath_resolve_read(layer_, "C:\\data", out, sizeof out, &served), 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(g_overlay_calls, 0);
}

TEST_F(VpathTest, WritesIntoTheOverlayFolderAreRefused) {
  EXPECT_EQ(dvh_vpath_write_refused(layer_, "C:\\data\\x"), 0) << "no overlay yet";
  dvh_vpath_set_overlay(layer_, 'C', "data", overlay_lookup);
  // The folder is compared by whole components and in any case: "C:\\database" begins with the
  // same letters and is still allowed. The folder itself is refused, and so is a new file below
  // it.
  struct Case {
    const char *path;
    int refused;
  } cases[] = {{"C:\\data\\x", 1},  {"c:\\DATA", 1},    {"C:\\Data\\Levels\\new.grf", 1},
               {"C:\\other\\x", 0}, {"D:\\data\\x", 0}, {"C:\\database", 0}};
  for (const Case &c : cases) EXPECT_EQ(dvh_vpath_write_refused(layer_, c.path), c.refused) << c.path;
  // A null lookup removes the overlay, and writing is allowed again.
  dvh_vpath_set_overlay(layer_, 'C', "data", nullptr);
  EXPECT_EQ(dvh_vpath_write_refused(layer_, "C:\\data\\x"), 0);
}

TEST(VpathNames, ResultNames) {
  EXPECT_STREQ(dvh_vpath_result_name(DVH_VPATH_ABOVE_ROOT), "above the drive root");
  // An unknown code gives "?", not null, so the name can be printed for any result.
  EXPECT_STREQ(dvh_vpath_result_name(7), "?");
}

}  // namespace
