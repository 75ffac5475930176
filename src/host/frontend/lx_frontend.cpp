// The spine of the HD menus: the presentation's per-frame hooks, the frame cycle that turns the
// game's 640x480 menu into an HD layer (read the window stack, compare with the last scene,
// repaint what changed, hand layer and pointer over), the override of the game's window
// centring with the corrections written back into its windows, the save hooks that keep a
// preview beside every save, and the one report of why the game's own menu is shown.
#include "lx_frontend.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dvh_edition.h"
#include "dvh_prompt.h"
#include "dvh_tr.h"
#include "frontend_hd.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "loading_hd.h"
#include "lx_card.h"
#include "lx_contract.h"
#include "lx_gamepad.h"
#include "lx_guest_ui.h"
#include "lx_log.h"

// lx_frontend_frame either runs the HD menu cycle for a frame or counts it as idle until the
// buffers are released. The cycle reads the window stack into the spare one of two scenes,
// compares it with the scene last shown, repaints the difference and hands layer and pointer to
// the host; lx_frontend_frame_done then withdraws both. The centring hook rewrites control
// positions in guest memory, where the next read finds them. The save hooks stage a preview when a
// save is opened and commit or drop it when the save is finished. The painter kept in frontend_hd
// also serves the loading screen.
frontend_hd_state frontend_hd = {};

