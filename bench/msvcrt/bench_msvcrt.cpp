// The printf family's formatter, which rebuilds every conversion from guest argument words,
// against the host's own snprintf of the same text; and sprintf and strlen through their host
// thunks, with the arguments on a guest stack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "gm_memory.h"
#include "hle_binding.h"
#include "ht_thunk.h"
#include "msvcrt.h"

namespace {

// Guest memory with a stack and a few strings, made once.
struct Guest {
  uint32_t area = 0, stack_top = 0, name = 0, format = 0, buffer = 0;
  Guest() {
    gm_init(nullptr, 0);
    ht_init();
    area = gm_alloc_pages(0x00300000, 0x20000, "bench");
    stack_top = area + 0x10000;
    name = put(area + 0x10000, "Creature_Raptor_07");
    format = put(area + 0x10100, "%s at %d,%d hp %5.1f id %08x\n");
    buffer = area + 0x11000;
    hle_msvcrt_init("C:\\dravholt.exe");
  }
  static uint32_t put(uint32_t va, const char *text) {
    std::memcpy(gm_ptr(va, static_cast<uint32_t>(std::strlen(text) + 1)), text, std::strlen(text) + 1);
    return va;
  }
  // Lays out a cdecl call: return slot, then the arguments; the esp to call with.
  uint32_t frame(const uint32_t *args, uint32_t count) const {
    const uint32_t esp = stack_top - 4 * 20;
    std::memset(gm_ptr(esp, 4 * 20), 0, 4 * 20);
    std::memcpy(gm_ptr(esp + 4, 4 * count), args, 4 * count);
    return esp;
  }
};

Guest &guest() {
  static Guest g;
  return g;
}

const double kHealth = 73.25;

void BM_FormatGuestWords(benchmark::State &state) {
  Guest &g = guest();
  uint32_t words[6] = {g.name, 120, 0xFFFFFFF6, 0, 0, 0xBEEF};
  std::memcpy(&words[3], &kHealth, 8);
  char out[MSVCRT_FORMAT_OUTPUT];
  const char *format = "%s at %d,%d hp %5.1f id %08x\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(msvcrt_format(format, words, 6, out, sizeof out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatGuestWords)->UseRealTime();

void BM_HostSnprintf(benchmark::State &state) {
  char out[MSVCRT_FORMAT_OUTPUT];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%s at %d,%d hp %5.1f id %08x\n",
                                           "Creature_Raptor_07", 120, -10, kHealth, 0xBEEF));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostSnprintf)->UseRealTime();

void BM_SprintfThroughItsThunk(benchmark::State &state) {
  Guest &g = guest();
  const uint32_t thunk = hle_resolve("msvcrt.dll", "sprintf", 0);
  uint32_t args[8] = {g.buffer, g.format, g.name, 120, 0xFFFFFFF6, 0, 0, 0xBEEF};
  std::memcpy(&args[5], &kHealth, 8);
  const uint32_t esp = g.frame(args, 8);
  for (auto _ : state) {
    uint32_t at = esp, eax = 0, edx = 0;
    ht_invoke(thunk, &at, &eax, &edx);
    benchmark::DoNotOptimize(eax);
  }
}
BENCHMARK(BM_SprintfThroughItsThunk)->UseRealTime();

void BM_StrlenThroughItsThunk(benchmark::State &state) {
  Guest &g = guest();
  const uint32_t thunk = hle_resolve("msvcrt.dll", "strlen", 0);
  const uint32_t esp = g.frame(&g.name, 1);
  for (auto _ : state) {
    uint32_t at = esp, eax = 0, edx = 0;
    ht_invoke(thunk, &at, &eax, &edx);
    benchmark::DoNotOptimize(eax);
  }
}
BENCHMARK(BM_StrlenThroughItsThunk)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
