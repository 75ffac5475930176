/*
 * Drives the script VM through its C interface and compares return codes and complete log lines
 * with fixed expectations. Most tests build a LoggedVm, load script text into it, and then read
 * the collected lines, where the newest entry is the last one. In the calls made here 0 means the
 * script ran, 2 means it failed, and 3 means nothing ran because the script or the whole VM was
 * already disabled; invoking a method or instance that does not exist gives 1. Ending the level
 * brings disabled scripts back and restarts the print count. Two tests go below that interface and
 * work on the interpreter's own stack, so they must keep it balanced themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::testing::LoggedVm;

namespace {

TEST(ScriptVm, OpensWithItsDefaultsAndWithoutTheRemovedBaseFunctions) {
  LoggedVm vm;
  ASSERT_NE(vm.vm, nullptr);
  dvh_script_memory_t memory;
  ASSERT_EQ(dvh_script_vm_memory(vm.vm, &memory), 1);
  EXPECT_EQ(memory.limit, 16777216u);
  EXPECT_GT(memory.used, 0u);
  EXPECT_EQ(vm.vm->config.instruction_budget, 1000000);
  EXPECT_EQ(vm.vm->config.print_lines, 200);
  EXPECT_EQ(vm.vm->random_state, 625341585u);
  // The probe throws when a library is missing, so a load result of 0 is itself the proof that all
  // three are in the root table.
  EXPECT_EQ(vm.Load("if (!(\"sqrt\" in getroottable()) || !(\"regexp\" in getroottable()) ||"
                    " !(\"blob\" in getroottable())) throw \"library missing\";"),
            0)
      << vm.Joined();
  for (const char *name : {"seterrorhandler", "setdebughook", "enabledebuginfo", "setroottable",
                           "setconsttable", "newthread", "suspend"}) {
    // The probe is the reverse of the library check: it throws if the name is still in the root
    // table. For "suspend" a failing run would log "suspend kept".
    const std::string probe =
        std::string("if (\"") + name + "\" in getroottable()) throw \"" + name + " kept\";";
    EXPECT_EQ(vm.Load(probe), 0) << vm.Joined();
  }
  // A zeroed config with just the seed set must still open, and the seed becomes the starting
  // random state unchanged.
  dvh_script_vm_config_t seeded{};
  seeded.random_seed = 7;
  LoggedVm other(seeded);
  EXPECT_EQ(other.vm->random_state, 7u);
}

TEST(ScriptVm, LoadsFilesUpToOneMebibyteAndSkipsTheByteOrderMark) {
  LoggedVm vm;
  // Two slashes and 1048574 letters make exactly 1048576 bytes. The whole text is one comment, so
  // nothing but its size can decide the result.
  std::string exact = "//" + std::string(1048576 - 2, 'x');
  EXPECT_EQ(vm.Load(exact, "big.nut"), 0) << vm.Joined();
  // One more byte gives 1048577, the smallest size that is refused.
  exact += "x";
  EXPECT_EQ(vm.Load(exact, "big.nut"), 2);
  EXPECT_EQ(vm.lines.back(),
            "[script] level=test_level file=big.nut callback=load result=failed error=larger than 1048576 "
            "bytes, not read");
  // The three bytes of the UTF-8 mark would be a syntax error if they reached the compiler. The
  // last hex escape ends at the "p" because that is no hex digit; a script starting with a letter
  // from a to f would be swallowed by the escape.
  EXPECT_EQ(vm.Load("\xEF\xBB\xBFprint(\"bom\")"), 0) << vm.Joined();
  EXPECT_EQ(vm.lines.back(), "[script] print: bom");
  // Column 11 is the semicolon, counted from 1. The space in the file name is logged as an
  // underscore, which keeps the space-separated fields of the line readable.
  EXPECT_EQ(vm.Load("local x = ;", "bad name.nut"), 2);
  EXPECT_EQ(vm.lines.back(),
            "[script] level=test_level file=bad_name.nut callback=load line=1 column=11 result=failed "
            "error=expression expected");
  // A null text is refused even with length 0, and a null VM gives the same code instead of a
  // crash.
  EXPECT_EQ(dvh_script_vm_load(vm.vm, nullptr, nullptr, 0), 2);
  EXPECT_EQ(dvh_script_vm_load(nullptr, "x", "", 0), 2);
}

// The lexer's keywords: each one is a keyword, a name one character longer or shorter is a name,
// and the compiler's errors name the keyword it expected.
TEST(ScriptVm, KeywordsAreTokensAndTheirNeighboursAreNames) {
  LoggedVm vm;
  for (const std::string keyword :
       {"while", "do", "if", "else", "break", "continue", "return", "null", "function", "local", "for",
        "foreach", "in", "typeof", "base", "delete", "try", "catch", "throw", "clone", "yield", "resume",
        "switch", "case", "default", "this", "class", "extends", "constructor", "instanceof", "true",
        "false", "static", "enum", "const", "__LINE__", "__FILE__"}) {
    // The compiler takes "constructor" where it expects a name; a class body tells it apart.
    if (keyword == "constructor") {
      // Without the word "function" a class body accepts just the exact keyword, so the name one
      // letter shorter has to be a syntax error.
      EXPECT_EQ(vm.Load("class A { constructor() {} }"), 0) << vm.Joined();
      EXPECT_EQ(vm.Load("class A { constructo() {} }"), 2);
    } else {
      // A keyword cannot name a local, so the failing compile shows that the lexer knew the word.
      EXPECT_EQ(vm.Load("local " + keyword + " = 1;"), 2) << keyword;
    }
    // For "while" this declares while_, _while, whil and whiles. All four must compile as plain
    // names, which catches a lexer that matches on a prefix or ignores the length.
    const std::string names = "local " + keyword + "_ = 1; local _" + keyword + " = 2; local " +
                              keyword.substr(0, keyword.size() - 1) + " = 3; local " + keyword + "s = 4;";
    EXPECT_EQ(vm.Load(names), 0) << names << "\n" << vm.Joined();
  }
  // Each script puts a stray name where the keyword belongs, so the error text has to spell that
  // keyword out.
  const struct {
    const char *script, *error;
  } kExpected[] = {
      {"do {} x", "error=expected 'while'"},
      {"try {} x", "error=expected 'catch'"},
      {"foreach (a b) {}", "error=expected 'in'"},
  };
  for (const auto &c : kExpected) {
    EXPECT_EQ(vm.Load(c.script), 2) << c.script;
    EXPECT_NE(vm.lines.back().find(c.error), std::string::npos) << vm.lines.back();
  }
}

TEST(ScriptVm, StopLineIsBuiltPieceByPiece) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load("class S {\n"
                    "  function Body() { throw \"in body\"; }\n"
                    "  function Deeper() { helper(); }\n"
                    "  function Empty() { throw \"\"; }\n"
                    "  function Seven() { return 7; }\n"
                    "  function Yes() { return true; }\n"
                    "  function Text() { return \"t\"; }\n"
                    "  function Twice(n) { return n * 2; }\n"
                    "  function Measure(x) { if (x instanceof Vector3) return x.Length(); if (typeof x == "
                    "\"bool\") return x ? 1 : 0;"
                    " if (typeof x == \"string\") return x.len(); return x == null ? -1 : x; }\n"
                    "}\n"
                    "function helper() { throw \"in\\nhelper\"; }\n"),
            0)
      << vm.Joined();
  // The first instance gets the number 1; 0 is kept for failure, as the undeclared class at the
  // end of this test shows.
  const int s = dvh_script_vm_instantiate(vm.vm, "s.nut", "S");
  ASSERT_EQ(s, 1);
  struct Case {
    const char *method;
    // The complete expected line. A line feed inside the message is logged as a space, so
    // "in\nhelper" stays one record, and an empty message is replaced by the word "error". The
    // function field appears when the throw happened in another function than the callback.
    const char *line;
  } cases[] = {
      {"Body",
       "[script] level=test_level script=s.nut file=main.nut callback=Body line=2 result=disabled error=in "
       "body"},
      {"Deeper",
       "[script] level=test_level script=s.nut file=main.nut callback=Deeper line=11 function=helper "
       "result=disabled "
       "error=in helper"},
      {"Empty",
       "[script] level=test_level script=s.nut file=main.nut callback=Empty line=4 result=disabled "
       "error=error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    // All cases share s.nut, which the previous round left disabled. Without ending the level here
    // the second case would get 3 instead of running. The instance survives the end of the level.
    dvh_script_vm_end_level(vm.vm);
    EXPECT_EQ(dvh_script_vm_invoke(vm.vm, s, "s.nut", c.method, nullptr, 0), 2);
    EXPECT_EQ(vm.lines.back(), c.line);
    EXPECT_EQ(dvh_script_vm_disabled(vm.vm, "s.nut"), 1);
    EXPECT_EQ(dvh_script_vm_invoke(vm.vm, s, "s.nut", "Seven", nullptr, 0), 3)
        << "a disabled script runs no more";
  }
  // The last failing case disabled s.nut again, so it has to be released before the methods that
  // return values can run.
  dvh_script_vm_end_level(vm.vm);
  struct Result {
    const char *method;
    // 1 stands for a number and 2 for a bool. A string result gives 0, and the number then still
    // reads -1.0, the value it had before the call.
    int kind;
    double number;
  } results[] = {{"Seven", 1, 7.0}, {"Yes", 2, 1.0}, {"Text", 0, -1.0}};
  for (const Result &r : results) {
    double number = -1.0;
    int kind = -1;
    EXPECT_EQ(dvh_script_vm_invoke_number(vm.vm, s, "s.nut", r.method, nullptr, 0, &number, &kind), 0)
        << r.method;
    EXPECT_EQ(kind, r.kind) << r.method;
    EXPECT_EQ(number, r.number) << r.method;
  }
  // Kind 3 passes the integer in the fifth field, so Twice returns 21 * 2 = 42.
  const dvh_script_arg three = {3, 0, 0.0f, nullptr, 21};
  double number = 0;
  int kind = 0;
  EXPECT_EQ(dvh_script_vm_invoke_number(vm.vm, s, "s.nut", "Twice", &three, 1, &number, &kind), 0);
  EXPECT_EQ(number, 42.0);
  // Measure turns each argument kind into a number that shows how it arrived: the vector (3, 4, 0)
  // has length 5, and "abc" has length 3. A null string pointer arrives as an empty string of
  // length 0, whereas the unknown kind 9 arrives as null and gives -1.
  struct Arg {
    dvh_script_arg arg;
    double expected;
  } args[] = {{{4, 0, 0, nullptr, 0, {3, 4, 0}, 0}, 5.0}, {{1, 0, 2.5f, nullptr, 0, {}, 0}, 2.5},
              {{0, 1, 0, nullptr, 0, {}, 0}, 1.0},        {{2, 0, 0, "abc", 0, {}, 0}, 3.0},
              {{2, 0, 0, nullptr, 0, {}, 0}, 0.0},        {{9, 0, 0, nullptr, 0, {}, 0}, -1.0}};
  for (const Arg &a : args) {
    EXPECT_EQ(dvh_script_vm_invoke_number(vm.vm, s, "s.nut", "Measure", &a.arg, 1, &number, &kind), 0)
        << vm.Joined();
    EXPECT_EQ(number, a.expected) << a.arg.kind;
  }
  const size_t before = vm.lines.size();
  EXPECT_EQ(dvh_script_vm_invoke(vm.vm, s, "s.nut", "Missing", nullptr, 0), 1);
  // Just one instance was made, so number 2 names nothing.
  EXPECT_EQ(dvh_script_vm_invoke(vm.vm, 2, "s.nut", "Seven", nullptr, 0), 1);
  EXPECT_EQ(vm.lines.size(), before) << "nothing that did not run is logged";
  EXPECT_EQ(dvh_script_vm_instantiate(vm.vm, "t.nut", "Nowhere"), 0);
  EXPECT_EQ(vm.lines.back(),
            "[script] level=test_level script=t.nut callback=constructor result=disabled error=the class "
            "Nowhere is not "
            "declared");
}

TEST(ScriptVm, BudgetIsPerOutermostCallAndCannotBeCaught) {
  dvh_script_vm_config_t config{};
  // Small enough that the endless loop stops quickly, yet enough for the hundred rounds of ok().
  config.instruction_budget = 5000;
  LoggedVm vm(config);
  ASSERT_EQ(vm.Load("::runs <- 0;\n"
                    "function spin() { ::runs++; try { while (true) {} } catch (e) { print(\"caught\"); } }\n"
                    "function ok() { local n = 0; for (local i = 0; i < 100; ++i) n += i; return n; }\n"),
            0);
  // The loop sits inside a try block with a catch that prints. The result 2 and the missing
  // "caught" line together show that running out of budget passes through script handlers.
  EXPECT_EQ(dvh_script_vm_call(vm.vm, "spinner", "spin"), 2);
  EXPECT_EQ(vm.lines.back(),
            "[script] level=test_level script=spinner file=main.nut callback=spin line=2 "
            "result=disabled error=instruction budget exceeded (5000)");
  EXPECT_EQ(sq_getinstructionbudget(vm.vm->language), -1) << "no budget between calls";
  // The changes made before the budget ran out stay; the next call has a full allowance.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dvh_script_vm_call(vm.vm, "other", "ok"), 0) << vm.Joined();
  // The counter was raised before the endless loop began, so it reads 1: nothing was rolled back
  // and spin ran once.
  EXPECT_EQ(vm.Load("if (::runs != 1) throw \"runs \" + ::runs;"), 0) << vm.Joined();
  EXPECT_EQ(vm.Joined().find("caught"), std::string::npos);
}

// A native that calls back into the script while the budget counts.
SQInteger CallBack(HSQUIRRELVM v) {
  sq_pushroottable(v);
  sq_pushstring(v, "inner", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  // The two readings enclose nothing but the call, so their difference is what the inner function
  // used.
  const SQInteger before = sq_getinstructionbudget(v);
  const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
  const SQInteger after = sq_getinstructionbudget(v);
  // The call removes its argument but leaves the function on the stack, above the root table; both
  // go here, on success and on failure alike.
  sq_pop(v, 2);
  // Handing the failure on lets an exhausted budget end the outer script as well.
  if (!ok) return SQ_ERROR;
  sq_pushinteger(v, before - after);
  // In Squirrel a native returns the number of values it left on the stack, here the one integer.
  return 1;
}

// The budget patch on a bare interpreter: every fetch counts once, natives do not count, and
// script code a native calls draws on the same count.
TEST(ScriptBudget, CountsEveryFetchExactly) {
  // The heap and its scope are declared before the interpreter opens and end after sq_close, so
  // they cover its whole life.
  dvh::script::ScriptHeap heap(1 << 24, nullptr);
  dvh::script::ScriptHeapScope scope(&heap);
  HSQUIRRELVM v = sq_open(1024);
  EXPECT_EQ(sq_getinstructionbudget(v), -1);
  sq_pushroottable(v);
  sq_pushstring(v, "callback", -1);
  sq_newclosure(v, CallBack, 0);
  sq_newslot(v, -3, SQFalse);
  const char *code =
      "function inner() { local n = 0; for (local i = 0; i < 10; ++i) n += i; return n; }\n"
      "function outer() { return callback(); }\n";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, code, SQInteger(std::strlen(code)), "budget", SQTrue)));
  // Running the compiled chunk defines inner and outer in the root table. The pop then removes the
  // chunk and leaves the root table as the single stack entry, which the lambda below depends on.
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
  sq_pop(v, 1);
  // Expects the root table at stack position 1. The budget is set last, directly before the call,
  // and sq_settop(v, 1) drops the function and any result, so the next run starts from the same
  // stack even after a failure.
  auto run = [&](const char *name, SQInteger budget, SQInteger *result) {
    sq_pushstring(v, name, -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    sq_setinstructionbudget(v, budget);
    const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse));
    if (ok && result) sq_getinteger(v, -1, result);
    sq_settop(v, 1);
    return ok;
  };
  ASSERT_TRUE(run("inner", 100000, nullptr));
  // The cost is the starting budget less what remains. It is measured and not written as a number,
  // so a change in the generated instructions does not break the test.
  const SQInteger inner = 100000 - sq_getinstructionbudget(v);
  ASSERT_TRUE(run("inner", 777777, nullptr));
  EXPECT_EQ(777777 - sq_getinstructionbudget(v), inner) << "the same code costs the same";
  EXPECT_TRUE(run("inner", inner, nullptr)) << "exactly N instructions run";
  EXPECT_EQ(sq_getinstructionbudget(v), 0);
  // One instruction fewer than the measured cost must fail, which pins the limit from the other
  // side.
  EXPECT_FALSE(run("inner", inner - 1, nullptr));
  EXPECT_FALSE(run("inner", 0, nullptr)) << "a spent budget runs nothing";
  SQInteger used_by_callback = 0;
  ASSERT_TRUE(run("outer", 100000, &used_by_callback));
  EXPECT_EQ(used_by_callback, inner) << "the callback draws on the caller's remainder";
  EXPECT_FALSE(run("outer", 10, nullptr)) << "a callback with 10 left cannot finish";
  sq_setinstructionbudget(v, -1);
  EXPECT_TRUE(run("inner", -1, nullptr));
  EXPECT_EQ(sq_getinstructionbudget(v), -1) << "negative: nothing counted";
  EXPECT_TRUE(run("inner", -7, nullptr));
  EXPECT_EQ(sq_getinstructionbudget(v), -7) << "a negative budget reads back as it was set";
  EXPECT_TRUE(run("inner", inner, nullptr)) << "counting again after a negative budget";
  EXPECT_EQ(sq_getinstructionbudget(v), 0);
  sq_close(v);
}

TEST(ScriptVm, PrintIsCutAtItsLineLimit) {
  dvh_script_vm_config_t config{};
  config.print_lines = 2;
  LoggedVm vm(config);
  // The first print holds three lines: "one", an empty one and "two". The empty line uses up the
  // second place, "two" brings the notice, and "three" and "four" add nothing, which makes three
  // log lines in all.
  ASSERT_EQ(vm.Load("print(\"one\\n\\ntwo\\n\"); print(\"three\"); print(\"four\");"), 0);
  ASSERT_EQ(vm.lines.size(), 3u) << vm.Joined();
  EXPECT_EQ(vm.lines[0], "[script] print: one");
  EXPECT_EQ(vm.lines[1], "[script] print: ");
  EXPECT_EQ(vm.lines[2], "[script] print: further output of this level is not logged");
  dvh_script_vm_end_level(vm.vm);
  // Ending the level restarted the count, and a tab is logged as a space.
  ASSERT_EQ(vm.Load("print(\"again\\tnow\");"), 0);
  EXPECT_EQ(vm.lines.back(), "[script] print: again now");
}

TEST(ScriptVm, HeapFailureAtOpenReturnsNoVm) {
  dvh_script_vm_config_t config{};
  // Too little for the interpreter to open at all. No level has been set by then, so the log shows
  // a dash in its place.
  config.heap_limit = 4096;
  LoggedVm vm(config);
  EXPECT_EQ(vm.vm, nullptr);
  ASSERT_EQ(vm.lines.size(), 2u);
  EXPECT_EQ(vm.lines[0],
            "[script] level=- script=the_interpreter callback=open result=vm_disabled "
            "error=memory budget exceeded (limit 4096 bytes)");
  EXPECT_EQ(vm.lines[1], "[script] level=- result=vm_disabled every script of this VM stops");
}

TEST(ScriptVm, SystemRefusalIsReportedWithItsSize) {
  // Static because the allocator holds plain function pointers, which lambdas can become only
  // without captures. The size threshold lets small requests succeed during the refusal, so the VM
  // can still unwind and log.
  static bool refuse = false;
  static const dvh_script_allocator kMaybe = {
      [](uint64_t size) { return refuse && size > 65536 ? nullptr : std::malloc(size); },
      [](void *p, uint64_t size) { return refuse && size > 65536 ? nullptr : std::realloc(p, size); },
      std::free};
  dvh_script_vm_config_t config{};
  config.allocator = &kMaybe;
  LoggedVm vm(config);
  ASSERT_NE(vm.vm, nullptr);
  refuse = true;
  EXPECT_EQ(vm.Load("local a = array(100000, 1);"), 2);
  // Reset before the assertions, so that a failed one cannot leave the static flag set for a later
  // run of this test.
  refuse = false;
  ASSERT_GE(vm.lines.size(), 2u);
  // The cause is the last line but one. 100000 array elements of 16 bytes each are the 1600000
  // bytes named.
  EXPECT_EQ(vm.lines[vm.lines.size() - 2],
            "[script] level=test_level script=main.nut callback=load result=vm_disabled "
            "error=out of memory (the system refused 1600000 bytes)");
  // The allocator works again by now, but a disabled VM stays disabled: loads and calls both give
  // 3.
  EXPECT_EQ(vm.Load("print(1)"), 3);
  EXPECT_EQ(dvh_script_vm_call(vm.vm, "x", "y"), 3);
}

// A refusal while the interpreter's string table grows, during the compile: the unwinding that
// follows still reads the table, which must keep its old slots until the new ones exist.
TEST(ScriptVm, RefusalWhileTheStringTableGrowsUnwindsCleanly) {
  static bool refuse = false;
  static const dvh_script_allocator kMaybe = {
      [](uint64_t size) { return refuse && size >= 4096 ? nullptr : std::malloc(size); },
      [](void *p, uint64_t size) { return refuse && size >= 4096 ? nullptr : std::realloc(p, size); },
      std::free};
  dvh_script_vm_config_t config{};
  config.allocator = &kMaybe;
  LoggedVm vm(config);
  ASSERT_NE(vm.vm, nullptr);
  // 3000 different names force the string table to grow several times while the script compiles.
  // The text is built before the refusal is switched on.
  std::string names;
  for (int i = 0; i < 3000; ++i) names += "local n" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  refuse = true;
  EXPECT_EQ(vm.Load(names), 2);
  refuse = false;
  ASSERT_GE(vm.lines.size(), 2u);
  EXPECT_NE(vm.lines[vm.lines.size() - 2].find("result=vm_disabled error=out of memory (the system refused "),
            std::string::npos)
      << vm.Joined();
  dvh_script_memory_t memory;
  ASSERT_EQ(dvh_script_vm_memory(vm.vm, &memory), 1);
  // The query still answers for a disabled VM, and 0 shows that the interpreter gave back
  // everything it held.
  EXPECT_EQ(memory.used, 0u);
}

TEST(ScriptValues, IntegersAreSixtyFourBitsAndWrap) {
  LoggedVm vm;
  // Five results on one line: the maximum plus 1 wraps to the minimum, the minimum negated stays
  // itself, and a shift by 65 counts as a shift by 1, giving 2. The square is 9223372037000250000,
  // which less 2^64 is -9223372036709301616. The minimum modulo -1, which overflows in C++, must
  // give 0.
  ASSERT_EQ(vm.Load("print((0x7FFFFFFFFFFFFFFF + 1) + \" \" + (-(-0x7FFFFFFFFFFFFFFF - 1)) + \" \" + (1 << "
                    "65) + \" \" +"
                    " (3037000500 * 3037000500) + \" \" + (-0x7FFFFFFFFFFFFFFF - 1) % -1);"),
            0)
      << vm.Joined();
  EXPECT_EQ(vm.lines.back(),
            "[script] print: -9223372036854775808 -9223372036854775808 2 -9223372036709301616 0");
}

TEST(ScriptValues, IntegerSaturatesBeyondTheRange) {
  LoggedVm vm;
  HSQUIRRELVM v = vm.vm->language;
  dvh::script::ScriptHeapScope scope(vm.vm->heap.get());
  // Fractions are cut towards zero. As a float the largest 64-bit integer rounds up to 2^63, one
  // past the range, so it must saturate, while -2^63 is exactly the minimum. Infinity and NaN are
  // refused, and their output is not checked.
  struct Case {
    float value;
    bool ok;
    int64_t expected;
  } cases[] = {
      {2.9f, true, 2},
      {-2.9f, true, -2},
      {1e30f, true, std::numeric_limits<int64_t>::max()},
      {-1e30f, true, std::numeric_limits<int64_t>::min()},
      {9.2233720368547758e18f, true, std::numeric_limits<int64_t>::max()},
      {-9.2233720368547758e18f, true, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<float>::infinity(), false, 0},
      {std::nanf(""), false, 0},
  };
  for (const Case &c : cases) {
    sq_pushfloat(v, c.value);
    int64_t out = 0;
    EXPECT_EQ(dvh::script::Integer(v, -1, &out), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.value;
    }
    sq_pop(v, 1);
  }
  // An integer must not pass through a float on the way, or large values would lose their low
  // digits.
  sq_pushinteger(v, std::numeric_limits<int64_t>::min());
  int64_t out = 0;
  EXPECT_TRUE(dvh::script::Integer(v, -1, &out));
  EXPECT_EQ(out, std::numeric_limits<int64_t>::min()) << "script integers are 64-bit";
  sq_pop(v, 1);
}

}  // namespace
