// The SDL3 window backend: the one desktop window of a windowed run, its frames handed to the
// Vulkan renderer through the bridge or drawn with SDL's 2D renderer, and SDL's events turned
// into window events for the message pump.
#include "lx_sdl.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_app_identity.h"
#include "dvh_display.h"
#include "dvh_log_text.h"
#include "input_rules.h"
#include "lx_crash.h"
#include "lx_log.h"
#include "lx_message_box.h"
#include "lx_mouse.h"
#include "lx_paths.h"
#include "lx_vk_bridge.h"

namespace {

// Keeps one desktop window in a single shared state record and moves frames out and input in.
// Opening tries a Vulkan window when the bridge is active and falls back to SDL's 2D renderer; if
// the bridge stops being active during a present, the same fallback happens in mid-run. Input goes
// from SDL's queue through the event mapper, which scales mouse positions to drawable pixels and
// tells the bridge about size changes. Window operations do nothing useful until an open has
// succeeded. Closing keeps SDL's video subsystem running for a later open, and destroying ends it.
struct Sdl {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int32_t vulkan = 0;  // the Vulkan bridge presents on the window
  int32_t tex_w = 0, tex_h = 0, tex_xrgb = 0;
  int32_t fullscreen = 0;
  int32_t pixel_w = 0, pixel_h = 0;
  int32_t grab = 0;
  int32_t relative = 0;
  uint64_t relative_since = 0;
  motion_residue_t residue = {0, 0};
  int32_t video_started = 0;
  int32_t message_boxes = 1;  // tests turn the notice's box off; standard error still has it
};

// Closing resets the handles, the texture description and the relative flag. The video_started and
// message_boxes fields outlive a close, so the next open reuses the running subsystem and the
// chosen notice setting.
Sdl s;

// The drawable's size: the window's with Vulkan, else the renderer's output. False when it
// could not be read (the last known size stays).
bool read_pixel_size() {
  int w = 0, h = 0;
  bool ok = false;
  if (s.renderer)
    ok = SDL_GetCurrentRenderOutputSize(s.renderer, &w, &h);
  else if (s.window)
    ok = SDL_GetWindowSizeInPixels(s.window, &w, &h);
  if (ok) s.pixel_w = w, s.pixel_h = h;
  return ok;
}

// Returns null on failure, with the reason in SDL_GetError. Display 0 means no monitor was chosen
// and takes the plain call; SDL_CreateWindow has no position argument, so centring on a given
// display needs the property route.
SDL_Window *create_window(const lx_window_open_t *request, SDL_DisplayID display, SDL_WindowFlags flags) {
  if (!display) return SDL_CreateWindow(request->title, request->width, request->height, flags);
  const SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, request->title);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, request->width);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, request->height);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, int64_t(flags));
  SDL_Window *window = SDL_CreateWindowWithProperties(props);
  // The properties are only needed during creation, so they are released whether or not a window
  // came back.
  SDL_DestroyProperties(props);
  return window;
}

