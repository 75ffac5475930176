// What the renderer puts on the screen besides the game's Direct3D drawing: eight composition
// layers (RGBA pictures kept between frames, composed in the order 1, 3, 4, 6, 2, 5 onto the
// scene or over the presented image), overlays (rectangles of CPU-side pixels drawn straight into
// the scene during a frame), interface draw lists (clipped, textured triangles drawn over the
// presented image), the end-of-frame effects (ambient occlusion and the gamma ramp) and the
// water and sky parameters of the draws.
#pragma once

#include <stdint.h>

#include "dvh_vk_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Composition layers (0..7; 0 and 7 hold pictures but are never composed) ----

enum { DVH_VK_LAYER_OPAQUE = 0, DVH_VK_LAYER_ALPHA = 1, DVH_VK_LAYER_PREMULTIPLIED = 2 };

typedef struct dvh_vk_layer_options_t {
  int32_t present_pass;  // non-zero: over the presented image, inside the presentation rectangle
  int32_t blend_mode;    // DVH_VK_LAYER_*; any other value draws opaque
  int32_t gamma;         // present pass only: through the gamma ramp
  int32_t nearest;       // nearest-neighbour sampling instead of linear
  const float *rect;     // left, top, right, bottom in 0..1 of the target; none: the whole target
} dvh_vk_layer_options_t;

// Uploads a packed RGBA8 picture into the layer and activates it with the options (none: scene
// pass, opaque, linear, whole target). False without pixels, for a zero width or height, for a
// layer above 7, or when the picture cannot be made or uploaded (the layer then stays as it was).
uint32_t dvh_vk_renderer_submit_layer_ex(dvh_vk_renderer *renderer, uint32_t layer, const void *pixels,
                                         uint32_t width, uint32_t height,
                                         const dvh_vk_layer_options_t *options);
uint32_t dvh_vk_renderer_submit_layer_rgba(dvh_vk_renderer *renderer, uint32_t layer, const void *pixels,
                                           uint32_t width, uint32_t height, int32_t present_pass,
                                           int32_t alpha);
uint32_t dvh_vk_renderer_submit_layer_rect_rgba(dvh_vk_renderer *renderer, uint32_t layer, const void *pixels,
                                                uint32_t width, uint32_t height, int32_t present_pass,
                                                int32_t alpha, const float *rect);

typedef struct dvh_vk_rect_t {
  int32_t x, y, width, height;
} dvh_vk_rect_t;

// Uploads only the rectangle of a full width x height picture when the layer already holds a
// picture of that size (else the whole picture), then activates the layer.
void dvh_vk_renderer_update_layer_rect_ex(dvh_vk_renderer *renderer, uint32_t layer, const void *pixels,
                                          uint32_t width, uint32_t height, const dvh_vk_rect_t *rect,
                                          const dvh_vk_layer_options_t *options);
// The same for a list of rectangles; inside a frame up to 64 go in one transfer.
void dvh_vk_renderer_update_layer_rects(dvh_vk_renderer *renderer, uint32_t layer, const void *pixels,
                                        uint32_t width, uint32_t height, const dvh_vk_rect_t *rects,
                                        uint32_t count, const dvh_vk_layer_options_t *options);
// Shows a held picture again without uploading; 1 when the layer has an uploaded picture of
// exactly that size.
uint32_t dvh_vk_renderer_reactivate_layer(dvh_vk_renderer *renderer, uint32_t layer, uint32_t width,
                                          uint32_t height, const dvh_vk_layer_options_t *options);
// Not composed from now on; the picture is kept.
void dvh_vk_renderer_clear_layer(dvh_vk_renderer *renderer, uint32_t layer);

// ---- Overlays (inside a frame only) ----

// Copies a rectangle of 32-bit BGRA pixels (`pixels` at its first pixel, `pitch` in pixels) into
// the queue; a rectangle overlapping a queued one, or a full queue, draws the queue first.
uint32_t dvh_vk_renderer_queue_overlay(dvh_vk_renderer *renderer, const void *pixels, uint32_t pitch,
                                       const dvh_vk_rect_t *rect, uint32_t target_width,
                                       uint32_t target_height, uint32_t opaque);
// Queues, then draws the whole queue.
uint32_t dvh_vk_renderer_draw_overlay(dvh_vk_renderer *renderer, const void *pixels, uint32_t pitch,
                                      const dvh_vk_rect_t *rect, uint32_t target_width,
                                      uint32_t target_height, uint32_t opaque);
// Draws the queue; 1 when it was empty or drawn. Outside a frame the queue is dropped (0).
uint32_t dvh_vk_renderer_flush_overlays(dvh_vk_renderer *renderer, uint32_t target_width,
                                        uint32_t target_height);

// ---- Interface draw lists ----

