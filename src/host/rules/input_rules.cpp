/*
 * Decides what keyboard, mouse and window events mean for the game, from arguments and small
 * records the caller owns. input_state_from reduces the window's facts to one state, which the
 * capture, hiding, clipping and recapture checks then take. Mouse motion becomes whole counts,
 * with the fractions kept in a residue for the next event. key_policy maps key messages to actions
 * and depends on the quick keys last given to key_policy_set_quick_keys, the one piece of state
 * held here. The records for open presses, frame rate, deferred activation and SDL's life change
 * step by step, so their calls must follow the order of the events.
 */
#include "input_rules.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int32_t kVkEscape = 27;
constexpr int32_t kVkF1 = 0x70;
constexpr int32_t kVkF2 = 0x71;
constexpr int32_t kVkF3 = 0x72;
constexpr int32_t kVkF4 = 0x73;
constexpr int32_t kVkF5 = 0x74;
constexpr int32_t kVkF6 = 0x75;
constexpr int32_t kVkF9 = 0x78;
constexpr int32_t kVkF10 = 0x79;
constexpr int32_t kVkF11 = 0x7A;
constexpr int32_t kVkF12 = 0x7B;

// The Quick Save and Quick Load keys (0 for none).
int32_t s_quick_save_key = 0;
int32_t s_quick_load_key = 0;

// States in which the host pointer does not drive the game's cursor.
bool cursor_is_logical(int32_t state) {
  return state == INPUT_GAMEPLAY_CAPTURED || state == INPUT_GAMEPLAY_RELEASED ||
         state == INPUT_MOVING_WINDOW || state == INPUT_FULLSCREEN_TRANSITION || state == INPUT_SHUTDOWN;
}

// Truncates towards 0 into an int32, saturating; a value that is not a number gives 0.
int32_t truncate_count(double v) {
  if (isnan(v)) return 0;
  // Both bounds are exact as doubles, and they are tested before the cast because casting a value
  // out of range is undefined.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// v split into whole counts and the rest carried in the residue. A non-finite value (a bad
// scale or motion from the device) is dropped with the residue rather than kept forever.
void split_counts(motion_residue_t *residue, double vx, double vy, int32_t *x_out, int32_t *y_out) {
  int32_t ox = isfinite(vx) ? truncate_count(vx) : 0;
  int32_t oy = isfinite(vy) ? truncate_count(vy) : 0;
  // Count and remainder have the same sign, so nothing is lost: 2.75 gives 2 and 0.75, -2.75 gives
  // -2 and -0.75.
  double rx = isfinite(vx) ? vx - ox : 0.0;
  double ry = isfinite(vy) ? vy - oy : 0.0;
  // A saturated count leaves no meaningful residue.
  if (rx <= -1.0 || rx >= 1.0) rx = 0.0;
  if (ry <= -1.0 || ry >= 1.0) ry = 0.0;
  residue->x = rx;
  residue->y = ry;
  if (x_out != nullptr) *x_out = ox;
  if (y_out != nullptr) *y_out = oy;
}

// Appends text to buffer (holding used bytes) without passing size - 1 bytes.
void append_cut(char *buffer, size_t size, size_t *used, const char *text) {
  while (*text != '\0' && *used + 1 < size) buffer[(*used)++] = *text++;
  buffer[*used] = '\0';
}

bool is_down(uint32_t message) {
  return message == RULES_WM_KEYDOWN || message == RULES_WM_SYSKEYDOWN;
}

}  // namespace

const char *input_state_name(int32_t state) {
  switch (state) {
    case INPUT_MENU:
      return "INPUT_MENU";
    case INPUT_GAMEPLAY_CAPTURED:
      return "INPUT_GAMEPLAY_CAPTURED";
    case INPUT_GAMEPLAY_RELEASED:
      return "INPUT_GAMEPLAY_RELEASED";
    case INPUT_DIALOG:
      return "INPUT_DIALOG";
    case INPUT_MOVING_WINDOW:
      return "INPUT_MOVING_WINDOW";
    case INPUT_FULLSCREEN_TRANSITION:
      return "INPUT_FULLSCREEN_TRANSITION";
    case INPUT_SHUTDOWN:
      return "INPUT_SHUTDOWN";
    default:
      return "?";
  }
}

