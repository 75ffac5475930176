// Everything reachable from the signal handler uses static buffers and async-signal-safe calls
// only (write, mincore, process_vm_readv, raise, backtrace after it was warmed up).
#include "lx_crash.h"

#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_contract.h"
#include "dvh_log_text.h"
#include "dvh_settings.h"  // dvh_write_all
#include "lx_crash_internal.h"
#include "lx_log.h"

namespace {

constexpr int kTextSize = 4096;  // each text holds at most 4095 characters
// The scan reads 1024 words of 8 bytes, 8 KiB of stack.
constexpr int kScanWords = 1024;
constexpr int kMaxStackFrames = 40;
constexpr int kMaxBacktrace = 48;
constexpr size_t kAltStackSize = 65536;

struct Text {
  char data[kTextSize];
  int length;
};

// Static, so a report needs neither the heap nor a large stack frame. The next report overwrites
// them, and the text accessors return pointers into them.
Text g_report;
Text g_stack;
uint64_t g_stack_words[kScanWords];

std::atomic<uint64_t> g_load_base{0};
std::atomic<uint64_t> g_code_start{0};
std::atomic<uint64_t> g_code_end{0};
std::atomic<uint32_t> g_last_import{0};
std::atomic<int32_t> g_present_stage{0};
std::atomic<int32_t> g_audio_stage{0};
std::atomic<lx_crash_guard_fn> g_guard{nullptr};
long g_page_size = 4096;

// Per thread, so a report names the guest thread that the faulting host thread was running.
thread_local uint32_t t_guest_id = 0;
thread_local uint32_t t_guest_entry = 0;
thread_local void *t_alt_stack = nullptr;

// Text past 4095 characters is dropped, and the result stays terminated, so a long report is cut
// rather than overrun.
void append(Text &t, const char *s) {
  while (*s != '\0' && t.length < kTextSize - 1) t.data[t.length++] = *s++;
  t.data[t.length] = '\0';
}

// A name from outside (an import of the guest image) with its control bytes shown escaped: the
// report must not break into forged lines or move the terminal. dvh_log_escape allocates nothing.
void append_escaped(Text &t, const char *s) {
  char shown[256];
  dvh_log_escape(s, shown, sizeof shown);
  append(t, shown);
}

void append_hex(Text &t, uint64_t value) {
  char digits[19];
  int n = 0;
  // Digits come out lowest first and are reversed below: 0x1f is collected as 'f', '1'. The do
  // loop makes zero print as 0x0.
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  char out[21] = {'0', 'x'};
  for (int i = 0; i < n; ++i) out[2 + i] = digits[n - 1 - i];
  out[2 + n] = '\0';
  append(t, out);
}

void append_dec(Text &t, int64_t value) {
  char out[24];
  int n = 0;
  const bool negative = value < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart; it correctly
  // gives 2^63 here.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[21];
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  out[at] = '\0';
  append(t, out);
}

void value_line(Text &t, const char *label, uint64_t value) {
  append(t, "  ");
  append(t, label);
  append(t, " ");
  append_hex(t, value);
  append(t, "\n");
}

// dvh_write_all calls only write(2): safe inside the signal handler.
void write_all(int fd, const char *data, int length) {
  if (length > 0) dvh_write_all(fd, data, static_cast<size_t>(length));
}

void write_both(const Text &t, int log_fd) {
  write_all(2, t.data, t.length);
  // A log that is standard error itself does not get the text twice.
  if (log_fd >= 0 && log_fd != 2) write_all(log_fd, t.data, t.length);
}

// The end is exclusive. Until locate_program has run both bounds are 0 and no address matches.
bool in_code(uint64_t address) {
  return address >= g_code_start.load(std::memory_order_relaxed) &&
         address < g_code_end.load(std::memory_order_relaxed);
}

int find_program(dl_phdr_info *info, size_t, void *) {
  // The first object reported is the program itself.
  g_load_base.store(info->dlpi_addr);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    // The first executable segment is taken as the code range; its addresses are relative to the
    // load base.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      g_code_start.store(info->dlpi_addr + ph.p_vaddr);
      g_code_end.store(info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
      break;
    }
  }
  // A nonzero result stops dl_iterate_phdr, so the shared libraries after the program do not
  // replace its values.
  return 1;
}

