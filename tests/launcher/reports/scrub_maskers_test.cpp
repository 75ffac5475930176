/*
 * Checks the text maskers behind scrub_maskers.h against tables of input and expected output.
 * ExpectTable drives a masker's two forms over the same rows, so a difference between the
 * returning form and the working form fails the row that shows it. The helpers that report
 * offsets, lengths or yes/no answers (PathEnd, NameEnd, FindText, Ipv4Size, IsIpv6,
 * ValueAfterName) are compared directly instead. Many rows come in near pairs, one just inside a
 * rule and one just outside it, so changing a rule means looking at both sides.
 */
#include "scrub_maskers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace dvh::scrub;

// One row of a table. A row whose `in` equals `out` states that the masker must leave that text
// alone, and such a row is what permits the working form to return false.
struct Case {
  std::string in, out;
};

// Both forms of a masker: the one that returns the text, and the working form, which may leave
// its output alone only when the text stays as it is.
void ExpectTable(const char *name, const std::function<std::string(std::string_view)> &masker,
                 const std::function<bool(std::string_view, std::string &)> &working,
                 std::initializer_list<Case> cases) {
  for (const Case &c : cases) {
    // Each form reads a copy of exactly the row's bytes, with no terminator after them, so that
    // a look one byte past the text's end is seen (by AddressSanitizer).
    const std::unique_ptr<char[]> exact(new char[c.in.size()]);
    std::memcpy(exact.get(), c.in.data(), c.in.size());
    // The view points into `exact`, which therefore has to live until both forms have run. Passing
    // `c.in` itself would hide an overread, since a std::string keeps a terminator after its last
    // byte.
    const std::string_view in(exact.get(), c.in.size());
    EXPECT_EQ(masker(in), c.out) << name << " of: " << c.in;
    // The marker is there for both outcomes. A working form that returns true must replace the old
    // content, because appending would give "stale<home>" and fail. One that returns false must
    // leave the marker as it was.
    std::string out = "stale";
    // True with an unchanged text is accepted as long as `out` holds that text. False is accepted
    // only where the row expects no change, so a masker can't report "nothing to do" on text it
    // should have masked.
    if (working(in, out))
      EXPECT_EQ(out, c.out) << name << " (working form) of: " << c.in;
    else
      EXPECT_TRUE(out == "stale" && c.in == c.out) << name << " (working form) of: " << c.in;
  }
}

TEST(ScrubMaskers, PathEnd) {
  struct End {
    std::string text;
    // Byte offsets into `text`. `start` lies just past the root (3 for "C:\", 1 for "/"), and
    // `end` is one past the path's last byte. In "C:\a.txt, see D:\b.txt" the name takes bytes 3
    // to 7, so the end is 8, where the comma stands.
    std::size_t start, end;
  } cases[] = {
      {"C:\\Program Files (x86)\\Steam\\x", 3, 30},
      {"C:\\a.txt, see D:\\b.txt", 3, 8},
      {"C:\\a.txt: done", 3, 8},
      {"C:\\my file.txt was not found", 3, 28},
      {"C:\\x|y", 3, 4},
      {"/mnt/a; /mnt/b", 1, 6},       // a second path after a blank
      {"/mnt/a, next/b", 1, 14},      // the slash follows a word: still this path
      {"/mnt/a, nothing", 1, 6},      // no slash before the end
  };
  // A blank alone doesn't end a path, since folder names contain blanks. The price is the row
  // "C:\my file.txt was not found", where the path runs to the end of the text at 28.
  for (const End &c : cases) EXPECT_EQ(PathEnd(c.text, c.start), c.end) << c.text;
  // The blank belongs to the name: "kai smith" is nine bytes, and the backslash at offset 9 stops
  // it.
  EXPECT_EQ(NameEnd("kai smith\\Documents", 0), 9u);
}

