// The runtime's start-up and exit: the guest cells, the command line, the initialiser and exit
// lists, the guest memory helpers the other sources share, and the installed services.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_contract.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "msvcrt_internal.h"

namespace {

// The defaults: no custom level, no guarded saves, no HD previews.
int no_level_active() {
  // The 0 keeps allocate from passing a failed allocation on to level_allocation_failed.
  return 0;
}
int no_world_needs(const char *) {
  return 0;
}
const char *no_level_text() {
  return "";
}
void no_allocation_report(const char *, uint32_t, uint32_t) {}
int no_save_begin(const char *, char *, size_t) {
  return 0;
}
int no_save_end(const char *, const char *, char *reason, size_t capacity) {
  // The text is cut to the capacity and terminated; a null or zero-sized buffer is left alone.
  if (reason && capacity) std::snprintf(reason, capacity, "no save gate");
  return 0;
}
int no_save_spare(const char *, unsigned, char *, size_t) {
  return 0;
}
void no_save_not_made(const char *) {}
void no_file_created(const char *) {}
void no_file_finished(const char *, int32_t) {}
void guest_exit_process(uint32_t code);

// Values go to members by position, so their order must follow msvcrt_services_t.
// hle_msvcrt_set_services builds the same defaults again, and the two lists must stay equal.
msvcrt_services_t s_services = {no_level_active,      no_world_needs,  no_level_text,    no_level_text,
                                no_allocation_report, no_save_begin,   no_save_end,      no_save_spare,
                                no_save_not_made,     no_file_created, no_file_finished, guest_exit_process};

// State of one run, cleared by init and shutdown. Addresses in it are guest addresses, and 0 means
// that there is none.
struct Core {
  uint32_t atexit[MSVCRT_MAX_ATEXIT];
  uint32_t natexit;
  // Each cell is the address of a guest variable, not its value.
  uint32_t fmode_cell, commode_cell, errno_cell, adjust_fdiv_cell, acmdln_cell;
  uint32_t cmdline;
} s;

// The guest's own ExitProcess, bound the way an import of it would be; it ends the run.
void guest_exit_process(uint32_t code) {
  const uint32_t thunk = hle_resolve("kernel32.dll", "ExitProcess", 0);
  // Without a thunk there is no guest call to end the run, so the host stops it with the same exit
  // code.
  if (!thunk) lx_abort(LX_STOP_EXIT, code, "exit: no ExitProcess to call");
  lx_call_guest(thunk, LX_STDCALL, 1, &code, 0, nullptr);
}

uint32_t make_cell(uint32_t value) {
  const uint32_t cell = gm_heap_alloc(8, 1);
  if (cell) c_write32(cell, value);
  return cell;
}

// Appends fn to the exit list: fn, or 0 when the list is full.
uint32_t add_exit(uint32_t fn) {
  // The 0 goes back to the guest as the failure answer of _onexit.
  if (s.natexit >= MSVCRT_MAX_ATEXIT) return 0;
  s.atexit[s.natexit++] = fn;
  return fn;
}

// Tracing and the once-only warnings outlive a run.
bool s_trace = false;
uint32_t s_unhandled = 0;
constexpr int kWarnKinds = 32;
char s_warned[kWarnKinds][64];
int s_warned_count = 0;

}  // namespace

const msvcrt_services_t &c_services() {
  return s_services;
}

bool c_tracing() {
  return s_trace;
}

void c_unhandled(const char *text) {
  ++s_unhandled;
  for (int i = 0; i < s_warned_count; ++i)
    if (std::strncmp(s_warned[i], text, sizeof s_warned[i] - 1) == 0) return;
  if (s_warned_count < kWarnKinds) std::snprintf(s_warned[s_warned_count++], sizeof s_warned[0], "%s", text);
  lx_log("msvcrt", "%s (warned once)", text);
}

const char *c_str(uint32_t va) {
  return va ? gp_string(va, MSVCRT_STRING_LIMIT) : nullptr;
}

// Address 0 is refused here, before the range and access check.
uint8_t *c_buf(uint32_t va, uint32_t length, int write) {
  if (!va) return nullptr;
  return static_cast<uint8_t *>(gm_ptr_checked(va, length, write));
}

// On failure the answer is 0 and the output keeps its old value.
int c_read32(uint32_t va, uint32_t *out) {
  const uint8_t *p = c_buf(va, 4, 0);
  if (!p) return 0;
  std::memcpy(out, p, 4);
  return 1;
}

