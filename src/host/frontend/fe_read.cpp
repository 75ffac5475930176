// The reader of the game's menu windows: window and control objects of the game's interface
// library, read word by word from guest memory with page checks, become the scene the painter
// redraws; the game's pictures are borrowed by pointer, never copied. Also the small edits the
// host writes back into a window when the game centres it.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "dvh_edition.h"
#include "dvh_tr.h"
#include "frontend_hd.h"
#include "guest_access.h"
#include "lx_contract.h"
#include "lx_l10n.h"
#include "lx_log.h"

// Turns one guest window into scene records and writes a few layout edits back. read_window opens
// a scene window, reads the control list and sends each shown control, by the class word at its
// start, to a reader that usually adds one widget. A reader returning 0 makes read_window give up
// on the whole window, while a control with nothing to draw returns 1. The fe_reader carries the
// scene, the window class, the list arrows and the selected row's text between these steps. The
// edit functions change the rectangles in guest memory that a later read_window picks up.
int fe_read_rect(uint32_t address, fe_rect *out) {
  uint32_t v[4];
  for (uint32_t k = 0; k < 4; ++k)
    if (!guest_read32(address + 4 * k, &v[k])) return 0;
  *out = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
  return 1;
}

namespace {

// Control classes by address-table slot.
constexpr uint32_t kButton = 162, kPicture = 163, kList = 164, kCheck = 165, kStatic = 166, kSlider = 167,
                   kEdit = 168, kProgress = 169, kHidden = 170;

// Each layout edit logs its first success and stays silent afterwards.
int s_direct_logged = 0, s_controls_logged = 0;

// An unreadable word and a real fallback value look the same to the caller, so code that must tell
// them apart calls guest_read32 itself.
uint32_t word(uint32_t address, uint32_t fallback = 0) {
  uint32_t v = 0;
  return guest_read32(address, &v) ? v : fallback;
}

// The byte at address (fallback when unreadable).
uint32_t byte_at(uint32_t address, uint32_t fallback) {
  uint32_t v = 0;
  // Reads the aligned word around the byte and shifts it down: an address ending in binary 10
  // takes bits 16 to 23.
  if (!guest_read32(address & ~3u, &v)) return fallback;
  return (v >> (8 * (address & 3))) & 0xFF;
}

// Writes left, top, right and bottom in that order, stopping at the first failed write.
bool rect_write(uint32_t address, fe_rect r) {
  const int32_t v[4] = {r.x0, r.y0, r.x1, r.y1};
  for (uint32_t k = 0; k < 4; ++k)
    if (!guest_write32(address + 4 * k, uint32_t(v[k]))) return false;
  return true;
}

// The guest text at the address a word holds, at most limit characters ("" when unreadable).
void text_at(uint32_t address, char *out, size_t size) {
  out[0] = 0;
  // Cuts off whatever a failed read left in the buffer, so callers can use it as a string either
  // way.
  if (address == 0 || !guest_read_string(address, out, size)) out[0] = 0;
}

// The value a control of this class holds in its first word, which is how the readers tell classes
// apart.
uint32_t cls(uint32_t slot) {
  return dvh_gva[slot];
}

// Null when the scene has no widget room left; the readers then return 0 and the window is
// refused.
fe_widget *widget(fe_reader *c, uint8_t kind, int32_t id, fe_rect r) {
  return fe_scene_widget(c->scene, kind, id, r);
}

// The state word at +40 picks one of four picture pointers starting at +44, and its bit 0 says
// whether the picture is keyed.
int read_picture_button(fe_reader *c, uint32_t control, uint32_t flags, int32_t id, fe_rect r) {
  const uint32_t s = word(control + 40);
  const bool enabled = (flags & 2) != 0;
  // Disabled wins over bit 2, which wins over bit 1. An enabled button with state 6 takes picture
  // 2 and gets flags 3; with state 3 it takes picture 1 and gets flags 1.
  const uint32_t p = !enabled ? 3 : (s & 4) ? 2 : (s >> 1) & 1;
  uint32_t picture = 0;
  // A button without a picture for its state adds no widget, and that is not a failure.
  if (!guest_read32(control + 44 + 4 * p, &picture) || picture == 0) return 1;
  fe_widget *w = widget(c, 0, id, r);
  if (w == nullptr) return 0;
  w->flags = uint16_t(enabled ? (s >> 1) & 3 : 4);
  for (int32_t i = 0; i < c->arrow_count; ++i)
    if (c->arrows[i] == control) {
      // read_window stores each list's arrows in pairs, so an even index gives variant 2 and an
      // odd one variant 3. Other buttons keep variant 0.
      w->variant = uint8_t(2 + (i & 1));
      break;
    }
  if (!set_picture(w, picture, int(s & 1))) return 1;
  // In state 1 the state 0 picture is borrowed as well, but only at the same size, because the
  // widget has one width and height for both.
  if (enabled && !(s & 4) && (s & 2) && w->variant == 0) {
    fe_game_picture normal;
    if (read_image(word(control + 44), &normal) && normal.width == w->picture_w &&
        normal.height == w->picture_h) {
      w->released_picture = normal.pixels;
      w->released_pitch = normal.pitch;
    }
  }
  if (w->variant == 0) fe_labels_button(c, w, control, int32_t(p));
  return 1;
}

int read_check_box(fe_reader *c, uint32_t window, uint32_t control, uint32_t flags, int32_t id, fe_rect r) {
  const uint32_t v = word(control + 40);
  // A disabled check box adds no widget and does not fail the window.
  if (!(flags & 2)) return 1;
  fe_widget *w = widget(c, 1, id, r);
  if (w == nullptr) return 0;
  // Bit 0 stays in place and bit 1 moves to bit 3, so a state of 3 becomes flags 9.
  w->flags = uint16_t((v & 1) | ((v & 2) << 2));
  // In window class 4, check box 1024 borrows the picture of check box 1023 for the same state
  // when its own cannot be read.
  if (!set_picture(w, word(control + 44 + 4 * (v & 3)), 0) && c->window_class.kind == 4 && id == 1024) {
    const uint32_t other = find_control(window, 1023, cls(kCheck));
    if (other != 0) set_picture(w, word(other + 44 + 4 * (v & 3)), 0);
  }
  return 1;
}

int read_slider(fe_reader *c, uint32_t control, int32_t id, fe_rect r) {
  const uint32_t f = word(control + 36), positions = word(control + 44), thumb = word(control + 64);
  const uint32_t thumb_w_word = thumb ? word(thumb + 8) : 0;
  // The thumb picture's width sits at +8, as in read_picture_object. Widths outside 1 to 64, or no
  // thumb at all, count as 10 so that the thumb's position can still be worked out.
  const int32_t thumb_w = thumb_w_word >= 1 && thumb_w_word <= 64 ? int32_t(thumb_w_word) : 10;
  fe_widget *w = widget(c, 2, id, r);
  if (w == nullptr) return 0;
  w->positions = int32_t(positions);
  // While bit 2 is set the thumb follows the pixel position at +40; otherwise it stands at the
  // value at +48 among the slider's positions.
  w->thumb_x = (f & 4)
                   ? fe_slider_drag_x(r.x0, r.x1, thumb_w, int32_t(word(control + 40)))
                   : fe_slider_thumb_x(r.x0, r.x1, thumb_w, int32_t(word(control + 48)), int32_t(positions));
  // Bits 1 and 2 both end up as flag 2, and bit 0 is kept: 4 gives 2, 5 gives 3.
  w->flags = uint16_t((f & 6) ? (f & 1) | 2 : f & 1);
  set_picture(w, thumb, 0);
  return 1;
}

int read_static(fe_reader *c, uint32_t window, uint32_t control, int32_t id, fe_rect r) {
  char text[512];
  text_at(word(control + 40), text, sizeof text);
  // A label without a replacement keeps the game's own text.
  if (const char *t = l10n_label(text)) snprintf(text, sizeof text, "%s", t);
  // This label is recognised by its place beside check box 1024, since its text may be empty. With
  // the box's top at 100, a label whose centre lies from 97 to 118 and whose left edge is not left
  // of the box gets the translated words.
  if (c->window_class.kind == 4 && (!text[0] || strcmp(text, "Show Subtitles") == 0)) {
    const uint32_t box = find_control(window, 1024, cls(kCheck));
    fe_rect br;
    const int32_t centre = (r.y0 + r.y1) / 2;
    if (box != 0 && fe_read_rect(box + 16, &br) && r.x0 >= br.x0 && centre >= br.y0 - 3 &&
        centre <= br.y0 + 18)
      snprintf(text, sizeof text, "%s", dvh_tr_cp("Audio::Show Subtitles"));
  }
  const uint32_t background = word(control + 68);
  fe_widget *w = widget(c, background == 0 ? 3 : 4, id, r);
  if (w == nullptr) return 0;
  w->framed = background != 0;
  w->text = fe_scene_text(c->scene, text);
  w->text_size = float(byte_at(control + 78, 12));
  w->weight = uint16_t(word(control + 80) & 0xFFFF);
  w->colour = fe_game_colour(word(control + 48));
  uint32_t flags_word = 0;
  // Keeps the low five bits and adds 0x80, so 0x25 becomes 0x85; an unreadable word gives plain
  // 0x80.
  w->text_flags = uint16_t(guest_read32(control + 60, &flags_word) ? (flags_word & 0x1F) | 0x80 : 0x80);
  const uint32_t shadow = word(control + 56);
  // A shadow needs both the word at +64 and an offset from 1 to 8; any other offset leaves the
  // text without one.
  if (word(control + 64) != 0 && shadow >= 1 && shadow <= 8) {
    w->shadow_offset = uint8_t(shadow);
    w->shadow_colour = fe_game_colour(word(control + 52));
  }
  // Zero means a filled background. The fallback of 1 leaves the text unfilled when the byte
  // cannot be read.
  if (byte_at(control + 72, 1) == 0) {
    w->filled = 1;
    w->fill_colour = fe_game_colour(word(control + 44));
  }
  return 1;
}

int read_edit(fe_reader *c, uint32_t control, int32_t id, fe_rect r) {
  char text[512];
  text_at(word(control + 36), text, sizeof text);
  const uint32_t length = uint32_t(strlen(text));
  // Clamped to the length so that text + first stays inside the string: with 5 characters and a
  // first of 9, the widget shows an empty text and chars_shown is 0.
  const uint32_t first = std::min(word(control + 84), length);
  fe_widget *w = widget(c, 6, id, r);
  if (w == nullptr) return 0;
  w->text = fe_scene_text(c->scene, text + first);
  w->text_size = float(byte_at(control + 72, 12));
  w->colour = fe_game_colour(word(control + 60));
  w->text_flags = 0x84;
  w->chars_shown = int32_t(length - first);
  w->flags = 0x40;
  const uint32_t shadow = byte_at(control + 92, 0);
  if (byte_at(control + 96, 0) != 0 && shadow >= 1 && shadow <= 8) {
    w->shadow_offset = uint8_t(shadow);
    w->shadow_colour = fe_game_colour(word(control + 88));
  }
  return 1;
}

int read_list(fe_reader *c, uint32_t control, int32_t id, fe_rect r) {
  const uint32_t begin = word(control + 36), end = word(control + 40), pitch = word(control + 76);
  // Items are 12 bytes each, so the span must divide by 12; together with the size limit this
  // allows at most 100000 items. A list that breaks these bounds refuses the window.
  if (end < begin || (end - begin) % 12 != 0 || end - begin > 1200011 || pitch < 1 || pitch > 200) {
    frontend_hd_report("a list the frontend cannot read");
    return 0;
  }
  fe_widget *w = widget(c, 5, id, r);
  if (w == nullptr) return 0;
  w->item_total = int32_t((end - begin) / 12);
  // A negative first row counts as 0, which keeps the item addresses below from going under begin.
  w->top = std::max(0, int32_t(word(control + 64)));
  w->selected = int32_t(word(control + 60));
  w->rows = int32_t(word(control + 68));
  w->row_pitch = int32_t(pitch);
  const uint32_t bar = word(control + 72);
  w->bar_width = bar >= 1 && bar <= 64 ? int32_t(bar) : 16;
  w->text_size = float(byte_at(control + 108, 12));
  w->colour = fe_game_colour(word(control + 104));
  w->highlight_colour = fe_game_colour(word(control + 100));
  w->text_flags = 0x80;
  const uint32_t shadow = word(control + 124);
  if (shadow >= 1 && shadow <= 8) {
    w->shadow_offset = uint8_t(shadow);
    w->shadow_colour = fe_game_colour(word(control + 120));
  }
  // With bit 2 or 3 set, the scroll bar takes the rightmost bar_width units of the list; otherwise
  // scroll_rect stays empty.
  if (word(control + 56) & 0xC) w->scroll_rect = {r.x1 - w->bar_width, r.y0, r.x1, r.y1};
  w->first_item = c->scene->item_count;
  // fe_list_shown works from item_total, top and rows, so those must be set before this call. Only
  // these rows' texts enter the scene: item first_item is row top, not row 0.
  const int32_t shown = fe_list_shown(w);
  for (int32_t i = 0; i < shown; ++i) {
    char text[512];
    text_at(word(begin + 12 * uint32_t(w->top + i)), text, sizeof text);
    if (!fe_scene_item(c->scene, text)) {
      frontend_hd_report("a list longer than the frontend's text room");
      return 0;
    }
  }
  // The selected row may be scrolled out of view, so its text is read separately from the guest.
  // c->selected changes only when that text could be read.
  if (w->selected >= 0 && w->selected < w->item_total) {
    const uint32_t address = word(begin + 12 * uint32_t(w->selected));
    if (address != 0 && guest_read_string(address, c->selected_text, sizeof c->selected_text)) {
      c->selected = w->selected;
    }
  }
  return 1;
}

int read_picture(fe_reader *c, uint32_t control, int32_t id, fe_rect r) {
  const uint32_t picture = word(control + 36);
  if (picture == 0) return 1;
  // In window classes 6 and 7, picture 1003 is handled by the label code instead of becoming an
  // ordinary picture here.
  if ((c->window_class.kind == 6 || c->window_class.kind == 7) && id == 1003)
    return fe_labels_save_picture(c, control, r);
  const uint32_t keyed = byte_at(control + 32, 1);
  fe_widget *w = widget(c, 7, id, r);
  if (w == nullptr) return 0;
  // Only a picture that was read and has the id -1 goes on to the title handling.
  if (set_picture(w, picture, int(keyed)) && id == -1) fe_labels_title(c, w);
  return 1;
}

}  // namespace

