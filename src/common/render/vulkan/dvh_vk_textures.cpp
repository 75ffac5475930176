// Textures: the game's pixels turned into RGBA8, packed by size into layered pools (or given an
// image of their own), named by slot and generation, and moved to the GPU through the frame
// slot's staging ring inside a frame or by a one-off submission outside one.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "dvh_rgb565.h"
#include "dvh_vk_renderer.h"
#include "vk_renderer_internal.h"

using namespace dvh_vk;

namespace {

// A pool's capacity comes from level 0 alone, so a pool with smaller levels takes somewhat more
// memory than this budget.
constexpr VkDeviceSize k_pool_layer_budget = 16u << 20;  // level-0 texels of one pool
// Compared with the bytes of the whole level chain. A single-level 1024x2048 texture is exactly 8
// MiB and may still go into a pool; the same size with a second level exceeds the limit and gets
// its own image.
constexpr VkDeviceSize k_pool_texture_max = 8u << 20;    // bigger textures get their own image
constexpr uint32_t k_pool_layers_max = 2048;

// The values index the names array in dvh_vk_texture_error_name, so a new code needs a name at the
// same position and a larger bound in that function.
enum : uint32_t {
  k_error_ok = 0,
  k_error_args = 1,
  k_error_slot = 2,
  k_error_image = 3,
  k_error_memory = 4,
  k_error_upload = 5,
  k_error_stale = 6,
};

// One source pixel as 0xAABBGGRR (bytes R, G, B, A in memory) and its key value.
uint32_t convert_pixel(const dvh_vk_texture_desc_t &d, const uint8_t *p, uint32_t *key) {
  const uint32_t w16 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  // Red goes into the lowest byte and alpha into the highest, which is why the key test in
  // dvh_vk_convert_region_to_rgba8 can clear alpha with one mask.
  auto rgba = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
  switch (d.format) {
    case DVH_VK_TEX_RGB565:
      *key = w16;
      // The key was taken from the raw 16 bits before widening, so key ranges are compared in the
      // source format. 0xF800 gives red 31, green 0 and blue 0 before widening.
      return rgba(dvh_widen5(w16 >> 11), dvh_widen6(w16 >> 5 & 63), dvh_widen5(w16 & 31), 255);
    case DVH_VK_TEX_ARGB1555:
    case DVH_VK_TEX_XRGB1555:
      *key = d.format == DVH_VK_TEX_ARGB1555 ? w16 : w16 & 0x7FFF;
      // Alpha is one bit here: 255 when bit 15 is set or the format has no alpha, else 0. The X
      // variant also drops that bit from the key, so a stray top bit cannot stop a key match.
      return rgba(dvh_widen5(w16 >> 10 & 31), dvh_widen5(w16 >> 5 & 31), dvh_widen5(w16 & 31),
                  d.format == DVH_VK_TEX_XRGB1555 || (w16 & 0x8000) ? 255 : 0);
    case DVH_VK_TEX_ARGB4444:
    case DVH_VK_TEX_XRGB4444:
      *key = d.format == DVH_VK_TEX_ARGB4444 ? w16 : w16 & 0x0FFF;
      // Multiplying by 17 repeats the four bits in both halves of the byte, so 0 stays 0, 8
      // becomes 136 and 15 becomes 255. The X variant masks its unused top four bits out of the
      // key.
      return rgba((w16 >> 8 & 15) * 17, (w16 >> 4 & 15) * 17, (w16 & 15) * 17,
                  d.format == DVH_VK_TEX_ARGB4444 ? (w16 >> 12) * 17 : 255);
    case DVH_VK_TEX_RGB888:
    case DVH_VK_TEX_XRGB8888:
      *key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      // The source bytes lie in the order blue, green, red, so they are swapped here. The fourth
      // byte of XRGB8888 is ignored in both the colour and the key.
      return rgba(p[2], p[1], p[0], 255);
    case DVH_VK_TEX_ARGB8888:
    case DVH_VK_TEX_ARGB8888_PICTURE:
      *key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      // Alpha is part of the key for these formats, so a key range has to cover the alpha byte as
      // well as the colour.
      return rgba(p[2], p[1], p[0], p[3]);
    case DVH_VK_TEX_PAL8: {
      *key = p[0];
      // Palette entries hold red in the low byte. Without a palette the index becomes a grey:
      // index 0x40 gives 0x404040. The key is the index, not the colour it looks up.
      const uint32_t e = d.palette ? d.palette[p[0]] : p[0] * 0x010101u;
      return rgba(e & 0xFF, e >> 8 & 0xFF, e >> 16 & 0xFF, 255);
    }
    case DVH_VK_TEX_L8:
      *key = p[0];
      return rgba(p[0], p[0], p[0], 255);
    default:
      *key = 0;
      // An unknown format yields opaque white with key 0 instead of failing.
      return 0xFFFFFFFFu;
  }
}

uint32_t bytes_per_pixel(uint32_t format) {
  switch (format) {
    case DVH_VK_TEX_RGB888:
      return 3;
    case DVH_VK_TEX_XRGB8888:
    case DVH_VK_TEX_ARGB8888:
    case DVH_VK_TEX_ARGB8888_PICTURE:
      return 4;
    case DVH_VK_TEX_PAL8:
    case DVH_VK_TEX_L8:
      return 1;
    default:
      // Covers the 16-bit formats and any unknown value.
      return 2;
  }
}

uint32_t level_size(uint32_t size, uint32_t level) {
  // Halves per level and stops at 1, so a 5x1 texture has levels of 5x1, 2x1 and 1x1.
  return std::max(size >> level, 1u);
}

// Size of the RGBA8 result for all levels packed one after another. For 4x2 with three levels that
// is 32 + 8 + 4 = 44 bytes.
size_t chain_bytes(uint32_t width, uint32_t height, uint32_t levels) {
  size_t bytes = 0;
  for (uint32_t i = 0; i < levels; ++i) bytes += size_t{level_size(width, i)} * level_size(height, i) * 4;
  return bytes;
}

// Layers of a new pool: about 16 MiB of level-0 texels, in steps of 64 up to 2048; a size of
// which 16 MiB holds fewer than 64 gets what it holds, at least one.
uint32_t pool_capacity(uint32_t width, uint32_t height) {
  // Both sizes must be non-zero, or the division below divides by zero;
  // dvh_vk_renderer_create_texture rejects such textures first.
  const VkDeviceSize layer = VkDeviceSize{width} * height * 4;
  const VkDeviceSize fits = k_pool_layer_budget / layer;
  if (fits < 64) return uint32_t(std::max<VkDeviceSize>(fits, 1));
  // Rounds down to a multiple of 64, the number of layers one word of the pool's bit mask covers.
  // A 100x100 layer takes 40000 bytes, so 419 fit and the pool gets 384; a 256x256 layer gives
  // exactly 64.
  return uint32_t(std::min<VkDeviceSize>(fits, k_pool_layers_max) / 64 * 64);
}

// Records the error, bumps the matching statistic and returns 0, which is the failure value of
// both create and update, so they can return this call directly.
uint32_t fail(dvh_vk_renderer *r, uint32_t code, uint64_t &counter) {
  r->texture_error = code;
  ++counter;
  return 0;
}

// What one copy into an image needs.
struct Upload {
  VkImage image;
  // Buffer and offset start empty in upload_rgba_to_image_level and are filled in once it knows
  // whether the ring or a buffer of its own holds the texels.
  VkBuffer buffer;
  VkDeviceSize offset;
  int32_t x, y;
  uint32_t width, height, layer, level;
  VkImageLayout layout;  // the image's known layout
};

// Must be recorded outside a render pass, since Vulkan does not allow buffer-to-image copies
// inside one. The barriers cover just the level and layer being written, so the other layers of a
// pool keep their layout and stay usable.
void record_img_upload(dvh_vk_renderer *r, VkCommandBuffer commands, const Upload &u) {
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, u.level, 1, u.layer, 1};
  if (u.layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
    image_barrier(r, commands, u.image, u.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
  // The zeroed row length and image height tell Vulkan that the rows are tightly packed, which
  // matches how the converters write them.
  VkBufferImageCopy region{};
  region.bufferOffset = u.offset;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, u.level, u.layer, 1};
  region.imageOffset = {u.x, u.y, 0};
  region.imageExtent = {u.width, u.height, 1};
  r->context.vk.vkCmdCopyBufferToImage(commands, u.buffer, u.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                       &region);
  image_barrier(r, commands, u.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
}

// Every level and layer from undefined to shader-read, so copies of single layers leave the
// rest sampleable.
void record_pool_init(dvh_vk_renderer *r, VkCommandBuffer commands, VkImage image, uint32_t layers,
                      uint32_t levels) {
  // Starting from the undefined layout lets the driver discard the contents, so this may run only
  // on a fresh image, before any texel is copied in.
  image_barrier(r, commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers});
}

// Records, submits and waits for one command buffer; false when any step fails. The wait goes
// into `waits` and `wait_ms` and the totals of every blocking wait.
template <typename Record>
bool submit_once(dvh_vk_renderer *r, uint64_t &waits, double &wait_ms, Record record) {
  // Uses a command pool of its own, so it can run while the frame's command buffer is still being
  // recorded. When it returns true the GPU has finished the work, and whatever the commands read
  // or wrote may be reused or released.
  dvh_vk_context_t &c = r->context;
  const dvh_vk_loader_t &vk = c.vk;
  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool_info.queueFamilyIndex = c.graphics_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vk.vkCreateCommandPool(c.device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  const VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // From here on each step runs only while ok holds, so a failure falls through to the shared
  // cleanup at the end instead of returning early and leaking the pool or the fence.
  bool ok = vk.vkAllocateCommandBuffers(c.device, &alloc, &commands) == VK_SUCCESS &&
            vk.vkCreateFence(c.device, &fence_info, nullptr, &fence) == VK_SUCCESS;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  ok = ok && vk.vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS;
  if (ok) record(commands);
  ok = ok && vk.vkEndCommandBuffer(commands) == VK_SUCCESS;
  if (ok) {
    ++r->stats.blocking_submits;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    const double start = now_ms();
    ok = vk.vkQueueSubmit(c.graphics_queue, 1, &submit, fence) == VK_SUCCESS &&
         vk.vkWaitForFences(c.device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    // Counted even when the submission or the wait failed, so the time spent still shows in the
    // statistics.
    count_blocking_wait(r, now_ms() - start, &waits, &wait_ms);
  }
  // The fence is null when the command buffer allocation or the fence creation failed. Destroying
  // the pool also frees the command buffer, so that needs no call of its own.
  if (fence) vk.vkDestroyFence(c.device, fence, nullptr);
  vk.vkDestroyCommandPool(c.device, pool, nullptr);
  return ok;
}

// A 2D R8G8B8A8 image of `levels` levels and `layers` layers with a 2D-array view of it all;
// a failure leaves nothing behind.
bool make_texture_image(dvh_vk_renderer *r, uint32_t width, uint32_t height, uint32_t levels, uint32_t layers,
                        Image &out) {
  // The view is a 2D array even for a single layer, so pooled textures and textures with their own
  // image have the same view type.
  if (make_image(r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1,
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT, out,
                 VK_IMAGE_VIEW_TYPE_2D_ARRAY, levels, layers))
    return true;
  destroy_image(r, out);
  return false;
}

// Space in the recording slot's staging ring: the main buffer, then the overflow buffers, then
// a new overflow buffer of at least 64 MiB. False when none can be had.
bool ring_stage_alloc(dvh_vk_renderer *r, VkDeviceSize bytes, VkBuffer *buffer, VkDeviceSize *offset,
                      uint8_t **host) {
  Slot &s = r->slots[r->slot];
  auto take = [&](Buffer &b, VkDeviceSize capacity) {
    // Rounds up to 16 bytes, so position 20 continues at 32. That also meets Vulkan's rule that a
    // copy's buffer offset is a multiple of the 4-byte texel.
    const VkDeviceSize at = (b.position + 15) & ~VkDeviceSize{15};
    if (!b.memory.mapped || at + bytes > capacity) return false;
    // Position and outputs change only on success, so a buffer that is too full stays as it was
    // for a later, smaller request. Positions only grow during a frame; textures_frame_begin sets
    // them back.
    b.position = at + bytes;
    *buffer = b.buffer;
    *offset = at;
    *host = static_cast<uint8_t *>(b.memory.mapped) + at;
    return true;
  };
  if (take(s.staging, k_staging_bytes)) return true;
  for (uint32_t i = 0; i < s.overflow_count; ++i)
    if (take(s.overflow[i], s.overflow_capacity[i])) return true;
  if (s.overflow_count == k_overflow_buffers) return false;
  // The entry is not part of the list until overflow_count is raised below, so a failure before
  // that leaves the list unchanged.
  Buffer &fresh = s.overflow[s.overflow_count];
  // Taking the larger of the two makes a single request above the minimum fit into the new buffer.
  const VkDeviceSize size = std::max(bytes, k_overflow_min_bytes);
  if (dvh_vk_create_buffer(&r->context.allocator, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                           &fresh.buffer, &fresh.memory) != VK_SUCCESS)
    return false;
  if (!fresh.memory.mapped) {
    // Texels are written through the mapped pointer, so a buffer without one is of no use and is
    // given back at once.
    dvh_vk_destroy_buffer(&r->context.allocator, &fresh.buffer, &fresh.memory);
    fresh = Buffer{};
    return false;
  }
  s.overflow_capacity[s.overflow_count++] = size;
  fresh.position = 0;
  ++r->stats.ring_overflow_buffers;
  return take(fresh, size);
}

// One rectangle of one level and layer: staged into the frame when a frame is recording and
// the ring has room, else through its own buffer and a waited submission.
bool upload_rgba_to_image_level(dvh_vk_renderer *r, VkImage image, uint32_t *layout, uint32_t level,
                                int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t layer,
                                const uint8_t *pixels, VkDeviceSize bytes) {
  // `layout` points at the state kept by the pool or the texture. It is a single value for the
  // whole image, so it is updated only after the copy was recorded or completed.
  Upload u{image, VK_NULL_HANDLE, 0, x, y, width, height, layer, level, VkImageLayout(*layout)};
  if (r->in_frame) {
    uint8_t *host = nullptr;
    if (ring_stage_alloc(r, bytes, &u.buffer, &u.offset, &host)) {
      std::memcpy(host, pixels, bytes);
      // The copy cannot be recorded inside the scene's render pass, so the pass is interrupted
      // around it. Create and update already do this around a whole chain, so that it need not
      // happen once per level.
      const bool was_open = break_scene_pass(r, r->stats.pass_breaks_upload);
      record_img_upload(r, r->commands, u);
      reopen_scene_pass(r, was_open);
      ++r->stats.staged_uploads;
      *layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      return true;
    }
    ++r->stats.uploads_ring_full;
  } else {
    ++r->stats.uploads_outside_frame;
  }
  Buffer staging;
  if (dvh_vk_create_buffer(&r->context.allocator, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                           &staging.buffer, &staging.memory) != VK_SUCCESS)
    return false;
  bool ok = staging.memory.mapped != nullptr;
  if (ok) {
    // The memory is host coherent, so the write needs no explicit flush before the submission.
    std::memcpy(staging.memory.mapped, pixels, bytes);
    u.buffer = staging.buffer;
    ok = submit_once(r, r->stats.blocking_upload_waits, r->stats.blocking_upload_ms,
                     [&](VkCommandBuffer commands) { record_img_upload(r, commands, u); });
  }
  dvh_vk_destroy_buffer(&r->context.allocator, &staging.buffer, &staging.memory);
  if (ok) *layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return ok;
}

// Every level of one layer, from level 0's texels followed by the smaller levels'.
bool upload_chain(dvh_vk_renderer *r, VkImage image, uint32_t *layout, uint32_t layer, uint32_t width,
                  uint32_t height, uint32_t levels, const uint8_t *rgba) {
  // Stops at the first level that fails; earlier levels may by then be copied or recorded in the
  // frame, so the caller must treat the layer or image as unfinished.
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t w = level_size(width, i), h = level_size(height, i);
    const VkDeviceSize bytes = VkDeviceSize{w} * h * 4;
    if (!upload_rgba_to_image_level(r, image, layout, i, 0, 0, w, h, layer, rgba, bytes)) return false;
    rgba += bytes;
  }
  return true;
}

bool create_tex_pool(dvh_vk_renderer *r, uint32_t index, uint32_t width, uint32_t height, uint32_t levels,
                     uint32_t capacity) {
  const uint32_t device_max = r->context.properties.limits.maxImageArrayLayers;
  // A device limit below the requested count shrinks the pool, so its capacity need not be a
  // multiple of 64; take_layer allows for that.
  if (device_max && device_max < capacity) capacity = device_max;
  TexturePool &p = r->pools[index];
  Image image;
  if (!make_texture_image(r, width, height, levels, capacity, image)) return false;
  // The layout change goes into the frame's own commands only when a frame is recording with no
  // pass open. Otherwise it is submitted by itself and waited for.
  if (!r->in_frame || r->pass_open) {
    // A pool whose layers were never given a layout must not be sampled: no pool then.
    if (!submit_once(r, r->stats.blocking_init_waits, r->stats.blocking_init_ms,
                     [&](VkCommandBuffer commands) {
                       record_pool_init(r, commands, image.image, capacity, levels);
                     })) {
      destroy_image(r, image);
      return false;
    }
  } else {
    record_pool_init(r, r->commands, image.image, capacity, levels);
  }
  // The pool entry is written only after the image is ready, so a failure leaves it free. The
  // reset also clears the layer bits and the use count.
  p = TexturePool{};
  p.in_use = 1;
  p.width = width;
  p.height = height;
  p.levels = levels;
  p.capacity = capacity;
  p.image = image;
  p.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return true;
}

// The lowest free layer of a pool, taken; false when it is full.
bool take_layer(TexturePool &p, uint32_t *layer) {
  for (uint32_t w = 0; w * 64 < p.capacity; ++w) {
    if (p.bits[w] == ~uint64_t{0}) continue;
    // Inverting the word makes free layers the set bits, and the count of trailing zeros finds the
    // lowest. If layers 0 to 2 are taken, the word ends in 0111 and the result is 3.
    const uint32_t n = w * 64 + uint32_t(__builtin_ctzll(~p.bits[w]));
    // In a last word that is only partly used, the bits beyond the capacity stay clear. A full
    // pool of 16 layers therefore finds bit 16 here and must be refused.
    if (n >= p.capacity) return false;
    p.bits[w] |= uint64_t{1} << (n & 63);
    ++p.used;
    *layer = n;
    return true;
  }
  return false;
}

void give_back_layer(TexturePool &p, uint32_t layer) {
  p.bits[layer / 64] &= ~(uint64_t{1} << (layer & 63));
  if (p.used) --p.used;
}

// A pool layer for a texture of this size and level count: a free layer of a pool in use, else
// layer 0 of a new pool. False when no pool can take it.
bool place_in_pool(dvh_vk_renderer *r, uint32_t width, uint32_t height, uint32_t levels, uint32_t *pool,
                   uint32_t *layer) {
  // Pool 0 is skipped in both loops because it holds the white texture. Size and level count must
  // match exactly, since all layers of an image share them.
  for (uint32_t i = 1; i < k_texture_pools; ++i) {
    TexturePool &p = r->pools[i];
    if (p.in_use && p.width == width && p.height == height && p.levels == levels && p.capacity &&
        take_layer(p, layer)) {
      *pool = i;
      return true;
    }
  }
  for (uint32_t i = 1; i < k_texture_pools; ++i) {
    if (r->pools[i].in_use) continue;
    // When no new pool can be made, the false result sends dvh_vk_renderer_create_texture on to
    // try an image of its own.
    if (!create_tex_pool(r, i, width, height, levels, pool_capacity(width, height))) return false;
    *pool = i;
    return take_layer(r->pools[i], layer);
  }
  return false;
}

bool texture_blend_flag(const dvh_vk_texture_desc_t &d) {
  if (d.format == DVH_VK_TEX_ARGB8888_PICTURE) return d.has_alpha != 0;
  // A colour key counts as alpha because the conversion gives keyed texels alpha 0. The picture
  // format goes by has_alpha instead of its format alone.
  return d.format == DVH_VK_TEX_ARGB1555 || d.format == DVH_VK_TEX_ARGB4444 ||
         d.format == DVH_VK_TEX_ARGB8888 || d.color_key;
}

// The slot a new texture takes, growing the table when it is full; 0 when it cannot grow.
uint32_t free_slot(dvh_vk_renderer *r) {
  // Slot 0 is never handed out, so an id whose low half is 0 cannot name a texture and 0 can stand
  // for failure.
  uint32_t slot = 1;
  while (slot < r->texture_count && r->textures[slot].alive) ++slot;
  if (slot < r->texture_count && r->texture_count >= 2) return slot;
  const uint32_t count = r->texture_count ? r->texture_count * 2 : 4096;
  // Growing may move the table, so a Texture pointer from live_texture must not be kept across the
  // creation of another texture. If realloc fails, the old table remains valid and in place.
  auto *grown = static_cast<Texture *>(realloc(r->textures, size_t{count} * sizeof(Texture)));
  if (!grown) return 0;
  for (uint32_t i = r->texture_count; i < count; ++i) grown[i] = Texture{};
  // The first new entry is free, so no second search is needed: growing from 4096 to 8192 returns
  // slot 4096, while the very first table returns 1.
  slot = r->texture_count ? r->texture_count : 1;
  r->textures = grown;
  r->texture_count = count;
  return slot;
}

}  // namespace

namespace dvh_vk {

Texture *live_texture(dvh_vk_renderer *r, uint64_t id) {
  // The low half of an id is the slot and the high half the generation, so 0x0000000300000005 is
  // slot 5, generation 3. Comparing generations rejects an old id after its slot has been given to
  // a new texture.
  const uint32_t slot = uint32_t(id), generation = uint32_t(id >> 32);
  if (!r || !r->textures || slot == 0 || slot >= r->texture_count) return nullptr;
  Texture &t = r->textures[slot];
  return t.alive && t.generation == generation ? &t : nullptr;
}

VkImageView texture_view(const dvh_vk_renderer *r, const Texture &t) {
  return t.own_image ? t.image.view : r->pools[t.pool].image.view;
}

VkImageView default_view(const dvh_vk_renderer *r) {
  return r->pools[0].image.view;
}

uint32_t encode_layer_word(const dvh_vk_renderer *r, const dvh_vk_draw_state_t &s, const Texture *t,
                           uint32_t slot) {
  if (!t) return 0;
  // Bit 0 marks a u address mode of 3 and bit 1 a v address mode of 3. The sampler class is placed
  // above these two bits.
  const uint32_t address = (s.address_u == 3 ? 1u : 0u) | (s.address_v == 3 ? 2u : 0u);
  const uint32_t sampler_class = dvh_vk_world_sampler_class(
      r->texture_filter, s.mag_filter >= 2 && s.mag_filter <= 5, s.min_filter == 2 || s.min_filter == 3);
  // Layer in bits 0 to 15, slot in 16 to 19, then the bound, blend and key flags, and five sampler
  // bits from 24. Class 2 with only u at mode 3 gives 9, so with slot 5, blend and layer 7 the
  // word is 0x09350007. A word of 0 means no texture.
  return 0x100000u | (t->blend ? 0x200000u : 0u) | (t->keyed && s.colour_key ? 0x400000u : 0u) |
         (slot & 15) << 16 | (((sampler_class * 4 + address) << 24) & 0x1F000000u) |
         (t->own_image ? 0u : t->layer & 0xFFFFu);
}

void make_white_texture(dvh_vk_renderer *r) {
  // A one-layer 1x1 pool at index 0, the one default_view reads. The searches for free and empty
  // pools start at 1, so it is neither shared nor released at the start of a frame.
  if (!create_tex_pool(r, 0, 1, 1, 1, 1)) return;
  TexturePool &p = r->pools[0];
  const uint8_t white[4] = {255, 255, 255, 255};
  uint32_t layer = 0;
  take_layer(p, &layer);
  if (!upload_chain(r, p.image.image, &p.layout, 0, 1, 1, 1, white)) {
    destroy_image(r, p.image);
    p = TexturePool{};
  }
}

void textures_destroy(dvh_vk_renderer *r) {
  // Nothing on the GPU may still use these images and buffers, since Vulkan forbids destroying a
  // resource that pending commands use. Pooled textures are skipped here because their pools are
  // destroyed below.
  for (uint32_t i = 0; i < r->texture_count; ++i)
    if (r->textures[i].alive && r->textures[i].own_image) destroy_image(r, r->textures[i].image);
  free(r->textures);
  r->textures = nullptr;
  r->texture_count = 0;
  for (TexturePool &p : r->pools) {
    if (p.in_use) destroy_image(r, p.image);
    p = TexturePool{};
  }
  for (Slot &s : r->slots) {
    for (uint32_t i = 0; i < s.overflow_count; ++i)
      dvh_vk_destroy_buffer(&r->context.allocator, &s.overflow[i].buffer, &s.overflow[i].memory);
    s.overflow_count = 0;
  }
}

void textures_frame_begin(dvh_vk_renderer *r) {
  Slot &s = r->slots[r->slot];
  // The GPU must have finished this slot's previous frame before this runs, because new texels
  // will overwrite the same staging memory.
  s.staging.position = 0;
  // Starts at 1 so that the first overflow buffer is kept and reused; the others are freed, and a
  // single heavy frame does not hold on to their memory.
  for (uint32_t i = 1; i < s.overflow_count; ++i) {
    dvh_vk_destroy_buffer(&r->context.allocator, &s.overflow[i].buffer, &s.overflow[i].memory);
    s.overflow[i] = Buffer{};
    s.overflow_capacity[i] = 0;
  }
  if (s.overflow_count) {
    s.overflow[0].position = 0;
    s.overflow_count = 1;
  }
  for (uint32_t i = 1; i < k_texture_pools; ++i) {
    TexturePool &p = r->pools[i];
    if (!p.in_use || p.used) continue;
    // Frames submitted earlier may still sample this image, so it is retired instead of being
    // destroyed on the spot.
    retire_image(r, p.image);
    p = TexturePool{};
    ++r->stats.pools_released;
  }
}

bool submit_and_wait(dvh_vk_renderer *r, uint64_t &waits, double &wait_ms,
                     const std::function<void(VkCommandBuffer)> &record) {
  // Gives code outside this file access to the template through std::function, with counters of
  // the caller's choice.
  return submit_once(r, waits, wait_ms, record);
}

bool run_once(dvh_vk_renderer *r, const std::function<void(VkCommandBuffer)> &record, bool upload) {
  dvh_vk_renderer_stats &st = r->stats;
  // The work is the same either way; `upload` only decides which pair of wait statistics it is
  // added to.
  return upload ? submit_once(r, st.blocking_upload_waits, st.blocking_upload_ms, record)
                : submit_once(r, st.blocking_init_waits, st.blocking_init_ms, record);
}

uint8_t *stage_bytes(dvh_vk_renderer *r, VkDeviceSize bytes, VkBuffer *buffer, VkDeviceSize *offset) {
  uint8_t *host = nullptr;
  // Returns null outside a frame or when no staging space is left. There is no blocking fallback
  // here, so the caller has to handle null.
  return r->in_frame && ring_stage_alloc(r, bytes, buffer, offset, &host) ? host : nullptr;
}

}  // namespace dvh_vk

extern "C" {

// `pixels` is the start of the whole source image and x, y select the region within it, while
// `out` is packed to the region's width and needs width * height * 4 bytes. The region is not
// checked against the description.
void dvh_vk_convert_region_to_rgba8(const dvh_vk_texture_desc_t *d, const void *pixels, uint32_t x,
                                    uint32_t y, uint32_t width, uint32_t height, uint8_t *out) {
  if (!d || !pixels || !out) return;
  const uint32_t bpp = bytes_per_pixel(d->format);
  // A pitch of 0 means tightly packed rows: a 10-pixel RGB888 row is then 30 bytes.
  const size_t pitch = d->pitch ? d->pitch : size_t{d->width} * bpp;
  const bool key = d->color_key && d->format != DVH_VK_TEX_ARGB8888_PICTURE;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t *source = static_cast<const uint8_t *>(pixels) + (size_t{y} + row) * pitch;
    for (uint32_t column = 0; column < width; ++column) {
      uint32_t key_value = 0;
      uint32_t texel = convert_pixel(*d, source + (size_t{x} + column) * bpp, &key_value);
      // Both ends of the range are included. With low and high both 0xF81F, an RGB565 texel of
      // exactly that value gets alpha 0 and keeps its colour bits.
      if (key && key_value >= d->key_low && key_value <= d->key_high) texel &= 0x00FFFFFFu;
      std::memcpy(out + (size_t{row} * width + column) * 4, &texel, 4);
    }
  }
}

void dvh_vk_convert_texels(const dvh_vk_texture_desc_t *d, const void *pixels, uint8_t *out) {
  if (d) dvh_vk_convert_region_to_rgba8(d, pixels, 0, 0, d->width, d->height, out);
}

void dvh_vk_convert_chain_to_rgba8(const dvh_vk_texture_desc_t *d, const void *pixels, uint8_t *out) {
  if (!d || !pixels || !out) return;
  // A copy of the description, so size and pitch can change per level while format, key and
  // palette stay the same.
  dvh_vk_texture_desc_t level = *d;
  const auto *source = static_cast<const uint8_t *>(pixels);
  for (uint32_t i = 0; i < std::max(d->mip_levels, 1u); ++i) {
    level.width = level_size(d->width, i);
    level.height = level_size(d->height, i);
    // Chains are packed at 4 bytes a pixel, whatever the description's pitch says.
    level.pitch = level.width * 4;
    dvh_vk_convert_region_to_rgba8(&level, source, 0, 0, level.width, level.height, out);
    source += size_t{level.width} * level.height * 4;
    out += size_t{level.width} * level.height * 4;
  }
}

uint64_t dvh_vk_renderer_create_texture(dvh_vk_renderer *r, const dvh_vk_texture_desc_t *d,
                                        const void *pixels) {
  if (!r) return 0;
  r->texture_error = k_error_ok;
  // Zero sizes have to stop here, because pool_capacity divides by the layer size.
  if (!d || !pixels || !d->width || !d->height) return fail(r, k_error_args, r->stats.texture_fail_args);
  const double start = r->timing ? now_ms() : 0.0;
  // This only finds the slot. The entry is filled at the very end, so each failure below leaves it
  // free for the next texture.
  const uint32_t slot = free_slot(r);
  if (!slot) return fail(r, k_error_slot, r->stats.texture_fail_slot);
  const uint32_t levels = std::max(d->mip_levels, 1u);
  const size_t bytes = chain_bytes(d->width, d->height, levels);
  auto *texels = static_cast<uint8_t *>(malloc(bytes));
  if (!texels) return fail(r, k_error_memory, r->stats.texture_fail_memory);
  if (levels >= 2)
    dvh_vk_convert_chain_to_rgba8(d, pixels, texels);
  else
    dvh_vk_convert_region_to_rgba8(d, pixels, 0, 0, d->width, d->height, texels);

  // Closed before placement, so a new pool can record its first layout change into the frame, and
  // kept closed until every level has been handled.
  const bool was_open = break_scene_pass(r, r->stats.pass_breaks_upload);
  Texture t{};
  bool placed = false, uploaded = false;
  if (!d->own_image && bytes <= k_pool_texture_max &&
      place_in_pool(r, d->width, d->height, levels, &t.pool, &t.layer)) {
    TexturePool &p = r->pools[t.pool];
    placed = true;
    uploaded = upload_chain(r, p.image.image, &p.layout, t.layer, d->width, d->height, levels, texels);
    // The layer goes back to the pool, so a failed upload does not use up capacity.
    if (!uploaded) give_back_layer(p, t.layer);
  } else if (make_texture_image(r, d->width, d->height, levels, 1, t.image)) {
    t.own_image = 1;
    // One level can start undefined, because its single copy covers the whole image and leaves it
    // ready for shaders.
    t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    ++r->stats.textures_own_image;
    // A single level needs no preparation and counts as placed at once; with more levels it
    // depends on the submission below.
    placed = levels < 2;
    // The levels other than the one being copied must have a layout before any is sampled.
    if (levels >= 2) {
      placed = submit_once(
          r, r->stats.blocking_init_waits, r->stats.blocking_init_ms,
          [&](VkCommandBuffer commands) { record_pool_init(r, commands, t.image.image, 1, levels); });
      if (placed)
        t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      else
        destroy_image(r, t.image);
    }
    if (placed) {
      uploaded = upload_chain(r, t.image.image, &t.layout, 0, d->width, d->height, levels, texels);
      // Some levels may already be recorded in the frame's commands, which still refer to the
      // image, so it cannot simply be destroyed.
      if (!uploaded) retire_image(r, t.image);
    }
  }
  reopen_scene_pass(r, was_open);
  free(texels);
  if (!placed) return fail(r, k_error_image, r->stats.texture_fail_image);
  if (!uploaded) return fail(r, k_error_upload, r->stats.texture_fail_upload);

  t.alive = 1;
  // Each successful creation takes a new generation, and this is what makes ids of earlier
  // textures in the same slot stale.
  t.generation = r->next_generation++;
  t.width = d->width;
  t.height = d->height;
  t.levels = levels;
  t.blend = texture_blend_flag(*d);
  t.keyed = d->color_key != 0;
  r->textures[slot] = t;
  ++r->stats.texture_uploads;
  ++r->stats.textures_created;
  r->stats.texture_bytes += bytes;
  if (r->timing) r->stats.texture_cpu_ms += now_ms() - start;
  return uint64_t{slot} | uint64_t{t.generation} << 32;
}

uint32_t dvh_vk_renderer_update_texture(dvh_vk_renderer *r, uint64_t id, const dvh_vk_texture_desc_t *d,
                                        const void *pixels, const int32_t *rect) {
  if (!r) return 0;
  r->texture_error = k_error_ok;
  if (!d || !pixels || uint32_t(id) == 0) return fail(r, k_error_args, r->stats.texture_fail_args);
  Texture *t = live_texture(r, id);
  // The size of a texture is fixed at creation. A description of another size is reported as a
  // stale id, so the caller has to create a new texture instead.
  if (!t || d->width != t->width || d->height != t->height)
    return fail(r, k_error_stale, r->stats.texture_fail_stale);
  const double start = r->timing ? now_ms() : 0.0;
  int32_t x = 0, y = 0;
  uint32_t width = t->width, height = t->height;
  // A missing, empty or out-of-bounds rectangle means the whole texture, not an error. On a
  // 64-wide texture, x 32 with width 40 reaches 72 and so updates everything. The 64-bit sums keep
  // large values from overflowing.
  if (rect && rect[2] > 0 && rect[3] > 0 && rect[0] >= 0 && rect[1] >= 0 &&
      int64_t{rect[0]} + rect[2] <= int64_t{t->width} && int64_t{rect[1]} + rect[3] <= int64_t{t->height}) {
    x = rect[0], y = rect[1];
    width = uint32_t(rect[2]), height = uint32_t(rect[3]);
  }
  // A chain replaces every level and ignores the rectangle. Without one, just level 0 is written
  // and the smaller levels keep their texels.
  const bool chain = d->mip_levels >= 2;
  if (chain && d->mip_levels != t->levels) return fail(r, k_error_stale, r->stats.texture_fail_stale);
  const size_t bytes = chain ? chain_bytes(t->width, t->height, t->levels) : size_t{width} * height * 4;
  auto *texels = static_cast<uint8_t *>(malloc(bytes));
  if (!texels) return fail(r, k_error_memory, r->stats.texture_fail_memory);
  if (chain)
    dvh_vk_convert_chain_to_rgba8(d, pixels, texels);
  else
    dvh_vk_convert_region_to_rgba8(d, pixels, uint32_t(x), uint32_t(y), width, height, texels);
  t->blend = texture_blend_flag(*d);
  t->keyed = d->color_key != 0;

  const bool was_open = break_scene_pass(r, r->stats.pass_breaks_upload);
  TexturePool *p = t->own_image ? nullptr : &r->pools[t->pool];
  const VkImage image = p ? p->image.image : t->image.image;
  // Points into the pool or the texture itself, so the upload updates the stored layout and not a
  // copy.
  uint32_t *layout = p ? &p->layout : &t->layout;
  const uint32_t layer = p ? t->layer : 0;
  const bool uploaded =
      chain ? upload_chain(r, image, layout, layer, t->width, t->height, t->levels, texels)
            : upload_rgba_to_image_level(r, image, layout, 0, x, y, width, height, layer, texels, bytes);
  reopen_scene_pass(r, was_open);
  free(texels);
  if (!uploaded) return fail(r, k_error_upload, r->stats.texture_fail_upload);
  ++r->stats.texture_uploads;
  ++r->stats.texture_updates;
  r->stats.texture_bytes += bytes;
  if (r->timing) r->stats.texture_cpu_ms += now_ms() - start;
  return 1;
}

void dvh_vk_renderer_destroy_texture(dvh_vk_renderer *r, uint64_t id) {
  Texture *t = live_texture(r, id);
  if (!t) return;
  // A texture's own image is retired because frames in flight may still read it, while a pooled
  // texture merely frees its layer and the pool's image lives on.
  if (t->own_image)
    retire_image(r, t->image);
  else
    // An empty pool stays until the next frame begins, so a texture of its size made before
    // then reuses it.
    give_back_layer(r->pools[t->pool], t->layer);
  // The generation is left as it is: the cleared flag rejects the id now, and a new generation
  // rejects it once the slot is reused.
  t->alive = 0;
  t->own_image = 0;
}

uint32_t dvh_vk_renderer_texture_alive(dvh_vk_renderer *r, uint64_t id) {
  return live_texture(r, id) ? 1 : 0;
}

uint32_t dvh_vk_renderer_texture_error(dvh_vk_renderer *r) {
  // A null renderer reports 1, the code for invalid arguments. Create and update reset the stored
  // code when they start, so it describes the latest of those calls.
  return r ? r->texture_error : 1;
}

const char *dvh_vk_texture_error_name(uint32_t code) {
  static const char *const names[] = {"ok",
                                      "invalid arguments",
                                      "no free texture slot",
                                      "no texture pool",
                                      "out of host memory",
                                      "upload failed",
                                      "stale texture id"};
  return code < 7 ? names[code] : "unknown";
}

}  // extern "C"
