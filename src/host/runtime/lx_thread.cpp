// Guest thread records, the big guest lock, run frames and calls into guest code.
#include "lx_thread.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_runtime_internal.h"

namespace {

dvh_cs *s_big;
std::once_flag s_big_once;
thread_local lx_thread_t *t_current;

void load_state(lx_thread_t *t) {
  g_eax = t->eax;
  g_ecx = t->ecx;
  g_edx = t->edx;
  g_ebx = t->ebx;
  g_esp = t->esp;
  g_esi = t->esi;
  g_edi = t->edi;
  g_ebp = t->ebp;
  g_fs_base = t->fs_base;
  g_cur_func = t->cur_func;
  g_flag_k = t->flag_k;
  g_flag_a = t->flag_a;
  g_flag_b = t->flag_b;
  g_flag_cf = t->flag_cf;
  g_fp_top = t->fp_top;
  g_fpu_cw = t->fpu_cw;
  // The stack is reloaded at the middle of the buffers wherever it stood when saved; only the
  // eight values are kept. The pointers must be set before the copies that write through them.
  g_stp = g_stbuf + LX_X87_MIDDLE;
  g_sti64p = g_sti64buf + LX_X87_MIDDLE;
  memcpy(g_stp, t->fp_values, sizeof t->fp_values);
  memcpy(g_sti64p, t->fp_shadows, sizeof t->fp_shadows);
}

void save_state(lx_thread_t *t) {
  t->eax = g_eax;
  t->ecx = g_ecx;
  t->edx = g_edx;
  t->ebx = g_ebx;
  t->esp = g_esp;
  t->esi = g_esi;
  t->edi = g_edi;
  t->ebp = g_ebp;
  t->fs_base = g_fs_base;
  t->cur_func = g_cur_func;
  t->flag_k = g_flag_k;
  t->flag_a = g_flag_a;
  t->flag_b = g_flag_b;
  t->flag_cf = g_flag_cf;
  t->fp_top = g_fp_top;
  t->fpu_cw = g_fpu_cw;
  // The ring top is always at least 8 slots from the end (a pop recentres before that).
  for (int i = 0; i < 8; i++) {
    t->fp_values[i] = g_stp + i < g_stbuf + LX_X87_SLOTS ? g_stp[i] : 0.0;
    t->fp_shadows[i] = g_sti64p + i < g_sti64buf + LX_X87_SLOTS ? g_sti64p[i] : 0;
  }
}

// Tries the lock first, so that lx_lock_waiting rises only under contention, which is what makes
// import_trampoline give way.
void enter_big_lock(void) {
  dvh_cs *lock = lx_big_lock();
  if (dvh_cs_try_enter(lock)) return;
  __atomic_add_fetch(&lx_lock_waiting, 1, __ATOMIC_SEQ_CST);
  dvh_cs_enter(lock);
  __atomic_sub_fetch(&lx_lock_waiting, 1, __ATOMIC_SEQ_CST);
}

void sleep_us(long us) {
  // us must stay below 1000000, because nanosleep rejects a tv_nsec of a full second; 100 gives
  // 100000 ns.
  struct timespec ts = {0, us * 1000};
  nanosleep(&ts, nullptr);
}

}  // namespace

uint32_t lx_lock_waiting;

dvh_cs *lx_big_lock(void) {
  // A null result is kept too: call_once does not try again.
  std::call_once(s_big_once, [] { s_big = dvh_cs_new(); });
  return s_big;
}

