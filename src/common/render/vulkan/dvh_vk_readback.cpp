// Reading the scene back for the game's CPU access: the scene (resolved first when multisampled)
// is blitted with linear filtering into a staging image of the game's size, copied into a mapped
// buffer and converted to RGB565. Inside a frame the commands go into the frame and run through
// a mid-frame flush, so drawing goes on afterwards; outside one they run on their own.
#include "dvh_vk_readback.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "dvh_vk_renderer.h"
#include "vk_renderer_internal.h"

using namespace dvh_vk;

namespace {

// Request embeds its region array, so this is a hard limit on one submission; read_rects refuses a
// larger count before it writes any region.
constexpr uint32_t k_max_regions = 128;

// One readback as plain data, filled in before any command is recorded. It must start out zeroed,
// since a null `resolve` is what tells record_readback to blit straight from the source.
struct Request {
  VkImage source;
  // The layout the source is in when the commands start, and the one it is left in for whoever
  // uses the image next.
  VkImageLayout layout, final_layout;
  VkImage resolve;                         // none for a single-sampled source
  // Source corners are in scene pixels and target corners in staging pixels, with x1 and y1
  // exclusive.
  int32_t blit_source[4], blit_target[4];  // x0, y0, x1, y1
  uint32_t resolve_width, resolve_height;
  uint32_t region_count;
  VkBufferImageCopy regions[k_max_regions];
};

// Scales each channel with rounding to nearest instead of dropping low bits, so 255 reaches the
// full 31 or 63. Red 128 gives (128 * 31 + 127) / 255 = 4095 / 255 = 16. The fourth byte, alpha,
// is ignored.
uint16_t rgb565(const uint8_t *p) {
  return uint16_t((p[0] * 31 + 127) / 255 << 11 | (p[1] * 63 + 127) / 255 << 5 | (p[2] * 31 + 127) / 255);
}

// Keeps one image between calls and remakes it whenever the wanted size differs at all, so reads
// that alternate between two sizes remake it each time.
bool ensure_staging(dvh_vk_renderer *r, uint32_t width, uint32_t height) {
  Readback &rb = r->readback;
  if (rb.staging.image && rb.staging_width == width && rb.staging_height == height) return true;
  // Only the renderer's own readbacks use it, and each waits for its commands.
  destroy_image(r, rb.staging);
  // Cleared before the attempt, so a failed creation leaves no size on record for an image that
  // does not exist.
  rb.staging_width = rb.staging_height = 0;
  // The sampled usage is there for the view that create_image also makes: Vulkan refuses a view on
  // an image whose usages are transfers alone.
  if (!create_image(
          r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1,
          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
          VK_IMAGE_ASPECT_COLOR_BIT, rb.staging))
    return false;
  rb.staging_width = width;
  rb.staging_height = height;
  return true;
}

// A buffer of at least `bytes`; a new one gets `grown` bytes when that is more.
bool ensure_buffer(dvh_vk_renderer *r, VkDeviceSize bytes, VkDeviceSize grown) {
  Readback &rb = r->readback;
  // A larger buffer from an earlier call is kept; the regions address it from offset 0, so spare
  // room at the end does no harm.
  if (rb.buffer && rb.capacity >= bytes) return true;
  if (rb.buffer) dvh_vk_destroy_buffer(&r->context.allocator, &rb.buffer, &rb.memory);
  // Zero until the new buffer is complete, so a failure below cannot leave the old capacity
  // standing.
  rb.capacity = 0;
  // For a 640x480 target a 32x32 rectangle needs 4096 bytes, but a new buffer gets 1228800, enough
  // for any single rectangle that follows at that size.
  const VkDeviceSize size = std::max(bytes, grown);
  // The pixels are read through the mapping without vkInvalidateMappedMemoryRanges, which coherent
  // memory allows.
  if (dvh_vk_create_buffer(&r->context.allocator, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1, &rb.buffer, &rb.memory) != VK_SUCCESS)
    return false;
  // Without a mapping the buffer is useless here, so it goes at once and `capacity` stays 0.
  if (!rb.memory.mapped) {
    dvh_vk_destroy_buffer(&r->context.allocator, &rb.buffer, &rb.memory);
    return false;
  }
  rb.capacity = size;
  return true;
}

// Records resolve, blit, copy and host barrier in that order, and hands the source and the resolve
// image back in the layouts their other users expect. Resolve, blit and copy commands are
// forbidden inside a render pass, so the caller must have ended it. Staging image and buffer must
// already exist.
void record_readback(dvh_vk_renderer *r, VkCommandBuffer cb, const Request &q) {
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkImageLayout src = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The kept last frame already rests in the transfer-source layout and needs no barrier.
  if (q.layout != src) image_barrier(r, cb, q.source, q.layout, src);
  VkImage blit_from = q.source;
  if (q.resolve) {
    // The scene copy is shader-read between water copies, and its earlier readers must finish.
    image_barrier(r, cb, q.resolve, read, dst);
    // vkCmdBlitImage does not accept a multisampled source, hence the step through a
    // single-sampled image. The whole scene is resolved, even for a small box.
    const VkImageResolve region{layers, {}, layers, {}, {q.resolve_width, q.resolve_height, 1}};
    vk.vkCmdResolveImage(cb, q.source, src, q.resolve, dst, 1, &region);
    // The blit reads the resolved copy from here on, so the scene can go back to its own layout
    // already.
    if (q.final_layout != src) image_barrier(r, cb, q.source, src, q.final_layout);
    image_barrier(r, cb, q.resolve, dst, src);
    blit_from = q.resolve;
  }
  const VkImage staging = r->readback.staging.image;
  // Starting from UNDEFINED drops what an earlier read left. That costs nothing, because the
  // copied regions lie inside the area the blit is about to fill.
  image_barrier(r, cb, staging, VK_IMAGE_LAYOUT_UNDEFINED, dst);
  VkImageBlit blit{};
  blit.srcSubresource = blit.dstSubresource = layers;
  blit.srcOffsets[0] = {q.blit_source[0], q.blit_source[1], 0};
  blit.srcOffsets[1] = {q.blit_source[2], q.blit_source[3], 1};
  blit.dstOffsets[0] = {q.blit_target[0], q.blit_target[1], 0};
  blit.dstOffsets[1] = {q.blit_target[2], q.blit_target[3], 1};
  vk.vkCmdBlitImage(cb, blit_from, src, staging, dst, 1, &blit, VK_FILTER_LINEAR);
  image_barrier(r, cb, staging, dst, src);
  // The staging image is in the caller's pixels, so the regions need no scaling of their own.
  vk.vkCmdCopyImageToBuffer(cb, staging, src, r->readback.buffer, q.region_count, q.regions);
  if (q.resolve)
    image_barrier(r, cb, q.resolve, src, read);  // for the world sets and the next water copy
  else if (q.final_layout != src)
    image_barrier(r, cb, q.source, src, q.final_layout);
  // What the host reads must be visible to it after the wait.
  VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vk.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0,
                          nullptr, 0, nullptr);
}