namespace {

// Index into dvh_gva of the function that lx_frontend_install hooks. The slots below lead to the
// interface word and to the method tables by which controls and windows are recognised.
constexpr uint32_t kSlotCentreWindow = 10;
constexpr uint32_t kSlotInterface = 247;
constexpr uint32_t kSlotButton = 162, kSlotCheckBox = 165, kSlotHidden = 170;
constexpr uint32_t kSlotOptions = 187, kSlotAudio = 189, kSlotDirectLoad = 185, kSlotControls = 176;

// The 16 window classes the reader knows: address-table slot and scene window kind.
const fe_window_class k_windows[FRONTEND_WINDOW_SLOTS] = {
    {173, 0}, {183, 1}, {187, 2}, {188, 3}, {189, 4}, {176, 5}, {177, 6}, {179, 7},
    {186, 8}, {174, 9}, {175, 9}, {178, 9}, {180, 9}, {181, 9}, {190, 9}, {185, 10}};

// Set when the override is installed; null before that and after a reset.
lx_native_fn s_game_centre_window = nullptr;
char s_save_prefix[32];
int s_save_prefix_known = 0;
// Log limits: four lines for staged previews, and one each for a failed preview, the Options
// corrections and the Sound corrections.
int s_preview_logged = 0, s_preview_failed = 0;
int s_options_logged = 0, s_audio_logged = 0;

// A preview waiting for its save to be put in place: the save's game path and the temporary.
struct PendingPreview {
  char save[1024];
  char temporary[1100];
};
// One preview can wait at a time, and an empty temporary name means that none does.
PendingPreview s_pending = {};

// The game's interface manager, through the word the address table leads to; 0 when unreadable.
uint32_t interface_manager() {
  uint32_t root = 0, manager = 0;
  if (dvh_gva[kSlotInterface] == 0 || !guest_read32(dvh_gva[kSlotInterface], &root) || root == 0 ||
      !guest_read32(root + 8, &manager))
    return 0;
  return manager;
}

// The manager's current cursor picture (0 for none).
uint32_t cursor_picture(uint32_t manager) {
  uint32_t index = 0, picture = 0;
  if (!guest_read32(manager + 36, &index)) index = 0;
  // The bound of 15 keeps the read inside the sixteen words from +40; index 3, for example, is
  // read at +52. An index that could not be read counts as 0.
  if (index > 15 || !guest_read32(manager + 40 + 4 * index, &picture)) return 0;
  return picture;
}

// Writes x0, y0, x1 and y1 as four words. The first failed write ends it and leaves the words
// before it changed.
bool write_rect(uint32_t address, fe_rect r) {
  const int32_t v[4] = {r.x0, r.y0, r.x1, r.y1};
  for (int k = 0; k < 4; ++k)
    if (!guest_write32(address + 4 * uint32_t(k), uint32_t(v[k]))) return false;
  return true;
}

// Remakes the pointer picture for scale s from the game's cursor picture, or draws the arrow.
void make_pointer(uint32_t picture, double s) {
  frontend_hd_state &hd = frontend_hd;
  fe_game_picture game = {};
  bool made = false;
  // A picture above 64 pixels a side, or one whose scaled size exceeds the pointer buffer, is
  // passed over for the drawn arrow.
  if (picture != 0 && read_image(picture, &game) && game.width <= 64 && game.height <= 64) {
    // A 32-pixel cursor at scale 2.25 becomes 32 * 2.25 * 0.7 = 50.4, rounded up to 51.
    const double w = ceil(game.width * s * 0.7), h = ceil(game.height * s * 0.7);
    if (w >= 1 && w <= double(FRONTEND_POINTER_MAX) && h >= 1 && h <= double(FRONTEND_POINTER_MAX)) {
      const fa_picture source = {game.pixels,    game.width, game.height, game.pitch, 1,
                                 game.pixels[0], 0,          nullptr,     0};
      fa_bitmap bitmap = {};
      if (fa_resample16(&source, nullptr, int32_t(w), int32_t(h), FA_SHARP_ALPHA, &bitmap)) {
        // The pointer is handed over as a square, so the longer side is used and the square is
        // cleared first. A picture that is not square then has empty pixels to its right or below
        // it.
        const int32_t side = std::max(bitmap.width, bitmap.height);
        std::fill(hd.pointer_pixels, hd.pointer_pixels + size_t(side) * size_t(side), 0u);
        for (int32_t y = 0; y < bitmap.height; ++y)
          memcpy(hd.pointer_pixels + size_t(y) * size_t(side),
                 bitmap.pixels + size_t(y) * size_t(bitmap.width), size_t(bitmap.width) * 4);
        fa_bitmap_free(&bitmap);
        hd.pointer_size = side;
        // Rounds 0.7 * s, which is one game pixel at the pointer's scale: at 2.25 that is 1.575,
        // so the hot spot lies 2 pixels in from the left and the top.
        hd.hot_x = hd.hot_y = int32_t(0.7 * s + 0.5);
        made = true;
      }
    }
  }
  if (!made) {
    const int32_t full = fe_cursor_size(s);
    const int32_t side = std::clamp(std::min(96, full), 1, int32_t(FRONTEND_POINTER_MAX));
    // The arrow is held to 96 pixels by shrinking its scale in proportion: a full size of 120 at s
    // = 3 gives 3 * 96 / 120 = 2.4.
    const double scale = full > 96 ? s * 96 / full : s;
    std::fill(hd.pointer_pixels, hd.pointer_pixels + size_t(side) * size_t(side), 0u);
    fe_paint_cursor(hd.pointer_pixels, side, &hd.hot_x, &hd.hot_y, scale);
    hd.pointer_size = side;
  }
  // The same buffer is used again after a remake, so a new number goes with it to fe_host_pointer
  // to mark the changed pixels.
  ++hd.pointer_generation;
  hd.pointer_image = made ? picture : 0;
  hd.pointer_scale = s;
}

// Hands the pointer over, or none, for a shown frame.
void hand_pointer(uint32_t manager, int32_t frame_w, int32_t frame_h) {
  frontend_hd_state &hd = frontend_hd;
  fe_view view;
  fe_view_make_for(&view, frame_w, frame_h, hd.layer_w, hd.layer_h);
  const double s = view.scale_y;
  const uint32_t picture = manager ? cursor_picture(manager) : 0;
  // The pointer is remade when there is none yet, or when the scale or the cursor picture differs
  // from the recorded one.
  if (hd.pointer_size == 0 || hd.pointer_scale != s || hd.pointer_image != picture) make_pointer(picture, s);
  uint32_t shows = 0;
  int32_t x = 0, y = 0;
  // The pointer is shown only while the manager's word at +32 is nonzero, a cursor picture is set,
  // the pad does not have the focus and a position is known. Otherwise the null call takes it
  // away.
  if (manager && guest_read32(manager + 32, &shows) && shows != 0 && picture != 0 && !fe_host_pad_focus() &&
      fe_host_pointer_position(&x, &y)) {
    // Maps the position from the game frame to the layer: x = 320 of 640 on a 1920-pixel layer is
    // 960. The product is taken in 64 bits so that it cannot overflow. The hot spot is subtracted
    // afterwards, so that it, and not the corner, lies on the position.
    x = int32_t(int64_t(x) * hd.layer_w / frame_w);
    y = int32_t(int64_t(y) * hd.layer_h / frame_h);
    fe_host_pointer(hd.pointer_pixels, hd.pointer_size, hd.pointer_generation, x - hd.hot_x, y - hd.hot_y);
  } else {
    fe_host_pointer(nullptr, 0, 0, 0, 0);
  }
}

// The save name prefix, the game's string 10, looked up once per run.
const char *save_prefix() {
  if (!s_save_prefix_known) {
    // SAVEGAME replaces a string that is missing or empty. The result is kept either way, so a
    // failed look-up is not repeated until a reset.
    if (!guest_load_string(10, s_save_prefix, sizeof s_save_prefix) || !s_save_prefix[0])
      snprintf(s_save_prefix, sizeof s_save_prefix, "%s", "SAVEGAME");
    s_save_prefix_known = 1;
  }
  return s_save_prefix;
}

bool is_save(const char *path, const char *save_folder) {
  // The switch is tested first, so with the HD menus disabled no path counts as a save and the
  // save hooks do nothing.
  return lx_frontend_state.enabled && save_preview_is_save(path, save_folder, save_prefix());
}

void drop_pending() {
  save_preview_discard(s_pending.temporary);
  s_pending = {};
}

// The window's corrections of the Options window.
void correct_options(uint32_t window, fe_rect wr) {
  const uint32_t video = find_control(window, 1001, dvh_gva[kSlotButton]);
  uint32_t flags = 0;
  // Clearing bits 2 and 4 hides the entry: flags of 0x17 become 0x11. The loop below tests bit 4
  // before it gives an entry a place. If the entry cannot be found or changed, the game's layout
  // stays.
  if (video == 0 || !guest_read32(video + 8, &flags) || !guest_write32(video + 8, flags & ~0x6u)) return;
  // These ids go to the layout in this order. An entry that is missing, hidden or unreadable is
  // left out, so the arrays stay packed and count ends between 0 and 4.
  const int32_t order[4] = {1002, 1000, 1003, 1004};
  int32_t ids[4], widths[4], heights[4];
  uint32_t controls[4];
  int32_t count = 0;
  for (int32_t id : order) {
    const uint32_t c = find_control(window, id, dvh_gva[kSlotButton]);
    fe_rect r;
    uint32_t f = 0;
    if (c == 0 || !guest_read32(c + 8, &f) || !(f & 4) || !fe_read_rect(c + 16, &r)) continue;
    ids[count] = id, widths[count] = r.x1 - r.x0, heights[count] = r.y1 - r.y0, controls[count] = c;
    ++count;
  }
  fe_rect placed[4];
  fe_layout_options(ids, widths, heights, count, wr.x1 - wr.x0, wr.y1 - wr.y0, placed);
  // The layout places entries relative to the window, while a control's rectangle is kept in the
  // same coordinates as the window's, so the window's origin is added.
  for (int32_t k = 0; k < count; ++k)
    if (!write_rect(controls[k] + 16, fe_rect_offset(placed[k], wr.x0, wr.y0))) return;
  if (!s_options_logged) {
    s_options_logged = 1;
    lx_log("frontend", "Options: the legacy Video entry is hidden, %d entries laid out again", count);
  }
}

// The window's corrections of the Sound window.
void correct_audio(uint32_t window) {
  const uint32_t check = dvh_gva[kSlotCheckBox], hidden = dvh_gva[kSlotHidden];
  // Check box 1025 is the row to hide and 1020 the first of the five to spread. Both must be found
  // and readable before anything is changed.
  const uint32_t accel = find_control(window, 1025, check), first = find_control(window, 1020, check);
  fe_rect ar, fr;
  if (accel == 0 || first == 0 || !fe_read_rect(accel + 16, &ar) || !fe_read_rect(first + 16, &fr)) return;
  uint32_t flags = 0;
  if (!guest_read32(accel + 8, &flags)) return;
  // A row that is already hidden needs no second hiding, but the remaining rows are still laid out
  // below.
  if (flags & 4) {
    // The label is found by the row's position and not by an id, so the check box's rectangle has
    // to be known first.
    const uint32_t label = row_label(window, ar.x0, ar.y0);
    if (!hide(accel)) return;
    if (label != 0 && !hide(label)) return;
    const uint32_t extra = find_control(window, 1105, hidden);
    if (extra != 0 && !hide(extra)) return;
  }
  int32_t rows[5];
  fe_layout_rows(5, fr.y0, fr.y0 + 90, 15, rows);
  for (int32_t l = 0; l < 5; ++l) {
    const uint32_t box = find_control(window, 1020 + l, check);
    fe_rect br;
    if (box == 0 || !fe_read_rect(box + 16, &br)) continue;
    const int32_t dy = rows[l] - br.y0;
    if (dy == 0) continue;
    // Looked up before anything moves, since the search goes by the check box's old position. Box,
    // label and extra control then move by the same distance and stay aligned.
    const uint32_t label = row_label(window, br.x0, br.y0);
    const uint32_t extra = find_control(window, 1100 + l, hidden);
    move_by(box, dy);
    if (label != 0) move_by(label, dy);
    if (extra != 0) move_by(extra, dy);
  }
  // A control 1104 of zero width gets the rectangle of 1103, shifted by one row step. This comes
  // after the loop because 1103 must have reached its final place.
  const uint32_t c4 = find_control(window, 1104, hidden), c3 = find_control(window, 1103, hidden);
  fe_rect r4, r3;
  if (c4 != 0 && c3 != 0 && fe_read_rect(c4 + 16, &r4) && r4.x1 - r4.x0 == 0 && fe_read_rect(c3 + 16, &r3))
    write_rect(c4 + 16, fe_rect_offset(r3, 0, rows[4] - rows[3]));
  if (!s_audio_logged) {
    s_audio_logged = 1;
    lx_log("frontend",
           "Audio: \"3D Audio Accel. Enabled\" is hidden (no hardware 3D voices since Windows Vista); the "
           "other rows are spread over its space");
  }
}

// The override of the game's window centring (cdecl, the window its first argument).
void centre_window() {
  // An alias entry goes through to the game without corrections, and without a stored original
  // there is nothing to call.
  if (g_alias_entry || s_game_centre_window == nullptr) {
    if (s_game_centre_window) s_game_centre_window();
    return;
  }
  uint32_t window = 0;
  // Read before the game's function runs: once that returns, g_esp has moved past the return
  // address and g_esp + 4 is no longer the first argument.
  if (!guest_read32(g_esp + 4, &window)) window = 0;
  // The corrections have to come second, because they start from the rectangle that the centring
  // has given the window.
  s_game_centre_window();
  if (window != 0) frontend_hd_window_centred(window);
}

// The controls card draws its prompts with the HD menus' control glyphs.
void card_glyph_of(const pad_glyph &g, lx_card_glyph_t *out) {
  *out = {};
  // card_coverage copies the same fields back, so a field added on one side has to be added on the
  // other.
  out->shape = g.shape;
  out->param[0] = g.symbol, out->param[1] = g.index, out->param[2] = g.level;
  out->aspect = g.width;
  out->text_cx = g.centre_x, out->text_cy = g.centre_y, out->text_size = g.caption_size;
  for (int k = 0; k < 4; ++k) out->layers[k] = g.colours[k];
  out->text_colour = g.caption_colour;
  // The length comes from the destination here and from the caption in card_coverage, so the two
  // text arrays must have the same size.
  memcpy(out->text, g.caption, sizeof out->text);
}

int32_t card_token(const dvh_prompt_token_t *token, int32_t family, lx_card_glyph_t *out) {
  pad_glyph g;
  // Without a glyph for the token, out is left as the caller passed it.
  if (!pad_glyph_token(token, family, &g)) return 0;
  card_glyph_of(g, out);
  return 1;
}

int32_t card_key(int32_t key, const char *text, lx_card_glyph_t *out) {
  pad_glyph g;
  if (!pad_glyph_key(key, text, &g)) return 0;
  card_glyph_of(g, out);
  return 1;
}

float card_coverage(const lx_card_glyph_t *c, int32_t layer, float x, float y, float pixel) {
  // Rebuilds the menus' glyph from the card's record, so that the card is drawn by the same
  // coverage code as the menus.
  pad_glyph g = {};
  g.shape = uint8_t(c->shape);
  g.symbol = uint8_t(c->param[0]), g.index = uint8_t(c->param[1]), g.level = uint8_t(c->param[2]);
  g.width = c->aspect;
  g.centre_x = c->text_cx, g.centre_y = c->text_cy, g.caption_size = c->text_size;
  for (int k = 0; k < 4; ++k) g.colours[k] = c->layers[k];
  g.caption_colour = c->text_colour;
  memcpy(g.caption, c->text, sizeof g.caption);
  return pad_glyph_coverage(&g, layer, x, y, pixel);
}

// lx_frontend_install hands this table to the card, and lx_frontend_reset takes it away.
const lx_card_glyphs_t k_card_glyphs = {card_token, card_key, card_coverage};

}  // namespace

