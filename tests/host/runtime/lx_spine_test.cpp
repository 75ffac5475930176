// Dispatch, indirect transfers, the import trampoline, guest calls and stops, with guest
// functions written in the translator's shape.
#include <gtest/gtest.h>
#include <string.h>

#include "guest_fixture.h"
#include "guest_fn.h"

namespace {

// Guest addresses of the functions below. They lie at least 8 bytes apart, so VA_ADD2 + 4 and
// VA_ADD2 + 8 match no row and serve as bad targets.
enum : uint32_t {
  VA_ADD2 = 0x401000,        // stdcall (a, b) -> a + b
  VA_CDECL_SUB = 0x401010,   // cdecl (a, b) -> a - b
  VA_THIS_ADD = 0x401020,    // thiscall (x) -> this + x
  VA_BAD_POP = 0x401030,     // stdcall with 2 arguments, but ret 4
  VA_CALLER = 0x401040,      // () -> 2 * add2(20, 1), by a direct call
  VA_ICALLER = 0x401050,     // stdcall (target) -> target(3, 4) through a site cache
  VA_SUM64 = 0x401060,       // stdcall of 64 arguments -> their sum
  VA_TAIL = 0x401070,        // stdcall (a, b): tail transfer to add2
  VA_TAIL_THUNK = 0x401080,  // stdcall (a, b): tail transfer to the thunk in s_tail_target
  VA_LABELLED = 0x401100,    // () -> 1; its label 0x401108 -> 2
  VA_LABEL = 0x401108,       // alias stub of the label
  VA_NULLFN = 0x401200,      // a row without a translation
};

extern "C" void c_guest_add3(void);  // contract_c.c

// A site cache holds pairs of guest address and host function for one call site, the newest first.
lx_site_cache_t s_site;
lx_site_cache_t s_tail_site;

void add2(void) {
  GUEST_BEGIN(VA_ADD2);
  eax = GUEST_ARG(0) + GUEST_ARG(1);
  // Pops the return slot and 8 bytes of arguments, as a stdcall function must.
  GUEST_RET(8);
}

void cdecl_sub(void) {
  GUEST_BEGIN(VA_CDECL_SUB);
  eax = GUEST_ARG(0) - GUEST_ARG(1);
  // Pops the return slot only; under cdecl the caller removes the arguments.
  GUEST_RET(0);
}

void this_add(void) {
  GUEST_BEGIN(VA_THIS_ADD);
  eax = ecx + GUEST_ARG(0);
  GUEST_RET(4);
}

void bad_pop(void) {
  GUEST_BEGIN(VA_BAD_POP);
  eax = 0;
  // Leaves one of the two arguments on the stack, so esp ends 4 below the value the caller
  // expects.
  GUEST_RET(4);
}

void caller(void) {
  GUEST_BEGIN(VA_CALLER);
  // Arguments go on the stack from right to left, so add2 sees 20 first and 1 second: (20 + 1) * 2
  // = 42.
  GUEST_PUSH(1);
  GUEST_PUSH(20);
  GUEST_CALL(add2);
  eax = eax * 2;
  GUEST_RET(0);
}

void icaller(void) {
  GUEST_BEGIN(VA_ICALLER);
  uint32_t target = GUEST_ARG(0);
  // The target always gets (3, 4): add2 returns 7 and a multiplying thunk 12. It must pop both
  // words itself, or the ret 4 below works on a shifted stack.
  GUEST_PUSH(4);
  GUEST_PUSH(3);
  GUEST_ICALL(s_site, target);
  GUEST_RET(4);
}

void sum64(void) {
  GUEST_BEGIN(VA_SUM64);
  eax = 0;
  for (int i = 0; i < 64; i++) eax += GUEST_ARG(i);
  GUEST_RET(256);
}

void tail(void) {
  GUEST_BEGIN(VA_TAIL);
  // Pushes nothing and has no return of its own. The target runs on this function's frame, and its
  // ret 8 removes the arguments of the original caller.
  GUEST_ITAIL(s_tail_site, VA_ADD2);
}

uint32_t s_tail_target;
lx_site_cache_t s_tail_thunk_site;
void tail_thunk(void) {
  GUEST_BEGIN(VA_TAIL_THUNK);
  GUEST_ITAIL(s_tail_thunk_site, s_tail_target);
}

void labelled(void) {
  GUEST_BEGIN(VA_LABELLED);
  // A non-zero value means that label_stub made the call. It is cleared before the jump, so that
  // the next plain call starts at the top and returns 1 again.
  if (g_alias_entry) {
    uint32_t label = g_alias_entry;
    g_alias_entry = 0;
    if (label == VA_LABEL) goto at_label;
  }
  eax = 1;
  GUEST_RET(0);
at_label:
  eax = 2;
  GUEST_RET(0);
}

// Gives the label an address of its own in the table: it leaves the label in g_alias_entry and
// enters the function that contains it.
void label_stub(void) {
  g_alias_entry = VA_LABEL;
  labelled();
}

// Rows ascend by address. The first and the last one set the site limits that
// LookupFindsOnlyTranslatedRows expects.
const lx_dispatch_row_t k_rows[] = {
    {VA_ADD2, 0, add2},          {VA_CDECL_SUB, 0, cdecl_sub}, {VA_THIS_ADD, 0, this_add},
    {VA_BAD_POP, 0, bad_pop},    {VA_CALLER, 0, caller},       {VA_ICALLER, 0, icaller},
    {VA_SUM64, 0, sum64},        {VA_TAIL, 0, tail},           {VA_TAIL_THUNK, 0, tail_thunk},
    {VA_LABELLED, 0, labelled},  {VA_LABEL, 0, label_stub},    {VA_NULLFN, 0, nullptr},
    {0x402000, 0, c_guest_add3},
};

uint64_t host_mul(const uint32_t *args, void *) {
  return (uint64_t)args[0] * args[1];
}
// Returns a pair in one 64-bit value: for the argument 9 the guest finds 9 in eax and 0xEE in edx.
uint64_t host_pair(const uint32_t *args, void *) {
  return hle_result(args[0], 0xEE);
}

class Spine : public GuestFixture {
 protected:
  void SetUp() override {
    // The caches are static and outlive a test; a pair left by an earlier one would upset the
    // checks on empty slots.
    memset(&s_site, 0, sizeof s_site);
    memset(&s_tail_site, 0, sizeof s_tail_site);
    start(k_rows, sizeof k_rows / sizeof k_rows[0]);
  }
};

TEST_F(Spine, LookupFindsOnlyTranslatedRows) {
  EXPECT_EQ(vozeva_lookup(VA_ADD2), (lx_native_fn)add2);
  EXPECT_EQ(vozeva_lookup(VA_ADD2), (lx_native_fn)add2) << "cached";
  EXPECT_EQ(lx_find_entry(VA_TAIL), (lx_native_fn)tail);
  EXPECT_EQ(vozeva_lookup(VA_ADD2 + 4), nullptr) << "between two functions";
  EXPECT_EQ(vozeva_lookup(VA_NULLFN), nullptr) << "a row without a function is absent";
  EXPECT_EQ(vozeva_lookup(0x300000), nullptr) << "below the table";
  EXPECT_EQ(vozeva_lookup_manual(VA_ADD2), nullptr);
  EXPECT_EQ(g_mem_base, gm_base());
  EXPECT_EQ(g_vozeva_site_lo, VA_ADD2);
  EXPECT_EQ(g_vozeva_site_hi, 0x402000u + 1) << "one past the last row";
}

TEST_F(Spine, GuestCallConventions) {
  struct row_t {
    uint32_t va;
    int convention;
    uint32_t count, a0, a1, this_value, expected;
  } rows[] = {
      {VA_ADD2, LX_STDCALL, 2, 40, 2, 0, 42},      {VA_CDECL_SUB, LX_CDECL, 2, 50, 8, 0, 42},
      {VA_THIS_ADD, LX_THISCALL, 1, 2, 0, 40, 42}, {VA_CALLER, LX_STDCALL, 0, 0, 0, 0, 42},
      {VA_TAIL, LX_STDCALL, 2, 30, 12, 0, 42},     {VA_LABELLED, LX_STDCALL, 0, 0, 0, 0, 1},
      {VA_LABEL, LX_STDCALL, 0, 0, 0, 0, 2},
  };
  for (const auto &r : rows) {
    // Marker values for the registers that a call must preserve, and for the current function. The
    // checks after the call expect them back.
    g_esi = 0x51, g_ebx = 0xB1, g_ebp = 0xB9, g_edi = 0xD1, g_cur_func = 0x777;
    uint32_t esp_before = g_esp;
    call_t c = {r.va, r.convention, r.count, {r.a0, r.a1}, r.this_value, 0, 0};
    ASSERT_EQ(call(c), 0) << std::hex << "0x" << r.va << ": " << lx_diag()->message;
    EXPECT_EQ(c.eax, r.expected) << std::hex << "0x" << r.va;
    // Holds for the cdecl row too, so the host call itself removes the arguments that cdecl_sub
    // leaves behind.
    EXPECT_EQ(g_esp, esp_before) << "esp after the call of 0x" << std::hex << r.va;
    EXPECT_EQ(g_esi + g_ebx + g_ebp + g_edi, 0x51u + 0xB1 + 0xB9 + 0xD1);
    EXPECT_EQ(g_cur_func, 0x777u);
  }
}

struct feature_call_t {
  int ok;
  uint32_t result;
  uint32_t object;
};
void feature_calls(void *data) {
  feature_call_t *f = (feature_call_t *)data;
  const uint32_t args[] = {50, 8};
  f->ok = guest_call(VA_CDECL_SUB, 0, args, 2, 1, &f->result);
}
void feature_calls_missing(void *data) {
  feature_call_t *f = (feature_call_t *)data;
  // Packs two answers into one number, the first call in the tens and the second in the units. 0
  // means that both were refused.
  f->ok = guest_call(VA_ADD2 + 4, 0, nullptr, 0, 1, &f->result) * 10 +
          guest_call(0, 0, nullptr, 0, 1, &f->result);
}
void feature_calls_virtual(void *data) {
  feature_call_t *f = (feature_call_t *)data;
  const uint32_t args[] = {2};
  // The second argument is a byte offset into the method table. The expected 10 says that offset 4
  // was called and offset 8 was refused.
  f->ok = guest_call_virtual(f->object, 4, args, 1, &f->result) * 10 +
          guest_call_virtual(f->object, 8, args, 1, nullptr);
}

TEST_F(Spine, FeatureCallsReachOnlyTranslatedStarts) {
  feature_call_t f = {};
  ASSERT_EQ(lx_run(feature_calls, &f), 0) << lx_diag()->message;
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.result, 42u);
  f = {};
  ASSERT_EQ(lx_run(feature_calls_missing, &f), 0) << lx_diag()->message;
  EXPECT_EQ(f.ok, 0) << "nothing called inside a function or at 0";
  // An object whose method table holds 0 at slot 0, this_add at 4 and a non-function at 8.
  uint32_t table = gm_heap_alloc(12, 1), object = gm_heap_alloc(8, 1);
  const uint32_t slots[] = {0, VA_THIS_ADD, VA_ADD2 + 4};
  memcpy(gm_base() + table, slots, sizeof slots);
  // The first word of an object is the address of its method table.
  memcpy(gm_base() + object, &table, 4);
  f = {0, 0, object};
  ASSERT_EQ(lx_run(feature_calls_virtual, &f), 0) << lx_diag()->message;
  EXPECT_EQ(f.ok, 10);
  EXPECT_EQ(f.result, object + 2) << "this is the object";
}

