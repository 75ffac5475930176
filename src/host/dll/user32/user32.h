// The user32 emulation's host interface: windows, classes, the one message queue, host input
// into window messages and the logical cursor, for the boot, the screen, gdi32, the orderly
// shutdown and the host features. Everything runs on the game's main thread under the big
// guest lock.
#pragma once

#include <stdint.h>

#include "lx_window.h"

typedef struct dvh_config_t dvh_config_t;

#ifdef __cplusplus
extern "C" {
#endif

// Clears windows, classes, the queue, timers, names, key table, cursor and capture; the
// generation counter becomes 1; resets the mouse layer. The idle limit and UI hook stay.
void hle_user32_init(void);
// Closes the desktop window.
void hle_user32_shutdown(void);

int32_t lx_user32_window_exists(uint32_t hwnd);
uint32_t lx_user32_main_window(void);
uint32_t lx_user32_window_count(void);
uint32_t lx_user32_class_count(void);
// The procedure of the registered class of exactly that name, 0 when none.
uint32_t lx_user32_class_wndproc(const char *name);
uint32_t lx_user32_queue_length(void);
// 1 and the client size by the frame metrics, 0 for a bad handle.
int32_t lx_user32_client_size(uint32_t hwnd, int32_t *width, int32_t *height);
// SendMessageA for host code.
uint32_t lx_user32_send(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
// Appends a message (current time, logical cursor); 0 when the queue is full.
int32_t lx_user32_post(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);

// Translates one event at once, as if the backend had delivered it.
void lx_user32_inject_event(const lx_window_event_t *event);
// 0 = none; reaching it in consecutive empty polls stops the run with kind 6.
void lx_user32_set_idle_limit(uint32_t count);
typedef void (*lx_user32_ui_loop_t)(void);
void lx_user32_set_ui_loop(lx_user32_ui_loop_t fn);
int32_t lx_user32_key_held(uint32_t vk);

int32_t lx_user32_cursor_get(int32_t *x, int32_t *y);
void lx_user32_cursor_set(int32_t x, int32_t y);
// Adds to the logical cursor, clamped to the client size when the screen reports one.
void lx_user32_cursor_nudge(int32_t dx, int32_t dy);
uint32_t lx_user32_capture(void);
int32_t lx_user32_clipped(void);

// Whether MessageBoxA may show a real box (a windowed run); off, boxes are answered at once
// and logged. The boot turns it on for a windowed run.
void lx_user32_set_message_boxes(int32_t shown);

// The session settings' hooks for the window system (lx_session_hooks_t's reset_modules and
// configure_modules): the overlay, the host keys and a Quick Save request reset; the frame
// counter, the quick keys and the mouse sensitivity from the session.
void lx_window_session_reset(void);
void lx_window_session_configure(const dvh_config_t *session);

// The orderly shutdown's quit step from the message pump: 0 nothing done, 1 a modal game
// window was ended, 2 the caller gives the game an Escape release.
int32_t lx_guest_quit_step(uint32_t running_function);
// The same over a table of edition addresses indexed by address-table slot.
int32_t lx_guest_quit_step_over(const uint32_t *slots, uint32_t running_function);
void lx_guest_quit_reset(void);
int32_t lx_guest_quit_windows_ended(void);

#ifdef __cplusplus
}
#endif
