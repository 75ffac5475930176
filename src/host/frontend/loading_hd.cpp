// The HD loading screen: the game's loading window read from guest memory into a loading scene,
// painted at the presented size with only what changed repainted, and handed to the host as the
// HD layer while the game's own draw presents; the level-load hook around the game's level load
// (gate, level session, scripts, hold, statistics, clean-up) and the message plaque.
#include "loading_hd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_l10n.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "dvh_tr.h"
#include "frontend_hd.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_frontend.h"
#include "lx_guest_ui.h"
#include "lx_l10n.h"
#include "lx_log.h"

// Three replacements take over the game's loading-window draw, its level load and one of its
// messages, and run the game's own function inside themselves. The draw replacement turns the
// window's controls and picture into a scene, show paints what changed into a kept layer, and the
// layer stays set while the game draws, then is withdrawn. The level-load replacement brackets the
// load: it clears the per-load fields, sets level_loading, arms the present hold and frees the
// buffers afterwards. A failed step reports its reason through fallback and the game's own drawing
// appears alone. loading_hd_install must run first, because it fills in the game's function
// pointers.
loading_hd_state loading_hd = {};

namespace {

// Indices into dvh_gva, the table of guest addresses. An entry of 0 means there is no address:
// install_one places no hook for it, and the level name, picture table and display count as
// unreadable.
constexpr uint32_t kSlotScreenMessage = 13, kSlotLevelLoad = 16, kSlotLoaderDraw = 25;
constexpr uint32_t kSlotPictureControl = 163, kSlotStatic = 166, kSlotProgress = 169, kSlotLoader = 184;
constexpr uint32_t kSlotPictureTable = 230, kSlotLevelName = 250, kSlotDisplay = 340;
constexpr uint32_t kLogLimit = 24;
// Longest side accepted for a display, a painted screen or a guest picture. A full 16384x16384
// layer of 4-byte pixels takes 2^30 bytes, so the size computed for malloc in show still fits in
// 32 bits.
constexpr int32_t kMaxSide = 16384;

const char *s_art_root = nullptr;

// True until 24 loads have been counted. log_statistics counts a load at its end, so messages
// during the 24th load, when the counter is still 23, are written.
bool logging() {
  return loading_hd.loads_logged <= kLogLimit - 1;
}

// Null text becomes an empty string, and text that does not fit is cut at size - 1 characters with
// its terminator kept.
void copy(char *out, size_t size, const char *text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// A reason the game's own loading screen is shown: logged when it differs from the last one.
int fallback(const char *reason) {
  // The result 0 lets a caller report and fail in one statement. The reason is remembered even
  // when the log is closed; show clears it after a success, and so does a new level load, so a
  // later failure for the same reason is logged again.
  loading_hd_state &st = loading_hd;
  if (std::strcmp(st.last_reason, reason) == 0) return 0;
  copy(st.last_reason, sizeof st.last_reason, reason);
  if (logging()) host_log("loading", "the game's own loading screen is shown: %s", reason);
  return 0;
}

// Logs a left-out part once per load: the bit stays set until loading_hd_level_load clears warned,
// so a control that fails at every redraw gives one line.
void warn(uint32_t bit, const char *what) {
  if (loading_hd.warned & bit) return;
  loading_hd.warned |= bit;
  if (logging()) host_log("loading", "warning: left out of the HD loading screen: %s", what);
}

// A guest string argument; empty when null or unreadable.
void read_argument(uint32_t address, char *out, size_t size) {
  out[0] = '\0';
  if (address == 0 || !guest_read_string(address, out, size)) out[0] = '\0';
}

// Reads a 4-byte argument of the replaced game function from the guest stack. On entry g_esp
// points at the return address, so offset 4 is the first argument and 8 the second. An unreadable
// word counts as 0.
uint32_t argument(uint32_t offset) {
  uint32_t v = 0;
  return guest_read32(g_esp + offset, &v) ? v : 0;
}

// Widens a 5-6-5 colour to 0xRRGGBB, scaling each channel so that its top value reaches 255.
// 0x07E0 has green 63, so 63 * 255 / 63 gives 0x00FF00; a red of 16 gives 16 * 255 / 31 = 131.
uint32_t widen565(uint32_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}

// A progress control as read from the guest, before the sorting and the limit on bars. The value
// is still in the control's own range; read_controls turns it into a fraction.
struct Bar {
  fe_rect rect;
  int32_t id;
  int32_t minimum, maximum, value;
  uint32_t colour;
};

struct Text {
  fe_rect rect;
  int32_t id;
  uint32_t colour;
  char text[LD_TEXT];
  // Set once a bar uses the text as its label, so that it neither labels a second bar nor appears
  // again as a free line.
  bool taken;
};

// An unreadable word becomes 0. If the range words of a bar all fail, maximum equals minimum and
// its fraction is 0.
int32_t read_word(uint32_t at) {
  uint32_t v = 0;
  return guest_read32(at, &v) ? int32_t(v) : 0;
}

// The label of a bar: the text of its id + 900, else the nearest text above it within 40.
Text *label_of(const Bar &bar, Text *texts, int32_t count) {
  // The id match wins over position: bar 5 takes text 905 wherever it stands.
  for (int32_t i = 0; i < count; ++i)
    if (!texts[i].taken && texts[i].id == bar.id + 900) return &texts[i];
  Text *best = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    Text &t = texts[i];
    // The gap runs from the bottom of the text to the top of the bar. For a bar at 300, a text
    // ending at 280 has a gap of 20 and qualifies, while one ending at 250 has 50 and does not.
    // The text must also overlap the bar sideways. Between equal bottoms the earlier text in the
    // list stays.
    const int32_t gap = bar.rect.y0 - t.rect.y1;
    if (t.taken || gap < 0 || gap > 40 || t.rect.x1 <= bar.rect.x0 || t.rect.x0 >= bar.rect.x1) continue;
    if (!best || t.rect.y1 > best->rect.y1) best = &t;
  }
  return best;
}

// Fills the scene's bars and free lines from the window's list of control pointers. It returns 0
// only when the list itself cannot be used; a single control that cannot be read is skipped.
int read_controls(uint32_t window, ld_scene *scene) {
  uint32_t begin = 0, end = 0;
  const bool has_begin = guest_read32(window + 0x20, &begin) != 0,
             has_end = guest_read32(window + 0x24, &end) != 0;
  if ((!has_begin && !has_end) || (has_begin && begin == 0 && !has_end)) return 1;
  // The length must be a multiple of 4, so the limit of 131 admits at most 128 bytes, or 32
  // pointers. This keeps the two 32-entry arrays below from overflowing, since a control adds at
  // most one entry to one of them.
  if (!has_begin || !has_end || end < begin || (end - begin) % 4 != 0 || end - begin > 131 ||
      !guest_readable(begin, end - begin))
    return fallback("its controls cannot be read");
  Bar bars[32];
  Text texts[32];
  int32_t bar_count = 0, text_count = 0;
  for (uint32_t at = begin; at < end; at += 4) {
    uint32_t control = 0, vtable = 0, flags = 0, id = 0;
    fe_rect r;
    if (!guest_read32(at, &control) || control == 0 || !guest_read32(control, &vtable) ||
        !guest_read32(control + 0x08, &flags) || !guest_read32(control + 0x0c, &id) ||
        !fe_read_rect(control + 0x10, &r)) {
      warn(1, "a control that cannot be read");
      continue;
    }
    // loading_hd_read takes the picture from the window itself, so its control is passed over
    // without a warning.
    if (vtable == dvh_gva[kSlotPictureControl]) continue;
    if (vtable == dvh_gva[kSlotProgress]) {
      bars[bar_count++] = {r,
                           int32_t(id),
                           read_word(control + 0x20),
                           read_word(control + 0x24),
                           read_word(control + 0x28),
                           guest_readable(control + 0x30, 2) ? widen565(vz_rd16(control + 0x30)) : 0xFF4100u};
      continue;
    }
    if (!(flags & 4)) continue;
    if (vtable != dvh_gva[kSlotStatic]) {
      warn(1, "a control it does not know");
      continue;
    }
    // The entry is filled in place but counted only at the end of the loop body, so a control with
    // empty or unreadable text leaves a slot that the next one overwrites.
    Text &t = texts[text_count];
    t = {r, int32_t(id), 0, {}, false};
    uint32_t address = 0, bgr = 0;
    if (guest_read32(control + 0x30, &bgr)) t.colour = fe_game_colour(bgr);
    if (!guest_read32(control + 0x28, &address) || address == 0 ||
        !guest_read_string(address, t.text, sizeof t.text) || t.text[0] == '\0')
      continue;
    if (const char *translated = l10n_label(t.text)) copy(t.text, sizeof t.text, translated);
    ++text_count;
  }
  const auto by_top = [](const auto &a, const auto &b) { return a.rect.y0 < b.rect.y0; };
  // The order from top to bottom decides which bars survive the limit and which texts come first
  // as free lines. Stable sorting keeps controls with the same top in the order of the window's
  // list.
  std::stable_sort(bars, bars + bar_count, by_top);
  std::stable_sort(texts, texts + text_count, by_top);
  if (bar_count > LD_MAX_BARS) {
    warn(2, "a progress bar past the fourth");
    bar_count = LD_MAX_BARS;
  }
  for (int32_t k = 0; k < bar_count; ++k) {
    const Bar &b = bars[k];
    ld_bar &out = scene->bars[k];
    float f = 0;
    // An empty or reversed range leaves 0 and avoids a division by zero. With a range of 0 to 200,
    // a value of 50 gives 0.25, and 250 gives 1.25, which the next line limits to 1.
    if (b.maximum > b.minimum) f = float(double(b.value - b.minimum) / double(b.maximum - b.minimum));
    out.fraction = f < 0 ? 0.f : f > 1 ? 1.f : f;
    out.colour = b.colour;
    out.label_colour = 0xFFFFFF;
    out.label[0] = '\0';
    if (Text *label = label_of(b, texts, text_count)) {
      copy(out.label, sizeof out.label, label->text);
      out.label_colour = label->colour;
      label->taken = true;
    }
  }
  scene->bar_count = bar_count;
  // This has to follow the bar loop, which marks the labels as taken; otherwise a label would also
  // appear as a free line.
  for (int32_t i = 0; i < text_count; ++i) {
    if (texts[i].taken) continue;
    if (scene->line_count == LD_MAX_LINES) {
      warn(4, "a line of text past the second free one");
      break;
    }
    copy(scene->lines[scene->line_count], LD_TEXT, texts[i].text);
    scene->line_colours[scene->line_count++] = texts[i].colour;
  }
  return 1;
}

// The game's current level name; empty when unreadable.
void read_level_name(char *out, size_t size) {
  if (dvh_gva[kSlotLevelName] == 0 || !guest_read_string(dvh_gva[kSlotLevelName], out, size)) out[0] = '\0';
}

// The slot of the game's picture table for the current level; empty when a row is unreadable.
void find_slot(char *slot, size_t size) {
  char level[64], names[10][21], paths[10][21];
  read_level_name(level, sizeof level);
  const uint32_t table = dvh_gva[kSlotPictureTable];
  const char *rows[10];
  // A row is 40 bytes, with the level name at +0 and the picture path at +20, so row 3 starts at
  // table + 120 and its path at table + 140. An unreadable row ends the search with slot
  // untouched; loading_hd_read has already emptied it.
  for (uint32_t i = 0; i < 10; ++i) {
    if (table == 0 || !guest_read_string(table + 40 * i, names[i], sizeof names[i]) ||
        !guest_read_string(table + 40 * i + 20, paths[i], sizeof paths[i]))
      return;
    rows[i] = names[i];
  }
  // With ten rows, ld_select gives 0 to 9 here, and a level that is not in the table gets row 9.
  // If the path holds no valid slot name, slot ends up empty.
  const int row = ld_select(level, rows, 10);
  ld_slot_name(paths[row], slot, int32_t(size));
}

// Either separator ends a folder, so guest paths and host paths can both be passed. A path ending
// in a separator gives an empty string, which ld_slot_name refuses.
const char *base_name(const char *path) {
  const char *b = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

void look_up_art(const char *slot) {
  loading_hd_state &st = loading_hd;
  // Set before the work starts, so that a missing or unreadable file is looked for once per load
  // and not at each redraw. clean_up clears it.
  st.art_looked_up = 1;
  copy(st.art_slot, sizeof st.art_slot, slot);
  char folder[1024];
  if (s_art_root)
    copy(folder, sizeof folder, s_art_root);
  else if (!fe_host_exe_dir(folder, sizeof folder))
    return;
  // The >= leaves room for the terminator that strcat writes.
  if (std::strlen(folder) + std::strlen("assets/frontend/loading_hd/") >= sizeof folder) return;
  std::strcat(folder, "assets/frontend/loading_hd/");
  int32_t w = 0, h = 0;
  if (!loading_hd_screen(&w, &h)) return;
  ld_layout l;
  ld_layout_make(&l, w, h, 0, 0);
  const fe_rect frame = fe_view_rect(&l.view, l.frame);
  // PNG is tried first; if it exists but cannot be loaded, that is logged and the JPG still gets
  // its turn. art_path keeps the name of the loaded file for log_painted and is emptied when
  // neither loads.
  for (const char *extension : {".png", ".jpg"}) {
    std::snprintf(st.art_path, sizeof st.art_path, "%s%s%s", folder, slot, extension);
    if (!fe_host_file_exists(st.art_path)) continue;
    if (sp_image_load(st.art_path, 2 * (frame.x1 - frame.x0), frame.y1 - frame.y0, &st.art)) return;
    host_log("loading", "warning: HD art %s could not be read: the game's picture is shown", st.art_path);
  }
  st.art_path[0] = '\0';
}

// Frees the loading screen's buffers and HD art and withdraws the layer.
void clean_up() {
  loading_hd_state &st = loading_hd;
  // The painter is asked for only if there was a layer or art, because frontend_hd_painter creates
  // a painter when none exists, and a clean-up should not start one.
  if (st.layer || st.art.pixels)
    if (fe_painter *painter = frontend_hd_painter(nullptr)) fe_painter_trim(painter);
  save_preview_free(&st.art);
  std::free(st.layer);
  st.layer = nullptr;
  st.layer_width = st.layer_height = 0;
  st.art_path[0] = st.art_slot[0] = '\0';
  // The buffer is gone, so the next show must not compare with the old scene. Clearing
  // art_looked_up lets the next load search for its own art.
  st.previous_valid = st.art_looked_up = st.painted_logged = 0;
  fe_host_layer_release();
}

// The first full paint of a load, logged with its time.
void log_painted(const ld_scene &s, double ms) {
  loading_hd_state &st = loading_hd;
  if (st.painted_logged || !logging()) return;
  st.painted_logged = 1;
  if (s.kind == LD_KIND_PLAQUE)
    host_log("loading", "\"%s\" shown on a plaque at %dx%d (painted in %.1f ms)", s.title, s.width, s.height,
             ms);
  else if (s.art)
    host_log("loading", "level \"%s\": HD loading screen at %dx%d using %s (%dx%d, painted in %.1f ms)",
             st.level_name, s.width, s.height, base_name(st.art_path), st.art.width, st.art.height, ms);
  else if (st.slot_name[0])
    host_log("loading", "level \"%s\": HD loading screen at %dx%d using %s_0.tga (painted in %.1f ms)",
             st.level_name, s.width, s.height, st.slot_name, ms);
  else
    host_log("loading",
             "level \"%s\": HD loading screen at %dx%d using the game's picture (painted in %.1f ms)",
             st.level_name, s.width, s.height, ms);
}

// Paints the scene's changes and hands the layer to the host. On 0 nothing has been handed over,
// and the caller leaves the screen to the game's own drawing.
int show(const ld_scene &s) {
  loading_hd_state &st = loading_hd;
  int32_t threads = 1;
  fe_painter *painter = frontend_hd_painter(&threads);
  if (fe_host_layer_failed()) return fallback("the renderer could not show the HD layer");
  if (!painter) return fallback("the HD painter could not start");
  // A new size needs a new buffer with undefined contents, so the previous scene is dropped and
  // the comparison starts from nothing. If malloc fails, the stored size becomes 0 and the next
  // call tries again.
  if (!st.layer || st.layer_width != s.width || st.layer_height != s.height) {
    std::free(st.layer);
    st.layer = static_cast<uint32_t *>(std::malloc(size_t(s.width) * size_t(s.height) * sizeof(uint32_t)));
    st.previous_valid = 0;
    st.layer_width = st.layer ? s.width : 0, st.layer_height = st.layer ? s.height : 0;
    if (!st.layer) return fallback("no memory for the HD layer");
  }
  ld_layout l;
  ld_layout_scene(&l, &s);
  fe_rect dirty;
  const int change = ld_scene_diff(st.previous_valid ? &st.previous : nullptr, &s, &l, &dirty);
  int painted = 1;
  // 2 repaints the whole layer and 1 the dirty rectangle. Otherwise nothing is painted, and the
  // layer that already holds this picture is handed over again.
  if (change == 2) {
    dirty = {0, 0, s.width, s.height};
    const double start = fe_host_ms();
    painted = fe_paint_loading(painter, &s, st.layer, s.width, dirty, threads);
    if (painted) log_painted(s, fe_host_ms() - start);
  } else if (change == 1) {
    painted = fe_paint_loading(painter, &s, st.layer, s.width, dirty, threads);
  }
  if (!painted) {
    // A failed paint may leave the layer half done, so it must not be the base of a partial
    // repaint.
    st.previous_valid = 0;
    return fallback("the HD layer could not be painted");
  }
  st.previous = s;
  st.previous_valid = 1;
  st.last_reason[0] = '\0';
  fe_host_layer(st.layer, s.width, s.height, fe_rect_empty(dirty) ? nullptr : &dirty);
  return 1;
}

// The flag is up while the game's draw runs. loading_hd_present_held passes it on as forced, which
// tells a present made inside this draw from a blank one around the load.
void run_game_draw() {
  loading_hd.in_game_loader_draw = 1;
  loading_hd.game_loader_draw();
  loading_hd.in_game_loader_draw = 0;
}

void run_game_message() {
  loading_hd.in_game_message = 1;
  loading_hd.game_screen_message();
  loading_hd.in_game_message = 0;
}

// The gate: 1 when the load was refused (and answered to the game).
bool refused() {
  char name[1024];
  read_argument(argument(4), name, sizeof name);
  if (name[0] == '\0') return false;
  char host[1024] = "";
  // A save or temporary save that the host cannot resolve passes without asking the gate. Other
  // unresolved names go to the gate with an empty host path, and the gate decides.
  if (!fe_host_level_file(name, host, sizeof host)) {
    if (dvh_save_is_name(name) || dvh_save_is_temporary(name)) return false;
    host[0] = '\0';
  }
  char reason[256] = "";
  const int code = loading_links.gate_load(host, name, reason, sizeof reason);
  if (code == 0) return false;
  const bool custom = dvh_custom_level_active() != 0;
  host_log("loading", "BLOCKED_PRECHECK: %s was not loaded%s%s: %s", name, custom ? ", custom level " : "",
           custom ? dvh_custom_level_package() : "", reason);
  if (const char *message = loading_links.gate_message(code)) fe_host_notice(dvh_tr(message));
  // Returns to the game in place of the load: the 12 bytes are the return address and two 4-byte
  // arguments. The -1 counts as a failure, since loading_hd_level_load takes results of 0 and
  // above as success.
  g_esp += 12;
  g_eax = uint32_t(-1);
  return true;
}

void begin_level(const char *file, const char *level) {
  lx_guest_ui_t probe{};
  const bool main_screen = guest_ui_probe(&probe) && probe.class_kind == 4;
  // A temporary save counts here, so the scripts receive its host path, but the session reason
  // below is told of a save only for a proper save name.
  const bool save = file[0] && (dvh_save_is_name(file) || dvh_save_is_temporary(file));
  const int reason = dvh_session_reason(file[0] && dvh_save_is_name(file), main_screen);
  dvh_session_level_begin(reason, level, loading_links.session_source(level));
  char save_path[1024];
  const bool has_path = save && guest_host_path(file, save_path, sizeof save_path);
  loading_links.scripts_begin(reason, level, has_path ? save_path : nullptr);
}

void log_statistics() {
  loading_hd_state &st = loading_hd;
  if (st.loads_logged >= kLogLimit) return;
  // The counter reaches 24 on the last load that is logged, so the notice comes just before that
  // load's own statistics.
  if (++st.loads_logged == kLogLimit) host_log("loading", "loading log limit reached");
  // Without an HD screen in this load, previous could still describe an earlier one.
  if (!st.hd_shown) return;
  char bars[160] = "no bars";
  if (st.previous.bar_count > 0) {
    bars[0] = '\0';
    size_t n = 0;
    for (int32_t k = 0; k < st.previous.bar_count && n < 159; ++k) {
      const ld_bar &b = st.previous.bars[k];
      const int w =
          std::snprintf(bars + n, 159 - n, "%s%s %.0f%%", k ? ", " : "", b.label, b.fraction * 100.0);
      // snprintf returns the length it wanted, not the length it wrote. With n at 150, a
      // 20-character entry would make it 170; the cap of 158 keeps 159 - n at 1 or more, so a
      // later bar writes just a terminator inside the buffer.
      n = w < 0 ? n : std::min<size_t>(n + size_t(w), 158);
    }
  }
  host_log("loading", "level \"%s\" loaded: %u HD loading screen updates (%s); %u blank presents held so far",
           st.level_name, st.hd_updates, bars, st.held_presents);
}

void install_one(uint32_t slot, lx_native_fn replacement, lx_native_fn *game) {
  *game = nullptr;
  if (dvh_gva[slot] != 0) guest_override_install(dvh_gva[slot], replacement, game);
}

}  // namespace

int loading_hd_display_size(int32_t *width, int32_t *height) {
  // The display object's size at +0x7C and +0x80, as the loading window reads it.
  // FIXME: the game-view code reads a size of the same object at +0x08 and +0x0C; which pair the
  // real editions keep up to date has to be checked against each edition.
  uint32_t holder = 0, display = 0, w = 0, h = 0;
  // Two steps lead to the object: the table entry is the address of a word that points to the
  // holder, and the holder's first word points to the display. On failure the outputs stay
  // untouched.
  if (dvh_gva[kSlotDisplay] == 0 || !guest_read32(dvh_gva[kSlotDisplay], &holder) || holder == 0 ||
      !guest_read32(holder, &display) || display == 0 || !guest_read32(display + 0x7c, &w) ||
      !guest_read32(display + 0x80, &h))
    return 0;
  *width = int32_t(w), *height = int32_t(h);
  return 1;
}

// The display size is checked before the host derives the painting size from it, and that answer
// is checked too, so callers get sides from 1 to 16384. On 0 the outputs are unchanged.
int loading_hd_screen(int32_t *width, int32_t *height) {
  int32_t dw = 0, dh = 0, w = 0, h = 0;
  if (!fe_host_layer_available() || !fe_host_display_built() || !loading_hd_display_size(&dw, &dh)) return 0;
  if (dw < 1 || dw > kMaxSide || dh < 1 || dh > kMaxSide) return 0;
  if (!fe_host_loading_size(dw, dh, &w, &h) || w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return 0;
  *width = w, *height = h;
  return 1;
}

int ld_select(const char *name, const char *const *names, int32_t count) {
  if (count <= 0) return -1;
  // An empty or null name matches the first empty row. Other names are compared without regard to
  // ASCII case and to the end of both strings, so LEVEL1 finds level1 but not level10. Null rows
  // are skipped, and without a match the last row is the default.
  const bool empty = !name || !*name;
  for (int32_t i = 0; i < count; ++i) {
    const char *row = names[i];
    if (!row) continue;
    if (empty ? row[0] == '\0' : [&] {
          size_t k = 0;
          for (; name[k] && row[k]; ++k) {
            char a = name[k], b = row[k];
            if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            if (a != b) return false;
          }
          return name[k] == row[k];
        }())
      return i;
  }
  return count - 1;
}

int ld_slot_name(const char *path, char *out, int32_t size) {
  if (!out || size <= 0 || !path) return 0;
  out[0] = '\0';
  const char *b = base_name(path);
  const size_t n = std::strlen(b);
  if (n == 0 || n >= size_t(size)) return 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = b[i];
    // The name becomes part of a file name in look_up_art, which adds the extension itself, so
    // dots and spaces are refused: art\castle gives castle, while castle.tga gives an empty
    // result.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return 0;
  }
  std::memcpy(out, b, n + 1);
  return 1;
}

int loading_hd_read(uint32_t window, int32_t width, int32_t height, ld_scene *scene, char *slot,
                    size_t slot_size) {
  *scene = {};
  if (slot && slot_size) slot[0] = '\0';
  uint32_t vtable = 0;
  if (!guest_read32(window, &vtable) || vtable == 0 || vtable != dvh_gva[kSlotLoader])
    return fallback("the window in front is not the loading window");
  // Both sides have to be larger: at 1280x480 the height alone is enough to fall back.
  if (width <= 640 || height <= 480) return fallback("the screen is no larger than the game's 640x480");
  uint32_t object = 0;
  fe_game_picture p;
  if (!guest_read32(window + 0x2c, &object) || !read_picture_object(object, kMaxSide, &p) || p.width < 640 ||
      p.height < 480)
    return fallback("its picture cannot be read");
  // Takes the middle 640x480 of the picture: in one of 1024x768 it starts at row 384 - 240 = 144
  // and column 512 - 320 = 192. The scene borrows these pixels without a copy, so they must stay
  // in place while it is painted. The pitch counts pixels, not bytes.
  scene->picture = p.pixels + size_t(p.height / 2 - 240) * size_t(p.pitch) + size_t(p.width / 2 - 320);
  scene->picture_width = 640, scene->picture_height = 480, scene->stride = p.pitch;
  scene->hash = fe_hash_pixels(scene->picture, 640, 480, p.pitch, 7);
  if (!read_controls(window, scene)) return 0;
  if (slot && slot_size) find_slot(slot, slot_size);
  scene->kind = LD_KIND_LOADING, scene->width = width, scene->height = height;
  return 1;
}

void loading_hd_set_art_root(const char *folder) {
  // The pointer is kept without a copy, so the string must outlive its use. look_up_art joins it
  // directly to the assets folder, so it must end with a separator.
  s_art_root = folder;
}

void loading_hd_loader_draw(void) {
  loading_hd_state &st = loading_hd;
  if (g_alias_entry) {
    st.game_loader_draw();
    return;
  }
  int32_t w = 0, h = 0;
  ld_scene scene;
  char slot[32];
  // The window arrives in g_ecx and is read before the game's draw runs, since that call may
  // change the register.
  if (!loading_hd_screen(&w, &h) || !loading_hd_read(g_ecx, w, h, &scene, slot, sizeof slot)) {
    run_game_draw();
    return;
  }
  if (st.level_name[0] == '\0') read_level_name(st.level_name, sizeof st.level_name);
  if (st.slot_name[0] == '\0') copy(st.slot_name, sizeof st.slot_name, slot);
  // The search is skipped for a custom level, whose loading screen keeps the game's picture.
  if (slot[0] && !st.art_looked_up && !dvh_custom_level_active()) look_up_art(slot);
  // The art belongs to the slot it was loaded for; if the window now names another slot, the
  // game's picture is used.
  if (st.art.pixels && std::strcmp(st.art_slot, slot) == 0) {
    scene.picture = nullptr, scene.art = st.art.pixels;
    scene.picture_width = st.art.width, scene.picture_height = st.art.height, scene.stride = st.art.width;
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(st.art.pixels));
    // The slot name and the buffer's address stand in for the pixels, which stay the same once
    // loaded, so the image need not be read through at each redraw.
    scene.hash = fe_hash(fe_hash(0, slot, std::strlen(slot)), &address, sizeof address);
  }
  if (!show(scene)) {
    run_game_draw();
    return;
  }
  ++st.hd_updates;
  st.hd_shown = 1;
  // show has put the layer in place before this call, because the game's draw presents the frame.
  // The layer is withdrawn right after, so that later presents do not carry it.
  run_game_draw();
  fe_host_layer(nullptr, 0, 0, nullptr);
}