TEST_F(Spine, GuestCodeCompiledAsC) {
  call_t c = {0x402000, LX_STDCALL, 3, {10, 20, 12}, 0, 0, 0};
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  EXPECT_EQ(c.eax, 42u);
}

TEST_F(Spine, SixtyFourArgumentsButNotSixtyFive) {
  call_t c = {VA_SUM64, LX_STDCALL, 64, {}, 0, 0, 0};
  for (uint32_t i = 0; i < 64; i++) c.args[i] = i + 1;
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  // The sum of 1 to 64 is 2080, so a missing or repeated argument would show.
  EXPECT_EQ(c.eax, 64u * 65 / 2);
  c.count = 65;
  // The limit is checked before the call, so this stops with its own message and not as a stack
  // imbalance.
  EXPECT_EQ(call(c), LX_STOP_ABI);
  EXPECT_STREQ(lx_diag()->message, "argument count");
}

TEST_F(Spine, StackImbalanceAndBadTargetsStop) {
  call_t c = {VA_BAD_POP, LX_STDCALL, 2, {1, 2}, 0, 0, 0};
  uint32_t esp = g_esp;
  EXPECT_EQ(call(c), LX_STOP_ABI);
  char expected[96];
  // The stack grows down, so the argument that was not popped leaves esp 4 below its starting
  // value.
  snprintf(expected, sizeof expected, "stack imbalance after 0x%08X: esp 0x%08X, expected 0x%08X", VA_BAD_POP,
           esp - 4, esp);
  EXPECT_STREQ(lx_diag()->message, expected);
  EXPECT_EQ(lx_diag()->va, (uint32_t)VA_BAD_POP);

  call_t bad = {VA_ADD2 + 4, LX_STDCALL, 0, {}, 0, 0, 0};
  EXPECT_EQ(call(bad), LX_STOP_DISPATCH);
  EXPECT_STREQ(lx_diag()->message, "host call to 0x00401004, which is not lifted code or a thunk");
}

