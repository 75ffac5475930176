// The game engine's rendering limits: how far objects are drawn in full 3D before the image
// cache (impostors) takes over, which objects may be cached and why not, impostor and
// per-frame set bookkeeping, the split of the texture memory budget and a few other limits.
// Distances are in metres, sizes in game units; ppm is the view's pixels per metre, taken as
// 1251 when not positive.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Distances ----------------------------------------------------------------------------

// r plus the extra culling distance for radius r (at least 20, at most limit).
float engine_cull_distance(float r, float scale, float k, float limit);
// 1.44 when the combined culling is on, else 1.
float engine_object_cull_combined(int32_t flag);
// The distance up to which an object of the size is drawn in full 3D (q the quality factor,
// used when 0 < q < 1,000,000).
float engine_full_3d_distance(float size, float ppm, float q);
// The distance at which a cached object returns to 3D (8/9 of the full distance).
float engine_return_3d_distance(float size, float ppm, float q);

typedef struct cache_distance_t {
  int32_t refused;  // the object may not be cached at all
  float distance;   // the least distance at which it may be cached
} cache_distance_t;

// The least caching distance of an object (partition kind 2 and level "never" refuse it).
cache_distance_t engine_cache_min_distance(int32_t enabled, int32_t level_never, int32_t partition,
                                           float size, float ppm, float q);
// The same, with the return distance for an object whose impostor is held.
cache_distance_t engine_cache_min_distance_held(int32_t enabled, int32_t level_never, int32_t partition,
                                                int32_t held, float size, float ppm, float q);
// 0 or 1 for the engine classes of the address table (slots 203, 207, 208 and 202, 209), else 2.
int32_t engine_partition_kind(uint32_t class_address, const uint32_t *gva);
// The size on screen in pixels, 1e30 for a distance of 0 or less.
float engine_projected_pixels(float size, float distance_sq, float ppm);
// 1 when an object of partition kind 1 projects to under 1.5 pixels (culling enabled).
int32_t engine_projected_cull(int32_t kind, int32_t enabled, float size, float distance_sq, float ppm);
// 0 below 1, 1 below 4, 2 below 10, else 3.
int32_t engine_size_class(float size);

// ---- Cache refusal ------------------------------------------------------------------------

#define CACHE_FLAG_GROUPED 0x20u
#define CACHE_FLAG_CACHEABLE 0x100u
#define CACHE_FLAG_VOLUME 0x400u
#define CACHE_FLAG_NEVER 0x800u
#define CACHE_FLAG_SIMPLE 0x4000u
#define CACHE_FLAG_FACES_CAMERA 0x8000u

typedef enum cache_refusal_t {
  CACHE_NOT_CACHEABLE = 0,
  CACHE_NEVER_LEVEL = 1,
  CACHE_SIMPLE = 2,
  CACHE_FACES_CAMERA = 3,
  CACHE_VOLUME = 4,
  CACHE_MOVING = 5,
  CACHE_TOO_CLOSE = 6,
  CACHE_TOO_BIG = 7,
  CACHE_GROUP_SMALL = 8,
  CACHE_WITHIN_3D = 9,
  CACHE_PARALLAX = 10,
} cache_refusal_t;

// The text of a refusal reason, "?" for any other value.
const char *engine_cache_refusal_name(int32_t reason);

typedef struct cache_object_t {
  uint32_t flags;
  uint32_t moves;
  uint32_t move_limit;
  float near_sq;  // squared sphere radius term
  float size;
  float group_size;
  float extent;
} cache_object_t;

typedef struct cache_settings_t {
  int32_t strict;
  float screen_factor;
  float group_factor;
  float distance_factor;
} cache_settings_t;

// Why the object is not cached at this squared distance (checks in a fixed order).
int32_t engine_cache_refusal(const cache_object_t *object, const cache_settings_t *settings,
                             float distance_sq);
