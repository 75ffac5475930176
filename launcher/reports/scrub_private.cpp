#include "scrub_private.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <unicode/uchar.h>

#include "scrub_maskers.h"

namespace dvh::scrub {
namespace {

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kInstall = "<install>";
constexpr std::string_view kLogs = "<logs>";

// Names too common to be anybody's own: replacing them would wreck ordinary log text.
constexpr std::array<std::string_view, 14> kGenericNames = {
    "admin", "administrator", "deck", "default", "game", "guest", "localhost",
    "owner", "player", "public", "root", "steam", "steamdeck", "user"};

char32_t FirstChar(std::string_view text) {
  const long c = CharAfter(text, 0);
  return c < 0 ? 0 : static_cast<char32_t>(c);
}
char32_t LastChar(std::string_view text) {
  const long c = CharBefore(text, text.size());
  return c < 0 ? 0 : static_cast<char32_t>(c);
}

// Marks in `first` every byte equal to `c` under ASCII case folding.
void MarkFolded(unsigned char c, bool (&first)[256]) {
  for (int b = 0; b < 256; ++b) first[b] = first[b] || Fold(static_cast<unsigned char>(b)) == Fold(c);
}

// Whether a private string whose first character is `edge` may begin at `p`: the text's start,
// right after what the pass wrote in place of another (`bounded`), an edge of a script written
// without spaces, or a neighbour that continues no word (a cut is none).
bool StartBound(std::string_view text, std::size_t p, char32_t edge, bool bounded) {
  return p == 0 || bounded || !EdgeNeedsBound(edge) || !WordBefore(text, p);
}
// The same for one whose last character is `edge` and that ends at `i`.
bool EndBound(std::string_view text, std::size_t i, char32_t edge) {
  return i == text.size() || !EdgeNeedsBound(edge) || !WordAfter(text, i);
}

// The length of the text's match of the folder at `p` (a slash matches a run of slashes, and
// cuts between its bytes are read past) that ends at a word bound, or 0.
std::size_t FolderMatch(std::string_view text, std::size_t p, const KnownFolder &known) {
  const std::string_view folder = known.folder;
  std::size_t i = p, f = 0;
  while (f < folder.size()) {
    if (f > 0) i = SkipCuts(text, i);
    if (i >= text.size()) return 0;
    const auto fc = static_cast<unsigned char>(folder[f]);
    if (IsSlash(fc)) {
      if (!IsSlash(At(text, i))) return 0;
      while (f < folder.size() && IsSlash(static_cast<unsigned char>(folder[f]))) ++f;
      while (i < text.size() && (IsSlash(At(text, i)) || text[i] == kCut)) ++i;
      continue;
    }
    if (Fold(fc) != Fold(At(text, i))) return 0;
    ++f;
    ++i;
  }
  return EndBound(text, i, known.last) ? i - p : 0;
}

// The first known folder that matches at `p`, with the length it matches; none inside a run of
// slashes past its second byte: the byte before was tried with the same result, as a folder's
// slash takes the whole run, and trying each again would read the run again.
const KnownFolder *FolderAt(std::string_view text, std::size_t p, const PrivateStrings &known, std::size_t &matched,
                            bool bounded) {
  matched = 0;
  if (!bounded && p >= 2 && IsSlash(At(text, p - 1)) && IsSlash(At(text, p - 2))) return nullptr;
  const bool word_start = p == 0 || bounded || !WordBefore(text, p);
  // The byte a folder's own text begins with, past the slash run it may begin with: folders
  // that cannot match are passed over without reading the run again for each.
  const bool slash = IsSlash(At(text, p));
  std::size_t lead_at = p;
  if (slash)
    while (lead_at < text.size() && (IsSlash(At(text, lead_at)) || text[lead_at] == kCut)) ++lead_at;
  const int lead = lead_at < text.size() ? Fold(At(text, lead_at)) : -1;
  const int first = Fold(At(text, p));
  for (const KnownFolder &folder : known.folders) {
    if (folder.slash_first ? !slash || lead != folder.lead : first != folder.lead) continue;
    if (!word_start && EdgeNeedsBound(folder.first)) continue;
    if ((matched = FolderMatch(text, p, folder)) != 0) return &folder;
  }
  return nullptr;
}

// The bytes the name takes at `p` (cuts between its bytes read past) between word bounds, and
// not between "<" and ">" as a placeholder is; 0 when it does not stand there.
std::size_t NameAt(std::string_view text, std::size_t p, const KnownName &known, bool bounded) {
  const std::string_view name = known.name;
  std::size_t i = p;
  for (std::size_t k = 0; k < name.size(); ++k, ++i) {
    if (k > 0) i = SkipCuts(text, i);
    if (i >= text.size() || Fold(At(text, i)) != Fold(At(name, k))) return 0;
  }
  if (!StartBound(text, p, known.first, bounded) || !EndBound(text, i, known.last)) return 0;
  if (p > 0 && text[p - 1] == '<' && i < text.size() && text[i] == '>') return 0;
  if (known.between_cuts) {
    const bool cut_before = p > 0 && text[p - 1] == kCut, cut_after = i < text.size() && text[i] == kCut;
    if (!(cut_before || cut_after) || !(cut_before || p == 0) || !(cut_after || i == text.size())) return 0;
  }
  return i - p;
}

// The first position at or after `p` where `first` holds the byte and a private string may
// begin: an ASCII byte only at a word start (a character of 0x80 or above may be of a script
// that needs no bound).
std::size_t NextStart(std::string_view text, std::size_t p, const bool (&first)[256]) {
  for (; p < text.size(); ++p) {
    const unsigned char c = At(text, p);
    if (first[c] && (c >= 0x80 || !WordBefore(text, p))) return p;
  }
  return text.size();
}

// The UTF-16 forms of a text beyond ASCII, in either byte order, as they read once sent, cuts
// left out (a match reads past them): a form of ASCII reads as the text itself.
std::vector<std::string> SentUtf16Forms(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return {};
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const Token t = CharAt(text, i);
    i = t.end;
    if (t.kind == TokenKind::kFailed) continue;  // not a character; the rest is still looked for
    if (t.cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((t.cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((t.cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(t.cp));
    }
  }
  std::vector<std::string> forms;
  std::vector<Token> tokens;
  for (const bool big : {false, true}) {
    std::string bytes, sent;
    for (char16_t u : units) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += big ? high : low;
      bytes += big ? low : high;
    }
    AppendSent(bytes, tokens, sent);
    std::erase(sent, kCut);
    forms.push_back(std::move(sent));
  }
  return forms;
}

}  // namespace

std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts) {
  std::vector<KnownFolder> folders;
  const auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      std::string folder = entry;
      while (!folder.empty() && IsSlash(static_cast<unsigned char>(folder.back()))) folder.pop_back();
      if (folder.size() < 3) continue;
      const char32_t first = FirstChar(folder), last = LastChar(folder);
      const bool slash_first = IsSlash(static_cast<unsigned char>(folder[0]));
      std::size_t lead = 0;
      while (lead < folder.size() && IsSlash(static_cast<unsigned char>(folder[lead]))) ++lead;
      const unsigned char lead_byte = Fold(static_cast<unsigned char>(folder[lead]));
      folders.push_back({std::move(folder), replacement, first, last, slash_first, lead_byte});
    }
  };
  add(facts.home_folders, kHome);
  add(facts.install_folders, kInstall);
  add(facts.log_folders, kLogs);
  std::stable_sort(folders.begin(), folders.end(),
                   [](const KnownFolder &a, const KnownFolder &b) { return a.folder.size() > b.folder.size(); });
  return folders;
}

