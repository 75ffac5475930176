/*
 * Checks the parser for one settings line, the typed getters and the three stores: in memory,
 * through callbacks and in a text file. The file tests each write bytes into a temporary folder of
 * their own, load them, change values, save, and compare the whole file; several then load it into
 * a second store to prove that it reads back the same. They also look straight at the store's
 * fields, such as `values`, `lines` and `reset_keys`, because Get hides the difference between an
 * empty value and a missing one. One test changes the locale of the whole process and has to put
 * it back.
 */
#include "settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

using zel_test::ReadAll;
using zel_test::TempDir;
using zel_test::Write;

// Counts the names directly inside `dir`, without descending. SaveRoundTrip uses it to notice a
// temporary file left beside the saved one.
std::size_t CountEntries(const fs::path &dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

// The key ends at the first '=', so "a=b=c" gives "b=c", and a key that is empty or holds a space
// is refused. A note starts only at a '#' with a space before it and some value before that: "x#1"
// and "#ff8800" are kept whole. With allow_commented, a line behind a leading '#' is read as if it
// were live, which is how a commented example can be matched to its key.
TEST(ZelSettingsLine, ParseTable) {
  struct Case {
    const char *line;
    bool allow_commented;
    bool ok;
    const char *key;
    const char *value;
  };
  const Case cases[] = {
      {"a = 1 # note", false, true, "a", "1"},
      {"a = x#1", false, true, "a", "x#1"},
      {"colour = #ff8800", false, true, "colour", "#ff8800"},
      {"a b = 1", false, false, "", ""},
      {"= 1", false, false, "", ""},
      {"a=b=c", false, true, "a", "b=c"},
      {"a =", false, true, "a", ""},
      {"  \ta = 1\r", false, true, "a", "1"},
      {"# volume = 80", false, false, "", ""},
      {"# volume = 80", true, true, "volume", "80"},
      {"#volume=80 # old", true, true, "volume", "80"},
      {"", false, false, "", ""},
      {"   ", true, false, "", ""},
      {"[section]", false, false, "", ""},
      {"just text", false, false, "", ""},
      {"a\t= 1 \t# x", false, true, "a", "1 \t# x"},  // only a space opens a comment
  };
  for (const Case &c : cases) {
    std::string key = "?", value = "?";
    bool ok = zel::ParseSettingLine(c.line, c.allow_commented, key, value);
    EXPECT_EQ(ok, c.ok) << "line '" << c.line << "'";
    // Key and value are compared only after a success; what a refused line leaves in them is not
    // laid down here.
    if (ok && c.ok) {
      EXPECT_EQ(key, c.key) << "line '" << c.line << "'";
      EXPECT_EQ(value, c.value) << "line '" << c.line << "'";
    }
  }
}

TEST(ZelSettingsStore, TypedReaders) {
  zel::MemorySettings s;
  const std::pair<const char *, int> bools[] = {
      {"TRUE", -1}, {"On", -1},  {" on", -1}, {"yes", 1},    {"off", 0}, {"1", 1},
      {"0", 0},     {"true", 1}, {"no", 0},   {"maybe", -1}, {"", -1},
  };
  for (auto [text, expected] : bools) {
    s.Set("b", text);
    // Each text is read with both defaults. A recognised word gives the same answer twice, while
    // an unknown one (-1 in the table) follows the default, so the two answers differ. Case and
    // spaces count: "TRUE" and " on" are unknown.
    bool with_true = s.GetBool("b", true);
    bool with_false = s.GetBool("b", false);
    if (expected < 0) {
      EXPECT_TRUE(with_true && !with_false) << "'" << text << "' should give the default";
    } else {
      EXPECT_EQ(with_true, expected == 1) << "'" << text << "'";
      EXPECT_EQ(with_false, expected == 1) << "'" << text << "'";
    }
  }
  EXPECT_TRUE(s.GetBool("missing", true));
  // These words are added to the built-in ones and do not replace them: "1" still reads as true
  // although it is now also the off word.
  s.on_word = "enabled";
  s.off_word = "1";
  s.Set("b", "enabled");
  EXPECT_TRUE(s.GetBool("b", false));
  s.Set("b", "1");
  EXPECT_TRUE(s.GetBool("b", false)) << "true words are tested first";

  // The leading number is used and the rest ignored, so "0x10" stops at the x and gives 0. Without
  // any digits the default -5 comes back, and a number out of range is held at the nearest int
  // limit. The lowest int is written as a subtraction because 2147483648 does not fit an int.
  const std::pair<const char *, int> ints[] = {
      {"12abc", 12},
      {"abc", -5},
      {"0x10", 0},
      {"-7", -7},
      {"  +3", 3},
      {"", -5},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (auto [text, expected] : ints) {
    s.Set("i", text);
    EXPECT_EQ(s.GetInt("i", -5), expected) << "'" << text << "'";
  }
  const std::pair<const char *, float> floats[] = {
      {"1.5x", 1.5f}, {"x", 9.0f}, {"-0.25", -0.25f}, {"", 9.0f}};
  for (auto [text, expected] : floats) {
    s.Set("f", text);
    EXPECT_FLOAT_EQ(s.GetFloat("f", 9.0f), expected) << "'" << text << "'";
  }
  s.SetFloat("f", 0.5f, 2);
  EXPECT_EQ(s.Get("f", ""), "0.50");
  s.SetFloat("f", 1.0f / 3.0f, 0);
  EXPECT_EQ(s.Get("f", ""), "0");
  // In full this would be 31 digits, a point and 40 decimals, 72 characters; the text is cut, not
  // refused.
  s.SetFloat("f", 1e30f, 40);
  EXPECT_EQ(s.Get("f", "").size(), 47u) << "cut to 47 characters";
}

// Selects a locale whose decimal point is a comma: an installed one, else one compiled with
// localedef into `dir` (found through LOCPATH). False when neither can be had.
bool UseCommaLocale(const TempDir &dir) {
  // setlocale returns null and changes nothing for a locale that is not installed, so the next
  // name can simply be tried. Only LC_NUMERIC is touched.
  for (const char *name : {"de_DE.UTF-8", "pt_BR.UTF-8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) return true;
  }
  std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8") + "' >/dev/null 2>&1";
  // A missing localedef also ends here, since the shell then reports a non-zero status; the caller
  // skips its test.
  if (std::system(command.c_str()) != 0) return false;
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  // LOCPATH matters only while this call looks the locale up, so it is removed straight after and
  // later lookups do not see it.
  bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  ::unsetenv("LOCPATH");
  return ok;
}

TEST(ZelSettingsStore, DecimalsIgnoreTheProcessLocale) {
  TempDir dir("zel-settings");
  const char *old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the string setlocale returns may be overwritten by the next call to it, which
  // comes on the following line.
  std::string saved = old ? old : "C";
  if (!UseCommaLocale(dir)) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  char probe[16];
  // Shows that the C library really writes a comma now; without this proof the test could pass
  // under an ordinary locale and say nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  zel::MemorySettings s;
  s.SetFloat("f", 1.25f, 2);
  std::string text = s.Get("f", "");
  float back = s.GetFloat("f", 0.0f);
  // The locale goes back before the first check. ASSERT_STREQ leaves the function when it fails,
  // and would otherwise leave the comma in force for the tests that follow, so the results are
  // gathered in locals first.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_STREQ(probe, "1,5") << "the locale in force has a decimal comma";
  EXPECT_EQ(text, "1.25");
  EXPECT_FLOAT_EQ(back, 1.25f);
}

// Get treats a stored empty string like a missing key and returns the fallback, in the memory
// store and in the file store alike. For the memory store, ResetToDefaults drops the values and
// Save succeeds with nowhere to write.
TEST(ZelSettingsStore, EmptyValueReadsAsUnset) {
  zel::MemorySettings m;
  m.Set("k", "");
  EXPECT_EQ(m.Get("k", "fb"), "fb");
  zel::TextFileSettings t;
  t.Set("k", "");
  EXPECT_EQ(t.Get("k", "fb"), "fb");
  m.Set("k", "v");
  m.ResetToDefaults();
  EXPECT_EQ(m.Get("k", "fb"), "fb");
  EXPECT_TRUE(m.Save());
}

TEST(ZelSettingsStore, CallbackStoreForwards) {
  // With no callbacks set, Get returns the fallback, Set and ResetToDefaults do nothing, and Save
  // reports success.
  zel::CallbackSettings empty;
  EXPECT_EQ(empty.Get("k", "fb"), "fb");
  empty.Set("k", "v");
  EXPECT_TRUE(empty.Save());
  empty.ResetToDefaults();

  zel::MemorySettings backing;
  int resets = 0;
  zel::CallbackSettings c;
  // The getter signals a missing key with an empty string, and the store turns that into the
  // caller's fallback, as "other" shows below.
  c.getter = [&](std::string_view key) { return backing.Get(key, ""); };
  c.setter = [&](std::string_view key, std::string value) { backing.Set(key, std::move(value)); };
  // Returns false because an unset saver counts as success; only a failure proves that the result
  // is passed on.
  c.saver = [] { return false; };
  c.resetter = [&] { ++resets; };
  c.Set("k", "v");
  EXPECT_EQ(c.Get("k", "fb"), "v");
  EXPECT_EQ(c.Get("other", "fb"), "fb");
  EXPECT_FALSE(c.Save());
  c.ResetToDefaults();
  EXPECT_EQ(resets, 1);
}

TEST(ZelTextFileSettings, LoadReadsTheFormat) {
  TempDir dir("zel-settings");
  Write(dir / "s.ini",
        "\xEF\xBB\xBF# header\r\na = 1 # note\r\nb = x#1\r\nc b = 1\r\n= 1\r\nd=b=c\r\ne =\r\n"
        "dup = first\r\ndup = second\r\nlast = no newline");
  zel::TextFileSettings s(dir / "s.ini");
  s.Load();
  const std::pair<const char *, const char *> expected[] = {
      {"a", "1"}, {"b", "x#1"}, {"d", "b=c"}, {"e", ""}, {"dup", "second"}, {"last", "no newline"}};
  // Looks in `values` directly, because Get would return the fallback for "e", whose value is
  // empty.
  for (auto [k, v] : expected) {
    auto it = s.values.find(k);
    ASSERT_NE(it, s.values.end()) << k;
    EXPECT_EQ(it->second, v) << k;
  }
  EXPECT_EQ(s.values.size(), 6u);
  // All ten lines are kept, although "c b = 1" and "= 1" give no value and "dup" gives only its
  // last one. Save needs them to write back what it did not understand.
  EXPECT_EQ(s.lines.size(), 10u);
  EXPECT_EQ(s.lines[0], "# header") << "the byte-order mark is skipped";

  zel::TextFileSettings missing(dir / "nothing.ini");
  // A file that does not exist loads as an empty store, the normal state before the first save.
  missing.Load();
  EXPECT_TRUE(missing.lines.empty());
  EXPECT_TRUE(missing.values.empty());
}

// Save works line by line. A line whose value already equals the stored one is kept byte for byte,
// note included; one that differs is rewritten as "key = value" and loses its note, so "x  =  1
// # keep?" becomes "x = 3". A key with no line of its own is appended under a header, after a
// blank line unless the text is empty or already ends with one.
TEST(ZelTextFileSettings, SaveRoundTrip) {
  struct Case {
    const char *name;
    std::string before;
    std::function<void(zel::TextFileSettings &)> change;
    std::string after;
  };
  // The row with NUL bytes passes the length 24 (10 + 8 + 6 bytes) because a string built from the
  // bare literal would stop at the first NUL. In the byte-order mark row the literal is split
  // after \xBF, as the 'a' that follows would be read as one more hex digit.
  const Case cases[] = {
      {"commented example takes the live value", "# a = 5\nb = 2\n",
       [](zel::TextFileSettings &s) { s.Set("a", "7"); }, "a = 7\nb = 2\n"},
      {"changed line replaced, equal line untouched", "x  =  1   # keep?\ny=2 # same\n",
       [](zel::TextFileSettings &s) {
         s.Set("x", "3");
         s.Set("y", "2");
       },
       "x = 3\ny=2 # same\n"},
      {"new key appended under the header", "b = 2", [](zel::TextFileSettings &s) { s.Set("c", "3"); },
       "b = 2\n\n# Set from the launcher\nc = 3\n"},
      {"no blank line after a blank last line", "b = 2\n\n",
       [](zel::TextFileSettings &s) { s.Set("c", "3"); }, "b = 2\n\n# Set from the launcher\nc = 3\n"},
      {"reset comments the line out", "a = 1\n; other\n[x]\n",
       [](zel::TextFileSettings &s) { s.ResetToDefaults(); }, "# a = 1\n; other\n[x]\n"},
      {"reset then set again keeps the value", "a = 1\nb = 2\n",
       [](zel::TextFileSettings &s) {
         // Setting a key after a reset takes it out of what the reset comments out: "a" gets its
         // new value, while "b" still becomes a comment.
         s.ResetToDefaults();
         s.Set("a", "9");
       },
       "a = 9\n# b = 2\n"},
      {"repeated key: every line takes the value", "k = 1\n# note\nk = 2\n",
       [](zel::TextFileSettings &s) { s.Set("k", "5"); }, "k = 5\n# note\nk = 5\n"},
      {"repeated key: a line that holds the value stays as it is", "k = 5 # mine\nj = 1\nk = 2\n",
       [](zel::TextFileSettings &s) { s.Set("k", "5"); }, "k = 5 # mine\nj = 1\nk = 5\n"},
      {"BOM and CRLF are written back as LF without the mark",
       "\xEF\xBB\xBF"
       "a = 1\r\nb = 2\r\n",
       [](zel::TextFileSettings &) {}, "a = 1\nb = 2\n"},
      {"a NUL inside a line keeps the rest of the line", std::string("note\0tail\nk = 1\0x\nj = 2\n", 24),
       [](zel::TextFileSettings &s) { s.Set("j", "3"); }, std::string("note\0tail\nk = 1\0x\nj = 3\n", 24)},
      {"new keys in ascending order", "",
       [](zel::TextFileSettings &s) {
         // Set in descending order on purpose, so that ascending output cannot come from the order
         // of the calls.
         s.Set("zz", "1");
         s.Set("aa", "2");
       },
       "# Set from the launcher\naa = 2\nzz = 1\n"},
  };
  for (const Case &c : cases) {
    TempDir dir("zel-settings");
    Write(dir / "s.ini", c.before);
    zel::TextFileSettings s(dir / "s.ini");
    s.Load();
    c.change(s);
    ASSERT_TRUE(s.Save()) << c.name;
    EXPECT_EQ(ReadAll(dir / "s.ini"), c.after) << c.name;
    // A second save without changes writes the same text: no second header.
    ASSERT_TRUE(s.Save()) << c.name;
    EXPECT_EQ(ReadAll(dir / "s.ini"), c.after) << c.name << " (second save)";
    EXPECT_EQ(CountEntries(dir.path()), 1u) << c.name << ": no temporary file is left";
    zel::TextFileSettings reread(dir / "s.ini");
    reread.Load();
    EXPECT_EQ(reread.values, s.values) << c.name << ": the file reads back as the values saved";
  }
}

TEST(ZelTextFileSettings, ResetAndReload) {
  TempDir dir("zel-settings");
  Write(dir / "s.ini", "a = 1\n");
  zel::TextFileSettings s(dir / "s.ini");
  s.Load();
  s.ResetToDefaults();
  ASSERT_TRUE(s.Save());
  // A save that succeeds uses up the pending resets; were they kept, a later save would still
  // treat "a" as a key to comment out.
  EXPECT_TRUE(s.reset_keys.empty());
  zel::TextFileSettings again(dir / "s.ini");
  again.Load();
  EXPECT_EQ(again.Get("a", "default"), "default");
  // Keys added after a save go under a further header.
  s.Set("n1", "1");
  // After this save "n1" has a line in the store, so the next save finds it there and appends only
  // "n2".
  ASSERT_TRUE(s.Save());
  s.Set("n2", "2");
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(ReadAll(dir / "s.ini"),
            "# a = 1\n\n# Set from the launcher\nn1 = 1\n\n# Set from the launcher\nn2 = 2\n");
}

TEST(ZelTextFileSettings, SetRefusesTextsThatWouldCorruptTheFile) {
  TempDir dir("zel-settings");
  Write(dir / "s.ini", "a = 1\n");
  zel::TextFileSettings s(dir / "s.ini");
  s.Load();
  // Each of these would read back as something else: the line feed would start a second line that
  // sets y, the CR would be trimmed away, and " #" would open a note, leaving just "x". A refused
  // Set keeps the old value.
  const std::string bad_values[] = {"x\ny = 2", "x\r", std::string("x\0y", 3), "x #not a comment"};
  for (const std::string &v : bad_values) {
    s.Set("a", v);
    EXPECT_EQ(s.Get("a", ""), "1") << "value refused: " << v;
  }
  // A line written with one of these keys would be rejected on loading, taken for a comment or,
  // for "k=v", split at the first '=' into key "k".
  for (const char *k : {"", "two words", "k=v", "#k", "k\n"}) {
    s.Set(k, "1");
    EXPECT_EQ(s.values.count(k), 0u) << "key refused: '" << k << "'";
  }
  s.Set("a", "x#fine");
  EXPECT_EQ(s.Get("a", ""), "x#fine");
  ASSERT_TRUE(s.Save());
  zel::TextFileSettings back(dir / "s.ini");
  back.Load();
  EXPECT_EQ(back.values, s.values) << "what was stored reads back the same";
}

TEST(ZelTextFileSettings, FailedSaveKeepsTheFileAndThePendingResets) {
  TempDir dir("zel-settings");
  Write(dir / "s.ini", "a = 1\n");
  zel::TextFileSettings s(dir / "s.ini");
  s.Load();
  s.ResetToDefaults();
  // A folder that cannot hold a temporary file (a file stands in its place): creating the
  // file fails even for root, who ignores permissions.
  s.path = dir / "not-a-folder/s.ini";
  Write(dir / "not-a-folder", "file in the way");
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(s.save_error, std::strerror(ENOTDIR)) << "the reason, for the status line";
  EXPECT_EQ(s.reset_keys, std::vector<std::string>{"a"}) << "resets stay for the next try";
  // Only the path is put right; ResetToDefaults is not called again, so the commented line below
  // proves that the failed save kept its pending work.
  s.path = dir / "s.ini";
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(s.save_error, "");
  EXPECT_EQ(ReadAll(dir / "s.ini"), "# a = 1\n");
  EXPECT_TRUE(s.reset_keys.empty());

  // A rename that fails (the target is a non-empty folder) leaves no temporary file behind.
  fs::create_directories(dir / "busy.ini/inside");
  zel::TextFileSettings t(dir / "busy.ini");
  t.Set("k", "v");
  EXPECT_FALSE(t.Save());
  // EISDIR comes from renaming a file onto a folder, so the temporary file already exists when the
  // save fails and has to be removed.
  EXPECT_EQ(t.save_error, std::strerror(EISDIR));
  std::size_t temps = 0;
  for (const auto &e : fs::directory_iterator(dir.path())) {
    // rfind with position 0 tests for a prefix. The dot at its end leaves out the folder
    // "busy.ini" itself and counts only longer names built from it.
    if (e.path().filename().string().rfind("busy.ini.", 0) == 0) ++temps;
  }
  EXPECT_EQ(temps, 0u);
}
