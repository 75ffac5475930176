// A game run for the C runtime's tests: guest memory, a guest thread, drives C: and D: on a
// temporary folder, the import binding started (which starts the runtime), and a translated
// caller that calls any export through its import thunk the way the game's code does, so the
// caller-pops discipline and eax/edx are checked on every call.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "msvcrt.h"

namespace msvcrt_test {

// The low and high words of a double, as guest code passes one on the stack.
inline uint32_t lo(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return static_cast<uint32_t>(bits);
}
inline uint32_t hi(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return static_cast<uint32_t>(bits >> 32);
}

enum : uint32_t {
  VA_CALLER = 0x00401000,     // () -> the export in s_call, called with s_call's arguments
  VA_CMP_INT = 0x00401100,    // cdecl (int *a, int *b) -> *a - *b, counting calls
  VA_EXIT_A = 0x00401200,     // cdecl () : records 'A'
  VA_EXIT_B = 0x00401300,     // cdecl () : records 'B'
  VA_REGISTER = 0x00401400,   // cdecl () : registers VA_EXIT_B through _onexit, records 'R'
  VA_EH_CALLER = 0x00401500,  // () : calls _EH_prolog with eax = handler, records the state
};

// The call the translated caller makes.
struct ExportCall {
  uint32_t target;
  uint32_t args[16];
  uint32_t count;
  uint32_t eax, edx;
  int32_t esp_error;  // bytes the callee popped beyond the return slot (0 for caller pops)
};
inline ExportCall s_call;
inline lx_site_cache_t s_site;
inline std::string s_trace;  // what the translated helpers recorded
inline uint32_t s_compares = 0;
inline uint32_t s_onexit_thunk = 0;

inline void caller_fn(void) {
  GUEST_BEGIN(VA_CALLER);
  const uint32_t entry = esp;
  for (uint32_t i = s_call.count; i-- > 0;) GUEST_PUSH(s_call.args[i]);
  GUEST_ICALL(s_site, s_call.target);
  s_call.esp_error = static_cast<int32_t>(esp - (entry - 4 * s_call.count));
  esp += 4 * s_call.count;  // the caller pops
  s_call.eax = eax;
  s_call.edx = edx;
  GUEST_RET(0);
}

inline void cmp_int_fn(void) {
  GUEST_BEGIN(VA_CMP_INT);
  ++s_compares;
  eax = vz_rd32(GUEST_ARG(0)) - vz_rd32(GUEST_ARG(1));
  GUEST_RET(0);
}

inline void exit_a_fn(void) {
  GUEST_BEGIN(VA_EXIT_A);
  s_trace += 'A';
  GUEST_RET(0);
}

inline void exit_b_fn(void) {
  GUEST_BEGIN(VA_EXIT_B);
  s_trace += 'B';
  GUEST_RET(0);
}

inline lx_site_cache_t s_register_site;
inline void register_fn(void) {
  GUEST_BEGIN(VA_REGISTER);
  s_trace += 'R';
  GUEST_PUSH(VA_EXIT_B);
  GUEST_ICALL(s_register_site, s_onexit_thunk);
  esp += 4;
  GUEST_RET(0);
}

// The state _EH_prolog left, seen from its caller.
struct EhSeen {
  uint32_t thunk, handler;
  uint32_t entry_esp, esp, ebp, eax;
};
inline EhSeen s_eh;
inline lx_site_cache_t s_eh_site;
inline void eh_caller_fn(void) {
  GUEST_BEGIN(VA_EH_CALLER);
  s_eh.entry_esp = esp;
  eax = s_eh.handler;
  ebp = 0x0BADF00D;
  GUEST_ICALL(s_eh_site, s_eh.thunk);
  s_eh.esp = esp;
  s_eh.ebp = ebp;
  s_eh.eax = eax;
  // Undo the frame as the function's epilogue would: esp = ebp, pop ebp.
  esp = ebp;
  ebp = vz_rd32(esp);
  esp += 4;
  GUEST_RET(0);
}

inline const lx_dispatch_row_t k_rows[] = {
    {VA_CALLER, 0, caller_fn}, {VA_CMP_INT, 0, cmp_int_fn},   {VA_EXIT_A, 0, exit_a_fn},
    {VA_EXIT_B, 0, exit_b_fn}, {VA_REGISTER, 0, register_fn}, {VA_EH_CALLER, 0, eh_caller_fn},
};

// Exit codes given to the exit service (the run would end there).
inline std::vector<uint32_t> s_exit_codes;
inline void record_exit(uint32_t code) {
  s_exit_codes.push_back(code);
}

class Msvcrt : public GuestFixture {
 protected:
  void SetUp() override {
    std::memset(&s_site, 0, sizeof s_site);
    std::memset(&s_register_site, 0, sizeof s_register_site);
    std::memset(&s_eh_site, 0, sizeof s_eh_site);
    s_trace.clear();
    s_compares = 0;
    s_exit_codes.clear();
    start(k_rows, sizeof k_rows / sizeof k_rows[0]);
    root_ = make_temp_folder("dvh-msvcrt");
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ / "c" / "DATA");
    std::filesystem::create_directories(root_ / "d");
    layer_ = dvh_vpath_new();
    ASSERT_NE(layer_, nullptr);
    ASSERT_EQ(dvh_vpath_mount(layer_, 'C', (root_ / "c").c_str()), 1);
    ASSERT_EQ(dvh_vpath_mount(layer_, 'D', (root_ / "d").c_str()), 1);
    msvcrt_services_t services = {};
    services.exit_process = record_exit;
    install(services);
    hle_init(layer_, 0x00400000, "C:\\dravholt.exe");
    area_ = gm_alloc_pages(0x00300000, 0x40000, "msvcrt test");
    ASSERT_NE(area_, 0u);
    next_ = area_;
    ASSERT_EQ(lx_log_open(nullptr, (root_ / "run.log").c_str()), 1);
    lx_log_quiet(1);
  }
  void TearDown() override {
    lx_log_close();
    lx_log_quiet(0);
    hle_shutdown();
    hle_msvcrt_set_services(nullptr);
    dvh_vpath_free(layer_);
    std::filesystem::remove_all(root_);
    GuestFixture::TearDown();
  }

