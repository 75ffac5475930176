/*
 * Turns the raw bytes of a package text into UTF-8 and ranks file names as readmes. DecodeText
 * lets a mark at the start decide first, then the UTF-16 shape, and takes the rest as UTF-8 if
 * valid and as Windows-1252 if not; the result of each way passes through CleanText. It refuses
 * nothing, so whether bytes are text at all is a separate question for IsText. ChooseReadme relies
 * on LevelReadmeScore, which sees names and no contents.
 */
#include "text_decoding.h"

#include <algorithm>
#include <array>

#include "entry_names.h"
#include "package_paths.h"
#include "text_helpers.h"

namespace dvh {

namespace {

// The shape of UTF-16 little-endian Latin text without a mark: no zero byte at an even offset
// and at least four pairs in five ending in a zero byte.
bool LooksLikeBareUtf16(std::string_view bytes) {
  const std::size_t pairs = bytes.size() / 2;
  if (bytes.size() < 8) return false;
  std::size_t odd_zeros = 0;
  for (std::size_t i = 0; i < pairs * 2; i += 2) {
    // In little-endian Latin text the even byte carries the letter. Big-endian Latin text has its
    // zeros here and is turned away at once.
    if (bytes[i] == '\0') return false;
    if (bytes[i + 1] == '\0') ++odd_zeros;
  }
  // Whole numbers keep the four-in-five test exact: of 4 pairs all must end in zero (30 is less
  // than 32), of 5 pairs 4 are enough (40 against 40).
  return 10 * odd_zeros >= 8 * pairs;
}

// UTF-16 code units after a two-byte mark; every surrogate, paired or not, becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::vector<unsigned short> units;
  units.reserve(bytes.size() / 2);
  // Starts behind the mark; a single byte left at the end is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned lo = static_cast<unsigned char>(bytes[i]);
    const unsigned hi = static_cast<unsigned char>(bytes[i + 1]);
    // `lo` is the first byte and `hi` the second whatever the order: big-endian 00 41 gives 0x41.
    unsigned unit = big_endian ? (lo << 8 | hi) : (hi << 8 | lo);
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    units.push_back(static_cast<unsigned short>(unit));
  }
  return FromUtf16(units.data(), units.size());
}

// Plain ASCII is valid UTF-8 and comes back unchanged.
std::string Utf8OrWindows1252(const std::string &bytes) {
  return IsUtf8(bytes) ? bytes : FromWindows1252(bytes);
}

// Keeps tab, line feed, 20 to 7E and 80 up; CR LF becomes LF, a lone CR becomes LF.
std::string CleanText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      // The line feed that follows is written on the next turn, so CR LF yields one line feed, and
      // CR CR LF yields two.
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back('\n');
    } else if (c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F)) {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// substr cuts at the end of the text, so bytes shorter than `head` compare unequal.
bool StartsWith(std::string_view bytes, std::string_view head) {
  return bytes.substr(0, head.size()) == head;
}

const std::array<const char *, 12> kReadmeWords = {
    "readme", "read me", "read_me", "read-me", "leiame", "leia-me",
    "leia_me", "leia me", "lisezmoi", "lisez-moi", "liesmich", "leeme"};
const std::array<const char *, 10> kGuideWords = {"install", "instruc", "instalac", "how to",
                                                  "howto", "how_to", "how-to", "walkthrough",
                                                  "manual", "guide"};
// Consulted when nothing else has scored: "changes.txt" gets 0, but "readme_version.txt" keeps its
// 90.
const std::array<const char *, 9> kOtherWords = {"change", "license", "licence", "copying", "credits",
                                                 "history", "todo", "version", "log"};
const std::array<const char *, 7> kReadmeTypes = {"", ".txt", ".md", ".markdown", ".nfo", ".1st", ".me"};

}  // namespace

bool IsText(std::string_view bytes) {
  // The shape is tested before zero bytes are, since UTF-16 Latin text is full of them.
  if (bytes.size() >= 2 && LooksLikeBareUtf16(bytes)) return true;
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) return true;
  return !bytes.empty() && bytes.find('\0') == std::string_view::npos;
}

std::string DecodeText(std::string_view bytes) {
  std::string decoded;
  if (bytes.size() >= 2 && StartsWith(bytes, "\xFF\xFE")) {
    decoded = Utf16ToUtf8(bytes, false);
  } else if (bytes.size() >= 2 && StartsWith(bytes, "\xFE\xFF")) {
    decoded = Utf16ToUtf8(bytes, true);
  } else if (bytes.size() >= 3 && StartsWith(bytes, "\xEF\xBB\xBF")) {
    const std::string body(bytes.substr(3));
    // If the bytes are not valid UTF-8 despite the mark, the mark is dropped and the rest read as
    // Windows-1252.
    decoded = IsUtf8(std::string(bytes)) ? body : FromWindows1252(body);
  } else if (bytes.size() >= 2 && LooksLikeBareUtf16(bytes)) {
    std::string marked = "\xFF\xFE";
    marked.append(bytes);
    // Goes one call deep, as the added mark leads into the first branch; that call has already
    // cleaned the text.
    return DecodeText(marked);
  } else {
    decoded = Utf8OrWindows1252(std::string(bytes));
  }
  return CleanText(decoded);
}

std::int32_t LevelReadmeScore(std::string_view path) {
  const std::string name = LowerAscii(PathName(path));
  const std::string type = PathType(path);
  const std::string stem = type.empty() ? name : PathStem(name);
  if (std::find(kReadmeTypes.begin(), kReadmeTypes.end(), type) == kReadmeTypes.end()) return 0;
  std::int32_t score = 0;
  for (const char *word : kReadmeWords) {
    if (stem == word) {
      score = std::max(score, 100);
    } else if (stem.find(word) != std::string::npos) {
      score = std::max(score, 90);
    }
  }
  // The dot of "read.me" splits the word, so the list above cannot find it.
  if (type == ".me" && stem == "read") score = 100;
  if (type == ".1st") score = std::max(score, 80);
  // Without an extension the readme words alone count: a file called "install" scores 0,
  // "install.txt" 70.
  if (type.empty()) return score;
  for (const char *word : kGuideWords) {
    if (stem.find(word) != std::string::npos) {
      score = std::max(score, stem.find("install") != std::string::npos ? 70 : 60);
    }
  }
  if (score == 0) {
    for (const char *word : kOtherWords) {
      if (stem.find(word) != std::string::npos) return 0;
    }
    return 20;
  }
  return score;
}

std::string ChooseReadme(const std::vector<std::string> &paths) {
  std::string best;
  std::int32_t best_score = 0;
  for (const std::string &path : paths) {
    const std::int32_t score = LevelReadmeScore(path);
    if (score <= 0) continue;
    bool take = score > best_score;
    // The tie rules end in byte order, so two different paths are never equal and the order of the
    // list cannot matter: "readme.txt" beats "docs/readme.txt" by its fewer slashes.
    if (score == best_score) {
      const auto slashes = std::count(path.begin(), path.end(), '/');
      const auto best_slashes = std::count(best.begin(), best.end(), '/');
      take = slashes < best_slashes ||
             (slashes == best_slashes &&
              (path.size() < best.size() || (path.size() == best.size() && path < best)));
    }
    if (take) {
      best = path;
      best_score = score;
    }
  }
  return best;
}

}  // namespace dvh
