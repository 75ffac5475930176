// The engine heap replacements over translated reserve and commit functions written here, with
// a custom level played through the heaps' level table.
#include "engine_heaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "gm_memory.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "hle_binding.h"

namespace {

// ---- The game's heap functions, as the translator gives them (cdecl) ----

uint32_t g_reserve_calls = 0, g_reserve_asked = 0, g_forced_start = 0;
uint32_t g_commit_calls = 0, g_commit_at = 0, g_commit_size = 0;

// Takes the size from the guest stack and returns the start in eax. A non-zero g_forced_start is
// returned as it is with nothing reserved, which lets a test choose addresses freely.
void reserve_body() {
  GUEST_BEGIN(dvh_gva[ENGINE_SLOT_RESERVE]);
  ++g_reserve_calls;
  g_reserve_asked = GUEST_ARG(0);
  eax = g_forced_start ? g_forced_start : gm_reserve(0, g_reserve_asked, "engine heap");
  GUEST_RET(0);
}

// Notes what arrives after the replacement has cut or passed the request, so the tests can tell
// the game's request from the one carried out.
void commit_body() {
  GUEST_BEGIN(dvh_gva[ENGINE_SLOT_COMMIT]);
  ++g_commit_calls;
  g_commit_at = GUEST_ARG(0);
  g_commit_size = GUEST_ARG(1);
  // The condition is the whole of "size is 0 or the commit worked": either way the address comes
  // back, and 0 means failure.
  eax = g_commit_size == 0 || gm_commit(g_commit_at, g_commit_size, GM_READWRITE) ? g_commit_at : 0;
  GUEST_RET(0);
}

// Begin with the translated bodies. Installing the replacements changes these pointers, and the
// entries read them at each call, so a guest call takes the new path at once.
lx_native_fn g_slots[2] = {reserve_body, commit_body};
// The native entries: they jump through the slots.
void reserve_entry() {
  g_slots[0]();
}
void commit_entry() {
  g_slots[1]();
}

// ---- A custom level ----

struct Level {
  int active = 0;
  std::map<std::string, uint32_t> limits;
  int terrain_cull = 0;
  // Functions to run when the session ends, filled from the front.
  void (*ended[4])(void) = {};
  uint32_t save_buffer = 0;
  uint32_t texture_tries = 0;
};
Level g_level;
uint32_t g_exit = 0;
const char kGrey[] = "grey BMP", kBump[] = "bump BMP";

// Filled by position, so the order must match the members of the table type. The lambdas capture
// nothing, which lets them turn into plain function pointers; all their state is in g_level.
const engine_heaps_level_t kLevelTable = {
    [] { return g_level.active; },
    [](const char *key) {
      auto it = g_level.limits.find(key);
      // A limit that the level does not name reads as 0.
      return it == g_level.limits.end() ? 0u : it->second;
    },
    [](int capability) { return capability == 15 ? g_level.terrain_cull : 0; },
    [](void (*ended)(void)) {
      // A function that is already registered is not added again, so it runs once at the end of
      // the session.
      for (auto &slot : g_level.ended)
        if (slot == ended) return;
      for (auto &slot : g_level.ended)
        if (!slot) {
          slot = ended;
          return;
        }
    },
    [] { return "levels/one.scn"; },
    [] { return "test.level"; },
    [] { return "/levels/test"; },
    [](int) { return "The level needs more than the game can hold."; },
    [](uint32_t bytes) { g_level.save_buffer = bytes; },
    [](const char *path) { return std::strstr(path, ".bmp") || std::strstr(path, ".BMP") ? 1 : 0; },
    [](int bump, uint32_t *size) -> const void * {
      *size = 9;
      return bump ? kBump : kGrey;
    },
    [](const char *, int index, engine_texture_try_t *result) {
      // One try for each missing texture: index 0 answers and any higher index ends the list, so
      // the counter counts the reports and not the steps within one.
      if (index > 0) return 0;
      ++g_level.texture_tries;
      result->package = 1;
      std::strcpy(result->path, "/levels/test/textures");
      return 1;
    },
    nullptr,
};

// Clears the active mark before it runs the registered functions, so that they see a game without
// a session and put the normal sizes back.
void end_session() {
  g_level.active = 0;
  for (auto &slot : g_level.ended)
    if (slot) slot();
}

// Drives the heaps the way the game does: call() builds a guest stack frame, the entry jumps
// through its slot, and the replacement there may go on to the translated body. Tests set up
// g_level before install(), which already reads the session's state and limits.
class EngineHeaps : public ::testing::Test {
 protected:
  void SetUp() override {
    g_level = Level{};
    g_forced_start = 0;
    g_exit = 0;
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    g_mem_base = gm_base();
    char message[256];
    ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
    // Each entry ties a guest address to the slot to be changed and the translated function behind
    // it.
    entries[0] = {dvh_gva[ENGINE_SLOT_RESERVE], 0, &g_slots[0], reserve_body, 0, 0};
    entries[1] = {dvh_gva[ENGINE_SLOT_COMMIT], 0, &g_slots[1], commit_body, 0, 0};
    registry.entries = entries;
    registry.count = 2;
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    stack = gm_alloc_pages(0, 0x10000, "stack");
    ASSERT_NE(stack, 0u);
    // The middle of the block leaves room below for the pushed arguments and above for the word at
    // g_esp + 0x74 that the texture test writes.
    g_esp = stack + 0x8000;
    g_alias_entry = 0;
    hle_set_exit_handler([](uint32_t code) { g_exit = code; });
    engine_heaps_set_level(&kLevelTable);
  }
  void TearDown() override {
    hle_set_exit_handler(nullptr);
    engine_heaps_set_level(nullptr);
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    dvh_profile_reset();
    gm_shutdown();
  }

