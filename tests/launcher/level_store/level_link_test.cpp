// Links over temporary trees: what a link writes (only records, never into the linked folder),
// the run's outcomes and its failure table, fan missions of a mod tree, ids, scopes and their
// limits, cancels between candidates, a linked file swapped after listing, relocation with its
// refusals, and links and removals killed at many points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "level_import.h"
#include "level_link.h"
#include "level_listing.h"
#include "level_maintenance.h"
#include "level_staging.h"
#include "package_link.h"
#include "package_plan.h"
#include "record_file.h"
#include "store_fixture.h"

using namespace dvh;
using namespace dvh_test;

namespace {

// One temporary world per test, with the store, the game data and the downloads side by side under
// dir. dir must stay the first member, because the others are built from dir.path() and members
// are initialised in the order they are declared. The constructor creates only game, so user and
// downloads do not exist until a test or the tested code writes there.
struct Tree {
  zel_test::TempDir dir{"dvh-link"};
  fs::path user = dir.path() / "user";
  fs::path levels = user / "custom_levels";
  fs::path game = dir.path() / "game/versions/en-116/data";
  fs::path downloads = dir.path() / "downloads";

  Tree() { fs::create_directories(game); }
  // Passes the game folder along, so that a run also knows which folders belong to the game. The
  // kill tests below call LinkLevelFolder themselves with an empty game path.
  LinkResult Link(const fs::path &folder, const ImportHooks &hooks = {}) {
    return LinkLevelFolder(folder, user, hooks, ArchiveLimits{}, game);
  }
};

TEST(LevelLink, ALinkWritesOnlyRecordsAndNeverTheLinkedFolder) {
  Tree tree;
  const fs::path point = tree.downloads / "Point";
  CopyPackage(kPackages / "packages/loose_ready", point);
  // Taken after the package is copied in, so any later difference in downloads comes from the
  // linking or the listing and not from the test's own set-up.
  const auto linked_before = Snapshot(tree.downloads);
  std::vector<std::string> phases;
  ImportHooks hooks;
  hooks.phase = [&](const char *phase) { phases.push_back(phase); };
  const LinkResult result = tree.Link(point, hooks);
  ASSERT_EQ(result.status, kImportLinked) << result.text;
  EXPECT_EQ(result.text, "1 linked, 0 linked before, 0 not supported");
  EXPECT_EQ(result.linked_ids, std::vector<std::string>{"Point"});
  EXPECT_EQ(result.ready, 1u);
  // Both the order and the count matter here: each phase is announced once, the search first and
  // then the check.
  EXPECT_EQ(phases, (std::vector<std::string>{"Reading the folder...", "Checking the level files..."}));
  ASSERT_GE(result.log.size(), 2u);
  EXPECT_EQ(result.log[0], "link " + point.string() + ": 1 package(s)");
  EXPECT_EQ(result.log.back(), "linked (Point); levels ready 1, limited 0, invalid 0");

  // The package folder holds the store's records alone.
  for (const auto &entry : fs::recursive_directory_iterator(tree.levels / "Point"))
    EXPECT_TRUE(IsGeneratedPath(entry.path().lexically_relative(tree.levels / "Point").string())) << entry.path();
  PackageLink link;
  ASSERT_TRUE(ReadPackageLink(tree.levels / "Point", link));
  EXPECT_EQ(link.path, point);
  EXPECT_FALSE(link.identity.empty());
  EXPECT_EQ(Entries(tree.levels), std::vector<std::string>{"Point"});

  // Listing it and checking it before play write nothing into the linked folder either.
  ASSERT_EQ(ListLevelPackages(tree.user, tree.game, nullptr, nullptr).size(), 1u);
  // Compared with the snapshot from before the link, so this one check covers the link run and the
  // listing together.
  EXPECT_EQ(Changes(linked_before, Snapshot(tree.downloads)), "");

  // The same folder again, also through a link to it: linked before.
  fs::create_directory_symlink(point, tree.dir.path() / "shortcut");
  // The second path differs as text but leads to the same folder. It has to be recognised as the
  // existing package, or the store would gain a second entry such as Point-2.
  for (const fs::path &again : {point, tree.dir.path() / "shortcut"}) {
    const LinkResult twice = tree.Link(again);
    EXPECT_EQ(twice.status, kImportAlreadyLinked) << again;
    EXPECT_EQ(twice.already_linked_ids, std::vector<std::string>{"Point"});
    EXPECT_EQ(twice.text, "0 linked, 1 linked before, 0 not supported");
  }
  EXPECT_EQ(Entries(tree.levels), std::vector<std::string>{"Point"});
}

TEST(LevelLink, TheRunIsRefusedBeforeAnySearchWhereItMustNotLook) {
  Tree tree;
  // Real levels are put into the places that must be refused. Without them a run that did search
  // there could end with nothing found, and the test could not tell a refusal from an empty
  // search.
  CopyPackage(kPackages / "packages/loose_ready", tree.game.parent_path() / "levels/Point");
  CopyPackage(kPackages / "packages/loose_ready", tree.levels / "copied");
  WriteFile(tree.dir.path() / "a file", "x");
  fs::create_directories(tree.downloads / "empty");
  struct Case {
    fs::path folder;
    ImportStatus status;
    std::string text;
  };
  // The refusals cover the store itself, a package inside it, the user folder around it, the
  // folder that contains user and game alike, and the levels folder next to the game data. So a
  // folder is refused when it lies inside a protected one and also when it encloses one. In those
  // cases and the unreadable ones the result text is the folder's path; the empty folder gives no
  // text.
  const Case cases[] = {
      {tree.levels, kImportUnsafePath, tree.levels.string()},
      {tree.levels / "copied", kImportUnsafePath, (tree.levels / "copied").string()},
      {tree.user, kImportUnsafePath, tree.user.string()},
      {tree.dir.path(), kImportUnsafePath, tree.dir.path().string()},
      {tree.game.parent_path() / "levels", kImportUnsafePath, (tree.game.parent_path() / "levels").string()},
      {tree.dir.path() / "a file", kImportUnreadable, (tree.dir.path() / "a file").string()},
      {tree.dir.path() / "missing", kImportUnreadable, (tree.dir.path() / "missing").string()},
      {tree.downloads / "empty", kImportNoPlayableLevel, ""},
  };
  for (const Case &c : cases) {
    // Taken anew for each case and over the whole temporary tree, so a refused run may not even
    // create a staging folder, and no case can leave something behind for the next.
    const auto before = Snapshot(tree.dir.path());
    const LinkResult result = tree.Link(c.folder);
    EXPECT_EQ(result.status, c.status) << c.folder;
    EXPECT_EQ(result.text, c.text) << c.folder;
    ASSERT_FALSE(result.log.empty());
    // The last log line is built from the status title, with the text in parentheses only when
    // there is one. For the empty folder it therefore ends after the title.
    EXPECT_EQ(result.log.back(), std::string("link: ") + ImportStatusTitle(c.status) +
                                     (c.text.empty() ? "" : " (" + c.text + ")"));
    EXPECT_EQ(Changes(before, Snapshot(tree.dir.path())), "") << c.folder;
  }
}

TEST(LevelLink, EachFanMissionOfAModTreeIsLinkedWithItsScope) {
  Tree tree;
  const fs::path mod = tree.downloads / "Mod";
  // FMPath names the folder whose children are the missions. The levels sit one folder deeper, in
  // data, yet the ids come out as Alpha and Beta: the mission folder gives the name, not the
  // folder that holds the files.
  WriteFile(mod / "kv_mod.ini", "[Paths]\r\nFMPath=FMs\r\n");
  for (const char *mission : {"Alpha", "Beta"}) CopyPackage(kPackages / "packages/loose_ready", mod / "FMs" / mission / "data");
  const LinkResult result = tree.Link(mod);
  ASSERT_EQ(result.status, kImportLinked) << result.text;
  EXPECT_EQ(result.linked_ids, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(result.log.at(1), "  FMs/Alpha, fan mission of kv_mod.ini");
  EXPECT_EQ(result.log.at(2), "  FMs/Beta, fan mission of kv_mod.ini");
  EXPECT_NE(std::find(result.log.begin(), result.log.end(), "source path: " + mod.string() + " (fan mission FMs/Beta)"),
            result.log.end());
  PackageLink link;
  ASSERT_TRUE(ReadPackageLink(tree.levels / "Alpha", link));
  EXPECT_EQ(link.fm, "FMs/Alpha");
  // The scope holds the mission's own folder and the ini file at the root of the mod. Since the
  // link's path is the whole mod, the scope is what keeps Beta's files out of Alpha's package.
  EXPECT_EQ(link.scope, (std::vector<std::string>{"FMs/Alpha", "kv_mod.ini"}));
  const std::vector<LevelPackage> listed = ListLevelPackages(tree.user, tree.game, nullptr, nullptr);
  ASSERT_EQ(listed.size(), 2u);
  // Both packages share one root, and file names are relative to it, as in
  // "FMs/Alpha/data/level1.scn". Exactly one scene in each shows that the scopes do not overlap,
  // as an unscoped listing of the mod would find two.
  for (const LevelPackage &package : listed) {
    EXPECT_EQ(package.root, mod);
    ASSERT_EQ(package.scenes.size(), 1u) << package.id;
    EXPECT_EQ(package.scenes[0].name, "FMs/" + package.id + "/data/level1.scn");
  }
}

TEST(LevelLink, AFolderTheGameCannotOpenIsNotLinked) {
  Tree tree;
  // Each part has 250 bytes, under the usual limit of 255 for one file name, so the folders can be
  // created. Together they make a long path: "/downloads" takes 10 bytes, the four parts with
  // their separators 1004 and "/Point/level1.scn" 17, which is 1031 before the temporary folder's
  // own path is added.
  const std::string part(250, 'p');
  const fs::path deep = tree.downloads / part / part / part / part / "Point";
  CopyPackage(kPackages / "packages/loose_ready", deep);
  const LinkResult result = tree.Link(deep);
  // With a single candidate, its reason for rejection becomes the status of the whole run. The
  // candidate is counted as not supported, and its level is not counted as ready, limited or
  // invalid.
  EXPECT_EQ(result.status, kImportPathUnopenable);
  EXPECT_EQ(result.text, "0 linked, 0 linked before, 1 not supported");
  EXPECT_EQ(result.log.back(), std::string("rejected, ") + ImportStatusTitle(kImportPathUnopenable) + " (" +
                                   deep.string() + "); levels ready 0, limited 0, invalid 0");
  EXPECT_TRUE(Entries(tree.levels).empty());
}

TEST(LevelLink, IdsCountOnAndGiveUpAfterNinetyNine) {
  Tree tree;
  const fs::path point = tree.downloads / "Point";
  CopyPackage(kPackages / "packages/loose_ready", point);
  // An empty folder is enough to occupy an id. It holds no link record, so it does not count as an
  // earlier link of this folder, and the new package moves on to Point-2.
  fs::create_directories(tree.levels / "Point");
  LinkResult result = tree.Link(point);
  EXPECT_EQ(result.linked_ids, std::vector<std::string>{"Point-2"});
  // Without this removal the next run would find the link it made a moment ago and report the
  // folder as linked before, without ever looking for an id.
  fs::remove_all(tree.levels / "Point-2");
  // Together with the Point folder from above, this takes all 99 ids: Point itself and Point-2 to
  // Point-99.
  for (int n = 2; n <= 99; ++n) fs::create_directories(tree.levels / ("Point-" + std::to_string(n)));
  const auto before = Snapshot(tree.levels);
  result = tree.Link(point);
  EXPECT_EQ(result.status, kImportWriteFailed);
  EXPECT_EQ(result.text, "0 linked, 0 linked before, 1 not supported");
  // Point-99 is the last id tried. The level still counts as ready because it passed its check;
  // the failure came later, when the package had to be given a name in the store.
  EXPECT_EQ(result.log.back(), "rejected, The level could not be written (Point-99); levels ready 1, limited 0, invalid 0");
  EXPECT_EQ(Changes(before, Snapshot(tree.levels)), "");
  // While the launcher exits, the link task leaves the failed link's staging folder to the next
  // start's sweep, as an import does.
  const std::atomic<bool> closing{true};
  ImportRequest request{tree.downloads, tree.user, tree.game, false};
  // The request keeps only a pointer, so closing has to outlive the run that uses it.
  request.closing = &closing;
  result = RunLink(request, [](const std::string &, std::int64_t, std::int64_t) {}, [] { return false; });
  EXPECT_EQ(result.status, kImportWriteFailed);
  EXPECT_TRUE(fs::is_directory(tree.levels / ".import-0"));
  // Plays the part of the next start. Afterwards the store must equal the earlier snapshot, so the
  // sweep removes the staging folder and leaves the 99 id folders alone.
  CleanLevelStaging(tree.user);
  EXPECT_EQ(Changes(before, Snapshot(tree.levels)), "");
}

TEST(LevelLink, ACancelBetweenCandidatesKeepsThoseLinkedBefore) {
  Tree tree;
  for (int i = 1; i <= 5; ++i) CopyPackage(kPackages / "packages/loose_ready", tree.downloads / ("Pack" + std::to_string(i)));
  ImportHooks hooks;
  std::vector<std::uint64_t> seen;
  // The callback is asked before each candidate with the number already done, and false stops the
  // run. It answers true at 0 and 1, so Pack1 and Pack2 are linked; at 2 it answers false, so
  // Pack3 is never begun and no further call follows.
  hooks.progress = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 5u);
    seen.push_back(done);
    return done < 2;
  };
  const LinkResult result = tree.Link(tree.downloads, hooks);
  EXPECT_EQ(result.status, kImportCancelled);
  // A cancelled run has no summary of counts. What it achieved can be read from linked_ids alone.
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.linked_ids, (std::vector<std::string>{"Pack1", "Pack2"}));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(Entries(tree.levels), (std::vector<std::string>{"Pack1", "Pack2"}));
}

