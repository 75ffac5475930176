// kernel32 memory, modules, resources, process exit, system records and strings.
#include <unistd.h>

#include "dvh_time.h"
#include "k32_fixture.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "lz32.h"

namespace k32test {
namespace {

// These tests cover the kernel32 calls that need no folder or guest DLL: virtual memory, heap
// blocks, built-in modules, resources, process exit, system records, strings and call tracing.
// Each calls an entry through the fixture, then checks the return value, the last error and often
// the guest memory behind it. Hooks, the exit handler, the trace switch and the last error are
// shared by the whole process, so tests set the ones they depend on before the calls they check.
constexpr uint32_t kCommit = 0x1000, kReserve = 0x2000, kDecommit = 0x4000, kRelease = 0x8000;

class Kernel32Process : public Kernel32Test {};

TEST_F(Kernel32Process, VirtualMemoryReservesCommitsAndReleases) {
  hle_set_last_error(0);
  EXPECT_EQ(k("VirtualAlloc", {0, 0, kCommit | kReserve, 4}), 0u);
  EXPECT_EQ(hle_last_error(), 87u);

  const uint32_t buffer = k("VirtualAlloc", {0, 0x100000, kCommit | kReserve, 4});
  ASSERT_NE(buffer, 0u);
  // The last argument of gm_ptr_checked asks for write access when 1 and for read access when 0;
  // null means that the range does not allow it.
  EXPECT_NE(gm_ptr_checked(buffer, 0x100000, 1), nullptr) << "committed read-write";
  uint32_t start = 0, size = 0;
  ASSERT_EQ(gm_region(buffer, &start, &size, nullptr), 1);
  EXPECT_EQ(size, 0x100000u) << "without a custom level the engine-heap rules leave the size";
  EXPECT_EQ(k("VirtualFree", {buffer, 4096, kRelease}), 0u) << "a release needs size 0";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("VirtualFree", {buffer, 0, kRelease}), 1u);
  EXPECT_EQ(gm_ptr_checked(buffer, 4, 0), nullptr);
  EXPECT_EQ(k("VirtualFree", {buffer, 0, kRelease}), 0u) << "released already";

  const uint32_t reserved = k("VirtualAlloc", {0, 0x10000, kReserve, 1});
  ASSERT_NE(reserved, 0u);
  EXPECT_EQ(gm_ptr_checked(reserved, 4, 0), nullptr) << "reserved, not committed";
  // The request ends at offset 0x2800, inside a page, so whole pages from 0x1000 up to 0x3000
  // become usable. The page at 0x3000 stays reserved only.
  EXPECT_EQ(k("VirtualAlloc", {reserved + 0x1000, 0x1800, kCommit, 4}), reserved + 0x1000);
  EXPECT_NE(gm_ptr_checked(reserved + 0x1000, 0x2000, 1), nullptr) << "the pages covering the range";
  EXPECT_EQ(gm_ptr_checked(reserved + 0x3000, 4, 0), nullptr);
  EXPECT_EQ(k("VirtualAlloc", {reserved + 0x4000, 0x1000, kCommit, 2}), reserved + 0x4000);
  EXPECT_NE(gm_ptr_checked(reserved + 0x4000, 4, 0), nullptr);
  EXPECT_EQ(gm_ptr_checked(reserved + 0x4000, 4, 1), nullptr) << "PAGE_READONLY";
  // Decommitting takes away one page and leaves the next, committed by the same call, readable.
  EXPECT_EQ(k("VirtualFree", {reserved + 0x1000, 0x1000, kDecommit}), 1u);
  EXPECT_EQ(gm_ptr_checked(reserved + 0x1000, 4, 0), nullptr);
  EXPECT_NE(gm_ptr_checked(reserved + 0x2000, 4, 0), nullptr);
  // The range would end at offset 0x11000, but the reservation is 0x10000 long. The commit fails
  // as a whole with error 8.
  EXPECT_EQ(k("VirtualAlloc", {reserved + 0xF000, 0x2000, kCommit, 4}), 0u) << "past the reservation";
  EXPECT_EQ(hle_last_error(), 8u);
  EXPECT_EQ(k("VirtualAlloc", {0, 0x1000, kCommit, 4}), 0u) << "a commit needs an address";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("VirtualFree", {reserved, 0, kRelease}), 1u);
  // The counter may already hold warnings from earlier calls, so the test compares against a
  // starting value.
  const uint32_t warnings = hle_kernel32_warnings();
  EXPECT_EQ(k("VirtualFree", {reserved, 0, 0x1234}), 0u);
  EXPECT_EQ(k("VirtualFree", {reserved, 0, 0x1234}), 0u);
  EXPECT_EQ(hle_kernel32_warnings(), warnings + 2) << "an unhandled mode is counted each time, logged once";
}

