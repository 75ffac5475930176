// The frame timers count every run when threads end sections at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame_timers.h"

namespace {

TEST(FrameTimers, ThreadsEndingSectionsAtOnceLoseNoCount) {
  constexpr int kThreads = 8, kRuns = 20000;
  const uint64_t before = perf_section_calls(9);
  const double ms_before = perf_section_total_ms(9);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kRuns; ++i) perf_section_end(9, perf_section_begin());
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(perf_section_calls(9) - before, uint64_t(kThreads) * kRuns);
  EXPECT_GT(perf_section_total_ms(9), ms_before);
  EXPECT_EQ(perf_section_calls(10), 0u) << "the other sections are untouched";
}

TEST(FrameTimers, CommitAndNames) {
  // The counts are the process's own, so only what this commit adds is checked.
  const uint64_t calls = perf_section_calls(2);
  const double ms = perf_section_total_ms(2);
  perf_section_commit(2, 1000, 3001000);
  EXPECT_EQ(perf_section_calls(2) - calls, 1u);
  EXPECT_DOUBLE_EQ(perf_section_total_ms(2) - ms, 3.0);
  EXPECT_STREQ(perf_section_name(6), "terrain preparation (CQuadRootTIN::Update)");
  EXPECT_STREQ(perf_section_name(0), "UI loop (gamepad, overlay, debug menu, CE)");
  const uint64_t a = perf_section_begin(), b = perf_section_begin();
  EXPECT_LE(a, b);
}

}  // namespace
