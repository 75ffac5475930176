// Guest machine state, dispatch tables, the resolution chain, the import trampoline, stops and
// the edition descriptors.
#include "lx_spine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_runtime_internal.h"
#include "lx_thread.h"
#include "rt_fast.h"

// ---- Guest machine state ----

extern "C" {
// The globals below hold the state of one guest thread at a time: lx_thread_attach fills them
// under the big lock and lx_thread_detach copies them back to the thread's record.
uint32_t g_eax, g_ecx, g_edx, g_ebx, g_esp, g_ebp, g_esi, g_edi;
uint32_t g_flag_k, g_flag_a, g_flag_b, g_flag_cf;
uint32_t g_cur_func;
uint8_t *g_mem_base;
uint32_t g_fs_base;
uint16_t g_fpu_cw = 0x027F;
double g_stbuf[LX_X87_SLOTS];
int64_t g_sti64buf[LX_X87_SLOTS];
// The x87 registers are read as g_stp[0] to g_stp[7]. Starting in the middle leaves room both
// ways. g_sti64p must move in step, since recentring measures the position from g_stp alone.
double *g_stp = g_stbuf + LX_X87_MIDDLE;
int64_t *g_sti64p = g_sti64buf + LX_X87_MIDDLE;
int32_t g_fp_top;
uint32_t g_icall_trace[128], g_icall_from[128];
uint32_t g_icall_trace_idx;
uint32_t g_icall_count;
uint32_t g_vozeva_site_lo, g_vozeva_site_hi;
uint32_t g_vozeva_fixed_lo, g_vozeva_fixed_span;
int (*vozeva_is_import)(uint32_t va);
uint32_t g_backedges;
void (*vozeva_yield_hook)(void);
uint32_t g_alias_entry;

// The editions are linked in by the translator; a build without one still links.
extern const lx_lift_gen_t lift116_gen __attribute__((weak));
extern const lx_lift_gen_t lift_es117_gen __attribute__((weak));
extern const lx_lift_gen_t lift_ptbr117_gen __attribute__((weak));
// The run log, the crash reporter and the orderly shutdown, when the process links them.
void lx_log(const char *channel, const char *format, ...) __attribute__((weak, format(printf, 2, 3)));
void lx_crash_import(uint32_t guest_address) __attribute__((weak));
int lx_shutdown_state(void) __attribute__((weak));
void lx_shutdown_poll(void) __attribute__((weak));
}

namespace {

// Rows are borrowed, not copied, so the array must outlive its registration. They must be sorted
// by ascending va, because first and last come from the two end rows and the search halves the
// range.
struct spine_table_t {
  const lx_dispatch_row_t *rows;
  uint64_t count;
  uint32_t first;
  uint32_t last;
};

spine_table_t s_tables[LX_MAX_TABLES];
uint32_t s_table_count;
uint32_t s_reached[LX_MAX_REACHED];
uint32_t s_reached_count;
uint32_t s_yield_count;
lx_spine_hooks_t s_hooks = {lx_crash_import, lx_shutdown_state, lx_shutdown_poll};
lx_diag_t s_static_diag;
thread_local uint32_t t_import_va;

// Direct-mapped cache of the chain's table search; touched only under the big lock.
struct lookup_slot_t {
  uint32_t va;
  lx_native_fn fn;
};
// The slot is (va >> 4) & 4095: 0x00401230 and 0x00411230 both land in slot 0x123, so the later
// hit replaces the earlier one. Each slot keeps the full va to tell them apart.
lookup_slot_t s_lookup_cache[4096];

lx_native_fn table_search(uint32_t va) {
  for (uint32_t t = 0; t < s_table_count; t++) {
    const spine_table_t &table = s_tables[t];
    if (va < table.first || va > table.last) continue;
    uint64_t lo = 0, hi = table.count;
    while (lo < hi) {
      uint64_t mid = (lo + hi) / 2;
      uint32_t v = table.rows[mid].va;
      if (v < va)
        lo = mid + 1;
      else if (v > va)
        hi = mid;
      else {
        // A row without a function ends the search of this table only, so a later table can still
        // supply the address.
        if (table.rows[mid].fn) return table.rows[mid].fn;
        break;
      }
    }
  }
  return nullptr;
}

void add_table(const lx_dispatch_row_t *rows, uint64_t count) {
  if (!rows || count == 0 || s_table_count >= LX_MAX_TABLES) return;
  s_tables[s_table_count++] = spine_table_t{rows, count, rows[0].va, rows[count - 1].va};
  memset(s_lookup_cache, 0, sizeof s_lookup_cache);
}

// One bit per thunk index: the reached test is constant time however many imports are held.
uint64_t s_reached_bits[HT_MAX_THUNKS / 64];

void note_reached(uint32_t va) {
  if (s_reached_count >= LX_MAX_REACHED) return;
  // Thunks are 16 bytes apart: HT_THUNK_BASE + 0x450 gives index 69, which is bit 5 of word 1. An
  // address below the base wraps to a large unsigned index, not a negative one.
  uint32_t index = (va - HT_THUNK_BASE) / 16;
  if (index >= HT_MAX_THUNKS) return;
  uint64_t bit = 1ull << (index & 63);
  if (s_reached_bits[index / 64] & bit) return;
  s_reached_bits[index / 64] |= bit;
  s_reached[s_reached_count++] = va;
}

}  // namespace

