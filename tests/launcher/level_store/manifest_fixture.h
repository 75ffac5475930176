// A manifest of a small fan mission with every list filled, for the record and report tests.
#pragma once

#include "package_manifest.h"

namespace dvh_test {

using namespace dvh;

// FullAnalysis compares the JSON of this manifest byte for byte with golden/manifest_full.json, so
// a changed value that reaches the JSON needs the golden file changed with it.
inline PackageManifest FullManifest() {
  PackageManifest m;
  m.package_id = "lost-island";
  // The import time is 86400 seconds, 1970-01-02T00:00:00Z. It is not 0 because a date that cannot
  // be read also gives 0.
  m.origin = {"zip", "Lost Island.zip", std::string(64, 'a'), {"setup.exe - a program"}, 86400};
  PackageAnalysis &a = m.analysis;
  a.layout_type = "fan_mission";
  a.mod_root = "FM";
  a.display_name = "FM";
  a.start_level = "FM/b.scn";
  a.skip_win_movie = true;
  LevelInfo b;
  b.scn = "FM/b.scn";
  b.name = "b.scn";
  b.display_name = "b";
  b.valid = b.start_level = b.in_active_mod = true;
  b.scene_version = 22;
  b.worlds = {"island.grf"};
  // The copy is taken once b is complete, so c keeps its scene version 22, its world and valid =
  // true; the lines below change just what differs.
  LevelInfo c = b;
  c.scn = "other/c.scn";
  c.name = "c.scn";
  c.display_name = "c";
  c.start_level = c.in_active_mod = false;
  c.auxiliary = true;
  c.auxiliary_reason = "another state of b.scn";
  // The list holds copies, so a later change to b or c would not reach the manifest.
  a.levels = {b, c};
  a.readmes = {"FM/readme.txt"};
  a.configs = {{kSettingFmIni, "FM/fm.ini", true}, {kSettingKelvoIni, "kelvo.ini", false}};
  a.settings = {{kSettingFmIni, "FM/fm.ini", "General", "EnhancedSky", "1", false, 4, kUseMapped, "enhanced_sky", "1",
                 "with a hardware renderer"},
                {kSettingFmIni, "FM/fm.ini", "General", "EndGameDDF", "end.ddf", false, 5, kUseRequired,
                 "CE_END_GAME_DDF", "", ""},
                {kSettingFmIni, "FM/fm.ini", "b.scn", "Odd", "x", true, 9, kUseUnknown, "", "", ""}};
  a.session_overrides = {{"enhanced_sky", "1", "fm.ini: EnhancedSky"}};
  a.session_limits = {{"mesh_heap_mb", 64, "fm.ini: MeshHeapSize"}};
  a.audio = {{kAudioAmbient, "b.scn", true, "wind.kva", "FM/wind.kva", "ready"}};
  a.loading_images = {{"B.SCN", "load", "FM/load.tga", "ready"}};
  a.directories = {"texhw"};
  a.dependencies = {{"Dravenholt CE", kNeedMentioned, "FM/fm.ini"}};
  // The state "other" matches none of the four feature lists that the manifest writes.
  a.features = {{"StartLevel", "supported"}, {"EnhancedSky", "mapped"}, {"X", "other"}};
  a.required_features = {"CE_END_GAME_DDF"};
  a.install_actions = {{"root", "FM", "", kOriginFmIni, "the folder of fm.ini"}};
  a.runtime = {{"data/b.scn", "FM/b.scn", kOriginArchiveLayout, true},
               {"data/menu/x.tga", "FM/x.tga", kOriginArchiveLayout, false}};
  // The quotes and the tab in this text make the JSON writer escape them.
  a.warnings = {{"config_twice", "FM/fm.ini: \"Sky\"\tx"}};
  m.missing_required = {"b.scn: island.wtd"};
  m.level_status = {{"FM/b.scn", "READY", true, false, {}, {}, {}, "ready", {}}};
  return m;
}

}  // namespace dvh_test
