// A log pieced together from the excerpt's lines and from fragments at the edges of every
// masker, joined by the bytes the maskers look at before and after a match, in an order fixed
// by a generator of its own (no library distribution, so every platform builds the same text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "private_facts.h"

namespace scrub_test {

inline const std::vector<std::string_view> &EdgeFragments() {
  static const std::vector<std::string_view> fragments = {
      // paths
      "C:\\Program Files (x86)\\Steam\\x", "C:\\a.txt, see D:\\b.txt", "C:\\a.txt: done",
      "C:\\my file.txt was not found", "C:\\x|y", "kai smith\\Documents", "C:\\Users\\kai\\Documents\\x.txt",
      "c:/USERS//kai", "C:\\Users", "C:\\Users\\", "xC:\\Users\\kai", "see /home/kai/.config",
      "/run/media/kai/USB/x", "/Users/kai", "/users/kai", "a/home/kai", "./home/kai", "/home/",
      "\\\\srv\\share\\dir\\f.txt", "\\\\srv", "<home>\\\\srv\\s", "a\\\\srv\\s", "\\\\\\\\srv\\share\\f",
      "C:\\Games\\Foo\\x.exe", "C:\\Games", "C:\\", "C:\\Windows\\System32\\x.dll",
      "D:\\Program Files (x86)\\Steam\\x", "c:\\programdata\\x", "C:\\WindowsApps\\x", "/mnt/data/x.iso",
      "/mnt/x/", "/usr/lib/x.so", "/TMP/x", "path=/mnt/x", "path:/mnt/x", "./mnt/x", "/data",
      "/mnt\\backup\\projects\\x.iso", "/srv/logs/dravenholt", "/home/kai/Games/Dravenholt/game/x",
      "/opt/dravenholt/bin", "/HOME//kai/x", "C:\\Games\\Dravenholt\\x", "/a/b/c; /d/e",
      // values
      "Authorization: x y", "authorization:", "Bearer abc.def", "bearer\tx",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.abcdEFGH", "eyJabc.def", "passwords=hunter2", "Token_Count: 5",
      "secretary = x", "mypassword=x", "\"password\": \"abc\"", "pwd= ", "token=''", "secret=,",
      "friend code: 1234", "kai.smith@example.com", "a@b.c", "x@y.12", "mailto:bob@example.org",
      "@example.com", "a@b@c.de", "peer 12345", "peer 1234567", "peer 1234567abc", "Peer 1234567",
      "account 76561198012345678", "code K7PQ2Z", "code 234567", "code k7pq2z", "code K7PQ2I",
      "code K7PQ2ZX", "connect 192.0.2.10:80", "127.0.0.1", "0.0.0.0", "Vulkan 1.3.250.1",
      "Mesa (23.1.4.2", "driver: 1.2.3.4", "1.2.3.4.5", "1.2.3.256", "v1.2.3.4", "1.2.3.4a",
      "[2001:db8::5]:443", "fe80::1%eth0", "fe80::1%", "1:2:3:4:5:6:7:8:80", "12:34:56", "dead::beef",
      "::", "::1", "addr:2001:db8::5", "::ffff:192.0.2.1", "1::2::3", "0x556a5e468000",
      // names and lines
      "kai", "KAI", "kai-desktop", "<kai>", "Kai Smith", "kaiser", "root", "Chat: hi", "custom level",
      "depends on: ", "KRV: required (", "custom level import: |",
      // bytes
      "\x1b[0m", "\xFF", "\xC2\x85", "\xE2\x82", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "caf\xC3\xA9", "\x7f",
      "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\r"};
  return fragments;
}

// The facts the mixed log is scrubbed with.
inline dvh::PrivateFacts MixFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kai", "kai.smith", "Kai Smith"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt", "C:\\Games\\Dravenholt\\"};
  return facts;
}

// `lines` lines of one to four pieces: the excerpt's lines, the fragments, and now and then a
// piece cut short, joined by separators.
inline std::string MixedLog(std::string_view excerpt, int lines) {
  std::vector<std::string_view> pieces = EdgeFragments();
  for (std::size_t start = 0; start < excerpt.size();) {
    std::size_t end = excerpt.find('\n', start);
    if (end == std::string_view::npos) end = excerpt.size();
    pieces.push_back(excerpt.substr(start, end - start));
    start = end + 1;
  }
  static constexpr std::string_view kSeparators[] = {" ", "", "\t", "=", "(", "\"", ":", ", ",
                                                     "/", "\\", "'", "@", ".", " (", "; "};
  std::uint32_t state = 0x2545F491u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::string text;
  for (int line = 0; line < lines; ++line) {
    const unsigned count = 1 + next() % 4;
    for (unsigned k = 0; k < count; ++k) {
      std::string_view piece = pieces[next() % pieces.size()];
      if (next() % 8 == 0 && !piece.empty()) piece = piece.substr(next() % piece.size());
      text += piece;
      if (k + 1 < count) text += kSeparators[next() % std::size(kSeparators)];
    }
    text += next() % 16 == 0 ? "\r\n" : "\n";
  }
  return text;
}

}  // namespace scrub_test