// Listing a linked folder asks the cancel before each entry, a scope's folders included; the
// first true ends the listing Cancelled, and a link run cancelled there links nothing.
TEST(LevelLink, ACancelEndsTheListingOfALinkedFolder) {
  Tree tree;
  const fs::path root = tree.downloads / "mod";
  CopyPackage(kPackages / "packages/loose_ready", root / "fm");
  WriteFile(root / "loose.scn", "scene");
  PackageLink link;
  link.path = root;
  for (const std::vector<std::string> &scope : {std::vector<std::string>{}, std::vector<std::string>{"fm", "loose.scn"}}) {
    SCOPED_TRACE(scope.size());
    link.scope = scope;
    int listed = 0;
    // The comma expression counts the question and then answers false, so this first pass runs to
    // its end and measures how often the cancel is asked. The loop below then cancels at the first
    // and at the last of those questions.
    ASSERT_EQ(LinkedReader().Open(link, ArchiveLimits{}, [&] { return ++listed, false; }), ArchiveError::None);
    ASSERT_GE(listed, 4) << "asked for each of the level's files at least";
    for (const int at : {1, listed}) {
      int asked = 0;
      EXPECT_EQ(LinkedReader().Open(link, ArchiveLimits{}, [&] { return ++asked >= at; }), ArchiveError::Cancelled)
          << "at ask " << at;
      // The count must stop exactly at the answer that cancelled: no question may follow a true.
      EXPECT_EQ(asked, at);
    }
  }
  ImportHooks hooks;
  int asked = 0;
  hooks.cancelled = [&] { return ++asked >= 1; };
  const LinkResult result = tree.Link(root / "fm", hooks);
  EXPECT_EQ(result.status, kImportCancelled);
  // A single question shows that the run passes the cancel straight up and does not go on to
  // another step that would ask again.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(result.linked_ids.empty());
  EXPECT_TRUE(Entries(tree.levels).empty());
}

