// Hand-written guest functions in the shape the translator gives them, so tests read like the
// guest code they stand for. Each macro does exactly what the contract asks of generated code.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

// Entry: registers into locals, the function's own guest address into g_cur_func.
#define GUEST_BEGIN(self_va)                                                                          \
  uint32_t eax = g_eax, ecx = g_ecx, edx = g_edx, ebx = g_ebx, esp = g_esp, ebp = g_ebp, esi = g_esi, \
           edi = g_edi;                                                                               \
  const uint32_t guest_self = (self_va);                                                              \
  g_cur_func = guest_self

#define GUEST_WRITEBACK() \
  (g_eax = eax, g_ecx = ecx, g_edx = edx, g_ebx = ebx, g_esp = esp, g_ebp = ebp, g_esi = esi, g_edi = edi)
#define GUEST_RELOAD() \
  (eax = g_eax, ecx = g_ecx, edx = g_edx, ebx = g_ebx, esp = g_esp, ebp = g_ebp, esi = g_esi, edi = g_edi)

// The i-th stack argument at entry (above the return slot).
#define GUEST_ARG(i) vz_rd32(esp + 4 + 4 * (i))
#define GUEST_PUSH(v)                                                           \
  do {                                                                          \
    uint32_t pushed_ = (uint32_t)(v); /* read before esp moves, as push does */ \
    esp -= 4;                                                                   \
    vz_wr32(esp, pushed_);                                                      \
  } while (0)

// Direct call: marker, write back, call, reload, own address back into g_cur_func.
#define GUEST_CALL(fn)              \
  do {                              \
    esp -= 4;                       \
    vz_wr32(esp, LX_RETURN_MARKER); \
    GUEST_WRITEBACK();              \
    fn();                           \
    GUEST_RELOAD();                 \
    g_cur_func = guest_self;        \
  } while (0)

// Indirect call through a site cache.
#define GUEST_ICALL(site, target)                \
  do {                                           \
    GUEST_WRITEBACK();                           \
    vozeva_icall(&(site), (target), guest_self); \
    GUEST_RELOAD();                              \
  } while (0)

// Indirect tail transfer: the target returns with this function's return slot.
#define GUEST_ITAIL(site, target)    \
  do {                               \
    GUEST_WRITEBACK();               \
    vozeva_itail(&(site), (target)); \
    return;                          \
  } while (0)

// ret n
#define GUEST_RET(n)   \
  do {                 \
    esp += 4 + (n);    \
    GUEST_WRITEBACK(); \
    return;            \
  } while (0)
