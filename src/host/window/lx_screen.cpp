// The screen: the emulated display mode, the one game window and the present path.
#include <cstring>

#include "dvh_present.h"
#include "dvh_time.h"
#include "loading_hd.h"
#include "lx_contract.h"
#include "lx_crash.h"
#include "lx_frontend.h"
#include "lx_log.h"
#include "lx_overlay.h"
#include "lx_overlay_requests.h"
#include "lx_quick.h"
#include "lx_session.h"
#include "lx_vsub.h"
#include "lx_window.h"

namespace {

// Keeps the game's emulated display mode and its single window, and carries every finished picture
// to the window backend. A 2D frame passes through subtitles, the HD menus and the overlay before
// the backend gets it; a Direct3D scene only gets an overlay layer. Both then go through account,
// which counts the frame and runs the work due between frames. The static record `s` holds the
// mode, the window flag and the guest-to-window mapping, and most window calls do nothing until
// lx_screen_window_open has succeeded.
bool held_by_start() {
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  return calls->start_holds_present && calls->start_holds_present();
}

struct Screen {
  lx_screen_mode_t mode = {640, 480, 16};
  // Goes up with each accepted mode change. It marks presented 2D frames and ties a pending guest
  // size to the frame that completes it.
  uint32_t generation = 0;
  int32_t open = 0;
  // Where the guest picture lies in the window and how a pending guest size waits for its
  // first frame.
  dvh_presentation_t pres = {};
  // Zero after a reset, which makes the next pres_ready call set up the mapping again.
  int32_t pres_ready = 0;
  uint32_t frames = 0;
  uint32_t frame_limit = 0;
  lx_frame_hook_t hook = nullptr;
  void *hook_user = nullptr;
};

Screen s;
// Kept outside Screen so that lx_screen_reset leaves the installed backend in place.
const lx_window_backend_t *s_backend = nullptr;

// Runs the initialisation once per record. Functions that use s.pres call it first, as nothing
// guarantees which of them comes first.
void pres_ready() {
  if (s.pres_ready) return;
  dvh_presentation_init(&s.pres, 0);
  s.pres_ready = 1;
}

// Configured window sizes apply to this backend only; any other gets the size the game asks for.
bool backend_is_sdl3() {
  const lx_window_backend_t *b = lx_window_backend();
  return b->name && std::strcmp(b->name, "SDL3") == 0;
}

void output_size(int32_t *w, int32_t *h) {
  lx_screen_window_client(w, h);
}

// Runs after the backend has the picture, so the hook and the frame limit see a frame that was
// already handed over. With a limit of 3, the third call still runs the hook and then stops the
// run; a limit of 0 means none.
void account(int32_t width, int32_t height, const char *format) {
  ++s.frames;
  if (s.frames == 1) lx_log("Linux presentation", "first frame %dx%d %s presented", width, height, format);
  // A Quick Save or Quick Load runs between two frames.
  if (lx_quick_pending()) lx_quick_pump(lx_quick_guest_ops());
  if (s.hook) {
    lx_crash_present_stage(8);
    s.hook(s.frames, s.hook_user);
  }
  lx_crash_present_stage(9);
  if (s.frame_limit != 0 && s.frames >= s.frame_limit) lx_abort(LX_STOP_LIMIT, s.frames, "frame presented");
}

}  // namespace

