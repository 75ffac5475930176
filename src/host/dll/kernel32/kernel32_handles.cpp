// The kernel handle table shared by files, find lists, wait objects and threads, CloseHandle,
// the host accessors and the shared helpers of the area files.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_log.h"

namespace {

// Maps guest handle values onto a fixed array of slots and tears down what a slot owns when it
// closes. k_slot_add stores a record and derives the handle from its index, k_slot turns a handle
// back into the live slot, and k_slot_close empties the slot before releasing the contents. Wait
// objects and threads are reference counted apart from their slots, so they can outlive the
// handle. The mutex guards slot changes and the list of warnings already given.
std::mutex s_lock;
k_handle s_handles[HLE_MAX_HANDLES];
hle_kernel32_hooks_t s_hooks{};
// Atomic because k_warn_once raises it before taking the lock.
std::atomic<uint32_t> s_warnings{0};
// Holds the key pointers themselves, not copies, so a key must stay valid for the life of the
// process, as a string literal does.
const char *s_warned[64];
int s_warned_count;

// Releases what a record owns; the slot itself is cleared by the caller.
void release_record(k_handle &h) {
  switch (h.kind) {
    case HLE_HANDLE_WAIT:
    case HLE_HANDLE_THREAD:
      k_object_unref(h.object);
      break;
    case HLE_HANDLE_FILE:
      if (h.has_view && h.view.close) h.view.close(h.view.state);
      free(h.guest_path);
      if (h.temp_path) {
        // The data reaches the disk before the save's name points at it.
        if (h.fd >= 0) fsync(h.fd);
        if (h.fd >= 0) close(h.fd);
        // Marks the descriptor as closed so that the common close further down does not close it
        // twice.
        h.fd = -1;
        // rename swaps the file in one step, so the target name holds either the complete old save
        // or the complete new one. On failure the temporary file is removed.
        if (rename(h.temp_path, h.replace_target) == 0) {
          k_invalidate_parent(h.replace_target);
        } else {
          lx_log("hle", "CloseHandle: %s could not replace %s (errno %d); the old file stays", h.temp_path,
                 h.replace_target, errno);
          unlink(h.temp_path);
        }
        free(h.temp_path);
        free(h.replace_target);
      }
      if (h.fd >= 0) close(h.fd);
      break;
    case HLE_HANDLE_FIND:
      for (int32_t i = 0; i < h.count; ++i) free(h.names[i]);
      free(h.names);
      break;
    default:
      break;
  }
  h = k_handle{};
}

// Handles step by 4, so HLE_HANDLE_BASE + 8 is slot 2 and a value with either low bit set is
// refused. The upper bound is a literal and must be kept in step with the base and
// HLE_MAX_HANDLES.
int slot_of(uint32_t handle) {
  if (handle < HLE_HANDLE_BASE || (handle & 3) || handle > 0x40FFu) return -1;
  return int((handle - HLE_HANDLE_BASE) / 4);
}

}  // namespace

std::mutex &k_lock() {
  return s_lock;
}

const hle_kernel32_hooks_t &k_hooks() {
  return s_hooks;
}

// The result points into the table, not at a copy. Closing the handle resets that slot in place
// and a later add may reuse it, so don't keep the pointer past a close.
k_handle *k_slot(uint32_t handle, uint32_t kind) {
  const int slot = slot_of(handle);
  if (slot < 0) return nullptr;
  k_handle *h = &s_handles[slot];
  if (h->kind == HLE_HANDLE_FREE) return nullptr;
  if (kind != HLE_HANDLE_FREE && h->kind != kind) return nullptr;
  return h;
}

uint32_t k_slot_add(const k_handle &record) {
  std::lock_guard<std::mutex> guard(s_lock);
  for (int i = 0; i < HLE_MAX_HANDLES; ++i)
    if (s_handles[i].kind == HLE_HANDLE_FREE) {
      // A shallow copy: the table now owns the pointers in the record, and the caller must no
      // longer free them.
      s_handles[i] = record;
      return HLE_HANDLE_BASE + 4u * uint32_t(i);
    }
  return 0;
}

int k_slot_close(uint32_t handle, uint32_t kind) {
  const int slot = slot_of(handle);
  if (slot < 0) return 0;
  k_handle taken;
  {
    std::lock_guard<std::mutex> guard(s_lock);
    k_handle &h = s_handles[slot];
    if (h.kind == HLE_HANDLE_FREE || (kind != HLE_HANDLE_FREE && h.kind != kind)) return 0;
    // Copying and clearing under one lock means that of two threads closing the same handle just
    // one gets the contents; the other finds a free slot and returns 0.
    taken = h;
    h = k_handle{};
  }
  // Descriptors and views are closed outside the lock.
  release_record(taken);
  return 1;
}

k_object *k_object_ref(uint32_t handle) {
  const int slot = slot_of(handle);
  if (slot < 0) return nullptr;
  std::lock_guard<std::mutex> guard(s_lock);
  k_handle &h = s_handles[slot];
  if ((h.kind != HLE_HANDLE_WAIT && h.kind != HLE_HANDLE_THREAD) || !h.object) return nullptr;
  // Counted while the lock is held; otherwise a close could drop the last reference between the
  // lookup and the increment.
  h.object->refs.fetch_add(1);
  return h.object;
}

