/*
 * Owns the images that the final picture is drawn into, either a window's swapchain or one
 * offscreen image when headless, and the two frame slots that take turns recording into them. A
 * small state machine that makes no Vulkan calls turns sizes, settings and result codes into an
 * action, and the swapchain functions feed it and mostly return its answer. A rebuild is only
 * asked for here: the caller must react by calling recreate between frames. A frame runs from
 * begin_frame through optional flush_frame calls to end_frame, which submits, presents and
 * switches slot. Objects created here are tallied in the context's lifetime counters, so each
 * creation needs its matching decrement.
 */
#include "dvh_vk_swapchain.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A zero in either dimension, such as 1280x0, means there is nothing to draw into; the state
// machine then answers skip where it would otherwise ask for a rebuild.
bool has_area(const dvh_vk_sc_state_t *s) {
  return s->width && s->height;
}

// Gamescope runs its own queue of images; asking for one more than its minimum only adds latency.
bool in_gamescope() {
  // A variable that is set but empty counts as not running there.
  const char *v = std::getenv("GAMESCOPE_WAYLAND_DISPLAY");
  return v && *v;
}

// Marks the rebuild as pending and passes the action through, so a caller can do both in its
// return. The mark stays until on_recreated or a zero size clears it, so a rebuild that was asked
// for but not done is reported again.
uint32_t needs_rebuild(dvh_vk_sc_state_t *s, uint32_t action) {
  s->needs_rebuild = 1;
  return action;
}

// The GPU must be idle: recreate and shutdown wait for that first. The loop covers the whole array
// and skips null handles instead of stopping at image_count, so it also clears up after a build
// that failed halfway.
void destroy_swapchain_images(dvh_vk_swapchain_t *sc) {
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  dvh_vk_lifetime_t &life = c->lifetime;
  for (uint32_t i = 0; i < DVH_VK_MAX_SWAPCHAIN_IMAGES; ++i) {
    if (sc->framebuffers[i]) {
      vk.vkDestroyFramebuffer(c->device, sc->framebuffers[i], nullptr);
      --life.framebuffers;
    }
    if (sc->views[i]) {
      vk.vkDestroyImageView(c->device, sc->views[i], nullptr);
      --life.image_views;
    }
    if (sc->render_finished[i]) {
      vk.vkDestroySemaphore(c->device, sc->render_finished[i], nullptr);
      --life.semaphores;
    }
    // The images themselves are not destroyed in this loop: they belong to the swapchain, or are
    // the offscreen image released below.
    sc->framebuffers[i] = VK_NULL_HANDLE;
    sc->views[i] = VK_NULL_HANDLE;
    sc->render_finished[i] = VK_NULL_HANDLE;
    sc->images[i] = VK_NULL_HANDLE;
  }
  // The offscreen image is never added to this counter, so it must not be taken off either.
  // Zeroing image_count afterwards makes a second call subtract nothing.
  if (!c->headless) life.swapchain_images -= sc->image_count;
  sc->image_count = 0;
  if (sc->offscreen) dvh_vk_destroy_image(&c->allocator, &sc->offscreen, &sc->offscreen_memory);
}

// Keeps the present pass while the format stays the same and otherwise replaces it. The test
// relies on sc->format still describing the existing pass, so callers store the new format only
// after this call.
int ensure_present_render_pass(dvh_vk_swapchain_t *sc, uint32_t format) {
  dvh_vk_context_t *c = sc->context;
  if (sc->render_pass && sc->format == format) return 1;
  if (sc->render_pass) {
    c->vk.vkDestroyRenderPass(c->device, sc->render_pass, nullptr);
    sc->render_pass = VK_NULL_HANDLE;
    --c->lifetime.render_passes;
  }
  VkAttachmentDescription colour{};
  colour.format = static_cast<VkFormat>(format);
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The old contents are dropped, which is fine because the pass clears the image; it also means
  // an image may arrive in whatever layout it was left.
  colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The pass leaves the image ready for its next user: presentation for a window, or the copy in
  // readback_headless, which therefore needs no barrier of its own.
  colour.finalLayout = c->headless ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  // This is the stage at which end_frame's submit waits for the acquired image. Without the
  // dependency the layout change at the start of the pass could run before the presentation engine
  // has let go of the image.
  dependency.srcStageMask = dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &colour;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &dependency;
  if (c->vk.vkCreateRenderPass(c->device, &info, nullptr, &sc->render_pass) != VK_SUCCESS) {
    sc->render_pass = VK_NULL_HANDLE;
    return 0;
  }
  ++c->lifetime.render_passes;
  return 1;
}