uint32_t *lx_import_va_slot(void) {
  return &t_import_va;
}

extern "C" const char *lx_stop_kind_name(uint32_t kind) {
  switch (kind) {
    case 0:
      return "none";
    case LX_STOP_EXIT:
      return "exit";
    case LX_STOP_MISSING:
      return "missing import";
    case LX_STOP_ABI:
      return "calling-convention fault";
    case LX_STOP_DISPATCH:
      return "bad dispatch";
    case LX_STOP_NOT_LIFTED:
      return "not lifted";
    case LX_STOP_LIMIT:
      return "test-run limit";
    default:
      return "unknown";
  }
}

// ---- Tables and lookups ----

extern "C" int lx_spine_init(const lx_dispatch_row_t *table, uint64_t count, const lx_dispatch_row_t *smc,
                             uint64_t smc_count) {
  s_reached_count = 0;
  memset(s_reached_bits, 0, sizeof s_reached_bits);
  s_table_count = 0;
  memset(s_lookup_cache, 0, sizeof s_lookup_cache);
  if (count) add_table(table, count);
  if (smc_count) add_table(smc, smc_count);
  g_mem_base = gm_base();
  g_vozeva_site_lo = (table && count) ? table[0].va : 0;
  uint32_t last = 0;
  if (table && count) last = table[count - 1].va;
  if (smc && smc_count && smc[smc_count - 1].va > last) last = smc[smc_count - 1].va;
  // One past the highest entry of the two tables: last rows at 0x500000 and 0x520000 give
  // 0x520001. Tables added later by lx_spine_add_table do not widen the range.
  g_vozeva_site_hi = ((table && count) || (smc && smc_count)) ? last + 1 : 0;
  g_vozeva_fixed_lo = 0;
  g_vozeva_fixed_span = 0;
  vozeva_is_import = is_import;
  return lx_big_lock() != nullptr;
}

extern "C" void lx_spine_add_table(const lx_dispatch_row_t *table, uint64_t count) {
  add_table(table, count);
}

extern "C" uint32_t lx_spine_table_count(void) {
  return s_table_count;
}

extern "C" lx_native_fn lx_find_entry(uint32_t va) {
  return table_search(va);
}

extern "C" lx_native_fn vozeva_lookup(uint32_t va) {
  lookup_slot_t &slot = s_lookup_cache[(va >> 4) & 4095];
  // The function test keeps a cleared slot, whose va is 0, from matching a lookup of address 0.
  if (slot.va == va && slot.fn) return slot.fn;
  lx_native_fn fn = table_search(va);
  if (fn) slot = lookup_slot_t{va, fn};
  return fn;
}

extern "C" lx_native_fn vozeva_lookup_manual(uint32_t) {
  return nullptr;
}

extern "C" int is_import(uint32_t va) {
  return rt_thunk(va) != nullptr;
}

// The trampolines take no arguments, so the address travels in t_import_va. The caller must run
// the returned function on this host thread before another import lookup overwrites it.
extern "C" lx_native_fn vozeva_lookup_import(uint32_t va) {
  t_import_va = va;
  return rt_thunk(va) ? import_trampoline : bad_dispatch_trampoline;
}

extern "C" void bad_dispatch_trampoline(void) {
  lx_abort(LX_STOP_DISPATCH, t_import_va, "call to an address that is not lifted code or a thunk");
}

extern "C" void vozeva_not_lifted(uint32_t va) {
  lx_abort(LX_STOP_NOT_LIFTED, va, "function not lifted");
}

extern "C" void vozeva_unresolved(const char *what, uint32_t target, uint32_t from) {
  fprintf(stderr, "%s: unresolved VA 0x%08X from 0x%08X\n", what, target, from);
}

