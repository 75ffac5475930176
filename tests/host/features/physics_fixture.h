// The physics and player fixes over the real runtime: scripted game functions written with
// guest_fn.h at chosen addresses (the box set-up, the jump hand-off, the pelvis integration,
// the water, and the functions the hooks call), the game's data in guest pages, hooks run with
// the guest registers set as the translated code leaves them, and the run's log read back.
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "optional_overrides.h"
#include "run_log.h"

namespace physics_test {

constexpr uint32_t fn_address(uint32_t slot) {
  return 0x00410000u + slot * 0x100u;
}
// The hit objects' methods.
constexpr uint32_t kMethodBase = 0x00440000u;
constexpr uint32_t method_address(uint32_t offset) {
  return kMethodBase + offset * 0x10u;
}

inline float fget(uint32_t at) {
  float v;
  std::memcpy(&v, g_mem_base + at, 4);
  return v;
}
inline void fput(uint32_t at, float v) {
  std::memcpy(g_mem_base + at, &v, 4);
}
inline uint32_t fbits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// One hit of the hand raise's object query.
struct Hit {
  uint32_t owner;  // what method 0x17C answers
  uint32_t held;   // what method 0x54 leaves in the word
  float top;       // the high corner's z
};

// What the scripted game functions answer and saw.
struct Script {
  float view[2] = {0.1f, -0.2f};
  float reach = 0.8f;
  uint32_t centred = 1;
  std::vector<Hit> hits;
  size_t next_hit = 0;
  std::vector<uint32_t> calls;  // slots (and 1000 + method offset) in call order
  uint32_t point_args[7] = {}, response_args[12] = {};
  float pelvis_push = 0.0f;  // the integration adds this to the hand's x
  float water_pending_seen = -1.0f;
  uint32_t esp_seen = 0;
};
inline Script g_script;
inline uint32_t g_base = 0;  // the data pages

// The overridable functions, in address order.
enum { kBoxInit, kHandOff, kPelvis, kWater, kOverridable };
constexpr uint32_t kOverridableSlots[kOverridable] = {98, 99, 100, 147};
inline lx_native_fn g_slots[kOverridable];

inline void seen(uint32_t what) {
  g_script.calls.push_back(what);
  g_script.esp_seen = g_esp;
}

// Guest addresses of the game's data.
constexpr uint32_t kBoxes = 0x0, kGlobals = 0x40000, kPlayer = 0x50000, kUsage = 0x60000,
                   kPelvisRecords = 0x60100, kDofs = 0x61000, kContacts = 0x63000, kWaterRecord = 0x68000,
                   kInput = 0x6A000, kSkeleton = 0x6B000, kHandObject = 0x6C000, kObjects = 0x70000,
                   kVtable = 0x7F000;
inline uint32_t global(uint32_t slot) {
  return g_base + kGlobals + slot * 16;
}

// The scripted functions (conventions as the game's).
inline void inv_sqrt_body() {  // float __cdecl(float)
  GUEST_BEGIN(fn_address(51));
  seen(51);
  const float s = fget(esp + 4);
  vozeva_fpush(1.0 / sqrt(double(s)));
  GUEST_RET(0);
}
inline void dir_to_angles_body() {  // void __cdecl(out angles, in direction)
  GUEST_BEGIN(fn_address(65));
  seen(65);
  const uint32_t out = GUEST_ARG(0), in = GUEST_ARG(1);
  fput(out, atan2f(fget(in + 4), fget(in)));
  fput(out + 4, fget(in + 8));
  GUEST_RET(0);
}
inline void view_angles_body() {  // void __cdecl(out, player + 0xD88)
  GUEST_BEGIN(fn_address(66));
  seen(66);
  fput(GUEST_ARG(0), g_script.view[0]);
  fput(GUEST_ARG(0) + 4, g_script.view[1]);
  GUEST_RET(0);
}
inline void angles_to_dir_body() {  // void __cdecl(in angles, out direction)
  GUEST_BEGIN(fn_address(67));
  seen(67);
  const uint32_t in = GUEST_ARG(0), out = GUEST_ARG(1);
  fput(out, cosf(fget(in)));
  fput(out + 4, sinf(fget(in)));
  fput(out + 8, fget(in + 4));
  GUEST_RET(0);
}
inline void reach_body() {  // float __thiscall(void)
  GUEST_BEGIN(fn_address(68));
  seen(68);
  vozeva_fpush(g_script.reach);
  GUEST_RET(0);
}
inline void raise_body() {  // void __thiscall(int)
  GUEST_BEGIN(fn_address(70));
  seen(70);
  GUEST_RET(4);
}
inline void centred_body() {  // bool __thiscall(void)
  GUEST_BEGIN(fn_address(71));
  seen(71);
  eax = (eax & 0xFFFFFF00u) | g_script.centred;
  GUEST_RET(0);
}
inline void query_open_body() {  // __thiscall(probe, radius, length)
  GUEST_BEGIN(fn_address(88));
  seen(88);
  g_script.next_hit = 0;
  GUEST_RET(12);
}
inline void query_close_body() {
  GUEST_BEGIN(fn_address(89));
  seen(89);
  GUEST_RET(0);
}
inline void query_next_body() {  // hit or 0
  GUEST_BEGIN(fn_address(90));
  seen(90);
  eax = 0;
  if (g_script.next_hit < g_script.hits.size()) {
    eax = g_base + kObjects + 0x100 * uint32_t(g_script.next_hit);  // the hit record, object at 32
    ++g_script.next_hit;
  }
  GUEST_RET(0);
}
inline void probe_datum_body() {  // __thiscall(datum, direction) on a 16-byte room
  GUEST_BEGIN(fn_address(94));
  seen(94);
  std::memcpy(g_mem_base + ecx, g_mem_base + GUEST_ARG(1), 12);
  fput(ecx + 12, 0.0f);
  GUEST_RET(8);
}
inline void rotate_body() {  // __thiscall(out, in): a rotation record that turns nothing
  GUEST_BEGIN(fn_address(95));
  seen(95);
  std::memcpy(g_mem_base + GUEST_ARG(0), g_mem_base + GUEST_ARG(1), 12);
  GUEST_RET(8);
}
inline void contact_point_body() {  // 7 stack arguments
  GUEST_BEGIN(fn_address(96));
  seen(96);
  for (int i = 0; i < 7; ++i) g_script.point_args[i] = GUEST_ARG(i);
  eax = 0x1234, ecx = 0x5678, edx = 0x9ABC;  // what a call leaves behind
  GUEST_RET(28);
}
inline void contact_response_body() {  // 12 stack arguments
  GUEST_BEGIN(fn_address(97));
  seen(97);
  for (int i = 0; i < 12; ++i) g_script.response_args[i] = GUEST_ARG(i);
  GUEST_RET(48);
}
inline void box_init_body() {  // __thiscall(void)
  GUEST_BEGIN(fn_address(98));
  seen(98);
  GUEST_RET(0);
}
inline void hand_off_body() {  // one stack argument
  GUEST_BEGIN(fn_address(99));
  seen(99);
  GUEST_RET(4);
}
inline void pelvis_body() {  // (pelvis index, time step): moves the hand by the script's push
  GUEST_BEGIN(fn_address(100));
  seen(100);
  const uint32_t j = GUEST_ARG(0);
  const uint32_t hand_x = g_base + kDofs + 768 * j + 0x12C;
  fput(hand_x, fget(hand_x) + g_script.pelvis_push);
  GUEST_RET(8);
}
inline void water_body() {  // __thiscall(void)
  GUEST_BEGIN(fn_address(147));
  seen(147);
  g_script.water_pending_seen = fget(ecx + 0x9C);
  GUEST_RET(0);
}
// The hit objects' methods; the hit's index from the object's address.
inline uint32_t hit_of(uint32_t object) {
  return (object - (g_base + kObjects)) / 0x100;
}
inline void start_method() {  // 0x20 (room): the start position's address
  GUEST_BEGIN(method_address(0x20));
  seen(1000 + 0x20);
  eax = g_base + kHandObject + 0x40;
  GUEST_RET(4);
}
inline void owner_method() {  // 0x17C
  GUEST_BEGIN(method_address(0x17C));
  seen(1000 + 0x17C);
  eax = g_script.hits[hit_of(ecx)].owner;
  GUEST_RET(0);
}
inline void held_method() {  // 0x54 (word address)
  GUEST_BEGIN(method_address(0x54));
  seen(1000 + 0x54);
  const uint32_t word = GUEST_ARG(0);
  std::memcpy(g_mem_base + word, &g_script.hits[hit_of(ecx)].held, 4);
  GUEST_RET(4);
}
inline void corners_method() {  // 0x120 (low, high)
  GUEST_BEGIN(method_address(0x120));
  seen(1000 + 0x120);
  for (int i = 0; i < 3; ++i) fput(GUEST_ARG(0) + 4 * i, -1.0f);
  fput(GUEST_ARG(1), 1.0f);
  fput(GUEST_ARG(1) + 4, 1.0f);
  fput(GUEST_ARG(1) + 8, g_script.hits[hit_of(ecx)].top);
  GUEST_RET(8);
}

inline constexpr lx_native_fn kBodies[kOverridable] = {box_init_body, hand_off_body, pelvis_body, water_body};
template <int I>
void entry_stub() {
  g_slots[I]();
}

class PhysicsFixture : public GuestFixture {
 protected:
  void SetUp() override {
    g_script = Script{};
    static const lx_dispatch_row_t rows[] = {
        {fn_address(51), 0, inv_sqrt_body},
        {fn_address(65), 0, dir_to_angles_body},
        {fn_address(66), 0, view_angles_body},
        {fn_address(67), 0, angles_to_dir_body},
        {fn_address(68), 0, reach_body},
        {fn_address(70), 0, raise_body},
        {fn_address(71), 0, centred_body},
        {fn_address(88), 0, query_open_body},
        {fn_address(89), 0, query_close_body},
        {fn_address(90), 0, query_next_body},
        {fn_address(94), 0, probe_datum_body},
        {fn_address(95), 0, rotate_body},
        {fn_address(96), 0, contact_point_body},
        {fn_address(97), 0, contact_response_body},
        {fn_address(98), 0, entry_stub<kBoxInit>},
        {fn_address(99), 0, entry_stub<kHandOff>},
        {fn_address(100), 0, entry_stub<kPelvis>},
        {fn_address(147), 0, entry_stub<kWater>},
        {method_address(0x20), 0, start_method},
        {method_address(0x54), 0, held_method},
        {method_address(0x120), 0, corners_method},
        {method_address(0x17C), 0, owner_method},
    };
    start(rows, sizeof rows / sizeof rows[0]);
    ASSERT_EQ(enable_optional_overrides(
                  entries, g_slots, kBodies, kOverridableSlots,
                  [](uint32_t slot) { return fn_address(slot); }, registry),
              1);

    base = g_base = gm_alloc_pages(0, 0x100000, "physics test");
    ASSERT_NE(base, 0u);
    g_mem_base = gm_base();
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot = 0; slot < DVH_GVA_SLOTS; ++slot) dvh_gva[slot] = global(slot);
    for (uint32_t slot : {51, 65, 66, 67, 68, 70, 71, 88, 89, 90, 94, 95, 96, 97, 98, 99, 100, 147})
      dvh_gva[slot] = fn_address(slot);
    dvh_gva[288] = base + kBoxes;
    dvh_gva[300] = base + kUsage;
    dvh_gva[301] = base + kPelvisRecords;
    dvh_gva[302] = base + kDofs;
    dvh_gva[287] = base + kContacts;
    vz_wr32(global(268), base + kPlayer);
    dvh_layout = 4240;
    dvh_patch_groups = 15;
    // The hit objects' method table.
    for (uint32_t offset : {0x20u, 0x54u, 0x120u, 0x17Cu})
      vz_wr32(base + kVtable + offset, method_address(offset));
    vz_wr32(base + kHandObject, base + kVtable);
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t hit = base + kObjects + 0x100 * i, object = hit + 0x80;
      vz_wr32(hit + 32, object);
      vz_wr32(object, base + kVtable);
    }