// The drive form ignores case and accepts doubled or mixed separators, while the POSIX form is
// exact: "/Users/kai" is replaced and "/users/kai" is not. They also differ on a missing user
// name, as "C:\Users\" becomes <home> but "/home/" stays. A network path keeps its last component
// along with the separators before it, so a doubled backslash before f.txt survives. Backslashes
// right after a word byte or after an earlier mask such as <home> don't start a network path.
TEST(ScrubMaskers, ProfilePaths) {
  ExpectTable("ReplaceProfilePaths", ReplaceProfilePaths, ReplaceProfilePathsInto,
              {
                  {"C:\\Users\\kai\\Documents\\x.txt", "<home>\\Documents\\x.txt"},
                  {"c:/USERS//kai", "<home>"},
                  {"C:\\Users", "C:\\Users"},
                  {"C:\\Users\\", "<home>"},
                  {"xC:\\Users\\kai", "xC:\\Users\\kai"},
                  {"D:\\Users\\kai smith\\x", "<home>\\x"},
                  {"see /home/kai/.config", "see <home>/.config"},
                  {"/run/media/kai/USB/x", "<home>/USB/x"},
                  {"/var/home/kai/x", "<home>/x"},
                  {"/Users/kai", "<home>"},
                  {"/media/kai/disk", "<home>/disk"},
                  {"/users/kai", "/users/kai"},
                  {"a/home/kai", "a/home/kai"},
                  {"./home/kai", "./home/kai"},
                  {"/home/", "/home/"},
                  {"\\\\srv\\share\\dir\\f.txt", "<network-path>\\f.txt"},
                  {"\\\\srv", "<network-path>"},
                  {"\\\\srv\\share", "<network-path>"},
                  {"\\\\\\srv\\share\\f", "<network-path>\\f"},
                  {"<home>\\\\srv\\share\\f", "<home>\\\\srv\\share\\f"},
                  {"<install>\\\\srv\\share\\f", "<install>\\\\srv\\share\\f"},
                  {"a\\\\srv\\share\\f", "a\\\\srv\\share\\f"},
                  // Two backslashes before a blank begin no network path: a server's name
                  // begins with a word byte.
                  {"split on \\\\ and go", "split on \\\\ and go"},
                  {"split on \\\\\tgo", "split on \\\\\tgo"},
                  // A network path after Unicode punctuation.
                  {"at \xE2\x80\x9C\\\\srv\\share\\f", "at \xE2\x80\x9C<network-path>\\f"},
                  {"open \\\\srv\\s\\d\\\\f.txt now", "open <network-path>\\\\f.txt now"},
              });
}

// Everything up to the last component becomes <folder>, and that component stays readable with the
// separator that stood before it: "/mnt\x/y" gives "<folder>/y". A trailing separator is dropped
// first, so "/mnt/x/" gives "<folder>/x". System folders are exempt by their whole first name,
// which is why "C:\Windows\System32" stays and "C:\WindowsApps" doesn't. A lone "/data" has no
// folder to hide and is kept, unlike "C:\Games".
TEST(ScrubMaskers, LocalFolders) {
  ExpectTable("ReplaceLocalFolders", ReplaceLocalFolders, ReplaceLocalFoldersInto,
              {
                  {"C:\\Games\\Foo\\x.exe", "<folder>\\x.exe"},
                  {"C:\\Games", "<folder>\\Games"},
                  {"C:\\", "<folder>\\"},
                  {"C:\\my file.txt was not found", "<folder>\\my file.txt was not found"},
                  {"C:\\Windows\\System32\\x.dll", "C:\\Windows\\System32\\x.dll"},
                  {"D:\\Program Files (x86)\\Steam\\x", "D:\\Program Files (x86)\\Steam\\x"},
                  {"c:\\programdata\\x", "c:\\programdata\\x"},
                  {"C:\\WindowsApps\\x", "<folder>\\x"},
                  {"/mnt/data/x.iso", "<folder>/x.iso"},
                  // Backslashes after a POSIX first folder, as a Windows tool writes them.
                  {"/mnt\\backup\\projects\\x.iso", "<folder>\\x.iso"},
                  {"see /mnt\\x\\", "see <folder>\\x"},
                  {"/mnt\\x/y", "<folder>/y"},
                  {"/usr\\lib\\x.so", "/usr\\lib\\x.so"},
                  {"/data\\", "<folder>/data"},  // as "/data/" is
                  {"/mnt/x/", "<folder>/x"},
                  {"/usr/lib/x.so", "/usr/lib/x.so"},
                  {"/TMP/x", "/TMP/x"},
                  {"path=/mnt/x", "path=<folder>/x"},
                  {"path:/mnt/x", "path:/mnt/x"},
                  {"./mnt/x", "./mnt/x"},
                  {"/data", "/data"},
                  {"copy C:\\a\\b.txt, see D:\\c\\d.txt", "copy <folder>\\b.txt, see <folder>\\d.txt"},
                  {"saved on D:", "saved on D:"},  // a drive's colon at the very end
                  {"\"/srv/game/x.grf\" missing", "\"<folder>/x.grf\" missing"},
              });
}

