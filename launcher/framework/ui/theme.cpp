/*
 * Builds the launcher's colours, fonts and header backgrounds. A theme starts as a built-in
 * palette that sets its base colours and takes the rest from shared derivations; WithAccent and
 * WithAction then return recoloured copies and leave the theme they are called on as it was. Fonts
 * go into the atlas of the current ImGui context, which must exist by then. A function that
 * returns a header painter draws nothing itself: the painter keeps a copy of the arguments and
 * draws from the context it is handed, so size and time come in anew with each call.
 */
#include "theme.h"

#include <cmath>
#include <cstdio>

#include "files.h"
#include "frame_need.h"

namespace zel {
namespace {

constexpr ImVec4 kLine(46 / 255.0f, 59 / 255.0f, 84 / 255.0f, 1);
constexpr ImVec4 kLineStrong(58 / 255.0f, 74 / 255.0f, 102 / 255.0f, 1);

// The built-in palettes share these derivations.
Theme Finish(Theme t) {
  t.action = t.accent;
  t.action_hover = t.accent_hover;
  t.action_active = t.accent_hover;
  t.action_text = t.accent_text;
  t.outline = t.accent;
  t.link = t.accent;
  t.line = kLine;
  t.line_strong = kLineStrong;
  return t;
}

ImFont *FirstUsableFace(float size, const std::vector<std::string> &files) {
  for (const std::string &path : files) {
    // Probes the file first because ImGui can assert on a font file it cannot open. The handle is
    // closed again as ImGui opens the path itself.
    std::FILE *f = OpenFile(path, "rb");
    if (!f) continue;
    std::fclose(f);
    if (ImFont *font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size)) return font;
  }
  // Reached for an empty list too; the caller picks the substitute.
  return nullptr;
}

}  // namespace

Theme Theme::Midnight() {
  Theme t{};
  t.background = {0.027f, 0.039f, 0.086f, 1};
  t.surface = {0.055f, 0.082f, 0.165f, 1};
  t.control = {0.09f, 0.129f, 0.247f, 1};
  t.control_hover = {0.125f, 0.176f, 0.325f, 1};
  t.control_active = {0.153f, 0.212f, 0.384f, 1};
  t.popup = {0.075f, 0.11f, 0.212f, 0.99f};
  t.accent = {0.545f, 0.835f, 0.314f, 1};
  t.accent_hover = {0.651f, 0.91f, 0.416f, 1};
  t.accent_text = {0.035f, 0.09f, 0.031f, 1};
  t.text = {0.95f, 0.97f, 1, 1};
  t.text_muted = {0.58f, 0.659f, 0.8f, 1};
  t.good = {0.118f, 0.42f, 0.239f, 1};
  t.warn = {0.49f, 0.318f, 0.09f, 1};
  t.good_text = {0.55f, 0.95f, 0.7f, 1};
  t.warn_text = {1, 0.7f, 0.3f, 1};
  return Finish(t);
}

Theme Theme::Ocean() {
  Theme t{};
  t.background = {0.035f, 0.1f, 0.2f, 1};
  t.surface = {0.07f, 0.17f, 0.32f, 1};
  t.control = {0.12f, 0.27f, 0.49f, 1};
  t.control_hover = {0.18f, 0.37f, 0.64f, 1};
  t.control_active = {0.22f, 0.43f, 0.72f, 1};
  t.popup = {0.08f, 0.19f, 0.36f, 0.98f};
  t.accent = {1, 0.79f, 0.24f, 1};
  t.accent_hover = {1, 0.62f, 0.2f, 1};
  t.accent_text = {0.08f, 0.12f, 0.22f, 1};
  t.text = {1, 1, 1, 1};
  t.text_muted = {0.66f, 0.76f, 0.91f, 1};
  t.good = {0.11f, 0.431f, 0.282f, 1};
  t.warn = {0.588f, 0.322f, 0.078f, 1};
  t.good_text = {0.47f, 0.9f, 0.63f, 1};
  t.warn_text = {1, 0.78f, 0.35f, 1};
  return Finish(t);
}

