/*
 * Makes the renderer's choices from plain values: it calls no Vulkan function and keeps no
 * changing state, so equal inputs give equal results. Draw state is reduced to a byte key that the
 * equality and hash functions then read, the sampler class number picks a row of the sampler
 * table, and two image layouts become the masks of a barrier. Unsupported or out-of-range input
 * mostly falls back to a plain default instead of an error.
 */
#include "dvh_vk_policy.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

extern "C" {

const char *dvh_vk_result_str(VkResult result) {
  switch (result) {
// The macro turns the constant's own name into the returned literal, so the text needs no freeing.
#define DVH_VK_NAME(r) \
  case r:              \
    return #r;
    DVH_VK_NAME(VK_SUCCESS)
    DVH_VK_NAME(VK_NOT_READY)
    DVH_VK_NAME(VK_TIMEOUT)
    DVH_VK_NAME(VK_EVENT_SET)
    DVH_VK_NAME(VK_EVENT_RESET)
    DVH_VK_NAME(VK_INCOMPLETE)
    DVH_VK_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
    DVH_VK_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    DVH_VK_NAME(VK_ERROR_INITIALIZATION_FAILED)
    DVH_VK_NAME(VK_ERROR_DEVICE_LOST)
    DVH_VK_NAME(VK_ERROR_MEMORY_MAP_FAILED)
    DVH_VK_NAME(VK_ERROR_LAYER_NOT_PRESENT)
    DVH_VK_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
    DVH_VK_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
    DVH_VK_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
    DVH_VK_NAME(VK_ERROR_TOO_MANY_OBJECTS)
    DVH_VK_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
    DVH_VK_NAME(VK_ERROR_FRAGMENTED_POOL)
    DVH_VK_NAME(VK_ERROR_SURFACE_LOST_KHR)
    DVH_VK_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    DVH_VK_NAME(VK_SUBOPTIMAL_KHR)
    DVH_VK_NAME(VK_ERROR_OUT_OF_DATE_KHR)
    DVH_VK_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
#undef DVH_VK_NAME
    default:
      return "VK_RESULT_UNKNOWN";
  }
}

const char *dvh_vk_device_type_str(uint32_t type) {
  switch (type) {
    case 1:
      return "integrated";
    case 2:
      return "discrete";
    case 3:
      return "virtual";
    case 4:
      return "cpu";
    default:
      return "other";
  }
}

void dvh_vk_format_driver_version(uint32_t vendor, uint32_t v, char *text, size_t size) {
  if (!text || size == 0) return;
  if (vendor == 0x10DE)
    std::snprintf(text, size, "%u.%u.%u.%u", v >> 22, (v >> 14) & 0xFF, (v >> 6) & 0xFF, v & 0x3F);
  else
    std::snprintf(text, size, "%u.%u.%u", (v >> 22) & 0x7F, (v >> 12) & 0x3FF, v & 0xFFF);
}

float dvh_vk_clamp_anisotropy(uint32_t filter, int32_t supported, float device_max) {
  // Written as a negated comparison so that a NaN limit is refused too. A result of 1 means no
  // anisotropy.
  if (!supported || !(device_max >= 1.0f) || filter < 3 || filter > 5) return 1.0f;
  const float wanted = filter == 3 ? 4.0f : filter == 4 ? 8.0f : 16.0f;
  return device_max < wanted ? device_max : wanted;
}

// Vulkan's sample-count bits equal the counts themselves, so `n` serves as both number and mask. A
// request for 8 with colour 0xF and depth 0x5 leaves 0x5 in common, which rules out 8 and gives 4.
uint32_t dvh_vk_clamp_msaa(uint32_t requested, uint32_t colour_counts, uint32_t depth_counts) {
  const uint32_t both = colour_counts & depth_counts;
  for (uint32_t n : {8u, 4u, 2u})
    if (requested >= n && (both & n)) return n;
  return 1;
}

uint32_t dvh_vk_world_sampler_class(uint32_t filter, int32_t mag_linear, int32_t min_linear) {
  if (filter == 1 || filter == 2) return 0;
  if (!mag_linear && !min_linear) return 1;
  if (!mag_linear) return 3;
  if (!min_linear) return 2;
  // With both directions linear, filter 0 gets the row without mipmaps and filters from 3 up get
  // the mipmapped row 0.
  return filter == 0 ? 4 : 0;
}

void dvh_vk_world_sampler(dvh_vk_world_sampler_t *out, uint32_t filter, uint32_t sampler_class,
                          float anisotropy) {
  if (!out) return;
  // magnification, minification, mipmaps (0 none, 1 linear with levels)
  static const uint8_t rows[5][3] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  *out = dvh_vk_world_sampler_t{0, 0, 0, 0.0f, 1.0f};
  // A class past the table keeps the defaults just stored: nearest filtering, base level only, no
  // anisotropy.
  if (sampler_class > 4) return;
  const uint8_t *row = rows[sampler_class];
  // Filter 1 takes only the level range from the row and stays nearest in both directions,
  // whatever the class.
  if (filter == 1) {
    out->max_lod = row[2] ? 12.0f : 0.0f;
    return;
  }
  out->mag_filter = row[0];
  out->min_filter = row[1];
  out->mipmap_mode = row[2];
  if (row[2]) {
    out->max_lod = 12.0f;
    out->max_anisotropy = anisotropy > 1.0f ? anisotropy : 1.0f;
  }
}

uint32_t dvh_vk_resolve_fill_mode(uint32_t d3d_fill_mode, int32_t non_solid_supported) {
  if (!non_solid_supported) return 0;
  return d3d_fill_mode == 1 ? 2 : d3d_fill_mode == 2 ? 1 : 0;
}

void dvh_vk_pipeline_key_from_state(const dvh_vk_draw_state_t *s, uint32_t primitive_type, uint32_t samples,
                                    uint32_t multisampled, int32_t non_solid_supported,
                                    dvh_vk_pipeline_key_t *key) {
  if (!key) return;
  // Zeroing first makes settings that have no effect compare equal: two states with blending off
  // give the same key even if their blend factors differ.
  std::memset(key, 0, sizeof *key);
  if (!s) return;
  uint8_t *b = key->bytes;
  // The first flag set wins, so water hides sky and sky hides lit.
  b[0] = s->water ? 1 : s->sky ? 2 : s->lit ? 3 : 0;
  b[1] = primitive_type == 1 ? 1 : (primitive_type == 2 || primitive_type == 3) ? 2 : 0;
  b[2] = static_cast<uint8_t>(s->cull_mode < 4 ? s->cull_mode : 1);
  b[3] = static_cast<uint8_t>(dvh_vk_resolve_fill_mode(s->fill_mode, non_solid_supported));
  if (s->blend_enable) {
    b[4] = 1;
    b[5] = s->src_blend & 0x1F;
    b[6] = s->dst_blend & 0x1F;
  }
  // With the depth test off, Vulkan writes no depth either, so the write flag and compare function
  // are left out of the key.
  if (s->depth_enable) {
    b[7] = 1;
    b[8] = s->depth_write ? 1 : 0;
    b[9] = s->depth_func & 0xF;
  }
  b[10] = s->variant & 3;
  b[11] = static_cast<uint8_t>(samples ? samples : 1);
  b[12] = static_cast<uint8_t>(multisampled);
}

int32_t dvh_vk_pipeline_key_equal(const dvh_vk_pipeline_key_t *a, const dvh_vk_pipeline_key_t *b) {
  // A null key equals nothing, not even another null.
  return a && b && std::memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0;
}

uint64_t dvh_vk_pipeline_key_hash(const dvh_vk_pipeline_key_t *key) {
  if (!key) return 0;
  // This is 64-bit FNV-1a over the key bytes. Different keys can still collide, so a match on the
  // hash has to be confirmed with dvh_vk_pipeline_key_equal.
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t byte : key->bytes) h = (h ^ byte) * 0x100000001b3ull;
  return h;
}

