// The import binding: the row tables, the binding order, missing imports and GetProcAddress.
#include "hle_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gm_memory.h"
#include "guest_fixture.h"
#include "hle_rows.h"
#include "ht_thunk.h"

namespace {

// Checks how the import layer turns a DLL and export name into something the guest can call. The
// first test walks the row tables of the providers; the others resolve names and look at the
// result: a thunk, the address of a data cell, or a thunk that stops the run when called. Counters
// of missing and stubbed imports show which path a lookup took. Thunks and guest memory are global
// state, so the Binding fixture starts both again before each of its tests.
TEST(HleRows, EveryProviderHasDistinctRowsWithinTheArgumentLimit) {
  // The expected row counts are fixed here, so adding or removing a row means changing its
  // provider's number and the total of 266 below, which is the sum of this column.
  struct Provider {
    const char *name;
    const hle_entry_t *(*fn)(uint32_t *);
    uint32_t count;
  } providers[] = {
      {"kernel32", kernel32_table, 62},       {"msvcrt", hle_msvcrt_table, 56},
      {"msvcrt io", hle_msvcrt_io_table, 26}, {"user32", hle_user32_table, 64},
      {"gdi32", hle_gdi32_table, 30},         {"dsound", hle_dsound_table, 1},
      {"ddraw", hle_ddraw_table, 2},          {"lz32", hle_lz32_table, 4},
      {"smackw32", hle_smack_table, 14},      {"advapi32", hle_advapi32_table, 6},
      {"processor", hle_processor_table, 1},
  };
  std::set<std::string> seen;
  uint32_t total = 0;
  for (const Provider &p : providers) {
    uint32_t count = 0;
    const hle_entry_t *rows = p.fn(&count);
    EXPECT_EQ(count, p.count) << p.name;
    total += count;
    for (uint32_t i = 0; i < count; ++i) {
      const hle_entry_t &r = rows[i];
      // Keyed by DLL and export together and kept across the providers, because one DLL's rows may
      // be spread over several tables.
      const std::string key = std::string(r.dll) + "!" + r.name;
      EXPECT_TRUE(seen.insert(key).second) << "duplicate row " << key;
      EXPECT_LE(r.argc, 16u) << key;
      EXPECT_TRUE(r.conv == HLE_CALLEE_POPS || r.conv == HLE_CALLER_POPS || r.conv == HLE_RAW) << key;
      // hle_find() matches a DLL name in lower case, so a row with a capital in its DLL could not
      // be found.
      for (const char *c = r.dll; *c; ++c)
        EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << "dll not lower case: " << key;
      // An argc of 16 marks a variadic export. The callee cannot know how much was pushed, so only
      // the caller can clean the stack.
      if (r.argc == 16) {
        EXPECT_EQ(r.conv, uint32_t(HLE_CALLER_POPS)) << "variadic rows are caller-pops: " << key;
      }
    }
  }
  EXPECT_EQ(hle_entry_count(), total);
  EXPECT_EQ(hle_entry_count(), 266u);
  // An index one past the last row gives null rather than a row.
  EXPECT_EQ(hle_entry_at(total), nullptr);
  EXPECT_STREQ(hle_entry_at(0)->name, "CreateFileA");
}

// Starts guest memory and the thunk table anew and turns permissive mode off. It does not reset
// the counters, so tests compare them with a value read beforehand or call hle_init().
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    ht_reset();
    ASSERT_EQ(ht_init(), 1);
    hle_set_permissive(0);
  }
};

TEST_F(Binding, FindComparesDllNamesLowerCasedAndExportNamesExactly) {
  const hle_entry_t *row = hle_find("KERNEL32.DLL", "Sleep");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->dll, "kernel32.dll");
  EXPECT_EQ(hle_find("kernel32.dll", "sleep"), nullptr);
  EXPECT_EQ(hle_find(nullptr, "Sleep"), nullptr);
  const hle_entry_t *by_ordinal = hle_find_import("COMCTL32.dll", nullptr, 17);
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_STREQ(by_ordinal->name, "#17");
  EXPECT_EQ(hle_find("msvcrt.dll", "_findfirst")->argc, 2u) << "the find rows live in kernel32's table";
}

TEST_F(Binding, MissingImportsCountOnceAndGetThunksOfTheirOwn) {
  // Taken first because earlier tests in the same process may have added to the count.
  const uint32_t before = hle_missing_count();
  const uint32_t a = hle_resolve("USER32.dll", "DialogBoxParamA", 0);
  const uint32_t b = hle_resolve("user32.dll", "DialogBoxParamA", 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b) << "every binding makes its own thunk";
  EXPECT_STREQ(ht_name(a), "user32.dll!DialogBoxParamA");
  // Compares the two pointers, not the characters, so both thunks must refer to one stored string.
  EXPECT_EQ(ht_name(a), ht_name(b)) << "both thunks share the kept text";
  EXPECT_EQ(hle_missing_count(), before + 1);
  const uint32_t by_ordinal = hle_resolve("comctl32.dll", nullptr, 0x1234);
  // Ordinals are written in decimal: 0x1234 is 4660.
  EXPECT_STREQ(ht_name(by_ordinal), "comctl32.dll!#4660");
  EXPECT_EQ(hle_missing_count(), before + 2);
}

