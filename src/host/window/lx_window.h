// Window backends and the screen. A window backend is the one place that talks to the desktop
// (SDL3 for a windowed run, the virtual backend for a headless one); the screen keeps the
// emulated display mode, opens the one game window through the selected backend, maps window
// points to guest screen points and runs the present path every frame of the game goes
// through. Everything here runs on the guest thread holding the big guest lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the screen asks a backend to open.
typedef struct lx_window_open_t {
  const char *title;  // UTF-8, never null
  int32_t width;      // client size
  int32_t height;
  int32_t resizable;     // always 1
  int32_t display_mode;  // 0 windowed, 1 borderless (SDL3 only, from the session settings)
  int32_t monitor;       // 1..16, 0 for the default
} lx_window_open_t;

// Kinds of lx_window_event_t.
enum {
  LX_EV_NONE = 0,
  LX_EV_QUIT = 1,    // code: 1 Alt+F4, 0 the close button
  LX_EV_KEY = 2,     // code: virtual key; scan: host scancode; down; repeat
  LX_EV_CHAR = 3,    // code: printable ASCII 32..126
  LX_EV_MOTION = 4,  // x, y client pixels; relative = 1: dx, dy
  LX_EV_BUTTON = 5,  // code: 1 left, 2 right, 4 middle; down; x, y
  LX_EV_WHEEL = 6,   // y: 1/120 notch steps
  LX_EV_FOCUS = 7,   // down: 1 gained, 0 lost
  LX_EV_RESIZE = 8,  // x, y: the new client size
};

// One host input event: eleven 32-bit fields, 44 bytes.
typedef struct lx_window_event_t {
  int32_t kind, x, y, code, scan, down, repeat, relative, synthetic;
  float dx, dy;
} lx_window_event_t;

// A CPU frame. The screen never owns the pixels.
typedef struct lx_frame_t {
  const void *pixels;  // first row
  int32_t width, height;
  int32_t pitch;        // bytes from one row to the next
  int32_t xrgb;         // nonzero: XRGB8888 (B, G, R, X in memory); zero: RGB565
  uint32_t generation;  // display-mode generation, stamped by the screen
} lx_frame_t;

// A GPU-scene present.
typedef struct lx_scene_frame_t {
  int32_t width, height;
  const void *overlay;  // RGBA8 premultiplied host overlay layer, or null
  int32_t overlay_width, overlay_height;
} lx_scene_frame_t;

// The emulated display mode.
typedef struct lx_screen_mode_t {
  int32_t width, height, bits;
} lx_screen_mode_t;

// A rectangle of the present path (x, y, width, height).
typedef struct lx_view_rect_t {
  int32_t x, y, width, height;
} lx_view_rect_t;

typedef struct lx_window_backend_t lx_window_backend_t;

// The backend table. Every operation gets the table itself first. The screen calls them on the
// guest thread; optional slots may be null and the screen tests them.
struct lx_window_backend_t {
  // "SDL3" or "virtual"; the screen reads session window settings only for "SDL3".
  const char *name;
  // Creates the window (hidden); nonzero on success.
  int32_t (*open)(const lx_window_backend_t *self, const lx_window_open_t *request);
  // Destroys the window; the backend can open again.
  void (*close)(const lx_window_backend_t *self);
  // Window caption, UTF-8.
  void (*set_title)(const lx_window_backend_t *self, const char *text);
  // Asks for a new client size.
  void (*set_client_size)(const lx_window_backend_t *self, int32_t width, int32_t height);
  // The window's current client size in pixels.
  void (*client_size)(const lx_window_backend_t *self, int32_t *width, int32_t *height);
  // Shows or hides the window.
  void (*set_visible)(const lx_window_backend_t *self, int32_t visible);
  // 1 with an event written; 0 with the event's kind 0 when none. timeout <= 0: do not wait.
  int32_t (*next_event)(const lx_window_backend_t *self, int32_t timeout_ms, lx_window_event_t *event);
  // Shows a CPU frame.
  void (*present)(const lx_window_backend_t *self, const lx_frame_t *frame);
  // The desktop pointer over the window shown or not.
  void (*set_cursor_visible)(const lx_window_backend_t *self, int32_t visible);
  // Confines the pointer to the window.
  void (*set_mouse_grab)(const lx_window_backend_t *self, int32_t grab);
  // Relative (captured) pointer mode.
  void (*set_relative_mouse)(const lx_window_backend_t *self, int32_t relative);
  // Releases everything the backend holds, for good.
  void (*destroy)(const lx_window_backend_t *self);
  // Windowed <-> fullscreen; may be null.
  void (*toggle_fullscreen)(const lx_window_backend_t *self);
  // Shows the GPU scene of the current frame; may be null.
  void (*present_scene)(const lx_window_backend_t *self, const lx_scene_frame_t *scene);
  // 1 with the pointer's window position when known, else 0.
  int32_t (*pointer_position)(const lx_window_backend_t *self, int32_t *x, int32_t *y);
};

