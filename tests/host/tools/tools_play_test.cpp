// Level Select, Teleport, the objectives step and the level guide in play over the real runtime:
// hand-written game functions at chosen addresses for the address-table slots the tools call,
// named game objects with placement methods in guest pages, a custom level from a temporary
// package folder with its guide records, and the run's log read back.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_tr.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "level_guide_play.h"
#include "level_select.h"
#include "lx_guest_ui.h"
#include "lx_spine.h"
#include "lx_text.h"
#include "objectives_step.h"
#include "painter.h"
#include "run_log.h"
#include "tools_slots.h"

namespace {

namespace fs = std::filesystem;

// Each address-table slot gets its own page-like step of 0x100 bytes, so slot 3 lies at
// 0x00410300. The dispatch rows, the GUEST_BEGIN lines and dvh_gva all take the address from here,
// so the three agree as long as no one writes an address by hand.
constexpr uint32_t fn_address(uint32_t slot) {
  return 0x00410000u + slot * 0x100u;
}
// These two have no address-table slot. The code under test reaches them through an object's
// method table, which is why they get fixed addresses away from the slots' range.
constexpr uint32_t kPlacementMethod = 0x00480000u, kMoveMethod = 0x00480100u;
// Data pages: the world variable and object, the main screen, the hint, the objects, scratch.
constexpr uint32_t kPages = 0x40000;
// All of these are offsets from g_base, not guest addresses. An object uses 0x2C of its 0x40
// bytes: the method table pointer at 0 and seven floats of placement from 0x10. From 0x1000 up to
// the scratch area there is room for 1984 objects.
constexpr uint32_t kWorldVar = 0x100, kWorld = 0x200, kHint = 0x300, kScreen = 0x400, kVtable = 0x800,
                   kWindowVtable = 0xA00, kWindow = 0xC00, kObjects = 0x1000, kObjectSize = 0x40,
                   kScratch = 0x20000;

// What the fake game functions answer and what they saw. A fresh Script makes every function
// succeed, so a test sets only the refusal it is about. Assigning Script{} in the middle of a test
// also forgets the object names, but it leaves guest memory as it was.
struct Script {
  std::vector<std::string> calls;  // in call order
  // Zero is the game's refusal and 1 its consent; each value is handed back in eax by the function
  // of that name.
  uint32_t before = 1, after = 1, deferred = 1, may = 1;
  int32_t direct_code = 0;
  std::vector<std::string> names;  // the named objects, handle = index + 1
  std::string loaded;              // the last name a load was given
  // Both start at values the tests do not expect (2 and 0 are expected), so a call that never came
  // cannot pass for a right one.
  uint32_t after_arg = 0, move_second = 1;
  int32_t error_code = 0;
};
// Shared by the fake functions and the test bodies; the functions are plain ones without a context
// argument, so they have nowhere else to find their script.
Script g;
uint32_t g_base = 0;

// Copies a string out of guest memory. The buffer starts empty because the result of the read is
// not looked at.
std::string guest_text(uint32_t at) {
  char text[256] = "";
  guest_read_string(at, text, sizeof text);
  return text;
}
// Turns an index into a guest address: index 1 gives g_base + 0x1040. Handles are one higher than
// indexes, so callers that hold a handle subtract 1 first.
uint32_t object_at(int i) {
  return g_base + kObjects + uint32_t(i) * kObjectSize;
}

// Answers with a pointer into the object itself and leaves the scratch argument untouched, so a
// caller has to read the placement from the address in eax. GUEST_RET(4) takes the one argument
// off the stack, as thiscall asks of the called function.
void placement_method() {  // thiscall (scratch): the object's placement
  GUEST_BEGIN(kPlacementMethod);
  eax = ecx + 0x10;
  GUEST_RET(4);
}
// Copies 28 bytes, the position's three floats and the rotation's four, from the guest address in
// the first argument to the object in ecx. The move therefore really happens in guest memory, and
// a test can read the object's new place back.
void move_method() {  // thiscall (placement, flag)
  GUEST_BEGIN(kMoveMethod);
  g.calls.push_back("move");
  std::memcpy(g_mem_base + ecx + 0x10, g_mem_base + GUEST_ARG(0), 28);
  g.move_second = GUEST_ARG(1);
  GUEST_RET(8);
}
// As a cdecl function it leaves the stack to its caller, hence GUEST_RET(0) here and in the other
// cdecl bodies, even in those that take arguments.
void before_body() {  // cdecl ()
  GUEST_BEGIN(fn_address(TOOLS_SLOT_BEFORE_TELEPORT));
  g.calls.push_back("before");
  eax = g.before;
  GUEST_RET(0);
}
// Keeps its argument so that a test can check the 2 the game expects there.
void after_body() {  // cdecl (2)
  GUEST_BEGIN(fn_address(TOOLS_SLOT_AFTER_TELEPORT));
  g.calls.push_back("after");
  g.after_arg = GUEST_ARG(0);
  eax = g.after;
  GUEST_RET(0);
}
// A call on the wrong object is recorded under another name instead of failing here, so the test's
// comparison of the call list shows what went wrong.
void deferred_body() {  // thiscall on the world (name)
  GUEST_BEGIN(fn_address(TOOLS_SLOT_DEFERRED_LOAD));
  g.calls.push_back(ecx == g_base + kWorld ? "deferred" : "deferred on another object");
  g.loaded = guest_text(GUEST_ARG(0));
  eax = g.deferred;
  GUEST_RET(4);
}
void may_body() {  // thiscall on the main screen ()
  GUEST_BEGIN(fn_address(TOOLS_SLOT_DIRECT_LOAD_MAY));
  g.calls.push_back("may");
  eax = g.may;
  GUEST_RET(0);
}
// Returns the scripted code as an unsigned register value; the caller has to read it as signed to
// see that -3 is an error. Zero, the default, is success.
void direct_body() {  // thiscall on the main screen (name)
  GUEST_BEGIN(fn_address(TOOLS_SLOT_DIRECT_LOAD));
  g.calls.push_back(ecx == g_base + kScreen ? "direct" : "direct on another object");
  g.loaded = guest_text(GUEST_ARG(0));
  eax = uint32_t(g.direct_code);
  GUEST_RET(4);
}
void error_body() {  // cdecl (code)
  GUEST_BEGIN(fn_address(TOOLS_SLOT_LOAD_ERROR));
  g.calls.push_back("error");
  g.error_code = int32_t(GUEST_ARG(0));
  GUEST_RET(0);
}
// Compares names exactly, case included, and answers only when the other two arguments are 0 and
// 1. The loop does not stop at a match, so of two objects with the same name the later one is
// found.
void find_body() {  // cdecl (name, 0, 1): a handle, 0 for an unknown name
  GUEST_BEGIN(fn_address(TOOLS_SLOT_FIND_BY_NAME));
  const std::string name = guest_text(GUEST_ARG(0));
  eax = 0;
  if (GUEST_ARG(1) == 0 && GUEST_ARG(2) == 1)
    for (size_t i = 0; i < g.names.size(); ++i)
      if (g.names[i] == name) eax = uint32_t(i + 1);
  GUEST_RET(0);
}
// The inverse of the handle rule in find_body: handle 1 is the object at index 0. Handle 0 has to
// be caught before the subtraction, as it would otherwise give the address one object before the
// first. A call on anything but the world also gets 0.
void object_body() {  // thiscall on the world (handle): the object
  GUEST_BEGIN(fn_address(TOOLS_SLOT_OBJECT_OF_HANDLE));
  const uint32_t handle = GUEST_ARG(0);
  eax = ecx == g_base + kWorld && handle ? object_at(int(handle - 1)) : 0;
  GUEST_RET(4);
}

// Builds a small game in guest memory for each test: the fake functions in the dispatch table,
// their addresses in dvh_gva, a world, a main screen window and one method table that all objects
// share. Tests add objects, set the hint or the script, and then call the host code through
// in_guest.
class ToolsPlay : public GuestFixture {
 protected:
  void SetUp() override {
    g = Script{};
    // The rows are static so that they outlive SetUp, since the calls that need them come later,
    // from the test bodies.
    static const lx_dispatch_row_t rows[] = {
        {fn_address(TOOLS_SLOT_LOAD_ERROR), 0, error_body},
        {fn_address(TOOLS_SLOT_DIRECT_LOAD), 0, direct_body},
        {fn_address(TOOLS_SLOT_DIRECT_LOAD_MAY), 0, may_body},
        {fn_address(TOOLS_SLOT_BEFORE_TELEPORT), 0, before_body},
        {fn_address(TOOLS_SLOT_FIND_BY_NAME), 0, find_body},
        {fn_address(TOOLS_SLOT_OBJECT_OF_HANDLE), 0, object_body},
        {fn_address(TOOLS_SLOT_DEFERRED_LOAD), 0, deferred_body},
        {fn_address(TOOLS_SLOT_AFTER_TELEPORT), 0, after_body},
        {kPlacementMethod, 0, placement_method},
        {kMoveMethod, 0, move_method},
    };
    start(rows, sizeof rows / sizeof rows[0]);
    // The pages come after start and before any put32, which needs both g_base and g_mem_base to
    // find its place in host memory.
    g_base = gm_alloc_pages(0, kPages, "tools play test");
    ASSERT_NE(g_base, 0u);
    g_mem_base = gm_base();
    // The table is global to the process. Clearing it first leaves a zero in every slot this
    // fixture does not fill, whatever ran before.
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot : {TOOLS_SLOT_LOAD_ERROR, TOOLS_SLOT_DIRECT_LOAD, TOOLS_SLOT_DIRECT_LOAD_MAY,
                          TOOLS_SLOT_BEFORE_TELEPORT, TOOLS_SLOT_FIND_BY_NAME, TOOLS_SLOT_OBJECT_OF_HANDLE,
                          TOOLS_SLOT_DEFERRED_LOAD, TOOLS_SLOT_AFTER_TELEPORT})
      dvh_gva[slot] = fn_address(slot);
    // The world's slot holds the address of a variable that points to the world, while the main
    // screen's slot holds the address of the screen object itself. That is why a test can take the
    // world away by writing 0 to kWorldVar.
    dvh_gva[TOOLS_SLOT_WORLD] = g_base + kWorldVar;
    dvh_gva[TOOLS_SLOT_MAIN_SCREEN] = g_base + kScreen;
    dvh_gva[TOOLS_SLOT_HINT] = g_base + kHint;
    dvh_gva[29] = 0x00470000u;  // the kind of window that ends with a result code
    put32(kWorldVar, g_base + kWorld);
    put32(kVtable + TOOLS_METHOD_PLACEMENT, kPlacementMethod);
    put32(kVtable + TOOLS_METHOD_MOVE, kMoveMethod);
    // The window's method table carries at byte 76, its entry 19, the same address as dvh_gva[29].
    // The two have to stay equal for kWindow to be a window of that kind.
    put32(kWindowVtable + 76, dvh_gva[29]);
    put32(kWindow, g_base + kWindowVtable);
    ASSERT_TRUE(run_log.open("dvh-tools-play"));
  }
  // Undoes the process-wide state the test set up: the active custom level, the address table and
  // the host. The base class goes last, as it was started before the rest.
  void TearDown() override {
    dvh_custom_level_deactivate();
    run_log.close();
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }

