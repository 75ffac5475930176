// CPU/GPU pixel synchronisation: the sync record's events, rows, boxes and tiles.
#include "tsync.h"

#include <algorithm>
#include <cstring>

#include "d3dt_texture.h"

namespace {

// Decides what must be copied between a surface's CPU pixels and its GPU side, and does the texel
// work on the CPU side. The tsync_ event functions only update a record and return step codes,
// which the caller has to carry out. CPU writes are found by comparing the surface with a shadow,
// the pixels as last synchronised: tsync_changed_box bounds the differences, and tsync_overlay_box
// converts them and updates the shadow. A tile map can limit both to claimed tiles, and a short
// list of merged boxes collects dirty areas.
constexpr uint32_t k_group = 8;  // texels compared or converted at once

bool has(const tsync_t *s, uint32_t bit) {
  return (s->location & bit) != 0;
}

// The PUSH step every CPU access starts with.
uint32_t flush_step(tsync_t *s) {
  uint32_t code = 0;
  if (s->cpu_written && has(s, TSYNC_GPU)) {
    code = TSYNC_PUSH;
    // Pushed CPU pixels end the single colour, so a later access must not refill the surface with
    // it.
    s->uniform = 0;
  }
  s->cpu_written = 0;
  return code;
}

// The rest of a CPU access once the PUSH step is done.
uint32_t access_step(tsync_t *s, bool deferred) {
  // The sources below are tried in a fixed order: a known colour, then the front copy, and a
  // read-back only when neither will do.
  if (has(s, TSYNC_CPU)) return 0;
  uint32_t code;
  if (s->uniform) {
    code = TSYNC_FILL_UNIFORM;
  } else if (s->front_current) {
    code = TSYNC_COPY_FRONT;
  } else if (deferred) {
    // The access overwrites what it touches: mark instead of reading back; the CPU copy stays
    // invalid outside what the game writes.
    code = s->whole ? TSYNC_MARK_ALL : TSYNC_MARK_BOX;
    s->whole = 0;
    s->fetched = 0;
    return code;
  } else {
    code = TSYNC_READ_BACK;
  }
  // The GPU bit stays, so both sides now count as current, and a later CPU write needs only a
  // PUSH.
  s->location |= TSYNC_CPU;
  s->whole = 0;
  s->fetched = 1;
  return code;
}

int64_t area(const d3dt_box_t &b) {
  return (b.x1 - b.x0) * (b.y1 - b.y0);
}

// Both boxes must be non-empty: joining (0, 0, 0, 0) with (10, 10, 20, 20) would give (0, 0, 20,
// 20). d3dt_rect_union tests for that first.
d3dt_box_t bounds(const d3dt_box_t &a, const d3dt_box_t &b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// pitch counts bytes, so it is added before the cast to 16-bit texels; shadows are instead indexed
// by width in texels.
const uint16_t *surface_row(const void *surface, size_t pitch, int64_t y) {
  return reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(surface) +
                                            static_cast<size_t>(y) * pitch);
}

uint16_t *surface_row(void *surface, size_t pitch, int64_t y) {
  return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(surface) + static_cast<size_t>(y) * pitch);
}

bool chunk_equal(const uint16_t *a, const uint16_t *b) {
  return std::memcmp(a, b, k_group * sizeof *a) == 0;
}

// Most rows of an overlay are unchanged: one comparison settles them, and their texels become 0.
bool rows_equal(const uint16_t *row, const uint16_t *other, uint32_t count, uint32_t *out) {
  if (std::memcmp(row, other, count * sizeof *row) != 0) return false;
  std::fill_n(out, count, 0u);
  return true;
}

// Calls run(x0, x1, claimed) for the runs of equal claim state of row y between x0 and x1, split
// at tile edges.
template <typename Run>
void claim_runs(const tsync_tiles_t *tiles, int64_t y, int64_t x0, int64_t x1, Run run) {
  const uint32_t ty = static_cast<uint32_t>(y / TSYNC_TILE);
  int64_t x = x0;
  while (x < x1) {
    const bool claimed = tsync_tile_claimed(tiles, static_cast<uint32_t>(x / TSYNC_TILE), ty);
    int64_t end = std::min(x1, (x / TSYNC_TILE + 1) * TSYNC_TILE);
    while (end < x1 && tsync_tile_claimed(tiles, static_cast<uint32_t>(end / TSYNC_TILE), ty) == claimed) {
      end = std::min(x1, end + TSYNC_TILE);
    }
    run(x, end, claimed);
    x = end;
  }
}

}  // namespace