std::vector<KnownName> KnownNames(const PrivateFacts &facts) {
  std::vector<KnownName> names;
  const auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      if (entry.size() < 2) continue;
      bool generic = false;
      for (std::string_view name : kGenericNames) generic = generic || EqualsFolded(entry, name);
      if (!generic) names.push_back({entry, replacement, FirstChar(entry), LastChar(entry)});
    }
  };
  add(facts.user_names, "<user>");
  add(facts.computer_names, "<computer>");
  std::stable_sort(names.begin(), names.end(),
                   [](const KnownName &a, const KnownName &b) { return a.name.size() > b.name.size(); });
  return names;
}

PrivateStrings PrivateStringsOf(const PrivateFacts &facts) {
  PrivateStrings known;
  known.folders = KnownFolders(facts);
  known.names = KnownNames(facts);
  // Each UTF-16 form joins the strings of its kind, the longest first among them as before.
  const std::size_t folders = known.folders.size(), names = known.names.size();
  for (std::size_t f = 0; f < folders; ++f) {
    for (std::string &form : SentUtf16Forms(known.folders[f].folder)) {
      if (form.size() < 3 || form == known.folders[f].folder) continue;
      const bool slash_first = IsSlash(static_cast<unsigned char>(form[0]));
      std::size_t lead = 0;
      while (lead < form.size() && IsSlash(static_cast<unsigned char>(form[lead]))) ++lead;
      if (lead == form.size()) continue;
      const unsigned char lead_byte = Fold(static_cast<unsigned char>(form[lead]));
      const char32_t first = FirstChar(form), last = LastChar(form);
      known.folders.push_back({std::move(form), known.folders[f].replacement, first, last, slash_first, lead_byte});
    }
  }
  for (std::size_t n = 0; n < names; ++n) {
    for (std::string &form : SentUtf16Forms(known.names[n].name)) {
      if (form.size() < 2 || form == known.names[n].name) continue;
      const std::string &kept = known.forms.emplace_back(std::move(form));
      const KnownName &name = known.names[n];
      std::size_t units = 0;
      for (std::size_t i = 0; i < name.name.size(); i = CharAt(name.name, i).end) units += CharAt(name.name, i).cp >= 0x10000 ? 2 : 1;
      const bool one_unit = units == 1;
      known.names.push_back({kept, name.replacement, name.first, name.last, one_unit});
    }
  }
  std::stable_sort(known.folders.begin(), known.folders.end(),
                   [](const KnownFolder &a, const KnownFolder &b) { return a.folder.size() > b.folder.size(); });
  std::stable_sort(known.names.begin(), known.names.end(),
                   [](const KnownName &a, const KnownName &b) { return a.name.size() > b.name.size(); });

  for (const KnownFolder &folder : known.folders) {
    // A slash in a folder matches either kind.
    const auto c = static_cast<unsigned char>(folder.folder[0]);
    MarkFolded(IsSlash(c) ? '/' : c, known.folder_first);
    if (IsSlash(c)) MarkFolded('\\', known.folder_first);
  }
  for (const KnownName &name : known.names) MarkFolded(static_cast<unsigned char>(name.name[0]), known.name_first);
  for (const KnownName &name : known.names) known.anywhere_names = known.anywhere_names || !EdgeNeedsBound(name.first);
  for (const KnownFolder &folder : known.folders) {
    MarkFolded(static_cast<unsigned char>(folder.folder.front()), known.edge);
    MarkFolded(static_cast<unsigned char>(folder.folder.back()), known.edge);
  }
  for (const KnownName &name : known.names) {
    MarkFolded(static_cast<unsigned char>(name.name.front()), known.edge);
    MarkFolded(static_cast<unsigned char>(name.name.back()), known.edge);
  }
  return known;
}

