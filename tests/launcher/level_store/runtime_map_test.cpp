/*
 * Fills package analyses by hand and compares the map text made from them byte for byte, so a
 * change to a line's format or order has to be made here too. Further checks cover separators
 * inside fields, where a package's files may be placed, and which names are reserved for generated
 * files. The last test closes the circle: it writes a map into a package folder and lets the play
 * side activate levels from it. That activation is state shared between calls, so each one is
 * ended before the next begins.
 */
#include "runtime_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dvh_custom_level.h"
#include "record_file.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// Most lists pair an entry that must reach the map with one that must be dropped or rewritten, so
// one comparison covers both sides of each rule.
PackageAnalysis Full() {
  PackageAnalysis a;
  LevelInfo in, out;
  in.scn = "FM/b.scn";
  in.in_active_mod = true;
  out.scn = "other/c.scn";
  a.levels = {in, out};
  // The last flag decides: x.tga has it false and gets no file line, while the two origins are
  // treated alike.
  a.runtime = {{"data/b.scn", "FM/b.scn", kOriginArchiveLayout, true},
               {"data/menu/x.tga", "FM/x.tga", kOriginArchiveLayout, false},
               {"data/texhw/t.dds", "FM/t.dds", kOriginReadme, true}};
  // The state must be exactly "ready"; "Ready" and "ready " are both dropped. The flag picks the
  // line, `kva=` for false and `kva+` for true, and an empty scene is written as `*`.
  a.audio = {{kAudioStream, "", false, "m.kva", "FM/m.kva", "ready"},
             {kAudioAmbient, "b.scn", true, "w.kva", "FM/w.kva", "ready"},
             {kAudioEffects, "", false, "e.kva", "FM/e.kva", "Ready"},
             {kAudioEffects, "", false, "f.kva", "FM/f.kva", "ready "}};
  // The number in the picture's file name is its position in this list, not a count of the ready
  // ones: a.scn uses up 0 without a line, so b.scn gets loading1.tga.
  a.loading_images = {{"a.scn", "a", "", "missing"}, {"b.scn", "b", "FM/b.tga", "ready"},
                      {"c.scn", "c", "FM/c.tga", "ready"}};
  a.session_overrides = {{"enhanced_sky", "1|x", "fm.ini: EnhancedSky"}};
  a.session_limits = {{"terrain_nodes", -5, "fm.ini: ExtraTerrainNodes"}};
  a.skip_win_movie = true;
  a.scripts = {"FM/scripts/door.nut"};
  // The bar, tab and newline inside these fields each become a space, and the scene loses its
  // folder. An empty field stays as two bars in a row, which keeps the number in its place.
  a.script_references = {{"FM/b.scn", "Door|Cls\tX", "gate\n1", 1}, {"FM/b.scn", "Lift", "", 0}};
  a.level_scripts = {{"FM/b.scn", "FM/scripts/door.nut"}};
  a.action_types = {105};
  // The two spellings of the sky feature fold into one `need sky`, and the lines come out sorted,
  // full_restart before sky.
  a.required_features = {"ce_sky", "CE_SKY", "CE_FULL_RESTART"};
  return a;
}

TEST(RuntimeMap, Texts) {
  EXPECT_EQ(RuntimeMap(PackageAnalysis(), {}), "dravenholt-runtime 1\n");
  const std::vector<LevelVerdict> verdicts = {{"FM/b.scn", "READY", true, false, {}, {}, {}, "ready", {}}};
  EXPECT_EQ(RuntimeMap(Full(), verdicts),
            "dravenholt-runtime 1\n"
            "scene FM/b.scn\n"
            "compat FM/b.scn|ready\n"
            "file data/b.scn|FM/b.scn\n"
            "file data/texhw/t.dds|FM/t.dds\n"
            "kva= stream|*|FM/m.kva\n"
            "kva+ ambient|b.scn|FM/w.kva\n"
            "loading b.scn|.runtime/loading1.tga\n"
            "loading c.scn|.runtime/loading2.tga\n"
            "set enhanced_sky|1 x\n"
            "limit terrain_nodes|-5\n"
            "skip win\n"
            "nut FM/scripts/door.nut\n"
            "script b.scn|Door Cls X|gate 1|1\n"
            "script b.scn|Lift||0\n"
            "uses b.scn|FM/scripts/door.nut\n"
            "action 105\n"
            "need full_restart\n"
            "need sky\n");
}

TEST(RuntimeMap, FieldsNeverSplitTheLinesThePlaySideReads) {
  PackageAnalysis a;
  // Each separator becomes one space, so the return and newline leave two in a row.
  a.audio = {{kAudioStream, "lv|el\r\n.scn", false, "m.kva", "FM/m.kva", "ready"}};
  // The length is given because the text holds a zero byte; without it the string would end after
  // "b".
  a.loading_images = {{std::string("b\0.scn", 6), "b", "FM/b.tga", "ready"}};
  const std::string map = RuntimeMap(a, {});
  EXPECT_EQ(map, std::string("dravenholt-runtime 1\nkva= stream|lv el  .scn|FM/m.kva\nloading b .scn|.runtime/loading0.tga\n"));
}

