// The overlay painter: draws one overlay frame over the game picture with its own Dear ImGui
// context, which takes no input, and the software rasteriser. Back to front: the level scripts'
// pictures, the HUD (world markers, compass strip, reminder, notice, map view, minimap), an
// outside text layer, the frame counter box, then the menu panel or the objectives window. It
// keeps the panel's clickable areas for the menu's pointer handling. Runs on the thread that
// presents game frames; no locking.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// Draws the frame into 0x00RRGGBB pixels (pitch in pixels); nothing for a bad size or buffer or a
// frame that shows nothing.
void dmp_draw_software(uint32_t *pixels, int width, int height, int pitch, const dmp_frame_t *frame);
// The same into R, G, B, A bytes with a mask of touched 32 x 32 tiles; 1 when it drew.
int32_t dmp_draw_rgba(uint8_t *rgba, int width, int height, const dmp_frame_t *frame, uint8_t *tiles,
                      int tiles_w, int tiles_h);
// The clickable areas of the last draw; valid until the next draw on this thread.
const dmp_hits_t *dmp_hits(void);
// Destroys the context, the fonts and every texture; the next draw starts afresh.
void dmp_release(void);
// The UI library's recoverable errors since start.
int32_t dmp_imgui_errors(void);
// A font file merged into the painter's font; null stores an empty path. Read when the fonts are
// built, once per context.
void dmp_set_fallback_font(const char *path);
// Font file data (kept alive by the caller), preferred over the path.
void dmp_set_fallback_font_memory(const void *data, size_t size);

#ifdef __cplusplus
}
#endif