extern "C" void lx_spine_set_hooks(const lx_spine_hooks_t *hooks) {
  if (hooks)
    s_hooks = *hooks;
  else
    s_hooks = lx_spine_hooks_t{};
}

// Works from a copy of t_import_va, because a callback that calls back into the guest can dispatch
// further imports and change the slot.
extern "C" void import_trampoline(void) {
  uint32_t va = t_import_va;
  note_reached(va);
  if (s_hooks.crash_import) s_hooks.crash_import(va);
  if (s_hooks.shutdown_state && s_hooks.shutdown_poll && s_hooks.shutdown_state() == 1)
    s_hooks.shutdown_poll();
  const ht_thunk_t *record = rt_thunk(va);
  // A raw thunk gets only its user pointer. Nothing is written back to esp, eax or edx after it,
  // so register changes are up to the callback.
  if (record && record->kind == HT_RAW) {
    record->callback(nullptr, record->user);
    return;
  }
  // Lets a waiter in on every 64th import made under contention; the count stands still while
  // nobody waits. The registers are read only after the yield, which saves and reloads them.
  if (__atomic_load_n(&lx_lock_waiting, __ATOMIC_RELAXED) != 0 && (++s_yield_count & 63) == 0)
    lx_yield_lock();
  uint32_t esp = g_esp, eax = 0, edx = 0;
  if (!rt_thunk_invoke(record, &esp, g_ecx, &eax, &edx)) {
    const char *name = ht_name(va);
    lx_abort(LX_STOP_ABI, va, name ? name : "host thunk");
  }
  g_esp = esp;
  g_eax = eax;
  g_edx = edx;
}

extern "C" void lx_invoke_thunk(uint32_t va) {
  t_import_va = va;
  import_trampoline();
}

// ---- x87 and string moves ----

extern "C" void vozeva_x87_recentre(void) {
  // Temporaries are needed because the source and the middle of the buffer can overlap. With 3
  // slots left before the end, 3 values are kept and the other 5 become zero.
  double values[8] = {0};
  int64_t shadows[8] = {0};
  ptrdiff_t slot = g_stp - g_stbuf;
  ptrdiff_t have = slot >= 0 && slot < LX_X87_SLOTS ? LX_X87_SLOTS - slot : 0;
  if (have > 8) have = 8;
  for (ptrdiff_t i = 0; i < have; i++) {
    values[i] = g_stp[i];
    shadows[i] = g_sti64p[i];
  }
  memcpy(g_stbuf + LX_X87_MIDDLE, values, sizeof values);
  memcpy(g_sti64buf + LX_X87_MIDDLE, shadows, sizeof shadows);
  g_stp = g_stbuf + LX_X87_MIDDLE;
  g_sti64p = g_sti64buf + LX_X87_MIDDLE;
}

// dst and src address the first element moved, which for a negative dir is the highest one.
extern "C" void vozeva_rep_movs(uint32_t dst, uint32_t src, uint32_t count, uint32_t size, int dir) {
  if (count == 0 || size == 0) return;
  uint64_t total = (uint64_t)count * size;
  uint8_t *base = g_mem_base;
  if (dir >= 0) {
    // The unsigned difference is below total only when dst lies inside the source block. With src
    // 0x1000, dst 0x1004 and four 4-byte elements it is 4, below 16, so the loop repeats the first
    // element as rep movs does; a single memmove would not.
    if ((uint64_t)(uint32_t)(dst - src) >= total) {
      memmove(base + dst, base + src, (size_t)total);
      return;
    }
    for (uint32_t i = 0; i < count; i++)
      memmove(base + (uint32_t)(dst + i * size), base + (uint32_t)(src + i * size), size);
  } else {
    if ((uint64_t)(uint32_t)(src - dst) >= total) {
      // The block that ends with the first element's last byte.
      uint32_t back = (uint32_t)(total - size);
      // Four 4-byte elements with dst 0x100C give back = 12, so the block starts at 0x1000.
      memmove(base + (uint32_t)(dst - back), base + (uint32_t)(src - back), (size_t)total);
      return;
    }
    for (uint32_t i = 0; i < count; i++)
      memmove(base + (uint32_t)(dst - i * size), base + (uint32_t)(src - i * size), size);
  }
}

// ---- Stops ----

extern "C" lx_diag_t *lx_diag(void) {
  lx_thread_t *t = lx_thread_current();
  return t ? &t->diag : &s_static_diag;
}

extern "C" void lx_diag_reset(void) {
  memset(lx_diag(), 0, sizeof(lx_diag_t));
}

