// Guest thread records, attach and detach, blocking brackets and the lock hand-over.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "guest_fixture.h"

namespace {

class GuestThreads : public GuestFixture {
 protected:
  void SetUp() override { start(nullptr, 0); }
};

TEST_F(GuestThreads, NewThreadHasStackAndThreadBlock) {
  lx_thread_t *t = lx_thread_new(10000);
  ASSERT_NE(t, nullptr);
  // 10000 bytes need three pages: 3 * 4096 = 12288.
  EXPECT_EQ(t->stack_top - t->stack_base, 12288u) << "rounded up to 4 KiB";
  EXPECT_EQ(t->esp, t->stack_top - 16);
  EXPECT_EQ(t->fs_base, t->tib);
  EXPECT_EQ(t->fpu_cw, 0x027F);
  const char *name = nullptr;
  ASSERT_EQ(gm_region(t->stack_base, nullptr, nullptr, &name), 1);
  EXPECT_STREQ(name, "guest stack");
  // The head of the Windows thread block: the end mark of the exception list, the stack limits,
  // and in word 6 the block's own address.
  uint32_t head[7];
  memcpy(head, gm_base() + t->tib, sizeof head);
  EXPECT_EQ(head[0], 0xFFFFFFFFu);
  EXPECT_EQ(head[1], t->stack_top);
  EXPECT_EQ(head[2], t->stack_base);
  EXPECT_EQ(head[6], t->tib);
  EXPECT_TRUE(gm_heap_ok(t->tib));
  // Saved first, because the record cannot be read once it is freed.
  uint32_t stack = t->stack_base, tib = t->tib;
  lx_thread_free(t);
  EXPECT_EQ(gm_region(stack, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(gm_heap_ok(tib));
  lx_thread_free(nullptr);
}

TEST_F(GuestThreads, DetachKeepsTheStateAndAttachRestoresIt) {
  g_eax = 11;
  g_esi = 22;
  g_flag_k = LX_FLAGS_ADD;
  g_cur_func = 0x401234;
  // The shadow 7 does not match 3.25 on purpose, so a ring that was not saved or restored would
  // show.
  vozeva_fpush_i64(3.25, 7);
  lx_thread_detach();
  EXPECT_EQ(lx_thread_current(), nullptr);
  EXPECT_EQ(thread->eax, 11u);
  // The record stores the x87 stack from its top, so index 0 is the newest value.
  EXPECT_EQ(thread->fp_values[0], 3.25);
  EXPECT_EQ(thread->fp_shadows[0], 7);

  lx_thread_t *other = lx_thread_new(16384);
  lx_thread_attach(other);
  EXPECT_EQ(g_esp, other->stack_top - 16);
  EXPECT_EQ(g_fs_base, other->tib);
  g_eax = 99;
  lx_thread_detach();

  lx_thread_attach(thread);
  EXPECT_EQ(g_eax, 11u);
  EXPECT_EQ(g_esi, 22u);
  EXPECT_EQ(g_flag_k, (uint32_t)LX_FLAGS_ADD);
  EXPECT_EQ(g_cur_func, 0x401234u);
  // Attach lays the saved values out from the middle, not at the slot they had before.
  EXPECT_EQ(g_stp, g_stbuf + LX_X87_MIDDLE);
  EXPECT_EQ(vozeva_fpop(), 3.25);
  // A pop only moves the pointer, so the shadow can still be read one slot below the top.
  EXPECT_EQ(g_sti64p[-1], 7);
  lx_thread_free(other);
}

std::atomic<uint32_t> s_calls;
uint64_t count_call(const uint32_t *, void *) {
  return s_calls.fetch_add(1) + 1;
}

TEST_F(GuestThreads, ImportCallsYieldToAWaitingThreadEvery64th) {
  uint32_t thunk = ht_register("count", count_call, 0, HT_STDCALL, nullptr);
  s_calls = 0;
  lx_thread_t *other = lx_thread_new(16384);
  std::atomic<int> waiting{0};
  std::atomic<uint32_t> seen{0};
  std::thread second([&] {
    waiting = 1;
    lx_thread_attach(other);  // blocks: the test thread holds the lock
    // Read while holding the lock, when the test thread can make no further calls, so the count is
    // exact.
    seen = s_calls.load();
    g_eax = 0xBEEF;
    lx_thread_detach();
  });
  while (lx_lock_waiters() == 0) std::this_thread::yield();
  uint32_t calls = 0;
  // The bound turns a lock that is never handed over into a failed check instead of an endless
  // loop.
  while (seen.load() == 0 && calls < 64 * 100000) {
    g_esp -= 4;
    lx_invoke_thunk(thunk);
    calls++;
  }
  second.join();
  ASSERT_NE(seen.load(), 0u) << "the waiting thread never got the lock";
  // The lock changes hands in the 64th call before count_call runs, so the other thread sees 63,
  // 127 and so on.
  EXPECT_EQ((seen.load() + 1) % 64, 0u) << "handed over after " << seen.load() << " calls";
  EXPECT_NE(g_eax, 0xBEEFu) << "the other thread's registers stay in its record";
  EXPECT_EQ(other->eax, 0xBEEFu);
  lx_thread_free(other);
}

TEST_F(GuestThreads, BlockingCallsReleaseTheLock) {
  lx_thread_t *token = nullptr;
  // Detaches the thread and hands back its record as the token, which lx_blocking_end needs to
  // attach it again.
  lx_blocking_begin(&token);
  EXPECT_EQ(token, thread);
  EXPECT_EQ(lx_thread_current(), nullptr);
  lx_thread_t *other = lx_thread_new(16384);
  std::thread second([&] {
    lx_thread_attach(other);  // would deadlock if the lock were still held
    lx_thread_detach();
  });
  second.join();
  lx_blocking_end(token);
  EXPECT_EQ(lx_thread_current(), thread);
  lx_thread_free(other);
}

}  // namespace