  // Takes an offset into the test's pages, not a guest address: put32(kHint, 601) writes at g_base
  // + 0x300. To store a pointer, the value itself must have g_base added.
  static void put32(uint32_t offset, uint32_t value) { std::memcpy(g_mem_base + g_base + offset, &value, 4); }
  // A named object of the world at a position, with the identity rotation.
  void object(const std::string &name, float x, float y, float z) {
    // The index is read before the name is added, so the name's position in the list and the
    // object's place in memory match, and the handle lookup depends on that match.
    const int i = int(g.names.size());
    g.names.push_back(name);
    const uint32_t at = object_at(i);
    const uint32_t vtable = g_base + kVtable;
    std::memcpy(g_mem_base + at, &vtable, 4);
    const float placement[7] = {x, y, z, 1, 0, 0, 0};
    std::memcpy(g_mem_base + at + 0x10, placement, sizeof placement);
  }
  // Work space in guest memory for the functions under test, which must pass the game names and
  // placements by guest address. It starts above the last object's place.
  uint32_t scratch() const { return g_base + kScratch; }
  // Runs host code as the overlay step does, inside the game's thread.
  template <class F>
  void in_guest(F fn) {
    // lx_run takes a plain function pointer, so the inner lambda may capture nothing and finds the
    // callable through this static. Each lambda type gets its own copy of the pointer. It points
    // at a parameter, which is enough because the pointer is used only while lx_run runs.
    static F *current;
    current = &fn;
    ASSERT_EQ(lx_run([](void *) { (*current)(); }, nullptr), 0);
  }
  // The facts of a main menu in front, with the window that carries the result-code method. Tests
  // vary one field of a copy, such as class_kind 7, to get a window that must be refused.
  lx_guest_ui_t main_menu() const {
    lx_guest_ui_t probe{};
    probe.screen = 1, probe.class_kind = 4, probe.count = 1;
    probe.window = g_base + kWindow, probe.vtable = g_base + kWindowVtable;
    return probe;
  }
  std::string log() { return run_log.text(); }

