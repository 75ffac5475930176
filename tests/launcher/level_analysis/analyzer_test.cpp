/*
 * Exercises the analyzer's single steps on small packages, without running a full analysis. A test
 * lists file names, sometimes with contents, constructs an Analyzer on the package's source and
 * calls Index where the step looks up paths or folders. It then sets the state that earlier steps
 * would have left, such as mod_root, root_is_loose or existing placements, and calls the step. The
 * effects are read from the analyzer's own fields and from its result, which collects warnings,
 * placements, actions and features. Steps build on that shared state, so the order of calls within
 * a test matters.
 */
#include "analyzer.h"
#include "package_builder.h"
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace dvh;
using namespace dvh::analysis;

namespace {

using dvh_test::Package;

// Keeps the order in which the warnings were recorded, so comparisons check that order as well.
std::vector<std::string> Codes(const PackageAnalysis &result) {
  std::vector<std::string> codes;
  for (const auto &warning : result.warnings) codes.push_back(warning.code + ": " + warning.detail);
  return codes;
}

TEST(Analyzer, IndexSortsFoldersAndReportsCaseCollisionsOnce) {
  Package package = Package::Named({"Data/Level.scn", "b/c/x.txt", "data/level.scn", "A.txt", "DATA/LEVEL.SCN"});
  Analyzer a(package.source());
  a.Index();
  // Folders include parents that hold no file themselves, like b above b/c, and sort by byte value
  // with upper case first. Paths sort ignoring case instead, so b/c/x.txt comes before the three
  // spellings of data/level.scn.
  EXPECT_EQ(a.folders, (std::vector<std::string>{"DATA", "Data", "b", "b/c", "data"}));
  ASSERT_EQ(a.paths.size(), 5u);
  EXPECT_EQ(a.paths.front(), "A.txt");
  EXPECT_EQ(a.paths[1], "b/c/x.txt");
  // The spellings of one path stay in the order the package lists them. Three spellings give a
  // single warning, which names the first two.
  EXPECT_EQ(a.by_lower.at("data/level.scn"),
            (std::vector<std::string>{"Data/Level.scn", "data/level.scn", "DATA/LEVEL.SCN"}));
  EXPECT_EQ(Codes(a.result), (std::vector<std::string>{"case_collision: Data/Level.scn / data/level.scn"}));

  Package empty = Package::Named({});
  Analyzer b(empty.source());
  b.Index();
  EXPECT_TRUE(b.paths.empty() && b.folders.empty() && b.by_lower.empty() && b.result.warnings.empty());
}

TEST(Analyzer, ResolveIsCaseBlindAndAmbiguityIsItsOwnAnswer) {
  Package two = Package::Named({"Data/Level.scn", "data/level.scn"});
  Analyzer a(two.source());
  a.Index();
  std::string out = "untouched";
  // Neither stored spelling equals this one, so the two candidates tie and out is left alone. An
  // exact spelling settles the tie. A missing file leaves the previous answer in out, so a caller
  // must go by the return value.
  EXPECT_EQ(a.Resolve("DATA/LEVEL.SCN", out), kAmbiguous);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(a.Resolve("data/level.scn", out), kFound);
  EXPECT_EQ(out, "data/level.scn");
  EXPECT_EQ(a.Resolve("nothing.scn", out), kNoSuchFile);
  EXPECT_EQ(out, "data/level.scn");

  Package one = Package::Named({"Data/Level.scn"});
  Analyzer b(one.source());
  b.Index();
  EXPECT_EQ(b.Resolve("DATA/LEVEL.SCN", out), kFound);
  EXPECT_EQ(out, "Data/Level.scn");
}

TEST(Analyzer, LookupsAgainstTheRoot) {
  Package package = Package::Named({"pack/data/x.ini", "fm/Level1/MAPS/NMD/be.ini", "fm/MAPS/RAN/be.ini", "MAPS/JMP/be.ini"});
  Analyzer a(package.source());
  a.Index();
  std::string out;
  a.result.mod_root = "pack";
  // pack/x.ini does not exist, so the data folder below the root supplies the file.
  EXPECT_EQ(a.ResolveInRoot("x.ini", out), kFound);
  EXPECT_EQ(out, "pack/data/x.ini");
  a.result.mod_root = "fm/Level1";
  EXPECT_EQ(a.KrvFile("nmd/BE.INI", out), kFound);
  EXPECT_EQ(out, "fm/Level1/MAPS/NMD/be.ini");
  EXPECT_EQ(a.KrvFile("RAN/be.ini", out), kFound) << "beside the root";
  EXPECT_EQ(out, "fm/MAPS/RAN/be.ini");
  // The search reaches one folder up from fm/Level1, to fm/MAPS, but not on to the MAPS folder at
  // the top. With an empty root, that top folder is the one searched.
  EXPECT_EQ(a.KrvFile("JMP/be.ini", out), kNoSuchFile);
  a.result.mod_root.clear();
  EXPECT_EQ(a.KrvFile("JMP/be.ini", out), kFound);
  EXPECT_EQ(out, "MAPS/JMP/be.ini");
  EXPECT_EQ(a.ResolveInRoot("x.ini", out), kNoSuchFile) << "x.ini, then data/x.ini, at the top";
}

TEST(Analyzer, FolderAtAndDataFolder) {
  Package twice = Package::Named({"Pack/Data/a", "pack/data/b"});
  Analyzer a(twice.source());
  a.Index();
  // An ambiguous folder gives the same empty answer as an absent one, unlike Resolve, which tells
  // the two apart.
  EXPECT_EQ(a.FolderAt("PACK/DATA"), "");
  Package once = Package::Named({"Pack/Data/a"});
  Analyzer b(once.source());
  b.Index();
  EXPECT_EQ(b.FolderAt("PACK/DATA"), "Pack/Data");
  EXPECT_EQ(b.FolderAt("Pack/Other"), "");

  LevelInfo in_root, in_data;
  in_root.scn = "pack/x.scn";
  in_data.scn = "pack/Data/x.scn";
  b.result.mod_root = "pack";
  // A loose root itself stands for the data folder, so a scene directly in pack qualifies.
  // Otherwise the scene must lie in the data folder below the root, and the answers for the same
  // two scenes swap.
  b.root_is_loose = true;
  EXPECT_TRUE(b.InDataFolder(in_root));
  EXPECT_FALSE(b.InDataFolder(in_data));
  b.root_is_loose = false;
  EXPECT_FALSE(b.InDataFolder(in_root));
  EXPECT_TRUE(b.InDataFolder(in_data));
}

TEST(Analyzer, WarningsKeepEachPairOnceAndALateCodeIsNeverLost) {
  Package package = Package::Named({});
  Analyzer a(package.source());
  a.Warn("readme_file_absent", "a.bmp");
  a.Warn("readme_file_absent", "a.bmp");
  a.Warn("readme_file_absent", "b.bmp");
  EXPECT_EQ(a.result.warnings.size(), 2u);
  // Two pairs are stored already, and i from 2 to 63 adds 62 more, which fills the list to exactly
  // 64.
  for (int i = 2; i < 64; ++i) a.Warn("readme_file_absent", std::to_string(i) + ".bmp");
  ASSERT_EQ(a.result.warnings.size(), 64u);
  EXPECT_FALSE(a.result.config_warnings());
  a.Warn("readme_file_absent", "65th.bmp");
  EXPECT_EQ(a.result.warnings.size(), 64u) << "a 65th pair of a stored code is dropped";
  // This code is new, so its first pair is stored past the cap; the second pair is dropped because
  // the code is then present. A full list thus still shows that this kind of problem occurred, and
  // config_warnings turns true.
  a.Warn("config_unsafe_path", "ModPaths=../x");
  a.Warn("config_unsafe_path", "ModPaths=../y");
  a.Warn("config_unsafe_path", "ModPaths=../x");
  ASSERT_EQ(a.result.warnings.size(), 65u) << "a new code is kept once past 64";
  EXPECT_EQ(a.result.warnings.back().detail, "ModPaths=../x");
  EXPECT_TRUE(a.result.config_warnings());
}

TEST(Analyzer, RecordingRules) {
  Package package = Package::Named({});
  Analyzer a(package.source());
  // The largest value wins and brings its source along: 3000 after 4096 changes nothing, while
  // 6000 replaces both. Zero and negative values leave no entry.
  a.Limit("mesh_heap", 4096, "a.ini");
  a.Limit("mesh_heap", 3000, "b.ini");
  a.Limit("mesh_heap", 6000, "c.ini");
  a.Limit("terrain_nodes", 0, "d.ini");
  a.Limit("terrain_nodes", -5, "d.ini");
  ASSERT_EQ(a.result.session_limits.size(), 1u);
  EXPECT_EQ(a.result.session_limits[0].value, 6000);
  EXPECT_EQ(a.result.session_limits[0].source, "c.ini");

  // The first state stays when a feature is added again, and a false condition adds nothing.
  a.AddFeature(true, "StartLevel", "supported");
  a.AddFeature(true, "StartLevel", "unsupported");
  a.AddFeature(false, "WinMovie", "supported");
  ASSERT_EQ(a.result.features.size(), 1u);
  EXPECT_EQ(a.result.features[0].state, "supported");

  a.Require(true, "CE_SKY");
  a.Require(false, "CE_VIDEOS");
  a.Require(true, "KRV_MAP");
  a.Require(true, "CE_SKY");
  EXPECT_EQ(a.result.required_features, (std::vector<std::string>{"CE_SKY", "KRV_MAP"}));

  EXPECT_TRUE(a.SetRoot("pack", kOriginKvModIni, "the mod tree's fan mission"));
  EXPECT_TRUE(a.root_chosen);
  EXPECT_EQ(a.result.mod_root, "pack");
  // SetRoot has already recorded the root action in slot 0, so 255 of these 300 moves fit under
  // the cap of 256, from x0 to x254.
  for (int i = 0; i < 300; ++i) a.Act("move", "x" + std::to_string(i), "data/x", kOriginReadme, "why");
  ASSERT_EQ(a.result.install_actions.size(), 256u);
  EXPECT_EQ(a.result.install_actions[0].action, "root");
  EXPECT_EQ(a.result.install_actions[0].source, "pack");
  EXPECT_EQ(a.result.install_actions[0].origin, kOriginKvModIni);
  EXPECT_EQ(a.result.install_actions[255].source, "x254");
}

TEST(Analyzer, FinishedAnalysisQuestions) {
  PackageAnalysis result;
  EXPECT_FALSE(result.playable());
  result.levels.resize(2);
  EXPECT_FALSE(result.playable());
  // Having levels does not make a package playable; one valid level among them is enough.
  result.levels[1].valid = true;
  EXPECT_TRUE(result.playable());
  result.dependencies.push_back({"KRV", kNeedRequired, "readme.txt"});
  EXPECT_EQ(result.need("KRV"), kNeedRequired);
  // Dependency names are compared with case, unlike paths.
  EXPECT_EQ(result.need("krv"), kNeedNone);
  EXPECT_EQ(result.need("Dravenholt CE"), kNeedNone);
  EXPECT_STREQ(NeedName(kNeedRecommended), "recommended");
  // A number outside the known needs falls back to none.
  EXPECT_STREQ(NeedName(9), "none");
  EXPECT_STREQ(ReadmeTargetFolder(kReadmeTexhw), "data/texhw");
  EXPECT_STREQ(ReadmeTargetFolder(kReadmeMods), "");
}

TEST(Analyzer, FirstPlacementWins) {
  Package package = Package::Named({});
  Analyzer a(package.source());
  // Targets are compared ignoring case, so the next call aims at a place that is taken and is
  // refused. With an ini file as its origin, the same clash is also reported as a warning.
  EXPECT_TRUE(a.AddRuntime("data/Map/x.grf", "pack/map/x.grf", kOriginArchiveLayout));
  EXPECT_FALSE(a.AddRuntime("DATA/map/X.GRF", "other/x.grf", kOriginArchiveLayout));
  EXPECT_TRUE(a.result.warnings.empty()) << "the archive layout loses quietly";
  EXPECT_FALSE(a.AddRuntime("DATA/map/X.GRF", "other/x.grf", kOriginFmIni));
  EXPECT_EQ(Codes(a.result), (std::vector<std::string>{"target_taken: DATA/map/X.GRF: other/x.grf"}));
  // True here means that the target holds this source, not that something was added: the list
  // stays at one entry.
  EXPECT_TRUE(a.AddRuntime("data/map/x.grf", "pack/map/x.grf", kOriginReadme)) << "same source";
  ASSERT_EQ(a.result.runtime.size(), 1u);
  EXPECT_EQ(a.result.runtime[0].source, "pack/map/x.grf");

  // Files in data/menu, the file data/menu.kva and a DDS directly in data are recorded but
  // inactive. The match covers the whole name, so menu.kva.bak stays active.
  const struct {
    const char *target;
    bool active;
  } cases[] = {
      {"data/menu/a.tga", false}, {"Data/Menu.KVA", false}, {"data/sky.dds", false},
      {"data/texhw/t.dds", true}, {"data/level.scn", true},  {"data/menu.kva.bak", true},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(a.AddRuntime(c.target, "src", kOriginHeuristic)) << c.target;
    EXPECT_EQ(a.result.runtime.back().active, c.active) << c.target;
  }
}

TEST(Analyzer, SceneAndMenuQuestions) {
  Package package = Package::Named({"pack/data/a.scn"});
  Analyzer a(package.source());
  a.Index();
  // Scenes in subfolders count, the folder name is matched with case, and an empty name covers the
  // whole package.
  EXPECT_TRUE(a.HasScene("pack"));
  EXPECT_TRUE(a.HasScene("pack/data"));
  EXPECT_FALSE(a.HasScene("Pack"));
  EXPECT_TRUE(a.HasScene(""));

  a.AddRuntime("data/Menu/x.tga", "pics/x.tga", kOriginFmIni);
  // The picture's file equals the source of the menu placement, which links the two records. Once
  // the picture is no longer ready, the same placement counts as a menu file.
  a.result.loading_images.push_back({"a.scn", "x.tga", "pics/x.tga", "ready"});
  EXPECT_FALSE(a.ReplacesMenus()) << "a ready loading picture is no menu";
  a.result.loading_images[0].state = "unreadable";
  EXPECT_TRUE(a.ReplacesMenus());
  Analyzer b(package.source());
  b.AddRuntime("data/menu.kva", "m.kva", kOriginFmIni);
  EXPECT_FALSE(b.ReplacesMenus()) << "not in the menu folder";
}

TEST(Analyzer, PlacementAndFileQuestions) {
  const RuntimeFile video{"data/Intro.SMK", "v.smk", kOriginFmIni, true};
  // The target's extension matches whatever its case, but the wanted type is taken as given, so
  // callers must pass it in lower case.
  EXPECT_TRUE(HasRuntimeType(video, ".smk"));
  EXPECT_FALSE(HasRuntimeType(video, ".SMK"));
  // The folder must match as a whole part of the path, so animals is not anim. The maps folder
  // counts at the start of a target, not below data.
  EXPECT_TRUE(TargetInData({"Data/ANIM/x.asa", "", kOriginHeuristic, true}, "anim"));
  EXPECT_FALSE(TargetInData({"data/animals/x.asa", "", kOriginHeuristic, true}, "anim"));
  EXPECT_TRUE(TargetInMaps({"MAPS/x.bmp", "", kOriginHeuristic, true}));
  EXPECT_FALSE(TargetInMaps({"data/maps/x.bmp", "", kOriginHeuristic, true}));

  // A value is on when its leading number is not zero: 7x reads as 7 and a leading blank is
  // skipped, while text without a number counts as off.
  const struct {
    const char *value;
    bool on;
  } values[] = {{"1", true}, {"0", false}, {"abc", false}, {"", false}, {"7x", true}, {" -2", true}};
  for (const auto &v : values) {
    EXPECT_EQ(KrvSetting("featureenabled", {"", "FeatureEnabled", v.value, false, 1}), v.on) << v.value;
  }
  EXPECT_FALSE(KrvSetting("Other", {"", "FeatureEnabled", "1", false, 1}));

  LevelInfo level;
  level.name = "Be.scn";
  EXPECT_TRUE(ReadyPicture(level, {"be.SCN", "", "", "ready"}));
  EXPECT_FALSE(ReadyPicture(level, {"be.scn", "", "", "missing"}));
  EXPECT_FALSE(ReadyPicture(level, {"other.scn", "", "", "ready"}));

  // The wanted folder or file type counts below a maps folder, whatever the case of its letters;
  // hud/x.bmp lacks that folder and fails.
  EXPECT_TRUE(PatchFolder("hud/", "", "Pack/Maps/HUD/x.bmp"));
  EXPECT_FALSE(PatchFolder("hud/", "", "hud/x.bmp"));
  EXPECT_TRUE(PatchFolder("", ".ddf", "pack/maps/menus.ddf"));
  EXPECT_FALSE(PatchFolder("", ".ddf", "pack/maps/menus.txt"));
  EXPECT_TRUE(PatchFolder("plg/", "", "maps/plg/p.dll")) << "a path that begins with maps";
}

TEST(Analyzer, StandaloneAndPatchLevelChecks) {
  Package package = Package::Named({"game/data/sound.kva", "game/fm/x/data/own.kva", "pack/be.scn", "pack/MAPS/NMD/BE.ini"});
  Analyzer a(package.source());
  a.Index();
  // With this root, own.kva belongs to the fan mission itself. A sound file is evidence of a full
  // game when it lies outside the root.
  a.result.mod_root = "game/fm/x";
  EXPECT_TRUE(a.StandaloneProbe(true, "game", "game/data/sound.kva"));
  EXPECT_FALSE(a.StandaloneProbe(false, "game", "game/data/sound.kva"));
  EXPECT_FALSE(a.StandaloneProbe(true, "game", "game/fm/x/data/own.kva")) << "not outside the root";
  EXPECT_FALSE(a.StandaloneProbe(true, "other", "game/data/sound.kva"));

  a.result.mod_root = "pack";
  LevelInfo level;
  level.scn = "pack/be.scn";
  level.name = "be.scn";
  level.valid = true;
  level.in_active_mod = true;
  a.result.levels.push_back(level);
  // be.scn and BE.ini pair up by their names without extension, ignoring case. Once the level is
  // marked invalid, the same ini no longer counts.
  EXPECT_TRUE(a.PatchLevel("NMD"));
  EXPECT_FALSE(a.PatchLevel("RAN"));
  a.result.levels[0].valid = false;
  EXPECT_FALSE(a.PatchLevel("NMD"));
}

TEST(Analyzer, Orderings) {
  // Folders named data come first, and within each group the shallower precede the deeper. The
  // stable sort leaves folders that compare equal in their earlier order.
  std::vector<std::string> folders = {"pack/a", "x/Data", "pack", "y/z/data"};
  std::stable_sort(folders.begin(), folders.end(), SceneFolderBefore);
  EXPECT_EQ(folders, (std::vector<std::string>{"x/Data", "y/z/data", "pack", "pack/a"}));

  // Targets compare ignoring case, so Data/A.grf falls between data and data/b.scn, where byte
  // order would put it first.
  std::vector<RuntimeFile> placed = {{"data/b.scn", "", kOriginHeuristic, true},
                                     {"Data/A.grf", "", kOriginHeuristic, true},
                                     {"data/texhw/c.bmp", "", kOriginHeuristic, true},
                                     {"data", "", kOriginHeuristic, true}};
  std::sort(placed.begin(), placed.end(), PlacementBefore);
  std::vector<std::string> targets;
  for (const RuntimeFile &f : placed) targets.push_back(f.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"data", "Data/A.grf", "data/b.scn", "data/texhw/c.bmp"}));
}

