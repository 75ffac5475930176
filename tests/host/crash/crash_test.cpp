#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_contract.h"
#include "lx_crash.h"
#include "lx_crash_internal.h"
#include "lx_log.h"

namespace fs = std::filesystem;

namespace {

struct Crash {
  int signal = 0;  // the signal that ended the child, 0 when it exited
  std::string stderr_text;
  std::string log_text;
};

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls fn 16 KiB further down the stack, so that the report's stack scan has room.
__attribute__((noinline)) void deep_call(void (*fn)()) {
  volatile char pad[16384];
  pad[0] = 1;
  fn();
  pad[1] = pad[0];
}

// Runs fn in a child whose standard error is captured, with a run log when with_log is set.
Crash run_child(void (*fn)(), bool with_log) {
  Crash crash;
  const std::string made = make_temp_folder("dvh-crash");
  if (made.empty()) return crash;
  const fs::path dir = made;
  int err[2];
  if (pipe(err) != 0) return crash;
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    if (with_log && !lx_log_open(dir.c_str(), (dir / "run.log").c_str())) _exit(90);
    // As a program starts: no stage or import that an earlier case of this process recorded.
    lx_crash_present_stage(LX_PRESENT_NONE);
    lx_crash_audio_stage(LX_AUDIO_NONE);
    lx_crash_import(0);
    lx_crash_install();
    deep_call(fn);
    _exit(91);  // the fault never returns here
  }
  close(err[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0)
    crash.stderr_text.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) crash.signal = WTERMSIG(status);
  if (with_log) crash.log_text = slurp(dir / "run.log");
  fs::remove_all(dir);
  return crash;
}

// The report proper: from its first line to the end of the stack section.
std::string report_part(const std::string &text) {
  const size_t at = text.find("\n==== dravenholt_vozeva fatal signal ");
  return at == std::string::npos ? std::string() : text.substr(at);
}

bool has_backtrace(const std::string &text) {
  // backtrace_symbols_fd lines look like "binary(+0x1234)[0x55...]".
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  ", 0) != 0 && line.find(")[0x") != std::string::npos) return true;
  return false;
}

// Undefined-behaviour checks off: the store must fault, not be reported and stopped before it.
__attribute__((noinline, no_sanitize("undefined"))) void null_dereference() {
  volatile int *nowhere = nullptr;
  *nowhere = 1;
}

void abort_now() {
  std::abort();
}