// Swaps the lowest and third bytes and drops the top one: 0x112233 becomes 0x332211.
uint32_t fe_game_colour(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Up to 20000 pixels each one is hashed; larger pictures are sampled every fifth row and column to
// keep the cost down.
uint32_t fe_picture_hash(const uint16_t *pixels, int32_t w, int32_t h, int32_t pitch) {
  return fe_hash_pixels(pixels, w, h, pitch, int64_t(w) * h <= 20000 ? 1 : 5);
}

int read_picture_object(uint32_t picture, uint32_t largest, fe_game_picture *out) {
  uint32_t w = 0, h = 0, bits = 0, pitch = 0, pixels = 0;
  if (picture == 0 || !guest_read32(picture + 8, &w) || !guest_read32(picture + 12, &h) ||
      !guest_read32(picture + 16, &bits) || !guest_read32(picture + 20, &pitch) ||
      !guest_read32(picture + 24, &pixels))
    return 0;
  // The pitch is in pixels, not bytes, so it must be at least the width. Requiring at least one
  // pixel each way also lets set_picture read pixel 0.
  if (bits != 16 || pixels == 0 || w < 1 || w > largest || h < 1 || h > largest || pitch < w) return 0;
  // The last row needs only its w pixels, not a full pitch: width 640, height 2 and pitch 648 need
  // (648 + 640) * 2 = 2576 bytes. The sum is 64-bit because the pitch has no upper limit here.
  const uint64_t bytes = (uint64_t(pitch) * (h - 1) + w) * 2;
  // The whole pixel range must be readable before a host pointer to it is made, as later users
  // read through it without page checks.
  if (bytes > 0xFFFFFFFFu || !guest_readable(pixels, uint32_t(bytes))) return 0;
  *out = {reinterpret_cast<const uint16_t *>(g_mem_base + pixels), int32_t(w), int32_t(h), int32_t(pitch)};
  return 1;
}

int read_image(uint32_t picture, fe_game_picture *out) {
  return read_picture_object(picture, 4096, out);
}

// On failure the widget is left untouched, so a caller may try another picture.
int set_picture(fe_widget *w, uint32_t picture, int keyed) {
  fe_game_picture p;
  if (!read_image(picture, &p)) return 0;
  w->picture = p.pixels;
  w->picture_w = p.width;
  w->picture_h = p.height;
  w->picture_pitch = p.pitch;
  // The top left pixel is stored as the key colour even when keyed is 0.
  w->key_colour = p.pixels[0];
  w->keyed = uint8_t(keyed ? 1 : 0);
  w->picture_hash = fe_picture_hash(p.pixels, p.width, p.height, p.pitch);
  return 1;
}

int read_controls(uint32_t window, uint32_t *out, int32_t *count) {
  uint32_t begin = 0, end = 0;
  // The limit and the division by 4 allow at most 160 controls, and out must have room for them.
  if (!guest_read32(window + 32, &begin) || !guest_read32(window + 36, &end) || end < begin ||
      (end - begin) % 4 != 0 || end - begin > 643 || !guest_readable(begin, end - begin))
    return 0;
  *count = int32_t((end - begin) / 4);
  // The results can be ignored because the whole range was checked above.
  for (int32_t i = 0; i < *count; ++i) guest_read32(begin + 4 * uint32_t(i), &out[i]);
  return 1;
}

uint32_t find_control(uint32_t window, int32_t id, uint32_t method_table) {
  uint32_t controls[FRONTEND_MAX_CONTROLS];
  int32_t count = 0;
  if (!read_controls(window, controls, &count)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = controls[i];
    if (c == 0 || int32_t(word(c + 12)) != id) continue;
    // A control with the right id but another class does not end the search. A method_table of 0
    // accepts any class.
    if (method_table == 0 || word(c) == method_table) return c;
  }
  return 0;
}

// Finds the first shown static text at or right of x whose centre lies from 3 above y to 18 below
// it, the same tolerance as in read_static.
uint32_t row_label(uint32_t window, int32_t x, int32_t y) {
  uint32_t controls[FRONTEND_MAX_CONTROLS];
  int32_t count = 0;
  if (!read_controls(window, controls, &count)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = controls[i];
    fe_rect r;
    if (c == 0 || word(c) != cls(kStatic) || !(word(c + 8) & 4) || !fe_read_rect(c + 16, &r)) continue;
    const int32_t centre = (r.y0 + r.y1) / 2;
    if (r.x0 >= x && centre >= y - 3 && centre <= y + 18) return c;
  }
  return 0;
}

int hide(uint32_t control) {
  uint32_t flags = 0;
  if (control == 0 || !guest_read32(control + 8, &flags)) return 0;
  // Clears bits 1 and 2, so flags 7 become 1 and read_window then skips the control.
  return guest_write32(control + 8, flags & ~6u);
}

void move_by(uint32_t control, int32_t dy) {
  fe_rect r;
  if (control == 0 || !fe_read_rect(control + 16, &r)) return;
  rect_write(control + 16, fe_rect_offset(r, 0, dy));
}

// Moves the controls first and the window last. Once moved, the window's left edge is where
// fe_layout_direct_dx wants it, so another call gets 0 and changes nothing.
void edit_direct_load(uint32_t window, fe_rect rect) {
  const int32_t dx = fe_layout_direct_dx(rect.x0, rect.x1);
  if (dx == 0) return;
  uint32_t controls[FRONTEND_MAX_CONTROLS];
  int32_t count = 0;
  if (read_controls(window, controls, &count))
    for (int32_t i = 0; i < count; ++i) {
      fe_rect r;
      if (controls[i] != 0 && fe_read_rect(controls[i] + 16, &r) &&
          !rect_write(controls[i] + 16, fe_rect_offset(r, dx, 0)))
        return;
    }
  if (!rect_write(window + 16, fe_rect_offset(rect, dx, 0))) return;
  if (!s_direct_logged) {
    s_direct_logged = 1;
    lx_log("frontend", "Direct Load: the window moved %d units left for the level's picture", -dx);
  }
}

void edit_controls(uint32_t window, fe_rect rect) {
  // Only the 320 by 200 window is enlarged. Writing back 560 by 350 makes a repeated call return
  // here instead of scaling twice.
  if (rect.x1 - rect.x0 != 320 || rect.y1 - rect.y0 != 200) return;
  uint32_t controls[FRONTEND_MAX_CONTROLS];
  int32_t count = 0;
  if (!read_controls(window, controls, &count)) return;
  const fe_rect grown = fe_controls_window(rect, 640, 480);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = controls[i];
    fe_rect r;
    if (c == 0 || !fe_read_rect(c + 16, &r)) continue;
    const uint32_t k = word(c);
    // Buttons, pictures and check boxes keep plain scaling; other controls follow the widened
    // label columns.
    const int wide = k == cls(kButton) || k == cls(kPicture) || k == cls(kCheck);
    // Controls hold screen positions, so they are made relative to the window, scaled and placed
    // again. For a window at 160,140 the grown one starts at 40,65, and a left edge of 254 becomes
    // 94, then 165, then 205.
    const fe_rect moved = fe_controls_rect(fe_rect_offset(r, -rect.x0, -rect.y0), wide);
    if (!rect_write(c + 16, fe_rect_offset(moved, grown.x0, grown.y0))) return;
  }
  if (!rect_write(window + 16, grown)) return;
  if (!s_controls_logged) {
    s_controls_logged = 1;
    lx_log("frontend",
           "Controls: laid out %.1fx larger with wider label columns, %u controls moved (%d,%d-%d,%d)", 1.75,
           unsigned(count), grown.x0, grown.y0, grown.x1, grown.y1);
  }
}

