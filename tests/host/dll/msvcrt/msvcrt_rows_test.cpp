// The two row tables of msvcrt.dll: every export has its host function, names are unique and
// argument counts fit the convention.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hle_rows.h"

namespace {

// The expected counts are exact, so adding or removing a row means changing the number here too.
TEST(MsvcrtRows, EveryRowIsWrittenUniqueAndInRange) {
  struct Table {
    const char *name;
    const hle_entry_t *(*provider)(uint32_t *);
    uint32_t expected;
  } tables[] = {{"core", hle_msvcrt_table, 56}, {"stdio", hle_msvcrt_io_table, 26}};
  // One set serves both tables, so a name listed once in each is also caught as a duplicate.
  std::set<std::string> names;
  for (const Table &t : tables) {
    uint32_t count = 0;
    const hle_entry_t *rows = t.provider(&count);
    EXPECT_EQ(count, t.expected) << t.name;
    for (uint32_t i = 0; i < count; ++i) {
      const hle_entry_t &r = rows[i];
      EXPECT_STREQ(r.dll, "msvcrt.dll") << r.name;
      EXPECT_NE(r.fn, nullptr) << r.name << " has no host function";
      EXPECT_TRUE(names.insert(r.name).second) << r.name << " is listed twice";
      EXPECT_LE(r.argc, 16u) << r.name;
      // This is the one row with the raw convention; the others leave the arguments for the caller
      // to remove.
      if (std::string(r.name) == "_EH_prolog")
        EXPECT_EQ(r.conv, uint32_t(HLE_RAW));
      else
        EXPECT_EQ(r.conv, uint32_t(HLE_CALLER_POPS)) << r.name;
    }
  }
  uint32_t count = 0;
  const hle_entry_t *rows = hle_msvcrt_table(&count);
  // Both pointers stay null until their decorated name is found. The assertion after the loop must
  // come before they are used, or a missing row would crash the test.
  const hle_entry_t *a = nullptr, *b = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::string(rows[i].name) == "?set_new_handler@@YAP6AXXZP6AXXZ@Z") a = &rows[i];
    if (std::string(rows[i].name) == "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z") b = &rows[i];
  }
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->fn, b->fn) << "both set_new_handler rows share one function";
}

}  // namespace
