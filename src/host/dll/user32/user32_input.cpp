// Host events into window messages, and PeekMessageA: the one place where the backend's events
// are taken.
#include <cstdio>

#include "dvh_edition.h"
#include "lx_contract.h"
#include "lx_gamepad.h"
#include "lx_guest_ui.h"
#include "lx_hostkeys.h"
#include "lx_log.h"
#include "lx_mouse.h"
#include "lx_overlay_requests.h"
#include "lx_shutdown.h"
#include "lx_spine.h"
#include "user32_internal.h"
#include "user32_rows.h"

using namespace u32;

namespace {

enum : uint32_t { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B };

// Picks the window for input: capture first, then focus, then the main window. Each handle is
// checked for life, so a destroyed window falls through to the next; 0 means that the input is
// dropped.
uint32_t target() {
  if (window_of(g.capture)) return g.capture;
  if (window_of(g.focus)) return g.focus;
  if (window_of(g.main)) return g.main;
  return 0;
}

bool down(uint32_t vk) {
  return vk < 256 && (g.keys[vk] & 0x80);
}

// Builds the wParam of the mouse messages from the game's view of the keys, so a Shift or Control
// kept from the game does not show here.
uint32_t key_flags() {
  uint32_t f = 0;
  if (g.buttons & 1) f |= 0x1;
  if (g.buttons & 2) f |= 0x2;
  if (down(VK_SHIFT)) f |= 0x4;
  if (down(VK_CONTROL)) f |= 0x8;
  if (g.buttons & 4) f |= 0x10;
  return f;
}

// The mask keeps a negative x from spilling its sign bits into y. With x 10 and y 20 the result is
// 0x0014000A.
uint32_t cursor_lparam() {
  return uint32_t(g.cursor_y) << 16 | (uint32_t(g.cursor_x) & 0xFFFF);
}

void queue_for_target(uint32_t message, uint32_t wparam, uint32_t lparam) {
  const uint32_t t = target();
  if (t) post(t, message, wparam, lparam);
}

// Turns a key event into a message after the host has had its chance at it. Alt and the earlier
// key state are read before the tables change: that makes the release of Alt itself a WM_SYSKEYUP
// and tells a repeat from a first press.
void translate_key(const lx_window_event_t &e) {
  const uint32_t vk = uint32_t(e.code) & 0xFF;
  const bool alt_held = down(VK_MENU);
  const bool was_down = down(vk);
  const bool sys = alt_held || vk == VK_MENU;
  const uint32_t message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (e.down && !e.synthetic) lx_gamepad_note_keyboard();
  // The host's keys see Shift and Control as held even while an in-game menu keeps them from
  // the game.
  g.desktop_keys[vk] = e.down ? 0x80 : 0;
  const int32_t shift = (g.desktop_keys[VK_SHIFT] & 0x80) ? 1 : 0, control = (g.desktop_keys[VK_CONTROL] & 0x80) ? 1 : 0;
  // A key the host takes leaves g.keys as it was; only desktop_keys has recorded it.
  if (lx_hostkeys_filter(message, int32_t(vk), e.repeat ? 1 : 0, shift, control, alt_held)) return;
  g.keys[vk] = e.down ? 0x80 : 0;
  // Repeat count 1 in the low word, scan code in bits 16 to 23, then Alt, previous state and
  // release in bits 29, 30 and 31. Releasing a key with scan code 0x1E without Alt gives
  // 0xC01E0001.
  uint32_t lparam = 1 | (uint32_t(e.scan) & 0xFF) << 16;
  if (sys) lparam |= 0x20000000u;
  if (was_down || !e.down) lparam |= 0x40000000u;
  if (!e.down) lparam |= 0x80000000u;
  queue_for_target(message, vk, lparam);
}

void translate_motion(const lx_window_event_t &e) {
  if (!e.synthetic) {
    if (e.relative)
      lx_gamepad_note_mouse_motion(int32_t(e.dx), int32_t(e.dy));
    else
      lx_gamepad_note_mouse_motion(e.x - g.cursor_x, e.y - g.cursor_y);
  }
  lx_mouse_note(e.relative ? 2 : 1);
  if (e.relative) {
    int32_t x = g.cursor_x, y = g.cursor_y;
    // The copies keep the logical cursor untouched when the state does not accept relative motion;
    // no message is queued then.
    if (!lx_mouse_motion(int32_t(e.dx), int32_t(e.dy), &x, &y)) return;
    g.cursor_x = x, g.cursor_y = y;
    confine_cursor();
    queue_for_target(WM_MOUSEMOVE, key_flags(), cursor_lparam());
    return;
  }
  if (lx_mouse_cursor_virtual()) return;
  int32_t gx = e.x, gy = e.y;
  // A point that does not map to the guest's picture is dropped. With no window open, as injected
  // events may find it, the coordinates are taken as they are.
  if (lx_screen_window_is_open() && !lx_screen_client_to_guest(e.x, e.y, &gx, &gy)) return;
  const int32_t before_x = g.cursor_x, before_y = g.cursor_y;
  g.cursor_x = gx, g.cursor_y = gy;
  confine_cursor();
  // Compared after confining: with a clip rectangle ending at 640, a cursor at 639 pushed to 700
  // stays at 639, and the game gets no message.
  if (g.cursor_x == before_x && g.cursor_y == before_y) return;
  gx = g.cursor_x, gy = g.cursor_y;
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  // The overlay is asked after the cursor has moved, so a motion it takes still changes the
  // logical position.
  if (calls->pointer_move && calls->pointer_move(gx, gy)) return;
  queue_for_target(WM_MOUSEMOVE, key_flags(), cursor_lparam());
}

void translate_button(const lx_window_event_t &e) {
  uint32_t dn, up, dbl;
  if (e.code == 1)
    dn = WM_LBUTTONDOWN, up = WM_LBUTTONUP, dbl = WM_LBUTTONDBLCLK;
  else if (e.code == 2)
    dn = WM_RBUTTONDOWN, up = WM_RBUTTONUP, dbl = WM_RBUTTONDBLCLK;
  else
    dn = WM_MBUTTONDOWN, up = WM_MBUTTONUP, dbl = WM_MBUTTONDBLCLK;
  lx_mouse_note(3);
  if (e.down && !e.synthetic) lx_gamepad_note_mouse_button();
  // The button bits change before the flags are built and before the overlay is asked. A press
  // message therefore carries its own button, a release does not, and a click taken by the overlay
  // cannot leave a bit stuck.
  const uint32_t bit = e.code == 1 ? 1 : e.code == 2 ? 2 : 4;
  if (e.down)
    g.buttons |= bit;
  else
    g.buttons &= ~bit;
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  if (calls->pointer_button && calls->pointer_button(e.code, e.down, g.cursor_x, g.cursor_y)) return;
  if (!e.down) {
    queue_for_target(up, key_flags(), cursor_lparam());
    return;
  }
  const uint32_t t = target();
  if (!t) return;
  const Window *w = window_of(t);
  const uint32_t now = now_ms();
  if (g.classes[w->class_slot].style & CS_DBLCLKS) {
    // A second press of the same button at the same point counts as a double click up to 499 ms
    // later: presses at 1000 and 1499 pair, 1000 and 1500 do not. The unsigned difference survives
    // a wrap of the clock.
    if (g.click_message == dn && now - g.click_time <= 499 && g.click_x == g.cursor_x &&
        g.click_y == g.cursor_y) {
      post(t, dbl, key_flags(), cursor_lparam());
      // Forgetting the press makes a third quick click start a new pair instead of a second double
      // click.
      g.click_message = 0;
      return;
    }
    g.click_message = dn, g.click_time = now, g.click_x = g.cursor_x, g.click_y = g.cursor_y;
  }
  post(t, dn, key_flags(), cursor_lparam());
}

// The mouse layer learns of the change even when no window can receive messages. The posts stop at
// the first failure, so a full queue never yields a later message of the sequence without the
// earlier ones.
void translate_focus(const lx_window_event_t &e) {
  if (!e.down) open_press_reset(&g.open_press);
  lx_mouse_set_focus(e.down);
  const uint32_t t = target();
  if (!t) return;
  if (!post(t, WM_ACTIVATEAPP, e.down ? 1 : 0, 0)) return;
  if (!post(t, WM_ACTIVATE, e.down ? 1 : 0, 0)) return;
  post(t, e.down ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void translate_event(const lx_window_event_t &e) {
  switch (e.kind) {
    case LX_EV_QUIT:
      lx_shutdown_request(e.code == 1 ? LX_SHUTDOWN_ALT_F4 : LX_SHUTDOWN_CLOSE_BUTTON);
      break;
    case LX_EV_KEY:
      translate_key(e);
      break;
    case LX_EV_CHAR: {
      const lx_overlay_calls_t *calls = lx_overlay_calls();
      const bool running = calls->features_running && calls->features_running();
      // Only codes up to 127 are offered to the in-game menu; others go straight to the game.
      if (running && e.code <= 127 && calls->menu_char && calls->menu_char(e.code)) break;
      queue_for_target(WM_CHAR, uint32_t(e.code), 1);
      break;
    }
    case LX_EV_MOTION:
      translate_motion(e);
      break;
    case LX_EV_BUTTON:
      translate_button(e);
      break;
    case LX_EV_WHEEL:
      lx_mouse_note(4);
      queue_for_target(WM_MOUSEWHEEL, uint32_t(e.y) << 16 | key_flags(), cursor_lparam());
      break;
    case LX_EV_FOCUS:
      translate_focus(e);
      break;
    default:
      break;
  }
}

// Both bounds 0 means no filtering, otherwise both ends are included.
bool in_filter(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (first <= message && message <= last);
}

void write_msg(uint32_t va, const Msg &m) {
  const uint32_t rec[7] = {m.hwnd, m.message, m.wparam, m.lparam, m.time, uint32_t(m.x), uint32_t(m.y)};
  wr_block(va, rec, sizeof rec);
}

// The common way out for a delivered message: it also ends the run of empty polls that the idle
// limit counts.
uint64_t answer(uint32_t va, const Msg &m) {
  g.empty_polls = 0;
  write_msg(va, m);
  return 1;
}

}  // namespace

extern "C" {

void lx_user32_inject_event(const lx_window_event_t *event) {
  if (event) translate_event(*event);
}

void lx_user32_set_idle_limit(uint32_t count) {
  g_idle_limit = count;
}
void lx_user32_set_ui_loop(lx_user32_ui_loop_t fn) {
  g_ui_loop = fn;
}
int32_t lx_user32_key_held(uint32_t vk) {
  return down(vk) ? 1 : 0;
}

// Takes in the host's events, then answers from the first source that has a match: the queue, the
// posted quit, a window to paint, a due timer. The order matters, since paint and timer messages
// are made up on the spot and would otherwise overtake queued input.
uint64_t u_PeekMessageA(const uint32_t *args, void *) {
  const uint32_t msg_va = args[0], filter = args[1], first = args[2], last = args[3];
  const bool remove = args[4] & 1;
  if (lx_shutdown_state() == LX_SHUTDOWN_REQUESTED && lx_guest_quit_step(lx_guest_eip()) == 2) {
    // The Escape release is answered directly, past the queue and the caller's filters. Its lParam
    // holds repeat count 1, scan code 1 and the two top bits that mark a release.
    write_msg(msg_va, Msg{g.main, WM_KEYUP, VK_ESCAPE, 0xC0010001u, now_ms(), 0, 0});
    return 1;
  }
  if (lx_screen_window_is_open()) {
    // The state is refreshed before the events are drained, so that motion is judged by what the
    // game shows now.
    lx_mouse_update();
    const lx_window_backend_t *b = lx_window_backend();
    lx_window_event_t e;
    while (b->next_event(b, 0, &e) && e.kind != LX_EV_NONE) translate_event(e);
  }
  for (uint32_t i = 0; i < g.count;) {
    const Msg m = queue_at(i);
    if ((filter != 0 && m.hwnd != filter) || !in_filter(m.message, first, last)) {
      ++i;
      continue;
    }
    if (!remove) return answer(msg_va, m);
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
      lx_guest_ui_t ui = {};
      // The probe runs as the key message is handed out, not when it was queued, so a key-down
      // sees the game's windows as they are before the game reacts to it.
      lx_guest_ui_probe(&ui);
      if (m.message == WM_KEYDOWN) {
        open_press_keydown(&g.open_press, int32_t(m.wparam), (m.lparam >> 30) & 1, ui.screen == 3, ui.count);
      } else if (open_press_keyup(&g.open_press, int32_t(m.wparam), ui.count)) {
        lx_log("Linux input", "%s key-up of the press that opened the game's %s kept from it",
               m.wparam == VK_ESCAPE ? "Esc" : "F1", guest_ui_model_class_name(dvh_gva_table(), ui.vtable));
        queue_remove(i);
        // The index stays put because the removal has moved the next entry into this place.
        continue;
      }
    }
    queue_remove(i);
    return answer(msg_va, m);
  }
  const uint32_t now = now_ms();
  // The quit answers to the message range but not to the window filter, as it belongs to no
  // window.
  if (g.quit_posted && in_filter(WM_QUIT, first, last)) {
    if (remove) g.quit_posted = 0;
    return answer(msg_va, Msg{0, WM_QUIT, uint32_t(g.quit_code), 0, now, 0, 0});
  }
  if (in_filter(WM_PAINT, first, last)) {
    for (Window &w : g.windows) {
      if (!w.in_use || !w.needs_paint || !w.visible) continue;
      const uint32_t hwnd = handle_of(&w);
      if (filter != 0 && hwnd != filter) continue;
      // The paint mark is not cleared here, so the same window is reported again until something
      // else clears it.
      return answer(msg_va, Msg{hwnd, WM_PAINT, 0, 0, now, g.cursor_x, g.cursor_y});
    }
  }
  if (in_filter(WM_TIMER, first, last)) {
    for (Timer &t : g.timers) {
      if (!t.in_use || uint64_t(now) < t.due || (filter != 0 && t.hwnd != filter)) continue;
      // The next due time counts from now, so missed periods are not made up: a 50 ms timer due at
      // 100 but seen at 260 is next due at 310. Period 0 is treated as 1.
      t.due = uint64_t(now) + (t.period ? t.period : 1);
      return answer(msg_va, Msg{t.hwnd, WM_TIMER, t.id, t.callback, now, g.cursor_x, g.cursor_y});
    }
  }
  // With a limit of 3 the third empty poll in a row stops the run.
  if (g_idle_limit != 0 && ++g.empty_polls >= g_idle_limit)
    lx_abort(LX_STOP_LIMIT, g.empty_polls, "idle: the guest polls for messages and gets none");
  return 0;
}

// Nothing to translate: WM_CHAR is queued from the backend's own character events, and making it
// from key-downs as well would double the text.
uint64_t u_TranslateMessage(const uint32_t *, void *) {
  return 0;
}

}  // extern "C"