int32_t input_state_from(const input_facts_t *facts) {
  if (facts == nullptr) return INPUT_MENU;
  // The order is the priority: shutdown beats a fullscreen change, which beats a window move, and
  // only then does probe count. Probe 3 without focus, or with the pointer released, gives
  // INPUT_GAMEPLAY_RELEASED; a probe other than 2 and 3 is a menu.
  if (facts->shutdown) return INPUT_SHUTDOWN;
  if (facts->fullscreen_transition) return INPUT_FULLSCREEN_TRANSITION;
  if (facts->moving_window) return INPUT_MOVING_WINDOW;
  if (facts->probe == 2) return INPUT_DIALOG;
  if (facts->probe == 3)
    return (facts->focused && !facts->pointer_released) ? INPUT_GAMEPLAY_CAPTURED : INPUT_GAMEPLAY_RELEASED;
  return INPUT_MENU;
}

int32_t input_captured(int32_t state) {
  return state == INPUT_GAMEPLAY_CAPTURED ? 1 : 0;
}

int32_t input_cursor_virtual(int32_t state) {
  return cursor_is_logical(state) ? 1 : 0;
}

int32_t input_hide_pointer(int32_t state, int32_t cursor_hidden_by_game) {
  if (state == INPUT_GAMEPLAY_CAPTURED) return 1;
  // The game's wish to hide the cursor counts only in menus and dialogs; with play released or the
  // window moving, the answer is 0 whatever the game asked.
  if (state == INPUT_MENU || state == INPUT_DIALOG) return cursor_hidden_by_game ? 1 : 0;
  return 0;
}

int32_t pointer_recapture(int32_t old_state, int32_t new_state, int32_t *x_out, int32_t *y_out, int32_t width,
                          int32_t height) {
  // Going from released to captured play leaves the position alone, because both states are
  // logical. Coming from a menu or dialog it is centred: 640 by 480 gives 320, 240.
  if (new_state != INPUT_GAMEPLAY_CAPTURED || cursor_is_logical(old_state)) return 0;
  if (width <= 0 || height <= 0) return 0;
  if (x_out != nullptr) *x_out = width / 2;
  if (y_out != nullptr) *y_out = height / 2;
  return 1;
}

int32_t pointer_add_relative(int32_t state, int64_t *x, int64_t *y, int64_t dx, int64_t dy) {
  if (state != INPUT_GAMEPLAY_CAPTURED || (dx == 0 && dy == 0) || x == nullptr || y == nullptr) return 0;
  *x += dx;
  *y += dy;
  return 1;
}

void mouse_scale_counts(motion_residue_t *residue, int32_t dx, int32_t dy, int32_t *dx_out, int32_t *dy_out,
                        double scale) {
  motion_residue_t scratch = {0.0, 0.0};
  if (residue == nullptr) residue = &scratch;
  // With scale 0.5 and dx 3 twice, 1.5 gives 1 and leaves 0.5, then 2.0 gives 2, so 6 counts
  // become 3. A zero, negative or NaN scale takes the unscaled path below.
  if (scale > 0.0 && scale != 1.0) {
    split_counts(residue, scale * dx + residue->x, scale * dy + residue->y, dx_out, dy_out);
    return;
  }
  // An unscaled event clears the residue, so a fraction from an earlier scale cannot leak into
  // later motion.
  residue->x = 0.0;
  residue->y = 0.0;
  if (dx_out != nullptr) *dx_out = dx;
  if (dy_out != nullptr) *dy_out = dy;
}

int32_t relative_motion_accepted(int32_t relative_on, uint64_t event_time, uint64_t relative_since) {
  // Motion stamped before relative mode began is refused; an event at exactly relative_since is
  // accepted.
  return (relative_on && event_time >= relative_since) ? 1 : 0;
}

void motion_counts(motion_residue_t *residue, int32_t *x_out, int32_t *y_out, double fx, double fy) {
  motion_residue_t scratch = {0.0, 0.0};
  if (residue == nullptr) residue = &scratch;
  split_counts(residue, fx + residue->x, fy + residue->y, x_out, y_out);
}

