// Decisions for processor access to render targets: whether the GPU's pixels must be read back
// first and why, which game function really asked, where a CPU-drawn polygon lands, and what a
// texture record's state means. Rules that depend on the running game function take the
// edition's address table (rules_gva.h).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum readback_reason_t {
  READBACK_LOCK_READ = 0,
  READBACK_LOCK_WRITE = 1,
  READBACK_GETDC = 2,
  READBACK_PIXEL_CALIBRATION = 3,
  READBACK_BLT_SOURCE = 4,
  READBACK_FRONT_BUFFER = 5,
  READBACK_OTHER = 6,
} readback_reason_t;

// The word of a reason ("READBACK_LOCK_READ" ...), "?" for any other value.
const char *readback_reason_name(int32_t reason);

typedef enum texture_anomaly_t {
  TEXTURE_OK = 0,
  TEXTURE_NULL_RESOURCE = 1,
  TEXTURE_STALE_GENERATION = 2,
  TEXTURE_INVALID_DIMENSIONS = 3,
  TEXTURE_DIRTY_WITHOUT_UPLOAD = 4,
} texture_anomaly_t;

// The text of an anomaly ("ok", "null resource" ...), "?" for any other value.
const char *texture_anomaly_name(int32_t anomaly);

// Kinds of processor access to a surface.
typedef enum target_access_t {
  ACCESS_LOCK = 0,
  ACCESS_GETDC = 1,
  ACCESS_BLT_SOURCE = 2,
  ACCESS_NO_PIXELS = 3,
  ACCESS_FRONT_BUFFER = 4,
} target_access_t;

// The word of an access kind ("lock", "getdc" ...), "?" for any other value.
const char *target_access_name(int32_t kind);

#define RULES_DDLOCK_WRITEONLY 0x20u
#define RULES_DDLOCK_DISCARDCONTENTS 0x2000u

// 1 when the function is one of the game's pixel-format calibration routines (slots 115-117),
// which read back what they drew.
int32_t is_pixel_calibration_caller(uint32_t function, const uint32_t *gva);
// Why an access reads back, for the log.
int32_t readback_classify(int32_t kind, int32_t reads, uint32_t caller, const uint32_t *gva);
// 1 when the access must first read the GPU's pixels back; forced is the caller's own demand
// for the one game function that reads only on request.
int32_t target_access_reads(int32_t kind, uint32_t lock_flags, uint32_t caller, int32_t forced,
                            const uint32_t *gva);
// 1 when no "Safemode" value is stored (stored is 0): the host then answers the value itself.
int32_t safemode_value_virtual(int32_t stored);

// The index (0-18) of a UK 1.0.116 polygon routine that only stores pixels, else -1.
int32_t cpu_polygon_store_only_caller(uint32_t function);
// The span routine a UK 1.0.116 polygon routine uses, 0 for any other address.
uint32_t cpu_polygon_span(uint32_t function);

// A half-open pixel rectangle.
typedef struct polygon_box_t {
  int64_t x0, y0, x1, y1;
} polygon_box_t;

// 1 when the polygon's bounding box, widened by margin and clipped to width x height, is not
// empty; 0 (box untouched) for no vertices or a coordinate out of +-1,000,000.
int32_t cpu_polygon_box(const float *xs, const float *ys, uint32_t count, int64_t width, int64_t height,
                        int64_t margin, polygon_box_t *box_out);
// Moves the box by the column and row of a byte offset into a 16-bit surface of the pitch and
// returns the row; with pitch <= 0 nothing moves and the offset is returned.
int64_t cpu_polygon_to_surface(polygon_box_t *box, int64_t offset, int64_t pitch);

// What is wrong with a texture record, 0 when nothing.
int32_t texture_anomaly(uint32_t resource, uint32_t generation, uint32_t current_generation, int32_t width,
                        int32_t height, int32_t dirty_without_upload);
// The planar gradient limit for a surface height.
float planar_gradient_limit(float height);

// The call site of the newest indirect call into a listed target made from outside the list,
// walking the trace rings (size entries, count calls so far) from the newest; 0 when none.
uint32_t icall_ring_caller(const uint32_t *targets, const uint32_t *froms, uint32_t count, uint32_t size,
                           const uint32_t *list, uint32_t list_count);

#ifdef __cplusplus
}
#endif
