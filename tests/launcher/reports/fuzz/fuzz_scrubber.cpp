// Fuzz target: the scrubber over any text, judged by an oracle of its own that shares none of
// the scrubber's code:
// 1. scrubbing what the scrubber gave changes nothing;
// 2. private strings and values planted between separators that end a value (blank, tab,
//    quotes, comma, semicolon, "&", ")", "]", "}") or that the sent text drops (controls,
//    carriage return, backspace, C1 controls, complete escape and string sequences; zero
//    bytes two at a time, as one beside a letter is half of a UTF-16 unit), among
//    filler that holds no "q", "j" or "x", leave no "q", "j" or "x" behind: every private
//    string and value of the facts below holds them, and no replacement does but
//    "<level text removed>";
// 3. a line of words of letters separated by blanks, holding no private string, no "bearer"
//    and no "code" (a bearer token and a room code are words of letters), leaves unchanged.
// Whatever the text, what leaves is valid UTF-8 without control characters other than tab and
// line feed, and has no more lines than the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scrub_text.h"

namespace {

dvh::PrivateFacts Facts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"Qjxqj", "jaxon quill"};
  facts.computer_names = {"xjq-qx"};
  facts.home_folders = {"/home/jxq"};
  facts.install_folders = {"/srv/qjx/games", "C:\\Qjx Games\\dvh"};
  return facts;
}

// The private strings and values planted, each whole.
constexpr std::string_view kPlanted[] = {
    "Qjxqj", "QJXQJ", "jaxon quill", "xjq-qx", "/home/jxq", "/srv/qjx/games", "\\srv\\\\qjx\\games",
    "C:\\Qjx Games\\dvh", "password=qjxjxq", "Secret: \"qxjqjx\"", "api_key=xq9jq", "Bearer qjx.jqx-q",
    "bearer xjjq", "qjx.jq@xq.qj", "token: jqx_qx", "Authorization: Basic qjxq",
};

constexpr std::string_view kSeparators[] = {
    " ", "\t", "\"", "'", ",", ";", "&", ")", "]", "}",
    "\x01", "\x02", "\x07", "\x08", "\x0b", "\x0c", "\r", "\x0e", "\x1f", "\x7f", std::string_view("\x00\x00", 2),
    "\xC2\x80", "\xC2\x85", "\xC2\x9C", "\x1b[0m", "\x1b[1;31m", "\x1b[5D", "\x1b[2K", "\x1b[C", "\x1b[4G",
    "\x1b" "7", "\x1b" "8", "\x1b(B", "\x1b]0;title\x07", "\x1b]8;;u\x1b\\", "\x1bPqz\x1b\\", "\x1b_a\x1b\\",
    "\x9b" "1m", "\xC2\x9B" "2J", "\x9d" "0;t\x07", "\r\x1b[K", "\x08\x08",
};

// Filler: printable ASCII without "q", "j" and "x" in either case, and without the backslash:
// a network path's server name may hold blanks and punctuation and would take a planted label
// along (its value left after it), as it does in any text.
char Filler(std::uint8_t byte) {
  static const std::string_view kFiller =
      "abcdefghiklmnoprstuvwyzABCDEFGHIKLMNOPRSTUVWYZ0123456789 ./:=@-_,;()<>[]{}\"'&%+#!?*|~^`$";
  return kFiller[byte % kFiller.size()];
}

class Choices {
 public:
  Choices(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Left() const { return at_ < size_; }

 private:
  const std::uint8_t *data_;
  std::size_t size_, at_ = 0;
};

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool ValidOutput(std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if ((c < 0x20 || c == 0x7F) && c != '\t' && c != '\n') return false;
      ++i;
      continue;
    }
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > out.size()) return false;
    const auto second = static_cast<unsigned char>(out[i + 1]);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F) || (c == 0xC2 && second < 0xA0))
      return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void CheckAny(std::string_view text, const dvh::PrivateFacts &facts) {
  const std::string once = dvh::ScrubText(text, facts);
  if (!ValidOutput(once)) std::abort();
  std::size_t lines_in = 0, lines_out = 0;
  for (char c : text) lines_in += c == '\n';
  for (char c : once) lines_out += c == '\n';
  if (lines_out > lines_in) std::abort();
  if (dvh::ScrubText(once, facts) != once) std::abort();  // property 1
}

// Property 2: lines of filler with planted strings between separators.
void CheckPlanted(Choices &choose, const dvh::PrivateFacts &facts) {
  std::string text;
  for (int line = 0; line < 4 && choose.Left(); ++line) {
    for (int piece = 0; piece < 6; ++piece) {
      const std::size_t filler = choose.Next() % 12;
      for (std::size_t k = 0; k < filler; ++k) text.push_back(Filler(choose.Next()));
      text += kSeparators[choose.Next() % std::size(kSeparators)];
      if (choose.Next() % 3 == 0) text += kSeparators[choose.Next() % std::size(kSeparators)];
      text += kPlanted[choose.Next() % std::size(kPlanted)];
      text += kSeparators[choose.Next() % std::size(kSeparators)];
    }
    text.push_back('\n');
  }
  std::string out = dvh::ScrubText(text, facts);
  for (std::size_t at; (at = out.find("<level text removed>")) != std::string::npos;) out.erase(at, 20);
  for (char c : out) {
    const char f = Fold(c);
    if (f == 'q' || f == 'j' || f == 'x') std::abort();
  }
  if (dvh::ScrubText(dvh::ScrubText(text, facts), facts) != dvh::ScrubText(text, facts)) std::abort();
}

// Property 3: words of letters between blanks.
void CheckWords(Choices &choose, const dvh::PrivateFacts &facts) {
  static const std::string_view kLetters = "abcdefghiklmnoprstuvwyzABCDEFGHIKLMNOPRSTUVWYZ";
  std::string line;
  std::vector<std::string> words;
  const std::size_t count = 1 + choose.Next() % 16;
  for (std::size_t w = 0; w < count; ++w) {
    std::string word;
    const std::size_t size = 1 + choose.Next() % 10;
    for (std::size_t k = 0; k < size; ++k) word.push_back(kLetters[choose.Next() % kLetters.size()]);
    std::string folded;
    for (char c : word) folded.push_back(Fold(c));
    if (folded == "bearer" || folded == "code") return;
    if (!line.empty()) line.append(1 + choose.Next() % 2, choose.Next() % 4 == 0 ? '\t' : ' ');
    line += word;
  }
  if (dvh::ScrubText(line, facts) != line) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const dvh::PrivateFacts facts = Facts();
  CheckAny(std::string_view(reinterpret_cast<const char *>(data), size), facts);
  Choices words(data, size);
  CheckWords(words, facts);
  Choices planted(data, size);
  CheckPlanted(planted, facts);
  return 0;
}