extern "C" {

void lx_window_set_backend(const lx_window_backend_t *backend) {
  s_backend = backend;
}

// Never returns the null default, so callers use the result without a check.
const lx_window_backend_t *lx_window_backend(void) {
  return s_backend ? s_backend : lx_virtual_backend();
}

void lx_screen_reset(void) {
  s = Screen{};
}

lx_screen_mode_t lx_screen_mode(void) {
  return s.mode;
}
uint32_t lx_screen_mode_generation(void) {
  return s.generation;
}

// A size of zero or less is ignored and the old mode stays. Otherwise the mode changes at once,
// while the mapping waits: after 640x480 becomes 800x600, a late 640x480 frame does not commit the
// new size, but the first 800x600 one does.
void lx_screen_set_mode(int32_t width, int32_t height, int32_t bits) {
  if (width <= 0 || height <= 0) return;
  s.mode = {width, height, bits};
  pres_ready();
  // Raised before the request below, so that the request carries the same number as the later
  // commit.
  ++s.generation;
  dvh_presentation_request_guest(&s.pres, width, height, int32_t(s.generation));
  lx_log("Linux DDRAW", "display mode %dx%dx%d (generation %u)", width, height, bits, s.generation);
}

int32_t lx_screen_window_open(const char *title, int32_t width, int32_t height) {
  // An open window counts as success, and the new title and size are ignored.
  if (s.open) return 1;
  lx_window_open_t request = {title ? title : "", width, height, 1, 0, 0};
  const lx_window_backend_t *b = lx_window_backend();
  if (backend_is_sdl3()) {
    const dvh_config_t *c = lx_settings_current();
    if (c) {
      // Both dimensions must be set: 1280x0 in the settings keeps the game's own size.
      if (c->window_width > 0 && c->window_height > 0) {
        request.width = c->window_width;
        request.height = c->window_height;
      }
      request.display_mode = c->display_mode;
      request.monitor = c->monitor;
    }
  }
  const int32_t result = b->open(b, &request);
  // The open flag is still 0 here, so a later call can try again.
  if (result == 0) return result;
  pres_ready();
  dvh_presentation_set_host(&s.pres, request.width, request.height);
  dvh_presentation_set_guest(&s.pres, s.mode.width, s.mode.height);
  s.open = 1;
  lx_log("Linux presentation", "%s window %dx%d for a %dx%d screen", b->name, request.width, request.height,
         s.mode.width, s.mode.height);
  return 1;
}

int32_t lx_screen_window_is_open(void) {
  return s.open;
}

// Only the window goes; the mode, the frame count and the hook stay for a window opened later.
void lx_screen_window_close(void) {
  if (!s.open) return;
  const lx_window_backend_t *b = lx_window_backend();
  b->close(b);
  s.open = 0;
}

void lx_screen_set_title(const char *utf8) {
  if (!s.open) return;
  const lx_window_backend_t *b = lx_window_backend();
  b->set_title(b, utf8 ? utf8 : "");
}

void lx_screen_set_visible(int32_t visible) {
  if (!s.open) return;
  const lx_window_backend_t *b = lx_window_backend();
  b->set_visible(b, visible);
}

void lx_screen_window_client(int32_t *width, int32_t *height) {
  // Without a window the mode's size is the answer, so callers always get a usable size. Either
  // pointer may be null.
  int32_t w = s.mode.width, h = s.mode.height;
  if (s.open) {
    const lx_window_backend_t *b = lx_window_backend();
    b->client_size(b, &w, &h);
  }
  if (width) *width = w;
  if (height) *height = h;
}

void lx_screen_set_client_size(int32_t width, int32_t height) {
  if (!s.open || width <= 0 || height <= 0) return;
  if (backend_is_sdl3()) {
    const dvh_config_t *c = lx_settings_current();
    // A size chosen in the settings wins over the game's request, which is then dropped.
    if (c && c->window_width > 0 && c->window_height > 0) return;
  }
  const lx_window_backend_t *b = lx_window_backend();
  b->set_client_size(b, width, height);
  pres_ready();
  dvh_presentation_set_host(&s.pres, width, height);
}

int32_t lx_screen_client_to_guest(int32_t x, int32_t y, int32_t *guest_x, int32_t *guest_y) {
  pres_ready();
  int32_t w, h;
  lx_screen_window_client(&w, &h);
  // The window's size is asked for on every call, so a point is mapped correctly even after the
  // player has resized the window.
  dvh_presentation_set_host(&s.pres, w, h);
  return dvh_presentation_to_guest(&s.pres, x, y, guest_x, guest_y);
}

void lx_screen_present(const lx_frame_t *frame) {
  if (!frame) return;
  // Works on a copy of the descriptor, so the caller's frame keeps its own size and pixels while
  // the layers replace `current`.
  lx_frame_t current = *frame;
  // A queued custom-level start holds the frames back until the level shows (5 s at most).
  if (held_by_start()) return;
  if (!s.open) return;
  pres_ready();
  // These descriptors live until the end of the function because `current` may take over what a
  // compose step wrote into them.
  lx_frame_t subtitled;
  if (lx_vsub_compose(&current, &subtitled)) current = subtitled;
  int32_t ow, oh;
  output_size(&ow, &oh);
  // The HD menus compose their layer over the game picture at the output's size; the overlay
  // is told where the game picture lies in it.
  lx_view_rect_t picture = {0, 0, 0, 0};
  lx_frame_t hd;
  // The compose step runs only if lx_frontend_frame accepts the frame. Either way
  // lx_frontend_frame_done is called once before the function goes on or returns.
  const bool layered =
      lx_frontend_frame(frame->width, frame->height, ow, oh) && lx_frontend_compose(&current, &hd, ow, oh, 0);
  if (layered) {
    current = hd;
    picture = lx_present_view(ow, oh, frame->width, frame->height, 0);
  } else if (loading_hd_present_held()) {
    // A frame of the game's own around a level load, between its loading screens: held back,
    // so the loading picture last shown stays up.
    lx_frontend_frame_done();
    return;
  }
  // Stays all zeros when no HD layer was composed.
  lx_overlay_set_picture(picture.x, picture.y, picture.width, picture.height);
  lx_frontend_frame_done();
  const uint32_t now = dvh_time_ms();
  lx_overlay_frame_presented(now);
  lx_frame_t composed;
  if (lx_overlay_compose(&current, &composed, now)) current = composed;
  current.generation = s.generation;
  // Compares the game's own frame and not `current`, which may have the output's size by now.
  if (frame->width == s.mode.width && frame->height == s.mode.height)
    dvh_presentation_commit(&s.pres, int32_t(s.generation));
  lx_crash_present_stage(1);
  const lx_window_backend_t *b = lx_window_backend();
  b->present(b, &current);
  account(current.width, current.height, current.xrgb ? "XRGB8888" : "RGB565");
}

void lx_screen_present_scene(int32_t width, int32_t height) {
  const lx_window_backend_t *b = lx_window_backend();
  // A backend without a scene call drops the scene here, before it is counted or committed.
  if (!s.open || !b->present_scene || held_by_start()) return;
  pres_ready();
  int32_t ow, oh;
  output_size(&ow, &oh);
  // The HD menus are never composed over a Direct3D scene; the frame still counts for them.
  lx_frontend_frame(width, height, ow, oh);
  lx_frontend_frame_done();
  lx_overlay_set_picture(0, 0, 0, 0);
  const uint32_t now = dvh_time_ms();
  lx_overlay_frame_presented(now);
  // May be null. The Vulkan bridge then clears its overlay layer, so no old overlay stays over the
  // scene.
  const void *layer = lx_overlay_compose_layer(width, height, now);
  const lx_scene_frame_t scene = {width, height, layer, width, height};
  if (width == s.mode.width && height == s.mode.height)
    dvh_presentation_commit(&s.pres, int32_t(s.generation));
  lx_crash_present_stage(1);
  b->present_scene(b, &scene);
  account(width, height, "Direct3D scene");
}

uint32_t lx_screen_frames(void) {
  return s.frames;
}
void lx_screen_set_frame_limit(uint32_t limit) {
  s.frame_limit = limit;
}

// There is one hook, so a new one replaces the last and null removes it. It gets the frame's
// number and `user`.
void lx_screen_set_frame_hook(lx_frame_hook_t hook, void *user) {
  s.hook = hook;
  s.hook_user = user;
}

lx_view_rect_t lx_present_view(int32_t out_width, int32_t out_height, int32_t frame_width,
                               int32_t frame_height, int32_t stretch) {
  const dvh_rect_t r = dvh_present_rect(out_width > 0 ? out_width : 0, out_height > 0 ? out_height : 0,
                                        frame_width, frame_height, stretch);
  // Turns edges into position and size: left 240 and right 1680 become x 240 and width 1440.
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int32_t lx_present_to_guest(int32_t host_width, int32_t host_height, int32_t guest_width,
                            int32_t guest_height, int32_t stretch, int32_t x, int32_t y, int32_t *guest_x,
                            int32_t *guest_y) {
  // Uses a mapping of its own, so the screen's state is neither read nor changed.
  dvh_presentation_t p;
  dvh_presentation_init(&p, stretch);
  dvh_presentation_set_host(&p, host_width, host_height);
  dvh_presentation_set_guest(&p, guest_width, guest_height);
  return dvh_presentation_to_guest(&p, x, y, guest_x, guest_y);
}

}  // extern "C"
