// The vocal table past the game's bounds and the scripts' state of newer scenes, over the real
// runtime: the game's lookup, object loading and operator new written as translated functions,
// and custom levels made from the scene fixtures of each version.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ce_level_reads.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "fixes_slots.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_spine.h"
#include "optional_overrides.h"
#include "run_log.h"

namespace {

namespace fs = std::filesystem;

// The addresses lie 0x100 apart, so the alias entries 0x00420010 and 0x00420110 used further down
// fall inside the first two functions without being the start of one.
constexpr uint32_t kVocalFn = 0x00420000, kObjectFn = 0x00420100, kNewFn = 0x00420200;
// The extra table covers dinosaurs 7 to 29, 23 rows of 14 vocals: 322 entries of 120 bytes, 38640
// bytes in all. Its last index is (29 - 7) * 14 + 13 = 321.
constexpr uint32_t kEntry = 120, kExtraBytes = 23 * 14 * kEntry;
// The guest pages: the game's vocal table, the scene version word, a scene's bytes and the
// operator new's heap.
constexpr uint32_t kTable = 0x0000, kVersion = 0x4000, kScene = 0x5000, kHeap = 0x10000, kPages = 0x40000;
constexpr uint32_t kObjectBytes = 8;

// Guest address of the pages made in SetUp. The k... offsets above count from here, and host
// access to these bytes adds g_mem_base on top.
uint32_t g_base = 0;
struct Seen {
  uint32_t vocals = 0, objects = 0, allocations = 0;
  // Compared with the count before it is raised: 0 refuses the first request already, 3 grants
  // requests 0, 1 and 2.
  uint32_t refuse_from = ~0u;  // the operator new answers 0 from this allocation on
  uint32_t next = 0;           // the heap's next free byte
};
Seen g_seen;

// These index entries, g_slots, kBodies and kSlots alike, so the four must keep this order;
// kOverridable is their length.
enum { kVocal, kObject, kOverridable };
lx_native_fn g_slots[kOverridable];

// entry *__stdcall vocal(dinosaur, vocal): the game's table read without a bounds check.
void vocal_body() {
  GUEST_BEGIN(kVocalFn);
  // Ends the alias mark a test has set, so that it holds for one call and does not leak into the
  // next.
  g_alias_entry = 0;
  ++g_seen.vocals;
  // Dinosaur 6, vocal 13 gives (6 * 14 + 13) * 120 = 11640 bytes into the table, its last entry.
  // Larger numbers give an address past the table; it is only computed here, never read.
  eax = g_base + kTable + (GUEST_ARG(0) * 14 + GUEST_ARG(1)) * kEntry;
  // A __stdcall function takes its own arguments off the stack, here two words; the __cdecl bodies
  // below leave theirs to the caller and pass 0.
  GUEST_RET(8);
}
// position __cdecl load_object(position): an 8-byte record.
void object_body() {
  GUEST_BEGIN(kObjectFn);
  g_alias_entry = 0;
  ++g_seen.objects;
  // Works on the position alone and reads no memory, so a test may put the object right against
  // the end of a mapped page.
  eax = GUEST_ARG(0) + kObjectBytes;
  GUEST_RET(0);
}
// void *__cdecl operator new(size): from a heap whose bytes are not blank.
void new_body() {
  GUEST_BEGIN(kNewFn);
  const uint32_t size = GUEST_ARG(0);
  eax = 0;
  // The count goes up before either limit is tested, so allocations counts requests, refused ones
  // included. The heap holds 0x30000 bytes; a request that does not fit is answered with 0 as
  // well.
  if (g_seen.allocations++ < g_seen.refuse_from && g_seen.next + size <= kPages - kHeap) {
    eax = g_base + kHeap + g_seen.next;
    // Filled with 0xA5 so that a later blank() check can pass only if the code that asked for the
    // memory cleared it.
    std::memset(g_mem_base + eax, 0xA5, size);
    // Rounded up to 16 bytes: a spare entry of 120 bytes takes 128, while the extra table's 38640
    // is already a multiple.
    g_seen.next += (size + 15) & ~15u;
  }
  GUEST_RET(0);
}
// The dispatch rows point here and not at the bodies, so a function put into g_slots takes effect
// for callers by guest address. The operator new is not replaceable and has its body in the row
// directly.
template <int I>
void entry() {
  g_slots[I]();
}
constexpr lx_native_fn kBodies[kOverridable] = {vocal_body, object_body};
constexpr uint32_t kSlots[kOverridable] = {FIXES_SLOT_VOCAL_ENTRY, FIXES_SLOT_OBJECT_LOAD};

// Sets up a guest with three translated functions, two of them replaceable, and installs both
// replacements over them. Tests call by guest address and tell from g_seen whether the game's own
// body ran.
class LevelReads : public GuestFixture {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    static const lx_dispatch_row_t rows[] = {
        {kVocalFn, 0, entry<kVocal>}, {kObjectFn, 0, entry<kObject>}, {kNewFn, 0, new_body}};
    start(rows, 3);
    ASSERT_EQ(
        enable_optional_overrides(
            entries, g_slots, kBodies, kSlots,
            [](uint32_t slot) { return slot == FIXES_SLOT_VOCAL_ENTRY ? kVocalFn : kObjectFn; }, registry),
        1);
    g_base = gm_alloc_pages(0, kPages, "level reads test");
    ASSERT_NE(g_base, 0u);
    g_mem_base = gm_base();
    // Cleared first, so that a slot not filled below reads as 0 and nothing is carried over from
    // another test.
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    dvh_gva[FIXES_SLOT_VOCAL_ENTRY] = kVocalFn;
    dvh_gva[FIXES_SLOT_OBJECT_LOAD] = kObjectFn;
    dvh_gva[FIXES_SLOT_NEW] = kNewFn;
    // Unlike the three above, this slot holds the address of a data word; tests write the version
    // of the scene being read there.
    dvh_gva[FIXES_SLOT_SCENE_VERSION] = g_base + kVersion;
    ASSERT_TRUE(run_log.open("dvh-level-reads"));
    // Both installs go by the addresses in dvh_gva and report failures to the run log, so they
    // come after the slots are filled and the log is open.
    ai_vocals_install();
    scene_scripts_install();
  }
  void TearDown() override {
    // The active package lies in the run log's folder, so the level is let go before the log is
    // closed.
    dvh_custom_level_deactivate();
    run_log.close();
    lx_overrides_reset();
    // The registry and its entries are members of this fixture; the runtime must not keep a
    // pointer to them once the fixture is gone.
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }

