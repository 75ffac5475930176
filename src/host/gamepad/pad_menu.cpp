/*
 * Turns pad input into the mouse, key and overlay requests that drive the game's menus, and into
 * host keys during gameplay. Each loop polls the pads, filters the stick chord, and hands buttons
 * and state to gamepad_ui_step, which probes the game's screen and picks a mode: 0 nothing, 1
 * gameplay, 2 menu; gamepad_ui_video sets mode 3. In a menu the window's controls are read afresh
 * from guest memory into a Frame, and focus, pointer and queued mouse steps persist in g_menu
 * between frames. Output leaves through g_host, whose slots are filled with defaults before use.
 */
#include "pad_menu.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "dvh_bindings.h"
#include "dvh_edition.h"
#include "dvh_hos.h"
#include "dvh_time.h"
#include "gm_memory.h"
#include "lx_card.h"
#include "lx_guest_ui.h"
#include "lx_overlay_requests.h"
#include "pad_internal.h"

namespace {

// Classes of the game's windows and controls, as guest-address slots of their method tables.
enum {
  SLOT_BUTTON = 162,
  SLOT_LIST = 164,
  SLOT_BUTTON_B = 165,
  SLOT_SLIDER = 167,
  SLOT_TEXT = 168,
  SLOT_LABEL = 170,
  SLOT_CONTROLS_WND = 176,
  SLOT_SAVE_WND = 179,
};
// The kind decides how a target answers: sliders take left and right as a drag, rows take up and
// down as a change of selection, and an empty text field of the save window gets a time stamp
// typed in.
enum { KIND_BUTTON = 0, KIND_BUTTON_B = 1, KIND_SLIDER = 2, KIND_ROW = 3, KIND_TEXT = 4, KIND_LABEL = 5 };
enum { FLAG_ACTIVE = 0x2, FLAG_SHOWN = 0x4 };
enum { SAVE_NAME_ID = 1004 };

// ---- Host table with named defaults ------------------------------------------------------

// Named defaults: the host's own overlay, guest UI probe and controls card where they exist,
// nothing done (or 0) for the slots the host UI sets at start-up.
int32_t guest_probe(lx_pad_probe_t *out) {
  // Copies just the three fields the pad rules need out of the guest UI probe; on a failed probe
  // the caller's record is left as it was.
  lx_guest_ui_t ui = {};
  if (!lx_guest_ui_probe(&ui)) return 0;
  *out = {ui.screen, ui.class_kind, ui.window};
  return 1;
}
// The overlay's slot is looked up at each call rather than once, so a function put there after
// start-up is still found, and an empty slot drops the key.
void host_post_key(uint32_t vk) {
  if (lx_overlay_calls()->post_key) lx_overlay_calls()->post_key(vk);
}
void no_key(uint32_t) {}
void no_mouse(int32_t, int32_t, int32_t) {}
void no_cursor_set(int32_t, int32_t) {}
int32_t no_game_cursor(int32_t *, int32_t *) {
  return 0;
}
int32_t menu_visible() {
  return lx_overlay_calls()->menu_visible ? lx_overlay_calls()->menu_visible() : 0;
}
int32_t menu_open() {
  return lx_overlay_calls()->menu_open ? lx_overlay_calls()->menu_open() : 0;
}
void no_debug_pad(uint32_t, uint32_t) {}
void no_action() {}
void toggle_minimap(const char *source) {
  if (lx_overlay_calls()->toggle_minimap) lx_overlay_calls()->toggle_minimap(source);
}
void clock_local_time(char *out, uint32_t size) {
  const time_t t = time(nullptr);
  struct tm local;
  // strftime returns 0 when the text does not fit, and the buffer is then undefined, so both
  // failures end in an empty string and nothing gets typed. The format needs 17 bytes with its
  // terminator.
  if (!localtime_r(&t, &local) || strftime(out, size, "%Y-%m-%d %H:%M", &local) == 0) out[0] = '\0';
}

lx_pad_host_t g_host;

// Works on a copy and fills each null slot, so the code below can call through g_host without
// testing pointers. A null table gives the defaults throughout, which also undoes an earlier
// table.
void fill_host(const lx_pad_host_t *h) {
  lx_pad_host_t d = {};
  if (h) d = *h;
  if (!d.probe) d.probe = guest_probe;
  if (!d.post_key) d.post_key = host_post_key;
  if (!d.post_key_up) d.post_key_up = no_key;
  if (!d.post_char) d.post_char = no_key;
  if (!d.post_mouse) d.post_mouse = no_mouse;
  if (!d.cursor_set) d.cursor_set = no_cursor_set;
  if (!d.game_cursor) d.game_cursor = no_game_cursor;
  if (!d.overlay_request) d.overlay_request = overlay_request;
  if (!d.debug_menu_visible) d.debug_menu_visible = menu_visible;
  if (!d.debug_menu_open_menu) d.debug_menu_open_menu = menu_open;
  if (!d.debug_menu_pad) d.debug_menu_pad = no_debug_pad;
  if (!d.debug_menu_show_objective) d.debug_menu_show_objective = no_action;
  if (!d.card_shown) d.card_shown = lx_card_shown;
  if (!d.hint) d.hint = lx_card_hint;
  if (!d.chord_action) d.chord_action = toggle_minimap;
  if (!d.local_time) d.local_time = clock_local_time;
  g_host = d;
}

// Runs during static initialisation, so the table is usable even if lx_gamepad_set_host is not
// called.
struct HostInit {
  HostInit() { fill_host(nullptr); }
} g_host_init;

// ---- Menu state -------------------------------------------------------------------------

struct pointer_step_t {
  int32_t x, y, move, action, release;
};

struct pad_target_t {
  pad_rect_t rect;
  uint8_t kind;
  uint32_t control;
  int32_t row;
  int32_t list;  // index of its list for rows, else -1
};

// A list as read this frame: control, up and down are guest addresses, rect leaves out the scroll
// bar, and top is the index of the first row in view.
struct pad_list_t {
  uint32_t control, up, down;
  pad_rect_t rect;
  int32_t top, visible, count, row_height, selected;
};

// What must outlive a frame. Focus is kept as a control address plus a row, not as a target index,
// because the targets are rebuilt every frame. focused and pointer_free exclude each other: moving
// the pointer with the right stick drops the focus, and focusing a target ends the free pointer.
struct pad_menu_t {
  uint32_t window;
  uint32_t focus_control;
  int32_t focus_row;
  uint32_t focused;
  uint32_t initial_pending;
  uint32_t repeat_reset;
  int32_t last_direction;
  pad_repeat_t repeat;
  pointer_step_t queue[PAD_QUEUE_MAX];
  int32_t queue_count, queue_next;
  uint32_t button_down;
  uint32_t stamped_window;
  float pointer_x, pointer_y;
  uint32_t pointer_free;
};

// Both directions start at -1, meaning none; a plain zeroed record would not say that.
constexpr pad_menu_t kMenuAtStart = {0, 0, 0, 0, 0, 0, -1, {-1, 0}, {}, 0, 0, 0, 0, 0.0f, 0.0f, 0};
pad_menu_t g_menu = kMenuAtStart;
pad_ui_t g_ui;
pad_chord_t g_chord;
uint32_t g_chord_fired;
uint64_t g_ui_previous;
int32_t g_ui_seen;

struct Frame {
  pad_target_t targets[PAD_TARGETS_MAX];
  int32_t target_count = 0;
  pad_list_t lists[PAD_LISTS_MAX];
  int32_t list_count = 0;
  uint32_t window_class = 0;
};

// The checked way into guest memory: a bad address yields 0 instead of a fault, and memcpy avoids
// any demand on alignment.
int32_t rd32(uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p) {
    *out = 0;
    return 0;
  }
  memcpy(out, p, 4);
  return 1;
}
// An unreadable word reads as 0. A control that has gone away thus shows no flags and an empty
// rectangle, and drops out of the targets.
uint32_t u32_at(uint32_t address) {
  uint32_t v = 0;
  rd32(address, &v);
  return v;
}
int32_t i32_at(uint32_t address) {
  return (int32_t)u32_at(address);
}

