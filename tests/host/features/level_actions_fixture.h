// The level actions over the real runtime: translated functions written with guest_fn.h at
// chosen addresses stand for the game's factory, value lookup, find-by-name, operator new,
// add-action, object table, teleport, motion request, world load and purge, Restart Level, the
// folder query and the video calls; a custom level is active from a package in a temporary
// folder; the game's records are built in guest pages and the run's log is read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "level_actions.h"
#include "level_actions_internal.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "optional_overrides.h"
#include "run_log.h"
#include "standin_records.h"

namespace la_test {

namespace rec = standin_records;
namespace la = level_actions;

constexpr uint32_t fn(uint32_t slot) {
  return 0x00410000u + slot * 0x100u;
}
// The shared method table's methods, by their offset in the table.
constexpr uint32_t method(uint32_t offset) {
  // Offset 0x170 gives 0x00441700. The methods lie above the functions as long as slots stay below
  // 0x300, where `fn` would reach 0x00440000.
  return 0x00440000u + offset * 0x10u;
}
constexpr uint32_t kNames = 0x00700000u;  // the name table: only offsets into it are used
// Handed to the factory as its table argument; `value_body` does not read it.
constexpr uint32_t kValueTable = 0x00710000u;

// What the game's functions saw and answer.
struct Seen {
  // Objects handed to add-action, in order; `make` takes the newest as its result.
  std::vector<uint32_t> added;
  int factory = 0, starts = 0, loads = 0, saves = 0, world_loads = 0, purges = 0;
  std::vector<std::string> calls;  // restart and video calls, in order
  // Requests are copied word by word at the time of the call, so a later reuse of the same guest
  // record does not alter what was seen.
  std::vector<std::array<uint32_t, 11>> teleports;
  std::vector<std::array<uint32_t, 16>> motions;
  // `uses` mixes two sources: the object itself for a direct use, and the word at +16 of the
  // request for a use request.
  std::vector<uint32_t> destroyed, uses;
  int emits = 0;
  // Makes operator new answer 0, to test how an action copes without memory.
  bool new_fails = false;
  // `load_result` is the answer of the world load; `restart_result` is the answer of both Restart
  // Level and the level load it makes.
  int32_t load_result = 0, restart_result = 0;
  uint32_t folder_ok = 1, played = 1;
  // Runs inside the game's own world load, so the records it builds exist when the host regains
  // control.
  std::function<void()> world_build;  // what the game's world load makes
};
inline Seen g_seen;
inline std::map<std::string, uint32_t> g_names;  // find-by-name and the particle keys
inline std::set<uint32_t> g_present;             // handles the object table knows
// `g_next_new` is where operator new hands out its next block; blocks are not reused within a
// test.
inline uint32_t g_base = 0, g_next_new = 0;

// Guest layout inside the test pages.
inline uint32_t object_at(uint32_t handle) {
  // Objects take 0x400 bytes each: handle 5 lies at +0x11400. Handles must stay below 128, where
  // the particles begin at +0x30000.
  return g_base + 0x10000u + handle * 0x400u;
}
inline uint32_t particle_at(uint32_t key) {
  // Takes the key less 500, so key 503 lies at +0x30030.
  return g_base + 0x30000u + key * 0x10u;
}
// Offsets from `g_base`, all below the first object. `kPlayerSlot` and `kObjectTable` hold
// pointers, while `kPlayer` is where the player record itself begins.
constexpr uint32_t kTimeScale = 0x100, kClock = 0x104, kPlayerSlot = 0x108, kHintId = 0x10C,
                   kObjectTable = 0x110, kUseCount = 0x120, kUseFlag = 0x130, kVtable = 0x1000,
                   kSceneHolder = 0x200, kPlayer = 0x2000, kGunTable = 0x3100;

inline std::string guest_text(uint32_t at) {
  // Starts out empty, so a read that writes nothing gives an empty string.
  char text[1024] = "";
  guest_read_string(at, text, sizeof text);
  return text;
}

// ---- The game's functions ----
// cdecl value(name table + N, object, table, 0): the object's own list {count, {N, value}...} at +0x80.
inline void value_body() {
  GUEST_BEGIN(fn(la::kValue));
  const uint32_t offset = GUEST_ARG(0) - kNames, object = GUEST_ARG(1);
  eax = 0;
  // A null object or an absent value answers 0, so a test cannot tell a missing value from a
  // stored 0 here.
  const uint32_t count = object ? vz_rd32(object + 0x80) : 0;
  for (uint32_t i = 0; i < count; ++i)
    if (vz_rd32(object + 0x84 + 8 * i) == offset) eax = vz_rd32(object + 0x88 + 8 * i);
  GUEST_RET(0);
}
inline uint32_t named(uint32_t chars) {
  const auto it = g_names.find(guest_text(chars));
  // 0 stands for an unknown name, so a test should not give an object the handle 0.
  return it == g_names.end() ? 0 : it->second;
}
inline void find_body() {
  GUEST_BEGIN(fn(la::kFind));
  eax = named(GUEST_ARG(0));
  GUEST_RET(0);
}
inline void particle_key_body() {
  GUEST_BEGIN(fn(la::kParticleKey));
  eax = named(GUEST_ARG(0));
  GUEST_RET(0);
}
inline void particle_body() {
  GUEST_BEGIN(fn(la::kParticle));
  // Handles and particle keys share `g_names`; the limit of 500 keeps an object's handle from
  // being taken for a particle.
  eax = GUEST_ARG(0) >= 500 ? particle_at(GUEST_ARG(0) - 500) : 0;  // keys from 500 are particles
  GUEST_RET(0);
}
inline void new_body() {
  GUEST_BEGIN(fn(la::kNew));
  eax = g_seen.new_fails ? 0 : g_next_new;
  // Rounds the size up to 16 bytes: a request for 20 advances by 32. A refused request advances
  // nothing.
  if (eax) g_next_new += (GUEST_ARG(0) + 15) & ~15u;
  GUEST_RET(0);
}
inline void add_body() {
  GUEST_BEGIN(fn(la::kAddAction));
  // Counts the action in the trigger's record as well, at +0x9c, so code that reads the count
  // there sees it grow.
  vz_wr32(ecx + 0x9c, vz_rd32(ecx + 0x9c) + 1);
  g_seen.added.push_back(GUEST_ARG(0));
  GUEST_RET(4);
}
inline void handle_body() {
  GUEST_BEGIN(fn(la::kHandle));
  // A handle that is not in `g_present` answers 0, so erasing it there makes a placed object
  // vanish.
  eax = g_present.count(GUEST_ARG(0)) ? object_at(GUEST_ARG(0)) : 0;
  GUEST_RET(4);
}
inline void teleport_body() {
  GUEST_BEGIN(fn(la::kTeleport));
  std::array<uint32_t, 11> words;
  // The request arrives in ecx rather than on the stack; its 11 words are read from there.
  for (uint32_t i = 0; i < 11; ++i) words[i] = vz_rd32(ecx + 4 * i);
  g_seen.teleports.push_back(words);
  GUEST_RET(0);
}
inline void motion_body() {
  GUEST_BEGIN(fn(la::kMotion));
  std::array<uint32_t, 16> words;
  for (uint32_t i = 0; i < 16; ++i) words[i] = vz_rd32(ecx + 4 * i);
  g_seen.motions.push_back(words);
  GUEST_RET(0);
}
inline void emit_body() {
  GUEST_BEGIN(fn(la::kEmit));
  ++g_seen.emits;
  // Pops 32 bytes, eight arguments, which must match what the caller pushed or the guest stack
  // would drift.
  GUEST_RET(32);
}
inline void ai_info_body() {
  GUEST_BEGIN(fn(la::kAiInfo));
  // The info is a part of the object itself, at +0x40, so no separate record has to be built.
  eax = ecx + 0x40;
  GUEST_RET(0);
}
inline void purge_body() {
  GUEST_BEGIN(fn(la::kWorldPurge));
  ++g_seen.purges;
  GUEST_RET(0);
}
// Shared by the video and purge calls. The function's own address comes in as `self`, since one
// body serves several.
inline void calls_body(uint32_t self, const char *what, uint32_t pops, uint32_t result) {
  GUEST_BEGIN(self);
  std::string line = what;
  // Only a function that pops an argument has one to show: "close 1" against a plain "open".
  if (pops >= 4) line += " " + std::to_string(GUEST_ARG(0));
  g_seen.calls.push_back(line);
  eax = result;
  GUEST_RET(pops);
}
inline void folder_body() {
  GUEST_BEGIN(fn(la::kFolder));
  g_seen.calls.push_back("folder");
  // On failure the caller's buffer is left untouched.
  if (g_seen.folder_ok) rec::put_text(GUEST_ARG(1), "C:\\DRAVENHOLT\\DATA\\");
  eax = g_seen.folder_ok;
  GUEST_RET(0);
}
inline void restart_load_body() {
  GUEST_BEGIN(fn(la::kRestartLoad));
  g_seen.calls.push_back("load " + guest_text(GUEST_ARG(0)) + "|" + guest_text(GUEST_ARG(1)));
  // The game's level load reads the world through its world load.
  const uint32_t path = GUEST_ARG(0);
  // The nested call works on the shared guest registers, so the local copies are written out
  // before it and read back after it.
  GUEST_WRITEBACK();
  // Calls by address, so a replacement installed for the world load runs here as it would in the
  // game. Its result is dropped; `restart_result` decides the answer.
  guest_call(fn(la::kWorldLoad), ecx, &path, 1, 0, nullptr);
  GUEST_RELOAD();
  // The nested call may have left another function named as the current one.
  g_cur_func = guest_self;
  eax = uint32_t(g_seen.restart_result);
  GUEST_RET(8);
}
inline void video_play_body() {
  GUEST_BEGIN(fn(la::kVideoPlay));
  g_seen.calls.push_back("play " + guest_text(GUEST_ARG(0)));
  eax = g_seen.played;
  GUEST_RET(4);
}

// The game's own bodies of the replaced functions.
inline void factory_game() {
  GUEST_BEGIN(fn(la::kFactory));
  ++g_seen.factory;
  // A marker value: `make` checks that it still comes back when the host's replacement stands in
  // front.
  eax = 0x1234;
  GUEST_RET(0);
}
inline void start_game() {
  GUEST_BEGIN(fn(la::kHintStart));
  ++g_seen.starts;
  GUEST_RET(0);
}
inline void load_game() {
  GUEST_BEGIN(fn(la::kHintLoad));
  ++g_seen.loads;
  // Echoes its argument, so a replacement that loses the game's answer shows up.
  eax = GUEST_ARG(0);
  GUEST_RET(4);
}
inline void save_game() {
  GUEST_BEGIN(fn(la::kHintSave));
  ++g_seen.saves;
  eax = GUEST_ARG(0);
  GUEST_RET(4);
}
inline void world_load_game() {
  GUEST_BEGIN(fn(la::kWorldLoad));
  ++g_seen.world_loads;
  // `world_build` may call into the guest, so the registers are saved and reloaded around it as
  // for a nested call.
  GUEST_WRITEBACK();
  if (g_seen.world_build) g_seen.world_build();
  GUEST_RELOAD();
  eax = uint32_t(g_seen.load_result);
  GUEST_RET(4);
}
inline void restart_game() {
  GUEST_BEGIN(fn(la::kRestart));
  g_seen.calls.push_back("game restart");
  eax = uint32_t(g_seen.restart_result);
  GUEST_RET(0);
}

// Methods of the shared method table.
inline void destroy_method() {
  GUEST_BEGIN(method(0x4));
  // Only records the object; its memory stays readable for later checks.
  g_seen.destroyed.push_back(ecx);
  GUEST_RET(0);
}
inline void use_request_method() {
  GUEST_BEGIN(method(0xc));
  g_seen.uses.push_back(vz_rd32(GUEST_ARG(0) + 16));
  GUEST_RET(4);
}
// The trigger record sits at +0x100 of its object, the body of an animal at +0x200.
inline void trigger_method() {
  GUEST_BEGIN(method(0x44));
  // The result goes through a pointer argument, not eax, so the caller has to read it from there.
  vz_wr32(GUEST_ARG(0), ecx + 0x100);
  GUEST_RET(4);
}
inline void animated_method() {
  GUEST_BEGIN(method(0x58));
  // Answers 1 for every object, so each one with this method table counts as animated.
  eax = 1;
  GUEST_RET(0);
}
inline void body_method() {
  GUEST_BEGIN(method(0x64));
  vz_wr32(GUEST_ARG(0), ecx + 0x200);
  GUEST_RET(4);
}
inline void use_method() {
  GUEST_BEGIN(method(0x170));
  g_seen.uses.push_back(ecx);
  GUEST_RET(4);
}

// In registry (address) order.
enum { kRestartRow, kStartRow, kLoadRow, kSaveRow, kFactoryRow, kWorldRow, kOverridable };
// The row names index this array, `kBodies` and `g_slots` alike, so a new function must take the
// same place in all of them.
constexpr uint32_t kOverridableSlots[kOverridable] = {la::kRestart,  la::kHintStart, la::kHintLoad,
                                                      la::kHintSave, la::kFactory,   la::kWorldLoad};
inline constexpr lx_native_fn kBodies[kOverridable] = {restart_game, start_game,   load_game,
                                                       save_game,    factory_game, world_load_game};
inline lx_native_fn g_slots[kOverridable];
// The dispatch table holds this stub instead of the body. It looks up `g_slots` at each call, so a
// changed slot takes effect without touching the table.
template <int I>
void entry_stub() {
  g_slots[I]();
}
// Any slot not named below logs "purge", so a further function needs its own word here first.
template <uint32_t Slot, uint32_t Pops, uint32_t Result>
void call_logger() {
  const char *what = Slot == la::kVideoWindowOpen    ? "open"
                     : Slot == la::kVideoWindowClose ? "close"
                     : Slot == la::kVideoBegin       ? "begin"
                     : Slot == la::kVideoEnd         ? "end"
                                                     : "purge";
  calls_body(fn(Slot), what, Pops, Result);
}

class LevelActions : public GuestFixture, public rec::WorldValues {
 protected:
  void SetUp() override {
    // These are globals that outlive a test, so leftovers from the one before must go.
    g_seen = Seen{};
    g_names.clear();
    g_present.clear();
    // Static, so the table stays valid after `SetUp` returns. The six functions that can be
    // replaced go through `entry_stub`; the others go straight to their bodies.
    static const lx_dispatch_row_t rows[] = {
        {fn(la::kVideoWindowOpen), 0, call_logger<la::kVideoWindowOpen, 0, 0>},
        {fn(la::kVideoWindowClose), 0, call_logger<la::kVideoWindowClose, 4, 0>},
        {fn(la::kFolder), 0, folder_body},
        {fn(la::kRestartLoad), 0, restart_load_body},
        {fn(la::kRestart), 0, entry_stub<kRestartRow>},
        {fn(la::kRestartPurge), 0, call_logger<la::kRestartPurge, 0, 0>},
        {fn(la::kVideoBegin), 0, call_logger<la::kVideoBegin, 4, 0>},
        {fn(la::kVideoEnd), 0, call_logger<la::kVideoEnd, 0, 0>},
        {fn(la::kVideoPlay), 0, video_play_body},
        {fn(la::kValue), 0, value_body},
        {fn(la::kParticleKey), 0, particle_key_body},
        {fn(la::kMotion), 0, motion_body},
        {fn(la::kHintStart), 0, entry_stub<kStartRow>},
        {fn(la::kHintLoad), 0, entry_stub<kLoadRow>},
        {fn(la::kHintSave), 0, entry_stub<kSaveRow>},
        {fn(la::kFactory), 0, entry_stub<kFactoryRow>},
        {fn(la::kAddAction), 0, add_body},
        {fn(la::kTeleport), 0, teleport_body},
        {fn(la::kEmit), 0, emit_body},
        {fn(la::kFind), 0, find_body},
        {fn(la::kWorldPurge), 0, purge_body},
        {fn(la::kWorldLoad), 0, entry_stub<kWorldRow>},
        {fn(la::kHandle), 0, handle_body},
        {fn(la::kAiInfo), 0, ai_info_body},
        {fn(la::kParticle), 0, particle_body},
        {fn(la::kNew), 0, new_body},
        {method(0x4), 0, destroy_method},
        {method(0xc), 0, use_request_method},
        {method(0x44), 0, trigger_method},
        {method(0x58), 0, animated_method},
        {method(0x64), 0, body_method},
        {method(0x170), 0, use_method},
    };
    start(rows, sizeof rows / sizeof rows[0]);
    ASSERT_EQ(
        enable_optional_overrides(
            entries, g_slots, kBodies, kOverridableSlots, [](uint32_t slot) { return fn(slot); }, registry),
        1);

    // The 4 MB are split by use: fixed records first, objects from 0x10000, particles from
    // 0x30000, values and triggers from 0x100000, and operator new from 0x300000.
    g_base = gm_alloc_pages(0, 0x400000, "level actions test");
    ASSERT_NE(g_base, 0u);
    g_mem_base = gm_base();
    g_next_new = g_base + 0x300000;
    values_next = g_base + 0x100000;
    // A slot not filled in below stays 0.
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot : {la::kVideoWindowOpen,
                          la::kVideoWindowClose,
                          la::kFolder,
                          la::kRestartLoad,
                          la::kRestart,
                          la::kRestartPurge,
                          la::kVideoBegin,
                          la::kVideoEnd,
                          la::kVideoPlay,
                          la::kValue,
                          la::kParticleKey,
                          la::kMotion,
                          la::kHintStart,
                          la::kHintLoad,
                          la::kHintSave,
                          la::kFactory,
                          la::kAddAction,
                          la::kTeleport,
                          la::kEmit,
                          la::kFind,
                          la::kWorldPurge,
                          la::kWorldLoad,
                          la::kHandle,
                          la::kAiInfo,
                          la::kParticle,
                          la::kNew})
      dvh_gva[slot] = fn(slot);
    // Mind the prefix: `la::kPlayer` is a slot number, while the plain `kPlayer` is an offset in
    // the test pages, and other names here come in the same pairs.
    const uint32_t data[][2] = {{la::kTimeScale, kTimeScale},   {la::kClock, kClock},
                                {la::kPlayer, kPlayerSlot},     {la::kHintId, kHintId},
                                {la::kObjects, kObjectTable},   {la::kUseCount, kUseCount},
                                {la::kUseFlag, kUseFlag},       {la::kSceneHolder, kSceneHolder},
                                {la::kHintClass, 0x3000},       {la::kGunTable, kGunTable},
                                {la::kTeleportRequest, 0x3200}, {la::kUseRequest, 0x3300},
                                {la::kUseTable, 0x3400}};
    for (const auto &d : data) dvh_gva[d[0]] = g_base + d[1];
    // The slot leads to a word that holds the table's address, so the host has to follow two
    // steps; the player below works the same way.
    vz_wr32(g_base + kObjectTable, g_base + 0x5000);
    vz_wr32(g_base + kPlayerSlot, g_base + kPlayer);
    rec::put_float(g_base + kTimeScale, 1.0f);
    const uint32_t methods[] = {0x4, 0xc, 0x44, 0x58, 0x64, 0x170};
    for (uint32_t m : methods) {
      vz_wr32(g_base + kVtable + m, method(m));
      vz_wr32(g_base + kGunTable + m, method(m));  // guns are objects too
    }

