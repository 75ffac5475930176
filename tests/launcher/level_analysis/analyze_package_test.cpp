/*
 * Runs the whole package analysis on small packages given as paths with contents and compares the
 * outcome with expected text. Look flattens an analysis into a View of strings and lists, Analyze
 * prints that View and returns it, and ExpectSame compares it field by field with the one a test
 * fills in. Fields a test leaves unset are expected to be empty, so an extra warning, setting or
 * placement fails the comparison. The later tests read the analysis directly to check the choice
 * of root and engine file, the cap on levels, compressed scenes and two analyses in parallel.
 */
#include "analyze_package.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "leveldata_fixture.h"
#include "package_builder.h"
#include "package_paths.h"
#include "settings_catalogue.h"

using namespace dvh;
using dvh_test::Package;
using Lines = std::vector<std::string>;

namespace {

using dvh_test::Fixture;

using dvh_test::Tga;

// The head of a BMP of the given bits per pixel, 4x4, uncompressed.
std::string Bmp(int bits) {
  // 54 header bytes are followed by 64 zero bytes, enough for 4x4 pixels at up to 32 bits. Offset
  // 10 holds where the pixels start, 18 and 22 the width and height, and 28 the bits per pixel;
  // the compression field stays zero, which means uncompressed. Setting the low byte is enough
  // because the format stores numbers little-endian.
  std::string out(54 + 16 * 4, '\0');
  out[0] = 'B';
  out[1] = 'M';
  out[10] = 54;
  out[18] = 4;
  out[22] = 4;
  out[28] = static_cast<char>(bits);
  return out;
}

// The length is given because the signature contains zero bytes; without it the string would end
// after two bytes. Four signature bytes and the five letters of "sound" make 9.
const std::string kKva("\x50\x01\x00\x00sound", 9);

// The analysis as the tests show it, one field per block.
struct View {
  // Look fills these four by position, so their order must match its initializer: layout, root,
  // start, display.
  std::string layout, root, start, display;
  Lines levels, runtime, actions, warnings, dependencies, features, required, settings, overrides, limits, audio,
      pictures, directories, configs, readmes, scripts;
};

// Turns each record into one line of text. Optional marks are added only when set, so a mark
// missing from an expected line also asserts that the flag is off or the text is empty.
View Look(const PackageAnalysis &a) {
  View v{a.layout_type, a.mod_root, a.start_level, a.display_name};
  for (const LevelInfo &l : a.levels) {
    std::string line = l.scn + " v" + std::to_string(l.scene_version) + (l.valid ? " valid" : " invalid");
    for (const std::string &w : l.worlds) line += " world=" + w;
    if (l.start_level) line += " start";
    if (l.in_active_mod) line += " in_mod";
    if (l.auxiliary) line += " auxiliary(" + l.auxiliary_reason + ")";
    if (!l.problem.empty()) line += " problem(" + l.problem + ")";
    v.levels.push_back(line);
  }
  for (const RuntimeFile &f : a.runtime) {
    v.runtime.push_back(f.target + " <- " + f.source + " [" + OriginName(f.origin) + "]" + (f.active ? "" : " inactive"));
  }
  for (const InstallAction &i : a.install_actions) {
    v.actions.push_back(i.action + " " + i.source + " -> " + i.target + " [" + OriginName(i.origin) + "] " + i.reason);
  }
  for (const auto &w : a.warnings) v.warnings.push_back(w.code + ": " + w.detail);
  for (const auto &d : a.dependencies) v.dependencies.push_back(d.name + " " + NeedName(d.need) + " (" + d.evidence + ")");
  for (const auto &f : a.features) v.features.push_back(f.name + " " + f.state);
  v.required = a.required_features;
  // A full line reads "ce/dravenholt.ini [Memory] MeshHeapSize=64 session_limit mesh_heap_mb=64
  // (for this session)". A target with an empty value still gets its equals sign, as in "required
  // CE_EXTENDED_AI=".
  for (const ConfigSetting &s : a.settings) {
    v.settings.push_back(s.file + " [" + s.section + "] " + s.key + (s.append ? "+=" : "=") + s.value + " " +
                         SettingUseName(s.use) + (s.target.empty() ? "" : " " + s.target + "=" + s.target_value) +
                         (s.note.empty() ? "" : " (" + s.note + ")"));
  }
  for (const auto &o : a.session_overrides) v.overrides.push_back(o.key + "=" + o.value + " (" + o.source + ")");
  for (const auto &l : a.session_limits) v.limits.push_back(l.key + "=" + std::to_string(l.value) + " (" + l.source + ")");
  for (const AudioPack &p : a.audio) {
    // A pack without a file leaves two spaces after the arrow, and expected lines such as "ambient
    // [b.scn] +=wind.kva ->  not_a_kva" must repeat both.
    v.audio.push_back(std::string(AudioKindName(p.kind)) + " [" + p.level + "] " + (p.additive ? "+=" : "=") + p.declared +
                      " -> " + p.file + " " + p.state);
  }
  for (const LoadingImage &i : a.loading_images) {
    v.pictures.push_back("[" + i.level + "] " + i.declared + " -> " + i.file + " " + i.state);
  }
  v.directories = a.directories;
  for (const auto &c : a.configs) {
    v.configs.push_back(std::string(SettingFileName(c.kind)) + " " + c.file + (c.used ? " used" : ""));
  }
  v.readmes = a.readmes;
  v.scripts = a.scripts;
  return v;
}

// Writes the view to standard output before any comparison, leaving out empty lists, so the full
// result is at hand when an expectation fails.
void Print(const char *name, const View &v) {
  std::cout << "=== " << name << "\nlayout " << v.layout << ", mod root \"" << v.root << "\", start \"" << v.start
            << "\", name \"" << v.display << "\"\n";
  auto block = [](const char *title, const Lines &lines) {
    if (lines.empty()) return;
    std::cout << title << ":\n";
    for (const std::string &line : lines) std::cout << "  " << line << "\n";
  };
  block("levels", v.levels);
  block("runtime", v.runtime);
  block("actions", v.actions);
  block("warnings", v.warnings);
  block("dependencies", v.dependencies);
  block("features", v.features);
  block("required", v.required);
  block("settings", v.settings);
  block("overrides", v.overrides);
  block("limits", v.limits);
  block("audio", v.audio);
  block("pictures", v.pictures);
  block("directories", v.directories);
  block("configs", v.configs);
  block("readmes", v.readmes);
  block("scripts", v.scripts);
}

// Compares every field, naming the one that differs.
void ExpectSame(const View &got, const View &want) {
  EXPECT_EQ(got.layout, want.layout);
  EXPECT_EQ(got.root, want.root);
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.display, want.display);
  // A table of member pointers lets one loop compare the sixteen lists. A list added to View needs
  // an entry here, or differences in it go unnoticed.
  const std::pair<const char *, const Lines View::*> fields[] = {
      {"levels", &View::levels},         {"runtime", &View::runtime},     {"actions", &View::actions},
      {"warnings", &View::warnings},     {"dependencies", &View::dependencies}, {"features", &View::features},
      {"required", &View::required},     {"settings", &View::settings},   {"overrides", &View::overrides},
      {"limits", &View::limits},         {"audio", &View::audio},         {"pictures", &View::pictures},
      {"directories", &View::directories}, {"configs", &View::configs}, {"readmes", &View::readmes},
      {"scripts", &View::scripts}};
  for (const auto &[name, field] : fields) EXPECT_EQ(got.*field, want.*field) << name;
}

