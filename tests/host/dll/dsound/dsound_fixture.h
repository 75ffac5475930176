// A guest for the DirectSound tests: guest memory, a guest thread and a translated caller that
// calls DirectSoundCreate through its import thunk and every method through the object's method
// table, as the game's code does (so a wrong pop or result register shows). The layer runs over
// the real mixer; the output is the null one (mixed by hand) unless a test picks SDL3's.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "audio_backend.h"
#include "dsound.h"
#include "gm_memory.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "hle_binding.h"
#include "lx_thread.h"

namespace dstest {

// Method numbers.
enum : uint32_t {
  CREATE = 0,
  DEV_QUERY = 1,
  DEV_ADDREF = 2,
  DEV_RELEASE = 3,
  DEV_CREATE_BUFFER = 4,
  DEV_GET_CAPS = 5,
  DEV_DUPLICATE = 6,
  DEV_SET_LEVEL = 7,
  DEV_COMPACT = 8,
  DEV_GET_SPEAKER = 9,
  DEV_SET_SPEAKER = 10,
  DEV_INITIALIZE = 11,
  BUF_QUERY = 12,
  BUF_ADDREF = 13,
  BUF_RELEASE = 14,
  BUF_GET_CAPS = 15,
  BUF_GET_POSITION = 16,
  BUF_GET_VOLUME = 18,
  BUF_GET_STATUS = 21,
  BUF_LOCK = 23,
  BUF_PLAY = 24,
  BUF_SET_POSITION = 25,
  BUF_SET_FORMAT = 26,
  BUF_SET_VOLUME = 27,
  BUF_SET_PAN = 28,
  BUF_SET_FREQUENCY = 29,
  BUF_STOP = 30,
  BUF_UNLOCK = 31,
  BUF_RESTORE = 32,
  B3D_RELEASE = 35,
  B3D_SET_MAX_DISTANCE = 49,
  B3D_SET_POSITION = 52,
  LIS_SET_POSITION = 68,
  LIS_COMMIT = 71,
};

enum : uint32_t { VA_CALLER = 0x401000 };

struct pending_call {
  uint32_t target;  // the import thunk, or 0 for a method call
  uint32_t object;  // a method call's this
  uint32_t via;     // the object whose method table is used, 0 for this's own
  uint32_t number;
  uint32_t count;
  uint32_t args[8];
  uint32_t eax;
};
inline thread_local pending_call t_call;
inline thread_local lx_site_cache_t t_site;

// The translated caller: pushes the arguments (and this), takes the method from the object's
// table, calls it and keeps eax.
inline void guest_caller(void) {
  GUEST_BEGIN(VA_CALLER);
  for (uint32_t i = t_call.count; i > 0; --i) GUEST_PUSH(t_call.args[i - 1]);
  uint32_t target = t_call.target;
  if (!target) {
    GUEST_PUSH(t_call.object);
    const uint32_t table = vz_rd32(t_call.via ? t_call.via : t_call.object);
    target = vz_rd32(table + 4 * uint32_t(dsound_method_slot(t_call.number)));
  }
  GUEST_ICALL(t_site, target);
  t_call.eax = eax;
  GUEST_RET(0);
}

inline const lx_dispatch_row_t k_rows[] = {{VA_CALLER, 0, guest_caller}};

// Guest memory helpers over one committed area.
struct GuestArea {
  uint32_t base = 0, next = 0;
  void init() { base = next = gm_alloc_pages(0, 0x100000, "dsound test"); }
  uint32_t alloc(uint32_t size) {
    const uint32_t at = next;
    next += (size + 15) & ~15u;
    memset(gm_ptr(at, size), 0, size);
    return at;
  }
  uint32_t words(std::initializer_list<uint32_t> values) {
    const uint32_t at = alloc(uint32_t(4 * values.size()));
    uint32_t i = 0;
    for (uint32_t v : values) wr32(at + 4 * i++, v);
    return at;
  }
  // A WAVEFORMATEX: tag, channels, rate, bits.
  uint32_t wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t at = alloc(18);
    uint8_t *p = static_cast<uint8_t *>(gm_ptr(at, 18));
    const uint16_t align = uint16_t(channels * bits / 8);
    const uint32_t avg = rate * align;
    memcpy(p, &tag, 2);
    memcpy(p + 2, &channels, 2);
    memcpy(p + 4, &rate, 4);
    memcpy(p + 8, &avg, 4);
    memcpy(p + 12, &align, 2);
    memcpy(p + 14, &bits, 2);
    return at;
  }
  // A 20-byte DSBUFFERDESC.
  uint32_t desc(uint32_t flags, uint32_t bytes, uint32_t wave_format) {
    return words({20, flags, bytes, 0, wave_format});
  }
  uint32_t guid(const uint8_t (&bytes)[16]) {
    const uint32_t at = alloc(16);
    memcpy(gm_ptr(at, 16), bytes, 16);
    return at;
  }
  static uint32_t rd32(uint32_t va) {
    uint32_t v;
    memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }
  static void wr32(uint32_t va, uint32_t v) { memcpy(gm_ptr(va, 4), &v, 4); }
};

// The calls a guest thread makes; each runs in a run frame and fails the test when it stops.
struct GuestCalls {
  uint32_t create_thunk = 0;
  static void run_caller(void *) { lx_call_guest(VA_CALLER, LX_STDCALL, 0, nullptr, 0, nullptr); }
  uint32_t run() {
    t_call.eax = 0xDEADBEEF;
    const int stop = lx_run(run_caller, nullptr);
    EXPECT_EQ(stop, 0) << "method " << t_call.number << " stopped: " << lx_diag()->message;
    return t_call.eax;
  }
  // DirectSoundCreate(lpGuid, ppDS, pUnkOuter) through the import thunk.
  uint32_t create(uint32_t guid, uint32_t out, uint32_t outer) {
    if (!create_thunk) create_thunk = hle_resolve("dsound.dll", "DirectSoundCreate", 0);
    t_call = pending_call{create_thunk, 0, 0, CREATE, 3, {guid, out, outer}, 0};
    return run();
  }
  // Method `number` on `object` with the arguments after this.
  uint32_t com(uint32_t object, uint32_t number, std::initializer_list<uint32_t> args) {
    return com_via(0, object, number, args);
  }
  // The same through another object's method table (a wrong `this` as a game bug would pass it).
  uint32_t com_via(uint32_t via, uint32_t object, uint32_t number, std::initializer_list<uint32_t> args) {
    EXPECT_EQ(args.size() + 1, dsound_method_words(number)) << dsound_method_name(number);
    t_call = pending_call{0, object, via, number, uint32_t(args.size()), {}, 0};
    uint32_t i = 0;
    for (uint32_t a : args) t_call.args[i++] = a;
    return run();
  }
};

inline uint32_t f32(float v) {
  uint32_t w;
  memcpy(&w, &v, 4);
  return w;
}

}  // namespace dstest