TEST_F(Kernel32Process, EngineHeapSizesAndReportsDuringACustomLevel) {
  // Static, so that the hooks below can append to it without a capture, which a plain function
  // pointer could not hold. It outlives the test body and is therefore cleared first.
  static std::string s_reports;
  s_reports.clear();
  hle_kernel32_hooks_t hooks{};
  hooks.custom_level_active = [] { return 1; };
  // Only a request of exactly 0x100000 bytes is enlarged, to 0x400000; other sizes pass through.
  hooks.buffer_bytes = [](uint32_t size) { return size == 0x100000u ? 0x400000u : size; };
  hooks.region_bytes = [](uint32_t size) { return size + 1; };
  // This hook and limit_exceeded append to the same string, so the comparison below also checks
  // the order of reports across the two.
  hooks.allocation_failed = [](const char *what, uint32_t, uint32_t) {
    s_reports += std::string(what) + ";";
  };
  hooks.limit_exceeded = [](const char *what, uint32_t, uint32_t, uint32_t, uint32_t) {
    s_reports += std::string(what) + ";";
  };
  hle_kernel32_set_hooks(&hooks);
  const uint32_t buffer = k("VirtualAlloc", {0, 0x100000, kCommit | kReserve, 4});
  uint32_t size = 0;
  ASSERT_EQ(gm_region(buffer, nullptr, &size, nullptr), 1);
  EXPECT_EQ(size, 0x400000u);
  const uint32_t pool = k("VirtualAlloc", {0, 0x20000, kReserve, 4});
  ASSERT_EQ(gm_region(pool, nullptr, &size, nullptr), 1);
  // The hook turns 0x20000 into 0x20001, which rounds up to 0x21000 in pages and then to 0x30000
  // in 64 KiB granules.
  EXPECT_EQ(size, 0x30000u) << "the rule's size, rounded to pages and then to 64 KiB granules";
  // The pool ends at offset 0x30000 and this commit would reach 0x31000, so it fails and is
  // reported.
  EXPECT_EQ(k("VirtualAlloc", {pool + 0x2F000, 0x2000, kCommit, 4}), 0u);
  EXPECT_EQ(s_reports, "a region of the engine;a commit of the engine;");
  s_reports.clear();
  EXPECT_EQ(k("VirtualAlloc", {pool, 0x1000, kReserve, 4}), 0u) << "a taken address";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(s_reports, "a reservation of the engine;");
}

// A block's handle is its own address, so GlobalHandle gives back what it was passed. GlobalFree
// answers 0 on success and the handle on failure, the reverse of most calls here.
TEST_F(Kernel32Process, GlobalCallsOnHeapBlocks) {
  const uint32_t block = gm_heap_alloc(64, 1);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(k("GlobalHandle", {block}), block);
  EXPECT_EQ(k("GlobalUnlock", {block}), 0u);
  EXPECT_EQ(k("GlobalFree", {block}), 0u);
  EXPECT_EQ(gm_heap_ok(block), 0);
  EXPECT_EQ(k("GlobalFree", {block}), block) << "not a live block: given back unchanged";
}

