/*
 * Puts small packages and game folders into temporary directories and checks the facts read from
 * their worlds, the cache that saves reading them again, and the lookups behind both. A
 * FolderPackage supplies the file list and the reader, LevelFiles joins these to the folders, and
 * a WorldChecker answers requests from them. Check goes through the cache in .runtime/worlds.txt,
 * whose keys come from KeyOf, while Read goes to the files. A checker stands for one pass, so
 * tests that need several passes give each its own block and look at the cache after the block has
 * closed.
 */
#include "world_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "level_resource.h"
#include "leveldata_fixture.h"
#include "temp_files.h"
#include "dvh_texture_set.h"
#include "world_facts_text.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

using dvh_test::Fixture;
using dvh_test::ReadFileBytes;

void Write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A package folder read as the store's folder source reads it, counting whole-file reads.
struct FolderPackage {
  fs::path root;
  // Its reader captures `this`, so a FolderPackage must stay where it was built: a copy would
  // still read from, and count in, the first object.
  PackageSource source;
  int reads = 0;

  explicit FolderPackage(fs::path folder) : root(std::move(folder)) { Refresh(); }
  // The list is a snapshot, while `read` looks at the disk. Call this after changing files, or the
  // checker goes on seeing the old names and sizes.
  void Refresh() {
    source.files.clear();
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().lexically_relative(root).generic_string();
      // Leaves out the checker's own cache. The keys depend on the package's files, so listing it
      // would make every key change as soon as the cache was written.
      if (entry.is_regular_file() && name.rfind(".runtime", 0) != 0) {
        source.files.push_back({name, entry.file_size()});
      }
    }
    source.read = [this](const std::string &path, std::uint64_t limit, std::string &out) {
      std::error_code ec;
      // On an error file_size returns the largest value, which is above any ordinary limit;
      // testing `ec` afterwards covers a limit of that same value.
      if (fs::file_size(root / path, ec) > limit || ec) return false;
      ++reads;
      out = ReadFileBytes(root / path);
      return true;
    };
  }
};

TEST(WorldChecker, ReadsDescribesAndCachesWorlds) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path package = dir.path() / "pkg";
  Write(package / "lv" / "base.grf", Fixture("base.grf"));
  Write(package / "lv" / "base-130.pid", Fixture("base-130.pid"));
  Write(package / "lv" / "broken.grf", Fixture("error_short.grf"));
  FolderPackage folder(package);
  PackageAnalysis analysis;
  // In order: the package's source, its analysis, the game's data folder, the package folder that
  // holds the cache, and the folder of a linked package.
  const LevelFiles files{&folder.source, &analysis, fs::path(), package, fs::path()};
  // The world's name, then where it lies, then its texture set; an empty last text means no set.
  const WorldRequest base{"base.grf", "lv/base.grf", "lv/base-130.pid"};
  const WorldRequest broken{"broken.grf", "lv/broken.grf", ""};
  WorldFacts first;
  {
    WorldChecker checker(files);
    first = checker.Check(base);
    EXPECT_EQ(checker.Check(broken).problem, "not a world file");
    // The third call asks for base again and must be answered from this pass, which keeps
    // worlds_read at 2.
    checker.Check(base);
    EXPECT_EQ(checker.worlds_read(), 2u) << "one read per world in a pass";
  }
  EXPECT_EQ(first.problem, "");
  EXPECT_EQ(first.count("objects"), 7u);
  EXPECT_EQ(first.count("animals"), 1u);
  EXPECT_EQ(first.terrain, "terrain01.wtd");
  EXPECT_TRUE(first.has_texture_set);
  EXPECT_FALSE(first.texture_set_in_game);
  ASSERT_EQ(first.actions.size(), 3u);
  EXPECT_EQ(first.actions[1].type, 99);
  EXPECT_EQ(first.levels, (std::vector<std::string>{"level02.scn"}));
  EXPECT_EQ(first.scripts.size(), 2u);

  const std::string cache = ReadFileBytes(package / ".runtime" / "worlds.txt");
  // rfind with position 0 tests for a prefix: the version line must come first, directly followed
  // by the first world with its key.
  ASSERT_EQ(cache.rfind("level-check 11\nworld base.grf|lv/base.grf@", 0), 0u) << cache;
  const std::size_t broken_block = cache.find("\nworld broken.grf|");
  ASSERT_NE(broken_block, std::string::npos) << "base, then broken, in the order of use";
  EXPECT_NE(cache.find("problem not a world file\n", broken_block), std::string::npos);

  // This counts each whole file read, texture sets included, so it also catches a set read again
  // when worlds_read stays at 0.
  const int reads = folder.reads;
  const auto written = fs::last_write_time(package / ".runtime" / "worlds.txt");
  {
    WorldChecker again(files);
    const WorldFacts cached = again.Check(base);
    EXPECT_EQ(WorldFactsText(cached), WorldFactsText(first));
    again.Check(broken);
    EXPECT_EQ(again.worlds_read(), 0u) << "an unchanged package reads no world";
  }
  EXPECT_EQ(folder.reads, reads);
  EXPECT_EQ(fs::last_write_time(package / ".runtime" / "worlds.txt"), written) << "a pass from the cache writes nothing";

  // A third pass that checks only the broken world keeps only it.
  Write(package / "lv" / "broken.grf", Fixture("error_bad_magic.grf") + "x");
  // Without this the listing would keep the old size of broken.grf and the key would not change.
  folder.Refresh();
  {
    WorldChecker third(files);
    third.Check(broken);
    EXPECT_EQ(third.worlds_read(), 1u) << "a changed package size changes every key";
  }
  // base.grf is unchanged on disk and goes because the third pass did not ask for it.
  EXPECT_EQ(ReadFileBytes(package / ".runtime" / "worlds.txt").find("world base.grf"), std::string::npos)
      << "only the worlds of the last pass stay";
}

