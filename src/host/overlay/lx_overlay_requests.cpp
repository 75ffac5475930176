// The overlay requests' state machine.
#include "lx_overlay_requests.h"

#include <cstring>

#include "lx_guest_ui.h"
#include "lx_log.h"

namespace {

// Everything one run of requests remembers. `hint_wait` is 0 when no F1 is owed and otherwise
// counts the steps waited. `source` is kept as a bare pointer, so the text must live until the
// step that settles the request; string literals do.
struct Requests {
  int32_t request = 0;
  const char *source = nullptr;
  int32_t active = 0, card_shown = 0, in_gameplay = 0, hint_wait = 0, log_count = 0;
  ov_keys_t held = {};
};

Requests s;
// Kept apart from `s`, so overlay_requests_reset clears the requests but leaves the call table in
// place.
lx_overlay_calls_t s_calls = {};

int32_t call_i(int32_t (*fn)(void)) {
  return fn ? fn() : 0;
}
void call_v(void (*fn)(void)) {
  if (fn) fn();
}
void post_f1() {
  if (s_calls.post_key) s_calls.post_key(0x70);
}

// A close request carries kind 0, the same as no request, so only a non-null source tells them
// apart. A close asked for with a null source is never settled.
bool pending() {
  return s.request != 0 || s.source != nullptr;
}

// The first 47 transitions are logged, the 48th writes the limit line and later ones are silent.
// The Esc branch of overlay_key_event draws on the same count.
void transition_log(int32_t closed, int32_t opened, const char *source) {
  if (s.log_count < 47)
    lx_log("overlay", "%s -> %s (%s)", ov_name(closed), ov_name(opened), source ? source : "?");
  else if (s.log_count == 47)
    lx_log("overlay", "log limit reached");
  if (s.log_count < 48) ++s.log_count;
}

}  // namespace

