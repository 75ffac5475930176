/*
 * Holds the arithmetic and bookkeeping behind the level actions and turns the whole state record
 * into a byte payload and back. The functions share nothing but the record the caller passes in,
 * so a record has to go through la_state_clear or la_state_read before the others use it. Slow
 * motion is started once and then stepped each frame, with la_speed_factor giving the product of
 * base speed and current ramp. The lists are packed arrays with a count, kept dense when an entry
 * goes. Writing and reading walk the fields in the same order, so a change to one needs the same
 * change in the other.
 */
#include "level_actions_state.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMagic2 = 0x3254434Cu, kMagic1 = 0x3154434Cu;  // "LCT2", "LCT1"
// Pi / 360 turns degrees straight into half an angle in radians, which is what a quaternion holds:
// 90 degrees gives about 0.785.
constexpr float kHalfRadians = 3.14159265358979f / 360.0f;

// A carriage return is not blank here; la_hint_lookup copes because it ignores what follows the
// closing quote of a value.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The axis quaternion of a turn by degrees about axis 1 (x), 2 (y) or 3 (z).
void axis(int which, float degrees, float out[4]) {
  const float half = degrees * kHalfRadians;
  out[0] = std::cos(half);
  out[1] = out[2] = out[3] = 0.0f;
  // which must be 1 to 3, since 0 would overwrite the w part. A turn of 90 degrees about z gives
  // about (0.707, 0, 0, 0.707).
  out[which] = std::sin(half);
}