// ---- Fallback report ----

void frontend_hd_report(const char *reason) {
  frontend_hd_state &hd = frontend_hd;
  // Comparing one character less than the buffer holds lets a reason that was cut when stored
  // still match itself. frontend_hd_frame empties last_reason after a shown frame, so the same
  // reason can be logged again later.
  if (reason == nullptr || strncmp(reason, hd.last_reason, sizeof hd.last_reason - 1) == 0) return;
  // Stored even past the line limit, because frontend_hd_frame checks it to see whether a reason
  // has been given.
  snprintf(hd.last_reason, sizeof hd.last_reason, "%s", reason);
  if (hd.report_lines >= FRONTEND_REPORT_LINES) return;
  lx_log("frontend", "the game's own 640x480 menu is shown: %s", reason);
  if (++hd.report_lines == FRONTEND_REPORT_LINES) lx_log("frontend", "frontend log limit reached");
}

void frontend_hd_count_line(const char *format, ...) {
  frontend_hd_state &hd = frontend_hd;
  // The line budget is shared with frontend_hd_report, so either can use the last line and write
  // the closing notice. Text is cut at 2047 characters.
  if (hd.report_lines >= FRONTEND_REPORT_LINES) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lx_log("frontend", "%s", text);
  if (++hd.report_lines == FRONTEND_REPORT_LINES) lx_log("frontend", "frontend log limit reached");
}

