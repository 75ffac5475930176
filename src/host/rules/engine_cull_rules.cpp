/*
 * Computes draw and cache distances, names the reason an object is not cached, keeps a short
 * history of objects across frames and splits a texture budget into pools. The functions hold no
 * state of their own: the impostor table and the frame set belong to the caller, who passes the
 * frame number with them. engine_impostor_note writes the history that engine_impostor_held and
 * engine_impostor_known read, so an object drops out of both answers once its last note is three
 * frames old. engine_texture_layout fills the record that engine_regular_texture_bytes reads.
 */
#include "engine_cull_rules.h"

#include <math.h>

#include "rules_gva.h"

namespace {

constexpr uint32_t kGolden = 0x9E3779B1u;
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

float view_ppm(float ppm) {
  return ppm > 0.0f ? ppm : 1251.0f;
}

// A NaN fails both comparisons and so counts as no quality factor.
bool q_valid(float q) {
  return q > 0.0f && q < 1000000.0f;
}

float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The 3D distance with the divisor and bounds of the full or the return distance.
float distance_3d(float size, float ppm, float q, float divisor, float lo, float hi) {
  const bool valid = q_valid(q);
  float d = lo;
  // Size 5 with the default 1251 and divisor 256 gives 2 * 5 * 1251 / 256 = 48.9; a q of 2 doubles
  // it to 97.7. The bounds apply after q, so a large q cannot push this part past hi.
  if (size > 0.0f) d = clampf(2.0f * size * view_ppm(ppm) / divisor * (valid ? q : 1.0f), lo, hi);
  // The floor of 15 * q lies outside the bounds: a q of 20 gives at least 300 even where hi is
  // 150.
  return valid ? fmaxf(15.0f * q, d) : d;
}

// The product wraps in 32 bits, which is well defined for unsigned values. The capacity must not
// be 0; callers test that first.
uint32_t hash_start(uint32_t object, uint32_t capacity) {
  return (object * kGolden) % capacity;
}

// The slot holding the object, or null, without creating one.
impostor_slot_t *find_slot(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame) {
  return impostor_slot(table, capacity, object, frame, 0);
}

// The unsigned difference stays right when the frame counter wraps: frame 1 minus last frame
// 0xFFFFFFFF is 2, still recent.
bool seen_recently(const impostor_slot_t *slot, uint32_t frame) {
  return frame - slot->last_frame <= 2u;
}

int64_t round_down(int64_t v, int64_t unit) {
  return v / unit * unit;
}

int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool fits_i32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

uint32_t read_u32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool bytes_at(const uint8_t *code, const uint8_t *want, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (code[i] != want[i]) return false;
  return true;
}

}  // namespace

float engine_cull_distance(float r, float scale, float k, float limit) {
  // The radius counts only up to 8, where 8 * 0.125 makes the extra exactly k * scale. With r 4,
  // scale 1 and k 100 it is 50.
  const float extra = fmaxf(20.0f, k * fminf(r, 8.0f) * scale * 0.125f);
  // The limit is applied last, so a limit below 20 wins over the minimum of 20.
  return r + fminf(limit, extra);
}

float engine_object_cull_combined(int32_t flag) {
  return flag ? 1.44f : 1.0f;
}

float engine_full_3d_distance(float size, float ppm, float q) {
  return distance_3d(size, ppm, q, 256.0f, 25.0f, 150.0f);
}

float engine_return_3d_distance(float size, float ppm, float q) {
  // Divisor and bounds are those of the full distance changed by 8/9 (256 * 9 / 8 = 288, 150 * 8 /
  // 9 = 133.33). An object that is already cached therefore stays cached a little closer in, which
  // stops it flipping at one distance. Where the floor of 15 * q decides, both distances are
  // equal.
  return distance_3d(size, ppm, q, 288.0f, 22.222223f, 133.33333f);
}

