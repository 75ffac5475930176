// Scripts shared by the hostile table of the VM's tests and the script bench: those that spend the
// whole instruction budget in work done inside natives or single instructions, and string floods.
// Each runs in a fresh VM and must end with its line, in about the time a plain loop spends the
// budget.
#pragma once

#include <string>
#include <vector>

namespace dvh::script::testing {

// A chain of `count` tables, each the delegate of the one before, built from the top down, so
// that every setdelegate sees a short chain: `h` heads it, `t` is its last table.
inline std::string Chain(int count) {
  return "local h = {}, t = h; for (local i = 0; i < " + std::to_string(count) +
         "; ++i) { local n = {}; t.setdelegate(n); t = n; }";
}

// A line of `count` classes, each extending the one before: `c` is the last, `b` the first.
inline std::string Classes(int count) {
  return "local b = class {}, c = b; for (local i = 1; i < " + std::to_string(count) +
         "; ++i) c = class extends c { function f() {} };";
}

// A string of 2^doublings copies of `piece` in `s`.
inline std::string Doubled(const char *piece, int doublings) {
  return std::string("local s = \"") + piece + "\"; for (local i = 0; i < " + std::to_string(doublings) +
         "; ++i) s = s + s;";
}

struct SpendingCase {
  const char *name;
  std::string script;
  int line;              // where the budget runs out
  const char *function;  // and in which function
};

inline std::vector<SpendingCase> SpendingCases() {
  return {
      {"concatenation onto a 4 MiB string", Doubled("x", 22) + "\nwhile (true) local t = s + \"y\";", 2,
       "main"},
      {"comparison of 2 MiB strings",
       Doubled("x", 21) + " local u = s + \"y\";\nwhile (true) local c = s < u;", 2, "main"},
      {"regular expression searches over 128 KiB",
       Doubled("a", 17) + " local r = regexp(\"b\");\n"
                          "while (true) r.search(s);",
       2, "main"},
      {"backtracking regular expression searches",
       Doubled("a", 9) + " local r = regexp(\"a*b\");\n"
                         "while (true) r.search(s);",
       2, "main"},
      {"regular expression searches past the step limit, caught",
       Doubled("a", 20) + " local r = regexp(\"a*b\");\nwhile (true) try { r.search(s); } catch (e) {}", 2,
       "main"},
      {"sorts of 10000 elements", "local a = array(10000, 1);\nwhile (true) a.sort();", 2, "main"},
      {"sorts with a comparator",
       "local a = array(100, 1);\nwhile (true) a.sort(function (x, y) { return 0; });", 2, "main"},
      {"maps with a native", "local a = array(10000, 1);\nwhile (true) a.map(type);", 2, "main"},
      {"copies of 100000 elements", "local a = array(100000, 1);\nwhile (true) local b = clone a;", 2,
       "main"},
      {"copies of a table of 10000 slots",
       "local t = {}; for (local i = 0; i < 10000; ++i) t[i] <- i;\nwhile (true) local k = clone t;", 2,
       "main"},
      {"inserts at the front of 100000 elements", "local a = array(100000, 1);\nwhile (true) a.insert(0, 1);",
       2, "main"},
      {"arrays of 100000 elements", "local a = null;\nwhile (true) a = array(100000);", 2, "main"},
      {"blobs of 1 MiB", "local b = null;\nwhile (true) b = blob(1 << 20);", 2, "main"},
      {"a walk over a table emptied of 30000 slots",
       "local t = {}; for (local i = 0; i < 30000; ++i) t[i] <- i; for (local i = 1; i < 30000; ++i) "
       "delete t[i];\nwhile (true) foreach (k, v in t) {}",
       2, "main"},
      {"formats at the widest widths",
       "local f = \"%99.99f%99.99f%99.99f%99.99f\";\nwhile (true) format(f, 1.0, 2.0, 3.0, 4.0);", 2, "main"},
      {"splits of 64 KiB", Doubled("a,", 15) + "\nwhile (true) split(s, \",\");", 2, "main"},
      {"escapes of 64 KiB", Doubled("\\x01", 16) + "\nwhile (true) escape(s);", 2, "main"},
      {"case mapping of 64 KiB", Doubled("a", 16) + "\nwhile (true) s.toupper();", 2, "main"},
      {"strips of 1 MiB", Doubled(" ", 20) + "\nwhile (true) strip(s);", 2, "main"},
      {"compilestring of 4 KiB", Doubled("x <- 1; ", 9) + "\nwhile (true) compilestring(s);", 2, "main"},
      {"collections of 10000 objects",
       "local a = []; for (local i = 0; i < 10000; ++i) a.append({});\nwhile (true) collectgarbage();", 2,
       "main"},
      {"setdelegate onto a chain of 255", Chain(255) + "\nwhile (true) ({}).setdelegate(h);", 2, "main"},
      {"lookups through 256 delegates", Chain(256) + "\nwhile (true) try { h.nope; } catch (e) {}", 2,
       "main"},
      {"instanceof through 255 bases",
       Classes(256) + " local o = c();\nwhile (true) local x = o instanceof b;", 2, "main"},
      {"nested generators",
       "function g(n) { local inner = n > 0 ? g(n - 1) : null; while (true) { if (inner) resume inner; yield "
       "n; } }\n"
       "local top = g(50); while (true) resume top;",
       1, "g"},
  };
}

// Floods of strings of one length that differ only past their first 60 letters, kept in an array
// or as a table's keys: a string hash that reads only a string's head puts them all in one chain,
// which each new string walks and compares (80000 of them once took 22 s). Each string made is
// charged to the budget, so that each ends with the budget's line as the cases above do. Then
// tables of numbers that a hash by value put in one chain (or three), which then spin out the budget.
inline std::vector<SpendingCase> FloodCases() {
  const std::string head = "local head = \"" + std::string("abcdefghijklmnopqrstuvwxyz") +
                           "abcdefghijklmnopqrstuvwxyz" + "abcdefgh\";";
  return {
      {"80000 strings that differ past 60 letters",
       head + " local keep = []; for (local i = 100000; i < 180000; ++i) keep.append(head + i);", 1, "main"},
      {"a table of 30000 slots keyed by such strings",
       head + " local t = {}; for (local i = 100000; i < 130000; ++i) t[head + i] <- i;", 1, "main"},
      // Numbers that differ only above the bits that pick a slot, or only below the integer part.
      {"a table of 30000 slots keyed by i << 20",
       "local t = {}; for (local i = 0; i < 30000; ++i) t[i << 20] <- i; while (true) {}", 1, "main"},
      {"a table of 30000 slots keyed by i * 0.0001",
       "local t = {}; for (local i = 0; i < 30000; ++i) t[i * 0.0001] <- i; while (true) {}", 1, "main"},
  };
}

}  // namespace dvh::script::testing