int32_t input_pad_hides_pointer(int32_t state, int32_t pad_in_use) {
  return (pad_in_use && (state == INPUT_MENU || state == INPUT_DIALOG)) ? 1 : 0;
}

int32_t input_should_clip(int32_t state, int32_t forced, int32_t released) {
  return (state == INPUT_GAMEPLAY_CAPTURED && (forced || !released)) ? 1 : 0;
}

int32_t raster_source_clip(rules_rect_t *rect, int32_t width, int32_t height) {
  if (rect == nullptr) return 0;
  // The rectangle is changed in place even when the answer is 0. With width 640, x0 700 and x1 800
  // end as 700 and 640, which is empty.
  if (rect->x0 < 0) rect->x0 = 0;
  if (rect->y0 < 0) rect->y0 = 0;
  if (rect->x1 > width) rect->x1 = width;
  if (rect->y1 > height) rect->y1 = height;
  return (rect->x0 < rect->x1 && rect->y0 < rect->y1) ? 1 : 0;
}

int32_t button_picture_point(const rules_rect_t *rect, int32_t picture_width, int32_t picture_height,
                             rules_point_t *point) {
  if (rect == nullptr || point == nullptr) return 0;
  if (picture_width <= 0 || picture_height <= 0) return 0;
  if (point->x < rect->x0 || point->y < rect->y0 || point->x >= rect->x1 || point->y >= rect->y1) return 0;
  const int64_t rect_w = static_cast<int64_t>(rect->x1) - rect->x0;
  const int64_t rect_h = static_cast<int64_t>(rect->y1) - rect->y0;
  if (rect_w <= picture_width && rect_h <= picture_height) return 0;
  // Only an axis on which the button is larger than its picture is scaled. With x0 100, x1 300 and
  // picture width 100, point 250 becomes 100 + 150 * 100 / 200 = 175. The 64-bit product cannot
  // overflow.
  if (rect_w > picture_width)
    point->x =
        static_cast<int32_t>(rect->x0 + (point->x - static_cast<int64_t>(rect->x0)) * picture_width / rect_w);
  if (rect_h > picture_height)
    point->y = static_cast<int32_t>(rect->y0 +
                                    (point->y - static_cast<int64_t>(rect->y0)) * picture_height / rect_h);
  return 1;
}

const char *key_action_name(int32_t action) {
  switch (action) {
    case KEY_PASS:
      return "pass";
    case KEY_SWALLOW:
      return "swallow";
    case KEY_TOGGLE_FULLSCREEN:
      return "toggle fullscreen";
    case KEY_TOGGLE_MINIMAP:
      return "toggle minimap";
    case KEY_CHEATS_MENU:
      return "cheats menu";
    case KEY_CLOSE_REQUEST:
      return "close request";
    case KEY_CONTROLS_CARD:
      return "controls card";
    case KEY_OBJECTIVES:
      return "objectives";
    case KEY_PHYSICS_WATCH:
      return "physics watch";
    case KEY_SHOW_OBJECTIVE:
      return "show objective";
    case KEY_QUICK_SAVE:
      return "quick save";
    case KEY_QUICK_LOAD:
      return "quick load";
    case KEY_FRAME_COUNTER:
      return "frame counter";
    default:
      return "?";
  }
}

void key_policy_set_quick_keys(int32_t save_key, int32_t load_key) {
  s_quick_save_key = save_key;
  // When both are the same key, saving wins and loading has none; key_policy tests the save key
  // first and would not reach the load key.
  s_quick_load_key = (load_key == save_key) ? 0 : load_key;
}

