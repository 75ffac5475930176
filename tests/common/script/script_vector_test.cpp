/*
 * Tests the script types Vector3 and Rotate3 by running small expressions and comparing what they
 * print, or the error they raise, with an expected text. Evaluate wraps an expression in print,
 * loads it into a shared LoggedVm and takes the answer from the last log line. A second test sends
 * both types through nvram and back, and checks that they are saved as kinds of their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dvh_script_value.h"
#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::testing::LoggedVm;

namespace {

// Each expression is printed, or its error is the answer.
struct Case {
  const char *expression;
  const char *answer;
};

// The result of Load is not checked, because an error is a valid answer here. What the test's
// first Load put in the root table, such as q and round, is still there after the level ends, and
// the cases depend on that.
std::string Evaluate(LoggedVm &vm, const std::string &expression) {
  dvh_script_vm_end_level(vm.vm);
  const std::string code = "print(" + expression + ");";
  vm.Load(code, "v.nut");
  // This relies on each Load logging at least one line; otherwise the answer of the expression
  // before would be read again.
  const std::string &last = vm.lines.back();
  const size_t error = last.find("error=");
  // 6 is the length of "error=". A line "... error=not a Vector3" gives "not a Vector3".
  if (error != std::string::npos) return last.substr(error + 6);
  return last.substr(std::string("[script] print: ").size());
}

TEST(ScriptVectors, MembersAnswerAndCheck) {
  LoggedVm vm;
  // q is a quarter turn about z, since 0.7071 is both the cosine and the sine of 45 degrees. The
  // helpers bring results to thousandths so that float noise does not reach the printed text;
  // dividing by 1000.0 and not 1000 keeps the fraction where the number above is an integer.
  ASSERT_EQ(vm.Load("::q <- Rotate3(0.70710678, 0, 0, 0.70710678);"
                    "function round(v) { return Vector3(floor(v.x * 1000 + 0.5) / 1000.0,"
                    " floor(v.y * 1000 + 0.5) / 1000.0, floor(v.z * 1000 + 0.5) / 1000.0); }"
                    "function roundq(r) { return Rotate3(floor(r.w * 1000 + 0.5) / 1000.0, (r.x * "
                    "1000).tointeger() / 1000.0,"
                    " floor(r.y * 1000 + 0.5) / 1000.0, floor(r.z * 1000 + 0.5) / 1000.0); }"),
            0)
      << vm.Joined();
  // A number scales a rotation's angle and not its components: q * 2 is a half turn, the same as q
  // * q, and q * 0 is no turn. Normalising a zero Rotate3 gives (1, 0, 0, 0), while a zero Vector3
  // stays zero. Division refuses a zero in any component, -0.0 included. Lengths are picked to
  // come out whole: (1, 2, 2, 4) gives the root of 25. The two .call cases pass the wrong type as
  // `this`, which the methods must notice themselves.
  const Case cases[] = {
      {"Vector3()", "Vector3(0, 0, 0)"},
      {"Vector3(1, 2, 3)", "Vector3(1, 2, 3)"},
      {"Vector3(0.5, 0, 0)", "Vector3(0.5, 0, 0)"},
      {"Vector3(Vector3(4, 5, 6))", "Vector3(4, 5, 6)"},
      {"Vector3(1, 2)", "Vector3: expects (), (v3) or (fX, fY, fZ)"},
      {"Vector3(1, \"2\", 3)", "Vector3: expects (), (v3) or (fX, fY, fZ)"},
      {"Vector3(3)", "Vector3(v3): the argument is not a Vector3"},
      {"Rotate3()", "Rotate3(1, 0, 0, 0)"},
      {"Rotate3(2, Vector3())", "Rotate3(2, 0, 0, 0)"},
      {"Rotate3(2, 3)", "Rotate3(fW, v3): expects a number and a Vector3"},
      {"Rotate3(1, 2, 3)", "Rotate3: expects (), (r3), (fW, v3) or (fW, fX, fY, fZ)"},
      {"Rotate3(Vector3())", "Rotate3(r3): the argument is not a Rotate3"},
      {"Vector3(1, 2, 3).y", "2"},
      {"Vector3(1, 2, 3).w", "the index 'w' does not exist"},
      {"Rotate3(4, 1, 2, 3).w", "4"},
      {"(function () { local v = Vector3(); v.x = \"a\"; return v; })()", "the component x takes a number"},
      {"(function () { local v = Vector3(); v.z = 7; return v; })()", "Vector3(0, 0, 7)"},
      {"Vector3(1, 2, 3) + Vector3(1, 1, 1)", "Vector3(2, 3, 4)"},
      {"Vector3(1, 2, 3) - 1", "Vector3(0, 1, 2)"},
      {"Vector3(1, 2, 3) * 2", "Vector3(2, 4, 6)"},
      {"Vector3(1, 2, 3) * Vector3(2, 2, 2)", "Vector3(2, 4, 6)"},
      {"Vector3(1, 2, 3) / 2", "Vector3(0.5, 1, 1.5)"},
      {"Vector3(1, 2, 3) / 0", "Vector3 /: division by zero"},
      {"Vector3(1, 2, 3) / Vector3(1, -0.0, 1)", "Vector3 /: division by zero"},
      {"Vector3(1, 2, 3) + null", "Vector3 +: the other operand is not a Vector3 or a number"},
      {"Vector3(1, 2, 3) - null", "Vector3 -: the other operand is not a Vector3 or a number"},
      {"Vector3(1, 2, 3) * \"a\"", "Vector3 *: the other operand is not a Vector3 or a number"},
      {"Vector3(1, 2, 3) / \"a\"", "Vector3 /: the other operand is not a Vector3 or a number"},
      {"Vector3(1, 2, 3).Dot(Vector3(4, 5, 6))", "32"},
      {"Vector3(1, 2, 3).Dot(4)", "Vector3.Dot(v3Other): expects a Vector3"},
      {"Vector3.XAxis().Cross(Vector3.YAxis())", "Vector3(0, 0, 1)"},
      {"Vector3(1, 0, 0).Cross(1)", "Vector3.Cross(v3Other): expects a Vector3"},
      {"Vector3(3, 4, 0).Length()", "5"},
      {"Vector3(3, 4, 0).LengthSqr()", "25"},
      {"(function () { local v = Vector3(3, 0, 4); v.Normalise(); return v; })()", "Vector3(0.6, 0, 0.8)"},
      {"(function () { local v = Vector3(); v.Normalise(); return v; })()", "Vector3(0, 0, 0)"},
      {"(function () { local v = Vector3(1, 2, 3); v.Scale(2); return v; })()", "Vector3(2, 4, 6)"},
      {"Vector3().Scale(\"a\")", "Vector3.Scale(fScale): expects a number"},
      {"(function () { local a = Vector3(1, 2, 3); local b = clone a; b.x = 9; return a.x + \" \" + b; })()",
       "1 Vector3(9, 2, 3)"},
      {"round(Vector3.XAxis() * q)", "Vector3(0, 1, 0)"},
      {"roundq(q * 2)", "Rotate3(0, 0, 0, 1)"},
      {"q * 0", "Rotate3(1, 0, 0, 0)"},
      {"roundq(q * q)", "Rotate3(0, 0, 0, 1)"},
      {"Rotate3() * 3", "Rotate3(1, 0, 0, 0)"},
      {"roundq(q / q)", "Rotate3(1, 0, 0, 0)"},
      {"roundq(-q * q)", "Rotate3(1, 0, 0, 0)"},
      {"-Rotate3(0, 0, 0, 0)", "Rotate3(1, 0, 0, 0)"},
      {"(function () { local r = Rotate3(0, 0, 0, 0); r.Normalise(); return r; })()", "Rotate3(1, 0, 0, 0)"},
      {"(function () { local r = Rotate3(2, 0, 0, 0); r.Normalise(); return r; })()", "Rotate3(1, 0, 0, 0)"},
      {"Rotate3(1, 2, 2, 4).Length()", "5"},
      {"Rotate3() * \"a\"", "Rotate3 *: the other operand is not a Rotate3 or a number"},
      {"Rotate3() / 2", "Rotate3 /: the other operand is not a Rotate3"},
      {"Rotate3().Scale(null)", "Rotate3.Scale(fScale): expects a number"},
      {"Vector3.Length.call(Rotate3())", "not a Vector3"},
      {"Rotate3.Length.call(Vector3())", "not a Rotate3"},
  };
  // The cases share one VM, so those that follow an error also show that it still runs scripts.
  for (const Case &c : cases) EXPECT_EQ(Evaluate(vm, c.expression), c.answer) << c.expression;
}

TEST(ScriptVectors, SavedAsTheirOwnKinds) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load("class S { nvram = null; constructor() { nvram = { pos = Vector3(1, 2, 3), rot = "
                    "Rotate3(1, 0, 0.5, 0),"
                    " score = 5 }; } }\n"),
            0)
      << vm.Joined();
  const int s = dvh_script_vm_instantiate(vm.vm, "s", "S");
  std::vector<dvh::script::Slot> slots;
  std::vector<std::string> notes;
  ASSERT_EQ(dvh_script_vm_get_nvram(vm.vm, s, &slots, &notes), 1);
  EXPECT_TRUE(notes.empty());
  std::map<std::string, int> kinds;
  // Only the kind is kept: 7 for a Vector3, 8 for a Rotate3 and 1 for an integer.
  for (const auto &slot : slots) kinds[slot.name] = slot.value.kind;
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"pos", 7}, {"rot", 8}, {"score", 1}}));
  const int t = dvh_script_vm_instantiate(vm.vm, "t", "S");
  ASSERT_EQ(dvh_script_vm_set_nvram(vm.vm, t, slots), 1);
  std::vector<dvh::script::Slot> back;
  ASSERT_EQ(dvh_script_vm_get_nvram(vm.vm, t, &back, &notes), 1);
  // The instance t already has these three names from its constructor, so restoring writes over
  // them and adds none.
  ASSERT_EQ(back.size(), 3u);
  // Index 2 means a different component in each: a Vector3 is stored x, y, z, so it is z (3),
  // while a Rotate3 is stored w, x, y, z, so it is y (0.5).
  for (const auto &slot : back) {
    if (slot.name == "pos") {
      EXPECT_EQ(slot.value.real[2], 3.0f);
    }
    if (slot.name == "rot") {
      EXPECT_EQ(slot.value.real[2], 0.5f);
    }
  }
}

}  // namespace
