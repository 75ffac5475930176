// The engine callbacks over the game's objects laid out in guest memory, with the game's
// functions written in the translator's shape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_level_scripts.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_script_engine.h"
#include "script_package.h"

namespace {

// The last three must stay 0x10 apart and in this order, since Hooks::SetUp computes their
// registry addresses as VA_BITE + 0x10 * i; for i = 2 that is 0x401060, VA_VOICE.
enum : uint32_t {
  VA_BY_HANDLE = 0x401000,  // thiscall (handle) on the world -> instance
  VA_BY_NAME = 0x401010,    // cdecl (name, 0, 1) -> handle
  VA_DEAD = 0x401020,       // thiscall () -> the instance's dead byte
  VA_SHOW = 0x401030,       // thiscall (text, seconds, format, colour, previous, type) -> 0x7000
  VA_BITE = 0x401040,       // the AI's bite action (action)
  VA_FEINT = 0x401050,      // the AI's feint action (action)
  VA_VOICE = 0x401060,      // the player's jump vocal
};

// Engine::object fills this for each object with a nonzero handle. A handle missing here stands
// for an object the world does not know.
std::map<uint32_t, uint32_t> g_instances;  // handle -> instance
std::map<std::string, uint32_t> g_names;   // name -> handle
// Call counts let a test tell a refusal made before the game is called from a failed answer by the
// game.
uint32_t g_by_name_calls = 0, g_show_calls = 0;
std::string g_shown;

// Answers 0 for an unknown handle. The callee removes its one argument, hence the 4 on return;
// show removes six, hence 24, while the cdecl by_name leaves its arguments to the caller.
void by_handle() {
  GUEST_BEGIN(VA_BY_HANDLE);
  const auto found = g_instances.find(GUEST_ARG(0));
  eax = found == g_instances.end() ? 0 : found->second;
  GUEST_RET(4);
}
void by_name() {
  GUEST_BEGIN(VA_BY_NAME);
  ++g_by_name_calls;
  char name[256];
  guest_read_string(GUEST_ARG(0), name, sizeof name);
  const auto found = g_names.find(name);
  eax = found == g_names.end() ? 0 : found->second;
  GUEST_RET(0);
}
// Returns more than the low byte on purpose: the health check expects 1, which a caller using all
// of eax would see as 257.
void dead() {
  GUEST_BEGIN(VA_DEAD);
  eax = 0x101;  // the low byte decides
  GUEST_RET(0);
}
void show() {
  GUEST_BEGIN(VA_SHOW);
  ++g_show_calls;
  // Larger than the longest text the callback accepts, 1023 characters and the terminator, so the
  // length check sees the whole text.
  char text[1100];
  guest_read_string(GUEST_ARG(0), text, sizeof text);
  g_shown = text;
  eax = 0x7000;
  GUEST_RET(24);
}

// The overridable functions: each native entry jumps through its registry slot; the translated
// bodies count their runs and the alias-entry runs (clearing the alias as translated code does).
lx_native_fn g_slots[3];
// Indexed 0 for bite, 1 for feint and 2 for voice, as are the slots and bodies.
uint32_t g_runs[3], g_alias_runs[3];
// The registry takes plain functions without arguments, so the index and address are template
// parameters. The alias must be cleared here, or the next ordinary call would count as an alias
// entry too.
template <int I, uint32_t Va>
void body() {
  GUEST_BEGIN(Va);
  ++g_runs[I];
  if (g_alias_entry) ++g_alias_runs[I], g_alias_entry = 0;
  GUEST_RET(0);
}
// Reads the slot at the time of the call, so a replacement stored there takes effect for every
// later call through the dispatch table.
template <int I>
void entry() {
  g_slots[I]();
}
// The original bodies, kept apart from the slots so that each case can put them back.
constexpr lx_native_fn k_bodies[3] = {body<0, VA_BITE>, body<1, VA_FEINT>, body<2, VA_VOICE>};

const lx_dispatch_row_t k_rows[] = {
    {VA_BY_HANDLE, 0, by_handle}, {VA_BY_NAME, 0, by_name}, {VA_DEAD, 0, dead},     {VA_SHOW, 0, show},
    {VA_BITE, 0, entry<0>},       {VA_FEINT, 0, entry<1>},  {VA_VOICE, 0, entry<2>}};

// Lays out a small world in guest memory at the offsets the callbacks read. An object's first word
// is its table's address, and comparing that with the addresses in dvh_gva gives its type. SetUp
// builds everything anew, so a case may change any field.
struct Engine : GuestFixture {
  const dvh_script_engine_t *e = nullptr;
  uint32_t entity_table = 0, player_table = 0, gun_table = 0, other_table = 0;
  uint32_t player = 0, gun = 0, door = 0, box = 0, screen = 0, text_system = 0;