// The whole view as one text, for comparing two runs.
std::string WorldlessText(const PackageAnalysis &a) {
  const View v = Look(a);
  std::string out = v.layout + "|" + v.root + "|" + v.start + "|" + v.display + "\n";
  // Seven of the lists go in besides the four strings; a difference confined to another list, such
  // as audio or dependencies, does not change the text.
  for (const Lines *lines : {&v.levels, &v.runtime, &v.actions, &v.warnings, &v.features, &v.settings, &v.pictures}) {
    for (const std::string &line : *lines) out += line + "\n";
  }
  return out;
}

View Analyze(const char *name, const Package &package) {
  const View v = Look(AnalyzePackage(package.source()));
  Print(name, v);
  return v;
}

TEST(AnalyzePackage, LooseLevel) {
  View want;
  want.layout = "loose";
  want.root = "MyLevel";
  want.start = "MyLevel/level1.scn";
  want.display = "level1";
  want.levels = {"MyLevel/level1.scn v22 valid world=world1.grf in_mod", "MyLevel/notes/old.scn v0 invalid in_mod"};
  // door.asa is expected twice: the layout puts it in data, and the anim rule adds a second
  // placement without removing the first, although its action is called move. Placements come out
  // sorted by target ignoring case, so anim/door.asa precedes door.asa.
  want.runtime = {"data/anim/door.asa <- MyLevel/door.asa [heuristic]",
                  "data/door.asa <- MyLevel/door.asa [archive layout]",
                  "data/level1.scn <- MyLevel/level1.scn [archive layout]",
                  "data/notes/old.scn <- MyLevel/notes/old.scn [archive layout]",
                  "data/world1.grf <- MyLevel/world1.grf [archive layout]"};
  // The readme sends level1.scn to the place it already has, so its placement above keeps the
  // archive layout origin while the action carries the readme's.
  want.actions = {"root MyLevel ->  [archive layout] the folder of the level files",
                  "move MyLevel/level1.scn -> data/level1.scn [README] MyLevel/Readme.txt, sentence 1",
                  "move MyLevel/door.asa -> data/anim/door.asa [heuristic] the game reads animation scripts from the "
                  "anim folder only"};
  // The scene with the bad magic is reported and listed as invalid with version 0, yet it is still
  // placed like the other files of the folder.
  want.warnings = {"not_a_scene: MyLevel/notes/old.scn"};
  want.dependencies = {"KRV recommended (MyLevel/Readme.txt, sentence 2)"};
  want.features = {"anim scripts supported"};
  want.directories = {"anim"};
  want.readmes = {"MyLevel/Readme.txt"};
  ExpectSame(Analyze("loose level",
                     Package({{"MyLevel/level1.scn", Fixture("scene_v22.scn")},
                              {"MyLevel/world1.grf", "GRF"},
                              {"MyLevel/door.asa", "anim"},
                              {"MyLevel/Readme.txt", "Copy level1.scn into the data folder. KRV is recommended.\r\n"},
                              {"MyLevel/notes/old.scn", Fixture("scene_bad_magic.scn")}})),
             want);
}