void loading_hd_level_load(void) {
  loading_hd_state &st = loading_hd;
  if (g_alias_entry) {
    st.game_level_load();
    return;
  }
  // A refused load ends here, before the session, the hold or the scripts have been touched.
  if (refused()) return;
  char file[1024], second[1024];
  // The arguments are copied now because g_esp has moved once the game's function returns. The
  // second name, if given, is used as the level's name; otherwise the first serves.
  read_argument(argument(4), file, sizeof file);
  read_argument(argument(8), second, sizeof second);
  const char *level = second[0] ? second : file;
  if (dvh_custom_level_active()) dvh_custom_level_scene_loading(level);
  begin_level(file, level);
  if (fe_host_layer_available()) {
    frontend_hd_release();
    load_hold_arm(&st.hold, uint32_t(fe_host_tick()));
  }
  // While this is 1, lx_frontend_frame keeps the menus out and loading_hd_ui_frame leaves the
  // layer alone. The per-load fields below are cleared before the game's load, because the loading
  // window draws from inside it.
  st.level_loading = 1;
  st.hd_updates = st.hd_shown = st.warned = 0;
  st.last_reason[0] = st.slot_name[0] = st.level_name[0] = '\0';
  fe_host_level_load_begin();
  st.game_level_load();
  // Taken before the host calls that follow and written back at the end, so the game's caller sees
  // the load's own result whatever those steps leave in g_eax.
  const int32_t result = int32_t(g_eax);
  fe_host_level_loaded();
  st.level_loading = 0;
  fe_host_level_load_done();
  log_statistics();
  clean_up();
  if (fe_host_layer_available())
    load_hold_arm(&st.hold, uint32_t(fe_host_tick()));
  else
    load_hold_release(&st.hold);
  dvh_session_level_end(result >= 0, result);
  loading_links.scripts_ready(result >= 0);
  g_eax = uint32_t(result);
}

