// Start-up, the data exports, the initialiser and exit lists, and memory.
#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// A data export resolves to a cell in guest memory, not to callable code. For _acmdln the cell
// holds a pointer, so the command line is two reads away: the cell, then the text it points to.
TEST_F(Msvcrt, InitMakesTheCellsAndBindsTheDataExports) {
  const uint32_t acmdln = hle_resolve("msvcrt.dll", "_acmdln", 0);
  EXPECT_FALSE(ht_is_thunk(acmdln)) << "a data export binds to its cell";
  EXPECT_EQ(acmdln, hle_msvcrt_data("_acmdln"));
  EXPECT_EQ(text(read32(acmdln)), "C:\\dravholt.exe");
  const uint32_t fdiv = hle_resolve("msvcrt.dll", "_adjust_fdiv", 0);
  EXPECT_EQ(fdiv, hle_msvcrt_data("_adjust_fdiv"));
  EXPECT_EQ(read32(fdiv), 0u);
  for (const char *name : {"_iob", "__pioinfo", "__badioinfo"}) {
    EXPECT_NE(hle_msvcrt_data(name), 0u) << name;
    // The DLL name is matched without regard to case, and both ways of asking must give the same
    // cell.
    EXPECT_EQ(hle_resolve("MSVCRT.DLL", name, 0), hle_msvcrt_data(name)) << name;
  }
  EXPECT_EQ(hle_msvcrt_data("_environ"), 0u);

  for (const char *name : {"__p__fmode", "__p__commode", "_errno"}) {
    const uint32_t cell = call32(name, {});
    EXPECT_TRUE(gm_heap_ok(cell)) << name << " gave 0x" << std::hex << cell;
    EXPECT_EQ(read32(cell), 0u) << name;
  }
  EXPECT_EQ(call32("__set_app_type", {2}), 0u);
  EXPECT_EQ(call32("__setusermatherr", {0x401000}), 0u);
  EXPECT_EQ(call32("getenv", {str("PATH")}), 0u) << "the game sees no environment";

  // Shutdown forgets the cells. The host is then initialised again with the layer and program
  // path, so that the test ends with it running.
  hle_shutdown();
  EXPECT_EQ(hle_msvcrt_data("_iob"), 0u);
  hle_init(layer_, 0x00400000, "C:\\dravholt.exe");
}

// The argument count starts at 99 so that the written 1 can be told apart. The vector block has 16
// bytes, room for four 32-bit entries: the program name comes first and a null ends the list at
// offset 4.
TEST_F(Msvcrt, GetMainArgsGivesTheProgramNameAndNoEnvironment) {
  const uint32_t argc = u32(99), argv = u32(0), envp = u32(0);
  EXPECT_EQ(call32("__getmainargs", {argc, argv, envp, 0, u32(0)}), 0u);
  EXPECT_EQ(read32(argc), 1u);
  const uint32_t vector = read32(argv);
  EXPECT_EQ(gm_heap_size(vector), 16u);
  EXPECT_EQ(text(read32(vector)), "C:\\dravholt.exe");
  EXPECT_EQ(read32(vector + 4), 0u);
  EXPECT_EQ(read32(read32(envp)), 0u) << "an empty environment";
}

// The zero entry is skipped and the walk goes on past it; stopping there would leave only A in the
// trace.
TEST_F(Msvcrt, InittermCallsEveryNonZeroEntry) {
  const uint32_t table[] = {VA_EXIT_A, 0, VA_EXIT_B, VA_EXIT_A};
  const uint32_t begin = put(table, sizeof table);
  EXPECT_EQ(call32("_initterm", {begin, begin + static_cast<uint32_t>(sizeof table)}), 0u);
  EXPECT_EQ(s_trace, "ABA");
  s_trace.clear();
  // Offset 8 holds the entry for B, so an end treated as inclusive would show up as a B in the
  // trace.
  EXPECT_EQ(call32("_initterm", {begin + 8, begin + 8}), 0u);
  EXPECT_EQ(s_trace, "") << "an empty range calls nothing";
}

TEST_F(Msvcrt, ExitRunsTheListLastFirstThenEndsTheRun) {
  EXPECT_EQ(call32("_onexit", {VA_EXIT_A}), uint32_t(VA_EXIT_A));
  EXPECT_EQ(call32("__dllonexit", {VA_REGISTER, 0, 0}), uint32_t(VA_REGISTER));
  EXPECT_EQ(call32("_onexit", {VA_EXIT_B}), uint32_t(VA_EXIT_B));
  // The address must be set before exit runs, because the R routine uses it to register B from
  // inside the exit list.
  s_onexit_thunk = hle_resolve("msvcrt.dll", "_onexit", 0);
  call32("exit", {3});
  // B, then R (which registers B again: it runs next, having been added while exiting), then A.
  EXPECT_EQ(s_trace, "BRBA");
  ASSERT_EQ(s_exit_codes.size(), 1u);
  EXPECT_EQ(s_exit_codes[0], 3u);

  s_trace.clear();
  // A second exit finds the list empty. Removing an entry before its call also means that a
  // routine which itself calls exit can't be started again.
  call32("exit", {4});
  EXPECT_EQ(s_trace, "") << "each entry is removed before it is called";
}

