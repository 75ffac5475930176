// The page icons' SVG documents, drawn for this launcher. Only their shapes are used: the
// rasteriser turns every painted pixel white.
#include "page_icons.h"

namespace dvh {
namespace {

// The ring is stroked and not filled, because with every painted pixel white a filled disc would
// swallow the shapes inside it. Its painted edge lies at 216 plus half the stroke of 40, so the
// icon measures 472 of its 512 units.
constexpr char kAbout[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 512 512">
  <circle cx="256" cy="256" r="216" fill="none" stroke="#000000" stroke-width="40"/>
  <circle cx="256" cy="150" r="30" fill="#000000"/>
  <path d="M218 216 H276 V356 H306 V392 H206 V356 H236 V252 H218 Z" fill="#000000"/>
</svg>
)svg";

// The outermost line ends run from 3 to 21 in both directions; half the stroke of 2 on each side
// makes the painted bounds 20 by 20 units.
constexpr char kBugReport[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <g fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
    <path d="M9 7.5 A3 3 0 0 1 15 7.5"/>
    <rect x="7" y="8" width="10" height="12" rx="5"/>
    <line x1="12" y1="11" x2="12" y2="20"/>
    <line x1="3" y1="10" x2="7" y2="12"/>
    <line x1="21" y1="10" x2="17" y2="12"/>
    <line x1="3" y1="15" x2="7" y2="15"/>
    <line x1="21" y1="15" x2="17" y2="15"/>
    <line x1="4" y1="21" x2="7.5" y2="18"/>
    <line x1="20" y1="21" x2="16.5" y2="18"/>
    <line x1="9.5" y1="3" x2="10.5" y2="5"/>
    <line x1="14.5" y1="3" x2="13.5" y2="5"/>
  </g>
</svg>
)svg";

// The short path continues the long line at the same slope and ends inside the large star, so the
// two read as one stick.
constexpr char kCheats[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <g fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
    <line x1="4" y1="20" x2="14" y2="10"/>
    <path d="M14 10 L16.5 7.5"/>
  </g>
  <polygon points="17,2 18.2,5.8 22,7 18.2,8.2 17,12 15.8,8.2 12,7 15.8,5.8" fill="#000000"/>
  <polygon points="7,3 7.7,5.3 10,6 7.7,6.7 7,9 6.3,6.7 4,6 6.3,5.3" fill="#000000"/>
  <polygon points="19,14 19.6,15.4 21,16 19.6,16.6 19,18 18.4,16.6 17,16 18.4,15.4" fill="#000000"/>
</svg>
)svg";

// The outline paints 22 by 14 units, so its width decides the scale and the finished picture has
// empty bands above and below.
constexpr char kControls[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <rect x="2" y="6" width="20" height="12" rx="2" fill="none" stroke="#000000" stroke-width="2"/>
  <g fill="#000000">
    <rect x="5" y="9" width="2" height="2"/>
    <rect x="9" y="9" width="2" height="2"/>
    <rect x="13" y="9" width="2" height="2"/>
    <rect x="17" y="9" width="2" height="2"/>
    <rect x="8" y="13" width="8" height="2"/>
  </g>
</svg>
)svg";

// The two lower sheets are open polylines, each 4 units below the edge above it, so that just
// their visible front edges are drawn.
constexpr char kCustomLevels[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <g fill="none" stroke="#000000" stroke-width="2" stroke-linejoin="round">
    <polygon points="12,3 22,8 12,13 2,8"/>
    <polyline points="2,12 12,17 22,12"/>
    <polyline points="2,16 12,21 22,16"/>
  </g>
</svg>
)svg";

// A stroke of 3 in a box of 35 units looks about as heavy as the stroke of 2 in the boxes of 24
// (0.086 against 0.083 of the side).
constexpr char kDisplay[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 35 35">
  <g fill="none" stroke="#000000" stroke-width="3" stroke-linecap="round" stroke-linejoin="round">
    <rect x="3" y="5" width="29" height="19" rx="2"/>
    <line x1="17.5" y1="24" x2="17.5" y2="30"/>
    <line x1="10" y1="31" x2="25" y2="31"/>
  </g>
</svg>
)svg";

// The cross is two lines meeting at 7,12; it and the two dots show because the body around them is
// left unfilled.
constexpr char kGameplay[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <path d="M7 7 H17 A5 5 0 0 1 22 12 V15 A3 3 0 0 1 16.8 17 L15 15 H9 L7.2 17 A3 3 0 0 1 2 15 V12 A5 5 0 0 1 7 7 Z"
        fill="none" stroke="#000000" stroke-width="2" stroke-linejoin="round"/>
  <g stroke="#000000" stroke-width="2" stroke-linecap="round">
    <line x1="7" y1="10" x2="7" y2="14"/>
    <line x1="5" y1="12" x2="9" y2="12"/>
  </g>
  <circle cx="16" cy="10.5" r="1.2" fill="#000000"/>
  <circle cx="18" cy="13" r="1.2" fill="#000000"/>
</svg>
)svg";

constexpr char kGraphics[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="0 0 24 24">
  <rect x="3" y="4" width="18" height="16" rx="2" fill="none" stroke="#000000" stroke-width="2"/>
  <polygon points="5,18 10,11 13,15 15,13 19,18" fill="#000000"/>
  <circle cx="16" cy="8.5" r="1.8" fill="#000000"/>
</svg>
)svg";

// The triangle's corners average to 11,11, the centre of the circle, so it looks centred although
// its own box sits further right.
constexpr char kPlay[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800px" height="800px" viewBox="-3 -3 28 28">
  <circle cx="11" cy="11" r="11" fill="none" stroke="#000000" stroke-width="2"/>
  <polygon points="8.5,6.5 16,11 8.5,15.5" fill="#000000" stroke="#000000" stroke-width="1" stroke-linejoin="round"/>
</svg>
)svg";

// A reinterpret_cast is not allowed in a constant expression, which is why the table below is
// const and not constexpr.
const unsigned char *Bytes(const char *text) {
  return reinterpret_cast<const unsigned char *>(text);
}

}  // namespace

// The minus 1 leaves out the literal's closing zero byte. RenderPageIcon compares these names
// exactly with the file column of kAssets, so a rename must be made in both; its loop stops at the
// null name.
const PageIconFile kPageIconFiles[] = {
    {"about.svg", Bytes(kAbout), sizeof kAbout - 1},
    {"bug-report.svg", Bytes(kBugReport), sizeof kBugReport - 1},
    {"cheats.svg", Bytes(kCheats), sizeof kCheats - 1},
    {"controls.svg", Bytes(kControls), sizeof kControls - 1},
    {"custom-levels.svg", Bytes(kCustomLevels), sizeof kCustomLevels - 1},
    {"display.svg", Bytes(kDisplay), sizeof kDisplay - 1},
    {"gameplay.svg", Bytes(kGameplay), sizeof kGameplay - 1},
    {"graphics.svg", Bytes(kGraphics), sizeof kGraphics - 1},
    {"play.svg", Bytes(kPlay), sizeof kPlay - 1},
    {nullptr, nullptr, 0},
};

}  // namespace dvh