  uint8_t *host(uint32_t va) { return gm_base() + va; }
  void put32(uint32_t va, uint32_t v) { std::memcpy(host(va), &v, 4); }
  void putf(uint32_t va, float f) { std::memcpy(host(va), &f, 4); }
  // Allocates a guest variable and returns its address. Entries such as the player's hold the
  // address of a variable and not its value, so the callbacks go through one more step to reach
  // the object.
  uint32_t global(uint32_t value) {
    const uint32_t va = gm_heap_alloc(4, 1);
    put32(va, value);
    return va;
  }
  // Builds a zeroed object, so a pointer that a test does not set reads as null. Handle 0 leaves
  // the object out of the handle lookup: it can then be reached only through a pointer in another
  // object.
  uint32_t object(uint32_t table, uint32_t handle, uint32_t size = 0x1000) {
    const uint32_t va = gm_heap_alloc(size, 1);
    std::memset(host(va), 0, size);
    put32(va, table);
    put32(va + 0x2C, handle);
    if (handle) g_instances[handle] = va;
    return va;
  }

  void SetUp() override {
    start(k_rows, sizeof k_rows / sizeof k_rows[0]);
    g_instances.clear();
    g_names.clear();
    g_by_name_calls = g_show_calls = 0;
    // Entries a case does not fill must read as 0, whatever was there before.
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    entity_table = gm_heap_alloc(0x200, 1);
    player_table = gm_heap_alloc(0x200, 1);
    gun_table = gm_heap_alloc(0x200, 1);
    other_table = gm_heap_alloc(0x200, 1);
    // The last 4-byte slot of the 0x200-byte table, since 0x200 - 4 = 0x1FC.
    put32(player_table + 0x1FC, VA_DEAD);
    // These three are the tables' own addresses, without a variable in between. other_table is
    // entered nowhere, which makes its object's type "unknown".
    dvh_gva[197] = entity_table;
    dvh_gva[199] = player_table;
    dvh_gva[196] = gun_table;
    dvh_gva[345] = global(gm_heap_alloc(16, 1));
    dvh_gva[142] = VA_BY_HANDLE;
    dvh_gva[136] = VA_BY_NAME;
    dvh_gva[78] = VA_SHOW;

    door = object(entity_table, 0x10);
    // The position takes three floats from 0x30, so the rotation begins 12 bytes on, at 0x3C.
    putf(door + 0x30, 1.5f);
    putf(door + 0x3C, 1.0f);
    player = object(player_table, 0x20);
    putf(player + 0x50, 75.0f);
    // The player's box has no handle and is found only through the pointer at 0xAC. Its 9.0
    // differs from the player's own zero position, so the test can tell which of the two was read.
    box = object(entity_table, 0);
    putf(box + 0x30, 9.0f);
    put32(player + 0xAC, box);
    put32(player + 0xE34, door);
    gun = object(gun_table, 0x30);
    // The largest ammo count, 12, comes before the current one, 3.
    put32(gun + 0x68, 12);
    put32(gun + 0x6C, 3);
    object(other_table, 0x40);
    // "ghost" has a handle but no object, so its lookup by name succeeds and the lookup by handle
    // fails.
    g_names = {{"door", 0x10}, {"ghost", 0x99}};
    dvh_gva[268] = global(player);
    screen = gm_heap_alloc(16, 1);
    put32(screen + 8, 640);
    put32(screen + 12, 480);
    dvh_gva[340] = global(screen);
    // The text system's list: head -> node -> head, the node's text handle node + 8.
    text_system = gm_heap_alloc(0x60, 1);
    // The list is a ring with a single node, so a walk is over when it gets back to the head.
    const uint32_t head = gm_heap_alloc(8, 1), node = gm_heap_alloc(16, 1);
    put32(text_system + 0x54, head);
    put32(head, node);
    put32(node, head);
    dvh_gva[270] = global(text_system);
    dvh_gva[343] = global(0);
    putf(dvh_gva[343], 12.5f);
    e = script_engine_fill();
  }
  // The addresses belong to this case's guest memory and must not be left for the next case.
  void TearDown() override {
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }
};

// lx_run takes a plain function and a data pointer, so the body is a template parameter and the
// fixture travels as data. A lambda that captured it would not convert.
template <void (*Body)(Engine *)>
void InRun(Engine *t) {
  ASSERT_EQ(lx_run([](void *data) { Body(static_cast<Engine *>(data)); }, t), 0) << lx_diag()->message;
}

void Types(Engine *t) {
  const dvh_script_engine_t *e = t->e;
  // An object with a table not listed is "unknown", while handle 0 or a handle without an object
  // gives null.
  EXPECT_STREQ(e->native_type(nullptr, 0x10), "CEntity");
  EXPECT_STREQ(e->native_type(nullptr, 0x20), "CPlayer");
  EXPECT_STREQ(e->native_type(nullptr, 0x40), "unknown");
  EXPECT_EQ(e->native_type(nullptr, 0), nullptr);
  EXPECT_EQ(e->native_type(nullptr, 0x77), nullptr);

  EXPECT_EQ(e->find(nullptr, "door"), 0x10u);
  EXPECT_EQ(e->find(nullptr, "ghost"), 0u) << "a handle the world does not know";
  // Taken before the two refused names, an empty one and one of 256 characters, to show that
  // neither reaches by_name.
  const uint32_t calls = g_by_name_calls;
  EXPECT_EQ(e->find(nullptr, ""), 0u);
  EXPECT_EQ(e->find(nullptr, std::string(256, 'n').c_str()), 0u);
  EXPECT_EQ(g_by_name_calls, calls) << "refused without calling the game";

  float p[3] = {}, r[4] = {};
  // Box -1 asks for the object itself; from 0 up the number picks one of its boxes.
  EXPECT_EQ(e->placement(nullptr, 0x10, -1, p, r), 1);
  EXPECT_EQ(p[0], 1.5f);
  EXPECT_EQ(r[0], 1.0f);
  EXPECT_EQ(e->placement(nullptr, 0x20, 0, p, r), 1);
  EXPECT_EQ(p[0], 9.0f) << "box 0 of the player";
  EXPECT_EQ(e->placement(nullptr, 0x20, 1, p, r), 0) << "no box 1";
  EXPECT_EQ(e->placement(nullptr, 0x20, 8, p, r), 0);
  EXPECT_EQ(e->placement(nullptr, 0x30, 3, p, r), 0) << "a gun has no boxes";

  EXPECT_EQ(e->player(nullptr), 0x20u);
  // The pointer in the player's object is turned back into the door's handle. The door itself
  // holds nothing.
  EXPECT_EQ(e->held_object(nullptr, 0x20), 0x10u);
  EXPECT_EQ(e->held_object(nullptr, 0x10), 0u);
  EXPECT_EQ(e->sim_time(nullptr), 12.5f);
  float health = 0;
  int32_t is_dead = 0;
  EXPECT_EQ(e->health(nullptr, 0x20, &health, &is_dead), 1);
  EXPECT_EQ(health, 75.0f);
  EXPECT_EQ(is_dead, 1);
  // The door is not a player, so there is no health to report.
  EXPECT_EQ(e->health(nullptr, 0x10, &health, &is_dead), 0);

  int32_t ammo = 0, largest = 0;
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(ammo, 3);
  EXPECT_EQ(largest, 12);
  // The current count comes first: 5 rounds with a largest of 4 are refused, and the 3 from SetUp
  // stays. Zero for both is accepted.
  EXPECT_EQ(e->set_gun_ammo(nullptr, 0x30, 5, 4), 0);
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(ammo, 3) << "nothing written";
  EXPECT_EQ(e->set_gun_ammo(nullptr, 0x30, 0, 0), 1);
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(largest, 0);

  uint32_t w = 0, h = 0;
  EXPECT_EQ(e->screen_size(nullptr, &w, &h), 1);
  EXPECT_EQ(w, 640u);
  // One bad dimension fails the whole call, though the height is still a valid 480.
  t->put32(t->screen + 8, 16385);
  EXPECT_EQ(e->screen_size(nullptr, &w, &h), 0);

  // The longest accepted text is 1023 characters; one more is refused and never reaches show, as
  // the final count in the test confirms.
  EXPECT_EQ(e->show_text(nullptr, std::string(1023, 'a').c_str(), 0, 0, 0, 0, 1.0f), 0x7000u);
  EXPECT_EQ(g_shown.size(), 1023u);
  EXPECT_EQ(e->show_text(nullptr, std::string(1024, 'a').c_str(), 0, 0, 0, 0, 1.0f), 0u);
  const uint32_t shows = g_show_calls;
  EXPECT_EQ(e->show_text(nullptr, "x", 0, 0, 0x1234, 0, 1.0f), 0u) << "a previous text not shown";
  EXPECT_EQ(g_show_calls, shows);
}

TEST_F(Engine, CallbacksReadTheGamesObjects) {
  InRun<Types>(this);
  EXPECT_EQ(g_show_calls, 1u) << "the checks ran inside the guest run";
  // Just "door" and "ghost" reached the game; the empty and the overlong name did not.
  EXPECT_EQ(g_by_name_calls, 2u);
}

TEST(ScriptEngineTexture, NamesAreRefusedBeforeAnyLookup) {
  const dvh_script_engine_t *e = script_engine_fill();
  uint32_t w = 0, h = 0;
  for (const char *name : {"", "/abs", "\\abs", "c:x", "a/../b", "x"})
    EXPECT_EQ(e->load_texture(nullptr, name, &w, &h), nullptr) << name;
  // The length alone refuses this name, as it has none of the forms above.
  EXPECT_EQ(e->load_texture(nullptr, std::string(248, 'a').c_str(), &w, &h), nullptr);
}

std::vector<std::string> g_lines;

// The script lines logged so far, one a line; they are then forgotten.
std::string TakeLines(std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  lines.clear();
  return all;
}

// A custom level whose one game script is `script`, its session open and its level ready, and
// the game's control-input record in guest memory.
struct Keys : GuestFixture {
  TempFolder root{"dvh-script-engine"};
  uint32_t record = 0;

