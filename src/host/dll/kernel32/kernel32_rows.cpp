// Binding rows of kernel32.dll (and the msvcrt find calls it shares):
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"kernel32.dll", "CreateFileA", nullptr, 7, HLE_CALLEE_POPS},
    {"kernel32.dll", "ReadFile", nullptr, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "WriteFile", nullptr, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFilePointer", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileSize", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "CloseHandle", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileTime", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFileTime", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "CompareFileTime", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileAttributesA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFileAttributesA", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "DeleteFileA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetCurrentDirectoryA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetDiskFreeSpaceA", nullptr, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindFirstFileA", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindNextFileA", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindClose", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "Sleep", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SleepEx", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetTickCount", nullptr, 0, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetLastError", nullptr, 0, HLE_CALLEE_POPS},
    {"kernel32.dll", "ExitProcess", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "OutputDebugStringA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "lstrlenA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "lstrcpyA", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateEventA", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateMutexA", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateSemaphoreA", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetEvent", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "ReleaseSemaphore", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForSingleObject", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForSingleObjectEx", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForMultipleObjects", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "InitializeCriticalSection", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "DeleteCriticalSection", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "EnterCriticalSection", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "LeaveCriticalSection", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "VirtualAlloc", nullptr, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "VirtualFree", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetSystemInfo", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalMemoryStatus", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalHandle", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalUnlock", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalFree", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetStartupInfoA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetModuleHandleA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "DisableThreadLibraryCalls", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "LoadLibraryA", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "FreeLibrary", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetProcAddress", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetModuleFileNameA", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindResourceA", nullptr, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "LoadResource", nullptr, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "LockResource", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "FreeResource", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateThread", nullptr, 6, HLE_CALLEE_POPS},
    {"kernel32.dll", "ResumeThread", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SuspendThread", nullptr, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "TerminateThread", nullptr, 2, HLE_CALLEE_POPS},
    {"msvcrt.dll", "_findfirst", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_findnext", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_findclose", nullptr, 1, HLE_CALLER_POPS},
};

}  // namespace

extern "C" const hle_entry_t *kernel32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
