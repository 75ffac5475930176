// Events, semaphores and mutexes over the host wait objects, the waits and sleeps (the points
// where a guest thread gives up the big guest lock), and the critical sections bound by the
// address of the game's CRITICAL_SECTION.
#include <sched.h>
#include <string.h>

#include "dvh_time.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_contract.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

constexpr uint32_t kSliceMs = 50;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A host critical section shared by its binding and the threads using it at the moment. A
// deleted section that threads still wait for keeps its pair (marked deleted) until the last
// of them is done, so it is never freed under a waiter and its owner can still leave it.
// References change under the table lock only.
struct k_section {
  int32_t refs = 1;
  int deleted = 0;
  dvh_cs *cs = nullptr;
};

struct binding {
  uint32_t address;
  k_section *section;
};

binding s_cs[HLE_MAX_CS];
int s_full_logged;

// Drops one reference (table lock held); the last one frees the section and its pair.
void section_release_locked(k_section *s) {
  if (!s || --s->refs > 0) return;
  for (binding &b : s_cs)
    if (b.section == s) b = binding{0, nullptr};
  dvh_cs_free(s->cs);
  delete s;
}

void section_release(k_section *s) {
  std::lock_guard<std::mutex> guard(k_lock());
  section_release_locked(s);
}

// The live binding of an address (table lock held), or -1; with deleted_too, a deleted one
// still in use when there is no live one.
int find_binding(uint32_t address, bool deleted_too = false) {
  int deleted = -1;
  for (int i = 0; i < HLE_MAX_CS; ++i) {
    if (!s_cs[i].section || s_cs[i].address != address) continue;
    if (!s_cs[i].section->deleted) return i;
    if (deleted < 0) deleted = i;
  }
  return deleted_too ? deleted : -1;
}

// Binds the address to a new section in the first free pair (table lock held); -1 when the
// table is full or no section can be made.
int add_binding(uint32_t address) {
  for (int i = 0; i < HLE_MAX_CS; ++i)
    if (!s_cs[i].section) {
      dvh_cs *cs = dvh_cs_new();
      if (!cs) return -1;
      k_section *section = new k_section;
      section->cs = cs;
      s_cs[i] = binding{address, section};
      return i;
    }
  return -1;
}

uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

uint64_t add_wait_object(dvh_waitable *w) {
  if (!w) return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  k_object *object = new k_object;
  object->kind = K_OBJECT_WAIT;
  object->waitable = w;
  k_handle record;
  record.kind = HLE_HANDLE_WAIT;
  record.object = object;
  const uint32_t handle = k_slot_add(record);
  if (!handle) {
    k_object_unref(object);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  return handle;
}

// Waits on the objects with the big lock given up, in slices so that the end test is seen
// within 50 ms; then drops the references and takes the lock back. Returns the last result.
uint32_t wait_objects(k_object **objects, uint32_t count, int wait_all, uint32_t ms) {
  dvh_waitable *list[64];
  for (uint32_t i = 0; i < count; ++i) list[i] = k_object_waitable(objects[i]);
  lx_thread_t *token = nullptr;
  lx_blocking_begin(&token);
  uint32_t result;
  if (ms == 0) {
    result = dvh_wait_multiple(list, count, wait_all, 0);
  } else if (ms == kInfinite) {
    do result = dvh_wait_multiple(list, count, wait_all, kSliceMs);
    while (result == DVH_WAIT_TIMEOUT && !k_end_due());
  } else {
    const uint32_t start = dvh_time_ms();
    for (;;) {
      const uint32_t elapsed = dvh_time_ms() - start;
      const uint32_t left = elapsed >= ms ? 0 : ms - elapsed;
      result = dvh_wait_multiple(list, count, wait_all, left < kSliceMs ? left : kSliceMs);
      if (result != DVH_WAIT_TIMEOUT || left <= kSliceMs || k_end_due()) break;
    }
  }
  lx_blocking_end(token);
  for (uint32_t i = 0; i < count; ++i) k_object_unref(objects[i]);
  return result;
}

uint64_t wait_single(uint32_t handle, uint32_t ms) {
  K_TRACE("WaitForSingleObject handle %#x, ms %u", handle, ms);
  k_object *object = k_object_ref(handle);
  if (!object) return fail(K_ERROR_INVALID_HANDLE, DVH_WAIT_FAILED);
  const uint32_t result = wait_objects(&object, 1, 0, ms);
  k_after_blocking();
  return result;
}

uint64_t sleep_for(uint32_t ms) {
  lx_thread_t *token = nullptr;
  lx_blocking_begin(&token);
  if (ms == 0) {
    sched_yield();
  } else {
    if (ms == kInfinite) ms = 0x7FFFFFFFu;
    const uint32_t start = dvh_time_ms();
    while (!k_end_due()) {
      const uint32_t elapsed = dvh_time_ms() - start;
      if (elapsed >= ms) break;
      dvh_sleep_ms(ms - elapsed < kSliceMs ? ms - elapsed : kSliceMs);
    }
  }
  lx_blocking_end(token);
  k_after_blocking();
  return 0;
}

}  // namespace

void k_cs_free_all_locked() {
  for (binding &b : s_cs) {
    k_section *section = b.section;
    b = binding{0, nullptr};
    if (!section || section->deleted) continue;
    section->deleted = 1;
    // A thread still waiting keeps it; it is freed when that thread is done.
    if (--section->refs == 0) {
      dvh_cs_free(section->cs);
      delete section;
    }
  }
}