  RunLog run_log;
};

dm_levels_t levels_of(std::initializer_list<const char *> names) {
  dm_levels_t list{};
  for (const char *n : names) dm_levels_add(&list, n);
  return list;
}

// The scene argument is 2 in play and 1 at the main menu; in play no window facts are needed, so
// the probe is null.
TEST_F(ToolsPlay, LevelSelectInPlayUsesTheWorldsDeferredLoad) {
  const dm_levels_t list = levels_of({"be.scn", "LAB.scn"});
  const char *answer = "unset";
  // The request differs from the listed LAB.scn in case only. It is accepted, and the game is
  // given the spelling of the request, not that of the list.
  in_guest([&] { answer = level_select_run(&list, "lab.SCN", 2, nullptr, scratch()); });
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(g.calls, std::vector<std::string>{"deferred"});
  EXPECT_EQ(g.loaded, "lab.SCN");
  EXPECT_NE(log().find("Level Select: lab.SCN (CWorld::DeferredLoad)"), std::string::npos) << log();

  // Not listed, refused by the game, or no world: the game is asked nothing more and the
  // feedback says so.
  g = Script{};
  in_guest([&] { answer = level_select_run(&list, "jr.scn", 2, nullptr, scratch()); });
  EXPECT_STREQ(answer, "Level Select failed");
  EXPECT_TRUE(g.calls.empty());
  // Here the game is asked and says no, so the call list is no longer empty; it is cleared below
  // before the case without a world checks that nothing was called.
  g.deferred = 0;
  in_guest([&] { answer = level_select_run(&list, "be.scn", 2, nullptr, scratch()); });
  EXPECT_STREQ(answer, "Level Select failed");
  put32(kWorldVar, 0);
  g.calls.clear();
  in_guest([&] { answer = level_select_run(&list, "be.scn", 2, nullptr, scratch()); });
  EXPECT_STREQ(answer, "Level Select failed");
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(ToolsPlay, LevelSelectAtTheMainMenuUsesTheDirectLoadAndEndsTheScreen) {
  const dm_levels_t list = levels_of({"be.scn"});
  const lx_guest_ui_t probe = main_menu();
  const char *answer = "unset";
  in_guest([&] { answer = level_select_run(&list, "be.scn", 1, &probe, scratch()); });
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"may", "direct"}));
  EXPECT_EQ(g.loaded, "be.scn");
  // The byte at window + 8 marks the screen as ended and the one at window + 12 carries its result
  // code.
  EXPECT_EQ(g_mem_base[probe.window + 8], 1) << "the main screen ends";
  EXPECT_EQ(g_mem_base[probe.window + 12], 2) << "with the code 2";
  EXPECT_NE(log().find("Level Select: be.scn (the main menu's Direct Load)"), std::string::npos) << log();

  // A negative code goes to the game's error routine and is logged.
  g = Script{};
  // A new Script does not reset guest memory. Without this line the flag left by the successful
  // load would still be 1, and the check that the screen stays would fail.
  g_mem_base[probe.window + 8] = 0;
  g.direct_code = -3;
  in_guest([&] { answer = level_select_run(&list, "be.scn", 1, &probe, scratch()); });
  EXPECT_STREQ(answer, "Level Select failed");
  EXPECT_EQ(g.calls, (std::vector<std::string>{"may", "direct", "error"}));
  EXPECT_EQ(g.error_code, -3);
  EXPECT_EQ(g_mem_base[probe.window + 8], 0) << "the screen stays";
  EXPECT_NE(log().find("the game could not load be.scn (-3)"), std::string::npos) << log();

  // The screen refusing the load, or another window in front: nothing is loaded.
  g = Script{};
  // The screen is asked first whether a load may start, and its 0 keeps the direct load from being
  // called at all.
  g.may = 0;
  in_guest([&] { answer = level_select_run(&list, "be.scn", 1, &probe, scratch()); });
  EXPECT_EQ(g.calls, std::vector<std::string>{"may"});
  lx_guest_ui_t other = probe;
  other.class_kind = 7;
  g = Script{};
  in_guest([&] { answer = level_select_run(&list, "be.scn", 1, &other, scratch()); });
  EXPECT_STREQ(answer, "Level Select failed");
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(ToolsPlay, RefusedSceneNamesNeverReachTheGame) {
  // In order: no name before the extension, a space, a name of 16 characters before the extension,
  // another extension, and nothing at all.
  for (const char *name : {".scn", "a b.scn", "abcdefghijklmnop.scn", "be.grf", ""}) {
    g = Script{};
    // Starts at -1 so that 0 proves the lambda ran. The sum of the two results is 0 only when both
    // the load in play and the one at the main menu refuse the name.
    int32_t loaded = -1;
    const lx_guest_ui_t probe = main_menu();
    in_guest(
        [&] { loaded = load_level(name, 2, nullptr, scratch()) + load_level(name, 1, &probe, scratch()); });
    EXPECT_EQ(loaded, 0) << name;
    EXPECT_TRUE(g.calls.empty()) << name;
  }
}

