// Wait objects on one hub (a mutex and a condition that every change broadcasts), threads,
// critical sections and timers over SDL3.
#include "dvh_hos.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "dvh_time.h"

struct dvh_waitable {
  uint32_t kind;
  uint32_t signalled;
  int32_t count;
  int32_t maximum;
  uint64_t owner;
  int32_t recursion;
  int32_t abandoned;
  dvh_waitable *next;  // mutexes: the list of live mutexes
};

struct dvh_thread {
  SDL_Thread *thread;
  dvh_thread_fn fn;
  void *user;
  int32_t exit_code;
  int32_t detached;
  int32_t finished;
  dvh_waitable end;
  dvh_thread *next_ended;  // detached threads that ended, still to be joined
};

struct dvh_timer {
  SDL_TimerID id;
  dvh_timer_fn callback;
  void *user;
  uint64_t period_ns;
  int32_t periodic;
  int32_t killed;
  int32_t running;
};

struct dvh_cs {
  SDL_Mutex *mutex;
};

namespace {

SDL_InitState s_init;
SDL_Mutex *s_hub;
SDL_Condition *s_hub_changed;
dvh_waitable *s_mutexes;
void join_ended_threads(void);

void hub_ready(void) {
  if (SDL_ShouldInit(&s_init)) {
    dvh_time_epoch_ns();
    s_hub = SDL_CreateMutex();
    s_hub_changed = SDL_CreateCondition();
    atexit(join_ended_threads);
    SDL_SetInitialized(&s_init, s_hub && s_hub_changed);
  }
}

// Whether the caller could take w now; takes it when `take`. Under the hub.
// Returns 0 not available, 1 taken, 2 taken and it was an abandoned mutex.
int try_take(dvh_waitable *w, uint64_t self, int take) {
  switch (w->kind) {
    case DVH_WAIT_EVENT_MANUAL:
    case DVH_WAIT_THREAD_END:
      return w->signalled ? 1 : 0;
    case DVH_WAIT_EVENT_AUTO:
      if (!w->signalled) return 0;
      if (take) w->signalled = 0;
      return 1;
    case DVH_WAIT_SEMAPHORE:
      if (w->count <= 0) return 0;
      if (take) w->count--;
      return 1;
    case DVH_WAIT_MUTEX: {
      if (w->owner != 0 && w->owner != self) return 0;
      int was_abandoned = w->abandoned;
      if (take) {
        w->owner = self;
        w->recursion++;
        w->abandoned = 0;
      }
      return was_abandoned ? 2 : 1;
    }
    default:
      return 0;
  }
}

// Waits on the hub condition until the deadline; 0 when the deadline has passed. Under the hub.
int hub_wait(uint32_t timeout_ms, uint64_t deadline) {
  if (timeout_ms == DVH_INFINITE) {
    SDL_WaitCondition(s_hub_changed, s_hub);
    return 1;
  }
  uint64_t now = SDL_GetTicksNS();
  if (now >= deadline) return 0;
  uint64_t ms = (deadline - now + 999999) / 1000000;
  SDL_WaitConditionTimeout(s_hub_changed, s_hub, ms > 0x7FFFFFFF ? 0x7FFFFFFF : (Sint32)ms);
  return 1;
}

dvh_waitable *waitable_new(uint32_t kind) {
  hub_ready();
  dvh_waitable *w = (dvh_waitable *)calloc(1, sizeof(dvh_waitable));
  if (w) w->kind = kind;
  return w;
}

}  // namespace

extern "C" const char *dvh_waitable_kind_name(uint32_t kind) {
  switch (kind) {
    case DVH_WAIT_EVENT_MANUAL:
      return "manual event";
    case DVH_WAIT_EVENT_AUTO:
      return "auto event";
    case DVH_WAIT_SEMAPHORE:
      return "semaphore";
    case DVH_WAIT_MUTEX:
      return "mutex";
    case DVH_WAIT_THREAD_END:
      return "thread end";
    default:
      return "unknown";
  }
}

extern "C" uint64_t dvh_counter(void) {
  return SDL_GetPerformanceCounter();
}
extern "C" uint64_t dvh_counter_frequency(void) {
  return SDL_GetPerformanceFrequency();
}
extern "C" void dvh_sleep_ms(uint32_t ms) {
  SDL_Delay(ms);
}