TEST_F(Kernel32Process, ModulesByNameAndPseudoHandle) {
  hle_set_last_error(0);
  // A null name stands for the program itself, so the image base comes back.
  EXPECT_EQ(k("GetModuleHandleA", {0}), VA_IMAGE_BASE);
  // Case, folder and the ".dll" ending make no difference to the lookup. A handle of 0 marks a
  // name that must fail with error 126, from both GetModuleHandleA and LoadLibraryA.
  struct Case {
    const char *name;
    uint32_t handle;
  } cases[] = {
      {"KERNEL32", 0x7FF00000},
      {"kernel32.dll", 0x7FF00000},
      {"winmm.dll", 0x7FF06000},
      {"C:\\WINDOWS\\SYSTEM\\USER32.DLL", 0x7FF01000},
      {"lz32", 0x7FF0A000},
      {"comctl32.dll", 0},
      {"nothere", 0},
  };
  for (const Case &c : cases) {
    hle_set_last_error(0);
    EXPECT_EQ(k("GetModuleHandleA", {str(c.name)}), c.handle) << c.name;
    EXPECT_EQ(hle_last_error(), c.handle ? 0u : 126u) << c.name;
    hle_set_last_error(0);
    EXPECT_EQ(k("LoadLibraryA", {str(c.name)}), c.handle) << c.name;
    EXPECT_EQ(hle_last_error(), c.handle ? 0u : 126u) << c.name;
  }
  EXPECT_EQ(k("LoadLibraryA", {0}), 0u);
  EXPECT_EQ(hle_last_error(), 126u);
  EXPECT_EQ(k("FreeLibrary", {0x7FF0A000}), 1u);
  // Handles of the built-in modules lie 0x1000 apart, and this one is a step beyond lz32, the
  // highest in the table above.
  EXPECT_EQ(k("FreeLibrary", {0x7FF0B000}), 0u) << "past the known modules";
  EXPECT_EQ(k("FreeLibrary", {0x1234}), 0u);
  EXPECT_EQ(k("DisableThreadLibraryCalls", {VA_IMAGE_BASE}), 1u);
  const uint32_t name = str("Sleep");
  const uint32_t sleep = k("GetProcAddress", {0x7FF00000, name});
  EXPECT_TRUE(ht_is_thunk(sleep));
}

TEST_F(Kernel32Process, ModuleFileName) {
  const uint32_t buffer = alloc(300);
  // A buffer of 4 holds three characters and the terminator, so the path is cut to "C:\" and the
  // answer is 3. With room for all of it the answer is 15, again without the terminator.
  EXPECT_EQ(k("GetModuleFileNameA", {0, buffer, 4}), 3u);
  EXPECT_EQ(text(buffer), "C:\\");
  EXPECT_EQ(k("GetModuleFileNameA", {VA_IMAGE_BASE, buffer, 260}), 15u);
  EXPECT_EQ(text(buffer), "C:\\dravholt.exe");
  EXPECT_EQ(k("GetModuleFileNameA", {0, buffer, 0}), 0u);
  hle_set_last_error(0);
  EXPECT_EQ(k("GetModuleFileNameA", {0x7FF00000, buffer, 260}), 0u);
  EXPECT_EQ(hle_last_error(), 126u);
  EXPECT_EQ(k("GetModuleFileNameA", {0, 0x1000, 260}), 0u);
  EXPECT_EQ(hle_last_error(), 87u);
}

// A resource directory laid out at the image base: type 6 id 2, and type 5 named "MYDIALOG".
void lay_out_resources(uint32_t base) {
  auto w16 = [](uint32_t va, uint16_t v) { memcpy(gm_ptr(va, 2), &v, 2); };
  auto w32 = [](uint32_t va, uint32_t v) { memcpy(gm_ptr(va, 4), &v, 4); };
  w32(base + 60, 0x80);
  // The slot 136 bytes into the PE header holds the address of the resource directory, relative to
  // the image base.
  w32(base + 0x80 + 136, 0x1000);
  const uint32_t r = base + 0x1000;
  auto directory = [&](uint32_t at, uint16_t named, uint16_t ids) {
    w16(r + at + 12, named);
    w16(r + at + 14, ids);
  };
  // Entries are 8 bytes each and follow the 16-byte directory header, whose last two fields count
  // the named entries and the numbered ones.
  auto entry = [&](uint32_t at, uint32_t index, uint32_t name, uint32_t offset) {
    w32(r + at + 16 + 8 * index, name);
    w32(r + at + 20 + 8 * index, offset);
  };
  directory(0x00, 0, 2);
  entry(0x00, 0, 5, 0x80000040u);
  entry(0x00, 1, 6, 0x80000080u);
  directory(0x40, 1, 0);
  entry(0x40, 0, 0x80000160u, 0x800000C0u);
  directory(0x80, 0, 1);
  entry(0x80, 0, 2, 0x80000100u);
  directory(0xC0, 0, 1);
  // The offset has no high bit, so it leads to a data record instead of another directory.
  entry(0xC0, 0, 0x409, 0x140);
  directory(0x100, 0, 1);
  entry(0x100, 0, 0x409, 0x150);
  w32(r + 0x140, 0x2100);
  w32(r + 0x144, 32);
  w32(r + 0x150, 0x2000);
  w32(r + 0x154, 64);
  const char *name = "MYDIALOG";
  // A resource name is stored as a 16-bit length followed by that many 16-bit characters, with no
  // terminator.
  w16(r + 0x160, 8);
  for (int i = 0; i < 8; ++i) w16(r + 0x162 + 2 * i, uint16_t(name[i]));
}