// A slot that resolves to 0 matches nothing; otherwise a zero method table word would pass for
// that class.
bool class_is(uint32_t vtable, uint32_t slot) {
  const uint32_t va = dvh_gva_or_canonical(slot);
  return va != 0 && vtable == va;
}

pad_rect_t rect_of(uint32_t control) {
  return {i32_at(control + 0x10), i32_at(control + 0x14), i32_at(control + 0x18), i32_at(control + 0x1C)};
}
bool rect_empty(const pad_rect_t &r) {
  return r.x1 <= r.x0 || r.y1 <= r.y0;
}
int32_t centre_x(const pad_rect_t &r) {
  return (r.x0 + r.x1) / 2;
}
int32_t centre_y(const pad_rect_t &r) {
  return (r.y0 + r.y1) / 2;
}

// The text of a text field: 1 with the text, 0 when unreadable.
int32_t text_of(uint32_t control, char *out, size_t size) {
  out[0] = '\0';
  const uint32_t address = u32_at(control + 0x24);
  if (!address) return 0;
  const char *s = gp_string(address, 64);
  if (!s) return 0;
  snprintf(out, size, "%s", s);
  return 1;
}
// A field whose text cannot be read counts as empty too.
bool text_empty(uint32_t control) {
  char text[72];
  return !text_of(control, text, sizeof text) || text[0] == '\0';
}

// Moves the cursor and keeps the pointer position in step with it, so a later free move or press
// starts from where the cursor was put.
void set_cursor(int32_t x, int32_t y) {
  g_host.cursor_set(x, y);
  g_menu.pointer_x = (float)x;
  g_menu.pointer_y = (float)y;
}

void type_time_stamp() {
  char stamp[32];
  g_host.local_time(stamp, sizeof stamp);
  for (const char *p = stamp; *p; ++p) g_host.post_char((uint8_t)*p);
}