// Does not return. The message is copied before the jump, so the caller may pass a buffer on its
// own stack; text beyond 95 characters is cut.
extern "C" void lx_abort(uint32_t kind, uint32_t va, const char *message) {
  lx_diag_t *d = lx_diag();
  d->kind = kind;
  d->va = va;
  d->func = g_cur_func;
  snprintf(d->message, sizeof d->message, "%s", message ? message : "");
  lx_thread_t *t = lx_thread_current();
  // Jumps to the lx_run that set run_frame, running no destructors on the way, so code that can
  // stop must not depend on them. A kind of 0 is replaced because longjmp would turn it into 1.
  if (t && t->run_frame) longjmp(*t->run_frame, kind ? (int)kind : LX_STOP_ABI);
  if (lx_log)
    lx_log("spine", "fatal outside a run frame: status %d va 0x%08X", (int)kind, va);
  else
    fprintf(stderr, "[spine] fatal outside a run frame: status %d va 0x%08X\n", (int)kind, va);
  abort();
}

extern "C" uint32_t lx_current_import_va(void) {
  return t_import_va;
}

extern "C" uint32_t lx_reached_imports(const uint32_t **list) {
  if (list) *list = s_reached;
  return s_reached_count;
}

extern "C" uint32_t lx_guest_eip(void) {
  return g_cur_func;
}

// ---- Edition descriptors ----

namespace {
// One static descriptor per edition: a pointer returned by lx_lift_from_gen stays valid, but a
// later call for the same index refills the record it points to.
lx_lift_t s_lifts[3];
// The position is the edition index, so this order must match the array in linked_gen.
const char *const k_lift_names[3] = {"lift116", "lift_es117", "lift_ptbr117"};
}  // namespace

extern "C" int32_t lx_lift_index(const char *lift_name) {
  if (!lift_name) return -1;
  for (int32_t i = 0; i < 3; i++)
    if (strcmp(lift_name, k_lift_names[i]) == 0) return i;
  return -1;
}

extern "C" const lx_lift_t *lx_lift_from_gen(int32_t index, const lx_lift_gen_t *gen) {
  if (index < 0 || index > 2 || !gen || gen->schema != LX_CONTRACT_SCHEMA) return nullptr;
  // Read only the fields the generator wrote: a shorter descriptor leaves the rest empty.
  uint32_t size = gen->size;
  // A field counts as present only when it fits whole: 8 bytes at offset 40 need a size of 48 or
  // more.
  auto has = [size](size_t offset, size_t length) { return offset + length <= size; };
  lx_lift_t &l = s_lifts[index];
  l = lx_lift_t{};
  l.index = index;
  l.name = k_lift_names[index];
  if (has(offsetof(lx_lift_gen_t, meta), sizeof gen->meta)) l.meta = gen->meta;
  // The test on the count also vouches for its pointer, which requires the pointer to come earlier
  // in lx_lift_gen_t. A null pointer forces the count to 0.
  if (has(offsetof(lx_lift_gen_t, count), sizeof gen->count)) {
    l.table = gen->table;
    l.count = gen->table ? gen->count : 0;
  }
  if (has(offsetof(lx_lift_gen_t, smc_count), sizeof gen->smc_count)) {
    l.smc_table = gen->smc_table;
    l.smc_count = gen->smc_table ? gen->smc_count : 0;
  }
  if (has(offsetof(lx_lift_gen_t, override_count), sizeof gen->override_count)) {
    l.override_registry = gen->override_registry;
    l.override_count = gen->override_registry ? gen->override_count : 0;
  }
  if (has(offsetof(lx_lift_gen_t, hook_count), sizeof gen->hook_count)) l.hook_count = gen->hook_count;
  if (has(offsetof(lx_lift_gen_t, dll_count), sizeof gen->dll_count)) {
    l.dlls = gen->dlls;
    l.dll_count = gen->dlls ? gen->dll_count : 0;
  }
  return &l;
}

namespace {
const lx_lift_gen_t *linked_gen(int32_t index) {
  // The address of a weak descriptor that is not linked is null, which both callers handle.
  const lx_lift_gen_t *gens[3] = {&lift116_gen, &lift_es117_gen, &lift_ptbr117_gen};
  return index >= 0 && index <= 2 ? gens[index] : nullptr;
}
}  // namespace

extern "C" const lx_lift_t *lx_lift_get(int32_t index) {
  return lx_lift_from_gen(index, linked_gen(index));
}

extern "C" uint32_t lx_lift_linked_schema(int32_t index) {
  const lx_lift_gen_t *gen = linked_gen(index);
  return gen ? gen->schema : 0;
}