  // Kept out of SetUp because the level has to be described first.
  void install() {
    engine_heaps_install();
    ASSERT_EQ(g_slots[0], heap_reserve);
    ASSERT_EQ(g_slots[1], heap_commit);
  }

  // A cdecl guest call of a native entry.
  uint32_t call(void (*entry)(void), uint32_t a, uint32_t b = 0, uint32_t n = 1) {
    const uint32_t before = g_esp;
    // Lays out the frame as a cdecl caller does: the arguments with the first one lowest, then the
    // return address below them.
    g_esp -= 4 * n;
    vz_wr32(g_esp, a);
    if (n > 1) vz_wr32(g_esp + 4, b);
    g_esp -= 4;
    vz_wr32(g_esp, LX_RETURN_MARKER);
    entry();
    // The callee pops the return address only. With two arguments g_esp must end 8 below where it
    // began, and the caller drops the rest.
    EXPECT_EQ(g_esp, before - 4 * n) << "the callee takes only its return slot";
    g_esp = before;
    return g_eax;
  }
  uint32_t reserve(uint32_t size) { return call(reserve_entry, size); }
  uint32_t commit(uint32_t at, uint32_t size) { return call(commit_entry, at, size, 2); }

  // The registry holds a pointer to this array, so it has to live until TearDown takes the
  // registry out.
  override_entry_t entries[2];
  override_registry_t registry{};
  uint32_t stack = 0;
};

TEST_F(EngineHeaps, WithoutACustomLevelEverythingPassesAndIsRecorded) {
  install();
  EXPECT_EQ(g_level.save_buffer, 0x100000u);
  // 32 MiB is the size by which the heap of loaded meshes is recognised; the name in the record
  // follows from it.
  const uint32_t start = reserve(33554432);
  ASSERT_NE(start, 0u);
  EXPECT_EQ(g_reserve_asked, 33554432u) << "no guard area without a session";
  ASSERT_EQ(engine_heaps_record_count(), 1u);
  const engine_heap_record_t *r = engine_heaps_record(0);
  EXPECT_EQ(r->start, start);
  EXPECT_EQ(r->end, start + 33554432u);
  EXPECT_STREQ(r->name, "the heap of loaded meshes");
  EXPECT_EQ(commit(start, 0x2000), start);
  EXPECT_EQ(g_commit_size, 0x2000u);
  EXPECT_EQ(engine_heaps_guard(r->end + 16), 0);
  EXPECT_EQ(engine_heaps_region_bytes(0x8000000), 0x8000000u);
  EXPECT_EQ(engine_heaps_buffer_bytes(0x100000), 0x100000u);
  EXPECT_EQ(engine_heaps_enlarged(), 0) << "the original engine limits are kept";
  EXPECT_EQ(g_exit, 0u);
}

TEST_F(EngineHeaps, ACommitPastTheEndIsCutToTheWholePagesLeft) {
  install();
  const uint32_t start = reserve(0x10000);
  ASSERT_NE(start, 0u);
  // The heap ends at 0x10000, so only 0x2000 of the 0x3800 bytes asked for are left.
  EXPECT_EQ(commit(start + 0xE000, 0x3800), start + 0xE000);
  EXPECT_EQ(g_commit_size, 0x2000u);
  const uint32_t calls = g_commit_calls;
  // From 0xF800 just 0x800 bytes remain, less than a page. The address still comes back, as 0
  // would tell the game that the commit failed.
  EXPECT_EQ(commit(start + 0xF800, 0x1000), start + 0xF800) << "the game gets its address back";
  EXPECT_EQ(g_commit_calls, calls) << "no whole page fits: nothing is committed";
  // Outside every record: the game's own commit, unchanged.
  const uint32_t outside = gm_reserve(0, 0x10000, "other");
  EXPECT_EQ(commit(outside, 0x5000), outside);
  EXPECT_EQ(g_commit_size, 0x5000u);
  // An alias entry goes straight to the translated function.
  g_alias_entry = 0x12345678;
  // The range runs past the end of the record, yet the full size arrives: with an alias entry set,
  // nothing is cut.
  commit(start + 0xF000, 0x9000);
  EXPECT_EQ(g_commit_size, 0x9000u);
  g_alias_entry = 0;
}

TEST_F(EngineHeaps, ASessionSizesReservationsAndPutsGuardsBehindThem) {
  g_level.active = 1;
  g_level.limits = {{"mesh_heap_mb", 64}, {"texture_pool_mb", 256}};
  install();
  EXPECT_EQ(g_level.save_buffer, 0x400000u);
  const uint32_t start = reserve(33554432);
  ASSERT_NE(start, 0u);
  // The guard is reserved in addition to the session's 64 MiB, but the record's end leaves it out,
  // so the commit limit stays at the true end of the heap.
  EXPECT_EQ(g_reserve_asked, 64u * 1048576 + ENGINE_HEAP_GUARD);
  const engine_heap_record_t *r = engine_heaps_record(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->end - r->start, 64u * 1048576);
  // The guard covers its first byte up to, but not including, end + ENGINE_HEAP_GUARD.
  EXPECT_EQ(engine_heaps_guard(r->end), 1);
  EXPECT_EQ(engine_heaps_guard(r->end + ENGINE_HEAP_GUARD - 1), 1);
  EXPECT_EQ(engine_heaps_guard(r->end + ENGINE_HEAP_GUARD), 0);
  EXPECT_EQ(engine_heaps_guard(r->start), 0);
  // 128 MiB is the texture pool's own size and becomes the level's 256 MiB; a region of another
  // size is left alone.
  EXPECT_EQ(engine_heaps_region_bytes(0x8000000), 0x10000000u);
  EXPECT_EQ(engine_heaps_region_bytes(0x4000000), 0x4000000u);
  EXPECT_EQ(engine_heaps_buffer_bytes(0x100000), 0x400000u);
  // The size must match exactly: one byte more and the buffer is not enlarged.
  EXPECT_EQ(engine_heaps_buffer_bytes(0x100001), 0x100001u);

  end_session();
  EXPECT_EQ(g_level.save_buffer, 0x100000u);
  EXPECT_EQ(engine_heaps_buffer_bytes(0x100000), 0x100000u);
  // The record is still there, but its guard no longer counts once the session is over.
  EXPECT_EQ(engine_heaps_guard(r->end), 0);
  EXPECT_EQ(engine_heaps_record_count(), 1u) << "the records stay";
}

TEST_F(EngineHeaps, ATexturePoolThatDoesNotFitKeepsItsSize) {
  g_level.active = 1;
  // 4000 MiB can be written in 32 bits but finds no room in the guest's address space, so the pool
  // keeps its 128 MiB.
  g_level.limits = {{"texture_pool_mb", 4000}};
  install();
  EXPECT_EQ(engine_heaps_region_bytes(0x8000000), 0x8000000u);
}

TEST_F(EngineHeaps, AFullSceneHeapLeavesShapesOutOrStopsTheLevel) {
  g_level.active = 1;
  install();
  // The game's count of the scene's polygons lives 8 bytes before the capacity variable.
  const uint32_t count_at = dvh_gva[326] - 8;
  ASSERT_NE(gm_alloc_pages(count_at & ~0xFFFFu, 0x20000, "game data"), 0u);
  // 2480000 bytes are 20000 elements of 124 bytes, the number against which the game's count is
  // judged below.
  const uint32_t start = reserve(2480000);
  ASSERT_NE(start, 0u);
  const engine_heap_record_t *r = engine_heaps_record(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count_address, count_at);
  EXPECT_EQ(r->element_size, 124u);

  vz_wr32(count_at, 100);  // far below what the heap holds: the shape is left out
  const uint32_t calls = g_commit_calls;
  EXPECT_EQ(commit(r->end + 0x100, 0x1000), r->end + 0x100) << "a commit in the guard gets its address back";
  EXPECT_EQ(g_commit_calls, calls) << "nothing committed";
  EXPECT_EQ(g_exit, 0u);

  vz_wr32(count_at, 30000);  // more than the heap holds: the level stops
  // One whole page would still fit here, but a count of 30000 is above the 20000 the heap holds,
  // so the level is stopped instead of the commit being cut.
  EXPECT_EQ(commit(r->end - 0x1000, 0x3000), 0u);
  EXPECT_EQ(g_exit, 6u);
  EXPECT_EQ(g_commit_calls, calls);
}

TEST_F(EngineHeaps, ASessionSizeWithoutRoomFallsBackToTheSizeAsked) {
  g_level.active = 1;
  g_level.limits = {{"mesh_heap_mb", 3900}};
  install();
  const uint32_t start = reserve(33554432);
  ASSERT_NE(start, 0u);
  // The counter keeps the last request only: the size the game asked for, still with a guard
  // because the session is active.
  EXPECT_EQ(g_reserve_asked, 33554432u + ENGINE_HEAP_GUARD);
  EXPECT_EQ(engine_heaps_record(0)->end, start + 33554432u);
  EXPECT_EQ(g_exit, 0u);
}

TEST_F(EngineHeaps, RecordsOverlapOrRingAround) {
  install();
  // Both reservations below get the same start, so their ranges overlap and the second takes the
  // place of the first.
  g_forced_start = 0x30000000;
  reserve(0x1000);
  reserve(0x2000);
  ASSERT_EQ(engine_heaps_record_count(), 1u) << "the overlapping record is replaced";
  EXPECT_EQ(engine_heaps_record(0)->end, 0x30002000u);
  for (uint32_t i = 1; i <= 256; ++i) {
    // Starts 0x10000 apart with sizes of 0x1000 never overlap, so each one needs a record. With
    // the one from before they make 257 for 256 places.
    g_forced_start = 0x30000000 + 0x10000 * i;
    reserve(0x1000);
  }
  EXPECT_EQ(engine_heaps_record_count(), 256u);
  EXPECT_EQ(engine_heaps_record(0)->start, 0x30000000u + 0x10000 * 256) << "the 257th overwrote the oldest";
  EXPECT_EQ(engine_heaps_record(1)->start, 0x30010000u);
}

TEST_F(EngineHeaps, TerrainCullingFollowsTheSession) {
  g_level.active = 1;
  g_level.terrain_cull = 1;
  g_level.limits = {{"terrain_cull_mm", 250}};
  const uint32_t at = dvh_gva[ENGINE_SLOT_TERRAIN_CULL];
  ASSERT_NE(gm_alloc_pages(at & ~0xFFFFu, 0x20000, "game data"), 0u);
  // Must be in place before install(), which moves it by the level's 250 mm: -0.05 - 0.25 = -0.3.
  const float start = -0.05f;
  std::memcpy(gm_ptr(at, 4), &start, 4);
  install();
  float value;
  std::memcpy(&value, gm_ptr(at, 4), 4);
  EXPECT_FLOAT_EQ(value, -0.3f);
  end_session();
  std::memcpy(&value, gm_ptr(at, 4), 4);
  // Compared exactly, because the first value is to come back itself and not a sum with rounding
  // in it.
  EXPECT_EQ(value, -0.05f);
}

TEST_F(EngineHeaps, AMissingTextureIsReportedOnceAndReplaced) {
  g_level.active = 1;
  install();
  const void *texture = nullptr;
  uint32_t size = 0;
  // Not a bitmap by its name, so the missing file is left to the game.
  EXPECT_EQ(missing_texture_attempt("C:\\data\\scene.dat", &texture, &size), 0);
  // The game asks in its folders first, then for the bare name; ten times, in any case.
  for (const char *name : {"rock.bmp", "ROCK.BMP", "Rock.bmp", "rock.bmp", "rock.bmp", "rock.bmp", "rock.bmp",
                           "rock.bmp", "rock.bmp", "rock.bmp"}) {
    const std::string folder = std::string("C:\\data\\tex\\") + name;
    EXPECT_EQ(missing_texture_attempt(folder.c_str(), &texture, &size), 1) << name;
    EXPECT_EQ(texture, nullptr) << "a folder path lets the game's lookup go on";
    EXPECT_EQ(missing_texture_attempt(name, &texture, &size), 1) << name;
    // The bare name is the last place the game looks, so this is where the substitute is handed
    // over.
    EXPECT_EQ(texture, kGrey) << name;
    EXPECT_EQ(size, 9u) << name;
  }
  EXPECT_EQ(g_level.texture_tries, 1u) << "one report for one name in any case";
  EXPECT_EQ(missing_texture_attempt("sand.bmp", &texture, &size), 1);
  EXPECT_EQ(g_level.texture_tries, 2u);

  // The object asking names itself on the game's stack: a bump map gets the bump substitute.
  const uint32_t name = gm_alloc_pages(0, 0x1000, "names");
  std::strcpy(static_cast<char *>(gm_ptr(name, 16)), "BUMP_LOAD_1");
  // The name is read through a pointer at this distance from the guest's stack pointer.
  vz_wr32(g_esp + 0x74, name);
  EXPECT_EQ(missing_texture_attempt("bumps.bmp", &texture, &size), 1);
  EXPECT_EQ(texture, kBump);
}

}  // namespace