TEST(LevelLink, TheLinkTaskReportsItsPhasesAndCountsAndStopsWhenCancelled) {
  Tree tree;
  for (int i = 1; i <= 3; ++i)
    CopyPackage(kPackages / "packages/loose_ready", tree.downloads / ("Pack" + std::to_string(i)));
  std::vector<std::string> seen;
  const auto progress = [&](const std::string &phase, std::int64_t done, std::int64_t total) {
    seen.push_back(phase + " " + std::to_string(done) + "/" + std::to_string(total));
  };
  // The reads of each candidate ask the cancel too: it answers true once the third is reached.
  LinkResult result = RunLink({tree.downloads, tree.user, tree.game, false}, progress,
                              [&] { return !seen.empty() && seen.back() == "Checking the level files... 2/3"; });
  EXPECT_EQ(result.status, kImportCancelled);
  EXPECT_EQ(result.linked_ids, (std::vector<std::string>{"Pack1", "Pack2"}));
  // A phase is first reported as 0/0, before its total is known, and then once before each
  // candidate. The cancel turns true at 2/3, when two packages are finished and the third has only
  // been reached.
  EXPECT_EQ(seen, (std::vector<std::string>{"Reading the folder... 0/0", "Checking the level files... 0/0",
                                            "Checking the level files... 0/3", "Checking the level files... 1/3",
                                            "Checking the level files... 2/3"}));
  seen.clear();
  result = RunLink({tree.downloads, tree.user, tree.game, false}, progress, [] { return false; });
  EXPECT_EQ(result.status, kImportLinked);
  EXPECT_EQ(result.linked_ids, std::vector<std::string>{"Pack3"});
  // Running the same folder again picks up where the cancelled run stopped: the two finished links
  // are recognised and only Pack3 is added. One new link is enough for the status to be
  // kImportLinked.
  EXPECT_EQ(result.already_linked_ids, (std::vector<std::string>{"Pack1", "Pack2"}));
  EXPECT_EQ(result.text, "1 linked, 2 linked before, 0 not supported");
  // The closing 3/3 is reported only when every candidate has been handled; the cancelled run
  // above ended at 2/3.
  EXPECT_EQ(seen.back(), "Checking the level files... 3/3");
}