TEST_F(Spine, StackOverflowStopsBeforeAnythingIsPushed) {
  uint32_t base = thread->stack_base;
  // One word short of the limit: 4096 bytes stay in reserve above the stack base, and the call
  // needs 4 * 2 for its arguments and 8 more.
  g_esp = base + 4096 + 4 * 2 + 8 - 4;
  uint32_t sentinel = 0x5A5A5A5A;
  // Marks the word just below esp, where the first push would land. If it is unchanged, the check
  // came before any write.
  memcpy(gm_base() + g_esp - 4, &sentinel, 4);
  call_t c = {VA_ADD2, LX_STDCALL, 2, {1, 2}, 0, 0, 0};
  EXPECT_EQ(call(c), LX_STOP_ABI);
  EXPECT_STREQ(lx_diag()->message, "guest stack overflow");
  uint32_t after;
  memcpy(&after, gm_base() + g_esp - 4, 4);
  EXPECT_EQ(after, sentinel);
  g_esp += 4;
  EXPECT_EQ(call(c), 0) << "exactly enough room";
}

TEST_F(Spine, IndirectCallsCacheTranslatedTargetsOnly) {
  uint32_t mul = ht_register("mul", host_mul, 2, HT_STDCALL, nullptr);
  call_t c = {VA_ICALLER, LX_STDCALL, 1, {VA_ADD2}, 0, 0, 0};
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  EXPECT_EQ(c.eax, 7u);
  EXPECT_EQ(s_site.va[0], (uint32_t)VA_ADD2);
  EXPECT_EQ(s_site.fn[0], (lx_native_fn)add2);

  c.args[0] = mul;
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  EXPECT_EQ(c.eax, 12u);
  EXPECT_EQ(s_site.va[0], (uint32_t)VA_ADD2) << "a thunk never enters the cache";
  EXPECT_EQ(s_site.va[1], 0u);
  EXPECT_EQ(lx_current_import_va(), mul);

  // The two arguments stay behind, 8 bytes in all. The target still enters the cache, because it
  // was resolved before the imbalance showed.
  c.args[0] = VA_CDECL_SUB;  // pops only its return slot: the caller's ret 4 leaves esp off
  uint32_t count = g_icall_count;
  EXPECT_EQ(call(c), LX_STOP_ABI);
  EXPECT_EQ(g_icall_count, count + 1);
  EXPECT_EQ(s_site.va[0], (uint32_t)VA_CDECL_SUB);
  EXPECT_EQ(s_site.va[1], (uint32_t)VA_ADD2) << "the older pair moves down";
}