// Sequential little-endian writer and reader over a byte range.
struct Writer {
  uint8_t *at;
  uint32_t left;
  // Failure sticks: after one write that does not fit, later ones do nothing, even small ones that
  // would fit. A caller can therefore write everything and test ok once at the end.
  bool ok = true;
  void bytes(const void *data, uint32_t n) {
    if (!ok || n > left) {
      ok = false;
      return;
    }
    std::memcpy(at, data, n);
    at += n, left -= n;
  }
  void u32(uint32_t v) {
    // Taking the bytes out by shifts fixes the order in the payload whatever the byte order of the
    // host.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
};
// Mirrors Writer, with the same sticky ok. A failed read moves nothing, so at and left stay where
// the data ran out.
struct Reader {
  const uint8_t *at;
  uint32_t left;
  bool ok = true;
  bool bytes(void *out, uint32_t n) {
    if (!ok || n > left) return ok = false;
    std::memcpy(out, at, n);
    at += n, left -= n;
    return true;
  }
  uint32_t u32() {
    // Zeroed so that a read past the end yields 0 rather than stack garbage. That 0 looks like a
    // real value, so counts are used only after ok is tested.
    uint8_t b[4] = {};
    bytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
};

// Maps 0 to 7 to the floats in payload order, for writer, reader and range check alike. Reordering
// the table changes the meaning of payloads already stored; the on flag is not in it and is
// written apart.
float *speed_field(la_speed_t *speed, int i) {
  float *fields[] = {&speed->base, &speed->factor,  &speed->target,   &speed->start,
                     &speed->hold, &speed->slowing, &speed->recovery, &speed->elapsed};
  return fields[i];
}

}  // namespace

float la_speed_clamp(float speed) {
  // The negated comparison also catches NaN, which fails each comparison and so becomes 0.05.
  if (!(speed >= 0.05f)) return 0.05f;
  if (std::fabs(speed - 1.0f) <= 0.001f) return 1.0f;
  return speed;
}

void la_speed_reset(la_speed_t *speed) {
  *speed = la_speed_t{};
  // Both factors must be 1, not the 0 of the cleared record, or la_speed_factor would give its
  // floor of 0.05.
  speed->base = speed->factor = 1.0f;
}

void la_speed_set(la_speed_t *speed, float value) {
  // Only the base changes, so a slow motion under way keeps its ramp and is multiplied by the new
  // base.
  speed->base = la_speed_clamp(value);
}

// Starts slow motion, or redirects a running one from the factor it has reached so that the speed
// does not jump. Times are in milliseconds, negative ramps count as none, and a hold of 0 or less
// leaves everything as it was.
void la_speed_slow(la_speed_t *speed, float target, int32_t hold_ms, int32_t slowing_ms,
                   int32_t recovery_ms) {
  const float current = speed->on ? speed->factor : 1.0f;
  if (hold_ms <= 0) return;
  target = la_speed_clamp(target);
  float slowing = slowing_ms > 0 ? float(slowing_ms) / 1000.0f : 0.0f;
  const float recovery = recovery_ms > 0 ? float(recovery_ms) / 1000.0f : 0.0f;
  // With target below 1 the division is sound, because la_speed_clamp has already turned values
  // within 0.001 of 1 into 1. Going from 0.75 to 0.5 with a ramp of 1 s covers 0.25 of the full
  // 0.5, so the ramp lasts 0.5 s.
  if (speed->on && target < 1.0f) {
    const float gap = std::fabs(current - target);
    if (gap < 0.0001f)
      slowing = 0.0f;
    else if (current < 1.0f)
      slowing *= gap / (1.0f - target);  // only the rest of the way is ramped
  }
  speed->on = 1;
  speed->target = target;
  speed->start = current;
  speed->hold = float(hold_ms) / 1000.0f;
  speed->slowing = slowing;
  speed->recovery = recovery;
  speed->elapsed = 0.0f;
  // Without a ramp the target applies at once, before the first step.
  speed->factor = slowing > 0.0f ? current : target;
}

float la_speed_factor(const la_speed_t *speed) {
  const float f = speed->base * speed->factor;
  // The floor keeps the result above zero, which la_speed_step relies on when it divides by it.
  // NaN also ends up as 0.05.
  return f > 0.05f ? f : 0.05f;
}

// Runs through ramp down, hold and ramp up by elapsed time. With base 1 and factor 0.25, a dt of
// 0.025 counts as 0.1 s, so the phases keep their length however slow the game runs.
void la_speed_step(la_speed_t *speed, float dt) {
  if (!speed->on) return;
  // The clock ran at the time scale: the elapsed time counts at the base speed.
  speed->elapsed += dt / la_speed_factor(speed) * speed->base;
  const float t = speed->elapsed, slowing = speed->slowing, hold = speed->hold, recovery = speed->recovery;
  // A phase of length 0 is never entered, so neither ramp divides by zero. With target 0.5, ramps
  // of 1 s and a hold of 2 s, the factor is 0.75 at 0.5 s, 0.5 from 1 s to 3 s and 0.75 again at
  // 3.5 s.
  if (t < slowing) {
    speed->factor = speed->start + (speed->target - speed->start) * t / slowing;
  } else if (t < slowing + hold) {
    speed->factor = speed->target;
  } else if (t < slowing + hold + recovery) {
    speed->factor = speed->target + (1.0f - speed->target) * (t - slowing - hold) / recovery;
  } else {
    speed->factor = 1.0f;
    speed->on = 0;
  }
}

void la_controls_reset(la_state_t *state) {
  // A set bit lets the matching control bit through, so all ones means nothing is held back.
  state->key_mask = 0xFFFFFFFFu;
  state->mouse_off = 0;
}

void la_controls_set(la_state_t *state, int32_t keyboard, int32_t mouse) {
  if (keyboard == 0) state->key_mask = 0;
  if (keyboard == 1) state->key_mask = 0xFFFFFFFFu;
  if (keyboard == 2) state->key_mask = 0xE0FFFFFEu;
  if (mouse == 0) state->mouse_off = 1;
  if (mouse == 1) state->mouse_off = 0;
}

int la_controls_active(const la_state_t *state) {
  return state->key_mask != 0xFFFFFFFFu || state->mouse_off;
}

void la_controls_apply(const la_state_t *state, uint32_t words[2], uint8_t look[8], uint8_t mouse[8]) {
  words[0] &= state->key_mask;
  words[1] &= state->key_mask;
  // Look input goes once bits 24 to 28 are all masked, which is so for keyboard settings 0 and 2
  // alike.
  if (!(state->key_mask & 0x1F000000u)) std::memset(look, 0, 8);
  if (state->mouse_off) std::memset(mouse, 0, 8);
}

float la_fixed_seconds(int32_t ms) {
  // Any negative time becomes -100, well under the -10 that la_fixed_step takes as endless.
  return ms < 0 ? -100.0f : float(ms) / 1000.0f;
}

int la_fixed_set(la_state_t *state, uint32_t handle, const float velocity[3], int replace, float seconds) {
  la_fixed_t *entry = nullptr;
  for (uint32_t i = 0; i < state->fixed_count; ++i)
    if (state->fixed[i].handle == handle) entry = &state->fixed[i];
  if (entry && !replace) return 0;
  if (!entry) {
    if (state->fixed_count >= LA_FIXED_MOST) return 0;
    entry = &state->fixed[state->fixed_count++];
    entry->handle = handle;
  }
  // The size comes from the entry's array; the parameter is only a pointer, and its sizeof would
  // be the size of a pointer.
  std::memcpy(entry->velocity, velocity, sizeof entry->velocity);
  entry->time = seconds;
  return 1;
}

// Lasts through the step that lands exactly on 0 and ends with the first one below. An entry that
// has returned 0 should be removed with la_fixed_end, as further steps would carry it down to -10,
// where it counts as endless.
int la_fixed_step(la_fixed_t *entry, float dt) {
  if (entry->time <= -10.0f) return 1;
  entry->time -= dt;
  return entry->time >= 0.0f;
}

void la_fixed_end(la_state_t *state, uint32_t handle) {
  for (uint32_t i = 0; i < state->fixed_count; ++i)
    if (state->fixed[i].handle == handle) {
      // Closes the gap and keeps the order; for the last entry the length is 0. The move shifts
      // later entries, so pointers into the list no longer fit afterwards.
      std::memmove(&state->fixed[i], &state->fixed[i + 1], (state->fixed_count - i - 1) * sizeof(la_fixed_t));
      --state->fixed_count;
      return;
    }
}

// A repeated swap moves to the end of the list, so the entries stay in order of their latest
// setting. A full list still takes it, because the old entry leaves first; a swap of a new pair is
// dropped silently then.
void la_swap_set(la_state_t *state, uint32_t handle, int32_t material, int32_t frame) {
  for (uint32_t i = 0; i < state->swap_count; ++i)
    if (state->swaps[i].handle == handle && state->swaps[i].material == material) {
      std::memmove(&state->swaps[i], &state->swaps[i + 1], (state->swap_count - i - 1) * sizeof(la_swap_t));
      --state->swap_count;
      break;
    }
  if (state->swap_count < LA_SWAPS_MOST) state->swaps[state->swap_count++] = {handle, material, frame};
}

void la_fire_keep(la_state_t *state, uint32_t trigger, int32_t count) {
  for (uint32_t i = 0; i < state->fire_count; ++i)
    if (state->fires[i].trigger == trigger) {
      state->fires[i].count = count;
      return;
    }
  // A full list drops a new trigger without telling the caller.
  if (state->fire_count < LA_FIRES_MOST) state->fires[state->fire_count++] = {trigger, count};
}

int la_creates(int32_t type) {
  return type >= 99 && type <= 121 && type != 107 && type != 108 && type != 119;
}

uint32_t la_colour(int32_t r, int32_t g, int32_t b) {
  // Each part is limited to 0 to 255 first so that it cannot spill into its neighbour. 255, 128, 0
  // gives 0xFF8000, with the top byte left 0.
  auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return clamp(r) * 65536u + clamp(g) * 256u + clamp(b);
}

int la_ai_valid(int32_t type) {
  return type >= -1 && type <= 7;
}

int32_t la_ai_type(int32_t requested, int32_t current) {
  // A negative request toggles: type 5 becomes 0 and any other type becomes 5.
  if (requested >= 0) return requested;
  return current == 5 ? 0 : 5;
}

uint32_t la_probability(int32_t percent) {
  // Clamped first: above 100 the product wraps, and a negative one turns huge.
  if (percent >= 100) return 0xFFFFFFFFu;
  if (percent < 0) percent = 0;
  // The factor is 2^32 / 100 rounded down, so 99 still fits 32 bits and 50 gives 2147483600, just
  // under half the range.
  return uint32_t(percent) * 42949672u;
}

float la_health(float health, float full, float change) {
  // A change of exactly 0 means refill, not no change. A negative change adds health, and neither
  // end is limited here.
  return change == 0.0f ? full : health - change;
}

int32_t la_reload_rounds(int32_t rounds, int32_t less, int32_t full) {
  // A negative count asks for a full load less some rounds: -1 with 5 less of 30 gives 25.
  return rounds >= 0 ? rounds : full - less;
}

int32_t la_rounds_left(int32_t rounds, int32_t empty_at_one) {
  // -1 means there was no round to take, while 0 means the last one has just gone. A count of 1
  // gives 0, or -1 when empty_at_one is set.
  if (rounds <= 0 || (rounds == 1 && empty_at_one)) return -1;
  return rounds - 1;
}

uint32_t la_scene_bytes(int32_t type, int32_t scene_version) {
  if (scene_version <= 24) return 0;
  switch (type) {
    case 100:
    case 101:
    case 103:
    case 104:
    case 105:
    case 106:
    case 113:
      return 4;
    case 99:
    case 102:
      // These two types hold their four bytes only from version 26, the group above from 25.
      return scene_version == 25 ? 0 : 4;
    default:
      return 0;
  }
}

uint32_t la_random(uint32_t *seed) {
  *seed = *seed * 1664525u + 1013904223u;
  // The seed wraps modulo 2^32, and the low bits of such a generator repeat after short cycles, so
  // only the upper 24 are handed out.
  return *seed >> 8;
}

int32_t la_pick_group(const int32_t *weights, int32_t groups, uint32_t r) {
  uint32_t total = 0;
  for (int32_t i = 0; i < groups; ++i)
    if (weights[i] > 0) total += uint32_t(weights[i]);
  // Also guards the modulo below against a zero total.
  if (total == 0) return -1;
  // Weights 2, 0, 3 with r = 9 leave 4 of a total of 5; group 0 takes off 2, group 1 is skipped,
  // and the remaining 2 is below 3, so group 2 is picked.
  r %= total;
  for (int32_t i = 0; i < groups; ++i) {
    if (weights[i] <= 0) continue;
    if (r < uint32_t(weights[i])) return i;
    r -= uint32_t(weights[i]);
  }
  return -1;
}

int32_t la_shuffle(int32_t *list, int32_t remaining, uint32_t r) {
  if (remaining <= 0) return -1;
  const uint32_t at = r % uint32_t(remaining);
  const int32_t taken = list[at];
  // The caller must pass one less next time, or the moved entry could be drawn twice. From 10, 20,
  // 30 with r = 4, 20 is taken and the first two places then hold 10 and 30.
  list[at] = list[remaining - 1];
  return taken;
}

void la_product(const float a[4], const float b[4], float out[4]) {
  // All four parts are computed before any is stored, so out may be the same array as a or b.
  const float w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  const float x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  const float y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  const float z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  out[0] = w, out[1] = x, out[2] = y, out[3] = z;
}

void la_quaternion(float x, float y, float z, float out[4]) {
  float qx[4], qy[4], qz[4], zy[4];
  axis(1, x, qx), axis(2, y, qy), axis(3, z, qz);
  // The product z * y * x turns a vector about x first, then y, then z; swapping factors gives
  // another orientation.
  la_product(qz, qy, zy);
  la_product(zy, qx, out);
}

void la_pitched(const float q[4], float degrees, float out[4]) {
  float qx[4];
  axis(1, degrees, qx);
  // Multiplying on the right turns about the x axis of q itself, not that of the world.
  la_product(q, qx, out);
}

void la_forward(const float q[4], float out[3]) {
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  // This is the y axis (0, 1, 0) turned by q: no turn gives (0, 1, 0) and 90 degrees about z gives
  // (-1, 0, 0). The formula expects a unit quaternion; the division below takes out small drift.
  const float v[3] = {2.0f * (x * y - w * z), 2.0f * (w * w + y * y - 0.5f), 2.0f * (w * x + y * z)};
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) {
    out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = v[i] / length;
}

int la_hint_join(const char *first, const char *second, char *out, size_t size) {
  if (!out || size == 0) return 0;
  // Emptied before the inputs are looked at, so out must not overlap first or second.
  out[0] = '\0';
  const bool a = first && *first, b = second && *second;
  if (!a && !b) return 0;
  std::strncat(out, a ? first : second, size - 1);
  if (a && b) {
    // strncat adds its terminator beyond the count, hence the 1 held back. Text that does not fit
    // is cut off, and the result is still 1.
    std::strncat(out, " ", size - 1 - std::strlen(out));
    std::strncat(out, second, size - 1 - std::strlen(out));
  }
  return 1;
}

// Takes lines such as key = "value" or "key" = "value" and skips those starting with a semicolon
// or not fitting the form. The data needs no terminator, the first match wins, case counts, and
// out stays untouched when nothing is found.
int la_hint_lookup(const char *data, size_t length, const char *key, char *out, size_t size) {
  if (!data || !key || !out || size == 0) return 0;
  const size_t key_length = std::strlen(key);
  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && data[end] != '\n') ++end;
    const char *line = data + at, *stop = data + end;
    // Moved on before any of the checks, so each continue below goes to the next line instead of
    // looping on this one.
    at = end + 1;
    while (line < stop && is_blank(*line)) ++line;
    if (line == stop || *line == ';') continue;
    const char *k = line, *k_end;
    // A quoted key may contain an equals sign or outer blanks; a bare one ends at the first equals
    // sign and loses its trailing blanks.
    if (*line == '"') {
      k = line + 1;
      k_end = static_cast<const char *>(std::memchr(k, '"', size_t(stop - k)));
      if (!k_end) continue;
      line = k_end + 1;
    } else {
      const char *equals = static_cast<const char *>(std::memchr(line, '=', size_t(stop - line)));
      if (!equals) continue;
      k_end = equals;
      while (k_end > k && is_blank(k_end[-1])) --k_end;
      line = equals;
    }
    while (line < stop && is_blank(*line)) ++line;
    if (line == stop || *line != '=') continue;
    ++line;
    while (line < stop && is_blank(*line)) ++line;
    if (line == stop || *line != '"') continue;
    const char *value = line + 1;
    const char *value_end = static_cast<const char *>(std::memchr(value, '"', size_t(stop - value)));
    if (!value_end) continue;
    if (size_t(k_end - k) != key_length || std::memcmp(k, key, key_length) != 0) continue;
    size_t n = size_t(value_end - value);
    // A value too long for out is cut to size - 1 bytes and still counts as found.
    if (n > size - 1) n = size - 1;
    std::memcpy(out, value, n);
    out[n] = '\0';
    return 1;
  }
  return 0;
}