extern "C" {

uint64_t k_Sleep(const uint32_t *args, void *) {
  return sleep_for(args[0]);
}
uint64_t k_SleepEx(const uint32_t *args, void *) {
  return sleep_for(args[0]);
}

uint64_t k_CreateEventA(const uint32_t *args, void *) {
  K_TRACE("CreateEventA manual %u, initial %u", args[1], args[2]);
  return add_wait_object(dvh_event_new(args[1] != 0, args[2] != 0));
}

uint64_t k_CreateMutexA(const uint32_t *args, void *) {
  return add_wait_object(dvh_mutex_new(args[1] != 0));
}

uint64_t k_CreateSemaphoreA(const uint32_t *args, void *) {
  const int32_t initial = int32_t(args[1]), maximum = int32_t(args[2]);
  if (maximum <= 0 || initial < 0 || initial > maximum) return fail(K_ERROR_INVALID_PARAMETER, 0);
  return add_wait_object(dvh_semaphore_new(initial, maximum));
}

uint64_t k_SetEvent(const uint32_t *args, void *) {
  const k_handle *h = k_slot(args[0], HLE_HANDLE_WAIT);
  const uint32_t kind = h ? dvh_waitable_kind(h->object->waitable) : DVH_WAIT_FAILED;
  if (kind != DVH_WAIT_EVENT_MANUAL && kind != DVH_WAIT_EVENT_AUTO) return fail(K_ERROR_INVALID_HANDLE, 0);
  dvh_event_set(h->object->waitable);
  return 1;
}

uint64_t k_ReleaseSemaphore(const uint32_t *args, void *) {
  const k_handle *h = k_slot(args[0], HLE_HANDLE_FREE);
  if (!h || (h->kind != HLE_HANDLE_WAIT && h->kind != HLE_HANDLE_THREAD))
    return fail(K_ERROR_INVALID_HANDLE, 0);
  const int32_t n = int32_t(args[1]);
  int32_t previous = 0;
  if (h->kind != HLE_HANDLE_WAIT || dvh_waitable_kind(h->object->waitable) != DVH_WAIT_SEMAPHORE || n <= 0 ||
      !dvh_semaphore_release(h->object->waitable, n, &previous))
    return fail(K_ERROR_INVALID_PARAMETER, 0);
  if (args[2]) k_put32(args[2], uint32_t(previous));
  return 1;
}

uint64_t k_WaitForSingleObject(const uint32_t *args, void *) {
  return wait_single(args[0], args[1]);
}
uint64_t k_WaitForSingleObjectEx(const uint32_t *args, void *) {
  return wait_single(args[0], args[1]);
}

uint64_t k_WaitForMultipleObjects(const uint32_t *args, void *) {
  K_TRACE("WaitForMultipleObjects count %u, handles %#x, all %u, ms %u", args[0], args[1], args[2], args[3]);
  const uint32_t count = args[0], list = args[1];
  const void *handles = count >= 1 && count <= 64 ? gm_ptr_checked(list, 4 * count, 0) : nullptr;
  if (!handles) return fail(K_ERROR_INVALID_PARAMETER, DVH_WAIT_FAILED);
  uint32_t values[64];
  memcpy(values, handles, 4 * count);
  k_object *objects[64];
  for (uint32_t i = 0; i < count; ++i) {
    objects[i] = k_object_ref(values[i]);
    if (!objects[i]) {
      for (uint32_t j = 0; j < i; ++j) k_object_unref(objects[j]);
      return fail(K_ERROR_INVALID_HANDLE, DVH_WAIT_FAILED);
    }
  }
  const uint32_t result = wait_objects(objects, count, args[2] != 0, args[3]);
  k_after_blocking();
  return result;
}

uint64_t k_InitializeCriticalSection(const uint32_t *args, void *) {
  std::lock_guard<std::mutex> guard(k_lock());
  if (find_binding(args[0]) < 0 && add_binding(args[0]) < 0 && !s_full_logged) {
    s_full_logged = 1;
    lx_log("hle", "InitializeCriticalSection(0x%08X): all %d bindings are in use", args[0], HLE_MAX_CS);
  }
  return 0;
}

uint64_t k_EnterCriticalSection(const uint32_t *args, void *) {
  const uint32_t address = args[0];
  k_lock().lock();
  int index = find_binding(address);
  if (index < 0) index = add_binding(address);
  k_section *section = index >= 0 ? s_cs[index].section : nullptr;
  if (section) ++section->refs;
  k_lock().unlock();
  // Returning without the lock would let two threads into the game's section at once.
  if (!section)
    lx_abort(LX_STOP_ABI, address, "EnterCriticalSection: no critical section can be bound (1024 in use)");
  if (!dvh_cs_try_enter(section->cs)) {
    lx_thread_t *token = nullptr;
    lx_blocking_begin(&token);
    dvh_cs_enter(section->cs);
    lx_blocking_end(token);
  }
  {
    std::lock_guard<std::mutex> guard(k_lock());
    // Deleted meanwhile and nobody else needs it: it is left at once, never freed while held.
    if (section->deleted && section->refs == 1) dvh_cs_leave(section->cs);
    section_release_locked(section);
  }
  return 0;
}

uint64_t k_LeaveCriticalSection(const uint32_t *args, void *) {
  k_section *section = nullptr;
  {
    std::lock_guard<std::mutex> guard(k_lock());
    const int index = find_binding(args[0], true);
    if (index >= 0) {
      section = s_cs[index].section;
      ++section->refs;
    }
  }
  if (!section) return 0;
  dvh_cs_leave(section->cs);
  section_release(section);
  return 0;
}

uint64_t k_DeleteCriticalSection(const uint32_t *args, void *) {
  std::lock_guard<std::mutex> guard(k_lock());
  for (binding &b : s_cs)
    if (b.section && !b.section->deleted && b.address == args[0]) {
      k_section *section = b.section;
      section->deleted = 1;
      section_release_locked(section);  // the binding's reference; waiters keep theirs
    }
  return 0;
}

}  // extern "C"
