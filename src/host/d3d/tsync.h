// CPU/GPU pixel synchronisation of render targets. A target's pixels live twice: in the game's
// RGB565 surface and in the GPU's scene image. A small record per target says where the valid
// pixels are; every event of the target's life turns into an action code telling the caller
// what to copy, fill, read back or upload first. The row and box operations those actions are
// built from sit here too: comparing the surface with a shadow copy of the last synchronised
// pixels, turning changed texels into an overlay, filling boxes, claiming 32 x 32 tiles and
// merging pending boxes. Nothing allocates; the records are plain fields of the render target.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "d3dt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Location bits.
enum { TSYNC_CPU = 1, TSYNC_GPU = 2 };

// Action codes, performed by the caller in this order.
enum {
  TSYNC_PUSH = 0x01,          // put the CPU's pending boxes onto the GPU image as overlays
  TSYNC_UPLOAD = 0x02,        // upload the whole surface to the GPU image
  TSYNC_READ_BACK = 0x04,     // read the GPU image into the surface and its shadow
  TSYNC_COPY_FRONT = 0x08,    // copy the front surface into the surface and its shadow
  TSYNC_FILL_UNIFORM = 0x10,  // fill the surface and its shadow with the uniform colour
  TSYNC_MARK_BOX = 0x20,      // fill the locked box of both with the marker colour
  TSYNC_MARK_ALL = 0x40,      // fill the whole surface and its shadow with the marker colour
};

// The marker colour, RGB565.
enum { TSYNC_MARKER = 0xF81F };

// The sync record of one render target.
typedef struct tsync_t {
  uint32_t location;        // TSYNC_CPU | TSYNC_GPU
  uint32_t cpu_written;     // the game wrote the surface since the last synchronisation
  uint32_t uniform;         // the GPU image is one colour
  uint32_t uniform_colour;  // that colour, RGB565
  uint32_t whole;           // the CPU surface holds nothing useful anywhere
  uint32_t fetched;         // an access made the CPU copy valid
  uint32_t front_current;   // after a flip, the front surface holds the current picture
} tsync_t;

// The record before a lock whose effect may be undone, and the access code of that lock.
typedef struct tsync_snapshot_t {
  uint32_t code;
  tsync_t record;
} tsync_snapshot_t;

// Up to 8 boxes the CPU changed and the GPU has not seen.
enum { TSYNC_PENDING_MAX = 8 };
typedef struct d3dt_dirty_t {
  d3dt_box_t boxes[TSYNC_PENDING_MAX];
  uint32_t count;
} d3dt_dirty_t;

// Tiles of 32 x 32 texels claimed by software polygons; targets up to 8192 x 8192.
enum { TSYNC_TILE = 32, TSYNC_TILES_ACROSS = 256 };
typedef struct tsync_tiles_t {
  uint32_t width, height;
  uint32_t tiles_x, tiles_y;
  d3dt_box_t claimed;                                         // bounding box of the claimed tiles
  uint8_t bits[TSYNC_TILES_ACROSS * TSYNC_TILES_ACROSS / 8];  // bit ty x 256 + tx
} tsync_tiles_t;

// "none", "CPU", "GPU" or "CPU+GPU" for the low two bits.
const char *tsync_location_name(uint32_t location);

// --- Events.

// A render target is set up: the CPU holds its pixels, nothing useful yet.
void tsync_attach(tsync_t *s);
// The game wrote the surface.
void tsync_cpu_wrote(tsync_t *s);
// PUSH when the CPU wrote and the GPU image is valid.
uint32_t tsync_cpu_flush(tsync_t *s);
// The CPU is about to use the surface; deferred when the access will not read the old pixels.
uint32_t tsync_cpu_access(tsync_t *s, bool deferred);
// tsync_cpu_access for a lock that may turn out to change nothing: returns the PUSH part, keeps
// the record as it was after it in the snapshot and the rest of the code in the snapshot's code.
uint32_t tsync_lock_deferred(tsync_t *s, bool deferred, tsync_snapshot_t *snapshot);
// The lock changed pixels: the snapshot's code, which is then zeroed.
uint32_t tsync_lock_touched(tsync_snapshot_t *snapshot);
// The lock changed nothing: the record as it was before the access.
void tsync_lock_untouched(tsync_t *s, tsync_snapshot_t *snapshot);
// The GPU is about to draw into the target.
uint32_t tsync_gpu_draw(tsync_t *s);
// The whole target was cleared on the GPU (a partial clear is a draw).
void tsync_gpu_clear(tsync_t *s, uint16_t colour565);
// The target is presented from the GPU.
uint32_t tsync_present(tsync_t *s);
// Whether a present takes the GPU path.
bool tsync_presents_gpu(const tsync_t *s);
// After a flip of a GPU-valid buffer.
void tsync_flipped(tsync_t *s);
// The front surface changed or no longer has the target's size.
void tsync_front_changed(tsync_t *s);
// The GPU image is given up; the code brings the CPU copy up to date first.
uint32_t tsync_gpu_release(tsync_t *s);
// The GPU image was lost with the renderer.
void tsync_gpu_gone(tsync_t *s);