// An authorization label hides the rest of its text, so "abc; y" goes whole, whereas other values
// stop at a delimiter such as a blank, quote or "&". Label words match from the start of a word
// and may run on: "passwords" and "secretary" count, "mypassword" doesn't. An empty value leaves
// the text unchanged, even when quotes or a comma follow the separator.
TEST(ScrubMaskers, LabelledSecrets) {
  ExpectTable("MaskLabelledSecrets", MaskLabelledSecrets,
              [](std::string_view t, std::string &o) { return MaskLabelledSecretsInto(t, o); },
              {
                  {"AUTHORIZATION: abc def ghi", "AUTHORIZATION: <secret>"},
                  {"x authorization=abc; y", "x authorization=<secret>"},
                  {"Authorization:", "Authorization:"},
                  {"Bearer abc.def rest", "Bearer <secret> rest"},
                  {"bEARER abc", "bEARER <secret>"},
                  {"Bearer\tabc", "Bearer\tabc"},
                  {"t eyJhbGciOiJIUzI1.eyJzdWIi.sig x", "t <secret> x"},
                  {"eyJhbGciOiJIUzI1NiIsInR5cCI6.x", "eyJhbGciOiJIUzI1NiIsInR5cCI6.x"},
                  {"eyJhbGciOiJIUzI.eyJ.sig", "eyJhbGciOiJIUzI.eyJ.sig"},  // 23 bytes
                  {"eyJhbGciOiJIUzI1.eyJzdWIi.sig", "<secret>"},
                  // A run that reads as no token, or as a label without a value, is read once;
                  // what follows it is still found.
                  {"eyJ-eyJ-eyJ t eyJhbGciOiJIUzI1.eyJzdWIi.sig", "eyJ-eyJ-eyJ t <secret>"},
                  {"secret-token-x y password=hunter2", "secret-token-x y password=<secret>"},
                  {"token-secret-pwd= ; pwd=1", "token-secret-pwd= ; pwd=<secret>"},
                  {"passwords: hunter2 ok", "passwords: <secret> ok"},
                  {"Token_Count=5", "Token_Count=<secret>"},
                  {"secretary = x", "secretary = <secret>"},
                  {"mypassword=hunter2", "mypassword=hunter2"},
                  {R"({"password": "hunter2", "a": 1})", R"({"password": "<secret>", "a": 1})"},
                  {"password= ", "password= "},
                  {"password=\"\"", "password=\"\""},
                  {"password=,", "password=,"},
                  {"password=;", "password=;"},
                  {"friend code: 1234-5678", "friend code: <secret>"},
                  {"api-key=abc&x=1", "api-key=<secret>&x=1"},
              });
}