TEST(Analyzer, ReadTextDecodesWithinItsLimit) {
  Package package = Package::Named({"readme.txt", "big.txt"}, {{"readme.txt", "caf\xE9\r\n"}, {"big.txt", std::string(100, 'x')}});
  Analyzer a(package.source());
  std::string out = "before";
  // The single byte E9 becomes the two UTF-8 bytes C3 A9, and the CR LF pair becomes one LF.
  EXPECT_TRUE(a.ReadText("readme.txt", 1048576, out));
  EXPECT_EQ(out, "caf\xC3\xA9\n");
  out = "before";
  // The file has 100 bytes and the limit is 99: the read is refused instead of cut short, and out
  // keeps its earlier text.
  EXPECT_FALSE(a.ReadText("big.txt", 99, out));
  EXPECT_FALSE(a.ReadText("missing.txt", 1048576, out));
  EXPECT_EQ(out, "before");
}

// Lists the placements in the order they are stored, without sorting, so the tests also check
// which file was placed first.
std::vector<std::string> Placements(const PackageAnalysis &result) {
  std::vector<std::string> out;
  for (const RuntimeFile &f : result.runtime) out.push_back(f.target + " <- " + f.source + (f.active ? "" : " inactive"));
  return out;
}

TEST(Analyzer, LayersPlaceFilesAtTheirGamePaths) {
  Package package = Package::Named({"TexHW/rock.bmp", "Data/texhw/rock.bmp", "level.scn", "top.bmp", "Map/x.grf", "Maps/y.pid",
                   "docs/x.bmp", "tools/t.bmp", "saves/s.scn", "backup/b.scn", "Anim/a.asa", "other/o.tga",
                   "sub/readme.txt"});
  Analyzer game(package.source());
  game.Index();
  // With false the layer is treated as a mod folder: known subfolders go to their game places,
  // other/o.tga keeps its path, and top.bmp, docs, tools, saves and backup are passed over.
  game.AddLayer("", false);
  std::vector<std::string> placed = Placements(game.result);
  EXPECT_EQ(placed, (std::vector<std::string>{"data/Map/x.grf <- Map/x.grf", "data/texhw/rock.bmp <- TexHW/rock.bmp",
                                              "data/anim/a.asa <- Anim/a.asa", "data/level.scn <- level.scn",
                                              "maps/y.pid <- Maps/y.pid", "other/o.tga <- other/o.tga"}))
      << "texture folders first; the data folder's rock.bmp loses silently";
  EXPECT_TRUE(game.result.warnings.empty());
  game.AddLayer("", false);
  EXPECT_EQ(Placements(game.result), placed) << "laid twice, nothing new";

  Analyzer loose(package.source());
  loose.Index();
  // With true the folder itself stands for data, so even Data/texhw goes below it as
  // data/Data/texhw, while Maps still goes to maps beside data. The two rock.bmp files then have
  // different targets and both are placed.
  loose.AddLayer("", true);
  EXPECT_EQ(Placements(loose.result),
            (std::vector<std::string>{"data/anim/a.asa <- Anim/a.asa",       "data/backup/b.scn <- backup/b.scn",
                                      "data/Data/texhw/rock.bmp <- Data/texhw/rock.bmp",
                                      "data/docs/x.bmp <- docs/x.bmp",       "data/level.scn <- level.scn",
                                      "data/Map/x.grf <- Map/x.grf",         "maps/y.pid <- Maps/y.pid",
                                      "data/other/o.tga <- other/o.tga",     "data/texhw/rock.bmp <- TexHW/rock.bmp",
                                      "data/tools/t.bmp <- tools/t.bmp",     "data/top.bmp <- top.bmp"}))
      << "a data-folder layer passes over saves only among these";

  Analyzer none(package.source());
  none.Index();
  none.AddLayer("nothing", false);
  EXPECT_TRUE(none.result.runtime.empty());
}