    ASSERT_TRUE(run_log.open("dvh-level-actions"));
  }
  // The level and its scripts go first, while the log is still open. The registry is detached
  // because it and its entries are members of the fixture and disappear with it.
  void TearDown() override {
    dvh_custom_level_deactivate();
    level_actions_set_scripts(nullptr);
    run_log.close();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }

  // ---- The custom level ----
  std::string package() { return run_log.folder() + "/user/custom_levels/pkg"; }
  void file(const std::string &path, const std::string &bytes) {
    const std::filesystem::path full = package() + "/" + path;
    std::filesystem::create_directories(full.parent_path());
    // Binary mode keeps line feeds as they are on every platform.
    std::ofstream(full, std::ios::binary) << bytes;
  }
  // Activates the package whose runtime map uses the actions given, with extra map lines.
  void activate(std::initializer_list<int> actions, const std::string &extra = "") {
    // The extra lines come before the actions: `activate({100}, "x\n")` ends in "x" and then
    // "action 100".
    std::string map = "dravenholt-runtime 1\nscene lvl/a.scn\n" + extra;
    for (int a : actions) map += "action " + std::to_string(a) + "\n";
    // Both files must be on disk before the activation, which is given only the folder and the
    // names.
    file("lvl/a.scn", "scene");
    file("runtime.map", map);
    dvh_custom_level_request_t request = {};
    std::strcpy(request.package, "pkg");
    std::strcpy(request.scene, "lvl/a.scn");
    char message[256];
    // A failed ASSERT leaves only this helper: the test is marked as failed but runs on without a
    // level.
    ASSERT_EQ(
        dvh_custom_level_activate((run_log.folder() + "/user").c_str(), &request, message, sizeof message), 1)
        << message;
  }
  // Every action type of the package.
  void activate_all(const std::string &extra = "") {
    std::string map;
    // Types 99 to 121, 23 lines in all, passed on as extra lines with an empty action list.
    for (int a = 99; a <= 121; ++a) map += "action " + std::to_string(a) + "\n";
    activate({}, extra + map);
  }