Theme Theme::Ember() {
  Theme t{};
  t.background = {0.055f, 0.047f, 0.051f, 1};
  t.surface = {0.098f, 0.082f, 0.086f, 1};
  t.control = {0.157f, 0.129f, 0.133f, 1};
  t.control_hover = {0.212f, 0.173f, 0.176f, 1};
  t.control_active = {0.255f, 0.204f, 0.208f, 1};
  t.popup = {0.12f, 0.1f, 0.104f, 0.99f};
  t.accent = {0.91f, 0.3f, 0.24f, 1};
  t.accent_hover = {0.97f, 0.42f, 0.34f, 1};
  t.accent_text = {1, 1, 1, 1};
  t.text = {0.97f, 0.95f, 0.94f, 1};
  t.text_muted = {0.7f, 0.63f, 0.62f, 1};
  t.good = {0.118f, 0.4f, 0.239f, 1};
  t.warn = {0.52f, 0.3f, 0.08f, 1};
  t.good_text = {0.55f, 0.95f, 0.7f, 1};
  t.warn_text = {1, 0.7f, 0.3f, 1};
  return Finish(t);
}

// Moves each channel 18% of its remaining way to 1, so 0.5 becomes 0.59 and 1 stays 1. Alpha rises
// too, which makes a translucent colour's hover shade more solid.
ImVec4 Lighten18(const ImVec4 &c) {
  auto up = [](float v) { return v + (1.0f - v) * 0.18f; };
  return ImVec4(up(c.x), up(c.y), up(c.z), up(c.w));
}

ImVec4 Opaque(const ImVec4 &c) {
  return ImVec4(c.x, c.y, c.z, 1.0f);
}

// Picks readable text for a fill by its weighted brightness. Ocean's accent (1, 0.79, 0.24) gives
// about 0.79 and gets a very dark tint of itself; Ember's (0.91, 0.3, 0.24) gives about 0.43,
// under the limit, and gets white.
ImVec4 InkFor(const ImVec4 &c) {
  if (0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z > 0.45f)
    return ImVec4(0.12f * c.x, 0.12f * c.y, 0.12f * c.z, 0.88f + 0.12f * c.w);
  return ImVec4(1, 1, 1, 1);
}

// Replaces the action, outline and link colours as well, so when both are wanted, WithAccent goes
// before WithAction or it undoes the latter.
Theme Theme::WithAccent(ImVec4 colour) const {
  Theme t = *this;
  const ImVec4 hover = Lighten18(colour);
  const ImVec4 ink = InkFor(colour);
  t.accent = colour;
  t.accent_hover = hover;
  t.action_hover = hover;
  t.action_active = hover;
  t.accent_text = ink;
  t.action_text = ink;
  t.action = colour;
  t.outline = colour;
  t.link = colour;
  return t;
}

// Leaves the accent and its text alone, so buttons can differ in colour from the rest of the
// theme.
Theme Theme::WithAction(ImVec4 action_colour, ImVec4 outline_colour, ImVec4 link_colour) const {
  Theme t = *this;
  t.action = action_colour;
  t.action_hover = Lighten18(action_colour);
  t.action_active = t.action_hover;
  t.action_text = InkFor(action_colour);
  t.outline = outline_colour;
  t.link = link_colour;
  return t;
}

// The factor multiplies the colour's own alpha instead of replacing it: 0.5 on a colour of alpha
// 0.5 gives 0.25.
ImU32 Col(const ImVec4 &colour, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, colour.w * alpha));
}

Fonts LoadFontsFrom(float size, const std::vector<std::string> &regular_files,
                    const std::vector<std::string> &bold_files) {
  Fonts fonts;
  fonts.size = size;
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ImFont *regular = FirstUsableFace(size, regular_files);
  ImFont *bold = FirstUsableFace(size, bold_files);
  if (!regular) {
    // The built-in font needs no file, so text can be drawn even where no listed face loads.
    ImFontConfig config;
    config.SizePixels = size;
    regular = atlas->AddFontDefault(&config);
  }
  // Must follow the regular fallback, so that bold and heading also end up on the built-in font
  // when both lists fail.
  if (!bold) bold = regular;
  fonts.regular = regular;
  fonts.bold = bold;
  fonts.heading = bold;
  ImGui::GetIO().FontDefault = regular;
  return fonts;
}

