// Render targets: the table of four, their GPU frames, the sync actions that bring one side of a
// target's picture up to date with the other, GPU clears and colour fills, and the choice at each
// flip between presenting the GPU scene and the CPU picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "d3d_target_internal.h"
#include "d3dt_texture.h"
#include "fx_water.h"
#include "lx_guest_ui.h"
#include "lx_log.h"

namespace d3d {

// Keeps two copies of each render target's picture, the surface's CPU pixels and the GPU frame,
// and moves changes between them. The sync state in each target decides which actions are due, and
// apply carries them out; the shadow buffer holds the last known CPU picture, so comparing it with
// the surface shows what the CPU has drawn since. begin goes before GPU work, because it also
// notices a renderer that was made again and drops the old handles. At a flip, lx_d3d_flip chooses
// the GPU or CPU picture and lx_d3d_flipped then resets the per-frame state.
lx_target_t s_targets[LX_TARGETS];
// The front surface's slot when its picture came from the GPU at the last flip, or -1.
int32_t s_front_from_gpu = -1;
grow_buffer_t s_read_buf;
lx_d3d_counters_t s_stats;
hook_state_t s_hooks;

namespace {

// The renderer generation begin last saw.
uint32_t s_generation = 0;

constexpr uint32_t D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2;

uint16_t *pixel_row(const lx_ddraw_view_t &view, int64_t y) {
  // The pitch is in bytes, so the offset is added before the cast: row 2 at a pitch of 1280 starts
  // at byte 2560.
  return reinterpret_cast<uint16_t *>(view.pixels + static_cast<size_t>(y) * view.pitch);
}

d3dt_box_t whole(const lx_target_t *t) {
  return {0, 0, t->width, t->height};
}

dvh_vk_rect_t rect_of(const d3dt_box_t &b) {
  // From edges to origin and size: 10,20,30,50 becomes 10,20 with size 20 by 30.
  return {int32_t(b.x0), int32_t(b.y0), int32_t(b.x1 - b.x0), int32_t(b.y1 - b.y0)};
}

d3dt_box_t clamp_box(const lx_target_t *t, const d3dt_box_t &b) {
  return clamp_to(b, t->width, t->height);
}

// One overlay of the CPU's changes inside box (the whole target when empty or null).
void composite_region(lx_target_t *t, const lx_gpu_ops_t *ops, const lx_ddraw_view_t &view,
                      const d3dt_box_t *box) {
  d3dt_box_t area = box ? clamp_box(t, *box) : whole(t);
  // A box that lies wholly outside the target also ends up here and is treated as the whole
  // target.
  if (d3dt_rect_empty(&area)) area = whole(t);
  d3dt_box_t changed;
  // When the surface equals its shadow there is nothing to send.
  if (!tsync_changed_box(view.pixels, view.pitch, t->shadow, t->width, &area, &changed)) return;
  d3dt_box_t up;
  d3dt_overlay_upload_rect(&up, &changed, t->width, t->height);
  uint64_t counters[2] = {};
  tsync_overlay_box(view.pixels, view.pitch, t->shadow, t->width, &up, t->colour, counters);
  const dvh_vk_rect_t r = rect_of(up);
  // The overlay's rows are as wide as the rectangle, not the target, unlike in upload_all.
  ops->overlay(t->colour, uint32_t(r.width), &r, t->width, t->height, 0);
  ++s_stats.composites;
}

void upload_all(lx_target_t *t, const lx_gpu_ops_t *ops, const lx_ddraw_view_t &view) {
  for (uint32_t y = 0; y < t->height; ++y) {
    const uint16_t *row = pixel_row(view, y);
    uint32_t *out = t->colour + size_t(y) * t->width;
    for (uint32_t x = 0; x < t->width; ++x) out[x] = d3dt_rgb565_to_bgra(row[x]);
    // The shadow takes the same row, so a later comparison finds only what the CPU draws after
    // this upload.
    std::memcpy(t->shadow + size_t(y) * t->width, row, size_t(t->width) * 2);
  }
  const dvh_vk_rect_t r = {0, 0, int32_t(t->width), int32_t(t->height)};
  ops->overlay(t->colour, t->width, &r, t->width, t->height, 1);
  ++s_stats.cpu_uploads;
}

void read_back(lx_target_t *t, const lx_gpu_ops_t *ops, const lx_ddraw_view_t &view) {
  const size_t texels = size_t(t->width) * t->height;
  // 640 by 480 is 307200 texels, 614400 bytes.
  if (!s_read_buf.reserve(texels * 2)) return;
  auto *buffer = static_cast<uint16_t *>(s_read_buf.data);
  const dvh_vk_rect_t r = {0, 0, int32_t(t->width), int32_t(t->height)};
  // Reading into a separate buffer means a failed read leaves both the surface and the shadow as
  // they were.
  if (!ops->read_scene(&r, t->width, t->height, buffer, t->width)) return;
  for (uint32_t y = 0; y < t->height; ++y)
    std::memcpy(pixel_row(view, y), buffer + size_t(y) * t->width, size_t(t->width) * 2);
  // The buffer has no row padding, so one copy fills the shadow. Surface and shadow now match, and
  // the picture just read does not count as CPU drawing.
  std::memcpy(t->shadow, buffer, texels * 2);
  ++s_stats.readbacks;
}

void take_front(lx_target_t *t, const lx_ddraw_view_t &view) {
  lx_ddraw_view_t front;
  // Copies only from a front surface of the same size and depth; otherwise the target keeps its
  // pixels.
  if (view.root < 0 || !lx_ddraw_surface_view(view.root, &front) || !front.pixels ||
      front.bytes_per_pixel != 2 || front.width != t->width || front.height != t->height)
    return;
  for (uint32_t y = 0; y < t->height; ++y) {
    std::memcpy(pixel_row(view, y), pixel_row(front, y), size_t(t->width) * 2);
    std::memcpy(t->shadow + size_t(y) * t->width, pixel_row(front, y), size_t(t->width) * 2);
  }
}

lx_target_t *target_of_device(const lx_d3d_device_t *device) {
  lx_target_t *t = target_of(device->render_target);
  // The slot may belong to another device, since a second device on the same surface is refused at
  // attach.
  return t && t->device == device ? t : nullptr;
}

// The first surface of the chain that is a target in use.
lx_target_t *chain_target(const int32_t *chain, uint32_t count) {
  // A null chain finds nothing.
  for (uint32_t i = 0; i < count && chain; ++i)
    if (lx_target_t *t = target_of(chain[i])) return t;
  return nullptr;
}

// A GPU clear or fill of one guest rectangle (x1, y1, x2, y2) of the target scaled to the 3D
// size; nothing when it scales to nothing.
void clear_rect(lx_target_t *t, const lx_gpu_ops_t *ops, const int32_t r[4], uint32_t w3d, uint32_t h3d,
                bool colour_flag, uint32_t colour, bool depth_flag, float z, bool touches_sync) {
  d3dt_box_t scaled;
  // Width and height are taken in 64 bits, so extreme guest coordinates cannot overflow. On a 640
  // by 480 target with a 1280 by 960 3D size, 0,0,320,240 becomes 0,0,640,480.
  d3dt_scale_rect(&scaled, r[0], r[1], int64_t(r[2]) - r[0], int64_t(r[3]) - r[1], t->width, t->height, w3d,
                  h3d);
  if (d3dt_rect_empty(&scaled)) return;
  if (touches_sync) {
    // Tested on the guest rectangle, before scaling.
    const bool covers = r[0] <= 0 && r[1] <= 0 && r[2] >= int64_t(t->width) && r[3] >= int64_t(t->height);
    if (covers) {
      // A full clear replaces the whole picture, so the sync needs only its 16-bit colour, and CPU
      // changes still waiting are dropped as they would be covered.
      tsync_gpu_clear(&t->sync, d3dt_bgra_to_rgb565(colour));
      t->pending.count = 0;
    } else {
      // A partial clear keeps the surroundings, so the actions due before a GPU draw must run
      // before the clear below.
      apply(t, tsync_gpu_draw(&t->sync), nullptr);
    }
  }
  // The scissor is what limits the clear; the callers switch it off again after their last
  // rectangle.
  ops->scissor(1, uint32_t(scaled.x0), uint32_t(scaled.y0), uint32_t(scaled.x1 - scaled.x0),
               uint32_t(scaled.y1 - scaled.y0));
  ops->clear(colour_flag, colour, depth_flag, z);
  ++s_stats.clears;
}

void free_target(lx_target_t *t) {
  // Clearing the record afterwards also zeroes device, which marks the table entry as free.
  std::free(t->shadow);
  std::free(t->colour);
  *t = {};
}

}  // namespace

d3dt_box_t clamp_to(const d3dt_box_t &b, uint32_t w, uint32_t h) {
  // Both edges are clamped, so a box outside becomes empty: x 700 to 720 at width 640 gives 640 to
  // 640.
  return {std::clamp<int64_t>(b.x0, 0, w), std::clamp<int64_t>(b.y0, 0, h), std::clamp<int64_t>(b.x1, 0, w),
          std::clamp<int64_t>(b.y1, 0, h)};
}

bool grow_buffer_t::reserve(size_t bytes) {
  // The buffer never shrinks.
  if (bytes <= size) return true;
  void *grown = std::realloc(data, bytes);
  // A failed realloc leaves the old block valid, so data and size stay unchanged.
  if (!grown) return false;
  data = grown;
  size = bytes;
  return true;
}

// An entry counts as used when it has a device; without that test a zeroed entry would match slot
// 0.
lx_target_t *target_of(int32_t slot) {
  for (lx_target_t &t : s_targets)
    if (t.device && t.surface == slot) return &t;
  return nullptr;
}

bool target_view(const lx_target_t *t, lx_ddraw_view_t *view) {
  // Refuses a surface whose size or depth no longer fits, since shadow and colour were allocated
  // for the size at attach.
  return lx_ddraw_surface_view(t->surface, view) && view->pixels && view->bytes_per_pixel == 2 &&
         view->width == t->width && view->height == t->height;
}

// Makes this target's frame current in the renderer; null when there is no GPU or the frame cannot
// be started.
const lx_gpu_ops_t *begin(lx_target_t *t) {
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  if (!ops || !ops->begin(t->width, t->height)) return nullptr;
  const uint32_t generation = ops->generation();
  if (generation != s_generation) {
    // The renderer was made again: every GPU object the layer remembers is gone.
    s_generation = generation;
    // All of this happens before the ops are returned, so the caller cannot use a handle from the
    // old renderer.
    override_forget();
    textures_gone();
    for (lx_target_t &other : s_targets)
      if (other.device) tsync_gpu_gone(&other.sync);
    forget_waves();
    s_front_from_gpu = -1;
  }
  return ops;
}

void mark(lx_target_t *t, const lx_ddraw_view_t &view, const d3dt_box_t &box) {
  const d3dt_box_t b = clamp_box(t, box);
  // The marker goes into surface and shadow alike, so what the CPU draws over it afterwards shows
  // up as a difference.
  if (!d3dt_rect_empty(&b)) tsync_fill(view.pixels, view.pitch, t->shadow, t->width, &b, kMarker);
}

// Runs the actions in a fixed order: picture transfers first, markers last, because a marker
// written earlier would be overwritten or taken for picture. Without a valid view nothing is
// transferred.
void apply(lx_target_t *t, uint32_t actions, const d3dt_box_t *box) {
  lx_ddraw_view_t view;
  const bool valid = target_view(t, &view);
  if (actions & TSYNC_PUSH) {
    // The list is copied and emptied first, so the boxes are used up even when the view or the GPU
    // is not available.
    const d3dt_dirty_t taken = t->pending;
    t->pending.count = 0;
    if (const lx_gpu_ops_t *ops = valid ? begin(t) : nullptr) {
      // With no boxes listed, the whole target is compared.
      if (taken.count == 0) composite_region(t, ops, view, nullptr);
      for (uint32_t i = 0; i < taken.count; ++i) composite_region(t, ops, view, &taken.boxes[i]);
    }
  }
  if (actions & TSYNC_UPLOAD)
    if (const lx_gpu_ops_t *ops = valid ? begin(t) : nullptr) upload_all(t, ops, view);
  // Comes after the push, so the picture read back includes the CPU changes just overlaid.
  if (actions & TSYNC_READ_BACK)
    if (const lx_gpu_ops_t *ops = valid ? begin(t) : nullptr) read_back(t, ops, view);
  if ((actions & TSYNC_COPY_FRONT) && valid) take_front(t, view);
  if ((actions & TSYNC_FILL_UNIFORM) && valid) {
    const d3dt_box_t all = whole(t);
    // Writes the colour of an earlier full clear on the CPU side without reading anything from the
    // GPU.
    tsync_fill(view.pixels, view.pitch, t->shadow, t->width, &all, uint16_t(t->sync.uniform_colour));
  }
  if ((actions & TSYNC_MARK_BOX) && valid) mark(t, view, box ? *box : whole(t));
  if ((actions & TSYNC_MARK_ALL) && valid) mark(t, view, whole(t));
}

int32_t scene_shown() {
  lx_guest_ui_t ui{};
  // A failed probe counts as not shown.
  return lx_guest_ui_probe(&ui) && ui.screen == 3 ? 1 : 0;
}

void forget_waves() {
  // -1 marks a free wave slot, because 0 is a valid surface.
  for (wave_slot_t &w : s_waves) w = {-1, 0, 0};
  s_wave_clock = 0;
}

}  // namespace d3d

