#include "scrub_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "scrub_maskers.h"
#include "utf8.h"

namespace dvh {
namespace {

using namespace scrub;

struct KnownFolder {
  std::string folder;  // trailing slashes removed, at least 3 bytes
  std::string_view replacement;
};

struct KnownName {
  std::string_view name;  // at least 2 bytes
  std::string_view replacement;
};

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kInstall = "<install>";
constexpr std::string_view kLogs = "<logs>";

// Names too common to be anybody's own: replacing them would wreck ordinary log text.
constexpr std::array<std::string_view, 14> kGenericNames = {
    "admin", "administrator", "deck", "default", "game", "guest", "localhost",
    "owner", "player", "public", "root", "steam", "steamdeck", "user"};

// Labels after which a log line quotes a custom level's own text, in the order they are tried.
constexpr std::array<std::string_view, 13> kLevelQuoteAfter = {
    "readme_not_followed: ",      "README_NOT_FOLLOWED package: ", "depends on: ",
    "Dravenholt CE mentioned: ",  "Dravenholt CE optional: ",      "Dravenholt CE recommended: ",
    "Dravenholt CE required: ",   "KRV mentioned: ",               "KRV optional: ",
    "KRV recommended: ",          "KRV required: ",                "Dravenholt CE: required (",
    "KRV: required ("};

constexpr std::string_view kImportMarker = "custom level import: |";

std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts) {
  std::vector<KnownFolder> folders;
  auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      std::string folder = entry;
      while (!folder.empty() && IsSlash(static_cast<unsigned char>(folder.back()))) folder.pop_back();
      if (folder.size() >= 3) folders.push_back({std::move(folder), replacement});
    }
  };
  add(facts.home_folders, kHome);
  add(facts.install_folders, kInstall);
  add(facts.log_folders, kLogs);
  std::stable_sort(folders.begin(), folders.end(), [](const KnownFolder &a, const KnownFolder &b) {
    return a.folder.size() > b.folder.size();
  });
  return folders;
}

std::vector<KnownName> KnownNames(const PrivateFacts &facts) {
  std::vector<KnownName> names;
  auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      if (entry.size() < 2) continue;
      bool generic = false;
      for (std::string_view name : kGenericNames) generic = generic || EqualsFolded(entry, name);
      if (!generic) names.push_back({entry, replacement});
    }
  };
  add(facts.user_names, "<user>");
  add(facts.computer_names, "<computer>");
  std::stable_sort(names.begin(), names.end(), [](const KnownName &a, const KnownName &b) {
    return a.name.size() > b.name.size();
  });
  return names;
}

// The length of the line's match of `folder` at `p` (a slash matches a run of slashes), or 0.
std::size_t FolderMatch(std::string_view line, std::size_t p, std::string_view folder) {
  std::size_t i = p, f = 0;
  while (f < folder.size()) {
    if (i >= line.size()) return 0;
    const auto fc = static_cast<unsigned char>(folder[f]);
    if (IsSlash(fc)) {
      if (!IsSlash(At(line, i))) return 0;
      while (f < folder.size() && IsSlash(static_cast<unsigned char>(folder[f]))) ++f;
      while (i < line.size() && IsSlash(At(line, i))) ++i;
      continue;
    }
    if (Fold(fc) != Fold(At(line, i))) return 0;
    ++f;
    ++i;
  }
  if (i < line.size() && IsWord(At(line, i))) return 0;
  return i - p;
}

// The known folders with the bytes they may begin with (a slash: either kind; a letter: both
// cases), so the folder pass tries them only where one of those bytes starts a word.
struct Folders {
  std::vector<KnownFolder> list;
  bool first[256] = {};
};

// Marks in `first` every byte equal to `c` under ASCII case folding.
void MarkFolded(unsigned char c, bool (&first)[256]) {
  for (int b = 0; b < 256; ++b) first[b] = first[b] || Fold(static_cast<unsigned char>(b)) == Fold(c);
}

Folders FolderTable(const PrivateFacts &facts) {
  Folders folders;
  folders.list = KnownFolders(facts);
  for (const KnownFolder &known : folders.list) {
    // A slash in a folder matches either kind.
    const auto c = static_cast<unsigned char>(known.folder[0]);
    MarkFolded(IsSlash(c) ? '/' : c, folders.first);
    if (IsSlash(c)) MarkFolded('\\', folders.first);
  }
  return folders;
}

// The first position at or after `p` where `first` holds the byte and a word starts.
std::size_t NextWordStart(std::string_view line, std::size_t p, const bool (&first)[256]) {
  for (; p < line.size(); ++p)
    if (first[At(line, p)] && WordStart(line, p)) return p;
  return line.size();
}