    ASSERT_TRUE(run_log.open("dvh-physics"));
  }
  void TearDown() override {
    run_log.close();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    dvh_layout = 0;
    dvh_patch_groups = 0;
    GuestFixture::TearDown();
  }

  // The guest stack the hooks run on: a frame below the thread stack's top.
  uint32_t frame() { return lx_thread_stack_top(thread) - 0x4000; }
  struct Regs {
    uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, esp = 0, ebp = 0, esi = 0, edi = 0;
  };
  // Runs a hook (or any host function) in a run frame with the registers given; the
  // registers it leaves.
  Regs run(void (*fn)(), Regs r) {
    if (r.esp == 0) r.esp = frame();
    g_eax = r.eax, g_ecx = r.ecx, g_edx = r.edx, g_ebx = r.ebx, g_esp = r.esp, g_ebp = r.ebp, g_esi = r.esi,
    g_edi = r.edi;
    EXPECT_EQ(lx_run([](void *f) { reinterpret_cast<void (*)()>(f)(); }, reinterpret_cast<void *>(fn)), 0);
    return {g_eax, g_ecx, g_edx, g_ebx, g_esp, g_ebp, g_esi, g_edi};
  }
  // Calls a replaced game function through the runtime as the game does.
  uint32_t invoke(uint32_t va, std::initializer_list<uint32_t> args, uint32_t this_value, int convention) {
    return invoke_guest(va, convention, args, this_value);
  }
  std::string log() { return run_log.text(); }
  int lines_with(const std::string &text) { return run_log.lines_with(text); }
  uint32_t box(uint32_t index) { return base + kBoxes + 4240 * index; }

  override_entry_t entries[kOverridable];
  override_registry_t registry{};
  uint32_t base = 0;
  RunLog run_log;
};

}  // namespace physics_test