  // The builders are public: the case tables' setups call them.
 public:
  // Value objects: rec::WorldValues (set_int, set_text, set_nested, action...).
  void set_text(uint32_t o, uint32_t offset, const std::string &text) {
    // The base class must be named: a plain `set_text` would convert the text back to a string and
    // call this function again without end.
    rec::WorldValues::set_text(o, offset, text.c_str());
  }

  // ---- Game objects ----
  // A placed object of handle, known by name, at a position.
  uint32_t place(uint32_t handle, const std::string &name, float x = 0, float y = 0, float z = 0) {
    // Registers the object both for find-by-name and in the object table. Placing a name again
    // moves the name to the new handle, while the old handle stays present.
    g_names[name] = handle;
    g_present.insert(handle);
    const uint32_t o = object_at(handle);
    vz_wr32(o, g_base + kVtable);
    rec::put_float(o + 0x30, x), rec::put_float(o + 0x34, y), rec::put_float(o + 0x38, z);
    rec::put_float(o + 0x3c, 1.0f);
    // The record lies inside the object's own 0x400 bytes, at +0x300, so it needs no separate
    // block.
    vz_wr32(o + 0x28, o + 0x300);  // its record: +0xc physics, +8 mesh
    return o;
  }
  // Any nonzero word serves as the physics pointer here. Call it after `place`, which sets up the
  // link to the record.
  void physics(uint32_t handle) { vz_wr32(object_at(handle) + 0x300 + 0xc, 1); }
  uint32_t trigger() {
    // Taken from the same area as the value objects, so triggers and values cannot overlap.
    const uint32_t t = values_next;
    values_next += 0x400;
    return t;
  }

