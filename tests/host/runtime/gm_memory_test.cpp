// Guest window, regions, page access and translation.
#include "gm_memory.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

namespace {

// Tests the guest address space from the bottom up: the one 4 GiB window, regions reserved in it,
// access to their pages, and translation between guest and host addresses. Strings, qword scans
// and leak notes are checked on top of that. The fixture gives its tests an empty window, so
// first-fit requests start at 0x01000000 and results can be compared as exact addresses. Reserving
// alone gives no access; pages become readable or writable once committed or protected. The two
// tests at the end open and close the window themselves.
class GuestMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
  }
  void TearDown() override { gm_shutdown(); }
};

TEST_F(GuestMemory, WindowIsReservedOnceAndAligned) {
  EXPECT_EQ(gm_ready(), 1);
  EXPECT_NE(gm_base(), nullptr);
  EXPECT_EQ((uintptr_t)gm_base() & 0xFFFF, 0u);
  EXPECT_EQ(gm_init(nullptr, 0), 1) << "a second init keeps the window";
  EXPECT_EQ(hos_reserve(nullptr, 0x10000, 0), nullptr) << "only one window exists";
  EXPECT_EQ(gm_region_count(), 0u);
}

TEST_F(GuestMemory, FixedReservationsFollowTheLayout) {
  struct row_t {
    uint32_t address, size, expected;
  } rows[] = {
      {0x7EFF0000, 0x10001, 0},           // reaches into the thunk range
      {0x7EFF0000, 0x10000, 0x7EFF0000},  // ends exactly at it
      {0x7F800000, 1, 0},                 // inside it
      {0x7FFF0000, 0x10000, 0x7FFF0000},  // just above it
      {0xFFFF, 1, 0},                     // below 64 KiB
      {0xFFFF0000, 0x10000, 0xFFFF0000},  // the last granule
      {0xFFFE0000, 0x10001, 0},           // past 4 GiB
      {0x12345, 0x100, 0x10000},          // rounded down to its granule
      {0x1FFFF, 1, 0},                    // overlaps the one before
  };
  // The rows share one window and nothing is released in between, so their order matters: the last
  // row fails because 0x12345 was rounded down and took 0x10000 to 0x1FFFF.
  for (const auto &r : rows)
    EXPECT_EQ(gm_reserve(r.address, r.size, "t"), r.expected)
        << std::hex << "address 0x" << r.address << " size 0x" << r.size;
  uint32_t start = 0, size = 0;
  const char *name = nullptr;
  // The lookup takes an address inside the region, not just its start, and reports the size
  // rounded up from 0x100 to a whole 64 KiB granule.
  ASSERT_EQ(gm_region(0x1ABCD, &start, &size, &name), 1);
  EXPECT_EQ(start, 0x10000u);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_STREQ(name, "t");
}

TEST_F(GuestMemory, FirstFitTakesTheLowestGap) {
  EXPECT_EQ(gm_reserve(0, 0x100000, "a"), 0x01000000u);
  EXPECT_EQ(gm_reserve(0, 0x10000, "b"), 0x01100000u);
  EXPECT_EQ(gm_reserve(0, 0x20000, "c"), 0x01110000u);
  // Leaves a hole of 64 KiB at 0x01100000, between the first region and the one at 0x01110000.
  ASSERT_EQ(gm_release(0x01100000), 1);
  EXPECT_EQ(gm_reserve(0, 0x20000, "d"), 0x01130000u) << "a 64 KiB hole is too small";
  // 0x8000 bytes round up to one granule, which fills the hole exactly.
  EXPECT_EQ(gm_reserve(0, 0x8000, "e"), 0x01100000u) << "the hole fits a small one";
  EXPECT_EQ(gm_release(0x01110004), 0) << "release needs the region's start";
  EXPECT_EQ(gm_region_count(), 4u);
  // A first-fit request never lands in the thunk range or above it.
  EXPECT_EQ(gm_reserve(0, 0x7F000000u, "huge"), 0u);
}

