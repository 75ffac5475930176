// Message pump and present costs. PeekMessageA is called the way the game calls it, through
// its host thunk from a guest thread, so the trampoline's share is counted too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gdi32.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "ht_thunk.h"
#include "lx_thread.h"
#include "lx_window.h"
#include "user32.h"

namespace {

struct Guest {
  lx_thread_t *thread = nullptr;
  uint32_t peek = 0, msg = 0, hwnd = 0;
  // Guest memory and the attached thread come first, because the calls at the end run guest code
  // and pass it addresses in that memory. The window made here is the one the polling benchmarks
  // use.
  Guest() {
    gm_init(nullptr, 0);
    ht_reset();
    lx_spine_init(nullptr, 0, nullptr, 0);
    thread = lx_thread_new(64 * 1024);
    lx_thread_attach(thread);
    lx_window_set_backend(nullptr);
    lx_virtual_reset();
    lx_screen_reset();
    hle_user32_init();
    hle_gdi32_init();
    peek = hle_resolve("user32.dll", "PeekMessageA", 0);
    // One block serves everything: the message at offset 0, the class name at 64 and the class
    // structure at 128.
    const uint32_t data = gm_alloc_pages(0, 0x10000, "bench");
    msg = data;
    std::memcpy(gm_ptr(data + 64, 8), "Bench\0\0", 8);
    // The ten dwords of a 32-bit WNDCLASSA. Only the last, the class name's guest address, is set;
    // the window procedure is null.
    const uint32_t wc[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, data + 64};
    std::memcpy(gm_ptr(data + 128, 40), wc, 40);
    const uint32_t reg = hle_resolve("user32.dll", "RegisterClassA", 0);
    const uint32_t create = hle_resolve("user32.dll", "CreateWindowExA", 0);
    const uint32_t a1[1] = {data + 128};
    call(reg, a1, 1);
    // 0xC000 stands where the class name goes and is taken as an atom, since its high word is
    // zero. The result of RegisterClassA is not used, so this relies on that registration having
    // received this atom. 0x10000000 is WS_VISIBLE.
    const uint32_t a2[12] = {0, 0xC000, 0, 0x10000000, 0, 0, 640, 480, 0, 0, 0, 0};
    hwnd = call(create, a2, 12);
  }
  // lx_run passes its callback a single pointer, so this carries the arguments in and the result
  // back out.
  struct Call {
    uint32_t va;
    const uint32_t *args;
    uint32_t count;
    uint32_t eax;
  };
  static void run(void *data) {
    Call *c = static_cast<Call *>(data);
    c->eax = lx_call_guest(c->va, LX_STDCALL, c->count, c->args, 0, nullptr);
  }
  uint32_t call(uint32_t va, const uint32_t *args, uint32_t count) {
    Call c = {va, args, count, 0};
    lx_run(run, &c);
    return c.eax;
  }
};

Guest &guest() {
  // Built on first use and shared by all the benchmarks, so window and queue state carries over
  // from one to the next.
  static Guest g;
  return g;
}

void BM_PeekEmptyQueue(benchmark::State &state) {
  Guest &g = guest();
  // Any window, no message filter, and 1 for PM_REMOVE, so a message found is also taken off the
  // queue.
  const uint32_t args[5] = {g.msg, 0, 0, 0, 1};
  // Painted and validated, so the poll finds nothing at all.
  const uint32_t validate[2] = {g.hwnd, 0};
  // A null rectangle validates the whole client area.
  g.call(hle_resolve("user32.dll", "ValidateRect", 0), validate, 2);
  for (auto _ : state) benchmark::DoNotOptimize(g.call(g.peek, args, 5));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PeekEmptyQueue)->UseRealTime();

void BM_PeekEventStream(benchmark::State &state) {
  Guest &g = guest();
  const uint32_t args[5] = {g.msg, 0, 0, 0, 1};
  lx_window_event_t key = {};
  key.kind = LX_EV_KEY;
  key.code = 0x41;
  key.scan = 4;
  lx_window_event_t motion = {};
  motion.kind = LX_EV_MOTION;
  int i = 0;
  for (auto _ : state) {
    // Odd passes press the key and even ones release it, starting with a release.
    key.down = i & 1;
    // The position changes on each pass and stays inside the 640 x 480 window.
    motion.x = i % 600;
    motion.y = i % 400;
    lx_user32_inject_event(&key);
    lx_user32_inject_event(&motion);
    // Two polls for the two events injected, which is why the item count is twice the iterations.
    benchmark::DoNotOptimize(g.call(g.peek, args, 5));
    benchmark::DoNotOptimize(g.call(g.peek, args, 5));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_PeekEventStream)->UseRealTime();

void BM_PresentVirtual640x480(benchmark::State &state) {
  guest();
  lx_screen_window_open("bench", 640, 480);
  std::vector<uint16_t> pixels(640 * 480, 0x1234);
  // 1280 is the row pitch in bytes: 640 pixels of two bytes.
  const lx_frame_t frame = {pixels.data(), 640, 480, 1280, 0, 0};
  for (auto _ : state) lx_screen_present(&frame);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PresentVirtual640x480)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
