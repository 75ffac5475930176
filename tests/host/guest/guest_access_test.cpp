// Page-checked guest access over a real guest window.
#include "guest_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_guest_ui.h"

namespace {

// Gives each test a guest memory of its own with every kind of page at a known offset: bytes 0 to
// 0xFFF can be written, 0x1000 to 0x1FFF can only be read, and the rest of the 64 KiB reservation
// has no pages behind it. The tests place their data right at these borders.
class GuestAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    lx_host_reset();
    // Three pages: read-write, read-only, then nothing committed.
    region = gm_reserve(0, 0x10000, "test");
    ASSERT_NE(region, 0u);
    ASSERT_EQ(gm_commit(region, 0x1000, GM_READWRITE), 1);
    ASSERT_EQ(gm_commit(region + 0x1000, 0x1000, GM_READ), 1);
  }
  // Runs even when an ASSERT has ended the test early. The game folder and the active edition are
  // set through calls without a handle, so without this they would carry over into the next test.
  void TearDown() override {
    lx_host_reset();
    guest_set_game_dir(nullptr);
    dvh_profile_reset();
    gm_shutdown();
  }
  // Asks for one byte only, so the caller must know that the rest of what it touches is committed
  // and has the right protection.
  char *host(uint32_t va) { return static_cast<char *>(gm_ptr(va, 1)); }
  uint32_t region = 0;
};

TEST_F(GuestAccess, ReadsAndWritesOnlyCommittedPages) {
  // An empty range passes at any address, even at null or in an uncommitted page, because there is
  // no byte to check.
  EXPECT_EQ(guest_readable(0, 0), 1);
  EXPECT_EQ(guest_readable(region + 0x5000, 0), 1);
  EXPECT_EQ(guest_readable(region, 0x2000), 1);
  EXPECT_EQ(guest_readable(region + 0x1FFF, 2), 0) << "the second byte lies in an uncommitted page";
  EXPECT_EQ(guest_writable(region, 0x1000), 1);
  EXPECT_EQ(guest_writable(region + 0xFFE, 4), 0) << "crosses into the read-only page";

  uint32_t value = 0;
  EXPECT_EQ(guest_write32(region + 8, 0xCAFEF00D), 1);
  EXPECT_EQ(guest_read32(region + 8, &value), 1);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(guest_write32(region + 0x1008, 1), 0);
  EXPECT_EQ(guest_read32(region + 0x1008, &value), 1) << "read-only still reads";
  // A value that no earlier line stored, so a failing read that cleared or overwrote its output
  // would show.
  value = 7;
  EXPECT_EQ(guest_read32(region + 0x2000, &value), 0);
  EXPECT_EQ(value, 7u) << "nothing written on failure";
  EXPECT_EQ(guest_read32(0, &value), 0);
  // Four bytes from 0xFFFFFFFE run past the top of the 32-bit space and the end wraps to 2, so the
  // check must not rely on a plain 32-bit sum.
  EXPECT_EQ(guest_read32(0xFFFFFFFE, &value), 0);
}

