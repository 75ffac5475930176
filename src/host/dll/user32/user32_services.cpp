// The smaller user32 services: timers, the logical cursor, capture and clip, key state,
// painting, rectangles, metrics, the Windows-style formatter, strings, message boxes.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dvh_edition.h"
#include "gdi32.h"
#include "hle_binding.h"
#include "lx_l10n.h"
#include "lx_log.h"
#include "lx_message_box.h"
#include "lx_mouse.h"
#include "lx_shutdown.h"
#include "lx_spine.h"
#include "lx_text.h"
#include "lx_thread.h"
#include "lz32.h"
#include "msvcrt.h"
#include "user32_internal.h"
#include "user32_rows.h"

using namespace u32;

namespace {

// Answers the guest's calls for timers, cursor, painting, rectangles, text and message boxes,
// mostly by reading and changing the shared state g that the window code also uses. Guest pointers
// are copied in and out through block helpers, and a failed copy usually becomes the API's zero
// result. Painting passes through flags on the window: InvalidateRect sets them, UpdateWindow
// turns them into messages, and BeginPaint and EndPaint clear them. Cursor moves made here end in
// confine_cursor, so the clip rectangle holds for guest and host moves alike. This flag decides
// whether MessageBoxA asks the player or answers by itself.
int32_t s_message_boxes_shown = 0;

// A guest rectangle is four 32-bit values, left, top, right, bottom, hence 16 bytes. On false the
// contents of r must not be used.
bool read_rect(uint32_t va, int32_t r[4]) {
  return rd_block(va, r, 16);
}
bool write_rect(uint32_t va, const int32_t r[4]) {
  return wr_block(va, r, 16);
}
// Right and bottom are exclusive, so equal edges already mean no area: {5, 5, 5, 9} is empty, and
// so is a rectangle with its edges reversed.
bool empty(const int32_t r[4]) {
  return r[0] >= r[2] || r[1] >= r[3];
}

// The format of each conversion is built here from the kept flags, width and precision only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// The Windows-style formatter. next(i, &value) gives the i-th argument; false when absent.
template <class Next>
uint64_t format_win32(uint32_t out_va, uint32_t format_va, Next next) {
  // Walks the format once, copying plain characters and rebuilding each conversion for the host's
  // snprintf. The arguments come through next, so the same loop serves values lying in args and
  // values lying in guest memory. An unreadable format gives 0 and leaves the output buffer
  // untouched.
  const char *fmt = gp_string(format_va, 1024);
  if (!fmt) return 0;
  std::string out;
  uint32_t argi = 0;
  // The index moves on even when the argument is absent, so later conversions keep their own
  // positions.
  auto arg = [&](uint32_t *v) {
    const bool ok = next(argi, v);
    ++argi;
    return ok;
  };
  for (const char *p = fmt; *p && out.size() < 1023;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (!*p) break;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    std::string spec = "%";
    int kept = 0;
    // Widths and precisions are capped as the C runtime's formatter caps them; a run of digits
    // counts as one kept character per digit it is written with.
    while (*p && std::strchr("-+ #0123456789.", *p)) {
      // A digit from 1 to 9 starts a number, which is read whole; the helper gets &p because it
      // has to move past the digits, as the continue skips the ++p below. A 0 met here is kept as
      // a single character, so in "%08d" it survives as the padding flag before the 8.
      if (*p >= '1' && *p <= '9') {
        const std::string number = std::to_string(msvcrt_field_digits(&p));
        // At most 11 characters are kept. With 9 already kept, the number 1234 adds only "12", yet
        // kept rises to 13, so everything after it is dropped as well.
        if (kept < 11) spec += number.substr(0, size_t(11 - kept)), kept += int(number.size());
        continue;
      }
      if (kept < 11) spec.push_back(*p), ++kept;
      ++p;
    }
    // A star takes its width or precision from the arguments before the value itself is taken:
    // "%*d" with 5 and 42 becomes "%5d" and prints 42 behind three spaces.
    if (*p == '*') {
      uint32_t w = 0;
      arg(&w);
      spec += std::to_string(msvcrt_field_clamp(int32_t(w)));
      ++p;
    }
    while (*p == 'h' || *p == 'l') ++p;
    // Size letters were skipped because each argument is one 32-bit word here; "%ld" and "%d" end
    // up the same. A format that ends inside a conversion stops the loop and prints nothing for
    // it.
    const char conv = *p;
    if (!conv) break;
    ++p;
    char piece[4200];
    piece[0] = 0;
    uint32_t v = 0;
    // The argument is taken before the conversion letter is known, so an unsupported letter still
    // uses one up: "%f" prints "f" and the next conversion reads the following word.
    const bool have = arg(&v);
    switch (conv) {
      case 's': {
        // A zero, absent or unreadable string prints as "(null)" instead of being followed.
        const char *s = have && v ? gp_string(v, 4096) : nullptr;
        std::snprintf(piece, sizeof piece, (spec + "s").c_str(), s ? s : "(null)");
        break;
      }
      case 'c':
        // A zero character ends piece early, so a plain "%c" with 0 adds nothing to the output.
        std::snprintf(piece, sizeof piece, (spec + "c").c_str(), int(have ? uint8_t(v) : 0));
        break;
      case 'd':
      case 'i':
        std::snprintf(piece, sizeof piece, (spec + "d").c_str(), have ? int32_t(v) : 0);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        std::snprintf(piece, sizeof piece, (spec + conv).c_str(), have ? v : 0u);
        break;
      default:
        // Other conversions print their character; an argument is never taken as an address.
        piece[0] = conv, piece[1] = 0;
        break;
    }
    // Only the buffer's limit cuts the output: a long string is not clipped per conversion.
    out += piece;
  }
  // The loop checks the length only between pieces, so the last piece may overshoot. Cutting to
  // 1023 leaves room for the terminator in a 1024-byte result, and the returned length leaves the
  // terminator out.
  if (out.size() > 1023) out.resize(1023);
  if (!wr_block(out_va, out.c_str(), uint32_t(out.size() + 1))) return 0;
  return out.size();
}

#pragma GCC diagnostic pop

}  // namespace