  // Activates the package, then runs start, begin and ready, and only then binds the keys. The log
  // is cleared last, so a test sees just the lines its own input causes.
  void Play(const std::string &script) {
    start(k_rows, sizeof k_rows / sizeof k_rows[0]);
    // A 1 x 1 pure red TGA (24-bit, top-left origin), placed as the game's red.tga.
    const char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, 0x00, 0x00, '\xFF'};
    // The picture's size is given explicitly because its zero bytes would end a C string at the
    // first one.
    ActivatePackage(root.path(),
                    {{"keys.nut", script},
                     {"art/red.tga", std::string(tga, sizeof tga)},
                     {"runtime.map",
                      "dravenholt-runtime 1\nscene lvl/a.scn\nnut keys.nut\nuses a.scn|keys.nut\n"
                      "file data/red.tga|art/red.tga\n"}});
    dvh_level_scripts_start(2, [](const char *line) { g_lines.emplace_back(line); });
    dvh_level_scripts_begin(1, "lvl/a.scn", nullptr);
    dvh_level_scripts_ready(1);
    const int32_t keys[8] = {0x10, 0x42, 0x10};  // user 1 and 3 on Shift, user 2 on B
    script_engine_configure(keys);
    // Seven 4-byte words, so the word numbers for Set and Get run from 0 to 6.
    record = gm_heap_alloc(28, 1);
    g_lines.clear();
  }
  void TearDown() override {
    dvh_custom_level_deactivate();
    GuestFixture::TearDown();
  }
  void Set(uint32_t word, uint32_t value) { std::memcpy(gm_base() + record + 4 * word, &value, 4); }
  uint32_t Get(uint32_t word) {
    uint32_t value;
    std::memcpy(&value, gm_base() + record + 4 * word, 4);
    return value;
  }
  std::string Taken() { return TakeLines(g_lines); }
};