void locate_program() {
  // A nonzero end marks the work as done, which lets several entry points call this freely.
  if (g_code_end.load() != 0) return;
  g_page_size = sysconf(_SC_PAGESIZE);
  if (g_page_size <= 0) g_page_size = 4096;
  dl_iterate_phdr(find_program, nullptr);
}

void build_report(int signal_number, int64_t code, uint64_t fault_address, uint64_t host_ip) {
  Text &t = g_report;
  t.length = 0;
  t.data[0] = '\0';
  append(t, "\n==== dravenholt_vozeva fatal signal ");
  append_dec(t, signal_number);
  append(t, " si_code ");
  append_dec(t, code);
  append(t, "\n");
  const uint64_t base = g_load_base.load(std::memory_order_relaxed);
  value_line(t, "fault address      ", fault_address);
  value_line(t, "host rip           ", host_ip);
  // The offset stays the same wherever the program is loaded: rip 0x555555556010 with base
  // 0x555555554000 gives 0x2010.
  value_line(t, "host rip - base    ", host_ip - base);
  value_line(t, "load base          ", base);
  const uint64_t guest_base = reinterpret_cast<uint64_t>(gm_base());
  const lx_crash_guard_fn guard = g_guard.load(std::memory_order_relaxed);
  // The order matters: the lower bound is tested before the subtraction, so it cannot wrap, and
  // the 4 GiB limit makes the cast to a 32-bit guest address lossless. The probe runs inside the
  // signal handler and has to keep to its limits.
  if (guest_base != 0 && guard && fault_address >= guest_base &&
      fault_address - guest_base < 0x100000000ull && guard(static_cast<uint32_t>(fault_address - guest_base)))
    append(t, "  GUARD_PAGE_HIT: past an engine heap that was not asked for the room, a bug of the port\n");
  append(t, "  host thread        ");
  append_dec(t, static_cast<int64_t>(syscall(SYS_gettid)));
  append(t, "\n  guest thread       ");
  append_hex(t, t_guest_id);
  append(t, t_guest_id == 0 ? " (main, entry " : " (entry ");
  append_hex(t, t_guest_entry);
  append(t, ")\n");
  value_line(t, "guest function     ", g_cur_func);
  value_line(t, "guest esp          ", g_esp);
  value_line(t, "guest ebp          ", g_ebp);
  const uint32_t import = g_last_import.load(std::memory_order_relaxed);
  append(t, "  last import        ");
  append_hex(t, import);
  append(t, " ");
  // Before the first import the address is 0, and the report shows "-" as the name.
  const char *name = import != 0 ? ht_name(import) : nullptr;
  append_escaped(t, name ? name : "-");
  append(t, "\n  present stage      ");
  append(t, lx_crash_present_stage_name(g_present_stage.load(std::memory_order_relaxed)));
  append(t, "\n  audio stage        ");
  append(t, lx_crash_audio_stage_name(g_audio_stage.load(std::memory_order_relaxed)));
  append(t, "\n  code addresses found on the stack, innermost first (tools/linux_symbolize.sh)\n");
}

void write_backtrace(int log_fd) {
  void *frames[kMaxBacktrace];
  const int count = backtrace(frames, kMaxBacktrace);
  // Writes straight to the descriptor, unlike backtrace_symbols, which allocates its result.
  backtrace_symbols_fd(frames, count, 2);
  if (log_fd >= 0 && log_fd != 2) backtrace_symbols_fd(frames, count, log_fd);
}

