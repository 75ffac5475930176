// The contract between the translated guest code and the host.
//
// The static translator turns every 32-bit guest function into one native function of no
// arguments and no result. The guest machine state lives in the globals below; the host keeps
// them for the guest thread that holds the big guest lock. Both the generated code and the host
// include this header and nothing else of each other. The contract is frozen: a change of any
// type, global, symbol or rule here raises LX_CONTRACT_SCHEMA, and the generated descriptor of
// every edition carries the schema it was generated against.
//
// Shape of a translated function:
//  1. Entry: load the registers and flag words it uses into locals; g_cur_func = its address.
//     When g_alias_entry is not 0, clear it and continue at that label (an unknown label is a
//     tail transfer to it).
//  2. Before every call, hook, trampoline, tail transfer and return, write every modified
//     register and flag word back to the globals; after a call returns, reload them.
//  3. Direct call of F: g_esp -= 4; store LX_RETURN_MARKER at g_esp (never the real return
//     address); write back; call F's native function; reload; g_cur_func = its own address.
//  4. Return (ret n): g_esp += 4 + n; native return.
//  5. A direct jump into another function is a tail transfer to a constant target.
//  6. Loop back edges: VOZEVA_BACKEDGE().
//  7. Memory: guest address a is the host byte g_mem_base + a, unchecked.
//
// Alias entries: a label inside a function that the guest enters directly has an alias stub that
// stores the label's address in g_alias_entry and calls the containing function. A host
// replacement of a function passes a call with g_alias_entry set straight to the translated
// function it replaced.
//
// Overridable functions: the native name of such a function is a stub that jumps through a
// per-function slot (initially the translated body); the host replaces it only through the
// edition's override registry. Mid-function hooks: the generated code calls fixed host functions
// at fixed guest instruction addresses with all state written back; their number is in the
// edition's descriptor.
//
// What the translator provides: per edition one lx_lift_gen_t (names below) pointing at its meta
// record, its dispatch table, its self-modifying unit's table, its override registry and its
// guest DLL list; the per-site caches; the translated functions. What the host provides: the
// globals and functions declared below.
//
// Stops: lx_abort leaves by a non-local jump (longjmp) to the innermost run frame of the
// thread, abandoning every native frame in between. The rule for all host code that can be
// reached from guest code: hold no lock and no object that needs a destructor (std::string,
// std::vector, a lock guard, ...) across a call that may stop (a guest call, lx_abort, a host
// thunk, lx_call_guest). Build such objects in an inner scope that ends before the call, or use
// fixed buffers. The big guest lock is the one exception: it is tied to the attached thread
// record, not to a native frame, and the run frame's owner releases it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lx_lift_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

// Schema of this contract. Generated code of another schema is refused at boot.
#define LX_CONTRACT_SCHEMA 1u

// The return slot of every guest call holds this marker instead of a real return address.
#define LX_RETURN_MARKER 0xDEAD0000u

// Host thunks live at LX_THUNK_BASE + 16 x index.
#define LX_THUNK_BASE 0x7F000000u

// ---- Generated data --------------------------------------------------------------------------

// A translated function: no arguments, no result; the state is in the globals.
typedef void (*lx_native_fn)(void);

// One dispatch row, 16 bytes; tables are sorted by strictly ascending guest address.
typedef struct lx_dispatch_row_t {
  uint32_t va;      // guest address of the function
  uint32_t zero;    // 0
  lx_native_fn fn;  // native function, null when the address has no translation
} lx_dispatch_row_t;

// The meta record of a translated guest DLL, 64 bytes.
typedef struct lx_dll_meta_t {
  const char *module_name;  // lower case, "msvcirt"
  const char *file_name;    // "MSVCIRT.DLL"
  const char *file_sha256;  // SHA-256 of the DLL file, 64 lower-case hexadecimal digits
  const char *sha256_2;     // a second digest text, not read by the host
  uint32_t image_base;
  uint32_t image_size;
  uint32_t entry_point;  // DllMain
  uint32_t code_start;
  uint32_t code_end;
  uint32_t dispatch_rows;
  uint32_t other_count;  // not read by the host
  uint32_t pad;
} lx_dll_meta_t;

// One entry of an edition's guest DLL list.
typedef struct lx_lift_dll_t {
  const lx_dll_meta_t *meta;
  const lx_dispatch_row_t *table;
  uint64_t count;
} lx_lift_dll_t;