int32_t key_policy(uint32_t message, int32_t key, int32_t repeat, int32_t ctrl, int32_t alt) {
  if (key == 0) return KEY_PASS;
  if (message != RULES_WM_KEYDOWN && message != RULES_WM_KEYUP && message != RULES_WM_SYSKEYDOWN &&
      message != RULES_WM_SYSKEYUP)
    return KEY_PASS;
  // first also takes a press with Alt held, which Windows sends as WM_SYSKEYDOWN; first_plain
  // takes WM_KEYDOWN alone.
  const bool first = is_down(message) && !repeat;
  const bool first_plain = message == RULES_WM_KEYDOWN && !repeat;

  // The quick keys come first: a quick key replaces whatever host key it was before.
  if (s_quick_save_key != 0 && key == s_quick_save_key) return first_plain ? KEY_QUICK_SAVE : KEY_SWALLOW;
  if (s_quick_load_key != 0 && key == s_quick_load_key) return first_plain ? KEY_QUICK_LOAD : KEY_SWALLOW;

  switch (key) {
    case kVkEscape:
    case kVkF1:
      // Auto-repeat must not close the menu the first press opened.
      return (is_down(message) && repeat) ? KEY_SWALLOW : KEY_PASS;
    case kVkF2:
      // The release and the repeats are swallowed as well, so one keystroke gives one action and
      // none of it is passed on.
      return first ? KEY_CONTROLS_CARD : KEY_SWALLOW;
    case kVkF3:
      return first ? KEY_OBJECTIVES : KEY_SWALLOW;
    case kVkF5:
      return first ? KEY_TOGGLE_MINIMAP : KEY_SWALLOW;
    case kVkF6:
      return first ? KEY_FRAME_COUNTER : KEY_SWALLOW;
    case kVkF9:
      return first ? KEY_PHYSICS_WATCH : KEY_SWALLOW;
    case kVkF10:
      return first ? KEY_CHEATS_MENU : KEY_SWALLOW;
    case kVkF4:
      // Alt+F4 arrives as a system key, hence first; without Alt the press has to be a plain one.
      if (alt) return first ? KEY_CLOSE_REQUEST : KEY_SWALLOW;
      return first_plain ? KEY_SHOW_OBJECTIVE : KEY_SWALLOW;
    case kVkF11:
      if (ctrl) return KEY_SWALLOW;
      return first ? KEY_TOGGLE_FULLSCREEN : KEY_SWALLOW;
    case kVkF12:
      return KEY_SWALLOW;
    default:
      return KEY_PASS;
  }
}

int32_t key_opens_game_window(uint32_t message, int32_t key, int32_t repeat) {
  return (message == RULES_WM_KEYDOWN && !repeat && (key == kVkEscape || key == kVkF1)) ? 1 : 0;
}

void open_press_reset(open_press_t *p) {
  if (p == nullptr) return;
  p->key = 0;
  p->armed = 0;
}

void open_press_keydown(open_press_t *p, int32_t key, int32_t repeated, int32_t game_view_on_top,
                        int32_t depth) {
  // Repeats are ignored so that depth stays the value from the first press. A repeat could record
  // a window that press had already opened and hide it from open_press_keyup.
  if (p == nullptr || repeated || (key != kVkEscape && key != kVkF1)) return;
  p->key = key;
  p->depth = depth;
  p->armed = game_view_on_top ? 1 : 0;
}

int32_t open_press_keyup(open_press_t *p, int32_t key, int32_t depth_now) {
  if (p == nullptr || key == 0 || key != p->key) return 0;
  // Depth 1 at the press and 2 at the release count as a window opened by the press. Disarming
  // makes a second release of the same key answer 0.
  const int32_t opened = (p->armed && depth_now > p->depth) ? 1 : 0;
  p->armed = 0;
  return opened;
}

void fps_counter_init(fps_counter_t *c, int64_t period, int64_t now) {
  if (c == nullptr) return;
  // A period of at least 1 also keeps elapsed above 0 where fps_counter_present divides by it.
  c->period = period < 1 ? 1 : period;
  c->window_start = now;
  c->last = now;
  c->frames = 0;
  c->total = 0;
  c->rate = 0.0;
}

int32_t fps_counter_present(fps_counter_t *c, int64_t now) {
  if (c == nullptr) return 0;
  c->last = now;
  c->total += 1;
  c->frames += 1;
  const int64_t elapsed = now - c->window_start;
  if (elapsed < c->period) return 0;
  // Scaled by the time really elapsed: 61 frames over 1016 ticks with a period of 1000 give about
  // 60.04, not 61. The rate is frames per period, so it is per second when period is the ticks in
  // a second.
  c->rate = static_cast<double>(c->frames) * static_cast<double>(c->period) / static_cast<double>(elapsed);
  c->frames = 0;
  c->window_start = now;
  return 1;
}