int fe_window_class_of(uint32_t method_table, fe_window_class *out) {
  // A zero method table is refused before the search, since it would match a table entry of 0.
  if (method_table == 0) return 0;
  for (const fe_window_class &c : k_windows)
    if (dvh_gva[c.slot] == method_table) {
      *out = c;
      return 1;
    }
  return 0;
}

// ---- Frame cycle ----

void frontend_hd_layer_size(int32_t frame_w, int32_t frame_h, int32_t display_w, int32_t display_h,
                            int32_t *out_w, int32_t *out_h) {
  int64_t lw = display_w, lh = display_h;
  // If the display is smaller than the frame in either direction, the whole frame size is taken
  // instead of a mixture: 800x400 with a 640x480 frame gives 640x480.
  if (lw < frame_w || lh < frame_h) lw = frame_w, lh = frame_h;
  if (lw * lh > FRONTEND_LAYER_MAX_PIXELS) {
    // The square root shrinks both sides alike and keeps their ratio: at four times the permitted
    // pixels k is 0.5. The frame size stays the lower bound for the result.
    const double k = sqrt(double(FRONTEND_LAYER_MAX_PIXELS) / (double(lw) * double(lh)));
    lw = int64_t(double(lw) * k);
    lh = int64_t(double(lh) * k);
  }
  *out_w = int32_t(std::max<int64_t>(lw, frame_w));
  *out_h = int32_t(std::max<int64_t>(lh, frame_h));
}