bool ReplaceFolders(std::string_view line, const Folders &folders, std::string &out) {
  if (folders.list.empty()) return false;
  std::size_t p = NextWordStart(line, 0, folders.first);
  if (p == line.size()) return false;
  out.assign(line.substr(0, p));
  while (p < line.size()) {
    std::size_t matched = 0;
    for (const KnownFolder &known : folders.list) {
      if ((matched = FolderMatch(line, p, known.folder)) != 0) {
        out += known.replacement;
        break;
      }
    }
    if (matched) {
      p += matched;
    } else {
      out.push_back(line[p++]);
    }
    const std::size_t next = NextWordStart(line, p, folders.first);
    out.append(line.substr(p, next - p));
    p = next;
  }
  return true;
}

// A known name with the bytes it may begin with (both cases of a letter).
struct NameTable {
  KnownName known;
  bool first[256] = {};
};

// The known names, and the bytes any of them may begin with: a line where none of those starts
// a word skips every name's pass.
struct Names {
  std::vector<NameTable> list;
  bool first[256] = {};
};

Names NameTables(const PrivateFacts &facts) {
  Names names;
  for (const KnownName &known : KnownNames(facts)) {
    names.list.push_back({known});
    MarkFolded(static_cast<unsigned char>(known.name[0]), names.list.back().first);
    MarkFolded(static_cast<unsigned char>(known.name[0]), names.first);
  }
  return names;
}

bool ReplaceName(std::string_view line, const NameTable &table, std::string &out) {
  const KnownName &known = table.known;
  const auto &first = table.first;
  std::size_t p = NextWordStart(line, 0, first);
  if (p == line.size()) return false;
  out.assign(line.substr(0, p));
  const std::size_t size = known.name.size();
  while (p < line.size()) {
    if (StartsFolded(line.substr(p), known.name) &&
        (p + size == line.size() || !IsWord(At(line, p + size))) &&
        !(p > 0 && line[p - 1] == '<' && p + size < line.size() && line[p + size] == '>')) {
      out += known.replacement;
      p += size;
    } else {
      out.push_back(line[p++]);
    }
    const std::size_t next = NextWordStart(line, p, first);
    out.append(line.substr(p, next - p));
    p = next;
  }
  return true;
}

// Cuts a custom level's quoted text after the first label of the table that the line holds.
bool CutLevelQuote(std::string_view line, std::string &out) {
  for (std::string_view label : kLevelQuoteAfter) {
    const std::size_t at = FindText(line, label);
    if (at == std::string_view::npos) continue;
    out.assign(line.substr(0, at + label.size()));
    out += "<level text removed>";
    if (label.back() == '(') out.push_back(')');
    return true;
  }
  return false;
}

// A line's text as the passes change it, in two buffers that every line reuses: each pass
// reads the current text and writes into the other buffer, or leaves the text as it is.
class LineText {
 public:
  void Start(std::string_view line) {
    text_ = line;
    current_ = -1;
  }
  template <typename Pass>
  void Apply(Pass pass) {
    std::string &out = buffers_[current_ == 0 ? 1 : 0];
    if (pass(text_, out)) {
      text_ = out;
      current_ = &out == &buffers_[0] ? 0 : 1;
    }
  }
  std::string_view text() const { return text_; }

 private:
  std::string buffers_[2];
  int current_ = -1;
  std::string_view text_;
};

