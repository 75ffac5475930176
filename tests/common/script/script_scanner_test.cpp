/*
 * Checks the scanner at two levels: Lex, which turns text into tokens with line numbers, and
 * ScanFile, which gathers from a source its classes, declared names, local names and used names.
 * Results are flattened into strings, so one comparison covers a whole list. The cases fix where a
 * word is booked, to a class or to the file around it, and how far the scanner gets with broken or
 * unfinished text. The planner builds on these records, so a changed expectation here can change
 * which files a level pulls in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvh_script_scanner.h"

using dvh::script::ClassInfo;
using dvh::script::FileInfo;
using dvh::script::Lex;
using dvh::script::ScanFile;
using dvh::script::Token;

namespace {

std::string Join(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}
// A set iterates in sorted order, capitals before small letters, so expected strings for sets are
// sorted and do not follow the source.
std::string Join(const std::set<std::string> &items) {
  return Join(std::vector<std::string>(items.begin(), items.end()));
}
// Each token as kind:text@line.
std::string Tokens(const std::string &text) {
  // On an error the text alone is returned, and the tokens read before it are not shown.
  std::vector<Token> tokens;
  std::string error;
  if (!Lex(text, tokens, error)) return "error " + error;
  std::string out;
  for (const Token &t : tokens)
    out += (out.empty() ? "" : " ") + std::to_string(t.kind) + ":" + t.text + "@" + std::to_string(t.line);
  return out;
}

TEST(ScriptScanner, TokensAndLexErrors) {
  const struct {
    std::string text, tokens;
  } cases[] = {
      {"", ""},
      {"a_1 12.5e 0x1F 1_000", "0:a_1@1 2:12.5e@1 2:0x1F@1 2:1_000@1"},
      {"1e-5", "2:1e@1 3:-@1 2:5@1"},
      {"a<-b::c == ++", "0:a@1 3:<-@1 0:b@1 3:::@1 0:c@1 3:=@1 3:=@1 3:+@1 3:+@1"},
      {"x // \"no string\n# also\ny", "0:x@1 0:y@3"},
      {"\"a//b\" z", "1:a//b@1 0:z@1"},
      {"\"a\\\"b\\\\c\\n\" q", "1:a\"b\\cn@1 0:q@1"},
      {"@\"say \"\"hi\"\" \\x\" w", "1:say \"hi\" \\x@1 0:w@1"},
      {"'multi\nline' after", "1:multi\nline@1 0:after@2"},
      {"/* \" */ k", "0:k@1"},
      {"/*\n\n*/ k", "0:k@3"},
      {"@ x", "3:@@1 0:x@1"},
      {"\xC3\xA9", "3:\xC3@1 3:\xA9@1"},
      {"a // tail", "0:a@1"},
      {"\"open", "error a string that never ends, line 1"},
      {"'x'\n\"y\n\nz\"\n'never", "error a string that never ends, line 5"},
      {"@\"verbatim \"\"", "error a string that never ends, line 1"},
      {"\"ends in a backslash\\", "error a string that never ends, line 1"},
      {"/*/", "error a comment that never ends, line 1"},
      {"\"a\nb\" /* c\nd */\n/* never", "error a comment that never ends, line 4"},
  };
  for (const auto &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << "text: " << c.text;
}

TEST(ScriptScanner, EmptyFilesAndTheByteOrderMark) {
  // Blank text, comments alone and a lone byte order mark must each give a record with a name, no
  // content and no error.
  for (const std::string &text :
       {std::string(), std::string(" \n\t// c\n/* d */ # e"), std::string("\xEF\xBB\xBF")}) {
    const FileInfo info = ScanFile("a.nut", text);
    EXPECT_EQ(info.name, "a.nut");
    EXPECT_TRUE(info.classes.empty() && info.declares.empty() && info.locals.empty() && info.uses.empty() &&
                info.error.empty())
        << "text: " << text;
  }
  // Two of the mark's three bytes are ordinary symbols. The whole mark is dropped, so the word
  // right after it is read undamaged.
  EXPECT_EQ(Tokens("\xEF\xBB"), "3:\xEF@1 3:\xBB@1");
  EXPECT_EQ(Join(ScanFile("b.nut", "\xEF\xBB\xBFword").uses), "word");
}

TEST(ScriptScanner, ErrorLeavesOnlyTheName) {
  // The class and the local stand before the broken string and are still thrown away: a file
  // counts whole or not at all.
  const FileInfo info = ScanFile("bad.nut", "class A {}\nlocal x = 1;\n\"unterminated");
  EXPECT_EQ(info.name, "bad.nut");
  EXPECT_EQ(info.error, "a string that never ends, line 3");
  EXPECT_TRUE(info.classes.empty() && info.declares.empty() && info.locals.empty() && info.uses.empty());
}