fe_painter *frontend_hd_painter(int32_t *out_threads) {
  frontend_hd_state &hd = frontend_hd;
  // The painter is created at the first call and shared by the menus and the loading screen. A
  // failed start is remembered, so it is not tried again on each frame; callers get null until a
  // reset.
  if (hd.painter == nullptr && !hd.start_failed) {
    hd.painter = fe_painter_create();
    if (hd.painter == nullptr) {
      hd.start_failed = 1;
      lx_log("frontend", "the HD menus could not start (fonts or memory): the game's own menus are shown");
    } else {
      // The count is kept between 1 and 8: twelve processors give 8, and an answer of 0 gives 1.
      hd.threads = std::min(8, std::max(1, int(fe_host_cpu_count())));
      lx_frontend_compose_threads(hd.threads);
      lx_log("frontend", "HD menus: plaques \"%s\", labels \"%s\", text \"%s\", %d painting threads",
             fe_painter_face_for(hd.painter, 0), fe_painter_face_for(hd.painter, 1),
             fe_painter_face_for(hd.painter, 2), hd.threads);
    }
  }
  if (out_threads) *out_threads = hd.threads;
  return hd.painter;
}

int frontend_hd_read_scene_for(fe_scene *scene, int32_t frame_w, int32_t frame_h, int32_t layer_w,
                               int32_t layer_h) {
  fe_scene_reset_for(scene, frame_w, frame_h, layer_w, layer_h);
  fe_reader context = {};
  context.scene = scene;
  context.selected = -1;
  const uint32_t manager = interface_manager();
  uint32_t begin = 0, end = 0;
  // The stack must hold 1 to 16 windows: its length is a multiple of 4, so the limit of 67 admits
  // at most 64 bytes.
  if (manager == 0 || !guest_read32(manager + 56, &begin) || !guest_read32(manager + 60, &end) ||
      end <= begin || (end - begin) % 4 != 0 || end - begin > 67 || !guest_readable(begin, end - begin))
    return 0;
  const uint32_t count = (end - begin) / 4;
  // The windows are read in stack order, the last one being in front. One that is unreadable or of
  // unknown class fails the entire scene rather than leaving a gap in it.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t window = 0, method_table = 0;
    if (!guest_read32(begin + 4 * i, &window) || !guest_read32(window, &method_table)) return 0;
    const bool front = i + 1 == count;
    if (!fe_window_class_of(method_table, &context.window_class)) {
      frontend_hd_report(guest_ui_class_name(method_table));
      return 0;
    }
    // A window of kind 0 may lie behind a menu, but in front it means there is no menu to draw.
    if (context.window_class.kind == 0 && front) {
      frontend_hd_report("the gameplay view is in front");
      return 0;
    }
    context.window = window;
    if (!read_window(&context, window, front ? 1 : 0)) return 0;
  }
  return 1;
}

