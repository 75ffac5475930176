/*
 * Decides whether an access to a render target needs its pixels read back, names the reason, and
 * supplies the geometry and caller lookups that go with it. Decisions rest on the kind of access,
 * the lock flags and the address of the calling game function, which is matched by slot against
 * the address table passed as gva. The polygon lookups compare against fixed addresses instead.
 * Nothing is remembered between calls, and results go out through return values or the caller's
 * box.
 */
#include "readback_rules.h"

#include <math.h>

#include "rules_gva.h"

namespace {

// Game functions of the edition's address table, by slot.
constexpr uint32_t kSlotLockNoReadA = 11;
constexpr uint32_t kSlotLockOnRequest = 12;
constexpr uint32_t kSlotLockReads = 104;
constexpr uint32_t kSlotGetDcNoRead = 114;
// A caller matching any one of these slots counts as pixel calibration.
constexpr uint32_t kSlotCalibration[] = {115, 116, 117};
constexpr uint32_t kSlotLockNoReadB = 126;
constexpr uint32_t kSlotLockNoReadC = 129;

// UK 1.0.116 polygon routines that only store pixels.
constexpr uint32_t kStoreOnly[19] = {
    0x57C980, 0x5D4150, 0x5D5060, 0x57E680, 0x5D6D40, 0x5D75C0, 0x56F400, 0x5BF090, 0x5BFFD0, 0x571A30,
    0x5C2F10, 0x5C37B0, 0x567A90, 0x5B5010, 0x5B3E10, 0x5C1FE0, 0x569A20, 0x5B6E30, 0x5B7960,
};

// Several polygon routines can share one span routine, so a lookup works from polygon to span
// only. Each address in kStoreOnly also has a row in kSpans.
struct SpanRow {
  uint32_t polygon;
  uint32_t span;
};

// UK 1.0.116 polygon routines and the span routine each uses.
constexpr SpanRow kSpans[] = {
    {0x567A90, 0x63F5E0}, {0x5B3E10, 0x63F5E0}, {0x5B5010, 0x63F5E0}, {0x569A20, 0x63E900},
    {0x5B6E30, 0x63E900}, {0x5B7960, 0x63E900}, {0x56F400, 0x63DA50}, {0x5BF090, 0x63DA50},
    {0x5BFFD0, 0x63DA50}, {0x571A30, 0x63C5F0}, {0x5C2F10, 0x63C5F0}, {0x5C37B0, 0x63C5F0},
    {0x57B7B0, 0x640FE0}, {0x5D3340, 0x640FE0}, {0x57C980, 0x640D60}, {0x5D4150, 0x640D60},
    {0x5D5060, 0x640D60}, {0x57DB50, 0x6402F0}, {0x5D5E70, 0x6402F0}, {0x5D66F0, 0x6402F0},
    {0x57E680, 0x63F850}, {0x5D6D40, 0x63F850}, {0x5D75C0, 0x63F850}, {0x5C1FE0, 0x63F360},
};

bool in_list(const uint32_t *list, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i] == address) return true;
  return false;
}

}  // namespace

const char *readback_reason_name(int32_t reason) {
  switch (reason) {
    case READBACK_LOCK_READ:
      return "READBACK_LOCK_READ";
    case READBACK_LOCK_WRITE:
      return "READBACK_LOCK_WRITE";
    case READBACK_GETDC:
      return "READBACK_GETDC";
    case READBACK_PIXEL_CALIBRATION:
      return "READBACK_PIXEL_CALIBRATION";
    case READBACK_BLT_SOURCE:
      return "READBACK_BLT_SOURCE";
    case READBACK_FRONT_BUFFER:
      return "READBACK_FRONT_BUFFER";
    case READBACK_OTHER:
      return "READBACK_OTHER";
    default:
      return "?";
  }
}

const char *texture_anomaly_name(int32_t anomaly) {
  switch (anomaly) {
    case TEXTURE_OK:
      return "ok";
    case TEXTURE_NULL_RESOURCE:
      return "null resource";
    case TEXTURE_STALE_GENERATION:
      return "stale generation";
    case TEXTURE_INVALID_DIMENSIONS:
      return "invalid dimensions";
    case TEXTURE_DIRTY_WITHOUT_UPLOAD:
      return "dirty without upload";
    default:
      return "?";
  }
}

