// ASCII case folding, trimming and case-blind comparison, as every custom-level reader uses
// them: only the 26 ASCII letters fold, bytes from 0x80 up compare exactly. Pure.
#pragma once

#include <string>
#include <string_view>

namespace dvh {

// A copy with A to Z made a to z; every other byte unchanged.
std::string LowerAscii(std::string_view text);
// A copy without tab, line feed, carriage return and space at both ends.
std::string TrimText(std::string_view text);
// Same length and equal after LowerAscii.
bool SameText(std::string_view a, std::string_view b);

}  // namespace dvh