// The layer gets the frame's own size, so one layer pixel stands for one game pixel.
int frontend_hd_read_scene(fe_scene *scene, int32_t w, int32_t h) {
  return frontend_hd_read_scene_for(scene, w, h, w, h);
}

// Adds gamepad hints to a scene that has already been read. It works on the front window, changes
// the scene and not the game's memory, and does nothing while the pad is not in use.
void frontend_hd_prompts(fe_scene *scene) {
  if (scene->window_count == 0) return;
  lx_gamepad_prompts_t prompts = {};
  gamepad_prompts(&prompts);
  if (!prompts.pad_in_use || prompts.settings == nullptr) return;
  const fe_window &top = scene->windows[scene->window_count - 1];
  if (top.kind == 5) {
    for (int32_t i = top.first_widget; i < top.first_widget + top.widget_total; ++i) {
      fe_widget &w = scene->widgets[i];
      // Ids 1030 to 1044 are the command rows, so id 1037 stands for dvh_game_controls[7]. The
      // range test keeps the index between 0 and 14. A command for which no pad control is found
      // shows a dash.
      if (w.kind != 4 || w.filled || w.id < 1030 || w.id > 1044) continue;
      dvh_prompt_t answer;
      if (dvh_prompt_for_command(dvh_game_controls[w.id - 1030].command, 1, prompts.settings, nullptr, 0,
                                 &answer)) {
        // For a stick, the distance from the left stick's number tells which one it is; other
        // controls get 0.
        const bool stick = answer.control == DVH_PAD_LEFT_STICK || answer.control == DVH_PAD_RIGHT_STICK;
        w.glyph = {1,
                   uint8_t(prompts.glyph_family),
                   uint8_t(answer.control),
                   uint8_t(stick ? answer.control - DVH_PAD_LEFT_STICK : 0),
                   uint8_t(answer.direction),
                   0};
      } else {
        w.text = fe_scene_text(scene, "-");
      }
    }
  }
  const fe_glyph_ref select = {1, uint8_t(prompts.glyph_family), 0, 0, 0, 0};
  const fe_glyph_ref back = {1, uint8_t(prompts.glyph_family), 1, 0, 0, 0};
  fe_scene_legend(scene, select, dvh_tr_cp("Select"));
  fe_scene_legend(scene, back, dvh_tr_cp("Back"));
}

int frontend_hd_frame(int32_t frame_w, int32_t frame_h) {
  frontend_hd_state &hd = frontend_hd;
  const int32_t was_valid = hd.previous_valid;
  hd.idle_frames = 0;
  if (fe_host_layer_failed()) {
    frontend_hd_report("the renderer could not show the HD layer");
    return 0;
  }
  if (frame_w <= 0 || frame_h <= 0) return 0;
  if (frontend_hd_painter(nullptr) == nullptr) return 0;

  int32_t lw = 0, lh = 0;
  if (!fe_host_frame_size(frame_w, frame_h, &lw, &lh)) lw = frame_w, lh = frame_h;
  frontend_hd_layer_size(frame_w, frame_h, lw, lh, &lw, &lh);

  // Reads into the scene that is not on show, so the last shown one stays whole for the
  // comparison. The two swap only after a successful paint, so a failed read leaves the layer and
  // its scene matched.
  fe_scene *scene = &hd.scenes[hd.current ^ 1];
  if (!frontend_hd_read_scene_for(scene, frame_w, frame_h, lw, lh)) {
    // A reader that knew the cause has already reported it; the general reason is used when none
    // is recorded.
    if (!hd.last_reason[0]) frontend_hd_report("a window the frontend could not read");
    return 0;
  }
  // Has to precede the comparison: the prompts are part of what is painted, so picking up the pad
  // must count as a change.
  frontend_hd_prompts(scene);

  const fe_scene *previous = was_valid ? &hd.scenes[hd.current] : nullptr;
  // A new buffer holds no picture, so the scene is compared with nothing. When memory runs out the
  // size is set to 0 and the next frame tries again.
  if (hd.layer == nullptr || hd.layer_w != lw || hd.layer_h != lh) {
    free(hd.layer);
    hd.layer = static_cast<uint32_t *>(malloc(size_t(lw) * size_t(lh) * 4));
    previous = nullptr;
    hd.previous_valid = 0;
    if (hd.layer == nullptr) {
      hd.layer_w = hd.layer_h = 0;
      frontend_hd_report("no memory for the HD layer");
      return 0;
    }
    hd.layer_w = lw, hd.layer_h = lh;
  }

  fe_rect dirty = {}, paint = {};
  fe_view view;
  fe_view_make_for(&view, frame_w, frame_h, lw, lh);
  const int diff = fe_scene_diff(previous, scene, &dirty);
  const double started = fe_host_ms();
  // 2 repaints the whole layer. 1 repaints the dirty part, which is in the scene's coordinates and
  // must be mapped to layer pixels and cut to the layer. Otherwise paint stays empty and nothing
  // is drawn.
  if (diff == 2)
    paint = {0, 0, lw, lh};
  else if (diff == 1)
    paint = fe_rect_intersect(fe_view_rect(&view, dirty), {0, 0, lw, lh});
  if (!fe_rect_empty(paint) && !fe_paint(hd.painter, scene, hd.layer, lw, paint, hd.threads)) {
    frontend_hd_report("the HD layer could not be painted");
    // The layer may be partly overwritten, so the next frame must not repaint just a difference.
    hd.previous_valid = 0;
    return 0;
  }
  if (diff == 2 && hd.full_paints < 4) {
    ++hd.full_paints;
    lx_log("frontend", "HD menus at %dx%d over the %dx%d game screen (canvas scale %.3f): painted in %.1f ms",
           lw, lh, frame_w, frame_h, view.scale_y, fe_host_ms() - started);
  }

  hd.previous_valid = 1;
  hd.current ^= 1;
  hd.last_reason[0] = 0;
  // Handed over even when nothing was repainted, because frontend_hd_frame_done takes the layer
  // away after a shown frame.
  fe_host_layer(hd.layer, lw, lh, fe_rect_empty(paint) ? nullptr : &paint);
  // Comes after the layer's size has been settled, since hand_pointer scales the pointer by it.
  hand_pointer(interface_manager(), frame_w, frame_h);
  hd.shown = 1;
  return 1;
}