namespace u32 {

// Pulls the cursor into the clip rectangle, whose right and bottom edges are exclusive. With a
// clip of {100, 50, 300, 200}, a cursor at (300, 10) moves to (299, 50). An empty or reversed clip
// collapses to its left or top edge, so the range never turns upside down and the cursor is pinned
// there.
void confine_cursor() {
  if (!g.clipped) return;
  const int32_t right = g.clip[2] > g.clip[0] ? g.clip[2] - 1 : g.clip[0];
  const int32_t bottom = g.clip[3] > g.clip[1] ? g.clip[3] - 1 : g.clip[1];
  g.cursor_x = g.cursor_x < g.clip[0] ? g.clip[0] : g.cursor_x > right ? right : g.cursor_x;
  g.cursor_y = g.cursor_y < g.clip[1] ? g.clip[1] : g.cursor_y > bottom ? bottom : g.cursor_y;
}

}  // namespace u32

extern "C" {

// Nonzero makes MessageBoxA show real boxes; zero, the starting value, makes it answer from its
// table without waiting.
void lx_user32_set_message_boxes(int32_t shown) {
  s_message_boxes_shown = shown;
}

// A window timer with the same window and id is re-armed in place, so a repeated call neither adds
// a second timer nor uses another slot. Otherwise the first free slot is taken, and 0 reports that
// all are in use.
uint64_t u_SetTimer(const uint32_t *args, void *) {
  const uint32_t hwnd = args[0], id = args[1], elapse = args[2], callback = args[3];
  const uint64_t now = now_ms();
  if (hwnd != 0)
    for (Timer &t : g.timers)
      if (t.in_use && t.hwnd == hwnd && t.id == id) {
        t.period = elapse, t.callback = callback, t.due = now + elapse;
        return id;
      }
  for (int slot = 0; slot < MAX_TIMERS; ++slot) {
    Timer &t = g.timers[slot];
    if (t.in_use) continue;
    // Without a window the caller's id is ignored and the slot number plus one is used: slot 0
    // gives id 1. That keeps the id nonzero and distinct among timers without a window, and it is
    // what KillTimer needs later, together with a window of 0.
    t = Timer{1, hwnd, hwnd ? id : uint32_t(slot + 1), elapse, callback, now + elapse};
    return t.id;
  }
  return 0;
}

// The window and the id must both match. Resetting the slot clears in_use, which makes it
// available to SetTimer again; 0 means no such timer was running.
uint64_t u_KillTimer(const uint32_t *args, void *) {
  for (Timer &t : g.timers)
    if (t.in_use && t.hwnd == args[0] && t.id == args[1]) {
      t = Timer{};
      return 1;
    }
  return 0;
}

uint64_t u_GetCursorPos(const uint32_t *args, void *) {
  // The hook runs only when it is set and the call comes from one particular guest address. It
  // runs before the position is read, so a cursor move it makes is already in this answer.
  if (g_ui_loop && lx_guest_eip() == dvh_gva_or_canonical(31)) g_ui_loop();
  const int32_t pt[2] = {g.cursor_x, g.cursor_y};
  return wr_block(args[0], pt, sizeof pt) ? 1 : 0;
}

// The requested position is stored first and then pulled into the clip rectangle, so a later
// GetCursorPos may report another point than the one set here.
uint64_t u_SetCursorPos(const uint32_t *args, void *) {
  g.cursor_x = int32_t(args[0]);
  g.cursor_y = int32_t(args[1]);
  confine_cursor();
  return 1;
}

// Keeps a counter, not an on/off state: two hides need two shows. The new count goes back as an
// unsigned word, so a hide at 0 returns 0xFFFFFFFF, which the guest reads as -1.
uint64_t u_ShowCursor(const uint32_t *args, void *) {
  g.show_count += args[0] ? 1 : -1;
  lx_mouse_set_cursor_count(g.show_count);
  return uint32_t(g.show_count);
}

uint64_t u_SetCursor(const uint32_t *args, void *) {
  const uint32_t before = g.cursor_handle;
  g.cursor_handle = args[0];
  return before;
}

// No resource is loaded. The handle is computed from the name argument: values up to 0x10000 count
// as ids, so id 5 gives 0x30005, and a larger value, a string address, gives one shared handle.
uint64_t u_LoadIconA(const uint32_t *args, void *) {
  return args[1] <= 0x10000 ? 0x30000 + args[1] : 0x40000;
}
uint64_t u_LoadCursorA(const uint32_t *args, void *) {
  return args[1] <= 0x10000 ? 0x40000 + args[1] : 0x50000;
}

uint64_t u_SetCapture(const uint32_t *args, void *) {
  const uint32_t before = g.capture;
  // A handle that names no live window leaves the present capture in place; the previous owner is
  // returned in both cases.
  if (window_of(args[0])) g.capture = args[0];
  return before;
}

uint64_t u_ReleaseCapture(const uint32_t *, void *) {
  g.capture = 0;
  return 1;
}

uint64_t u_ClipCursor(const uint32_t *args, void *) {
  int32_t r[4];
  // A null pointer is the guest's way to release the clip, and an unreadable rectangle is treated
  // likewise.
  if (args[0] == 0 || !read_rect(args[0], r)) {
    g.clipped = 0;
    return 1;
  }
  std::memcpy(g.clip, r, sizeof r);
  // Has to be set before confine_cursor, which does nothing while no clip is active; the cursor
  // then moves inside at once and not only on its next movement.
  g.clipped = 1;
  confine_cursor();
  return 1;
}

// The range test comes first and keeps the index inside the key table. A held key sets the top bit
// of the 16-bit result, so the guest sees a negative SHORT.
uint64_t u_GetAsyncKeyState(const uint32_t *args, void *) {
  return args[0] < 256 && (g.keys[args[0]] & 0x80) ? 0x8000 : 0;
}

// Reads the same table as GetAsyncKeyState; 0xFF80 is negative as a 16-bit value too, and its low
// bit stays 0, so no toggle state is reported.
uint64_t u_GetKeyState(const uint32_t *args, void *) {
  return args[0] < 256 && (g.keys[args[0]] & 0x80) ? 0xFF80 : 0;
}

// The rectangle in args[1] is not looked at: the whole window becomes due for painting. A call
// without the erase flag leaves an earlier erase request standing.
uint64_t u_InvalidateRect(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  w->needs_paint = 1;
  if (args[2]) w->needs_erase = 1;
  return 1;
}

uint64_t u_ValidateRect(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  w->needs_paint = 0;
  return 1;
}

uint64_t u_UpdateWindow(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  // Paints at once by calling the window procedure directly, past the message queue. A hidden
  // window or one with nothing to paint gets no message, and the call still succeeds.
  if (w->needs_paint && w->visible) {
    if (w->needs_erase) {
      // Cleared before the message goes out, so a new erase request made by the handler is not
      // lost. send_to looks the handle up again, so a window destroyed during the erase gets no
      // WM_PAINT.
      w->needs_erase = 0;
      send_to(args[0], WM_ERASEBKGND, 0, 0);
    }
    send_to(args[0], WM_PAINT, 0, 0);
  }
  return 1;
}

uint64_t u_BeginPaint(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  int32_t cw, ch;
  client_size(w, &cw, &ch);
  const uint32_t dc = lx_gdi_window_dc(args[0], cw, ch);
  // Remembers the request before clearing it, because the paint record below reports it. The erase
  // message carries the new device context, so the background can be drawn through it.
  const bool erase = w->needs_erase;
  if (erase) {
    w->needs_erase = 0;
    send_to(args[0], WM_ERASEBKGND, dc, 0);
  }
  // The guest's paint record is 64 bytes. Words 2 to 5 are the paint rectangle; the first two stay
  // 0, so together with the client size the area is always the whole client region.
  uint32_t ps[16] = {};
  ps[0] = dc;
  ps[1] = erase ? 1 : 0;
  ps[4] = uint32_t(cw);
  ps[5] = uint32_t(ch);
  wr_block(args[1], ps, sizeof ps);
  return dc;
}

uint64_t u_EndPaint(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  w->needs_paint = 0;
  // The window is presented while its device context still exists. The context to release is read
  // back from the first word of the record, where BeginPaint stored it; if that word cannot be
  // read, nothing is released and the call still returns 1.
  lx_gdi_present_window(args[0]);
  uint32_t dc = 0;
  if (rd32(args[1], &dc)) lx_gdi_release_dc(dc);
  return 1;
}

uint64_t u_GetDC(const uint32_t *args, void *) {
  Window *w = window_of(args[0]);
  if (!w) return 0;
  int32_t cw, ch;
  client_size(w, &cw, &ch);
  return lx_gdi_window_dc(args[0], cw, ch);
}

// Only the device context counts; the window in args[0] is not checked.
uint64_t u_ReleaseDC(const uint32_t *args, void *) {
  return uint32_t(lx_gdi_release_dc(args[1]));
}

uint64_t u_FillRect(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[1], r)) return 0;
  return lx_gdi_fill_rect(args[0], r, args[2]) ? 1 : 0;
}

