// Windows, classes, the message queue, sending and dispatching, the default procedure.
#include <cstdio>
#include <cstring>

#include "dvh_time.h"
#include "gdi32.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "lx_mouse.h"
#include "lx_text.h"
#include "lx_thread.h"
#include "user32_internal.h"
#include "user32_rows.h"

namespace u32 {

// Keeps the windows, classes, timers and the message queue in one shared state, and carries
// messages from host or guest to the guest's window procedures. A window is named by a handle that
// packs its slot and a generation; window_of turns it back into a pointer or null. Messages reach
// a procedure through call_proc, or def_window_proc when the window has none. Guest code run this
// way may destroy the window being worked on, so functions test live again after such calls before
// touching it. hle_user32_init must run first, since it sets the generation counter.
State g;
uint32_t g_idle_limit = 0;
// Null means no hook is installed; u_GetCursorPos tests for that before calling it.
lx_user32_ui_loop_t g_ui_loop = nullptr;

uint32_t now_ms() {
  return dvh_time_ms();
}

// The low byte of a handle is the slot plus one, the rest is the generation: 0x503 means slot 2,
// generation 5. A low byte of 0 wraps to a huge slot number and is refused, which covers the null
// handle. The generation test rejects an old handle whose slot has since gone to another window.
Window *window_of(uint32_t hwnd) {
  const uint32_t slot = (hwnd & 0xFF) - 1;
  if (slot >= MAX_WINDOWS) return nullptr;
  Window &w = g.windows[slot];
  return w.in_use && w.generation == (hwnd >> 8) ? &w : nullptr;
}

uint32_t handle_of(const Window *w) {
  return (uint32_t(w - g.windows) + 1) | w->generation << 8;
}

namespace {

// The frame width of both sides together, twice what border_of gives. The thick frame is tested
// first because it outweighs the other bits when several are set.
int32_t frame_of(uint32_t style) {
  if (style & WS_THICKFRAME) return 8;
  if (style & WS_DLGFRAME) return 6;
  if (style & WS_BORDER) return 2;
  return 0;
}
// A caption needs both style bits; one alone is only a kind of border.
int32_t caption_of(uint32_t style) {
  return (style & (WS_BORDER | WS_DLGFRAME)) == (WS_BORDER | WS_DLGFRAME) ? 18 : 0;
}
int32_t border_of(uint32_t style) {
  if (style & WS_THICKFRAME) return 4;
  if (style & WS_DLGFRAME) return 3;
  if (style & WS_BORDER) return 1;
  return 0;
}

// Still the same window after a guest call?
bool live(const Window *w, uint32_t hwnd) {
  return window_of(hwnd) == w;
}

void to_title(const char *text) {
  char utf8[384];
  lx_screen_set_title(lx_text_to_utf8(text, lx_text_active_codepage(), utf8, sizeof utf8));
}

// A null or unreadable address clears the text. Only the main window has a host title to keep in
// step.
void set_text(Window *w, uint32_t text_va) {
  const char *t = text_va ? gp_string(text_va, 128) : nullptr;
  std::snprintf(w->text, sizeof w->text, "%s", t ? t : "");
  if (handle_of(w) == g.main) to_title(w->text);
}

void free_window(Window *w) {
  // Taken first, because the reset at the end wipes the generation from which the handle is built.
  // Everything that refers to the handle is cleaned up before the slot becomes free.
  const uint32_t hwnd = handle_of(w);
  for (Timer &t : g.timers)
    if (t.in_use && t.hwnd == hwnd) t = Timer{};
  for (uint32_t i = 0; i < g.count;) {
    // After a removal the next message has moved into position i, so the index advances only when
    // nothing was removed.
    if (queue_at(i).hwnd == hwnd)
      queue_remove(i);
    else
      ++i;
  }
  if (g.active == hwnd) g.active = 0;
  if (g.focus == hwnd) g.focus = 0;
  if (g.capture == hwnd) g.capture = 0;
  lx_gdi_window_gone(hwnd);
  *w = Window{};
}

void geometry_notify(Window *w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  const uint32_t hwnd = handle_of(w);
  // The seven-word position record has to lie in guest memory, since the window procedure gets its
  // address. If it cannot be allocated, the geometry stays as it was and no message is sent.
  const uint32_t pos = gm_heap_alloc(28, 1);
  if (!pos) return;
  const uint32_t rec[7] = {hwnd, 0, uint32_t(x), uint32_t(y), uint32_t(cx), uint32_t(cy), flags};
  wr_block(pos, rec, sizeof rec);
  if (w->wndproc) call_proc(w->wndproc, hwnd, WM_WINDOWPOSCHANGING, 0, pos);
  if (live(w, hwnd)) {
    uint32_t back[7];
    // The procedure may have edited the record during WM_WINDOWPOSCHANGING, so the new geometry is
    // what it left there and not the values passed in.
    if (rd_block(pos, back, sizeof back)) {
      w->x = int32_t(back[2]), w->y = int32_t(back[3]), w->width = int32_t(back[4]),
      w->height = int32_t(back[5]);
    } else {
      w->x = x, w->y = y, w->width = cx, w->height = cy;
    }
    if (w->wndproc)
      call_proc(w->wndproc, hwnd, WM_WINDOWPOSCHANGED, 0, pos);
    else
      def_window_proc(hwnd, WM_WINDOWPOSCHANGED, 0, pos);
  }
  gm_heap_free(pos);
}

// Sends the activation messages in order: application, frame, window, then focus. The application
// message goes out only when no window was active before, and a window that is already active gets
// nothing.
void activate(Window *w) {
  const uint32_t hwnd = handle_of(w);
  if (g.active == hwnd) return;
  if (g.active == 0) send_to(hwnd, WM_ACTIVATEAPP, 1, 0);
  if (live(w, hwnd) && w->wndproc) {
    call_proc(w->wndproc, hwnd, WM_NCACTIVATE, 1, 0);
    if (live(w, hwnd)) call_proc(w->wndproc, hwnd, WM_ACTIVATE, 1, 0);
  }
  g.active = hwnd;
  if (live(w, hwnd)) {
    // Set before the message, so a handler of WM_SETFOCUS already sees the window as the focus
    // owner.
    g.focus = hwnd;
    send_to(hwnd, WM_SETFOCUS, 0, 0);
  }
}

}  // namespace

// Takes the frame from both dimensions and the caption from the height. A 640x480 window with
// caption and dialog frame, but no thick frame, has a client area of 634x456. Negative results
// become 0, and either output may be null.
void client_size(const Window *w, int32_t *width, int32_t *height) {
  const int32_t f = frame_of(w->style), c = caption_of(w->style);
  const int32_t cw = w->width - f, ch = w->height - f - c;
  if (width) *width = cw > 0 ? cw : 0;
  if (height) *height = ch > 0 ? ch : 0;
}

// Runs guest code to completion before it returns. That code may call back into this module, so
// window pointers held across the call have to be tested again.
uint32_t call_proc(uint32_t proc, uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  const uint32_t args[4] = {hwnd, message, wparam, lparam};
  return lx_call_guest(proc, LX_STDCALL, 4, args, 0, nullptr);
}

// For messages whose result does not matter; SendMessageA is the way to get one. A handle that no
// longer names a window is ignored.
void send_to(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  Window *w = window_of(hwnd);
  if (!w) return;
  if (w->wndproc)
    call_proc(w->wndproc, hwnd, message, wparam, lparam);
  else
    def_window_proc(hwnd, message, wparam, lparam);
}

// Position 0 is the oldest message. The modulo lets the queue wrap around the end of the array.
Msg &queue_at(uint32_t i) {
  return g.queue[(g.head + i) % QUEUE_SIZE];
}

void queue_remove(uint32_t i) {
  // Closes the gap by moving later messages forward, which keeps their order. The index must be
  // below count, or the decrement would drop another message.
  for (uint32_t k = i; k + 1 < g.count; ++k) queue_at(k) = queue_at(k + 1);
  --g.count;
}

int32_t post(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  // A full queue refuses the new message and keeps the older ones; the caller learns it from the
  // 0.
  if (g.count >= QUEUE_SIZE) return 0;
  queue_at(g.count) = Msg{hwnd, message, wparam, lparam, now_ms(), g.cursor_x, g.cursor_y};
  ++g.count;
  return 1;
}

// Returns the earlier visibility, not success. Commands 0, 2 and 6 hide the window, all others
// show it, and only 2 and 6 mark it minimised.
int32_t show_window(Window *w, uint32_t command) {
  const uint32_t hwnd = handle_of(w);
  const int32_t before = w->visible;
  const int32_t show = command != 0 && command != 2 && command != 6;
  const bool unchanged = show == (w->visible != 0);
  // Command 1 passes even when the window is already visible, so that the host window behind the
  // main window is opened again; the second test for it below then stops before any message is
  // sent.
  if (command != 1 && unchanged) return before;
  w->minimised = command == 2 || command == 6;
  if (!show) {
    send_to(hwnd, WM_SHOWWINDOW, 0, 0);
    if (!live(w, hwnd)) return before;
    w->style &= ~WS_VISIBLE;
    w->visible = 0;
    if (hwnd == g.main) lx_screen_set_visible(0);
    if (g.active == hwnd) g.active = 0;
    if (g.focus == hwnd) g.focus = 0;
    return before;
  }
  if (hwnd == g.main) {
    int32_t cw, ch;
    client_size(w, &cw, &ch);
    char utf8[384];
    lx_screen_window_open(lx_text_to_utf8(w->text, lx_text_active_codepage(), utf8, sizeof utf8), cw, ch);
    lx_screen_set_visible(1);
  }
  if (command == 1 && w->visible) return before;
  send_to(hwnd, WM_SHOWWINDOW, 1, 0);
  if (!live(w, hwnd)) return before;
  w->style |= WS_VISIBLE;
  w->visible = 1;
  // Sends the present geometry through the position messages, so a window being shown learns its
  // place and size even though nothing moved.
  geometry_notify(w, w->x, w->y, w->width, w->height, 0x40);
  if (!live(w, hwnd)) return before;
  activate(w);
  if (!live(w, hwnd)) return before;
  // Marked only after the show, position and activation messages, so painting done by their
  // handlers does not use up this first request.
  w->needs_paint = 1;
  w->needs_erase = 1;
  return before;
}

uint32_t def_window_proc(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  Window *w = window_of(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
      set_text(w, lparam);
      return 1;
    case WM_ERASEBKGND:
    case WM_NCACTIVATE:
      return 1;
    case WM_GETTEXT: {
      if (wparam == 0) return 0;
      // The whole buffer is checked for writing before anything is copied. With a size of 5 the
      // text "Window" is cut to "Wind" plus the terminator.
      void *p = gm_ptr_checked(lparam, wparam, 1);
      if (!p) return 0;
      uint32_t n = uint32_t(std::strlen(w->text));
      if (n > wparam - 1) n = wparam - 1;
      std::memcpy(p, w->text, n);
      static_cast<char *>(p)[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return uint32_t(std::strlen(w->text));
    case WM_PAINT:
      w->needs_paint = 0;
      return 0;
    case WM_CLOSE: {
      // Goes through the same path as a guest call to DestroyWindow, including its guard against a
      // second entry.
      const uint32_t a[1] = {hwnd};
      u_DestroyWindow(a, nullptr);
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      // Two 16-bit halves share one word, the first in the low part: x 10 and y 20 give
      // 0x0014000A. The mask keeps a negative x from spilling into y. WM_SIZE packs the client
      // size the same way, after a new live test.
      send_to(hwnd, WM_MOVE, 0, (uint32_t(w->x) & 0xFFFF) | uint32_t(w->y) << 16);
      if (!live(w, hwnd)) return 0;
      int32_t cw, ch;
      client_size(w, &cw, &ch);
      send_to(hwnd, WM_SIZE, 0, (uint32_t(cw) & 0xFFFF) | uint32_t(ch) << 16);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits are masked off before the command is compared. A close request becomes
      // WM_CLOSE, so the window can still refuse it.
      if ((wparam & 0xFFF0) == 0xF060) send_to(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      // WM_NCCREATE must give nonzero, because CreateWindowExA takes a 0 from it as a refusal to
      // create the window.
      if (message >= 0x15 && message <= 0x85) return message == WM_NCCREATE ? 1 : 0;
      return 0;
  }
}

}  // namespace u32

using namespace u32;

namespace {

Window *arg_window(const uint32_t *args) {
  return window_of(args[0]);
}

// Gives up the main role as well, so a later top-level window can take it.
void fail_creation(Window *w, bool was_main) {
  if (was_main) g.main = 0;
  free_window(w);
}

}  // namespace

extern "C" {

void hle_user32_init(void) {
  g = State{};
  // Generations start at 1, so no live window has generation 0.
  g.next_generation = 1;
  lx_mouse_reset();
  open_press_reset(&g.open_press);
}

void hle_user32_shutdown(void) {
  lx_screen_window_close();
}

int32_t lx_user32_window_exists(uint32_t hwnd) {
  return window_of(hwnd) != nullptr;
}
uint32_t lx_user32_main_window(void) {
  return g.main;
}

uint32_t lx_user32_window_count(void) {
  uint32_t n = 0;
  for (const Window &w : g.windows) n += w.in_use ? 1 : 0;
  return n;
}

uint32_t lx_user32_class_count(void) {
  uint32_t n = 0;
  for (const Class &c : g.classes) n += c.in_use ? 1 : 0;
  return n;
}

uint32_t lx_user32_class_wndproc(const char *name) {
  if (!name) return 0;
  for (const Class &c : g.classes)
    if (c.in_use && std::strcmp(c.name, name) == 0) return c.wndproc;
  return 0;
}

uint32_t lx_user32_queue_length(void) {
  return g.count;
}

int32_t lx_user32_client_size(uint32_t hwnd, int32_t *width, int32_t *height) {
  const Window *w = window_of(hwnd);
  if (!w) return 0;
  client_size(w, width, height);
  return 1;
}

uint32_t lx_user32_send(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  const uint32_t a[4] = {hwnd, message, wparam, lparam};
  return uint32_t(u_SendMessageA(a, nullptr));
}

int32_t lx_user32_post(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  return post(hwnd, message, wparam, lparam);
}

uint64_t u_RegisterClassA(const uint32_t *args, void *) {
  uint32_t wc[10];
  if (!rd_block(args[0], wc, sizeof wc)) return 0;
  // The class name must be a string address; a value that fits in 16 bits would be an atom and is
  // refused. A name already registered is refused too.
  if (wc[9] <= 0xFFFF) return 0;
  const char *name = gp_string(wc[9], 64);
  if (!name) return 0;
  for (const Class &c : g.classes)
    if (c.in_use && std::strcmp(c.name, name) == 0) return 0;
  for (int slot = 0; slot < MAX_CLASSES; ++slot) {
    Class &c = g.classes[slot];
    if (c.in_use) continue;
    c = Class{1, {}, wc[0], wc[1], int32_t(wc[2]), int32_t(wc[3]), wc[4], wc[5], wc[6], wc[7]};
    std::snprintf(c.name, sizeof c.name, "%s", name);
    lx_log("Linux USER32", "registered class \"%s\" (wndproc 0x%08X, style 0x%X)", c.name, c.wndproc,
           c.style);
    // The atom carries the slot number, so slot 2 gives 0xC002, and CreateWindowExA gets back to
    // the slot by subtraction.
    return 0xC000 + uint32_t(slot);
  }
  return 0;
}

uint64_t u_CreateWindowExA(const uint32_t *args, void *) {
  const uint32_t ex_style = args[0], class_arg = args[1], name_va = args[2], style = args[3];
  int cls = -1;
  if (class_arg <= 0xFFFF) {
    // Values below 0xC000 wrap to a large unsigned number here and fail the range test along with
    // atoms that are too high.
    const uint32_t slot = class_arg - 0xC000;
    if (slot < MAX_CLASSES && g.classes[slot].in_use) cls = int(slot);
  } else if (const char *name = gp_string(class_arg, 64)) {
    for (int i = 0; i < MAX_CLASSES && cls < 0; ++i)
      if (g.classes[i].in_use && std::strcmp(g.classes[i].name, name) == 0) cls = i;
  }
  if (cls < 0) {
    hle_set_last_error(1407);
    return 0;
  }
  Window *w = nullptr;
  for (Window &cand : g.windows)
    if (!cand.in_use) {
      w = &cand;
      break;
    }
  if (!w) return 0;
  *w = Window{};
  w->in_use = 1;
  // Only 24 bits fit above the slot byte in a handle. When the counter wraps to 0, the next value
  // is taken instead.
  uint32_t gen = g.next_generation++ & 0xFFFFFF;
  if (gen == 0) gen = g.next_generation++ & 0xFFFFFF;
  w->generation = gen;
  w->class_slot = cls;
  w->wndproc = g.classes[cls].wndproc;
  w->style = style;
  w->ex_style = ex_style;
  const uint32_t kDefault = 0x80000000u;
  w->x = args[4] == kDefault ? 0 : int32_t(args[4]);
  w->y = args[5] == kDefault ? 0 : int32_t(args[5]);
  w->width = args[6] == kDefault ? 640 : int32_t(args[6]);
  w->height = args[7] == kDefault ? 480 : int32_t(args[7]);
  w->parent = args[8];
  w->id = args[9];
  w->instance = args[10];
  const char *text = name_va ? gp_string(name_va, 128) : nullptr;
  std::snprintf(w->text, sizeof w->text, "%s", text ? text : "");
  const uint32_t hwnd = handle_of(w);
  bool was_main = false;
  // The first window without the child style becomes the main one, which alone drives the host
  // window. This happens before any message is sent, so the handlers already see it.
  if (g.main == 0 && !(style & WS_CHILD)) {
    g.main = hwnd;
    was_main = true;
  }
  lx_log("Linux USER32", "created window 0x%08X class \"%s\" \"%s\" %dx%d at %d,%d style 0x%08X", hwnd,
         g.classes[cls].name, w->text, w->width, w->height, w->x, w->y, style);
  const uint32_t cs = gm_heap_alloc(48, 1);
  if (!cs) {
    fail_creation(w, was_main);
    return 0;
  }
  // The creation record is laid out as the guest's CREATESTRUCT, with height before width and y
  // before x. It must stay allocated until WM_CREATE returns, as both creation messages pass its
  // address.
  const uint32_t rec[12] = {args[11],           args[10],       args[9],        args[8],  uint32_t(w->height),
                            uint32_t(w->width), uint32_t(w->y), uint32_t(w->x), w->style, name_va,
                            class_arg,          ex_style};
  wr_block(cs, rec, sizeof rec);
  auto gone = [&]() { return !live(w, hwnd); };
  if (!(style & WS_CHILD)) {
    const uint32_t mmi = gm_heap_alloc(40, 1);
    if (mmi) {
      send_to(hwnd, WM_GETMINMAXINFO, 0, mmi);
      gm_heap_free(mmi);
    }
  }
  if (!gone() && w->wndproc && call_proc(w->wndproc, hwnd, WM_NCCREATE, 0, cs) == 0) {
    gm_heap_free(cs);
    // If the handler has already destroyed the window, its slot may belong to another one, so it
    // must not be freed here; only a main handle still naming it is cleared.
    if (live(w, hwnd))
      fail_creation(w, was_main);
    else if (was_main && g.main == hwnd)
      g.main = 0;
    return 0;
  }
  if (!gone()) {
    const uint32_t r = gm_heap_alloc(16, 1);
    if (r) {
      const int32_t rc[4] = {w->x, w->y, w->x + w->width, w->y + w->height};
      wr_block(r, rc, sizeof rc);
      send_to(hwnd, WM_NCCALCSIZE, 0, r);
      gm_heap_free(r);
    }
  }
  uint32_t created = 0;
  if (!gone() && w->wndproc) created = call_proc(w->wndproc, hwnd, WM_CREATE, 0, cs);
  gm_heap_free(cs);
  // WM_CREATE refuses with -1, unlike WM_NCCREATE, which refuses with 0. A window without a
  // procedure keeps the 0 set above and passes.
  if (created == 0xFFFFFFFFu) {
    if (live(w, hwnd))
      fail_creation(w, was_main);
    else if (was_main && g.main == hwnd)
      g.main = 0;
    return 0;
  }
  if (live(w, hwnd) && (w->style & WS_VISIBLE)) {
    // The style bit alone does not make a window visible; show_window opens it, sends the messages
    // and sets the visible field.
    show_window(w, 1);
  }
  return hwnd;
}

uint64_t u_DestroyWindow(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  if (!w || w->destroying) return 0;
  const uint32_t hwnd = args[0];
  // Guards against re-entry: a handler that calls DestroyWindow again during the steps below gets
  // 0 and does not start a second teardown.
  w->destroying = 1;
  if (w->visible) show_window(w, 0);
  if (!live(w, hwnd)) return 1;
  send_to(hwnd, WM_DESTROY, 0, 0);
  if (!live(w, hwnd)) return 1;
  send_to(hwnd, WM_NCDESTROY, 0, 0);
  if (!live(w, hwnd)) return 1;
  if (hwnd == g.main) {
    g.main = 0;
    lx_screen_window_close();
  }
  free_window(w);
  return 1;
}

uint64_t u_ShowWindow(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  return w ? uint32_t(show_window(w, args[1])) : 0;
}

uint64_t u_SetActiveWindow(const uint32_t *args, void *) {
  // Read before activate changes it; an unknown handle changes nothing and still gets the present
  // window back.
  const uint32_t before = g.active;
  Window *w = arg_window(args);
  if (w) activate(w);
  return before;
}

uint64_t u_GetActiveWindow(const uint32_t *, void *) {
  return g.active;
}
uint64_t u_GetForegroundWindow(const uint32_t *, void *) {
  return g.active;
}

uint64_t u_SetWindowPos(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  if (!w) return 0;
  const uint32_t hwnd = args[0], flags = args[6];
  int32_t x = w->x, y = w->y, cx = w->width, cy = w->height;
  // Flag 0x2 keeps the position and 0x1 the size, so the old values loaded above stay in force for
  // whatever is not to change.
  if (!(flags & 0x2)) x = int32_t(args[2]), y = int32_t(args[3]);
  if (!(flags & 0x1)) cx = int32_t(args[4]), cy = int32_t(args[5]);
  if (flags & 0x80) show_window(w, 0);
  if (!live(w, hwnd)) return 1;
  geometry_notify(w, x, y, cx, cy, flags);
  if (!live(w, hwnd)) return 1;
  if (hwnd == g.main && !(flags & 0x1)) {
    int32_t cw, ch;
    // Measured after the notification, because the window procedure may have altered the size
    // asked for.
    client_size(w, &cw, &ch);
    lx_screen_set_client_size(cw, ch);
  }
  // Hiding comes before the geometry change and showing after it, so the window appears with its
  // final size.
  if (flags & 0x40) show_window(w, 5);
  return 1;
}

uint64_t u_MoveWindow(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  if (!w) return 0;
  const uint32_t hwnd = args[0];
  geometry_notify(w, int32_t(args[1]), int32_t(args[2]), int32_t(args[3]), int32_t(args[4]), 0x4);
  if (live(w, hwnd) && hwnd == g.main) {
    int32_t cw, ch;
    client_size(w, &cw, &ch);
    lx_screen_set_client_size(cw, ch);
  }
  return 1;
}

uint64_t u_GetWindowRect(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  const int32_t r[4] = {w->x, w->y, w->x + w->width, w->y + w->height};
  return wr_block(args[1], r, sizeof r) ? 1 : 0;
}

uint64_t u_GetClientRect(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  int32_t r[4] = {0, 0, 0, 0};
  client_size(w, &r[2], &r[3]);
  return wr_block(args[1], r, sizeof r) ? 1 : 0;
}

uint64_t u_ClientToScreen(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  int32_t pt[2];
  if (!rd_block(args[1], pt, sizeof pt)) return 0;
  // The client origin lies below the caption as well as inside the border, so points agree
  // with the client size the frame metrics give.
  const int32_t b = border_of(w->style);
  // For a window at (100, 50) with caption and dialog frame, border 3 and caption 18, the client
  // point (0, 0) becomes (103, 71).
  pt[0] += w->x + b;
  pt[1] += w->y + b + caption_of(w->style);
  return wr_block(args[1], pt, sizeof pt) ? 1 : 0;
}

uint64_t u_GetWindowPlacement(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  // Minimised is tested first because minimising also clears visible, and the window would
  // otherwise be reported as hidden.
  const uint32_t show = w->minimised ? 2 : w->visible ? 1 : 0;
  const uint32_t wp[11] = {44,
                           0,
                           show,
                           0,
                           0,
                           0,
                           0,
                           uint32_t(w->x),
                           uint32_t(w->y),
                           uint32_t(w->x + w->width),
                           uint32_t(w->y + w->height)};
  return wr_block(args[1], wp, sizeof wp) ? 1 : 0;
}

uint64_t u_IsIconic(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  return w ? uint32_t(w->minimised) : 0;
}

uint64_t u_GetParent(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  return w ? w->parent : 0;
}

uint64_t u_GetWindowLongA(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  const int32_t index = int32_t(args[1]);
  // The index is a byte offset into the window's extra bytes. 28 is the last offset at which four
  // bytes still end within 32, and memcpy is used because the offset need not be a multiple of
  // four.
  if (index >= 0 && index <= 28) {
    uint32_t v;
    std::memcpy(&v, w->extra + index, 4);
    return v;
  }
  switch (index) {
    case -21:
      return w->user_data;
    case -20:
      return w->ex_style;
    case -16:
      return w->style;
    case -12:
      return w->id;
    case -6:
      return w->instance;
    case -4:
      return w->wndproc;
    default:
      return 0;
  }
}

uint64_t u_SetWindowLongA(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  if (!w) return 0;
  const int32_t index = int32_t(args[1]);
  const uint32_t value = args[2];
  uint32_t old = 0;
  if (index >= 0 && index <= 28) {
    std::memcpy(&old, w->extra + index, 4);
    std::memcpy(w->extra + index, &value, 4);
    return old;
  }
  uint32_t *field = nullptr;
  switch (index) {
    case -21:
      field = &w->user_data;
      break;
    case -20:
      field = &w->ex_style;
      break;
    case -16:
      field = &w->style;
      break;
    case -12:
      field = &w->id;
      break;
    case -4:
      // The procedure is read from the window for each message, so a replacement takes effect with
      // the next one. The old address is returned, which lets the new procedure pass messages on
      // to it.
      field = &w->wndproc;
      break;
    default:
      return 0;
  }
  // Only the stored word changes: a new style sends no message and does not touch the visible
  // field.
  old = *field;
  *field = value;
  return old;
}

uint64_t u_SetWindowTextA(const uint32_t *args, void *) {
  Window *w = arg_window(args);
  if (!w) return 0;
  set_text(w, args[1]);
  return 1;
}

uint64_t u_SendMessageA(const uint32_t *args, void *) {
  const Window *w = arg_window(args);
  if (!w) return 0;
  if (w->wndproc) return call_proc(w->wndproc, args[0], args[1], args[2], args[3]);
  return def_window_proc(args[0], args[1], args[2], args[3]);
}

uint64_t u_DispatchMessageA(const uint32_t *args, void *) {
  uint32_t m[7];
  if (!rd_block(args[0], m, sizeof m)) return 0;
  // A timer message with an address in its third data word goes straight to that callback with
  // window, message, timer id and time. This comes before the window lookup, so timers without a
  // window work too.
  if (m[1] == WM_TIMER && m[3] != 0) {
    const uint32_t a[4] = {m[0], WM_TIMER, m[2], m[4]};
    return lx_call_guest(m[3], LX_STDCALL, 4, a, 0, nullptr);
  }
  Window *w = window_of(m[0]);
  if (!w) return 0;
  if (m[1] == WM_PAINT && w->needs_erase) {
    // Cleared here, so BeginPaint in the paint handler does not send a second erase. The window is
    // looked up again afterwards because the erase handler may have destroyed it.
    w->needs_erase = 0;
    send_to(m[0], WM_ERASEBKGND, 0, 0);
    w = window_of(m[0]);
    if (!w) return 0;
  }
  if (w->wndproc) return call_proc(w->wndproc, m[0], m[1], m[2], m[3]);
  return def_window_proc(m[0], m[1], m[2], m[3]);
}

uint64_t u_DefWindowProcA(const uint32_t *args, void *) {
  return def_window_proc(args[0], args[1], args[2], args[3]);
}

uint64_t u_PostQuitMessage(const uint32_t *args, void *) {
  // Quitting is a flag with a code, not a queued message, so a full queue cannot lose it.
  g.quit_posted = 1;
  g.quit_code = int32_t(args[0]);
  return 0;
}

}  // extern "C"