// Outside a frame submit_and_wait takes the commands and does the counting. Inside one they must
// follow the draws recorded so far, so they join the frame's own commands, and the wait is added
// to the statistics by hand.
bool submit_readback(dvh_vk_renderer *r, const Request &q) {
  dvh_vk_renderer_stats &st = r->stats;
  if (!r->in_frame)
    return submit_and_wait(r, st.readback_waits, st.readback_wait_ms,
                           [&](VkCommandBuffer cb) { record_readback(r, cb, q); });
  // Ends the pass after flushing batched draws, so the picture read back includes them.
  break_scene_pass(r, st.pass_breaks_readback);
  record_readback(r, r->commands, q);
  // Forgets the bindings and cached descriptor sets, so draws after the flush set up everything
  // they need again.
  invalidate_bound_state(r);
  if (q.resolve) r->compose.scene_copy_taken = 0;  // the next water draw copies the scene again
  double ms = 0.0;
  const int32_t ok = flush_frame_timed(r, &ms);
  ++st.readback_waits;
  st.readback_wait_ms += ms;
  st.blocking_wait_ms += ms;
  st.blocking_wait_max_ms = std::max(st.blocking_wait_max_ms, ms);
  return ok != 0;
}

// A rectangle must lie wholly inside the target; nothing is clipped. The sums are done in 64 bits
// because x = 2147483647 with width 1 would overflow 32. Passing also guarantees that the later
// casts to unsigned extents lose nothing.
bool rect_fits(const dvh_vk_rect_t &rect, uint32_t guest_width, uint32_t guest_height) {
  return rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
         int64_t{rect.x} + rect.width <= int64_t{guest_width} &&
         int64_t{rect.y} + rect.height <= int64_t{guest_height};
}