TEST(AnalyzePackage, DataFolderMod) {
  View want;
  want.layout = "data_folder";
  want.root = "Pack";
  want.start = "Pack/data/a.scn";
  want.display = "a";
  // b.scn has no version, which shows as version 0 and is still valid, unlike a scene with a bad
  // magic. c.scn lies beside data, so it is marked auxiliary but stays part of the mod.
  want.levels = {"Pack/data/a.scn v22 valid world=world1.grf in_mod", "Pack/data/b.scn v0 valid in_mod",
                 "Pack/extra/c.scn v22 valid world=world1.grf in_mod auxiliary(outside the mod's data folder)"};
  // The same 24 bit bitmap is active in texhw and inactive in Map, where an 8 bit uncompressed BMP
  // is needed. The TGA in Map is inactive as well but is not counted in the warning. A file
  // outside data keeps its path below the root, so c.scn goes to extra.
  want.runtime = {"data/a.scn <- Pack/data/a.scn [archive layout]",
                  "data/b.scn <- Pack/data/b.scn [archive layout]",
                  "data/Map/grass.bmp <- Pack/data/Map/grass.bmp [archive layout]",
                  "data/Map/leaf.tga <- Pack/data/Map/leaf.tga [archive layout] inactive",
                  "data/Map/stone.bmp <- Pack/data/Map/stone.bmp [archive layout] inactive",
                  "data/texhw/rock.bmp <- Pack/data/texhw/rock.bmp [archive layout]",
                  "extra/c.scn <- Pack/extra/c.scn [archive layout]"};
  want.actions = {"root Pack ->  [archive layout] the folder that holds data"};
  want.warnings = {
      "no_restart: the readme says Restart Level does not work in the original game; here it restarts the level whole",
      "texture_unusable: 1 not 8 bit uncompressed BMP, first Pack/data/Map/stone.bmp"};
  // The short name CE in the readme is enough to identify the dependency, and the word Requires
  // sets its strength.
  want.dependencies = {"Dravenholt CE required (Pack/docs/readme.txt, sentence 1)"};
  want.directories = {"texhw"};
  want.readmes = {"Pack/docs/readme.txt"};
  ExpectSame(Analyze("data-folder mod",
                     Package({{"Pack/data/a.scn", Fixture("scene_v22.scn")},
                              {"Pack/data/b.scn", Fixture("scene_no_version.scn")},
                              {"Pack/data/texhw/rock.bmp", Bmp(24)},
                              {"Pack/data/Map/stone.bmp", Bmp(24)},
                              {"Pack/data/Map/grass.bmp", Bmp(8)},
                              {"Pack/data/Map/leaf.tga", Tga()},
                              {"Pack/extra/c.scn", Fixture("scene_v22.scn")},
                              {"Pack/docs/readme.txt", "Requires the CE patch. The level cannot be restarted."}})),
             want);
}

