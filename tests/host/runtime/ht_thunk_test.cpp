// Host thunks: addresses, conventions, argument copies; method tables and guest COM objects.
#include "ht_thunk.h"

#include <gtest/gtest.h>
#include <string.h>

#include "gm_memory.h"

namespace {

// Tests the table that gives host callbacks guest addresses, and the guest COM objects built on
// it. Calls go to one recording callback, which leaves its arguments, its user pointer and a call
// count in these shared variables for the test to inspect. The fixture clears the arguments and
// count, resets the thunk table and fills a guest stack with known values, so a slot's value tells
// which position it was read from. Object tests then follow a record from creation through lookup
// and release to reuse of its slot.
uint32_t s_seen[17];
uint32_t s_seen_count;
void *s_seen_user;

// Copies 17 words whatever the argument count, enough for a this value and 16 arguments, so a
// block passed in must be at least that long. A null block is recorded as 0xFFFFFFFF. The result
// has 5 in its high half and 7 in its low half, to show how it is split over edx and eax.
uint64_t record_args(const uint32_t *args, void *user) {
  s_seen_user = user;
  for (uint32_t i = 0; i < 17; i++) s_seen[i] = args ? args[i] : 0xFFFFFFFFu;
  s_seen_count++;
  return 0x0000000500000007ull;
}

class Thunks : public ::testing::Test {
 protected:
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    ht_reset();
    memset(s_seen, 0, sizeof s_seen);
    s_seen_count = 0;
    stack = gm_alloc_pages(0x00300000, 0x10000, "guest stack");
    ASSERT_NE(stack, 0u);
    esp = stack + 0x8000;
    // Slot i holds 0x100 + i, so the first stack argument reads as 0x101 and the third as 0x103.
    for (uint32_t i = 0; i < 20; i++) {
      uint32_t v = 0x100 + i;  // the slot at esp is the return slot
      memcpy(gm_base() + esp + 4 * i, &v, 4);
    }
  }
  uint32_t stack = 0, esp = 0;
};

TEST_F(Thunks, AddressesAndRegistration) {
  uint32_t a = ht_register("first", record_args, 0, HT_STDCALL, nullptr);
  uint32_t b = ht_register("second", record_args, 16, HT_CDECL, nullptr);
  EXPECT_EQ(a, 0x7F000000u);
  EXPECT_EQ(b, 0x7F000010u);
  EXPECT_TRUE(ht_is_thunk(a));
  EXPECT_FALSE(ht_is_thunk(0x7F000008u)) << "misaligned";
  EXPECT_FALSE(ht_is_thunk(0x7F000020u)) << "not registered yet";
  EXPECT_FALSE(ht_is_thunk(0x00401000u));
  // 16 arguments are the limit. Neither refused registration takes up an entry, as the count below
  // shows.
  EXPECT_EQ(ht_register("too many", record_args, 17, HT_STDCALL, nullptr), 0u);
  EXPECT_EQ(ht_register("no callback", nullptr, 1, HT_STDCALL, nullptr), 0u);
  EXPECT_EQ(ht_count(), 2u);
  EXPECT_STREQ(ht_name(b), "second");
  EXPECT_EQ(ht_name(0x7F000020u), nullptr);
}

TEST_F(Thunks, ConventionsTakeArgumentsAndPop) {
  struct row_t {
    // esp_after is 4 for the return slot plus, except for cdecl, 4 per stack argument: stdcall
    // with three gives 16, cdecl stays at 4. The this value of a thiscall is not on the stack, so
    // one argument gives 8.
    uint32_t kind, argc, this_value, first_slot, esp_after;
  } rows[] = {
      {HT_STDCALL, 3, 0, 0x101, 16},
      {HT_CDECL, 3, 0, 0x101, 4},
      {HT_THISCALL, 1, 0xCAFE, 0xCAFE, 8},
      {HT_STDCALL, 0, 0, 0, 4},
  };
  int user = 0;
  for (const auto &r : rows) {
    uint32_t t = ht_register("t", record_args, r.argc, r.kind, &user);
    // A copy, so that each row starts from the same stack position.
    uint32_t sp = esp, eax = 0, edx = 0;
    memset(s_seen, 0, sizeof s_seen);
    ASSERT_EQ(ht_invoke_ex(t, &sp, r.this_value, &eax, &edx), 1) << "kind " << r.kind;
    EXPECT_EQ(sp, esp + r.esp_after) << "kind " << r.kind << " argc " << r.argc;
    if (r.argc || r.kind == HT_THISCALL) {
      EXPECT_EQ(s_seen[0], r.first_slot) << "kind " << r.kind;
    }
    EXPECT_EQ(eax, 7u);
    EXPECT_EQ(edx, 5u);
    EXPECT_EQ(s_seen_user, &user);
    if (r.kind == HT_THISCALL) {
      // The this value takes slot 0 of the block and pushes the stack arguments up by one.
      EXPECT_EQ(s_seen[1], 0x101u);
    }
    if (r.argc == 3) {
      EXPECT_EQ(s_seen[2], 0x103u);
    }
  }
}

