// One row of the import binding: which host function answers one export of an emulated DLL.
// Each emulated DLL keeps a table of these rows; the binding searches the tables in a fixed
// order and registers one host thunk per bound row.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A host function answering a guest call. `args` points to the call's 32-bit arguments, copied
// from the guest stack in order (for a thiscall slot 0 is this); it is null for a raw row.
// `user` is the row's or thunk's user value. The result carries the guest's eax in the low and
// edx in the high 32 bits. Failures are reported the Windows way (last error, failure value).
typedef uint64_t (*hle_fn_t)(const uint32_t *args, void *user);

// Calling conventions of a row.
enum {
  HLE_CALLEE_POPS = 0,  // stdcall: the callee pops the return slot and the arguments
  HLE_CALLER_POPS = 1,  // cdecl: the callee pops the return slot only
  HLE_RAW = 3,          // the host function works on the guest machine state itself
};

// Argument count of a variadic export: the most arguments a host function may read.
enum { HLE_VARIADIC_ARGS = 16 };

typedef struct hle_entry_t {
  const char *dll;   // DLL name in lower case, "kernel32.dll"
  const char *name;  // export name, or "#" and the decimal ordinal ("#12")
  hle_fn_t fn;       // the host function; null marks an export not written yet
  uint32_t argc;     // 32-bit arguments taken from the guest stack, 0..16 (16 for variadic)
  uint32_t conv;     // HLE_CALLEE_POPS, HLE_CALLER_POPS or HLE_RAW
} hle_entry_t;

// Splits a host function's result into the guest's eax and edx.
static inline uint64_t hle_result(uint32_t eax, uint32_t edx) {
  return (uint64_t)eax | ((uint64_t)edx << 32);
}

#ifdef __cplusplus
}
#endif
