// CPU access to render targets and the game's software polygons: each Lock, GetDC, blit or
// colour-key change of a target sees the right pixels at the least cost (a readback only when
// the access reads, a marker fill when it only writes), and what the CPU wrote goes back onto
// the GPU picture. The game's software rasteriser locks a target per polygon; its replacements
// here tell those locks apart so that only the polygon's tiles are marked and only a blending
// polygon's own box is read back.
#include <algorithm>
#include <cstring>

#include "d3d_target_internal.h"
#include "ddraw_internal.h"
#include "dvh_edition.h"
#include "gm_memory.h"
#include "readback_rules.h"
#include "texhw_tag.h"

namespace d3d {

lx_native_fn s_lock_lifted = nullptr;
lx_native_fn s_draw_lifted = nullptr;
lx_native_fn s_store_only_lifted[5] = {};

namespace {

// Slots of the edition's address table.
enum : uint32_t {
  kRasterLock = 103,
  kRasterLockWrapA = 105,
  kRasterLockWrapB = 106,
  kWaterWriter = 126,
  kOffsetLockVtable = 213,
  kPolygonVertices = 330,
  kPolygonVertexCount = 335,
};

constexpr uint32_t kVertexBytes = 40, kVertexXY = 12, kMaxVertices = 64;
constexpr uint32_t kLockSurface = 76, kLockOffset = 144;

struct polygons_t {
  uint32_t pending;
  uint32_t blend;
  uint32_t tiles_on;
  d3dt_box_t box;
  lx_target_t *locked;
  d3dt_dirty_t boxes;
  tsync_tiles_t tiles;
};
polygons_t s_polys;
uint32_t s_store_only = 0;  // nesting of the store-only drawing functions
uint32_t s_drawing = 0;     // nesting of the game's polygon draw

bool is_slot(uint32_t function, uint32_t slot) {
  return function != 0 && function == dvh_gva[slot];
}

uint32_t ask_caller() {
  return s_hooks.lock_caller ? s_hooks.lock_caller() : 0;
}

d3dt_box_t lock_box(const lx_ddraw_view_t &view) {
  return {view.lock_rect[0], view.lock_rect[1], view.lock_rect[2], view.lock_rect[3]};
}

// The box clamped to the lock rectangle, never inverted.
d3dt_box_t clamp_to_lock(const d3dt_box_t &box, const d3dt_box_t &lock) {
  d3dt_box_t b;
  b.x0 = std::max(box.x0, lock.x0);
  b.y0 = std::max(box.y0, lock.y0);
  b.x1 = std::max(std::min(box.x1, lock.x1), b.x0);
  b.y1 = std::max(std::min(box.y1, lock.y1), b.y0);
  return b;
}

// When the front surface holds the current picture, both it and the target must still be there
// at the target's size; otherwise that picture is no longer known.
void check_front(lx_target_t *t) {
  if (!t->sync.front_current) return;
  lx_ddraw_view_t view, front;
  if (!target_view(t, &view) || view.root < 0 || !lx_ddraw_surface_view(view.root, &front) || !front.pixels ||
      front.width != t->width || front.height != t->height)
    tsync_front_changed(&t->sync);
}

// Claimed tiles start as marker pixels: the GPU holds the real picture under them.
void capture_tiles(void *target, const d3dt_box_t *run) {
  auto *t = static_cast<lx_target_t *>(target);
  lx_ddraw_view_t view;
  if (target_view(t, &view)) mark(t, view, *run);
}

void add_polygon(lx_target_t *t, const d3dt_box_t &box, bool blend) {
  tsync_tiles_claim(&s_polys.tiles, &box, capture_tiles, t);
  if (!blend || d3dt_rect_empty(&box)) return;
  const lx_gpu_ops_t *ops = begin(t);
  lx_ddraw_view_t view;
  if (!ops || !target_view(t, &view)) return;
  const uint32_t w = uint32_t(box.x1 - box.x0), h = uint32_t(box.y1 - box.y0);
  if (!s_read_buf.reserve(size_t(w) * h * 2)) return;
  auto *buffer = static_cast<uint16_t *>(s_read_buf.data);
  const dvh_vk_rect_t r = {int32_t(box.x0), int32_t(box.y0), int32_t(w), int32_t(h)};
  if (!ops->read_scene(&r, t->width, t->height, buffer, w)) return;
  tsync_fill_unwritten(view.pixels, view.pitch, t->shadow, t->width, &box, buffer, w);
  ++s_stats.readbacks;
}

// A polygon of the open polygon lock: clamped to the lock, recorded, its tiles claimed.
void lock_polygon(lx_target_t *t, const d3dt_box_t &lock, bool blend) {
  const d3dt_box_t box = clamp_to_lock(s_polys.box, lock);
  d3dt_dirty_add(&s_polys.boxes, &box);
  ++s_stats.software_polygons;
  if (!d3dt_rect_empty(&box) && s_polys.tiles_on) add_polygon(t, box, blend);
}

void polygon_lock(lx_target_t *t, const d3dt_box_t &lock) {
  s_polys.pending = 0;
  const bool blend = s_polys.blend != 0;
  check_front(t);
  const uint32_t actions = tsync_cpu_access(&t->sync, true);
  apply(t, actions & ~uint32_t(TSYNC_MARK_BOX | TSYNC_MARK_ALL), nullptr);
  s_polys.locked = t;
  s_polys.boxes.count = 0;
  s_polys.tiles_on = (t->sync.location & TSYNC_CPU) ? 0 : 1;
  if (s_polys.tiles_on) {
    const bool fits = tsync_tiles_reset(&s_polys.tiles, t->width, t->height);
    if (!fits || (actions & TSYNC_MARK_ALL)) {
      lx_ddraw_view_t view;
      if (target_view(t, &view)) mark(t, view, {0, 0, t->width, t->height});
      tsync_tiles_claim_all(&s_polys.tiles);
    }
  }
  lock_polygon(t, lock, blend);
}

// After a lock of a render target's front surface whose picture only the GPU holds.
void front_from_gpu(int32_t slot) {
  if (slot != s_front_from_gpu) return;
  s_front_from_gpu = -1;
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  lx_ddraw_view_t view;
  if (target_of(slot) || !ops || !lx_ddraw_surface_view(slot, &view) || !view.pixels ||
      view.bytes_per_pixel != 2)
    return;
  if (!s_read_buf.reserve(size_t(view.width) * view.height * 2)) return;
  auto *buffer = static_cast<uint16_t *>(s_read_buf.data);
  if (!ops->read_last(buffer, view.width, view.height, view.width)) return;
  for (uint32_t y = 0; y < view.height; ++y)
    std::memcpy(view.pixels + size_t(y) * view.pitch, buffer + size_t(y) * view.width,
                size_t(view.width) * 2);
  ++s_stats.readbacks;
}

template <typename T>
bool read_checked(uint32_t va, T *out) {
  return ddraw::read_guest(va, out, sizeof(T));
}

// The box of the polygon being rasterised, read from the game's vertex array; false when it
// cannot be read or is empty.
bool raster_box(d3dt_box_t *out) {
  uint32_t count = 0;
  if (!dvh_gva[kPolygonVertexCount] || !read_checked(dvh_gva[kPolygonVertexCount], &count) || count < 3 ||
      count > kMaxVertices)
    return false;
  const auto *vertices =
      static_cast<const uint8_t *>(gm_ptr_checked(dvh_gva[kPolygonVertices], count * kVertexBytes, 0));
  if (!dvh_gva[kPolygonVertices] || !vertices) return false;
  float xs[kMaxVertices], ys[kMaxVertices];
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(&xs[i], vertices + i * kVertexBytes + kVertexXY, 4);
    std::memcpy(&ys[i], vertices + i * kVertexBytes + kVertexXY + 4, 4);
  }
  polygon_box_t box;
  if (!cpu_polygon_box(xs, ys, count, 0x7FFFFFFF, 0x7FFFFFFF, 2, &box)) return false;
  *out = {box.x0, box.y0, box.x1, box.y1};
  return true;
}

void store_only(uint32_t index) {
  if (g_alias_entry) {
    s_store_only_lifted[index]();
    return;
  }
  ++s_store_only;
  s_store_only_lifted[index]();
  --s_store_only;
}

}  // namespace