// Withdraws layer and pointer but frees nothing, so the next frame can still repaint just what has
// changed.
void frontend_hd_frame_done(void) {
  fe_host_layer(nullptr, 0, 0, nullptr);
  fe_host_pointer(nullptr, 0, 0, 0, 0);
}

void frontend_hd_idle(void) {
  frontend_hd_state &hd = frontend_hd;
  // Counts the frames without a menu since the last one shown and frees the buffers when the count
  // reaches FRONTEND_IDLE_RELEASE, so a short gap does not cost a full repaint.
  if (!hd.shown) return;
  if (++hd.idle_frames < FRONTEND_IDLE_RELEASE) return;
  hd.shown = 0;
  hd.idle_frames = 0;
  release_all();
}

// Releases at once, without the idle wait. The level load and the message plaque call it before
// the loading screen makes its own layer.
void frontend_hd_release(void) {
  frontend_hd.idle_frames = 0;
  frontend_hd.shown = 0;
  release_all();
}

// ---- Save hooks ----

void frontend_hd_save_opened(const char *path, const char *save_folder) {
  if (!is_save(path, save_folder)) return;
  fe_labels_forget_save(path);
  // A preview staged for an earlier save that was never closed goes.
  drop_pending();
  const double started = fe_host_ms();
  const uint16_t *pixels = nullptr;
  int32_t w = 0, h = 0;
  int64_t pitch = 0;
  // The picture goes to a temporary first, and frontend_hd_save_finished puts it beside the save
  // only when the save itself has been put in place.
  if (fe_host_frozen_picture(&pixels, &w, &h, &pitch) &&
      save_preview_stage(path, pixels, w, h, int32_t(pitch), s_pending.temporary,
                         sizeof s_pending.temporary)) {
    snprintf(s_pending.save, sizeof s_pending.save, "%s", path);
    if (s_preview_logged < 4) {
      ++s_preview_logged;
      const sp_size size = save_preview_size(w, h);
      lx_log("frontend", "HD picture of %s: %dx%d from the %dx%d game picture in %.1f ms", path, size.width,
             size.height, w, h, fe_host_ms() - started);
    }
    return;
  }
  if (!s_preview_failed) {
    s_preview_failed = 1;
    lx_log("frontend",
           "warning: no HD picture for %s (the save itself is unaffected; Load shows its thumbnail)", path);
  }
}

