/*
 * Turns each import of the guest program into an address it can call or read, and starts and stops
 * the emulated DLLs around a run. hle_resolve does the binding: it searches the providers' row
 * tables through hle_find_import, has a thunk registered for the host function, and falls back to
 * a thunk that stops the run by the import's name. GetProcAddress takes the same path at run time
 * through pseudo module handles. The shared state s outlives a run, because thunks keep pointers
 * to the texts stored in it.
 */
#include "hle_binding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ddraw.h"
#include "dsound.h"
#include "gdi32.h"
#include "gm_memory.h"
#include "hle_rows.h"
#include "ht_thunk.h"
#include "kernel32.h"
#include "lx_contract.h"
#include "lx_log.h"
#include "lx_modules.h"
#include "lx_spine.h"
#include "lx_thread.h"
#include "lz32.h"
#include "msvcrt.h"
#include "stream_vfile.h"
#include "smackw32.h"
#include "user32.h"

namespace {

constexpr uint32_t kModuleHandleBase = 0x7FF00000u;
// Caps the distinct texts for the whole process, since entries are not dropped between runs.
constexpr uint32_t kMaxSeen = 512;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorProcNotFound = 127;

using provider_fn = const hle_entry_t *(*)(uint32_t *count);
// Order matters: hle_find returns the first match, and hle_entry_at numbers the rows in this
// order.
constexpr provider_fn k_providers[] = {
    kernel32_table,     hle_msvcrt_table,    hle_msvcrt_io_table, hle_user32_table,
    hle_advapi32_table, hle_processor_table, hle_gdi32_table,     hle_dsound_table,
    hle_ddraw_table,    hle_lz32_table,      hle_smack_table,
};

// A name's position fixes its pseudo handle: gdi32.dll at index 2 is 0x7FF02000. Names must be
// lower case, as lookups lower-case only their input.
constexpr const char *k_known_modules[] = {
    "kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll",  "ddraw.dll", "dsound.dll",
    "winmm.dll",    "msvcrt.dll", "smackw32.dll", "processor.dll", "lz32.dll",
};
constexpr uint32_t k_known_count = sizeof k_known_modules / sizeof k_known_modules[0];

// Stack use of the logged stubs of permissive mode, for imports that may have no row.
struct Signature {
  // Both are compared exactly, so the DLL name must be lower case.
  const char *dll, *name;
  uint32_t argc, convention;
};
constexpr Signature k_signatures[] = {
    {"user32.dll", "IsDlgButtonChecked", 2, 0}, {"user32.dll", "SetDlgItemTextA", 3, 0},
    {"user32.dll", "EnableWindow", 2, 0},       {"user32.dll", "CheckDlgButton", 3, 0},
    {"user32.dll", "GetDlgItem", 2, 0},         {"user32.dll", "RemovePropA", 2, 0},
    {"user32.dll", "GetPropA", 2, 0},           {"user32.dll", "SetPropA", 3, 0},
    {"user32.dll", "EndDialog", 2, 0},          {"user32.dll", "CreateDialogIndirectParamA", 5, 0},
    {"user32.dll", "CreateDialogParamA", 5, 0}, {"user32.dll", "DialogBoxParamA", 5, 0},
    {"winmm.dll", "joyGetPosEx", 2, 0},         {"kernel32.dll", "WinExec", 2, 0},
};

// Process-wide bookkeeping; outlives one run (the texts name live thunks).
struct State {
  dvh_vpath *vpath = nullptr;
  uint32_t image_base = 0;
  char module_file[260] = {};
  // Owned copies that are not freed: thunks hold these pointers as their user argument, and
  // count_missing compares them by address.
  char *seen[kMaxSeen] = {};
  // Holds the run number plus one, so 0 means not counted yet.
  uint32_t seen_run[kMaxSeen] = {};  // the run that last counted the text as missing
  uint32_t seen_count = 0;
  uint32_t run = 0;      // hle_init calls so far
  uint32_t missing = 0;  // distinct missing imports bound in this run
  // Counts every stub binding, repeats included; unlike missing, hle_init does not reset it.
  uint32_t stubbed = 0;
  int permissive = 0;
  hle_exit_handler_t exit_handler = nullptr;
  struct {
    const char *name;
    // 0 until hle_set_data_export registers the variable; hle_resolve skips such entries.
    uint32_t address;
  } data[5] = {{"_acmdln", 0}, {"_adjust_fdiv", 0}, {"_iob", 0}, {"__pioinfo", 0}, {"__badioinfo", 0}};
} s;

// Last error for host threads that have no current guest thread to store it in.
thread_local uint32_t t_last_error_unattached = 0;

// Lower-cases ASCII letters only, whatever the locale, and cuts the result to capacity - 1
// characters. capacity must be at least 1 for the terminator.
void lower_copy(const char *in, char *out, size_t capacity) {
  size_t i = 0;
  for (; in[i] && i + 1 < capacity; ++i) out[i] = (in[i] >= 'A' && in[i] <= 'Z') ? char(in[i] + 32) : in[i];
  out[i] = 0;
}

// Returns the stored pointer and not the argument, so one text keeps one address.
const char *find_seen(const char *text) {
  for (uint32_t i = 0; i < s.seen_count; ++i)
    if (std::strcmp(s.seen[i], text) == 0) return s.seen[i];
  return nullptr;
}

// Counts a kept text's missing import once per run, however often it is bound: a second run in
// the process counts its own missing imports even when the first bound the same ones.
void count_missing(const char *kept) {
  for (uint32_t i = 0; i < s.seen_count; ++i)
    if (s.seen[i] == kept) {
      // The plus one keeps even run 0, before the first hle_init, distinct from the zero-filled
      // array.
      if (s.seen_run[i] != s.run + 1) {
        s.seen_run[i] = s.run + 1;
        ++s.missing;
      }
      return;
    }
}

// Keeps a copy of the import's text; null when the list is full or no memory is left.
const char *remember(const char *text) {
  if (s.seen_count >= kMaxSeen) return nullptr;
  char *copy = strdup(text);
  if (!copy) return nullptr;
  s.seen[s.seen_count++] = copy;
  return copy;
}

// A missing import stops the calling guest thread by the import's name; the game's own
// ExitProcess codes go through the exit handler untouched, so the two never mix.
uint64_t missing_import(const uint32_t *, void *user) {
  const char *text = static_cast<const char *>(user);
  lx_log("hle", "Linux HLE missing: %s (guest EIP 0x%08X)", text, g_cur_func);
  // With no current guest thread there is none to stop, so the whole process exits with status 5.
  if (lx_thread_current()) lx_abort(LX_STOP_MISSING, lx_current_import_va(), text);
  std::exit(5);
}

uint64_t diagnostic_stub(const uint32_t *, void *user) {
  lx_log("hle", "Linux HLE diagnostic stub returned 0: %s (guest EIP 0x%08X)",
         static_cast<const char *>(user), g_cur_func);
  return 0;
}

void stream_log(const char *text) {
  lx_log("Linux STREAM", "%s", text);
}

// Conventions other than caller-pops and raw become stdcall.
uint32_t kind_of(uint32_t convention) {
  return convention == HLE_CALLER_POPS ? HT_CDECL : convention == HLE_RAW ? HT_RAW : HT_STDCALL;
}

}  // namespace