extern "C" {

const char *tsync_location_name(uint32_t location) {
  static const char *const names[] = {"none", "CPU", "GPU", "CPU+GPU"};
  // The mask keeps the index within the four names whatever other bits are set.
  return names[location & 3];
}

void tsync_attach(tsync_t *s) {
  *s = {};
  s->location = TSYNC_CPU;
  s->whole = 1;
}

void tsync_cpu_wrote(tsync_t *s) {
  // Only notes the write; the PUSH comes out of the next flush, access, draw or present.
  s->cpu_written = 1;
}

uint32_t tsync_cpu_flush(tsync_t *s) {
  return flush_step(s);
}

uint32_t tsync_cpu_access(tsync_t *s, bool deferred) {
  // The flush has to come first because access_step reads uniform, which a PUSH clears. In the
  // other order, a fill could be requested over pixels the CPU has just written.
  const uint32_t code = flush_step(s);
  return code | access_step(s, deferred);
}

uint32_t tsync_lock_deferred(tsync_t *s, bool deferred, tsync_snapshot_t *snapshot) {
  const uint32_t code = flush_step(s);
  // The record is saved after the flush and before the access step. Undoing the lock therefore
  // takes back the access but not the PUSH, which has already been handed to the caller.
  snapshot->record = *s;
  snapshot->code = access_step(s, deferred);
  return code;
}

uint32_t tsync_lock_touched(tsync_snapshot_t *snapshot) {
  const uint32_t code = snapshot->code;
  // Clearing the code makes the access step come out once; a second touch returns 0.
  snapshot->code = 0;
  return code;
}

// Restores the entire record, so any other event noted since the lock is undone as well.
void tsync_lock_untouched(tsync_t *s, tsync_snapshot_t *snapshot) {
  *s = snapshot->record;
  snapshot->code = 0;
}

uint32_t tsync_gpu_draw(tsync_t *s) {
  uint32_t code;
  if (has(s, TSYNC_GPU)) {
    // With a GPU copy present only the CPU's changes are pushed; without one the CPU copy is
    // uploaded, which already contains those changes.
    code = s->cpu_written ? TSYNC_PUSH : 0;
  } else {
    code = has(s, TSYNC_CPU) ? TSYNC_UPLOAD : 0;
    s->whole = 0;
  }
  s->location = TSYNC_GPU;
  // The draw makes the GPU the only holder of current pixels, so every shortcut for refilling the
  // CPU copy lapses.
  s->cpu_written = s->uniform = s->fetched = s->front_current = 0;
  return code;
}

void tsync_gpu_clear(tsync_t *s, uint16_t colour565) {
  s->location = TSYNC_GPU;
  s->uniform = 1;
  s->uniform_colour = colour565;
  s->whole = 1;
  // Pending CPU writes are dropped without a PUSH, since the clear covers them.
  s->cpu_written = s->fetched = s->front_current = 0;
}

uint32_t tsync_present(tsync_t *s) {
  // Returning before flush_step leaves cpu_written set when the GPU holds nothing, so the note is
  // not lost.
  if (!has(s, TSYNC_GPU)) return 0;
  return flush_step(s);
}

bool tsync_presents_gpu(const tsync_t *s) {
  return has(s, TSYNC_GPU);
}

void tsync_flipped(tsync_t *s) {
  if (!has(s, TSYNC_GPU)) return;
  // Must be read before the location changes on the next line. If the CPU copy was current at the
  // flip, the next access can use TSYNC_COPY_FRONT in place of a read-back.
  s->front_current = has(s, TSYNC_CPU) ? 1 : 0;
  s->location = TSYNC_GPU;
  s->whole = 1;
  s->fetched = 0;
}

void tsync_front_changed(tsync_t *s) {
  s->front_current = 0;
}

uint32_t tsync_gpu_release(tsync_t *s) {
  uint32_t code = 0;
  // Work is needed only when the GPU is the sole holder; if the CPU copy is current too, the GPU
  // side can be dropped with code 0.
  if (s->location == TSYNC_GPU) {
    code = s->cpu_written ? TSYNC_PUSH : 0;
    code += s->uniform ? TSYNC_FILL_UNIFORM : s->front_current ? TSYNC_COPY_FRONT : TSYNC_READ_BACK;
  }
  s->location = TSYNC_CPU;
  s->whole = 1;
  s->cpu_written = s->uniform = s->fetched = s->front_current = 0;
  return code;
}

void tsync_gpu_gone(tsync_t *s) {
  if (has(s, TSYNC_CPU)) {
    // The CPU copy is current, so it simply becomes the only one.
    s->location = TSYNC_CPU;
    s->uniform = 0;
  } else {
    // Nothing survives: the next access fills the surface black.
    s->location = TSYNC_GPU;
    // Marking the surface as one colour held by the GPU makes access_step choose
    // TSYNC_FILL_UNIFORM, so no read-back from the lost side is asked for.
    s->uniform = 1;
    s->uniform_colour = 0;
  }
  s->cpu_written = s->fetched = s->front_current = 0;
  s->whole = 1;
}

bool d3dt_row_span(const uint16_t *row, const uint16_t *shadow, uint32_t count, uint32_t *out_first,
                   uint32_t *out_end) {
  // This test also protects the loops below: they have no end check of their own and rely on at
  // least one texel differing. A count of 0 returns false here.
  if (std::memcmp(row, shadow, count * sizeof *row) == 0) return false;
  uint32_t first = 0;
  while (first + k_group <= count && chunk_equal(row + first, shadow + first)) first += k_group;
  while (row[first] == shadow[first]) ++first;
  // The end is exclusive. With 20 texels differing at 9 and 12, first goes 0, 8, 9; the group 12
  // to 19 differs, so end steps down singly from 20 to 13.
  uint32_t end = count;
  while (end >= first + k_group && chunk_equal(row + end - k_group, shadow + end - k_group)) end -= k_group;
  while (row[end - 1] == shadow[end - 1]) --end;
  *out_first = first;
  *out_end = end;
  return true;
}

uint32_t d3dt_overlay_row(const uint16_t *row, const uint16_t *reference, uint32_t count, uint32_t *out) {
  if (rows_equal(row, reference, count, out)) return 0;
  uint32_t changed = 0, i = 0;
  // Whole groups of 8 come first, then single texels: a row of 20 has two groups and 4 texels left
  // for the last loop.
  for (; i + k_group <= count; i += k_group) {
    if (chunk_equal(row + i, reference + i)) {
      std::fill_n(out + i, k_group, 0u);
      continue;
    }
    for (uint32_t k = i; k < i + k_group; ++k) {
      const bool differs = row[k] != reference[k];
      out[k] = differs ? d3dt_rgb565_to_bgra(row[k]) : 0;
      changed += differs;
    }
  }
  for (; i < count; ++i) {
    const bool differs = row[i] != reference[i];
    out[i] = differs ? d3dt_rgb565_to_bgra(row[i]) : 0;
    changed += differs;
  }
  return changed;
}

// Like d3dt_overlay_row, but it also copies each changed texel into the shadow, so a second call
// on an unchanged row returns 0 and writes only zeros.
uint32_t d3dt_overlay_row_sync(const uint16_t *row, uint16_t *shadow, uint32_t count, uint32_t *out,
                               uint64_t *black_counter) {
  if (rows_equal(row, shadow, count, out)) return 0;
  uint32_t changed = 0;
  uint64_t black = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % k_group == 0 && i + k_group <= count && chunk_equal(row + i, shadow + i)) {
      std::fill_n(out + i, k_group, 0u);
      // Together with the loop's own step this moves on by 8, to the start of the next group.
      i += k_group - 1;
      continue;
    }
    if (row[i] == shadow[i]) {
      out[i] = 0;
      continue;
    }
    out[i] = d3dt_rgb565_to_bgra(row[i]);
    shadow[i] = row[i];
    ++changed;
    // Counts changed texels whose new value is 0, a subset of those in changed.
    black += row[i] == 0;
  }
  *black_counter += black;
  return changed;
}

