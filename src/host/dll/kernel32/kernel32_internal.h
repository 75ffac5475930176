// Private to kernel32: the handle table's records and lock, the reference-counted kernel
// objects behind wait-object and thread handles, and helpers shared by the area files.
//
// A handle slot holds one reference to its kernel object; a wait takes another for as long as
// it has given up the big guest lock, so closing a handle under a waiter frees nothing until
// the waiter is done.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "dvh_hos.h"
#include "kernel32.h"

struct k_gthread;

// Kinds of a kernel object.
enum { K_OBJECT_WAIT = 1, K_OBJECT_THREAD = 2 };

// An event, semaphore or mutex (owns its waitable), or a guest thread's host thread (detached
// when the last reference goes).
struct k_object {
  std::atomic<int32_t> refs{1};
  int kind = 0;
  dvh_waitable *waitable = nullptr;  // K_OBJECT_WAIT
  dvh_thread *host = nullptr;        // K_OBJECT_THREAD
  k_gthread *record = nullptr;       // K_OBJECT_THREAD; owned by the thread list
};

struct k_handle {
  uint32_t kind = HLE_HANDLE_FREE;
  k_object *object = nullptr;  // wait objects and threads
  // Files.
  int fd = -1;
  int has_view = 0;
  hle_file_view_t view{};
  char *guest_path = nullptr;
  // A save opened with truncation is written to temp_path and renamed over replace_target
  // when the handle closes, so an interrupted write never leaves a half save.
  char *temp_path = nullptr;
  char *replace_target = nullptr;
  // Find lists.
  char **names = nullptr;
  int32_t count = 0;
  int32_t cursor = 0;
  char folder[1024] = {};
};

// The guest-thread record of CreateThread.
struct k_gthread {
  struct lx_thread_t *thread = nullptr;
  uint32_t start = 0;
  uint32_t parameter = 0;
  uint32_t id = 0;
  std::atomic<uint32_t> exit_code{0};
  uint32_t generation = 0;
  std::atomic<uint32_t> suspend{0};
  std::atomic<uint32_t> end_requested{0};
  dvh_waitable *start_event = nullptr;
};

// The table lock, also guarding the critical-section bindings.
std::mutex &k_lock();

// The slot of a valid handle of that kind (any kind for HLE_HANDLE_FREE), else null. Reads the
// table without the lock (callers hold the big guest lock).
k_handle *k_slot(uint32_t handle, uint32_t kind);
// Fills the lowest free slot with the record (moved in); its handle, or 0 when the table is
// full (the record is left to the caller).
uint32_t k_slot_add(const k_handle &record);
// Releases what a slot owns and frees it; 0 when the handle is not valid (or not of kind).
int k_slot_close(uint32_t handle, uint32_t kind);

// A new reference to the object of a wait-object or thread handle, taken under the lock;
// null for any other handle.
k_object *k_object_ref(uint32_t handle);
void k_object_unref(k_object *object);
// The waitable a wait on the object waits for (the thread's end for a thread).
dvh_waitable *k_object_waitable(k_object *object);

// Clears the guest-thread record of every thread handle before the records are freed.
void k_threads_forget_records();

// Frees every critical-section binding (table lock held by the caller).
void k_cs_free_all_locked();

// Drops the path layer's cached listing of the folder holding a host path.
void k_invalidate_parent(const char *host_path);

// The hooks in force (never null; unset slots are null).
const hle_kernel32_hooks_t &k_hooks();

// Win32 error of a failed host call: ENOENT 2, EEXIST 183, ENOTDIR 3, anything else 5.
uint32_t k_errno_error(int error);
// 1 when [address, address + length) is writable (readable when !write) guest memory; a
// length of 0 is always accessible.
int k_guest_ok(uint32_t address, uint32_t length, int write);
// A guest string of at most 1024 bytes, null when absent or unreadable.
const char *k_guest_text(uint32_t address);
// Writes a u32 / u64 into guest memory when writable; 1 when written.
int k_put32(uint32_t address, uint32_t value);
int k_put64(uint32_t address, uint64_t value);

// The end test of blocking calls: 1 when the calling guest thread was terminated or retired
// (a CreateThread thread) or a shutdown's forced end is due (any other thread).
int k_end_due();
// After a blocking call has the big lock back: stops a terminated or retired CreateThread
// thread ("guest thread ended"), else polls the shutdown.
void k_after_blocking();

// Entry tracing (hle_kernel32_set_trace): one line per call, "name arguments".
extern std::atomic<int> k_tracing;
void k_trace_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
#define K_TRACE(...)                                                          \
  do {                                                                        \
    if (k_tracing.load(std::memory_order_relaxed)) k_trace_line(__VA_ARGS__); \
  } while (0)

// Logs an unhandled flag or mode once per process (channel "hle") and counts every warning
// (hle_kernel32_warnings). key names the case; the format is the warning's text.
void k_warn_once(const char *key, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The guest-thread generation now.
uint32_t k_generation();