void frontend_hd_save_finished(const char *path, const char *save_folder, int32_t put_in_place) {
  // Only the staged save can settle the pending preview; the paths are compared without regard to
  // case. Another path leaves the preview waiting.
  if (!is_save(path, save_folder) || !s_pending.temporary[0] || strcasecmp(path, s_pending.save) != 0) return;
  if (put_in_place) {
    if (!save_preview_commit(s_pending.temporary, path))
      lx_log("frontend", "warning: the HD picture of %s could not be put in place", path);
    // Cleared whether or not the commit worked, so the same temporary is not used twice.
    s_pending = {};
    // Forgotten a second time because the labels may have been read again between the opening and
    // the end of the save.
    fe_labels_forget_save(path);
  } else {
    drop_pending();
  }
}

void frontend_hd_save_deleted(const char *path, const char *save_folder) {
  if (!is_save(path, save_folder)) return;
  fe_labels_forget_save(path);
  save_preview_delete(path);
}

// ---- Window corrections ----

void frontend_hd_window_centred(uint32_t window) {
  uint32_t method_table = 0;
  fe_rect wr;
  // A zero method table is refused because it would match a table entry of 0. The rectangle read
  // here is the one the centring has just set.
  if (!guest_read32(window, &method_table) || method_table == 0 || !fe_read_rect(window + 16, &wr)) return;
  if (method_table == dvh_gva[kSlotOptions])
    correct_options(window, wr);
  else if (method_table == dvh_gva[kSlotAudio])
    correct_audio(window);
  else if (method_table == dvh_gva[kSlotDirectLoad])
    edit_direct_load(window, wr);
  else if (method_table == dvh_gva[kSlotControls])
    edit_controls(window, wr);
}

// ---- Entry points ----

extern "C" {

void lx_frontend_install(void) {
  loading_hd_install();
  lx_card_set_glyphs(&k_card_glyphs);
  s_game_centre_window = nullptr;
  // The address is recorded only when the override has been installed.
  if (dvh_gva[kSlotCentreWindow] != 0 &&
      guest_override_install(dvh_gva[kSlotCentreWindow], centre_window, &s_game_centre_window))
    lx_frontend_state.game_centre_window = dvh_gva[kSlotCentreWindow];
}

void lx_frontend_reset(void) {
  lx_card_set_glyphs(nullptr);
  // Has to come before the painter is destroyed, since the loading screen's clean-up may fetch the
  // painter to trim it.
  loading_hd_reset();
  frontend_hd_release();
  drop_pending();
  fe_painter_destroy(frontend_hd.painter);
  free(frontend_hd.layer);
  // The enabled setting outlives the reset, while the other fields start again from zero.
  const int32_t enabled = lx_frontend_state.enabled;
  lx_frontend_release_buffers();
  lx_frontend_state = {};
  lx_frontend_state.enabled = enabled;
  // Drops the freed painter and layer pointers and the mark of a failed start, so the next use
  // creates a new painter.
  frontend_hd = {};
  s_game_centre_window = nullptr;
  s_save_prefix_known = 0;
  s_preview_logged = s_preview_failed = s_options_logged = s_audio_logged = 0;
}

void lx_frontend_ui_frame(void) {
  loading_hd_ui_frame();
}

int32_t lx_frontend_frame(int32_t frame_w, int32_t frame_h, int32_t output_w, int32_t output_h) {
  lx_frontend_state_t &st = lx_frontend_state;
  st.output_w = output_w;
  st.output_h = output_h;
  if (!st.enabled) return 0;
  lx_guest_ui_t probe;
  // While the game loads a level its frames belong to the loading screen, never to the menus.
  if (frame_w == 640 && frame_h == 480 && !loading_hd_level_loading() && guest_ui_probe(&probe) &&
      (probe.screen == 1 || probe.screen == 2) && probe.class_kind != 5 && probe.class_kind != 6)
    st.frame_shown = frontend_hd_frame(640, 480);
  else
    frontend_hd_idle();
  // Reports whether a layer is set, not whether the menus drew this frame.
  return st.layer != nullptr ? 1 : 0;
}

void lx_frontend_frame_done(void) {
  // Withdraws only what the menus handed over, so a frame without a menu leaves a layer of the
  // loading screen alone.
  if (lx_frontend_state.frame_shown) frontend_hd_frame_done();
  lx_frontend_state.frame_shown = 0;
}

// This hook and the two below pass the file event on with the user folder, which is_save needs to
// tell a save from other files.
void lx_frontend_file_created(const char *path) {
  if (lx_frontend_state.enabled) frontend_hd_save_opened(path, fe_host_user_folder());
}

void lx_frontend_file_finished(const char *path, int32_t put_in_place) {
  if (lx_frontend_state.enabled) frontend_hd_save_finished(path, fe_host_user_folder(), put_in_place);
}

void lx_frontend_file_deleted(const char *path) {
  if (lx_frontend_state.enabled) frontend_hd_save_deleted(path, fe_host_user_folder());
}

}  // extern "C"
