// The layered sky of a custom level in the Direct3D draw: loads the level's sky file and its
// pictures once per level, captures the game's camera, sky and clock values at each sky draw,
// and emits every drawable layer as screen-space triangles through the Direct3D layer's draw
// callback in place of the game's sky polygon. One state record for the run; game thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_sky.h"

#ifdef __cplusplus
extern "C" {
#endif

// Releases one renderer texture handle that the draw callback created in a command's slot.
typedef void (*sky_free_texture_fn)(void *texture);
// Draws one layer's command (Direct3D layer side).
typedef void (*sky_draw_fn)(void *context, const dvh_sky_draw_t *command);

// What the sky asks of the active custom level and the log. The defaults are the custom-level
// module's functions and the run's log, channel "custom-level"; a test puts a stand-in here.
typedef struct sky_layers_services_t {
  int (*active)(void);
  int (*requires_)(uint32_t bit);
  int (*serial)(void);
  int (*sky)(char *out, size_t size);
  int (*sky_texture)(const char *path, char *out, size_t size);
  void (*on_end)(void (*fn)(void));
  void (*log)(const char *line);
} sky_layers_services_t;

// Null restores the defaults. Drops whatever is loaded first.
void sky_layers_set_services(const sky_layers_services_t *services);

// Keeps free_texture; registers the level-end drop when a custom level is active now.
void sky_layers_install(sky_free_texture_fn free_texture);
// 0 unless the level asks for a layered sky; loads on a new level; 1 when a layer is drawn.
int sky_layers_ready(void);
// Captures the view from the game's sky object at guest address sky and hides the game's own
// sky polygon by its height until sky_layers_end.
void sky_layers_begin(uint32_t sky);
void sky_layers_end(uint32_t sky);
// The bounding box x0, y0, x1, y1 of the game's 4-vertex sky polygon; 1 when it is not empty.
int sky_layers_rect(const dvh_vk_vertex_t *vertices, int count, float rect[4]);
// One draw call per drawable layer that yields triangles, in layer order.
void sky_layers_emit(const float rect[4], sky_draw_fn draw, void *context);
// Frees every picture and texture and forces a reload (the level-end function).
void sky_layers_drop(void);

#ifdef __cplusplus
}
#endif