  // Calls a guest function in a run frame; its eax.
  uint32_t invoke(uint32_t va, std::initializer_list<uint32_t> args, uint32_t this_value = 0,
                  bool method_call = true) {
    // A plain cdecl call ignores the object, so `this_value` matters only when `method_call` is
    // true.
    return invoke_guest(va, method_call ? LX_THISCALL : LX_CDECL, args, this_value);
  }
  // The game's factory call for one action of a trigger; the object made, 0 for none.
  uint32_t make(uint32_t trigger_record, uint32_t value_object) {
    // The factory's answer does not name the new object, so the size before the call shows whether
    // one was added. Without this check an older object would be returned when nothing was made.
    const size_t before = g_seen.added.size();
    EXPECT_EQ(invoke(fn(la::kFactory), {trigger_record, 0, value_object, kValueTable, kNames}, 0, false),
              0x1234u)
        << "the game's factory answer is kept";
    return g_seen.added.size() > before ? g_seen.added.back() : 0;
  }
  void start_object(uint32_t object) { invoke(fn(la::kHintStart), {}, object); }
  void in_guest(void (*f)()) {
    // lx_run hands its callback a single pointer, so the function travels as that pointer and is
    // cast back inside.
    lx_run([](void *p) { reinterpret_cast<void (*)()>(p)(); }, reinterpret_cast<void *>(f));
  }
  void step_at(float clock) {
    // The clock is set before the step, so `step_at(1.0f)` followed by `step_at(1.5f)` lets half a
    // second pass for the actions.
    rec::put_float(g_base + kClock, clock);
    in_guest(level_actions_step);
  }
  float time_scale() { return rec::get_float(g_base + kTimeScale); }

  std::string log() { return run_log.text(); }
  int lines_with(const std::string &text) { return run_log.lines_with(text); }

  // Kept as members because the override registry refers to them for the whole test, not just
  // during `SetUp`.
  override_entry_t entries[kOverridable];
  override_registry_t registry{};
  RunLog run_log;
};

}  // namespace la_test