// Expects images, image_count, format, size and render pass to be set already. It stops at the
// first failure and leaves the earlier objects in place and counted; the failed handle is set to
// null so that destroy_swapchain_images passes over it.
int create_image_views_and_fbs(dvh_vk_swapchain_t *sc) {
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  for (uint32_t i = 0; i < sc->image_count; ++i) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = sc->images[i];
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = static_cast<VkFormat>(sc->format);
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vk.vkCreateImageView(c->device, &view, nullptr, &sc->views[i]) != VK_SUCCESS) {
      sc->views[i] = VK_NULL_HANDLE;
      return 0;
    }
    ++c->lifetime.image_views;
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = sc->render_pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &sc->views[i];
    fb.width = sc->width;
    fb.height = sc->height;
    fb.layers = 1;
    if (vk.vkCreateFramebuffer(c->device, &fb, nullptr, &sc->framebuffers[i]) != VK_SUCCESS) {
      sc->framebuffers[i] = VK_NULL_HANDLE;
      return 0;
    }
    ++c->lifetime.framebuffers;
    // This semaphore belongs to an image and not to a frame slot, because presentation may still
    // be waiting on it when the slot comes round again; it is free for reuse once the same image
    // has been acquired anew.
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vk.vkCreateSemaphore(c->device, &semaphore, nullptr, &sc->render_finished[i]) != VK_SUCCESS) {
      sc->render_finished[i] = VK_NULL_HANDLE;
      return 0;
    }
    ++c->lifetime.semaphores;
  }
  return 1;
}

// The headless counterpart of the window swapchain: a single RGBA image at exactly the requested
// size. Colour space and present mode are only recorded so that the fields hold something valid;
// nothing is presented.
int build_offscreen(dvh_vk_swapchain_t *sc, uint32_t width, uint32_t height) {
  dvh_vk_context_t *c = sc->context;
  destroy_swapchain_images(sc);
  if (!ensure_present_render_pass(sc, VK_FORMAT_R8G8B8A8_UNORM)) return 0;
  sc->format = VK_FORMAT_R8G8B8A8_UNORM;
  sc->colour_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  sc->present_mode = VK_PRESENT_MODE_FIFO_KHR;
  sc->width = width;
  sc->height = height;
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {width, height, 1};
  image.mipLevels = image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer source is what lets readback_headless copy the picture out.
  image.usage =
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (dvh_vk_create_image(&c->allocator, &image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, &sc->offscreen,
                          &sc->offscreen_memory) != VK_SUCCESS)
    return 0;
  // images[0] is a second name for the offscreen image, so the view and framebuffer code can treat
  // both kinds of target alike; ownership stays with sc->offscreen.
  sc->images[0] = sc->offscreen;
  sc->image_count = 1;
  return create_image_views_and_fbs(sc);
}