// The scene as the source of a request covering `box` (x0, y0, x1, y1) of the guest's target.
void scene_request(dvh_vk_renderer *r, const int64_t box[4], uint32_t guest_width, uint32_t guest_height,
                   Request &q) {
  // Inside a frame the scene is still a colour attachment, possibly multisampled, and is resolved
  // through the scene copy. After a frame the single-sampled image already holds the finished
  // picture in the shader-read layout.
  const bool multisampled = r->samples > 1;
  if (r->in_frame) {
    q.source = r->scene_colour.image;
    q.layout = q.final_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    q.resolve = multisampled ? r->compose.targets.scene_copy.image : VK_NULL_HANDLE;
  } else {
    q.source = multisampled ? r->scene_resolved.image : r->scene_colour.image;
    q.layout = q.final_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    q.resolve = VK_NULL_HANDLE;
  }
  q.resolve_width = r->scene_width;
  q.resolve_height = r->scene_height;
  const int64_t w = r->scene_width, h = r->scene_height;
  // Starts round down and ends round up, so the source covers each scene pixel the box touches.
  // With a scene 1000 wide and a guest 640 wide, x from 1 to 3 becomes 1000 / 640 = 1 to (3000 +
  // 639) / 640 = 5. A box ending at the guest's edge ends exactly at the scene's edge.
  q.blit_source[0] = int32_t(w * box[0] / guest_width);
  q.blit_source[1] = int32_t(h * box[1] / guest_height);
  q.blit_source[2] = int32_t((w * box[2] + guest_width - 1) / guest_width);
  q.blit_source[3] = int32_t((h * box[3] + guest_height - 1) / guest_height);
  // The target is the box itself, so staging coordinates equal guest coordinates and rectangles
  // serve as copy offsets unchanged.
  for (int i = 0; i < 4; ++i) q.blit_target[i] = int32_t(box[i]);
}

// Row length and image height stay 0, which Vulkan reads as tightly packed: pixel (x, y) lands at
// offset + (y * rect.width + x) * 4.
VkBufferImageCopy copy_region(const dvh_vk_rect_t &rect, VkDeviceSize offset) {
  VkBufferImageCopy region{};
  region.bufferOffset = offset;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {rect.x, rect.y, 0};
  region.imageExtent = {uint32_t(rect.width), uint32_t(rect.height), 1};
  return region;
}

// dvh_vk_renderer_begin_frame and adopt_scene clear the stored flag, so new targets that hold no
// picture yet are refused.
bool scene_readable(const dvh_vk_renderer *r) {
  return r->in_frame || r->readback.scene_readable;
}

