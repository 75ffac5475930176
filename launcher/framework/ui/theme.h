// The launcher's look: a palette of 23 named colours with three built-in palettes, the colour
// packer, the three font faces and their loader, and the ready-made header backgrounds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imgui.h"

namespace zel {

// The launcher's named colours (RGBA floats 0..1), in their fixed order.
struct Theme {
  ImVec4 background, surface, control, control_hover, control_active, popup;
  ImVec4 accent, accent_hover, accent_text;
  ImVec4 action, action_hover, action_active, action_text;
  ImVec4 outline, link, text, text_muted, line, line_strong;
  ImVec4 good, warn, good_text, warn_text;

  // The built-in palettes; Midnight is the framework's default.
  static Theme Midnight();
  static Theme Ocean();
  static Theme Ember();

  // A copy whose accent, action, outline and link colours derive from `colour`.
  Theme WithAccent(ImVec4 colour) const;
  // A copy with new action colours (hover and held derived from `action`), outline and link;
  // the accent colours stay.
  Theme WithAction(ImVec4 action, ImVec4 outline, ImVec4 link) const;
};

// The colour moved 18% of the way toward white (every component, alpha included).
ImVec4 Lighten18(const ImVec4 &colour);
// Legible text colour on `colour`: dark ink on light colours, opaque white on dark ones.
ImVec4 InkFor(const ImVec4 &colour);
// The colour at full alpha: what popups and open lists are filled with, so nothing below shows
// through them.
ImVec4 Opaque(const ImVec4 &colour);
// The colour with its alpha multiplied by `alpha`, packed as ImGui packs colours.
ImU32 Col(const ImVec4 &colour, float alpha = 1.0f);

// The launcher's faces and the base pixel size they were loaded at; a null face is filled
// in by the launcher on each frame.
struct Fonts {
  ImFont *regular = nullptr;
  ImFont *bold = nullptr;
  ImFont *heading = nullptr;
  float size = 18.0f;
};

// Finds the system's DejaVu Sans faces and adds them to ImGui's font atlas at `size`; without
// them ImGui's built-in font serves. Needs a current ImGui context.
Fonts LoadSystemFonts(float size);
// LoadSystemFonts over given candidate files (first usable one wins in each list).
Fonts LoadFontsFrom(float size, const std::vector<std::string> &regular_files,
                    const std::vector<std::string> &bold_files);

// What a header painter receives.
struct HeaderContext {
  ImDrawList *draw_list = nullptr;
  ImVec2 min, max;  // the header rectangle in screen pixels
  float time = 0;   // ImGui time in seconds
  float scale = 1;  // interface scale
  const Theme *theme = nullptr;
};

// Paints the header background.
using HeaderPainter = std::function<void(const HeaderContext &)>;

namespace headers {

struct SpaceOptions {
  ImVec4 planet_color = ImVec4(0.35f, 0.55f, 0.95f, 1.0f);
  int stars = 90;
  bool planet = true;
};

struct SkyOptions {
  ImU32 sky_top = IM_COL32(40, 90, 170, 255);
  ImU32 sky_bottom = IM_COL32(150, 200, 240, 255);
  ImU32 sea_top = IM_COL32(20, 90, 140, 255);
  ImU32 sea_bottom = IM_COL32(8, 40, 80, 255);
  ImU32 sun = IM_COL32(255, 220, 120, 255);
  float horizon = 0.62f;  // fraction of the header height, from the top
};

// Fills the header with the four corner colours.
HeaderPainter Gradient(ImU32 top_left, ImU32 top_right, ImU32 bottom_right, ImU32 bottom_left);
// A night sky with stars and, optionally, the top of a planet.
HeaderPainter Space(SpaceOptions options);
// A sky with a turning sun over a sea with three moving waves.
HeaderPainter SkyAndSea(SkyOptions options);
// The picture `*texture` (width over height `*aspect`) scaled to the header's width and cut
// from texture row `top` downward; `fallback` while the picture is missing. Both pointers are
// read on every call, so the owner may fill them in later.
HeaderPainter Image(const ImTextureID *texture, const float *aspect, float top, HeaderPainter fallback);
// Calls every non-empty painter in order.
HeaderPainter Layers(std::vector<HeaderPainter> painters);
// Twinkling white stars; the same seed gives the same sky on every frame.
void DrawStarfield(const HeaderContext &context, int count, unsigned seed);

}  // namespace headers
}  // namespace zel
