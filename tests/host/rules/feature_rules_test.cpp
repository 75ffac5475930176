/*
 * Checks the feature rules through tables of inputs and wanted results, from video names and quick
 * saves to dual stow, collision sounds and disk arithmetic. Facts go in as plain values or small
 * structs and the answer comes back as a return value or in a buffer the test owns, so no game has
 * to run. Text functions get prefilled buffers, which makes a missing terminator or an unwanted
 * write visible. The quick save filter works in place on an array of records, so its results are
 * read from the same array after the call.
 */
#include "feature_rules.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "rules_gva.h"

namespace {

// The kind depends on the last part of the path alone, cut at either slash, compared without case,
// with ".smk" or no extension at all. "C:\\Data/Videos\\NewGame.Smk" therefore reduces to
// "NewGame.Smk" and matches, while a trailing backslash leaves an empty last part and gives
// INTRO_NONE.
TEST(RulesVideos, IntroKinds) {
  const struct {
    const char *path;
    int32_t kind;
  } cases[] = {
      {"Data\\Videos\\KELVOINTRO.SMK", INTRO_KELVOINTRO},
      {"kelvointro", INTRO_KELVOINTRO},
      {"KelvoIntro.smk", INTRO_KELVOINTRO},
      {"c:/x/newgame", INTRO_NEWGAME},
      {"C:\\Data/Videos\\NewGame.Smk", INTRO_NEWGAME},
      {"newgame.avi", INTRO_NONE},
      {"xnewgame.smk", INTRO_NONE},
      {"kelvointro2.smk", INTRO_NONE},
      {"kelvointro.smk.bak", INTRO_NONE},
      {"Data\\kelvointro.smk\\", INTRO_NONE},
      {"", INTRO_NONE},
      {nullptr, INTRO_NONE},
  };
  for (const auto &c : cases)
    EXPECT_EQ(intro_video_of(c.path), c.kind) << "path " << (c.path ? c.path : "(null)");
  EXPECT_STREQ(intro_video_name(1), "kelvointro.smk");
  EXPECT_STREQ(intro_video_name(2), "newgame.smk");
  // Kinds outside 1 and 2 must give an empty string and not null, since EXPECT_STREQ treats a null
  // pointer and "" as different.
  EXPECT_STREQ(intro_video_name(0), "");
  EXPECT_STREQ(intro_video_name(3), "");
}

TEST(RulesVideos, EndingAndSkip) {
  const struct {
    const char *path;
    int32_t want;
  } cases[] = {{"WIN.smk", 1}, {"Data\\Videos\\win", 1}, {"winter.smk", 0},
               {"win.avi", 0}, {"twin.smk", 0},          {nullptr, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(is_ending_video(c.path), c.want) << "path " << (c.path ? c.path : "(null)");
  // The rule holds when the first argument is set, the second is either intro kind (1 or 2) and
  // the third is 0. Each of the last three lines breaks one of these conditions.
  EXPECT_EQ(skip_intro_applies(1, 1, 0), 1);
  EXPECT_EQ(skip_intro_applies(1, 2, 0), 1);
  EXPECT_EQ(skip_intro_applies(1, 0, 0), 0);
  EXPECT_EQ(skip_intro_applies(0, 1, 0), 0);
  EXPECT_EQ(skip_intro_applies(1, 1, 1), 0);
}

// The order of the checks matters as much as the checks. For saving, the place comes first, then
// busy, then the game's refusal; for loading, the place, then busy, then the missing file. A
// refusal to save does not block a load: {1, 0, 0, 0, 1} still gives QS_LOAD_LEVEL.
TEST(RulesQuickSave, Decisions) {
  const struct {
    qs_facts_t facts;
    int32_t save, load;
  } cases[] = {
      {{0, 1, 0, 0, 1}, QS_NOT_HERE, QS_NOT_HERE},
      {{2, 1, 1, 0, 1}, QS_NOT_HERE, QS_NOT_NOW},  // main menu: save is "not here" even when busy
      {{2, 1, 0, 0, 1}, QS_NOT_HERE, QS_LOAD_MENU},
      {{2, 1, 0, 0, 0}, QS_NOT_HERE, QS_NO_FILE},
      {{1, 1, 0, 0, 1}, QS_SAVE, QS_LOAD_LEVEL},
      {{1, 0, 0, 0, 1}, QS_GAME_REFUSES, QS_LOAD_LEVEL},
      {{1, 0, 1, 0, 0}, QS_NOT_NOW, QS_NOT_NOW},  // busy level with no file: not now, not "no file"
      {{1, 1, 0, 1, 1}, QS_NOT_NOW, QS_NOT_NOW},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qs_decide_save(&c.facts), c.save) << qs_decision_name(qs_decide_save(&c.facts)) << "where "
                                                << c.facts.where << " busy " << c.facts.busy;
    EXPECT_EQ(qs_decide_load(&c.facts), c.load)
        << "where " << c.facts.where << " busy " << c.facts.busy << " file " << c.facts.file_exists;
  }
}

TEST(RulesQuickSave, DecisionNames) {
  EXPECT_STREQ(qs_decision_name(QS_SAVE), "save");
  EXPECT_STREQ(qs_decision_name(QS_NO_FILE), "no quick save file");
  EXPECT_STREQ(qs_decision_name(7), "?");
}

// The size counts the terminator: "C:\\Saves\\" is 9 characters and "SAVEGAME.QCK" is 12, so 21
// characters need 22 bytes. With 21 the call returns 0 and leaves an empty string instead of a cut
// path, which could name another file.
TEST(RulesQuickSave, Path) {
  const struct {
    const char *folder;
    size_t size;
    int32_t want;
    const char *out;
  } cases[] = {
      {"C:\\Saves\\", 64, 1, "C:\\Saves\\SAVEGAME.QCK"},
      {"C:\\Saves", 64, 1, "C:\\Saves\\SAVEGAME.QCK"},
      {"D:/saves/", 64, 1, "D:/saves/\\SAVEGAME.QCK"},  // a trailing '/' still gets a backslash
      {"C:\\Saves\\", 22, 1, "C:\\Saves\\SAVEGAME.QCK"},
      {"C:\\Saves\\", 21, 0, ""},  // one byte too small
      {"", 64, 0, ""},
      {nullptr, 64, 0, ""},
  };
  for (const auto &c : cases) {
    char out[64];
    // The 'x' fill shows whether a refused call really wrote the empty string, and the terminator
    // in the last byte keeps the comparison inside the buffer if it did not.
    memset(out, 'x', sizeof out);
    out[63] = '\0';
    EXPECT_EQ(qs_path(c.folder, out, c.size), c.want)
        << "folder " << (c.folder ? c.folder : "(null)") << " size " << c.size;
    EXPECT_STREQ(out, c.out) << "folder " << (c.folder ? c.folder : "(null)") << " size " << c.size;
  }
  EXPECT_EQ(qs_path("C:\\", nullptr, 64), 0);
  char one = 'x';
  EXPECT_EQ(qs_path("C:\\", &one, 0), 0);
  EXPECT_EQ(one, 'x') << "size 0 writes nothing";
}

// Two limits apply, and the smaller wins: 20 characters, and the buffer size less one for the
// terminator. Thirty letters become 20 in a 64-byte buffer but 4 in a 5-byte one, and size 1
// leaves room for the terminator alone.
TEST(RulesQuickSave, DisplayName) {
  const std::string thirty(30, 'a');
  const struct {
    const char *text;
    size_t size;
    size_t want_len;
  } cases[] = {
      {thirty.c_str(), 64, 20}, {thirty.c_str(), 5, 4}, {"short", 64, 5}, {nullptr, 64, 0}, {"x", 1, 0}};
  for (const auto &c : cases) {
    char out[64];
    memset(out, 'z', sizeof out);
    qs_display_name(c.text, out, c.size);
    EXPECT_EQ(strlen(out), c.want_len) << "size " << c.size;
  }
  char keep = 'k';
  qs_display_name("abc", &keep, 0);
  EXPECT_EQ(keep, 'k');
}

// The whole last path part must equal the quick file name, without regard to case, so an added
// ".old" makes it an ordinary file.
TEST(RulesQuickSave, QuickFileName) {
  const struct {
    const char *path;
    int32_t want;
  } cases[] = {{"SAVEGAME.QCK", 1},
               {"Saves\\savegame.qck", 1},
               {"D:/saves/SaveGame.Qck", 1},
               {"Saves\\SAVEGAME.QCK.old", 0},
               {"SAVEGAME.SAV", 0},
               {"", 0},
               {nullptr, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(qs_is_quick_file(c.path), c.want) << "path " << (c.path ? c.path : "(null)");
}

// The game's save records: 84 bytes each, the name at byte 40.
struct Record {
  uint8_t bytes[84];
};

// The tag fills the 40 bytes before the name, so byte 0 tells which record ended up in a slot
// after filtering. The name area is zeroed first and at most 43 of its 44 bytes are copied, which
// leaves the last byte as terminator.
Record make_record(const char *name, uint8_t tag) {
  Record r;
  memset(r.bytes, tag, sizeof r.bytes);
  memset(r.bytes + 40, 0, 44);
  strncpy(reinterpret_cast<char *>(r.bytes + 40), name, 43);
  return r;
}

TEST(RulesQuickSave, FilterEntries) {
  std::vector<Record> records = {make_record("Saves\\slot1.sav", 1), make_record("Saves\\savegame.qck", 2),
                                 make_record("Saves\\slot3.sav", 3)};
  // The arguments after the array are the record count, the record size and the offset of the
  // name. The result is the number of records kept; they are closed up in place with their order
  // unchanged.
  EXPECT_EQ(qs_filter_entries(records.data(), 3, 84, 40), 2);
  EXPECT_EQ(records[0].bytes[0], 1);
  EXPECT_EQ(records[1].bytes[0], 3) << "the third record moved to the second place";
  EXPECT_STREQ(reinterpret_cast<const char *>(records[1].bytes + 40), "Saves\\slot3.sav");

  // A name is read from at most 32 bytes: a longer path that only ends in the quick file name
  // is not recognised, and the record itself is not changed.
  const std::string long_name = std::string(40, 'd') + "\\SAVEGAME.QCK";
  Record long_record;
  memset(long_record.bytes, 7, sizeof long_record.bytes);
  memcpy(long_record.bytes + 20, long_name.c_str(), 64);
  EXPECT_EQ(qs_filter_entries(&long_record, 1, 84, 20), 1);
  // Byte 31 is the last one in the 32-byte window, so a terminator written into the record while
  // reading the name would show here.
  EXPECT_EQ(long_record.bytes[20 + 31], static_cast<uint8_t>(long_name[31]));

  // A name cut by the end of the record.
  std::vector<Record> quick = {make_record("SAVEGAME.QCK", 4), make_record("SAVEGAME.QCK", 5)};
  // With each record a quick save, nothing is kept. A count of 0 or below also gives 0.
  EXPECT_EQ(qs_filter_entries(quick.data(), 2, 84, 40), 0);
  EXPECT_EQ(qs_filter_entries(quick.data(), 0, 84, 40), 0);
  EXPECT_EQ(qs_filter_entries(quick.data(), -1, 84, 40), 0);
  EXPECT_EQ(qs_filter_entries(quick.data(), 2, 84, 84), 2) << "no name inside the record: nothing dropped";
}

// The first three facts must be set and the fourth must be 0, otherwise the whole plan is 0. The
// fifth chooses the form: 0 or above sets leave_empty, while -1 allows from_back, which also needs
// the sixth and seventh facts. The two are not set together in these cases.
TEST(RulesDualStow, Plans) {
  const struct {
    ds_facts_t facts;
    int32_t chooser, leave_empty, from_back;
  } cases[] = {
      {{1, 1, 1, 0, -1, 1, 0}, 1, 0, 0}, {{1, 1, 1, 0, -1, 1, 1}, 1, 0, 1}, {{1, 1, 1, 0, -1, 0, 1}, 1, 0, 0},
      {{1, 1, 1, 0, 0, 1, 1}, 1, 1, 0},  {{1, 1, 1, 0, 2, 0, 0}, 1, 1, 0},  {{1, 1, 0, 0, 0, 1, 1}, 0, 0, 0},
      {{1, 0, 1, 0, 0, 1, 1}, 0, 0, 0},  {{0, 1, 1, 0, 0, 1, 1}, 0, 0, 0},  {{1, 1, 1, 3, 0, 1, 1}, 0, 0, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const auto &c = cases[i];
    const uint64_t plan = ds_plan(&c.facts);
    EXPECT_EQ(ds_needs_chooser(&c.facts), c.chooser) << "case " << i;
    EXPECT_EQ(ds_plan_leave_empty(plan), c.leave_empty) << "case " << i << " plan 0x" << std::hex << plan;
    EXPECT_EQ(ds_plan_from_back(plan), c.from_back) << "case " << i << " plan 0x" << std::hex << plan;
    // The plan packs leave_empty in the low 32 bits and from_back in the high 32, so from_back
    // alone is 0x100000000. Comparing the whole value also proves that no other bit is set. The
    // cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(plan, static_cast<uint64_t>(c.leave_empty) | static_cast<uint64_t>(c.from_back) << 32)
        << "case " << i;
  }
}

TEST(RulesDualStow, StopAndPoses) {
  // The first call meets the four conditions, and each call after it breaks just one of them.
  EXPECT_EQ(ds_stop_after_stow(1, 3, 4, 1), 1);
  EXPECT_EQ(ds_stop_after_stow(0, 3, 4, 1), 0);
  EXPECT_EQ(ds_stop_after_stow(1, 3, 4, 0), 0);
  EXPECT_EQ(ds_stop_after_stow(1, 2, 4, 1), 0);
  EXPECT_EQ(ds_stop_after_stow(1, 3, 0, 1), 0);

  // State 5 answers with the other slot (0 gives 1, 1 gives 0) and needs both flags. State 3
  // answers with the slot itself and ignores the flags. Slots other than 0 and 1, and the other
  // states tried, give -1.
  const struct {
    int32_t state, slot, other_full, hand_empty, want;
  } cases[] = {{5, 0, 1, 1, 1},  {5, 1, 1, 1, 0},  {5, 0, 1, 0, -1}, {5, 0, 0, 1, -1},  {3, 1, 0, 0, 1},
               {3, 2, 1, 1, -1}, {5, 2, 1, 1, -1}, {0, 2, 0, 0, -1}, {3, -1, 0, 0, -1}, {4, 0, 1, 1, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(ds_pose_preload(c.state, c.slot, c.other_full, c.hand_empty), c.want)
        << "state " << c.state << " slot " << c.slot << " other_full " << c.other_full << " hand_empty "
        << c.hand_empty;
  EXPECT_EQ(ds_pose_swapped(3, 0), 1);
  EXPECT_EQ(ds_pose_swapped(3, 4), 1);
  EXPECT_EQ(ds_pose_swapped(3, 3), 0);
  EXPECT_EQ(ds_pose_swapped(5, 0), 0);
}

// A value below the threshold lowers it to the value less the margin: 4.0 - 0.5 = 3.5. The
// comparison uses the threshold itself, so 10 against 10 does nothing although 9.5 would be lower.
// A negative margin counts as 0.
TEST(RulesCollisionSounds, Rearm) {
  const struct {
    float threshold, margin, now;
    int32_t want;
    float after;
  } cases[] = {{10.0f, 0.5f, 4.0f, 1, 3.5f},
               {10.0f, 0.5f, 10.0f, 0, 10.0f},
               {10.0f, 0.0f, 4.0f, 1, 4.0f},
               {10.0f, -1.0f, 4.0f, 1, 4.0f},
               {3.0f, 0.5f, 4.0f, 0, 3.0f}};
  for (const auto &c : cases) {
    float threshold = c.threshold;
    EXPECT_EQ(sound_rearm(&threshold, c.margin, c.now), c.want)
        << "threshold " << c.threshold << " now " << c.now;
    EXPECT_FLOAT_EQ(threshold, c.after) << "threshold " << c.threshold << " now " << c.now;
  }
}

TEST(RulesDiskSpace, LegacyArithmetic) {
  EXPECT_EQ(startup_disk_check_passes(), 1);
  EXPECT_EQ(legacy_free_bytes(8, 512, 1000, 7), 4096007u);
  EXPECT_EQ(legacy_free_bytes(64, 512, 0x20000, 0), 0u) << "4 GiB wraps to 0";
  EXPECT_EQ(legacy_disk_check_passes(100u << 20, 100), 1);
  EXPECT_EQ(legacy_disk_check_passes((100u << 20) - 1, 100), 0);
  EXPECT_EQ(legacy_disk_check_passes(0, 4096), 1) << "4096 MiB wraps to 0";

  // Clusters are 8 * 512 = 4096 bytes. Free clusters stop at 0x7FFFF and total clusters at
  // 0xFFFFF, and the total is raised to the free count if it is smaller: 4096 total bytes are 1
  // cluster, but 8192 free bytes make it 2.
  const struct {
    uint64_t free_bytes, total_bytes;
    uint32_t free_clusters, total_clusters;
  } cases[] = {
      {10ull << 30, 100ull << 30, 0x7FFFF, 0xFFFFF},
      {8192, 4096, 2, 2},
      {0x7FFFFFFFull, 0xFFFFFFFFull, 0x7FFFF, 0xFFFFF},
      {0x80000000ull, 1ull << 20, 0x7FFFF, 0x7FFFF},
  };
  for (const auto &c : cases) {
    legacy_disk_answer_t a = {};
    legacy_disk_geometry(c.free_bytes, c.total_bytes, &a);
    EXPECT_EQ(a.sectors_per_cluster, 8u);
    EXPECT_EQ(a.bytes_per_sector, 512u);
    EXPECT_EQ(a.free_clusters, c.free_clusters) << "free " << c.free_bytes;
    EXPECT_EQ(a.total_clusters, c.total_clusters) << "total " << c.total_bytes;
    // At the cap, 0x7FFFF * 4096 is 0x7FFFF000, so the free bytes a caller multiplies out still
    // fit a signed 32-bit integer.
    EXPECT_LT(static_cast<uint64_t>(a.free_clusters) * 4096, 1ull << 31);
  }
}

TEST(RulesOther, SafemodePrompt) {
  std::vector<uint32_t> t(RULES_GVA_SLOT_COUNT, 0);
  // Slot 5 is the sole nonzero entry, so the first argument has to equal it for the call to count.
  // The last case passes no table at all and must give 0.
  t[5] = 0x4100A0;
  EXPECT_EQ(safemode_prompt_args(0x4100A0, 35, 1, 11, t.data()), 1);
  EXPECT_EQ(safemode_prompt_args(0x4100A0, 35, 1, 12, t.data()), 0);
  EXPECT_EQ(safemode_prompt_args(0x4100A4, 35, 1, 11, t.data()), 0);
  EXPECT_EQ(safemode_prompt_args(0, 35, 1, 11, nullptr), 0);
}

}  // namespace
