// A level's reasons, missing next levels, issue-kind labels and problem-report lines, with the
// other installed editions looked into for a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "level_reasons.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// The parameters are not in the order of the struct, which takes detail before the class; that
// lets detail fall back to "why" when a test does not care about it.
LevelIssue Issue(const char *code, const char *subject, LevelClass level_class, const char *detail = "why") {
  return {code, subject, detail, level_class};
}

// valid is true whatever the status, so only status and issues decide the outcome. For "LVL/a.scn"
// the file name becomes "a.scn".
LevelScene Scene(const char *name, std::vector<LevelIssue> issues, LevelState status = kLevelReady) {
  LevelScene scene;
  scene.name = name;
  scene.file_name = fs::path(name).filename().string();
  scene.valid = true;
  scene.status = status;
  scene.issues = std::move(issues);
  return scene;
}

TEST(LevelReasons, InvalidReasonsComeFirstAndNotesAreNone) {
  // The issues go in as l1, i1, note, l2, i2 and come out as i1, i2, l1, l2: the invalid ones move
  // to the front, each group keeps its own order, and the kReady one is dropped.
  const LevelScene scene = Scene("a.scn", {Issue("README_FILE_ABSENT", "l1", kRejectedOther),
                                          Issue("MALFORMED_WORLD", "i1", kRejectedMalformed),
                                          Issue("MALFORMED_WORLD", "note", kReady),
                                          Issue("TEXTURE_UNUSABLE", "l2", kRejectedOther),
                                          Issue("MISSING_TEXTURES", "i2", kRejectedMissing)});
  const std::vector<LevelReason> reasons = ReasonsOf(scene);
  std::vector<std::string> subjects;
  // Subject and compatibility are joined so that one comparison checks order and grade together; 2
  // is invalid and 1 is limited.
  for (const LevelReason &reason : reasons) subjects.push_back(reason.subject + "/" + std::to_string(reason.compatibility));
  EXPECT_EQ(subjects, (std::vector<std::string>{"i1/2", "i2/2", "l1/1", "l2/1"}));
  // The kinds are indexes into the labels checked in IssueKindLabels: 4 is "Damaged file" and 3 is
  // "Missing required file".
  EXPECT_EQ(reasons[0].kind, 4);
  EXPECT_EQ(reasons[1].kind, 3);
  EXPECT_EQ(reasons[2].code, "README_FILE_ABSENT");
  EXPECT_EQ(reasons[2].detail, "why");
  EXPECT_TRUE(ReasonsOf(Scene("b.scn", {Issue("NO_TERRAIN", "w", kReady)})).empty());
}

TEST(LevelReasons, MissingNextLevelsOfPlayableLevelsOnly) {
  const std::vector<LevelIssue> issues = {Issue("MISSING_TRANSITION_LEVEL", "b.scn", kRejectedOther),
                                          Issue("TEXTURE_UNUSABLE", "t", kRejectedOther),
                                          Issue("MISSING_TRANSITION_LEVEL", "c.scn", kRejectedOther)};
  // The result holds the subjects of the missing-transition issues in their order; the texture
  // issue between them is passed over.
  EXPECT_EQ(LevelNotes(Scene("a.scn", issues, kLevelLimited)), (std::vector<std::string>{"b.scn", "c.scn"}));
  EXPECT_EQ(LevelNotes(Scene("a.scn", issues, kLevelReady)).size(), 2u);
  // The same issues give nothing once the level cannot be played or is auxiliary, so the status is
  // what decides.
  EXPECT_TRUE(LevelNotes(Scene("a.scn", issues, kLevelDamaged)).empty());
  EXPECT_TRUE(LevelNotes(Scene("a.scn", issues, kLevelAuxiliary)).empty());
}

TEST(LevelReasons, IssueKindLabels) {
  const char *const labels[] = {"Note",         "Missing feature",     "Cannot be confirmed",
                                "Missing required file", "Damaged file", "Incompatible format",
                                "Engine limit exceeded", "Security problem"};
  for (int kind = 0; kind < 8; ++kind) EXPECT_STREQ(IssueKindLabel(kind), labels[kind]);
  // 8 is the first number past the table and -1 lies before it, so both ends need a range check
  // before the label is looked up.
  for (int kind : {8, 9, -1, 1000}) EXPECT_STREQ(IssueKindLabel(kind), "Unclassified problem") << kind;
}