TEST(RuntimeMap, PlacementChecks) {
  const std::vector<PackageFile> files = {{"FM/b.scn", 1}, {"FM/x.tga", 1}, {"FM/m.kva", 1}, {"FM/b.tga", 1}};
  // A pass returns "safe:" plus the problem text, so expecting exactly "safe:" also proves that
  // "before" was cleared. A refusal returns the problem alone.
  auto check = [&](std::vector<RuntimeFile> runtime, std::vector<AudioPack> audio = {},
                   std::vector<LoadingImage> pictures = {}) {
    PackageAnalysis a;
    a.runtime = std::move(runtime);
    a.audio = std::move(audio);
    a.loading_images = std::move(pictures);
    std::string problem = "before";
    const bool safe = RuntimeIsSafe(a, files, problem);
    return safe ? std::string("safe:") + problem : problem;
  };
  const RuntimeFile good{"data/b.scn", "FM/b.scn", kOriginArchiveLayout, true};
  EXPECT_EQ(check({good, {"data/menu/x.tga", "FM/x.tga", kOriginArchiveLayout, false}}), "safe:");
  const struct {
    const char *what;
    RuntimeFile file;
  } refused[] = {
      {"no folder", {"b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
      {"an empty segment", {"data//b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
      {"a dot segment", {"data/./b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
      {"climbs out", {"data/../b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
      {"absolute", {"/data/b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
      {"a program", {"data/run.EXE", "FM/b.scn", kOriginArchiveLayout, false}},
      {"no type", {"data/readme", "FM/b.scn", kOriginArchiveLayout, true}},
      {"a source the package lacks", {"data/c.scn", "FM/c.scn", kOriginArchiveLayout, true}},
      {"the same target in other case", {"DATA/B.SCN", "FM/b.scn", kOriginArchiveLayout, true}},
      {"a backslash", {"data\\b.scn", "FM/b.scn", kOriginArchiveLayout, true}},
  };
  // The good file goes first so that DATA/B.SCN has something to collide with. The problem names
  // the target even when the source is at fault: data/c.scn, not FM/c.scn.
  for (const auto &r : refused) EXPECT_EQ(check({good, r.file}), r.file.target) << r.what;
  // A pack that is not ready may have an empty source; a ready one must name a file of the
  // package, and is reported by that source.
  EXPECT_EQ(check({good}, {{kAudioStream, "", false, "m", "", "missing"}}), "safe:");
  EXPECT_EQ(check({good}, {{kAudioStream, "", false, "m", "FM/other.kva", "ready"}}), "FM/other.kva");
  EXPECT_EQ(check({good}, {}, {{"b.scn", "b", "FM/b.tga", "ready"}, {"c.scn", "c", "FM/c.tga", "ready"}}), "FM/c.tga");

  // A trailing dot is enough to pass, while a name without a dot is refused.
  EXPECT_TRUE(IsGamePath("a/b."));
  EXPECT_FALSE(IsGamePath("a/readme"));
  EXPECT_FALSE(IsGamePath("a/x.ScR"));
  EXPECT_FALSE(IsGamePath("a/settings.ini"));
  EXPECT_TRUE(IsGamePath("a/x.bmp"));
  EXPECT_EQ(LoadingPictureFile(0), ".runtime/loading0.tga");
  EXPECT_EQ(LoadingPictureFile(12), ".runtime/loading12.tga");
  for (const char *yes : {"RUNTIME.MAP", ".runtime", ".Runtime/x/y", "manifest.json", "External.Link"}) {
    EXPECT_TRUE(IsGeneratedPath(yes)) << yes;
  }
  // Reserved names count at the top of the package and as whole components, so a longer name or
  // one in a subfolder is free.
  for (const char *no : {".runtimes/x", "runtime.map.bak", "sub/external.link", "sub/.runtime/x"}) {
    EXPECT_FALSE(IsGeneratedPath(no)) << no;
  }
}

// The play side reads the map written here: its scenes and their compatibility.
TEST(RuntimeMap, ThePlaySideReadsTheMap) {
  zel_test::TempDir user("dvh-map-user");
  const fs::path package = user.path() / "custom_levels" / "pkg";
  fs::create_directories(package / "FM");
  std::ofstream(package / "FM" / "b.scn", std::ios::binary) << std::string(64, 's');
  std::ofstream(package / "FM" / "c.scn", std::ios::binary) << std::string(64, 's');
  PackageAnalysis a;
  LevelInfo b, c;
  b.scn = "FM/b.scn";
  b.in_active_mod = true;
  c.scn = "FM/c.scn";
  c.in_active_mod = true;
  a.levels = {b, c};
  // Both verdicts say READY and differ in the later text, which is the one the compat line
  // carries.
  const std::vector<LevelVerdict> verdicts = {{"FM/b.scn", "READY", true, false, {}, {}, {}, "limited", {}},
                                              {"FM/c.scn", "READY", true, false, {}, {}, {}, "ready", {}}};
  ASSERT_TRUE(WriteRecordBeneath(package, "runtime.map", RuntimeMap(a, verdicts), false));
  // Zeroing leaves play_anyway at 0, which the refusal of the limited level below depends on.
  dvh_custom_level_request_t request{};
  std::snprintf(request.package, sizeof request.package, "%s", "pkg");
  std::snprintf(request.scene, sizeof request.scene, "%s", "FM/b.scn");
  char message[256] = {};
  ASSERT_EQ(dvh_custom_level_activate(user.path().c_str(), &request, message, sizeof message), 1) << message;
  EXPECT_EQ(std::string(dvh_custom_level_compat_name()), "limited");
  // A limited level can be activated; it is the start that is refused without consent.
  EXPECT_EQ(dvh_custom_level_admit_start(message, sizeof message), 0) << "limited without Play Anyway";
  dvh_custom_level_deactivate();
  std::snprintf(request.scene, sizeof request.scene, "%s", "FM/c.scn");
  ASSERT_EQ(dvh_custom_level_activate(user.path().c_str(), &request, message, sizeof message), 1) << message;
  EXPECT_EQ(std::string(dvh_custom_level_compat_name()), "ready");
  EXPECT_EQ(dvh_custom_level_admit_start(message, sizeof message), 1) << message;
  dvh_custom_level_deactivate();
}

}  // namespace
