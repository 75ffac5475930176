// Blit costs of the DirectDraw layer on 640x480 RGB565 surfaces in guest memory, each beside the
// C library's copy or fill of the same bytes in the same run. The methods' host functions are
// called with guest argument blocks, as their thunks call them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ddraw_internal.h"
#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_log.h"

namespace {

// Two bytes a pixel: 640 * 480 * 2 = 614,400 bytes, the size the memcpy and memset peers work on
// too.
constexpr uint32_t kW = 640, kH = 480, kBytes = kW * kH * 2;

// Fields are 32-bit guest addresses, not host pointers: whatever a method reaches through its
// argument block has to be in guest memory, and the host gets at it through gm_ptr.
struct Guest {
  uint32_t dd = 0, dst = 0, src = 0, sprite = 0, half = 0, fx = 0, rect = 0;
  Guest() {
    lx_log_quiet(1);
    // Guest memory comes first, since every allocation below is taken from it.
    gm_init(nullptr, 0);
    ht_reset();
    ht_init();
    hle_ddraw_init();
    const uint32_t out = gm_heap_alloc(4, 1);
    const uint32_t create[3] = {0, out, 0};
    ddraw::d_DirectDrawCreate(create, nullptr);
    // surface() passes dd in its argument block, so it has to be set before the first surface is
    // made.
    dd = rd(out);
    dst = surface(kW, kH);
    src = surface(kW, kH);
    sprite = surface(kW, kH);
    half = surface(kW / 2, kH / 2);
    paint(src, [](uint32_t x, uint32_t y) { return uint16_t(x * 31 + y * 7); });
    paint(half, [](uint32_t x, uint32_t y) { return uint16_t(x ^ (y << 5)); });
    // A sprite with a quarter of its pixels see-through, in runs as drawn pictures have them.
    paint(sprite,
          [](uint32_t x, uint32_t y) { return uint16_t(((x / 8 + y) % 4) == 0 ? 0xF81F : x * 3 + y); });
    // Both ends of the key range are 0xF81F, so one value alone is see-through; the sprite's other
    // pixels reach at most 639 * 3 + 479 = 2,396 and never match it by chance.
    const uint32_t key = gm_heap_alloc(8, 1);
    wr(key, 0xF81F);
    wr(key + 4, 0xF81F);
    const uint32_t set_key[3] = {sprite, 0x8, key};
    ddraw::s_SetColorKey(set_key, nullptr);
    fx = gm_heap_alloc(100, 1);
    wr(fx, 100);
    wr(fx + 80, 0x1234);
    rect = gm_heap_alloc(16, 1);
    const uint32_t whole[4] = {0, 0, kW, kH};
    std::memcpy(gm_ptr(rect, 16), whole, 16);
  }
  static uint32_t rd(uint32_t va) {
    uint32_t v;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }
  static void wr(uint32_t va, uint32_t v) { std::memcpy(gm_ptr(va, 4), &v, 4); }
  // Returns the new surface's guest address, read back from the out slot; the descriptor takes the
  // height before the width.
  uint32_t surface(uint32_t w, uint32_t h) {
    const uint32_t desc = gm_heap_alloc(108, 1), out = gm_heap_alloc(4, 1);
    wr(desc, 108);
    wr(desc + 4, 0x7);
    wr(desc + 8, h);
    wr(desc + 12, w);
    wr(desc + 104, 0x40);
    const uint32_t args[4] = {dd, desc, out, 0};
    ddraw::dd_CreateSurface(args, nullptr);
    return rd(out);
  }
  // Writes 16-bit pixels straight through the surface's view, stepping rows by the pitch in bytes,
  // which need not be 2 * width.
  template <typename F>
  void paint(uint32_t s, F value) {
    const int32_t slot = lx_ddraw_surface_from(s);
    lx_ddraw_view_t view;
    lx_ddraw_surface_view(slot, &view);
    for (uint32_t y = 0; y < view.height; ++y)
      for (uint32_t x = 0; x < view.width; ++x) {
        const uint16_t v = value(x, y);
        std::memcpy(view.pixels + y * view.pitch + 2 * x, &v, 2);
      }
  }
};

// Built on the first call, which each blit benchmark makes ahead of its timed loop, then shared by
// them all.
Guest &guest() {
  static Guest g;
  return g;
}

// Counts a full destination per iteration in every benchmark, even where the key skips a quarter
// of the pixels or the source is only 320x240.
void report(benchmark::State &state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Blt_SameFormat(benchmark::State &state) {
  Guest &g = guest();
  const uint32_t args[6] = {g.dst, 0, g.src, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ddraw::s_Blt(args, nullptr));
  report(state);
}

void BM_Memcpy(benchmark::State &state) {
  std::vector<uint8_t> a(kBytes, 1), b(kBytes, 2);
  for (auto _ : state) {
    std::memcpy(a.data(), b.data(), kBytes);
    benchmark::ClobberMemory();
  }
  report(state);
}

void BM_Blt_ColorFill(benchmark::State &state) {
  Guest &g = guest();
  const uint32_t args[6] = {g.dst, 0, 0, 0, 0x400, g.fx};
  for (auto _ : state) benchmark::DoNotOptimize(ddraw::s_Blt(args, nullptr));
  report(state);
}

void BM_Memset(benchmark::State &state) {
  std::vector<uint8_t> a(kBytes, 1);
  for (auto _ : state) {
    // memset repeats a single byte, so it matches the 0x1234 fill in bytes written, not in
    // pattern.
    std::memset(a.data(), 0x34, kBytes);
    benchmark::ClobberMemory();
  }
  report(state);
}

void BM_BltFast_SourceKey(benchmark::State &state) {
  Guest &g = guest();
  // BltFast takes the destination x and y where Blt takes a rectangle, so the source is the fourth
  // argument here.
  const uint32_t args[6] = {g.dst, 0, 0, g.sprite, 0, 0x1};
  for (auto _ : state) benchmark::DoNotOptimize(ddraw::s_BltFast(args, nullptr));
  report(state);
}

void BM_Blt_Stretch2x(benchmark::State &state) {
  Guest &g = guest();
  // The whole 320x240 source goes to the 640x480 rectangle: 76,800 pixels become 307,200, four for
  // each.
  const uint32_t args[6] = {g.dst, g.rect, g.half, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ddraw::s_Blt(args, nullptr));
  report(state);
}

}  // namespace

BENCHMARK(BM_Memcpy)->UseRealTime();
BENCHMARK(BM_Blt_SameFormat)->UseRealTime();
BENCHMARK(BM_Memset)->UseRealTime();
BENCHMARK(BM_Blt_ColorFill)->UseRealTime();
BENCHMARK(BM_BltFast_SourceKey)->UseRealTime();
BENCHMARK(BM_Blt_Stretch2x)->UseRealTime();
BENCHMARK_MAIN();
