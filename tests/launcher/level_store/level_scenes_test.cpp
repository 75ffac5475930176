/*
 * Checks how the launcher judges the scenes of a level package: which files each needs, where
 * those come from, what is missing and how the level is then classed. Most tests fill a
 * PackageAnalysis by hand, back it with a small generated package and a temporary game folder, and
 * pass them to ScenesOf, whose scenes come back in the order of analysis.levels. FollowTransitions
 * and AddPackageIssues then work on finished scenes and append to them, so their tests build
 * LevelScene values directly. Issues are compared by position, which makes the order in which they
 * are recorded part of what is tested.
 */
#include "level_scenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_texture_set.h"
#include "level_issues.h"
#include "leveldata_fixture.h"
#include "package_builder.h"
#include "temp_files.h"

namespace {

using namespace dvh;
namespace fs = std::filesystem;
using dvh_test::Fixture;

// The one-byte size is a filler: the lookups tested with this list go by name.
std::vector<PackageFile> Files(const std::vector<std::string> &names) {
  std::vector<PackageFile> files;
  for (const std::string &name : names) files.push_back({name, 1});
  return files;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the caller's next line looks for them.
void Write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Joins code and subject with a space and keeps the order of the issues, so index 0 is the first
// one recorded. Detail and level_class are left out and need checks of their own.
std::vector<std::string> Codes(const LevelScene &scene) {
  std::vector<std::string> codes;
  for (const LevelIssue &issue : scene.issues) codes.push_back(issue.code + " " + issue.subject);
  return codes;
}

// Names match without regard to case, and the result is the package's own spelling. A file beside
// the scene wins even when another is listed earlier: Level/BE.GRF beats Other/be.grf. Elsewhere a
// file is taken only when it is the single match, so A/be.grf and B/be.grf together give nothing.
// The whole file name must match, which rules out xbe.grf.
TEST(FindFile, FindsBesideTheSceneFirstAndNeverGuesses) {
  const struct {
    std::vector<std::string> files;
    std::string beside, name, found;
  } cases[] = {
      {{"be.grf", "x.scn"}, "", "be.grf", "be.grf"},
      {{"Other/be.grf", "Level/BE.GRF"}, "Level/", "be.grf", "Level/BE.GRF"},
      {{"A/be.grf", "B/be.grf"}, "Level/", "be.grf", ""},
      {{"A/Be.grf"}, "Level/", "be.grf", "A/Be.grf"},
      {{"A/xbe.grf"}, "", "be.grf", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(FindFile(Files(c.files), c.beside, c.name), c.found) << c.name;
}

TEST(PlaceOf, FallsBackOnTheInstalledGame) {
  zel_test::TempDir dir("dvh-scenes");
  // Stored with capitals and asked for below as worlds/be.grf, so the lookup in the game folder
  // has to ignore case in folder and file name alike.
  Write(dir.path() / "game" / "Worlds" / "BE.grf", "w");
  EXPECT_EQ(PlaceOf(Files({"A/be.grf"}), "", dir.path() / "game", "be.grf"), "A/be.grf");
  // A file of the game is reported by the marker kInstalledGame, not by its path; an empty result
  // means that neither place has it.
  EXPECT_EQ(PlaceOf(Files({}), "", dir.path() / "game", "worlds/be.grf"), kInstalledGame);
  EXPECT_EQ(PlaceOf(Files({}), "", dir.path() / "game", "none.grf"), "");
  EXPECT_EQ(PlaceOf(Files({}), "", fs::path(), "worlds/be.grf"), "") << "no game";
}

// A valid scene, by default of version 22, which raises no complaint about its format. The name is
// the last part of the path: L/level.scn gives level.scn.
LevelInfo Info(const std::string &scn, std::vector<std::string> worlds, std::int32_t version = 22) {
  LevelInfo info;
  info.scn = scn;
  info.name = fs::path(scn).filename().string();
  info.worlds = std::move(worlds);
  info.scene_version = version;
  info.valid = true;
  return info;
}

// A world with its palette and set in the package, one whose textures come as loose pictures,
// one without either, and one of the installed game.
TEST(ScenesOf, FindsEveryWorldWithItsTextureSetAndTerrain) {
  zel_test::TempDir dir("dvh-scenes");
  const fs::path game = dir.path() / "game";
  // This world is in the game folder only, so L/game.scn can be served from nowhere else.
  Write(game / "gameworld.grf", Fixture("base.grf"));
  dvh_test::Package package({{"L/level.scn", Fixture("scene_v22.scn")},
                             {"L/world1.grf", Fixture("base.grf")},
                             {"L/world1-130.pid", Fixture("base-130.pid")},
                             {"L/world1-130.spp", "set"},
                             {"L/loose.grf", Fixture("base.grf")},
                             {"L/bare.grf", Fixture("base.grf")}});
  PackageAnalysis analysis;
  // The positions here are the indexes used below: 0 has a full set, 1 loose pictures, 2 neither,
  // 3 a world of the game, 4 no world.
  analysis.levels = {Info("L/level.scn", {"world1.grf"}), Info("L/loose.scn", {"loose.grf"}),
                     Info("L/bare.scn", {"bare.grf"}), Info("L/game.scn", {"gameworld.grf"}),
                     Info("L/empty.scn", {})};
  // This entry is all that sets loose.grf apart from bare.grf. A picture bound for
  // data/map/loose/, the folder named after the world, stands in for the texture set, so the
  // absent palette and set file do not count as missing.
  analysis.runtime.push_back({"data/map/loose/rock.bmp", "L/rock.bmp", kOriginArchiveLayout, true});
  const std::vector<LevelScene> scenes = ScenesOf(analysis, package.source(), game, {});
  ASSERT_EQ(scenes.size(), 5u);

  // Each line reads kind, name, then place. The terrain is named by the world file, of which the
  // package holds copies under several names, so scenes 0 to 2 all lack the same terrain01.wtd.
  EXPECT_EQ(scenes[0].uses,
            (std::vector<std::string>{"GRF world1.grf: L/world1.grf", "PID world1-130.pid: L/world1-130.pid",
                                      "SPZ world1-130.spp: L/world1-130.spp", "WTD terrain01.wtd: missing"}));
  EXPECT_EQ(scenes[0].missing, std::vector<std::string>{"terrain01.wtd"});
  ASSERT_EQ(scenes[0].worlds.size(), 1u);
  EXPECT_TRUE(scenes[0].worlds[0].facts.has_texture_set) << "the world was checked with its set";

  // With no set file found under either ending, the .swp name is the one reported.
  EXPECT_EQ(scenes[1].uses[1], "PID loose-130.pid: none, loose pictures");
  EXPECT_EQ(scenes[1].uses[2], "SWP loose-130.swp: none, loose pictures");
  EXPECT_EQ(scenes[1].missing, std::vector<std::string>{"terrain01.wtd"}) << "no texture set missing";

  // The order is palette, set file, terrain, and the issues begin with the palette too.
  EXPECT_EQ(scenes[2].missing, (std::vector<std::string>{"bare-130.pid", "bare-130.swp", "terrain01.wtd"}));
  EXPECT_EQ(Codes(scenes[2])[0], "MISSING_REQUIRED_TEXTURE_SET bare-130.pid");
  EXPECT_EQ(scenes[2].status, kLevelIncomplete);

  // The world is located but not read, so no palette, set file or terrain is asked for.
  EXPECT_EQ(scenes[3].uses, std::vector<std::string>{"GRF gameworld.grf: the installed game"});
  EXPECT_TRUE(scenes[3].worlds.empty()) << "a world of the installed game gives no facts";

  // With no world named, one is expected under the scene's own name: empty.scn asks for empty.grf.
  EXPECT_EQ(scenes[4].missing, std::vector<std::string>{"empty.grf"});
  EXPECT_EQ(scenes[4].issues[0].detail, "the scene names no world");
}

// Texture sets completed from the installed game: the set file beside a package palette when
// the game's swap file can serve it, and both files when the package has neither.
TEST(ScenesOf, CompletesTextureSetsFromTheInstalledGame) {
  zel_test::TempDir dir("dvh-scenes");
  const fs::path game = dir.path() / "game";
  const std::string palette = Fixture("base-130.pid");
  // Opened only to learn how many bytes of swap file this palette calls for; the two .swp files
  // below are then cut to the exact limit.
  dvh_texture_set *set = dvh_texture_set_open(palette.data(), palette.size());
  ASSERT_NE(set, nullptr);
  const std::uint64_t need = dvh_texture_set_bytes(set);
  dvh_texture_set_close(set);
  // Exactly as long as needed, hence accepted; the next file is one byte shorter and refused. The
  // capital ending also shows that the game's files are found without regard to case.
  Write(game / "own-130.SWP", std::string(need, 's'));
  Write(game / "short-130.swp", std::string(need - 1, 's'));
  Write(game / "borrow-130.pid", palette);
  // Three bytes are enough here: the length test that the .swp files face is not applied to the
  // .spz form.
  Write(game / "borrow-130.spz", "set");
  dvh_test::Package package({{"L/own.grf", Fixture("base.grf")},
                             {"L/own-130.pid", palette},
                             {"L/short.grf", Fixture("base.grf")},
                             {"L/short-130.pid", palette},
                             {"L/borrow.grf", Fixture("base.grf")}});
  PackageAnalysis analysis;
  analysis.levels = {Info("L/own.scn", {"own.grf"}), Info("L/short.scn", {"short.grf"}),
                     Info("L/borrow.scn", {"borrow.grf"})};
  const std::vector<LevelScene> scenes = ScenesOf(analysis, package.source(), game, {});
  EXPECT_EQ(scenes[0].uses[2], "SWP own-130.swp: the installed game");
  EXPECT_EQ(scenes[1].uses[2], "SWP short-130.swp: missing") << "a swap file too short for the set";
  // The palette is in the package, so the set file comes first among the missing.
  EXPECT_EQ(scenes[1].missing[0], "short-130.swp");
  EXPECT_EQ(scenes[2].uses[1], "PID borrow-130.pid: the installed game");
  EXPECT_EQ(scenes[2].uses[2], "SPZ borrow-130.spz: the installed game");
  // The note appears when palette and set file both come from the game, and it gives their common
  // stem. Borrowing the set file alone, as own.scn does, leaves the note empty.
  EXPECT_EQ(scenes[2].note, "textures of the installed game (borrow-130)");
  EXPECT_EQ(scenes[0].note, "") << "a valid scene's note is its auxiliary reason";
}

// The state follows an order of precedence. An invalid scene stays unchecked, a bad format or
// unknown version outranks the missing world that these scenes also have, and only a readable
// scene of a known version ends as incomplete.
TEST(ScenesOf, SettlesEachScenesState) {
  dvh_test::Package package({{"L/a.scn", "x"}, {"L/b.txt", "y"}});
  LevelInfo not_scene = Info("L/n.scn", {});
  not_scene.valid = false;
  // Copied after valid was cleared, so this one is invalid too; the problem text alone turns
  // NOT_A_SCENE into UNREAD_SCENE.
  LevelInfo unread = not_scene;
  unread.scn = unread.name = "u.scn";
  unread.problem = "it cannot be read";
  // Versions 26 and 27 both carry a problem, and the version decides its name: 26 is a known
  // format, so the scene is malformed, while 27 is beyond it and unsupported.
  LevelInfo old = Info("o.scn", {}, 26);
  old.problem = "cut short";
  LevelInfo newer = Info("v.scn", {}, 27);
  newer.problem = "a newer format";
  // Version 0 stands for a version that could not be read.
  LevelInfo unknown = Info("k.scn", {}, 0);
  LevelInfo aux = Info("x.scn", {}, 22);
  aux.auxiliary = true;
  aux.auxiliary_reason = "another state of a.scn";
  PackageAnalysis analysis;
  analysis.levels = {not_scene, unread, old, newer, unknown, aux};
  const std::vector<LevelScene> scenes = ScenesOf(analysis, package.source(), {}, {});
  const struct {
    LevelState state;
    std::string first_code, note;
  } expected[] = {
      {kLevelUnchecked, "NOT_A_SCENE n.scn", "not a Dravenholt scene"},
      {kLevelUnchecked, "UNREAD_SCENE u.scn", "it cannot be read"},
      {kLevelBadFormat, "MISSING_REQUIRED_WORLD o.grf", "cut short"},
      {kLevelBadFormat, "MISSING_REQUIRED_WORLD v.grf", "a newer format"},
      {kLevelUnknownVersion, "MISSING_REQUIRED_WORLD k.grf", "its scene version could not be read"},
      {kLevelIncomplete, "MISSING_REQUIRED_WORLD x.grf", "another state of a.scn"},
  };
  // Must stop the test on a mismatch, since the loop indexes expected by the position of the
  // scene.
  ASSERT_EQ(scenes.size(), std::size(expected));
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].status, expected[i].state) << i;
    EXPECT_EQ(Codes(scenes[i])[0], expected[i].first_code) << i;
    EXPECT_EQ(scenes[i].note, expected[i].note) << i;
  }
  // The format issue comes second, after the missing world.
  EXPECT_EQ(Codes(scenes[2])[1], "MALFORMED_SCENE o.scn");
  EXPECT_EQ(Codes(scenes[3])[1], "UNSUPPORTED_SCENE_FORMAT v.scn");
  EXPECT_EQ(scenes[1].issues.size(), 1u) << "an invalid scene gets nothing more";
}

// The package's scripts planned for a level whose world names script classes.
TEST(ScenesOf, PlansTheScriptsOfEachLevel) {
  // Both rounds must give the same plan. Refused scripts change only the subject under which the
  // classes left without a script are reported.
  for (const bool refused : {false, true}) {
    dvh_test::Package package({{"L/level.scn", Fixture("scene_v22.scn")},
                               {"L/world1.grf", Fixture("base.grf")},
                               {"L/world1-130.pid", Fixture("base-130.pid")},
                               {"L/world1-130.swp", "set"},
                               {"s/g.nut", "class G extends GameScript { function OnPaint() {} }"}});
    PackageAnalysis analysis;
    analysis.levels = {Info("L/level.scn", {"world1.grf"})};
    // s/gone.nut is listed but not in the package, so it must not turn up in script_files.
    analysis.scripts = {"s/g.nut", "s/gone.nut"};
    analysis.scripts_refused = refused;
    const std::vector<LevelScene> scenes = ScenesOf(analysis, package.source(), {}, {});
    const LevelScene &scene = scenes[0];
    EXPECT_TRUE(scene.scripted);
    EXPECT_EQ(scene.script_files, std::vector<std::string>{"s/g.nut"});
    EXPECT_EQ(scene.script_required, std::vector<std::string>{"OnPaint"});
    EXPECT_EQ(scene.uses.back(), "script s/g.nut");
    std::vector<std::string> scripts;
    // Keeps the issues about scripts, by code or by subject, so that the missing terrain of this
    // world does not shift the indexes below.
    for (const LevelIssue &issue : scene.issues)
      if (issue.code.rfind("SCRIPT", 0) == 0 || issue.subject.rfind("CE_SCRIPT", 0) == 0)
        scripts.push_back(issue.code + " " + issue.subject + ": " + issue.detail);
    const std::string unresolved =
        refused ? "UNSUPPORTED_FEATURE CE_SCRIPT_FILES: " : "UNSUPPORTED_FEATURE CE_SCRIPTS: ";
    ASSERT_EQ(scripts.size(), 5u) << refused;
    EXPECT_EQ(scripts[0], "SCRIPT_CLASS G: game script of s/g.nut");
    EXPECT_EQ(scripts[1], "SCRIPT_REQUIRES s/g.nut: required script functions: OnPaint");
    EXPECT_EQ(scripts[2],
              "UNSUPPORTED_FEATURE CE_SCRIPT_API: Dravenholt CE script functions the port does not "
              "have yet: OnPaint");
    // Finding the text at position 0 makes this a test of the beginning only; the detail after it
    // is searched separately.
    EXPECT_EQ(scripts[3].rfind(unresolved, 0), 0u) << scripts[3];
    EXPECT_NE(scripts[3].find("which no script of the package declares"), std::string::npos);
  }
}

// Builds scenes as they would stand after ScenesOf. Each pair is a level file and the levels that
// triggers in its single world load.
std::vector<LevelScene> Chain(const std::vector<std::pair<std::string, std::vector<std::string>>> &levels) {
  std::vector<LevelScene> scenes;
  for (const auto &[file, loads] : levels) {
    LevelScene scene;
    scene.name = "L/" + file;
    scene.file_name = file;
    scene.valid = true;
    scene.worlds.push_back({"w.grf", {}});
    // The names go into the facts of the world, where FollowTransitions picks them up.
    scene.worlds[0].facts.levels = loads;
    scenes.push_back(scene);
  }
  return scenes;
}

TEST(FollowTransitions, RecordsWhereEachTriggerLeads) {
  zel_test::TempDir dir("dvh-scenes");
  const fs::path game = dir.path() / "game";
  Write(game / "Levels" / "Home.scn", "s");
  // Five names of a.scn shrink to three resources: b.scn repeats B.SCN in another case, and a.scn
  // is the level itself. The rest resolve to the package, the game and nowhere.
  std::vector<LevelScene> scenes =
      Chain({{"a.scn", {"B.SCN", "b.scn", "a.scn", "levels/home.scn", "gone.scn"}},
             {"b.scn", {}},
             {"c.scn", {"b.scn"}}});
  FollowTransitions(game, scenes);
  ASSERT_EQ(scenes[0].resources.size(), 3u) << "one per distinct name; none for the level itself";
  EXPECT_EQ(scenes[0].resources[0].name, "B.SCN") << "the first spelling wins";
  EXPECT_EQ(scenes[0].resources[0].place, "L/b.scn");
  EXPECT_EQ(scenes[0].resources[1].place, kInstalledGame);
  EXPECT_EQ(scenes[0].resources[2].place, "");
  EXPECT_EQ(scenes[0].resources[2].why, "loaded by a trigger");
  EXPECT_EQ(Codes(scenes[0]), std::vector<std::string>{"MISSING_TRANSITION_LEVEL gone.scn"});
  // A next level that cannot be found is reported, yet the level that leads to it stays playable.
  EXPECT_EQ(scenes[0].issues[0].level_class, kReady);
  // The list runs backwards: b.scn loads nothing, and its leads_to holds the levels whose triggers
  // load it, with a.scn entered once although it names b.scn twice.
  EXPECT_EQ(scenes[1].leads_to, (std::vector<std::string>{"a.scn", "c.scn"}));

  std::vector<LevelScene> no_game = Chain({{"a.scn", {"gone.scn"}}});
  FollowTransitions({}, no_game);
  EXPECT_TRUE(no_game[0].issues.empty()) << "without a game nothing is reported missing";
  EXPECT_EQ(no_game[0].resources.size(), 1u);
}

// Findings about the config file or left-out levels do not hold a level back. An absent file, an
// unusable texture and the remaining codes each reject it under a class of their own.
TEST(WarningPolicy, ClassesEachPackageWarning) {
  const std::pair<const char *, LevelClass> cases[] = {
      {"no_restart", kReady},
      {"config_level_absent", kReady},
      {"config_malformed_lines", kReady},
      {"config_start_level_missing", kReady},
      {"levels_left_out", kReady},
      {"readme_file_absent", kRejectedMissing},
      {"texture_unusable", kRejectedUnsupported},
      {"target_taken", kRejectedOther},
      {"", kRejectedOther},
  };
  for (const auto &[code, expected] : cases) EXPECT_EQ(WarningPolicy(code), expected) << code;
}

TEST(AddPackageIssues, CopiesThePackageFindingsOntoEveryValidLevel) {
  zel_test::TempDir dir("dvh-scenes");
  const fs::path game = dir.path() / "game";
  // Serves the warning about maps/sea.swp below, although both the case and the ending differ.
  Write(game / "Maps" / "Sea.SPZ", "s");
  PackageAnalysis analysis;
  analysis.dependencies = {{"KRV", kNeedRequired, "readme.txt, sentence 1"},
                           {"Dravenholt CE", kNeedOptional, "x"}};
  analysis.features = {{"NO_SUCH_FEATURE", "unsupported"}, {"KRV_MAP", "supported"}};
  analysis.warnings = {{"config_", "d"},
                       {"readme_not_followed", "r"},
                       {"not_a_scene", "n"},
                       {"readme_file_absent", "maps/sea.swp"},
                       {"readme_file_absent", "maps/land.swp"},
                       {"levels_left_out", "3"}};
  // Only the first scene is marked valid, so the second shows that invalid ones are passed over.
  std::vector<LevelScene> scenes(2);
  scenes[0].valid = true;
  AddPackageIssues(analysis, game, scenes);
  EXPECT_TRUE(scenes[1].issues.empty()) << "an invalid scene gets none";
  const std::vector<LevelIssue> &issues = scenes[0].issues;
  // Two dependencies, one unsupported feature and five of the six warnings make eight. The
  // supported feature adds nothing, and neither does not_a_scene.
  ASSERT_EQ(issues.size(), 8u);
  EXPECT_EQ(issues[0].code, "DEPENDENCY_KRV");
  EXPECT_EQ(issues[0].detail,
            "required (readme.txt, sentence 1); what of it the package uses is checked on its own");
  EXPECT_EQ(issues[1].code, "DEPENDENCY_CE");
  EXPECT_EQ(issues[1].detail, "optional; what of it the package uses is checked on its own");
  EXPECT_EQ(issues[2].detail, "the package uses it and this port does not have it");
  EXPECT_EQ(issues[2].level_class, kRejectedUnsupported);
  EXPECT_EQ(issues[3].code + " " + issues[3].subject, "CONFIG_WARNING config_");
  EXPECT_EQ(issues[4].code + " " + issues[4].subject, "README_NOT_FOLLOWED package");
  EXPECT_EQ(issues[5].level_class, kReady) << "the game holds the .spz form";
  EXPECT_EQ(issues[6].level_class, kRejectedMissing);
  EXPECT_EQ(issues[7].code, "LEVELS_LEFT_OUT");
  EXPECT_EQ(issues[7].level_class, kReady);
  // The list holds both an unsupported feature and a missing file, and the unsupported feature
  // decides the class of the whole.
  EXPECT_EQ(ClassOf(issues), kRejectedUnsupported);
}

TEST(MissingOf, ListsEveryMissingFileOfEveryScene) {
  std::vector<LevelScene> scenes(2);
  scenes[0].file_name = "a.scn";
  scenes[1].file_name = "b.scn";
  Lacks(scenes[0], "MISSING_REQUIRED_WORLD", "w.grf", "d");
  // The same file recorded twice is listed twice; MissingOf does not merge repeats.
  Lacks(scenes[0], "MISSING_REQUIRED_WORLD", "w.grf", "d");
  Lacks(scenes[1], "MISSING_REQUIRED_TERRAIN", "t.wtd", "d");
  EXPECT_EQ(MissingOf(scenes), (std::vector<std::string>{"a.scn: w.grf", "a.scn: w.grf", "b.scn: t.wtd"}));
  EXPECT_EQ(scenes[0].issues[0].level_class, kRejectedMissing);
}

TEST(RequiredFeatures, NamesWhatALevelNeedsOnce) {
  // Version 22 needs nothing extra, 23 to 25 share one name, and 26 and above share the next.
  const std::pair<std::int32_t, std::vector<std::string>> versions[] = {
      {22, {}}, {23, {"CE_SCN_23_25"}}, {25, {"CE_SCN_23_25"}}, {26, {"CE_SCN_26"}}, {27, {"CE_SCN_26"}}};
  for (const auto &[version, names] : versions) {
    LevelScene scene;
    scene.scene_version = version;
    EXPECT_EQ(RequiredFeatures(PackageAnalysis{}, scene), names) << version;
  }
  PackageAnalysis analysis;
  analysis.required_features = {"KRV_MAP"};
  // Two ready streams give CE_KVA_ADDED once, and the missing effect adds no name.
  analysis.audio = {{kAudioStream, "", true, "a", "a.kva", "ready"},
                    {kAudioStream, "", true, "b", "b.kva", "ready"},
                    {kAudioEffects, "", false, "c", "", "missing"}};
  analysis.loading_images = {{"a.scn", "x.tga", "x.tga", "ready"}};
  analysis.skip_win_movie = true;
  // Only active_ai maps to a feature; the override called other leaves no trace in the result.
  analysis.session_overrides = {{"active_ai", "1", "fm.ini"}, {"other", "1", "fm.ini"}};
  analysis.session_limits = {{"terrain_cull_mm", 5, "fm.ini"}};
  LevelScene scene;
  scene.scripted = true;
  scene.script_required = {"OnPaint"};
  // The names come back sorted, with the package's own KRV_MAP merged among those derived from its
  // settings and from the scene's scripts.
  EXPECT_EQ(RequiredFeatures(analysis, scene),
            (std::vector<std::string>{"CE_KVA_ADDED", "CE_LOADING_IMAGE", "CE_MAX_ACTIVE_AI", "CE_SCRIPTS",
                                      "CE_SCRIPT_API", "CE_TERRAIN_CULL_BIAS", "CE_WIN_MOVIE", "KRV_MAP"}));
}

// Every entry adds three lines to the digested text: the path in lower case, the path as written,
// and the value. Entries are ordered by the lower-case path, so a.scn precedes B.grf, where plain
// byte order would put the capital first. Keeping the path as written makes a change of case
// change the hash.
TEST(HashOf, DigestsPathsAndValuesInLowerCaseOrder) {
  char empty[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex("", 0, empty);
  EXPECT_EQ(HashOf({}), empty);
  const std::string lower = HashOf({{"a.scn", "1"}, {"B.grf", "2"}});
  EXPECT_NE(lower, HashOf({{"a.scn", "1"}, {"b.grf", "2"}})) << "the case of a path counts";
  const std::string text = "a.scn\na.scn\n1\nb.grf\nB.grf\n2\n";
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(text.data(), text.size(), hex);
  EXPECT_EQ(lower, hex);
}

}  // namespace