TEST(AnalyzePackage, FanMissionWithFmIni) {
  View want;
  want.layout = "fan_mission";
  want.root = "FM";
  want.start = "FM/b.scn";
  want.display = "FM";
  // StartLevel puts b.scn at the head of the list although a.scn sorts first; the other scene
  // beside it then counts as another state of it.
  want.levels = {"FM/b.scn v22 valid world=world1.grf start in_mod",
                 "FM/a.scn v22 valid world=world1.grf in_mod auxiliary(another state of b.scn)"};
  // wind.kva is placed because it lies in the mission's folder, even though its content fails as a
  // sound pack below. load.tga is found as a loading picture but gets no placement.
  want.runtime = {"data/a.scn <- FM/a.scn [archive layout]", "data/b.scn <- FM/b.scn [archive layout]",
                  "data/music.kva <- FM/music.kva [archive layout]", "data/wind.kva <- FM/wind.kva [archive layout]"};
  want.actions = {"root FM ->  [fm.ini] the folder of fm.ini"};
  // The ini text holds one cause for each of these, in this order: a line that is no setting, a
  // file that is no sound pack, a picture that is missing, a section for a scene the package
  // lacks, and a repeated key.
  want.warnings = {"config_malformed_lines: FM/fm.ini: 1", "config_kva_unusable: AmbientKVA+=wind.kva (not_a_kva)",
                   "config_loading_image: [c.scn] LoadingImage=c.tga (missing)", "config_level_absent: [c.scn]",
                   "config_twice: FM/fm.ini: EnhancedSky"};
  want.dependencies = {"Dravenholt CE mentioned (FM/fm.ini)"};
  want.features = {"StartLevel supported", "extra sound files (KVA) supported", "LoadingImage supported",
                   "WinMovie supported",   "EnhancedSky mapped",                 "MaxActiveAi mapped"};
  // Of the two EnhancedSky lines the first value, 1, is kept; the second shows up as the
  // config_twice warning and has no line here. MaxActiveAi=5 is mapped to the named mode enhanced,
  // not to a number.
  want.settings = {"FM/fm.ini [General] StartLevel=b.scn applied",
                   "FM/fm.ini [General] WinMovie=0 applied",
                   "FM/fm.ini [General] StreamKVA=music.kva applied",
                   "FM/fm.ini [General] EnhancedSky=1 mapped enhanced_sky=1 (with a hardware renderer)",
                   "FM/fm.ini [b.scn] LoadingImage=load applied",
                   "FM/fm.ini [b.scn] AmbientKVA+=wind.kva applied",
                   "FM/fm.ini [c.scn] LoadingImage=c.tga applied",
                   "FM/fm.ini [c.scn] MaxActiveAi=5 mapped active_ai=enhanced"};
  want.overrides = {"enhanced_sky=1 (fm.ini: EnhancedSky)", "active_ai=enhanced (fm.ini: MaxActiveAi)"};
  want.audio = {"stream [] =music.kva -> FM/music.kva ready", "ambient [b.scn] +=wind.kva ->  not_a_kva"};
  // The declared name load has no extension and still resolves to load.tga. The missing picture
  // keeps its declared name with an empty file.
  want.pictures = {"[b.scn] load -> FM/load.tga ready", "[c.scn] c.tga ->  missing"};
  want.configs = {"fm.ini FM/fm.ini used"};
  ExpectSame(Analyze("fan mission",
                     Package({{"FM/fm.ini",
                               "[General]\nStartLevel=b.scn\nWinMovie=0\nStreamKVA=music.kva\nEnhancedSky=1\n"
                               "EnhancedSky=0\nbroken line\n[b.scn]\nLoadingImage=load\nAmbientKVA+=wind.kva\n"
                               "[c.scn]\nLoadingImage=c.tga\nMaxActiveAi=5\n"},
                              {"FM/a.scn", Fixture("scene_v22.scn")},
                              {"FM/b.scn", Fixture("scene_v22.scn")},
                              {"FM/music.kva", kKva},
                              {"FM/wind.kva", "not a sound pack"},
                              {"FM/load.tga", Tga()}})),
             want);
}