TEST(LevelLink, ScopesLimitsAndFilesThatChangeAfterTheListing) {
  Tree tree;
  const fs::path root = tree.downloads / "mod";
  CopyPackage(kPackages / "packages/loose_ready", root / "fm");
  WriteFile(root / "loose.scn", "scene");
  fs::create_directory_symlink(root / "fm", root / "alias");
  PackageLink link;
  link.path = root;
  // One scope of each kind: a folder, a single file, a name that does not exist, and a link to a
  // folder.
  link.scope = {"fm", "loose.scn", "gone", "alias"};
  LinkedReader reader;
  ASSERT_EQ(reader.Open(link, ArchiveLimits{}), ArchiveError::None);
  std::vector<std::string> names;
  for (const ArchiveEntry &entry : reader.entries) names.push_back(entry.name + (entry.symlink ? " (link)" : ""));
  // Sorted here so that the comparison does not depend on the order in which the folder is read.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alias (link)", "fm/level1.scn", "fm/world1-130.pid", "fm/world1-130.swp",
                                             "fm/world1.grf", "loose.scn"}))
      << "a missing scope is skipped, a linked one listed as a link";
  ImportResult plan;
  std::vector<PlannedFile> planned;
  // The reader only marks a link as such; the refusal happens in the plan, which names the
  // offending entry in its text.
  EXPECT_FALSE(PlanFiles(reader, ArchiveLimits{}, planned, plan));
  EXPECT_EQ(plan.status, kImportUnsafePath) << "the plan refuses a package with a link in it";
  EXPECT_EQ(plan.text, "alias");

  // The entry count limit: exactly the limit opens, one more does not.
  link.scope = {"fm"};
  ArchiveLimits limits;
  // The folder fm holds four files: the scene, the .pid, the .swp and the .grf. A limit of 4
  // therefore opens and a limit of 3 does not.
  limits.max_entries = 4;
  EXPECT_EQ(LinkedReader().Open(link, limits), ArchiveError::None);
  limits.max_entries = 3;
  EXPECT_EQ(LinkedReader().Open(link, limits), ArchiveError::TooLarge);
  link.scope = {"fm", "loose.scn"};
  // The limit applies to all scopes together: four files in fm and loose.scn make five, one more
  // than allowed, although neither scope exceeds it alone.
  limits.max_entries = 4;
  EXPECT_EQ(LinkedReader().Open(link, limits), ArchiveError::TooLarge);

  // A file swapped for a link, or for another file, after the listing reads as unreadable.
  LinkedReader swapped;
  ASSERT_EQ(swapped.Open(link, ArchiveLimits{}), ArchiveError::None);
  // Five bytes, the same length as "scene", so comparing sizes alone would not reveal that the
  // link leads to a different file.
  WriteFile(tree.dir.path() / "secret", std::string(5, 's'));
  // An unknown name yields entries.size(), one past the last index. The names asked for below are
  // all in the listing, even after their files are gone from disk.
  const auto index_of = [&](const std::string &name) {
    for (std::size_t i = 0; i < swapped.entries.size(); ++i)
      if (swapped.entries[i].name == name) return i;
    return swapped.entries.size();
  };
  // Returns the file's contents, or "error " and the name of the error, so both outcomes can be
  // compared as plain strings.
  const auto read = [&](const std::string &name) {
    std::string bytes;
    const ArchiveError error = swapped.Extract(index_of(name), [&](const unsigned char *data, std::size_t size) {
      bytes.append(reinterpret_cast<const char *>(data), size);
      return true;
    });
    return error == ArchiveError::None ? bytes : std::string("error ") + ArchiveErrorName(error);
  };
  EXPECT_EQ(read("loose.scn"), "scene");
  // Moved away instead of deleted, because a freed inode number may be handed to the next file
  // created, which could then pass for the listed one.
  fs::rename(root / "loose.scn", tree.dir.path() / "kept.scn");  // its inode stays taken
  fs::create_symlink(tree.dir.path() / "secret", root / "loose.scn");
  EXPECT_EQ(read("loose.scn"), "error Unreadable");
  fs::remove(root / "loose.scn");
  // This time the replacement is an ordinary file of the same five bytes in length and under the
  // same name, so neither a check for links nor one for size would catch it.
  WriteFile(root / "other.scn", "SCENE");
  fs::rename(root / "other.scn", root / "loose.scn");
  EXPECT_EQ(read("loose.scn"), "error Unreadable") << "the same size, another file";
  // The same swap one folder down, for a file that was listed through a folder scope and not named
  // by the scope itself.
  fs::remove(root / "fm/world1.grf");
  fs::create_symlink(tree.dir.path() / "secret", root / "fm/world1.grf");
  EXPECT_EQ(read("fm/world1.grf"), "error Unreadable");

  // LinkedFiles keeps the level files alone, sorted.
  fs::remove(root / "fm/world1.grf");
  fs::copy_file(kPackages / "packages/loose_ready/world1.grf", root / "fm/world1.grf");
  // These two files must be dropped from the list: a manifest at the root and a program among the
  // level files. The directory link named alias is still there as well and must add nothing.
  WriteFile(root / "manifest.json", "{}");
  WriteFile(root / "fm/shot.exe", "MZ");
  // An empty scope means the whole linked folder, so the names come from the root and from fm
  // alike.
  link.scope = {};
  const std::vector<PackageFile> files = LinkedFiles(link);
  names.clear();
  for (const PackageFile &file : files) names.push_back(file.name);
  EXPECT_EQ(names, (std::vector<std::string>{"fm/level1.scn", "fm/world1-130.pid", "fm/world1-130.swp",
                                             "fm/world1.grf", "loose.scn"}));
}

