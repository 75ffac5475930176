// The level actions' pure parts: the state record that outlives a frame (speed, controls, hint,
// map picture, action slots, fixed speeds, swaps, fire counts, the player's AI type), its save
// payload "LCT2", and the helpers the actions compute with. Nothing here touches the guest.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
  LA_SLOTS = 256,
  LA_FIXED_MOST = 64,
  LA_SWAPS_MOST = 64,
  LA_FIRES_MOST = 32,
  LA_HINT_BYTES = 512,
  LA_MAP_NAME_BYTES = 81,
  LA_VIDEO_BYTES = 48,
  LA_MAP_MOST = 256,
  LA_PAYLOAD_MOST = 4008,
};

// Slow motion and the game speed; the eight floats in payload order.
typedef struct la_speed_t {
  float base, factor, target, start, hold, slowing, recovery, elapsed;
  uint32_t on;
} la_speed_t;

typedef struct la_fixed_t {
  uint32_t handle;
  float velocity[3];
  float time;  // seconds left; at or below -10 for ever
} la_fixed_t;

typedef struct la_swap_t {
  uint32_t handle;
  int32_t material, frame;
} la_swap_t;

typedef struct la_fire_t {
  uint32_t trigger;
  int32_t count;
} la_fire_t;

typedef struct la_state_t {
  la_speed_t speed;
  uint32_t key_mask;
  uint32_t mouse_off;
  char hint[LA_HINT_BYTES];
  char map_name[LA_MAP_NAME_BYTES];
  float map_rect[4];  // x0, y0, x1, y1
  int32_t slots[LA_SLOTS];
  uint32_t slot_count;
  la_fixed_t fixed[LA_FIXED_MOST];
  uint32_t fixed_count;
  la_swap_t swaps[LA_SWAPS_MOST];
  uint32_t swap_count;
  la_fire_t fires[LA_FIRES_MOST];
  uint32_t fire_count;
  int32_t player_ai;  // -2 for none
} la_state_t;

// ---- Speed ----
// Below 0.05 gives 0.05; within 0.001 of 1 gives exactly 1.
float la_speed_clamp(float speed);
void la_speed_reset(la_speed_t *speed);
void la_speed_set(la_speed_t *speed, float value);
void la_speed_slow(la_speed_t *speed, float target, int32_t hold_ms, int32_t slowing_ms, int32_t recovery_ms);
// Advances slow motion by dt of game clock (only while it is on).
void la_speed_step(la_speed_t *speed, float dt);
// What the game's time scale receives.
float la_speed_factor(const la_speed_t *speed);

// ---- Controls ----
void la_controls_reset(la_state_t *state);
// Keyboard 0 off, 1 on, 2 all but bit 0 and bits 24 to 28; mouse 0 off, 1 on; other values keep.
void la_controls_set(la_state_t *state, int32_t keyboard, int32_t mouse);
int la_controls_active(const la_state_t *state);
// Masks the control-input words: words[0] and [1] are the record's +0x14 and +0x18, look its
// eight bytes at +0xc, mouse its eight bytes at +0x4.
void la_controls_apply(const la_state_t *state, uint32_t words[2], uint8_t look[8], uint8_t mouse[8]);

// ---- Fixed speeds ----
float la_fixed_seconds(int32_t ms);
// 1 when written: an entry of handle is overwritten only with replace; a new one while not full.
int la_fixed_set(la_state_t *state, uint32_t handle, const float velocity[3], int replace, float seconds);
// 1 while the entry lasts.
int la_fixed_step(la_fixed_t *entry, float dt);
void la_fixed_end(la_state_t *state, uint32_t handle);

// ---- Swaps and fire counts kept in the state ----
// Removes an entry of handle and material, then appends the new one while fewer than 64 remain.
void la_swap_set(la_state_t *state, uint32_t handle, int32_t material, int32_t frame);
// Updates the trigger's entry, else appends one while fewer than 32 are kept.
void la_fire_keep(la_state_t *state, uint32_t trigger, int32_t count);

// ---- Values of actions ----
int la_creates(int32_t type);
uint32_t la_colour(int32_t r, int32_t g, int32_t b);
int la_ai_valid(int32_t type);
int32_t la_ai_type(int32_t requested, int32_t current);
// 0xFFFFFFFF for 100 and more, else per cent x 42949672 (negatives count as 0).
uint32_t la_probability(int32_t percent);
float la_health(float health, float full, float change);
int32_t la_reload_rounds(int32_t rounds, int32_t less, int32_t full);
int32_t la_rounds_left(int32_t rounds, int32_t empty_at_one);
// Bytes a package scene of that version holds for an action of that type: 4 or 0.
uint32_t la_scene_bytes(int32_t type, int32_t scene_version);

// ---- The randomized teleport ----
uint32_t la_random(uint32_t *seed);
// The group picked by r among the positive weights; -1 when none is positive.
int32_t la_pick_group(const int32_t *weights, int32_t groups, uint32_t r);
// Takes the index at r mod remaining; the last remaining index moves into its place.
int32_t la_shuffle(int32_t *list, int32_t remaining, uint32_t r);

// ---- Quaternions (w, x, y, z), angles in degrees ----
void la_product(const float a[4], const float b[4], float out[4]);
void la_quaternion(float x, float y, float z, float out[4]);
void la_pitched(const float q[4], float degrees, float out[4]);
void la_forward(const float q[4], float out[3]);

// ---- Media names and texts ----
// first, a space and second; either alone; 0 (empty out) when both are empty.
int la_hint_join(const char *first, const char *second, char *out, size_t size);
// The value of key in a hint file; 1 when found.
int la_hint_lookup(const char *data, size_t length, const char *key, char *out, size_t size);
// The text up to the first double quote, 1 to 80 characters.
int la_map_name(const char *text, char *out);
// 1 to 47 characters, no leading separator, no ":" or "..", slashes as backslashes.
int la_video_name(const char *text, char *out);
// Averages the 32-bit pixels into at most most x most cells.
void la_map_cells(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t most, uint32_t *columns,
                  uint32_t *rows, uint32_t *cells);

// ---- The state and its payload ----
void la_state_clear(la_state_t *state);
// The payload "LCT2"; its length, or 0 when it does not fit capacity.
uint32_t la_state_write(const la_state_t *state, uint8_t *buffer, uint32_t capacity);
// 1 when the payload ("LCT1" or "LCT2") is complete and valid, with out filled.
int la_state_read(la_state_t *out, const uint8_t *data, uint32_t length);