// Steps are only appended here and gamepad_menu_frame plays one per frame. Both indexes go back to
// 0 once the queue has drained, so it needs no wrap-around; a step that finds it full is dropped.
void queue_step(int32_t x, int32_t y, int32_t move, int32_t action, int32_t release) {
  if (g_menu.queue_count >= PAD_QUEUE_MAX) return;
  g_menu.queue[g_menu.queue_count++] = {x, y, move, action, release};
}

void queue_click(int32_t x, int32_t y) {
  queue_step(x, y, 1, PAD_MOUSE_DOWN, 1);
}

// Reads the window's children into lists and targets; false when the window cannot be read.
bool read_frame(uint32_t window, Frame &f) {
  uint32_t vtable = 0, begin = 0, end = 0;
  if (!rd32(window, &vtable) || !rd32(window + 0x20, &begin) || !rd32(window + 0x24, &end)) return false;
  // The child array holds 4-byte addresses. A multiple of 4 within this limit is at most 640
  // bytes, so n is at most 160, and PAD_CHILDREN_MAX must not be smaller than that.
  if (begin == 0 || begin > end || (end - begin) % 4 != 0 || end - begin > 643) return false;
  const uint32_t n = (end - begin) / 4;
  if (n && !gm_ptr_checked(begin, end - begin, 0)) return false;
  f.window_class = vtable;
  uint32_t children[PAD_CHILDREN_MAX];
  for (uint32_t i = 0; i < n; ++i) children[i] = u32_at(begin + 4 * i);

  // Lists are gathered in a pass of their own, because the second pass must know every list's
  // arrow buttons whatever the order of the children.
  for (uint32_t i = 0; i < n && f.list_count < PAD_LISTS_MAX; ++i) {
    const uint32_t c = children[i];
    uint32_t cls = 0;
    if (!c || !rd32(c, &cls) || !class_is(cls, SLOT_LIST)) continue;
    const pad_rect_t r = rect_of(c);
    if (!(u32_at(c + 0x08) & FLAG_SHOWN) || rect_empty(r)) continue;
    const uint32_t items_begin = u32_at(c + 0x24), items_end = u32_at(c + 0x28);
    const int32_t row_height = i32_at(c + 0x4C), per_page = i32_at(c + 0x44);
    // Items take 12 bytes each; a range that is reversed or no multiple of 12 means the list
    // cannot be trusted this frame, and it yields no rows.
    if (items_end < items_begin || (items_end - items_begin) % 12 != 0) continue;
    if (row_height < 1 || row_height > 200 || per_page < 1 || per_page > 64) continue;
    pad_list_t &l = f.lists[f.list_count++];
    const int32_t bar = i32_at(c + 0x48);
    l.control = c;
    l.up = u32_at(c + 0x30);
    l.down = u32_at(c + 0x34);
    l.rect = r;
    // The scroll bar's strip is taken off the right edge so that row centres fall on the rows. A
    // width outside 1..64 is replaced by 16.
    l.rect.x1 -= bar >= 1 && bar <= 64 ? bar : 16;
    l.count = (int32_t)((items_end - items_begin) / 12);
    l.top = i32_at(c + 0x40);
    if (l.top < 0) l.top = 0;
    // The last page may be short: with 30 items, 10 per page and top 25, only 5 rows are in view.
    // A top beyond the end would go negative and is raised to 0.
    l.visible = per_page < l.count - l.top ? per_page : l.count - l.top;
    if (l.visible < 0) l.visible = 0;
    l.row_height = row_height;
    l.selected = i32_at(c + 0x3C);
  }

  const bool controls_window = class_is(vtable, SLOT_CONTROLS_WND);
  auto add = [&f](const pad_rect_t &r, uint8_t kind, uint32_t control, int32_t row, int32_t list) {
    // Targets past PAD_TARGETS_MAX are left out, so later children lose their place first.
    if (f.target_count < PAD_TARGETS_MAX) f.targets[f.target_count++] = {r, kind, control, row, list};
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = children[i];
    uint32_t cls = 0;
    if (!c || !rd32(c, &cls)) continue;
    const uint32_t flags = u32_at(c + 0x08);
    const pad_rect_t r = rect_of(c);
    if (class_is(cls, SLOT_LIST)) {
      for (int32_t li = 0; li < f.list_count; ++li) {
        const pad_list_t &l = f.lists[li];
        if (l.control != c) continue;
        // Rows have no control of their own: each target carries the list's address and the
        // absolute item index, so focus follows the item and not its place on screen when the list
        // scrolls.
        for (int32_t j = 0; j < l.visible; ++j)
          add({l.rect.x0, l.rect.y0 + j * l.row_height, l.rect.x1, l.rect.y0 + (j + 1) * l.row_height},
              KIND_ROW, c, l.top + j, li);
      }
      continue;
    }
    if (!(flags & FLAG_SHOWN) || rect_empty(r)) continue;
    const bool active = (flags & FLAG_ACTIVE) != 0;
    if (class_is(cls, SLOT_BUTTON)) {
      // A list's arrows are no targets; act_direction clicks them itself when the focus runs past
      // the rows in view.
      bool arrow = false;
      for (int32_t li = 0; li < f.list_count; ++li)
        arrow = arrow || f.lists[li].up == c || f.lists[li].down == c;
      if (active && !arrow) add(r, KIND_BUTTON, c, 0, -1);
    } else if (class_is(cls, SLOT_BUTTON_B)) {
      if (active) add(r, KIND_BUTTON_B, c, 0, -1);
    } else if (class_is(cls, SLOT_SLIDER)) {
      if (active) add(r, KIND_SLIDER, c, 0, -1);
    } else if (class_is(cls, SLOT_TEXT)) {
      add(r, KIND_TEXT, c, 0, -1);
    } else if (class_is(cls, SLOT_LABEL)) {
      if (!active) continue;
      const int32_t id = i32_at(c + 0x0C);
      if (controls_window && id >= 1010 && id <= 1024) continue;
      // A label under a button of its own is reached through that button.
      bool covered = false;
      for (uint32_t k = 0; k < n && !covered; ++k) {
        const uint32_t o = children[k];
        uint32_t ocls = 0;
        if (!o || o == c || !rd32(o, &ocls) || !class_is(ocls, SLOT_BUTTON_B)) continue;
        const uint32_t of = u32_at(o + 0x08);
        if ((of & (FLAG_SHOWN | FLAG_ACTIVE)) != (FLAG_SHOWN | FLAG_ACTIVE)) continue;
        const pad_rect_t orc = rect_of(o);
        const int32_t ox = centre_x(orc), oy = centre_y(orc);
        // The test uses the centre of the button, with right and bottom edges exclusive, so a
        // button that merely overlaps the label's border does not hide it.
        covered = ox >= r.x0 && ox < r.x1 && oy >= r.y0 && oy < r.y1;
      }
      if (!covered) add(r, KIND_LABEL, c, 0, -1);
    }
  }
  return true;
}