int la_map_name(const char *text, char *out) {
  out[0] = '\0';
  if (!text) return 0;
  const char *quote = std::strchr(text, '"');
  const size_t n = quote ? size_t(quote - text) : std::strlen(text);
  // out needs 81 bytes, for 80 characters and the terminator. A longer name is refused, not cut.
  if (n < 1 || n > 80) return 0;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return 1;
}

int la_video_name(const char *text, char *out) {
  out[0] = '\0';
  if (!text) return 0;
  const size_t n = std::strlen(text);
  // Absolute paths, drive or stream names and parent steps are refused; two dots in a row are
  // refused even inside a name such as a..b.
  if (n < 1 || n > 47 || text[0] == '/' || text[0] == '\\' || std::strchr(text, ':') ||
      std::strstr(text, ".."))
    return 0;
  // Runs to n inclusive to copy the terminator, so out needs 48 bytes.
  for (size_t i = 0; i <= n; ++i) out[i] = text[i] == '/' ? '\\' : text[i];
  return 1;
}

void la_map_cells(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t most, uint32_t *columns,
                  uint32_t *rows, uint32_t *cells) {
  // There are never more cells than pixels, so a picture is only shrunk, and a side of 0 gives no
  // cells and no division. cells needs room for columns x rows.
  const uint32_t cw = width < most ? width : most, ch = height < most ? height : most;
  *columns = cw, *rows = ch;
  for (uint32_t r = 0; r < ch; ++r)
    for (uint32_t c = 0; c < cw; ++c) {
      // Neighbouring cells share their borders, so each pixel counts exactly once: 5 pixels in 2
      // cells split into 2 and 3. The 64-bit products cannot overflow.
      const uint64_t y0 = uint64_t(height) * r / ch, y1 = uint64_t(height) * (r + 1) / ch;
      const uint64_t x0 = uint64_t(width) * c / cw, x1 = uint64_t(width) * (c + 1) / cw;
      uint64_t sum[4] = {};
      for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x)
          for (int b = 0; b < 4; ++b) sum[b] += pixels[(y * width + x) * 4 + uint64_t(b)];
      const uint64_t count = (y1 - y0) * (x1 - x0);
      uint8_t mean[4];
      for (int b = 0; b < 4; ++b) mean[b] = uint8_t(count ? sum[b] / count : 0);
      // The cell keeps the picture's byte order: the word 0xAARRGGBB.
      std::memcpy(&cells[r * cw + c], mean, 4);
    }
}