TEST(Analyzer, ReadmeRulesMoveKeepAndTakeBack) {
  Package package = Package::Named({"pack/x.asa", "pack/b.scn", "pack/c.grf", "pack/Stuff/ANIM/w.asa", "pack/Stuff/ANIM/n.txt",
                   "pack/Anims/v.asa", "pack/z.asa", "other/z.asa"});
  Analyzer a(package.source());
  a.Index();
  a.result.mod_root = "pack";
  a.root_chosen = true;
  a.root_is_loose = true;
  // These four take positions 0 to 3. Taking data/x.asa back frees position 1, so c.grf moves to 1
  // and z.asa to 2, and the new placements of x.asa and w.asa become 3 and 4.
  a.AddRuntime("data/b.scn", "pack/b.scn", kOriginArchiveLayout);
  a.AddRuntime("data/x.asa", "pack/x.asa", kOriginArchiveLayout);
  a.AddRuntime("data/c.grf", "pack/c.grf", kOriginArchiveLayout);
  a.AddRuntime("data/anim/z.asa", "other/z.asa", kOriginArchiveLayout);
  // pack/z.asa finds its target held by the file from other, which brings a warning and no action.
  // From Stuff/ANIM the .asa file is placed but n.txt is not, and the folder Anims, whose name is
  // not quite anim, yields no placement.
  a.readme_rules = {{kReadmeAnim, "pack/x.asa", "", false, false, "r, sentence 1"},
                    {kReadmeAnim, "pack/z.asa", "", false, false, "r, sentence 2"},
                    {kReadmeData, "", "pack/Anims", false, false, "r, sentence 3"},
                    {kReadmeData, "", "pack/Stuff/ANIM", false, false, "r, sentence 4"},
                    {kReadmeData, "", "", true, false, "r, sentence 5"},
                    {kReadmeMods, "", "pack", false, false, "r, sentence 6"}};
  a.FollowReadme();
  EXPECT_EQ(Placements(a.result),
            (std::vector<std::string>{"data/b.scn <- pack/b.scn", "data/c.grf <- pack/c.grf",
                                      "data/anim/z.asa <- other/z.asa", "data/anim/x.asa <- pack/x.asa",
                                      "data/anim/w.asa <- pack/Stuff/ANIM/w.asa"}));
  // The index maps a lower case target to a position in the list, so removing a placement must
  // renumber those behind it; a stale number would point at another file.
  for (const auto &[target, index] : a.runtime_index) {
    ASSERT_LT(index, a.result.runtime.size());
    EXPECT_EQ(LowerAscii(a.result.runtime[index].target), target) << "the index follows the moved placements";
  }
  std::vector<std::string> actions;
  for (const InstallAction &i : a.result.install_actions) actions.push_back(i.action + " " + i.source + " " + i.target);
  EXPECT_EQ(actions, (std::vector<std::string>{"move pack/x.asa data/anim/x.asa", "keep pack/Stuff/ANIM data/anim",
                                               "keep pack data"}));
  EXPECT_EQ(Codes(a.result), (std::vector<std::string>{"target_taken: data/anim/z.asa: pack/z.asa"}));

  // The readme rule has already moved the .asa file that stood directly in data, so this call adds
  // the directory name and no placement.
  a.PlaceAnimations();
  EXPECT_EQ(a.result.directories, (std::vector<std::string>{"anim"}));
  EXPECT_EQ(a.result.runtime.size(), 5u) << "no .asa directly in a top folder is left to move";
}

