/*
 * Turns the first close request, from a normal thread or a signal handler, into one orderly end of
 * the run. A request only changes atomics; the thread marked as guest main acts on it when it
 * polls, first by posting WM_CLOSE and later, when due, by aborting the guest. The host then moves
 * the state on through begin and stopped, and clears it before another run. The state only rises
 * within a run, so a late request cannot pull a stopping run back.
 */
#include "lx_shutdown.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "lx_contract.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kWmClose = 0x10;

std::atomic<int32_t> g_state{0};
std::atomic<int32_t> g_reason{0};
std::atomic<int32_t> g_requests{0};
std::atomic<int32_t> g_signals{0};
std::atomic<int64_t> g_request_ms{0};
std::atomic<int32_t> g_close_posted{0};
std::atomic<int32_t> g_forced_ends{0};
std::atomic<int32_t> g_signals_installed{0};
std::atomic<lx_shutdown_main_window_fn> g_main_window{nullptr};
std::atomic<lx_shutdown_post_fn> g_post{nullptr};
struct sigaction g_previous_int;
struct sigaction g_previous_term;

// Every thread starts at 0, so polling does nothing until the game's main thread has marked
// itself.
thread_local int32_t t_guest_main = 0;

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe: atomics and clock_gettime only.
int request(int reason) {
  // The old count picks one winner among threads and signal handlers; the others leave the reason
  // and time alone.
  if (g_requests.fetch_add(1) != 0) return 0;
  g_reason.exchange(reason);
  g_request_ms.exchange(monotonic_ms());
  int32_t expected = LX_SHUTDOWN_NONE;
  // Set last, so whoever sees REQUESTED finds the reason and time in place. The exchange succeeds
  // only from NONE, which leaves a run that is already stopping as it is.
  g_state.compare_exchange_strong(expected, LX_SHUTDOWN_REQUESTED);
  return 1;
}

void on_signal(int signal_number) {
  const int32_t count = g_signals.fetch_add(1) + 1;
  request(signal_number == SIGINT ? LX_SHUTDOWN_SIGINT : LX_SHUTDOWN_SIGTERM);
  // The way out when the main thread no longer polls: SIGINT (2) gives 130, SIGTERM (15) gives
  // 143. _exit may be called in a signal handler and runs no exit handlers.
  if (count >= 3) _exit(128 + signal_number);
}

// The request time is left alone: it is read only in state REQUESTED, and request() writes it
// before setting that state.
void clear_run_fields() {
  g_state.exchange(0);
  g_reason.exchange(0);
  g_requests.exchange(0);
  g_signals.exchange(0);
  g_close_posted.exchange(0);
  g_forced_ends.exchange(0);
}

}  // namespace

