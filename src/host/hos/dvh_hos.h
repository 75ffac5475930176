// Host wait objects, threads, critical sections, timers and clocks, over SDL3. They stand behind
// the emulated kernel32's event, semaphore, mutex and thread handles (with the Win32 wait
// results), and the runtime's big guest lock is one of the critical sections. Nothing here knows
// guest memory, and nothing logs. The millisecond clock is dvh_time_ms (dvh_time.h).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_waitable dvh_waitable;
typedef struct dvh_thread dvh_thread;
typedef struct dvh_timer dvh_timer;
typedef struct dvh_cs dvh_cs;

// Kinds of a waitable.
enum {
  DVH_WAIT_EVENT_MANUAL = 0,
  DVH_WAIT_EVENT_AUTO = 1,
  DVH_WAIT_SEMAPHORE = 2,
  DVH_WAIT_MUTEX = 3,
  DVH_WAIT_THREAD_END = 4,
};

// Wait results (Win32 codes) and the endless time-out.
enum {
  DVH_WAIT_OBJECT_0 = 0,
  DVH_WAIT_ABANDONED_0 = 128,
  DVH_WAIT_TIMEOUT = 258,
};
#define DVH_WAIT_FAILED 0xFFFFFFFFu
#define DVH_INFINITE 0xFFFFFFFFu

// Name of a waitable kind ("manual event", ...), "unknown" for another value.
const char *dvh_waitable_kind_name(uint32_t kind);

// ---- Clocks and sleep ----
uint64_t dvh_counter(void);            // SDL's performance counter
uint64_t dvh_counter_frequency(void);  // its ticks per second
void dvh_sleep_ms(uint32_t ms);

// ---- Events, semaphores, mutexes ----

// A manual-reset (manual_reset != 0) or auto-reset event; null when out of memory.
dvh_waitable *dvh_event_new(int manual_reset, int initially_set);
// Sets / resets an event: 1, or 0 for null or another kind.
int dvh_event_set(dvh_waitable *w);
int dvh_event_reset(dvh_waitable *w);
// Null unless maximum > 0 and 0 <= initial <= maximum.
dvh_waitable *dvh_semaphore_new(int32_t initial, int32_t maximum);
// Adds n (> 0) unless that passes the maximum; the count before goes to previous_out.
int dvh_semaphore_release(dvh_waitable *w, int32_t n, int32_t *previous_out);
// A mutex, owned once by the caller when initially_owned.
dvh_waitable *dvh_mutex_new(int initially_owned);
// Drops one hold of the caller's mutex; 0 when the caller is not the owner.
int dvh_mutex_release(dvh_waitable *w);
// Frees a waitable; nobody may wait on it. Null is ignored.
void dvh_waitable_free(dvh_waitable *w);
// Kind of a waitable, DVH_WAIT_FAILED for null.
uint32_t dvh_waitable_kind(const dvh_waitable *w);

// ---- Waits ----

// DVH_WAIT_OBJECT_0, DVH_WAIT_ABANDONED_0 (an abandoned mutex), DVH_WAIT_TIMEOUT, or
// DVH_WAIT_FAILED for null. timeout_ms 0 tests once; DVH_INFINITE waits without end.
uint32_t dvh_wait(dvh_waitable *w, uint32_t timeout_ms);
// Wait-any: the index taken (+128 abandoned). Wait-all: 0 (or 128 + index of the first abandoned
// mutex) when all could be taken at once. DVH_WAIT_FAILED for count 0 or above 64 or a null.
uint32_t dvh_wait_multiple(dvh_waitable *const *list, uint32_t count, int wait_all, uint32_t timeout_ms);

// ---- Threads ----

typedef int32_t (*dvh_thread_fn)(void *user);
// Starts fn(user) on a new host thread "dvh guest thread"; null on failure.
dvh_thread *dvh_thread_create(dvh_thread_fn fn, void *user);
// The thread-end waitable, signalled when fn returned.
dvh_waitable *dvh_thread_waitable(dvh_thread *t);
// 1 when finished (the exit code then goes to code_out).
int dvh_thread_exit_code(dvh_thread *t, int32_t *code_out);
// Joins and frees.
void dvh_thread_destroy(dvh_thread *t);
// Gives the thread up: it is joined and freed once it has ended (at once when it has).
void dvh_thread_detach(dvh_thread *t);
// The calling thread's id (the identity of mutex ownership).
uint64_t dvh_thread_id(void);

// ---- Critical sections (recursive, independent of the wait hub) ----
dvh_cs *dvh_cs_new(void);
void dvh_cs_enter(dvh_cs *cs);
int dvh_cs_try_enter(dvh_cs *cs);
void dvh_cs_leave(dvh_cs *cs);
void dvh_cs_free(dvh_cs *cs);

// ---- Timers ----

typedef void (*dvh_timer_fn)(void *user);
// Calls callback(user) every period_ms (0 counts as 1), or once; null when refused.
dvh_timer *dvh_timer_start(uint32_t period_ms, int periodic, dvh_timer_fn callback, void *user);
// Stops the timer, waits for a running callback to end and frees it. Never from its callback.
void dvh_timer_kill(dvh_timer *t);

#ifdef __cplusplus
}
#endif