extern "C" dvh_waitable *dvh_event_new(int manual_reset, int initially_set) {
  dvh_waitable *w = waitable_new(manual_reset ? DVH_WAIT_EVENT_MANUAL : DVH_WAIT_EVENT_AUTO);
  if (w) w->signalled = initially_set != 0;
  return w;
}

extern "C" int dvh_event_set(dvh_waitable *w) {
  if (!w || w->kind > DVH_WAIT_EVENT_AUTO) return 0;
  SDL_LockMutex(s_hub);
  w->signalled = 1;
  SDL_BroadcastCondition(s_hub_changed);
  SDL_UnlockMutex(s_hub);
  return 1;
}

extern "C" int dvh_event_reset(dvh_waitable *w) {
  if (!w || w->kind > DVH_WAIT_EVENT_AUTO) return 0;
  SDL_LockMutex(s_hub);
  w->signalled = 0;
  SDL_UnlockMutex(s_hub);
  return 1;
}

extern "C" dvh_waitable *dvh_semaphore_new(int32_t initial, int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
  dvh_waitable *w = waitable_new(DVH_WAIT_SEMAPHORE);
  if (w) {
    w->count = initial;
    w->maximum = maximum;
  }
  return w;
}

extern "C" int dvh_semaphore_release(dvh_waitable *w, int32_t n, int32_t *previous_out) {
  if (!w || w->kind != DVH_WAIT_SEMAPHORE || n <= 0) return 0;
  SDL_LockMutex(s_hub);
  if (previous_out) *previous_out = w->count;
  int ok = w->maximum - n >= w->count;
  if (ok) {
    w->count += n;
    SDL_BroadcastCondition(s_hub_changed);
  }
  SDL_UnlockMutex(s_hub);
  return ok;
}

extern "C" dvh_waitable *dvh_mutex_new(int initially_owned) {
  dvh_waitable *w = waitable_new(DVH_WAIT_MUTEX);
  if (!w) return nullptr;
  SDL_LockMutex(s_hub);
  if (initially_owned) {
    w->owner = SDL_GetCurrentThreadID();
    w->recursion = 1;
  }
  w->next = s_mutexes;
  s_mutexes = w;
  SDL_UnlockMutex(s_hub);
  return w;
}

extern "C" int dvh_mutex_release(dvh_waitable *w) {
  if (!w || w->kind != DVH_WAIT_MUTEX) return 0;
  uint64_t self = SDL_GetCurrentThreadID();
  SDL_LockMutex(s_hub);
  int ok = w->owner == self && w->recursion > 0;
  if (ok && --w->recursion == 0) {
    w->owner = 0;
    SDL_BroadcastCondition(s_hub_changed);
  }
  SDL_UnlockMutex(s_hub);
  return ok;
}

extern "C" void dvh_waitable_free(dvh_waitable *w) {
  if (!w) return;
  if (w->kind == DVH_WAIT_MUTEX) {
    SDL_LockMutex(s_hub);
    for (dvh_waitable **p = &s_mutexes; *p; p = &(*p)->next)
      if (*p == w) {
        *p = w->next;
        break;
      }
    SDL_UnlockMutex(s_hub);
  }
  free(w);
}

extern "C" uint32_t dvh_waitable_kind(const dvh_waitable *w) {
  return w ? w->kind : DVH_WAIT_FAILED;
}

extern "C" uint32_t dvh_wait(dvh_waitable *w, uint32_t timeout_ms) {
  if (!w) return DVH_WAIT_FAILED;
  SDL_LockMutex(s_hub);
  uint64_t self = SDL_GetCurrentThreadID();
  uint64_t deadline = timeout_ms == DVH_INFINITE ? 0 : SDL_GetTicksNS() + (uint64_t)timeout_ms * 1000000ull;
  for (;;) {
    int r = try_take(w, self, 1);
    if (r) {
      SDL_UnlockMutex(s_hub);
      return r == 2 ? DVH_WAIT_ABANDONED_0 : DVH_WAIT_OBJECT_0;
    }
    if (timeout_ms == 0 || !hub_wait(timeout_ms, deadline)) {
      SDL_UnlockMutex(s_hub);
      return DVH_WAIT_TIMEOUT;
    }
  }
}