cache_distance_t engine_cache_min_distance(int32_t enabled, int32_t level_never, int32_t partition,
                                           float size, float ppm, float q) {
  return engine_cache_min_distance_held(enabled, level_never, partition, 0, size, ppm, q);
}

cache_distance_t engine_cache_min_distance_held(int32_t enabled, int32_t level_never, int32_t partition,
                                                int32_t held, float size, float ppm, float q) {
  cache_distance_t out;
  out.refused = (level_never || partition == 2) ? 1 : 0;
  // Refused and disabled both answer 15, so a caller has to read refused to tell them apart.
  if (out.refused || !enabled) {
    out.distance = 15.0f;
    return out;
  }
  float d = held ? engine_return_3d_distance(size, ppm, q) : engine_full_3d_distance(size, ppm, q);
  // The quality factor is taken out again after the bounds were applied. Size 5 with q 2 gives
  // 97.7 / 2 = 48.9, as without q, but with q 4 the 195.5 is first cut to 150 and ends as 37.5.
  // The floor of 15 * q becomes 15, the least result.
  if (q_valid(q)) d /= q;
  out.distance = d;
  return out;
}

// The kinds steer other rules here: 2 is refused by engine_cache_min_distance_held, and 1 is the
// only kind engine_projected_cull acts on.
int32_t engine_partition_kind(uint32_t class_address, const uint32_t *gva) {
  if (rules_gva_is(gva, 203, class_address) || rules_gva_is(gva, 207, class_address) ||
      rules_gva_is(gva, 208, class_address))
    return 0;
  if (rules_gva_is(gva, 202, class_address) || rules_gva_is(gva, 209, class_address)) return 1;
  return 2;
}

float engine_projected_pixels(float size, float distance_sq, float ppm) {
  // The negated test also catches NaN. The huge result means that an object at the eye never
  // counts as small.
  if (!(distance_sq > 0.0f)) return 1e30f;
  return 2.0f * size * view_ppm(ppm) / sqrtf(distance_sq);
}

int32_t engine_projected_cull(int32_t kind, int32_t enabled, float size, float distance_sq, float ppm) {
  if (kind != 1 || !enabled || !(size > 0.0f) || !(distance_sq > 0.0f)) return 0;
  // Size 0.1 at distance 200 (squared 40,000) covers 0.2 * 1251 / 200 = 1.25 pixels and is culled;
  // at distance 100 it covers 2.5 and stays.
  return engine_projected_pixels(size, distance_sq, ppm) < 1.5f ? 1 : 0;
}

int32_t engine_size_class(float size) {
  if (size < 1.0f) return 0;
  if (size < 4.0f) return 1;
  if (size < 10.0f) return 2;
  return 3;
}

const char *engine_cache_refusal_name(int32_t reason) {
  switch (reason) {
    case CACHE_NOT_CACHEABLE:
      return "not cacheable (animated, alpha colour, backdrop, water or such a part)";
    case CACHE_NEVER_LEVEL:
      return "CacheNever (level)";
    case CACHE_SIMPLE:
      return "simple object";
    case CACHE_FACES_CAMERA:
      return "faces the camera";
    case CACHE_VOLUME:
      return "volume not cacheable";
    case CACHE_MOVING:
      return "moving";
    case CACHE_TOO_CLOSE:
      return "too close (sphere)";
    case CACHE_TOO_BIG:
      return "too big on screen (cylinder)";
    case CACHE_GROUP_SMALL:
      return "group not worth one impostor";
    case CACHE_WITHIN_3D:
      return "within the 3D distance";
    case CACHE_PARALLAX:
      return "parallax (shear)";
    default:
      return "?";
  }
}