TEST_F(GuestMemory, RegionTableHoldsAtMost8192) {
  // 8192 granules from 0x10000000 end at 0x30000000, so the space from 0x01000000 stays free. The
  // request after the loop can therefore fail only on the full table, not for lack of room.
  for (uint32_t i = 0; i < GM_MAX_REGIONS; i++)
    ASSERT_NE(gm_reserve(0x10000000u + i * 0x10000u, 0x10000, "r"), 0u) << "region " << i;
  EXPECT_EQ(gm_reserve(0, 0x10000, "one too many"), 0u);
  ASSERT_EQ(gm_release(0x10000000u), 1);
  EXPECT_EQ(gm_reserve(0, 0x10000, "after release"), 0x01000000u);
}

TEST_F(GuestMemory, TranslationBounds) {
  EXPECT_EQ(gm_ptr(0xFFFF, 1), nullptr);
  EXPECT_EQ(gm_ptr(0x10000, 0), gm_base() + 0x10000);
  // Nothing is reserved here: plain translation checks just the address bounds. 0xFFFFFFF0 + 0x10
  // ends exactly at 4 GiB and passes; one byte more does not.
  EXPECT_NE(gm_ptr(0xFFFFFFF0u, 0x10), nullptr);
  EXPECT_EQ(gm_ptr(0xFFFFFFF0u, 0x11), nullptr);
  EXPECT_EQ(gm_va(nullptr), 0u);
  uint32_t bad = gm_bad_va_count();
  int local = 0;
  // A host address outside the window has no guest address, so the result is 0 and the counter
  // goes up.
  EXPECT_EQ(gm_va(&local), 0u);
  EXPECT_EQ(gm_bad_va_count(), bad + 1);
  EXPECT_EQ(gm_va(gm_base() + 0x401000), 0x401000u);
  // The length is 64 bits wide because the whole window, 0x100000000 bytes, does not fit in 32.
  EXPECT_EQ(gm_contains(gm_base(), 0x100000000ull), 1);
  EXPECT_EQ(gm_contains(gm_base() + 1, 0x100000000ull), 0);
}

TEST_F(GuestMemory, CheckedTranslationFollowsPageAccess) {
  uint32_t r = gm_reserve(0x00400000, 0x20000, "image");
  ASSERT_EQ(r, 0x00400000u);
  EXPECT_EQ(gm_ptr_checked(r, 4, 0), nullptr) << "reserved is not committed";
  ASSERT_EQ(gm_commit(r, 0x1000, GM_READ), 1);
  EXPECT_NE(gm_ptr_checked(r, 4, 0), nullptr);
  EXPECT_EQ(gm_ptr_checked(r, 4, 1), nullptr) << "read-only is not writable";
  // The four bytes straddle a page edge, two on each side, so both pages must allow the access.
  EXPECT_EQ(gm_ptr_checked(r + 0xFFE, 4, 0), nullptr) << "the second page has no access";
  // Covers the second page too, which was never committed; the protect call alone makes it
  // accessible.
  ASSERT_EQ(gm_protect(r, 0x2000, GM_READWRITE), 1);
  uint8_t *p = (uint8_t *)gm_ptr_checked(r + 0xFFE, 4, 1);
  ASSERT_NE(p, nullptr);
  memset(p, 0xAB, 4);
  ASSERT_EQ(gm_decommit(r, 0x2000), 1);
  EXPECT_EQ(gm_ptr_checked(r, 1, 0), nullptr);
  ASSERT_EQ(gm_commit(r, 0x2000, GM_READWRITE), 1);
  EXPECT_EQ(gm_base()[r + 0xFFE], 0) << "decommitted pages come back zeroed";
  EXPECT_EQ(gm_commit(r, 0, GM_READ), 0) << "length 0";
  // Starts inside the region, but 0x10000 + 0x20000 runs past its size of 0x20000.
  EXPECT_EQ(gm_commit(r + 0x10000, 0x20000, GM_READ), 0) << "crosses the region's end";
  EXPECT_EQ(gm_commit(0x00500000, 0x1000, GM_READ), 0) << "outside any region";
}