extern "C" uint32_t dvh_wait_multiple(dvh_waitable *const *list, uint32_t count, int wait_all,
                                      uint32_t timeout_ms) {
  if (!list || count == 0 || count > 64) return DVH_WAIT_FAILED;
  for (uint32_t i = 0; i < count; i++)
    if (!list[i]) return DVH_WAIT_FAILED;
  SDL_LockMutex(s_hub);
  uint64_t self = SDL_GetCurrentThreadID();
  uint64_t deadline = timeout_ms == DVH_INFINITE ? 0 : SDL_GetTicksNS() + (uint64_t)timeout_ms * 1000000ull;
  for (;;) {
    if (!wait_all) {
      for (uint32_t i = 0; i < count; i++) {
        int r = try_take(list[i], self, 1);
        if (r) {
          SDL_UnlockMutex(s_hub);
          return (r == 2 ? DVH_WAIT_ABANDONED_0 : DVH_WAIT_OBJECT_0) + i;
        }
      }
    } else {
      // A semaphore or mutex named twice must be available twice over: count what the list asks
      // before taking anything.
      uint32_t i = 0;
      for (; i < count; i++) {
        dvh_waitable *w = list[i];
        int needed = 0;
        for (uint32_t j = 0; j <= i; j++) needed += list[j] == w;
        if (!try_take(w, self, 0)) break;
        if (w->kind == DVH_WAIT_SEMAPHORE && w->count < needed) break;
        if (w->kind == DVH_WAIT_EVENT_AUTO && needed > 1) break;
      }
      if (i == count) {
        uint32_t result = DVH_WAIT_OBJECT_0;
        for (uint32_t j = 0; j < count; j++)
          if (try_take(list[j], self, 1) == 2 && result == DVH_WAIT_OBJECT_0)
            result = DVH_WAIT_ABANDONED_0 + j;
        SDL_UnlockMutex(s_hub);
        return result;
      }
    }
    if (timeout_ms == 0 || !hub_wait(timeout_ms, deadline)) {
      SDL_UnlockMutex(s_hub);
      return DVH_WAIT_TIMEOUT;
    }
  }
}

// ---- Threads ----

// Every SDL thread is joined, detached ones included: SDL_DetachThread of the SDL release in use
// marks its thread invalid before looking at the thread's state, so neither it nor the ending
// thread frees the thread object, and a thread that had already ended is never joined. A detached
// thread that ends puts itself on a list that the next thread start or detach, and the process's
// exit, joins.

namespace {
dvh_thread *s_ended;  // under the hub

// Joins the detached threads that have ended. Their bodies have returned, so each join waits
// only for the thread's last steps.
void join_ended_threads(void) {
  if (!s_hub) return;
  SDL_LockMutex(s_hub);
  dvh_thread *list = s_ended;
  s_ended = nullptr;
  SDL_UnlockMutex(s_hub);
  while (list) {
    dvh_thread *next = list->next_ended;
    SDL_WaitThread(list->thread, nullptr);
    free(list);
    list = next;
  }
}

int SDLCALL thread_body(void *data) {
  dvh_thread *t = (dvh_thread *)data;
  uint64_t self = SDL_GetCurrentThreadID();
  int32_t code = t->fn(t->user);
  SDL_LockMutex(s_hub);
  t->exit_code = code;
  for (dvh_waitable *m = s_mutexes; m; m = m->next)
    if (m->owner == self) {
      m->owner = 0;
      m->recursion = 0;
      m->abandoned = 1;
    }
  t->end.signalled = 1;
  t->finished = 1;
  if (t->detached) {
    t->next_ended = s_ended;
    s_ended = t;
  }
  SDL_BroadcastCondition(s_hub_changed);
  SDL_UnlockMutex(s_hub);
  return code;
}
}  // namespace

extern "C" dvh_thread *dvh_thread_create(dvh_thread_fn fn, void *user) {
  if (!fn) return nullptr;
  hub_ready();
  join_ended_threads();
  dvh_thread *t = (dvh_thread *)calloc(1, sizeof(dvh_thread));
  if (!t) return nullptr;
  t->fn = fn;
  t->user = user;
  t->end.kind = DVH_WAIT_THREAD_END;
  t->thread = SDL_CreateThread(thread_body, "dvh guest thread", t);
  if (!t->thread) {
    free(t);
    return nullptr;
  }
  return t;
}