uint64_t u_DrawTextExA(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[3], r)) return 0;
  int32_t margins[2] = {0, 0};
  const uint32_t params = args[5];
  if (params) {
    uint32_t p[5];
    // The optional parameter record must state its own size as 20 bytes, otherwise nothing is
    // drawn. Words 2 and 3 are the margins handed to the text drawing.
    if (!rd_block(params, p, sizeof p) || p[0] != 20) return 0;
    margins[0] = int32_t(p[2]);
    margins[1] = int32_t(p[3]);
  }
  const int32_t count = int32_t(args[2]);
  const int32_t height = lx_gdi_draw_text(args[0], args[1], count, r, args[4], params ? margins : nullptr);
  if (height == 0) return 0;
  // With flag 0x400 the rectangle goes back to the guest after the drawing call has had the chance
  // to change it.
  if (args[4] & 0x400) write_rect(args[3], r);
  // The fifth word of the record receives the character count; a negative count, meaning a
  // terminated string, is stored as 0.
  if (params) wr32(params + 16, count < 0 ? 0 : uint32_t(count));
  return uint32_t(height);
}

uint64_t u_DrawEdge(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[1], r)) return 0;
  if (!lx_gdi_draw_edge(args[0], r, args[2], args[3])) return 0;
  // With flag 0x2000 the caller expects the rectangle back as the edge drawing left it, so a
  // failed write fails the call.
  if ((args[3] & 0x2000) && !write_rect(args[1], r)) return 0;
  return 1;
}

