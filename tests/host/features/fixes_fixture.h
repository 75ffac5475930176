// The game fixes over the real runtime: a fresh guest with translated functions written with
// guest_fn.h at chosen addresses standing for the game functions the fixes replace or call, a
// test address table and override registry, the game's records built by the stand-in's record
// builders in guest pages, and the run's log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "fixes_slots.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "optional_overrides.h"
#include "run_log.h"
#include "standin_records.h"

namespace fixes_test {

namespace rec = standin_records;

// The chosen addresses of the game functions, ascending with their slots.
constexpr uint32_t fn_address(uint32_t slot) {
  return 0x00410000u + slot * 0x100u;
}
constexpr uint32_t kSaveDialogTable = 0x0064C000u;

// What the game functions saw.
struct Seen {
  uint32_t disk = 0, lists = 0, plays = 0, no_video = 0, chooser_calls = 0, stows = 0, terrain = 0,
           cameras = 0;
  int32_t chooser = -1;        // the chooser's answer
  uint32_t play_result = 1;    // what Play answers on the no-video path
  float camera_tan = 0.0f;     // the tan set-properties received
  float camera_aspect = 0.0f;  // and the aspect
  uint32_t no_video_answer = 0;
};
inline Seen g_seen;

// The overridable functions, in registry (address) order.
enum { kDisk, kList, kPlay, kStow, kTerrain, kCamera, kOverridable };
constexpr uint32_t kOverridableSlots[kOverridable] = {FIXES_SLOT_DISK_CHECK,     FIXES_SLOT_SAVE_LIST,
                                                      FIXES_SLOT_VIDEO_PLAY,     FIXES_SLOT_STOW,
                                                      FIXES_SLOT_TERRAIN_UPDATE, FIXES_SLOT_CAMERA_SET};
inline lx_native_fn g_slots[kOverridable];
// The "NoVideo" value the video player asks; set by the test to the registry's answer.
inline uint32_t (*g_no_video)() = nullptr;

// int __cdecl disk_check(void): the game's own check, which fails here.
inline void disk_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_DISK_CHECK));
  ++g_seen.disk;
  eax = 0;
  GUEST_RET(0);
}
// void __stdcall fill_list(list): the game's list is built by the test already.
inline void list_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_SAVE_LIST));
  ++g_seen.lists;
  GUEST_RET(4);
}
// int __thiscall CVideoWnd::Play(name): 1 on the no-video path, else "played" (2).
inline void play_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_VIDEO_PLAY));
  ++g_seen.plays;
  const uint32_t no_video = g_no_video ? g_no_video() : 0;
  if (no_video == 1) ++g_seen.no_video;
  eax = no_video == 1 ? g_seen.play_result : 2;
  GUEST_RET(4);
}
// int __thiscall choose_slot(void)
inline void chooser_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_STOW_CHOOSER));
  ++g_seen.chooser_calls;
  eax = uint32_t(g_seen.chooser);
  GUEST_RET(0);
}
// void __thiscall stow(input)
inline void stow_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_STOW));
  ++g_seen.stows;
  rec::game_stow_step(ecx, GUEST_ARG(0));
  GUEST_RET(4);
}
// void __thiscall CQuadRootTIN::Update(void)
inline void terrain_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_TERRAIN_UPDATE));
  ++g_seen.terrain;
  GUEST_RET(0);
}
// void __thiscall set_properties(record)
inline void camera_body() {
  GUEST_BEGIN(fn_address(FIXES_SLOT_CAMERA_SET));
  ++g_seen.cameras;
  const uint32_t record = GUEST_ARG(0);
  g_seen.camera_tan = rec::get_float(record + 0x48);
  g_seen.camera_aspect = rec::get_float(record + 0x4C);
  rec::game_camera_take(ecx, record);
  GUEST_RET(4);
}

inline constexpr lx_native_fn kBodies[kOverridable] = {disk_body, list_body,    play_body,
                                                       stow_body, terrain_body, camera_body};