extern "C" {

int lx_shutdown_request(int reason) {
  return request(reason);
}

int lx_shutdown_state(void) {
  return g_state.load();
}

int lx_shutdown_reason(void) {
  return g_reason.load();
}

int lx_shutdown_repeats(void) {
  const int32_t requests = g_requests.load();
  return requests > 1 ? requests - 1 : 0;
}

int lx_shutdown_signals(void) {
  return g_signals.load();
}

int lx_shutdown_forced_ends(void) {
  return g_forced_ends.load();
}

const char *lx_shutdown_reason_name(int reason) {
  switch (reason) {
    case LX_SHUTDOWN_CLOSE_BUTTON:
      return "the window's close button";
    case LX_SHUTDOWN_ALT_F4:
      return "Alt+F4";
    case LX_SHUTDOWN_SIGINT:
      return "SIGINT";
    case LX_SHUTDOWN_SIGTERM:
      return "SIGTERM";
    case LX_SHUTDOWN_GAME:
      return "the game";
    default:
      return "nothing";
  }
}

int lx_shutdown_begin(void) {
  int32_t state = g_state.load();
  while (state == LX_SHUTDOWN_NONE || state == LX_SHUTDOWN_REQUESTED) {
    // A failed exchange loads the current state into `state`, so a request arriving in between (0
    // to 1) is simply tried again, while 2 or 3 ends the loop.
    if (g_state.compare_exchange_weak(state, LX_SHUTDOWN_STOPPING)) return 1;
  }
  return 0;
}

int lx_shutdown_stopped(void) {
  return g_state.exchange(LX_SHUTDOWN_STOPPED);
}

void lx_shutdown_new_run(void) {
  const int32_t state = g_state.load();
  if (state == LX_SHUTDOWN_STOPPING || state == LX_SHUTDOWN_STOPPED) clear_run_fields();
}

void lx_shutdown_reset(void) {
  clear_run_fields();
}

int lx_shutdown_exit_code(void) {
  return 0;
}

void lx_shutdown_mark_guest_main(void) {
  t_guest_main = 1;
}

int lx_shutdown_is_guest_main(void) {
  return t_guest_main;
}

int64_t lx_shutdown_now_ms(void) {
  return monotonic_ms();
}

int lx_shutdown_force_due_at(int64_t now_ms) {
  if (g_state.load() != LX_SHUTDOWN_REQUESTED) return 0;
  // Signals are counted apart from requests: after the close button it still takes two signals to
  // skip the grace period.
  if (g_signals.load() >= 2) return 1;
  // Strictly more than the grace: for a request at 1000 ms, a reading of 6000 is not yet due and
  // 6001 is.
  return now_ms - g_request_ms.load() > LX_SHUTDOWN_GRACE_MS ? 1 : 0;
}

int lx_shutdown_force_due(void) {
  return lx_shutdown_force_due_at(monotonic_ms());
}

void lx_shutdown_set_window_hooks(lx_shutdown_main_window_fn main_window, lx_shutdown_post_fn post) {
  g_main_window.store(main_window);
  g_post.store(post);
}

void lx_shutdown_poll(void) {
  if (!t_guest_main || g_state.load() != LX_SHUTDOWN_REQUESTED) return;
  // The flag is raised before the hooks run and stays up for the run, so later polls go straight
  // to the check below.
  if (g_close_posted.exchange(1) == 0) {
    lx_log("quit", "requested by %s: WM_CLOSE to the game, then its own way out",
           lx_shutdown_reason_name(g_reason.load()));
    const lx_shutdown_main_window_fn main_window = g_main_window.load();
    const lx_shutdown_post_fn post = g_post.load();
    const uint32_t hwnd = main_window ? main_window() : 0;
    if (hwnd != 0 && post) post(hwnd, kWmClose, 0, 0);
  }
  // The state is read again because the hooks ran in between; with two signals already in, the
  // guest is ended in the same poll that posted WM_CLOSE.
  if (g_state.load() == LX_SHUTDOWN_REQUESTED && lx_shutdown_force_due()) {
    g_forced_ends.fetch_add(1);
    lx_log("quit", "the game did not leave by itself (%s): the guest is ended from the host",
           g_signals.load() >= 2 ? "second signal" : "grace period over");
    lx_abort(LX_STOP_EXIT, 0, "quit requested");
  }
}

int lx_shutdown_install_signals(void) {
  // A second install would save our own handler as the previous action, and restoring could then
  // never remove it.
  if (g_signals_installed.load()) return 1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, &g_previous_int) != 0) return 0;
  if (sigaction(SIGTERM, &action, &g_previous_term) != 0) {
    // Either both signals are handled here or neither: SIGINT goes back when SIGTERM cannot be
    // taken.
    sigaction(SIGINT, &g_previous_int, nullptr);
    return 0;
  }
  g_signals_installed.store(1);
  return 1;
}

int lx_shutdown_restore_signals(void) {
  if (!g_signals_installed.load()) return 0;
  const int a = sigaction(SIGINT, &g_previous_int, nullptr);
  const int b = sigaction(SIGTERM, &g_previous_term, nullptr);
  g_signals_installed.store(0);
  // 1 needs both actions put back; the installed flag is cleared in either case.
  return a == 0 && b == 0 ? 1 : 0;
}

}  // extern "C"