// Names user commands 1 and 2 but not 3, and holds modal mode from the first hit of command 2.
const char kCommands[] =
    "class K extends GameScript {\n"
    "  function OnHandleInput() {\n"
    "    if (bKeyHit(uCMD_USER1)) print(\"user1 hit\");\n"
    "    if (bKeyPressed(uCMD_USER1)) print(\"user1 held \" + fGetInputMoveAmountY());\n"
    "    if (bKeyHit(uCMD_USER2)) bSetModalMode(true);\n"
    "  }\n"
    "  function OnHandleModalInput() { return false; }\n"
    "  function OnModalKey(k, d, s, c, a) { print(\"modal key \" + k + \" \" + d); }\n"
    "}\n";

TEST_F(Keys, UserCommandsReachTheScriptsAndAModalHolderTakesTheControls) {
  Play(kCommands);
  // Bits 0 and 1 for the two commands the script names. User 3 has a key bound but no script that
  // asks for it, so its bit stays clear.
  ASSERT_EQ(dvh_level_scripts_user_commands(), 3u);
  // Each word gets its own nonzero value, so a control that is cleared or changed shows up.
  for (uint32_t i = 0; i < 7; ++i) Set(i, 0x100 + i);
  const float y = 0.5f;
  // Byte 16 is word 4, the forward movement as a float; the script prints it as 0.5.
  std::memcpy(gm_base() + record + 16, &y, 4);
  EXPECT_EQ(script_engine_key(0xA0, 1, 0), 0) << "left Shift counts as Shift";
  script_engine_input(record);
  // The key is still down, so this second step prints only "held": a hit lasts for one step.
  script_engine_input(record);
  // The last argument marks a repeat, which makes no new hit. Letting go of the right Shift then
  // releases Shift as a whole, so the third step prints nothing.
  EXPECT_EQ(script_engine_key(0xA0, 1, 1), 0);
  EXPECT_EQ(script_engine_key(0xA1, 0, 0), 0);
  script_engine_input(record);
  EXPECT_EQ(Taken(),
            "[script] print: user1 hit\n[script] print: user1 held 0.5\n[script] print: user1 held 0.5\n");
  EXPECT_EQ(Get(1), 0x101u) << "no modal mode: the game's controls stay";

  // B is user command 2. The key itself still goes to the game, because the script takes modal
  // mode only in the step that follows.
  EXPECT_EQ(script_engine_key(0x42, 1, 0), 0);
  script_engine_input(record);
  // The same step that starts modal mode already clears the controls. Word 0 is left alone.
  for (uint32_t word : {1u, 2u, 3u, 4u, 5u, 6u}) EXPECT_EQ(Get(word), 0u) << word;
  EXPECT_EQ(Get(0), 0x100u);
  // 1 means the key was taken from the game; the script hears it as 65, which is 0x41.
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 1);
  EXPECT_EQ(script_engine_key(0x70, 1, 0), 0) << "F1 stays with the game";
  EXPECT_EQ(script_engine_key(27, 1, 0), 1);
  // Pressing Escape has ended modal mode, so its release goes to the game.
  EXPECT_EQ(script_engine_key(27, 0, 0), 0);
  EXPECT_NE(Taken().find("[script] print: modal key 65 true\n"), std::string::npos);
}