  // Installs services; the exit service stays the recorder unless given.
  void install(msvcrt_services_t services) {
    if (!services.exit_process) services.exit_process = record_exit;
    hle_msvcrt_set_services(&services);
  }

  // Calls an export through its thunk from translated code; eax in the low, edx in the high
  // half. Fails the test when the call stopped or the stack was not left to the caller.
  uint64_t call(const char *name, std::initializer_list<uint32_t> args) {
    uint32_t &thunk = thunks_[name];
    if (!thunk) thunk = hle_resolve("msvcrt.dll", name, 0);
    EXPECT_TRUE(ht_is_thunk(thunk)) << name;
    s_call = ExportCall{};
    s_call.target = thunk;
    for (uint32_t a : args) s_call.args[s_call.count++] = a;
    call_t c = {VA_CALLER, LX_STDCALL, 0, {}, 0, 0, 0};
    const int stop = GuestFixture::call(c);
    EXPECT_EQ(stop, 0) << name << ": " << lx_diag()->message;
    EXPECT_EQ(s_call.esp_error, 0) << name << " popped its arguments";
    return static_cast<uint64_t>(s_call.eax) | (static_cast<uint64_t>(s_call.edx) << 32);
  }
  uint32_t call32(const char *name, std::initializer_list<uint32_t> args) {
    return static_cast<uint32_t>(call(name, args));
  }
  // The stop kind of a call that is expected to stop the run.
  int call_stops(const char *name, std::initializer_list<uint32_t> args) {
    s_call = ExportCall{};
    s_call.target = hle_resolve("msvcrt.dll", name, 0);
    for (uint32_t a : args) s_call.args[s_call.count++] = a;
    call_t c = {VA_CALLER, LX_STDCALL, 0, {}, 0, 0, 0};
    return GuestFixture::call(c);
  }

  // Guest memory of the test.
  uint32_t put(const void *data, uint32_t size) {
    const uint32_t at = next_;
    std::memcpy(gm_ptr(at, size), data, size);
    next_ += (size + 15) & ~15u;
    return at;
  }
  uint32_t str(const std::string &text) { return put(text.c_str(), static_cast<uint32_t>(text.size() + 1)); }
  uint32_t zeros(uint32_t size) {
    const std::string z(size, '\0');
    return put(z.data(), size);
  }
  uint32_t u32(uint32_t value) { return put(&value, 4); }
  static uint32_t read32(uint32_t va) {
    uint32_t v = 0;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }
  static std::string text(uint32_t va) {
    return va ? std::string(static_cast<const char *>(gm_ptr(va, 1))) : "<null>";
  }
  static void write32(uint32_t va, uint32_t value) { std::memcpy(gm_ptr(va, 4), &value, 4); }
  // A committed page that is then made unreadable.
  uint32_t unreadable() {
    const uint32_t page = gm_alloc_pages(0, 0x1000, "no access");
    gm_protect(page, 0x1000, GM_NONE);
    return page;
  }

  std::string log_text() const {
    std::ifstream in(root_ / "run.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string host_file(const std::string &relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root_;
  dvh_vpath *layer_ = nullptr;
  uint32_t area_ = 0, next_ = 0;
  std::map<std::string, uint32_t> thunks_;
};

}  // namespace msvcrt_test