int32_t fps_counter_idle(fps_counter_t *c, int64_t now) {
  // Two periods without a frame count as idle. Restarting the window keeps the idle time out of
  // the next rate, and 1 is returned only when there was a rate to clear.
  if (c == nullptr || now - c->last < 2 * c->period) return 0;
  c->frames = 0;
  c->window_start = now;
  if (c->rate == 0.0) return 0;
  c->rate = 0.0;
  return 1;
}

void title_fps_text(char *buffer, size_t size, double rate) {
  if (buffer == nullptr || size == 0) return;
  snprintf(buffer, size, "FPS: %.1f", rate);
  buffer[size - 1] = '\0';
}

void title_compose(const title_parts_t *title, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  size_t used = 0;
  buffer[0] = '\0';
  if (title == nullptr) return;
  if (title->text != nullptr) append_cut(buffer, size, &used, title->text);
  if (title->show_size && title->width > 0 && title->height > 0) {
    char piece[40];
    snprintf(piece, sizeof piece, " | %dx%d", title->width, title->height);
    append_cut(buffer, size, &used, piece);
  }
  if (title->show_rate && title->rate > 0.0) {
    char piece[64];
    append_cut(buffer, size, &used, " | ");
    title_fps_text(piece, sizeof piece, title->rate);
    append_cut(buffer, size, &used, piece);
  }
}

void activation_defer_init(activation_defer_t *a) {
  if (a == nullptr) return;
  // Starts as if an active state had been delivered, so a load without an activation change owes
  // nothing afterwards.
  a->delivered = 1;
  a->wanted = 1;
  a->deferred = 0;
}

int32_t activation_message(activation_defer_t *a, int32_t loading, int32_t active) {
  if (a == nullptr) return 1;
  a->wanted = active;
  if (loading) {
    // Messages during a load only overwrite wanted, so the last one counts.
    a->deferred = 1;
    return 0;
  }
  a->delivered = a->wanted;
  a->deferred = 0;
  return 1;
}

int32_t activation_after_load(activation_defer_t *a, int32_t *state_out) {
  if (a == nullptr) return 0;
  // Losing and regaining activation during a load leaves wanted equal to delivered, and nothing is
  // due. The raw values are compared, so the caller has to pass the same number for the same
  // state.
  const bool due = a->deferred && a->wanted != a->delivered;
  a->deferred = 0;
  if (!due) return 0;
  a->delivered = a->wanted;
  if (state_out != nullptr) *state_out = a->wanted;
  return 1;
}

int32_t activation_delivered(int32_t *out, int32_t state) {
  const int32_t value = state != 0 ? 1 : 0;
  if (out != nullptr) *out = value;
  return value;
}

int32_t sdl_life_may_start(const sdl_life_t *l) {
  return (l != nullptr && !l->started) ? 1 : 0;
}

void sdl_life_started(sdl_life_t *l, const void *owner) {
  if (l == nullptr) return;
  l->started = 1;
  l->owner = owner;
}

int32_t sdl_life_may_stop(const sdl_life_t *l, const void *caller) {
  // Only the owner that started may stop, and only until sdl_life_stopped is called. Stopping does
  // not clear started, so sdl_life_may_start keeps refusing afterwards.
  return (l != nullptr && l->started && !l->stopped && caller == l->owner) ? 1 : 0;
}

void sdl_life_stopped(sdl_life_t *l) {
  if (l != nullptr) l->stopped = 1;
}

int32_t window_message_skips_sdl(uint32_t message) {
  switch (message) {
    case 0x0F:   // WM_PAINT
    case 0x14:   // WM_ERASEBKGND
    case 0x21:   // WM_MOUSEACTIVATE
    case 0x46:   // WM_WINDOWPOSCHANGING
    case 0x47:   // WM_WINDOWPOSCHANGED
    case 0x83:   // WM_NCCALCSIZE
    case 0x84:   // WM_NCHITTEST
    case 0x112:  // WM_SYSCOMMAND
    case 0x233:
    case 0x240:
    case 0x2CC:
    case 0x2E0:
    case 0x2E4:
      return 1;
    default:
      // Both ends belong to the range: 0x200 and 0x20E answer 1, 0x20F answers 0.
      return (message >= 0x200 && message <= 0x20E) ? 1 : 0;
  }
}