TEST(Analyzer, AnimationsGetASecondPlaceAndFoldersAreListed) {
  Package package = Package::Named({"a.asa"});
  Analyzer a(package.source());
  a.AddRuntime("data/a.asa", "a.asa", kOriginArchiveLayout);
  a.AddRuntime("data/anim/b.asa", "b.asa", kOriginArchiveLayout);
  a.AddRuntime("data/texhw/t.tga", "t.tga", kOriginArchiveLayout);
  a.AddRuntime("MAPS/m.bmp", "m.bmp", kOriginArchiveLayout);
  // a.asa keeps its place in data and gains a second one in data/anim with an action of its own,
  // while b.asa is already there and is left alone. The directory list uses lower case even for
  // MAPS.
  a.PlaceAnimations();
  EXPECT_EQ(Placements(a.result), (std::vector<std::string>{"data/a.asa <- a.asa", "data/anim/b.asa <- b.asa",
                                                            "data/texhw/t.tga <- t.tga", "MAPS/m.bmp <- m.bmp",
                                                            "data/anim/a.asa <- a.asa"}));
  EXPECT_EQ(a.result.install_actions.size(), 1u);
  EXPECT_EQ(a.result.install_actions[0].origin, kOriginHeuristic);
  EXPECT_EQ(a.result.directories, (std::vector<std::string>{"anim", "texhw", "maps"}));
}