TEST_F(ToolsPlay, TeleportCallsInOrderAndKeepsTheRotation) {
  object("Player", 10, 20, 30);
  const uint32_t mover = object_at(0);
  const float rotation[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  // Skips the 12 bytes of the position. The rotation is deliberately not the identity, so a
  // teleport that wrote a default rotation would be noticed.
  std::memcpy(g_mem_base + mover + 0x10 + 12, rotation, sizeof rotation);
  // The third coordinate lies just inside the accepted range, while the 100000.5 tried further
  // down lies just outside it.
  const float target[3] = {-100.25f, 4.5f, 99999.0f};
  const char *answer = "unset";
  in_guest([&] { answer = teleport_run(mover, target, scratch()); });
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"before", "move", "after"}));
  EXPECT_EQ(g.after_arg, 2u);
  EXPECT_EQ(g.move_second, 0u);
  float now[7];
  std::memcpy(now, g_mem_base + mover + 0x10, sizeof now);
  EXPECT_FLOAT_EQ(now[0], -100.25f);
  EXPECT_FLOAT_EQ(now[1], 4.5f);
  EXPECT_FLOAT_EQ(now[2], 99999.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(now[3 + i], rotation[i]) << i;
  EXPECT_NE(log().find("teleported to -100.250 4.500 99999.000"), std::string::npos) << log();

  // Each step must succeed: a refusal stops the ones after it.
  struct Case {
    // The second case shows that a refusal after the move still counts as a failed teleport,
    // although the object has been moved by then.
    uint32_t before, after;
    std::vector<std::string> calls;
  } cases[] = {{0, 1, {"before"}}, {1, 0, {"before", "move", "after"}}};
  for (const Case &c : cases) {
    g = Script{};
    g.before = c.before, g.after = c.after;
    in_guest([&] { answer = teleport_run(mover, target, scratch()); });
    EXPECT_STREQ(answer, "Teleport failed");
    EXPECT_EQ(g.calls, c.calls);
  }
  // A target out of bounds, or an object without a placement, calls nothing.
  g = Script{};
  const float far[3] = {0, 100000.5f, 0};
  in_guest([&] { answer = teleport_run(mover, far, scratch()); });
  EXPECT_STREQ(answer, "Teleport failed");
  // Object 0 stands for no object. The script was renewed before these two calls, so the empty
  // call list at the end covers both.
  in_guest([&] { answer = teleport_run(0, target, scratch()); });
  EXPECT_STREQ(answer, "Teleport failed");
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(ToolsPlay, ThePlacementIsReadThroughTheObjectsMethod) {
  object("Crate", 1, 2, 3);
  float p[7] = {};
  int32_t ok = 0;
  in_guest([&] { ok = debug_menu_placement(object_at(0), scratch(), p); });
  ASSERT_EQ(ok, 1);
  EXPECT_FLOAT_EQ(p[2], 3);
  EXPECT_FLOAT_EQ(p[3], 1);
  // A method table whose method is not game code, and no object at all.
  put32(kObjects + kObjectSize, g_base + kVtable + 0x40);
  in_guest(
      [&] { ok = debug_menu_placement(object_at(1), scratch(), p) + debug_menu_placement(0, scratch(), p); });
  // The two results are added, so 0 means that both the bad method table and the missing object
  // were refused.
  EXPECT_EQ(ok, 0);
}

TEST_F(ToolsPlay, TheLevelListJoinsThePackageAndTheDataFolder) {
  const fs::path game = fs::path(run_log.folder()) / "game";
  // A folder whose name ends in .scn, which must not be taken for a level. Of the files below,
  // notes.txt, .scn and \"a b.scn\" must be left out too.
  fs::create_directories(game / "data" / "folder.scn");
  // be.scn is here and BE.scn in the package. The list keeps one row for the two, with the
  // package's spelling.
  for (const char *name : {"be.scn", "TESTSCENE.SCN", "zz.scn", "jr.scn", "notes.txt", ".scn", "a b.scn"})
    std::ofstream(game / "data" / name) << "x";
  const fs::path package = fs::path(run_log.folder()) / "user" / "custom_levels" / "pkg";
  fs::create_directories(package / "lvl");
  std::ofstream(package / "lvl" / "BE.scn") << "x";
  std::ofstream(package / "lvl" / "mine.scn") << "x";
  std::ofstream(package / "runtime.map") << "dravenholt-runtime 1\nscene lvl/BE.scn\nscene lvl/mine.scn\n";
  dvh_custom_level_request_t request = {};
  std::strcpy(request.package, "pkg");
  std::strcpy(request.scene, "lvl/BE.scn");
  char message[256];
  ASSERT_EQ(
      dvh_custom_level_activate((run_log.folder() + "/user").c_str(), &request, message, sizeof message), 1)
      << message;
  guest_set_game_dir(game.c_str());

  dm_state_t state{};
  // Six is past the end of the five rows expected, so the cursor goes back to 0. The later value 4
  // is the last row and is kept.
  state.level_cursor = 6;
  read_levels(&state);
  std::vector<std::string> names;
  for (int i = 0; i < state.levels.count; ++i) names.push_back(state.levels.names[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"BE.scn", "jr.scn", "TESTSCENE.SCN", "mine.scn", "zz.scn"}))
      << "one row for BE, the game's order, then the others by name";
  EXPECT_EQ(state.level_cursor, 0) << "the cursor was past the new list";
  state.level_cursor = 4;
  read_levels(&state);
  EXPECT_EQ(state.level_cursor, 4);
  // The game folder is a global setting, so it is taken back before the test's own folder goes out
  // of use.
  guest_set_game_dir(nullptr);
}

