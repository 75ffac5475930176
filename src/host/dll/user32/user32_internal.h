// The user32 emulation's shared state and helpers, private to this folder.
#pragma once

#include <cstdint>
#include <cstring>

#include "gm_memory.h"
#include "input_rules.h"
#include "user32.h"

namespace u32 {

enum : uint32_t {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_ACTIVATEAPP = 0x001C,
  WM_GETMINMAXINFO = 0x0024,
  WM_WINDOWPOSCHANGING = 0x0046,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082,
  WM_NCCALCSIZE = 0x0083,
  WM_NCACTIVATE = 0x0086,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
};

enum : uint32_t {
  WS_CHILD = 0x40000000u,
  WS_VISIBLE = 0x10000000u,
  WS_BORDER = 0x00800000u,
  WS_DLGFRAME = 0x00400000u,
  WS_THICKFRAME = 0x00040000u,
  CS_DBLCLKS = 0x0008u,
};

enum { MAX_WINDOWS = 64, MAX_CLASSES = 16, QUEUE_SIZE = 256, MAX_TIMERS = 16, MAX_NAMES = 32 };

struct Window {
  int32_t in_use;
  uint32_t generation;
  int32_t class_slot;
  uint32_t wndproc;
  uint32_t style, ex_style;
  uint32_t parent, id, instance, user_data;
  int32_t x, y, width, height;
  int32_t visible, needs_paint, needs_erase, minimised, destroying;
  char text[128];
  uint8_t extra[32];
};

struct Class {
  int32_t in_use;
  char name[64];
  uint32_t style, wndproc;
  int32_t cls_extra, wnd_extra;
  uint32_t instance, icon, cursor, background;
};

struct Msg {
  uint32_t hwnd, message, wparam, lparam, time;
  int32_t x, y;
};

struct Timer {
  int32_t in_use;
  uint32_t hwnd, id, period, callback;
  uint64_t due;
};

struct State {
  Window windows[MAX_WINDOWS];
  Class classes[MAX_CLASSES];
  uint32_t next_generation;
  uint32_t active, focus, capture, main;
  Msg queue[QUEUE_SIZE];
  uint32_t head, count;
  int32_t quit_posted, quit_code;
  Timer timers[MAX_TIMERS];
  int32_t cursor_x, cursor_y;
  uint32_t cursor_handle;
  int32_t show_count;
  int32_t clip[4];
  int32_t clipped;
  uint8_t keys[256];
  uint8_t desktop_keys[256];  // the keys as the desktop has them, also those kept from the game
  uint32_t buttons;
  uint32_t click_message, click_time;
  int32_t click_x, click_y;
  char names[MAX_NAMES][64];
  uint32_t name_count;
  uint32_t empty_polls;
  open_press_t open_press;
};

// The one instance; the idle limit and the UI hook live beside it and survive a start.
extern State g;
extern uint32_t g_idle_limit;
extern lx_user32_ui_loop_t g_ui_loop;

// The record a handle names when it is live, else null.
Window *window_of(uint32_t hwnd);
uint32_t handle_of(const Window *w);
// Client size by the frame metrics.
void client_size(const Window *w, int32_t *width, int32_t *height);
// Calls the procedure when it has one (else the default procedure); nothing when gone.
void send_to(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
uint32_t call_proc(uint32_t proc, uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
uint32_t def_window_proc(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
// Keeps the logical cursor inside the ClipCursor rectangle while one is set (right and bottom
// excluded); every path that moves the cursor ends here.
void confine_cursor();
// Takes the queue entry at position i (0 = oldest) out; the rest keep their order.
void queue_remove(uint32_t i);
Msg &queue_at(uint32_t i);
int32_t post(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
uint32_t now_ms();

// Guest memory through the page checks.
inline bool rd32(uint32_t va, uint32_t *out) {
  const void *p = gm_ptr_checked(va, 4, 0);
  if (!p) return false;
  std::memcpy(out, p, 4);
  return true;
}
inline bool wr32(uint32_t va, uint32_t v) {
  void *p = gm_ptr_checked(va, 4, 1);
  if (!p) return false;
  std::memcpy(p, &v, 4);
  return true;
}
inline bool rd_block(uint32_t va, void *out, uint32_t n) {
  const void *p = gm_ptr_checked(va, n, 0);
  if (!p) return false;
  std::memcpy(out, p, n);
  return true;
}
inline bool wr_block(uint32_t va, const void *in, uint32_t n) {
  void *p = gm_ptr_checked(va, n, 1);
  if (!p) return false;
  std::memcpy(p, in, n);
  return true;
}

}  // namespace u32
