// kernel32: the kernel handle table (files, find lists, wait objects, guest threads), the file
// calls over the virtual drives, threads, waits, critical sections, virtual memory, modules,
// resources and process exit as the game uses them. The host functions run on guest threads
// under the big guest lock and report failures through the calling thread's last error.
//
// The host services of neighbouring subsystems (custom levels, sound-pack views, engine heaps,
// the HD menus, text conversion) are reached through hooks; an unset hook stands in with the
// behaviour of a run without that subsystem.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HLE_MAX_HANDLES = 4096,
  HLE_MAX_CS = 1024,
  HLE_MAX_GUEST_THREADS = 64,
  HLE_HANDLE_BASE = 0x100,
  // Files read whole into memory (memory files, lz32) are refused above this size.
  HLE_WHOLE_FILE_CAP = 256u * 1024u * 1024u,
};

// Win32 last-error values the game sees.
enum {
  K_ERROR_FILE_NOT_FOUND = 2,
  K_ERROR_PATH_NOT_FOUND = 3,
  K_ERROR_ACCESS_DENIED = 5,
  K_ERROR_INVALID_HANDLE = 6,
  K_ERROR_NOT_ENOUGH_MEMORY = 8,
  K_ERROR_NO_MORE_FILES = 18,
  K_ERROR_READ_FAULT = 30,
  K_ERROR_INVALID_PARAMETER = 87,
  K_ERROR_MOD_NOT_FOUND = 126,
  K_ERROR_NEGATIVE_SEEK = 131,
  K_ERROR_ALREADY_EXISTS = 183,
  K_ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
};

// Kinds of a handle slot.
typedef enum hle_handle_kind_t {
  HLE_HANDLE_FREE = 0,
  HLE_HANDLE_WAIT = 1,
  HLE_HANDLE_FILE = 2,
  HLE_HANDLE_FIND = 3,
  HLE_HANDLE_THREAD = 4,
} hle_handle_kind_t;

// "free", "wait object", "file", "find list", "thread"; "unknown" otherwise.
const char *hle_handle_kind_name(int kind);

// A virtual file serving a file handle's reads, seeks and size in place of its descriptor (a
// sound-pack view or a memory file). close frees the state; the view record is the caller's.
typedef struct hle_file_view_t {
  void *state;
  // Reads up to count bytes at the view's position; 1 and the count read, or 0 on failure.
  int (*read)(void *state, void *buffer, uint32_t count, uint32_t *read_out);
  // Moves the position (origin 0 start, 1 current, 2 end); 1 and the new position, or 0.
  int (*seek)(void *state, int64_t offset, int origin, int64_t *position_out);
  int64_t (*size)(void *state);
  void (*close)(void *state);
} hle_file_view_t;

// A view over bytes held in host memory; the view owns them (freed with free() on close, or at
// once when no view can be made).
int hle_memory_view(void *bytes, size_t size, hle_file_view_t *view);
// The sound-pack hooks over the virtual files: the pack kind of an open, and a view over the
// descriptor (which stays the handle's, read with pread).
int hle_sound_pack_kind(const char *guest_name, uint32_t access, uint32_t flags, int overlay);
int hle_sound_pack_open(int kind, int overlay, int fd, int64_t size, hle_file_view_t *view);