  // Activates a package whose start scene is the fixture scene of that version (0: none active).
  void level(int version) {
    // Whatever the last call left active goes first, so a test can walk through versions in any
    // order. The failing ASSERT below leaves only this helper: the test itself runs on with the
    // failure recorded.
    dvh_custom_level_deactivate();
    if (!version) return;
    const fs::path package = fs::path(run_log.folder()) / "user" / "custom_levels" / "pkg";
    fs::create_directories(package / "lvl");
    fs::copy_file(DVH_LEVELDATA_FIXTURES "/scene_v" + std::to_string(version) + ".scn",
                  package / "lvl" / "a.scn", fs::copy_options::overwrite_existing);
    // The stream is a temporary and closes at the end of this statement, so the map is complete on
    // disk before the activation reads it.
    std::ofstream(package / "runtime.map") << "dravenholt-runtime 1\nscene lvl/a.scn\n";
    dvh_custom_level_request_t request = {};
    std::strcpy(request.package, "pkg");
    std::strcpy(request.scene, "lvl/a.scn");
    char message[256];
    ASSERT_EQ(
        dvh_custom_level_activate((run_log.folder() + "/user").c_str(), &request, message, sizeof message), 1)
        << message;
  }
  // Goes through the dispatch row and the slot, so the installed replacement answers first and
  // vocal_body runs only when the call is passed on.
  uint32_t vocal(uint32_t dinosaur, uint32_t number) {
    return invoke_guest(kVocalFn, LX_STDCALL, {dinosaur, number}, 0);
  }
  uint32_t game_entry(uint32_t dinosaur, uint32_t number) {
    return g_base + kTable + (dinosaur * 14 + number) * kEntry;
  }
  bool blank(uint32_t at, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
      if (vz_rd8(at + i)) return false;
    return true;
  }
  int lines_with(const std::string &text) { return run_log.lines_with(text); }
  // The game's numbers are signed: -1 is told as -1.
  static std::string outside(uint32_t dinosaur, uint32_t number) {
    return "[level] AI Command Dinosaur " + std::to_string(int32_t(dinosaur)) + ", Vocal " +
           std::to_string(int32_t(number)) +
           " is outside the game's 7 x 14 vocal table: its sounds are left out";
  }