bool ReplaceFolders(std::string_view text, const PrivateStrings &known, std::string &out) {
  if (known.folders.empty()) return false;
  // Up to the first match nothing is written: a line without a folder is left as it is.
  std::size_t p = NextStart(text, 0, known.folder_first), first_size = 0;
  while (p < text.size() && !FolderAt(text, p, known, first_size, false)) {
    std::size_t next = p + 1;
    if (IsSlash(At(text, p)))
      while (next < text.size() && IsSlash(At(text, next))) ++next;
    p = NextStart(text, next, known.folder_first);
  }
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  bool bounded = false;  // the pass wrote a replacement right before `p`
  while (p < text.size()) {
    std::size_t matched = 0;
    if (const KnownFolder *folder = FolderAt(text, p, known, matched, bounded)) {
      out += folder->replacement;
      p += matched;
      bounded = true;
      continue;
    }
    // No folder matches inside a run of slashes either, as its slash takes the whole run.
    const std::size_t from = p++;
    if (IsSlash(At(text, from)))
      while (p < text.size() && IsSlash(At(text, p))) ++p;
    out.append(text.substr(from, p - from));
    bounded = false;
    const std::size_t next = NextStart(text, p, known.folder_first);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

bool ReplaceName(std::string_view text, const KnownName &name, std::string &out) {
  bool first[256] = {};
  const auto lead = static_cast<unsigned char>(name.name[0]);
  first[lead] = true;
  if (IsLetter(lead)) first[lead ^ 0x20] = true;  // the same letter in the other case
  // A name that needs no bound before it (its first character is of a script written without
  // spaces; so is a UTF-16 form of it) may begin after a word character too.
  const bool anywhere = !EdgeNeedsBound(name.first);
  const auto next_start = [&](std::size_t from) {
    if (!anywhere) return NextStart(text, from, first);
    while (from < text.size() && !first[At(text, from)]) ++from;
    return from;
  };
  // Up to the first match nothing is written: a line without the name is left as it is.
  std::size_t p = next_start(0);
  while (p < text.size() && !NameAt(text, p, name, false)) p = next_start(p + 1);
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  bool bounded = false;
  while (p < text.size()) {
    if (const std::size_t size = NameAt(text, p, name, bounded)) {
      out += name.replacement;
      p += size;
      bounded = true;
      continue;
    }
    out.push_back(text[p++]);
    bounded = false;
    const std::size_t next = next_start(p);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

bool PrivateAt(std::string_view text, std::size_t p, const PrivateStrings &known) {
  if (p >= text.size()) return false;
  std::size_t matched = 0;
  if (known.folder_first[At(text, p)] && FolderAt(text, p, known, matched, true)) return true;
  if (!known.name_first[At(text, p)]) return false;
  return std::any_of(known.names.begin(), known.names.end(),
                     [&](const KnownName &name) { return NameAt(text, p, name, true) != 0; });
}

bool MayHoldName(std::string_view text, const PrivateStrings &known) {
  // A name that needs no bound (and its UTF-16 forms) may begin after a word character.
  if (known.anywhere_names)
    return std::any_of(text.begin(), text.end(), [&](char c) { return known.name_first[static_cast<unsigned char>(c)]; });
  return NextStart(text, 0, known.name_first) < text.size();
}

}  // namespace dvh::scrub