// The scene facts of a level in play with the player at a position.
dm_world_t in_level(const char *level, float x, float y) {
  // Scene 2 is a level in play. The height stays 0, as do the objects' heights in the objectives
  // tests, so distances there come from x and y alone.
  dm_world_t world{};
  world.scene = 2;
  std::snprintf(world.level, sizeof world.level, "%s", level);
  world.player_known = 1;
  world.player_pos[0] = x, world.player_pos[1] = y;
  return world;
}

TEST_F(ToolsPlay, ObjectivesFollowTheHintAndAimAtTheNearerKeycard) {
  object("TrigHint601-00", 50, 0, 0);
  object("PCardSctyGRN00-01", 100, 0, 0);
  object("PCardSctyGRN00-02", -20, 0, 0);
  object("FCrdRderGRN00-00", -30, 5, 0);
  // A frame at the main menu before the first one in the level makes the step enter the level
  // afresh, whatever an earlier test left in it.
  dm_world_t menu{};
  menu.scene = 1;
  dm_world_t world = in_level("LAB", 0, 0);
  const char *said[4] = {"unset", "unset", "unset", "unset"};
  put32(kHint, 600);
  in_guest([&] {
    objectives_frame(&menu, 0, scratch());
    // The second argument is 0 for frames where only the goal matters, and 1 for those whose
    // objective list is read back from the world facts afterwards.
    said[0] = objectives_frame(&world, 0, scratch());
  });
  EXPECT_EQ(said[0], nullptr) << "the level's first objective is no update";
  ASSERT_NE(objectives_goal(), nullptr);
  EXPECT_STREQ(objectives_goal()->goal_text, "Find a way through to the computer lab");
  EXPECT_FLOAT_EQ(objectives_goal()->target[0], 50);

  put32(kHint, 601);
  in_guest([&] { said[1] = objectives_frame(&world, 0, scratch()); });
  EXPECT_STREQ(said[1], "Objective updated");
  put32(kHint, 602);  // matches no entry: the objective stays
  in_guest([&] { said[2] = objectives_frame(&world, 0, scratch()); });
  EXPECT_EQ(said[2], nullptr);
  put32(kHint, 603);
  in_guest([&] { said[3] = objectives_frame(&world, 1, scratch()); });
  EXPECT_STREQ(said[3], "Objective updated");
  const ob_goal_t *goal = objectives_goal();
  ASSERT_NE(goal, nullptr);
  EXPECT_STREQ(goal->goal_text, "Search the offices for a keycard");
  EXPECT_EQ(goal->target_found, 1);
  // From the player at 0, 0 the cards are 100 and 20 away, so the second one wins although it was
  // added later.
  EXPECT_FLOAT_EQ(goal->target[0], -20) << "the nearer of the two keycards";
  EXPECT_EQ(goal->route_count, 0);

  // The panel's facts: two done, the current one, three later.
  EXPECT_EQ(world.objectives_known, 1);
  ASSERT_EQ(world.objective_count, 6);
  // State 0 is done, 1 current and 2 still to come. Hint 603 is the third entry of the level,
  // which puts the 1 at index 2.
  const int32_t states[6] = {0, 0, 1, 2, 2, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(world.objectives[i].state, states[i]) << i;

  // Within 2.5 m of the card the marker moves to the reader; a step further it stays on the card.
  struct Case {
    float x, y, want_x;
  } cases[] = {{-22.0f, 1.5f, -30}, {-20.0f, 2.6f, -20}};
  // The card is at -20, 0. From -22, 1.5 the distance is the root of 4 + 2.25, exactly 2.5, so the
  // limit itself still counts as near and the reader at -30 is the target. From -20, 2.6 it is
  // 2.6, and the card stays the target.
  for (const Case &c : cases) {
    dm_world_t near_card = in_level("LAB", c.x, c.y);
    in_guest([&] { aim(&near_card, scratch()); });
    EXPECT_FLOAT_EQ(objectives_goal()->target[0], c.want_x) << c.x << " " << c.y;
  }
  const std::string text = log();
  EXPECT_NE(text.find("level LAB: 6 objectives"), std::string::npos) << text;
  EXPECT_NE(text.find("current: Search the offices for a keycard (hint 603)"), std::string::npos) << text;
}

TEST_F(ToolsPlay, AMissingRouteAnchorGivesNoTrail) {
  object("Trig_Level_Bch-00", 400, 0, 0);
  object("Teleport01", 100, 0, 0);
  object("Teleport_start", 300, 0, 0);  // Teleport02, the second anchor, is missing
  dm_world_t menu{};
  menu.scene = 1;
  dm_world_t world = in_level("BE", 0, 0);
  put32(kHint, 102);
  in_guest([&] {
    objectives_frame(&menu, 0, scratch());
    objectives_frame(&world, 0, scratch());
  });
  ASSERT_NE(objectives_goal(), nullptr);
  // The goal and its trail are separate: the target is found and marked even though one missing
  // anchor drops the whole trail, not just that point.
  EXPECT_EQ(objectives_goal()->target_found, 1);
  EXPECT_EQ(objectives_goal()->route_count, 0);
  EXPECT_NE(log().find("Teleport02: route anchor not found, no trail"), std::string::npos) << log();

  // With every anchor there the trail holds all three in order.
  object("Teleport02", 200, 0, 0);
  // The menu frame comes first again so that the level is entered anew and the added anchor is
  // looked up.
  in_guest([&] {
    objectives_frame(&menu, 0, scratch());
    objectives_frame(&world, 0, scratch());
  });
  // The points follow the route's order, not the order in which the objects were made: Teleport02
  // was added last, yet its 200 is in the middle.
  ASSERT_EQ(objectives_goal()->route_count, 3);
  EXPECT_FLOAT_EQ(objectives_goal()->route_points[1][0], 200);
  EXPECT_FLOAT_EQ(objectives_goal()->route_points[2][0], 300);

  // Outside a level the goal goes; an unknown level has no objectives.
  dm_world_t gone{};
  in_guest([&] { objectives_frame(&gone, 0, scratch()); });
  EXPECT_EQ(objectives_goal(), nullptr);
  dm_world_t other = in_level("ZZ", 0, 0);
  // A value the step would not leave behind by itself, so the 0 below shows that it was written
  // and not merely left alone.
  other.objectives_known = 7;
  in_guest([&] { objectives_frame(&other, 1, scratch()); });
  EXPECT_EQ(other.objectives_known, 0);
  EXPECT_EQ(objectives_goal(), nullptr);
  // A level without a table is logged with the count -1, which tells it apart from a table with no
  // entries.
  EXPECT_NE(log().find("level ZZ: -1 objectives"), std::string::npos) << log();
}

TEST_F(ToolsPlay, LocateTakesOnlyShortNamesOfPlacedObjects) {
  // With its closing zero this name fills 64 bytes. The next object's name is one longer and has a
  // valid position, so only its length can be the reason it is refused.
  const std::string longest(63, 'n');
  object(longest, 7, 8, 9);
  object(longest + "n", 1, 1, 1);
  object("Far", 100000.5f, 0, 0);
  float at[3] = {};
  int32_t found[3] = {};
  in_guest([&] {
    found[0] = locate(longest.c_str(), scratch(), at);
    found[1] = locate((longest + "n").c_str(), scratch(), at);
    found[2] = locate("Far", scratch(), at) + locate("Nobody", scratch(), at);
  });
  EXPECT_EQ(found[0], 1);
  EXPECT_FLOAT_EQ(at[2], 9);
  EXPECT_EQ(found[1], 0) << "a name of 64 characters";
  EXPECT_EQ(found[2], 0) << "a placement out of bounds, an unknown name";
}

// The sources of the minimap and the objectives for a level of a package, from its guide
// records in the package's folder.
class GuideSources : public ToolsPlay {
 protected:
  fs::path package() { return fs::path(run_log.folder()) / "user" / "custom_levels" / "pkg"; }
  // Writes the guide under the scene file's full name plus .txt, so cave.scn has its records in
  // cave.scn.txt.
  void guide(const std::string &scene_file, const std::string &text) {
    fs::create_directories(package() / ".runtime" / "guide");
    std::ofstream(package() / ".runtime" / "guide" / (scene_file + ".txt")) << text;
  }
  // Makes a package of these scenes and starts its first one, so the list must not be empty. The
  // other files go into the package's top folder and are not named in runtime.map.
  void activate(const std::vector<std::string> &scenes, const std::vector<std::string> &others = {}) {
    fs::create_directories(package() / "lvl");
    std::string map = "dravenholt-runtime 1\n";
    for (const std::string &s : scenes) {
      std::ofstream(package() / "lvl" / s) << "x";
      map += "scene lvl/" + s + "\n";
    }
    for (const std::string &o : others) std::ofstream(package() / o) << "x";
    std::ofstream(package() / "runtime.map") << map;
    dvh_custom_level_request_t request = {};
    std::strcpy(request.package, "pkg");
    std::snprintf(request.scene, sizeof request.scene, "lvl/%s", scenes[0].c_str());
    char message[256];
    ASSERT_EQ(
        dvh_custom_level_activate((run_log.folder() + "/user").c_str(), &request, message, sizeof message), 1)
        << message;
    // Comes after the activation, once there is a package for the guide to be taken from.
    level_guide_install();
  }
  // Takes the guide off the minimap before the base class deactivates the level, so that later
  // tests do not ask a package that is gone.
  void TearDown() override {
    minimap_set_source(nullptr);
    ToolsPlay::TearDown();
  }
};

// The map line gives a 100 by 50 area in 10 by 5 cells. The run covers three cells from column 0
// in row 1, of kind 1, land. An objective line starts with its hint number, or -1 for the level's
// exits, followed by the names of its targets.
const char kMapGuide[] =
    "level-guide 1\nworld own\nmap 0 0 100 50 10 5\nrun 0 3 1 1\nobjective 18 Exit-00\nobjective -1 Gate-00 "
    "Gate-01\n";

TEST_F(GuideSources, AGuideOfItsOwnWorldGivesMapAndObjectives) {
  guide("cave.scn", kMapGuide);
  // The scene is written Cave.scn, its guide cave.scn and the level CAVE: the three are matched
  // whatever their case.
  activate({"Cave.scn"});
  ASSERT_NE(minimap_bounds("CAVE"), nullptr);
  EXPECT_FLOAT_EQ(minimap_bounds("CAVE")->x1, 100);
  ASSERT_NE(minimap_map("CAVE"), nullptr);
  EXPECT_EQ(minimap_map("CAVE")->run_count, 1u);
  EXPECT_STREQ(minimap_map("CAVE")->code, "CAVE");
  const ob_level_t *table = nullptr;
  ASSERT_EQ(level_guide_objectives("CAVE", &table), 1);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 2);
  EXPECT_EQ(table->entries[0].id, 18);
  EXPECT_STREQ(table->entries[0].text, "Objective 1") << "no hint text in the game here";
  EXPECT_STREQ(table->entries[0].targets[0], "Exit-00");
  // The list of targets ends at the first null pointer, so an entry with one name has null in its
  // second place.
  EXPECT_EQ(table->entries[0].targets[1], nullptr);
  EXPECT_STREQ(table->entries[1].text, "Find the way out");
  EXPECT_STREQ(table->entries[1].targets[1], "Gate-01");
  // The sources were asked several times above, yet the choice is logged a single time for the
  // level.
  EXPECT_EQ(run_log.lines_with(
                "level CAVE: minimap from the package's guide, objectives from the level's hints and exits"),
            1)
      << log();
}

