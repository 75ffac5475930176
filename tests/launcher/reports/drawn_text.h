// The texts a Dear ImGui frame drew, read back from its draw data: each glyph quad is matched to
// the font atlas glyph whose texture corners it uses, and glyphs on one line in one draw list
// join into runs with their screen rectangle, colour and whether their clip rectangle cut them.
#pragma once

#include <cmath>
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
};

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
      if (g.Visible) glyphs[Key(g.U0, g.V0, g.U1, g.V1)] = {g.Codepoint, g.X0, g.Y0, g.X1, g.AdvanceX};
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
        if (a.pos.x < cmd.ClipRect.x - 1.5f || z.pos.x > cmd.ClipRect.z + 0.5f) {
          run->clipped = true;
          run->clip = cmd.ClipRect;
        }
      }
    }
  }
  return runs;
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