// Tells the player that Vulkan was wanted and could not start: on standard error always, in a
// message box where a desktop can show one.
void show_graphics_notice() {
  const char *notice = lx_vk_graphics_notice();
  // Null and empty both mean there is nothing to tell, which lets callers run this after any
  // start.
  if (!notice || !*notice) return;
  // The log's path may be anybody's name: a control byte in it must not reach the terminal.
  char log_path[256];
  dvh_log_escape(lx_log_path() ? lx_log_path() : "", log_path, sizeof log_path);
  char text[640];
  std::snprintf(text, sizeof text, "%s\n\nYour renderer setting was not changed. Details: %s", notice, log_path);
  std::fprintf(stderr, "dravenholt_vozeva: %s\n", text);
  const char *driver = SDL_GetCurrentVideoDriver();
  // The dummy and offscreen drivers have no desktop to show a box on. The test comes after the
  // write to standard error, so the text is still reported there.
  if (!s.message_boxes || !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
    return;
  // The box stays up beside the game: frames and signals go on while it is read.
  const lx_message_box_t box = {LX_MESSAGE_BOX_WARNING, "Graphics", text, 0, {}, {}};
  lx_message_box(&box, 0);
}

// SDL's 2D renderer on the window, vsynced; false with its line when SDL has none for it.
bool make_sdl_renderer() {
  // The null name lets SDL pick the render driver itself.
  s.renderer = SDL_CreateRenderer(s.window, nullptr);
  if (!s.renderer) {
    lx_log("Linux presentation", "SDL3 renderer: %s", SDL_GetError());
    return false;
  }
  SDL_SetRenderVSync(s.renderer, 1);
  return true;
}

// The Vulkan renderer lost its device and let the window go: SDL's renderer presents from now
// on, and the player is told as when Vulkan could not start.
bool take_over_from_vulkan() {
  // The flag goes first so that later calls stop using the bridge, and the bridge is shut down
  // before SDL's renderer is made on the same window. If that renderer cannot be made, neither
  // presenter is left and b_present drops the frames that follow.
  s.vulkan = 0;
  lx_vk_shutdown();
  const bool made = make_sdl_renderer();
  if (made) lx_log("Linux presentation", "SDL3 renderer %s presents from now on", SDL_GetRendererName(s.renderer));
  // The size now comes from the renderer's output, so the cached value from the Vulkan time is
  // read again, or zeroed when it cannot be.
  if (!read_pixel_size()) s.pixel_w = s.pixel_h = 0;
  show_graphics_notice();
  return made;
}

void to_pixels(float wx, float wy, int32_t *x, int32_t *y) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(s.window, &ww, &wh);
  read_pixel_size();
  *x = ww >= 1 ? int32_t(float(s.pixel_w) * wx / float(ww)) : int32_t(wx);
  *y = wh >= 1 ? int32_t(float(s.pixel_h) * wy / float(wh)) : int32_t(wy);
}

