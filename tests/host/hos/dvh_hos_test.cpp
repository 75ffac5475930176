// Host wait objects, threads, critical sections and timers.
#include "dvh_hos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(HostEvents, ZeroTimeoutTestsOnce) {
  // One case for each mix of kind and first state. The second wait shows whether the first one
  // used up the signal.
  struct row_t {
    int manual, set;
    uint32_t result;
    uint32_t second;  // a second zero wait right after
  } rows[] = {
      {0, 0, DVH_WAIT_TIMEOUT, DVH_WAIT_TIMEOUT},
      {1, 0, DVH_WAIT_TIMEOUT, DVH_WAIT_TIMEOUT},
      {0, 1, DVH_WAIT_OBJECT_0, DVH_WAIT_TIMEOUT},   // auto-reset: taking it resets it
      {1, 1, DVH_WAIT_OBJECT_0, DVH_WAIT_OBJECT_0},  // manual-reset stays set
  };
  for (const auto &r : rows) {
    dvh_waitable *e = dvh_event_new(r.manual, r.set);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dvh_wait(e, 0), r.result) << "manual " << r.manual << " set " << r.set;
    EXPECT_EQ(dvh_wait(e, 0), r.second) << "manual " << r.manual << " set " << r.set;
    dvh_waitable_free(e);
  }
  EXPECT_EQ(dvh_wait(nullptr, 0), DVH_WAIT_FAILED);
  EXPECT_EQ(dvh_event_set(nullptr), 0);
}

