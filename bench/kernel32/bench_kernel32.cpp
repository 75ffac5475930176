// Speed of kernel32 as the game reaches it: an import round trip (translated caller, import
// thunk, host function, back) against calling the host function directly, and a small-file
// read through CreateFileA / ReadFile / CloseHandle against open(2) / read(2) / close(2) of the
// same bytes. Not a test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "ht_thunk.h"
#include "kernel32.h"
#include "lx_thread.h"

namespace {

const uint32_t VA_CALLER = 0x401000;

struct pending_call {
  uint32_t target;
  uint32_t count;
  uint32_t args[8];
} s_call;
lx_site_cache_t s_site;

// The translator's shape of a stdcall import call: push the arguments, call through the
// import's thunk, keep eax.
void caller(void) {
  uint32_t esp = g_esp;
  g_cur_func = VA_CALLER;
  for (uint32_t i = s_call.count; i > 0; --i) {
    esp -= 4;
    vz_wr32(esp, s_call.args[i - 1]);
  }
  g_esp = esp;
  vozeva_icall(&s_site, s_call.target, VA_CALLER);
}

const lx_dispatch_row_t k_rows[] = {{VA_CALLER, 0, caller}};

// One guest with drive C: on a temporary folder holding a 64 KiB file.
struct guest_t {
  lx_thread_t *thread = nullptr;
  dvh_vpath *vpath = nullptr;
  std::filesystem::path folder;
  std::string file;
  uint32_t area = 0;
  guest_t() {
    gm_init(nullptr, 0);
    ht_reset();
    lx_spine_init(k_rows, 1, nullptr, 0);
    thread = lx_thread_new(1 << 20);
    lx_thread_attach(thread);
    folder = make_temp_folder("dvh-bench-k32");
    if (folder.empty()) abort();
    file = (folder / "data.bin").string();
    std::string bytes(65536, 'x');
    const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) abort();
      close(fd);
    }
    vpath = dvh_vpath_new();
    dvh_vpath_mount(vpath, 'C', folder.c_str());
    hle_init(vpath, 0x400000, "C:\\dravholt.exe");
    area = gm_alloc_pages(0, 0x20000, "bench");
    memcpy(gm_ptr(area, 16), "C:\\DATA.BIN", 12);
  }
  ~guest_t() {
    hle_shutdown();
    dvh_vpath_free(vpath);
    std::filesystem::remove_all(folder);
    lx_thread_detach();
    lx_thread_free(thread);
    gm_shutdown();
  }
  // Calls through the import thunk; eax.
  uint32_t call(uint32_t thunk, std::initializer_list<uint32_t> args) {
    s_call.target = thunk;
    s_call.count = 0;
    for (uint32_t a : args) s_call.args[s_call.count++] = a;
    const uint32_t esp = g_esp;
    caller();
    g_esp = esp;
    return g_eax;
  }
};

void BM_ImportRoundTrip(benchmark::State &state) {
  guest_t guest;
  const uint32_t thunk = hle_resolve("kernel32.dll", "GetLastError", 0);
  for (auto _ : state) benchmark::DoNotOptimize(guest.call(thunk, {}));
}
BENCHMARK(BM_ImportRoundTrip)->UseRealTime();

void BM_HostFunctionDirect(benchmark::State &state) {
  guest_t guest;
  uint32_t args[1] = {0};
  for (auto _ : state) benchmark::DoNotOptimize(k_GetLastError(args, nullptr));
}
BENCHMARK(BM_HostFunctionDirect)->UseRealTime();

// Open, read 64 KiB, close: the game's way of reading a small file.
void BM_CreateFileReadFile64K(benchmark::State &state) {
  guest_t guest;
  const uint32_t create = hle_resolve("kernel32.dll", "CreateFileA", 0);
  const uint32_t read = hle_resolve("kernel32.dll", "ReadFile", 0);
  const uint32_t close_thunk = hle_resolve("kernel32.dll", "CloseHandle", 0);
  const uint32_t name = guest.area, got = guest.area + 16, buffer = guest.area + 0x1000;
  for (auto _ : state) {
    const uint32_t h = guest.call(create, {name, 0x80000000u, 1, 0, 3, 0x80, 0});
    guest.call(read, {h, buffer, 65536, got, 0});
    guest.call(close_thunk, {h});
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_CreateFileReadFile64K)->UseRealTime();

void BM_OpenRead64K(benchmark::State &state) {
  guest_t guest;
  uint8_t *buffer = static_cast<uint8_t *>(gm_ptr(guest.area + 0x1000, 65536));
  for (auto _ : state) {
    const int fd = open(guest.file.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, buffer, 65536));
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_OpenRead64K)->UseRealTime();

// The read alone on an open handle: SetFilePointer + ReadFile against lseek(2) + read(2).
void BM_ReadFile64K(benchmark::State &state) {
  guest_t guest;
  const uint32_t create = hle_resolve("kernel32.dll", "CreateFileA", 0);
  const uint32_t seek = hle_resolve("kernel32.dll", "SetFilePointer", 0);
  const uint32_t read = hle_resolve("kernel32.dll", "ReadFile", 0);
  const uint32_t name = guest.area, got = guest.area + 16, buffer = guest.area + 0x1000;
  const uint32_t h = guest.call(create, {name, 0x80000000u, 1, 0, 3, 0x80, 0});
  for (auto _ : state) {
    guest.call(seek, {h, 0, 0, 0});
    guest.call(read, {h, buffer, 65536, got, 0});
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_ReadFile64K)->UseRealTime();

void BM_Read64K(benchmark::State &state) {
  guest_t guest;
  uint8_t *buffer = static_cast<uint8_t *>(gm_ptr(guest.area + 0x1000, 65536));
  const int fd = open(guest.file.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(read(fd, buffer, 65536));
  }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_Read64K)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