TEST(CrashReport, NullDereferenceInTheProgram) {
  const Crash crash = run_child(null_dereference, true);
  EXPECT_EQ(crash.signal, SIGSEGV);
  const std::string &e = crash.stderr_text;
  EXPECT_NE(e.find("\n==== dravenholt_vozeva fatal signal 11 si_code 1\n"), std::string::npos) << e;
  EXPECT_NE(e.find("  fault address       0x0\n"), std::string::npos) << e;
  EXPECT_NE(e.find("  host rip - base     0x"), std::string::npos) << e;
  EXPECT_NE(e.find("  load base           0x"), std::string::npos) << e;
  EXPECT_NE(e.find("\n  guest thread       0x0 (main, entry 0x0)\n"), std::string::npos) << e;
  EXPECT_NE(e.find("  last import        0x0 -\n  present stage      none\n  audio stage        none\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("innermost first (tools/linux_symbolize.sh)\n  frame [0x"), std::string::npos) << e;
  EXPECT_TRUE(has_backtrace(e)) << e;
  EXPECT_EQ(e.find("GUARD_PAGE_HIT"), std::string::npos);
  // The log holds the same report.
  EXPECT_NE(crash.log_text.find("handler installed, load base 0x"), std::string::npos) << crash.log_text;
  EXPECT_NE(crash.log_text.find(report_part(e).substr(0, 200)), std::string::npos) << crash.log_text;
  EXPECT_TRUE(has_backtrace(crash.log_text));
}

TEST(CrashReport, AbortWithoutALog) {
  const Crash crash = run_child(abort_now, false);
  EXPECT_EQ(crash.signal, SIGABRT);
  const std::string &e = crash.stderr_text;
  // abort() sends itself the signal, so the code is negative (SI_TKILL).
  EXPECT_NE(e.find("fatal signal 6 si_code -6\n"), std::string::npos) << e;
  EXPECT_NE(e.find("  last import        0x0 -\n"), std::string::npos) << e;
}

// A hand-written translated function in the contract's style that stores through a guest
// address whose page was never committed.
uint32_t g_bad_va = 0;
void lifted_store_to_uncommitted() {
  g_cur_func = 0x00401234;
  g_esp = 0x0012FF00;
  g_ebp = 0x0012FF40;
  vz_wr32(g_bad_va, 0xDEADBEEF);
}

uint64_t fake_sleep(const uint32_t *, void *) {
  return 0;
}
int guard_hit(uint32_t va) {
  return va == g_bad_va;
}

void fault_in_guest_code() {
  if (!gm_init(nullptr, 0) || !ht_init()) _exit(92);
  const uint32_t region = gm_reserve(0, 0x20000, "crash test");
  if (!region) _exit(93);
  g_mem_base = gm_base();
  g_bad_va = region + 0x10010;
  lx_crash_set_guard_probe(guard_hit);
  lx_crash_import(ht_register("Sleep", fake_sleep, 1, 0, nullptr));
  lx_crash_present_stage(12);
  lx_crash_audio_stage(LX_AUDIO_BUFFER_LOCK);
  lx_crash_thread_started(7, 0x00401000);
  lifted_store_to_uncommitted();
}

TEST(CrashReport, FaultInsideGuestCode) {
  const Crash crash = run_child(fault_in_guest_code, true);
  EXPECT_EQ(crash.signal, SIGSEGV);
  const std::string &e = crash.stderr_text;
  EXPECT_NE(
      e.find("  GUARD_PAGE_HIT: past an engine heap that was not asked for the room, a bug of the port\n"),
      std::string::npos)
      << e;
  EXPECT_NE(e.find("\n  guest thread       0x7 (entry 0x401000)\n"), std::string::npos) << e;
  EXPECT_NE(
      e.find(
          "  guest function      0x401234\n  guest esp           0x12ff00\n  guest ebp           0x12ff40\n"),
      std::string::npos)
      << e;
  EXPECT_NE(e.find("  last import        0x7f000000 Sleep\n"), std::string::npos) << e;
  EXPECT_NE(e.find("  present stage      ?\n  audio stage        BUFFER_LOCK\n"), std::string::npos) << e;
  EXPECT_NE(crash.log_text.find("GUARD_PAGE_HIT"), std::string::npos);
}

void fault_after_an_odd_import() {
  if (!gm_init(nullptr, 0) || !ht_init()) _exit(92);
  lx_crash_import(ht_register("Sle\x1b[2J\nep", fake_sleep, 1, 0, nullptr));
  abort_now();
}

// An import's name comes from the guest image: its control bytes are shown escaped in the report,
// on standard error and in the log alike.
TEST(CrashReport, AnImportNameIsShownEscaped) {
  const Crash crash = run_child(fault_after_an_odd_import, true);
  EXPECT_EQ(crash.signal, SIGABRT);
  for (const std::string *text : {&crash.stderr_text, &crash.log_text}) {
    EXPECT_NE(text->find(" Sle\\x1b[2J\\nep\n  present stage"), std::string::npos) << *text;
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
  }
}

// Reports from 16 KiB further down the stack, so that the 8 KiB scan stays inside it however
// close to the top of the main stack the test runs.
__attribute__((noinline)) int deep_report(int fd, uint64_t ip) {
  volatile char pad[16384];
  pad[0] = 1;
  const int result = lx_crash_report(fd, SIGSEGV, 0x10, ip);
  return result + pad[0] - 1;
}

TEST(CrashReport, ReportOnDemandNamesStagesAndBacktraceOnlyForOwnCode) {
  uint64_t base = 0, start = 0, end = 0;
  lx_crash_code_range(&base, &start, &end);
  ASSERT_LT(start, end);
  const TempFolder folder("dvh-crash-report");
  const std::string path = folder / "report.txt";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const uint64_t own = reinterpret_cast<uint64_t>(&null_dereference);
  const uint64_t libc = reinterpret_cast<uint64_t>(&write);
  ASSERT_TRUE(own >= start && own < end);
  lx_crash_present_stage(LX_PRESENT_RENDER_TEXTURE);
  lx_crash_audio_stage(99);
  lx_crash_import(0);
  EXPECT_EQ(deep_report(fd, libc), 1);
  const std::string outside = slurp(path);
  EXPECT_NE(outside.find("fatal signal 11 si_code 0\n"), std::string::npos) << outside;
  EXPECT_NE(outside.find("present stage      RENDER_TEXTURE\n  audio stage        ?\n"), std::string::npos);
  EXPECT_FALSE(has_backtrace(outside)) << "a fault outside the program's code has no backtrace";
  EXPECT_NE(outside.find("  frame [0x"), std::string::npos) << "this test's own frames are on the stack";
  ASSERT_EQ(ftruncate(fd, 0), 0);
  lseek(fd, 0, SEEK_SET);
  EXPECT_EQ(deep_report(fd, own), 1);
  EXPECT_TRUE(has_backtrace(slurp(path)));
  close(fd);
  EXPECT_EQ(lx_crash_report(-1, SIGBUS, 0, 0), 1);
  EXPECT_NE(std::string(lx_crash_report_text()).find("fatal signal 7 si_code 0"), std::string::npos);
}

TEST(CrashReport, StackScanNeverReadsPastTheMapping) {
  uint64_t base = 0, start = 0, end = 0;
  lx_crash_code_range(&base, &start, &end);
  const long page = sysconf(_SC_PAGESIZE);
  // Three readable pages followed by one that cannot be read.
  auto *area = static_cast<uint64_t *>(
      mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(reinterpret_cast<char *>(area) + 3 * page, page, PROT_NONE), 0);
  area[5] = start + 16;
  area[9] = 12345;  // not code
  area[40] = end - 1;
  const uint64_t sp = reinterpret_cast<uint64_t>(area);
  EXPECT_EQ(lx_crash_scan_stack(sp + 3), 2) << "sp is rounded down to 8 bytes";
  EXPECT_EQ(std::string(lx_crash_stack_text()).substr(0, 9), "  frame [");
  // Less than 8 KiB below the unreadable page: no addresses, and no second fault.
  EXPECT_EQ(lx_crash_scan_stack(sp + 2 * page), 0);
  EXPECT_STREQ(lx_crash_stack_text(), "");
  munmap(reinterpret_cast<char *>(area) + 3 * page, page);
  EXPECT_EQ(lx_crash_scan_stack(sp + 2 * page), 0) << "unmapped";
  EXPECT_EQ(lx_crash_scan_stack(0), 0);
  // At most 40 addresses.
  for (int i = 0; i < 100; ++i) area[i] = start + static_cast<uint64_t>(i);
  EXPECT_EQ(lx_crash_scan_stack(sp), 40);
  // The code's first byte is in it, the byte past its end is not.
  for (int i = 0; i < 100; ++i) area[i] = 12345;
  area[3] = start;
  area[4] = end;
  area[5] = start - 1;
  EXPECT_EQ(lx_crash_scan_stack(sp), 1);
  munmap(area, 3 * page);
}

TEST(CrashReport, StageNames) {
  EXPECT_STREQ(lx_crash_present_stage_name(0), "none");
  EXPECT_STREQ(lx_crash_present_stage_name(9), "PRESENT_END");
  EXPECT_STREQ(lx_crash_present_stage_name(12), "?");
  EXPECT_STREQ(lx_crash_audio_stage_name(6), "DSOUND_METHOD");
  EXPECT_STREQ(lx_crash_audio_stage_name(-1), "?");
}

}  // namespace

namespace {

TEST(CrashReport, SymbolizeScriptTurnsAddressesIntoSourceLines) {
  // From the source tree, not __FILE__: a compiler cache may make that path relative.
  const fs::path script = fs::path(DVH_TEST_SOURCE_DIR) / "../tools/linux_symbolize.sh";
  ASSERT_TRUE(fs::exists(script)) << script;
  if (std::system("command -v addr2line >/dev/null 2>&1") != 0) GTEST_SKIP() << "no addr2line";
  const Crash crash = run_child(null_dereference, false);
  ASSERT_EQ(crash.signal, SIGSEGV);
  const TempFolder folder("dvh-crash-symbolize");
  const std::string report = folder / "report.txt";
  const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, crash.stderr_text.data(), crash.stderr_text.size()),
            static_cast<ssize_t>(crash.stderr_text.size()));
  close(fd);
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  const std::string command = "bash '" + script.string() + "' '" + program + "' '" + report + "' 2>&1";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  EXPECT_NE(output.find("host rip (offset 0x"), std::string::npos) << output;
  EXPECT_NE(output.find("null_dereference"), std::string::npos) << output;
  EXPECT_NE(output.find("crash_test.cpp:"), std::string::npos) << output;
}

}  // namespace

namespace {

__attribute__((noinline)) int recurse_forever(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the recursion only ends at the stack's end
  return recurse_forever(depth + 1) + frame[0];
}

void overflow_the_stack() {
  recurse_forever(0);
}

TEST(CrashReport, StackOverflowIsReportedFromTheAlternateStack) {
  const Crash crash = run_child(overflow_the_stack, true);
  EXPECT_EQ(crash.signal, SIGSEGV);
  EXPECT_NE(crash.stderr_text.find("fatal signal 11 si_code "), std::string::npos) << crash.stderr_text;
  // The interrupted stack pointer lies past the stack's end, so the scan finds no mapped words;
  // the backtrace, taken on the alternate stack, still shows the recursion.
  EXPECT_NE(crash.stderr_text.find("innermost first (tools/linux_symbolize.sh)\n"), std::string::npos);
  EXPECT_TRUE(has_backtrace(crash.stderr_text)) << crash.stderr_text.substr(0, 2000);
  EXPECT_NE(crash.log_text.find("fatal signal 11"), std::string::npos);
}

}  // namespace