TEST_F(GuideSources, TheSourceChoice) {
  struct Case {
    const char *name;
    std::string guide;            // the text of the level's guide; empty: no file
    const char *level;            // the level asked for
    // A result of 1 means the guide decides, even when it has nothing to give; the player is then
    // told there is no information. A result of 0 leaves the level to the campaign's own data. So
    // 1 with map false is not the same as 0.
    int32_t minimap, objectives;  // from the guide
    bool map, table;              // the guide gives a map, a table
    const char *line;
  } cases[] = {
      {"the guide of a game world where the game has bounds and objectives",
       "level-guide 1\nworld game\nmap 0 0 1 1 1 1\nrun 0 1 0 1\nobjective 5 A\n", "BE", 0, 0, false, false,
       "level BE: minimap the campaign's (the game's own world), objectives the campaign's"},
      {"a game world the game has no objectives for", "level-guide 1\nworld game\nobjective 5 A\n",
       "TESTSCENE", 0, 1, false, true,
       "level TESTSCENE: minimap the campaign's (the game's own world), objectives from the level's hints "
       "and exits"},
      {"version 2 is refused: nothing", "level-guide 2\nmap 0 0 1 1 1 1\nrun 0 1 0 1\n", "CAVE", 1, 1, false,
       false,
       "level CAVE: minimap none: \"No map information\", objectives none: \"No objective information\""},
      {"no guide file", "", "CAVE", 1, 1, false, false,
       "level CAVE: minimap none: \"No map information\", objectives none: \"No objective information\""},
      {"a map without runs", "level-guide 1\nmap 0 0 1 1 1 1\nobjective 3 A\n", "CAVE", 1, 1, false, true,
       "level CAVE: minimap none: \"No map information\", objectives from the level's hints and exits"},
      {"no scene of that name, no world", "", "JR", 0, 0, false, false,
       "level JR: a level of the game: the campaign's minimap and objectives"},
      {"no scene of that name, the package's own world", "", "OWN", 1, 1, false, false,
       "level OWN: the package has its own world of that name and no guide: no information"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dvh_custom_level_deactivate();
    // Two cases expect the same log line, so each one checks that the count rose by one instead of
    // expecting a total of one.
    const int before = run_log.lines_with(c.line);
    fs::remove_all(package());
    // JR and OWN ask for a level the package does not list, so the package gets cave.scn instead.
    // For OWN a world file OWN.grf is added as well, which alone turns the answer from the
    // campaign's data to no information.
    const std::string scene = std::string(c.level) == "JR" || std::string(c.level) == "OWN" ? "cave.scn"
                              : std::string(c.level) == "BE"                                ? "be.scn"
                              : std::string(c.level) == "TESTSCENE"                         ? "testscene.scn"
                                                                                            : "CAVE.SCN";
    if (!c.guide.empty()) {
      // The guide is stored under the lower-case scene name, so CAVE.SCN is served by
      // cave.scn.txt.
      std::string lower = scene;
      for (char &ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      guide(lower, c.guide);
    }
    activate({scene}, std::string(c.level) == "OWN" ? std::vector<std::string>{"OWN.grf"}
                                                    : std::vector<std::string>{});
    const minimap_bounds_t *bounds = nullptr;
    const minimap_map_t *map = nullptr;
    EXPECT_EQ(level_guide_minimap(c.level, &bounds, &map), c.minimap);
    EXPECT_EQ(map != nullptr, c.map);
    const ob_level_t *table = nullptr;
    EXPECT_EQ(level_guide_objectives(c.level, &table), c.objectives);
    EXPECT_EQ(table != nullptr, c.table);
    EXPECT_EQ(run_log.lines_with(c.line), before + 1) << log();
  }
  // Without a custom level nothing comes from a guide.
  dvh_custom_level_deactivate();
  const ob_level_t *table = nullptr;
  EXPECT_EQ(level_guide_objectives("CAVE", &table), 0);
  // With no custom level active the source may be asked without places for its results.
  EXPECT_EQ(minimap_source("CAVE", nullptr, nullptr), 0);
}

TEST_F(GuideSources, TheObjectivesStepTakesTheGuidesTable) {
  guide("cave.scn", kMapGuide);
  activate({"cave.scn"});
  // Named like the target of the guide's entry for hint 18, so its second coordinate, 4, must turn
  // up in the goal.
  object("Exit-00", 3, 4, 0);
  dm_world_t menu{};
  menu.scene = 1;
  dm_world_t world = in_level("CAVE", 0, 0);
  put32(kHint, 18);
  in_guest([&] {
    objectives_frame(&menu, 0, scratch());
    objectives_frame(&world, 1, scratch());
  });
  ASSERT_NE(objectives_goal(), nullptr);
  EXPECT_STREQ(objectives_goal()->goal_text, "Objective 1");
  EXPECT_FLOAT_EQ(objectives_goal()->target[1], 4);
  EXPECT_EQ(world.objective_count, 2);
  EXPECT_NE(log().find("level CAVE: 2 objectives"), std::string::npos) << log();
}

// The minimap as the painter draws it for a level whose map comes from the package's guide: land
// where the guide has its runs, and no land at all when the guide's map has none.
TEST_F(GuideSources, TheMinimapDrawsTheGuidesMap) {
  // Land over the western half of a 200 x 100 m grid of 4 m cells, water over a strip of the east.
  std::string text = "level-guide 1\nworld own\nmap -100 -50 100 50 50 25\n";
  for (int row = 0; row < 25; ++row) {
    text += "run 0 25 " + std::to_string(row) + " 1\n";
    // Columns 30 to 49 of rows 10 to 14. At 4 m a cell from the corner -100, -50 this is x from 20
    // to 100 and y from -10 to 10, apart from the land, which ends at x = 0.
    if (row >= 10 && row < 15) text += "run 30 20 " + std::to_string(row) + " 2\n";
  }
  guide("cave.scn", text);
  // The same area and grid without a run, so a difference between the two pictures can come only
  // from the runs or the level's name.
  guide("bare.scn", "level-guide 1\nworld own\nmap -100 -50 100 50 50 25\n");
  activate({"cave.scn", "bare.scn"});
  dmp_set_fallback_font_memory(lx_font_data, lx_font_size);
  const auto draw = [](const char *level, const char *picture) {
    cp_hud_t hud{};
    hud.alpha = 1;
    hud.minimap_on = 1;
    std::snprintf(hud.level, sizeof hud.level, "%s", level);
    std::snprintf(hud.map_message, sizeof hud.map_message, "%s", "No map information");
    dmp_frame_t frame{};
    frame.width = 640, frame.height = 480, frame.ui_scale = 1.2f;
    frame.hud = &hud;
    // The grey background differs from both fill colours, so pixels the painter leaves alone are
    // not counted as land or water.
    std::vector<uint32_t> pixels(640 * 480, 0x00404040u);
    dmp_draw_software(pixels.data(), 640, 480, 640, &frame);
    std::vector<uint8_t> rgb;
    // Each pixel holds red, green and blue from bit 16 down, while the picture writer wants them
    // as three separate bytes in that order.
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    std::filesystem::create_directories(DVH_PICTURES_DIR);
    stbi_write_png((std::string(DVH_PICTURES_DIR) + "/" + picture + ".png").c_str(), 640, 480, 3, rgb.data(),
                   640 * 3);
    return pixels;
  };
  // The painter's land and water fills, exactly.
  const auto count = [](const std::vector<uint32_t> &pixels, uint32_t colour) {
    return std::count(pixels.begin(), pixels.end(), colour);
  };
  // Compared as whole pixel values, so blended pixels at the edges do not count.
  const uint32_t land = 0x002B4D26u, water = 0x002166CCu;
  const std::vector<uint32_t> mapped = draw("CAVE", "minimap-guide"),
                              bare = draw("BARE", "minimap-guide-none");
  EXPECT_GT(count(mapped, land), 500) << "the guide's land";
  EXPECT_GT(count(mapped, water), 100) << "the guide's water";
  EXPECT_EQ(count(bare, land), 0);
  EXPECT_EQ(count(bare, water), 0);
  EXPECT_NE(mapped, bare);
  dmp_release();
}

}  // namespace