// Reads `count` rectangles of the guest's target in one submission into the mapped buffer.
bool read_rects(dvh_vk_renderer *r, const dvh_vk_rect_t *rects, uint32_t count, uint32_t guest_width,
                uint32_t guest_height) {
  // The count must be checked before the region array is written, and the guest size before
  // scene_request divides by it.
  if (!count || count > k_max_regions || !guest_width || !guest_height || !scene_readable(r)) return false;
  // An inside-out box that the first rectangle replaces; 0 serves as the lowest end because
  // accepted coordinates are not negative.
  int64_t box[4] = {INT64_MAX, INT64_MAX, 0, 0};
  VkDeviceSize bytes = 0;
  auto *q = static_cast<Request *>(calloc(1, sizeof(Request)));
  if (!q) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const dvh_vk_rect_t &rect = rects[i];
    // One bad rectangle refuses the whole request, before anything is submitted.
    if (!rect_fits(rect, guest_width, guest_height)) {
      free(q);
      return false;
    }
    box[0] = std::min<int64_t>(box[0], rect.x);
    box[1] = std::min<int64_t>(box[1], rect.y);
    box[2] = std::max<int64_t>(box[2], int64_t{rect.x} + rect.width);
    box[3] = std::max<int64_t>(box[3], int64_t{rect.y} + rect.height);
    // Rectangles are packed in the order given: 10x2 followed by 4x4 start at bytes 0 and 80, and
    // 144 bytes are needed in total.
    q->regions[i] = copy_region(rect, bytes);
    bytes += VkDeviceSize(rect.width) * rect.height * 4;
  }
  q->region_count = count;
  scene_request(r, box, guest_width, guest_height, *q);
  // Recording takes the staging image and buffer from r->readback, so both must be in place first;
  // the chain stops before submitting if either fails.
  const bool ok = ensure_staging(r, guest_width, guest_height) &&
                  ensure_buffer(r, bytes, VkDeviceSize{guest_width} * guest_height * 4) &&
                  submit_readback(r, *q);
  free(q);
  return ok;
}

// To be fetched after a successful read, since ensure_buffer may have replaced the buffer and its
// mapping.
const uint8_t *mapped(const dvh_vk_renderer *r) {
  return static_cast<const uint8_t *>(r->readback.memory.mapped);
}

}  // namespace

namespace dvh_vk {

// Copies the finished scene, unscaled, into the kept image as part of the open frame. It expects
// the single-sampled scene in the colour-attachment layout, returns it there, and must run outside
// a render pass.
void record_last_frame_copy(dvh_vk_renderer *r) {
  FrameTargets &t = r->compose.targets;
  if (!t.last_frame.image) return;
  const VkImage scene = r->samples > 1 ? r->scene_resolved.image : r->scene_colour.image;
  const VkImageLayout attachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      src = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  const VkCommandBuffer cb = r->commands;
  image_barrier(r, cb, scene, attachment, src);
  // Its old contents are of no use, but an earlier read of it must be done before they go.
  image_barrier(r, cb, t.last_frame.image, VkImageLayout(t.last_frame_layout), dst);
  const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  const VkImageCopy region{layers, {}, layers, {}, {r->scene_width, r->scene_height, 1}};
  r->context.vk.vkCmdCopyImage(cb, scene, src, t.last_frame.image, dst, 1, &region);
  image_barrier(r, cb, t.last_frame.image, dst, src);
  image_barrier(r, cb, scene, src, attachment);
  // The next call's barrier starts from this recorded layout, and the last-frame reader counts on
  // it being transfer source.
  t.last_frame_layout = src;
  t.last_frame_valid = 1;
  ++r->stats.last_frame_copies;
}

// The device must be idle. The reset also clears `scene_readable`, so a later read outside a frame
// is refused.
void readback_destroy(dvh_vk_renderer *r) {
  Readback &rb = r->readback;
  destroy_image(r, rb.staging);
  if (rb.buffer) dvh_vk_destroy_buffer(&r->context.allocator, &rb.buffer, &rb.memory);
  rb = Readback{};
}

}  // namespace dvh_vk

