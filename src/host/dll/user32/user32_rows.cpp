// Binding rows of user32.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"user32.dll", "RegisterClassA", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "RegisterWindowMessageA", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "CreateWindowExA", nullptr, 12, HLE_CALLEE_POPS},
    {"user32.dll", "DestroyWindow", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ShowWindow", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "UpdateWindow", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "InvalidateRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "ValidateRect", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowPos", nullptr, 7, HLE_CALLEE_POPS},
    {"user32.dll", "MoveWindow", nullptr, 6, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowRect", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetClientRect", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "ClientToScreen", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowPlacement", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetWindowLongA", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowLongA", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "SetWindowTextA", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetParent", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetActiveWindow", nullptr, 0, HLE_CALLEE_POPS},
    {"user32.dll", "SetActiveWindow", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "IsIconic", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCapture", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ReleaseCapture", nullptr, 0, HLE_CALLEE_POPS},
    {"user32.dll", "EnumWindows", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetSystemMenu", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "EnableMenuItem", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "PeekMessageA", nullptr, 5, HLE_CALLEE_POPS},
    {"user32.dll", "TranslateMessage", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "TranslateAcceleratorA", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "DispatchMessageA", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "PostQuitMessage", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SendMessageA", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "DefWindowProcA", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "SetTimer", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "KillTimer", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetCursorPos", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCursorPos", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "ShowCursor", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "SetCursor", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ClipCursor", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetForegroundWindow", nullptr, 0, HLE_CALLEE_POPS},
    {"user32.dll", "GetAsyncKeyState", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetKeyState", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "GetSystemMetrics", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "LoadIconA", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "LoadCursorA", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "GetDC", nullptr, 1, HLE_CALLEE_POPS},
    {"user32.dll", "ReleaseDC", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "BeginPaint", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "EndPaint", nullptr, 2, HLE_CALLEE_POPS},
    {"user32.dll", "FillRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "DrawTextExA", nullptr, 6, HLE_CALLEE_POPS},
    {"user32.dll", "DrawEdge", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "SetRect", nullptr, 5, HLE_CALLEE_POPS},
    {"user32.dll", "OffsetRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "InflateRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "IntersectRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "UnionRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "PtInRect", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "LoadStringA", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "wvsprintfA", nullptr, 3, HLE_CALLEE_POPS},
    {"user32.dll", "MessageBoxA", nullptr, 4, HLE_CALLEE_POPS},
    {"user32.dll", "wsprintfA", nullptr, 16, HLE_CALLER_POPS},
    {"comctl32.dll", "#17", nullptr, 0, HLE_CALLEE_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_user32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
