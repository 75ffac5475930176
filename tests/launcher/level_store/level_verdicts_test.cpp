/*
 * Exercises the step that folds the results of single level scenes into one outcome for a package.
 * Scenes go into Judge, which gives a status and the level that explains it; into FinishAnalysis,
 * which writes engine limits, action types, scripts and map pictures into a PackageAnalysis; and
 * into VerdictsOf, which condenses the valid scenes. AtLeast and PlaceMapPictures are also called
 * directly, so their rules can be checked apart from the full pass. Scenes are output as well as
 * input: placing map pictures appends issues to them, so those tests read both the scenes and the
 * analysis afterwards.
 */
#include "level_verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_builder.h"

namespace {

using namespace dvh;

constexpr std::uint64_t kMiB = 1048576;

// The name gets an "L/" prefix that file_name lacks, so a test can tell which of the two a
// function reports: Judge puts "a.scn" in its text, while a verdict's scn is "L/a.scn". State and
// issues are set independently, and nothing here makes them agree.
LevelScene Scene(const std::string &file, LevelState state, std::vector<LevelIssue> issues,
                 bool valid = true) {
  LevelScene scene;
  scene.name = "L/" + file;
  scene.file_name = file;
  scene.valid = valid;
  scene.status = state;
  scene.issues = std::move(issues);
  return scene;
}

// Mirrors the names and valid flags of the scenes into analysis.levels, because Judge takes the
// analysis and the scenes side by side. Both lists must describe the same levels; the rest of the
// analysis keeps its defaults.
PackageAnalysis Playable(const std::vector<LevelScene> &scenes) {
  PackageAnalysis analysis;
  for (const LevelScene &scene : scenes) {
    LevelInfo info;
    info.scn = scene.name;
    info.valid = scene.valid;
    analysis.levels.push_back(info);
  }
  return analysis;
}

// The fields are code, subject, detail and class, in that order.
const LevelIssue kOther{"ODD", "x", "", kRejectedOther};
const LevelIssue kMissing{"MISSING_REQUIRED_WORLD", "w.grf", "", kRejectedMissing};
const LevelIssue kUnsupported{"UNSUPPORTED_SCENE_FORMAT", "a.scn", "", kRejectedUnsupported};
const LevelIssue kMalformed{"MALFORMED_SCENE", "a.scn", "", kRejectedMalformed};
// Shares its class with kUnsupported, but goes with a kLevelLimited scene, which still lets a
// package install, and VerdictsOf lists it as a limitation.
const LevelIssue kLimits{"UNSUPPORTED_ACTION", "ActionType 99", "", kRejectedUnsupported};
// Class kReady makes this a remark: it lands in neither blockers nor limitations, and an auxiliary
// scene that has nothing else is not picked to explain a failure.
const LevelIssue kNote{"SCENE_PART_LEFT_OUT", "a.scn", "", kReady};

// Which level explains a failed package, and the status it gives.
TEST(Judge, PicksTheLevelThatExplainsTheFailure) {
  // Several rows repeat the same two kinds of scene in swapped order, which tells a pick by rank
  // from a pick by position. An unknown version beats an unsupported scene whether it comes first
  // or second, and kMissing beats kOther both ways. Position decides only in the tie row, where
  // both scenes have the same state and issue.
  const struct {
    const char *what;
    std::vector<LevelScene> scenes;
    ImportStatus status;
    std::string text;
    std::uint64_t ready, limited;
  } cases[] = {
      {"one ready level carries a damaged one",
       {Scene("a.scn", kLevelReady, {}), Scene("b.scn", kLevelDamaged, {kMalformed})},
       kImportInstalled,
       "",
       1,
       0},
      {"a limited level alone", {Scene("a.scn", kLevelLimited, {kLimits})}, kImportInstalled, "", 0, 1},
      {"the hard-failure group outranks a greater class",
       {Scene("a.scn", kLevelUnknownVersion, {kOther}), Scene("b.scn", kLevelUnsupported, {kUnsupported})},
       kImportNotSupported,
       "a.scn",
       0,
       0},
      {"and replaces a pick outside it",
       {Scene("b.scn", kLevelUnsupported, {kUnsupported}), Scene("a.scn", kLevelUnknownVersion, {kOther})},
       kImportNotSupported,
       "a.scn",
       0,
       0},
      {"a greater class replaces the pick",
       {Scene("a.scn", kLevelUnsupported, {kOther}), Scene("b.scn", kLevelIncomplete, {kMissing})},
       kImportMissingFiles,
       "b.scn",
       0,
       0},
      {"a smaller class does not",
       {Scene("b.scn", kLevelIncomplete, {kMissing}), Scene("a.scn", kLevelUnsupported, {kOther})},
       kImportMissingFiles,
       "b.scn",
       0,
       0},
      {"ties keep the earlier level",
       {Scene("a.scn", kLevelUnsupported, {kOther}), Scene("b.scn", kLevelUnsupported, {kOther})},
       kImportNotFullySupported,
       "a.scn",
       0,
       0},
      {"a malformed class is not supported",
       {Scene("a.scn", kLevelDamaged, {kMalformed})},
       kImportNotSupported,
       "a.scn",
       0,
       0},
      {"an auxiliary part with notes only is passed over",
       {Scene("x.scn", kLevelAuxiliary, {kNote}), Scene("a.scn", kLevelUnsupported, {kUnsupported})},
       kImportNotFullySupported,
       "a.scn",
       0,
       0},
      {"nothing to pick", {Scene("x.scn", kLevelAuxiliary, {kNote})}, kImportNoPlayableLevel, "", 0, 0},
  };
  for (const auto &c : cases) {
    // A fresh result for each row, as text or counts left from the row before could hide a field
    // that Judge did not set.
    ImportResult result;
    EXPECT_EQ(Judge(Playable(c.scenes), c.scenes, result), c.status) << c.what;
    EXPECT_EQ(result.text, c.text) << c.what;
    EXPECT_EQ(result.ready, c.ready) << c.what;
    EXPECT_EQ(result.limited, c.limited) << c.what;
  }
  // No valid level at all: 8 whatever the counts.
  const std::vector<LevelScene> invalid = {Scene("a.scn", kLevelReady, {}, false)};
  // The only scene is ready but not valid, so ready follows the state alone while the status
  // follows the valid flag.
  ImportResult result;
  EXPECT_EQ(Judge(Playable(invalid), invalid, result), kImportNoPlayableLevel);
  EXPECT_EQ(result.ready, 1u) << "the counts are set first";
}

// Gives -1 for a key that has no entry, which is unambiguous here because the limits under test
// are positive.
std::int64_t LimitOf(const PackageAnalysis &analysis, const std::string &key) {
  for (const auto &limit : analysis.session_limits)
    if (limit.key == key) return limit.value;
  return -1;
}

// The engine limits the largest world asks for, each bound on both sides.
TEST(FinishAnalysis, RaisesTheEngineLimitsTheLargestWorldNeeds) {
  // The expected numbers show a reserve on top of the need, a threshold and a cap. For mesh_bytes,
  // 30 MiB plus a tenth is 33, while 29 MiB comes to 31.9 and requests nothing. For mesh_build,
  // 2049 plus a tenth is 2253.9, cut to 2253, and 8000 would give 8800 but stops at 8192. The
  // reserve for set_bytes is larger: one byte over 128 MiB already asks for 161.
  const struct {
    const char *count;
    std::uint64_t value;
    const char *limit;
    std::int64_t expected;  // -1: not requested
  } cases[] = {
      {"mesh_bytes", 30 * kMiB, "mesh_heap_mb", 33},
      {"mesh_bytes", 29 * kMiB, "mesh_heap_mb", -1},
      {"mesh_bytes", 200 * kMiB, "mesh_heap_mb", 128},
      {"mesh_build", 2048, "mesh_faces", -1},
      {"mesh_build", 2049, "mesh_faces", 2253},
      {"mesh_build", 8000, "mesh_faces", 8192},
      {"set_bytes", 128 * kMiB, "texture_pool_mb", -1},
      {"set_bytes", 128 * kMiB + 1, "texture_pool_mb", 161},
      {"set_bytes", 300 * kMiB, "texture_pool_mb", 256},
  };
  for (const auto &c : cases) {
    // One level's world needs 1 and the other's needs the row's value. The edge rows tell a
    // maximum from a sum: for mesh_build 2048 a sum would be 2049, which the next row shows is
    // enough to request a limit.
    std::vector<LevelScene> scenes = {Scene("a.scn", kLevelReady, {}), Scene("b.scn", kLevelReady, {})};
    scenes[0].worlds.push_back({"small.grf", {}});
    scenes[0].worlds.back().facts.counts[c.count] = 1;
    scenes[1].worlds.push_back({"big.grf", {}});
    scenes[1].worlds.back().facts.counts[c.count] = c.value;
    PackageAnalysis analysis;
    // An empty source is enough, as these worlds name no map picture to look up.
    FinishAnalysis(analysis, PackageSource{}, scenes);
    EXPECT_EQ(LimitOf(analysis, c.limit), c.expected) << c.count << " " << c.value;
  }
}

TEST(AtLeast, RaisesAndNeverLowers) {
  PackageAnalysis analysis;
  // Value and source move together. A request for 33 leaves both 40 and "fm.ini" alone, and 41
  // replaces both, so the source names whoever asked for the value in force.
  analysis.session_limits.push_back({"mesh_heap_mb", 40, "fm.ini"});
  AtLeast(analysis, "mesh_heap_mb", 33, "meshes");
  EXPECT_EQ(analysis.session_limits[0].value, 40);
  EXPECT_EQ(analysis.session_limits[0].source, "fm.ini");
  AtLeast(analysis, "mesh_heap_mb", 41, "meshes");
  EXPECT_EQ(analysis.session_limits[0].value, 41);
  EXPECT_EQ(analysis.session_limits[0].source, "meshes");
  // A key without an entry is appended, even for a value as small as 1, and the entry before it
  // stays in place.
  AtLeast(analysis, "mesh_faces", 1, "faces");
  ASSERT_EQ(analysis.session_limits.size(), 2u);
  EXPECT_EQ(analysis.session_limits[1].value, 1);
}

// Action types above 35 with a feature row that is required; scripts and references of every
// level, rebuilt from scratch.
TEST(FinishAnalysis, CarriesActionsAndScriptsIntoTheAnalysis) {
  std::vector<LevelScene> scenes = {Scene("a.scn", kLevelReady, {}),
                                    Scene("b.scn", kLevelUnchecked, {}, false)};
  WorldFacts facts;
  // 12 is under the bound, but 107 and 500 are over it and are dropped too, so the number alone
  // does not decide. 100 occurs twice with different second values and must come out once.
  facts.actions = {{12, 1}, {100, 2}, {100, 1}, {107, 1}, {500, 1}};
  facts.scripts = {{"Crate", "Crate-01", false, 1}};
  scenes[0].worlds.push_back({"w.grf", facts});
  scenes[0].script_files = {"scripts/a.nut"};
  scenes[1].script_files = {"scripts/b.nut"};
  PackageAnalysis analysis;
  // A leftover pair that has to go: if FinishAnalysis only appended, the list would hold three
  // entries instead of two.
  analysis.level_scripts = {{"old.scn", "old.nut"}};
  FinishAnalysis(analysis, PackageSource{}, scenes);
  EXPECT_EQ(analysis.action_types, std::vector<std::int32_t>{100});
  ASSERT_EQ(analysis.level_scripts.size(), 2u);
  EXPECT_EQ(analysis.level_scripts[0], (std::pair<std::string, std::string>{"a.scn", "scripts/a.nut"}));
  EXPECT_EQ(analysis.level_scripts[1].first, "b.scn") << "valid or not";
  // A reference joins the level's file name with the class and owner found in its world's facts.
  ASSERT_EQ(analysis.script_references.size(), 1u);
  EXPECT_EQ(analysis.script_references[0].level, "a.scn");
  EXPECT_EQ(analysis.script_references[0].script_class, "Crate");
  EXPECT_EQ(analysis.script_references[0].owner, "Crate-01");
}

TEST(VerdictsOf, CondensesEveryValidLevel) {
  // b.scn carries a limitation, a note and a blocker at once. Its state is kLevelLimited, yet the
  // verdict is "invalid" and not playable, so the issues count and not just the state. The status
  // comes out as the unsupported one although a missing world is also present.
  const std::vector<LevelScene> scenes = {
      Scene("a.scn", kLevelReady, {kNote}),
      Scene("b.scn", kLevelLimited, {kLimits, kNote, kMissing}),
      Scene("c.scn", kLevelUnchecked, {}, false),
  };
  const std::vector<LevelVerdict> verdicts = VerdictsOf(scenes);
  ASSERT_EQ(verdicts.size(), 2u) << "no verdict for an invalid scene";
  EXPECT_EQ(verdicts[0].scn, "L/a.scn");
  EXPECT_EQ(verdicts[0].status, "READY");
  EXPECT_EQ(verdicts[0].compatibility, "ready");
  EXPECT_TRUE(verdicts[0].playable);
  EXPECT_TRUE(verdicts[0].blockers.empty());
  EXPECT_TRUE(verdicts[0].limitations.empty());
  EXPECT_EQ(verdicts[1].status, "REJECTED_UNSUPPORTED");
  EXPECT_FALSE(verdicts[1].playable);
  EXPECT_EQ(verdicts[1].compatibility, "invalid");
  EXPECT_EQ(verdicts[1].limitations, std::vector<std::string>{"UNSUPPORTED_ACTION ActionType 99"});
  EXPECT_EQ(verdicts[1].blockers, std::vector<std::string>{"MISSING_REQUIRED_WORLD w.grf"});
}

using dvh_test::Tga;

// Keeps the order in which issues were added, so one comparison covers content, order and the
// absence of further issues. Class and detail are left out and need checks of their own.
std::vector<std::string> Codes(const LevelScene &scene) {
  std::vector<std::string> codes;
  for (const LevelIssue &issue : scene.issues) codes.push_back(issue.code + " " + issue.subject);
  return codes;
}

TEST(PlaceMapPictures, ServesTheOnePictureThatFitsAndNotesTheRest) {
  // Some paths are near misses. twice.tga lies in two folders, so the bare name is ambiguous and
  // is noted as absent, while "A/twice.tga" fits one file. A/xshown2.tga merely ends in the same
  // letters as shown2.tga, which therefore still has a single match.
  dvh_test::Package package({{"A/pics/shown.tga", Tga()},
                             {"A/twice.tga", Tga()},
                             {"B/twice.tga", Tga()},
                             {"A/broken.tga", "not a picture"},
                             {"A/xshown2.tga", Tga()},
                             {"shown2.tga", Tga()},
                             {"A/placed.tga", Tga()}});
  std::vector<LevelScene> scenes = {Scene("a.scn", kLevelReady, {}), Scene("b.scn", kLevelReady, {})};
  WorldFacts facts;
  // The first three names are noted as unsafe: one climbs out of its folder, one has no extension
  // and one is a program. Case and slash direction do not matter for the rest, so pics\shown.tga
  // finds A/pics/shown.tga, and PLACED.TGA finds a file that is already served and adds neither an
  // issue nor a file.
  facts.maps = {"..\\evil.tga", "noext",      "run.exe",    "pics\\shown.tga", "twice.tga",
                "A/twice.tga",  "broken.tga", "shown2.tga", "PLACED.TGA",      "missing.tga"};
  scenes[0].worlds.push_back({"w.grf", facts});
  WorldFacts again;
  // pics/SHOWN.tga differs from the first level's spelling in case and slash but counts as the
  // same picture, so no second file is placed.
  again.maps = {"pics/SHOWN.tga", "broken.tga"};
  scenes[1].worlds.push_back({"v.grf", again});
  PackageAnalysis analysis;
  analysis.runtime.push_back({"maps/placed.tga", "A/placed.tga", kOriginArchiveLayout, true});
  // Has the target that A/twice.tga would get, apart from case, but is not active, so the picture
  // still receives an entry of its own.
  analysis.runtime.push_back({"maps/a/twice.tga", "A/twice.tga", kOriginArchiveLayout, false});
  FinishAnalysis(analysis, package.source(), scenes);

  EXPECT_EQ(Codes(scenes[0]), (std::vector<std::string>{
                                  "UNSAFE_MAP_PICTURE ..\\evil.tga", "UNSAFE_MAP_PICTURE noext",
                                  "UNSAFE_MAP_PICTURE run.exe", "MAP_PICTURE_ABSENT twice.tga",
                                  "MAP_PICTURE_UNREADABLE A/broken.tga", "MAP_PICTURE_ABSENT missing.tga"}));
  EXPECT_EQ(Codes(scenes[1]), std::vector<std::string>{"MAP_PICTURE_UNREADABLE A/broken.tga"})
      << "a placed picture is served once; an unreadable one is read and noted again";
  // Class kReady keeps a picture problem a remark, so it does not turn into a reason to reject the
  // level.
  for (const LevelIssue &issue : scenes[0].issues) EXPECT_EQ(issue.level_class, kReady) << issue.code;
  EXPECT_EQ(scenes[0].issues[3].detail, "a map action of w.grf names it; the map stays as it was");

  std::vector<std::string> placed;
  for (const RuntimeFile &file : analysis.runtime)
    if (file.origin == kOriginHeuristic && file.active) placed.push_back(file.target + " <- " + file.source);
  EXPECT_EQ(placed,
            (std::vector<std::string>{"maps/pics/shown.tga <- A/pics/shown.tga",
                                      "maps/A/twice.tga <- A/twice.tga", "maps/shown2.tga <- shown2.tga"}))
      << "an inactive runtime file does not count; a name must match whole components";
  // There is one install action for each placed picture, while the directory and the feature are
  // entered once however many pictures need them.
  ASSERT_EQ(analysis.install_actions.size(), 3u);
  EXPECT_EQ(analysis.install_actions[0].action, "move");
  EXPECT_EQ(analysis.install_actions[0].reason, "a map action of w.grf shows it from MAPS");
  EXPECT_EQ(analysis.directories, std::vector<std::string>{"maps"});
  EXPECT_EQ(analysis.required_features, std::vector<std::string>{"KRV_MAP"});
}

TEST(PlaceMapPictures, APictureOverTheReadLimitIsUnreadable) {
  // Tga() alone is served in the test above, so the zeros behind it change nothing but the size,
  // and size is what makes this picture unreadable.
  dvh_test::Package package({{"big.tga", Tga() + std::string(65 * kMiB, '\0')}});
  std::vector<LevelScene> scenes = {Scene("a.scn", kLevelReady, {})};
  scenes[0].worlds.push_back({"w.grf", {}});
  scenes[0].worlds[0].facts.maps = {"big.tga"};
  PackageAnalysis analysis;
  PlaceMapPictures(analysis, package.source(), scenes);
  EXPECT_EQ(Codes(scenes[0]), std::vector<std::string>{"MAP_PICTURE_UNREADABLE big.tga"});
  // Nothing was placed, so the maps folder is not requested either.
  EXPECT_TRUE(analysis.directories.empty());
}

// Files the layout rules placed under "maps/" count without any map action.
TEST(PlaceMapPictures, PlacedMapFilesNeedTheMapFeature) {
  std::vector<LevelScene> scenes;
  PackageAnalysis analysis;
  // The upper-case prefix still counts as the maps folder, and the directory is entered in lower
  // case.
  analysis.runtime.push_back({"MAPS/x.bmp", "x.bmp", kOriginArchiveLayout, true});
  PlaceMapPictures(analysis, PackageSource{}, scenes);
  EXPECT_EQ(analysis.directories, std::vector<std::string>{"maps"});
  EXPECT_EQ(analysis.required_features, std::vector<std::string>{"KRV_MAP"});
  // Differs in the active flag, which decides whether a placed file calls for the feature.
  PackageAnalysis inactive;
  inactive.runtime.push_back({"maps/x.bmp", "x.bmp", kOriginArchiveLayout, false});
  PlaceMapPictures(inactive, PackageSource{}, scenes);
  EXPECT_TRUE(inactive.required_features.empty());
}

}  // namespace
