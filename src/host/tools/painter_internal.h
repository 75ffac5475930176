// What the painter's drawing files share: the colours, the painter's main font, the outlined
// text and diamond shapes, the map-view texture and the HUD and minimap drawing.
#pragma once

#include "compass.h"
#include "imgui.h"
#include "overlay_frame.h"

namespace dmp {

extern const ImVec4 kPanelBackground, kTitleBackground, kAccent, kFocus, kDim, kWhite, kSelected, kDone,
    kObjective, kNorth, kFeedback, kSection;

// The colour with its alpha multiplied by a.
ImU32 colour(const ImVec4 &c, float a = 1.0f);
ImU32 rgba(float r, float g, float b, float a);
// The painter's main font (never null while a frame is drawn).
ImFont *main_font();
// Text of size z centred on x with its top at y, over eight black copies o pixels around it.
void outlined_text(ImDrawList *dl, float z, float x, float y, ImU32 c, float a, const char *text, float o);
ImVec2 text_size(float z, const char *text);
// A square turned 45 degrees, filled in the objective colour at opacity a, outlined in black.
void diamond(ImDrawList *dl, ImVec2 centre, float r, float a, float line_w);
// The map-view texture holding the picture (its top-left); none when it could not be made.
ImTextureRef map_texture(const struct level_actions_map_t *map);

// The world markers, compass strip, reminder, notice and map view of a view rectangle
// (x, y, w, h), then the minimap.
void draw_hud(ImDrawList *dl, const cp_hud_t *hud, const float view[4]);
void draw_minimap(ImDrawList *dl, const cp_hud_t *hud, const float view[4], const cp_layout_t &layout);

// The preamble, context, style, fonts and drawing of a frame up to the rasteriser; null when
// nothing is to be drawn. buffer only has to be non-null.
ImDrawData *build_frame(int width, int height, const void *buffer, const dmp_frame_t *frame);
// The wrapper texture of a packed text layer.
const ImTextureData *text_layer_texture();
// A released texture leaves its GPU slot, whose version rises so a renderer drops it.
void gpu_forget(const ImTextureData *texture);
// The painter's release: every texture of its context is gone, so every slot is freed.
void gpu_forget_all();

}  // namespace dmp
