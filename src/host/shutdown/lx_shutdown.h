// Orderly shutdown: the one close request of a run (the window's close button, Alt+F4,
// SIGINT, SIGTERM), acted on by the game's main guest thread at a safe point (an import call,
// a Sleep or a wait): first WM_CLOSE to the game's main window so that the game leaves its own
// way, then, when it has not left 5000 ms after the request or a second signal came, the
// guest run is ended from the host. A third signal ends the process with 128 + its number.
//
// The state is a set of atomic integers, because the signal handlers change it; nothing here
// takes a lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// States of the shutdown.
typedef enum lx_shutdown_state_t {
  LX_SHUTDOWN_NONE = 0,
  LX_SHUTDOWN_REQUESTED = 1,
  LX_SHUTDOWN_STOPPING = 2,
  LX_SHUTDOWN_STOPPED = 3,
} lx_shutdown_state_t;

// Reasons of a request.
typedef enum lx_shutdown_reason_t {
  LX_SHUTDOWN_NOTHING = 0,
  LX_SHUTDOWN_CLOSE_BUTTON = 1,
  LX_SHUTDOWN_ALT_F4 = 2,
  LX_SHUTDOWN_SIGINT = 3,
  LX_SHUTDOWN_SIGTERM = 4,
  LX_SHUTDOWN_GAME = 5,
} lx_shutdown_reason_t;

// Milliseconds after the request at which the host ends a guest that did not leave.
enum { LX_SHUTDOWN_GRACE_MS = 5000 };

// Records a close request; 1 when it was the run's first (reason and time kept, state 0 -> 1),
// 0 when one was already recorded (it is only counted).
int lx_shutdown_request(int reason);
int lx_shutdown_state(void);
// The first request's reason.
int lx_shutdown_reason(void);
// Requests after the first.
int lx_shutdown_repeats(void);
// SIGINT and SIGTERM deliveries of the run.
int lx_shutdown_signals(void);
// How many times the host ended a guest that did not leave by itself.
int lx_shutdown_forced_ends(void);
// "the window's close button", "Alt+F4", "SIGINT", "SIGTERM", "the game"; "nothing" otherwise.
const char *lx_shutdown_reason_name(int reason);
// State 0 or 1 -> 2 (the guest run has ended) and 1; 0 when already 2 or 3.
int lx_shutdown_begin(void);
// State -> 3 after the teardown; the previous state.
int lx_shutdown_stopped(void);
// Before a guest run: from state 2 or 3 back to a clean state; a pending request is kept.
void lx_shutdown_new_run(void);
// Clears the state unconditionally.
void lx_shutdown_reset(void);
// The exit code of a run that ended after a shutdown request: 0.
int lx_shutdown_exit_code(void);
// Marks the calling thread as the game's main guest thread: only it acts on a request.
void lx_shutdown_mark_guest_main(void);
int lx_shutdown_is_guest_main(void);
// 1 when a request is pending and two signals arrived or more than 5000 ms passed since it.
// Sleep and the waits stop early while this is 1.
int lx_shutdown_force_due(void);
// The same at a given reading (ms) of the monotonic clock.
int lx_shutdown_force_due_at(int64_t now_ms);
// The monotonic clock in milliseconds, as the request time is taken.
int64_t lx_shutdown_now_ms(void);
// The main guest thread's act on a pending request: WM_CLOSE once, then the forced end of the
// guest run (lx_abort, kind 1, exit value 0) when due. Nothing on other threads or states.
void lx_shutdown_poll(void);

// The window system's part of the poll: the game's main window (0 when none) and posting a
// message to it. Unset, no WM_CLOSE is posted and the grace period ends the run.
typedef uint32_t (*lx_shutdown_main_window_fn)(void);
typedef int (*lx_shutdown_post_fn)(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam);
void lx_shutdown_set_window_hooks(lx_shutdown_main_window_fn main_window, lx_shutdown_post_fn post);

// Installs the SIGINT and SIGTERM handler (SA_RESTART, empty mask), keeping the previous
// actions; 1 when installed now or before, 0 when sigaction failed.
int lx_shutdown_install_signals(void);
// Puts the previous actions back; the result of the last sigaction, 0 when not installed.
int lx_shutdown_restore_signals(void);

#ifdef __cplusplus
}
#endif