extern "C" lx_thread_t *lx_thread_new(uint32_t stack_size) {
  // The upper limit keeps the rounding below from wrapping to 0; a size of 5000 becomes 8192.
  if (stack_size == 0 || stack_size > 0xFFFFF000u) return nullptr;
  uint32_t size = (stack_size + 4095) & ~4095u;
  lx_thread_t *t = (lx_thread_t *)calloc(1, sizeof(lx_thread_t));
  if (!t) return nullptr;
  uint32_t stack = gm_alloc_pages(0, size, "guest stack");
  uint32_t tib = stack ? gm_heap_alloc(4096, 1) : 0;
  if (!stack || !tib) {
    if (stack) gm_release(stack);
    free(t);
    return nullptr;
  }
  t->stack_base = stack;
  t->stack_top = stack + size;
  t->tib = tib;
  t->fs_base = tib;
  t->esp = t->stack_top - 16;
  t->fpu_cw = 0x027F;
  uint8_t *block = (uint8_t *)gm_ptr_checked(tib, 64, 1);
  if (block) {
    // The start of a Windows thread information block: end of the exception chain at 0, stack top
    // at 4, stack limit at 8 and the block's own address at 0x18.
    uint32_t head[7] = {0xFFFFFFFFu, t->stack_top, t->stack_base, 0, 0, 0, tib};
    memcpy(block, head, sizeof head);
  }
  return t;
}

// The record must be detached first, since a later lx_thread_detach would write into the freed
// memory.
extern "C" void lx_thread_free(lx_thread_t *t) {
  if (!t) return;
  gm_release(t->stack_base);
  gm_heap_free(t->tib);
  free(t);
}

extern "C" uint32_t lx_thread_stack_top(const lx_thread_t *t) {
  return t ? t->stack_top : 0;
}
extern "C" uint32_t lx_thread_tib(const lx_thread_t *t) {
  return t ? t->tib : 0;
}
extern "C" lx_thread_t *lx_thread_current(void) {
  return t_current;
}

// The lock comes before the load because the globals belong to the thread that holds it. Detaching
// runs in reverse: save, then leave.
extern "C" void lx_thread_attach(lx_thread_t *t) {
  if (!t) return;
  enter_big_lock();
  load_state(t);
  t_current = t;
}

extern "C" void lx_thread_detach(void) {
  lx_thread_t *t = t_current;
  if (!t) return;
  save_state(t);
  t_current = nullptr;
  dvh_cs_leave(lx_big_lock());
}

extern "C" void lx_blocking_begin(lx_thread_t **token) {
  // The token is null for a thread that was not attached, which makes lx_blocking_end do nothing.
  if (token) *token = t_current;
  lx_thread_detach();
}

extern "C" void lx_blocking_end(lx_thread_t *token) {
  if (token) lx_thread_attach(token);
}

extern "C" uint32_t lx_lock_waiters(void) {
  return __atomic_load_n(&lx_lock_waiting, __ATOMIC_RELAXED);
}

extern "C" void lx_yield_lock(void) {
  lx_thread_t *t = t_current;
  if (!t) {
    sleep_us(100);
    return;
  }
  lx_thread_detach();
  // The sleep gives a waiting thread time to take the free lock before this one asks again.
  sleep_us(100);
  lx_thread_attach(t);
}

extern "C" int lx_run(void (*fn)(void *data), void *data) {
  lx_thread_t *const t = t_current;
  if (!t || !fn) return LX_STOP_ABI;
  jmp_buf frame;
  jmp_buf *const previous = t->run_frame;
  // Frames nest: the earlier one is restored on both ways out, since this jmp_buf dies with the
  // function. After a stop the guest registers are not put back here.
  t->run_frame = &frame;
  memset(&t->diag, 0, sizeof t->diag);
  int kind = setjmp(frame);
  if (kind == 0) {
    fn(data);
    t->run_frame = previous;
    return 0;
  }
  t->run_frame = previous;
  return kind;
}

