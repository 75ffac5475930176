// kernel32 guest threads: start, stacks, suspend counts, termination at a blocking call,
// retirement, the per-run limit and the forced end of a shutdown.
#include <signal.h>

#include <atomic>

#include "dvh_time.h"
#include "k32_fixture.h"
#include "lx_shutdown.h"
#include "lx_spine.h"

namespace k32test {
namespace {

// Starts guest threads through CreateThread and checks how they begin, stop and are counted. Two
// procedures do the work: one returns at once and leaves its stack size and exit code as evidence,
// the other blocks in an endless Sleep, where termination or retirement has to catch it. The test
// thread learns of progress from the atomics and of the end from the thread's handle. It reads the
// results after that wait, since before it the thread may not have run.
enum : uint32_t {
  VA_RETURN_PARAM = 0x402000,   // stdcall (p) -> p + 1, noting its stack size
  VA_SLEEP_FOREVER = 0x402100,  // stdcall (p): Sleep(INFINITE), then returns 5
};

uint32_t s_sleep_thunk;
std::atomic<uint32_t> s_stack_size{0};
std::atomic<int> s_ran{0};
std::atomic<int> s_after_sleep{0};
lx_site_cache_t s_thread_site;

void return_param(void) {
  GUEST_BEGIN(VA_RETURN_PARAM);
  const lx_thread_t *t = lx_thread_current();
  s_stack_size = t->stack_top - t->stack_base;
  // Counted with fetch_add and not just set, so a test can tell one run from two.
  s_ran.fetch_add(1);
  // The result becomes the exit code: a parameter of 41 must come out as 42, which shows that the
  // argument and the return value both got through.
  eax = GUEST_ARG(0) + 1;
  GUEST_RET(4);
}

void sleep_forever(void) {
  GUEST_BEGIN(VA_SLEEP_FOREVER);
  s_ran.fetch_add(1);
  GUEST_PUSH(0xFFFFFFFFu);
  GUEST_ICALL(s_thread_site, s_sleep_thunk);
  // Reached when Sleep returns to the procedure, so a value of 0 after the thread has ended shows
  // that it was stopped inside the call.
  s_after_sleep = 1;
  eax = 5;
  GUEST_RET(4);
}

class Kernel32Thread : public Kernel32Test {
 protected:
  void extra_rows(std::vector<lx_dispatch_row_t> &rows) override {
    rows.push_back({VA_RETURN_PARAM, 0, return_param});
    rows.push_back({VA_SLEEP_FOREVER, 0, sleep_forever});
  }
  void SetUp() override {
    Kernel32Test::SetUp();
    memset(&s_thread_site, 0, sizeof s_thread_site);
    s_sleep_thunk = hle_resolve("kernel32.dll", "Sleep", 0);
    s_ran = 0;
    s_after_sleep = 0;
    s_stack_size = 0;
  }
  uint32_t thread(uint32_t start, uint32_t parameter, uint32_t flags = 0, uint32_t stack = 0,
                  uint32_t id = 0) {
    return k("CreateThread", {0, stack, start, parameter, flags, id});
  }
  // The exit code of an ended thread, through its host thread.
  static int32_t exit_code(uint32_t handle) {
    // Stays -1 when the handle names no thread; none of the tests expects that code, so a failed
    // lookup shows up as a mismatch.
    int32_t code = -1;
    k_handle_exit_code(handle, &code);
    return code;
  }
  // Declared here and defined further down, where kernel32_internal.h has been included and
  // k_handle is known.
  static void k_handle_exit_code(uint32_t handle, int32_t *code);
};

}  // namespace
}  // namespace k32test

#include "kernel32_internal.h"

namespace k32test {
namespace {

void Kernel32Thread::k_handle_exit_code(uint32_t handle, int32_t *code) {
  // Asks for a thread handle, so a handle of another kind must not reach the host thread field.
  k_handle *h = k_slot(handle, HLE_HANDLE_THREAD);
  if (h) dvh_thread_exit_code(h->object->host, code);
}

TEST_F(Kernel32Thread, ThreadsRunWithTheirStacksAndIds) {
  // A size of 0 gives 1 MiB, a small one is raised to 64 KiB (4096 becomes 0x10000), and others
  // are rounded up to whole 4 KiB pages: 0x12345 becomes 0x13000, while 0x30000 stays as it is.
  struct Case {
    uint32_t asked, stack;
  } cases[] = {{0, 0x100000}, {4096, 0x10000}, {0x30000, 0x30000}, {0x12345, 0x13000}};
  uint32_t previous_id = 0;
  for (const Case &c : cases) {
    const uint32_t id = alloc(4);
    const uint32_t h = thread(VA_RETURN_PARAM, 41, 0, c.asked, id);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u) << "a thread's handle is signalled when it ends";
    EXPECT_EQ(s_stack_size.load(), c.stack) << "asked " << c.asked;
    EXPECT_EQ(exit_code(h), 42);
    if (previous_id) {
      // Ids go up by one from thread to thread, even though the earlier thread has ended and its
      // handle is closed.
      EXPECT_EQ(rd32(id), previous_id + 1);
    }
    EXPECT_GE(rd32(id), 4096u);
    previous_id = rd32(id);
    EXPECT_EQ(k("CloseHandle", {h}), 1u);
  }
}

TEST_F(Kernel32Thread, ASuspendedThreadStartsWhenItsCountReachesZero) {
  // Flag 4 is CREATE_SUSPENDED, which starts the count at 1. Suspend and resume return the count
  // from before the call: Suspend returns 1 and makes it 2, the first Resume returns 2 and makes
  // it 1, the second returns 1, makes it 0 and lets the thread start.
  const uint32_t h = thread(VA_RETURN_PARAM, 1, 0x4);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(k("SuspendThread", {h}), 1u);
  EXPECT_EQ(k("WaitForSingleObject", {h, 60}), 258u);
  EXPECT_EQ(s_ran.load(), 0);
  EXPECT_EQ(k("ResumeThread", {h}), 2u);
  EXPECT_EQ(k("WaitForSingleObject", {h, 60}), 258u) << "still suspended once";
  EXPECT_EQ(k("ResumeThread", {h}), 1u);
  EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u);
  EXPECT_EQ(s_ran.load(), 1);
  EXPECT_EQ(k("ResumeThread", {h}), 0u) << "a running or ended thread: nothing changes";
  hle_set_last_error(0);
  EXPECT_EQ(k("ResumeThread", {0x4000}), 0xFFFFFFFFu);
  EXPECT_EQ(hle_last_error(), 6u);
  const uint32_t event = k("CreateEventA", {0, 1, 0, 0});
  EXPECT_EQ(k("SuspendThread", {event}), 0xFFFFFFFFu) << "an event is no thread";
  EXPECT_EQ(k("TerminateThread", {event, 1}), 0u);
}