TEST(LevelReasons, ProblemLinesNameWhereAMissingFileWasLookedFor) {
  zel_test::TempDir dir("dvh-reasons");
  // Only a is handed to LevelProblems, so the other editions have to be found from its place under
  // versions.
  const fs::path a = dir.path() / "versions/en-116/data", b = dir.path() / "versions/es-117/data";
  fs::create_directories(a / "maps");
  fs::create_directories(b / "Maps");
  // The file differs from the subject "maps/sky.bmp" in the case of both folder and name, so the
  // search must ignore case to report es-117.
  std::ofstream(b / "Maps/Sky.bmp") << "x";
  fs::create_directories(dir.path() / "versions/ru-116");  // an edition without the file

  LevelPackage package;
  package.id = "pack";
  // The status is ready, yet the first expected line says REJECTED_MISSING and invalid: one
  // invalid issue outweighs the status. The kReady issue gets a plain line with no class in
  // brackets and no search lines.
  LevelScene scene = Scene("LVL/a.scn", {Issue("MISSING_TEXTURES", "maps/sky.bmp", kRejectedMissing, "a texture"),
                                         Issue("NO_TERRAIN", "w.grf", kReady, "as made")});
  // The last two fields decide the end of a resource line: the third is used if set, otherwise the
  // fourth, and with both empty the line says "missing".
  scene.resources = {{"GRF", "w.grf", kInstalledGame, ""}, {"BMP", "x.bmp", "", "a map picture"},
                     {"PID", "w-130.pid", "", ""}, {"SCN", "a.scn", "LVL/a.scn", ""}};
  std::vector<std::string> lines = LevelProblems(package, scene, a);
  const std::vector<std::string> expected = {
      "package pack, level LVL/a.scn: REJECTED_MISSING, compatibility=invalid (INVALID / UNSAFE)",
      "  MISSING_TEXTURES maps/sky.bmp: a texture [missing file, invalid]",
      "    looked in: the package's LVL, its other folders, " + a.string(),
      "    alternative: in another installed version, which a level of this one cannot use: es-117",
      "  NO_TERRAIN w.grf: as made",
      "  GRF w.grf: the installed game",
      "  BMP x.bmp: a map picture",
      "  PID w-130.pid: missing",
      "  SCN a.scn: LVL/a.scn",
  };
  // The whole list is compared, so an extra line or a changed order fails as well.
  EXPECT_EQ(lines, expected);

  // A name without a folder turns "the package's LVL" into "the package's own folder". With an
  // empty game path there are no neighbouring editions to search, hence no alternative.
  scene.name = "a.scn";
  lines = LevelProblems(package, scene, fs::path());
  EXPECT_EQ(lines.at(2), "    looked in: the package's own folder, its other folders, no installed game");
  EXPECT_EQ(lines.at(3), "    alternative: none");
}

TEST(LevelReasons, ReportLinesNameTheOriginAndTheLevelsNotReady) {
  LevelPackage package;
  package.id = "pack";
  package.scenes = {Scene("ready.scn", {}), Scene("bad.scn", {Issue("MALFORMED_WORLD", "w", kRejectedMalformed)}),
                    Scene("damaged.scn", {}, kLevelDamaged)};
  struct Case {
    const char *type;
    bool linked;
    const char *word;
  };
  // The last row shows that linked wins over the source type: a linked "zip" is an external
  // folder. An empty type reads like "migrated".
  for (const Case &c : {Case{"zip", false, "imported archive"}, Case{"7z", false, "imported archive"},
                        Case{"rar", false, "imported archive"}, Case{"folder", false, "imported folder"},
                        Case{"migrated", false, "installed by an earlier version"},
                        Case{"", false, "installed by an earlier version"}, Case{"zip", true, "external folder"}}) {
    package.source_type = c.type;
    package.linked = c.linked;
    EXPECT_EQ(ReportLines(package, &package.scenes[0], {}).at(0),
              std::string("custom level pack: compatibility report, origin ") + c.word + ", platform Linux");
  }
  std::vector<std::string> lines = ReportLines(package, nullptr, {});
  // Stops the test before the fixed indexes below could read past the end.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "custom level pack: no level of the package can be played");
  EXPECT_EQ(lines[2], "custom level: package pack, level bad.scn: REJECTED_MALFORMED, compatibility=invalid (INVALID / UNSAFE)");
  // damaged.scn has no issues, so its word stays READY, while its status makes the compatibility
  // invalid. It is searched for because the detail lines of bad.scn may come before it.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "custom level: package pack, level damaged.scn: READY, compatibility=invalid (INVALID / UNSAFE)"),
            lines.end());
  // The given scene is the element, not an equal one.
  const LevelScene copy = package.scenes[0];
  EXPECT_EQ(ReportLines(package, &copy, {}).size(), 1u);
  lines = ReportLines(package, &package.scenes[0], {});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "custom level: package pack, level ready.scn: READY, compatibility=ready (READY)");

  LevelPackage fine;
  fine.id = "fine";
  fine.scenes = {Scene("ready.scn", {})};
  // The origin line and the line about no playable level make two; a ready level adds none.
  EXPECT_EQ(ReportLines(fine, nullptr, {}).size(), 2u);
}

}  // namespace