uint64_t u_SetRect(const uint32_t *args, void *) {
  const int32_t r[4] = {int32_t(args[1]), int32_t(args[2]), int32_t(args[3]), int32_t(args[4])};
  return write_rect(args[0], r) ? 1 : 0;
}

uint64_t u_OffsetRect(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[0], r)) return 0;
  r[0] += int32_t(args[1]), r[2] += int32_t(args[1]);
  r[1] += int32_t(args[2]), r[3] += int32_t(args[2]);
  return write_rect(args[0], r) ? 1 : 0;
}

// The edges move in opposite directions, so each dimension changes by twice the amount: {10, 10,
// 20, 20} inflated by 2 and 3 becomes {8, 7, 22, 23}. Negative amounts shrink it.
uint64_t u_InflateRect(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[0], r)) return 0;
  r[0] -= int32_t(args[1]), r[2] += int32_t(args[1]);
  r[1] -= int32_t(args[2]), r[3] += int32_t(args[2]);
  return write_rect(args[0], r) ? 1 : 0;
}

uint64_t u_IntersectRect(const uint32_t *args, void *) {
  int32_t a[4], b[4];
  if (!read_rect(args[1], a) || !read_rect(args[2], b)) return 0;
  // Takes the larger left and top and the smaller right and bottom: {0, 0, 10, 10} and {5, 5, 20,
  // 20} give {5, 5, 10, 10}. Both sources were copied beforehand, so the destination may be one of
  // them. Rectangles that only touch have no overlap and store zeros.
  int32_t r[4] = {a[0] > b[0] ? a[0] : b[0], a[1] > b[1] ? a[1] : b[1], a[2] < b[2] ? a[2] : b[2],
                  a[3] < b[3] ? a[3] : b[3]};
  if (r[0] < r[2] && r[1] < r[3]) {
    write_rect(args[0], r);
    return 1;
  }
  const int32_t zero[4] = {0, 0, 0, 0};
  write_rect(args[0], zero);
  return 0;
}

