// Presentation geometry: letterbox, presentation state, render sizes, canvas and window sizes.
#include "dvh_present.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Works out in integer pixels where a guest picture sits in a window, and which sizes the window,
// the 3D render and the 640 x 480 interface canvas get. A new guest size is requested under a
// generation, waits as pending, and takes effect when a frame of that generation is committed; the
// view rectangle is recomputed at each such change and then serves to map points back. Sizing
// helpers take plain numbers and keep nothing. Row positions in the tables are the indices callers
// pass, and some code tests them as literal numbers, so rows cannot be reordered freely.
extern "C" const dvh_render_preset_t dvh_render_presets[DVH_RENDER_PRESETS] = {
    {"original", "Original", 0, 0, 0},    {"720p", "720p", 1280, 720, 1720},
    {"1080p", "1080p", 1920, 1080, 2560}, {"1440p", "1440p", 2560, 1440, 3440},
    {"4k", "4K", 3840, 2160, 5120},       {"native", "Native", 0, 0, 0},
};

// Row 3 carries the ratio 64:27 rather than 21:9, and dvh_render_box tests for that row by its
// number. Row 0 is the fallback for an index outside the table.
extern "C" const dvh_aspect_t dvh_aspects[DVH_ASPECTS] = {
    {"4:3", "4:3 (original)", 4, 3, 800, 600},
    {"16:9", "16:9", 16, 9, 1024, 576},
    {"16:10", "16:10", 16, 10, 960, 600},
    {"21:9", "21:9 Ultrawide", 64, 27, 1280, 540},
    {"32:9", "32:9 Super Ultrawide", 32, 9, 2048, 576},
};

extern "C" const dvh_window_size_t dvh_window_sizes[DVH_WINDOW_SIZES] = {
    {"auto", 0, 0},           {"1280x720", 1280, 720},   {"1600x900", 1600, 900},
    {"1920x1080", 1920, 1080}, {"2560x1440", 2560, 1440}, {"3440x1440", 3440, 1440},
    {"3840x2160", 3840, 2160}, {"5120x1440", 5120, 1440},
};

namespace {

// x + 0.5 in double precision, truncated towards zero.
int64_t round_half(double x) {
  return int64_t(x + 0.5);
}

// An odd value goes up to the next even one, 1081 to 1082, so a result can pass a limit by one;
// callers with a bound test it afterwards.
int64_t even(int64_t v) {
  return (v & 1) ? v + 1 : v;
}

dvh_size_t size_of(int64_t w, int64_t h) {
  return {int32_t(w), int32_t(h)};
}

// C++ division truncates towards zero, so -1 / 4 would be 0; this gives -1. The divisor must not
// be 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

dvh_rect_t view_of(const dvh_presentation_t *s) {
  return {s->view_left, s->view_top, s->view_right, s->view_bottom};
}

// Shared by the current view and the preview of a pending size, so both follow the same rule.
// Until host and guest sizes are known the view is the whole host area, which is empty while the
// host is still 0 x 0.
dvh_rect_t layout(const dvh_presentation_t *s, int32_t guest_w, int32_t guest_h) {
  if (s->stretch || s->host_width < 1 || s->host_height < 1 || guest_w < 1 || guest_h < 1)
    return {0, 0, s->host_width, s->host_height};
  return dvh_present_rect(s->host_width, s->host_height, guest_w, guest_h, 0);
}

// Recomputes the view; 1 when any edge moved.
int32_t relayout(dvh_presentation_t *s) {
  const dvh_rect_t before = view_of(s), now = layout(s, s->guest_width, s->guest_height);
  s->view_left = now.left, s->view_top = now.top, s->view_right = now.right, s->view_bottom = now.bottom;
  return before.left != now.left || before.top != now.top || before.right != now.right ||
         before.bottom != now.bottom;
}

bool area_empty(int32_t l, int32_t t, int32_t r, int32_t b) {
  return r <= l || b <= t;
}

// (w, h) shrunk to the area keeping its shape.
dvh_size_t shrink(int64_t w, int64_t h, int64_t aw, int64_t ah) {
  // Cross-multiplied comparison of the two shapes: when true, width is the tight side. 1920 x 1080
  // into 1600 x 1000 compares 1728000 with 1920000 and gives 1600 x 900. One side always ends
  // equal to the area's, so a size that already fits would be enlarged; callers test for that
  // first.
  if (aw * h < w * ah) return size_of(aw, (aw * h + w / 2) / w);
  return size_of((w * ah + h / 2) / h, ah);
}

// The pending size takes effect under its generation.
void take_pending(dvh_presentation_t *s, int32_t generation) {
  // The generation is recorded even if the pending size is unusable. The guest size has to be
  // written before relayout, which reads it.
  s->pending = 0;
  s->committed_generation = generation;
  if (s->pending_width > 0 && s->pending_height > 0) {
    s->guest_width = s->pending_width;
    s->guest_height = s->pending_height;
    relayout(s);
  }
}

}  // namespace