// The levels behind the link are complete and would be accepted if their folder were chosen
// directly. The search does not descend through links, so Outer counts as a folder without levels.
TEST(LevelLink, AFolderReachedOnlyThroughALinkIsNoCandidate) {
  Tree tree;
  CopyPackage(kPackages / "packages/loose_ready", tree.dir.path() / "elsewhere/Point");
  fs::create_directories(tree.downloads / "Outer");
  fs::create_directory_symlink(tree.dir.path() / "elsewhere/Point", tree.downloads / "Outer/level");
  const LinkResult result = tree.Link(tree.downloads / "Outer");
  EXPECT_EQ(result.status, kImportNoPlayableLevel);
  EXPECT_TRUE(Entries(tree.levels).empty());
}

TEST(LevelLink, RelocationTakesOnlyAFolderWithTheSameLevelsThatTheGameCanReach) {
  Tree tree;
  const fs::path point = tree.downloads / "Point";
  CopyPackage(kPackages / "packages/loose_ready", point);
  ASSERT_EQ(tree.Link(point).status, kImportLinked);
  const fs::path other = tree.downloads / "Other";
  CopyPackage(kPackages / "packages/loose_ready", other);
  // Other holds the same files as Point and still becomes a package of its own: a folder counts as
  // already linked by where it is, not by what it contains.
  ASSERT_EQ(tree.Link(other).status, kImportLinked);
  // Placed in the store by hand, so it has no link record. Relocation must treat it as a copied
  // package and refuse it.
  CopyPackage(kPackages / "packages/loose_ready", tree.levels / "copied");

  // Moved away: listed as unavailable, then pointed at its new place.
  const fs::path moved = tree.dir.path() / "moved/Point";
  fs::create_directories(moved.parent_path());
  fs::rename(point, moved);
  // Lists the store afresh on each call, so it shows the state after the latest change. An id that
  // is not listed gives a default LevelPackage.
  const auto row = [&](const std::string &id) {
    for (const LevelPackage &package : ListLevelPackages(tree.user, tree.game, nullptr, nullptr))
      if (package.id == id) return package;
    return LevelPackage();
  };
  ASSERT_FALSE(row("Point").available);
  ASSERT_TRUE(row("Point").linked);

  CopyPackage(kPackages / "packages/island", tree.dir.path() / "island");
  // This copy and the next hold exactly the levels that Point needs, so only their location can be
  // the reason for refusing them.
  CopyPackage(kPackages / "packages/loose_ready", tree.user / "saves/Point");
  CopyPackage(kPackages / "packages/loose_ready", tree.game.parent_path() / "Point");
  WriteFile(tree.dir.path() / "a file", "x");
  fs::create_directory_symlink(moved, tree.dir.path() / "via link");
  struct Case {
    std::string id;
    fs::path folder;
    std::string reason;
  };
  // The id ".." would lead from the store to the user folder if it were used as a path, so it must
  // be refused like any package that is not linked. The last case has matching levels in a
  // readable folder and fails only because another package already points there.
  const Case refused[] = {
      {"copied", moved, "not a linked package"},
      {"..", moved, "not a linked package"},
      {"Point", tree.dir.path() / "missing", "not a folder that can be read"},
      {"Point", tree.dir.path() / "a file", "not a folder that can be read"},
      {"Point", tree.user / "saves/Point", "a folder of the port"},
      {"Point", tree.game.parent_path() / "Point", "a folder of the port"},
      {"Point", tree.dir.path() / "island", "the folder does not hold this package's levels"},
      {"Point", other, "the folder is already linked as Other"},
  };
  for (const Case &c : refused) {
    // A refused relocation must leave the store as it was, including the old link record, so that
    // the package can still be pointed elsewhere afterwards.
    const auto before = Snapshot(tree.levels);
    std::string reason;
    EXPECT_FALSE(RelocateLevelPackage(tree.user, c.id, c.folder, reason, tree.game)) << c.folder;
    EXPECT_EQ(reason, c.reason) << c.folder;
    EXPECT_EQ(Changes(before, Snapshot(tree.levels)), "") << c.folder;
  }
  // Only pieces of 250 bytes are used, since a single name of 1100 would exceed what file systems
  // usually allow. Four pieces with separators take 1004 bytes and "/Point/level1.scn" adds 17,
  // which gives 1021; the path of the temporary folder brings it over 1024.
  const std::string long_name(1100, 'x');
  std::string reason;
  // The game opens files by paths of at most 1024 bytes.
  const fs::path deep = tree.dir.path() / long_name.substr(0, 250) / long_name.substr(0, 250) /
                        long_name.substr(0, 250) / long_name.substr(0, 250) / "Point";
  CopyPackage(kPackages / "packages/loose_ready", deep);
  EXPECT_FALSE(RelocateLevelPackage(tree.user, "Point", deep, reason, tree.game));
  EXPECT_EQ(reason, "the game cannot open files by this folder's path");

  // Through a link to it, the folder is linked by its real path; the caches go.
  EXPECT_TRUE(RelocateLevelPackage(tree.user, "Point", tree.dir.path() / "via link", reason, tree.game)) << reason;
  PackageLink link;
  ASSERT_TRUE(ReadPackageLink(tree.levels / "Point", link));
  // The record holds the real folder and not "via link", so the package does not depend on that
  // link continuing to exist.
  EXPECT_EQ(link.path, moved);
  // Looked at directly after the relocation, before row() lists the store again.
  EXPECT_FALSE(fs::exists(tree.levels / "Point/.runtime/listing.txt"));
  EXPECT_TRUE(row("Point").available);
  EXPECT_EQ(row("Point").root, moved);
  // Its own current folder again is accepted, and so is a copy of the same levels.
  EXPECT_TRUE(RelocateLevelPackage(tree.user, "Point", moved, reason, tree.game)) << reason;
  CopyPackage(kPackages / "packages/loose_ready", tree.dir.path() / "copy/Point");
  EXPECT_TRUE(RelocateLevelPackage(tree.user, "Point", tree.dir.path() / "copy/Point", reason, tree.game)) << reason;
}

