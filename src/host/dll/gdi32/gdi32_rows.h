// The host functions behind the gdi32 rows.
#pragma once

#include "hle_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each function reads its arguments from args in declaration order, one 32-bit word each, so
// args[0] is the first. The row's argument count must match the words read here. hle_resolve
// registers row functions with a null user pointer.
uint64_t g_BitBlt(const uint32_t *args, void *user);
uint64_t g_StretchBlt(const uint32_t *args, void *user);
uint64_t g_GetStockObject(const uint32_t *args, void *user);
uint64_t g_CreateSolidBrush(const uint32_t *args, void *user);
// Signed arguments arrive as unsigned words: a width or coordinate of -1 is 0xFFFFFFFF and needs a
// cast to int32_t before any arithmetic or comparison.
uint64_t g_CreatePen(const uint32_t *args, void *user);
uint64_t g_CreateFontA(const uint32_t *args, void *user);
uint64_t g_CreateFontIndirectA(const uint32_t *args, void *user);
uint64_t g_CreateRectRgn(const uint32_t *args, void *user);
uint64_t g_DeleteObject(const uint32_t *args, void *user);
uint64_t g_CreateCompatibleDC(const uint32_t *args, void *user);
uint64_t g_DeleteDC(const uint32_t *args, void *user);
uint64_t g_SelectObject(const uint32_t *args, void *user);
uint64_t g_SelectClipRgn(const uint32_t *args, void *user);
// Pointer arguments, here the bitmap header and the place for the pixel address, are 32-bit guest
// addresses and not host pointers.
uint64_t g_CreateDIBSection(const uint32_t *args, void *user);
uint64_t g_SetBkMode(const uint32_t *args, void *user);
uint64_t g_SetTextColor(const uint32_t *args, void *user);
uint64_t g_SetBkColor(const uint32_t *args, void *user);
uint64_t g_SetMapMode(const uint32_t *args, void *user);
uint64_t g_SetStretchBltMode(const uint32_t *args, void *user);
uint64_t g_SetTextAlign(const uint32_t *args, void *user);
uint64_t g_GetTextColor(const uint32_t *args, void *user);
uint64_t g_SetSystemPaletteUse(const uint32_t *args, void *user);
uint64_t g_OffsetWindowOrgEx(const uint32_t *args, void *user);
uint64_t g_MoveToEx(const uint32_t *args, void *user);
uint64_t g_GetDeviceCaps(const uint32_t *args, void *user);
uint64_t g_GetTextMetricsA(const uint32_t *args, void *user);
uint64_t g_GetTextExtentPointA(const uint32_t *args, void *user);
uint64_t g_TextOutA(const uint32_t *args, void *user);
uint64_t g_Ellipse(const uint32_t *args, void *user);
uint64_t g_LineTo(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
