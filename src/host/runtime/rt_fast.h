// Hot paths shared inside the runtime: the page map and the thunk table, read without locks.
// Only the runtime's own sources include this.
#pragma once

#include <stdint.h>

#include "gm_memory.h"
#include "ht_thunk.h"

// One thunk record; written once, before the count that makes it visible is raised.
struct ht_thunk_t {
  const char *name;
  hle_fn_t callback;
  void *user;
  uint32_t argc;
  uint32_t kind;
};

extern uint8_t *gm_window;      // the guest window, null when absent
extern uint8_t *gm_page_state;  // one byte per 4 KiB page: GM_NONE, GM_READ, GM_READWRITE
extern ht_thunk_t *ht_records;
extern uint32_t ht_record_count;

// gm_ptr_checked: page indices straight from the guest address.
static inline void *rt_ptr_checked(uint32_t address, uint32_t length, int write) {
  uint8_t *base = gm_window;
  if (!base || (uint64_t)address + length > 0x100000000ull) return 0;
  // A length of 0 asks for the page of address.
  if (!gm_pages_allow(gm_page_state, address, length ? length : 1, write ? GM_READWRITE : GM_READ)) return 0;
  return base + address;
}

// The record of a registered thunk, null for any other address.
static inline const ht_thunk_t *rt_thunk(uint32_t address) {
  uint32_t off = address - HT_THUNK_BASE;
  if (off >= (uint32_t)HT_MAX_THUNKS * 16 || (off & 15)) return 0;
  ht_thunk_t *table = __atomic_load_n(&ht_records, __ATOMIC_ACQUIRE);
  if (!table || off / 16 >= __atomic_load_n(&ht_record_count, __ATOMIC_ACQUIRE)) return 0;
  return &table[off / 16];
}

// ht_invoke_ex on a record: arguments from above the return slot, callback, stack cleanup.
static inline int rt_thunk_invoke(const ht_thunk_t *t, uint32_t *esp, uint32_t this_value, uint32_t *eax,
                                  uint32_t *edx) {
  if (!t || !esp) return 0;
  uint32_t block[HT_MAX_ARGS + 1] = {0};
  uint32_t *args = block;
  const uint32_t n = t->argc;
  if (t->kind == HT_THISCALL) {
    block[0] = this_value;
    args = block + 1;
  }
  if (t->kind != HT_RAW && n > 0) {
    const uint8_t *src = (const uint8_t *)rt_ptr_checked(*esp + 4, 4 * n, 0);
    if (!src || (uint64_t)*esp + 4 + 4 * n > 0x100000000ull) return 0;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t v;
      __builtin_memcpy(&v, src + 4 * i, 4);
      args[i] = v;
    }
  }
  uint64_t r = t->callback(t->kind == HT_RAW ? 0 : block, t->user);
  if (eax) *eax = (uint32_t)r;
  if (edx) *edx = (uint32_t)(r >> 32);
  *esp += t->kind == HT_CDECL ? 4 : 4 + 4 * n;
  return 1;
}