// The generated descriptor of one edition: the translator emits one per edition under the
// names listed below. The host takes every table size from here, and reads no field that lies
// beyond `size` (a descriptor generated by another version may be shorter).
typedef struct lx_lift_gen_t {
  uint32_t schema;  // LX_CONTRACT_SCHEMA of the generator
  uint32_t size;    // sizeof(lx_lift_gen_t) as the generator knew it
  const lx_lift_meta_t *meta;
  const lx_dispatch_row_t *table;  // the edition's dispatch table
  uint64_t count;
  const lx_dispatch_row_t *smc_table;  // the self-modifying unit's table
  uint64_t smc_count;
  void *override_registry;    // the edition's override registry (function overrides)
  uint64_t override_count;    // entries of that registry
  uint64_t hook_count;        // distinct mid-function hooks the code calls
  const lx_lift_dll_t *dlls;  // the edition's translated guest DLLs
  uint64_t dll_count;
} lx_lift_gen_t;

// Symbols the translator provides, one descriptor per edition (edition 0, 1, 2). The host
// declares them weak: a build without an edition links and reports that edition as absent.
extern const lx_lift_gen_t lift116_gen;
extern const lx_lift_gen_t lift_es117_gen;
extern const lx_lift_gen_t lift_ptbr117_gen;

// Per-site cache of an indirect transfer (generated, one per site): most recent first.
typedef struct lx_site_cache_t {
  uint32_t va[2];
  lx_native_fn fn[2];
} lx_site_cache_t;

// ---- Guest machine state (defined by the host) ---------------------------------------------

extern uint32_t g_eax, g_ecx, g_edx, g_ebx, g_esp, g_ebp, g_esi, g_edi;
// Lazy flags: low byte the kind of the last flag-setting operation (LX_FLAGS_*); bits 8..15 a
// right shift (0, 16, 24) bringing a pre-shifted 8/16-bit result down for the parity test.
extern uint32_t g_flag_k;
// Operands of the last flag-setting operation (8/16-bit operands shifted up to bit 31); the
// x87 compare kind keeps its result in g_flag_a, the EFLAGS kind an EFLAGS image.
extern uint32_t g_flag_a, g_flag_b;
// Carry of the last operation; for increment and decrement the carry kept from before.
extern uint32_t g_flag_cf;
extern uint32_t g_cur_func;  // guest address of the translated function now running
extern uint8_t *g_mem_base;  // host address of guest address 0
extern uint32_t g_fs_base;   // guest address of the running thread's thread block
extern uint16_t g_fpu_cw;    // x87 control word, initially 0x027F

enum { LX_X87_SLOTS = 4096, LX_X87_MIDDLE = 2048, LX_X87_HIGH = 4088 };
extern double g_stbuf[LX_X87_SLOTS];      // x87 value ring
extern int64_t g_sti64buf[LX_X87_SLOTS];  // exact 64-bit integer of a slot loaded as one, else 0
extern double *g_stp;                     // st(i) is g_stp[i]
extern int64_t *g_sti64p;
extern int32_t g_fp_top;  // +1 per push, -1 per pop

extern uint32_t g_icall_trace[128], g_icall_from[128];  // last 128 indirect transfers
extern uint32_t g_icall_trace_idx;                      // next slot: index AND 127
extern uint32_t g_icall_count;
extern uint32_t g_vozeva_site_lo, g_vozeva_site_hi;      // cacheable target range
extern uint32_t g_vozeva_fixed_lo, g_vozeva_fixed_span;  // second cacheable range
extern int (*vozeva_is_import)(uint32_t va);             // nonzero: the target is a host thunk
extern uint32_t g_backedges;
extern void (*vozeva_yield_hook)(void);  // every 65,536 back edges when set
extern uint32_t g_alias_entry;           // label requested by an alias stub, 0 when none

// ---- Host functions the translated code calls ----------------------------------------------