// The first failing test names the reason, so reordering the tests changes the answer for objects
// that fail several. There is no result for "cacheable": an object that passes every earlier test
// still gets CACHE_WITHIN_3D or CACHE_PARALLAX, so the question only makes sense for an object
// known not to be cached.
int32_t engine_cache_refusal(const cache_object_t *object, const cache_settings_t *settings,
                             float distance_sq) {
  if (object == nullptr || settings == nullptr) return CACHE_NOT_CACHEABLE;
  const uint32_t flags = object->flags;
  if (!(flags & CACHE_FLAG_CACHEABLE))
    return (flags & CACHE_FLAG_NEVER) ? CACHE_NEVER_LEVEL : CACHE_NOT_CACHEABLE;
  if (flags & CACHE_FLAG_SIMPLE) return CACHE_SIMPLE;
  if (flags & CACHE_FLAG_FACES_CAMERA) return CACHE_FACES_CAMERA;
  // A move_limit of 0 makes each object that gets this far count as moving.
  if (object->moves >= object->move_limit) return CACHE_MOVING;
  // This flag works the other way round from the two above: its absence refuses.
  if (!(flags & CACHE_FLAG_VOLUME)) return CACHE_VOLUME;
  // Both sides are squared, which saves a root. Strict asks for twice the root of near_sq,
  // otherwise about 1.58 times.
  if (distance_sq < (settings->strict ? 4.0f : 2.5f) * object->near_sq) return CACHE_TOO_CLOSE;
  if (distance_sq < settings->screen_factor * object->size * object->extent) return CACHE_TOO_BIG;
  // Ungrouped objects are refused nearer than 25 (625 squared) whatever their group size.
  if (!(flags & CACHE_FLAG_GROUPED) &&
      (distance_sq < 625.0f || settings->group_factor * distance_sq <= object->group_size))
    return CACHE_GROUP_SMALL;
  return object->extent * settings->distance_factor > sqrtf(distance_sq) + sqrtf(object->size)
             ? CACHE_WITHIN_3D
             : CACHE_PARALLAX;
}

int32_t engine_refusal_holds_parts(int32_t reason) {
  return (reason == CACHE_TOO_CLOSE || reason == CACHE_TOO_BIG || reason == CACHE_WITHIN_3D ||
          reason == CACHE_PARALLAX)
             ? 1
             : 0;
}

uint32_t engine_cache_never_lifted(int32_t flag, uint32_t class_address, uint32_t flags,
                                   const uint32_t *gva) {
  // The result is only the bit to clear; the caller has to remove it from its flags itself.
  return (flag && rules_gva_is(gva, 202, class_address)) ? (flags & CACHE_FLAG_NEVER) : 0u;
}

int32_t engine_cache_group_objects(int32_t flag, int32_t count) {
  return (flag && count < 40) ? 40 : count;
}

impostor_slot_t *impostor_slot(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame,
                               int32_t create) {
  // Object 0 marks a free slot; it can never be looked up.
  if (table == nullptr || capacity == 0 || object == 0) return nullptr;
  const uint32_t start = hash_start(object, capacity);
  // A table smaller than 32 is probed once around, so no slot is visited twice.
  const uint32_t probes = capacity < 32 ? capacity : 32;
  impostor_slot_t *reusable = nullptr;
  for (uint32_t i = 0; i < probes; ++i) {
    impostor_slot_t *slot = &table[(start + i) % capacity];
    // A slot found here is returned as it stands, even when stale, so callers must check its age.
    if (slot->object == object) return slot;
    // The first usable slot is only remembered, because the object may sit further along; taking
    // it at once could store the object twice.
    if (reusable == nullptr && (slot->object == 0 || frame - slot->last_frame >= 3u)) reusable = slot;
    // An object is stored no later than the first free slot on its path, and taken slots are
    // reused rather than freed, so it cannot lie beyond this one.
    if (slot->object == 0) break;
  }
  // With create, null means that the probed slots all hold other objects seen within the last two
  // frames.
  if (!create || reusable == nullptr) return nullptr;
  reusable->object = object;
  reusable->last_frame = frame - 3u;  // taken, but not yet seen
  // Zero stands for no change yet, so engine_impostor_note reports no frame count for the first
  // change.
  reusable->last_change = 0;
  reusable->cached = 0;
  return reusable;
}