Fonts LoadSystemFonts(float size) {
  // Each list is tried in order and the first face that loads wins; the paths are common Linux
  // install places of DejaVu.
  return LoadFontsFrom(
      size,
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
       "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
       "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf"});
}

namespace headers {

HeaderPainter Gradient(ImU32 top_left, ImU32 top_right, ImU32 bottom_right, ImU32 bottom_left) {
  return [=](const HeaderContext &c) {
    c.draw_list->AddRectFilledMultiColor(c.min, c.max, top_left, top_right, bottom_right, bottom_left);
  };
}

void DrawStarfield(const HeaderContext &c, int count, unsigned seed) {
  // Restarting from the seed on each call puts every star in the same place each frame; only the
  // alpha depends on time. Each star takes five numbers in a fixed order, so adding or swapping a
  // draw rearranges the whole sky.
  std::uint32_t x = seed;
  auto next = [&x]() {
    x = 1664525u * x + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, so the result lies in 0 to just under
    // 1.
    return static_cast<float>(x >> 8) / 16777216.0f;
  };
  const float w = c.max.x - c.min.x;
  const float h = c.max.y - c.min.y;
  if (count > 0) NeedRegionWithin(kAnimationInterval, c.min, c.max);
  for (int i = 0; i < count; ++i) {
    const float y = c.min.y + next() * h;
    const float px = c.min.x + next() * w;
    const float radius = (next() * 1.4f + 0.6f) * c.scale;
    const float speed = next() * 1.8f + 0.6f;
    const float phase = next() * 6.28f;
    // The sine term runs from 0.1 to 1, so a star fades between about 20 and 200 and never
    // vanishes.
    const int alpha = static_cast<int>((0.45f * std::sin(speed * c.time + phase) + 0.55f) * 200);
    c.draw_list->AddCircleFilled(ImVec2(px, y), radius, IM_COL32(255, 255, 255, alpha));
  }
}

HeaderPainter Space(SpaceOptions o) {
  return [o](const HeaderContext &c) {
    c.draw_list->AddRectFilledMultiColor(c.min, c.max, IM_COL32(9, 16, 40, 255), IM_COL32(4, 7, 20, 255),
                                         IM_COL32(6, 22, 24, 255), IM_COL32(10, 14, 34, 255));
    DrawStarfield(c, o.stars, 22593u);
    if (!o.planet) return;
    const float h = c.max.y - c.min.y;
    const float r = 1.05f * h;
    // The centre lies below the header, so only the planet's upper part shows: at a height of 100
    // the radius is 105 and the centre 118 down, which puts the top edge at 13. No clip rectangle
    // is set here; the caller's cuts off the rest.
    const ImVec2 centre(c.max.x - 0.95f * h, c.min.y + 1.18f * h);
    c.draw_list->AddCircleFilled(centre, 1.07f * r, Col(o.planet_color, 0.1f), 96);
    c.draw_list->AddCircleFilled(centre, 1.03f * r, Col(o.planet_color, 0.16f), 96);
    // Shades the planet with ten opaque discs, each smaller, brighter and further to the upper
    // left than the one it covers. The first has 32% of the red, 44% of the green and 50% of the
    // blue; the last has the full colour at 0.45 of the radius.
    for (int k = 0; k <= 9; ++k) {
      const float f = k / 9.0f;
      auto mix = [f](float base) { return base + (1.0f - base) * f; };
      const ImVec4 col(o.planet_color.x * mix(0.32f), o.planet_color.y * mix(0.44f),
                       o.planet_color.z * mix(0.5f), 1.0f);
      const ImVec2 at(centre.x - 0.18f * r * f, centre.y - 0.2f * r * f);
      c.draw_list->AddCircleFilled(at, (1.0f - 0.55f * f) * r, Col(col), 96);
    }
  };
}

HeaderPainter SkyAndSea(SkyOptions o) {
  return [o](const HeaderContext &c) {
    ImDrawList *dl = c.draw_list;
    const float w = c.max.x - c.min.x;
    const float h = c.max.y - c.min.y;
    const float horizon = c.min.y + o.horizon * h;
    const float t = c.time;
    NeedRegionWithin(kAnimationInterval, c.min, c.max);
    dl->AddRectFilledMultiColor(c.min, ImVec2(c.max.x, horizon), o.sky_top, o.sky_top, o.sky_bottom,
                                o.sky_bottom);
    const ImVec2 sun(c.max.x - 0.11f * w, c.min.y + 0.4f * h);
    const float r = 0.22f * h;
    // Keeps the sun's colour but swaps its alpha for 60 of 255.
    const ImU32 ray = (o.sun & ~IM_COL32_A_MASK) | (60u << IM_COL32_A_SHIFT);
    for (int i = 0; i < 12; ++i) {
      const float a = i * 3.14159265f / 6.0f + 0.15f * t;
      auto at = [&](float dist, float angle) {
        return ImVec2(sun.x + dist * std::cos(angle), sun.y + dist * std::sin(angle));
      };
      dl->AddTriangleFilled(at(1.25f * r, a - 0.1f), at(1.25f * r, a + 0.1f), at(2.0f * r, a), ray);
    }
    dl->AddCircleFilled(sun, 1.18f * r, ray, 48);
    dl->AddCircleFilled(sun, r, o.sun, 48);
    // Drawn after the sun, so the sea hides whatever part of the rays or disc reaches below the
    // horizon.
    dl->AddRectFilledMultiColor(ImVec2(c.min.x, horizon), c.max, o.sea_top, o.sea_top, o.sea_bottom,
                                o.sea_bottom);
    const int alphas[3] = {70, 52, 34};
    for (int j = 0; j < 3; ++j) {
      // Nearer waves sit lower, swing wider, move faster and are fainter.
      const float base = horizon + 0.03f * h + 0.09f * h * j;
      const float amplitude = 0.012f * h * (j + 1);
      ImVec2 points[64];
      for (int i = 0; i < 64; ++i) {
        // Dividing by 63, not 64, puts the last point exactly on the right edge.
        const float x = c.min.x + w * i / 63.0f;
        points[i] = ImVec2(x, base + amplitude * std::sin(0.02f * x / c.scale + (0.4f * j + 1.2f) * t + j));
      }
      dl->AddPolyline(points, 64, IM_COL32(255, 255, 255, alphas[j]), ImDrawFlags_None, 2.0f * c.scale);
    }
  };
}

// Both pointers are read at each paint, so they must outlive the painter; the texture may be
// filled in later, and the fallback shows until then.
HeaderPainter Image(const ImTextureID *texture, const float *aspect, float top, HeaderPainter fallback) {
  return [=](const HeaderContext &c) {
    if (texture && aspect && *texture != ImTextureID{} && *aspect > 0) {
      const float w = c.max.x - c.min.x;
      const float h = c.max.y - c.min.y;
      // The share of the picture's height that fills the header undistorted, with aspect as width
      // over height. A 1000 by 200 header and an aspect of 2 give 0.4, so a top of 0.3 shows 0.3
      // to 0.7. The cap keeps the lower edge inside the picture, at the price of stretching it.
      const float band = w > 0 ? std::min(h / w * *aspect, 1.0f - top) : 0.0f;
      c.draw_list->AddImage(ImTextureRef(*texture), c.min, c.max, ImVec2(0, top), ImVec2(1, top + band));
    } else if (fallback) {
      fallback(c);
    }
  };
}

// Paints in list order, so later painters cover earlier ones; empty entries are skipped.
HeaderPainter Layers(std::vector<HeaderPainter> painters) {
  return [list = std::move(painters)](const HeaderContext &c) {
    for (const HeaderPainter &p : list)
      if (p) p(c);
  };
}

}  // namespace headers
}  // namespace zel