TEST_F(Keys, TexturesArriveRedGreenBlueAlpha) {
  Play(kCommands);
  // The package's pure red picture, placed as the game's red.tga, asked for without its extension.
  uint32_t w = 0, h = 0;
  uint8_t *texels = script_engine_fill()->load_texture(nullptr, "red", &w, &h);
  ASSERT_NE(texels, nullptr);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  // The file stores the pixel as blue, green, red (00 00 FF) and the callback returns FF 00 00 FF:
  // the order is turned round and a full alpha added. The first byte is widened before the shift,
  // since 0xFF << 24 does not fit a signed int.
  EXPECT_EQ((uint32_t(texels[0]) << 24 | texels[1] << 16 | texels[2] << 8 | texels[3]), 0xFF0000FFu);
  std::free(texels);
}

TEST_F(Keys, AModalHolderHearsKeysWithoutUserCommands) {
  Play(
      "class M extends GameScript {\n"
      "  function OnHandleInput() { bSetModalMode(true); }\n"
      "  function OnModalKey(k, d, s, c, a) { print(\"modal key \" + k); }\n"
      "}\n");
  // With no user command named the mask is 0, yet the input step must still reach the scripts, or
  // none of them could take modal mode.
  ASSERT_EQ(dvh_level_scripts_user_commands(), 0u);
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 0) << "no modal mode yet";
  script_engine_input(record);
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 1);
  EXPECT_EQ(script_engine_key(27, 1, 0), 1) << "Escape reaches the holder";
  // The script never gives up modal mode itself; Escape ended it after the holder had heard the
  // key.
  EXPECT_EQ(dvh_level_scripts_modal(), 0);
  const std::string log = Taken();
  EXPECT_NE(log.find("[script] print: modal key 65\n"), std::string::npos) << log;
  EXPECT_NE(log.find("modal mode aborted: Escape"), std::string::npos) << log;
}

