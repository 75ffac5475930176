// GPU textures of DirectDraw surfaces: one record per slot decides at each draw whether the GPU
// copy still holds, must be patched in a box, uploaded whole, or replaced by a custom level's
// replacement picture; and the bookkeeping texture loads, CPU writes and freed surfaces cause.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "d3d_target_internal.h"
#include "d3dt_texture.h"
#include "fx_water.h"

namespace d3d {

// Keeps a GPU copy of each texture surface in step with its CPU pixels, with one record per
// surface slot. texture_written and the other entry points only note what changed; the work waits
// until bind_texture is called for a draw, which compares the record with the surface's format,
// colour key and palette and then reuses, patches or uploads the texture. The record is brought up
// to date only after a successful upload, so a failed one is tried again at the next bind.
lx_d3d_texture_t s_textures[kTextureSlots];

namespace {

// Holds the converted texels of one upload at a time and is reused by the next.
grow_buffer_t s_texel_buf;

// The palette words of a PAL8 surface (opaque black without a palette) and their FNV-1a hash.
uint32_t palette_words(const lx_ddraw_view_t &view, uint32_t words[256]) {
  uint32_t hash = 0x811C9DC5u;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t *e = view.palette ? view.palette + i * 4 : nullptr;
    // Palette entries are four bytes with red first: 10 20 30 in hex becomes 0xFF102030. The
    // fourth byte is ignored.
    words[i] = 0xFF000000u | (e ? uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2] : 0);
    // The hash runs over whole words and lets bind_texture notice a changed palette without
    // keeping a copy of it.
    hash = (hash ^ words[i]) * 16777619u;
  }
  return hash;
}

}  // namespace

uint32_t surface_format(const lx_ddraw_view_t &view) {
  uint32_t f[8];  // DDPIXELFORMAT: size, flags, fourcc, bits, four masks
  std::memcpy(f, view.pixel_format, sizeof f);
  // The size and the fourcc are not passed on; flags, bit count and masks decide the format.
  return d3dt_format_from_pixelformat(f[1], f[3], f[4], f[5], f[6], f[7]);
}

uint32_t picture_variant(uint32_t format) {
  // Variant 0 is for formats without alpha, 1 for ARGB1555 and 2 for the other alpha formats.
  if (!d3dt_format_has_alpha(format)) return 0;
  return format == D3DT_FMT_ARGB1555 ? 1 : 2;
}