// Gives -1 when the focused control has vanished or its row has scrolled out of view; callers then
// choose a focus anew. Targets other than rows are stored with row 0, so the same comparison
// serves them.
int32_t find_focus(const Frame &f) {
  if (!g_menu.focused) return -1;
  for (int32_t i = 0; i < f.target_count; ++i)
    if (f.targets[i].control == g_menu.focus_control && f.targets[i].row == g_menu.focus_row) return i;
  return -1;
}

void focus_target(const pad_target_t &t) {
  g_menu.focused = 1;
  g_menu.pointer_free = 0;
  g_menu.focus_control = t.control;
  g_menu.focus_row = t.row;
  set_cursor(centre_x(t.rect), centre_y(t.rect));
}

// Tries in turn the target under the game's cursor, a list's selected row in view, the first row
// found, and last the topmost target, leftmost among equals. With at least one target the last
// step cannot fail, so pick is valid at the end.
void focus_initial(const Frame &f) {
  if (f.target_count == 0) return;
  int32_t pick = -1;
  int32_t cx = 0, cy = 0;
  if (g_host.game_cursor(&cx, &cy)) {
    for (int32_t i = 0; i < f.target_count && pick < 0; ++i) {
      const pad_rect_t &r = f.targets[i].rect;
      if (cx >= r.x0 && cx < r.x1 && cy >= r.y0 && cy < r.y1) pick = i;
    }
  }
  if (pick < 0) {
    int32_t first_row = -1;
    for (int32_t li = 0; li < f.list_count; ++li) {
      for (int32_t i = 0; i < f.target_count; ++i) {
        const pad_target_t &t = f.targets[i];
        if (t.kind != KIND_ROW || t.list != li) continue;
        if (first_row < 0) first_row = i;
        if (t.row == f.lists[li].selected) pick = i;
      }
    }
    if (pick < 0) pick = first_row;
  }
  if (pick < 0) {
    for (int32_t i = 0; i < f.target_count; ++i) {
      const pad_rect_t &r = f.targets[i].rect;
      if (pick < 0 || r.y0 < f.targets[pick].rect.y0 ||
          (r.y0 == f.targets[pick].rect.y0 && r.x0 < f.targets[pick].rect.x0))
        pick = i;
    }
  }
  focus_target(f.targets[pick]);
}

// The thumb centre of a slider track.
int32_t slider_thumb_x(const pad_rect_t &r, int32_t width, int32_t position, int32_t positions) {
  const int32_t free_width = r.x1 - r.x0 - width;
  if (positions < 2 || free_width <= 0) return r.x0 + width / 2;
  if (position < 0) position = 0;
  if (position > positions - 1) position = positions - 1;
  // The product is taken in 64 bits to avoid overflow. For a track from 100 to 210, thumb width 10
  // and position 5 of 11, the free width is 100 and the centre is 100 + 5 + 500 / 10 = 155.
  return r.x0 + width / 2 + (int32_t)((int64_t)position * free_width / (positions - 1));
}