// The inline check and checked translation both answer for reading as the pages were committed,
// over ranges around page edges, holes, the bottom 64 KiB and the top of the address space.
TEST_F(GuestMemory, ReadChecksFollowTheCommittedPages) {
  const uint32_t low = gm_reserve(0x00400000, 0x10000, "low"), top = gm_reserve(0xFFFF0000, 0x10000, "top");
  ASSERT_EQ(low, 0x00400000u);
  ASSERT_EQ(top, 0xFFFF0000u);
  ASSERT_EQ(gm_commit(low, 0x2000, GM_READ), 1);                // pages 0 and 1
  ASSERT_EQ(gm_commit(low + 0x3000, 0x5000, GM_READWRITE), 1);  // pages 3 to 7; page 2 is a hole
  ASSERT_EQ(gm_commit(top + 0xE000, 0x2000, GM_READ), 1);       // the last two pages of 4 GiB
  const uint8_t *map = gm_page_map();
  ASSERT_NE(map, nullptr);
  // Paired with the lengths, these starts end ranges just before, at and just after an edge: low +
  // 0x1FFD with 3 bytes stops at the hole, with 4 bytes it enters it.
  const uint32_t starts[] = {0,
                             0xFFFF,
                             0x10000,
                             low - 4,
                             low,
                             low + 0xFFC,
                             low + 0x1FFD,
                             low + 0x2FFF,
                             low + 0x3000,
                             low + 0x7FFC,
                             top + 0xDFFF,
                             top + 0xE000,
                             0xFFFFFFF0,
                             0xFFFFFFFF};
  const uint32_t lengths[] = {1, 3, 4, 5, 36, 120, 4096, 4097, 0x3000, 0x5000, 0x10000};
  // Page by page, from what was committed above.
  auto readable = [&](uint32_t start, uint32_t length) {
    // The sum is taken in 64 bits, so 0xFFFFFFFF + 1 gives 4 GiB and is allowed, while a 32-bit
    // sum would wrap to 0.
    const uint64_t end = uint64_t(start) + length;
    if (start < 0x10000 || end > 0x100000000ull) return false;
    // end - 1 is the last byte read, so a range that ends on a page edge does not pull in the next
    // page.
    for (uint64_t page = start >> 12; page <= (end - 1) >> 12; ++page) {
      const uint64_t at = page << 12;
      const bool committed = (at >= low && at < low + 0x2000) || (at >= low + 0x3000 && at < low + 0x8000) ||
                             at >= uint64_t(top) + 0xE000;
      if (!committed) return false;
    }
    return true;
  };
  for (uint32_t start : starts)
    for (uint32_t length : lengths) {
      SCOPED_TRACE(testing::Message() << std::hex << start << " + " << length);
      // The fast check reads the page map and the checked translation goes its own way, so both
      // are held against the same independent answer.
      EXPECT_EQ(gm_readable_fast(map, start, length) != 0, readable(start, length));
      EXPECT_EQ(gm_ptr_checked(start, length, 0) != nullptr, readable(start, length));
    }
  // The page at 0x12345 is not committed, yet an empty range passes.
  EXPECT_EQ(gm_readable_fast(map, 0x12345, 0), 1) << "nothing to read";
  gm_shutdown();
  EXPECT_EQ(gm_page_map(), nullptr) << "no window";
}

TEST_F(GuestMemory, AllocPagesCommitsTheRequest) {
  // 0x3001 bytes need four pages, so access ends at 0x4000 although the region reaches to the end
  // of its 64 KiB granule.
  uint32_t a = gm_alloc_pages(0, 0x3001, "VirtualAlloc");
  ASSERT_EQ(a, 0x01000000u);
  EXPECT_NE(gm_ptr_checked(a + 0x3FFF, 1, 1), nullptr);
  EXPECT_EQ(gm_ptr_checked(a + 0x4000, 1, 0), nullptr);
  uint32_t b = gm_alloc_pages(0x00620000, 0x1000, "fixed");
  EXPECT_EQ(b, 0x00620000u);
  EXPECT_EQ(gm_alloc_pages(0x00620000, 0x1000, "again"), 0u);
}