TEST(AnalyzePackage, ModTreeWithKvModIni) {
  View want;
  want.layout = "mod_tree";
  // FMPath=fms and ActiveFM=Lost join to fms/Lost below the folder of kv_mod.ini, and matching
  // ignores case, which gives Mod/fms/lost.
  want.root = "Mod/fms/lost";
  want.start = "Mod/fms/lost/level.scn";
  want.display = "lost";
  want.levels = {"Mod/fms/lost/level.scn v22 valid world=world1.grf start in_mod",
                 "Mod/fms/other/x.scn v22 valid world=world1.grf auxiliary(another state of level.scn)"};
  // Both the fan mission and the top layer carry texhw/a.tga. The UberModPaths layer comes before
  // the active fan mission, so its copy takes the target and the other gets no placement. x.scn
  // lies in neither the root nor a layer and is not placed.
  want.runtime = {"data/level.scn <- Mod/fms/lost/level.scn [archive layout]",
                  "data/sky/night.sky <- Mod/extra/data/sky/night.sky [archive layout]",
                  "data/texhw/a.tga <- Mod/top/data/texhw/a.tga [archive layout]"};
  want.actions = {"root Mod/fms/lost ->  [kv_mod.ini] kv_mod.ini: ActiveFM=Lost, FMPath=fms",
                  "layer Mod/top ->  [kv_mod.ini] UberModPaths: before the active fan mission",
                  "layer Mod/extra ->  [kv_mod.ini] ModPaths: after the active fan mission"};
  // The bad part of ModPaths is refused alone: extra, named beside it, still becomes a layer, and
  // the setting line keeps the whole value.
  want.warnings = {"config_unsafe_path: ModPaths=../evil"};
  want.dependencies = {"Dravenholt CE mentioned (Mod/fms/lost/fm.ini)"};
  // The sky features come from the content of night.sky, Type = Stars and BlendMode = 2X_ADD. Each
  // has a state of its own, so an unsupported one does not change the others.
  want.features = {"StartLevel supported", "ModPaths supported", "CE_SKY supported", "CE_SKY_STARS unsupported",
                   "CE_SKY_2X supported"};
  want.required = {"CE_SKY", "CE_SKY_STARS", "CE_SKY_2X"};
  want.settings = {"Mod/fms/lost/fm.ini [General] StartLevel=level.scn applied",
                   "Mod/kv_mod.ini [Paths] FMPath=fms applied",
                   "Mod/kv_mod.ini [Paths] ModPaths=extra + ../evil applied",
                   "Mod/kv_mod.ini [Paths] UberModPaths=top applied",
                   "Mod/kv_mod.ini [FM] ActiveFM=Lost applied"};
  want.directories = {"texhw"};
  want.configs = {"fm.ini Mod/fms/lost/fm.ini used", "kv_mod.ini Mod/kv_mod.ini used"};
  want.scripts = {"Mod/extra/scripts/help.nut", "Mod/fms/lost/scripts/door.nut"};
  ExpectSame(Analyze("mod tree",
                     Package({{"Mod/kv_mod.ini", "[Paths]\nFMPath=fms\nModPaths=extra + ../evil\nUberModPaths=top\n"
                                                 "[FM]\nActiveFM=Lost\n"},
                              {"Mod/fms/lost/level.scn", Fixture("scene_v22.scn")},
                              {"Mod/fms/lost/fm.ini", "[General]\nStartLevel=level.scn\n"},
                              {"Mod/fms/lost/data/texhw/a.tga", Tga()},
                              {"Mod/fms/lost/scripts/door.nut", "class Door {}"},
                              {"Mod/extra/data/sky/night.sky", "Type = Stars\nBlendMode = 2X_ADD\n"},
                              {"Mod/extra/scripts/help.nut", "class Help {}"},
                              {"Mod/top/data/texhw/a.tga", Tga()},
                              {"Mod/fms/other/x.scn", Fixture("scene_v22.scn")}})),
             want);
}

TEST(AnalyzePackage, KrvPackage) {
  View want;
  want.layout = "loose";
  want.root = "krvpack";
  want.start = "krvpack/be.scn";
  want.display = "be";
  want.levels = {"krvpack/be.scn v22 valid world=world1.grf in_mod"};
  // The patch folders land in a lower case maps folder beside data, not below it. The ini files
  // inside them get no placement.
  want.runtime = {"data/be.scn <- krvpack/be.scn [archive layout]",
                  "maps/LBG/be.tga <- krvpack/MAPS/LBG/be.tga [archive layout]",
                  "maps/LVL/rain.kva <- krvpack/MAPS/LVL/rain.kva [archive layout]"};
  want.actions = {"root krvpack ->  [archive layout] the folder of the level files"};
  want.warnings = {"config_kva_unusable: Ambient=../x.kva (unsafe)"};
  want.dependencies = {"KRV required (krvpack/readme.txt, sentence 1)"};
  // Unsupported features are listed along with the supported ones and do not keep the level from
  // being valid.
  want.features = {"extra sound files (KVA) supported", "LoadingImage supported", "KRV_LOADING_PICTURE supported",
                   "KRV_LEVEL_SOUNDS supported",        "KRV_MAP supported",      "KRV_JUMPS unsupported",
                   "KRV_SETTINGS unsupported"};
  want.required = {"KRV_LOADING_PICTURE", "KRV_LEVEL_SOUNDS", "KRV_MAP", "KRV_JUMPS", "KRV_SETTINGS"};
  // rain.kva is named without a folder and is found beside the ini that names it, in MAPS/LVL. A
  // path that climbs out with ../ is marked unsafe and has no file.
  want.audio = {"stream [be.scn] +=rain.kva -> krvpack/MAPS/LVL/rain.kva ready", "ambient [be.scn] +=../x.kva ->  unsafe"};
  // No setting names this picture: it is matched by be.tga sharing its name with be.scn, so its
  // own path stands in the declared field.
  want.pictures = {"[be.scn] krvpack/MAPS/LBG/be.tga -> krvpack/MAPS/LBG/be.tga ready"};
  want.directories = {"maps"};
  want.readmes = {"krvpack/readme.txt"};
  ExpectSame(Analyze("KRV package",
                     Package({{"krvpack/be.scn", Fixture("scene_v22.scn")},
                              {"krvpack/readme.txt", "Requires the KRV patch."},
                              {"krvpack/MAPS/LBG/be.tga", Tga()},
                              {"krvpack/MAPS/LVL/be.ini", "[AdditiveKVAFilenames]\nStream=rain.kva\nAmbient=../x.kva\n"},
                              {"krvpack/MAPS/LVL/rain.kva", kKva},
                              {"krvpack/MAPS/JMP/be.ini", "[x]\n"},
                              {"krvpack/KRVconfig.ini", "[Game]\nGravity=9.81\nGameDifficulty=2\n"}})),
             want);
}