// Builds the new swapchain next to the old one and only then tears the old one down. The surface
// has the last word on the size, so the result can differ from the width and height asked for.
int build_window_swapchain(dvh_vk_swapchain_t *sc, uint32_t width, uint32_t height, uint32_t vsync) {
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  if (!vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR || !vk.vkGetPhysicalDeviceSurfaceFormatsKHR ||
      !vk.vkGetPhysicalDeviceSurfacePresentModesKHR || !vk.vkCreateSwapchainKHR || !c->surface)
    return 0;
  VkSurfaceCapabilitiesKHR caps{};
  if (vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c->physical_device, c->surface, &caps) != VK_SUCCESS)
    return 0;
  VkExtent2D extent = caps.currentExtent;
  // This special value means the surface takes its size from the swapchain. The request is then
  // clamped to the allowed range: a width of 5000 with a maximum of 4096 gives 4096. With other
  // values the request is ignored.
  if (caps.currentExtent.width == 0xFFFFFFFFu) {
    auto fit = [](uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    extent = {fit(width, caps.minImageExtent.width, caps.maxImageExtent.width),
              fit(height, caps.minImageExtent.height, caps.maxImageExtent.height)};
  }
  // A minimised window can report a zero extent, for which no swapchain can be created. Nothing
  // has been changed at this point.
  if (!extent.width || !extent.height) return 0;
  VkSurfaceFormatKHR formats[64];
  uint32_t format_count = 64;
  // Only negative results are errors. VK_INCOMPLETE is positive, so a surface with more than 64
  // formats still yields the first 64; the present modes below work the same way with 16.
  if (vk.vkGetPhysicalDeviceSurfaceFormatsKHR(c->physical_device, c->surface, &format_count, formats) < 0)
    format_count = 0;
  VkPresentModeKHR modes[16];
  uint32_t mode_count = 16;
  if (vk.vkGetPhysicalDeviceSurfacePresentModesKHR(c->physical_device, c->surface, &mode_count, modes) < 0)
    mode_count = 0;
  const VkSurfaceFormatKHR format = dvh_vk_choose_surface_format(formats, format_count);
  const VkPresentModeKHR mode = dvh_vk_choose_present_mode(static_cast<int32_t>(vsync), modes, mode_count);
  if (!ensure_present_render_pass(sc, format.format)) return 0;

  const uint32_t families[2] = {c->graphics_family, c->present_family};
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = c->surface;
  info.minImageCount =
      dvh_vk_choose_image_count_for(caps.minImageCount, caps.maxImageCount, mode, in_gamescope());
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Reading back from window images is optional for a surface, so the usage is requested only
  // where it is supported.
  if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
    info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  // With separate graphics and present families, concurrent sharing spares the code ownership
  // transfers between the two queues. The families array has to live until the create call below.
  if (families[0] != families[1]) {
    info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = families;
  } else {
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  }
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  const uint32_t alpha = caps.supportedCompositeAlpha;
  info.compositeAlpha = (alpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                        : (alpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR
                            : VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  // Lets the driver hand resources over from the old swapchain; it is null on the first build. The
  // old handle must still be destroyed separately, as happens below.
  info.oldSwapchain = sc->swapchain;
  VkSwapchainKHR created = VK_NULL_HANDLE;
  if (vk.vkCreateSwapchainKHR(c->device, &info, nullptr, &created) != VK_SUCCESS) return 0;
  // The views and framebuffers refer to images owned by the old swapchain, so they must go before
  // it does.
  destroy_swapchain_images(sc);
  if (sc->swapchain) vk.vkDestroySwapchainKHR(c->device, sc->swapchain, nullptr);
  sc->swapchain = created;
  sc->format = format.format;
  sc->colour_space = format.colorSpace;
  sc->present_mode = mode;
  sc->width = extent.width;
  sc->height = extent.height;
  // Goes in as the capacity of sc->images and comes back as the number of handles written.
  uint32_t count = DVH_VK_MAX_SWAPCHAIN_IMAGES;
  const VkResult got = vk.vkGetSwapchainImagesKHR(c->device, created, &count, sc->images);
  if (got != VK_SUCCESS && got != VK_INCOMPLETE) return 0;
  sc->image_count = count;
  c->lifetime.swapchain_images += count;
  return create_image_views_and_fbs(sc);
}

// Starts recording in the current slot's command buffer, which the caller must have reset, through
// its pool or directly, once the GPU was done with it. Each recording is submitted at most once,
// hence the one-time flag. Returns 1 on success.
uint32_t begin_commands(dvh_vk_swapchain_t *sc) {
  const dvh_vk_loader_t &vk = sc->context->vk;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  return vk.vkBeginCommandBuffer(sc->slots[sc->slot].commands, &begin) == VK_SUCCESS;
}

}  // namespace

extern "C" {

// Fields other than the four given start at zero, which also clears a lost device. A rebuild is
// pending from the start unless the size is zero.
void dvh_vk_sc_init(dvh_vk_sc_state_t *s, uint32_t width, uint32_t height, uint32_t vsync,
                    uint32_t fullscreen) {
  if (!s) return;
  *s = dvh_vk_sc_state_t{width, height, vsync, fullscreen, 0, 0, 0, 0, 0};
  s->needs_rebuild = width && height;
}

uint32_t dvh_vk_sc_on_resize(dvh_vk_sc_state_t *s, uint32_t width, uint32_t height) {
  if (!s) return DVH_VK_SC_CONTINUE;
  if (s->device_lost) return DVH_VK_SC_DEVICE_LOST;
  // Dropping the pending rebuild loses nothing: coming back from 0x0 to 800x600 differs from the
  // stored size and asks for a rebuild again.
  if (!width || !height) {
    s->width = s->height = 0;
    s->needs_rebuild = 0;
    return DVH_VK_SC_SKIP;
  }
  // A repeated size report does not start another rebuild, but it does repeat one that is still
  // outstanding.
  if (width == s->width && height == s->height)
    return s->needs_rebuild ? DVH_VK_SC_REBUILD : DVH_VK_SC_CONTINUE;
  s->width = width;
  s->height = height;
  s->suboptimal_count = 0;
  return needs_rebuild(s, DVH_VK_SC_REBUILD);
}

uint32_t dvh_vk_sc_on_settings(dvh_vk_sc_state_t *s, uint32_t vsync, uint32_t fullscreen) {
  if (!s) return DVH_VK_SC_CONTINUE;
  if (s->device_lost) return DVH_VK_SC_DEVICE_LOST;
  // Compares only on and off, so a change of vsync from 1 to 2 is no change.
  if (!vsync == !s->vsync && !fullscreen == !s->fullscreen) return DVH_VK_SC_CONTINUE;
  s->vsync = vsync;
  s->fullscreen = fullscreen;
  s->suboptimal_count = 0;
  // The new settings are already stored, and the resize that brings the window back will ask for
  // the rebuild.
  if (!has_area(s)) return DVH_VK_SC_SKIP;
  return needs_rebuild(s, DVH_VK_SC_REBUILD);
}

// Translates the result of a Vulkan call into what the caller should do next. A lost device is
// final: once noted, each later call gives the same answer until the state is initialised again.
uint32_t dvh_vk_sc_on_result(dvh_vk_sc_state_t *s, VkResult result) {
  if (!s) return DVH_VK_SC_CONTINUE;
  if (s->device_lost) return DVH_VK_SC_DEVICE_LOST;
  switch (result) {
    case VK_SUCCESS:
      s->suboptimal_count = 0;
      s->surface_lost = 0;
      return has_area(s) ? DVH_VK_SC_CONTINUE : DVH_VK_SC_SKIP;
    case VK_SUBOPTIMAL_KHR:
      if (!has_area(s)) return DVH_VK_SC_SKIP;
      // Some surfaces stay suboptimal however often they are rebuilt. The first and second such
      // result in a row ask for a rebuild, the third and later ones carry on with the swapchain as
      // it is; a success, a new size or changed settings start the count afresh.
      if (s->suboptimal_count >= 2) return DVH_VK_SC_CONTINUE;
      ++s->suboptimal_count;
      return needs_rebuild(s, DVH_VK_SC_REBUILD);
    case VK_ERROR_OUT_OF_DATE_KHR:
      s->suboptimal_count = 0;
      if (!has_area(s)) return DVH_VK_SC_SKIP;
      return needs_rebuild(s, DVH_VK_SC_REBUILD);
    case VK_ERROR_SURFACE_LOST_KHR:
      s->surface_lost = 1;
      s->suboptimal_count = 0;
      if (!has_area(s)) return DVH_VK_SC_SKIP;
      // A new swapchain alone does not help here, so the caller is told to replace the surface as
      // well.
      return needs_rebuild(s, DVH_VK_SC_REBUILD_SURFACE);
    case VK_ERROR_DEVICE_LOST:
      s->device_lost = 1;
      return DVH_VK_SC_DEVICE_LOST;
    default:
      return DVH_VK_SC_CONTINUE;
  }
}

// Takes the size that was really built, not the one requested. It leaves suboptimal_count alone,
// because clearing it would lift the limit of two rebuilds in on_result and allow an endless loop.
void dvh_vk_sc_on_recreated(dvh_vk_sc_state_t *s, uint32_t width, uint32_t height, uint32_t vsync,
                            uint32_t fullscreen) {
  if (!s) return;
  s->width = width;
  s->height = height;
  s->vsync = vsync;
  s->fullscreen = fullscreen;
  ++s->rebuild_count;
  s->surface_lost = 0;
  s->needs_rebuild = 0;
}

// With vsync off the order of preference decides, not the order of the driver's list: from FIFO,
// IMMEDIATE and MAILBOX it picks MAILBOX. FIFO is the fallback because Vulkan requires every
// presentable surface to support it.
VkPresentModeKHR dvh_vk_choose_present_mode(int32_t vsync, const VkPresentModeKHR *modes, uint32_t count) {
  if (vsync || !modes || count == 0) return VK_PRESENT_MODE_FIFO_KHR;
  for (const VkPresentModeKHR wanted :
       {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR})
    for (uint32_t i = 0; i < count; ++i)
      if (modes[i] == wanted) return wanted;
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Normally asks for one image above the minimum, and for at least three with mailbox. Minimum 2
// without a limit gives 3; minimum 1 gives 2 with FIFO and 3 with mailbox; under Gamescope minimum
// 2 stays 2.
uint32_t dvh_vk_choose_image_count_for(uint32_t min_count, uint32_t max_count, VkPresentModeKHR mode,
                                       int32_t gamescope) {
  uint32_t wanted;
  if (gamescope)
    wanted = min_count < 2 ? 2 : min_count;
  else {
    wanted = min_count + 1;
    const uint32_t floor = mode == VK_PRESENT_MODE_MAILBOX_KHR ? 3 : 2;
    if (wanted < floor) wanted = floor;
  }
  // A maximum of 0 means no limit. With minimum 2 and maximum 2 the wanted 3 drops to 2; should
  // the maximum lie below the minimum, the minimum wins.
  uint32_t count = (max_count && max_count < wanted) ? max_count : wanted;
  return count < min_count ? min_count : count;
}

uint32_t dvh_vk_choose_image_count(uint32_t min_count, uint32_t max_count, VkPresentModeKHR mode) {
  return dvh_vk_choose_image_count_for(min_count, max_count, mode, 0);
}

// Prefers plain UNORM formats, so the hardware writes colour values without applying an sRGB
// curve. BGRA beats RGBA wherever they stand in the list; if neither is offered, the surface's
// first format is used. An empty list gives the BGRA default.
VkSurfaceFormatKHR dvh_vk_choose_surface_format(const VkSurfaceFormatKHR *formats, uint32_t count) {
  if (!formats || count == 0) return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  for (const VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
    for (uint32_t i = 0; i < count; ++i)
      if (formats[i].format == wanted && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
        return formats[i];
  return formats[0];
}

// The structure is overwritten without releasing anything, so it must not hold live objects. On
// failure whatever was created is taken down again and 0 is returned; a zero size fails too, since
// recreate refuses it.
int32_t dvh_vk_swapchain_init(dvh_vk_swapchain_t *sc, dvh_vk_context_t *c, uint32_t width, uint32_t height,
                              uint32_t vsync, uint32_t fullscreen) {
  if (!sc || !c || !c->initialised) return 0;
  std::memset(sc, 0, sizeof *sc);
  sc->context = c;
  sc->offscreen_memory.block = -1;
  dvh_vk_sc_init(&sc->state, width, height, vsync, fullscreen);
  const dvh_vk_loader_t &vk = c->vk;
  for (dvh_vk_frame_slot_t &slot : sc->slots) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = c->graphics_family;
    VkCommandBufferAllocateInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    buffer.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffer.commandBufferCount = 1;
    // Created signalled because begin_frame waits on this fence before the slot's first submit;
    // otherwise that wait would never end.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    bool ok = vk.vkCreateCommandPool(c->device, &pool, nullptr, &slot.pool) == VK_SUCCESS;
    // After the first failure ok stays false and the remaining calls are skipped. Handles that
    // were not created are set to null and not counted, so that shutdown destroys and subtracts
    // only what exists.
    if (ok)
      ++c->lifetime.command_pools;
    else
      slot.pool = VK_NULL_HANDLE;
    buffer.commandPool = slot.pool;
    ok = ok && vk.vkAllocateCommandBuffers(c->device, &buffer, &slot.commands) == VK_SUCCESS;
    ok = ok && vk.vkCreateFence(c->device, &fence, nullptr, &slot.fence) == VK_SUCCESS;
    if (ok)
      ++c->lifetime.fences;
    else
      slot.fence = VK_NULL_HANDLE;
    ok = ok && vk.vkCreateSemaphore(c->device, &semaphore, nullptr, &slot.image_available) == VK_SUCCESS;
    if (ok)
      ++c->lifetime.semaphores;
    else
      slot.image_available = VK_NULL_HANDLE;
    if (!ok) {
      dvh_vk_swapchain_shutdown(sc);
      return 0;
    }
  }
  if (!dvh_vk_swapchain_recreate(sc, width, height, vsync, fullscreen)) {
    dvh_vk_swapchain_shutdown(sc);
    return 0;
  }
  return 1;
}

// Must be called between frames, as it destroys the framebuffer that begin_frame handed out. On
// failure a pending rebuild stays pending, because only a successful build reports to
// on_recreated.
int32_t dvh_vk_swapchain_recreate(dvh_vk_swapchain_t *sc, uint32_t width, uint32_t height, uint32_t vsync,
                                  uint32_t fullscreen) {
  if (!sc || !sc->context) return 0;
  if (!width || !height) {
    // The existing images are kept, but the state now has no area, so begin_frame skips until a
    // real size arrives.
    dvh_vk_sc_on_resize(&sc->state, 0, 0);
    return 0;
  }
  dvh_vk_context_t *c = sc->context;
  // Frames still in flight may be using the images and framebuffers about to be destroyed.
  c->vk.vkDeviceWaitIdle(c->device);
  const int ok =
      c->headless ? build_offscreen(sc, width, height) : build_window_swapchain(sc, width, height, vsync);
  if (ok) dvh_vk_sc_on_recreated(&sc->state, sc->width, sc->height, vsync, fullscreen);
  return ok;
}

// Copes with a partly built structure, which is how init uses it. Dependants go first: views and
// framebuffers before the swapchain that owns the images. The context pointer remains, and with
// image_count at zero a later begin_frame just skips.
void dvh_vk_swapchain_shutdown(dvh_vk_swapchain_t *sc) {
  if (!sc || !sc->context) return;
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  if (c->device) vk.vkDeviceWaitIdle(c->device);
  destroy_swapchain_images(sc);
  if (sc->swapchain) vk.vkDestroySwapchainKHR(c->device, sc->swapchain, nullptr);
  sc->swapchain = VK_NULL_HANDLE;
  if (sc->render_pass) {
    vk.vkDestroyRenderPass(c->device, sc->render_pass, nullptr);
    --c->lifetime.render_passes;
  }
  sc->render_pass = VK_NULL_HANDLE;
  for (dvh_vk_frame_slot_t &slot : sc->slots) {
    if (slot.image_available) {
      vk.vkDestroySemaphore(c->device, slot.image_available, nullptr);
      --c->lifetime.semaphores;
    }
    if (slot.fence) {
      vk.vkDestroyFence(c->device, slot.fence, nullptr);
      --c->lifetime.fences;
    }
    // Destroying the pool also frees the slot's command buffer.
    if (slot.pool) {
      vk.vkDestroyCommandPool(c->device, slot.pool, nullptr);
      --c->lifetime.command_pools;
    }
    slot = dvh_vk_frame_slot_t{};
  }
  sc->frame_open = 0;
}

// Recording may start only when this returns DVH_VK_SC_CONTINUE with a frame open; the three
// outputs are optional and are left untouched on an early return.
uint32_t dvh_vk_swapchain_begin_frame(dvh_vk_swapchain_t *sc, VkCommandBuffer *commands,
                                      VkFramebuffer *framebuffer, VkExtent2D *extent) {
  if (!sc || !sc->context) return DVH_VK_SC_SKIP;
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  if (sc->state.device_lost) return DVH_VK_SC_DEVICE_LOST;
  if (!has_area(&sc->state) || sc->image_count == 0) return DVH_VK_SC_SKIP;
  dvh_vk_frame_slot_t &slot = sc->slots[sc->slot];
  // This slot was last submitted two frames ago. Its command buffer and semaphore may be reused
  // only once that work has finished, which also keeps the CPU at most two frames ahead.
  const VkResult waited = vk.vkWaitForFences(c->device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
  if (waited == VK_ERROR_DEVICE_LOST) return dvh_vk_sc_on_result(&sc->state, waited);
  if (c->headless) {
    sc->acquired = 0;
  } else {
    const VkResult got = vk.vkAcquireNextImageKHR(c->device, sc->swapchain, UINT64_MAX, slot.image_available,
                                                  VK_NULL_HANDLE, &sc->acquired);
    // A suboptimal image has still been acquired and its semaphore will be signalled, so the frame
    // goes ahead. The rebuild is left marked in the state, and end_frame reports it.
    if (got == VK_SUBOPTIMAL_KHR) {
      if (dvh_vk_sc_on_result(&sc->state, got) != DVH_VK_SC_CONTINUE) sc->state.needs_rebuild = 1;
    } else if (got != VK_SUCCESS) {
      return dvh_vk_sc_on_result(&sc->state, got);
    }
  }
  // Reset only after the acquire has succeeded. Had it been reset earlier, returning on an
  // outdated swapchain would leave a fence that nothing signals, and the next wait would hang.
  vk.vkResetFences(c->device, 1, &slot.fence);
  vk.vkResetCommandPool(c->device, slot.pool, 0);
  if (!begin_commands(sc)) return DVH_VK_SC_DEVICE_LOST;
  sc->frame_open = 1;
  if (commands) *commands = slot.commands;
  // Chosen by the acquired image and not by the slot, as the two indices move independently.
  if (framebuffer) *framebuffer = sc->framebuffers[sc->acquired];
  if (extent) *extent = {sc->width, sc->height};
  return DVH_VK_SC_CONTINUE;
}

// Without an open frame this does nothing and returns continue, so it may follow a begin_frame
// that skipped.
uint32_t dvh_vk_swapchain_end_frame(dvh_vk_swapchain_t *sc) {
  if (!sc || !sc->context || !sc->frame_open) return DVH_VK_SC_CONTINUE;
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  dvh_vk_frame_slot_t &slot = sc->slots[sc->slot];
  sc->frame_open = 0;
  VkResult result = vk.vkEndCommandBuffer(slot.commands);
  if (result != VK_SUCCESS) return dvh_vk_sc_on_result(&sc->state, result);
  // Only colour output has to wait for the acquired image; earlier stages may already run.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  if (!c->headless) {
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &slot.image_available;
    submit.pWaitDstStageMask = &wait_stage;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &sc->render_finished[sc->acquired];
  }
  result = vk.vkQueueSubmit(c->graphics_queue, 1, &submit, slot.fence);
  if (result != VK_SUCCESS) return dvh_vk_sc_on_result(&sc->state, result);
  if (c->headless) {
    sc->slot ^= 1;
    return DVH_VK_SC_CONTINUE;
  }
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &sc->render_finished[sc->acquired];
  present.swapchainCount = 1;
  present.pSwapchains = &sc->swapchain;
  present.pImageIndices = &sc->acquired;
  result = vk.vkQueuePresentKHR(c->present_queue, &present);
  // The submit has used this slot's fence, so the slots switch whatever presentation returned: 0
  // becomes 1 and 1 becomes 0.
  sc->slot ^= 1;
  const uint32_t action = dvh_vk_sc_on_result(&sc->state, result);
  if (action != DVH_VK_SC_CONTINUE) return action;
  // Even after a successful present, a rebuild noted during acquire or by a resize must still
  // reach the caller.
  return sc->state.needs_rebuild ? DVH_VK_SC_REBUILD : DVH_VK_SC_CONTINUE;
}

// Submits what has been recorded so far, waits for it and reopens the same command buffer, so the
// frame can continue. The caller must have ended its render pass, and must bind its state again
// afterwards because recording starts empty. Returns 1 only if the work completed and recording
// was reopened.
int32_t dvh_vk_swapchain_flush_frame(dvh_vk_swapchain_t *sc) {
  if (!sc || !sc->context || !sc->frame_open) return 0;
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  dvh_vk_frame_slot_t &slot = sc->slots[sc->slot];
  int32_t done = 0;
  if (vk.vkEndCommandBuffer(slot.commands) == VK_SUCCESS) {
    // A temporary fence is used because the slot's own must stay unsignalled for end_frame. The
    // frame's semaphores are left out for the same reason: end_frame still has to wait on and
    // signal them.
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (vk.vkCreateFence(c->device, &info, nullptr, &fence) == VK_SUCCESS) {
      VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &slot.commands;
      done = vk.vkQueueSubmit(c->graphics_queue, 1, &submit, fence) == VK_SUCCESS &&
             vk.vkWaitForFences(c->device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
      vk.vkDestroyFence(c->device, fence, nullptr);
    }
  }
  // Resetting a single buffer is permitted by the flag its pool was created with.
  vk.vkResetCommandBuffer(slot.commands, 0);
  if (!begin_commands(sc)) return 0;
  return done;
}

// Copies the offscreen picture out as tightly packed rows of 4 bytes per pixel. An open frame is
// refused because the copy is recorded in the current slot's command buffer. The present pass must
// have run since the last build, as that is what brings the image into the layout the copy
// expects.
int32_t dvh_vk_swapchain_readback_headless(dvh_vk_swapchain_t *sc, void *destination, size_t size) {
  if (!sc || !sc->context || !destination || !sc->context->headless || !sc->offscreen || sc->frame_open)
    return 0;
  // Widening the first factor makes the whole product 64-bit. A 640x480 picture needs 1228800
  // bytes.
  const uint64_t bytes = uint64_t{sc->width} * sc->height * 4;
  if (size < bytes) return 0;
  dvh_vk_context_t *c = sc->context;
  const dvh_vk_loader_t &vk = c->vk;
  dvh_vk_frame_slot_t &slot = sc->slots[sc->slot];
  vk.vkWaitForFences(c->device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
  // end_frame has already switched slots, so the newest picture was submitted under the other
  // slot's fence; waiting for the whole device covers it.
  vk.vkDeviceWaitIdle(c->device);
  VkBuffer buffer = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory;
  if (dvh_vk_create_buffer(&c->allocator, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1, &buffer, &memory) != VK_SUCCESS)
    return 0;
  // A fence must be unsignalled when it is submitted. The copy's submit signals it again, which
  // the next begin_frame on this slot depends on.
  vk.vkResetFences(c->device, 1, &slot.fence);
  vk.vkResetCommandPool(c->device, slot.pool, 0);
  bool ok = begin_commands(sc);
  if (ok) {
    // Row length and image height stay zero, which means rows without padding.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {sc->width, sc->height, 1};
    vk.vkCmdCopyImageToBuffer(slot.commands, sc->offscreen, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                              &region);
    ok = vk.vkEndCommandBuffer(slot.commands) == VK_SUCCESS;
  }
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  if (ok)
    ok = vk.vkQueueSubmit(c->graphics_queue, 1, &submit, slot.fence) == VK_SUCCESS &&
         vk.vkWaitForFences(c->device, 1, &slot.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  else  // nothing was submitted: signal the slot's fence so the next frame does not wait forever
    vk.vkQueueSubmit(c->graphics_queue, 0, nullptr, slot.fence);
  // The memory is host coherent, so the finished copy can be read without invalidating the mapping
  // first.
  if (ok) std::memcpy(destination, memory.mapped, bytes);
  dvh_vk_destroy_buffer(&c->allocator, &buffer, &memory);
  return ok;
}

}  // extern "C"
