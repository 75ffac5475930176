// Drawing pieces the launcher's chrome shares with the page widgets; internal to the
// framework.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher.h"
#include "theme.h"

namespace zel {

inline constexpr ImVec4 kSponsorPink(0.79f, 0.18f, 0.50f, 1.0f);
inline constexpr ImVec4 kSponsorPinkHot(0.88f, 0.27f, 0.59f, 1.0f);
inline constexpr ImVec4 kSponsorPinkActive(0.68f, 0.14f, 0.43f, 1.0f);

// The top of a line of text in `font` at pixel `size` whose capital letters are centred on y.
float CentredTextTop(ImFont *font, float size, float y);
// Draws the key hints from origin.x, centred on origin.y; with a null list only measures.
// Returns the width taken.
float DrawKeyHints(ImDrawList *list, const std::vector<layout::KeyHint> &hints, const Fonts &fonts,
                   const Theme &theme, ImVec2 origin, float scale);
// The keyboard focus frame around an item the chrome fills itself (drawn over its fill, which
// would hide ImGui's own frame); nothing while the focus is not moved by keys.
void DrawFocusFrame(ImDrawList *list, ImVec2 min, ImVec2 max, float rounding, float scale);
// Text that opens `url` when clicked (underlined while not hovered); plain with no address.
// Returns the text's width.
float LinkText(ImDrawList *list, const char *id, ImVec2 position, ImFont *font, float size, ImU32 colour,
               const char *text, const std::string &url);
// The pink sponsor button with its label and optional heart; true when clicked.
bool SponsorButton(const char *id, const SponsorLink &link, ImVec2 position, ImVec2 size, ImFont *font,
                   float font_size, float scale);

// The text of a sidebar badge: the count, or "99+" above 99.
std::string BadgeText(int count);
// The text of a task's progress bar: the label and the whole percentage, or the label alone
// for an unknown fraction; at most 159 bytes.
std::string ProgressText(const std::string &label, float fraction);
// Puts the numbers in place of the "%d" marks of a (translated) format in order; "%%" gives
// "%". Never hands a translated text to printf as its format.
std::string FormatCounts(const char *format, std::initializer_list<int> values);

}  // namespace zel