// ---- Backend selection ----

// Selects the backend; null selects none (the virtual backend then serves).
void lx_window_set_backend(const lx_window_backend_t *backend);
// The selected backend, or the virtual backend's table when none is selected.
const lx_window_backend_t *lx_window_backend(void);

// ---- Screen ----

// Mode 640x480x16, generation 0, window closed, no frames, no frame limit, no hook.
void lx_screen_reset(void);
lx_screen_mode_t lx_screen_mode(void);
uint32_t lx_screen_mode_generation(void);
// The DirectDraw emulation's display-mode change; sizes of 0 or less are ignored.
void lx_screen_set_mode(int32_t width, int32_t height, int32_t bits);
// Opens the game window (1 also when open already), else the backend's failure result.
int32_t lx_screen_window_open(const char *title, int32_t width, int32_t height);
int32_t lx_screen_window_is_open(void);
// Closes the window through the backend when it is open.
void lx_screen_window_close(void);
// Forwarded to the backend only while the window is open.
void lx_screen_set_title(const char *utf8);
void lx_screen_set_visible(int32_t visible);
// The backend's client size while open, else the mode's size.
void lx_screen_window_client(int32_t *width, int32_t *height);
// The game's own resizing of its main window.
void lx_screen_set_client_size(int32_t width, int32_t height);
// Maps a window point to guest screen coordinates; 1 when it lies on the guest screen.
int32_t lx_screen_client_to_guest(int32_t x, int32_t y, int32_t *guest_x, int32_t *guest_y);
// Presents a CPU frame (dropped, uncounted, while the window is closed).
void lx_screen_present(const lx_frame_t *frame);
// Presents the GPU scene of a guest screen of that size.
void lx_screen_present_scene(int32_t width, int32_t height);
uint32_t lx_screen_frames(void);
// 0 for none; reaching it stops the guest run with kind 6, "frame presented".
void lx_screen_set_frame_limit(uint32_t limit);
typedef void (*lx_frame_hook_t)(uint32_t frame, void *user);
void lx_screen_set_frame_hook(lx_frame_hook_t hook, void *user);

// Where a frame lies in an output of that size (letterboxed unless stretch).
lx_view_rect_t lx_present_view(int32_t out_width, int32_t out_height, int32_t frame_width,
                               int32_t frame_height, int32_t stretch);
// lx_screen_client_to_guest over the given sizes, without touching the screen's own state.
int32_t lx_present_to_guest(int32_t host_width, int32_t host_height, int32_t guest_width,
                            int32_t guest_height, int32_t stretch, int32_t x, int32_t y, int32_t *guest_x,
                            int32_t *guest_y);

// ---- The virtual backend ----

typedef struct lx_virtual_state_t {
  int32_t open, visible, width, height, cursor_visible, mouse_grab, relative_mouse;
  uint32_t mouse_grab_calls, relative_changes, cursor_changes;
  char title[128];
  uint32_t presents, scene_presents;
  int32_t scene_had_overlay;
  lx_frame_t last_frame;  // pixel pointer cleared
  uint32_t last_frame_hash;
  uint32_t events_taken, fullscreen_toggles;
  int32_t pointer_known, pointer_x, pointer_y;
} lx_virtual_state_t;

enum { LX_VIRTUAL_QUEUE = 64 };

const lx_window_backend_t *lx_virtual_backend(void);
const lx_virtual_state_t *lx_virtual_state(void);
// Zeroes the state and empties the queue (the pixel copy stays).
void lx_virtual_reset(void);
// Queues a copy of the event; dropped when 64 are queued.
void lx_virtual_queue_event(const lx_window_event_t *event);
// Writes the last presented frame as a binary PPM; 1 on success.
int32_t lx_virtual_dump_ppm(const char *path);
// The 32-bit FNV-1a hash of a frame's visible row bytes (not up to the pitch).
uint32_t lx_frame_hash(const lx_frame_t *frame);

#ifdef __cplusplus
}
#endif