void handler(int signal_number, siginfo_t *info, void *context) {
  const int saved_errno = errno;
  const int log_fd = lx_log_fd();
  const int64_t code = info ? info->si_code : 0;
  const uint64_t fault = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  // On other architectures both stay 0, which leaves the stack text empty and skips the backtrace.
  uint64_t ip = 0, sp = 0;
#if defined(__x86_64__)
  if (const ucontext_t *uc = static_cast<const ucontext_t *>(context)) {
    ip = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
  }
#else
  (void)context;
#endif
  build_report(signal_number, code, fault, ip);
  // Written before the stack is examined, so the main facts are already out if a later step
  // faults.
  write_both(g_report, log_fd);
  lx_crash_scan_stack(sp);
  write_both(g_stack, log_fd);
  // Unwinding is tried only when the fault lies in the program's own code.
  if (in_code(ip)) write_backtrace(log_fd);
  errno = saved_errno;
  // SA_RESETHAND has already put the default action back, so returning from a real fault repeats
  // the instruction and ends the process. An abort has no such instruction and is raised again.
  if (signal_number == SIGABRT) raise(SIGABRT);
}

}  // namespace

int lx_crash_scan_stack(uint64_t sp) {
  Text &t = g_stack;
  // Emptied before any early return, so a failed scan does not show the frames of an earlier one.
  t.length = 0;
  t.data[0] = '\0';
  if (sp == 0) return 0;
  // Rounded down to a word boundary, since return addresses are stored in aligned words.
  sp &= ~uint64_t{7};
  const uint64_t page = static_cast<uint64_t>(g_page_size);
  const uint64_t first = sp & ~(page - 1);
  const uint64_t end = sp + kScanWords * 8;
  // Whole pages covering the window: sp 0x7ffc1f38 with 4 KiB pages starts at 0x7ffc1000 and ends
  // at 0x7ffc4000, three pages. The resident array has four entries.
  const uint64_t length = ((end + page - 1) & ~(page - 1)) - first;
  unsigned char resident[kScanWords * 8 / 4096 + 2];
  if (length / page > sizeof resident) return 0;
  // Serves as a test that the whole window is mapped; the residency flags themselves are not used.
  if (mincore(reinterpret_cast<void *>(first), length, resident) != 0) return 0;
  // A mapped page may still forbid reading (a guard page); the kernel's copy says so instead
  // of faulting a second time.
  iovec local{g_stack_words, sizeof g_stack_words};
  iovec remote{reinterpret_cast<void *>(sp), sizeof g_stack_words};
  // A short copy counts as failure, so the loop below never reads words left from an earlier scan.
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof g_stack_words))
    return 0;
  int found = 0;
  for (int i = 0; i < kScanWords && found < kMaxStackFrames; ++i) {
    // Any word that points into the code counts, so leftovers of finished calls may appear among
    // the real return addresses. Forty lines of at most 29 characters make 1160, well within the
    // text.
    if (!in_code(g_stack_words[i])) continue;
    append(t, "  frame [");
    append_hex(t, g_stack_words[i]);
    append(t, "]\n");
    ++found;
  }
  return found;
}

const char *lx_crash_stack_text(void) {
  return g_stack.data;
}

const char *lx_crash_report_text(void) {
  return g_report.data;
}

// Works before installation too, as it locates the program itself. Each pointer may be null.
void lx_crash_code_range(uint64_t *base, uint64_t *start, uint64_t *end) {
  locate_program();
  if (base) *base = g_load_base.load();
  if (start) *start = g_code_start.load();
  if (end) *end = g_code_end.load();
}