int32_t engine_impostor_held(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame) {
  const impostor_slot_t *slot = find_slot(table, capacity, object, frame);
  // The cached mark outlives the object's time in view, so it counts only together with a recent
  // frame.
  return (slot != nullptr && seen_recently(slot, frame) && slot->cached) ? 1 : 0;
}

int32_t engine_impostor_known(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame) {
  const impostor_slot_t *slot = find_slot(table, capacity, object, frame);
  return (slot != nullptr && seen_recently(slot, frame)) ? 1 : 0;
}

int32_t engine_impostor_note(impostor_slot_t *table, uint32_t capacity, uint32_t object, uint32_t frame,
                             int32_t cached, uint32_t *frames_since_change_out) {
  impostor_slot_t *slot = impostor_slot(table, capacity, object, frame, 1);
  if (slot == nullptr) return 0;
  const uint32_t state = cached ? 1u : 0u;
  // This must be read before last_frame is overwritten below.
  const bool recent = seen_recently(slot, frame);
  if (recent && slot->cached == state) {
    slot->last_frame = frame;
    return 0;
  }
  // An object that comes back into view uncached has not stopped being cached this frame.
  if (!recent && !state) {
    slot->last_frame = frame;
    slot->cached = 0;
    return 0;
  }
  // What remains is a recent object whose state differs, or one that returns cached after a gap.
  // If it became cached at frame 10 and is next noted, cached, at frame 20, the answer is 1 with
  // 10 frames since the change.
  if (slot->last_change != 0 && frames_since_change_out != nullptr)
    *frames_since_change_out = frame - slot->last_change;
  slot->last_change = frame;
  slot->cached = state;
  slot->last_frame = frame;
  return state ? 1 : 2;
}

void engine_frame_set_add(frame_set_entry_t *set, uint32_t capacity, uint32_t object, uint32_t frame) {
  if (set == nullptr || capacity == 0 || object == 0) return;
  const uint32_t start = hash_start(object, capacity);
  // When all entries hold other objects of this frame, the loop ends without storing anything and
  // engine_frame_set_has answers 0 for the object.
  for (uint32_t i = 0; i < capacity; ++i) {
    frame_set_entry_t *entry = &set[(start + i) % capacity];
    // An empty entry is free too, so a zeroed set works from frame 0 on.
    if (entry->object == 0 || entry->frame != frame || entry->object == object) {
      entry->object = object;
      entry->frame = frame;
      return;
    }
  }
}

int32_t engine_frame_set_has(const frame_set_entry_t *set, uint32_t capacity, uint32_t object,
                             uint32_t frame) {
  if (set == nullptr || capacity == 0 || object == 0) return 0;
  const uint32_t start = hash_start(object, capacity);
  for (uint32_t i = 0; i < capacity; ++i) {
    const frame_set_entry_t *entry = &set[(start + i) % capacity];
    // engine_frame_set_add would have used such an entry, so the object cannot be stored behind it
    // in this frame.
    if (entry->object == 0 || entry->frame != frame) return 0;
    if (entry->object == object) return 1;
  }
  return 0;
}

int32_t engine_texture_budget_mb(int32_t mb, int32_t flag, int32_t large) {
  if (flag && mb == 24) return large ? 96 : 40;
  return mb;
}

int64_t engine_image_cache_bytes(int64_t bytes, int32_t flag) {
  if (flag) {
    const int64_t share = bytes * 40 / 100;
    // The cap starts to bind at 50 MiB, of which 40 % is exactly 20 MiB.
    return share < 20 * kMiB ? share : 20 * kMiB;
  }
  // The 1998 engine multiplies in 32 bits; large budgets wrap as they did there.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(bytes) * 40u);
  return product / 100;
}