std::vector<std::string> g_hook_lines;

// The world of the callbacks' test, the AI system processing the animal rex's brain, a player
// control step's frame, the three overridable functions in the registry, and a custom level
// whose scripts drive the player and hear rex's bites.
struct Hooks : Engine {
  TempFolder root{"dvh-script-hooks"};
  // The registry points into this array, so both must live until TearDown has withdrawn the
  // registry.
  override_entry_t entries[3];
  override_registry_t registry{};
  uint32_t rex = 0, action = 0, frame = 0;

  void SetUp() override {
    Engine::SetUp();
    const uint32_t animal_table = gm_heap_alloc(0x200, 1);
    dvh_gva[223] = animal_table;
    rex = object(animal_table, 0x50);
    const uint32_t brain = gm_heap_alloc(0x200, 1), ai = gm_heap_alloc(0x3200, 1);
    // The brain and rex point at each other, and the AI system points at the brain it is
    // processing. The attacker is found through these links, so a test can break one to make rex a
    // bystander.
    put32(brain + 0x11C, rex);
    put32(rex + 0xDC, brain);
    put32(ai + 0x31B8, brain);
    dvh_gva[251] = global(ai);
    action = gm_heap_alloc(0x400, 1);
    std::memset(host(action), 0, 0x400);
    // The bite's place (x = 7), its value of 0.5 and its target, which reach OnActBite as where,
    // value and target.
    putf(action + 0x2EC, 7.0f);
    putf(action + 0x304, 0.5f);
    put32(action + 0x33C, player);
    // The hooks read below ebp, as far down as frame - 0x104. Starting 0x180 into the block keeps
    // that inside it, at 0x180 - 0x104 = 0x7C.
    frame = gm_heap_alloc(0x200, 1) + 0x180;  // the hooks' ebp
    dvh_gva[286] = global(0);
    // The runtime map's script lines refer to objects by these names, so both must be found before
    // the level begins.
    g_names["player"] = 0x20;
    g_names["rex"] = 0x50;
    dvh_gva[60] = VA_BITE, dvh_gva[61] = VA_FEINT, dvh_gva[101] = VA_VOICE;
    for (int i = 0; i < 3; ++i) {
      // An earlier case may have left a replacement in the slot, so the original goes back in
      // first.
      g_slots[i] = k_bodies[i];
      g_runs[i] = g_alias_runs[i] = 0;
      entries[i] = {VA_BITE + 0x10u * i, 0, &g_slots[i], k_bodies[i], 1, 0};
    }
    registry.entries = entries;
    registry.count = 3;
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    g_hook_lines.clear();
  }
  void TearDown() override {
    dvh_level_scripts_end();
    dvh_custom_level_deactivate();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    Engine::TearDown();
  }
  // Runs `fn` in a run frame of the guest thread, as the game's calls do.
  template <typename Fn>
  void InGuest(Fn fn) {
    // ASSERT leaves only this helper when the run fails; the calling test goes on.
    ASSERT_EQ(lx_run([](void *f) { (*static_cast<Fn *>(f))(); }, &fn), 0) << lx_diag()->message;
  }
  void Play() {
    ActivatePackage(
        root.path(),
        {{"h.nut",
          "class Runner extends CPlayer {\n"
          "  function fGetSpeedFactor(speed) { return speed * 2; }\n"
          "  function fGetJumpFactor() { return 1.5; }\n"
          "  function OnJump() { print(\"jump\"); }\n"
          "}\n"
          "class Rex extends CAnimal {\n"
          "  function OnActBite(target, where, value, feint) {\n"
          "    print(\"bite \" + (target != null) + \" \" + where.x + \" \" + value + \" \" + feint); }\n"
          "}\n"},
         {"runtime.map",
          "dravenholt-runtime 1\nscene lvl/a.scn\nnut h.nut\nuses a.scn|h.nut\n"
          "script a.scn|player|Runner|0\nscript a.scn|rex|Rex|0\n"}});
    // The engine is set before the session starts, because binding Runner and Rex to their objects
    // needs its lookups. These call the game's functions, so begin and ready run in a guest frame.
    dvh_level_scripts_set_engine(script_engine_fill());
    dvh_level_scripts_start(2, [](const char *line) { g_hook_lines.emplace_back(line); });
    InGuest([] {
      dvh_level_scripts_begin(1, "lvl/a.scn", nullptr);
      dvh_level_scripts_ready(1);
    });
    g_hook_lines.clear();
  }
  // One call of a replaced function with the action as its argument, under `alias` when set.
  void Call(uint32_t va, uint32_t alias = 0) {
    InGuest([&] {
      uint32_t args[1] = {action}, edx = 0;
      // Set within the run, directly before the call it is meant for.
      g_alias_entry = alias;
      lx_call_guest(va, LX_CDECL, 1, args, 0, &edx);
    });
  }
  // A control step asking to jump at `speed`, then the hand-off with its global at 1.0.
  void Step(float speed, float jump) {
    putf(frame - 0x104, speed);
    putf(frame - 0x94, jump);
    // Both places are put back to 1.0 each time, so a factor left by an earlier step cannot pass
    // for a new one.
    putf(frame - 0x90, 1.0f);
    putf(dvh_gva[286], 1.0f);
    InGuest([&] {
      g_ebp = frame;
      // The order matters: the first hook sees the jump request, and the second passes on what is
      // then pending.
      lift_hook_00455C9E();
      lift_hook_004F0C00();
    });
  }
  float Float(uint32_t va) {
    float f;
    std::memcpy(&f, host(va), 4);
    return f;
  }
  std::string Taken() { return TakeLines(g_hook_lines); }
};