// 1 for refusals that keep the object's parts drawn in 3D (6, 7, 9, 10).
int32_t engine_refusal_holds_parts(int32_t reason);
// The never-cache bit of flags to lift when flag is set and the class is slot 202, else 0.
uint32_t engine_cache_never_lifted(int32_t flag, uint32_t class_address, uint32_t flags, const uint32_t *gva);
// 40 when flag and count < 40, else count.
int32_t engine_cache_group_objects(int32_t flag, int32_t count);

// ---- Impostors and frame sets -------------------------------------------------------------

typedef struct impostor_slot_t {
  uint32_t object;  // 0 when free
  uint32_t last_frame;
  uint32_t last_change;
  uint32_t cached;
} impostor_slot_t;

// The slot of an object in the hashed table (at most 32 probes, never past a free slot); with
// create, a free or stale slot (unseen for 3 frames) is taken when none holds it. Null when
// there is none.
impostor_slot_t *impostor_slot(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame,
                               int32_t create);
// 1 when the object's impostor was seen in the last 2 frames and is cached.
int32_t engine_impostor_held(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame);
// 1 when the object was seen in the last 2 frames.
int32_t engine_impostor_known(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame);
// Notes the object's cached state this frame: 0 no change, 1 became cached, 2 stopped being
// cached; on a change the frames since the previous change go to frames_since_change_out.
int32_t engine_impostor_note(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame,
                             int32_t cached, uint32_t *frames_since_change_out);

typedef struct frame_set_entry_t {
  uint32_t object;  // 0 when free
  uint32_t frame;
} frame_set_entry_t;

// Adds the object to this frame's set; entries of other frames count as free.
void engine_frame_set_add(frame_set_entry_t *set, uint32_t capacity, uint32_t object, uint32_t frame);
// 1 when the object is in this frame's set.
int32_t engine_frame_set_has(const frame_set_entry_t *set, uint32_t capacity, uint32_t object,
                             uint32_t frame);

// ---- Texture memory -----------------------------------------------------------------------

// 96 (large) or 40 when flag and mb is 24, else mb.
int32_t engine_texture_budget_mb(int32_t mb, int32_t flag, int32_t large);
// 40 % of bytes: with flag exact and at most 20 MiB, without it with the 1998 engine's 32-bit
// product.
int64_t engine_image_cache_bytes(int64_t bytes, int32_t flag);
// total, 85 % and 95 % of it; all 0 when the 85 % mark is at most 262,143 bytes.
void engine_agp_marks(int64_t total, int64_t *total_out, int64_t *low_out, int64_t *high_out);

typedef struct texture_layout_t {
  int32_t usable;
  int32_t image_cache;
  int32_t small_pool;
  int32_t large_pool;
  int32_t regular;
  int32_t regular_low;
  int32_t regular_high;
  int32_t agp_usable;  // flag
  int32_t overflow;    // flag: the 1998 engine's 32-bit arithmetic would overflow
} texture_layout_t;

// The split of a texture budget of mb MiB (at most limit bytes) into the engine's pools.
void engine_texture_layout(texture_layout_t *out, int32_t mb, int64_t limit, int32_t flag);
// The bytes for regular textures (with flag the large pool is folded in).
int64_t engine_regular_texture_bytes(const texture_layout_t *layout, int32_t flag);
// The impostor pages a budget of bytes holds for impostors of dim x dim.
int64_t engine_impostor_pages(int64_t bytes, int64_t dim);
// 256 when flag, else 0.
int32_t engine_texture_dim_policy(int32_t flag);
// KiB of the terrain shadow map for n x n cells (at least 512).
int64_t engine_terrain_shadow_kb(int64_t n);
// ticks + 8 when the deadline passed, else ticks.
uint32_t engine_upload_clock(uint32_t ticks, uint32_t now, uint32_t deadline);
// 6 ms when flag, else 3 ms.
double engine_upload_budget_ms(int32_t flag);

// 1 when the machine code holds the terrain shadow pool's allocation call; global_out gets the
// global it loads ECX from and target_out the called address (code starts at guest base).
int32_t terrain_shadow_pool_call(const uint8_t *code, uint32_t base, uint32_t length, uint32_t *global_out,
                                 uint32_t *target_out);

#ifdef __cplusplus
}
#endif
