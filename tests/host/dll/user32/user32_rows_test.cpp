// The row tables of user32/comctl32 and gdi32: counts, no duplicates, every export written.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hle_rows.h"

namespace {

// Duplicates are judged on "dll!name", so two DLLs may export the same name. The expectations do
// not stop the loop, and one run therefore reports each bad row.
void check(const hle_entry_t *rows, uint32_t count, uint32_t want) {
  EXPECT_EQ(count, want);
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string key = std::string(rows[i].dll) + "!" + rows[i].name;
    EXPECT_TRUE(names.insert(key).second) << "duplicate " << key;
    EXPECT_NE(rows[i].fn, nullptr) << key;
    EXPECT_LE(rows[i].argc, 16u) << key;
    EXPECT_TRUE(rows[i].conv == HLE_CALLEE_POPS || rows[i].conv == HLE_CALLER_POPS) << key;
  }
}

TEST(Rows, User32AndComctl32) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_user32_table(&count);
  check(rows, count, 64);
  // Pins the order of the last two rows: an export known by ordinal comes last, with wsprintfA
  // before it. Its variable arguments mean only the caller knows how much to pop.
  EXPECT_STREQ(rows[count - 1].name, "#17");
  EXPECT_EQ(rows[count - 2].conv, uint32_t(HLE_CALLER_POPS)) << "wsprintfA is cdecl";
}

TEST(Rows, Gdi32) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_gdi32_table(&count);
  check(rows, count, 30);
}

}  // namespace