// Native function of a translated guest address, or null. Touches no register.
lx_native_fn vozeva_lookup(uint32_t va);
// Hand-written translations: none exist, always null.
lx_native_fn vozeva_lookup_manual(uint32_t va);
// import_trampoline for a host thunk (t_import_va set), else bad_dispatch_trampoline; never null.
lx_native_fn vozeva_lookup_import(uint32_t va);
// ht_is_thunk of the address; the value of vozeva_is_import.
int is_import(uint32_t va);
// Serves every host thunk; reached with all state written back.
void import_trampoline(void);
// Stops the thread: kind 4, "call to an address that is not lifted code or a thunk".
void bad_dispatch_trampoline(void);
// Stops the thread: kind 5, "function not lifted".
__attribute__((noreturn)) void vozeva_not_lifted(uint32_t va);
// Copies the 8 slots at each x87 ring's top to the ring's middle.
void vozeva_x87_recentre(void);
// rep movs on guest memory: addresses of the first element moved, dir +1 or -1.
void vozeva_rep_movs(uint32_t dst, uint32_t src, uint32_t count, uint32_t size, int dir);

// Stop kinds of lx_abort.
enum {
  LX_STOP_EXIT = 1,        // the game exited or was ended (exit code in the address)
  LX_STOP_MISSING = 2,     // an import without implementation
  LX_STOP_ABI = 3,         // a fatal calling-convention fault
  LX_STOP_DISPATCH = 4,    // a call to an address that is neither translated code nor a thunk
  LX_STOP_NOT_LIFTED = 5,  // a translated function that is missing
  LX_STOP_LIMIT = 6,       // a test-run limit
};

// Stops the current guest thread: records kind, address, g_cur_func and the message (cut to 95
// characters) and jumps to the innermost run frame. Outside a run frame the process aborts.
__attribute__((noreturn)) void lx_abort(uint32_t kind, uint32_t va, const char *message);

// ---- Inline helpers of the generated code --------------------------------------------------

static inline uint8_t *vz_host(uint32_t va) {
  return g_mem_base + va;
}
static inline uint8_t vz_rd8(uint32_t va) {
  return g_mem_base[va];
}
static inline uint16_t vz_rd16(uint32_t va) {
  uint16_t v;
  memcpy(&v, g_mem_base + va, 2);
  return v;
}
static inline uint32_t vz_rd32(uint32_t va) {
  uint32_t v;
  memcpy(&v, g_mem_base + va, 4);
  return v;
}
static inline void vz_wr8(uint32_t va, uint8_t v) {
  g_mem_base[va] = v;
}
static inline void vz_wr16(uint32_t va, uint16_t v) {
  memcpy(g_mem_base + va, &v, 2);
}
static inline void vz_wr32(uint32_t va, uint32_t v) {
  memcpy(g_mem_base + va, &v, 4);
}

// Lazy-flag kinds (low byte of g_flag_k); 0, 1 and any kind not listed mean subtract.
enum {
  LX_FLAGS_SUB = 0,
  LX_FLAGS_ADD = 2,
  LX_FLAGS_LOGIC = 3,
  LX_FLAGS_BT = 4,
  LX_FLAGS_FCOM = 5,
  LX_FLAGS_INC = 6,
  LX_FLAGS_DEC = 7,
  LX_FLAGS_EFLAGS = 8,
};

// Condition codes.
enum {
  LX_CC_E,
  LX_CC_NE,
  LX_CC_S,
  LX_CC_NS,
  LX_CC_G,
  LX_CC_GE,
  LX_CC_L,
  LX_CC_LE,
  LX_CC_A,
  LX_CC_AE,
  LX_CC_B,
  LX_CC_BE,
  LX_CC_O,
  LX_CC_NO,
  LX_CC_P,
  LX_CC_NP,
};

// The EFLAGS image of a result: CF, PF, AF, ZF, SF, OF and the always-set bits 1 and 9.
static inline uint32_t vozeva_eflags_image(uint32_t result, uint32_t carry, uint32_t aux, uint32_t overflow) {
  uint32_t low = result & 0xFF;
  low ^= low >> 4;
  low ^= low >> 2;
  low ^= low >> 1;
  uint32_t pf = (~low) & 1;
  return 0x202u | (carry ? 1u : 0u) | (pf << 2) | (aux ? 0x10u : 0u) | (result == 0 ? 0x40u : 0u) |
         (result & 0x80000000u ? 0x80u : 0u) | (overflow ? 0x800u : 0u);
}

