// The connected displays as SDL reports them, primary first: the launcher host reads them once
// per window opening to place its window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

struct DisplayRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Display {
  std::uint32_t id = 0;
  std::string name;    // empty when SDL gives none
  DisplayRect bounds;  // zero when SDL cannot tell
  DisplayRect usable;  // the bounds when SDL cannot tell
  float scale = 1;     // SDL's content scale; 1 unless it is above 0
  bool primary = false;
};

// SDL's displays, the primary one first, otherwise in SDL's order; empty without any. Needs
// SDL's video subsystem.
std::vector<Display> ListDisplays();

namespace display_detail {
// A content scale as kept: the value when it is above 0, else 1 (NaN included).
float KeptScale(float scale);
// Primary displays first, each group in its own order.
std::vector<Display> PrimaryFirst(std::vector<Display> displays);
}  // namespace display_detail

}  // namespace dvh
