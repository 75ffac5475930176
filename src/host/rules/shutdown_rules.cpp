/*
 * Moves one shutdown through numbered phases that only rise, so the queries can compare phase
 * numbers. shutdown_init must fill the struct first; it is also the one way back to Running. The
 * move that leaves Running settles the reason, and later moves keep it. The quit actions and the
 * UI present rule hold no state, while the level-load hold carries its own from arming to release.
 */
#include "shutdown_rules.h"

#include <string.h>

namespace {

const char kGameMenu[] = "the game's own menu";

// strncpy writes no terminator when the text fills its limit, so the last byte is set by hand.
// Longer text is cut to 127 characters.
void set_reason(shutdown_phase_t *s, const char *reason) {
  if (reason == nullptr) reason = "";
  strncpy(s->reason, reason, SHUTDOWN_REASON_SIZE - 1);
  s->reason[SHUTDOWN_REASON_SIZE - 1] = '\0';
}

}  // namespace

const char *shutdown_phase_name(uint32_t phase) {
  static const char *const kNames[] = {
      "Running",          "CloseRequested", "GuestQuitRequested",
      "ModalClosing",     "GameWndClosing", "MainScreenClosing",
      "WinMainReturning", "CRTExiting",     "GuestStopped",
      "HostCleanup",      "Exited",
  };
  return phase < sizeof kNames / sizeof kNames[0] ? kNames[phase] : "?";
}

void shutdown_init(shutdown_phase_t *s) {
  if (s == nullptr) return;
  s->phase = SHUTDOWN_RUNNING;
  s->reason[0] = '\0';
  s->host_driven = 0;
  s->steps = 0;
}

// Nothing else sets host_driven, so a request that comes after the game began its own quit returns
// 0 and the shutdown stays the game's.
int32_t shutdown_request(shutdown_phase_t *s, const char *reason) {
  if (s == nullptr || s->phase != SHUTDOWN_RUNNING) return 0;
  s->phase = SHUTDOWN_CLOSE_REQUESTED;
  set_reason(s, reason);
  s->host_driven = 1;
  return 1;
}

int32_t shutdown_quit_requested(shutdown_phase_t *s) {
  if (s == nullptr || s->phase > SHUTDOWN_CLOSE_REQUESTED) return 0;
  // Coming from CloseRequested, the reason given by the host is kept.
  if (s->phase == SHUTDOWN_RUNNING) set_reason(s, kGameMenu);
  s->phase = SHUTDOWN_GUEST_QUIT_REQUESTED;
  s->steps += 1;
  return 1;
}

// Phases may be skipped but not repeated: from 3, a move to 5 succeeds and a move to 3 or 2
// returns 0.
int32_t shutdown_advance(shutdown_phase_t *s, uint32_t phase, const char *reason) {
  // Phases beyond Exited do not exist; moving there would leave the machine without a name.
  if (s == nullptr || phase <= s->phase || phase > SHUTDOWN_EXITED) return 0;
  if (s->phase == SHUTDOWN_RUNNING)
    set_reason(s, (reason != nullptr && reason[0] != '\0') ? reason : kGameMenu);
  s->phase = phase;
  s->steps += 1;
  return 1;
}

void shutdown_note_progress(shutdown_phase_t *s) {
  if (s != nullptr) s->steps += 1;
}

int32_t shutdown_exited(shutdown_phase_t *s) {
  if (s == nullptr || s->phase > SHUTDOWN_HOST_CLEANUP) return 0;
  if (s->phase == SHUTDOWN_RUNNING) set_reason(s, kGameMenu);
  s->phase = SHUTDOWN_EXITED;
  s->steps += 1;
  return 1;
}

int32_t shutdown_active(const shutdown_phase_t *s) {
  return (s != nullptr && s->phase != SHUTDOWN_RUNNING) ? 1 : 0;
}

int32_t shutdown_host_driving(const shutdown_phase_t *s) {
  return (s != nullptr && s->host_driven && s->phase >= SHUTDOWN_CLOSE_REQUESTED &&
          s->phase <= SHUTDOWN_WIN_MAIN_RETURNING)
             ? 1
             : 0;
}

int32_t shutdown_guest_may_run(const shutdown_phase_t *s) {
  return (s == nullptr || s->phase <= SHUTDOWN_CRT_EXITING) ? 1 : 0;
}

int32_t shutdown_renderer_allowed(const shutdown_phase_t *s) {
  return (s == nullptr || s->phase <= SHUTDOWN_GUEST_STOPPED) ? 1 : 0;
}

uint32_t shutdown_stall_threshold(uint32_t phase) {
  if (phase == SHUTDOWN_RUNNING) return 250;
  // Doubles with each phase: 1 gives 1000, 2 gives 2000, 8 gives 128000. Running is handled above,
  // so phase - 1 cannot wrap.
  if (phase <= SHUTDOWN_GUEST_STOPPED) return 1000u << (phase - 1);
  return 128000;
}

quit_action_t quit_action_for(int32_t window_kind, int32_t video_case) {
  // Kind 5 gets an action only here; in the switch it falls to the default.
  if (video_case) return window_kind == 5 ? quit_action_t{2, 0, 0, 3} : quit_action_t{0, 0, 0, 0};
  switch (window_kind) {
    case 1:
      return {1, -1, 1, 4};
    case 2:
      return {1, -1, 0, 3};
    case 3:
      return {1, 1, 0, 3};
    case 4:
      return {1, -1, 0, 5};
    case 7:
      return {1, 0, 0, 3};
    default:
      return {0, 0, 0, 0};  // videos, the loader and unknown kinds are left alone
  }
}

int32_t ui_present_held(int32_t suspended, int32_t pending, int32_t window_kind) {
  return (!suspended && pending && window_kind != 0 && window_kind != 5 && window_kind != 6) ? 1 : 0;
}

void load_hold_arm(load_hold_t *h, uint32_t now) {
  if (h == nullptr) return;
  h->armed = 1;
  h->held = 0;
  h->armed_at = now;
}

void load_hold_release(load_hold_t *h) {
  if (h == nullptr) return;
  h->armed = 0;
  h->held = 0;
}

int32_t load_hold_present(load_hold_t *h, int32_t skip, uint32_t now) {
  if (h == nullptr || !h->armed || skip) return 0;
  // Unsigned difference: a wrap of the millisecond clock still measures the right span.
  if (h->held <= 3 && now - h->armed_at <= 8000u) {
    // The count is tested before it is raised, so 0 to 3 pass and the fifth present releases the
    // hold.
    h->held += 1;
    return 1;
  }
  load_hold_release(h);
  return 0;
}