// Returns 1 with a window and a presenter, or 0 with s.window null. The Vulkan wish is read once
// here and steers the window flags, the retry and the attach below.
int32_t b_open(const lx_window_backend_t *, const lx_window_open_t *request) {
  const bool vulkan_wanted = lx_vk_active();
  // The entry gave SDL the program's identity with its version; this keeps it.
  dvh_app_identity_apply(nullptr);
  if (!s.video_started) {
    // An X server under load (seen with Xvfb) now and then refuses a new connection for a
    // moment, right after an earlier one closed; a later try gets through.
    bool started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    // One try plus three retries, with at most 300 ms of delay between them. The logged number is
    // that of the coming try, so retry 1 prints "try 2 of 4".
    for (int retry = 1; !started && retry <= 3; ++retry) {
      lx_log("Linux presentation", "SDL3 video: %s (try %d of 4 in 100 ms)", SDL_GetError(), retry + 1);
      SDL_Delay(100);
      started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (!started) {
      lx_log("Linux presentation", "SDL3 video: %s", SDL_GetError());
      return 0;
    }
    s.video_started = 1;
  }
  // The window starts hidden and appears through b_set_visible. High pixel density lets the
  // drawable be larger than the window size, which is why positions go through to_pixels.
  SDL_WindowFlags flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (request->resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (request->display_mode) flags |= SDL_WINDOW_FULLSCREEN;
  if (vulkan_wanted) flags |= SDL_WINDOW_VULKAN;
  // A chosen monitor opens the window centred on it, numbered as the launcher lists displays.
  SDL_DisplayID display = 0;
  if (request->monitor >= 1) {
    dvh_monitor_t monitor;
    // A monitor that is not found leaves display at 0, so create_window takes its plain path and
    // the open still goes on.
    if (dvh_find_monitor(request->monitor, &monitor)) display = monitor.display_id;
    lx_log("Linux presentation", "Monitor %d: %s", request->monitor,
           display ? "found" : "not found, the window system chooses");
  }
  s.window = create_window(request, display, flags);
  if (!s.window && vulkan_wanted) {
    const char *why = SDL_GetError();
    lx_log("Linux presentation", "SDL3 Vulkan window failed (%s); retrying Software window", why);
    // The reason is handed over before the second attempt, which may replace SDL's error text.
    lx_vk_window_failed(why);
    s.window = create_window(request, display, flags & ~SDL_WINDOW_VULKAN);
  }
  if (!s.window) {
    lx_log("Linux presentation", "SDL3 window: %s", SDL_GetError());
    return 0;
  }
  // The flag is asked of the window itself: after the software retry it is absent and the attach
  // is skipped, although Vulkan was wanted.
  if (vulkan_wanted && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_VULKAN)) {
    int w = 0, h = 0;
    // The bridge gets a positive size where SDL can give one, else the requested size.
    if (!SDL_GetWindowSizeInPixels(s.window, &w, &h) || w <= 0 || h <= 0)
      w = request->width, h = request->height;
    s.vulkan = lx_vk_attach_window(s.window, w, h, request->display_mode) ? 1 : 0;
  }
  // Reached both when Vulkan was not wanted and when the attach failed. The window is destroyed
  // and nulled on failure, so the other operations see it as closed; the video subsystem stays
  // started for another open.
  if (!s.vulkan && !make_sdl_renderer()) {
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    return 0;
  }
  dvh_app_icon_apply(s.window);
  show_graphics_notice();
  // SDL sends text input events only after this call, and LX_EV_CHAR is made from them.
  SDL_StartTextInput(s.window);
  s.fullscreen = request->display_mode;
  if (!read_pixel_size()) s.pixel_w = s.pixel_h = 0;
  const char *driver = SDL_GetCurrentVideoDriver();
  lx_log("Linux presentation", "SDL3 window %dx%d, renderer %s, video driver %s, gamescope %s",
         request->width, request->height, s.vulkan ? "Vulkan" : SDL_GetRendererName(s.renderer),
         driver ? driver : "?", dvh_port_in_gamescope() ? "yes" : "no");
  return 1;
}

void b_close(const lx_window_backend_t *) {
  // The order matters: the bridge lets go of the window before it is destroyed, and the texture
  // goes before its renderer, because SDL_DestroyRenderer frees the renderer's textures too.
  if (s.vulkan) lx_vk_shutdown();
  s.vulkan = 0;
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s.texture = nullptr, s.renderer = nullptr, s.window = nullptr;
  s.relative = 0;
  s.tex_w = s.tex_h = s.tex_xrgb = 0;
}

// The window has to go before the video subsystem it lives in. Clearing video_started keeps init
// and quit calls paired, so a second destroy does nothing and a later open starts video again.
void b_destroy(const lx_window_backend_t *self) {
  b_close(self);
  if (s.video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s.video_started = 0;
}

void b_set_title(const lx_window_backend_t *, const char *text) {
  if (s.window) SDL_SetWindowTitle(s.window, text ? text : "");
}

void b_set_client_size(const lx_window_backend_t *, int32_t width, int32_t height) {
  // A size asked for in fullscreen is dropped, not kept for the return to windowed mode.
  if (s.window && !s.fullscreen) SDL_SetWindowSize(s.window, width, height);
}

void b_client_size(const lx_window_backend_t *, int32_t *width, int32_t *height) {
  int w = 0, h = 0;
  // Asks SDL directly instead of using the cached pixel size. Without a window the result is 0 by
  // 0.
  if (s.window) SDL_GetWindowSizeInPixels(s.window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void b_set_visible(const lx_window_backend_t *, int32_t visible) {
  if (!s.window) return;
  if (visible)
    SDL_ShowWindow(s.window);
  else
    SDL_HideWindow(s.window);
}

// True means out holds an event for the pump; false means the SDL event was used up without one.
// The caller must pass out zeroed, since each case writes only the fields it needs.
bool map_event(const SDL_Event &e, lx_window_event_t *out) {
  switch (e.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      // The code stays 0 from the caller's clearing, which marks the close button.
      out->kind = LX_EV_QUIT;
      return true;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      // Tested before the key mapping, so the press becomes a quit and is not also sent as a key.
      // The release of F4 still arrives as an ordinary key event.
      if (e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_F4 && (e.key.mod & SDL_KMOD_ALT)) {
        out->kind = LX_EV_QUIT;
        out->code = 1;
        return true;
      }
      const int32_t vk = lx_sdl_virtual_key(int32_t(e.key.scancode));
      if (!vk) return false;
      out->kind = LX_EV_KEY;
      out->code = vk;
      out->scan = int32_t(e.key.scancode);
      out->down = e.key.down ? 1 : 0;
      out->repeat = e.key.repeat ? 1 : 0;
      return true;
    }
    case SDL_EVENT_TEXT_INPUT: {
      // The bytes of a multi-byte UTF-8 character are all above 126, so such a character is
      // dropped on its first byte; "é" starts with 195.
      const unsigned char c = e.text.text ? uint8_t(e.text.text[0]) : 0;
      if (c < 32 || c > 126) return false;
      out->kind = LX_EV_CHAR;
      out->code = c;
      return true;
    }
    case SDL_EVENT_MOUSE_MOTION: {
      lx_mouse_note(0);
      if (s.relative) {
        // Both times are SDL nanosecond ticks, so the motion can be compared with the moment the
        // mode was switched on.
        if (!relative_motion_accepted(1, e.motion.timestamp, s.relative_since)) return false;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(s.window, &ww, &wh);
        read_pixel_size();
        double fx = e.motion.xrel, fy = e.motion.yrel;
        // Scales motion from window units to pixels as to_pixels does for positions: xrel 3 in a
        // window 800 units wide and 1600 pixels across gives 6.
        if (ww > 0) fx = fx * s.pixel_w / ww;
        if (wh > 0) fy = fy * s.pixel_h / wh;
        int32_t dx = 0, dy = 0;
        // The residue lives in s across events and is reset by b_set_relative_mouse. Motion that
        // yields no whole count on either axis produces no event.
        motion_counts(&s.residue, &dx, &dy, fx, fy);
        if (dx == 0 && dy == 0) return false;
        out->kind = LX_EV_MOTION;
        out->relative = 1;
        out->dx = float(dx);
        out->dy = float(dy);
        return true;
      }
      out->kind = LX_EV_MOTION;
      to_pixels(e.motion.x, e.motion.y, &out->x, &out->y);
      return true;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      out->kind = LX_EV_BUTTON;
      out->code = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 4;
      out->down = e.button.down ? 1 : 0;
      to_pixels(e.button.x, e.button.y, &out->x, &out->y);
      return true;
    case SDL_EVENT_MOUSE_WHEEL:
      out->kind = LX_EV_WHEEL;
      // One notch is 1.0 and gives 120, a quarter notch gives 30 and half a notch back gives -60.
      // Truncation treats both directions alike.
      out->y = int32_t(std::trunc(e.wheel.y * 120.0f));
      return true;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      out->kind = LX_EV_FOCUS;
      out->down = e.type == SDL_EVENT_WINDOW_FOCUS_GAINED;
      return true;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: {
      // A fresh pixel size is preferred, with the event's own numbers as the fallback for the
      // pump. The bridge instead gets 0 by 0 when the size could not be read, the same as for a
      // hidden window.
      const bool known = read_pixel_size();
      out->kind = LX_EV_RESIZE;
      out->x = known && s.pixel_w > 0 ? s.pixel_w : e.window.data1;
      out->y = known && s.pixel_h > 0 ? s.pixel_h : e.window.data2;
      if (s.vulkan) lx_vk_on_resize(known ? SDL_max(s.pixel_w, 0) : 0, known ? SDL_max(s.pixel_h, 0) : 0);
      return true;
    }
    case SDL_EVENT_WINDOW_SHOWN:
    case SDL_EVENT_WINDOW_RESTORED:
      // Gives the bridge its size back after the 0 by 0 sent on hiding or minimizing. The pump has
      // no matching event, hence the false.
      if (s.vulkan && read_pixel_size() && s.pixel_w > 0 && s.pixel_h > 0)
        lx_vk_on_resize(s.pixel_w, s.pixel_h);
      return false;
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
      if (s.vulkan) lx_vk_on_resize(0, 0);
      return false;
    default:
      return false;
  }
}

int32_t b_next_event(const lx_window_backend_t *, int32_t timeout_ms, lx_window_event_t *event) {
  lx_crash_present_stage(7);
  // Cleared before the window test, so a return of 0 leaves the kind at LX_EV_NONE even without a
  // window.
  std::memset(event, 0, sizeof *event);
  if (!s.window) return 0;
  SDL_Event e;
  // The timeout covers only the first event. If that one maps to nothing, the rest of the queue is
  // polled without waiting, so a 50 ms wait ended after 5 ms by a shown event can return 0 right
  // then.
  bool have = timeout_ms > 0 ? SDL_WaitEventTimeout(&e, timeout_ms) : SDL_PollEvent(&e);
  while (have) {
    if (map_event(e, event)) return 1;
    // Clears whatever a rejected event may have written, so the next one starts from zeroed
    // fields.
    std::memset(event, 0, sizeof *event);
    have = SDL_PollEvent(&e);
  }
  return 0;
}

void b_present(const lx_window_backend_t *, const lx_frame_t *frame) {
  if (s.vulkan) {
    lx_crash_present_stage(6);
    lx_vk_present_frame(frame);
    // A frame the lost device could not show is shown by SDL's renderer.
    if (lx_vk_active() || !take_over_from_vulkan()) return;
  }
  if (!s.renderer || !frame || !frame->pixels) return;
  lx_crash_present_stage(2);
  // The texture is kept from frame to frame and rebuilt only for a new size or pixel format. The
  // format is compared as 0 or 1, so different nonzero xrgb values do not force a rebuild.
  if (!s.texture || s.tex_w != frame->width || s.tex_h != frame->height || s.tex_xrgb != (frame->xrgb != 0)) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, frame->xrgb ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_RGB565,
                                  SDL_TEXTUREACCESS_STREAMING, frame->width, frame->height);
    s.tex_w = frame->width, s.tex_h = frame->height, s.tex_xrgb = frame->xrgb != 0;
    // The null texture makes the test above fail again on the next frame, so creation is retried
    // then.
    if (!s.texture) {
      lx_log("Linux presentation", "SDL3 texture: %s", SDL_GetError());
      return;
    }
  }
  lx_crash_present_stage(3);
  // The frame's own pitch is passed, so rows with padding at the end upload correctly.
  SDL_UpdateTexture(s.texture, nullptr, frame->pixels, frame->pitch);
  int ow = 0, oh = 0;
  if (!SDL_GetCurrentRenderOutputSize(s.renderer, &ow, &oh)) ow = oh = 0;
  const lx_view_rect_t r = lx_present_view(ow, oh, frame->width, frame->height, 0);
  // Nearest keeps an unscaled frame exact; linear smooths a scaled one, such as 640x480 drawn at
  // 1280x960.
  SDL_SetTextureScaleMode(s.texture, r.width != frame->width || r.height != frame->height
                                         ? SDL_SCALEMODE_LINEAR
                                         : SDL_SCALEMODE_NEAREST);
  // The clear below paints the whole output black, which is what shows as bars where the
  // letterboxed frame does not reach.
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  lx_crash_present_stage(4);
  SDL_RenderClear(s.renderer);
  lx_crash_present_stage(5);
  const SDL_FRect dst = {float(r.x), float(r.y), float(r.width), float(r.height)};
  SDL_RenderTexture(s.renderer, s.texture, nullptr, &dst);
  lx_crash_present_stage(6);
  SDL_RenderPresent(s.renderer);
}

// A GPU scene is shown only by the Vulkan renderer; without it nothing happens.
void b_present_scene(const lx_window_backend_t *, const lx_scene_frame_t *scene) {
  if (!s.vulkan) return;
  lx_crash_present_stage(6);
  lx_vk_present_scene(scene);
  // A scene carries no CPU pixels to redraw, so this one is not shown again; SDL's renderer serves
  // from the next b_present on.
  if (!lx_vk_active()) take_over_from_vulkan();
}

void b_set_cursor_visible(const lx_window_backend_t *, int32_t visible) {
  if (visible)
    SDL_ShowCursor();
  else
    SDL_HideCursor();
}

void b_set_mouse_grab(const lx_window_backend_t *, int32_t grab) {
  s.grab = grab;
  if (s.window) SDL_SetWindowMouseGrab(s.window, grab != 0);
}

void b_set_relative_mouse(const lx_window_backend_t *, int32_t relative) {
  const int32_t flag = relative ? 1 : 0;
  // A repeated request returns early, so it neither moves the start time nor throws away the
  // residue collected so far.
  if (!s.window || flag == s.relative) return;
  if (!SDL_SetWindowRelativeMouseMode(s.window, flag != 0)) {
    lx_log("Linux presentation", "SDL3 relative mouse mode: %s", SDL_GetError());
    return;
  }
  // Set only after SDL agreed, so map_event keeps reading motion in the mode the window is really
  // in.
  s.relative = flag;
  s.relative_since = SDL_GetTicksNS();
  s.residue = {0, 0};
}

void b_toggle_fullscreen(const lx_window_backend_t *) {
  if (!s.window) return;
  // Flips the recorded state, which b_set_client_size also consults, and passes the result on to
  // SDL and the bridge.
  s.fullscreen = !s.fullscreen;
  SDL_SetWindowFullscreen(s.window, s.fullscreen != 0);
  if (s.vulkan) lx_vk_set_fullscreen(s.fullscreen);
}

int32_t b_pointer_position(const lx_window_backend_t *, int32_t *x, int32_t *y) {
  // SDL_GetMouseState is relative to the window with mouse focus, so its numbers fit this window
  // only while it has that focus. On 0 the outputs are left untouched.
  if (!s.window || SDL_GetMouseFocus() != s.window) return 0;
  float fx = 0, fy = 0;
  SDL_GetMouseState(&fx, &fy);
  to_pixels(fx, fy, x, y);
  return 1;
}

// The designated initializers must follow the field order of lx_window_backend_t. The functions
// work on s, so the table itself holds no state.
const lx_window_backend_t k_sdl = {
    .name = "SDL3",
    .open = b_open,
    .close = b_close,
    .set_title = b_set_title,
    .set_client_size = b_set_client_size,
    .client_size = b_client_size,
    .set_visible = b_set_visible,
    .next_event = b_next_event,
    .present = b_present,
    .set_cursor_visible = b_set_cursor_visible,
    .set_mouse_grab = b_set_mouse_grab,
    .set_relative_mouse = b_set_relative_mouse,
    .destroy = b_destroy,
    .toggle_fullscreen = b_toggle_fullscreen,
    .present_scene = b_present_scene,
    .pointer_position = b_pointer_position,
};

}  // namespace

extern "C" {

void lx_sdl_message_boxes(int32_t on) {
  s.message_boxes = on != 0;
}

const lx_window_backend_t *lx_sdl_backend(void) {
  return &k_sdl;
}
int32_t lx_sdl_relative(void) {
  return s.relative;
}
int32_t lx_sdl_fullscreen(void) {
  // Asks SDL for the live flag, which can differ from s.fullscreen, the state last requested.
  return s.window && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
}
void *lx_sdl_window(void) {
  return s.window;
}
void *lx_sdl_renderer(void) {
  return s.renderer;
}

int32_t lx_sdl_virtual_key(int32_t sc) {
  // Scancodes number the letters, the digits 1 to 9, F1 to F12 and keypad 1 to 9 in unbroken runs,
  // so an offset is enough: 4 (A) gives 65 and 58 (F1) gives 112. Scancodes stand for key
  // positions, so the result does not follow the user's keyboard layout.
  if (sc >= 4 && sc <= 29) return sc + 61;
  if (sc >= 30 && sc <= 38) return sc + 19;
  if (sc >= 58 && sc <= 69) return sc + 54;
  if (sc >= 89 && sc <= 97) return sc + 8;
  switch (sc) {
    // Zero follows 9 in scancode order but comes before 1 in the key codes, so both zeros fall
    // outside the runs: 39 + 19 would give 58 instead of 48.
    case 39:
      return 0x30;
    case 98:
      return 0x60;
    case 40:
    // Both Enter keys share one code; the scan field filled by map_event still tells them apart.
    case 88:
      return 0x0D;
    case 41:
      return 0x1B;
    case 42:
      return 0x08;
    case 43:
      return 0x09;
    case 44:
      return 0x20;
    case 45:
      return 0xBD;
    case 46:
      return 0xBB;
    case 47:
      return 0xDB;
    case 48:
      return 0xDD;
    case 49:
      return 0xDC;
    case 51:
      return 0xBA;
    case 52:
      return 0xDE;
    case 53:
      return 0xC0;
    case 54:
      return 0xBC;
    case 55:
      return 0xBE;
    case 56:
      return 0xBF;
    case 57:
      return 0x14;
    case 73:
      return 0x2D;
    case 74:
      return 0x24;
    case 75:
      return 0x21;
    case 76:
      return 0x2E;
    case 77:
      return 0x23;
    case 78:
      return 0x22;
    case 79:
      return 0x27;
    case 80:
      return 0x25;
    case 81:
      return 0x28;
    case 82:
      return 0x26;
    case 84:
      return 0x6F;
    case 85:
      return 0x6A;
    case 86:
      return 0x6D;
    case 87:
      return 0x6B;
    case 99:
      return 0x6E;
    // The left and right keys of a modifier pair give the same general code.
    case 224:
    case 228:
      return 0x11;
    case 225:
    case 229:
      return 0x10;
    case 226:
    case 230:
      return 0x12;
    // map_event drops a key that yields 0.
    default:
      return 0;
  }
}

}  // extern "C"
