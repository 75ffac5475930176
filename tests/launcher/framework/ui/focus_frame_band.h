// Counts the focus frame's vertices drawn, unclipped, in the band just above a page's view: a
// control cut by the view's top edge must show no frame there, where ImGui would draw it over the
// page's title row.
#pragma once

#include "imgui.h"
#include "imgui_internal.h"
#include "theme.h"

namespace zel_test {

inline int FocusFrameVerticesAbove(const ImRect &view, const zel::Theme &theme) {
  const ImRect band(view.Min.x - 8, view.Min.y - 40, view.Max.x + 8, view.Min.y);
  const ImU32 colour = zel::Col(theme.link) | IM_COL32_A_MASK;
  int drawn = 0;
  for (const ImDrawList *list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawCmd &cmd : list->CmdBuffer)
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert &v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
        const bool clipped = v.pos.x < cmd.ClipRect.x || v.pos.y < cmd.ClipRect.y || v.pos.x > cmd.ClipRect.z ||
                             v.pos.y > cmd.ClipRect.w;
        if ((v.col | IM_COL32_A_MASK) == colour && (v.col & IM_COL32_A_MASK) != 0 && !clipped && band.Contains(v.pos))
          ++drawn;
      }
  return drawn;
}

}  // namespace zel_test
