/*
 * Checks the search that turns a folder tree into link candidates, and the identity computed from
 * a package's level names. The table test builds each tree in a fresh temporary folder, runs the
 * search on it and compares the candidates as lines of text, along with the remarks. The other
 * tests cover starting paths that yield nothing and show which parts of a file list the identity
 * depends on.
 */
#include "link_candidates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// Makes the files (and their folders) of a tree; a name ending in "/" is an empty folder.
void Make(const fs::path &root, const std::vector<std::pair<std::string, std::string>> &files) {
  for (const auto &[name, text] : files) {
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(root / name);
      continue;
    }
    // An ofstream creates no folders, so the parent has to exist before the file is opened.
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << text;
  }
}

// Each candidate as "relative: path name [scope] fm", the path relative to the root.
std::vector<std::string> Show(const fs::path &root, const std::vector<LinkCandidate> &candidates) {
  std::vector<std::string> out;
  for (const LinkCandidate &c : candidates) {
    // A link path equal to the root comes out as ".", which is why the first row expects ".: .
    // root []".
    std::string line = c.relative + ": " + c.link.path.lexically_relative(root).string() + " " + c.link.name + " [";
    for (std::size_t i = 0; i < c.link.scope.size(); ++i) line += (i ? "," : "") + c.link.scope[i];
    line += "]" + (c.link.fm.empty() ? "" : " " + c.link.fm);
    // The search leaves the identity unset; checking it here covers each candidate a table row
    // yields.
    EXPECT_TRUE(c.link.identity.empty());
    out.push_back(line);
  }
  return out;
}

TEST(LinkCandidates, Search) {
  std::string ten;
  // Ends in a slash ("d0/d1/.../d9/"), so Make creates ten nested empty folders from it.
  for (int i = 0; i < 10; ++i) ten += "d" + std::to_string(i) + "/";
  // In the mod tree row the link path stays at the tree, and the scope lists the mission's folder,
  // the ini, then the UberModPaths and ModPaths entries. ../out and none are dropped, and neither
  // fms/skip nor fms/data becomes a mission. b.scn three folders below fms/two counts; e.scn four
  // below fms/deep does not.
  const struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> candidates;
    // The archive remark counts a/x.zip, a/y.ZIP and b/z.Rar, so the case of the extension does
    // not matter; c/w.7z is left out because c holds a level.
    std::vector<std::string> notes;
  } cases[] = {
      {"a level at the top", {{"a.scn", ""}, {"sub/b.scn", ""}}, {".: . root []"}, {}},
      {"a levels folder takes its parent's name", {{"My Pack/LEVELS/a.scn", ""}},
       {"My Pack/LEVELS: My Pack/LEVELS My Pack []"}, {}},
      {"a data folder with a level", {{"Mod/data/a.scn", ""}}, {"Mod: Mod Mod []"}, {}},
      {"a level one folder deeper in data", {{"Mod/data/lv/a.scn", ""}}, {"Mod/data/lv: Mod/data/lv lv []"}, {}},
      {"fm.ini alone makes a package", {{"x/fm.ini", ""}}, {"x: x x []"}, {}},
      {"a mod tree",
       {{"tree/kv_mod.ini", "[Paths]\nFMPath=fms\nModPaths=fms/skip + extra + ../out + none\nUberModPaths=top\n"},
        {"tree/fms/one/a.scn", ""}, {"tree/fms/two/x/y/z/b.scn", ""}, {"tree/fms/skip/c.scn", ""},
        {"tree/fms/data/d.scn", ""}, {"tree/fms/deep/1/2/3/4/e.scn", ""}, {"tree/extra/", ""}, {"tree/top/", ""}},
       {"tree/fms/one: tree one [fms/one,kv_mod.ini,top,fms/skip,extra] fms/one",
        "tree/fms/two: tree two [fms/two,kv_mod.ini,top,fms/skip,extra] fms/two"},
       {}},
      {"a mod tree without a qualifying mission is one package",
       {{"tree/kv_mod.ini", "[Paths]\nFMPath=fms\n"}, {"tree/fms/deep/1/2/3/4/e.scn", ""}}, {"tree: tree tree []"}, {}},
      {"a mod tree whose base climbs out",
       {{"tree/KV_MOD.INI", "[Paths]\nFMPath=../x\n"}, {"tree/fms/a/e.scn", ""}}, {"tree: tree tree []"}, {}},
      {"archives are counted where there are no levels",
       {{"a/x.zip", ""}, {"a/y.ZIP", ""}, {"b/z.Rar", ""}, {"c/lv.scn", ""}, {"c/w.7z", ""}},
       {"c: c c []"}, {"3 archive(s) are not linked: import them with Import ZIP / 7z / RAR"}},
      {"ten nested folders", {{ten, ""}}, {}, {"folders too deep or too many were not searched"}},
  };
  for (const auto &c : cases) {
    zel_test::TempDir dir("dvh-candidates");
    // The first row expects the searched folder's own name, so that name has to be a fixed one.
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    Make(root, c.files);
    std::vector<std::string> notes;
    EXPECT_EQ(Show(root, FindLinkCandidates(root, notes)), c.candidates) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
    // The vector goes in still filled by the first search; starting from an empty one would not
    // reveal a repeat.
    FindLinkCandidates(root, notes);
    EXPECT_EQ(notes, c.notes) << c.what << ": a remark is not repeated";
  }
}

TEST(LinkCandidates, LinksFilesAndMissingFoldersGiveNothing) {
  zel_test::TempDir dir("dvh-candidates");
  Make(dir.path(), {{"real/a.scn", ""}, {"file.scn", ""}});
  // The target holds a level, so an empty result comes from the link and not from a lack of
  // levels.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::vector<std::string> notes;
  for (const fs::path &path : {dir.path() / "link", dir.path() / "file.scn", dir.path() / "none"}) {
    EXPECT_TRUE(FindLinkCandidates(path, notes).empty()) << path;
  }
  EXPECT_TRUE(notes.empty());
  Make(dir.path(), {{"outer/inner.scn", ""}});
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "outer2");
  fs::create_directories(dir.path() / "walk");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "walk" / "linked");
  EXPECT_TRUE(FindLinkCandidates(dir.path() / "walk", notes).empty()) << "a link inside is not followed";
}

TEST(LinkCandidates, IdentityOfTheLevelNames) {
  const std::vector<PackageFile> a = {{"Maps/One.scn", 10}, {"readme.txt", 5}, {"b.scn", 1}};
  // Differs from the first list in order, letter case, sizes and the missing readme.txt, none of
  // which may change the identity. The third list changes one level name, and that must.
  const std::vector<PackageFile> b = {{"B.SCN", 99}, {"maps/one.SCN", 3}};
  const std::vector<PackageFile> renamed = {{"B.SCN", 99}, {"maps/two.SCN", 3}};
  EXPECT_EQ(LinkIdentity(a), LinkIdentity(b));
  EXPECT_NE(LinkIdentity(a), LinkIdentity(renamed));
  // An empty list still has an identity of full length, not an empty string.
  EXPECT_EQ(LinkIdentity({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(LinkIdentity({{"a.scn", 1}}), LinkIdentity({{"A.Scn", 2}, {"x.grf", 1}}));
  EXPECT_EQ(LinkIdentity(a).size(), 64u);
}

}  // namespace