int read_window(fe_reader *c, uint32_t window, int front) {
  fe_rect wr;
  if (!fe_read_rect(window + 16, &wr)) return 0;
  fe_scene *scene = c->scene;
  fe_window *sw = fe_scene_window(scene, c->window_class.kind, wr);
  if (sw == nullptr) return 0;
  if (c->window_class.kind == 1) {
    fe_game_picture art;
    // Other sizes are refused, because the hash below reads exactly 640 by 480 pixels.
    if (!read_image(word(window + 44), &art) || art.width != 640 || art.height != 480) {
      frontend_hd_report("the main screen's art cannot be read");
      return 0;
    }
    scene->backdrop = art.pixels;
    scene->backdrop_pitch = art.pitch;
    scene->backdrop_hash = fe_hash_pixels(art.pixels, 640, 480, art.pitch, 7);
    fe_labels_footer(scene);
  }
  // A window behind the front one, or one of class 0, keeps its frame but gets no widgets.
  if (front && c->window_class.kind != 0) {
    uint32_t controls[FRONTEND_MAX_CONTROLS];
    int32_t count = 0;
    if (!read_controls(window, controls, &count)) return 0;
    c->arrow_count = 0;
    c->selected = -1;
    for (int32_t i = 0; i < count; ++i)
      if (controls[i] != 0 && word(controls[i]) == cls(kList) && c->arrow_count <= 6) {
        // Arrows are gathered in a pass of their own, since an arrow button may come before its
        // list. The limit of 6 leaves room for both entries of a pair, eight in all.
        c->arrows[c->arrow_count++] = word(controls[i] + 48);
        c->arrows[c->arrow_count++] = word(controls[i] + 52);
      }
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t control = controls[i];
      uint32_t k = 0, flags = 0, id = 0;
      fe_rect r;
      if (!guest_read32(control, &k) || !guest_read32(control + 8, &flags) ||
          !guest_read32(control + 12, &id) || !fe_read_rect(control + 16, &r))
        return 0;
      if (!(flags & 4)) continue;
      int ok = 1;
      if (k == cls(kButton))
        ok = read_picture_button(c, control, flags, int32_t(id), r);
      else if (k == cls(kCheck))
        ok = read_check_box(c, window, control, flags, int32_t(id), r);
      else if (k == cls(kSlider))
        ok = read_slider(c, control, int32_t(id), r);
      else if (k == cls(kStatic))
        ok = read_static(c, window, control, int32_t(id), r);
      else if (k == cls(kEdit))
        ok = read_edit(c, control, int32_t(id), r);
      else if (k == cls(kList))
        ok = read_list(c, control, int32_t(id), r);
      else if (k == cls(kPicture))
        ok = read_picture(c, control, int32_t(id), r);
      else if (k == cls(kProgress)) {
        // A progress bar refuses the whole window, while an unknown class is counted and left out
        // and a hidden one is passed over silently.
        frontend_hd_report("a progress bar");
        return 0;
      } else if (k != cls(kHidden)) {
        frontend_hd_count_line("a control the frontend does not know is not drawn: %s",
                               "its window stays HD");
      }
      if (!ok) return 0;
    }
    if (c->window_class.kind == 10) {
      fe_widget *photo = widget(c, 7, 1003, fe_layout_direct_photo(wr, 0));
      if (photo == nullptr) return 0;
      photo->variant = 2;
      fe_labels_level_picture(c, photo);
    }
    // A width above 320 shows that edit_controls has enlarged the window: 560 / 320 gives the 1.75
    // the texts must follow.
    if (c->window_class.kind == 5 && wr.x1 - wr.x0 > 320)
      fe_controls_polish(scene, sw, float((wr.x1 - wr.x0) / 320.0));
  }
  // Runs after the widgets are in, because the plate is grown around them.
  fe_scene_finish_window(scene, sw);
  return 1;
}
