// The texts a Dear ImGui frame drew, read back from its draw data: each glyph quad is matched to
// the font atlas glyph whose texture corners it uses, and glyphs on one line in one draw list
// join into runs with their screen rectangle, colour and whether their clip rectangle cut them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace reports_test {

struct DrawnText {
  std::string text;
  ImVec2 min, max;  // the glyphs' pen box: from the first pen position to the last advance
  ImU32 colour = 0;
  float size = 0;        // the font size it was drawn at
  bool clipped = false;  // a glyph reached across its draw command's clip rectangle
  int list = 0;          // the draw list it came from
  ImVec4 clip;           // the clip rectangle of the glyph that was cut
  ImVec2 Centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

namespace detail {

struct GlyphInfo {
  unsigned codepoint;
  float x0, y0, x1, advance;
  // The glyph's atlas rectangle is `texels` columns wide and holds ink from column `ink_first`
  // to `ink_last`; the columns outside hold none, so a scissor may hide them without cutting
  // anything a player sees. Unknown (every column inked) when the atlas keeps no pixels.
  int texels = 0, ink_first = 0, ink_last = -1;
  bool ink_known = false;
};

inline void InkColumns(const ImTextureData *tex, GlyphInfo &g, float u0, float v0, float u1, float v1) {
  if (!tex || !tex->Pixels || tex->Width <= 0 || tex->Height <= 0) return;
  const int x0 = static_cast<int>(std::lround(u0 * tex->Width)),
            x1 = static_cast<int>(std::lround(u1 * tex->Width));
  const int y0 = static_cast<int>(std::lround(v0 * tex->Height)),
            y1 = static_cast<int>(std::lround(v1 * tex->Height));
  if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0 || x1 > tex->Width || y1 > tex->Height) return;
  const int alpha = tex->Format == ImTextureFormat_RGBA32 ? 3 : 0;
  int first = x1, last = x0 - 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (tex->Pixels[(static_cast<std::size_t>(y) * tex->Width + x) * tex->BytesPerPixel + alpha] != 0) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  g.texels = x1 - x0;
  g.ink_first = first - x0;
  g.ink_last = last - x0;
  g.ink_known = true;
}

// The pixel columns a draw command's clip rectangle lets through, as the renderer back end sets
// its integer scissor: the left edge cut down to a whole pixel, the width cut down likewise (a
// frame at DisplayPos 0 and scale 1, as the launcher draws).
inline void ScissorColumns(const ImVec4 &clip, int &left, int &right) {
  const float l = std::max(0.0f, clip.x);
  left = static_cast<int>(l);
  right = left + static_cast<int>(clip.z - l);
}

// Whether pixel column `p` shows ink of a glyph quad from x0 to x1: the rasteriser fills the
// pixels whose centre lies in the quad, each sampling the atlas bilinearly at its centre.
inline bool PixelInked(const GlyphInfo &g, float x0, float x1, int p) {
  const float centre = static_cast<float>(p) + 0.5f;
  if (centre < x0 || centre >= x1) return false;
  if (!g.ink_known) return true;
  const float t = (centre - x0) / (x1 - x0) * static_cast<float>(g.texels) - 0.5f;
  const int i = static_cast<int>(std::floor(t));
  const float frac = t - static_cast<float>(i);
  auto inked = [&](int texel) { return texel >= g.ink_first && texel <= g.ink_last; };
  return (inked(i) && frac < 1.0f) || (inked(i + 1) && frac > 0.0f);
}

// Whether a glyph quad from x0 to x1 shows ink in a pixel column that its clip rectangle's
// scissor hides: a glyph with one inked pixel hidden is a glyph cut.
inline bool InkCut(const GlyphInfo &g, float x0, float x1, const ImVec4 &clip) {
  int left = 0, right = 0;
  ScissorColumns(clip, left, right);
  for (int p = static_cast<int>(std::floor(x0)); p < left && p < x1; ++p)
    if (PixelInked(g, x0, x1, p)) return true;
  for (int p = std::max(right, static_cast<int>(std::floor(x0))); p < x1; ++p)
    if (PixelInked(g, x0, x1, p)) return true;
  return false;
}

inline void AppendUtf8(std::string &out, unsigned c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace detail

// Every run of text in the frame's draw data, in drawing order.
inline std::vector<DrawnText> DrawnTexts(const ImDrawData *data) {
  std::vector<DrawnText> runs;
  if (!data || !data->Valid) return runs;
  using Key = std::tuple<float, float, float, float>;
  std::map<Key, detail::GlyphInfo> glyphs;
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  for (int b = 0; b < atlas->Builder->BakedPool.Size; ++b) {
    const ImFontBaked &baked = atlas->Builder->BakedPool[b];
    for (const ImFontGlyph &g : baked.Glyphs)
      if (g.Visible) {
        detail::GlyphInfo info{g.Codepoint, g.X0, g.Y0, g.X1, g.AdvanceX};
        detail::InkColumns(atlas->TexData, info, g.U0, g.V0, g.U1, g.V1);
        glyphs[Key(g.U0, g.V0, g.U1, g.V1)] = info;
      }
  }
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList *list = data->CmdLists[l];
    DrawnText *run = nullptr;
    float pen_end = 0, line_top = 0;
    for (const ImDrawCmd &cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      // Quads are six indices each, but a filled rounded shape between them may leave the next
      // quad at any offset: a position that is no quad moves on by one index.
      for (unsigned k = 0; k + 6 <= cmd.ElemCount; k += 6) {
        const ImDrawIdx *idx = list->IdxBuffer.Data + cmd.IdxOffset + k;
        const unsigned i0 = idx[0] + cmd.VtxOffset;
        if (idx[1] != idx[0] + 1 || idx[2] != idx[0] + 2 || idx[3] != idx[0] || idx[4] != idx[0] + 2 ||
            idx[5] != idx[0] + 3) {
          k -= 5;
          continue;
        }
        const ImDrawVert &a = list->VtxBuffer[static_cast<int>(i0)];
        const ImDrawVert &z = list->VtxBuffer[static_cast<int>(i0 + 2)];
        auto it = glyphs.find(Key(a.uv.x, a.uv.y, z.uv.x, z.uv.y));
        if (it == glyphs.end()) {
          // A textured quad that is no whole glyph: one that ImGui cut at a clip rectangle.
          if (run && a.uv.x != z.uv.x && a.uv.y != z.uv.y && std::fabs(a.pos.y - line_top) < 40 &&
              a.pos.x >= pen_end - 1.0f && a.pos.x < pen_end + 40)
            run->clipped = true, run->clip = cmd.ClipRect;
          continue;
        }
        const detail::GlyphInfo &g = it->second;
        const float scale = g.x1 > g.x0 ? (z.pos.x - a.pos.x) / (g.x1 - g.x0) : 1.0f;
        const float pen = a.pos.x - g.x0 * scale;
        const float top = a.pos.y - g.y0 * scale;
        const float height = ImGui::GetIO().Fonts->Fonts[0]->LegacySize;
        const bool same_line = run && std::fabs(top - line_top) < 1.0f && pen > pen_end - 1.0f &&
                               pen < pen_end + height * scale * 1.5f;
        if (!same_line) {
          runs.push_back(DrawnText{});
          run = &runs.back();
          run->min = ImVec2(pen, top);
          run->max = ImVec2(pen, top);
          run->colour = a.col;
          run->list = l;
          run->size = 0;
          line_top = top;
        } else if (pen > pen_end + 1.0f) {
          run->text.push_back(' ');
        }
        detail::AppendUtf8(run->text, g.codepoint);
        pen_end = pen + g.advance * scale;
        run->max.x = pen_end;
        run->max.y = std::max(run->max.y, z.pos.y);
        // Only a cut across counts: a text scrolled half out of view is cut at the top or bottom.
        if (detail::InkCut(g, a.pos.x, z.pos.x, cmd.ClipRect)) {
          run->clipped = true;
          run->clip = cmd.ClipRect;
        }
      }
    }
  }
  return runs;
}

// A cut run for a failure message: its text, where it lies across and the clip that cut it.
inline std::string CutAt(const DrawnText &t) {
  char where[96];
  std::snprintf(where, sizeof where, " at x %.1f..%.1f, cut by the clip x %.1f..%.1f", t.min.x, t.max.x,
                t.clip.x, t.clip.z);
  return "\"" + t.text + "\"" + where;
}

// The first run that equals `text`, else the first that holds it; null when none does.
inline const DrawnText *FindText(const std::vector<DrawnText> &runs, const std::string &text) {
  for (const DrawnText &r : runs)
    if (r.text == text) return &r;
  for (const DrawnText &r : runs)
    if (r.text.find(text) != std::string::npos) return &r;
  return nullptr;
}

}  // namespace reports_test
