// Fuzz target: the scrubber over a log or a description, with the facts of a Linux player and
// of one whose folders are written the Windows way. Whatever the text, what leaves is valid
// UTF-8 without control characters other than tab and line feed and has no more lines than the
// text; and as the scrubber works line by line, a line naming a file in the home folder after
// the text still leaves as it does alone, masked. A private string planted in a line of its
// own, hidden by control bytes, escape sequences, overstrike or written in UTF-16, never leaves
// in any of its forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scrub_text.h"
#include "utf8.h"

namespace {

dvh::PrivateFacts LinuxFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kai"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt"};
  return facts;
}

dvh::PrivateFacts WindowsFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"Rowan Ash"};
  facts.computer_names = {"ORCHARD"};
  facts.home_folders = {"C:\\Users\\Rowan Ash"};
  facts.install_folders = {"D:\\Games\\Dravenholt"};
  return facts;
}

void Check(std::string_view text, const dvh::PrivateFacts &facts, const std::string &planted,
           std::string_view home) {
  // The planted line alone is masked; the fault would be the scrubber's, not the text's.
  const std::string alone = dvh::ScrubText(planted, facts);
  if (alone.find(home) != std::string::npos) std::abort();
  const std::string out = dvh::ScrubText(std::string(text) + "\n" + planted, facts);
  if (out != alone && (out.size() <= alone.size() ||
                       out.compare(out.size() - alone.size() - 1, std::string::npos, "\n" + alone) != 0))
    std::abort();
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = zel::update::Utf8Size(out, i);
    if (n == 0) std::abort();
    const auto c = static_cast<unsigned char>(out[i]);
    if (n == 1 && (c < 0x20 || c == 0x7f) && c != '\t' && c != '\n') std::abort();
    i += n;
  }
  if (std::count(out.begin(), out.end(), '\n') > std::count(text.begin(), text.end(), '\n') + 1) std::abort();
}

// The fuzzer's bytes read one at a time; 0 once they run out.
class Choices {
 public:
  explicit Choices(std::string_view data) : data_(data) {}
  unsigned Next(unsigned count) {
    if (at_ >= data_.size()) return 0;
    return static_cast<unsigned char>(data_[at_++]) % count;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// The private strings planted: ASCII, Latin, Cyrillic and CJK names, and a home folder.
dvh::PrivateFacts PlantFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kestrel", "player1", "\xC4\x80ris", "\xD0\x80\xD0\xB2\xD0\xB0",
                      "\xE5\xB1\xB1\xE7\x94\xB0", "\xE3\x81\x9F\xE3\x81\xAA\xE3\x81\x8B"};
  facts.home_folders = {"/home/kestrel"};
  return facts;
}

