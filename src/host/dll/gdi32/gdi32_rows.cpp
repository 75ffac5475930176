// Binding rows of gdi32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "gdi32_rows.h"

#include "hle_rows.h"

namespace {

// hle_find takes the first row whose DLL and export names match. It lower-cases only the DLL name
// it is given, so the DLL names here must stay lower case and the export names must keep their
// exact spelling. The number is the count of 32-bit argument words, and with HLE_CALLEE_POPS it
// also decides how much stack the call removes: BitBlt's 9 words are 36 bytes. A wrong count would
// leave the guest's stack pointer off after the call returns.
const hle_entry_t k_rows[] = {
    {"gdi32.dll", "BitBlt", g_BitBlt, 9, HLE_CALLEE_POPS},
    {"gdi32.dll", "StretchBlt", g_StretchBlt, 11, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetStockObject", g_GetStockObject, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateSolidBrush", g_CreateSolidBrush, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreatePen", g_CreatePen, 3, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateFontA", g_CreateFontA, 14, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateFontIndirectA", g_CreateFontIndirectA, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateRectRgn", g_CreateRectRgn, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "DeleteObject", g_DeleteObject, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateCompatibleDC", g_CreateCompatibleDC, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "DeleteDC", g_DeleteDC, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "SelectObject", g_SelectObject, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SelectClipRgn", g_SelectClipRgn, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "CreateDIBSection", g_CreateDIBSection, 6, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetBkMode", g_SetBkMode, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetTextColor", g_SetTextColor, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetBkColor", g_SetBkColor, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetMapMode", g_SetMapMode, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetStretchBltMode", g_SetStretchBltMode, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetTextAlign", g_SetTextAlign, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextColor", g_GetTextColor, 1, HLE_CALLEE_POPS},
    {"gdi32.dll", "SetSystemPaletteUse", g_SetSystemPaletteUse, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "OffsetWindowOrgEx", g_OffsetWindowOrgEx, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "MoveToEx", g_MoveToEx, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetDeviceCaps", g_GetDeviceCaps, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextMetricsA", g_GetTextMetricsA, 2, HLE_CALLEE_POPS},
    {"gdi32.dll", "GetTextExtentPointA", g_GetTextExtentPointA, 4, HLE_CALLEE_POPS},
    {"gdi32.dll", "TextOutA", g_TextOutA, 5, HLE_CALLEE_POPS},
    {"gdi32.dll", "Ellipse", g_Ellipse, 5, HLE_CALLEE_POPS},
    {"gdi32.dll", "LineTo", g_LineTo, 3, HLE_CALLEE_POPS},
};

}  // namespace

// Writes the row count through count without a null check, so callers must pass a valid pointer.
extern "C" const hle_entry_t *hle_gdi32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The table has static storage, so callers may keep pointers to single rows, as hle_find does
  // with its result.
  return k_rows;
}