// Returns the texture to draw with, or 0 when the slot, its pixels, its format or the upload
// fails.
uint64_t bind_texture(const lx_gpu_ops_t *ops, int32_t slot) {
  lx_ddraw_view_t view;
  if (slot < 0 || slot >= kTextureSlots || !lx_ddraw_surface_view(slot, &view) || !view.pixels) return 0;
  const uint32_t format = surface_format(view);
  if (!format) return 0;
  lx_d3d_texture_t &rec = s_textures[slot];
  // A usable replacement returns early and leaves the pending changes in the record, so the
  // surface's own copy catches up once the replacement is gone.
  if (rec.replacement)
    if (const uint64_t picture =
            override_picture(ops, rec.replacement, picture_variant(format), d3dt_format_has_alpha(format)))
      return picture;

  uint32_t palette[256];
  // Other formats hash to 0, so a palette change cannot force an upload of them.
  const uint32_t hash = format == D3DT_FMT_PAL8 ? palette_words(view, palette) : 0;
  const uint32_t keyed = view.src_key_set ? 1 : 0;
  const uint32_t w = view.width, h = view.height;
  // Starts as the whole surface; only the single-level branch below narrows it.
  d3dt_box_t box = {0, 0, w, h};
  bool partial = false;
  if (!rec.texture) {
    // The level count is chosen while there is no texture and then kept. A dynamic record stays at
    // one level.
    rec.mip_levels = rec.dynamic || !ops->uses_mips() ? 1 : std::max(1u, d3dt_mip_count(w, h));
  } else if (rec.stale || format != rec.format || keyed != rec.keyed || hash != rec.palette_hash ||
             (keyed && (view.src_key[0] != rec.key_low || view.src_key[1] != rec.key_high))) {
    // Uploaded whole with the record's levels.
  } else if (d3dt_rect_empty(&rec.pending)) {
    // Nothing was written since the last upload.
    return rec.texture;
  } else if (rec.mip_levels > 1) {
    // A texture with a chain goes up whole, because a change in the first level alters the smaller
    // ones. The GPU frame count serves as the clock for how close two uploads are.
    if (d3dt_note_upload(&rec.history, s_stats.gpu_frames)) {
      // Rewritten in close succession: no chain from now on, so later changes go up in boxes.
      ops->texture_destroy(rec.texture);
      ++s_stats.dynamic_textures;
      rec.dynamic = 1;
      rec.mip_levels = 1;
      // With the handle cleared, the code below creates a single-level texture.
      rec.texture = 0;
    }
  } else {
    // If clamping leaves nothing, box stays whole and everything is uploaded.
    const d3dt_box_t changed = clamp_to(rec.pending, w, h);
    if (!d3dt_rect_empty(&changed)) {
      box = changed;
      partial = true;
    }
  }

  const uint32_t levels = rec.mip_levels;
  // Room for the whole surface even when one box changes: 256 by 256 with one level is 65536
  // texels, 262144 bytes.
  const uint64_t texels = levels > 1 ? d3dt_mip_chain_texels(w, h, levels) : uint64_t(w) * h;
  if (!s_texel_buf.reserve(size_t(texels) * 4)) {
    rec.stale = 1;
    return 0;
  }
  auto *buffer = static_cast<uint32_t *>(s_texel_buf.data);
  const uint32_t bytes = d3dt_format_bytes(format);
  const uint32_t count = uint32_t(box.x1 - box.x0);
  for (int64_t y = box.y0; y < box.y1; ++y) {
    const uint8_t *source = view.pixels + size_t(y) * view.pitch + size_t(box.x0) * bytes;
    // Texels keep their surface position in the buffer, so the update can take the full picture
    // plus a rectangle. For a box starting at x 8 in a 16-bit format, the source starts 16 bytes
    // into the row and the output 8 texels in.
    uint32_t *row = buffer + size_t(y) * w + size_t(box.x0);
    if (format == D3DT_FMT_PAL8)
      d3dt_convert_row_pal8(source, row, count, palette, keyed, view.src_key[0], view.src_key[1]);
    else
      d3dt_convert_row(format, source, row, count, keyed, view.src_key[0], view.src_key[1]);
  }
  // Needs the complete first level, which the loop above has just written.
  if (levels > 1) d3dt_build_mips(buffer, w, h, levels, d3dt_alpha_kind(buffer, size_t(w) * h));

  dvh_vk_texture_desc_t desc{};
  desc.width = w;
  desc.height = h;
  desc.pitch = w * 4;
  desc.format = DVH_VK_TEX_ARGB8888_PICTURE;
  desc.color_key = keyed;
  desc.key_low = view.src_key[0];
  desc.key_high = view.src_key[1];
  desc.has_alpha = d3dt_format_has_alpha(format);
  desc.mip_levels = levels < 2 ? 0 : levels;
  ++s_stats.texture_uploads;
  bool ok;
  // A live texture is updated in place and keeps its handle.
  if (rec.texture && ops->texture_alive(rec.texture)) {
    const int32_t rect[4] = {int32_t(box.x0), int32_t(box.y0), int32_t(box.x1 - box.x0),
                             int32_t(box.y1 - box.y0)};
    ok = ops->texture_update(rec.texture, &desc, buffer, partial ? rect : nullptr);
    if (partial) ++s_stats.partial_uploads;
  } else {
    rec.texture = ops->texture_create(&desc, buffer);
    ok = rec.texture != 0;
  }
  if (!ok) {
    // Makes the next bind upload the whole surface; pending is kept too.
    rec.stale = 1;
    return 0;
  }
  // From here the record describes what the GPU holds, which the next bind compares against.
  rec.format = format;
  rec.keyed = keyed;
  rec.key_low = view.src_key[0];
  rec.key_high = view.src_key[1];
  rec.palette_hash = hash;
  rec.stale = 0;
  rec.pending = {};
  return rec.texture;
}

