// kernel32 wait objects, waits, sleeps and critical sections, across guest threads.
#include <atomic>
#include <thread>

#include "dvh_time.h"
#include "k32_fixture.h"
#include "kernel32_internal.h"
#include "lx_spine.h"

namespace k32test {
namespace {

// Runs guest wait calls against real host threads. Three small guest procedures, registered as
// dispatch rows at fixed addresses, are started through CreateThread and call back into kernel32
// through thunks that SetUp resolves. The test thread follows them through their handles and
// through the atomics they set. A timed wait on a thread's handle does two jobs: it gives the
// thread time to run, and its time-out shows that the thread is still blocked. SetUp has to come
// first, because the procedures call through the thunk variables and the tests compare the atomics
// with their reset values.
enum : uint32_t {
  VA_WAITER = 0x402000,   // stdcall (handle): WaitForSingleObject(handle, INFINITE), then returns 7
  VA_ENTERER = 0x402100,  // stdcall (cs): Enter, note, Leave; returns 9
  VA_OWNER = 0x402200,    // stdcall (p): CreateMutexA(0, 1, 0) into s_owned, returns while owning it
};

uint32_t s_wait_thunk, s_enter_thunk, s_leave_thunk, s_mutex_thunk;
std::atomic<uint32_t> s_owned{0};
std::atomic<int> s_entered{0};
// The three procedures share this one call-site cache. SetUp clears it, so that nothing cached in
// an earlier test is carried into the next.
lx_site_cache_t s_thread_site;

void waiter(void) {
  GUEST_BEGIN(VA_WAITER);
  // Stdcall arguments go on the stack from last to first, so the time-out is pushed before the
  // handle.
  GUEST_PUSH(0xFFFFFFFFu);
  GUEST_PUSH(GUEST_ARG(1));  // the handle, one slot further up now
  GUEST_ICALL(s_thread_site, s_wait_thunk);
  eax = 7;
  GUEST_RET(4);
}

void enterer(void) {
  GUEST_BEGIN(VA_ENTERER);
  // Read before anything is pushed, so the same value serves both calls and no slot has to be
  // recounted after a push.
  const uint32_t cs = GUEST_ARG(0);
  GUEST_PUSH(cs);
  GUEST_ICALL(s_thread_site, s_enter_thunk);
  // Set between Enter and Leave: while a test still reads 0 here, the thread has not got into the
  // section.
  s_entered = 1;
  GUEST_PUSH(cs);
  GUEST_ICALL(s_thread_site, s_leave_thunk);
  eax = 9;
  GUEST_RET(4);
}

void owner(void) {
  GUEST_BEGIN(VA_OWNER);
  // The three pushes are name, initial owner and security attributes, last argument first; the 1
  // in the middle makes this thread the owner from the start.
  GUEST_PUSH(0);
  GUEST_PUSH(1);
  GUEST_PUSH(0);
  GUEST_ICALL(s_thread_site, s_mutex_thunk);
  // Stored without releasing the mutex, so the thread ends as its owner. When two threads run
  // this, the later store wins, and a test may use either mutex.
  s_owned = eax;
  GUEST_RET(4);
}

class Kernel32Sync : public Kernel32Test {
 protected:
  void extra_rows(std::vector<lx_dispatch_row_t> &rows) override {
    rows.push_back({VA_WAITER, 0, waiter});
    rows.push_back({VA_ENTERER, 0, enterer});
    rows.push_back({VA_OWNER, 0, owner});
  }
  void SetUp() override {
    Kernel32Test::SetUp();
    memset(&s_thread_site, 0, sizeof s_thread_site);
    s_wait_thunk = hle_resolve("kernel32.dll", "WaitForSingleObject", 0);
    s_enter_thunk = hle_resolve("kernel32.dll", "EnterCriticalSection", 0);
    s_leave_thunk = hle_resolve("kernel32.dll", "LeaveCriticalSection", 0);
    s_mutex_thunk = hle_resolve("kernel32.dll", "CreateMutexA", 0);
    s_owned = 0;
    s_entered = 0;
  }
  // Passes no security attributes, a stack size of 0 and a null id pointer; the start address must
  // be one of those given in extra_rows.
  uint32_t thread(uint32_t start, uint32_t parameter, uint32_t flags = 0) {
    return k("CreateThread", {0, 0, start, parameter, flags, 0});
  }
};

TEST_F(Kernel32Sync, EventsSemaphoresAndMutexes) {
  // The arguments after the attributes are manual reset, then initial state: this event starts
  // set, while the auto-reset one below starts clear.
  const uint32_t manual = k("CreateEventA", {0, 1, 1, 0});
  ASSERT_NE(manual, 0u);
  EXPECT_EQ(k("WaitForSingleObject", {manual, 0}), 0u);
  EXPECT_EQ(k("WaitForSingleObject", {manual, 0}), 0u) << "a manual-reset event stays set";
  const uint32_t automatic = k("CreateEventA", {0, 0, 0, str("named")});
  // 258 is WAIT_TIMEOUT. The event has not been set yet, so the wait runs out after its 10 ms.
  EXPECT_EQ(k("WaitForSingleObject", {automatic, 10}), 258u);
  EXPECT_EQ(k("SetEvent", {automatic}), 1u);
  EXPECT_EQ(k("WaitForSingleObject", {automatic, 0}), 0u);
  EXPECT_EQ(k("WaitForSingleObjectEx", {automatic, 0, 1}), 258u) << "an auto-reset event resets on a wait";

  // Cleared first, so that the 87 (ERROR_INVALID_PARAMETER) read below must come from the failing
  // call. An initial count of 3 does not fit a maximum of 2.
  hle_set_last_error(0);
  EXPECT_EQ(k("CreateSemaphoreA", {0, 3, 2, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("CreateSemaphoreA", {0, 0, 0, 0}), 0u);
  const uint32_t semaphore = k("CreateSemaphoreA", {0, 1, 2, 0});
  ASSERT_NE(semaphore, 0u);
  EXPECT_EQ(k("SetEvent", {semaphore}), 0u);
  EXPECT_EQ(hle_last_error(), 6u) << "SetEvent of a semaphore";
  const uint32_t previous = alloc(4);
  // A marker value: if the failing release wrote the old count, the 99 would be gone.
  wr32(previous, 99);
  // The count is 1 and the maximum 2, so a release of 2 would make 3 and is refused as a whole.
  // The release of 1 further down takes the count from 1 to 2 and reports the old 1.
  EXPECT_EQ(k("ReleaseSemaphore", {semaphore, 2, previous}), 0u) << "past the maximum";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(rd32(previous), 99u) << "nothing written on failure";
  EXPECT_EQ(k("ReleaseSemaphore", {semaphore, 1, previous}), 1u);
  EXPECT_EQ(rd32(previous), 1u);
  EXPECT_EQ(k("ReleaseSemaphore", {semaphore, 0, 0}), 0u);
  EXPECT_EQ(k("ReleaseSemaphore", {manual, 1, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 87u) << "an event is a wait object but no semaphore";
  EXPECT_EQ(k("ReleaseSemaphore", {0x4000, 1, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 6u);
  const uint32_t list = alloc(8);
  wr32(list, automatic);
  wr32(list + 4, semaphore);
  // Wait-any returns the index of the object that ended the wait: the event at index 0 is clear,
  // the semaphore at index 1 has a count.
  EXPECT_EQ(k("WaitForMultipleObjects", {2, list, 0, 0}), 1u) << "the semaphore is signalled";
  EXPECT_EQ(k("WaitForMultipleObjects", {2, list, 1, 0}), 258u) << "the event is not";
  EXPECT_EQ(k("WaitForMultipleObjects", {0, list, 0, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(hle_last_error(), 87u);
  // 65 is one more than the 64 objects Win32 lets one call wait for.
  EXPECT_EQ(k("WaitForMultipleObjects", {65, list, 0, 0}), 0xFFFFFFFFu);
  // One bad handle fails the whole call, even for a wait-any whose other handle is good.
  wr32(list + 4, 0x4000);
  EXPECT_EQ(k("WaitForMultipleObjects", {2, list, 0, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(hle_last_error(), 6u);
  EXPECT_EQ(k("WaitForSingleObject", {0x4000, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(hle_last_error(), 6u);

  const uint32_t mutex = k("CreateMutexA", {0, 1, 0});
  EXPECT_EQ(k("WaitForSingleObject", {mutex, 0}), 0u) << "the owner takes it again";
  int32_t stats[5];
  hle_handle_stats(stats);
  // The two events, the semaphore and the mutex are open; the semaphore creations that failed took
  // no slot.
  EXPECT_EQ(stats[3], 4);
  EXPECT_EQ(k("CloseHandle", {mutex}), 1u);
  hle_handle_stats(stats);
  EXPECT_EQ(stats[3], 3);
}

TEST_F(Kernel32Sync, AFullHandleTableFailsWithNotEnoughMemory) {
  uint32_t last = 0;
  for (int i = 0; i < HLE_MAX_HANDLES; ++i) {
    uint32_t args[4] = {0, 1, 0, 0};
    // Calls the implementation directly with a host argument array, without going through the
    // import thunk.
    last = uint32_t(k_CreateEventA(args, nullptr));
    ASSERT_NE(last, 0u) << i;
  }
  EXPECT_EQ(last, 0x40FCu);
  hle_set_last_error(0);
  EXPECT_EQ(k("CreateEventA", {0, 1, 0, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 8u);
  // With the table full, this is the one free slot, so the next creation has to hand out the same
  // handle value again.
  EXPECT_EQ(k("CloseHandle", {0x2000}), 1u);
  EXPECT_EQ(k("CreateEventA", {0, 1, 0, 0}), 0x2000u);
}

TEST_F(Kernel32Sync, SleepAndTimedWaitsGiveUpTheGuestLock) {
  // Another host thread takes the big guest lock while this guest thread sleeps.
  std::atomic<int> got_lock{0};
  std::atomic<int> go{0};
  std::thread other([&] {
    // The record is made and freed by the thread that uses it, and detached before it is freed.
    lx_thread_t *t = lx_thread_new(0x10000);
    while (!go) std::this_thread::yield();
    lx_thread_attach(t);
    got_lock = 1;
    lx_thread_detach();
    lx_thread_free(t);
  });
  // Released just before the clock starts, so the two seconds below are spent on the lock and not
  // on starting the host thread.
  go = 1;
  const uint32_t start = dvh_time_ms();
  while (!got_lock && dvh_time_ms() - start < 2000) k("Sleep", {0});
  EXPECT_EQ(got_lock.load(), 1) << "Sleep(0) let the other thread in";
  other.join();

  const uint32_t before = dvh_time_ms();
  EXPECT_EQ(k("SleepEx", {30, 1}), 0u);
  EXPECT_GE(dvh_time_ms() - before, 29u);
  const uint32_t event = k("CreateEventA", {0, 1, 0, 0});
  const uint32_t waited = dvh_time_ms();
  // 120 ms takes slices of 50, 50 and 20. A wait that gave up after the first slice would last 50
  // ms, and one that dropped the remainder 100.
  EXPECT_EQ(k("WaitForSingleObject", {event, 120}), 258u);
  EXPECT_GE(dvh_time_ms() - waited, 119u) << "a time-out made of 50 ms slices lasts the whole time";
}

TEST_F(Kernel32Sync, ClosingHandlesUnderAWaiterFreesNothing) {
  // Thread 1 waits on an event, thread 2 on thread 1's handle. Both handles are closed while
  // the waits go on: the waiters' references keep the event and the host thread alive.
  const uint32_t event = k("CreateEventA", {0, 1, 0, 0});
  // Taken while the handle is open, because the slot can no longer be looked up once it is closed.
  dvh_waitable *w = k_slot(event, HLE_HANDLE_WAIT)->object->waitable;
  const uint32_t first = thread(VA_WAITER, event);
  ASSERT_NE(first, 0u);
  const uint32_t second = thread(VA_WAITER, first);
  ASSERT_NE(second, 0u);
  // The 80 ms also let both threads reach their waits; a handle closed before its waiter had
  // looked it up would make that wait fail instead.
  EXPECT_EQ(k("WaitForSingleObject", {second, 80}), 258u) << "both threads are waiting";
  EXPECT_EQ(k("CloseHandle", {event}), 1u);
  EXPECT_EQ(k("CloseHandle", {first}), 1u);
  int32_t stats[5];
  hle_handle_stats(stats);
  EXPECT_EQ(stats[3], 0) << "the slot is free at once";
  dvh_event_set(w);  // still alive: thread 1 holds it
  // Setting the event ends thread 1's wait, thread 1 returns and ends, that ends thread 2's wait
  // on it, and thread 2's own handle becomes signalled.
  EXPECT_EQ(k("WaitForSingleObject", {second, 2000}), 0u) << "thread 1 ended, so thread 2's wait did";
  EXPECT_EQ(k("CloseHandle", {second}), 1u);
}

TEST_F(Kernel32Sync, AMutexLeftByItsEndedOwnerIsAbandonedAndWaitAllTakesThreads) {
  const uint32_t first = thread(VA_OWNER, 0);
  const uint32_t second = thread(VA_OWNER, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const uint32_t list = alloc(8);
  wr32(list, first);
  wr32(list + 4, second);
  // Mode 1 waits for both handles, so neither owner is still running when its mutex is tried
  // below.
  EXPECT_EQ(k("WaitForMultipleObjects", {2, list, 1, 2000}), 0u) << "both threads ended";
  ASSERT_NE(s_owned.load(), 0u);
  // 128 is WAIT_ABANDONED, which still gives the caller the mutex. It is reported once: the next
  // wait is an ordinary recursive one and returns 0.
  EXPECT_EQ(k("WaitForSingleObject", {s_owned.load(), 0}), 128u) << "its owner ended holding it";
  EXPECT_EQ(k("WaitForSingleObject", {s_owned.load(), 0}), 0u) << "now this thread owns it";
}

TEST_F(Kernel32Sync, CriticalSectionsAreRecursiveAndBlockOtherThreads) {
  // 24 bytes is the size of a 32-bit CRITICAL_SECTION.
  const uint32_t cs = alloc(24);
  k("InitializeCriticalSection", {cs});
  k("EnterCriticalSection", {cs});
  k("EnterCriticalSection", {cs});  // recursive: no block
  const uint32_t t = thread(VA_ENTERER, cs);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(k("WaitForSingleObject", {t, 60}), 258u);
  EXPECT_EQ(s_entered.load(), 0) << "the other thread waits for the section";
  k("LeaveCriticalSection", {cs});
  EXPECT_EQ(k("WaitForSingleObject", {t, 60}), 258u) << "one Leave of two is not enough";
  k("LeaveCriticalSection", {cs});
  EXPECT_EQ(k("WaitForSingleObject", {t, 2000}), 0u);
  EXPECT_EQ(s_entered.load(), 1);
  k("DeleteCriticalSection", {cs});
  k("LeaveCriticalSection", {cs});  // no binding: ignored
  k("EnterCriticalSection", {cs});  // bound again on first use
  k("LeaveCriticalSection", {cs});
}

TEST_F(Kernel32Sync, DeletingASectionUnderAWaiterKeepsItUntilTheWaiterIsDone) {
  const uint32_t cs = alloc(24);
  // No Initialize came before: the first Enter binds the section by itself.
  k("EnterCriticalSection", {cs});
  const uint32_t t = thread(VA_ENTERER, cs);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(k("WaitForSingleObject", {t, 60}), 258u) << "the thread waits for the section";
  k("DeleteCriticalSection", {cs});
  k("InitializeCriticalSection", {cs});  // a new section at the same address
  k("EnterCriticalSection", {cs});       // ... which is free: no block
  k("LeaveCriticalSection", {cs});
  // With the second section deleted as well, the Leave below has to find the first one, which this
  // thread still owns and the other waits for.
  k("DeleteCriticalSection", {cs});
  k("LeaveCriticalSection", {cs});  // the owner leaves the deleted one: the waiter gets in
  EXPECT_EQ(k("WaitForSingleObject", {t, 2000}), 0u);
  EXPECT_EQ(s_entered.load(), 1);
  k("EnterCriticalSection", {cs});  // everything of it is gone: bound afresh
  k("LeaveCriticalSection", {cs});
}

TEST_F(Kernel32Sync, EnterWithEveryBindingTakenStopsTheRun) {
  // The sections lie 4 bytes apart and so overlap as structures; what counts here is that their
  // addresses differ, as a binding goes with an address.
  const uint32_t sections = alloc(4 * HLE_MAX_CS);
  for (uint32_t i = 0; i < HLE_MAX_CS; ++i) {
    uint32_t args[1] = {sections + 4 * i};
    k_InitializeCriticalSection(args, nullptr);
  }
  const uint32_t extra = alloc(24);
  k("InitializeCriticalSection", {extra});  // nothing happens
  int stop = 0;
  call_stop("kernel32.dll", "EnterCriticalSection", {extra}, &stop);
  EXPECT_EQ(stop, int(LX_STOP_ABI)) << "returning without locking would let two threads in";
  EXPECT_NE(strstr(lx_diag()->message, "1024"), nullptr) << lx_diag()->message;
  // Gives one binding back, after which the Enter that stopped the run before succeeds for the
  // same address.
  k("DeleteCriticalSection", {sections});
  k("EnterCriticalSection", {extra});
  k("LeaveCriticalSection", {extra});
}

}  // namespace
}  // namespace k32test
