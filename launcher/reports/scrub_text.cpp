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
// `parts`, when given, marks the positions where a word may end whatever stands there.
std::size_t FolderMatch(std::string_view line, std::size_t p, std::string_view folder,
                        const std::vector<bool> *parts = nullptr) {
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
  if (i < line.size() && IsWord(At(line, i)) && !(parts && (*parts)[i])) return 0;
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

// The first known folder that matches at `p` (a word start), with the length it matches; none
// inside a run of slashes past its second byte: the byte before was tried with the same result,
// as a folder's slash takes the whole run, and trying each again would read the run again.
const KnownFolder *FolderAt(std::string_view line, std::size_t p, const Folders &folders, std::size_t &matched,
                            const std::vector<bool> *parts = nullptr) {
  matched = 0;
  if (p >= 2 && IsSlash(At(line, p - 1)) && IsSlash(At(line, p - 2))) return nullptr;
  for (const KnownFolder &known : folders.list)
    if ((matched = FolderMatch(line, p, known.folder, parts)) != 0) return &known;
  return nullptr;
}

bool ReplaceFolders(std::string_view line, const Folders &folders, std::string &out) {
  if (folders.list.empty()) return false;
  // Up to the first match nothing is written: a line without a folder is left as it is.
  std::size_t p = NextWordStart(line, 0, folders.first), first_size = 0;
  while (p < line.size() && !FolderAt(line, p, folders, first_size)) {
    std::size_t next = p + 1;
    if (IsSlash(At(line, p)))
      while (next < line.size() && IsSlash(At(line, next))) ++next;
    p = NextWordStart(line, next, folders.first);
  }
  if (p == line.size()) return false;
  out.assign(line.substr(0, p));
  while (p < line.size()) {
    std::size_t matched = 0;
    if (const KnownFolder *known = FolderAt(line, p, folders, matched)) {
      out += known->replacement;
      p += matched;
    } else {
      // No folder matches inside a run of slashes either, as its slash takes the whole run.
      const std::size_t from = p++;
      if (IsSlash(At(line, from)))
        while (p < line.size() && IsSlash(At(line, p))) ++p;
      out.append(line.substr(from, p - from));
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

// Whether the name stands at `p` (a word start): not followed by a word character, and not
// written between "<" and ">" as a placeholder is.
bool NameAt(std::string_view line, std::size_t p, std::string_view name, const std::vector<bool> *parts = nullptr) {
  const std::size_t size = name.size();
  return StartsFolded(line.substr(p), name) &&
         (p + size == line.size() || !IsWord(At(line, p + size)) || (parts && (*parts)[p + size])) &&
         !(p > 0 && line[p - 1] == '<' && p + size < line.size() && line[p + size] == '>');
}

bool ReplaceName(std::string_view line, const NameTable &table, std::string &out) {
  const KnownName &known = table.known;
  const auto &first = table.first;
  // Up to the first match nothing is written: a line without the name is left as it is.
  std::size_t p = NextWordStart(line, 0, first);
  while (p < line.size() && !NameAt(line, p, known.name)) p = NextWordStart(line, p + 1, first);
  if (p == line.size()) return false;
  out.assign(line.substr(0, p));
  const std::size_t size = known.name.size();
  while (p < line.size()) {
    if (NameAt(line, p, known.name)) {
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

// A printable character of ISO 8859-1 as UTF-16LE writes it, at `i`: its byte and a zero.
bool Utf16Unit(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '\0') return false;
  const unsigned char c = At(text, i);
  return kPlain[c] || c >= 0xA0;
}

// Appends the text as the final pass leaves it: the bytes that are not valid UTF-8 as "?", the
// C0 and C1 controls other than tab and line feed dropped.
void AppendClean(std::string_view text, std::string &out) {
  // Nothing grows: the result is written in place and cut to its size.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char *to = out.data() + start;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = At(text, i);
    if (kPlain[c]) {
      *to++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Bytes that begin no sequence, or are not followed by a continuation byte, need no
    // closer look.
    const bool lead = c >= 0xC2 && c <= 0xF4 && i + 1 < text.size() && (At(text, i + 1) & 0xC0) == 0x80;
    const std::size_t size = lead ? zel::update::Utf8Size(text, i) : 0;
    if (size == 0) {
      *to++ = '?';
      ++i;
      continue;
    }
    // The C1 controls are dropped like the C0 ones; every other valid sequence stands.
    if (!(c == 0xC2 && At(text, i + 1) <= 0x9F))
      for (std::size_t k = 0; k < size; ++k) *to++ = text[i + k];
    i += size;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// The C1 control of the byte or bytes at `i` (0x9B or its UTF-8 form 0xC2 0x9B), with the size
// it takes; 0 when there is none.
unsigned C1At(std::string_view text, std::size_t i, std::size_t &size) {
  const unsigned char c = At(text, i);
  if (c >= 0x80 && c <= 0x9F) {
    size = 1;
    return c;
  }
  if (c == 0xC2 && i + 1 < text.size() && At(text, i + 1) >= 0x80 && At(text, i + 1) <= 0x9F) {
    size = 2;
    return At(text, i + 1);
  }
  return 0;
}

// Terminal escape sequences, read as a terminal reads them. One reader per line: it remembers
// where no string terminator follows and where the last one found stands, so a line of many
// string starts is not searched again from each of them.
class Escapes {
 public:
  explicit Escapes(std::string_view text) : text_(text) {}

  // The end of the escape sequence at `i`, or 0 when none begins there: a control sequence (ESC
  // "[", or the C1 control 0x9B in 8 bits or in UTF-8, then parameters, intermediates and a
  // final byte), a string (ESC and "]", "P", "X", "^" or "_", or their C1 forms, up to BEL or
  // the string terminator), or ESC, intermediates and a final byte (ESC "(" "B", ESC "7").
  std::size_t End(std::size_t i) {
    const std::string_view t = text_;
    std::size_t size = 0, j = 0;
    unsigned c1 = 0;
    if (At(t, i) == 0x1B) {
      if (i + 1 >= t.size()) return 0;
      const unsigned char next = At(t, i + 1);
      if (next == '[') c1 = 0x9B;
      if (next == ']') c1 = 0x9D;
      if (next == 'P') c1 = 0x90;
      if (next == 'X') c1 = 0x98;
      if (next == '^') c1 = 0x9E;
      if (next == '_') c1 = 0x9F;
      j = i + 2;
    } else if ((c1 = C1At(t, i, size)) != 0) {
      j = i + size;
    } else {
      return 0;
    }
    if (c1 == 0x9B) {
      while (j < t.size() && At(t, j) >= 0x30 && At(t, j) <= 0x3F) ++j;
      while (j < t.size() && At(t, j) >= 0x20 && At(t, j) <= 0x2F) ++j;
      if (j < t.size() && At(t, j) >= 0x40 && At(t, j) <= 0x7E) return j + 1;
    } else if (c1 == 0x9D || c1 == 0x90 || c1 == 0x98 || c1 == 0x9E || c1 == 0x9F) {
      if (std::size_t end = StringEnd(j)) return end;
    }
    if (At(t, i) != 0x1B) return 0;
    j = i + 1;
    while (j < t.size() && At(t, j) >= 0x20 && At(t, j) <= 0x2F) ++j;
    return j < t.size() && At(t, j) >= 0x30 && At(t, j) <= 0x7E ? j + 1 : 0;
  }

 private:
  // The end of a string's terminator (BEL, ESC "\", 0x9C or 0xC2 0x9C) at or after `j`, or 0.
  std::size_t StringEnd(std::size_t j) {
    const std::string_view t = text_;
    if (j >= unended_from_) return 0;
    if (j >= ended_from_ && j <= ended_at_) return ended_end_;
    for (std::size_t k = j; k < t.size(); ++k) {
      const unsigned char c = At(t, k);
      std::size_t end = 0;
      if (c == 0x07 || c == 0x9C) end = k + 1;
      if (c == 0x1B && k + 1 < t.size() && t[k + 1] == '\\') end = k + 2;
      if (c == 0xC2 && k + 1 < t.size() && At(t, k + 1) == 0x9C) end = k + 2;
      if (end) {
        ended_from_ = j;
        ended_at_ = k;
        ended_end_ = end;
        return end;
      }
    }
    unended_from_ = j;
    return 0;
  }

  std::string_view text_;
  std::size_t unended_from_ = std::string_view::npos;
  // No terminator begins from `ended_from_` up to `ended_at_`, where one ends at `ended_end_`.
  std::size_t ended_from_ = 1, ended_at_ = 0, ended_end_ = 0;
};

// A private string's UTF-16 bytes in the line: where they stand and the string to read there.
struct Wide {
  std::size_t begin, end;
  std::string_view text;
};

// A reading of a line, each byte with the bytes of the line it stands for.
struct View {
  std::string text;
  std::vector<std::uint32_t> from, to;
  std::vector<bool> parts;  // where an escape sequence began or ended: a word may end or begin
  bool maps = true;  // false: the text alone, for the second look
  void Put(char c, std::size_t begin, std::size_t end) {
    text.push_back(c);
    if (!maps) return;
    from.push_back(static_cast<std::uint32_t>(begin));
    to.push_back(static_cast<std::uint32_t>(end));
  }
  // The bytes from `begin` to `end` of the line, each standing for itself.
  void PutRun(std::string_view line, std::size_t begin, std::size_t end) {
    text.append(line.substr(begin, end - begin));
    if (!maps) return;
    for (std::size_t i = begin; i < end; ++i) {
      from.push_back(static_cast<std::uint32_t>(i));
      to.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  void Put(std::string_view s, std::size_t begin, std::size_t end) {
    for (char c : s) Put(c, begin, end);
  }
};

// How a line is read to look for what its final pass joins or a terminal shows.
enum class Reading {
  kBreaking,  // as the final pass leaves it, with a word break (an escape byte, dropped at the
              // end) before and after every escape sequence, as a terminal parts words there,
              // and the private strings found in UTF-16 written out between two breaks
  kParting,   // as the final pass leaves it, a word free to end or begin where an escape
              // sequence begins or ends (a name may begin or end in a sequence's own text)
  kTerminal,  // as a terminal shows it: escape sequences and controls unseen, a backspace
              // overstriking the character before it
};

// Appends the final pass's form of the byte or sequence at `i` and returns its end.
// A run of plain bytes ends at `stop` at the latest.
std::size_t PutFinal(std::string_view text, std::size_t i, View &view, bool wide_latin,
                     std::size_t stop = std::string_view::npos) {
  const unsigned char c = At(text, i);
  if (kPlain[c]) {
    std::size_t end = i + 1;
    stop = std::min(stop, text.size());
    while (end < stop && kPlain[At(text, end)]) ++end;
    view.PutRun(text, i, end);
    return end;
  }
  if (c < 0x80) return i + 1;
  if (wide_latin && c >= 0xA0 && Utf16Unit(text, i) && ((i >= 2 && Utf16Unit(text, i - 2)) || Utf16Unit(text, i + 2))) {
    // A Latin-1 letter of UTF-16LE text beside another: its character.
    std::string utf8;
    zel::update::AppendUtf8(utf8, c);
    view.Put(utf8, i, i + 2);
    return i + 2;
  }
  const std::size_t size = zel::update::Utf8Size(text, i);
  if (size == 0) {
    view.Put('?', i, i + 1);
    return i + 1;
  }
  if (!(c == 0xC2 && At(text, i + 1) <= 0x9F))
    for (std::size_t k = 0; k < size; ++k) view.Put(text[i + k], i, i + size);
  return i + size;
}

View Read(std::string_view text, Reading reading, const std::vector<Wide> &wide = {}, bool maps = true) {
  View view;
  view.maps = maps;
  view.text.reserve(text.size() + 16);
  if (maps) {
    view.from.reserve(text.size() + 16);
    view.to.reserve(text.size() + 16);
  }
  // A sequence's text is never longer than the sequence, so the reading is never longer.
  if (reading == Reading::kParting) view.parts.assign(text.size() + 1, false);
  Escapes escapes(text);
  std::size_t next_wide = 0;
  // Where the character a backspace overstruck began: the one written over it stands for both.
  std::size_t struck = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    if (next_wide < wide.size() && wide[next_wide].begin == i) {
      const Wide &w = wide[next_wide++];
      view.Put('\x1b', w.begin, w.end);
      view.Put(w.text, w.begin, w.end);
      view.Put('\x1b', w.begin, w.end);
      i = w.end;
      continue;
    }
    // A sequence that would take in the UTF-16 bytes of a private string is read byte by byte:
    // a C1 string's start in 8 bits (0x9F, say) may be a UTF-16 control beside the name.
    const std::size_t sequence_end = escapes.End(i);
    if (sequence_end && (next_wide >= wide.size() || sequence_end <= wide[next_wide].begin)) {
      if (reading == Reading::kBreaking) view.Put('\x1b', i, i + 1);
      if (reading == Reading::kParting) view.parts[view.text.size()] = true;
      if (reading != Reading::kTerminal)
        for (std::size_t k = i; k < sequence_end;) k = PutFinal(text.substr(0, sequence_end), k, view, false);
      if (reading == Reading::kBreaking) view.Put('\x1b', sequence_end - 1, sequence_end);
      if (reading == Reading::kParting) view.parts[view.text.size()] = true;
      i = sequence_end;
      continue;
    }
    if (reading == Reading::kTerminal) {
      const unsigned char c = At(text, i);
      if (c == '\b') {
        if (!view.text.empty()) {
          // A character of several bytes goes whole.
          const std::size_t begin = view.from.back();
          while (!view.text.empty() && view.from.back() == begin) {
            view.text.pop_back();
            view.from.pop_back();
            view.to.pop_back();
          }
          struck = std::min(struck, begin);
        }
        ++i;
        continue;
      }
      const std::size_t size = view.text.size();
      const std::size_t end = PutFinal(text, i, view, false);
      if (view.text.size() != size && struck != std::string_view::npos) {
        const std::uint32_t begin = view.from[size];
        for (std::size_t k = size; k < view.text.size() && view.from[k] == begin; ++k)
          view.from[k] = static_cast<std::uint32_t>(struck);
        struck = std::string_view::npos;
      }
      i = end;
      continue;
    }
    i = PutFinal(text, i, view, reading == Reading::kBreaking,
                 next_wide < wide.size() ? wide[next_wide].begin : std::string_view::npos);
  }
  return view;
}

// One private string found in a reading: the bytes of the line it stands on.
struct Found {
  std::size_t begin, end;
  std::string_view replacement;
};

// The private strings that stand in the reading (folders, then names, at each word start), by
// the bytes of the line they stand on.
void FindPrivate(const View &view, const Folders &folders, const Names &names, std::vector<Found> &found) {
  const std::string_view line = view.text;
  const std::vector<bool> *parts = view.parts.empty() ? nullptr : &view.parts;
  for (std::size_t p = 0; p < line.size(); ++p) {
    if (!WordStart(line, p) && !(parts && (*parts)[p])) continue;
    std::size_t matched = 0;
    std::string_view replacement;
    if (folders.first[At(line, p)]) {
      if (const KnownFolder *known = FolderAt(line, p, folders, matched, parts)) replacement = known->replacement;
    }
    if (!matched && names.first[At(line, p)]) {
      for (const NameTable &name : names.list) {
        if (name.first[At(line, p)] && NameAt(line, p, name.known.name, parts)) {
          matched = name.known.name.size();
          replacement = name.known.replacement;
          break;
        }
      }
    }
    if (!matched) continue;
    found.push_back({view.from[p], view.to[p + matched - 1], replacement});
    p += matched - 1;
  }
}

// A private string as UTF-16 code units, to find in either byte order.
struct WideForm {
  std::vector<char16_t> units;
  std::string_view text;
  bool folder;  // a slash matches a run of slashes, as in the folder pass
  bool plain;   // both byte orders are printable ASCII bytes: such text needs no control byte
};

std::vector<char16_t> Utf16Units(std::string_view text) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t size = zel::update::Utf8Size(text, i);
    std::uint32_t cp = At(text, i);
    if (size == 0) {
      ++i;  // not a character; the rest is still looked for
      continue;
    }
    if (size > 1) {
      cp &= 0x7Fu >> size;
      for (std::size_t k = 1; k < size; ++k) cp = cp << 6 | (At(text, i + k) & 0x3Fu);
    }
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += size;
  }
  return units;
}

std::vector<WideForm> WideForms(const Folders &folders, const Names &names) {
  std::vector<WideForm> forms;
  const auto add = [&](std::string_view text, bool folder) {
    WideForm form{Utf16Units(text), text, folder, true};
    for (char16_t u : form.units)
      form.plain = form.plain && kPlain[u & 0xFF] && kPlain[u >> 8] && (u & 0xFF) != '\n' && (u >> 8) != '\n';
    if (!form.units.empty()) forms.push_back(std::move(form));
  };
  for (const KnownFolder &known : folders.list) add(known.folder, true);
  for (const NameTable &name : names.list) add(name.known.name, false);
  return forms;
}

// The code unit at `i` in the byte order, or -1 when the line ends before it.
int UnitAt(std::string_view text, std::size_t i, bool big) {
  if (i + 1 >= text.size()) return -1;
  return big ? At(text, i) << 8 | At(text, i + 1) : At(text, i + 1) << 8 | At(text, i);
}
bool WordUnit(int u) { return u >= 0xA0 || (u < 0x80 && IsWord(static_cast<unsigned char>(u))); }
bool SlashUnit(int u) { return u == '/' || u == '\\'; }
int FoldUnit(int u) { return u < 0x80 ? Fold(static_cast<unsigned char>(u)) : u; }

// Where an escape sequence may begin or end in the line. Every start is tried, not only those a
// terminal would see: a sequence that would take in a private string's UTF-16 bytes is not read
// as one (`Read`), so the sequences inside it part words too.
std::vector<std::uint8_t> SequenceBounds(std::string_view text) {
  std::vector<std::uint8_t> bounds(text.size() + 1, 0);
  Escapes escapes(text);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (const std::size_t end = escapes.End(i)) bounds[i] = bounds[end] = 1;
  return bounds;
}

// The bytes the form takes at `p`, 0 when it does not stand there. A word starts and ends as in
// UTF-16 text, where the bytes beside are 8-bit text that parts words, or where an escape
// sequence begins or ends (`bounds`): its final byte may be a letter.
std::size_t WideAt(std::string_view text, std::size_t p, const WideForm &form, bool big,
                   const std::vector<std::uint8_t> &bounds) {
  const auto parts = [&](std::size_t byte, int unit) {
    const unsigned char c = At(text, byte);
    return unit < 0 || !WordUnit(unit) || (c != 0 && !IsWord(c));
  };
  if (p > 0 && !bounds[p] && !parts(p - 1, p >= 2 ? UnitAt(text, p - 2, big) : -1)) return 0;
  std::size_t i = p, k = 0;
  while (k < form.units.size()) {
    const int u = UnitAt(text, i, big);
    if (u < 0) return 0;
    const int want = form.units[k];
    if (form.folder && SlashUnit(want)) {
      if (!SlashUnit(u)) return 0;
      while (k < form.units.size() && SlashUnit(form.units[k])) ++k;
      while (SlashUnit(UnitAt(text, i, big))) i += 2;
      continue;
    }
    if (FoldUnit(want) != FoldUnit(u)) return 0;
    ++k;
    i += 2;
  }
  if (i < text.size() && !bounds[i] && !parts(i, UnitAt(text, i, big))) return 0;
  return i - p;
}

// The first bytes and the byte pairs a private string's UTF-16 form may begin with.
struct WideStarts {
  bool first[256] = {};
  std::vector<bool> pairs;
};

// The private strings the line holds in UTF-16, either byte order, the longest first where two
// begin together, none inside another. `starts` holds the byte pairs any form may begin with.
std::vector<Wide> FindWide(std::string_view text, const std::vector<WideForm> &forms, const WideStarts &starts) {
  std::vector<Wide> wide;
  if (forms.empty()) return wide;
  // Whether the line holds a byte that is not printable ASCII: a form that holds one is looked
  // for only then. Read at the first place a form may begin.
  int controls = -1;
  std::vector<std::uint8_t> bounds;
  std::vector<std::size_t> next(forms.size() * 2, 0);  // where each form may be looked for again
  for (std::size_t p = 0; p + 1 < text.size(); ++p) {
    if (!starts.first[At(text, p)] || !starts.pairs[At(text, p) << 8 | At(text, p + 1)]) continue;
    if (controls < 0) {
      controls = 0;
      for (std::size_t i = 0; i < text.size(); ++i) controls |= !kPlain[At(text, i)];
      bounds = SequenceBounds(text);
    }
    for (std::size_t f = 0; f < forms.size(); ++f) {
      const WideForm &form = forms[f];
      if (!form.plain && !controls) continue;
      for (const bool big : {false, true}) {
        std::size_t &from = next[f * 2 + big];
        if (p < from) continue;
        const int first = form.units[0], u = UnitAt(text, p, big);
        const bool slash = form.folder && SlashUnit(first);
        if (slash ? !SlashUnit(u) : FoldUnit(first) != FoldUnit(u)) continue;
        // Inside a run of slashes the unit before was tried with the same result.
        if (slash && p >= 4 && SlashUnit(UnitAt(text, p - 2, big)) && SlashUnit(UnitAt(text, p - 4, big)))
          continue;
        if (const std::size_t size = WideAt(text, p, form, big, bounds)) {
          wide.push_back({p, p + size, form.text});
          from = p + size;
        }
      }
    }
  }
  std::sort(wide.begin(), wide.end(), [](const Wide &a, const Wide &b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<Wide> kept;
  for (const Wide &w : wide)
    if (kept.empty() || w.begin >= kept.back().end) kept.push_back(w);
  return kept;
}

// The byte pairs the forms may begin with, in either byte order.
WideStarts WideStartsOf(const std::vector<WideForm> &forms) {
  WideStarts starts;
  starts.pairs.resize(1 << 16);
  for (const WideForm &form : forms) {
    int first = form.units[0];
    std::vector<int> units = {first, FoldUnit(first)};
    if (first < 0x80 && IsLetter(static_cast<unsigned char>(first))) units.push_back(first & ~0x20);
    if (form.folder && SlashUnit(first)) units = {'/', '\\'};
    for (int u : units) {
      starts.pairs[u] = true;                         // big-endian: high byte first
      starts.pairs[(u & 0xFF) << 8 | u >> 8] = true;  // little-endian
      starts.first[u >> 8] = starts.first[u & 0xFF] = true;
    }
  }
  return starts;
}

// The private strings and their UTF-16 forms, built once per call.
struct Private {
  Folders folders;
  Names names;
  std::vector<WideForm> wide;
  WideStarts wide_starts;
};

constexpr std::string_view kChatRemoved = "Chat: <message removed>";

// The line with the private strings that the final pass joins or a terminal shows, and that
// the second look would not see, replaced. The second look reads the line with breaks around
// escape sequences: a string hidden by what the final pass drops (a control byte, an escape
// byte before a letter), by the text of an escape sequence it begins or ends in, or by what a
// terminal does not show (a colour code or a title inside it, an overstrike), is found here and
// masked whole, escape sequences inside it included.
bool MaskHidden(std::string_view line, const Private &facts, const std::vector<Wide> &wide, std::string &out) {
  std::vector<Found> seen, hidden;
  FindPrivate(Read(line, Reading::kBreaking, wide), facts.folders, facts.names, seen);
  FindPrivate(Read(line, Reading::kParting), facts.folders, facts.names, hidden);
  FindPrivate(Read(line, Reading::kTerminal), facts.folders, facts.names, hidden);
  std::sort(hidden.begin(), hidden.end(), [](const Found &a, const Found &b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  bool changed = false;
  std::size_t done = 0, s = 0;
  for (const Found &f : hidden) {
    while (s < seen.size() && seen[s].end <= f.begin) ++s;
    bool covered = false;
    for (std::size_t k = s; k < seen.size() && seen[k].begin <= f.begin && !covered; ++k)
      covered = seen[k].end >= f.end;
    if (covered) continue;
    if (!changed) out.clear();
    changed = true;
    if (f.begin >= done) {
      out.append(line.substr(done, f.begin - done));
      out += f.replacement;
      done = f.end;
    } else {
      done = std::max(done, f.end);  // overlaps the one before: that mask grows
    }
  }
  if (changed) out.append(line.substr(done));
  return changed;
}

// Whether the readings can differ: only an escape sequence, a backspace, a private string in
// UTF-16 or a Latin-1 letter in UTF-16 makes them.
bool MayHide(std::string_view line, const std::vector<Wide> &wide) {
  if (!wide.empty()) return true;
  // A string sequence needs its terminator; without one only the others can begin.
  bool terminator = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = At(line, i);
    terminator |= c == 0x07 || c == 0x9C || (c == '\\' && i > 0 && line[i - 1] == '\x1b');
  }
  Escapes escapes(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = At(line, i);
    if (c == '\b' && i > 0 && line[i - 1] != '\b') return true;
    if (c >= 0xA0 && Utf16Unit(line, i)) return true;
    std::size_t size = 0;
    const unsigned c1 = c == 0x1B ? 0x1B : C1At(line, i, size);
    if (!c1) continue;
    // A C1 string needs a terminator; every other sequence goes on with a printable byte.
    const std::size_t next = i + (c1 == 0x1B ? 1 : size);
    const bool string = c1 == 0x90 || c1 == 0x98 || c1 == 0x9D || c1 == 0x9E || c1 == 0x9F;
    const bool may = string ? terminator : next < line.size() && At(line, next) >= 0x20 && At(line, next) <= 0x7E;
    if (may && escapes.End(i)) return true;
    i += size ? size - 1 : 0;
  }
  return false;
}

// Whether the final pass leaves the text as it stands: printable ASCII, tab, line feed and
// valid UTF-8 other than the C1 controls.
bool LeftAsItStands(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = At(text, i);
    if (kPlain[c]) {
      ++i;
      continue;
    }
    const std::size_t size = c < 0x80 ? 0 : zel::update::Utf8Size(text, i);
    if (size == 0 || (c == 0xC2 && At(text, i + 1) <= 0x9F)) return false;
    i += size;
  }
  return true;
}

// Scrubs one line (without its line feed) onto `out`; false when the line is never sent (it
// holds the import marker). A line the final pass would change, or that holds a private string
// in UTF-16, is looked at again as that pass leaves it: a control byte inside a name, a path or
// an address (a colour code, a stray byte, the zero bytes of UTF-16 text) hides it from the
// first look and is gone after it. The first look stays, so what it masked, a control byte
// standing between words, stays masked.
bool AppendScrubbedLine(std::string_view line, const Private &facts, LineText &work, std::string &first,
                        std::string &view, std::string &out) {
  if (line.empty()) return true;
  for (bool second = false;; second = true) {
    // The import marker begins with "custom level": a line without that has neither.
    const bool level_line = FindText(line, "custom level") != std::string_view::npos;
    if (level_line && FindText(line, kImportMarker) != std::string_view::npos) return false;
    if (line.substr(0, 5) == "Chat:") {
      out += kChatRemoved;
      return true;
    }
    work.Start(line);
    ScrubLine(work, level_line, facts.folders, facts.names);
    if (second) {
      AppendClean(work.text(), out);
      return true;
    }
    std::vector<Wide> wide = FindWide(work.text(), facts.wide, facts.wide_starts);
    if (wide.empty() && LeftAsItStands(work.text())) {
      out += work.text();
      return true;
    }
    first.assign(work.text());
    if (!MayHide(first, wide)) {
      // Then the readings are the final pass's.
      view.clear();
      AppendClean(first, view);
    } else {
      if (MaskHidden(first, facts, wide, view)) {
        first.swap(view);
        wide = FindWide(first, facts.wide, facts.wide_starts);
      }
      view = Read(first, Reading::kBreaking, wide, false).text;
    }
    line = view;
  }
}

}  // namespace

std::string ScrubText(std::string_view text, const PrivateFacts &facts) {
  Private known{FolderTable(facts), NameTables(facts), {}};
  known.wide = WideForms(known.folders, known.names);
  known.wide_starts = WideStartsOf(known.wide);
  std::string out;
  out.reserve(text.size());
  LineText work;
  std::string first, view;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    std::string_view line = text.substr(start, (has_feed ? end : text.size()) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (AppendScrubbedLine(line, known, work, first, view, out)) {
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