// A link killed anywhere leaves the package folder with its whole link record and records, or
// nothing; the next clean-up clears the rest and linking again works.
TEST(LevelLink, ALinkKilledAnywhereLeavesNoHalfPackage) {
  const auto setup = [](const fs::path &root) { CopyPackage(kPackages / "packages/loose_ready", root / "downloads/Point"); };
  const auto link = [](const fs::path &root) {
    return LinkLevelFolder(root / "downloads/Point", root / "user", {}, ArchiveLimits{}, {}).status == kImportLinked;
  };
  KillAtManyPoints(24, setup, link, [&](const fs::path &root, bool finished, int point) {
    const fs::path levels = root / "user/custom_levels";
    const fs::path package = levels / "Point";
    // Only a link that ran to its end must have produced the package. After a kill both outcomes
    // are allowed, and the checks below apply to whichever one is found.
    if (finished) {
      EXPECT_TRUE(fs::exists(package)) << point;
    }
    if (fs::exists(package)) {
      PackageLink record;
      EXPECT_TRUE(ReadPackageLink(package, record)) << point;
      EXPECT_EQ(record.path, root / "downloads/Point");
      // If the package folder exists under its id at all, these records must be in it next to the
      // link record. The folder may not become visible while it is still being filled.
      for (const char *file : {"manifest.json", "runtime.map"})
        EXPECT_TRUE(fs::is_regular_file(package / file)) << file << " at " << point;
    }
    CleanLevelStaging(root / "user");
    // After the clean-up the store holds the finished package alone or nothing at all; a staging
    // folder left by the kill would show up here as an extra entry.
    EXPECT_EQ(Entries(levels), fs::exists(package) ? std::vector<std::string>{"Point"} : std::vector<std::string>{})
        << point;
    if (!fs::exists(package)) {
      EXPECT_TRUE(link(root)) << point;
    }
  });
}