// Evaluates condition code cc (LX_CC_*) from the lazy flags. For the x87 compare kind s and o
// are always false, so ns and no are always true, and an unordered result answers as the
// processor's flags after an unordered compare do: a condition and its negation never agree.
static inline int vozeva_cond_of(uint32_t k, uint32_t a, uint32_t b, uint32_t cf, int cc) {
  uint32_t kind = k & 0xFF;
  if (kind == LX_FLAGS_FCOM) {
    int32_t r = (int32_t)a;
    if (r == 2) {
      // Unordered: ZF, PF and CF set, SF and OF clear, as the processor leaves them.
      switch (cc) {
        case LX_CC_E:
        case LX_CC_B:
        case LX_CC_BE:
        case LX_CC_P:
        case LX_CC_NS:
        case LX_CC_NO:
        case LX_CC_GE:
        case LX_CC_LE:
          return 1;
        default:
          return 0;
      }
    }
    switch (cc) {
      case LX_CC_E:
        return r == 0;
      case LX_CC_NE:
        return r != 0;
      case LX_CC_G:
      case LX_CC_A:
        return r > 0;
      case LX_CC_GE:
      case LX_CC_AE:
        return r >= 0;
      case LX_CC_L:
      case LX_CC_B:
        return r < 0;
      case LX_CC_LE:
      case LX_CC_BE:
        return r <= 0;
      case LX_CC_NS:
      case LX_CC_NO:
      case LX_CC_NP:
        return 1;
      default:
        return 0;  // s, o, p
    }
  }
  uint32_t r, c, o;
  uint32_t zf, sf, pf;
  if (kind == LX_FLAGS_EFLAGS) {
    c = a & 1;
    pf = (a >> 2) & 1;
    zf = (a >> 6) & 1;
    sf = (a >> 7) & 1;
    o = (a >> 11) & 1;
  } else {
    switch (kind) {
      case LX_FLAGS_ADD:
      case LX_FLAGS_INC:
        r = a + b;
        c = kind == LX_FLAGS_INC ? (cf != 0) : (r < a);
        o = ((~(a ^ b) & (a ^ r)) >> 31) & 1;
        break;
      case LX_FLAGS_LOGIC:
        r = a & b;
        c = 0;
        o = 0;
        break;
      case LX_FLAGS_BT:
        r = 0;
        c = (a >> (b & 31)) & 1;
        o = 0;
        break;
      default:  // subtract, compare and decrement
        r = a - b;
        c = kind == LX_FLAGS_DEC ? (cf != 0) : (a < b);
        o = (((a ^ b) & (a ^ r)) >> 31) & 1;
        break;
    }
    zf = r == 0;
    sf = r >> 31;
    uint32_t low = (r >> ((k >> 8) & 0xFF)) & 0xFF;
    low ^= low >> 4;
    low ^= low >> 2;
    low ^= low >> 1;
    pf = (~low) & 1;
  }
  switch (cc) {
    case LX_CC_E:
      return zf;
    case LX_CC_NE:
      return !zf;
    case LX_CC_S:
      return sf;
    case LX_CC_NS:
      return !sf;
    case LX_CC_G:
      return !zf && sf == o;
    case LX_CC_GE:
      return sf == o;
    case LX_CC_L:
      return sf != o;
    case LX_CC_LE:
      return zf || sf != o;
    case LX_CC_A:
      return !c && !zf;
    case LX_CC_AE:
      return !c;
    case LX_CC_B:
      return c;
    case LX_CC_BE:
      return c || zf;
    case LX_CC_O:
      return o;
    case LX_CC_NO:
      return !o;
    case LX_CC_P:
      return pf;
    case LX_CC_NP:
      return !pf;
    default:
      return 0;
  }
}

// The condition cc of the current lazy flags.
static inline int vozeva_cond(int cc) {
  return vozeva_cond_of(g_flag_k, g_flag_a, g_flag_b, g_flag_cf, cc);
}

// x87 ring: push a double (and its 64-bit integer shadow, 0 when it did not come from one).
static inline void vozeva_fpush_i64(double v, int64_t shadow) {
  if (g_stp == g_stbuf) vozeva_x87_recentre();
  g_stp -= 1;
  g_sti64p -= 1;
  *g_stp = v;
  *g_sti64p = shadow;
  g_fp_top += 1;
}
static inline void vozeva_fpush(double v) {
  vozeva_fpush_i64(v, 0);
}
// x87 ring: pop st(0).
static inline double vozeva_fpop(void) {
  double v = *g_stp;
  g_stp += 1;
  g_sti64p += 1;
  g_fp_top -= 1;
  if (g_stp >= g_stbuf + LX_X87_HIGH) vozeva_x87_recentre();
  return v;
}

