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
#include "lx_script_engine.h"
#include "script_package.h"

namespace {

enum : uint32_t {
  VA_BY_HANDLE = 0x401000,  // thiscall (handle) on the world -> instance
  VA_BY_NAME = 0x401010,    // cdecl (name, 0, 1) -> handle
  VA_DEAD = 0x401020,       // thiscall () -> the instance's dead byte
  VA_SHOW = 0x401030,       // thiscall (text, seconds, format, colour, previous, type) -> 0x7000
};

std::map<uint32_t, uint32_t> g_instances;  // handle -> instance
std::map<std::string, uint32_t> g_names;   // name -> handle
uint32_t g_by_name_calls = 0, g_show_calls = 0;
std::string g_shown;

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
void dead() {
  GUEST_BEGIN(VA_DEAD);
  eax = 0x101;  // the low byte decides
  GUEST_RET(0);
}
void show() {
  GUEST_BEGIN(VA_SHOW);
  ++g_show_calls;
  char text[1100];
  guest_read_string(GUEST_ARG(0), text, sizeof text);
  g_shown = text;
  eax = 0x7000;
  GUEST_RET(24);
}

const lx_dispatch_row_t k_rows[] = {
    {VA_BY_HANDLE, 0, by_handle}, {VA_BY_NAME, 0, by_name}, {VA_DEAD, 0, dead}, {VA_SHOW, 0, show}};

struct Engine : GuestFixture {
  const dvh_script_engine_t *e = nullptr;
  uint32_t entity_table = 0, player_table = 0, gun_table = 0, other_table = 0;
  uint32_t player = 0, gun = 0, door = 0, box = 0, screen = 0, text_system = 0;

  uint8_t *host(uint32_t va) { return gm_base() + va; }
  void put32(uint32_t va, uint32_t v) { std::memcpy(host(va), &v, 4); }
  void putf(uint32_t va, float f) { std::memcpy(host(va), &f, 4); }
  uint32_t global(uint32_t value) {
    const uint32_t va = gm_heap_alloc(4, 1);
    put32(va, value);
    return va;
  }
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
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    entity_table = gm_heap_alloc(0x200, 1);
    player_table = gm_heap_alloc(0x200, 1);
    gun_table = gm_heap_alloc(0x200, 1);
    other_table = gm_heap_alloc(0x200, 1);
    put32(player_table + 0x1FC, VA_DEAD);
    dvh_gva[197] = entity_table;
    dvh_gva[199] = player_table;
    dvh_gva[196] = gun_table;
    dvh_gva[345] = global(gm_heap_alloc(16, 1));
    dvh_gva[142] = VA_BY_HANDLE;
    dvh_gva[136] = VA_BY_NAME;
    dvh_gva[78] = VA_SHOW;

    door = object(entity_table, 0x10);
    putf(door + 0x30, 1.5f);
    putf(door + 0x3C, 1.0f);
    player = object(player_table, 0x20);
    putf(player + 0x50, 75.0f);
    box = object(entity_table, 0);
    putf(box + 0x30, 9.0f);
    put32(player + 0xAC, box);
    put32(player + 0xE34, door);
    gun = object(gun_table, 0x30);
    put32(gun + 0x68, 12);
    put32(gun + 0x6C, 3);
    object(other_table, 0x40);
    g_names = {{"door", 0x10}, {"ghost", 0x99}};
    dvh_gva[268] = global(player);
    screen = gm_heap_alloc(16, 1);
    put32(screen + 8, 640);
    put32(screen + 12, 480);
    dvh_gva[340] = global(screen);
    // The text system's list: head -> node -> head, the node's text handle node + 8.
    text_system = gm_heap_alloc(0x60, 1);
    const uint32_t head = gm_heap_alloc(8, 1), node = gm_heap_alloc(16, 1);
    put32(text_system + 0x54, head);
    put32(head, node);
    put32(node, head);
    dvh_gva[270] = global(text_system);
    dvh_gva[343] = global(0);
    putf(dvh_gva[343], 12.5f);
    e = script_engine_fill();
  }
  void TearDown() override {
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }
};

template <void (*Body)(Engine *)>
void InRun(Engine *t) {
  ASSERT_EQ(lx_run([](void *data) { Body(static_cast<Engine *>(data)); }, t), 0) << lx_diag()->message;
}