void k_object_unref(k_object *object) {
  // fetch_sub returns the value before the subtraction, so 1 marks the last reference. With two
  // held, the first call sees 2 and leaves the object alive.
  if (!object || object->refs.fetch_sub(1) != 1) return;
  if (object->kind == K_OBJECT_WAIT) dvh_waitable_free(object->waitable);
  if (object->kind == K_OBJECT_THREAD) dvh_thread_detach(object->host);
  delete object;
}

dvh_waitable *k_object_waitable(k_object *object) {
  if (!object) return nullptr;
  return object->kind == K_OBJECT_THREAD ? dvh_thread_waitable(object->host) : object->waitable;
}

void k_threads_forget_records() {
  std::lock_guard<std::mutex> guard(s_lock);
  for (k_handle &h : s_handles)
    if (h.kind == HLE_HANDLE_THREAD && h.object) h.object->record = nullptr;
}

std::atomic<int> k_tracing{0};

void k_trace_line(const char *format, ...) {
  char text[512];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  lx_log("kernel32", "%s", text);
}

void k_warn_once(const char *key, const char *format, ...) {
  // Counted before the duplicate test, so repeats and keys beyond the 64 remembered ones raise the
  // total without being logged.
  s_warnings.fetch_add(1);
  {
    std::lock_guard<std::mutex> guard(s_lock);
    for (int i = 0; i < s_warned_count; ++i)
      if (s_warned[i] == key || strcmp(s_warned[i], key) == 0) return;
    if (s_warned_count == 64) return;
    s_warned[s_warned_count++] = key;
  }
  // Formatting and logging happen after the lock is released. The mutex is not recursive, so this
  // function must not be called with the table lock held.
  char text[256];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  lx_log("hle", "%s (warned once)", text);
}

uint32_t k_errno_error(int error) {
  switch (error) {
    case ENOENT:
      return K_ERROR_FILE_NOT_FOUND;
    case EEXIST:
      return K_ERROR_ALREADY_EXISTS;
    case ENOTDIR:
      return K_ERROR_PATH_NOT_FOUND;
    default:
      return K_ERROR_ACCESS_DENIED;
  }
}

int k_guest_ok(uint32_t address, uint32_t length, int write) {
  if (length == 0) return 1;
  return gm_ptr_checked(address, length, write) != nullptr;
}

const char *k_guest_text(uint32_t address) {
  return address ? gp_string(address, 1024) : nullptr;
}

int k_put32(uint32_t address, uint32_t value) {
  void *p = address ? gm_ptr_checked(address, 4, 1) : nullptr;
  if (!p) return 0;
  memcpy(p, &value, 4);
  return 1;
}

int k_put64(uint32_t address, uint64_t value) {
  void *p = address ? gm_ptr_checked(address, 8, 1) : nullptr;
  if (!p) return 0;
  memcpy(p, &value, 8);
  return 1;
}

extern "C" {

const char *hle_handle_kind_name(int kind) {
  switch (kind) {
    case HLE_HANDLE_FREE:
      return "free";
    case HLE_HANDLE_WAIT:
      return "wait object";
    case HLE_HANDLE_FILE:
      return "file";
    case HLE_HANDLE_FIND:
      return "find list";
    case HLE_HANDLE_THREAD:
      return "thread";
    default:
      return "unknown";
  }
}

void hle_kernel32_set_hooks(const hle_kernel32_hooks_t *hooks) {
  // Copies the whole set, so the caller's struct need not outlive the call; null clears every
  // hook.
  s_hooks = hooks ? *hooks : hle_kernel32_hooks_t{};
}

void hle_kernel32_shutdown(void) {
  // Held throughout, as k_cs_free_all_locked requires, so nothing reached from release_record may
  // take this lock again.
  std::lock_guard<std::mutex> guard(s_lock);
  for (k_handle &h : s_handles) release_record(h);
  k_cs_free_all_locked();
}

void hle_kernel32_set_trace(int on) {
  k_tracing.store(on ? 1 : 0);
}

uint32_t hle_kernel32_warnings(void) {
  return s_warnings.load();
}

int hle_file_name(uint32_t handle, char *buffer, size_t capacity) {
  const k_handle *h = k_slot(handle, HLE_HANDLE_FILE);
  if (!h || !h->guest_path || !buffer) return 0;
  const size_t length = strlen(h->guest_path);
  // A name that does not fit with its terminator is refused and the buffer left untouched, not cut
  // short.
  if (length >= capacity) return 0;
  memcpy(buffer, h->guest_path, length + 1);
  return 1;
}

int hle_file_fd(uint32_t handle) {
  const k_handle *h = k_slot(handle, HLE_HANDLE_FILE);
  return h ? h->fd : -1;
}

void hle_handle_stats(int32_t out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = 0;
  std::lock_guard<std::mutex> guard(s_lock);
  for (const k_handle &h : s_handles) {
    if (h.kind == HLE_HANDLE_FILE) ++out[0];
    if (h.kind == HLE_HANDLE_FIND) ++out[1];
    if (h.kind == HLE_HANDLE_THREAD) ++out[2];
    if (h.kind == HLE_HANDLE_WAIT) ++out[3];
    // A file with a view counts twice, in out[0] and here.
    if (h.kind == HLE_HANDLE_FILE && h.has_view) ++out[4];
  }
}

uint64_t k_CloseHandle(const uint32_t *args, void *) {
  K_TRACE("CloseHandle handle %#x", args[0]);
  // HLE_HANDLE_FREE stands for any kind here, so this call also closes find lists, threads and
  // wait objects.
  if (!k_slot_close(args[0], HLE_HANDLE_FREE)) {
    hle_set_last_error(K_ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

}  // extern "C"
