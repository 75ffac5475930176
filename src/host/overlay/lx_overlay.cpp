// Composition of the host overlay.
#include "lx_overlay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_rgb565.h"
#include "input_rules.h"
#include "lx_card.h"
#include "lx_overlay_requests.h"
#include "lx_text.h"

namespace {

struct Overlay {
  int32_t frame_counter_on = 0;
  fps_counter_t fps = {};
  int32_t fps_started = 0, rate_known = 0;
  char notice[96] = {};
  uint64_t notice_until = 0;
  // The two pixel buffers are kept from frame to frame, only ever grow, and are freed by
  // lx_overlay_reset.
  uint32_t *buffer = nullptr;
  size_t capacity = 0;  // pixels
  uint32_t *layer = nullptr;
  size_t layer_capacity = 0;  // pixels per plane
  // A width or height of zero or less means that the picture fills the whole frame.
  lx_view_rect_t picture = {0, 0, 0, 0};
};

Overlay s;

struct Target {
  uint32_t *pixels;
  int32_t width, height;
  uint32_t colour;
};

// The glyph callback: mixes the target's colour into one pixel by coverage and drops whatever lies
// outside the frame, so text may run over an edge. White at coverage 128 over black gives (128 x
// 255 + 127 x 0) / 255 = 128 in each channel. The pixel's top byte becomes 0.
void blend(void *user, int32_t x, int32_t y, int32_t coverage) {
  Target *t = static_cast<Target *>(user);
  if (x < 0 || y < 0 || x >= t->width || y >= t->height) return;
  const uint32_t c = uint32_t(coverage > 255 ? 255 : coverage);
  uint32_t &p = t->pixels[size_t(y) * size_t(t->width) + size_t(x)];
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t col = (t->colour >> shift) & 0xFF, old = (p >> shift) & 0xFF;
    out |= ((c * col + (255 - c) * old) / 255) << shift;
  }
  p = out;
}

void outlined(Target &t, const char *text, int32_t x, int32_t baseline, float scale) {
  static const int32_t offsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
  const size_t n = std::strlen(text);
  // Eight black passes, each shifted by one pixel, make the outline. The white pass at the true
  // position has to come last, or the outline would cover it.
  for (int pass = 0; pass < 9; ++pass) {
    t.colour = pass < 8 ? 0x000000 : 0xFFFFFF;
    int32_t pen = x + (pass < 8 ? offsets[pass][0] : 0);
    const int32_t y = baseline + (pass < 8 ? offsets[pass][1] : 0);
    for (size_t i = 0; i < n; ++i) {
      lx_text_glyph(uint8_t(text[i]), 0, pen, y, blend, &t, scale);
      pen += lx_text_advance(uint8_t(text[i]), 0, scale);
    }
  }
}

// Tells whether anything is to be shown, and fills fps_text (at least 32 bytes), left empty while
// no rate is known. Its conditions match those in draw_onto, so a frame is copied only when
// something may be drawn on it.
bool wants(uint64_t now, char *fps_text) {
  bool any = false;
  fps_text[0] = 0;
  if (s.frame_counter_on && s.rate_known) {
    title_fps_text(fps_text, 32, s.fps.rate);
    any = true;
  }
  if (s.notice[0] && now < s.notice_until) any = true;
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  if (calls->panel_wanted && calls->panel_draw && calls->panel_wanted(s.frame_counter_on)) any = true;
  if (lx_card_shown() || lx_card_hint_shown()) any = true;
  return any;
}

// Draws what is shown onto width x height XRGB pixels.
void draw_onto(uint32_t *pixels, int32_t width, int32_t height, uint64_t now, const char *fps_text) {
  // Integer division makes the text grow in whole steps: 18 at heights 480 and 720, 36 at 1080, 54
  // at 1440.
  const int32_t em = height < 720 ? 18 : 18 * (height / 480);
  const float scale = lx_text_scale(-em);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  Target t = {pixels, width, height, 0};
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  if (calls->panel_wanted && calls->panel_draw && calls->panel_wanted(s.frame_counter_on)) {
    // The panel painter draws the frame rate itself.
    calls->panel_draw(pixels, width, height, width, fps_text[0] ? fps_text : nullptr);
    // Emptied so that the rate is not drawn a second time below.
    fps_text = "";
  }
  if (lx_card_shown() || lx_card_hint_shown()) {
    const bool whole = s.picture.width <= 0 || s.picture.height <= 0;
    lx_card_draw(pixels, width, width, height, whole ? 0 : s.picture.x, whole ? 0 : s.picture.y,
                 whole ? width : s.picture.width, whole ? height : s.picture.height);
  }
  if (fps_text[0]) {
    const int32_t w = lx_text_width(fps_text, int32_t(std::strlen(fps_text)), 0, scale);
    outlined(t, fps_text, width - 8 - w, 8 + m.ascent, scale);
  }
  if (s.notice[0] && now < s.notice_until) {
    const int32_t w = lx_text_width(s.notice, int32_t(std::strlen(s.notice)), 0, scale);
    outlined(t, s.notice, (width - w) / 2, height - 8 - m.descent, scale);
  }
}

