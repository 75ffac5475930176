// Scripts written to hang, exhaust or crash the VM: each must end with a clear line in the log.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_script_vm_internal.h"
#include "script_hostile_cases.h"
#include "script_stack.h"
#include "script_test_support.h"

using dvh::script::testing::Chain;
using dvh::script::testing::Classes;
using dvh::script::testing::Doubled;
using dvh::script::testing::FloodCases;
using dvh::script::testing::kScriptStack;
using dvh::script::testing::LoggedVm;
using dvh::script::testing::RunOnStack;
using dvh::script::testing::SpendingCase;
using dvh::script::testing::SpendingCases;

namespace {

// send(handle, method): a message to another script instance, as the API's message natives make.
SQInteger Send(HSQUIRRELVM v) {
  SQInteger handle;
  const SQChar *method;
  if (SQ_FAILED(sq_getinteger(v, 2, &handle)) || SQ_FAILED(sq_getstring(v, 3, &method)))
    return sq_throwerror(v, "send(handle, method): expects an int and a string");
  sq_pushinteger(v, dvh::script::CallFromScript(dvh::script::VmOf(v), static_cast<int>(handle), method,
                                                nullptr, 0, false));
  return 1;
}

void RegisterSend(dvh_script_vm *vm) {
  dvh::script::ScriptHeapScope scope(vm->heap.get());
  HSQUIRRELVM v = vm->language;
  sq_pushroottable(v);
  sq_pushstring(v, "send", -1);
  sq_newclosure(v, Send, 0);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

std::string Repeat(const std::string &piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

constexpr const char *kPrefix = "[script] level=test_level script=main.nut";

struct Hostile {
  const char *name;
  std::string script;
  std::string last_line;  // the whole last line of the log
  bool abandons;
};

const std::string kBudget = std::string(kPrefix) + " file=main.nut callback=load line=";
const std::string kHeap =
    std::string(kPrefix) +
    " callback=load result=vm_disabled error=memory budget exceeded (limit 16777216 bytes)";
const std::string kGone = "[script] level=test_level result=vm_disabled every script of this VM stops";

std::string Line(int line, const std::string &error) {
  return kBudget + std::to_string(line) + " function=main result=failed error=" + error;
}

const std::string kSpent = "instruction budget exceeded (1000000)";
const std::string kTooDeep = "delegate chain deeper than 256";

std::vector<Hostile> Cases() {
  const std::string brackets = Repeat("(", 1048576);
  std::vector<Hostile> cases = {
      {"endless loop", "while (true) {}", Line(1, kSpent), false},
      {"endless loop in try", "try { while (true) {} } catch (e) { print(\"caught \" + e) }", Line(1, kSpent),
       false},
      {"endless loop in a generator",
       "function g() { yield 1; while (true) {} }\nlocal i = g(); resume i; resume i;",
       kBudget + "1 function=g result=failed error=" + kSpent, false},
      {"endless loop in a sort comparator",
       "local a = [3, 1, 2];\na.sort(function (x, y) { while (true) {} });", Line(2, kSpent), false},
      {"endless loop in a metamethod a native calls",
       "class A { function _cmp(other) { while (true) {} } }\n[A(), A()].sort();", Line(2, kSpent), false},
      {"1 MiB of brackets to the loader", brackets,
       "[script] level=test_level file=main.nut callback=load line=1 column=256 result=failed error=too "
       "deeply nested",
       false},
      {"32 KiB of brackets to compilestring", Doubled("(", 15) + "\ncompilestring(s);",
       Line(2, "too deeply nested"), false},
      {"quadratic regular expression search over 1 MiB", Doubled("a", 20) + "\nregexp(\"a*b\").search(s);",
       Line(2, "regular expression too complex (step or depth limit)"), false},
      {"deeply nested regular expression", Doubled("(", 17) + "\nregexp(s + \"a\");",
       Line(2, "expression nested too deeply"), false},
      {"an empty regular expression", "regexp(\"\");", Line(1, "letter expected"), false},
      {"a search past the text", "regexp(\"a\").search(\"x\", 5);", Line(1, "start out of range"), false},
      {"a regexp without a pattern", "regexp.instance().match(\"a\");", Line(1, "invalid regexp"), false},
      {"a regexp method on another instance", "class A {}\nregexp(\"a\").match.call(A(), \"a\");",
       Line(2, "invalid regexp"), false},
      {"acall with more arguments than a native's stack",
       "function f(...) { while (true) {} }\nf.acall(array(5000));", Line(2, kSpent), false},
      {"the lowest integer divided by -1", "local m = -0x7FFFFFFFFFFFFFFF - 1;\nprint(m / -1);",
       Line(2, "integer overflow"), false},
      {"a negative array size", "array(-1);", Line(1, "negative size"), false},
      // Freeing and collecting deep nesting.
      {"30000 arrays in each other, freed",
       "local a = []; for (local i = 0; i < 30000; ++i) a = [a];\na = null; throw \"freed\";",
       Line(2, "freed"), false},
      {"30000 tables in each other, marked by the collector and freed",
       "local a = {}; for (local i = 0; i < 30000; ++i) a = {x = a};\ncollectgarbage(); a = null; throw "
       "\"freed\";",
       Line(2, "freed"), false},
      {"a cycle through 30000 arrays, collected",
       "local a = []; for (local i = 0; i < 30000; ++i) a = [a];\na[0] = a; a = null; collectgarbage(); "
       "throw "
       "\"collected\";",
       Line(2, "collected"), false},
      {"escape of bytes past 0x7F", Doubled("\\xff", 10) + "\nthrow \"\" + escape(s).len();", Line(2, "4096"),
       false},
      {"a format width of three digits", "format(\"%100d\", 1);", Line(1, "width format too long"), false},
      // Delegates, bases and metamethod fallbacks: at the limit, one past it, 10 and 100 times it.
      {"a lookup through 256 delegates", Chain(256) + "\nh.nope;", Line(2, "the index 'nope' does not exist"),
       false},
      {"a lookup through 257 delegates", Chain(257) + "\nh.nope;", Line(2, kTooDeep), false},
      {"a lookup through 2560 delegates", Chain(2560) + "\nh.nope;", Line(2, kTooDeep), false},
      {"a lookup through 25600 delegates", Chain(25600) + "\nh.nope;", Line(2, kTooDeep), false},
      {"an assignment through 2560 delegates", Chain(2560) + "\nh.nope = 1;", Line(2, kTooDeep), false},
      {"an assignment through 25600 delegates", Chain(25600) + "\nh.nope = 1;", Line(2, kTooDeep), false},
      {"a lookup through 25600 delegates that is caught",
       Chain(25600) + "\ntry { h.nope; } catch (e) { print(\"caught \" + e); }\nthrow \"went on\";",
       Line(3, "went on"), false},
      {"a delegate chain of 256", Chain(255) + "\n({}).setdelegate(h); throw \"accepted\";",
       Line(2, "accepted"), false},
      {"a delegate chain of 257", Chain(256) + "\n({}).setdelegate(h);", Line(2, kTooDeep), false},
      {"a delegate chain of 2560", Chain(2559) + "\n({}).setdelegate(h);", Line(2, kTooDeep), false},
      {"a delegate chain of 25600", Chain(25599) + "\n({}).setdelegate(h);", Line(2, kTooDeep), false},
      {"a copy of a table with 25600 delegates", Chain(25600) + "\nlocal k = clone h; k.nope;",
       Line(2, kTooDeep), false},
      {"256 classes in a line", Classes(256) + "\nthrow \"made \" + (c() instanceof b);",
       Line(2, "made true"), false},
      {"257 classes in a line", Classes(257), Line(1, "class hierarchy deeper than 256"), false},
      {"25600 classes in a line", Classes(25600), Line(1, "class hierarchy deeper than 256"), false},
      {"a _get that falls back into itself",
       "local t = {}; t.setdelegate({ _get = function (k) { return t[k]; } });\nt.x;",
       Line(2, "Native stack overflow"), false},
      {"a _get at the end of 200 delegates that looks up through them again",
       Chain(200) + " local last = {}; t.setdelegate(last);\n"
                    "last.setdelegate({ _get = function (k) { return h[k]; } }); h.x;",
       Line(2, kTooDeep), false},
      // The heap's limit, reached before the budget.
      {"a string doubled past the heap", "local s = \"x\"; while (true) s = s + s;", kHeap, true},
      {"a huge blob", "blob(1 << 40);", kHeap, true},
      {"array(1 << 60)", "array(1 << 60);", kHeap, true},
      {"resize with a wrapping count", "[].resize(1 << 60);", kHeap, true},
      {"deep script recursion", "function f(n) { return f(n + 1) + 1; }\nf(0);", kHeap, true},
      {"deep native recursion", "function f() { [1, 2].sort(function (a, b) { f(); return 0; }); }\nf();",
       kBudget + "1 function=f result=failed error=Native stack overflow", false},
  };
  // Work inside natives and single instructions, and floods of strings, spend the budget.
  std::vector<SpendingCase> spending = SpendingCases();
  for (SpendingCase &c : FloodCases()) spending.push_back(std::move(c));
  for (const SpendingCase &c : spending)
    cases.push_back(
        {c.name, c.script,
         kBudget + std::to_string(c.line) + " function=" + c.function + " result=failed error=" + kSpent,
         false});
  return cases;
}

// Blocks the VM's heap holds from the system, counted by an allocator of the test's own.
std::atomic<int64_t> g_blocks{0};
void *CountedAllocate(uint64_t size) {
  void *p = std::malloc(size);
  if (p) ++g_blocks;
  return p;
}
void *CountedReallocate(void *pointer, uint64_t size) {
  void *p = std::realloc(pointer, size);
  if (p && !pointer) ++g_blocks;
  return p;
}
void CountedRelease(void *pointer) {
  if (pointer) --g_blocks;
  std::free(pointer);
}
const dvh_script_allocator kCounted = {CountedAllocate, CountedReallocate, CountedRelease};

// Runs one case in a fresh VM on the scripts' stack and checks how it ended.
void RunCase(const Hostile &c, size_t *stack_used) {
  SCOPED_TRACE(c.name);
  const int64_t blocks_before = g_blocks.load();
  const size_t used = RunOnStack(kScriptStack, [&] {
    SCOPED_TRACE(c.name);  // traces belong to their thread
    dvh_script_vm_config_t config{};
    config.allocator = &kCounted;
    LoggedVm vm(config);
    ASSERT_NE(vm.vm, nullptr);
    EXPECT_EQ(vm.Load(c.script), 2);
    ASSERT_FALSE(vm.lines.empty());
    if (c.abandons) {
      ASSERT_GE(vm.lines.size(), 2u);
      EXPECT_EQ(vm.lines[vm.lines.size() - 2], c.last_line);
      EXPECT_EQ(vm.lines.back(), kGone);
    } else {
      EXPECT_EQ(vm.lines.back(), c.last_line);
    }
    EXPECT_EQ(vm.Joined().find("caught \"instruction"), std::string::npos) << "no catch block ran";
    dvh_script_memory_t memory;
    ASSERT_EQ(dvh_script_vm_memory(vm.vm, &memory), 1);
    EXPECT_EQ(memory.abandoned, c.abandons ? 1 : 0);
    if (c.abandons) {
      EXPECT_EQ(memory.used, 0u) << "every block back";
    } else {
      // A VM that survived still runs the next call with a fresh allowance.
      EXPECT_EQ(vm.Load("::after <- 1;", "next.nut"), 0) << vm.Joined();
    }
  });
  ASSERT_NE(used, 0u) << "no thread with the scripts' stack";
  EXPECT_EQ(g_blocks.load(), blocks_before) << "the VM's heap gave every block back to the system";
  if (stack_used) *stack_used = std::max(*stack_used, used);
}

// Each case is a test of its own: they run side by side, each within its own time.
class ScriptHostileCase : public ::testing::TestWithParam<size_t> {};

TEST_P(ScriptHostileCase, EndsWithItsLineOnTheScriptsStack) {
  const std::vector<Hostile> cases = Cases();
  ASSERT_LT(GetParam(), cases.size());
  size_t used = 0;
  RunCase(cases[GetParam()], &used);
  // Every case, the deepest too, leaves a margin of the scripts' stack: a limit raised past it
  // shows here.
  EXPECT_LT(used, kScriptStack / 2) << "bytes of stack used by " << cases[GetParam()].name;
}

// The case's name in letters, digits and underscores, after its place in the table.
std::string CaseName(const ::testing::TestParamInfo<size_t> &info) {
  const std::vector<Hostile> cases = Cases();
  std::string name = std::to_string(info.param) + "_";
  for (const char *c = cases[info.param].name; *c; ++c)
    name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(ScriptHostile, ScriptHostileCase, ::testing::Range<size_t>(0, Cases().size()),
                         CaseName);

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes its allocator has handed out and not taken back (GCC 12
// ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// The bytes the program holds from its allocator: AddressSanitizer's own allocator keeps them
// when it stands in for the C library's.
size_t BytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Fifty fresh VMs of every case that does not hit the heap's limit leave the process's memory
// where it was.
TEST(ScriptHostile, FiftyFreshVmsLeaveNoMemoryBehind) {
  std::vector<Hostile> cases;
  for (Hostile &c : Cases())
    if (!c.abandons) cases.push_back(std::move(c));
  auto round = [&] {
    for (const Hostile &c : cases) {
      dvh_script_vm_config_t config{};
      config.instruction_budget = 20000;
      LoggedVm vm(config);
      vm.Load(c.script);
    }
  };
  // The allocator's own caches fill over the first rounds (about twenty here); then fifty more.
  for (int i = 0; i < 25; ++i) round();
  const size_t before = BytesInUse();
  for (int i = 0; i < 50; ++i) round();
  const size_t after = BytesInUse();
  // The smallest block the system hands out is 32 bytes: one lost by every VM shows.
  const size_t vms = 50 * cases.size();
  EXPECT_LT(after, before + 32 * vms)
      << "bytes in use grew from " << before << " to " << after << " over " << vms << " VMs";
}

// The VM fuzz target's kept integer-overflow input, run here so that a wrong result fails: 22!
// wraps as two's complement does and the lowest integer divided by -1 raises "integer overflow"
// (without the VM's integer patch that division stops the process).
TEST(ScriptHostile, TheKeptIntegerOverflowInputGetsTheWrappedResults) {
  std::ifstream in(std::string(DVH_TEST_SOURCE_DIR) +
                   "/common/script/fuzz/regressions/fuzz_script_vm/integer-overflow.nut");
  ASSERT_TRUE(in);
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LoggedVm vm;
  ASSERT_EQ(vm.Load(script, "fuzz.nut"), 0) << vm.Joined();
  EXPECT_EQ(dvh_script_vm_call(vm.vm, "fuzz.nut", "regression_check"), DVH_SCRIPT_OK) << vm.Joined();
}

TEST(ScriptHostile, HeapExhaustionThreeSendsDeepAbandonsFromTheOutermostEntry) {
  LoggedVm vm;
  RegisterSend(vm.vm);
  ASSERT_EQ(vm.Load("class A { function Go() { send(2, \"Go\"); print(\"a went on\"); } }\n"
                    "class B { function Go() { send(3, \"Go\"); print(\"b went on\"); } }\n"
                    "class C { function Go() { local s = \"x\"; while (true) s = s + s; } }\n"),
            0)
      << vm.Joined();
  const int a = dvh_script_vm_instantiate(vm.vm, "a.nut", "A");
  const int b = dvh_script_vm_instantiate(vm.vm, "b.nut", "B");
  const int c = dvh_script_vm_instantiate(vm.vm, "c.nut", "C");
  ASSERT_EQ(a + b + c, 6);
  EXPECT_EQ(dvh_script_vm_invoke(vm.vm, a, "a.nut", "Go", nullptr, 0), 2);
  ASSERT_EQ(vm.lines.size(), 2u) << vm.Joined();
  EXPECT_EQ(vm.lines[0],
            "[script] level=test_level script=a.nut callback=Go result=vm_disabled "
            "error=memory budget exceeded (limit 16777216 bytes)");
  EXPECT_EQ(vm.lines[1], kGone);
  dvh_script_memory_t memory;
  dvh_script_vm_memory(vm.vm, &memory);
  EXPECT_EQ(memory.used, 0u);
  EXPECT_EQ(memory.abandoned, 1);
  EXPECT_EQ(dvh_script_vm_invoke(vm.vm, b, "b.nut", "Go", nullptr, 0), 3);
  EXPECT_EQ(dvh_script_vm_disabled(vm.vm, "anything"), 1);
}

// thread.call once pushed its arguments past the end of the thread's stack. Level scripts cannot
// make threads, so this runs on a bare interpreter, where newthread is still there.
TEST(ScriptHostile, ThreadCallWithManyArgumentsGrowsTheThreadStack) {
  dvh::script::ScriptHeap heap(1 << 24, nullptr);
  dvh::script::ScriptHeapScope scope(&heap);
  HSQUIRRELVM v = sq_open(1024);
  const std::string code =
      "local t = newthread(function (...) { return vargv.len(); });\n"
      "local args = [t]; for (local i = 0; i < 5000; ++i) args.append(i);\n"
      "return t.call.acall(args);";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, code.c_str(), SQInteger(code.size()), "thread", SQTrue)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
  SQInteger count = 0;
  sq_getinteger(v, -1, &count);
  EXPECT_EQ(count, 5000);
  sq_close(v);
  EXPECT_EQ(heap.used, 0u);
}

}  // namespace
