// Guest threads and the big guest lock. A host thread runs guest code only while it holds the
// lock with its thread record attached; the record keeps the guest state while it is detached.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "lx_spine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_thread_t {
  uint32_t eax, ecx, edx, ebx, esp, esi, edi, ebp;
  uint32_t fs_base;
  uint32_t cur_func;
  uint32_t flag_k, flag_a, flag_b, flag_cf;
  int32_t fp_top;
  uint16_t fpu_cw;
  double fp_values[8];    // top first
  int64_t fp_shadows[8];  // top first
  uint32_t stack_base;    // lowest byte of the stack region
  uint32_t stack_top;     // one past the stack region
  uint32_t tib;           // guest address of the thread block
  jmp_buf *run_frame;     // innermost lx_run, null outside one
  lx_diag_t diag;
  uint32_t last_error;  // the guest thread's Win32 last error
  void *owner;          // the emulated kernel's record of this thread, null when none
} lx_thread_t;

// Calling conventions of lx_call_guest.
enum { LX_STDCALL = 0, LX_CDECL = 1, LX_THISCALL = 2 };
enum { LX_MAX_GUEST_ARGS = 64 };

// A guest thread with a stack region "guest stack" and a zeroed thread block; null on failure.
lx_thread_t *lx_thread_new(uint32_t stack_size);
void lx_thread_free(lx_thread_t *t);
uint32_t lx_thread_stack_top(const lx_thread_t *t);
uint32_t lx_thread_tib(const lx_thread_t *t);
lx_thread_t *lx_thread_current(void);
// Takes the big lock and loads the record's state into the globals.
void lx_thread_attach(lx_thread_t *t);
// Saves the state into the attached record and releases the lock; nothing when none.
void lx_thread_detach(void);
// Bracket a blocking host call: the lock is released in between.
void lx_blocking_begin(lx_thread_t **token);
void lx_blocking_end(lx_thread_t *token);
// Number of host threads waiting for the big lock now.
uint32_t lx_lock_waiters(void);
// The trampoline's yield: when another thread waits, gives the lock up for 100 microseconds.
void lx_yield_lock(void);

// Runs fn(data) in a run frame: 0 when it returned, the stop kind when lx_abort ended it, 3 when
// no record is attached (fn not called).
int lx_run(void (*fn)(void *data), void *data);

// Calls guest function `va` (translated or a thunk) with u32 arguments; the guest's eax. Stops
// the thread (kind 3 or 4) on a bad target, too many arguments, a stack overflow or imbalance.
uint32_t lx_call_guest(uint32_t va, int convention, uint32_t count, const uint32_t *args, uint32_t this_value,
                       uint32_t *edx_out);
// Calls the translated function at `va` for a host feature: cdecl when `cdecl` is set, else
// thiscall with `this_value` (0 when there is none); eax goes to *result when given. 0 without
// calling anything when va is 0 or not the start of a translated function, else 1.
int guest_call(uint32_t va, uint32_t this_value, const uint32_t *args, uint32_t count, int cdecl,
               uint32_t *result);
// A thiscall of the method at `offset` bytes into the object's method table; 0 without calling
// when the object is 0, its table pointer or the slot is unreadable, or the method is not
// translated code.
int guest_call_virtual(uint32_t object, uint32_t offset, const uint32_t *args, uint32_t count,
                       uint32_t *result);

#ifdef __cplusplus
}
#endif