int c_write32(uint32_t va, uint32_t value) {
  uint8_t *p = c_buf(va, 4, 1);
  if (!p) return 0;
  std::memcpy(p, &value, 4);
  return 1;
}

uint32_t c_heap_string(const char *text) {
  const size_t length = std::strlen(text);
  const uint32_t block = gm_heap_alloc(static_cast<uint32_t>(length + 1), 0);
  if (!block) return 0;
  // A guest address is an offset from gm_base. The terminator is copied too, hence length + 1.
  std::memcpy(gm_base() + block, text, length + 1);
  return block;
}

// Goes through the service table, so an installed exit_process replaces the guest's ExitProcess.
void c_exit_process(uint32_t code) {
  c_services().exit_process(code);
}

extern "C" {

void hle_msvcrt_set_trace(int on) {
  s_trace = on != 0;
}
uint32_t hle_msvcrt_unhandled_count(void) {
  return s_unhandled;
}

void hle_msvcrt_set_services(const msvcrt_services_t *services) {
  const msvcrt_services_t defaults = {no_level_active, no_world_needs,       no_level_text,
                                      no_level_text,   no_allocation_report, no_save_begin,
                                      no_save_end,     no_save_spare,        no_save_not_made,
                                      no_file_created, no_file_finished,     guest_exit_process};
  // Starting from the defaults means that a null member, or a null table, restores the default and
  // doesn't keep an earlier service.
  s_services = defaults;
  if (!services) return;
  if (services->level_active) s_services.level_active = services->level_active;
  if (services->level_world_needs) s_services.level_world_needs = services->level_world_needs;
  if (services->level_scene) s_services.level_scene = services->level_scene;
  if (services->level_package) s_services.level_package = services->level_package;
  if (services->level_allocation_failed)
    s_services.level_allocation_failed = services->level_allocation_failed;
  if (services->save_begin) s_services.save_begin = services->save_begin;
  if (services->save_end) s_services.save_end = services->save_end;
  if (services->save_spare) s_services.save_spare = services->save_spare;
  if (services->save_not_made) s_services.save_not_made = services->save_not_made;
  if (services->file_created) s_services.file_created = services->file_created;
  if (services->file_finished) s_services.file_finished = services->file_finished;
  if (services->exit_process) s_services.exit_process = services->exit_process;
}

// The order matters: the old state is cleared before new cells are made, the command line exists
// before _acmdln's cell takes its address, and the I/O side is set up before its data addresses
// are exported.
void hle_msvcrt_init(const char *module_name) {
  s = Core{};
  msvcrt_core_reset();
  s.fmode_cell = make_cell(0);
  s.commode_cell = make_cell(0);
  s.errno_cell = make_cell(0);
  s.adjust_fdiv_cell = make_cell(0);
  s.cmdline = c_heap_string(module_name ? module_name : "");
  hle_msvcrt_io_init();
  s.acmdln_cell = make_cell(s.cmdline);
  // _acmdln is a pointer variable, so the export is the cell's address and the cell holds the
  // string's address.
  hle_set_data_export("_acmdln", s.acmdln_cell);
  hle_set_data_export("_adjust_fdiv", s.adjust_fdiv_cell);
  hle_set_data_export("_iob", hle_msvcrt_io_data("_iob"));
  hle_set_data_export("__pioinfo", hle_msvcrt_io_data("__pioinfo"));
  hle_set_data_export("__badioinfo", hle_msvcrt_io_data("__badioinfo"));
}

void hle_msvcrt_shutdown(void) {
  msvcrt_io_shutdown();
  // The exports are withdrawn so that no later lookup gets an address from the ended run.
  for (const char *name : {"_acmdln", "_adjust_fdiv", "_iob", "__pioinfo", "__badioinfo"})
    hle_set_data_export(name, 0);
  s = Core{};
}

// Names other than the two kept here are left to the I/O data.
uint32_t hle_msvcrt_data(const char *name) {
  if (!name) return 0;
  if (std::strcmp(name, "_acmdln") == 0) return s.acmdln_cell;
  if (std::strcmp(name, "_adjust_fdiv") == 0) return s.adjust_fdiv_cell;
  return hle_msvcrt_io_data(name);
}

// ---- Start-up rows ----

uint64_t m___set_app_type(const uint32_t *, void *) {
  return 0;
}
uint64_t m___setusermatherr(const uint32_t *, void *) {
  return 0;
}
uint64_t m___p__fmode(const uint32_t *, void *) {
  return s.fmode_cell;
}
uint64_t m___p__commode(const uint32_t *, void *) {
  return s.commode_cell;
}
// Returns the address of errno, which the guest reads or writes itself.
uint64_t m__errno(const uint32_t *, void *) {
  return s.errno_cell;
}
// Answers 0, the C result for a variable that isn't set, whatever the name.
uint64_t m_getenv(const uint32_t *, void *) {
  return 0;
}

uint64_t m___getmainargs(const uint32_t *args, void *) {
  const uint32_t argv = gm_heap_alloc(16, 1);
  const uint32_t envp = gm_heap_alloc(16, 1);
  const uint32_t name = c_heap_string("C:\\dravholt.exe");
  // If either array is lacking, whatever was allocated is given back and the guest gets -1 with
  // its outputs untouched.
  if (!argv || !envp) {
    if (argv) gm_heap_free(argv);
    if (envp) gm_heap_free(envp);
    if (name) gm_heap_free(name);
    return hle_result(0xFFFFFFFFu, 0);
  }
  c_write32(argv, name);
  // The guest sees one argument, the program name in argv[0]; the remaining two parameters are not
  // read.
  c_write32(args[0], 1);
  c_write32(args[1], argv);
  c_write32(args[2], envp);
  return 0;
}

// The table runs from args[0] up to but not including args[1], in 4-byte slots. Zero or unreadable
// slots are skipped.
uint64_t m__initterm(const uint32_t *args, void *) {
  // Slots are read one at a time: an initialiser may fill later slots of the same table.
  for (uint32_t slot = args[0]; slot < args[1]; slot += 4) {
    uint32_t fn = 0;
    if (c_read32(slot, &fn) && fn) lx_call_guest(fn, LX_CDECL, 0, nullptr, 0, nullptr);
  }
  return 0;
}

uint64_t m__onexit(const uint32_t *args, void *) {
  return add_exit(args[0]);
}
// The table pointers in the other two arguments aren't used; the function joins the same list as
// _onexit's.
uint64_t m___dllonexit(const uint32_t *args, void *) {
  return add_exit(args[0]);
}

uint64_t m_exit(const uint32_t *args, void *) {
  while (s.natexit > 0) {
    // Handlers run last registered first: A then B runs B, then A. Lowering the count before the
    // call keeps a handler that calls exit from being run again, and one registered meanwhile runs
    // next.
    const uint32_t fn = s.atexit[--s.natexit];
    if (fn) lx_call_guest(fn, LX_CDECL, 0, nullptr, 0, nullptr);
  }
  c_exit_process(args[0]);
  return 0;
}

// Unlike exit, this leaves the registered handlers uncalled.
uint64_t m__exit(const uint32_t *args, void *) {
  c_exit_process(args[0]);
  return 0;
}

// ---- Memory ----

namespace {
uint32_t allocate(uint32_t size, const char *what) {
  // A request for 0 bytes takes 1, so it can still return a real block; the failure report below
  // gets the size originally asked for.
  const uint32_t block = gm_heap_alloc(size ? size : 1, 0);
  if (!block && c_services().level_active()) c_services().level_allocation_failed(what, 0, size);
  return block;
}
}  // namespace

uint64_t m_malloc(const uint32_t *args, void *) {
  return allocate(args[0], "malloc");
}
// A failed new returns 0 like malloc, with no handler called.
uint64_t m_operator_new(const uint32_t *args, void *) {
  return allocate(args[0], "operator new");
}

// free(NULL) is a no-op in C; the heap would count it as a refused free.
uint64_t m_free(const uint32_t *args, void *) {
  if (args[0]) gm_heap_free(args[0]);
  return 0;
}
uint64_t m_operator_delete(const uint32_t *args, void *) {
  return m_free(args, nullptr);
}
uint64_t m__msize(const uint32_t *args, void *) {
  return gm_heap_size(args[0]);
}
// The handler isn't kept; 0 tells the guest that none was installed before.
uint64_t m_set_new_handler(const uint32_t *, void *) {
  return 0;
}
uint64_t m__set_new_mode(const uint32_t *, void *) {
  return 0;
}

}  // extern "C"