TEST_F(GuestMemory, StringsNeedTheirTerminatorInsideTheLimit) {
  uint32_t r = gm_alloc_pages(0x00700000, 0x1000, "s");
  ASSERT_NE(r, 0u);
  memcpy(gm_base() + r, "0123456789", 11);
  // The limit counts the terminator: ten digits and the zero need 11.
  EXPECT_EQ(gp_string(r, 10), nullptr);
  EXPECT_STREQ(gp_string(r, 11), "0123456789");
  EXPECT_EQ(gp_string(r, 0), nullptr);
  EXPECT_EQ(gp_string(0x8000, 100), nullptr);
  // A string that runs to the end of its page before an unreadable page.
  memset(gm_base() + r + 0xFF0, 'x', 16);
  // The 16 characters fill the page up to its last byte and the next page is not committed, so the
  // search has to stop there although the limit of 100 goes further.
  EXPECT_EQ(gp_string(r + 0xFF0, 100), nullptr);
  gm_base()[r + 0xFFF] = 0;
  EXPECT_STREQ(gp_string(r + 0xFF0, 100), "xxxxxxxxxxxxxxx");
}

TEST_F(GuestMemory, QwordScanReadsOnlyReadablePages) {
  uint32_t r = gm_reserve(0x00800000, 0x10000, "scan");
  ASSERT_EQ(gm_commit(r, 0x1000, GM_READWRITE), 1);
  ASSERT_EQ(gm_commit(r + 0x2000, 0x1000, GM_READ), 1);
  uint64_t v = 0x1234;
  memcpy(gm_base() + r + 8, &v, 8);
  memcpy(gm_base() + r + 0xFF8, &v, 8);
  uint32_t out[4] = {0};
  // The odd start moves up to the next multiple of 8. Both copies of 0x1234 lie within 0x1000 to
  // 0x2000, the second in the last qword before the uncommitted page.
  EXPECT_EQ(gm_scan_qwords(r + 1, 0x4000, 0x1000, 0x2000, out, 4), 2u);
  EXPECT_EQ(out[0], r + 8);
  EXPECT_EQ(out[1], r + 0xFF8);
  // Without an output array the matches are still counted.
  EXPECT_EQ(gm_scan_qwords(r, 0x4000, 0x1000, 0x2000, nullptr, 0), 2u);
  // The range runs past 4 GiB and yields nothing.
  EXPECT_EQ(gm_scan_qwords(0xFFFFFF00u, 0x200, 0, 1, nullptr, 0), 0u);
}

TEST_F(GuestMemory, LeakNotes) {
  gp_leak_reset();
  int value = 0;
  gp_note_leak("first", &value, 0x1000);
  gp_note_leak("second", &value, 0x2000);
  const void *seen = nullptr;
  int32_t address = 0;
  // The latest note replaces the earlier one, while the count covers both.
  EXPECT_STREQ(gp_last_leak(&seen, &address), "second");
  EXPECT_EQ(seen, &value);
  EXPECT_EQ(address, 0x2000);
  EXPECT_EQ(gp_leak_count(), 2u);
  gp_leak_reset();
  EXPECT_EQ(gp_last_leak(nullptr, nullptr), nullptr);
}

TEST(GuestMemoryWithoutWindow, HintPlacesTheWindow) {
  gm_shutdown();
  // A free place of the window's size, found by mapping and releasing it: fixed addresses far
  // from the usual mappings can still belong to a sanitizer's shadow memory.
  void *probe =
      mmap(nullptr, GM_WINDOW_SIZE + 0x10000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  munmap(probe, GM_WINDOW_SIZE + 0x10000);
  // Rounds up to the window's 64 KiB alignment. The probe was one granule larger than the window,
  // so the rounded range still lies inside the space found free.
  void *hint = (void *)(((uintptr_t)probe + 0xFFFF) & ~(uintptr_t)0xFFFF);
  ASSERT_EQ(gm_init(hint, 1), 1);
  EXPECT_EQ((void *)gm_base(), hint);
  gm_shutdown();
  EXPECT_EQ(gm_ready(), 0);
  EXPECT_EQ(gm_base(), nullptr);
  ASSERT_EQ(gm_init(nullptr, 0), 1) << "a fresh window after a release";
  gm_shutdown();
}

TEST(GuestMemoryWithoutWindow, EverythingFailsBeforeInit) {
  // This test has no fixture, so it closes any window left open before expecting failures.
  gm_shutdown();
  EXPECT_EQ(gm_ready(), 0);
  EXPECT_EQ(gm_reserve(0, 0x10000, "x"), 0u);
  EXPECT_EQ(gm_ptr(0x10000, 1), nullptr);
  EXPECT_EQ(gm_heap_alloc(16, 0), 0u);
}

}  // namespace
