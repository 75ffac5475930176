/*
 * Checks the allocation helpers at their size ceiling, for empty requests and under forced
 * failure. The failure switch is shared state that outlasts a call, so the tests that set it hold
 * a guard that clears it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "dvh_alloc.h"

namespace {

struct FailOff {
  // Runs on an early return from a failed ASSERT too, so later tests do not inherit the failures.
  ~FailOff() { dvh_alloc_fail_at(0); }
};

TEST(LevelDataAlloc, CeilingIsExactly512MiB) {
  void *at_ceiling = dvh_alloc(0x20000000, 1);
  EXPECT_NE(at_ceiling, nullptr);
  free(at_ceiling);
  EXPECT_EQ(dvh_alloc(0x20000001, 1), nullptr);
  // The product counts, not either factor: 0x10000001 times 2 is 0x20000002, just over the
  // ceiling.
  EXPECT_EQ(dvh_alloc(0x10000001, 2), nullptr);
  EXPECT_EQ(dvh_alloc_zero(UINT64_MAX, 8), nullptr);
  EXPECT_EQ(dvh_alloc_again(nullptr, 0x20000001, 1), nullptr);
}

TEST(LevelDataAlloc, EmptyRequestsGiveOneByte) {
  void *a = dvh_alloc(0, 16);
  auto *z = static_cast<unsigned char *>(dvh_alloc_zero(5, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[0], 0);
  // The resize takes over a, so only r is freed.
  void *r = dvh_alloc_again(a, 0, 0);
  ASSERT_NE(r, nullptr);
  free(r);
  free(z);
}

TEST(LevelDataAlloc, FailureSwitchCountsFromTheCall) {
  FailOff off;
  // With 3 armed, two allocations succeed and the third and later ones fail until the switch is
  // cleared.
  EXPECT_EQ(dvh_alloc_fail_at(3), 4);
  void *first = dvh_alloc(8, 1);
  void *second = dvh_alloc_zero(8, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(dvh_alloc(8, 1), nullptr);
  EXPECT_EQ(dvh_alloc_zero(8, 1), nullptr);
  EXPECT_EQ(dvh_alloc_again(nullptr, 8, 1), nullptr);
  EXPECT_EQ(dvh_alloc_fail_at(0), 0);
  void *after = dvh_alloc(8, 1);
  EXPECT_NE(after, nullptr);
  free(first);
  free(second);
  free(after);
  EXPECT_EQ(dvh_alloc_fail_at(-5), 0);
  EXPECT_EQ(dvh_alloc_fail_at(1), 2);
  EXPECT_EQ(dvh_alloc(1, 1), nullptr);
}

TEST(LevelDataAlloc, FailedResizeKeepsTheBlock) {
  FailOff off;
  auto *block = static_cast<char *>(dvh_alloc(6, 1));
  ASSERT_NE(block, nullptr);
  memcpy(block, "intact", 6);
  EXPECT_EQ(dvh_alloc_again(block, 0x20000001, 1), nullptr);
  dvh_alloc_fail_at(1);
  EXPECT_EQ(dvh_alloc_again(block, 64, 1), nullptr);
  EXPECT_EQ(memcmp(block, "intact", 6), 0);
  free(block);
}

}  // namespace
