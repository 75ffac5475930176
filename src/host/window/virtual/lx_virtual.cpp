// The virtual window backend: no desktop, events fed by a driver, a copy and a hash of the
// last presented frame. A headless boot and every test run on it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvh_rgb565.h"
#include "dvh_settings.h"
#include "lx_window.h"

namespace {

// Stands in for a desktop window by recording what is asked of it in one state record. Input comes
// from a fixed ring that a driver fills and the event call empties in order, updating the known
// pointer position on the way. A presented CPU frame is hashed and packed into a buffer owned
// here, and the picture dump later reads that buffer using the recorded frame's size and format.
// Resetting clears the record and the ring but keeps the buffer.
lx_virtual_state_t s_state;
lx_window_event_t s_queue[LX_VIRTUAL_QUEUE];
// The waiting events start at s_oldest and run for s_count entries, wrapping at the end of the
// array.
uint32_t s_count = 0, s_oldest = 0;
uint8_t *s_pixels = nullptr;
// Bytes allocated at s_pixels. It only grows, so smaller frames reuse the buffer.
size_t s_capacity = 0;

void copy_title(const char *text) {
  // The limit of 127 bytes leaves room for the terminator in the 128-byte field; a null title is
  // stored as empty.
  std::snprintf(s_state.title, sizeof s_state.title, "%.127s", text ? text : "");
}

int32_t v_open(const lx_window_backend_t *, const lx_window_open_t *request) {
  s_state.open = 1;
  s_state.width = request ? request->width : 0;
  s_state.height = request ? request->height : 0;
  copy_title(request ? request->title : nullptr);
  s_state.cursor_visible = 1;
  return 1;
}

void v_close(const lx_window_backend_t *) {
  // The size, title and counters stay, so they can still be read after the close.
  s_state.open = 0;
  s_state.visible = 0;
}

void v_set_title(const lx_window_backend_t *, const char *text) {
  copy_title(text);
}

void v_set_client_size(const lx_window_backend_t *, int32_t width, int32_t height) {
  s_state.width = width;
  s_state.height = height;
}

void v_client_size(const lx_window_backend_t *, int32_t *width, int32_t *height) {
  if (width) *width = s_state.width;
  if (height) *height = s_state.height;
}

void v_set_visible(const lx_window_backend_t *, int32_t visible) {
  s_state.visible = visible;
}

// The timeout is ignored: an empty queue returns 0 at once, with only the kind written.
int32_t v_next_event(const lx_window_backend_t *, int32_t, lx_window_event_t *event) {
  if (s_count == 0) {
    if (event) event->kind = LX_EV_NONE;
    return 0;
  }
  const lx_window_event_t e = s_queue[s_oldest];
  s_oldest = (s_oldest + 1) % LX_VIRTUAL_QUEUE;
  --s_count;
  ++s_state.events_taken;
  // The pointer position follows events as they are taken, not as they are queued. Relative motion
  // carries no position and leaves it alone.
  if (e.kind == LX_EV_MOTION && e.relative == 0) {
    s_state.pointer_known = 1;
    s_state.pointer_x = e.x;
    s_state.pointer_y = e.y;
  }
  if (event) *event = e;
  return 1;
}

void v_present(const lx_window_backend_t *, const lx_frame_t *frame) {
  // Hashed from the caller's pixels before the copy, so the hash is right even if the buffer
  // cannot grow. The frame itself must not be null.
  const uint32_t hash = lx_frame_hash(frame);
  // Bytes of visible pixels in a row without padding: 640 pixels of RGB565 take 1280, whatever the
  // pitch.
  const size_t row = size_t(frame->width > 0 ? frame->width : 0) * (frame->xrgb ? 4 : 2);
  const size_t rows = size_t(frame->height > 0 ? frame->height : 0);
  const size_t need = row * rows;
  bool have_copy = true;
  if (need > s_capacity) {
    // The result goes to a separate pointer because a failed realloc leaves the old block valid
    // and still owned here.
    void *grown = std::realloc(s_pixels, need);
    if (grown) {
      s_pixels = static_cast<uint8_t *>(grown);
      s_capacity = need;
    } else {
      have_copy = false;  // the previous copy stays; the frame is still counted
    }
  }
  if (have_copy && frame->pixels && need) {
    const uint8_t *src = static_cast<const uint8_t *>(frame->pixels);
    // Steps by pitch in the source and by row in the copy, so the copy has no gaps;
    // lx_virtual_dump_ppm relies on that to index pixels in one run.
    for (size_t y = 0; y < rows; ++y) std::memcpy(s_pixels + y * row, src + y * size_t(frame->pitch), row);
  }
  ++s_state.presents;
  s_state.last_frame = *frame;
  // The pixels belong to the caller and may be gone after this call, so the pointer is not kept.
  s_state.last_frame.pixels = nullptr;
  s_state.last_frame_hash = hash;
}

void v_set_cursor_visible(const lx_window_backend_t *, int32_t visible) {
  // Counts real changes only, while v_set_mouse_grab counts each call.
  if (visible != s_state.cursor_visible) ++s_state.cursor_changes;
  s_state.cursor_visible = visible;
}

void v_set_mouse_grab(const lx_window_backend_t *, int32_t grab) {
  ++s_state.mouse_grab_calls;
  s_state.mouse_grab = grab;
}

void v_set_relative_mouse(const lx_window_backend_t *, int32_t relative) {
  const int32_t flag = relative ? 1 : 0;
  if (flag != s_state.relative_mouse) ++s_state.relative_changes;
  s_state.relative_mouse = flag;
}

void v_destroy(const lx_window_backend_t *) {}

void v_toggle_fullscreen(const lx_window_backend_t *) {
  ++s_state.fullscreen_toggles;
}

void v_present_scene(const lx_window_backend_t *, const lx_scene_frame_t *scene) {
  ++s_state.scene_presents;
  // Scenes leave last_frame and its copy untouched, so a dump still shows the last CPU frame.
  s_state.scene_had_overlay = scene && scene->overlay != nullptr;
}

int32_t v_pointer_position(const lx_window_backend_t *, int32_t *x, int32_t *y) {
  if (!s_state.pointer_known) return 0;
  if (x) *x = s_state.pointer_x;
  if (y) *y = s_state.pointer_y;
  return 1;
}

const lx_window_backend_t k_virtual = {
    .name = "virtual",
    .open = v_open,
    .close = v_close,
    .set_title = v_set_title,
    .set_client_size = v_set_client_size,
    .client_size = v_client_size,
    .set_visible = v_set_visible,
    .next_event = v_next_event,
    .present = v_present,
    .set_cursor_visible = v_set_cursor_visible,
    .set_mouse_grab = v_set_mouse_grab,
    .set_relative_mouse = v_set_relative_mouse,
    .destroy = v_destroy,
    .toggle_fullscreen = v_toggle_fullscreen,
    .present_scene = v_present_scene,
    .pointer_position = v_pointer_position,
};

}  // namespace