TEST(AnalyzePackage, CeSettingsPackage) {
  View want;
  want.layout = "data_folder";
  want.root = "ce";
  want.start = "ce/data/level.scn";
  want.display = "level";
  want.levels = {"ce/data/level.scn v22 valid world=world1.grf in_mod"};
  want.runtime = {"data/level.scn <- ce/data/level.scn [archive layout]",
                  "data/menu/title.tga <- ce/data/menu/title.tga [archive layout] inactive"};
  want.actions = {"settings ce/dravenholt.ini ->  [dravenholt.ini] read for this package only, never copied",
                  "root ce ->  [archive layout] the folder that holds data"};
  // The wording "Tested with" gives the weaker need recommended, where "Requires" in the other
  // readmes gives required.
  want.dependencies = {"Dravenholt CE recommended (ce/readme.txt, sentence 1)"};
  // The required features take their states from the feature table.
  want.features = {"MeshHeapSize mapped", "EnhancedSky mapped", "CE_EXTENDED_AI unsupported",
                   "CE_MENU_FILES not_required"};
  want.required = {"CE_EXTENDED_AI", "CE_MENU_FILES"};
  // Nothing from dravenholt.hd.ini is expected here, because the file with the exact name is the
  // one used. FOV and the kelvo.ini entry are left to the player, and the unknown PageSize is
  // listed without an override or a limit.
  want.settings = {
      "ce/dravenholt.ini [Game] EnableAiActivityEx=1 required CE_EXTENDED_AI=",
      "ce/dravenholt.ini [Memory] MeshHeapSize=64 session_limit mesh_heap_mb=64 (for this session)",
      "ce/dravenholt.ini [General] EnhancedSky=1 mapped enhanced_sky=1 (with a hardware renderer)",
      "ce/dravenholt.ini [General] FOV=90 user_choice (the player's field of view stays)",
      "ce/dravenholt.ini [General] PageSize=3 unknown",
      "ce/kelvo.ini [Game] Full Screen=1 user_choice (the player's own game settings stay)"};
  want.overrides = {"enhanced_sky=1 (dravenholt.ini: EnhancedSky)"};
  want.limits = {"mesh_heap_mb=64 (dravenholt.ini: MeshHeapSize)"};
  want.directories = {"menu"};
  want.configs = {"dravenholt.ini ce/dravenholt.hd.ini", "dravenholt.ini ce/dravenholt.ini used", "kelvo.ini ce/kelvo.ini"};
  want.readmes = {"ce/readme.txt"};
  ExpectSame(Analyze("CE settings package",
                     Package({{"ce/data/level.scn", Fixture("scene_v22.scn")},
                              {"ce/dravenholt.ini", "[Game]\nEnableAiActivityEx=1\n[Memory]\nMeshHeapSize=64\n"
                                                    "[General]\nEnhancedSky=1\nFOV=90\nPageSize=3\n"},
                              {"ce/dravenholt.hd.ini", "[Game]\nEnableWoodSapParticles=1\n"},
                              {"ce/data/menu/title.tga", Tga()},
                              {"ce/kelvo.ini", "[Game]\nFull Screen=1\n"},
                              {"ce/readme.txt", "Tested with Dravenholt CE."}})),
             want);
}