namespace {
struct Masks {
  uint32_t stage, access;
};

// The stage and access masks of a layout; `as_new` picks the destination column.
Masks layout_masks(VkImageLayout layout, bool as_new) {
  const uint32_t memory = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
      // Old contents may be discarded, so there is no earlier work to wait for and no write to
      // make available.
      return {as_new ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
              VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      // Depth can be tested and written before or after the fragment shader, so both stages are
      // needed.
      return {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
      // The image may be sampled and depth-tested in the same pass, hence both kinds of read.
      return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
              VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
      // Presentation is not a pipeline stage, so nothing later in the queue has to wait. Leaving
      // this layout starts at colour output, which lets the barrier follow an acquire semaphore
      // waited on at that stage.
      if (as_new) return {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0};
      return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    default:  // GENERAL and every other layout
      return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, memory};
  }
}
}  // namespace

int32_t dvh_vk_plan_image_barrier(VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect,
                                  dvh_vk_barrier_plan_t *plan) {
  if (!plan || aspect == 0) return 0;
  const Masks src = layout_masks(old_layout, false);
  const Masks dst = layout_masks(new_layout, true);
  *plan = dvh_vk_barrier_plan_t{src.stage, dst.stage, src.access, dst.access, aspect};
  return 1;
}

void dvh_vk_compute_geometry(uint32_t guest_w, uint32_t guest_h, uint32_t internal_w, uint32_t internal_h,
                             uint32_t window_w, uint32_t window_h, int32_t stretch, dvh_vk_geometry_t *g) {
  if (!g) return;
  *g = dvh_vk_geometry_t{};
  g->guest_width = guest_w ? guest_w : 640;
  g->guest_height = guest_h ? guest_h : 480;
  g->internal_width = internal_w ? internal_w : g->guest_width;
  g->internal_height = internal_h ? internal_h : g->guest_height;
  g->window_width = window_w;
  g->window_height = window_h;
  // A window without area keeps the view at zero size, so callers must be ready for an empty view.
  if (!window_w || !window_h) return;
  const uint64_t iw = g->internal_width, ih = g->internal_height;
  // Cross-multiplying compares the aspect ratios exactly, and 64 bits keep the products from
  // overflowing. For 640x480 in 1920x1080 it is 691200 against 921600, so the height fills the
  // window, the width becomes 1440 and view_x is 240.
  const uint64_t lhs = uint64_t{window_h} * iw, rhs = uint64_t{window_w} * ih;
  if (stretch || lhs == rhs) {
    g->view_width = window_w;
    g->view_height = window_h;
  } else if (lhs < rhs) {  // the window is wider than the picture
    uint64_t w = (uint64_t{window_h} * iw + ih / 2) / ih;
    // Rounding could give 0 for a very narrow picture, so the width is held between 1 and the
    // window's width, which also keeps the margin below from wrapping.
    w = w > window_w ? window_w : w < 1 ? 1 : w;
    g->view_width = static_cast<uint32_t>(w);
    g->view_height = window_h;
    g->view_x = (window_w - g->view_width) / 2;
  } else {
    uint64_t h = (uint64_t{window_w} * ih + iw / 2) / iw;
    h = h > window_h ? window_h : h < 1 ? 1 : h;
    g->view_width = window_w;
    g->view_height = static_cast<uint32_t>(h);
    g->view_y = (window_h - g->view_height) / 2;
  }
}

uint32_t dvh_vk_lifetime_total_objects(const dvh_vk_lifetime_t *c) {
  if (!c) return 0;
  return c->images + c->image_views + c->buffers + c->allocations + c->pipelines + c->pipeline_layouts +
         c->descriptor_pools + c->framebuffers + c->render_passes + c->samplers + c->swapchain_images +
         c->command_pools + c->fences + c->semaphores;
}

int32_t dvh_vk_lifetime_is_clean(const dvh_vk_lifetime_t *c) {
  // Bytes are checked apart from the total because that sum counts objects only. A null record
  // does not count as clean.
  return c && dvh_vk_lifetime_total_objects(c) == 0 && c->bytes == 0;
}

}  // extern "C"