uint32_t d3dt_black_over_content(const uint16_t *row, const uint16_t *reference, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n += row[i] == 0 && reference[i] != 0;
  return n;
}

bool d3dt_row_on_texel_edge(uint32_t row, uint32_t scale, uint32_t size) {
  if (size == 0) return false;
  // Tests whether the row's centre, (row + 0.5) x scale / size, is a whole number, using integers
  // so no rounding interferes. For scale 480 and size 720, row 1 gives 480 x 3 % 1440 = 0, that is
  // position 1.0.
  return uint64_t{scale} * (2 * uint64_t{row} + 1) % (2 * uint64_t{size}) == 0;
}

bool d3dt_rect_empty(const d3dt_box_t *box) {
  return box->x0 >= box->x1 || box->y0 >= box->y1;
}

void d3dt_rect_union(d3dt_box_t *acc, const d3dt_box_t *box) {
  if (d3dt_rect_empty(box)) return;
  *acc = d3dt_rect_empty(acc) ? *box : bounds(*acc, *box);
}

bool d3dt_rects_near(const d3dt_box_t *a, const d3dt_box_t *b) {
  // True for boxes that overlap, touch, or leave a gap of one texel: an x1 of 10 is near an x0 of
  // 11 but not of 12. Corners count too.
  return b->x1 >= a->x0 - 1 && a->x1 >= b->x0 - 1 && b->y1 >= a->y0 - 1 && a->y1 >= b->y0 - 1;
}

