/*
 * Checks what the launcher makes of single entries in a level's settings files. MeaningOf takes
 * the kind of file, its path and one entry, and returns a use, a target, a value and a note; the
 * big table pins all four for each case. The second test covers the entries that count as
 * structural, the printed names, and the table of active AI limits that the MaxActiveAi cases
 * depend on.
 */
#include "settings_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "dvh_settings.h"

using namespace dvh;

namespace {

// The last two fields are the same for every entry, so no case here shows whether they affect the
// meaning.
IniEntry Entry(const char *section, const char *key, const char *value) {
  return {section, key, value, false, 1};
}

TEST(SettingsCatalogue, Meanings) {
  const struct {
    // The kind of file chooses which keys are known: FOV is the player's choice in fm.ini but
    // unknown in kelvo.ini.
    SettingFile file;
    // The path matters beside the kind. DisableSimpleLevelRestart=1 under General is required in a
    // file named dravenholt.ini, in any folder and letter case, but only recommended in
    // dravenholt.hd.ini, which has the same kind. In fm.ini, or under Game, it has no effect.
    const char *path, *section, *key, *value;
    // An unreadable value makes a known key invalid, but some keys don't look at the value:
    // EndGameDDF is required even with "whatever". An unlisted key is judged by its section, so it
    // is obsolete under Display and unknown under Nowhere.
    SettingUse use;
    // `session` is the expected value after conversion and limiting. MeshHeapSize is held between
    // 40 and 128, and the note names the bound that was applied. TerrainBackfaceCullBias goes from
    // metres to whole millimetres, from 1 to 10000: 0.0001 is raised to 1, 0.0015m rounds to 2,
    // and 20 is cut to 10000 without a special note. Zero or less means off.
    const char *target, *session, *note;
  } cases[] = {
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "20", kUseSessionLimit, "mesh_heap_mb", "40", "the least there is: 40"},
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "512", kUseSessionLimit, "mesh_heap_mb", "128", "more than this port reserves: 128"},
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "64", kUseSessionLimit, "mesh_heap_mb", "64", "for this session"},
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "128", kUseSessionLimit, "mesh_heap_mb", "128", "for this session"},
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "-5", kUseInvalid, "", "", "not a value of this key"},
      {kSettingFmIni, "fm.ini", "Settings", "MeshHeapSize", "big", kUseInvalid, "", "", "not a value of this key"},
      {kSettingFmIni, "fm.ini", "", "ExtraTerrainNodes", "0", kUseSessionLimit, "terrain_nodes", "0", "for this session"},
      {kSettingFmIni, "fm.ini", "", "ExtraTerrainNodes", "300", kUseSessionLimit, "terrain_nodes", "300", "for this session"},
      {kSettingFmIni, "fm.ini", "", "ExtraTerrainNodes", "301", kUseSessionLimit, "terrain_nodes", "300", "more than this port reserves: 300"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "0.25", kUseSessionLimit, "terrain_cull_mm", "250", "for this session"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "0.0001", kUseSessionLimit, "terrain_cull_mm", "1", "for this session"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "20", kUseSessionLimit, "terrain_cull_mm", "10000", "for this session"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "0.0015m", kUseSessionLimit, "terrain_cull_mm", "2", "for this session"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "0", kUseBuiltIn, "", "", "off, as in the original game"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "-1", kUseBuiltIn, "", "", "off, as in the original game"},
      {kSettingFmIni, "fm.ini", "", "TerrainBackfaceCullBias", "x1", kUseInvalid, "", "", "not a value of this key"},
      {kSettingFmIni, "fm.ini", "", "MaxActiveAi", "3", kUseMapped, "active_ai", "original", ""},
      {kSettingFmIni, "fm.ini", "", "maxactiveai", "4", kUseMapped, "active_ai", "enhanced", ""},
      {kSettingFmIni, "fm.ini", "", "MaxActiveAi", "many", kUseInvalid, "", "", "not a value of this key"},
      {kSettingFmIni, "fm.ini", "", "EnableDualStow", "yes", kUseMapped, "dual_stow", "1", ""},
      {kSettingFmIni, "fm.ini", "", "EnhancedSky", "0", kUseMapped, "enhanced_sky", "0", "with a hardware renderer"},
      {kSettingFmIni, "fm.ini", "", "EnableDualStow", "perhaps", kUseInvalid, "", "", "not a value of this key"},
      {kSettingFmIni, "fm.ini", "General", "DisableSimpleLevelRestart", "0", kUseBuiltIn, "", "", "off, as in the original game"},
      {kSettingDravenholtIni, "dravenholt.ini", "General", "DisableSimpleLevelRestart", "false", kUseBuiltIn, "", "", "off, as in the original game"},
      {kSettingFmIni, "fm.ini", "General", "DisableSimpleLevelRestart", "1", kUseIneffective, "", "", "Dravenholt CE does not read it here"},
      {kSettingDravenholtIni, "pack/DRAVENHOLT.INI", "General", "DisableSimpleLevelRestart", "1", kUseRequired, "CE_FULL_RESTART", "", ""},
      {kSettingDravenholtIni, "pack/dravenholt.ini", "Game", "DisableSimpleLevelRestart", "1", kUseIneffective, "", "", "Dravenholt CE does not read it here"},
      {kSettingDravenholtIni, "dravenholt.hd.ini", "General", "DisableSimpleLevelRestart", "1", kUseRecommended, "", "", "in a settings file that the player may take over by hand"},
      {kSettingFmIni, "fm.ini", "Any", "EndGameDDF", "whatever", kUseRequired, "CE_END_GAME_DDF", "", ""},
      {kSettingFmIni, "fm.ini", "Settings", "FOV", "90", kUseUserChoice, "", "", "the player's field of view stays"},
      {kSettingFmIni, "fm.ini", "Display", "Unlisted", "1", kUseObsolete, "", "", "renderer, GPU, resolution and display are chosen in the launcher"},
      {kSettingFmIni, "fm.ini", "Nowhere", "Unlisted", "1", kUseUnknown, "", "", ""},
      {kSettingKelvoIni, "kelvo.ini", "Any", "full screen", "1", kUseUserChoice, "", "", "the player's own game settings stay"},
      {kSettingKelvoIni, "kelvo.ini", "Any", "FOV", "90", kUseUnknown, "", "", ""},
  };
  for (const auto &c : cases) {
    const SettingMeaning m = MeaningOf(c.file, c.path, Entry(c.section, c.key, c.value));
    const std::string what = std::string(c.key) + "=" + c.value + " in " + c.path + " [" + c.section + "]";
    // The use is also printed by name, so a failure can be read without looking up the number.
    EXPECT_EQ(m.use, c.use) << what << " gave " << SettingUseName(m.use);
    EXPECT_EQ(m.target, c.target) << what;
    EXPECT_EQ(m.value, c.session) << what;
    EXPECT_EQ(m.note, c.note) << what;
  }
}