void slider_step(const pad_target_t &t, int32_t direction) {
  const uint32_t picture = u32_at(t.control + 0x40);
  const int32_t pic_width = picture ? i32_at(picture + 0x08) : 0;
  const int32_t width = pic_width >= 1 && pic_width <= 64 ? pic_width : 10;
  const pad_rect_t &r = t.rect;
  const int32_t x = slider_thumb_x(r, width, i32_at(t.control + 0x30), i32_at(t.control + 0x2C));
  const int32_t y = centre_y(r);
  const int32_t free_width = r.x1 - r.x0 - width;
  // One press moves a tenth of the free width but at least 2 pixels. On a track from 100 to 210
  // with a thumb of 10 that is 10 pixels, so a thumb at 155 goes to 165, held within 105..205.
  const int32_t step = free_width <= 19 ? 2 : free_width / 10;
  int32_t target = x + (direction == PAD_RIGHT ? step : -step);
  const int32_t lo = r.x0 + width / 2, hi = r.x1 - (width + 1) / 2;
  if (target < lo) target = lo;
  if (target > hi) target = hi;
  // The drag is spread over three frames: press on the thumb, move with the button down, release
  // at the target.
  queue_step(x, y, 1, PAD_MOUSE_DOWN, 0);
  queue_step(target, y, 1, PAD_MOUSE_MOVE, 0);
  queue_step(target, y, 1, -1, 1);
}

// Focus moves to the nearest target in the direction; rows of list `skip_list` are no candidates.
void pick_and_focus(const Frame &f, const pad_rect_t &from, int32_t direction, int32_t skip_list) {
  pad_rect_t rects[PAD_TARGETS_MAX];
  int32_t index[PAD_TARGETS_MAX];
  int32_t n = 0;
  for (int32_t i = 0; i < f.target_count; ++i) {
    if (skip_list >= 0 && f.targets[i].kind == KIND_ROW && f.targets[i].list == skip_list) continue;
    rects[n] = f.targets[i].rect;
    index[n++] = i;
  }
  const int32_t best = pad_nav_pick(rects, n, &from, direction);
  if (best < 0) return;
  const pad_target_t *t = &f.targets[index[best]];
  if (t->kind == KIND_ROW) {
    // Entering a list lands on its selected row when that row is in view.
    const pad_list_t &l = f.lists[t->list];
    for (int32_t i = 0; i < f.target_count; ++i)
      if (f.targets[i].kind == KIND_ROW && f.targets[i].list == t->list && f.targets[i].row == l.selected)
        t = &f.targets[i];
  }
  focus_target(*t);
}

void press_at_cursor() {
  // The rounded pointer position stands in when game_cursor returns 0 and leaves x and y alone, as
  // its default does.
  int32_t x = (int32_t)floorf(g_menu.pointer_x + 0.5f), y = (int32_t)floorf(g_menu.pointer_y + 0.5f);
  g_host.game_cursor(&x, &y);
  g_host.post_mouse(PAD_MOUSE_DOWN, x, y);
  g_menu.button_down = 1;
}

void act_direction(const Frame &f, int32_t act) {
  const int32_t at = find_focus(f);
  if (at < 0) {
    focus_initial(f);
    return;
  }
  const pad_target_t &t = f.targets[at];
  if (t.kind == KIND_SLIDER && (act == PAD_LEFT || act == PAD_RIGHT)) {
    slider_step(t, act);
    return;
  }
  if (t.kind == KIND_ROW && (act == PAD_UP || act == PAD_DOWN)) {
    const pad_list_t &l = f.lists[t.list];
    const int32_t row = t.row + (act == PAD_UP ? -1 : 1);
    if (row >= 0 && row < l.count) {
      if (row >= l.top && row < l.top + l.visible) {
        // The focus moves on at once while the click waits in the queue, so the next direction
        // starts from the new row.
        g_menu.focus_row = row;
        const int32_t j = row - l.top;
        queue_click(centre_x(l.rect), l.rect.y0 + j * l.row_height + l.row_height / 2);
        return;
      }
      const uint32_t arrow = act == PAD_UP ? l.up : l.down;
      const pad_rect_t ar = arrow ? rect_of(arrow) : pad_rect_t{0, 0, 0, 0};
      if (arrow && !rect_empty(ar)) {
        // Beyond the rows in view, the first click scrolls and the second lands where the old row
        // was. With top 5, 10 rows in view and focus on 14, an arrow that scrolls by one puts row
        // 15 in that same place, which is why focus_row can already name it.
        queue_click(centre_x(ar), centre_y(ar));
        queue_click(centre_x(t.rect), centre_y(t.rect));
        g_menu.focus_row = row;
        return;
      }
    }
    // Reached at either end of the list, or when it has no usable arrow. Its own rows are skipped,
    // since otherwise the nearest target would be a row of the same list.
    pick_and_focus(f, t.rect, act, t.list);
    return;
  }
  pick_and_focus(f, t.rect, act, t.kind == KIND_ROW ? t.list : -1);
}