TEST_F(Kernel32Process, ResourcesByIdNumberTextAndName) {
  // Three pages hold the headers, the resource tree at 0x1000 and the data the leaves point to,
  // from 0x2000 on.
  ASSERT_EQ(gm_alloc_pages(VA_IMAGE_BASE, 0x3000, "image"), VA_IMAGE_BASE);
  lay_out_resources(VA_IMAGE_BASE);
  // A small number is an id, "#6" is the same id written as text, and other text is a name
  // compared without case. The failing rows cover an unknown id, a name that is one character
  // longer, and an id or name that exists only under the other type.
  struct Case {
    uint32_t name, type, address;
  } cases[] = {
      {2, 6, VA_IMAGE_BASE + 0x2000},
      {2, str("#6"), VA_IMAGE_BASE + 0x2000},
      {str("#2"), str("#6"), VA_IMAGE_BASE + 0x2000},
      {str("MyDialog"), 5, VA_IMAGE_BASE + 0x2100},
      {str("mydialog"), str("#5"), VA_IMAGE_BASE + 0x2100},
      {3, 6, 0},
      {str("MYDIALOGS"), 5, 0},
      {2, 5, 0},
      {str("MYDIALOG"), 6, 0},
  };
  for (const Case &c : cases) {
    hle_set_last_error(0);
    const uint32_t found = k("FindResourceA", {0, c.name, c.type});
    EXPECT_EQ(found, c.address) << c.name << "/" << c.type;
    EXPECT_EQ(hle_last_error(), c.address ? 0u : 1814u);
  }
  uint32_t address = 0, size = 0;
  EXPECT_EQ(lx_resource_find(VA_IMAGE_BASE, 6, 2, &address, &size), 1);
  EXPECT_EQ(size, 64u);
  // FindResourceA already answers with the address of the data, so LoadResource and LockResource
  // have only to pass it through.
  const uint32_t r = k("FindResourceA", {VA_IMAGE_BASE, 2, 6});
  EXPECT_EQ(k("LoadResource", {0, r}), r);
  EXPECT_EQ(k("LockResource", {r}), r);
  EXPECT_EQ(k("FreeResource", {r}), 0u);
  EXPECT_EQ(lx_resource_find(0x7000000, 6, 2, &address, &size), 0) << "no image there";
}

uint32_t s_exit_code;
void stopping_exit(uint32_t code) {
  s_exit_code = code;
  // ExitProcess must not return to its caller, so the handler ends the guest call with a stop,
  // which call_stop then reports together with the code.
  lx_abort(LX_STOP_EXIT, code, "exit");
}

TEST_F(Kernel32Process, ExitProcessGoesThroughTheExitHandler) {
  hle_set_exit_handler(stopping_exit);
  int stop = 0;
  call_stop("kernel32.dll", "ExitProcess", {7}, &stop);
  EXPECT_EQ(stop, int(LX_STOP_EXIT));
  EXPECT_EQ(s_exit_code, 7u);
  EXPECT_EQ(lx_diag()->va, 7u);
  // The handler is global, so it is removed before another test can run into it.
  hle_set_exit_handler(nullptr);
}

