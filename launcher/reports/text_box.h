// Multi-line text boxes that wrap at word boundaries. The tree's Dear ImGui wraps no input box,
// so the box is given a shown copy of the text with line breaks of its own at the wrap points;
// those breaks never reach the text that is kept, edited or copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

namespace dvh {

// A text laid out for a box: `shown` is the text with a line feed put in at every wrap point,
// and `breaks` holds those line feeds' offsets in `shown`, ascending.
struct WrappedText {
  std::string shown;
  std::vector<std::size_t> breaks;
  float width = -1;

  // The offset in the text of an offset in `shown`.
  std::size_t TextOffset(std::size_t shown_offset) const;
  // The offset in `shown` of an offset in the text (after a break that falls on it).
  std::size_t ShownOffset(std::size_t text_offset) const;
  // `shown` without the breaks: the text.
  std::string Text() const;
};

// Lays `text` out for `width` pixels of `font` at `size`: each line is cut where ImGui's word
// wrap would cut it, the blanks at the cut staying on the line before.
WrappedText WrapText(std::string_view text, ImFont *font, float size, float width);

// A read-only box showing `text` wrapped; the player selects and copies, and what is copied is
// the text's own bytes. `layout` keeps the layout between frames.
void WrappedTextView(const char *id, const std::string &text, ImVec2 size, WrappedText &layout);

// An editable box over `buffer` (a NUL-terminated text of at most `capacity` - 1 bytes) that
// wraps as it is typed in and keeps at most `max_characters` UTF-8 characters; true in the
// frame in which the text changed.
bool WrappedTextEditor(const char *id, char *buffer, std::size_t capacity, std::size_t max_characters,
                       ImVec2 size, WrappedText &layout);

}  // namespace dvh