void d3dt_scale_rect(d3dt_box_t *out, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t from_width,
                     uint32_t from_height, uint32_t to_width, uint32_t to_height) {
  *out = {0, 0, 0, 0};
  if (from_width == 0 || from_height == 0) return;
  const int64_t fw = from_width, fh = from_height, tw = to_width, th = to_height;
  // Clipping at 0 also keeps the coordinates non-negative, so the integer divisions afterwards
  // round down. The low edges round down and the high edges up: columns 1 to 2 scaled from 640 to
  // 800 become 1 to 3.
  const d3dt_box_t c = {std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min(x + w, fw),
                        std::min(y + h, fh)};
  if (d3dt_rect_empty(&c)) return;
  *out = {c.x0 * tw / fw, c.y0 * th / fh, (c.x1 * tw + fw - 1) / fw, (c.y1 * th + fh - 1) / fh};
}

// Adds a margin of one texel on each side, except where the box already reaches the edge: columns
// 0 to 10 of a wider target become 0 to 11.
void d3dt_overlay_upload_rect(d3dt_box_t *out, const d3dt_box_t *box, uint32_t width, uint32_t height) {
  *out = {box->x0 > 0 ? box->x0 - 1 : box->x0, box->y0 > 0 ? box->y0 - 1 : box->y0,
          box->x1 < width ? box->x1 + 1 : box->x1, box->y1 < height ? box->y1 + 1 : box->y1};
}

void d3dt_dirty_add(d3dt_dirty_t *list, const d3dt_box_t *box) {
  if (d3dt_rect_empty(box)) return;
  d3dt_box_t r = *box;
  // Absorbs box i into r and fills its slot with the last box. The list shrinks and changes order,
  // so the caller must stop its scan afterwards.
  const auto take = [list, &r](uint32_t i) {
    r = bounds(r, list->boxes[i]);
    list->boxes[i] = list->boxes[--list->count];
  };
  for (;;) {
    bool merged = false;
    for (uint32_t i = 0; i < list->count; ++i) {
      const d3dt_box_t &b = list->boxes[i];
      // Near boxes merge, and so do boxes whose union wastes at most a fifth of its area.
      if (d3dt_rects_near(&r, &b) || 5 * (area(r) + area(b)) >= 4 * area(bounds(r, b))) {
        take(i);
        merged = true;
        break;
      }
    }
    // The grown box may now be near boxes it passed before, so the scan restarts. Each merge
    // removes a box, so this ends.
    if (merged) continue;
    if (list->count < TSYNC_PENDING_MAX) {
      list->boxes[list->count++] = r;
      return;
    }
    uint32_t best = 0;
    int64_t best_growth = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
      // With the list full, the box that grows least by taking in r is merged. This frees a slot,
      // so the next pass can store the result or merge it further.
      const int64_t growth = area(bounds(r, list->boxes[i])) - area(list->boxes[i]);
      if (i == 0 || growth < best_growth) {
        best = i;
        best_growth = growth;
      }
    }
    take(best);
  }
}

void tsync_fill(void *surface, size_t pitch, uint16_t *shadow, uint32_t width, const d3dt_box_t *box,
                uint16_t colour) {
  if (d3dt_rect_empty(box)) return;
  const size_t n = static_cast<size_t>(box->x1 - box->x0);
  for (int64_t y = box->y0; y < box->y1; ++y) {
    std::fill_n(surface_row(surface, pitch, y) + box->x0, n, colour);
    // The shadow gets the same colour, or the fill would later look like a CPU write to
    // tsync_changed_box.
    std::fill_n(shadow + static_cast<size_t>(y) * width + box->x0, n, colour);
  }
}