std::vector<std::string> PlantStrings() {
  const dvh::PrivateFacts facts = PlantFacts();
  std::vector<std::string> strings = facts.user_names;
  strings.insert(strings.end(), facts.home_folders.begin(), facts.home_folders.end());
  return strings;
}

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = std::max<std::size_t>(1, zel::update::Utf8Size(text, i));
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (n > 1) {
      cp &= 0x7Fu >> n;
      for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string Utf16(const std::u32string &text, bool big) {
  std::string out;
  const auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  };
  for (char32_t cp : text) {
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// What the final pass leaves of UTF-16 bytes: the controls and zero bytes dropped, a byte that
// begins no valid sequence as "?".
std::string Image(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = zel::update::Utf8Size(bytes, i);
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f && !(c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F)) || c == '\t')
      out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Pieces that part words wherever they stand, and pieces that hide inside a word: control
// bytes, escape sequences of every form, an overstruck letter.
constexpr std::string_view kParts[] = {" ", "\t", "(", ", ", "\"", "\x01 ", " \x1b[0m", "\x1b[1;31m",
                                       "\x1b(B", "\x1b" "7", "\xC2\x9B" "1m", "\x9B" "0m", "\x1b]0;title\x07",
                                       "\x1b]2;t\x1b\\", "\x7f", "\xC2\x85", "\x02\x03"};
constexpr std::string_view kHiders[] = {"\x01", "\x00", "\x7f", "\x1b", "\x08", "\r", "\x1b[0m",
                                        "\x1b[38;5;196m", "\x1b(B", "\x1b" "7", "\xC2\x9B" "31m",
                                        "\x9B" "1m", "\x1b]0;t\x07", "\x1b]0;t\x1b\\", "\xC2\x9D" "0;t\xC2\x9C",
                                        "\xC2\x85", "\xC2\x80\xC2\x9F", "x\x08", "\x1b[K"};

// A line holding one private string hidden as the choices say, with parts around it.
std::string PlantLine(const std::string &planted, Choices &choose, unsigned &form) {
  std::string line;
  if (choose.Next(2)) line += "saved by";
  line += ' ';
  for (unsigned n = choose.Next(3); n > 0; --n) line += kParts[choose.Next(std::size(kParts))];
  const std::u32string points = CodePoints(planted);
  form = choose.Next(4);
  const bool upper = choose.Next(2);
  if (form >= 2) {
    std::u32string cased = points;
    if (upper)
      for (char32_t &c : cased)
        if (c >= 'a' && c <= 'z') c -= 32;
    // UTF-16 text stands beside a byte that parts words in 8-bit text, a C1 control in UTF-16
    // itself, or an escape sequence whose first or last byte is a word character in 8 bits.
    constexpr char32_t kControlUnits[] = {0x80, 0x85, 0x9F};
    constexpr std::string_view kSequences[] = {"\x1b[0m", "\x1b(B", "\x9B" "0m", "\xC2\x9B" "1m", "\x1b]0;t\x07"};
    const auto beside = [&] {
      switch (choose.Next(3)) {
        case 0: return std::string("\x01");
        case 1: return Utf16(std::u32string(1, kControlUnits[choose.Next(std::size(kControlUnits))]), form == 3);
        default: return std::string(kSequences[choose.Next(std::size(kSequences))]);
      }
    };
    line += beside();
    line += Utf16(cased, form == 3);
    line += beside();
  } else {
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::string one;
      char32_t cp = points[i];
      if (upper && cp >= 'a' && cp <= 'z') cp -= 32;
      if (cp < 0x80) {
        one.push_back(static_cast<char>(cp));
      } else {
        zel::update::AppendUtf8(one, cp);
      }
      line += one;
      if (form == 1 && i + 1 < points.size())
        for (unsigned n = choose.Next(3); n > 0; --n) line += kHiders[choose.Next(std::size(kHiders))];
    }
  }
  for (unsigned n = choose.Next(3); n > 0; --n) line += kParts[choose.Next(std::size(kParts))];
  line += choose.Next(2) ? " here" : " ";
  return line;
}

void CheckPlanted(std::string_view data) {
  static const dvh::PrivateFacts facts = PlantFacts();
  static const std::vector<std::string> strings = PlantStrings();
  Choices choose(data);
  const std::string &planted = strings[choose.Next(static_cast<unsigned>(strings.size()))];
  unsigned form = 0;
  const std::string line = PlantLine(planted, choose, form);
  const std::string out = Folded(dvh::ScrubText(line, facts));
  // The string as it is, and what the final pass leaves of the UTF-16 bytes it was written in
  // (when long enough to tell).
  if (out.find(Folded(planted)) != std::string::npos) std::abort();
  if (form >= 2) {
    const std::string image = Folded(Image(Utf16(CodePoints(planted), form == 3)));
    if (image.size() >= 3 && out.find(image) != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const dvh::PrivateFacts linux_facts = LinuxFacts();
  static const dvh::PrivateFacts windows_facts = WindowsFacts();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  Check(text, linux_facts, "saved to /home/kai/Documents/x.sav", "/home/kai");
  Check(text, windows_facts, "saved to C:\\Users\\Rowan Ash\\Documents\\x.sav", "Rowan Ash");
  CheckPlanted(text);
  return 0;
}
