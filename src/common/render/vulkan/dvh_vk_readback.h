// Reading the renderer's scene back as the game's 16-bit pixels: parts of the scene at the game's
// size, inside a frame or after one, and the last finished frame. Every call answers 1 on
// success and 0, leaving the destination untouched, on any refusal or failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_vk_compose.h"
#include "dvh_vk_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

// The rectangle of a guest_width x guest_height target, rescaled from the scene, into RGB565
// pixels whose rows are `pitch` pixels apart. Needs an open frame or a finished one.
uint32_t dvh_vk_renderer_read_scene_rgb565(dvh_vk_renderer *renderer, const dvh_vk_rect_t *rect,
                                           uint32_t guest_width, uint32_t guest_height, uint16_t *destination,
                                           uint32_t pitch);
// 1 to 128 rectangles in one submission, packed one after another into the destination.
uint32_t dvh_vk_renderer_read_scene_rects_rgb565(dvh_vk_renderer *renderer, const dvh_vk_rect_t *rects,
                                                 uint32_t count, uint32_t guest_width, uint32_t guest_height,
                                                 uint16_t *destination);
// Whether a finished frame was kept since the scene targets were made.
uint32_t dvh_vk_renderer_last_frame_valid(dvh_vk_renderer *renderer);
// The last finished frame scaled to width x height.
uint32_t dvh_vk_renderer_read_last_frame_rgb565(dvh_vk_renderer *renderer, uint16_t *destination,
                                                uint32_t width, uint32_t height, uint32_t pitch);

// The whole scene as R, G, B, A bytes (a headless renderer's offscreen image instead), its size
// in `width` and `height`. Not inside a frame, nor before one has ended.
uint32_t dvh_vk_renderer_readback_rgba(dvh_vk_renderer *renderer, void *destination, uint32_t *width,
                                       uint32_t *height, size_t size);
// The same, sampled to width x height and packed as RGB565.
uint32_t dvh_vk_renderer_readback_rgb565(dvh_vk_renderer *renderer, uint16_t *destination, uint32_t width,
                                         uint32_t height);

#ifdef __cplusplus
}
#endif