// Rounds to an integral value as the RC bits (10 and 11) of g_fpu_cw say: nearest-even, down,
// up or toward zero.
static inline double vozeva_x87_round(double v) {
  switch ((g_fpu_cw >> 10) & 3) {
    case 0:
#if __has_builtin(__builtin_roundeven)
      return __builtin_roundeven(v);
#else
      // clang before 15 lacks the builtin; rint rounds to nearest even in the default mode.
      return __builtin_rint(v);
#endif
    case 1:
      return __builtin_floor(v);
    case 2:
      return __builtin_ceil(v);
    default:
      return __builtin_trunc(v);
  }
}

// The 64-bit integer a fistp of st(0) stores: the exact shadow when st(0) came from a 64-bit
// integer load and still holds that value, else st(0) rounded by g_fpu_cw. Values out of range
// give the x87 integer indefinite, 0x8000000000000000. Translated code that writes st(i) by any
// other means writes 0 into its shadow.
static inline int64_t vozeva_x87_to_i64(void) {
  double v = g_stp[0];
  int64_t shadow = g_sti64p[0];
  if (shadow != 0 && (double)shadow == v) return shadow;
  double r = vozeva_x87_round(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return INT64_MIN;
  return (int64_t)r;
}

// Loop back edge: counts, and calls the yield hook every 65,536 edges when one is set.
// Generated code writes its registers back before and reloads them after the hook.
static inline void vozeva_backedge(void) {
  g_backedges += 1;
  if (g_backedges > 0xFFFF && vozeva_yield_hook) {
    g_backedges = 0;
    vozeva_yield_hook();
  }
}
#define VOZEVA_BACKEDGE() vozeva_backedge()

// Indirect transfers. The resolution chain of a miss: a thunk goes straight to the import
// lookup; otherwise manual, translated, import, first non-null wins. Only targets inside the
// cacheable ranges enter the site cache, so host thunks are never cached.
static inline lx_native_fn vozeva_resolve(lx_site_cache_t *site, uint32_t target) {
  uint32_t slot = g_icall_trace_idx & 127;
  g_icall_trace[slot] = target;
  g_icall_from[slot] = g_cur_func;
  g_icall_trace_idx += 1;
  g_icall_count += 1;
  if (site->va[0] == target && site->fn[0]) return site->fn[0];
  if (site->va[1] == target && site->fn[1]) return site->fn[1];
  lx_native_fn fn = 0;
  if (vozeva_is_import && vozeva_is_import(target)) {
    fn = vozeva_lookup_import(target);
  } else {
    fn = vozeva_lookup_manual(target);
    if (!fn) fn = vozeva_lookup(target);
    if (!fn) fn = vozeva_lookup_import(target);
  }
  // The trampolines are never cached: they act on t_import_va, which only the chain sets.
  if (fn && fn != import_trampoline && fn != bad_dispatch_trampoline &&
      (target - g_vozeva_site_lo < g_vozeva_site_hi - g_vozeva_site_lo ||
       target - g_vozeva_fixed_lo < g_vozeva_fixed_span)) {
    site->va[1] = site->va[0];
    site->fn[1] = site->fn[0];
    site->va[0] = target;
    site->fn[0] = fn;
  }
  return fn;
}

// Reports an unresolved indirect transfer (the host's chain never gives one).
void vozeva_unresolved(const char *what, uint32_t target, uint32_t from);

// Indirect call with all state written back: pushes the marker, calls, and sets g_cur_func back
// to `self`. An unresolved target leaves the stack alone and sets eax to 0.
static inline void vozeva_icall(lx_site_cache_t *site, uint32_t target, uint32_t self) {
  lx_native_fn fn = vozeva_resolve(site, target);
  if (!fn) {
    vozeva_unresolved("ICALL", target, g_cur_func);
    g_eax = 0;
    return;
  }
  g_esp -= 4;
  vz_wr32(g_esp, LX_RETURN_MARKER);
  fn();
  g_cur_func = self;
}

// Indirect tail transfer with all state written back: the target returns with the caller's
// return slot. The caller returns natively right after.
static inline void vozeva_itail(lx_site_cache_t *site, uint32_t target) {
  lx_native_fn fn = vozeva_resolve(site, target);
  if (!fn) {
    if (target != LX_RETURN_MARKER) vozeva_unresolved("ITAIL", target, g_cur_func);
    return;
  }
  fn();
}

#ifdef __cplusplus
}
#endif