TEST(WorldChecker, NoPackageFolderAndLinkedCaches) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path package = dir.path() / "pkg";
  Write(package / "base.grf", Fixture("base.grf"));
  FolderPackage folder(package);
  const WorldRequest base{"base.grf", "base.grf", ""};
  {
    // With an empty package folder there is nowhere to keep a cache, and answers are not reused
    // within the pass either: two checks, two reads.
    WorldChecker checker({&folder.source, nullptr, fs::path(), fs::path(), fs::path()});
    checker.Check(base);
    checker.Check(base);
    EXPECT_EQ(checker.worlds_read(), 2u) << "without a package folder every check reads";
  }
  EXPECT_FALSE(fs::exists(package / ".runtime"));

  zel_test::TempDir other("dvh-worlds-other");
  fs::create_directory_symlink(other.path(), package / ".runtime");
  {
    WorldChecker checker({&folder.source, nullptr, fs::path(), package, fs::path()});
    checker.Check(base);
  }
  EXPECT_TRUE(fs::is_empty(other.path())) << "nothing is written through a linked .runtime";
  // Removes the link and not the folder it leads to, so a real .runtime can take its place. Next
  // the folder is genuine and the cache file is the link.
  fs::remove(package / ".runtime");
  fs::create_directories(package / ".runtime");
  Write(other.path() / "target.txt", "keep");
  fs::create_symlink(other.path() / "target.txt", package / ".runtime" / "worlds.txt");
  {
    WorldChecker checker({&folder.source, nullptr, fs::path(), package, fs::path()});
    checker.Check(base);
    EXPECT_EQ(checker.worlds_read(), 1u) << "a linked cache is not read";
  }
  std::ifstream kept(other.path() / "target.txt");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
}

