// Binding rows of gdi32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"gdi32.dll", "BitBlt", nullptr, 9, HLE_CALLEE_POPS},
    {"gdi32.dll", "StretchBlt", nullptr, 11, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetStockObject", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateSolidBrush", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreatePen", nullptr, 3, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateFontA", nullptr, 14, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateFontIndirectA", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateRectRgn", nullptr, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "DeleteObject", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateCompatibleDC", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "DeleteDC", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "SelectObject", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SelectClipRgn", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateDIBSection", nullptr, 6, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetBkMode", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetTextColor", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetBkColor", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetMapMode", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetStretchBltMode", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetTextAlign", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextColor", nullptr, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetSystemPaletteUse", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "OffsetWindowOrgEx", nullptr, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "MoveToEx", nullptr, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetDeviceCaps", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextMetricsA", nullptr, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextExtentPointA", nullptr, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "TextOutA", nullptr, 5, HLE_CALLEE_POPS},
    {"gdi32.dll", "Ellipse", nullptr, 5, HLE_CALLEE_POPS},
    {"gdi32.dll", "LineTo", nullptr, 3, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_gdi32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