// A delete or an unlink killed anywhere leaves the package whole under its id or gone; the next
// clean-up clears the folder it was moved to, and removing it again then works.
TEST(LevelLink, ARemovalKilledAnywhereLeavesTheWholePackageOrNone) {
  // The same run for both kinds of package: an imported copy, removed by DeleteLevelPackage, and a
  // linked folder, removed by UnlinkLevelPackage.
  for (const bool linked : {false, true}) {
    const auto setup = [&](const fs::path &root) {
      const fs::path source = root / "downloads/Point";
      CopyPackage(kPackages / "packages/loose_ready", source);
      // Three hundred small files make the tree large, which gives work over it many steps at
      // which a kill can fall.
      for (int i = 0; i < 300; ++i) WriteFile(source / "maps" / ("map" + std::to_string(i) + ".bmp"), "BM");
      if (linked) {
        // ASSERT_EQ returns from the enclosing function on failure, which compiles here only
        // because this lambda returns void. It leaves the set-up and not the whole test.
        ASSERT_EQ(LinkLevelFolder(source, root / "user", {}, ArchiveLimits{}, {}).status, kImportLinked);
      } else {
        ASSERT_EQ(ImportLevelFolder(source, root / "user", {}, ArchiveLimits{}, {}).status, kImportInstalled);
      }
    };
    const auto remove = [&](const fs::path &root) {
      std::string reason;
      return linked ? UnlinkLevelPackage(root / "user", "Point", reason) : DeleteLevelPackage(root / "user", "Point", reason);
    };
    // An undisturbed package made by the same set-up, as the measure of how many files a whole one
    // has.
    zel_test::TempDir whole("dvh-remove");
    setup(whole.path());
    const auto expected = SizesOf(whole.path() / "user/custom_levels/Point");
    KillAtManyPoints(24, setup, remove, [&](const fs::path &root, bool finished, int point) {
      const fs::path levels = root / "user/custom_levels";
      const fs::path package = levels / "Point";
      if (finished) {
        EXPECT_FALSE(fs::exists(package)) << point;
      }
      if (fs::exists(package)) {
        // Only the number of files is compared. A link record contains the path of its source, and
        // each run has its own root, so the sizes need not agree.
        EXPECT_EQ(SizesOf(package).size(), expected.size()) << point;
        PackageLink record;
        // Doubles as a check of the kind: the record must be readable for a linked package and
        // absent for an imported one.
        EXPECT_EQ(ReadPackageLink(package, record), linked) << point;
      }
      CleanLevelStaging(root / "user");
      EXPECT_EQ(Entries(levels), fs::exists(package) ? std::vector<std::string>{"Point"} : std::vector<std::string>{})
          << point;
      if (fs::exists(package)) {
        EXPECT_TRUE(remove(root)) << point;
      }
      // Comes last, so it holds after the interrupted removal, the clean-up and the repeated
      // removal alike. The source must survive for imported packages as well as for linked ones.
      EXPECT_TRUE(fs::exists(root / "downloads/Point/level1.scn")) << "the linked folder stays";
    });
  }
}

}  // namespace