void textures_gone() {
  for (lx_d3d_texture_t &rec : s_textures) {
    // The handles are dropped without a destroy call because the renderer that owned them is gone.
    // Replacement ids and the dynamic flag survive.
    rec.texture = 0;
    rec.stale = 1;
  }
}

void textures_clear() {
  // Unlike textures_gone, this also forgets replacements and upload history.
  for (lx_d3d_texture_t &rec : s_textures) rec = {};
}

void texture_written(int32_t slot, const lx_ddraw_view_t *view, const d3dt_box_t *box) {
  if (slot < 0 || slot >= kTextureSlots || !(view->caps & kDdscapsTexture)) return;
  lx_d3d_texture_t &rec = s_textures[slot];
  const d3dt_box_t all = {0, 0, view->width, view->height};
  // No box means the whole surface changed: stale forces a full upload.
  if (!box) rec.stale = 1;
  // Pending is a single box, so separate writes merge: 0,0 to 8,8 and 100,100 to 108,108 give 0,0
  // to 108,108.
  d3dt_rect_union(&rec.pending, box ? box : &all);
}

}  // namespace d3d

using namespace d3d;

extern "C" {

void lx_target_texture_loaded(int32_t destination, int32_t source) {
  // The slot is getting a new picture, so its replacement no longer applies. This happens even
  // when the source cannot be read.
  if (destination >= 0 && destination < kTextureSlots) s_textures[destination].replacement = 0;
  lx_ddraw_view_t view;
  if (!lx_ddraw_surface_view(source, &view) || !view.pixels) return;
  if (lx_d3d_gpu()) {
    // A target's GPU picture is read back before it is copied; one being overwritten is not.
    lx_d3d_cpu_access(source, LX_D3D_ACCESS_READ);
    lx_d3d_cpu_access(destination, LX_D3D_ACCESS_WRITE);
  }
  // Slots are passed plus one, so slot 0 becomes 1 and does not look like zero.
  fx_water_loaded(uint64_t(destination) + 1, uint64_t(source) + 1, view.pixels, int32_t(view.pitch),
                  int32_t(view.width), int32_t(view.height), view.bytes_per_pixel);
}

void lx_d3d_texture_override(uint32_t texture, int32_t id) {
  const int32_t slot = lx_ddraw_texture_from(texture);
  // An id of 0 or below removes the replacement.
  if (slot >= 0 && slot < kTextureSlots) s_textures[slot].replacement = id > 0 ? uint32_t(id) : 0;
}

void lx_d3d_surface_freed(int32_t slot) {
  if (slot < 0 || slot >= kTextureSlots) return;
  lx_ddraw_view_t view;
  // Needs the surface's view, so call this while the slot can still be read; otherwise the water
  // step is skipped.
  if (lx_ddraw_surface_view(slot, &view)) {
    const uint8_t *start = view.pixels;
    fx_water_surface_freed(uint64_t(slot) + 1, start,
                           start ? start + size_t(view.pitch) * view.height : nullptr);
  }
  // Wave slots that name this surface are detached, so a later surface in the same slot does not
  // inherit them.
  for (wave_slot_t &w : s_waves)
    if (w.surface == slot) w.surface = -1;
  const lx_gpu_ops_t *ops = lx_d3d_gpu();
  // Must come before the record is cleared, which would lose the handle.
  if (ops && s_textures[slot].texture) ops->texture_destroy(s_textures[slot].texture);
  s_textures[slot] = {};
  if (s_front_from_gpu == slot) s_front_from_gpu = -1;
}

}  // extern "C"