TEST(HostEvents, SetWakesAWaiter) {
  dvh_waitable *e = dvh_event_new(0, 0);
  // The order of set and wait is left open. The event stays set until a wait takes it, so the
  // infinite wait returns even if the setter runs first.
  std::thread setter([&] { dvh_event_set(e); });
  EXPECT_EQ(dvh_wait(e, DVH_INFINITE), DVH_WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(dvh_wait(e, 5), DVH_WAIT_TIMEOUT) << "a timed wait ends";
  dvh_event_set(e);
  EXPECT_EQ(dvh_event_reset(e), 1);
  EXPECT_EQ(dvh_wait(e, 0), DVH_WAIT_TIMEOUT);
  // The object is valid but of another kind, so the refusal has to come from a check of the kind.
  dvh_waitable *s = dvh_semaphore_new(1, 1);
  EXPECT_EQ(dvh_event_set(s), 0) << "not an event";
  dvh_waitable_free(s);
  dvh_waitable_free(e);
}

TEST(HostSemaphores, CountsAndLimits) {
  // The maximum must be at least 1, and the first count must lie between 0 and the maximum.
  EXPECT_EQ(dvh_semaphore_new(0, 0), nullptr);
  EXPECT_EQ(dvh_semaphore_new(2, 1), nullptr);
  EXPECT_EQ(dvh_semaphore_new(-1, 1), nullptr);
  dvh_waitable *s = dvh_semaphore_new(1, 2);
  int32_t previous = -5;
  EXPECT_EQ(dvh_semaphore_release(s, 1, &previous), 1);
  EXPECT_EQ(previous, 1);
  // The count is already 2 of 2, so nothing is added, but the previous count is still reported.
  EXPECT_EQ(dvh_semaphore_release(s, 1, &previous), 0) << "past the maximum";
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(dvh_semaphore_release(s, 0, &previous), 0);
  EXPECT_EQ(dvh_wait(s, 0), DVH_WAIT_OBJECT_0);
  EXPECT_EQ(dvh_wait(s, 0), DVH_WAIT_OBJECT_0);
  EXPECT_EQ(dvh_wait(s, 0), DVH_WAIT_TIMEOUT);
  dvh_waitable_free(s);
}

TEST(HostMutexes, RecursionAndOwnership) {
  // Created as owned by this thread. The wait below makes it two holds, which is why two releases
  // are needed.
  dvh_waitable *m = dvh_mutex_new(1);
  EXPECT_EQ(dvh_wait(m, 0), DVH_WAIT_OBJECT_0) << "the owner takes it again";
  uint32_t other_result = 0;
  int other_release = -1;
  // Ownership goes by thread, so the refusals can only be seen from a second one. Joining it first
  // makes its results ready to read.
  std::thread other([&] {
    other_release = dvh_mutex_release(m);
    other_result = dvh_wait(m, 0);
  });
  other.join();
  EXPECT_EQ(other_release, 0) << "only the owner releases";
  EXPECT_EQ(other_result, DVH_WAIT_TIMEOUT);
  EXPECT_EQ(dvh_mutex_release(m), 1);
  std::thread still([&] { other_result = dvh_wait(m, 0); });
  still.join();
  EXPECT_EQ(other_result, DVH_WAIT_TIMEOUT) << "held twice, released once";
  EXPECT_EQ(dvh_mutex_release(m), 1);
  EXPECT_EQ(dvh_mutex_release(m), 0) << "recursion already 0";
  dvh_waitable_free(m);
}

// Ends its thread while still holding the mutex; the exit code 42 shows that the wait before it
// was passed.
int32_t take_and_end(void *user) {
  dvh_wait((dvh_waitable *)user, DVH_INFINITE);
  return 42;
}

TEST(HostMutexes, EndingOwnerAbandonsIt) {
  dvh_waitable *m = dvh_mutex_new(0);
  dvh_thread *t = dvh_thread_create(take_and_end, m);
  ASSERT_NE(t, nullptr);
  // The owner must have ended before the mutex is looked at, or the wait below could time out.
  EXPECT_EQ(dvh_wait(dvh_thread_waitable(t), DVH_INFINITE), DVH_WAIT_OBJECT_0);
  int32_t code = 0;
  EXPECT_EQ(dvh_thread_exit_code(t, &code), 1);
  EXPECT_EQ(code, 42);
  // An abandoned mutex still goes to the waiter. The next wait is therefore a second hold by the
  // same thread, and two releases follow.
  EXPECT_EQ(dvh_wait(m, 0), DVH_WAIT_ABANDONED_0);
  EXPECT_EQ(dvh_wait(m, 0), DVH_WAIT_OBJECT_0) << "abandonment is reported once";
  EXPECT_EQ(dvh_mutex_release(m), 1);
  EXPECT_EQ(dvh_mutex_release(m), 1);
  dvh_thread_destroy(t);
  dvh_waitable_free(m);
}

TEST(HostWaits, MultipleAnyAndAll) {
  dvh_waitable *a = dvh_event_new(0, 1), *b = dvh_event_new(0, 1);
  dvh_waitable *list[] = {a, b};
  EXPECT_EQ(dvh_wait_multiple(list, 2, 0, 0), 0u) << "the lowest index wins";
  EXPECT_EQ(dvh_wait(a, 0), DVH_WAIT_TIMEOUT) << "only the first was reset";
  EXPECT_EQ(dvh_wait(b, 0), DVH_WAIT_OBJECT_0);

  dvh_waitable *s = dvh_semaphore_new(1, 1), *e = dvh_event_new(1, 0);
  dvh_waitable *both[] = {s, e};
  // The semaphore is free but the event is not set. Waiting for all must take either everything or
  // nothing.
  EXPECT_EQ(dvh_wait_multiple(both, 2, 1, 0), DVH_WAIT_TIMEOUT);
  int32_t previous = -1;
  // Used as a probe: the semaphore is full, so the release fails and changes nothing, but it
  // reports the count.
  dvh_semaphore_release(s, 1, &previous);
  EXPECT_EQ(previous, 1) << "wait-all took nothing";
  std::thread([&] { dvh_event_set(e); }).join();
  EXPECT_EQ(dvh_wait_multiple(both, 2, 1, DVH_INFINITE), DVH_WAIT_OBJECT_0);
  EXPECT_EQ(dvh_wait(s, 0), DVH_WAIT_TIMEOUT) << "wait-all took the semaphore's count";

  dvh_semaphore_release(s, 1, nullptr);
  dvh_waitable *twice[] = {s, s};
  EXPECT_EQ(dvh_wait_multiple(twice, 2, 1, 0), DVH_WAIT_TIMEOUT)
      << "a semaphore named twice needs two counts";

  EXPECT_EQ(dvh_wait_multiple(list, 0, 0, 0), DVH_WAIT_FAILED);
  dvh_waitable *many[65] = {};
  // Each entry is a valid event, so only the number of entries can be the cause of the failure.
  for (auto &w : many) w = a;
  EXPECT_EQ(dvh_wait_multiple(many, 65, 0, 0), DVH_WAIT_FAILED);
  dvh_waitable *with_null[] = {a, nullptr};
  EXPECT_EQ(dvh_wait_multiple(with_null, 2, 0, 0), DVH_WAIT_FAILED);
  for (dvh_waitable *w : {a, b, s, e}) dvh_waitable_free(w);
}

TEST(HostWaits, AbandonedMutexInWaitAll) {
  dvh_waitable *e = dvh_event_new(1, 1), *m = dvh_mutex_new(0);
  dvh_thread *t = dvh_thread_create(take_and_end, m);
  dvh_wait(dvh_thread_waitable(t), DVH_INFINITE);
  dvh_waitable *list[] = {e, m};
  // The mutex is at index 1 of the list, and that index is added to the abandoned code.
  EXPECT_EQ(dvh_wait_multiple(list, 2, 1, 0), DVH_WAIT_ABANDONED_0 + 1);
  // The wait made this thread the owner, so it lets go before the mutex is freed.
  dvh_mutex_release(m);
  dvh_thread_destroy(t);
  dvh_waitable_free(e);
  dvh_waitable_free(m);
}

int32_t quick(void *) {
  return 7;
}

// Lives on the test's stack, so the test may not return before the thread has finished with it.
struct Handshake {
  dvh_waitable *go, *done;
};
int32_t wait_for_go(void *user) {
  Handshake *h = static_cast<Handshake *>(user);
  dvh_wait(h->go, DVH_INFINITE);
  // The last use of the handshake: once done is set, the test may free both events.
  dvh_event_set(h->done);
  return 0;
}

// Both orders leave nothing behind: a leak checker at exit finds any thread object not joined.
TEST(HostThreads, DetachedThreadFreesItself) {
  Handshake h{dvh_event_new(1, 0), dvh_event_new(1, 0)};
  dvh_thread *running = dvh_thread_create(wait_for_go, &h);
  ASSERT_NE(running, nullptr);
  // Gives up the handle, so from here on only the done event tells how far the thread has come.
  dvh_thread_detach(running);  // while it runs
  dvh_event_set(h.go);
  EXPECT_EQ(dvh_wait(h.done, 5000), DVH_WAIT_OBJECT_0);

  dvh_thread *ended = dvh_thread_create(quick, nullptr);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(dvh_wait(dvh_thread_waitable(ended), 5000), DVH_WAIT_OBJECT_0);
  dvh_thread_detach(ended);  // after its end

  EXPECT_EQ(dvh_thread_create(nullptr, nullptr), nullptr);
  EXPECT_NE(dvh_thread_id(), 0u);
  uint64_t other = 0;
  std::thread([&] { other = dvh_thread_id(); }).join();
  EXPECT_NE(other, dvh_thread_id());
  dvh_waitable_free(h.go);
  dvh_waitable_free(h.done);
}

TEST(HostCriticalSections, RecursiveAndTry) {
  dvh_cs *cs = dvh_cs_new();
  ASSERT_NE(cs, nullptr);
  dvh_cs_enter(cs);
  EXPECT_EQ(dvh_cs_try_enter(cs), 1) << "recursive for its owner";
  int other = -1;
  // The try has to come from another thread, because the owner's own would succeed.
  std::thread([&] { other = dvh_cs_try_enter(cs); }).join();
  EXPECT_EQ(other, 0);
  // Two leaves for the two times it was entered; after one alone the section would still be held.
  dvh_cs_leave(cs);
  dvh_cs_leave(cs);
  std::thread([&] {
    other = dvh_cs_try_enter(cs);
    // The thread must leave what it entered before it ends, as the section is freed right after.
    if (other) dvh_cs_leave(cs);
  }).join();
  EXPECT_EQ(other, 1);
  dvh_cs_free(cs);
  dvh_cs_free(nullptr);
}

// Atomic, since the ticks may come from a thread other than the test's.
std::atomic<int> s_ticks;
void tick(void *) {
  s_ticks++;
}

TEST(HostTimers, PeriodicAndOneShot) {
  EXPECT_EQ(dvh_timer_start(1, 1, nullptr, nullptr), nullptr);
  s_ticks = 0;
  dvh_timer *periodic = dvh_timer_start(0, 1, tick, nullptr);
  ASSERT_NE(periodic, nullptr);
  while (s_ticks < 3) std::this_thread::yield();
  dvh_timer_kill(periodic);
  int after_kill = s_ticks;
  // Counts on no tick arriving after the kill has returned; a late one would be added to those of
  // the one-shot timer.
  s_ticks = 0;
  dvh_timer *once = dvh_timer_start(1, 0, tick, nullptr);
  ASSERT_NE(once, nullptr);
  while (s_ticks < 1) std::this_thread::yield();
  dvh_waitable *e = dvh_event_new(0, 0);
  // Nobody sets this event, so the wait is a plain pause of 20 ms.
  dvh_wait(e, 20);  // room for a wrong second tick
  EXPECT_EQ(s_ticks, 1) << "a one-shot timer fires once";
  dvh_timer_kill(once);
  dvh_waitable_free(e);
  EXPECT_GE(after_kill, 3);
}

TEST(HostClocks, CounterRuns) {
  EXPECT_GT(dvh_counter_frequency(), 0u);
  uint64_t a = dvh_counter();
  // Gives the counter time to move, so that the strict comparison holds even with coarse steps.
  dvh_sleep_ms(1);
  EXPECT_GT(dvh_counter(), a);
  EXPECT_STREQ(dvh_waitable_kind_name(DVH_WAIT_MUTEX), "mutex");
  EXPECT_STREQ(dvh_waitable_kind_name(9), "unknown");
}

}  // namespace