// Builds a call frame on the guest stack, runs the lifted function or thunk, checks esp and
// restores the caller's registers. The result is in eax; ecx and edx are not restored.
extern "C" uint32_t lx_call_guest(uint32_t va, int convention, uint32_t count, const uint32_t *args,
                                  uint32_t this_value, uint32_t *edx_out) {
  const uint32_t esp = g_esp, esi = g_esi, ebx = g_ebx, ebp = g_ebp, edi = g_edi;
  const uint32_t fk = g_flag_k, fa = g_flag_a, fb = g_flag_b, fc = g_flag_cf;
  const uint32_t cur = g_cur_func;
  char message[LX_DIAG_MESSAGE];

  lx_native_fn fn = lx_find_entry(va);
  int thunk = !fn && ht_is_thunk(va);
  if (!fn && !thunk) {
    snprintf(message, sizeof message, "host call to 0x%08X, which is not lifted code or a thunk", va);
    lx_abort(LX_STOP_DISPATCH, va, message);
  }
  if (count > LX_MAX_GUEST_ARGS) lx_abort(LX_STOP_ABI, va, "argument count");
  if (count && !args) lx_abort(LX_STOP_ABI, va, "argument count");
  lx_thread_t *t = t_current;
  // Two arguments need esp - 16 to stay at least 4096 bytes above the stack base. The count was
  // limited above, which bounds 4 * count.
  if (t && (uint32_t)(esp - (4 * count + 8)) < t->stack_base + 4096)
    lx_abort(LX_STOP_ABI, va, "guest stack overflow");

  // Arguments from the last to the first, then the marker.
  for (uint32_t i = count; i > 0; i--) {
    g_esp -= 4;
    void *slot = gm_ptr_checked(g_esp, 4, 1);
    if (!slot) lx_abort(LX_STOP_ABI, g_esp, "guest stack is not writable");
    memcpy(slot, &args[i - 1], 4);
  }
  g_esp -= 4;
  void *slot = gm_ptr_checked(g_esp, 4, 1);
  if (!slot) lx_abort(LX_STOP_ABI, g_esp, "guest stack is not writable");
  const uint32_t marker = LX_RETURN_MARKER;
  memcpy(slot, &marker, 4);

  if (convention == LX_THISCALL) g_ecx = this_value;
  // With esp 0x2000 and two arguments the marker lies at 0x1FF4. A cdecl callee pops only the
  // marker, so 0x1FF8 is expected; the others pop the arguments too, giving 0x2000.
  const uint32_t expected = convention == LX_CDECL ? esp - 4 * count : esp;
  if (fn) {
    fn();
  } else {
    *lx_import_va_slot() = va;
    import_trampoline();
  }
  if (g_esp != expected) {
    snprintf(message, sizeof message, "stack imbalance after 0x%08X: esp 0x%08X, expected 0x%08X", va, g_esp,
             expected);
    lx_abort(LX_STOP_ABI, va, message);
  }
  // The imbalance check must come before this line, which would hide it.
  g_esp = esp;
  g_esi = esi;
  g_ebx = ebx;
  g_ebp = ebp;
  g_edi = edi;
  g_flag_k = fk;
  g_flag_a = fa;
  g_flag_b = fb;
  g_flag_cf = fc;
  g_cur_func = cur;
  if (edx_out) *edx_out = g_edx;
  return g_eax;
}

extern "C" int guest_call(uint32_t va, uint32_t this_value, const uint32_t *args, uint32_t count, int cdecl,
                          uint32_t *result) {
  // A thunk address without a table entry returns 0 here, although lx_call_guest would accept it.
  if (va == 0 || !lx_find_entry(va)) return 0;
  uint32_t eax = lx_call_guest(va, cdecl ? LX_CDECL : LX_THISCALL, count, args, this_value, nullptr);
  if (result) *result = eax;
  return 1;
}

extern "C" int guest_call_virtual(uint32_t object, uint32_t offset, const uint32_t *args, uint32_t count,
                                  uint32_t *result) {
  if (object == 0) return 0;
  const void *table_slot = gm_ptr_checked(object, 4, 0);
  if (!table_slot) return 0;
  uint32_t table;
  memcpy(&table, table_slot, 4);
  // The sum is made in 64 bits: table 0xFFFFFFF0 with offset 0x20 is refused instead of wrapping
  // to 0x10. The offset is in bytes, so the fourth method is at 12.
  if ((uint64_t)table + offset > 0xFFFFFFFFull) return 0;
  const void *method_slot = gm_ptr_checked(table + offset, 4, 0);
  if (!method_slot) return 0;
  uint32_t method;
  memcpy(&method, method_slot, 4);
  return guest_call(method, object, args, count, 0, result);
}