TEST(ScriptScanner, ClassesTheirMembersAndScenes) {
  const FileInfo info = ScanFile("c.nut",
                                 "class A extends B { }\n"
                                 "class Outer.Inner extends Base.Deep {\n"
                                 "  constructor() { Helper(); }\n"
                                 "  function OnSimStep(dt) { local n = dt; }\n"
                                 "  static SCN = \"levels\\\\one.scn\";\n"
                                 "  static SCN = \"two.scn\";\n"
                                 "  x = { function Nested() {} }\n"
                                 "}\n"
                                 "class E extends LevelScript { static SCN = []; }\n"
                                 "class F extends LevelScript { static SCN = [\"a.scn\", 3]; }\n"
                                 "class G extends LevelScript { static SCN = [\"g.scn\", \"h.scn\",]; }\n");
  ASSERT_EQ(info.classes.size(), 5u);
  const ClassInfo &a = info.classes[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.base, "B");
  EXPECT_EQ(a.line, 1);
  EXPECT_EQ(Join(a.uses), "B");
  const ClassInfo &inner = info.classes[1];
  EXPECT_EQ(inner.name, "Outer.Inner");
  EXPECT_EQ(inner.base, "Base.Deep");
  EXPECT_EQ(inner.line, 2);
  // Nested is a function in a table inside the class body, so it is not a method, though its name
  // still appears among the uses.
  EXPECT_EQ(Join(inner.methods), "constructor OnSimStep");
  // A second SCN adds to the first instead of replacing it, and the escaped backslash arrives as a
  // single one.
  EXPECT_EQ(Join(inner.scenes), "levels\\one.scn two.scn");
  EXPECT_TRUE(inner.has_scenes);
  // Uses hold the base, called names, method names, members, parameters and locals alike. String
  // contents, language words and the class's own name are absent.
  EXPECT_EQ(Join(inner.uses), "Base.Deep Helper Nested OnSimStep SCN dt n x");
  EXPECT_FALSE(info.classes[2].has_scenes);
  EXPECT_TRUE(info.classes[2].scenes.empty());
  // One entry that is not a string voids the list, so a.scn is lost along with the 3. The trailing
  // comma in G does no harm.
  EXPECT_FALSE(info.classes[3].has_scenes);
  EXPECT_TRUE(info.classes[3].scenes.empty());
  EXPECT_EQ(Join(info.classes[4].scenes), "g.scn h.scn");
  // The dotted name Outer.Inner is not entered as a declaration, although the class itself is
  // recorded.
  EXPECT_EQ(Join(info.declares), "A E F G");
  EXPECT_EQ(Join(info.uses), "");
  EXPECT_EQ(Join(info.locals), "dt n");
}

TEST(ScriptScanner, LocalNames) {
  // Only the first name after local is taken. A default value adds no names, so g and z stay out
  // of "w x y", and parameters wrapped in brackets or braces are passed over.
  const struct {
    std::string text, locals;
  } cases[] = {
      {"local a, b = 1;", "a"},
      {"foreach (k, v in t) {}", "k v"},
      {"try {} catch (e) {}", "e"},
      {"function f(x, y = g(z), w) {}", "w x y"},
      {"local f = function (p, [q], {r}) {}", "f p"},
      {"function Foo::Bar(p) {}", "p"},
      {"class C { function M(a) { foreach (i, j in a) { local k; } } }", "a i j k"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Join(ScanFile("l.nut", c.text).locals), c.locals) << "text: " << c.text;
}

TEST(ScriptScanner, TopLevelDeclarationsAndUses) {
  const FileInfo info = ScanFile("t.nut",
                                 "x <- 1; this.y <- 2; t.z <- 3;\n"
                                 "function Helper(a) { return KV_Engine.GetPlayer(); }\n"
                                 "enum Colours { red } const Top = 5;\n"
                                 "{ InBlock(); }\n"
                                 "local s = \"NotAUse\";\n");
  // A bare x <- declares a name, but a slot set through this or another table does not. Colours is
  // declared by the enum, its member red is not.
  EXPECT_EQ(Join(info.declares), "Colours Helper Top x");
  EXPECT_EQ(Join(info.uses), "Colours GetPlayer Helper InBlock KV_Engine Top a red s t x y z");
  EXPECT_EQ(Join(info.locals), "a s");
}

TEST(ScriptScanner, MethodsDefinedOutsideTheirClass) {
  const std::string body = "function Foo::Bar(p) { UseThis(); }\n";
  const FileInfo owned = ScanFile("m.nut", "class Foo {}\n" + body);
  ASSERT_EQ(owned.classes.size(), 1u);
  EXPECT_EQ(Join(owned.classes[0].methods), "Bar");
  // The body and its parameter are booked to Foo, which leaves nothing for the file's own uses.
  EXPECT_EQ(Join(owned.classes[0].uses), "UseThis p");
  EXPECT_EQ(Join(owned.uses), "");

  // A class declared only after the definition does not own it.
  const FileInfo later = ScanFile("m.nut", body + "class Foo {}\n");
  EXPECT_TRUE(later.classes[0].methods.empty());
  EXPECT_EQ(Join(later.uses), "UseThis p");
}

TEST(ScriptScanner, UnclosedBodiesTakeTheRestOfTheFile) {
  // The missing braces leave M open, so class B is read as part of its body: B becomes a use of A,
  // not a second class.
  const FileInfo info = ScanFile("u.nut", "class A { function M() { Deep(); \nclass B {}");
  ASSERT_EQ(info.classes.size(), 1u);
  EXPECT_EQ(Join(info.classes[0].methods), "M");
  EXPECT_EQ(Join(info.classes[0].uses), "B Deep M");
  // Here the text ends before a body begins, and the class is still recorded with its base.
  const FileInfo open = ScanFile("v.nut", "class A extends B");
  ASSERT_EQ(open.classes.size(), 1u);
  EXPECT_EQ(open.classes[0].base, "B");
}

}  // namespace