void press_a(const Frame &f) {
  const int32_t at = find_focus(f);
  // Without a focus the button either clicks where the free pointer stands or merely sets a first
  // focus; it does not also activate the target chosen.
  if (!g_menu.focused || f.target_count == 0 || at < 0) {
    if (g_menu.pointer_free)
      press_at_cursor();
    else
      focus_initial(f);
    return;
  }
  const pad_target_t &t = f.targets[at];
  const int32_t x = centre_x(t.rect), y = centre_y(t.rect);
  set_cursor(x, y);
  if (t.kind == KIND_ROW) {
    // A row not yet selected gets a plain click, which is complete at once; a press on the
    // selected row is sent as a double click.
    g_host.post_mouse(t.row == f.lists[t.list].selected ? PAD_MOUSE_DOUBLE : PAD_MOUSE_DOWN, x, y);
    g_host.post_mouse(PAD_MOUSE_UP, x, y);
    return;
  }
  if (t.kind == KIND_TEXT && class_is(f.window_class, SLOT_SAVE_WND) && text_empty(t.control)) {
    type_time_stamp();
    return;
  }
  g_host.post_mouse(PAD_MOUSE_DOWN, x, y);
  // Only the press is posted here. gamepad_menu_frame posts the release when the south button
  // comes up, so a button can be held down as with a mouse.
  g_menu.button_down = 1;
}

// Fills the name field once per window, when row 0 of the first list is selected and the field is
// still empty. The window is remembered by address, and it is marked only when the field was
// found, so a later frame can still try.
void stamp_save_window(uint32_t window, const Frame &f) {
  if (!class_is(f.window_class, SLOT_SAVE_WND) || g_menu.stamped_window == window || f.list_count == 0)
    return;
  if (f.lists[0].selected != 0) return;
  for (int32_t i = 0; i < f.target_count; ++i) {
    const pad_target_t &t = f.targets[i];
    if (t.kind != KIND_TEXT || i32_at(t.control + 0x0C) != SAVE_NAME_ID || !text_empty(t.control)) continue;
    g_menu.stamped_window = window;
    type_time_stamp();
    return;
  }
}

}  // namespace