uint64_t u_UnionRect(const uint32_t *args, void *) {
  int32_t a[4], b[4];
  if (!read_rect(args[1], a) || !read_rect(args[2], b)) return 0;
  // Empty sources are ignored, not merged: a union of {0, 0, 0, 0} and {50, 50, 60, 60} is the
  // second rectangle alone and does not stretch back to the origin.
  if (empty(a) && empty(b)) {
    const int32_t zero[4] = {0, 0, 0, 0};
    write_rect(args[0], zero);
    return 0;
  }
  if (empty(a)) return write_rect(args[0], b), 1;
  if (empty(b)) return write_rect(args[0], a), 1;
  const int32_t r[4] = {a[0] < b[0] ? a[0] : b[0], a[1] < b[1] ? a[1] : b[1], a[2] > b[2] ? a[2] : b[2],
                        a[3] > b[3] ? a[3] : b[3]};
  write_rect(args[0], r);
  return 1;
}

uint64_t u_PtInRect(const uint32_t *args, void *) {
  int32_t r[4];
  if (!read_rect(args[0], r)) return 0;
  const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
  // Left and top belong to the rectangle, right and bottom do not, so a point on the border shared
  // by two neighbours lies in just one of them.
  return r[0] <= x && x < r[2] && r[1] <= y && y < r[3] ? 1 : 0;
}

// Sizes that follow the screen are read from the current mode on every call, so a mode change
// shows in the next answer. The rest are fixed values, and an index not listed gives 0.
uint64_t u_GetSystemMetrics(const uint32_t *args, void *) {
  const lx_screen_mode_t mode = lx_screen_mode();
  switch (args[0]) {
    case 0:
    case 16:
    case 61:
      return uint32_t(mode.width);
    case 1:
    case 17:
    case 62:
      return uint32_t(mode.height);
    case 2:
    case 3:
      return 16;
    case 4:
    case 15:
      return 19;
    case 5:
    case 6:
    case 19:
      return 1;
    case 7:
    case 8:
    case 43:
      return 3;
    case 11:
    case 12:
    case 13:
    case 14:
      return 32;
    case 32:
    case 33:
      return 4;
    default:
      return 0;
  }
}

uint64_t u_wsprintfA(const uint32_t *args, void *) {
  return format_win32(args[0], args[1], [&](uint32_t i, uint32_t *v) {
    // The row supplies 16 words and two are the buffer and the format, which leaves 14 values; a
    // format asking for more gets absent arguments instead of a read past the array.
    if (i >= 14) return false;
    *v = args[2 + i];
    return true;
  });
}

uint64_t u_wvsprintfA(const uint32_t *args, void *) {
  const uint32_t list = args[2];
  // Each value takes four bytes in the guest's list, so the third, index 2, lies at list + 8. An
  // unreadable address counts as an absent argument.
  return format_win32(args[0], args[1], [&](uint32_t i, uint32_t *v) { return rd32(list + 4 * i, v); });
}