TEST(Analyzer, TexturesBelowMapMustBeUsableBitmaps) {
  // Builds an uncompressed 4x4 bitmap: the pixels start at byte 54, width and height are at 18 and
  // 22, and the depth is at 28. The other fields stay zero.
  auto bmp = [](int bits) {
    std::string out(54 + 64, '\0');
    out[0] = 'B';
    out[1] = 'M';
    out[10] = 54;
    out[18] = 4;
    out[22] = 4;
    out[28] = static_cast<char>(bits);
    return out;
  };
  Package package = Package::Named({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.tga", "f.bmp", "g.dds"},
                  {{"a.bmp", bmp(24)}, {"b.bmp", bmp(8)}, {"c.bmp", bmp(24)}, {"d.bmp", bmp(16)}, {"e.tga", "t"},
                   {"f.bmp", bmp(24)}, {"g.dds", "d"}});
  Analyzer a(package.source());
  a.AddRuntime("data/Map/a.bmp", "a.bmp", kOriginArchiveLayout);
  a.AddRuntime("data/map/b.bmp", "b.bmp", kOriginArchiveLayout);
  a.AddRuntime("DATA/MAP/c.bmp", "c.bmp", kOriginArchiveLayout);
  a.AddRuntime("data/map/d.bmp", "d.bmp", kOriginArchiveLayout);
  a.AddRuntime("data/map/e.tga", "e.tga", kOriginArchiveLayout);
  a.AddRuntime("data/texhw/f.bmp", "f.bmp", kOriginArchiveLayout);
  // The folder maps merely begins like map, so this 24 bit bitmap stays active.
  a.AddRuntime("data/maps/x.bmp", "f.bmp", kOriginArchiveLayout);
  a.AddRuntime("data/texhw/g.dds", "g.dds", kOriginArchiveLayout);
  a.PlaceTextures();
  EXPECT_EQ(Placements(a.result),
            (std::vector<std::string>{"data/Map/a.bmp <- a.bmp inactive", "data/map/b.bmp <- b.bmp",
                                      "DATA/MAP/c.bmp <- c.bmp inactive", "data/map/d.bmp <- d.bmp inactive",
                                      "data/map/e.tga <- e.tga inactive", "data/texhw/f.bmp <- f.bmp",
                                      "data/maps/x.bmp <- f.bmp", "data/texhw/g.dds <- g.dds"}));
  // The 3 are a.bmp, c.bmp and d.bmp. e.tga is made inactive too but is not in the count.
  EXPECT_EQ(Codes(a.result), (std::vector<std::string>{"texture_unusable: 3 not 8 bit uncompressed BMP, first a.bmp"}));
}

TEST(Analyzer, SoundPacksAndModFolders) {
  // cfg/Two and cfg/two make one folder name ambiguous. The contents are given with explicit
  // lengths because they hold zero bytes.
  Package package = Package::Named({"sounds/x.kva", "sounds/y.kva", "sounds/z.wav", "cfg/mods/a/f", "CFG/C/f", "cfg/Two/f", "cfg/two/f"},
                  {{"sounds/x.kva", std::string("\x50\x01\x00\x00", 4)},
                   {"sounds/y.kva", std::string("\x50\x01\x00\x01", 4)},
                   {"sounds/z.wav", std::string("\x50\x01\x00\x00", 4)}});
  Analyzer a(package.source());
  a.Index();
  // x.kva and y.kva differ in their fourth byte alone, and z.wav has the right bytes under the
  // wrong extension. A pack that fails the check loses its file path and gets a warning. A state
  // other than ready is kept as passed in and is warned about too.
  a.KeepPack({kAudioStream, "", false, "x.kva", "sounds/x.kva", "ready"}, "StreamKVA=x.kva");
  a.KeepPack({kAudioStream, "", false, "y.kva", "sounds/y.kva", "ready"}, "StreamKVA=y.kva");
  a.KeepPack({kAudioStream, "", false, "z.wav", "sounds/z.wav", "ready"}, "StreamKVA=z.wav");
  a.KeepPack({kAudioAmbient, "", false, "w.kva", "", "ambiguous"}, "AmbientKVA=w.kva");
  ASSERT_EQ(a.result.audio.size(), 4u);
  EXPECT_EQ(a.result.audio[0].state, "ready");
  EXPECT_EQ(a.result.audio[0].file, "sounds/x.kva");
  EXPECT_EQ(a.result.audio[1].state, "not_a_kva");
  EXPECT_EQ(a.result.audio[1].file, "");
  EXPECT_EQ(a.result.audio[2].state, "not_a_kva");
  EXPECT_EQ(a.result.audio[3].state, "ambiguous");

  std::vector<std::string> layers;
  // The value is split at the plus signs and its parts are looked up below cfg, ignoring case. c
  // is found as CFG/C, two is reported as missing because two folders fit it, and ../b and /abs
  // are refused as unsafe. A null entry adds nothing.
  const IniEntry entry{"Paths", "ModPaths", "mods/a + ../b + c + two + /abs", false, 1};
  a.Layers(&entry, "cfg", layers, "ModPaths");
  a.Layers(nullptr, "cfg", layers, "ModPaths");
  EXPECT_EQ(layers, (std::vector<std::string>{"cfg/mods/a", "CFG/C"}));
  EXPECT_EQ(Codes(a.result),
            (std::vector<std::string>{"case_collision: cfg/Two/f / cfg/two/f",
                                      "config_kva_unusable: StreamKVA=y.kva (not_a_kva)",
                                      "config_kva_unusable: StreamKVA=z.wav (not_a_kva)",
                                      "config_kva_unusable: AmbientKVA=w.kva (ambiguous)",
                                      "config_unsafe_path: ModPaths=../b", "config_mod_path_missing: ModPaths=two",
                                      "config_unsafe_path: ModPaths=/abs"}));
}

TEST(Analyzer, ScriptsComeFromTheRootAndItsLayers) {
  Package package = Package::Named({"mod/scripts/B.nut", "mod/scripts/a.nut", "mod/scripts/sub/c.nut", "mod/c.nut",
                   "after/Scripts/z.nut", "before/scripts/y.nut", "docs/scripts/d.nut"});
  Analyzer none(package.source());
  none.Index();
  none.FindScripts();
  EXPECT_TRUE(none.result.scripts.empty()) << "no root, no scripts";
  Analyzer a(package.source());
  a.Index();
  a.root_chosen = true;
  a.result.mod_root = "mod";
  a.mod_layers = {"after"};
  a.uber_layers = {"before"};
  // Scripts come from mod_layers first, then the root, then uber_layers, and within one folder the
  // names sort ignoring case. Files in scripts/sub, beside the scripts folder, or in docs, which
  // is neither root nor layer, are left out.
  a.FindScripts();
  EXPECT_EQ(a.result.scripts, (std::vector<std::string>{"after/Scripts/z.nut", "mod/scripts/a.nut",
                                                         "mod/scripts/B.nut", "before/scripts/y.nut"}));
}

}  // namespace