void la_state_clear(la_state_t *state) {
  *state = la_state_t{};
  la_speed_reset(&state->speed);
  la_controls_reset(state);
  // 0 is a real AI type, so none needs a value of its own.
  state->player_ai = -2;
}

// A record with every list and the hint full takes 4008 bytes, which is LA_PAYLOAD_MOST. When the
// buffer is too small the result is 0, but its front part may already be written.
uint32_t la_state_write(const la_state_t *state, uint8_t *buffer, uint32_t capacity) {
  if (!buffer) return 0;
  Writer w{buffer, capacity};
  w.u32(kMagic2);
  la_speed_t speed = state->speed;
  for (int i = 0; i < 8; ++i) w.f32(*speed_field(&speed, i));
  w.u32(state->speed.on ? 1 : 0);
  w.u32(state->key_mask);
  w.u32(state->mouse_off ? 1 : 0);
  // The hint is stored with its length and without terminator; the reader adds that again.
  const uint32_t hint = uint32_t(strnlen(state->hint, LA_HINT_BYTES - 1));
  w.u32(hint);
  w.bytes(state->hint, hint);
  // The count written and the loop use the same limited value, so a count too large neither runs
  // past the array nor makes a payload the reader refuses.
  const uint32_t slots = state->slot_count < uint32_t(LA_SLOTS) ? state->slot_count : uint32_t(LA_SLOTS);
  w.u32(slots);
  for (uint32_t i = 0; i < slots; ++i) w.u32(uint32_t(state->slots[i]));
  char name[LA_MAP_NAME_BYTES];
  std::memcpy(name, state->map_name, sizeof name);
  name[LA_MAP_NAME_BYTES - 1] = '\0';
  w.bytes(name, sizeof name);
  for (float v : state->map_rect) w.f32(v);
  w.u32(uint32_t(state->player_ai));
  const uint32_t fixed =
      state->fixed_count < uint32_t(LA_FIXED_MOST) ? state->fixed_count : uint32_t(LA_FIXED_MOST);
  w.u32(fixed);
  for (uint32_t i = 0; i < fixed; ++i) {
    w.u32(state->fixed[i].handle);
    for (float v : state->fixed[i].velocity) w.f32(v);
    w.f32(state->fixed[i].time);
  }
  const uint32_t swaps =
      state->swap_count < uint32_t(LA_SWAPS_MOST) ? state->swap_count : uint32_t(LA_SWAPS_MOST);
  w.u32(swaps);
  for (uint32_t i = 0; i < swaps; ++i) {
    w.u32(state->swaps[i].handle);
    w.u32(uint32_t(state->swaps[i].material));
    w.u32(uint32_t(state->swaps[i].frame));
  }
  const uint32_t fires =
      state->fire_count < uint32_t(LA_FIRES_MOST) ? state->fire_count : uint32_t(LA_FIRES_MOST);
  w.u32(fires);
  for (uint32_t i = 0; i < fires; ++i) {
    w.u32(state->fires[i].trigger);
    w.u32(uint32_t(state->fires[i].count));
  }
  return w.ok ? capacity - w.left : 0;
}