TEST_F(Spine, IndirectCallToNonCodeStopsWithKind4) {
  // A return marker, an address between two rows, one far outside the table, and a row that has no
  // function.
  const uint32_t targets[] = {LX_RETURN_MARKER, VA_ADD2 + 8, 0x7F000000u, VA_NULLFN};
  for (uint32_t target : targets) {
    call_t c = {VA_ICALLER, LX_STDCALL, 1, {target}, 0, 0, 0};
    EXPECT_EQ(call(c), LX_STOP_DISPATCH) << std::hex << "target 0x" << target;
    EXPECT_EQ(lx_diag()->va, target);
    // The transfer failed before another function began, so the report names the function that
    // made the call.
    EXPECT_EQ(lx_diag()->func, (uint32_t)VA_ICALLER);
    EXPECT_STREQ(lx_diag()->message, "call to an address that is not lifted code or a thunk");
  }
  EXPECT_EQ(s_site.va[0], 0u) << "a failed target is not cached";
}

TEST_F(Spine, TraceRingKeepsTheLast128Transfers) {
  g_icall_trace_idx = 0;
  g_icall_count = 0;
  // Two more than the ring holds, so that its first slots are overwritten.
  for (uint32_t i = 0; i < 130; i++) {
    call_t c = {VA_ICALLER, LX_STDCALL, 1, {VA_ADD2}, 0, 0, 0};
    ASSERT_EQ(call(c), 0);
  }
  EXPECT_EQ(g_icall_count, 130u);
  EXPECT_EQ(g_icall_trace_idx, 130u);
  // The index counts on without wrapping and is masked on use: transfer 129 is in slot 129 & 127 =
  // 1.
  EXPECT_EQ(g_icall_trace[129 & 127], (uint32_t)VA_ADD2);
  EXPECT_EQ(g_icall_from[129 & 127], (uint32_t)VA_ICALLER);
}

