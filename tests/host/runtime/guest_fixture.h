// A fresh guest for one test: window, thunk table, the given dispatch table, and a guest thread
// attached to the test's host thread. Guest calls are made inside lx_run so a stop returns here.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>

#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_thread.h"

class GuestFixture : public ::testing::Test {
 protected:
  void start(const lx_dispatch_row_t *rows, uint64_t count) {
    lx_thread_detach();
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    ht_reset();
    ASSERT_EQ(lx_spine_init(rows, count, nullptr, 0), 1);
    thread = lx_thread_new(64 * 1024);
    ASSERT_NE(thread, nullptr);
    lx_thread_attach(thread);
  }
  void TearDown() override {
    lx_thread_detach();
    lx_thread_free(thread);
    thread = nullptr;
    gm_shutdown();
  }

  struct call_t {
    uint32_t va;
    int convention;
    uint32_t count;
    uint32_t args[70];
    uint32_t this_value;
    uint32_t eax;
    uint32_t edx;
  };
  static void run_call(void *data) {
    call_t *c = (call_t *)data;
    c->eax = lx_call_guest(c->va, c->convention, c->count, c->args, c->this_value, &c->edx);
  }
  // Calls a guest function in a run frame; the stop kind (0 when it returned).
  int call(call_t &c) { return lx_run(run_call, &c); }
  // Calls a guest function with the convention in a run frame; its eax (a stop fails the test).
  uint32_t invoke_guest(uint32_t va, int convention, std::initializer_list<uint32_t> args,
                        uint32_t this_value) {
    call_t c{};
    c.va = va;
    c.convention = convention;
    c.count = uint32_t(args.size());
    uint32_t i = 0;
    for (uint32_t a : args) c.args[i++] = a;
    c.this_value = this_value;
    EXPECT_EQ(call(c), 0) << "the guest call stopped";
    return c.eax;
  }

  lx_thread_t *thread = nullptr;
};