  override_entry_t entries[kOverridable];
  override_registry_t registry{};
  RunLog run_log;
};

TEST_F(LevelReads, InstallReplacesBothAndWarnsWhenTheEditionDoesNotListThem) {
  EXPECT_EQ(entries[kVocal].state, uint32_t(OVERRIDE_REPLACED));
  EXPECT_EQ(entries[kObject].state, uint32_t(OVERRIDE_REPLACED));
  // Back to untouched entries and enabled again, so that the installs can be tried a second time
  // with addresses that do not fit: one that is in no entry, and one that is 0.
  lx_overrides_reset();
  ASSERT_EQ(guest_overrides_enable(), 1);
  dvh_gva[FIXES_SLOT_VOCAL_ENTRY] = 0x00777777;
  dvh_gva[FIXES_SLOT_OBJECT_LOAD] = 0;
  ai_vocals_install();
  scene_scripts_install();
  EXPECT_EQ(lines_with("[host] warning: the AI vocal table bounds could not be hooked\n"), 1);
  EXPECT_EQ(lines_with("[host] warning: scenes of version 26 and later cannot be read\n"), 1);
  EXPECT_EQ(guest_overrides_check(), 1) << "an unlisted lookup does not stop the boot";
}

TEST_F(LevelReads, VocalsComeFromTheGamesTableTheLevelsOrTheBlankSpare) {
  enum Where { kGame, kExtra, kSpare };
  // Both numbers are checked on their own: 6/14 would give flat index 98, the same as 7/0, yet it
  // must get the spare. Dinosaurs 7 to 29 have an entry only while a level is active.
  const struct {
    int version;  // of the active level's scene, 0 for none
    uint32_t dinosaur, number;
    Where where;
    uint32_t extra_index;
  } cases[] = {
      {25, 0, 0, kGame, 0},
      {25, 6, 13, kGame, 0},
      {25, 7, 0, kExtra, 0},
      {25, 7, 13, kExtra, 13},
      {25, 29, 0, kExtra, 308},
      {25, 29, 13, kExtra, 321},
      {25, 30, 0, kSpare, 0},
      {25, 29, 14, kSpare, 0},
      {25, 6, 14, kSpare, 0},
      {25, 0xFFFFFFFFu, 0, kSpare, 0},
      {25, 0, 0xFFFFFFFFu, kSpare, 0},
      {0, 2, 3, kGame, 0},
      {0, 7, 0, kSpare, 0},
      {0, 29, 13, kSpare, 0},
  };
  uint32_t extra = 0, spare = 0;
  for (const auto &c : cases) {
    // The level is activated anew for each case, yet the extra table and the spare must stay where
    // the first case found them.
    level(c.version);
    const uint32_t original = g_seen.vocals;
    const uint32_t got = vocal(c.dinosaur, c.number);
    const std::string what = std::to_string(c.dinosaur) + "/" + std::to_string(c.number) +
                             (c.version ? " in a level" : " outside a level");
    EXPECT_EQ(g_seen.vocals - original, c.where == kGame ? 1u : 0u) << what;
    if (c.where == kGame) {
      EXPECT_EQ(got, game_entry(c.dinosaur, c.number)) << what;
    } else if (c.where == kExtra) {
      // The table's start is worked back from the first answer inside it; the later cases must
      // then fit the same start.
      if (!extra) extra = got - c.extra_index * kEntry;
      EXPECT_EQ(got, extra + c.extra_index * kEntry) << what;
      EXPECT_TRUE(blank(got, kEntry)) << what << ": the extra table starts blank";
    } else {
      if (!spare) spare = got;
      EXPECT_EQ(got, spare) << what;
      EXPECT_TRUE(blank(got, kEntry)) << what;
      // The seven pairs that end here all differ, so each has its own line and the limit of eight
      // is not reached.
      EXPECT_EQ(lines_with(outside(c.dinosaur, c.number)), 1) << what;
    }
  }
  EXPECT_EQ(g_seen.allocations, 2u) << "the extra table and the spare entry are made once each";
  EXPECT_TRUE(extra >= g_base + kHeap && spare >= g_base + kHeap);
  EXPECT_TRUE(spare >= extra + kExtraBytes || spare + kEntry <= extra) << "the spare lies outside the table";
}

