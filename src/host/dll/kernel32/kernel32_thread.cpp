// Guest threads of CreateThread on host threads, their suspend count, termination, the run's
// generation (retirement) and the end test of every blocking call.
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_contract.h"
#include "lx_crash.h"
#include "lx_log.h"
#include "lx_shutdown.h"
#include "lx_thread.h"

namespace {

// The one flag bit k_CreateThread looks at: it starts the suspend count at 1 and leaves the start
// event unset.
constexpr uint32_t kCreateSuspended = 0x4;
// Only marks a stage for the crash log in thread_main; a thread with another start address runs
// the same way.
constexpr uint32_t kAudioThreadStart = 0x435580;

k_gthread *s_gthreads[HLE_MAX_GUEST_THREADS];
int s_gthread_count;
// Threads counted in by k_CreateThread and not yet at the end of thread_main; while it is above
// zero no record may be freed by the join.
std::atomic<int32_t> s_live{0};
// The current generation. A thread keeps the value it was created under, so one increment ends
// every older thread at its next end test.
std::atomic<uint32_t> s_run{1};
// Set while the run's threads are joined: a thread still running may not start another.
std::atomic<int> s_joining{0};
uint32_t s_next_thread_id = 4096;
// Null on threads that thread_main did not start, and outside the span in which it runs the guest
// procedure.
thread_local k_gthread *t_gthread;

uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

void run_procedure(void *data) {
  k_gthread *g = static_cast<k_gthread *>(data);
  const uint32_t parameter = g->parameter;
  g->exit_code = lx_call_guest(g->start, LX_STDCALL, 1, &parameter, 0, nullptr);
}

// Host entry of a guest thread. It sleeps until the start event is set, by creation, resume,
// termination or the join, and then tests generation and end request, so a thread woken only to
// end skips the guest code but still detaches and drops the live count.
int32_t thread_main(void *user) {
  k_gthread *g = static_cast<k_gthread *>(user);
  dvh_wait(g->start_event, DVH_INFINITE);
  lx_thread_attach(g->thread);
  t_gthread = g;
  lx_crash_thread_started(g->id, g->start);
  if (g->start == kAudioThreadStart) lx_crash_audio_stage(LX_AUDIO_GUEST_AUDIO_THREAD);
  if (g->generation == s_run.load() && !g->end_requested.load()) lx_run(run_procedure, g);
  t_gthread = nullptr;
  lx_crash_thread_ended();
  lx_thread_detach();
  // The record may be freed once the live count drops: read it first.
  const int32_t code = int32_t(g->exit_code.load());
  s_live.fetch_sub(1);
  return code;
}

void free_record(k_gthread *g) {
  if (!g) return;
  lx_thread_free(g->thread);
  dvh_waitable_free(g->start_event);
  delete g;
}

k_gthread *thread_of(uint32_t handle) {
  const k_handle *h = k_slot(handle, HLE_HANDLE_THREAD);
  return h && h->object ? h->object->record : nullptr;
}

}  // namespace

// A guest thread ends by its own record; other threads follow the shutdown state instead.
int k_end_due() {
  if (const k_gthread *g = t_gthread) return g->end_requested.load() || g->generation != s_run.load();
  return lx_shutdown_force_due();
}

void k_after_blocking() {
  if (const k_gthread *g = t_gthread)
    if (g->end_requested.load() || g->generation != s_run.load())
      lx_abort(LX_STOP_EXIT, g->exit_code.load(), "guest thread ended");
  lx_shutdown_poll();
}

uint32_t k_generation() {
  return s_run.load();
}

