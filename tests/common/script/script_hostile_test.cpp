// Scripts written to hang, exhaust or crash the VM: each must end with a clear line in the log.
#include <gtest/gtest.h>

#include <string>

#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::testing::LoggedVm;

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

TEST(ScriptHostile, EachEndsWithItsLine) {
  const std::string brackets = Repeat("(", 1048576);
  const Hostile cases[] = {
      {"endless loop", "while (true) {}",
       kBudget + "1 function=main result=failed error=instruction budget exceeded (1000000)", false},
      {"endless loop in try", "try { while (true) {} } catch (e) { print(\"caught \" + e) }",
       kBudget + "1 function=main result=failed error=instruction budget exceeded (1000000)", false},
      {"endless loop in a generator",
       "function g() { yield 1; while (true) {} }\nlocal i = g(); resume i; resume i;",
       kBudget + "1 function=g result=failed error=instruction budget exceeded (1000000)", false},
      {"endless loop in a sort comparator",
       "local a = [3, 1, 2];\na.sort(function (x, y) { while (true) {} });",
       kBudget + "2 function=main result=failed error=instruction budget exceeded (1000000)", false},
      {"endless loop in a metamethod a native calls",
       "class A { function _cmp(other) { while (true) {} } }\n[A(), A()].sort();",
       kBudget + "2 function=main result=failed error=instruction budget exceeded (1000000)", false},
      {"1 MiB of brackets to the loader", brackets,
       "[script] level=test_level file=main.nut callback=load line=1 column=256 result=failed error=too "
       "deeply nested",
       false},
      {"1 MiB of brackets to compilestring",
       "local s = \"(\"; for (local i = 0; i < 20; ++i) s = s + s;\ncompilestring(s);",
       kBudget + "2 function=main result=failed error=too deeply nested", false},
      {"quadratic regular expression search over 1 MiB",
       "local s = \"a\"; for (local i = 0; i < 20; ++i) s = s + s;\nregexp(\"a*b\").search(s);",
       kBudget + "2 function=main result=failed error=regular expression too complex (step or depth limit)",
       false},
      {"deeply nested regular expression",
       "local p = \"\"; for (local i = 0; i < 100000; ++i) p = p + \"(\";\nregexp(p + \"a\");",
       kBudget + "2 function=main result=failed error=expression nested too deeply", false},
      {"an empty regular expression", "regexp(\"\");",
       kBudget + "1 function=main result=failed error=letter expected", false},
      {"a search past the text", "regexp(\"a\").search(\"x\", 5);",
       kBudget + "1 function=main result=failed error=start out of range", false},
      {"a regexp without a pattern", "regexp.instance().match(\"a\");",
       kBudget + "1 function=main result=failed error=invalid regexp", false},
      {"a regexp method on another instance", "class A {}\nregexp(\"a\").match.call(A(), \"a\");",
       kBudget + "2 function=main result=failed error=invalid regexp", false},
      {"acall with more arguments than a native's stack",
       "function f(...) { while (true) {} }\nf.acall(array(5000));",
       kBudget + "2 function=main result=failed error=instruction budget exceeded (1000000)", false},
      {"the lowest integer divided by -1", "local m = -0x7FFFFFFFFFFFFFFF - 1;\nprint(m / -1);",
       kBudget + "2 function=main result=failed error=integer overflow", false},
      {"a negative array size", "array(-1);", kBudget + "1 function=main result=failed error=negative size",
       false},
      {"a string doubled past the heap", "local s = \"x\"; while (true) s = s + s;", kHeap, true},
      {"a huge blob", "blob(1 << 40);", kHeap, true},
      {"array(1 << 60)", "array(1 << 60);", kHeap, true},
      {"resize with a wrapping count", "[].resize(1 << 60);", kHeap, true},
      {"deep script recursion", "function f(n) { return f(n + 1) + 1; }\nf(0);", kHeap, true},
      {"deep native recursion", "function f() { [1, 2].sort(function (a, b) { f(); return 0; }); }\nf();",
       kBudget + "1 function=f result=failed error=Native stack overflow", false},
  };
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.name);
    LoggedVm vm;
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
    EXPECT_EQ(vm.Joined().find("caught"), std::string::npos) << "no catch block ran";
    dvh_script_memory_t memory;
    ASSERT_EQ(dvh_script_vm_memory(vm.vm, &memory), 1);
    EXPECT_EQ(memory.abandoned, c.abandons ? 1 : 0);
    if (c.abandons) {
      EXPECT_EQ(memory.used, 0u) << "every block back";
    } else {
      // A VM that survived still runs the next call with a fresh allowance.
      EXPECT_EQ(vm.Load("::after <- 1;", "next.nut"), 0) << vm.Joined();
    }
  }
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