// Services of neighbouring subsystems. Every slot may be null: the stand-in is what a run
// without that subsystem does (no custom level, no sound packs, no menu translations, sizes
// unchanged, nothing told).
typedef struct hle_kernel32_hooks_t {
  // Non-zero while a custom level is active.
  int (*custom_level_active)(void);
  // A prepared copy of the file a custom level hands over for this guest name (malloc'ed bytes
  // the caller then owns); 1 when it did.
  int (*world_take_set)(const char *guest_name, void **bytes, size_t *size);
  // 1 when the name is a custom level's missing texture; *texture then may hold a substitute
  // picture (the hook's bytes, copied), else the open fails as it would have (the engine
  // heaps' missing_texture_attempt).
  int (*missing_texture)(const char *guest_name, const void **texture, uint32_t *size);
  // Sound-pack kind 0..2 of the file, or -1 when it is not a sound pack.
  int (*sound_pack_kind)(const char *guest_name, uint32_t access, uint32_t flags, int overlay);
  // A corrected view of a sound pack over the descriptor; 1 when made.
  int (*sound_pack_open)(int kind, int overlay, int fd, int64_t size, hle_file_view_t *view);
  // The host path of a translated copy of a game menu file; 1 when there is one.
  int (*menu_file)(const char *guest_name, char *host_path, size_t capacity);
  // The size a VirtualAlloc reservation (MEM_RESERVE) / engine buffer (MEM_COMMIT|MEM_RESERVE)
  // of the engine gets.
  uint32_t (*region_bytes)(uint32_t size);
  uint32_t (*buffer_bytes)(uint32_t size);
  // Reports of failed engine reservations and commits during a custom level (they stop it).
  void (*allocation_failed)(const char *what, uint32_t address, uint32_t size);
  void (*limit_exceeded)(const char *what, uint32_t start, uint32_t in_use, uint32_t asked,
                         uint32_t capacity);
  // Told after DeleteFileA deleted a file (the HD menus drop a save's preview).
  void (*file_deleted)(const char *guest_path);
  // The save gate's listing check of a host file; 1 when listed, else 0 and the reason.
  int (*save_listed)(const char *host_path, char *reason, size_t capacity);
  // Converts text of the active code page to UTF-8; stand-in: Windows-1252 as Latin-1.
  void (*text_to_utf8)(const char *text, char *out, size_t capacity);
} hle_kernel32_hooks_t;

// Replaces the hooks (null clears them all).
void hle_kernel32_set_hooks(const hle_kernel32_hooks_t *hooks);

// Start of a game run: a new guest-thread generation.
void hle_kernel32_init(void);
// End of a game run: closes every handle slot and frees every critical-section binding.
void hle_kernel32_shutdown(void);

// Windows wildcard match of one entry name: '*' any run, '?' one character, ASCII letters
// without case; a trailing ".*" also takes a name without a dot, so "*.*" takes every name.
int hle_find_match(const char *pattern, const char *name);

// ---- Accessors for the host ----

// 1 and the guest path a file handle was opened with, when it is a file whose path is shorter
// than capacity; else 0.
int hle_file_name(uint32_t handle, char *buffer, size_t capacity);
// The host descriptor of a file handle, -1 for any other value.
int hle_file_fd(uint32_t handle);
// Open slots, counted under the table lock: files, find lists, threads, wait objects, files
// served by a view.
void hle_handle_stats(int32_t out[5]);

// Guest threads started and not yet ended.
int32_t hle_guest_threads_live(void);
// Raises the generation: every guest thread made before ends at its next sleep or wait, or
// never starts.
void hle_retire_guest_threads(void);
// Retires every thread, asks each to end and waits up to ms for them; 1 when all ended (the
// records are then freed), else 0 and a log line.
int hle_join_guest_threads(uint32_t ms);

// Logs the entry of the file, wait and thread calls with their arguments on channel
// "kernel32" while on (off at start).
void hle_kernel32_set_trace(int on);

// Warnings of unhandled flags and modes so far (each case logged once), for the run summary.
uint32_t hle_kernel32_warnings(void);

// ExitProcess for host code: the exit handler with the code, else the process exits.
void hle_exit_process(uint32_t code);

// ---- Host functions of the rows ----