TEST(WorldChecker, KeysFollowTheirFiles) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path package = dir.path() / "pkg";
  const fs::path linked = dir.path() / "linked";
  const fs::path game = dir.path() / "game" / "data";
  Write(linked / "w.grf", "world");
  Write(linked / "w-130.pid", "set");
  Write(linked / "other.txt", "x");
  Write(game / "Levels" / "G.GRF", "game world");
  fs::create_directories(package);
  FolderPackage folder(linked);
  // The package folder is empty and the files lie in `linked`, so stamps can be had only by
  // looking there.
  const LevelFiles files{&folder.source, nullptr, game, package, linked};
  WorldChecker checker(files);
  const WorldRequest request{"w.grf", "w.grf", "w-130.pid"};
  const std::string key = checker.KeyOf(request);
  // "w.grf|w.grf@" is 5 + 1 + 5 + 1 = 12 characters: the name, the path, and the mark before the
  // stamp.
  EXPECT_EQ(key.substr(0, 12), "w.grf|w.grf@");
  EXPECT_EQ(key.find("none"), std::string::npos) << "a linked package's files are stamped where they lie: " << key;

  // Times are moved by a whole hour, so the result does not hang on how finely the file system
  // records them.
  fs::last_write_time(linked / "other.txt", fs::last_write_time(linked / "other.txt") - std::chrono::hours(1));
  EXPECT_EQ(checker.KeyOf(request), key) << "another file's time alone";
  fs::last_write_time(linked / "w.grf", fs::last_write_time(linked / "w.grf") - std::chrono::hours(1));
  const std::string touched = checker.KeyOf(request);
  EXPECT_NE(touched, key) << "the world's time";
  Write(linked / "w-130.pid", "se2");
  EXPECT_NE(checker.KeyOf(request), touched) << "a same-size edit of the set";
  Write(linked / "new.txt", "y");
  // The new file reaches the key through the listing, so it has to be listed again.
  folder.Refresh();
  // Compares just the part after the last bar. The set was edited after `touched` was taken, so
  // whole keys would differ even if the file count played no part.
  EXPECT_NE(checker.KeyOf(request).substr(checker.KeyOf(request).rfind('|')), touched.substr(touched.rfind('|')))
      << "the package's file count";

  // Separators inside the name become spaces, which keeps the key's fields apart; a world or set
  // that is not given is stamped "none". The 20 characters are 9 for the name, two times 4 for
  // "none", and three bars.
  EXPECT_EQ(checker.KeyOf({"a|b\tc.grf", "", ""}).substr(0, 20), "a b c.grf|none|none|");
  // "game world" is 10 bytes long, which is the number after the first @. The file is found
  // although its name is written in other case.
  const std::string in_game = checker.KeyOf({"levels/g.grf", kInstalledGame, kInstalledGame});
  EXPECT_NE(in_game.find("|the installed game@10@"), std::string::npos) << in_game;
}

TEST(WorldChecker, GameFilesAreFoundComponentByComponent) {
  zel_test::TempDir dir("dvh-worlds");
  Write(dir.path() / "Levels" / "Island.GRF", "w");
  Write(dir.path() / "top.grf", "w");
  // Lies beside Levels, so `../x.txt` asked from Levels names a file that exists, and an empty
  // answer is a refusal.
  Write(dir.path() / "x.txt", "outside");
  const fs::path game = dir.path() / "Levels";
  // The answer has the spelling on disk and not the one asked for, so it also opens where case
  // matters.
  EXPECT_EQ(GameFile(dir.path(), "levels/island.grf"), dir.path() / "Levels" / "Island.GRF");
  EXPECT_EQ(GameFile(dir.path(), "LEVELS\\ISLAND.grf"), dir.path() / "Levels" / "Island.GRF");
  EXPECT_EQ(GameFile(dir.path(), "TOP.GRF"), dir.path() / "top.grf");
  EXPECT_EQ(GameFile(dir.path(), "levels"), fs::path()) << "a folder is no file";
  EXPECT_EQ(GameFile(game, "../x.txt"), fs::path()) << "a refused name finds nothing";
  EXPECT_EQ(GameFile(game, "/x.txt"), fs::path());
  EXPECT_EQ(GameFile(fs::path(), "top.grf"), fs::path());
  // Neither a source nor an analysis is given: a world that cannot be reached must come back as a
  // problem text.
  WorldChecker checker({nullptr, nullptr, fs::path(), fs::path(), fs::path()});
  EXPECT_EQ(checker.Read({"top.grf", kInstalledGame, ""}).problem, "it cannot be read") << "no game folder";
  EXPECT_EQ(checker.Read({"top.grf", "", ""}).problem, "it cannot be read");
}

