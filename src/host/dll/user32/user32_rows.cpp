// Binding rows of user32.dll and comctl32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "user32_rows.h"

#include "hle_rows.h"

namespace {

// Ties each import name to the host function that answers it, and hands the whole set to the
// caller as one array through hle_user32_table. Every row gives the module, the export, the
// function, the number of 32-bit argument words and who removes them from the stack. The word
// count must match what the function reads: PtInRect has three because its point comes by value as
// two words after the rectangle's address. With HLE_CALLEE_POPS a wrong count would also leave the
// guest stack off balance after the call. The rows are constant, so nothing here depends on
// hle_user32_init having run.
const hle_entry_t k_rows[] = {
    {"user32.dll", "RegisterClassA", u_RegisterClassA, 1, HLE_CALLEE_POPS},
    {"user32.dll", "RegisterWindowMessageA", u_RegisterWindowMessageA, 1, HLE_CALLEE_POPS},
    {"user32.dll", "CreateWindowExA", u_CreateWindowExA, 12, HLE_CALLEE_POPS},
    {"user32.dll", "DestroyWindow", u_DestroyWindow, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ShowWindow", u_ShowWindow, 2, HLE_CALLEE_POPS},
    {"user32.dll", "UpdateWindow", u_UpdateWindow, 1, HLE_CALLEE_POPS},
    {"user32.dll", "InvalidateRect", u_InvalidateRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "ValidateRect", u_ValidateRect, 2, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowPos", u_SetWindowPos, 7, HLE_CALLEE_POPS},
    {"user32.dll", "MoveWindow", u_MoveWindow, 6, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowRect", u_GetWindowRect, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetClientRect", u_GetClientRect, 2, HLE_CALLEE_POPS},
    {"user32.dll", "ClientToScreen", u_ClientToScreen, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowPlacement", u_GetWindowPlacement, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowLongA", u_GetWindowLongA, 2, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowLongA", u_SetWindowLongA, 3, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowTextA", u_SetWindowTextA, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetParent", u_GetParent, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetActiveWindow", u_GetActiveWindow, 0, HLE_CALLEE_POPS},
    {"user32.dll", "SetActiveWindow", u_SetActiveWindow, 1, HLE_CALLEE_POPS},
    {"user32.dll", "IsIconic", u_IsIconic, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCapture", u_SetCapture, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ReleaseCapture", u_ReleaseCapture, 0, HLE_CALLEE_POPS},
    {"user32.dll", "EnumWindows", u_EnumWindows, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetSystemMenu", u_GetSystemMenu, 2, HLE_CALLEE_POPS},
    {"user32.dll", "EnableMenuItem", u_EnableMenuItem, 3, HLE_CALLEE_POPS},
    {"user32.dll", "PeekMessageA", u_PeekMessageA, 5, HLE_CALLEE_POPS},
    {"user32.dll", "TranslateMessage", u_TranslateMessage, 1, HLE_CALLEE_POPS},
    {"user32.dll", "TranslateAcceleratorA", u_TranslateAcceleratorA, 3, HLE_CALLEE_POPS},
    {"user32.dll", "DispatchMessageA", u_DispatchMessageA, 1, HLE_CALLEE_POPS},
    {"user32.dll", "PostQuitMessage", u_PostQuitMessage, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SendMessageA", u_SendMessageA, 4, HLE_CALLEE_POPS},
    {"user32.dll", "DefWindowProcA", u_DefWindowProcA, 4, HLE_CALLEE_POPS},
    {"user32.dll", "SetTimer", u_SetTimer, 4, HLE_CALLEE_POPS},
    {"user32.dll", "KillTimer", u_KillTimer, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetCursorPos", u_GetCursorPos, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCursorPos", u_SetCursorPos, 2, HLE_CALLEE_POPS},
    {"user32.dll", "ShowCursor", u_ShowCursor, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCursor", u_SetCursor, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ClipCursor", u_ClipCursor, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetForegroundWindow", u_GetForegroundWindow, 0, HLE_CALLEE_POPS},
    {"user32.dll", "GetAsyncKeyState", u_GetAsyncKeyState, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetKeyState", u_GetKeyState, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetSystemMetrics", u_GetSystemMetrics, 1, HLE_CALLEE_POPS},
    {"user32.dll", "LoadIconA", u_LoadIconA, 2, HLE_CALLEE_POPS},
    {"user32.dll", "LoadCursorA", u_LoadCursorA, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetDC", u_GetDC, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ReleaseDC", u_ReleaseDC, 2, HLE_CALLEE_POPS},
    {"user32.dll", "BeginPaint", u_BeginPaint, 2, HLE_CALLEE_POPS},
    {"user32.dll", "EndPaint", u_EndPaint, 2, HLE_CALLEE_POPS},
    {"user32.dll", "FillRect", u_FillRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "DrawTextExA", u_DrawTextExA, 6, HLE_CALLEE_POPS},
    {"user32.dll", "DrawEdge", u_DrawEdge, 4, HLE_CALLEE_POPS},
    {"user32.dll", "SetRect", u_SetRect, 5, HLE_CALLEE_POPS},
    {"user32.dll", "OffsetRect", u_OffsetRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "InflateRect", u_InflateRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "IntersectRect", u_IntersectRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "UnionRect", u_UnionRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "PtInRect", u_PtInRect, 3, HLE_CALLEE_POPS},
    {"user32.dll", "LoadStringA", u_LoadStringA, 4, HLE_CALLEE_POPS},
    {"user32.dll", "wvsprintfA", u_wvsprintfA, 3, HLE_CALLEE_POPS},
    {"user32.dll", "MessageBoxA", u_MessageBoxA, 4, HLE_CALLEE_POPS},
    {"user32.dll", "wsprintfA", u_wsprintfA, 16, HLE_CALLER_POPS},
    {"comctl32.dll", "#17", u_InitCommonControls, 0, HLE_CALLEE_POPS},
};

}  // namespace

// Gives out the row array together with its length, which is stored through count without a null
// check, so the caller must pass a valid pointer. The length is the array's size in bytes divided
// by the size of one row; a row added to or removed from k_rows therefore changes it without a
// second edit. C linkage keeps the name plain for callers written in C, while the array itself
// stays private to this translation unit.
extern "C" const hle_entry_t *hle_user32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The pointer refers to static storage, so it stays valid for the whole run and must not be
  // freed. The elements are const because the table is shared by whoever asks for it; repeated
  // calls give the same address and the same count.
  return k_rows;
}