TEST(AnalyzePackage, LayoutsAndRoots) {
  const std::string scene = Fixture("scene_v22.scn");
  const std::string kva = kKva;
  // A fan mission needs an fm.ini with a scene beside it: two such folders fall back to the loose
  // layout, and so does an fm.ini alone in cfg. An active name that could fit both X/Lost and
  // Y/Lost is reported as missing instead of guessed, and the first scene folder becomes the root.
  // Game sounds make a mod tree standalone when they lie outside the active fan mission, not when
  // they lie inside it.
  const struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    const char *layout, *root;
    Lines warnings;
  } cases[] = {
      {"empty", {}, "unknown", "", {}},
      {"loose maps", {{"maps/level.scn", scene}}, "loose", "maps", {}},
      {"data folder", {{"MyMod/data/level.scn", scene}}, "data_folder", "MyMod", {}},
      {"a folder below data is loose", {{"data/levels/a.scn", scene}}, "loose", "data/levels", {}},
      {"data wins over a shallower folder", {{"A/level.scn", scene}, {"B/data/level.scn", scene}}, "data_folder", "B", {}},
      {"two fan missions",
       {{"x/fm.ini", ""}, {"x/a.scn", scene}, {"y/fm.ini", ""}, {"y/b.scn", scene}},
       "loose", "x", {"config_several_fan_missions: x/fm.ini, y/fm.ini"}},
      {"an fm.ini without scenes beside it", {{"cfg/fm.ini", "[General]"}, {"lv/a.scn", scene}}, "loose", "lv", {}},
      {"an fm.ini in docs is no settings file", {{"m/docs/fm.ini", ""}, {"m/a.scn", scene}}, "loose", "m", {}},
      {"active fan mission found ignoring case",
       {{"kv_mod.ini", "[FM]\nActiveFM=FMs/Lost"}, {"fms/lost/a.scn", scene}}, "mod_tree", "fms/lost", {}},
      {"two folders of the active name",
       {{"kv_mod.ini", "[FM]\nActiveFM=FMs/Lost"}, {"X/Lost/a.scn", scene}, {"Y/Lost/b.scn", scene}},
       "loose", "X/Lost", {"config_active_fm_missing: FMs/Lost"}},
      {"an unsafe active fan mission",
       {{"kv_mod.ini", "[FM]\nActiveFM=../Lost"}, {"Lost/a.scn", scene}}, "loose", "Lost",
       {"config_unsafe_path: kv_mod.ini"}},
      {"a mod tree carrying the game",
       {{"g/kv_mod.ini", "[FM]\nActiveFM=fm1"}, {"g/fm1/a.scn", scene}, {"g/data/sounds/a.kva", kva}},
       "standalone", "g/fm1", {}},
      {"the game's sounds inside the fan mission",
       {{"g/kv_mod.ini", "[FM]\nActiveFM=data"}, {"g/data/a.scn", scene}, {"g/data/sounds/a.kva", kva}},
       "mod_tree", "g/data", {}},
      {"several kv_mod.ini",
       {{"a/kv_mod.ini", "[FM]\nActiveFM=f"}, {"b/kv_mod.ini", ""}, {"a/f/x.scn", scene}},
       "mod_tree", "a/f", {"config_several_kv_mod: a/kv_mod.ini, b/kv_mod.ini"}},
      {"a readme that names the mod folder",
       {{"readme.txt", "Put the Lost folder into the mods folder."}, {"pack/Lost/a.scn", scene}, {"other/b.scn", scene}},
       "fan_mission", "pack/Lost", {}},
      {"two engine files of one depth",
       {{"a/dravenholt.ini", ""}, {"b/dravenholt.ini", ""}, {"a/x.scn", scene}},
       "loose", "a", {"config_several_engine_files: a/dravenholt.ini, b/dravenholt.ini"}},
  };
  for (const auto &c : cases) {
    // The temporary Package lives until the end of this statement, so its source stays valid while
    // the analysis runs.
    const PackageAnalysis a = AnalyzePackage(Package(c.files).source());
    EXPECT_EQ(a.layout_type, c.layout) << c.what;
    EXPECT_EQ(a.mod_root, c.root) << c.what;
    Lines warnings;
    for (const auto &w : a.warnings) warnings.push_back(w.code + ": " + w.detail);
    // The lists are compared whole and in order, so a row with {} also states that no warning may
    // appear.
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
}

TEST(AnalyzePackage, EngineFileChoice) {
  const std::string scene = Fixture("scene_v22.scn");
  // The scene added to p is the same in each case, so the outcomes differ through the engine files
  // and the readme. An empty return means that no engine file was marked used.
  auto engine = [&](std::vector<std::pair<std::string, std::string>> files) {
    files.push_back({"p/a.scn", scene});
    std::string used;
    for (const auto &c : AnalyzePackage(Package(files).source()).configs) {
      if (c.used && c.kind == kSettingDravenholtIni) used = c.file;
    }
    return used;
  };
  EXPECT_EQ(engine({{"dravenholt.hd.ini", ""}, {"p/dravenholt.ini", ""}}), "p/dravenholt.ini")
      << "the exact name wins although deeper";
  EXPECT_EQ(engine({{"dravenholt.hd.ini", ""}, {"p/dravenholt.ini", ""},
                    {"readme.txt", "Read dravenholt.hd.ini before you play."}}),
            "dravenholt.hd.ini")
      << "a readme's choice wins";
  // Neither file has the exact name, so depth decides: the one at the top beats the one in x,
  // although that one is listed first.
  EXPECT_EQ(engine({{"x/dravenholt.a.ini", ""}, {"dravenholt.b.ini", ""}}), "dravenholt.b.ini") << "the shallower";
}