TEST_F(Thunks, RawThunksGetNoBlock) {
  uint32_t t = ht_register("raw", record_args, 0, HT_RAW, nullptr);
  EXPECT_TRUE(ht_is_raw(t));
  // Cleared so that the 0xFFFFFFFF below can only come from this call.
  s_seen[0] = 0;
  ht_call_raw(t);
  EXPECT_EQ(s_seen_count, 1u);
  EXPECT_EQ(s_seen[0], 0xFFFFFFFFu) << "the block is null";
  uint32_t normal = ht_register("normal", record_args, 0, HT_STDCALL, nullptr);
  ht_call_raw(normal);
  EXPECT_EQ(s_seen_count, 1u) << "ht_call_raw ignores other kinds";
}

TEST_F(Thunks, UnreadableStackRefusesTheCall) {
  uint32_t t = ht_register("t", record_args, 4, HT_STDCALL, nullptr);
  ASSERT_EQ(gm_decommit(stack + 0x9000, 0x1000), 1);
  // With the stack pointer 8 below the missing page, the return slot and first argument are
  // readable but the other three arguments are not. The call must fail before the callback runs
  // and leave the stack pointer alone.
  uint32_t sp = stack + 0x9000 - 8, eax = 0;
  EXPECT_EQ(ht_invoke_ex(t, &sp, 0, &eax, nullptr), 0);
  EXPECT_EQ(sp, stack + 0x9000 - 8u);
  EXPECT_EQ(s_seen_count, 0u);
  EXPECT_EQ(ht_invoke(0x7F100000u, &sp, &eax, nullptr), 0) << "not a thunk";
}

TEST_F(Thunks, MethodTables) {
  ht_method_t rows[] = {{"QueryInterface", record_args, 3}, {"AddRef", record_args, 1}};
  uint32_t vt = ht_vtable(rows, 2, nullptr);
  ASSERT_NE(vt, 0u);
  uint32_t slot1;
  // Table entries are 4-byte guest addresses, so the second method is at offset 4.
  memcpy(&slot1, gm_base() + vt + 4, 4);
  EXPECT_TRUE(ht_is_thunk(slot1));
  EXPECT_STREQ(ht_name(slot1), "AddRef");
  ht_method_t bad[] = {{"ok", record_args, 1}, {"missing", nullptr, 1}};
  // One row without a callback refuses the whole table.
  EXPECT_EQ(ht_vtable(bad, 2, nullptr), 0u);
}

TEST_F(Thunks, ComObjectsFindTheirHostRecords) {
  int host_a = 0, host_b = 0;
  // An object needs at least 8 bytes, for the method table address and the tag checked below.
  EXPECT_EQ(ht_object_new(0x1234, 7, &host_a), 0u);
  EXPECT_EQ(ht_object_new(0x1234, 8, nullptr), 0u);
  uint32_t a = ht_object_new(0x1234, 8, &host_a);
  ASSERT_NE(a, 0u);
  uint32_t words[2];
  memcpy(words, gm_base() + a, 8);
  EXPECT_EQ(words[0], 0x1234u);
  // The tag is 0x48000000 plus the object's slot in the host table, so the next object gets
  // 0x48000001.
  EXPECT_EQ(words[1], 0x48000000u);
  EXPECT_EQ(ht_object_host(a), &host_a);
  EXPECT_EQ(ht_object_host(a + 4), nullptr);
  EXPECT_EQ(ht_object_of(&host_a), a);
  uint32_t b = ht_object_new(0x5678, 32, &host_b);
  memcpy(words, gm_base() + b, 8);
  EXPECT_EQ(words[1], 0x48000001u);
  EXPECT_EQ(ht_object_count(), 2u);
  EXPECT_EQ(ht_object_free(a), 1);
  EXPECT_EQ(ht_object_free(a), 0) << "second free";
  EXPECT_EQ(ht_object_host(a), nullptr);
  EXPECT_EQ(ht_object_of(&host_a), 0u);
  uint32_t c = ht_object_new(0x9999, 8, &host_a);
  memcpy(words, gm_base() + c, 8);
  EXPECT_EQ(words[1], 0x48000000u) << "the lowest free slot is reused";
  // A forged tag pointing at a live slot does not pass: the slot's address must match.
  uint32_t forged = gm_heap_alloc(8, 1);
  uint32_t tag = 0x48000001u;
  memcpy(gm_base() + forged + 4, &tag, 4);
  EXPECT_EQ(ht_object_host(forged), nullptr);
  EXPECT_EQ(ht_object_count(), 2u);
}

TEST_F(Thunks, ObjectTableHolds65536) {
  int host = 0;
  uint32_t first = 0;
  for (uint32_t i = 0; i < HT_MAX_OBJECTS; i++) {
    uint32_t o = ht_object_new(0, 8, &host);
    ASSERT_NE(o, 0u) << "object " << i;
    if (i == 0) first = o;
  }
  // Allocating and freeing a block shows which address the heap hands out next. If the refused
  // object kept its block, the allocation after it would return a different one.
  uint32_t blocks_before = gm_heap_alloc(8, 0);
  gm_heap_free(blocks_before);
  EXPECT_EQ(ht_object_new(0, 8, &host), 0u);
  EXPECT_EQ(gm_heap_alloc(8, 0), blocks_before) << "the refused object's block was given back";
  EXPECT_EQ(ht_object_count(), (uint32_t)HT_MAX_OBJECTS);
  ASSERT_EQ(ht_object_free(first), 1);
  EXPECT_NE(ht_object_new(0, 8, &host), 0u);
}

}  // namespace
