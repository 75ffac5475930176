/*
 * Tests the state a script VM holds: the nvram table of an instance, class ancestry and methods,
 * the draw list, textures, and the stepping, modal and input flags. Each test makes its own
 * LoggedVm, so nothing carries over from one to the next. Script text goes in through Load,
 * instances are named by the handle that dvh_script_vm_instantiate returns, and answers come back
 * through the dvh_script_vm_ functions. Where a test needs a state those calls do not set up, it
 * reaches into the VM's fields directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "dvh_script_value.h"
#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::Slot;
using dvh::script::Value;
using dvh::script::testing::LoggedVm;

namespace {

// The kind picks which field of the Value is read. Arrays recurse but show only their ends, so {1,
// 2, 3} gives "array 3 first int 1 last int 3" and 65536 elements still make a short line. A kind
// without a case here comes out as its number.
std::string Describe(const Value &value) {
  switch (value.kind) {
    case 0:
      return "null";
    case 1:
      return "int " + std::to_string(value.integer);
    case 2:
      return "float " + std::to_string(value.real[0]);
    case 3:
      return value.boolean ? "true" : "false";
    case 4:
      return "string " + value.bytes;
    case 5:
      return "blob " + std::to_string(value.bytes.size());
    case 6: {
      std::string out = "array " + std::to_string(value.items.size());
      // front() and back() are undefined on an empty vector, so an empty array is just "array 0".
      if (!value.items.empty())
        out += " first " + Describe(value.items.front()) + " last " + Describe(value.items.back());
      return out;
    }
    default:
      return "kind " + std::to_string(value.kind);
  }
}

TEST(ScriptNvram, CaptureKeepsWhatASaveHoldsAndNotesTheRest) {
  LoggedVm vm;
  // fill puts one slot of each sort into nvram. The array (70000) and the blob (300000) are past
  // the limits of 65536 and 262144, and the key 7 is not a string.
  ASSERT_EQ(vm.Load("class S { nvram = null; constructor() { nvram = {}; } }\n"
                    "function fill(s) {\n"
                    "  local b = blob(300000); b[299999] = 7;\n"
                    "  local long = array(70000, 3);\n"
                    "  s.nvram.score <- 5; s.nvram.big <- 0x7FFFFFFFFFFFFFFF; s.nvram.half <- 0.5;\n"
                    "  s.nvram.name <- \"a\\x00b\"; s.nvram.on <- true; s.nvram.nothing <- null;\n"
                    "  s.nvram.fn <- function () {}; s.nvram[7] <- 1; s.nvram.long <- long;\n"
                    "  s.nvram.nested <- [[1], {}, blob(1), 2]; s.nvram.data <- b; s.nvram.klass <- S();\n"
                    "}\n"),
            0)
      << vm.Joined();
  const int s = dvh_script_vm_instantiate(vm.vm, "s.nut", "S");
  ASSERT_EQ(s, 1);
  {
    // The sq_ calls in this block run under the VM's own heap; the scope ends before the dvh_
    // functions are used again.
    dvh::script::ScriptHeapScope scope(vm.vm->heap.get());
    HSQUIRRELVM v = vm.vm->language;
    sq_pushroottable(v);
    sq_pushstring(v, "fill", -1);
    sq_get(v, -2);
    // This second root table is the call's `this` and the instance is `s`, which makes the two
    // parameters sq_call is told of.
    sq_pushroottable(v);
    // Handles count from 1 and this vector from 0, so handle 1 is instances[0].
    sq_pushobject(v, vm.vm->instances[0]);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQFalse, SQTrue))) << vm.Joined();
    // sq_call leaves the function on the stack; this clears it and the first root table.
    sq_settop(v, 0);
  }
  std::vector<Slot> slots;
  // The entry put in beforehand shows that notes are appended and the list is not cleared.
  std::vector<std::string> notes{"kept"};
  ASSERT_EQ(dvh_script_vm_get_nvram(vm.vm, s, &slots, &notes), 1);
  std::map<std::string, std::string> seen;
  for (const Slot &slot : slots) seen[slot.name] = Describe(slot.value);
  // Oversized values are cut to the limit, not dropped. The array inside `nested` becomes null, so
  // the length stays 4 and 2 stays last. The slots fn, klass and 7 are left out and appear only in
  // the notes. The name is joined from pieces because a plain literal would end at its zero byte.
  const std::map<std::string, std::string> expected = {
      {"score", "int 5"},
      {"big", "int 9223372036854775807"},
      {"half", "float 0.500000"},
      {"name", std::string("string a") + '\0' + "b"},
      {"on", "true"},
      {"nothing", "null"},
      {"long", "array 65536 first int 3 last int 3"},
      {"nested", "array 4 first null last int 2"},
      {"data", "blob 262144"},
  };
  EXPECT_EQ(seen, expected);
  // Table order is not fixed, so the notes are sorted and the list below is written in sorted
  // order.
  std::sort(notes.begin(), notes.end());
  const std::vector<std::string> expected_notes = {
      "a slot whose name is not a string",
      "data: a blob past 262144 bytes",
      "fn: a value of a type a save does not hold",
      "kept",
      "klass: an instance that is no blob, Vector3, Rotate3 or object of the world",
      "long: an array past 65536 elements",
      "nested: an array inside an array",
  };
  EXPECT_EQ(notes, expected_notes);
}

// The three classes are the three starting points: nvram is null, nvram already holds a table, and
// no nvram member at all, where both calls answer 0.
TEST(ScriptNvram, RestoreMakesTheTableAndKeepsOtherEntries) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load("class Empty { nvram = null; }\n"
                    "class Kept { nvram = null; constructor() { nvram = { other = 1 }; } }\n"
                    "class None {}\n"),
            0);
  Value list;
  list.kind = 6;
  list.items.resize(2);
  list.items[1].kind = 4;
  list.items[1].bytes = "x";
  Value data;
  data.kind = 5;
  data.bytes = std::string("\1\2\x09", 3);
  Value big;
  big.kind = 1;
  big.integer = INT64_MIN;
  // The first two values are filled in below by index, so score and half must stay at places 0 and
  // 1.
  std::vector<Slot> slots = {{"score", {}}, {"half", {}}, {"list", list}, {"data", data}, {"big", big}};
  slots[0].value.kind = 1;
  slots[0].value.integer = 5;
  slots[1].value.kind = 2;
  slots[1].value.real[0] = 0.5f;
  for (const char *name : {"Empty", "Kept"}) {
    SCOPED_TRACE(name);
    const int handle = dvh_script_vm_instantiate(vm.vm, name, name);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(dvh_script_vm_set_nvram(vm.vm, handle, slots), 1);
    std::vector<Slot> back;
    std::vector<std::string> notes;
    ASSERT_EQ(dvh_script_vm_get_nvram(vm.vm, handle, &back, &notes), 1);
    // Five slots are written; Kept also has its own `other`, which makes six.
    EXPECT_EQ(back.size(), std::string(name) == "Kept" ? 6u : 5u);
    EXPECT_TRUE(notes.empty());
    for (const Slot &slot : back) {
      if (slot.name == "big") {
        EXPECT_EQ(slot.value.integer, INT64_MIN);
      }
    }
  }
  const int none = dvh_script_vm_instantiate(vm.vm, "None", "None");
  EXPECT_EQ(dvh_script_vm_set_nvram(vm.vm, none, slots), 0);
  std::vector<Slot> back;
  std::vector<std::string> notes;
  EXPECT_EQ(dvh_script_vm_get_nvram(vm.vm, none, &back, &notes), 0);
  // No instance was given handle 99.
  EXPECT_EQ(dvh_script_vm_get_nvram(vm.vm, 99, &back, &notes), 0);
}

TEST(ScriptClasses, ExtendsHasMethodAndDefine) {
  LoggedVm vm;
  std::string chain = "class C0 { function Hello() {} }\n";
  for (int i = 1; i <= 64; ++i)
    chain += "class C" + std::to_string(i) + " extends C" + std::to_string(i - 1) + " {}\n";
  ASSERT_EQ(vm.Load(chain), 0) << vm.Joined();
  // A class counts as extending itself. The walk up is bounded: C63 reaches C0 in 63 steps and
  // answers 1, while C64 would need 64 and answers 0. A missing name, or one that is a function
  // such as sqrt, also answers 0.
  struct Case {
    const char *cls, *base;
    int answer;
  } cases[] = {{"C3", "C3", 1},  {"C3", "C0", 1},      {"C0", "C3", 0},  {"C63", "C0", 1},
               {"C64", "C0", 0}, {"C3", "Missing", 0}, {"sqrt", "C0", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(dvh_script_vm_extends(vm.vm, c.cls, c.base), c.answer) << c.cls << " of " << c.base;
  // Hello is declared in C0, so finding it on a C5 instance takes the inherited methods too.
  const int handle = dvh_script_vm_instantiate(vm.vm, "c.nut", "C5");
  EXPECT_EQ(dvh_script_vm_has_method(vm.vm, handle, "Hello"), 1);
  EXPECT_EQ(dvh_script_vm_has_method(vm.vm, handle, "Goodbye"), 0);
  EXPECT_EQ(dvh_script_vm_has_method(vm.vm, handle + 1, "Hello"), 0);
  ASSERT_EQ(dvh_script_vm_define_class(vm.vm, "Fresh"), 1);
  EXPECT_EQ(dvh_script_vm_extends(vm.vm, "Fresh", "Fresh"), 1);
  EXPECT_GT(dvh_script_vm_instantiate(vm.vm, "f.nut", "Fresh"), 0);
}

TEST(ScriptDraws, DropKeepsTheOthersInOrderAndStateOperationsAnswer) {
  LoggedVm vm;
  EXPECT_TRUE(dvh_script_vm_draw_list(nullptr).empty());
  dvh_script_vm_begin_paint(vm.vm);
  EXPECT_TRUE(vm.vm->painting);
  // draws and draw_owners run in parallel. Owner 1 has textures 10 and 12, so dropping it leaves
  // 11 and 13 with owners 2 and 3.
  const int owners[] = {1, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    dvh_draw_cmd_t draw{};
    draw.texture = static_cast<uint32_t>(10 + i);
    vm.vm->draws.push_back(draw);
    vm.vm->draw_owners.push_back(owners[i]);
  }
  dvh_script_vm_drop_draws(vm.vm, 1);
  ASSERT_EQ(dvh_script_vm_draw_list(vm.vm).size(), 2u);
  EXPECT_EQ(dvh_script_vm_draw_list(vm.vm)[0].texture, 11u);
  EXPECT_EQ(dvh_script_vm_draw_list(vm.vm)[1].texture, 13u);
  EXPECT_EQ(vm.vm->draw_owners, (std::vector<int32_t>{2, 3}));
  dvh_script_vm_end_paint(vm.vm);
  EXPECT_FALSE(vm.vm->painting);

  // Two texels of four bytes make the 8 bytes. Texture indices start at 1, so with one texture
  // both 0 and 2 are refused.
  vm.vm->textures.push_back({"t", 2, 1, std::vector<uint8_t>(8, 0xAB)});
  dvh_draw_texture_t out{77, 0, 0, nullptr};
  EXPECT_FALSE(dvh_script_vm_texture(vm.vm, 0, &out));
  EXPECT_FALSE(dvh_script_vm_texture(vm.vm, 2, &out));
  EXPECT_EQ(out.index, 77u) << "a refused index leaves the record alone";
  ASSERT_TRUE(dvh_script_vm_texture(vm.vm, 1, &out));
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.pixels[7], 0xAB);
  EXPECT_EQ(dvh_script_vm_texture_count(vm.vm), 1u);

  dvh_script_vm_set_stepping(vm.vm, 4, 1);
  // Setting it twice must not need two clears: the single 0 below ends it.
  dvh_script_vm_set_stepping(vm.vm, 4, 1);
  EXPECT_EQ(dvh_script_vm_stepping(vm.vm, 4), 1);
  dvh_script_vm_set_stepping(vm.vm, 4, 0);
  EXPECT_EQ(dvh_script_vm_stepping(vm.vm, 4), 0);
  EXPECT_EQ(dvh_script_vm_stepping(vm.vm, 5), 0);
  vm.vm->modal = 3;
  EXPECT_EQ(dvh_script_vm_modal(vm.vm), 3);
  dvh_script_vm_release_modal(vm.vm);
  EXPECT_EQ(dvh_script_vm_modal(vm.vm), 0);
  dvh_script_vm_set_input(vm.vm, 1, 0x5, 0x1, 0.25f, -1.0f);
  EXPECT_TRUE(vm.vm->input_active);
  EXPECT_EQ(vm.vm->move_y, -1.0f);
}

}  // namespace