typedef struct dvh_vk_ui_vertex_t {
  float x, y, u, v;
  uint8_t rgba[4];
} dvh_vk_ui_vertex_t;

typedef struct dvh_vk_ui_command_t {
  float clip[4];  // x0, y0, x1, y1 on the canvas
  uint32_t first_index, index_count;
  int32_t vertex_offset;
  uint32_t texture;  // below the texture count
  uint32_t additive;
} dvh_vk_ui_command_t;

enum { DVH_VK_UI_ALPHA8 = 1, DVH_VK_UI_RGBA8 = 4 };

typedef struct dvh_vk_ui_texture_t {
  uint32_t id, width, height;
  int32_t format;  // DVH_VK_UI_*
  const void *pixels;
  uint32_t version;
} dvh_vk_ui_texture_t;

typedef struct dvh_vk_ui_draw_t {
  float display_x, display_y;
  float display_width, display_height;
  uint32_t canvas_width, canvas_height;
  const dvh_vk_ui_vertex_t *vertices;
  uint32_t vertex_count;
  const uint16_t *indices;
  uint32_t index_count;
  const dvh_vk_ui_command_t *commands;
  uint32_t command_count;
  const dvh_vk_ui_texture_t *textures;
  uint32_t texture_count;  // at most 33
} dvh_vk_ui_draw_t;

// Copies the lists for every following presentation (inside a frame only). 0 on any invalid
// field, a command reaching outside the given indices or vertices, a full texture cache or an
// unknown texture format; nothing is drawn for the interface then.
uint32_t dvh_vk_renderer_submit_ui(dvh_vk_renderer *renderer, const dvh_vk_ui_draw_t *draw);
void dvh_vk_renderer_clear_ui(dvh_vk_renderer *renderer);
// scale = 2 / size, offset = -1 - position x scale, per axis.
void dvh_vk_ui_projection(const float position[2], const float size[2], float scale[2], float offset[2]);
// The pixel scissor of a command inside the presentation rectangle; false when empty.
uint32_t dvh_vk_ui_scissor(const dvh_vk_ui_command_t *command, uint32_t canvas_width, uint32_t canvas_height,
                           int32_t x, int32_t y, uint32_t width, uint32_t height, VkRect2D *out);

// ---- End-of-frame effects ----

// Three arrays of 256 u16; the high bytes become the ramp the present pass applies.
void dvh_vk_renderer_set_gamma_ramp(dvh_vk_renderer *renderer, const uint16_t *red, const uint16_t *green,
                                    const uint16_t *blue);
// Level 0 (off) to 4; `scene` non-zero when the target holds a 3D scene; the tangent of half the
// vertical view angle, kept only above 0.01.
void dvh_vk_renderer_set_ao_params(dvh_vk_renderer *renderer, int32_t level, int32_t scene,
                                   float view_tangent);

// ---- Water and sky, read by the draws that follow ----

// Selects wave image 0..3 for the water draws.
void dvh_vk_renderer_select_waves(dvh_vk_renderer *renderer, uint32_t index);
// `field` is width x height pairs of floats for the selected wave image, or none to keep it;
// the strength and water scale set how far the scene is refracted; b0..b3 the water's screen
// bounds in 0..1, where refraction stops.
void dvh_vk_renderer_set_water_params(dvh_vk_renderer *renderer, const float *field, uint32_t width,
                                      uint32_t height, float strength, float water_scale, float b0, float b1,
                                      float b2, float b3);
void dvh_vk_renderer_set_sky_params(dvh_vk_renderer *renderer, float s0, float s1, float s2, float s3,
                                    float s4);

// Frames drawn with ambient occlusion since creation.
uint64_t dvh_vk_renderer_ao_frames(dvh_vk_renderer *renderer);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace dvh_vk {

// The ambient-occlusion settings of a level 1..4; false for any other level.
struct AoPreset {
  int32_t quality;  // samples per pixel = 8 + 4 x quality
  int32_t reserved;
  float p[10];
};
bool ao_preset(int32_t level, AoPreset *out);

// The conditions of one frame's ambient occlusion.
struct AoRequest {
  int32_t level;
  int32_t enabled, allowed;  // always 1
  int32_t depth_written, scene;
  float view_tangent;
};
bool ao_frame_wanted(const AoRequest &request);
// vertical = tangent, horizontal = width x tangent / height; false for a tangent that is not
// positive and finite or a zero size.
bool ao_view_tangents(uint32_t width, uint32_t height, float *horizontal, float *vertical, float tangent);
// An infinite perspective with the near plane at 0.1, column order.
void ao_projection(float matrix[16], float horizontal_tangent, float vertical_tangent);
// The view distance of a depth-buffer value under that kind of matrix.
float ao_decoded_depth(const float matrix[16], float depth);

}  // namespace dvh_vk
#endif
