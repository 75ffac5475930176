#include "text_box.h"

#include <algorithm>
#include <cstring>

#include "imgui_internal.h"
#include "report_texts.h"

namespace dvh {
namespace {

// The text width inside a multi-line box of `box_width`: its padding on both sides and the
// room of a vertical scroll bar.
float InnerWidth(float box_width) {
  const ImGuiStyle &style = ImGui::GetStyle();
  return std::max(1.0f, box_width - 2 * style.FramePadding.x - style.ScrollbarSize - 2);
}

float BoxWidth(ImVec2 size) {
  return size.x < 0 ? std::max(1.0f, ImGui::GetContentRegionAvail().x + size.x) : size.x;
}

bool CopyPressed() {
  return ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_C) ||
         ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_Insert);
}

struct EditorContext {
  WrappedText *layout;
  std::size_t max_characters;
  ImFont *font;
  float size;
  float width;
};

// The edit callback: takes ImGui's edited copy apart into the text and the breaks that
// survived the edit, caps the text and lays it out again, cursor and selection carried over.
int RewrapOnEdit(ImGuiInputTextCallbackData *data) {
  auto *ctx = static_cast<EditorContext *>(data->UserData);
  WrappedText &old = *ctx->layout;
  const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && old.width == ctx->width && old.shown == now)
    return 0;
  // One edit replaces one stretch: the breaks before it and after it are still breaks.
  std::size_t prefix = 0;
  const std::size_t common = std::min(old.shown.size(), now.size());
  while (prefix < common && old.shown[prefix] == now[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < common - prefix && old.shown[old.shown.size() - 1 - suffix] == now[now.size() - 1 - suffix])
    ++suffix;
  std::vector<std::size_t> kept;
  for (std::size_t b : old.breaks) {
    if (b < prefix)
      kept.push_back(b);
    else if (b >= old.shown.size() - suffix)
      kept.push_back(b - old.shown.size() + now.size());
  }
  WrappedText edited;
  edited.shown = std::string(now);
  edited.breaks = kept;
  std::string text = edited.Text();
  std::size_t cursor = edited.TextOffset(static_cast<std::size_t>(data->CursorPos));
  std::size_t sel_a = edited.TextOffset(static_cast<std::size_t>(data->SelectionStart));
  std::size_t sel_b = edited.TextOffset(static_cast<std::size_t>(data->SelectionEnd));
  const std::size_t cap = BytesOfCharacters(text, ctx->max_characters);
  if (cap < text.size()) text.resize(cap);
  cursor = std::min(cursor, text.size());
  sel_a = std::min(sel_a, text.size());
  sel_b = std::min(sel_b, text.size());
  WrappedText fresh = WrapText(text, ctx->font, ctx->size, ctx->width);
  if (fresh.shown.size() + 1 > static_cast<std::size_t>(data->BufSize)) {
    // No room for the breaks: the text unwrapped still fits, as it always fits its buffer.
    fresh = WrappedText{text, {}, ctx->width};
  }
  if (fresh.shown != now) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, fresh.shown.c_str(), fresh.shown.c_str() + fresh.shown.size());
  }
  data->CursorPos = static_cast<int>(fresh.ShownOffset(cursor));
  data->SelectionStart = static_cast<int>(fresh.ShownOffset(sel_a));
  data->SelectionEnd = static_cast<int>(fresh.ShownOffset(sel_b));
  old = std::move(fresh);
  return 0;
}

}  // namespace

std::size_t WrappedText::TextOffset(std::size_t shown_offset) const {
  std::size_t before = 0;
  while (before < breaks.size() && breaks[before] < shown_offset) ++before;
  return shown_offset - before;
}

std::size_t WrappedText::ShownOffset(std::size_t text_offset) const {
  std::size_t offset = text_offset;
  for (std::size_t i = 0; i < breaks.size(); ++i)
    if (breaks[i] - i <= text_offset) offset = text_offset + i + 1;
  return offset;
}

std::string WrappedText::Text() const {
  std::string text;
  text.reserve(shown.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (next < breaks.size() && breaks[next] == i) {
      ++next;
      continue;
    }
    text.push_back(shown[i]);
  }
  return text;
}

