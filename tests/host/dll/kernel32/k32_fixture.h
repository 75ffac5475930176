// A guest for the kernel32 tests: guest memory, a guest thread, drives C: and D: on fresh
// temporary folders, the import layer started over them, and a translated caller that calls
// an export through its import thunk as the game's code does (so a wrong pop or a wrong
// result register shows).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "hle_binding.h"
#include "kernel32.h"

namespace k32test {

enum : uint32_t {
  VA_CALLER = 0x401000,  // calls s_call.target with s_call.args through the thunk
  VA_IMAGE_BASE = 0x400000,
};

struct pending_call {
  uint32_t target;
  uint32_t caller_pops;
  uint32_t count;
  uint32_t args[8];
  uint32_t eax, edx;
};
inline pending_call s_call;
inline lx_site_cache_t s_site;

// The translated caller: pushes the arguments, calls through the import thunk, cleans up
// after a caller-pops export and keeps eax and edx.
inline void guest_caller(void) {
  GUEST_BEGIN(VA_CALLER);
  for (uint32_t i = s_call.count; i > 0; --i) GUEST_PUSH(s_call.args[i - 1]);
  GUEST_ICALL(s_site, s_call.target);
  if (s_call.caller_pops) esp += 4 * s_call.count;
  s_call.eax = eax;
  s_call.edx = edx;
  GUEST_RET(0);
}

class Kernel32Test : public GuestFixture {
 protected:
  // Further translated functions a test needs (thread procedures), before SetUp runs.
  virtual void extra_rows(std::vector<lx_dispatch_row_t> &) {}

  void SetUp() override {
    rows_.push_back({VA_CALLER, 0, guest_caller});
    extra_rows(rows_);
    std::sort(rows_.begin(), rows_.end(),
              [](const lx_dispatch_row_t &a, const lx_dispatch_row_t &b) { return a.va < b.va; });
    memset(&s_site, 0, sizeof s_site);
    start(rows_.data(), rows_.size());
    root_ = make_temp_folder("dvh-k32");
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ / "c");
    std::filesystem::create_directories(root_ / "d");
    vpath_ = dvh_vpath_new();
    ASSERT_TRUE(dvh_vpath_mount(vpath_, 'C', (root_ / "c").c_str()));
    ASSERT_TRUE(dvh_vpath_mount(vpath_, 'D', (root_ / "d").c_str()));
    hle_init(vpath_, VA_IMAGE_BASE, "C:\\dravholt.exe");
    area_ = gm_alloc_pages(0, 0x100000, "kernel32 test");
    ASSERT_NE(area_, 0u);
    next_ = area_;
  }

  void TearDown() override {
    // Threads need the big lock to finish: give it up first, as the boot does.
    lx_thread_detach();
    EXPECT_EQ(hle_join_guest_threads(3000), 1);
    hle_shutdown();
    hle_kernel32_set_hooks(nullptr);
    dvh_vpath_free(vpath_);
    std::filesystem::remove_all(root_);
    GuestFixture::TearDown();
  }

  // Calls dll!name through its import thunk from the translated caller; eax. Fails the test
  // when the call stopped (a stack imbalance included).
  uint32_t callx(const char *dll, const char *name, std::initializer_list<uint32_t> args) {
    int stop = 0;
    const uint32_t eax = call_stop(dll, name, args, &stop);
    EXPECT_EQ(stop, 0) << name << " stopped: " << lx_diag()->message;
    return eax;
  }
  // The same, giving the stop kind (0 when the call returned).
  uint32_t call_stop(const char *dll, const char *name, std::initializer_list<uint32_t> args, int *stop) {
    const hle_entry_t *row = hle_find(dll, name);
    EXPECT_NE(row, nullptr) << name;
    if (!row) return 0xDEADBEEF;
    EXPECT_EQ(row->argc, args.size()) << name;
    s_call = pending_call{};
    uint32_t &thunk = thunks_[std::string(dll) + "!" + name];
    if (!thunk) thunk = hle_resolve(dll, name, 0);
    s_call.target = thunk;
    s_call.caller_pops = row->conv == HLE_CALLER_POPS;
    s_call.count = uint32_t(args.size());
    uint32_t i = 0;
    for (uint32_t a : args) s_call.args[i++] = a;
    call_t c{};
    c.va = VA_CALLER;
    c.convention = LX_STDCALL;
    *stop = call(c);
    return s_call.eax;
  }
  uint32_t k(const char *name, std::initializer_list<uint32_t> args) {
    return callx("kernel32.dll", name, args);
  }
  uint32_t crt(const char *name, std::initializer_list<uint32_t> args) {
    return callx("msvcrt.dll", name, args);
  }

  // Guest memory for strings and buffers.
  uint32_t alloc(uint32_t size) {
    const uint32_t at = next_;
    next_ += (size + 15) & ~15u;
    memset(gm_ptr(at, size), 0, size);
    return at;
  }
  uint32_t str(const std::string &text) {
    const uint32_t at = alloc(uint32_t(text.size() + 1));
    memcpy(gm_ptr(at, uint32_t(text.size() + 1)), text.c_str(), text.size() + 1);
    return at;
  }
  static uint32_t rd32(uint32_t va) {
    uint32_t v;
    memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }
  static uint64_t rd64(uint32_t va) {
    uint64_t v;
    memcpy(&v, gm_ptr(va, 8), 8);
    return v;
  }
  static void wr32(uint32_t va, uint32_t v) { memcpy(gm_ptr(va, 4), &v, 4); }
  static std::string text(uint32_t va) { return std::string(static_cast<const char *>(gm_ptr(va, 1))); }

  std::filesystem::path host(const std::string &drive_relative) const { return root_ / drive_relative; }
  void write_file(const std::string &drive_relative, const std::string &content) const {
    std::ofstream(host(drive_relative), std::ios::binary) << content;
  }
  std::string read_file(const std::string &drive_relative) const {
    std::ifstream in(host(drive_relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<lx_dispatch_row_t> rows_;
  std::map<std::string, uint32_t> thunks_;
  std::filesystem::path root_;
  dvh_vpath *vpath_ = nullptr;
  uint32_t area_ = 0, next_ = 0;
};

}  // namespace k32test