extern "C" {

void hle_init(dvh_vpath *vpath, uint32_t image_base, const char *module_file_name) {
  s.vpath = vpath;
  s.image_base = image_base;
  // A new run number makes count_missing count texts kept from earlier runs again.
  ++s.run;
  s.missing = 0;
  std::snprintf(s.module_file, sizeof s.module_file, "%s", module_file_name ? module_file_name : "");
  hle_kernel32_init();
  hle_msvcrt_init("C:\\dravholt.exe");
  lx_screen_reset();
  hle_user32_init();
  hle_gdi32_init();
  hle_ddraw_init();
  stream_catalog_init(stream_log);
  hle_smack_init();
}

void hle_shutdown(void) {
  hle_kernel32_shutdown();
  hle_user32_shutdown();
  hle_gdi32_shutdown();
  hle_ddraw_shutdown();
  // The videos' mixer streams go before the DirectSound device's mixer.
  hle_smack_shutdown();
  hle_dsound_shutdown();
  hle_msvcrt_shutdown();
  hle_lz32_shutdown();
  // Cleared last, so hle_vpath still answers while the DLLs shut down.
  s.vpath = nullptr;
}

dvh_vpath *hle_vpath(void) {
  return s.vpath;
}
uint32_t hle_image_base(void) {
  return s.image_base;
}
const char *hle_module_file_name(void) {
  return s.module_file;
}

const hle_entry_t *hle_find(const char *dll, const char *name) {
  if (!dll || !name) return nullptr;
  char lower[64];
  lower_copy(dll, lower, sizeof lower);
  for (provider_fn provider : k_providers) {
    uint32_t count = 0;
    const hle_entry_t *rows = provider(&count);
    for (uint32_t i = 0; i < count; ++i)
      if (std::strcmp(rows[i].dll, lower) == 0 && std::strcmp(rows[i].name, name) == 0) return &rows[i];
  }
  return nullptr;
}

const hle_entry_t *hle_find_import(const char *dll, const char *name, uint32_t ordinal) {
  if (name) return hle_find(dll, name);
  char by_ordinal[16];
  // Only the low 16 bits count: ordinal 0x10005 looks up "#5".
  std::snprintf(by_ordinal, sizeof by_ordinal, "#%u", ordinal & 0xFFFF);
  return hle_find(dll, by_ordinal);
}

uint32_t hle_entry_count(void) {
  uint32_t total = 0;
  for (provider_fn provider : k_providers) {
    uint32_t count = 0;
    provider(&count);
    total += count;
  }
  return total;
}

const hle_entry_t *hle_entry_at(uint32_t index) {
  for (provider_fn provider : k_providers) {
    uint32_t count = 0;
    const hle_entry_t *rows = provider(&count);
    // Each table's count is taken off until the index falls inside one: with tables of 3 and 2
    // rows, index 4 becomes 1, the second table's second row.
    if (index < count) return &rows[index];
    index -= count;
  }
  return nullptr;
}

uint32_t hle_resolve(const char *dll, const char *name, uint32_t ordinal) {
  if (!dll) return 0;
  char lower[64];
  lower_copy(dll, lower, sizeof lower);
  const hle_entry_t *row = hle_find_import(dll, name, ordinal);

  uint32_t address = 0;
  // A translated module's export wins over a host row; a zero address falls through to the rows.
  if (lx_module_resolve(dll, name, ordinal, &address) && address) return address;

  // A row without a host function is an export not written yet: it takes the missing path.
  if (row && row->fn) return ht_register(row->name, row->fn, row->argc, kind_of(row->conv), nullptr);

  // Data exports are variables, so the guest gets their address itself and not a thunk. One not
  // yet registered goes on to the missing path.
  if (name && std::strcmp(lower, "msvcrt.dll") == 0)
    for (const auto &d : s.data)
      if (d.address && std::strcmp(d.name, name) == 0) return d.address;

  char text[160];
  if (name)
    std::snprintf(text, sizeof text, "%s!%s", lower, name);
  else
    std::snprintf(text, sizeof text, "%s!#%u", lower, ordinal & 0xFFFF);

  uint32_t argc = 0, convention = 0;
  // A stub returns to the guest, so its stack use must be known; imports by ordinal or without a
  // signature take the stopping thunk instead.
  if (s.permissive && name && hle_signature(lower, name, &argc, &convention)) {
    const char *kept = find_seen(text);
    if (!kept) kept = remember(text);
    if (!kept) return 0;
    ++s.stubbed;
    return ht_register(kept, diagnostic_stub, argc, kind_of(convention), const_cast<char *>(kept));
  }
  const char *kept = find_seen(text);
  if (!kept) kept = remember(text);
  if (!kept) return 0;
  count_missing(kept);
  // The argument count can be 0 because missing_import does not return, so no stack cleanup
  // follows.
  return ht_register(kept, missing_import, 0, HT_STDCALL, const_cast<char *>(kept));
}

uint32_t hle_missing_count(void) {
  return s.missing;
}
uint32_t hle_stubbed_count(void) {
  return s.stubbed;
}
void hle_set_permissive(int on) {
  s.permissive = on;
}

int hle_signature(const char *dll, const char *name, uint32_t *argc, uint32_t *convention) {
  if (!dll || !name) return 0;
  // A name with a binding row takes the row's stack use.
  if (const hle_entry_t *row = hle_find(dll, name)) {
    // Either output pointer may be null when the caller does not need that value.
    if (argc) *argc = row->argc;
    if (convention) *convention = row->conv;
    return 1;
  }
  for (const Signature &sig : k_signatures)
    if (std::strcmp(sig.dll, dll) == 0 && std::strcmp(sig.name, name) == 0) {
      if (argc) *argc = sig.argc;
      if (convention) *convention = sig.convention;
      return 1;
    }
  return 0;
}

void hle_set_exit_handler(hle_exit_handler_t handler) {
  s.exit_handler = handler;
}
hle_exit_handler_t hle_exit_handler(void) {
  return s.exit_handler;
}

void hle_set_last_error(uint32_t code) {
  if (lx_thread_t *t = lx_thread_current())
    t->last_error = code;
  else
    t_last_error_unattached = code;
}

uint32_t hle_last_error(void) {
  const lx_thread_t *t = lx_thread_current();
  return t ? t->last_error : t_last_error_unattached;
}

uint32_t hle_module_handle(const char *dll) {
  if (!dll) return 0;
  char lower[64];
  lower_copy(dll, lower, sizeof lower);
  for (uint32_t i = 0; i < k_known_count; ++i)
    if (std::strcmp(k_known_modules[i], lower) == 0) return kModuleHandleBase + 0x1000 * i;
  return 0;
}

const char *hle_module_name(uint32_t handle) {
  // The subtraction below is unsigned, so smaller handles are refused first; the low 12 bits must
  // be zero. 0x7FF0B000 gives index 11, past the last name, and returns null.
  if (handle < kModuleHandleBase || (handle & 0xFFF)) return nullptr;
  const uint32_t index = (handle - kModuleHandleBase) / 0x1000;
  return index < k_known_count ? k_known_modules[index] : nullptr;
}

// Names not in s.data are ignored. Only later hle_resolve calls see the new address.
void hle_set_data_export(const char *name, uint32_t address) {
  for (auto &d : s.data)
    if (std::strcmp(d.name, name) == 0) d.address = address;
}

uint64_t k_GetProcAddress(const uint32_t *args, void *) {
  const uint32_t module = args[0], what = args[1];
  lx_module_t *translated = lx_module_by_base(module);
  // Win32 passes an ordinal in place of the name pointer when the value fits in 16 bits. Only
  // translated modules answer ordinals here; pseudo handles fail with an invalid parameter error.
  if (what <= 0xFFFF) {
    if (!translated) {
      hle_set_last_error(kErrorInvalidParameter);
      return 0;
    }
    const uint32_t address = lx_module_export(translated, nullptr, what);
    if (!address) hle_set_last_error(kErrorProcNotFound);
    return address;
  }
  const char *name = gp_string(what, 1024);
  if (translated) {
    const uint32_t address = name ? lx_module_export(translated, name, 0) : 0;
    if (!address) hle_set_last_error(kErrorProcNotFound);
    return address;
  }
  const char *known = hle_module_name(module);
  if (!name || !known) {
    hle_set_last_error(kErrorInvalidParameter);
    return 0;
  }
  // A name without a row still yields a nonzero address, normally the stopping thunk, so the guest
  // fails when it calls the function and not at this lookup.
  return hle_resolve(known, name, 0);
}

}  // extern "C"