void engine_agp_marks(int64_t total, int64_t *total_out, int64_t *low_out, int64_t *high_out) {
  int64_t low = total * 85 / 100;
  int64_t high = total * 95 / 100;
  int64_t all = total;
  // The smallest total that keeps its marks is 308,405 bytes, with a low mark of 262,144.
  if (low <= 262143) all = low = high = 0;
  if (total_out != nullptr) *total_out = all;
  if (low_out != nullptr) *low_out = low;
  if (high_out != nullptr) *high_out = high;
}

// The budget's size picks a row of fixed overheads and pool sizes, and regular textures get what
// remains. For 8 MiB usable is 7,040 KiB and rest 6,912 KiB; after 1,152 reserve, 2,816 image
// cache, 384 small and 1,280 large only 1,280 KiB remain, which the minimum raises to 2,560.
void engine_texture_layout(texture_layout_t *out, int32_t mb, int64_t limit, int32_t flag) {
  if (out == nullptr) return;
  int64_t total = static_cast<int64_t>(mb) * kMiB;
  if (limit < total) total = limit;

  int64_t usable, rest, small, large, reserve;
  if (total < 6 * kMiB) {
    usable = total - 512 * kKiB;
    rest = total - 640 * kKiB;
    small = 384 * kKiB;
    large = 1280 * kKiB;
    reserve = 512 * kKiB;
  } else if (total < 18 * kMiB) {
    usable = total - 1152 * kKiB;
    rest = total - 1280 * kKiB;
    if (usable < 12 * kMiB) {
      small = 384 * kKiB;
      large = 1280 * kKiB;
      reserve = usable < 6 * kMiB ? 512 * kKiB : 1152 * kKiB;
    } else if (usable < 15 * kMiB) {
      // For 13 MiB usable, a ninth is 1,479 KiB, rounded down to 1,472, a multiple of 32.
      large = round_down(usable / 9, 32 * kKiB);
      small = 384 * kKiB;
      reserve = 1152 * kKiB;
    } else {
      // The cap of 1 MiB is reached at 40 MiB usable; 16 MiB gives 409 KiB.
      small = round_down(usable / 40 < kMiB ? usable / 40 : kMiB, kKiB);
      rest = usable - 128 * kKiB;
      large = round_down(usable / 9 < 1920 * kKiB ? usable / 9 : 1920 * kKiB, 32 * kKiB);
      reserve = 1152 * kKiB;
    }
  } else {
    usable = total - 1792 * kKiB;
    small = round_down(usable / 40 < kMiB ? usable / 40 : kMiB, kKiB);
    rest = usable - 128 * kKiB;
    if (usable >= 18 * kMiB) {
      large = 1920 * kKiB;
      reserve = 1792 * kKiB;
    } else {
      large = round_down(usable / 9 < 1920 * kKiB ? usable / 9 : 1920 * kKiB, 32 * kKiB);
      reserve = 1152 * kKiB;
    }
    if (flag && usable * 40 > 2097152099LL) {
      small = kMiB;
      large = 1920 * kKiB;
      reserve = 1792 * kKiB;
      rest = total - 1920 * kKiB;
    }
  }
  // The share is taken as the engine takes it (above 52,428,802 bytes with flag: 20 MiB).
  const int64_t image_cache = engine_image_cache_bytes(usable, flag);

  // A wrapped, negative image cache enlarges this. Without flag, 64 MiB gives an image cache of
  // -16,840,130 and a regular share of 77,133,250 bytes, and overflow is set.
  int64_t regular = rest - reserve - image_cache - small - large;
  // Because of this minimum the pools together can exceed the budget when it is small.
  if (regular < 2560 * kKiB) regular = 2560 * kKiB;
  const int64_t low = regular * 85 / 100;
  const int64_t high = regular * 95 / 100;

  bool overflow = !fits_i32(image_cache / 1024 * 97280);
  // These products matter only without flag. The first fits up to 53,687,091 usable bytes, the
  // last up to 22,605,091 regular bytes.
  if (!flag && (!fits_i32(usable * 40) || !fits_i32(regular * 85) || !fits_i32(regular * 95)))
    overflow = true;

  out->usable = clamp_i32(usable);
  out->image_cache = clamp_i32(image_cache);
  out->small_pool = clamp_i32(small);
  out->large_pool = clamp_i32(large);
  out->regular = clamp_i32(regular);
  out->regular_low = clamp_i32(low);
  out->regular_high = clamp_i32(high);
  out->agp_usable = low > 262143 ? 1 : 0;
  out->overflow = overflow ? 1 : 0;
}