void ScrubLine(LineText &line, bool level_line, const Folders &folders, const Names &names) {
  if (level_line) line.Apply(CutLevelQuote);
  line.Apply([&](std::string_view text, std::string &out) { return ReplaceFolders(text, folders, out); });
  line.Apply([](std::string_view text, std::string &out) { return ReplaceProfilePathsInto(text, out); });
  line.Apply([](std::string_view text, std::string &out) { return ReplaceLocalFoldersInto(text, out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskLabelledSecretsInto(text, out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskEmailsInto(text, out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "peer ", out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "account ", out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskRoomCodesInto(text, out); });
  line.Apply([](std::string_view text, std::string &out) { return MaskAddressesInto(text, out); });
  if (NextWordStart(line.text(), 0, names.first) == line.text().size()) return;
  for (const NameTable &name : names.list)
    line.Apply([&](std::string_view text, std::string &out) { return ReplaceName(text, name, out); });
}

// Printable ASCII, tab and line feed: copied as they stand.
constexpr ByteSet kPlain([](unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n'; });

// The end of the terminal escape sequence (ESC, "[", parameters, intermediates, a final byte)
// that begins at `i`, or 0 when none does.
std::size_t EscapeEnd(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || text[i + 1] != '[') return 0;
  std::size_t j = i + 2;
  while (j < text.size() && At(text, j) >= 0x30 && At(text, j) <= 0x3F) ++j;
  while (j < text.size() && At(text, j) >= 0x20 && At(text, j) <= 0x2F) ++j;
  return j < text.size() && At(text, j) >= 0x40 && At(text, j) <= 0x7E ? j + 1 : 0;
}

// A printable character of ISO 8859-1 as UTF-16LE writes it, at `i`: its byte and a zero.
bool Utf16Unit(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '\0') return false;
  const unsigned char c = At(text, i);
  return kPlain[c] || c >= 0xA0;
}

// A character from U+0100 to U+1FFF (the Latin, Greek, Cyrillic, Hebrew, Arabic and Indic
// letters among them) as UTF-16LE writes it, at `i`: any byte, then a control byte as its high
// byte. Tab, line feed, carriage return and escape never count as one: there they stand as text.
bool WideUtf16Unit(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i] == '\0') return false;
  const unsigned char high = At(text, i + 1);
  return high >= 0x01 && high <= 0x1F && high != '\t' && high != '\n' && high != '\r' && high != 0x1B;
}

// A character of UTF-16LE text at `i` that stands beside another one: a lone pair of bytes of
// that shape is no text of its own.
bool Utf16Char(std::string_view text, std::size_t i) {
  const auto unit = [&](std::size_t j) { return Utf16Unit(text, j) || WideUtf16Unit(text, j); };
  if (!Utf16Unit(text, i) && !WideUtf16Unit(text, i)) return false;
  return (i >= 2 && unit(i - 2)) || unit(i + 2);
}

// Appends the text as the final pass leaves it: the bytes that are not valid UTF-8 as "?", the
// C0 and C1 controls other than tab and line feed dropped. With `look`, the text for a second
// look at what that drop joins, which differs in two ways: the escape byte of a terminal escape
// sequence comes after the sequence (so a word after it starts a word, as it does on a
// terminal; the final pass drops the byte), and a letter of UTF-16LE text beyond ASCII, up to
// U+1FFF, is the UTF-8 of its character (the ASCII ones lose their zero byte as every control
// does). True
// when anything was not copied as it stood.
bool AppendClean(std::string_view text, std::string &out, bool look = false) {
  bool changed = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && kPlain[At(text, run)] && !(look && WideUtf16Unit(text, run) && Utf16Char(text, run)))
      ++run;
    out.append(text.substr(i, run - i));
    if ((i = run) == text.size()) break;
    const unsigned char c = At(text, i);
    if (look && WideUtf16Unit(text, i) && Utf16Char(text, i)) {
      zel::update::AppendUtf8(out, c | static_cast<std::uint32_t>(At(text, i + 1)) << 8);
      i += 2;
      changed = true;
      continue;
    }
    if (c < 0x80) {
      const std::size_t end = look && c == 0x1B ? EscapeEnd(text, i) : 0;
      if (end) {
        out.append(text.substr(i + 1, end - i - 1));
        out.push_back('\x1b');
      }
      i = end ? end : i + 1;
      changed = true;
      continue;
    }
    if (look && c >= 0xA0 && Utf16Unit(text, i) &&
        ((i >= 2 && Utf16Unit(text, i - 2)) || Utf16Unit(text, i + 2))) {
      zel::update::AppendUtf8(out, c);
      i += 2;
      changed = true;
      continue;
    }
    const std::size_t size = zel::update::Utf8Size(text, i);
    if (size == 0) {
      out.push_back('?');
      ++i;
      changed = true;
      continue;
    }
    // The C1 controls are dropped like the C0 ones; every other valid sequence stands.
    if (c == 0xC2 && At(text, i + 1) <= 0x9F)
      changed = true;
    else
      out.append(text.substr(i, size));
    i += size;
  }
  return changed;
}

constexpr std::string_view kChatRemoved = "Chat: <message removed>";

// Scrubs one line (without its line feed) onto `out`; false when the line is never sent (it
// holds the import marker). A line the final pass would change is looked at again as that pass
// leaves it: a control byte inside a name, a path or an address (a colour code, a stray byte,
// the zero bytes of UTF-16LE text) hides it from the first look and is gone after it. The
// first look stays, so what it masked, a control byte standing between words, stays masked.
bool AppendScrubbedLine(std::string_view line, const Folders &folders, const Names &names, LineText &work,
                        std::string &view, std::string &out) {
  for (bool second = false;; second = true) {
    // The import marker begins with "custom level": a line without that has neither.
    const bool level_line = FindText(line, "custom level") != std::string_view::npos;
    if (level_line && FindText(line, kImportMarker) != std::string_view::npos) return false;
    if (line.substr(0, 5) == "Chat:") {
      out += kChatRemoved;
      return true;
    }
    work.Start(line);
    ScrubLine(work, level_line, folders, names);
    const std::size_t size = out.size();
    if (!AppendClean(work.text(), out) || second) return true;
    out.resize(size);
    view.clear();
    AppendClean(work.text(), view, true);
    line = view;
  }
}

}  // namespace

std::string ScrubText(std::string_view text, const PrivateFacts &facts) {
  const Folders folders = FolderTable(facts);
  const Names names = NameTables(facts);
  std::string out;
  out.reserve(text.size());
  LineText work;
  std::string view;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    std::string_view line = text.substr(start, (has_feed ? end : text.size()) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (AppendScrubbedLine(line, folders, names, work, view, out)) {
      if (has_feed) out.push_back('\n');
    } else if (!has_feed) {
      // A dropped last line takes the line feed before it along.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      break;
    }
    if (!has_feed) break;
    start = end + 1;
  }
  return out;
}

}  // namespace dvh