TEST(SettingsCatalogue, StructuralEntriesAndNames) {
  EXPECT_TRUE(IsStructuralSetting(kSettingKvModIni, Entry("Paths", "modpaths", "a")));
  // ActiveFM is structural even in a section called "x", while StartLevel in the same kind of file
  // is not.
  EXPECT_TRUE(IsStructuralSetting(kSettingKvModIni, Entry("x", "ActiveFM", "a")));
  EXPECT_FALSE(IsStructuralSetting(kSettingKvModIni, Entry("Paths", "StartLevel", "a")));
  // LoadingImage counts only in a section named after a level file, as the General case below
  // confirms; WinMovie is accepted under "general", written in lower case.
  EXPECT_TRUE(IsStructuralSetting(kSettingFmIni, Entry("level.scn", "LoadingImage", "a")));
  EXPECT_FALSE(IsStructuralSetting(kSettingFmIni, Entry("General", "LoadingImage", "a")));
  EXPECT_TRUE(IsStructuralSetting(kSettingFmIni, Entry("general", "WinMovie", "0")));
  EXPECT_FALSE(IsStructuralSetting(kSettingFmIni, Entry("level.scn", "StartLevel", "a")));
  // With nothing before the extension the section names no level, so a test for the ending alone
  // would wrongly accept it.
  EXPECT_FALSE(IsStructuralSetting(kSettingFmIni, Entry(".scn", "MenuKVA", "a"))) << "a section of 4 characters";
  EXPECT_FALSE(IsStructuralSetting(kSettingDravenholtIni, Entry("General", "StartLevel", "a")));
  EXPECT_STREQ(SettingFileName(kSettingKelvoIni), "kelvo.ini");
  EXPECT_STREQ(SettingFileName(4), "");
  EXPECT_STREQ(SettingUseName(kUseSessionLimit), "session_limit");
  EXPECT_STREQ(SettingUseName(kUseUnknown), "unknown");
  // A number outside the list reads the same as kUseUnknown, so the name alone can't tell the two
  // apart.
  EXPECT_STREQ(SettingUseName(-1), "unknown");
  EXPECT_STREQ(dvh_active_ai_keys[0], "original");
  // These limits explain the MaxActiveAi cases: 3 still fits "original", while 4 is above it and
  // selects "enhanced", whose limit is 6.
  EXPECT_EQ(dvh_active_ai_limits[0], 3);
  EXPECT_EQ(dvh_active_ai_limits[1], 6);
}

}  // namespace
