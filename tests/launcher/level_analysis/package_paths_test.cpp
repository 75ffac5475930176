/*
 * Checks the helpers that split, clean, compare and join package paths, and the names given to
 * numbered origins and audio kinds. Inputs are literal strings, so the tables double as a list of
 * the edge cases callers may rely on.
 */
#include "package_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer.h"

using namespace dvh;
using dvh::analysis::IsRuntimeType;
using dvh::analysis::Join;
using dvh::analysis::Under;

namespace {

TEST(PackagePaths, TakenApart) {
  const struct {
    const char *path, *folder, *name, *type;
  } cases[] = {
      {"a/b/c.txt", "a/b", "c.txt", ".txt"},
      {"level.scn", "", "level.scn", ".scn"},
      {"pack/", "pack", "", ""},
      {"Maps/Level.SCN", "Maps", "Level.SCN", ".scn"},
      {"rev1.0/readme", "rev1.0", "readme", ""},
      {"a/.nut", "a", ".nut", ".nut"},
      {"x/y.JPEG", "x", "y.JPEG", ".jpeg"},
  };
  // The type is lower-cased while folder and name keep their case. A dot in the folder gives no
  // type, and for ".nut" the whole name is the type.
  for (const auto &c : cases) {
    EXPECT_EQ(PathFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(PathName(c.path), c.name) << c.path;
    EXPECT_EQ(PathType(c.path), c.type) << c.path;
  }
  // PathStem cuts at the last dot of the whole string, unlike PathType, so a path whose folder may
  // hold a dot should be reduced to its name first.
  EXPECT_EQ(PathStem("level.part1.scn"), "level.part1");
  EXPECT_EQ(PathStem("readme"), "readme");
  EXPECT_EQ(PathStem("rev1.0/readme"), "rev1") << "the folder's dot counts";
  EXPECT_TRUE(IsScenePath("Maps/Level.SCN"));
  EXPECT_FALSE(IsScenePath("level.scn/readme"));
}

TEST(PackagePaths, Trimmed) {
  const struct {
    const char *text, *trimmed;
  } cases[] = {
      {"  ././Data/Maps/ ", "Data/Maps"},
      {"  .\\.\\Data\\Maps\\ ", "Data/Maps"},
      {"./", ""},
      {".", "."},
      {"//share/x", "//share/x"},
      {"a/../b//c", "a/../b//c"},
      {"\t", ""},
  };
  // Outer white space, repeated leading "./" and a trailing slash go, and backslashes turn into
  // slashes. A lone ".", a leading "//" and an inner ".." stay as they are.
  for (const auto &c : cases) EXPECT_EQ(TrimmedPath(c.text), c.trimmed) << "'" << c.text << "'";
}

TEST(PackagePaths, DocumentationFolders) {
  for (const char *yes : {"Docs/readme.txt", "pack/DOCUMENTATION/a/b.txt", "doc/x"}) {
    EXPECT_TRUE(IsDocumentation(yes)) << yes;
  }
  // Only a complete folder name counts: in "pack/docs" the last part is a file name, and "mydocs"
  // is a different folder.
  for (const char *no : {"docs", "mydocs/readme.txt", "pack/docs", ""}) EXPECT_FALSE(IsDocumentation(no)) << no;
}

TEST(PackagePaths, SplitPlus) {
  EXPECT_EQ(SplitPlus(" data\\a + ./b/ ++"), (std::vector<std::string>{"data/a", "b"}));
  EXPECT_TRUE(SplitPlus("").empty());
  EXPECT_TRUE(SplitPlus("+++").empty());
  EXPECT_EQ(SplitPlus("one"), (std::vector<std::string>{"one"}));
}

TEST(PackagePaths, UnderAndJoin) {
  EXPECT_TRUE(Under("data/maps/x", "data"));
  EXPECT_FALSE(Under("database/x", "data"));
  EXPECT_FALSE(Under("data", "data"));
  EXPECT_FALSE(Under("Data/x", "data")) << "case matters";
  EXPECT_TRUE(Under("anything", ""));
  EXPECT_EQ(Join("", "data"), "data");
  EXPECT_EQ(Join("pack", ""), "pack");
  // Join adds its slash without looking at the end of the first part, so folders should be trimmed
  // beforehand.
  EXPECT_EQ(Join("pack/", "data"), "pack//data");
}

TEST(PackagePaths, RuntimeTypesAndWords) {
  EXPECT_TRUE(IsRuntimeType("x/y.JPEG"));
  EXPECT_TRUE(IsRuntimeType("a.pcx"));
  EXPECT_FALSE(IsRuntimeType("x/y.wav"));
  EXPECT_FALSE(IsRuntimeType("x/README"));
  const char *const origins[] = {"archive layout", "fm.ini", "kv_mod.ini", "dravenholt.ini", "README", "heuristic"};
  // The position in the list is the origin's number, so reordering changes the meaning of the
  // numbers. Outside the range the name is empty, whereas the audio kind 7 below still reads as
  // "ambient".
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(OriginName(i), origins[i]);
  EXPECT_STREQ(OriginName(6), "");
  EXPECT_STREQ(OriginName(-1), "");
  EXPECT_STREQ(AudioKindName(0), "stream");
  EXPECT_STREQ(AudioKindName(1), "effects");
  EXPECT_STREQ(AudioKindName(2), "ambient");
  EXPECT_STREQ(AudioKindName(7), "ambient");
}

}  // namespace
