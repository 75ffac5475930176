/*
 * Checks how the status, valid flag and issues of a scene become a compatibility, which scenes a
 * package offers as levels and as list rows, and how the rows of several packages are ordered.
 * Everything is built in memory: Scene and Package make the input, and Files and Rows turn the
 * returned pointers into strings that can be compared. Those pointers lead to the caller's
 * packages, so a listing has to outlive its rows. Further tests cover the words for the sort
 * setting, the status text and actions of a row, and how folder paths become names.
 */
#include "level_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_folders.h"

using namespace dvh;

namespace {

// valid is false only for an unchecked scene, so a damaged one is invalid through its status
// alone. The auxiliary flag is set apart from the auxiliary status, which lets a test give one
// without the other.
LevelScene Scene(const std::string &file, LevelState status, bool start = false,
                 std::vector<std::string> leads_to = {}, bool auxiliary = false) {
  LevelScene scene;
  scene.name = "maps/" + file;
  scene.file_name = file;
  scene.valid = status != kLevelUnchecked;
  scene.status = status;
  scene.start_level = start;
  scene.leads_to = std::move(leads_to);
  scene.auxiliary = auxiliary;
  return scene;
}

LevelPackage Package(const std::string &id, std::vector<LevelScene> scenes, const std::string &layout = "loose",
                     std::int64_t imported_at = 0) {
  LevelPackage package;
  package.id = id;
  package.scenes = std::move(scenes);
  package.layout_type = layout;
  package.imported_at = imported_at;
  return package;
}

std::vector<std::string> Files(const std::vector<const LevelScene *> &scenes) {
  std::vector<std::string> files;
  for (const LevelScene *scene : scenes) files.push_back(scene->file_name);
  return files;
}

// A row without a scene stands for the package itself and is written with "-", as in "empty:-".
std::vector<std::string> Rows(const std::vector<LevelRow> &rows) {
  std::vector<std::string> out;
  for (const LevelRow &row : rows) out.push_back(row.package->id + ":" + (row.scene ? row.scene->file_name : "-"));
  return out;
}

TEST(LevelRows, CompatibilityOfAScene) {
  LevelScene scene = Scene("a.scn", kLevelReady);
  EXPECT_EQ(scene.compatibility(), 0);
  // One issue is enough to take a ready scene from 0 to 1, though its status does not change.
  scene.issues.push_back({"UNSUPPORTED_ACTION", "ActionType 99", "", kRejectedUnsupported});
  EXPECT_EQ(scene.compatibility(), 1);
  scene.status = kLevelLimited;
  EXPECT_EQ(scene.compatibility(), 1);
  // The worst input wins: the issue alone is worth 1, but the damaged status raises the result to
  // 2.
  scene.status = kLevelDamaged;
  EXPECT_EQ(scene.compatibility(), 2);
  LevelScene invalid = Scene("b.scn", kLevelReady);
  invalid.valid = false;
  EXPECT_EQ(invalid.compatibility(), 2) << "not valid is invalid whatever its issues";
  LevelScene auxiliary = Scene("c.scn", kLevelAuxiliary, false, {}, true);
  EXPECT_EQ(auxiliary.compatibility(), 0);
  // A compatibility of 0 does not make a scene playable: an auxiliary one appears neither among
  // the levels nor among the rows.
  const LevelPackage only_auxiliary = Package("p", {auxiliary});
  EXPECT_TRUE(only_auxiliary.levels().empty());
  EXPECT_TRUE(only_auxiliary.rows().empty());
}

TEST(LevelRows, PlayableLevelsAndRowsOfAPackage) {
  // levels is what can be played and rows is what the list shows, and neither contains the other.
  // A damaged scene can be a row but not a level; B.scn in the one-entry campaign is a level but
  // not a row.
  const struct {
    const char *what;
    LevelPackage package;
    std::vector<std::string> levels;
    std::vector<std::string> rows;
  } cases[] = {
      {"a start level stands alone",
       Package("p", {Scene("a.scn", kLevelReady), Scene("s.scn", kLevelReady, true), Scene("b.scn", kLevelReady),
                     Scene("c.scn", kLevelReady)}),
       {"s.scn"}, {"s.scn"}},
      {"an invalid start level leaves the others",
       Package("p", {Scene("s.scn", kLevelDamaged, true), Scene("a.scn", kLevelReady), Scene("b.scn", kLevelLimited)}),
       {"a.scn", "b.scn"}, {"s.scn", "a.scn", "b.scn"}},
      {"a campaign of one entry shows it and what cannot be played",
       Package("p", {Scene("A.scn", kLevelReady), Scene("B.scn", kLevelReady, false, {"A.scn"}),
                     Scene("C.scn", kLevelReady, false, {"B.scn"}), Scene("D.scn", kLevelDamaged)},
               "mod_tree"),
       {"A.scn", "B.scn", "C.scn"}, {"A.scn", "D.scn"}},
      {"two entries show all",
       Package("p", {Scene("A.scn", kLevelReady), Scene("B.scn", kLevelReady, false, {"A.scn"}),
                     Scene("C.scn", kLevelReady), Scene("D.scn", kLevelDamaged)},
               "mod_tree"),
       {"A.scn", "B.scn", "C.scn"}, {"A.scn", "B.scn", "C.scn", "D.scn"}},
      {"a loose package shows every level",
       Package("p", {Scene("A.scn", kLevelReady), Scene("B.scn", kLevelReady, false, {"A.scn"}),
                     Scene("C.scn", kLevelReady, false, {"B.scn"}), Scene("D.scn", kLevelDamaged)},
               "loose"),
       {"A.scn", "B.scn", "C.scn"}, {"A.scn", "B.scn", "C.scn", "D.scn"}},
      {"auxiliary and unchecked scenes",
       Package("p", {Scene("x.scn", kLevelAuxiliary, false, {}, true), Scene("y.scn", kLevelUnchecked),
                     Scene("z.scn", kLevelReady, false, {}, true)}),
       {"z.scn"}, {"y.scn"}},
  };
  // In the one-entry campaign A.scn is the only playable scene with an empty leads_to, so it is
  // shown with the damaged D.scn. With a second such scene, or with the loose layout, all four are
  // shown. In the last case z.scn is a level by its ready status, but its auxiliary flag keeps it
  // out of the rows.
  for (const auto &c : cases) {
    EXPECT_EQ(Files(c.package.levels()), c.levels) << c.what;
    EXPECT_EQ(Files(c.package.rows()), c.rows) << c.what;
  }
  // Counts levels and not rows: the first package gives 1 and the second 2, so 3, while their rows
  // would add up to 4.
  std::vector<LevelPackage> listing = {cases[0].package, cases[1].package};
  EXPECT_EQ(PlayableLevels(listing), 3u);
}

TEST(LevelRows, SortedRows) {
  std::vector<LevelPackage> listing = {
      Package("Beta", {Scene("a.scn", kLevelReady)}, "loose", 100),
      Package("alpha", {Scene("Z.scn", kLevelReady), Scene("b.scn", kLevelLimited)}, "loose", 100),
      Package("empty", {Scene("x.scn", kLevelAuxiliary, false, {}, true)}, "loose", 300),
      Package("gamma", {Scene("m.scn", kLevelReady), Scene("s.scn", kLevelReady, false)}, "loose", 200),
  };
  // Set after the listing is built; it hides m.scn in all four orders below.
  listing[3].scenes[1].start_level = true;  // a start level among others is a row alone
  // Letter case is ignored for packages and levels alike. A comparison by bytes would put "Beta"
  // before "alpha" and "Z.scn" before "b.scn".
  EXPECT_EQ(Rows(SortedRows(listing, kSortName)),
            (std::vector<std::string>{"alpha:b.scn", "alpha:Z.scn", "Beta:a.scn", "empty:-", "gamma:s.scn"}));
  // The exact reverse of the order by name, down to the levels within a package.
  EXPECT_EQ(Rows(SortedRows(listing, kSortNameDown)),
            (std::vector<std::string>{"gamma:s.scn", "empty:-", "Beta:a.scn", "alpha:Z.scn", "alpha:b.scn"}));
  // Import times run 300, 200, 100, 100. The two packages of equal time fall back to ascending
  // names, so alpha comes before Beta.
  EXPECT_EQ(Rows(SortedRows(listing, kSortNewest)),
            (std::vector<std::string>{"empty:-", "gamma:s.scn", "alpha:b.scn", "alpha:Z.scn", "Beta:a.scn"}));
  // Only the time is turned round; within the equal time of 100 the names still ascend, so this is
  // not the newest list reversed.
  EXPECT_EQ(Rows(SortedRows(listing, kSortOldest)),
            (std::vector<std::string>{"alpha:b.scn", "alpha:Z.scn", "Beta:a.scn", "gamma:s.scn", "empty:-"}));

  // Within one import time a start level comes first.
  std::vector<LevelPackage> same = {
      Package("p", {Scene("a.scn", kLevelReady), Scene("b.scn", kLevelDamaged, true)}, "loose", 5)};
  // b.scn comes first as the start level although its name sorts later. It is damaged and so does
  // not stand alone, which is why a.scn has a row too.
  EXPECT_EQ(Rows(SortedRows(same, kSortNewest)), (std::vector<std::string>{"p:b.scn", "p:a.scn"}));
}

TEST(LevelRows, SettingWordsStatusAndActions) {
  // The place of a word is its sort value, and the loop checks both directions, so the order of
  // this array has to match the sort constants.
  const char *const words[] = {"newest", "oldest", "name", "name_down"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(LevelSortKey(i), words[i]);
    EXPECT_EQ(LevelSortOf(words[i]), i);
  }
  EXPECT_STREQ(LevelSortKey(9), "newest");
  // Words are matched exactly, with no trimming and no folding of case; anything else falls back
  // to newest, just as the number 9 does above.
  for (const char *other : {"Name", "", "name ", "oldest\n"}) EXPECT_EQ(LevelSortOf(other), kSortNewest) << other;

  EXPECT_STREQ(LevelStatusText(Scene("a", kLevelReady)), "Ready");
  EXPECT_STREQ(LevelStatusText(Scene("a", kLevelLimited)), "Limited Compatibility");
  // Only the status is auxiliary here and the flag stays false, unlike c.scn in
  // CompatibilityOfAScene.
  EXPECT_STREQ(LevelStatusText(Scene("a", kLevelAuxiliary)), "Invalid / Unsafe");

  // A ready level can be played and gives no report; a limited one swaps play for play anyway and
  // adds the report. A damaged level and a package row keep only the report, even where a readme
  // exists.
  const struct {
    const char *what;
    bool has_scene;
    LevelState status;
    bool has_readme;
    RowActions actions;
  } cases[] = {
      {"package row", false, kLevelReady, true, {false, false, false, true}},
      {"ready", true, kLevelReady, true, {true, false, true, false}},
      {"ready without readme", true, kLevelReady, false, {true, false, false, false}},
      {"limited", true, kLevelLimited, true, {false, true, true, true}},
      {"damaged", true, kLevelDamaged, true, {false, false, false, true}},
  };
  for (const auto &c : cases) {
    const LevelScene scene = Scene("a.scn", c.status);
    // A null scene is how a package row is asked for, so the status in that case has no effect.
    const RowActions got = ActionsOf(c.has_scene ? &scene : nullptr, c.has_readme);
    EXPECT_EQ(got.play, c.actions.play) << c.what;
    EXPECT_EQ(got.play_anyway, c.actions.play_anyway) << c.what;
    EXPECT_EQ(got.readme, c.actions.readme) << c.what;
    EXPECT_EQ(got.report, c.actions.report) << c.what;
  }
}

TEST(StoreFolders, CustomLevelsDirAndFolderNames) {
  EXPECT_EQ(CustomLevelsDir("/home/u/.local/share/dvh"), std::filesystem::path("/home/u/.local/share/dvh/custom_levels"));
  const struct {
    // A last folder such as Data, levels, Game or Level, in any letter case, gives way to its
    // parent's name. "/levels" has no named parent and keeps its own, and "database" stays because
    // the whole name has to match. A trailing slash changes nothing.
    const char *folder, *name;
  } cases[] = {
      {"/x/My Level/Data", "My Level"}, {"/x/My Level/DATA/", "My Level"}, {"/x/My Level/levels", "My Level"},
      {"/x/Pack/Game", "Pack"},         {"/x/Pack/Level", "Pack"},         {"/levels", "levels"},
      {"/x/Island", "Island"},          {"/x/Island/", "Island"},          {"/x/Pack/database", "database"},
  };
  for (const auto &c : cases) EXPECT_EQ(FolderName(c.folder), c.name) << c.folder;
}

}  // namespace