TEST_F(LevelReads, TheSpareIsBlankAtEveryAnswerAndEightLinesAreTold) {
  const uint32_t spare = vocal(40, 0);
  for (uint32_t n = 1; n < 10; ++n) {
    // Dirtied before each call, so a spare cleared only when it was made would fail at n = 1.
    std::memset(g_mem_base + spare, 0x5A, kEntry);  // the game wrote into it
    EXPECT_EQ(vocal(40, n), spare);
    EXPECT_TRUE(blank(spare, kEntry)) << n;
  }
  // The line end right after the text shows that the first seven carry no remark; the eighth does,
  // and pairs 8 and 9 add nothing to the total.
  for (uint32_t n = 0; n < 7; ++n) EXPECT_EQ(lines_with(outside(40, n) + "\n"), 1) << n;
  EXPECT_EQ(lines_with(outside(40, 7) + " (later ones are not logged)\n"), 1);
  EXPECT_EQ(lines_with(outside(40, 8)), 0);
  EXPECT_EQ(lines_with("is outside the game's"), 8);
}

TEST_F(LevelReads, RefusedAllocationsFallBack) {
  level(25);
  // No extra table: the level's dinosaur gets the spare; no spare either: the game's own lookup.
  g_seen.refuse_from = 0;
  // With nothing to hand out, the answer is the address the unchecked lookup computes, (29 * 14 +
  // 13) * 120 = 50280 bytes from the table's start. The two requests were the extra table and the
  // spare.
  EXPECT_EQ(vocal(29, 13), game_entry(29, 13));
  EXPECT_EQ(g_seen.vocals, 1u);
  EXPECT_EQ(g_seen.allocations, 2u);
  g_seen.refuse_from = 3;  // the next try of the table is refused, the spare is made
  const uint32_t spare = vocal(29, 13);
  EXPECT_NE(spare, game_entry(29, 13));
  EXPECT_TRUE(blank(spare, kEntry));
  EXPECT_EQ(g_seen.vocals, 1u);
}

TEST_F(LevelReads, AnAliasEntryRunsTheGamesFunctions) {
  level(26);
  // Without the alias mark both replacements would act here: 30/0 would get the spare, and flags 1
  // with length 16 would move the position on by 32 bytes and not 8.
  vz_wr32(g_base + kVersion, 26);
  vz_wr32(g_base + kScene + kObjectBytes, 1);
  vz_wr32(g_base + kScene + kObjectBytes + 4, 16);
  g_alias_entry = 0x00420010;
  EXPECT_EQ(vocal(30, 0), game_entry(30, 0));
  g_alias_entry = 0x00420110;
  EXPECT_EQ(invoke_guest(kObjectFn, LX_CDECL, {g_base + kScene}, 0), g_base + kScene + kObjectBytes);
  EXPECT_EQ(g_seen.vocals, 1u);
  EXPECT_EQ(g_seen.objects, 1u);
  EXPECT_EQ(g_seen.allocations, 0u);
}

