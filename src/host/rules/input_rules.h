// Input decisions of the window system: the input state and what it means for the pointer,
// mouse counts, the host-key policy, the press that opens a game window, the frame-rate
// counter and a few lifecycle rules. Each rule is a function of plain values; it changes only
// the record it is given, never logs and never fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Input state --------------------------------------------------------------------------

typedef enum input_state_t {
  INPUT_MENU = 0,                   // a menu window of the game, or nothing known
  INPUT_GAMEPLAY_CAPTURED = 1,      // gameplay with the mouse captured
  INPUT_GAMEPLAY_RELEASED = 2,      // gameplay without focus or with the pointer released
  INPUT_DIALOG = 3,                 // a game window over the game view
  INPUT_MOVING_WINDOW = 4,          // the player moves the host window
  INPUT_FULLSCREEN_TRANSITION = 5,  // windowed/fullscreen change under way
  INPUT_SHUTDOWN = 6,               // an orderly shutdown runs
} input_state_t;

// The log word of an input state ("INPUT_MENU" ...), "?" for any other value.
const char *input_state_name(int32_t state);

// The facts the input state is derived from. probe is the window probe's kind: 1 a game window
// on top, 2 the game view under other windows, 3 the game view on top, 0 none.
typedef struct input_facts_t {
  int32_t shutdown;
  int32_t fullscreen_transition;
  int32_t moving_window;
  int32_t focused;
  int32_t pointer_released;
  int32_t probe;
} input_facts_t;

// The input state the facts give (shutdown first, then the transition, the move, the probe).
int32_t input_state_from(const input_facts_t *facts);
// 1 in captured gameplay.
int32_t input_captured(int32_t state);
// 1 when the game's cursor is logical in this state (the host pointer does not drive it).
int32_t input_cursor_virtual(int32_t state);
// 1 when the host pointer is hidden: always in captured gameplay, the game's own choice in
// menus and dialogs, never otherwise.
int32_t input_hide_pointer(int32_t state, int32_t cursor_hidden_by_game);
// 1, with the cursor put at the centre of width x height, when captured gameplay is entered
// from a menu or dialog (or nothing known) and both sizes are positive; else 0.
int32_t pointer_recapture(int32_t old_state, int32_t new_state, int32_t *x_out, int32_t *y_out, int32_t width,
                          int32_t height);
// 1 after adding a non-zero relative motion to the logical cursor in captured gameplay.
int32_t pointer_add_relative(int32_t state, int64_t *x, int64_t *y, int64_t dx, int64_t dy);

// Sub-count motion carried from one call to the next.
typedef struct motion_residue_t {
  double x;
  double y;
} motion_residue_t;

// Scales mouse counts by scale (when > 0 and not 1), keeping the fraction in the residue so no
// motion is lost; otherwise passes them through and clears the residue.
void mouse_scale_counts(motion_residue_t *residue, int32_t dx, int32_t dy, int32_t *dx_out, int32_t *dy_out,
                        double scale);
// 1 when relative mode is on and the event is not older than the switch to relative mode.
int32_t relative_motion_accepted(int32_t relative_on, uint64_t event_time, uint64_t relative_since);
// Turns fractional relative motion into whole counts, carrying the fraction in the residue.
void motion_counts(motion_residue_t *residue, int32_t *x_out, int32_t *y_out, double fx, double fy);

// 1 when a gamepad in use hides the pointer (menus and dialogs only).
int32_t input_pad_hides_pointer(int32_t state, int32_t pad_in_use);
// 1 when the pointer is to be clipped to the window (captured gameplay, forced or not released).
int32_t input_should_clip(int32_t state, int32_t forced, int32_t released);

// A half-open integer rectangle [x0, x1) x [y0, y1).
typedef struct rules_rect_t {
  int32_t x0, y0, x1, y1;
} rules_rect_t;

typedef struct rules_point_t {
  int32_t x, y;
} rules_point_t;

// Clamps the rectangle into [0, width) x [0, height); 1 when it is still not empty.
int32_t raster_source_clip(rules_rect_t *rect, int32_t width, int32_t height);
// Maps a point inside a rectangle larger than a picture (placed at the rectangle's origin)
// onto the picture, axis by axis where the rectangle is larger; 1 when mapped.
int32_t button_picture_point(const rules_rect_t *rect, int32_t picture_width, int32_t picture_height,
                             rules_point_t *point);

// ---- Host keys ----------------------------------------------------------------------------

// Window messages the host-key policy judges.
#define RULES_WM_KEYDOWN 0x0100u
#define RULES_WM_KEYUP 0x0101u
#define RULES_WM_SYSKEYDOWN 0x0104u
#define RULES_WM_SYSKEYUP 0x0105u

