// A software renderer back end for Dear ImGui draw data: each row of a triangle's bounding box is
// scanned with edge functions at pixel centres in 32-bit floats, only near the run its weights can
// cover (the same centres as the whole row would give), attributes are interpolated linearly,
// textures sampled bilinearly with clamp to edge, and colours blended with straight alpha,
// normally or additively, straight on the stored 8-bit values. It takes part in Dear ImGui's
// texture protocol so that the font atlas and the painter's textures are sampled in place.
#pragma once

#include <stdint.h>

#include "imgui.h"

// Declares that the renderer handles textures; once, after the context is made.
void imgui_software_init(ImGuiIO &io);
// The texture step alone: wanted textures become their own identifiers, read in place.
void imgui_software_update_textures(ImDrawData *data);
// Into 0x00RRGGBB pixels, rows pitch pixels apart; the top byte of a blended pixel becomes 0.
void imgui_software_render(ImDrawData *data, uint32_t *pixels, int width, int height, int pitch);
// Into R, G, B, A bytes with their own alpha; every touched 32 x 32 tile gets 1 in tiles (may be
// null). Additive markers are counted, not honoured.
void imgui_software_render_rgba(ImDrawData *data, uint8_t *rgba, int width, int height, uint8_t *tiles,
                                int tiles_w, int tiles_h);
// The additive marker: a callback put into a draw list before the commands to be added, with
// ImDrawCallback_ResetRenderState after them. The software entries know it by its address.
void imgui_blend_additive(const ImDrawList *list, const ImDrawCmd *cmd);
// What a renderer that does run callbacks reaches through the marker; null by default.
extern ImDrawCallback imgui_blend_additive_hook;
// Additive markers met by the RGBA entry.
extern int32_t imgui_software_rgba_additive;

// The texture record a command samples (its managed record, else its raw identifier taken as a
// record); null for none.
ImTextureData *imgui_software_texture_of(const ImDrawCmd *cmd);