WrappedText WrapText(std::string_view text, ImFont *font, float size, float width) {
  WrappedText out;
  out.width = width;
  out.shown.reserve(text.size() + text.size() / 16);
  const char *p = text.data();
  const char *end = p + text.size();
  while (p < end) {
    const char *line_end = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!line_end) line_end = end;
    while (p < line_end) {
      const char *cut = font ? font->CalcWordWrapPosition(size, p, line_end, width) : line_end;
      if (cut <= p) {
        // Not even one character fits: the line still takes one.
        cut = p + 1;
        while (cut < line_end && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
      }
      while (cut < line_end && (*cut == ' ' || *cut == '\t')) ++cut;
      out.shown.append(p, cut);
      p = cut;
      if (p < line_end) {
        out.breaks.push_back(out.shown.size());
        out.shown.push_back('\n');
      }
    }
    if (line_end < end) {
      out.shown.push_back('\n');
      p = line_end + 1;
    }
  }
  return out;
}

void WrappedTextView(const char *id, const std::string &text, ImVec2 size, WrappedText &layout) {
  const float width = InnerWidth(BoxWidth(size));
  ImFont *font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize();
  if (layout.width != width || layout.Text() != text) layout = WrapText(text, font, font_size, width);
  const ImGuiID box_id = ImGui::GetID(id);
  ImGui::InputTextMultiline(id, layout.shown.data(), layout.shown.size() + 1, size,
                            ImGuiInputTextFlags_ReadOnly);
  // ImGui copied the shown text with its breaks; put the text's own bytes there instead.
  if (ImGuiInputTextState *state = ImGui::GetInputTextState(box_id); state && CopyPressed()) {
    std::size_t a = 0, b = layout.shown.size();
    if (state->HasSelection()) {
      a = static_cast<std::size_t>(std::min(state->GetSelectionStart(), state->GetSelectionEnd()));
      b = static_cast<std::size_t>(std::max(state->GetSelectionStart(), state->GetSelectionEnd()));
    }
    const std::size_t ta = layout.TextOffset(std::min(a, layout.shown.size()));
    const std::size_t tb = layout.TextOffset(std::min(b, layout.shown.size()));
    ImGui::SetClipboardText(text.substr(ta, tb - ta).c_str());
  }
}

bool WrappedTextEditor(const char *id, char *buffer, std::size_t capacity, std::size_t max_characters,
                       ImVec2 size, WrappedText &layout) {
  const float width = InnerWidth(BoxWidth(size));
  EditorContext ctx{&layout, max_characters, ImGui::GetFont(), ImGui::GetFontSize(), width};
  const ImGuiID box_id = ImGui::GetID(id);
  const bool active = ImGui::GetInputTextState(box_id) != nullptr && ImGui::GetActiveID() == box_id;
  // While the box is not being edited its layout follows the buffer (which the page may empty).
  if (!active && (layout.width != width || layout.Text() != std::string_view(buffer)))
    layout = WrapText(buffer, ctx.font, ctx.size, width);
  // Escape (or the pad's back) leaves the box with its text: the widget's own answer would put
  // back the text the box held when entered, and a description typed since would be lost. The
  // box keeps the focus with the keyboard's cursor shown on it, so that Tab goes on from it: a
  // box entered by a click has no cursor shown, and Tab would enter the box again.
  const ImGuiContext &g = *ImGui::GetCurrentContext();  // the pad's back key depends on it
  if (active && (ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
                 ImGui::IsKeyPressed(ImGuiKey_NavGamepadCancel, false))) {
    ImGui::ClearActiveID();
    ImGui::SetNavCursorVisible(true);
  }
  // Room for the breaks beside the text's own bytes.
  std::string shown = layout.shown;
  shown.resize(capacity * 2 + 1, '\0');
  const bool edited = ImGui::InputTextMultiline(
      id, shown.data(), shown.size(), size,
      ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways, RewrapOnEdit, &ctx);
  if (!edited) return false;
  std::string text = layout.Text();
  if (text.size() + 1 > capacity)
    text.resize(BytesOfCharacters(text.substr(0, capacity - 1), max_characters));
  if (text == buffer) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace dvh