// What the host-key filter does with a key message; everything but KEY_PASS keeps the key from
// the game.
typedef enum key_action_t {
  KEY_PASS = 0,
  KEY_SWALLOW = 1,
  KEY_TOGGLE_FULLSCREEN = 2,
  KEY_TOGGLE_MINIMAP = 3,
  KEY_CHEATS_MENU = 4,
  KEY_CLOSE_REQUEST = 5,
  KEY_CONTROLS_CARD = 6,
  KEY_OBJECTIVES = 7,
  KEY_PHYSICS_WATCH = 8,
  KEY_SHOW_OBJECTIVE = 9,
  KEY_QUICK_SAVE = 10,
  KEY_QUICK_LOAD = 11,
  KEY_FRAME_COUNTER = 12,
} key_action_t;

// The name of an action code ("pass", "quick save" ...), "?" for any other value.
const char *key_action_name(int32_t action);

// Remembers the Quick Save and Quick Load virtual keys (0 for none) for key_policy; a load key
// equal to the save key is taken as none. The host keys reset passes 0, 0. Process-wide.
void key_policy_set_quick_keys(int32_t save_key, int32_t load_key);
// The action for a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP); repeat is 1
// for an auto-repeated press, ctrl and alt 1 while held.
int32_t key_policy(uint32_t message, int32_t key, int32_t repeat, int32_t ctrl, int32_t alt);
// 1 for a first WM_KEYDOWN of Esc or F1, the presses that open the game's windows.
int32_t key_opens_game_window(uint32_t message, int32_t key, int32_t repeat);

// ---- The press that opens a game window ---------------------------------------------------

// The last Esc or F1 press and the game's window count when it was made.
typedef struct open_press_t {
  int32_t key;
  int32_t depth;
  int32_t armed;
} open_press_t;

// Forgets any press.
void open_press_reset(open_press_t *p);
// Notes a first press of Esc or F1 with the window count; armed only over the game view.
void open_press_keydown(open_press_t *p, int32_t key, int32_t repeated, int32_t game_view_on_top,
                        int32_t depth);
// 1 when this release belongs to an armed press that opened a game window (the window count
// grew): the caller keeps it from the game. Any release of the pressed key disarms.
int32_t open_press_keyup(open_press_t *p, int32_t key, int32_t depth_now);

// ---- Frame rate ---------------------------------------------------------------------------

typedef struct fps_counter_t {
  int64_t period;        // time units per rate update, at least 1
  int64_t window_start;  // start of the current counting window
  int64_t last;          // time of the last presented frame
  uint32_t frames;       // frames in the current window
  uint64_t total;        // all frames
  double rate;           // frames per second of the last complete window
} fps_counter_t;

// Starts counting at now with the given period (at least 1).
void fps_counter_init(fps_counter_t *c, int64_t period, int64_t now);
// Counts a presented frame; 1 when a window completed and the rate was renewed.
int32_t fps_counter_present(fps_counter_t *c, int64_t now);
// 1 when no frame came for two periods and a known rate was dropped to 0.
int32_t fps_counter_idle(fps_counter_t *c, int64_t now);
// Writes "FPS: %.1f", cut to size - 1 bytes and terminated; nothing for size 0.
void title_fps_text(char *buffer, size_t size, double rate);

// What the window title shows besides its text.
typedef struct title_parts_t {
  const char *text;   // the window title (null for none)
  int32_t show_size;  // show the render size
  int32_t width;      // render width
  int32_t height;     // render height
  int32_t show_rate;  // show the frame rate
  double rate;        // the rate; known only when above 0
} title_parts_t;

// Composes the title: the text, " | %dx%d" when the size is shown and both sides are positive,
// " | FPS: %.1f" when the rate is shown and known; each piece cut to fit size - 1 bytes.
void title_compose(const title_parts_t *title, char *buffer, size_t size);

// ---- Activation while loading -------------------------------------------------------------

typedef struct activation_defer_t {
  int32_t delivered;  // last activation state the game was given
  int32_t wanted;     // latest state asked for
  int32_t deferred;   // a state waits for the end of the load
} activation_defer_t;

// Delivered and wanted active, nothing deferred.
void activation_defer_init(activation_defer_t *a);
// 1 when the activation state may be delivered now; while loading it is deferred instead.
int32_t activation_message(activation_defer_t *a, int32_t loading, int32_t active);
// 1 with the state to deliver when a deferred state differs from the delivered one; clears
// the deferral.
int32_t activation_after_load(activation_defer_t *a, int32_t *state_out);
// The state as 0 or 1, also stored in out (when not null).
int32_t activation_delivered(int32_t *out, int32_t state);

// ---- SDL start and stop ownership ---------------------------------------------------------

typedef struct sdl_life_t {
  int32_t started;
  int32_t stopped;
  const void *owner;
} sdl_life_t;

// 1 when SDL has not been started yet.
int32_t sdl_life_may_start(const sdl_life_t *l);
// Notes the start and its owner.
void sdl_life_started(sdl_life_t *l, const void *owner);
// 1 when the caller is the owner of a start that was not yet stopped.
int32_t sdl_life_may_stop(const sdl_life_t *l, const void *caller);
// Notes the stop.
void sdl_life_stopped(sdl_life_t *l);

// 1 for the window messages that need no SDL work (paint, hit tests, positions, mouse).
int32_t window_message_skips_sdl(uint32_t message);

#ifdef __cplusplus
}
#endif
