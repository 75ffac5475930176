// Speed of the paths translated code takes constantly: a direct call, an indirect call through
// a warm site cache, a host-thunk round trip, the lock hand-over between two guest threads, and
// the guest heap. Not a test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_thread.h"

namespace {

const uint32_t VA_LEAF = 0x401000;
const uint32_t VA_CALLER = 0x401010;

// stdcall (a, b) -> a + b, in the translator's shape.
void leaf(void) {
  uint32_t esp = g_esp;
  g_cur_func = VA_LEAF;
  g_eax = vz_rd32(esp + 4) + vz_rd32(esp + 8);
  g_esp = esp + 12;
}

// Direct call of leaf: two pushes, the marker, write back, call, reload.
void direct_caller(void) {
  uint32_t esp = g_esp;
  g_cur_func = VA_CALLER;
  esp -= 4;
  vz_wr32(esp, 2);
  esp -= 4;
  vz_wr32(esp, 1);
  esp -= 4;
  vz_wr32(esp, LX_RETURN_MARKER);
  g_esp = esp;
  leaf();
  g_cur_func = VA_CALLER;
}

const lx_dispatch_row_t k_rows[] = {{VA_LEAF, 0, leaf}, {VA_CALLER, 0, direct_caller}};

uint64_t host_add(const uint32_t *args, void *) {
  return (uint64_t)args[0] + args[1];
}

struct guest_t {
  lx_thread_t *thread = nullptr;
  guest_t() {
    gm_init(nullptr, 0);
    ht_reset();
    lx_spine_init(k_rows, 2, nullptr, 0);
    thread = lx_thread_new(1 << 20);
    lx_thread_attach(thread);
  }
  ~guest_t() {
    lx_thread_detach();
    lx_thread_free(thread);
    gm_shutdown();
  }
};

void BM_DirectCall(benchmark::State &state) {
  guest_t guest;
  uint32_t esp = g_esp;
  for (auto _ : state) {
    g_esp = esp;
    direct_caller();
    benchmark::DoNotOptimize(g_eax);
  }
}
BENCHMARK(BM_DirectCall)->UseRealTime();

void BM_IndirectCallWarm(benchmark::State &state) {
  guest_t guest;
  static lx_site_cache_t site;
  uint32_t esp = g_esp;
  for (auto _ : state) {
    g_esp = esp - 8;
    vz_wr32(g_esp, 1);
    vz_wr32(g_esp + 4, 2);
    vozeva_icall(&site, VA_LEAF, VA_CALLER);
    benchmark::DoNotOptimize(g_eax);
  }
}
BENCHMARK(BM_IndirectCallWarm)->UseRealTime();

void BM_LookupMiss(benchmark::State &state) {
  guest_t guest;
  for (auto _ : state) benchmark::DoNotOptimize(lx_find_entry(VA_CALLER));
}
BENCHMARK(BM_LookupMiss)->UseRealTime();

void BM_ThunkRoundTrip(benchmark::State &state) {
  guest_t guest;
  static lx_site_cache_t site;
  uint32_t thunk = ht_register("add", host_add, 2, HT_STDCALL, nullptr);
  uint32_t esp = g_esp;
  for (auto _ : state) {
    g_esp = esp - 8;
    vz_wr32(g_esp, 1);
    vz_wr32(g_esp + 4, 2);
    vozeva_icall(&site, thunk, VA_CALLER);
    benchmark::DoNotOptimize(g_eax);
  }
}
BENCHMARK(BM_ThunkRoundTrip)->UseRealTime();

// The pieces of the round trip: the resolution chain of a thunk, the trampoline, the invoke.
void BM_ThunkResolve(benchmark::State &state) {
  guest_t guest;
  static lx_site_cache_t site;
  uint32_t thunk = ht_register("add", host_add, 2, HT_STDCALL, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(vozeva_resolve(&site, thunk));
}
BENCHMARK(BM_ThunkResolve)->UseRealTime();

void BM_ThunkTrampoline(benchmark::State &state) {
  guest_t guest;
  uint32_t thunk = ht_register("add", host_add, 2, HT_STDCALL, nullptr);
  uint32_t esp = g_esp - 12;
  for (auto _ : state) {
    g_esp = esp;
    lx_invoke_thunk(thunk);
    benchmark::DoNotOptimize(g_eax);
  }
}
BENCHMARK(BM_ThunkTrampoline)->UseRealTime();

void BM_ThunkInvoke(benchmark::State &state) {
  guest_t guest;
  uint32_t thunk = ht_register("add", host_add, 2, HT_STDCALL, nullptr);
  uint32_t esp = g_esp - 12;
  for (auto _ : state) {
    uint32_t sp = esp, eax = 0, edx = 0;
    ht_invoke_ex(thunk, &sp, 0, &eax, &edx);
    benchmark::DoNotOptimize(eax);
  }
}
BENCHMARK(BM_ThunkInvoke)->UseRealTime();

void BM_LockUncontended(benchmark::State &state) {
  guest_t guest;
  for (auto _ : state) {
    lx_thread_detach();
    lx_thread_attach(guest.thread);
  }
}
BENCHMARK(BM_LockUncontended)->UseRealTime();

// Two host threads pass the big lock back and forth: each attaches, bumps a counter and
// detaches once the other has had its turn.
void BM_LockHandOver(benchmark::State &state) {
  guest_t guest;
  lx_thread_detach();
  lx_thread_t *other = lx_thread_new(65536);
  std::atomic<uint64_t> turn{0};
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      while ((turn.load(std::memory_order_acquire) & 1) == 0)
        if (stop.load(std::memory_order_acquire)) return;
      lx_thread_attach(other);
      turn.fetch_add(1, std::memory_order_acq_rel);
      lx_thread_detach();
    }
  });
  for (auto _ : state) {
    lx_thread_attach(guest.thread);
    turn.fetch_add(1, std::memory_order_acq_rel);
    lx_thread_detach();
    while ((turn.load(std::memory_order_acquire) & 1) != 0) {
    }
  }
  stop = true;
  partner.join();
  lx_thread_free(other);
  lx_thread_attach(guest.thread);
}
BENCHMARK(BM_LockHandOver)->UseRealTime();

void BM_HeapAllocFree(benchmark::State &state) {
  guest_t guest;
  uint32_t size = (uint32_t)state.range(0);
  for (auto _ : state) {
    uint32_t a = gm_heap_alloc(size, 0);
    benchmark::DoNotOptimize(a);
    gm_heap_free(a);
  }
}
BENCHMARK(BM_HeapAllocFree)->Arg(24)->Arg(1000)->Arg(32000)->UseRealTime();

void BM_CheckedTranslation(benchmark::State &state) {
  guest_t guest;
  uint32_t a = gm_heap_alloc(4096, 1);
  for (auto _ : state) benchmark::DoNotOptimize(gm_ptr_checked(a, 64, 1));
}
BENCHMARK(BM_CheckedTranslation)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