TEST_F(Kernel32Process, SystemRecordsAndSmallCalls) {
  const uint32_t info = alloc(36);
  EXPECT_EQ(k("GetSystemInfo", {info}), 0u);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // The processor count is held between 1 and 32 because the mask has 32 bits. Four processors
  // give 0xF; 32 needs its own case, since shifting a 32-bit value by 32 is undefined.
  const uint32_t n = online < 1 ? 1 : online > 32 ? 32 : uint32_t(online);
  EXPECT_EQ(rd32(info + 4), 4096u);
  EXPECT_EQ(rd32(info + 8), 0x10000u);
  EXPECT_EQ(rd32(info + 12), 0x7FFEFFFFu);
  EXPECT_EQ(rd32(info + 16), n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
  EXPECT_EQ(rd32(info + 20), n);
  EXPECT_EQ(rd32(info + 24), 586u);
  EXPECT_EQ(rd32(info + 28), 0x10000u);
  EXPECT_EQ(rd32(info + 32), 6u);

  const uint32_t memory = alloc(32);
  k("GlobalMemoryStatus", {memory});
  EXPECT_EQ(rd32(memory), 32u);
  EXPECT_LE(rd32(memory + 4), 100u);
  EXPECT_LE(rd32(memory + 8), 0x7FFF0000u);
  EXPECT_LE(rd32(memory + 12), rd32(memory + 8));
  // The page-file figures repeat those for physical memory, total and free.
  EXPECT_EQ(rd32(memory + 16), rd32(memory + 8));
  EXPECT_EQ(rd32(memory + 20), rd32(memory + 12));
  EXPECT_EQ(rd32(memory + 24), 0x7FFE0000u);
  EXPECT_EQ(rd32(memory + 28), 0x7F7E0000u);

  const uint32_t startup = alloc(68);
  // The non-zero fill makes the zero at offset 64 evidence that the call cleared the record to its
  // end.
  memset(gm_ptr(startup, 68), 0xEE, 68);
  k("GetStartupInfoA", {startup});
  EXPECT_EQ(rd32(startup), 68u);
  EXPECT_EQ(rd32(startup + 64), 0u);
  EXPECT_EQ(k("GetStartupInfoA", {0x1000}), 0u) << "an unwritable record is left alone";

  EXPECT_EQ(k("lstrlenA", {str("hello")}), 5u);
  EXPECT_EQ(k("lstrlenA", {0}), 0u);
  const uint32_t target = alloc(16);
  EXPECT_EQ(k("lstrcpyA", {target, str("abc")}), target);
  EXPECT_EQ(text(target), "abc");
  EXPECT_EQ(k("lstrcpyA", {0x1000, str("abc")}), 0u);
  EXPECT_EQ(k("lstrcpyA", {target, 0}), 0u);

  hle_set_last_error(1234);
  EXPECT_EQ(k("GetLastError", {}), 1234u);
  const uint32_t now = dvh_time_ms();
  // The difference is unsigned, so it stays small even if the millisecond counter wraps between
  // the two readings.
  EXPECT_LE(k("GetTickCount", {}) - now, 1000u);
  // The byte 0xE9 is outside ASCII and not valid UTF-8 before a space, so the call has to cope
  // with text in a guest code page.
  EXPECT_EQ(k("OutputDebugStringA", {str("caf\xE9 ready")}), 0u);
  EXPECT_EQ(k("OutputDebugStringA", {0}), 0u);
}

// Three VirtualFree calls with different addresses run before, during and after tracing, so each
// address found in the log, or absent from it, shows the state of the switch at that moment.
TEST_F(Kernel32Process, TracingLogsEachEntryWithItsArgumentsWhileOn) {
  const std::string log = (root_ / "trace.log").string();
  lx_log_quiet(1);
  ASSERT_EQ(lx_log_open(nullptr, log.c_str()), 1);
  k("VirtualFree", {0x123000, 0, 0x8000});
  hle_kernel32_set_trace(1);
  k("VirtualFree", {0x456000, 0, 0x8000});
  k("WaitForSingleObject", {0x4000, 5});
  hle_kernel32_set_trace(0);
  k("VirtualFree", {0x789000, 0, 0x8000});
  // The log is closed before it is read, so that buffered lines have reached the file.
  lx_log_close();
  lx_log_quiet(0);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("0x123000"), std::string::npos) << text;
  EXPECT_NE(text.find("[kernel32] VirtualFree address 0x456000, size 0, type 0x8000"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[kernel32] WaitForSingleObject handle 0x4000, ms 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("0x789000"), std::string::npos) << text;
}

}  // namespace
}  // namespace k32test