TEST_F(Binding, EachRunCountsItsOwnMissingImports) {
  hle_resolve("user32.dll", "CreateDialogParamA", 0);
  hle_init(nullptr, 0x00400000, "C:\\dravholt.exe");
  EXPECT_EQ(hle_missing_count(), 0u) << "a run starts with none";
  const uint32_t again = hle_resolve("user32.dll", "CreateDialogParamA", 0);
  EXPECT_STREQ(ht_name(again), "user32.dll!CreateDialogParamA");
  EXPECT_EQ(hle_missing_count(), 1u) << "bound in an earlier run, missing in this one too";
  hle_resolve("USER32.DLL", "CreateDialogParamA", 0);
  EXPECT_EQ(hle_missing_count(), 1u) << "and counted once in it";
  hle_shutdown();
}

// Calling a missing import stops the guest thread by the import's name.
class MissingCall : public GuestFixture {};

// Runs as the entry function of lx_run(), which passes it the address of the thunk variable.
void call_thunk(void *va) {
  lx_call_guest(*static_cast<uint32_t *>(va), LX_STDCALL, 0, nullptr, 0, nullptr);
}

TEST_F(MissingCall, StopsTheRunNamingTheImport) {
  start(nullptr, 0);
  uint32_t thunk = hle_resolve("user32.dll", "EndDialog", 0);
  ASSERT_EQ(lx_run(call_thunk, &thunk), LX_STOP_MISSING);
  EXPECT_STREQ(lx_diag()->message, "user32.dll!EndDialog");
  // The diagnosis carries the thunk's own address besides its name.
  EXPECT_EQ(lx_diag()->va, thunk);
}

TEST_F(Binding, MsvcrtDataExportsBindToTheirCells) {
  hle_set_data_export("_iob", 0x00510000);
  EXPECT_EQ(hle_resolve("msvcrt.dll", "_iob", 0), 0x00510000u);
  EXPECT_EQ(hle_resolve("MSVCRT.DLL", "_iob", 0), 0x00510000u);
  // A data export is an address the game reads from, so it binds to the cell itself and not to a
  // callable thunk.
  EXPECT_FALSE(ht_is_thunk(hle_resolve("msvcrt.dll", "_iob", 0)));
  // Cleared by hand, since SetUp makes no call that does so.
  hle_set_data_export("_iob", 0);
}

TEST_F(Binding, PermissiveModeHandsOutLoggedStubsOfKnownSignatures) {
  hle_set_permissive(1);
  const uint32_t stubbed = hle_stubbed_count(), missing = hle_missing_count();
  const uint32_t stub = hle_resolve("winmm.dll", "joyGetPosEx", 0);
  ASSERT_NE(stub, 0u);
  EXPECT_EQ(hle_stubbed_count(), stubbed + 1);
  EXPECT_EQ(hle_missing_count(), missing);
  const uint32_t stack = gm_alloc_pages(0x00300000, 0x10000, "guest stack");
  // eax starts at 1 so that the stub's result of 0 can be told from a register it never touched.
  uint32_t esp = stack + 0x8000, eax = 1, edx = 1;
  ASSERT_EQ(ht_invoke(stub, &esp, &eax, &edx), 1);
  EXPECT_EQ(eax, 0u);
  // 4 bytes for the return address and 8 for the two arguments, so esp ends 12 higher.
  EXPECT_EQ(esp, stack + 0x8000 + 4 + 8) << "stdcall stub pops its two arguments";
  // Without a signature the import still takes the missing path.
  hle_resolve("winmm.dll", "timeGetTime", 0);
  EXPECT_EQ(hle_missing_count(), missing + 1);
  hle_set_permissive(0);
}

TEST_F(Binding, GetProcAddressThroughPseudoModuleHandles) {
  EXPECT_EQ(hle_module_handle("KERNEL32.DLL"), 0x7FF00000u);
  EXPECT_EQ(hle_module_handle("lz32.dll"), 0x7FF0A000u);
  // Having rows is not enough: comctl32.dll has an import by ordinal, yet no module handle.
  EXPECT_EQ(hle_module_handle("comctl32.dll"), 0u);
  const uint32_t text = gm_alloc_pages(0x00310000, 0x1000, "probe");
  std::strcpy(reinterpret_cast<char *>(gm_ptr(text, 16)), "Sleep");
  std::strcpy(reinterpret_cast<char *>(gm_ptr(text + 16, 16)), "NoSuchExport");

  // The export takes its arguments as an array in guest order: module handle, then the address of
  // the name.
  uint32_t args[2] = {0x7FF00000u, text};
  const uint32_t sleep = uint32_t(k_GetProcAddress(args, nullptr));
  EXPECT_TRUE(ht_is_thunk(sleep));
  EXPECT_NE(k_GetProcAddress(args, nullptr), sleep) << "every lookup makes a thunk of its own";
  args[1] = text + 16;
  const uint32_t missing = uint32_t(k_GetProcAddress(args, nullptr));
  EXPECT_TRUE(ht_is_thunk(missing)) << "the game fails only when it calls it";
  EXPECT_STREQ(ht_name(missing), "kernel32.dll!NoSuchExport");

  hle_set_last_error(0);
  // 5 is a small number instead of a name's address, as in a lookup by ordinal; it is refused with
  // error 87.
  args[1] = 5;
  EXPECT_EQ(k_GetProcAddress(args, nullptr), 0u);
  EXPECT_EQ(hle_last_error(), 87u);
  // This value lies between the handles of two modules and belongs to neither, so a valid name
  // does not help.
  args[0] = 0x7FF00800u;
  args[1] = text;
  EXPECT_EQ(k_GetProcAddress(args, nullptr), 0u);
  EXPECT_EQ(hle_last_error(), 87u);
}

}  // namespace
