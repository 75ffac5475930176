// The Vulkan bridge: the run's renderer choice from the settings, the environment and the
// command line; the renderer made on the game window; the window backend's 2D frames and GPU
// scenes handed to it as composition layers. Everything runs on the game's main guest thread.
#pragma once

#include <stdint.h>

#include "dvh_renderer.h"
#include "dvh_settings.h"
#include "dvh_vk_renderer.h"
#include "lx_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each text is kept cut to 31 and 143 characters; null or empty clears its request.
void lx_vk_set_cli_overrides(const char *renderer, const char *graphics_card);
// The DRAVENHOLT_RENDERER value, cut to 31 characters; null or empty clears it.
void lx_vk_set_env_renderer(const char *value);
// Chooses the renderer (null settings: the defaults) and installs or removes the GPU operations.
// A null or empty folder means no pipeline-cache file.
void lx_vk_configure(const dvh_config_t *settings, const char *folder);
const dvh_renderer_decision_t *lx_vk_decision(void);
// What the player is told when Vulkan was wanted but could not start; "" otherwise.
const char *lx_vk_graphics_notice(void);
bool lx_vk_active(void);
// Creates the renderer on the SDL window; false at once while inactive or without a window. A
// failure falls back to software for the rest of the run.
bool lx_vk_attach_window(void *window, int32_t width, int32_t height, int32_t fullscreen);
// The backend could not make a Vulkan window: software from now on.
void lx_vk_window_failed(const char *message);
void lx_vk_on_resize(int32_t width, int32_t height);
void lx_vk_set_fullscreen(int32_t on);
void lx_vk_present_frame(const lx_frame_t *frame);
void lx_vk_present_scene(const lx_scene_frame_t *frame);
void lx_vk_shutdown(void);

// Test seams, none in normal use: the attach of lx_vk_attach_window over a renderer made without
// a window (its picture lands in the offscreen image), and the renderer the bridge holds.
bool lx_vk_attach_headless(int32_t width, int32_t height);
dvh_vk_renderer *lx_vk_renderer(void);

#ifdef __cplusplus
}
#endif
