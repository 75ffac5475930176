// The swapchain: the presented images, the present render pass and framebuffers, and two frame
// slots (command buffer, fence, image-available semaphore). A small policy decides from window
// sizes, settings and Vulkan results whether a frame may start, must be skipped, or needs the
// swapchain or the surface rebuilt. A headless context gets one offscreen colour image instead,
// so the same frame code runs in tests and can be read back.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "dvh_vk_alloc.h"
#include "dvh_vk_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Actions of the policy and the frame functions.
enum {
  DVH_VK_SC_CONTINUE = 0,
  DVH_VK_SC_SKIP = 1,             // the window has no area
  DVH_VK_SC_REBUILD = 2,          // rebuild the swapchain
  DVH_VK_SC_REBUILD_SURFACE = 3,  // rebuild the surface, then the swapchain
  DVH_VK_SC_DEVICE_LOST = 4,      // final
};

enum { DVH_VK_MAX_SWAPCHAIN_IMAGES = 8 };

typedef struct dvh_vk_sc_state_t {
  uint32_t width, height;
  uint32_t vsync, fullscreen;
  uint32_t suboptimal_count;  // consecutive VK_SUBOPTIMAL_KHR that already led to a rebuild
  uint32_t rebuild_count;
  uint32_t device_lost, surface_lost, needs_rebuild;
} dvh_vk_sc_state_t;

typedef struct dvh_vk_frame_slot_t {
  VkCommandPool pool;
  VkCommandBuffer commands;
  VkFence fence;  // created signalled
  VkSemaphore image_available;
} dvh_vk_frame_slot_t;

typedef struct dvh_vk_swapchain_t {
  dvh_vk_context_t *context;
  VkSwapchainKHR swapchain;  // none when headless
  uint32_t format, colour_space, present_mode, width, height, image_count;
  VkImage images[DVH_VK_MAX_SWAPCHAIN_IMAGES];
  VkImageView views[DVH_VK_MAX_SWAPCHAIN_IMAGES];
  VkFramebuffer framebuffers[DVH_VK_MAX_SWAPCHAIN_IMAGES];
  VkSemaphore render_finished[DVH_VK_MAX_SWAPCHAIN_IMAGES];
  VkImage offscreen;
  dvh_vk_allocation_t offscreen_memory;
  VkRenderPass render_pass;
  dvh_vk_frame_slot_t slots[2];
  uint32_t slot, acquired, frame_open;
  dvh_vk_sc_state_t state;
} dvh_vk_swapchain_t;

// ---- Policy ----
void dvh_vk_sc_init(dvh_vk_sc_state_t *state, uint32_t width, uint32_t height, uint32_t vsync,
                    uint32_t fullscreen);
uint32_t dvh_vk_sc_on_resize(dvh_vk_sc_state_t *state, uint32_t width, uint32_t height);
uint32_t dvh_vk_sc_on_settings(dvh_vk_sc_state_t *state, uint32_t vsync, uint32_t fullscreen);
uint32_t dvh_vk_sc_on_result(dvh_vk_sc_state_t *state, VkResult result);
void dvh_vk_sc_on_recreated(dvh_vk_sc_state_t *state, uint32_t width, uint32_t height, uint32_t vsync,
                            uint32_t fullscreen);

// ---- Choices ----
VkPresentModeKHR dvh_vk_choose_present_mode(int32_t vsync, const VkPresentModeKHR *modes, uint32_t count);
uint32_t dvh_vk_choose_image_count_for(uint32_t min_count, uint32_t max_count, VkPresentModeKHR mode,
                                       int32_t in_gamescope);
uint32_t dvh_vk_choose_image_count(uint32_t min_count, uint32_t max_count, VkPresentModeKHR mode);
VkSurfaceFormatKHR dvh_vk_choose_surface_format(const VkSurfaceFormatKHR *formats, uint32_t count);

// ---- Swapchain (1 success, 0 failure unless said) ----
int32_t dvh_vk_swapchain_init(dvh_vk_swapchain_t *swapchain, dvh_vk_context_t *context, uint32_t width,
                              uint32_t height, uint32_t vsync, uint32_t fullscreen);
int32_t dvh_vk_swapchain_recreate(dvh_vk_swapchain_t *swapchain, uint32_t width, uint32_t height,
                                  uint32_t vsync, uint32_t fullscreen);
void dvh_vk_swapchain_shutdown(dvh_vk_swapchain_t *swapchain);
// An action; 0 when the frame started and the outputs are set.
uint32_t dvh_vk_swapchain_begin_frame(dvh_vk_swapchain_t *swapchain, VkCommandBuffer *commands,
                                      VkFramebuffer *framebuffer, VkExtent2D *extent);
uint32_t dvh_vk_swapchain_end_frame(dvh_vk_swapchain_t *swapchain);
// Runs what the open frame recorded so far and waits; the frame stays open.
int32_t dvh_vk_swapchain_flush_frame(dvh_vk_swapchain_t *swapchain);
// The offscreen image as R, G, B, A bytes, rows top to bottom.
int32_t dvh_vk_swapchain_readback_headless(dvh_vk_swapchain_t *swapchain, void *destination, size_t size);

#ifdef __cplusplus
}
#endif
