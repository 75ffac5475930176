// Binding rows of kernel32.dll (and the msvcrt find calls it shares):
// one row per export the game imports (name, host function, argument count, convention).
#include "hle_binding.h"
#include "hle_rows.h"
#include "kernel32.h"

namespace {

// The import binding table. The argument count in a row is that of the export itself, not the
// number its handler happens to read: k_SleepEx looks at args[0] alone and k_WaitForSingleObjectEx
// at args[0] and args[1], yet their rows say 2 and 3. With HLE_CALLEE_POPS the callee removes the
// arguments, four bytes each, so CreateFileA with 7 stands for 28 bytes of guest stack, and a
// wrong count would leave the game's stack pointer off after the call. The msvcrt find calls are
// cdecl, where the game's own code removes the arguments, hence HLE_CALLER_POPS.
const hle_entry_t k_rows[] = {
    {"kernel32.dll", "CreateFileA", k_CreateFileA, 7, HLE_CALLEE_POPS},
    {"kernel32.dll", "ReadFile", k_ReadFile, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "WriteFile", k_WriteFile, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFilePointer", k_SetFilePointer, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileSize", k_GetFileSize, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "CloseHandle", k_CloseHandle, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileTime", k_GetFileTime, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFileTime", k_SetFileTime, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "CompareFileTime", k_CompareFileTime, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetFileAttributesA", k_GetFileAttributesA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetFileAttributesA", k_SetFileAttributesA, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "DeleteFileA", k_DeleteFileA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetCurrentDirectoryA", k_SetCurrentDirectoryA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetDiskFreeSpaceA", k_GetDiskFreeSpaceA, 5, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindFirstFileA", k_FindFirstFileA, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindNextFileA", k_FindNextFileA, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindClose", k_FindClose, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "Sleep", k_Sleep, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SleepEx", k_SleepEx, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetTickCount", k_GetTickCount, 0, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetLastError", k_GetLastError, 0, HLE_CALLEE_POPS},
    {"kernel32.dll", "ExitProcess", k_ExitProcess, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "OutputDebugStringA", k_OutputDebugStringA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "lstrlenA", k_lstrlenA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "lstrcpyA", k_lstrcpyA, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateEventA", k_CreateEventA, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateMutexA", k_CreateMutexA, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateSemaphoreA", k_CreateSemaphoreA, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "SetEvent", k_SetEvent, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "ReleaseSemaphore", k_ReleaseSemaphore, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForSingleObject", k_WaitForSingleObject, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForSingleObjectEx", k_WaitForSingleObjectEx, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "WaitForMultipleObjects", k_WaitForMultipleObjects, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "InitializeCriticalSection", k_InitializeCriticalSection, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "DeleteCriticalSection", k_DeleteCriticalSection, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "EnterCriticalSection", k_EnterCriticalSection, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "LeaveCriticalSection", k_LeaveCriticalSection, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "VirtualAlloc", k_VirtualAlloc, 4, HLE_CALLEE_POPS},
    {"kernel32.dll", "VirtualFree", k_VirtualFree, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetSystemInfo", k_GetSystemInfo, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalMemoryStatus", k_GlobalMemoryStatus, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalHandle", k_GlobalHandle, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalUnlock", k_GlobalUnlock, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GlobalFree", k_GlobalFree, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetStartupInfoA", k_GetStartupInfoA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetModuleHandleA", k_GetModuleHandleA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "DisableThreadLibraryCalls", k_DisableThreadLibraryCalls, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "LoadLibraryA", k_LoadLibraryA, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "FreeLibrary", k_FreeLibrary, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetProcAddress", k_GetProcAddress, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "GetModuleFileNameA", k_GetModuleFileNameA, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "FindResourceA", k_FindResourceA, 3, HLE_CALLEE_POPS},
    {"kernel32.dll", "LoadResource", k_LoadResource, 2, HLE_CALLEE_POPS},
    {"kernel32.dll", "LockResource", k_LockResource, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "FreeResource", k_FreeResource, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "CreateThread", k_CreateThread, 6, HLE_CALLEE_POPS},
    {"kernel32.dll", "ResumeThread", k_ResumeThread, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "SuspendThread", k_SuspendThread, 1, HLE_CALLEE_POPS},
    {"kernel32.dll", "TerminateThread", k_TerminateThread, 2, HLE_CALLEE_POPS},
    {"msvcrt.dll", "_findfirst", io__findfirst, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_findnext", io__findnext, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_findclose", io__findclose, 1, HLE_CALLER_POPS},
};

}  // namespace

// Hands out the table with its length. The rows sit in an unnamed namespace, so this function is
// how other source files reach them; its C linkage keeps the exported name unmangled. The count is
// derived from the array itself (the size of the whole divided by the size of one row), so a row
// added or removed above needs no second edit: 59 kernel32 rows and 3 msvcrt rows give 62. There
// is no terminating row, so a caller has to stop at *count. The pointer count is written without a
// test and must not be null.
extern "C" const hle_entry_t *kernel32_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The rows have static storage and are const, so the pointer stays valid for the whole run and
  // the caller must neither free nor change them.
  return k_rows;
}