void polygons_clear(const lx_target_t *t) {
  if (!t) {
    s_polys = {};
    s_store_only = s_drawing = 0;
    return;
  }
  if (s_polys.locked == t) s_polys.locked = nullptr;
  s_polys.pending = 0;
}

void raster_lock() {
  if (g_alias_entry || s_drawing == 0) {
    s_lock_lifted();
    return;
  }
  d3dt_box_t box;
  const uint32_t self = g_ecx;
  uint32_t vtable = 0, surface = 0;
  // Everything of the game read here goes through the checked translation: a polygon that
  // cannot be read is left to the game's lock alone.
  if (!raster_box(&box) || !read_checked(self, &vtable) || !read_checked(self + kLockSurface, &surface)) {
    s_lock_lifted();
    return;
  }
  int64_t offset = 0;
  if (is_slot(g_cur_func, kRasterLockWrapA) && dvh_gva[kOffsetLockVtable] &&
      vtable == dvh_gva[kOffsetLockVtable]) {
    uint32_t word = 0;
    if (!read_checked(self + kLockOffset, &word)) {
      s_lock_lifted();
      return;
    }
    offset = word;
  }
  lx_d3d_cpu_polygon(surface, &box, offset, s_store_only == 0);
  s_lock_lifted();
  lx_d3d_cpu_polygon_done();
}