const char *target_access_name(int32_t kind) {
  switch (kind) {
    case ACCESS_LOCK:
      return "lock";
    case ACCESS_GETDC:
      return "getdc";
    case ACCESS_BLT_SOURCE:
      return "blt source";
    case ACCESS_NO_PIXELS:
      return "no pixels";
    case ACCESS_FRONT_BUFFER:
      return "front buffer";
    default:
      return "?";
  }
}

int32_t is_pixel_calibration_caller(uint32_t function, const uint32_t *gva) {
  for (uint32_t slot : kSlotCalibration)
    if (rules_gva_is(gva, slot, function)) return 1;
  return 0;
}

// The calibration test comes first, so such a caller gets that reason whatever the access kind.
// The reads argument matters only for locks, where it separates a read from a write.
int32_t readback_classify(int32_t kind, int32_t reads, uint32_t caller, const uint32_t *gva) {
  if (is_pixel_calibration_caller(caller, gva)) return READBACK_PIXEL_CALIBRATION;
  switch (kind) {
    case ACCESS_LOCK:
      return reads ? READBACK_LOCK_READ : READBACK_LOCK_WRITE;
    case ACCESS_GETDC:
      return READBACK_GETDC;
    case ACCESS_BLT_SOURCE:
      return READBACK_BLT_SOURCE;
    case ACCESS_FRONT_BUFFER:
      return READBACK_FRONT_BUFFER;
    default:
      return READBACK_OTHER;
  }
}

// Locks are settled in order: flags first, then the caller's slot. Unknown access kinds and
// unlisted lock callers count as reading, so their pixels are fetched rather than assumed
// unneeded.
int32_t target_access_reads(int32_t kind, uint32_t lock_flags, uint32_t caller, int32_t forced,
                            const uint32_t *gva) {
  switch (kind) {
    case ACCESS_GETDC:
      return rules_gva_is(gva, kSlotGetDcNoRead, caller) ? 0 : 1;
    case ACCESS_NO_PIXELS:
      return 0;
    case ACCESS_LOCK:
      break;
    default:
      return 1;  // blit sources, the front buffer and anything unknown
  }
  // Either flag means the locker doesn't rely on the old contents, so the caller's address no
  // longer matters.
  if (lock_flags & (RULES_DDLOCK_WRITEONLY | RULES_DDLOCK_DISCARDCONTENTS)) return 0;
  // This caller reads unless forced is set, which makes it the only case where forced has an
  // effect.
  if (rules_gva_is(gva, kSlotLockOnRequest, caller)) return forced ? 0 : 1;
  if (rules_gva_is(gva, kSlotLockNoReadC, caller) || rules_gva_is(gva, kSlotLockNoReadB, caller) ||
      rules_gva_is(gva, kSlotLockNoReadA, caller))
    return 0;
  return rules_gva_is(gva, kSlotLockReads, caller) ? 0 : 1;
}

int32_t safemode_value_virtual(int32_t stored) {
  return stored ? 0 : 1;
}

// The result is a position in kStoreOnly, so 0 is a match (0x57C980) and only -1 means not found.
// The bound of 19 must follow the table's size.
int32_t cpu_polygon_store_only_caller(uint32_t function) {
  for (int32_t i = 0; i < 19; ++i)
    if (kStoreOnly[i] == function) return i;
  return -1;
}

// Returns 0 for a routine without a row.
uint32_t cpu_polygon_span(uint32_t function) {
  for (const SpanRow &row : kSpans)
    if (row.polygon == function) return row.span;
  return 0;
}