TEST_F(Spine, ThunksThroughGuestCalls) {
  uint32_t mul = ht_register("mul", host_mul, 2, HT_STDCALL, nullptr);
  uint32_t pair = ht_register("pair", host_pair, 1, HT_CDECL, nullptr);
  call_t c = {mul, LX_STDCALL, 2, {6, 7}, 0, 0, 0};
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  EXPECT_EQ(c.eax, 42u);
  call_t p = {pair, LX_CDECL, 1, {9}, 0, 0, 0};
  ASSERT_EQ(call(p), 0) << lx_diag()->message;
  EXPECT_EQ(p.eax, 9u);
  EXPECT_EQ(p.edx, 0xEEu);
  p.convention = LX_STDCALL;
  EXPECT_EQ(call(p), LX_STOP_ABI) << "a cdecl thunk called as stdcall leaves its arguments";
  const uint32_t *list = nullptr;
  // Two entries although pair was called twice: an import is listed once, in the order of first
  // use.
  EXPECT_EQ(lx_reached_imports(&list), 2u);
  EXPECT_EQ(list[0], mul);
  EXPECT_EQ(list[1], pair);
}

// Fits lx_invoke_thunk to the one-pointer signature that lx_run takes.
void invoke_thunk(void *data) {
  lx_invoke_thunk(*(uint32_t *)data);
}

TEST_F(Spine, TailTransferToAThunkPopsTheCallersFrame) {
  s_tail_target = ht_register("mul", host_mul, 2, HT_STDCALL, nullptr);
  call_t c = {VA_TAIL_THUNK, LX_STDCALL, 2, {6, 7}, 0, 0, 0};
  ASSERT_EQ(call(c), 0) << lx_diag()->message;
  EXPECT_EQ(c.eax, 42u);
  EXPECT_EQ(s_tail_thunk_site.va[0], 0u) << "thunks are never cached";
}

TEST_F(Spine, ThunkOnUnreadableStackStopsWithItsName) {
  uint32_t mul = ht_register("mul", host_mul, 2, HT_STDCALL, nullptr);
  // The page below the one that holds esp, so that taking it away leaves the current part of the
  // stack intact.
  uint32_t page = (g_esp & ~4095u) - 4096;
  g_esp = page - 4;  // the return slot below the page, the arguments inside it
  ASSERT_EQ(gm_decommit(page, 4096), 1);
  EXPECT_EQ(lx_run(invoke_thunk, &mul), LX_STOP_ABI);
  EXPECT_STREQ(lx_diag()->message, "mul");
  EXPECT_EQ(lx_diag()->va, mul);
  EXPECT_EQ(g_esp, page - 4) << "nothing was popped";
}

// The hooks get no context pointer, so what they record has to be static.
uint32_t s_crash_va;
int s_close_requested;
int s_polls;
void note_crash(uint32_t va) {
  s_crash_va = va;
}
int close_state(void) {
  return s_close_requested;
}
void poll_close(void) {
  s_polls++;
}

TEST_F(Spine, TrampolineTellsTheCrashReportAndPollsAClose) {
  lx_spine_hooks_t hooks = {note_crash, close_state, poll_close};
  lx_spine_set_hooks(&hooks);
  uint32_t mul = ht_register("mul", host_mul, 2, HT_STDCALL, nullptr);
  s_polls = 0;
  s_close_requested = 0;
  call_t c = {mul, LX_STDCALL, 2, {2, 3}, 0, 0, 0};
  ASSERT_EQ(call(c), 0);
  EXPECT_EQ(s_crash_va, mul);
  EXPECT_EQ(s_polls, 0);
  // The close is polled only while the state hook returns non-zero, hence no poll in the first
  // call and one in the second.
  s_close_requested = 1;
  ASSERT_EQ(call(c), 0);
  EXPECT_EQ(s_polls, 1);
  // The hooks would otherwise stay set for the tests that follow.
  lx_spine_set_hooks(nullptr);
  ASSERT_EQ(call(c), 0);
  EXPECT_EQ(s_polls, 1) << "hooks cleared";
}