// The search of a needle finds its first occurrence at or after `from` whatever its length, the
// longest kept in a skip table (255 bytes) and one over it alike; a needle of one byte value
// but its last is the case a short skip table misses.
TEST(ScrubMaskers, FindTextFindsANeedleOfAnyLength) {
  for (const std::size_t m : {1u, 2u, 12u, 254u, 255u, 256u, 300u}) {
    SCOPED_TRACE(m);
    // For m = 1 this is just "b". For longer needles the "a" run matches at many wrong positions,
    // and the final "b" alone decides where the needle really is.
    const std::string needle = std::string(m - 1, 'a') + "b";
    for (const std::size_t at : {0u, 1u, 300u, 777u}) {
      // The first "b" stands at `at` + m - 1, so no earlier match exists. The 40 extra bytes
      // separate the two copies: with `at` = 1 and m = 2 they begin at 1 and 43.
      const std::string text = std::string(at, 'a') + needle + std::string(40, 'a') + needle;
      EXPECT_EQ(FindText(text, needle), at);
      // Starting one byte past the first copy must skip it entirely and find the second one, at
      // `at` + m + 40.
      EXPECT_EQ(FindText(text, needle, at + 1), at + m + 40);
      // The cut removes the first "b" and all after it, leaving nothing but "a" bytes. With `at` =
      // 0 the text is one byte shorter than the needle, and for m = 1 it is empty; both must give
      // npos and not read past the end.
      EXPECT_EQ(FindText(text.substr(0, at + m - 1), needle), std::string_view::npos);
      // `from` is inclusive: a search that starts exactly on the match returns it.
      EXPECT_EQ(TextFinder(needle).Find(text, at), at);
    }
  }
}

TEST(ScrubMaskers, EmailsAccountsAndRooms) {
  ExpectTable("MaskEmails", MaskEmails, [](std::string_view t, std::string &o) { return MaskEmailsInto(t, o); },
              {
                  {"mail kai.s+x@example.org now", "mail <email> now"},
                  {"mailto:kai@example.org", "mailto:<email>"},
                  {"a@b.c", "a@b.c"},
                  {"a@b.12", "a@b.12"},
                  {"@example.org", "@example.org"},
                  {"a@.org", "a@.org"},
                  {"x@host.example.org.", "<email>."},
                  {"a@b.org and c@d.net", "<email> and <email>"},
              });
  // ExpectTable hands over the text alone, so these lambdas bind the label. The label carries its
  // trailing blank, and the digits are expected right behind it.
  auto peer = [](std::string_view t) { return MaskAccounts(t, "peer "); };
  auto account = [](std::string_view t) { return MaskAccounts(t, "account "); };
  auto peer_into = [](std::string_view t, std::string &out) { return MaskAccountsInto(t, "peer ", out); };
  auto account_into = [](std::string_view t, std::string &out) {
    return MaskAccountsInto(t, "account ", out);
  };
  // Five digits stay and six are masked. The mask covers the digit run and ends there, so
  // "1234567890abc" leaves "abc" behind. The label is case-sensitive and must start a word, hence
  // "Peer" and "xpeer" don't match.
  ExpectTable("MaskAccounts peer", peer, peer_into,
              {
                  {"peer 12345", "peer 12345"},
                  {"peer 123456", "peer <player>"},
                  {"from peer 1234567890abc", "from peer <player>abc"},
                  {"Peer 123456", "Peer 123456"},
                  {"xpeer 123456", "xpeer 123456"},
              });
  ExpectTable("MaskAccounts account", account, account_into,
              {{"account 76561198000000000", "account <player>"}, {"account 12345", "account 12345"}});
  // Any other label is searched for as given.
  EXPECT_EQ(MaskAccounts("from member 1234567 and account 1234567", "member "),
            "from member <player> and account 1234567");
  // A code is exactly six capitals or digits with at least one letter, and without I, O, 0 or 1.
  // Thus "ABC234" is masked, while "234567" and the seven-byte "ABC2345" are left as they are.
  ExpectTable("MaskRoomCodes", MaskRoomCodes, MaskRoomCodesInto,
              {
                  {"room code ABC234", "room code <room>"},
                  {"code ABC234.", "code <room>."},
                  {"code 234567", "code 234567"},
                  {"code ABc234", "code ABc234"},
                  {"code ABI234", "code ABI234"},
                  {"code ABO234", "code ABO234"},
                  {"code AB0234", "code AB0234"},
                  {"code AB1234", "code AB1234"},
                  {"code ABC2345", "code ABC2345"},
                  {"code ABC23", "code ABC23"},
              });
}