extern "C" {

uint32_t lx_frame_hash(const lx_frame_t *frame) {
  uint32_t h = 0x811C9DC5u;
  // A frame with nothing to hash returns the FNV-1a starting value, not 0.
  if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0) return h;
  const size_t row = size_t(frame->width) * (frame->xrgb ? 4 : 2);
  const uint8_t *src = static_cast<const uint8_t *>(frame->pixels);
  for (int32_t y = 0; y < frame->height; ++y) {
    // Rows are found by pitch but hashed only over their visible bytes, so the same picture with
    // different padding gives the same hash. For XRGB8888 the unused fourth byte does count.
    const uint8_t *p = src + size_t(y) * size_t(frame->pitch);
    for (size_t i = 0; i < row; ++i) {
      h ^= p[i];
      h *= 0x01000193u;
    }
  }
  return h;
}

const lx_window_backend_t *lx_virtual_backend(void) {
  return &k_virtual;
}
const lx_virtual_state_t *lx_virtual_state(void) {
  return &s_state;
}

void lx_virtual_reset(void) {
  // With presents back at 0, lx_virtual_dump_ppm refuses until a new frame arrives, although the
  // old pixels are still held.
  std::memset(&s_state, 0, sizeof s_state);
  s_count = 0;
  s_oldest = 0;
}

void lx_virtual_queue_event(const lx_window_event_t *event) {
  if (!event || s_count >= LX_VIRTUAL_QUEUE) return;
  // The slot after the newest event: with s_oldest 62 and s_count 3 it is 65 % 64 = 1.
  s_queue[(s_oldest + s_count) % LX_VIRTUAL_QUEUE] = *event;
  ++s_count;
}

int32_t lx_virtual_dump_ppm(const char *path) {
  if (!path || s_state.presents == 0 || !s_pixels) return 0;
  const lx_frame_t &f = s_state.last_frame;
  const size_t bpp = f.xrgb ? 4 : 2;
  const size_t w = size_t(f.width > 0 ? f.width : 0), h = size_t(f.height > 0 ? f.height : 0);
  // The record may describe a frame the copy could not take: never read past the copy.
  if (w * h * bpp > s_capacity) return 0;
  std::string body;
  {
    char header[64];
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", f.width, f.height);
    body = header;
  }
  body.reserve(body.size() + w * h * 3);
  for (size_t i = 0; i < w * h; ++i) {
    const uint8_t *p = s_pixels + i * bpp;
    uint8_t r, g, b;
    if (f.xrgb) {
      // XRGB8888 lies in memory as B, G, R, X, while the picture wants R, G, B.
      r = p[2], g = p[1], b = p[0];
    } else {
      // RGB565 is stored low byte first, so the bytes 0x1F 0xF8 form 0xF81F before the conversion.
      const uint32_t c = dvh_rgb565_to_xrgb(uint32_t(p[0] | p[1] << 8));
      r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
    }
    body.push_back(char(r));
    body.push_back(char(g));
    body.push_back(char(b));
  }
  // A reader never sees a half-written picture, and no existing file or link is followed.
  return dvh_record_write(path, body.data(), body.size()) ? 1 : 0;
}

}  // extern "C"