uint64_t u_LoadStringA(const uint32_t *args, void *) {
  const uint32_t instance = args[0], id = args[1], buffer = args[2], size = args[3];
  // Besides answering a buffer with no room, this keeps size - 1 below from wrapping around.
  if (size == 0) return 0;
  // The session language's game text answers first.
  char translated[4096];
  const int32_t served =
      l10n_load_string(id, translated, int32_t(size < sizeof translated ? size : sizeof translated));
  // A negative result means there is no translation, and the search goes on in the module's
  // resources. Zero is a valid answer: an empty string.
  if (served >= 0) return wr_block(buffer, translated, uint32_t(served) + 1) ? uint32_t(served) : 0;
  uint32_t address = 0, length = 0;
  // String resources lie in blocks of 16, numbered from 1. Id 35 is in block 35 / 16 + 1 = 3, at
  // position 35 % 16 = 3 within it. An instance of 0 stands for the game's own image.
  if (!lx_resource_find(instance ? instance : hle_image_base(), 6, id / 16 + 1, &address, &length)) return 0;
  uint32_t at = address;
  auto unit = [&](uint16_t *u) {
    // Each 16-bit unit is checked before it is read, so a damaged length cannot lead the walk into
    // unmapped memory.
    const void *p = gm_ptr_checked(at, 2, 0);
    if (!p) return false;
    std::memcpy(u, p, 2);
    at += 2;
    return true;
  };
  // There is no index inside a block: every string starts with its length in 16-bit units, and the
  // ones before the wanted string have to be stepped over in turn.
  for (uint32_t k = 0; k < id % 16; ++k) {
    uint16_t n;
    if (!unit(&n)) return 0;
    at += 2u * n;
  }
  uint16_t n;
  if (!unit(&n)) return 0;
  char text[512];
  uint32_t len = 0;
  // Stops at 511 characters to leave the last byte of text for the terminator.
  for (uint32_t k = 0; k < n && k < 511; ++k) {
    uint16_t u;
    if (!unit(&u)) return 0;
    if (u == 0) break;
    // Units below 256 are kept as single bytes; larger ones have no byte here and become a
    // question mark.
    text[len++] = u >= 256 ? '?' : char(u);
  }
  if (len > size - 1) len = size - 1;
  text[len] = 0;
  if (!wr_block(buffer, text, len + 1)) return 0;
  return len;
}

