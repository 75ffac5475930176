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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scrub_looks.h"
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

// The private strings planted: ASCII, Latin, Cyrillic, Han and Hiragana names, a home folder,
// and computer names that hold a user's name (the name masked alone would let the rest leave).
dvh::PrivateFacts PlantFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kestrel", "player1", "\xC4\x80ris", "\xD0\x80\xD0\xB2\xD0\xB0",
                      "\xE5\xB1\xB1\xE7\x94\xB0", "\xE3\x81\x9F\xE3\x81\xAA\xE3\x81\x8B", "kai"};
  facts.computer_names = {"kestrel-desktop", "kai-gaming-rig"};
  facts.home_folders = {"/home/kestrel"};
  return facts;
}

// A private string and, where it holds another, the part of it after that one: masked as the
// other and the rest, the rest leaves.
struct Planted {
  std::string text, rest;
  bool value = false;  // a labelled secret or an address: planted in UTF-8 only
};

std::vector<Planted> PlantStrings() {
  const dvh::PrivateFacts facts = PlantFacts();
  std::vector<Planted> strings;
  for (const std::string &name : facts.user_names) strings.push_back({name, ""});
  strings.push_back({"kestrel-desktop", "-desktop"});
  strings.push_back({"kai-gaming-rig", "-gaming-rig"});
  strings.push_back({"/home/kestrel", ""});
  // Values: what leaks is the value, never the label.
  strings.push_back({"password=hunter2secret", "hunter2secret", true});
  strings.push_back({"192.168.1.20", "", true});
  strings.push_back({"Bearer abcdef0123456789", "abcdef0123456789", true});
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

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Pieces that part words wherever they stand, of every class: ASCII punctuation and blanks,
// Unicode punctuation, spaces, symbols and format characters, Han, Hiragana and Thai text,
// control bytes, escape sequences of every form and bytes that are not UTF-8.
constexpr std::string_view kParts[] = {
    " ", "\t", "(", ", ", "\"", "<", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xAB", "\xC2\xBB",
    "\xE2\x80\x94", "\xE2\x80\xA6", "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80", "\xC2\xA9", "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80", "\xE2\x80\x8B", "\xC2\xAD", "\xE3\x80\x8C", "\xE7\x94\xA8\xE6\x88\xB7",
    "\xE3\x81\x95\xE3\x82\x93", "\xE0\xB8\x81", "\x01", "\x01 ", "\x7f", "\x02\x03", "\xC2\x85", " \x1b[0m",
    "\x1b[1;31m", "\x1b(B", "\x1b" "7", "\xC2\x9B" "1m", "\x9B" "0m", "\x1b]0;title\x07", "\x1b]2;t\x1b\\",
    "\x1b_x\x1b\\", "\x1bPq\x1b\\", "\xFF", "\xC3", "\xE7\x94", "\xF4\x90\x80\x80", "\xC0\xAF"};
// Pieces that hide inside a word: control bytes, escape sequences of every form, an overstruck
// letter (a backspace alone would strike out the name's own letter on a terminal).
constexpr std::string_view kHiders[] = {"\x01", std::string_view("\x00", 1), "\x7f", "\x1b", "\r", "\x1b[0m",
                                        "\x1b[38;5;196m", "\x1b(B", "\x1b" "7", "\xC2\x9B" "31m",
                                        "\x9B" "1m", "\x1b]0;t\x07", "\x1b]0;t\x1b\\", "\xC2\x9D" "0;t\xC2\x9C",
                                        "\xC2\x85", "\xC2\x80\xC2\x9F", "x\x08", "\x1b[K", "X\x1b[D",
                                        "XY\x1b[2D", "XY\x08\x08", "\x1b[0mX\x1b[1D"};
// What may stand right before a string: a string sequence's introducer (its text begins a word),
// ESC and a C0 byte (the string's first byte is the escape's final), cursor moves over text the
// string is printed over, or nothing.
constexpr std::string_view kOpeners[] = {"\x1bP", "\x1bX", "\x1b^", "\x1b_", "\x1b]", "\x90", "\x98", "\x9d",
                                         "\x9e", "\x9f", "\xC2\x90", "\xC2\x98", "\xC2\x9D", "\xC2\x9F",
                                         "\x1b\x01", "\x1b\x02", std::string_view("\x1b\x00", 2), "\x1b\x7f",
                                         "xyz\x1b[3D", "ab\x08\x08", "abc\r", "\x1b[31m"};
// What may end a string that an opener began: a terminator of any form, or nothing.
constexpr std::string_view kClosers[] = {"\x1b\\", "\x9c", "\xC2\x9C", "\x07", ""};
// What may stand between two strings that touch: a sequence or a control byte, which part words.
constexpr std::string_view kTouch[] = {"\x1b[0m", "\x01", "\x1b(B", "\x1b]0;t\x07", "\xC2\x9B" "1m", std::string_view("\x00", 1)};
// UTF-16 pieces beside a UTF-16 string, in its byte order: a C1 control, punctuation, a space,
// Han text.
constexpr char32_t kWideParts[] = {0x80, 0x85, 0x9F, 0x201C, 0x201D, 0x20, 0x3000, 0x7528, 0x300C, 0x2026};

// Appends a piece; a cut UTF-8 sequence at the end (a part of its own) followed by a piece that
// begins with continuation bytes would make one whole character of the two, perhaps a letter
// that joins the name's word, so a blank stands between them.
void Append(std::string &out, std::string_view piece) {
  const auto continues = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (!piece.empty() && continues(static_cast<unsigned char>(piece[0]))) {
    std::size_t k = out.size(), tail = 0;
    while (k > 0 && tail < 3 && continues(static_cast<unsigned char>(out[k - 1]))) --k, ++tail;
    if (k > 0) {
      const auto lead = static_cast<unsigned char>(out[k - 1]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
      if (lead < 0xF5 && length > tail + 1) out += ' ';
    }
  }
  out += piece;
}

std::string_view Any(Choices &choose, const std::string_view *list, std::size_t size) {
  return list[choose.Next(static_cast<unsigned>(size))];
}

// `least` to two pieces that part words; for a UTF-16 string also pieces of UTF-16 in its order.
std::string Wrapper(Choices &choose, int form, unsigned least = 0) {
  std::string out;
  for (unsigned n = std::max(least, choose.Next(3)); n > 0; --n) {
    if (form >= 2 && choose.Next(3) == 0)
      Append(out, Utf16(std::u32string(1, kWideParts[choose.Next(std::size(kWideParts))]), form == 3));
    else
      Append(out, Any(choose, kParts, std::size(kParts)));
  }
  return out;
}

// One private string as the choices say: in UTF-8 (form 0), in UTF-8 with hiders between its
// characters (1), in UTF-16LE (2) or with a control byte between two units (also 2), or
// UTF-16BE (3); ASCII letters in either case.
std::string PlantOne(const std::string &planted, Choices &choose, int &form) {
  std::u32string points = CodePoints(planted);
  form = static_cast<int>(choose.Next(4));
  if (choose.Next(2))
    for (char32_t &c : points)
      if (c >= 'a' && c <= 'z') c -= 32;
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (form >= 2) {
      out += Utf16(std::u32string(1, points[i]), form == 3);
      if (i + 1 < points.size() && choose.Next(8) == 0) out += static_cast<char>(1 + choose.Next(8));
      // ... or a control written as a UTF-16 unit of its own.
      if (i + 1 < points.size() && choose.Next(8) == 0) {
        constexpr char32_t kUnits[] = {0, 1, 8, 0x0D, 0x1B, 0x1F, 0x7F};
        out += Utf16(std::u32string(1, kUnits[choose.Next(std::size(kUnits))]), form == 3);
      }
    } else {
      if (points[i] < 0x80)
        out.push_back(static_cast<char>(points[i]));
      else
        zel::update::AppendUtf8(out, points[i]);
      if (form == 1 && i + 1 < points.size())
        for (unsigned n = choose.Next(3); n > 0; --n) out += Any(choose, kHiders, std::size(kHiders));
    }
  }
  return out;
}

// A line of one to six private strings and values, each in any form, first in a string
// sequence, after ESC and a C0 byte or after cursor moves, wrapped in pieces that part words or
// touching the one before across a sequence or a control byte; and what each leaves when it
// leaks: its UTF-8 form (for a value, the value), the part of it no other string masks, and
// what the final pass leaves of its UTF-16 bytes (when long enough to tell).
void CheckPlanted(std::string_view data) {
  static const dvh::PrivateFacts facts = PlantFacts();
  static const std::vector<Planted> strings = PlantStrings();
  Choices choose(data);
  std::string line = choose.Next(2) ? "saved by " : "";
  std::vector<std::string> leaks, images, plain;
  for (unsigned n = 1 + choose.Next(6); n > 0; --n) {
    const Planted &planted = strings[choose.Next(static_cast<unsigned>(strings.size()))];
    int form = 0;
    // At least one piece between two strings: side by side they would be one longer word. A
    // sequence or a control byte alone parts them too.
    if (line.empty() || choose.Next(4) != 0)
      Append(line, Wrapper(choose, 0, 1));
    else
      Append(line, Any(choose, kTouch, std::size(kTouch)));
    // A value is planted in UTF-8 as it is written, and ends at a blank: a value runs on to a
    // blank or ASCII punctuation, through any other character (and a label after it).
    const std::string one = planted.value ? planted.text + " " : PlantOne(planted.text, choose, form);
    const unsigned opener = choose.Next(static_cast<unsigned>(std::size(kOpeners)) * 2);
    if (opener < std::size(kOpeners)) {
      std::string_view open = kOpeners[opener];
      Append(line, open);
      line += one;
      const bool string = open.size() <= 2 && (open[0] != '\x1b' || (open[1] >= 'P' && open[1] <= '_'));
      if (string) line += Any(choose, kClosers, std::size(kClosers));
    } else {
      Append(line, Wrapper(choose, form));
      Append(line, one);
    }
    Append(line, Wrapper(choose, form));
    leaks.push_back(Folded(planted.value && !planted.rest.empty() ? planted.rest : planted.text));
    // A computer's name is masked whole, never as the user's name and the rest.
    if (!planted.rest.empty() && !planted.value) leaks.push_back("<user>" + Folded(planted.rest));
    if (form >= 2) {
      const std::string image = Folded(dvh::scrub::FinalPass(Utf16(CodePoints(planted.text), form == 3)));
      if (image.size() >= 3) images.push_back(image);
      if (!planted.rest.empty())
        images.push_back("<user>" + Folded(dvh::scrub::FinalPass(Utf16(CodePoints(planted.rest), form == 3))));
    } else {
      plain.push_back(Folded(planted.text));
    }
  }
  Append(line, Wrapper(choose, 0, 1));
  line += choose.Next(2) ? "here" : "";
  // An image is told only where no string planted in UTF-8 holds it: what is left of one that
  // its hiders split (a sequence's text between two letters) may show the same bytes.
  for (const std::string &image : images) {
    bool inside = false;
    for (const std::string &text : plain) inside = inside || text.find(image) != std::string::npos;
    if (!inside) leaks.push_back(image);
  }
  const std::string out = Folded(dvh::ScrubText(line, facts));
  for (const std::string &leak : leaks)
    if (out.find(leak) != std::string::npos) {
      std::string shown;
      for (unsigned char c : line) {
        char b[8];
        std::snprintf(b, sizeof b, (c < 0x20 || c >= 0x7f) ? "\\x%02X" : "%c", c);
        shown += b;
      }
      std::fprintf(stderr, "LEAK %s\nIN %s\nOUT %s\n", leak.c_str(), shown.c_str(), out.c_str());
      std::abort();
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