TEST(ScrubMaskers, Addresses) {
  // The result is the address's length in bytes, not counting the port; 0 means there is no
  // address at the start.
  EXPECT_EQ(Ipv4Size("192.0.2.10:80"), 10u);
  EXPECT_EQ(Ipv4Size("010.001.002.003"), 15u);
  EXPECT_EQ(Ipv4Size("1.2.3.256"), 0u);
  EXPECT_EQ(Ipv4Size("1.2.3.4.5"), 0u);
  // A dot with no digit after it is punctuation, so the size is 7. With a fifth number, as in
  // "1.2.3.4.5", the whole text is refused instead of its first four parts being taken.
  EXPECT_EQ(Ipv4Size("1.2.3.4."), 7u);
  EXPECT_EQ(Ipv4Size("1.2.3.1234"), 0u);
  EXPECT_EQ(Ipv4Size("1.2.3"), 0u);
  EXPECT_TRUE(IsIpv6("2001:db8::5"));
  EXPECT_TRUE(IsIpv6("1:2:3:4:5:6:7:8"));
  EXPECT_TRUE(IsIpv6("::ffff:192.0.2.1"));
  EXPECT_FALSE(IsIpv6("1:2:3:4:5:6:7"));
  EXPECT_FALSE(IsIpv6("1::2::3"));
  EXPECT_FALSE(IsIpv6("1:::2"));
  // This and "dead::beef" are well-formed IPv6, yet the answer is no: IsIpv6 is narrower than the
  // address syntax, and MaskAddresses leaves both as they stand.
  EXPECT_FALSE(IsIpv6("::1"));
  EXPECT_FALSE(IsIpv6("dead::beef"));
  EXPECT_FALSE(IsIpv6("12345::1"));
  ExpectTable("MaskAddresses", MaskAddresses, MaskAddressesInto,
              {
                  {"connect 192.0.2.10:80", "connect <ipv4>:80"},
                  {"127.0.0.1", "127.0.0.1"},
                  {"0.0.0.0", "0.0.0.0"},
                  {"Vulkan 1.3.250.1", "Vulkan 1.3.250.1"},
                  {"Mesa (23.1.4.2", "Mesa (23.1.4.2"},
                  {"driver: 1.2.3.4", "driver: <ipv4>"},
                  {"1.2.3.4.5", "1.2.3.4.5"},
                  {"1.2.3.256", "1.2.3.256"},
                  {"v1.2.3.4", "v1.2.3.4"},
                  {"1.2.3.4a", "1.2.3.4a"},
                  {"[2001:db8::5]:443", "[<ipv6>]:443"},
                  {"fe80::1%eth0 up", "<ipv6> up"},
                  {"1:2:3:4:5:6:7:8:80", "<ipv6>:80"},
                  {"12:34:56", "12:34:56"},
                  {"dead::beef", "dead::beef"},
                  {"::", "::"},
                  {"::1", "::1"},
                  {"addr:2001:db8::5", "addr:2001:db8::5"},
                  {"at 2001:db8::5.", "at <ipv6>."},
              });
}

// The second argument is where the name starts, and the result is the offset of the value's first
// byte, past separator, blanks and opening quote. Callers must handle nullopt, which covers a
// missing separator as well as a separator or quote with nothing behind it.
TEST(ScrubMaskers, ValueAfterName) {
  EXPECT_EQ(ValueAfterName("token = x", 0), 8u);
  // The name starts at 1, behind its quote. Its closing quote (6), the colon (7), the blank (8)
  // and the value's opening quote (9) are skipped, giving 10.
  EXPECT_EQ(ValueAfterName("\"token\": \"x\"", 1), 10u);
  EXPECT_EQ(ValueAfterName("token", 0), std::nullopt);
  EXPECT_EQ(ValueAfterName("token x", 0), std::nullopt);
  EXPECT_EQ(ValueAfterName("token=", 0), std::nullopt);
  EXPECT_EQ(ValueAfterName("token='", 0), std::nullopt);
}

}  // namespace