void Types(Engine *t) {
  const dvh_script_engine_t *e = t->e;
  EXPECT_STREQ(e->native_type(nullptr, 0x10), "CEntity");
  EXPECT_STREQ(e->native_type(nullptr, 0x20), "CPlayer");
  EXPECT_STREQ(e->native_type(nullptr, 0x40), "unknown");
  EXPECT_EQ(e->native_type(nullptr, 0), nullptr);
  EXPECT_EQ(e->native_type(nullptr, 0x77), nullptr);

  EXPECT_EQ(e->find(nullptr, "door"), 0x10u);
  EXPECT_EQ(e->find(nullptr, "ghost"), 0u) << "a handle the world does not know";
  const uint32_t calls = g_by_name_calls;
  EXPECT_EQ(e->find(nullptr, ""), 0u);
  EXPECT_EQ(e->find(nullptr, std::string(256, 'n').c_str()), 0u);
  EXPECT_EQ(g_by_name_calls, calls) << "refused without calling the game";

  float p[3] = {}, r[4] = {};
  EXPECT_EQ(e->placement(nullptr, 0x10, -1, p, r), 1);
  EXPECT_EQ(p[0], 1.5f);
  EXPECT_EQ(r[0], 1.0f);
  EXPECT_EQ(e->placement(nullptr, 0x20, 0, p, r), 1);
  EXPECT_EQ(p[0], 9.0f) << "box 0 of the player";
  EXPECT_EQ(e->placement(nullptr, 0x20, 1, p, r), 0) << "no box 1";
  EXPECT_EQ(e->placement(nullptr, 0x20, 8, p, r), 0);
  EXPECT_EQ(e->placement(nullptr, 0x30, 3, p, r), 0) << "a gun has no boxes";

  EXPECT_EQ(e->player(nullptr), 0x20u);
  EXPECT_EQ(e->held_object(nullptr, 0x20), 0x10u);
  EXPECT_EQ(e->held_object(nullptr, 0x10), 0u);
  EXPECT_EQ(e->sim_time(nullptr), 12.5f);
  float health = 0;
  int32_t is_dead = 0;
  EXPECT_EQ(e->health(nullptr, 0x20, &health, &is_dead), 1);
  EXPECT_EQ(health, 75.0f);
  EXPECT_EQ(is_dead, 1);
  EXPECT_EQ(e->health(nullptr, 0x10, &health, &is_dead), 0);

  int32_t ammo = 0, largest = 0;
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(ammo, 3);
  EXPECT_EQ(largest, 12);
  EXPECT_EQ(e->set_gun_ammo(nullptr, 0x30, 5, 4), 0);
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(ammo, 3) << "nothing written";
  EXPECT_EQ(e->set_gun_ammo(nullptr, 0x30, 0, 0), 1);
  EXPECT_EQ(e->gun_ammo(nullptr, 0x30, &ammo, &largest), 1);
  EXPECT_EQ(largest, 0);

  uint32_t w = 0, h = 0;
  EXPECT_EQ(e->screen_size(nullptr, &w, &h), 1);
  EXPECT_EQ(w, 640u);
  t->put32(t->screen + 8, 16385);
  EXPECT_EQ(e->screen_size(nullptr, &w, &h), 0);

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
  EXPECT_EQ(g_by_name_calls, 2u);
}

TEST(ScriptEngineTexture, NamesAreRefusedBeforeAnyLookup) {
  const dvh_script_engine_t *e = script_engine_fill();
  uint32_t w = 0, h = 0;
  for (const char *name : {"", "/abs", "\\abs", "c:x", "a/../b", "x"})
    EXPECT_EQ(e->load_texture(nullptr, name, &w, &h), nullptr) << name;
  EXPECT_EQ(e->load_texture(nullptr, std::string(248, 'a').c_str(), &w, &h), nullptr);
}

std::vector<std::string> g_lines;

// A custom level whose one game script is `script`, its session open and its level ready, and
// the game's control-input record in guest memory.
struct Keys : GuestFixture {
  TempFolder root{"dvh-script-engine"};
  uint32_t record = 0;

  void Play(const std::string &script) {
    start(k_rows, sizeof k_rows / sizeof k_rows[0]);
    // A 1 x 1 pure red TGA (24-bit, top-left origin), placed as the game's red.tga.
    const char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, 0x00, 0x00, '\xFF'};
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
  std::string Taken() {
    std::string all;
    for (const std::string &line : g_lines) all += line + "\n";
    g_lines.clear();
    return all;
  }
};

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
  ASSERT_EQ(dvh_level_scripts_user_commands(), 3u);
  for (uint32_t i = 0; i < 7; ++i) Set(i, 0x100 + i);
  const float y = 0.5f;
  std::memcpy(gm_base() + record + 16, &y, 4);
  EXPECT_EQ(script_engine_key(0xA0, 1, 0), 0) << "left Shift counts as Shift";
  script_engine_input(record);
  script_engine_input(record);
  EXPECT_EQ(script_engine_key(0xA0, 1, 1), 0);
  EXPECT_EQ(script_engine_key(0xA1, 0, 0), 0);
  script_engine_input(record);
  EXPECT_EQ(Taken(),
            "[script] print: user1 hit\n[script] print: user1 held 0.5\n[script] print: user1 held 0.5\n");
  EXPECT_EQ(Get(1), 0x101u) << "no modal mode: the game's controls stay";

  EXPECT_EQ(script_engine_key(0x42, 1, 0), 0);
  script_engine_input(record);
  for (uint32_t word : {1u, 2u, 3u, 4u, 5u, 6u}) EXPECT_EQ(Get(word), 0u) << word;
  EXPECT_EQ(Get(0), 0x100u);
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 1);
  EXPECT_EQ(script_engine_key(0x70, 1, 0), 0) << "F1 stays with the game";
  EXPECT_EQ(script_engine_key(27, 1, 0), 1);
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
  EXPECT_EQ((uint32_t(texels[0]) << 24 | texels[1] << 16 | texels[2] << 8 | texels[3]), 0xFF0000FFu);
  std::free(texels);
}

TEST_F(Keys, AModalHolderHearsKeysWithoutUserCommands) {
  Play(
      "class M extends GameScript {\n"
      "  function OnHandleInput() { bSetModalMode(true); }\n"
      "  function OnModalKey(k, d, s, c, a) { print(\"modal key \" + k); }\n"
      "}\n");
  ASSERT_EQ(dvh_level_scripts_user_commands(), 0u);
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 0) << "no modal mode yet";
  script_engine_input(record);
  EXPECT_EQ(script_engine_key(0x41, 1, 0), 1);
  EXPECT_EQ(script_engine_key(27, 1, 0), 1) << "Escape reaches the holder";
  EXPECT_EQ(dvh_level_scripts_modal(), 0);
  const std::string log = Taken();
  EXPECT_NE(log.find("[script] print: modal key 65\n"), std::string::npos) << log;
  EXPECT_NE(log.find("modal mode aborted: Escape"), std::string::npos) << log;
}

}  // namespace