TEST_F(Msvcrt, ExitEndsTheRunThroughTheGuestsExitProcess) {
  hle_msvcrt_set_services(nullptr);  // the default: the kernel's ExitProcess, called as the game would
  // The handler is saved, and put back before the checks below, so that the recorder doesn't stay
  // installed after this test.
  const hle_exit_handler_t previous = hle_exit_handler();
  hle_set_exit_handler(record_exit);
  call32("_onexit", {VA_EXIT_A});
  call32("exit", {5});
  // The recording handler returns instead of ending the process, which lets a second call follow.
  // The trace still holds a single A.
  call32("_exit", {9});
  hle_set_exit_handler(previous);
  EXPECT_EQ(s_trace, "A");
  EXPECT_EQ(s_exit_codes, (std::vector<uint32_t>{5, 9}));
  EXPECT_NE(log_text().find("ExitProcess(5)"), std::string::npos) << log_text();
}

// Both registration functions fill the same 64 places, so once _onexit is refused __dllonexit is
// refused as well. A refusal returns 0 where a success returns the routine's address.
TEST_F(Msvcrt, TheExitListHoldsSixtyFour) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(call32("_onexit", {VA_EXIT_A}), uint32_t(VA_EXIT_A)) << i;
  EXPECT_EQ(call32("_onexit", {VA_EXIT_B}), 0u);
  EXPECT_EQ(call32("__dllonexit", {VA_EXIT_B, 0, 0}), 0u);
  // _exit must leave the list as it is, since the exit call after it still has to run all 64
  // entries.
  call32("_exit", {7});
  EXPECT_EQ(s_trace, "") << "_exit skips the list";
  call32("exit", {8});
  EXPECT_EQ(s_trace, std::string(64, 'A')) << "the 65th was not recorded";
  EXPECT_EQ(s_exit_codes, (std::vector<uint32_t>{7, 8}));
}

TEST_F(Msvcrt, MemoryComesFromTheGuestHeap) {
  const uint32_t zero = call32("malloc", {0});
  EXPECT_TRUE(gm_heap_ok(zero));
  EXPECT_EQ(call32("_msize", {zero}), 1u) << "malloc(0) is a valid one-byte block";
  const uint32_t block = call32("??2@YAPAXI@Z", {100});
  EXPECT_EQ(call32("_msize", {block}), 100u);
  // The counter keeps running, so it is read before the frees and compared afterwards instead of
  // being expected to be 0.
  const uint32_t refused = gm_heap_refused_frees();
  call32("free", {zero});
  call32("??3@YAXPAX@Z", {block});
  call32("free", {0});
  call32("??3@YAXPAX@Z", {0});
  EXPECT_FALSE(gm_heap_ok(zero));
  EXPECT_EQ(gm_heap_refused_frees(), refused) << "freeing null is no refused free";
  EXPECT_EQ(call32("?set_new_handler@@YAP6AXXZP6AXXZ@Z", {0x401000}), 0u);
  EXPECT_EQ(call32("?_set_new_mode@@YAHH@Z", {1}), 0u);
}

// The reports live at file scope because the services take plain function pointers, which can't
// carry a test's own state.
std::vector<std::string> s_reports;
int level_on() {
  return 1;
}
void note_failure(const char *what, uint32_t address, uint32_t size) {
  s_reports.push_back(std::string(what) + " " + std::to_string(address) + " " + std::to_string(size));
}

TEST_F(Msvcrt, FailedAllocationsAreReportedOnlyWhileALevelIsActive) {
  // The list outlives a single test, so it is emptied before use.
  s_reports.clear();
  EXPECT_EQ(call32("malloc", {0xFFFFFFF0u}), 0u);
  EXPECT_TRUE(s_reports.empty());
  // Members not set below stay null, so only the two level callbacks are supplied.
  msvcrt_services_t services = {};
  services.level_active = level_on;
  services.level_allocation_failed = note_failure;
  install(services);
  EXPECT_EQ(call32("malloc", {0xFFFFFFF0u}), 0u);
  EXPECT_EQ(call32("??2@YAPAXI@Z", {0xFFFFFF00u}), 0u);
  // A report holds the allocator's name, address 0 and the size asked for in decimal: 0xFFFFFFF0
  // is 4294967280. The first malloc, made before the services were installed, must not appear.
  EXPECT_EQ(s_reports, (std::vector<std::string>{"malloc 0 4294967280", "operator new 0 4294967040"}));
  EXPECT_NE(call32("malloc", {16}), 0u);
  EXPECT_EQ(s_reports.size(), 2u) << "a success reports nothing";
}

}  // namespace
}  // namespace msvcrt_test