bool grow(uint32_t **buffer, size_t *capacity, size_t pixels) {
  if (pixels <= *capacity) return true;
  // When realloc fails, the old buffer and its capacity stay as they were and remain usable.
  // Contents after growth are not cleared, so callers fill every pixel themselves.
  void *p = std::realloc(*buffer, pixels * 4);
  if (!p) return false;
  *buffer = static_cast<uint32_t *>(p);
  *capacity = pixels;
  return true;
}

}  // namespace

extern "C" {

// Any pixel pointer handed out by the compose functions is invalid after this.
void lx_overlay_reset(void) {
  std::free(s.buffer);
  std::free(s.layer);
  s = Overlay{};
}

void lx_overlay_configure(int32_t on) {
  s.frame_counter_on = on != 0;
}
void lx_overlay_toggle_frame_counter(void) {
  s.frame_counter_on = !s.frame_counter_on;
}
int32_t lx_overlay_frame_counter_on(void) {
  return s.frame_counter_on;
}

void lx_overlay_frame_presented(uint64_t now) {
  if (!s.fps_started) {
    fps_counter_init(&s.fps, 1000, int64_t(now));
    s.fps_started = 1;
  }
  // Until the counter first reports a rate, no text is shown; after that the last rate stays
  // available until a reset.
  if (fps_counter_present(&s.fps, int64_t(now))) s.rate_known = 1;
}

int32_t lx_overlay_frame_counter_text(char *buffer, size_t size) {
  if (!s.frame_counter_on || !s.rate_known || size == 0) return 0;
  title_fps_text(buffer, size, s.fps.rate);
  return 1;
}

void lx_overlay_notice(const char *text, uint64_t now) {
  // A null or empty text leaves the current notice running; any other text replaces it and
  // restarts its time.
  if (!text || !text[0]) return;
  std::snprintf(s.notice, sizeof s.notice, "%.95s", text);
  s.notice_until = now + 2500;
}

void lx_overlay_set_picture(int32_t x, int32_t y, int32_t width, int32_t height) {
  s.picture = {x, y, width, height};
}

// Copies the frame into the overlay's own buffer and draws there, so the input pixels stay
// untouched. On 0, out is not written and the caller keeps using its own frame. On 1, out's pixels
// belong to the overlay and hold until the next compose or reset.
int32_t lx_overlay_compose(const lx_frame_t *in, lx_frame_t *out, uint64_t now) {
  char fps_text[32];
  if (!wants(now, fps_text)) return 0;
  if (!in || !in->pixels || in->width <= 0 || in->height <= 0) return 0;
  const size_t w = size_t(in->width), h = size_t(in->height);
  if (!grow(&s.buffer, &s.capacity, w * h)) return 0;
  const uint8_t *src = static_cast<const uint8_t *>(in->pixels);
  for (size_t y = 0; y < h; ++y) {
    // Pitch counts bytes and may exceed the row's pixels; the copy is packed, which is why out
    // gets a new pitch.
    const uint8_t *row = src + y * size_t(in->pitch);
    uint32_t *dst = s.buffer + y * w;
    if (in->xrgb) {
      std::memcpy(dst, row, w * 4);
    } else {
      for (size_t x = 0; x < w; ++x) {
        dst[x] = dvh_rgb565_to_xrgb(uint32_t(row[2 * x] | row[2 * x + 1] << 8));
      }
    }
  }
  draw_onto(s.buffer, in->width, in->height, now, fps_text);
  *out = *in;
  out->pixels = s.buffer;
  out->pitch = in->width * 4;
  out->xrgb = 1;
  return 1;
}

// Makes a transparent layer without a frame beneath it: the same content is drawn once on black
// and once on white, and each pixel's opacity follows from how far the two results differ. Both
// passes must get the same now and text. Null means nothing to show, a bad size or no memory.
const void *lx_overlay_compose_layer(int32_t width, int32_t height, uint64_t now) {
  char fps_text[32];
  if (width <= 0 || height <= 0 || !wants(now, fps_text)) return nullptr;
  const size_t n = size_t(width) * size_t(height);
  // One allocation holds three planes of n pixels: black, white and the result.
  if (!grow(&s.layer, &s.layer_capacity, n * 3)) return nullptr;
  uint32_t *black = s.layer, *white = s.layer + n, *out = s.layer + 2 * n;
  std::memset(black, 0, n * 4);
  std::memset(white, 0xFF, n * 4);
  draw_onto(black, width, height, now, fps_text);
  draw_onto(white, width, height, now, fps_text);
  uint8_t *o = reinterpret_cast<uint8_t *>(out);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = black[i] & 0xFFFFFF, w = white[i] & 0xFFFFFF;
    // Both backgrounds show through unchanged, so nothing was drawn here and the pixel is fully
    // transparent.
    if (b == 0 && w == 0xFFFFFF) {
      std::memset(o + 4 * i, 0, 4);
      continue;
    }
    // Green stands for all channels. White text at coverage 128 leaves 128 on black and 255 on
    // white, so alpha is 255 - 127 = 128.
    const uint32_t alpha = 255 - (((w >> 8) & 0xFF) - ((b >> 8) & 0xFF));
    // Bytes go out as red, green, blue, alpha. The colour comes from the black plane and so is
    // already multiplied by alpha.
    o[4 * i] = uint8_t(b >> 16), o[4 * i + 1] = uint8_t(b >> 8), o[4 * i + 2] = uint8_t(b),
          o[4 * i + 3] = uint8_t(alpha);
  }
  return out;
}

}  // extern "C"