void loading_hd_screen_message(void) {
  loading_hd_state &st = loading_hd;
  if (g_alias_entry) {
    st.game_screen_message();
    return;
  }
  int32_t w = 0, h = 0;
  // Message 37 alone gets a plaque, and only on a screen larger than 640x480 both ways.
  if (argument(4) != 37 || !loading_hd_screen(&w, &h) || w <= 640 || h <= 480) {
    run_game_message();
    return;
  }
  ld_scene scene{};
  scene.kind = LD_KIND_PLAQUE, scene.width = w, scene.height = h;
  if (const char *translated = dvh_l10n_text_or(37, nullptr))
    copy(scene.title, sizeof scene.title, translated);
  else if (!guest_load_string(37, scene.title, sizeof scene.title))
    scene.title[0] = '\0';
  if (scene.title[0] == '\0') {
    run_game_message();
    return;
  }
  frontend_hd_release();
  const bool shown = show(scene) != 0;
  run_game_message();
  if (shown) fe_host_layer(nullptr, 0, 0, nullptr);
}

void loading_hd_install(void) {
  loading_hd_state &st = loading_hd;
  install_one(kSlotScreenMessage, loading_hd_screen_message, &st.game_screen_message);
  install_one(kSlotLevelLoad, loading_hd_level_load, &st.game_level_load);
  install_one(kSlotLoaderDraw, loading_hd_loader_draw, &st.game_loader_draw);
}

void loading_hd_ui_frame(void) {
  loading_hd_state &st = loading_hd;
  load_hold_release(&st.hold);
  // Frees what a plaque shown outside a load has left behind. During a load the buffer stays,
  // since the next draw may repaint just a part of it.
  if (!st.level_loading && st.layer) clean_up();
}

int32_t loading_hd_level_loading(void) {
  return int32_t(loading_hd.level_loading);
}

int32_t loading_hd_present_held(void) {
  loading_hd_state &st = loading_hd;
  const int32_t forced = st.in_game_loader_draw || st.in_game_message;
  if (!load_hold_present(&st.hold, forced, uint32_t(fe_host_tick()))) return 0;
  ++st.held_presents;
  // Logged once until loading_hd_reset, while held_presents keeps counting for the statistics
  // line.
  if (st.held_logged++ == 0)
    host_log("loading", "a blank present around a level load was held: the loading picture stays up");
  return 1;
}

void loading_hd_reset(void) {
  // The buffers are freed first, since clearing the struct would lose their pointers. The game's
  // function pointers become null as well, so the replacements must not run again before the next
  // loading_hd_install.
  clean_up();
  loading_hd = {};
}