void draw_polygon() {
  if (g_alias_entry) {
    s_draw_lifted();
    return;
  }
  uint32_t polygon = 0;
  read_checked(g_esp + 4, &polygon);
  ++s_drawing;
  texhw_lit_begin(polygon);
  s_draw_lifted();
  texhw_lit_end();
  --s_drawing;
}

void store_only_0() {
  store_only(0);
}
void store_only_1() {
  store_only(1);
}
void store_only_2() {
  store_only(2);
}
void store_only_3() {
  store_only(3);
}
void store_only_4() {
  store_only(4);
}

uint32_t lock_caller() {
  const uint32_t running = g_cur_func;
  if (!is_slot(running, kRasterLock) && !is_slot(running, kRasterLockWrapA) &&
      !is_slot(running, kRasterLockWrapB))
    return running;
  const uint32_t list[3] = {dvh_gva[kRasterLock], dvh_gva[kRasterLockWrapA], dvh_gva[kRasterLockWrapB]};
  const uint32_t caller = icall_ring_caller(g_icall_trace, g_icall_from, g_icall_count, 128, list, 3);
  return caller ? caller : running;
}

}  // namespace d3d

using namespace d3d;

extern "C" {

void lx_d3d_set_lock_caller(lx_d3d_lock_caller_fn fn) {
  s_hooks.lock_caller = fn;
}

void lx_d3d_cpu_access(int32_t slot, uint32_t kind) {
  if (!lx_d3d_gpu()) return;
  lx_target_t *t = target_of(slot);
  // Asked once: every lock and every access of a target need it.
  const uint32_t caller = t || kind == LX_D3D_ACCESS_LOCK ? ask_caller() : 0;
  bool water_lock = false;
  // A lock right after the water code stored a texel is the water code's own.
  if (kind == LX_D3D_ACCESS_LOCK && !is_slot(caller, kWaterWriter) && s_hooks.water_lock) {
    s_hooks.water_lock = 0;
    water_lock = t != nullptr || !s_hooks.lock_caller;
  }
  lx_ddraw_view_t view;
  if (t) {
    if (target_view(t, &view)) {
      d3dt_box_t box = {0, 0, t->width, t->height};
      bool synchronise = true;
      if (kind == LX_D3D_ACCESS_LOCK) {
        if (water_lock || is_slot(caller, kWaterWriter)) {
          // What the water writer stores is never brought to the GPU picture.
          t->skip_next_unlock = 1;
          synchronise = false;
        } else if (s_polys.pending) {
          polygon_lock(t, lock_box(view));
          synchronise = false;
        } else {
          box = lock_box(view);
        }
      }
      if (synchronise) {
        bool reads;
        if (kind == LX_D3D_ACCESS_DC || caller == 0)
          reads = kind != LX_D3D_ACCESS_WRITE;
        else
          reads = target_access_reads(int32_t(kind), kind == LX_D3D_ACCESS_LOCK ? view.lock_flags : 0, caller,
                                      0, dvh_gva) != 0;
        check_front(t);
        apply(t, tsync_cpu_access(&t->sync, !reads), &box);
      }
    }
  }
  front_from_gpu(slot);
}

void lx_d3d_cpu_written(int32_t slot, const int32_t *rect) {
  if (slot >= 0 && slot < kTextureSlots) s_textures[slot].replacement = 0;
  lx_ddraw_view_t view;
  if (!lx_d3d_gpu() || !lx_ddraw_surface_view(slot, &view)) return;
  const d3dt_box_t box = rect ? d3dt_box_t{rect[0], rect[1], rect[2], rect[3]}
                              : d3dt_box_t{0, 0, int64_t(view.width), int64_t(view.height)};
  for (lx_target_t &t : s_targets) {
    lx_ddraw_view_t tv;
    if (t.device && t.surface != slot && lx_ddraw_surface_view(t.surface, &tv) && tv.root == slot)
      tsync_front_changed(&t.sync);
  }
  if (lx_target_t *t = target_of(slot)) {
    if (s_polys.locked == t) {
      s_polys.locked = nullptr;
      if (s_polys.boxes.count > 0) {
        tsync_cpu_wrote(&t->sync);
        for (uint32_t i = 0; i < s_polys.boxes.count; ++i)
          d3dt_dirty_add(&t->pending, &s_polys.boxes.boxes[i]);
      }
    } else {
      tsync_cpu_wrote(&t->sync);
      d3dt_dirty_add(&t->pending, &box);
    }
  }
  texture_written(slot, &view, rect ? &box : nullptr);
}

int32_t lx_d3d_unlocked(int32_t slot) {
  lx_target_t *t = target_of(slot);
  if (!t || !t->skip_next_unlock) return 0;
  t->skip_next_unlock = 0;
  return 1;
}

void lx_d3d_cpu_polygon(uint32_t surface, const d3dt_box_t *box, int64_t offset, uint32_t store) {
  lx_target_t *t = target_of(lx_ddraw_surface_from(surface));
  lx_ddraw_view_t view;
  if (!t) return;
  const uint32_t caller = ask_caller();
  if (!target_view(t, &view)) return;
  if (caller && !target_access_reads(0, 0, caller, 1, dvh_gva)) return;
  polygon_box_t moved = {box->x0, box->y0, box->x1, box->y1};
  cpu_polygon_to_surface(&moved, offset, view.pitch);
  s_polys.box = {moved.x0, moved.y0, moved.x1, moved.y1};
  uint32_t blend = store ? 1 : 0;
  if (store && dvh_active_lift() == 0) blend = cpu_polygon_store_only_caller(caller) < 0 ? 1 : 0;
  s_polys.blend = blend;
  if (!view.locked) {
    s_polys.pending = 1;
  } else if (s_polys.locked == t) {
    lock_polygon(t, lock_box(view), blend != 0);
  } else if (t->skip_next_unlock) {
    t->skip_next_unlock = 0;
    polygon_lock(t, lock_box(view));
  }
}

void lx_d3d_cpu_polygon_done(void) {
  s_polys.pending = 0;
}

}  // extern "C"
