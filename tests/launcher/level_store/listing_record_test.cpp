/*
 * Checks the text record that stores a package's listing, and the keys that decide whether a
 * stored record still applies. Writing and parsing are tested on strings first, then on files in
 * the package's .runtime folder, including size limits and symbolic links. A record is saved under
 * a key and the keyed read accepts it for that key alone, so a change to the package, its link or
 * the game has to give a new key. ReadLastListingRecord takes no key and returns whatever record
 * was stored last.
 */
#include "listing_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "listing_fixture.h"
#include "temp_files.h"
#include "world_facts_text.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders and overwrites the file. Binary mode keeps each line feed one byte on
// every platform, which the exact sizes below rely on, and the temporary stream closes at the end
// of the statement, so the next call sees the complete file.
void Write(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ListingRecord, RoundTripKeepsEveryField) {
  const LevelPackage full = dvh_test::FullListingPackage();
  const std::string text = ListingRecordText("K", full);
  // These 54 bytes end at the backslash that opens the escape for the "|" inside the readme path;
  // unescaped, that character would end the field early.
  EXPECT_EQ(text.substr(0, 54), "custom-level-listing 12\nkey K\npackage -5|mod_tree|doc\\");
  EXPECT_NE(text.find("scene maps/A.scn|A.scn|1|1|0|22|8|ends with a backslash\\\\\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("log two\\nlines\\r\n"), std::string::npos);
  LevelPackage back;
  back.id = "kept id";
  ASSERT_TRUE(ParseListingRecord(text, "K", back));
  // Writing the parsed row again and comparing the texts covers the written fields that have no
  // check of their own below.
  EXPECT_EQ(ListingRecordText("K", back), text);
  EXPECT_EQ(back.id, "") << "the row is replaced whole";
  EXPECT_EQ(back.readme, full.readme);
  EXPECT_EQ(back.notes, full.notes);
  ASSERT_EQ(back.scenes.size(), 2u);
  EXPECT_EQ(back.scenes[0].file_name, "A.scn") << "the file name survives, so rows sort as before";
  EXPECT_EQ(back.scenes[0].note, full.scenes[0].note);
  EXPECT_EQ(back.scenes[0].issues[0].detail, full.scenes[0].issues[0].detail);
  EXPECT_EQ(back.scenes[0].worlds[0].facts.scripts[0].object, "gate");
  // A false flag has no line at all, since the parser refuses "scripted 0", so a missing line must
  // read as false.
  EXPECT_FALSE(back.scenes[1].scripted);
  EXPECT_EQ(back.scenes[1].status, kLevelUnchecked);
  EXPECT_EQ(ListingRecordText("K", LevelPackage()).find("origin"), std::string::npos);
}

TEST(ListingRecord, ParseTable) {
  // A valid record that lacks only its end line. The last four numbers of the package line are two
  // needs followed by two flags, which is why the rows below put a 5 in the first and a 2 in the
  // third.
  const std::string head = "custom-level-listing 12\nkey K\npackage 1|loose||0|0|0|1\n";
  const std::string scene = "scene a.scn|a.scn|1|0|0|22|0|\n";
  // The end line proves the record is complete: a text cut off after a whole scene line is refused
  // although each line in it is well formed. Status 9 lies one above the 8 that the round trip
  // shows for kLevelLimited.
  const struct {
    const char *what;
    std::string text;
    const char *key;
    bool ok;
  } cases[] = {
      {"minimal", head + "end\n", "K", true},
      {"end without a line feed", head + scene + "end", "K", true},
      {"stops before end", head + scene, "K", false},
      {"another key", head + "end\n", "L", false},
      {"empty key", head + "end\n", "", false},
      {"no package line", "custom-level-listing 12\nkey K\nend\n", "K", false},
      {"no key line", "custom-level-listing 12\npackage 1|loose||0|0|0|1\nend\n", "K", false},
      {"version 11 head", "custom-level-listing 11\nkey K\npackage 1|loose||0|0|0|1\nend\n", "K", false},
      {"scripted 0", head + scene + "scripted 0\nend\n", "K", false},
      {"scripted 1", head + scene + "scripted 1\nend\n", "K", true},
      {"missing before any scene", head + "missing x\n" + scene + "end\n", "K", false},
      {"need out of range", "custom-level-listing 12\nkey K\npackage 1|loose||5|0|0|1\nend\n", "K", false},
      {"flag not 0 or 1", "custom-level-listing 12\nkey K\npackage 1|loose||0|0|2|1\nend\n", "K", false},
      {"status out of range", head + "scene a|a|1|0|0|22|9|\nend\n", "K", false},
      {"version out of range", head + "scene a|a|1|0|0|1048577|0|\nend\n", "K", false},
      {"issue class out of range", head + scene + "issue A|b|c|5\nend\n", "K", false},
      {"bad world facts", head + scene + "world w.grf|nothing\nend\n", "K", false},
      {"unknown keyword", head + "other x\nend\n", "K", false},
      {"wrong field count", head + scene + "resource a|b|c\nend\n", "K", false},
      {"an empty line", head + "\nend\n", "K", false},
  };
  for (const auto &c : cases) {
    // A refused text must leave the caller's row as it was, so the parser can hand over its result
    // only once the whole text has passed.
    LevelPackage package;
    package.id = "untouched";
    EXPECT_EQ(ParseListingRecord(c.text, c.key, package), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(package.id, "untouched") << c.what;
    }
  }
}

TEST(ListingRecord, FilesLastRecordsAndLimits) {
  zel_test::TempDir dir("dvh-listing");
  const fs::path package = dir.path() / "pkg";
  EXPECT_FALSE(WriteListingRecord(package, "K", dvh_test::FullListingPackage()))
      << "the package folder is not created";
  // Only the package folder is made here; the write that succeeds below creates .runtime itself.
  fs::create_directories(package);
  EXPECT_FALSE(WriteListingRecord(package, "", dvh_test::FullListingPackage()));
  ASSERT_TRUE(WriteListingRecord(package, "K", dvh_test::FullListingPackage()));
  LevelPackage read;
  EXPECT_TRUE(ReadListingRecord(package, "K", read));
  EXPECT_FALSE(ReadListingRecord(package, "other", read));
  LevelPackage last;
  EXPECT_TRUE(ReadLastListingRecord(package, last));
  EXPECT_EQ(last.layout_type, "mod_tree");

  const fs::path record = package / ".runtime" / "listing.txt";
  // The keyed read refuses version 11 even though the key matches, while the read without a key
  // accepts it.
  Write(record, "custom-level-listing 11\nkey old\npackage 1|loose||0|0|0|1\nend\n");
  EXPECT_FALSE(ReadListingRecord(package, "old", read));
  EXPECT_TRUE(ReadLastListingRecord(package, last)) << "the previous version is read as the last record";
  EXPECT_EQ(last.layout_type, "loose");
  Write(record, "custom-level-listing 12\nkey \npackage 1|loose||0|0|0|1\nend\n");
  EXPECT_FALSE(ReadLastListingRecord(package, last)) << "an empty key";

  // 16 MiB exactly is read, one byte more is not.
  const std::string start = "custom-level-listing 12\nkey K\npackage 1|loose||0|0|0|1\nlog ";
  // The start, the run of x and the five bytes of "\nend\n" add up to 16777216. The second text
  // subtracts 4 instead of 5 and so is one byte longer; both are well formed, so size alone makes
  // the difference.
  Write(record, start + std::string(16777216 - start.size() - 5, 'x') + "\nend\n");
  EXPECT_TRUE(ReadListingRecord(package, "K", read));
  Write(record, start + std::string(16777216 - start.size() - 4, 'x') + "\nend\n");
  EXPECT_FALSE(ReadListingRecord(package, "K", read));

  // A symbolic link cannot be created where a file exists, so the real record goes first.
  fs::remove(record);
  zel_test::TempDir other("dvh-listing-other");
  // This file lies outside the package. A writer that followed the links would overwrite "keep" or
  // create listing.txt beside it, and the last checks look for both.
  Write(other.path() / "elsewhere.txt", "keep");
  fs::create_symlink(other.path() / "elsewhere.txt", record);
  EXPECT_FALSE(WriteListingRecord(package, "K", dvh_test::FullListingPackage()))
      << "not through a linked record";
  // Removes the link and not its target, which the check of the content still needs.
  fs::remove(record);
  fs::remove_all(package / ".runtime");
  fs::create_directory_symlink(other.path(), package / ".runtime");
  EXPECT_FALSE(WriteListingRecord(package, "K", dvh_test::FullListingPackage()))
      << "not through a linked folder";
  std::ifstream kept(other.path() / "elsewhere.txt");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
  EXPECT_FALSE(fs::exists(other.path() / "listing.txt"));
}

TEST(ListingRecord, KeysChangeExactlyWithTheirInputs) {
  zel_test::TempDir dir("dvh-listing-key");
  const fs::path package = dir.path() / "pkg";
  const fs::path linked = dir.path() / "linked";
  Write(package / "manifest.json", "{}");
  Write(linked / "lv" / "a.scn", "scene");
  PackageLink link;
  link.path = linked;
  // Scope entries are relative to the link's path. "lv" is a folder whose files count, and
  // missing.ini does not exist yet.
  link.scope = {"lv", "missing.ini"};
  const std::string base = PackageListingKey(package, "G", &link);
  ASSERT_EQ(base.size(), 64u);
  EXPECT_EQ(PackageListingKey(package, "G", &link), base);
  EXPECT_NE(PackageListingKey(package, "H", &link), base) << "the game key";
  EXPECT_NE(PackageListingKey(package, "G", nullptr), base) << "the link";

  // If the record counted, storing it would change the key it was stored under and the next read
  // would miss it. A loading picture in the same folder does count, as the first change below
  // shows, so .runtime cannot be skipped as a whole.
  Write(package / ".runtime" / "listing.txt", "record");
  Write(package / ".runtime" / "worlds.txt", "cache");
  Write(package / ".runtime" / "Guide" / "a.txt", "guide");
  EXPECT_EQ(PackageListingKey(package, "G", &link), base) << "the program's own caches do not count";

  const struct {
    const char *what;
    std::function<void()> change;
  } changes[] = {
      {"a loading picture", [&] { Write(package / ".runtime" / "loading0.tga", "pic"); }},
      {"the manifest's size", [&] { Write(package / "manifest.json", "{ }"); }},
      {"the manifest's time",
       [&] {
         fs::last_write_time(package / "manifest.json",
                             fs::last_write_time(package / "manifest.json") - std::chrono::hours(1));
       }},
      {"a linked scene", [&] { Write(linked / "lv" / "a.scn", "scene2"); }},
      {"a linked file added", [&] { Write(linked / "lv" / "b.grf", "w"); }},
      {"an absent scope entry appears", [&] { Write(linked / "missing.ini", "x"); }},
  };
  // Each key is compared with the one just before it. Measured against base, the later rows would
  // pass on the strength of the first change alone.
  std::string before = base;
  for (const auto &c : changes) {
    c.change();
    const std::string after = PackageListingKey(package, "G", &link);
    EXPECT_NE(after, before) << c.what;
    before = after;
  }
  Write(linked / "outside.txt", "not in the scope");
  EXPECT_EQ(PackageListingKey(package, "G", &link), before) << "a file outside the scope";
  // A missing package gives an empty key, under which WriteListingRecord refuses to store
  // anything.
  EXPECT_EQ(PackageListingKey(dir.path() / "none", "G", nullptr), "");

  EXPECT_EQ(GameListingKey(""), "no game");
  // Both data folders share one parent, so the chosen folder itself must enter the key. setup.exe
  // lies beside data and not in it, so files of the parent folder count as well.
  Write(dir.path() / "game" / "data" / "x.grf", "g");
  Write(dir.path() / "game" / "data2" / "y.grf", "g");
  const std::string game = GameListingKey(dir.path() / "game" / "data");
  EXPECT_EQ(game.size(), 64u);
  EXPECT_NE(GameListingKey(dir.path() / "game" / "data2"), game);
  Write(dir.path() / "game" / "setup.exe", "e");
  EXPECT_NE(GameListingKey(dir.path() / "game" / "data"), game) << "a file of the installation";
}

}  // namespace