extern "C" {

uint32_t dvh_vk_renderer_read_scene_rgb565(dvh_vk_renderer *r, const dvh_vk_rect_t *rect,
                                           uint32_t guest_width, uint32_t guest_height, uint16_t *destination,
                                           uint32_t pitch) {
  // read_rects comes last in the chain, so a refusal returns before the destination is touched.
  if (!r || !rect || !destination || !read_rects(r, rect, 1, guest_width, guest_height)) return 0;
  const uint8_t *pixels = mapped(r);
  // The mapped rows are rect->width pixels long while the destination's are `pitch` pixels, not
  // bytes; anything between width and pitch is left as it was.
  for (int32_t y = 0; y < rect->height; ++y)
    for (int32_t x = 0; x < rect->width; ++x)
      destination[size_t(y) * pitch + size_t(x)] = rgb565(pixels + (size_t(y) * rect->width + size_t(x)) * 4);
  dvh_vk_renderer_stats &st = r->stats;
  ++st.scene_readbacks;
  ++st.scene_rgb565_reads;
  st.scene_rgb565_bytes += uint64_t(rect->width) * rect->height * 2;
  return 1;
}

uint32_t dvh_vk_renderer_read_scene_rects_rgb565(dvh_vk_renderer *r, const dvh_vk_rect_t *rects,
                                                 uint32_t count, uint32_t guest_width, uint32_t guest_height,
                                                 uint16_t *destination) {
  if (!r || !rects || !destination || !read_rects(r, rects, count, guest_width, guest_height)) return 0;
  uint64_t pixels = 0;
  for (uint32_t i = 0; i < count; ++i) pixels += uint64_t(rects[i].width) * rects[i].height;
  const uint8_t *source = mapped(r);
  // Source and destination are packed in the same order, so one straight run converts everything:
  // after a 10x2 rectangle the next one starts at destination[20].
  for (uint64_t i = 0; i < pixels; ++i) destination[i] = rgb565(source + i * 4);
  dvh_vk_renderer_stats &st = r->stats;
  // One submission counts as one readback, whatever the number of rectangles.
  ++st.scene_readbacks;
  st.scene_rect_readbacks += count;
  ++st.scene_rgb565_reads;
  st.scene_rgb565_bytes += pixels * 2;
  return 1;
}

uint32_t dvh_vk_renderer_last_frame_valid(dvh_vk_renderer *r) {
  return r ? r->compose.targets.last_frame_valid : 0;
}

// Scales the kept image through the same staging path, but goes straight to submit_and_wait and
// does not consult the open frame.
uint32_t dvh_vk_renderer_read_last_frame_rgb565(dvh_vk_renderer *r, uint16_t *destination, uint32_t width,
                                                uint32_t height, uint32_t pitch) {
  if (!r || !destination || !width || !height) return 0;
  const FrameTargets &t = r->compose.targets;
  if (!t.last_frame_valid || !t.last_frame.image) return 0;
  const double start = now_ms();
  // Zeroed, so there is no resolve step and both blit boxes start at the origin.
  Request q{};
  q.source = t.last_frame.image;
  // The layout record_last_frame_copy leaves behind, so no barrier touches the source.
  q.layout = q.final_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  q.blit_source[2] = int32_t(r->scene_width);
  q.blit_source[3] = int32_t(r->scene_height);
  q.blit_target[2] = int32_t(width);
  q.blit_target[3] = int32_t(height);
  q.region_count = 1;
  q.regions[0] = copy_region({0, 0, int32_t(width), int32_t(height)}, 0);
  const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
  dvh_vk_renderer_stats &st = r->stats;
  if (!ensure_staging(r, width, height) || !ensure_buffer(r, bytes, bytes) ||
      !submit_and_wait(r, st.readback_waits, st.readback_wait_ms,
                       [&](VkCommandBuffer cb) { record_readback(r, cb, q); }))
    return 0;
  const uint8_t *pixels = mapped(r);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      destination[size_t{y} * pitch + x] = rgb565(pixels + (size_t{y} * width + x) * 4);
  // Covers allocation, the wait and the conversion; failed reads are not counted.
  const double ms = now_ms() - start;
  ++st.last_frame_reads;
  st.last_frame_read_ms += ms;
  st.last_frame_read_max_ms = std::max(st.last_frame_read_max_ms, ms);
  return 1;
}

uint32_t dvh_vk_renderer_readback_rgba(dvh_vk_renderer *r, void *destination, uint32_t *width,
                                       uint32_t *height, size_t size) {
  if (!r || !destination || !width || !height) return 0;
  if (r->context.headless) {
    *width = r->swapchain.width;
    *height = r->swapchain.height;
    return dvh_vk_swapchain_readback_headless(&r->swapchain, destination, size) ? 1 : 0;
  }
  const VkDeviceSize bytes = VkDeviceSize{r->scene_width} * r->scene_height * 4;
  // Checked before width and height are written, so these refusals leave them alone as well.
  if (!r->readback.scene_readable || r->in_frame || size < bytes) return 0;
  *width = r->scene_width;
  *height = r->scene_height;
  // The last frame may still be running on the device when the call arrives.
  r->context.vk.vkDeviceWaitIdle(r->context.device);
  VkBuffer buffer = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory{};
  if (dvh_vk_create_buffer(&r->context.allocator, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1, &buffer, &memory) != VK_SUCCESS)
    return 0;
  const VkImage scene = r->samples > 1 ? r->scene_resolved.image : r->scene_colour.image;
  const VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      src = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  dvh_vk_renderer_stats &st = r->stats;
  // An unmapped buffer skips the submission but still reaches the destruction below.
  const bool ok =
      memory.mapped && submit_and_wait(r, st.readback_waits, st.readback_wait_ms, [&](VkCommandBuffer cb) {
        image_barrier(r, cb, scene, read, src);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {r->scene_width, r->scene_height, 1};
        r->context.vk.vkCmdCopyImageToBuffer(cb, scene, src, buffer, 1, &region);
        image_barrier(r, cb, scene, src, read);
      });
  // The mapping goes away with the buffer, so the copy has to come first. Rows are tightly packed,
  // which lets one memcpy take the whole picture.
  if (ok) std::memcpy(destination, memory.mapped, bytes);
  dvh_vk_destroy_buffer(&r->context.allocator, &buffer, &memory);
  return ok ? 1 : 0;
}

uint32_t dvh_vk_renderer_readback_rgb565(dvh_vk_renderer *r, uint16_t *destination, uint32_t width,
                                         uint32_t height) {
  if (!r || !destination || !width || !height) return 0;
  // Must pick the same image as dvh_vk_renderer_readback_rgba does, or the size handed to it would
  // not match.
  const uint32_t source_width = r->context.headless ? r->swapchain.width : r->scene_width;
  const uint32_t source_height = r->context.headless ? r->swapchain.height : r->scene_height;
  const size_t size = size_t{source_width} * source_height * 4;
  auto *rgba = static_cast<uint8_t *>(malloc(size));
  uint32_t w = 0, h = 0;
  const bool ok = rgba && dvh_vk_renderer_readback_rgba(r, rgba, &w, &h, size) && w && h;
  // Takes the nearest source pixel rather than filtering: from 1280 to 640 wide, x = 3 reads
  // column 3 * 1280 / 640 = 6. The products are 64-bit, and destination rows have no gap.
  if (ok)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        destination[size_t{y} * width + x] =
            rgb565(rgba + (size_t{y * uint64_t{h} / height} * w + size_t{x * uint64_t{w} / width}) * 4);
  free(rgba);
  return ok ? 1 : 0;
}

}  // extern "C"