TEST_F(GuestAccess, ReadStringChecksEachPage) {
  char buffer[64];
  std::strcpy(host(region + 16), "hello");
  EXPECT_EQ(guest_read_string(region + 16, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "hello");
  // Size 4 leaves room for three characters and the terminator. A cut string still counts as
  // success, so the result alone does not tell that the text is complete.
  EXPECT_EQ(guest_read_string(region + 16, buffer, 4), 1);
  EXPECT_STREQ(buffer, "hel") << "cut and terminated";
  EXPECT_EQ(guest_read_string(region + 16, buffer, 1), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(guest_read_string(region + 16, nullptr, 8), 0);
  EXPECT_EQ(guest_read_string(region + 16, buffer, 0), 0);

  // A string across the read-write and read-only pages reads whole.
  std::memcpy(host(region + 0xFFC), "abcd", 4);
  gm_protect(region + 0x1000, 0x1000, GM_READWRITE);
  // The third byte is the terminator. The four bytes before the border have none, so the reader
  // has to go on into the second page to find the end.
  std::memcpy(host(region + 0x1000), "ef", 3);
  gm_protect(region + 0x1000, 0x1000, GM_READ);
  EXPECT_EQ(guest_read_string(region + 0xFFC, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abcdef");

  // One that runs into the uncommitted page fails at the page's boundary.
  gm_protect(region + 0x1000, 0x1000, GM_READWRITE);
  // Fills 0x1FF0 to 0x1FFF without a terminator, so a reader with room left must look at 0x2000,
  // which is uncommitted.
  std::memset(host(region + 0x1FF0), 'x', 16);
  gm_protect(region + 0x1000, 0x1000, GM_READ);
  EXPECT_EQ(guest_read_string(region + 0x1FF0, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // Size 8 needs only seven characters, 0x1FF0 to 0x1FF6, so the reader stops before it would
  // touch the bad page.
  EXPECT_EQ(guest_read_string(region + 0x1FF0, buffer, 8), 1) << "cut before the unreadable page";
  EXPECT_STREQ(buffer, "xxxxxxx");
  EXPECT_EQ(guest_read_string(0, buffer, sizeof buffer), 0);
}

// A copy is found again by its host pointer and serves each request up to its own length. A longer
// request makes a new copy, so a guest address from an earlier call need not be the one that later
// calls return.
TEST_F(GuestAccess, KeepCopiesOncePerPointerAndNeverShort) {
  static const char text[] = "the host's text for the game";
  const uint32_t a = guest_keep(text, 8);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(std::memcmp(host(a), text, 8), 0);
  EXPECT_EQ(guest_keep(text, 8), a);
  EXPECT_EQ(guest_keep(text, 4), a) << "a shorter length is served by the same copy";
  // 29 bytes with the terminator, against the 8 held so far.
  const uint32_t b = guest_keep(text, sizeof text);
  ASSERT_NE(b, 0u);
  EXPECT_NE(b, a) << "the earlier copy holds only 8 bytes";
  EXPECT_STREQ(host(b), text);
  EXPECT_EQ(guest_keep(text, 8), b) << "the longer copy now serves every length";

  EXPECT_EQ(guest_keep(nullptr, 4), 0u);
  EXPECT_EQ(guest_keep(text, 0), 0u);
  // One byte over the chunk size is refused, while exactly the chunk size still fits.
  std::vector<char> big(GUEST_KEEP_CHUNK + 1, 'q');
  EXPECT_EQ(guest_keep(big.data(), GUEST_KEEP_CHUNK + 1), 0u);
  const uint32_t whole = guest_keep(big.data(), GUEST_KEEP_CHUNK);
  ASSERT_NE(whole, 0u);
  EXPECT_EQ(host(whole)[GUEST_KEEP_CHUNK - 1], 'q');
  EXPECT_EQ(guest_writable(whole, GUEST_KEEP_CHUNK), 1);

  // Distinct pointers get distinct copies, 16-byte aligned.
  const char *other = text + 1;
  const uint32_t c = guest_keep(other, 5);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(c % 16, 0u);
  EXPECT_EQ(std::memcmp(host(c), other, 5), 0);
  EXPECT_EQ(guest_keep(text, 4), b);
}

TEST_F(GuestAccess, ScratchGrowsOnlyWhenTooSmall) {
  const uint32_t a = guest_scratch(2, 100);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(guest_writable(a, 4096), 1);
  EXPECT_EQ(guest_scratch(2, 50), a);
  EXPECT_EQ(guest_scratch(2, 4096), a) << "rounded up to a page";
  // 5000 bytes round up to two pages, 8192. Growing moves the buffer and releases the old one, so
  // an address must not be kept across a larger request for the same index.
  const uint32_t b = guest_scratch(2, 5000);
  ASSERT_NE(b, 0u);
  EXPECT_NE(b, a);
  EXPECT_EQ(guest_writable(b, 8192), 1);
  EXPECT_EQ(guest_readable(a, 1), 0) << "the old buffer was released";
  EXPECT_NE(guest_scratch(0, 16), b) << "each index has its own buffer";
  EXPECT_EQ(guest_scratch(4, 16), 0u);
  EXPECT_EQ(guest_scratch(1, 0), 0u);
  lx_host_reset();
  EXPECT_NE(guest_scratch(2, 50), 0u);
}

TEST_F(GuestAccess, ReservationProbeLeavesNothingBehind) {
  // The probe may have to reserve in order to find out, so the count of regions before and after
  // shows that it gave everything back.
  const uint32_t regions = gm_region_count();
  EXPECT_EQ(guest_reservation_fits(0x100000), 1);
  EXPECT_EQ(gm_region_count(), regions);
  EXPECT_EQ(guest_reservation_fits(0xFF000000u), 0);
  EXPECT_EQ(guest_reservation_fits(0), 0);
}

TEST_F(GuestAccess, DataFolderOfTheFeaturesGameFolder) {
  char out[64];
  EXPECT_EQ(guest_data_dir(out, sizeof out), 0) << "before the features started";
  guest_set_game_dir("/games/dravenholt");
  EXPECT_EQ(guest_data_dir(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/dravenholt/data");
  guest_set_game_dir("/games/");
  EXPECT_EQ(guest_data_dir(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/data");
  // The path needs 12 bytes with its terminator.
  EXPECT_EQ(guest_data_dir(out, 8), 0) << "does not fit";
  guest_set_game_dir(nullptr);
  EXPECT_EQ(guest_data_dir(out, sizeof out), 0);
  EXPECT_EQ(guest_host_path("C:\\data\\x", out, sizeof out), 0) << "no import layer runs";
}

// The exit handler is a plain function that gets nothing but the code, so the result travels
// through this variable.
uint32_t g_exit_code = 0;
void record_exit(uint32_t code) {
  g_exit_code = code;
}

TEST_F(GuestAccess, StopLevelEndsTheGameWithCodeSix) {
  hle_set_exit_handler(record_exit);
  host_stop_level("the level is too large");
  hle_set_exit_handler(nullptr);
  EXPECT_EQ(g_exit_code, 6u);
}

// A resource directory with one string block (ids 0 to 15) in the stand-in edition's image.
TEST_F(GuestAccess, LoadStringReadsTheRunningEditionsStringTable) {
  // Starts non-empty, so the empty string after the failure proves that the call wrote it.
  char out[32] = "x";
  EXPECT_EQ(guest_load_string(1, out, sizeof out), 0) << "no active edition";
  EXPECT_STREQ(out, "");
  char message[256];
  ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
  const uint32_t base = 0x400000;
  ASSERT_EQ(gm_alloc_pages(base, 0x2000, "image"), base);
  auto w16 = [&](uint32_t at, uint16_t v) { std::memcpy(host(base + at), &v, 2); };
  auto w32 = [&](uint32_t at, uint32_t v) { std::memcpy(host(base + at), &v, 4); };
  // The word at offset 60 leads to the PE header. From there 136 bytes on (4 signature, 20 file
  // header, 96 optional header, 16 for two directory entries) lies the address of the resource
  // directory.
  w32(60, 0x80);
  w32(0x80 + 136, 0x1000);
  // Type 6, name 1 (the block of ids 0..15), one language, then the data entry.
  w16(0x1000 + 14, 1), w32(0x1010, 6), w32(0x1014, 0x80000018u);
  // The high bit marks a subdirectory, and the rest counts from the start of the resource
  // directory: 0x30 means 0x1030.
  w16(0x1018 + 14, 1), w32(0x1028, 1), w32(0x102C, 0x80000030u);
  w16(0x1030 + 14, 1), w32(0x1040, 0x409), w32(0x1044, 0x48);
  // Unlike the offsets in the tree, the address in the data entry counts from the image base.
  w32(0x1048, 0x1100), w32(0x104C, 64);
  // Entry 0 empty, entry 1 "Hello", entry 2 'A' and a Cyrillic letter, the rest empty.
  const uint16_t block[] = {0, 5, 'H', 'e', 'l', 'l', 'o', 2, 'A', 0x416};
  std::memcpy(host(base + 0x1100), block, sizeof block);

  EXPECT_EQ(guest_load_string(1, out, sizeof out), 1);
  EXPECT_STREQ(out, "Hello");
  EXPECT_EQ(guest_load_string(1, out, 3), 1);
  EXPECT_STREQ(out, "He");
  EXPECT_EQ(guest_load_string(2, out, sizeof out), 1);
  EXPECT_STREQ(out, "A?");
  // Ids 0, 3 and 15 are empty entries of this block; 16 belongs to the next block, which the
  // directory does not have.
  for (uint32_t id : {0u, 3u, 15u, 16u}) {
    EXPECT_EQ(guest_load_string(id, out, sizeof out), 0) << id;
    EXPECT_STREQ(out, "") << id;
  }
  // A block cut short ends early.
  w32(0x104C, 8);
  EXPECT_EQ(guest_load_string(2, out, sizeof out), 0);
  dvh_profile_reset();
}

// The game's own way of ending a window: its kind checked, result and end flag written.
TEST_F(GuestAccess, EndWindowWritesOnlyAWindowOfTheRightKind) {
  char message[256];
  ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
  const uint32_t quit_at = dvh_gva[246];
  // Two 64 KiB blocks, so the quit word is covered even when it lies at the end of the first.
  ASSERT_NE(gm_alloc_pages(quit_at & ~0xFFFFu, 0x20000, "game data"), 0u);
  const uint32_t vtable = region + 0x100, window = region + 0x200, manager = region + 0x300;
  auto u32 = [&](uint32_t va) {
    uint32_t v;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  };
  auto set = [&](uint32_t va, uint32_t v) { std::memcpy(gm_ptr(va, 4), &v, 4); };
  set(vtable + 76, dvh_gva[29]);
  lx_guest_ui_t ui{};
  ui.window = window;
  ui.vtable = vtable;
  ui.manager = manager;

  lx_guest_ui_t none = ui;
  none.window = 0;
  EXPECT_EQ(guest_ui_end_window(&none, 5, 0), 0);
  lx_guest_ui_t other = ui;
  // Offset 76 of this table holds 0 instead of the expected method, which is how the kind of
  // window is told.
  other.vtable = region + 0x180;  // a method table of another kind
  EXPECT_EQ(guest_ui_end_window(&other, 5, 0), 0);
  lx_guest_ui_t read_only = ui;
  read_only.window = region + 0x1200;
  EXPECT_EQ(guest_ui_end_window(&read_only, 5, 0), 0) << "the window is not writable";
  lx_guest_ui_t no_manager = ui;
  // Lies in an uncommitted page. The call fails before it touches the window, as the zero words
  // below show, so a refused quit leaves no half-ended window.
  no_manager.manager = region + 0x5000;
  EXPECT_EQ(guest_ui_end_window(&no_manager, 5, 1), 0) << "quit needs the manager's request word";
  EXPECT_EQ(u32(window + 8), 0u) << "nothing written";
  EXPECT_EQ(u32(quit_at), 0u);

  EXPECT_EQ(guest_ui_end_window(&ui, 5, 1), 1);
  EXPECT_EQ(u32(window + 12), 5u);
  EXPECT_EQ(u32(window + 8) & 0xFF, 1u);
  EXPECT_EQ(u32(manager + 32), 1u);
  EXPECT_EQ(u32(quit_at), 1u);
  // -1 keeps an already ended window apart from 0, a refused one.
  EXPECT_EQ(guest_ui_end_window(&ui, 9, 0), -1) << "already ended";
  EXPECT_EQ(u32(window + 12), 5u) << "nothing written to a window that already ended";

  EXPECT_EQ(guest_ui_active(&ui), 0);
  set(manager + 4, 1);
  EXPECT_EQ(guest_ui_active(&ui), 1);
  EXPECT_EQ(guest_ui_active(&none), 1) << "the manager alone tells";
  lx_guest_ui_t no_mgr = ui;
  no_mgr.manager = 0;
  EXPECT_EQ(guest_ui_active(&no_mgr), 0);
  EXPECT_NE(guest_ui_class_name(vtable), nullptr);
}

}  // namespace