extern "C" {

void lx_overlay_set_calls(const lx_overlay_calls_t *calls) {
  s_calls = calls ? *calls : lx_overlay_calls_t{};
}
const lx_overlay_calls_t *lx_overlay_calls(void) {
  return &s_calls;
}
void overlay_requests_reset(void) {
  s = Requests{};
}

void overlay_request(int32_t kind, const char *source) {
  s.request = kind;
  s.source = source;
}

int32_t overlay_active(void) {
  return s.active;
}

int32_t overlay_blocks_gameplay(void) {
  // A waiting hint counts as blocking, so input stays with the host between closing an overlay and
  // posting F1.
  return s.card_shown || s.hint_wait != 0 || call_i(s_calls.menu_blocks_gameplay) ? 1 : 0;
}

// Reads the UI, derives what is in front, finishes a waiting hint, then settles at most one
// request. The order matters: ov_plan needs `active` and `blocked` from this same step.
void overlay_ui_loop(void) {
  lx_guest_ui_t ui = {};
  lx_guest_ui_probe(&ui);
  int32_t blocked = 1;
  if (ui.count == 1) {
    if (ui.class_kind == 1 && ui.screen == 3) {
      s.in_gameplay = 1;
      s.card_shown = call_i(s_calls.card_shown);
      blocked = 0;
    } else {
      s.in_gameplay = 0;
      s.card_shown = 0;
      blocked = ui.class_kind == 4 ? 0 : 1;
    }
  } else {
    s.in_gameplay = 0;
    s.card_shown = 0;
  }
  const int32_t menu = call_i(s_calls.menu_open);
  // The menu's numbers run against the overlay kinds: menu 1 is OV_CHEATS (3) and menu 2 is
  // OV_OBJECTIVES (2). An open menu outranks the card.
  s.active = menu == 1 ? OV_CHEATS : menu == 2 ? OV_OBJECTIVES : s.card_shown ? OV_CONTROLS : OV_NONE;
  // F1 goes out once both menu and card are gone. If they linger, the counter climbs from 1 and
  // passes 8 on the eighth waiting step, which posts F1 anyway. Leaving gameplay drops the hint.
  if (s.hint_wait) {
    if (!s.in_gameplay) {
      s.hint_wait = 0;
    } else if (menu == 0 && !s.card_shown) {
      post_f1();
      s.hint_wait = 0;
    } else if (++s.hint_wait > 8) {
      post_f1();
      s.hint_wait = 0;
    }
    // A request made meanwhile stays pending and is looked at in a later step.
    return;
  }
  if (!pending()) return;
  const ov_plan_t plan = ov_plan(s.active, s.request, blocked);
  if (plan.close == OV_CONTROLS) call_v(s_calls.card_hide);
  if (plan.close == OV_OBJECTIVES || plan.close == OV_CHEATS) call_v(s_calls.menu_close);
  int32_t opened = plan.open;
  if (plan.open == OV_HINT) {
    // With nothing to close, F1 can be posted at once; otherwise it waits for later steps to see
    // the overlay gone.
    if (plan.close == OV_NONE)
      post_f1();
    else
      s.hint_wait = 1;
  } else if (plan.open == OV_CONTROLS) {
    if (s.in_gameplay)
      call_v(s_calls.card_show);
    else
      opened = OV_NONE;
  } else if (plan.open == OV_OBJECTIVES) {
    call_v(s_calls.menu_f3);
  } else if (plan.open == OV_CHEATS) {
    call_v(s_calls.menu_f10);
  }
  const char *source = s.source;
  // Cleared even when the plan was empty, so a request made while blocked is dropped and not
  // retried.
  s.request = 0;
  s.source = nullptr;
  if (plan.close == OV_NONE && opened == OV_NONE) return;
  transition_log(plan.close, opened, source);
  call_v(s_calls.overlay_changed);
}

int32_t overlay_key_event(int32_t vk, int32_t down, int32_t repeat, int32_t shift, int32_t control,
                          int32_t menu_first) {
  // The script sees a key before the held-back filter does, but only while nothing blocks
  // gameplay.
  if (!overlay_blocks_gameplay() && s_calls.script_key && s_calls.script_key(vk & 0xFF, down, repeat))
    return 1;
  // Repeats and the release of a key taken earlier end here; the release also frees the key for
  // its next press.
  if (ov_keys_filter(&s.held, vk, down)) return 1;
  const bool menu = menu_first && s_calls.menu_key;
  if (!down || repeat) return menu && s_calls.menu_key(uint32_t(vk) & 0xFF, down, repeat, shift, control);
  if (vk == 0x70) {
    // With no overlay in front and no visible menu, F1 belongs to the game.
    if (s.active == OV_NONE && !call_i(s_calls.menu_visible)) return 0;
    ov_keys_take(&s.held, vk);
    overlay_request(OV_HINT, "F1");
    return 1;
  }
  if (vk == 0x1B && s.active == OV_CONTROLS) {
    ov_keys_take(&s.held, vk);
    overlay_request(OV_NONE, "Esc");
    if (s.log_count < 47)
      lx_log("overlay", "%s closed by %s, %s held back until released", "controls", "Esc", "Esc");
    else if (s.log_count == 47)
      lx_log("overlay", "log limit reached");
    if (s.log_count < 48) ++s.log_count;
    return 1;
  }
  return menu && s_calls.menu_key(uint32_t(vk) & 0xFF, down, repeat, shift, control);
}

const char *ov_name(int32_t kind) {
  static const char *const names[] = {"none", "controls", "objectives", "cheats", "hint"};
  return kind >= 0 && kind <= 4 ? names[kind] : "?";
}

// Closing works even when blocked; opening does not. Asking for the kind in front toggles it off:
// active 2 with request 2 gives {2, 0}, while active 2 with request 3 gives {2, 3}.
ov_plan_t ov_plan(int32_t active, int32_t request, int32_t blocked) {
  if (request == 0) return {active, 0};
  if (blocked) return {0, 0};
  return request == active ? ov_plan_t{active, 0} : ov_plan_t{active, request};
}

void ov_keys_take(ov_keys_t *keys, int32_t vk) {
  const uint32_t k = uint32_t(vk) & 0xFF;
  // F1, 0x70 or 112, lands in word 3, bit 16.
  keys->bits[k / 32] |= 1u << (k % 32);
}

int32_t ov_keys_filter(ov_keys_t *keys, int32_t vk, int32_t down) {
  const uint32_t k = uint32_t(vk) & 0xFF, bit = 1u << (k % 32);
  const int32_t set = (keys->bits[k / 32] & bit) ? 1 : 0;
  if (set && !down) keys->bits[k / 32] &= ~bit;
  return set;
}

int32_t ov_commands_block(ov_commands_t *r, int32_t block, uint32_t bits) {
  const uint32_t want = block != 0;
  if (r->blocked == want) return 0;
  r->blocked = want;
  r->saved = bits;
  return 1;
}

int32_t ov_commands_resume(ov_commands_t *r, uint32_t bits) {
  // While not blocked, the bits on now become the ones ov_commands_pass holds back until they go
  // off.
  if (!r->blocked) r->saved = bits;
  return int32_t(r->blocked);
}

// Bits seen during a block stay masked until they drop once. If 3 was seen while blocked, a
// following 1 yields 0 and leaves 1 saved; then 0 clears it, and the next 1 passes.
uint32_t ov_commands_pass(ov_commands_t *r, uint32_t bits) {
  if (r->blocked) {
    r->saved |= bits;
    return 0;
  }
  const uint32_t out = bits & ~r->saved;
  r->saved &= bits;
  return out;
}

}  // extern "C"