extern "C" {

void hle_kernel32_init(void) {
  s_run.fetch_add(1);
}

int32_t hle_guest_threads_live(void) {
  return s_live.load();
}

void hle_retire_guest_threads(void) {
  s_run.fetch_add(1);
}

int hle_join_guest_threads(uint32_t ms) {
  // Set before the records are walked, so that k_CreateThread refuses new threads from here on. It
  // stays set when the join times out.
  s_joining = 1;
  s_run.fetch_add(1);
  {
    std::lock_guard<std::mutex> guard(k_lock());
    for (int i = 0; i < s_gthread_count; ++i) {
      s_gthreads[i]->end_requested = 1;
      // A suspended thread waits on this event without a limit and would otherwise never reach its
      // end test.
      dvh_event_set(s_gthreads[i]->start_event);
    }
  }
  for (uint32_t waited = 0; s_live.load() != 0 && waited < ms; ++waited) dvh_sleep_ms(1);
  const int32_t live = s_live.load();
  if (live != 0) {
    lx_log("hle", "%d guest threads did not end within %u ms", live, ms);
    return 0;
  }
  // Has to come before the records are freed, since thread_of reaches them through handles that
  // may still be open.
  k_threads_forget_records();
  {
    std::lock_guard<std::mutex> guard(k_lock());
    for (int i = 0; i < s_gthread_count; ++i) {
      free_record(s_gthreads[i]);
      s_gthreads[i] = nullptr;
    }
    s_gthread_count = 0;
  }
  s_joining = 0;
  return 1;
}

uint64_t k_CreateThread(const uint32_t *args, void *) {
  K_TRACE("CreateThread stack %#x, start %#x, parameter %#x, flags %#x", args[1], args[2], args[3], args[4]);
  const uint32_t stack_size = args[1], start = args[2], parameter = args[3], flags = args[4],
                 id_out = args[5];
  // Zero gives 1 MiB, a small size is raised to 64 KiB: 0x4000 becomes 0x10000, while 0x20000 is
  // kept.
  const uint32_t stack = stack_size == 0 ? 0x100000u : stack_size < 0x10000u ? 0x10000u : stack_size;
  const int suspended = (flags & kCreateSuspended) != 0;
  k_gthread *g = new k_gthread;
  g->thread = lx_thread_new(stack);
  g->start_event = dvh_event_new(1, !suspended);
  g->start = start;
  g->parameter = parameter;
  g->generation = s_run.load();
  g->id = s_next_thread_id++;
  g->suspend = suspended ? 1 : 0;
  int recorded = 0;
  if (g->thread && g->start_event && !s_joining.load()) {
    std::lock_guard<std::mutex> guard(k_lock());
    if (s_gthread_count < HLE_MAX_GUEST_THREADS) {
      s_gthreads[s_gthread_count++] = g;
      // Counted before the host thread exists, so a join cannot see zero while this one is about
      // to start.
      s_live.fetch_add(1);
      recorded = 1;
    }
  }
  if (!recorded) {
    free_record(g);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  dvh_thread *host = dvh_thread_create(thread_main, g);
  if (!host) {
    {
      std::lock_guard<std::mutex> guard(k_lock());
      s_gthreads[--s_gthread_count] = nullptr;
    }
    s_live.fetch_sub(1);
    free_record(g);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  k_object *object = new k_object;
  object->kind = K_OBJECT_THREAD;
  object->host = host;
  object->record = g;
  k_handle record;
  record.kind = HLE_HANDLE_THREAD;
  record.object = object;
  const uint32_t handle = k_slot_add(record);
  if (!handle) {
    k_object_unref(object);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  if (id_out) k_put32(id_out, g->id);
  lx_log("Linux HLE", "CreateThread start 0x%08X id %u%s", start, g->id, suspended ? " (suspended)" : "");
  return handle;
}

uint64_t k_ResumeThread(const uint32_t *args, void *) {
  k_gthread *g = thread_of(args[0]);
  if (!g) return fail(K_ERROR_INVALID_HANDLE, 0xFFFFFFFFu);
  const uint32_t previous = g->suspend.load();
  // Only the step from 1 to 0 starts the thread: a count of 2 drops to 1 and it keeps waiting. A
  // count of 0 is left alone and answered as 0.
  if (previous > 0 && g->suspend.fetch_sub(1) == 1) dvh_event_set(g->start_event);
  return previous;
}

uint64_t k_SuspendThread(const uint32_t *args, void *) {
  k_gthread *g = thread_of(args[0]);
  if (!g) return fail(K_ERROR_INVALID_HANDLE, 0xFFFFFFFFu);
  lx_log("Linux HLE",
         "SuspendThread on thread %u is counted only: a running guest thread yields at its blocking calls",
         g->id);
  return g->suspend.fetch_add(1);
}

uint64_t k_TerminateThread(const uint32_t *args, void *) {
  k_gthread *g = thread_of(args[0]);
  if (!g) return fail(K_ERROR_INVALID_HANDLE, 0);
  // The code is stored before the request, because k_after_blocking reads it as soon as it sees
  // end_requested.
  g->exit_code = args[1];
  g->end_requested = 1;
  dvh_event_set(g->start_event);
  lx_log("Linux HLE", "TerminateThread: thread %u ends at its next blocking call or never starts", g->id);
  return 1;
}

}  // extern "C"