int64_t engine_regular_texture_bytes(const texture_layout_t *layout, int32_t flag) {
  if (layout == nullptr) return 0;
  const int64_t regular = layout->regular;
  if (flag && layout->large_pool <= 16 * kMiB - 1) {
    // Regular 30 MiB with a large pool of 1,920 KiB gives 16,256 KiB; regular 12 MiB would go
    // negative and gets the minimum.
    const int64_t folded = regular + layout->large_pool - 16 * kMiB;
    return folded > 2560 * kKiB ? folded : 2560 * kKiB;
  }
  return regular;
}

int64_t engine_impostor_pages(int64_t bytes, int64_t dim) {
  const int64_t page = 2 * dim * dim;
  // Below 1,024 bytes the divisor page / 1024 would be 0. A dim of 22 (968 bytes) stops here, 23
  // (1,058) passes.
  if (page <= 1023) return 0;
  return bytes / (page / 1024);
}

int32_t engine_texture_dim_policy(int32_t flag) {
  return flag ? 256 : 0;
}

int64_t engine_terrain_shadow_kb(int64_t n) {
  if (n > 1024) return 512;
  // This is n * n / 16: 128 cells give 1,024 KiB, while 90 give 506 and are raised to 512.
  const int64_t kb = n * n * 64 / 1024;
  return kb > 512 ? kb : 512;
}

uint32_t engine_upload_clock(uint32_t ticks, uint32_t now, uint32_t deadline) {
  // A deadline equal to now has not passed yet.
  return deadline < now ? ticks + 8u : ticks;
}

double engine_upload_budget_ms(int32_t flag) {
  return flag ? 6.0 : 3.0;
}

// Searches every byte offset for 26 bytes in a row: 2 fixed, a 4-byte address, 16 fixed and a
// 4-byte call distance. The first match wins, and without one the outputs stay untouched.
int32_t terrain_shadow_pool_call(const uint8_t *code, uint32_t base, uint32_t length, uint32_t *global_out,
                                 uint32_t *target_out) {
  static const uint8_t kLoadEcx[2] = {0x8B, 0x0D};
  static const uint8_t kPushes[8] = {0x6A, 0x00, 0x52, 0x68, 0x00, 0x00, 0x80, 0x3F};
  static const uint8_t kCall[8] = {0x6A, 0x00, 0x68, 0x00, 0x80, 0x00, 0x00, 0xE8};
  if (code == nullptr || length < 26) return 0;
  for (uint32_t i = 0; i + 26 <= length; ++i) {
    if (!bytes_at(code + i, kLoadEcx, 2) || !bytes_at(code + i + 6, kPushes, 8) ||
        !bytes_at(code + i + 14, kCall, 8))
      continue;
    if (global_out != nullptr) *global_out = read_u32(code + i + 2);
    // The distance counts from the end of the 26 bytes, and wrapping addition handles backward
    // calls. With base 0x401000, i 0x10 and distance 0xFFFFFFF0 the target is 0x40101A.
    if (target_out != nullptr) *target_out = base + i + 26 + read_u32(code + i + 22);
    return 1;
  }
  return 0;
}