uint64_t k_CreateFileA(const uint32_t *args, void *user);
uint64_t k_ReadFile(const uint32_t *args, void *user);
uint64_t k_WriteFile(const uint32_t *args, void *user);
uint64_t k_SetFilePointer(const uint32_t *args, void *user);
uint64_t k_GetFileSize(const uint32_t *args, void *user);
uint64_t k_CloseHandle(const uint32_t *args, void *user);
uint64_t k_GetFileTime(const uint32_t *args, void *user);
uint64_t k_SetFileTime(const uint32_t *args, void *user);
uint64_t k_CompareFileTime(const uint32_t *args, void *user);
uint64_t k_GetFileAttributesA(const uint32_t *args, void *user);
uint64_t k_SetFileAttributesA(const uint32_t *args, void *user);
uint64_t k_DeleteFileA(const uint32_t *args, void *user);
uint64_t k_SetCurrentDirectoryA(const uint32_t *args, void *user);
uint64_t k_GetDiskFreeSpaceA(const uint32_t *args, void *user);
uint64_t k_FindFirstFileA(const uint32_t *args, void *user);
uint64_t k_FindNextFileA(const uint32_t *args, void *user);
uint64_t k_FindClose(const uint32_t *args, void *user);
uint64_t io__findfirst(const uint32_t *args, void *user);
uint64_t io__findnext(const uint32_t *args, void *user);
uint64_t io__findclose(const uint32_t *args, void *user);

uint64_t k_Sleep(const uint32_t *args, void *user);
uint64_t k_SleepEx(const uint32_t *args, void *user);
uint64_t k_CreateEventA(const uint32_t *args, void *user);
uint64_t k_CreateMutexA(const uint32_t *args, void *user);
uint64_t k_CreateSemaphoreA(const uint32_t *args, void *user);
uint64_t k_SetEvent(const uint32_t *args, void *user);
uint64_t k_ReleaseSemaphore(const uint32_t *args, void *user);
uint64_t k_WaitForSingleObject(const uint32_t *args, void *user);
uint64_t k_WaitForSingleObjectEx(const uint32_t *args, void *user);
uint64_t k_WaitForMultipleObjects(const uint32_t *args, void *user);
uint64_t k_InitializeCriticalSection(const uint32_t *args, void *user);
uint64_t k_DeleteCriticalSection(const uint32_t *args, void *user);
uint64_t k_EnterCriticalSection(const uint32_t *args, void *user);
uint64_t k_LeaveCriticalSection(const uint32_t *args, void *user);

uint64_t k_CreateThread(const uint32_t *args, void *user);
uint64_t k_ResumeThread(const uint32_t *args, void *user);
uint64_t k_SuspendThread(const uint32_t *args, void *user);
uint64_t k_TerminateThread(const uint32_t *args, void *user);

uint64_t k_VirtualAlloc(const uint32_t *args, void *user);
uint64_t k_VirtualFree(const uint32_t *args, void *user);
uint64_t k_GlobalHandle(const uint32_t *args, void *user);
uint64_t k_GlobalUnlock(const uint32_t *args, void *user);
uint64_t k_GlobalFree(const uint32_t *args, void *user);

uint64_t k_GetTickCount(const uint32_t *args, void *user);
uint64_t k_GetLastError(const uint32_t *args, void *user);
uint64_t k_ExitProcess(const uint32_t *args, void *user);
uint64_t k_OutputDebugStringA(const uint32_t *args, void *user);
uint64_t k_lstrlenA(const uint32_t *args, void *user);
uint64_t k_lstrcpyA(const uint32_t *args, void *user);
uint64_t k_GetSystemInfo(const uint32_t *args, void *user);
uint64_t k_GlobalMemoryStatus(const uint32_t *args, void *user);
uint64_t k_GetStartupInfoA(const uint32_t *args, void *user);
uint64_t k_GetModuleHandleA(const uint32_t *args, void *user);
uint64_t k_DisableThreadLibraryCalls(const uint32_t *args, void *user);
uint64_t k_LoadLibraryA(const uint32_t *args, void *user);
uint64_t k_FreeLibrary(const uint32_t *args, void *user);
uint64_t k_GetModuleFileNameA(const uint32_t *args, void *user);
uint64_t k_FindResourceA(const uint32_t *args, void *user);
uint64_t k_LoadResource(const uint32_t *args, void *user);
uint64_t k_LockResource(const uint32_t *args, void *user);
uint64_t k_FreeResource(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