// A world of the installed game is read from its folder; a named pipe in its place is a world
// that cannot be read, refused without waiting for a writer.
TEST(WorldChecker, AWorldOfTheInstalledGameIsReadAndAPipeIsNot) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path game = dir.path() / "game";
  Write(game / "Levels" / "Base.grf", Fixture("base.grf"));
  // No package source is needed, since kInstalledGame sends the read to the game folder.
  WorldChecker checker({nullptr, nullptr, game, fs::path(), fs::path()});
  const WorldFacts facts = checker.Read({"levels/base.grf", kInstalledGame, ""});
  EXPECT_EQ(facts.problem, "");
  EXPECT_EQ(facts.count("objects"), 7u);
  EXPECT_EQ(facts.terrain, "terrain01.wtd");

  fs::remove(game / "Levels" / "Base.grf");
  ASSERT_EQ(::mkfifo((game / "Levels" / "Base.grf").c_str(), 0600), 0);
  ::alarm(60);  // a read that waits on the pipe ends the program instead of hanging it
  // The same checker read this world a moment ago; Read must look at the disk again and not hand
  // out the earlier facts.
  EXPECT_EQ(checker.Read({"levels/base.grf", kInstalledGame, ""}).problem, "it cannot be read");
  ::alarm(0);
}

TEST(WorldChecker, TextureAccounting) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path game = dir.path() / "game" / "data";
  Write(game / "Map" / "game.bmp", "b");
  // This file and secret.bmp exist one and two steps above the data folder, where the two `..`
  // names in the list point, yet both must count as missing.
  Write(dir.path() / "game" / "outside.bmp", "o");
  Write(dir.path() / "secret.bmp", "s");
  PackageAnalysis analysis;
  // rock and bump have two entries each, to show which one is counted. The last entry's flag is
  // false, but its texture is not drawn and so is not looked for.
  analysis.runtime = {{"data/texhw/map/beach/rock.dds", "a", kOriginArchiveLayout, true},
                      {"data/texhw/map/beach/rock.tga", "b", kOriginArchiveLayout, true},
                      {"data/texhw/bump.tga", "c", kOriginArchiveLayout, true},
                      {"data/texhw/bump.norm.tga", "d", kOriginArchiveLayout, true},
                      {"data/texhw/plain.bmp", "e", kOriginArchiveLayout, true},
                      {"data/texhw/plain.norm.dds", "f", kOriginArchiveLayout, true},
                      {"data/map/loose.bmp", "g", kOriginArchiveLayout, true},
                      {"data/map/off.bmp", "h", kOriginArchiveLayout, false}};
  WorldChecker checker({nullptr, &analysis, game, fs::path(), fs::path()});
  // Judging by the counts below, the first flag says that the texture is in the set, the second
  // that it is bumped and the fourth that it is drawn. The last text is the user named in brackets
  // in the missing list.
  std::vector<WorldChecker::Texture> textures = {
      {"Map\\Beach\\Rock.bmp", false, false, false, true, "rock1"},
      {"bump.bmp", true, true, false, true, "b1"},
      {"plain.bmp", true, false, false, true, "p1"},
      {"map\\loose.bmp", false, false, false, true, "l1"},
      {"map\\off.bmp", false, false, false, false, "o1"},
      {"Map\\GAME.bmp", false, false, false, true, "g1"},
      {"../outside.bmp", false, false, false, true, "x1"},
      {"../../secret.bmp", false, false, false, true, "x2"},
  };
  for (int i = 0; i < 18; ++i) textures.push_back({"lost" + std::to_string(i) + ".bmp", false, false, false, true, "m"});
  WorldFacts facts;
  checker.CountTextures(textures, facts);
  EXPECT_EQ(facts.count("texhw.dds"), 1u) << "the first replacement only";
  EXPECT_EQ(facts.count("texhw.tga"), 0u);
  // bump.bmp has both a replacement and a normal map but adds to this count alone, which is why
  // texhw.tga stays 0 and the one normal map is that of plain.bmp.
  EXPECT_EQ(facts.count("texhw_bumped"), 1u);
  EXPECT_EQ(facts.count("texhw.bmp"), 1u);
  EXPECT_EQ(facts.count("texhw_normal"), 1u) << "a bumped texture counts no normal map";
  // This count and the next three share out all 26 textures, each counted once: 2 in the set, 2 in
  // files, 1 undrawn and 21 missing.
  EXPECT_EQ(facts.count("textures_in_set"), 2u);
  EXPECT_EQ(facts.count("textures_in_files"), 2u) << "the package's loose picture and the game's file";
  EXPECT_EQ(facts.count("textures_undrawn"), 1u);
  EXPECT_EQ(facts.count("textures_missing"), 21u) << "rock, the two outside names and 18 lost ones";
  // The list stops at 16 names while the count goes on to 21. Names keep the order of the input,
  // so the first two can be checked by position.
  ASSERT_EQ(facts.missing.size(), 16u);
  EXPECT_EQ(facts.missing[0], "Map\\Beach\\Rock.bmp (rock1)");
  EXPECT_EQ(facts.missing[1], "../outside.bmp (x1)") << "a name that climbs out probes nothing outside";
}