TEST(AnalyzePackage, ScenesPastTheSixtyFourthAreCounted) {
  const std::string scene = Fixture("scene_v22.scn");
  std::vector<std::pair<std::string, std::string>> files;
  // Numbering from 100 gives names of equal length, s100 to s165, so their text order is also
  // their number order.
  for (int i = 0; i < 66; ++i) files.push_back({"lv/s" + std::to_string(100 + i) + ".scn", scene});
  const PackageAnalysis a = AnalyzePackage(Package(files).source());
  EXPECT_EQ(a.levels.size(), 64u);
  ASSERT_FALSE(a.warnings.empty());
  // Of 66 scenes the cap of 64 leaves out 2, and that count is the whole detail of the warning,
  // which comes last.
  EXPECT_EQ(a.warnings.back().code, "levels_left_out");
  EXPECT_EQ(a.warnings.back().detail, "2");
  // With exactly 64 scenes the cap is reached but nothing is left out, so the warning must not
  // appear.
  files.pop_back();
  files.pop_back();
  for (const auto &w : AnalyzePackage(Package(files).source()).warnings) EXPECT_NE(w.code, "levels_left_out");
}

TEST(AnalyzePackage, SzddSceneIsJudgedExpanded) {
  if (std::system("test -x /usr/bin/mscompress") != 0) GTEST_SKIP() << "mscompress is not installed (scripts/setup.sh)";
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_analysis";
  {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before mscompress reads it.
    std::ofstream(folder + "/packed.scn", std::ios::binary) << Fixture("scene_v22.scn");
  }
  // An output left by an earlier run is removed first, so the file read next comes from this run.
  ASSERT_EQ(std::system(("cd '" + folder + "' && rm -f packed.scn_ && /usr/bin/mscompress packed.scn").c_str()), 0);
  std::ifstream in(folder + "/packed.scn_", std::ios::binary);
  std::stringstream packed;
  packed << in.rdbuf();
  // Had the scene been stored unchanged, the checks on the first level would pass without any
  // expansion, so the bytes must differ.
  ASSERT_NE(packed.str(), Fixture("scene_v22.scn"));
  // a.scn holds the real compressed data, while b.scn carries the SZDD signature followed by 60
  // letters that do not expand to a scene.
  const PackageAnalysis a =
      AnalyzePackage(Package({{"lv/a.scn", packed.str()}, {"lv/b.scn", "SZDD\x88\xf0\x27\x33" + std::string(60, 'x')}})
                         .source());
  ASSERT_EQ(a.levels.size(), 2u);
  EXPECT_TRUE(a.levels[0].valid);
  EXPECT_EQ(a.levels[0].scene_version, 22);
  EXPECT_EQ(a.levels[0].worlds, (Lines{"world1.grf"}));
  EXPECT_FALSE(a.levels[1].valid) << "an expansion that fails leaves no scene";
}

TEST(AnalyzePackage, TwoAnalysesAtOnce) {
  const Package mod({{"Mod/kv_mod.ini", "[Paths]\nModPaths=extra\n[FM]\nActiveFM=fm"},
                     {"Mod/fm/a.scn", Fixture("scene_v22.scn")},
                     {"Mod/extra/data/texhw/t.tga", Tga()},
                     {"Mod/fm/fm.ini", "[General]\nStartLevel=a.scn\n[a.scn]\nLoadingImage=x.tga"}});
  const Package loose({{"l/a.scn", Fixture("scene_v22.scn")}, {"l/readme.txt", "KRV is required."}});
  // The expected texts are computed one after the other before a thread starts, so no parallel
  // analysis can affect them.
  const std::string want_mod = WorldlessText(AnalyzePackage(mod.source()));
  const std::string want_loose = WorldlessText(AnalyzePackage(loose.source()));
  std::string got_mod, got_loose;
  // Each thread writes its own string and reads its own package, so a changed text points to state
  // shared inside the analysis. The text of the last of the 50 rounds is the one compared.
  std::thread first([&] {
    for (int i = 0; i < 50; ++i) got_mod = WorldlessText(AnalyzePackage(mod.source()));
  });
  std::thread second([&] {
    for (int i = 0; i < 50; ++i) got_loose = WorldlessText(AnalyzePackage(loose.source()));
  });
  // Both threads must be joined before their strings are read, and destroying a thread that is
  // still joinable would end the program.
  first.join();
  second.join();
  EXPECT_EQ(got_mod, want_mod);
  EXPECT_EQ(got_loose, want_loose);
  // If both packages gave the same text, a mix-up between the two threads would go unseen.
  EXPECT_NE(want_mod, want_loose);
}

}  // namespace