// Box edges are half-open: x from 10.2 to 20.7 with margin 2 gives 8 to 23, and a width of 22 cuts
// that to 8 to 22. A rejected vertex leaves box_out untouched, but a box that ends up empty is
// still written before 0 is returned.
int32_t cpu_polygon_box(const float *xs, const float *ys, uint32_t count, int64_t width, int64_t height,
                        int64_t margin, polygon_box_t *box_out) {
  if (count == 0 || xs == nullptr || ys == nullptr || box_out == nullptr) return 0;
  float min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (uint32_t i = 0; i < count; ++i) {
    // Written so that a NaN fails the test as well.
    if (!(xs[i] > -1000000.0f && xs[i] < 1000000.0f && ys[i] > -1000000.0f && ys[i] < 1000000.0f)) return 0;
    min_x = fminf(min_x, xs[i]);
    max_x = fmaxf(max_x, xs[i]);
    min_y = fminf(min_y, ys[i]);
    max_y = fmaxf(max_y, ys[i]);
  }
  // The range test above keeps these conversions to int64_t well defined. Rounding outward makes
  // the box cover every partly touched pixel.
  const int64_t x0 = static_cast<int64_t>(floorf(min_x)) - margin;
  const int64_t y0 = static_cast<int64_t>(floorf(min_y)) - margin;
  const int64_t x1 = static_cast<int64_t>(ceilf(max_x)) + margin;
  const int64_t y1 = static_cast<int64_t>(ceilf(max_y)) + margin;
  box_out->x0 = x0 > 0 ? x0 : 0;
  box_out->y0 = y0 > 0 ? y0 : 0;
  box_out->x1 = x1 < width ? x1 : width;
  box_out->y1 = y1 < height ? y1 : height;
  return (box_out->x0 < box_out->x1 && box_out->y0 < box_out->y1) ? 1 : 0;
}

// Splits a byte offset into a row and a column at two bytes per pixel: offset 6420 with pitch 1280
// gives row 5 and column 10. The box moves by both amounts.
int64_t cpu_polygon_to_surface(polygon_box_t *box, int64_t offset, int64_t pitch) {
  // Avoids dividing by zero; the box stays where it is and the offset comes back unchanged.
  if (pitch <= 0) return offset;
  const int64_t row = offset / pitch;
  const int64_t column = (offset % pitch) / 2;
  if (box != nullptr) {
    box->x0 += column;
    box->x1 += column;
    box->y0 += row;
    box->y1 += row;
  }
  return row;
}

// Only the first anomaly found is reported, so bad dimensions hide a null resource, which in turn
// hides a stale generation.
int32_t texture_anomaly(uint32_t resource, uint32_t generation, uint32_t current_generation, int32_t width,
                        int32_t height, int32_t dirty_without_upload) {
  if (width < 1 || width > 8192 || height < 1 || height > 8192) return TEXTURE_INVALID_DIMENSIONS;
  if (resource == 0) return TEXTURE_NULL_RESOURCE;
  if (generation != current_generation) return TEXTURE_STALE_GENERATION;
  if (dirty_without_upload) return TEXTURE_DIRTY_WITHOUT_UPLOAD;
  return TEXTURE_OK;
}

// The limit grows with the square of the height above 480: 960 gives a ratio of 2 and a limit of
// -200. Smaller heights keep -50.
float planar_gradient_limit(float height) {
  const float ratio = height / 480.0f;
  return ratio > 1.0f ? -50.0f * ratio * ratio : -50.0f;
}

// Walks the ring from the newest call to the oldest. If the game calls watched method A and A
// calls watched method B, the entry for B is skipped and the entry for A yields the game's
// address.
uint32_t icall_ring_caller(const uint32_t *targets, const uint32_t *froms, uint32_t count, uint32_t size,
                           const uint32_t *list, uint32_t list_count) {
  if (targets == nullptr || froms == nullptr || list == nullptr || size == 0) return 0;
  // count is the running total of calls, not the fill level, so it may exceed size. Limiting the
  // walk to the smaller value keeps count - i from going below zero and visits no entry twice.
  const uint32_t walk = count < size ? count : size;
  for (uint32_t i = 1; i <= walk; ++i) {
    // With size 8 and count 10, the walk starts at entry 1, passes 0 and 7, and ends at 2.
    const uint32_t entry = (count - i) % size;
    if (!in_list(list, list_count, targets[entry])) continue;
    // A call between two watched methods is a wrapper; the game's call is further back.
    if (!in_list(list, list_count, froms[entry])) return froms[entry];
  }
  return 0;
}