TEST_F(Hooks, WithoutACustomLevelNothingIsHookedAndTheGameRunsUnchanged) {
  script_engine_install();
  // No custom level is active, so installing changes no function, and the step below keeps its
  // speed and factors even though it asks for a jump.
  for (const auto &e : entries) EXPECT_EQ(e.state, uint32_t(OVERRIDE_UNTOUCHED));
  Step(3.0f, 0.9f);
  EXPECT_EQ(Float(frame - 0x104), 3.0f);
  EXPECT_EQ(Float(frame - 0x90), 1.0f);
  EXPECT_EQ(Float(dvh_gva[286]), 1.0f);
}

TEST_F(Hooks, TheReplacementsAndLiftHooksReachTheLevelsScripts) {
  Play();
  ASSERT_EQ(dvh_level_scripts_drives_player(), 1);
  InGuest([] { script_engine_install(); });
  for (const auto &e : entries) EXPECT_EQ(e.state, uint32_t(OVERRIDE_REPLACED));

  Call(VA_BITE);
  Call(VA_FEINT);
  Call(VA_VOICE);
  EXPECT_EQ(g_runs[0] + g_runs[1] + g_runs[2], 3u) << "every original ran";
  const std::string log = Taken();
  // Bite and feint pass the same values and differ only in the last argument, which tells the
  // script which of the two ran.
  EXPECT_EQ(log,
            "[script] print: bite true 7 0.5 false\n[script] print: bite true 7 0.5 true\n"
            "[script] print: jump\n");

  // Through an alias entry only the original runs.
  for (uint32_t va : {uint32_t(VA_BITE), uint32_t(VA_FEINT), uint32_t(VA_VOICE)}) Call(va, 0x1234);
  EXPECT_EQ(g_alias_runs[0] + g_alias_runs[1] + g_alias_runs[2], 3u);
  EXPECT_EQ(Taken(), "");

  // An animal whose brain is not the one being processed is not the attacker.
  put32(rex + 0xDC, 0);
  Call(VA_BITE);
  // The third run of the bite: the plain call, the one through the alias, and this one, which runs
  // the original but tells no script.
  EXPECT_EQ(g_runs[0], 3u);
  EXPECT_EQ(Taken(), "");

  // The speed doubles; the jump factor reaches the hand-off's global, and only after a jump.
  Step(3.0f, 0.9f);
  // The script returns speed * 2, so 3.0 becomes 6.0. The 0.9 only asks for a jump; the factor
  // comes from fGetJumpFactor.
  EXPECT_EQ(Float(frame - 0x104), 6.0f);
  EXPECT_EQ(Float(frame - 0x90), 1.5f);
  EXPECT_EQ(Float(dvh_gva[286]), 1.5f);
  Step(3.0f, 0.0f);
  EXPECT_EQ(Float(dvh_gva[286]), 1.0f) << "no jump asked: nothing pending";
  EXPECT_EQ(Float(frame - 0x90), 1.0f);
}

TEST_F(Hooks, FunctionsTheEditionDoesNotListAreNotAskedFor) {
  Play();
  // Changed before the install, which looks the addresses up in dvh_gva.
  dvh_gva[61] = 0x00777777;  // no registry entry
  dvh_gva[101] = 0;          // no such function in this edition
  InGuest([] { script_engine_install(); });
  lx_override_counts_t counts{};
  lx_overrides_counts(&counts);
  EXPECT_EQ(counts.refusals, 0u) << "an unlisted install would be a refusal";
  EXPECT_EQ(entries[1].state, uint32_t(OVERRIDE_UNTOUCHED));
  EXPECT_EQ(entries[2].state, uint32_t(OVERRIDE_UNTOUCHED));
  Call(VA_FEINT);
  Call(VA_VOICE);
  EXPECT_EQ(Taken(), "");
  // Both originals still run once each, though no script hears of them.
  EXPECT_EQ(g_runs[1] + g_runs[2], 2u);
}

}  // namespace