// --- Rows of RGB565 texels.

// False when equal; else the first differing texel and one past the last.
bool d3dt_row_span(const uint16_t *row, const uint16_t *shadow, uint32_t count, uint32_t *out_first,
                   uint32_t *out_end);
// Texels equal to the reference become 0, the others their BGRA; the number of those.
uint32_t d3dt_overlay_row(const uint16_t *row, const uint16_t *reference, uint32_t count, uint32_t *out);
// As d3dt_overlay_row against the shadow, which takes each changed texel; black_counter gains the
// changed texels that are now 0.
uint32_t d3dt_overlay_row_sync(const uint16_t *row, uint16_t *shadow, uint32_t count, uint32_t *out,
                               uint64_t *black_counter);
// Texels 0 in row and not 0 in the reference.
uint32_t d3dt_black_over_content(const uint16_t *row, const uint16_t *reference, uint32_t count);
// Whether the row's centre, scaled, lands on a texel edge: size != 0 and scale x (2 row + 1) a
// multiple of 2 size.
bool d3dt_row_on_texel_edge(uint32_t row, uint32_t scale, uint32_t size);

// --- Boxes.

bool d3dt_rect_empty(const d3dt_box_t *box);
// acc grows to cover box; an empty acc becomes it; an empty box changes nothing.
void d3dt_rect_union(d3dt_box_t *acc, const d3dt_box_t *box);
// Overlapping or at most one texel apart on each axis.
bool d3dt_rects_near(const d3dt_box_t *a, const d3dt_box_t *b);
// (x, y, w, h) clipped to the "from" size and scaled outwards to the "to" size; the zero box when
// empty or a "from" size is 0.
void d3dt_scale_rect(d3dt_box_t *out, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t from_width,
                     uint32_t from_height, uint32_t to_width, uint32_t to_height);
// The box grown by one texel on each side the surface allows.
void d3dt_overlay_upload_rect(d3dt_box_t *out, const d3dt_box_t *box, uint32_t width, uint32_t height);
// Adds a box to the pending boxes, merging near or mostly overlapping ones; never more than 8.
void d3dt_dirty_add(d3dt_dirty_t *list, const d3dt_box_t *box);

// --- Surface and shadow boxes (surface rows pitch bytes apart, shadow rows width texels apart,
// boxes clipped by the caller).

void tsync_fill(void *surface, size_t pitch, uint16_t *shadow, uint32_t width, const d3dt_box_t *box,
                uint16_t colour);
// Texels of the box the CPU left alone (surface equal to shadow) take the source's texel in both.
void tsync_fill_unwritten(void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const uint16_t *source, size_t source_stride);
// Bounding box of the changed texels inside box; true when not empty.
bool tsync_changed_box(const void *surface, size_t pitch, const uint16_t *shadow, uint32_t width,
                       const d3dt_box_t *box, d3dt_box_t *out);
// The same inside claimed tiles only; without tiles, tsync_changed_box.
bool tsync_changed_box_in(const void *surface, size_t pitch, const uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const tsync_tiles_t *tiles, d3dt_box_t *out);
// The box as an overlay (box-width rows of BGRA, unchanged texels 0); the shadow takes the
// changes. counters[0] gains the changed texels, counters[1] those that became black.
void tsync_overlay_box(const void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                       const d3dt_box_t *box, uint32_t *out, uint64_t counters[2]);
// The same inside claimed tiles; texels of unclaimed tiles are 0 in out.
void tsync_overlay_box_in(const void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const tsync_tiles_t *tiles, uint32_t *out,
                          uint64_t counters[2]);

// --- Tiles.

// Clears the map for a target; true when both sizes are at most 8192 (the map covers it).
bool tsync_tiles_reset(tsync_tiles_t *tiles, uint32_t width, uint32_t height);
void tsync_tiles_claim_all(tsync_tiles_t *tiles);
bool tsync_tile_claimed(const tsync_tiles_t *tiles, uint32_t tx, uint32_t ty);
// The box limited to the claimed box.
void tsync_tiles_clip(d3dt_box_t *out, const tsync_tiles_t *tiles, const d3dt_box_t *box);
// Claims the tiles under a box; callback(target, run) once per run of newly claimed tiles of a tile
// row, the run clipped to the target.
typedef void (*tsync_claim_fn)(void *target, const d3dt_box_t *run);
void tsync_tiles_claim(tsync_tiles_t *tiles, const d3dt_box_t *box, tsync_claim_fn callback, void *target);

#ifdef __cplusplus
}
#endif
