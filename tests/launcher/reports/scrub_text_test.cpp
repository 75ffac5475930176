#include "scrub_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "scrub_mix.h"
#include "scrub_private.h"
#include "scrub_tokens.h"


namespace {

using dvh::PrivateFacts;
using dvh::ScrubText;

// The bytes of the text in UTF-16LE, as a Windows program writes it.
std::string Utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// The bytes of the text in UTF-16BE.
std::string Utf16be(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  return out;
}

std::string ReadFixture(const std::string &name) {
  std::ifstream in(std::string(DVH_TEST_SOURCE_DIR) + "/fixtures/reports/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScrubText, LinesAndBytes) {
  const PrivateFacts none;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\n", "a\n"},
      {"a\r\nb", "a\nb"},
      {"a\rb", "ab"},
      {"x\n[l] custom level import: |pack", "x"},
      {"x\n[l] custom level import: |pack\ny", "x\ny"},
      {"Chat: meet at 192.0.2.1", "Chat: <message removed>"},
      {"chat: 192.0.2.1", "chat: <ipv4>"},
      {" Chat: 192.0.2.1", " Chat: <ipv4>"},
      {"custom level 'X' depends on: A, B", "custom level 'X' depends on: <level text removed>"},
      {"custom level: Dravenholt CE: required (foo bar)",
       "custom level: Dravenholt CE: required (<level text removed>)"},
      {"custom level KRV required: x, depends on: y",
       "custom level KRV required: x, depends on: <level text removed>"},
      {"pack depends on: A", "pack depends on: A"},
      {"\xFF", "?"},
      {"\x1b[31mred", "red"},
      {"a\xC2\x85z", "az"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x82" "A", "??A"},
      {"\xF0\x8F\xBF\xBF", "????"},
      {"\xC1\x81", "??"},
      {"\xC2\xA0x", "\xC2\xA0x"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xF5\x80\x80\x80", "????"},
      {"\xE0\xA0", "??"},
      // The same beside a control byte, which is not sent.
      {"\x01\xC1\x81\xC2\xA0\xF4\x8F\xBF\xBF\xF5\x80", "??\xC2\xA0\xF4\x8F\xBF\xBF??"},
      {"tab\tkept\x7f", "tab\tkept"},
      // A control byte hides nothing: the lines and values are looked at as they leave.
      {"\x01" "Chat: meet at 192.0.2.1", "Chat: <message removed>"},
      {"x\n[l] custom level im\x01port: |pack", "x"},
      {"connect 192.0.\x01" "2.1:80", "connect <ipv4>:80"},
      {"mail kai.smith@exam\xC2\x85ple.com", "mail <email>"},
      // An escape sequence parts what stands before it from its own text.
      {"connect 192.0.\x01" "2.250\x1b" "6", "connect <ipv4>"},
  };
  for (const Case &c : cases) EXPECT_EQ(ScrubText(c.in, none), c.out) << "input: " << c.in;
}

TEST(ScrubText, FoldersAndNames) {
  PrivateFacts facts;
  facts.home_folders = {"/home/kai/", "/a", "/ab", "C:", "/", "/home/player1"};
  facts.install_folders = {"/opt/game"};
  facts.user_names = {"kai", "root", "Steam", "k", "player1", "jos\xC3\xA9", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"};
  facts.computer_names = {"kai-pc"};
  struct Case {
    std::string in, out;
  } cases[] = {
      {"log in /HOME//kai/x", "log in <home>/x"},
      {"see /opt/games/x", "see /opt/games/x"},  // not the install folder: a word follows
      {"run /opt/game/bin", "run <install>/bin"},
      {"on /a/b", "on <folder>/b"},            // a two-byte home folder is never used
      {"on /ab/c", "on <home>/c"},             // ... and a three-byte one is
      {"kai-pc says", "<computer> says"},
      {"kai's file", "<user>'s file"},
      {"kaiser Makai KAI <kai>", "kaiser Makai <user> <kai>"},
      {"by <kai", "by <<user>"},  // a "<" before a name that ends the line: no ">" to read
      {"root Steam k", "root Steam k"},
      // Through control bytes: a colour code around a name, a C0 or C1 control inside one or
      // inside a folder, and text written in UTF-16LE.
      {"\x1b[1mplayer1 \x1b[0m", "<user> "},
      {"by \x1b[1mplayer1\x1b[0m's", "by <user>'s"},
      {"pla\x01yer1", "<user>"},
      {"pla\xC2\x85yer1", "<user>"},
      {"in /home/pla\x7fyer1/x and /ho\x01me/kai", "in <home>/x and <home>"},
      {"\x1b[1m/home/kai/x", "<home>/x"},
      {"\x1b[1m/mnt/x.iso\x1b[0m and \x1b[1m/opt/game/bin", "<folder>/x.iso and <install>/bin"},
      {Utf16le(u"/home/player1"), "<home>"},
      // A private string in UTF-16 is masked where its bytes stand before the passes read the
      // line, so the user's own folder shows as the name it is; bytes that are not UTF-8 (the
      // Latin-1 halves of UTF-16) leave as "?".
      {Utf16le(u"saved to C:\\Users\\player1\\x.sav by player1"), "saved to <home>\\x.sav by <user>"},
      {Utf16le(u"jos\u00e9 at kai-pc, caf\u00e9"), "<user> at <computer>, caf?"},
      {Utf16le(u"saved by \u0438\u0432\u0430\u043d at kai-pc"), "saved by <user> at <computer>"},
      // Greek letters that are no private string: UTF-16 is read only where one stands.
      {Utf16le(u"/home/\u0438\u0432\u0430\u043d/x \u03b1\u03b2"), "<home>/x ?\?"},
      // What a control byte between words masks stays masked.
      {"x\x7f" "kai", "x<user>"},
      {"kai\x01s kai\x1b[0m", "<user>s <user>"},
      {"Makai\x01", "Makai"},
  };
  for (const Case &c : cases) EXPECT_EQ(ScrubText(c.in, facts), c.out) << "input: " << c.in;

  // The log folder, wherever it lies: under a system folder nothing else masks it. Inside an
  // install folder the longer one wins.
  PrivateFacts logs;
  logs.install_folders = {"/home/kai/.local/share/dravenholt"};
  logs.log_folders = {"/var/tmp/kai-logs/", "/home/kai/.local/share/dravenholt/logs", "lg"};
  const struct {
    std::string in, out;
  } log_cases[] = {
      {"log /var/tmp/kai-logs/dravenholt_vozeva_007.log", "log <logs>/dravenholt_vozeva_007.log"},
      {"log /VAR/tmp//kai-logs", "log <logs>"},
      {"log /var/tmp/kai-logs2/x.log", "log /var/tmp/kai-logs2/x.log"},
      {"log /home/kai/.local/share/dravenholt/logs/x.log", "log <logs>/x.log"},
      {"data /home/kai/.local/share/dravenholt/saves/x", "data <install>/saves/x"},
      {"lg stays", "lg stays"},  // shorter than three bytes: never used
  };
  for (const auto &c : log_cases) EXPECT_EQ(ScrubText(c.in, logs), c.out) << "input: " << c.in;
  PrivateFacts no_logs = logs;
  no_logs.log_folders.clear();
  EXPECT_EQ(ScrubText(log_cases[0].in, no_logs), log_cases[0].in) << "the hole the log folder closes";

  PrivateFacts same;
  same.user_names = {"box"};
  same.computer_names = {"box"};
  EXPECT_EQ(ScrubText("box", same), "<user>");
}

// A private string split by escape sequences or control bytes, or written in UTF-16, is masked
// where the sent text holds it; a sequence's own text and final byte are not sent.
TEST(ScrubText, HiddenPrivateStrings) {
  PrivateFacts facts;
  facts.user_names = {"kestrel", "player1", "kai", "\xC4\x80ris", "\xD0\x80\xD0\xB2\xD0\xB0",
                      "\xE5\xB1\xB1\xE7\x94\xB0", "\xE3\x81\x9F\xE3\x81\xAA\xE3\x81\x8B",
                      "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD", "\xF0\xA0\x80\x8B"};
  facts.home_folders = {"/home/kestrel", "/home/\xE5\xB1\xB1\xE7\x94\xB0"};
  facts.install_folders = {"/opt/dravenholt", "/opt/\xE5\xB1\xB1\xE7\x94\xB0"};
  facts.user_names.push_back("\xF0\x90\x80\x80");
  struct Case {
    std::string in, out;
  } cases[] = {
      // Escape sequences are dropped whole: the name after one starts a word.
      {"\x1b(Bkestrel joined", "<user> joined"},
      {"\x1b" "7kestrel", "<user>"},
      {"kes\x1b~trel", "<user>"},  // "~", the last final a two-byte sequence may have
      {"kes\xC2\x9F" "x\xC2\x9C" "trel", "<user>"},  // the last C1 control in UTF-8, a string
      {"saved in //", "saved in //"},  // a run of slashes to the line's end, no folder in it
      {"\xC2\x9B" "1mkestrel", "<user>"},
      {"\x9B" "1mkestrel", "<user>"},
      {"\x1b[1;31mkestrel\x1b[0m", "<user>"},
      // ... and ends one before it.
      {"kestrel\xC2\x9B" "1m here", "<user> here"},
      {"\xC2\x9B" "1mK\bE\bS\bT\bR\bE\bL\xC2\x9B" "1m here", "<user> here"},
      {"by kestrel\x1b" "7", "by <user>"},
      // A sequence's final byte goes with it, also where it is a name's first letter.
      {"(K\x1b[KESTREL\xC2\x9B" "1m here", "(<user> here"},
      {"x\x1b(KESTREL\x1b" "7", "xESTREL"},
      {"\x1b" "7kestre\x1bl", "kestre"},
      {"\x9B" "0mK\bE\bS\x1bT\bR\b\bE\bL\xC2\x9B" "1m here", "KESREL here"},
      // The bounds of each part of a sequence: intermediates from " " to "/", parameters from
      // "0" to "?", a two-byte form's final byte from "0".
      {"\x1b 0kestrel", "<user>"},
      {"\x1b/0kestrel", "<user>"},
      {"\x1b" "0kestrel", "<user>"},
      {"\x1b[?25lkestrel", "<user>"},
      {"\x1b[1 qkestrel", "<user>"},
      {"\x1b[0;1mkestrel", "<user>"},
      {"\x1b[1\x80kestrel", "?<user>"},  // 0x80, the first byte that ends a sequence before it
      {"\x1b[1\x7fkestrel", "estrel"},  // ... and DEL, the last that stays inside
      {"kes\x1b[\x80@trel", "kes?@trel"},  // 0x80 ends the sequence: "@" is printed, not its final
      // Inside a name: a sequence dropped whole leaves the name.
      {"kes\x1b]0;t\x07trel", "<user>"},
      {"kes\x1b]0;t\x1b\\trel", "<user>"},
      {"kes\xC2\x9D" "0;t\xC2\x9Ctrel", "<user>"},
      {"\x1b[31mK\x1b[0mestrel", "<user>"},
      {"kes\x1b[0mtrel", "<user>"},
      {"k\bke\bes\bst\btr\bre\bel\bl joined", "kkeessttrreell joined"},
      {"\bkestrel joined", "<user> joined"},  // a backspace at the line's start erases nothing
      {"/home/kes\x1b]2;x\x07trel/save.dat", "<home>/save.dat"},
      // Control bytes, one or many, are dropped; an escape takes the letter after it.
      {"kes\x01\x1btrel", "kesrel"},
      {"kes\x01\x02\x03\x7ftrel", "<user>"},
      {"kes\xC2\x85\xC2\x80trel", "<user>"},
      {"p\x01l\x02" "ayer1 here", "<user> here"},
      // ASCII with control bytes is never read as other letters, nor loses a byte.
      {"id A\x01" "B\x02" "C\x03 done", "id ABC done"},
      {"by kai\x01x\x02y", "by <user>xy"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b[1mkestrels \x1b(Bkestrel2", "kestrels kestrel2"},
      {"kestrel\x1b[0ms", "<user>s"},
      {"kes\x1b]0;t\x07trels", "kestrels"},
      {"kestrel \x1b]0;title", "<user> "},  // a string that never ends, to the line's end
      // An ESC that begins no terminator ends the string before it and begins a sequence.
      {"\x1b]0;build log\x1b[31mkestrel joined", "<user> joined"},
      {"\x1b]0;build log\x1b\\kestrel joined", "<user> joined"},
      {"\x1b]0;build log\x07kestrel joined", "<user> joined"},
      {"\x1b]0;build log\x1b[31mkestrels joined", "kestrels joined"},
      // UTF-16 in either byte order, any letter of any plane, zero bytes included.
      {Utf16le(u"by \u0100ris here"), "by <user> here"},
      {Utf16le(u"by \u0400\u0432\u0430"), "by <user>"},
      {"by " + Utf16le(u"\u5c71\u7530") + " here", "by <user> here"},
      {Utf16le(u"\u305f\u306a\u304b"), "<user>"},
      {Utf16le(u"\u5c71\u7530") + "x", "<user>x"},  // the line ends inside the unit after it
      // A string that never ends, its last byte the first of a two-byte terminator.
      {Utf16le(u"\u305f\u306a\u304b") + " \x1b]t\x1b", "<user> "},
      {Utf16le(u"\u305f\u306a\u304b") + " \x1b]t\xC2", "<user> "},
      {Utf16le(u"/home/\u5c71\u7530/save.dat"), "<home>/save.dat"},
      {Utf16le(u"/home/\u5c71\u7530/home/\u5c71\u7530/x"), "<home><home>/x"},  // side by side
      // A C1 control in UTF-16 parts words, as its byte does in 8-bit text: U+0080 to U+009F.
      {Utf16le(u"by \u0438\u0432\u0430\u043d\u0080 x"), "by <user>? x"},
      {Utf16le(u"\u009f\u0438\u0432\u0430\u043d"), ""},
      {Utf16be(u"\u0080\u5c71\u7530\u0080"), "?<user>?"},
      {Utf16le(u"\u0081\u5c71\u7530"), "?<user>"},
      // ... and 0x9F is also a C1 string's start in 8 bits, which a BEL later would end.
      {Utf16le(u"\u009f\u0100ris\u009f x\u0007"), "<user> x"},
      // An escape sequence parts words for UTF-16 as for 8-bit text, though its last byte or
      // its first (0x9B) is a word character in 8 bits.
      {"\x1b[0m" + Utf16le(u"\u5c71\u7530") + "\x07", "<user>"},
      {"\x1b(B" + Utf16be(u"\u0438\u0432\u0430\u043d") + " x", "<user> x"},
      {Utf16le(u"\u5c71\u7530") + "\x9b" "0m x", "<user> x"},
      {"by " + Utf16be(u"\u0100ris") + "\x1b[0m", "by <user>"},
      // ... and what stands before it from its own text, a UTF-16 name after it or not.
      {"connect 192.0.\x01" "2.250\x1b" "6" + Utf16le(u"\u5c71\u7530"), "connect <ipv4><user>"},
      // ... also one inside a C1 string that would take in the name, and so is not read as one.
      {Utf16be(u"\u009f\u0100ris") + "\x9b" "0m \x07", "<user> "},
      {Utf16be(u"saved by \u0438\u0432\u0430\u043d"), "saved by <user>"},
      // An escape byte and a zero byte are a mark read as UTF-16, with no letter before it.
      {std::string("\x1b\x00", 2) + Utf16be(u"\u0100ris") + " x", "<user> x"},
      {std::string("x\x1b\x00", 3) + Utf16le(u"\u0100ris") + " x", "x<user> x"},
      // A zero byte after a UTF-16 name with a sequence's introducer for the unit's other byte.
      {Utf16be(u"\u0100ris") + std::string("\x00\xC2\x9D" "0;t\x07 x", 9), "<user> x"},
      {Utf16be(u"\u0100ris") + std::string("\x00\xC3\x9D x", 5), "<user>\xC3\x9D x"},  // the unit after is Ã
      {Utf16be(u"/HOME/kestrel/x"), "<home>/x"},
      {"x\x01" + Utf16be(u"kestrel"), "x<user>"},
      {Utf16le(u"by KESTREL."), "by <user>."},
      {Utf16le(u"\U0002000B"), "<user>"},
      {Utf16le(u"\U00010000"), "<user>"},
      // A folder after a run of slashes, written in either form.
      {"x//opt/dravenholt/bin", "x/<install>/bin"},
      {"x//opt/\xE5\xB1\xB1\xE7\x94\xB0/bin", "x/<install>/bin"},
      {Utf16le(u"x//opt/\u5c71\u7530/bin"), "x/<install>/bin"},
      {Utf16be(u"x///opt/\u5c71\u7530/bin"), "x/<install>/bin"},
      {Utf16le(u"kestrels \u0100risx"), "kestrels risx"},
      // Read as UTF-16, the two bytes before are a Han character, which ends no Latin word.
      {"xy" + Utf16le(u"kestrel"), "xy<user>"},
      {Utf16le(u"\u0438\u0432\u0430\u043d\u0430"), "<user>0"},
      // A control byte beside it parts words as it does in 8-bit text, though it may be the
      // high byte of the next letter: the longer name goes too.
      {Utf16be(u"\u0438\u0432\u0430\u043d\u0430"), "<user>0"},
  };
  for (const Case &c : cases) {
    // From a copy of exactly its bytes, with no terminator after them, so that a reading that
    // looks one byte past the text's end is seen (by AddressSanitizer).
    const std::unique_ptr<char[]> exact(new char[c.in.size()]);
    std::memcpy(exact.get(), c.in.data(), c.in.size());
    EXPECT_EQ(ScrubText(std::string_view(exact.get(), c.in.size()), facts), c.out) << "input: " << c.in;
  }
}

struct Row {
  std::string in, out;
};

// Each row scrubbed from a copy of exactly its bytes, with no terminator after them, so that a
// reading that looks one byte past the text's end is seen (by AddressSanitizer).
void ExpectRows(const PrivateFacts &facts, const std::vector<Row> &rows) {
  for (const Row &row : rows) {
    const std::unique_ptr<char[]> exact(new char[row.in.size()]);
    std::memcpy(exact.get(), row.in.data(), row.in.size());
    EXPECT_EQ(ScrubText(std::string_view(exact.get(), row.in.size()), facts), row.out) << "input: " << row.in;
  }
}

PrivateFacts UnicodeFacts() {
  PrivateFacts facts;
  facts.user_names = {"kestrel", "\xE5\xB1\xB1\xE7\x94\xB0", "\xE0\xB8\xAA\xE0\xB8\xA1"};  // 山田, สม
  facts.computer_names = {"ravenbox"};
  facts.home_folders = {"/home/kestrel", "/home/\xE5\xB1\xB1\xE7\x94\xB0"};
  return facts;
}

// A name ends where Unicode says a word ends: punctuation, symbols, spaces, separators, format
// characters, control bytes, escape sequences and bytes that are not UTF-8 part words; letters,
// marks, digits and connectors of any script go on with it. A name of a script written without
// spaces needs no bound, and a neighbour of such a script ends a name of another.
TEST(ScrubText, WordBoundsByUnicode) {
  // What parts words, and how it is sent.
  const struct {
    std::string part, shown;
  } parts[] = {
      {"\xE2\x80\x9C", "\xE2\x80\x9C"},  // “ (Pi)
      {"\xE2\x80\x99", "\xE2\x80\x99"},  // ’ (Pf)
      {"\xC2\xAB", "\xC2\xAB"},          // « (Pi)
      {"\xE2\x80\x94", "\xE2\x80\x94"},  // — (Pd)
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},  // … (Po)
      {"\xC2\xA0", "\xC2\xA0"},          // no-break space (Zs)
      {"\xE2\x80\x83", "\xE2\x80\x83"},  // em space (Zs)
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},  // line separator (Zl)
      {"\xC2\xA9", "\xC2\xA9"},          // © (So)
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // € (Sc)
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // an emoji (So), four bytes
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // zero-width space (Cf)
      {"\xC2\xAD", "\xC2\xAD"},          // soft hyphen (Cf)
      {"\x01", ""},
      {"\x7f", ""},
      {"\xC2\x85", ""},                  // a C1 control in UTF-8
      {"\x1b[1m", ""},
      {"\x1b]0;t\x07", ""},
      {"\xFF", "?"},
      {"\xC3", "?"},                     // a character cut short
      {"\xE7\x94", "??"},
      {"\xE7\x94\xA8\xE6\x88\xB7", "\xE7\x94\xA8\xE6\x88\xB7"},  // 用户, Han
      {"\xE3\x81\x95\xE3\x82\x93", "\xE3\x81\x95\xE3\x82\x93"},  // さん, Hiragana
      {"\xE3\x83\xA6\xE3\x83\xBC", "\xE3\x83\xA6\xE3\x83\xBC"},  // ユー, Katakana and its long mark
      {"\xE0\xB8\x81", "\xE0\xB8\x81"},  // ก, Thai
      {"\xE0\xBA\x81", "\xE0\xBA\x81"},  // ກ, Lao
      {"\xE1\x9E\x80", "\xE1\x9E\x80"},  // ក, Khmer
      {"\xE1\x80\x80", "\xE1\x80\x80"},  // က, Myanmar
  };
  std::vector<Row> rows;
  for (const auto &p : parts) {
    rows.push_back({p.part + "kestrel", p.shown + "<user>"});
    rows.push_back({"kestrel" + p.part, "<user>" + p.shown});
    rows.push_back({"x" + p.part + "kestrel" + p.part + "y", "x" + p.shown + "<user>" + p.shown + "y"});
    rows.push_back({"at" + p.part + "/home/kestrel" + p.part, "at" + p.shown + "<home>" + p.shown});
  }
  // What goes on with a word: a letter, a mark, a digit or a connector of any script.
  for (const std::string &word : {std::string("\xC3\xA9"), std::string("\xCE\xA9"), std::string("\xCC\x81"),
                                  std::string("\xD9\xA3"), std::string("\xE2\x80\xBF"), std::string("s"),
                                  std::string("_"), std::string("7"), std::string("\xD0\xB6")}) {
    rows.push_back({"kestrel" + word, "kestrel" + word});
    // A mark belongs to the character before it: after a letter it goes on with its word.
    const std::string before = word == "\xCC\x81" ? "e" + word : word;
    rows.push_back({before + "kestrel", before + "kestrel"});
  }
  const std::vector<Row> cases = {
      {"Welcome, \xE2\x80\x9C" "kestrel\xE2\x80\x9D", "Welcome, \xE2\x80\x9C<user>\xE2\x80\x9D"},
      {"kestrel\xE2\x80\x99s save", "<user>\xE2\x80\x99s save"},
      {"\xC2\xAB" "kestrel\xC2\xBB", "\xC2\xAB<user>\xC2\xBB"},
      {"user\xC2\xA0kestrel", "user\xC2\xA0<user>"},
      {"kestrel\xE2\x80\x94joined", "<user>\xE2\x80\x94joined"},
      {"waiting for kestrel\xE2\x80\xA6", "waiting for <user>\xE2\x80\xA6"},
      {"host \xE2\x80\x9Cravenbox\xE2\x80\x9D", "host \xE2\x80\x9C<computer>\xE2\x80\x9D"},
      {"peer \xE2\x80\x9C" "192.168.1.20\xE2\x80\x9D", "peer \xE2\x80\x9C<ipv4>\xE2\x80\x9D"},
      {"connect 192.168.1.20\xC2\xA0ok", "connect <ipv4>\xC2\xA0ok"},
      {"connect 192.168.1.20\xC3\xA9", "connect 192.168.1.20\xC3\xA9"},  // a letter goes on with it
      {"\xC2\xAB" "account 76561198012345678\xC2\xBB", "\xC2\xAB" "account <player>\xC2\xBB"},
      {"\xE2\x80\x9Cpassword=x\xE2\x80\x9D", "\xE2\x80\x9Cpassword=<secret>"},
      // A CJK name in CJK text, where no space stands, and a Latin name in it.
      {"\xE5\xB1\xB1\xE7\x94\xB0\xE3\x81\x95\xE3\x82\x93\xE3\x81\x8C\xE3\x83\xAD\xE3\x82\xB0\xE3\x82\xA4\xE3\x83\xB3"
       "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F",
       "<user>\xE3\x81\x95\xE3\x82\x93\xE3\x81\x8C\xE3\x83\xAD\xE3\x82\xB0\xE3\x82\xA4\xE3\x83\xB3"
       "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F"},
      {"\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC\xE3\x80\x8C\xE5\xB1\xB1\xE7\x94\xB0\xE3\x80\x8D",
       "\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC\xE3\x80\x8C<user>\xE3\x80\x8D"},
      {"\xE7\x94\xA8\xE6\x88\xB7kestrel\xE7\x99\xBB\xE5\xBD\x95", "\xE7\x94\xA8\xE6\x88\xB7<user>\xE7\x99\xBB\xE5\xBD\x95"},
      {"\xE6\x9D\xB1\xE5\xB1\xB1\xE7\x94\xB0\xE4\xB8\xAD", "\xE6\x9D\xB1<user>\xE4\xB8\xAD"},  // 東山田中
      {"abc\xE5\xB1\xB1\xE7\x94\xB0" "def", "abc<user>def"},
      {"/home/\xE5\xB1\xB1\xE7\x94\xB0\xE3\x81\x95", "<home>\xE3\x81\x95"},
      // A Thai name in Thai text; Thai letters beside a Latin name.
      {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A",
       "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5<user>\xE0\xB8\x8A"},
      {"\xE0\xB8\xAA\xE0\xB8\xA7kestrel\xE0\xB8\x84", "\xE0\xB8\xAA\xE0\xB8\xA7<user>\xE0\xB8\x84"},
      // A mark or a joiner after a character that parts words parts them too; with nothing
      // before it, it belongs to no word.
      {"\xE2\x9D\xA4\xEF\xB8\x8F" "kestrel joined", "\xE2\x9D\xA4\xEF\xB8\x8F<user> joined"},  // ❤️
      {"\xE2\x9D\xA4kestrel joined", "\xE2\x9D\xA4<user> joined"},
      {"#\xEF\xB8\x8F\xE2\x83\xA3kestrel", "#\xEF\xB8\x8F\xE2\x83\xA3<user>"},  // #️⃣
      {"#\xE2\x83\xA3kestrel", "#\xE2\x83\xA3<user>"},
      {"\xF0\x9F\x98\x80\xCC\x81\xCC\x81kestrel", "\xF0\x9F\x98\x80\xCC\x81\xCC\x81<user>"},
      {"\xE2\x80\x9C\xE2\x80\x8Dkestrel", "\xE2\x80\x9C\xE2\x80\x8D<user>"},  // a joiner after “
      {"\xCC\x81kestrel", "\xCC\x81<user>"},
      {"e\xCC\x81\xCC\x81kestrel", "e\xCC\x81\xCC\x81kestrel"},
      {"\xE5\xB1\xB1\xE7\x94\xB0\xCC\x81kestrel", "<user>\xCC\x81<user>"},  // after 山田 as after 山田 alone
      // A character cut short is failed bytes, its continuation bytes none of the C1 controls
      // that open a string.
      {"x \xF0\x9F\x98 kes\x1b[0mtrel y", "x ??? <user> y"},
      {"x \xF0\x9F kes\x1b[0mtrel y", "x ?? <user> y"},
      {"x \xF0\x9F\x98\x80 kes\x1b[0mtrel y", "x \xF0\x9F\x98\x80 <user> y"},
      {"x \xE2\x82 kes\x1b[0mtrel y", "x ?? <user> y"},
      {"x \xF0\x90 kes\x1b[0mtrel y", "x ?? <user> y"},  // the lowest second byte after F0 is DCS's
      {"x \xE0\xA0 kes\x1b[0mtrel y", "x ?? <user> y"},
      {"x \xC3\x1b]0;kes\x07trel y", "x ?trel y"},
      // ... while an 8-bit APC that nothing cut short opens a string, dropped to its end.
      {"x \x9F kes\x1b[0mtrel y", "x trel y"},
      // The examples that keep a longer word.
      {"kestrels mykestrel <kestrel> kestrel_2", "kestrels mykestrel <kestrel> kestrel_2"},
      // Plain text leaves as it stands, byte for byte.
      {"it\xE2\x80\x99s \xE2\x80\x9Cquoted\xE2\x80\x9D Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80",
       "it\xE2\x80\x99s \xE2\x80\x9Cquoted\xE2\x80\x9D Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80"},
      // No Latin-1 byte pairs: bytes that are not UTF-8 are "?", the zero bytes dropped.
      {std::string("\xFF\x00\xFE\x00", 4), "??"},
      {std::string("a\xE9\x00" "b", 4), "a?b"},
  };
  rows.insert(rows.end(), cases.begin(), cases.end());
  ExpectRows(UnicodeFacts(), rows);
}

// A value that an escape sequence or a control byte splits is masked as it is sent; one whose
// first letter a sequence takes as its final byte is sent without that letter.
TEST(ScrubText, ValuesThroughSequences) {
  ExpectRows(PrivateFacts{}, {
      {"pass\x1b[1mword=hunter2secret", "password=<secret>"},
      {"pass\x01word=hunter2secret", "password=<secret>"},
      {"password=hun\x1b[1mter2secret end", "password=<secret> end"},
      {"192.168.\x1b[1m1.20", "<ipv4>"},
      {"192.168.\x01" "1.20", "<ipv4>"},
      {"at 2001:db8:\x1b[0m:5 now", "at <ipv6> now"},
      {"a.b@exa\x1b[1mmple.com", "<email>"},
      {"a.b@exa\x01mple.com", "<email>"},
      // Past a cut the domain goes on at the next byte: a blank there ends it.
      {"a.b@exa\x01m le.com", "a.b@exam le.com"},
      {"Bear\x1b[1mer abc.def x", "Bearer <secret> x"},
      {"Authori\x1b[0mzation: Basic x y", "Authorization: <secret>"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzd\x1b[0mWIiOjF9.abcdEFGH", "<secret>"},
      {"account 7656119\x1b[1m8012345678", "account <player>"},
      {"peer 12\x1b]0;t\x07" "34567 x", "peer <player> x"},
      {"code K7P\x1b[0mQ2Z", "code <room>"},
      {"ip 1x\x08" "0.0.2.1", "ip 1x0.0.2.1"},
      // A value whose first letter ends an escape sequence, reached through a C0 byte or not,
      // is sent without it; in UTF-16, after a sequence, it is read whole.
      {"\x1bp\x01" "assword=hunter2secret", "assword=hunter2secret"},
      {"\x1bpassword=hunter2secret", "assword=hunter2secret"},
      {"x \x1b\x01pass\x01word=hunter2secret", "x assword=hunter2secret"},
      {std::string("\x1btoken\x00: abcdef123456 x", 23), "oken: abcdef123456 x"},
      {"\x1b\x01" "bearer abcdef123456 x", "earer abcdef123456 x"},
      {"\x1b\x01" "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.abcdEFGH", "yJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.abcdEFGH"},
      {"\x1b\x01" "code K7PQ2Z", "ode K7PQ2Z"},
      {"\x1b\x01" "peer 1234567 x", "eer 1234567 x"},
      {"\x1b\x01" "account 76561198012345678", "ccount 76561198012345678"},
      {"\x1b\x01" "mypassword=hunter2", "ypassword=hunter2"},
      {Utf16le(u"log \u001bpassword=hunter2secret"), "log password=<secret>"},
      {"x \x1b[" + Utf16be(u"password=hunter2secret"), "x [password=<secret>"},
      {"x \xC2\x9B" + Utf16be(u"password=hunter2secret"), "x password=<secret>"},
      {"x \xC2\x9B" + Utf16be(u"mypassword=hunter2"), "x mypassword=hunter2"},
      // A sequence that is no value is dropped and the rest stays.
      {"\x1b[31mred\x1b[0m 1.2.3", "red 1.2.3"},
      {"Vulkan 1.3.250.1\x1b[0m", "Vulkan 1.3.250.1"},
  });
}

// Forms that once left because each reading of a line saw another text: the sent text is made
// first and every pass reads it alone. Each row with neighbours on both sides; scrubbing the
// result again changes nothing.
TEST(ScrubText, EveryPassReadsTheTextThatIsSent) {
  PrivateFacts facts;
  facts.user_names = {"kestrel", "\xE5\xB1\xB1\xE7\x94\xB0"};  // 山田
  facts.computer_names = {"ravenbox"};
  facts.install_folders = {"/srv/games/dvh"};
  const std::u16string yamada = u"\u5c71\u7530";
  const std::string folder = "/srv/games/dvh";
  std::string ten_folders, ten_masked, alternating, alternating_masked;
  for (int k = 0; k < 10; ++k) {
    ten_folders += folder;
    ten_masked += "<install>";
    alternating += "a@b.co" + folder + "/";
    alternating_masked += "<email><install>/";
  }
  const std::vector<Row> rows = {
      // Cursor moves that nothing replays.
      {"x pass\x08\x1b[Cword=hunter2secret y", "x password=<secret> y"},
      {"x Bear\x08\x1b[Cer hunter2secret y", "x Bearer <secret> y"},
      {"x kes\x08\x1b[4Gtrel y", "x <user> y"},
      {"x kes\x1b" "7\x08\x1b" "8trel y", "x <user> y"},
      {"x x kes\x1b[0mtrel\t\x08\x08X y", "x x <user>\tX y"},
      {"x kes\x1b[0mtrel\r\t y", "x <user>\t y"},
      {"x \x1b[5Dkestrel joined y", "x <user> joined y"},
      // What stood before an overwrite.
      {"x kes\x1b[0mtrel\rX y", "x <user>X y"},
      {"x pass\x1b[1mword=hunter2secret \rX y", "x password=<secret> X y"},
      // A label glued to an escape sequence.
      {"x \x1b[1mpassword=\x1b[0mhunter2secret\rDone y", "x password=<secret> y"},
      {"x \x1b[1mBearer \x1b[0mabcdefghijklmnop\rDone y", "x Bearer <secret> y"},
      {"x \x1b[31mpassword=\x1b[2Dhunter2secret y", "x password=<secret> y"},
      {"x \x1b[1mpeer \x1b[0m1234567\rDone y", "x peer <player>Done y"},
      {"x \x1b[1maccount \x1b[0m76561198012345678\rDone y", "x account <player>Done y"},
      // A value ends at a cut that a label follows.
      {"x secret=hunter2secret\x01\x01" "Bearer hunter2secretAB y", "x secret=<secret>Bearer <secret> y"},
      {"x secret=x\x01" "Bearer abcdefgh y", "x secret=<secret>Bearer <secret> y"},
      {"x Bearer\x1b[0m abcdefgh y", "x Bearer <secret> y"},
      {"x password=ab\x1b[0mpeer 1234567 y", "x password=<secret>peer <player> y"},
      // A network path ends at a cut that a label word follows.
      {"x \\\\srv\\f\x1b[0mpeer 1234567 y", "x <network-path>peer <player> y"},
      {"x \\\\srv\\f\x1b[0maccount 76561198012345678 y", "x <network-path>account <player> y"},
      {"x \\\\srv\\f\x1b[0mcode K7PQ2Z y", "x <network-path>code <room> y"},
      {"x \\\\srv\\f\x1b[0mpassword=hunter2 y", "x <network-path>password=<secret> y"},
      {"x \\\\srv\\f\x1b[0mBearer abcdefgh y", "x <network-path>Bearer <secret> y"},
      {"x \\\\srv\\f\x1b[0mPeer 1234567 y", "x <network-path>"},  // "peer " is a label in lower case only
      {"x \\\\srv\x01peer 1234567 y", "x <network-path>peer <player> y"},
      {"x \\\\srv\x01token: abcdef123456 y", "x <network-path>token: <secret> y"},
      // A mask bounds the next word, which the next round reads.
      {"x kes\x1btrel" + Utf16le(u"ravenbox") + " y", "x kesrel<computer> y"},
      {"x " + Utf16le(yamada + u"Bearer hunter2secret") + " y", "x <user>Bearer <secret> y"},
      {"x a@b.co/srv/games/dvh/data y", "x <email><install>/data y"},
      {"x ravenbox/srv/games/dvh/x y", "x <computer><install>/x y"},
      {"x a@b.co/home/kai/data y", "x <email><home>/data y"},  // a profile path glued after a mask
      {"x ravenbox/var/home/kai/x y", "x <computer><home>/x y"},
      {"x a@b.co/Users/kai/x y", "x <email><home>/x y"},
      {"x " + alternating + " y", "x " + alternating_masked + " y"},
      // A string sequence's text is not sent.
      {"x ,rav\x1b]0;x\x07" "enbox y", "x ,<computer> y"},
      {"x \x1b]0;kestrel\x07 y", "x  y"},
      // Nothing masked across an overwrite.
      {"x a kestrel b\rc kestrel d y", "x a <user> bc <user> d y"},
      // A control or a sequence inside a value, a colour code inside a name.
      {"x password=hun\x01ter2secret y", "x password=<secret> y"},
      {"x Bearer abcdefgh\x1b[0mijklmnop y", "x Bearer <secret> y"},
      {"x connect 192.0.\x1b[1m2.10:80 y", "x connect <ipv4>:80 y"},
      {"x mail kai.smith@exam\x1b[0mple.com y", "x mail <email> y"},
      {"x MUKZ@\x1b(Bqjx.jq@xq.qj y", "x MUKZ@<email> y"},  // the next address's local part
      {"x \\\\srv\x1b[0mAuthorization: Basic qjxq y", "x <network-path>Authorization: <secret>"},
      {"x /var/h\x1b[0mome/kai/x y", "x <home>/x y"},
      {"x kes\x1b[31mtrel y", "x <user> y"},
      {"x rav\x1b[1;31menbox\x1b[0m y", "x <computer> y"},
      // Ten copies of a folder in a row.
      {"x " + ten_folders + " y", "x " + ten_masked + " y"},
      // UTF-16 beside CJK text: its ASCII reads as letters; other units leave the bytes the
      // first step leaves of them, and a value glued to those bytes is not found.
      {"\xE7\x94\xA8\xE6\x88\xB7" + Utf16le(u"kestrel") + "\xE7\x99\xBB", "\xE7\x94\xA8\xE6\x88\xB7<user>\xE7\x99\xBB"},
      {"x " + Utf16le(u"\u7528\u6237 kestrel \u767b") + " y", "x (u7b <user> {v y"},
      {"x " + Utf16le(yamada + u" password=hunter2secret") + " y", "x <user> password=<secret> y"},
      {"x " + Utf16le(u"\u7528\u6237password=hunter2secret") + " y", "x (u7bpassword=<secret> y"},
      {"x " + Utf16be(yamada) + " y", "x <user> y"},
      // What the docs say is sent as its bytes read.
      {"x kesX\x08trel y", "x kesXtrel y"},
      {"x \x1b[password=hunter2 y", "x assword=hunter2 y"},
      {"x \x1b" "Bearer abcdefgh y", "x earer abcdefgh y"},
  };
  ExpectRows(facts, rows);
  for (const Row &row : rows) EXPECT_EQ(ScrubText(row.out, facts), row.out) << "again: " << row.out;
}

// A replacement bounds the next find of the same pass: a folder written 10,000 times in a row
// is masked in one pass of the folders, and a name after a folder's replacement in one of the
// names.
TEST(ScrubText, AReplacementBoundsTheNextFindOfItsPass) {
  PrivateFacts facts;
  facts.install_folders = {"/srv/games/dvh"};
  facts.user_names = {"-kestrel"};
  const dvh::scrub::PrivateStrings known = dvh::scrub::PrivateStringsOf(facts);
  std::string folders, masked, out;
  for (int k = 0; k < 10000; ++k) {
    folders += "/srv/games/dvh";
    masked += "<install>";
  }
  ASSERT_TRUE(dvh::scrub::ReplaceFolders(folders, known, out));
  EXPECT_TRUE(out == masked);
  ASSERT_TRUE(dvh::scrub::ReplaceName("x -kestrel-kestrel-kestrel", known.names[0], out));
  EXPECT_EQ(out, "x <user><user><user>");
  // A name that ends or begins with punctuation, which a shorter one beside it bounds once
  // masked: the names go round again.
  PrivateFacts ends, begins;
  ends.user_names = {"jo,", "al"};
  begins.user_names = {",ed", "al"};
  EXPECT_EQ(ScrubText("x jo,al y", ends), "x <user><user> y");
  EXPECT_EQ(ScrubText("x al,ed y", begins), "x <user><user> y");
  // A computer named as a version word: once the name is masked, the address after it is no
  // version number, and the addresses go round again.
  PrivateFacts build;
  build.computer_names = {"build"};
  EXPECT_EQ(ScrubText("host build 10.0.0.5 up", build), "host <computer> <ipv4> up");
  EXPECT_EQ(ScrubText("host build (10.0.0.5) up", build), "host <computer> (<ipv4>) up");
}

// A network path at the line's start reads no byte before the line (a backslash there would
// make it look like the inside of a run of them).
TEST(ScrubText, ANetworkPathAtTheStartReadsNothingBeforeIt) {
  const std::string buffer = "\\\\\\srv\\share\\f.txt";
  EXPECT_EQ(ScrubText(std::string_view(buffer).substr(1), PrivateFacts{}), "<network-path>\\f.txt");
  const std::string cut = "\\\\\x1b[0m\\srv\\share\\f.txt";
  EXPECT_EQ(ScrubText(std::string_view(cut).substr(1), PrivateFacts{}), "<network-path>\\f.txt");
}

// String sequences leave nothing of their text; a name split by a control byte is the name,
// and the longer of two private strings wins.
TEST(ScrubText, WhatTheSentTextHoldsIsMasked) {
  ExpectRows(UnicodeFacts(), {
      {"\x1b]0;kes\x07trel kes\x07trel", "trel <user>"},
      {"\x1b]0;kes\x07trel kestrel", "trel <user>"},
      {"\x1b]0;kes\x07trel", "trel"},
      {"\x1b]0;kes\x07trel rav\x07" "enbox", "trel <computer>"},
      {"\x1b]0;kes\x07trel ravenboxes", "trel ravenboxes"},
      {"\x98kes\x1atrel rav\x18" "enbox", "trel <computer>"},
      {"\x98kes\x1atrel", "trel"},
      {"\x98/home/\x9c\\rav\x18" "enbox", "\\<computer>"},
      {"\x98/home/\x9c\\ravenbox", "\\<computer>"},
      {"\x98/home/\x9c\\ravenboxes", "\\ravenboxes"},
  });
  // A name inside the computer's name, the computer's name split by a control byte.
  PrivateFacts rig;
  rig.user_names = {"kai"};
  rig.computer_names = {"kai-gaming-rig"};
  ExpectRows(rig, {
      {"host kai-gaming-r\x01ig up", "host <computer> up"},
      {std::string("host kai-gaming-r\x00ig up", 23), "host <computer> up"},
      {"host kai-gaming-r\rig up", "host <computer> up"},
      {"host kai-gaming-r\x7fig up", "host <computer> up"},
      {"host kai\x01-gaming-rig up", "host <computer> up"},
      {"host kai-gaming-rig up", "host <computer> up"},
      {"host kai-gaming-r\x01igs up", "host <user>-gaming-rigs up"},
      {Utf16le(u"host kai-gaming-r\u0001ig up"), "host <computer> up"},
      {Utf16le(u"host kai-gaming-r") + "\x01" + Utf16le(u"ig up"), "host <computer> up"},
      {Utf16le(u"host kai-gaming-r") + std::string(2, '\0') + Utf16le(u"ig up"), "host <computer> up"},
  });
  PrivateFacts desk;
  desk.user_names = {"kestrel"};
  desk.computer_names = {"kestrel-desktop"};
  ExpectRows(desk, {
      {"on kestrel-desk\x01top now", "on <computer> now"},
      {"on kestrel-desktop now", "on <computer> now"},
      {"on kestrel-desk\x01tops now", "on <user>-desktops now"},
  });
  // Values split by a zero byte, after an escape, inside a string sequence.
  PrivateFacts both;
  both.user_names = {"kestrel", "kai"};
  ExpectRows(both, {
      {std::string("a@b.co\0a@b.co", 13), "<email><email>"},
      {"\x1b" "192.168.1.20\x1bP", "<ipv4>"},
      {"\x1bPsecret=kestrel\x98", ""},
      {"kai\x1bPBearer kai 0m", "<user>"},
  });
}

// A string sequence (7-bit, 8-bit and UTF-8 introducers) is dropped with its text up to its
// terminator; an escape sequence takes its final byte, a letter too.
TEST(ScrubText, ASequenceIsDroppedWithItsText) {
  PrivateFacts facts = UnicodeFacts();
  ExpectRows(facts, {
      {"x \x1bPkestrel\x1b\\ y", "x  y"},
      {"x \x1bXkestrel\x1b\\ y", "x  y"},
      {"x \x1b_kestrel\x1b\\ y", "x  y"},
      {"x \x1b^kestrel\x1b\\ y", "x  y"},
      {"x \x1b]kestrel\x07 y", "x  y"},
      {"x \x90kestrel\x9c y", "x  y"},
      {"x \xC2\x90kestrel\xC2\x9C y", "x  y"},
      {"x \x1bPravenbox\x1b\\ y", "x  y"},
      {"\x1bPkestrel", ""},
      {"\x1bXkestrel", ""},
      {"x \x1bP kestrel\x1b\\ y", "x  y"},
      {"x \x1bPkestrels\x1b\\ y", "x  y"},
      {"x \x1bPmykestrel\x1b\\ y", "x  y"},
      {"x \x1bPkes\x1b\\trel y", "x trel y"},
      // The final byte of an escape sequence, reached through a C0 byte or not.
      {"\x1b\x01kestrel joined", "estrel joined"},
      {"\x1bkestrel joined", "estrel joined"},
      {"\x1b\x01kestrels joined", "estrels joined"},
  });
  ExpectRows(PrivateFacts{}, {
      {"x \x1bPpassword=hunter2\x1b\\ y", "x  y"},
      {"x \x1bP192.168.1.20\x1b\\ y", "x  y"},
      {"x \x90" "192.168.1.20\x9c y", "x  y"},
      {"x \x1bP1192.168.1.20\x1b\\ y", "x  y"},
      // Values inside strings go with them.
      {"\xC2\x90" "Bearer abcdef0123456789\xC2\x9C\xE2\x80\x9D\xC2\x90" "Bearer abcdef0123456789\xC2\x9C",
       "\xE2\x80\x9D"},
      {"\x1bP" "Bearer abcdef0123456789\x1b\\x\x1bP" "Bearer abcdef0123456789\x1b\\", "x"},
  });
}

// Nothing is replayed as a terminal would: backspaces, cursor moves and carriage returns are
// dropped, and the bytes around them are sent as they read.
TEST(ScrubText, NothingIsReplayedAsATerminalWould) {
  ExpectRows(UnicodeFacts(), {
      {"by kesXrel\x08\x08\x08\x08t here", "by kesXrelt here"},
      {"by kesXrel\x08\x08\x08t here", "by kesXrelt here"},
      {"by kesXrel\x08\x08\x08\x08\x08t here", "by kesXrelt here"},
      {"by kesX\x1b[Dtrel here", "by kesXtrel here"},
      {"by kesX\x1b[1Dtrel here", "by kesXtrel here"},
      {"by kesX\x1b[0Dtrel here", "by kesXtrel here"},
      {"by kesXY\x1b[2Dtrel here", "by kesXYtrel here"},
      {"by kesX\x1b[2Dtrel here", "by kesXtrel here"},
      {"by kesX\xC2\x9B" "Dtrel here", "by kesXtrel here"},
      {"kes\x1b[0mtrel\x08", "<user>"},
      {"kes\x1b[0mtrel\x1b[0m\xC3\xA9", "<user>\xC3\xA9"},  // a sequence before a letter parts words
      {"kes\x1b[0mtrel\xC3\xA9", "kestrel\xC3\xA9"},
      {"kes\x1b[0mtrel\x08s", "<user>s"},
      {"xxxxxxx\rkestrel", "xxxxxxx<user>"},
      {"XXXtrel\rkes", "XXXtrelkes"},  // "kes" printed over "XXX" at the line's start
      {"XXXtrel\r kes", "XXXtrel kes"},
      {"XXXtrel\r\x1b[0mkes", "XXXtrelkes"},  // a colour code moves nothing: "XXX" is not struck
      // What a terminal would print over is sent as its bytes read.
      {"saved by xyz\rkes\x01trelx\x08-y", "saved by xyzkestrelx-y"},
      {"saved by xyz\rkes\x01trelx\x08y", "saved by xyzkestrelxy"},
      {"ravenbox\rkestrel", "<computer><user>"},
  });
}

// A private string in UTF-16, either byte order, whatever stands before, between its units or
// after it, one or several on a line.
TEST(ScrubText, Utf16WhereverItStands) {
  PrivateFacts facts = UnicodeFacts();
  const std::u16string yamada = u"\u5c71\u7530";
  ExpectRows(facts, {
      {"\xE9" + Utf16be(u"/home/" + yamada) + " " + Utf16le(yamada), "?<home> <user>"},
      {Utf16le(u"\u00e9") + Utf16le(yamada), "?<user>"},
      {"x \xC2\x85" + Utf16le(yamada) + " y", "x <user> y"},
      {Utf16le(u"\u5c71") + "\x01" + Utf16le(u"\u7530"), "<user>"},
      {Utf16be(u"k") + "\x02\x03" + Utf16be(u"estrel"), "<user>"},
      {Utf16le(u"kest") + "\x7f" + Utf16le(u"rel") + " x", "<user> x"},
      // A control written as a UTF-16 unit between two units hides the name no more than a
      // control byte does; a letter there is part of another word.
      {Utf16be(u"\u5c71") + std::string("\x00\x01", 2) + Utf16be(u"\u7530"), "<user>"},
      {Utf16le(u"\u5c71") + std::string("\x01\x00", 2) + Utf16le(u"\u7530"), "<user>"},
      {Utf16le(u"kes") + std::string(2, '\0') + Utf16le(u"trel") + " x", "<user> x"},
      {Utf16le(u"kes") + "\x01" + std::string(2, '\0') + Utf16le(u"trel") + " x", "<user> x"},
      {Utf16le(u"kes") + "\x01" + std::string(2, '\0'), "kes"},  // controls to the line's end
      {Utf16be(u"kes") + "\x01" + std::string(3, '\0') + Utf16be(u"trel") + " x", "<user> x"},
      // A mark belongs to the character before it: read as UTF-16 the escape byte and the zero
      // byte before a name are a mark with none before it.
      {std::string("\x1b\x00", 2) + Utf16be(u"kestrel") + " x", "<user> x"},
      {std::string("\x1b\x00", 2) + Utf16be(u"\u00e9kestrel") + " x", "?<user> x"},
      {std::string("\x1b\x00", 2) + Utf16be(u"\u00c4risx") + " x", "?risx x"},  // Ärisx
      {Utf16be(u"kes\u007f\u001btrel x"), "<user> x"},
      {Utf16be(u"\u5c71\u0041\u7530"), "\\qAu0"},
      // Two and three on a line, each after a stray byte, a UTF-8 character, a C1 control or an
      // invalid byte.
      {"\x01" + Utf16le(u"kestrel") + "\xC3\xA9" + Utf16le(yamada), "<user>\xC3\xA9<user>"},
      {"\xFF" + Utf16be(u"kestrel") + "\xC2\x85" + Utf16be(yamada), "?<user><user>"},
      {"\x01" + Utf16le(yamada) + "\xE2\x80\x9C" + Utf16le(u"kestrel") + "\xFF" + Utf16be(u"/home/kestrel"),
       "<user>\xE2\x80\x9C<user>?<home>"},
      {"\xC2\x85" + Utf16be(yamada) + "\x9B" + Utf16le(yamada) + "\xE7\x94" + Utf16le(u"kestrel") + " end",
       "<user>\\0u?\?<user> end"},
      {"\xE5\xB1" + Utf16le(u"kestrel") + "\xC3" + Utf16le(u"kestrel") + "\xE2\x80" + Utf16be(u"kestrel"),
       "?" "?<user>?<user>?" "?<user>"},
      // UTF-16 punctuation and Han text around them (only private strings are read as UTF-16).
      {Utf16le(u"\u201ckestrel\u201d \u7528\u6237kestrel\u767b"), " <user>  (u7b<user>{v"},
      // A longer word in UTF-16 stays; a letter whose byte is not UTF-8 in 8 bits parts it.
      {Utf16le(u"kestrels kestrel\u00e9"), "kestrels <user>?"},
  });
  // A name written with an upper-case first letter, in UTF-16, against the fact in lower case.
  PrivateFacts jose;
  jose.user_names = {"jos\xC3\xA9"};
  ExpectRows(jose, {
      {Utf16le(u"by Jos\u00e9 here"), "by <user> here"},
      {Utf16be(u"by Jos\u00e9 here"), "by <user> here"},
      {Utf16le(u"by jos\u00e9 here"), "by <user> here"},
      {Utf16le(u"by Jos\u00e9s here"), "by <user>s here"},
  });
  // A name of one character: only beside UTF-16 text of Latin letters is it read as UTF-16,
  // never in text whose two bytes happen to be its code unit ("q\" is U+5C71 in UTF-16LE).
  PrivateFacts one;
  one.user_names = {"\xE5\xB1\xB1"};
  ExpectRows(one, {
      {"path q\\ x", "path q\\ x"},
      {"a\\qb q\\q\\", "a\\qb q\\q\\"},
      {Utf16le(u"by \u5c71 here"), "by <user> here"},
      {Utf16be(u"by \u5c71"), "by <user>"},
      {Utf16le(u"\u5c71\u7530"), "q\\0u"},
  });
}

// A log excerpt as the program writes it, with a player's folders, names, tokens and
// addresses planted in it, against its reviewed scrubbed form.
TEST(ScrubText, GameLogExcerptMatchesItsReviewedForm) {
  PrivateFacts facts;
  facts.user_names = {"kai"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt"};
  const std::string excerpt = ReadFixture("game_log_excerpt.txt");
  ASSERT_FALSE(excerpt.empty());
  EXPECT_EQ(ScrubText(excerpt, facts), ReadFixture("game_log_excerpt.scrubbed.txt"));
}

// Every masker's edge cases pieced together in 1500 lines, against the scrubber's output as it
// was before its passes were made fast (written then, and changed since only where a fault in a
// masker was fixed): the fast passes give the same bytes.
TEST(ScrubText, MixedLogMatchesItsRecordedForm) {
  const std::string log = scrub_test::MixedLog(ReadFixture("game_log_excerpt.txt"), 1500);
  const std::string expected = ReadFixture("scrub_mix.scrubbed.txt");
  ASSERT_FALSE(expected.empty());
  const std::string scrubbed = ScrubText(log, scrub_test::MixFacts());
  // The first line that differs, not the whole text.
  std::size_t line = 1, at = 0, start = 0;
  for (; at < scrubbed.size() && at < expected.size() && scrubbed[at] == expected[at]; ++at)
    if (scrubbed[at] == '\n') ++line, start = at + 1;
  EXPECT_TRUE(scrubbed == expected) << "line " << line << " differs: "
                                    << scrubbed.substr(start, scrubbed.find('\n', start) - start)
                                    << "\nrecorded: "
                                    << expected.substr(start, expected.find('\n', start) - start);
}

// The sent text is made from the line's tokens: they follow each other without a gap or an
// overlap and end where the line ends, whatever is cut short in it, and each byte of a cut
// character's tail is a failed byte of one byte, never the start of a sequence.
TEST(ScrubTokens, TokensCoverTheLineByteAfterByte) {
  using dvh::scrub::kCutTail;
  using dvh::scrub::Token;
  using dvh::scrub::TokenKind;
  const std::string lines[] = {
      "plain text",
      "x \xf0\x9f\x98 kes\x1b[0mtrel y",
      "cut at the end \xe2\x82",
      "\xf0\x9f\x98",
      "\xc3",
      "two cut \xf0\x9f \xe2\x82 tails",
      "\x1b]0;unended osc",
      "\xc2\x9b" "31mkestrel \xc2\x90" "dcs\x1b\\ done",
      "\x9b" "1m\x98sos\x9c \xff\xfe bytes",
      std::string("nul \0 inside", 12),
  };
  std::vector<Token> tokens;
  for (const std::string &line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    dvh::scrub::Tokenize(line, tokens);
    std::uint32_t at = 0;
    for (const Token &t : tokens) {
      ASSERT_EQ(t.begin, at);
      ASSERT_GT(t.end, t.begin);
      if (t.cp & kCutTail) {
        EXPECT_EQ(t.kind, TokenKind::kFailed);
        EXPECT_EQ(t.end, t.begin + 1);
      }
      at = t.end;
    }
    EXPECT_EQ(at, line.size());
  }
}

// A UTF-16 name cut by the line's end after a control: the search reads no byte past the line
// (each line in a buffer of its own size, which the address sanitizer guards).
TEST(ScrubText, AUtf16NameCutByTheLineEndAfterAControlIsReadNoFurther) {
  PrivateFacts facts;
  facts.user_names = {"kai"};
  const struct {
    std::string in, out;
  } rows[] = {{std::string("k\0\x01", 3), "k"},
              {std::string("x\0k\0\x01\x01", 6), "xk"},
              {std::string("\0k\0a\x01", 5), "ka"},
              {std::string("k\0a\0\x01\x01i\0", 8), "<user>"}};
  for (const auto &row : rows) {
    const auto bytes = std::make_unique<char[]>(row.in.size());
    std::memcpy(bytes.get(), row.in.data(), row.in.size());
    EXPECT_EQ(ScrubText(std::string_view(bytes.get(), row.in.size()), facts), row.out);
  }
}

// An empty bearer token at the line's end is marked once; one inside a string sequence goes
// with it.
TEST(ScrubText, AnEmptyValueAtTheLineEndIsMarkedOnce) {
  ExpectRows(UnicodeFacts(), {
      {"\x1b[1mBearer ", "Bearer <secret>"},
      {"\x1b]Bearer ", ""},
      {"x \x1b]Bearer ", "x "},
      {"account \x9d\rBearer \x9d=hunter2", "account "},
  });
}

}  // namespace

// A profile path glued to the install folder, again and again: each link is found only once the
// one before is masked, a round each. The rounds are bounded; a chain that still changes when
// they run out is not sent from a blank before its last change on, so that no link leaves and
// scrubbing the result again changes nothing.
TEST(ScrubText, AChainLongerThanTheRoundsIsRemoved) {
  PrivateFacts facts;
  facts.install_folders = {"/srv/games/dvh"};
  facts.user_names = {"kestrel"};
  const auto links = [](int n) {
    std::string chain;
    for (int k = 0; k < n; ++k) chain += "/home/kai/srv/games/dvh";
    return chain;
  };
  std::string masked;
  for (int k = 0; k < 15; ++k) masked += "<home><install>";
  const std::vector<Row> rows = {
      // 15 links take the last of the 16 rounds; 16 would need one more.
      {"x " + links(15) + " y", "x " + masked + " y"},
      {"x " + links(16) + " y", "x <removed>"},
      // An address glued before the chain starts it at its own pass: 15 links then need one
      // pass past the last round.
      {"x a@b.co" + links(15) + " y", "x <removed>"},
      {"x " + links(17) + " y", "x <removed>"},
      {"kestrel a,b (" + links(10000) + " y", "<user> a,b <removed>"},
      {"x\t" + links(10000), "x\t<removed>"},
      {links(17) + " y", "<removed>"},
      {"x kes\x1b[0mtrel " + links(17) + " y", "x <user> <removed>"},
      {"x Bearer " + links(17) + " y", "x Bearer <secret> y"},
  };
  ExpectRows(facts, rows);
  for (const Row &row : rows) {
    EXPECT_EQ(ScrubText(row.out, facts), row.out) << "again: " << row.out;
    EXPECT_EQ(row.out.find("games"), std::string::npos);
    EXPECT_EQ(row.out.find("kai"), std::string::npos);
  }
  // Where a fact would mask the placeholder after what is kept, the placeholder is all; where
  // it would mask that too, nothing is sent.
  PrivateFacts before = facts, within = facts;
  before.user_names = {"x <removed"};
  within.user_names = {"removed>"};
  EXPECT_EQ(ScrubText("x " + links(17) + " y", before), "<removed>");
  EXPECT_EQ(ScrubText("<removed>", before), "<removed>");
  EXPECT_EQ(ScrubText("x " + links(17) + " y", within), "");
}