extern "C" {

int32_t dvh_aspect_index(const char *text) {
  if (!text) return 0;
  for (int32_t i = 0; i < DVH_ASPECTS; ++i)
    if (std::strcmp(text, dvh_aspects[i].key) == 0) return i;
  return 0;
}

int32_t dvh_render_preset_index(const char *text) {
  if (!text) return -1;
  for (int32_t i = 0; i < DVH_RENDER_PRESETS; ++i)
    if (strcasecmp(text, dvh_render_presets[i].key) == 0) return i;
  return -1;
}

int32_t dvh_parse_size(const char *text, int32_t *width, int32_t *height) {
  if (!text) return 0;
  // strtol reads what "%d" reads, and an out-of-range value becomes one the limits refuse.
  char *end = nullptr;
  // strtol sets errno only on failure, so a stale ERANGE would otherwise refuse a good text. One
  // test after the second call covers both numbers.
  errno = 0;
  const long w = std::strtol(text, &end, 10);
  if (end == text || *end != 'x') return 0;
  const char *second = end + 1;
  const long h = std::strtol(second, &end, 10);
  if (end == second || *end != '\0' || errno == ERANGE) return 0;
  // Both numbers are checked before either output is written, so a refused text leaves the
  // caller's values alone. Either output may be null.
  if (w < 320 || w > 16384 || h < 240 || h > 16384) return 0;
  if (width) *width = int32_t(w);
  if (height) *height = int32_t(h);
  return 1;
}

// Settings count monitors from 1 and the result counts from 0: 2 of 3 gives 1, while 4 of 3 falls
// back to the first.
int32_t dvh_monitor_index(int32_t setting, int32_t count) {
  return setting >= 1 && setting <= count ? setting - 1 : 0;
}

dvh_rect_t dvh_present_rect(int32_t W, int32_t H, int32_t w, int32_t h, int32_t stretch) {
  if (stretch || W <= 0 || H <= 0 || w <= 0 || h <= 0) return {0, 0, W, H};
  // Tries the full width first, with the height rounded to nearest; if that is too tall, the
  // height is fixed and the width derived. 800 x 600 in 1920 x 1080 would need a height of 1440,
  // so it becomes 1440 x 1080 with left 240 and right 1680. The 64-bit products keep large sizes
  // from overflowing.
  int64_t ph = (int64_t(h) * W + w / 2) / w, pw = W;
  if (H < ph) {
    ph = H;
    pw = (int64_t(w) * H + h / 2) / h;
  }
  dvh_rect_t r = {0, 0, W, H};
  // A difference of one pixel is not worth a bar.
  if (ph < H - 1) r.top = int32_t((H - ph) / 2), r.bottom = int32_t(r.top + ph);
  // 1280 x 720 in 1366 x 769 comes to a height of 768, one short, and so fills the output.
  if (pw < W - 1) r.left = int32_t((W - pw) / 2), r.right = int32_t(r.left + pw);
  return r;
}

void dvh_presentation_init(dvh_presentation_t *state, int32_t stretch) {
  if (!state) return;
  // The zeroed guest size is what makes the first request take effect at once instead of waiting
  // for a frame.
  std::memset(state, 0, sizeof *state);
  state->stretch = stretch ? 1 : 0;
}

int32_t dvh_presentation_set_host(dvh_presentation_t *state, int32_t width, int32_t height) {
  if (!state || width < 1 || height < 1) return 0;
  state->host_width = width, state->host_height = height;
  return relayout(state);
}

// Sets the size directly: a pending request and the committed generation stay as they were, so a
// later commit can still replace this size.
int32_t dvh_presentation_set_guest(dvh_presentation_t *state, int32_t width, int32_t height) {
  if (!state || width < 1 || height < 1) return 0;
  state->guest_width = width, state->guest_height = height;
  return relayout(state);
}

int32_t dvh_presentation_request_guest(dvh_presentation_t *state, int32_t width, int32_t height,
                                       int32_t generation) {
  if (!state || width <= 0 || height <= 0) return 0;
  if (state->guest_width <= 0 || state->guest_height <= 0) {
    state->committed_generation = generation;
    state->pending = 0;
    state->guest_width = width, state->guest_height = height;
    relayout(state);
    return 1;
  }
  // Going back to the current size cancels a change still waiting, for example 800 x 600, then 640
  // x 480, then 800 x 600 before any frame arrived.
  if (width == state->guest_width && height == state->guest_height) {
    state->pending = 0;
    state->committed_generation = generation;
    return 0;
  }
  // Only one request is held. A newer one overwrites it, and a frame of the older generation then
  // commits nothing.
  state->pending = 1;
  state->pending_width = width, state->pending_height = height, state->pending_generation = generation;
  return 0;
}

int32_t dvh_presentation_commit(dvh_presentation_t *state, int32_t generation) {
  // Frames still arriving from the previous mode carry another generation and must not switch the
  // view early.
  if (!state || !state->pending || state->pending_generation != generation) return 0;
  take_pending(state, generation);
  return 1;
}

dvh_commit_t dvh_presentation_commit_frame(dvh_presentation_t *state, int32_t generation, int32_t auto_resize,
                                           int32_t l, int32_t t, int32_t r, int32_t b) {
  if (!state || !state->pending || state->pending_generation != generation) return {0, 0, 0, 0};
  const int64_t pw = state->pending_width, ph = state->pending_height;
  const int64_t hw = state->host_width, hh = state->host_height;
  // Without automatic resizing, or without a known window size, the guest size still takes effect
  // and only the window stays as it is.
  if (!auto_resize || pw <= 0 || ph <= 0 || hw <= 0 || hh <= 0) {
    take_pending(state, generation);
    return {1, 0, 0, 0};
  }
  // The window keeps its width and the height follows the new shape: a 1280 x 960 window taking a
  // 1024 x 576 guest becomes 1280 x 720. Extremely wide shapes could round to 0, hence the floor
  // of 1.
  int64_t h = (hw * ph + pw / 2) / pw;
  if (h < 1) h = 1;
  if (h == hh) {
    take_pending(state, generation);
    return {1, 0, 0, 0};
  }
  dvh_size_t client = size_of(hw, h);
  if (!area_empty(l, t, r, b) && (hw > int64_t(r) - l || int64_t(b) - t < h)) {
    const dvh_size_t fitted = shrink(hw, h, int64_t(r) - l, int64_t(b) - t);
    if (fitted.width != hw) client = fitted;
  }
  // The new client size goes in before take_pending, because its relayout computes the view from
  // host and guest together; the other order would leave a view made for the old window.
  state->host_width = client.width, state->host_height = client.height;
  take_pending(state, generation);
  return {1, 1, client.width, client.height};
}

dvh_rect_t dvh_presentation_next_view(const dvh_presentation_t *state) {
  if (!state) return {0, 0, 0, 0};
  if (!state->pending || state->pending_width <= 0 || state->pending_height <= 0) return view_of(state);
  // Computes the layout only and leaves the state, including the pending flag, untouched.
  return layout(state, state->pending_width, state->pending_height);
}

int32_t dvh_presentation_to_guest(const dvh_presentation_t *state, int32_t x, int32_t y, int32_t *guest_x,
                                  int32_t *guest_y) {
  if (!state) return 0;
  const int64_t vw = int64_t(state->view_right) - state->view_left;
  const int64_t vh = int64_t(state->view_bottom) - state->view_top;
  if (vw <= 0 || vh <= 0 || state->guest_width <= 0 || state->guest_height <= 0) return 0;
  // Rounding down matters left of and above the view. With a view starting at 240, 1440 wide, and
  // an 800-wide guest, x = 239 gives -1; truncation would give 0 and count the bar as the guest's
  // first column. x = 1679 gives 799.
  const int64_t gx = floor_div((int64_t(x) - state->view_left) * state->guest_width, vw);
  const int64_t gy = floor_div((int64_t(y) - state->view_top) * state->guest_height, vh);
  // Points outside the guest screen are written too, so coordinates may be negative or past the
  // end; the return value tells them apart.
  if (guest_x) *guest_x = int32_t(gx);
  if (guest_y) *guest_y = int32_t(gy);
  return gx >= 0 && gy >= 0 && gx < state->guest_width && gy < state->guest_height;
}

dvh_size_t dvh_auto_client(dvh_size_t client, dvh_size_t guest, int32_t l, int32_t t, int32_t r, int32_t b) {
  const int64_t cw = client.width, ch = client.height, gw = guest.width, gh = guest.height;
  if (cw <= 0 || ch <= 0 || gw <= 0 || gh <= 0) return client;
  // The same width-keeping rule as in dvh_presentation_commit_frame, but on plain sizes with no
  // state changed. A client that already has the derived height is returned as it is.
  int64_t h = (gh * cw + gw / 2) / gw;
  if (h < 1) h = 1;
  if (ch == h) return client;
  const int64_t aw = int64_t(r) - l, ah = int64_t(b) - t;
  if (!area_empty(l, t, r, b) && (cw > aw || ah < h)) return shrink(cw, h, aw, ah);
  return size_of(cw, h);
}

dvh_size_t dvh_render_box(int32_t preset, int32_t aspect, int32_t W, int32_t H) {
  // Preset 5 is the "native" row, whose table sizes are 0; its size is the largest box of the
  // aspect inside the window. A 1920 x 1200 window at 16:9 gives 1920 x 1080, and 3440 x 1440
  // gives 2560 x 1440.
  if (preset == 5) {
    const dvh_aspect_t &as = dvh_aspects[aspect >= 0 && aspect < DVH_ASPECTS ? aspect : 0];
    const int64_t a = as.ratio_width, b = as.ratio_height;
    if (W <= 0 || H <= 0) return {0, 0};
    if (int64_t(W) * b < int64_t(H) * a) {
      const int64_t h = even(round_half(double(W) * double(b) / double(a)));
      // Making the height even can pass the window: 1921 x 1081 at 16:9 rounds to 1081, then 1082,
      // so the window height rounded down to 1080 is used.
      return size_of(W, H < h ? (H & ~1) : h);
    }
    const int64_t w = even(round_half(double(H) * double(a) / double(b)));
    return size_of(W < w ? (W & ~1) : w, H);
  }
  if (preset < 1 || preset > 5) return {0, 0};
  const dvh_render_preset_t &p = dvh_render_presets[preset];
  int64_t width, height;
  if (aspect < 0 || aspect >= DVH_ASPECTS) {
    width = p.width;
    height = even(round_half(double(width) * 3.0 / 4.0));
  } else if (aspect == 3) {
    // The 21:9 widths come from their own column because the ratio does not reproduce them: 1440 x
    // 64 / 27 is about 3413, while the table says 3440.
    width = p.width_21_9;
    height = p.height;
  } else {
    const int64_t a = dvh_aspects[aspect].ratio_width, b = dvh_aspects[aspect].ratio_height;
    // Shapes narrower than 16:9 keep the preset's width and grow taller, the others keep its
    // height and grow wider. At 1080p, 16:10 gives 1920 x 1200 and 32:9 gives 3840 x 1080.
    if (a * 9 < b * 16) {
      width = p.width;
      height = even(round_half(double(width) * double(b) / double(a)));
    } else {
      height = p.height;
      width = even(round_half(double(height) * double(a) / double(b)));
    }
  }
  // Caps each side at 16384 and scales the other to keep the shape. The present tables stay below
  // it, the widest result being 7680 x 2160.
  if (width > 16384) {
    height = even(round_half(double(height) * 16384.0 / double(width)));
    width = 16384;
  }
  if (height > 16384) {
    width = even(round_half(double(width) * 16384.0 / double(height)));
    height = 16384;
  }
  return size_of(width, height);
}

dvh_size_t dvh_render_target(dvh_size_t render, int32_t W, int32_t H) {
  const int64_t rw = render.width, rh = render.height;
  if (rw <= 0 || rh <= 0 || W <= 0 || H <= 0) return {0, 0};
  const double ratio = (double(rw) / double(rh)) / (double(W) / double(H));
  // Shapes within 2 percent count as equal, so 3440 x 1440 against 2560 x 1080 (ratio about 1.008)
  // is not trimmed by a few pixels.
  if (ratio > 0.98 && ratio < 1.02) return render;
  // One side is cut and neither is enlarged. A wider target lowers the height, a narrower one the
  // width: 1920 x 1080 for 800 x 600 becomes 1440 x 1080.
  if (int64_t(H) * rw < int64_t(W) * rh) {
    const int64_t h = even(round_half(double(rw) * double(H) / double(W)));
    return size_of(rw, h <= rh ? h : (rh & ~1));
  }
  const int64_t w = even(round_half(double(rh) * double(W) / double(H)));
  return size_of(w <= rw ? w : (rw & ~1), rh);
}

dvh_size_t dvh_gameplay_mode(dvh_size_t host, int32_t aspect, int32_t enabled) {
  if (!enabled || host.width < 320 || host.height < 240) {
    // An aspect outside the table gets the 4:3 row's 800 x 600.
    const dvh_aspect_t &a = dvh_aspects[aspect >= 0 && aspect < DVH_ASPECTS ? aspect : 0];
    return {a.display_width, a.display_height};
  }
  const int64_t pixels = int64_t(host.width) * host.height;
  // The limit equals 3840 x 2160 pixels and applies to the area, not to a side. A host at or below
  // it passes through without rounding.
  if (pixels <= 8294400) return host;
  // The root spreads the reduction over both sides: 5120 x 2880 gives s = 0.75 and 3840 x 2160.
  // Rounding down to multiples of 8 keeps the area within the limit.
  const double s = std::sqrt(8294400.0 / double(pixels));
  return size_of(int64_t(double(host.width) * s) & ~7, int64_t(double(host.height) * s) & ~7);
}

dvh_size_t dvh_title_size(dvh_size_t size, dvh_size_t fallback, int32_t enabled) {
  return enabled && size.width > 0 && size.height > 0 ? size : fallback;
}

uint64_t dvh_gameplay_host_bytes(dvh_size_t size) {
  // 14 bytes per pixel, multiplied in 64 bits: 1920 x 1080 gives 29030400.
  return uint64_t(int64_t(size.width) * int64_t(size.height) * 14);
}

int32_t dvh_msaa_pick(int32_t requested, uint32_t mask) {
  if (requested <= 1) return 1;
  // Bit k of the mask stands for k samples, so 8 requested with bits 2 and 4 set gives 4. The cap
  // also keeps the shift within the 32-bit mask.
  const int32_t top = requested < 16 ? requested : 16;
  for (int32_t k = top; k >= 2; --k)
    if (mask & (1u << k)) return k;
  return 1;
}

double dvh_hor_plus_scale(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 1.0;
  return (double(width) / double(height)) / (4.0 / 3.0);
}

dvh_size_t dvh_fit_window(dvh_size_t size, int32_t l, int32_t t, int32_t r, int32_t b) {
  const int64_t w = size.width, h = size.height, aw = int64_t(r) - l, ah = int64_t(b) - t;
  // A size that already fits must return here, since shrink would blow it up to the area.
  if (w <= 0 || h <= 0 || area_empty(l, t, r, b) || (w <= aw && h <= ah)) return size;
  return shrink(w, h, aw, ah);
}

void dvh_ui_canvas(dvh_ui_canvas_t *canvas, int32_t W, int32_t H) {
  if (!canvas) return;
  *canvas = {0, 0, 0, 0, 1.0};
  if (W <= 0 || H <= 0) return;
  // The smaller scale lets the whole canvas fit: 1920 x 1080 gives 3 and 2.25, so 2.25 is used and
  // the canvas is 1440 x 1080 at left 240. The stored scale is not rounded, although the edges
  // are.
  const double sx = double(W) / 640.0, sy = double(H) / 480.0, s = sx < sy ? sx : sy;
  int64_t cw = round_half(640.0 * s), ch = round_half(480.0 * s);
  if (cw > W) cw = W;
  if (ch > H) ch = H;
  canvas->left = int32_t((W - cw) / 2);
  canvas->top = int32_t((H - ch) / 2);
  canvas->right = int32_t(canvas->left + cw);
  canvas->bottom = int32_t(canvas->top + ch);
  canvas->scale = s;
}

int32_t dvh_ui_to_canvas(const dvh_ui_canvas_t *c, int32_t x, int32_t y, int32_t *cx, int32_t *cy) {
  if (!c) return 0;
  const int64_t cw = int64_t(c->right) - c->left, ch = int64_t(c->bottom) - c->top;
  if (cw <= 0 || ch <= 0) return 0;
  // Equals (x - left + 0.5) x 640 / width in whole numbers, which samples at the centre of the
  // output pixel. On a 1440-wide canvas at 240, x = 1679 gives 639.
  int64_t px = ((int64_t(x) - c->left) * 1280 + 640) / (cw * 2);
  int64_t py = ((int64_t(y) - c->top) * 960 + 480) / (ch * 2);
  px = px < 0 ? 0 : px > 639 ? 639 : px;
  py = py < 0 ? 0 : py > 479 ? 479 : py;
  if (cx) *cx = int32_t(px);
  if (cy) *cy = int32_t(py);
  // Tested on the original point, because the clamped pixel is always on the canvas; a point in
  // the bars still gets the nearest edge pixel.
  return x >= c->left && x < c->right && y >= c->top && y < c->bottom;
}

void dvh_ui_to_frame(const dvh_ui_canvas_t *c, int32_t cx, int32_t cy, int32_t *x, int32_t *y) {
  if (!c) return;
  const int64_t cw = int64_t(c->right) - c->left, ch = int64_t(c->bottom) - c->top;
  // Adding half a canvas pixel, written as 2 x cx + 1 over 1280, aims at the centre: pixel 0 on
  // that 1440-wide canvas lands on 241, which dvh_ui_to_canvas maps back to 0.
  if (x) *x = int32_t(c->left + ((2 * int64_t(cx) + 1) * cw) / 1280);
  if (y) *y = int32_t(c->top + ((2 * int64_t(cy) + 1) * ch) / 960);
}

dvh_rect_t dvh_ui_rect_to_frame(const dvh_ui_canvas_t *c, dvh_rect_t r) {
  if (!c) return {0, 0, 0, 0};
  const int64_t cw = int64_t(c->right) - c->left, ch = int64_t(c->bottom) - c->top;
  // Near edges divide plainly, while 639 and 479 push the far edges up, so a one-pixel rectangle
  // does not vanish on a small canvas. At 1440 wide, columns 0 to 1 cover output 240 to 243.
  return {int32_t(c->left + (r.left * cw) / 640), int32_t(c->top + (r.top * ch) / 480),
          int32_t(c->left + (r.right * cw + 639) / 640), int32_t(c->top + (r.bottom * ch + 479) / 480)};
}

void dvh_ui_canvas_ndc(const dvh_ui_canvas_t *c, int32_t W, int32_t H, float out[4]) {
  if (!out) return;
  if (!c || W <= 0 || H <= 0) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  out[0] = float(c->left) / float(W) * 2.0f - 1.0f;
  // Vertical values are flipped because rows count downwards while this axis points up: top 0
  // gives 1. Across 1920 pixels, left 240 gives -0.75.
  out[1] = 1.0f - float(c->top) / float(H) * 2.0f;
  out[2] = float(c->right) / float(W) * 2.0f - 1.0f;
  out[3] = 1.0f - float(c->bottom) / float(H) * 2.0f;
}

int32_t dvh_ui_text_height(int32_t height, int32_t output_height) {
  if (output_height <= 600 || height <= 0) return height;
  // Heights are taken relative to 600 output lines and rounded to nearest: 12 at 1080 lines gives
  // 22. Smaller outputs keep the height unscaled.
  return int32_t((int64_t(height) * output_height + 300) / 600);
}

void dvh_surface_init(dvh_surface_state_t *s) {
  if (s) *s = {0, 0, 0};
}
void dvh_surface_window_created(dvh_surface_state_t *s) {
  // A new window starts over, so an earlier target and presented frame no longer count.
  if (s) *s = {1, 0, 0};
}
void dvh_surface_target_created(dvh_surface_state_t *s) {
  // Ignored before the window exists. A repeated call while a target is held changes nothing, so a
  // frame already presented stays counted.
  if (s && s->window_created && !s->target_created) s->target_created = 1, s->frame_presented = 0;
}
void dvh_surface_target_lost(dvh_surface_state_t *s) {
  // Clearing the frame flag makes dvh_surface_paints_black true again until a new target has
  // presented.
  if (s) s->target_created = 0, s->frame_presented = 0;
}
void dvh_surface_frame_presented(dvh_surface_state_t *s) {
  if (s && s->window_created && s->target_created) s->frame_presented = 1;
}
int32_t dvh_surface_paints_black(const dvh_surface_state_t *s) {
  return s && s->window_created && !s->frame_presented;
}
int32_t dvh_surface_shown(const dvh_surface_state_t *s, int32_t a, int32_t b) {
  if (!s) return 2;
  // The flags a and b can select the target before any frame was presented; without both window
  // and target the choice falls back to 3 or 2.
  if (a && !b && s->window_created && s->target_created) return 4;
  return s->frame_presented ? 3 : 2;
}
int32_t dvh_surface_source_allowed(int32_t value) {
  // Accepts exactly the range of values dvh_surface_shown returns.
  return value >= 2 && value <= 4;
}

}  // extern "C"