using namespace d3d;

extern "C" {

// Returns 1 when the device got a table entry, and 0 when the surface is taken or unreadable, the
// table is full or memory runs out.
int32_t lx_target_attach(lx_d3d_device_t *device) {
  const int32_t surface = device->render_target;
  if (target_of(surface)) return 0;  // one device per surface
  lx_ddraw_view_t view;
  if (!lx_ddraw_surface_view(surface, &view)) return 0;
  lx_target_t *t = nullptr;
  for (lx_target_t &slot : s_targets)
    if (!slot.device) {
      t = &slot;
      break;
    }
  if (!t) return 0;
  *t = {};
  t->surface = surface;
  t->width = view.width;
  t->height = view.height;
  const size_t texels = size_t(view.width) * view.height;
  // At least one element is requested, so a null result means failure even for an empty surface.
  t->shadow = static_cast<uint16_t *>(std::calloc(texels ? texels : 1, 2));
  t->colour = static_cast<uint32_t *>(std::calloc(texels ? texels : 1, 4));
  if (!t->shadow || !t->colour) {
    free_target(t);
    return 0;
  }
  // Set only after both buffers exist, because a device marks the entry as in use.
  t->device = device;
  tsync_attach(&t->sync);
  // The shadow starts equal to the surface, so what was there before does not count as a CPU
  // change.
  if (view.bytes_per_pixel == 2 && view.pixels)
    for (uint32_t y = 0; y < t->height; ++y)
      std::memcpy(t->shadow + size_t(y) * t->width, view.pixels + size_t(y) * view.pitch,
                  size_t(t->width) * 2);
  return 1;
}

void lx_target_detach(lx_d3d_device_t *device) {
  lx_target_t *t = target_of_device(device);
  if (!t) return;
  polygons_clear(t);
  // Must run before the buffers are freed: the release actions may still bring the GPU picture
  // back to the surface, and they use the shadow.
  apply(t, tsync_gpu_release(&t->sync), nullptr);
  free_target(t);
}

void lx_target_begin_scene(lx_d3d_device_t *device) {
  // Called for its effects, starting the frame and checking the generation; the result is not
  // needed.
  if (lx_target_t *t = target_of_device(device)) begin(t);
}

uint32_t lx_target_clear(int32_t surface, uint32_t count, const int32_t *rects, uint32_t flags,
                         uint32_t colour, float z) {
  lx_target_t *t = target_of(surface);
  const lx_gpu_ops_t *ops = t ? begin(t) : nullptr;
  if (!ops) return E_FAIL;
  uint32_t w3d = 0, h3d = 0;
  ops->target_size(&w3d, &h3d);
  // Each rectangle is four integers, and a count of 0 clears nothing. Only a colour clear touches
  // the sync state; a depth clear leaves the picture as it is.
  for (uint32_t i = 0; i < count; ++i)
    clear_rect(t, ops, rects + size_t(i) * 4, w3d, h3d, flags & D3DCLEAR_TARGET, colour,
               flags & D3DCLEAR_ZBUFFER, z, flags & D3DCLEAR_TARGET);
  ops->scissor(0, 0, 0, w3d, h3d);
  return S_OK;
}

lx_d3d_counters_t *lx_target_stats(void) {
  return &s_stats;
}

void lx_target_reset(void) {
  for (lx_target_t &t : s_targets)
    if (t.device) free_target(&t);
  textures_clear();
  s_stats = {};
  polygons_clear(nullptr);
  forget_waves();
  s_front_from_gpu = -1;
  s_hooks.water_lock = 0;
  s_hooks.sky_layers = 0;
  s_hooks.sky_drawing = 0;
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  // Takes the current generation, so the next begin does not treat a running renderer as a new
  // one.
  s_generation = ops ? ops->generation() : 0;
  fx_water_reset();
}

// Returns 1 when the GPU did the fill, and 0 when the slot is not a usable target or no frame
// could be started.
int32_t lx_d3d_fill(int32_t slot, const int32_t *rect, uint32_t colour) {
  lx_target_t *t = target_of(slot);
  lx_ddraw_view_t view;
  if (!t || !target_view(t, &view)) return 0;
  const lx_gpu_ops_t *ops = begin(t);
  if (!ops) return 0;
  const uint32_t bgra = d3dt_rgb565_to_bgra(uint16_t(colour));
  // A null rectangle means the whole target.
  const int32_t r[4] = {rect ? rect[0] : 0, rect ? rect[1] : 0, rect ? rect[2] : int32_t(t->width),
                        rect ? rect[3] : int32_t(t->height)};
  uint32_t w3d = 0, h3d = 0;
  ops->target_size(&w3d, &h3d);
  // Fills colour only; depth is left alone.
  clear_rect(t, ops, r, w3d, h3d, true, bgra, false, 0.0f, true);
  ops->scissor(0, 0, 0, w3d, h3d);
  return 1;
}

// Returns 1 when the GPU scene is to be presented and 0 for the CPU picture.
int32_t lx_d3d_flip(const int32_t *chain, uint32_t count) {
  if (count == 0) return 0;
  lx_target_t *t = chain_target(chain, count);
  if (!t || !lx_d3d_gpu()) return 0;
  // The actions are taken here but carried out only if the GPU presents.
  const uint32_t actions = tsync_present(&t->sync);
  if (tsync_presents_gpu(&t->sync)) {
    apply(t, actions, nullptr);
    // Without a hook the scene counts as shown.
    if (!s_hooks.scene_shown || s_hooks.scene_shown()) {
      const lx_gpu_ops_t *ops = begin(t);
      if (!ops) return 1;
      const float tangent = s_hooks.tan_half_height ? s_hooks.tan_half_height() : 0.0f;
      // Ambient occlusion needs this frame's depth, so its level is 0 when none was written.
      ops->ao_params(t->depth_written ? s_hooks.ao_level : 0, int32_t(t->depth_written), tangent);
      return 1;
    }
    // A menu or another window of the game is in front: it shows the CPU picture.
    apply(t, tsync_gpu_release(&t->sync), nullptr);
    // The CPU picture is the one in use now, so boxes waiting to be overlaid on the GPU no longer
    // matter.
    t->pending.count = 0;
  }
  ++s_stats.cpu_frames;
  t->depth_written = 0;
  return 0;
}

void lx_d3d_flipped(int32_t front, const int32_t *chain, uint32_t count) {
  if (count == 0) return;
  lx_target_t *t = chain_target(chain, count);
  if (!t) return;
  // Read before tsync_flipped updates the state: if the CPU side holds the picture, the front is
  // not marked as coming from the GPU.
  s_front_from_gpu = (t->sync.location & TSYNC_CPU) ? -1 : front;
  tsync_flipped(&t->sync);
  t->pending.count = 0;
  // This count is also the clock bind_texture uses to spot textures rewritten in close succession.
  ++s_stats.gpu_frames;
  // The next frame has to write depth again before it gets ambient occlusion.
  t->depth_written = 0;
}

void lx_d3d_set_view(lx_d3d_scene_shown_fn scene_shown, lx_d3d_tan_half_height_fn tan_half_height) {
  // Either hook may be null; lx_d3d_flip then assumes a shown scene or a tangent of 0.
  s_hooks.scene_shown = scene_shown;
  s_hooks.tan_half_height = tan_half_height;
}

void lx_d3d_configure_effects(int32_t water_refraction, int32_t enhanced_sky, int32_t ambient_occlusion) {
  s_hooks.ao_level = ambient_occlusion;
  s_hooks.water_on = water_refraction != 0;
  s_hooks.sky_on = enhanced_sky != 0;
  lx_log("video", "water refraction: %s, enhanced sky: %s (Vulkan)", s_hooks.water_on ? "on" : "off",
         s_hooks.sky_on ? "on" : "off");
}

void lx_d3d_water_row(void) {
  // Only raises the flag; lx_target_reset lowers it.
  s_hooks.water_lock = 1;
}

void lx_d3d_sky_begin(const float values[5]) {
  std::memcpy(s_hooks.sky, values, sizeof s_hooks.sky);
  // Decided once here from three of the five values and kept with them while the sky is drawn.
  s_hooks.sky_usable = fx_sky_usable(values[3], values[4], values[2]) ? 1 : 0;
  s_hooks.sky_drawing = 1;
}

void lx_d3d_sky_end(void) {
  s_hooks.sky_drawing = 0;
}

void lx_d3d_sky_layers(int32_t on) {
  s_hooks.sky_layers = on ? 1 : 0;
}

}  // extern "C"