TEST_F(Spine, ReachedImportsStopAt512) {
  for (uint32_t i = 0; i < 513; i++) {
    uint32_t t = ht_register("t", host_mul, 0, HT_STDCALL, nullptr);
    // Makes the return slot that the thunk pops. The second thunk call pops one word more, and the
    // subtraction after it puts that back, so esp does not drift over 513 rounds.
    g_esp -= 4;
    lx_invoke_thunk(t);
    lx_invoke_thunk(t);  // counted once
    g_esp -= 4;
  }
  EXPECT_EQ(lx_reached_imports(nullptr), 512u);
}

void nested_inner(void *data) {
  *(int *)data = 1;
  // Does not return: control goes back to the lx_run that started this function. The flag has to
  // be set before it.
  lx_abort(LX_STOP_LIMIT, 0x1234, "frame presented");
}
void nested_outer(void *data) {
  int inner_ran = 0;
  // The inner stop ends only the inner run, so this function carries on and can raise a stop of
  // its own.
  int kind = lx_run(nested_inner, &inner_ran);
  *(int *)data = kind * 10 + inner_ran;
  // No object with a destructor may live across a stop: a plain buffer.
  static char long_message[201];
  // Fills 200 of the 201 static bytes and leaves the last one 0 as the terminator. The diagnosis
  // keeps the first 95 characters.
  memset(long_message, 'x', 200);
  lx_abort(LX_STOP_EXIT, 3, long_message);
}

TEST_F(Spine, StopsReturnToTheInnermostRunFrame) {
  int seen = 0;
  EXPECT_EQ(lx_run(nested_outer, &seen), LX_STOP_EXIT);
  EXPECT_EQ(seen, LX_STOP_LIMIT * 10 + 1);
  EXPECT_EQ(strlen(lx_diag()->message), 95u);
  EXPECT_EQ(lx_diag()->va, 3u);
  EXPECT_EQ(thread->run_frame, nullptr) << "the outer frame was put back";
}

TEST(SpineNoThread, RunWithoutRecordReturns3) {
  lx_thread_detach();
  EXPECT_EQ(lx_run(nested_inner, nullptr), LX_STOP_ABI);
  // A dummy that is not null, so that the null written by lx_blocking_begin can be seen.
  lx_thread_t *token = (lx_thread_t *)1;
  lx_blocking_begin(&token);
  EXPECT_EQ(token, nullptr);
  lx_blocking_end(token);
  EXPECT_EQ(lx_thread_current(), nullptr);
}

TEST(SpineTables, RegistrationLimits) {
  static const lx_dispatch_row_t rows[] = {{0x500000, 0, add2}};
  lx_spine_init(nullptr, 0, nullptr, 0);
  EXPECT_EQ(lx_spine_table_count(), 0u);
  EXPECT_EQ(vozeva_lookup(0x500000), nullptr);
  // Eight tables are the limit; the last two are dropped without a stop.
  for (int i = 0; i < 10; i++) lx_spine_add_table(rows, 1);
  EXPECT_EQ(lx_spine_table_count(), 8u);
  lx_spine_add_table(rows, 0);
  EXPECT_EQ(lx_spine_table_count(), 8u);
  EXPECT_EQ(vozeva_lookup(0x500000), (lx_native_fn)add2);
  // Any import lookup returns the trampoline and records the address, which is how the trampoline
  // learns what was called.
  EXPECT_EQ(vozeva_lookup_import(0x500000), (lx_native_fn)bad_dispatch_trampoline);
  EXPECT_EQ(lx_current_import_va(), 0x500000u);
  EXPECT_EQ(vozeva_is_import, is_import);
  // Tables added later do not widen the site range, which still describes the empty table given to
  // lx_spine_init.
  EXPECT_EQ(g_vozeva_site_hi, 0u);
}

}  // namespace