void tsync_fill_unwritten(void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const uint16_t *source, size_t source_stride) {
  if (d3dt_rect_empty(box)) return;
  for (int64_t y = box->y0; y < box->y1; ++y) {
    uint16_t *row = surface_row(surface, pitch, y) + box->x0;
    uint16_t *sh = shadow + static_cast<size_t>(y) * width + box->x0;
    const uint16_t *src = source + static_cast<size_t>(y - box->y0) * source_stride;
    for (int64_t x = 0; x < box->x1 - box->x0; ++x) {
      // A texel equal to its shadow counts as unwritten and takes the source texel in both places.
      // Others keep their value and their difference, so a later overlay still finds them.
      if (row[x] == sh[x]) row[x] = sh[x] = src[x];
    }
  }
}

bool tsync_changed_box(const void *surface, size_t pitch, const uint16_t *shadow, uint32_t width,
                       const d3dt_box_t *box, d3dt_box_t *out) {
  return tsync_changed_box_in(surface, pitch, shadow, width, box, nullptr, out);
}

// The box is not clipped here, so it must lie within the surface and shadow. out is left alone
// when nothing changed.
bool tsync_changed_box_in(const void *surface, size_t pitch, const uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const tsync_tiles_t *tiles, d3dt_box_t *out) {
  d3dt_box_t found = {0, 0, 0, 0};
  if (!d3dt_rect_empty(box)) {
    for (int64_t y = box->y0; y < box->y1; ++y) {
      const uint16_t *row = surface_row(surface, pitch, y);
      const uint16_t *sh = shadow + static_cast<size_t>(y) * width;
      const auto span = [&](int64_t x0, int64_t x1) {
        uint32_t first, end;
        if (!d3dt_row_span(row + x0, sh + x0, static_cast<uint32_t>(x1 - x0), &first, &end)) return;
        // d3dt_row_span counts from the start of its run, so x0 is added back to get surface
        // columns.
        const d3dt_box_t changed = {x0 + first, y, x0 + end, y + 1};
        d3dt_rect_union(&found, &changed);
      };
      // Without a tile map the full width of the box is compared.
      if (!tiles) {
        span(box->x0, box->x1);
        continue;
      }
      claim_runs(tiles, y, box->x0, box->x1, [&](int64_t x0, int64_t x1, bool claimed) {
        if (claimed) span(x0, x1);
      });
    }
  }
  if (d3dt_rect_empty(&found)) return false;
  *out = found;
  return true;
}

void tsync_overlay_box(const void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                       const d3dt_box_t *box, uint32_t *out, uint64_t counters[2]) {
  tsync_overlay_box_in(surface, pitch, shadow, width, box, nullptr, out, counters);
}

void tsync_overlay_box_in(const void *surface, size_t pitch, uint16_t *shadow, uint32_t width,
                          const d3dt_box_t *box, const tsync_tiles_t *tiles, uint32_t *out,
                          uint64_t counters[2]) {
  if (d3dt_rect_empty(box)) return;
  const int64_t box_width = box->x1 - box->x0;
  for (int64_t y = box->y0; y < box->y1; ++y) {
    const uint16_t *row = surface_row(surface, pitch, y);
    uint16_t *sh = shadow + static_cast<size_t>(y) * width;
    // out is packed to the width of the box. Taking off x0 lets dst use the same column numbers as
    // row and sh: column x0 lands on the first texel of the output row.
    uint32_t *dst = out + static_cast<size_t>(y - box->y0) * box_width - box->x0;
    const auto convert = [&](int64_t x0, int64_t x1, bool claimed) {
      const uint32_t n = static_cast<uint32_t>(x1 - x0);
      if (!claimed) {
        // Unclaimed tiles give zeros without a look at the surface, and their shadow stays as it
        // was.
        std::fill_n(dst + x0, n, 0u);
        return;
      }
      counters[0] += d3dt_overlay_row_sync(row + x0, sh + x0, n, dst + x0, &counters[1]);
    };
    if (tiles) {
      claim_runs(tiles, y, box->x0, box->x1, convert);
    } else {
      convert(box->x0, box->x1, true);
    }
  }
}

