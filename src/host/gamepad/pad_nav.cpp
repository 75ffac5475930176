// The menu step's pure rules: button edges, the L3 + R3 chord filter, the navigation direction
// with its hysteresis, the held-direction repeat and the nearest control in a direction.
#include <math.h>
#include <stdint.h>

#include "pad_menu.h"

extern "C" {

// Every button down at the reset goes into suppressed, so one held across it gives no press until
// it has been let go and pushed again.
void pad_edges_reset(pad_edges_t *edges, uint32_t buttons) {
  edges->held = 0;
  edges->suppressed = buttons;
}

uint32_t pad_edges_update(pad_edges_t *edges, uint32_t buttons, uint32_t *pressed_out) {
  edges->suppressed &= buttons;
  const uint32_t held = buttons & ~edges->suppressed;
  if (pressed_out) *pressed_out = held & ~edges->held;
  edges->held = held;
  return held;
}

// Buttons held before and still down stay held, and those that went down in between are
// suppressed, so neither gives a press: held 1 with buttons 3 becomes held 1, suppressed 2.
void pad_edges_resume(pad_edges_t *edges, uint32_t buttons) {
  edges->held &= buttons;
  edges->suppressed = buttons & ~edges->held;
}

// Withholds a mask button while it may still start the chord. L3 at 0 ms and R3 at 30 fires, and
// neither reaches the output; L3 alone is passed on at 50; L3 let go at 20 is reported as tapped
// until 100.
int32_t pad_chord_update(pad_chord_t *chord, uint32_t mask, uint32_t buttons, uint32_t now,
                         uint32_t *buttons_out) {
  const uint32_t m = buttons & mask;
  const uint32_t old_pending = chord->pending;
  const uint32_t old_previous = chord->previous;
  chord->pending &= m;
  chord->passed &= m;
  chord->fired &= m;
  chord->previous = m;

  const uint32_t released = old_pending & ~m;
  if (released) {
    chord->tapped |= released;
    chord->tapped_since = now;
  } else if (now - chord->tapped_since >= PAD_TAP_MS) {
    chord->tapped = 0;
  }

  int32_t fired = 0;
  const uint32_t fresh = m & ~old_previous;
  if (fresh) {
    if (chord->fired) {
      chord->fired |= fresh;  // a fired chord swallows its buttons until they are released
    } else if ((fresh & mask) == mask || (chord->pending | fresh) == mask) {
      chord->fired = mask;
      chord->pending = 0;
      fired = 1;
    } else if (chord->passed) {
      // One button already went out as an ordinary press, so the second follows it instead of
      // firing the chord.
      chord->passed |= fresh;
    } else {
      chord->pending |= fresh;
      chord->pending_since = now;
    }
  }
  // Tested after the fresh buttons, so a second button first seen in the call where the wait runs
  // out still fires the chord.
  if (chord->pending && now - chord->pending_since >= PAD_CHORD_MS) {
    chord->passed |= chord->pending;
    chord->pending = 0;
  }
  if (buttons_out) *buttons_out = (buttons & ~mask) | chord->tapped | chord->passed;
  return fired;
}

// The d-pad wins over the stick. A stick direction starts at 0.55 but is kept down to 0.35, so it
// does not flicker near the limit: x of 0.4 stays right after right, yet gives -1 from rest.
int32_t pad_nav_direction(uint32_t held, int32_t previous, float x, float y) {
  if (held & LX_PAD_DPUP) return PAD_UP;
  if (held & LX_PAD_DPDOWN) return PAD_DOWN;
  if (held & LX_PAD_DPLEFT) return PAD_LEFT;
  if (held & LX_PAD_DPRIGHT) return PAD_RIGHT;
  switch (previous) {
    case PAD_LEFT:
      if (x <= -0.35f) return PAD_LEFT;
      break;
    case PAD_RIGHT:
      if (x >= 0.35f) return PAD_RIGHT;
      break;
    case PAD_UP:
      if (y <= -0.35f) return PAD_UP;
      break;
    case PAD_DOWN:
      if (y >= 0.35f) return PAD_DOWN;
      break;
    default:
      break;
  }
  const float ax = fabsf(x), ay = fabsf(y);
  if (ax < 0.55f && ay < 0.55f) return -1;
  if (ay >= ax) return y >= 0.0f ? PAD_DOWN : PAD_UP;
  return x >= 0.0f ? PAD_RIGHT : PAD_LEFT;
}

void pad_repeat_reset(pad_repeat_t *repeat) {
  repeat->direction = -1;
  repeat->next = 0;
}

// Returns the direction when a step is due, else -1: a direction held from 0 ms steps at 0, 380
// and 490 if called at those times.
int32_t pad_repeat_update(pad_repeat_t *repeat, int32_t direction, uint32_t now) {
  if (direction < 0) {
    repeat->direction = -1;
    return -1;
  }
  if (direction != repeat->direction) {
    repeat->direction = direction;
    repeat->next = now + PAD_REPEAT_FIRST_MS;
    return direction;
  }
  // The signed difference keeps this test right when the millisecond count wraps.
  if ((int32_t)(now - repeat->next) >= 0) {
    repeat->next = now + PAD_REPEAT_NEXT_MS;
    return direction;
  }
  return -1;
}

int32_t pad_nav_pick(const pad_rect_t *rects, int32_t count, const pad_rect_t *focused, int32_t direction) {
  if (!rects || !focused) return -1;
  // Centres doubled, so the halves of integer sums stay exact.
  const int64_t fx2 = (int64_t)focused->x0 + focused->x1, fy2 = (int64_t)focused->y0 + focused->y1;
  int32_t best = -1;
  double best_cost = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const pad_rect_t &c = rects[i];
    if (c.x0 == focused->x0 && c.y0 == focused->y0 && c.x1 == focused->x1 && c.y1 == focused->y1) continue;
    const int64_t cx2 = (int64_t)c.x0 + c.x1, cy2 = (int64_t)c.y0 + c.y1;
    int64_t gap = 0, cross2 = 0;
    bool overlap = false;
    switch (direction) {
      case PAD_LEFT:
        // Centres are doubled, so 2 is one unit; the edge test also rules out a control lying
        // inside the focused one.
        if (!(cx2 < fx2 - 2 && c.x0 < focused->x0)) continue;
        gap = (int64_t)focused->x0 - c.x1;
        cross2 = cy2 - fy2;
        overlap = focused->y1 > c.y0 && focused->y0 < c.y1;
        break;
      case PAD_RIGHT:
        if (!(cx2 > fx2 + 2 && c.x1 > focused->x1)) continue;
        gap = (int64_t)c.x0 - focused->x1;
        cross2 = cy2 - fy2;
        overlap = focused->y1 > c.y0 && focused->y0 < c.y1;
        break;
      case PAD_UP:
        if (!(cy2 < fy2 - 2 && c.y0 < focused->y0)) continue;
        gap = (int64_t)focused->y0 - c.y1;
        cross2 = cx2 - fx2;
        overlap = c.x0 < focused->x1 && c.x1 > focused->x0;
        break;
      case PAD_DOWN:
        if (!(cy2 > fy2 + 2 && c.y1 > focused->y1)) continue;
        gap = (int64_t)c.y0 - focused->y1;
        cross2 = cx2 - fx2;
        overlap = c.x0 < focused->x1 && c.x1 > focused->x0;
        break;
      default:
        return -1;
    }
    // Overlapping controls give a negative gap, whose square would count as distance.
    if (gap < 0) gap = 0;
    const double cross = (double)cross2 / 2.0;
    // The lowest cost wins, the first on a tie. Lacking overlap on the other axis costs as much as
    // 3162 units sideways: a control straight below with a gap of 20 costs 5200, one touching but
    // 200 aside 10,040,000.
    const double cost = cross * cross + 13.0 * (double)gap * (double)gap + (overlap ? 0.0 : 10000000.0);
    if (best < 0 || cost < best_cost) {
      best = i;
      best_cost = cost;
    }
  }
  return best;
}

}  // extern "C"
