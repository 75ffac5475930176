// The shutdown phase machine with its stall thresholds and per-window quit actions, the hold of
// blank presents around a level load, and the hold of a UI present.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Shutdown phases, in the order a shutdown passes them.
typedef enum shutdown_phase_id_t {
  SHUTDOWN_RUNNING = 0,
  SHUTDOWN_CLOSE_REQUESTED = 1,
  SHUTDOWN_GUEST_QUIT_REQUESTED = 2,
  SHUTDOWN_MODAL_CLOSING = 3,
  SHUTDOWN_GAME_WND_CLOSING = 4,
  SHUTDOWN_MAIN_SCREEN_CLOSING = 5,
  SHUTDOWN_WIN_MAIN_RETURNING = 6,
  SHUTDOWN_CRT_EXITING = 7,
  SHUTDOWN_GUEST_STOPPED = 8,
  SHUTDOWN_HOST_CLEANUP = 9,
  SHUTDOWN_EXITED = 10,
} shutdown_phase_id_t;

// The word of a phase ("Running" ... "Exited"), "?" for any other value.
const char *shutdown_phase_name(uint32_t phase);

#define SHUTDOWN_REASON_SIZE 128u

typedef struct shutdown_phase_t {
  uint32_t phase;
  char reason[SHUTDOWN_REASON_SIZE];  // what started the shutdown, "" while none
  uint32_t host_driven;               // the host asked for the shutdown
  uint32_t steps;                     // phase changes and noted progress
} shutdown_phase_t;

// Running, no reason, not host driven, no steps.
void shutdown_init(shutdown_phase_t *s);
// 1 when it started a host-driven shutdown (only while running).
int32_t shutdown_request(shutdown_phase_t *s, const char *reason);
// The game asked to quit: from Running or CloseRequested to GuestQuitRequested. 1 when moved.
int32_t shutdown_quit_requested(shutdown_phase_t *s);
// 1 when it moved forward to the given later phase (a reason is taken only when leaving Running).
int32_t shutdown_advance(shutdown_phase_t *s, uint32_t phase, const char *reason);
// Counts a step of progress within a phase.
void shutdown_note_progress(shutdown_phase_t *s);
// Marks the end from any phase up to HostCleanup. 1 when moved.
int32_t shutdown_exited(shutdown_phase_t *s);
// 1 once a shutdown has begun.
int32_t shutdown_active(const shutdown_phase_t *s);
// 1 while the host drives a shutdown and the game is still winding down (phases 1 to 6).
int32_t shutdown_host_driving(const shutdown_phase_t *s);
// 1 while guest code may still run (up to CRTExiting).
int32_t shutdown_guest_may_run(const shutdown_phase_t *s);
// 1 while the renderer may still be used (up to GuestStopped).
int32_t shutdown_renderer_allowed(const shutdown_phase_t *s);
// Milliseconds a phase may last before it counts as stalled.
uint32_t shutdown_stall_threshold(uint32_t phase);

// How to close a game window: how (0 nothing, 1 end the window with value, 2 the video's own
// way), the value, a flag, and the phase that follows (0 none).
typedef struct quit_action_t {
  int32_t how;
  int32_t value;
  int32_t flag;
  int32_t next_phase;
} quit_action_t;

// The quit action for a window class kind (1 CGameWnd, 2 CInGameOptionsWnd, 3 CQuitWnd,
// 4 CMainScreenWnd, 5 CVideoWnd, 6 CLoaderWnd, 7 any other), or for a playing video.
quit_action_t quit_action_for(int32_t window_kind, int32_t video_case);

// 1 when a pending UI present is held: not suspended, and no window, video or loader in front.
int32_t ui_present_held(int32_t suspended, int32_t pending, int32_t window_kind);

// The hold of blank presents around a level load.
typedef struct load_hold_t {
  int32_t armed;
  int32_t held;       // presents held so far
  uint32_t armed_at;  // ms
} load_hold_t;

// Arms the hold at now (a level load begins or ends while the loading layer is up).
void load_hold_arm(load_hold_t *h, uint32_t now);
// Releases the hold.
void load_hold_release(load_hold_t *h);
// 1 when this present is held back so the loading picture stays up: at most four presents and
// none later than 8 seconds after arming; past either limit the hold releases itself.
int32_t load_hold_present(load_hold_t *h, int32_t skip, uint32_t now);

#ifdef __cplusplus
}
#endif
