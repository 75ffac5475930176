// The SDL3 window backend ("SDL3"), selected by the boot for a windowed run.
#pragma once

#include <stdint.h>

#include "lx_window.h"

#ifdef __cplusplus
extern "C" {
#endif

const lx_window_backend_t *lx_sdl_backend(void);
// Whether relative mouse mode is on.
int32_t lx_sdl_relative(void);
// Whether the window has SDL's fullscreen flag (0 without a window).
int32_t lx_sdl_fullscreen(void);
// The SDL window and renderer (SDL_Window *, SDL_Renderer *), null without a window; no renderer
// while the Vulkan renderer presents on the window. For tests.
void *lx_sdl_window(void);
void *lx_sdl_renderer(void);
// Whether a notice also shows its message box (on by default; tests turn it off, the notice
// still goes to standard error).
void lx_sdl_message_boxes(int32_t on);
// The Windows virtual key of an SDL scancode, 0 for the unmapped ones.
int32_t lx_sdl_virtual_key(int32_t scancode);

#ifdef __cplusplus
}
#endif
