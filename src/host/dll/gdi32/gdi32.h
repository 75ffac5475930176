// The gdi32 emulation's host interface: window device contexts for user32's painting calls,
// FillRect, DrawTextExA and DrawEdge, and device contexts over DirectDraw surfaces. Drawing is
// software into a window framebuffer (RGB565), a DIB section in guest memory or a surface.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears objects and framebuffers and makes the stock objects.
void hle_gdi32_init(void);
// Frees the window framebuffers.
void hle_gdi32_shutdown(void);

// A new window context over the window's framebuffer (made, or remade at a new size); 0 when
// no framebuffer can be had or the object table is full.
uint32_t lx_gdi_window_dc(uint32_t hwnd, int32_t width, int32_t height);
// 1 when a valid device context was freed.
int32_t lx_gdi_release_dc(uint32_t dc);
// The window is being destroyed: its framebuffer and window contexts go.
void lx_gdi_window_gone(uint32_t hwnd);
// Presents the main window's framebuffer through the screen.
void lx_gdi_present_window(uint32_t hwnd);
// A memory context over a DirectDraw surface's guest pixels; 0 on bad arguments.
uint32_t lx_gdi_surface_dc(uint32_t pixels, int32_t width, int32_t height, int32_t pitch, int32_t bits,
                           uint32_t green_mask);
int32_t lx_gdi_release_surface_dc(uint32_t dc);
// rect is left, top, right, bottom. 1 after filling.
int32_t lx_gdi_fill_rect(uint32_t dc, const int32_t rect[4], uint32_t brush);
// DrawTextExA; the rectangle is updated for DT_CALCRECT; margins is {left, right} or null.
int32_t lx_gdi_draw_text(uint32_t dc, uint32_t text, int32_t length, int32_t rect[4], uint32_t format,
                         const int32_t *margins);
// DrawEdge; with BF_ADJUST the rectangle becomes the shrunk one.
int32_t lx_gdi_draw_edge(uint32_t dc, int32_t rect[4], uint32_t edge, uint32_t flags);
// Drawing calls that drew since the start (copies, text, edges, ellipses and lines).
uint32_t lx_gdi_blit_count(void);
uint32_t lx_gdi_object_count(void);

#ifdef __cplusplus
}
#endif