extern "C" dvh_waitable *dvh_thread_waitable(dvh_thread *t) {
  return t ? &t->end : nullptr;
}

extern "C" int dvh_thread_exit_code(dvh_thread *t, int32_t *code_out) {
  if (!t) return 0;
  SDL_LockMutex(s_hub);
  int finished = t->finished;
  if (finished && code_out) *code_out = t->exit_code;
  SDL_UnlockMutex(s_hub);
  return finished;
}

extern "C" void dvh_thread_destroy(dvh_thread *t) {
  if (!t) return;
  SDL_WaitThread(t->thread, nullptr);
  free(t);
}

extern "C" void dvh_thread_detach(dvh_thread *t) {
  if (!t) return;
  SDL_LockMutex(s_hub);
  t->detached = 1;
  int finished = t->finished;  // when not yet, the body queues it for joining as it ends
  SDL_UnlockMutex(s_hub);
  if (finished) dvh_thread_destroy(t);
  join_ended_threads();
}

extern "C" uint64_t dvh_thread_id(void) {
  return SDL_GetCurrentThreadID();
}

// ---- Critical sections ----

extern "C" dvh_cs *dvh_cs_new(void) {
  dvh_cs *cs = (dvh_cs *)calloc(1, sizeof(dvh_cs));
  if (!cs) return nullptr;
  cs->mutex = SDL_CreateMutex();
  if (!cs->mutex) {
    free(cs);
    return nullptr;
  }
  return cs;
}

extern "C" void dvh_cs_enter(dvh_cs *cs) {
  SDL_LockMutex(cs->mutex);
}
extern "C" int dvh_cs_try_enter(dvh_cs *cs) {
  return SDL_TryLockMutex(cs->mutex) ? 1 : 0;
}
extern "C" void dvh_cs_leave(dvh_cs *cs) {
  SDL_UnlockMutex(cs->mutex);
}

extern "C" void dvh_cs_free(dvh_cs *cs) {
  if (!cs) return;
  SDL_DestroyMutex(cs->mutex);
  free(cs);
}

// ---- Timers ----

namespace {
Uint64 SDLCALL timer_tick(void *data, SDL_TimerID, Uint64 interval) {
  dvh_timer *t = (dvh_timer *)data;
  SDL_LockMutex(s_hub);
  if (t->killed) {
    SDL_UnlockMutex(s_hub);
    return 0;
  }
  t->running = 1;
  SDL_UnlockMutex(s_hub);
  t->callback(t->user);
  SDL_LockMutex(s_hub);
  t->running = 0;
  int again = t->periodic && !t->killed;
  SDL_BroadcastCondition(s_hub_changed);
  SDL_UnlockMutex(s_hub);
  return again ? interval : 0;
}
}  // namespace

extern "C" dvh_timer *dvh_timer_start(uint32_t period_ms, int periodic, dvh_timer_fn callback, void *user) {
  if (!callback) return nullptr;
  hub_ready();
  dvh_timer *t = (dvh_timer *)calloc(1, sizeof(dvh_timer));
  if (!t) return nullptr;
  t->callback = callback;
  t->user = user;
  t->period_ns = (uint64_t)(period_ms ? period_ms : 1) * 1000000ull;
  t->periodic = periodic != 0;
  // The tick may run before SDL_AddTimerNS returns: publish the id under the hub.
  SDL_LockMutex(s_hub);
  t->id = SDL_AddTimerNS(t->period_ns, timer_tick, t);
  SDL_UnlockMutex(s_hub);
  if (!t->id) {
    free(t);
    return nullptr;
  }
  return t;
}

extern "C" void dvh_timer_kill(dvh_timer *t) {
  if (!t) return;
  SDL_LockMutex(s_hub);
  t->killed = 1;
  SDL_UnlockMutex(s_hub);
  SDL_RemoveTimer(t->id);
  SDL_LockMutex(s_hub);
  while (t->running) SDL_WaitCondition(s_hub_changed, s_hub);
  SDL_UnlockMutex(s_hub);
  free(t);
}