TEST_F(Kernel32Thread, TerminateEndsASleepingThreadAtItsSleep) {
  const uint32_t h = thread(VA_SLEEP_FOREVER, 0);
  ASSERT_NE(h, 0u);
  const uint32_t start = dvh_time_ms();
  while (!s_ran && dvh_time_ms() - start < 2000) k("Sleep", {1});
  // s_ran is raised just before the call to Sleep, so these 20 ms give the thread time to get into
  // it.
  k("Sleep", {20});
  EXPECT_EQ(k("TerminateThread", {h, 33}), 1u);
  EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u);
  // 33 comes from TerminateThread; had the procedure run to its end, the code would be 5.
  EXPECT_EQ(exit_code(h), 33);
  EXPECT_EQ(s_after_sleep.load(), 0) << "the procedure did not go on after its sleep";
}

TEST_F(Kernel32Thread, ATerminatedSuspendedThreadNeverRuns) {
  const uint32_t h = thread(VA_RETURN_PARAM, 1, 0x4);
  // The thread still has a suspend count of 1. Ending it must signal its handle without running
  // the procedure first.
  EXPECT_EQ(k("TerminateThread", {h, 3}), 1u);
  EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u);
  EXPECT_EQ(s_ran.load(), 0);
  EXPECT_EQ(exit_code(h), 3);
}

TEST_F(Kernel32Thread, RetiredThreadsEndAtTheirNextBlockingCall) {
  const uint32_t h = thread(VA_SLEEP_FOREVER, 0);
  const uint32_t start = dvh_time_ms();
  while (!s_ran && dvh_time_ms() - start < 2000) k("Sleep", {1});
  EXPECT_EQ(hle_guest_threads_live(), 1);
  // Names no thread and closes no handle: the sleeper is ended where it blocks, and its handle can
  // still be waited on.
  hle_retire_guest_threads();
  EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u);
  EXPECT_EQ(hle_guest_threads_live(), 0);
  EXPECT_EQ(s_after_sleep.load(), 0);
}

TEST_F(Kernel32Thread, SixtyFourThreadsARun) {
  for (int i = 0; i < HLE_MAX_GUEST_THREADS; ++i) {
    // Threads run one after another and their handles are closed, so the limit met below is on
    // threads started in a run, not on live threads or open handles.
    const uint32_t h = thread(VA_RETURN_PARAM, 0, 0, 0x10000);
    ASSERT_NE(h, 0u) << i;
    EXPECT_EQ(k("WaitForSingleObject", {h, 2000}), 0u);
    k("CloseHandle", {h});
  }
  hle_set_last_error(0);
  EXPECT_EQ(thread(VA_RETURN_PARAM, 0), 0u) << "the 65th of a run, although all have ended";
  EXPECT_EQ(hle_last_error(), 8u);
  // The join is made while this thread is detached from the guest; it attaches again before its
  // next guest call.
  lx_thread_detach();
  EXPECT_EQ(hle_join_guest_threads(1000), 1);
  // The class's own thread() hides the fixture's member of that name, hence the qualified name.
  lx_thread_attach(GuestFixture::thread);
  EXPECT_NE(thread(VA_RETURN_PARAM, 0), 0u) << "the next run starts afresh";
}

TEST_F(Kernel32Thread, TheMainThreadsWaitEndsWhenAShutdownsForcedEndIsDue) {
  lx_shutdown_reset();
  // The handlers must be in place before the raises, as an unhandled SIGINT would end the test
  // process.
  ASSERT_EQ(lx_shutdown_install_signals(), 1);
  raise(SIGINT);
  raise(SIGINT);  // a second signal: the forced end is due at once
  lx_shutdown_restore_signals();
  // An ASSERT, because without a forced end that is due the endless waits below would never
  // return.
  ASSERT_EQ(lx_shutdown_force_due(), 1);
  const uint32_t event = k("CreateEventA", {0, 1, 0, 0});
  // The test thread is not the marked main guest thread, so the poll after the wait does nothing:
  // an endless wait on an event nobody sets, and an endless Sleep, both return.
  EXPECT_EQ(k("WaitForSingleObject", {event, 0xFFFFFFFFu}), 258u);
  EXPECT_EQ(k("Sleep", {0xFFFFFFFFu}), 0u);
  // A set event is still seen: the forced end stops waiting, it hides no object.
  k("SetEvent", {event});
  EXPECT_EQ(k("WaitForSingleObject", {event, 0xFFFFFFFFu}), 0u);
  k("CloseHandle", {event});
  // The shutdown state outlives the test, so it is cleared here as well as at the start.
  lx_shutdown_reset();
}

}  // namespace
}  // namespace k32test