int la_state_read(la_state_t *out, const uint8_t *data, uint32_t length) {
  if (!out || !data) return 0;
  Reader r{data, length};
  const uint32_t magic = r.u32();
  if (!r.ok || (magic != kMagic1 && magic != kMagic2)) return 0;
  // Everything is read into a local record, so a refused payload leaves out unchanged.
  la_state_t s;
  la_state_clear(&s);
  for (int i = 0; i < 8; ++i) *speed_field(&s.speed, i) = r.f32();
  s.speed.on = r.u32() ? 1 : 0;
  s.key_mask = r.u32();
  s.mouse_off = r.u32() ? 1 : 0;
  const uint32_t hint = r.u32();
  if (!r.ok || hint > LA_HINT_BYTES - 1 || !r.bytes(s.hint, hint)) return 0;
  s.hint[hint] = '\0';
  s.slot_count = r.u32();
  // Tested before the loop, as the count comes from the data and would otherwise index past the
  // array.
  if (!r.ok || s.slot_count > LA_SLOTS) return 0;
  for (uint32_t i = 0; i < s.slot_count; ++i) s.slots[i] = int32_t(r.u32());
  r.bytes(s.map_name, LA_MAP_NAME_BYTES);
  s.map_name[LA_MAP_NAME_BYTES - 1] = '\0';
  for (float &v : s.map_rect) v = r.f32();
  if (!r.ok) return 0;
  // An "LCT1" payload ends here, and the rest keeps what la_state_clear set: empty lists and no AI
  // type.
  if (magic == kMagic2) {
    s.player_ai = int32_t(r.u32());
    s.fixed_count = r.u32();
    if (!r.ok || s.fixed_count > LA_FIXED_MOST) return 0;
    for (uint32_t i = 0; i < s.fixed_count; ++i) {
      s.fixed[i].handle = r.u32();
      for (float &v : s.fixed[i].velocity) v = r.f32();
      s.fixed[i].time = r.f32();
    }
    s.swap_count = r.u32();
    if (!r.ok || s.swap_count > LA_SWAPS_MOST) return 0;
    for (uint32_t i = 0; i < s.swap_count; ++i) {
      s.swaps[i].handle = r.u32();
      s.swaps[i].material = int32_t(r.u32());
      s.swaps[i].frame = int32_t(r.u32());
    }
    s.fire_count = r.u32();
    if (!r.ok || s.fire_count > LA_FIRES_MOST) return 0;
    for (uint32_t i = 0; i < s.fire_count; ++i) {
      s.fires[i].trigger = r.u32();
      s.fires[i].count = int32_t(r.u32());
    }
    if (!r.ok) return 0;
  }
  for (int i = 0; i < 8; ++i) {
    const float v = *speed_field(&s.speed, i);
    // Written as a negated range so that NaN is refused along with negative, infinite and day-long
    // values.
    if (!(v >= 0.0f && v < 86400.0f)) return 0;
  }
  for (uint32_t i = 0; i < s.fixed_count; ++i) {
    const la_fixed_t &f = s.fixed[i];
    if (!std::isfinite(f.velocity[0]) || !std::isfinite(f.velocity[1]) || !std::isfinite(f.velocity[2]) ||
        !std::isfinite(f.time))
      return 0;
  }
  if (s.player_ai != -2 && !la_ai_valid(s.player_ai)) return 0;
  *out = s;
  return 1;
}