uint64_t u_MessageBoxA(const uint32_t *args, void *) {
  const char *text = gp_string(args[1], 1024);
  const char *caption = gp_string(args[2], 256);
  char text8[2048], caption8[512];
  // Guest text is in the active code page while the box and the log take UTF-8. Unreadable text or
  // caption becomes an empty string.
  const int cp = lx_text_active_codepage();
  lx_text_to_utf8(text ? text : "", cp, text8, sizeof text8);
  lx_text_to_utf8(caption ? caption : "", cp, caption8, sizeof caption8);
  const uint32_t type = args[3] & 0xF;
  // The answer given without a player, indexed by the button type: a plain OK box gives 1, Yes/No
  // gives 6 for Yes, Retry/Cancel gives 2 for Cancel. All 16 values of the masked type have an
  // entry, so the index stays in range.
  static const uint32_t answers[16] = {1, 2, 3, 6, 6, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (s_message_boxes_shown) {
    // A windowed run shows the box and waits for the player's choice; a request to end the run
    // ends the wait, and the game gets the answer a run without boxes gives.
    static const struct {
      int count;
      int ids[3];
      const char *labels[3];
    } sets[7] = {{1, {1}, {"OK"}},
                 {2, {1, 2}, {"OK", "Cancel"}},
                 {3, {3, 4, 5}, {"Abort", "Retry", "Ignore"}},
                 {3, {6, 7, 2}, {"Yes", "No", "Cancel"}},
                 {2, {6, 7}, {"Yes", "No"}},
                 {2, {4, 2}, {"Retry", "Cancel"}},
                 {3, {2, 10, 11}, {"Cancel", "Try Again", "Continue"}}};
    // Only seven button sets exist; types 7 to 15 fall back to the single OK button, matching
    // their answer of 1 in the table.
    const auto &set = sets[type < 7 ? type : 0];
    lx_message_box_t box = {LX_MESSAGE_BOX_INFORMATION, caption8, text8, set.count, {}, {}};
    for (int i = 0; i < set.count; ++i) box.ids[i] = set.ids[i], box.labels[i] = set.labels[i];
    lx_thread_t *token = nullptr;
    // The wait can last as long as the player likes, so it is marked as blocking; the token from
    // the begin call has to go to the matching end call.
    lx_blocking_begin(&token);
    const int32_t chosen = lx_message_box(&box, 1);
    lx_blocking_end(token);
    if (chosen > 0) {
      lx_log("Linux USER32", "MessageBox \"%s\": %s (answered %d)", caption8, text8, chosen);
      return uint32_t(chosen);
    }
    // No button was chosen. If the run is ending, the table answers; in other cases control falls
    // through to the same answer below, so the guest always gets a valid button.
    if (lx_shutdown_state() != LX_SHUTDOWN_NONE) {
      lx_log("Linux USER32", "MessageBox \"%s\": %s (answered %u: the run is ending)", caption8, text8,
             answers[type]);
      return answers[type];
    }
  }
  lx_log("Linux USER32", "MessageBox \"%s\": %s (answered %u without showing it: headless run)", caption8,
         text8, answers[type]);
  return answers[type];
}

uint64_t u_RegisterWindowMessageA(const uint32_t *args, void *) {
  const char *name = gp_string(args[0], 64);
  if (!name) return 0;
  // The same name gives the same number each time. Numbers follow the order of registration: the
  // third name gets 0xC102. A full name table gives 0.
  for (uint32_t i = 0; i < g.name_count; ++i)
    if (std::strcmp(g.names[i], name) == 0) return 0xC100 + i;
  if (g.name_count >= MAX_NAMES) return 0;
  std::snprintf(g.names[g.name_count], sizeof g.names[0], "%.63s", name);
  return 0xC100 + g.name_count++;
}

uint64_t u_EnumWindows(const uint32_t *args, void *) {
  for (int slot = 0; slot < MAX_WINDOWS; ++slot) {
    // The slot is read afresh on each turn because the callback may create or destroy windows. A
    // callback result of 0 ends the walk, but the call itself still reports success.
    const Window &w = g.windows[slot];
    if (!w.in_use) continue;
    const uint32_t a[2] = {handle_of(&w), args[1]};
    if (lx_call_guest(args[0], LX_STDCALL, 2, a, 0, nullptr) == 0) break;
  }
  return 1;
}

// Reports that there is no system menu, and EnableMenuItem accordingly answers -1, its value for
// an item that does not exist.
uint64_t u_GetSystemMenu(const uint32_t *, void *) {
  return 0;
}
uint64_t u_EnableMenuItem(const uint32_t *, void *) {
  return 0xFFFFFFFFu;
}
// Zero says the message was not an accelerator, so a usual message loop goes on to translate and
// dispatch it.
uint64_t u_TranslateAcceleratorA(const uint32_t *, void *) {
  return 0;
}
uint64_t u_InitCommonControls(const uint32_t *, void *) {
  return 0;
}

// Either pointer may be null when only one coordinate is wanted.
int32_t lx_user32_cursor_get(int32_t *x, int32_t *y) {
  if (x) *x = g.cursor_x;
  if (y) *y = g.cursor_y;
  return 1;
}

void lx_user32_cursor_set(int32_t x, int32_t y) {
  g.cursor_x = x;
  g.cursor_y = y;
  confine_cursor();
}

// Applies a relative move. It is held first to the window's client area, so at a width of 640 x
// stays within 0 to 639, and then to the clip rectangle, which has the last word. While the client
// size is unknown only the clip applies.
void lx_user32_cursor_nudge(int32_t dx, int32_t dy) {
  g.cursor_x += dx;
  g.cursor_y += dy;
  int32_t w = 0, h = 0;
  lx_screen_window_client(&w, &h);
  if (w > 0 && h > 0) {
    g.cursor_x = g.cursor_x < 0 ? 0 : g.cursor_x > w - 1 ? w - 1 : g.cursor_x;
    g.cursor_y = g.cursor_y < 0 ? 0 : g.cursor_y > h - 1 ? h - 1 : g.cursor_y;
  }
  confine_cursor();
}

uint32_t lx_user32_capture(void) {
  return g.capture;
}
int32_t lx_user32_clipped(void) {
  return g.clipped;
}

}  // extern "C"