extern "C" {

const char *lx_crash_present_stage_name(int stage) {
  static const char *const k_names[] = {"none",         "PRESENT_BEGIN",  "TEXTURE_LOCK",   "TEXTURE_UPLOAD",
                                        "RENDER_CLEAR", "RENDER_TEXTURE", "RENDER_PRESENT", "EVENT_PUMP",
                                        "FRAME_HOOK",   "PRESENT_END"};
  // The names are indexed by the stage's value, so a new stage needs its name at the same position
  // and a higher limit here.
  return stage >= 0 && stage < 10 ? k_names[stage] : "?";
}

const char *lx_crash_audio_stage_name(int stage) {
  static const char *const k_names[] = {
      "none",        "AUDIO_DEVICE_OPEN", "STREAM_THREAD", "GUEST_AUDIO_THREAD",
      "BUFFER_LOCK", "BUFFER_UNLOCK",     "DSOUND_METHOD"};
  return stage >= 0 && stage < 7 ? k_names[stage] : "?";
}

void lx_crash_thread_stack(void) {
  // An alternate stack belongs to one thread, and this mark keeps a second call from allocating
  // another.
  if (t_alt_stack) return;
  void *stack = std::malloc(kAltStackSize);
  if (!stack) return;
  stack_t alt{};
  alt.ss_sp = stack;
  alt.ss_size = kAltStackSize;
  // On failure the thread goes on without an alternate stack, and since the mark stays null a
  // later call can try again.
  if (sigaltstack(&alt, nullptr) != 0) {
    std::free(stack);
    return;
  }
  t_alt_stack = stack;  // kept for the thread's life: the handler may need it at any time
}

void lx_crash_install(void) {
  // Done first because the handler reads the code range and page size but does not look them up
  // itself.
  locate_program();
  void *warm[4];
  backtrace(warm, 4);  // loads the unwinder now, not inside the handler
  lx_crash_thread_stack();
  struct sigaction action {};
  action.sa_sigaction = handler;
  // SA_ONSTACK lets the handler run when the normal stack is exhausted. SA_RESETHAND makes it run
  // once per signal, so the same fault inside the handler ends the process instead of looping.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    sigaction(signal_number, &action, nullptr);
  lx_log("crash", "handler installed, load base 0x%lx, code 0x%lx-0x%lx",
         static_cast<unsigned long>(g_load_base.load()), static_cast<unsigned long>(g_code_start.load()),
         static_cast<unsigned long>(g_code_end.load()));
}

void lx_crash_import(uint32_t guest_address) {
  // Relaxed order is enough: the report needs the value alone and draws no conclusion about other
  // memory from it.
  g_last_import.store(guest_address, std::memory_order_relaxed);
}

void lx_crash_present_stage(int stage) {
  g_present_stage.store(stage, std::memory_order_relaxed);
}

void lx_crash_audio_stage(int stage) {
  g_audio_stage.store(stage, std::memory_order_relaxed);
}

void lx_crash_thread_started(uint32_t guest_thread_id, uint32_t entry) {
  t_guest_id = guest_thread_id;
  t_guest_entry = entry;
}

void lx_crash_thread_ended(void) {
  t_guest_id = 0;
  t_guest_entry = 0;
}

void lx_crash_set_guard_probe(lx_crash_guard_fn probe) {
  // Null switches the check off, as build_report tests the pointer before calling it.
  g_guard.store(probe);
}

int lx_crash_report(int fd, int signal_number, uint64_t fault_address, uint64_t host_ip) {
  // Allows a report without lx_crash_install having run.
  locate_program();
  build_report(signal_number, 0, fault_address, host_ip);
  // A negative descriptor stops here: the report can be read through lx_crash_report_text, and the
  // stack text is left as it was.
  if (fd < 0) return 1;
  write_all(fd, g_report.data, g_report.length);
  // The scan starts at this function's own frame, so the callers above it are found, not the place
  // host_ip names.
  lx_crash_scan_stack(reinterpret_cast<uint64_t>(__builtin_frame_address(0)));
  write_all(fd, g_stack.data, g_stack.length);
  if (in_code(host_ip)) {
    void *frames[kMaxBacktrace];
    const int count = backtrace(frames, kMaxBacktrace);
    backtrace_symbols_fd(frames, count, fd);
  }
  return 1;
}

}  // extern "C"