TEST(WorldChecker, CachedFactsReadBackAsTheyWereHandedOut) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path package = dir.path() / "pkg";
  Write(package / "base.grf", Fixture("base.grf"));
  FolderPackage folder(package);
  const WorldRequest base{"base.grf", "base.grf", ""};
  WorldFacts first, second;
  {
    // The two blocks are separate passes: the first reads the world, the second finds it in the
    // cache file.
    WorldChecker checker({&folder.source, nullptr, fs::path(), package, fs::path()});
    first = checker.Check(base);
  }
  {
    WorldChecker checker({&folder.source, nullptr, fs::path(), package, fs::path()});
    second = checker.Check(base);
  }
  // Ends the test on a mismatch, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(first.scripts.size(), second.scripts.size());
  for (std::size_t i = 0; i < first.scripts.size(); ++i) {
    // Compared directly as well as through WorldFactsText, because a change that the text form
    // makes to both sides would go unseen there.
    EXPECT_EQ(first.scripts[i].name, second.scripts[i].name);
    EXPECT_EQ(first.scripts[i].object, second.scripts[i].object);
  }
  EXPECT_EQ(WorldFactsText(first), WorldFactsText(second));
}

TEST(WorldChecker, GameSwapFilesHoldTheSetsThatIndexThem) {
  zel_test::TempDir dir("dvh-worlds");
  const fs::path package = dir.path() / "pkg";
  const fs::path game = dir.path() / "game";
  const std::string set = Fixture("base-130.pid");
  Write(package / "base-130.pid", set);
  FolderPackage folder(package);
  dvh_texture_set *opened = dvh_texture_set_open(set.data(), set.size());
  ASSERT_NE(opened, nullptr);
  // The limit is taken from the set itself, so the checks below can sit exactly on it and one byte
  // under it.
  const std::uint64_t need = dvh_texture_set_bytes(opened);
  dvh_texture_set_close(opened);
  // The .spz files below are 4 bytes long. With a need above 4, a yes for them can come only from
  // the number they hold and not from their size.
  ASSERT_GT(need, 4u);
  WorldChecker checker({&folder.source, nullptr, game, package, fs::path()});
  // Leaves a single file in the game folder each time. The checker is built once, so it must look
  // at the folder on every call.
  auto swap = [&](const std::string &name, const std::string &bytes) {
    fs::remove_all(game);
    Write(game / name, bytes);
    return checker.GameSwapHolds("base-130.pid", name);
  };
  EXPECT_TRUE(swap("BASE.SWP", std::string(need, 's'))) << "a .swp file by its size, the extension in any case";
  EXPECT_FALSE(swap("base.swp", std::string(need - 1, 's')));
  // Lowest byte first: 0x01020304 becomes 04 03 02 01. Bits above the 32nd are dropped, so this
  // serves for needs below 4 GiB.
  auto le32 = [](std::uint64_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
  };
  EXPECT_TRUE(swap("base.spz", le32(need))) << "another file by the number in its first four bytes";
  EXPECT_FALSE(swap("base.spz", le32(need - 1)));
  // The last swap left base.spz in the game folder, so this fails for want of the named file, and
  // the next line for want of the set.
  EXPECT_FALSE(checker.GameSwapHolds("base-130.pid", "none.swp")) << "no game swap file";
  EXPECT_FALSE(checker.GameSwapHolds("missing-130.pid", "base.spz")) << "no set";
}

}  // namespace