bool tsync_tiles_reset(tsync_tiles_t *tiles, uint32_t width, uint32_t height) {
  std::memset(tiles->bits, 0, sizeof tiles->bits);
  tiles->claimed = {0, 0, 0, 0};
  tiles->width = width;
  tiles->height = height;
  // Rounded up, so a partly covered tile at the right or bottom edge counts as a tile.
  tiles->tiles_x = (width + TSYNC_TILE - 1) / TSYNC_TILE;
  tiles->tiles_y = (height + TSYNC_TILE - 1) / TSYNC_TILE;
  // The map is set up either way; false tells the caller that the target is larger than 8192 on
  // some side.
  return width <= 8192 && height <= 8192;
}

void tsync_tiles_claim_all(tsync_tiles_t *tiles) {
  std::memset(tiles->bits, 0xFF, sizeof tiles->bits);
  tiles->claimed = {0, 0, tiles->width, tiles->height};
}

bool tsync_tile_claimed(const tsync_tiles_t *tiles, uint32_t tx, uint32_t ty) {
  if (tx >= TSYNC_TILES_ACROSS || ty >= TSYNC_TILES_ACROSS) return false;
  // Bits run row by row, eight to a byte: bit 13 is bit 5 of byte 1.
  const uint32_t bit = ty * TSYNC_TILES_ACROSS + tx;
  return (tiles->bits[bit / 8] >> (bit % 8) & 1) != 0;
}

// Clips to the bounding box of all claims, which may include unclaimed tiles. If the two do not
// meet, the far edge is raised to the near one: columns 0 to 10 against claims from 20 to 30 give
// 20 to 20, an empty box and not an inverted one.
void tsync_tiles_clip(d3dt_box_t *out, const tsync_tiles_t *tiles, const d3dt_box_t *box) {
  const d3dt_box_t &c = tiles->claimed;
  const int64_t x0 = std::max(box->x0, c.x0), y0 = std::max(box->y0, c.y0);
  *out = {x0, y0, std::max(std::min(box->x1, c.x1), x0), std::max(std::min(box->y1, c.y1), y0)};
}

void tsync_tiles_claim(tsync_tiles_t *tiles, const d3dt_box_t *box, tsync_claim_fn callback, void *target) {
  const int64_t width = tiles->width, height = tiles->height;
  const d3dt_box_t b = {std::max<int64_t>(box->x0, 0), std::max<int64_t>(box->y0, 0),
                        std::min(box->x1, width), std::min(box->y1, height)};
  if (d3dt_rect_empty(&b)) return;
  const int64_t tx0 = b.x0 / TSYNC_TILE, ty0 = b.y0 / TSYNC_TILE;
  const int64_t tx1 = (b.x1 + TSYNC_TILE - 1) / TSYNC_TILE, ty1 = (b.y1 + TSYNC_TILE - 1) / TSYNC_TILE;
  // Claims cover whole tiles, but the last ones are cut at the target's edge so that no box
  // reaches past its texels.
  const d3dt_box_t rounded = {tx0 * TSYNC_TILE, ty0 * TSYNC_TILE, std::min(tx1 * TSYNC_TILE, width),
                              std::min(ty1 * TSYNC_TILE, height)};
  d3dt_rect_union(&tiles->claimed, &rounded);
  // Tiles past the map (targets beyond 8192) are never claimed; their texels stay unmarked.
  const int64_t last_x = std::min<int64_t>(tx1, TSYNC_TILES_ACROSS),
                last_y = std::min<int64_t>(ty1, TSYNC_TILES_ACROSS);
  for (int64_t ty = ty0; ty < last_y; ++ty) {
    int64_t tx = tx0;
    while (tx < last_x) {
      if (tsync_tile_claimed(tiles, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty))) {
        ++tx;
        continue;
      }
      const int64_t first = tx;
      // Neighbouring unclaimed tiles of one row are marked together and reported as one box. Tiles
      // claimed earlier are skipped, so the callback hears of a tile only when it is first claimed
      // after a reset.
      while (tx < last_x &&
             !tsync_tile_claimed(tiles, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty))) {
        const uint32_t bit = static_cast<uint32_t>(ty * TSYNC_TILES_ACROSS + tx);
        tiles->bits[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        ++tx;
      }
      const d3dt_box_t run = {first * TSYNC_TILE, ty * TSYNC_TILE, std::min(width, tx * TSYNC_TILE),
                              std::min(height, (ty + 1) * TSYNC_TILE)};
      if (callback) callback(target, &run);
    }
  }
}

}  // extern "C"
