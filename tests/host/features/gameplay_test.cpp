// The feature hub and the gameplay options over the real runtime.
#include <cmath>
#include <vector>

#include "ce_gameplay.h"
#include "fixes_fixture.h"
#include "lighting_rules.h"
#include "skip_intro.h"

namespace fixes_test {
namespace {

class Gameplay : public FixesFixture {
 protected:
  // The defaults leave Dual stow on and Maximum object detail off, so tests about fog or shadows
  // pass two arguments.
  void configure(int32_t fog, int32_t shadows, int32_t dual_stow = 1, int32_t detail = 0) {
    scene_options_configure(fog, shadows);
    ce_gameplay_configure(dual_stow, detail);
  }
};

TEST_F(Gameplay, InstallReplacesWhatItsSwitchesAskAndWarnsOnRefusals) {
  const struct {
    int32_t dual_stow;
    bool list_listed;
    uint32_t stow_state, list_state;
    int warnings;
  } cases[] = {
      {1, true, OVERRIDE_REPLACED, OVERRIDE_REPLACED, 0},
      {0, true, OVERRIDE_UNTOUCHED, OVERRIDE_REPLACED, 0},
      {1, false, OVERRIDE_REPLACED, OVERRIDE_UNTOUCHED, 1},  // the list's address has no entry
  };
  for (const auto &c : cases) {
    // Each case needs fresh entries: one already replaced by the previous case would refuse the
    // install and add a warning.
    lx_overrides_reset();
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    // 0x00777777 has no entry to replace, so the install must warn about the list and still
    // replace the other two.
    dvh_gva[FIXES_SLOT_SAVE_LIST] = c.list_listed ? fn_address(FIXES_SLOT_SAVE_LIST) : 0x00777777;
    const int before =
        lines_with("warning: the Save dialog's list could not be hooked; it may show the Quick Save");
    configure(1, 1, c.dual_stow);
    ce_gameplay_install();
    EXPECT_EQ(state(kDisk), uint32_t(OVERRIDE_REPLACED)) << c.dual_stow;
    EXPECT_EQ(state(kStow), c.stow_state) << c.dual_stow;
    EXPECT_EQ(state(kList), c.list_state) << c.list_listed;
    EXPECT_EQ(lines_with("warning: the Save dialog's list could not be hooked; it may show the Quick Save") -
                  before,
              c.warnings);
  }
  // A second install over the replaced entries is refused and says so.
  ce_gameplay_install();
  // The last case left the disk check and the stow handler replaced. A count of exactly 1 also
  // proves that the three installs in the loop did not give these warnings.
  EXPECT_EQ(lines_with("warning: the legacy disk-space startup check could not be bypassed"), 1);
  EXPECT_EQ(lines_with("warning: the stow handler could not be hooked: Dual stow is off"), 1);
}

TEST_F(Gameplay, DiskCheckPassesWithoutTheGamesCheck) {
  configure(1, 1);
  ce_gameplay_install();
  EXPECT_EQ(invoke(fn_address(FIXES_SLOT_DISK_CHECK), {}, 0, false), 1u);
  // The second call must answer 1 as well, yet the bypass is logged once for both.
  EXPECT_EQ(invoke(fn_address(FIXES_SLOT_DISK_CHECK), {}, 0, false), 1u);
  EXPECT_EQ(g_seen.disk, 0u) << "the game's check never runs";
  EXPECT_EQ(lines_with("legacy 100 MB disk-space startup check bypassed"), 1);
}

// The name is compared without regard to case and after the last slash or backslash, and it must
// match in full: "D:/x/SaveGame.Qck" goes, "SAVEGAME.QCK2" stays. The filter applies only when the
// list's owner is the Save dialog and the call did not come in through an alias entry.
TEST_F(Gameplay, SaveListDropsTheQuickSave) {
  const struct {
    std::vector<const char *> names;
    uint32_t owner;
    uint32_t alias;
    std::vector<const char *> kept;
  } cases[] = {
      {{"SAVEGAME.QCK"}, kSaveDialogTable, 0, {}},
      {{"SAVE01.SAV", "saves\\savegame.qck", "SAVE02.SAV"},
       kSaveDialogTable,
       0,
       {"SAVE01.SAV", "SAVE02.SAV"}},
      {{"D:/x/SaveGame.Qck", "SAVEGAME.QCK2"}, kSaveDialogTable, 0, {"SAVEGAME.QCK2"}},
      {{"SAVEGAME.QCK", "SAVE01.SAV"}, 0x00646000, 0, {"SAVEGAME.QCK", "SAVE01.SAV"}},  // another dialog
      {{"SAVEGAME.QCK"}, kSaveDialogTable, 0x410855, {"SAVEGAME.QCK"}},                 // an alias entry
      {{}, kSaveDialogTable, 0, {}},
  };
  configure(1, 1);
  ce_gameplay_install();
  const uint32_t dialog = base + 0x7000, list_entries = base + 0x7100;
  for (const auto &c : cases) {
    const uint32_t list =
        rec::save_list(dialog, c.owner, list_entries, c.names.data(), uint32_t(c.names.size()));
    const uint32_t calls = g_seen.lists;
    g_alias_entry = c.alias;
    invoke(fn_address(FIXES_SLOT_SAVE_LIST), {list}, dialog);
    // Cleared at once, so the alias holds for this one call.
    g_alias_entry = 0;
    EXPECT_EQ(g_seen.lists, calls + 1) << "the game fills the list first";
    ASSERT_EQ(rec::save_count(list), c.kept.size()) << c.names.size();
    for (size_t i = 0; i < c.kept.size(); ++i) {
      char name[32];
      // Entries are 84 bytes apart with the name at +40. Kept entries must close the gap: in the
      // second case "SAVE02.SAV" moves from index 2 to index 1.
      ASSERT_EQ(guest_read_string(list_entries + 84 * uint32_t(i) + 40, name, sizeof name), 1);
      EXPECT_STREQ(name, c.kept[i]) << i;
    }
  }
}

// A sound whose next allowed time lies beyond the new clock would stay silent until the clock
// caught up. Such times become the clock less the interval: at 40 with an interval of 2, the times
// 55, 80 and 41 become 38, while 30 and 39 are already past and stay.
TEST_F(Gameplay, CollisionSoundsAreReArmedWhenTheClockGoesBack) {
  const uint32_t area = base + 0x30000, clock = dvh_gva[FIXES_SLOT_CLOCK];
  const float again[] = {30.0f, 55.0f, 80.0f, 41.0f, 39.0f};
  const struct {
    float interval;
    float first, then;  // the clock at two frames
    float want[5];
    int logged;
  } cases[] = {
      {2.0f, 100.0f, 40.0f, {30.0f, 38.0f, 38.0f, 38.0f, 39.0f}, 1},  // a save from earlier is loaded
      {0.0f, 100.0f, 40.0f, {30.0f, 40.0f, 40.0f, 40.0f, 39.0f}, 1},  // no interval: the new time
      {2.0f, 20.0f, 40.0f, {30.0f, 55.0f, 80.0f, 41.0f, 39.0f}, 0},   // the clock only advances
      {2.0f, 100.0f, 100.0f, {30.0f, 55.0f, 80.0f, 41.0f, 39.0f}, 0},
  };
  configure(1, 1);
  for (const auto &c : cases) {
    rec::put_float(clock, c.first);
    // This step makes the host remember the first time. In the third case it is itself a step
    // back, from 40 to 20, so the tree is built and the log counted only after it.
    ce_gameplay_step();
    rec::sound_tree(dvh_gva[FIXES_SLOT_SOUNDS], area, dvh_gva[FIXES_SLOT_SOUND_EMPTY], again, 5, c.interval);
    const int before = lines_with("collision sounds re-armed");
    rec::put_float(clock, c.then);
    ce_gameplay_step();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(rec::sound_again(area, i), c.want[i]) << "sound " << i;
    EXPECT_EQ(lines_with("collision sounds re-armed") - before, c.logged);
  }
  // Only the first two cases go back to 40, each with three of the five sounds changed.
  EXPECT_EQ(lines_with("game time went back to 40.0 s: 3 collision sounds re-armed"), 2);
  // An empty tree (its root the empty node) or an unreadable manager changes nothing.
  const int before = lines_with("collision sounds re-armed");
  rec::sound_tree(dvh_gva[FIXES_SLOT_SOUNDS], area, dvh_gva[FIXES_SLOT_SOUND_EMPTY], again, 0, 2.0f);
  rec::put_float(clock, 100.0f);
  ce_gameplay_step();
  rec::put_float(clock, 10.0f);
  ce_gameplay_step();
  // The clock still goes back, from 10 to 5, so it is the unreadable manager address that stops
  // the work here.
  dvh_gva[FIXES_SLOT_SOUNDS] = 0x10;
  rec::put_float(clock, 5.0f);
  ce_gameplay_step();
  EXPECT_EQ(lines_with("collision sounds re-armed"), before);
}

TEST_F(Gameplay, FogOffClearsTheEnginesTablesOnce) {
  const uint32_t slot = dvh_gva[FIXES_SLOT_FOG_TABLES], tables = base + 0x10000;
  // The slot points past the first descriptor, which begins `kFogBefore` bytes earlier.
  const uint32_t first = slot - rec::kFogBefore;
  const struct {
    int32_t fog;
    bool cleared_before;
    uint32_t count;  // the first descriptor's count
    bool cleared_after;
    int cleared_lines, foreign_lines;
  } cases[] = {
      {1, false, 1024, false, 0, 0},  // fog on: left alone
      {0, false, 1024, true, 1, 0},
      {0, true, 1024, true, 0, 0},   // already cleared: no change to count
      {0, false, 512, false, 1, 1},  // not the engine's: only the second is cleared
  };
  for (const auto &c : cases) {
    configure(c.fog, 1);
    rec::fog_tables(slot, tables, c.cleared_before);
    // Written after the builder has run, which would otherwise overwrite it. A count other than
    // 1024 marks the descriptor as foreign.
    vz_wr32(first + 28, c.count);
    const int cleared = lines_with("fog off: the world's distance fog is cleared (the sky keeps its haze)");
    const int foreign = lines_with("are not the engine's; left as they are");
    scene_options_step();
    // The second step must find nothing left to do, so each message is counted once per case.
    scene_options_step();
    // Entry 1023 is the last of the 1024 in the first table; clearing also leaves 2.0 at +48 of
    // its descriptor.
    EXPECT_EQ(vz_rd32(tables + 4 * 1023) == 0, c.cleared_after) << c.count;
    EXPECT_EQ(rec::get_float(first + 48) == 2.0f, c.cleared_after) << c.count;
    EXPECT_EQ(vz_rd32(tables + 2 * 4096 + 4 * 1023), c.fog ? 0xFF0003FFu : 0u) << "the second table";
    EXPECT_EQ(lines_with("fog off: the world's distance fog is cleared (the sky keeps its haze)") - cleared,
              c.cleared_lines);
    EXPECT_EQ(lines_with("are not the engine's; left as they are") - foreign, c.foreign_lines);
  }
  char line[96];
  std::snprintf(line, sizeof line, "fog: the fog tables at 0x%08X are not the engine's", first);
  EXPECT_EQ(lines_with(line), 1);
  // Three of the four cases configure fog off, and each configure logs its settings.
  EXPECT_EQ(lines_with("fog off, shadows on"), 3);
}

TEST_F(Gameplay, ShadowsOffAndTheFogColourCallback) {
  const uint32_t table = dvh_gva[FIXES_SLOT_SHADOWS];
  rec::shadow_table(table, 1);
  vz_wr32(table + 0x38 + 92, 2);  // another value is not a switch the host turns off
  vz_wr32(dvh_gva[FIXES_SLOT_FOG_COLOR], 0x00336699);
  vz_wr32(dvh_gva[FIXES_SLOT_FOG_COLOR_COPY], 0x12345678);
  configure(1, 1);
  uint32_t colour = 0;
  ASSERT_EQ(scene_fog_color(&colour), 1);
  // The stored 0x00336699 comes back with its top byte set to 0xFF, and the copy, which held
  // another value, is overwritten to match.
  EXPECT_EQ(colour, 0xFF336699u);
  EXPECT_EQ(vz_rd32(dvh_gva[FIXES_SLOT_FOG_COLOR_COPY]), 0xFF336699u) << "kept equal to the fog colour";
  EXPECT_EQ(rec::shadows_on(table), 6u) << "shadows on: untouched";

  configure(1, 0);
  ASSERT_EQ(scene_fog_color(&colour), 1);  // runs the shadow step too
  scene_options_step();
  EXPECT_EQ(rec::shadows_on(table), 2u);
  EXPECT_EQ(lines_with("shadows off: the terrain draws no object shadows"), 1);
  EXPECT_EQ(lines_with("fog on, shadows off"), 1);

  dvh_gva[FIXES_SLOT_FOG_COLOR] = 0x10;  // unreadable
  colour = 7;
  // A failed read answers 0 and leaves the caller's colour as it was, hence the 7.
  EXPECT_EQ(scene_fog_color(&colour), 0);
  EXPECT_EQ(colour, 7u);
}

// Squeezes the ramp up by one row to free row 0 for the shadow colour. Ramps with a single row, or
// with a darkest light of 0 or 1, stay as they are, and so does one that already has its free row.
TEST_F(Gameplay, TerrainRampGetsAReservedDarkEntry) {
  const uint32_t terrain = dvh_gva[FIXES_SLOT_TERRAIN], record = base + 0x4100, rows = base + 0x20000;
  const struct {
    rec::Ramp ramp;
    bool rescaled;
    bool reserved;  // the camera's bright entry moves to the dark one
    int foreign;
  } cases[] = {
      {{16, 0.25f}, true, true, 0},
      {{1, 0.25f}, false, false, 1},               // one row: not the engine's ramp
      {{16, 0.0f}, false, false, 0},               // a darkest light of 0
      {{16, 1.0f}, false, false, 0},               // or of 1
      {{16, 0.25f, 15.0f, 1.0f}, false, true, 0},  // reserved already: left as it is
  };
  configure(1, 1);
  const uint32_t camera = base + 0x9000;
  for (const auto &c : cases) {
    terrain_shadows_configure(1);
    rec::terrain_ramp(terrain, record, rows, c.ramp);
    const float scale = rec::get_float(record + 0x1C), offset = rec::get_float(record + 0x20);
    const int foreign = lines_with("terrain shadows: the terrain ramp is not the engine's; left as it is");
    terrain_shadows_frame();
    const float now_scale = rec::get_float(record + 0x1C);
    EXPECT_EQ(now_scale != scale, c.rescaled) << c.ramp.rows << " " << c.ramp.darkest;
    if (c.rescaled) {
      const float n = float(c.ramp.rows);
      // With 16 rows a ramp position x becomes x * 15 / 16 + 1, so 0 lands on 1 and 16 stays at
      // 16.
      EXPECT_FLOAT_EQ(now_scale, scale * (n - 1) / n);
      EXPECT_FLOAT_EQ(rec::get_float(record + 0x20), offset * (n - 1) / n + 1);
      // RGB 5-6-5: the fields start at bits 11, 5 and 0 and lose 3, 2 and 3 of their 8 bits.
      const pixel_format_t f565 = {11, 3, 5, 2, 0, 3};
      EXPECT_EQ(vz_rd16(rows + 2 * 7), engine_scale_pixel(uint16_t(0x0841u * 15), &f565, 0.627f))
          << "row 0 is the top row dimmed";
      // Rows are 512 bytes apart, so this is the same column one row down.
      EXPECT_EQ(vz_rd16(rows + 512 + 2 * 7), 0x0841u) << "the other rows stay";
    }
    EXPECT_EQ(lines_with("terrain shadows: the terrain ramp is not the engine's; left as it is") - foreign,
              c.foreign);
    // The camera's own properties, entry 9 (brighter than 0.627 at n = 16, f = 0.25).
    rec::main_camera(dvh_gva[FIXES_SLOT_WORLD], base + 0x8100, camera, rec::View{});
    vz_wr32(camera + 0x22C + 0x14, 9);
    vz_wr32(camera + 0x22C + 0x18, 1);
    vz_wr32(camera + 0x22C + 0x1C, 0);
    // Only the record at +0x74 of the camera counts as its own; any other address must leave entry
    // 9 alone.
    terrain_shadows_camera(camera, camera + 0x74 + 4);  // another record: nothing
    EXPECT_EQ(vz_rd32(camera + 0x22C + 0x14), 9u);
    terrain_shadows_camera(camera, camera + 0x74);
    // The last case expects 0 although its ramp was not rescaled: a row reserved earlier is
    // enough.
    EXPECT_EQ(vz_rd32(camera + 0x22C + 0x14), c.reserved ? 0u : 9u) << c.ramp.rows << " " << c.ramp.darkest;
  }
  EXPECT_EQ(lines_with("terrain shadows: 0.63 of the lit ground (the ramp's darkest light was 0.25)"), 1);
}

// Byte +51 of the detail record selects the model, with 0 the most detailed. Switched off, the
// step leaves the 3 alone.
TEST_F(Gameplay, MaximumObjectDetail) {
  const uint32_t record = base + 0x6200;
  vz_wr32(dvh_gva[FIXES_SLOT_DETAIL], record);
  for (int32_t on : {0, 1}) {
    vz_wr8(record + 51, 3);
    configure(1, 1, 1, on);
    ce_gameplay_step();
    EXPECT_EQ(vz_rd8(record + 51), on ? 0u : 3u) << on;
  }
  // The game may write the byte again, so every step must put back the 0, without a second log
  // line.
  vz_wr8(record + 51, 2);
  ce_gameplay_step();
  EXPECT_EQ(vz_rd8(record + 51), 0u);
  EXPECT_EQ(lines_with("Maximum object detail: every object keeps its most detailed model"), 1);
}

// Runs the hub's calls in order: configure, install, step, stop. The hub's install leaves Skip
// Intro out, so the test installs it separately.
TEST_F(Gameplay, TheHubConfiguresInstallsStepsAndStops) {
  dvh_config_t settings;
  dvh_config_defaults(&settings);
  settings.fog_enabled = 0;
  settings.skip_intro = 1;
  settings.fov = 90;
  guest_features_configure(&settings);
  guest_features_install();
  EXPECT_EQ(lines_with("fog off, shadows on"), 1);
  EXPECT_EQ(state(kDisk), uint32_t(OVERRIDE_REPLACED));
  EXPECT_EQ(state(kStow), uint32_t(OVERRIDE_REPLACED)) << "dual_stow is on by default";
  EXPECT_EQ(state(kPlay), uint32_t(OVERRIDE_UNTOUCHED)) << "Skip Intro is installed by the feature start";

  rec::fog_tables(dvh_gva[FIXES_SLOT_FOG_TABLES], base + 0x10000, false);
  // The step works on guest state and therefore runs inside a guest frame.
  in_guest(guest_features_step);
  EXPECT_EQ(vz_rd32(base + 0x10000 + 4 * 1023), 0u) << "the step clears the fog";

  EXPECT_EQ(skip_intro_install(), 1);
  EXPECT_EQ(state(kPlay), uint32_t(OVERRIDE_REPLACED));
  guest_features_stop();
  // Skip Intro now passes every video through, though still installed.
  const uint32_t name = base + 0xE000;
  rec::put_text(name, "kelvointro.smk");
  // The answer 2 and the absence of a "skipped" line show that the video reached the game's own
  // play function.
  EXPECT_EQ(invoke(fn_address(FIXES_SLOT_VIDEO_PLAY), {name}, base + 0xE100), 2u);
  EXPECT_EQ(lines_with("skipped (Skip Intro)"), 0);
}

}  // namespace
}  // namespace fixes_test