TEST_F(LevelReads, ObjectsOfNewerScenesStepOverTheScriptsState) {
  // A page with nothing mapped after it: words past its end cannot be read.
  const uint32_t edge = gm_alloc_pages(0x60000000, 0x1000, "edge");
  // The address is fixed so that the page after it is known to be free; the next check makes sure
  // of it.
  ASSERT_EQ(edge, 0x60000000u);
  ASSERT_FALSE(guest_readable(edge + 0x1000, 4));
  enum Place { kInScene, kLengthPastEdge, kFlagsPastEdge };
  const struct {
    const char *what;
    int level;         // the start scene's version, 0 for no level
    uint32_t version;  // the scene being read
    uint32_t flags, length;
    Place place;
    // An object takes 8 bytes, then come 4 of flags and, with bit 0 set, 4 of length and the block
    // itself: length 16 gives 8 + 8 + 16 = 32. A length over 1 MiB or one that cannot be read
    // counts as no block, so only the flags are stepped over: 12.
    uint32_t advance;  // past the object's start
  } cases[] = {
      {"version 25 is the game's", 26, 25, 1, 4, kInScene, kObjectBytes},
      {"no block", 26, 26, 0, 4, kInScene, kObjectBytes + 4},
      {"other flags without bit 0", 26, 26, 0xFFFFFFFE, 4, kInScene, kObjectBytes + 4},
      {"a block", 26, 26, 1, 16, kInScene, kObjectBytes + 8 + 16},
      {"an empty block", 26, 27, 3, 0, kInScene, kObjectBytes + 8},
      {"1 MiB", 26, 26, 1, 0x100000, kInScene, kObjectBytes + 8 + 0x100000},
      {"past 1 MiB", 26, 26, 1, 0x100001, kInScene, kObjectBytes + 4},
      {"a level without the capability", 25, 26, 1, 16, kInScene, kObjectBytes},
      {"no level", 0, 26, 1, 16, kInScene, kObjectBytes},
      {"length unreadable", 26, 26, 1, 0, kLengthPastEdge, kObjectBytes + 4},
      {"flags unreadable", 26, 26, 1, 0, kFlagsPastEdge, kObjectBytes},
  };
  int stepped = 0;
  for (const auto &c : cases) {
    level(c.level);
    vz_wr32(g_base + kVersion, c.version);
    // With the length past the edge the object starts at 0x60000FF4 and its flags are the page's
    // last word; with the flags past the edge it starts at 0x60000FF8.
    const uint32_t object = c.place == kInScene          ? g_base + kScene
                            : c.place == kLengthPastEdge ? edge + 0x1000 - 4 - kObjectBytes
                                                         : edge + 0x1000 - kObjectBytes;
    // Words past the edge are not mapped, so the test must not write them either.
    if (c.place != kFlagsPastEdge) vz_wr32(object + kObjectBytes, c.flags);
    if (c.place == kInScene) vz_wr32(object + kObjectBytes + 4, c.length);
    const uint32_t objects = g_seen.objects;
    EXPECT_EQ(invoke_guest(kObjectFn, LX_CDECL, {object}, 0) - object, c.advance) << c.what;
    EXPECT_EQ(g_seen.objects - objects, 1u) << c.what << ": the game's loading runs first";
    // More than 12 bytes means a block was stepped over. Three cases do so, the empty block among
    // them with 16, which gives the check for a single log line its meaning.
    if (c.advance > kObjectBytes + 4) ++stepped;
  }
  ASSERT_GT(stepped, 1);
  EXPECT_EQ(
      lines_with(
          "[custom-level] the scene holds the state of object scripts (Dravenholt CE): it is left out\n"),
      1)
      << "told once";
}

}  // namespace