template <int I>
void entry_stub() {
  g_slots[I]();
}

class FixesFixture : public GuestFixture {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    g_no_video = nullptr;
    static const lx_dispatch_row_t rows[] = {
        {fn_address(FIXES_SLOT_DISK_CHECK), 0, entry_stub<kDisk>},
        {fn_address(FIXES_SLOT_SAVE_LIST), 0, entry_stub<kList>},
        {fn_address(FIXES_SLOT_VIDEO_PLAY), 0, entry_stub<kPlay>},
        {fn_address(FIXES_SLOT_STOW_CHOOSER), 0, chooser_body},
        {fn_address(FIXES_SLOT_STOW), 0, entry_stub<kStow>},
        {fn_address(FIXES_SLOT_TERRAIN_UPDATE), 0, entry_stub<kTerrain>},
        {fn_address(FIXES_SLOT_CAMERA_SET), 0, entry_stub<kCamera>},
    };
    start(rows, sizeof rows / sizeof rows[0]);
    ASSERT_EQ(enable_optional_overrides(
                  entries, g_slots, kBodies, kOverridableSlots,
                  [](uint32_t slot) { return fn_address(slot); }, registry),
              1);

    base = gm_alloc_pages(0, 0x100000, "fixes test");
    ASSERT_NE(base, 0u);
    g_mem_base = gm_base();
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot :
         {FIXES_SLOT_DISK_CHECK, FIXES_SLOT_SAVE_LIST, FIXES_SLOT_VIDEO_PLAY, FIXES_SLOT_STOW_CHOOSER,
          FIXES_SLOT_STOW, FIXES_SLOT_TERRAIN_UPDATE, FIXES_SLOT_CAMERA_SET})
      dvh_gva[slot] = fn_address(slot);
    dvh_gva[FIXES_SLOT_SAVE_DIALOG] = kSaveDialogTable;
    const uint32_t data[][2] = {
        {FIXES_SLOT_FOG_TABLES, 0x1000},     {FIXES_SLOT_SHADOWS, 0x2000}, {FIXES_SLOT_FOG_COLOR, 0x3000},
        {FIXES_SLOT_FOG_COLOR_COPY, 0x3010}, {FIXES_SLOT_TERRAIN, 0x4000}, {FIXES_SLOT_SOUNDS, 0x5000},
        {FIXES_SLOT_SOUND_EMPTY, 0x5800},    {FIXES_SLOT_CLOCK, 0x6000},   {FIXES_SLOT_DETAIL, 0x6100},
        {FIXES_SLOT_WORLD, 0x8000},          {FIXES_SLOT_SCREEN, 0xB000},  {FIXES_SLOT_TEXTS, 0xC000},
    };
    for (const auto &d : data) dvh_gva[d[0]] = base + d[1];

    ASSERT_TRUE(run_log.open("dvh-fixes"));
  }
  void TearDown() override {
    run_log.close();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    lx_host_reset();
    GuestFixture::TearDown();
  }

  // Calls a guest function (thiscall with this_value, else cdecl) in a run frame; its eax.
  uint32_t invoke(uint32_t va, std::initializer_list<uint32_t> args, uint32_t this_value = 0,
                  bool method = true) {
    return invoke_guest(va, method ? LX_THISCALL : LX_CDECL, args, this_value);
  }
  // Runs host code in a run frame of the guest thread (what the UI step does inside the game).
  void in_guest(void (*fn)()) {
    lx_run([](void *f) { reinterpret_cast<void (*)()>(f)(); }, reinterpret_cast<void *>(fn));
  }
  // The log so far; count of lines holding text.
  std::string log() { return run_log.text(); }
  int lines_with(const std::string &text) { return run_log.lines_with(text); }
  uint32_t state(int which) { return entries[which].state; }

  override_entry_t entries[kOverridable];
  override_registry_t registry{};
  uint32_t base = 0;
  RunLog run_log;
};

}  // namespace fixes_test