extern "C" {

void lx_gamepad_set_host(const lx_pad_host_t *host) {
  fill_host(host);
}

pad_ui_t *lx_gamepad_ui_state(void) {
  return &g_ui;
}

// Returns menu, mode, chord and timing state to their start; the host table stays as set.
void gamepad_ui_reset(void) {
  g_menu = kMenuAtStart;
  g_ui = pad_ui_t{};
  g_chord = pad_chord_t{};
  g_chord_fired = 0;
  g_ui_previous = 0;
  g_ui_seen = 0;
}

// Run for each new window or entry into menu mode. Queued steps are dropped because their
// coordinates belong to the old window; stamped_window is left alone, so the same window is not
// stamped twice.
void gamepad_menu_reset(void) {
  g_menu.repeat_reset = 1;
  g_menu.queue_count = g_menu.queue_next = 0;
  g_menu.focused = 0;
  g_menu.initial_pending = 1;
  g_menu.pointer_free = 0;
  g_menu.button_down = 0;
}

void gamepad_menu_forget_focus(void) {
  g_menu.focused = 0;
  // Clearing this too keeps the next pad frame from grabbing the cursor by itself; a direction or
  // the south button then sets the focus through focus_initial.
  g_menu.initial_pending = 0;
  g_menu.pointer_free = 0;
}

uint32_t gamepad_menu_pointer_free(void) {
  return g_menu.pointer_free;
}

uint32_t gamepad_menu_focus(void) {
  return pad_layer().on && lx_gamepad_device() == 1 && g_ui.mode == 2 && !g_menu.pointer_free ? 1 : 0;
}

void gamepad_menu_frame(const lx_gamepad_state_t *state, uint32_t held, uint32_t pressed, uint32_t released,
                        uint32_t pad_in_use, uint32_t now, float dt, float stick_dz) {
  lx_pad_probe_t probe = {};
  if (!g_host.probe(&probe) || probe.window == 0) return;
  Frame f;
  if (!read_frame(probe.window, f)) return;

  if (probe.window != g_menu.window) {
    g_menu.window = probe.window;
    gamepad_menu_reset();
  } else if (g_menu.queue_count > 0) {
    // A frame that plays a queued step does nothing else, so the game sees one mouse step at a
    // time and the targets are read again before new input is acted on.
    const pointer_step_t &s = g_menu.queue[g_menu.queue_next++];
    if (s.move) set_cursor(s.x, s.y);
    if (s.action != -1) g_host.post_mouse(s.action, s.x, s.y);
    if (s.release) g_host.post_mouse(PAD_MOUSE_UP, s.x, s.y);
    if (g_menu.queue_next >= g_menu.queue_count) g_menu.queue_count = g_menu.queue_next = 0;
    return;
  } else if (g_menu.button_down && (released & LX_PAD_SOUTH)) {
    int32_t x = (int32_t)floorf(g_menu.pointer_x + 0.5f), y = (int32_t)floorf(g_menu.pointer_y + 0.5f);
    g_host.game_cursor(&x, &y);
    g_host.post_mouse(PAD_MOUSE_UP, x, y);
    g_menu.button_down = 0;
  }

  if (pressed & (LX_PAD_EAST | LX_PAD_START)) {
    g_host.post_key(27);
    return;
  }

  bool chose_initial = false;
  if (pad_in_use) {
    if (g_menu.initial_pending && f.target_count > 0) {
      g_menu.initial_pending = 0;
      focus_initial(f);
      chose_initial = true;
    }
    stamp_save_window(probe.window, f);
  }

  const int32_t d = pad_nav_direction(held, g_menu.last_direction, state->left_x, state->left_y);
  g_menu.last_direction = d;
  // Without this a direction still held from the previous window would move the focus at once in
  // the new one.
  if (g_menu.repeat_reset) {
    // The direction held at a reset waits the first repeat delay before it acts.
    g_menu.repeat_reset = 0;
    g_menu.repeat.direction = d;
    g_menu.repeat.next = now + PAD_REPEAT_FIRST_MS;
  }
  const int32_t act = pad_repeat_update(&g_menu.repeat, d, now);

  // Comes after the repeat update so that the direction state stays current. The frame that set
  // the first focus takes no further action, and while the button is down neither stick nor
  // directions may move the cursor off the pressed control.
  if (chose_initial || g_menu.button_down) return;

  float rx = 0.0f, ry = 0.0f;
  pad_stick_shape(&rx, &ry, state->right_x, state->right_y, stick_dz + 0.05f);
  const float m = sqrtf(rx * rx + ry * ry);
  if (m > 0.0f && dt > 0.0f) {
    // A free move begins at the game's own cursor, if known. After that the position is kept in
    // floats, so that slow movement adds up instead of being lost to rounding.
    if (!g_menu.pointer_free) {
      int32_t cx = 0, cy = 0;
      if (g_host.game_cursor(&cx, &cy)) {
        g_menu.pointer_x = (float)cx;
        g_menu.pointer_y = (float)cy;
      }
    }
    g_menu.focused = 0;
    g_menu.pointer_free = 1;
    // rx / m and ry / m give the direction and the curve gives the pace. A curve value of 0.5 over
    // a 60th of a second moves 0.5 * 420 / 60 = 3.5 pixels.
    const float speed = pad_look_curve(m) * 420.0f * dt;
    g_menu.pointer_x += rx / m * speed;
    g_menu.pointer_y += ry / m * speed;
    g_host.cursor_set((int32_t)floorf(g_menu.pointer_x + 0.5f), (int32_t)floorf(g_menu.pointer_y + 0.5f));
  }

  if (act >= 0) act_direction(f, act);
  if (pressed & LX_PAD_SOUTH) press_a(f);
}

void gamepad_ui_overlay_changed(pad_ui_t *ui, uint32_t buttons) {
  // Edges restart from the buttons down now, so that the press which changed the overlay is not
  // taken as a new press by what is shown next.
  pad_edges_reset(&ui->edges, buttons);
}

void lx_gamepad_overlay_changed(void) {
  pad_layer_t &l = pad_layer();
  if (!l.on) return;
  gamepad_ui_overlay_changed(&g_ui, pad_buttons_with_trigger_hold(
                                        &l.state, &l.latches, (float)l.settings.trigger_deadzone / 100.0f));
}

void gamepad_ui_video(pad_ui_t *ui, uint32_t buttons) {
  // Mode 3 is one gamepad_ui_step does not choose, so its first run after a video sees a change of
  // mode and resets the edges again.
  if (ui->mode != 3) {
    pad_edges_reset(&ui->edges, buttons);
    ui->mode = 3;
    ui->screen = 0;
  }
  uint32_t pressed = 0;
  pad_edges_update(&ui->edges, buttons, &pressed);
  if (pressed & (LX_PAD_SOUTH | LX_PAD_EAST | LX_PAD_START)) g_host.post_key_up(27);
}

void gamepad_ui_step(pad_ui_t *ui, const pad_ui_input_t *input) {
  lx_pad_probe_t probe = {};
  // Window classes 5 and 6 are treated like a failed probe: mode 0, in which the pad drives
  // nothing here.
  const bool probed = g_host.probe(&probe) && probe.class_kind != 5 && probe.class_kind != 6;
  uint32_t mode = 0;
  if (probed) mode = probe.screen == 3 ? 1 : (probe.screen == 1 || probe.screen == 2 ? 2 : 0);
  const uint32_t window = probed ? probe.window : 0;
  // The edges reset before they are updated below, so a button held across a change of screen does
  // not act on the new one.
  if (mode != ui->mode || window != ui->screen) {
    pad_edges_reset(&ui->edges, input->buttons);
    if (mode == 1 && ui->mode != 1) ui->hint_checked = 0;  // once per gameplay stretch
    ui->mode = mode;
    ui->screen = window;
    if (mode == 2) gamepad_menu_reset();
  }

  const uint32_t old_held = ui->edges.held;
  uint32_t pressed = 0;
  const uint32_t held = pad_edges_update(&ui->edges, input->buttons, &pressed);
  const uint32_t released = old_held & ~held;
  const dvh_gamepad_settings_t *s = input->settings;

  // The debug menu takes the pad ahead of menus and gameplay, and both branches return so that no
  // press acts twice.
  if (g_host.debug_menu_visible()) {
    if (ui->mode == 0) return;
    if (g_host.debug_menu_open_menu() == 2 && (pressed & LX_PAD_DPLEFT) && dvh_pad_control_free(s, 13)) {
      g_host.overlay_request(PAD_OVERLAY_HINT, "D-pad Left");
      return;
    }
    g_host.debug_menu_pad(held, pressed);
    return;
  }

  if (ui->mode == 2) {
    gamepad_menu_frame(&input->state, held, pressed, released, input->pad_in_use, input->now,
                       input->dt < 0.1f ? input->dt : 0.1f, input->stick_dz);
    return;
  }
  if (ui->mode != 1) return;

  if (g_host.card_shown()) {
    const uint32_t close = pressed & (LX_PAD_EAST | LX_PAD_BACK | LX_PAD_START);
    // When several closing buttons go down together the name passed on is chosen in the order B,
    // Menu, View, and one request is sent.
    if (close)
      g_host.overlay_request(PAD_OVERLAY_CLOSE, (close & LX_PAD_EAST)    ? "B"
                                                : (close & LX_PAD_START) ? "Menu"
                                                                         : "View");
    else if ((pressed & LX_PAD_DPLEFT) && dvh_pad_control_free(s, 13))
      g_host.overlay_request(PAD_OVERLAY_HINT, "D-pad Left");
    else if ((pressed & LX_PAD_DPRIGHT) && dvh_pad_control_free(s, 14))
      g_host.overlay_request(PAD_OVERLAY_OBJECTIVES, "D-pad Right");
    return;
  }

  if (pressed & LX_PAD_START) g_host.post_key(27);
  if (pressed & LX_PAD_BACK)
    g_host.overlay_request(PAD_OVERLAY_CONTROLS, "View");
  else if (!ui->hint_checked)
    ui->hint_checked = g_host.hint() ? 1 : 0;
  if (pad_bound(s, 0, pressed)) g_host.post_key(32);
  // The d-pad serves these shortcuts only while the settings leave that control free. The chain
  // lets one of them through per step, left before right before down.
  if ((pressed & LX_PAD_DPLEFT) && dvh_pad_control_free(s, 13))
    g_host.overlay_request(PAD_OVERLAY_HINT, "D-pad Left");
  else if ((pressed & LX_PAD_DPRIGHT) && dvh_pad_control_free(s, 14))
    g_host.overlay_request(PAD_OVERLAY_OBJECTIVES, "D-pad Right");
  else if ((pressed & LX_PAD_DPDOWN) && dvh_pad_control_free(s, 12))
    g_host.debug_menu_show_objective();
  if (input->chord_fired && input->chord_action) input->chord_action("L3 + R3");
}

void lx_gamepad_ui_loop(void) {
  lx_gamepad_ui_loop_at(dvh_time_ms(), dvh_counter(), dvh_counter_frequency());
}

void lx_gamepad_ui_loop_at(uint32_t now_ms, uint64_t counter, uint64_t frequency) {
  float dt = 0.0f;
  // The counter is noted even while the layer is off, so the first step after it comes on does not
  // see the whole idle time as dt. The very first call gets 0.
  if (g_ui_seen && frequency) dt = (float)((double)(counter - g_ui_previous) / (double)frequency);
  g_ui_seen = 1;
  g_ui_previous = counter;
  pad_layer_t &l = pad_layer();
  if (!l.on) return;
  lx_gamepad_poll_at(now_ms);
  uint32_t filtered = 0;
  if (pad_chord_update(&g_chord, PAD_CHORD_MASK, l.state.buttons, now_ms, &filtered)) g_chord_fired = 1;
  // Written back into the shared state so that other readers of it get the filtered buttons as
  // well. It must follow the poll, which brings in fresh buttons, and precede the input record
  // built from them.
  l.state.buttons = filtered;

  pad_ui_input_t input = {};
  input.state = l.state;
  input.settings = &l.settings;
  input.buttons =
      pad_buttons_with_trigger_hold(&l.state, &l.latches, (float)l.settings.trigger_deadzone / 100.0f);
  input.now = now_ms;
  input.dt = dt;
  input.pad_in_use = lx_gamepad_device() == 1 ? 1 : 0;
  input.chord_fired = g_chord_fired;
  // A chord counts for this step alone; one completed in a menu or under a card is dropped rather
  // than kept for later gameplay.
  g_chord_fired = 0;
  input.stick_dz = (float)l.settings.stick_deadzone / 100.0f;
  input.chord_action = g_host.chord_action;
  gamepad_ui_step(&g_ui, &input);
}

}  // extern "C"
