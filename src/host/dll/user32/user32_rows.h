// The host functions behind the user32 and comctl32 rows.
#pragma once

#include "hle_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gives the user32 host functions one common shape, so that a single kind of table row can hold
// any of them. The guest's arguments arrive as 32-bit words in args, first argument first, and
// pointers among them are guest addresses that have to go through the checked readers and writers.
// The array is only as long as the argument count in the function's row, so reading past that
// count is out of bounds. C linkage lets C and C++ code share the declarations.
uint64_t u_RegisterClassA(const uint32_t *args, void *user);
uint64_t u_RegisterWindowMessageA(const uint32_t *args, void *user);
// Twelve words, in order: extended style, class name or atom, window text, style, x, y, width,
// height, parent, menu or id, instance, creation parameter.
uint64_t u_CreateWindowExA(const uint32_t *args, void *user);
// Also called from the host side: the default handling of WM_CLOSE passes a one-word array and a
// null user pointer, so the body may rely on nothing but args[0].
uint64_t u_DestroyWindow(const uint32_t *args, void *user);
uint64_t u_ShowWindow(const uint32_t *args, void *user);
uint64_t u_UpdateWindow(const uint32_t *args, void *user);
uint64_t u_InvalidateRect(const uint32_t *args, void *user);
uint64_t u_ValidateRect(const uint32_t *args, void *user);
uint64_t u_SetWindowPos(const uint32_t *args, void *user);
uint64_t u_MoveWindow(const uint32_t *args, void *user);
uint64_t u_GetWindowRect(const uint32_t *args, void *user);
uint64_t u_GetClientRect(const uint32_t *args, void *user);
uint64_t u_ClientToScreen(const uint32_t *args, void *user);
uint64_t u_GetWindowPlacement(const uint32_t *args, void *user);
uint64_t u_GetWindowLongA(const uint32_t *args, void *user);
uint64_t u_SetWindowLongA(const uint32_t *args, void *user);
uint64_t u_SetWindowTextA(const uint32_t *args, void *user);
uint64_t u_GetParent(const uint32_t *args, void *user);
// Takes no arguments, so args must not be read here; the same holds for the other rows with a
// count of 0.
uint64_t u_GetActiveWindow(const uint32_t *args, void *user);
uint64_t u_SetActiveWindow(const uint32_t *args, void *user);
uint64_t u_IsIconic(const uint32_t *args, void *user);
uint64_t u_SetCapture(const uint32_t *args, void *user);
uint64_t u_ReleaseCapture(const uint32_t *args, void *user);
uint64_t u_EnumWindows(const uint32_t *args, void *user);
uint64_t u_GetSystemMenu(const uint32_t *args, void *user);
uint64_t u_EnableMenuItem(const uint32_t *args, void *user);
uint64_t u_PeekMessageA(const uint32_t *args, void *user);
uint64_t u_TranslateMessage(const uint32_t *args, void *user);
uint64_t u_TranslateAcceleratorA(const uint32_t *args, void *user);
uint64_t u_DispatchMessageA(const uint32_t *args, void *user);
uint64_t u_PostQuitMessage(const uint32_t *args, void *user);
// lx_user32_send calls this with four words and a null user pointer, so host code and guest code
// take the same path to a window procedure.
uint64_t u_SendMessageA(const uint32_t *args, void *user);
uint64_t u_DefWindowProcA(const uint32_t *args, void *user);
uint64_t u_SetTimer(const uint32_t *args, void *user);
uint64_t u_KillTimer(const uint32_t *args, void *user);
uint64_t u_GetCursorPos(const uint32_t *args, void *user);
uint64_t u_SetCursorPos(const uint32_t *args, void *user);
uint64_t u_ShowCursor(const uint32_t *args, void *user);
uint64_t u_SetCursor(const uint32_t *args, void *user);
uint64_t u_ClipCursor(const uint32_t *args, void *user);
uint64_t u_GetForegroundWindow(const uint32_t *args, void *user);
uint64_t u_GetAsyncKeyState(const uint32_t *args, void *user);
uint64_t u_GetKeyState(const uint32_t *args, void *user);
uint64_t u_GetSystemMetrics(const uint32_t *args, void *user);
uint64_t u_LoadIconA(const uint32_t *args, void *user);
uint64_t u_LoadCursorA(const uint32_t *args, void *user);
uint64_t u_GetDC(const uint32_t *args, void *user);
uint64_t u_ReleaseDC(const uint32_t *args, void *user);
uint64_t u_BeginPaint(const uint32_t *args, void *user);
uint64_t u_EndPaint(const uint32_t *args, void *user);
uint64_t u_FillRect(const uint32_t *args, void *user);
uint64_t u_DrawTextExA(const uint32_t *args, void *user);
uint64_t u_DrawEdge(const uint32_t *args, void *user);
uint64_t u_SetRect(const uint32_t *args, void *user);
uint64_t u_OffsetRect(const uint32_t *args, void *user);
uint64_t u_InflateRect(const uint32_t *args, void *user);
uint64_t u_IntersectRect(const uint32_t *args, void *user);
uint64_t u_UnionRect(const uint32_t *args, void *user);
uint64_t u_PtInRect(const uint32_t *args, void *user);
uint64_t u_LoadStringA(const uint32_t *args, void *user);
// The third word is the guest address of an argument list, so the values are fetched from guest
// memory one by one as the format asks for them.
uint64_t u_wvsprintfA(const uint32_t *args, void *user);
uint64_t u_MessageBoxA(const uint32_t *args, void *user);
// The values follow the format directly in args. The function is variadic, so its row reserves a
// fixed 16 words and leaves the stack to the caller, who alone knows how many were pushed.
uint64_t u_wsprintfA(const uint32_t *args, void *user);
uint64_t u_InitCommonControls(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
