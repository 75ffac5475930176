// A guest with user32 and gdi32 started, a window procedure written in the translated shape
// that records every message and passes it to DefWindowProcA through its thunk, and calls of
// the exports through their thunks (so the stack discipline and eax are checked).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "gdi32.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "hle_binding.h"
#include "lx_contract.h"
#include "lx_window.h"
#include "user32.h"

namespace u32test {

constexpr uint32_t kWndProc = 0x401000, kTimerProc = 0x401100, kEnumProc = 0x401200;

struct Seen {
  uint32_t hwnd, message, wparam, lparam;
};

inline std::vector<Seen> &seen() {
  static std::vector<Seen> v;
  return v;
}
// What the procedure answers to WM_NCCREATE and WM_CREATE, and a window it destroys in
// WM_CREATE.
inline uint32_t &nccreate_answer() {
  static uint32_t v = 1;
  return v;
}
inline uint32_t &create_answer() {
  static uint32_t v = 0;
  return v;
}
inline bool &destroy_in_create() {
  static bool v = false;
  return v;
}
inline uint32_t &def_thunk() {
  static uint32_t v = 0;
  return v;
}
inline uint32_t &destroy_thunk() {
  static uint32_t v = 0;
  return v;
}

inline lx_site_cache_t s_sites[4];

// LRESULT __stdcall wndproc(HWND, UINT, WPARAM, LPARAM)
inline void wndproc_401000() {
  GUEST_BEGIN(kWndProc);
  const uint32_t hwnd = GUEST_ARG(0), msg = GUEST_ARG(1), wp = GUEST_ARG(2), lp = GUEST_ARG(3);
  seen().push_back({hwnd, msg, wp, lp});
  if (msg == 0x0081) {
    eax = nccreate_answer();
  } else if (msg == 0x0001) {
    if (destroy_in_create()) {
      GUEST_PUSH(hwnd);
      GUEST_ICALL(s_sites[1], destroy_thunk());
    }
    eax = create_answer();
  } else {
    GUEST_PUSH(lp);
    GUEST_PUSH(wp);
    GUEST_PUSH(msg);
    GUEST_PUSH(hwnd);
    GUEST_ICALL(s_sites[0], def_thunk());
  }
  GUEST_RET(16);
}

inline std::vector<Seen> &timer_calls() {
  static std::vector<Seen> v;
  return v;
}

// VOID __stdcall timerproc(HWND, UINT, UINT_PTR, DWORD)
inline void timerproc_401100() {
  GUEST_BEGIN(kTimerProc);
  timer_calls().push_back({GUEST_ARG(0), GUEST_ARG(1), GUEST_ARG(2), GUEST_ARG(3)});
  eax = 0;
  GUEST_RET(16);
}

inline std::vector<uint32_t> &enumerated() {
  static std::vector<uint32_t> v;
  return v;
}

// BOOL __stdcall enumproc(HWND, LPARAM): stops after lParam windows.
inline void enumproc_401200() {
  GUEST_BEGIN(kEnumProc);
  enumerated().push_back(GUEST_ARG(0));
  eax = enumerated().size() < GUEST_ARG(1) ? 1 : 0;
  GUEST_RET(8);
}

inline const lx_dispatch_row_t k_rows[] = {
    {kWndProc, 0, wndproc_401000}, {kTimerProc, 0, timerproc_401100}, {kEnumProc, 0, enumproc_401200}};

class User32 : public GuestFixture {
 protected:
  void SetUp() override {
    start(k_rows, 3);
    lx_window_set_backend(nullptr);
    lx_virtual_reset();
    lx_screen_reset();
    hle_user32_init();
    hle_gdi32_init();
    lx_user32_set_idle_limit(0);
    seen().clear();
    timer_calls().clear();
    enumerated().clear();
    nccreate_answer() = 1;
    create_answer() = 0;
    destroy_in_create() = false;
    def_thunk() = hle_resolve("user32.dll", "DefWindowProcA", 0);
    destroy_thunk() = hle_resolve("user32.dll", "DestroyWindow", 0);
    mem = gm_alloc_pages(0, 0x40000, "test data");
    ASSERT_NE(mem, 0u);
    cursor = mem;
  }

  // A guest copy of a string or record.
  uint32_t put(const void *data, uint32_t size) {
    const uint32_t at = cursor;
    std::memcpy(gm_ptr(at, size), data, size);
    cursor += (size + 15) & ~15u;
    return at;
  }
  uint32_t str(const char *s) { return put(s, uint32_t(std::strlen(s) + 1)); }
  uint32_t buf(uint32_t size) {
    std::vector<uint8_t> zero(size);
    return put(zero.data(), size);
  }
  uint32_t rd(uint32_t va) {
    uint32_t v;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }

  // Calls an export through its thunk; eax. A stop fails the test.
  uint32_t call(const char *dll, const char *name, std::vector<uint32_t> args, int convention = LX_STDCALL) {
    call_t c = {};
    c.va = hle_resolve(dll, name, 0);
    c.convention = convention;
    c.count = uint32_t(args.size());
    for (size_t i = 0; i < args.size(); ++i) c.args[i] = args[i];
    stop = GuestFixture::call(c);
    EXPECT_EQ(stop, 0) << name << ": " << lx_diag()->message;
    return c.eax;
  }
  uint32_t u(const char *name, std::vector<uint32_t> args) {
    return call("user32.dll", name, std::move(args));
  }
  uint32_t gdi(const char *name, std::vector<uint32_t> args) {
    return call("gdi32.dll", name, std::move(args));
  }

  // Registers a class with the recording procedure (or none); the atom.
  uint32_t register_class(const char *name, uint32_t style = 0, uint32_t proc = kWndProc) {
    const uint32_t name_va = str(name);
    const uint32_t wc[10] = {style, proc, 0, 0, 0x400000, 0, 0, 0, 0, name_va};
    return u("RegisterClassA", {put(wc, sizeof wc)});
  }
  uint32_t create(uint32_t atom, uint32_t style, int32_t x = int32_t(0x80000000),
                  int32_t y = int32_t(0x80000000), int32_t w = int32_t(0x80000000),
                  int32_t h = int32_t(0x80000000), const char *title = "Title") {
    return u("CreateWindowExA", {0, atom, str(title), style, uint32_t(x), uint32_t(y), uint32_t(w),
                                 uint32_t(h), 0, 0, 0x400000, 0});
  }
  std::vector<uint32_t> messages() {
    std::vector<uint32_t> m;
    for (const Seen &s : seen()) m.push_back(s.message);
    return m;
  }

  uint32_t mem = 0, cursor = 0;
  int stop = 0;
};

}  // namespace u32test
